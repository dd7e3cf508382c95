// The SIMD emission machinery: the half, group and component loops against a
// reference enumerator, the value planes and the emit helpers' IR.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "tests/compiler/translate/simd_bench.h"
#include "tests/support/ir_dump.h"

namespace {

using simd_test::Bench;
using simd_test::BindVec4;
using simd_test::Dest;
using simd_test::Source;

using Pass = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;  // group, component, width, count

// How the half loop is opened: over every half, for half 0 or 1 only, or
// for a value that has one half.
enum class Begin { kAll, kHalf0, kHalf1, kOneHalfValue };

std::vector<Pass> Walk(SimdEmitContext& c, bool force, uint8_t mask, bool pairs,
                       Begin begin = Begin::kAll) {
    std::vector<Pass> passes;
    SimdValue single;
    if (begin == Begin::kOneHalfValue) single.InitScalarHalf(&c);
    switch (begin) {
        case Begin::kAll:
            c.BeginHalfLoop(force);
            break;
        case Begin::kHalf0:
            c.BeginHalfLoopForHalf(0, force);
            break;
        case Begin::kHalf1:
            c.BeginHalfLoopForHalf(1, force);
            break;
        case Begin::kOneHalfValue:
            c.BeginHalfLoopForValue(&single, force);
            break;
    }
    while (c.NextHalf()) {
        if (pairs)
            c.BeginComponentPairLoop(mask);
        else
            c.BeginComponentLoop(mask);
        while (c.NextComponent()) {
            passes.emplace_back(c.GetChannelGroup(), c.currentComponent, c.GetExecWidth(),
                                c.GetRegisterCount());
            c.AdvanceComponent();
        }
        c.AdvanceHalf();
    }
    if (begin == Begin::kOneHalfValue) single.ReleaseSlot();
    return passes;
}

std::vector<Pass> Reference(uint32_t width, uint32_t registers, uint32_t halves, bool force,
                            uint8_t mask, bool pairs, Begin begin = Begin::kAll) {
    uint8_t m = mask & 0xF;
    if (pairs) m = static_cast<uint8_t>(((mask & 3) == 3 ? 1 : 0) | ((mask & 0xC) == 0xC ? 4 : 0));
    const bool split = force && registers > 1;
    std::vector<Pass> passes;
    for (uint32_t h = 0; h < halves; ++h) {
        if ((begin == Begin::kHalf0 || begin == Begin::kOneHalfValue) && h != 0) continue;
        if (begin == Begin::kHalf1 && h != 1) continue;
        for (uint32_t g = 0; g < (split ? 2u : 1u); ++g)
            for (uint32_t c = 0; c < 4; ++c)
                if ((m >> c) & 1)
                    passes.emplace_back(g + 2 * h, c, split ? 8 : width, split ? 1 : registers);
    }
    return passes;
}

TEST(SimdEmitContext, LoopsMatchTheReferenceForEveryLayoutForceAndMask) {
    const Begin begins[] = {Begin::kAll, Begin::kHalf0, Begin::kHalf1, Begin::kOneHalfValue};
    for (uint32_t registers : {1u, 2u})
        for (uint32_t halves : {1u, 2u})
            for (bool force : {false, true})
                for (bool pairs : {false, true})
                    for (Begin begin : begins)
                        for (uint32_t mask = 0; mask < 16; ++mask) {
                            const uint32_t width = 8 * registers;
                            Bench b(width, registers, halves);
                            const auto got =
                                Walk(b.context, force, static_cast<uint8_t>(mask), pairs, begin);
                            EXPECT_EQ(got, Reference(width, registers, halves, force,
                                                     static_cast<uint8_t>(mask), pairs, begin))
                                << "registers " << registers << " halves " << halves << " force "
                                << force << " pairs " << pairs << " begin " << int(begin)
                                << " mask " << mask;
                            // The loops leave the context as they found it, but
                            // a split loop for a half the layout lacks runs no
                            // pass, so its end test never sees a last pass and
                            // keeps the split level.
                            const bool kept =
                                begin == Begin::kHalf1 && halves == 1 && force && registers > 1;
                            EXPECT_EQ(b.context.depth, 0u);
                            EXPECT_EQ(b.context.splitLevel, kept ? 1u : 0u);
                            EXPECT_EQ(b.context.groupIndex, 0u);
                            EXPECT_EQ(b.context.componentDepth, 0u);
                        }
}

TEST(SimdEmitContext, NestedAndSingleHalfLoops) {
    Bench b(16, 2, 2);
    SimdEmitContext& c = b.context;
    // A nested loop inside a split pass runs once with the outer group.
    std::vector<uint32_t> groups;
    c.BeginHalfLoop(true);
    while (c.NextHalf()) {
        c.BeginHalfLoop(false);
        while (c.NextHalf()) {
            groups.push_back(c.GetChannelGroup());
            c.AdvanceHalf();
        }
        c.AdvanceHalf();
    }
    EXPECT_EQ(groups, (std::vector<uint32_t>{0, 1, 2, 3}));
    // A nested loop that starts splitting runs both groups of the half.
    groups.clear();
    c.BeginHalfLoop(false);
    while (c.NextHalf()) {
        c.BeginHalfLoop(true);
        while (c.NextHalf()) {
            groups.push_back(c.GetChannelGroup());
            c.AdvanceHalf();
        }
        c.AdvanceHalf();
    }
    EXPECT_EQ(groups, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(c.groupIndex, 0u);
    // Only half 1.
    groups.clear();
    c.BeginHalfLoopForHalf(1, true);
    while (c.NextHalf()) {
        groups.push_back(c.GetChannelGroup());
        c.AdvanceHalf();
    }
    EXPECT_EQ(groups, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(c.depth, 0u);
}

TEST(SimdEmitContext, SlotsAndPackedComponents) {
    Bench b(8, 1, 1);
    SimdEmitContext& c = b.context;
    for (uint32_t i = 0; i < SimdInstructionTranslator::kRowCount; ++i)
        EXPECT_EQ(c.AllocateRowSlot(), i);
    EXPECT_TRUE(c.Ok());
    EXPECT_EQ(c.AllocateRowSlot(), 0u);  // one slot past the table fails the instruction
    EXPECT_FALSE(c.Ok());

    Bench d(8, 1, 1);
    d.context.BeginComponentLoop(0x3);
    d.context.AdvanceComponent();  // component 1
    EXPECT_EQ(d.context.GetPackedComponentIndex(1), 3u);
    d.context.componentDepth = 0;
    d.context.BeginComponentPairLoop(0xF);
    d.context.AdvanceComponent();  // component 2
    EXPECT_EQ(d.context.GetPackedComponentIndex(1), 3u);
    // A failed status ends every loop at once.
    d.context.componentDepth = 0;
    d.context.Fail();
    EXPECT_TRUE(Walk(d.context, false, 0xF, false).empty());
    EXPECT_EQ(d.context.depth, 0u);
}

TEST(SimdEmitOps, BinaryOpAtEachWidthAndHalfCount) {
    struct Case {
        uint32_t width, registers, halves;
        const char* golden;
    };
    const Case cases[] = {
        {8, 1, 1,
         "k16 op334 w8 g0 dst=r10 src=r20,#0x3f800000\n"
         "k16 op334 w8 g0 dst=r12 src=r22,#0x3f800000\n"},
        {16, 2, 1,
         "k16 op334 w16 g0 dst=r10<2> src=r20<2>,#0x3f800000\n"
         "k16 op334 w16 g0 dst=r12<2> src=r22<2>,#0x3f800000\n"},
        {16, 1, 2,
         "k16 op334 w16 g0 dst=r10 src=r20,#0x3f800000\n"
         "k16 op334 w16 g0 dst=r12 src=r22,#0x3f800000\n"
         "k16 op334 w16 g2 dst=r26 src=r36,#0x3f800000\n"
         "k16 op334 w16 g2 dst=r28 src=r38,#0x3f800000\n"},
        {16, 2, 2,
         "k16 op334 w16 g0 dst=r10<2> src=r20<2>,#0x3f800000\n"
         "k16 op334 w16 g0 dst=r12<2> src=r22<2>,#0x3f800000\n"
         "k16 op334 w16 g2 dst=r26<2> src=r36<2>,#0x3f800000\n"
         "k16 op334 w16 g2 dst=r28<2> src=r38<2>,#0x3f800000\n"},
        // Width 32: two halves of two registers, each pass at the full
        // dispatch width.
        {32, 2, 2,
         "k16 op334 w32 g0 dst=r10<2> src=r20<2>,#0x3f800000\n"
         "k16 op334 w32 g0 dst=r12<2> src=r22<2>,#0x3f800000\n"
         "k16 op334 w32 g2 dst=r26<2> src=r36<2>,#0x3f800000\n"
         "k16 op334 w32 g2 dst=r28<2> src=r38<2>,#0x3f800000\n"},
    };
    for (const Case& k : cases) {
        Bench b(k.width, k.registers, k.halves);
        SimdValue d, s;
        BindVec4(d, b.context, 10, 2);
        BindVec4(s, b.context, 20, 2);
        SimdOperand dst, src, one;
        dst.InitDest(&d);
        dst.maskOrSwizzle = 0x3;
        src.InitSource(&s);
        one.InitImmediateFloat(1.0f);
        // An immediate first source of a commutative opcode goes second.
        EmitSimdBinaryOp(&b.translator, 334, &dst, nullptr, &one, &src);
        EXPECT_TRUE(b.context.Ok());
        EXPECT_EQ(b.Dump(), k.golden) << k.width << " " << k.registers << " " << k.halves;
        s.ReleaseSlot();
        d.ReleaseSlot();
    }
}

TEST(SimdEmitOps, SplitPassesCopyKindOneValuesIntoTheSplitPlane) {
    Bench b(16, 2, 1);
    SimdValue d, s;
    BindVec4(d, b.context, 10, 2);
    BindVec4(s, b.context, 20, 1);
    SimdOperand dst, src;
    dst.InitDest(&d);
    dst.maskOrSwizzle = 0x1;
    src.InitSource(&s);
    // A forced split: one 8-wide pass per group; the kind-1 source is split
    // once (before group 0) and the kind-2 destination is used in place.
    b.context.BeginHalfLoop(true);
    while (b.context.NextHalf()) {
        IRInstruction* i = nullptr;
        CreateKind16Instruction(&b.arena, 341, b.context.GetExecWidth(),
                                b.context.GetRegisterCount(), 0, &i, b.translator.Platform());
        ASSERT_NE(i, nullptr);
        i->SetSourceFromILImmediate(0, src, false, 0);
        i->SetSourceFromILImmediate(1, src, false, 0);
        i->SetDestinationFromILOperand(0, dst, false, 0);
        i->channelGroup = b.context.GetChannelGroup();
        b.stream.Append(i);
        b.context.AdvanceHalf();
    }
    // Back at full width the split copy is joined.
    b.context.BeginHalfLoop(false);
    while (b.context.NextHalf()) {
        s.PrepareComponent(0);
        b.context.AdvanceHalf();
    }
    EXPECT_EQ(b.Dump(),
              "k2 op50 w16 g0 dst=r100,r101 src=r20<2>\n"
              "k16 op341 w8 g0 dst=r102 src=r100.xxxx,r100.xxxx\n"
              "k16 op341 w8 g1 dst=r103 src=r101.xxxx,r101.xxxx\n"
              "k1 op46 w16 g0 dst=r20<2> src=r100,r101\n");
    s.ReleaseSlot();
    d.ReleaseSlot();
}

TEST(SimdEmitOps, MovesMaterialisationAndMultiplyAdd) {
    Bench b(8, 1, 1);
    SimdValue d, s, k;
    BindVec4(d, b.context, 10, 2);
    BindVec4(s, b.context, 20, 2);
    k.InitVec4(&b.context);
    k.SetConstant(0x40000000, 0, 0, 0);
    k.SetTypeCode(5);
    SimdOperand dst, src, cst;
    dst.InitDest(&d);
    dst.maskOrSwizzle = 0x1;
    src.InitSource(&s);
    cst.InitSource(&k);
    // 300 without modifiers between equal types is a plain move.
    EmitSimdUnaryOp(&b.translator, 300, &dst, nullptr, &src);
    src.modifiers = 1;
    EmitSimdUnaryOp(&b.translator, 300, &dst, nullptr, &src);
    src.modifiers = 0;
    // A move from a constant fails: it must be materialised first.
    SimdEmitContext saved = b.context;
    EmitSimdMove(&b.translator, &dst, nullptr, &cst);
    EXPECT_FALSE(b.context.Ok());
    b.context.status = kStatusOk;
    b.context.depth = saved.depth;
    // A type-5 constant is materialised with 301.
    MaterializeIfUnassigned(&b.translator, &cst);
    EXPECT_FALSE(k.IsConstant());
    // Multiply by 8 plus 0 becomes a shift by 3; by 6 a multiply-add.
    SimdOperand eight, six, zero;
    eight.InitImmediate(8);
    six.InitImmediate(6);
    zero.InitImmediate(0);
    EmitSimdMultiplyAddImmediate(&b.translator, &dst, nullptr, &src, &eight, &zero);
    EmitSimdMultiplyAddImmediate(&b.translator, &dst, nullptr, &src, &six, &zero);
    EXPECT_TRUE(b.context.Ok());
    // The constant's four components land in fresh temporaries.
    EXPECT_EQ(b.Dump(),
              "k0 op18 w8 g0 dst=r10 src=r20\n"
              "k16 op300 w8 g0 dst=r10 src=-r20\n"
              "k16 op301 w8 g0 dst=r100 src=#0x40000000\n"
              "k16 op301 w8 g0 dst=r101 src=#0x00000000\n"
              "k16 op301 w8 g0 dst=r102 src=#0x00000000\n"
              "k16 op301 w8 g0 dst=r103 src=#0x00000000\n"
              "k16 op615 w8 g0 dst=r10 src=r20,#0x00000003\n"
              "k16 op365 w8 g0 dst=r10 src=r20,#0x00000006,#0x00000000\n");
    k.ReleaseSlot();
    s.ReleaseSlot();
    d.ReleaseSlot();
}

TEST(SimdEmitOps, PairedOpsBuildBothHalvesOfEachWrittenPair) {
    for (uint8_t mask : {uint8_t{0x1}, uint8_t{0x4}}) {
        Bench b(8, 1, 1);
        b.layout.names.auxiliaryRegisters[0] = 9;
        SimdValue d, s;
        BindVec4(d, b.context, 10, 2);
        BindVec4(s, b.context, 20, 2);
        SimdOperand dst, src;
        dst.InitDest(&d);
        dst.maskOrSwizzle = mask;
        src.InitSource(&s);
        EmitSimdPairedOps(&b.translator, 346, 349, &dst, nullptr, &src, &src);
        EXPECT_TRUE(b.context.Ok());
        const std::string dump = b.Dump();
        if (mask == 0x1)
            EXPECT_EQ(dump.substr(0, 32), "k16 op346 w8 g0 dst=r10 src=r20,") << dump;
        else
            EXPECT_EQ(dump.substr(0, 32), "k16 op346 w8 g0 dst=r14 src=r24,") << dump;
        EXPECT_NE(dump.find(mask == 0x1 ? "k16 op349 w8 g0 dst=r12" : "k16 op349 w8 g0 dst=r16"),
                  std::string::npos)
            << dump;
        s.ReleaseSlot();
        d.ReleaseSlot();
    }
}

TEST(SimdEmitOps, TwoResultsFillBothDestinations) {
    Bench b(16, 2, 1);
    SimdValue d0, d1, s;
    BindVec4(d0, b.context, 10, 2);
    BindVec4(d1, b.context, 30, 2);
    BindVec4(s, b.context, 50, 2);
    SimdOperand a, c, src;
    a.InitDest(&d0);
    a.maskOrSwizzle = 0x1;
    c.InitDest(&d1);
    c.maskOrSwizzle = 0x1;
    src.InitSource(&s);
    // The multiply with a high and a low result: not split, one full-width
    // instruction with both destinations.
    EmitSimdBinaryOpTwoResults(&b.translator, 357, &a, &c, nullptr, &src, &src);
    EXPECT_TRUE(b.context.Ok());
    // The kind-16 class gives 357 a third destination the helper leaves unset.
    EXPECT_EQ(b.Dump(), "k16 op357 w16 g0 dst=r10<2>,r30<2>,r0<2> src=r50<2>,r50<2>\n");
    s.ReleaseSlot();
    d1.ReleaseSlot();
    d0.ReleaseSlot();
}

TEST(SimdEmitOps, ProgramModeOperationsByFamily) {
    struct Case {
        uint32_t family;
        const char* golden;
    };
    // Mode words 1, 2, 1.
    const Case cases[] = {
        {9, "k0 op83 w8 g0 all src=#0x00000004\n"},
        {11, "k0 op83 w8 g0 all src=#0x00000004\nk0 op84 w8 g0 all src=#0x00000002\n"},
        {12, "k0 op83 w8 g0 all src=#0x00000005\nk0 op84 w8 g0 all src=#0x00000002\n"},
    };
    for (const Case& k : cases) {
        Bench b(8, 1, 1, k.family);
        b.context.End();
        BackEndProgram* program = new BackEndProgram(nullptr, 2, 2);
        ASSERT_EQ(program->Initialize(), kStatusOk);
        uint32_t* words = program->GetRegisterFileSet()->modeWords;
        words[0] = 1;
        words[1] = 2;
        words[2] = 1;
        EXPECT_EQ(b.translator.EmitProgramModeOps(program, &b.stream), kStatusOk);
        EXPECT_EQ(b.Dump(), k.golden) << k.family;
        BackEndProgram::Release(&program);
    }
}

TEST(SimdEmitPairs, PairLoopsRunAtWidthEightPerGroup) {
    struct Case {
        uint32_t width, registers;
        uint8_t mask;
        const char* golden;
    };
    const Case cases[] = {
        // x alone is no pair; x, y, z writes the (x, y) pair only.
        {8, 1, 0x1, ""},
        {8, 1, 0x7, "k16 op580 w8 g0 dst=r10<2> src=r20<2>,r20<2>\n"},
        {8, 1, 0xF,
         "k16 op580 w8 g0 dst=r10<2> src=r20<2>,r20<2>\n"
         "k16 op580 w8 g0 dst=r14<2> src=r24<2>,r24<2>\n"},
        // Two registers per component: one instruction per 8-channel group
        // (the double is written into the split plane).
        {16, 2, 0x3,
         "k16 op580 w8 g0 dst=r100<2> src=r20<2>,r20<2>\n"
         "k16 op580 w8 g1 dst=r101<2> src=r21<2>,r21<2>\n"},
    };
    for (const Case& k : cases) {
        Bench b(k.width, k.registers, 1);
        SimdValue d, s;
        BindVec4(d, b.context, 10, 2);
        BindVec4(s, b.context, 20, 2);
        SimdOperand dst, src;
        dst.InitDest(&d);
        dst.maskOrSwizzle = k.mask;
        src.InitSource(&s);
        const uint8_t record[8] = {0, 0, 1, 0, 0, 0, 0, 0};
        EmitSimd64TwoSourceOp(&b.translator, 580, &dst, record, &src, &src);
        EXPECT_TRUE(b.context.Ok());
        EXPECT_EQ(b.Dump(), k.golden) << k.width << " " << int{k.mask};
        for (IRInstructionListNode* n = b.stream.Begin(); n != b.stream.End(); n = n->next) {
            EXPECT_EQ(n->instruction->simdWidth, 8u);
            EXPECT_EQ(static_cast<Kind16AltInstruction9*>(n->instruction)->impure, 1u);
        }
        s.ReleaseSlot();
        d.ReleaseSlot();
    }
}

TEST(SimdEmitPairs, ImmediateMoveGivesBothHalvesOfTheValue) {
    // Family 9 has no 64-bit constant load.
    const std::pair<uint32_t, const char*> cases[] = {
        {10,
         "k16 op604 w8 g0 dst=r10<2> src=#0x89abcdef,#0x01234567\n"
         "k16 op604 w8 g0 dst=r14<2> src=#0x89abcdef,#0x01234567\n"},
        {9, ""},
    };
    for (const auto& [family, golden] : cases) {
        Bench b(8, 1, 1, family);
        SimdValue d;
        BindVec4(d, b.context, 10, 2);
        SimdOperand dst;
        dst.InitDest(&d);
        EmitSimd64ImmediateMove(&b.translator, &dst, 0x89ABCDEF, 0x01234567);
        EXPECT_EQ(b.context.Ok(), family != 9);
        EXPECT_EQ(b.Dump(), golden) << family;
        d.ReleaseSlot();
    }
}

TEST(SimdEmitPairs, PackReadsBothHalvesAndCompareTakesTheRecordMask) {
    Bench b(8, 1, 1);
    SimdValue d, s, f;
    BindVec4(d, b.context, 10, 2);
    BindVec4(s, b.context, 20, 2);
    BindVec4(f, b.context, 40, 2);
    SimdOperand dst, src, flag;
    dst.InitDest(&d);
    dst.maskOrSwizzle = 0xC;
    src.InitSource(&s);
    flag.InitDest(&f);
    EmitSimdPack64(&b.translator, &dst, &src);
    // A flag destination (kind 2) walks the record's mask: z only.
    SimdCompareRecord record;
    record.condition = 3;
    record.mask = 0x4;
    EmitSimd64BinaryOp(&b.translator, 586, &flag, nullptr, &record, &src, &src);
    EXPECT_TRUE(b.context.Ok());
    const std::string dump = b.Dump();
    EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), "k21 op602 w8 g0 dst=r14<2>,r0<2> src=r24,r26\n")
        << dump;
    EXPECT_EQ(b.stream.Count(), 2u) << dump;
    EXPECT_EQ(b.stream.Begin()->next->instruction->kindId, 17u);
    f.ReleaseSlot();
    s.ReleaseSlot();
    d.ReleaseSlot();
}

TEST(SimdEmitPairs, OnlySharedRegistersAlias) {
    // Unpacking into other registers reads the source's own registers;
    // unpacking in place reads the doubles from plane 2 (where a 64-bit
    // result lives; here none was written).
    Bench b(8, 1, 1);
    SimdValue x, y;
    BindVec4(x, b.context, 10, 2);
    BindVec4(y, b.context, 30, 2);
    SimdOperand other = Dest(y, 0x3), self = Dest(x, 0x3), from = Source(x);
    EmitSimdUnpack64(&b.translator, &other, &from);
    EXPECT_EQ(x.flags & SimdValue::kPlane2, 0);
    EmitSimdUnpack64(&b.translator, &self, &from);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k22 op603 w8 g0 dst=r30,r32 src=r10<2>\n"
              "k22 op603 w8 g0 dst=r10,r12 src=r0<2>\n");
    y.ReleaseSlot();
    x.ReleaseSlot();
}

TEST(SimdEmitOps, IndirectReadAndHalfJoin) {
    // IR 110 writes a four-component value; IR 48 needs 32 channels.
    Bench b(8, 1, 1);
    SimdValue d, s;
    d.InitScalarSingle(&b.context);
    BindVec4(s, b.context, 20, 2);
    SimdOperand dst, base, index;
    dst.InitDest(&d);
    base.InitSource(&s);
    index.InitImmediate(3);
    SimdIndirectRecord record;
    EmitSimdOpcode110(&b.translator, &dst, &record, &base, &index);
    EXPECT_FALSE(b.context.Ok());
    b.context.status = kStatusOk;
    EmitSimdOpcode48(&b.translator, &dst, &base);
    EXPECT_FALSE(b.context.Ok());
    EXPECT_EQ(b.stream.Count(), 0u);
    s.ReleaseSlot();
    d.ReleaseSlot();

    // A gather into y from the base with a register index of one register,
    // byte size code 2 and byte parameter 5.
    Bench g(8, 1, 1);
    SimdValue gd, gs, gi;
    BindVec4(gd, g.context, 10, 2);
    BindVec4(gs, g.context, 20, 2);
    BindVec4(gi, g.context, 40, 2);
    SimdOperand gdst, gbase, gindex;
    gdst.InitDest(&gd);
    gdst.maskOrSwizzle = 0x2;
    gbase.InitSource(&gs);
    gindex.InitSource(&gi);
    SimdIndirectRecord gather;
    gather.count = 1;
    gather.sizeCode = 2;
    gather.extraByte = 5;
    EmitSimdOpcode110(&g.translator, &gdst, &gather, &gindex, &gbase);
    EXPECT_TRUE(g.context.Ok());
    EXPECT_EQ(g.Dump(), "k0 op110 w8 g0 dst=r12 src=r22,r42\n");
    auto* read = static_cast<Kind0Instruction*>(g.At(0));
    EXPECT_EQ(read->sizeCode, 2u);
    EXPECT_EQ(read->signExtend, 5u);
    gi.ReleaseSlot();
    gs.ReleaseSlot();
    gd.ReleaseSlot();

    Bench w(16, 1, 2);
    SimdValue wd, ws;
    BindVec4(wd, w.context, 10, 2);
    BindVec4(ws, w.context, 20, 2);
    SimdOperand wdst, wsrc;
    wdst.InitDest(&wd);
    wdst.maskOrSwizzle = 0x1;
    wsrc.InitSource(&ws);
    EmitSimdOpcode48(&w.translator, &wdst, &wsrc);
    EXPECT_TRUE(w.context.Ok());
    // The copy goes through a fresh general register, never register 0.
    EXPECT_EQ(w.Dump(), "k1 op48 w16 g0 dst=r100<2>;r10<2> src=;r20,r36\n");
    ws.ReleaseSlot();
    wd.ReleaseSlot();
}

TEST(SimdEmitMessages, SurfaceReadByAddressAndDestination) {
    Bench b(8, 1, 1, 10);
    SimdValue d, a;
    BindVec4(d, b.context, 10, 2);
    BindVec4(a, b.context, 40, 2);
    a.SetUniform(true);
    SimdOperand dst, address, immediate;
    dst.InitDest(&d);
    address.InitSource(&a);
    immediate.InitImmediate(3);
    SimdSurfaceMessageRecord record;
    record.resourceClass = kResourceClassRangeB;
    record.flagByte = 0x04;
    // A register address and two components: the response goes through a
    // scratch value and is split.
    dst.maskOrSwizzle = 0x3;
    SimdOperand* const byRegister[4] = {&address, nullptr, nullptr, nullptr};
    EmitSimdSurfaceMessage(&b.translator, 442, &dst, record, byRegister);
    EXPECT_TRUE(b.context.Ok());
    // An immediate address is the resource index; one component is written
    // directly.
    dst.maskOrSwizzle = 0x4;
    SimdOperand* const byIndex[4] = {&immediate, nullptr, nullptr, nullptr};
    EmitSimdSurfaceMessage(&b.translator, 442, &dst, record, byIndex);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k24 op442 w8 g0 f=0x04 dst=r100<4>,r0 src=r40\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r100<4>\n"
              "k24 op442 w8 g0 f=0x04 dst=r14<4>,r0 src=r0\n");
    EXPECT_EQ(b.At(b.stream.Count() - 1)->GetSurfaceIndex(), 3u);
    EXPECT_EQ(b.At(b.stream.Count() - 1)->GetMessageParamA(), kResourceClassRangeB);
    // An address that differs per channel fails the context.
    a.SetUniform(false);
    EmitSimdSurfaceMessage(&b.translator, 442, &dst, record, byRegister);
    EXPECT_FALSE(b.context.Ok());
    a.ReleaseSlot();
    d.ReleaseSlot();
}

TEST(SimdEmitMessages, SurfaceReadsAndWritesGatherTheirPayload) {
    Bench b(8, 1, 1, 10);
    SimdValue d, a, v;
    BindVec4(d, b.context, 10, 2);
    BindVec4(a, b.context, 40, 2);
    BindVec4(v, b.context, 60, 2);
    SimdOperand dst, address, data, index;
    dst.InitDest(&d);
    address.InitSource(&a);
    data.InitSource(&v);
    index.InitImmediate(5);
    SimdSurfaceReadDesc read;
    read.resourceClass = kResourceClassRangeB;
    read.addressCount = 1;
    read.noOffset = 1;
    // Only z: the message writes it directly; all four: through the scratch
    // value and its split.
    dst.maskOrSwizzle = 0x4;
    EmitSimdMessage(&b.translator, 442, &dst, read, &address, nullptr, nullptr, &index, nullptr,
                    nullptr, nullptr);
    dst.maskOrSwizzle = 0xF;
    EmitSimdMessage(&b.translator, 442, &dst, read, &address, nullptr, nullptr, &index, nullptr,
                    nullptr, nullptr);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k24 op442 w8 g0 dst=r14<4>,r0 src=r40\n"
              "k24 op442 w8 g0 dst=r100<4>,r0 src=r40\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r100<4>\n");
    EXPECT_EQ(b.At(0)->GetSurfaceIndex(), 5u);

    Bench w(8, 1, 1, 10);
    SimdValue wa, wv;
    BindVec4(wa, w.context, 40, 2);
    BindVec4(wv, w.context, 60, 2);
    SimdOperand waddress, wdata;
    waddress.InitSource(&wa);
    wdata.InitSource(&wv);
    SimdSurfaceWriteDesc write;
    write.resourceClass = kResourceClassValueF;
    write.addressCount = 2;
    write.noOffset = 1;
    write.dataCount = 2;
    write.factoryWord = 2;
    write.channelMask = 0x3;
    EmitSimdSurfaceWrite(&w.translator, 517, write, &waddress, nullptr, &wdata, &index, nullptr,
                         nullptr, nullptr);
    EXPECT_TRUE(w.context.Ok());
    // Two address components, then the two data components; no data D is
    // given for the last source.
    EXPECT_EQ(w.Dump(), "k25 op517 w8 g0 dst=r0<5> src=r40,r42,r60,r62,r0\n");
    // A channel mask with a gap fails.
    write.channelMask = 0x5;
    EmitSimdSurfaceWrite(&w.translator, 517, write, &waddress, nullptr, &wdata, &index, nullptr,
                         nullptr, nullptr);
    EXPECT_FALSE(w.context.Ok());
    wv.ReleaseSlot();
    wa.ReleaseSlot();
    v.ReleaseSlot();
    a.ReleaseSlot();
    d.ReleaseSlot();
}

TEST(SimdEmitFlow, WidthsAndLabels) {
    Bench b(16, 1, 2);
    SimdOperand a, c, reg;
    a.InitImmediate(5);
    c.InitImmediate(6);
    EmitSimdFlowOp(&b.translator, 51, nullptr, nullptr, &a, &c);
    EmitSimdLabel(&b.translator, &a);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k3 op51 w32 g0 src=#0x00000005,#0x00000006;r0<2>\n"
              "k32 op0 w0 g0 src=#0x00000005\n");
    SimdValue v;
    BindVec4(v, b.context, 10, 2);
    reg.InitSource(&v);
    EmitSimdLabel(&b.translator, &reg);
    EXPECT_FALSE(b.context.Ok());
    v.ReleaseSlot();
    // A register operand of IR 51 fails the status after the instruction was
    // made: it is still filled and appended, and the IL instruction fails.
    Bench f(8, 1, 1);
    SimdValue fv;
    BindVec4(fv, f.context, 10, 2);
    SimdOperand freg;
    freg.InitSource(&fv);
    EmitSimdFlowOp(&f.translator, 51, nullptr, nullptr, &freg, &c);
    EXPECT_FALSE(f.context.Ok());
    EXPECT_EQ(f.stream.Count(), 1u);
    EXPECT_NE(f.Dump().find("k3 op51 w8 g0"), std::string::npos) << f.Dump();
    fv.ReleaseSlot();

    // Inside a split pass the split if covers 8 channels in both halves.
    Bench s(16, 2, 2);
    s.context.BeginHalfLoop(true);
    ASSERT_TRUE(s.context.NextHalf());
    EmitSimdFlowOp(&s.translator, 51, nullptr, nullptr, &a, &c);
    EmitSimdJump(&s.translator, 52, nullptr, &a);
    EXPECT_NE(s.Dump().find("k3 op51 w16 g0"), std::string::npos) << s.Dump();
    EXPECT_NE(s.Dump().find("k3 op52 w16 g0"), std::string::npos) << s.Dump();

    // A record gives the modifier byte (byte 0) and the control word (byte
    // 2), whose bit 0 inverts the condition where the encoders read it.
    for (const uint8_t control : {uint8_t{7}, uint8_t{6}}) {
        Bench r(8, 1, 1);
        const uint8_t record[3] = {0x04, 0, control};
        EmitSimdFlowOp(&r.translator, 51, record, nullptr, &a, &c);
        ASSERT_EQ(r.stream.Count(), 1u);
        auto* flow = static_cast<ControlFlowInstruction*>(r.stream.Begin()->instruction);
        EXPECT_EQ(flow->flags, 0x04u);
        EXPECT_EQ(flow->GetControlWord(), control);
        EXPECT_EQ(flow->GetIndirectAddressComponent(), control & 1);
    }
}

TEST(SimdEmitOps, FlagOperandsFollowTheCurrentComponent) {
    // Every component of a guarded operation reads its own flag register;
    // every component of a compare writes its own one.
    Bench b(8, 1, 1);
    SimdValue d, f, x, y;
    BindVec4(d, b.context, 10, 2);
    BindVec4(f, b.context, 20, 2);
    BindVec4(x, b.context, 30, 2);
    BindVec4(y, b.context, 40, 2);
    SimdOperand dst = Dest(d, 0x5), flag = Source(f), a = Source(x), c = Source(y);
    EmitSimdPredicatedBinaryOp(&b.translator, 375, &dst, nullptr, &flag, &a, &c);
    SimdCompareRecord record;
    SimdOperand flags = Dest(f, 0x6);
    EmitSimdCompare(&b.translator, 324, &flags, &record, &a, &c);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k16 op375 w8 g0 dst=r10 src=r30,r40;r20\n"
              "k16 op375 w8 g0 dst=r14 src=r34,r44;r24\n"
              "k17 op324 w8 g0 dst=r22 src=r32,r42\n"
              "k17 op324 w8 g0 dst=r24 src=r34,r44\n");
    y.ReleaseSlot();
    x.ReleaseSlot();
    f.ReleaseSlot();
    d.ReleaseSlot();
}

}  // namespace
