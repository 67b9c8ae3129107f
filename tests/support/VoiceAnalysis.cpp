/*
 * Measures the pitch, formants and level of recorded speech. VoiceFrames resamples to 16 kHz with
 * Resample, makes a pre-emphasised copy and steps through 10 ms frames. Each frame gets a YIN
 * pitch from FramePitch, counts as pitched when it is also within 20 dB of the loudest frame, and
 * counts as voiced when FrameFormants finds three resonances through Lpc and Roots. SummariseVoice
 * takes medians over the voiced frames and counts pitch cracks against neighbouring frames;
 * MeasureVoice adds the RMS level.
 */
#include "VoiceAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kAnalysisRate = 16000;
constexpr int kLpcOrder = 18;

// nth_element gives the upper middle value for an even count, with no averaging; an empty input
// gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// YIN's cumulative mean normalised difference over a 50 ms frame: the first dip below 0.15
// between 45 and 500 Hz, taken at its bottom; 0 for an unvoiced frame.
double FramePitch(const std::vector<double>& x, size_t start) {
    // At 16 kHz: 800 samples per frame, lags from 32 (500 Hz) to 355 (45 Hz), and 445 samples
    // compared at each lag.
    const size_t n = kAnalysisRate / 20;
    const size_t longest = kAnalysisRate / 45;
    const size_t shortest = kAnalysisRate / 500;
    const size_t compared = n - longest;
    std::vector<double> normalised(longest + 1, 1.0);
    double running = 0.0;
    for (size_t lag = 1; lag <= longest; ++lag) {
        double d = 0.0;
        for (size_t i = 0; i < compared; ++i) {
            const double diff = x[start + i] - x[start + i + lag];
            d += diff * diff;
        }
        running += d;
        // The difference is divided by its running mean over lags 1 to lag, so lags that match
        // poorly stay near 1.
        normalised[lag] = running > 0.0 ? d * lag / running : 1.0;
    }
    for (size_t lag = shortest; lag < longest; ++lag) {
        if (normalised[lag] < 0.15) {
            while (lag + 1 < longest && normalised[lag + 1] < normalised[lag]) ++lag;
            return static_cast<double>(kAnalysisRate) / lag;
        }
    }
    return 0.0;
}

// Coefficients a[0..order] (a[0] = 1) of the all-pole fit to `frame` (autocorrelation method).
bool Lpc(const std::vector<double>& frame, std::vector<double>& a) {
    std::vector<double> r(kLpcOrder + 1, 0.0);
    for (int lag = 0; lag <= kLpcOrder; ++lag) {
        for (size_t i = lag; i < frame.size(); ++i) r[lag] += frame[i] * frame[i - lag];
    }
    // A silent frame has no fit.
    if (r[0] <= 0.0) return false;
    a.assign(kLpcOrder + 1, 0.0);
    a[0] = 1.0;
    double error = r[0];
    // Levinson-Durbin recursion: k is the reflection coefficient, and `previous` keeps the updates
    // reading the old coefficients. The error shrinks by 1 - k², and a fit whose error is not
    // positive is rejected.
    for (int i = 1; i <= kLpcOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / error;
        std::vector<double> previous(a);
        for (int j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
        a[i] = k;
        error *= 1.0 - k * k;
        if (error <= 0.0) return false;
    }
    return true;
}

// The roots of z^p + a[1] z^(p-1) + ... + a[p] (Durand-Kerner).
std::vector<std::complex<double>> Roots(const std::vector<double>& a) {
    const int p = static_cast<int>(a.size()) - 1;
    std::vector<std::complex<double>> z(p);
    const std::complex<double> seed(0.4, 0.9);
    // The starting points are powers of a complex number that is neither real nor on the unit
    // circle, so no two of them coincide.
    for (int i = 0; i < p; ++i) z[i] = std::pow(seed, i);
    for (int iteration = 0; iteration < 500; ++iteration) {
        double moved = 0.0;
        for (int i = 0; i < p; ++i) {
            std::complex<double> value = 1.0;
            // Horner evaluation of the monic polynomial at z[i].
            for (int j = 1; j <= p; ++j) value = value * z[i] + a[j];
            std::complex<double> product = 1.0;
            for (int j = 0; j < p; ++j) {
                if (j != i) product *= z[i] - z[j];
            }
            // Two estimates that coincide would divide by zero, so that one waits for the next
            // pass.
            if (std::abs(product) == 0.0) continue;
            const std::complex<double> step = value / product;
            z[i] -= step;
            moved = std::max(moved, std::abs(step));
        }
        // Stops once no root moved by 1e-12 or more, or after 500 passes.
        if (moved < 1e-12) break;
    }
    return z;
}

// F1 to F3 of a 25 ms frame: resonances above 150 Hz narrower than 400 Hz, lowest first.
bool FrameFormants(const std::vector<double>& emphasised, size_t start, double out[3]) {
    const size_t n = kAnalysisRate / 40;
    std::vector<double> frame(n);
    for (size_t i = 0; i < n; ++i) {
        // 400 samples (25 ms) under a Hamming window.
        frame[i] = emphasised[start + i] * (0.54 - 0.46 * std::cos(2.0 * kPi * i / (n - 1)));
    }
    std::vector<double> a;
    if (!Lpc(frame, a)) return false;
    std::vector<double> found;
    for (const std::complex<double>& root : Roots(a)) {
        // Roots come in conjugate pairs, so only the upper half-plane is kept.
        if (root.imag() <= 0.0) continue;
        const double hz = std::arg(root) * kAnalysisRate / (2.0 * kPi);
        // A root at angle π/4 is 2000 Hz; a radius of 0.95 gives a bandwidth of about 261 Hz.
        const double bandwidth = -std::log(std::abs(root)) * kAnalysisRate / kPi;
        if (hz > 150.0 && bandwidth < 400.0) found.push_back(hz);
    }
    if (found.size() < 3) return false;
    std::sort(found.begin(), found.end());
    std::copy(found.begin(), found.begin() + 3, out);
    return true;
}

}  // namespace

std::vector<float> Resample(const std::vector<float>& samples, uint32_t from, uint32_t to) {
    if (from == to) return samples;
    // Input samples per output sample: 3 for 48000 to 16000.
    const double step = static_cast<double>(from) / to;
    // 0.45 · 1/3 = 0.15 of the input rate, 7200 Hz at 48000, below the 8000 Hz Nyquist of the
    // output.
    const double cutoff = 0.45 * std::min(1.0, static_cast<double>(to) / from);  // of `from`
    // ceil(16 / 0.3) = 54 input samples on each side of the centre.
    const int half = static_cast<int>(std::ceil(16.0 / (2.0 * cutoff)));
    // The windowed sinc, tabulated every 1/kSteps of an input sample and read between entries.
    constexpr int kSteps = 256;
    // The two extra entries let an offset of exactly `half` read entry + 1; entries from `half` on
    // stay 0.
    std::vector<double> kernel(static_cast<size_t>(half) * kSteps + 2, 0.0);
    for (size_t i = 0; i < kernel.size(); ++i) {
        const double t = static_cast<double>(i) / kSteps;
        if (t >= half) break;
        const double x = 2.0 * cutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        // Hann-tapered sinc; the 2·cutoff factor keeps the gain at DC near 1.
        kernel[i] = 2.0 * cutoff * sinc * (0.5 + 0.5 * std::cos(kPi * t / half));
    }
    const size_t count = static_cast<size_t>(samples.size() / step);
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = i * step;
        const long centre = static_cast<long>(std::floor(at));
        double sum = 0.0;
        // 2·half taps; taps outside the input are left out, so the edges lose some gain.
        for (long k = centre - half + 1; k <= centre + half; ++k) {
            if (k < 0 || k >= static_cast<long>(samples.size())) continue;
            const double position = std::fabs(at - k) * kSteps;
            const size_t entry = static_cast<size_t>(position);
            const double part = position - entry;
            sum += samples[k] * (kernel[entry] + part * (kernel[entry + 1] - kernel[entry]));
        }
        out[i] = static_cast<float>(sum);
    }
    return out;
}

std::vector<VoiceFrame> VoiceFrames(const std::vector<float>& samples, uint32_t rate) {
    const std::vector<float> at16k = Resample(samples, rate, kAnalysisRate);
    const std::vector<double> x(at16k.begin(), at16k.end());
    std::vector<double> emphasised(x.size());
    for (size_t i = 0; i < x.size(); ++i) emphasised[i] = x[i] - (i > 0 ? 0.97 * x[i - 1] : 0.0);

    // A hop of 160 samples. The reach of 1155 covers FramePitch, which reads up to start + 799,
    // and the 400 samples FrameFormants reads at i·hop.
    const size_t hop = kAnalysisRate / 100;
    const size_t reach = kAnalysisRate / 20 + kAnalysisRate / 45;
    std::vector<VoiceFrame> frames;
    std::vector<double> levels;
    double loudest = 0.0;
    for (size_t start = 0; start + reach < x.size(); start += hop) {
        double energy = 0.0;
        for (size_t i = 0; i < kAnalysisRate / 20; ++i) energy += x[start + i] * x[start + i];
        // The level is the RMS of the unemphasised 50 ms frame.
        levels.push_back(std::sqrt(energy / (kAnalysisRate / 20)));
        loudest = std::max(loudest, levels.back());
        VoiceFrame frame;
        frame.pitch = FramePitch(x, start);
        frames.push_back(frame);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        VoiceFrame& frame = frames[i];
        // A second pass, because `loudest` is known only once every frame is done; 0.1 in
        // amplitude is -20 dB.
        frame.pitched = frame.pitch > 0.0 && levels[i] >= 0.1 * loudest;
        frame.voiced = frame.pitched && FrameFormants(emphasised, i * hop, frame.formants);
    }
    return frames;
}

VoiceMeasure SummariseVoice(const std::vector<VoiceFrame>& frames, const std::vector<bool>* only) {
    // Frame i counts when there is no mask or the mask says true; frames beyond a shorter mask are
    // left out.
    const auto counted = [&](size_t i) { return only == nullptr || (i < only->size() && (*only)[i]); };
    VoiceMeasure measure;
    std::vector<double> pitches, f[3];
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].voiced || !counted(i)) continue;
        pitches.push_back(frames[i].pitch);
        for (int k = 0; k < 3; ++k) f[k].push_back(frames[i].formants[k]);
    }
    measure.voicedFrames = static_cast<int>(pitches.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].pitched || !counted(i)) continue;
        std::vector<double> near;
        // Neighbours i-5 to i+5, itself included, count when they have any pitch, even ones too
        // quiet to be pitched. Against a median of 200 Hz, 220 Hz (10 %) is a crack and 214 Hz is
        // not.
        for (size_t j = i > 5 ? i - 5 : 0; j < std::min(frames.size(), i + 6); ++j) {
            if (frames[j].pitch > 0.0) near.push_back(frames[j].pitch);
        }
        const double median = Median(near);
        if (std::fabs(frames[i].pitch - median) > 0.08 * median) ++measure.crackedFrames;
    }
    measure.f0 = Median(pitches);
    for (int k = 0; k < 3; ++k) measure.formants[k] = Median(f[k]);
    return measure;
}

VoiceMeasure MeasureVoice(const std::vector<float>& samples, uint32_t rate) {
    VoiceMeasure measure = SummariseVoice(VoiceFrames(samples, rate));
    double total = 0.0;
    for (float s : samples) total += static_cast<double>(s) * s;
    // Over the original samples at their own rate, with the same formula as RmsDb.
    measure.levelDb = 10.0 * std::log10(total / std::max<size_t>(samples.size(), 1) + 1e-30);
    return measure;
}
