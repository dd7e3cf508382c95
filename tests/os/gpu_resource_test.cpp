#include "os/gpu_resource.h"

#include <gtest/gtest.h>
#include <i915_drm.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/cache_policy.h"
#include "os/constant_upload_ring.h"
#include "tests/os/buffer_test_support.h"

namespace {

// The GL context side of a resource: its device, the submitted-batch stamp
// and the flushes asked of it.
class FakeContext final : public GpuResourceContext {
  public:
    explicit FakeContext(OsDevice* device) : device_(device) {}
    OsDevice* Device() override { return device_; }
    CommandBuffer* GetCommandBuffer() override { return nullptr; }
    uint32_t SubmittedBatchStamp() override { return submitted; }
    void FlushBatch(int reason) override { flushes.push_back(reason); }

    uint32_t submitted = 0;
    std::vector<int> flushes;

  private:
    OsDevice* device_;
};

class GpuResourceTest : public SimDeviceTest {
  protected:
    void SetUp() override {
        SimDeviceTest::SetUp();
        device_ = NewDevice();
        context_.emplace(device_);
    }

    GpuBufferResource* NewStorage(uint32_t size, OsDevice* device = nullptr) {
        auto* resource = new GpuBufferResource();
        EXPECT_TRUE(GpuResource::AllocateStorage(resource, device ? device : device_, nullptr, size,
                                                 0, 0, 44, 0, 0, true, false));
        return resource;
    }

    OsDevice* device_ = nullptr;
    std::optional<FakeContext> context_;
};

TEST_F(GpuResourceTest, MapFlushesOnlyForABatchInTheWay) {
    struct Case {
        uint32_t flags;
        uint32_t submitted;
        uint64_t first, second;
        bool flush;
    };
    const Case cases[] = {
        {0, 5, 6, 0, true},
        {0, 5, 0, 6, true},
        {0, 5, 5, 5, false},
        {kMapRead, 5, 6, 5, false},  // reading waits only for the second stamp
        {kMapRead, 5, 0, 6, true},
        {kMapWrite, 5, 6, 0, true},
        {kMapWrite, 5, 0, 6, true},
        {kMapWrite, 6, 6, 6, false},
        {kMapNoWait | kMapWrite, 5, 9, 9, false},
        {kMapDiscard | kMapWrite, 5, 9, 9, false},
        {kMapRead | kMapNoWait, 5, 9, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " stamps " << c.submitted << "/"
                                        << c.first << "/" << c.second);
        GpuBufferResource* resource = NewStorage(4096);
        resource->buffer->firstBatchStamp = c.first;
        resource->buffer->secondBatchStamp = c.second;
        context_->submitted = c.submitted;
        context_->flushes.clear();
        void* pointer = resource->Map(&*context_, c.flags);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(resource->cpuPointer, pointer);
        EXPECT_EQ(context_->flushes,
                  c.flush ? std::vector<int>{kFlushBeforeMap} : std::vector<int>{});
        EXPECT_TRUE(resource->Unmap());
        EXPECT_EQ(resource->cpuPointer, nullptr);
        GpuResource::ReleaseAndDelete(resource, &*context_, nullptr);
    }
}

TEST_F(GpuResourceTest, OutOfMemoryMapIsRetriedOnceAfterAFlush) {
    struct Case {
        const char* what;
        int failures;
        int error;
        bool mapped;
        size_t flushes;
    };
    const Case cases[] = {
        {"retry succeeds", 1, ENOMEM, true, 1},
        {"retry fails", 2, ENOMEM, false, 1},
        {"other failure, no retry", 1, EINVAL, false, 0},
    };
    SetIntSetting(Setting::ZIV_forceGttResourceMapping, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device, so that the library maps a new buffer object.
        OsDevice* device = NewDevice();
        FakeContext context(device);
        GpuBufferResource* resource = NewStorage(4096, device);
        void* previous = reinterpret_cast<void*>(0x1000);
        resource->cpuPointer = previous;
        simk_fail_next(device->fd, DRM_IOCTL_I915_GEM_MMAP_GTT, c.failures, c.error);
        void* pointer = resource->Map(&context, kMapWrite);
        EXPECT_EQ(context.flushes.size(), c.flushes);
        if (c.mapped) {
            EXPECT_NE(pointer, previous);
            EXPECT_EQ(resource->cpuPointer, pointer);
            EXPECT_TRUE(resource->Unmap());
        } else {
            EXPECT_EQ(pointer, previous);
            EXPECT_EQ(resource->cpuPointer, previous);
        }
        simk_fail_next(device->fd, DRM_IOCTL_I915_GEM_MMAP_GTT, 0, 0);
        resource->cpuPointer = nullptr;
        GpuResource::ReleaseAndDelete(resource, &context, nullptr);
    }
}

TEST_F(GpuResourceTest, EmptyResourcesAndHolders) {
    auto* resource = new GpuBufferResource();
    EXPECT_TRUE(resource->IsEmpty());
    EXPECT_EQ(resource->sampleCount, 1u);
    EXPECT_EQ(resource->Map(&*context_, 0), nullptr);
    EXPECT_TRUE(resource->Unmap());
    resource->Release(&*context_);  // nothing to release
    EXPECT_TRUE(resource->IsEmpty());

    GpuResource* holder = resource;
    GpuResource::ReleaseAndDelete(nullptr, &*context_, &holder);
    EXPECT_EQ(holder, nullptr);  // a null resource only clears the holder

    holder = NewStorage(8192);
    EXPECT_EQ(device_->resourceCount.load(), 1);
    EXPECT_EQ(DeviceUseCount(device_), 2);
    GpuResource::ReleaseAndDelete(holder, &*context_, &holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(device_->resourceCount.load(), 0);
    EXPECT_EQ(DeviceUseCount(device_), 1);
    delete resource;
}

TEST_F(GpuResourceTest, StorageDescriptions) {
    struct Case {
        uint32_t flags;
        uint32_t usage;
        bool optionA, optionB;
        uint64_t flagsA, flagsB;  // bits expected beyond the fixed ones
    };
    const uint64_t none = 0;
    const Case cases[] = {
        {0, 44, true, false, none, SurfaceFlag(2)},
        {0, 44, false, false, none, SurfaceFlag(16)},
        {0, 45, true, true, none, SurfaceFlag(2) | SurfaceFlag(18)},
        {0, 51, true, false, none, none},
        {0x7, 39, true, false, SurfaceFlag(16) | SurfaceFlag(8) | SurfaceFlag(22), none},
    };
    const uint64_t knownA = SurfaceFlag(13) | SurfaceFlag(16) | SurfaceFlag(8) | SurfaceFlag(22);
    const uint64_t knownB = SurfaceFlag(2) | SurfaceFlag(16) | SurfaceFlag(18);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " usage " << c.usage);
        GpuBufferResource resource;
        ASSERT_TRUE(GpuResource::AllocateStorage(&resource, device_, nullptr, 5000, 0, c.flags,
                                                 c.usage, 0, 0, c.optionA, c.optionB));
        const SurfaceDescription& d = resource.buffer->layout->desc;
        EXPECT_EQ(d.resourceType, 6u);
        EXPECT_EQ(d.format, 330);
        EXPECT_EQ(d.width, 5000u);
        EXPECT_EQ(d.flagsA & knownA, SurfaceFlag(13) | c.flagsA);
        EXPECT_TRUE(d.B(14) && d.B(35));
        EXPECT_EQ(d.flagsB & knownB, c.flagsB);
        EXPECT_EQ(resource.buffer->cachePolicy,
                  static_cast<int32_t>(GetResourceCachePolicy(nullptr, c.usage)));
        EXPECT_EQ(resource.size, 5000u);
        EXPECT_EQ(resource.pitch, resource.buffer->pitch);
        EXPECT_EQ(resource.tiled, 0);
        EXPECT_EQ(resource.describedStorage, 0u);
        resource.Release(&*context_);
    }

    // Caller-described storage takes its shape from the layout.
    GpuBufferResource described;
    SurfaceLayoutParams params = Params2D(200, 100, 24);
    ASSERT_TRUE(GpuResource::AllocateStorageFromParams(&described, device_, nullptr, &params));
    const SurfaceDescription& d = described.buffer->layout->desc;
    EXPECT_EQ(described.tiled, 1);
    EXPECT_EQ(described.size, d.size);
    EXPECT_EQ(described.width, 200u);
    EXPECT_EQ(described.height, 100u);
    EXPECT_EQ(described.sampleCount, 1u);
    EXPECT_EQ(described.pitch, d.pitch);
    EXPECT_EQ(described.describedStorage, 1u);
    described.Release(&*context_);

    device_->memoryBudget = -1;  // refused storage gives false
    GpuBufferResource refused;
    EXPECT_FALSE(GpuResource::AllocateStorage(&refused, device_, nullptr, 4096, 0, 0, 44, 0, 0,
                                              true, false));
    EXPECT_FALSE(GpuResource::AllocateStorageFromParams(&refused, device_, nullptr, &params));
    EXPECT_TRUE(refused.IsEmpty());
}

}  // namespace
