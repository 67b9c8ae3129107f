/*
 * Backend helpers: cutting device names at a UTF-8 boundary, the shared probe that explains its
 * failure, and a monotonic nanosecond clock.
 */
#include "audio/backends/AudioBackend.h"

#include <ctime>

std::string truncate_device_name(const std::string& name, size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    size_t cut = maxBytes;
    // Never split a UTF-8 sequence: back off over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

bool AudioBackend::answersWithDevices() {
    std::vector<AudioDeviceInfo> playback;
    std::vector<AudioDeviceInfo> capture;
    if (!listDevices(playback, capture)) {
        lastError_ = "no " + spokenName() + " server answered for this user";
        return false;
    }
    if (playback.empty() && capture.empty()) {
        lastError_ = "the " + spokenName() + " server answered but has no devices";
        return false;
    }
    return true;
}

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before the multiply by a billion, so the product does not
    // wrap as a 32-bit value would.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}
