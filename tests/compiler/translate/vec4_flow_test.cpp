// Vec4 flow control: if, else and end if with their labels, the four loop
// forms, break and continue targets, calls and subroutines, blocks, and the
// stacks that hold the nesting, also when memory runs out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>

#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/native/control_flow_instructions.h"
#include "tests/compiler/translate/vec4_fixture.h"

// Failure injection for the nothrow allocations the stacks make: while
// gFailNothrow is set, every nothrow allocation answers null.
namespace {
bool gFailNothrow = false;
}  // namespace

// The whole family is replaced so that every allocation and release of the
// test program pairs malloc with free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return gFailNothrow ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return gFailNothrow ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using namespace vec4_test;

struct NothrowFailure {
    NothrowFailure() { gFailNothrow = true; }
    ~NothrowFailure() { gFailNothrow = false; }
};

// Labels are placed once each and every jump names a placed label.
void ExpectBalancedLabels(Fixture& f) {
    std::map<uint32_t, int> placed;
    std::vector<uint32_t> targets;
    for (IRInstructionListNode* n = f.stream.Begin(); n != f.stream.End(); n = n->next) {
        IRInstruction* i = n->instruction;
        if (i->kindId == 32) {
            ++placed[i->Source(0).value];
        } else if (i->kindId == 3) {
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                if (i->Source(s).IsImmediate()) targets.push_back(i->Source(s).value);
        }
    }
    for (const auto& [label, count] : placed) EXPECT_EQ(count, 1) << "label " << label;
    for (uint32_t t : targets) EXPECT_EQ(placed.count(t), 1u) << "target " << t;
}

TEST(SmallStack, PushFailureLeavesTheStackAsItWas) {
    SmallStack stack;
    for (uint32_t i = 1; i <= 10; ++i) ASSERT_TRUE(stack.Push(i));
    EXPECT_EQ(stack.ChunkCount(), 1u);
    {
        // The eleventh entry needs a second chunk, which cannot be had.
        NothrowFailure failing;
        EXPECT_FALSE(stack.Push(11));
    }
    EXPECT_EQ(stack.Size(), 10u);
    EXPECT_EQ(stack.Top(), 10u);
    ASSERT_TRUE(stack.Push(11));
    EXPECT_EQ(stack.NewestCapacity(), 9u);
    for (uint32_t i = 11; i >= 1; --i) EXPECT_EQ(stack.Pop(), i);
    EXPECT_TRUE(stack.Empty());
    LabelStack labels;
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(labels.Push(i));
    {
        NothrowFailure failing;
        EXPECT_FALSE(labels.Push(4));
    }
    EXPECT_EQ(labels.Top(), 3u);
}

TEST_F(Fixture, LoopPushFailureAnswersFour) {
    Create();
    for (uint32_t i = 0; i < 5; ++i) Add(253, {TempDst(0, 1)}, {Temp(1), Temp(2), Temp(3)});
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Translate(i), 1u);
    const uint32_t before = stream.Count();
    {
        NothrowFailure failing;
        EXPECT_EQ(Translate(4), 4u);
    }
    // The loop was not begun, but its depth stays raised.
    EXPECT_EQ(stream.Count(), before);
    EXPECT_EQ(translator->loopDepth, 5);
    EXPECT_EQ(translator->countedLoopStack.Size(), 4u);
}

TEST_F(Fixture, IfWithAndWithoutElse) {
    Create();
    Add(224 | 1u << 9, {}, {Temp(0), Temp(1)});
    Add(229, {}, {});
    ASSERT_EQ(Translate(0), 1u);
    ASSERT_EQ(Translate(1), 1u);
    // Inner and outer labels right before the end if; the outermost end if
    // jumps to a fresh label placed after it.
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r300\n"
              "k0 op18 w8 g0 dst=r101 src=r301\n"
              "k9 op155 w8 g0 dst=r250 src=r100,r101\n"
              "k3 op51 w8 g0 src=#0x000003e9,#0x000003e8;r250\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k3 op53 w8 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003ea\n");
    Clear();
    Add(227 | 2u << 12, {}, {Src(kILRegPredicate, 0)});
    Add(228, {}, {});
    Add(229, {}, {});
    for (uint32_t i = 2; i < 5; ++i) ASSERT_EQ(Translate(i), 1u);
    // A predicate source needs no compare; the else jumps to the label of
    // the end if, and the if's inner label follows the else.
    EXPECT_EQ(Dump(),
              "k0 op19 w8 g0 dst=r250 src=;r281\n"
              "k3 op51 w8 g0 src=#0x000003ec,#0x000003eb;r250\n"
              "k3 op52 w8 g0 src=#0x000003ed\n"
              "k32 op0 w0 g0 src=#0x000003ec\n"
              "k32 op0 w0 g0 src=#0x000003ed\n"
              "k32 op0 w0 g0 src=#0x000003eb\n"
              "k3 op53 w8 g0 src=#0x000003ee\n"
              "k32 op0 w0 g0 src=#0x000003ee\n");
    EXPECT_EQ(Nth(1)->GetIndirectAddressComponent(), 0);
    EXPECT_TRUE(owner.IsIfStackEmpty());
}

TEST_F(Fixture, BreaksTargetTheirInnermostConstruct) {
    Create();
    Add(233, {}, {});
    Add(237, {}, {});                    // directly in the loop
    Add(227 | 1u << 12, {}, {Temp(0)});  // if inside the loop
    Add(238 | 1u << 12, {}, {Temp(1)});  // conditional break in the if
    Add(229, {}, {});
    Add(234, {}, {});
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(Translate(i), 1u) << i;
    ExpectBalancedLabels(*this);
    std::vector<IRInstruction*> breaks;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 58 || n->instruction->opcode == 59)
            breaks.push_back(n->instruction);
    ASSERT_EQ(breaks.size(), 2u);
    // In the loop both targets are the break label (1002); in the if the
    // inner target is the if's label and the break is inverted for sense 1.
    EXPECT_EQ(DumpIRInstruction(*breaks[0]), "k3 op58 w8 g0 src=#0x000003ea,#0x000003ea");
    EXPECT_EQ(DumpIRInstruction(*breaks[1]), "k3 op59 w8 g0 src=#0x000003ed,#0x000003ea;r250");
    EXPECT_EQ(breaks[1]->GetIndirectAddressComponent(), 1);
    // The end if inside the loop jumps to the loop's if label.
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        if (n->instruction->opcode == 53 && n->instruction->kindId == 3) {
            EXPECT_EQ(n->instruction->Source(0).value, 1003u);
        }
    }
    // A break with no open construct is refused without reading the stack.
    Add(237, {}, {});
    EXPECT_EQ(Translate(6), 2u);
}

TEST_F(Fixture, NestedLoopsOfBothKindsPastFourDeep) {
    Create();
    // Alternate head-tested and counted loops six deep, with a break in the
    // innermost, then close them in reverse.
    std::vector<uint32_t> opens;
    for (uint32_t d = 0; d < 6; ++d) {
        if (d % 2 == 0) {
            Add(249 | 2u << 12, {}, {Temp(d)});
        } else {
            Add(253, {TempDst(d, 0x2)}, {Temp(10), Temp(11), Temp(12)});
        }
        opens.push_back(d % 2 == 0 ? 250 : 254);
    }
    Add(237, {}, {});
    for (uint32_t d = 6; d-- > 0;) Add(opens[d], {}, {});
    for (uint32_t i = 0; i < list->Count(); ++i) ASSERT_EQ(Translate(i), 1u) << i;
    ExpectBalancedLabels(*this);
    EXPECT_EQ(translator->loopDepth, 0);
    EXPECT_EQ(owner.GetCounterE(), 6u);
    EXPECT_TRUE(owner.IsIfStackEmpty());
    EXPECT_TRUE(translator->countedLoopStack.Empty());
    EXPECT_TRUE(translator->headTestedLoopStack.Empty());
    // Five constructs went through the construct stack's first chunk.
    EXPECT_EQ(
        static_cast<Vec4InstructionTranslatorCommon*>(translator)->constructStack.ChunkCount(), 1u);
}

TEST_F(Fixture, CountedLoopComparesTheCounterComponent) {
    Create();
    Add(253, {TempDst(0, 0x3)}, {Temp(1), Temp(2), Temp(3)});
    Add(254, {}, {});
    ASSERT_EQ(Translate(0), 1u);
    ASSERT_EQ(Translate(1), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r102 src=r303\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k8 op168 w8 g0 dst=r200.xy src=r100,-r102\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n"
              "k3 op54 w8 g0\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k0 op18 w8 g0 dst=r101 src=r302\n"
              "k0 op18 w8 g0 dst=r102 src=r303\n"
              "k8 op168 w8 g0 dst=r200.xy src=r200.yyyy,r102\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n"
              "k9 op157 w8 g0 dst=r250 src=r200.yyyy,r101\n"
              "k3 op59 w8 g0 src=#0x000003ea,#0x000003ea;r250.yyyy\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k32 op0 w0 g0 src=#0x000003eb\n"
              "k3 op55 w8 g0 src=#0x000003e8\n"
              "k32 op0 w0 g0 src=#0x000003ea\n");
    EXPECT_EQ(static_cast<Kind9Instruction*>(Nth(12))->GetRelation(), 4u);
}

TEST_F(Fixture, ConditionalFlowRefusesOtherSenses) {
    Create();
    for (uint32_t op : {227u, 236u, 238u, 252u}) {
        Clear();
        const uint32_t i = Add(op | 3u << 12, {}, {Temp(0)});
        EXPECT_EQ(Translate(i), 2u) << op;
        EXPECT_EQ(stream.Count(), 0u) << op;
    }
}

TEST_F(Fixture, CallsAndSubroutines) {
    layout.names.firstCallRegister = 40;
    layout.names.callRegisterCount = 3;
    layout.locationMap.SetBucketCount(7);
    ASSERT_EQ(layout.AddLocation(5, 33, 2), kStatusOk);
    Create();
    auto target = [](uint32_t f) { return [f](ILInstruction& r) { r.SetTargetNumber(f); }; };
    // A function with a location fills every link source with its register.
    Add(240, {}, {}, target(5));
    // Without one: -1 and the link registers counting up, the last repeated.
    Add(240, {}, {}, target(6));
    Add(240, {}, {}, target(5));
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Translate(i), 1u);
    EXPECT_EQ(DumpIRInstruction(*Nth(0)),
              "k4 op67 w8 g0 src=#0x000003e8,#0x00000002,r33,r33,r33,r33,r33,r33,r33,r33,r33");
    EXPECT_EQ(DumpIRInstruction(*Nth(1)),
              "k4 op67 w8 g0 src=#0x000003e9,#0xffffffff,r40,r41,r42,r42,r42,r42,r42,r42,r42");
    // The same function keeps its label.
    EXPECT_EQ(Nth(2)->Source(0).value, 1000u);
    // Inside the main function the subroutine opcodes build nothing.
    Clear();
    Add(242, {}, {}, target(6));
    Add(243, {}, {}, target(6));
    EXPECT_EQ(Translate(3), 1u);
    EXPECT_EQ(Translate(4), 1u);
    EXPECT_EQ(stream.Count(), 0u);
    owner.main = false;
    owner.function = 6;
    EXPECT_EQ(Translate(3), 1u);
    EXPECT_EQ(Translate(4), 1u);
    EXPECT_EQ(Dump(),
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k4 op68 w8 g0\n"
              "k4 op69 w8 g0 src=#0xffffffff,r40,r41,r42,r42,r42,r42,r42,r42,r42\n");
}

TEST_F(Fixture, BlocksRecordTheirSecondLabel) {
    layout.fixedRegisterCount = 900;
    Create();
    auto* common = static_cast<Vec4InstructionTranslatorCommon*>(translator);
    IRInstruction* label = nullptr;
    EXPECT_EQ(common->CloseCaseBlock(&label, &stream), 2u);
    Add(247, {}, {});
    EXPECT_EQ(Translate(0), 2u);
    Add(245, {}, {Temp(3, 0x55)});
    ASSERT_EQ(Translate(1), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r303\n"
              "k8 op131 w8 g0 dst=r900 src=r100.yyyy\n"
              "k8 op118 w8 g0 dst=r901 src=#0x00000001\n");
    BlockRecord* record = nullptr;
    ASSERT_EQ(common->PeekBlockRecord(&record), 1u);
    EXPECT_EQ(record->selectorRegisters[0], 900u);
    EXPECT_EQ(record->stateRegisters[0], 901u);
    // A fresh block's first close only clears the pending entry.
    EXPECT_EQ(common->CloseCaseBlock(&label, &stream), 1u);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(record->entryPending, 0);
    // IL 247 right after the block records the IR 118's position.
    Add(247, {}, {});
    ASSERT_EQ(Translate(2), 1u);
    EXPECT_EQ(record->secondLabelPosition, 2u);
    EXPECT_EQ(record->secondLabelSeen, 1);
    // Nothing since IL 247: the close jumps to a fresh label it hands back.
    EXPECT_EQ(common->CloseCaseBlock(&label, &stream), 1u);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k3 op58 w8 g0 src=#0x000003ea,#0x000003ea");
    EXPECT_EQ(DumpIRInstruction(*label), "k32 op0 w0 g0 src=#0x000003ea");
    ReleaseInstructionReference(&label);
    // After an entry that ends in a break nothing is built.
    Add(237, {}, {});
    ASSERT_EQ(Translate(3), 1u);
    const uint32_t before = stream.Count();
    EXPECT_EQ(common->CloseCaseBlock(&label, &stream), 1u);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(stream.Count(), before);
}

TEST_F(Fixture, EmitLabelAndKind33ByCapability) {
    Create();
    auto* common = static_cast<Vec4InstructionTranslatorCommon*>(translator);
    EXPECT_EQ(common->EmitLabelAndKind33(7, &stream, false), 1u);
    owner.SetOption(TranslatorOption::kOmitLabelKind33, true);
    Create();
    common = static_cast<Vec4InstructionTranslatorCommon*>(translator);
    EXPECT_EQ(common->EmitLabelAndKind33(8, &stream, false), 1u);
    EXPECT_EQ(common->EmitLabelAndKind33(9, &stream, true), 1u);
    std::vector<uint32_t> kinds;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        kinds.push_back(n->instruction->kindId);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{32, 33, 32, 32, 33}));
}

}  // namespace

namespace {

using namespace vec4_test;

TEST_F(Fixture, TableJumpIndexIsBoundedByTheTableRows) {
    program = new BackEndProgram(nullptr, 2, 0);
    ASSERT_EQ(program->Initialize(), kStatusOk);
    owner.program = program;
    ILRangeTable* tables = program->GetRangeTable();
    ASSERT_NE(tables, nullptr);
    tables->Add(7);
    ILRangeEntry entry{};
    const uint32_t words[2] = {11, 12};
    ASSERT_TRUE(tables->SetRangeEntry(7, 1, 3, 2, words, 0, &entry));
    layout.names.vec4.tableJumpMode = 1;
    Create();
    auto jump = [&](uint32_t table, uint32_t index) {
        Clear();
        const uint32_t i = Add(255, {}, {Temp(4), Src(kILRegImmediate, 0)}, [=](ILInstruction& r) {
            r.SetTargetNumber(table);
            r.SetSourceLiteral(1, 0, index);
        });
        return Translate(i);
    };
    // Past the three rows, an undeclared table: status 2, and only the
    // index load (with control bit 5) stays.
    for (uint32_t index : {3u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(jump(7, index), 2u) << index;
        EXPECT_EQ(Dump(), "k0 op18 w8 g0 all dst=r100 src=r304\n");
    }
    EXPECT_EQ(jump(8, 0), 2u);
    EXPECT_EQ(stream.Count(), 1u);
    // Row 2 of the table: the jump selects from its two elements and a new
    // label follows it.
    EXPECT_EQ(jump(7, 2), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 all dst=r100 src=r304\n"
              "k4 op86 w8 g0 all src=r100.yyyy,#0x00000007,#0x00000002\n"
              "k32 op0 w0 g0 src=#0x00001388\n");
    uint32_t word = 0;
    const uint32_t* row = nullptr;
    ASSERT_EQ(Nth(1)->GetBranchTarget(&word, &row), 1u);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(row, entry.matrix + 4);
    // The row pointer is what a register branch needs; no other opcode
    // takes one.
    EXPECT_EQ(Nth(1)->SetBranchTarget(2, nullptr), 2u);
    BranchCallInstruction* call = nullptr;
    ASSERT_EQ(CreateKind4Instruction(&arena, 67, 8, 1, 0, &call, MakeCompilerPlatformRecord(9)),
              1u);
    EXPECT_EQ(call->SetBranchTarget(2, entry.matrix), 2u);
    IRInstruction* held = call;
    ReleaseInstructionReference(&held);
}

}  // namespace
