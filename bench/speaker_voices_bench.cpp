// "Woman", "Man", "Child" and "Giant" on recorded and synthetic speakers, beside Female Pitch, on
// both engines, through mvconsole-render: the median F0 and F2/F3 of what comes out, beside the
// speaker of the other sex in the same language. The recorded speakers are the two actors of
// Fish Fillets NG in Czech and in Dutch (40 s of each, from the game's packages when installed);
// the synthetic ones festival's kal and slt voices, and espeak-ng at 95 and 150 Hz and a woman.
//   build/bench/speaker_voices_bench
//   build/bench/speaker_voices_bench --measure FILE...   F0, F2 and F3 of each file, one line each
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/EspeakVariants.h"
#include "support/SoundFiles.h"
#include "support/VoiceAnalysis.h"

namespace fs = std::filesystem;

namespace {

// Every clip is resampled to and written at this rate, so an actor clip is capped at 40 × 48000 =
// 1,920,000 samples.
constexpr uint32_t kRate = 48000;
constexpr double kClipSeconds = 40.0;
// The festival and espeak-ng voices all read this passage, so the synthetic speakers say the same
// words. It is pasted inside single quotes in a shell command, so it must contain no single quote.
constexpr const char* kText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of "
    "fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob. "
    "We also need a small plastic snake and a big toy frog for the kids.";

// One row of the table. `partner` is matched against the other speakers' `name` by exact string,
// and a name that matches none leaves the cross-sex comparison columns blank.
struct Speaker {
    std::string name;
    bool woman;
    std::string partner;  // the speaker of the other sex in the same language
    std::string path;     // 48 kHz mono
};

// True only when the command exits with status 0. With commands chained by `&&`, any failing step
// makes the whole call false.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The first 40 s of an actor's lines (`-m-` the small fish, `-v-` the big one) in a language.
bool ActorClip(const std::string& language, const std::string& role, const std::string& path) {
    // Without the game's sound folder there is no clip, and `add` reports the speaker as not
    // available here.
    const fs::path sounds = "/usr/share/games/fillets-ng/sound";
    if (!fs::is_directory(sounds)) return false;
    std::vector<std::string> files;
    // Collects every file in each level's language subfolder whose name contains "-m-" or "-v-".
    // Directory order is unspecified, so the sort below keeps the clip the same from run to run.
    for (const auto& level : fs::directory_iterator(sounds)) {
        const fs::path folder = level.path() / language;
        if (!fs::is_directory(folder)) continue;
        for (const auto& line : fs::directory_iterator(folder)) {
            if (line.path().filename().string().find("-" + role + "-") != std::string::npos) {
                files.push_back(line.path().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<float> clip;
    for (const std::string& file : files) {
        SF_INFO info{};
        const std::vector<float> frames = ReadSound(file, info);
        // Files that read as empty are skipped rather than ending the clip.
        if (frames.empty() || info.channels < 1) continue;
        // The Dutch lines are stereo: their channels' mean.
        std::vector<float> mono(frames.size() / info.channels, 0.0f);
        // Frames are interleaved, so sample i belongs to frame i / channels, and each adds its
        // share. For example, stereo 0.4 and 0.2 give 0.3.
        for (size_t i = 0; i < frames.size(); ++i) mono[i / info.channels] += frames[i] / info.channels;
        const std::vector<float> at48 = Resample(mono, static_cast<uint32_t>(info.samplerate), kRate);
        clip.insert(clip.end(), at48.begin(), at48.end());
        // Reading stops once 40 s are gathered. The last file may run past that and is trimmed
        // just below.
        if (clip.size() >= kClipSeconds * kRate) break;
    }
    clip.resize(std::min<size_t>(clip.size(), static_cast<size_t>(kClipSeconds * kRate)));
    // A clip of 10 s (480,000 samples) or less counts as not made, as does a failed write.
    return clip.size() > 10 * kRate && WriteSound(path, 1, kRate, clip);
}

// Writes kText to text.txt in `folder` and synthesises it with text2wave after evaluating `voice`.
// Then sox resamples the result to 48 kHz at `path`, leaving the raw take beside it.
bool Festival(const std::string& voice, const std::string& folder, const std::string& path) {
    const std::string text = folder + "/text.txt";
    const std::string raw = path + ".raw.wav";
    return Shell("printf '%s' '" + std::string(kText) + "' > '" + text + "' && text2wave -eval '(" +
                 voice + ")' '" + text + "' -o '" + raw + "' >/dev/null 2>&1 && sox '" + raw +
                 "' -r 48000 '" + path + "' 2>/dev/null");
}

VoiceMeasure Measure(const std::string& path) {
    const MonoSound sound = ReadMonoSound(path);
    return MeasureVoice(sound.samples, sound.rate);
}

// Signed percent difference from `reference`. For example, 1800 against 1500 gives +20.0.
double Percent(double value, double reference) { return 100.0 * (value / reference - 1.0); }

// How far apart two voices' F2 and F3 lie: the length of their log ratios, in percent.
double Distance(const VoiceMeasure& a, const VoiceMeasure& b) {
    double sum = 0.0;
    // Only F2 and F3 (indices 1 and 2) count. For example, F2 10 % higher and F3 equal give log
    // 1.1 ≈ 0.0953, so the distance is 9.5.
    for (int f = 1; f < 3; ++f) sum += std::pow(std::log(a.formants[f] / b.formants[f]), 2);
    return 100.0 * std::sqrt(sum);
}

}  // namespace

int main(int argc, char** argv) {
    // Measure-only mode prints one line per file and returns, without needing the renderer or a
    // temporary folder.
    if (argc > 1 && std::string(argv[1]) == "--measure") {
        for (int i = 2; i < argc; ++i) {
            const VoiceMeasure m = Measure(argv[i]);
            std::printf("%s F0 %.1f F2 %.0f F3 %.0f voiced %d\n", argv[i], m.f0, m.formants[1],
                        m.formants[2], m.voicedFrames);
        }
        return 0;
    }
    const std::string renderer = std::string(MORAVEL_BINARY_DIR) + "/mvconsole-render";
    char folderName[] = "/tmp/moravel-speakers-XXXXXX";
    // mkdtemp fills in the XXXXXX of `folderName` in place, so every file the bench writes sits in
    // a fresh folder.
    if (access(renderer.c_str(), X_OK) != 0 || mkdtemp(folderName) == nullptr) {
        std::fprintf(stderr, "speaker_voices_bench: needs %s and a folder in /tmp\n", renderer.c_str());
        return 1;
    }
    const std::string folder = folderName;

    std::vector<Speaker> speakers;
    // A speaker is kept only when its file was made. Its partner's name is still recorded, so if
    // the partner was not made, `find` later yields nullptr.
    const auto add = [&](const std::string& name, bool woman, const std::string& partner,
                         bool made, const std::string& path) {
        if (made) speakers.push_back({name, woman, partner, path});
        else std::printf("(%s: not available here)\n", name.c_str());
    };
    for (const char* language : {"cs", "nl"}) {
        const std::string l = language;
        // The small fish ("m") is taken as the woman and the big one ("v") as the man, and each is
        // paired with the other in the same language.
        add(l + " woman", true, l + " man", ActorClip(l, "m", folder + "/" + l + "_w.wav"),
            folder + "/" + l + "_w.wav");
        add(l + " man", false, l + " woman", ActorClip(l, "v", folder + "/" + l + "_m.wav"),
            folder + "/" + l + "_m.wav");
    }
    add("festival slt", true, "festival kal",
        Festival("voice_cmu_us_slt_arctic_hts", folder, folder + "/slt.wav"), folder + "/slt.wav");
    add("festival kal", false, "festival slt",
        Festival("voice_kal_diphone", folder, folder + "/kal.wav"), folder + "/kal.wav");
    const EspeakVariants espeak(folder);
    if (espeak.ready()) {
        // Both espeak men are paired with the espeak woman, while she is paired only with the 95
        // Hz voice.
        speakers.push_back({"espeak woman", true, "espeak 95 Hz", espeak.Speak("w", 200, 116, kText)});
        speakers.push_back({"espeak 95 Hz", false, "espeak woman", espeak.Speak("l", 95, 100, kText)});
        speakers.push_back({"espeak 150 Hz", false, "espeak woman", espeak.Speak("h", 150, 104, kText)});
    }

    std::vector<VoiceMeasure> own;
    // own[i] is the measure of speakers[i]. `find` returns a pointer into `own`, which stays valid
    // because `own` is not changed after this loop.
    for (const Speaker& s : speakers) own.push_back(Measure(s.path));
    const auto find = [&](const std::string& name) -> const VoiceMeasure* {
        for (size_t i = 0; i < speakers.size(); ++i) {
            if (speakers[i].name == name) return &own[i];
        }
        return nullptr;
    };

    std::printf("%-14s %-13s %6s %6s %6s %6s  %s\n", "speaker", "voice", "F0", "F2", "F3",
                "engine", "beside the other speaker (F2, F3; F2/F3 distance)");
    for (size_t i = 0; i < speakers.size(); ++i) {
        const Speaker& s = speakers[i];
        const VoiceMeasure* partner = find(s.partner);
        std::printf("%-14s %-13s %6.1f %6.0f %6.0f\n", s.name.c_str(), "own", own[i].f0,
                    own[i].formants[1], own[i].formants[2]);
        struct Voice {
            int id;
            const char* name;
        };
        // The first row is the other sex's voice and the second the speaker's own, chosen by
        // `s.woman`. Child and Giant are the same for everyone.
        std::vector<Voice> voices = {{s.woman ? 22 : 21, s.woman ? "Man" : "Woman"},
                                     {s.woman ? 21 : 22, s.woman ? "Woman (own)" : "Man (own)"},
                                     {23, "Child"},
                                     {24, "Giant"}};
        // Only men get Female Pitch, inserted second so that it follows the crossed row.
        if (!s.woman) voices.insert(voices.begin() + 1, {6, "Female Pitch"});
        for (const Voice& v : voices) {
            // Every voice is rendered on engine 0 and engine 1, each time into the same out.wav.
            for (const int engine : {0, 1}) {
                const std::string out = folder + "/out.wav";
                if (!Shell(renderer + " --set VOICE_EFFECT=" + std::to_string(v.id) +
                           " --set VOICE_ENGINE=" + std::to_string(engine) + " '" + s.path +
                           "' '" + out + "' >/dev/null 2>&1")) {
                    std::printf("  %s: the render failed\n", v.name);
                    // A failed render prints a note and goes on to the next engine without
                    // measuring.
                    continue;
                }
                const VoiceMeasure m = Measure(out);
                std::printf("%-14s %-13s %6.1f %6.0f %6.0f %6d", "", v.name, m.f0, m.formants[1],
                            m.formants[2], engine);
                // The crossed row and Female Pitch are compared with the partner: F2 and F3 as
                // percent, then their F2/F3 distance.
                const bool crossed = v.id == 6 || v.id == (s.woman ? 22 : 21);
                if (crossed && partner != nullptr) {
                    std::printf("  %+5.1f %% %+5.1f %%; %4.1f %%",
                                Percent(m.formants[1], partner->formants[1]),
                                Percent(m.formants[2], partner->formants[2]), Distance(m, *partner));
                } else if (v.id == (s.woman ? 21 : 22)) {
                    std::printf("  own: F0 %+5.1f %%, F2 %+5.1f %%, F3 %+5.1f %%", Percent(m.f0, own[i].f0),
                                Percent(m.formants[1], own[i].formants[1]),
                                Percent(m.formants[2], own[i].formants[2]));
                }
                std::printf("\n");
            }
        }
    }
    // Removes the clips, the synthesised speech and the renders together.
    fs::remove_all(folder);
    return 0;
}
