#include "audio/denoise/DenoiseNetwork.h"

#include <cmath>

namespace {

float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// One step of a gated recurrent unit, with the gates in torch's order (reset, update,
// candidate) and its candidate form: n = tanh(W_n x + b_n + r * (U_n h + c_n)).
void GruStep(const DenoiseGru& layer, const float* x, float* state, float* gates, float* recurrent) {
    const int units = layer.units;
    DenoiseAffine(layer.inputWeights.data(), layer.inputBias.data(), x, layer.inputs, 3 * units, gates);
    DenoiseAffine(layer.recurrentWeights.data(), layer.recurrentBias.data(), state, units, 3 * units,
                  recurrent);
    for (int j = 0; j < units; ++j) {
        const float reset = Sigmoid(gates[j] + recurrent[j]);
        const float update = Sigmoid(gates[units + j] + recurrent[units + j]);
        const float candidate = std::tanh(gates[2 * units + j] + reset * recurrent[2 * units + j]);
        state[j] = (1.0f - update) * candidate + update * state[j];
    }
}

}  // namespace

void DenoiseAffine(const float* weights, const float* bias, const float* x, int inputs, int outputs,
                   float* out) {
    for (int o = 0; o < outputs; ++o) out[o] = bias[o];
    // Row by row, so the inner loop is a contiguous multiply-add the compiler vectorises.
    for (int i = 0; i < inputs; ++i) {
        const float xi = x[i];
        const float* row = weights + static_cast<size_t>(i) * outputs;
        for (int o = 0; o < outputs; ++o) out[o] += xi * row[o];
    }
}

void DenoiseNetwork::Prepare(const DenoiseModel& model) {
    model_ = &model;
    const int units = model.first.units;
    normalised_.assign(static_cast<size_t>(model.inputs), 0.0f);
    dense_.assign(static_cast<size_t>(model.input.outputs), 0.0f);
    bothStates_.assign(static_cast<size_t>(units + model.second.units), 0.0f);
    const int widest = 3 * (units > model.second.units ? units : model.second.units);
    gates_.assign(static_cast<size_t>(widest), 0.0f);
    recurrent_.assign(static_cast<size_t>(widest), 0.0f);
}

void DenoiseNetwork::Reset() {
    for (float& v : bothStates_) v = 0.0f;
}

void DenoiseNetwork::Run(const float* features, float* gains) {
    const DenoiseModel& m = *model_;
    for (int i = 0; i < m.inputs; ++i) normalised_[i] = (features[i] - m.featureMean[i]) * m.featureScale[i];
    DenoiseAffine(m.input.weights.data(), m.input.bias.data(), normalised_.data(), m.input.inputs,
                  m.input.outputs, dense_.data());
    for (float& v : dense_) v = std::tanh(v);

    // The second layer reads the first's new state; the gains read both, side by side.
    float* first = bothStates_.data();
    float* second = bothStates_.data() + m.first.units;
    GruStep(m.first, dense_.data(), first, gates_.data(), recurrent_.data());
    GruStep(m.second, first, second, gates_.data(), recurrent_.data());

    DenoiseAffine(m.gains.weights.data(), m.gains.bias.data(), bothStates_.data(), m.gains.inputs,
                  m.gains.outputs, gains);
    for (int b = 0; b < m.bands; ++b) gains[b] = Sigmoid(gains[b]);
}
