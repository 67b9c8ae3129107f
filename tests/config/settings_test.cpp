/*
 * Checks the settings file end to end. Each test writes the file through the fixture, then calls
 * ConfigPortableApplication and LoadConfiguration in that order, and checks the loaded globals.
 * Some tests then change globals, call SaveCurrentConfiguration and read the file back, either
 * whole or one key at a time through StoredValue. ReplacementWatch counts how often the file in
 * the test folder is replaced between its creation and Take, so it is made just before the call
 * being measured.
 */
#include "ConfigTestSupport.h"

#include "config/PortableConfig.h"
#include "config/Settings.h"

using configtest::ConfigTest;
using configtest::ReadWholeFile;
using configtest::ReplacementWatch;
using configtest::WriteWholeFile;

namespace {

// The exact file a start without a file writes: sixteen keys in this order with their default
// values, one per line. Other tests use it as a base text, and the count of sixteen is the number
// of writes a fresh start makes.
const char* const kFreshFile =
    "ENABLED=1\n"
    "VOICE_EFFECT=8\n"
    "SOUND_EFFECT=0\n"
    "MANUAL_PITCH=0\n"
    "MICROPHONE_SENSIVITY=0\n"
    "MICROPHONE_BASS=0\n"
    "MICROPHONE_TREBLE=0\n"
    "OVERLAP_ORIGINAL_VOICE=0\n"
    "ENABLE_NOISE_REMOVAL=0\n"
    "CHAIN_EFFECT_1=0\n"
    "CHAIN_EFFECT_2=0\n"
    "CHAIN_EFFECT_3=0\n"
    "CHAIN_EFFECT_4=0\n"
    "FORMANT_ENABLED=0\n"
    "FORMANT_SHIFT=0\n"
    "VOICE_ENGINE=0\n";

// The value line of `key` in the file, without its line feed; empty when absent.
std::string StoredValue(const std::string& file, const std::string& key) {
    // Reads the file once, then checks each line in turn.
    const std::string text = ReadWholeFile(file);
    // The "=" is part of the match, so a key never matches a longer key that starts with it.
    const std::string start = key + "=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Matches only at the start of a line and returns the first match. For example, in
        // "A=1\nB=22\n" with key B, the first line (at 0, end 3) fails, and the second (at 4, end
        // 8) gives substr(6, 2) = "22".
        if (text.compare(at, start.size(), start) == 0) {
            return text.substr(at + start.size(), end - at - start.size());
        }
        // Past the last line feed, at moves beyond the text's size, so the loop ends and the
        // result is empty.
        at = end + 1;
    }
    return "";
}

}  // namespace

// The folder, ini() and dir() come from ConfigTest. LoadFrom replaces the file before loading, so
// each call starts from exactly the text it is given.
class SettingsFile : public ConfigTest {
protected:
    void LoadFrom(const std::string& contents) {
        WriteWholeFile(ini(), contents);
        ConfigPortableApplication();
        LoadConfiguration();
    }
};

TEST_F(SettingsFile, AFreshStartLoadsTheDefaultsAndWritesTheKeysInOrder) {
    // These checks show that the globals start from zero and false, so the later checks prove the
    // defaults come from loading.
    EXPECT_FALSE(SS_MORAVEL_ACTIVE);
    EXPECT_EQ(SS_VavorOzodediEffect, 0);
    ReplacementWatch watch(dir(), "MVConsole.ini");
    if (!watch.ok()) GTEST_SKIP() << "no way to watch the folder here";
    ConfigPortableApplication();
    LoadConfiguration();

    EXPECT_TRUE(SS_MORAVEL_ACTIVE);
    EXPECT_EQ(SS_VavorOzodediEffect, 8);
    EXPECT_EQ(SS_EffectType, 0);
    EXPECT_EQ(SS_Manual_Pitch, 0.0f);
    EXPECT_EQ(SS_Microphone_Sensivity, 0.0f);
    EXPECT_EQ(gl_bass, 0.0f);
    EXPECT_EQ(gl_treble, 0.0f);
    EXPECT_FALSE(overlapOriginalVoice);
    EXPECT_FALSE(SS_EnableNoiseRemoval);
    EXPECT_EQ(SS_ChainEffect_1, 0);
    EXPECT_EQ(SS_ChainEffect_4, 0);
    EXPECT_EQ(ReadWholeFile(ini()), kFreshFile);
    EXPECT_EQ(watch.Take(), 16);  // one write per missing key
}

TEST_F(SettingsFile, OneSaveWritesTheFileOncePerKeyAndOnceMoreAndKeepsTheLineOrder) {
    // A device key before the settings and an unknown key after them must both survive a save in
    // place.
    LoadFrom(std::string("DEVICE_CAPTURE_IDX=2\n") + kFreshFile + "UNKNOWN=x\n");
    SS_VavorOzodediEffect = 5;
    gl_treble = 1.5f;
    ReplacementWatch watch(dir(), "MVConsole.ini");
    if (!watch.ok()) GTEST_SKIP() << "no way to watch the folder here";
    SaveCurrentConfiguration();
    // Sixteen key writes plus one more give 17, although only two values changed.
    EXPECT_EQ(watch.Take(), 17);

    std::string expected = std::string("DEVICE_CAPTURE_IDX=2\n") + kFreshFile + "UNKNOWN=x\n";
    // 14 is the length of "VOICE_EFFECT=8", so only that line's text is replaced.
    expected.replace(expected.find("VOICE_EFFECT=8"), 14, "VOICE_EFFECT=5");
    // 1.5 is stored in hundredths, so it becomes 150; 19 is the length of "MICROPHONE_TREBLE=0".
    expected.replace(expected.find("MICROPHONE_TREBLE=0"), 19, "MICROPHONE_TREBLE=150");
    EXPECT_EQ(ReadWholeFile(ini()), expected);
}

TEST_F(SettingsFile, MissingKeysAreAppendedInTableOrderAfterTheOthers) {
    LoadFrom("CHAIN_EFFECT_2=3\nSOUND_EFFECT=2\n");
    EXPECT_EQ(SS_EffectType, 2);
    EXPECT_EQ(SS_ChainEffect_2, 3);
    // Lines already present keep their place. The fourteen missing keys follow in kFreshFile's
    // order, skipping SOUND_EFFECT and CHAIN_EFFECT_2.
    EXPECT_EQ(ReadWholeFile(ini()),
              "CHAIN_EFFECT_2=3\nSOUND_EFFECT=2\nENABLED=1\nVOICE_EFFECT=8\nMANUAL_PITCH=0\n"
              "MICROPHONE_SENSIVITY=0\nMICROPHONE_BASS=0\nMICROPHONE_TREBLE=0\n"
              "OVERLAP_ORIGINAL_VOICE=0\nENABLE_NOISE_REMOVAL=0\nCHAIN_EFFECT_1=0\n"
              "CHAIN_EFFECT_3=0\nCHAIN_EFFECT_4=0\nFORMANT_ENABLED=0\nFORMANT_SHIFT=0\n"
              "VOICE_ENGINE=0\n");
}

TEST_F(SettingsFile, EverySettingSavesUnderItsOwnKey) {
    ConfigPortableApplication();
    LoadConfiguration();
    SS_MORAVEL_ACTIVE = false;
    SS_VavorOzodediEffect = 20;
    SS_EffectType = 3;
    SS_Manual_Pitch = 2.5f;
    SS_Microphone_Sensivity = 0.02f;
    gl_bass = -30.0f;
    gl_treble = 6.0f;
    overlapOriginalVoice = true;
    SS_EnableNoiseRemoval = true;
    SS_ChainEffect_1 = 4;
    SS_ChainEffect_2 = 9;
    SS_ChainEffect_3 = -1;
    SS_ChainEffect_4 = 17;
    SS_Formant_Enabled = true;
    SS_Formant_Shift = -3.25f;
    SS_Voice_Engine = 1;
    SaveCurrentConfiguration();
    // Scaled settings are saved times 100 as whole numbers: 2.5 becomes 250, 0.02 becomes 20, -30
    // becomes -3000 and -3.25 becomes -325.
    EXPECT_EQ(ReadWholeFile(ini()),
              "ENABLED=0\nVOICE_EFFECT=20\nSOUND_EFFECT=3\nMANUAL_PITCH=250\n"
              "MICROPHONE_SENSIVITY=20\nMICROPHONE_BASS=-3000\nMICROPHONE_TREBLE=600\n"
              "OVERLAP_ORIGINAL_VOICE=1\nENABLE_NOISE_REMOVAL=1\nCHAIN_EFFECT_1=4\n"
              "CHAIN_EFFECT_2=9\nCHAIN_EFFECT_3=-1\nCHAIN_EFFECT_4=17\nFORMANT_ENABLED=1\n"
              "FORMANT_SHIFT=-325\nVOICE_ENGINE=1\n");

    // And every value comes back the same.
    SS_MORAVEL_ACTIVE = true;
    // Changes values away from the saved ones, so the reload has to restore them from the file.
    SS_VavorOzodediEffect = 0;
    gl_bass = 0.0f;
    ConfigPortableApplication();
    LoadConfiguration();
    EXPECT_FALSE(SS_MORAVEL_ACTIVE);
    EXPECT_EQ(SS_VavorOzodediEffect, 20);
    EXPECT_EQ(SS_EffectType, 3);
    EXPECT_EQ(SS_Manual_Pitch, 2.5f);
    EXPECT_EQ(SS_Microphone_Sensivity, 0.02f);
    EXPECT_EQ(gl_bass, -30.0f);
    EXPECT_EQ(gl_treble, 6.0f);
    EXPECT_TRUE(overlapOriginalVoice);
    EXPECT_TRUE(SS_EnableNoiseRemoval);
    EXPECT_EQ(SS_ChainEffect_1, 4);
    EXPECT_EQ(SS_ChainEffect_2, 9);
    EXPECT_EQ(SS_ChainEffect_3, -1);
    EXPECT_EQ(SS_ChainEffect_4, 17);
    EXPECT_TRUE(SS_Formant_Enabled);
    EXPECT_EQ(SS_Formant_Shift, -3.25f);
    EXPECT_EQ(SS_Voice_Engine, 1);
}

TEST_F(SettingsFile, ScaledSettingsLoadAndSaveInSinglePrecision) {
    // Loading divides by 100: 250 gives 2.5, -3000 gives -30 and 5 gives 0.05, each compared as a
    // float.
    LoadFrom("MANUAL_PITCH=250\nMICROPHONE_SENSIVITY=20\nMICROPHONE_BASS=-3000\nMICROPHONE_TREBLE=5\n");
    EXPECT_EQ(SS_Manual_Pitch, 2.5f);
    EXPECT_EQ(SS_Microphone_Sensivity, 0.02f);
    EXPECT_EQ(gl_bass, -30.0f);
    EXPECT_EQ(gl_treble, 0.05f);

    SS_Manual_Pitch = -10.23f;  // held a little closer to zero, so it saves one hundredth less
    SS_Microphone_Sensivity = 0.0f;
    SaveCurrentConfiguration();
    EXPECT_EQ(StoredValue(ini(), "MANUAL_PITCH"), "-1022");
    EXPECT_EQ(StoredValue(ini(), "MICROPHONE_SENSIVITY"), "0");
    EXPECT_EQ(StoredValue(ini(), "MICROPHONE_BASS"), "-3000");
    EXPECT_EQ(StoredValue(ini(), "MICROPHONE_TREBLE"), "5");

    SS_Manual_Pitch = -0.05f;
    SaveCurrentConfiguration();
    EXPECT_EQ(StoredValue(ini(), "MANUAL_PITCH"), "-5");
}

// Chain effect ids load as signed eight-bit values. 264 = 256 + 8 gives 8, 257 gives 1, 200 - 256
// gives -56, and -1 stays -1; VOICE_EFFECT=-1 also stays.
TEST_F(SettingsFile, EffectIdsKeepTheirLowEightBits) {
    LoadFrom("VOICE_EFFECT=-1\nCHAIN_EFFECT_4=264\nCHAIN_EFFECT_1=257\nCHAIN_EFFECT_2=200\nCHAIN_EFFECT_3=-1\n");
    EXPECT_EQ(SS_VavorOzodediEffect, -1);
    EXPECT_EQ(SS_ChainEffect_4, 8);
    EXPECT_EQ(SS_ChainEffect_1, 1);
    EXPECT_EQ(SS_ChainEffect_2, -56);
    EXPECT_EQ(SS_ChainEffect_3, -1);
    SaveCurrentConfiguration();
    EXPECT_EQ(StoredValue(ini(), "VOICE_EFFECT"), "-1");
    EXPECT_EQ(StoredValue(ini(), "CHAIN_EFFECT_4"), "8");
    EXPECT_EQ(StoredValue(ini(), "CHAIN_EFFECT_1"), "1");
    EXPECT_EQ(StoredValue(ini(), "CHAIN_EFFECT_2"), "-56");
    EXPECT_EQ(StoredValue(ini(), "CHAIN_EFFECT_3"), "-1");
}

TEST_F(SettingsFile, TextThatIsNoNumberLoadsAsZero) {
    // As with atoi, reading stops at the first character that is not part of a number: "x3" and an
    // empty value give 0, not 3.
    LoadFrom("ENABLED=abc\nVOICE_EFFECT=\nSOUND_EFFECT=x3\nMANUAL_PITCH=pitch\n");
    EXPECT_FALSE(SS_MORAVEL_ACTIVE);
    EXPECT_EQ(SS_VavorOzodediEffect, 0);
    EXPECT_EQ(SS_EffectType, 0);
    EXPECT_EQ(SS_Manual_Pitch, 0.0f);
}

TEST_F(SettingsFile, WindowsLineEndsAndTrailingTextStillConvert) {
    // The trailing "\r" and words after the digits are ignored, and a leading space is skipped.
    // OVERLAP_ORIGINAL_VOICE=2 counts as true because it is not zero.
    LoadFrom("ENABLED=1\r\nVOICE_EFFECT=13\r\nMANUAL_PITCH=250 semitone hundredths\r\n"
             "OVERLAP_ORIGINAL_VOICE=2\r\nSOUND_EFFECT= 4\r\n");
    EXPECT_TRUE(SS_MORAVEL_ACTIVE);
    EXPECT_EQ(SS_VavorOzodediEffect, 13);
    EXPECT_EQ(SS_Manual_Pitch, 2.5f);
    EXPECT_TRUE(overlapOriginalVoice);
    EXPECT_EQ(SS_EffectType, 4);
}

TEST_F(SettingsFile, ValuesThePitchAndFiltersCannotTakeAreHeldToTheMenusRange) {
    // A pitch of -1000 semitones crashes the pitch processor and +200 makes it spin; a gain of
    // millions of dB makes the filter's output infinite.
    LoadFrom("MANUAL_PITCH=-100000\nSOUND_EFFECT=99\nMICROPHONE_BASS=2147483647\n"
             "MICROPHONE_TREBLE=-2147483648\nFORMANT_SHIFT=99999999999\n");
    EXPECT_EQ(SS_Manual_Pitch, -15.0f);
    EXPECT_EQ(SS_Formant_Shift, 12.0f) << "a number beyond int wraps as atoi does, then is held";
    EXPECT_EQ(gl_bass, 30.0f);
    EXPECT_EQ(gl_treble, -30.0f);
    EXPECT_EQ(SS_EffectType, 99) << "an unknown sound effect id is harmless and stays";
    SaveCurrentConfiguration();
    EXPECT_EQ(StoredValue(ini(), "MANUAL_PITCH"), "-1500");
    EXPECT_EQ(StoredValue(ini(), "SOUND_EFFECT"), "99");
    EXPECT_EQ(StoredValue(ini(), "MICROPHONE_BASS"), "3000");
    EXPECT_EQ(StoredValue(ini(), "MICROPHONE_TREBLE"), "-3000");
    EXPECT_EQ(StoredValue(ini(), "FORMANT_SHIFT"), "1200");
    // The other ends of the ranges: pitch 200 is held to 30, and formant -12.01 is held to -12.
    // Bass and treble at exactly ±30 are kept unchanged.
    LoadFrom("MANUAL_PITCH=20000\nMICROPHONE_BASS=3000\nMICROPHONE_TREBLE=-3000\nFORMANT_SHIFT=-1201\n");
    EXPECT_EQ(SS_Manual_Pitch, 30.0f);
    EXPECT_EQ(gl_bass, 30.0f) << "the ends of the range are kept";
    EXPECT_EQ(gl_treble, -30.0f);
    EXPECT_EQ(SS_Formant_Shift, -12.0f);
}

// Device keys are left to the audio set-up. Loading keeps the device globals at -1 and false, and
// a save leaves the stored lines as they were, even after gl_deviceCaptureId changes to 7.
TEST_F(SettingsFile, DeviceKeysAreNeitherReadNorWritten) {
    LoadFrom("DEVICE_CAPTURE_IDX=3\nDEVICE_PLAYBACK_IDX=4\nENABLE_STEREO=1\n");
    EXPECT_EQ(gl_deviceCaptureId, -1);
    EXPECT_EQ(gl_devicePlayId, -1);
    EXPECT_FALSE(gl_enable_stereo);
    gl_deviceCaptureId = 7;
    SaveCurrentConfiguration();
    EXPECT_EQ(StoredValue(ini(), "DEVICE_CAPTURE_IDX"), "3");
    EXPECT_EQ(StoredValue(ini(), "DEVICE_PLAYBACK_IDX"), "4");
    EXPECT_EQ(StoredValue(ini(), "ENABLE_STEREO"), "1");
}
