// The shared steps on hand-built IR: renumbering with merge elimination,
// interference nodes and flag alignment, bank assignment, the constant
// analysis, spill code insertion, the clean-up of redundant fills and copy
// coalescing.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_program.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/kind7_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/regalloc/allocation_steps.h"
#include "compiler/regalloc/colouring_register_allocator.h"
#include "compiler/regalloc/constant_register_analysis.h"
#include "compiler/regalloc/matrix_interference_graph.h"
#include "compiler/regalloc/node_banks.h"
#include "compiler/regalloc/register_node.h"
#include "compiler/regalloc/spill_code_inserter.h"
#include "tests/compiler/regalloc/allocation_checker.h"

namespace regalloc_test {
namespace {

struct Renumbered {
    RegisterNodeArray* nodes = nullptr;
    RegisterIndexMap* map = nullptr;
    ~Renumbered() {
        RegisterNodeArray::Destroy(&nodes);
        ReleaseRegisterIndexMap(&map);
    }
};

CompilerStatus Renumber(Kit& kit, uint32_t virtualEnd, Renumbered* out) {
    kit.layout->VirtualRegisterCount() = virtualEnd - kit.layout->fixedRegisterCount;
    kit.layout->RunningRegisterCount() = 0;
    out->nodes = RegisterNodeArray::Create(virtualEnd);
    return RenumberVirtualRegisters(kit.program, &out->nodes, &out->map, kit.program->useDefTable);
}

TEST(Renumbering, DenseNumbersConsecutiveValuesAndMerges) {
    Kit kit(2);
    std::vector<IRBlock*> b = kit.Blocks(2);
    Kit::Edge(b[0], b[1]);
    kit.Constant(b[0], 10, 1);                                        // first virtual
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{20, 4}, Reg{10}, Reg{10});  // four registers
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{30}, Reg{20}, Reg{25});     // 25 has no definition
    kit.Phi(b[1], 40, {1});                                           // merges into fixed 1
    kit.Store(b[1], Reg{40}, Reg{30});
    kit.Finish();
    Renumbered r;
    ASSERT_EQ(Renumber(kit, 41, &r), kStatusOk);
    // Fixed 0, 1; then 10 -> 2, 20 -> 3..6, 30 -> 7, 40 -> 8 before its merge
    // makes it stand for 1; 25 -> 0.
    EXPECT_EQ(kit.layout->RunningRegisterCount(), 9u);
    const std::vector<IRInstruction*> head = [&] {
        std::vector<IRInstruction*> v;
        for (IRPosition n = b[0]->Begin(); n != b[0]->End(); n = n->next) v.push_back(n->instruction);
        return v;
    }();
    EXPECT_EQ(head[0]->Destination(0).value, 2u);
    EXPECT_EQ(head[1]->Destination(0).value, 3u);
    EXPECT_EQ(head[2]->Destination(0).value, 7u);
    EXPECT_EQ(head[2]->Source(1).value, 0u);
    EXPECT_EQ(Kit::Opcodes(b[1]), std::vector<uint32_t>({ir_kit::kStore}));
    EXPECT_EQ(b[1]->Begin()->instruction->Source(0).value, 1u);
    EXPECT_EQ(r.nodes->Count(), 9u);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(r.nodes->Value(k), k);
    EXPECT_EQ(b[1]->merges.nodeCount, 0u);
}

// Values defined without being computed (entry definitions of registers
// read before any write) have one register in their definition; read as
// two registers each, they take two numbers each, so that the reads of
// neighbouring values do not overlap.
TEST(Renumbering, UndefinedValuesTakeTheRegistersTheirReadersRead) {
    Kit kit(2);
    IRBlock* b = kit.NewBlock();
    for (uint32_t r : {10u, 11u}) {
        IRInstruction* d = nullptr;
        ASSERT_EQ(CreateKind31Instruction(&kit.program->arena, 1034, 1, &d, kit.platform),
                  kStatusOk);
        d->Destination(0).value = r;
        d->Destination(0).registerCount = 1;
        kit.Append(b, d);
    }
    kit.Op(b, ir_kit::kIntegerAdd, Reg{20, 2}, Reg{10, 2}, Reg{11, 2});
    kit.Store(b, Reg{20, 2});
    kit.Finish();
    Renumbered r;
    ASSERT_EQ(Renumber(kit, 21, &r), kStatusOk);
    // Fixed 0, 1; then 10 -> 2..3, 11 -> 4..5, 20 -> 6..7.
    EXPECT_EQ(kit.layout->RunningRegisterCount(), 8u);
    IRPosition p = b->Begin();
    EXPECT_EQ(p->instruction->Destination(0).value, 2u);
    EXPECT_EQ(p->instruction->Destination(0).registerCount, 2u);
    p = p->next;
    EXPECT_EQ(p->instruction->Destination(0).value, 4u);
    EXPECT_EQ(p->instruction->Destination(0).registerCount, 2u);
    p = p->next;
    EXPECT_EQ(p->instruction->Source(0).value, 2u);
    EXPECT_EQ(p->instruction->Source(1).value, 4u);
    EXPECT_EQ(p->instruction->Destination(0).value, 6u);
}

TEST(Renumbering, MergeOfTwoFixedRegistersStaysAMove) {
    Kit kit(4);
    std::vector<IRBlock*> b = kit.Blocks(2);
    Kit::Edge(b[0], b[1]);
    kit.Phi(b[1], 2, {3});
    kit.Store(b[1], Reg{2});
    kit.Finish();
    Renumbered r;
    ASSERT_EQ(Renumber(kit, 4, &r), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b[1]), std::vector<uint32_t>({kIROpcodeMove, ir_kit::kStore}));
}

struct MatrixGraph {
    explicit MatrixGraph(uint32_t n) { CreateMatrixInterferenceGraph(n, &g, MakeCompilerPlatformRecord(12)); }
    ~MatrixGraph() { ReleaseMatrixInterferenceGraph(&g); }
    MatrixInterferenceGraph* g = nullptr;
};

TEST(InterferenceNodes, OverlapsJoinAndFlagsTakeTheirQuarterAlignment) {
    Kit kit(0);
    IRBlock* b = kit.NewBlock();
    kit.Store(b, Reg{4, 4});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{6, 2}, Reg{1}, Reg{1});
    IRInstruction* compare = kit.Make(16, 344, 1, 2, 1, 0);
    compare->Destination(0).value = 12;
    compare->Destination(0).registerCount = 1;
    compare->Source(0).value = 1;
    compare->Source(1).value = 1;
    compare->ExtraDestination(0).value = 20;
    compare->ExtraDestination(0).registerCount = 1;
    compare->channelGroup = 2;
    kit.Append(b, compare);
    RegisterNodeArray* nodes = RegisterNodeArray::CreateIdentity(24);
    MatrixGraph graph(24);
    uint8_t table[24] = {};
    ASSERT_EQ(BuildInterferenceNodes(kit.program, nodes, nullptr, false, true, table, 24, graph.g),
              kStatusOk);
    RegisterGroup* joined = graph.g->NodeOfRegister(4);
    EXPECT_EQ(joined, graph.g->NodeOfRegister(7));
    EXPECT_EQ(joined->firstRegister, 4u);
    EXPECT_EQ(joined->length, 4u);
    RegisterGroup* flag = graph.g->NodeOfRegister(20);
    EXPECT_EQ(flag->accessTag, 2u);
    EXPECT_EQ(flag->alignmentState, 2u);  // quarter 2 at an even offset: odd register
    EXPECT_EQ(CheckOperandAlignment(graph.g, b->Begin()->instruction, nodes), 0u);
    RegisterNodeArray::Destroy(&nodes);
}

TEST(NodeBanks, PartnersSteerBanksAndFixedRegistersKeepTheirs) {
    // A single-register node whose only partner has bank 0 gets bank 3; a
    // two-register node gets bank 2 (its last register then lies in bank 3).
    for (uint32_t size : {1u, 2u}) {
        Kit kit(4);
        IRBlock* b = kit.NewBlock();
        IRInstruction* mad = kit.Make(16, 363, 1, 3);
        mad->Destination(0).value = 30;
        mad->Source(0).value = 0;  // fixed register 0: bank 0
        mad->Source(1).value = 8;
        mad->Source(1).registerCount = static_cast<uint8_t>(size);
        mad->Source(2).value = 9 + size;
        kit.Append(b, mad);
        MatrixGraph graph(40);
        ASSERT_EQ(graph.g->AddRegisterRange(0, 1, 1), kStatusOk);
        ASSERT_EQ(graph.g->AddRegisterRange(8, size, 1), kStatusOk);
        ASSERT_EQ(AssignNodeBanks(kit.program, kit.layout, nullptr, graph.g, 1, kit.platform), kStatusOk);
        EXPECT_EQ(graph.g->NodeOfRegister(0)->allocatorByte, 0u);
        EXPECT_EQ(graph.g->NodeOfRegister(8)->allocatorByte, size == 1 ? 3u : 2u) << size;
    }
    EXPECT_EQ(RegisterBank(65, 1), 3u);
    EXPECT_EQ(RegisterBank(130, 2), 3u);
}

TEST(ConstantAnalysis, SameImmediatesStayConstantAndCopiesFollow) {
    Kit kit(0);
    std::vector<IRBlock*> b = kit.Blocks(2);
    Kit::Edge(b[0], b[1]);
    kit.Constant(b[0], 1, 7);
    kit.Constant(b[0], 1, 7);  // same value
    kit.Constant(b[0], 2, 7);
    kit.Constant(b[0], 2, 8);  // different value
    kit.Move(b[0], 3, 1);      // copy of a constant
    kit.Op(b[1], ir_kit::kIntegerAdd, Reg{4}, Reg{1}, Reg{1});
    kit.Move(b[1], 5, 4);
    ConstantRegisterAnalysis* a = nullptr;
    ASSERT_EQ(CreateConstantRegisterAnalysis(kit.program, nullptr, 8, &a), kStatusOk);
    ASSERT_EQ(a->Run(), kStatusOk);
    EXPECT_EQ(a->State(1), ConstantRegisterAnalysis::kConstant);
    EXPECT_EQ(a->State(2), ConstantRegisterAnalysis::kVarying);
    EXPECT_EQ(a->State(3), ConstantRegisterAnalysis::kConstant);
    EXPECT_EQ(a->FindDefinition(3), a->FindDefinition(1));
    EXPECT_EQ(a->State(4), ConstantRegisterAnalysis::kVarying);
    EXPECT_EQ(a->State(5), ConstantRegisterAnalysis::kVarying);
    EXPECT_EQ(a->State(6), ConstantRegisterAnalysis::kUnseen);
    ReleaseConstantRegisterAnalysis(&a);
}

// A scratch read (106, into reg) or write (108, from reg) of count slots.
Kind7Instruction* Scratch(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t reg, uint32_t count,
                          uint32_t slot, uint32_t elementType = 2) {
    IRInstruction* made = nullptr;
    EXPECT_EQ(CreateKind7Instruction(&kit.program->arena, opcode, 8, count, elementType, &made,
                                     kit.platform),
              kStatusOk);
    Kind7Instruction* i = static_cast<Kind7Instruction*>(made);
    if (opcode == 106) {
        i->Destination(0).value = reg;
    } else {
        i->Source(1).value = reg;
    }
    i->Source(i->SlotSource()).value = slot;
    kit.Append(b, i);
    return i;
}

TEST(FillCleanUp, ReadsOfHeldSlotsBecomeMovesUnlessTheRangesTouch) {
    for (uint32_t destination : {30u, 22u}) {
        Kit kit(0);
        IRBlock* b = kit.NewBlock();
        Scratch(kit, b, 108, 20, 2, 5);
        Scratch(kit, b, 106, destination, 2, 5);
        SpillCodeInserter* inserter = nullptr;
        ASSERT_EQ(CreateSpillCodeInserter(kit.program, nullptr, &inserter, kit.platform), kStatusOk);
        ASSERT_EQ(inserter->RemoveRedundantFills(2, 64), kStatusOk);
        if (destination == 30) {
            EXPECT_EQ(Kit::Opcodes(b), std::vector<uint32_t>({108, kIROpcodeMove, kIROpcodeMove}));
            // The copies write whole registers: liveness keeps them.
            for (IRPosition p = b->Begin()->next; p != b->End(); p = p->next) {
                EXPECT_EQ(p->instruction->Destination(0).channel, kFullWriteMask);
                EXPECT_EQ(p->instruction->Source(0).channel, kIdentitySwizzle);
            }
        } else {
            EXPECT_EQ(Kit::Opcodes(b), std::vector<uint32_t>({108, 106}));
        }
        ReleaseSpillCodeInserter(&inserter);
    }
}

// A 64-bit scratch read (element type 3) of slots a register pair holds
// becomes one 64-bit move of the second kind-16 chain, of two registers an
// operand, on every family.
TEST(FillCleanUp, AHeldDoubleReadBecomesOneDoubleMove) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        Kit kit(0, family);
        IRBlock* b = kit.NewBlock();
        Scratch(kit, b, 108, 20, 2, 5, 3);
        Scratch(kit, b, 106, 30, 2, 5, 3);
        SpillCodeInserter* inserter = nullptr;
        ASSERT_EQ(CreateSpillCodeInserter(kit.program, nullptr, &inserter, kit.platform), kStatusOk);
        ASSERT_EQ(inserter->RemoveRedundantFills(2, 64), kStatusOk) << family;
        ASSERT_EQ(Kit::Opcodes(b), std::vector<uint32_t>({108, 577})) << family;
        IRInstruction* move = b->End()->previous->instruction;
        EXPECT_EQ(move->kindId, 16) << family;
        EXPECT_EQ(move->simdWidth, 8) << family;
        EXPECT_EQ(move->Destination(0).value, 30u) << family;
        EXPECT_EQ(move->Destination(0).registerCount, 2) << family;
        EXPECT_EQ(move->Source(0).value, 20u) << family;
        EXPECT_EQ(move->Source(0).registerCount, 2) << family;
        ReleaseSpillCodeInserter(&inserter);
    }
}

// A 64-bit scratch read that stays lands in its staging pair before the
// dwords interleave into its target: a register of the pair no longer holds
// the slot it was filled with, so a later read of that slot stays a read;
// with the pair elsewhere the register still holds it and the read becomes
// a move.
TEST(FillCleanUp, AStagedDoubleReadEndsWhatItsStagingPairHeld) {
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (uint32_t staging : {30u, 40u}) {
            Kit kit(0, family);
            IRBlock* b = kit.NewBlock();
            Scratch(kit, b, 106, 31, 1, 16);
            Kind7Instruction* wide = Scratch(kit, b, 106, 26, 2, 17, 3);
            ASSERT_EQ(wide->destinationCount, 2) << family;
            ASSERT_EQ(wide->Destination(1).registerCount, 2) << family;
            wide->Destination(1).value = staging;
            Scratch(kit, b, 106, 47, 1, 16);
            SpillCodeInserter* inserter = nullptr;
            ASSERT_EQ(CreateSpillCodeInserter(kit.program, nullptr, &inserter, kit.platform),
                      kStatusOk);
            ASSERT_EQ(inserter->RemoveRedundantFills(2, 64), kStatusOk) << family;
            const uint32_t last = staging == 30 ? 106u : uint32_t{kIROpcodeMove};
            ASSERT_EQ(Kit::Opcodes(b), std::vector<uint32_t>({106, 106, last}))
                << family << ", staging pair at " << staging;
            if (staging == 40) {
                EXPECT_EQ(b->End()->previous->instruction->Source(0).value, 31u) << family;
                EXPECT_EQ(b->End()->previous->instruction->Destination(0).value, 47u) << family;
            }
            ReleaseSpillCodeInserter(&inserter);
        }
}

TEST(FillCleanUp, RepeatedFlagRestoresGoAndOtherFlagsCopy) {
    Kit kit(0);
    IRBlock* b = kit.NewBlock();
    const auto restore = [&](uint32_t flag, uint32_t from) {
        Kind0Instruction* i = NewArenaInstruction<Kind0Instruction>(&kit.program->arena, uint8_t{8}, 22u);
        i->sourceCount = 1;
        i->extraDestinationCount = 1;
        ASSERT_EQ(i->AllocateOperands(), kStatusOk);
        i->Source(0).value = from;
        i->Source(0).registerCount = 1;
        i->ExtraDestination(0).value = flag;
        i->ExtraDestination(0).registerCount = 1;
        kit.Append(b, i);
    };
    restore(0, 9);
    restore(0, 9);  // flag 0 already holds register 9
    restore(1, 9);  // becomes a flag-to-flag move from flag 0
    SpillCodeInserter* inserter = nullptr;
    ASSERT_EQ(CreateSpillCodeInserter(kit.program, nullptr, &inserter, kit.platform), kStatusOk);
    ASSERT_EQ(inserter->RemoveRedundantFills(2, 64), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b), std::vector<uint32_t>({22, kIROpcodeMoveAlt}));
    EXPECT_EQ(b->End()->previous->instruction->ExtraSource(0).value, 0u);
    EXPECT_EQ(b->End()->previous->instruction->ExtraDestination(0).channel, kFullWriteMask);
    ReleaseSpillCodeInserter(&inserter);
}

// The scratch sends that spill code inserts keep their operands in
// registers: the stored value's and the filled value's whole nodes and the
// header; the write's message block, a fixed destination that no spill
// store could save, is pinned as well.
TEST(SpillCodePinning, ScratchSendsAndTheirMessageBlocksStayInRegisters) {
    Kit kit(1);
    RegisterLayout* layout = kit.layout;
    layout->RunningRegisterCount() = 40;
    IRBlock* b = kit.NewBlock();
    kit.Op(b, kIROpcodeMove, Reg{20, 2}, Reg{5, 2});
    ASSERT_EQ(kit.translator.EmitSendOpcode108(0, 0, 8, b->End(), b, 21, 1, 2, 3, layout),
              kStatusOk);
    ASSERT_EQ(kit.translator.EmitSendOpcode106(0, 0, 8, b->End(), b, 3, 1, 2, 0, 30, false, layout),
              kStatusOk);
    IRInstruction* store = b->Begin()->next->instruction;
    // The write's message block, a header and one payload register, is
    // numbered from the running count.
    ASSERT_EQ(store->destinationCount, 1u);
    ASSERT_TRUE(store->IsFixedRegisterDestination(0));
    EXPECT_EQ(store->Destination(0).value, 40u);
    EXPECT_EQ(store->Destination(0).registerCount, 2u);
    MatrixInterferenceGraph* g = nullptr;
    ASSERT_EQ(CreateMatrixInterferenceGraph(64, &g, kit.platform), kStatusOk);
    for (const auto& [first, count] :
         std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {5, 2}, {20, 2}, {30, 1}, {40, 2}})
        ASSERT_EQ(g->AddRegisterRange(first, count, 1), kStatusOk);
    BitSet pinned;
    pinned.Resize(64);
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        PinSpillCodeOperands(g, p->instruction, &pinned);
    std::vector<uint32_t> members;
    for (uint32_t r = 0; r < 64; ++r)
        if (pinned.TestBit(r)) members.push_back(r);
    // The move's source stays spillable.
    EXPECT_EQ(members, std::vector<uint32_t>({0, 20, 21, 30}));
    EXPECT_TRUE(FixedDestinationComponentIsPinned(store, 0, 0));
    EXPECT_TRUE(FixedDestinationComponentIsPinned(store, 0, 1));
    ReleaseMatrixInterferenceGraph(&g);
}

TEST(CopyCoalescing, ATiedSourceThatDiesSharesTheDestinationsRegister) {
    Kit kit(2);
    IRBlock* b = kit.NewBlock();
    kit.Constant(b, 3, 11);
    kit.Constant(b, 4, 5);
    ir_kit::KitInstruction* partial = kit.Op(b, ir_kit::kIntegerAdd, Reg{5}, Reg{4}, Reg{4});
    partial->implicitRead = 1;
    partial->InsertTiedRegularSource(1);
    partial->Source(partial->sourceCount - 1).value = 3;
    kit.program->useDefTable->AddUse(3, partial);
    kit.Store(b, Reg{5});
    kit.Finish();
    BackEndProgram* owner = new BackEndProgram(nullptr, 2, 2);
    for (uint32_t o : {9u, 10u, 11u, 12u, 13u}) owner->GetCompileOptions()[o] = 1;
    kit.layout->VirtualRegisterCount() = 4;
    kit.layout->RunningRegisterCount() = 0;
    RegisterLimits limits;
    ColouringRegisterAllocator* a = nullptr;
    ASSERT_EQ(CreateColouringRegisterAllocator(&limits, kit.program, owner, &a, kit.platform), kStatusOk);
    RunOutputs outputs;
    ASSERT_EQ(a->Run(outputs.Arguments(kit.program, 16, 1, 1)), kStatusOk);
    EXPECT_EQ(partial->Destination(0).value, partial->Source(partial->sourceCount - 1).value);
    ReleaseColouringRegisterAllocator(&a);
    delete owner;
}

// A pinned member of a spilled group keeps its register, yet once a fill
// reads the group back, the fill's slot must hold that member's value: its
// definitions get stores wherever the fill lies. r3 (pinned) and r4 form the
// spilled group. Diamond: r3 is defined before the branch and read after the
// join. Loop: r3 is read at the top of the loop and defined again below,
// so the next pass's fill reads the value of the loop's own definition,
// not the one before the loop. The evaluator throws on a fill of a slot no
// store wrote; the stored values stay.
TEST(SpillCodeInsertion, APinnedGroupMemberIsStoredForAFillInAnotherBlock) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "diamond");
        Kit kit(0);
        std::vector<IRBlock*> b;
        if (loop) {
            b = kit.Blocks(3);
            kit.Constant(b[0], 2, 3);  // the pass count
            kit.Constant(b[0], 3, 7);
            kit.Constant(b[0], 4, 11);
            Kit::Edge(b[0], b[1]);
            Kit::Edge(b[1], b[1]);
            Kit::Edge(b[1], b[2]);
            b[1]->loopHeader = b[1]->loopEnd = 1;
            kit.Op(b[1], ir_kit::kIntegerAdd, Reg{5}, Reg{3}, Reg{4});
            kit.Store(b[1], Reg{5});
            kit.Op(b[1], ir_kit::kXor, Reg{3}, Reg{5}, Imm{1});
            kit.Op(b[1], ir_kit::kIntegerAdd, Reg{4}, Reg{4}, Imm{2});
            kit.Op(b[1], ir_kit::kIntegerAdd, Reg{2}, Reg{2}, Imm{0xffffffffu});
            kit.Branch(b[1], 2);
            kit.Store(b[2], Reg{4});
        } else {
            b = kit.Blocks(4);
            Kit::Edge(b[0], b[1]);
            Kit::Edge(b[0], b[2]);
            Kit::Edge(b[1], b[3]);
            Kit::Edge(b[2], b[3]);
            kit.Constant(b[0], 3, 7);
            kit.Constant(b[0], 4, 11);
            kit.Constant(b[0], 2, 1);
            kit.Branch(b[0], 2);
            kit.Op(b[1], ir_kit::kIntegerAdd, Reg{4}, Reg{4}, Imm{1});
            kit.Op(b[2], ir_kit::kXor, Reg{4}, Reg{4}, Imm{5});
            kit.Op(b[3], ir_kit::kIntegerAdd, Reg{5}, Reg{3}, Reg{4});
            kit.Store(b[3], Reg{5});
        }
        kit.Finish();
        RemoveDeadCode(kit.program, 6);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        kit.layout->RunningRegisterCount() = 6;
        MatrixInterferenceGraph* g = nullptr;
        ASSERT_EQ(CreateMatrixInterferenceGraph(64, &g, kit.platform), kStatusOk);
        for (const auto& [first, count] :
             std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}, {3, 2}, {5, 1}})
            ASSERT_EQ(g->AddRegisterRange(first, count, 1), kStatusOk);
        BitSet spill, pinned, wide;
        spill.Resize(64);
        pinned.Resize(64);
        wide.Resize(64);
        spill.SetBit(3);
        spill.SetBit(4);
        pinned.SetBit(3);
        SpillCodeInserter* inserter = nullptr;
        ASSERT_EQ(CreateSpillCodeInserter(kit.program, nullptr, &inserter, kit.platform), kStatusOk);
        ASSERT_EQ(inserter->InsertSpillCode(g, &spill, &pinned, &wide, 0, nullptr, nullptr),
                  kStatusOk);
        ReleaseSpillCodeInserter(&inserter);
        InterferenceGraph* base = g;
        ReleaseInterferenceGraph(&base);
        std::vector<std::vector<uint32_t>> outputs;
        ASSERT_NO_THROW(outputs = ir_kit::OutputsForSeeds(kit.program, 2));
        EXPECT_EQ(outputs, expected);
    }
}

}  // namespace
}  // namespace regalloc_test
