// Speech through mvconsole-render with the formant control, measured as a listener tells voices
// apart (pitch, F1 to F3, level) beside speech synthesised with the pitch and formants asked
// for: espeak-ng variants whose pitch and formant scales are set in their files, and
// festival's male and female voices on the same text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/EspeakVariants.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"
#include "support/VoiceAnalysis.h"


namespace {

constexpr const char* kText =
    "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, and "
    "every morning we walk along the river to see the boats.";

// A passage made to hold every sound of English, for the two speakers.
constexpr const char* kSpeakerText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of "
    "fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob.";

// 1.6 in pitch and 1.2 in formants, as the renderer's keys hold them (hundredths of a semitone).
constexpr int kPitch16 = 814;
constexpr int kFormant12 = 316;

std::string Renderer() { return std::string(MORAVEL_BINARY_DIR) + "/mvconsole-render"; }

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

using Sound = MonoSound;

Sound Load(const std::string& path) { return ReadMonoSound(path); }

// `input` rendered with `settings` (--set arguments), at the input's rate.
Sound Render(const TempDir& dir, const Sound& input, const std::string& settings) {
    const std::string in = dir / "render-in.wav";
    const std::string out = dir / "render-out.wav";
    if (!WriteSound(in, 1, static_cast<int>(input.rate), input.samples)) return {};
    if (!Shell(Renderer() + " " + settings + " '" + in + "' '" + out + "' 2>/dev/null")) return {};
    return Load(out);
}

std::string Settings(int voiceEffect, int pitch, bool formants, int shift) {
    std::string text = "--set VOICE_EFFECT=" + std::to_string(voiceEffect) +
                       " --set MANUAL_PITCH=" + std::to_string(pitch);
    if (formants) text += " --set FORMANT_ENABLED=1 --set FORMANT_SHIFT=" + std::to_string(shift);
    return text;
}

void Print(const char* what, const VoiceMeasure& m) {
    std::printf("  %-30s F0 %6.1f  F1 %5.0f  F2 %5.0f  F3 %5.0f  %6.1f dB  (%d frames)\n", what,
                m.f0, m.formants[0], m.formants[1], m.formants[2], m.levelDb, m.voicedFrames);
}

double Off(double value, double reference) { return value / reference - 1.0; }

struct Case {
    const char* name;
    bool female;      // from the female base (the downward cases) or the male one
    int pitch;        // MANUAL_PITCH of Custom Pitch; 0: no voice effect
    int shift;        // FORMANT_SHIFT
    int pitchHz;      // the reference's base pitch and formant scale
    int formantPercent;
    double tolerance; // how far F2 and F3 may lie from the reference's
};

}  // namespace

TEST(FormantSpeech, TheFormantsLandWhereAskedAndThePitchStaysAtEveryRate) {
    if (access(Renderer().c_str(), X_OK) != 0) GTEST_SKIP() << Renderer() << " is not built";
    if (!ToolExists("espeak-ng")) GTEST_SKIP() << "espeak-ng is missing";
    const TempDir dir;
    const EspeakVariants espeak(dir.path());
    ASSERT_TRUE(espeak.ready()) << "espeak-ng's data folder was not found";

    // A man's voice at 90 Hz, and a woman's at 170 Hz with formants at 115 %, for going down.
    constexpr int kMale = 90, kFemale = 170, kFemaleFormants = 115;
    // With the pitch lowered the envelope is read on a spectrum the pitch squeezed: her F1 and
    // F2 come within 200 Hz of each other, closer than a 20 ms frame tells apart, and the F2
    // read after the filter lies 6 to 8 % above the reference's.
    const Case cases[] = {
        {"formants x1.2", false, 0, kFormant12, kMale, 120, 0.07},
        {"pitch x1.6, formants kept", false, kPitch16, 0, kMale * 16 / 10, 100, 0.07},
        {"pitch x1.6, formants x1.2", false, kPitch16, kFormant12, kMale * 16 / 10, 120, 0.07},
        {"formants /1.2", true, 0, -kFormant12, kFemale, (kFemaleFormants * 10 + 6) / 12, 0.07},
        {"pitch /1.6, formants kept", true, -kPitch16, 0, kFemale * 10 / 16, kFemaleFormants,
         0.09},
        {"pitch /1.6, formants /1.2", true, -kPitch16, -kFormant12, kFemale * 10 / 16,
         (kFemaleFormants * 10 + 6) / 12, 0.07},
    };
    const Sound male = Load(espeak.Speak("male", kMale, 100, kText));
    const Sound female = Load(espeak.Speak("female", kFemale, kFemaleFormants, kText));
    ASSERT_FALSE(male.samples.empty());
    ASSERT_FALSE(female.samples.empty());

    // The references are measured once: the measure brings every rate to 16 kHz anyway.
    std::vector<VoiceMeasure> references;
    for (const Case& c : cases) {
        const std::string name = "ref" + std::to_string(references.size());
        const Sound reference = Load(espeak.Speak(name, c.pitchHz, c.formantPercent, kText));
        ASSERT_FALSE(reference.samples.empty()) << c.name;
        references.push_back(MeasureVoice(reference.samples, reference.rate));
    }

    for (const uint32_t rate : {48000u, 44100u, 16000u}) {
        std::printf("%u Hz\n", rate);
        for (const Case& c : cases) {
            const Sound& base = c.female ? female : male;
            const Sound in{Resample(base.samples, base.rate, rate), rate};
            const int effect = c.pitch == 0 ? 0 : 14;
            const Sound alone = Render(dir, in, Settings(effect, c.pitch, false, 0));
            const Sound moved = Render(dir, in, Settings(effect, c.pitch, true, c.shift));
            ASSERT_FALSE(alone.samples.empty() || moved.samples.empty()) << c.name;

            const VoiceMeasure& ref = references[&c - cases];
            const VoiceMeasure pitchAlone = MeasureVoice(alone.samples, rate);
            const VoiceMeasure withFormants = MeasureVoice(moved.samples, rate);
            std::printf(" %s\n", c.name);
            Print("reference", ref);
            Print(c.pitch == 0 ? "input" : "pitch alone", pitchAlone);
            Print("with formants", withFormants);

            const std::string where = std::string(c.name) + " at " + std::to_string(rate) + " Hz";
            EXPECT_NEAR(Off(withFormants.f0, pitchAlone.f0), 0.0, 0.03) << where << ": the pitch";
            for (int f = 1; f < 3; ++f) {
                EXPECT_NEAR(Off(withFormants.formants[f], ref.formants[f]), 0.0, c.tolerance)
                    << where << ": F" << f + 1;
            }
            EXPECT_NEAR(withFormants.levelDb, pitchAlone.levelDb, 2.0) << where << ": the level";
        }
    }
}

TEST(FormantSpeech, AMansVoiceMadeAWomansComesCloseToHersWherePitchAloneDoesNot) {
    if (access(Renderer().c_str(), X_OK) != 0) GTEST_SKIP() << Renderer() << " is not built";
    const TempDir dir;
    dir.Write("text.txt", kSpeakerText);
    const auto speak = [&](const char* voice, const char* name) {
        const std::string wav = dir / name;
        const bool spoken = Shell("text2wave -eval '(" + std::string(voice) + ")' '" +
                                (dir / "text.txt") + "' -o '" + wav + "' >/dev/null 2>&1");
        return spoken ? Load(wav) : Sound{};
    };
    if (!ToolExists("text2wave")) GTEST_SKIP() << "festival is missing";
    const Sound his = speak("voice_kal_diphone", "his.wav");
    const Sound hers = speak("voice_cmu_us_slt_arctic_hts", "hers.wav");
    if (his.samples.empty() || hers.samples.empty()) {
        GTEST_SKIP() << "festival's male (kal) or female (us-slt-hts) voice is missing";
    }

    // His voice at hers's rate, so both are measured alike.
    const uint32_t rate = hers.rate;
    const Sound in{Resample(his.samples, his.rate, rate), rate};
    const VoiceMeasure him = MeasureVoice(in.samples, rate);
    const VoiceMeasure her = MeasureVoice(hers.samples, rate);
    // The ratios between the two voices: the pitch, and the formants (F1 to F3, geometric mean).
    const double pitch = 1200.0 * std::log2(her.f0 / him.f0);
    double formantLog = 0.0;
    for (int f = 0; f < 3; ++f) formantLog += std::log2(her.formants[f] / him.formants[f]) / 3.0;
    const int pitchKey = static_cast<int>(std::lround(pitch));
    const int shiftKey = static_cast<int>(std::lround(1200.0 * formantLog));

    const Sound alone = Render(dir, in, Settings(14, pitchKey, false, 0));
    const Sound moved = Render(dir, in, Settings(14, pitchKey, true, shiftKey));
    const VoiceMeasure pitchAlone = MeasureVoice(alone.samples, rate);
    const VoiceMeasure withFormants = MeasureVoice(moved.samples, rate);
    std::printf("MANUAL_PITCH=%d FORMANT_SHIFT=%d\n", pitchKey, shiftKey);
    Print("his voice", him);
    Print("her voice", her);
    Print("his, pitch alone", pitchAlone);
    Print("his, with formants", withFormants);

    double aloneFar = 0.0, movedFar = 0.0;
    for (int f = 1; f < 3; ++f) {
        EXPECT_NEAR(Off(withFormants.formants[f], her.formants[f]), 0.0, 0.10) << "F" << f + 1;
        aloneFar += std::pow(std::log(pitchAlone.formants[f] / her.formants[f]), 2);
        movedFar += std::pow(std::log(withFormants.formants[f] / her.formants[f]), 2);
    }
    EXPECT_LT(std::sqrt(movedFar), 0.5 * std::sqrt(aloneFar)) << "F2 and F3 no nearer hers";
    EXPECT_NEAR(Off(withFormants.f0, her.f0), 0.0, 0.05) << "the pitch is not hers";
    EXPECT_NEAR(withFormants.levelDb, pitchAlone.levelDb, 2.0);
}
