// The low-latency voice engine: its grains add up to the voice, it makes the pitch it is asked
// at any rate and channel count, cut into blocks of any size, and it tells the delay it has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/VoiceEngine.h"
#include "support/Signals.h"

namespace {

// Channel 0 carries the signal and every other channel carries half of it, so tests can check that
// channels stay in proportion.
std::vector<float> Interleave(const std::vector<float>& mono, uint32_t channels) {
    std::vector<float> out(mono.size() * channels);
    for (size_t i = 0; i < mono.size(); ++i) {
        for (uint32_t c = 0; c < channels; ++c) out[i * channels + c] = mono[i] * (c == 0 ? 1.0f : 0.5f);
    }
    return out;
}

struct Rendered {
    std::vector<float> output;
    uint32_t delay = 0;
};

// A fresh engine per call keeps runs independent. The input is cut into blocks of the given frame
// count, with the last one shorter. Pitch and formants are ratios: callers pass 2^(semitones/12),
// and 1.0 leaves the voice as it was.
Rendered Process(const std::vector<float>& input, uint32_t channels, uint32_t rate, uint32_t block,
            float pitch, float formants) {
    VoiceEngine engine;
    EXPECT_TRUE(engine.Prepare(channels, rate));
    Rendered run;
    run.output.resize(input.size());
    const size_t frames = input.size() / channels;
    for (size_t at = 0; at < frames; at += block) {
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
        engine.Process(input.data() + at * channels, run.output.data() + at * channels, count,
                       pitch, formants);
    }
    // The delay is read after all blocks have run.
    run.delay = engine.Delay();
    return run;
}

std::vector<float> Channel(const std::vector<float>& frames, uint32_t channels, uint32_t c,
                           size_t from, size_t count) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = frames[(from + i) * channels + c];
    return out;
}

}  // namespace

TEST(VoiceEngine, NeighbouringGrainsAddUpToOneWhateverTheirSpacing) {
    const double spacings[] = {37.0, 120.5, 80.0, 400.25, 41.0, 41.0, 260.0};
    // Each middle spacing k is checked against its neighbours k−1 and k+1, so the loop stops one
    // short of the end. Weights are centred at 0 and at the next grain's position, after.
    for (size_t k = 1; k + 1 < std::size(spacings); ++k) {
        const double before = spacings[k - 1], after = spacings[k];
        for (double t = 0.0; t <= after; t += after / 97.0) {
            // A grain and the next one must add to 1 everywhere across the gap, even when the
            // spacings on either side differ.
            const double sum = GrainWeight(t, before, after) + GrainWeight(t - after, after, spacings[k + 1]);
            ASSERT_NEAR(sum, 1.0, 1e-6) << "spacing " << after << " at " << t;
        }
        EXPECT_EQ(GrainWeight(0.0, before, after), 1.0f);
        EXPECT_EQ(GrainWeight(after, before, after), 0.0f);
    }
}

TEST(VoiceEngine, AVoiceLeftAsItWasComesOutExactlyLateByTheDelayItTells) {
    for (const uint32_t channels : {1u, 2u}) {
        // Where nothing repeats the output is the input, exactly, as late as told.
        const std::vector<float> noise = Interleave(Noise(24000, 0.3f, 7), channels);
        const Rendered run = Process(noise, channels, 48000, 480, 1.0f, 1.0f);
        ASSERT_GT(run.delay, 0u);
        // The delay must be above 0 and below 960 frames, which is 20 ms at 48 kHz. Comparing from
        // frame 2000 keeps i − delay inside the input.
        ASSERT_LT(run.delay, 48000u * 20 / 1000);
        double worst = 0.0;
        for (size_t i = 2000; i < 24000; ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                worst = std::max(worst, std::fabs(double(run.output[i * channels + c]) -
                                                  noise[(i - run.delay) * channels + c]));
            }
        }
        EXPECT_LT(worst, 1e-5) << channels << " channels";
        // A vowel keeps its level.
        const std::vector<float> vowel = Interleave(HeldVowel(48000, 123.0, 0.5), channels);
        const Rendered held = Process(vowel, channels, 48000, 480, 1.0f, 1.0f);
        // The vowel's RMS over frames 12000 to 20999 must stay within 0.5 dB of the input's.
        EXPECT_NEAR(RmsDb(Channel(held.output, channels, 0, 12000, 9000)),
                    RmsDb(Channel(vowel, channels, 0, 12000, 9000)), 0.5);
    }
}

TEST(VoiceEngine, MakesThePitchAskedAtAnyRateInEveryChannelAndTellsItsDelay) {
    struct Case {
        uint32_t rate, channels;
        double pitchHz, semitones, formants;
    };
    // Each case gives the rate, channel count, voice pitch, pitch shift in semitones and formant
    // shift in semitones.
    const Case cases[] = {{48000, 1, 150, 8, 3},   {48000, 2, 95, 8, 3},  {48000, 1, 150, -3, -3},
                          {44100, 2, 110, -9, -3.3}, {16000, 1, 200, 4, 4}, {8000, 1, 120, 12, 0},
                          {96000, 2, 180, -5, 0},  {192000, 1, 100, 3, 3}};
    for (const Case& c : cases) {
        const std::vector<float> mono = HeldVowel(c.rate, c.pitchHz, 2.0);
        const std::vector<float> input = Interleave(mono, c.channels);
        const float ratio = static_cast<float>(std::exp2(c.semitones / 12.0));
        // Blocks are a hundredth of the rate, 10 ms each.
        const Rendered run = Process(input, c.channels, c.rate, c.rate / 100, ratio,
                                static_cast<float>(std::exp2(c.formants / 12.0)));
        const size_t from = mono.size() / 2;
        // The analysis window is capped at a third of the signal, taken from the middle.
        const size_t count = std::min<size_t>(kDominantFrequencyWindow, mono.size() / 3);
        // Harmonics stand where the asked pitch puts them: the frequency of the strongest one,
        // divided by its number.
        const double pitch = c.rate / std::round(c.rate / c.pitchHz);
        const std::vector<float> out = Channel(run.output, c.channels, 0, from, count);
        const double strongest = LoudestFrequency(out, c.rate, 4000.0);
        // The strongest frequency is divided by its nearest harmonic number, and the result must
        // be within 1 % of the shifted pitch.
        const double harmonic = std::round(strongest / (pitch * ratio));
        ASSERT_GT(harmonic, 0.0);
        EXPECT_NEAR(strongest / harmonic, pitch * ratio, pitch * ratio * 0.01)
            << c.rate << " Hz, " << c.pitchHz << " Hz voice, " << c.semitones << " semitones";
        if (c.channels == 2) {
            // The second channel is the first at half the level: the same marks in both.
            for (size_t i = from; i < from + 2000; ++i) {
                ASSERT_NEAR(run.output[i * 2 + 1], 0.5f * run.output[i * 2], 1e-6f);
            }
        }
        // About one to two periods of the voice.
        const double periods = run.delay * c.pitchHz / c.rate;
        EXPECT_GT(periods, 0.5) << c.rate << " Hz, " << c.pitchHz << " Hz voice";
        EXPECT_LT(periods, 2.5) << c.rate << " Hz, " << c.pitchHz << " Hz voice";
    }
}

TEST(VoiceEngine, AVowelThatBeginsTakesItsNewPitchWithinFourOfItsPeriods) {
    // Silence, then a vowel rising over 5 ms, raised 8 semitones: what comes out before it
    // repeats at the new period is heard at the old pitch. Two periods go to finding the
    // period; the rest is the engine's.
    for (const double hz : {95.0, 150.0}) {
        const uint32_t rate = 48000;
        // The input is 0.1 s of silence, followed by the vowel faded in over 240 samples (5 ms).
        std::vector<float> input(rate / 10, 0.0f);
        const std::vector<float> vowel = HeldVowel(rate, hz, 0.2);
        for (size_t i = 0; i < vowel.size(); ++i) {
            input.push_back(vowel[i] * static_cast<float>(std::min(1.0, i / (0.005 * rate))));
        }
        const float ratio = static_cast<float>(std::exp2(8.0 / 12.0));
        const Rendered run = Process(input, 1, rate, 480, ratio, static_cast<float>(std::exp2(3.0 / 12.0)));
        const std::vector<float>& y = run.output;
        size_t onset = 0;
        while (onset < y.size() && std::fabs(y[onset]) < 0.02f) ++onset;
        ASSERT_LT(onset, y.size() / 2) << hz << " Hz voice";
        // At 150 Hz raised 8 semitones, the new period is 48000 / 238.1, about 202 samples,
        // against 320 samples for the voice's own period.
        const size_t shifted = static_cast<size_t>(std::lround(rate / (hz * ratio)));
        const size_t own = static_cast<size_t>(std::lround(rate / hz));
        // The search starts one new period and one own period after the onset, so every comparison
        // reaches back into the output.
        size_t at = onset + shifted + own, run5 = 0;
        for (; at < y.size() && run5 < rate / 200; ++at) {
            const double atNew = RepeatsAt(y, at, shifted, shifted);
            // run5 counts consecutive samples where repetition at the new period exceeds 0.7 and
            // beats repetition at the old period by 0.1. It resets to 0 otherwise and must reach
            // 240 samples (5 ms).
            run5 = atNew > 0.7 && atNew > RepeatsAt(y, at, shifted, own) + 0.1 ? run5 + 1 : 0;
        }
        // The time taken runs from the onset to the start of that 5 ms run, measured in periods of
        // the input voice.
        const double periods = static_cast<double>(at - rate / 200 - onset) / own;
        EXPECT_LT(periods, 4.0) << hz << " Hz voice";
    }
}

TEST(VoiceEngine, TheOutputIsTheSameWhateverTheBlockSize) {
    std::vector<float> mono = HeldVowel(44100, 140.0, 0.6);
    const std::vector<float> noise = Noise(8000, 0.2f, 3);
    // Noise inserted at sample 10000 breaks the vowel's periodicity, so the equality also covers a
    // voice that stops and starts.
    mono.insert(mono.begin() + 10000, noise.begin(), noise.end());
    const std::vector<float> input = Interleave(mono, 2);
    const Rendered whole = Process(input, 2, 44100, 441, 1.4f, 1.1f);
    for (const uint32_t block : {1u, 7u, 64u, 4800u}) {
        const Rendered cut = Process(input, 2, 44100, block, 1.4f, 1.1f);
        // Output for blocks of 1, 7, 64 and 4800 frames must equal the run in blocks of 441,
        // sample for sample.
        ASSERT_EQ(cut.output, whole.output) << "blocks of " << block;
    }
}

TEST(VoiceEngine, DamagedInputAndWildRatiosLeaveItSound) {
    std::vector<float> input = HeldVowel(48000, 130.0, 0.5);
    input[1000] = NAN;
    input[2000] = INFINITY;
    // NaN and infinity in the input, a NaN pitch and a formant ratio of 1e9 must still give only
    // finite output. So must a pitch of 1e-9 with a formant ratio of -4.
    const Rendered run = Process(input, 1, 48000, 480, NAN, 1e9f);
    for (const float y : run.output) ASSERT_TRUE(std::isfinite(y));
    const Rendered low = Process(input, 1, 48000, 480, 1e-9f, -4.0f);
    for (const float y : low.output) ASSERT_TRUE(std::isfinite(y));
    VoiceEngine engine;
    // Preparing with zero channels or a zero rate must fail.
    EXPECT_FALSE(engine.Prepare(0, 48000));
    EXPECT_FALSE(engine.Prepare(1, 0));
}
