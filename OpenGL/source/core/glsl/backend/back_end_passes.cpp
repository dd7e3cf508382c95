#include "OpenGL/source/core/glsl/backend/back_end_passes.h"

#include "OpenGL/source/core/glsl/backend/back_end_log.h"
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"

void* InputRenumberTraverser::VisitSymbol(GlslSymbolNode* node, void*) {
    const uint32_t number = node->registerNumber;
    if (number >= kFirstInput && number < kFirstOutput && number - kFirstInput < numbers.size()) {
        node->registerNumber = numbers[number - kFirstInput];
    }
    return nullptr;
}

namespace {

// Makes a pool current for a scope and puts the caller's back on every exit.
class CurrentPoolScope {
  public:
    explicit CurrentPoolScope(CompilerPool* pool) : saved_(GetCurrentCompilerPool()) {
        SetCurrentCompilerPool(pool);
    }
    ~CurrentPoolScope() { Restore(); }
    void Restore() {
        if (!restored_) SetCurrentCompilerPool(saved_);
        restored_ = true;
    }

  private:
    CompilerPool* saved_;
    bool restored_ = false;
};

// The sizes the preliminary pass recorded, applied to unsized symbols.
class ImplicitSizeWalker : public BackEndTraverser {
  public:
    explicit ImplicitSizeWalker(const PreliminaryTraverser* preliminary)
        : BackEndTraverser(nullptr, nullptr), preliminary_(preliminary) {}
    void* VisitSymbol(GlslSymbolNode* node, void*) override {
        PoolIntVector* sizes = node->type.arraySizes;
        if (sizes == nullptr || sizes->empty() || (*sizes)[0] != -1 || node->name == nullptr) {
            return nullptr;
        }
        auto found = preliminary_->implicitArraySizes.find(
            std::string(node->name->data(), node->name->size()));
        if (found != preliminary_->implicitArraySizes.end()) (*sizes)[0] = found->second;
        return nullptr;
    }

  private:
    const PreliminaryTraverser* preliminary_;
};

}  // namespace

void ApplyImplicitArraySizes(GlslNode* root, const PreliminaryTraverser* preliminary) {
    if (root == nullptr) return;
    ImplicitSizeWalker walker(preliminary);
    walker.Walk(root, nullptr);
}

int32_t RunBackEndPasses(const BackEndPassSettings& settings, ShaderIR* ir,
                         RegisterManager* manager, BackEndEmission* emission, InfoLog* programLog,
                         InfoLog* verboseLog) {
    if (ir == nullptr || manager == nullptr) return kBackEndBadArgument;
    CompilerLockHold lock;
    CurrentPoolScope pool(ir->pool);
    const int32_t stageKind = manager->GetStageKind();
    GlslNode* root = ir->root;

    PreliminaryTraverser preliminary(programLog, verboseLog, stageKind);
    preliminary.nodeBudget = settings.nodeBudget;
    if (int32_t code = preliminary.Run(root)) return code;
    ApplyImplicitArraySizes(root, &preliminary);

    AllocateTraverser allocate(settings.disableConstCandidates, &preliminary, manager, stageKind,
                               programLog, verboseLog, ir, ir->defaultRowMajor);
    allocate.nodeBudget = settings.nodeBudget;
    if (int32_t code = allocate.Run(root)) return code;

    if ((stageKind == 3 || stageKind == 4) && !manager->copiedInputs.empty()) {
        InputRenumberTraverser renumber(programLog, verboseLog, manager);
        renumber.errorCode = manager->RenumberCopiedInputs(&renumber.numbers);
        renumber.Walk(root, nullptr);
        if (renumber.errorCode != 0) return renumber.errorCode;
    }

    pool.Restore();
    if (emission == nullptr) {
        ReportToLog(verboseLog, "Traverser", "OpenGL/source/core/glsl/p_traverser_allocate", 0,
                    "No code emission for the stage.");
        return kBackEndInternal;
    }
    return emission->Run(root, &preliminary, &allocate, manager->GetStageKind(), programLog,
                         verboseLog);
}
