#include "os/os_buffer.h"

#include <gtest/gtest.h>
#include <i915_drm.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/cache_policy.h"
#include "tests/os/buffer_test_support.h"

namespace {

class OsBufferTest : public SimDeviceTest {};

TEST_F(OsBufferTest, AllocatesWithTheTilingTheKernelRecords) {
    struct Case {
        const char* what;
        int tilingBit;
        uint32_t kernelTiling;
    };
    const Case cases[] = {
        {"linear", 14, I915_TILING_NONE},
        {"X tiled", 23, I915_TILING_X},
        {"Y tiled", 24, I915_TILING_Y},
    };
    OsDevice* device = NewDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurfaceLayoutParams params = Params2D(300, 70, c.tilingBit);
        int status = -1;
        OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "TestBuf", &status);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(status, kBufferOk);
        EXPECT_EQ(buffer->device, device);
        EXPECT_EQ(buffer->pitch, buffer->layout->desc.pitch);
        EXPECT_EQ(buffer->pitchCopy, buffer->layout->desc.pitch);
        EXPECT_EQ(buffer->cachePolicy, -1);
        EXPECT_EQ(buffer->sharingKind, kSharingAllocated);
        EXPECT_EQ(buffer->imported, 0);
        EXPECT_EQ(buffer->firstBatchStamp | buffer->secondBatchStamp | buffer->mappingMarker, 0u);
        EXPECT_EQ(KernelTiling(buffer), c.kernelTiling);
        // The driver counts the library's size, which is the kernel's.
        const uint64_t size = OsBuffer::GetSize(buffer);
        EXPECT_GE(size, buffer->layout->desc.size);
        EXPECT_EQ(simk_bo_size(device->fd, OsBuffer::GetHandle(buffer)), size);
        EXPECT_EQ(device->resourceCount.load(), 1);
        EXPECT_EQ(device->resourceBytes.load(), static_cast<int64_t>(size));
        EXPECT_EQ(DeviceUseCount(device), 2);
        OsDevice::FreeBuffer(device, nullptr, buffer);
        EXPECT_EQ(device->resourceCount.load(), 0);
        EXPECT_EQ(device->resourceBytes.load(), 0);
        EXPECT_EQ(DeviceUseCount(device), 1);
    }
}

TEST_F(OsBufferTest, SizesAreTheLibrarysRoundedSizes) {
    OsDevice* device = NewDevice();
    // 36 KiB of rows: the library hands out its 40 KiB size class.
    SurfaceLayoutParams params = Params2D(9 * 1024, 1, 14, 107);
    int status = -1;
    OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "TestBuf", &status);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->layout->desc.size, 36u * 1024);
    EXPECT_EQ(OsBuffer::GetSize(buffer), 40u * 1024);
    EXPECT_EQ(device->resourceBytes.load(), 40 * 1024);
    OsDevice::ReleaseBuffer(device, buffer);
    EXPECT_EQ(device->resourceBytes.load(), 0);
}

TEST_F(OsBufferTest, RefusalsReleaseEverything) {
    struct Case {
        const char* what;
        SurfaceLayoutParams params;
        void (*arrange)(OsDevice* device);
        int status;
    };
    const Case cases[] = {
        {"layout refused", Params2D(64, 64, 14, 0), nullptr, kBufferRefused},
        {"library out of memory", Params2D(64, 64, 14),
         [](OsDevice* d) { simk_fail_next(d->fd, DRM_IOCTL_I915_GEM_CREATE, 1, ENOMEM); },
         kBufferOutOfMemory},
        {"tiling refused", Params2D(64, 64, 24),
         [](OsDevice* d) { simk_fail_next(d->fd, DRM_IOCTL_I915_GEM_SET_TILING, 1, EINVAL); },
         kBufferRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OsDevice* device = NewDevice();
        if (c.arrange) c.arrange(device);
        int status = -1;
        EXPECT_EQ(OsDevice::AllocateBuffer(device, &c.params, "TestBuf", &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(device->resourceCount.load(), 0);
        EXPECT_EQ(device->resourceBytes.load(), 0);
        EXPECT_EQ(DeviceUseCount(device), 1);
    }
}

TEST_F(OsBufferTest, BudgetRefusesBeforeAnyWork) {
    OsDevice* device = NewDevice();
    const SurfaceLayoutParams params = Params2D(256, 256, 24);
    int status = -1;
    OsBuffer* first = OsDevice::AllocateBuffer(device, &params, "TestBuf", &status);
    ASSERT_NE(first, nullptr);
    const int64_t bytes = device->resourceBytes.load();

    struct Case {
        int64_t budget;
        bool allowed;
    };
    // The test is "in use exceeds the budget"; the new size is not part of it.
    const Case cases[] = {{bytes, true}, {bytes - 1, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        device->memoryBudget = c.budget;
        const size_t creates = Requests(device, DRM_IOCTL_I915_GEM_CREATE);
        OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "TestBuf", &status);
        if (c.allowed) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(status, kBufferOk);
            OsDevice::FreeBuffer(device, nullptr, buffer);
        } else {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(status, kBufferOutOfMemory);
            EXPECT_EQ(Requests(device, DRM_IOCTL_I915_GEM_CREATE), creates);
        }
        EXPECT_EQ(device->resourceBytes.load(), bytes);
        EXPECT_EQ(device->resourceCount.load(), 1);
    }
    OsDevice::FreeBuffer(device, nullptr, first);
}

TEST_F(OsBufferTest, ImportsByNameFromAnotherDevice) {
    OsDevice* exporter = NewDevice();
    OsDevice* importer = NewDevice();
    importer->memoryBudget = 0;  // imports do not count against the budget

    struct Case {
        const char* what;
        int exportTiling;  // flag B bit of the exported buffer
        int askedTiling;   // what the importer's description says
        int32_t sharingKind;
        uint32_t cacheUsage;
        uint32_t expectedUsage;
        int layoutTilingBit;
    };
    const Case cases[] = {
        {"X tiled, API sharing", 23, 24, kSharingApi, 0, 32, 23},
        {"Y tiled, window buffer", 24, 14, 0x20000, 0, 47, 24},
        {"linear, API sharing with a usage", 14, 23, kSharingApi, 48, 47, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurfaceLayoutParams exported = Params2D(512, 128, c.exportTiling);
        int status = -1;
        OsBuffer* source = OsDevice::AllocateBuffer(exporter, &exported, "Exported", &status);
        ASSERT_NE(source, nullptr);
        uint32_t name = 0;
        ASSERT_TRUE(OsDevice::GetBufferGlobalName(exporter, source, &name));
        EXPECT_NE(name, 0u);

        SurfaceLayoutParams asked = Params2D(512, 128, c.askedTiling);
        asked.cacheUsage = c.cacheUsage;
        OsBuffer* buffer =
            OsDevice::OpenBufferByName(importer, name, "Imported", &asked, c.sharingKind);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->imported, 1);
        EXPECT_EQ(buffer->sharingKind, c.sharingKind);
        EXPECT_TRUE(buffer->layout->desc.B(c.layoutTilingBit));
        EXPECT_EQ(buffer->layout->desc.cacheUsage, c.expectedUsage);
        EXPECT_EQ(buffer->cachePolicy,
                  static_cast<int32_t>(GetResourceCachePolicy(nullptr, c.expectedUsage)));
        EXPECT_EQ(OsBuffer::GetSize(buffer), OsBuffer::GetSize(source));
        EXPECT_EQ(importer->importedCount.load(), 1);
        EXPECT_EQ(importer->importedBytes.load(), static_cast<int64_t>(OsBuffer::GetSize(buffer)));
        EXPECT_EQ(importer->resourceBytes.load(), 0);

        // Both handles reach the same storage.
        void* cpu = nullptr;
        uint32_t pitch = 0;
        ASSERT_EQ(OsDevice::MapBuffer(exporter, source, kMapWrite, &cpu, &pitch, nullptr), 0);
        memcpy(cpu, "shared", 7);
        EXPECT_EQ(OsDevice::UnmapBuffer(exporter, source), 0);
        char seen[7] = {};
        ASSERT_EQ(simk_bo_read(importer->fd, OsBuffer::GetHandle(buffer), 0, seen, 7), 0);
        EXPECT_STREQ(seen, "shared");

        // An allocation still passes: only allocated bytes meet the budget.
        OsBuffer* own = OsDevice::AllocateBuffer(importer, &exported, "Own", &status);
        ASSERT_NE(own, nullptr);
        OsDevice::FreeBuffer(importer, nullptr, own);

        OsDevice::FreeBuffer(importer, nullptr, buffer);
        EXPECT_EQ(importer->importedCount.load(), 0);
        EXPECT_EQ(importer->importedBytes.load(), 0);
        OsDevice::FreeBuffer(exporter, nullptr, source);
    }
}

TEST_F(OsBufferTest, ImportRefusalsRestoreTheTotals) {
    OsDevice* exporter = NewDevice();
    OsDevice* importer = NewDevice();
    const SurfaceLayoutParams small = Params2D(64, 64, 24);
    int status = -1;
    OsBuffer* source = OsDevice::AllocateBuffer(exporter, &small, "Exported", &status);
    ASSERT_NE(source, nullptr);
    uint32_t name = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(exporter, source, &name));

    struct Case {
        const char* what;
        uint32_t name;
        SurfaceLayoutParams asked;
        const char* output;
    };
    const Case cases[] = {
        {"unknown name", 0x7777, small,
         "Fatal error - failed to open resource Imported ( 30583 ) \n"},
        {"layout refused", name, Params2D(64, 64, 24, 0), ""},
        {"buffer smaller than the layout", name, Params2D(1024, 1024, 24), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        EXPECT_EQ(OsDevice::OpenBufferByName(importer, c.name, "Imported", &c.asked, 1), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(importer->importedCount.load(), 0);
        EXPECT_EQ(importer->importedBytes.load(), 0);
        EXPECT_EQ(DeviceUseCount(importer), 1);
    }
    OsDevice::FreeBuffer(exporter, nullptr, source);
}

TEST_F(OsBufferTest, TwoFieldImportIsPaddedButReportsItsWidth) {
    OsDevice* exporter = NewDevice();
    OsDevice* importer = NewDevice();
    const SurfaceLayoutParams wide = Params2D(2048, 256, 23, 354);
    int status = -1;
    OsBuffer* source = OsDevice::AllocateBuffer(exporter, &wide, "Exported", &status);
    ASSERT_NE(source, nullptr);
    uint32_t name = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(exporter, source, &name));

    struct Case {
        int32_t format;
        uint32_t width;
        uint32_t height;
        uint32_t paddedWidth;
        uint32_t paddedHeight;
    };
    const Case cases[] = {
        {354, 600, 100, 1024, 128}, {354, 500, 64, 512, 64},   {354, 1100, 33, 2048, 64},
        {371, 1100, 33, 1280, 64},  {371, 1300, 20, 2048, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width);
        const SurfaceLayoutParams asked = Params2D(c.width, c.height, 24, c.format);
        OsBuffer* buffer = OsDevice::OpenBufferByName(importer, name, "Imported", &asked, 1);
        ASSERT_NE(buffer, nullptr);
        SurfaceLayoutParams padded = Params2D(c.paddedWidth, c.paddedHeight, 23, 354);
        padded.flagsA |= SurfaceFlag(4);
        SurfaceLayout* expected = CreateSurfaceLayout(&padded);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(buffer->layout->desc.format, 354);
        EXPECT_EQ(buffer->layout->desc.width, c.width);
        EXPECT_EQ(buffer->layout->desc.height, c.height);
        EXPECT_EQ(buffer->pitch, expected->desc.pitch);
        EXPECT_EQ(buffer->layout->desc.size, expected->desc.size);
        DestroySurfaceLayout(expected);
        OsDevice::FreeBuffer(importer, nullptr, buffer);
    }
    OsDevice::FreeBuffer(exporter, nullptr, source);
}

TEST_F(OsBufferTest, SharedBufferOpensAsResourceBuf) {
    OsDevice* exporter = NewDevice();
    OsDevice* importer = NewDevice();
    const SurfaceLayoutParams params = Params2D(128, 64, 23);
    int status = -1;
    OsBuffer* source = OsDevice::AllocateBuffer(exporter, &params, "Exported", &status);
    ASSERT_NE(source, nullptr);
    uint32_t name = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(exporter, source, &name));

    SetSurfaceFormatForCodeFunction([](uint32_t code) { return code == 5 ? 23 : 337; });
    struct Case {
        uint32_t code;
        int32_t surfaceFormat;
        int32_t format;
    };
    const Case cases[] = {{5, 0, 23}, {77, 107, 107}};
    for (const Case& c : cases) {
        const uint32_t width = 128, height = 64;
        OsBuffer* buffer =
            OsDevice::OpenSharedBuffer(importer, name, &width, &height, &c.code, c.surfaceFormat);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->layout->desc.format, c.format);
        EXPECT_EQ(buffer->layout->desc.resourceType, 2u);
        EXPECT_TRUE(buffer->layout->desc.A(28));
        EXPECT_TRUE(buffer->layout->desc.B(23));
        EXPECT_EQ(buffer->sharingKind, kSharingApi);
        EXPECT_EQ(buffer->layout->desc.cacheUsage, 32u);
        OsDevice::FreeBuffer(importer, nullptr, buffer);
    }
    SetSurfaceFormatForCodeFunction(nullptr);
    EXPECT_EQ(SurfaceFormatForBufferCode(5), kUnknownCodeSurfaceFormat);
    OsDevice::FreeBuffer(exporter, nullptr, source);
}

TEST_F(OsBufferTest, DrawableBuffersFollowTheRequestFlags) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t bits;
        bool made;
        int32_t format;   // -1: the layout rewrites it
        uint64_t flagsA;  // bits that must be set
        uint32_t kernelTiling;
        uint32_t usage;
    };
    const uint64_t A3 = SurfaceFlag(3), A4 = SurfaceFlag(4), A6 = SurfaceFlag(6),
                   A10 = SurfaceFlag(10), A17 = SurfaceFlag(17), A23 = SurfaceFlag(23);
    const Case cases[] = {
        {"front with back", 0x3, 32, false, 0, 0, 0, 0},
        {"front with depth", 0x5, 32, false, 0, 0, 0, 0},
        {"back with depth", 0x6, 32, false, 0, 0, 0, 0},
        {"depth with X tiling", 0xC, 32, false, 0, 0, 0, 0},
        {"unknown bits per pixel", 0x20000, 24, false, 0, 0, 0, 0},
        {"8 bpp", 0, 8, true, 107, A17, I915_TILING_Y, 46},
        {"16 bpp", 0, 16, true, 21, A17, I915_TILING_Y, 46},
        {"32 bpp back-left", 0x20000, 32, true, 23, A17, I915_TILING_Y, 32},
        {"64 bpp", 0, 64, true, 172, A17, I915_TILING_Y, 46},
        {"128 bpp front", 0x1, 128, true, 212, A17, I915_TILING_Y, 32},
        {"X tiled colour", 0x8, 32, true, 23, A4 | A17, I915_TILING_X, 46},
        {"depth", 0x4, 5, true, 23, A3, I915_TILING_Y, 31},
        {"depth auxiliary", 0x20, 32, true, 330, A3 | A6, I915_TILING_Y, 40},
        {"stencil as colour", 0x110, 32, true, 107, A17, I915_TILING_Y, 49},
        {"stencil", 0x10, 32, true, 330, A23, I915_TILING_Y, 49},
        {"control surface, X asked", 0x80, 5, true, -1, A10, I915_TILING_Y, 42},
        {"control surface, Y asked", 0x40, 5, true, -1, A10, I915_TILING_Y, 42},
    };
    SetSurfaceFormatForCodeFunction([](uint32_t code) { return code == 5 ? 23 : 5; });
    OsDevice* device = NewDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OsBuffer* buffer =
            OsDevice::CreateDrawableBuffer(device, nullptr, c.flags, 64, 32, 0, 1, c.bits, 1);
        if (!c.made) {
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        if (c.format >= 0) {
            EXPECT_EQ(buffer->layout->desc.format, c.format);
        }
        EXPECT_EQ(buffer->layout->desc.flagsA & c.flagsA, c.flagsA);
        EXPECT_EQ(buffer->layout->desc.cacheUsage, c.usage);
        EXPECT_EQ(buffer->cachePolicy,
                  static_cast<int32_t>(GetResourceCachePolicy(nullptr, c.usage)));
        EXPECT_EQ(KernelTiling(buffer), c.kernelTiling);
        OsDevice::FreeBuffer(device, nullptr, buffer);
    }
    SetSurfaceFormatForCodeFunction(nullptr);
    EXPECT_EQ(device->resourceCount.load(), 0);
}

TEST_F(OsBufferTest, DrawableBufferOpensTheWindowSystemsName) {
    OsDevice* server = NewDevice();
    OsDevice* device = NewDevice();
    OsBuffer* shared =
        OsDevice::CreateDrawableBuffer(server, nullptr, 0x20000, 64, 32, 0, 1, 32, 1);
    ASSERT_NE(shared, nullptr);
    uint32_t name = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(server, shared, &name));

    struct Case {
        const char* what;
        uint32_t flags;
        SharedBufferNames names;
        bool opened;
    };
    const Case cases[] = {
        {"back-left by name", 0x20000, {{1, 0, 0}, {0xFFFFFFFF, name, 0xFFFFFFFF}}, true},
        {"front-left by name", 0x10001, {{0, 0, 1}, {name, 0xFFFFFFFF, 0xFFFFFFFF}}, true},
        {"slot 2 by name", 0x40000, {{0, 1, 0}, {0xFFFFFFFF, 0xFFFFFFFF, name}}, true},
        {"name not present", 0x20000, {{0, 0, 0}, {0xFFFFFFFF, name, 0xFFFFFFFF}}, false},
        {"present but none", 0x20000, {{1, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}, false},
        {"other kind's name", 0x40000, {{1, 0, 0}, {0xFFFFFFFF, name, 0xFFFFFFFF}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedBufferNames names = c.names;
        WindowBufferSlot slot{nullptr, &names};
        OsBuffer* buffer =
            OsDevice::CreateDrawableBuffer(device, &slot, c.flags, 64, 32, 0, 1, 32, 1);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->imported, c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(buffer->sharingKind, static_cast<int32_t>(c.flags & 0x70000));
        }
        EXPECT_EQ(buffer->cachePolicy, static_cast<int32_t>(GetResourceCachePolicy(nullptr, 32)));
        EXPECT_EQ(slot.buffer, (c.flags & 1) ? buffer : nullptr);
        OsDevice::FreeBuffer(device, nullptr, buffer);
    }
    OsDevice::FreeBuffer(server, nullptr, shared);
}

// A linear buffer of exactly bytes bytes (format 107, 4096-byte rows).
SurfaceLayoutParams LinearBytes(uint32_t bytes) {
    return Params2D(4096, bytes / 4096, 14, 107);
}

TEST_F(OsBufferTest, MapChoosesTheLibrarysMapAndWaits) {
    enum NullField { kNone, kNoWaitMap, kTimedWait };
    struct Case {
        const char* what;
        SurfaceLayoutParams params;
        uint32_t flags;
        int32_t forceGtt;
        NullField nullField;
        int timeouts;
        size_t cpuMaps, apertureMaps, waits, setDomains;
    };
    const Case cases[] = {
        {"CPU map", LinearBytes(64 * 1024), kMapWrite, 0, kNone, 0, 1, 0, 1, 1},
        {"aperture map, forced", LinearBytes(64 * 1024), kMapWrite, -1, kNone, 0, 0, 1, 1, 1},
        {"forced, largest", LinearBytes(0x1000000 - 16384), kMapWrite, 1, kNone, 0, 0, 1, 1, 1},
        {"forced, too large", LinearBytes(0x1000000), kMapWrite, 1, kNone, 0, 1, 0, 1, 1},
        {"tiled", Params2D(256, 64, 24), kMapWrite, 0, kNone, 0, 0, 1, 1, 1},
        {"no wait", LinearBytes(8192), kMapNoWait | kMapWrite, 0, kNone, 0, 0, 1, 0, 0},
        {"no wait, no such map", LinearBytes(8192), kMapNoWait, 0, kNoWaitMap, 0, 1, 0, 0, 1},
        {"combined no-wait falls back", LinearBytes(8192), kMapCombinedNoWait, 0, kNone, 0, 1, 0, 1,
         1},
        {"busy GPU", LinearBytes(8192), kMapWrite, 0, kNone, 3, 1, 0, 4, 1},
        {"untimed wait", LinearBytes(8192), kMapWrite, 0, kTimedWait, 0, 1, 0, 0, 2},
    };
    LibdrmFunctions& drm = GetLibdrmFunctions();
    ASSERT_NE(drm.gemBoMapUnsynchronized, nullptr);
    EXPECT_EQ(drm.gemBoMapUnsynchronized2, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIntSetting(Setting::ZIV_forceGttResourceMapping, c.forceGtt);
        // A fresh device: no buffer of the library's reuse cache, no mapping
        // the library kept.
        OsDevice* device = NewDevice();
        int status = -1;
        OsBuffer* buffer = OsDevice::AllocateBuffer(device, &c.params, "MapBuf", &status);
        ASSERT_NE(buffer, nullptr);
        if (c.forceGtt == 1) {
            EXPECT_EQ(buffer->layout->desc.size > 0xFFFFFF, c.cpuMaps == 1);
        }
        const size_t cpu = Requests(device, DRM_IOCTL_I915_GEM_MMAP);
        const size_t aperture = Requests(device, DRM_IOCTL_I915_GEM_MMAP_GTT);
        const size_t waits = Requests(device, DRM_IOCTL_I915_GEM_WAIT);
        const size_t domains = Requests(device, DRM_IOCTL_I915_GEM_SET_DOMAIN);
        simk_set_wait_timeouts(device->fd, c.timeouts);

        void* pointer = nullptr;
        uint32_t pitch = 0;
        {
            std::optional<ScopedNullFunction<GemBoMapNoWaitFn>> noWait;
            std::optional<ScopedNullFunction<decltype(drm.gemBoWait)>> timed;
            if (c.nullField == kNoWaitMap) noWait.emplace(drm.gemBoMapUnsynchronized);
            if (c.nullField == kTimedWait) timed.emplace(drm.gemBoWait);
            ASSERT_EQ(OsDevice::MapBuffer(device, buffer, c.flags, &pointer, &pitch, nullptr),
                      kMapOk);
        }
        EXPECT_EQ(Requests(device, DRM_IOCTL_I915_GEM_MMAP) - cpu, c.cpuMaps);
        EXPECT_EQ(Requests(device, DRM_IOCTL_I915_GEM_MMAP_GTT) - aperture, c.apertureMaps);
        EXPECT_EQ(Requests(device, DRM_IOCTL_I915_GEM_WAIT) - waits, c.waits);
        EXPECT_EQ(Requests(device, DRM_IOCTL_I915_GEM_SET_DOMAIN) - domains, c.setDomains);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer, buffer->bo->virt);
        EXPECT_EQ(pitch, buffer->pitch);

        memcpy(pointer, "mapped", 7);
        char seen[7] = {};
        ASSERT_EQ(simk_bo_read(device->fd, OsBuffer::GetHandle(buffer), 0, seen, 7), 0);
        EXPECT_STREQ(seen, "mapped");
        EXPECT_EQ(OsDevice::UnmapBuffer(device, buffer), 0);
        EXPECT_EQ(buffer->bo->virt, nullptr);
        OsDevice::FreeBuffer(device, nullptr, buffer);
    }
}

TEST_F(OsBufferTest, MapFailuresTellOutOfMemoryApart) {
    struct Case {
        const char* what;
        int32_t forceGtt;
        unsigned long request;
        int error;
        int status;
    };
    const Case cases[] = {
        {"aperture map, out of memory", -1, DRM_IOCTL_I915_GEM_MMAP_GTT, ENOMEM, kMapOutOfMemory},
        {"aperture map, other", -1, DRM_IOCTL_I915_GEM_MMAP_GTT, EINVAL, kMapOther},
        {"CPU map, out of memory", 0, DRM_IOCTL_I915_GEM_MMAP, ENOMEM, kMapOutOfMemory},
        {"CPU map, other", 0, DRM_IOCTL_I915_GEM_MMAP, EFAULT, kMapOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIntSetting(Setting::ZIV_forceGttResourceMapping, c.forceGtt);
        OsDevice* device = NewDevice();
        const SurfaceLayoutParams params = LinearBytes(8192);
        int status = -1;
        OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "MapBuf", &status);
        ASSERT_NE(buffer, nullptr);
        simk_fail_next(device->fd, c.request, 1, c.error);
        void* pointer = nullptr;
        uint32_t pitch = 0;
        EXPECT_EQ(OsDevice::MapBuffer(device, buffer, kMapWrite, &pointer, &pitch, nullptr),
                  c.status);
        EXPECT_EQ(pointer, nullptr);
        OsDevice::FreeBuffer(device, nullptr, buffer);
    }
}

TEST_F(OsBufferTest, DiscardMapReplacesTheStorage) {
    struct Case {
        const char* what;
        SurfaceLayoutParams params;
        bool allocationFails;
        uint32_t kernelTiling;
    };
    const Case cases[] = {
        {"linear", LinearBytes(16384), false, I915_TILING_NONE},
        {"tiled keeps its tiling", Params2D(256, 64, 24), false, I915_TILING_Y},
        {"no new storage maps the old", LinearBytes(16384), true, I915_TILING_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OsDevice* device = NewDevice();  // an empty reuse cache
        int status = -1;
        OsBuffer* buffer = OsDevice::AllocateBuffer(device, &c.params, "MapBuf", &status);
        ASSERT_NE(buffer, nullptr);
        const drm_intel_bo* old = buffer->bo;
        const uint32_t oldHandle = OsBuffer::GetHandle(buffer);
        if (c.allocationFails) simk_fail_next(device->fd, DRM_IOCTL_I915_GEM_CREATE, 1, ENOMEM);

        void* pointer = nullptr;
        uint32_t pitch = 0;
        ASSERT_EQ(
            OsDevice::MapBuffer(device, buffer, kMapDiscard | kMapWrite, &pointer, &pitch, nullptr),
            kMapOk);
        EXPECT_EQ(pointer, buffer->bo->virt);
        if (c.allocationFails) {
            EXPECT_EQ(buffer->bo, old);
            EXPECT_EQ(OsBuffer::GetHandle(buffer), oldHandle);
        } else {
            EXPECT_NE(OsBuffer::GetHandle(buffer), oldHandle);
            EXPECT_GE(OsBuffer::GetSize(buffer), uint64_t{buffer->layout->desc.size} + 4096);
        }
        EXPECT_EQ(KernelTiling(buffer), c.kernelTiling);
        EXPECT_EQ(device->resourceCount.load(), 1);
        EXPECT_EQ(device->resourceBytes.load(), static_cast<int64_t>(OsBuffer::GetSize(buffer)));
        OsDevice::FreeBuffer(device, nullptr, buffer);  // still mapped
        EXPECT_EQ(device->resourceBytes.load(), 0);
    }
}

TEST_F(OsBufferTest, UnmapWaitAndNameFailures) {
    SetIntSetting(Setting::ZIV_forceGttResourceMapping, 0);
    OsDevice* device = NewDevice();
    const SurfaceLayoutParams params = LinearBytes(8192);
    int status = -1;
    OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "MapBuf", &status);
    ASSERT_NE(buffer, nullptr);

    void* pointer = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(OsDevice::MapBuffer(device, buffer, kMapWrite, &pointer, &pitch, nullptr), kMapOk);
    buffer->mappingMarker = 1;
    simk_fail_next(device->fd, DRM_IOCTL_I915_GEM_SW_FINISH, 1, EIO);
    EXPECT_EQ(OsDevice::UnmapBuffer(device, buffer), 1);
    EXPECT_EQ(buffer->mappingMarker, 1u);

    simk_set_wait_timeouts(device->fd, 2);
    const size_t waits = Requests(device, DRM_IOCTL_I915_GEM_WAIT);
    OsDevice::WaitBufferIdle(device, buffer);
    EXPECT_EQ(Requests(device, DRM_IOCTL_I915_GEM_WAIT) - waits, 3u);

    uint32_t name = 0x1234;
    simk_fail_next(device->fd, DRM_IOCTL_GEM_FLINK, 1, EINVAL);
    EXPECT_FALSE(OsDevice::GetBufferGlobalName(device, buffer, &name));
    EXPECT_EQ(name, 0x1234u);
    OsDevice::FreeBuffer(device, nullptr, buffer);
}

// Contexts on several threads allocate and free through one device.
TEST_F(OsBufferTest, TotalsStayExactAcrossThreads) {
    OsDevice* device = NewDevice();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([device] {
            const SurfaceLayoutParams params = LinearBytes(8192);
            for (int i = 0; i < 50; ++i) {
                int status = -1;
                OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "ThreadBuf", &status);
                ASSERT_NE(buffer, nullptr);
                OsDevice::FreeBuffer(device, nullptr, buffer);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(device->resourceCount.load(), 0);
    EXPECT_EQ(device->resourceBytes.load(), 0);
    EXPECT_EQ(DeviceUseCount(device), 1);
}

TEST_F(OsBufferTest, SurfaceRecordPointsAtItsOwner) {
    OsDevice* device = NewDevice();
    int owner = 0;
    auto* record = static_cast<SurfaceRecord*>(OsDevice::CreateSurfaceRecord(device, &owner));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->zero, 0u);
    EXPECT_EQ(record->ownerArea, &owner);
    OsDevice::FreeSurfaceRecord(device, record);
    OsDevice::FreeSurfaceRecord(device, nullptr);
}

}  // namespace
