// The EU interpreter's family-9 three-source doubles: the execution size
// and write mask of a double multiply-add count 32-bit channels, so an
// 8-wide pass computes 4 doubles, one register, and leaves the register
// after its destination alone.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kSimd8 = 3;
constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;

struct Pass {
    uint32_t nibble;
    uint32_t destination, addend, left, right;
    bool scalarRight;
    uint32_t mask[4];  // x y z w of the 32-bit write mask
};

std::vector<uint8_t> DoubleMultiplyAdd(const Pass& p) {
    NativeVectorInstructionWriter* v = nullptr;
    EXPECT_EQ(CreateVectorInstructionWriter(&v, eu_run::ReaderPlatform(9)), 1u);
    v->ResetToThreeSource();
    v->SetOpcode(kOpMultiplyAdd);
    v->SetExecutionSize(kSimd8);
    v->SetNibbleControl(p.nibble);
    v->SetThreeSourceDestination(0, p.destination, 0, kTypeDF);
    v->SetThreeSourceWriteMask(p.mask[0], p.mask[1], p.mask[2], p.mask[3]);
    v->SetThreeSourceRegister(0, 1, p.addend, 0, kTypeDF);
    v->SetThreeSourceRegister(1, 1, p.left, 0, kTypeDF);
    v->SetThreeSourceRegister(2, 1, p.right, 0, kTypeDF);
    if (p.scalarRight) v->SetThreeSourceReplicate(2, 1);
    std::vector<uint8_t> code(v->instruction, v->instruction + 16);
    ReleaseVectorInstructionWriterRef(&v);
    return code;
}

TEST(EuThreeSourceDoubles, EachEightWidePassComputesFourDoublesOfOneRegister) {
    // Products and sums of small binary fractions are exact, so the
    // expected values hold whether the hardware rounds once or twice.
    auto addend = [](uint32_t d) { return 0.25 * d - 3.0; };
    auto left = [](uint32_t d) { return 1.5 + d; };
    auto right = [](uint32_t d) { return -0.5 * d + 2.0; };
    struct Case {
        const char* name;
        bool scalarRight;
        uint32_t mask[4];
        bool written[4];  // doubles 0-3 of each pass
    };
    const Case cases[] = {
        {"all channels", false, {1, 1, 1, 1}, {true, true, true, true}},
        {"scalar factor", true, {1, 1, 1, 1}, {true, true, true, true}},
        // Mask x+y names the first double of each pair, z+w the second.
        {"first of each pair", false, {1, 1, 0, 0}, {true, false, true, false}},
        {"second of each pair", false, {0, 0, 1, 1}, {false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EuInterpreter eu(9);
        // Eight doubles in two registers per source: addend r2-r3, left
        // r4-r5, right r6-r7 (r6 element 0 for the scalar); result r10-r11.
        for (uint32_t d = 0; d < 8; ++d) {
            eu.Write<double>(2 + d / 4, d % 4, addend(d));
            eu.Write<double>(4 + d / 4, d % 4, left(d));
            eu.Write<double>(6 + d / 4, d % 4, right(d));
        }
        for (uint32_t r = 10; r < 13; ++r)
            for (uint32_t d = 0; d < 4; ++d) eu.Write<uint64_t>(r, d, kUntouched);
        std::vector<uint8_t> code;
        for (uint32_t p = 0; p < 2; ++p) {
            const std::vector<uint8_t> one =
                DoubleMultiplyAdd({p,
                                   10 + p,
                                   2 + p,
                                   4 + p,
                                   c.scalarRight ? 6 : 6 + p,
                                   c.scalarRight,
                                   {c.mask[0], c.mask[1], c.mask[2], c.mask[3]}});
            code.insert(code.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff)) << eu.Error();
        for (uint32_t d = 0; d < 8; ++d) {
            const double expected = left(d) * right(c.scalarRight ? 0 : d) + addend(d);
            if (c.written[d % 4])
                EXPECT_EQ(eu.Read<double>(10 + d / 4, d % 4), expected) << "double " << d;
            else
                EXPECT_EQ(eu.Read<uint64_t>(10 + d / 4, d % 4), kUntouched) << "double " << d;
        }
        for (uint32_t d = 0; d < 4; ++d)
            EXPECT_EQ(eu.Read<uint64_t>(12, d), kUntouched) << "after the result, double " << d;
    }
}

}  // namespace
