// The noise suppressor: a small recurrent network that, every hop of about 10 ms, reads the
// log energies of the bands of a 20 ms window and how much each repeats at the voice's period,
// and answers a gain per band; the gains are spread over the bins and the window is synthesised
// back by overlap-add.
#include "audio/pipeline/NoiseSuppressor.h"

#include <cmath>
#include <new>
#include <vector>

#include "audio/denoise/DenoiseAnalysis.h"
#include "audio/denoise/DenoiseModel.h"
#include "audio/denoise/DenoiseNetwork.h"

namespace {

constexpr float kToUnitScale = 1.0f / 32768.0f;

}  // namespace

struct DenoiseState {
    DenoiseAnalysis analysis;
    DenoiseNetwork network;
    std::vector<float> hopIn, hopOut, features, bandGains, binGains;
};

DenoiseState* denoise_create_with_model(int sampleRate, const DenoiseModel& model) {
    if (sampleRate <= 0 || model.inputs != kDenoiseInputs || model.bands != kDenoiseBands) return nullptr;
    DenoiseState* state = new (std::nothrow) DenoiseState;
    if (state == nullptr) return nullptr;
    if (!state->analysis.Prepare(static_cast<uint32_t>(sampleRate))) {
        delete state;
        return nullptr;
    }
    state->network.Prepare(model);
    state->hopIn.assign(state->analysis.Hop(), 0.0f);
    state->hopOut.assign(state->analysis.Hop(), 0.0f);
    state->features.assign(kDenoiseInputs, 0.0f);
    state->bandGains.assign(kDenoiseBands, 1.0f);
    state->binGains.assign(state->analysis.Bins(), 1.0f);
    return state;
}

DenoiseState* denoise_create(int sampleRate) {
    return denoise_create_with_model(sampleRate, BuiltInDenoiseModel());
}

void denoise_process_frame(DenoiseState* state, float* out, const float* in) {
    if (state == nullptr) {
        // No state yet: the frame passes unchanged rather than being lost.
        if (out != in) {
            for (int i = 0; i < kDenoiseFrameSize; ++i) out[i] = in[i];
        }
        return;
    }
    const int hop = static_cast<int>(state->analysis.Hop());
    for (int start = 0; start < kDenoiseFrameSize; start += hop) {
        for (int i = 0; i < hop; ++i) {
            // A sample that is not a number would stay in the recurrent state for good.
            const float sample = in[start + i];
            state->hopIn[i] = std::isfinite(sample) ? sample * kToUnitScale : 0.0f;
        }
        state->analysis.Analyse(state->hopIn.data(), state->features.data());
        state->network.Run(state->features.data(), state->bandGains.data());
        state->analysis.Bands().Interpolate(state->bandGains.data(), state->binGains.data());
        state->analysis.Synthesise(state->binGains.data(), state->hopOut.data());
        for (int i = 0; i < hop; ++i) out[start + i] = state->hopOut[i] * 32768.0f;
    }
}

void denoise_destroy(DenoiseState* state) { delete state; }
