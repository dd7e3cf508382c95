// Texel fetch merging: fetches of one one-dimensional texture at one
// coordinate plus constants become one fetch of up to four offsets, each
// member's result rebuilt by one-component moves from the split's channels.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/passes/texel_fetch_merging_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

// Texture 2 is one-dimensional, the others are not.
class OneDimensionalTexture : public ir_kit::Translator {
  public:
    uint32_t GetTextureDimension(uint32_t unit) override { return unit == 2 ? 1 : 2; }
    uint32_t GetDispatchWidth() override { return 8; }
};

class TexelFetchMerging : public ::testing::Test {
  protected:
    void SetUp() override {
        kit.program->translator = &translator;
        kit.layout->registersAfterPayload = 300;
    }
    void TearDown() override { kit.program->translator = &kit.translator; }
    // r := fetch of texture at (r5.x + offset), the coordinate made by an
    // opcode-152 add.
    IRInstruction* Fetch(IRBlock* b, uint32_t r, uint32_t offset, uint32_t texture = 2) {
        IRInstruction* add = kit.Make(8, 152, 1, 2);
        add->Destination(0).value = r + 100;
        add->Destination(0).registerCount = 1;
        add->Destination(0).channel = 0x1;
        Kit::SetSource(add, 0, Reg{5});
        add->Source(0).flags = 0;
        add->Source(0).channel = kIdentitySwizzle;
        Kit::SetSource(add, 1, Imm{offset});
        kit.Append(b, add);
        IRInstruction* f = nullptr;
        EXPECT_EQ(CreateGenericKind10Instruction(&kit.program->arena, 193, 8, 1, &f, kit.platform),
                  kStatusOk);
        static_cast<Kind10Instruction*>(f)->SetSurfaceIndex(texture);
        f->Source(0).value = r + 100;
        f->Source(0).channel = 0x00;  // x in every select
        f->Source(1).value = 6;
        f->Destination(0).value = r;
        f->Destination(0).channel = kFullWriteMask;
        kit.Append(b, f);
        kit.Store(b, Reg{r});
        return f;
    }
    static uint32_t Count(IRBlock* b, uint8_t kind, uint32_t opcode) {
        uint32_t n = 0;
        for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
            n += p->instruction->kindId == kind && p->instruction->opcode == opcode;
        return n;
    }
    Kit kit;
    OneDimensionalTexture translator;
};

// Five fetches at offsets 1-5: one fetch of the first four offsets and the
// fifth alone; each merged member is written channel by channel from its
// channel of the four split registers. A fetch of another texture stays.
TEST_F(TexelFetchMerging, FetchesAtConstantOffsetsShareOneFetch) {
    IRBlock* b = kit.NewBlock();
    std::vector<IRInstruction*> fetches;
    for (uint32_t k = 0; k < 5; ++k) fetches.push_back(Fetch(b, 10 + k, k + 1));
    Fetch(b, 20, 1, 7);
    kit.Finish();
    TexelFetchMergingPass* pass = nullptr;
    ASSERT_EQ(CreateTexelFetchMergingPass(kit.program, &pass), kStatusOk);
    ASSERT_EQ(pass->Run(), kStatusOk);
    ReleaseTexelFetchMergingPass(&pass);
    EXPECT_EQ(Count(b, 10, 200), 1u);
    EXPECT_EQ(Count(b, 10, 193), 2u);
    EXPECT_EQ(Count(b, 8, 132), 16u);
    IRInstruction* merged = nullptr;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        if (p->instruction->opcode == 200) merged = p->instruction;
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->Source(0).value, 5u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(merged->Source(2 + k).value, k + 1);
    // The second member's z comes from channel 1 of split register 2.
    IRInstruction* split = PositionOf(b, merged)->next->instruction;
    ASSERT_EQ(split->kindId, 2);
    bool found = false;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next) {
        IRInstruction* m = p->instruction;
        if (m->opcode == 132 && m->Destination(0).value == 11 && m->Destination(0).channel == 0x4) {
            found = true;
            EXPECT_EQ(m->Source(0).value, split->Destination(2).value);
            EXPECT_EQ(m->Source(0).channel, 0x55);
        }
    }
    EXPECT_TRUE(found);
}

// Fetches differing in a message flag or their second source, or in
// different blocks, stay apart.
TEST_F(TexelFetchMerging, FetchesOfOtherFlagsOrBlocksStayApart) {
    std::vector<IRBlock*> b = kit.Blocks(2);
    Kit::Edge(b[0], b[1]);
    Fetch(b[0], 10, 1);
    static_cast<Kind10Instruction*>(Fetch(b[0], 11, 2))->SetFlagA(1);
    Fetch(b[1], 12, 3);
    Fetch(b[0], 13, 4)->Source(1).value = 7;  // another second source
    kit.Finish();
    TexelFetchMergingPass* pass = nullptr;
    ASSERT_EQ(CreateTexelFetchMergingPass(kit.program, &pass), kStatusOk);
    ASSERT_EQ(pass->Run(), kStatusOk);
    EXPECT_EQ(pass->changeCount, 0u);
    ReleaseTexelFetchMergingPass(&pass);
    EXPECT_EQ(Count(b[0], 10, 193) + Count(b[1], 10, 193), 4u);
}

}  // namespace
