// The noise suppressor's training companion: the features and targets the trainer learns
// from, computed by the program's own analysis, and the suppressor run over a signal with a
// model file, so the trainer can judge a checkpoint exactly as the program will run it.
//   denoise-tool features RATE NOISY.f32 CLEAN.f32 OUT.f32
//   denoise-tool apply MODEL RATE IN.f32 OUT.f32
//   denoise-tool forward MODEL FEATURES.f32 GAINS.f32
// Signals are raw 32-bit float mono on the [-1, 1] scale.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/denoise/DenoiseAnalysis.h"
#include "audio/denoise/DenoiseModel.h"
#include "audio/denoise/DenoiseNetwork.h"
#include "audio/pipeline/NoiseSuppressor.h"

namespace {

bool ReadFloats(const char* path, std::vector<float>& values) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    values.resize(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return true;
}

bool WriteFloats(const char* path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
    return static_cast<bool>(out);
}

bool LoadModel(const char* path, DenoiseModel& model) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "denoise-tool: cannot read %s\n", path);
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!ParseDenoiseModel(bytes.data(), bytes.size(), model, error)) {
        std::fprintf(stderr, "denoise-tool: %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

// Runs the analysis over a noisy signal and its clean target, hop by hop, and hands each hop's
// start, the noisy features (kDenoiseInputs), the clean log band energies and the ideal gains sqrt(clean / noisy) (at
// most 1) to `visit`. 1 when the signals cannot be read or the rate not taken.
template <typename Visit>
int ForEachHop(uint32_t rate, const char* noisyPath, const char* cleanPath, size_t& length, Visit visit) {
    std::vector<float> noisy, clean;
    if (!ReadFloats(noisyPath, noisy) || !ReadFloats(cleanPath, clean) || noisy.size() != clean.size()) {
        std::fprintf(stderr, "denoise-tool: %s and %s must be readable and of one length\n", noisyPath, cleanPath);
        return 1;
    }
    DenoiseAnalysis analysis;
    if (!analysis.Prepare(rate)) return 1;
    length = noisy.size();
    const size_t hop = analysis.Hop();
    std::vector<float> cleanWindow(2 * hop, 0.0f);
    float noisyFeatures[kDenoiseInputs], cleanFeatures[kDenoiseBands], gains[kDenoiseBands];
    for (size_t start = 0; start + hop <= noisy.size(); start += hop) {
        std::memmove(cleanWindow.data(), cleanWindow.data() + hop, sizeof(float) * hop);
        std::memcpy(cleanWindow.data() + hop, clean.data() + start, sizeof(float) * hop);
        analysis.FeaturesOf(cleanWindow.data(), cleanFeatures);
        analysis.Analyse(noisy.data() + start, noisyFeatures);
        for (int b = 0; b < kDenoiseBands; ++b) {
            gains[b] = std::fmin(1.0f, std::sqrt(std::pow(10.0f, cleanFeatures[b] - noisyFeatures[b])));
        }
        visit(analysis, start, noisyFeatures, cleanFeatures, gains);
    }
    return 0;
}

// Per hop: the noisy features (kDenoiseInputs), the ideal gains, a mask of the bands where the gain means
// something, and the clean and noisy powers.
int Features(uint32_t rate, const char* noisyPath, const char* cleanPath, const char* outPath) {
    std::vector<float> out;
    size_t length = 0;
    const int read = ForEachHop(rate, noisyPath, cleanPath, length,
                                [&out](DenoiseAnalysis&, size_t, const float* noisyFeatures,
                                       const float* cleanFeatures, const float* gains) {
        double cleanPower = 0.0, noisyPower = 0.0;
        for (int b = 0; b < kDenoiseBands; ++b) {
            cleanPower += std::pow(10.0, cleanFeatures[b]);
            noisyPower += std::pow(10.0, noisyFeatures[b]);
        }
        out.insert(out.end(), noisyFeatures, noisyFeatures + kDenoiseInputs);
        out.insert(out.end(), gains, gains + kDenoiseBands);
        // A band no bin reaches, or digital silence, says nothing about the gain.
        for (int b = 0; b < kDenoiseBands; ++b) out.push_back(noisyFeatures[b] > -9.5f ? 1.0f : 0.0f);
        out.push_back(static_cast<float>(std::log10(cleanPower + 1e-10)));
        out.push_back(static_cast<float>(std::log10(noisyPower + 1e-10)));
    });
    if (read != 0) return read;
    return WriteFloats(outPath, out) ? 0 : 1;
}

// The ideal gains applied: what the band layout can do at best with a perfect network.
int Oracle(uint32_t rate, const char* noisyPath, const char* cleanPath, const char* outPath) {
    std::vector<float> out, binGains;
    size_t length = 0;
    const int read = ForEachHop(rate, noisyPath, cleanPath, length,
                                [&](DenoiseAnalysis& analysis, size_t start, const float*, const float*,
                                    const float* gains) {
        out.resize(length, 0.0f);
        binGains.resize(analysis.Bins());
        analysis.Bands().Interpolate(gains, binGains.data());
        analysis.Synthesise(binGains.data(), out.data() + start);
    });
    if (read != 0) return read;
    out.resize(length, 0.0f);
    return WriteFloats(outPath, out) ? 0 : 1;
}

int Apply(const char* modelPath, int rate, const char* inPath, const char* outPath) {
    DenoiseModel model;
    std::vector<float> signal;
    if (!LoadModel(modelPath, model) || !ReadFloats(inPath, signal)) return 1;
    DenoiseState* state = denoise_create_with_model(rate, model);
    if (state == nullptr) {
        std::fprintf(stderr, "denoise-tool: %s does not run at %d Hz: its shape or the rate is refused\n", modelPath,
                     rate);
        return 1;
    }
    std::vector<float> out(signal.size(), 0.0f);
    float frame[kDenoiseFrameSize];
    for (size_t start = 0; start + kDenoiseFrameSize <= signal.size(); start += kDenoiseFrameSize) {
        for (int i = 0; i < kDenoiseFrameSize; ++i) frame[i] = signal[start + i] * 32768.0f;
        denoise_process_frame(state, frame, frame);
        for (int i = 0; i < kDenoiseFrameSize; ++i) out[start + i] = frame[i] / 32768.0f;
    }
    denoise_destroy(state);
    return WriteFloats(outPath, out) ? 0 : 1;
}

int Forward(const char* modelPath, const char* featuresPath, const char* outPath) {
    DenoiseModel model;
    std::vector<float> features;
    if (!LoadModel(modelPath, model) || !ReadFloats(featuresPath, features)) return 1;
    if (model.inputs != kDenoiseInputs) {
        std::fprintf(stderr, "denoise-tool: %s reads %d features a hop, the analysis makes %d\n", modelPath,
                     model.inputs, kDenoiseInputs);
        return 1;
    }
    DenoiseNetwork network;
    network.Prepare(model);
    std::vector<float> out;
    std::vector<float> gains(static_cast<size_t>(model.bands));
    for (size_t row = 0; row + kDenoiseInputs <= features.size(); row += kDenoiseInputs) {
        network.Run(features.data() + row, gains.data());
        out.insert(out.end(), gains.begin(), gains.end());
    }
    return WriteFloats(outPath, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "features" && argc == 6) return Features(static_cast<uint32_t>(std::atoi(argv[2])), argv[3], argv[4], argv[5]);
    if (mode == "oracle" && argc == 6) return Oracle(static_cast<uint32_t>(std::atoi(argv[2])), argv[3], argv[4], argv[5]);
    if (mode == "apply" && argc == 6) return Apply(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    if (mode == "forward" && argc == 5) return Forward(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: denoise-tool features RATE NOISY.f32 CLEAN.f32 OUT.f32\n"
                 "       denoise-tool apply MODEL RATE IN.f32 OUT.f32\n"
                 "       denoise-tool forward MODEL FEATURES.f32 GAINS.f32\n");
    return 2;
}
