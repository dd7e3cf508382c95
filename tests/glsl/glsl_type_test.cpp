#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

using GlslTypeTest = PoolScope;

TEST_F(GlslTypeTest, MangledNamesAndCompleteStrings) {
    GlslType vec4 = Make(kBasicFloat, 4, 1, kQualUniform);
    EXPECT_EQ(*GlslType::GetMangledName(&vec4, nullptr), "vf4");
    EXPECT_EQ(*GlslType::GetCompleteString(&vec4), "uniform 4-component vector of float");
    GlslType mat32 = Make(kBasicFloat, 3, 2, kQualGlobal);
    EXPECT_EQ(*GlslType::GetMangledName(&mat32, nullptr), "mf32");
    GlslType mat2x3 = Make(kBasicFloat, 2, 3, kQualGlobal);
    mat2x3.arraySizes = PoolNew<PoolIntVector>(1, 3);
    EXPECT_EQ(*GlslType::GetCompleteString(&mat2x3),
              "3-element array of 2X3 (default)row_major matrix of float");
    GlslType ivec2 = Make(kBasicInt, 2);
    ivec2.arraySizes = PoolNew<PoolIntVector>(1, 3);
    EXPECT_EQ(*GlslType::GetMangledName(&ivec2, ";"), "vi2[3];");
    GlslType f = Make(kBasicFloat);
    f.arraySizes = PoolNew<PoolIntVector>(std::initializer_list<int32_t>{2, 3});
    EXPECT_EQ(*GlslType::GetMangledName(&f, nullptr), "f1[2]");
    EXPECT_EQ(GlslType::ComponentCount(&f), 6);
    (*f.arraySizes)[0] = -1;
    EXPECT_EQ(GlslType::ComponentCount(&f), 0);
}

TEST_F(GlslTypeTest, StructMangledNameAndEquality) {
    GlslType a = Make(kBasicFloat);
    GlslType b = Make(kBasicFloat, 2);
    a.names = PoolNew<GlslTypeNames>();
    a.names->memberName = NewPoolString("a");
    b.names = PoolNew<GlslTypeNames>();
    b.names->memberName = NewPoolString("b");
    auto* members = PoolNew<PoolPtrVector>();
    members->push_back(&a);
    members->push_back(&b);
    GlslType s = Make(kBasicStruct);
    s.members = members;
    s.names = PoolNew<GlslTypeNames>();
    s.names->typeName = NewPoolString("S");
    EXPECT_EQ(*GlslType::GetMangledName(&s, nullptr), "struct-S-f1;-vf2;");
    GlslType t = s;
    t.names = PoolNew<GlslTypeNames>();
    t.names->typeName = NewPoolString("T");
    EXPECT_TRUE(GlslType::Equals(&s, &t));  // the same member list
    GlslType uniformVec4 = Make(kBasicFloat, 4, 1, kQualUniform);
    GlslType inputVec4 = Make(kBasicFloat, 4, 1, kQualVaryingIn);
    inputVec4.precision = 3;
    EXPECT_TRUE(GlslType::Equals(&uniformVec4, &inputVec4));
}

TEST_F(GlslTypeTest, QualifierCodesAndConversions) {
    struct Case {
        int32_t storage, auxiliary, stage, code;
    } cases[] = {{3, 0, 0, 3},  {3, 0, 4, 4}, {4, 1, 0, 7},  {4, 0, 4, 71},
                 {0, 0, 0, 74}, {1, 0, 0, 2}, {6, 0, 4, 10}, {3, 3, 1, 18}};
    for (const Case& c : cases) {
        GlslType type = Make(kBasicFloat);
        type.storage = c.storage;
        type.auxiliary = c.auxiliary;
        GlslType::ComputeQualifierCode(&type, c.stage);
        EXPECT_EQ(type.qualifier, c.code);
    }
    EXPECT_STREQ(GetQualifierName(74), "unknown qualifier");
    GlslType i = Make(kBasicInt), u = Make(kBasicUint), f = Make(kBasicFloat);
    EXPECT_TRUE(GlslType::ConvertsImplicitlyTo(&i, &u));
    EXPECT_FALSE(GlslType::ConvertsImplicitlyTo(&u, &i));
    EXPECT_FALSE(GlslType::ConvertsImplicitlyTo120(&i, &u));
    EXPECT_TRUE(GlslType::ConvertsImplicitlyTo120(&u, &f));
}

TEST_F(GlslTypeTest, ComponentCountsDoNotOverflow) {
    GlslType big = Make(kBasicFloat, 4, 4);
    big.arraySizes = PoolNew<PoolIntVector>(std::initializer_list<int32_t>{65536, 65536, 65536});
    EXPECT_GT(GlslType::ComponentCount(&big), int64_t{1} << 31);
}

using SymbolTableTest = PoolScope;

TEST_F(SymbolTableTest, LevelsOverloadsAndInterfaceLists) {
    GlslSymbolTable table;
    GlslSymbolTable::PushLevel(&table);  // built-ins
    GlslType vec4 = Make(kBasicFloat, 4, 1, 26);
    auto* position = PoolNew<GlslVariable>(NewPoolString("gl_Position"), &vec4);
    ASSERT_TRUE(GlslSymbolTable::InsertSymbol(&table, position));
    EXPECT_TRUE(position->isBuiltIn);
    GlslSymbolTable::PushLevel(&table);  // globals
    GlslType plain = Make(kBasicFloat, 4, 1, kQualGlobal);
    auto* redeclared = PoolNew<GlslVariable>(NewPoolString("gl_Position"), &plain);
    ASSERT_TRUE(GlslSymbolTable::InsertDeclaredVariable(&table, redeclared));
    EXPECT_EQ(redeclared->type.qualifier, 26);
    EXPECT_EQ(table.outputs.size(), 1u);
    GlslType i = Make(kBasicInt), f = Make(kBasicFloat);
    for (GlslType* p : {&i, &f}) {
        auto* function = PoolNew<GlslFunction>(NewPoolString("f"), &f, 0, false);
        function->AddParameter(nullptr, p);
        function->BuildMangledName();
        EXPECT_TRUE(GlslSymbolTable::InsertSymbol(&table, function));
    }
    auto* again = PoolNew<GlslFunction>(NewPoolString("f"), &f, 0, false);
    again->AddParameter(nullptr, &f);
    again->BuildMangledName();
    EXPECT_EQ(*again->mangledName, "f(f1;");
    EXPECT_FALSE(GlslSymbolTable::InsertSymbol(&table, again));
    GlslSymbolTable::PushLevel(&table);  // a function body
    auto* local = PoolNew<GlslVariable>(NewPoolString("x"), &f);
    auto* global = PoolNew<GlslVariable>(NewPoolString("x"), &f);
    GlslSymbolLevel::Insert(table.levels[1], global);
    GlslSymbolTable::InsertDeclaredVariable(&table, local);
    bool builtIn = true, top = false;
    EXPECT_EQ(GlslSymbolTable::Find(&table, "x", &builtIn, &top), local);
    EXPECT_FALSE(builtIn);
    EXPECT_TRUE(top);
    GlslSymbolTable::Find(&table, "gl_Position", &builtIn, &top);
    EXPECT_FALSE(builtIn);  // the redeclaration hides the built-in
    GlslSymbolTable::PopLevel(&table);
    EXPECT_EQ(table.outputs.size(), 1u);
    GlslSymbolTable::PopLevel(&table);
    EXPECT_TRUE(table.outputs.empty());
}

using TraverserTest = PoolScope;

struct OrderWalk : GlslTraverser {
    std::vector<int32_t> kinds;
};

bool Record(bool, GlslNode* node, GlslTraverser* t) {
    static_cast<OrderWalk*>(t)->kinds.push_back(node->GetKind() * 1000 + node->sourceLoc);
    return true;
}

TEST_F(TraverserTest, RightToLeftLoopsAndIterativeDepth) {
    auto* test = PoolNew<GlslAggregateNode>(1, EOpSequence);
    auto* body = PoolNew<GlslAggregateNode>(2, EOpSequence);
    auto* terminal = PoolNew<GlslAggregateNode>(3, EOpSequence);
    GlslLoopNode* loop = MakeLoopNode(nullptr, body, test, terminal, true, 9);
    OrderWalk walk;
    walk.visitAggregate = walk.visitLoop = Record;
    walk.rightToLeft = 1;
    loop->Traverse(&walk);
    EXPECT_EQ(walk.kinds, (std::vector<int32_t>{6009, 4003, 4002, 4001}));
    EXPECT_EQ(walk.depth, 0);
    // A left chain of 200,000 binary nodes walks without recursion.
    GlslType f = Make(kBasicFloat);
    GlslNode* chain = PoolNew<GlslSymbolNode>(0, 1, NewPoolString("a"), &f);
    for (int i = 0; i < 200000; ++i) {
        auto* add = PoolNew<GlslBinaryNode>(0, EOpAdd);
        add->left = chain;
        add->right = PoolNew<GlslSymbolNode>(0, 1, NewPoolString("b"), &f);
        chain = add;
    }
    OrderWalk count;
    count.visitBinary = Record;
    count.postVisit = 1;
    chain->Traverse(&count);
    EXPECT_EQ(count.kinds.size(), 400000u);
    DestroyTreeNodes(chain);
}

}  // namespace
