// The simulated GPU's command streamer, on raw batches submitted through the
// simulated kernel: stores and post-sync writes land in the listed objects,
// registers load, store and predicate per context, the timestamp is the
// kernel's clock, and what the GPU cannot run stops the batch with one line
// while the submission itself succeeds.
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_stops.h"

namespace {

constexpr uint32_t kBatchEnd = 0x05000000;
constexpr uint32_t kNoop = 0;
constexpr uint32_t kStoreImmediate64 = 0x10400003;
constexpr uint32_t kStoreImmediate32 = 0x10400002;
constexpr uint32_t kRegisterImmediate = 0x11000001;
constexpr uint32_t kRegisterToMemory = 0x12400001;
constexpr uint32_t kRegisterFromMemory = 0x14C00001;
constexpr uint32_t kPipelineSync = 0x7A000003;
constexpr uint32_t kPostSyncImmediate = 1u << 14;
constexpr uint32_t kPostSyncTimestamp = 3u << 14;
constexpr uint32_t kCommandStreamerStall = 1u << 20;

// A marker word in a batch: replaced by the target's GPU address + delta.
struct Address {
    uint32_t delta;
};

class GpuStreamerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fd_ = simk_open_device(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        batch_ = Create(4096);
        target_ = Create(4096);
    }
    void TearDown() override { close(fd_); }

    uint32_t Create(uint64_t size) {
        drm_i915_gem_create c{};
        c.size = size;
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_CREATE, &c), 0);
        return c.handle;
    }
    uint32_t NewContext() {
        drm_i915_gem_context_create c{};
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_CONTEXT_CREATE, &c), 0);
        return c.ctx_id;
    }

    // A batch of plain words and target addresses, submitted with the
    // target listed (unless `listTarget` is false) on context `ctx`.
    struct Word {
        Word(uint32_t v) : value(v) {}  // NOLINT: words read as a list
        Word(Address a) : value(a.delta), relocated(true) {}
        uint32_t value;
        bool relocated = false;
    };
    const simk_batch* Submit(std::vector<Word> words, uint32_t ctx = 0, bool listTarget = true) {
        Queue(std::move(words), ctx, listTarget);
        const size_t count = simk_batch_count(fd_);
        return count ? simk_get_batch(fd_, count - 1) : nullptr;
    }
    // Submits as Submit does, without reading the record (which, on a
    // deferred device, would run the batch).
    void Queue(std::vector<Word> words, uint32_t ctx = 0, bool listTarget = true) {
        std::vector<uint32_t> raw;
        std::vector<drm_i915_gem_relocation_entry> relocs;
        for (const Word& w : words) {
            if (w.relocated) {
                drm_i915_gem_relocation_entry r{};
                r.target_handle = target_;
                r.offset = raw.size() * 4;
                r.delta = w.value;
                r.read_domains = I915_GEM_DOMAIN_RENDER;
                r.write_domain = I915_GEM_DOMAIN_RENDER;
                relocs.push_back(r);
            }
            raw.push_back(w.relocated ? 0 : w.value);
        }
        drm_i915_gem_pwrite pw{};
        pw.handle = batch_;
        pw.size = raw.size() * 4;
        pw.data_ptr = reinterpret_cast<uintptr_t>(raw.data());
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PWRITE, &pw), 0);
        drm_i915_gem_exec_object2 objects[2]{};
        objects[0].handle = target_;
        objects[1].handle = batch_;
        objects[1].relocation_count = static_cast<uint32_t>(relocs.size());
        objects[1].relocs_ptr = reinterpret_cast<uintptr_t>(relocs.data());
        drm_i915_gem_execbuffer2 args{};
        args.buffers_ptr = reinterpret_cast<uintptr_t>(listTarget ? objects : objects + 1);
        args.buffer_count = listTarget ? 2 : 1;
        args.batch_len = static_cast<uint32_t>((raw.size() * 4 + 7) & ~size_t{7});
        i915_execbuffer2_set_context_id(args, ctx);
        // The stop of a batch is the GPU's: the submission succeeds.
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2_WR, &args), 0) << errno;
    }

    uint32_t Target32(uint64_t offset) {
        uint32_t v = 0;
        EXPECT_EQ(simk_bo_read(fd_, target_, offset, &v, 4), 0);
        return v;
    }
    uint64_t Target64(uint64_t offset) {
        uint64_t v = 0;
        EXPECT_EQ(simk_bo_read(fd_, target_, offset, &v, 8), 0);
        return v;
    }

    // The target's bytes through a CPU map, which waits for nothing.
    uint32_t MappedTarget32(uint64_t offset) {
        drm_i915_gem_mmap m{};
        m.handle = target_;
        m.size = 4096;
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_MMAP, &m), 0);
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(m.addr_ptr) + offset, 4);
        munmap(reinterpret_cast<void*>(m.addr_ptr), 4096);
        return v;
    }

    int fd_ = -1;
    uint32_t batch_ = 0, target_ = 0;
};

TEST_F(GpuStreamerTest, StoresAndPostSyncWritesLandInTheTarget) {
    const simk_batch* b = Submit({
        kStoreImmediate64,
        0,
        Address{8},
        0x11223344,
        0x55667788,  // 64-bit data
        kStoreImmediate32,
        0,
        Address{20},
        0xCAFEF00D,  // 32-bit data
        kPipelineSync,
        kCommandStreamerStall | kPostSyncImmediate,
        Address{32},
        7,
        9,
        kPipelineSync,
        kCommandStreamerStall,
        Address{40},
        1,
        1,  // no post-sync write
        kNoop,
        kBatchEnd,
    });
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->gpu_fault, nullptr) << b->gpu_fault;
    EXPECT_EQ(b->gpu_ended, 1);
    EXPECT_EQ(b->gpu_commands, 5u);
    EXPECT_EQ(Target64(8), 0x5566778811223344ull);
    EXPECT_EQ(Target32(20), 0xCAFEF00Du);
    EXPECT_EQ(Target64(32), 0x0000000900000007ull);
    EXPECT_EQ(Target64(40), 0u);
}

TEST_F(GpuStreamerTest, RegistersLoadStoreAndLastPerContext) {
    const uint32_t ctx = NewContext();
    const simk_batch* b = Submit(
        {
            kStoreImmediate32,
            0,
            Address{0},
            0xABCD0123,
            kRegisterFromMemory,
            0x5280,
            Address{0},  // load from memory
            kRegisterImmediate,
            0x5284,
            0x00000042,  // load an immediate
            kRegisterToMemory,
            0x5280,
            Address{16},  // and store both
            kRegisterToMemory,
            0x5284,
            Address{20},
            kBatchEnd,
        },
        ctx);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->gpu_fault, nullptr) << b->gpu_fault;
    EXPECT_EQ(Target32(16), 0xABCD0123u);
    EXPECT_EQ(Target32(20), 0x42u);
    // The register file is the context's: a later batch stores what the
    // first loaded, and a test may set a register between batches.
    simk_gpu_set_register(fd_, ctx, 0x5288, 0x600DF00D);
    b = Submit(
        {kRegisterToMemory, 0x5280, Address{24}, kRegisterToMemory, 0x5288, Address{28}, kBatchEnd},
        ctx);
    EXPECT_EQ(b->gpu_fault, nullptr) << b->gpu_fault;
    EXPECT_EQ(Target32(24), 0xABCD0123u);
    EXPECT_EQ(Target32(28), 0x600DF00Du);
    EXPECT_EQ(simk_gpu_register(fd_, ctx, 0x5284), 0x42u);
    // The default context starts afresh with every batch.
    Submit({kRegisterImmediate, 0x5280, 5, kBatchEnd});
    Submit({kRegisterToMemory, 0x5280, Address{32}, kBatchEnd});
    EXPECT_EQ(Target32(32), 0u);
}

// The timestamp the GPU stores, by register store or post-sync write, and
// the kernel's register read are one clock: set, it counts on from there.
TEST_F(GpuStreamerTest, TimestampsFollowTheOneClock) {
    simk_set_timestamp(0, 1000000);
    drm_i915_reg_read read{};
    read.offset = SIMK_TIMESTAMP_REGISTER;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_REG_READ, &read), 0);
    const uint64_t before = read.val;
    const simk_batch* b = Submit(
        {kRegisterToMemory, 0x2358, Address{0}, kRegisterToMemory, 0x235C, Address{4},
         kPipelineSync, kCommandStreamerStall | kPostSyncTimestamp, Address{8}, 0, 0, kBatchEnd});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->gpu_fault, nullptr) << b->gpu_fault;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_REG_READ, &read), 0);
    const uint64_t after = read.val;
    EXPECT_GE(before, 1000000u);
    EXPECT_LT(before, 1000000u + 12500000u);  // within a second of the setting
    const uint64_t stored = Target64(0);
    const uint64_t postSync = Target64(8);
    EXPECT_GT(stored, before);
    EXPECT_GT(postSync, stored);
    EXPECT_GT(after, postSync);
}

// The three predicate sequences of an indirect dispatch: with register
// 0x2408 = 0, each group count is loaded into 0x2400 and compared; the
// result (0x2418 bit 0) is 1 only when no count is zero, and with the
// render predicate kept (0x98 first) only when that predicate was 1 too.
TEST_F(GpuStreamerTest, PredicatesPassOnlyWhenNoGroupCountIsZero) {
    struct Case {
        uint32_t x, y, z;
        int renderPredicate;  // -1: none active (0x2418 written 0), else its value
        uint32_t result;
    } cases[] = {
        {1, 1, 1, -1, 1}, {0, 1, 1, -1, 0}, {1, 0, 1, -1, 0}, {1, 1, 0, -1, 0},
        {2, 3, 4, 1, 1},  {2, 3, 4, 0, 0},  {0, 3, 4, 1, 0},
    };
    const uint32_t ctx = NewContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) +
                     " render " + std::to_string(c.renderPredicate));
        std::vector<Word> words = {kStoreImmediate32, 0, Address{0}, c.x,
                                   kStoreImmediate32, 0, Address{4}, c.y,
                                   kStoreImmediate32, 0, Address{8}, c.z};
        if (c.renderPredicate < 0) {
            words.insert(words.end(), {kRegisterImmediate, 0x2418, 0});
        } else {
            words.insert(words.end(), {kRegisterImmediate, 0x2418,
                                       static_cast<uint32_t>(c.renderPredicate), 0x06000098});
        }
        words.insert(words.end(), {kRegisterImmediate, 0x2408, 0, kRegisterImmediate, 0x240C, 0,
                                   kRegisterImmediate, 0x2404, 0});
        const uint32_t ops[3] = {0x06000092, 0x06000092, 0x060000D2};
        for (uint32_t i = 0; i < 3; ++i) {
            words.insert(words.end(), {kRegisterFromMemory, 0x2400, Address{4 * i}, ops[i]});
        }
        words.push_back(kBatchEnd);
        const simk_batch* b = Submit(words, ctx);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->gpu_fault, nullptr) << b->gpu_fault;
        EXPECT_EQ(simk_gpu_register(fd_, ctx, 0x2418) & 1, c.result);
    }
}

// What the GPU cannot run stops the batch at that command with one line:
// nothing after it runs, and the submission still succeeds.
TEST_F(GpuStreamerTest, UnknownCommandsAndStrayAccessesStopTheBatch) {
    const uint32_t elsewhere = Create(4096);
    // An object of an earlier batch keeps its address but is not reachable
    // by a batch that does not list it.
    drm_i915_gem_exec_object2 listed[2]{};
    listed[0].handle = elsewhere;
    listed[1].handle = batch_;
    const uint32_t end[2] = {kBatchEnd, 0};
    drm_i915_gem_pwrite pw{};
    pw.handle = batch_;
    pw.size = sizeof end;
    pw.data_ptr = reinterpret_cast<uintptr_t>(end);
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PWRITE, &pw), 0);
    drm_i915_gem_execbuffer2 args{};
    args.buffers_ptr = reinterpret_cast<uintptr_t>(listed);
    args.buffer_count = 2;
    args.batch_len = 8;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2_WR, &args), 0);
    const uint32_t unlisted = static_cast<uint32_t>(simk_bo_gpu_address(fd_, elsewhere));
    ASSERT_NE(unlisted, 0u);
    Submit({kBatchEnd});  // the target gets its address
    const uint32_t target = static_cast<uint32_t>(simk_bo_gpu_address(fd_, target_));

    struct Case {
        const char* what;
        std::vector<Word> words;
        bool listTarget;
        const char* fault;  // a part of the line
        uint64_t offset;
    };
    const Case cases[] = {
        {"unknown command",
         {kNoop, 0x0F0F0000, kStoreImmediate32, 0, Address{0}, 1, kBatchEnd},
         true,
         "unknown command 0xF0F0000",
         4},
        {"unknown command-streamer opcode",
         {0x01800000, kStoreImmediate32, 0, Address{0}, 1, kBatchEnd},
         true,
         "unknown command 0x1800000",
         0},
        {"store to an unlisted object",
         {kStoreImmediate32, 0, unlisted, 1, kStoreImmediate32, 0, Address{0}, 1, kBatchEnd},
         true,
         "outside the batch's objects",
         0},
        {"store past the end of the target",
         {kStoreImmediate64, 0, Address{4092}, 1, 2, kStoreImmediate32, 0, Address{0}, 1,
          kBatchEnd},
         true,
         "outside the batch's objects",
         0},
        {"load from an object not in the list",
         {kNoop, kRegisterFromMemory, 0x2400, target, kBatchEnd},
         false,
         "outside the batch's objects",
         4},
        {"post-sync write to an unaligned address",
         {kPipelineSync, 0x00100000 | 2u << 14, Address{9}, 0, 0, kBatchEnd},
         true,
         "unaligned",
         0},
        {"a 64-bit address where the address dword must be 0",
         {kStoreImmediate32, 1, Address{0}, 1, kBatchEnd},
         true,
         "dword 1",
         0},
        {"no batch end", {kNoop, kNoop}, true, "without a batch-end", 8},
        // The compute loads read at their offset from the dynamic-state base
        // (state-base-address dword 3, modify bit 0), here the target.
        {"descriptor load past the dynamic-state object",
         {0x61010008, 0, 0, Address{1}, 0, 0, 0, 0, 0, 0, 0x70020002, 0, 32, 4080, kBatchEnd},
         true,
         "descriptor load from",
         40},
        {"constant load past the dynamic-state object",
         {0x61010008, 0, 0, Address{1}, 0, 0, 0, 0, 0, 0, 0x70020002, 0, 32, 64, 0x70010002, 0, 256,
          4000, kBatchEnd},
         true,
         "compute constant load from",
         56},
        // A walker runs the kernel of the descriptor last loaded, whose
        // dword 5 counts the threads of a group and dword 0 holds the
        // kernel's offset from the instruction base (here 0).
        {"a walker of more threads than its descriptor counts",
         {0x61010008,
          0,
          0,
          Address{1},
          0,
          0,
          0,
          0,
          0,
          0,
          kStoreImmediate32,
          0,
          Address{84},
          1,
          0x70020002,
          0,
          32,
          64,
          0x71050009,
          0,
          1u << 8,
          0,
          1,
          0,
          1,
          0,
          1,
          0xFFFFFFFF,
          0xFF,
          kBatchEnd},
         true,
         "compute walker of 2 threads per group, its descriptor 1",
         72},
        {"a kernel outside the batch's objects",
         {0x61010008,
          0,
          0,
          Address{1},
          0,
          0,
          0,
          0,
          0,
          0,
          kStoreImmediate32,
          0,
          Address{84},
          1,
          kStoreImmediate32,
          0,
          Address{64},
          0x10000,
          0x70020002,
          0,
          32,
          64,
          0x71050009,
          0,
          0,
          0,
          1,
          0,
          1,
          0,
          1,
          0xFFFFFFFF,
          0xFF,
          kBatchEnd},
         true,
         "compute kernel at 0x10000, outside the batch's objects",
         88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t zero = 0;
        drm_i915_gem_pwrite clear{};
        clear.handle = target_;
        clear.size = 4;
        clear.data_ptr = reinterpret_cast<uintptr_t>(&zero);
        ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PWRITE, &clear), 0);
        ExpectedBatchStop stop(ExpectedBatchStop::Part{c.fault});
        const simk_batch* b = Submit(c.words, 0, c.listTarget);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->gpu_ended, 0);
        ASSERT_NE(b->gpu_fault, nullptr);
        EXPECT_NE(std::string(b->gpu_fault).find(c.fault), std::string::npos) << b->gpu_fault;
        EXPECT_EQ(std::string(b->gpu_fault).find('\n'), std::string::npos);
        EXPECT_EQ(b->gpu_fault_offset, c.offset);
        if (c.listTarget) {
            EXPECT_EQ(Target32(0), 0u) << "nothing after the stop runs";
        }
    }
}

// A kernel whose instructions the GPU's own decoder and the back end's
// reader read alike runs; one whose field is flipped to a value the
// encoding leaves undefined stops the batch at its walker, the batch record
// naming the kernel, the instruction and the field.
TEST_F(GpuStreamerTest, AKernelInstructionTheDecodersCannotAgreeOnStopsTheBatch) {
    // The family-9 thread end: r127 = r0, then the spawner's end-of-thread
    // message from r127.
    const uint8_t kernel[32] = {0x01, 0x02, 0x60, 0x00, 0x21, 0x00, 0xe0, 0x2f, 0x00, 0x00, 0x8d,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x60, 0x07, 0x20, 0x0c,
                                0x00, 0x20, 0xe0, 0x0f, 0x8d, 0x00, 0x10, 0x00, 0x00, 0x82};
    constexpr uint32_t kKernel = 0x400;
    // Dynamic-state and instruction bases at the target; the descriptor at
    // 64 names the kernel and one thread per group, 32 bytes of constants
    // at 128 hold nothing it reads; one SIMD8 group.
    const std::vector<Word> words = {0x61010008,
                                     0,
                                     0,
                                     Address{1},
                                     0,
                                     Address{1},
                                     0,
                                     0,
                                     0,
                                     0,
                                     kStoreImmediate32,
                                     0,
                                     Address{64},
                                     kKernel,
                                     kStoreImmediate32,
                                     0,
                                     Address{84},
                                     1,
                                     0x70020002,
                                     0,
                                     32,
                                     64,
                                     0x70010002,
                                     0,
                                     32,
                                     128,
                                     0x71050009,
                                     0,
                                     0,
                                     0,
                                     1,
                                     0,
                                     1,
                                     0,
                                     1,
                                     0xFFFFFFFF,
                                     0xFF,
                                     kBatchEnd};
    const struct {
        const char* what;
        uint32_t byte;
        uint8_t flip;
        const char* field;
    } cases[] = {
        {"as emitted", 0, 0, nullptr},
        {"move of execution size 7", 2, 0x80, "execution size holds the undefined value 7"},
        {"send with bit 30", 19, 0x40, "bit 30 holds the undefined value 1"},
        {"move into register file 2", 4, 0x03,
         "destination register file holds the undefined value 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t code[32];
        std::memcpy(code, kernel, sizeof code);
        code[c.byte] ^= c.flip;
        ASSERT_EQ(simk_bo_write(fd_, target_, kKernel, code, sizeof code), 0);
        std::optional<ExpectedBatchStop> stop;
        if (c.field != nullptr) stop.emplace(ExpectedBatchStop::Part{c.field});
        const simk_batch* b = Submit(words);
        ASSERT_NE(b, nullptr);
        if (c.field == nullptr) {
            EXPECT_EQ(b->gpu_fault, nullptr) << b->gpu_fault;
            EXPECT_EQ(b->gpu_threads, 1u);
            continue;
        }
        ASSERT_NE(b->gpu_fault, nullptr);
        const std::string line = b->gpu_fault;
        EXPECT_EQ(line.rfind("compute kernel at ", 0), 0u) << line;
        char bytes[64];
        snprintf(bytes, sizeof bytes, "instruction %02x %02x %02x %02x", code[c.byte & ~15u],
                 code[(c.byte & ~15u) + 1], code[(c.byte & ~15u) + 2], code[(c.byte & ~15u) + 3]);
        EXPECT_NE(line.find(bytes), std::string::npos) << line;
        EXPECT_NE(line.find(c.field), std::string::npos) << line;
        EXPECT_NE(line.find("at offset " + std::to_string(c.byte & ~15u)), std::string::npos)
            << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(b->gpu_fault_offset, 4u * 26) << "the walker";
    }
}

}  // namespace

namespace {

// Deferred execution: a store waits in the queue, so a read through a map
// without a wait sees the bytes from before it; each request that must see
// the GPU's results runs the queue through the last batch that lists the
// object, in submission order.
TEST_F(GpuStreamerTest, DeferredBatchesRunOnlyWhenTheCpuMustSeeTheirResults) {
    struct Sync {
        const char* name;
        std::function<void()> run;
    };
    const Sync syncs[] = {
        {"wait",
         [this] {
             drm_i915_gem_wait w{};
             w.bo_handle = target_;
             w.timeout_ns = 1000000000;
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_WAIT, &w), 0);
         }},
        {"set-domain",
         [this] {
             drm_i915_gem_set_domain d{};
             d.handle = target_;
             d.read_domains = I915_GEM_DOMAIN_CPU;
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_SET_DOMAIN, &d), 0);
         }},
        {"pread",
         [this] {
             uint32_t v = 0;
             drm_i915_gem_pread r{};
             r.handle = target_;
             r.size = 4;
             r.data_ptr = reinterpret_cast<uintptr_t>(&v);
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PREAD, &r), 0);
             EXPECT_EQ(v, 0x22222222u);
         }},
        {"busy twice",
         [this] {
             drm_i915_gem_busy b{};
             b.handle = target_;
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_BUSY, &b), 0);
             EXPECT_NE(b.busy, 0u);
             EXPECT_EQ(MappedTarget32(0), 0x11111111u) << "a busy answer ran the queue";
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_BUSY, &b), 0);
             EXPECT_EQ(b.busy, 0u);
         }},
        {"wait of no time twice",
         [this] {
             drm_i915_gem_wait w{};
             w.bo_handle = target_;
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_WAIT, &w), -1);
             EXPECT_EQ(errno, ETIME);
             EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_WAIT, &w), 0);
         }},
        {"record read", [this] { simk_get_batch(fd_, 1); }},
    };
    for (const Sync& sync : syncs) {
        SCOPED_TRACE(sync.name);
        simk_clear_batches(fd_);
        const uint32_t zero = 0;
        ASSERT_EQ(simk_bo_write(fd_, target_, 0, &zero, 4), 0);
        simk_set_deferred(fd_, 2);
        // Two stores to one word: the later one must land last. The batch
        // object is rewritten between them, which waits for the first.
        Queue({kStoreImmediate32, 0, Address{0}, 0x11111111u, kBatchEnd});
        Queue({kStoreImmediate32, 0, Address{0}, 0x22222222u, kBatchEnd});
        EXPECT_EQ(simk_pending_batch_count(fd_), 1u);
        EXPECT_EQ(MappedTarget32(0), 0x11111111u);
        sync.run();
        EXPECT_EQ(simk_pending_batch_count(fd_), 0u);
        EXPECT_EQ(MappedTarget32(0), 0x22222222u);
        const simk_batch* b = simk_get_batch(fd_, 1);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->gpu_ended) << (b->gpu_fault ? b->gpu_fault : "");
        simk_set_deferred(fd_, 0);
    }
}

// The planted fault: a read through a map that skips the wait sees the
// bytes from before the GPU's store, and only the wait makes it land.
TEST_F(GpuStreamerTest, AReadWithoutAWaitSeesStaleBytesWhenDeferred) {
    simk_set_deferred(fd_, 2);
    Queue({kStoreImmediate32, 0, Address{8}, 0xCAFEF00Du, kBatchEnd});
    EXPECT_EQ(MappedTarget32(8), 0u);
    EXPECT_EQ(simk_pending_batch_count(fd_), 1u);
    drm_i915_gem_wait w{};
    w.bo_handle = target_;
    w.timeout_ns = -1;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_WAIT, &w), 0);
    EXPECT_EQ(MappedTarget32(8), 0xCAFEF00Du);
}

// A queued batch keeps its objects: closing the last handle of an object
// it lists, and destroying its context, still let it run as submitted.
TEST_F(GpuStreamerTest, DeferredBatchesOutliveTheirObjectsHandlesAndRunAtContextDestroy) {
    simk_set_deferred(fd_, 2);
    const uint32_t ctx = NewContext();
    const uint32_t other = target_;
    target_ = Create(4096);
    Queue(
        {kRegisterImmediate, 0x2400u, 0x5A5Au, kStoreImmediate32, 0, Address{0}, 0x77u, kBatchEnd},
        ctx);
    drm_gem_close c{};
    c.handle = target_;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_GEM_CLOSE, &c), 0);
    target_ = other;
    EXPECT_EQ(simk_pending_batch_count(fd_), 1u);
    drm_i915_gem_context_destroy d{};
    d.ctx_id = ctx;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_CONTEXT_DESTROY, &d), 0);
    EXPECT_EQ(simk_pending_batch_count(fd_), 0u);
    const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->gpu_ended) << (b->gpu_fault ? b->gpu_fault : "");
}

}  // namespace

namespace {

// A GPU finishes its queue without being asked: a CPU that only polls
// memory (as a spin on a query word does) sees the store in the end.
TEST_F(GpuStreamerTest, AQueuedBatchRunsOnItsOwnInTheEnd) {
    simk_set_deferred(fd_, 1);
    EXPECT_EQ(simk_is_deferred(fd_), 1);
    Queue({kStoreImmediate32, 0, Address{16}, 0x600DF00Du, kBatchEnd});
    for (int i = 0; i < 1000 && simk_pending_batch_count(fd_) != 0; ++i) usleep(10000);
    EXPECT_EQ(simk_pending_batch_count(fd_), 0u);
    EXPECT_EQ(MappedTarget32(16), 0x600DF00Du);
    simk_set_deferred(fd_, 0);
}

}  // namespace
