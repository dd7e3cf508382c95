// The system-thread routine run on the EU interpreter as a system routine:
// it saves the registers of the thread to the thread's slot of the save
// buffer (or to scratch), waits, and restores what the save area then holds.
#include "compiler/backend/system_thread_routine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/backend/system_thread_compile_driver.h"
#include "compiler/ilopt/resource_layout_row.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/native_code_emitter.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/driver_device.h"

namespace {

using driver_test::TestDevice;

constexpr uint32_t kSurface = 12;  // the binding-table size all rows share
constexpr uint32_t kRegisterBytes = 32;

// Deterministic register contents.
uint32_t Pattern(uint32_t seed, uint32_t i) {
    uint32_t x = seed * 0x9E3779B9u + i * 0x85EBCA6Bu + 0x1234567u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    return x ^ (x >> 12);
}

// The thread slot the routine's offset sequence computes from sr0's bytes 0
// and 1 and the thread figure L.
uint32_t ThreadSlot(uint32_t family, uint32_t byte0, uint32_t byte1, uint32_t figure) {
    if (family <= 10) return byte0 + byte1 * figure;
    return (byte1 & 7) * figure + byte0 + (byte1 >> 3) * 28;
}

uint32_t Dword(const std::vector<uint8_t>& bytes, uint32_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The 128 registers of two register files match.
void ExpectRegisters(const uint8_t* actual, const std::vector<uint8_t>& expected,
                     const char* what) {
    for (uint32_t r = 0; r < 128; ++r) {
        EXPECT_EQ(memcmp(actual + r * kRegisterBytes, expected.data() + r * kRegisterBytes,
                         kRegisterBytes),
                  0)
            << what << " register " << r;
    }
}

struct Thread {
    explicit Thread(uint32_t family) : eu(static_cast<int32_t>(family)) {
        eu.SetSystemRoutine(true);
        EuInterpreter::State& s = eu.state();
        for (uint32_t i = 0; i < sizeof s.grf / 4; ++i) {
            const uint32_t v = Pattern(1, i);
            memcpy(s.grf + 4 * i, &v, 4);
        }
        for (uint32_t i = 0; i < 16; ++i) s.address[i] = static_cast<uint16_t>(Pattern(2, i));
        for (uint32_t i = 0; i < sizeof s.accumulator / 4; ++i) {
            const uint32_t v = Pattern(3, i) & 0x3FFFFFFFu;  // finite floats for acc1
            memcpy(s.accumulator + 4 * i, &v, 4);
        }
        s.flags[0] = 0x0000A5C3u;
        s.flags[1] = 0x00005A3Cu;
        s.control[1] = 0xAB00F00Du;
        s.control[2] = 0x00C0FFEEu;
    }
    std::vector<uint8_t> Registers() const {
        EuInterpreter::State& s = const_cast<EuInterpreter&>(eu).state();
        return std::vector<uint8_t>(s.grf, s.grf + sizeof s.grf);
    }
    EuInterpreter eu;
};

// The routine a context gets ("ZIV_enableSystemThread" 1: the save-area
// routine) on every family: the save buffer holds the thread's registers
// and the listed architecture registers at the thread's slot; what the
// debugger changes there during the wait is what the thread gets back.
// With the extra area (capability byte 69 bit 2) the routine also fills the
// area behind the thread slots, inside the buffer, and still restores from
// the thread's slot.
TEST(SystemThreadRoutine, SavesToTheThreadSlotAndRestoresWhatTheAreaHolds) {
    struct Case {
        uint32_t family;
        bool extraArea;
    };
    const Case cases[] = {{9, false}, {10, false}, {11, false}, {12, false}, {9, true}, {12, true}};
    for (const Case& c : cases) {
        const uint32_t family = c.family;
        SCOPED_TRACE(testing::Message() << "family " << family << " extra area " << c.extraArea);
        TestDevice device(family);
        if (c.extraArea) device.SetCapability(69, 2);
        for (uint32_t t = 0; t < 6; ++t)
            device.SetRowWord(t, ResourceLayoutRow::kBindingTableSize, kSurface);
        SystemThreadRoutine* routine = nullptr;
        ASSERT_EQ(BuildSystemThreadRoutine(device.Optimizer(), kSystemThreadSaveArea, &routine),
                  1u);
        ASSERT_NE(routine, nullptr);
        const uint32_t* limits = device.Limits();
        const uint32_t save = family >= 11 ? 6144 : 4416;
        const uint32_t extra = c.extraArea ? 0x40000 : 0;
        EXPECT_EQ(routine->saveBufferSize, limits[11] * limits[12] * save + extra);
        EXPECT_EQ(routine->secondBufferSize, 0u);
        ASSERT_EQ(routine->codeSize % 16, 0u);

        Thread thread(family);
        EuInterpreter& eu = thread.eu;
        const uint32_t byte0 = 3, byte1 = 10;
        eu.state().threadState[0] = byte0 | byte1 << 8;
        const uint32_t slot = ThreadSlot(family, byte0, byte1, limits[12]);
        ASSERT_LT(slot, limits[11] * limits[12]);
        const uint32_t base = slot * save;
        const std::vector<uint8_t> before = thread.Registers();
        const EuInterpreter::State start = eu.state();
        const uint32_t dispatch = 0x0000F0F7u;
        std::vector<uint8_t> expected = before;
        // g0's dword 4 holds the mask the routine ends with.
        const uint32_t mask = 0x00FFFFFFu;
        memcpy(expected.data() + 16, &mask, 4);

        bool checked = false;
        eu.SetWaitCallback([&](EuInterpreter& e) {
            checked = true;
            std::vector<uint8_t>& area = e.Surfaces()[kSurface];
            ASSERT_GE(area.size(), base + 4416u);
            // The register file at i x 32.
            ExpectRegisters(area.data() + base, expected, "saved");
            // Address register, flags and the execution mask at 4096.
            for (uint32_t i = 0; i < (family >= 11 ? 8u : 4u); ++i) {
                EXPECT_EQ(Dword(area, base + 4096 + 4 * i),
                          uint32_t{start.address[2 * i]} | uint32_t{start.address[2 * i + 1]} << 16)
                    << "a0 dword " << i;
            }
            EXPECT_EQ(Dword(area, base + 4096 + 32), start.flags[0]);
            EXPECT_EQ(Dword(area, base + 4096 + 36), start.flags[1]);
            EXPECT_EQ(Dword(area, base + 4096 + 32 + 28), dispatch);
            // State and control registers at 4160.
            EXPECT_EQ(Dword(area, base + 4160), start.threadState[0]);
            EXPECT_EQ(Dword(area, base + 4160 + 32 + 4), start.control[1]);
            EXPECT_EQ(Dword(area, base + 4160 + 32 + 8), start.control[2]);
            // The accumulators at 4288 + 32 and + 64.
            for (uint32_t i = 0; i < 8; ++i) {
                EXPECT_EQ(
                    Dword(area, base + 4288 + 32 + 4 * i),
                    Dword(std::vector<uint8_t>(start.accumulator, start.accumulator + 256), 4 * i));
                EXPECT_EQ(Dword(area, base + 4288 + 64 + 4 * i),
                          Dword(std::vector<uint8_t>(start.accumulator, start.accumulator + 256),
                                128 + 4 * i));
            }
            // The debugger changes register 50, the first flag register and
            // acc0's first dword.
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t v = 0xD0D00000u + i;
                memcpy(area.data() + base + 50 * kRegisterBytes + 4 * i, &v, 4);
            }
            const uint32_t flag = 0x00001111u, acc = 0x3F800000u;
            memcpy(area.data() + base + 4096 + 32, &flag, 4);
            memcpy(area.data() + base + 4288 + 32, &acc, 4);
        });
        ASSERT_TRUE(eu.Run(routine->code, routine->codeSize, dispatch)) << eu.Error();
        EXPECT_TRUE(checked);
        EXPECT_TRUE(eu.Ended()) << "the routine returns";
        EXPECT_EQ(eu.WaitCount(), 1u);
        // Every block went into the buffer the context makes.
        EXPECT_LE(eu.Surfaces()[kSurface].size(), routine->saveBufferSize);
        if (c.extraArea) {
            EXPECT_EQ(eu.Surfaces()[kSurface].size(), routine->saveBufferSize);
        }

        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t v = 0xD0D00000u + i;
            memcpy(expected.data() + 50 * kRegisterBytes + 4 * i, &v, 4);
        }
        ExpectRegisters(thread.Registers().data(), expected, "restored");
        const EuInterpreter::State& s = eu.state();
        EXPECT_EQ(s.flags[0], 0x00001111u);
        EXPECT_EQ(s.flags[1], start.flags[1]);
        EXPECT_EQ(memcmp(s.address, start.address, 16), 0);
        uint32_t acc0 = 0;
        memcpy(&acc0, s.accumulator, 4);
        EXPECT_EQ(acc0, 0x3F800000u);
        EXPECT_EQ(memcmp(s.accumulator + 4, start.accumulator + 4, 28), 0);
        EXPECT_EQ(memcmp(s.accumulator + 128, start.accumulator + 128, 32), 0);
        // The control register: the high byte of dword 1 cleared, dword 2
        // restored, and the return leaves 0x8000 in dword 0.
        EXPECT_EQ(s.control[1], start.control[1] & mask);
        EXPECT_EQ(s.control[2], start.control[2]);
        EXPECT_EQ(s.control[0], 0x8000u);
        ReleaseSystemThreadRoutine(&routine);
    }
}

// The sectioned routine of families 10 to 12: control-register bit 9 of
// word 3 runs section B, which saves the register file and the scratch list
// to scratch and returns; bit 8 runs section C, which restores them.
// With the save-area routine as section A too, the jumps pass over it.
TEST(SystemThreadRoutine, SectionsSaveToScratchAndRestoreFromIt) {
    struct Case {
        uint32_t family, mode;
        int32_t surface;
    };
    const Case cases[] = {
        {10, kSystemThreadModeSections, -1},
        {11, kSystemThreadModeSections, -1},
        {12, kSystemThreadModeSections, -1},
        {10, kSystemThreadModeSections | kSystemThreadModeSaveArea, kSurface},
        {12, kSystemThreadModeSections | kSystemThreadModeSaveArea, kSurface},
    };
    for (const Case& c : cases) {
        const uint32_t family = c.family;
        SCOPED_TRACE(testing::Message() << "family " << family << " mode " << c.mode);
        TestDevice device(family);
        SystemThreadCompileDriver* driver = nullptr;
        ASSERT_EQ(CreateSystemThreadCompileDriver(device.Context(), device.Limits(), c.mode,
                                                  c.surface, &driver, device.Platform()),
                  1u);
        EXPECT_EQ(driver->GetScratchSize(), 8192u);
        ChunkedBuffer* buffer = driver->GetCodeBuffer();
        const std::vector<uint8_t> code(buffer->Flatten(),
                                        buffer->Flatten() + buffer->TotalLength());
        ReleaseSystemThreadCompileDriver(&driver);

        Thread thread(family);
        EuInterpreter& eu = thread.eu;
        const EuInterpreter::State start = eu.state();
        std::vector<uint8_t> expected = thread.Registers();
        eu.state().control[1] |= 1u << 25;
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xFF)) << eu.Error();
        ASSERT_TRUE(eu.Ended());
        EXPECT_EQ(eu.WaitCount(), 0u);
        // Register r (1 to 127) at scratch register r - 1, g0 at 127; the
        // flag register went to g0's dword 4 first.
        const std::vector<uint8_t>& scratch = eu.Scratch();
        ASSERT_GE(scratch.size(), 128u * kRegisterBytes);
        memcpy(expected.data() + 16, &start.flags[0], 4);
        for (uint32_t r = 0; r < 128; ++r) {
            const uint32_t at = (r == 0 ? 127 : r - 1) * kRegisterBytes;
            EXPECT_EQ(
                memcmp(scratch.data() + at, expected.data() + r * kRegisterBytes, kRegisterBytes),
                0)
                << "register " << r;
        }
        // The debugger changes register 50; the thread loses its registers.
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t v = 0xC0DE0000u + i;
            memcpy(eu.Scratch().data() + 49 * kRegisterBytes + 4 * i, &v, 4);
            memcpy(expected.data() + 50 * kRegisterBytes + 4 * i, &v, 4);
        }
        memset(eu.state().grf, 0, sizeof eu.state().grf);
        memset(eu.state().accumulator, 0, sizeof eu.state().accumulator);
        memset(eu.state().address, 0, sizeof eu.state().address);
        eu.state().flags[1] = 0;
        eu.state().control[1] = (start.control[1] & ~(3u << 24)) | 1u << 24;
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xFF)) << eu.Error();
        ASSERT_TRUE(eu.Ended());
        ExpectRegisters(thread.Registers().data(), expected, "restored");
        const EuInterpreter::State& s = eu.state();
        EXPECT_EQ(memcmp(s.address, start.address, family >= 11 ? 32 : 16), 0);
        EXPECT_EQ(s.flags[1], start.flags[1]);
        EXPECT_EQ(memcmp(s.accumulator, start.accumulator, 32), 0);
        EXPECT_EQ(memcmp(s.accumulator + 128, start.accumulator + 128, 32), 0);
    }
}

// What the routine's operations cannot encode they refuse with status 2 and
// no instruction: a register-block count other than 1, 2 or 4 or an offset
// past the family's limit (175 registers on family 10, 255 later), an odd
// register pair.
TEST(SystemThreadRoutine, RefusesWhatItCannotEncode) {
    struct Case {
        uint32_t family, count, offset;
        CompilerStatus status;
    };
    const Case cases[] = {
        {10, 4, 175, 1}, {10, 4, 176, 2}, {10, 3, 0, 2}, {11, 4, 255, 1},
        {11, 4, 256, 2}, {12, 1, 255, 1}, {12, 8, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "family " << c.family << " count " << c.count << " offset " << c.offset);
        TestDevice device(c.family);
        SystemThreadCompileDriver* driver = nullptr;
        ASSERT_EQ(CreateSystemThreadCompileDriver(device.Context(), device.Limits(),
                                                  kSystemThreadModeSections, -1, &driver,
                                                  device.Platform()),
                  1u);
        auto* sectioned = static_cast<SystemThreadCompileDriver10*>(driver);
        ChunkedBuffer* code = nullptr;
        ASSERT_EQ(CreateChunkedBuffer(nullptr, 0, &code), 1u);
        driver->GetEmitter()->SetCodeBuffer(code);
        EXPECT_EQ(sectioned->EmitRegisterBlockWrite(c.count, 1, c.offset), c.status);
        EXPECT_EQ(sectioned->EmitRegisterBlockRead(c.count, 2, 1, c.offset), c.status);
        EXPECT_EQ(code->TotalLength(), c.status == 1 ? 32u : 0u);
        EXPECT_EQ(driver->EmitMoveRegisterPair(1, 3, 1, 4), 2u);
        EXPECT_EQ(driver->EmitMoveRegisterPair(1, 2, 1, 5), 2u);
        EXPECT_EQ(code->TotalLength(), c.status == 1 ? 32u : 0u);
        driver->GetEmitter()->SetCodeBuffer(nullptr);
        ReleaseChunkedBufferRef(&code);
        ReleaseSystemThreadCompileDriver(&driver);
    }
}

}  // namespace
