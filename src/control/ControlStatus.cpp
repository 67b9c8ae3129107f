/*
 * Builds the status command's replies from one snapshot. GatherStatus reads the user settings and,
 * when a device runs, the engine's counters and speaker figures into StatusFigures. StatusText and
 * StatusJson only format that snapshot, except that the text also reads the manual pitch. Figures
 * past the settings are left as StatusFigures starts them when no device runs.
 */
#include "control/ControlStatus.h"

#include <cstdio>

#include "audio/EngineState.h"
#include "audio/setup/DeviceWatch.h"
#include "config/UserSettings.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectState.h"

namespace {

// snprintf truncates anything past 63 characters, so the result always ends in a NUL.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonDevice(const StatusFigures::Device& device) {
    return "{\"name\": " + JsonString(device.name) + ", \"rate\": " + std::to_string(device.rate) +
           ", \"channels\": " + std::to_string(device.channels) + "}";
}

// 480 frames at 48000 Hz give 10.0 ms; a zero rate gives 0 instead of a division by zero.
double Ms(uint64_t frames, uint32_t rate) { return rate > 0 ? 1000.0 * frames / rate : 0.0; }

// Any id from kWomanVoice through kGiantVoice, both ends included.
bool IsSpeakerVoice(int id) { return id >= kWomanVoice && id <= kGiantVoice; }

// The selected voice, or a position of the chain, aims at a kind of person.
bool SpeakerVoiceSelected(int voiceId) {
    if (IsSpeakerVoice(voiceId)) return true;
    if (voiceId != kVoiceEffectChain) return false;
    // Chain positions are read through uint8_t, as the voice id is, so they compare in the same 0
    // to 255 range.
    for (const RelaxedAtomic<int8_t>* id :
         {&SS_ChainEffect_1, &SS_ChainEffect_2, &SS_ChainEffect_3, &SS_ChainEffect_4}) {
        if (IsSpeakerVoice(static_cast<uint8_t>(id->load()))) return true;
    }
    return false;
}

std::string SpeakerLine(const StatusFigures& s) {
    std::string text = "speaker ";
    // Until kHeardEnoughSeconds of voice are heard, only the time heard is shown, not the pitch or
    // the scale.
    if (s.speakerHeardSeconds < kHeardEnoughSeconds) {
        text += "still being measured (" + Format("%.1f s", s.speakerHeardSeconds) +
                " of voice heard)";
    } else {
        text += Format("%.1f Hz", s.speakerPitchHz) + ", formant scale " +
                Format("%.3f", s.speakerScale) + " (from " +
                Format("%.1f s", s.speakerHeardSeconds) + " of voice)";
    }
    // %+ always prints the sign, so a shift reads +2.00 or -1.50.
    return text + "; shifts now " + Format("%+.2f", s.pitchShift) + " semitones pitch, " +
           Format("%+.2f", s.formantsShift) + " formants\n";
}

}  // namespace

StatusFigures GatherStatus() {
    StatusFigures s;
    s.processing = SS_MORAVEL_ACTIVE;
    s.voiceId = static_cast<uint8_t>(SS_VavorOzodediEffect.load());
    if (const VoiceEffectRow* row = FindVoiceEffect(s.voiceId)) s.voice = row->label;
    // The chain has its own label, which replaces anything FindVoiceEffect returned for that id.
    if (s.voiceId == kVoiceEffectChain) s.voice = "Chain";
    s.effectId = SS_EffectType.load();
    if (const SoundEffectRow* row = FindSoundEffect(s.effectId)) s.effect = row->label;
    s.formants = SS_Formant_Enabled;
    s.formantShift = SS_Formant_Shift.load();
    s.voiceEngine = SS_Voice_Engine.load();

    s.running = isSetupReady && gl_device.duplex != nullptr;
    if (gl_context.backend != nullptr) s.backend = gl_context.backend->name();
    // The lost device is worked out before the running check, so the text can name what is gone
    // even when nothing runs.
    if (gl_LostDevice.what == DeviceLoss::server) {
        s.lost = "the sound server";
    } else if (gl_LostDevice.what != DeviceLoss::none) {
        s.lost = gl_LostDevice.name;
    }
    if (!s.running) return s;

    // The speaker figures are read only when a speaker voice is in use, so the status shows them
    // only then.
    s.speaker = SpeakerVoiceSelected(s.voiceId);
    if (s.speaker) {
        s.speakerHeardSeconds = gl_speakerFigures.heardSeconds.load();
        s.speakerPitchHz = gl_speakerFigures.pitchHz.load();
        s.speakerScale = gl_speakerFigures.scale.load();
        s.pitchShift = gl_speakerFigures.pitchShift.load();
        s.formantsShift = gl_speakerFigures.formantShift.load();
    }

    // One rate serves capture and playback, so both device entries carry the same rate.
    const uint32_t rate = gl_device.sampleRate;
    s.capture = {gl_CurrentCaptureDeviceName, rate, gl_device.capture.channels};
    s.playback = {gl_CurrentPlaybackDeviceName, rate, gl_device.playback.channels};
    s.blockFrames = gl_device.periodFrames;

    const DuplexCounters& counters = gl_device.counters;
    const uint32_t reserve = counters.reserveFrames.load(std::memory_order_relaxed);
    s.reserveMs = Ms(reserve, rate);
    s.highestReserveMs = Ms(counters.highestReserveFrames.load(std::memory_order_relaxed), rate);
    s.effectsDelayMs = Ms(gl_effectsDelayFrames.load(std::memory_order_relaxed), rate);
    // The delay reported is the device's own delay plus the delay the effects add.
    s.latencyMs = Ms(audio_device_delay_frames(&gl_device), rate) + s.effectsDelayMs;

    s.breaks = counters.breaks.load(std::memory_order_relaxed);
    // Only the first min(breaks, kBreakLog) log entries are read. Causes are tallied by name in
    // order of first appearance.
    const uint64_t logged = std::min<uint64_t>(s.breaks, DuplexCounters::kBreakLog);
    for (uint64_t i = 0; i < logged; ++i) {
        const auto cause = static_cast<BreakCause>(
            counters.breakLog[i].cause.load(std::memory_order_relaxed));
        const std::string name = break_cause_name(cause);
        bool counted = false;
        for (auto& entry : s.breakCauses) {
            if (entry.first == name) {
                ++entry.second;
                counted = true;
            }
        }
        if (!counted) s.breakCauses.emplace_back(name, 1);
    }

    const uint64_t callbacks = gl_device.callbacks.load(std::memory_order_relaxed);
    // With 256-frame blocks at 48000 Hz a block lasts about 5,333,333 ns. 1000 callbacks taking
    // 2.67e9 ns in all give a mean load of 0.5. The max is the longest callback over one block.
    const double periodNs = 1e9 * s.blockFrames / rate;
    if (callbacks > 0 && periodNs > 0.0) {
        s.loadMean = counters.callbackNs.load(std::memory_order_relaxed) / (callbacks * periodNs);
        s.loadMax = counters.longestCallbackNs.load(std::memory_order_relaxed) / periodNs;
    }
    return s;
}

std::string StatusText(const StatusFigures& s) {
    std::string voice = s.voice.empty() ? "none" : s.voice;
    // The custom pitch voice shows its manual pitch after the label, e.g. " +3.00".
    if (s.voiceId == kCustomPitchEffect) voice += Format(" %+.2f", SS_Manual_Pitch.load());
    std::string text = std::string("processing ") + (s.processing ? "on" : "off") + "; voice " +
                       voice + "; effect " + (s.effect.empty() ? "none" : s.effect) +
                       "; formants " +
                       (s.formants ? Format("%+.2f semitones", s.formantShift) : "off") +
                       (s.voiceEngine == 1 ? "; the low-latency voice engine" : "") + "\n";
    if (!s.running) {
        // Without a running device the reply stops after the settings line, naming the lost device
        // if there is one.
        text += "no device is running" + (s.lost.empty() ? "" : " (" + s.lost + " is gone)") + "\n";
        return text;
    }
    // The capture rate stands for both devices, since both were given the same rate.
    text += s.capture.name + " -> " + s.playback.name + " via " + s.backend + ", " +
            std::to_string(s.capture.rate) + " Hz, " + std::to_string(s.capture.channels) + " -> " +
            std::to_string(s.playback.channels) + " channels, blocks of " +
            std::to_string(s.blockFrames) + " frames" +
            (s.lost.empty() ? "" : " (" + s.lost + " is gone: waiting for it)") + "\n";
    if (s.speaker) text += SpeakerLine(s);
    text += "delay " + Format("%.1f ms", s.latencyMs) + " (the effects " +
            Format("%.1f ms", s.effectsDelayMs) + "); reserve " + Format("%.1f ms", s.reserveMs) +
            " (at most " + Format("%.1f ms", s.highestReserveMs) + ")\n";
    // Causes follow in parentheses, e.g. "5 breaks (3 A, 2 B)"; with no logged causes only the
    // count is printed.
    text += std::to_string(s.breaks) + " breaks";
    for (size_t i = 0; i < s.breakCauses.size(); ++i) {
        text += (i == 0 ? " (" : ", ") + std::to_string(s.breakCauses[i].second) + " " +
                s.breakCauses[i].first + (i + 1 == s.breakCauses.size() ? ")" : "");
    }
    // Loads are fractions of a block shown as percentages: 0.5 prints as "50.0 %", and %% writes
    // the sign.
    text += "; the processing takes " + Format("%.1f %%", 100.0 * s.loadMean) +
            " of each block on average, " + Format("%.1f %%", 100.0 * s.loadMax) + " at most\n";
    return text;
}

// The speaker object appears only when a speaker voice is in use. Device and load fields are
// always written, holding the snapshot's starting values when nothing runs. Numbers go out with a
// fixed count of decimals.
std::string StatusJson(const StatusFigures& s) {
    // break_causes is an object keyed by cause name, each with its count, in the order the tally
    // found them.
    std::string causes = "{";
    for (size_t i = 0; i < s.breakCauses.size(); ++i) {
        causes += (i ? ", " : "") + JsonString(s.breakCauses[i].first) + ": " +
                  std::to_string(s.breakCauses[i].second);
    }
    causes += "}";
    std::string json = "{";
    json += "\"processing\": " + std::string(s.processing ? "true" : "false");
    json += ", \"voice\": {\"id\": " + std::to_string(s.voiceId) + ", \"label\": " +
            JsonString(s.voice) + "}";
    json += ", \"effect\": {\"id\": " + std::to_string(s.effectId) + ", \"label\": " +
            JsonString(s.effect) + "}";
    json += ", \"formants\": {\"enabled\": " + std::string(s.formants ? "true" : "false") +
            ", \"shift_semitones\": " + Format("%.2f", s.formantShift) + "}";
    json += ", \"voice_engine\": " + std::to_string(s.voiceEngine);
    if (s.speaker) {
        json += ", \"speaker\": {\"heard_seconds\": " + Format("%.1f", s.speakerHeardSeconds) +
                ", \"pitch_hz\": " + Format("%.1f", s.speakerPitchHz) +
                ", \"formant_scale\": " + Format("%.3f", s.speakerScale) +
                ", \"pitch_shift_semitones\": " + Format("%.2f", s.pitchShift) +
                ", \"formant_shift_semitones\": " + Format("%.2f", s.formantsShift) + "}";
    }
    json += ", \"running\": " + std::string(s.running ? "true" : "false");
    json += ", \"backend\": " + JsonString(s.backend);
    json += ", \"lost\": " + JsonString(s.lost);
    json += ", \"capture\": " + JsonDevice(s.capture);
    json += ", \"playback\": " + JsonDevice(s.playback);
    json += ", \"block_frames\": " + std::to_string(s.blockFrames);
    json += ", \"latency_ms\": " + Format("%.1f", s.latencyMs);
    json += ", \"effects_delay_ms\": " + Format("%.1f", s.effectsDelayMs);
    json += ", \"breaks\": " + std::to_string(s.breaks);
    json += ", \"break_causes\": " + causes;
    json += ", \"reserve_ms\": " + Format("%.1f", s.reserveMs);
    json += ", \"reserve_highest_ms\": " + Format("%.1f", s.highestReserveMs);
    json += ", \"load_mean\": " + Format("%.4f", s.loadMean);
    json += ", \"load_max\": " + Format("%.4f", s.loadMax);
    return json + "}\n";
}
