// A real transform of N samples as one complex transform of N/2, packed even/odd, and split.
#include "effects/RealFft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;

// n & (n - 1) clears the lowest set bit, leaving zero only for a single bit.
bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

bool RealFft::Prepare(uint32_t size) {
    if (size < 4 || !IsPowerOfTwo(size)) return false;
    size_ = size;
    half_ = size / 2;
    bitReversed_.assign(half_, 0);
    uint32_t bits = 0;
    while ((1u << bits) < half_) ++bits;
    for (uint32_t i = 0; i < half_; ++i) {
        uint32_t r = 0;
        // Reverses the low bits of i: with half_ 4, the indices 0, 1, 2, 3 map to 0, 2, 1, 3.
        for (uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReversed_[i] = r;
    }
    cosHalf_.assign(half_ / 2, 0.0f);
    sinHalf_.assign(half_ / 2, 0.0f);
    for (uint32_t j = 0; j < half_ / 2; ++j) {
        const double angle = -2.0 * kPi * j / half_;
        cosHalf_[j] = static_cast<float>(std::cos(angle));
        sinHalf_[j] = static_cast<float>(std::sin(angle));
    }
    cosFull_.assign(half_ + 1, 0.0f);
    sinFull_.assign(half_ + 1, 0.0f);
    for (uint32_t k = 0; k <= half_; ++k) {
        const double angle = -2.0 * kPi * k / size_;
        cosFull_[k] = static_cast<float>(std::cos(angle));
        sinFull_[k] = static_cast<float>(std::sin(angle));
    }
    work_.assign(2 * static_cast<size_t>(half_), 0.0f);
    return true;
}

void RealFft::Complex(float* data, int sign) const {
    for (uint32_t i = 0; i < half_; ++i) {
        const uint32_t j = bitReversed_[i];
        // Swapping only when j > i moves each pair once; a second swap would undo it.
        if (j > i) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    for (uint32_t length = 2; length <= half_; length *= 2) {
        // A stage of length L needs e^(-2 pi i j / L), which is entry j * half_ / L of the table
        // built for half_.
        const uint32_t step = half_ / length;
        const uint32_t span = length / 2;
        for (uint32_t start = 0; start < half_; start += length) {
            for (uint32_t j = 0; j < span; ++j) {
                const float wr = cosHalf_[j * step];
                const float wi = sign < 0 ? sinHalf_[j * step] : -sinHalf_[j * step];
                float* a = data + 2 * (start + j);
                float* b = data + 2 * (start + j + span);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

void RealFft::Forward(const float* signal, float* spectrum) {
    // The signal is copied whole into work_ before any bin is written, so signal and spectrum may
    // share a block.
    float* z = work_.data();
    for (uint32_t n = 0; n < 2 * half_; ++n) z[n] = signal[n];  // even samples real, odd imaginary
    Complex(z, -1);
    for (uint32_t k = 0; k <= half_; ++k) {
        // Indices wrap, so bins 0 and N/2 both come from Z[0]: X[0] is the even samples' sum plus
        // the odd samples' sum, and X[N/2] is their difference.
        const uint32_t a = k % half_;
        const uint32_t b = (half_ - k) % half_;
        // The transforms of the even and of the odd samples, taken apart.
        const float evenRe = 0.5f * (z[2 * a] + z[2 * b]);
        const float evenIm = 0.5f * (z[2 * a + 1] - z[2 * b + 1]);
        const float oddRe = 0.5f * (z[2 * a + 1] + z[2 * b + 1]);
        const float oddIm = -0.5f * (z[2 * a] - z[2 * b]);
        const float wr = cosFull_[k];
        const float wi = sinFull_[k];
        // X[k] = E[k] + e^(-2 pi i k / N) O[k].
        spectrum[2 * k] = evenRe + wr * oddRe - wi * oddIm;
        spectrum[2 * k + 1] = evenIm + wr * oddIm + wi * oddRe;
    }
}

void RealFft::Inverse(const float* spectrum, float* signal) {
    // As in Forward, the spectrum is read whole before the signal is written, so both may be one
    // block.
    float* z = work_.data();
    for (uint32_t k = 0; k < half_; ++k) {
        // m runs from half_ down to 1, so bin N/2 is read at k = 0.
        const uint32_t m = half_ - k;
        const float xr = spectrum[2 * k], xi = spectrum[2 * k + 1];
        const float yr = spectrum[2 * m], yi = -spectrum[2 * m + 1];  // conj(X[N/2 - k])
        const float evenRe = 0.5f * (xr + yr);
        const float evenIm = 0.5f * (xi + yi);
        const float dr = 0.5f * (xr - yr);
        const float di = 0.5f * (xi - yi);
        // The odd part is (X[k] - conj(X[N/2 - k])) / 2 turned back by e^(+2 pi i k / N).
        const float wr = cosFull_[k];
        const float wi = -sinFull_[k];
        const float oddRe = dr * wr - di * wi;
        const float oddIm = dr * wi + di * wr;
        // Z[k] = E[k] + i O[k]; its backward transform holds the even samples as real parts and
        // the odd ones as imaginary parts, which is the signal already interleaved.
        z[2 * k] = evenRe - oddIm;
        z[2 * k + 1] = evenIm + oddRe;
    }
    Complex(z, +1);
    // The half-length backward transform multiplies by half_, so size 8 is scaled by 1/4.
    const float scale = 1.0f / static_cast<float>(half_);
    for (uint32_t n = 0; n < 2 * half_; ++n) signal[n] = z[n] * scale;
}
