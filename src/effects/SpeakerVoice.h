#pragma once
// The voices that aim at a kind of person rather than at a shift: each measures the speaker
// (SpeakerEstimate) and sets the pitch and the formant shift that carry them to the target's
// median pitch and tract scale. A speaker already near the target is moved only to the edge of
// the target's middle range, so a woman asking for "Woman" keeps her own voice. Until enough
// voice was heard the speaker is taken for a typical adult; the shifts glide to where the
// figures say, never jump.
#include <cstdint>

#include "config/RelaxedAtomic.h"
#include "effects/SpeakerEstimate.h"

struct SpeakerTarget {
    float pitchHz;  // the target voice's median speaking pitch
    float scale;    // its tract scale, a typical man's being 1
    bool ownKind;   // its kind speaks too: a speaker of it keeps their own pitch
};

// The targets of the voice effects "Woman", "Man", "Child" and "Giant". Whoever asks for a
// child's or a giant's voice wants to sound like one, not like themselves.
constexpr SpeakerTarget kWomanTarget{205.0f, 1.15f, true};
constexpr SpeakerTarget kManTarget{115.0f, 1.0f, true};
constexpr SpeakerTarget kChildTarget{275.0f, 1.25f, false};
constexpr SpeakerTarget kGiantTarget{65.0f, 0.85f, false};

// How far a speaker's pitch may lie from the target's and be kept, in semitones. Away from the
// other kinds of voice (above a woman's, below a man's) every speaker keeps theirs within the
// wide range. Toward them, a speaker of another kind gets the narrow range, so that they land
// well inside the target's voices; one of the target's kind keeps their own pitch up to where
// a pitch alone starts to say another kind (a man of 180 Hz asking for "Man").
constexpr float kPitchKeptNarrow = 1.25f;
constexpr float kPitchKeptWide = 6.0f;
// Of the target's kind is what the tract says, unless the pitch says otherwise. The tract: of
// the target's kind up to kKindTractSure of the way from the target's tract scale to the other
// kind's (kKindApart away), of the other kind from kKindTractNone; a tract beyond the target's,
// away from the other kind, is of the target's kind.
constexpr float kKindApart = 1.15f;
constexpr float kKindTractSure = 0.4f;
constexpr float kKindTractNone = 0.6f;
// The pitch: men and women overlap between their medians (a man of 185 Hz, a woman of 165), so
// a pitch says another kind only this many semitones past the middle between a man's and a
// woman's target pitches, toward the other kind, and surely from kKindPitchNone.
constexpr float kKindPitchSure = 3.5f;
constexpr float kKindPitchNone = 5.5f;
// How far from the target's tract scale a speaker's may stay, in semitones: narrow for a
// speaker of another kind, wide (the spread of one kind's tracts) for one of the target's.
constexpr float kScaleKeptNarrow = 0.2f;
constexpr float kScaleKeptWide = 1.0f;
// Whom a speaker is taken for before any of their voice was heard: between a man and a woman.
// Their own figures take over as their voice is heard, wholly after kHeardEnoughSeconds.
constexpr float kTypicalAdultPitchHz = 155.0f;
constexpr float kTypicalAdultScale = 1.075f;
constexpr float kHeardEnoughSeconds = 1.0f;
// How fast the shifts move, in semitones per second: quickly from the typical adult's figures to
// the speaker's own the first time (a short swoop in the first sentence), slowly after that.
constexpr float kSettleSemitonesPerSecond = 16.0f;
constexpr float kGlideSemitonesPerSecond = 4.0f;

// The semitones that carry `from` to within `below` semitones under `to` and `above` over it:
// none when it is there already, else to the near edge.
float LandingSemitones(float from, float to, float below, float above);

// How much a tract `toward` of the way from the target kind's scale to the other kind's says
// the target's kind: 1 up to kKindTractSure, 0 from kKindTractNone.
float KindCloseness(float toward);

// How much a pitch `beyond` semitones past the middle between the kinds, toward the other kind,
// still says the target's kind: 1 up to kKindPitchSure, 0 from kKindPitchNone.
float PitchKindCloseness(float beyond);

// The middle between a man's and a woman's target pitches, on a log scale.
float KindsMiddlePitchHz();

// A figure `share` of the way from `typical` to `heard` (on a log scale); `typical` while
// nothing was heard.
float TowardHeard(float typical, float heard, float share);

// `current` moved toward `wanted` by at most `most`.
float Glide(float current, float wanted, float most);

struct VoiceShifts {
    float pitch = 0.0f;     // semitones
    float formants = 0.0f;  // semitones, the formants' own place (not relative to the pitch)
};

// The shifts that carry a speaker of `pitchHz` and tract scale `scale` to `target`.
VoiceShifts AimedShifts(float pitchHz, float scale, const SpeakerTarget& target);

class SpeakerVoice {
public:
    bool Prepare(uint32_t sampleRate);
    void Reset();

    // Hears `frames` frames of the speaker and returns the shifts for them, glided from the last.
    VoiceShifts Follow(const float* input, uint32_t frames, uint32_t channels,
                       const SpeakerTarget& target);

    const SpeakerEstimate& Estimate() const { return estimate_; }

private:
    SpeakerEstimate estimate_;
    uint32_t sampleRate_ = 0;
    VoiceShifts now_{};
    bool started_ = false;
    bool settled_ = false;  // the shifts reached the speaker's own figures once
};

// What the last speaker voice that ran measured and applied, for the status: written by the
// audio callback, read by the main thread.
struct SpeakerFigures {
    RelaxedAtomic<float> heardSeconds;
    RelaxedAtomic<float> pitchHz;
    RelaxedAtomic<float> scale;
    RelaxedAtomic<float> pitchShift;
    RelaxedAtomic<float> formantShift;
};
