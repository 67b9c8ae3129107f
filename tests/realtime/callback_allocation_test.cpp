// After its first block the processing callback allocates nothing, whatever stage is on.
// The pitch processors grow their internal buffers while their first blocks flow, so each
// setting is warmed up before its blocks are counted; the warm-up figures are printed.
// SoundTouch itself allocates whenever a pitch changes (it redesigns its anti-alias filter and
// its queues may grow), which the sweeping and stepping effects do by design: allocations made
// inside SoundTouch are counted apart, printed, and allowed for those settings only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "allocation_counter.h"
#include "support/ProgramState.h"
#include "audio/layer/AudioLayer.h"
#include "audio/setup/AudioSetup.h"
#include "audio/bridge/DuplexBridge.h"
#include "audio/pipeline/ProcessingCallback.h"
#include "support/ProgramState.h"

namespace {

// Each setting first runs this many blocks whose allocations are only printed, so buffers that
// grow while its first blocks flow do not fail the test.
constexpr int kWarmUpBlocks = 200;
// Counted in frames rather than blocks, so each block size covers the same stretch of sound:
// 720000 / 480 gives 1500 blocks, and 720000 / 441 gives 1632 blocks, with integer division
// dropping the last 288 frames.
constexpr int kCountedFrames = 1500 * 480;  // 15 s at 48 kHz, whatever the block size

// One processing configuration: a label for messages, a function that writes the global settings
// on top of the neutral state, and whether allocations inside SoundTouch are tolerated in its
// counted blocks.
struct Setting {
    const char* name;
    // Runs after NeutralProcessing, so it only has to set what differs from neutral.
    std::function<void()> apply;
    bool changesPitch = false;  // Mutation and Atari set a new pitch as they go
};

// Neutral comes first, then every single stage, then combinations; the order matters because all
// settings run one after another on the same device.
std::vector<Setting> EverySetting() {
    std::vector<Setting> settings = {{"neutral", [] {}}};
    // Fourteen voice effects share one label; the test appends the effect id to tell them apart in
    // messages.
    for (int id = 4; id <= 17; ++id) {
        // The third field is true only for ids 10 to 13; every other voice effect must allocate
        // nothing inside SoundTouch either.
        settings.push_back({"voice effect",
                            [id] {
                                SS_VavorOzodediEffect = static_cast<int8_t>(id);
                                SS_Manual_Pitch = -7.5f;
                            },
                            id >= 10 && id <= 13});
    }
    // Sound effects 1 to 4 run with the voice effect left at its neutral value.
    for (int id = 1; id <= 4; ++id) {
        settings.push_back({"sound effect", [id] { SS_EffectType = id; }});
    }
    settings.push_back({"bass and treble", [] {
                            gl_bass = 6.0f;
                            gl_treble = -3.0f;
                        }});
    settings.push_back({"noise removal", [] { SS_EnableNoiseRemoval = true; }});
    settings.push_back({"mix", [] { overlapOriginalVoice = true; }});
    settings.push_back({"gate", [] { SS_Microphone_Sensivity = 0.099f; }});
    // Voice effect 20 with four chain slots filled; it is flagged, so its SoundTouch allocations
    // are printed rather than failed.
    settings.push_back({"chain", [] {
                            SS_VavorOzodediEffect = 20;
                            SS_ChainEffect_1 = 10;
                            SS_ChainEffect_2 = 9;
                            SS_ChainEffect_3 = 13;
                            SS_ChainEffect_4 = 15;
                        },
                        true});
    settings.push_back({"formants", [] {
                            SS_VavorOzodediEffect = 6;
                            SS_Formant_Enabled = true;
                            SS_Formant_Shift = 3.0f;
                        }});
    // This setting and the next one leave changesPitch false, so the voice engine path must
    // allocate nothing inside SoundTouch once warm.
    settings.push_back({"voice engine: a chain of pitches, formants moved", [] {
                            SS_Voice_Engine = 1;
                            SS_VavorOzodediEffect = 20;
                            SS_ChainEffect_1 = 12;
                            SS_ChainEffect_2 = 14;
                            SS_ChainEffect_3 = 13;
                            SS_Manual_Pitch = 8.0f;
                            SS_Formant_Enabled = true;
                            SS_Formant_Shift = 3.0f;
                        }});
    settings.push_back({"voice engine: formants without a voice effect", [] {
                            SS_Voice_Engine = 1;
                            SS_Formant_Enabled = true;
                            SS_Formant_Shift = -2.5f;
                        }});
    settings.push_back({"a voice that measures the speaker", [] { SS_VavorOzodediEffect = 21; },
                        true});
    settings.push_back({"voice engine: a chain with a voice that measures the speaker", [] {
                            SS_Voice_Engine = 1;
                            SS_VavorOzodediEffect = 20;
                            SS_ChainEffect_1 = 24;
                            SS_ChainEffect_2 = 14;
                            SS_Manual_Pitch = 3.0f;
                            SS_Formant_Enabled = true;
                            SS_Formant_Shift = 1.0f;
                        },
                        true});
    settings.push_back({"formants without a voice effect", [] {
                            SS_Formant_Enabled = true;
                            SS_Formant_Shift = -2.5f;
                        }});
    // Every stage at once, with a lower gate sensitivity (0.02) than the gate setting alone uses.
    settings.push_back({"everything", [] {
                            SS_VavorOzodediEffect = 20;
                            SS_ChainEffect_1 = 12;
                            SS_ChainEffect_2 = 4;
                            SS_ChainEffect_3 = 14;
                            SS_ChainEffect_4 = 16;
                            SS_Manual_Pitch = 3.0f;
                            SS_EffectType = 4;
                            gl_bass = 6.0f;
                            gl_treble = -3.0f;
                            SS_EnableNoiseRemoval = true;
                            overlapOriginalVoice = true;
                            SS_Microphone_Sensivity = 0.02f;
                            SS_Formant_Enabled = true;
                            SS_Formant_Shift = 4.0f;
                        },
                        true});
    return settings;
}

// Speech-like level changes, so the gate opens and closes and the pitch processors work.
void FillBlock(std::vector<float>& block, uint64_t& phase, unsigned channels) {
    // Steps one frame per iteration; phase counts frames across calls, so the envelope and sine
    // continue from one block into the next instead of restarting.
    for (size_t i = 0; i < block.size(); i += channels, ++phase) {
        // The level switches every 24000 frames: phase 0 to 23999 gives 0.5, 24000 to 47999 gives
        // 0.01, then 0.5 again.
        const float envelope = (phase / 24000) % 2 == 0 ? 0.5f : 0.01f;
        // Wrapping phase at 100000 keeps the float argument small, so the sine does not lose
        // precision as phase grows over the long counted runs.
        const float value = envelope * std::sin(0.0287f * static_cast<float>(phase % 100000));
        // Every channel of a frame gets the same sample.
        for (unsigned c = 0; c < channels; ++c) block[i + c] = value;
    }
}

// One offline device serves all settings in turn; each setting gets warm-up blocks, then counted
// blocks where any allocation outside SoundTouch fails, and SoundTouch allocations fail unless the
// setting is flagged.
void ExpectNoAllocationsAfterWarmUp(uint32_t channels, unsigned frames) {
    ResetProcessingState();  // the processing state starts as at a live set-up
    NeutralProcessing();
    gl_bass = 6.0f;  // the filters take their gains at the first block
    gl_treble = -3.0f;
    AudioDevice device;
    // Offline device at 48 kHz with equal input and output channel counts, driven by
    // data_callback.
    audio_device_init_offline(&device, channels, channels, 48000, data_callback);
    // Interleaved buffers of channels × frames floats, for example 960 floats for stereo 480-frame
    // blocks.
    std::vector<float> input(static_cast<size_t>(channels) * frames);
    std::vector<float> output(input.size());
    uint64_t phase = 0;
    FillBlock(input, phase, channels);
    // This first block is never counted; it is the block the test's claim leaves out.
    audio_device_run_callback(&device, output.data(), input.data(), frames);

    // The device is not rebuilt between settings; only NeutralProcessing runs, so whatever a
    // setting's stages grew stays in place for later settings.
    for (const Setting& setting : EverySetting()) {
        NeutralProcessing();
        setting.apply();
        // The label includes the effective voice and sound effect ids, read with load(), so
        // failures among the fourteen voice effects can be told apart.
        const std::string name = std::string(setting.name) + " (voice " +
                                 std::to_string(SS_VavorOzodediEffect.load()) + ", sound " +
                                 std::to_string(SS_EffectType.load()) + ")";
        // Stays -1 when no warm-up block allocated.
        int lastAllocatingBlock = -1;
        uint64_t warmUpAllocations = 0;
        for (int block = 0; block < kWarmUpBlocks; ++block) {
            FillBlock(input, phase, channels);
            // Counting brackets only the callback, so the test's own buffer filling is not
            // counted.
            StartCountingAllocations();
            audio_device_run_callback(&device, output.data(), input.data(), frames);
            const AllocationCount count = StopCountingAllocations();
            // Warm-up treats both kinds of allocation alike; they are only reported.
            if (count.other + count.insideSoundTouch > 0) lastAllocatingBlock = block;
            warmUpAllocations += count.other + count.insideSoundTouch;
        }
        if (warmUpAllocations > 0) {
            std::printf("warm-up, %u ch, %u frames, %s: %llu allocations, last in block %d\n",
                        channels, frames, name.c_str(),
                        static_cast<unsigned long long>(warmUpAllocations), lastAllocatingBlock);
        }

        // Block count for this block size; the division truncates, so at most one block's worth of
        // frames is dropped.
        const int countedBlocks = static_cast<int>(kCountedFrames / frames);
        AllocationCount total;
        for (int block = 0; block < countedBlocks; ++block) {
            FillBlock(input, phase, channels);
            StartCountingAllocations();
            audio_device_run_callback(&device, output.data(), input.data(), frames);
            const AllocationCount count = StopCountingAllocations();
            total.other += count.other;
            total.insideSoundTouch += count.insideSoundTouch;
        }
        // Allocations outside SoundTouch must be zero for every setting, flagged or not.
        EXPECT_EQ(total.other, 0u) << name;
        // Flagged settings only print their SoundTouch count, so a rise there shows in the output
        // without failing.
        if (setting.changesPitch) {
            std::printf("%u ch, %u frames, %s: %llu allocations inside SoundTouch in %d blocks\n",
                        channels, frames, name.c_str(),
                        static_cast<unsigned long long>(total.insideSoundTouch), countedBlocks);
        } else {
            EXPECT_EQ(total.insideSoundTouch, 0u) << name;
        }
    }
}

}  // namespace

TEST(CallbackRealtime, MonoBlocksOf480FramesAllocateNothing) { ExpectNoAllocationsAfterWarmUp(1, 480); }
TEST(CallbackRealtime, StereoBlocksOf480FramesAllocateNothing) { ExpectNoAllocationsAfterWarmUp(2, 480); }
// 441 frames is the 10 ms block at 44.1 kHz, run here at 48 kHz so the frame count does not divide
// evenly into the processors' internal sizes.
TEST(CallbackRealtime, MonoBlocksOf441FramesAllocateNothing) { ExpectNoAllocationsAfterWarmUp(1, 441); }
TEST(CallbackRealtime, StereoLargestPeriodAllocatesNothing) {
    // The largest period the layer allows, in stereo, gives the biggest interleaved buffers the
    // callback must handle.
    ExpectNoAllocationsAfterWarmUp(2, kMaxPeriodFrames);
}

// A zero count above means something only if the counter registers allocations of both kinds; this
// test shows that it does.
TEST(CallbackRealtime, TheCounterSeesAllocations) {
    static std::vector<float>* volatile probe;  // volatile: the pair cannot be optimised away
    StartCountingAllocations();
    // A vector of ten floats needs at least two allocations: the vector object and its storage.
    probe = new std::vector<float>(10);
    delete probe;
    EXPECT_GE(StopCountingAllocations().other, 2u);

    soundtouch::SoundTouch processor;
    // The first pitch is set before counting starts, so only the change from 3 to 4 semitones is
    // measured.
    processor.setPitchSemiTones(3.0);
    StartCountingAllocations();
    processor.setPitchSemiTones(4.0);
    EXPECT_GT(StopCountingAllocations().insideSoundTouch, 0u) << "a pitch change is recognised";
}

// The live path around the callback: chunks into the bridge on one side, the resampler at a
// changing ratio and the callback on the other, with the clocks 300 ppm apart.
TEST(CallbackRealtime, TheDuplexBridgeAllocatesNothingOnEitherSide) {
    ResetProcessingState();
    NeutralProcessing();
    SS_VavorOzodediEffect = 8;
    AudioDevice device;
    // Mono in and out at 48 kHz with voice effect 8, so the bridge feeds a working pitch stage
    // rather than a passthrough.
    audio_device_init_offline(&device, 1, 1, 48000, data_callback);
    // The bridge gets a copy of the device description; raising spare on the copy leaves the
    // device itself unchanged.
    DeviceDescription description = device;
    description.timing.spare = 200;
    DuplexBridge bridge(
        description, device.counters,
        [](void* user, float* output, float* input, uint32_t frames) {
            audio_device_run_callback(static_cast<AudioDevice*>(user), output, input, frames);
        },
        &device);
    // 120-frame capture chunks against 256-frame render blocks, so the two sides never line up and
    // the bridge must buffer between them.
    std::vector<float> chunk(120);
    std::vector<float> out(256);
    uint64_t phase = 0;
    // Simulated clocks in seconds; they reach the bridge as nanosecond timestamps.
    double captured = 0.0;
    double played = 0.0;
    AllocationCount total;
    // 20000 render steps of 256 frames simulate about 106.7 s; counting starts after step 4000,
    // about 21.3 s in.
    for (int step = 0; step < 20000; ++step) {
        const bool counting = step > 4000;  // the pitch processors grow their queues first
        if (counting) StartCountingAllocations();
        // Capture is kept at most 2 ms ahead of playback: chunks are pushed until the capture
        // clock passes the play clock plus 0.002 s.
        while (captured <= played + 0.002) {
            FillBlock(chunk, phase, 1);
            bridge.capture(chunk.data(), 120, static_cast<uint64_t>(captured * 1e9));
            // The capture clock advances as if its device ran 300 ppm fast: each chunk takes 120 /
            // 48014.4 s, about 2.49925 ms instead of 2.5 ms.
            captured += 120.0 / (48000.0 * 1.0003);
        }
        bridge.render(out.data(), 256, static_cast<uint64_t>(played * 1e9));
        played += 256.0 / 48000.0;
        if (counting) {
            const AllocationCount count = StopCountingAllocations();
            total.other += count.other;
            total.insideSoundTouch += count.insideSoundTouch;
        }
    }
    EXPECT_EQ(total.other, 0u);
    EXPECT_EQ(total.insideSoundTouch, 0u);
    // Besides allocating nothing, the bridge must never have run short of captured frames.
    EXPECT_EQ(device.counters.underruns.load(), 0u);
    // Unequal lowest and highest ratios show that the resampling ratio moved at least once, so a
    // changing ratio was exercised.
    EXPECT_NE(device.counters.lowestRatioPpm.load(), device.counters.highestRatioPpm.load())
        << "the ratio moved while allocations were counted";
}
