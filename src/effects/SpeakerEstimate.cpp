/*
 * Each frame's channel mean feeds the PitchTracker at the full rate. It also feeds a
 * pre-emphasised power-of-two ring, after anti-aliasing and decimation to about 12 kHz. Every 10
 * ms hop the slowly falling loudest power is updated, and a voiced, clear, loud reading runs
 * Analyse. Analyse adds the pitch to a running median, fits a linear predictor to the latest 25
 * ms, and finds the first three envelope peaks on a 20 Hz grid; the second and third peaks go to
 * their own medians of 1500 readings.
 */
#include "effects/SpeakerEstimate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// A tenth-semitone bin puts a median within about 0.3% of the values it stands for.
constexpr float kBinsPerSemitone = 10.0f;
// 44.1 kHz and 48 kHz both round to step 4, giving 11025 Hz or exactly 12 kHz.
constexpr double kAnalysedRateHz = 12000.0;
constexpr double kFrameSeconds = 0.025;
constexpr double kHopSeconds = 0.010;
// Fifteen seconds of voiced readings: long enough that what is said and how (a question, a
// shout) hardly moves the figures, short enough to follow a new speaker within a minute.
constexpr uint32_t kReadings = 1500;
// Only clear periods of the louder voice count: the quiet ends of phrases, creak and breath,
// which a listener does not hear as the voice's pitch, would pull the median down.
constexpr float kClearDip = 0.15f;
constexpr float kLoudestBelowDb = 25.0f;
constexpr double kLoudestFallSeconds = 10.0;  // to fall by kLoudestBelowDb when the voice is away
constexpr float kPreEmphasis = 0.9f;
constexpr int kLeastOrder = 10, kMostOrder = 18;  // of the linear prediction
constexpr float kGridLowestHz = 150.0f, kGridHighestHz = 4500.0f, kGridStepHz = 20.0f;
// Where a first formant can lie, and how far the next ones keep from the one before.
constexpr float kFirstLowestHz = 200.0f, kFirstHighestHz = 1200.0f;
constexpr float kFormantGapHz = 200.0f;

// About 0.0032, a power ratio of 25 dB.
const float kLoudEnough = std::pow(10.0f, -kLoudestBelowDb / 10.0f);

float Semitones(float ratio) { return 12.0f * std::log2(ratio); }

}  // namespace

void RunningMedian::Prepare(float lowest, float highest, uint32_t capacity) {
    lowest_ = lowest;
    // Bins run from lowest to highest with both edges included: 60 to 500 Hz is about 36.7
    // semitones, so 369 bins.
    bins_.assign(static_cast<size_t>(std::ceil(Semitones(highest / lowest) * kBinsPerSemitone)) + 1,
                 0);
    ring_.assign(capacity, 0);
    Reset();
}

void RunningMedian::Reset() {
    std::fill(bins_.begin(), bins_.end(), 0u);
    next_ = count_ = 0;
}

void RunningMedian::Add(float value) {
    if (ring_.empty() || !(value > 0.0f)) return;
    const float at = std::round(Semitones(value / lowest_) * kBinsPerSemitone);
    const auto bin = static_cast<uint16_t>(std::clamp(at, 0.0f, static_cast<float>(bins_.size() - 1)));
    // Once the ring is full, next_ points at the oldest value, whose bin loses a count before it
    // is overwritten.
    if (count_ == ring_.size()) {
        --bins_[ring_[next_]];
    } else {
        ++count_;
    }
    ring_[next_] = bin;
    ++bins_[bin];
    next_ = (next_ + 1) % static_cast<uint32_t>(ring_.size());
}

float RunningMedian::Median() const {
    if (count_ == 0) return 0.0f;
    // The lower median: of 5 values the 3rd, of 4 values the 2nd.
    const uint32_t half = (count_ + 1) / 2;
    uint32_t seen = 0;
    size_t bin = 0;
    for (; bin < bins_.size(); ++bin) {
        seen += bins_[bin];
        if (seen >= half) break;
    }
    return lowest_ * std::exp2(static_cast<float>(bin) / kBinsPerSemitone / 12.0f);
}

float FormantScaleOf(float second, float third) {
    if (!(second > 0.0f) || !(third > 0.0f)) return 0.0f;
    // The geometric mean of the two ratios: 1800 and 3000 Hz both give 1.2, so the scale is 1.2.
    return std::sqrt((second / kManSecondFormantHz) * (third / kManThirdFormantHz));
}

bool PredictorFromAutocorrelation(const double* r, int order, double* a) {
    if (!(r[0] > 0.0)) return false;
    a[0] = 1.0;
    for (int i = 1; i <= order; ++i) a[i] = 0.0;
    double error = r[0];
    for (int i = 1; i <= order; ++i) {
        double sum = r[i];
        for (int j = 1; j < i; ++j) sum += a[j] * r[i - j];
        const double k = -sum / error;
        // a[j] and a[i - j] are updated from both old values at once, so no copy is needed; the
        // middle coefficient of an even order is updated once.
        for (int j = 1; j <= i / 2; ++j) {
            const double low = a[j], high = a[i - j];
            a[j] = low + k * high;
            if (j != i - j) a[i - j] = high + k * low;
        }
        a[i] = k;
        error *= 1.0 - k * k;
        // The error shrinks by 1 - k^2 per order and stops being positive once |k| reaches 1 or a
        // NaN appears.
        if (!(error > 0.0)) return false;
    }
    return true;
}

bool SpeakerEstimate::Prepare(uint32_t sampleRate) {
    if (sampleRate == 0 || !tracker_.Prepare(sampleRate)) return false;
    step_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sampleRate / kAnalysedRateHz)));
    const double reduced = static_cast<double>(sampleRate) / step_;
    reducedRate_ = static_cast<float>(reduced);
    hopFrames_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sampleRate * kHopSeconds)));
    // Per-hop factor 10^-0.0025: over a thousand hops, 10 s, it falls 25 dB.
    loudestFall_ = static_cast<float>(
        std::pow(10.0, -kLoudestBelowDb / 10.0 * kHopSeconds / kLoudestFallSeconds));
    // Runs at the full rate before decimation, cut at 0.42 of the reduced rate to stay below its
    // Nyquist.
    for (LowPass& section : antiAlias_) section.Design(0.42 * reduced, sampleRate);

    const auto frame = static_cast<uint32_t>(std::lround(reduced * kFrameSeconds));
    uint32_t ring = 1;
    while (ring < frame) ring <<= 1;
    history_.assign(ring, 0.0f);
    mask_ = ring - 1;
    window_.resize(frame);
    for (uint32_t i = 0; i < frame; ++i) {
        window_[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * kPi * i / (frame - 1)));
    }
    frame_.assign(frame, 0.0f);

    // Enough poles for a formant a kilohertz up to the analysed band's edge, and a few for the
    // slope of the voice and the microphone.
    const int order =
        std::clamp(static_cast<int>(std::lround(reduced / 1000.0)) + 2, kLeastOrder, kMostOrder);
    // The order is 14 at 12 kHz and 13 at 11025 Hz; the grid runs from 150 to 4490 Hz, 218 points.
    grid_.clear();
    const float top = std::min(kGridHighestHz, 0.45f * reducedRate_);
    for (float f = kGridLowestHz; f <= top; f += kGridStepHz) grid_.push_back(f);
    gridCos_.resize(grid_.size() * (order + 1));
    gridSin_.resize(grid_.size() * (order + 1));
    for (size_t g = 0; g < grid_.size(); ++g) {
        for (int k = 0; k <= order; ++k) {
            // Row g, column k, so Analyse evaluates A on the grid without trigonometry.
            const double w = 2.0 * kPi * grid_[g] * k / reduced;
            gridCos_[g * (order + 1) + k] = static_cast<float>(std::cos(w));
            gridSin_[g * (order + 1) + k] = static_cast<float>(std::sin(w));
        }
    }
    envelope_.assign(grid_.size(), 0.0f);

    pitch_.Prepare(kLowestPitchHz, kHighestPitchHz, kReadings);
    second_.Prepare(500.0f, 3500.0f, kReadings);
    third_.Prepare(1200.0f, 4800.0f, kReadings);
    Reset();
    return true;
}

void SpeakerEstimate::Reset() {
    tracker_.Reset();
    for (LowPass& section : antiAlias_) section.z1 = section.z2 = 0.0f;
    std::fill(history_.begin(), history_.end(), 0.0f);
    lastReduced_ = 0.0f;
    loudest_ = 0.0f;
    phase_ = sinceHop_ = written_ = 0;
    pitch_.Reset();
    second_.Reset();
    third_.Reset();
}

void SpeakerEstimate::Push(const float* input, uint32_t frames, uint32_t channels) {
    if (history_.empty() || channels == 0) return;
    const float share = 1.0f / static_cast<float>(channels);
    for (uint32_t f = 0; f < frames; ++f) {
        float mono = 0.0f;
        for (uint32_t c = 0; c < channels; ++c) mono += input[static_cast<size_t>(f) * channels + c];
        mono *= share;
        tracker_.Push(mono);
        float low = mono;
        if (step_ > 1) low = antiAlias_[1].Run(antiAlias_[0].Run(mono));
        if (++phase_ >= step_) {
            phase_ = 0;
            // Subtracting 0.9 of the previous kept sample lifts the higher frequencies before the
            // fit.
            history_[written_++ & mask_] = low - kPreEmphasis * lastReduced_;
            lastReduced_ = low;
        }
        if (++sinceHop_ >= hopFrames_) {
            sinceHop_ = 0;
            // Updated every hop, voiced or not, so the level falls while the speaker is away.
            loudest_ = std::max(loudest_ * loudestFall_, tracker_.Power());
            if (tracker_.Voiced() && tracker_.Period() > 0.0f && tracker_.Dip() < kClearDip &&
                tracker_.Power() > loudest_ * kLoudEnough) {
                Analyse();
            }
        }
    }
}

void SpeakerEstimate::Analyse() {
    // hopFrames_ over 10 ms restores the rate (480 at 48 kHz gives 48000), so a 400-sample period
    // reads as 120 Hz.
    const auto rate = static_cast<float>(hopFrames_) / static_cast<float>(kHopSeconds);
    pitch_.Add(rate / tracker_.Period());

    const auto size = static_cast<uint32_t>(frame_.size());
    // The pitch is counted first, so a frame too early for formants still adds its pitch.
    if (written_ < size) return;
    for (uint32_t i = 0; i < size; ++i) frame_[i] = history_[(written_ - size + i) & mask_] * window_[i];
    const int order = static_cast<int>(gridCos_.size() / grid_.size()) - 1;
    double r[kMostOrder + 1], a[kMostOrder + 1];
    for (int lag = 0; lag <= order; ++lag) {
        double sum = 0.0;
        for (uint32_t i = static_cast<uint32_t>(lag); i < size; ++i) {
            sum += static_cast<double>(frame_[i]) * frame_[i - lag];
        }
        r[lag] = sum;
    }
    r[0] *= 1.0001;  // a little white noise keeps the recursion stable
    if (!PredictorFromAutocorrelation(r, order, a)) return;

    // The envelope is 1 / |A|: its peaks are where |A|^2 dips.
    for (size_t g = 0; g < grid_.size(); ++g) {
        const float* cosines = &gridCos_[g * (order + 1)];
        const float* sines = &gridSin_[g * (order + 1)];
        double re = 0.0, im = 0.0;
        for (int k = 0; k <= order; ++k) {
            re += a[k] * cosines[k];
            im -= a[k] * sines[k];
        }
        // This stores |A|^2 itself, so the formants are its local minima.
        envelope_[g] = static_cast<float>(re * re + im * im);
    }
    float found[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    for (size_t g = 1; g + 1 < grid_.size() && count < 3; ++g) {
        // Lower than the left and not above the right: a flat bottom counts at its first point.
        if (!(envelope_[g] < envelope_[g - 1] && envelope_[g] <= envelope_[g + 1])) continue;
        const float f = grid_[g];
        if (count == 0) {
            if (f >= kFirstLowestHz && f <= kFirstHighestHz) found[count++] = f;
        } else if (f > found[count - 1] + kFormantGapHz) {
            found[count++] = f;
        }
    }
    // Without three formants nothing is added; the first formant only anchors the search.
    if (count < 3) return;
    second_.Add(found[1]);
    third_.Add(found[2]);
}

float SpeakerEstimate::HeardSeconds() const {
    // Each pitch reading stands for one hop, so at most 1500 readings make 15 s.
    return static_cast<float>(pitch_.Count()) * static_cast<float>(kHopSeconds);
}
