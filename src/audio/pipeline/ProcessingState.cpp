/*
 * Builds, releases and resets the globals the processing callback works on. ComputeProcessingSizes
 * turns a channel count and rate into buffer lengths. InitializeProcessingState allocates every
 * new buffer and prepares the formant shifter and voice engines before replacing any global
 * buffer; it then swaps the buffers in, restarts their positions, recreates the noise suppressors,
 * sets the bass/treble filters and sets gl_soundTouchInitialized last. ResetProcessingState goes
 * further than ReleaseProcessingState, also returning flags, converter, positions and pitch
 * processors to their start.
 */
#include "audio/pipeline/ProcessingState.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "audio/EngineState.h"
#include "audio/device/AudioLimits.h"
#include "audio/pipeline/NoiseRemoval.h"
#include "audio/pipeline/NoiseSuppressor.h"
#include "config/UserSettings.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectState.h"

namespace {

// Value-initialised, so every float starts at 0; nothrow new returns null instead of throwing,
// which is what the allocation check in InitializeProcessingState tests.
float* NewCleared(int32_t count) { return new (std::nothrow) float[count](); }

// Nulls the pointer after deleting it, so a second Release of the same global does nothing.
template <typename T>
void Release(T*& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

template <typename T, size_t N>
void Zero(T (&values)[N]) {
    std::fill(std::begin(values), std::end(values), T{});
}

// Leaves both handles null, which DenoiseReady in the callback treats as noise removal not
// available.
void DestroySuppressors() {
    if (gl_DenoiseState_1 != nullptr) denoise_destroy(gl_DenoiseState_1);
    gl_DenoiseState_1 = nullptr;
    if (gl_DenoiseState_2 != nullptr) denoise_destroy(gl_DenoiseState_2);
    gl_DenoiseState_2 = nullptr;
}

}  // namespace

// Worked example at 2 channels and 48000 Hz: echo is 96000 / 4 = 24000, so 2E is 48000 and equals
// R, and effectBuffer is 48000 unless 2 × kChorusFrames is larger. The sine table keeps at least
// one entry even when the rate is below kRobotToneHz.
ProcessingSizes ComputeProcessingSizes(uint32_t channels, uint32_t sampleRate) {
    ProcessingSizes sizes{};
    const uint32_t echo = (channels * sampleRate) / 4u;
    sizes.sineTable = static_cast<int32_t>(std::max(sampleRate / kRobotToneHz, 1u));
    sizes.fragment = static_cast<int32_t>(channels * kAlienFragmentFrames);
    sizes.voiceBuffer = static_cast<int32_t>(channels * std::max(sampleRate, kCloneDelayFrames));
    sizes.echoSize = static_cast<int32_t>(echo);
    // R floats hold every ring at 1 or 2 channels; more channels or very low rates get room
    // for Ghost's 2E ring and the Chorus ring too.
    sizes.effectBuffer =
        static_cast<int32_t>(std::max({sampleRate, 2u * echo, channels * kChorusFrames}));
    return sizes;
}

// Worked example for length 4: the increment is π/2, giving sin 0, sin π/2, sin π and sin 3π/2,
// about 0, 1, 0 and -1. Needs a length of at least 1, which ComputeProcessingSizes provides.
void FillSineTable(float* table, int32_t length) {
    constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;
    const float increment = static_cast<float>(kTwoPi / length);
    float phase = 0.0f;
    for (int32_t i = 0; i < length; ++i) {
        table[i] = std::sin(phase);
        phase += increment;
    }
}

namespace {

// Prepares every voice engine, then every speaker voice, then the formant engine, stopping at the
// first that fails.
bool PrepareVoiceEngines(uint32_t channels, uint32_t sampleRate) {
    for (VoiceEngine& engine : gl_voiceEngine) {
        if (!engine.Prepare(channels, sampleRate)) return false;
    }
    for (SpeakerVoice& voice : gl_speakerVoice) {
        if (!voice.Prepare(sampleRate)) return false;
    }
    return gl_formantEngine.Prepare(channels, sampleRate);
}

}  // namespace

bool InitializeProcessingState(uint32_t channels, uint32_t sampleRate) {
    if (channels == 0 || channels > SOUNDTOUCH_MAX_CHANNELS || sampleRate == 0) return false;

    const ProcessingSizes sizes = ComputeProcessingSizes(channels, sampleRate);
    float* sine = NewCleared(sizes.sineTable);
    float* fragment1 = NewCleared(sizes.fragment);
    float* fragment2 = NewCleared(sizes.fragment);
    float* voice = NewCleared(sizes.voiceBuffer);
    float* effect = NewCleared(sizes.effectBuffer);
    // On failure only the new buffers are freed (delete[] of null does nothing) and the old
    // globals stay, though objects prepared before the failing one keep their new preparation.
    if (sine == nullptr || fragment1 == nullptr || fragment2 == nullptr || voice == nullptr ||
        effect == nullptr || !gl_formantShifter.Prepare(channels, sampleRate) ||
        !PrepareVoiceEngines(channels, sampleRate)) {
        delete[] sine;
        delete[] fragment1;
        delete[] fragment2;
        delete[] voice;
        delete[] effect;
        return false;
    }

    // Only reached when everything above succeeded; the callback compares this count with the
    // capture channels before processing.
    gl_channelCount = channels;
    for (soundtouch::SoundTouch& processor : soundTouch) {
        processor.setChannels(channels);
        processor.setSampleRate(sampleRate);
    }

    FillSineTable(sine, sizes.sineTable);
    delete[] gl_soundFreq;
    gl_soundFreq = sine;
    gl_soundFreqTotal = sizes.sineTable;
    // A phase still inside the new table is kept, so a running tone carries on; one beyond it, say
    // 300 for a table of 200 entries, restarts at 0.
    for (int32_t* phase : {&gl_soundFreqIdx_1, &gl_soundFreqIdx_2, &gl_soundFreqIdx_3,
                           &gl_soundFreqIdx_4}) {
        if (*phase < 0 || *phase >= gl_soundFreqTotal) *phase = 0;
    }

    delete[] gl_fragmentBuffer1;
    delete[] gl_fragmentBuffer2;
    gl_fragmentBuffer1 = fragment1;
    gl_fragmentBuffer2 = fragment2;
    SS_FRAGMENT_BUFFER_SIZE = sizes.fragment;
    // Each chain position restarts with the first fragment index at the start and the second at
    // the last entry.
    for (int k = 0; k < kChainPositions; ++k) {
        gl_fragmentBufferIdx1[k] = 0;
        SS_voiceStart[k] = 0;
        gl_fragmentBufferIdx2[k] = sizes.fragment - 1;
    }

    SS_VOICE_BUFFER_SIZE = sizes.voiceBuffer;
    delete[] SS_Voice_Buffer;
    SS_Voice_Buffer = voice;

    delete[] SS_EffectBuffer;
    SS_EffectBuffer = effect;
    SS_ECHO_EFFECT_SIZE = sizes.echoSize;
    SS_effectStart = 0;
    SS_reverseStart = -1;

    // A set-up normally destroys the states first; any left over are replaced, not leaked.
    DestroySuppressors();
    // Both states are created whatever the channel count; a null result leaves DenoiseReady false,
    // so noise removal is skipped.
    gl_DenoiseState_1 = denoise_create(static_cast<int>(sampleRate));
    gl_DenoiseState_2 = denoise_create(static_cast<int>(sampleRate));

    // Both filters get the same pair of gains even if a menu changes them meanwhile.
    const double bass = gl_bass.load();
    const double treble = gl_treble.load();
    gl_BassTreble_1.ProcessInitialize(static_cast<float>(sampleRate));
    gl_BassTreble_1.SetBassTreble(bass, treble);
    gl_BassTreble_2.ProcessInitialize(static_cast<float>(sampleRate));
    gl_BassTreble_2.SetBassTreble(bass, treble);

    // Set last, so the callback, which rebuilds while this is false, never processes with
    // half-built state.
    gl_soundTouchInitialized = true;
    return true;
}

void ConfigurePitchProcessor(soundtouch::SoundTouch& processor) {
    processor.setChannels(2);
    processor.setSampleRate(kFallbackRate);
    processor.setTempoChange(0.0);
    processor.setRateChange(0.0);
    processor.setSetting(SETTING_USE_QUICKSEEK, 0);
    processor.setSetting(SETTING_USE_AA_FILTER, 1);
    processor.setSetting(SETTING_SEQUENCE_MS, 40);
    processor.setSetting(SETTING_SEEKWINDOW_MS, 15);
    processor.setSetting(SETTING_OVERLAP_MS, 8);
    processor.setPitchSemiTones(12);
}

void ResetPitchEffects() {
    for (int i = 0; i < kChainPositions; ++i) {
        SS_VariablePitch_Value[i] = 0.0f;
        SS_VariablePitch_Value_Offset[i] = 0.1f;
        SS_VariableTempValue[i] = 6;
    }
    for (soundtouch::SoundTouch& processor : soundTouch) ConfigurePitchProcessor(processor);
}

void ReleaseProcessingState() {
    DestroySuppressors();
    Release(gl_soundFreq);
    Release(gl_fragmentBuffer1);
    Release(gl_fragmentBuffer2);
    Release(SS_Voice_Buffer);
}

// Clearing gl_soundTouchInitialized and gl_ChannelConversionInitialized makes the next callback
// block rebuild the processing state and, when channel counts differ, the converter.
void ResetProcessingState() {
    ReleaseProcessingState();
    Release(SS_EffectBuffer);
    gl_soundTouchInitialized = false;
    gl_ChannelConversionInitialized = false;
    gl_converter = ChannelConverter{};
    gl_channelCount = 0;
    isSetupReady = false;

    Zero(originalInputVoice);
    SS_Microphone_SilanceCount = 0;
    gl_BassTreble_1 = EffectBassTreble();
    gl_BassTreble_2 = EffectBassTreble();
    Zero(gl_BassTreble_Buffer_1);
    Zero(gl_BassTreble_Buffer_2);
    Zero(m_noiseBufferInput);
    Zero(m_noiseBufferOutput);
    m_noiseBufferInputSize = m_noiseBufferOutputSize = 0;

    gl_soundFreqTotal = 0;
    gl_soundFreqIdx_1 = gl_soundFreqIdx_2 = gl_soundFreqIdx_3 = gl_soundFreqIdx_4 = 0;
    Zero(gl_fragmentBufferIdx1);
    Zero(gl_fragmentBufferIdx2);
    SS_FRAGMENT_BUFFER_SIZE = 0;
    SS_VOICE_BUFFER_SIZE = 0;
    Zero(SS_voiceStart);
    SS_ECHO_EFFECT_SIZE = 0;
    SS_effectStart = 0;
    SS_reverseStart = -1;

    for (soundtouch::SoundTouch& processor : soundTouch) processor.clear();
    ResetPitchEffects();
    gl_formantShifter.Reset();
    for (VoiceEngine& engine : gl_voiceEngine) engine.Reset();
    gl_formantEngine.Reset();
    for (SpeakerVoice& voice : gl_speakerVoice) voice.Reset();
}
