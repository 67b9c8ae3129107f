#pragma once
// The suppressor's view of one channel: windows of two hops (about 20 ms) every hop (about
// 10 ms), their spectrum and log band energies, and the way back from gains to samples by
// overlap-add. The hop divides the 480-sample frame the stage hands over, so no frame waits
// for the next: the voice is held back by one hop. The training's feature tool runs this same
// code, so the network sees exactly what it was trained on.
#include <cstdint>
#include <vector>

#include "audio/denoise/DenoiseBands.h"
#include "audio/denoise/DenoisePitch.h"
#include "audio/denoise/MixedRadixFft.h"

// What the network reads every hop: the log band energies, how much each band repeats at the
// period found (DenoisePitch), how well the window repeats there, and that period as a pitch.
constexpr int kDenoiseInputs = 2 * kDenoiseBands + 2;

// The hop at a sample rate: the divisor of 480 closest to 10 ms (160 at 16 kHz, 441 -> 480 at
// 44.1 kHz, 480 at 48 kHz and above).
uint32_t DenoiseHop(uint32_t sampleRate);

class DenoiseAnalysis {
public:
    // Allocates; false for a rate outside 1 kHz .. 1 MHz.
    bool Prepare(uint32_t sampleRate);
    uint32_t Hop() const { return hop_; }
    uint32_t Bins() const { return bands_.Bins(); }
    const DenoiseBandLayout& Bands() const { return bands_; }

    // Takes the next hop of samples on the [-1, 1] scale and analyses the window that ends
    // with them: Spectrum() and the kDenoiseInputs `features`: log10 of each band's mean power
    // per sample, each band's correlation with the window a period before, the window's
    // correlation there (0 to 1) and the pitch that period makes, as log2(pitch / 150 Hz).
    void Analyse(const float* hopSamples, float* features);
    const float* Spectrum() const { return spectrum_.data(); }
    // Log band energies (kDenoiseBands) of a whole window (two hops) of another signal: the
    // training's clean target. Leaves the suppressor's history alone but not Spectrum(), so call it before
    // Analyse.
    void FeaturesOf(const float* window, float* features);

    // Applies per-bin gains to the last analysed spectrum and writes the hop of samples that
    // is now complete (one hop behind the input).
    void Synthesise(const float* binGains, float* hopOut);
    void Reset();

private:
    void Transform(const float* samples);
    // The window's spectrum into spectrum_ and the lagged window's into laggedSpectrum_.
    void TransformBoth(const float* samples, const float* lagged);
    void LogEnergies(float* features) const;

    uint32_t hop_ = 0;
    uint32_t size_ = 0;
    MixedRadixFft fft_;
    DenoiseBandLayout bands_;
    DenoisePitch pitch_;
    uint32_t sampleRate_ = 0;
    std::vector<float> window_, timeDomain_, spectrum_, laggedSpectrum_, overlap_;
};

// The log of a band's mean power as the network takes it; the floor stands for silence.
float DenoiseLogEnergy(float meanPower);
