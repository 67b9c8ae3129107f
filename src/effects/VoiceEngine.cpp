#include "effects/VoiceEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Where nothing repeats, marks and grains come every 4 ms.
constexpr double kQuietSpacingSeconds = 0.004;
// A mark is sought within an eighth of a period of where the period says it is.
constexpr float kMarkSearch = 0.125f;
// The match is first sought on about 16 kHz worth of points, then refined frame by frame.
constexpr double kSearchRateHz = 16000.0;
// Ratios are held where a grain still reads and writes inside the rings.
constexpr float kLeastRatio = 0.25f;
constexpr float kMostRatio = 8.0f;
// The delay told is followed over about half a second of grains.
constexpr double kDelayFollow = 0.01;

float HeldRatio(float ratio) {
    return std::isfinite(ratio) ? std::clamp(ratio, kLeastRatio, kMostRatio) : 1.0f;
}

// The frames a grain reaches beyond its mark towards a neighbour `spacing` away.
double Reach(double spacing) { return spacing * (1.0 + kGrainFade) * 0.5; }

// A voiced grain reads at most most of a period either side of its mark: where the pitch is
// lowered with the formants kept, the grains would otherwise reach the neighbouring periods'
// pulses and bring the old pitch back. 1 within 70 % of a period, fading to 0 at a period.
float WithinPeriod(double inputOffset, double period) {
    const double part = std::fabs(inputOffset) / period;
    if (part <= 0.7) return 1.0f;
    if (part >= 1.0) return 0.0f;
    return static_cast<float>(0.5 + 0.5 * std::cos(kPi * (part - 0.7) / 0.3));
}

}  // namespace

float GrainWeight(double t, double before, double after) {
    const double spacing = t < 0.0 ? before : after;
    const double fade = kGrainFade * spacing;
    const double from = 0.5 * spacing - 0.5 * fade;  // where the fade starts, either way
    const double into = std::fabs(t) - from;
    if (into <= 0.0) return 1.0f;
    if (into >= fade) return 0.0f;
    return static_cast<float>(0.5 + 0.5 * std::cos(kPi * into / fade));
}

bool VoiceEngine::Prepare(uint32_t channels, uint32_t sampleRate) {
    channels_ = 0;
    if (channels == 0 || sampleRate == 0 || !tracker_.Prepare(sampleRate)) return false;
    // The rings hold what the farthest grain reads behind and writes ahead: a few of the
    // longest periods stretched by the lowest ratio.
    const double reach = tracker_.LongestPeriod() / kLeastRatio * 4.0;
    uint32_t ring = 1024;
    while (ring < reach) ring *= 2;
    try {
        input_.assign(static_cast<size_t>(channels) * ring, 0.0f);
        output_.assign(static_cast<size_t>(channels) * ring, 0.0f);
        mono_.assign(ring, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mask_ = ring - 1;
    quietSpacing_ = static_cast<float>(std::max(2L, std::lround(sampleRate * kQuietSpacingSeconds)));
    searchStep_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sampleRate / kSearchRateHz)));
    channels_ = channels;
    Reset();
    return true;
}

void VoiceEngine::Reset() {
    std::fill(input_.begin(), input_.end(), 0.0f);
    std::fill(output_.begin(), output_.end(), 0.0f);
    std::fill(mono_.begin(), mono_.end(), 0.0f);
    tracker_.Reset();
    received_ = 0;
    markCount_ = 0;
    lastSpacing_ = quietSpacing_;
    nextGrain_ = 2.0 * Reach(quietSpacing_) + 4.0;
    delay_ = nextGrain_;
}

uint32_t VoiceEngine::Delay() const { return static_cast<uint32_t>(std::lround(delay_)); }

void VoiceEngine::Process(const float* input, float* output, uint32_t frames, float pitchRatio,
                          float formantRatio) {
    if (!Prepared()) return;
    const float pitch = HeldRatio(pitchRatio);
    const float formants = HeldRatio(formantRatio);
    const uint32_t ring = mask_ + 1;
    const float perChannel = 1.0f / static_cast<float>(channels_);
    for (uint32_t f = 0; f < frames; ++f) {
        const size_t at = static_cast<size_t>(f) * channels_;
        const uint32_t slot = static_cast<uint32_t>(received_) & mask_;
        float mix = 0.0f;
        for (uint32_t c = 0; c < channels_; ++c) {
            const float x = std::isfinite(input[at + c]) ? input[at + c] : 0.0f;
            input_[c * static_cast<size_t>(ring) + slot] = x;
            mix += x;
        }
        mono_[slot] = mix * perChannel;
        tracker_.Push(mono_[slot]);
        const uint64_t now = received_++;
        PlaceMarks();
        PlaceGrains(now, pitch, formants);
        for (uint32_t c = 0; c < channels_; ++c) {
            float& sample = output_[c * static_cast<size_t>(ring) + slot];
            output[at + c] = sample;
            sample = 0.0f;
        }
    }
}

void VoiceEngine::PlaceMarks() {
    const uint64_t newest = received_ - 1;
    if (markCount_ == 0) {
        marks_[markCount_++ % kMarks] = Mark{newest, quietSpacing_, false};
        return;
    }
    const Mark& last = marks_[(markCount_ - 1) % kMarks];
    if (tracker_.Voiced()) {
        const float period = tracker_.Period();
        if (last.voiced) {
            const double decided = last.at + period * (1.0f + kMarkSearch) + 1.0;
            if (static_cast<double>(newest) >= decided) PlaceVoicedMark(period);
            return;
        }
        // A voice begins: its first mark goes where the period's energy gathers (the pulse and
        // what rings after it), so grains meet where the period has died down, between pulses.
        // It goes on the latest pulse read whole, at once, in place of the marks of nothing
        // after it: every frame waited for a pulse after them comes out at the old pitch.
        const uint64_t length = static_cast<uint64_t>(period);
        const uint64_t half = std::max<uint64_t>(1, length / 4);
        if (newest < length + 2 * half) return;
        const uint64_t from = newest - half - length + 1;
        double energy = 0.0;
        for (uint64_t i = from - half; i <= from + half; ++i) energy += Mono(i) * Mono(i);
        double most = energy;
        uint64_t centre = from;
        for (uint64_t i = from + 1; i + half <= newest; ++i) {
            energy += Mono(i + half) * Mono(i + half) - Mono(i - half - 1) * Mono(i - half - 1);
            if (energy > most) most = energy, centre = i;
        }
        while (markCount_ > 1 && marks_[(markCount_ - 1) % kMarks].at >= centre) --markCount_;
        const uint64_t after = marks_[(markCount_ - 1) % kMarks].at;
        if (centre <= after) return;
        marks_[markCount_++ % kMarks] = Mark{centre, period, true};
        return;
    }
    if (static_cast<double>(newest) >= last.at + quietSpacing_) {
        marks_[markCount_++ % kMarks] =
            Mark{last.at + static_cast<uint64_t>(quietSpacing_), quietSpacing_, false};
    }
}

void VoiceEngine::PlaceVoicedMark(float period) {
    const Mark last = marks_[(markCount_ - 1) % kMarks];
    const uint32_t length = static_cast<uint32_t>(std::lround(period));
    const int64_t search = std::max<int64_t>(1, std::lround(period * kMarkSearch));
    const int64_t expected = static_cast<int64_t>(last.at) + length;
    // How well the period ending at `candidate` matches the one ending at the last mark.
    auto likeness = [&](int64_t candidate, uint32_t stride) {
        double cross = 0.0, energy = 0.0, reference = 0.0;
        for (uint32_t i = 1; i <= length; i += stride) {
            const float a = Mono(last.at - i);
            const float b = Mono(static_cast<uint64_t>(candidate) - i);
            cross += static_cast<double>(a) * b;
            energy += static_cast<double>(b) * b;
            reference += static_cast<double>(a) * a;
        }
        return energy > 0.0 && reference > 0.0 ? cross / std::sqrt(energy * reference) : -1.0;
    };
    const int64_t step = searchStep_;
    int64_t best = expected;
    double bestScore = -2.0;
    for (int64_t c = expected - search; c <= expected + search; c += step) {
        const double score = likeness(c, searchStep_);
        if (score > bestScore) bestScore = score, best = c;
    }
    const int64_t coarse = best;
    for (int64_t c = coarse - step + 1; c < coarse + step; ++c) {
        if (c == coarse) continue;
        const double score = likeness(c, 1);
        if (score > bestScore) bestScore = score, best = c;
    }
    const int64_t nearest = static_cast<int64_t>(last.at) + std::max<int64_t>(1, length / 2);
    best = std::max(best, nearest);
    // The spacing the waveform itself shows is the period the output repeats.
    const float spacing = static_cast<float>(best - static_cast<int64_t>(last.at));
    marks_[markCount_++ % kMarks] = Mark{static_cast<uint64_t>(best), spacing, true};
}

const VoiceEngine::Mark* VoiceEngine::NewestReadable(uint64_t now, float pitchRatio,
                                                     float formantRatio, double* hop) const {
    const uint32_t kept = std::min(markCount_, kMarks);
    for (uint32_t back = 1; back <= kept; ++back) {
        const Mark& mark = marks_[(markCount_ - back) % kMarks];
        const double spacing = mark.voiced ? mark.period / pitchRatio : mark.period;
        // The grain reads this far past its mark, plus the interpolation's two frames.
        if (mark.at + Reach(spacing) * formantRatio + 2.0 <= static_cast<double>(now)) {
            *hop = spacing;
            return &mark;
        }
    }
    return nullptr;
}

void VoiceEngine::PlaceGrains(uint64_t now, float pitchRatio, float formantRatio) {
    while (std::ceil(nextGrain_ - Reach(lastSpacing_)) <= static_cast<double>(now)) {
        double hop = 0.0;
        const Mark* mark = NewestReadable(now, pitchRatio, formantRatio, &hop);
        if (mark == nullptr) {
            nextGrain_ = static_cast<double>(now) + 1.0 + Reach(lastSpacing_);
            return;
        }
        AddGrain(*mark, now, hop, formantRatio);
        delay_ += (nextGrain_ - static_cast<double>(mark->at) - delay_) * kDelayFollow;
        lastSpacing_ = hop;
        nextGrain_ += hop;
    }
}

void VoiceEngine::AddGrain(const Mark& mark, uint64_t now, double after, float formantRatio) {
    const uint32_t ring = mask_ + 1;
    const double first = std::max(std::ceil(nextGrain_ - Reach(lastSpacing_)), static_cast<double>(now));
    const double last = std::floor(nextGrain_ + Reach(after));
    for (double t = first; t <= last; t += 1.0) {
        const double offset = t - nextGrain_;
        const double read = offset * formantRatio;
        const float weight = GrainWeight(offset, lastSpacing_, after) *
                             (mark.voiced ? WithinPeriod(read, mark.period) : 1.0f);
        if (weight <= 0.0f) continue;
        const double from = static_cast<double>(mark.at) + read;
        const uint32_t slot = static_cast<uint32_t>(static_cast<uint64_t>(t)) & mask_;
        for (uint32_t c = 0; c < channels_; ++c) {
            output_[c * static_cast<size_t>(ring) + slot] += weight * Input(c, from);
        }
    }
}

float VoiceEngine::Input(uint32_t channel, double at) const {
    if (at < 1.0) return 0.0f;  // before the stream began
    const double whole = std::floor(at);
    const float t = static_cast<float>(at - whole);
    const uint64_t i = static_cast<uint64_t>(whole);
    const float* line = input_.data() + channel * static_cast<size_t>(mask_ + 1);
    const float y0 = line[static_cast<uint32_t>(i - 1) & mask_];
    const float y1 = line[static_cast<uint32_t>(i) & mask_];
    const float y2 = line[static_cast<uint32_t>(i + 1) & mask_];
    const float y3 = line[static_cast<uint32_t>(i + 2) & mask_];
    // Catmull-Rom between y1 and y2.
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}
