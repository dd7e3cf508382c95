// The EU interpreter's three-source doubles in a thread of one invocation
// a channel: they count their execution size as the family's region-mode
// doubles do (32-bit channels on family 9, doubles on the later families),
// so each pass of the two that cover eight channels computes the four
// doubles of one register, those of channels 4p to 4p+3, and leaves the
// register after its destination alone. The write mask names 32-bit
// channels.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

// The size that covers one register of doubles.
uint32_t RegisterOfDoubles(uint32_t family) {
    return family == 9 ? 3 : 2;
}
constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;

struct Pass {
    uint32_t nibble;
    uint32_t destination, addend, left, right;
    bool scalarRight;
    uint32_t mask[4];  // x y z w of the 32-bit write mask
};

std::vector<uint8_t> DoubleMultiplyAdd(uint32_t family, const Pass& p) {
    NativeVectorInstructionWriter* v = nullptr;
    EXPECT_EQ(CreateVectorInstructionWriter(&v, eu_run::ReaderPlatform(family)), 1u);
    v->ResetToThreeSource();
    v->SetOpcode(kOpMultiplyAdd);
    v->SetExecutionSize(RegisterOfDoubles(family));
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

TEST(EuThreeSourceDoubles, EachPassComputesTheFourDoublesOfItsChannelsInOneRegister) {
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
    // Channels 8-15 of a sixteen-wide dispatch are enabled, so a pass that
    // counted more than four doubles would reach the register after.
    const uint32_t dispatches[] = {0xFF, 0xFFFF, 0x5A, 0xA5C3};
    for (const uint32_t family : {9u, 10u, 11u, 12u})
        for (const uint32_t dispatch : dispatches)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << " family " << family << " dispatch "
                                                << dispatch);
                EuInterpreter eu(static_cast<int32_t>(family));
                // Eight doubles in two registers per source: addend r2-r3,
                // left r4-r5, right r6-r7 (r6 element 0 for the scalar);
                // result r10-r11.
                for (uint32_t d = 0; d < 8; ++d) {
                    eu.Write<double>(2 + d / 4, d % 4, addend(d));
                    eu.Write<double>(4 + d / 4, d % 4, left(d));
                    eu.Write<double>(6 + d / 4, d % 4, right(d));
                }
                for (uint32_t r = 10; r < 13; ++r)
                    for (uint32_t d = 0; d < 4; ++d) eu.Write<uint64_t>(r, d, kUntouched);
                std::vector<uint8_t> code;
                for (uint32_t p = 0; p < 2; ++p) {
                    const std::vector<uint8_t> one = DoubleMultiplyAdd(
                        family, {p,
                                 10 + p,
                                 2 + p,
                                 4 + p,
                                 c.scalarRight ? 6 : 6 + p,
                                 c.scalarRight,
                                 {c.mask[0], c.mask[1], c.mask[2], c.mask[3]}});
                    code.insert(code.end(), one.begin(), one.end());
                }
                ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), dispatch))
                    << eu.Error();
                for (uint32_t d = 0; d < 8; ++d) {
                    const double expected = left(d) * right(c.scalarRight ? 0 : d) + addend(d);
                    if (c.written[d % 4] && ((dispatch >> d) & 1))
                        EXPECT_EQ(eu.Read<double>(10 + d / 4, d % 4), expected) << "double " << d;
                    else
                        EXPECT_EQ(eu.Read<uint64_t>(10 + d / 4, d % 4), kUntouched)
                            << "double " << d;
                }
                for (uint32_t d = 0; d < 4; ++d)
                    EXPECT_EQ(eu.Read<uint64_t>(12, d), kUntouched)
                        << "after the result, double " << d;
            }
}

}  // namespace
