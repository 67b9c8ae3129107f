#pragma once
// The suppressor's frequency bands: single 50 Hz steps up to 1 kHz, where hum and the voice's
// low harmonics sit a bin apart, then steps 12.5 % apart (about a third of an octave's width
// of hearing) up to 19 kHz. Each band is a triangle in frequency between its neighbours'
// centres, so its energy and its gain blend smoothly into the next, at any sample rate.
#include <cstdint>
#include <vector>

constexpr int kDenoiseBands = 46;

// The band centres in Hz, ascending, the first at 0 Hz.
const float* DenoiseBandCentres();

class DenoiseBandLayout {
public:
    // Lays the bands over the bins 0 .. fftSize/2 of a transform of fftSize samples at
    // sampleRate; allocates.
    void Prepare(uint32_t fftSize, uint32_t sampleRate);
    uint32_t Bins() const { return bins_; }

    // The mean power per bin of each band: sum of w |X|^2 / sum of w, 0 for a band no bin
    // reaches. `spectrum` holds Bins() interleaved complex values.
    void Energies(const float* spectrum, float* energies) const;
    // How much each band of `spectrum` is the same as in `other` (the normalised real part of
    // their cross power, -1 to 1), 0 where either band's mean power per bin is below `floor`.
    void Correlations(const float* spectrum, const float* other, float floor, float* correlations) const;
    // Per-bin gains interpolated between the band centres.
    void Interpolate(const float* bandGains, float* binGains) const;

private:
    uint32_t bins_ = 0;
    std::vector<int> lower_;        // per bin: the band whose centre is at or below it
    std::vector<float> weight_;     // per bin: the share of `lower_`; the rest goes to the next
    std::vector<float> weightSum_;  // per band
};
