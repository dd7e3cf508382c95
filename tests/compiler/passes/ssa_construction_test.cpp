// The SSA construction: phi placement pruned by liveness, renaming with copy
// folding, registers shared across calls through entry phis and
// function-level names, the one-block scan, and the SSA invariants on random
// structured programs with calls, whose values must not change.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>

#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/ssa_construction_pass.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/structured_program.h"

namespace {

using namespace ir_kit;
using V = std::vector<uint32_t>;

// An instruction whose operands keep their registers.
class MarkedInstruction : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    uint32_t GetMarkFlag() override { return 1; }
};

constexpr uint32_t kRegisters = 16;

// IL registers 0..15; fresh names start at 16.
struct SsaKit : Kit {
    SsaKit() : Kit(kRegisters) { program->useDefTable->SetEnabled(false); }

    void FinishOnce() {
        if (!finished) Finish();
        finished = true;
    }
    // Liveness with dead code removed and call summaries, as the pipeline
    // asks before the construction.
    CompilerStatus Analyse(uint32_t n = kRegisters) {
        FinishOnce();
        return RunDataFlowAnalysisPass(program, n, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0);
    }
    CompilerStatus Run(uint32_t n = kRegisters) {
        const CompilerStatus flow = Analyse(n);
        if (!StatusSucceeded(flow)) return flow;
        return RunSsaConstruction(program, 8, n, 0);
    }
    CompilerStatus RunOneBlock(uint32_t n = kRegisters) {
        return RunSsaConstruction(program, 8, n, 1);
    }
    void DropFolded() {
        for (uint32_t f = 0; f < program->FunctionCount(); ++f)
            for (uint32_t b = 0; b < Graph(f)->BlockCount(); ++b)
                Graph(f)->Block(b)->RemoveMarkedInstructions();
    }
    bool finished = false;
    static std::vector<IRInstruction*> Phis(IRBlock* b) {
        std::vector<IRInstruction*> phis;
        for (IRPosition m = b->merges.Begin(); m != b->merges.End(); m = m->next)
            phis.push_back(m->instruction);
        return phis;
    }
};

bool Holds(IRBlock* b, const IRInstruction* i) {
    for (IRPosition n = b->Begin(); n != b->End(); n = n->next)
        if (n->instruction == i) return true;
    return false;
}

bool Dominates(IRBlock* a, IRBlock* b) {
    for (IRBlock* x = b; x != nullptr; x = x->immediateDominator == x ? nullptr : x->immediateDominator)
        if (x == a) return true;
    return false;
}

// One definition per register, every use dominated by its definition (phi
// sources at the end of their predecessor), one phi source per predecessor.
::testing::AssertionResult InSsaForm(Kit& kit) {
    std::map<uint32_t, std::pair<IRInstruction*, uint32_t>> definitions;  // where, position
    std::map<IRInstruction*, uint32_t> position;
    for (uint32_t f = 0; f < kit.program->FunctionCount(); ++f) {
        ControlFlowGraph* g = kit.Graph(f);
        for (uint32_t b = 0; b < g->BlockCount(); ++b) {
            uint32_t k = 0;
            for (IRPosition n = g->Block(b)->Begin(); n != g->Block(b)->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                position[i] = k++;
                if (i->removed) continue;
                for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
                    const uint32_t r = i->Destination(d).value;
                    if (!definitions.emplace(r, std::make_pair(i, 0)).second)
                        return ::testing::AssertionFailure() << "r" << r << " defined twice";
                }
            }
        }
    }
    for (uint32_t f = 0; f < kit.program->FunctionCount(); ++f) {
        ControlFlowGraph* g = kit.Graph(f);
        for (uint32_t b = 0; b < g->BlockCount(); ++b) {
            IRBlock* block = g->Block(b);
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (i->removed) continue;
                const bool phi = i->kindId == 34;
                if (phi && block != g->entry && i->AllSourceCount() != block->predecessors.count)
                    return ::testing::AssertionFailure() << "phi arity";
                for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
                    const IROperand& o = i->Source(s);
                    if (o.registerCount == 0 || o.IsImmediate()) continue;
                    const auto it = definitions.find(o.value);
                    if (it == definitions.end()) {
                        if (o.value >= kRegisters)
                            return ::testing::AssertionFailure()
                                   << "r" << o.value << " undefined, read by " << i->opcode
                                   << " in function " << f << " block " << b;
                        continue;  // a live-in register under its own number
                    }
                    IRInstruction* d = it->second.first;
                    if (d->block == nullptr || d->block->id >= g->BlockCount() ||
                        g->Block(d->block->id) != d->block)
                        continue;  // defined in another function
                    if (phi) {
                        if (block == g->entry) continue;
                        if (!Dominates(d->block, block->predecessors.data[s]))
                            return ::testing::AssertionFailure() << "phi source r" << o.value;
                    } else if (d->block == block ? position[d] >= position[i]
                                                 : !Dominates(d->block, block)) {
                        return ::testing::AssertionFailure() << "use of r" << o.value;
                    }
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(SsaConstruction, JoinGetsAPhiOnlyWhereTheRegisterIsLive) {
    SsaKit kit;
    auto b = kit.Diamond(9);
    kit.Constant(b[1], 1, 10);
    kit.Constant(b[1], 2, 11);
    kit.Constant(b[2], 1, 20);
    kit.Constant(b[2], 2, 21);
    kit.Store(b[3], Reg{1});
    ASSERT_EQ(kit.Run(), kStatusOk);
    const auto phis = SsaKit::Phis(b[3]);
    ASSERT_EQ(phis.size(), 1u);  // register 2 is dead after the join
    IRInstruction* phi = phis[0];
    EXPECT_EQ(phi->opcode, kIROpcodeMergeA);
    EXPECT_EQ(phi->kindFirstWord, 1u);
    EXPECT_EQ(phi->AllSourceCount(), 2u);
    EXPECT_EQ(phi->Source(0).value, b[1]->Begin()->instruction->Destination(0).value);
    EXPECT_EQ(phi->Source(1).value, b[2]->Begin()->instruction->Destination(0).value);
    EXPECT_EQ(b[3]->End()->previous->instruction->Source(0).value, phi->Destination(0).value);
    EXPECT_GE(phi->Destination(0).value, kRegisters);
    EXPECT_TRUE(InSsaForm(kit));
    // Liveness no longer holds.
    EXPECT_EQ(LiveInRegular(b[3]).Size(), 0u);
}

TEST(SsaConstruction, ExtraOperandLiveAtTheJoinGetsAnExtraPhi) {
    SsaKit kit;
    auto b = kit.Diamond(9);
    kit.Move(b[1], 4, 7, 1, true);
    KitInstruction* write = kit.Make(16, kXor, 0, 2, 1, 0);
    write->ExtraDestination(0).value = 4;
    write->ExtraDestination(0).registerCount = 1;
    Kit::SetSource(write, 0, Reg{5});
    Kit::SetSource(write, 1, Reg{6});
    kit.Append(b[2], write);
    KitInstruction* read = kit.Make(16, kStore, 0, 0, 0, 1);
    read->ExtraSource(0).value = 4;
    kit.Append(b[3], read);
    ASSERT_EQ(kit.Run(), kStatusOk);
    const auto phis = SsaKit::Phis(b[3]);
    ASSERT_EQ(phis.size(), 1u);
    EXPECT_EQ(phis[0]->opcode, kIROpcodeMergeB);
    EXPECT_EQ(phis[0]->destinationCount, 0);
    EXPECT_EQ(phis[0]->extraDestinationCount, 1);
    // The folded move hands the phi the register it read.
    EXPECT_EQ(phis[0]->Source(0).value, 7u);
    EXPECT_EQ(read->ExtraSource(0).value, phis[0]->Destination(0).value);
}

TEST(SsaConstruction, MovesFoldUnlessTheyRunInAllChannels) {
    SsaKit kit;
    IRBlock* b = kit.Blocks(2)[0];
    Kit::Edge(b, kit.Graph()->Block(1));
    kit.Op(b, kIntegerAdd, Reg{1}, Reg{2}, Reg{3});
    IRInstruction* first = kit.Move(b, 4, 1);
    IRInstruction* second = kit.Move(b, 5, 4);
    IRInstruction* all = kit.Move(b, 6, 5);
    all->flags |= kInstructionAllChannels;
    // Two definitions in one block: the second name is what follows.
    kit.Op(b, kIntegerAdd, Reg{7}, Reg{5}, Reg{6});
    KitInstruction* last = kit.Op(b, kIntegerAdd, Reg{7}, Reg{7}, Imm{1});
    KitInstruction* store = kit.Store(kit.Graph()->Block(1), Reg{5}, Reg{7});
    ASSERT_EQ(kit.Run(), kStatusOk);
    const uint32_t sum = b->Begin()->instruction->Destination(0).value;
    // The folded moves leave the block.
    EXPECT_FALSE(Holds(b, first));
    EXPECT_FALSE(Holds(b, second));
    EXPECT_TRUE(Holds(b, all));
    EXPECT_FALSE(all->removed);
    EXPECT_EQ(all->Source(0).value, sum);
    EXPECT_NE(all->Destination(0).value, 6u);
    EXPECT_EQ(store->Source(0).value, sum);
    EXPECT_EQ(store->Source(1).value, last->Destination(0).value);
    EXPECT_TRUE(InSsaForm(kit));
}

// Registers that arrive with the thread (a payload, read before any write)
// rotated under a branch through a temporary: the join's phis take the
// rotated values, no instruction is left writing an arriving register, and
// after the dead-code sweep and the liveness that follow the construction
// both paths store what they stored before.
TEST(SsaConstruction, ArrivingRegistersRotatedUnderABranchKeepTheirValues) {
    for (const uint32_t taken : {0u, 1u}) {
        SCOPED_TRACE(taken);
        SsaKit kit;
        auto b = kit.Diamond(9);
        kit.Move(b[1], 13, 6);
        kit.Move(b[1], 6, 4);
        kit.Move(b[1], 4, 2);
        kit.Move(b[1], 2, 13);
        kit.Store(b[3], Reg{2}, Reg{4}, Reg{6});
        kit.FinishOnce();
        auto run = [&] {
            Evaluator evaluator(kit.program, 5);
            evaluator.sharedInputs[9] = taken;
            return evaluator.Run();
        };
        const std::vector<uint32_t> before = run();
        ASSERT_EQ(before.size(), 3u);
        ASSERT_EQ(kit.Run(), kStatusOk);
        for (uint32_t k = 0; k < kit.Graph()->BlockCount(); ++k)
            for (IRPosition n = kit.Graph()->Block(k)->Begin(); n != kit.Graph()->Block(k)->End();
                 n = n->next)
                for (uint32_t d = 0; d < n->instruction->AllDestinationCount(); ++d)
                    EXPECT_GE(n->instruction->Destination(d).value, kRegisters)
                        << "block " << k << " writes r" << n->instruction->Destination(d).value;
        // Along the rotating edge the phis of 2, 4 and 6 read 6, 2 and 4.
        std::map<uint32_t, uint32_t> rotated;
        for (IRInstruction* phi : SsaKit::Phis(b[3])) {
            ASSERT_EQ(phi->AllSourceCount(), 2u);
            const uint32_t edge = b[3]->predecessors.data[0] == b[1] ? 0 : 1;
            rotated[phi->kindFirstWord] = phi->Source(edge).value;
        }
        EXPECT_EQ(rotated, (std::map<uint32_t, uint32_t>{{2, 6}, {4, 2}, {6, 4}}));
        DeadCodeEliminationPass* sweep = nullptr;
        ASSERT_EQ(CreateDeadCodeEliminationPass(kit.program, &sweep), kStatusOk);
        EXPECT_EQ(sweep->Run(), kStatusOk);
        ReleaseDeadCodeEliminationPass(&sweep);
        ASSERT_EQ(
            RunDataFlowAnalysisPass(kit.program, 4 * kRegisters, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0),
            kStatusOk);
        EXPECT_TRUE(InSsaForm(kit));
        EXPECT_EQ(run(), before);
    }
}

TEST(SsaConstruction, CallSharesRegistersThroughEntryPhisAndExitNames) {
    SsaKit kit;
    IRBlock* mainBlock = kit.NewBlock(0);
    kit.Constant(mainBlock, 2, 5);
    kit.AddFunction(7);
    kit.units.back()->callSiteCount = 1;
    IRBlock* body = kit.NewBlock(1);
    // The callee reads 2 and writes 1 and 3; the caller reads 1 and 3 after
    // the call.
    kit.Op(body, kIntegerAdd, Reg{1}, Reg{2}, Imm{1});
    kit.Constant(body, 3, 8);
    kit.Flow(body, 53);  // the exit copies go before the last instruction
    kit.Call(mainBlock, 7);
    KitInstruction* after = kit.Store(mainBlock, Reg{1}, Reg{3});
    // Register 9 is written by both functions but the main program is never
    // called: it gets no function-level name there.
    kit.Constant(mainBlock, 9, 1);
    kit.Constant(body, 9, 2);
    kit.Store(body, Reg{9});
    ASSERT_EQ(kit.Analyse(), kStatusOk);
    // As when the call's writes end the caller's live range of 3.
    LiveInRegular(mainBlock).ClearBit(3);
    ASSERT_EQ(RunSsaConstruction(kit.program, 8, kRegisters, 0), kStatusOk);

    // Entry phis with one source per call site for the shared registers.
    std::map<uint32_t, IRInstruction*> phis;
    for (IRInstruction* p : SsaKit::Phis(body)) phis[p->kindFirstWord] = p;
    ASSERT_TRUE(phis.count(1) && phis.count(2) && phis.count(3));
    EXPECT_EQ(phis[2]->AllSourceCount(), 1u);
    EXPECT_EQ(phis[2]->Source(0).value, mainBlock->Begin()->instruction->Destination(0).value);
    // Register 3 reaches the call with no name: a zero move before the call.
    IRPosition call = mainBlock->Begin()->next->next;
    ASSERT_EQ(call->instruction->opcode, kCall);
    IRInstruction* zero = call->previous->instruction;
    EXPECT_EQ(zero->opcode, 301u);
    EXPECT_EQ(phis[3]->Source(0).value, zero->Destination(0).value);
    EXPECT_EQ(phis[1]->Source(0).value, 1u);  // live-in: its own number
    // The exit copies hold the function-level names, which the caller reads
    // after the call.
    IRInstruction* copy1 = body->End()->previous->previous->previous->instruction;
    IRInstruction* copy3 = body->End()->previous->previous->instruction;
    ASSERT_EQ(copy1->opcode, kIROpcodeMove);
    ASSERT_EQ(copy3->opcode, kIROpcodeMove);
    EXPECT_FALSE(copy1->removed);
    EXPECT_EQ(after->Source(0).value, copy1->Destination(0).value);
    EXPECT_EQ(after->Source(1).value, copy3->Destination(0).value);
    EXPECT_EQ(copy1->Destination(0).subRegister & 0x40, 0);
    EXPECT_FALSE(phis.count(9));
    EXPECT_EQ(kit.program->Function(1)->callSiteCounter, 1u);
    EXPECT_EQ(kit.program->Function(1)->GetRegisterMap(), nullptr);
    EXPECT_EQ(FunctionSetOf(kit.program->Function(1), kTransitiveDefsRegular).Size(), 0u);
    EXPECT_TRUE(InSsaForm(kit));
}

TEST(SsaConstruction, CallToAnExtraPhiGetsAnInitialValue) {
    SsaKit kit;
    IRBlock* mainBlock = kit.NewBlock(0);
    kit.AddFunction(3);
    kit.units.back()->callSiteCount = 1;
    IRBlock* body = kit.NewBlock(1);
    // The callee writes extra register 6, which the caller reads afterwards.
    KitInstruction* write = kit.Make(16, kXor, 0, 2, 1, 0);
    write->ExtraDestination(0).value = 6;
    write->ExtraDestination(0).registerCount = 1;
    Kit::SetSource(write, 0, Reg{5});
    Kit::SetSource(write, 1, Reg{5});
    kit.Append(body, write);
    kit.Flow(body, 53);
    kit.Call(mainBlock, 3);
    KitInstruction* read = kit.Make(16, kStore, 0, 0, 0, 1);
    read->ExtraSource(0).value = 6;
    kit.Append(mainBlock, read);
    ASSERT_EQ(kit.Analyse(), kStatusOk);
    LiveInExtra(mainBlock).ClearBit(6);
    ASSERT_EQ(RunSsaConstruction(kit.program, 8, kRegisters, 0), kStatusOk);
    IRInstruction* phi = nullptr;
    for (IRInstruction* p : SsaKit::Phis(body))
        if (p->kindFirstWord == 6) phi = p;
    ASSERT_NE(phi, nullptr);
    EXPECT_EQ(phi->opcode, kIROpcodeMergeB);
    IRInstruction* before = mainBlock->Begin()->instruction;
    EXPECT_EQ(before->opcode, 1035u);
    EXPECT_EQ(phi->Source(0).value, before->Destination(0).value);
    IRInstruction* copy = body->End()->previous->previous->instruction;
    EXPECT_EQ(copy->opcode, kIROpcodeMoveAlt);
    EXPECT_EQ(read->ExtraSource(0).value, copy->Destination(0).value);
}

TEST(SsaConstruction, SelfPairingNeedsTheCallsOtherUnitsFlag) {
    for (uint8_t flag : {0, 1}) {
        SsaKit kit;
        IRBlock* mainBlock = kit.NewBlock(0);
        kit.AddFunction(5);
        kit.units.back()->callSiteCount = 1;
        kit.units.back()->callsOtherUnits = flag;
        IRBlock* body = kit.NewBlock(1);
        kit.Op(body, kIntegerAdd, Reg{4}, Reg{4}, Imm{1});  // only the callee uses 4
        kit.Store(body, Reg{4});
        kit.Call(mainBlock, 5);
        ASSERT_EQ(kit.Run(), kStatusOk);
        bool shared = false;
        for (IRInstruction* p : SsaKit::Phis(body)) shared = shared || p->kindFirstWord == 4;
        EXPECT_EQ(shared, flag == 1);
    }
}

TEST(SsaConstruction, OneBlockProgram) {
    SsaKit kit;
    IRBlock* b = kit.NewBlock();
    kit.layout->fixedRegisterCount = 8;  // IL registers 0..7
    kit.layout->registersAfterPayload = 3;
    IRInstruction* move = kit.Move(b, 9, 2);  // from an IL register never written
    KitInstruction* add = kit.Op(b, kIntegerAdd, Reg{10}, Reg{9}, Reg{12});
    KitInstruction* extraRead = kit.Make(16, kStore, 0, 0, 0, 1);
    extraRead->ExtraSource(0).value = 13;
    kit.Append(b, extraRead);
    MarkedInstruction* marked = kit.Make<MarkedInstruction>(16, kIntegerAdd, 1, 2);
    marked->Destination(0).value = 10;
    marked->Destination(0).registerCount = 1;
    Kit::SetSource(marked, 0, Reg{10});
    Kit::SetSource(marked, 1, Reg{3});
    kit.Append(b, marked);
    KitInstruction* store = kit.Store(b, Reg{10}, Reg{9});
    ASSERT_EQ(kit.RunOneBlock(16), kStatusOk);
    (void)move;
    // The move is gone; its reader reads the IL register.
    EXPECT_EQ(add->Source(0).value, 2u);
    // A read of 12 before any write: an initial value 1034 before the reader.
    const V expected{1034, kIntegerAdd, 1035, kStore, kIntegerAdd, kStore};
    EXPECT_EQ(Kit::Opcodes(b), expected);
    IRInstruction* initial = b->Begin()->instruction;
    EXPECT_EQ(initial->Destination(0).value, 11u);  // L + C, then onward in order
    EXPECT_EQ(add->Source(1).value, 11u);
    EXPECT_EQ(add->Destination(0).value, 12u);
    EXPECT_EQ(extraRead->ExtraSource(0).value, 13u);
    // The marked instruction keeps its sources; its destination is fresh.
    EXPECT_EQ(marked->Source(0).value, 10u);
    EXPECT_EQ(marked->Destination(0).value, 14u);
    EXPECT_EQ(store->Source(0).value, 14u);
    EXPECT_EQ(store->Source(1).value, 2u);
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(12), add);
    EXPECT_EQ(kit.program->useDefTable->CountUses(2), 2u);
}

// A copy whose channels a later partial write keeps is not folded: the
// write keeps reading the copy, not the copied register.
TEST(SsaConstruction, OneBlockCopyKeptByAPartialWriteStays) {
    SsaKit kit;
    IRBlock* b = kit.NewBlock();
    kit.layout->fixedRegisterCount = 8;
    kit.layout->registersAfterPayload = 3;
    kit.Move(b, 9, 2);
    KitInstruction* partial = kit.Make(16, kIntegerAdd, 1, 3);
    partial->Destination(0).value = 9;
    partial->Destination(0).registerCount = 1;
    Kit::SetSource(partial, 0, Reg{1});
    Kit::SetSource(partial, 1, Reg{1});
    Kit::SetSource(partial, 2, Reg{9});
    partial->tiedSourceCount = 1;
    kit.Append(b, partial);
    kit.Store(b, Reg{9}, Reg{2});
    ASSERT_EQ(kit.RunOneBlock(16), kStatusOk);
    ASSERT_EQ(b->InstructionCount(), 3u);
    IRInstruction* move = b->Begin()->instruction;
    EXPECT_EQ(move->Source(0).value, 2u);
    EXPECT_EQ(partial->Source(2).value, move->Destination(0).value);
    EXPECT_NE(partial->Source(2).value, 2u);
}

// Which moves fold when later instructions keep channels of their
// destinations, on the one-block path and in a block of several: a move
// stays only when a partial write after it in the same block reads its
// destination as a tied source. Steps: 'm' move d <- s, 't' partial write of
// d tied to d, 'r' plain read of s into d.
TEST(SsaConstruction, MovesStayOnlyForLaterTiedReadsOfTheirDestination) {
    struct Step {
        char kind;
        uint32_t d, s;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> stays;  // per move, in order
    };
    const Case cases[] = {
        {"tied read after", {{'m', 9, 2}, {'t', 9, 9}}, {true}},
        {"tied read before only", {{'t', 9, 9}, {'m', 9, 2}, {'r', 10, 9}}, {false}},
        {"plain read after", {{'m', 9, 2}, {'r', 10, 9}}, {false}},
        {"tied read of another register", {{'m', 9, 2}, {'t', 10, 10}}, {false}},
        {"tied read between two moves",
         {{'m', 9, 2}, {'t', 9, 9}, {'r', 10, 9}, {'m', 9, 3}},
         {true, false}},
        {"after a folded move into the source",
         {{'m', 12, 2}, {'m', 9, 12}, {'t', 9, 9}, {'r', 10, 12}},
         {false, true}},
        {"last instruction", {{'t', 9, 9}, {'m', 9, 2}}, {false}},
    };
    for (const bool oneBlock : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oneBlock ? ", one block" : ", several blocks"));
            SsaKit kit;
            kit.layout->fixedRegisterCount = 8;
            kit.layout->registersAfterPayload = 3;
            IRBlock* b = oneBlock ? kit.NewBlock() : kit.Blocks(2)[0];
            if (!oneBlock) Kit::Edge(b, kit.Graph()->Block(1));
            std::vector<IRInstruction*> moves;
            for (const Step& step : c.steps) {
                if (step.kind == 'm') {
                    moves.push_back(kit.Move(b, step.d, step.s));
                } else if (step.kind == 'r') {
                    kit.Op(b, kIntegerAdd, Reg{step.d}, Reg{step.s}, Reg{step.s});
                } else {
                    KitInstruction* partial = kit.Make(16, kIntegerAdd, 1, 3);
                    partial->Destination(0).value = step.d;
                    partial->Destination(0).registerCount = 1;
                    Kit::SetSource(partial, 0, Reg{1});
                    Kit::SetSource(partial, 1, Reg{1});
                    Kit::SetSource(partial, 2, Reg{step.s});
                    partial->tiedSourceCount = 1;
                    kit.Append(b, partial);
                }
            }
            kit.Store(oneBlock ? b : kit.Graph()->Block(1), Reg{9}, Reg{10}, Reg{12});
            ASSERT_EQ(oneBlock ? kit.RunOneBlock(16) : kit.Run(16), kStatusOk);
            ASSERT_EQ(moves.size(), c.stays.size());
            for (size_t m = 0; m < moves.size(); ++m)
                EXPECT_EQ(Holds(b, moves[m]), c.stays[m]) << m;
        }
    }
}

TEST(SsaConstruction, OneBlockPathRefusesOtherPrograms) {
    SsaKit kit;
    auto b = kit.Diamond();
    EXPECT_EQ(kit.RunOneBlock(), kStatusFailed);
}

TEST(SsaConstruction, MultiBlockMarkedInstructionKeepsItsRegisters) {
    SsaKit kit;
    auto b = kit.Diamond(9);
    MarkedInstruction* marked = kit.Make<MarkedInstruction>(16, kIntegerAdd, 1, 2);
    marked->Destination(0).value = 3;
    marked->Destination(0).registerCount = 1;
    Kit::SetSource(marked, 0, Reg{1});
    Kit::SetSource(marked, 1, Reg{2});
    kit.Append(b[1], marked);
    kit.Store(b[3], Reg{3});
    ASSERT_EQ(kit.Run(), kStatusOk);
    EXPECT_EQ(marked->Destination(0).value, 3u);
    EXPECT_EQ(marked->Source(0).value, 1u);
}

// Random structured programs with calls: SSA form afterwards and the same
// stored values.
TEST(SsaConstruction, RandomProgramsWithCallsKeepTheirValues) {
    // Short runs: a loop that does not end on the inputs skips the comparison.
    const auto outputs = [](IRProgram* program) {
        std::vector<std::vector<uint32_t>> all;
        for (uint32_t input = 0; input < 3; ++input)
            all.push_back(Evaluator(program, input).Run(2000));
        return all;
    };
    uint32_t compared = 0;
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        SsaKit kit;
        StructuredProgram shape(kit, seed, 12);
        shape.Build(3, 3);
        std::mt19937 random(seed);
        const uint32_t callees = 1 + seed % 2;
        for (uint32_t c = 0; c < callees; ++c) {
            const int32_t id = static_cast<int32_t>(10 + c);
            kit.AddFunction(id);
            kit.units.back()->callSiteCount = 1;
            const uint32_t f = kit.program->FunctionCount() - 1;
            IRBlock* body = kit.NewBlock(f);
            kit.Op(body, kXor, Reg{static_cast<uint32_t>(random() % 12)},
                   Reg{static_cast<uint32_t>(random() % 12)},
                   Reg{static_cast<uint32_t>(random() % 12)});
            kit.Store(body, Reg{static_cast<uint32_t>(random() % 12)});
            kit.Op(body, kIntegerAdd, Reg{static_cast<uint32_t>(random() % 12)},
                   Reg{static_cast<uint32_t>(random() % 12)}, Imm{3});
            ControlFlowGraph* main = kit.Graph(0);
            IRBlock* site = main->Block(1 + random() % (main->BlockCount() - 2));
            KitCall* call = NewArenaInstruction<KitCall>(&kit.program->arena, uint8_t{8});
            ASSERT_EQ(call->AllocateOperands(), kStatusOk);
            call->targetId = static_cast<uint32_t>(id);
            ASSERT_EQ(site->InsertInstructionBefore(site->Begin(), call), kStatusOk);
        }
        bool runs = true;
        std::vector<std::vector<uint32_t>> before;
        try {
            kit.FinishOnce();
            before = outputs(kit.program);
        } catch (const std::runtime_error&) {
            runs = false;
        }
        ASSERT_EQ(kit.Run(12), kStatusOk) << seed;
        EXPECT_TRUE(InSsaForm(kit)) << seed;
        if (!runs) continue;
        kit.DropFolded();
        EXPECT_EQ(outputs(kit.program), before) << seed;
        ++compared;
    }
    EXPECT_GT(compared, 25u);
}

}  // namespace
