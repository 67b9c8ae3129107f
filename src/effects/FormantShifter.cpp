#include "effects/FormantShifter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/FormantEnvelope.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The envelope keeps detail down to 3 ms of quefrency: formants about 330 Hz apart stay apart,
// and the harmonics of voices below 330 Hz stay out.
constexpr double kEnvelopeDetailSeconds = 0.003;
// Each frame's power adds 40 % to what was followed (a time constant of about 5 ms).
constexpr float kPowerFollow = 0.4f;
// The spectrum is read down to 60 dB below its peak.
constexpr float kFloorBelowPeak = 1e-6f;
// The filter moves a band by at most 30 dB either way (in natural log units): enough to raise
// a formant out of the valley it moves into, not enough to make a band the voice leaves empty
// (above a lowered pitch) more than faint noise.
constexpr float kMostChange = 30.0f / 8.685889638f;
// Below this a frame is treated as silence and passes unfiltered (about -100 dB a sample).
constexpr float kSilentFramePower = 1e-10f;
// How long the level is followed over, and how far the level correction may go (12 dB).
constexpr double kLevelSeconds = 0.3;
constexpr float kLeastGain = 0.25f;
constexpr float kMostGain = 4.0f;

// 0.5 - 0.5 cos over `length` points, periodic: such windows a quarter apart add up to 2.
void FillHann(std::vector<float>& window, uint32_t length, float scale) {
    window.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        window[i] = scale * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / length));
    }
}

// Blackman's window: its far lower side lobes keep one harmonic out of its neighbours' bins,
// so the valleys between harmonics change less with where the frame falls in the period.
void FillBlackman(std::vector<float>& window, uint32_t length) {
    window.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        const double phase = 2.0 * kPi * i / length;
        window[i] = static_cast<float>(0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
    }
}

}  // namespace

float FormantWarpSemitones(float formantShift, float pitchSemitones) {
    return formantShift - pitchSemitones;
}

FormantFrameSizes FormantFrameSizesFor(uint32_t sampleRate) {
    FormantFrameSizes sizes{};
    // 10 ms in whole hops of a quarter window, at least 32 frames.
    const uint32_t quarter = std::max<uint32_t>(8, static_cast<uint32_t>(std::lround(sampleRate / 400.0)));
    sizes.window = quarter * 4;
    sizes.hop = quarter;
    sizes.analysis = sizes.window * 2;
    sizes.fftSize = 4;
    while (sizes.fftSize < sizes.analysis) sizes.fftSize *= 2;
    const uint32_t lift = static_cast<uint32_t>(std::lround(sampleRate * kEnvelopeDetailSeconds));
    sizes.liftBins = std::clamp(lift, 1u, sizes.fftSize / 2 - 1);
    sizes.delay = sizes.window * 3 / 2 - 1;
    return sizes;
}

bool FormantShifter::Prepare(uint32_t channels, uint32_t sampleRate) {
    channels_ = 0;
    if (channels == 0 || sampleRate == 0) return false;
    try {
        return Allocate(channels, sampleRate);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool FormantShifter::Allocate(uint32_t channels, uint32_t sampleRate) {
    sizes_ = FormantFrameSizesFor(sampleRate);
    if (!fft_.Prepare(sizes_.fftSize)) return false;
    const uint32_t n = sizes_.fftSize;
    const uint32_t bins = n / 2 + 1;
    uint32_t ring = 4;
    while (ring < 2 * n) ring *= 2;
    ringMask_ = ring - 1;
    FillBlackman(analysisWindow_, sizes_.analysis);
    // Overlapping synthesis frames add up to twice the signal; the window halves it.
    FillHann(synthesisWindow_, sizes_.window, 0.5f);
    input_.assign(static_cast<size_t>(channels) * ring, 0.0f);
    output_.assign(static_cast<size_t>(channels) * ring, 0.0f);
    frame_.assign(n, 0.0f);
    spectrum_.assign(n + 2, 0.0f);
    work_.assign(n + 2, 0.0f);
    cepstrum_.assign(n, 0.0f);
    response_.assign(n + 2, 0.0f);
    power_.assign(bins, 0.0f);
    logMagnitude_.assign(bins, 0.0f);
    envelope_.assign(bins, 0.0f);
    warped_.assign(bins, 0.0f);
    raised_.assign(bins, 0.0f);
    powerWeight_ = static_cast<float>(1.0 - std::exp(-1.0 / (kLevelSeconds * sampleRate)));
    channels_ = channels;
    Reset();
    return true;
}

void FormantShifter::Reset() {
    std::fill(input_.begin(), input_.end(), 0.0f);
    std::fill(output_.begin(), output_.end(), 0.0f);
    std::fill(power_.begin(), power_.end(), 0.0f);
    // The stream starts after a window of silence, so the frames that overlap its first
    // samples are there to add up with the others.
    received_ = sizes_.window;
    inputPower_ = outputPower_ = 0.0f;
    gain_ = gainTarget_ = 1.0f;
}

void FormantShifter::Process(const float* input, float* output, uint32_t frames,
                             float pitchSemitones, float formantSemitones) {
    if (!Prepared()) return;
    if (interrupted_) {
        Reset();
        interrupted_ = false;
    }
    const float warp = FormantWarpSemitones(formantSemitones, pitchSemitones);
    const bool keepFormants = !std::isfinite(warp) || std::fabs(warp) < 0.001f;
    const float ratio = keepFormants ? 1.0f : std::exp2(warp / 12.0f);
    const uint32_t ring = ringMask_ + 1;
    const uint32_t firstFrameAt = sizes_.delay + 1;
    const float glide = 1.0f / static_cast<float>(sizes_.hop);
    for (uint32_t f = 0; f < frames; ++f) {
        const size_t at = static_cast<size_t>(f) * channels_;
        const uint32_t slot = static_cast<uint32_t>(received_) & ringMask_;
        for (uint32_t c = 0; c < channels_; ++c) input_[c * static_cast<size_t>(ring) + slot] = input[at + c];
        ++received_;

        // A frame is complete once the two windows of analysis around it have come in.
        if (received_ >= firstFrameAt && (received_ - firstFrameAt) % sizes_.hop == 0) {
            ProcessFrame(ratio, keepFormants);
            if (inputPower_ > kSilentFramePower && outputPower_ > kSilentFramePower) {
                gainTarget_ =
                    std::clamp(std::sqrt(inputPower_ / outputPower_), kLeastGain, kMostGain);
            }
        }

        // Until the lead-in has passed, what comes out is the silence before the stream.
        if (received_ < firstFrameAt + sizes_.window) {
            for (uint32_t c = 0; c < channels_; ++c) output[at + c] = 0.0f;
            if (received_ >= firstFrameAt) {
                const uint32_t out = static_cast<uint32_t>(received_ - firstFrameAt) & ringMask_;
                for (uint32_t c = 0; c < channels_; ++c) output_[c * static_cast<size_t>(ring) + out] = 0.0f;
            }
            continue;
        }
        // The level is compared with the input that this output sample came from.
        const uint32_t out = static_cast<uint32_t>(received_ - firstFrameAt) & ringMask_;
        float inputPower = 0.0f;
        float outputPower = 0.0f;
        gain_ += (gainTarget_ - gain_) * glide;
        for (uint32_t c = 0; c < channels_; ++c) {
            const float x = input_[c * static_cast<size_t>(ring) + out];
            float& sample = output_[c * static_cast<size_t>(ring) + out];
            inputPower += x * x;
            outputPower += sample * sample;
            output[at + c] = sample * gain_;
            sample = 0.0f;
        }
        inputPower_ += (inputPower - inputPower_) * powerWeight_;
        outputPower_ += (outputPower - outputPower_) * powerWeight_;
    }
}

void FormantShifter::ProcessFrame(float ratio, bool keepFormants) {
    const uint32_t n = sizes_.fftSize;
    const uint32_t bins = n / 2 + 1;
    const uint32_t ring = ringMask_ + 1;
    // The analysis takes the latest input; the filtered frame is the window that ends half a
    // window before it.
    const uint64_t analysisStart = received_ - sizes_.analysis;
    const uint64_t frameStart = received_ - sizes_.window * 3 / 2;

    float energy = 0.0f;
    const float perChannel = 1.0f / static_cast<float>(channels_);
    for (uint32_t i = 0; i < sizes_.analysis; ++i) {
        const uint32_t slot = static_cast<uint32_t>(analysisStart + i) & ringMask_;
        float mix = 0.0f;
        for (uint32_t c = 0; c < channels_; ++c) mix += input_[c * static_cast<size_t>(ring) + slot];
        frame_[i] = mix * perChannel * analysisWindow_[i];
        energy += frame_[i] * frame_[i];
    }
    std::fill(frame_.begin() + sizes_.analysis, frame_.end(), 0.0f);

    if (keepFormants || energy < kSilentFramePower * static_cast<float>(sizes_.analysis)) {
        for (uint32_t c = 0; c < channels_; ++c) {
            float* in = input_.data() + c * static_cast<size_t>(ring);
            float* out = output_.data() + c * static_cast<size_t>(ring);
            for (uint32_t i = 0; i < sizes_.window; ++i) {
                const uint32_t slot = static_cast<uint32_t>(frameStart + i) & ringMask_;
                out[slot] += in[slot] * synthesisWindow_[i];
            }
        }
        return;
    }

    fft_.Forward(frame_.data(), spectrum_.data());
    // The power is followed over a few frames: one frame's harmonics and the valleys between
    // them change with where it falls in the pitch period, and a filter that follows that
    // change puts a rough buzz on a held vowel.
    float peak = 0.0f;
    for (uint32_t k = 0; k < bins; ++k) {
        const float re = spectrum_[2 * k], im = spectrum_[2 * k + 1];
        power_[k] += (re * re + im * im - power_[k]) * kPowerFollow;
        peak = std::max(peak, power_[k]);
    }
    const float floor = peak * kFloorBelowPeak + 1e-30f;
    for (uint32_t k = 0; k < bins; ++k) logMagnitude_[k] = 0.5f * std::log(power_[k] + floor);

    TrueEnvelope(fft_, logMagnitude_.data(), envelope_.data(), sizes_.liftBins, raised_.data(),
                 cepstrum_.data(), work_.data());
    WarpEnvelope(envelope_.data(), warped_.data(), bins, ratio);
    for (uint32_t k = 0; k < bins; ++k) {
        warped_[k] = std::clamp(warped_[k] - envelope_[k], -kMostChange, kMostChange);
    }
    MinimumPhaseResponse(fft_, warped_.data(), response_.data(), sizes_.liftBins, cepstrum_.data(),
                         work_.data());

    for (uint32_t c = 0; c < channels_; ++c) {
        const float* in = input_.data() + c * static_cast<size_t>(ring);
        float* out = output_.data() + c * static_cast<size_t>(ring);
        for (uint32_t i = 0; i < sizes_.window; ++i) {
            frame_[i] = in[static_cast<uint32_t>(frameStart + i) & ringMask_] * synthesisWindow_[i];
        }
        std::fill(frame_.begin() + sizes_.window, frame_.end(), 0.0f);
        fft_.Forward(frame_.data(), spectrum_.data());
        for (uint32_t k = 0; k < bins; ++k) {
            const float re = spectrum_[2 * k], im = spectrum_[2 * k + 1];
            const float hr = response_[2 * k], hi = response_[2 * k + 1];
            spectrum_[2 * k] = re * hr - im * hi;
            spectrum_[2 * k + 1] = re * hi + im * hr;
        }
        fft_.Inverse(spectrum_.data(), frame_.data());
        for (uint32_t i = 0; i < n; ++i) out[static_cast<uint32_t>(frameStart + i) & ringMask_] += frame_[i];
    }
}
