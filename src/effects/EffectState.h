#pragma once
// The state the voice effects, the sound effects and the bass/treble stage keep between blocks.
// Only the audio callback touches it, except that the processing-state lifecycle
// (src/audio/ProcessingState) builds, releases and resets it while no device runs. Defined in
// src/app/MoravelConsole.cpp.
#include <cstdint>

#include <soundtouch/SoundTouch.h>

#include "effects/EffectBassTreble.h"
#include "effects/FormantShifter.h"
#include "effects/SpeakerVoice.h"
#include "effects/StageBlock.h"
#include "effects/VoiceEngine.h"

// Positions of the voice effect chain; each has its own pitch processor and effect state.
constexpr int kChainPositions = 4;
// Frames each bass/treble work buffer holds: a channel of the largest block.
constexpr uint32_t kBassTrebleBufferFrames = kMaxPeriodFrames;

extern soundtouch::SoundTouch soundTouch[kChainPositions];
// The low-latency engine of each chain position, and the one that moves the formants of a
// voice no pitch effect touched.
extern VoiceEngine gl_voiceEngine[kChainPositions];
extern VoiceEngine gl_formantEngine;
// "Woman", "Man", "Child" and "Giant": what each chain position measured of the speaker, and
// what the last of them to run measured and applied (also read by the status).
extern SpeakerVoice gl_speakerVoice[kChainPositions];
extern SpeakerFigures gl_speakerFigures;

extern EffectBassTreble gl_BassTreble_1;
extern EffectBassTreble gl_BassTreble_2;
extern float gl_BassTreble_Buffer_1[kBassTrebleBufferFrames];
extern float gl_BassTreble_Buffer_2[kBassTrebleBufferFrames];

// The formant stage's filter and its stream.
extern FormantShifter gl_formantShifter;

// Robot: one sine period and a phase per chain position.
extern float* gl_soundFreq;
extern int32_t gl_soundFreqTotal;
extern int32_t gl_soundFreqIdx_1;
extern int32_t gl_soundFreqIdx_2;
extern int32_t gl_soundFreqIdx_3;
extern int32_t gl_soundFreqIdx_4;

// Alien: two alternating fragment buffers.
extern float* gl_fragmentBuffer1;
extern float* gl_fragmentBuffer2;
extern int32_t gl_fragmentBufferIdx1[kChainPositions];
extern int32_t gl_fragmentBufferIdx2[kChainPositions];
extern int32_t SS_FRAGMENT_BUFFER_SIZE;

// Clone: the delay line.
extern float* SS_Voice_Buffer;
extern int32_t SS_VOICE_BUFFER_SIZE;
extern int32_t SS_voiceStart[kChainPositions];

// Mutation and Atari: the sweeping and stepping pitch.
extern float SS_VariablePitch_Value[kChainPositions];
extern float SS_VariablePitch_Value_Offset[kChainPositions];
extern int32_t SS_VariableTempValue[kChainPositions];

// The sound effects' shared delay buffer.
extern float* SS_EffectBuffer;
extern int32_t SS_ECHO_EFFECT_SIZE;
extern int32_t SS_effectStart;
extern int32_t SS_reverseStart;
