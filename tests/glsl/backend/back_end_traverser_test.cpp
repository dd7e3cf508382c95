// The default walk of the back-end passes: children in their order, and
// nothing more once a pass has set its error code.
#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/glsl/backend/back_end_test_support.h"

namespace {

// Records the symbols it meets; stops the walk with 9 at `stopAt`.
class SymbolRecorder : public BackEndTraverser {
  public:
    explicit SymbolRecorder(std::string stopAt = "")
        : BackEndTraverser(nullptr, nullptr), stopAt_(std::move(stopAt)) {}
    void* VisitSymbol(GlslSymbolNode* node, void*) override {
        seen.emplace_back(node->name->data(), node->name->size());
        if (seen.back() == stopAt_) errorCode = 9;
        return nullptr;
    }
    void* VisitSelection(GlslSelectionNode* node, void* context) override {
        seen.push_back(node->falseBranch != nullptr ? "if-else" : "if");
        return BackEndTraverser::VisitSelection(node, context);
    }
    void EndTraversal() override { ended = true; }

    std::vector<std::string> seen;
    bool ended = false;

  private:
    std::string stopAt_;
};

const char kShader[] =
    "#version 130\nuniform int n;\nuniform float g;\nout vec4 c;\n"
    "void main() {\n"
    "  float a = g;\n"
    "  if (n > 0) a = n > 1 ? g : a;\n"
    "  for (int i = 0; i < n; ++i) a += g;\n"
    "  c = vec4(a);\n}\n";

TEST(BackEndTraverser, ChildrenInOrderAndNothingAfterAnError) {
    CompiledStage stage = CompileStage(kShader, 4);
    ASSERT_NE(stage.root, nullptr) << stage.log;
    SymbolRecorder all;
    EXPECT_EQ(all.Run(stage.root), 0);
    EXPECT_TRUE(all.ended);
    // The conditional expression is a selection with both branches; the
    // loop walks its test, its body and its terminal in that order, after
    // the declaration before it.
    const std::vector<std::string> order{"a", "g", "if", "n", "a", "if-else", "n", "g", "a",
                                         "i", "i", "n",  "a", "g", "i",       "c", "a"};
    EXPECT_EQ(all.seen, order);

    // An error in a child of an aggregate ends the walk there.
    SymbolRecorder stopped("i");
    EXPECT_EQ(stopped.Run(stage.root), 9);
    EXPECT_EQ(stopped.seen, std::vector<std::string>(order.begin(), order.begin() + 10));
    EXPECT_FALSE(stopped.ended);
}

}  // namespace
