#pragma once
// A complex Fourier transform of any length whose only prime factors are 2, 3 and 5 (the
// suppressor's windows: 160, 240, 320, 480, 960 samples), planned once so that transforming
// allocates nothing. Complex values are interleaved real and imaginary parts.
#include <cstdint>
#include <vector>

class MixedRadixFft {
public:
    // Plans transforms of `size` points; allocates. False for a size with another prime factor.
    bool Prepare(uint32_t size);
    uint32_t Size() const { return size_; }

    // X[k] = sum of x[n] e^(-2 pi i k n / N); `in` and `out` hold N complex values and may not
    // be the same array.
    void Forward(const float* in, float* out);
    // x[n] = (1/N) sum of X[k] e^(+2 pi i k n / N).
    void Inverse(const float* in, float* out);

private:
    struct Stage {
        uint32_t radix;
        uint32_t span;      // butterflies per stride group: the length left, divided by radix
        uint32_t stride;    // distance between the groups' elements
        uint32_t twiddles;  // offset of this stage's (radix - 1) * span twiddles
    };
    void Run(const float* in, float* out, bool inverse);

    uint32_t size_ = 0;
    std::vector<Stage> stages_;
    std::vector<float> twiddles_;  // e^(-2 pi i p k / length) per stage, interleaved
    std::vector<float> work_;
};
