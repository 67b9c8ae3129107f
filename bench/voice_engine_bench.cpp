// The low-latency voice engine beside the pitch processors with the formant stage, in the same
// run, through mvconsole-render: how late a voiced burst comes out (95 and 150 Hz voices) and
// how long it keeps its old pitch, the pitch and formants of speech made 1.6 times higher with
// formants 1.2 times higher beside espeak-ng's own voice of that scale, the mel-cepstral distance
// to it, two recorded speakers made each other, and the speed.
//   build/bench/voice_engine_bench
#include <algorithm>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "effects/RealFft.h"
#include "support/EspeakVariants.h"
#include "support/Signals.h"
#include "support/SoundFiles.h"
#include "support/VoiceAnalysis.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 48000;
constexpr const char* kText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of "
    "fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob.";

struct Setting {
    const char* name;
    std::string args;
};

const std::string kWoman = " --set VOICE_EFFECT=14 --set MANUAL_PITCH=800 --set FORMANT_ENABLED=1 "
                           "--set FORMANT_SHIFT=300";
const std::string kMale = " --set VOICE_EFFECT=5";
const std::string kEngine = " --set VOICE_ENGINE=1";

// The bench's files, removed at the end.
struct Scratch {
    std::string path;
    Scratch() {
        char pattern[] = "/tmp/voice_engine_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string Whole(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

std::string Renderer() { return std::string(MORAVEL_BINARY_DIR) + "/mvconsole-render"; }

// Renders `input` with `args`; the renderer's speed (times real time) goes to `speed`.
std::vector<float> Render(const Scratch& dir, const std::vector<float>& input, int channels,
                          const std::string& args, double* speed = nullptr) {
    const std::string in = dir / "in.wav", out = dir / "out.wav", log = dir / "log";
    if (!WriteSound(in, channels, kRate, input)) return {};
    if (std::system((Renderer() + args + " '" + in + "' '" + out + "' 2>'" + log + "'").c_str()) != 0) {
        return {};
    }
    if (speed != nullptr) {
        const std::string text = Whole(log);
        const size_t x = text.rfind("x faster");
        const size_t from = text.rfind(' ', x == std::string::npos ? 0 : x);
        *speed = x == std::string::npos ? 0.0 : std::atof(text.c_str() + from + 1);
    }
    return ReadMonoSound(out).samples;
}

// Bursts of a held vowel (Signals' HeldVowel) with a 5 ms rise, 0.3 s each, 0.4 s apart.
std::vector<float> Bursts(double pitchHz, std::vector<size_t>* starts) {
    const std::vector<float> vowel = HeldVowel(kRate, pitchHz, 0.3);
    std::vector<float> out;
    for (int b = 0; b < 6; ++b) {
        out.resize(out.size() + kRate * 2 / 5, 0.0f);
        starts->push_back(out.size());
        for (size_t i = 0; i < vowel.size(); ++i) {
            out.push_back(0.6f * vowel[i] * static_cast<float>(std::min(1.0, i / (0.005 * kRate))));
        }
    }
    out.resize(out.size() + kRate * 2 / 5, 0.0f);
    return out;
}

// The mean magnitude over each millisecond.
std::vector<double> Envelope(const std::vector<float>& x) {
    std::vector<double> e(x.size() / 48, 0.0);
    for (size_t i = 0; i < e.size(); ++i) {
        for (size_t j = 0; j < 48; ++j) e[i] += std::fabs(x[i * 48 + j]) / 48.0;
    }
    return e;
}

// The median delay, in ms, of each burst's onset (its envelope past `level`) after `starts`.
double OnsetDelay(const std::vector<float>& y, const std::vector<size_t>& starts, double level) {
    const std::vector<double> e = Envelope(y);
    std::vector<double> delays;
    for (size_t s : starts) {
        for (size_t i = s / 48; i < e.size() && i < s / 48 + 200; ++i) {
            if (e[i] > level) {
                delays.push_back(static_cast<double>(i) - s / 48.0);
                break;
            }
        }
    }
    std::sort(delays.begin(), delays.end());
    return delays.empty() ? NAN : delays[delays.size() / 2];
}

// The median time, in ms, from each burst's onset (its envelope past `level`) until the output
// repeats at `shiftedHz` rather than at `ownHz` and goes on doing so for 5 ms.
double ShiftedAfter(const std::vector<float>& y, const std::vector<size_t>& starts, double level,
                    double ownHz, double shiftedHz) {
    const std::vector<double> e = Envelope(y);
    const size_t shifted = static_cast<size_t>(std::lround(kRate / shiftedHz));
    const size_t own = static_cast<size_t>(std::lround(kRate / ownHz));
    std::vector<double> times;
    for (size_t s : starts) {
        size_t onset = 0;
        for (size_t i = s / 48; i < e.size() && i < s / 48 + 200; ++i) {
            if (e[i] > level) {
                onset = i;
                break;
            }
        }
        if (onset == 0) continue;
        int run = 0;
        for (size_t ms = onset; ms < onset + 250 && run < 5; ++ms) {
            const size_t end = (ms + 1) * 48;
            const double at = RepeatsAt(y, end, shifted, shifted), other = RepeatsAt(y, end, shifted, own);
            run = at > 0.7 && at > other + 0.1 ? run + 1 : 0;
            if (run == 5) times.push_back(static_cast<double>(ms - 4 - onset));
        }
    }
    std::sort(times.begin(), times.end());
    return times.empty() ? NAN : times[times.size() / 2];
}

// Mel cepstra (coefficients 1 to 12 of 30 mel bands, 100 to 7000 Hz) of 25 ms frames every
// 10 ms at 16 kHz, and each frame's log energy.
struct Cepstra {
    std::vector<std::vector<double>> frames;
    std::vector<double> energyDb;
};

Cepstra MelCepstra(const std::vector<float>& x48) {
    const std::vector<float> x = Resample(x48, kRate, 16000);
    RealFft fft;
    fft.Prepare(512);
    std::vector<float> frame(512), spectrum(514);
    auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
    constexpr int kBands = 30, kCoefficients = 12;
    Cepstra out;
    for (size_t start = 0; start + 400 <= x.size(); start += 160) {
        for (size_t i = 0; i < 512; ++i) {
            frame[i] = i < 400 ? x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / 400)) : 0.0f;
        }
        fft.Forward(frame.data(), spectrum.data());
        std::vector<double> bands(kBands, 1e-10);
        double energy = 1e-12;
        for (int b = 0; b < kBands; ++b) {
            const double lo = hz(mel(100) + (mel(7000) - mel(100)) * b / (kBands + 1));
            const double mid = hz(mel(100) + (mel(7000) - mel(100)) * (b + 1) / (kBands + 1));
            const double hi = hz(mel(100) + (mel(7000) - mel(100)) * (b + 2) / (kBands + 1));
            for (int k = 1; k < 256; ++k) {
                const double f = k * 16000.0 / 512;
                const double w = f < lo || f > hi ? 0.0 : (f < mid ? (f - lo) / (mid - lo) : (hi - f) / (hi - mid));
                const double p = double(spectrum[2 * k]) * spectrum[2 * k] + double(spectrum[2 * k + 1]) * spectrum[2 * k + 1];
                bands[b] += w * p;
            }
        }
        for (int k = 1; k < 256; ++k) energy += double(spectrum[2 * k]) * spectrum[2 * k] + double(spectrum[2 * k + 1]) * spectrum[2 * k + 1];
        // Log magnitudes, read down to 60 dB below the frame's strongest band.
        double strongest = 0.0;
        for (double b : bands) strongest = std::max(strongest, b);
        std::vector<double> c(kCoefficients);
        for (int n = 1; n <= kCoefficients; ++n) {
            double sum = 0.0;
            for (int b = 0; b < kBands; ++b) {
                sum += 0.5 * std::log(std::max(bands[b], strongest * 1e-6)) * std::cos(kPi * n * (b + 0.5) / kBands);
            }
            c[n - 1] = sum / kBands;  // the cepstrum of the log spectrum on the mel scale
        }
        out.frames.push_back(c);
        out.energyDb.push_back(10.0 * std::log10(energy));
    }
    return out;
}

// The mel-cepstral distance in dB between `a` and `b`, `b` shifted by the frame lag that brings
// it closest, over the frames within 40 dB of the loudest.
double MelCepstralDistance(const std::vector<float>& a, const std::vector<float>& b) {
    const Cepstra ca = MelCepstra(a), cb = MelCepstra(b);
    double loudest = -1e9;
    for (double e : ca.energyDb) loudest = std::max(loudest, e);
    double best = 1e9;
    for (int lag = 0; lag <= 10; ++lag) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i + lag < cb.frames.size() && i < ca.frames.size(); ++i) {
            if (ca.energyDb[i] < loudest - 40.0 || cb.energyDb[i + lag] < loudest - 40.0) continue;
            double d = 0.0;
            for (size_t n = 0; n < ca.frames[i].size(); ++n) {
                const double diff = ca.frames[i][n] - cb.frames[i + lag][n];
                d += diff * diff;
            }
            sum += 10.0 / std::log(10.0) * std::sqrt(2.0 * d);
            ++count;
        }
        if (count > 0) best = std::min(best, sum / count);
    }
    return best;
}

// How late `y` follows `x`, in ms: the median over 100 ms stretches of speech of the lag (0 to
// 80 ms) at which their millisecond envelopes match best.
double SpeechLag(const std::vector<float>& x, const std::vector<float>& y) {
    const std::vector<double> a = Envelope(x), b = Envelope(y);
    double loudest = 0.0;
    for (double v : a) loudest = std::max(loudest, v);
    std::vector<double> lags;
    for (size_t s = 0; s + 200 < a.size() && s + 200 < b.size(); s += 100) {
        double mean = 0.0;
        for (size_t i = 0; i < 100; ++i) mean += a[s + i] / 100.0;
        if (mean < 0.1 * loudest) continue;
        double best = -1e30;
        int bestLag = 0;
        for (int lag = 0; lag <= 80; ++lag) {
            double meanB = 0.0, sum = 0.0;
            for (size_t i = 0; i < 100; ++i) meanB += b[s + lag + i] / 100.0;
            for (size_t i = 0; i < 100; ++i) sum += (a[s + i] - mean) * (b[s + lag + i] - meanB);
            if (sum > best) best = sum, bestLag = lag;
        }
        lags.push_back(bestLag);
    }
    std::sort(lags.begin(), lags.end());
    return lags.empty() ? NAN : lags[lags.size() / 2];
}

VoiceMeasure PrintMeasure(const char* what, const VoiceMeasure& m) {
    std::printf("  %-44s %6.1f %6.0f %6.0f %6.0f  %4d of %4d\n", what, m.f0, m.formants[0],
                m.formants[1], m.formants[2], m.crackedFrames, m.voicedFrames);
    return m;
}

VoiceMeasure PrintVoice(const char* what, const std::vector<float>& samples) {
    return PrintMeasure(what, MeasureVoice(samples, kRate));
}

// `made`'s frames moved earlier by its delay (up to 150 ms, found where most of them are voiced
// with `source`'s), so that frame i of each is the same moment of the speech.
std::vector<VoiceFrame> AlignedFrames(const std::vector<VoiceFrame>& source,
                                      std::vector<VoiceFrame> made) {
    size_t best = 0, bestShared = 0;
    for (size_t shift = 0; shift < 15 && shift < made.size(); ++shift) {
        size_t shared = 0;
        for (size_t i = 0; i + shift < made.size() && i < source.size(); ++i) {
            shared += source[i].voiced && made[i + shift].voiced;
        }
        if (shared > bestShared) best = shift, bestShared = shared;
    }
    made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(best));
    return made;
}

// The first 40 lines a speaker of Fish Fillets NG says in `language` (`who`: "m" the small
// fish, a woman; "v" the big one, a man), as one recording at 48 kHz; empty without them.
std::vector<float> Dialogue(const Scratch& dir, const std::string& language, const std::string& who) {
    const std::string wav = dir / (language + who + ".wav");
    const std::string command = "files=$(ls /usr/share/games/fillets-ng/sound/*/" + language + "/*-" + who +
                                "-*.ogg 2>/dev/null | head -40); [ -n \"$files\" ] && sox $files -r 48000 -c 1 '" +
                                wav + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return ReadMonoSound(wav).samples;
}

// Each recorded speaker made the other, by the ratios measured between them.
void RecordedSpeakers(const Scratch& dir, const std::string& language) {
    const std::vector<float> woman = Dialogue(dir, language, "m"), man = Dialogue(dir, language, "v");
    if (woman.empty() || man.empty()) {
        std::printf("\nno recorded dialogue in %s (fillets-ng-data-%s)\n", language.c_str(), language.c_str());
        return;
    }
    std::printf("\nRecorded speakers of Fish Fillets NG (%s), F0 and F1 to F3 in Hz, cracked frames\n", language.c_str());
    const VoiceMeasure her = PrintVoice("the woman", woman), him = PrintVoice("the man", man);
    const double pitch = 12.0 * std::log2(her.f0 / him.f0);
    const double formants = 6.0 * std::log2(her.formants[1] / him.formants[1] * her.formants[2] / him.formants[2]);
    for (const auto& [from, to, sign] : {std::tuple<const std::vector<float>*, const char*, int>{&man, "the man made her", 1},
                                        {&woman, "the woman made him", -1}}) {
        const std::string args = " --set VOICE_EFFECT=14 --set MANUAL_PITCH=" +
                                 std::to_string(std::lround(sign * pitch * 100)) +
                                 " --set FORMANT_ENABLED=1 --set FORMANT_SHIFT=" +
                                 std::to_string(std::lround(sign * formants * 100));
        const std::vector<VoiceFrame> source = VoiceFrames(*from, kRate);
        std::vector<VoiceFrame> frames[2];
        int side = 0;
        for (const auto& [engine, extra] : {std::pair<const char*, std::string>{"design", ""}, {"engine", kEngine}}) {
            const std::string what = std::string(to) + ", " + engine;
            const std::vector<float> made = Render(dir, *from, 1, args + extra);
            PrintVoice(what.c_str(), made);
            frames[side++] = AlignedFrames(source, VoiceFrames(made, kRate));
        }
        // Each output voices a different share of the speech; compared on the same stretches, a
        // median tells how each moved the voice rather than which vowels each kept voiced.
        std::vector<bool> both(std::min(frames[0].size(), frames[1].size()));
        for (size_t i = 0; i < both.size(); ++i) both[i] = frames[0][i].voiced && frames[1][i].voiced;
        for (int k = 0; k < 2; ++k) {
            const std::string what = std::string("  on the frames both voice, ") + (k == 0 ? "design" : "engine");
            PrintMeasure(what.c_str(), SummariseVoice(frames[k], &both));
        }
    }
    std::printf("  (pitch %+.2f, formants %+.2f semitones)\n", pitch, formants);
}

}  // namespace

int main() {
    const Scratch dir;
    std::printf("Held back: the onset of a voiced burst (5 ms rise), median of 6, ms\n");
    std::printf("  %-44s %8s %8s\n", "", "95 Hz", "150 Hz");
    const Setting settings[] = {{"design: custom pitch +8, formants +3", kWoman},
                                {"engine: custom pitch +8, formants +3", kWoman + kEngine},
                                {"design: Male pitch", kMale},
                                {"engine: Male pitch", kMale + kEngine}};
    std::vector<size_t> starts95, starts150;
    const std::vector<float> bursts95 = Bursts(95.0, &starts95), bursts150 = Bursts(150.0, &starts150);
    const double ratios[] = {std::pow(2.0, 8.0 / 12), std::pow(2.0, 8.0 / 12), std::pow(2.0, -3.0 / 12),
                             std::pow(2.0, -3.0 / 12)};
    double unshifted[4][2];
    int row = 0;
    for (const Setting& s : settings) {
        double delay[2];
        int k = 0;
        for (const auto* b : {&bursts95, &bursts150}) {
            const double hz = k == 0 ? 95.0 : 150.0;
            const std::vector<size_t>& starts = k == 0 ? starts95 : starts150;
            const std::vector<float> plain = Render(dir, *b, 1, " --set VOICE_EFFECT=0");
            const std::vector<double> e = Envelope(plain);
            double peak = 0.0;
            for (double v : e) peak = std::max(peak, v);
            const double own = OnsetDelay(plain, starts, 0.05 * peak);
            const std::vector<float> y = Render(dir, *b, 1, s.args);
            delay[k] = OnsetDelay(y, starts, 0.05 * peak) - own;
            // Less the time a burst sung at the shifted pitch itself takes to read as repeating.
            std::vector<size_t> sungStarts;
            const std::vector<float> sung = Bursts(hz * ratios[row], &sungStarts);
            unshifted[row][k++] = ShiftedAfter(y, starts, 0.05 * peak, hz, hz * ratios[row]) -
                                  ShiftedAfter(sung, sungStarts, 0.05 * peak, hz, hz * ratios[row]);
        }
        std::printf("  %-44s %8.1f %8.1f\n", s.name, delay[0], delay[1]);
        ++row;
    }
    std::printf("\nAt the old pitch: from a voiced burst's onset until it repeats at the new one, ms\n");
    for (int r = 0; r < 4; ++r) {
        std::printf("  %-44s %8.1f %8.1f\n", settings[r].name, unshifted[r][0], unshifted[r][1]);
    }

    const EspeakVariants espeak(dir.path);
    const std::string hisPath = espeak.ready() ? espeak.Speak("his", 90, 100, kText) : "";
    const std::string targetPath = espeak.ready() ? espeak.Speak("target", 144, 120, kText) : "";
    if (hisPath.empty() || targetPath.empty()) {
        std::printf("espeak-ng is missing: no speech measured\n");
        return 0;
    }
    const std::vector<float> his = Resample(ReadMonoSound(hisPath).samples, ReadMonoSound(hisPath).rate, kRate);
    const std::vector<float> target = Resample(ReadMonoSound(targetPath).samples, ReadMonoSound(targetPath).rate, kRate);
    const std::string scale = " --set VOICE_EFFECT=14 --set MANUAL_PITCH=814 --set FORMANT_ENABLED=1 --set FORMANT_SHIFT=316";
    std::printf("\nespeak-ng made 1.6 times higher, formants 1.2 times (F0, F1 to F3 in Hz, cracked frames; MCD dB to the voice of that scale)\n");
    PrintVoice("his voice (90 Hz)", his);
    PrintVoice("the voice of that scale (144 Hz, formants 120 %)", target);
    for (const auto& [name, args] : {std::pair<const char*, std::string>{"design", scale},
                                     {"engine", scale + kEngine}}) {
        const std::vector<float> y = Render(dir, his, 1, args);
        PrintVoice(name, y);
        std::printf("  %-44s MCD %.2f dB; the speech %.0f ms late\n", "", MelCepstralDistance(target, y),
                    SpeechLag(his, y));
    }
    std::printf("  %-44s MCD %.2f dB\n", "(his voice as it is)", MelCepstralDistance(target, his));

    for (const char* language : {"cs", "nl"}) RecordedSpeakers(dir, language);

    std::vector<float> stereo(his.size() * 2);
    for (size_t i = 0; i < his.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = his[i];
    std::printf("\nSpeed, stereo 48 kHz, times real time (the renderer's own figure)\n");
    for (const auto& [name, args] : {std::pair<const char*, std::string>{"design", scale},
                                     {"engine", scale + kEngine}}) {
        double speed = 0.0;
        Render(dir, stereo, 2, args, &speed);
        std::printf("  %-44s %8.1f\n", name, speed);
    }
    return 0;
}
