/*
 * Checks the noise suppressor's parts one at a time, on deterministic signals: the mixed-radix FFT
 * against a direct DFT, the analysis and synthesis framing, the pitch features, the parsing of the
 * model bytes, the network's gains against reference frames, and the create and process calls on
 * bad rates and bad samples. Signal feeds most cases, so each run sees the same numbers for a
 * given seed. BuiltInBytes is declared before the tests that call it and defined after them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/denoise/DenoiseAnalysis.h"
#include "audio/denoise/DenoiseModel.h"
#include "audio/denoise/DenoiseNetwork.h"
#include "audio/denoise/MixedRadixFft.h"
#include "audio/pipeline/NoiseSuppressor.h"

namespace {

// A 32-bit LCG gives the same samples for the same seed; state >> 8 keeps 24 bits in [0, 2^24),
// subtracting 2^23 centres them on zero, and dividing by 2^24 puts every sample in [-0.5, 0.5).
std::vector<float> Signal(size_t count, uint32_t seed) {
    std::vector<float> signal(count);
    uint32_t state = seed;
    for (float& s : signal) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
    }
    return signal;
}

// Copies the built-in model into a vector the model cases can damage byte by byte.
std::vector<unsigned char> BuiltInBytes();

}  // namespace

// Buffers hold interleaved complex values, so a size of N points uses 2N floats. The allowed error
// grows with sqrt(N), as rounding does over the sum of N terms. The inverse must give the input
// back to 1e-5 with no extra scaling by the caller.
TEST(DenoiseFft, MatchesTheDirectTransformAtEveryWindowSize) {
    for (uint32_t size : {2u, 3u, 5u, 160u, 240u, 320u, 480u, 960u}) {
        MixedRadixFft fft;
        ASSERT_TRUE(fft.Prepare(size)) << size;
        const std::vector<float> in = Signal(2 * size, size);
        std::vector<float> out(2 * size), back(2 * size);
        fft.Forward(in.data(), out.data());
        double worst = 0.0;
        for (uint32_t k = 0; k < size; ++k) {
            std::complex<double> sum = 0.0;
            for (uint32_t n = 0; n < size; ++n) {
                sum += std::complex<double>(in[2 * n], in[2 * n + 1]) *
                       std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) * n / size);
            }
            worst = std::max(worst, std::abs(sum - std::complex<double>(out[2 * k], out[2 * k + 1])));
        }
        EXPECT_LT(worst, 1e-4 * std::sqrt(static_cast<double>(size))) << size;
        fft.Inverse(out.data(), back.data());
        for (uint32_t i = 0; i < 2 * size; ++i) ASSERT_NEAR(back[i], in[i], 1e-5) << size;
    }
    MixedRadixFft fft;
    // Every size accepted above factors into 2, 3 and 5; the size refused here carries a factor of
    // 7.
    EXPECT_FALSE(fft.Prepare(882));  // 2 * 3^2 * 7^2
}

// With every band gain at 1, synthesis must rebuild the input one hop late. The hop must divide
// 480 evenly and keep the delay near 10 ms, for example 480 samples at 48 kHz.
TEST(DenoiseAnalysis, UnitGainsGiveTheInputBackOneHopLate) {
    for (uint32_t rate : {8000u, 16000u, 44100u, 48000u, 96000u}) {
        DenoiseAnalysis analysis;
        ASSERT_TRUE(analysis.Prepare(rate));
        const uint32_t hop = analysis.Hop();
        EXPECT_EQ(480u % hop, 0u) << rate;
        EXPECT_LE(hop * 1000u / rate, 11u) << rate;  // the voice is held back about 10 ms at most
        const std::vector<float> in = Signal(20 * hop, rate);
        std::vector<float> out(in.size()), features(kDenoiseInputs);
        const std::vector<float> unit(analysis.Bins(), 1.0f);
        for (size_t start = 0; start < in.size(); start += hop) {
            analysis.Analyse(in.data() + start, features.data());
            analysis.Synthesise(unit.data(), out.data() + start);
        }
        // Comparison starts at hop because the first hop of output comes before any input has
        // passed through.
        for (size_t i = hop; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - hop], 2e-6) << rate << " " << i;
    }
}

// A voice-like tone whose pitch glides, with a strong second harmonic, in a little noise: the
// period is found at every rate, not its double or its half, and each band of its harmonics
// repeats there; noise and silence repeat nowhere.
TEST(DenoiseAnalysis, FindsTheVoicesPeriodAndTheBandsThatRepeatAtIt) {
    // The tone glides 3% around its pitch three times a second. Of the hops after the first 100
    // ms, at least nine in ten must report a period within 5% of the pitch with a strength above
    // 0.9.
    for (uint32_t rate : {8000u, 16000u, 44100u, 48000u, 96000u}) {
        for (double pitch : {70.0, 150.0, 320.0}) {
            DenoiseAnalysis analysis;
            ASSERT_TRUE(analysis.Prepare(rate));
            const uint32_t hop = analysis.Hop();
            const std::vector<float> noise = Signal(rate, rate + 1);
            std::vector<float> features(kDenoiseInputs);
            double phase = 0.0;
            int hops = 0, near = 0;
            for (uint32_t start = 0; start + hop <= rate; start += hop) {
                std::vector<float> in(hop);
                for (uint32_t n = 0; n < hop; ++n) {
                    const double f = pitch * (1.0 + 0.03 * std::sin(2.0 * M_PI * 3.0 * (start + n) / rate));
                    phase += 2.0 * M_PI * f / rate;
                    in[n] = static_cast<float>(0.1 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) +
                                               0.05 * std::sin(3.0 * phase) + 0.002 * noise[start + n]);
                }
                analysis.Analyse(in.data(), features.data());
                if (start < rate / 10) continue;  // the first 100 ms fill the past it searches
                ++hops;
                // The feature after the strength holds the pitch as log2 of its ratio to 150 Hz,
                // so a value of 1 reads as 300 Hz and -1 as 75 Hz.
                const double found = 150.0 * std::exp2(features[2 * kDenoiseBands + 1]);
                if (std::fabs(found / pitch - 1.0) < 0.05 && features[2 * kDenoiseBands] > 0.9f) ++near;
            }
            EXPECT_GE(near, hops * 9 / 10) << rate << " Hz, a voice at " << pitch << " Hz";
            // The band of the second harmonic repeats at the period found.
            const float* centres = DenoiseBandCentres();
            int band = 0;
            while (band + 1 < kDenoiseBands && centres[band + 1] <= 2.0 * pitch) ++band;
            if (2.0 * pitch - centres[band] > centres[band + 1] - 2.0 * pitch) ++band;
            // Above 48 kHz the window's bins are wider than the lowest bands.
            if (rate <= 48000) {
                EXPECT_GT(features[kDenoiseBands + band], 0.9f) << rate << " " << pitch;
            }
        }
        DenoiseAnalysis analysis;
        ASSERT_TRUE(analysis.Prepare(rate));
        const uint32_t hop = analysis.Hop();
        std::vector<float> features(kDenoiseInputs);
        std::vector<float> silence(hop, 0.0f);
        for (int i = 0; i < 20; ++i) analysis.Analyse(silence.data(), features.data());
        // After silence, every repeat feature and the pitch strength, indices kDenoiseBands
        // through 2 * kDenoiseBands inclusive, must be exactly zero.
        for (int i = kDenoiseBands; i <= 2 * kDenoiseBands; ++i) EXPECT_EQ(features[i], 0.0f) << rate;
        const std::vector<float> noise = Signal(rate / 2, 9);
        double strength = 0.0;
        int hops = 0;
        for (uint32_t start = 0; start + hop <= noise.size(); start += hop, ++hops) {
            analysis.Analyse(noise.data() + start, features.data());
            strength += features[2 * kDenoiseBands];
        }
        // On white noise the average strength must stay under 0.4, far below the 0.9 a voice
        // reaches.
        EXPECT_LT(strength / hops, 0.4) << rate;
    }
}

// Each damaged copy must be refused, and three of them must carry a reason: a wrong first byte
// names the magic, a copy two bytes short reads as cut short, and two extra bytes read as data
// past the last layer.
TEST(DenoiseModel, DamagedModelsAreRefusedWithTheirReason) {
    const std::vector<unsigned char> good = BuiltInBytes();
    DenoiseModel model;
    std::string error;
    ASSERT_TRUE(ParseDenoiseModel(good.data(), good.size(), model, error)) << error;
    EXPECT_EQ(model.inputs, kDenoiseInputs);
    EXPECT_EQ(model.bands, kDenoiseBands);

    std::vector<unsigned char> bad = good;
    bad[0] = 'X';
    EXPECT_FALSE(ParseDenoiseModel(bad.data(), bad.size(), model, error));
    EXPECT_NE(error.find("MVDN"), std::string::npos);
    EXPECT_FALSE(ParseDenoiseModel(good.data(), good.size() - 2, model, error));
    EXPECT_NE(error.find("cut short"), std::string::npos);
    EXPECT_FALSE(ParseDenoiseModel(good.data(), 10, model, error));
    bad = good;
    bad.push_back(0);
    bad.push_back(0);
    EXPECT_FALSE(ParseDenoiseModel(bad.data(), bad.size(), model, error));
    EXPECT_NE(error.find("past its last layer"), std::string::npos);
    bad = good;
    bad[4] = 9;
    EXPECT_FALSE(ParseDenoiseModel(bad.data(), bad.size(), model, error));
    bad = good;
    bad[16] = 0xff;  // a dense width of hundreds of millions
    bad[19] = 0x7f;
    EXPECT_FALSE(ParseDenoiseModel(bad.data(), bad.size(), model, error));
}

// The training's own forward pass over frames of its held-out features, written beside the
// model by the export: the program's network must give the same gains.
TEST(DenoiseModel, TheProgramsForwardPassIsTheTrainers) {
    // Each reference row is kDenoiseInputs features followed by the kDenoiseBands gains the
    // trainer produced for them. The file must hold only whole rows, at least 100 of them.
    std::ifstream in(std::string(MORAVEL_SOURCE_DIR) + "/tests/audio/data/denoise_forward_reference.f32",
                     std::ios::binary);
    ASSERT_TRUE(in) << "the training's reference frames are missing";
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    const size_t row = kDenoiseInputs + kDenoiseBands;
    ASSERT_GE(values.size(), 100 * row);
    ASSERT_EQ(values.size() % row, 0u);

    DenoiseNetwork network;
    network.Prepare(BuiltInDenoiseModel());
    float gains[kDenoiseBands];
    double worst = 0.0;
    for (size_t start = 0; start < values.size(); start += row) {
        network.Run(values.data() + start, gains);
        for (int b = 0; b < kDenoiseBands; ++b) {
            worst = std::max(worst, static_cast<double>(std::fabs(gains[b] - values[start + kDenoiseInputs + b])));
        }
    }
    // The largest absolute gain difference over all rows and bands must stay below 1e-4.
    EXPECT_LT(worst, 1e-4);
}

// Rates of zero or below give no state. At every other rate, loud frames with a NaN and an
// infinity are run in place five times over, and every output sample must be finite.
TEST(NoiseSuppressor, RatesItCannotTakeAreRefusedAndBadSamplesDoNotStick) {
    EXPECT_EQ(denoise_create(0), nullptr);
    EXPECT_EQ(denoise_create(-48000), nullptr);
    for (int rate : {8000, 11025, 22050, 44100, 48000, 192000}) {
        DenoiseState* state = denoise_create(rate);
        ASSERT_NE(state, nullptr) << rate;
        std::vector<float> frame = Signal(kDenoiseFrameSize, 3);
        for (float& s : frame) s *= 3000.0f;
        frame[7] = std::nanf("");
        frame[9] = INFINITY;
        for (int i = 0; i < 5; ++i) denoise_process_frame(state, frame.data(), frame.data());
        for (float s : frame) ASSERT_TRUE(std::isfinite(s)) << rate;
        denoise_destroy(state);
    }
}

namespace {

// Copies the built-in bytes so a case can change them without touching the model the program uses.
std::vector<unsigned char> BuiltInBytes() {
    const DenoiseModelBytes bytes = BuiltInDenoiseModelBytes();
    return std::vector<unsigned char>(bytes.data, bytes.data + bytes.size);
}

}  // namespace
