// Scalarisation of indexed temporaries, checked on the IL interpreter.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/il/il_resource_tables.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::InputSource;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;

// a[k] = input r, and dst = a[k].
void WriteElement(Program& p, uint32_t array, int64_t k, uint32_t input) {
    Instruction in(1);
    in.Dst(0, ILWithBit(Temp(array), kILDstOffset, true)).Src(0, InputSource(input));
    in.Record().SetDestinationOffset(0, k);
    p.Add(in);
}
void ReadElement(Program& p, uint32_t dst, uint32_t array, int64_t k) {
    Instruction in(1);
    in.Dst(0, Out(dst)).Src(0, ILWithBit(TempSource(array), kILSrcOffset, true));
    in.Record().SetSourceOffset(0, k);
    p.Add(in);
}

class ScalarisationTest : public testing::Test {
  protected:
    void Scalarise(Program& p) {
        p->GetRegisterFileSet()->temporaryOffsetsUsed = 1;
        ilopt_test::ExpectStepKeepsOutputs(p.p, ilopt_test::InputSets(), [&] {
            ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
            ASSERT_EQ(device.optimizer.ScalarizeIndexedTemporaries(p.p), kStatusOk);
        });
    }
    bool Declared(Program& p, uint32_t array) {
        return p->GetRegisterFileSet()->indexedTempArrays->Contains(array);
    }
    std::vector<const ILInstruction*> Unit(Program& p, uint32_t table, uint32_t i) {
        return ilopt_test::Records(p->GetCodeUnit(table, i)->Instructions());
    }
    backend_test::Device device{11, 2};
};

TEST_F(ScalarisationTest, ElementsBecomeTemporariesAcrossUnits) {
    Program p(device);
    p->DeclareIndexedTempArray(100, 8);
    p->DeclareIndexedTempArray(200, 4);  // never used: still removed
    WriteElement(p, 100, 3, 0);
    WriteElement(p, 100, 5, 1);
    p.Call(1).End();
    p.Subroutine(1);
    ReadElement(p, 0, 100, 3);
    ReadElement(p, 1, 100, 5);
    p.Token(243);
    Scalarise(p);
    const auto main = Unit(p, 0, 0);
    const auto sub = Unit(p, 0, 1);
    EXPECT_FALSE(ILBit(main[0]->GetDestination(0), kILDstOffset));
    EXPECT_EQ(ILOperandIndex(main[0]->GetDestination(0)), ILOperandIndex(sub[1]->GetSource(0)));
    EXPECT_NE(ILOperandIndex(main[0]->GetDestination(0)),
              ILOperandIndex(main[1]->GetDestination(0)));
    EXPECT_FALSE(Declared(p, 100));
    EXPECT_FALSE(Declared(p, 200));
}

TEST_F(ScalarisationTest, RelativeArraysStay) {
    Program p(device);
    p->DeclareIndexedTempArray(100, 8);
    p->DeclareIndexedTempArray(50, 2);
    WriteElement(p, 100, 2, 0);
    WriteElement(p, 50, 1, 1);  // holds the index for the relative read
    Instruction index(1);
    index.Dst(0, ILWithBit(Temp(50, 1), kILDstOffset, true)).Immediate(0, 2);
    index.Record().SetDestinationOffset(0, 1);
    p.Add(index);
    // out0 = a100[a50[1].x]: a100 relative, a50's element a plain temporary.
    Instruction read(1);
    read.Dst(0, Out(0)).Src(0, ILWithBit(TempSource(100), kILSrcRelative, true));
    read.Record().SetSourceRelativeIndex(0, ILWithBit(TempSource(50, 0), kILSrcOffset, true));
    read.Record().SetSourceRelativeIndexOffset(0, 1);
    p.Add(read);
    // Offsets outside 0-4095 keep their array too.
    p->DeclareIndexedTempArray(150, 8);
    WriteElement(p, 150, 4096, 0);
    p.End();
    p->GetRegisterFileSet()->indexedTemporariesUsed = 1;
    Scalarise(p);
    const auto main = Unit(p, 0, 0);
    EXPECT_TRUE(ILBit(main[0]->GetDestination(0), kILDstOffset));  // a100[2] kept
    EXPECT_FALSE(ILBit(main[1]->GetDestination(0), kILDstOffset));
    EXPECT_TRUE(ILBit(main[3]->GetSource(0), kILSrcRelative));
    EXPECT_FALSE(ILBit(main[3]->GetSourceRelativeIndex(0), kILSrcOffset));
    EXPECT_EQ(ILOperandIndex(main[3]->GetSourceRelativeIndex(0)),
              ILOperandIndex(main[2]->GetDestination(0)));
    EXPECT_TRUE(Declared(p, 100));
    EXPECT_FALSE(Declared(p, 50));
    EXPECT_TRUE(Declared(p, 150));
}

// a100[a50[1].x + 1] = in0: the destination's array is relative and keeps its
// offset, and its index operand, an element of the scalarised a50, reads the
// element's temporary.
TEST_F(ScalarisationTest, RelativeDestinationWithOffsetReadsTheIndexElement) {
    Program p(device);
    p->DeclareIndexedTempArray(100, 8);
    p->DeclareIndexedTempArray(50, 2);
    Instruction index(1);
    index.Dst(0, ILWithBit(Temp(50, 1), kILDstOffset, true)).Immediate(0, 2);
    index.Record().SetDestinationOffset(0, 1);
    p.Add(index);
    Instruction write(1);
    write.Dst(0, ILWithBit(ILWithBit(Temp(100), kILDstRelative, true), kILDstOffset, true))
        .Src(0, InputSource(0));
    write.Record().SetDestinationOffset(0, 1);
    write.Record().SetDestinationRelativeIndex(0, ILWithBit(TempSource(50, 0), kILSrcOffset, true));
    write.Record().SetDestinationRelativeIndexOffset(0, 1);
    p.Add(write);
    ReadElement(p, 0, 100, 3);
    p.End();
    p->GetRegisterFileSet()->indexedTemporariesUsed = 1;
    Scalarise(p);
    const auto main = Unit(p, 0, 0);
    EXPECT_TRUE(ILBit(main[1]->GetDestination(0), kILDstOffset));
    EXPECT_FALSE(ILBit(main[1]->GetDestinationRelativeIndex(0), kILSrcOffset));
    EXPECT_EQ(ILOperandIndex(main[1]->GetDestinationRelativeIndex(0)),
              ILOperandIndex(main[0]->GetDestination(0)));
    EXPECT_TRUE(Declared(p, 100));
    EXPECT_FALSE(Declared(p, 50));
}

// An array number past the step's bound is refused before anything changes.
TEST_F(ScalarisationTest, ArrayNumbersPastTheBoundAreRefused) {
    Program p(device);
    p->DeclareIndexedTempArray(100, 8);
    p->DeclareIndexedTempArray(0x10000, 2);
    WriteElement(p, 100, 3, 0);
    p.End();
    p->GetRegisterFileSet()->temporaryOffsetsUsed = 1;
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    EXPECT_EQ(device.optimizer.ScalarizeIndexedTemporaries(p.p), kStatusFailed);
    EXPECT_TRUE(ILBit(Unit(p, 0, 0)[0]->GetDestination(0), kILDstOffset));
    EXPECT_TRUE(Declared(p, 100));
}

TEST_F(ScalarisationTest, ProgramsWithoutIndexingAreLeftAlone) {
    Program p(device);
    p->DeclareIndexedTempArray(100, 8);
    WriteElement(p, 100, 3, 0);
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.ScalarizeIndexedTemporaries(p.p), kStatusOk);
    EXPECT_TRUE(ILBit(Unit(p, 0, 0)[0]->GetDestination(0), kILDstOffset));
    EXPECT_TRUE(Declared(p, 100));
}

}  // namespace
