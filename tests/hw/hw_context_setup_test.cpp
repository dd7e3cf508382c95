// The hardware side of context creation: the limits it stores, the initial
// fixed-function hardware state, the upload-buffer factory and teardown.
#include "hw/hw_context_setup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dri/settings.h"
#include "gl/arb/fixed_function/fixed_function_program_cache.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/query/perf_counter_sets.h"
#include "hw/shadow_updates.h"
#include "os/os_device.h"
#include "tests/hw/hw_fixture.h"

namespace {

using HwContextSetupTest = HwTest;

TEST_F(HwContextSetupTest, CreationStoresLimitsAndTheFixedFunctionHardwareState) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    const RasterLimits& l = context_->glState.limits;
    EXPECT_EQ(l.lineWidthGranularity, 0.5f);
    EXPECT_EQ(l.minSmoothLineWidth, 0.0f);
    EXPECT_EQ(l.maxSmoothLineWidth, 6.9921875f);
    EXPECT_EQ(l.maxAliasedLineWidth, 7);
    EXPECT_EQ(l.minAliasedPointSize, 1.0f);
    EXPECT_EQ(l.maxAliasedPointSize, 255);
    EXPECT_EQ(l.maxSamples, 4);  // family 9: eight 16-byte samples do not fit a pixel
    EXPECT_EQ(context_->glState.textures.fixedUnitCount, 8);
    EXPECT_EQ(context_->glState.points.sizeMax, 255.0f);  // the defaults read the limits

    const HwContext* hw = Hw();
    const uint64_t head = VariantKeyHead(hw->fragmentKey);
    EXPECT_EQ(head & 0xF, 3u);          // byte 0 bits 0-3: the limits' 2, then 3
    EXPECT_EQ((head >> 5) & 7, 0u);     // fog not in use, no fog mode
    EXPECT_EQ((head >> 8) & 3, 2u);     // byte 1 bits 0-1
    EXPECT_EQ((head >> 17) & 0xF, 3u);  // byte 2 bits 1-4
    float aux[8];
    std::memcpy(aux, hw->smallBlock, sizeof(aux));
    const float expected[8] = {0, 0, 0, 0, 1.0f, 1.0f, 1.442695f, 1.2011224f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(aux[i], expected[i]) << i;
    EXPECT_EQ(context_->glState.blend.indexMask, 255);
    EXPECT_EQ(hw->stateEmittedSinceDraw, 1);

    ContextDeviceBlock& block = context_->device;
    ASSERT_NE(block.perfRegistry, nullptr);
    ASSERT_NE(block.uploadFactory, nullptr);
    UploadBuffer* buffer = block.uploadFactory->Create();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->persistentMapping, 1);
    EXPECT_EQ(buffer->storageOption, 1);
    EXPECT_EQ(buffer->resource, nullptr);
    EXPECT_EQ(buffer->nextOffset, 0u);
    buffer->nextOffset = 9;
    buffer->storageOption = 0;
    block.uploadFactory->Initialise(buffer);
    EXPECT_EQ(buffer->nextOffset, 0u);
    EXPECT_EQ(buffer->storageOption, 1);
    block.uploadFactory->Destroy(buffer);
    block.uploadFactory->Destroy(nullptr);
}

TEST_F(HwContextSetupTest, CreationTakesTheDeviceTablesAndTheDrawBufferMap) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    ContextDeviceBlock& block = context_->device;
    EXPECT_EQ(block.bufferClassTable, block.device->bufferClasses);
    EXPECT_EQ(block.bufferClassWord, 0u);
    // The table counts allocated and imported buffers apart.
    EXPECT_EQ(block.bufferClassTable[0].count, &block.device->resourceCount);
    EXPECT_EQ(block.bufferClassTable[1].bytes, &block.device->importedBytes);
    // Product family 14 (core family 10) enumerates its seven counter sets.
    const PerformanceQueryRegistry& sets = *block.perfRegistry;
    EXPECT_EQ(sets.ids[0], 0x206);
    EXPECT_STREQ(sets.names[1], "Quelt_QS_DLK_GTM_Hardware_Counters");
    EXPECT_EQ(sets.ids[6], static_cast<int32_t>(0x80000106));
    EXPECT_EQ(sets.ids[7], 0);
    EXPECT_STREQ(sets.names[7], "");

    // A single-buffered configuration draws into the front buffer, slot 0.
    const HwContext* hw = Hw();
    EXPECT_EQ(hw->renderTargetCount, 1);
    EXPECT_EQ(hw->renderTargetMap[0], 0);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(hw->renderTargetMap[k], -1) << k;
    // A multisampled window-system configuration renders through its
    // multisample colour slot.
    context_->glState.multisample.mode = 1;
    LoadHwRenderTargetMap(context_);
    EXPECT_EQ(hw->renderTargetCount, 1);
    EXPECT_EQ(hw->renderTargetMap[0], 14);
    EXPECT_EQ(hw->renderTargetMap[1], -1);
}

TEST(PerformanceQueryRegistryTest, EachProductFamilyHasItsCounterSets) {
    EXPECT_STREQ(CounterSetName(0x102), "Quelt_Pipeline_Query");
    EXPECT_STREQ(CounterSetName(0x209), "Quelt_QS_RXA_Hardware_Counters_Set_3");
    EXPECT_STREQ(CounterSetName(static_cast<int32_t>(0x80000205)),
                 "Quelt_Raw_Hardware_Counters_Set_2_Query");
    EXPECT_EQ(CounterSetName(0x20A), nullptr);  // replacements keep the replaced set's name
    struct Case {
        int32_t productFamily;
        int count;
        int32_t first;
        int32_t last;
    };
    const Case cases[] = {{13, 6, 0x204, static_cast<int32_t>(0x80000106)},
                          {14, 7, 0x206, static_cast<int32_t>(0x80000106)},
                          {15, 10, 0x207, 0x302},
                          {18, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productFamily);
        PerformanceQueryRegistry sets{};
        sets.validated = 1;
        sets.coreCount = 3;
        FillPerformanceQueryRegistry(&sets, c.productFamily);
        int count = 0;
        while (count < kCounterSetSlots && sets.ids[count] != 0) ++count;
        EXPECT_EQ(count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(sets.ids[0], c.first);
            EXPECT_EQ(sets.ids[c.count - 1], c.last);
            EXPECT_STREQ(sets.names[c.count - 1], CounterSetName(c.last));
        }
        for (int i = count; i < kCounterSetSlots; ++i) EXPECT_STREQ(sets.names[i], "") << i;
        EXPECT_EQ(sets.validated, 0);
        EXPECT_EQ(sets.coreCount, 0u);
    }
}

// GL_RGBA32F and the 32-bit integer RGBA formats must take GL_MAX_SAMPLES
// samples: the limit is the largest count whose 16-byte samples fit a
// pixel's 512 bits (families 9 to 11: 4 x 128) or 2,048 bits (family 12: 8).
TEST_F(HwContextSetupTest, SampleLimitIsWhatTheWidestColourFormatHolds) {
    const int expected[] = {4, 4, 4, 8};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kFamilies[i].name);
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[i]));
        EXPECT_EQ(context_->glState.limits.maxSamples, expected[i]);
        Close();
    }
}

TEST_F(HwContextSetupTest, TextureUnitLimitFollowsItsSetting) {
    SetIntSetting(Setting::ZIV_maxTextureUnits, 4);
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    EXPECT_EQ(context_->glState.textures.fixedUnitCount, 4);
    // Unit 3 reads its own texture, unit 4 has no fixed-function stage.
    EXPECT_EQ(context_->glState.textures.env[3].rgbSourceUnitMask, 1u << 12);
    EXPECT_EQ(context_->glState.textures.env[4].rgbSourceUnitMask, 0u);
    Close();
    SetIntSetting(Setting::ZIV_maxTextureUnits, 65535);
}

TEST_F(HwContextSetupTest, TeardownReleasesTheDeviceUse) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    OsDevice* device = context_->device.device;
    ASSERT_NE(device, nullptr);
    const int32_t uses = device->useCount;
    EXPECT_EQ(TeardownHwContext(context_), 1);
    EXPECT_LT(device->useCount, uses);  // the context and its command buffer let go
    EXPECT_EQ(context_->device.device, nullptr);
    EXPECT_EQ(context_->device.commandBuffer, nullptr);
    EXPECT_EQ(context_->device.uploadFactory, nullptr);
    // A second teardown (the context's own destruction) finds nothing left.
    EXPECT_EQ(TeardownHwContext(context_), 1);
}

TEST(FixedFunctionProgramCacheTest, FindsWholeKeysAndDestroysProgramsWhenTheyLeave) {
    const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(FoldKeyWords(words, 8), 22u);  // h = w[i] ^ 2h from h = w[0]
    FixedFunctionVertexProgramCache cache;
    cache.capacity = 2;
    using Key = FixedFunctionVertexProgramCache::Key;
    const Key k1{{1, 2, 3, 4, 5, 6, 7, 8}};
    const Key k2{{1, 2, 3, 4, 5, 6, 7, 9}};
    const Key k3{{9, 2, 3, 4, 5, 6, 7, 8}};
    auto* a = new ArbVertexProgram(0, nullptr);
    auto* b = new ArbVertexProgram(0, nullptr);
    auto* c = new ArbVertexProgram(0, nullptr);
    ASSERT_TRUE(cache.Insert(nullptr, k1, a));
    ASSERT_TRUE(cache.Insert(nullptr, k2, b));
    EXPECT_EQ(cache.Find(k3), nullptr);
    EXPECT_EQ(cache.Find(k1), a);
    EXPECT_EQ(cache.Find(k2), b);  // k1 is now the least recent
    // A full cache destroys its least recently used entry's program (the
    // sanitizer build sees a leak or a second free).
    ASSERT_TRUE(cache.Insert(nullptr, k3, c));
    EXPECT_EQ(cache.Find(k1), nullptr);
    EXPECT_EQ(cache.Size(), 2u);
    cache.Clear(nullptr);
    EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(HwContextSetupTest, TeardownEmptiesTheProgramCaches) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    ASSERT_TRUE(context_->device.fixedVertexCache.Insert(context_, {{1}},
                                                         new ArbVertexProgram(0, nullptr)));
    ASSERT_TRUE(
        context_->device.texEnvCache.Insert(context_, {{2}}, new ArbFragmentProgram(0, nullptr)));
    EXPECT_EQ(TeardownHwContext(context_), 1);
    EXPECT_EQ(context_->device.fixedVertexCache.Size(), 0u);
    EXPECT_EQ(context_->device.texEnvCache.Size(), 0u);
}

}  // namespace
