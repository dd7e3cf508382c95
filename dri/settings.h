// The process-wide settings record, its key table and the accessors every
// subsystem reads settings through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/platform_types.h"

// Created and freed by the driver-global lock code; opaque here.
struct BuiltinOperationTables;

inline constexpr size_t kSettingsValuesSize = 2048;

struct SettingsRecord {
    int32_t reserved;  // copy of the hardware description word after the platform record
    int32_t loaded;    // 1 once the defaults have been copied
    alignas(8) uint8_t values[kSettingsValuesSize];
    BuiltinOperationTables* builtinOperationTables;
    // Called with every dispatch record installed for a display list; the
    // driver itself never sets it.
    void (*dispatchInstallHook)(const void* record, size_t size);
};
static_assert(offsetof(SettingsRecord, values) % 8 == 0);

enum class SettingType : int32_t { Int = 0, Bool = 1, String = 2 };

struct SettingsKeyRow {
    const char* name;
    SettingType type;
    int32_t offset;
};

// One enumerator per key, in table order (the value is the row index).
enum class Setting : int32_t {
#define SETTINGS_KEY(name, type, offset, def) name,
#include "dri/settings_keys.inc"
#undef SETTINGS_KEY
};

inline constexpr size_t kSettingsKeyCount = 498;

namespace settings_detail {
inline constexpr int32_t kOffsets[] = {
#define SETTINGS_KEY(name, type, offset, def) offset,
#include "dri/settings_keys.inc"
#undef SETTINGS_KEY
};
static_assert(sizeof(kOffsets) / sizeof(kOffsets[0]) == kSettingsKeyCount);
extern SettingsRecord* g_processSettings;
}  // namespace settings_detail

// Byte offset of a key's value within SettingsRecord::values.
constexpr int32_t SettingOffset(Setting key) {
    return settings_detail::kOffsets[static_cast<int32_t>(key)];
}

const SettingsKeyRow* SettingsKeyTable();
size_t SettingsKeyCount();

// The process-wide record; its address stays fixed unless replaced below.
SettingsRecord* GetSettingsRecord();
// Makes the given record the process-wide one.
void SetProcessSettings(SettingsRecord* record);

int32_t GetIntSetting(Setting key);
bool GetBoolSetting(Setting key);
// Null means "no text".
const char* GetStringSetting(Setting key);
void SetIntSetting(Setting key, int32_t value);
void SetBoolSetting(Setting key, bool value);

// Fills the process-wide record from the defaults, the environment and
// "/etc/quelt/3d.conf"; only the first call per record does anything.
bool LoadSettings();

// The per-application flags read from the "_oglapp_" key of the running
// program by the screen pass.
struct ApplicationFlags {
    bool found;
    int32_t flags;
};
const ApplicationFlags& GetApplicationFlags();

// The version-table row (10, OpenGL 2.1) that contexts of a screen report
// when the application flags ask for it, else 0.
inline constexpr int32_t kApplicationVersionOverrideRow = 10;

// The per-screen pass: ties keys to each other, to the hardware and to the
// application flags. When versionOverride is given it receives the screen's
// version override (kApplicationVersionOverrideRow or 0).
void AdjustSettingsForScreen(const HardwareDescription& hardware,
                             int32_t* versionOverride = nullptr);
