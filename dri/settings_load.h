// Reading settings from the environment and the settings file into the
// process-wide record.
#pragma once

#include <cstddef>

#include "dri/settings.h"

inline constexpr const char* kSettingsFilePath = "/etc/quelt/3d.conf";

// The 2,048-byte image copied over the values by LoadSettings.
const uint8_t* SettingsDefaults();

// Looks the key up in the environment, then in settingsFile. On success the
// value is in buffer, cut to size - 1 characters and NUL-terminated.
bool LookupSettingIn(const char* settingsFile, const char* key, char* buffer, size_t size);
// The same with the installed settings file.
bool LookupSetting(const char* key, char* buffer, size_t size);

// Whether the settings override applies for the given user name: its byte
// sum must equal the sum configured for the installation; with none
// configured it never applies.
bool CheckSettingsOverride(const char* userName);

// LoadSettings with the settings file given.
bool LoadSettingsFrom(const char* settingsFile);
