#pragma once
// Moves the formants of a voice without touching its pitch. Each frame's spectral envelope is
// measured, warped by the asked ratio, and the ratio of the warped envelope to the measured one
// is applied as a minimum-phase filter to the frame; the frames overlap and add. The harmonics
// stay where they are, so the pitch is exactly the input's. The stream comes out a fixed number
// of frames late (`Delay`). Prepare allocates; Process allocates and locks nothing.
#include <cstdint>
#include <vector>

#include "effects/RealFft.h"

// The frame geometry at one rate: a window of about 12 ms (a power of two), a hop of a quarter
// window, an analysis of two windows around it, and the delay that follows from them.
struct FormantFrameSizes {
    uint32_t window;    // frames each filtered frame takes
    uint32_t hop;       // frames between two frames
    uint32_t analysis;  // frames the envelope is measured over: two windows around the frame
    uint32_t fftSize;   // twice the analysis: room for a filtered frame and its decay
    uint32_t liftBins;  // envelope detail kept, in quefrency bins
    uint32_t delay;     // frames from input to output
};
FormantFrameSizes FormantFrameSizesFor(uint32_t sampleRate);

// How far the filter moves the formants of a voice whose pitch moved them already: the asked
// shift less the pitch shift (in semitones).
float FormantWarpSemitones(float formantShift, float pitchSemitones);

class FormantShifter {
public:
    // Sized for `channels` interleaved channels at `sampleRate`; false for a shape it cannot take.
    bool Prepare(uint32_t channels, uint32_t sampleRate);
    bool Prepared() const { return channels_ != 0; }
    uint32_t Channels() const { return channels_; }
    uint32_t Delay() const { return sizes_.delay; }

    // Back to silence: the next frames come out as a fresh stream would.
    void Reset();
    // The stream stops here (the stage was skipped): the next Process starts a fresh one.
    void Interrupt() { interrupted_ = true; }

    // `frames` interleaved frames of `input` into `output` (the same block is allowed). The
    // input is a voice whose pitch, and formants with it, were moved by `pitchSemitones`; the
    // output has that voice's formants moved by `formantSemitones` instead (0 keeps them).
    void Process(const float* input, float* output, uint32_t frames, float pitchSemitones,
                 float formantSemitones);

private:
    bool Allocate(uint32_t channels, uint32_t sampleRate);
    void ProcessFrame(float ratio, bool keepFormants);

    uint32_t channels_ = 0;
    FormantFrameSizes sizes_{};
    uint32_t ringMask_ = 0;
    RealFft fft_;

    std::vector<float> analysisWindow_;   // analysis
    std::vector<float> synthesisWindow_;  // window
    std::vector<float> input_;            // per channel, a ring of the latest input
    std::vector<float> output_;           // per channel, a ring the frames add into
    uint64_t received_ = 0;               // input frames so far
    bool interrupted_ = false;

    std::vector<float> frame_;      // fftSize
    std::vector<float> spectrum_;   // fftSize + 2
    std::vector<float> work_;       // fftSize + 2
    std::vector<float> cepstrum_;   // fftSize
    std::vector<float> power_;      // bins: the analysis power, followed over frames
    std::vector<float> logMagnitude_, envelope_, warped_, raised_;  // bins
    std::vector<float> response_;   // fftSize + 2

    // The level: both powers followed over a few tenths of a second, and the gain between.
    float inputPower_ = 0.0f;
    float outputPower_ = 0.0f;
    float powerWeight_ = 0.0f;
    float gain_ = 1.0f;
    float gainTarget_ = 1.0f;
};
