// The settings key table, the defaults image and the record accessors.
#include "dri/settings.h"

#include <cstring>

#include "dri/settings_load.h"

namespace {

constexpr SettingsKeyRow kKeyTable[] = {
#define SETTINGS_KEY(name, type, offset, def) {#name, SettingType::type, offset},
#include "dri/settings_keys.inc"
#undef SETTINGS_KEY
};
static_assert(sizeof(kKeyTable) / sizeof(kKeyTable[0]) == kSettingsKeyCount);

SettingsRecord g_staticRecord;

void StoreDefault(uint8_t* values, int32_t offset, int32_t value, SettingType type) {
    if (type == SettingType::Bool) {
        values[offset] = value ? 1 : 0;
    } else {
        std::memcpy(values + offset, &value, sizeof(value));
    }
}

void StoreDefault(uint8_t* values, int32_t offset, const char* text, SettingType) {
    std::memcpy(values + offset, &text, sizeof(text));
}

struct DefaultsImage {
    alignas(8) uint8_t bytes[kSettingsValuesSize] = {};

    DefaultsImage() {
#define SETTINGS_KEY(name, type, offset, def) StoreDefault(bytes, offset, def, SettingType::type);
#include "dri/settings_keys.inc"
#undef SETTINGS_KEY
    }
};

}  // namespace

namespace settings_detail {
SettingsRecord* g_processSettings = &g_staticRecord;
}  // namespace settings_detail

using settings_detail::g_processSettings;

const SettingsKeyRow* SettingsKeyTable() {
    return kKeyTable;
}
size_t SettingsKeyCount() {
    return kSettingsKeyCount;
}

const uint8_t* SettingsDefaults() {
    static const DefaultsImage image;
    return image.bytes;
}

SettingsRecord* GetSettingsRecord() {
    return g_processSettings;
}

void SetProcessSettings(SettingsRecord* record) {
    g_processSettings = record;
}

int32_t GetIntSetting(Setting key) {
    int32_t value;
    std::memcpy(&value, g_processSettings->values + SettingOffset(key), sizeof(value));
    return value;
}

bool GetBoolSetting(Setting key) {
    return g_processSettings->values[SettingOffset(key)] != 0;
}

const char* GetStringSetting(Setting key) {
    const char* text;
    std::memcpy(&text, g_processSettings->values + SettingOffset(key), sizeof(text));
    return text;
}

void SetIntSetting(Setting key, int32_t value) {
    std::memcpy(g_processSettings->values + SettingOffset(key), &value, sizeof(value));
}

void SetBoolSetting(Setting key, bool value) {
    g_processSettings->values[SettingOffset(key)] = value ? 1 : 0;
}
