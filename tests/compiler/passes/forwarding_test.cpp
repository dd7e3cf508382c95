// Forwarding of opcode 27-29 copies and dead-value simplification.
#include <gtest/gtest.h>

#include "compiler/passes/copy_forwarding.h"
#include "compiler/passes/dead_value_simplification.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/compiler/passes/lane_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Plain;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

CompilerStatus Forward(Kit& kit, uint32_t mode, uint32_t* changes) {
    Opcode27To29Forwarding* pass = nullptr;
    EXPECT_EQ(CreateOpcode27To29Forwarding(kit.program, mode, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    *changes = pass->changeCount;
    ReleaseOpcode27To29Forwarding(&pass);
    return status;
}

TEST(CopyForwarding, ReadersReadTheCopiedSource) {
    for (uint32_t opcode : {27u, 28u, 29u}) {
        for (uint32_t mode : {0u, 2u}) {
            Kit kit;
            IRBlock* b = kit.Blocks(1)[0];
            Plain(kit.Op(b, opcode, Reg{10}, Reg{1}));
            KitInstruction* add = Plain(kit.Op(b, 341, Reg{11}, Reg{10}, Reg{2}));
            kit.Store(b, Reg{11});
            kit.Finish();
            const auto before = lanes::OutputsForSeeds(b);
            uint32_t changes = 0;
            EXPECT_EQ(Forward(kit, mode, &changes), kStatusOk);
            EXPECT_EQ(changes, 1u);
            EXPECT_EQ(Kit::Opcodes(b), (V{341, ir_kit::kStore})) << opcode;
            EXPECT_EQ(add->Source(0).value, 1u);
            EXPECT_EQ((add->Source(0).flags & kOperandReplicated) != 0, opcode == 29);
            EXPECT_TRUE(kit.UseDefConsistent());
            EXPECT_EQ(lanes::OutputsForSeeds(b), before);
        }
    }
}

TEST(CopyForwarding, CopiesReadByCopiesStay) {
    {  // a move reader keeps the copy; the other reader is redirected
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Plain(kit.Op(b, 28, Reg{10}, Reg{1}));
        kit.Move(b, 12, 10);
        KitInstruction* add = Plain(kit.Op(b, 341, Reg{11}, Reg{10}, Reg{2}));
        kit.Store(b, Reg{11}, Reg{12});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Forward(kit, 1, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u);
        EXPECT_EQ(add->Source(0).value, 1u);
        EXPECT_EQ(Kit::Opcodes(b).front(), 28u);
    }
    {  // two copies in a row: the second is forwarded to the first's result
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Plain(kit.Op(b, 28, Reg{10}, Reg{1}));
        Plain(kit.Op(b, 28, Reg{11}, Reg{10}));
        KitInstruction* add = Plain(kit.Op(b, 341, Reg{12}, Reg{11}, Reg{2}));
        kit.Store(b, Reg{12});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(Forward(kit, 0, &changes), kStatusOk);
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(Kit::Opcodes(b), (V{28, 341, ir_kit::kStore}));
        EXPECT_EQ(add->Source(0).value, 10u);
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
    {  // an unread copy is erased and counted
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Plain(kit.Op(b, 27, Reg{10}, Reg{1}));
        kit.Store(b, Reg{1});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Forward(kit, 0, &changes), kStatusOk);
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(Kit::Opcodes(b), (V{ir_kit::kStore}));
    }
}

// A constant load that says so.
class ConstantLoad : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsConstantLoad() override { return true; }
};

void Constant(Kit& kit, IRBlock* b, uint32_t r, uint32_t value) {
    ConstantLoad* i = kit.Make<ConstantLoad>(16, 250, 1, 1);
    i->Destination(0).value = r;
    Kit::SetSource(i, 0, Imm{value});
    kit.Append(b, i);
}

CompilerStatus Simplify(Kit& kit, uint32_t* changes) {
    DeadValueSimplification* pass = nullptr;
    EXPECT_EQ(CreateDeadValueSimplification(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    *changes = pass->changeCount;
    ReleaseDeadValueSimplification(&pass);
    return status;
}

TEST(DeadValueSimplification, UnconsumedResultsLoseTheirWork) {
    enum Variant { kOneConstant, kBothEqual380, kBothEqual378, kReallyRead, kImmediates };
    for (Variant v : {kOneConstant, kBothEqual380, kBothEqual378, kReallyRead, kImmediates}) {
        Kit kit;
        kit.layout->registersAfterPayload = 64;
        IRBlock* b = kit.Blocks(1)[0];
        Constant(kit, b, 1, 5);
        Constant(kit, b, 2, v == kOneConstant ? 6 : 5);
        const uint32_t opcode = v == kBothEqual378 ? 378 : 380;
        KitInstruction* i = v == kImmediates    ? kit.Op(b, opcode, Reg{10}, Imm{5}, Imm{5})
                            : v == kOneConstant ? kit.Op(b, opcode, Reg{10}, Reg{1}, Reg{30})
                                                : kit.Op(b, opcode, Reg{10}, Reg{1}, Reg{2});
        // The result only travels through a copy, unless a store reads it.
        kit.Move(b, 11, 10);
        if (v == kReallyRead) kit.Store(b, Reg{10});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Simplify(kit, &changes), kStatusOk) << v;
        const bool replaced = v == kOneConstant || v == kBothEqual380;
        EXPECT_EQ(changes, replaced ? 1u : 0u) << v;
        if (!replaced) {
            EXPECT_EQ(i->removed, 0) << v;
            continue;
        }
        std::vector<uint32_t> ops = Kit::Opcodes(b);
        ASSERT_EQ(ops.size(), 4u) << v;
        EXPECT_EQ(ops[2], v == kOneConstant ? 250u : 301u) << v;
        IRInstruction* load = b->Begin()->next->next->instruction;
        EXPECT_EQ(load->Source(0).value, v == kOneConstant ? 5u : 0u);
        EXPECT_EQ(load->Destination(0).value, 10u);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

TEST(DeadValueSimplification, AProgramWithoutFunctionsSucceeds) {
    Kit kit;
    kit.layout->registersAfterPayload = 8;
    kit.Blocks(1);
    kit.Finish();
    uint32_t changes = 0;
    EXPECT_EQ(Simplify(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
}

}  // namespace
