#include "effects/FormantEnvelope.h"

#include <algorithm>
#include <cmath>

namespace {

// A real, even spectrum (no imaginary part) into the interleaved layout.
void RealSpectrum(const float* values, uint32_t bins, float* spectrum) {
    for (uint32_t k = 0; k < bins; ++k) {
        spectrum[2 * k] = values[k];
        spectrum[2 * k + 1] = 0.0f;
    }
}

}  // namespace

void CepstralSmooth(RealFft& fft, const float* logMagnitude, float* envelope, uint32_t liftBins,
                    float* cepstrum, float* spectrum) {
    const uint32_t n = fft.Size();
    const uint32_t bins = n / 2 + 1;
    RealSpectrum(logMagnitude, bins, spectrum);
    fft.Inverse(spectrum, cepstrum);
    const uint32_t lift = std::min(liftBins, n / 2 - 1);
    std::fill(cepstrum + lift + 1, cepstrum + n - lift, 0.0f);
    fft.Forward(cepstrum, spectrum);
    for (uint32_t k = 0; k < bins; ++k) envelope[k] = spectrum[2 * k];
}

void TrueEnvelope(RealFft& fft, const float* logMagnitude, float* envelope, uint32_t liftBins,
                  float* raised, float* cepstrum, float* spectrum) {
    const uint32_t bins = fft.Size() / 2 + 1;
    std::copy(logMagnitude, logMagnitude + bins, raised);
    CepstralSmooth(fft, raised, envelope, liftBins, cepstrum, spectrum);
    for (int i = 0; i < kEnvelopeIterations; ++i) {
        for (uint32_t k = 0; k < bins; ++k) raised[k] = std::max(raised[k], envelope[k]);
        CepstralSmooth(fft, raised, envelope, liftBins, cepstrum, spectrum);
    }
}

void WarpEnvelope(const float* envelope, float* warped, uint32_t bins, float ratio) {
    const float last = static_cast<float>(bins - 1);
    const float step = 1.0f / ratio;
    for (uint32_t k = 0; k < bins; ++k) {
        const float at = static_cast<float>(k) * step;
        if (at >= last) {
            warped[k] = envelope[bins - 1];
            continue;
        }
        const uint32_t below = static_cast<uint32_t>(at);
        const float part = at - static_cast<float>(below);
        warped[k] = envelope[below] + part * (envelope[below + 1] - envelope[below]);
    }
}

void MinimumPhaseResponse(RealFft& fft, const float* logGain, float* response, uint32_t liftBins,
                          float* cepstrum, float* spectrum) {
    const uint32_t n = fft.Size();
    const uint32_t half = n / 2;
    const uint32_t lift = std::min(liftBins, half - 1);
    RealSpectrum(logGain, half + 1, spectrum);
    fft.Inverse(spectrum, cepstrum);
    // Folding the even cepstrum onto positive quefrencies keeps the magnitude and gives the
    // phase of the causal filter with it; beyond `lift` it is dropped, so the filter is no
    // sharper than the envelopes it comes from and its response dies out within the frame.
    for (uint32_t q = 1; q <= lift; ++q) cepstrum[q] *= 2.0f;
    std::fill(cepstrum + lift + 1, cepstrum + n, 0.0f);
    fft.Forward(cepstrum, spectrum);
    for (uint32_t k = 0; k <= half; ++k) {
        const float magnitude = std::exp(spectrum[2 * k]);
        response[2 * k] = magnitude * std::cos(spectrum[2 * k + 1]);
        response[2 * k + 1] = magnitude * std::sin(spectrum[2 * k + 1]);
    }
}
