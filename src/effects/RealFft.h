#pragma once
// A fast Fourier transform of real signals whose length is a power of two, planned once so that
// transforming allocates nothing (it runs inside the audio callback). A spectrum of N samples
// is N/2 + 1 complex bins, stored as interleaved real and imaginary parts (N + 2 floats).
#include <cstdint>
#include <vector>

class RealFft {
public:
    // Plans transforms of `size` samples (a power of two, at least 4); allocates. False for a
    // size it cannot take.
    bool Prepare(uint32_t size);
    uint32_t Size() const { return size_; }

    // X[k] = sum of x[n] e^(-2 pi i k n / N), for k = 0 .. N/2.
    void Forward(const float* signal, float* spectrum);
    // The signal back from bins 0 .. N/2, scaled by 1/N, so Inverse(Forward(x)) is x.
    void Inverse(const float* spectrum, float* signal);

private:
    // In place on half_ interleaved complex values; `sign` -1 forward, +1 backward, unscaled.
    void Complex(float* data, int sign) const;

    uint32_t size_ = 0;
    uint32_t half_ = 0;
    std::vector<uint32_t> bitReversed_;
    std::vector<float> cosHalf_, sinHalf_;  // e^(-2 pi i j / half), j < half / 2
    std::vector<float> cosFull_, sinFull_;  // e^(-2 pi i k / size), k <= half
    std::vector<float> work_;               // half complex values
};
