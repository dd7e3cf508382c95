// The hardware side of context creation: the limits it stores, the initial
// fixed-function hardware state, the upload-buffer factory and teardown.
#include "hw/hw_context_setup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dri/settings.h"
#include "gl/arb/fixed_function_program_cache.h"
#include "gl/meta/upload_buffer.h"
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
    EXPECT_EQ(l.maxSamples, 8);
    EXPECT_EQ(context_->glState.textures.fixedUnitCount, 8);
    EXPECT_EQ(context_->glState.points.sizeMax, 255.0f);  // the defaults read the limits

    const HwContext* hw = Hw();
    const uint64_t head = hw->fragmentKey.head;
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
    EXPECT_EQ(buffer->resource, nullptr);
    EXPECT_EQ(buffer->size, 0u);
    buffer->size = 9;
    block.uploadFactory->Initialise(buffer);
    EXPECT_EQ(buffer->size, 0u);
    block.uploadFactory->Destroy(buffer);
    block.uploadFactory->Destroy(nullptr);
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

int g_destroyed = 0;
void CountDestroyed(CachedProgram*) {
    ++g_destroyed;
}

TEST(FixedFunctionProgramCacheTest, FindsWholeKeysAndReleasesProgramsWhenTheyLeave) {
    const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(FoldKeyWords(words, 8), 22u);  // h = w[i] ^ 2h from h = w[0]
    g_destroyed = 0;
    FixedFunctionVertexProgramCache cache;
    cache.capacity = 2;
    using Key = FixedFunctionVertexProgramCache::Key;
    const Key k1{{1, 2, 3, 4, 5, 6, 7, 8}};
    const Key k2{{1, 2, 3, 4, 5, 6, 7, 9}};
    const Key k3{{9, 2, 3, 4, 5, 6, 7, 8}};
    CachedProgram a{1, CountDestroyed}, b{1, CountDestroyed}, c{2, CountDestroyed};
    ASSERT_NE(cache.Insert(k1, &a), nullptr);
    ASSERT_NE(cache.Insert(k2, &b), nullptr);
    EXPECT_EQ(cache.Find(k3), nullptr);
    ASSERT_NE(cache.Find(k1), nullptr);
    EXPECT_EQ(cache.Find(k1)->program, &a);
    EXPECT_EQ(cache.Find(k2)->program, &b);  // k1 is now the least recent
    // A full cache lets its least recently used entry go.
    ASSERT_NE(cache.Insert(k3, &c), nullptr);
    EXPECT_EQ(cache.Find(k1), nullptr);
    EXPECT_EQ(g_destroyed, 1);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(g_destroyed, 2);  // c keeps its other holder's reference
    EXPECT_EQ(c.references, 1);
}

TEST_F(HwContextSetupTest, TeardownEmptiesTheProgramCaches) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    g_destroyed = 0;
    CachedProgram vertex{1, CountDestroyed}, environment{1, CountDestroyed};
    context_->device.fixedVertexCache.Insert({{1}}, &vertex);
    context_->device.texEnvCache.Insert({{2}}, &environment);
    EXPECT_EQ(TeardownHwContext(context_), 1);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(context_->device.fixedVertexCache.Size(), 0u);
    EXPECT_EQ(context_->device.texEnvCache.Size(), 0u);
}

}  // namespace
