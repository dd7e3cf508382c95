// The tessellation-control factor emitters: rounding by factor kind, the
// partitioning preconditions, the if/else/endif scaffold and the product
// test.
#include "compiler/translate/tess_control_program_translator.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "tests/support/ir_dump.h"

namespace {

struct Tess : ::testing::Test {
    Tess() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 100;
        TranslatorRegisterNames& n = layout.names;
        n.tessFlagF = 1;
        n.tessFlagG = 2;
        n.tessScratch1 = 3;
        n.tessScratch2 = 4;
        n.tessFactorSource = 5;
        n.tessFactorHeader = 6;
        for (uint32_t r = 0; r < 16; ++r) n.outputSlots[r] = 20 + r;
        EXPECT_EQ(translator.Initialize(), kStatusOk);
    }
    ~Tess() override {
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
    std::string Dump() { return DumpIRList(stream); }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    TessControlProgramTranslator translator{nullptr, 8,       0,
                                            nullptr, &layout, MakeCompilerPlatformRecord(9)};
};

TEST_F(Tess, RoundingByFactorKind) {
    EXPECT_EQ(translator.EmitFactorRounding(3, 5, 3, &stream), kStatusOk);
    EXPECT_EQ(Dump(),
              "k8 op144 w8 g0 dst=r3 src=r5\n"
              "k8 op129 w8 g0 dst=r3 src=r3\n"
              "k8 op152 w8 g0 dst=r3 src=r3,#0x00000001\n"
              "k8 op159 w8 g0 dst=r3 src=r3,#0xfffffffe\n");
}

TEST_F(Tess, PartitioningPreconditions) {
    // Without the option, with set 2 or with factor kind 1 nothing happens.
    EXPECT_EQ(translator.EmitTessFactorPartitioning(0, 0, &stream), kStatusOk);
    translator.SetOption(TranslatorOption::kTessFactor, true);
    EXPECT_EQ(translator.EmitTessFactorPartitioning(2, 0, &stream), kStatusOk);
    EXPECT_EQ(translator.EmitTessFactorPartitioning(0, 1, &stream), kStatusOk);
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(translator.factorEmitFlags, 0u);
    // Set 1 of kind 2: rounding, the clamp, then the selection with its
    // if/endif; the if stack is balanced afterwards.
    EXPECT_EQ(translator.EmitTessFactorPartitioning(1, 2, &stream), kStatusOk);
    EXPECT_EQ(translator.factorEmitFlags, 1u);
    EXPECT_TRUE(translator.IsIfStackEmpty());
    const std::string dump = Dump();
    EXPECT_EQ(dump.rfind("k8 op144 w8 g0 dst=r4 src=r5\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("k8 op189 w8 g0 dst=r4.x src=r4.xxxx,#0x00000003"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k3 op51"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k3 op53"), std::string::npos) << dump;
}

TEST_F(Tess, OutermostEndIfPlacesAFreshLabelAfterIt) {
    ASSERT_EQ(translator.EmitFactorIf(0x00, 0, &stream), kStatusOk);
    ASSERT_EQ(translator.EmitFactorEndIf(&stream), kStatusOk);
    EXPECT_TRUE(translator.IsIfStackEmpty());
    const std::string dump = Dump();
    // Labels 0 (else) and 1 (if), then the end's target 2 placed after it.
    EXPECT_NE(dump.find("k32 op0 w0 g0 src=#0x00000001\nk32 op0 w0 g0 src=#0x00000000\n"
                        "k3 op53"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k32 op0 w0 g0 src=#0x00000002\n"), std::string::npos) << dump;
    EXPECT_EQ(translator.labels.nextLabel, 3u);
}

TEST_F(Tess, ProductTestReadsTheSixFactorSlots) {
    for (uint32_t k = 2; k < 8; ++k) {
        translator.factorRegisters[k] = static_cast<int32_t>(k);
        translator.factorComponents[k] = k % 4;
    }
    ASSERT_EQ(translator.EmitFactorProductTest(&stream), kStatusOk);
    const std::string dump = Dump();
    EXPECT_EQ(dump.rfind("k8 op160 w8 g0 dst=r3.x src=r27.wwww,r25.yyyy\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("#0x3f800000"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k8 op183 w8 g0 dst=r6.z"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k8 op183 w8 g0 dst=r6.w"), std::string::npos) << dump;
}

}  // namespace
