// Counter descriptor tables, the metrics device description, the metrics
// request channel, register configurations and the raw hardware-counter
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gl/query/perf/metrics_configuration.h"
#include "gl/query/perf/metrics_device.h"
#include "gl/query/perf/metrics_state.h"
#include "gl/query/perf/perf_counter_descriptors.h"
#include "gl/query/perf/raw_counter_record.h"
#include "gl/query/perf_counter_sets.h"
#include "os/command_buffer.h"
#include "os/os_device.h"
#include "os/platform_types.h"

namespace {

// ---- Descriptor tables -----------------------------------------------------

const PerfCounterDescriptor* Find(uint32_t set, const std::string& name) {
    for (int i = 1;; ++i) {
        const PerfCounterDescriptor& d = GetPerfCounterDescriptor(set, i);
        if (!d.present) return nullptr;
        if (name == d.name) return &d;
    }
}

std::vector<std::string> Names(uint32_t set) {
    std::vector<std::string> names;
    for (int i = 1; GetPerfCounterDescriptor(set, i).present; ++i) {
        names.push_back(GetPerfCounterDescriptor(set, i).name);
    }
    return names;
}

TEST(PerfCounterDescriptorsTest, CountsAndSizesOfEveryTable) {
    struct Case {
        uint32_t set, counters, size;
    };
    const Case cases[] = {{258, 6, 48},   {516, 40, 240}, {519, 40, 240}, {517, 38, 224},
                          {518, 33, 192}, {520, 42, 256}, {521, 42, 256}, {522, 19, 120},
                          {523, 29, 168}, {524, 31, 184}, {525, 31, 184}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        uint32_t counters = 0, size = 0;
        ASSERT_TRUE(GetPerfCounterTableSize(c.set, &counters, &size));
        EXPECT_EQ(counters, c.counters);
        EXPECT_EQ(size, c.size);
        EXPECT_FALSE(GetPerfCounterDescriptor(c.set, static_cast<int32_t>(c.counters) + 1).present);
        // The set sizes the enumeration reports agree with the tables.
        uint32_t listedSize = 0, listedCounters = 0;
        ASSERT_TRUE(GetCounterSetSize(static_cast<int32_t>(c.set), &listedSize, &listedCounters));
        EXPECT_EQ(listedSize, c.size);
        EXPECT_EQ(listedCounters, c.counters);
    }
}

TEST(PerfCounterDescriptorsTest, LayoutRuleHoldsInEveryTable) {
    std::map<std::string, PerfCounterDescriptor> catalogue;
    for (uint32_t set : {258u, 516u, 517u, 518u, 519u, 520u, 521u, 522u, 523u, 524u, 525u}) {
        SCOPED_TRACE(set);
        uint32_t end = 0;
        for (int i = 1;; ++i) {
            const PerfCounterDescriptor& d = GetPerfCounterDescriptor(set, i);
            if (!d.present) break;
            ASSERT_TRUE(d.dataSize == 4 || d.dataSize == 8);
            EXPECT_EQ(d.dataSize, d.dataType == kCounterDataUint64 ? 8u : 4u);
            EXPECT_EQ(d.dataOffset % d.dataSize, 0u) << d.name;
            EXPECT_EQ(d.dataOffset, (end + d.dataSize - 1) / d.dataSize * d.dataSize) << d.name;
            end = d.dataOffset + d.dataSize;
            // A counter describes itself alike in every table.
            auto [it, fresh] = catalogue.emplace(d.name, d);
            if (!fresh) {
                EXPECT_STREQ(it->second.description, d.description);
                EXPECT_EQ(it->second.counterType, d.counterType);
                EXPECT_EQ(it->second.dataType, d.dataType);
                EXPECT_EQ(it->second.rawMaximum, d.rawMaximum);
            }
        }
        EXPECT_EQ(end % 8, 0u);
    }
    EXPECT_EQ(catalogue.size(), 54u);
}

TEST(PerfCounterDescriptorsTest, TellingEntries) {
    EXPECT_STREQ(GetPerfCounterDescriptor(516, 1).name, "TotalTime");
    EXPECT_EQ(GetPerfCounterDescriptor(516, 1).dataOffset, 0u);
    EXPECT_STREQ(GetPerfCounterDescriptor(516, 40).name, "BeginTimestamp");
    EXPECT_EQ(GetPerfCounterDescriptor(516, 40).dataOffset, 232u);
    for (int32_t index : {0, -1, 41}) {
        const PerfCounterDescriptor& d = GetPerfCounterDescriptor(516, index);
        EXPECT_FALSE(d.present);
        EXPECT_EQ(d.name, nullptr);
        EXPECT_EQ(d.dataSize, 0u);
    }
    for (int i = 1; i <= 41; ++i) {
        EXPECT_EQ(&GetPerfCounterDescriptor(516, i), &GetPerfCounterDescriptor(519, i));
    }

    const PerfCounterDescriptor& rendered = GetPerfCounterDescriptor(258, 6);
    EXPECT_STREQ(rendered.name, "FragmentsRendered");
    EXPECT_EQ(std::strlen(rendered.description), 47u);
    EXPECT_EQ(rendered.description[46], ' ');
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(GetPerfCounterDescriptor(258, i).dataOffset, 8u * (i - 1));
    }

    const PerfCounterDescriptor* busy = Find(516, "GPUBusyTime");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->dataOffset, 8u);
    EXPECT_EQ(busy->counterType, 0x9408u);
    EXPECT_EQ(busy->dataType, 0x9404u);
    EXPECT_EQ(busy->dataSize, 4u);
    EXPECT_EQ(busy->rawMaximum, 1u);
    EXPECT_NE(std::strstr(busy->description, "i.e. the  command"), nullptr);
    EXPECT_EQ(Find(516, "SplitOccured")->rawMaximum, 1u);
    EXPECT_EQ(Find(516, "TotalTime")->rawMaximum, 0u);

    auto end = [](uint32_t set, const char* name) {
        return Find(set, name)->dataOffset + Find(set, name)->dataSize;
    };
    EXPECT_EQ(end(518, "FragmentShaderStallPerThread"), 76u);
    EXPECT_EQ(Find(518, "VertexShaderThreadsCount")->dataOffset, 80u);
    EXPECT_EQ(end(516, "FragmentShaderStallPerThread"), 80u);
    EXPECT_EQ(Find(516, "VertexShaderThreadsCount")->dataOffset, 80u);
    EXPECT_EQ(end(523, "FragmentShaderStallPerThread"), 68u);
    EXPECT_EQ(end(525, "FragmentShaderStallPerThread"), 68u);
    EXPECT_EQ(Find(525, "VertexShaderThreadsCount")->dataOffset, 72u);
    EXPECT_EQ(Find(518, "CoreFrequency")->dataOffset, 184u);
    EXPECT_EQ(Find(522, "VertexShaderThreadsCount")->dataOffset, 32u);
    EXPECT_EQ(Find(522, "SplitOccured")->dataOffset, 96u);
    EXPECT_EQ(Find(522, "BeginTimestamp")->dataOffset, 112u);
}

TEST(PerfCounterDescriptorsTest, ReducedVariantsDropTheirCounters) {
    const std::set<std::string> dropped = {
        "PipelineFrontEndStallTime",      "SamplerActiveTime",
        "SamplerIsBottleneckTime",        "FragmentsBlendedCount",
        "SamplerPostFilteredTexels",      "DepthMemoryThroughput",
        "SamplerTextureMemoryThroughput", "RenderCacheToMemoryThroughput",
        "GPUL3CacheToMemoryThroughput",   "GPUMemoryWriteThroughput",
        "GPUMemoryReadThroughput"};
    std::set<std::string> dropped522 = dropped;
    for (const char* name :
         {"GPUBusyTime", "RenderingCoresActiveTime", "RenderingCoresStallTime",
          "VertexShaderActiveTime", "VertexShaderStallTime", "GeometryShaderActiveTime",
          "GeometryShaderStallTime", "FragmentShaderActiveTime", "FragmentShaderStallTime",
          "CoreClocksCount"}) {
        dropped522.insert(name);
    }
    auto without = [](std::vector<std::string> names, const std::set<std::string>& drop) {
        std::erase_if(names, [&](const std::string& n) { return drop.count(n) != 0; });
        return names;
    };
    EXPECT_EQ(Names(523), without(Names(519), dropped));
    EXPECT_EQ(Names(524), without(Names(520), dropped));
    EXPECT_EQ(Names(525), without(Names(521), dropped));
    EXPECT_EQ(Names(522), without(Names(516), dropped522));
    // 520 and 521 add their interface counters before BeginTimestamp.
    const std::vector<std::string> names520 = Names(520);
    EXPECT_EQ(names520[39], "GPUMemoryReadInterfaceThroughput");
    EXPECT_EQ(names520[40], "GPUMemoryWriteInterfaceThroughput");
    EXPECT_EQ(names520[41], "BeginTimestamp");
    EXPECT_EQ(Names(521)[40], "GPUMemoryReadWriteInterfaceThroughput");
}

TEST(PerfCounterDescriptorsTest, SetsWithoutTablesHaveNoCounters) {
    for (uint32_t set :
         {0x80000203u, 0x80000204u, 0x80000205u, 0x80000106u, 769u, 770u, 0u, 257u}) {
        SCOPED_TRACE(set);
        uint32_t counters = 1, size = 1;
        EXPECT_FALSE(GetPerfCounterTableSize(set, &counters, &size));
        EXPECT_EQ(counters, 0u);
        EXPECT_EQ(size, 0u);
        EXPECT_FALSE(GetPerfCounterDescriptor(set, 1).present);
    }
}

// ---- Device description ----------------------------------------------------

FeatureTable Features(std::initializer_list<unsigned> bits) {
    FeatureTable table{};
    for (unsigned bit : bits) table.Set(bit / 8, bit % 8);
    return table;
}

class MetricsTest : public ::testing::Test {
  protected:
    void SetUp() override { InitMetricsState(); }
    void TearDown() override { SetDeviceMetricsHooks(nullptr); }
    // Describes a device and switches its metrics on.
    void Enabled(int32_t family, std::initializer_list<unsigned> bits = {}) {
        features_ = Features(bits);
        ASSERT_EQ(SetMetricsDevice(family, &features_), 0);
        ASSERT_TRUE(RequestMetricsEnable(1));
    }
    FeatureTable features_{};
};

TEST_F(MetricsTest, CoreConfigurationByFamilyAndFeatures) {
    struct Case {
        int32_t family;
        std::vector<unsigned> bits;
        int32_t kind, code, coreClass;
        uint32_t cores, threads, gatingCount, gatingLast;
    };
    const Case cases[] = {
        {13, {31, 32}, 4, 4, 0, 6, 6, 8, 0xF4F4},   {13, {32}, 4, 5, 0, 6, 6, 8, 0xE4F4},
        {13, {30}, 4, 2, 0, 6, 6, 8, 0xE4F4},       {13, {30, 42}, 4, 2, 0, 6, 3, 8, 0xE4F4},
        {13, {25}, 4, 3, 1, 16, 8, 9, 0xF4F4},      {13, {}, 4, 2, 0, 6, 6, 8, 0xE4F4},
        {14, {20, 28}, 5, 11, 0, 10, 7, 4, 0xE4F4}, {14, {20, 26, 28}, 5, 17, 0, 10, 7, 4, 0xE4F4},
        {14, {20}, 5, 17, 0, 10, 7, 4, 0xE4F4},     {14, {25, 28}, 5, 10, 1, 20, 7, 5, 0xE6F4},
        {14, {25}, 5, 16, 1, 20, 7, 5, 0xE5F4},     {14, {27, 218}, 5, 9, 9, 40, 7, 7, 0xE7F4},
        {14, {27}, 5, 8, 9, 40, 7, 7, 0xE7F4},      {15, {}, 8, 6, 14, 2, 8, 3, 0xE4F4},
        {15, {39}, 8, 7, 14, 4, 8, 3, 0xE4F4},      {16, {31, 39}, 6, 24, 0, 12, 7, 0, 0},
        {17, {}, 9, 56, 14, 16, 7, 9, 0xE5F4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " code " << c.code);
        InitMetricsState();
        FeatureTable features{};
        for (unsigned bit : c.bits) features.Set(bit / 8, bit % 8);
        ASSERT_EQ(SetMetricsDevice(c.family, &features), 0);
        const MetricsDeviceDescription& d = GetMetricsDeviceDescription();
        EXPECT_EQ(d.platformKind, c.kind);
        EXPECT_EQ(d.coreConfigurationCode, c.code);
        EXPECT_EQ(d.coreConfigurationClass, c.coreClass);
        EXPECT_EQ(d.renderingCores, c.cores);
        EXPECT_EQ(d.threadsPerCore, c.threads);
        MetricsConfigurationBlock block{};
        block.clockGatingCount = 77;
        EXPECT_EQ(GetClockGatingList(&block), c.gatingCount != 0);
        if (c.gatingCount == 0) {
            EXPECT_EQ(block.clockGatingCount, 77u);
            continue;
        }
        ASSERT_EQ(block.clockGatingCount, c.gatingCount);
        const ClockGatingEntry& last = block.clockGating[c.gatingCount - 1];
        EXPECT_EQ(last.reg, c.gatingLast);
        EXPECT_EQ(last.programValue, 0x10001u);
        EXPECT_EQ(last.restoreValue, 0x10000u);
        EXPECT_EQ(last.masked, 1u);
        EXPECT_EQ(GetPlatformKind(), c.kind);
    }
}

TEST_F(MetricsTest, ClockGatingEntries) {
    FeatureTable features = Features({30});  // code 2, list A
    ASSERT_EQ(SetMetricsDevice(13, &features), 0);
    MetricsConfigurationBlock block{};
    ASSERT_TRUE(GetClockGatingList(&block));
    const ClockGatingEntry expectedA[] = {{0x9400, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0},
                                          {0x9404, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0},
                                          {0x9408, 0xFFE3FFFF, 0, 0, 0xFFFFFFFF, 0},
                                          {0x940C, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0},
                                          {0x9410, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0},
                                          {0x9414, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0},
                                          {0x9424, 0, 1, 0, 0xFF, 0},
                                          {0xE4F4, 0x10001, 0x10000, 1, 0xFFFFFFFF, 0}};
    EXPECT_EQ(std::memcmp(block.clockGating, expectedA, sizeof(expectedA)), 0);

    features = Features({27});  // family 14 code 8, list E
    InitMetricsState();
    ASSERT_EQ(SetMetricsDevice(14, &features), 0);
    ASSERT_TRUE(GetClockGatingList(&block));
    const ClockGatingEntry expectedE[] = {{0x9400, 0x2000, 0, 0, 0x2000, 0},
                                          {0x9408, 0x100000, 0, 0, 0x100000, 0},
                                          {0x9424, 0, 1, 0, 1, 0},
                                          {0xE4F4, 0x10001, 0x10000, 1, 0xFFFFFFFF, 0},
                                          {0xE5F4, 0x10001, 0x10000, 1, 0xFFFFFFFF, 0},
                                          {0xE6F4, 0x10001, 0x10000, 1, 0xFFFFFFFF, 0},
                                          {0xE7F4, 0x10001, 0x10000, 1, 0xFFFFFFFF, 0}};
    EXPECT_EQ(std::memcmp(block.clockGating, expectedE, sizeof(expectedE)), 0);
}

TEST_F(MetricsTest, UndescribedDevicesKeepNoKind) {
    FeatureTable features{};
    EXPECT_EQ(SetMetricsDevice(12, &features), 5);
    EXPECT_EQ(SetMetricsDevice(18, &features), 5);
    EXPECT_EQ(SetMetricsDevice(14, &features), 5);  // none of bits 20, 25, 27
    EXPECT_EQ(SetMetricsDevice(13, nullptr), 11);
    const MetricsDeviceDescription& d = GetMetricsDeviceDescription();
    EXPECT_EQ(d.platformKind, -1);
    EXPECT_EQ(d.coreConfigurationClass, 14);
    EXPECT_EQ(d.coreConfigurationCode, -1);
    EXPECT_EQ(GetPlatformKind(), -1);
    MetricsConfigurationBlock block{};
    EXPECT_FALSE(GetClockGatingList(&block));
}

TEST(MetricsClockTest, FrequenciesAndTimestamps) {
    EXPECT_EQ(DecodeCoreFrequency(4, 0x1F00), 1550000000u);
    EXPECT_EQ(DecodeCoreFrequency(5, 0x1F00), 3100000000u);
    EXPECT_EQ(DecodeCoreFrequency(6, 0x1F00), 3100000000u);
    EXPECT_EQ(DecodeCoreFrequency(7, 0x3F80), 127ull * 50000000);
    EXPECT_EQ(DecodeCoreFrequency(4, 0xFFFF80FF), 0u);
    EXPECT_EQ(DecodeCoreFrequency(8, 0x1F00), 0u);
    EXPECT_EQ(DecodeCoreFrequency(9, 0x1F00), 0u);
    EXPECT_EQ(GetTimestampFrequency(), 12500000u);
    EXPECT_EQ(GetHostClockFrequency(), 1000000u);
    EXPECT_EQ(WrappingDelta32(5, 0xFFFFFFFE), 7u);
    EXPECT_EQ(WrappingDelta32(0xFFFFFFFF, 0), 0xFFFFFFFFu);
    EXPECT_EQ(WrappingDelta32(3, 3), 0u);
    EXPECT_EQ(ExtendTimestamp(7500000, 1000000, 0xABCD), (7ull << 32) | 0xABCD);
    EXPECT_EQ(ExtendTimestamp(9, 0, 0xFFFFFFFF), (9ull << 32) | 0xFFFFFFFF);
}

// ---- Request channel -------------------------------------------------------

TEST_F(MetricsTest, EnableCountAndFlag) {
    FeatureTable features = Features({31});
    ASSERT_EQ(SetMetricsDevice(13, &features), 0);
    EXPECT_TRUE(RequestMetricsEnable(1));
    EXPECT_TRUE(RequestMetricsEnable(0x100 | 7));  // low byte 7 enables
    EXPECT_TRUE(RequestMetricsEnable(0));
    EXPECT_EQ(GetMetricsRequestHandler().enableCount, 1u);
    EXPECT_TRUE(IsMetricsEnabled());
    EXPECT_TRUE(RequestMetricsEnable(0x100));  // low byte 0 disables
    EXPECT_FALSE(IsMetricsEnabled());
    uint32_t request[2] = {kMetricsRequestEnable, 0};
    EXPECT_EQ(SubmitMetricsRequest(nullptr, request, 8, request, 4, 0, nullptr), 0);
    EXPECT_EQ(request[0], 1u);
    EXPECT_EQ(GetMetricsRequestHandler().enableCount, 0u);
    EXPECT_FALSE(IsMetricsEnabled());
}

TEST_F(MetricsTest, DeviceParametersAfterFirstEnable) {
    FeatureTable features = Features({27, 218});
    ASSERT_EQ(SetMetricsDevice(14, &features), 0);
    uint32_t cores = 9, threads = 9, code = 9;
    ASSERT_TRUE(QueryMetricsDeviceParameters(&cores, &threads, &code));
    EXPECT_EQ(cores, 0u);
    EXPECT_EQ(threads, 0u);
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(RequestMetricsEnable(1));
    ASSERT_TRUE(QueryMetricsDeviceParameters(&cores, &threads, &code));
    EXPECT_EQ(cores, 40u);
    EXPECT_EQ(threads, 7u);
    EXPECT_EQ(code, 9u);

    uint32_t request[16] = {kMetricsRequestGroup, kMetricsGroupAdapterState};
    std::vector<uint32_t> state(kAdapterStateOutputSize / 4, 0xEEEEEEEE);
    state[0] = kMetricsRequestGroup;
    state[1] = kMetricsGroupAdapterState;
    ASSERT_EQ(SubmitMetricsRequest(nullptr, state.data(), 16, state.data(), kAdapterStateOutputSize,
                                   0, nullptr),
              0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(state.data());
    EXPECT_EQ(state[0], 0u);
    EXPECT_EQ(bytes[12296], 0);
    EXPECT_EQ(bytes[12297], 1);
    EXPECT_EQ(bytes[12298], 1);
    // One byte short of the adapter-state answer.
    EXPECT_EQ(SubmitMetricsRequest(nullptr, request, 16, state.data(), kAdapterStateOutputSize - 1,
                                   0, nullptr),
              1);
    RefreshMetricsState();
    EXPECT_TRUE(IsMetricsEnabled());
}

TEST_F(MetricsTest, Validation) {
    Enabled(13);
    uint32_t buffer[16] = {};
    struct Case {
        uint32_t code, subtype, input, output;
        int32_t result;
        uint32_t status;
    };
    const Case cases[] = {
        {2, 0, 3, 4, 1, 1},           {2, 0, 7, 4, 1, 1},         {2, 1, 8, 3, 1, 1},
        {5, 0, 8, 8, 2, 1},           {6, 0, 8, 8, 2, 1},         {9, 0, 8, 8, 2, 1},
        {30, 0, 8, 8, 2, 1},          {0x10001, 0, 8, 8, 2, 1},   {29, 0, 8, 8, 0, 0},
        {14, 0, 4, 15, 1, 1},         {0x10000, 0, 8, 8, 2, 1},   {0x10000, 15, 8, 8, 2, 1},
        {0x10000, 3, 24, 39, 1, 1},   {0x10000, 3, 23, 40, 1, 1}, {0x10000, 3, 24, 40, 0, 0},
        {0x10000, 4, 11, 6784, 1, 1}, {0x10000, 7, 7, 8, 1, 1},   {0x10000, 14, 8, 8, 0, 0},
    };
    std::vector<uint32_t> big(kSetConfigurationOutputSize / 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << "/" << c.subtype);
        uint32_t* out = c.output > sizeof(buffer) ? big.data() : buffer;
        std::fill(out, out + std::max<uint32_t>(c.output, 16) / 4, 0xEEEEEEEE);
        out[0] = c.code;
        out[1] = c.subtype;
        EXPECT_EQ(SubmitMetricsRequest(nullptr, out, c.input, out, c.output, 0, nullptr), c.result);
        // A response of 3 bytes or less gets no status word.
        EXPECT_EQ(out[0], c.output > 3 ? c.status : c.code);
    }
    EXPECT_EQ(SubmitMetricsRequest(nullptr, nullptr, 8, buffer, 8, 0, nullptr), 1);
    EXPECT_EQ(SubmitMetricsRequest(nullptr, buffer, 8, nullptr, 8, 0, nullptr), 1);
    // Subtype 14 is answered by nobody: word 1 keeps its value.
    EXPECT_EQ(QueryReportBufferSize(), 14u);
    // The interval request needs enabled metrics, but reports success without.
    ASSERT_TRUE(RequestMetricsEnable(0));
    uint32_t interval[10] = {kMetricsRequestGroup, kMetricsGroupInterval};
    EXPECT_EQ(SubmitMetricsRequest(nullptr, interval, 24, interval, 40, 0, nullptr), 0);
    EXPECT_EQ(interval[0], 1u);
    EXPECT_TRUE(CheckRawQueryPermission("raw", 0));
    EXPECT_FALSE(CheckRawQueryPermission("raw", 1));
}

TEST_F(MetricsTest, UnsupportedPlatformRefusesEveryRequest) {
    FeatureTable features{};
    EXPECT_EQ(SetMetricsDevice(18, &features), 5);
    EXPECT_FALSE(RequestMetricsEnable(1));
    uint32_t request[4] = {kMetricsRequestDeviceParameters, 5, 6, 7};
    EXPECT_EQ(SubmitMetricsRequest(nullptr, request, 4, request, 16, 0, nullptr), 3);
    EXPECT_EQ(request[0], 1u);
    uint32_t cores = 9, threads = 9, code = 9;
    EXPECT_FALSE(QueryMetricsDeviceParameters(&cores, &threads, &code));
    EXPECT_EQ(cores, 9u);
    MetricsConfigurationBlock block{};
    block.list1Id = 42;
    EXPECT_FALSE(GetMetricSetConfiguration(1, &block));
    EXPECT_EQ(block.list1Id, 42u);
    EXPECT_EQ(QueryReportBufferSize(), 0u);
}

TEST_F(MetricsTest, ApplicationRequestSizes) {
    Enabled(13);
    // 1,028 bytes: 128 registers, values from word 129.
    std::vector<uint32_t> request(513, 0);
    request[0] = kMetricsRequestApplicationRegisters;
    request[1] = 0x9150;
    request[2] = 0x9154;
    request[129] = 0xAAAA;
    request[130] = 0xBBBB;
    request[257] = 0xDEAD;
    ASSERT_EQ(SubmitMetricsRequest(nullptr, request.data(), 1028, request.data(), 4, 0, nullptr),
              0);
    EXPECT_EQ(GetMetricsRequestHandler().applicationEntryLimit, 128u);
    const ApplicationConfiguration& app = GetApplicationConfiguration();
    ASSERT_EQ(app.list2Count, 2u);
    EXPECT_EQ(app.list2[1], 0xAAAAu);
    EXPECT_EQ(app.list2[3], 0xBBBBu);
    request[0] = kMetricsRequestApplicationRegisters;
    EXPECT_EQ(SubmitMetricsRequest(nullptr, request.data(), 2000, request.data(), 4, 0, nullptr),
              1);
    EXPECT_EQ(request[0], 1u);
}

// ---- Register configurations -----------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>> List1(const MetricsConfigurationBlock& block) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < block.list1Count; ++i) {
        pairs.emplace_back(block.list1[2 * i], block.list1[2 * i + 1]);
    }
    return pairs;
}

std::vector<std::pair<uint32_t, uint32_t>> List2(const MetricsConfigurationBlock& block) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < block.list2Count; ++i) {
        pairs.emplace_back(block.list2[2 * i], block.list2[2 * i + 1]);
    }
    return pairs;
}

const std::vector<std::pair<uint32_t, uint32_t>> kB5 = {{0x91BC, 0xE0400000}, {0x91C4, 0xE4500000}};

TEST_F(MetricsTest, BuiltInSetsOnKindSix) {
    Enabled(16);
    MetricsConfigurationBlock block{};
    ASSERT_TRUE(GetMetricSetConfiguration(2, &block));
    EXPECT_EQ(block.list1Id, 2u);
    EXPECT_EQ(block.list2Id, 2u);
    const std::vector<std::pair<uint32_t, uint32_t>> framed = {
        {0x2360, 0}, {0x2360, 1}, {0x2364, 0}};
    EXPECT_EQ(List1(block), framed);
    EXPECT_EQ(List2(block), kB5);
    // The seven-pair list of set 1 keeps every pair between the framing.
    ASSERT_TRUE(GetMetricSetConfiguration(1, &block));
    const auto list1 = List1(block);
    ASSERT_EQ(list1.size(), 10u);
    EXPECT_EQ(list1[1], std::make_pair(0xE458u, 0x1000u));
    EXPECT_EQ(list1[7], std::make_pair(0xE65Cu, 0x58055u));
    EXPECT_EQ(block.clockGatingCount, 0u);
}

TEST_F(MetricsTest, BuiltInSetsOnKindFour) {
    Enabled(13, {31});  // class 0
    MetricsConfigurationBlock block{};
    ASSERT_TRUE(GetMetricSetConfiguration(1, &block));
    const auto list1 = List1(block);
    ASSERT_GE(list1.size(), 3u);
    EXPECT_EQ(list1.front(), std::make_pair(0x2360u, 0x17u));
    EXPECT_EQ(list1.back(), std::make_pair(0x2360u, 0x15u));
    EXPECT_EQ(list1[1], std::make_pair(0x9840u, 0x80u));
    size_t droppedInBody = 0;
    for (size_t i = 1; i + 1 < list1.size(); ++i) {
        const uint32_t reg = list1[i].first;
        droppedInBody += reg == 0x2360 || reg == 0x2364 || reg == 0x2368 || reg == 0x23B0;
        EXPECT_TRUE(reg == 0x9840 || (reg >= 0x25100 && reg <= 0x2FF90) ||
                    (reg >= 0x2360 && reg <= 0x23B0))
            << std::hex << reg;
    }
    EXPECT_EQ(droppedInBody, 0u);
    // 85 pairs, one (0x2364, 0x38) filtered, two framing pairs.
    EXPECT_EQ(list1.size(), 85u - 1 + 2);
    const std::vector<std::pair<uint32_t, uint32_t>> b4 = {
        {0x9160, 0x00F6FF03}, {0x9164, 0x08000000}, {0x9150, 0xFF3FFFFF},
        {0x9154, 0},          {0x91BC, 0xE0400000}, {0x91C4, 0xE1600000}};
    EXPECT_EQ(List2(block), b4);

    // Class 1 takes the 71-pair list.
    InitMetricsState();
    Enabled(13, {25});
    ASSERT_TRUE(GetMetricSetConfiguration(1, &block));
    const auto list71 = List1(block);
    EXPECT_EQ(list71.size(), 71u - 1 + 2);
    EXPECT_EQ(list71[1], std::make_pair(0x9840u, 0u));
    EXPECT_EQ(list71[3], std::make_pair(0x2F514u, 0x0A8A28A2u));
}

TEST_F(MetricsTest, SetFourAndEmptyBlocks) {
    MetricsConfigurationBlock block{};
    struct Case {
        int32_t family;
        std::initializer_list<unsigned> bits;
    };
    for (const Case& c : {Case{13, {}}, Case{14, {27}}, Case{16, {}}, Case{17, {}}}) {
        SCOPED_TRACE(c.family);
        InitMetricsState();
        Enabled(c.family, c.bits);
        std::memset(&block, 0x5A, sizeof(block));
        ASSERT_TRUE(GetMetricSetConfiguration(4, &block));
        EXPECT_EQ(block.list1Id, 0u);
        EXPECT_EQ(block.list1Count, 0u);
        EXPECT_EQ(block.list2Id, 0u);
        EXPECT_EQ(block.list2Count, 0u);
        EXPECT_EQ(block.clockGatingCount, 0u);  // the answer carries none
        ASSERT_TRUE(GetMetricSetConfiguration(5, &block));
        EXPECT_EQ(block.list1Count, 0u);
    }
    InitMetricsState();
    Enabled(15);
    ASSERT_TRUE(GetMetricSetConfiguration(4, &block));
    EXPECT_EQ(block.list1Id, 4u);
    EXPECT_EQ(block.list2Id, 0u);
    EXPECT_EQ(block.list2Count, 0u);
    const auto list1 = List1(block);
    ASSERT_GE(list1.size(), 5u);
    EXPECT_EQ(list1[1], std::make_pair(0x9840u, 0x80u));
    EXPECT_EQ(list1[2], std::make_pair(0x2F228u, 0x18u));

    // Before any enable the block has no lists.
    InitMetricsState();
    features_ = Features({});
    ASSERT_EQ(SetMetricsDevice(16, &features_), 0);
    ASSERT_TRUE(GetMetricSetConfiguration(2, &block));
    EXPECT_EQ(block.list1Id, 0u);
    EXPECT_EQ(block.list1Count, 0u);
}

TEST_F(MetricsTest, ConfigurableRegisters) {
    struct Case {
        uint32_t reg;
        bool k4, k5, k6, k8, k9;
    };
    const Case cases[] = {
        {0x9150, true, true, true, true, true},       {0x91C8, true, true, true, true, true},
        {0x2361, false, false, false, false, false},  {0x40000, false, false, false, false, false},
        {0xE180, false, true, true, false, true},     {0x2710, false, true, true, false, true},
        {0x28F0, false, true, true, false, true},     {0x28F4, false, false, false, false, false},
        {0x2360, true, true, true, true, true},       {0x23B4, false, false, false, false, false},
        {0x25100, true, true, true, true, true},      {0x2FF90, true, true, true, true, true},
        {0x2FF94, false, false, false, false, false}, {0x9EC0, true, true, true, true, true},
        {0xE458, false, false, true, false, true},    {0xD24, false, false, true, false, true},
        {0xE75C, false, false, false, false, false},  {0x91CC, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg);
        EXPECT_EQ(IsConfigurableRegister(4, c.reg), c.k4);
        EXPECT_EQ(IsConfigurableRegister(5, c.reg), c.k5);
        EXPECT_EQ(IsConfigurableRegister(6, c.reg), c.k6);
        EXPECT_EQ(IsConfigurableRegister(8, c.reg), c.k8);
        EXPECT_EQ(IsConfigurableRegister(9, c.reg), c.k9);
        EXPECT_FALSE(IsConfigurableRegister(7, c.reg));
        EXPECT_FALSE(IsConfigurableRegister(-1, c.reg));
    }
}

TEST_F(MetricsTest, ApplicationConfiguration) {
    Enabled(16);
    const uint32_t regs1[] = {0x2370, 0x9154};
    const uint32_t values1[] = {0x11, 0x22};
    ASSERT_TRUE(SetApplicationRegisterConfiguration(2, regs1, values1));
    const ApplicationConfiguration& app = GetApplicationConfiguration();
    EXPECT_EQ(app.stamp1, 257u);
    EXPECT_EQ(app.stamp2, 257u);

    // Only list-2 registers: list 2 and stamp 2 change, list 1 stays.
    const uint32_t regs2[] = {0x9150, 0x91C8};
    const uint32_t values2[] = {0x33, 0x44};
    ASSERT_TRUE(SetApplicationRegisterConfiguration(2, regs2, values2));
    EXPECT_EQ(app.stamp1, 257u);
    EXPECT_EQ(app.stamp2, 258u);
    EXPECT_EQ(app.list1Count, 1u);
    EXPECT_EQ(app.list1[0], 0x2370u);
    ASSERT_EQ(app.list2Count, 2u);
    EXPECT_EQ(app.list2[2], 0x91C8u);

    MetricsConfigurationBlock block{};
    ASSERT_TRUE(GetMetricSetConfiguration(0, &block));
    EXPECT_EQ(block.list1Id, 257u);
    EXPECT_EQ(block.list2Id, 258u);
    const std::vector<std::pair<uint32_t, uint32_t>> list1 = {
        {0x2360, 0}, {0x2370, 0x11}, {0x2360, 1}, {0x2364, 0}};
    EXPECT_EQ(List1(block), list1);
    const std::vector<std::pair<uint32_t, uint32_t>> list2 = {{0x9150, 0x33}, {0x91C8, 0x44}};
    EXPECT_EQ(List2(block), list2);
    uint32_t last = 0;
    uint32_t record[3] = {7, 8, 9};
    EXPECT_TRUE(CheckConfigurationChanged(&block, &last, record));
    EXPECT_EQ(last, (257u << 16) | 258u);
    EXPECT_EQ(record[0] | record[1] | record[2], 0u);
    EXPECT_FALSE(CheckConfigurationChanged(&block, &last));
    EXPECT_TRUE(CheckConfigurationChanged(&block, nullptr));

    // A refused register keeps the configuration and reports failure.
    const uint32_t bad[] = {0x9150, 0x2361};
    EXPECT_FALSE(SetApplicationRegisterConfiguration(2, bad, values2));
    EXPECT_EQ(app.stamp2, 258u);
    EXPECT_EQ(app.list2[1], 0x33u);
    std::vector<uint32_t> many(257, 0x9150);
    EXPECT_FALSE(SetApplicationRegisterConfiguration(257, many.data(), many.data()));
    EXPECT_EQ(app.stamp2, 258u);
    // An empty configuration changes nothing.
    EXPECT_TRUE(SetApplicationRegisterConfiguration(0, nullptr, nullptr));
    EXPECT_EQ(app.stamp1, 257u);

    ASSERT_TRUE(RequestMetricsEnable(0));
    EXPECT_FALSE(CheckConfigurationChanged(&block, nullptr));
}

TEST_F(MetricsTest, StampWrapsTo256) {
    Enabled(13);
    const uint32_t reg = 0x9150, value = 1;
    while (GetApplicationConfiguration().stamp2 != 0xFFFF) {
        ASSERT_TRUE(StoreApplicationConfiguration(&reg, &value, 1));
    }
    ASSERT_TRUE(StoreApplicationConfiguration(&reg, &value, 1));
    EXPECT_EQ(GetApplicationConfiguration().stamp2, 256u);
    EXPECT_EQ(GetApplicationConfiguration().stamp1, 256u);
}

TEST_F(MetricsTest, DeviceHooksFillAndCompare) {
    Enabled(13, {30});
    const DeviceMetricsHooks& hooks = GetDeviceMetricsHooks();
    ASSERT_NE(hooks.setMetricsPlatform, nullptr);
    ASSERT_NE(hooks.configurationDiffers, nullptr);
    MetricsConfigurationBlock block{};
    ASSERT_TRUE(GetMetricSetConfiguration(2, &block));
    PerfQueryState query{};
    query.registerConfiguration = &block;
    ASSERT_TRUE(hooks.fillRegisterConfiguration(&query));
    EXPECT_EQ(block.clockGatingCount, 8u);
    query.carriesRegisterConfiguration = 1;
    uint32_t last = 0;
    EXPECT_TRUE(hooks.configurationDiffers(&query, &last, nullptr));
    EXPECT_EQ(block.clockGatingFlag, 1u);
    EXPECT_EQ(block.list1ToProgram, block.list1Count);
    EXPECT_EQ(block.list2ToProgram, 6u);
    query.carriesRegisterConfiguration = 0;
    EXPECT_FALSE(hooks.configurationDiffers(&query, &last, nullptr));
    EXPECT_EQ(block.clockGatingFlag, 0u);
    EXPECT_EQ(block.list1ToProgram, 0u);
    EXPECT_EQ(block.list2ToProgram, 0u);
}

// ---- Raw hardware-counter record ---------------------------------------------

struct Reports {
    uint8_t bytes[704] = {};
    void Put(uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }
    void Tagged(uint32_t beginStamp, uint32_t endStamp) {
        Put(kBeginReportOffset, 0x1000);
        Put(kEndReportOffset, 0x5000);
        Put(kBeginReportOffset + 4, beginStamp);
        Put(kEndReportOffset + 4, endStamp);
    }
};

uint64_t U64(const uint8_t* record, uint32_t offset) {
    uint64_t value;
    std::memcpy(&value, record + offset, 8);
    return value;
}

uint32_t U32(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

TEST_F(MetricsTest, RawRecordFromReportPair) {
    Enabled(14, {27});  // kind 5
    Reports r;
    r.Tagged(0xFFFFFFF0, 0x10);
    r.Put(kBeginReportOffset + 4 * 3, 0xFFFFFFFE);
    r.Put(kEndReportOffset + 4 * 3, 1);
    r.Put(kBeginReportOffset + 4 * 63, 10);
    r.Put(kEndReportOffset + 4 * 63, 25);
    r.Put(kBeginReportOffset + 4 * 47, 0);
    r.Put(kEndReportOffset + 4 * 47, 500);
    // Wide A: begin 0x0FFFFFFFFFF with junk in the upper nibble, end 0x100_0000_0000.
    for (int i = 0; i < 5; ++i) r.bytes[kBeginWideAOffset + i] = 0xFF;
    r.bytes[kBeginWideAOffset + 5] = 0xF0;
    r.bytes[kEndWideAOffset + 5] = 0x01;
    r.bytes[kBeginWideBOffset] = 9;
    r.bytes[kEndWideBOffset] = 4;  // no wrap correction
    r.Put(kFrequencySnapshotsOffset, 0x1F00);
    r.Put(kFrequencySnapshotsOffset + 4, 0x1F00);
    r.Put(kSplitWordsOffset, 3);
    r.Put(kSplitWordsOffset + 4, 3);

    uint8_t record[kRawCounterRecordSize];
    std::memset(record, 0xCC, sizeof(record));
    EXPECT_EQ(ComputeRawHardwareCounters(record, r.bytes, 5000000, nullptr, true), 0);
    EXPECT_EQ(U64(record, kRawTotalTime), 2560u);
    EXPECT_EQ(U64(record, kRawCounterDeltas), 3u);
    EXPECT_EQ(U64(record, kRawCounterDeltas + 8 * 60), 15u);
    EXPECT_EQ(U64(record, kRawCounterDeltas + 8 * 1), 0u);
    EXPECT_EQ(U64(record, kRawBeginTimestamp), uint64_t{0xFFFFFFF0} * 80);
    EXPECT_EQ(U64(record, kRawWideA), 1u);
    EXPECT_EQ(U64(record, kRawWideB), uint64_t{4} - 9);
    EXPECT_EQ(U64(record, kRawCoreFrequency), 3100000000u);
    EXPECT_EQ(U32(record, kRawFrequencyChanged), 0u);
    EXPECT_EQ(U32(record, kRawSplitOccured), 0u);
    EXPECT_EQ(U32(record, kRawReportId), 1u);
    EXPECT_EQ(U32(record, kRawReportsCount), 1u);

    r.Tagged(1000, 1200);
    r.Put(kFrequencySnapshotsOffset + 4, 0x0F80);
    r.Put(kSplitWordsOffset + 4, 4);
    ComputeRawHardwareCounters(record, r.bytes, 0, nullptr, false);
    EXPECT_EQ(U64(record, kRawBeginTimestamp), 80000u);
    EXPECT_EQ(U64(record, kRawTotalTime), 16000u);
    EXPECT_EQ(U32(record, kRawFrequencyChanged), 1u);
    EXPECT_EQ(U64(record, kRawCoreFrequency), 31u * 50000000u);
    EXPECT_EQ(U32(record, kRawSplitOccured), 1u);

    // An untagged begin report leaves the record as it was.
    uint8_t before[kRawCounterRecordSize];
    std::memcpy(before, record, sizeof(record));
    r.Put(kBeginReportOffset, 0x00000FFF);
    r.Tagged(1, 2);
    r.Put(kBeginReportOffset, 0x00000FFF);
    ComputeRawHardwareCounters(record, r.bytes, 0, nullptr, true);
    EXPECT_EQ(std::memcmp(before, record, sizeof(record)), 0);
}

TEST_F(MetricsTest, RawRecordFrequencyByKind) {
    for (int32_t family : {15, 17}) {  // kinds 8 and 9
        SCOPED_TRACE(family);
        InitMetricsState();
        Enabled(family);
        Reports r;
        r.Tagged(0, 1);
        r.Put(kFrequencySnapshotsOffset, 0x1F00);
        r.Put(kFrequencySnapshotsOffset + 4, 0x0F00);
        uint8_t record[kRawCounterRecordSize];
        ComputeRawHardwareCounters(record, r.bytes, 0, nullptr, true);
        EXPECT_EQ(U64(record, kRawCoreFrequency), 0u);
        EXPECT_EQ(U32(record, kRawFrequencyChanged), 0u);
        EXPECT_EQ(U64(record, kRawTotalTime), 80u);
    }
    // Kind 4 decodes bits 8 to 14.
    InitMetricsState();
    Enabled(13);
    Reports r;
    r.Tagged(0, 1);
    r.Put(kFrequencySnapshotsOffset + 4, 0x1F00);
    uint8_t record[kRawCounterRecordSize];
    ComputeRawHardwareCounters(record, r.bytes, 0, nullptr, true);
    EXPECT_EQ(U64(record, kRawCoreFrequency), 1550000000u);
    EXPECT_EQ(U32(record, kRawFrequencyChanged), 1u);
}

TEST_F(MetricsTest, RawRecordOnRefusedPlatform) {
    FeatureTable features{};
    SetMetricsDevice(18, &features);
    Reports r;
    r.Tagged(1000, 2000);
    r.Put(kEndReportOffset + 12, 50);
    r.Put(kSplitWordsOffset, 1);
    uint8_t record[kRawCounterRecordSize];
    std::memset(record, 0xCC, sizeof(record));
    EXPECT_EQ(ComputeRawHardwareCounters(record, r.bytes, 0, nullptr, true), 3);
    for (uint32_t offset = 0; offset < kRawCounterRecordSize; offset += 4) {
        uint32_t expected = 0;
        if (offset == kRawBeginTimestamp) expected = 80000;
        if (offset == kRawSplitOccured || offset == kRawReportId || offset == kRawReportsCount) {
            expected = 1;
        }
        EXPECT_EQ(U32(record, offset), expected) << offset;
    }
}

TEST_F(MetricsTest, ReportListRecords) {
    void* slot = nullptr;
    EXPECT_FALSE(CreateReportList(nullptr));
    features_ = Features({});
    ASSERT_EQ(SetMetricsDevice(16, &features_), 0);
    EXPECT_FALSE(CreateReportList(&slot));   // metrics not enabled
    EXPECT_FALSE(ReleaseReportList(&slot));  // empty slot on kind 6
    ASSERT_TRUE(RequestMetricsEnable(1));
    ASSERT_TRUE(CreateReportList(&slot));
    ASSERT_NE(slot, nullptr);
    const auto* words = static_cast<const uint32_t*>(slot);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(words[i], i == 4 ? 14u : 0u);
    EXPECT_FALSE(CreateReportList(&slot));  // taken
    EXPECT_TRUE(ReleaseReportList(&slot));
    EXPECT_TRUE(ReleaseReportList(nullptr));

    InitMetricsState();
    Enabled(13);
    slot = nullptr;
    EXPECT_FALSE(CreateReportList(&slot));
    EXPECT_TRUE(ReleaseReportList(&slot));
}

}  // namespace
