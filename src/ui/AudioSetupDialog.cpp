/*
 * Runs the console's audio set-up. SetupAudioProcessing takes a full-screen terminal and writes
 * the banner, then RunAudioSetup closes the open device, builds the context and its device lists,
 * and loads the saved choice. It asks for devices through run_device_dialog only when the saved
 * ones are not to be used or no longer address a device. The dialog writes its answers straight
 * into the global capture and playback indices and the stereo flag, and OpenChosenDevices opens
 * what they name. Every failure prints its reason, and SetupAudioProcessing keeps that reason on
 * screen until a key is pressed.
 */
#include "ui/AudioSetupDialog.h"

#include <functional>
#include <vector>

#include "audio/setup/AudioSetup.h"
#include "audio/setup/DeviceChoice.h"
#include "audio/setup/DeviceWatch.h"
#include "audio/EngineState.h"
#include "ui/Banner.h"
#include "ui/InputCompleteness.h"

namespace {

// This is the -2 the header promises for an empty device list; applicationInit's own -2 is turned
// into -1 below.
constexpr int kSetupNoDevices = -2;

// Asks for one index until the answer addresses a device.
void prompt_device(const Term::Terminal& terminal, const char* kind, uint32_t count,
                   int32_t& index, std::vector<std::string>& history,
                   std::function<bool(std::string)>& complete) {
    // An answer that addresses no device is dropped before the next prompt, so the prompt offers
    // again the index held on entry.
    const int32_t fallback = index;
    do {
        if (!is_valid_device_index(index, count)) index = fallback;
        const std::string answer =
            Term::prompt_multiline(terminal, device_prompt(kind, index), history, complete);
        index = device_from_answer(answer, index);
    } while (!is_valid_device_index(index, count));
}

// The device dialog.
void run_device_dialog(const Term::Terminal& terminal) {
    Term::write("Capture Devices [Usually you have to select your physical microphone device]\n");
    // The offered index is settled and written back before the listing, so prompt_device starts
    // from it.
    gl_deviceCaptureId =
        offered_capture_index(gl_pCaptureDeviceInfos, gl_captureDeviceCount, gl_deviceCaptureId);
    Term::write(device_listing(gl_pCaptureDeviceInfos, gl_captureDeviceCount));

    // Both device prompts share one answer history and one completeness check.
    std::vector<std::string> history;
    std::function<bool(std::string)> complete = [](std::string text) {
        return determine_completeness(std::move(text));
    };
    prompt_device(terminal, "capture", gl_captureDeviceCount, gl_deviceCaptureId, history,
                  complete);

    Term::write("\nPlayback Devices [Usually you have to select your virtual audio/cable device]\n");
    gl_devicePlayId =
        offered_playback_index(gl_pPlaybackDeviceInfos, gl_playbackDeviceCount, gl_devicePlayId);
    Term::write(device_listing(gl_pPlaybackDeviceInfos, gl_playbackDeviceCount));
    prompt_device(terminal, "playback", gl_playbackDeviceCount, gl_devicePlayId, history,
                  complete);

    // The cursor is shown only for the yes/no question and hidden again, as the menus draw with it
    // off.
    Term::write(Term::cursor_on());
    const StereoOptions options = stereo_options(gl_enable_stereo);
    const Term::Result answer =
        Term::prompt("\nEnable stereo microphone?", options.first, options.second, ":", true);
    // With stereo on, the options are "Y" and "n"; any outcome other than Yes or No leaves
    // gl_enable_stereo as it was.
    gl_enable_stereo = stereo_from_answer(answer, gl_enable_stereo);
    Term::write(Term::cursor_off());
}

int RunAudioSetup(const Term::Terminal& terminal, bool useSavedDevices) {
    // The names are emptied first, so the status line shows no device while the set-up runs or
    // after it fails.
    gl_CurrentCaptureDeviceName.clear();
    gl_CurrentPlaybackDeviceName.clear();
    // A set-up chosen by hand replaces waiting for a lost device.
    gl_LostDevice = LostDevice{};
    CloseAudioDevice();
    switch (applicationInit()) {
        case 0:
            break;
        // The context failed: the reason lists what each sound system answered, and with an empty
        // name in use it prints no count line.
        case -2:
            Term::write("Failed to initialize context.\n");
            Term::write(no_devices_reason(gl_context.refused, "", 0, 0));
            return -1;
        default:
            Term::write("Failed to retrieve device information.\n");
            return -1;
    }
    // The saved choice is loaded before the checks below, so they judge the saved indices against
    // the fresh lists.
    LoadSavedDeviceChoice();

    // Without a device of either kind no index can ever be valid: say so and leave the
    // program in the menus without audio.
    if (gl_captureDeviceCount == 0 || gl_playbackDeviceCount == 0) {
        Term::write(gl_captureDeviceCount == 0 ? "No capture devices found.\n"
                                               : "No playback devices found.\n");
        Term::write(no_devices_reason(gl_context.refused, gl_context.backend->spokenName(),
                                      gl_captureDeviceCount, gl_playbackDeviceCount));
        return kSetupNoDevices;
    }

    // The dialog runs when it is asked for, or when either saved index addresses no device in the
    // lists just read.
    if (!useSavedDevices ||
        !is_valid_device_index(gl_deviceCaptureId, gl_captureDeviceCount) ||
        !is_valid_device_index(gl_devicePlayId, gl_playbackDeviceCount)) {
        run_device_dialog(terminal);
    }

    // A nonzero code from OpenChosenDevices is passed up unchanged as this function's result.
    const int result = OpenChosenDevices();
    if (result != 0) {
        Term::write("\nCannot init audio device!");
        // The sound system's own reason, on a line of its own.
        if (!gl_context.lastError.empty()) Term::write("\n" + gl_context.lastError);
    }
    return result;
}

}  // namespace

int SetupAudioProcessing(bool useSavedDevices) {
    const Term::Terminal terminal = Term::Terminal::FullScreen();
    std::string banner;
    menu_add_header(banner);
    Term::write(banner + "\n");
    // Every nonzero result (-1, -2 or the audio layer's code) waits for a key below.
    const int result = RunAudioSetup(terminal, useSavedDevices);
    if (result != 0) {
        // The menus would cover the reason at once: it stays until the user has read it.
        Term::write("\n\nPress any key to continue.");
        Term::read_key();
    }
    return result;
}

std::string no_devices_reason(const std::vector<std::string>& refused, const std::string& inUse,
                              uint32_t captureCount, uint32_t playbackCount) {
    std::string text;
    // For example, refused {"a", "b"} gives "Tried: a;" and then "b." on a line indented by seven
    // spaces, under the first entry; the last entry ends with a full stop.
    for (size_t i = 0; i < refused.size(); ++i) {
        text += (i == 0 ? "Tried: " : "       ") + refused[i] +
                (i + 1 < refused.size() ? ";\n" : ".\n");
    }
    // An empty name means no sound system is in use, and the count line is left out.
    if (!inUse.empty()) {
        text += inUse + " lists " + std::to_string(captureCount) + " capture and " +
                std::to_string(playbackCount) + " playback devices.\n";
    }
    text += "Start your desktop's sound server (PipeWire or PulseAudio) for this user,\n"
            "or choose one of SDL's drivers, for example: SDL_AUDIODRIVER=alsa mvconsole\n";
    return text;
}

StereoOptions stereo_options(bool stereoEnabled) {
    return stereoEnabled ? StereoOptions{"Y", "n"} : StereoOptions{"y", "N"};
}

bool stereo_from_answer(Term::Result answer, bool stereoEnabled) {
    // Yes and No set the flag, and any other result keeps stereoEnabled.
    if (answer == Term::Result::Yes) return true;
    if (answer == Term::Result::No) return false;
    return stereoEnabled;
}
