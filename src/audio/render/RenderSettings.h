#pragma once
// The settings of an offline render: the defaults of a first start, then a configuration file,
// then single KEY=VALUE settings, each in the configuration file's own text form. Nothing here
// ever writes a file.
#include <string>
#include <vector>

#include "config/SettingAssignment.h"

// Every setting to the value a first start (no configuration file) gives it.
void ApplyFirstStartDefaults();

// Reads `path` with the configuration store's rules (without ever writing it) and applies the
// first value of every setting key it holds. False with the reason when it cannot be read
// (missing, not a regular file, too large, no permission).
bool ApplyConfigurationFile(const std::string& path, std::string& error,
                            std::vector<std::string>& held);
