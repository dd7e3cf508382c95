// The simulated GPU decodes a kernel once and runs its later threads from
// the decoded form, which it keys by the kernel's GPU address and bytes: a
// kernel rewritten in place after a first run runs its new code, and two
// kernels of equal bytes at two addresses each run as themselves, before
// and after one of them is rewritten. Also the poison fill that readies a
// new thread's registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/gpu/stages.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint64_t kBase = 0x30000;
constexpr uint32_t kFirst = 0x100, kSecond = 0x400;

// mov(8) r2<1>:ud value, then the spawner's end of thread with r0.
std::vector<uint8_t> StoreKernel(uint32_t family, uint32_t value) {
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(3);
    w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeUD);
    w->SetSourceImmediate(0, value, kTypeUD);
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    w->ResetToSend();
    w->SetOpcode(kOpSendConditional);
    w->SetExecutionSize(3);
    w->SetConditionOrFunction(7);  // the thread spawner
    w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, 0, 0, kTypeUW);
    w->SetSourceImmediate(1, 1u << 31 | 1u << 25, kTypeUD);  // end of thread, one register
    code.insert(code.end(), w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x1000, 0);
    void Load(uint32_t offset, const std::vector<uint8_t>& code) {
        std::memcpy(bytes.data() + offset, code.data(), code.size());
    }
    // Runs one SIMD8 thread of the kernel at `offset` as the GPU runs one;
    // every channel's r2 after it must hold the same value, returned.
    uint32_t Run(uint32_t family, uint32_t offset) {
        const simgpu::AddressSpace space({{1, kBase, bytes.size(), bytes.data()}});
        EuInterpreter eu(static_cast<int32_t>(family));
        simgpu::PrepareKernelThread(static_cast<int32_t>(family), &eu);
        simgpu::BatchResult result;
        const std::string fault =
            simgpu::RunKernel(space, "test", kBase + offset, {&eu}, {0xffu}, &result);
        EXPECT_EQ(fault, "");
        EXPECT_EQ(result.instructions, 2u);
        for (uint32_t ch = 1; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(2, ch), eu.Read<uint32_t>(2, 0));
        return eu.Read<uint32_t>(2, 0);
    }
};

TEST(GpuKernelCacheTest, AKernelRewrittenInPlaceRunsItsNewCode) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        Memory m;
        m.Load(kFirst, StoreKernel(family, 11));
        EXPECT_EQ(m.Run(family, kFirst), 11u);
        EXPECT_EQ(m.Run(family, kFirst), 11u);
        m.Load(kFirst, StoreKernel(family, 22));
        EXPECT_EQ(m.Run(family, kFirst), 22u);
        // The same bytes in another object at the same address.
        Memory other;
        other.Load(kFirst, StoreKernel(family, 33));
        EXPECT_EQ(other.Run(family, kFirst), 33u);
        EXPECT_EQ(m.Run(family, kFirst), 22u);
    }
}

TEST(GpuKernelCacheTest, KernelsOfEqualBytesAtTwoAddressesRunApart) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        Memory m;
        m.Load(kFirst, StoreKernel(family, 44));
        m.Load(kSecond, StoreKernel(family, 44));
        EXPECT_EQ(m.Run(family, kFirst), 44u);
        EXPECT_EQ(m.Run(family, kSecond), 44u);
        m.Load(kSecond, StoreKernel(family, 55));
        EXPECT_EQ(m.Run(family, kFirst), 44u);
        EXPECT_EQ(m.Run(family, kSecond), 55u);
        EXPECT_EQ(m.Run(family, kFirst), 44u);
    }
}

// The fill of a new thread's registers: the poison word 0x7FBADBAD, low byte
// first, repeated over exactly the bytes asked for, at any length and start.
TEST(GpuThreadPoisonTest, FillRepeatsThePoisonWordOverExactlyTheBytesAsked) {
    const uint8_t word[4] = {0xAD, 0xDB, 0xBA, 0x7F};
    for (size_t start = 0; start < 4; ++start) {
        for (size_t size = 0; size <= 75; ++size) {
            uint8_t bytes[96];
            std::memset(bytes, 0x11, sizeof(bytes));
            simgpu::FillPoison(bytes + start, size);
            for (size_t b = 0; b < sizeof(bytes); ++b) {
                const bool inside = b >= start && b < start + size;
                ASSERT_EQ(bytes[b], inside ? word[(b - start) % 4] : 0x11)
                    << "start " << start << ", size " << size << ", byte " << b;
            }
        }
    }
}

// A thread readied again in the same interpreter, reset for its set-up
// (its registers left for the set-up to fill), starts as a new
// interpreter's thread: r0 reads 0, every other register the poison (a
// register the thread before wrote included), flags, accumulators, the
// control and address registers and the position cleared; and the
// kernel's run then writes what a new thread's does.
TEST(GpuThreadPoisonTest, AThreadResetForItsSetUpStartsAsANewOne) {
    for (uint32_t family : {9u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        Memory m;
        m.Load(kFirst, StoreKernel(family, 44));
        EuInterpreter fresh(static_cast<int32_t>(family)), reused(static_cast<int32_t>(family));
        simgpu::PrepareKernelThread(static_cast<int32_t>(family), &fresh);
        EuInterpreter::State& s = reused.state();
        std::memset(s.grf, 0x5C, sizeof s.grf);
        s.accumulator[17] = 3;
        s.flags[1] = 0x8001;
        s.address[2] = 0x40;
        s.control[0] = 0x30;
        s.ip = 0x120;
        reused.ResetThread(true);
        simgpu::PrepareKernelThread(static_cast<int32_t>(family), &reused);
        EXPECT_EQ(std::memcmp(&s, &fresh.state(), sizeof s), 0);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(reused.Read<uint32_t>(0, ch), 0u);
            EXPECT_EQ(reused.Read<uint32_t>(1, ch), simgpu::kPoison);
            EXPECT_EQ(reused.Read<uint32_t>(127, ch), simgpu::kPoison);
        }
        const simgpu::AddressSpace space({{1, kBase, m.bytes.size(), m.bytes.data()}});
        simgpu::BatchResult result;
        ASSERT_EQ(simgpu::RunKernel(space, "test", kBase + kFirst, {&reused}, {0xffu}, &result),
                  "");
        for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(reused.Read<uint32_t>(2, ch), 44u);
        EXPECT_EQ(reused.Read<uint32_t>(3, 0), simgpu::kPoison);
    }
}

}  // namespace
