// The simulated kernel driven by the installed libdrm_intel, as the driver
// drives it: buffer manager set-up, buffers, maps, sharing, waits, contexts.
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/intel_library.h"

namespace {

const IntelLibrary& lib() {
    return intel_library();
}

class BufmgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lib().complete) << "libdrm_intel.so.1 or one of its functions is missing";
        fd_ = simk_open_device(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        bufmgr_ = lib().drm_intel_bufmgr_gem_init(fd_, 65536);
        ASSERT_NE(bufmgr_, nullptr);
    }
    void TearDown() override {
        if (bufmgr_) lib().drm_intel_bufmgr_destroy(bufmgr_);
        if (fd_ >= 0) close(fd_);
    }
    drm_intel_bo* alloc(const char* name, unsigned long size) {
        drm_intel_bo* bo = lib().drm_intel_bo_alloc(bufmgr_, name, size, 4096);
        EXPECT_NE(bo, nullptr);
        return bo;
    }

    int fd_ = -1;
    drm_intel_bufmgr* bufmgr_ = nullptr;
};

TEST(BufmgrInitTest, AcceptsOneIdPerCoreFamilyAndRefusesUnknownIds) {
    ASSERT_TRUE(lib().complete);
    struct Case {
        uint16_t id;
        bool accepted;
    };
    const Case cases[] = {{SIMK_ID_GEN9, true},
                          {SIMK_ID_GEN10, true},
                          {SIMK_ID_GEN11, true},
                          {SIMK_ID_GEN12, true},
                          {0x1234, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        int fd = simk_open_device(c.id);
        ASSERT_GE(fd, 0);
        int value = -1;
        drm_i915_getparam_t gp{I915_PARAM_CHIPSET_ID, &value};
        ASSERT_EQ(ioctl(fd, DRM_IOCTL_I915_GETPARAM, &gp), 0);
        EXPECT_EQ(value, c.id);
        drm_intel_bufmgr* b = lib().drm_intel_bufmgr_gem_init(fd, 65536);
        EXPECT_EQ(b != nullptr, c.accepted);
        if (b) {
            lib().drm_intel_bufmgr_gem_enable_reuse(b);
            lib().drm_intel_bufmgr_destroy(b);
        }
        close(fd);
        EXPECT_FALSE(simk_is_device(fd));
    }
}

TEST_F(BufmgrTest, SubdataMapAndGttMapShareTheObjectBytes) {
    drm_intel_bo* bo = alloc("data", 8192);
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(simk_bo_size(fd_, bo->handle), 8192u);

    const char text[] = "written by subdata";
    ASSERT_EQ(lib().drm_intel_bo_subdata(bo, 100, sizeof text, text), 0);

    ASSERT_EQ(lib().drm_intel_bo_map(bo, 1), 0);
    auto* cpu = static_cast<char*>(bo->virt);
    ASSERT_NE(cpu, nullptr);
    EXPECT_STREQ(cpu + 100, text);
    std::strcpy(cpu + 5000, "cpu map");
    ASSERT_EQ(lib().drm_intel_bo_unmap(bo), 0);

    ASSERT_EQ(lib().drm_intel_gem_bo_map_gtt(bo), 0);
    auto* gtt = static_cast<char*>(bo->virt);
    EXPECT_STREQ(gtt + 5000, "cpu map");
    std::strcpy(gtt + 8000, "gtt map");
    ASSERT_EQ(lib().drm_intel_bo_unmap(bo), 0);

    char back[8] = {};
    ASSERT_EQ(lib().drm_intel_bo_get_subdata(bo, 8000, sizeof back, back), 0);
    EXPECT_STREQ(back, "gtt map");
    ASSERT_EQ(simk_bo_read(fd_, bo->handle, 100, back, sizeof back), 0);
    EXPECT_EQ(std::memcmp(back, text, sizeof back), 0);
    EXPECT_NE(simk_bo_read(fd_, bo->handle, 8190, back, sizeof back), 0);
    // What the simulator writes, the library's mapping sees.
    ASSERT_EQ(simk_bo_write(fd_, bo->handle, 6000, "written", 8), 0);
    ASSERT_EQ(lib().drm_intel_bo_map(bo, 0), 0);
    EXPECT_STREQ(static_cast<char*>(bo->virt) + 6000, "written");
    ASSERT_EQ(lib().drm_intel_bo_unmap(bo), 0);
    EXPECT_NE(simk_bo_write(fd_, bo->handle, 8190, back, sizeof back), 0);
    EXPECT_NE(simk_bo_write(fd_, 0xFFFF, 0, back, 1), 0);

    // Out-of-range transfers are refused, as the kernel does.
    EXPECT_NE(lib().drm_intel_bo_subdata(bo, 8190, sizeof text, text), 0);
    lib().drm_intel_bo_unreference(bo);
}

TEST_F(BufmgrTest, FreedBuffersCloseTheirHandles) {
    std::vector<drm_intel_bo*> bos;
    for (unsigned long size : {4096ul, 10000ul, 65536ul}) bos.push_back(alloc("bo", size));
    EXPECT_EQ(simk_bo_count(fd_), 3u);
    // The kernel rounds sizes up to whole pages.
    EXPECT_EQ(simk_bo_size(fd_, bos[1]->handle), 12288u);
    for (drm_intel_bo* bo : bos) lib().drm_intel_bo_unreference(bo);
    EXPECT_EQ(simk_bo_count(fd_), 0u);
}

TEST_F(BufmgrTest, GlobalNamesShareBytesAcrossDevices) {
    int fd2 = simk_open_device(SIMK_ID_GEN9);
    ASSERT_GE(fd2, 0);
    drm_intel_bufmgr* bufmgr2 = lib().drm_intel_bufmgr_gem_init(fd2, 65536);
    ASSERT_NE(bufmgr2, nullptr);

    drm_intel_bo* bo = alloc("shared", 4096);
    ASSERT_EQ(lib().drm_intel_bo_subdata(bo, 0, 6, "first"), 0);
    uint32_t name = 0;
    ASSERT_EQ(lib().drm_intel_bo_flink(bo, &name), 0);
    EXPECT_NE(name, 0u);
    uint32_t again = 0;
    ASSERT_EQ(lib().drm_intel_bo_flink(bo, &again), 0);
    EXPECT_EQ(again, name);

    drm_intel_bo* other = lib().drm_intel_bo_gem_create_from_name(bufmgr2, "opened", name);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->size, 4096u);
    ASSERT_EQ(lib().drm_intel_bo_map(other, 1), 0);
    EXPECT_STREQ(static_cast<char*>(other->virt), "first");
    std::strcpy(static_cast<char*>(other->virt), "second");
    ASSERT_EQ(lib().drm_intel_bo_unmap(other), 0);

    char back[7] = {};
    ASSERT_EQ(lib().drm_intel_bo_get_subdata(bo, 0, sizeof back, back), 0);
    EXPECT_STREQ(back, "second");

    // The object outlives the handle that created it while another holds it.
    lib().drm_intel_bo_unreference(bo);
    lib().drm_intel_bufmgr_destroy(bufmgr_);
    bufmgr_ = nullptr;
    close(fd_);
    fd_ = -1;
    std::memset(back, 0, sizeof back);
    ASSERT_EQ(lib().drm_intel_bo_get_subdata(other, 0, sizeof back, back), 0);
    EXPECT_STREQ(back, "second");

    EXPECT_EQ(lib().drm_intel_bo_gem_create_from_name(bufmgr2, "missing", 0x7FFFFFF0), nullptr);
    lib().drm_intel_bo_unreference(other);
    lib().drm_intel_bufmgr_destroy(bufmgr2);
    close(fd2);
}

TEST_F(BufmgrTest, WaitTimesOutTheInjectedNumberOfTimes) {
    drm_intel_bo* bo = alloc("busy", 4096);
    simk_set_wait_timeouts(fd_, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lib().drm_intel_gem_bo_wait(bo, 100000000), -ETIME);
    EXPECT_EQ(lib().drm_intel_gem_bo_wait(bo, 100000000), 0);
    EXPECT_EQ(lib().drm_intel_gem_bo_wait(bo, 100000000), 0);
    EXPECT_EQ(lib().drm_intel_bo_busy(bo), 0);
    lib().drm_intel_bo_unreference(bo);
}

TEST_F(BufmgrTest, TilingIsKeptAndBadStridesAreRefused) {
    struct Case {
        uint32_t mode;
        uint32_t stride;
        bool ok;
    };
    const Case cases[] = {{I915_TILING_X, 512 * 4, true}, {I915_TILING_Y, 128 * 3, true},
                          {I915_TILING_NONE, 0, true},    {I915_TILING_X, 100, false},
                          {I915_TILING_Y, 0, false},      {I915_TILING_Y, 512 * 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " stride " << c.stride);
        drm_intel_bo* bo = alloc("tiled", 65536);
        uint32_t mode = c.mode;
        int rc = lib().drm_intel_bo_set_tiling(bo, &mode, c.stride);
        EXPECT_EQ(rc == 0, c.ok);
        uint32_t got = 99, swizzle = 99;
        ASSERT_EQ(lib().drm_intel_bo_get_tiling(bo, &got, &swizzle), 0);
        EXPECT_EQ(got, c.ok ? c.mode : I915_TILING_NONE);
        EXPECT_EQ(swizzle, static_cast<uint32_t>(I915_BIT_6_SWIZZLE_NONE));
        lib().drm_intel_bo_unreference(bo);
    }
}

TEST_F(BufmgrTest, ContextsResetStatsAndTimestamp) {
    drm_intel_context* a = lib().drm_intel_gem_context_create(bufmgr_);
    drm_intel_context* b = lib().drm_intel_gem_context_create(bufmgr_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(simk_context_count(fd_), 2u);

    uint32_t count = 9, active = 9, pending = 9;
    ASSERT_EQ(lib().drm_intel_get_reset_stats(a, &count, &active, &pending), 0);
    EXPECT_EQ(count + active + pending, 0u);
    simk_set_reset_stats(fd_, 2, 1, 0);
    ASSERT_EQ(lib().drm_intel_get_reset_stats(b, &count, &active, &pending), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(pending, 0u);

    lib().drm_intel_gem_context_destroy(a);
    lib().drm_intel_gem_context_destroy(b);
    EXPECT_EQ(simk_context_count(fd_), 0u);

    uint64_t previous = 0;
    for (int i = 0; i < 3; ++i) {
        uint64_t now = 0;
        ASSERT_EQ(lib().drm_intel_reg_read(bufmgr_, SIMK_TIMESTAMP_REGISTER, &now), 0);
        EXPECT_GT(now, previous);
        previous = now;
    }
    uint64_t other = 0;
    EXPECT_NE(lib().drm_intel_reg_read(bufmgr_, 0x2000, &other), 0);
}

TEST_F(BufmgrTest, InjectedCreateAndMapFailuresReachTheLibrary) {
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 1, ENOMEM);
    EXPECT_EQ(lib().drm_intel_bo_alloc(bufmgr_, "refused", 4096, 4096), nullptr);
    drm_intel_bo* bo = alloc("fine", 4096);
    ASSERT_NE(bo, nullptr);

    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_MMAP, 1, ENOMEM);
    EXPECT_EQ(lib().drm_intel_bo_map(bo, 1), -ENOMEM);
    ASSERT_EQ(lib().drm_intel_bo_map(bo, 1), 0);
    ASSERT_EQ(lib().drm_intel_bo_unmap(bo), 0);

    drm_intel_bo* bo2 = alloc("gtt", 4096);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_MMAP_GTT, 1, EIO);
    EXPECT_NE(lib().drm_intel_gem_bo_map_gtt(bo2), 0);
    EXPECT_EQ(lib().drm_intel_gem_bo_map_gtt(bo2), 0);
    lib().drm_intel_bo_unmap(bo2);
    lib().drm_intel_bo_unreference(bo2);
    lib().drm_intel_bo_unreference(bo);
}

}  // namespace
