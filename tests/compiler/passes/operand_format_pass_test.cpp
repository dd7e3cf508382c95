// The operand format pass: its nineteen tables per core family, the first
// phase over a program (copy-like opcodes, family limits, pinned
// destinations and their conversions) and the halving of packed operands.
#include "compiler/passes/operand_format_pass.h"

#include <gtest/gtest.h>

#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/pass_fields.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;

struct Pass {
    explicit Pass(Kit& kit) { EXPECT_EQ(CreateOperandFormatPass(kit.program, &pass), kStatusOk); }
    ~Pass() { ReleaseOperandFormatPass(&pass); }
    OperandFormatPass* operator->() { return pass; }
    OperandFormatPass* pass = nullptr;
};

uint32_t EntryCount(const OperandFormatTable& t) {
    return t.limitCount + t.ruleCount;
}

// Counts of limits and rules per table and column, and a few entries.
TEST(OperandFormatPass, TablesPerFamily) {
    struct Column {
        uint32_t family, product;
        uint32_t entries[19];
    };
    const Column columns[] = {
        {9, 0, {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 2, 6, 6, 9, 2, 2, 2, 2, 0}},
        {11, 0, {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 2, 6, 6, 9, 7, 2, 2, 2, 0}},
        {12, 0, {2, 2, 2, 4, 51, 2, 2, 2, 3, 3, 4, 6, 6, 9, 4, 2, 2, 2, 0}},
        {11, 17, {2, 2, 2, 4, 51, 2, 2, 2, 3, 3, 4, 6, 6, 9, 4, 2, 2, 2, 0}},
    };
    for (const Column& c : columns) {
        Kit kit(0, c.family);
        kit.program->platform.words[0] = c.product;
        Pass pass(kit);
        for (uint32_t t = 0; t < kOperandFormatTableCount; ++t)
            EXPECT_EQ(EntryCount(pass->tables[t]), c.entries[t]) << c.family << " T" << t;
    }
    Kit older(0, 9);
    Pass p9(older);
    EXPECT_EQ(p9->tables[6].policy, 1u);          // w + 1
    EXPECT_EQ(p9->tables[1].limits[1].bits, 2);   // sources (2, 0)
    EXPECT_EQ(p9->tables[11].limits[1].bits, 0);  // dest 1 (0, p) with p = 0
    Kit older17(0, 9);
    older17.program->platform.words[0] = 17;
    Pass p17(older17);
    EXPECT_EQ(p17->tables[6].policy, 2u);
    Kit wide(0, 12);
    Pass p12(wide);
    const OperandFormatTable& t4 = p12->tables[4];
    EXPECT_EQ(t4.limits[0].operand.index, 0u);
    EXPECT_EQ(t4.limits[0].bits, 3 | 4);  // dest 0 (3, 1)
    EXPECT_EQ(t4.rules[1].kind, kFormatsAgree);
    EXPECT_EQ(t4.rules[2].kind, kPackedAgree);
    EXPECT_EQ(t4.rules[47].a.index, 15u);
    EXPECT_EQ(t4.rules[48].kind, kPackedRequired);
    EXPECT_EQ(t4.rules[48].a.list, 0u);
    EXPECT_EQ(p12->tables[14].policy, 4u);
    Kit later(0, 11);
    Pass p11(later);
    EXPECT_EQ(p11->tables[14].uniformFlag, 1);
    EXPECT_EQ(p11->tables[2].policy, 1u);
    EXPECT_EQ(p11->tables[11].limits[1].bits, 4);  // dest 1 (0, p) with p = 1
}

TEST(OperandFormatPass, TableSelection) {
    Kit kit;
    Pass pass(kit);
    const struct {
        uint32_t opcode;
        uint32_t table;
    } cases[] = {{41, 8},   {43, 9},   {300, 1},  {339, 1},  {391, 1}, {252, 7},
                 {258, 6},  {306, 5},  {363, 14}, {366, 13}, {389, 2}, {342, 2},
                 {621, 17}, {704, 10}, {310, 15}, {165, 0},  {357, 11}};
    for (const auto& c : cases) {
        KitInstruction* i = kit.Make(16, c.opcode, 1, 2);
        i->Destination(0).registerCount = 1;
        EXPECT_EQ(pass->SelectTable(i), c.table) << c.opcode;
    }
    KitInstruction* i = kit.Make(16, 310, 1, 2);
    i->Source(1).subRegister = 2;
    EXPECT_EQ(pass->SelectTable(i), 16u);
    i->tiedSourceCount = 1;  // source 1 tied: only source 0 counts
    EXPECT_EQ(pass->SelectTable(i), 15u);
    KitInstruction* noResult = kit.Make(16, 358, 1, 2);
    noResult->Destination(0).registerCount = 0;
    EXPECT_EQ(pass->SelectTable(noResult), 12u);
    KitInstruction* move = kit.Make(16, 18, 1, 1);
    EXPECT_EQ(pass->AssignmentTable(move), kOperandFormatTableCount);
    KitInstruction* message = kit.Make(18, 402, 1, 1);
    EXPECT_EQ(pass->AssignmentTable(message), 3u);
    KitInstruction* send = kit.Make(29, 780, 1, 1);
    EXPECT_EQ(pass->AssignmentTable(send), 0u);
    send->opcode = 781;
    EXPECT_EQ(pass->AssignmentTable(send), 4u);
}

void Format(IROperand& o, uint32_t format, bool packed = false) {
    o.SetPacking(static_cast<uint8_t>(format));
    o.SetHalf(packed);
}

// A plain operation d = s0 op s1 over non-register reads, operands at
// format 3.
KitInstruction* Operation(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t d, uint8_t width = 8) {
    KitInstruction* i = kit.Make(16, opcode, 1, 2, 0, 0, width);
    i->Destination(0).value = d;
    i->Destination(0).registerCount = 1;
    for (uint32_t s = 0; s < 2; ++s) {
        i->Source(s).value = 1 + s;
        i->Source(s).flags = 0;
        Format(i->Source(s), 3);
    }
    Format(i->Destination(0), 3);
    kit.Append(b, i);
    return i;
}

// r(d) := op (r20) reading r20 at the pair with the source type, appended
// with a store of its result.
KitInstruction* Reader(Kit& kit, IRBlock* b, uint32_t d, OperandFormatSetting want, uint32_t type) {
    KitInstruction* r = kit.Make(16, 341, 1, 1);
    r->Destination(0).value = d;
    r->Destination(0).registerCount = 1;
    Kit::SetSource(r, 0, Reg{20});
    r->Source(0).flags = 0;
    Format(r->Source(0), want.format, want.packed != 0);
    r->dataType = type;
    kit.Append(b, r);
    kit.Store(b, Reg{d});
    return r;
}

// Copy-like opcodes end unconstrained and unpacked; opcode 300 is held to
// format 2 with packed destinations, and packed sources from family 11; a
// program whose operands carry no format is left alone.
TEST(OperandFormatPass, TheFirstPhaseLimitsEveryInstruction) {
    for (uint32_t family : {9u, 11u}) {
        Kit kit(0, family);
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* copy = Operation(kit, b, 18, 20);
        Format(copy->Destination(0), 1, true);
        KitInstruction* move = Operation(kit, b, 300, 21);
        kit.Store(b, Reg{20}, Reg{21});
        kit.Finish();
        Pass pass(kit);
        ASSERT_EQ(pass->AssignFromTables(), kStatusOk);
        EXPECT_EQ(copy->Destination(0).Packing(), 3);
        EXPECT_FALSE(copy->Destination(0).HasHalfFlag());
        EXPECT_EQ(copy->Source(0).Packing(), 3);
        EXPECT_EQ(move->Destination(0).Packing(), 2);
        EXPECT_TRUE(move->Destination(0).HasHalfFlag());
        for (uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(move->Source(s).Packing(), 2) << family;
            EXPECT_EQ(move->Source(s).HasHalfFlag(), family == 11) << family;
        }
    }
    Kit kit(0, 9);
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* plain = Operation(kit, b, 18, 20);
    for (IROperand* o : {&plain->Destination(0), &plain->Source(0), &plain->Source(1)})
        Format(*o, 0);
    kit.Store(b, Reg{20});
    kit.Finish();
    Pass pass(kit);
    EXPECT_EQ(pass->AssignFromTables(), kStatusOk);
    EXPECT_EQ(pass->HalvePackedOperands(), kStatusOk);
    EXPECT_EQ(plain->Destination(0).Packing(), 0);
}

// A pinned destination whose format the table lowers: the instruction
// writes a fresh register and a float conversion after it writes the
// former register in the former format, pinned. Without a data type the
// destination only loses its pin.
TEST(OperandFormatPass, PinnedDestinationsKeepTheirFormatThroughAConversion) {
    for (bool typed : {true, false}) {
        Kit kit(0, 9);
        kit.layout->registersAfterPayload = 100;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* add = Operation(kit, b, 341, 20);  // T2: everything to 0
        Format(add->Destination(0), 1);
        add->Destination(0).flags |= kOperandImmediate;  // pinned
        if (!typed) add->resultType = 0;
        kit.Store(b, Reg{20});
        kit.Finish();
        Pass pass(kit);
        ASSERT_EQ(pass->AssignFromTables(), kStatusOk);
        EXPECT_EQ(add->Destination(0).Packing(), 0);
        EXPECT_EQ(add->Destination(0).flags & kOperandImmediate, 0);
        IRInstruction* next = b->Begin()->next->instruction;
        if (!typed) {
            EXPECT_EQ(next->opcode, ir_kit::kStore);
            EXPECT_EQ(add->Destination(0).value, 20u);
            continue;
        }
        ASSERT_EQ(next->opcode, 306u);
        EXPECT_EQ(next->Destination(0).value, 20u);
        EXPECT_EQ(next->Destination(0).Packing(), 1);
        EXPECT_NE(next->Destination(0).flags & kOperandImmediate, 0);
        EXPECT_EQ(add->Destination(0).value, 100u);
        EXPECT_EQ(next->Source(0).value, 100u);
        EXPECT_EQ(next->Source(0).Packing(), 0);
        EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(20), next);
        EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(100), add);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// Packed operands spanning two registers are halved in instructions wider
// than eight lanes only.
TEST(OperandFormatPass, PackedOperandsOfWideInstructionsAreHalved) {
    for (uint8_t width : {uint8_t{16}, uint8_t{8}}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* i = Operation(kit, b, 341, 20, width);
        i->Destination(0).registerCount = 2;
        Format(i->Destination(0), 1, true);
        i->Source(0).registerCount = 2;
        Format(i->Source(0), 1, true);
        i->Source(1).registerCount = 2;
        kit.Store(b, Reg{20, 2});
        kit.Finish();
        Pass pass(kit);
        ASSERT_EQ(pass->HalvePackedOperands(), kStatusOk);
        const uint8_t packed = width == 16 ? 1 : 2;
        EXPECT_EQ(i->Destination(0).registerCount, packed);
        EXPECT_EQ(i->Source(0).registerCount, packed);
        EXPECT_EQ(i->Source(1).registerCount, 2);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// Creates the pass, runs one of its steps and releases it.
CompilerStatus RunStep(Kit& kit, CompilerStatus (OperandFormatPass::*step)()) {
    OperandFormatPass* pass = nullptr;
    EXPECT_EQ(CreateOperandFormatPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = (pass->*step)();
    ReleaseOperandFormatPass(&pass);
    return status;
}

CompilerStatus Resolve(Kit& kit) {
    return RunStep(kit, &OperandFormatPass::Run);
}

// r20 := op (r1, r2) at format fd, and readers of r20 at the given formats
// and source types.
struct Reconciled {
    KitInstruction* producer;
    std::vector<KitInstruction*> readers;
};
Reconciled Reconcile(Kit& kit, IRBlock* b, uint32_t fd, bool pinned, uint32_t resultType,
                     std::vector<std::pair<uint32_t, uint32_t>> reads) {
    Reconciled out;
    out.producer = Operation(kit, b, 341, 20);
    Format(out.producer->Destination(0), fd);
    if (pinned) out.producer->Destination(0).flags |= kOperandImmediate;
    out.producer->resultType = resultType;
    uint32_t d = 30;
    for (const auto& [format, type] : reads)
        out.readers.push_back(Reader(kit, b, d++, {format, 0}, type));
    kit.Finish();
    return out;
}

// Definitions are raised to what their uses read unless pinned; a source
// without a definition is unformatted; a program without formats is left.
TEST(OperandFormatResolution, DefinitionsAndUsesAgree) {
    {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Reconciled r =
            Reconcile(kit, b, 0, false, kIRTypeFloat, {{2, kIRTypeFloat}, {1, kIRTypeFloat}});
        Format(r.producer->Source(0), 2, true);  // r1 has no definition
        ASSERT_EQ(Resolve(kit), kStatusOk);
        EXPECT_EQ(r.producer->Destination(0).Packing(), 1);
        for (KitInstruction* u : r.readers) EXPECT_EQ(u->Source(0).Packing(), 1);
        EXPECT_EQ(r.producer->Source(0).Packing(), 0);
        EXPECT_FALSE(r.producer->Source(0).HasHalfFlag());
    }
    {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Reconciled r = Reconcile(kit, b, 0, true, kIRTypeFloat, {{2, kIRTypeFloat}});
        ASSERT_EQ(Resolve(kit), kStatusOk);
        EXPECT_EQ(r.producer->Destination(0).Packing(), 0);
        EXPECT_EQ(r.readers[0]->Source(0).Packing(), 0);
    }
    {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Reconciled r = Reconcile(kit, b, 0, false, kIRTypeFloat, {{0, kIRTypeFloat}});
        Format(r.producer->Source(0), 0);
        Format(r.producer->Source(1), 0, true);
        ASSERT_EQ(Resolve(kit), kStatusOk);
        EXPECT_TRUE(r.producer->Source(1).HasHalfFlag());  // not visited
    }
}

// An untyped definition read as an integer, a float and a type without a
// conversion: a conversion into a fresh register before each of the first
// two readers, which then read it; the third keeps reading the register.
// The integer keeps its low bits (a move); the float is converted (the
// conversion kind, format 2 taking opcode 301). Each conversion writes the
// definition's channels: one that wrote none would be dead to liveness.
TEST(OperandFormatResolution, UntypedDefinitionsAreConvertedBeforeTheirReaders) {
    Kit kit;
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    Reconciled r = Reconcile(kit, b, 2, false, 0, {{2, kIRTypeS32}, {1, kIRTypeFloat}, {2, 7}});
    r.producer->Destination(0).channel = 0xF;
    ASSERT_EQ(Resolve(kit), kStatusOk);
    const uint32_t expected[] = {41, 301};
    const uint32_t kinds[] = {0, 16};
    for (uint32_t k = 0; k < 2; ++k) {
        IRPosition at = PositionOf(b, r.readers[k]);
        IRInstruction* conversion = at->previous->instruction;
        EXPECT_EQ(conversion->opcode, expected[k]);
        EXPECT_EQ(conversion->kindId, kinds[k]);
        EXPECT_EQ(conversion->Destination(0).channel & 0xF, 0xF);
        EXPECT_EQ(conversion->Source(0).value, 20u);
        EXPECT_EQ(conversion->Source(0).Packing(), 2);
        EXPECT_GE(conversion->Destination(0).value, 100u);
        EXPECT_EQ(conversion->Destination(0).Packing(), r.readers[k]->Source(0).Packing());
        EXPECT_EQ(r.readers[k]->Source(0).value, conversion->Destination(0).value);
    }
    EXPECT_NE(r.readers[0]->Source(0).value, r.readers[1]->Source(0).value);
    EXPECT_EQ(r.readers[2]->Source(0).value, 20u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

// r20 := op (r1, r2) of the type with a pinned destination of the pair,
// and readers of r20 wanting the given pairs.
struct Web {
    KitInstruction* definition;
    std::vector<KitInstruction*> readers;
};
Web IntegerWeb(Kit& kit, IRBlock* b, OperandFormatSetting held,
               std::vector<OperandFormatSetting> wanted) {
    Web w;
    w.definition = Operation(kit, b, 341, 20);
    w.definition->resultType = kIRTypeS32;
    w.definition->dataType = kIRTypeS32;
    Format(w.definition->Destination(0), held.format, held.packed != 0);
    w.definition->Destination(0).flags |= kOperandImmediate;  // pinned
    uint32_t d = 30;
    for (const OperandFormatSetting& want : wanted)
        w.readers.push_back(Reader(kit, b, d++, want, kIRTypeS32));
    kit.Finish();
    return w;
}

CompilerStatus ResolveWebs(Kit& kit) {
    return RunStep(kit, &OperandFormatPass::ResolveWebs);
}

// A pinned integer definition held as format 2 packed, read twice as
// format 1 unpacked (which the readers cannot widen): one conversion after
// the definition that both readers read. Read as format 2 packed from
// format 1 packed needs none.
TEST(OperandFormatWebs, ReadersThatCannotAdoptTheDefinitionShareOneConversion) {
    Kit kit;
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    Web w = IntegerWeb(kit, b, {2, 1}, {{1, 0}, {1, 0}});
    ASSERT_EQ(ResolveWebs(kit), kStatusOk);
    IRInstruction* conversion = b->Begin()->next->instruction;
    ASSERT_EQ(conversion->opcode, 300u);
    EXPECT_EQ(conversion->Source(0).value, 20u);
    EXPECT_EQ(conversion->Destination(0).Packing(), 1);
    EXPECT_FALSE(conversion->Destination(0).HasHalfFlag());
    EXPECT_EQ(conversion->Source(0).Packing(), 2);
    for (KitInstruction* r : w.readers)
        EXPECT_EQ(r->Source(0).value, conversion->Destination(0).value);
    EXPECT_TRUE(kit.UseDefConsistent());

    Kit other;
    IRBlock* c = other.Blocks(1)[0];
    Web v = IntegerWeb(other, c, {1, 1}, {{2, 1}});
    const size_t before = Kit::Opcodes(c).size();
    ASSERT_EQ(ResolveWebs(other), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(c).size(), before);
    EXPECT_EQ(v.readers[0]->Source(0).value, 20u);
}

// A register without uses: its web is left alone, and its definition is
// asked for format 0; a register whose uses agree with it leaves the
// worklist without touching other entries.
TEST(OperandFormatWebs, AgreeingAndUnreadRegistersAreLeftAlone) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* unread = Operation(kit, b, 165, 20);
    Format(unread->Destination(0), 2, true);
    KitInstruction* agreed = Operation(kit, b, 165, 21);
    Format(agreed->Destination(0), 1, true);
    KitInstruction* reader = Operation(kit, b, 165, 22);
    Kit::SetSource(reader, 0, Reg{21});
    reader->Source(0).flags = 0;
    Format(reader->Source(0), 1, true);
    kit.Store(b, Reg{22});
    kit.Finish();
    OperandFormatPass* pass = nullptr;
    ASSERT_EQ(CreateOperandFormatPass(kit.program, &pass), kStatusOk);
    RegisterSet worklist;
    worklist.Insert(21, 1);
    worklist.Insert(40, 1);
    EXPECT_EQ(pass->ProcessRegisterWeb(21, &worklist), kStatusOk);
    EXPECT_FALSE(worklist.Contains(21));
    EXPECT_TRUE(worklist.Contains(40));
    EXPECT_EQ(pass->ProcessRegisterWeb(20, &worklist), kStatusOk);
    EXPECT_EQ(unread->Destination(0).Packing(), 2);
    EXPECT_EQ(pass->AlignDestinationWithUses(unread, 0), kStatusOk);
    EXPECT_EQ(unread->Destination(0).Packing(), 0);
    EXPECT_FALSE(unread->Destination(0).HasHalfFlag());
    ReleaseOperandFormatPass(&pass);
}

// A float version of format 1 packed made from a format-0 one: through
// format 1 unpacked on family 11, directly on family 12.
TEST(OperandFormatWebs, PackedVersionsOfUnformattedValues) {
    for (uint32_t family : {11u, 12u}) {
        Kit kit(0, family);
        kit.layout->registersAfterPayload = 100;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Store(b, Reg{1});
        kit.Finish();
        OperandFormatPass* pass = nullptr;
        ASSERT_EQ(CreateOperandFormatPass(kit.program, &pass), kStatusOk);
        int64_t slots[5] = {-1, -1, -1, -1, 5};
        ASSERT_EQ(
            pass->MaterializeVersion(slots, b, b->Begin(), {1, 1}, kIRTypeFloat, 8, 1, 0, true),
            kStatusOk);
        ReleaseOperandFormatPass(&pass);
        const std::vector<uint32_t> opcodes = Kit::Opcodes(b);
        EXPECT_EQ(opcodes.size(), family == 11 ? 3u : 2u) << family;
        EXPECT_NE(slots[2], -1);
        EXPECT_EQ(slots[3] != -1, family == 11);
        IRInstruction* last = b->Begin()->instruction;
        if (family == 11) {
            last = b->Begin()->next->instruction;
            EXPECT_EQ(last->Source(0).value, static_cast<uint32_t>(slots[3]));
        } else {
            EXPECT_EQ(last->Source(0).value, 5u);
        }
        EXPECT_EQ(last->Destination(0).value, static_cast<uint32_t>(slots[2]));
        EXPECT_TRUE(last->Destination(0).HasHalfFlag());
    }
}

// A web without definitions is format 0 unpacked: a copy that reads it
// packed gets a conversion at the start of the entry block.
TEST(OperandFormatWebs, UndefinedWebsConvertAtTheEntry) {
    Kit kit;
    kit.layout->registersAfterPayload = 100;
    std::vector<IRBlock*> blocks = kit.Diamond();
    KitInstruction* copy = kit.Make(16, 18, 1, 1);
    copy->Destination(0).value = 30;
    copy->Destination(0).registerCount = 1;
    Format(copy->Destination(0), 1, true);
    Kit::SetSource(copy, 0, Reg{1});
    copy->Source(0).flags = 0;
    Format(copy->Source(0), 1, true);
    kit.Append(blocks[1], copy);
    kit.Store(blocks[1], Reg{30});
    kit.Finish();
    ASSERT_EQ(ResolveWebs(kit), kStatusOk);
    IRInstruction* first = blocks[0]->Begin()->instruction;
    ASSERT_EQ(first->opcode, 306u);
    EXPECT_EQ(first->Source(0).value, 1u);
    EXPECT_EQ(first->Source(0).Packing(), 0);
    EXPECT_EQ(copy->Source(0).value, first->Destination(0).value);
    EXPECT_TRUE(kit.UseDefConsistent());
}

}  // namespace
