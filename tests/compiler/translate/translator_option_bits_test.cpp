// The translator options a device sets come from the capability bits of its
// back-end context, read where the translators are created.
#include "compiler/translate/translator_option_bits.h"

#include <gtest/gtest.h>

#include <iterator>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/simd_instruction_translator.h"

namespace {

uint64_t Bit(TranslatorOption option) {
    return uint64_t{1} << static_cast<uint32_t>(option);
}

TEST(TranslatorOptionBits, TableRows) {
    struct Row {
        TranslatorOption option;
        uint8_t byte, bit;
    };
    const Row expected[] = {
        {TranslatorOption::kWidenFirstBarrier, 88, 6},
        {TranslatorOption::kCentroidBarycentricLoop, 44, 5},
        {TranslatorOption::kRelativeConstantLoad104, 35, 4},
        {TranslatorOption::kTriangleReorder, 34, 4},
        {TranslatorOption::kExpandThreadIds, 32, 5},
        {TranslatorOption::kStatelessAddressHeader, 42, 4},
    };
    uint32_t count = 0;
    const TranslatorOptionBit* rows = TranslatorOptionBits(&count);
    ASSERT_EQ(count, std::size(expected));
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].option, expected[i].option);
        EXPECT_EQ(rows[i].byte, expected[i].byte);
        EXPECT_EQ(rows[i].bit, expected[i].bit);
    }
}

// Each capability bit of the table sets its option and nothing else; the
// other 1,051 bits of the area set none.
TEST(TranslatorOptionBits, EachBitSetsOnlyItsOption) {
    uint32_t count = 0;
    const TranslatorOptionBit* rows = TranslatorOptionBits(&count);
    uint64_t all = 0;
    for (uint32_t i = 0; i < count; ++i) {
        BackendContext context;
        context.capabilities[rows[i].byte] = static_cast<uint8_t>(1u << rows[i].bit);
        EXPECT_EQ(TranslatorOptionsFromContext(&context), Bit(rows[i].option)) << i;
        all |= Bit(rows[i].option);
    }
    BackendContext full;
    for (uint8_t& byte : full.capabilities) byte = 0xFF;
    EXPECT_EQ(TranslatorOptionsFromContext(&full), all);
    for (uint32_t i = 0; i < count; ++i)
        full.capabilities[rows[i].byte] &= static_cast<uint8_t>(~(1u << rows[i].bit));
    for (uint8_t& byte : full.options) byte = 0xFF;
    EXPECT_EQ(TranslatorOptionsFromContext(&full), 0u);
    EXPECT_EQ(TranslatorOptionsFromContext(nullptr), 0u);
}

// A translator takes the device's options when it is created; its
// sub-translator the same; options set by hand come on top.
TEST(TranslatorOptionBits, TranslatorsTakeTheDeviceOptions) {
    BackendContext context;
    context.capabilities[88] = 0x40;
    context.capabilities[35] = 0x10;
    ILTranslator root(&context);
    EXPECT_EQ(root.options, Bit(TranslatorOption::kWidenFirstBarrier) |
                                Bit(TranslatorOption::kRelativeConstantLoad104));
    root.SetOption(TranslatorOption::kEndMarker, true);
    root.SetOption(TranslatorOption::kWidenFirstBarrier, false);
    EXPECT_TRUE(root.HasOption(TranslatorOption::kEndMarker));
    EXPECT_FALSE(root.HasOption(TranslatorOption::kWidenFirstBarrier));
    EXPECT_TRUE(root.HasOption(TranslatorOption::kRelativeConstantLoad104));

    ILOptimizer optimizer{1};
    BackEndComputeProgram* program = nullptr;
    ASSERT_EQ(CreateBackEndComputeProgram(&optimizer, 2, &program), kStatusOk);
    RegisterLayout layout(1, 0, 0, 0, 0);
    ComputeProgramTranslator9* compute = nullptr;
    ASSERT_EQ(CreateComputeProgramTranslator(&context, 8, program, nullptr, &layout, nullptr,
                                             MakeCompilerPlatformRecord(9), &compute),
              kStatusOk);
    EXPECT_TRUE(compute->HasOption(TranslatorOption::kWidenFirstBarrier));
    ASSERT_NE(compute->simd, nullptr);
    EXPECT_EQ(compute->simd->options, compute->options);
    ReleaseComputeProgramTranslator(&compute);
    ReleaseBackEndComputeProgram(&program);
}

}  // namespace
