// "Woman", "Man", "Child" and "Giant": the arithmetic that aims them, the estimator on speech of
// known pitch and formant scale, and whole voices through mvconsole-render on both engines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/SpeakerVoice.h"
#include "support/EspeakVariants.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"
#include "support/VoiceAnalysis.h"

namespace {

// The same passage is spoken by every espeak voice, so pitch and formant measurements compare like
// with like across voices, rates and engines.
constexpr const char* kText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of "
    "fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob. "
    "We also need a small plastic snake and a big toy frog for the kids.";

// MORAVEL_BINARY_DIR is fixed at compile time; the whole-voice test skips itself when no
// executable renderer sits at this path.
std::string Renderer() { return std::string(MORAVEL_BINARY_DIR) + "/mvconsole-render"; }

// Every call writes the same out.wav in dir, so a result must be read before the next render.
// Standard error is discarded, and a non-zero exit status gives an empty MonoSound, which the
// callers catch through samples.empty().
MonoSound Render(const TempDir& dir, const std::string& in, const std::string& settings) {
    const std::string out = dir / "out.wav";
    const std::string command =
        Renderer() + " " + settings + " '" + in + "' '" + out + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? ReadMonoSound(out) : MonoSound{};
}

// Relative deviation, so tolerances read as fractions: 210 against 200 gives 0.05, and
// EXPECT_NEAR(..., 0.0, 0.05) accepts it.
double Off(double value, double reference) { return value / reference - 1.0; }

// How far two voices' F2 and F3 lie apart: the length of their log ratios.
double FormantDistance(const VoiceMeasure& a, const VoiceMeasure& b) {
    double sum = 0.0;
    // Indices 1 and 2 are F2 and F3, and F1 at index 0 is left out. If F2 is 1.1 times the other
    // voice's and F3 is equal, the distance is log 1.1, about 0.095.
    for (int f = 1; f < 3; ++f) sum += std::pow(std::log(a.formants[f] / b.formants[f]), 2);
    return std::sqrt(sum);
}

}  // namespace

// The band kept around 205 Hz runs from 205·2^(-1.25/12), about 190.7 Hz, to 205·2^(3/12), about
// 243.8 Hz. The man of 103 Hz needs about 11.92 semitones to reach 205 Hz, and stops 1.25 short at
// about 10.67.
TEST(SpeakerVoiceArithmetic, ASpeakerLandsAtTheNearEdgeOfTheTargetAndTheShiftsGlide) {
    // A man of 103 Hz asking for a woman of 205 Hz, kept from 1.25 below to 3 above.
    EXPECT_FLOAT_EQ(LandingSemitones(103.0f, 205.0f, 1.25f, 3.0f),
                    12.0f * std::log2(205.0f / 103.0f) - 1.25f);
    // 230 Hz already lies inside the band of roughly 190.7 to 243.8 Hz, so the shift is exactly
    // zero.
    EXPECT_EQ(LandingSemitones(230.0f, 205.0f, 1.25f, 3.0f), 0.0f) << "a woman keeps her pitch";
    // 300 Hz is above the band, so the speaker comes down only to its top edge: about -6.59 + 3 =
    // -3.59 semitones.
    EXPECT_FLOAT_EQ(LandingSemitones(300.0f, 205.0f, 1.25f, 3.0f),
                    12.0f * std::log2(205.0f / 300.0f) + 3.0f);
    // A pitch of 0 Hz means no pitch was heard, and that gives no shift whatever the band.
    EXPECT_EQ(LandingSemitones(0.0f, 205.0f, 1.0f, 1.0f), 0.0f) << "nothing heard, no shift";

    // Glide moves at most the step toward the target. From 0 toward 10 it gives 0.16, and from 1
    // toward -10 it gives 0.84.
    EXPECT_FLOAT_EQ(Glide(0.0f, 10.0f, 0.16f), 0.16f);
    EXPECT_FLOAT_EQ(Glide(1.0f, -10.0f, 0.16f), 0.84f);
    // Here from is 0.74 and to is -7.08. The distance of 7.82 is under the step of 8, so the exact
    // target must come back, as EXPECT_EQ checks.
    const float from = 0.37f * 2.0f, to = -7.3f + 0.11f * 2.0f;  // to - from + from != to
    EXPECT_EQ(Glide(from, to, 8.0f), to) << "arrives exactly, so the settling can end";

    // With nothing heard (0 Hz) the first value is kept. Weight 0.5 between 100 and 400 gives
    // their geometric mean, sqrt(100·400) = 200, and weight 1 gives the heard value itself.
    EXPECT_FLOAT_EQ(TowardHeard(155.0f, 0.0f, 1.0f), 155.0f);
    EXPECT_FLOAT_EQ(TowardHeard(100.0f, 400.0f, 0.5f), 200.0f) << "half way on a log scale";
    EXPECT_FLOAT_EQ(TowardHeard(155.0f, 120.0f, 1.0f), 120.0f);

    // Both reference formants raised by 1.2 must read back as a scale of exactly 1.2.
    EXPECT_FLOAT_EQ(FormantScaleOf(kManSecondFormantHz * 1.2f, kManThirdFormantHz * 1.2f), 1.2f);
    // Closeness falls linearly from 1 at kKindTractSure to 0 at kKindTractNone and is held at 1
    // beyond the sure end. The pitch version below follows the same ramp between its own two
    // constants.
    EXPECT_EQ(KindCloseness(-1.0f), 1.0f) << "a tract beyond the target's, away from the others";
    EXPECT_EQ(KindCloseness(kKindTractSure), 1.0f);
    EXPECT_NEAR(KindCloseness(0.5f * (kKindTractSure + kKindTractNone)), 0.5f, 1e-6f);
    EXPECT_EQ(KindCloseness(kKindTractNone), 0.0f);
    EXPECT_EQ(PitchKindCloseness(kKindPitchSure), 1.0f);
    EXPECT_NEAR(PitchKindCloseness(0.5f * (kKindPitchSure + kKindPitchNone)), 0.5f, 1e-6f);
    EXPECT_EQ(PitchKindCloseness(kKindPitchNone), 0.0f);
    // The middle pitch between the kinds is the geometric mean of the Man and Woman target
    // pitches.
    EXPECT_NEAR(KindsMiddlePitchHz(), std::sqrt(kManTarget.pitchHz * kWomanTarget.pitchHz), 1e-3f);

    // Men of 140 and 180 Hz asking for "Man" keep their pitch, and a man with a long tract his
    // formants; a woman of 180 Hz lands at the narrow edge, and so does anyone at 230 Hz,
    // whose pitch says a woman whatever the tract. All keep a deep voice.
    EXPECT_EQ(AimedShifts(140.0f, 1.0f, kManTarget).pitch, 0.0f);
    EXPECT_EQ(AimedShifts(180.0f, 1.03f, kManTarget).pitch, 0.0f) << "a man with a high voice";
    EXPECT_EQ(AimedShifts(110.0f, 0.95f, kManTarget).formants, 0.0f);
    // A voice of 180 Hz with a 1.15 tract reads as a woman. Asked for "Man", she is brought to the
    // target pitch plus kPitchKeptNarrow, which is the near edge of the narrow band.
    EXPECT_FLOAT_EQ(AimedShifts(180.0f, 1.15f, kManTarget).pitch,
                    12.0f * std::log2(kManTarget.pitchHz / 180.0f) + kPitchKeptNarrow);
    EXPECT_FLOAT_EQ(AimedShifts(230.0f, 1.0f, kManTarget).pitch,
                    12.0f * std::log2(kManTarget.pitchHz / 230.0f) + kPitchKeptNarrow);
    EXPECT_EQ(AimedShifts(90.0f, 1.15f, kManTarget).pitch, 0.0f);
    // A man's tract asking for "Woman" is shifted by the target scale in semitones, less the
    // narrow margin, so he lands at the near edge.
    EXPECT_FLOAT_EQ(AimedShifts(100.0f, 1.0f, kWomanTarget).formants,
                    12.0f * std::log2(kWomanTarget.scale) - kScaleKeptNarrow);
    EXPECT_EQ(AimedShifts(210.0f, 1.12f, kWomanTarget).formants, 0.0f) << "a woman keeps hers";
    EXPECT_EQ(AimedShifts(165.0f, 1.15f, kWomanTarget).pitch, 0.0f) << "a woman with a low voice";

    // A first-order process of coefficient 0.9: the predictor is 1, -0.9 and nothing more.
    const double r[] = {1.0, 0.9, 0.81, 0.729};
    double a[4];
    ASSERT_TRUE(PredictorFromAutocorrelation(r, 3, a));
    EXPECT_NEAR(a[1], -0.9, 1e-12);
    EXPECT_NEAR(a[2], 0.0, 1e-12);
    EXPECT_NEAR(a[3], 0.0, 1e-12);
    // With zero energy (r[0] = 0) no predictor can be formed, and the call must report failure.
    const double silent[] = {0.0, 0.0};
    EXPECT_FALSE(PredictorFromAutocorrelation(silent, 1, a));

    // The median of the latest three: the oldest leaves as a fourth comes.
    RunningMedian median;
    // The median covers 60 to 500 Hz over the latest three values. Before anything is added it
    // reads 0, and the 0.3 % tolerances below allow for values read back only approximately.
    median.Prepare(60.0f, 500.0f, 3);
    EXPECT_EQ(median.Median(), 0.0f);
    for (float hz : {100.0f, 300.0f, 200.0f}) median.Add(hz);
    EXPECT_NEAR(median.Median(), 200.0f, 200.0f * 0.003f);
    // The latest three are now 300, 200 and 400, so the median is 300.
    median.Add(400.0f);
    EXPECT_NEAR(median.Median(), 300.0f, 300.0f * 0.003f);
    // 1000 Hz is held at 500, so the latest three are 200, 400 and 500, and the median stays 400.
    median.Add(1000.0f);
    EXPECT_NEAR(median.Median(), 400.0f, 400.0f * 0.003f) << "held at the top edge, still counted";
}

TEST(SpeakerEstimate, ReadsThePitchAndTheFormantScaleOfVoicesOfKnownScaleAtAnyRate) {
    if (!ToolExists("espeak-ng")) GTEST_SKIP() << "espeak-ng is missing";
    const TempDir dir;
    const EspeakVariants espeak(dir.path());
    ASSERT_TRUE(espeak.ready()) << "espeak-ng's data folder was not found";
    struct Voice {
        int pitchHz, formantPercent;
    };
    // The reference is 100 Hz at unscaled formants. Next come the same pitch with formants raised
    // 20 %, and a 190 Hz voice with formants raised 18 %.
    const Voice voices[] = {{100, 100}, {100, 120}, {190, 118}};
    std::vector<MonoSound> sounds;
    for (const Voice& v : voices) {
        sounds.push_back(ReadMonoSound(espeak.Speak(
            "v" + std::to_string(v.pitchHz) + "_" + std::to_string(v.formantPercent), v.pitchHz,
            v.formantPercent, kText)));
        ASSERT_FALSE(sounds.back().samples.empty());
    }

    for (const uint32_t rate : {48000u, 16000u, 96000u}) {
        float scales[3];
        for (size_t i = 0; i < 3; ++i) {
            const std::vector<float> voice = Resample(sounds[i].samples, sounds[i].rate, rate);
            SpeakerEstimate estimate;
            ASSERT_TRUE(estimate.Prepare(rate));
            // The voice is fed in chunks of 441 frames whatever the rate, with the last chunk
            // shorter. This checks that the estimate does not depend on where chunks fall.
            for (size_t at = 0; at < voice.size(); at += 441) {
                estimate.Push(&voice[at], static_cast<uint32_t>(std::min<size_t>(441, voice.size() - at)), 1);
            }
            // The reference pitch is measured on the same resampled voice, and the estimate must
            // be within 5 % of it and rest on more than 3 s of heard speech.
            const double measured = MeasureVoice(voice, rate).f0;
            std::printf("%6u Hz, %3d Hz voice, formants %3d %%: pitch %.1f Hz (measured %.1f), "
                        "formant scale %.3f, from %.1f s\n",
                        rate, voices[i].pitchHz, voices[i].formantPercent, estimate.PitchHz(),
                        measured, estimate.FormantScale(), estimate.HeardSeconds());
            EXPECT_NEAR(Off(estimate.PitchHz(), measured), 0.0, 0.05) << rate << " Hz, voice " << i;
            EXPECT_GT(estimate.HeardSeconds(), 3.0f);
            scales[i] = estimate.FormantScale();
        }
        // Only ratios to voice 0 are checked, so any constant calibration in FormantScale cancels
        // out.
        EXPECT_NEAR(scales[1] / scales[0], 1.2, 0.05) << rate << " Hz: formants x1.2";
        EXPECT_NEAR(scales[2] / scales[0], 1.18, 0.06) << rate << " Hz: a higher voice, x1.18";
    }
}

TEST(SpeakerVoices, LandOnTheirVoiceWhoeverSpeaksOnBothEngines) {
    if (access(Renderer().c_str(), X_OK) != 0) GTEST_SKIP() << Renderer() << " is not built";
    if (!ToolExists("espeak-ng")) GTEST_SKIP() << "espeak-ng is missing";
    const TempDir dir;
    const EspeakVariants espeak(dir.path());
    ASSERT_TRUE(espeak.ready()) << "espeak-ng's data folder was not found";
    // A man with a low voice and one with a high one, and a woman.
    const std::string low = espeak.Speak("low", 95, 100, kText);
    const std::string high = espeak.Speak("high", 150, 104, kText);
    const std::string woman = espeak.Speak("woman", 200, 116, kText);
    ASSERT_FALSE(low.empty() || high.empty() || woman.empty());
    const MonoSound lowSound = ReadMonoSound(low);
    const VoiceMeasure him = MeasureVoice(lowSound.samples, lowSound.rate);
    const MonoSound highSound = ReadMonoSound(high);
    const VoiceMeasure highMan = MeasureVoice(highSound.samples, highSound.rate);
    const MonoSound womanSound = ReadMonoSound(woman);
    const VoiceMeasure her = MeasureVoice(womanSound.samples, womanSound.rate);
    std::printf("him: F0 %.1f, F2 %.0f, F3 %.0f; her: F0 %.1f, F2 %.0f, F3 %.0f\n", him.f0,
                him.formants[1], him.formants[2], her.f0, her.formants[1], her.formants[2]);

    for (const int engine : {0, 1}) {
        const std::string on = " --set VOICE_ENGINE=" + std::to_string(engine);
        // Each render overwrites out.wav, and this lambda measures the result at once. The printed
        // name is the part of the path after the last slash.
        const auto measure = [&](const std::string& in, int voice) {
            const MonoSound out = Render(dir, in, "--set VOICE_EFFECT=" + std::to_string(voice) + on);
            EXPECT_FALSE(out.samples.empty());
            const VoiceMeasure m = MeasureVoice(out.samples, out.rate);
            std::printf("engine %d, voice %d from %s: F0 %.1f, F2 %.0f, F3 %.0f\n", engine, voice,
                        in.substr(in.rfind('/') + 1).c_str(), m.f0, m.formants[1], m.formants[2]);
            return m;
        };
        for (const std::string& man : {low, high}) {
            // Judged by the checks, id 21 aims at "Woman", 22 at "Man", 23 at "Child" and 24 at
            // "Giant". Id 6 is the plain pitch effect named in the failure message.
            const VoiceMeasure made = measure(man, 21);
            const VoiceMeasure female = measure(man, 6);
            EXPECT_GE(made.f0, 165.0);
            EXPECT_LE(made.f0, 240.0);
            // F2 and F3 must each be within 10 % of the real woman's.
            for (int f = 1; f < 3; ++f) EXPECT_NEAR(Off(made.formants[f], her.formants[f]), 0.0, 0.10);
            if (man == low) {
                // For the low man only, the aimed voice must leave less than half the formant
                // distance that the plain pitch effect leaves.
                EXPECT_LT(FormantDistance(made, her), 0.5 * FormantDistance(female, her))
                    << "no nearer her than Female Pitch";
            }
        }
        const VoiceMeasure madeMan = measure(woman, 22);
        EXPECT_GE(madeMan.f0, 85.0);
        EXPECT_LE(madeMan.f0, 140.0);
        // An octave down, the formant stage reads her envelope on a spectrum the pitch processor
        // squeezed, and places F2 a little high (as with the formant control alone).
        const double near = engine == 1 ? 0.10 : 0.12;
        // Engine 0 gets the wider 12 % tolerance on F2 and F3 against the low man.
        for (int f = 1; f < 3; ++f) EXPECT_NEAR(Off(madeMan.formants[f], him.formants[f]), 0.0, near);

        // A woman asking for "Woman" is already inside the band. Her pitch may move at most 15 %
        // and her formants at most 5 %.
        const VoiceMeasure kept = measure(woman, 21);
        EXPECT_NEAR(Off(kept.f0, her.f0), 0.0, 0.15);
        for (int f = 1; f < 3; ++f) EXPECT_NEAR(Off(kept.formants[f], her.formants[f]), 0.0, 0.05);
        // A man who speaks as high as many women stays himself: his tract says a man.
        const VoiceMeasure keptMan = measure(high, 22);
        EXPECT_NEAR(Off(keptMan.f0, highMan.f0), 0.0, 0.15);
        for (int f = 1; f < 3; ++f) EXPECT_NEAR(Off(keptMan.formants[f], highMan.formants[f]), 0.0, 0.05);

        // "Child" from the low man must land between 230 and 330 Hz, with F3 above the real
        // woman's. "Giant" must land between 50 and 80 Hz, with F3 below his own.
        const VoiceMeasure child = measure(low, 23);
        EXPECT_GE(child.f0, 230.0);
        EXPECT_LE(child.f0, 330.0);
        EXPECT_GT(child.formants[2], her.formants[2]);
        const VoiceMeasure giant = measure(low, 24);
        EXPECT_GE(giant.f0, 50.0);
        EXPECT_LE(giant.f0, 80.0);
        EXPECT_LT(giant.formants[2], him.formants[2]);
    }
}
