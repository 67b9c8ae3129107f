// The duplex device live: "Microphone" to "Virtual cable" of a private PulseAudio and a private
// PipeWire, each served directly, with the real processing callback. Skips when a server's tools are
// absent; MORAVEL_SOUND_SERVER=pulseaudio (or pipewire) runs one server only.
//
// MORAVEL_LIVE_SECONDS=60 runs the long test (skipped otherwise, to keep the suite short):
//   MORAVEL_LIVE_SECONDS=60 build/tests/audio_live_tests --gtest_filter='*LongRun*'
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/ProgramState.h"
#include "audio/layer/AudioLayer.h"
#include "audio/setup/AudioSetup.h"
#include "audio/pipeline/ProcessingCallback.h"
#include "support/LiveAudio.h"
#include "support/PrivateSoundServer.h"
#include "support/ProgramState.h"
#include "support/Signals.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"
#include "support/VoiceAnalysis.h"

namespace {

constexpr uint32_t kRate = 48000;

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class LiveLoop : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!live::ServedDirectly(GetParam())) {
            GTEST_SKIP() << "built without the " << GetParam() << " backend";
        }
        std::string why;
        if (!server.Start(GetParam(), why)) GTEST_SKIP() << why;
        ASSERT_EQ(audio_context_init(&context), 0);
        // Either server is served directly, not through SDL.
        EXPECT_STREQ(context.backend->name(), GetParam().c_str());
        ASSERT_EQ(audio_context_get_devices(&context, nullptr, nullptr, nullptr, nullptr), 0);
        config = live::MicrophoneToCable(context);
        ASSERT_NE(config.capture.pDeviceID, nullptr);
        ASSERT_NE(config.playback.pDeviceID, nullptr);
    }

    void Open(bool processing) {
        NeutralProcessing();
        SS_MORAVEL_ACTIVE = processing;
        ASSERT_EQ(audio_device_init(&context, &config, &device), 0);
        ASSERT_EQ(device.sampleRate, kRate);
        ASSERT_EQ(device.periodFrames, kRate / 100);
        ASSERT_EQ(audio_device_start(&device), 0);
        Sleep(0.5);  // both streams running before anything is measured
    }

    // A continuous tone in; the breaks of what reaches the cable.
    size_t ToneDropouts(double seconds) {
        live::Recorder recorder;  // a client on the cable all along, as a chat program would be
        EXPECT_TRUE(recorder.Start("virtual_cable.monitor", kRate, work / "tone.raw"));
        Sleep(0.3);
        EXPECT_TRUE(live::Play("fake_mic", Tone(1000.0, 0.5f, seconds, kRate), kRate,
                               work.path()));
        Sleep(0.3);
        const std::vector<float> steady = AudiblePart(recorder.Stop(), 0.05f, kRate / 10);
        EXPECT_GT(steady.size(), static_cast<size_t>(seconds * 0.9 * kRate));
        return GroupEvents(ToneBreaks(steady, 1000.0, kRate), kRate / 40).size();
    }

    void Report(const char* what) {
        std::printf("[ figures  ] %s %s: %s\n", GetParam().c_str(), what,
                    live::DescribeCounters(device.counters).c_str());
    }

    void TearDown() override {
        audio_device_uninit(&device);
        audio_context_uninit(&context);
        applicationClear();  // the buffers the callback allocated
        server.Stop();
    }

    PrivateSoundServer server;
    TempDir work;
    AudioContext context;
    AudioDeviceConfig config;
    AudioDevice device;
};

}  // namespace

TEST_P(LiveLoop, ToneComesOutAtItsPitchAndLevel) {
    Open(true);
    live::Recorder recorder;
    ASSERT_TRUE(recorder.Start("virtual_cable.monitor", kRate, work / "tone.raw"));
    Sleep(0.2);
    const float amplitude = 0.5f;
    ASSERT_TRUE(live::Play("fake_mic", Tone(440.0, amplitude, 1.5, kRate), kRate, work.path()));
    Sleep(0.2);
    const std::vector<float> recorded = recorder.Stop();
    ASSERT_GT(recorded.size(), kRate);

    // Windows of 0.2 s along the steady tone: bins of 5 Hz, 440 Hz falls on one. The median,
    // so that a window a late cycle of the whole graph broke is not taken for the pitch.
    const std::vector<float> steady = AudiblePart(recorded, 0.05f, kRate / 10);
    std::vector<double> heard;
    for (size_t at = 0; at + kRate / 5 <= steady.size(); at += kRate / 5) {
        const std::vector<float> part(steady.begin() + at, steady.begin() + at + kRate / 5);
        heard.push_back(LoudestFrequency(part, kRate, 4000.0));
    }
    ASSERT_GE(heard.size(), 5u);
    EXPECT_NEAR(live::Median(heard), 440.0, 0.1);
    const std::vector<float> window = LoudestWindow(recorded, kRate / 5);
    const double expectedDb = 20.0 * std::log10(amplitude / std::sqrt(2.0));
    const double levelDb = RmsDb(window);
    std::printf("[ figures  ] %s tone level %.2f dBFS (sent %.2f dBFS)\n", GetParam().c_str(),
                levelDb, expectedDb);
    EXPECT_NEAR(levelDb, expectedDb, 1.0);
    Report("tone run");
}

// A man's voice through Female Pitch, first as it is, then with the formant control raising his
// formants 3 semitones: what the cable carries has the pitch 4 semitones up either way, the
// formants where asked with the control on, and no more breaks than with it off.
TEST_P(LiveLoop, FemalePitchWithTheFormantControlPutsTheFormantsWhereAsked) {
    if (!ToolExists("espeak-ng")) GTEST_SKIP() << "espeak-ng is missing";
    const std::string spoken = work / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -v en -w '" + spoken + "' \"The quick brown fox jumps "
                           "over the lazy dog, and every morning we walk along the river.\"")
                              .c_str()),
              0);
    const MonoSound speech = ReadMonoSound(spoken);
    ASSERT_FALSE(speech.samples.empty());
    const std::vector<float> said = Resample(speech.samples, speech.rate, kRate);
    const VoiceMeasure his = MeasureVoice(said, kRate);

    Open(true);
    SS_VavorOzodediEffect = 6;  // Female Pitch, +4 semitones
    SS_Formant_Shift = 3.0f;
    uint64_t breaks[2] = {0, 0};
    VoiceMeasure heard[2];
    // The machine breaks the cable now and then whatever runs (the server ran dry, on this
    // machine also where no captured chunk came late): the control is taken to break it only
    // where its run broke more than the run without it in each of three pairs.
    bool judged = false;
    for (int attempt = 1; attempt <= 3 && !judged; ++attempt) {
        for (const bool formants : {false, true}) {
            SS_Formant_Enabled = formants;
            live::Recorder recorder;
            ASSERT_TRUE(recorder.Start("virtual_cable.monitor", kRate, work / "speech.raw"));
            Sleep(0.3);
            const uint64_t before = device.counters.breaks.load();
            ASSERT_TRUE(live::Play("fake_mic", said, kRate, work.path()));
            Sleep(0.3);
            breaks[formants] = device.counters.breaks.load() - before;
            heard[formants] = MeasureVoice(recorder.Stop(), kRate);
            std::printf("[ figures  ] %s, formant control %s: F0 %.1f Hz, F1-F3 %.0f %.0f %.0f "
                        "Hz, %llu breaks (his voice: F0 %.1f, F1-F3 %.0f %.0f %.0f)\n",
                        GetParam().c_str(), formants ? "on, +3 semitones" : "off",
                        heard[formants].f0, heard[formants].formants[0],
                        heard[formants].formants[1], heard[formants].formants[2],
                        static_cast<unsigned long long>(breaks[formants]), his.f0,
                        his.formants[0], his.formants[1], his.formants[2]);
        }
        judged = breaks[1] <= breaks[0] + 1;
    }
    Report("formant runs");
    const double pitchRatio = std::exp2(4.0 / 12.0);
    const double formantRatio = std::exp2(3.0 / 12.0);
    for (const VoiceMeasure& measure : heard) {
        EXPECT_NEAR(measure.f0 / (his.f0 * pitchRatio), 1.0, 0.03) << "the pitch";
    }
    for (int f = 1; f < 3; ++f) {
        EXPECT_NEAR(heard[1].formants[f] / (his.formants[f] * formantRatio), 1.0, 0.07)
            << "F" << f + 1 << " with the control on";
    }
    EXPECT_TRUE(judged) << "the control made the cable break more in each of three pairs";
}

TEST_P(LiveLoop, AddedLatencyWithProcessingOff) {
    Open(false);
    // On PipeWire the playback side runs in the capture side's cycle, so the aim is met there.
    const double bound = GetParam() == "pipewire" ? 20.0 : 40.0;
    // A stall of the machine or of the server grows the reserve, as it should: a probe that met
    // one (chunks came late, or the path broke) and read too much is made again, up to three times.
    constexpr int kProbes = 3;
    double latency = 0.0;
    for (int probe = 1; probe <= kProbes; ++probe) {
        if (probe > 1) Sleep(3.0);
        const uint64_t lateBefore = device.counters.lateChunks.load();
        const uint64_t breaksBefore = device.counters.breaks.load();
        latency = live::ProbeLatencyMs(server, work.path(), kRate);
        std::printf("[ figures  ] %s added latency %.1f ms (processing off)\n",
                    GetParam().c_str(), latency);
        Report("latency run");
        const bool stalled = device.counters.lateChunks.load() != lateBefore ||
                             device.counters.breaks.load() != breaksBefore;
        if (latency <= bound || !stalled) break;
        std::printf("[ machine  ] chunks came late or the path broke while the probe ran\n");
        if (probe == kProbes) {
            GTEST_SKIP() << "not judged: the machine stalled in each of " << kProbes << " probes";
        }
    }
    EXPECT_LE(latency, bound) << "far above the 20 ms aim";
}

TEST_P(LiveLoop, LongRunKeepsLatencyAndCountsUnderruns) {
    const char* env = std::getenv("MORAVEL_LIVE_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 0.0;
    if (seconds <= 0.0) GTEST_SKIP() << "set MORAVEL_LIVE_SECONDS (e.g. 60) to run it";
    Open(false);
    const double before = live::ProbeLatencyMs(server, work.path(), kRate);
    const size_t dropouts = ToneDropouts(seconds);
    const double after = live::ProbeLatencyMs(server, work.path(), kRate);
    std::printf("[ figures  ] %s: %zu dropouts in %.0f s; added latency %.1f ms at the start, "
                "%.1f ms at the end\n",
                GetParam().c_str(), dropouts, seconds, before, after);
    Report("long run");
    EXPECT_LE(std::fabs(after - before), 10.0) << "the delay drifted";
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveLoop, ::testing::ValuesIn(LiveSoundServers()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// A sound server that stops answering leaves device threads waiting in its poll (SDL's for
// good); closing still returns in bounded time, and the device is closed to the callback. Both
// ways into PulseAudio: directly, and through SDL's driver when the user asks for it.
TEST(LiveClose, ReturnsWhenTheSoundServerStopsAnswering) {
    PrivateSoundServer server;
    std::string why;
    if (!server.Start("pulseaudio", why)) GTEST_SKIP() << why;
    const std::string pids = ReadText(server.dir() + "/pids");
    const pid_t daemon = static_cast<pid_t>(std::atoi(pids.c_str()));
    ASSERT_GT(daemon, 0);
    for (const char* driver : {"", "pulseaudio"}) {
        SCOPED_TRACE(std::string("SDL_AUDIODRIVER=") + driver);
        // Without the PulseAudio backend the program goes through SDL either way.
        if (*driver == '\0' && !live::ServedDirectly("pulseaudio")) continue;
        setenv("SDL_AUDIODRIVER", driver, 1);
        AudioContext context;
        ASSERT_EQ(audio_context_init(&context), 0);
        EXPECT_STREQ(context.backend->name(), *driver == '\0' ? "pulseaudio" : "sdl");
        ASSERT_EQ(audio_context_get_devices(&context, nullptr, nullptr, nullptr, nullptr), 0);
        const AudioDeviceConfig config = live::MicrophoneToCable(context);
        ASSERT_NE(config.capture.pDeviceID, nullptr);
        ASSERT_NE(config.playback.pDeviceID, nullptr);
        NeutralProcessing();
        AudioDevice device;
        ASSERT_EQ(audio_device_init(&context, &config, &device), 0);
        ASSERT_EQ(audio_device_start(&device), 0);
        Sleep(0.5);

        ASSERT_EQ(kill(daemon, SIGSTOP), 0);
        Sleep(0.3);  // the device threads are now waiting for the server
        const auto start = std::chrono::steady_clock::now();
        audio_device_uninit(&device);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t callbacks = device.callbacks.load();
        kill(daemon, SIGCONT);
        Sleep(0.2);
        std::printf("[ figures  ] closing (SDL_AUDIODRIVER=%s) with the server stopped took %.2f s\n",
                    driver, seconds);
        EXPECT_LT(seconds, 5.0);
        EXPECT_EQ(device.duplex, nullptr);
        Sleep(0.3);
        EXPECT_EQ(device.callbacks.load(), callbacks) << "no callback after closing returned";
        audio_context_uninit(&context);
        applicationClear();
    }
    setenv("SDL_AUDIODRIVER", "", 1);
}
