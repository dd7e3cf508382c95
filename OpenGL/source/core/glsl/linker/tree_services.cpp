#include "OpenGL/source/core/glsl/linker/tree_services.h"

#include <algorithm>
#include <vector>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"

void DeepCopyType(GlslType* type, const GlslType* source) {
    GlslType::CopyConstruct(type, source);
    GlslType::DeepCopy(type, source, false);
}

GlslConstantNode* CloneConstantNode(const GlslConstantNode* source) {
    const int64_t count = GlslType::ComponentCount(&source->type);
    VokILconstUnion* values = nullptr;
    if (count > 0 && source->values != nullptr) {
        values = static_cast<VokILconstUnion*>(
            PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(count)));
        std::copy(source->values, source->values + count, values);
    }
    auto* copy = PoolNew<GlslConstantNode>(source->sourceLoc, &source->type, values);
    DeepCopyType(&copy->type, &source->type);
    return copy;
}

GlslSymbolNode* CloneSymbolNode(const GlslSymbolNode* source) {
    PoolString* name = source->name != nullptr
                           ? NewPoolString(source->name->data(), source->name->size())
                           : nullptr;
    auto* copy = PoolNew<GlslSymbolNode>(source->sourceLoc, source->symbolId, name, &source->type);
    DeepCopyType(&copy->type, &source->type);
    copy->written = source->written;
    copy->read = source->read;
    return copy;
}

namespace {

struct IndexFlattener {
    const std::map<std::string, int32_t>& sizes;

    static bool IsIndex(const GlslNode* node) {
        const GlslBinaryNode* b = const_cast<GlslNode*>(node)->AsBinary();
        return b != nullptr && (b->op == EOpIndexDirect || b->op == EOpIndexIndirect);
    }
    // The left child of an index when it is an array (not a per-vertex one).
    static GlslTypedNode* ArrayOperand(GlslNode* node) {
        GlslBinaryNode* b = node->AsBinary();
        GlslTypedNode* left = b->left != nullptr ? b->left->AsTyped() : nullptr;
        if (left == nullptr || left->type.arraySizes == nullptr ||
            left->type.vertexArraySize != nullptr) {
            return nullptr;
        }
        return left;
    }

    void ResolveSize(GlslSymbolNode* symbol) const {
        PoolIntVector* dims = symbol->type.arraySizes;
        if (dims == nullptr || dims->empty() || (*dims)[0] > 0 || symbol->name == nullptr) return;
        auto found = sizes.find(std::string(symbol->name->data(), symbol->name->size()));
        if (found != sizes.end()) (*dims)[0] = found->second;
    }

    void Walk(GlslNode* node, int depth) {
        if (node == nullptr || depth > kLinkerWalkDepthLimit) return;
        if (GlslSymbolNode* symbol = node->AsSymbol()) {
            ResolveSize(symbol);
            return;
        }
        if (IsIndex(node) && Flatten(node->AsBinary(), depth)) return;
        for (int i = 0; i < node->ChildCount(); ++i) Walk(node->Child(i), depth + 1);
    }

    // True when the chain under `n` was lowered (its children are done).
    bool Flatten(GlslBinaryNode* n, int depth) {
        if (ArrayOperand(n) == nullptr) return false;
        if (n->type.arraySizes == nullptr && !IsIndex(n->left)) return false;
        // The chain from n down, and the first dimension of its base symbol.
        std::vector<GlslBinaryNode*> chain;
        GlslNode* base = n;
        while (IsIndex(base) && ArrayOperand(base) != nullptr) {
            chain.push_back(base->AsBinary());
            base = base->AsBinary()->left;
        }
        int32_t firstDimension = 0;
        bool haveFirst = false;
        if (GlslSymbolNode* symbol = base->AsSymbol()) {
            ResolveSize(symbol);
            if (symbol->type.arraySizes != nullptr && !symbol->type.arraySizes->empty()) {
                firstDimension = (*symbol->type.arraySizes)[0];
                haveFirst = true;
            }
        }
        int64_t constantSum = 0;
        std::vector<GlslNode*> parts;
        for (GlslBinaryNode* level : chain) {
            PoolIntVector* dims = level->type.arraySizes;
            if (haveFirst && dims != nullptr && !dims->empty() && (*dims)[0] <= 0) {
                (*dims)[0] = firstDimension;
            }
            int64_t stride = 1;
            if (dims != nullptr) {
                for (int32_t d : *dims) stride *= d;
            }
            if (GlslConstantNode* c =
                    level->right != nullptr ? level->right->AsConstant() : nullptr) {
                constantSum += stride * (c->values != nullptr ? c->values[0].i : 0);
                continue;
            }
            Walk(level->right, depth + 1);
            if (dims == nullptr) {
                parts.push_back(level->right);
                continue;
            }
            auto* product = PoolNew<GlslBinaryNode>(level->sourceLoc, EOpMul);
            GlslType::CopyConstruct(&product->type, &level->right->AsTyped()->type);
            product->left = level->right;
            product->right = MakeIntConstant(static_cast<int32_t>(stride), level->sourceLoc);
            parts.push_back(product);
        }
        Walk(base, depth + 1);
        n->left = base;
        GlslNode* index = MakeIntConstant(static_cast<int32_t>(constantSum), n->sourceLoc);
        for (GlslNode* part : parts) {
            auto* sum = PoolNew<GlslBinaryNode>(n->sourceLoc, EOpAdd);
            GlslType::CopyConstruct(&sum->type, &index->AsTyped()->type);
            sum->type.qualifier = kQualTemporary;
            sum->left = index;
            sum->right = part;
            index = sum;
        }
        n->op = parts.empty() ? EOpIndexDirect : EOpIndexIndirect;
        n->right = index;
        return true;
    }
};

}  // namespace

void FlattenArrayIndexing(GlslNode* root, const std::map<std::string, int32_t>& declaredSizes) {
    IndexFlattener flattener{declaredSizes};
    flattener.Walk(root, 0);
}
