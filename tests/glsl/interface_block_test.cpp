// Interface blocks: anonymous uniform blocks' members by their own names,
// input and output blocks flattened into one variable per member with
// consecutive locations, and the duplicate and redefinition checks.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/glsl/glsl_test_support.h"

namespace {

constexpr int32_t kVert = 0, kGeom = 3, kFrag = 4;

std::map<std::string, const GlslVariable*> OutputsByName(const GlslSession& session) {
    std::map<std::string, const GlslVariable*> outputs;
    for (const GlslVariable* v : session.ir->outputCopies) outputs[v->name->c_str()] = v;
    return outputs;
}

TEST(InterfaceBlocks, OutputMembersAreFlattenedWithConsecutiveLocations) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"#version 330\nlayout(location = 2) out B { vec4 a; mat3 m; float f[2]; vec4 b; };\n"
         "void main() { a = vec4(0.0); b = a; }\n"},
        kVert);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    const auto outputs = OutputsByName(session);
    const std::map<std::string, int32_t> expected = {
        {"_O;B;a", 2}, {"_O;B;m", 3}, {"_O;B;f", 6}, {"_O;B;b", 8}};
    for (const auto& [name, location] : expected) {
        auto it = outputs.find(name);
        ASSERT_NE(it, outputs.end()) << name;
        EXPECT_EQ(it->second->type.layoutLocation, location) << name;
        ASSERT_NE(it->second->aliasName, nullptr);  // no instance name: reachable directly
    }
}

// The members of an array of N blocks with a location each advance the
// location by their slot count times N, so that no two elements overlap.
TEST(InterfaceBlocks, BlockArrayMembersTakeTheirSlotsForEveryBlock) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const struct {
        const char* declaration;
        std::map<std::string, int32_t> expected;
    } cases[] = {
        {"layout(location = 2) out B { vec4 a; mat2 m; float f[3]; } b[2];",
         {{"_O;B;a", 2}, {"_O;B;m", 4}, {"_O;B;f", 8}}},
        {"layout(location = 1) out B { float f[2]; vec3 v; mat3x2 m; } b[3];",
         {{"_O;B;f", 1}, {"_O;B;v", 7}, {"_O;B;m", 10}}},
        {"layout(location = 0) out B { vec4 a; vec4 c; } b[1];", {{"_O;B;a", 0}, {"_O;B;c", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration);
        const GlslCompileOutput out =
            session.Compile({std::string("#version 430\n") + c.declaration +
                             "\nvoid main() { gl_Position = vec4(0.0); }\n"},
                            kVert);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        const auto outputs = OutputsByName(session);
        for (const auto& [name, location] : c.expected) {
            auto it = outputs.find(name);
            ASSERT_NE(it, outputs.end()) << name;
            EXPECT_EQ(it->second->type.layoutLocation, location) << name;
        }
    }
}

TEST(InterfaceBlocks, AnInputBlockArrayGivesItsDimensionToTheMembers) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"#version 330\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
         "in VS { vec4 c; } inst[3];\nout vec4 o;\nvoid main() { o = inst[1].c; }\n"},
        kGeom, true);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_NE(out.tree.find("Symbol _I;VS;c"), std::string::npos) << out.tree;
    EXPECT_NE(out.tree.find("IndexDirect (varying 4-component vector of float)"),
              std::string::npos)
        << out.tree;
}

// An unsized instance array of a geometry input block is the per-vertex
// dimension of every flattened member; a member array keeps its own size.
TEST(InterfaceBlocks, AnUnsizedGeometryInputBlockIsPerVertex) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
         "in VS { vec4 c; float f[2]; } inst[];\n"
         "void main() { gl_Position = inst[2].c + vec4(inst[1].f[1]); }\n"},
        kGeom, true);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_NE(out.tree.find("Symbol _I;VS;c #3 (varying unknown-sized array of verticies of "
                            "4-component vector of float)"),
              std::string::npos)
        << out.tree;
    EXPECT_NE(out.tree.find("Symbol _I;VS;f #4 (varying unknown-sized array of verticies of "
                            "2-element array of float)"),
              std::string::npos)
        << out.tree;
    EXPECT_NE(out.tree.find("IndexDirect (varying 2-element array of float)"), std::string::npos)
        << out.tree;
}

TEST(InterfaceBlocks, ArrayTypesNeedTheArrayObjectsEntry) {
    GlslSession session(CompatApi(), DesktopExtensions());
    GlslCompileOutput out = session.Compile({"#version 110\nvoid main() { float[3] a; }\n"}, kFrag);
    EXPECT_NE(out.infoLog.find("'GL_3DL_array_objects' :  extension is disabled or not available"),
              std::string::npos)
        << out.infoLog;
    out = session.Compile({"#version 120\nvoid main() { float[3] a; }\n"}, kFrag);
    EXPECT_EQ(out.result, 0) << out.infoLog;
}

TEST(InterfaceBlocks, AnonymousUniformMembersAndTheChecks) {
    GlslSession session(CompatApi(), DesktopExtensions());
    GlslCompileOutput out = session.Compile(
        {"#version 330\nuniform B { vec4 x; };\nout vec4 c;\nvoid main() { c = x; }\n"}, kFrag);
    EXPECT_EQ(out.result, 0) << out.infoLog;
    out = session.Compile(
        {"#version 330\nuniform B { vec4 x; vec4 x; };\nvoid main() {}\n"}, kFrag);
    EXPECT_NE(out.result, 0);
    EXPECT_EQ(CountLines(out.infoLog, "'block' : duplicate field name in block: x"), 1)
        << out.infoLog;
    out = session.Compile(
        {"#version 330\nuniform B { vec4 x; };\nuniform B { vec4 y; };\nvoid main() {}\n"},
        kFrag);
    EXPECT_NE(out.infoLog.find("'B' : redefinition block"), std::string::npos) << out.infoLog;
}

}  // namespace
