/*
 * Parses KEY=VALUE arguments strictly and applies them, holding values to each setting's range.
 */
#include "config/SettingAssignment.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

bool ParseWholeNumber(const std::string& text, int& number) {
    // Leading space is refused here because strtol would skip it, and *end rejects trailing text.
    // Examples: "+12" gives 12, while " 12", "12x" and "99999999999" fail, leaving number
    // unchanged.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT_MIN ||
        value > INT_MAX) {
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

bool ParseSettingArgument(const std::string& argument, SettingAssignment& assignment,
                          std::string& error) {
    // The first '=' splits, so "=5" looks up an empty key and fails as unknown.
    const size_t split = argument.find('=');
    if (split == std::string::npos) {
        error = "'" + argument + "' is not KEY=VALUE";
        return false;
    }
    const std::string key = argument.substr(0, split);
    const std::string value = argument.substr(split + 1);
    assignment.setting = FindSettingKey(key);
    if (assignment.setting == nullptr) {
        error = "unknown setting key '" + key + "'";
        return false;
    }
    if (!ParseWholeNumber(value, assignment.number)) {
        error = "bad value '" + value + "' for " + key + " (a whole decimal number)";
        return false;
    }
    return true;
}

void ApplySettingAssignment(const SettingAssignment& assignment, std::vector<std::string>& held) {
    // Example: MANUAL_PITCH=4000 is held to 3000 and adds "MANUAL_PITCH=4000 held to 3000"; the
    // held value is applied either way.
    const int number = HeldToRange(*assignment.setting, assignment.number);
    if (number != assignment.number) {
        held.push_back(std::string(assignment.setting->key) + "=" +
                       std::to_string(assignment.number) + " held to " + std::to_string(number));
    }
    assignment.setting->apply(number);
}
