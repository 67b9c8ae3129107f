#pragma once
// The low-latency voice engine: pitch-synchronous overlap-add with the formants built in. Marks
// are placed a period apart on the voice as it comes in (the period from PitchTracker, each mark
// where the period before it best matches the period before the last one), and the output is
// made of grains, one per output mark, spaced a period divided by the pitch ratio. Each grain is
// the input around the newest mark whose grain can already be read, resampled by the formant
// ratio: the formants move by that ratio, whatever the pitch. Where nothing repeats (s, f, sh,
// silence) the marks keep a short fixed spacing and the output marks keep it too, so no pitch
// is made up. The grains' windows meet half-way between output marks and fade into each other
// over a quarter of the spacing, so they always add up to one.
//
// The voice comes out about a period and a half late for a pitch shift upward, a little more
// downward (`Delay`, followed as it runs). Prepare allocates; Process allocates and locks
// nothing, and the output does not depend on how the stream is cut into blocks.
#include <cstdint>
#include <vector>

#include "effects/PitchTracker.h"

// The part of an output mark's spacing over which two grains fade into each other.
constexpr float kGrainFade = 0.25f;

// The weight of a grain at output time `t` whose mark is at 0, whose previous neighbour is
// `before` earlier and next `after` later: 1 between the half-way points, fading over
// kGrainFade of the spacing around each of them, so neighbouring grains add up to one.
float GrainWeight(double t, double before, double after);

class VoiceEngine {
public:
    // Sized for `channels` interleaved channels at `sampleRate`; false for a shape it cannot take.
    bool Prepare(uint32_t channels, uint32_t sampleRate);
    bool Prepared() const { return channels_ != 0; }
    uint32_t Channels() const { return channels_; }

    // Back to silence: the next frames come out as a fresh stream would.
    void Reset();

    // `frames` interleaved frames of `input` into `output` (the same block is allowed): the pitch
    // moved by `pitchRatio` and the formants by `formantRatio` (both 1: the voice as it was).
    void Process(const float* input, float* output, uint32_t frames, float pitchRatio,
                 float formantRatio);

    // How late the voice comes out now, in frames (followed over the last half second).
    uint32_t Delay() const;

private:
    struct Mark {
        uint64_t at = 0;       // input frame
        float period = 0.0f;   // frames to the mark before (voiced), or the quiet spacing
        bool voiced = false;
    };
    void PlaceMarks();
    void PlaceVoicedMark(float period);
    void PlaceGrains(uint64_t now, float pitchRatio, float formantRatio);
    const Mark* NewestReadable(uint64_t now, float pitchRatio, float formantRatio, double* hop) const;
    void AddGrain(const Mark& mark, uint64_t now, double after, float formantRatio);
    float Mono(uint64_t frame) const { return mono_[static_cast<uint32_t>(frame) & mask_]; }
    float Input(uint32_t channel, double at) const;

    uint32_t channels_ = 0;
    PitchTracker tracker_;
    uint32_t mask_ = 0;               // of the rings below, per channel
    std::vector<float> input_;        // per channel, the latest input
    std::vector<float> mono_;         // the channels' mean
    std::vector<float> output_;       // per channel, what the grains added
    uint64_t received_ = 0;           // input frames so far: the next one's index

    static constexpr uint32_t kMarks = 16;
    Mark marks_[kMarks];
    uint32_t markCount_ = 0;          // marks placed so far (the ring holds the last kMarks)
    float quietSpacing_ = 0.0f;       // marks where nothing repeats
    uint32_t searchStep_ = 1;         // the match is first sought every searchStep_ frames

    double nextGrain_ = 0.0;          // output frame of the next grain's mark
    double lastSpacing_ = 0.0;        // output frames from the last grain's mark to it
    double delay_ = 0.0;              // output mark less input mark, followed
};
