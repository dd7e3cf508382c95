// Batch submission: the checks the kernel makes, GPU addresses, relocation
// patching and the recorded batches.
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/intel_library.h"
#include "tests/support/batch_stops.h"

namespace {

const IntelLibrary& lib() {
    return intel_library();
}

constexpr uint32_t kBatchEnd = 0x05000000;

class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lib().complete);
        fd_ = simk_open_device(SIMK_ID_GEN12);
        ASSERT_GE(fd_, 0);
        bufmgr_ = lib().drm_intel_bufmgr_gem_init(fd_, 65536);
        ASSERT_NE(bufmgr_, nullptr);
    }
    void TearDown() override {
        if (bufmgr_) lib().drm_intel_bufmgr_destroy(bufmgr_);
        close(fd_);
    }
    uint64_t u64_at(const simk_batch& b, size_t offset) {
        uint64_t v = 0;
        std::memcpy(&v, b.bytes + offset, sizeof v);
        return v;
    }

    int fd_ = -1;
    drm_intel_bufmgr* bufmgr_ = nullptr;
};

TEST_F(ExecTest, RelocationsArePatchedWithLastingAddresses) {
    // The batches hold relocated words, not commands.
    const ExpectedBatchStop stop("pipeline-sync of unknown length");

    drm_intel_bo* batch = lib().drm_intel_bo_alloc(bufmgr_, "batch", 4096, 4096);
    drm_intel_bo* target = lib().drm_intel_bo_alloc(bufmgr_, "target", 8192, 4096);
    ASSERT_TRUE(batch && target);
    simk_set_reloc_width(fd_, 8);  // the 64-bit address form

    uint32_t words[8] = {0x7A000004, 0, 0, 0, 0, 0, 0, kBatchEnd};
    ASSERT_EQ(lib().drm_intel_bo_subdata(batch, 0, sizeof words, words), 0);
    ASSERT_EQ(lib().drm_intel_bo_emit_reloc(batch, 8, target, 0x40, I915_GEM_DOMAIN_RENDER,
                                            I915_GEM_DOMAIN_RENDER),
              0);
    ASSERT_EQ(lib().drm_intel_bo_exec(batch, sizeof words, nullptr, 0, 0), 0);

    ASSERT_EQ(simk_batch_count(fd_), 1u);
    const simk_batch* b = simk_get_batch(fd_, 0);
    ASSERT_NE(b, nullptr);
    uint64_t target_addr = simk_bo_gpu_address(fd_, target->handle);
    EXPECT_NE(target_addr, 0u);
    EXPECT_NE(b->batch_gpu_address, 0u);
    EXPECT_NE(b->batch_gpu_address, target_addr);
    EXPECT_EQ(b->batch_handle, batch->handle);
    EXPECT_EQ(b->batch_len, sizeof words);
    EXPECT_EQ(b->context_id, 0u);
    EXPECT_EQ(u64_at(*b, 8), target_addr + 0x40);
    EXPECT_EQ(std::memcmp(b->bytes + 16, words + 4, 16), 0);  // the rest untouched
    ASSERT_EQ(b->reloc_count, 1u);
    EXPECT_EQ(b->relocs[0].object_handle, batch->handle);
    EXPECT_EQ(b->relocs[0].target_handle, target->handle);
    EXPECT_EQ(b->relocs[0].offset, 8u);
    EXPECT_EQ(b->relocs[0].delta, 0x40u);
    EXPECT_EQ(b->relocs[0].written, target_addr + 0x40);
    ASSERT_EQ(b->object_count, 2u);
    EXPECT_EQ(b->objects[1].handle, batch->handle);  // the batch comes last
    // The library learns the addresses from the written-back offsets.
    EXPECT_EQ(target->offset64, target_addr);
    EXPECT_EQ(batch->offset64, b->batch_gpu_address);

    // The patched address is in the object itself, not only in the record.
    uint64_t in_object = 0;
    ASSERT_EQ(simk_bo_read(fd_, batch->handle, 8, &in_object, sizeof in_object), 0);
    EXPECT_EQ(in_object, target_addr + 0x40);

    // Addresses last across submissions, also through a hardware context.
    lib().drm_intel_gem_bo_clear_relocs(batch, 0);
    drm_intel_context* ctx = lib().drm_intel_gem_context_create(bufmgr_);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(lib().drm_intel_bo_emit_reloc(batch, 16, target, 0x100, I915_GEM_DOMAIN_SAMPLER, 0),
              0);
    ASSERT_EQ(lib().drm_intel_gem_bo_context_exec(batch, ctx, sizeof words, 0), 0);
    ASSERT_EQ(simk_batch_count(fd_), 2u);
    const simk_batch* b2 = simk_get_batch(fd_, 1);
    EXPECT_NE(b2->context_id, 0u);
    EXPECT_EQ(simk_bo_gpu_address(fd_, target->handle), target_addr);
    EXPECT_EQ(u64_at(*b2, 16), target_addr + 0x100);
    EXPECT_EQ(b2->reloc_count, 1u);

    simk_clear_batches(fd_);
    EXPECT_EQ(simk_batch_count(fd_), 0u);
    EXPECT_EQ(simk_get_batch(fd_, 0), nullptr);
    lib().drm_intel_gem_context_destroy(ctx);
    lib().drm_intel_bo_unreference(batch);
    lib().drm_intel_bo_unreference(target);
}

TEST_F(ExecTest, InjectedFailuresMatchBothExecForms) {
    drm_intel_bo* batch = lib().drm_intel_bo_alloc(bufmgr_, "batch", 4096, 4096);
    uint32_t words[2] = {kBatchEnd, 0};
    ASSERT_EQ(lib().drm_intel_bo_subdata(batch, 0, sizeof words, words), 0);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2, 2, EIO);
    EXPECT_EQ(lib().drm_intel_bo_exec(batch, sizeof words, nullptr, 0, 0), -EIO);
    EXPECT_EQ(lib().drm_intel_bo_exec(batch, sizeof words, nullptr, 0, 0), -EIO);
    EXPECT_EQ(simk_batch_count(fd_), 0u);
    EXPECT_EQ(lib().drm_intel_bo_exec(batch, sizeof words, nullptr, 0, 0), 0);
    EXPECT_EQ(simk_batch_count(fd_), 1u);
    EXPECT_EQ(simk_request_count(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2_WR), 3u);
    lib().drm_intel_bo_unreference(batch);
}

// Raw requests, to reach the checks the library itself never trips.
class RawExecTest : public ::testing::Test {
  public:  // the case table edits the request through the fixture
    void SetUp() override {
        fd_ = simk_open_device(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        batch_ = create(4096);
        target_ = create(4096);
        uint32_t end = kBatchEnd;
        drm_i915_gem_pwrite pw{};
        pw.handle = batch_;
        pw.offset = 64;
        pw.size = sizeof end;
        pw.data_ptr = reinterpret_cast<uintptr_t>(&end);
        ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PWRITE, &pw), 0);

        reloc_ = {};
        reloc_.target_handle = target_;
        reloc_.offset = 8;
        reloc_.delta = 4;
        reloc_.read_domains = I915_GEM_DOMAIN_RENDER;
        objects_[0] = {};
        objects_[0].handle = target_;
        objects_[1] = {};
        objects_[1].handle = batch_;
        objects_[1].relocation_count = 1;
        objects_[1].relocs_ptr = reinterpret_cast<uintptr_t>(&reloc_);
        args_ = {};
        args_.buffers_ptr = reinterpret_cast<uintptr_t>(objects_);
        args_.buffer_count = 2;
        args_.batch_len = 128;
    }
    void TearDown() override { close(fd_); }
    uint32_t create(uint64_t size) {
        drm_i915_gem_create c{};
        c.size = size;
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_CREATE, &c), 0);
        return c.handle;
    }
    int exec() { return ioctl(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2_WR, &args_) == 0 ? 0 : errno; }

    int fd_ = -1;
    uint32_t batch_ = 0, target_ = 0;
    drm_i915_gem_relocation_entry reloc_{};
    drm_i915_gem_exec_object2 objects_[2]{};
    drm_i915_gem_execbuffer2 args_{};
};

TEST_F(RawExecTest, RefusesWhatTheKernelRefuses) {
    // The accepted batches hold relocated words, not commands.
    const ExpectedBatchStop stop(ExpectedBatchStop::Part{"no-op with bits"});

    struct Case {
        const char* what;
        std::function<void(RawExecTest&)> change;
        int err;
    };
    const Case cases[] = {
        {"empty list", [](RawExecTest& t) { t.args_.buffer_count = 0; }, EINVAL},
        {"unknown handle", [](RawExecTest& t) { t.objects_[0].handle = 999; }, ENOENT},
        {"duplicate handle", [](RawExecTest& t) { t.objects_[0].handle = t.batch_; }, EINVAL},
        {"length beyond the object", [](RawExecTest& t) { t.args_.batch_len = 8192; }, EINVAL},
        {"start beyond the object", [](RawExecTest& t) { t.args_.batch_start_offset = 4096; },
         EINVAL},
        {"start plus length beyond the object",
         [](RawExecTest& t) {
             t.args_.batch_start_offset = 4032;
             t.args_.batch_len = 128;
         },
         EINVAL},
        {"unaligned length", [](RawExecTest& t) { t.args_.batch_len = 68; }, EINVAL},
        {"unaligned start", [](RawExecTest& t) { t.args_.batch_start_offset = 4; }, EINVAL},
        {"relocation target not listed",
         [](RawExecTest& t) { t.reloc_.target_handle = t.create(4096); }, ENOENT},
        {"relocation offset beyond the object", [](RawExecTest& t) { t.reloc_.offset = 4096; },
         EINVAL},
        {"an 8-byte relocation past the end",
         [](RawExecTest& t) {
             simk_set_reloc_width(t.fd_, 8);
             t.reloc_.offset = 4092;
         },
         EINVAL},
        {"unaligned relocation offset", [](RawExecTest& t) { t.reloc_.offset = 6; }, EINVAL},
        {"a 4-byte relocation to a target at 4 GiB",
         [](RawExecTest& t) {
             t.objects_[0].flags = EXEC_OBJECT_PINNED;
             t.objects_[0].offset = 0x100000000ull;
         },
         EINVAL},
        {"a 4-byte relocation whose delta passes 4 GiB",
         [](RawExecTest& t) {
             t.objects_[0].flags = EXEC_OBJECT_PINNED;
             t.objects_[0].offset = 0xFFFFF000ull;
             t.reloc_.delta = 0x2000;
         },
         EINVAL},
        {"CPU domain in a relocation",
         [](RawExecTest& t) { t.reloc_.write_domain = I915_GEM_DOMAIN_CPU; }, EINVAL},
        {"lookup-table index out of range",
         [](RawExecTest& t) {
             t.args_.flags = I915_EXEC_HANDLE_LUT;
             t.reloc_.target_handle = 2;
         },
         ENOENT},
        {"unknown context", [](RawExecTest& t) { i915_execbuffer2_set_context_id(t.args_, 77); },
         ENOENT},
        {"unknown ring", [](RawExecTest& t) { t.args_.flags = 9; }, EINVAL},
        {"cliprects", [](RawExecTest& t) { t.args_.num_cliprects = 1; }, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();  // a fresh device and request per case
        SetUp();
        c.change(*this);
        EXPECT_EQ(exec(), c.err);
        EXPECT_EQ(simk_batch_count(fd_), 0u);
        uint64_t at8 = 1;
        ASSERT_EQ(simk_bo_read(fd_, batch_, 8, &at8, sizeof at8), 0);
        EXPECT_EQ(at8, 0u) << "nothing is written before the checks pass";
    }
    // And the unchanged request is accepted.
    TearDown();
    SetUp();
    EXPECT_EQ(exec(), 0);
    EXPECT_EQ(simk_batch_count(fd_), 1u);
}

TEST_F(RawExecTest, AcceptedFormsAndWriteBack) {
    // The batches hold relocated words, not commands.
    const ExpectedBatchStop stop(ExpectedBatchStop::Part{"no-op with bits"});

    // Length 0 runs to the end of the object; the start offset is kept.
    args_.batch_start_offset = 64;
    args_.batch_len = 0;
    ASSERT_EQ(exec(), 0);
    const simk_batch* b = simk_get_batch(fd_, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->request, DRM_IOCTL_I915_GEM_EXECBUFFER2_WR);
    EXPECT_EQ(b->batch_start_offset, 64u);
    EXPECT_EQ(b->batch_len, 4096u - 64u);
    uint32_t first = 0;
    std::memcpy(&first, b->bytes, sizeof first);
    EXPECT_EQ(first, kBatchEnd);
    uint64_t target_addr = simk_bo_gpu_address(fd_, target_);
    EXPECT_EQ(objects_[0].offset, target_addr);
    EXPECT_EQ(reloc_.presumed_offset, target_addr);

    // A handle lookup table, the batch listed first and 32-bit addresses
    // (the default width).
    uint32_t marker = 0xA5A5A5A5;
    drm_i915_gem_pwrite pw{};
    pw.handle = batch_;
    pw.offset = 20;
    pw.size = sizeof marker;
    pw.data_ptr = reinterpret_cast<uintptr_t>(&marker);
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PWRITE, &pw), 0);
    std::swap(objects_[0], objects_[1]);
    reloc_.offset = 16;
    reloc_.target_handle = 1;  // index of the target in the list
    args_.flags = I915_EXEC_HANDLE_LUT | I915_EXEC_BATCH_FIRST;
    args_.batch_start_offset = 0;
    args_.batch_len = 128;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2, &args_), 0);
    b = simk_get_batch(fd_, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->batch_handle, batch_);
    uint32_t low = 0, next = 0;
    std::memcpy(&low, b->bytes + 16, 4);
    std::memcpy(&next, b->bytes + 20, 4);
    EXPECT_EQ(low, static_cast<uint32_t>(target_addr + 4));
    EXPECT_EQ(next, marker);
}

// A forked child exits through its exit handlers, which write its record;
// the leak check that would follow locks the allocator, whose locks another
// thread of the parent (the simulated GPU's) may have held at the fork, so a
// forked child turns it off.
volatile int forkedChild = 0;

}  // namespace

extern "C" int __lsan_is_turned_off() { return forkedChild; }

namespace {

// Each process records under its test's name whether it submitted a batch
// (scripts/test leaves the tests that never did out of the deferred pass):
// an accepted batch makes one "submitted" line and no "quiet" one; a process
// with none, refused batches included, says "quiet" at its exit. Children
// are forked, so that each is a process of its own with its exit handlers.
TEST_F(RawExecTest, EachProcessRecordsWhetherItSubmittedABatch) {
    // The children's batches (relocated words, not commands) stop in the
    // children alone.
    char file[] = "/tmp/simk_submissions_XXXXXX";
    const int made = mkstemp(file);
    ASSERT_GE(made, 0);
    close(made);
    struct Case {
        const char* name;
        std::function<void(RawExecTest&)> run;
    };
    const Case cases[] = {
        {"nothing", [](RawExecTest&) {}},
        {"refused",
         [](RawExecTest& t) {
             t.args_.buffer_count = 0;
             if (t.exec() != EINVAL) std::_Exit(2);
         }},
        {"two-batches",
         [](RawExecTest& t) {
             if (t.exec() != 0 || t.exec() != 0) std::_Exit(2);
         }},
    };
    for (const Case& c : cases) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("PELO7_SIM_SUBMISSIONS", file, 1);
            setenv("PELO7_SIM_TEST_NAME", c.name, 1);
            c.run(*this);
            forkedChild = 1;
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
    std::ifstream in(file);
    std::stringstream lines;
    lines << in.rdbuf();
    unlink(file);
    EXPECT_EQ(lines.str(), "quiet nothing\nquiet refused\nsubmitted two-batches\n");
}

}  // namespace
