#include "sim/glsl/driver_extension_names.h"

#include <cstring>

#include "dri/settings.h"
#include "dri/settings_load.h"
#include "dri/version_tables.h"
#include "gl/core/screen_helper.h"
#include "os/platform_types.h"

std::set<std::string> DriverExtensionNames(CliApi api) {
    static bool filled = false;
    if (!filled) {
        // The settings' defaults, whatever the machine's settings file says.
        SettingsRecord* settings = GetSettingsRecord();
        if (settings->loaded != 1) {
            std::memcpy(settings->values, SettingsDefaults(), kSettingsValuesSize);
            settings->loaded = 1;
        }
        // A family-12 description with no optional features.
        static HardwareDescription hardware;
        std::memset(&hardware, 0, sizeof(hardware));
        hardware.platform.words[2] = hardware.platform.words[3] = 12;
        ScreenHelper helper{};
        helper.hardware = &hardware;
        FillExtensionTables(&helper);
        filled = true;
    }
    const uint8_t* table =
        GetApiExtensionTable(api == CliApi::kEs ? ExtensionApi::kEs2 : ExtensionApi::kDesktop);
    std::set<std::string> names;
    for (int i = 0; i < kExtensionCount; ++i) {
        if (table[i] != 0) names.insert(GetExtensionName(i));
    }
    return names;
}
