#include "effects/SpeakerVoice.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectState.h"

float LandingSemitones(float from, float to, float below, float above) {
    if (!(from > 0.0f) || !(to > 0.0f)) return 0.0f;
    const float away = 12.0f * std::log2(to / from);
    if (away > below) return away - below;
    if (away < -above) return away + above;
    return 0.0f;
}

float Glide(float current, float wanted, float most) {
    // Exactly `wanted` once within reach, so that arriving can be told.
    if (std::fabs(wanted - current) <= most) return wanted;
    return current + (wanted > current ? most : -most);
}

float TowardHeard(float typical, float heard, float share) {
    if (!(heard > 0.0f)) return typical;
    return typical * std::pow(heard / typical, share);
}

float KindCloseness(float toward) {
    return std::clamp((kKindTractNone - toward) / (kKindTractNone - kKindTractSure), 0.0f, 1.0f);
}

float PitchKindCloseness(float beyond) {
    return std::clamp((kKindPitchNone - beyond) / (kKindPitchNone - kKindPitchSure), 0.0f, 1.0f);
}

float KindsMiddlePitchHz() { return std::sqrt(kManTarget.pitchHz * kWomanTarget.pitchHz); }

VoiceShifts AimedShifts(float pitchHz, float scale, const SpeakerTarget& target) {
    // The other kinds of voice lie toward a typical adult's pitch, and their tracts with them:
    // a higher voice, a shorter tract.
    const bool othersBelow = target.pitchHz > kTypicalAdultPitchHz;
    const float side = othersBelow ? -1.0f : 1.0f;
    const float middle = 12.0f * std::log2(KindsMiddlePitchHz() / target.pitchHz) * side;
    float closeness = 0.0f;
    if (target.ownKind && pitchHz > 0.0f && scale > 0.0f) {
        const float pitchToward = 12.0f * std::log2(pitchHz / target.pitchHz) * side;
        const float tractToward = std::log(scale / target.scale) / std::log(kKindApart) * side;
        closeness = KindCloseness(tractToward) * PitchKindCloseness(pitchToward - middle);
    }
    // A speaker of the target's kind keeps their pitch up to where a pitch alone starts to say
    // another kind.
    const float reach = middle + kKindPitchSure;
    const float toward = kPitchKeptNarrow + (reach - kPitchKeptNarrow) * closeness;
    const float below = othersBelow ? toward : kPitchKeptWide;
    const float above = othersBelow ? kPitchKeptWide : toward;
    const float kept = kScaleKeptNarrow + (kScaleKeptWide - kScaleKeptNarrow) * closeness;
    return VoiceShifts{LandingSemitones(pitchHz, target.pitchHz, below, above),
                       LandingSemitones(scale, target.scale, kept, kept)};
}

bool SpeakerVoice::Prepare(uint32_t sampleRate) {
    sampleRate_ = sampleRate;
    const bool prepared = estimate_.Prepare(sampleRate);
    Reset();
    return prepared;
}

void SpeakerVoice::Reset() {
    estimate_.Reset();
    now_ = VoiceShifts{};
    started_ = settled_ = false;
}

VoiceShifts SpeakerVoice::Follow(const float* input, uint32_t frames, uint32_t channels,
                                 const SpeakerTarget& target) {
    estimate_.Push(input, frames, channels);
    // Each median is a scan of its histogram: read once a block.
    const float heardSeconds = estimate_.HeardSeconds();
    const float measuredPitch = estimate_.PitchHz();
    const float measuredScale = estimate_.FormantScale();
    // The speaker's own figures take over from the typical adult's as their voice is heard.
    const float heard = std::min(heardSeconds / kHeardEnoughSeconds, 1.0f);
    const float pitch = TowardHeard(kTypicalAdultPitchHz, measuredPitch, heard);
    const float scale = TowardHeard(kTypicalAdultScale, measuredScale, heard);
    const VoiceShifts wanted = AimedShifts(pitch, scale, target);
    if (!started_) {
        now_ = wanted;
        started_ = true;
    } else if (sampleRate_ > 0) {
        const float rate = settled_ ? kGlideSemitonesPerSecond : kSettleSemitonesPerSecond;
        const float most = rate * static_cast<float>(frames) / static_cast<float>(sampleRate_);
        now_.pitch = Glide(now_.pitch, wanted.pitch, most);
        now_.formants = Glide(now_.formants, wanted.formants, most);
        const bool arrived = now_.pitch == wanted.pitch && now_.formants == wanted.formants;
        settled_ = settled_ || (heard == 1.0f && arrived);
    }
    gl_speakerFigures.heardSeconds = heardSeconds;
    gl_speakerFigures.pitchHz = measuredPitch;
    gl_speakerFigures.scale = measuredScale;
    gl_speakerFigures.pitchShift = now_.pitch;
    gl_speakerFigures.formantShift = now_.formants;
    return now_;
}
