#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ProgramState.h"
#include "audio/pipeline/NoiseRemoval.h"
#include "audio/pipeline/NoiseSuppressor.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

namespace {

// Speech spoken by espeak-ng at 48 kHz, mono, peak 0.5; empty when the tools are missing.
std::vector<float> SynthesiseSpeech() {
    if (!ToolExists("espeak-ng") || !ToolExists("sox")) return {};
    const TempDir dir;
    const std::string raw = dir / "speech.wav";
    const std::string resampled = dir / "speech48.wav";
    const std::string speak =
        "espeak-ng -v en -s 150 -w " + raw +
        " 'The quick brown fox jumps over the lazy dog. Noise removal keeps the voice clear "
        "while the hiss of the room fades away. Every block is ten milliseconds long.'";
    const std::string convert = "sox " + raw + " -r 48000 -c 1 -e floating-point -b 32 " +
                                resampled + " >/dev/null 2>&1";
    std::vector<float> speech;
    if (std::system(speak.c_str()) == 0 && std::system(convert.c_str()) == 0) {
        speech = ReadMono(resampled);
    }
    float peak = 0.0f;
    for (float s : speech) peak = std::max(peak, std::fabs(s));
    if (peak > 0.0f) {
        for (float& s : speech) s *= 0.5f / peak;
    }
    return speech;
}

// Gaussian white noise from a fixed seed (Box-Muller over a 64-bit LCG).
std::vector<float> WhiteNoise(size_t count, double rms, uint64_t seed) {
    std::vector<float> noise(count);
    uint64_t state = seed;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (size_t i = 0; i < count; ++i) {
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        noise[i] = static_cast<float>(rms * r * std::cos(6.283185307179586 * uniform()));
    }
    return noise;
}

double Power(const std::vector<float>& v, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return sum;
}

double SnrDb(const std::vector<float>& clean, const std::vector<float>& heard, size_t from) {
    double error = 0.0;
    for (size_t i = from; i < clean.size(); ++i) {
        const double d = static_cast<double>(heard[i]) - clean[i];
        error += d * d;
    }
    return 10.0 * std::log10(Power(clean, from) / error);
}

// Scale-invariant SNR: the error against the clean signal scaled to fit best, so a level
// change alone costs nothing.
double SiSdrDb(const std::vector<float>& clean, const std::vector<float>& heard, size_t from) {
    double dot = 0.0;
    for (size_t i = from; i < clean.size(); ++i) dot += static_cast<double>(heard[i]) * clean[i];
    const double scale = dot / Power(clean, from);
    double error = 0.0;
    for (size_t i = from; i < clean.size(); ++i) {
        const double d = static_cast<double>(heard[i]) - scale * clean[i];
        error += d * d;
    }
    return 10.0 * std::log10(scale * scale * Power(clean, from) / error);
}

// Runs a mono 48 kHz signal through the stage and takes out the suppressor's delay: its
// overlapping windows hold the voice back by one hop, 480 samples at 48 kHz.
std::vector<float> ThroughTheStage(const std::vector<float>& in) {
    gl_DenoiseState_1 = denoise_create(48000);
    std::vector<float> heard = in;
    for (size_t start = 0; start + 480 <= heard.size(); start += 480) {
        StageBlock block = MakeStageBlock(heard.data() + start, nullptr, 480, 1);
        NoiseRemovalStage(block);
    }
    denoise_destroy(gl_DenoiseState_1);
    gl_DenoiseState_1 = nullptr;
    heard.erase(heard.begin(), heard.begin() + kDenoiseFrameSize);
    heard.resize(in.size(), 0.0f);
    return heard;
}

TEST(DenoiseQuality, ImprovesSpeechInWhiteNoiseByAtLeastFiveDecibels) {
    std::vector<float> speech = SynthesiseSpeech();
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or sox is not installed: no speech to denoise";
    // Half a second of room noise before the voice, as when a microphone opens.
    speech.insert(speech.begin(), 24000, 0.0f);
    speech.resize(speech.size() - speech.size() % 480, 0.0f);

    const double speechPower = Power(speech, 0) / static_cast<double>(speech.size());
    const std::vector<float> noise = WhiteNoise(speech.size(), std::sqrt(speechPower / 10.0), 42);
    std::vector<float> noisy(speech.size());
    for (size_t i = 0; i < speech.size(); ++i) noisy[i] = speech[i] + noise[i];

    const std::vector<float> heard = ThroughTheStage(noisy);
    const size_t from = 24000;  // measured once the suppressor has heard the room
    // Judged by SI-SDR, as noise removal is judged everywhere here: how far the voice keeps its
    // level is the other test's concern.
    const double before = SiSdrDb(speech, noisy, from);
    const double after = SiSdrDb(speech, heard, from);
    std::printf("denoise: SI-SDR %.2f dB -> %.2f dB (%+.2f dB), SNR %.2f dB, over %.1f s of speech\n",
                before, after, after - before, SnrDb(speech, heard, from),
                static_cast<double>(speech.size() - from) / 48000.0);
    EXPECT_NEAR(before, 10.0, 0.5);
    EXPECT_GE(after - before, 5.0);
}

// Key clicks: 3 ms bursts of noise ringing down, eight a second, as loud as the voice's peaks.
std::vector<float> Clicks(size_t count) {
    std::vector<float> clicks(count, 0.0f);
    const std::vector<float> burst = WhiteNoise(144, 0.3, 7);
    for (size_t at = 3000; at + burst.size() < count; at += 6000) {
        for (size_t i = 0; i < burst.size(); ++i) clicks[at + i] = burst[i] * std::exp(-static_cast<float>(i) / 40.0f);
    }
    return clicks;
}

TEST(DenoiseQuality, TakesClicksOutOfThePausesAndLeavesTheVoiceAlone) {
    std::vector<float> speech = SynthesiseSpeech();
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or sox is not installed: no speech to denoise";
    // A second of typing before the voice, and a second after it.
    speech.insert(speech.begin(), 48000, 0.0f);
    speech.resize(speech.size() + 48000, 0.0f);
    speech.resize(speech.size() - speech.size() % 480, 0.0f);

    const std::vector<float> clean = ThroughTheStage(speech);
    const size_t from = 24000;
    const double kept = 10.0 * std::log10(Power(clean, from) / Power(speech, from));
    std::printf("denoise: the voice alone comes out at %+.2f dB, SNR against itself %.1f dB\n", kept,
                SnrDb(speech, clean, from));
    EXPECT_NEAR(kept, 0.0, 1.5);
    EXPECT_GE(SnrDb(speech, clean, from), 12.0);

    const std::vector<float> clicks = Clicks(speech.size());
    std::vector<float> noisy(speech.size());
    for (size_t i = 0; i < speech.size(); ++i) noisy[i] = speech[i] + clicks[i];
    const std::vector<float> heard = ThroughTheStage(noisy);
    // In the pauses before and after the voice, only clicks are there to hear.
    double clicksIn = 0.0, clicksOut = 0.0;
    for (size_t i = from; i < 48000; ++i) {
        clicksIn += static_cast<double>(clicks[i]) * clicks[i];
        clicksOut += static_cast<double>(heard[i]) * heard[i];
    }
    const double removed = 10.0 * std::log10(clicksIn / clicksOut);
    std::printf("denoise: clicks in the pause %.1f dB quieter\n", removed);
    EXPECT_GE(removed, 10.0);
}

}  // namespace
