// The voices the formant control makes, measured: festival's male and female voices on the
// same passage, each through mvconsole-render with the settings the README lists, and the
// pitch (median F0) and formants (median F1 to F3) of every result beside the voices
// themselves and beside the pitch effect alone. Needs festival's kal and us-slt-hts voices.
//   build/bench/formant_voices_bench
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/SoundFiles.h"
#include "support/VoiceAnalysis.h"

namespace {

constexpr const char* kPassage =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of "
    "fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob.";

using Voice = MonoSound;

Voice Load(const std::string& path) { return ReadMonoSound(path); }

void Print(const std::string& what, const Voice& voice) {
    const VoiceMeasure m = MeasureVoice(voice.samples, voice.rate);
    std::printf("%-44s %6.1f %6.0f %6.0f %6.0f %7.1f\n", what.c_str(), m.f0, m.formants[0],
                m.formants[1], m.formants[2], m.levelDb);
}

struct Setting {
    const char* name;
    const char* from;  // "his" or "hers"
    int pitch;         // MANUAL_PITCH of Custom Pitch
    int shift;         // FORMANT_SHIFT
};

}  // namespace

// A private folder for the files, and a path in it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        char pattern[] = "/tmp/formant_voices_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

int main() {
    const Folder dir;
    std::ofstream(dir / "passage.txt") << kPassage;
    const std::string renderer = std::string(MORAVEL_BINARY_DIR) + "/mvconsole-render";
    Voice his, hers;
    for (const auto& [voice, festival] : {std::pair<Voice*, const char*>{&his, "voice_kal_diphone"},
                                          {&hers, "voice_cmu_us_slt_arctic_hts"}}) {
        const std::string wav = dir / (std::string(festival) + ".wav");
        const std::string command = std::string("text2wave -eval '(") + festival + ")' '" +
                                    (dir / "passage.txt") + "' -o '" + wav + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) *voice = Load(wav);
        if (voice->samples.empty()) {
            std::fprintf(stderr, "festival with its %s voice is needed\n", festival);
            return 1;
        }
    }
    // Both at 48 kHz, the rate a desktop's microphone most often runs at.
    his = Voice{Resample(his.samples, his.rate, 48000), 48000};
    hers = Voice{Resample(hers.samples, hers.rate, 48000), 48000};
    WriteSound(dir / "his.wav", 1, 48000, his.samples);
    WriteSound(dir / "hers.wav", 1, 48000, hers.samples);

    const Setting settings[] = {
        {"man to woman", "his", 900, 330},
        {"woman to man", "hers", -900, -330},
        {"man to child", "his", 1500, 600},
        {"woman to child", "hers", 600, 300},
        {"man to giant", "his", -700, -500},
    };
    std::printf("%-44s %6s %6s %6s %6s %7s\n", "", "F0 Hz", "F1", "F2", "F3", "dB");
    Print("his voice (festival kal)", his);
    Print("her voice (festival us-slt-hts)", hers);
    for (const Setting& s : settings) {
        for (const bool formants : {false, true}) {
            std::string args = " --set VOICE_EFFECT=14 --set MANUAL_PITCH=" + std::to_string(s.pitch);
            if (formants) {
                args += " --set FORMANT_ENABLED=1 --set FORMANT_SHIFT=" + std::to_string(s.shift);
            }
            const std::string out = dir / "out.wav";
            const std::string command = renderer + args + " '" + (dir / s.from) + ".wav' '" + out +
                                        "' 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "%s failed\n", command.c_str());
                return 1;
            }
            char label[128];
            if (formants) {
                std::snprintf(label, sizeof label, "%s: pitch %+d, formants %+d", s.name, s.pitch,
                              s.shift);
            } else {
                std::snprintf(label, sizeof label, "%s: pitch %+d alone", s.name, s.pitch);
            }
            Print(label, Load(out));
        }
    }
    return 0;
}
