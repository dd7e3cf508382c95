#include "dri/version_tables.h"

#include <array>
#include <initializer_list>

#include "dri/settings.h"
#include "gl/core/screen_helper.h"
#include "os/platform_types.h"

namespace {

const char* const kExtensionNames[kExtensionCount] = {
#define EXTENSION(index, name) name,
#include "dri/extension_names.inc"
#undef EXTENSION
};

using EnableTable = std::array<uint8_t, kExtensionCount>;

struct Range {
    int first, last;
};

constexpr EnableTable MakeTable(std::initializer_list<Range> ranges,
                                std::initializer_list<int> excluded = {}) {
    EnableTable table{};
    for (const Range& r : ranges) {
        for (int i = r.first; i <= r.last; ++i) table[i] = 1;
    }
    for (int i : excluded) table[i] = 0;
    return table;
}

EnableTable g_tables[3] = {
    MakeTable({{1, 166}, {216, 216}, {221, 221}, {227, 227}, {229, 229}, {232, 232}},
              {70, 79, 85, 101, 144}),
    MakeTable({{1, 1},     {16, 16},   {32, 33},   {37, 37},   {43, 43},   {54, 54},   {82, 82},
               {108, 108}, {167, 175}, {179, 183}, {185, 191}, {193, 196}, {198, 200}, {205, 210},
               {212, 212}, {217, 220}, {222, 222}, {225, 225}, {228, 228}, {234, 234}}),
    MakeTable({{1, 1},     {16, 16},   {32, 33},   {37, 37},   {43, 43},   {54, 54},   {70, 70},
               {82, 82},   {85, 85},   {108, 108}, {140, 140}, {155, 155}, {159, 159}, {167, 174},
               {176, 179}, {181, 184}, {187, 191}, {193, 194}, {196, 208}, {210, 214}, {217, 220},
               {222, 223}, {225, 225}, {228, 228}, {230, 230}, {232, 235}}),
};

// Feature byte 42 bit 1: ASTC LDR compression.
constexpr int kAstcFeatureByte = 42;
constexpr unsigned kAstcFeatureBit = 1;

void ApplyHardwareExtensionLimits(EnableTable& table, const HardwareDescription* hardware) {
    for (int i : {8, 65, 116, 142, 231}) table[i] = 0;
    if (hardware == nullptr) return;
    const int32_t coreFamily = hardware->platform.CoreFamily();
    if (coreFamily == 9) {
        for (int i : {143, 144, 156, 160, 163}) table[i] = 0;
    }
    if (coreFamily > 11) table[108] = 0;
    if (!hardware->features.Test(kAstcFeatureByte, kAstcFeatureBit)) table[232] = 0;
}

void ApplyExtensionSettings(EnableTable& table) {
    if (!GetBoolSetting(Setting::ZIV_supportExtensions)) {
        table.fill(0);
        return;
    }
    const int first = static_cast<int>(Setting::ZIV_support_GL_dummy);
    for (int i = 0; i < kExtensionCount; ++i) {
        if (!GetBoolSetting(static_cast<Setting>(first + i))) table[i] = 0;
    }
}

}  // namespace

const char* GetExtensionName(int index) {
    if (index < 0 || index >= kExtensionCount) return nullptr;
    return kExtensionNames[index];
}

const uint8_t* GetApiExtensionTable(ExtensionApi api) {
    return g_tables[static_cast<int>(api)].data();
}

void FillExtensionTables(const ScreenHelper* helper) {
    for (EnableTable& table : g_tables) {
        ApplyHardwareExtensionLimits(table, helper->hardware);
        ApplyExtensionSettings(table);
        table[130] = table[103];
    }
}
