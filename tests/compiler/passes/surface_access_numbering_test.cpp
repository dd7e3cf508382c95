// Surface access numbering: writes take their access number, reads the
// number of the last write before them, barriers write every resource, and
// numbers carried around a loop settle in the second sweep.
#include "compiler/passes/surface_access_numbering.h"

#include <gtest/gtest.h>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;

class SurfaceAccessNumberingTest : public ::testing::Test {
  protected:
    // A read (442) or a write (515) of image 0.
    IRInstruction* Access(IRBlock* b, bool write) {
        IRInstruction* i = nullptr;
        if (write) {
            EXPECT_EQ(
                CreateKind25Instruction(&kit.program->arena, 515, 8, 1, 0, 5, kit.platform, 1, &i),
                kStatusOk);
            static_cast<Kind25Instruction*>(i)->SetResourceClass(kResourceClassRangeB);
            Kit::SetSource(i, 1, ir_kit::Reg{1});
        } else {
            EXPECT_EQ(
                CreateKind24Instruction(&kit.program->arena, 442, 8, 1, 0, 5, kit.platform, &i),
                kStatusOk);
            static_cast<Kind24Instruction*>(i)->SetResourceClass(kResourceClassRangeB);
            i->Destination(0).value = 40 + next++;
        }
        Kit::SetSource(i, 0, Imm{0});
        kit.Append(b, i);
        return i;
    }
    // Numbers the main function over two images.
    void Number() {
        SurfaceAccessNumbering numbering(kit.Main(), nullptr);
        numbering.resourceCount = 2;
        numbering.groupOffsets[1] = numbering.groupOffsets[2] = 2;
        ASSERT_EQ(numbering.Build(), kStatusOk);
    }
    Kit kit;
    uint32_t next = 0;
};

TEST_F(SurfaceAccessNumberingTest, ReadsTakeTheLastWriteAndBarriersWriteEverything) {
    IRBlock* b = kit.NewBlock();
    std::vector<IRInstruction*> seen = {Access(b, true), Access(b, false), Access(b, true),
                                        Access(b, false)};
    kit.Append(b, kit.Make(6, 30, 0, 0));
    seen.push_back(Access(b, false));
    kit.Finish();
    Number();
    std::vector<uint32_t> numbers;
    for (IRInstruction* i : seen) numbers.push_back(i->GetMessageParamB());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 1, 3, 3, 5}));
}

TEST_F(SurfaceAccessNumberingTest, WritesAroundALoopReachItsHeaderInTheSecondSweep) {
    std::vector<IRBlock*> b = kit.Blocks(4);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[1], b[2]);
    Kit::Edge(b[2], b[1]);
    Kit::Edge(b[1], b[3]);
    IRInstruction* header = Access(b[1], false);
    IRInstruction* body = Access(b[2], true);
    IRInstruction* after = Access(b[3], false);
    kit.Finish();
    Number();
    EXPECT_EQ(header->GetMessageParamB(), 2u);
    EXPECT_EQ(body->GetMessageParamB(), 4u);
    EXPECT_EQ(after->GetMessageParamB(), 2u);
}

TEST_F(SurfaceAccessNumberingTest, AFunctionWithoutMessagesIsNumberedAsItIs) {
    IRBlock* b = kit.NewBlock();
    kit.Store(b, ir_kit::Reg{1});
    kit.Finish();
    std::vector<SurfaceAccessNumbering*> all;
    ASSERT_EQ(BuildSurfaceAccessNumberings(kit.program, &all), kStatusOk);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->resourceCount, 0u);
    for (SurfaceAccessNumbering*& n : all) ReleaseSurfaceAccessNumbering(&n);
}

// A compute program numbers its group-shared storage as one resource of its
// own, after the images and the register-type-20 entries, where its
// class-26 messages find it; without shared storage the group is empty.
TEST_F(SurfaceAccessNumberingTest, GroupSharedStorageIsOneResource) {
    for (const bool storage : {false, true}) {
        BackEndComputeProgram* program = nullptr;
        ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 3, &program), kStatusOk);
        ASSERT_NE(program->GetRegisterType20Table(), nullptr);
        if (storage) program->DeclareGroupStorage(0, 64, 4);
        const ILResourceTable* images = program->GetImageTable();
        const uint32_t entries = (images != nullptr ? images->EntryCount() : 0) +
                                 program->GetRegisterType20Table()->EntryCount();
        SurfaceAccessNumbering numbering(kit.Main(), program);
        EXPECT_EQ(numbering.groupOffsets[2], entries) << storage;
        EXPECT_EQ(numbering.resourceCount, entries + (storage ? 1u : 0u)) << storage;
        ReleaseProgramObject(&program);
    }
}

}  // namespace
