// The input usage masks: the component masks and constant-slot mask of the
// inputs really read, and the dissolving of the input markers.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/passes/input_usage_mask_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using namespace ir_kit;

struct MaskKit : Kit {
    explicit MaskKit(int32_t clientMode = 0) : optimizer(clientMode) {
        EXPECT_EQ(CreateBackEndFragmentProgram(&optimizer, 2, &fragment), kStatusOk);
        program->program = fragment;
        block = NewBlock();
    }
    ~MaskKit() {
        program->program = nullptr;
        BackEndProgram* p = fragment;
        BackEndProgram::Release(&p);
    }
    ILInputTable* Inputs() { return fragment->GetRegisterFileSet()->inputTable; }
    void Declare(uint32_t r, uint32_t mask, uint32_t usage = 0) {
        Inputs()->Add(r);
        Inputs()->SetComponentMask(r, mask);
        for (uint32_t c = 0; c < 4; ++c) Inputs()->SetComponentUsage(r, c, usage);
    }
    // A marker of n destinations 40.. and sources 60.., first in the block.
    Kind35Instruction* Marker(uint8_t n, bool input, bool pullModel = false) {
        Kind35Instruction* m = nullptr;
        EXPECT_EQ(CreateKind35Instruction(&program->arena, 8, 1, n, pullModel, input, platform, &m),
                  kStatusOk);
        for (uint32_t i = 0; i < n; ++i) {
            m->Destination(i).value = (input ? 40 : 50) + i;
            m->Source(i).value = (input ? 60 : 70) + i;
        }
        m->SetRegisterLayout(layout);
        if (input) layout->SetPayloadInstruction(m); else layout->SetPayloadCompanionInstruction(m);
        EXPECT_EQ(block->InsertInstructionBefore(block->Begin(), m), kStatusOk);
        return m;
    }
    const ILRegisterFileSet& Set() { return *fragment->GetRegisterFileSet(); }

    ILOptimizer optimizer;
    BackEndFragmentProgram* fragment = nullptr;
    IRBlock* block = nullptr;
};

TEST(InputUsageMasks, UsedMarkerDestinationsSetTheirInputBits) {
    MaskKit kit;
    kit.Declare(5, 0x5);
    Kind35Instruction* marker = kit.Marker(3, true);
    kit.layout->inputSlots.resize(3);
    kit.layout->inputSlots[0].registers[0] = 33;
    kit.layout->inputSlots[0].components[0] = 1;
    kit.layout->inputSlots[1].registers[1] = 5;  // every declared component
    kit.layout->inputSlots[1].components[1] = 4;
    kit.layout->inputSlots[2].registers[0] = 7;  // unused destination
    kit.layout->inputSlots[2].components[0] = 3;
    Kind35Instruction* constants = kit.Marker(1, false);
    kit.layout->constantSlots.resize(1);
    kit.layout->constantSlots[0].slots[1] = 70;
    KitInstruction* twice = kit.Op(kit.block, kIntegerAdd, Reg{10}, Reg{40}, Reg{40});
    KitInstruction* other = kit.Op(kit.block, kXor, Reg{11}, Reg{41}, Reg{50});
    ASSERT_EQ(RunInputUsageMasks(kit.program), kStatusOk);
    const ILRegisterFileSet& set = kit.Set();
    EXPECT_EQ(set.inputComponentMasks[0], 1u << 5);
    EXPECT_EQ(set.inputComponentMasks[1], 1u << 1);  // register 33 mod 32
    EXPECT_EQ(set.inputComponentMasks[2], 1u << 5);
    EXPECT_EQ(set.inputComponentMasks[3], 0u);  // register 7's destination is unread
    EXPECT_EQ(set.constantSlotMask, uint64_t{1} << 6);
    // Both operands reading a marker destination now read its source.
    EXPECT_EQ(twice->Source(0).value, 60u);
    EXPECT_EQ(twice->Source(1).value, 60u);
    EXPECT_EQ(other->Source(0).value, 61u);
    EXPECT_EQ(other->Source(1).value, 70u);
    EXPECT_TRUE(marker->removed);
    EXPECT_TRUE(constants->removed);
    EXPECT_EQ(kit.program->useDefTable->CountUses(40), 0u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(InputUsageMasks, FragmentUsageCodesAndTheClientMode) {
    for (int32_t mode : {0, 1}) {
        MaskKit kit(mode);
        kit.Declare(3, 0x3, 1);   // position
        kit.Declare(4, 0x1, 21);
        kit.Declare(5, 0x1, 7);   // sets nothing
        ASSERT_EQ(RunInputUsageMasks(kit.program), kStatusOk);
        const uint32_t position = mode == 1 ? 0 : 1u << 3;
        EXPECT_EQ(kit.Set().inputComponentMasks[0], position | (1u << 4)) << mode;
        EXPECT_EQ(kit.Set().inputComponentMasks[1], position) << mode;
        EXPECT_EQ(kit.Set().constantSlotMask, 0u);
    }
}

TEST(InputUsageMasks, PullModelMarkerTakesEveryDeclaredComponent) {
    MaskKit kit;
    kit.Declare(2, 0x8);
    Kind35Instruction* marker = kit.Marker(0, true, true);
    ASSERT_EQ(RunInputUsageMasks(kit.program), kStatusOk);
    EXPECT_EQ(kit.Set().inputComponentMasks[3], 1u << 2);
    EXPECT_TRUE(marker->removed);
}

}  // namespace
