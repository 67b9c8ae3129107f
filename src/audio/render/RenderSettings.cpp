/*
 * Applies render settings from the first-start defaults and from a configuration file; file values
 * go through ApplySettingAssignment, so out-of-range ones are held and reported.
 */
#include "audio/render/RenderSettings.h"

#include <cerrno>
#include <cstring>
#include <algorithm>

#include <sys/stat.h>

#include "config/ConfigNumbers.h"
#include "config/PortableConfig.h"
#include "config/Settings.h"

void ApplyFirstStartDefaults() {
    // Defaults go straight to each row's apply, without range holding.
    for (const SettingKey& row : SettingKeys()) row.apply(ConfigTextToInt(row.defaultText));
}

bool ApplyConfigurationFile(const std::string& path, std::string& error,
                            std::vector<std::string>& held) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {  // a missing file too: it was asked for
        error = std::strerror(errno);
        return false;
    }
    std::vector<PortableItem> items;
    if (!ReadConfigItems(path, items, error)) return false;
    // In table order; find_if takes the first item with the key, so later duplicates and keys
    // outside the table are ignored.
    for (const SettingKey& row : SettingKeys()) {
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const PortableItem& item) { return item.key == row.key; });
        if (found != items.end()) {
            ApplySettingAssignment(SettingAssignment{&row, ConfigTextToInt(found->value)}, held);
        }
    }
    return true;
}
