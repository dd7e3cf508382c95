// Link-time folding of constant value arrays: the operator table, its safe
// edges and the matrix products.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"

namespace {

using Values = std::vector<VokILconstUnion>;

VokILconstUnion V(int32_t type, double value) {
    VokILconstUnion v;
    v.bits = 0;
    v.type = type;
    switch (type) {
        case kBasicFloat:
            v.f = static_cast<float>(value);
            break;
        case kBasicDouble:
            v.d = value;
            break;
        case kBasicUint:
            v.u = static_cast<uint32_t>(static_cast<int64_t>(value));
            break;
        case kBasicBool:
            v.b = value != 0 ? 1 : 0;
            break;
        default:
            v.i = static_cast<int32_t>(static_cast<int64_t>(value));
            break;
    }
    return v;
}

GlslType TypeOf(int32_t basic, int32_t columns = 1, int32_t rows = 1) {
    GlslType t;
    GlslType::Construct(&t, 0, basic, kQualConst, columns, rows, 0);
    return t;
}

TEST(ConstantFolding, OperatorTable) {
    const GlslType intType = TypeOf(kBasicInt), uintType = TypeOf(kBasicUint);
    const GlslType floatType = TypeOf(kBasicFloat), doubleType = TypeOf(kBasicDouble);
    const GlslType boolType = TypeOf(kBasicBool);
    const struct {
        const char* what;
        int32_t op;
        Values left, right;
        const GlslType* result;
        int32_t status;
        Values expected;
    } cases[] = {
        {"int 7 / 0", EOpDiv, {V(2, 7)}, {V(2, 0)}, &intType, 0, {V(2, INT32_MAX)}},
        {"float 1 / 0", EOpDiv, {V(1, 1)}, {V(1, 0)}, &floatType, 0, {V(1, FLT_MAX)}},
        {"double 2 / 4", EOpDiv, {V(5, 2)}, {V(5, 4)}, &doubleType, 0, {V(5, 0.5)}},
        {"double 1 / 0", EOpDiv, {V(5, 1)}, {V(5, 0)}, &doubleType, 0, {V(5, DBL_MAX)}},
        {"uint quotient", EOpDiv, {V(3, 1)}, {V(3, 2)}, &uintType, 5, {}},
        {"INT_MIN / -1", EOpDiv, {V(2, INT32_MIN)}, {V(2, -1)}, &intType, 5, {}},
        {"remainder by 0", EOpMod, {V(2, 5)}, {V(2, 0)}, &intType, 5, {}},
        {"INT_MIN % -1", EOpMod, {V(2, INT32_MIN)}, {V(2, -1)}, &intType, 5, {}},
        {"uint remainder", EOpMod, {V(3, 7)}, {V(3, 4)}, &uintType, 0, {V(3, 3)}},
        {"-7 >> 1", EOpRightShift, {V(2, -7)}, {V(2, 1)}, &intType, 0, {V(2, -4)}},
        {"0x80000000u >> 31", EOpRightShift, {V(3, 0x80000000u)}, {V(3, 31)}, &uintType, 0,
         {V(3, 1)}},
        {"1 << 33", EOpLeftShift, {V(2, 1)}, {V(2, 33)}, &intType, 0, {V(2, 2)}},
        {"int add wraps", EOpAdd, {V(2, INT32_MAX)}, {V(2, 1)}, &intType, 0, {V(2, INT32_MIN)}},
        {"scalar spread", EOpMul, {V(1, 2)}, {V(1, 1), V(1, 3)}, &floatType, 0,
         {V(1, 2), V(1, 6)}},
        {"xor", EOpBitwiseXor, {V(2, 6)}, {V(2, 3)}, &intType, 0, {V(2, 5)}},
        {"bitwise on floats", EOpBitwiseAnd, {V(1, 6)}, {V(1, 3)}, &floatType, 0, {V(0, 0)}},
        {"equal vectors", EOpEqual, {V(1, 1), V(1, 2), V(1, 3)}, {V(1, 1), V(1, 2), V(1, 3)},
         &boolType, 0, {V(4, 1)}},
        {"unequal vectors", EOpNotEqual, {V(1, 1), V(1, 2), V(1, 3)},
         {V(1, 1), V(1, 2), V(1, 4)}, &boolType, 0, {V(4, 1)}},
        {"NaN is unequal", EOpEqual, {V(1, NAN)}, {V(1, NAN)}, &boolType, 0, {V(4, 0)}},
        {"types differ", EOpEqual, {V(2, 1)}, {V(3, 1)}, &boolType, 0, {V(4, 0)}},
        {"less than", EOpLessThan, {V(2, -1)}, {V(2, 1)}, &boolType, 0, {V(4, 1)}},
        {"uint less than", EOpLessThan, {V(3, 0xFFFFFFFFu)}, {V(3, 1)}, &boolType, 0, {V(4, 0)}},
        {"greater or equal", EOpGreaterThanEqual, {V(1, 2)}, {V(1, 2)}, &boolType, 0, {V(4, 1)}},
        {"logical xor", EOpLogicalXor, {V(4, 1)}, {V(4, 0)}, &boolType, 0, {V(4, 1)}},
        {"unknown operator", EOpAssign, {V(2, 1)}, {V(2, 1)}, &intType, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Values out;
        EXPECT_EQ(FoldConstantBinary(c.op, c.left, nullptr, c.right, nullptr, c.result, &out),
                  c.status);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].type, c.expected[i].type) << i;
            EXPECT_EQ(out[i].bits, c.expected[i].bits) << i;
        }
    }
}

TEST(ConstantFolding, MatrixProductsAreColumnMajor) {
    // m = mat2(1, 2, 3, 4): columns (1, 2) and (3, 4).
    const Values m = {V(1, 1), V(1, 2), V(1, 3), V(1, 4)};
    const Values v = {V(1, 5), V(1, 6)};
    const GlslType mat2 = TypeOf(kBasicFloat, 2, 2), vec2 = TypeOf(kBasicFloat, 2, 1);
    Values out;
    ASSERT_EQ(FoldConstantBinary(EOpMatrixTimesVector, m, &mat2, v, &vec2, &vec2, &out), 0);
    EXPECT_EQ(out[0].f, 1 * 5 + 3 * 6.0f);
    EXPECT_EQ(out[1].f, 2 * 5 + 4 * 6.0f);
    ASSERT_EQ(FoldConstantBinary(EOpVectorTimesMatrix, v, &vec2, m, &mat2, &vec2, &out), 0);
    EXPECT_EQ(out[0].f, 5 * 1 + 6 * 2.0f);
    EXPECT_EQ(out[1].f, 5 * 3 + 6 * 4.0f);
    ASSERT_EQ(FoldConstantBinary(EOpMatrixTimesMatrix, m, &mat2, m, &mat2, &mat2, &out), 0);
    const float expected[] = {1 * 1 + 3 * 2, 2 * 1 + 4 * 2, 1 * 3 + 3 * 4, 2 * 3 + 4 * 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].f, expected[i]) << i;
    ASSERT_EQ(FoldConstantBinary(EOpMatrixTimesScalar, m, &mat2, {V(1, 2)}, nullptr, &mat2, &out),
              0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].f, 2.0f * static_cast<float>(i + 1));
    // A double result computes in double.
    const GlslType dmat2 = TypeOf(kBasicDouble, 2, 2);
    ASSERT_EQ(FoldConstantBinary(EOpMatrixTimesMatrix, m, &mat2, m, &mat2, &dmat2, &out), 0);
    EXPECT_EQ(out[0].type, kBasicDouble);
}

}  // namespace
