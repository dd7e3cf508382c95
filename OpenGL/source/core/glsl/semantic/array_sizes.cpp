// Array checks that depend on the stage and version: the dimensions a
// declaration may have, and .length() answered at compile time where the
// size is known and deferred where it is not.
#include <string>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

namespace {

constexpr int32_t kTessControl = 1, kTessEvaluation = 2, kGeometry = 3;
constexpr int32_t kQualClipDistanceIn = 31, kQualClipDistanceOut = 32;
constexpr int32_t kQualTexCoordIn = 61, kQualTexCoordOut = 62;

// The geometry input primitives and their vertex counts.
struct InputPrimitive {
    int32_t primitive;
    int32_t vertices;
};
constexpr InputPrimitive kInputPrimitives[] = {{0, 1}, {1, 2}, {4, 3}, {10, 4}, {12, 6}};

// The primitive whose vertex count is `size`, or -1.
int32_t PrimitiveOfVertices(int32_t size) {
    for (const InputPrimitive& p : kInputPrimitives) {
        if (p.vertices == size) return p.primitive;
    }
    return -1;
}

// Removes the outer array dimension; a single one leaves no array.
void RemoveOuterDimension(GlslType* type) {
    DropOutermostDimension(&type->arraySizes);
}

int32_t OuterDimension(const GlslType* type) {
    return (*type->arraySizes)[0];
}

size_t DimensionCount(const PoolIntVector* list) {
    return list != nullptr ? list->size() : 0;
}

}  // namespace

int32_t GeometryInputVertices(int32_t primitive) {
    for (const InputPrimitive& p : kInputPrimitives) {
        if (p.primitive == primitive) return p.vertices;
    }
    return -1;
}

void GlslType::AddArrayDimension(PoolIntVector** list, int32_t size) {
    if (*list == nullptr) *list = PoolNew<PoolIntVector>();
    (*list)->push_back(size);
}

void GlslParseContext::SizeUnsizedArray(PoolIntVector** list, const PoolIntVector* source) {
    if (source == nullptr || source->empty()) {
        *list = nullptr;
        return;
    }
    auto* copy = PoolNew<PoolIntVector>();
    copy->push_back((*source)[0]);
    if (source->size() > 1) *copy = *source;
    *list = copy;
}

int GlslParseContext::CheckArraySize(int32_t location, GlslNode* sizeNode, int32_t* size) {
    GlslConstantNode* constant = sizeNode != nullptr ? sizeNode->AsConstant() : nullptr;
    const bool integer = constant != nullptr && constant->values != nullptr &&
                         constant->type.qualifier == kQualConst &&
                         (constant->type.basicType == kBasicInt ||
                          constant->type.basicType == kBasicUint);
    if (!integer) {
        Error(location, "array size must be a constant integer expression", "", "%s", "");
        return 1;
    }
    // A uint above INT32_MAX is no positive size either.
    const int32_t value = constant->values[0].i;
    if (value <= 0) {
        Error(location, "array size must be a positive integer", "", "%s", "");
        *size = 1;
        return 1;
    }
    *size = value;
    return 0;
}

int GlslParseContext::CheckBuiltInArrayIndex(GlslNode* arrayNode, int32_t index,
                                             int32_t location) {
    GlslSymbolNode* variable = arrayNode != nullptr ? arrayNode->AsSymbol() : nullptr;
    if (variable == nullptr && arrayNode != nullptr && arrayNode->AsBinary() != nullptr) {
        GlslNode* left = arrayNode->AsBinary()->left;
        variable = left != nullptr ? left->AsSymbol() : nullptr;
    }
    if (variable == nullptr) {
        Error(location, "", "[", "%s", "internal error");
        return 1;
    }
    const int32_t q = variable->type.qualifier;
    const char* limit = nullptr;
    if (q == kQualTexCoordIn || q == kQualTexCoordOut) {
        limit = "gl_MaxTextureCoords";
    } else if (q == kQualClipDistanceIn || q == kQualClipDistanceOut) {
        limit = "gl_MaxClipDistances";
    } else {
        return 0;
    }
    GlslSymbol* symbol = FindSymbol(limit, nullptr, nullptr);
    GlslVariable* constant = symbol != nullptr ? symbol->AsVariable() : nullptr;
    VokILconstUnion* values = constant != nullptr ? constant->GetConstantValues() : nullptr;
    if (values == nullptr) {
        MessageSink::AppendLocation(sink, kMessageInternalError,
                                    (std::string(limit) + " not defined").c_str(), location);
        return 1;
    }
    if (index < values[0].i) return 0;
    Error(location, "", "[", "%s can only have a max array size of up to %s",
          variable->name != nullptr ? variable->name->c_str() : "", limit);
    return 1;
}

int GlslParseContext::CheckGeometryInputSize(int32_t location, const GlslType* type) {
    if (type->qualifier != kQualVaryingIn && type->qualifier != kQualTexCoordIn) return 1;
    const int32_t size = type->vertexArraySize != nullptr && !type->vertexArraySize->empty()
                             ? (*type->vertexArraySize)[0]
                             : -1;
    const int32_t primitive = PrimitiveOfVertices(size);
    if (primitive != -1 && (gsInputPrimitive == -1 || gsInputPrimitive == primitive)) {
        gsInputPrimitive = primitive;
        return 1;
    }
    Error(location, "input array sizes have to be same as derived from layout", "",
          " ( size=%d != %d from layout)", size, GeometryInputVertices(gsInputPrimitive));
    return 0;
}

void GlslParseContext::MovePerVertexDimension(int32_t location, GlslType* type) {
    if (type->arraySizes == nullptr || type->arraySizes->empty()) return;
    const int32_t q = type->qualifier;
    const bool perVertexInput =
        q == kQualVaryingIn || q == kQualClipDistanceIn || q == kQualTexCoordIn;
    const int32_t outer = OuterDimension(type);
    if (language == kGeometry && perVertexInput) {
        GlslType::AddArrayDimension(&type->vertexArraySize, outer);
        if (outer != -1 && CheckGeometryInputSize(location, type) == 0) MarkFailed();
        RemoveOuterDimension(type);
    } else if ((language == kTessControl || language == kTessEvaluation) && perVertexInput) {
        GlslType::AddArrayDimension(&type->vertexArraySize, outer == -1 ? 32 : outer);
        RemoveOuterDimension(type);
    } else if (language == kTessControl && (q == kQualVaryingOut || q == kQualTexCoordOut)) {
        int32_t size = outer;
        if (size == -1) {
            size = tcsOutputVertices;
        } else if (tcsOutputVertices != -1 && size != tcsOutputVertices) {
            Error(location, "output array sizes have to be same as derived from layout", "",
                  " (size=%d != %d from layout)", size, tcsOutputVertices);
            MarkFailed();
        }
        GlslType::AddArrayDimension(&type->vertexArraySize, size);
        RemoveOuterDimension(type);
    }
}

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
    // The tessellation rules below size the array of vertices itself; an
    // array inside one vertex (a member of an indexed block) has its own size.
    const bool perVertexArray = t.vertexArraySize != nullptr && !t.vertexArraySize->empty();
    const PoolIntVector* outer = perVertexArray ? t.vertexArraySize : t.arraySizes;
    const bool isArray = outer != nullptr && !outer->empty();
    const bool perVertexIn = perVertexArray && q == kQualVaryingIn;
    if (isArray && (*outer)[0] <= 0 && !(perVertexStage && perVertexIn)) {
        if (q != kQualGlobal) {
            Error(loc, "", calleeName, "%s", "length of unsized array usage");
            MarkFailed();
        }
        return MakeDeferredLength(object, loc);
    }
    int32_t value = 0;
    if (isArray && perVertexIn && language == kTessEvaluation) {
        return MakeDeferredLength(object, loc);
    } else if (isArray && perVertexIn && language == kGeometry) {
        if (gsInputPrimitive == -1) {
            Error(loc, "", calleeName, "%s",
                  "missing \"layout in\" qualifier before input unsized array usage");
            MarkFailed();
        }
        value = GeometryInputVertices(gsInputPrimitive);
    } else if (isArray && perVertexArray && q == kQualVaryingOut && language == kTessControl) {
        value = tcsOutputVertices;
    } else if (isArray && perVertexIn && language == kTessControl) {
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
