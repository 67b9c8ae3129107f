#pragma once
// One KEY=VALUE setting given outside the configuration file (the renderer's --set, a control
// command), checked strictly and applied as the file's loader applies a value.
#include <string>
#include <vector>

#include "config/Settings.h"

struct SettingAssignment {
    const SettingKey* setting = nullptr;
    int number = 0;
};

// A whole decimal number with an optional sign that fits an int, and nothing else.
bool ParseWholeNumber(const std::string& text, int& number);

// Checks a KEY=VALUE argument strictly: the key must be a setting key and the value a whole
// decimal number that fits an int. False with the reason otherwise.
bool ParseSettingArgument(const std::string& argument, SettingAssignment& assignment,
                          std::string& error);

// Values beyond what the processing can take are held to the nearer end of their range; each
// one held adds a line such as "MANUAL_PITCH=-100000 held to -1500" to `held`.
void ApplySettingAssignment(const SettingAssignment& assignment, std::vector<std::string>& held);
