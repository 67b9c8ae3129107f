#pragma once
// The rates and periods a device runs at; the largest block and channel count are the stages'
// (effects/StageBlock.h), which every per-block buffer is sized from.
#include <algorithm>
#include <cstdint>

#include "effects/StageBlock.h"

// The rate a device runs at when its sound system does not say.
constexpr uint32_t kFallbackRate = 48000;
// The layer hands the callback periods of 10 ms.
constexpr uint32_t kPeriodsPerSecond = 100;
constexpr uint32_t kSampleFormatBytes = 4;  // bytes of one 32-bit float sample

// The period of a device running at `sampleRate`: 10 ms, at least a frame and at most the largest.
constexpr uint32_t period_frames(uint32_t sampleRate) {
    return std::clamp<uint32_t>(sampleRate / kPeriodsPerSecond, 1, kMaxPeriodFrames);
}

// The most kept against stalls of the machine, in periods (120 ms): what the longest stalls of
// a busy desktop need, and a bound on the delay that grows with them. Each backend grows its
// reserve from its own least up to this after breaks.
constexpr uint32_t kMostReservePeriods = 12;

// How far a reserve that starts at `least` frames may grow, in a device of `period` frames.
constexpr uint32_t reserve_growth(uint32_t period, uint32_t least) {
    return kMostReservePeriods * period - std::min(least, kMostReservePeriods * period);
}
