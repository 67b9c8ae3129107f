// The formant stage's arithmetic (the transform, the envelope's warp, the minimum-phase filter)
// against exact values, and the stage on signals whose formants and pitch are known.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "effects/FormantShifter.h"
#include "effects/RealFft.h"
#include "effects/FormantEnvelope.h"
#include "support/Signals.h"
#include "support/VoiceAnalysis.h"

namespace {

// Used in double precision for the reference transform below.
constexpr double kPi = 3.14159265358979323846;

// Runs `input` (interleaved) through a fresh shifter in blocks of `block` frames.
std::vector<float> Shift(const std::vector<float>& input, uint32_t channels, uint32_t rate,
                         uint32_t block, float pitch, float formants) {
    // A fresh shifter for each call, so no two runs share state. The last block is shorter when
    // the frames do not divide evenly. For example, 88200 interleaved stereo samples are 44100
    // frames, which make 100 blocks of 441.
    FormantShifter shifter;
    EXPECT_TRUE(shifter.Prepare(channels, rate));
    std::vector<float> output(input.size());
    const size_t frames = input.size() / channels;
    for (size_t at = 0; at < frames; at += block) {
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
        shifter.Process(input.data() + at * channels, output.data() + at * channels, count,
                        pitch, formants);
    }
    return output;
}

}  // namespace

// Compared with a direct O(n²) transform for n = 4, 16 and 1024. Bins 0..n/2 are packed as (real,
// imaginary) pairs in n + 2 floats. Inverse must give x back within 1e-5, so it carries the 1/n
// scale itself.
TEST(RealFft, MatchesTheDiscreteTransformAndInvertsIt) {
    for (const uint32_t n : {4u, 16u, 1024u}) {
        RealFft fft;
        ASSERT_TRUE(fft.Prepare(n));
        const std::vector<float> x = Noise(n, 1.0f, n);
        std::vector<float> spectrum(n + 2), back(n);
        fft.Forward(x.data(), spectrum.data());
        for (uint32_t k = 0; k <= n / 2; ++k) {
            std::complex<double> expected = 0.0;
            for (uint32_t t = 0; t < n; ++t) {
                expected += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * kPi * k * t / n);
            }
            ASSERT_NEAR(spectrum[2 * k], expected.real(), 1e-3) << "N " << n << " bin " << k;
            ASSERT_NEAR(spectrum[2 * k + 1], expected.imag(), 1e-3) << "N " << n << " bin " << k;
        }
        fft.Inverse(spectrum.data(), back.data());
        for (uint32_t t = 0; t < n; ++t) ASSERT_NEAR(back[t], x[t], 1e-5) << "N " << n;
    }
    RealFft fft;
    // Prepare refuses 0, 2 and 96.
    EXPECT_FALSE(fft.Prepare(0));
    EXPECT_FALSE(fft.Prepare(2));
    EXPECT_FALSE(fft.Prepare(96));
}

TEST(FormantEnvelope, WarpReadsEachBinFromItsFrequencyBeforeTheMove) {
    const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> warped(ramp.size());
    // Reading between bins is linear: bin 3 reads position 1.5 of the ramp and gets 1.5.
    WarpEnvelope(ramp.data(), warped.data(), 9, 2.0f);  // up an octave: bin k shows bin k/2
    EXPECT_EQ(warped, (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4}));
    // Bin 5 would read position 10, past the last bin 8, so it gets the last value, 8.
    WarpEnvelope(ramp.data(), warped.data(), 9, 0.5f);  // down an octave; beyond the top: the top
    EXPECT_EQ(warped, (std::vector<float>{0, 2, 4, 6, 8, 8, 8, 8, 8}));
}

TEST(FormantEnvelope, MinimumPhaseFilterHasTheAskedMagnitudeAndStartsAtOnce) {
    constexpr uint32_t n = 512;
    RealFft fft;
    ASSERT_TRUE(fft.Prepare(n));
    std::vector<float> gain(n / 2 + 1), response(n + 2), cepstrum(n), work(n + 2), impulse(n);
    // Gain is the natural log of the magnitude, since the check below compares log(magnitude) with
    // it: ln 4 ≈ 1.38 gives about +12 dB, and ln 0.5 ≈ -0.69 gives about -6 dB.
    for (uint32_t k = 0; k <= n / 2; ++k) {  // +12 dB around bin 60, -6 dB around bin 150
        gain[k] = static_cast<float>(1.38 * std::exp(-std::pow((k - 60.0) / 10.0, 2)) -
                                     0.69 * std::exp(-std::pow((k - 150.0) / 15.0, 2)));
    }
    MinimumPhaseResponse(fft, gain.data(), response.data(), n / 2 - 1, cepstrum.data(),
                         work.data());
    for (uint32_t k = 0; k <= n / 2; ++k) {
        const double magnitude = std::hypot(response[2 * k], response[2 * k + 1]);
        ASSERT_NEAR(std::log(magnitude), gain[k], 1e-3) << "bin " << k;
    }
    fft.Inverse(response.data(), impulse.data());
    double early = 0.0, late = 0.0;
    // Energy in the first quarter of the impulse against the rest. A minimum-phase response puts
    // nearly all of it at the start, here with less than a millionth after n/4.
    for (uint32_t t = 0; t < n; ++t) (t < n / 4 ? early : late) += impulse[t] * impulse[t];
    EXPECT_LT(late, early * 1e-6) << "the response rings before it starts or wraps around";
}

TEST(FormantShifter, KeepingTheFormantsDelaysTheInputAndNothingElseWhateverTheBlocks) {
    constexpr uint32_t rate = 44100;
    FormantShifter probe;
    ASSERT_TRUE(probe.Prepare(2, rate));
    // The delay is in frames and at most 20 ms, which is 882 frames at 44100 Hz.
    const uint32_t delay = probe.Delay();
    EXPECT_EQ(delay, FormantFrameSizesFor(rate).delay);
    EXPECT_LE(delay, rate * 20 / 1000) << "more than 20 ms";

    const std::vector<float> input = Noise(2 * rate, 0.5f, 7);
    // With pitch and formants given as the same value, the output is the input delayed. Sample i
    // matches input[i - 2 * delay], because each stereo frame holds two samples.
    const std::vector<float> kept = Shift(input, 2, rate, 441, 7.0f, 7.0f);
    for (size_t i = 0; i < input.size(); ++i) {
        const float expected = i < 2 * delay ? 0.0f : input[i - 2 * delay];
        ASSERT_NEAR(kept[i], expected, 1e-5f) << "sample " << i;
    }
    // The filter at work gives the same stream whatever blocks it comes in.
    const std::vector<float> whole = Shift(input, 2, rate, 4800, 0.0f, 3.0f);
    EXPECT_EQ(Shift(input, 2, rate, 1, 0.0f, 3.0f), whole);
    EXPECT_EQ(Shift(input, 2, rate, 441, 0.0f, 3.0f), whole);
}

TEST(FormantShifter, MovesTheFormantsAndKeepsThePitchAndTheLevel) {
    for (const uint32_t rate : {16000u, 48000u}) {
        const std::vector<float> vowel = HeldVowel(rate, 125.0, 2.0);
        const VoiceMeasure before = MeasureVoice(vowel, rate);
        for (const float semitones : {3.0f, -3.0f}) {
            const VoiceMeasure after =
                MeasureVoice(Shift(vowel, 1, rate, rate / 100, 0.0f, semitones), rate);
            // 2^(3/12) ≈ 1.189 for +3 semitones and about 0.841 for -3: an F2 at 1500 Hz is
            // expected near 1784 Hz or 1261 Hz.
            const double ratio = std::exp2(semitones / 12.0);
            EXPECT_NEAR(after.f0 / before.f0, 1.0, 0.01) << rate << " Hz, " << semitones;
            // F1 lies among the few lowest harmonics, where an LPC fit reads the harmonics
            // more than the resonance; F2 and F3 are what tell the voices apart here.
            for (int i = 1; i < 3; ++i) {
                EXPECT_NEAR(after.formants[i] / (before.formants[i] * ratio), 1.0, 0.07)
                    << "F" << i + 1 << " at " << rate << " Hz, " << semitones << ": "
                    << before.formants[i] << " -> " << after.formants[i];
            }
            EXPECT_NEAR(after.levelDb, before.levelDb, 2.0) << rate << " Hz, " << semitones;
        }
    }
}

TEST(FormantShifter, SilenceStaysSilentAndABadShiftKeepsTheFormants) {
    const std::vector<float> silence(48000, 0.0f);
    // Silence in gives exact zeros out, even with a pitch value set.
    for (const float value : Shift(silence, 1, 48000, 480, 4.0f, 0.0f)) ASSERT_EQ(value, 0.0f);

    const std::vector<float> noise = Noise(48000, 0.5f, 3);
    const std::vector<float> kept = Shift(noise, 1, 48000, 480, 0.0f, 0.0f);
    // A NaN formant value, or an infinite pitch, must give exactly the output of 0 and 0.
    EXPECT_EQ(Shift(noise, 1, 48000, 480, 0.0f, std::nanf("")), kept);
    EXPECT_EQ(Shift(noise, 1, 48000, 480, INFINITY, 0.0f), kept);

    FormantShifter shifter;
    // Prepare refuses zero channels or a zero rate.
    EXPECT_FALSE(shifter.Prepare(0, 48000));
    EXPECT_FALSE(shifter.Prepare(2, 0));
}
