// Shader input packing on a fragment program: unread input pairs are
// dropped, partly read pairs stay whole, inputs without payload take no
// registers, and every register above a dropped one moves down.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/passes/input_packing_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::Reg;

class InputPacking : public ::testing::Test {
  protected:
    void SetUp() override {
        program = new BackEndProgram(nullptr, 2, kProgramFragment);
        program->referenceCount = 1;
        ASSERT_EQ(program->Initialize(), kStatusOk);
        set = program->GetRegisterFileSet();
        ASSERT_EQ(CreateInputTable(32, &set->inputTable), kStatusOk);
        kit.program->program = program;
        kit.layout->SetFirstInputRegister(4);
    }
    void TearDown() override {
        kit.program->program = nullptr;
        BackEndProgram::Release(&program);
    }
    void Declare(uint32_t j, uint32_t usage) {
        set->inputTable->Add(j);
        set->inputTable->SetComponentUsage(j, 0, usage);
    }
    Kit kit{12};  // registers 4-11 hold the inputs
    BackEndProgram* program = nullptr;
    ILRegisterFileSet* set = nullptr;
};

TEST_F(InputPacking, UnreadPairsGoAndHigherRegistersMoveDown) {
    Declare(0, 5);  // r4, r5: r4 read
    Declare(1, 1);  // no payload registers
    Declare(2, 5);  // r6, r7: unread
    Declare(3, 5);  // r8, r9: component 2 claimed by its read mask
    set->inputComponentMasks[2] = 1u << 3;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kIntegerAdd, Reg{20}, Reg{4}, Reg{9});
    kit.Store(b, Reg{20});
    kit.Finish();
    ASSERT_EQ(RunInputPacking(kit.program), kStatusOk);
    IRInstruction* add = b->Begin()->instruction;
    EXPECT_EQ(add->Source(0).value, 4u);
    EXPECT_EQ(add->Source(1).value, 7u);
    EXPECT_EQ(add->Destination(0).value, 18u);
    EXPECT_EQ(b->End()->previous->instruction->Source(0).value, 18u);
    EXPECT_EQ(kit.layout->fixedRegisterCount, 10u);
    // The read of r4 claims component 0 of input 0.
    EXPECT_EQ(set->inputComponentMasks[0] & 1u, 1u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST_F(InputPacking, NothingDeclaredOrAnotherProgramTypeChangesNothing) {
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kIntegerAdd, Reg{20}, Reg{14}, Reg{15});
    kit.Store(b, Reg{20});
    kit.Finish();
    ASSERT_EQ(RunInputPacking(kit.program), kStatusOk);
    EXPECT_EQ(b->Begin()->instruction->Source(0).value, 14u);
    EXPECT_EQ(kit.layout->fixedRegisterCount, 12u);
    BackEndProgram compute(nullptr, 2, kProgramCompute);
    kit.program->program = &compute;
    Declare(0, 5);
    ASSERT_EQ(RunInputPacking(kit.program), kStatusOk);
    EXPECT_EQ(kit.layout->fixedRegisterCount, 12u);
    kit.program->program = program;
}

}  // namespace
