#include "OpenGL/source/core/glsl/linker/tree_services.h"

#include <algorithm>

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
