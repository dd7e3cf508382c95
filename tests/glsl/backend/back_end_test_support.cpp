#include "tests/glsl/backend/back_end_test_support.h"

#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"
#include "tests/glsl/glsl_test_support.h"

CompiledStage CompileStage(const std::string& source, int32_t stage) {
    CompiledStage out;
    out.session = std::make_unique<GlslSession>(CompatApi(), DesktopExtensions());
    GlslCompileOutput result = out.session->Compile({source}, stage);
    EXPECT_EQ(result.result, 0) << result.infoLog;
    out.log = result.infoLog;
    out.root = out.session->ir->root;
    return out;
}

namespace {

class SymbolCollector : public BackEndTraverser {
  public:
    SymbolCollector(const std::string& name, std::vector<GlslSymbolNode*>* out)
        : BackEndTraverser(nullptr, nullptr), name_(name), out_(out) {}
    void* VisitSymbol(GlslSymbolNode* node, void*) override {
        if (name_.empty() || (node->name != nullptr && *node->name == name_.c_str())) {
            out_->push_back(node);
        }
        return nullptr;
    }

  private:
    std::string name_;
    std::vector<GlslSymbolNode*>* out_;
};

}  // namespace

std::vector<GlslSymbolNode*> FindSymbols(GlslNode* root, const std::string& name) {
    std::vector<GlslSymbolNode*> out;
    SymbolCollector collector(name, &out);
    collector.Walk(root, nullptr);
    return out;
}

InfoLog ProgramLog() {
    InfoLog log;
    log.withCategory = true;
    log.withLocation = true;
    return log;
}
