// The preliminary pass: walk order from main, recursion, read/write marks,
// array tables and bounds, call sites and argument bindings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "tests/glsl/backend/back_end_test_support.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

struct Preliminary {
    CompiledStage stage;
    InfoLog log = ProgramLog();
    std::unique_ptr<PreliminaryTraverser> pass;
    int32_t result = -1;

    Preliminary(const std::string& source, int32_t stageIndex)
        : stage(CompileStage(source, stageIndex)) {
        pass = std::make_unique<PreliminaryTraverser>(&log, nullptr, stageIndex);
        result = pass->Run(stage.root);
    }
    // Written and read bytes of every reference to `name`, in walking order.
    std::string Marks(const std::string& name) {
        std::string out;
        for (GlslSymbolNode* s : FindSymbols(stage.root, name)) {
            out += std::string(s->written ? "w" : "-") + (s->read ? "r" : "-") + " ";
        }
        return out;
    }
};

TEST(PreliminaryPass, RecursionThroughCallsIsReportedWithItsLine) {
    Preliminary p(
        "#version 130\n"
        "float g(float x);\n"
        "float f(float x) { return g(x); }\n"
        "float g(float x) { return f(x) + 1.0; }\n"
        "void main() { gl_FragColor = vec4(f(1.0)); }\n",
        4);
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.log.text,
              "[GLSL Linker] (OpenGL/source/core/glsl/p_traverser_preliminary: 1142) Function "
              "call recursion detected.\n");
}

// GLSL refuses static recursion: a cycle among functions that main never
// calls, or calls only in code a constant condition removes, fails as well;
// functions that call each other without a cycle do not.
TEST(PreliminaryPass, RecursionMainNeverReachesIsReported) {
    const std::string recursion =
        "[GLSL Linker] (OpenGL/source/core/glsl/p_traverser_preliminary: 1142) Function "
        "call recursion detected.\n";
    struct Case {
        const char* name;
        const char* functions;
        bool fails;
    };
    const Case cases[] = {
        {"itself, never called", "float a(float x) { return a(x) + 1.0; }\n", true},
        {"itself, called under a constant false",
         "float a(float x) { return x > 0.0 ? a(x - 1.0) : 0.0; }\n"
         "float b(float x) { if (false) return a(x); return x; }\n",
         true},
        {"three through each other",
         "float c(float x);\n"
         "float a(float x) { return c(x); }\n"
         "float b(float x) { return a(x) * 2.0; }\n"
         "float c(float x) { float y = x; for (int i = 0; i < 2; ++i) y += b(y); return y; }\n",
         true},
        {"a chain and a shared callee",
         "float a(float x) { return x + 1.0; }\n"
         "float b(float x) { return a(x) + a(2.0 * x); }\n"
         "float c(float x) { return b(x) + a(x); }\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preliminary p(std::string("#version 130\n") + c.functions +
                          "void main() { gl_FragColor = vec4(1.0); }\n",
                      4);
        EXPECT_EQ(p.result, c.fails ? 2 : 0);
        EXPECT_EQ(p.log.text, c.fails ? recursion : "");
    }
}

TEST(PreliminaryPass, ReadAndWriteMarks) {
    Preliminary p(
        "#version 130\n"
        "uniform float u[4];\n"
        "uniform int i;\n"
        "float r(float q) { return q; }\n"
        "void main() {\n"
        "  float x, y = 1.0, z = 2.0, a[3], e = 3.0, w = 0.0;\n"
        "  x = y;\n"
        "  z += y;\n"
        "  w++;\n"
        "  a[i] = u[i];\n"
        "  if (x > 0.0) x = r(e);\n"
        "  gl_FragColor = vec4(x, z, a[0], w);\n"
        "}\n",
        4);
    ASSERT_EQ(p.result, 0) << p.log.text;
    EXPECT_EQ(p.Marks("y"), "w- -r -r ");  // initialised, then read twice
    EXPECT_EQ(p.Marks("z"), "w- wr -r ");
    EXPECT_EQ(p.Marks("w"), "w- wr -r ");
    EXPECT_EQ(p.Marks("a"), "w- -r ");  // the element store writes the array
    EXPECT_EQ(p.Marks("i"), "-r -r ");  // an index is read even in a destination
    EXPECT_EQ(p.Marks("e"), "w- -r ");
    EXPECT_EQ(p.Marks("q"), "-- -r ");  // return q reads it
}

TEST(PreliminaryPass, FunctionsNeverCalledFromMainAreNotWalked) {
    Preliminary p(
        "#version 130\n"
        "float unused(float v) { return gl_TexCoord[7].x + v; }\n"
        "float twice(float v) { return v; }\n"
        "void main() { gl_FragColor = vec4(twice(1.0) + twice(2.0)); }\n",
        4);
    ASSERT_EQ(p.result, 0) << p.log.text;
    // Both definitions' parameters, unused's use unmarked, twice's use read.
    EXPECT_EQ(p.Marks("v"), "-- -- -- -r ");
    ASSERT_NE(p.pass->functions.FindCallSites("unused(f1;"), nullptr);
    EXPECT_TRUE(p.pass->functions.FindCallSites("unused(f1;")->empty());
    ASSERT_NE(p.pass->functions.FindCallSites("twice(f1;"), nullptr);
    EXPECT_EQ(p.pass->functions.FindCallSites("twice(f1;")->size(), 2u);
}

TEST(PreliminaryPass, ArrayTablesAndBounds) {
    struct Case {
        int32_t stage;
        std::string source;
        std::string log;  // the message after the location, empty: none
    };
    const std::string prefix =
        "[Traverser] (OpenGL/source/core/glsl/p_traverser_preliminary: 1512) ";
    const Case cases[] = {
        {4, "#version 130\nvoid main() { gl_FragColor = gl_TexCoord[7]; }", ""},
        {4, "#version 400\nvoid main() { gl_SampleMask[0] = 1; }", ""},
        {4, "#version 400\nvoid main() { gl_SampleMask[1] = 1; }",
         "gl_SampleMask's index is out of range."},
        {0,
         "#version 130\nout float gl_ClipDistance[4];\nuniform int i;\n"
         "void main() { gl_ClipDistance[i] = 1.0; }",
         ""},
    };
    for (const Case& c : cases) {
        Preliminary p(c.source, c.stage);
        EXPECT_EQ(p.result, c.log.empty() ? 0 : 2) << c.source;
        EXPECT_EQ(p.log.text, c.log.empty() ? "" : prefix + c.log + "\n") << c.source;
    }
}

// Constant indexes of an unsized array as a linked tree can hold them: the
// implicit size is capped, and an index of 2^31 or more is out of range.
TEST(PreliminaryPass, ConstantIndexesOfAnUnsizedArrayAreBounded) {
    struct Case {
        uint32_t index;
        int32_t code;
        std::string log;
        int32_t size;  // the implicit size recorded, -1: none
    };
    const std::string prefix =
        "[Traverser] (OpenGL/source/core/glsl/p_traverser_preliminary: 1512) ";
    const Case cases[] = {
        {5, 0, "", 6},
        {(1u << 24) - 1, 0, "", 1 << 24},
        {1u << 24, 2, "a's array size is out of range.", -1},
        {0x7FFFFFFFu, 2, "a's array size is out of range.", -1},
        {0x80000000u, 2, "a's index is out of range.", -1},
        {0xFFFFFFFFu, 2, "a's index is out of range.", -1},
    };
    for (const Case& c : cases) {
        CompiledStage stage = CompileStage("#version 130\nvoid main() {}\n", 4);
        CompilerPool** previous = SetCompilerPoolSlot(&stage.session->host.pool);
        GlslType arrayType, uintType;
        GlslType::Construct(&arrayType, 0, kBasicFloat, 0, 1, 1, 0);
        arrayType.arraySizes = PoolNew<PoolIntVector>(1, -1);
        GlslType::Construct(&uintType, 0, kBasicUint, 1, 1, 1, 0);
        auto* value = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
        value->bits = 0;
        value->u = c.index;
        value->type = kBasicUint;
        GlslSymbolNode array(0, 1, NewPoolString("a"), &arrayType);
        GlslConstantNode index(0, &uintType, value);
        GlslBinaryNode element(0, EOpIndexDirect);
        element.left = &array;
        element.right = &index;
        InfoLog log = ProgramLog();
        PreliminaryTraverser pass(&log, nullptr, 4);
        pass.Walk(&element, nullptr);
        SetCompilerPoolSlot(previous);
        EXPECT_EQ(pass.errorCode, c.code) << c.index;
        EXPECT_EQ(log.text, c.log.empty() ? "" : prefix + c.log + "\n") << c.index;
        auto found = pass.implicitArraySizes.find("a");
        EXPECT_EQ(found == pass.implicitArraySizes.end() ? -1 : found->second, c.size) << c.index;
    }
}

// gl_ClipDistance[i] while its size is still unset, as a linked tree holds it.
TEST(PreliminaryPass, ExpressionIndexOfAnUnsizedBoundedArray) {
    CompiledStage stage = CompileStage("#version 130\nvoid main() {}\n", 0);
    CompilerPool** previous = SetCompilerPoolSlot(&stage.session->host.pool);
    GlslType arrayType, intType;
    GlslType::Construct(&arrayType, 0, kBasicFloat, 32, 1, 1, 0);
    arrayType.arraySizes = PoolNew<PoolIntVector>(1, -1);
    GlslType::Construct(&intType, 0, kBasicInt, 0, 1, 1, 0);
    GlslSymbolNode array(0, 1, NewPoolString("gl_ClipDistance"), &arrayType);
    GlslSymbolNode index(0, 2, NewPoolString("i"), &intType);
    GlslBinaryNode element(0, EOpIndexIndirect);
    element.left = &array;
    element.right = &index;
    InfoLog log = ProgramLog();
    PreliminaryTraverser pass(&log, nullptr, 0);
    pass.Walk(&element, nullptr);
    SetCompilerPoolSlot(previous);
    EXPECT_EQ(pass.errorCode, 2);
    EXPECT_EQ(log.text,
              "[Traverser] (OpenGL/source/core/glsl/p_traverser_preliminary: 1512) "
              "gl_ClipDistance's array size is out of range.\n");
    EXPECT_FALSE(index.read);  // the operands of the failing node are not walked
}

TEST(PreliminaryPass, ImplicitSizesAndConstantIndexUse) {
    Preliminary p(
        "#version 130\n"
        "uniform vec4 a[8];\n"
        "uniform int i;\n"
        "void main() {\n"
        "  vec4 v = vec4(0.0);\n"
        "  vec4 b[4];\n"
        "  b[1] = a[2] + a[5];\n"
        "  gl_FragColor = b[1] + b[i] + a[0] + v[i] * v[1];\n"
        "}\n",
        4);
    ASSERT_EQ(p.result, 0) << p.log.text;
    const PreliminaryTraverser& t = *p.pass;
    EXPECT_EQ(t.implicitArraySizes.at("a"), 6);
    EXPECT_EQ(t.implicitArraySizes.at("b"), 4);  // the declared size once indexed by i
    EXPECT_EQ(t.constantIndexSlots.at("b"), -1);
    EXPECT_EQ(t.implicitArraySizes.at("v"), 4);  // a vector indexed by i: its size
    const std::vector<uint8_t>& used = t.constantIndexUse.at(t.constantIndexSlots.at("a"));
    ASSERT_EQ(used.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(used.begin(), used.begin() + 7),
              (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0}));
}

TEST(PreliminaryPass, CallSitesAndArgumentBindings) {
    Preliminary p(
        "#version 130\n"
        "uniform sampler2D s;\n"
        "float g;\n"
        "void both(inout float a, inout float b) { a += b; }\n"
        "void reads(in float a, const float b) { g = a + b; }\n"
        "void usesGlobal(inout float a) { a += g; }\n"
        "float look(sampler2D t) { return texture2D(t, vec2(0.0)).x; }\n"
        "void main() {\n"
        "  float x = 1.0, y = 2.0;\n"
        "  both(x, x);\n"
        "  reads(x, y);\n"
        "  usesGlobal(g);\n"
        "  usesGlobal(y);\n"
        "  gl_FragColor = vec4(x + y + look(s));\n"
        "}\n",
        4);
    ASSERT_EQ(p.result, 0) << p.log.text;
    auto bindings = [&](const char* name, size_t site) {
        const std::vector<FunctionCallSite>* sites = p.pass->functions.FindCallSites(name);
        return sites != nullptr && site < sites->size() ? (*sites)[site].bindings
                                                        : std::vector<uint8_t>{9};
    };
    EXPECT_EQ(bindings("both(f1;f1;", 0), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(bindings("reads(f1;f1;", 0), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(bindings("usesGlobal(f1;", 0), (std::vector<uint8_t>{0}));  // aliases g
    EXPECT_EQ(bindings("usesGlobal(f1;", 1), (std::vector<uint8_t>{1}));
    EXPECT_EQ(bindings("look(s21;", 0), (std::vector<uint8_t>{1}));
    const std::vector<FunctionCallSite>* sites = p.pass->functions.FindCallSites("both(f1;f1;");
    ASSERT_NE(sites, nullptr);
    CallBinding binding{};
    ASSERT_TRUE(p.pass->functions.GetCallBinding((*sites)[0].call, &binding));
    EXPECT_EQ(binding.arguments->size(), 2u);
    EXPECT_EQ(binding.parameters->size(), 2u);
    EXPECT_TRUE(p.pass->functions.Find("main(")->outgoingCalls.count((*sites)[0].call));
}

TEST(PreliminaryPass, ReadFragmentOutputs) {
    Preliminary p(
        "#version 130\n"
        "out vec4 color;\n"
        "out vec4 other;\n"
        "void keep(inout vec4 c) { c *= 2.0; }\n"
        "void main() {\n"
        "  color = vec4(1.0); other = vec4(0.5);\n"
        "  keep(color);\n"
        "  color += color;\n"
        "}\n",
        4);
    ASSERT_EQ(p.result, 0) << p.log.text;
    ASSERT_EQ(p.pass->readFragmentOutputs.size(), 1u);
    EXPECT_EQ(p.pass->readFragmentOutputs[0].name, "color");
    EXPECT_EQ(FindPairedRegisterRecord(p.pass->readFragmentOutputs, "other"), -1);
}

// The first node of operator `op` in the tree, or null.
GlslTypedNode* FindOperator(GlslNode* node, int32_t op) {
    if (node == nullptr) return nullptr;
    std::vector<GlslNode*> children;
    if (GlslAggregateNode* a = node->AsAggregate()) {
        if (a->op == op) return a;
        children.assign(a->children.begin(), a->children.end());
    } else if (GlslBinaryNode* b = node->AsBinary()) {
        if (b->op == op) return b;
        children = {b->left, b->right};
    } else if (GlslUnaryNode* u = node->AsUnary()) {
        children = {u->operand};
    } else if (GlslSelectionNode* s = node->AsSelection()) {
        children = {s->condition, s->trueBranch, s->falseBranch};
    }
    for (GlslNode* child : children) {
        if (GlslTypedNode* found = FindOperator(child, op)) return found;
    }
    return nullptr;
}

// The precision of operand `i` (0 left, 1 right) of a binary node or of an
// aggregate's child i.
int32_t OperandPrecision(GlslTypedNode* node, size_t i) {
    GlslNode* operand = nullptr;
    if (GlslBinaryNode* b = node->AsBinary()) operand = i == 0 ? b->left : b->right;
    if (GlslAggregateNode* a = node->AsAggregate())
        operand = i < a->children.size() ? a->children[i] : nullptr;
    GlslTypedNode* typed = operand != nullptr ? operand->AsTyped() : nullptr;
    return typed != nullptr ? typed->type.precision : -1;
}

// GLSL ES: operands with no precision of their own and none from the
// other operands take that of the operation consuming them, and a boolean
// has none to give: a comparison's operands are evaluated at the default
// precision of their type in scope (lowp 1, mediump 2, highp 3; 0 where
// no default is declared, which the code generator runs at full
// precision), never at the boolean's. An index is an int of its own, not
// of the indexed array's precision, and an argument is consumed by its
// formal parameter, not by the function's result. Each case gives the
// precision of the operator's left and right operand (or first and second
// argument) after the pass.
TEST(PreliminaryPass, OperandsWithoutPrecisionTakeTheDefaultNotTheBooleans) {
    constexpr int32_t kVert = 0, kFrag = 4;
    const struct {
        int32_t stage;
        const char* declarations;
        const char* statement;  // in main, with uniform bool t in scope
        int32_t op;
        int32_t left, right;
    } cases[] = {
        {kVert, "", "ok = (t ? 137.036 : 0.0) != (t ? 137.0 : 0.0) ? 1.0 : 0.0;", EOpNotEqual, 3,
         3},
        {kVert, "", "ok = (t ? 70000 : 0) == (t ? 4464 : 1) ? 1.0 : 0.0;", EOpEqual, 3, 3},
        {kFrag, "precision mediump float;\n", "ok = (t ? 1.5 : 0.0) < (t ? 2.5 : 0.0) ? 1.0 : 0.0;",
         EOpLessThan, 2, 2},
        {kFrag, "precision highp float;\n", "ok = (t ? 1.5 : 0.0) >= (t ? 2.5 : 0.0) ? 1.0 : 0.0;",
         EOpGreaterThanEqual, 3, 3},
        {kFrag, "precision lowp float;\n", "ok = (t ? 1.5 : 0.0) > (t ? 2.5 : 0.0) ? 1.0 : 0.0;",
         EOpGreaterThan, 1, 1},
        // Integers of a fragment program default to mediump.
        {kFrag, "precision highp float;\n", "ok = (t ? 7 : 0) <= (t ? 8 : 1) ? 1.0 : 0.0;",
         EOpLessThanEqual, 2, 2},
        // The default in the scope of the comparison.
        {kFrag, "precision mediump float;\n",
         "{ precision highp float; ok = (t ? 1.5 : 0.0) != (t ? 2.5 : 0.0) ? 1.0 : 0.0; }",
         EOpNotEqual, 3, 3},
        // No default declared for float: none is made up.
        {kFrag, "", "ok = (t ? 1.5 : 0.0) != (t ? 2.5 : 0.0) ? 1.0 : 0.0;", EOpNotEqual, 0, 0},
        // A precision of one operand reaches the other.
        {kVert, "uniform mediump float m;\n", "ok = (t ? 137.036 : 0.0) != m ? 1.0 : 0.0;",
         EOpNotEqual, 2, 2},
        {kVert, "uniform lowp float a[3];\n", "ok = a[t ? 2 : 1] > 0.5 ? 1.0 : 0.0;",
         EOpIndexIndirect, 1, 3},
        {kFrag, "precision highp float;\nuniform lowp float a[3];\n",
         "ok = a[t ? 2 : 1] > 0.5 ? 1.0 : 0.0;", EOpIndexIndirect, 1, 2},
        // Arguments with none take their formal parameter's.
        {kFrag,
         "precision mediump float;\nlowp float f(highp float x, lowp float y) { return x; }\n",
         "ok = f(t ? 137.036 : 0.0, t ? 1.0 : 0.0);", EOpFunctionCall, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declarations) + c.statement);
        const std::string source =
            std::string("#version 300 es\n") + c.declarations + "uniform bool t;\n" +
            (c.stage == kFrag ? "out highp vec4 colour;\n" : "") +
            "void main() { highp float ok;\n" + c.statement +
            (c.stage == kFrag ? "colour = vec4(ok); }\n" : "gl_Position = vec4(ok); }\n");
        GlslSession session(EsApi(), DesktopExtensions());
        const GlslCompileOutput out = session.Compile({source}, c.stage);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        InfoLog log = ProgramLog();
        PreliminaryTraverser pass(&log, nullptr, c.stage);
        ASSERT_EQ(pass.Run(session.ir->root), 0) << log.text;
        GlslTypedNode* node = FindOperator(session.ir->root, c.op);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(OperandPrecision(node, 0), c.left);
        EXPECT_EQ(OperandPrecision(node, 1), c.right);
    }
}

}  // namespace
