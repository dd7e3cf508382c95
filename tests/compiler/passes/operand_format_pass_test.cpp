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

}  // namespace

namespace {

CompilerStatus Resolve(Kit& kit) {
    OperandFormatPass* pass = nullptr;
    EXPECT_EQ(CreateOperandFormatPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    ReleaseOperandFormatPass(&pass);
    return status;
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
    for (const auto& [format, type] : reads) {
        KitInstruction* r = kit.Make(16, 341, 1, 1);
        r->Destination(0).value = d;
        r->Destination(0).registerCount = 1;
        r->Source(0).value = 20;
        r->Source(0).registerCount = 1;
        r->Source(0).flags = 0;
        Format(r->Source(0), format);
        r->dataType = type;
        kit.Append(b, r);
        kit.Store(b, Reg{d++});
        out.readers.push_back(r);
    }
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
TEST(OperandFormatResolution, UntypedDefinitionsAreConvertedBeforeTheirReaders) {
    Kit kit;
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    Reconciled r = Reconcile(kit, b, 2, false, 0, {{2, kIRTypeS32}, {1, kIRTypeFloat}, {2, 7}});
    ASSERT_EQ(Resolve(kit), kStatusOk);
    const uint32_t expected[] = {41, 43};
    for (uint32_t k = 0; k < 2; ++k) {
        IRPosition at = PositionOf(b, r.readers[k]);
        IRInstruction* conversion = at->previous->instruction;
        EXPECT_EQ(conversion->opcode, expected[k]);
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

}  // namespace
