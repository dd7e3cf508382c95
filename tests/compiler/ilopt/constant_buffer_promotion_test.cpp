// Constant-buffer promotion: the usage table's weight arithmetic, the
// weighing walk, the push-constant layout, the rewriting of reads, and the
// whole step checked on the IL interpreter with given buffer contents.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compiler/ilopt/constant_usage_table.h"
#include "compiler/ilopt/push_constant_layout.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;

struct Table {
    Table() { EXPECT_EQ(CreateConstantUsageTable(&t, 16), kStatusOk); }
    ~Table() { ReleaseConstantUsageTable(&t); }
    ConstantUsageTable* operator->() { return t; }
    ConstantUsageTable* t = nullptr;
};

TEST(ConstantUsage, RecordMergesElements) {
    Table t;
    ASSERT_EQ(t->Record(0, 3, 0x1, 4, 0, 1.0f), kStatusOk);
    ASSERT_EQ(t->Record(0, 3, 0x2, 6, 0, 2.0f), kStatusOk);
    ASSERT_EQ(t->entries.size(), 2u);
    ASSERT_EQ(t->Record(0, 3, 0x3, 5, 0, 4.0f), kStatusOk);
    ASSERT_EQ(t->entries.size(), 2u);
    EXPECT_EQ(t->entries[0].weight, 0.0f);
    EXPECT_EQ(t->entries[1].componentMask, 0x3);
    EXPECT_EQ(t->entries[1].weight, 7.0f);
    EXPECT_EQ(t->entries[1].lastUse, 6u);
}

TEST(ConstantUsage, NormaliseAndSelect) {
    Table t;
    t->Record(0, 0, 0x7, 0, 0, 7.0f);
    t->Record(0, 1, 0xF, 0, 0, 8.0f);
    t->Record(0, 2, 0x4, 0, 0, 5.0f);
    t->NormaliseWeights();
    EXPECT_EQ(t->entries[0].weight, 2.0f);
    EXPECT_EQ(t->entries[1].weight, 2.0f);
    EXPECT_EQ(t->entries[2].weight, 5.0f);

    struct Case {
        std::vector<int32_t> masks;  // in decreasing weight
        size_t selected;
    };
    for (const Case& c : {Case{{0x7, 0x1, 0xF}, 2}, Case{{0x1, 0x2, 0x7}, 3}}) {
        Table s;
        float w = 10.0f;
        uint32_t offset = 0;
        for (int32_t m : c.masks) s->Record(0, offset++, m, 0, 0, w--);
        ASSERT_EQ(s->SelectHottest(8, 2, 0.0f), kStatusOk);
        EXPECT_EQ(s->selected.size(), c.selected);
    }
}

TEST(ConstantUsage, CoverageAndGroups) {
    Table outer, inner;
    outer->Record(1, 4, 0xF, 0, 0, 1.0f);
    inner->Record(1, 4, 0x3, 0, 0, 3.0f);
    ConstantUsageStack stack{outer.t};
    inner->ScaleByUncoveredComponents(stack, 1);
    EXPECT_FLOAT_EQ(inner->entries[0].weight, 1e-6f);

    Table one;
    one->Record(0, 2, 0x1, 0, 0, 3.0f);
    one->DistributeGroupWeights({}, 0);
    EXPECT_EQ(one->entries[0].weight, 3.0f);

    Table group;
    for (uint32_t o = 8; o <= 12; ++o) group->Record(0, o, 0x1, 0, 0, 1.0f);
    group->DistributeGroupWeights({}, 0);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(group->entries[k].weight, 0.25f);
    EXPECT_FLOAT_EQ(group->entries[4].weight, 1.0f);
}

ILOperand BufferSource(uint32_t k, uint32_t swizzle = kILIdentitySwizzle) {
    return ILWithBit(backend_test::Source(kILRegConstantBuffer, k, swizzle), kILSrcOffset, true);
}
// t dst = cb[k][offset] (+ t dst when add).
void ReadElement(Program& p, uint32_t dst, uint32_t k, uint32_t offset, uint32_t swizzle,
                 bool add = true) {
    Instruction in(add ? 82 : 1);
    in.Dst(0, Temp(dst)).Src(0, BufferSource(k, swizzle));
    in.Record().SetSourceOffset(0, offset);
    if (add) in.Src(1, TempSource(dst));
    p.Add(in);
}

class PromotionTest : public testing::Test {
  protected:
    backend_test::Device device{11, 2};
};

TEST_F(PromotionTest, WeighingWalk) {
    struct Case {
        const char* name;
        void (*build)(Program&);
        uint32_t buffer, offset;
        float weight;  // of the read element; negative: not recorded
    };
    const float d = 0.999f;
    const Case cases[] = {
        {"first position", [](Program& p) { ReadElement(p, 0, 0, 0, kILIdentitySwizzle); }, 0, 0,
         d},
        {"second position",
         [](Program& p) {
             p.MovImm(Temp(1), 1);
             ReadElement(p, 0, 0, 0, kILIdentitySwizzle);
         },
         0, 0, d * d},
        {"inside a loop",
         [](Program& p) {
             p.Token(233);
             ReadElement(p, 0, 0, 0, kILIdentitySwizzle);
             p.Token(237).Token(234);
         },
         0, 0, d * 10 * d},
        {"inside an if",
         [](Program& p) {
             p.IfNonZero(TempSource(1, 0));
             ReadElement(p, 0, 0, 0, kILIdentitySwizzle);
             p.Token(229);
         },
         // Inside a branch the weight counts each component the enclosing
         // code does not read: all four here.
         0, 0, d * 0.5f * d * 4},
        {"buffer 16", [](Program& p) { ReadElement(p, 0, 16, 0, kILIdentitySwizzle); }, 16, 0, -1},
        {"offset 256", [](Program& p) { ReadElement(p, 0, 0, 256, kILIdentitySwizzle); }, 0, 256,
         -1},
        {"offset 255", [](Program& p) { ReadElement(p, 0, 0, 255, kILIdentitySwizzle); }, 0, 255,
         d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(device);
        c.build(p);
        p.End();
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        Table t;
        ASSERT_EQ(device.optimizer.WeighConstantReads(t.t, p->GetCodeUnit(0, 0)), kStatusOk);
        const ConstantUsageEntry* e = t->Lookup(c.buffer, c.offset, 0);
        if (c.weight < 0) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_NEAR(e->weight, c.weight, 1e-5);
        }
    }
    Program bad(device);
    bad.Token(234).End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(bad.p), kStatusOk);
    Table t;
    EXPECT_EQ(device.optimizer.WeighConstantReads(t.t, bad->GetCodeUnit(0, 0)), kStatusFailed);
}

TEST(PushConstantLayoutPlace, RunsAndSearch) {
    PushConstantLayout* layout = nullptr;
    ASSERT_EQ(PushConstantLayout::Create(&layout), kStatusOk);
    ASSERT_EQ(layout->Place(0, 1, 0, 4, 1, 2, 0), kStatusOk);
    EXPECT_EQ(layout->componentCount[4][0], 0);
    EXPECT_EQ(layout->componentCount[4][1], 2);
    EXPECT_EQ(layout->componentCount[4][2], 1);
    ASSERT_EQ(layout->Place(0, 1, 3, 4, 3, 1, 0), kStatusOk);
    EXPECT_EQ(layout->componentCount[4][2], 1);
    ASSERT_EQ(layout->Place(0, 1, 2, 4, 3, 1, 0), kStatusOk);
    EXPECT_EQ(layout->componentCount[4][1], 3);
    EXPECT_EQ(layout->componentCount[4][2], 2);
    EXPECT_EQ(layout->Place(0, 1, 0, 96, 0, 1, 0), kStatusFailed);
    EXPECT_EQ(layout->Place(0, 1, 0, 5, 3, 2, 0), kStatusFailed);

    ASSERT_EQ(layout->Place(0, 7, 0, 5, 2, 2, 0), kStatusOk);
    uint32_t reg = 0, swizzle = 0;
    ASSERT_TRUE(layout->FindPromotedConstant(0, 7, 0x01, 0, &reg, &swizzle));  // yxxx
    EXPECT_EQ(reg, 5u);
    EXPECT_EQ(swizzle, 3u | (2u << 2) | (2u << 4) | (2u << 6));
    // Components in two registers: no match.
    ASSERT_EQ(layout->Place(0, 7, 2, 6, 0, 1, 0), kStatusOk);
    EXPECT_FALSE(layout->FindPromotedConstant(0, 7, 0xA4, 0, &reg, &swizzle));
    PushConstantLayout::Release(&layout);
    EXPECT_EQ(layout, nullptr);
}

// The step on a program: the outputs on the interpreter with the buffers'
// contents, and the promoted registers loaded from the layout.
class PromotionRun : public PromotionTest {
  protected:
    void Promote(Program& p, uint32_t budget) {
        for (uint32_t r = 0; r < 4; ++r) p.Mov(Out(r), TempSource(r));
        p.End();
        sim_il::Interpreter before;
        before.constantBuffers = buffers;
        ASSERT_TRUE(before.Run(ilopt_test::MainList(p.p))) << before.Error();
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
        ASSERT_EQ(device.optimizer.PromoteConstantBufferReads(p.p, budget), kStatusOk);
        const PushConstantLayout* layout = p->GetSlotTable();
        sim_il::Interpreter after;
        after.constantBuffers = buffers;
        for (uint32_t r = 0; r < PushConstantLayout::kSlots; ++r)
            for (uint32_t s = 0; s < 4; ++s)
                if (layout->componentCount[r][s] != 0)
                    after.constants[r][s] =
                        buffers[layout->registerHigh[r][s]][layout->registerLow[r][s]]
                               [layout->firstComponent[r][s]];
        const ilopt_test::UnitLayout units(p.p);
        ASSERT_TRUE(after.Run(units.records)) << after.Error();
        EXPECT_EQ(before.outputs, after.outputs);
    }
    uint32_t Reads(Program& p, uint32_t type) {
        uint32_t n = 0;
        for (const ILInstruction* in : ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions()))
            for (uint32_t s = 0; s < in->SourceCount(); ++s)
                n += ILOperandType(in->GetSource(s)) == type;
        return n;
    }
    std::map<uint32_t, std::vector<sim_il::Vec4>> buffers = {
        {0, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
        {2, {{21, 22, 23, 24}, {25, 26, 27, 28}}}};
};

TEST_F(PromotionRun, HeavyReadsMoveToConstantRegisters) {
    Program p(device);
    p->DeclareRegisterType6(0);
    p->DeclareRegisterType6(2);
    p->DeclareRegisterType6(5);            // never read: dropped
    ReadElement(p, 0, 0, 1, 0xA4, false);  // xyz
    ReadElement(p, 1, 0, 3, 0xFF, false);  // w
    ReadElement(p, 2, 2, 1, kILIdentitySwizzle, false);
    p.Token(233);
    ReadElement(p, 3, 0, 1, 0x24);  // xyx
    p.Token(237).Token(234);
    Promote(p, 8);
    EXPECT_EQ(Reads(p, kILRegConstantBuffer), 0u);
    EXPECT_EQ(Reads(p, kILRegConstantRegister), 4u);
    EXPECT_FALSE(p->GetRegisterType6Table()->Contains(5));
    EXPECT_FALSE(p->GetRegisterType6Table()->Contains(0));
}

TEST_F(PromotionRun, BudgetAndDeclaredRegisters) {
    {  // A budget below 2: nothing promoted, unread buffers still dropped.
        Program p(device);
        p->DeclareRegisterType6(0);
        p->DeclareRegisterType6(5);
        ReadElement(p, 0, 0, 1, kILIdentitySwizzle, false);
        Promote(p, 1);
        EXPECT_EQ(Reads(p, kILRegConstantBuffer), 1u);
        EXPECT_TRUE(p->GetRegisterType6Table()->Contains(0));
        EXPECT_FALSE(p->GetRegisterType6Table()->Contains(5));
    }
    {  // Registers 0 and 3 declared: pair 2 is the first free one.
        Program p(device);
        p->DeclareRegisterType6(0);
        p->DeclareRegisterType7(0);
        p->DeclareRegisterType7(3);
        ReadElement(p, 0, 0, 1, kILIdentitySwizzle, false);
        Promote(p, 8);
        const ILInstruction* in = ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions())[0];
        EXPECT_EQ(ILOperandType(in->GetSource(0)), uint32_t{kILRegConstantRegister});
        EXPECT_EQ(ILOperandIndex(in->GetSource(0)), 4u);
    }
}

}  // namespace
