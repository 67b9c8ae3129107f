#pragma once
// One channel's pass through the suppressor's network, frame by frame: band features in, band
// gains out, the recurrent layers' states carried from frame to frame. Prepare allocates; Run
// does not.
#include <vector>

#include "audio/denoise/DenoiseModel.h"

class DenoiseNetwork {
public:
    void Prepare(const DenoiseModel& model);
    void Reset();
    // `features`: the model's inputs; `gains`: its band count of gains in [0, 1].
    void Run(const float* features, float* gains);

private:
    const DenoiseModel* model_ = nullptr;
    std::vector<float> normalised_, dense_, bothStates_, gates_, recurrent_;
};

// out = bias + x . weights, the weights one row per input (exposed for the tests).
void DenoiseAffine(const float* weights, const float* bias, const float* x, int inputs, int outputs,
                   float* out);
