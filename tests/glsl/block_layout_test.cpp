// std140 and std430 member offsets of blocks, in 4-byte units.
#include "OpenGL/source/core/glsl/semantic/block_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/glsl/glsl_test_support.h"

namespace {

class BlockLayout : public PoolScope {
  protected:
    // A member of `basic` with the shape and, when `size` is not 0, one
    // array dimension.
    GlslType* Member(int32_t basic, int columns, int rows = 1, int32_t size = 0,
                     int32_t matrixLayout = 6) {
        auto* type = PoolNew<GlslType>();
        GlslType::Construct(type, 0, basic, 0, columns, rows, 0);
        if (size != 0) {
            type->arraySizes = PoolNew<PoolIntVector>();
            type->arraySizes->push_back(size);
        }
        type->matrixLayout = matrixLayout;
        return type;
    }
    GlslType* Block(std::vector<GlslType*> members, int32_t layout, int32_t qualifier = 10) {
        auto* block = PoolNew<GlslType>();
        GlslType::Construct(block, 0, kBasicBlock, qualifier, 1, 1, 0);
        block->members = PoolNew<PoolPtrVector>();
        for (GlslType* m : members) block->members->push_back(m);
        block->blockLayout = layout;
        PropagateBlockLayout(block);
        return block;
    }
    static std::vector<int32_t> Offsets(const GlslType* member) {
        const PoolIntVector* o = member->names->memberOffsets;
        return std::vector<int32_t>(o->begin(), o->end());
    }
};

constexpr int32_t kStd140 = 2;
constexpr int32_t kStd430 = 3;
using V = std::vector<int32_t>;

TEST_F(BlockLayout, ScalarsAndVectors) {
    GlslType* a = Member(kBasicFloat, 1);
    GlslType* b = Member(kBasicFloat, 3);
    GlslType* c = Member(kBasicFloat, 1);
    GlslType* d = Member(kBasicDouble, 3);
    GlslType* block = Block({a, b, c, d}, kStd140);
    int32_t offset = 0;
    ComputeLayoutOffsets(block, &offset);
    EXPECT_EQ(Offsets(a), V{0});
    EXPECT_EQ(Offsets(b), V{4});
    EXPECT_EQ(Offsets(c), V{7});
    EXPECT_EQ(Offsets(d), V{8});  // a dvec3 aligns to 8 units
    EXPECT_EQ(LayoutAlignment(d), 8);
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(block->componentCache, 16);
}

TEST_F(BlockLayout, ArraysAndMatricesPerLayout) {
    const struct {
        int32_t layout;
        V floats, mat3, mat2, rowMat2x3;
        int32_t size;
    } cases[] = {
        {kStd140, {0, 4, 8}, {12, 16, 20}, {24, 28}, {32, 36, 40}, 44},
        {kStd430, {0, 1, 2}, {4, 8, 12}, {16, 18}, {20, 22, 24}, 28},
    };
    for (const auto& c : cases) {
        GlslType* floats = Member(kBasicFloat, 1, 1, 3);
        GlslType* mat3 = Member(kBasicFloat, 3, 3);
        GlslType* mat2 = Member(kBasicFloat, 2, 2);
        // Two columns of three rows, row-major: three rows of two.
        GlslType* rowMajor = Member(kBasicFloat, 2, 3, 0, 5);
        GlslType* block = Block({floats, mat3, mat2, rowMajor}, c.layout);
        int32_t offset = 0;
        ComputeLayoutOffsets(block, &offset);
        EXPECT_EQ(Offsets(floats), c.floats) << c.layout;
        EXPECT_EQ(Offsets(mat3), c.mat3) << c.layout;
        EXPECT_EQ(Offsets(mat2), c.mat2) << c.layout;
        EXPECT_EQ(Offsets(rowMajor), c.rowMat2x3) << c.layout;
        EXPECT_EQ(offset, c.size) << c.layout;
    }
}

TEST_F(BlockLayout, UnsizedArraysAndNestedStructs) {
    // An unsized last member of a buffer block is laid out once, then
    // aligned; in a uniform block it is laid out once and not aligned.
    for (int32_t qualifier : {11, 10}) {
        GlslType* x = Member(kBasicFloat, 1);
        GlslType* tail = Member(kBasicFloat, 1, 1, -1);
        GlslType* block = Block({x, tail}, kStd140, qualifier);
        int32_t offset = 0;
        ComputeLayoutOffsets(block, &offset);
        EXPECT_EQ(Offsets(tail), V{4}) << qualifier;
        EXPECT_EQ(offset, 8) << qualifier;
    }
    // Every element of a float[2][3] is laid out, the inner dimension
    // counting fastest: six leaf layouts, so the next member does not
    // overlap the array.
    GlslType* twoDim = Member(kBasicFloat, 1, 1, 2);
    twoDim->arraySizes->push_back(3);
    GlslType* s = PoolNew<GlslType>();
    GlslType::Construct(s, 0, kBasicStruct, 0, 1, 1, 0);
    s->members = PoolNew<PoolPtrVector>();
    GlslType* inner = Member(kBasicFloat, 2);
    s->members->push_back(inner);
    GlslType* block = Block({twoDim, s}, kStd140);
    int32_t offset = 0;
    ComputeLayoutOffsets(block, &offset);
    EXPECT_EQ(Offsets(twoDim), (V{0, 4, 8, 12, 16, 20}));
    EXPECT_EQ(Offsets(inner), V{24});  // a struct aligns to 4 in std140
    EXPECT_EQ(s->componentCache, 4);
}

}  // namespace
