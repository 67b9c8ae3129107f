#pragma once
// The audio set-up as the console runs it: the set-up's own screen with the banner, the device
// dialog when the saved devices cannot be used (or always, from the menu's "Setup"), the engine's
// work (src/audio/AudioSetup), and a failure's reason kept on screen until a key is pressed.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/terminal/Terminal.h"

// 0 when a device runs, -1 when the context or its lists failed, -2 when there is no device of
// a kind, or the audio layer's code when the device did not open. The caller redraws its
// screen afterwards.
int SetupAudioProcessing(bool useSavedDevices);

// Why a set-up found no device of a kind, and the way out, a line each: what every sound system
// passed over answered, what the one in use (empty: none) lists, and what to do.
std::string no_devices_reason(const std::vector<std::string>& refused, const std::string& inUse,
                              uint32_t captureCount, uint32_t playbackCount);

// The options of the stereo question; the capital marks the current state.
struct StereoOptions {
    std::string first;
    std::string second;
};
StereoOptions stereo_options(bool stereoEnabled);
// Yes turns stereo on, No turns it off, every other outcome keeps it.
bool stereo_from_answer(Term::Result answer, bool stereoEnabled);
