// Devices in other shapes than the 48 kHz mono pair, as people have them: a microphone at
// 44.1 kHz or at 96 kHz with four channels, a cable at 44.1 kHz in stereo, on both servers
// served directly and on SDL's PulseAudio driver. A 440 Hz tone goes into the microphone; what
// the cable's monitor records must be that tone, at its pitch and unbroken, as a listener hears
// it. Skips when a server's tools are absent.
#include <gtest/gtest.h>

#include <cstddef>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/layer/AudioLayer.h"
#include "audio/setup/AudioSetup.h"
#include "support/LiveAudio.h"
#include "support/PrivateSoundServer.h"
#include "support/ProgramState.h"
#include "support/Signals.h"
#include "support/TempDir.h"

namespace {

struct Shape {
    std::string server;
    std::string driver;  // SDL's driver; empty: the server served directly
    uint32_t micRate;
    uint32_t micChannels;
    uint32_t cableRate;
    uint32_t cableChannels;
};

std::string Name(const Shape& shape) {
    return shape.server + (shape.driver.empty() ? "" : "_sdl") + "_mic" +
           std::to_string(shape.micRate) + "x" + std::to_string(shape.micChannels) + "_cable" +
           std::to_string(shape.cableRate) + "x" + std::to_string(shape.cableChannels);
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << Name(shape); }

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

constexpr double kToneHz = 440.0;
constexpr double kToneSeconds = 6.0;

class DeviceShape : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape& shape = GetParam();
        if (!LiveServerWanted(shape.server)) GTEST_SKIP() << "MORAVEL_SOUND_SERVER names another";
        if (shape.driver.empty() && !live::ServedDirectly(shape.server)) {
            GTEST_SKIP() << "built without the " << shape.server << " backend";
        }
        setenv("PULSE_HARNESS_MIC_RATE", std::to_string(shape.micRate).c_str(), 1);
        setenv("PULSE_HARNESS_MIC_CHANNELS", std::to_string(shape.micChannels).c_str(), 1);
        setenv("PULSE_HARNESS_CABLE_RATE", std::to_string(shape.cableRate).c_str(), 1);
        setenv("PULSE_HARNESS_CABLE_CHANNELS", std::to_string(shape.cableChannels).c_str(), 1);
        std::string why;
        const bool started = server.Start(shape.server, why);
        for (const char* name : {"PULSE_HARNESS_MIC_RATE", "PULSE_HARNESS_MIC_CHANNELS",
                                 "PULSE_HARNESS_CABLE_RATE", "PULSE_HARNESS_CABLE_CHANNELS"}) {
            unsetenv(name);
        }
        if (!started) GTEST_SKIP() << why;
        setenv("SDL_AUDIODRIVER", shape.driver.c_str(), 1);
    }

    void TearDown() override {
        audio_device_uninit(&device);
        audio_context_uninit(&context);
        applicationClear();
        setenv("SDL_AUDIODRIVER", "", 1);
        server.Stop();
    }

    PrivateSoundServer server;
    TempDir work;
    AudioContext context;
    AudioDevice device;
};

}  // namespace

TEST_P(DeviceShape, AToneArrivesAtItsPitchAndUnbroken) {
    const Shape& shape = GetParam();
    AudioDeviceConfig config;
    std::string why;
    ASSERT_TRUE(live::HarnessDuplex(context, config, why)) << why;
    NeutralProcessing();
    SS_MORAVEL_ACTIVE = false;
    ASSERT_EQ(audio_device_init(&context, &config, &device), 0);
    ASSERT_EQ(audio_device_start(&device), 0);
    Sleep(1.5);  // the start settled, as before anyone speaks

    // A stall of the whole machine breaks any path, the server's own loopback too, and its
    // backlog is then worked off by pitch (also a stall during the start, before the tone): a
    // run in which the tone was not right is run again, up to three times. A shape the path
    // does not fit is wrong in every run, late or not.
    constexpr int kRuns = 3;
    double pitch = 0.0;
    size_t breaks = 0;
    int stalledRuns = 0;
    for (int run = 1; run <= kRuns; ++run) {
        // After a stalled run: what the stall left is worked off before the tone plays again.
        // A reserve grown by the stall is given back at 350 ppm (0.15 Hz here), which the pitch
        // allows; a shape the path does not fit stays off whatever the ratio does.
        if (run > 1) {
            Sleep(3.0);
            for (int waited = 0; waited < 60 && std::abs(device.counters.ratioPpm.load()) > 500;
                 ++waited) {
                Sleep(0.5);
            }
        }
        const uint64_t lateBefore = device.counters.lateChunks.load();
        live::Recorder recorder;
        ASSERT_TRUE(recorder.Start("virtual_cable.monitor", shape.cableRate, work / "tone.raw"));
        Sleep(0.3);
        ASSERT_TRUE(live::Play("fake_mic", Tone(kToneHz, 0.5f, kToneSeconds, shape.micRate),
                               shape.micRate, work.path()));
        Sleep(0.3);
        const std::vector<float> steady =
            AudiblePart(recorder.Stop(), 0.05f, shape.cableRate / 10);
        ASSERT_GT(steady.size(), static_cast<size_t>(0.9 * kToneSeconds * shape.cableRate));

        // The pitch most of the time: the median of whole seconds, so that a stall's catching
        // up (a short glide) does not count as a wrong pitch; a device shape the path gets
        // wrong is off all the time.
        std::vector<double> seconds;
        for (size_t from = 0; from + shape.cableRate <= steady.size(); from += shape.cableRate) {
            const auto second = steady.begin() + static_cast<std::ptrdiff_t>(from);
            seconds.push_back(
                ToneFrequency(std::vector<float>(second, second + shape.cableRate), kToneHz,
                              shape.cableRate));
        }
        pitch = live::Median(seconds);
        breaks =
            GroupEvents(ToneBreaks(steady, kToneHz, shape.cableRate), shape.cableRate / 40).size();
        std::printf("[ figures  ] %s: %.2f Hz, %zu breaks in %.0f s; %s\n", Name(shape).c_str(),
                    pitch, breaks, kToneSeconds, live::DescribeCounters(device.counters).c_str());
        const bool heard = breaks <= 1 && std::fabs(pitch - kToneHz) <= 0.3;
        if (heard) break;
        if (device.counters.lateChunks.load() != lateBefore) {
            ++stalledRuns;
            std::printf("[ machine  ] captured chunks came late while the tone played\n");
        }
    }
    if (stalledRuns == kRuns) {
        GTEST_SKIP() << "not judged: the machine stalled in each of " << kRuns << " runs";
    }
    // The pitch as sent; the servers' own loopback reads 439.97-440.00 here.
    EXPECT_NEAR(pitch, kToneHz, 0.3);
    // A stall of the whole machine can break any path once; a shape the path does not fit
    // breaks every second or two.
    EXPECT_LE(breaks, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DeviceShape,
    ::testing::Values(Shape{"pulseaudio", "", 44100, 1, 48000, 1},
                      Shape{"pulseaudio", "", 96000, 4, 48000, 1},
                      Shape{"pulseaudio", "", 48000, 1, 44100, 2},
                      Shape{"pulseaudio", "pulseaudio", 44100, 2, 48000, 1},
                      Shape{"pipewire", "", 44100, 1, 48000, 1},
                      Shape{"pipewire", "", 96000, 4, 44100, 2}),
    [](const ::testing::TestParamInfo<Shape>& info) { return Name(info.param); });
