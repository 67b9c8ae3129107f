/*
 * Drives the sound server's command-line tools for live tests and measures what comes back. Play
 * writes a mono wav and waits for paplay; a Recorder runs parec into a raw float file, which Stop
 * ends, reads back and deletes. ProbeLatencyMs ties these together: it adds the server's probe,
 * records its monitor in stereo, waits for data, plays clicks into the fake mic, then pairs left
 * and right onsets through ProbeDistances and takes their median gap. The harness functions open
 * the program's audio context, list its devices and build the duplex config from two named
 * devices, and DescribeCounters turns the duplex counters into one line.
 */
#include "LiveAudio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "audio/backends/BackendTable.h"
#include "audio/pipeline/ProcessingCallback.h"
#include "support/SoundFiles.h"

// libpulse keeps a few small allocations of its client library past SDL's shutdown; they are
// not this program's to free.
extern "C" const char* __lsan_default_suppressions() {
    // Each newline-separated line is one LeakSanitizer pattern; one that ends in a hyphen matches
    // every library whose name starts with it.
    return "leak:libpulse.so\nleak:libpipewire-0.3.so\nleak:libspa-\n";
}

namespace live {

namespace {

// Runs argv with stdout into `outPath` (or inherited when empty); returns the child's pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath) {
    // In the parent this returns the child's pid, or -1 when fork fails, which callers see as a
    // pid that is not above 0. The child carries on below.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!outPath.empty()) {
        // O_TRUNC makes a reused path start empty, which WaitForData depends on because it watches
        // the file's size.
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves with _exit so the parent's exit handlers and stdio buffers do not run a
        // second time; 127 is what WaitExit then reports.
        if (fd < 0) _exit(127);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    std::vector<char*> argv;
    // execvp wants non-const char*; the strings stay alive because they belong to `args` until
    // exec replaces the process.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails, for example when the tool is not installed.
    _exit(127);
}

int WaitExit(pid_t pid) {
    int status = 0;
    // -1 when waitpid fails or the child was ended by a signal rather than exiting.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The onsets of one channel of an interleaved recording.
std::vector<size_t> Onsets(const std::vector<float>& samples, int channels, int channel,
                           float threshold, size_t quiet) {
    std::vector<size_t> onsets;
    // Starting at `quiet` lets a loud first sample count as an onset. With quiet 3: loud frames 0
    // and 1, five quiet frames, loud at 7, one quiet, loud at 9 give onsets 0 and 7; frame 9
    // follows only one quiet frame.
    size_t below = quiet;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += channels) {
        if (std::fabs(samples[i]) > threshold) {
            // i indexes interleaved samples; dividing by channels gives the frame number.
            if (below >= quiet) onsets.push_back(i / channels);
            below = 0;
        } else {
            ++below;
        }
    }
    return onsets;
}

}  // namespace

bool Play(const std::string& sink, const std::vector<float>& samples, uint32_t rate,
          const std::string& workDir) {
    const std::string path = workDir + "/signal.wav";
    if (!WriteSound(path, 1, static_cast<int>(rate), samples)) return false;
    // An empty out path leaves paplay's stdout inherited; paplay returns only after the file has
    // played, so removing it afterwards is fine.
    const bool ok = WaitExit(Spawn({"paplay", "-d", sink, path}, "")) == 0;
    std::remove(path.c_str());
    return ok;
}

bool Recorder::Start(const std::string& source, uint32_t rate, const std::string& path,
                     int channels) {
    path_ = path;
    // parec writes headerless interleaved float32le to stdout, which Spawn sends into `path`; Stop
    // reads that file back as floats.
    pid_ = Spawn({"parec", "-d", source, "--format=float32le", "--rate=" + std::to_string(rate),
                  "--channels=" + std::to_string(channels), "--latency-msec=10", "--raw"},
                 path);
    return pid_ > 0;
}

bool Recorder::WaitForData(double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    struct stat info {};
    // The file may not exist yet or still be empty while parec starts, so a non-zero size is the
    // sign that audio is flowing.
    while (stat(path_.c_str(), &info) != 0 || info.st_size == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<float> Recorder::Stop() {
    if (pid_ > 0) {
        // SIGTERM and then waiting makes sure parec has closed the file before it is read;
        // resetting pid_ keeps the destructor from stopping it again.
        kill(pid_, SIGTERM);
        WaitExit(pid_);
        pid_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A partial float at the end is dropped: 10 bytes give 2 samples. The bytes are copied
    // unchanged, so they are read as the host's floats.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(float),
              reinterpret_cast<char*>(samples.data()));
    // The file is deleted, so a second Stop finds nothing to open and returns an empty vector.
    std::remove(path_.c_str());
    return samples;
}

Recorder::~Recorder() {
    // Ends a parec that is still running so it does not outlive the test; Stop also deletes its
    // file.
    if (pid_ > 0) Stop();
}

std::vector<float> Clicks(int count, double spacing, double lead, uint32_t rate) {
    // Both values truncate. With rate 48000, lead 0.5, spacing 0.25 and 8 clicks: start 24000,
    // step 12000 and 120000 samples, so the last click begins 12000 samples before the end.
    const size_t start = static_cast<size_t>(lead * rate);
    const size_t step = static_cast<size_t>(spacing * rate);
    std::vector<float> samples(start + step * count, 0.0f);
    for (int c = 0; c < count; ++c) {
        // Each click is rate / 1000 samples at 0.6, using integer division: 44 samples at 44100.
        for (size_t i = 0; i < rate / 1000; ++i) samples[start + c * step + i] = 0.6f;
    }
    return samples;
}

std::vector<double> ProbeDistances(const std::vector<float>& stereo, float threshold,
                                   size_t quiet, size_t maxDistance) {
    // Channel 0 is left and channel 1 is right of the interleaved stereo recording.
    const std::vector<size_t> left = Onsets(stereo, 2, 0, threshold, quiet);
    const std::vector<size_t> right = Onsets(stereo, 2, 1, threshold, quiet);
    std::vector<double> distances;
    size_t r = 0;
    for (size_t onset : left) {
        while (r < right.size() && right[r] < onset) ++r;
        // right[r] >= onset here, so the difference cannot wrap. Left 1000 and 5000 with right
        // 1400 and 5300 give 400 and 300.
        if (r < right.size() && right[r] - onset <= maxDistance) {
            distances.push_back(static_cast<double>(right[r] - onset));
            ++r;
        }
    }
    return distances;
}

double ProbeLatencyMs(PrivateSoundServer& server, const std::string& workDir, uint32_t rate,
                      int clicks, size_t minClicks) {
    if (!server.AddProbe()) return NAN;
    Recorder recorder;
    bool played = false;
    // "probe.monitor" and "fake_mic" are names in the private server; the recording has to be
    // running before the clicks are played.
    if (recorder.Start("probe.monitor", rate, workDir + "/probe.raw", 2) &&
        recorder.WaitForData()) {
        // The new loopbacks settle before the clicks come.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        played = Play("fake_mic", Clicks(clicks, 0.3, 0.3, rate), rate, workDir);
        // Gives the last click time to come through the loop before the recording stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::vector<double> distances =
        ProbeDistances(recorder.Stop(), 0.05f, rate / 20, rate / 5);
    // The probe is removed on every path once AddProbe has succeeded.
    server.RemoveProbe();
    if (!played || distances.size() < minClicks) return NAN;
    // A median of 960 samples at 48000 Hz is 20 ms.
    return Median(distances) * 1000.0 / rate;
}

double Median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // An even count averages the two middle values: {1,2,3,4} gives 2.5. `values` is taken by
    // value, so sorting leaves the caller's vector as it was.
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

bool ServedDirectly(const std::string& server) {
    for (const AudioBackend* backend : audio_backends()) {
        // True only when the name equals that of a backend in the built table.
        if (server == backend->name()) return true;
    }
    return false;
}

bool HarnessDuplex(AudioContext& context, AudioDeviceConfig& config, std::string& why) {
    // Each failing step puts the context's last error into `why`.
    if (audio_context_init(&context) != 0) {
        why = "no audio context: " + context.lastError;
        return false;
    }
    if (audio_context_get_devices(&context, nullptr, nullptr, nullptr, nullptr) != 0) {
        why = "no device lists: " + context.lastError;
        return false;
    }
    // MicrophoneToCable reads the lists filled in by the call above.
    config = MicrophoneToCable(context);
    if (config.capture.pDeviceID == nullptr || config.playback.pDeviceID == nullptr) {
        why = "\"Microphone\" or \"Virtual cable\" is not listed";
        return false;
    }
    return true;
}

AudioDeviceConfig MicrophoneToCable(const AudioContext& context) {
    auto find = [](const std::vector<AudioDeviceInfo>& list, const char* name) {
        const AudioDeviceInfo* found = nullptr;
        for (const AudioDeviceInfo& info : list) {
            // Keeps the last match when names repeat. The pointer points into the context's
            // vectors, so it is valid only while those are unchanged.
            if (info.name == name) found = &info;
        }
        return found;
    };
    AudioDeviceConfig config = audio_device_config_init_duplex();
    config.capture.pDeviceID = find(context.capture, "Microphone");
    config.playback.pDeviceID = find(context.playback, "Virtual cable");
    config.capture.channels = 1;
    config.playback.channels = 1;
    config.dataCallback = data_callback;
    return config;
}

namespace {

// The breaks by cause, from the log of the latest ones.
std::string DescribeBreaks(const DuplexCounters& c) {
    // breakLog is a ring indexed by break number modulo kBreakLog, so it holds only the latest
    // kBreakLog breaks.
    const uint64_t total = c.breaks.load();
    const uint64_t logged = std::min<uint64_t>(total, DuplexCounters::kBreakLog);
    uint64_t count[kBreakCauseCount] = {};
    uint64_t frames[kBreakCauseCount] = {};
    // Goes from the oldest kept break to the newest: if kBreakLog were 8 and total 10, i runs from
    // 2 to 9 and reads slots 2 to 7, then 0 and 1.
    for (uint64_t i = total - logged; i < total; ++i) {
        const BreakRecord& record = c.breakLog[i % DuplexCounters::kBreakLog];
        // A cause out of range is counted under the last cause so the arrays are never indexed
        // past their end.
        const uint32_t cause = std::min<uint32_t>(record.cause.load(), kBreakCauseCount - 1);
        ++count[cause];
        frames[cause] += record.frames.load();
    }
    std::string text = std::to_string(total) + " breaks";
    if (logged < total) text += " (the latest " + std::to_string(logged) + ":";
    else if (total > 0) text += " (";
    for (uint32_t cause = 0; cause < kBreakCauseCount; ++cause) {
        if (count[cause] == 0) continue;
        text += " " + std::to_string(count[cause]) + " " +
                break_cause_name(static_cast<BreakCause>(cause)) + ", " +
                std::to_string(frames[cause]) + " frames;";
    }
    // When total > 0 at least one cause was counted, so the text ends in ';', which becomes ')'.
    if (total > 0) text.back() = ')';
    return text;
}

}  // namespace

std::string DescribeCounters(const DuplexCounters& c) {
    // snprintf cuts off anything longer than 511 characters.
    char line[512];
    std::snprintf(line, sizeof line,
                  "%llu blocks (+%llu priming), %llu underruns (%llu frames silenced), %llu "
                  "frames dropped, %llu chunks (%llu late, longest gap %.1f ms), ratio %+d ppm "
                  "(%+d..%+d), %u frames waiting, at least %d beyond a block, reserve %u (at most %u), "
                  "server underflows %llu, overflows %llu",
                  static_cast<unsigned long long>(c.blocks.load()),
                  static_cast<unsigned long long>(c.primingBlocks.load()),
                  static_cast<unsigned long long>(c.underruns.load()),
                  static_cast<unsigned long long>(c.silencedFrames.load()),
                  static_cast<unsigned long long>(c.droppedFrames.load()),
                  static_cast<unsigned long long>(c.captureChunks.load()),
                  static_cast<unsigned long long>(c.lateChunks.load()),
                  c.longestChunkGapUs.load() / 1000.0, c.ratioPpm.load(), c.lowestRatioPpm.load(),
                  c.highestRatioPpm.load(), c.waitingFrames.load(),
                  static_cast<int>(c.lowestSpareFrames.load()), c.reserveFrames.load(),
                  c.highestReserveFrames.load(),
                  static_cast<unsigned long long>(c.serverUnderflows.load()),
                  static_cast<unsigned long long>(c.serverOverflows.load()));
    return std::string(line) + "; " + DescribeBreaks(c);
}

}  // namespace live
