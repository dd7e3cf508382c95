// Folding of constant operands: tables of unary, binary and three- and
// four-argument rows with their values and notes, the version gates, and
// folds seen through compiled shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

// A stage context left at a language version by a compile, with the
// session's pool current.
class Folding : public ::testing::Test {
  protected:
    void TearDown() override {
        if (previous_ != nullptr) SetCompilerPoolSlot(previous_);
    }

    void Use(const std::string& versionLine, ContextApiInfo api = CompatApi()) {
        session_ = std::make_unique<GlslSession>(api, DesktopExtensions());
        const GlslCompileOutput out = session_->Compile({versionLine + "void main() {}\n"}, 4);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        context_ = session_->compiler->contexts[4];
        builder_ = context_->treeBuilder;
        previous_ = SetCompilerPoolSlot(&session_->host.pool);
    }

    std::string Notes() const { return context_->sink->text; }

    // The notes hold `prefix` + `note`, or nothing when `note` is empty.
    void ExpectNote(const char* prefix, const char* note, const std::string& what) const {
        if (note[0] != '\0') {
            EXPECT_NE(Notes().find(std::string(prefix) + note), std::string::npos)
                << what << ": " << Notes();
        } else {
            EXPECT_EQ(Notes(), "") << what;
        }
    }

    // A constant of `basic` with `columns` x `rows` components (or as many
    // as values when columns is 0).
    GlslConstantNode* C(int32_t basic, std::vector<double> values, int columns = 0, int rows = 1) {
        if (columns == 0) columns = static_cast<int>(values.size());
        GlslType type;
        GlslType::Construct(&type, 0, basic, kQualConst, columns, rows, 0);
        auto* v = static_cast<VokILconstUnion*>(
            PoolAllocateOrThrow(sizeof(VokILconstUnion) * values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            v[i].bits = 0;
            v[i].type = basic;
            switch (basic) {
                case kBasicFloat:
                    v[i].f = static_cast<float>(values[i]);
                    break;
                case kBasicDouble:
                    v[i].d = values[i];
                    break;
                case kBasicInt:
                    v[i].i = static_cast<int32_t>(static_cast<int64_t>(values[i]));
                    break;
                case kBasicUint:
                    v[i].u = static_cast<uint32_t>(static_cast<int64_t>(values[i]));
                    break;
                default:
                    v[i].b = values[i] != 0 ? 1 : 0;
                    break;
            }
        }
        return PoolNew<GlslConstantNode>(2, &type, v);
    }

    std::unique_ptr<GlslSession> session_;
    GlslParseContext* context_ = nullptr;
    TreeBuilder* builder_ = nullptr;
    CompilerPool** previous_ = nullptr;
};

double Read(const VokILconstUnion& v) {
    switch (v.type) {
        case kBasicFloat:
            return v.f;
        case kBasicDouble:
            return v.d;
        case kBasicInt:
            return v.i;
        case kBasicUint:
            return v.u;
        case kBasicBool:
            return v.b;
        default:
            return -12345;
    }
}

// Compares a folded node against expected values, all of one tag.
void ExpectValues(GlslNode* node, int32_t tag, const std::vector<double>& expected,
                  const std::string& what) {
    ASSERT_NE(node, nullptr) << what;
    GlslConstantNode* c = node->AsConstant();
    ASSERT_NE(c, nullptr) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(c->values[i].type, tag) << what << " [" << i << "]";
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(Read(c->values[i]))) << what;
        } else if (tag == kBasicFloat) {
            EXPECT_FLOAT_EQ(static_cast<float>(Read(c->values[i])), static_cast<float>(expected[i]))
                << what << " [" << i << "]";
        } else {
            EXPECT_DOUBLE_EQ(Read(c->values[i]), expected[i]) << what << " [" << i << "]";
        }
    }
}

constexpr double kNan = NAN;
constexpr double kInf = INFINITY;

struct UnaryRow {
    int32_t op;
    int32_t basic;
    std::vector<double> in;
    int32_t tag;
    std::vector<double> out;
    const char* note;  // a text the notes must hold, or ""
};

TEST_F(Folding, UnaryRowsAtVersion430) {
    Use("#version 430\n");
    const UnaryRow rows[] = {
        {EOpNegative, kBasicInt, {3, -2147483648.0}, kBasicInt, {-3, -2147483648.0}, ""},
        {EOpNegative, kBasicUint, {1, 0, 4294967295.0}, kBasicUint, {4294967295.0, 0, 1}, ""},
        {EOpNegative, kBasicFloat, {1.5}, kBasicFloat, {-1.5}, ""},
        {EOpNegative, kBasicDouble, {2}, kBasicDouble, {-2}, ""},
        {EOpLogicalNot, kBasicBool, {1}, kBasicBool, {0}, ""},
        {EOpVectorLogicalNot, kBasicBool, {1, 0}, kBasicBool, {0, 1}, ""},
        {EOpBitwiseNot, kBasicUint, {0}, kBasicUint, {4294967295.0}, ""},
        {EOpBitwiseNot, kBasicInt, {0}, kBasicInt, {-1}, ""},
        {EOpTrunc, kBasicFloat, {-2.7, 3.0e9}, kBasicFloat, {-2.0, 3.0e9}, ""},
        {EOpRound, kBasicFloat, {2.5, 3.5, -2.5, 1.4}, kBasicFloat, {2, 4, -2, 1}, ""},
        {EOpRoundEven, kBasicDouble, {0.5, -1.5, 5.0e9 + 0.5}, kBasicDouble, {0, -2, 5.0e9}, ""},
        {EOpIsNan, kBasicFloat, {kNan, 1}, kBasicBool, {1, 0}, ""},
        {EOpIsInf, kBasicFloat, {kInf, 1}, kBasicBool, {1, 0}, ""},
        {EOpSinh, kBasicFloat, {0}, kBasicFloat, {0}, ""},
        {EOpAtanh, kBasicFloat, {0}, kBasicFloat, {0}, ""},
        {EOpRadians, kBasicFloat, {180}, kBasicFloat, {M_PI}, ""},
        {EOpDegrees, kBasicFloat, {M_PI}, kBasicFloat, {180}, ""},
        {EOpSin, kBasicFloat, {0.5}, kBasicFloat, {std::sin(0.5)}, ""},
        {EOpAsin, kBasicFloat, {2}, kBasicFloat, {M_PI / 2}, "abs value of asin() argument > 1 "},
        {EOpAcos, kBasicFloat, {-3}, kBasicFloat, {0}, "abs value of acos() argument > 1 "},
        {EOpLog, kBasicFloat, {0}, kBasicFloat, {-kInf}, "log() argument <= 0 "},
        {EOpLog2, kBasicFloat, {0, 8}, kBasicFloat, {0, 3}, "log2() argument <= 0 "},
        {EOpExp2, kBasicFloat, {3}, kBasicFloat, {8}, ""},
        {EOpSqrt, kBasicFloat, {-1}, kBasicFloat, {kNan}, "sqrt() argument < 0 "},
        {EOpSqrt, kBasicDouble, {2}, kBasicDouble, {std::sqrt(2.0)}, ""},
        {EOpInverseSqrt,
         kBasicFloat,
         {0, 4},
         kBasicFloat,
         {3.4028234663852886e38, 0.5},
         "inversesqrt() argument <= 0 "},
        {EOpAbs, kBasicInt, {-5, -2147483648.0}, kBasicInt, {5, -2147483648.0}, ""},
        {EOpAbs, kBasicDouble, {-0.25}, kBasicDouble, {0.25}, ""},
        {EOpSign, kBasicInt, {-7, 0, 9}, kBasicInt, {-1, 0, 1}, ""},
        {EOpSign, kBasicFloat, {-0.5, 0, 2}, kBasicFloat, {-1, 0, 1}, ""},
        {EOpFloor, kBasicFloat, {-1.5}, kBasicFloat, {-2}, ""},
        {EOpCeil, kBasicDouble, {1.25}, kBasicDouble, {2}, ""},
        {EOpFract, kBasicFloat, {-1.25}, kBasicFloat, {0.75}, ""},
        {EOpDFdx, kBasicFloat, {4}, kBasicFloat, {0}, ""},
        {EOpFloatIntBits, kBasicFloat, {1.0}, kBasicInt, {1065353216}, ""},
        {EOpFloatUintBits, kBasicUint, {1065353216}, kBasicFloat, {1.0}, ""},
        {EOpFloatIntBits, kBasicInt, {1065353216}, kBasicFloat, {1.0}, ""},
        {EOpPackUnorm2x16, kBasicFloat, {0, 1}, kBasicUint, {4294901760.0}, ""},
        // 0.9 times 65535 in float arithmetic is 58981.5, rounded up.
        {EOpPackUnorm2x16, kBasicFloat, {0.9, 0}, kBasicUint, {58982}, ""},
        {EOpPackSnorm4x8, kBasicFloat, {-1, -1, -1, -1}, kBasicUint, {2172748161.0}, ""},
        {EOpPackUnorm4x8, kBasicFloat, {kNan, 2, 0.5, -1}, kBasicUint, {0x0080FFFF}, ""},
        {EOpUnpackHalf2x16, kBasicUint, {0x3C00}, kBasicFloat, {1.0, 0.0}, ""},
        {EOpUnpackHalf2x16,
         kBasicUint,
         {0x7C000001},
         kBasicFloat,
         {5.960464477539063e-08, kInf},
         ""},
        {EOpPackHalf2x16, kBasicFloat, {1.0, -2.0}, kBasicUint, {0xC0003C00}, ""},
        {EOpPackHalf2x16,
         kBasicFloat,
         {1.0e6, 5.960464477539063e-08},
         kBasicUint,
         {0x00017C00},
         ""},
        // Rounded to the nearest half, ties to even, in the normal and the
        // denormal range and into infinity.
        {EOpPackHalf2x16, kBasicFloat, {65496, -65520}, kBasicUint, {0xFC007BFF}, ""},
        {EOpPackHalf2x16, kBasicFloat, {1.00146484375, 1.00048828125}, kBasicUint, {0x3C003C02}, ""},
        {EOpPackHalf2x16,
         kBasicFloat,
         {4.470348358154297e-08, 2.9802322387695312e-08},
         kBasicUint,
         {0x00000001},
         ""},
        {EOpUnpackUnorm2x16, kBasicUint, {0xFFFF0000}, kBasicFloat, {0, 1}, ""},
        // -0.5 is 0xBFE0000000000000: the low word first.
        {EOpUnpackDouble2x32, kBasicDouble, {-0.5}, kBasicUint, {0, 0xBFE00000}, ""},
        {EOpUnpackSnorm2x16, kBasicUint, {0x80000001}, kBasicFloat, {1 / 32767.0, -1}, ""},
        {EOpUnpackUnorm4x8, kBasicUint, {0x00FF0000}, kBasicFloat, {0, 0, 1, 0}, ""},
        {EOpUnpackSnorm4x8, kBasicUint, {0x7F81}, kBasicFloat, {-1, 1, 0, 0}, ""},
        {EOpBitfieldReverse, kBasicUint, {1}, kBasicUint, {2147483648.0}, ""},
        {EOpBitCount, kBasicUint, {0xF0F0}, kBasicInt, {8}, ""},
        {EOpFindLSB, kBasicInt, {0, 8}, kBasicInt, {-1, 3}, ""},
        {EOpFindMSB, kBasicInt, {-1, -2, 0x40000000, 0}, kBasicInt, {-1, 0, 30, -1}, ""},
        {EOpFindMSB, kBasicUint, {4294967295.0}, kBasicInt, {31}, ""},
        {EOpPreIncrement, kBasicInt, {2147483647}, kBasicInt, {-2147483648.0}, ""},
        {EOpPreDecrement, kBasicUint, {0}, kBasicUint, {4294967295.0}, ""},
        {EOpLength, kBasicFloat, {1, 2, 2}, kBasicFloat, {3}, ""},
        {EOpNormalize, kBasicDouble, {3, 4}, kBasicDouble, {0.6, 0.8}, ""},
        {EOpAny, kBasicBool, {0, 1}, kBasicBool, {1}, ""},
        {EOpAll, kBasicBool, {0, 1}, kBasicBool, {0}, ""},
    };
    for (const UnaryRow& row : rows) {
        context_->sink->text.clear();
        const std::string what = GetOperatorName(row.op);
        GlslNode* folded = C(row.basic, row.in)->FoldUnary(row.op, context_->sink, context_);
        ExpectValues(folded, row.tag, row.out, what);
        ExpectNote("WARNING: 0:2: ", row.note, what);
    }
    // A 2x3 matrix (two columns of three rows) transposes column by column.
    GlslNode* t =
        C(kBasicFloat, {1, 2, 3, 4, 5, 6}, 2, 3)->FoldUnary(EOpTranspose, nullptr, context_);
    ExpectValues(t, kBasicFloat, {1, 4, 2, 5, 3, 6}, "transpose");
}

TEST_F(Folding, UnaryRefusalsAndVersionGroups) {
    Use("#version 430\n");
    // Negation of bool, and a bit encoding of the wrong type, are refused
    // with the uncounted error line.
    for (auto [op, basic] : {std::pair{EOpNegative, kBasicBool},
                             {EOpFloatUintBits, kBasicInt}}) {
        context_->sink->text.clear();
        EXPECT_EQ(C(basic, {1})->FoldUnary(op, context_->sink, context_), nullptr);
        EXPECT_NE(Notes().find("ERROR: 0:2: Unary operation not folded into constant"),
                  std::string::npos)
            << GetOperatorName(op) << Notes();
    }
    EXPECT_EQ(context_->errorCount, 0);

    // 1.10 folds only the basic operators; 1.30 adds trunc; 1.30 needs the
    // extension for the bit encodings that 3.30 folds.
    struct Gate {
        const char* version;
        int32_t op;
        bool folds;
    } gates[] = {
        {"#version 110\n", EOpNegative, true},      {"#version 110\n", EOpSin, false},
        {"#version 120\n", EOpSin, true},           {"#version 120\n", EOpTrunc, false},
        {"#version 130\n", EOpTrunc, true},         {"#version 130\n", EOpFloatIntBits, false},
        {"#version 140\n", EOpPackHalf2x16, false}, {"#version 150\n", EOpPackHalf2x16, true},
        {"#version 330\n", EOpFloatIntBits, true},  {"#version 100\n", EOpPackHalf2x16, true},
        {"#version 100\n", EOpFloatIntBits, false},
    };
    for (const Gate& g : gates) {
        Use(g.version, std::string(g.version) == "#version 100\n" ? EsApi() : CompatApi());
        GlslNode* folded = C(kBasicFloat, {0.5, 0.25})->FoldUnary(g.op, context_->sink, context_);
        EXPECT_EQ(folded != nullptr, g.folds) << g.version << GetOperatorName(g.op);
        SetCompilerPoolSlot(previous_);
        previous_ = nullptr;
    }
    // length() is a whole-operand fold, which ES and desktop 1.10 skip.
    Use("#version 300 es\n", EsApi());
    EXPECT_EQ(C(kBasicFloat, {1, 2, 2})->FoldUnary(EOpLength, context_->sink, context_), nullptr);
}

TEST_F(Folding, BitEncodingAt130WithTheExtension) {
    Use("#version 130\n#extension GL_ARB_shader_bit_encoding : enable\n");
    ExpectValues(C(kBasicFloat, {1})->FoldUnary(EOpFloatIntBits, context_->sink, context_),
                 kBasicInt, {1065353216}, "floatBitsToInt");
}

TEST_F(Folding, LenientProfileFoldsAndSaysNewerVersions) {
    Use("");
    ASSERT_EQ(context_->profile, 3);
    GlslNode* folded = C(kBasicFloat, {0.5})->FoldUnary(EOpSin, context_->sink, context_);
    ExpectValues(folded, kBasicFloat, {std::sin(0.5)}, "sin");
    EXPECT_NE(Notes().find("WARNING: 0:2: Unary operation folding into constant is supported in "
                           "newer GLSL versions"),
              std::string::npos)
        << Notes();
    EXPECT_EQ(context_->warningCount, 1);  // "implict conversion ..." is counted
}

struct BinaryRow {
    int32_t op;
    int32_t leftBasic;
    std::vector<double> left;
    int32_t rightBasic;
    std::vector<double> right;
    int32_t tag;
    std::vector<double> out;
    const char* note;
};

TEST_F(Folding, BinaryRows) {
    Use("#version 430\n");
    const BinaryRow rows[] = {
        {EOpAdd, kBasicInt, {2147483647}, kBasicInt, {1}, kBasicInt, {-2147483648.0}, ""},
        {EOpAdd, kBasicFloat, {1, 1, 1}, kBasicFloat, {2}, kBasicFloat, {3, 3, 3}, ""},
        {EOpMul, kBasicFloat, {2}, kBasicFloat, {1, 1, 1, 1}, kBasicFloat, {2, 2, 2, 2}, ""},
        {EOpSub, kBasicUint, {0}, kBasicUint, {1}, kBasicUint, {4294967295.0}, ""},
        {EOpDiv,
         kBasicInt,
         {7},
         kBasicInt,
         {0},
         kBasicInt,
         {2147483647},
         "Divide by zero error during constant folding"},
        {EOpDiv,
         kBasicInt,
         {-2147483648.0},
         kBasicInt,
         {-1},
         kBasicInt,
         {2147483647},
         "Divide by zero error during constant folding"},
        {EOpDiv, kBasicInt, {-7}, kBasicInt, {2}, kBasicInt, {-3}, ""},
        {EOpDiv,
         kBasicUint,
         {7},
         kBasicUint,
         {0},
         kBasicUint,
         {4294967295.0},
         "Divide by zero error during constant folding"},
        {EOpDiv, kBasicUint, {4000000000.0}, kBasicUint, {2}, kBasicUint, {2000000000}, ""},
        {EOpDiv,
         kBasicFloat,
         {1},
         kBasicFloat,
         {0},
         kBasicFloat,
         {kInf},
         "Divide by zero error during constant folding"},
        {EOpDiv, kBasicDouble, {1}, kBasicDouble, {2}, kBasicDouble, {0.5}, ""},
        {EOpIntMod, kBasicInt, {-7}, kBasicInt, {3}, kBasicInt, {-1}, ""},
        {EOpIntMod,
         kBasicInt,
         {5},
         kBasicInt,
         {0},
         kBasicInt,
         {2147483647},
         "Divide by zero error during constant folding"},
        {EOpIntMod,
         kBasicInt,
         {-2147483648.0},
         kBasicInt,
         {-1},
         kBasicInt,
         {0},
         "Divide by zero error during constant folding"},
        {EOpIntMod,
         kBasicUint,
         {5},
         kBasicUint,
         {0},
         kBasicUint,
         {4294967295.0},
         "Divide by zero error during constant folding"},
        {EOpMod, kBasicFloat, {5.5}, kBasicFloat, {0}, kBasicFloat, {5.5}, ""},
        {EOpMod, kBasicFloat, {-1}, kBasicFloat, {3}, kBasicFloat, {2}, ""},
        {EOpRightShift, kBasicInt, {-8}, kBasicInt, {1}, kBasicInt, {-4}, ""},
        {EOpRightShift, kBasicUint, {2147483648.0}, kBasicUint, {1}, kBasicUint, {1073741824}, ""},
        {EOpLeftShift, kBasicInt, {1}, kBasicInt, {33}, kBasicInt, {2}, ""},
        {EOpBitwiseXor, kBasicUint, {0xFF}, kBasicUint, {0x0F}, kBasicUint, {0xF0}, ""},
        {EOpEqual, kBasicFloat, {kNan}, kBasicFloat, {kNan}, kBasicBool, {0}, ""},
        {EOpNotEqual, kBasicInt, {1, 2}, kBasicInt, {1, 3}, kBasicBool, {1}, ""},
        {EOpLessThan, kBasicUint, {1}, kBasicUint, {4000000000.0}, kBasicBool, {1}, ""},
        {EOpGreaterThanEqual, kBasicFloat, {kNan}, kBasicFloat, {1}, kBasicBool, {1}, ""},
        {EOpLessThanEqual, kBasicBool, {1}, kBasicBool, {0}, kBasicBool, {1}, ""},
        {EOpVectorLessThan, kBasicInt, {1, 5}, kBasicInt, {2, 2}, kBasicBool, {1, 0}, ""},
        {EOpVectorEqual, kBasicFloat, {1, 1}, kBasicInt, {1, 1}, kBasicBool, {1, 1}, ""},
        {EOpLogicalXor, kBasicBool, {1}, kBasicBool, {1}, kBasicBool, {0}, ""},
        {EOpLogicalOr, kBasicBool, {0}, kBasicBool, {1}, kBasicBool, {1}, ""},
        {EOpLogicalAnd, kBasicBool, {1}, kBasicBool, {0}, kBasicBool, {0}, ""},
        {EOpMin, kBasicUint, {4000000000.0}, kBasicUint, {1}, kBasicUint, {1}, ""},
        {EOpMax, kBasicInt, {-1}, kBasicInt, {-5}, kBasicInt, {-1}, ""},
        {EOpStep, kBasicFloat, {0.5}, kBasicFloat, {0.25, 0.75}, kBasicFloat, {0, 1}, ""},
        {EOpPow, kBasicFloat, {2}, kBasicFloat, {10}, kBasicFloat, {1024}, ""},
        {EOpAtan, kBasicFloat, {1}, kBasicFloat, {-1}, kBasicFloat, {3 * M_PI / 4}, ""},
        {EOpDistance, kBasicFloat, {0, 0}, kBasicFloat, {3, 4}, kBasicFloat, {5}, ""},
        {EOpDot, kBasicDouble, {1, 2, 3}, kBasicDouble, {4, 5, 6}, kBasicDouble, {32}, ""},
        {EOpCross, kBasicFloat, {1, 0, 0}, kBasicFloat, {0, 1, 0}, kBasicFloat, {0, 0, 1}, ""},
        {EOpReflect, kBasicFloat, {1, -1}, kBasicFloat, {0, 1}, kBasicFloat, {1, 1}, ""},
        {EOpMatrixCompMult,
         kBasicFloat,
         {1, 2, 3, 4},
         kBasicFloat,
         {2, 2, 2, 2},
         kBasicFloat,
         {2, 4, 6, 8},
         ""},
        {EOpOuterProduct,
         kBasicFloat,
         {1, 2},
         kBasicFloat,
         {3, 4, 5},
         kBasicFloat,
         {3, 6, 4, 8, 5, 10},
         ""},
        {EOpLdexp, kBasicFloat, {0.75}, kBasicInt, {3}, kBasicFloat, {6}, ""},
        // 2^-126 is the smallest normal float; 2^-128 and 2^-127 flush to zero.
        {EOpLdexp,
         kBasicFloat,
         {0.5, 0.5, 1.1754943508222875e-38},
         kBasicInt,
         {-125, -127, -1},
         kBasicFloat,
         {1.1754943508222875e-38, 0, 0},
         ""},
        {EOpFrexp, kBasicFloat, {6}, kBasicInt, {0}, kBasicFloat, {0.75}, ""},
    };
    for (const BinaryRow& row : rows) {
        context_->sink->text.clear();
        const std::string what = GetOperatorName(row.op);
        GlslConstantNode* right = C(row.rightBasic, row.right);
        GlslNode* folded = C(row.leftBasic, row.left)->FoldBinary(row.op, right, context_->sink);
        ExpectValues(folded, row.tag, row.out, what);
        ExpectNote("WARNING: 0:2: ", row.note, what);
    }
}

TEST_F(Folding, MatrixProductsAndFrexpExponents) {
    Use("#version 430\n");
    // vec2 * mat3x2 (three columns of two rows) gives three components.
    GlslConstantNode* m32 = C(kBasicFloat, {1, 2, 3, 4, 5, 6}, 3, 2);
    GlslConstantNode* folded =
        C(kBasicFloat, {1, 1})->FoldBinary(EOpVectorTimesMatrix, m32, context_->sink);
    ExpectValues(folded, kBasicFloat, {3, 7, 11}, "vector times matrix");
    EXPECT_EQ(folded->type.columns, 3);
    // mat3x2 * vec3 gives two.
    folded = m32->FoldBinary(EOpMatrixTimesVector, C(kBasicFloat, {1, 1, 1}), context_->sink);
    ExpectValues(folded, kBasicFloat, {9, 12}, "matrix times vector");
    EXPECT_EQ(folded->type.columns, 2);
    // mat2x3 (two columns of three) times mat3x2: a 3x3 product.
    GlslConstantNode* m23 = C(kBasicFloat, {1, 2, 3, 4, 5, 6}, 2, 3);
    folded = m23->FoldBinary(EOpMatrixTimesMatrix, m32, context_->sink);
    ExpectValues(folded, kBasicFloat, {9, 12, 15, 19, 26, 33, 29, 40, 51}, "matrix product");
    EXPECT_EQ(folded->type.columns, 3);
    EXPECT_EQ(folded->type.rows, 3);
    // An int matrix product is refused with its internal note.
    GlslConstantNode* im = C(kBasicInt, {1, 2, 3, 4}, 2, 2);
    EXPECT_EQ(
        im->FoldBinary(EOpMatrixTimesMatrix, C(kBasicInt, {1, 2, 3, 4}, 2, 2), context_->sink),
        nullptr);
    EXPECT_NE(Notes().find("INTERNAL ERROR: 0:2: Constant folding cannot be done for matrix "
                           "multiply"),
              std::string::npos);
    // frexp leaves the exponent operand's own values untouched.
    GlslConstantNode* exponent = C(kBasicInt, {0, 0});
    VokILconstUnion* original = exponent->values;
    folded = C(kBasicFloat, {6, 1})->FoldBinary(EOpFrexp, exponent, context_->sink);
    ExpectValues(folded, kBasicFloat, {0.75, 0.5}, "frexp");
    EXPECT_EQ(original[0].i, 0);
    ExpectValues(exponent, kBasicInt, {3, 1}, "frexp exponents");
    // Bool operands of pow are refused.
    EXPECT_EQ(C(kBasicBool, {1})->FoldBinary(EOpPow, C(kBasicBool, {1}), context_->sink), nullptr);
    EXPECT_NE(Notes().find("Wrong argument format found during constant folding"),
              std::string::npos);
}

struct TernaryRow {
    int32_t op;
    int32_t basic[3];
    std::vector<double> args[3];
    int32_t tag;
    std::vector<double> out;
    const char* note;
};

TEST_F(Folding, ThreeAndFourArgumentRows) {
    Use("#version 430\n");
    const int32_t F = kBasicFloat, I = kBasicInt, U = kBasicUint, B = kBasicBool;
    const TernaryRow rows[] = {
        {EOpClamp, {I, I, I}, {{5}, {0}, {3}}, I, {3}, ""},
        {EOpClamp, {F, F, F}, {{-1.5}, {0}, {1}}, F, {0}, ""},
        {EOpClamp,
         {F, F, F},
         {{0.5}, {1}, {0}},
         F,
         {0},
         "Second argument larger then third argument in clamp() function."},
        {EOpClamp, {U, U, U}, {{4000000000.0}, {0}, {3000000000.0}}, U, {3000000000.0}, ""},
        {EOpMix, {F, F, F}, {{0}, {10}, {0.25}}, F, {2.5}, ""},
        {EOpMix, {F, F, B}, {{1, 1}, {2, 2}, {1, 0}}, F, {2, 1}, ""},
        {EOpSmoothStep, {F, F, F}, {{0}, {1}, {0.5}}, F, {0.5}, ""},
        {EOpSmoothStep,
         {F, F, F},
         {{1}, {1}, {0.5}},
         F,
         {0},
         "First argument not smaller then second argument in smoothStep() function."},
        {EOpFaceForward, {F, F, F}, {{1, 2}, {1, 0}, {-1, 0}}, F, {1, 2}, ""},
        {EOpFaceForward, {F, F, F}, {{1, 2}, {1, 0}, {1, 0}}, F, {-1, -2}, ""},
        {EOpRefract, {F, F, F}, {{1, 0}, {0, 1}, {2}}, F, {0, 0}, ""},
        {EOpFma, {F, F, F}, {{2}, {3}, {4}}, F, {10}, ""},
        {EOpBitfieldExtract, {U, I, I}, {{0xF0}, {4}, {4}}, U, {15}, ""},
        {EOpBitfieldExtract, {I, I, I}, {{0xF0}, {4}, {4}}, I, {-1}, ""},
        {EOpBitfieldExtract, {U, I, I}, {{0xF0}, {4}, {0}}, U, {0}, ""},
        // A field of 32 bits is the whole value.
        {EOpBitfieldExtract, {I, I, I}, {{-1}, {0}, {32}}, I, {-1}, ""},
        {EOpBitfieldExtract, {U, I, I}, {{0xBEEFCAFE}, {0}, {32}}, U, {0xBEEFCAFE}, ""},
    };
    for (const TernaryRow& row : rows) {
        context_->sink->text.clear();
        const std::string what = GetOperatorName(row.op);
        GlslNode* folded = TreeBuilder::FoldTernaryBuiltIn(
            builder_, row.op, C(row.basic[0], row.args[0]), C(row.basic[1], row.args[1]),
            C(row.basic[2], row.args[2]), 3);
        ExpectValues(folded, row.tag, row.out, what);
        ExpectNote("WARNING: 0:3: ", row.note, what);
    }
    ExpectValues(TreeBuilder::FoldBitfieldInsert(builder_, EOpBitfieldInsert, C(U, {0}),
                                                 C(U, {0xF}), C(I, {8}), C(I, {4}), 3),
                 U, {0xF00}, "bitfieldInsert");
    ExpectValues(TreeBuilder::FoldBitfieldInsert(builder_, EOpBitfieldInsert, C(U, {0x1234}),
                                                 C(U, {0xBEEFCAFE}), C(I, {0}), C(I, {32}), 3),
                 U, {0xBEEFCAFE}, "bitfieldInsert of 32 bits");
    // Size mismatches and unknown operators refuse with their notes.
    EXPECT_EQ(TreeBuilder::FoldTernaryBuiltIn(builder_, EOpClamp, C(F, {1, 2}), C(F, {0, 0}),
                                              C(F, {1}), 3),
              nullptr);
    EXPECT_NE(Notes().find("INTERNAL ERROR: 0:3: Wrong size of clamp() argments"),
              std::string::npos);
    EXPECT_EQ(TreeBuilder::FoldTernaryBuiltIn(builder_, EOpDot, C(F, {1}), C(F, {1}), C(F, {1}), 3),
              nullptr);
    EXPECT_NE(Notes().find("UNIMPLEMENTED: 0:3: Constant folding for operation not implemented"),
              std::string::npos);
}

TEST_F(Folding, ClampOfAVariableToZeroAndOneIsASaturate) {
    Use("#version 430\n");
    GlslType vec2;
    GlslType::Construct(&vec2, 0, kBasicFloat, kQualTemporary, 2, 1, 0);
    PoolString name("v");
    GlslNode* v = TreeBuilder::AddSymbol(builder_, 1, &name, &vec2, 0);
    GlslNode* saturate = TreeBuilder::FoldTernaryBuiltIn(builder_, EOpClamp, v, C(kBasicFloat, {0}),
                                                         C(kBasicFloat, {1}), 0);
    ASSERT_NE(saturate, nullptr);
    ASSERT_NE(saturate->AsUnary(), nullptr);
    EXPECT_EQ(saturate->AsUnary()->op, EOpSaturate);
    EXPECT_EQ(TreeBuilder::FoldTernaryBuiltIn(builder_, EOpClamp, v, C(kBasicFloat, {0, 5}),
                                              C(kBasicFloat, {1, 9}), 0),
              nullptr);
}

TEST_F(Folding, StructValuesCompareMemberByMember) {
    Use("#version 430\n");
    // struct { float a; int b[2]; struct { bool c; } n; } has four components.
    GlslType f, i2, inner, b, outer;
    GlslType::Construct(&f, 0, kBasicFloat, 0, 1, 1, 0);
    GlslType::Construct(&i2, 0, kBasicInt, 0, 1, 1, 2);
    GlslType::Construct(&b, 0, kBasicBool, 0, 1, 1, 0);
    GlslType::Construct(&inner, 0, kBasicStruct, 0, 1, 1, 0);
    inner.members = PoolNew<PoolPtrVector>();
    inner.members->push_back(&b);
    GlslType::Construct(&outer, 0, kBasicStruct, 0, 1, 1, 0);
    outer.members = PoolNew<PoolPtrVector>();
    for (GlslType* m : {&f, &i2, &inner}) outer.members->push_back(m);
    VokILconstUnion a[4], c[4];
    for (VokILconstUnion* v : {a, c}) {
        v[0].bits = 0;
        v[0].f = 1.5f;
        v[0].type = kBasicFloat;
        v[1].bits = 7;
        v[1].type = kBasicInt;
        v[2].bits = 8;
        v[2].type = kBasicInt;
        v[3].bits = 1;
        v[3].type = kBasicBool;
    }
    EXPECT_TRUE(GlslType::ConstantValuesEqual(&outer, a, c));
    c[3].bits = 0;
    EXPECT_FALSE(GlslType::ConstantValuesEqual(&outer, a, c));
    c[3].bits = 1;
    c[2].bits = 9;
    EXPECT_FALSE(GlslType::StructValuesEqual(&outer, a, c));
}

// Folds seen through whole shaders: the tree holds the constant.
TEST(FoldingInShaders, ExpressionsFoldIntoConstants) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const struct {
        const char* source;
        const char* treeText;
    } cases[] = {
        {"#version 130\nvoid main() { int x = 2 + 3; }\n", "Constant 5 (const int)"},
        {"#version 130\nvoid main() { uint x = 7u / 0u; }\n", "Constant 4294967295u (const uint)"},
        {"#version 130\nvoid main() { int x = 1 << 33; }\n", "Constant 2 (const int)"},
        {"#version 130\nvoid main() { vec3 v = vec3(1.0) + 2.0; }\n",
         "Constant 3 3 3 (const 3-component vector of float)"},
        {"#version 130\nvoid main() { mat3 m = mat3(2.0); }\n",
         "Constant 2 0 0 0 2 0 0 0 2 (const 3X3"},
        {"#version 400\nvoid main() { dmat2 m = dmat2(1.0lf); }\n",
         "Constant 1lf 0lf 0lf 1lf (const 2X2"},
        {"#version 130\nvoid main() { vec3 v = vec3(1.0, vec2(2.0, 3.0)); }\n",
         "Constant 1 2 3 (const 3-component vector of float)"},
        {"#version 130\nvoid main() { vec4 v = vec4(1); }\n",
         "Constant 1 1 1 1 (const 4-component vector of float)"},
        {"#version 130\nvoid main() { bool b = 1.0 < 2.0; }\n", "true (const bool)"},
        {"#version 130\nvoid main() { float f = true ? 1 : 2.0; }\n", "Constant 1 (const float)"},
    };
    for (const auto& c : cases) {
        const GlslCompileOutput out = session.Compile({c.source}, 4, true);
        EXPECT_EQ(out.result, 0) << c.source << out.infoLog;
        EXPECT_NE(out.tree.find(c.treeText), std::string::npos) << c.source << out.tree;
    }
    const GlslCompileOutput division =
        session.Compile({"#version 130\nvoid main() { int x = 7 / 0; }\n"}, 4);
    EXPECT_EQ(division.result, 0) << division.infoLog;
    EXPECT_NE(division.infoLog.find("WARNING: 0:2: Divide by zero error during constant folding"),
              std::string::npos)
        << division.infoLog;
}

}  // namespace
