// The link-time varying passes: unread outputs become temporaries, inputs
// and their locations are collected.
#include "OpenGL/source/core/glsl/backend/link_varying_traversers.h"

#include <gtest/gtest.h>

#include "tests/glsl/backend/back_end_test_support.h"

namespace {

// Runs the prune pass from the last stage to the first, as the link does.
void PruneStages(std::vector<CompiledStage*> stages, const std::vector<int32_t>& indices) {
    VaryingNameSet sets[2];
    int filling = 0;
    for (size_t k = stages.size(); k-- > 0;) {
        OutputPruneTraverser pass(indices[k], &sets[filling], &sets[1 - filling]);
        pass.Run(stages[k]->root);
        sets[1 - filling].clear();
        filling = 1 - filling;
    }
}

int32_t QualifierOf(const CompiledStage& stage, const std::string& name) {
    std::vector<GlslSymbolNode*> found = FindSymbols(stage.root, name);
    return found.empty() ? -1 : found.front()->type.qualifier;
}

TEST(LinkVaryingTraversers, UnreadOutputsWithoutLocationBecomeTemporaries) {
    const std::string vertex =
        "#version 410\n"
        "out vec4 used;\n"
        "out vec4 unused;\n"
        "layout(location = 3) out vec4 placed;\n"
        "void main() { used = vec4(1.0); unused = used; placed = used; gl_Position = used; }\n";
    CompiledStage vs = CompileStage(vertex, 0);
    CompiledStage fs =
        CompileStage("#version 410\nin vec4 used;\nout vec4 c;\nvoid main() { c = used; }\n", 4);
    PruneStages({&vs, &fs}, {0, 4});
    for (GlslSymbolNode* s : FindSymbols(vs.root, "used")) EXPECT_EQ(s->type.qualifier, 5);
    for (GlslSymbolNode* s : FindSymbols(vs.root, "unused")) EXPECT_EQ(s->type.qualifier, 0);
    EXPECT_EQ(QualifierOf(vs, "placed"), 5);

    // With a geometry stage between, the vertex outputs answer to its inputs.
    CompiledStage vs2 = CompileStage(vertex, 0);
    CompiledStage gs = CompileStage(
        "#version 410\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
        "in vec4 unused[];\nout vec4 used;\n"
        "void main() { used = unused[0]; }\n",
        3);
    CompiledStage fs2 =
        CompileStage("#version 410\nin vec4 used;\nout vec4 c;\nvoid main() { c = used; }\n", 4);
    PruneStages({&vs2, &gs, &fs2}, {0, 3, 4});
    EXPECT_EQ(QualifierOf(vs2, "used"), 0);
    EXPECT_EQ(QualifierOf(vs2, "unused"), 5);
    EXPECT_EQ(QualifierOf(gs, "used"), 5);
}

TEST(LinkVaryingTraversers, TessellationControlOutputsAreKept) {
    CompiledStage tcs = CompileStage(
        "#version 410\nlayout(vertices = 1) out;\nout vec4 lost[];\n"
        "void main() { lost[gl_InvocationID] = vec4(1.0); gl_TessLevelOuter[0] = 1.0; }\n",
        1);
    VaryingNameSet inputs, read;
    OutputPruneTraverser pass(1, &inputs, &read);
    pass.Run(tcs.root);
    EXPECT_EQ(QualifierOf(tcs, "lost"), 5);
}

TEST(LinkVaryingTraversers, BlockMemberInputsKeepTheOutputSpelling) {
    VaryingNameSet inputs, read;
    OutputPruneTraverser pass(4, &inputs, &read);
    GlslType type;
    CompiledStage any = CompileStage("#version 130\nvoid main() {}\n", 4);
    CompilerPool** previous = SetCompilerPoolSlot(&any.session->host.pool);
    GlslType::Construct(&type, 0, kBasicFloat, 4, 1, 1, 0);
    GlslSymbolNode member(0, 1, NewPoolString("_I;gl_PerVertex;gl_PointSize"), &type);
    GlslSymbolNode shortName(0, 2, NewPoolString("_I"), &type);
    pass.VisitSymbol(&member, nullptr);
    pass.VisitSymbol(&shortName, nullptr);
    GlslSymbolNode nested(0, 3, NewPoolString("_I;s;inner;m"), &type);
    pass.VisitSymbol(&nested, nullptr);
    SetCompilerPoolSlot(previous);
    // A member read also names the structures around it, which the
    // previous stage may write whole.
    EXPECT_EQ(inputs, (VaryingNameSet{"_O;gl_PerVertex;gl_PointSize", "gl_PerVertex", "_I",
                                      "_O;s;inner;m", "_O;s;inner", "s"}));
}

// An output member is read where the next stage reads it or any structure
// around it whole; otherwise it becomes an ordinary global.
TEST(LinkVaryingTraversers, OutputMembersLiveWhereTheirStructureIsRead) {
    const struct {
        VaryingNameSet read;
        int32_t qualifier;
    } cases[] = {
        {{"_O;s;inner;m"}, 5}, {{"s"}, 5}, {{"_O;s;inner"}, 5}, {{"_O;s;other"}, 0}, {{}, 0}};
    CompiledStage any = CompileStage("#version 130\nvoid main() {}\n", 0);
    CompilerPool** previous = SetCompilerPoolSlot(&any.session->host.pool);
    for (const auto& c : cases) {
        VaryingNameSet inputs;
        OutputPruneTraverser pass(0, &inputs, &c.read);
        GlslType type;
        GlslType::Construct(&type, 0, kBasicFloat, 5, 1, 1, 0);
        GlslSymbolNode member(0, 1, NewPoolString("_O;s;inner;m"), &type);
        pass.VisitSymbol(&member, nullptr);
        EXPECT_EQ(member.type.qualifier, c.qualifier) << c.read.size();
    }
    SetCompilerPoolSlot(previous);
}

TEST(LinkVaryingTraversers, InputLocationsAndTheHighest) {
    CompiledStage fs = CompileStage(
        "#version 410\nlayout(location = 2) in vec4 a;\nlayout(location = 5) in vec4 b;\n"
        "in vec4 c;\nout vec4 o;\nvoid main() { o = a + b + a + c; }\n",
        4);
    VaryingNameSet names;
    InputLocationTraverser pass(&names);
    pass.Run(fs.root);
    EXPECT_EQ(names, (VaryingNameSet{"a", "b", "c"}));
    EXPECT_EQ(pass.locations.size(), 4u);  // a is met twice
    EXPECT_EQ(pass.highestLocation, 5);

    CompiledStage none =
        CompileStage("#version 410\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", 4);
    VaryingNameSet empty;
    InputLocationTraverser nothing(&empty);
    nothing.Run(none.root);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(nothing.highestLocation, -1);
}

}  // namespace
