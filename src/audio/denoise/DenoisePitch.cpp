#include "audio/denoise/DenoisePitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kLowestPitch = 60.0;
constexpr double kHighestPitch = 500.0;
constexpr double kCoarseRate = 8000.0;
constexpr double kSegmentSeconds = 0.020;
// A shorter lag whose match is this close to the best is taken: a voice repeats at twice its
// period as well as at its period, a little less well.
constexpr double kShorterLagShare = 0.85;
// Mean power per sample below which a segment is silence (the band energies' floor).
constexpr double kSilence = 1e-10;

// The normalised correlation of `a` and `b` over `count` samples, 0 when either is silent.
double Correlation(double cross, double energyA, double energyB, uint32_t count) {
    const double floor = kSilence * count;
    if (energyA <= floor || energyB <= floor) return 0.0;
    return cross / std::sqrt(energyA * energyB);
}

// Sum of a[n] b[n] in four running sums, so the additions do not wait on each other.
double Dot(const float* a, const float* b, uint32_t count) {
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t n = 0;
    for (; n + 4 <= count; n += 4) {
        for (int j = 0; j < 4; ++j) sums[j] += a[n + j] * b[n + j];
    }
    for (; n < count; ++n) sums[0] += a[n] * b[n];
    return static_cast<double>(sums[0]) + sums[1] + sums[2] + sums[3];
}

}  // namespace

void DenoisePitch::Prepare(uint32_t sampleRate, uint32_t hop, uint32_t window) {
    hop_ = hop;
    window_ = window;
    factor_ = std::max<uint32_t>(1, static_cast<uint32_t>(sampleRate / kCoarseRate));
    const double coarseRate = static_cast<double>(sampleRate) / factor_;
    minCoarse_ = std::max<uint32_t>(2, static_cast<uint32_t>(coarseRate / kHighestPitch));
    maxCoarse_ = static_cast<uint32_t>(std::ceil(coarseRate / kLowestPitch));
    segment_ = static_cast<uint32_t>(std::lround(coarseRate * kSegmentSeconds));
    minLag_ = std::max<uint32_t>(1, static_cast<uint32_t>(sampleRate / kHighestPitch));
    maxLag_ = (maxCoarse_ + 1) * factor_;
    history_.assign(static_cast<size_t>(window_) + maxLag_, 0.0f);
    decimated_.assign(static_cast<size_t>(segment_) + maxCoarse_ + 1, 0.0f);
    correlations_.assign(static_cast<size_t>(maxCoarse_) + 2, 0.0);
    Reset();
}

void DenoisePitch::Reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(decimated_.begin(), decimated_.end(), 0.0f);
    sum_ = 0.0f;
    summed_ = 0;
    lag_ = maxLag_;
    strength_ = 0.0f;
}

void DenoisePitch::Push(const float* hopSamples) {
    std::memmove(history_.data(), history_.data() + hop_, sizeof(float) * (history_.size() - hop_));
    std::memcpy(history_.data() + history_.size() - hop_, hopSamples, sizeof(float) * hop_);
    Decimate(hopSamples);
    const uint32_t coarse = SearchDecimated();
    if (coarse == 0) {
        lag_ = maxLag_;
        strength_ = 0.0f;
        return;
    }
    Refine(coarse);
}

void DenoisePitch::Decimate(const float* hopSamples) {
    // The averages this hop completes go at the end of the buffer, the oldest ones out.
    const uint32_t fresh = (summed_ + hop_) / factor_;
    const size_t keep = decimated_.size() - fresh;
    std::memmove(decimated_.data(), decimated_.data() + fresh, sizeof(float) * keep);
    size_t next = keep;
    for (uint32_t n = 0; n < hop_; ++n) {
        sum_ += hopSamples[n];
        if (++summed_ == factor_) {
            decimated_[next++] = sum_ / static_cast<float>(factor_);
            sum_ = 0.0f;
            summed_ = 0;
        }
    }
}

uint32_t DenoisePitch::SearchDecimated() {
    const float* s = decimated_.data() + decimated_.size() - segment_;
    const double energy = Dot(s, s, segment_);
    double lagged = Dot(s - minCoarse_, s - minCoarse_, segment_);
    double best = 0.0;
    for (uint32_t lag = minCoarse_; lag <= maxCoarse_; ++lag) {
        correlations_[lag] = Correlation(Dot(s, s - lag, segment_), energy, lagged, segment_);
        best = std::max(best, correlations_[lag]);
        // The segment one lag further back: one sample enters at its start, one leaves its end.
        const double enters = s[-static_cast<int64_t>(lag) - 1];
        const double leaves = s[static_cast<int64_t>(segment_) - 1 - lag];
        lagged = std::max(0.0, lagged + enters * enters - leaves * leaves);
    }
    if (best <= 0.0) return 0;
    for (uint32_t lag = minCoarse_; lag <= maxCoarse_; ++lag) {
        const double r = correlations_[lag];
        const bool peak = (lag == minCoarse_ || r >= correlations_[lag - 1]) &&
                          (lag == maxCoarse_ || r >= correlations_[lag + 1]);
        if (peak && r >= kShorterLagShare * best) return lag;
    }
    return 0;
}

void DenoisePitch::Refine(uint32_t coarse) {
    const float* w = Window();
    const double energy = Dot(w, w, window_);
    const uint32_t centre = coarse * factor_;
    const uint32_t first = std::max(minLag_, centre > factor_ ? centre - factor_ : 1u);
    const uint32_t last = std::min(maxLag_, centre + factor_);
    double best = -2.0;
    double lagged = Dot(w - first, w - first, window_);
    for (uint32_t lag = first; lag <= last; ++lag) {
        const float* past = w - lag;
        const double r = Correlation(Dot(w, past, window_), energy, lagged, window_);
        if (lag < last) {
            // The window one sample further back: one sample enters at its start, one leaves its end.
            const double enters = past[-1], leaves = past[window_ - 1];
            lagged = std::max(0.0, lagged + enters * enters - leaves * leaves);
        }
        if (r > best) {
            best = r;
            lag_ = lag;
        }
    }
    strength_ = static_cast<float>(std::max(0.0, best));
}
