// The built-in operation tables: their pinned sizes, sample rows, the
// insert and lookup rules, and agreement with the front end's signatures.
#include "OpenGL/source/core/glsl/builtin_tables.h"

#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"
#include "tests/glsl/backend/back_end_test_support.h"

namespace {

struct Tables : ::testing::Test {
    BuiltinOperationTables tables;
    void SetUp() override {
        FillBuiltinFunctionTable(&tables.functions);
        FillBinaryOperatorTable(&tables.binary);
        FillUnaryOperatorTable(&tables.unary);
    }
    OperationDescriptor Op(const OperatorTable& table, int32_t op) {
        OperationDescriptor d;
        EXPECT_EQ(OperatorTable::Find(&table, op, nullptr, &d), 0) << op;
        return d;
    }
    OperationDescriptor Signature(const std::string& key) {
        auto found = tables.functions.signatures.find(key);
        EXPECT_NE(found, tables.functions.signatures.end()) << key;
        return found != tables.functions.signatures.end() ? found->second : OperationDescriptor{};
    }
};

TEST_F(Tables, PinnedSizes) {
    EXPECT_EQ(tables.functions.aggregates.entries.size(), 14u);
    EXPECT_EQ(tables.binary.entries.size(), 67u);
    EXPECT_EQ(tables.unary.entries.size(), 92u);
    EXPECT_EQ(tables.functions.signatures.size(), 1361u);
}

TEST_F(Tables, OperatorRows) {
    struct Row {
        const OperatorTable* table;
        int32_t op, code, form, operationClass;
    };
    const Row rows[] = {
        {&tables.functions.aggregates, 5, 255, 1, 5},
        {&tables.functions.aggregates, 163, 247, 1, 5},
        {&tables.binary, 39, 34, 1, 3},
        {&tables.binary, 50, 37, 4, 3},
        {&tables.binary, 53, 36, 1, 3},
        {&tables.binary, 59, 66, 1, 3},
        {&tables.binary, 64, 48, 10, 3},
        {&tables.binary, 66, 47, 10, 3},
        {&tables.binary, 67, 0, 6, 3},
        {&tables.binary, 70, 0, 5, 3},
        {&tables.binary, 78, 94, 1, 5},
        {&tables.binary, 106, 223, 1, 5},
        {&tables.binary, 219, 25, 2, 2},
        {&tables.binary, 226, 52, 3, 3},
        {&tables.binary, 233, 61, 3, 3},
        {&tables.unary, 14, 0, 1, 3},
        {&tables.unary, 17, 57, 1, 3},
        {&tables.unary, 38, 11, 1, 2},
        {&tables.unary, 78, 93, 1, 5},
        {&tables.unary, 106, 223, 1, 5},
        {&tables.unary, 141, 226, 1, 5},
        {&tables.unary, 142, 226, 1, 5},
        {&tables.unary, 157, 241, 1, 5},
        {&tables.unary, 174, 219, 1, 5},
    };
    for (const Row& row : rows) {
        const OperationDescriptor d = Op(*row.table, row.op);
        EXPECT_EQ(d.operationCode, row.code) << row.op;
        EXPECT_EQ(d.form, row.form) << row.op;
        EXPECT_EQ(d.operationClass, row.operationClass) << row.op;
        EXPECT_EQ(d.samplingVariant, 0);
        EXPECT_EQ(d.flag, 0);
    }
    for (const OperatorTable* table :
         {&tables.functions.aggregates, &tables.binary, &tables.unary}) {
        EXPECT_EQ(table->entries.count(4), 0u);  // calls go through the signatures
    }
}

TEST_F(Tables, SignatureRows) {
    struct Row {
        const char* key;
        int32_t code, operationClass, variant;
        uint8_t flag;
    };
    const Row rows[] = {
        {"texture2D(sE21;vf2;", 149, 6, 0, 0},
        {"texture2D(s21;vf2;", 149, 6, 0, 0},
        {"texture2DProj(s21;vf3;", 152, 6, 3, 0},
        {"textureProj(s21;vf3;", 152, 6, 0, 0},
        {"texture2DProj(si21;vf4;f1;", 154, 6, 2, 0},
        {"texture1DProj(su11;vf4;", 145, 6, 1, 0},
        {"textureOffset(s21;vf2;vi2;", 149, 6, 0, 1},
        {"textureGatherOffset(s21;vf2;vi2;", 200, 6, 0, 0},
        {"textureGatherOffset(sR21;vf2;vi2;i1;", 201, 6, 0, 0},
        {"textureGatherOffsets(suR21;vf2;vi2[4];i1;", 205, 6, 0, 0},
        {"imageAtomicAdd(piM21;vi2;i1;i1;", 262, 7, 0, 0},
        {"atomicMin(i1;i1;", 293, 9, 0, 0},
        {"atomicMin(u1;u1;", 294, 9, 0, 0},
        {"atomicMax(i1;i1;", 295, 9, 0, 0},
        {"atomicCounter(au1;", 283, 8, 0, 0},
        {"barrier(", 285, 10, 0, 0},
        {"EmitVertex(", 216, 5, 0, 0},
        {"textureSize(sSR21;", 215, 5, 0, 0},
        {"texelFetchOffset(s21;vi2;i1;vi2;", 193, 6, 0, 1},
        {"shadow2DRectProjGradOffset(sSR21;vf4;vf2;vf2;vi2;", 214, 6, 0, 1},
    };
    for (const Row& row : rows) {
        const OperationDescriptor d = Signature(row.key);
        EXPECT_EQ(d.operationCode, row.code) << row.key;
        EXPECT_EQ(d.form, 1) << row.key;
        EXPECT_EQ(d.operationClass, row.operationClass) << row.key;
        EXPECT_EQ(d.samplingVariant, row.variant) << row.key;
        EXPECT_EQ(d.flag, row.flag) << row.key;
    }
    EXPECT_EQ(tables.functions.signatures.count("barrier()"), 0u);
}

TEST_F(Tables, InsertAndLookupRules) {
    OperatorTable::Add(&tables.unary, 9, 999, {1, 2, 0, 0});
    EXPECT_EQ(Op(tables.unary, 9).operationCode, 26);  // the first insert stays
    EXPECT_EQ(tables.unary.entries.size(), 92u);

    OperationDescriptor untouched;
    EXPECT_EQ(OperatorTable::Find(&tables.unary, 4, nullptr, &untouched), 5);
    EXPECT_EQ(untouched.operationCode, -1);

    CompiledStage stage = CompileStage(
        "#version 130\nuniform sampler2D s;\nfloat f(float x) { return x; }\n"
        "void main() { gl_FragColor = texture2D(s, vec2(f(0.5))) + vec4(-f(1.0)); }\n",
        4);
    // Every call node of the tree, found by a small pass.
    struct Calls : BackEndTraverser {
        Calls() : BackEndTraverser(nullptr, nullptr) {}
        void* VisitAggregate(GlslAggregateNode* node, void* context) override {
            if (node->op == EOpFunctionCall) found.push_back(node);
            return BackEndTraverser::VisitAggregate(node, context);
        }
        void* VisitUnary(GlslUnaryNode* node, void* context) override {
            if (node->op == EOpNegative) negation = node;
            return BackEndTraverser::VisitUnary(node, context);
        }
        std::vector<GlslAggregateNode*> found;
        GlslUnaryNode* negation = nullptr;
    } calls;
    calls.Walk(stage.root, nullptr);
    GlslAggregateNode* texture = nullptr;
    GlslAggregateNode* user = nullptr;
    for (GlslAggregateNode* call : calls.found) {
        (call->name.compare(0, 9, "texture2D") == 0 ? texture : user) = call;
    }
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(user, nullptr);
    OperationDescriptor d;
    EXPECT_EQ(LookupAggregateOperation(&tables.functions, texture, &d), 0);
    EXPECT_EQ(d.operationCode, 149);
    EXPECT_EQ(d.operationClass, 6);
    EXPECT_EQ(d.resultType, &texture->type);
    OperationDescriptor none;
    EXPECT_EQ(LookupAggregateOperation(&tables.functions, user, &none), 0);
    EXPECT_EQ(none.operationCode, -1);
    EXPECT_EQ(none.operationClass, 0);
    ASSERT_NE(calls.negation, nullptr);
    OperationDescriptor negate;
    EXPECT_EQ(LookupUnaryOperation(&tables.unary, calls.negation, &negate), 0);
    EXPECT_EQ(negate.operationCode, 26);
    EXPECT_EQ(negate.resultType, &calls.negation->type);
}

}  // namespace
