// Array checks that depend on the stage and version: the dimensions a
// declaration may have, and .length() answered at compile time where the
// size is known and deferred where it is not.
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

namespace {

constexpr int32_t kTessControl = 1, kTessEvaluation = 2, kGeometry = 3;

// Vertices of a geometry input primitive, -1 for none of the five.
int32_t PrimitiveVertices(int32_t primitive) {
    switch (primitive) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 4:
            return 3;
        case 10:
            return 4;
        case 12:
            return 6;
        default:
            return -1;
    }
}

size_t DimensionCount(const PoolIntVector* list) {
    return list != nullptr ? list->size() : 0;
}

}  // namespace

int GlslParseContext::CheckArrayDimensions(int32_t location, const GlslType* type) {
    const PoolIntVector* sizes = type->arraySizes;
    // The built-in texts declare gl_TexCoordIn[][], sized on use.
    for (size_t i = 1; !builtinMode && i < DimensionCount(sizes); ++i) {
        if ((*sizes)[i] <= 0) {
            Error(location, "only the outermost array dimension can be unsized", "", "%s", "");
            return 1;
        }
    }
    if (type->IsSampler() && DimensionCount(sizes) > 0 && (*sizes)[0] > optionWord) {
        Error(location, "array size too big", "", "%s", "");
        return 1;
    }
    const size_t perVertex = DimensionCount(type->vertexArraySize);
    const size_t count = DimensionCount(sizes) + perVertex;
    if (count <= 1) return 0;
    if (builtinMode || (profile != 0 && versionIndex >= 9) || (profile == 0 && versionIndex >= 12) ||
        AnyExtensionEnabled(ExtensionMask{1} << 35)) {
        return 0;
    }
    const int32_t q = type->qualifier;
    if (perVertex > 0 && count == 2 && language == kGeometry &&
        (IsExtensionEnabled("GL_ARB_geometry_shader4") ||
         IsExtensionEnabled("GL_EXT_geometry_shader4")) &&
        (q == kQualVaryingIn || q == 31 || q == 61)) {
        return 0;
    }
    Error(location,
          "arrays of arrays supported with GLSL 4.3 or GLSL ES 3.1 or GL_ARB_arrays_of_arrays "
          "enabled",
          "", "%s", "");
    return 1;
}

GlslNode* GlslParseContext::MakeDeferredLength(GlslNode* object, int32_t location) {
    auto* node = PoolNew<GlslAggregateNode>(location, EOpArrayLength);
    if (GlslSymbolNode* symbol = object != nullptr ? object->AsSymbol() : nullptr) {
        if (symbol->name != nullptr) node->name.assign(symbol->name->data(), symbol->name->size());
    }
    GlslType::Construct(&node->type, location, kBasicInt, kQualConst, 1, 1, 0);
    return node;
}

GlslNode* GlslParseContext::ResolveLength(GlslCallRecord* call, const char* calleeName) {
    GlslNode* object = call->object;
    const int32_t loc = call->location;
    if (object == nullptr) {
        MarkFailed();
        return nullptr;
    }
    GlslTypedNode* typed = object->AsTyped();
    if (typed == nullptr) return MakeDeferredLength(object, loc);
    const GlslType& t = typed->type;
    const int32_t q = t.qualifier;
    const bool perVertexStage =
        language == kTessControl || language == kTessEvaluation || language == kGeometry;
    const PoolIntVector* outer = t.vertexArraySize != nullptr && !t.vertexArraySize->empty()
                                     ? t.vertexArraySize
                                     : t.arraySizes;
    const bool isArray = outer != nullptr && !outer->empty();
    if (isArray && (*outer)[0] <= 0 && !(perVertexStage && q == kQualVaryingIn)) {
        if (q != kQualGlobal) {
            Error(loc, "", calleeName, "%s", "length of unsized array usage");
            MarkFailed();
        }
        return MakeDeferredLength(object, loc);
    }
    int32_t value = 0;
    if (isArray && q == kQualVaryingIn && language == kTessEvaluation) {
        return MakeDeferredLength(object, loc);
    } else if (isArray && q == kQualVaryingIn && language == kGeometry) {
        if (gsInputPrimitive == -1) {
            Error(loc, "", calleeName, "%s",
                  "missing \"layout in\" qualifier before input unsized array usage");
            MarkFailed();
        }
        value = PrimitiveVertices(gsInputPrimitive);
    } else if (isArray && q == kQualVaryingOut && language == kTessControl) {
        value = tcsOutputVertices;
    } else if (isArray && q == kQualVaryingIn && language == kTessControl) {
        value = 32;
    } else if (isArray) {
        value = (*outer)[0];
    } else if (t.columns >= 2) {
        value = t.columns;
    } else {
        Error(loc, "", calleeName, "%s", "incorrectly used .length() function");
        MarkFailed();
        return nullptr;
    }
    return MakeIntConstant(value, loc);
}
