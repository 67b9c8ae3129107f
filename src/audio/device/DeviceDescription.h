#pragma once
// One duplex device as every part of the audio engine sees it: which devices, how many
// channels, the rate and period the callback runs at, and how the backend moves the audio.
// The layer fills it from the user's choice and the backend's answers; the backend opens its
// streams by it, the bridge sizes itself by it, and the running device carries it.
#include <cstdint>
#include <string>

#include "audio/device/AudioLimits.h"

// How a backend moves audio, in frames: the chunks each side works in, and what is kept
// against stalls, waiting in the bridge (spare) or held in the server (held).
struct DuplexTiming {
    uint32_t captureChunk = 0;
    uint32_t playbackChunk = 0;
    uint32_t spare = 0;        // captured frames kept waiting beyond a period, at least
    uint32_t spareGrowth = 0;  // how far the spare may grow after the capture side ran dry
    uint32_t held = 0;         // kept in the server instead, for a side that writes what is ready
    uint32_t heldGrowth = 0;   // how far that may grow after the server ran dry
};

// What a playback server holding the reserve is to hold after it ran dry: the reserve it waits
// for before it plays again, and the most it may take (the reserve may grow that far before the
// next break), in frames.
struct ServerReserve {
    uint32_t reserve = 0;
    uint32_t room = 0;
};

struct DeviceDescription {
    struct Side {
        std::string id;         // what opening the device needs; empty: the default device
        uint32_t channels = 0;  // 1 to kMaxChannels, interleaved 32-bit float samples
    };
    Side capture;
    Side playback;
    uint32_t sampleRate = kFallbackRate;  // both sides, and the callback
    uint32_t periodFrames = period_frames(kFallbackRate);  // what the callback gets, every time
    DuplexTiming timing;
};
