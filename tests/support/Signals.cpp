/*
 * Makes test signals and measures recordings; no state is shared between calls. Noise comes from a
 * linear congruential generator, Tone is a plain sine, and HeldVowel is a pulse train through
 * three resonators. Frequency is read through Goertzel power per bin, through a Hann-windowed FFT
 * with log-parabolic interpolation using the in-place Fft here, or through zero-crossing periods.
 * The other functions find breaks, events, zero runs and the audible or loudest stretch.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// In-place iterative radix-2 forward transform without 1/n scaling; n must be a power of two, as
// kDominantFrequencyWindow is.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Bit-reversal reordering: j follows i with its bits reversed, and i < j makes sure each pair
    // is swapped only once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterflies of growing size len, with twiddle w = e^(-2πik/len) built up by repeated
    // multiplication.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

std::vector<float> Noise(size_t samples, float amplitude, uint32_t seed) {
    std::vector<float> v(samples);
    // The seed is scrambled by a multiply so that nearby seeds start far apart.
    uint32_t state = seed * 2654435761u + 1u;
    for (float& s : v) {
        state = state * 1664525u + 1013904223u;
        // state >> 8 is 24 bits, 0 to 16777215; dividing by 2^23 and subtracting 1 maps it into
        // [-1, 1): 0 gives -amplitude and 8388608 gives 0.
        s = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::vector<float> Tone(double hz, float amplitude, double seconds, uint32_t rate) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    }
    return samples;
}

double LoudestFrequency(const std::vector<float>& samples, uint32_t rate, double maxHz) {
    const size_t n = samples.size();
    double best = 0.0;
    double bestHz = 0.0;
    // Bin k lies at k·rate/n Hz; DC and bins from n/2 up are skipped. One second at 48000 Hz gives
    // 1 Hz bins, so maxHz 1000 checks k = 1 to 1000, each with a full pass over the samples.
    for (size_t k = 1; k < n / 2 && static_cast<double>(k) * rate / n <= maxHz; ++k) {
        // Goertzel: the power of bin k.
        const double w = 2.0 * M_PI * k / n;
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (float x : samples) {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared magnitude of bin k from the last two filter states; equal powers keep the lower
        // bin.
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > best) {
            best = power;
            bestHz = static_cast<double>(k) * rate / n;
        }
    }
    return bestHz;
}

double DominantFrequency(const std::vector<float>& signal, size_t start, double rate) {
    // `signal` must hold kDominantFrequencyWindow samples from `start`; nothing here checks that.
    std::vector<std::complex<double>> bins(kDominantFrequencyWindow);
    for (size_t i = 0; i < kDominantFrequencyWindow; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kDominantFrequencyWindow - 1));
        bins[i] = signal[start + i] * window;
    }
    Fft(bins);
    size_t peak = 1;
    // The search stops short of both ends so that peak - 1 and peak + 1 exist for the
    // interpolation.
    for (size_t k = 1; k < kDominantFrequencyWindow / 2 - 1; ++k) {
        if (std::abs(bins[k]) > std::abs(bins[peak])) peak = k;
    }
    const double a = std::log(std::abs(bins[peak - 1]));
    const double b = std::log(std::abs(bins[peak]));
    const double c = std::log(std::abs(bins[peak + 1]));
    // Vertex of the parabola through the three log magnitudes, in bins: a = 0, b = 1, c = 0.5
    // gives +0.167, toward the louder neighbour.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(peak) + offset) * rate /
           static_cast<double>(kDominantFrequencyWindow);
}

double RmsDb(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    // The max(..., 1) keeps an empty input from dividing by zero, and 1e-30 turns silence into
    // -300 dB instead of -inf. A full-scale sine gives -3.01 dB.
    return 10.0 * std::log10(sum / std::max<size_t>(samples.size(), 1) + 1e-30);
}

std::vector<float> LoudestWindow(const std::vector<float>& samples, size_t length) {
    if (samples.size() <= length) return samples;
    double energy = 0.0;
    for (size_t i = 0; i < length; ++i) energy += samples[i] * samples[i];
    double best = energy;
    size_t bestStart = 0;
    for (size_t i = length; i < samples.size(); ++i) {
        // Running energy of the window ending at i; ties keep the earliest window.
        energy += samples[i] * samples[i] - samples[i - length] * samples[i - length];
        if (energy > best) {
            best = energy;
            bestStart = i - length + 1;
        }
    }
    return std::vector<float>(samples.begin() + bestStart, samples.begin() + bestStart + length);
}

std::vector<size_t> ToneBreaks(const std::vector<float>& samples, double hz, uint32_t rate,
                               float threshold) {
    std::vector<size_t> breaks;
    const double twoCos = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    for (size_t n = 2; n < samples.size(); ++n) {
        // A pure sine satisfies y[n] = 2cos(ω)·y[n-1] - y[n-2], so the residual stays near 0.
        // Because `threshold` is absolute, quieter tones need a lower one.
        const double residual = samples[n] - twoCos * samples[n - 1] + samples[n - 2];
        if (std::fabs(residual) > threshold) breaks.push_back(n);
    }
    return breaks;
}

double ToneFrequency(const std::vector<float>& samples, double hz, uint32_t rate) {
    const double period = rate / hz;
    double last = -1.0;
    double seconds = 0.0;
    size_t periods = 0;
    for (size_t n = 1; n < samples.size(); ++n) {
        // Only upward crossings count: a negative sample followed by one that is not negative.
        if (samples[n - 1] >= 0.0f || samples[n] < 0.0f) continue;
        // Where the line between the two samples crosses zero.
        const double crossing = (n - 1) + samples[n - 1] / (samples[n - 1] - samples[n]);
        // A period off by 5 % or more is not counted, but it still moves `last`, so counting picks
        // up again at the next whole period.
        if (last >= 0.0 && std::fabs(crossing - last - period) < 0.05 * period) {
            seconds += (crossing - last) / rate;
            ++periods;
        }
        last = crossing;
    }
    return seconds > 0.0 ? periods / seconds : 0.0;
}

std::vector<size_t> GroupEvents(const std::vector<size_t>& positions, size_t gap) {
    std::vector<size_t> events;
    for (size_t i = 0; i < positions.size(); ++i) {
        // The gap is measured from the previous position, not from the start of the event, so a
        // long chain of close positions is one event. Ascending positions 10, 12 and 100 with gap
        // 50 give 10 and 100.
        if (i == 0 || positions[i] - positions[i - 1] >= gap) events.push_back(positions[i]);
    }
    return events;
}

std::vector<float> AudiblePart(const std::vector<float>& samples, float level, size_t margin) {
    size_t first = samples.size();
    size_t last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > level) {
            first = std::min(first, i);
            last = i;
        }
    }
    // Empty when nothing exceeds `level` or the span is shorter than both margins. With first 100,
    // last 1100 and margin 200, samples 300 to 1099 are returned; `last` itself is not included.
    if (first >= samples.size() || last < first + 2 * margin) return {};
    return std::vector<float>(samples.begin() + first + margin, samples.begin() + last - margin);
}

std::vector<size_t> ZeroRuns(const std::vector<float>& samples, size_t minLength) {
    std::vector<size_t> runs;
    size_t run = 0;
    // The pass at i == size closes a run that reaches the end.
    for (size_t i = 0; i <= samples.size(); ++i) {
        if (i < samples.size() && samples[i] == 0.0f) {
            ++run;
            continue;
        }
        if (run >= minLength) runs.push_back(run);
        run = 0;
    }
    return runs;
}

std::vector<float> HeldVowel(uint32_t rate, double pitchHz, double seconds) {
    const size_t n = static_cast<size_t>(seconds * rate);
    // The period is rounded to whole samples: 48000 / 110 is 436.36, so 436 samples, a pitch of
    // 110.09 Hz.
    const size_t period = static_cast<size_t>(std::lround(rate / pitchHz));
    std::vector<double> y(n, 0.0);
    double tilt = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // One unit pulse each period through a leaky integrator (0.97), which makes the spectrum
        // fall with frequency.
        tilt = (i % period == 0 ? 1.0 : 0.0) + 0.97 * tilt;
        y[i] = tilt;
    }
    for (const double hz : {600.0, 1700.0, 2600.0}) {
        // Pole radius for about 100 Hz of bandwidth; the three resonators run one after another
        // over the same buffer.
        const double r = std::exp(-M_PI * 100.0 / rate);
        const double c = 2.0 * r * std::cos(2.0 * M_PI * hz / rate);
        double y1 = 0.0, y2 = 0.0;
        for (double& v : y) {
            const double out = (1.0 - r) * v + c * y1 - r * r * y2;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    double peak = 0.0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(0.5 * y[i] / peak);
    return out;
}

double RepeatsAt(const std::vector<float>& y, size_t end, size_t window, size_t lag) {
    // Needs `window + lag` samples before `end`, all inside `y`.
    if (end < window + lag || end > y.size()) return 0.0;
    double cross = 0.0, a2 = 0.0, b2 = 0.0;
    for (size_t i = end - window; i < end; ++i) {
        cross += static_cast<double>(y[i]) * y[i - lag];
        a2 += static_cast<double>(y[i]) * y[i];
        b2 += static_cast<double>(y[i - lag]) * y[i - lag];
    }
    return a2 > 0.0 && b2 > 0.0 ? cross / std::sqrt(a2 * b2) : 0.0;
}
