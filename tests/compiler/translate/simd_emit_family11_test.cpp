// The family-11 SIMD helpers: destination-only instructions per half, the
// target flow with its labels, and the eight-channel and pair forms.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "tests/compiler/translate/simd_bench.h"
#include "tests/support/ir_dump.h"

namespace simd_emit_family11_test {

namespace {

// The owning translator's labels: fresh labels count up from 100, target
// labels from 200 as targets are first looked up.
struct Owner : ILTranslator {
    CompilerStatus PushIfLabel() override {
        stack.push_back(next++);
        return kStatusOk;
    }
    CompilerStatus PopIfLabel() override {
        stack.pop_back();
        return kStatusOk;
    }
    uint32_t GetIfLabel() override { return stack.empty() ? 0 : stack.back(); }
    CompilerStatus LookupComputeEntry(uint32_t key, uint32_t* value) override {
        auto [it, added] = targets.emplace(key, 200 + static_cast<uint32_t>(targets.size()));
        *value = it->second;
        return kStatusOk;
    }
    uint32_t TestComputeBit(uint32_t bit) override { return bit >= 8 ? 1 : 0; }

    std::vector<uint32_t> stack;
    std::map<uint32_t, uint32_t> targets;
    uint32_t next = 100;
};

// A family-11 bench whose SIMD translator asks the owner for labels.
struct Bench : Owner, simd_test::Bench {
    Bench(uint32_t width, uint32_t registers, uint32_t halves)
        : simd_test::Bench(width, registers, halves, 11, static_cast<Owner*>(this)) {}
    Owner& owner = *this;
    void Bind(SimdValue& v, uint32_t base) { simd_test::BindVec4(v, context, base, 2); }
};

TEST(SimdFamily11, DestinationOnlyOpPerHalf) {
    Bench b(16, 2, 2);
    SimdValue v;
    b.Bind(v, 10);
    SimdOperand d;
    d.InitDest(&v);
    const uint8_t modifier = 0x04;
    EmitSimdDestinationOnlyOp(&b.translator, &d, &modifier, 114);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k0 op114 w16 g0 f=0x04 dst=r10<2>\n"
              "k0 op114 w16 g2 f=0x04 dst=r26<2>\n");
    v.ReleaseSlot();
}

TEST(SimdFamily11, TargetBranchByTheTargetFlag) {
    struct Case {
        uint32_t target;
        const char* golden;
    };
    const Case cases[] = {
        // Flag clear: the goto and its fresh label.
        {3,
         "k3 op63 w32 g0 src=#0x00000064,#0x000000c8;r40<2>\n"
         "k32 op0 w0 g0 src=#0x00000064\n"},
        // Flag set: the goto, its label, a join to a second label, that label.
        {9,
         "k3 op63 w32 g0 src=#0x00000064,#0x000000c8;r40<2>\n"
         "k32 op0 w0 g0 src=#0x00000064\n"
         "k3 op65 w16 g0 src=#0x00000065\n"
         "k32 op0 w0 g0 src=#0x00000065\n"},
    };
    for (const Case& c : cases) {
        Bench b(16, 1, 2);
        SimdValue flag;
        b.Bind(flag, 40);
        SimdOperand condition;
        condition.InitSource(&flag);
        EXPECT_EQ(EmitSimdTargetBranch(&b.translator, &condition, c.target), kStatusOk);
        EXPECT_EQ(b.Dump(), c.golden) << c.target;
        auto* go = static_cast<ControlFlowInstruction11*>(b.At(0));
        EXPECT_EQ(go->GetControlWord(), c.target >= 8 ? 0u : 1u);
        EXPECT_EQ(go->GetBranchControlFlag(), c.target >= 8 ? 1u : 0u);
        // The branch made the target's label.
        EXPECT_EQ(b.owner.targets.count(c.target), 1u);
        flag.ReleaseSlot();
    }
}

TEST(SimdFamily11, TargetLabelAndFlaggedBranch) {
    Bench b(8, 1, 1);
    // The target's label (made now), a join to a fresh label, that label.
    EXPECT_EQ(EmitSimdTargetLabel(&b.translator, 5), kStatusOk);
    EXPECT_EQ(b.Dump(),
              "k32 op0 w0 g0 src=#0x000000c8\n"
              "k3 op65 w8 g0 src=#0x00000064\n"
              "k32 op0 w0 g0 src=#0x00000064\n");
    for (uint32_t target : {2u, 9u}) {
        Bench f(8, 1, 2);
        EXPECT_EQ(EmitSimdFlaggedTargetBranch(&f.translator, target), kStatusOk);
        // The jump to a fresh label, that label, then the join sequence of
        // a second fresh label taken as a target number.
        EXPECT_EQ(f.Dump(),
                  "k3 op64 w16 g0 src=#0x00000064,#0x000000c8\n"
                  "k32 op0 w0 g0 src=#0x00000064\n"
                  "k32 op0 w0 g0 src=#0x000000c9\n"
                  "k3 op65 w8 g0 src=#0x00000066\n"
                  "k32 op0 w0 g0 src=#0x00000066\n")
            << target;
        EXPECT_EQ(static_cast<ControlFlowInstruction11*>(f.At(0))->GetBranchControlFlag(),
                  target >= 8 ? 1u : 0u);
    }
}

TEST(SimdFamily11, PairOpWalksWholePairs) {
    Bench b(16, 2, 1);
    SimdValue dv, sv, tv;
    b.Bind(dv, 10);
    b.Bind(sv, 30);
    b.Bind(tv, 50);
    SimdOperand d, s0, s1;
    d.InitDest(&dv);
    d.maskOrSwizzle = 0x7;
    s0.InitSource(&sv);
    s1.InitSource(&tv);
    SimdOperandGroup g;
    g.destination = &d;
    g.sources[0] = &s0;
    g.sources[1] = &s1;
    const uint8_t record[8] = {0x04, 0, 1, 0x78, 0x56, 0x34, 0x12, 9};
    EmitSimdPairOp(&b.translator, 580, record, g);
    EXPECT_TRUE(b.context.Ok());
    // Only (x, y): z has no partner. The double goes to its second plane.
    EXPECT_EQ(b.Dump(),
              "k16 op580 w8 g0 f=0x04 dst=r100<2> src=r30<2>,r50<2>\n"
              "k16 op580 w8 g1 f=0x04 dst=r101<2> src=r31<2>,r51<2>\n");
    EXPECT_EQ(static_cast<Kind16AltInstruction9*>(b.At(0))->impure, 1u);
    auto* first = static_cast<Kind16AltInstruction9*>(b.At(0));
    EXPECT_EQ(first->parameterWord, 0x12345678u);
    EXPECT_EQ(first->parameterByte, 9u);
    tv.ReleaseSlot();
    sv.ReleaseSlot();
    dv.ReleaseSlot();
}

TEST(SimdFamily11, ScalarFormsAndMarkers) {
    Bench b(16, 1, 2);
    SimdValue dv, sv, tv, fv;
    b.Bind(dv, 10);
    b.Bind(sv, 30);
    b.Bind(tv, 50);
    b.Bind(fv, 70);
    SimdOperand d, s0, s1, f;
    d.InitDest(&dv);
    s0.InitSource(&sv);
    s1.InitSource(&tv);
    f.InitDest(&fv);
    SimdOperandGroup one;
    one.destination = &d;
    one.sources[0] = &s0;
    const uint8_t record[7] = {0, 0, 0x44, 0x33, 0x22, 0x11, 5};
    EmitSimdScalarOp(&b.translator, 300, record, one);
    SimdOperandGroup two = one;
    two.sources[1] = &s1;
    EmitSimdScalarOp(&b.translator, 334, nullptr, two);
    SimdOperandGroup move = one;
    move.secondDestination = &f;
    EmitSimdScalarMove306(&b.translator, move);
    EmitSimdOpcode116(&b.translator, &d);
    EmitSimdOpcode117(&b.translator, &s0);
    EXPECT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k16 op300 w8 g0 dst=r10 src=r30\n"
              "k16 op334 w8 g0 dst=r10 src=r30,r50\n"
              "k16 op306 w8 g0 dst=r10 src=r30;r70\n"
              "k0 op116 w8 g0 all dst=r10\n"
              "k0 op117 w8 g0 all src=r30\n");
    auto* k = dynamic_cast<Kind16Instruction11*>(b.At(0));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->parameterWord, 0x11223344u);
    EXPECT_EQ(k->parameterByte, 5u);
    fv.ReleaseSlot();
    tv.ReleaseSlot();
    sv.ReleaseSlot();
    dv.ReleaseSlot();
}

}  // namespace

}  // namespace simd_emit_family11_test
