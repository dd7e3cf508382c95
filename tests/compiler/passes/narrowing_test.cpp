// Narrowing of marked instructions: the mark fixed point and the rewrite
// of the remaining candidates and their readers.
#include <gtest/gtest.h>

#include "compiler/passes/narrowing_pass.h"
#include "compiler/passes/pass_fields.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;

// An instruction that can read a narrowed value.
class Reader : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsOpcodeGroup11() override { return true; }
};

// A SIMD-16 kind-16 operation over two-register operands; source 0 reads
// one element when `element` is set.
Reader* Wide(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t d, uint32_t s, bool element,
             uint8_t mark) {
    Reader* i = kit.Make<Reader>(16, opcode, 1, 2, 0, 0, 16);
    i->Destination(0).value = d;
    i->Destination(0).registerCount = 2;
    Kit::SetSource(i, 0, Reg{s, 2});
    i->Source(0).flags = element ? kOperandScalar : 0;
    Kit::SetSource(i, 1, Imm{3});
    NarrowMark(i) = mark;
    kit.Append(b, i);
    return i;
}

CompilerStatus Narrow(Kit& kit, uint32_t* changes) {
    NarrowingPass* pass = nullptr;
    EXPECT_EQ(CreateNarrowingPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    *changes = pass->changeCount;
    ReleaseNarrowingPass(&pass);
    return status;
}

TEST(Narrowing, CandidatesOverMarkedValuesNarrowAndTheirReadersReadOneRegister) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Reader* a = Wide(kit, b, 341, 10, 1, true, 1);
    Reader* c = Wide(kit, b, 342, 11, 10, false, 1);
    Reader* reader = Wide(kit, b, 341, 12, 11, false, 0);
    kit.Finish();
    uint32_t changes = 0;
    EXPECT_EQ(Narrow(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 3u);
    for (Reader* n : {a, c}) {
        EXPECT_EQ(n->simdWidth, 8);
        EXPECT_EQ(n->Destination(0).registerCount, 1);
        EXPECT_EQ(NarrowMark(n), 2);
    }
    EXPECT_EQ(reader->simdWidth, 16);
    EXPECT_EQ(reader->Source(0).registerCount, 1);
    EXPECT_TRUE(reader->Source(0).IsScalar());
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(Narrowing, MarksAreWithdrawnToAFixedPoint) {
    enum Variant { kUnmarkedInput, kUnsupportedReader, kNoMarks };
    for (Variant v : {kUnmarkedInput, kUnsupportedReader, kNoMarks}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        const uint8_t mark = v == kNoMarks ? 0 : 1;
        // kUnmarkedInput: the first candidate reads the input per lane.
        Reader* a = Wide(kit, b, 341, 10, 1, v != kUnmarkedInput, mark);
        Reader* c = Wide(kit, b, 342, 11, 10, false, mark);
        if (v == kUnsupportedReader) {
            KitInstruction* plain = kit.Make(16, 341, 1, 1, 0, 0, 16);
            plain->Destination(0).value = 12;
            Kit::SetSource(plain, 0, Reg{11, 2});
            kit.Append(b, plain);
        }
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Narrow(kit, &changes), kStatusOk);
        // Behind an unsupported reader only the reader's producer stays
        // wide; its own producer narrows and the unmarked reader reads one
        // register of it.
        const bool firstNarrows = v == kUnsupportedReader;
        EXPECT_EQ(changes, firstNarrows ? 2u : 0u) << v;
        EXPECT_EQ(a->simdWidth, firstNarrows ? 8 : 16) << v;
        EXPECT_EQ(c->simdWidth, 16) << v;
        EXPECT_EQ(NarrowMark(c), 0) << v;
    }
}

// A kind-42 candidate may read the layout's reserved register, which no
// instruction defines, wherever below the register bound it lies.
TEST(Narrowing, Kind42CandidatesMayReadTheReservedRegister) {
    for (const bool reserved : {true, false}) {
        Kit kit;
        kit.layout->registersAfterPayload = 100;
        kit.layout->reserved = 40;
        IRBlock* b = kit.Blocks(1)[0];
        Reader* i = kit.Make<Reader>(42, 341, 1, 2, 0, 0, 16);
        i->Destination(0).value = 10;
        i->Destination(0).registerCount = 2;
        Kit::SetSource(i, 0, Reg{reserved ? 40u : 41u, 2});
        i->Source(0).flags = 0;
        Kit::SetSource(i, 1, Imm{3});
        NarrowMark(i) = 1;
        kit.Append(b, i);
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Narrow(kit, &changes), kStatusOk);
        EXPECT_EQ(i->simdWidth, reserved ? 8 : 16) << reserved;
        EXPECT_EQ(NarrowMark(i), reserved ? 2 : 0) << reserved;
    }
}

}  // namespace
