// Allocator A on hand-built and generated programs: the budget steps, the
// checker on every allocation, and equal outputs before and after.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "compiler/backend/back_end_program.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/regalloc/colouring_register_allocator.h"
#include "compiler/regalloc/matrix_interference_graph.h"
#include "tests/compiler/regalloc/allocation_checker.h"

namespace regalloc_test {
namespace {

struct RunResult {
    CompilerStatus status = 0;
    uint32_t registerCount = 0;
    uint32_t flagCount = 0;
    uint32_t pressure = 0;
    uint8_t overBudget = 0;
};

RunResult RunAllocatorA(Kit& kit, uint32_t virtualEnd, uint32_t budget, uint32_t granule,
                        uint8_t spill = 0) {
    RegisterLayout* layout = kit.layout;
    layout->VirtualRegisterCount() = virtualEnd - layout->fixedRegisterCount;
    layout->RunningRegisterCount() = 0;
    RegisterLimits limits;
    ColouringRegisterAllocator* a = nullptr;
    EXPECT_EQ(CreateColouringRegisterAllocator(&limits, kit.program, nullptr, &a, kit.platform),
              kStatusOk);
    RunResult r;
    RunOutputs outputs;
    r.status = a->Run(outputs.Arguments(kit.program, budget, granule, spill));
    r.registerCount = outputs.registerCount;
    r.flagCount = outputs.flagCount;
    r.pressure = outputs.pressure;
    r.overBudget = outputs.overBudget;
    ReleaseColouringRegisterAllocator(&a);
    EXPECT_EQ(a, nullptr);
    return r;
}

// A random graph of general-register nodes of one to three registers, some
// aligned, with spill costs; the same seed builds the same graph.
MatrixInterferenceGraph* RandomNodeGraph(uint32_t seed, uint32_t n) {
    std::mt19937 rng(seed);
    MatrixInterferenceGraph* g = nullptr;
    EXPECT_EQ(CreateMatrixInterferenceGraph(n, &g, MakeCompilerPlatformRecord(12)), kStatusOk);
    for (uint32_t r = 0; r < n;) {
        const uint32_t size = 1 + rng() % 3;
        if (r + size > n) break;
        EXPECT_EQ(g->AddRegisterRange(r, size, 1), kStatusOk);
        InterferenceNode* node = g->NodeOfRegister(r);
        if (rng() % 4 == 0) node->alignmentState = 1 + rng() % 2;
        node->spillCost = 1.0f + static_cast<float>(rng() % 50);
        r += size;
    }
    // Mostly near neighbours, as live ranges give, and some far ones.
    for (uint32_t e = 0; e < n * 6; ++e) {
        const uint32_t a = rng() % n;
        const uint32_t b = rng() % 8 == 0 ? rng() % n : (a + 1 + rng() % 24) % n;
        if (g->NodeOfRegister(a) != g->NodeOfRegister(b)) g->AddInterference(a, b);
    }
    return g;
}

// Simplify and select as the colouring is defined, with whole scans: every
// removal revisits the high set from its last member to its first, and every
// optimistic choice scans it for the least effective degree.
std::vector<uint32_t> ReferenceColouring(MatrixInterferenceGraph* g, uint32_t K, BitSet* spills) {
    const auto effective = [](const InterferenceNode* m) {
        return m->degree + m->length + (m->alignmentState != 0 || m->length % 2 == 0 ? 1 : 0);
    };
    const uint32_t n = g->registerCount, count = g->groups.count;
    std::vector<uint32_t> colours(n, K);
    SparseSet high, low, pre;
    high.Resize(count);
    low.Resize(count);
    pre.Resize(count);
    EXPECT_EQ(g->PrepareColouring(), kStatusOk);
    g->ComputeNodeDegrees();
    for (uint32_t i = count; i-- > 0;) {
        InterferenceNode* m = g->Node(i);
        if (m == nullptr) continue;
        m->savedDegree = m->degree;
        (effective(m) > K ? high : low).Add(i);
    }
    std::vector<uint32_t> stack;
    if (high.Count() == 0) {
        for (uint32_t k = low.Count(); k-- > 0;) stack.push_back(low.dense[k]);
    } else {
        for (;;) {
            while (low.Count() != 0) {
                const uint32_t i = low.dense[0];
                low.Remove(i);
                stack.push_back(i);
                g->UpdateNodeDegree(g->Node(i), false);
                for (uint32_t k = high.Count(); k-- > 0;) {
                    const uint32_t h = high.dense[k];
                    if (effective(g->Node(h)) <= K) {
                        high.Remove(h);
                        low.Add(h);
                    }
                }
            }
            if (high.Count() == 0) break;
            uint32_t choice = high.dense[0];
            for (uint32_t k = high.Count(); k-- > 0;)
                if (effective(g->Node(high.dense[k])) < effective(g->Node(choice)))
                    choice = high.dense[k];
            high.Remove(choice);
            low.Add(choice);
        }
    }
    g->ReleaseColouringScratch();
    EXPECT_EQ(g->AllocateForbiddenColours(K), kStatusOk);
    BitSet pinned;
    pinned.Resize(n);
    bool first = true;
    while (!stack.empty()) {
        InterferenceNode* m = g->Node(stack.back());
        stack.pop_back();
        if (g->ChooseColour(m, K, 1, false, 0, false, colours.data()) != K) continue;
        uint8_t spilled = 0;
        EXPECT_EQ(g->ResolveUncolourableNode(first, m, K, 1, K, &pre, &pinned, colours.data(),
                                             spills, &spilled),
                  kStatusOk);
        if (spilled != 0) first = false;
    }
    g->ReleaseForbiddenColours();
    return colours;
}

// The colouring's incremental bookkeeping (only lowered neighbours are
// reconsidered, the optimistic choice comes from a queue) picks the same
// nodes in the same order as whole scans: equal colours and spills.
TEST(ColouringAllocator, ColouringMatchesWholeScanSimplify) {
    uint32_t spilling = 0;
    for (uint32_t seed = 0; seed < 24; ++seed) {
        const uint32_t n = 150 + seed * 20, K = 8 + seed % 9;
        MatrixInterferenceGraph* reference = RandomNodeGraph(seed, n);
        BitSet expectedSpills;
        expectedSpills.Resize(n);
        const std::vector<uint32_t> expected = ReferenceColouring(reference, K, &expectedSpills);
        ReleaseMatrixInterferenceGraph(&reference);

        Kit kit(0);
        kit.Finish();
        RegisterLimits limits;
        ColouringRegisterAllocator* a = nullptr;
        ASSERT_EQ(CreateColouringRegisterAllocator(&limits, kit.program, nullptr, &a, kit.platform),
                  kStatusOk);
        a->graph = RandomNodeGraph(seed, n);
        a->registerCount = n;
        std::vector<uint32_t> colours(n, 0);
        BitSet pinned, spills, fixed;
        pinned.Resize(n);
        spills.Resize(n);
        fixed.Resize(n);
        ColouringOutcome outcome;
        uint32_t highest = 0;
        ASSERT_EQ(a->ColourGraph(K, 2, &pinned, true, false, false, false, 1, colours.data(),
                                 &spills, &fixed, &outcome, &highest),
                  kStatusOk);
        EXPECT_EQ(colours, expected) << "seed " << seed;
        for (uint32_t r = 0; r < n; ++r)
            ASSERT_EQ(spills.TestBit(r), expectedSpills.TestBit(r)) << seed;
        spilling += outcome.generalSpill;
        ReleaseColouringRegisterAllocator(&a);
    }
    EXPECT_GT(spilling, 4u);
}

TEST(ColouringAllocator, GranulesRoundUpToMultiples) {
    struct Case {
        uint32_t x, g, expected;
    };
    for (const Case c : {Case{5, 4, 8}, Case{8, 4, 8}, Case{0, 4, 0}, Case{3, 1, 3},
                         Case{10, 100, 100}, Case{101, 100, 200}, Case{7, 0, 7}})
        EXPECT_EQ(RoundUpToGranule(c.x, c.g), c.expected) << c.x << " " << c.g;
}

TEST(ColouringAllocator, StraightLineProgramUsesFewRegisters) {
    Kit kit(2);
    IRBlock* b = kit.NewBlock();
    kit.Constant(b, 2, 5);
    kit.Constant(b, 3, 7);
    kit.Op(b, ir_kit::kIntegerAdd, Reg{4}, Reg{2}, Reg{3});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{5}, Reg{4}, Reg{0});
    kit.Store(b, Reg{5});
    kit.Finish();
    const auto expected = ir_kit::OutputsForSeeds(kit.program, 3);
    const auto before = RecordOperands(kit.program);
    const LivenessModel liveness(kit.program);
    const RunResult r = RunAllocatorA(kit, 6, 64, 4);
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.overBudget, 0);
    EXPECT_EQ(r.registerCount, 4u);  // granule-aligned
    EXPECT_EQ(r.flagCount, 2u);
    EXPECT_TRUE(CheckAllocation(before, liveness, r.registerCount));
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 3), expected);
}

// A read of four registers from a value defined with one reaches past the
// numbered registers: the allocation fails instead of colouring nothing.
TEST(ColouringAllocator, AReadPastTheNumberedRegistersFailsTheAllocation) {
    Kit kit(2);
    IRBlock* b = kit.NewBlock();
    kit.Constant(b, 2, 5);
    kit.Op(b, ir_kit::kIntegerAdd, Reg{3}, Reg{2}, Reg{0});
    kit.Store(b, Reg{3, 4});
    kit.Finish();
    const RunResult r = RunAllocatorA(kit, 4, 64, 1);
    EXPECT_FALSE(StatusSucceeded(r.status));
}

// The copy pair of a header write may share one register only when the
// header dies at the write; a header read afterwards must keep its value.
// With copy coalescing on, and without it (colour choice alone).
TEST(ColouringAllocator, CopyPairSharesARegisterOnlyWhenTheSourceDies) {
    for (const bool coalesce : {true, false})
        for (const bool readAfter : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "coalesce " << coalesce << " read after " << readAfter);
            Kit kit(2);
            HeaderWrite* write = HeaderWriteProgram(kit, readAfter);
            const auto expected = ir_kit::OutputsForSeeds(kit.program, 1);
            BackEndProgram owner(nullptr, 2, 2);
            for (uint32_t o : {9u, 10u, 11u, 12u, 13u}) owner.GetCompileOptions()[o] = coalesce;
            RegisterLimits limits;
            ColouringRegisterAllocator* a = nullptr;
            ASSERT_EQ(
                CreateColouringRegisterAllocator(&limits, kit.program, &owner, &a, kit.platform),
                kStatusOk);
            RunOutputs outputs;
            ASSERT_EQ(a->Run(outputs.Arguments(kit.program, 64, 1, 0)), kStatusOk);
            ReleaseColouringRegisterAllocator(&a);
            if (readAfter) {
                EXPECT_NE(write->Destination(0).value, write->Source(0).value);
            } else if (coalesce) {
                EXPECT_EQ(write->Destination(0).value, write->Source(0).value);
            }
            EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 1), expected);
        }
}

// An array of four one-register elements copied through a chain of range
// gathers (IR 47) and splits (IR 49), as indexed reads of a register-resident
// array open and close its range. Every copy dies at the next gather or
// split, so each copy may take the registers of the one before: the whole
// chain keeps one copy of four registers, which fits a budget that two
// copies at once (the sources and the destination of a gather) do not.
TEST(ColouringAllocator, GatherAndSplitChainKeepsOneCopyOfTheRange) {
    constexpr uint32_t kParts = 4;
    Kit kit(2);
    IRBlock* b = kit.NewBlock();
    for (uint32_t k = 0; k < kParts; ++k) kit.Constant(b, 2 + k, 10 + k);
    const auto gather = [&](uint32_t first, uint32_t destination) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind1Instruction(&kit.program->arena, 47, 8, 1, kParts, &i, kit.platform),
                  kStatusOk);
        i->Destination(0).value = destination;
        i->Destination(0).channel = 0xF;
        for (uint32_t s = 0; s < kParts; ++s) Kit::SetSource(i, s, Reg{first + s});
        kit.Append(b, i);
        return i;
    };
    const auto split = [&](uint32_t source, uint32_t first) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 49, 8, kParts, 1, &i, kit.platform),
                  kStatusOk);
        Kit::SetSource(i, 0, Reg{source, kParts});
        for (uint32_t d = 0; d < kParts; ++d) {
            i->Destination(d).value = first + d;
            i->Destination(d).channel = 0xF;
        }
        kit.Append(b, i);
        return i;
    };
    const std::vector<IRInstruction*> chain = {gather(2, 6), split(6, 10), gather(10, 14),
                                               split(14, 18)};
    kit.Store(b, Reg{18}, Reg{19}, Reg{20}, Reg{21});
    kit.Finish();
    kit.layout->VirtualRegisterCount() = 22 - kit.layout->fixedRegisterCount;
    kit.layout->RunningRegisterCount() = 0;
    const auto expected = ir_kit::OutputsForSeeds(kit.program, 1);
    BackEndProgram owner(nullptr, 2, 2);
    for (uint32_t o : {9u, 10u, 11u, 12u}) owner.GetCompileOptions()[o] = 1;
    RegisterLimits limits;
    ColouringRegisterAllocator* a = nullptr;
    ASSERT_EQ(CreateColouringRegisterAllocator(&limits, kit.program, &owner, &a, kit.platform),
              kStatusOk);
    RunOutputs outputs;
    ASSERT_EQ(a->Run(outputs.Arguments(kit.program, 2 + kParts, 1, 0)), kStatusOk);
    ReleaseColouringRegisterAllocator(&a);
    EXPECT_EQ(outputs.overBudget, 0);
    const uint32_t first = chain[0]->Destination(0).value;
    for (IRInstruction* i : chain) {
        SCOPED_TRACE(i->opcode);
        if (i->kindId == 1) {
            EXPECT_EQ(i->Destination(0).value, first);
            for (uint32_t s = 0; s < kParts; ++s) EXPECT_EQ(i->Source(s).value, first + s);
        } else {
            EXPECT_EQ(i->Source(0).value, first);
            for (uint32_t d = 0; d < kParts; ++d) EXPECT_EQ(i->Destination(d).value, first + d);
        }
    }
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 1), expected);
}

// Registers of the programs below where channels are switched off: the
// condition, a value v, the value x read at the end, a temporary u, and
// from t the result of the write under test (up to four registers).
constexpr uint32_t kCondition = 2, kV = 3, kX = 4, kU = 5, kT = 7;

// A program where a value x, read at the end, is held by channels the
// control flow has switched off while `write` (appended to its block,
// defining t) runs: x written on the first side of a branch and, after the
// write, on the second; or x written in a loop and read after it, the write
// at the loop's head. Returns the first side's (the loop's) write of x.
// The blocks of a branch: 0 branches on the condition to 1 and 2, which
// join in 3; v is defined in 0.
std::vector<IRBlock*> Diamond(Kit& kit) {
    std::vector<IRBlock*> b = kit.Blocks(4);
    kit.Constant(b[0], kCondition, 1);
    kit.Constant(b[0], kV, 9);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[0], b[2]);
    Kit::Edge(b[1], b[3]);
    Kit::Edge(b[2], b[3]);
    kit.Branch(b[0], kCondition);
    return b;
}

IRInstruction* SwitchedOffChannelsProgram(Kit& kit, bool loop,
                                          const std::function<void(IRBlock*)>& write) {
    std::vector<IRBlock*> b;
    IRInstruction* value = nullptr;
    if (loop) {
        b = kit.Blocks(3);
        kit.Constant(b[0], kCondition, 1);
        kit.Constant(b[0], kV, 9);
        Kit::Edge(b[0], b[1]);
        Kit::Edge(b[1], b[1]);
        Kit::Edge(b[1], b[2]);
        b[1]->loopHeader = b[1]->loopEnd = 1;
        write(b[1]);
        kit.Op(b[1], ir_kit::kIntegerAdd, Reg{kU}, Reg{kT}, Reg{kV});
        value = kit.Op(b[1], ir_kit::kXor, Reg{kX}, Reg{kU}, Imm{3});
        kit.Branch(b[1], kCondition);
    } else {
        b = Diamond(kit);
        value = kit.Op(b[1], ir_kit::kIntegerAdd, Reg{kX}, Reg{kV}, Imm{1});
        write(b[2]);
        kit.Op(b[2], ir_kit::kIntegerAdd, Reg{kU}, Reg{kT}, Imm{1});
        kit.Op(b[2], ir_kit::kXor, Reg{kX}, Reg{kU}, Imm{3});
    }
    kit.Store(b.back(), Reg{kX});
    kit.Finish();
    return value;
}

// Whether the write's registers keep off x's register.
::testing::AssertionResult KeepsOff(const IROperand& written, const IRInstruction* value) {
    const uint32_t x = value->Destination(0).value;
    if (x < written.value || x >= written.value + written.registerCount)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "x in r" << x << ", written r" << written.value
                                         << " to r" << written.value + written.registerCount - 1;
}

// A write without the channel mask also writes the channels that the
// control flow has switched off, so it must not take the register of a value
// those channels still hold for a later read: the other side's value of a
// branch, read after the join, and a value of channels that left a loop
// while the others run it again. The flow graph alone sees neither live.
// Eight- and sixteen-wide writes alike.
TEST(ColouringAllocator, AWriteOfAllChannelsKeepsTheValuesOfSwitchedOffChannels) {
    for (const uint8_t width : {8, 16})
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(testing::Message() << (loop ? "loop" : "branch") << " width " << +width);
            Kit kit(2);
            IRInstruction* all = nullptr;
            IRInstruction* value = SwitchedOffChannelsProgram(kit, loop, [&](IRBlock* block) {
                all = kit.Constant(block, kT, 7);
                all->flags |= kInstructionAllChannels;
                all->simdWidth = width;
            });
            const RunResult r = RunAllocatorA(kit, kT + 1, 64, 1);
            ASSERT_EQ(r.status, kStatusOk);
            EXPECT_TRUE(KeepsOff(all->Destination(0), value));
        }
}

// A message payload is written by copies that ignore the channel mask,
// whatever the width of its message (one channel, a vertex pair, eight or
// sixteen): the payload takes the same rule as a write of all channels, in
// the branch and in the loop above. So does the first destination of the
// sampler load of four registers, where that load builds its addresses.
TEST(ColouringAllocator, APayloadKeepsTheValuesOfSwitchedOffChannels) {
    struct Form {
        uint8_t width;
        bool samplerLoad;  // else a message with its payload as destination 1
    };
    for (const Form form :
         {Form{1, false}, Form{4, false}, Form{8, false}, Form{16, false}, Form{8, true}})
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(testing::Message() << (loop ? "loop" : "branch") << " width "
                                            << +form.width << (form.samplerLoad ? " load" : ""));
            Kit kit(2);
            // The message: its result t and its payload after t's registers,
            // or the sampler load's four registers from t.
            ir_kit::KitInstruction* message =
                kit.Make(0, form.samplerLoad ? 104 : 600, 2, 1, 0, 0, form.width);
            message->fixedDestinations = form.samplerLoad ? 0 : 2;
            message->Destination(0).value = kT;
            message->Destination(0).registerCount = form.samplerLoad ? 4 : 1;
            message->Destination(1).value = kT + 4;
            message->Destination(1).registerCount = 1;
            Kit::SetSource(message, 0, Reg{kV});
            IRInstruction* value = SwitchedOffChannelsProgram(
                kit, loop, [&](IRBlock* block) { kit.Append(block, message); });
            const RunResult r = RunAllocatorA(kit, kT + 5, 64, 1);
            ASSERT_EQ(r.status, kStatusOk);
            EXPECT_TRUE(KeepsOff(message->Destination(form.samplerLoad ? 0 : 1), value));
        }
}

// A block read of a header (7, 8) or of a header and an offset (9) sends
// without the channel mask and its response fills whole registers: its
// destination takes the rule of a write of all channels, one-channel and
// eight-wide, in the branch and in the loop above.
TEST(ColouringAllocator, ABlockReadKeepsTheValuesOfSwitchedOffChannels) {
    for (const uint32_t opcode : {7u, 8u, 9u})
        for (const uint8_t width : {1, 8})
            for (const bool loop : {false, true}) {
                SCOPED_TRACE(testing::Message() << (loop ? "loop" : "branch") << " opcode "
                                                << opcode << " width " << +width);
                Kit kit(2);
                ir_kit::KitInstruction* read = kit.Make(0, opcode, 1, 1, 0, 0, width);
                read->Destination(0).value = kT;
                read->Destination(0).registerCount = 1;
                Kit::SetSource(read, 0, Reg{kV});
                IRInstruction* value = SwitchedOffChannelsProgram(
                    kit, loop, [&](IRBlock* block) { kit.Append(block, read); });
                const RunResult r = RunAllocatorA(kit, kT + 1, 64, 1);
                ASSERT_EQ(r.status, kStatusOk);
                EXPECT_TRUE(KeepsOff(read->Destination(0), value));
            }
}

// A return-buffer read fills every register of its response whichever
// channels are on (the half of a vertex pair that the control flow switched
// off included), and so does the entry message that answers: the response
// takes the rule of a write of all channels, for a vertex pair and eight
// channels, in the branch and in the loop above.
TEST(ColouringAllocator, AnEntryReadResponseKeepsTheValuesOfSwitchedOffChannels) {
    for (const uint32_t opcode : {kIROpcodeEntryRead, kIROpcodeEntryMessage})
        for (const uint8_t width : {4, 8})
            for (const bool loop : {false, true}) {
                SCOPED_TRACE(testing::Message() << (loop ? "loop" : "branch") << " opcode "
                                                << opcode << " width " << +width);
                Kit kit(2);
                // The header and, for the message, its descriptor bits; the
                // response t, then the payload.
                const uint32_t sources = opcode == kIROpcodeEntryRead ? 1 : 2;
                Kind13Instruction* entry = nullptr;
                ASSERT_EQ(CreateKind13Instruction(&kit.program->arena, opcode, width, sources, 1,
                                                  ReturnBufferMessage{}, &entry, kit.platform),
                          kStatusOk);
                for (uint32_t d = 0; d < 2; ++d) {
                    entry->Destination(d).value = kT + d;
                    entry->Destination(d).channel = 0xF;
                }
                for (uint32_t k = 0; k < sources; ++k) Kit::SetSource(entry, k, Reg{kV});
                IRInstruction* value = SwitchedOffChannelsProgram(
                    kit, loop, [&](IRBlock* block) { kit.Append(block, entry); });
                const RunResult r = RunAllocatorA(kit, kT + 2, 64, 1);
                ASSERT_EQ(r.status, kStatusOk);
                EXPECT_TRUE(KeepsOff(entry->Destination(0), value));
            }
}

// A 64-bit value keeps each channel's element in the bytes of two 32-bit
// channels, so a write under the channel mask in one layout overwrites
// bytes of channels that the mask switched off in the other. Across a
// branch whose first side's value is read after the join, the second
// side's write must not take that value's registers: a double written over
// a 32-bit value, a 32-bit write over a double, and a double copied by a
// move (which takes the layout of what it copies).
TEST(ColouringAllocator, WritesOfTheOtherLayoutKeepTheValuesOfSwitchedOffChannels) {
    enum class Form { kDoubleOverWord, kWordOverDouble, kMovedDoubleOverWord };
    for (const Form form :
         {Form::kDoubleOverWord, Form::kWordOverDouble, Form::kMovedDoubleOverWord}) {
        SCOPED_TRACE(static_cast<int>(form));
        Kit kit(2);
        std::vector<IRBlock*> b = Diamond(kit);
        constexpr uint32_t kD = kT, kE = kT + 2;
        const auto doubleOp = [&](IRBlock* block, uint32_t destination, uint32_t source) {
            ir_kit::KitInstruction* i = kit.Op(block, 579, Reg{destination, 2}, Reg{source});
            i->resultType = kIRTypeDouble;
            return i;
        };
        IRInstruction* value = nullptr;
        IRInstruction* write = nullptr;
        if (form == Form::kWordOverDouble) {
            // d is a double on both sides; the second side's 32-bit u comes first.
            value = doubleOp(b[1], kD, kV);
            write = kit.Op(b[2], ir_kit::kIntegerAdd, Reg{kU}, Reg{kV}, Imm{1});
            doubleOp(b[2], kD, kU);
            kit.Store(b.back(), Reg{kD, 2});
        } else {
            // x is a 32-bit value on both sides; the second side's double comes first.
            value = kit.Op(b[1], ir_kit::kIntegerAdd, Reg{kX}, Reg{kV}, Imm{1});
            write = doubleOp(b[2], kD, kV);
            uint32_t read = kD;
            if (form == Form::kMovedDoubleOverWord) {
                write = kit.Move(b[2], kE, kD, 2);
                read = kE;
            }
            kit.Op(b[2], ir_kit::kXor, Reg{kX}, Reg{read}, Imm{3});
            kit.Store(b.back(), Reg{kX});
        }
        kit.Finish();
        const RunResult r = RunAllocatorA(kit, kE + 2, 64, 1);
        ASSERT_EQ(r.status, kStatusOk);
        const IROperand& v = value->Destination(0);
        const IROperand& w = write->Destination(0);
        EXPECT_TRUE(v.value + v.registerCount <= w.value || w.value + w.registerCount <= v.value)
            << "value r" << v.value << "/" << +v.registerCount << ", write r" << w.value << "/"
            << +w.registerCount;
    }
}

TEST(ColouringAllocator, GeneratedProgramsKeepTheirOutputs) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        Kit kit(2);
        const bool diamond = seed % 2 == 1;
        GeneratedProgram p(&kit, seed, 3 + seed % 6, 10 + seed % 15, diamond, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const auto before = RecordOperands(kit.program);
        const LivenessModel liveness(kit.program);
        const RunResult r = RunAllocatorA(kit, p.registerEnd, 128, 1);
        ASSERT_EQ(r.status, kStatusOk) << seed;
        ASSERT_EQ(r.overBudget, 0) << seed;
        ASSERT_LE(r.registerCount, 128u);
        ASSERT_TRUE(CheckAllocation(before, liveness, r.registerCount)) << "seed " << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

TEST(ColouringAllocator, BudgetExhaustedWithoutSpillingSetsOverBudget) {
    Kit kit(2);
    GeneratedProgram p(&kit, 3, 12, 4, false, 2);
    kit.Finish();
    const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
    const RunResult r = RunAllocatorA(kit, p.registerEnd, 8, 4);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.overBudget, 1);
    EXPECT_EQ(r.registerCount, 8u);
    // The program keeps (renumbered) virtual registers and still computes
    // the same.
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected);
}

// Every register operand lies below the register count (general) or the
// flag count (flags).
::testing::AssertionResult WithinBudget(IRProgram* program, uint32_t registers, uint32_t flags) {
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        ControlFlowGraph* g = program->Function(f)->graph;
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition n = g->Block(b)->Begin(); n != g->Block(b)->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                const auto check = [&](const IROperand& o, bool extra) -> bool {
                    if (o.registerCount == 0 || o.IsImmediate()) return true;
                    return o.value + o.registerCount <= (extra ? flags : registers);
                };
                for (uint32_t d = 0; d < i->AllDestinationCount(); ++d)
                    if (!check(i->Destination(d), d >= i->destinationCount))
                        return ::testing::AssertionFailure()
                               << "opcode " << i->opcode << " destination "
                               << i->Destination(d).value;
                for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
                    if (!check(i->Source(s), s >= i->sourceCount))
                        return ::testing::AssertionFailure()
                               << "opcode " << i->opcode << " source " << i->Source(s).value;
            }
    }
    return ::testing::AssertionSuccess();
}

uint32_t CountOpcode(IRProgram* program, uint32_t opcode) {
    uint32_t count = 0;
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        ControlFlowGraph* g = program->Function(f)->graph;
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition n = g->Block(b)->Begin(); n != g->Block(b)->End(); n = n->next)
                count += n->instruction->opcode == opcode;
    }
    return count;
}

// Every scratch write has its message block, a header and a payload
// register at width 8, among the registers the allocation assigned.
::testing::AssertionResult ScratchWritesCarryMessageBlocks(IRProgram* program) {
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        ControlFlowGraph* g = program->Function(f)->graph;
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition n = g->Block(b)->Begin(); n != g->Block(b)->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (i->opcode != 108) continue;
                if (i->destinationCount != 1 || i->Destination(0).registerCount != 2)
                    return ::testing::AssertionFailure() << "scratch write without its block";
            }
    }
    return ::testing::AssertionSuccess();
}

// Spill code needs registers of its own (the scratch writes' message
// blocks) and is not spilled again, so the iterations end.
TEST(ColouringAllocator, SpillingKeepsOutputsWithinTheBudget) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        Kit kit(2);
        GeneratedProgram p(&kit, 100 + seed, 10 + seed % 8, 20 + seed % 10, seed % 2 == 1, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const RunResult r = RunAllocatorA(kit, p.registerEnd, 8, 4, 1);
        ASSERT_EQ(r.status, kStatusOk) << seed;
        EXPECT_EQ(r.registerCount, 8u) << seed;
        EXPECT_GT(CountOpcode(kit.program, 108), 0u) << seed;
        EXPECT_TRUE(ScratchWritesCarryMessageBlocks(kit.program)) << seed;
        EXPECT_GT(kit.layout->spillSlotCount, 0u);
        ASSERT_TRUE(WithinBudget(kit.program, 8, 2)) << "seed " << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

}  // namespace
}  // namespace regalloc_test
