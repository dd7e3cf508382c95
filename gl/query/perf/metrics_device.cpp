#include "gl/query/perf/metrics_device.h"

#include "gl/query/perf/metrics_configuration.h"
#include "os/platform_types.h"

namespace {

constexpr MetricsDeviceDescription kUndescribed{-1, 14, -1, 0, 0};

MetricsDeviceDescription g_description = kUndescribed;

// The device as last handed over, kept for the code decisions.
struct {
    int32_t productFamily;
    const FeatureTable* features;
    int32_t platformKind;
} g_descriptor;

uint32_t g_timestampFrequency;

bool Bit(const FeatureTable* features, unsigned n) {
    return features->Test(n / 8, n % 8);
}

int32_t KindOfFamily(int32_t family) {
    switch (family) {
        case 13:
            return 4;
        case 14:
            return 5;
        case 15:
            return 8;
        case 16:
            return 6;
        case 17:
            return 9;
        case 18:
            return 7;
        default:
            return -1;
    }
}

// The core-configuration code, or a negative status.
int32_t CoreConfigurationCode(int32_t family, const FeatureTable* f) {
    if (f == nullptr) return -kMetricsStatusNoFeatures;
    switch (family) {
        case 13:
            if (Bit(f, 31)) return 4;
            if (Bit(f, 32)) return 5;
            if (Bit(f, 30)) return 2;
            if (Bit(f, 25)) return 3;
            return 2;
        case 14: {
            const bool wide = Bit(f, 26) || !Bit(f, 28);
            if (Bit(f, 20)) return wide ? 17 : 11;
            if (Bit(f, 25)) return wide ? 16 : 10;
            if (Bit(f, 27)) return Bit(f, 218) ? 9 : 8;
            return -kMetricsStatusUnsupported;
        }
        case 15:
            return Bit(f, 39) ? 7 : 6;
        case 16:
            return 24;
        case 17:
            return 56;
        default:
            return -kMetricsStatusUnsupported;
    }
}

struct CodeRow {
    int32_t code;
    int32_t coreClass;
    uint32_t cores;
    uint32_t threads;
    char list;  // 0 when the code has no clock-gating list
};

constexpr CodeRow kCodes[] = {
    {2, 0, 6, 6, 'A'},   {3, 1, 16, 8, 'B'},   {4, 0, 6, 6, 'C'},   {5, 0, 6, 6, 'A'},
    {6, 14, 2, 8, 'D'},  {7, 14, 4, 8, 'D'},   {8, 9, 40, 7, 'E'},  {9, 9, 40, 7, 'E'},
    {10, 1, 20, 7, 'F'}, {11, 0, 10, 7, 'G'},  {16, 1, 20, 7, 'H'}, {17, 0, 10, 7, 'G'},
    {24, 0, 12, 7, 0},   {56, 14, 16, 7, 'I'},
};

const CodeRow* FindCode(int32_t code) {
    for (const CodeRow& row : kCodes) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

constexpr ClockGatingEntry Full(uint32_t reg) {
    return {reg, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0};
}
constexpr ClockGatingEntry Masked(uint32_t reg) {
    return {reg, 0x10001, 0x10000, 1, 0xFFFFFFFF, 0};
}
constexpr ClockGatingEntry kUnit9400{0x9400, 0x2000, 0, 0, 0x2000, 0};
constexpr ClockGatingEntry kUnit9408{0x9408, 0x100000, 0, 0, 0x100000, 0};
constexpr ClockGatingEntry kUnit9424{0x9424, 0, 1, 0, 1, 0};
constexpr ClockGatingEntry kWide9424{0x9424, 0, 1, 0, 0xFF, 0};
constexpr ClockGatingEntry k9408Gated{0x9408, 0xFFE3FFFF, 0, 0, 0xFFFFFFFF, 0};

struct ClockGatingList {
    uint32_t count;
    ClockGatingEntry entries[9];
};

struct NamedList {
    char name;
    ClockGatingList list;
};

const NamedList kLists[] = {
    {'A',
     {8,
      {Full(0x9400), Full(0x9404), k9408Gated, Full(0x940C), Full(0x9410), Full(0x9414), kWide9424,
       Masked(0xE4F4)}}},
    {'B',
     {9,
      {Full(0x9400), Full(0x9404), k9408Gated, Full(0x940C), Full(0x9410), Full(0x9414), kWide9424,
       Masked(0xE4F4), Masked(0xF4F4)}}},
    {'C',
     {8,
      {Full(0x9400), Full(0x9404), k9408Gated, Full(0x940C), Full(0x9410), Full(0x9414), kWide9424,
       Masked(0xF4F4)}}},
    {'D', {3, {kUnit9400, kUnit9424, Masked(0xE4F4)}}},
    {'E',
     {7,
      {kUnit9400, kUnit9408, kUnit9424, Masked(0xE4F4), Masked(0xE5F4), Masked(0xE6F4),
       Masked(0xE7F4)}}},
    {'F', {5, {kUnit9400, kUnit9408, kUnit9424, Masked(0xE4F4), Masked(0xE6F4)}}},
    {'G', {4, {kUnit9400, kUnit9408, kUnit9424, Masked(0xE4F4)}}},
    {'H', {5, {kUnit9400, kUnit9408, kUnit9424, Masked(0xE4F4), Masked(0xE5F4)}}},
    {'I',
     {9,
      {Full(0x9400), Full(0x9404), Full(0x9408), Full(0x940C), Full(0x9410), Full(0x9414),
       kWide9424, Masked(0xE4F4), Masked(0xE5F4)}}},
};

}  // namespace

void ResetMetricsDevice() {
    g_description = kUndescribed;
    g_descriptor = {};
    g_descriptor.platformKind = -1;
}

int32_t SetMetricsDevice(int32_t productFamily, const FeatureTable* features) {
    g_descriptor = {productFamily, features, KindOfFamily(productFamily)};
    const int32_t code = CoreConfigurationCode(productFamily, features);
    if (code < 0) return -code;
    const CodeRow* row = FindCode(code);
    if (row == nullptr) return kMetricsStatusUnsupported;
    g_description = {g_descriptor.platformKind, row->coreClass, code, row->cores, row->threads};
    // Code 2 halves its threads per core on devices with feature bit 42.
    if (code == 2 && Bit(features, 42)) g_description.threadsPerCore = 3;
    return kMetricsStatusSuccess;
}

const MetricsDeviceDescription& GetMetricsDeviceDescription() {
    return g_description;
}

int32_t DescribedPlatformKind() {
    return g_description.platformKind;
}

void GetDeviceParameters(uint32_t* renderingCores, uint32_t* threadsPerCore, int32_t* code) {
    *renderingCores = g_description.renderingCores;
    *threadsPerCore = g_description.threadsPerCore;
    *code = g_description.coreConfigurationCode;
}

bool GetClockGatingList(MetricsConfigurationBlock* block) {
    const CodeRow* row = FindCode(g_description.coreConfigurationCode);
    if (row == nullptr || row->list == 0) return false;
    for (const NamedList& named : kLists) {
        if (named.name != row->list) continue;
        block->clockGatingCount = named.list.count;
        for (uint32_t i = 0; i < named.list.count; ++i)
            block->clockGating[i] = named.list.entries[i];
        return true;
    }
    return false;
}

uint64_t DecodeCoreFrequency(int32_t platformKind, uint32_t snapshot) {
    if (platformKind == 4) return uint64_t{(snapshot >> 8) & 0x7F} * 50000000;
    if (platformKind >= 5 && platformKind <= 7) return uint64_t{(snapshot >> 7) & 0x7F} * 50000000;
    return 0;
}

uint32_t GetTimestampFrequency() {
    if (g_timestampFrequency == 0) g_timestampFrequency = 12500000;
    return g_timestampFrequency;
}

uint64_t ExtendTimestamp(uint64_t hostTime, uint64_t hostFrequency, uint32_t timestamp) {
    const uint64_t seconds = hostFrequency != 0 ? hostTime / hostFrequency : hostTime;
    return (seconds << 32) | timestamp;
}
