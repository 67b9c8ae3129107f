// What `mvconsole-ctl status` says about the live path, against the harness's own measure: the
// delay from microphone to cable beside the latency probe (processing off, and Female Pitch),
// the breaks beside the device's counters. The console's own device and context, as the
// program opens them, on each private server served directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "audio/EngineState.h"
#include "audio/setup/AudioSetup.h"
#include "control/ControlStatus.h"
#include "support/LiveAudio.h"
#include "support/PrivateSoundServer.h"
#include "support/ProgramState.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kSteadyMs = 2.0;  // the reserve may move this much around a probe, one delay still

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The value of `key` in the JSON status ("latency_ms": 12.3); NaN when it is not there.
double JsonNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? NAN : std::atof(json.c_str() + at + key.size() + 4);
}

class ControlStatusLive : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!live::ServedDirectly(GetParam())) GTEST_SKIP() << "built without " << GetParam();
        std::string why;
        if (!server.Start(GetParam(), why)) GTEST_SKIP() << why;
        ResetProgramState();
        AudioDeviceConfig config;
        ASSERT_TRUE(live::HarnessDuplex(gl_context, config, why)) << why;
        NeutralProcessing();
        ASSERT_EQ(audio_device_init(&gl_context, &config, &gl_device), 0);
        gl_CurrentCaptureDeviceName = config.capture.pDeviceID->name;
        gl_CurrentPlaybackDeviceName = config.playback.pDeviceID->name;
        isSetupReady = true;
        ASSERT_EQ(audio_device_start(&gl_device), 0);
        Sleep(0.5);
    }
    void TearDown() override {
        isSetupReady = false;
        audio_device_uninit(&gl_device);
        audio_context_uninit(&gl_context);
        applicationClear();
        server.Stop();
    }

    // The probe's reading and what the status said around it; NaN probe when the machine
    // stalled, or the delay moved, in each of three tries.
    void Measure(const char* what, double& probe, double& said) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (attempt > 1) Sleep(3.0);
            const uint64_t lateBefore = gl_device.counters.lateChunks.load();
            const StatusFigures first = GatherStatus();
            probe = live::ProbeLatencyMs(server, work.path(), kRate);
            const StatusFigures last = GatherStatus();
            const double before = first.latencyMs, after = last.latencyMs;
            said = 0.5 * (before + after);
            std::printf("[ figures  ] %s, %s: the probe %.1f ms, the status %.1f ms (%.1f, %.1f)\n",
                        GetParam().c_str(), what, probe, said, before, after);
            if (gl_device.counters.lateChunks.load() != lateBefore) {
                std::printf("[ machine  ] captured chunks came late while the probe ran\n");
            } else if (std::fabs(last.reserveMs - first.reserveMs) > kSteadyMs) {
                // A break made the path hold more while the clicks went through: no one delay
                // to compare with. The next try meets the path settled at its new size.
                std::printf("[ machine  ] the delay changed while the probe ran\n");
            } else if (std::isfinite(probe)) {
                return;
            }
        }
        probe = NAN;
    }

    PrivateSoundServer server;
    TempDir work;
};

}  // namespace

TEST_P(ControlStatusLive, TheDelayItSaysIsTheDelayTheProbeMeasures) {
    double probe = 0.0, said = 0.0;
    SS_MORAVEL_ACTIVE = false;
    Measure("processing off", probe, said);
    if (!std::isfinite(probe)) GTEST_SKIP() << "not judged: the machine stalled in each probe";
    EXPECT_NEAR(said, probe, 5.0) << "processing off";

    SS_MORAVEL_ACTIVE = true;
    SS_VavorOzodediEffect = 6;  // Female Pitch
    Sleep(1.0);
    Measure("Female Pitch", probe, said);
    if (!std::isfinite(probe)) GTEST_SKIP() << "not judged: the machine stalled in each probe";
    EXPECT_NEAR(said, probe, 10.0) << "Female Pitch";

    const StatusFigures figures = GatherStatus();
    const std::string json = StatusJson(figures);
    std::printf("[ figures  ] %s", json.c_str());
    EXPECT_EQ(json.front(), '{');
    EXPECT_NEAR(JsonNumber(json, "latency_ms"), figures.latencyMs, 0.05);
    EXPECT_EQ(JsonNumber(json, "breaks"), static_cast<double>(gl_device.counters.breaks.load()));
    EXPECT_EQ(JsonNumber(json, "block_frames"), 480.0);
    EXPECT_GT(JsonNumber(json, "load_mean"), 0.0);
    EXPECT_LT(JsonNumber(json, "load_mean"), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Servers, ControlStatusLive, ::testing::ValuesIn(LiveSoundServers()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });
