/*
 * Tests the noise-removal stage. It scales captured samples to a 16-bit range, queues them,
 * denoises them in 480-frame frames and hands denoised samples back once a whole block's worth is
 * waiting. Denoise works on a copy of the block, so the caller keeps the dry samples to compare
 * with. The stage's queues, their sizes and its denoise states are globals, which SetUpStates
 * fills and Restart renews. The last test drives the stage through data_callback while switching
 * it off and on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/ProgramState.h"
#include "audio/pipeline/NoiseRemoval.h"
#include "audio/pipeline/NoiseSuppressor.h"
#include "audio/pipeline/ProcessingCallback.h"
#include "audio/pipeline/ProcessingState.h"
#include "support/FreshProgramState.h"
#include "support/Signals.h"

namespace {

class NoiseRemoval : public FreshProgramState {
protected:
    // Stores the channel count that Denoise divides by and creates both states at 48 kHz. An
    // ASSERT here returns only from this helper, so the calling test still runs on after a null
    // state.
    void SetUpStates(uint32_t channels) {
        channels_ = channels;
        gl_DenoiseState_1 = denoise_create(48000);
        gl_DenoiseState_2 = denoise_create(48000);
        ASSERT_NE(gl_DenoiseState_1, nullptr);
        ASSERT_NE(gl_DenoiseState_2, nullptr);
    }
    // Fresh states and empty queues, as at program start.
    void Restart(uint32_t channels) {
        ResetProcessingState();
        SetUpStates(channels);
    }
    std::vector<float> Denoise(std::vector<float> block) {
        // Samples are interleaved, so 960 stereo values give 480 frames.
        const auto frames = static_cast<uint32_t>(block.size() / channels_);
        StageBlock stage = MakeStageBlock(block.data(), nullptr, frames, channels_);
        NoiseRemovalStage(stage);
        return block;
    }
    uint32_t channels_ = 1;
};

TEST(NoiseScale, QueueSamplesAreLimitedTo16Bits) {
    // Each value is multiplied by 32768 and clamped to [-32768, 32767]. For example, 0.25 gives
    // 8192, 1.0 gives 32768 and clamps to 32767, and -3.0517578125e-05, which is -1/32768, gives
    // -1.
    EXPECT_EQ(NoiseQueueSample(1.5f), 32767.0f);
    EXPECT_EQ(NoiseQueueSample(-2.0f), -32768.0f);
    EXPECT_EQ(NoiseQueueSample(-1.0f), -32768.0f);
    EXPECT_EQ(NoiseQueueSample(1.0f), 32767.0f);
    EXPECT_EQ(NoiseQueueSample(0.25f), 8192.0f);
    EXPECT_EQ(NoiseQueueSample(-3.0517578125e-05f), -1.0f);
}

TEST(NoiseSuppressor, CreationPrintsNothing) {
    // Anything written to the terminal would break the menu screen.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Creation, one in-place frame and destruction all run while both streams are captured. The
    // state pointer is compared with null only afterwards.
    DenoiseState* state = denoise_create(44100);
    std::vector<float> frame(kDenoiseFrameSize, 100.0f);
    denoise_process_frame(state, frame.data(), frame.data());
    denoise_destroy(state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(state, nullptr);
}

TEST_F(NoiseRemoval, QueuedSamplesAreOnThe16BitScale) {
    SetUpStates(1);
    std::vector<float> block = {1.5f, -2.0f, 0.25f, -0.5f};
    const std::vector<float> dry = block;
    EXPECT_EQ(Denoise(block), dry);  // no frame completed: the block passes as captured
    // All four samples wait in the input queue on the 16-bit scale: -0.5 becomes -16384 and the
    // out-of-range values are clamped.
    ASSERT_EQ(m_noiseBufferInputSize, 4);
    EXPECT_EQ(m_noiseBufferInput[0], 32767.0f);
    EXPECT_EQ(m_noiseBufferInput[1], -32768.0f);
    EXPECT_EQ(m_noiseBufferInput[2], 8192.0f);
    EXPECT_EQ(m_noiseBufferInput[3], -16384.0f);
    EXPECT_EQ(m_noiseBufferOutputSize, 0);
}

TEST_F(NoiseRemoval, Mono480IsDenoisedInTheSameBlock) {
    SetUpStates(1);
    for (int block = 0; block < 20; ++block) {
        const std::vector<float> dry = Noise(480, 0.2f, block + 1);
        const std::vector<float> out = Denoise(dry);
        // A 480-sample block is exactly one frame, so each block is denoised and handed straight
        // back with both queues left empty.
        EXPECT_NE(out, dry) << block;
        EXPECT_EQ(m_noiseBufferInputSize, 0);
        EXPECT_EQ(m_noiseBufferOutputSize, 0);
    }
}

TEST_F(NoiseRemoval, Mono512PassesTheFirstBlockThenRunsOneBlockLate) {
    SetUpStates(1);
    const std::vector<float> first = Noise(512, 0.2f, 1);
    // 512 samples fill one 480-sample frame but not a whole block of output. The dry block
    // therefore passes, 480 denoised samples wait and 32 stay queued.
    EXPECT_EQ(Denoise(first), first);
    EXPECT_EQ(m_noiseBufferOutputSize, 480);
    EXPECT_EQ(m_noiseBufferInputSize, 32);
    for (int block = 2; block <= 10; ++block) {
        const std::vector<float> dry = Noise(512, 0.2f, block);
        EXPECT_NE(Denoise(dry), dry) << block;
        // Take block 2: 32 left over plus 512 new gives 544, one frame runs and 64 stay. The
        // output queue gains 480 and gives 512, so it falls by 32 per block: 448, 416, and so on.
        EXPECT_EQ(m_noiseBufferOutputSize, 480 - 32 * (block - 1)) << block;
        EXPECT_EQ(m_noiseBufferInputSize, 32 * block) << block;
    }
}

TEST_F(NoiseRemoval, StereoChannelsGoThroughTheirOwnStates) {
    SetUpStates(1);
    std::vector<std::vector<float>> left;
    std::vector<float> monoResult;
    for (int block = 0; block < 10; ++block) {
        left.push_back(Noise(480, 0.3f, 100 + block));
        const std::vector<float> out = Denoise(left.back());
        monoResult.insert(monoResult.end(), out.begin(), out.end());
    }

    // The same left channel beside a loud and a silent right channel.
    for (float rightLevel : {0.5f, 0.0f}) {
        // Fresh states and empty queues let the left channel start exactly as the mono run did.
        // Bit-equal left output then shows the right channel never touches the left channel's
        // state.
        Restart(2);
        for (int block = 0; block < 10; ++block) {
            const std::vector<float> right = Noise(480, rightLevel, 200 + block);
            std::vector<float> stereo(960);
            for (int f = 0; f < 480; ++f) {
                stereo[2 * f] = left[block][f];
                stereo[2 * f + 1] = right[f];
            }
            const std::vector<float> out = Denoise(stereo);
            for (int f = 0; f < 480; ++f) {
                ASSERT_EQ(out[2 * f], monoResult[block * 480 + f]) << rightLevel << " " << f;
            }
        }
    }
}

TEST_F(NoiseRemoval, ThreeChannelsAreSkipped) {
    SetUpStates(3);
    const std::vector<float> dry = Noise(3 * 480, 0.2f, 1);
    // Three channels pass dry and nothing is queued.
    EXPECT_EQ(Denoise(dry), dry);
    EXPECT_EQ(m_noiseBufferInputSize, 0);
    EXPECT_EQ(m_noiseBufferOutputSize, 0);
}

TEST_F(NoiseRemoval, QueuesNeverOverflowWithLargeBlocks) {
    SetUpStates(1);
    int denoisedBlocks = 0;
    for (int block = 0; block < 30; ++block) {
        const std::vector<float> dry = Noise(3000, 0.2f, block + 1);
        if (Denoise(dry) != dry) ++denoisedBlocks;
        ASSERT_LE(m_noiseBufferInputSize, kNoiseQueueSamples) << block;
        ASSERT_LE(m_noiseBufferOutputSize, kNoiseQueueSamples) << block;
        ASSERT_GE(m_noiseBufferInputSize, 0) << block;
    }
    EXPECT_GT(denoisedBlocks, 10);
}

TEST_F(NoiseRemoval, WithoutStatesTheSamplesPassUnchanged) {
    // SetUpStates is not called, so this test creates no denoise state. The stereo block passes
    // unchanged.
    channels_ = 2;
    const std::vector<float> dry = Noise(960, 0.5f, 1);
    EXPECT_EQ(Denoise(dry), dry);
    EXPECT_EQ(m_noiseBufferOutputSize, 0);
}

TEST(NoiseRemovalSwitch, HandsOutTheQueuedSamplesFirstWhenSwitchedBackOn) {
    AudioDevice device;
    audio_device_init_offline(&device, 1, 1, 48000, data_callback);
    SS_MORAVEL_ACTIVE = true;
    SS_EnableNoiseRemoval = true;
    std::vector<float> output(512);
    const std::vector<float> first = Noise(512, 0.2f, 1);
    data_callback(&device, output.data(), first.data(), 512);
    ASSERT_EQ(m_noiseBufferOutputSize, 480);
    const std::vector<float> queued(m_noiseBufferOutput, m_noiseBufferOutput + 480);

    SS_EnableNoiseRemoval = false;
    const std::vector<float> meanwhile = Noise(512, 0.2f, 2);
    // Switched off, the callback passes the input through and leaves the 480 queued samples in
    // place.
    data_callback(&device, output.data(), meanwhile.data(), 512);
    EXPECT_EQ(output, meanwhile);
    EXPECT_EQ(m_noiseBufferOutputSize, 480);

    SS_EnableNoiseRemoval = true;
    data_callback(&device, output.data(), Noise(512, 0.2f, 3).data(), 512);
    // Switched back on, the callback hands out the stale queue first, scaled back by 1/32768.
    for (int i = 0; i < 480; ++i) ASSERT_EQ(output[i], queued[i] * (1.0f / 32768.0f)) << i;

    delete[] gl_soundFreq;
    delete[] gl_fragmentBuffer1;
    delete[] gl_fragmentBuffer2;
    delete[] SS_Voice_Buffer;
    delete[] SS_EffectBuffer;
    denoise_destroy(gl_DenoiseState_1);
    denoise_destroy(gl_DenoiseState_2);
}

}  // namespace
