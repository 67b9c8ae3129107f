// Stockham's self-sorting transform: each stage reads one buffer and writes the other in
// natural order, so no bit reversal is needed and any mix of radices works.
#include "audio/denoise/MixedRadixFft.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Cx {
    float re;
    float im;
};

inline Cx Add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx Sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx Mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx Scale(Cx a, float s) { return {a.re * s, a.im * s}; }
// a * (-i) in the forward direction, a * (+i) in the inverse.
template <bool Inverse>
inline Cx RotateQuarter(Cx a) {
    return Inverse ? Cx{-a.im, a.re} : Cx{a.im, -a.re};
}

// The small transform of one butterfly, in place on `v` (Radix values).
template <uint32_t Radix, bool Inverse>
inline void SmallDft(Cx* v) {
    if constexpr (Radix == 2) {
        const Cx a = v[0];
        v[0] = Add(a, v[1]);
        v[1] = Sub(a, v[1]);
    } else if constexpr (Radix == 3) {
        const float c = -0.5f;
        const float s = Inverse ? 0.86602540378443865f : -0.86602540378443865f;
        const Cx sum = Add(v[1], v[2]);
        const Cx diff = Sub(v[1], v[2]);
        const Cx mid = Add(v[0], Scale(sum, c));
        const Cx rot = {-diff.im * s, diff.re * s};
        v[0] = Add(v[0], sum);
        v[1] = Add(mid, rot);
        v[2] = Sub(mid, rot);
    } else if constexpr (Radix == 4) {
        const Cx s02 = Add(v[0], v[2]);
        const Cx d02 = Sub(v[0], v[2]);
        const Cx s13 = Add(v[1], v[3]);
        const Cx d13 = RotateQuarter<Inverse>(Sub(v[1], v[3]));
        v[0] = Add(s02, s13);
        v[1] = Add(d02, d13);
        v[2] = Sub(s02, s13);
        v[3] = Sub(d02, d13);
    } else {
        static_assert(Radix == 5, "radices 2, 3, 4 and 5 only");
        const float c1 = 0.30901699437494742f;   // cos(2 pi / 5)
        const float c2 = -0.80901699437494742f;  // cos(4 pi / 5)
        const float sign = Inverse ? 1.0f : -1.0f;
        const float s1 = sign * 0.95105651629515357f;  // sin(2 pi / 5)
        const float s2 = sign * 0.58778525229247313f;  // sin(4 pi / 5)
        const Cx a14 = Add(v[1], v[4]);
        const Cx d14 = Sub(v[1], v[4]);
        const Cx a23 = Add(v[2], v[3]);
        const Cx d23 = Sub(v[2], v[3]);
        const Cx m1 = Add(v[0], Add(Scale(a14, c1), Scale(a23, c2)));
        const Cx m2 = Add(v[0], Add(Scale(a14, c2), Scale(a23, c1)));
        // i * (s1 d14 + s2 d23) and i * (s2 d14 - s1 d23)
        const Cx t1 = Add(Scale(d14, s1), Scale(d23, s2));
        const Cx t2 = Sub(Scale(d14, s2), Scale(d23, s1));
        const Cx r1 = {-t1.im, t1.re};
        const Cx r2 = {-t2.im, t2.re};
        v[0] = Add(v[0], Add(a14, a23));
        v[1] = Add(m1, r1);
        v[4] = Sub(m1, r1);
        v[2] = Add(m2, r2);
        v[3] = Sub(m2, r2);
    }
}

// One stage: `span` butterflies of `Radix` points in each of `stride` groups. Written once per
// radix and direction so that the butterfly is inlined into its loop.
template <uint32_t Radix, bool Inverse>
void RunStage(const float* source, float* target, const float* twiddles, uint32_t span, uint32_t stride) {
    const Cx* x = reinterpret_cast<const Cx*>(source);
    Cx* y = reinterpret_cast<Cx*>(target);
    const Cx* tw = reinterpret_cast<const Cx*>(twiddles);
    const uint32_t m = span;
    const uint32_t s = stride;
    Cx v[Radix];
    for (uint32_t p = 0; p < m; ++p) {
        const Cx* w = tw + static_cast<size_t>(p) * (Radix - 1);
        for (uint32_t q = 0; q < s; ++q) {
            for (uint32_t k = 0; k < Radix; ++k) v[k] = x[q + s * (p + k * m)];
            SmallDft<Radix, Inverse>(v);
            y[q + s * (Radix * p)] = v[0];
            for (uint32_t k = 1; k < Radix; ++k) {
                const Cx twiddle = Inverse ? Cx{w[k - 1].re, -w[k - 1].im} : w[k - 1];
                y[q + s * (Radix * p + k)] = Mul(v[k], twiddle);
            }
        }
    }
}

using StageKernel = void (*)(const float*, float*, const float*, uint32_t, uint32_t);

// Forward and inverse kernels by radix (0 and 1 have none).
constexpr StageKernel kKernels[6][2] = {
    {nullptr, nullptr},
    {nullptr, nullptr},
    {RunStage<2, false>, RunStage<2, true>},
    {RunStage<3, false>, RunStage<3, true>},
    {RunStage<4, false>, RunStage<4, true>},
    {RunStage<5, false>, RunStage<5, true>},
};

}  // namespace

bool MixedRadixFft::Prepare(uint32_t size) {
    if (size < 2) return false;
    std::vector<uint32_t> radices;
    uint32_t left = size;
    while (left % 4 == 0) {
        radices.push_back(4);
        left /= 4;
    }
    for (uint32_t radix : {2u, 3u, 5u}) {
        while (left % radix == 0) {
            radices.push_back(radix);
            left /= radix;
        }
    }
    if (left != 1) return false;

    size_ = size;
    stages_.clear();
    twiddles_.clear();
    uint32_t length = size;
    uint32_t stride = 1;
    for (uint32_t radix : radices) {
        const uint32_t span = length / radix;
        stages_.push_back({radix, span, stride, static_cast<uint32_t>(twiddles_.size() / 2)});
        for (uint32_t p = 0; p < span; ++p) {
            for (uint32_t k = 1; k < radix; ++k) {
                const double angle = -2.0 * kPi * static_cast<double>(p * k) / length;
                twiddles_.push_back(static_cast<float>(std::cos(angle)));
                twiddles_.push_back(static_cast<float>(std::sin(angle)));
            }
        }
        length = span;
        stride *= radix;
    }
    work_.assign(2 * static_cast<size_t>(size), 0.0f);
    return true;
}

void MixedRadixFft::Run(const float* in, float* out, bool inverse) {
    // Stages alternate between `out` and the work buffer so that the last writes `out`.
    float* buffers[2] = {out, work_.data()};
    int target = (stages_.size() % 2 == 1) ? 0 : 1;
    const float* source = in;
    for (const Stage& stage : stages_) {
        kKernels[stage.radix][inverse ? 1 : 0](source, buffers[target], twiddles_.data() + 2 * stage.twiddles,
                                               stage.span, stage.stride);
        source = buffers[target];
        target ^= 1;
    }
}

void MixedRadixFft::Forward(const float* in, float* out) { Run(in, out, false); }

void MixedRadixFft::Inverse(const float* in, float* out) {
    Run(in, out, true);
    const float scale = 1.0f / static_cast<float>(size_);
    for (uint32_t i = 0; i < 2 * size_; ++i) out[i] *= scale;
}
