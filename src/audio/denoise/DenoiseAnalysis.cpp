#include "audio/denoise/DenoiseAnalysis.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kFrame = 480;

}  // namespace

uint32_t DenoiseHop(uint32_t sampleRate) {
    const long target = static_cast<long>(sampleRate) / 100;
    uint32_t best = kFrame;
    for (uint32_t hop = 16; hop <= kFrame; ++hop) {
        if (kFrame % hop != 0) continue;
        if (std::labs(static_cast<long>(hop) - target) < std::labs(static_cast<long>(best) - target)) best = hop;
    }
    return best;
}

float DenoiseLogEnergy(float meanPower) { return std::log10(meanPower + 1e-10f); }

bool DenoiseAnalysis::Prepare(uint32_t sampleRate) {
    if (sampleRate < 1000 || sampleRate > 1000000) return false;
    hop_ = DenoiseHop(sampleRate);
    size_ = 2 * hop_;
    if (!fft_.Prepare(size_)) return false;
    bands_.Prepare(size_, sampleRate);
    // A sine window: its square and the next hop's square add up to 1, so analysing and
    // synthesising with it gives the input back when every gain is 1.
    window_.resize(size_);
    for (uint32_t n = 0; n < size_; ++n) window_[n] = static_cast<float>(std::sin(kPi * (n + 0.5) / size_));
    history_.assign(size_, 0.0f);
    timeDomain_.assign(2 * static_cast<size_t>(size_), 0.0f);
    spectrum_.assign(2 * static_cast<size_t>(size_), 0.0f);
    overlap_.assign(hop_, 0.0f);
    return true;
}

void DenoiseAnalysis::Reset() {
    for (float& v : history_) v = 0.0f;
    for (float& v : overlap_) v = 0.0f;
}

void DenoiseAnalysis::Transform(const float* samples) {
    for (uint32_t n = 0; n < size_; ++n) {
        timeDomain_[2 * n] = samples[n] * window_[n];
        timeDomain_[2 * n + 1] = 0.0f;
    }
    fft_.Forward(timeDomain_.data(), spectrum_.data());
}

void DenoiseAnalysis::LogEnergies(float* features) const {
    float energies[kDenoiseBands];
    bands_.Energies(spectrum_.data(), energies);
    const float perSample = 1.0f / static_cast<float>(size_);
    for (int b = 0; b < kDenoiseBands; ++b) features[b] = DenoiseLogEnergy(energies[b] * perSample);
}

void DenoiseAnalysis::Analyse(const float* hopSamples, float* features) {
    std::memmove(history_.data(), history_.data() + hop_, sizeof(float) * hop_);
    std::memcpy(history_.data() + hop_, hopSamples, sizeof(float) * hop_);
    Transform(history_.data());
    LogEnergies(features);
}

void DenoiseAnalysis::FeaturesOf(const float* window, float* features) {
    Transform(window);
    LogEnergies(features);
}

void DenoiseAnalysis::Synthesise(const float* binGains, float* hopOut) {
    const uint32_t bins = bands_.Bins();
    for (uint32_t k = 0; k < bins; ++k) {
        spectrum_[2 * k] *= binGains[k];
        spectrum_[2 * k + 1] *= binGains[k];
        if (k != 0 && k != size_ - k) {
            spectrum_[2 * (size_ - k)] *= binGains[k];
            spectrum_[2 * (size_ - k) + 1] *= binGains[k];
        }
    }
    fft_.Inverse(spectrum_.data(), timeDomain_.data());
    for (uint32_t n = 0; n < hop_; ++n) {
        hopOut[n] = overlap_[n] + timeDomain_[2 * n] * window_[n];
        overlap_[n] = timeDomain_[2 * (n + hop_)] * window_[n + hop_];
    }
}
