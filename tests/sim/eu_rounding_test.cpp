// The EU interpreter's roundings under the round-increment condition (7):
// each rounding gives its host result and sets the flag of the channels
// whose value the rounding moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

TEST(EuRounding, RoundingsUnderTheIncrementConditionSetTheFlagWhereTheyMoved) {
    constexpr uint32_t kSimd8 = 3, kRoundIncrement = 7, kRoundUp = 0x44;
    const float values[8] = {1.5f, -1.5f, 2.0f, -0.25f, 2.5f, -3.0f, 0.0f, 7.75f};
    struct Case {
        const char* name;
        uint32_t opcode;
        float (*host)(float);
    };
    const Case cases[] = {
        {"up", kRoundUp, [](float f) { return std::ceil(f); }},
        {"down", kOpRoundDown, [](float f) { return std::floor(f); }},
        {"to even", kOpRoundEven, [](float f) { return std::nearbyint(f); }},
        {"toward zero", kOpRoundZero, [](float f) { return std::trunc(f); }},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " family " << family);
            NativeInstructionWriter* w = nullptr;
            ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
            w->ResetToNop();
            w->SetOpcode(c.opcode);
            w->SetConditionOrFunction(kRoundIncrement);
            w->SetExecutionSize(kSimd8);
            w->SetFlagRegister(0);
            w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeF);
            w->SetSourceRegister(0, kFileGeneral, 3, 0, kTypeF);
            const std::vector<uint8_t> code(w->instruction, w->instruction + 16);
            ReleaseInstructionWriterRef(&w);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(3, ch, values[ch]);
            ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
            uint32_t moved = 0;
            for (uint32_t ch = 0; ch < 8; ++ch) {
                const float r = c.host(values[ch]);
                EXPECT_EQ(eu.Read<float>(2, ch), r) << "channel " << ch;
                if (r != values[ch]) moved |= 1u << ch;
            }
            EXPECT_EQ(eu.state().flags[0] & 0xff, moved);
        }
}

}  // namespace
