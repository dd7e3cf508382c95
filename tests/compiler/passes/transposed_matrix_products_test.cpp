// The transposed matrix-product rewrite: transposes into four registers,
// four products with broadcast vector components and the transpose back
// become one dot product per written channel, with the same values on
// general inputs; shapes that the rewrite cannot keep are left alone.
#include <gtest/gtest.h>

#include "compiler/passes/combine/instruction_combiner.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/compiler/passes/lane_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::Vector;
using V = std::vector<uint32_t>;

constexpr uint32_t kVector = 90;
constexpr uint32_t kOtherVector = 91;

uint8_t Broadcast(uint32_t channel) {
    return static_cast<uint8_t>(channel * 0x55);
}

struct Shape {
    const char* name;
    bool rewritten;
    bool secondOutputUse = false;       // an output of a forward transpose is read again
    bool partialReadElsewhere = false;  // a partial register of a transpose is read again
    bool twoVectors = false;            // one product reads another vector register
    bool interleavedConsumer = false;   // two unrelated instructions inside the back transpose
};

class TransposedMatrixProducts : public ::testing::TestWithParam<Shape> {
  protected:
    // Sources S(r, k) = 100 + 10r + k; outputs O(r, j) = 200 + 10r + j.
    void ForwardTranspose(IRBlock* b, uint32_t r) {
        const uint32_t s = 100 + 10 * r, o = 200 + 10 * r, t = 300 + 10 * r;
        // Outputs 1-3: a fresh x, then y and z keeping what came before.
        for (uint32_t j = 1; j < 4; ++j) {
            Vector(kit, b, 132, t + 2 * j, 0x1, {{s, Broadcast(j)}});
            Vector(kit, b, 132, t + 2 * j + 1, 0x2, {{s + 1, Broadcast(j)}}, t + 2 * j, 0x1);
            Vector(kit, b, 132, o + j, 0x4, {{s + 2, Broadcast(j)}}, t + 2 * j + 1, 0x3);
        }
        // Output 0 starts from S(r, 0) itself.
        Vector(kit, b, 132, t, 0x2, {{s + 1, Broadcast(0)}}, s, 0xD);
        Vector(kit, b, 132, o, 0x4, {{s + 2, Broadcast(0)}}, t, 0xB);
    }
    // Product r = sum over j of O(r, j) * V.select(r, j), into 400 + r.
    void Product(IRBlock* b, uint32_t r, uint32_t vector) {
        const uint32_t o = 200 + 10 * r, m = 500 + 10 * r;
        for (uint32_t j = 0; j < 4; ++j)
            Vector(kit, b, 166, m + j, 0x7,
                   {{o + j, kIdentitySwizzle}, {vector, Broadcast(selects[r][j])}});
        Vector(kit, b, 165, m + 4, 0x7, {{m, kIdentitySwizzle}, {m + 1, kIdentitySwizzle}});
        Vector(kit, b, 165, m + 5, 0x7, {{m + 2, kIdentitySwizzle}, {m + 3, kIdentitySwizzle}});
        Vector(kit, b, 165, 400 + r, 0x7, {{m + 4, kIdentitySwizzle}, {m + 5, kIdentitySwizzle}});
    }
    // Q(i) = 600 + i with Q(i).k = R(k).i.
    void BackTranspose(IRBlock* b, bool interleaved) {
        Vector(kit, b, 132, 700, 0x2, {{401, Broadcast(0)}}, 400, 0xD);
        Vector(kit, b, 132, 701, 0x4, {{402, Broadcast(0)}}, 700, 0xB);
        if (interleaved)
            Vector(kit, b, 165, 800, 0xF, {{1, kIdentitySwizzle}, {2, kIdentitySwizzle}});
        Vector(kit, b, 132, 600, 0x8, {{403, Broadcast(0)}}, 701, 0x7);
        for (uint32_t i = 1; i < 3; ++i) {
            const uint32_t t = 710 + 10 * i;
            Vector(kit, b, 132, t, 0x1, {{400, Broadcast(i)}});
            Vector(kit, b, 132, t + 1, 0x2, {{401, Broadcast(i)}}, t, 0x1);
            if (interleaved && i == 1)
                Vector(kit, b, 166, 801, 0xF, {{3, kIdentitySwizzle}, {4, kIdentitySwizzle}});
            Vector(kit, b, 132, t + 2, 0x4, {{402, Broadcast(i)}}, t + 1, 0x3);
            Vector(kit, b, 132, 600 + i, 0x8, {{403, Broadcast(i)}}, t + 2, 0x7);
        }
    }
    Kit kit;
    // General component selects per product, none of them a plain reversal.
    const uint32_t selects[4][4] = {{0, 1, 2, 3}, {3, 1, 0, 2}, {2, 2, 1, 0}, {1, 3, 3, 0}};
};

TEST_P(TransposedMatrixProducts, RewritesOnlyWhatItCanKeep) {
    const Shape& shape = GetParam();
    IRBlock* b = kit.Blocks(1)[0];
    for (uint32_t r = 0; r < 4; ++r) ForwardTranspose(b, r);
    for (uint32_t r = 0; r < 4; ++r)
        Product(b, r, shape.twoVectors && r == 2 ? kOtherVector : kVector);
    BackTranspose(b, shape.interleavedConsumer);
    for (uint32_t i = 0; i < 3; ++i) ir_kit::VectorStore(kit, b, lanes::kStore, 600 + i);
    if (shape.secondOutputUse) ir_kit::VectorStore(kit, b, lanes::kStore, 212);
    if (shape.partialReadElsewhere) ir_kit::VectorStore(kit, b, lanes::kStore, 323);
    kit.Finish();
    const V before = Kit::Opcodes(b);
    const auto values = lanes::OutputsForSeeds(b);

    InstructionCombiner* pass = nullptr;
    ASSERT_EQ(CreateInstructionCombiner(kit.program, 0, &pass), kStatusOk);
    EXPECT_EQ(pass->RewriteTransposedMatrixProducts(b), kStatusOk);
    const uint32_t changes = pass->changeCount;
    ReleaseInstructionCombiner(&pass);

    EXPECT_EQ(lanes::OutputsForSeeds(b), values);
    EXPECT_TRUE(kit.UseDefConsistent());
    if (!shape.rewritten) {
        EXPECT_EQ(changes, 0u);
        EXPECT_EQ(Kit::Opcodes(b), before);
        return;
    }
    EXPECT_EQ(changes, 1u);
    // Twelve dot products and three moves in place of 44 + 28 + 11.
    EXPECT_EQ(ir_kit::InstructionsOf(b, 8, 171).size(), 12u);
    EXPECT_EQ(ir_kit::InstructionsOf(b, 8, 132).size(), 0u);
    EXPECT_EQ(ir_kit::InstructionsOf(b, 8, 166).size(), shape.interleavedConsumer ? 1u : 0u);
    uint32_t moves = 0;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        moves += p->instruction->kindId == 0 && p->instruction->opcode == 18;
    EXPECT_EQ(moves, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TransposedMatrixProducts,
    ::testing::Values(Shape{"Plain", true},
                      Shape{"InterleavedConsumer", true, false, false, false, true},
                      Shape{"SecondOutputUse", false, true},
                      Shape{"PartialReadElsewhere", false, false, true},
                      Shape{"TwoVectors", false, false, false, true}),
    [](const ::testing::TestParamInfo<Shape>& info) { return info.param.name; });

}  // namespace
