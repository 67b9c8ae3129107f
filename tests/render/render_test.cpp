// mvconsole-render: its arguments and settings in process, and the program itself on files
// made with libsndfile in a private folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "support/ProgramState.h"
#include "audio/render/OfflineRender.h"
#include "config/PortableConfig.h"
#include "RenderCommandLine.h"
#include "config/Settings.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Deterministic test sound: the seed scales the first sine's frequency and the second sine is
// fixed, so every sample stays within ±0.7; equal arguments always give equal vectors, which later
// comparisons rely on.
std::vector<float> Signal(size_t samples, uint32_t seed) {
    std::vector<float> s(samples);
    for (size_t i = 0; i < samples; ++i) {
        s[i] = 0.6f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(seed)) +
               0.1f * std::sin(0.37f * static_cast<float>(i));
    }
    return s;
}

// status is the exit code, or -1 when the process did not exit normally; errors holds everything
// written to stderr.
struct RunResult {
    int status;
    std::string errors;
};

// Runs the renderer in `dir` with `args` (already quoted where needed).
RunResult Render(const TempDir& dir, const std::string& args) {
    // Stderr goes to a file inside the test folder and stdout is discarded, so tests can check
    // only the error stream.
    const std::string errors = dir / "stderr.txt";
    // Changing into the folder makes relative paths in args resolve there; args are pasted in
    // unquoted, so the shell splits them into words.
    const std::string command = "cd '" + dir.path() + "' && '" MORAVEL_BINARY_DIR
                                "/mvconsole-render' " + args + " 2>'" + errors + "' >/dev/null";
    const int raw = std::system(command.c_str());
    // system returns a wait status; WIFEXITED and WEXITSTATUS turn it into the exit code, and a
    // process killed by a signal gives -1.
    return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(errors)};
}

// Each call parses into fresh options, so calls never see one another's results; the message is
// copied out only when error is given.
bool Parses(std::vector<std::string> args, std::string* error = nullptr) {
    RenderOptions options;
    std::string message;
    const bool ok = ParseRenderArguments(args, options, message);
    if (error != nullptr) *error = message;
    return ok;
}

}  // namespace

TEST(RenderArguments, AcceptsTheDocumentedForms) {
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderArguments({"--config", "a.ini", "--set", "VOICE_EFFECT=4", "--set",
                                      "MICROPHONE_BASS=-600", "--block=256", "in.wav", "out.FLAC"},
                                     options, error))
        << error;
    EXPECT_EQ(options.configFile, "a.ini");
    ASSERT_EQ(options.settings.size(), 2u);
    // Settings keep command-line order, so index 1 is the second --set.
    EXPECT_STREQ(options.settings[1].setting->key, "MICROPHONE_BASS");
    EXPECT_EQ(options.settings[1].number, -600);
    // The --block=256 form is accepted as well as a separate argument.
    EXPECT_EQ(options.blockFrames, 256u);
    EXPECT_EQ(options.output, "out.FLAC");
    EXPECT_TRUE(Parses({"--help"}));
    // "--" ends the options, so "-in.wav" is read as the input path rather than as an option.
    EXPECT_TRUE(Parses({"--block", "4800", "--", "-in.wav", "out.wav"}));
}

TEST(RenderArguments, UsageErrorsSayWhatIsWrong) {
    std::string error;
    EXPECT_FALSE(Parses({"--loud", "in.wav", "out.wav"}, &error));
    EXPECT_NE(error.find("--loud"), std::string::npos);
    // An option at the end with no value is refused with a message that says it needs an argument.
    EXPECT_FALSE(Parses({"in.wav", "out.wav", "--block"}, &error));
    EXPECT_NE(error.find("needs an argument"), std::string::npos);
    // The block size must be a plain whole number from 1 to 4800: zero, 4801, trailing letters, a
    // sign, an empty string and a number too large for an integer are all refused.
    for (const char* frames : {"0", "4801", "48x", "-5", "", "99999999999"}) {
        EXPECT_FALSE(Parses({"--block", frames, "in.wav", "out.wav"})) << frames;
    }
    // An unknown key fails, and the message names the key.
    EXPECT_FALSE(Parses({"--set", "VOLUME=3", "in.wav", "out.wav"}, &error));
    EXPECT_NE(error.find("VOLUME"), std::string::npos);
    EXPECT_FALSE(Parses({"--set", "DEVICE_CAPTURE_IDX=1", "in.wav", "out.wav"}));
    // A value must be a whole number with nothing before or after it, must fit the setting, and
    // the "=" must be present.
    for (const char* value : {"VOICE_EFFECT=", "VOICE_EFFECT=four", "VOICE_EFFECT=4x",
                              "VOICE_EFFECT= 4", "VOICE_EFFECT=3000000000", "VOICE_EFFECT"}) {
        EXPECT_FALSE(Parses({"--set", value, "in.wav", "out.wav"})) << value;
    }
    // Exactly two paths are required, and the output extension must be one the renderer writes;
    // the refused name appears in the message.
    EXPECT_FALSE(Parses({"in.wav"}));
    EXPECT_FALSE(Parses({"a.wav", "b.wav", "c.wav"}));
    EXPECT_FALSE(Parses({"in.wav", "out.mp3"}, &error));
    EXPECT_NE(error.find("out.mp3"), std::string::npos);
}

// The default block is a hundredth of the rate, at least one frame and at most kMaxPeriodFrames:
// 50 Hz gives 0, raised to 1, and 768000 Hz gives 7680, which comes back as kMaxPeriodFrames.
TEST(RenderSettings, DefaultBlockIsTenMillisecondsWithinTheLayersLimits) {
    EXPECT_EQ(DefaultBlockFrames(48000), 480u);
    EXPECT_EQ(DefaultBlockFrames(44100), 441u);
    EXPECT_EQ(DefaultBlockFrames(50), 1u);
    EXPECT_EQ(DefaultBlockFrames(768000), kMaxPeriodFrames);
}

// The renderer's loader and the program's own loader read the same awkward file, with a repeated
// key, a CRLF line ending, a non-number and out-of-range values, and must end with the same
// settings.
TEST(RenderSettings, FileValuesLoadAsTheProgramLoadsThem) {
    TempDir dir;
    dir.Write("MVConsole.ini",
              "ENABLED=0\nVOICE_EFFECT=264\nSOUND_EFFECT=3\nMANUAL_PITCH=-1023\n"
              "MICROPHONE_SENSIVITY=20\r\nMICROPHONE_BASS=600\nMICROPHONE_TREBLE=-3000\n"
              "OVERLAP_ORIGINAL_VOICE=7\nENABLE_NOISE_REMOVAL=1\nCHAIN_EFFECT_1=200\n"
              "CHAIN_EFFECT_2=16\nCHAIN_EFFECT_3=x\nCHAIN_EFFECT_4=4\nVOICE_EFFECT=5\n"
              "FORMANT_ENABLED=1\nFORMANT_SHIFT=-1250\nVOICE_ENGINE=1\n");
    const std::string before = ReadText(dir / "MVConsole.ini");

    // The working directory stays changed for the rest of the test process; the program's loader
    // then finds MVConsole.ini in this folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ConfigPortableApplication();
    LoadConfiguration();
    // Every setting is turned into a double, so one vector comparison covers them all.
    const auto snapshot = [] {
        return std::vector<double>{double(SS_MORAVEL_ACTIVE), double(SS_VavorOzodediEffect),
                                   double(SS_EffectType), SS_Manual_Pitch,
                                   SS_Microphone_Sensivity, gl_bass, gl_treble,
                                   double(overlapOriginalVoice), double(SS_EnableNoiseRemoval),
                                   double(SS_ChainEffect_1), double(SS_ChainEffect_2),
                                   double(SS_ChainEffect_3), double(SS_ChainEffect_4),
                                   double(SS_Formant_Enabled), SS_Formant_Shift,
                                   double(SS_Voice_Engine)};
    };
    const std::vector<double> program = snapshot();

    // Resetting to first-start values first means the later equal snapshot has to come from
    // ApplyConfigurationFile, not from values left over by LoadConfiguration.
    ApplyFirstStartDefaults();
    EXPECT_TRUE(SS_MORAVEL_ACTIVE);
    EXPECT_EQ(SS_VavorOzodediEffect, 8);
    std::string error;
    std::vector<std::string> held;
    ASSERT_TRUE(ApplyConfigurationFile(dir / "MVConsole.ini", error, held)) << error;
    EXPECT_EQ(snapshot(), program);
    // VOICE_EFFECT appears twice in the file, yet the value stays 8, as with the program's loader.
    EXPECT_EQ(SS_VavorOzodediEffect, 8) << "the first of two lines counts";
    // The file is only read, never rewritten.
    EXPECT_EQ(ReadText(dir / "MVConsole.ini"), before);
    // Only FORMANT_SHIFT is reported as held: the file value -1250 is held to -1200 and lands as
    // -12.0, so file values are hundredths of the processing value.
    EXPECT_EQ(held, (std::vector<std::string>{"FORMANT_SHIFT=-1250 held to -1200"}));
    EXPECT_EQ(SS_Formant_Shift, -12.0f);

    // A missing file fails with the system's error text, and a directory fails too.
    EXPECT_FALSE(ApplyConfigurationFile(dir / "absent.ini", error, held));
    EXPECT_NE(error.find("No such file"), std::string::npos);
    EXPECT_FALSE(ApplyConfigurationFile(dir.path(), error, held));
}

// Out-of-range values are clamped and reported; held keeps growing across calls, so file holds and
// --set holds appear in the order they were applied.
TEST(RenderSettings, ValuesBeyondWhatTheProcessingTakesAreHeldAndNamed) {
    TempDir dir;
    dir.Write("wild.ini", "MANUAL_PITCH=-100000\nMICROPHONE_BASS=2000000000\nVOICE_EFFECT=14\n");
    std::string error;
    std::vector<std::string> held;
    ASSERT_TRUE(ApplyConfigurationFile(dir / "wild.ini", error, held)) << error;
    // -100000 is held to -1500, which is -15.0 after the division by 100; likewise 2000000000
    // becomes 3000, which is 30.0 dB of bass.
    EXPECT_EQ(SS_Manual_Pitch, -15.0f);
    EXPECT_EQ(gl_bass, 30.0f);
    SettingAssignment assignment;
    ASSERT_TRUE(ParseSettingArgument("MICROPHONE_TREBLE=-3001", assignment, error));
    ApplySettingAssignment(assignment, held);
    ASSERT_TRUE(ParseSettingArgument("MANUAL_PITCH=3000", assignment, error));
    ApplySettingAssignment(assignment, held);
    EXPECT_EQ(gl_treble, -30.0f);
    // MANUAL_PITCH=3000 is within range and becomes 30.0, so it adds no entry to held, which keeps
    // three entries rather than four.
    EXPECT_EQ(SS_Manual_Pitch, 30.0f);
    EXPECT_EQ(held, (std::vector<std::string>{"MANUAL_PITCH=-100000 held to -1500",
                                              "MICROPHONE_BASS=2000000000 held to 3000",
                                              "MICROPHONE_TREBLE=-3001 held to -3000"}));
}

// Each test gets a fresh folder holding in.wav, 10007 stereo frames at 48 kHz; TearDown checks
// that no run wrote the program's configuration file there.
class RenderProgram : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<float> stereo = Signal(2 * 10007, 3);  // not a multiple of any block size used

    void SetUp() override { ASSERT_TRUE(WriteSound(dir / "in.wav", 2, 48000, stereo)); }
    void TearDown() override {
        EXPECT_FALSE(fs::exists(dir / "MVConsole.ini")) << "a configuration file was written";
    }
};

TEST_F(RenderProgram, NeutralRunAndProcessingOffAreBitIdentical) {
    // Turning the voice effect or the whole processing off must return the input unchanged, also
    // with an odd block size of 333 and with one-frame blocks.
    for (const std::string args : {"--set VOICE_EFFECT=0", "--set ENABLED=0",
                                   "--block 333 --set VOICE_EFFECT=0", "--block 1 --set ENABLED=0"}) {
        const RunResult run = Render(dir, args + " in.wav out.wav");
        ASSERT_EQ(run.status, 0) << args << ": " << run.errors;
        SF_INFO info;
        const std::vector<float> out = ReadSound(dir / "out.wav", info);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 48000);
        ASSERT_EQ(out.size(), stereo.size()) << args;
        // memcmp requires the same bits, which is stricter than comparing floats for equality.
        EXPECT_EQ(std::memcmp(out.data(), stereo.data(), out.size() * sizeof(float)), 0) << args;
    }
}

TEST_F(RenderProgram, PrintsOneSummaryLine) {
    const RunResult run = Render(dir, "--set VOICE_EFFECT=0 in.wav out.wav");
    ASSERT_EQ(run.status, 0);
    // 10007 frames in default 480-frame blocks gives 21 blocks: 20 full ones and one of 407
    // frames.
    EXPECT_NE(run.errors.find("mvconsole-render: 10007 frames, 21 blocks, "), std::string::npos);
    EXPECT_NE(run.errors.find("faster than real time\n"), std::string::npos);
    // A single newline means the summary is the only thing written to stderr.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

// The first run uses only the file; the second applies --set after the file, in order, so the last
// repeat of each key wins and ends at the file's values.
TEST_F(RenderProgram, SettingsComeFromTheFileThenFromSetInOrder) {
    dir.Write("radio.ini", "VOICE_EFFECT=16\nENABLED=1\n");
    const std::string before = ReadText(dir / "radio.ini");
    ASSERT_EQ(Render(dir, "--config radio.ini in.wav radio.wav").status, 0);
    ASSERT_EQ(Render(dir, "--config radio.ini --set VOICE_EFFECT=4 --set VOICE_EFFECT=16 "
                          "--set OVERLAP_ORIGINAL_VOICE=1 --set OVERLAP_ORIGINAL_VOICE=0 "
                          "in.wav again.wav").status, 0);
    EXPECT_EQ(ReadText(dir / "radio.ini"), before);
    SF_INFO info;
    const std::vector<float> radio = ReadSound(dir / "radio.wav", info);
    ASSERT_EQ(radio.size(), stereo.size());
    for (size_t i = 0; i < stereo.size(); ++i) {
        // With voice effect 16 and processing on, each output sample is the input sample with
        // negative values replaced by zero.
        ASSERT_EQ(radio[i], stereo[i] >= 0.0f ? stereo[i] : 0.0f) << i;
    }
    // The second run must match the first exactly, since its --set values end where the file left
    // them.
    EXPECT_EQ(ReadSound(dir / "again.wav", info), radio);
}

TEST_F(RenderProgram, FlacOutputHoldsTwentyFourBitsOfTheResult) {
    std::vector<float> mono = Signal(4800, 5);
    ASSERT_TRUE(WriteSound(dir / "mono.wav", 1, 22050, mono));
    ASSERT_EQ(Render(dir, "--set VOICE_EFFECT=0 mono.wav out.flac").status, 0);
    SF_INFO info;
    const std::vector<float> out = ReadSound(dir / "out.flac", info);
    // FLAC output is 24-bit PCM at the input's rate, even though the input WAV holds floats.
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(info.samplerate, 22050);
    ASSERT_EQ(out.size(), mono.size());
    // The tolerance is two steps of 24-bit quantisation (2 / 2^23), allowing for rounding on the
    // way in and out.
    for (size_t i = 0; i < mono.size(); ++i) ASSERT_NEAR(out[i], mono[i], 2.0 / 8388608.0) << i;
}

TEST_F(RenderProgram, UsageErrorsExitWithTwo) {
    EXPECT_EQ(Render(dir, "--loud in.wav out.wav").status, 2);
    EXPECT_EQ(Render(dir, "--set NOPE=1 in.wav out.wav").status, 2);
    EXPECT_EQ(Render(dir, "--block 0 in.wav out.wav").status, 2);
    EXPECT_EQ(Render(dir, "--block 4801 in.wav out.wav").status, 2);
    EXPECT_EQ(Render(dir, "in.wav").status, 2);
    EXPECT_EQ(Render(dir, "in.wav out.ogg").status, 2);
    // None of the usage errors creates an output file.
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    const RunResult help = Render(dir, "--help");
    EXPECT_EQ(help.status, 0);
}

// Noise removal queues whole suppressor frames; every block the option allows, up to the
// largest, in mono and stereo, must come out denoised as a 10 ms block does, never passed over.
TEST_F(RenderProgram, NoiseRemovalDenoisesEveryBlockSizeUpToTheLargest) {
    // RMS of the samples from index from to the end; from must be below x.size().
    const auto rms = [](const std::vector<float>& x, size_t from) {
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(x.size() - from));
    };
    for (const int channels : {1, 2}) {
        // One second of noise at 48 kHz, interleaved when stereo.
        std::vector<float> noise(static_cast<size_t>(channels) * 48000);
        uint32_t seed = 12345;
        for (float& x : noise) {
            // A linear congruential generator with a fixed seed, so every run gets the same noise.
            seed = seed * 1664525u + 1013904223u;
            // seed >> 8 is a 24-bit value from 0 to 16777215; divided by 2^23 and shifted by one,
            // it spans -1 to just under 1, then it is scaled to ±0.05.
            x = 0.05f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        const std::string input = "noise" + std::to_string(channels) + ".wav";
        ASSERT_TRUE(WriteSound(dir / input, channels, 48000, noise));
        // Past the first half second: the suppressor has learnt the noise by then.
        const size_t settled = noise.size() / 2;
        double tenMs = 0.0;
        // 480 comes first so that tenMs is set before the other sizes are compared; 2401 is not a
        // multiple of 480, and 4800 is the largest block the option allows.
        for (const int block : {480, 2401, 4800}) {
            const RunResult run = Render(dir, "--block " + std::to_string(block) +
                                                  " --set VOICE_EFFECT=0 --set ENABLE_NOISE_REMOVAL=1 " +
                                                  input + " out.wav");
            ASSERT_EQ(run.status, 0) << run.errors;
            SF_INFO info;
            const std::vector<float> out = ReadSound(dir / "out.wav", info);
            ASSERT_EQ(out.size(), noise.size());
            // Reduction in dB over the settled half: an RMS that falls to a third gives about 9.5
            // dB, just short of the 10 dB required.
            const double reduction = 20.0 * std::log10(rms(noise, settled) / rms(out, settled));
            if (block == 480) tenMs = reduction;
            EXPECT_GT(reduction, 10.0) << channels << " channels, block " << block;
            // Every block size must land within 3 dB of the 10 ms result, so no block size is left
            // undenoised.
            EXPECT_NEAR(reduction, tenMs, 3.0) << channels << " channels, block " << block;
        }
    }
}

TEST_F(RenderProgram, HostileValuesRenderFiniteSoundAndAreReported) {
    // Each hostile value must be clamped and reported with "held to", and the output must contain
    // only finite samples.
    for (const std::string args : {"--set VOICE_EFFECT=14 --set MANUAL_PITCH=-100000",
                                   "--set VOICE_EFFECT=14 --set MANUAL_PITCH=20000",
                                   "--set MICROPHONE_BASS=1000000 --set MICROPHONE_TREBLE=-1000000"}) {
        const RunResult rendered = Render(dir, args + " in.wav out.wav");
        ASSERT_EQ(rendered.status, 0) << args << ": " << rendered.errors;
        EXPECT_NE(rendered.errors.find(" held to "), std::string::npos) << rendered.errors;
        SF_INFO info;
        const std::vector<float> out = ReadSound(dir / "out.wav", info);
        ASSERT_EQ(out.size(), stereo.size()) << args;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }))
            << args;
    }
}

TEST_F(RenderProgram, AConfigurationThatIsNotARegularFileIsRefused) {
    // A configuration path that exists but is not a regular file fails with exit 1 and a message
    // naming it, before any output is written.
    const RunResult run = Render(dir, "--config /dev/zero in.wav out.wav");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("/dev/zero"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("not a regular file"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(RenderProgram, FileProblemsExitWithOneNamingTheFile) {
    dir.Write("noise.wav", "this is not a sound file");
    ASSERT_TRUE(WriteSound(dir / "three.wav", 3, 48000, Signal(3 * 100, 1)));

    struct Case {
        const char* args;
        const char* named;
    };
    // Each case is a different file problem: missing input, an input that is not sound, three
    // channels, a missing configuration, an output folder that does not exist, and output equal to
    // input; each must exit 1 with one stderr line naming the file.
    for (const Case& c : {Case{"missing.wav out.wav", "missing.wav"},
                          Case{"noise.wav out.wav", "noise.wav"},
                          Case{"three.wav out.wav", "three.wav"},
                          Case{"--config absent.ini in.wav out.wav", "absent.ini"},
                          Case{"in.wav no/such/dir/out.wav", "no/such/dir/out.wav"},
                          Case{"in.wav in.wav", "in.wav"}}) {
        const RunResult run = Render(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << c.args << ": " << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    // Three-channel input is refused, and the message gives the channel count.
    EXPECT_NE(Render(dir, "three.wav out.wav").errors.find("3 channels"), std::string::npos);
    SF_INFO info;
    // After the "in.wav in.wav" case, in.wav must still hold the original sound.
    EXPECT_EQ(ReadSound(dir / "in.wav", info), stereo) << "the input is never overwritten";
}
