// The thread-id expansion run on the EU interpreter: the 16-bit ids the
// payload delivers in registers d to (P + d - 2) / 2 come out as one 32-bit
// id per channel in the register pairs from d to P - 1; widening from the
// top down reads every register above d before a pair overwrites it, and
// the widening of register d into its own pair reads it whole first.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/compute_program_translator.h"
#include "tests/compiler/ir/kind_test_support.h"
#include "tests/compiler/translate/program_translator_test_support.h"

namespace {

TEST(ThreadIdRun, WordsWidenIntoTheirPairsFromTheTopDown) {
    // All three dimensions packed from register 2 in a payload of 8: the
    // words of registers 2, 3 and 4 become the pairs 2-3, 4-5 and 6-7.
    constexpr uint32_t kFirst = 2, kPayload = 8;
    RegisterLayout layout(1, 0, 0, 0, 0);
    layout.fixedRegisterCount = kPayload;
    layout.names.compute.payloadRegisterCount = kPayload;
    layout.registersAfterPayload = 8;
    layout.names.compute.localInvocationIndex[0] = kFirst;
    ILOptimizer optimizer{1};
    BackEndComputeProgram* program = nullptr;
    ASSERT_EQ(CreateBackEndComputeProgram(&optimizer, 2, &program), kStatusOk);
    program->GetStageProperties()->localIdMasks[0] = 7;
    program->GetStageProperties()->localIndexWord = 1;
    ComputeProgramTranslator9* translator = nullptr;
    ASSERT_EQ(CreateComputeProgramTranslator(nullptr, 8, program, nullptr, &layout, nullptr,
                                             MakeCompilerPlatformRecord(9), &translator),
              kStatusOk);
    ASSERT_EQ(translator->ClassifyThreadIdLayout(), 1u);

    KindKit kit(9, 8);
    IRInstructionStream stream(&kit.arena.arena);
    ASSERT_EQ(translator->EmitThreadIdExpansion(&stream), kStatusOk);
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        ASSERT_EQ(kit.Encode(n->instruction), kStatusOk) << n->instruction->opcode;

    EuInterpreter eu(9);
    auto id = [](uint32_t reg, uint32_t channel) { return 0x100u * reg + channel + 1; };
    for (uint32_t reg = kFirst; reg <= 4; ++reg)
        for (uint32_t channel = 0; channel < 16; ++channel)
            eu.Write<uint16_t>(reg, channel, static_cast<uint16_t>(id(reg, channel)));
    ASSERT_TRUE(kit.Run(&eu));
    for (uint32_t reg = kFirst; reg <= 4; ++reg)
        for (uint32_t channel = 0; channel < 16; ++channel) {
            const uint32_t pair = kFirst + 2 * (reg - kFirst);
            EXPECT_EQ(eu.Read<uint32_t>(pair + channel / 8, channel % 8), id(reg, channel))
                << reg << " " << channel;
        }
    ClearStream(stream);
    ReleaseComputeProgramTranslator(&translator);
    ReleaseBackEndComputeProgram(&program);
}

}  // namespace
