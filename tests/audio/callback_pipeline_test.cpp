// The processing callback on hand-made blocks: set-up, bypass, neutral path, gate, mix,
// bass/treble and the guards of the work buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/pipeline/ProcessingState.h"
#include "audio/pipeline/SensitivityGate.h"
#include "effects/FormantShifter.h"
#include "callback_blocks.h"

using namespace callback_test;

namespace {

// Every case starts from the program state of a fresh start.
using CallbackBassTreble = FreshProgramState;
using CallbackBypass = FreshProgramState;
using CallbackGate = FreshProgramState;
using CallbackGuards = FreshProgramState;
using CallbackMix = FreshProgramState;
using CallbackNeutral = FreshProgramState;
using CallbackSetup = FreshProgramState;
using CallbackStages = FreshProgramState;
using SensitivityGate = FreshProgramState;

// 480 frames is 10 ms at 48 kHz, and a quarter of that rate's 1920-entry sine table.
constexpr unsigned kFrames = 480;

// Compares bit patterns rather than values, so -0.0 and 0.0 count as different; the size check
// comes first so memcmp never reads past the shorter vector.
bool SameBytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// The first block both runs set-up and is processed. At 2 channels and 48 kHz the expected sizes
// trace as follows: the sine table is 1920 = 48000 / 25, the voice buffer 96000 = 2 * 48000, the
// echo 24000 = 2 * 48000 / 4. Every second fragment index starts on the last slot, 17599 = 17600 -
// 1.
TEST_F(CallbackSetup, FirstBlockBuildsStateForStereoAt48kHz) {
    NeutralProcessing();
    OfflineDevice dev(2, 2, 48000);
    const std::vector<float> in = Noise(2 * kFrames, 0.5f);
    EXPECT_TRUE(SameBytes(dev.Run(in), in)) << "the first block is processed in the same call";

    EXPECT_TRUE(gl_soundTouchInitialized);
    EXPECT_EQ(gl_channelCount, 2u);
    EXPECT_EQ(gl_soundFreqTotal, 1920);
    EXPECT_EQ(SS_FRAGMENT_BUFFER_SIZE, 17600);
    EXPECT_EQ(SS_VOICE_BUFFER_SIZE, 96000);
    EXPECT_EQ(SS_ECHO_EFFECT_SIZE, 24000);
    EXPECT_EQ(ComputeProcessingSizes(2, 48000).effectBuffer, 48000);
    EXPECT_EQ(SS_effectStart, 0);
    EXPECT_EQ(SS_reverseStart, -1);
    for (int k = 0; k < kChainPositions; ++k) {
        EXPECT_EQ(gl_fragmentBufferIdx1[k], 0);
        EXPECT_EQ(gl_fragmentBufferIdx2[k], 17599);
        EXPECT_EQ(SS_voiceStart[k], 0);
    }
    // ASSERT stops at the first non-zero slot instead of reporting thousands of failures.
    for (int i = 0; i < 17600; ++i) ASSERT_EQ(gl_fragmentBuffer1[i] + gl_fragmentBuffer2[i], 0.0f);
    for (int i = 0; i < 96000; ++i) ASSERT_EQ(SS_Voice_Buffer[i], 0.0f);
    for (int i = 0; i < 48000; ++i) ASSERT_EQ(SS_EffectBuffer[i], 0.0f);
    EXPECT_NE(gl_DenoiseState_1, nullptr);
    EXPECT_NE(gl_DenoiseState_2, nullptr);
    EXPECT_EQ(soundTouch[3].numChannels(), 2u);
}

// The mono case follows the same division as stereo at 48 kHz: 44100 / 25 = 1764 and 44100 / 4 =
// 11025. At 20 Hz, 20 / 25 truncates to 0, and the expected 1 shows the table is held at one entry
// at least.
TEST_F(CallbackSetup, SizesFollowChannelsAndRateAndStayUsableAtOddRates) {
    const ProcessingSizes mono = ComputeProcessingSizes(1, 44100);
    EXPECT_EQ(mono.sineTable, 1764);
    EXPECT_EQ(mono.fragment, 8800);
    EXPECT_EQ(mono.voiceBuffer, 44100);
    EXPECT_EQ(mono.echoSize, 11025);
    EXPECT_EQ(mono.effectBuffer, 44100);
    // Very low rates still hold the Clone copy, the Chorus ring and a one-entry sine table.
    const ProcessingSizes low = ComputeProcessingSizes(2, 20);
    EXPECT_EQ(low.sineTable, 1);
    EXPECT_GE(low.voiceBuffer, 2 * 6000);
    EXPECT_GE(low.effectBuffer, 2 * 400);
    // More channels than a live device opens: Ghost's ring of 2E still fits.
    const ProcessingSizes wide = ComputeProcessingSizes(4, 48000);
    EXPECT_GE(wide.effectBuffer, 2 * wide.echoSize);
}

// Each entry is the sine of a float phase built by adding the float step i times, not sin(2 * pi *
// i / 1920). The test repeats the same additions and requires equality bit for bit.
TEST_F(CallbackSetup, SineTableSumsItsPhaseInSinglePrecision) {
    std::vector<float> table(1920);
    FillSineTable(table.data(), 1920);
    const float increment = static_cast<float>(6.283185307179586476925286766559005768L / 1920);
    float phase = 0.0f;
    bool differsFromExactPhase = false;
    for (int i = 0; i < 1920; ++i) {
        ASSERT_EQ(table[i], std::sin(phase)) << i;
        differsFromExactPhase |= table[i] != static_cast<float>(std::sin(6.283185307179586 * i / 1920));
        phase += increment;
    }
    EXPECT_TRUE(differsFromExactPhase) << "the accumulated phase error is part of the table";
    // Entry 480 is a quarter of 1920, the top of the sine; the summed error stays under 1e-5
    // there.
    EXPECT_NEAR(table[480], 1.0f, 1e-5f);
}

// Phases and the gate count are set by hand, then set-up runs again at 44100, where the table
// shrinks to 1764 entries. Phase 100 still lies in [0, 1764) and is kept; phase 1800 is past the
// end and goes back to 0.
TEST_F(CallbackSetup, ReinitialisationKeepsValidPhasesAndReplacesBuffers) {
    NeutralProcessing();
    OfflineDevice dev(1, 1, 48000);
    dev.Run(Noise(kFrames, 0.5f));
    gl_soundFreqIdx_1 = 100;
    gl_soundFreqIdx_2 = 1800;
    SS_Microphone_SilanceCount = 7;
    // With the flag cleared, the next block runs set-up again, as the 1764 asserted below shows.
    gl_soundTouchInitialized = false;

    OfflineDevice slower(1, 1, 44100);  // 1764 entries: phase 1800 no longer fits
    slower.Run(Noise(441, 0.5f));
    EXPECT_EQ(gl_soundFreqTotal, 1764);
    EXPECT_EQ(gl_soundFreqIdx_1, 100);
    EXPECT_EQ(gl_soundFreqIdx_2, 0);
    EXPECT_EQ(SS_Microphone_SilanceCount, 7u) << "the gate count survives a set-up";
    EXPECT_EQ(SS_ECHO_EFFECT_SIZE, 11025);
}

// The first block runs set-up with processing on. After that, with SS_MORAVEL_ACTIVE off, every
// setting changed below would alter the sound if it ran. Yet twenty blocks come back byte for
// byte, and the gate count, phase, effect position, noise queues and original-voice copy stay at
// zero.
TEST_F(CallbackBypass, OutputIsTheInputByteForByteAndNoStateMoves) {
    NeutralProcessing();
    OfflineDevice dev(2, 2, 48000);
    dev.Run(Noise(2 * kFrames, 0.5f));  // first block: initialisation

    SS_MORAVEL_ACTIVE = false;
    SS_Microphone_Sensivity = 0.05f;
    SS_VavorOzodediEffect = 4;
    SS_EffectType = 2;
    overlapOriginalVoice = true;
    SS_EnableNoiseRemoval = true;
    gl_bass = 6.0f;
    std::vector<float> in = Noise(2 * kFrames, 0.01f, 3);
    // A negative zero, a subnormal and a sample past full scale all survive only if no arithmetic
    // or clipping touches the block.
    in[1] = -0.0f;
    in[2] = 1.0e-40f;  // subnormal
    in[3] = 7.5f;      // beyond full scale: the callback itself never clips
    for (int block = 0; block < 20; ++block) ASSERT_TRUE(SameBytes(dev.Run(in), in));

    EXPECT_EQ(SS_Microphone_SilanceCount, 0u);
    EXPECT_EQ(gl_soundFreqIdx_1, 0);
    EXPECT_EQ(SS_effectStart, 0);
    EXPECT_EQ(m_noiseBufferInputSize, 0);
    EXPECT_EQ(m_noiseBufferOutputSize, 0);
    EXPECT_EQ(originalInputVoice[0], 0.0f);
}

// The flag is cleared on each pass, so each channel count gets its own set-up. Mixing a block with
// an equal copy stays exact: (x + x) * 0.5 is x in float.
TEST_F(CallbackNeutral, OutputEqualsInputMonoAndStereo) {
    NeutralProcessing();
    for (uint32_t channels : {1u, 2u}) {
        gl_soundTouchInitialized = false;
        OfflineDevice dev(channels, channels, 48000);
        for (uint32_t block = 0; block < 5; ++block) {
            const std::vector<float> in = Noise(channels * kFrames, 0.9f, block + 10 * channels);
            ASSERT_TRUE(SameBytes(dev.Run(in), in)) << channels << " channels, block " << block;
        }
    }
    overlapOriginalVoice = true;  // half the sum of two equal blocks
    OfflineDevice dev(2, 2, 48000);
    const std::vector<float> in = Noise(2 * kFrames, 0.9f, 99);
    EXPECT_TRUE(SameBytes(dev.Run(in), in));
}

// data_callback is called directly on a mutable capture buffer, which must still equal the
// original after twelve calls. Noise of 0.1 stays under a sensitivity of 0.5, so every block is
// quiet and the count rises by one per call.
TEST_F(CallbackNeutral, CallersInputBlockIsNeverWritten) {
    NeutralProcessing();
    SS_Microphone_Sensivity = 0.5f;
    SS_VavorOzodediEffect = 16;
    OfflineDevice dev(1, 1, 48000);
    const std::vector<float> in = Noise(kFrames, 0.1f);
    std::vector<float> captured = in;
    std::vector<float> out(kFrames);
    for (int block = 0; block < 12; ++block) data_callback(&dev.device, out.data(), captured.data(), kFrames);
    EXPECT_TRUE(SameBytes(captured, in));
    EXPECT_EQ(SS_Microphone_SilanceCount, 12u);
}

// Only every channels-th sample from index 0 is measured, by magnitude. In the stereo case the
// first-channel samples 0.1, -0.3 and 0.2 give 0.3; zero frames give 0.
TEST_F(SensitivityGate, PeakOfFirstChannelCountsNegativeSamples) {
    const float stereo[] = {0.1f, 0.9f, -0.3f, -0.95f, 0.2f, 0.0f};
    EXPECT_EQ(FirstChannelPeak(stereo, 3, 2), 0.3f);
    EXPECT_EQ(FirstChannelPeak(stereo, 3, 1), 0.9f);  // 0.1 0.9 -0.3 as mono
    EXPECT_EQ(FirstChannelPeak(stereo, 0, 2), 0.0f);
    const float quiet[] = {-0.0f, 0.0f};
    EXPECT_EQ(FirstChannelPeak(quiet, 2, 1), 0.0f);
}

// The first argument is the sensitivity and the second the peak. A sensitivity of zero or below
// leaves the gate off and the count untouched. A peak equal to the sensitivity counts as loud and
// resets the count. A quiet block at UINT32_MAX keeps the count there instead of wrapping to 0.
TEST_F(SensitivityGate, OffLeavesTheCountAndEqualityReachesTheThreshold) {
    uint32_t count = 5;
    EXPECT_FALSE(SensitivityGateCloses(0.0f, 0.0f, count));
    EXPECT_FALSE(SensitivityGateCloses(-0.01f, 0.0f, count));
    EXPECT_EQ(count, 5u);
    EXPECT_FALSE(SensitivityGateCloses(0.05f, 0.05f, count));
    EXPECT_EQ(count, 0u);
    count = UINT32_MAX;
    EXPECT_TRUE(SensitivityGateCloses(0.05f, 0.0f, count));
    EXPECT_EQ(count, UINT32_MAX);
}

// The first channel peaks at 0.04, under the 0.05 threshold, while the second sits at 0.9. Blocks
// 1 to 10 pass unchanged, and from block 11 on the whole block, loud channel included, is
// silenced. A first-channel sample of exactly 0.05 reopens the gate and resets the count, so ten
// blocks pass again before the eleventh is silenced.
TEST_F(CallbackGate, ElevenQuietBlocksCloseItAndAPeakAtTheThresholdReopensIt) {
    NeutralProcessing();
    SS_Microphone_Sensivity = 0.05f;
    OfflineDevice dev(2, 2, 48000);
    // A loud second channel must not keep the gate open.
    std::vector<float> quiet = Noise(2 * kFrames, 0.02f);
    quiet[0] = 0.04f;
    quiet[2] = -0.04f;
    for (unsigned f = 0; f < kFrames; ++f) quiet[2 * f + 1] = 0.9f;
    const std::vector<float> silence(2 * kFrames, 0.0f);

    for (int block = 1; block <= 10; ++block) ASSERT_TRUE(SameBytes(dev.Run(quiet), quiet)) << block;
    for (int block = 11; block <= 15; ++block) ASSERT_TRUE(SameBytes(dev.Run(quiet), silence)) << block;

    std::vector<float> reaching = quiet;
    // Index 6 is frame 3 of the first channel.
    reaching[6] = -0.05f;
    EXPECT_TRUE(SameBytes(dev.Run(reaching), reaching));
    EXPECT_EQ(SS_Microphone_SilanceCount, 0u);
    for (int block = 1; block <= 10; ++block) ASSERT_TRUE(SameBytes(dev.Run(quiet), quiet)) << block;
    EXPECT_TRUE(SameBytes(dev.Run(quiet), silence));
}

// Noise of 0.09 stays under 0.099, so every block is quiet. The first ten blocks come out as (x +
// x) * 0.5 = x. On the eleventh the processed voice is silent and only the dry half remains, (0 +
// x) * 0.5.
TEST_F(CallbackMix, ClosedGateGivesHalfTheUngatedInput) {
    NeutralProcessing();
    SS_Microphone_Sensivity = 0.099f;
    overlapOriginalVoice = true;
    OfflineDevice dev(1, 1, 48000);
    const std::vector<float> in = Noise(kFrames, 0.09f);
    for (int block = 0; block < 10; ++block) ASSERT_TRUE(SameBytes(dev.Run(in), in));
    const std::vector<float> out = dev.Run(in);
    for (unsigned i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], in[i] * 0.5f) << i;
}

// Each output is the mean of the Radio sample and the dry sample: an input of -0.4 gives (0 - 0.4)
// * 0.5 = -0.2, while 0.6 stays 0.6.
TEST_F(CallbackMix, MixesTheUnprocessedVoiceUnderAnEffect) {
    NeutralProcessing();
    SS_VavorOzodediEffect = 16;  // Radio: negative samples become 0
    overlapOriginalVoice = true;
    OfflineDevice dev(1, 1, 48000);
    const std::vector<float> in = Noise(kFrames, 0.8f);
    const std::vector<float> out = dev.Run(in);
    for (unsigned i = 0; i < kFrames; ++i) {
        ASSERT_EQ(out[i], ((in[i] >= 0.0f ? in[i] : 0.0f) + in[i]) * 0.5f) << i;
    }
}

// A negative id leaves the block unchanged, while id 17 (Silence) does run, so only positive ids
// select an effect.
TEST_F(CallbackStages, VoiceAndSoundEffectsRunOnlyForPositiveIds) {
    NeutralProcessing();
    OfflineDevice dev(1, 1, 48000);
    const std::vector<float> in = Noise(kFrames, 0.5f);
    SS_VavorOzodediEffect = -56;  // a file value of 200
    EXPECT_TRUE(SameBytes(dev.Run(in), in));
    SS_VavorOzodediEffect = 17;
    EXPECT_EQ(dev.Run(in), std::vector<float>(kFrames, 0.0f));

    SS_VavorOzodediEffect = 0;
    SS_EffectType = 3;  // Chorus from a cleared 400-frame ring: half the dry voice, then all of it
    const std::vector<float> out = dev.Run(Constant(kFrames, 0.8f));
    for (unsigned i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], i < 400 ? 0.4f : 0.8f) << i;
}

// The first block runs with the stage off. Once it is on, and with no voice effect, six blocks
// come out delayed by exactly delay samples. The first delay samples are zero, so nothing of the
// earlier block leaks in.
TEST_F(CallbackStages, TheFormantStageFollowsTheVoiceEffectsAndStartsAfreshWhenTurnedOn) {
    NeutralProcessing();
    OfflineDevice dev(1, 1, 48000);
    const std::vector<float> noise = Noise(kFrames, 0.5f);
    dev.Run(noise);
    const size_t delay = FormantFrameSizesFor(48000).delay;

    // Without a voice effect and with the formants kept, the voice comes out late, unchanged.
    SS_Formant_Enabled = true;
    std::vector<float> heard;
    std::vector<float> said;
    for (int block = 0; block < 6; ++block) {
        const std::vector<float> in = Noise(kFrames, 0.5f, 100 + block);
        const std::vector<float> out = dev.Run(in);
        said.insert(said.end(), in.begin(), in.end());
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (size_t i = 0; i < heard.size(); ++i) {
        ASSERT_NEAR(heard[i], i < delay ? 0.0f : said[i - delay], 1e-5f) << i;
    }

    // Turned off, the block passes as before; turned on again, nothing of the voice heard
    // before it was off comes back.
    SS_Formant_Enabled = false;
    EXPECT_TRUE(SameBytes(dev.Run(noise), noise));
    SS_Formant_Enabled = true;
    // Silence in gives silence out, so the delay line starts empty again. Otherwise the last delay
    // samples heard before the stage was turned off would come out here.
    EXPECT_EQ(dev.Run(Constant(kFrames, 0.0f)), Constant(kFrames, 0.0f));
}

// With three channels, the queues stay empty. The mono block of 512 frames leaves 32 in the input
// queue and 480 in the output queue, while the output block still equals the input.
TEST_F(CallbackStages, NoiseRemovalRunsWhenEnabledForOneOrTwoChannels) {
    NeutralProcessing();
    SS_EnableNoiseRemoval = true;
    OfflineDevice three(3, 3, 48000);
    three.Run(Noise(3 * 512, 0.3f));
    EXPECT_EQ(m_noiseBufferInputSize, 0) << "three channels skip the stage";

    gl_soundTouchInitialized = false;
    OfflineDevice mono(1, 1, 48000);
    const std::vector<float> in = Noise(512, 0.3f);
    EXPECT_TRUE(SameBytes(mono.Run(in), in)) << "the first 512-frame block waits in the queue";
    EXPECT_EQ(m_noiseBufferInputSize, 32);
    EXPECT_EQ(m_noiseBufferOutputSize, 480);
}

// The result is reproduced with two fresh filters, one per channel, built with the same rate and
// gains and fed the deinterleaved frames; every frame must match bit for bit.
TEST_F(CallbackBassTreble, FiltersEveryFrameWithTheGainsOfTheSetUp) {
    NeutralProcessing();
    gl_bass = 6.0f;
    gl_treble = -3.0f;
    OfflineDevice dev(2, 2, 48000);
    const std::vector<float> in = Noise(2 * kFrames, 0.5f);
    const std::vector<float> out = dev.Run(in);

    EffectBassTreble left, right;
    left.ProcessInitialize(48000.0f);
    left.SetBassTreble(6.0, -3.0);
    right.ProcessInitialize(48000.0f);
    right.SetBassTreble(6.0, -3.0);
    std::vector<float> l(kFrames), r(kFrames);
    for (unsigned f = 0; f < kFrames; ++f) {
        l[f] = in[2 * f];
        r[f] = in[2 * f + 1];
    }
    left.ProcessBlock(l.data(), l.data(), kFrames);
    right.ProcessBlock(r.data(), r.data(), kFrames);
    for (unsigned f = 0; f < kFrames; ++f) {
        ASSERT_EQ(out[2 * f], l[f]) << f;
        ASSERT_EQ(out[2 * f + 1], r[f]) << f;
    }

    // Gains changed to 0 after the set-up switch the stage off for the next block.
    gl_bass = 0.0f;
    gl_treble = 0.0f;
    EXPECT_TRUE(SameBytes(dev.Run(in), in));
}

// A block of kMaxPeriodFrames frames is fully processed: Silence and then the mix give exactly
// half of every sample. A 6000-frame block comes back unchanged, with neither the effect nor the
// mix applied.
TEST_F(CallbackGuards, LargestPeriodIsProcessedAndLargerBlocksPassUnprocessed) {
    NeutralProcessing();
    SS_VavorOzodediEffect = 17;  // Silence, then the mix gives half the input
    overlapOriginalVoice = true;
    gl_bass = 3.0f;
    OfflineDevice dev(2, 2, 48000);
    const std::vector<float> largest = Noise(2 * kMaxPeriodFrames, 0.5f);
    const std::vector<float> out = dev.Run(largest);
    for (size_t i = 0; i < largest.size(); ++i) ASSERT_EQ(out[i], largest[i] * 0.5f) << i;

    const std::vector<float> big = Noise(2 * 6000, 0.5f);
    EXPECT_TRUE(SameBytes(dev.Run(big), big));
}

// At rate 0 the input comes back untouched, set-up is not marked done and gl_soundFreq stays null.
// The first block from a 48 kHz device then runs set-up, and Silence applies.
TEST_F(CallbackGuards, DeviceWithoutARatePlaysUnprocessedUntilItCanBeServed) {
    NeutralProcessing();
    SS_VavorOzodediEffect = 17;
    OfflineDevice broken(1, 1, 0);
    const std::vector<float> in = Noise(kFrames, 0.5f);
    EXPECT_TRUE(SameBytes(broken.Run(in), in));
    EXPECT_FALSE(gl_soundTouchInitialized);
    EXPECT_EQ(gl_soundFreq, nullptr);

    OfflineDevice working(1, 1, 48000);
    EXPECT_EQ(working.Run(in), std::vector<float>(kFrames, 0.0f));
    EXPECT_TRUE(gl_soundTouchInitialized);
}
