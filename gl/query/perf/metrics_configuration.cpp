#include "gl/query/perf/metrics_configuration.h"

#include <cstring>
#include <vector>

#include "gl/query/perf/metrics_state.h"

namespace {

struct RegisterPair {
    uint32_t reg;
    uint32_t value;
};

// Pairs stored as register, value words.
struct RegisterList {
    const uint32_t* words;
    uint32_t count;
};

#define METRICS_REGISTER_LIST(name, count, ...)                         \
    constexpr uint32_t name##Words[] = {__VA_ARGS__};                   \
    static_assert(sizeof(name##Words) / sizeof(uint32_t) == 2 * count); \
    constexpr RegisterList name{name##Words, count};
#include "gl/query/perf/metrics_register_lists.inc"
#undef METRICS_REGISTER_LIST

constexpr uint32_t kB4Words[] = {0x9160, 0x00F6FF03, 0x9164, 0x08000000, 0x9150, 0xFF3FFFFF,
                                 0x9154, 0,          0x91BC, 0xE0400000, 0x91C4, 0xE1600000};
constexpr uint32_t kB5Words[] = {0x91BC, 0xE0400000, 0x91C4, 0xE4500000};
constexpr uint32_t kB8Words[] = {0x91BC, 0xE0100000, 0x91C4, 0xE0200000};
constexpr uint32_t kB8PrimeWords[] = {0x91BC, 0xE0100000, 0x91C4, 0xE0000000};
constexpr uint32_t kSevenWords[] = {0xE458,  0x1000, 0xE558,  0x3002, 0xE658,  0x5004, 0xE758,
                                    0x14008, 0xE45C, 0x15013, 0xE55C, 0x53054, 0xE65C, 0x58055};
constexpr uint32_t kSingleWords[] = {0x2360, 0};

constexpr RegisterList kB4{kB4Words, 6};
constexpr RegisterList kB5{kB5Words, 2};
constexpr RegisterList kB8{kB8Words, 2};
constexpr RegisterList kB8Prime{kB8PrimeWords, 2};
constexpr RegisterList kSeven{kSevenWords, 7};
constexpr RegisterList kSingle{kSingleWords, 1};
constexpr RegisterList kNone{nullptr, 0};

struct SetLists {
    RegisterList a;
    RegisterList b;
};

// The built-in lists of sets 1 to 4; a null list A means no lists.
SetLists BuiltInLists(uint32_t set, int32_t kind, int32_t coreClass, int32_t coreCode) {
    const bool class0 = coreClass == 0;
    switch (kind) {
        case 4:
            if (set == 1) return {class0 ? k4Set1Class0 : k4Set1, kB4};
            if (set == 2) return {class0 ? k4Set2Class0 : k4Set2, kB4};
            break;
        case 5:
            if (!((coreCode >= 8 && coreCode <= 12) || (coreCode >= 16 && coreCode <= 18))) break;
            if (set == 1) return {k5Set1, kB5};
            if (set == 2) return {k5Set2, kB5};
            if (set == 3) return {k5Set3, kB5};
            break;
        case 6:
        case 9:
            if (set == 1) return {kSeven, kB5};
            if (set == 2 || set == 3) return {kSingle, kB5};
            break;
        case 8:
            if (set == 1) return {k8K8, kB8};
            if (set == 2) return {k8Set2, kB8};
            if (set == 3) return {k8K8, kB8Prime};
            if (set == 4) return {k8K8, kNone};
            break;
        default:
            break;
    }
    return {kNone, kNone};
}

struct Framing {
    std::vector<RegisterPair> first;
    std::vector<RegisterPair> last;
    std::vector<uint32_t> dropped;
};

Framing FramingOf(int32_t kind) {
    if (kind == 6 || kind == 9) {
        return {{{0x2360, 0}},
                {{0x2360, 1}, {0x2364, 0}},
                {0x2360, 0x2364, 0x2B00, 0x2B08, 0x2B0C, 0x2B10, 0x2B14}};
    }
    if (kind == 4 || kind == 5 || kind == 8) {
        return {{{0x2360, 0x17}}, {{0x2360, 0x15}}, {0x2360, 0x2364, 0x2368, 0x23B0}};
    }
    return {};
}

void ClearLists(MetricsConfigurationBlock* block) {
    block->list1Id = 0;
    block->list1Count = 0;
    block->list2Id = 0;
    block->list2Count = 0;
}

void Append(uint32_t* list, uint32_t* count, uint32_t reg, uint32_t value) {
    if (*count >= kMetricsListPairs) return;
    list[*count * 2] = reg;
    list[*count * 2 + 1] = value;
    ++*count;
}

ApplicationConfiguration g_application;

uint32_t AdvanceStamp(uint32_t stamp) {
    return stamp == 0xFFFF ? 256 : stamp + 1;
}

bool InRange(uint32_t reg, uint32_t low, uint32_t high) {
    return reg >= low && reg <= high;
}

}  // namespace

void ResetApplicationConfiguration() {
    g_application = ApplicationConfiguration{};
    g_application.stamp1 = 256;
    g_application.stamp2 = 256;
}

const ApplicationConfiguration& GetApplicationConfiguration() {
    return g_application;
}

void BuildMetricSetConfiguration(MetricsConfigurationBlock* block, uint32_t set, int32_t coreCode) {
    if (coreCode == 255) {
        ClearLists(block);
        return;
    }
    const uint32_t key1 = set == 0 ? g_application.stamp1 : set;
    const uint32_t key2 = set == 0 ? g_application.stamp2 : set;
    if (block->list1Id == key1 && block->list2Id == key2) return;

    const int32_t kind = GetPlatformKind();
    SetLists lists;
    bool hasListB = true;
    if (set == 0) {
        lists.a = {g_application.list1, g_application.list1Count};
        lists.b = {g_application.list2, g_application.list2Count};
    } else {
        lists = set > 4
                    ? SetLists{kNone, kNone}
                    : BuiltInLists(set, kind, GetMetricsState().coreConfigurationClass, coreCode);
        if (lists.a.words == nullptr) {
            ClearLists(block);
            return;
        }
        hasListB = lists.b.words != nullptr;
    }

    const Framing framing = FramingOf(kind);
    block->list1Count = 0;
    for (const RegisterPair& pair : framing.first) {
        Append(block->list1, &block->list1Count, pair.reg, pair.value);
    }
    for (uint32_t i = 0; i < lists.a.count; ++i) {
        const uint32_t reg = lists.a.words[2 * i];
        bool drop = false;
        for (uint32_t dropped : framing.dropped) drop |= reg == dropped;
        if (!drop) Append(block->list1, &block->list1Count, reg, lists.a.words[2 * i + 1]);
    }
    for (const RegisterPair& pair : framing.last) {
        Append(block->list1, &block->list1Count, pair.reg, pair.value);
    }
    block->list1Id = key1;

    block->list2Count = 0;
    block->list2Id = 0;
    if (hasListB) {
        for (uint32_t i = 0; i < lists.b.count; ++i) {
            Append(block->list2, &block->list2Count, lists.b.words[2 * i],
                   lists.b.words[2 * i + 1]);
        }
        block->list2Id = key2;
    }
}

bool IsConfigurableRegister(int32_t kind, uint32_t reg) {
    if (reg % 4 != 0) return false;
    const bool supported = kind == 4 || kind == 5 || kind == 6 || kind == 8 || kind == 9;
    if (!supported) return false;
    if (InRange(reg, 0x9150, 0x91C8)) return true;
    // Ranges of kinds 4 and 8, which every later kind includes.
    if (InRange(reg, 0x2360, 0x23B0) || InRange(reg, 0x25100, 0x2FF90) ||
        InRange(reg, 0x9800, 0x9EC0)) {
        return true;
    }
    if (kind == 4 || kind == 8) return false;
    if (InRange(reg, 0x2710, 0x28F0) || reg == 0xE180) return true;
    if (kind == 5) return false;
    static constexpr uint32_t kKind6Registers[] = {0xE458, 0xE45C, 0xE558, 0xE55C,
                                                   0xE658, 0xE65C, 0xE758, 0xD24};
    for (uint32_t candidate : kKind6Registers) {
        if (reg == candidate) return true;
    }
    return false;
}

bool StoreApplicationConfiguration(const uint32_t* registers, const uint32_t* values,
                                   uint32_t limit) {
    if (limit == 0 || registers[0] == 0) return true;
    const int32_t kind = GetPlatformKind();
    ApplicationConfiguration fresh{};
    for (uint32_t i = 0; i < limit && registers[i] != 0; ++i) {
        const uint32_t reg = registers[i];
        if (!IsConfigurableRegister(kind, reg)) return false;
        if (InRange(reg, 0x9150, 0x91C8)) {
            Append(fresh.list2, &fresh.list2Count, reg, values[i]);
        } else {
            Append(fresh.list1, &fresh.list1Count, reg, values[i]);
        }
    }
    if (fresh.list2Count != 0) {
        std::memcpy(g_application.list2, fresh.list2, sizeof(fresh.list2));
        g_application.list2Count = fresh.list2Count;
        g_application.stamp2 = AdvanceStamp(g_application.stamp2);
    }
    if (fresh.list1Count != 0) {
        std::memcpy(g_application.list1, fresh.list1, sizeof(fresh.list1));
        g_application.list1Count = fresh.list1Count;
        g_application.stamp1 = AdvanceStamp(g_application.stamp1);
    }
    return true;
}

bool GetMetricSetConfiguration(uint32_t set, MetricsConfigurationBlock* block, uint32_t* out) {
    std::vector<uint32_t> request(kSetConfigurationOutputSize / 4, 0);
    request[0] = kMetricsRequestGroup;
    request[1] = kMetricsGroupSetConfiguration;
    request[2] = set;
    if (out != nullptr) *out = 0;
    if (SubmitMetricsRequest(nullptr, request.data(), 12, request.data(),
                             kSetConfigurationOutputSize, 0, nullptr) != kChannelDone) {
        return false;
    }
    std::memcpy(block, request.data() + 2, sizeof(*block));
    // The answer repeats the state's report-buffer flag, report mode and
    // single-report word, which the state keeps.
    return true;
}

bool SetApplicationRegisterConfiguration(uint32_t count, const uint32_t* registers,
                                         const uint32_t* values) {
    if (count > kApplicationRegisterLimit) return false;
    uint32_t request[1 + 2 * kApplicationRegisterLimit] = {};
    request[0] = kMetricsRequestApplicationRegisters;
    for (uint32_t i = 0; i < count; ++i) {
        request[1 + i] = registers[i];
        request[1 + kApplicationRegisterLimit + i] = values[i];
    }
    const int32_t result =
        SubmitMetricsRequest(nullptr, request, sizeof(request), request, 4, 0, nullptr);
    // A refused register is reported, so the caller keeps the old
    // configuration and records the error.
    return result == kChannelDone && request[0] != kChannelRegisterRefused;
}

bool CheckConfigurationChanged(const MetricsConfigurationBlock* block, uint32_t* lastKey,
                               uint32_t* record) {
    if (!IsMetricsEnabled()) return false;
    if (record != nullptr) std::memset(record, 0, 3 * sizeof(uint32_t));
    const uint32_t key = (block->list1Id << 16) | block->list2Id;
    if (lastKey == nullptr) return true;
    if (*lastKey == key) return false;
    *lastKey = key;
    return true;
}
