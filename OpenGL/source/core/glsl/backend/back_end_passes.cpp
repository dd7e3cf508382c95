#include "OpenGL/source/core/glsl/backend/back_end_passes.h"

#include <climits>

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

    // A full chain of indices over an array of arrays becomes one index into
    // the flattened array: each index scaled by the sizes inside it.
    void* VisitBinary(GlslBinaryNode* node, void* context) override {
        Flatten(node);
        return BackEndTraverser::VisitBinary(node, context);
    }

  private:
    static bool IsIndex(const GlslNode* node) {
        const GlslBinaryNode* binary =
            node != nullptr ? const_cast<GlslNode*>(node)->AsBinary() : nullptr;
        return binary != nullptr &&
               (binary->op == EOpIndexDirect || binary->op == EOpIndexIndirect);
    }
    static GlslConstantNode* IntConstant(int32_t loc, int32_t value) {
        GlslType type;
        GlslType::Construct(&type, loc, kBasicInt, kQualConst, 1, 1, 0);
        auto* values = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
        values->bits = 0;
        values->i = value;
        values->type = kBasicInt;
        return PoolNew<GlslConstantNode>(loc, &type, values);
    }
    static GlslBinaryNode* IntOperation(int32_t loc, int32_t op, GlslNode* left, GlslNode* right) {
        auto* node = PoolNew<GlslBinaryNode>(loc, op);
        GlslType type;
        GlslType::Construct(&type, loc, kBasicInt, kQualTemporary, 1, 1, 0);
        GlslTypedNode::SetType(node, &type);
        node->left = left;
        node->right = right;
        return node;
    }
    static size_t Dimensions(const PoolIntVector* sizes) {
        return sizes != nullptr ? sizes->size() : 0;
    }
    void Flatten(GlslBinaryNode* outer) {
        if (!IsIndex(outer) || !IsIndex(outer->left)) return;
        // Most chains of two indices pick a component of a matrix or vector
        // element: the base is checked before the chain is gathered.
        size_t levels = 0;
        GlslNode* base = outer;
        for (; IsIndex(base); base = base->AsBinary()->left) ++levels;
        GlslSymbolNode* symbol = base != nullptr ? base->AsSymbol() : nullptr;
        if (symbol == nullptr || symbol->type.arraySizes == nullptr) return;
        const PoolIntVector& sizes = *symbol->type.arraySizes;
        // The vertex and block indexes of a member of a per-vertex or block
        // array come first and stay as they are: only the member's own
        // dimensions are flattened, once the chain indexes all of them.
        const size_t leading =
            Dimensions(symbol->type.vertexArraySize) + Dimensions(symbol->type.blockArraySizes);
        if (sizes.size() < 2 || levels != leading + sizes.size()) return;
        for (int32_t size : sizes) {
            if (size <= 0) return;
        }
        std::vector<GlslBinaryNode*> chain;  // outermost first
        GlslNode* inner = outer;
        for (size_t k = 0; k < sizes.size(); ++k, inner = inner->AsBinary()->left)
            chain.push_back(inner->AsBinary());
        // chain.back() indexes the first dimension.
        int64_t constantSum = 0;
        int64_t scale = 1;
        GlslNode* expression = nullptr;
        for (size_t k = 0; k < chain.size(); ++k) {
            GlslBinaryNode* index = chain[k];
            const int32_t dimension = static_cast<int32_t>(sizes.size() - 1 - k);
            GlslConstantNode* constant =
                index->right != nullptr ? index->right->AsConstant() : nullptr;
            if (index->op == EOpIndexDirect && constant != nullptr && constant->values != nullptr) {
                constantSum += int64_t{constant->values[0].i} * scale;
            } else {
                GlslNode* term =
                    scale == 1
                        ? index->right
                        : IntOperation(index->sourceLoc, EOpMul, index->right,
                                       IntConstant(index->sourceLoc, static_cast<int32_t>(scale)));
                expression = expression == nullptr
                                 ? term
                                 : IntOperation(index->sourceLoc, EOpAdd, expression, term);
            }
            scale *= sizes[dimension];
            if (scale > INT32_MAX) return;
        }
        if (constantSum > INT32_MAX) return;
        GlslNode* flat = IntConstant(outer->sourceLoc, static_cast<int32_t>(constantSum));
        if (expression != nullptr) {
            if (constantSum != 0)
                flat = IntOperation(outer->sourceLoc, EOpAdd, expression, flat);
            else
                flat = expression;
        }
        outer->left = inner;
        outer->right = flat;
        outer->op = expression != nullptr ? EOpIndexIndirect : EOpIndexDirect;
    }

    const PreliminaryTraverser* preliminary_;
};

}  // namespace

void ApplyImplicitArraySizes(GlslNode* root, const PreliminaryTraverser* preliminary) {
    if (root == nullptr) return;
    ImplicitSizeWalker walker(preliminary);
    walker.Walk(root, nullptr);
}

namespace {

int32_t RunStagePasses(const BackEndPassSettings& settings, ShaderIR* ir, RegisterManager* manager,
                       BackEndEmission* emission, InfoLog* programLog, InfoLog* verboseLog) {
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

}  // namespace

int32_t RunBackEndPasses(const BackEndPassSettings& settings, ShaderIR* ir,
                         RegisterManager* manager, BackEndEmission* emission, InfoLog* programLog,
                         InfoLog* verboseLog) {
    if (ir == nullptr || manager == nullptr) return kBackEndBadArgument;
    const size_t logged = programLog != nullptr ? programLog->text.size() : 0;
    const int32_t code = RunStagePasses(settings, ir, manager, emission, programLog, verboseLog);
    if (code != 0 && programLog != nullptr && programLog->text.size() == logged) {
        // A failed stage always says so, even where the failing step has
        // no message of its own (the link's log would be empty).
        static const char* const kStageNames[] = {
            "vertex", "tessellation control", "tessellation evaluation", "geometry", "fragment",
            "compute"};
        const int32_t stageKind = manager->GetStageKind();
        const std::string stage = stageKind >= 0 && stageKind < 6 ? kStageNames[stageKind] : "";
        ReportToLog(programLog, "Traverser", "OpenGL/source/core/glsl/p_traverser_codegen", 0,
                    "Code generation of the " + stage + " shader failed with status " +
                        std::to_string(code) + ".");
    }
    return code;
}
