// Forwarding of opcode 27-29 copies, dead-value simplification and
// partial-write source forwarding.
#include <gtest/gtest.h>

#include "compiler/passes/copy_forwarding.h"
#include "compiler/passes/dead_value_simplification.h"
#include "compiler/passes/partial_write_forwarding.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/compiler/passes/lane_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace forwarding_test {

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Plain;
using ir_kit::Reg;
using ir_kit::Vector;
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

// ---- Partial-write source forwarding ----

namespace {

constexpr uint8_t kAll = kIdentitySwizzle;

KitInstruction* VectorStore(Kit& kit, IRBlock* b, uint32_t r) {
    return ir_kit::VectorStore(kit, b, lanes::kStore, r);
}

CompilerStatus ForwardPartialWrites(Kit& kit, uint8_t mode, uint32_t* changes) {
    PartialWriteForwarding* pass = nullptr;
    EXPECT_EQ(CreatePartialWriteForwarding(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(mode);
    *changes = pass->changeCount;
    ReleasePartialWriteForwarding(&pass);
    return status;
}

TEST(PartialWriteForwarding, ReadsOfPassedThroughChannelsReadTheOldValue) {
    const struct {
        const char* name;
        uint8_t selects;  // of the reader's source
        uint32_t reads;   // register read afterwards
    } cases[] = {{"z and w", 0xFA, 9}, {"x only", 0x00, 10}, {"y only", 0x55, 11}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        // r10.x = r1 + r2 over r9; r11.y = r1 * r2 over r10 (chain).
        Vector(kit, b, 165, 10, 0x1, {{1, kAll}, {2, kAll}}, 9, 0xE);
        Vector(kit, b, 166, 11, 0x2, {{1, kAll}, {2, kAll}}, 10, 0xD);
        KitInstruction* reader = Vector(kit, b, 166, 12, 0xF, {{11, c.selects}, {3, kAll}});
        VectorStore(kit, b, 12);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(ForwardPartialWrites(kit, 0, &changes), kStatusOk);
        // Back through every partial write that passed the read channels.
        EXPECT_EQ(reader->Source(0).value, c.reads) << c.name;
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << c.name;
    }
}

// A dot product, as the kind-8 class answers for opcodes 169-172.
class Dot : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsOpcodeGroup34() override { return opcode >= 169 && opcode <= 172; }
};

TEST(PartialWriteForwarding, FullWritesAndDotProductsKeepTheirSources) {
    for (uint32_t opcode : {165u, 171u}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, 165, 10, opcode == 165 ? 0xF : 0x1, {{1, kAll}, {2, kAll}}, 9,
               opcode == 165 ? 0 : 0xE);
        KitInstruction* reader = kit.Make<Dot>(8, opcode, 1, 2);
        reader->Destination(0).value = 12;
        reader->Destination(0).channel = 0x1;
        Kit::SetSource(reader, 0, Reg{10});
        Kit::SetSource(reader, 1, Reg{3});
        reader->Source(0).flags = reader->Source(1).flags = 0;
        reader->Source(0).channel = 0x55;
        kit.Append(b, reader);
        VectorStore(kit, b, 12);
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(ForwardPartialWrites(kit, 0, &changes), kStatusOk);
        EXPECT_EQ(reader->Source(0).value, 10u) << opcode;
    }
}

TEST(PartialWriteForwarding, TiedSourcesSkipPassThroughProducers) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Vector(kit, b, 165, 10, 0x1, {{1, kAll}, {2, kAll}}, 9, 0xE);
    // r11.y over r10 passes z through; r12.x over r11 keeps only z of it.
    Vector(kit, b, 166, 11, 0x2, {{1, kAll}, {2, kAll}}, 10, 0xD);
    KitInstruction* x = Vector(kit, b, 166, 12, 0xB, {{1, kAll}, {3, kAll}}, 11, 0x4);
    VectorStore(kit, b, 12);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(ForwardPartialWrites(kit, 0, &changes), kStatusOk);
    EXPECT_EQ(x->Source(2).value, 9u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

TEST(PartialWriteForwarding, LaterReadersOfTheOldValueReadTheResult) {
    for (bool readerFirst : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, 165, 10, 0xF, {{1, kAll}, {2, kAll}});
        KitInstruction* early = nullptr;
        if (readerFirst) early = Vector(kit, b, 166, 13, 0xF, {{10, 0x00}, {3, kAll}});
        Vector(kit, b, 166, 11, 0x2, {{1, kAll}, {2, kAll}}, 10, 0xD);
        KitInstruction* reader = Vector(kit, b, 166, 12, 0xF, {{10, 0x00}, {3, kAll}});
        VectorStore(kit, b, 11);
        VectorStore(kit, b, 12);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(ForwardPartialWrites(kit, 1, &changes), kStatusOk);
        EXPECT_EQ(reader->Source(0).value, 11u);
        if (early != nullptr) {
            EXPECT_EQ(early->Source(0).value, 10u);
        }
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

// A later reader of the old value that reads channels the partial write
// does not write, but that its tied source no longer keeps (trimmed while
// the reader read the old register), reads the result too: the tied source
// keeps those channels again, and the old register need not live past the
// write. A channel the write writes keeps the reader on the old register.
TEST(PartialWriteForwarding, ReadersOfUnwrittenChannelsReadTheResult) {
    const struct {
        const char* name;
        uint8_t selects;  // of the reader's source 0 (its write mask is x)
        uint32_t reads;   // register read afterwards
        uint8_t kept;     // channels the partial write's tied source keeps
    } cases[] = {
        {"x, kept", 0x00, 11, 0x7}, {"y, kept", 0x01, 11, 0x6}, {"w, written", 0x03, 10, 0x6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, 165, 10, 0xF, {{1, kAll}, {2, kAll}});
        // r11.w = r1 * r2 over r10, keeping only y and z of it.
        KitInstruction* write = Vector(kit, b, 166, 11, 0x8, {{1, kAll}, {2, kAll}}, 10, 0x6);
        // r12.x = r10.? + r3 over r11.
        KitInstruction* reader =
            Vector(kit, b, 165, 12, 0x1, {{10, c.selects}, {3, kAll}}, 11, 0xE);
        VectorStore(kit, b, 12);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(ForwardPartialWrites(kit, 1, &changes), kStatusOk);
        EXPECT_EQ(reader->Source(0).value, c.reads);
        EXPECT_EQ(write->Source(2).channel & 0xF, c.kept);
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

}  // namespace

}  // namespace forwarding_test
