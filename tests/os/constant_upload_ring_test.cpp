#include "os/constant_upload_ring.h"

#include <gtest/gtest.h>
#include <i915_drm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "hw/buffer_surface_state.h"
#include "hw/command_encoders.h"
#include "os/cache_policy.h"
#include "tests/os/buffer_test_support.h"

namespace {

class FakeContext final : public GpuResourceContext {
  public:
    explicit FakeContext(OsDevice* device) : device_(device) {}
    OsDevice* Device() override { return device_; }
    CommandBuffer* GetCommandBuffer() override { return nullptr; }
    uint32_t SubmittedBatchStamp() override { return 0; }
    void FlushBatch(int) override { ++flushes; }
    int flushes = 0;

  private:
    OsDevice* device_;
};

class ConstantUploadRingTest : public SimDeviceTest {
  protected:
    void SetUp() override {
        SimDeviceTest::SetUp();
        device_ = NewDevice();
        context_.emplace(device_);
        ASSERT_TRUE(ConstantUploadRing::Init(&ring_));
    }
    void TearDown() override {
        ConstantUploadRing::Release(&ring_, &*context_);
        ConstantUploadRing::Detach(&ring_);
        EXPECT_EQ(ring_.resource, nullptr);
        EXPECT_EQ(device_->resourceCount.load(), 0);
        SimDeviceTest::TearDown();
    }

    uint32_t Handle() const { return OsBuffer::GetHandle(ring_.resource->buffer); }

    OsDevice* device_ = nullptr;
    std::optional<FakeContext> context_;
    ConstantUploadRing ring_{};
};

TEST_F(ConstantUploadRingTest, StartsEmptyWithTheTemplate) {
    EXPECT_TRUE(ring_.resource->IsEmpty());
    EXPECT_EQ(ring_.resource->sampleCount, 1u);
    EXPECT_EQ(ring_.used | ring_.size | ring_.largestReservation | ring_.generation, 0u);
    EXPECT_EQ(ring_.mapped, 0);
    EXPECT_EQ(memcmp(&ring_.surfaceState, CommandTemplates().bufferSurface, 32), 0);
}

// Reservations grow, restart and append as a draw's stages use them.
TEST_F(ConstantUploadRingTest, ReserveReallocateRestartAndAppend) {
    struct Step {
        enum { kReserve, kAppend } what;
        uint32_t count;
        int times;
        uint32_t result;
        uint32_t size, largest, generation, used, lastBlockStart;
        bool newBuffer;
    };
    const Step steps[] = {
        {Step::kReserve, 100, 1, 0, 16384, 100, 1, 0, 0, true},
        {Step::kAppend, 10, 1, 0, 16384, 100, 1, 64, 0, false},
        {Step::kAppend, 70, 1, 0, 16384, 100, 1, 192, 64, false},
        {Step::kReserve, 100, 1, 0, 16384, 100, 1, 192, 64, false},  // fits
        {Step::kReserve, 5000, 1, 0, 81920, 5000, 2, 0, 0, true},    // 16 x 5000, page-rounded
        {Step::kAppend, 4864, 16, 0, 81920, 5000, 2, 77824, 72960, false},
        {Step::kReserve, 4096, 1, 0, 81920, 5000, 3, 0, 0, true},  // exactly to the end
        {Step::kReserve, 4096, 1, 0, 81920, 5000, 3, 0, 0, false},
        {Step::kAppend, 81920 - 64, 1, 0, 81920, 5000, 3, 81856, 0, false},
        {Step::kAppend, 65, 1, kRingInvalidOperation, 81920, 5000, 3, 81856, 0, false},  // no room
        {Step::kAppend, 64, 1, 0, 81920, 5000, 3, 81920, 81856, false},
    };
    uint32_t handle = 0;
    uint8_t data[81920];
    for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        uint32_t result = 0;
        for (int n = 0; n < s.times; ++n) {
            result = s.what == Step::kReserve
                         ? ConstantUploadRing::Reserve(&ring_, &*context_, s.count, 0)
                         : ConstantUploadRing::Append(&ring_, &*context_, s.count, data);
        }
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(ring_.size, s.size);
        EXPECT_EQ(ring_.largestReservation, s.largest);
        EXPECT_EQ(ring_.generation, s.generation);
        EXPECT_EQ(ring_.used, s.used);
        EXPECT_EQ(ring_.lastBlockStart, s.lastBlockStart);
        EXPECT_EQ(ring_.mapped, 1);
        ASSERT_FALSE(ring_.resource->IsEmpty());
        EXPECT_EQ(Handle() != handle, s.newBuffer);
        handle = Handle();
        if (s.what == Step::kAppend && s.result == 0) {
            uint8_t seen[64];
            const uint32_t n = std::min<uint32_t>(s.count, sizeof(seen));
            ASSERT_EQ(simk_bo_read(device_->fd, handle, ring_.lastBlockStart, seen, n), 0);
            EXPECT_EQ(memcmp(seen, data, n), 0);
        }
    }
    // The mappings never waited for a batch.
    EXPECT_EQ(context_->flushes, 0);
}

TEST_F(ConstantUploadRingTest, SurfaceStateDescribesTheStorage) {
    ASSERT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 100, 0), 0u);
    SurfaceStateRecord expected;
    BuildBufferSurfaceState(&expected, ring_.resource->buffer, 16384);
    EXPECT_EQ(memcmp(&ring_.surfaceState, &expected, 32), 0);
    EXPECT_EQ(ring_.resource->buffer->cachePolicy,
              static_cast<int32_t>(GetResourceCachePolicy(nullptr, kRingResourceUsage)));

    // The builder itself: element count - 1 of 16-byte elements, split over
    // the width, height and depth fields.
    struct Case {
        uint32_t size;
        uint32_t dw2, dw3;
    };
    const Case cases[] = {
        {16, 0, 15},
        {16384, 0x7F | (7u << 16), 15},
        {81920, 0x7F | (39u << 16), 15},
        {uint32_t{1} << 31, 0x7F | (0x3FFFu << 16), (0x3Fu << 21) | 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SurfaceStateRecord state;
        BuildBufferSurfaceState(&state, nullptr, c.size);
        // The template's bit 16 stays; the type and format are the builder's.
        EXPECT_EQ(state.dwords[0], kSurfaceTypeBuffer << 29 | 1u << 16);
        EXPECT_EQ(state.dwords[1], 0u);
        EXPECT_EQ(state.dwords[2], c.dw2);
        EXPECT_EQ(state.dwords[3], c.dw3);
        EXPECT_EQ(state.dwords[5], CommandTemplates().bufferSurface[5]);
    }
    OsBuffer buffer{};
    buffer.cachePolicy = 0x5;
    SurfaceStateRecord state;
    BuildBufferSurfaceState(&state, &buffer, 16);
    EXPECT_EQ(state.dwords[5], CommandTemplates().bufferSurface[5] | 0x5u << 16);
}

TEST_F(ConstantUploadRingTest, Failures) {
    // Nothing to restart before the first storage.
    EXPECT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 0, 0), kRingInvalidOperation);
    EXPECT_EQ(ConstantUploadRing::Append(&ring_, &*context_, 4, "abc"), kRingInvalidOperation);

    // Storage refused by the memory budget.
    const int64_t budget = device_->memoryBudget;
    device_->memoryBudget = -1;
    EXPECT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 100, 0), kRingOutOfMemory);
    EXPECT_EQ(ring_.largestReservation, 0u);
    EXPECT_TRUE(ring_.resource->IsEmpty());
    device_->memoryBudget = budget;

    // Storage that cannot be mapped.
    SetIntSetting(Setting::ZIV_forceGttResourceMapping, -1);
    simk_fail_next(device_->fd, DRM_IOCTL_I915_GEM_MMAP_GTT, 2, ENOMEM);
    EXPECT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 200, 0), kRingOutOfMemory);
    EXPECT_EQ(ring_.mapped, 0);
    EXPECT_EQ(ring_.generation, 0u);
    EXPECT_EQ(ConstantUploadRing::Append(&ring_, &*context_, 4, "abc"), kRingInvalidOperation);

    // A discard map that fails on the fresh storage.
    ASSERT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 300, 0), 0u);
    ASSERT_EQ(ring_.size, 16384u);
    static uint8_t block[16384 - 64];
    ASSERT_EQ(ConstantUploadRing::Append(&ring_, &*context_, sizeof(block), block), 0u);
    simk_fail_next(device_->fd, DRM_IOCTL_I915_GEM_MMAP_GTT, 1, EINVAL);
    EXPECT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 300, 0), kRingInvalidOperation);
    EXPECT_EQ(ring_.mapped, 0);
}

TEST_F(ConstantUploadRingTest, ReleaseFreesTheStorage) {
    ASSERT_EQ(ConstantUploadRing::Reserve(&ring_, &*context_, 100, 0), 0u);
    EXPECT_EQ(device_->resourceCount.load(), 1);
    ConstantUploadRing::Release(&ring_, &*context_);
    EXPECT_EQ(ring_.mapped, 0);
    EXPECT_TRUE(ring_.resource->IsEmpty());
    EXPECT_EQ(device_->resourceCount.load(), 0);
    ConstantUploadRing::Release(&ring_, &*context_);  // again: nothing to do
}

}  // namespace
