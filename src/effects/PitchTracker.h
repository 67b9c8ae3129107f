#pragma once
// Follows the pitch of a voice from the samples already heard, nothing ahead: the voice is low-
// passed, brought down to about 8 kHz, and every 2.5 ms the period is read over the last 20 ms
// by the cumulative-mean-normalised difference (the measure of the YIN estimator). The voice
// engine places its marks a period apart with it. Prepare allocates; Push allocates nothing.
#include <cstdint>
#include <vector>

// Lowest and highest pitch followed.
constexpr float kLowestPitchHz = 60.0f;
constexpr float kHighestPitchHz = 500.0f;

// What one reading of the difference function found.
struct PeriodReading {
    float lag = 0.0f;     // the period in samples of the signal read, 0 when none stood out
    float dip = 1.0f;     // its normalised difference: 0 a perfect repeat, 1 no likeness
};

// The period of `signal` (`window` + `maxLag` samples, the latest last) over its last `window`
// samples, looking at lags `minLag` to `maxLag`: the first dip of the normalised difference
// below `threshold`, else the deepest one, refined between samples by a parabola. `work` holds
// `maxLag` + 1 floats.
PeriodReading ReadPeriod(const float* signal, uint32_t window, uint32_t minLag, uint32_t maxLag,
                         float threshold, float* work);

// A second-order low-pass section (bilinear Butterworth).
struct LowPass {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    void Design(double cutoffHz, double rate);
    float Run(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

class PitchTracker {
public:
    bool Prepare(uint32_t sampleRate);
    void Reset();

    // One sample of the voice (the channels' mean). True when a new reading was made.
    bool Push(float sample);

    bool Voiced() const { return voiced_; }
    // The period at the voice's own rate, in samples; meaningful while Voiced().
    float Period() const { return period_; }
    uint32_t LongestPeriod() const { return longest_; }
    // How well the latest reading's period repeated (0 perfectly, 1 not at all), and the power
    // of the low-passed voice over about 20 ms.
    float Dip() const { return dip_; }
    float Power() const { return power_; }

private:
    uint32_t step_ = 1;        // samples of the voice per sample read
    uint32_t window_ = 0, minLag_ = 0, maxLag_ = 0, hop_ = 0;  // at the reduced rate
    LowPass filter_[2];
    std::vector<float> history_;  // the reduced signal, a ring of a power of two
    std::vector<float> linear_, work_;
    uint32_t mask_ = 0;
    uint64_t reduced_ = 0;     // reduced samples so far
    uint32_t phase_ = 0;       // voice samples since the last reduced one
    float power_ = 0.0f;       // of the reduced signal, followed over about 20 ms
    float powerWeight_ = 0.0f;
    bool voiced_ = false;
    float period_ = 0.0f;
    float dip_ = 1.0f;
    uint32_t longest_ = 0;
};
