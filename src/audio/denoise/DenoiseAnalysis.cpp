/*
 * Turns each hop of one channel's samples into a spectrum and the network's features, and turns
 * gains back into samples. Prepare sizes everything from the rate: the hop, a window of two hops,
 * the FFT, the band layout and the pitch tracker. It must succeed before any other call. Analyse
 * feeds the pitch tracker, transforms its current and lagged windows in one FFT, and leaves the
 * current spectrum in spectrum_. Synthesise then scales that spectrum by bin gains and
 * overlap-adds it into a hop of output. FeaturesOf overwrites the same spectrum, so the order of
 * calls matters.
 */
#include "audio/denoise/DenoiseAnalysis.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kFrame = 480;

}  // namespace

// Picks the divisor of 480, from 16 up, nearest a hundredth of the rate; a tie keeps the earlier
// choice, and 480 counts as earliest because it starts as best. At 22.05 kHz the target 220 lies
// 20 from 240 and 60 from 160, so the hop is 240; at 1 kHz the target 10 gives 16.
uint32_t DenoiseHop(uint32_t sampleRate) {
    const long target = static_cast<long>(sampleRate) / 100;
    uint32_t best = kFrame;
    for (uint32_t hop = 16; hop <= kFrame; ++hop) {
        if (kFrame % hop != 0) continue;
        if (std::labs(static_cast<long>(hop) - target) < std::labs(static_cast<long>(best) - target)) best = hop;
    }
    return best;
}

// The 1e-10 floor keeps log10 finite for silent bands: a mean power of 0 gives -10.
float DenoiseLogEnergy(float meanPower) { return std::log10(meanPower + 1e-10f); }

bool DenoiseAnalysis::Prepare(uint32_t sampleRate) {
    if (sampleRate < 1000 || sampleRate > 1000000) return false;
    sampleRate_ = sampleRate;
    hop_ = DenoiseHop(sampleRate);
    // The window is always twice the hop, so consecutive windows overlap by half and each sample
    // is analysed twice.
    size_ = 2 * hop_;
    if (!fft_.Prepare(size_)) return false;
    bands_.Prepare(size_, sampleRate);
    // A sine window: its square and the next hop's square add up to 1, so analysing and
    // synthesising with it gives the input back when every gain is 1.
    window_.resize(size_);
    for (uint32_t n = 0; n < size_; ++n) window_[n] = static_cast<float>(std::sin(kPi * (n + 0.5) / size_));
    pitch_.Prepare(sampleRate, hop_, size_);
    // The time-domain buffer and both spectra are interleaved complex, real then imaginary for
    // each point, hence twice size_ floats.
    timeDomain_.assign(2 * static_cast<size_t>(size_), 0.0f);
    spectrum_.assign(2 * static_cast<size_t>(size_), 0.0f);
    laggedSpectrum_.assign(2 * static_cast<size_t>(size_), 0.0f);
    overlap_.assign(hop_, 0.0f);
    return true;
}

void DenoiseAnalysis::Reset() {
    pitch_.Reset();
    // Only the pitch history and the pending overlap are cleared; the window, FFT and band layout
    // from Prepare stay as they are.
    for (float& v : overlap_) v = 0.0f;
}

void DenoiseAnalysis::Transform(const float* samples) {
    for (uint32_t n = 0; n < size_; ++n) {
        timeDomain_[2 * n] = samples[n] * window_[n];
        timeDomain_[2 * n + 1] = 0.0f;
    }
    fft_.Forward(timeDomain_.data(), spectrum_.data());
}

void DenoiseAnalysis::TransformBoth(const float* samples, const float* lagged) {
    // Both windows are real, so one complex transform carries them: the window as the real
    // part, the lagged one as the imaginary part, told apart by the symmetry of real spectra.
    for (uint32_t n = 0; n < size_; ++n) {
        timeDomain_[2 * n] = samples[n] * window_[n];
        timeDomain_[2 * n + 1] = lagged[n] * window_[n];
    }
    fft_.Forward(timeDomain_.data(), laggedSpectrum_.data());
    float* both = laggedSpectrum_.data();
    // Each pass fills bin k and its mirror N-k, reading both before writing, so the split runs in
    // place in laggedSpectrum_. The loop stops at N/2, where k and its mirror coincide and the
    // imaginary parts come out 0, as a real spectrum needs.
    for (uint32_t k = 0; k <= size_ / 2; ++k) {
        const uint32_t m = k == 0 ? 0 : size_ - k;
        const float re = both[2 * k], im = both[2 * k + 1], mirrorRe = both[2 * m], mirrorIm = both[2 * m + 1];
        // X[k] = (Z[k] + conj Z[N-k]) / 2, Y[k] = (Z[k] - conj Z[N-k]) / 2i.
        spectrum_[2 * k] = 0.5f * (re + mirrorRe);
        spectrum_[2 * k + 1] = 0.5f * (im - mirrorIm);
        spectrum_[2 * m] = spectrum_[2 * k];
        spectrum_[2 * m + 1] = -spectrum_[2 * k + 1];
        // Dividing by 2i swaps the real and imaginary parts of the difference and negates the new
        // imaginary part.
        const float laggedRe = 0.5f * (im + mirrorIm);
        const float laggedIm = 0.5f * (mirrorRe - re);
        both[2 * k] = laggedRe;
        both[2 * k + 1] = laggedIm;
        both[2 * m] = laggedRe;
        both[2 * m + 1] = -laggedIm;
    }
}

void DenoiseAnalysis::LogEnergies(float* features) const {
    float energies[kDenoiseBands];
    bands_.Energies(spectrum_.data(), energies);
    const float perSample = 1.0f / static_cast<float>(size_);
    for (int b = 0; b < kDenoiseBands; ++b) features[b] = DenoiseLogEnergy(energies[b] * perSample);
}

void DenoiseAnalysis::Analyse(const float* hopSamples, float* features) {
    pitch_.Push(hopSamples);
    TransformBoth(pitch_.Window(), pitch_.LaggedWindow());
    LogEnergies(features);
    // The energy floor of DenoiseLogEnergy, as a power per bin of this window.
    const float floor = 1e-10f * static_cast<float>(size_);
    bands_.Correlations(spectrum_.data(), laggedSpectrum_.data(), floor, features + kDenoiseBands);
    // Pitch example: at 48 kHz a lag of 320 samples is 150 Hz and gives 0; a lag of 160 is 300 Hz
    // and gives 1.
    features[2 * kDenoiseBands] = pitch_.Strength();
    features[2 * kDenoiseBands + 1] =
        std::log2(static_cast<float>(sampleRate_) / static_cast<float>(pitch_.Lag()) / 150.0f);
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
        // Bin k and its mirror N-k get the same gain, so the spectrum stays conjugate-symmetric
        // and its inverse stays real. Bin 0, and the bin at k = N/2, have no separate mirror and
        // are scaled once.
        if (k != 0 && k != size_ - k) {
            spectrum_[2 * (size_ - k)] *= binGains[k];
            spectrum_[2 * (size_ - k) + 1] *= binGains[k];
        }
    }
    fft_.Inverse(spectrum_.data(), timeDomain_.data());
    // The first half of the inverse, windowed again, completes the hop begun by the previous
    // window's second half. The second half waits in overlap_ for the next call, which is why
    // output lags input by one hop.
    for (uint32_t n = 0; n < hop_; ++n) {
        hopOut[n] = overlap_[n] + timeDomain_[2 * n] * window_[n];
        overlap_[n] = timeDomain_[2 * (n + hop_)] * window_[n + hop_];
    }
}
