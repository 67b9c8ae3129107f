/*
 * Each pushed sample runs through two cascaded low-pass sections at the full rate, and every
 * step-th output enters a power-of-two ring at about 8 kHz while a one-pole follower tracks its
 * power. Once the ring holds a window plus the longest lag, every hop it is unrolled and
 * ReadPeriod reads the period. A voice then needs enough power and a dip under kStartDip to start,
 * and a dip under kKeepDip to go on. Prepare sizes the ring and designs the filters, so it comes
 * before Push.
 */
#include "effects/PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Reached by keeping every step-th sample with a whole step: 48 kHz gives step 6 and 8 kHz, while
// 44.1 kHz gives step 6 and 7350 Hz.
constexpr double kReducedRateHz = 8000.0;
constexpr double kWindowSeconds = 0.020;
constexpr double kHopSeconds = 0.0025;
// Where the voice's harmonics above the first few stop mattering to the period, and formants
// stop pulling it towards a harmonic.
constexpr double kCutoffHz = 1000.0;
// A voice starts when a period repeats this well and goes on while it repeats better than
// kKeepDip: a vowel that wavers a little is not cut into pieces.
constexpr float kStartDip = 0.2f;
constexpr float kKeepDip = 0.35f;
// Quieter than about -60 dB full scale is not followed.
constexpr float kQuietPower = 1e-6f;

}  // namespace

PeriodReading ReadPeriod(const float* signal, uint32_t window, uint32_t minLag, uint32_t maxLag,
                         float threshold, float* work) {
    PeriodReading reading;
    // With too few lags for a dip that has a neighbour on each side, the empty reading (lag 0)
    // comes back, and Push takes it as unvoiced.
    if (minLag < 2 || maxLag <= minLag + 1) return reading;
    const float* latest = signal + maxLag;
    work[0] = 1.0f;
    double running = 0.0;
    for (uint32_t lag = 1; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (uint32_t i = 0; i < window; ++i) {
            // latest starts maxLag samples in, so latest[i - lag] reaches back at most to
            // signal[0].
            const float d = latest[i] - latest[i - static_cast<int64_t>(lag)];
            sum += static_cast<double>(d) * d;
        }
        running += sum;
        // Dividing by the mean difference so far keeps small lags, where the signal barely
        // changes, from reading as repeats; silence scores 1.
        work[lag] = running > 0.0 ? static_cast<float>(sum * lag / running) : 1.0f;
    }
    uint32_t best = minLag;
    for (uint32_t lag = minLag; lag < maxLag; ++lag) {
        if (work[lag] < threshold) {
            while (lag + 1 < maxLag && work[lag + 1] < work[lag]) ++lag;
            best = lag;
            break;
        }
        if (work[lag] < work[best]) best = lag;
    }
    float offset = 0.0f;
    if (best > minLag && best < maxLag) {
        const float a = work[best - 1], b = work[best], c = work[best + 1];
        const float curve = a - 2.0f * b + c;
        // The vertex of the parabola through the three points, taken only at a true minimum: a
        // 0.4, b 0.1 and c 0.2 give curve 0.4 and offset 0.25.
        if (curve > 1e-9f) offset = std::clamp(0.5f * (a - c) / curve, -0.5f, 0.5f);
    }
    reading.lag = static_cast<float>(best) + offset;
    reading.dip = work[best];
    return reading;
}

void LowPass::Design(double cutoffHz, double rate) {
    const double k = std::tan(kPi * std::min(cutoffHz, 0.45 * rate) / rate);
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
    b0 = static_cast<float>(k * k * norm);
    b1 = 2.0f * b0;
    b2 = b0;
    a1 = static_cast<float>(2.0 * (k * k - 1.0) * norm);
    a2 = static_cast<float>((1.0 - std::sqrt(2.0) * k + k * k) * norm);
    z1 = z2 = 0.0f;
}

bool PitchTracker::Prepare(uint32_t sampleRate) {
    if (sampleRate == 0) return false;
    step_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sampleRate / kReducedRateHz)));
    const double reduced = static_cast<double>(sampleRate) / step_;
    window_ = static_cast<uint32_t>(std::lround(reduced * kWindowSeconds));
    minLag_ = std::max<uint32_t>(2, static_cast<uint32_t>(std::floor(reduced / kHighestPitchHz)));
    maxLag_ = static_cast<uint32_t>(std::ceil(reduced / kLowestPitchHz));
    hop_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(reduced * kHopSeconds)));
    longest_ = maxLag_ * step_;
    uint32_t ring = 16;
    while (ring < window_ + maxLag_ + 1) ring *= 2;
    try {
        history_.assign(ring, 0.0f);
        linear_.assign(window_ + maxLag_, 0.0f);
        work_.assign(maxLag_ + 1, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mask_ = ring - 1;
    for (LowPass& f : filter_) f.Design(kCutoffHz, sampleRate);
    powerWeight_ = static_cast<float>(1.0 - std::exp(-1.0 / (reduced * kWindowSeconds)));
    Reset();
    return true;
}

void PitchTracker::Reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    for (LowPass& f : filter_) f.z1 = f.z2 = 0.0f;
    reduced_ = 0;
    phase_ = 0;
    power_ = 0.0f;
    voiced_ = false;
    period_ = 0.0f;
    dip_ = 1.0f;
}

bool PitchTracker::Push(float sample) {
    // Every sample is filtered, including those the decimation drops, so the filters see the
    // continuous signal and remove what would alias.
    const float low = filter_[1].Run(filter_[0].Run(sample));
    if (++phase_ < step_) return false;
    phase_ = 0;
    history_[static_cast<uint32_t>(reduced_) & mask_] = low;
    ++reduced_;
    power_ += (low * low - power_) * powerWeight_;
    if (reduced_ % hop_ != 0 || reduced_ < window_ + maxLag_) return false;

    const uint32_t length = window_ + maxLag_;
    const uint64_t first = reduced_ - length;
    // ReadPeriod needs one contiguous block, oldest first.
    for (uint32_t i = 0; i < length; ++i) linear_[i] = history_[static_cast<uint32_t>(first + i) & mask_];
    const PeriodReading reading =
        ReadPeriod(linear_.data(), window_, minLag_, maxLag_, kStartDip, work_.data());
    dip_ = reading.dip;
    const bool loud = power_ > kQuietPower;
    const bool repeats = reading.lag > 0.0f && reading.dip < (voiced_ ? kKeepDip : kStartDip);
    voiced_ = loud && repeats;
    // Converted back to full-rate samples: lag 40.5 at step 6 is 243. While unvoiced, the last
    // period stays.
    if (voiced_) period_ = reading.lag * static_cast<float>(step_);
    return true;
}
