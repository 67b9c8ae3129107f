/*
 * Pools FFT bins into kDenoiseBands overlapping triangular bands and spreads band gains back onto
 * bins. Prepare maps each bin, for a given FFT size and rate, to the band centred at or below it,
 * plus a linear weight shared between that band and the next. Energies, Correlations and
 * Interpolate all reuse that mapping, so Prepare must run first.
 */
#include "audio/denoise/DenoiseBands.h"

#include <array>
#include <cmath>

namespace {

std::array<float, kDenoiseBands> MakeCentres() {
    std::array<float, kDenoiseBands> centres{};
    int b = 0;
    // Bands 0 to 19 sit every 50 Hz from 0 Hz; from band 20 on, each centre is 1.125 times the one
    // before, starting at 1000 Hz.
    for (; b < 20; ++b) centres[b] = 50.0f * static_cast<float>(b);
    float centre = 1000.0f;
    for (; b < kDenoiseBands; ++b) {
        centres[b] = centre;
        centre *= 1.125f;
    }
    return centres;
}

const std::array<float, kDenoiseBands> kCentres = MakeCentres();

}  // namespace

const float* DenoiseBandCentres() { return kCentres.data(); }

void DenoiseBandLayout::Prepare(uint32_t fftSize, uint32_t sampleRate) {
    bins_ = fftSize / 2 + 1;
    lower_.assign(bins_, 0);
    weight_.assign(bins_, 1.0f);
    weightSum_.assign(kDenoiseBands, 0.0f);
    for (uint32_t k = 0; k < bins_; ++k) {
        const float frequency = static_cast<float>(k) * static_cast<float>(sampleRate) /
                                static_cast<float>(fftSize);
        int band = 0;
        while (band + 1 < kDenoiseBands && kCentres[band + 1] <= frequency) ++band;
        lower_[k] = band;
        if (band + 1 < kDenoiseBands) {
            // The weight is the lower band's share, falling linearly from 1 at its centre to 0 at
            // the next. At 48 kHz with a 960-point FFT, bin 21 is 1050 Hz, between 1000 and 1125
            // Hz, so 0.6 goes to band 20 and 0.4 to band 21.
            weight_[k] = (kCentres[band + 1] - frequency) / (kCentres[band + 1] - kCentres[band]);
            weightSum_[band + 1] += 1.0f - weight_[k];
        } else {
            weight_[k] = 1.0f;
        }
        // weightSum_ totals what each band receives, so sums become weighted means; a band no bin
        // reaches keeps 0.
        weightSum_[band] += weight_[k];
    }
}

void DenoiseBandLayout::Energies(const float* spectrum, float* energies) const {
    for (int b = 0; b < kDenoiseBands; ++b) energies[b] = 0.0f;
    for (uint32_t k = 0; k < bins_; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float power = re * re + im * im;
        const int band = lower_[k];
        energies[band] += weight_[k] * power;
        if (band + 1 < kDenoiseBands) energies[band + 1] += (1.0f - weight_[k]) * power;
    }
    for (int b = 0; b < kDenoiseBands; ++b) {
        // A band with no weight reports 0, which DenoiseLogEnergy turns into its floor.
        energies[b] = weightSum_[b] > 0.0f ? energies[b] / weightSum_[b] : 0.0f;
    }
}

void DenoiseBandLayout::Correlations(const float* spectrum, const float* other, float floor,
                                     float* correlations) const {
    float cross[kDenoiseBands] = {}, own[kDenoiseBands] = {}, theirs[kDenoiseBands] = {};
    for (uint32_t k = 0; k < bins_; ++k) {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float oRe = other[2 * k], oIm = other[2 * k + 1];
        // For each bin: the real part of X times conj Y (the cross term), then |X|^2 and |Y|^2,
        // pooled with the same triangular weights as the energies.
        const float values[3] = {re * oRe + im * oIm, re * re + im * im, oRe * oRe + oIm * oIm};
        float* sums[3] = {cross, own, theirs};
        const int band = lower_[k];
        for (int j = 0; j < 3; ++j) {
            sums[j][band] += weight_[k] * values[j];
            if (band + 1 < kDenoiseBands) sums[j][band + 1] += (1.0f - weight_[k]) * values[j];
        }
    }
    for (int b = 0; b < kDenoiseBands; ++b) {
        const float limit = floor * weightSum_[b];
        // A band counts only if both signals' weighted mean power exceeds the floor. Dividing by
        // sqrt(own*theirs) keeps the result within -1..1, and a quiet band reports 0 instead of a
        // ratio of noise.
        const bool heard = weightSum_[b] > 0.0f && own[b] > limit && theirs[b] > limit;
        correlations[b] = heard ? cross[b] / std::sqrt(own[b] * theirs[b]) : 0.0f;
    }
}

void DenoiseBandLayout::Interpolate(const float* bandGains, float* binGains) const {
    for (uint32_t k = 0; k < bins_; ++k) {
        const int band = lower_[k];
        // Reverses the pooling: each bin blends its lower and upper band gains by the same weight,
        // so the 1050 Hz bin takes 0.6 of band 20's gain and 0.4 of band 21's. Bins past the last
        // centre take the last band's gain.
        const float upper = band + 1 < kDenoiseBands ? bandGains[band + 1] : bandGains[band];
        binGains[k] = weight_[k] * bandGains[band] + (1.0f - weight_[k]) * upper;
    }
}
