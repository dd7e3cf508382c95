// The EU interpreter's float bits: a move or select without source
// modifiers into its own type keeps the bits (a signalling NaN and any NaN
// payload included), a saturated move clamps a NaN to 0, the
// single-precision add, multiply, divide and reciprocal give the one NaN
// the device gives, whatever NaN or invalid operation it came from, and
// as maximum and minimum a select takes a number over a NaN.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/native/conversion_rules.h"
#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint64_t kOne = 0x3F800000, kInfinity = 0x7F800000, kMinusInfinity = 0xFF800000;

TEST(EuNanBits, MovesKeepTheBitsAndArithmeticGivesOneNaN) {
    constexpr uint32_t kSimd8 = 3, kScalar = 0, kDivide = 9, kReciprocal = 1;
    constexpr uint32_t kGreaterOrEqual = 4, kLess = 5;
    struct Case {
        const char* name;
        uint32_t opcode;
        uint32_t function;  // of kOpMath; the condition of kOpSelect
        uint32_t type;
        uint64_t a, b;  // source 0 and source 1 in every channel
        uint64_t expected;
        bool saturate = false;
    };
    const Case cases[] = {
        {"signalling NaN moved", kOpMove, 0, kTypeF, 0x7F800001, 0, 0x7F800001},
        {"negative NaN's payload moved", kOpMove, 0, kTypeF, 0xFFA12345, 0, 0xFFA12345},
        {"quiet NaN's payload moved", kOpMove, 0, kTypeF, 0x7FC00ABC, 0, 0x7FC00ABC},
        {"signalling half NaN moved", kOpMove, 0, kTypeHF, 0x7C01, 0, 0x7C01},
        {"signalling double NaN moved", kOpMove, 0, kTypeDF, 0x7FF0000000000001, 0,
         0x7FF0000000000001},
        {"saturated move of a NaN", kOpMove, 0, kTypeF, 0x7F800001, 0, 0, true},
        {"signalling NaN plus one", kOpAdd, 0, kTypeF, 0x7F800001, kOne, kEuArithmeticNaN},
        {"NaN payload plus one", kOpAdd, 0, kTypeF, 0xFFC12345, kOne, kEuArithmeticNaN},
        {"infinity minus infinity", kOpAdd, 0, kTypeF, kInfinity, kMinusInfinity, kEuArithmeticNaN},
        {"zero times infinity", kOpMultiply, 0, kTypeF, 0, kInfinity, kEuArithmeticNaN},
        {"zero by zero", kOpMath, kDivide, kTypeF, 0x80000000, 0, kEuArithmeticNaN},
        {"reciprocal of a NaN", kOpMath, kReciprocal, kTypeF, 0x7F800001, 0, kEuArithmeticNaN},
        // Maximum and minimum: a NaN loses to a number, of two NaNs source
        // 1 is taken with its bits.
        {"maximum of one and a NaN", kOpSelect, kGreaterOrEqual, kTypeF, kOne, 0x7F800001, kOne},
        {"maximum of a NaN and one", kOpSelect, kGreaterOrEqual, kTypeF, 0x7FC00001, kOne, kOne},
        {"minimum of one and a NaN", kOpSelect, kLess, kTypeF, kOne, 0xFFC00001, kOne},
        {"maximum of two NaNs", kOpSelect, kGreaterOrEqual, kTypeF, 0x7FC00001, 0x7F800002,
         0x7F800002},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " family " << family);
            const bool wide = c.type == kTypeDF;
            const uint32_t size = wide ? 8 : c.type == kTypeHF ? 2 : 4;
            // A double runs on one channel, the rest on eight.
            const uint32_t channels = wide ? 1 : 8;
            NativeInstructionWriter* w = nullptr;
            ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
            w->ResetToNop();
            w->SetOpcode(c.opcode);
            if (c.function != 0) w->SetConditionOrFunction(c.function);
            w->SetExecutionSize(wide ? kScalar : kSimd8);
            w->SetSaturate(c.saturate ? 1 : 0);
            w->SetDestinationRegister(kFileGeneral, 2, 0, c.type);
            w->SetSourceRegister(0, kFileGeneral, 3, 0, c.type);
            if (c.opcode != kOpMove) w->SetSourceRegister(1, kFileGeneral, 4, 0, c.type);
            const std::vector<uint8_t> code(w->instruction, w->instruction + 16);
            ReleaseInstructionWriterRef(&w);
            EuInterpreter eu(static_cast<int32_t>(family));
            uint8_t* grf = eu.state().grf;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                memcpy(grf + 3 * 32 + size * ch, &c.a, size);
                memcpy(grf + 4 * 32 + size * ch, &c.b, size);
            }
            ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
            for (uint32_t ch = 0; ch < channels; ++ch) {
                uint64_t got = 0;
                memcpy(&got, grf + 2 * 32 + size * ch, size);
                EXPECT_EQ(got, c.expected) << std::hex << "channel " << ch << ": 0x" << got;
            }
        }
}

// A predicated select keeps the bits of the source each channel takes:
// channels 0-3 take source 0's signalling NaN, channels 4-7 source 1's
// negative NaN with a payload.
TEST(EuNanBits, SelectsKeepTheChosenSourcesBits) {
    constexpr uint32_t kSimd8 = 3, kNormalPredicate = 1;
    constexpr uint32_t a = 0x7F800001, b = 0xFF800002;
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        NativeInstructionWriter* w = nullptr;
        ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
        w->ResetToNop();
        w->SetOpcode(kOpSelect);
        w->SetExecutionSize(kSimd8);
        w->SetPredicate(kNormalPredicate, 0);
        w->SetFlagRegister(0);
        w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeF);
        w->SetSourceRegister(0, kFileGeneral, 3, 0, kTypeF);
        w->SetSourceRegister(1, kFileGeneral, 4, 0, kTypeF);
        const std::vector<uint8_t> code(w->instruction, w->instruction + 16);
        ReleaseInstructionWriterRef(&w);
        EuInterpreter eu(static_cast<int32_t>(family));
        eu.state().flags[0] = 0x0f;
        for (uint32_t ch = 0; ch < 8; ++ch) {
            eu.Write<uint32_t>(3, ch, a);
            eu.Write<uint32_t>(4, ch, b);
        }
        ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(2, ch), ch < 4 ? a : b) << "channel " << ch;
    }
}

}  // namespace
