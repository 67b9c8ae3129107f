#pragma once
// What `mvconsole-ctl status` tells: the settings that shape the voice, the devices and the
// live path as it runs now, for a person (a few lines) and for a program (JSON).
#include <cstdint>
#include <string>
#include <vector>

struct StatusFigures {
    bool processing = false;
    int voiceId = 0;
    std::string voice;  // the main menu's label; empty for none
    int effectId = 0;
    std::string effect;
    bool formants = false;
    double formantShift = 0.0;  // semitones
    int voiceEngine = 0;        // who makes the pitch (VOICE_ENGINE)

    // A voice that aims at a kind of person runs: what it measured of the speaker and the
    // shifts it applies now.
    bool speaker = false;
    double speakerHeardSeconds = 0.0;  // of voice the figures stand on
    double speakerPitchHz = 0.0;
    double speakerScale = 0.0;         // of the vocal tract, a typical man's being 1
    double pitchShift = 0.0;           // semitones
    double formantsShift = 0.0;        // semitones

    bool running = false;  // a device is open
    std::string backend;   // "pipewire", "pulseaudio", "sdl"
    struct Device {
        std::string name;
        uint32_t rate = 0;
        uint32_t channels = 0;
    } capture, playback;
    std::string lost;  // what the status line says is gone; empty while all is well
    uint32_t blockFrames = 0;
    double latencyMs = 0.0;  // added from microphone to cable, the effects' own delay included
    double effectsDelayMs = 0.0;
    uint64_t breaks = 0;
    std::vector<std::pair<std::string, uint64_t>> breakCauses;  // among the latest breaks
    double reserveMs = 0.0;
    double highestReserveMs = 0.0;
    double loadMean = 0.0;  // the callback's time as a share of its period
    double loadMax = 0.0;
};

// The figures now, from the settings and the running device (main thread).
StatusFigures GatherStatus();

// A few lines for a person.
std::string StatusText(const StatusFigures& figures);
// One JSON object, keys as the fields above (`latency_ms`, `load_mean`, ...).
std::string StatusJson(const StatusFigures& figures);
