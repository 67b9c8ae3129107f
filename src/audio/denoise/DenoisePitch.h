#pragma once
// Where the input repeats: every hop, the lag of a voice's period (60 to 500 Hz) at which the
// window just analysed best matches the signal before it, and how well. A voice's harmonics
// repeat at its period and a key click, a fan or another voice at another pitch do not, so the
// network can tell, band by band, what belongs to the voice.
//
// The lag is searched on the signal averaged down to about 8 kHz, over the last 20 ms, then
// refined at the full rate over the analysis window. The past the lagged window is read from is
// kept here, so the window of the lag costs nothing to find.
#include <cstdint>
#include <vector>

class DenoisePitch {
public:
    // Allocates; `window` is the analysis window (two hops), ending with the latest hop.
    void Prepare(uint32_t sampleRate, uint32_t hop, uint32_t window);
    void Reset();

    // Takes the next hop of samples and finds the lag for the window that ends with them.
    void Push(const float* hopSamples);
    // The analysis window: the last `window` samples.
    const float* Window() const { return history_.data() + history_.size() - window_; }
    // The `window` samples Lag() before it.
    const float* LaggedWindow() const { return Window() - lag_; }
    uint32_t Lag() const { return lag_; }
    // The normalised correlation of the window with the lagged one, 0 to 1 (0 in silence).
    float Strength() const { return strength_; }
    uint32_t MinLag() const { return minLag_; }
    uint32_t MaxLag() const { return maxLag_; }

private:
    void Decimate(const float* hopSamples);
    uint32_t SearchDecimated();
    void Refine(uint32_t coarseLag);

    uint32_t hop_ = 0, window_ = 0, factor_ = 1;
    uint32_t minLag_ = 0, maxLag_ = 0;
    uint32_t segment_ = 0, minCoarse_ = 0, maxCoarse_ = 0;
    std::vector<float> history_;    // full rate: the window and the longest lag before it
    std::vector<float> decimated_;  // the averaged signal: the segment and the longest lag before it
    std::vector<double> correlations_;  // per coarse lag, for the search
    float sum_ = 0.0f;
    uint32_t summed_ = 0;
    uint32_t lag_ = 0;
    float strength_ = 0.0f;
};
