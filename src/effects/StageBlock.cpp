/*
 * Copies interleaved frames between a block's two buffers, so that the latest result (the output
 * when a stage wrote it, else the input) is where the next reader looks.
 */
#include "effects/StageBlock.h"

#include <cstring>

namespace {

void CopyFrames(float* to, const float* from, uint32_t frames, uint32_t channels) {
    std::memcpy(to, from, static_cast<size_t>(channels) * frames * sizeof(float));
}

}  // namespace

StageBlock MakeStageBlock(float* input, float* output, uint32_t frames, uint32_t channels) {
    // Starts with every frame valid, nothing written, and no pitch, delay or formant request.
    return StageBlock{input, output, frames, channels, false, frames, 0.0f, 0, false, false, 0.0f};
}

void CopyResultToInput(const StageBlock& block) {
    // Copies only the valid frames; a pitch stage may have handed back fewer than the block holds.
    CopyFrames(block.input, block.output, block.valid, block.channels);
}

void ShareLatestResult(const StageBlock& block, uint32_t frames) {
    if (block.written) {
        CopyFrames(block.input, block.output, frames, block.channels);
    } else {
        CopyFrames(block.output, block.input, frames, block.channels);
    }
}

void PassInputThrough(const StageBlock& block) {
    CopyFrames(block.output, block.input, block.frames, block.channels);
}
