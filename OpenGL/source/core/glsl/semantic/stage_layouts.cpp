// Layout declarations without a variable ("layout(triangles) in;"): the
// shader-wide geometry, tessellation and compute values and the default
// block layouts, each kept at its first declared value.
#include "OpenGL/source/core/glsl/frontend/parse_context.h"

namespace {

constexpr int32_t kStorageIn = 3;
constexpr int32_t kStorageOut = 4;
constexpr int32_t kStorageUniform = 6;
constexpr int32_t kStorageBuffer = 7;
constexpr int32_t kNoBinding = 255;

enum Stage : int32_t { kTessControl = 1, kTessEvaluation = 2, kGeometry = 3, kCompute = 5 };

enum Primitive : int32_t {
    kPoints = 0,
    kLines = 1,
    kLineStrip = 3,
    kTriangles = 4,
    kTriangleStrip = 5,
    kLinesAdjacency = 10,
    kTrianglesAdjacency = 12,
};

}  // namespace

void GlslParseContext::ApplyLayoutDeclaration(const GlslType* type) {
    const int32_t loc = type->sourceLoc;
    const int32_t storage = type->storage;
    auto mismatch = [&](const char* token, const char* text) {
        Error(loc, "", token, "%s must match previous declaration", text);
    };
    // Stores `value` into `slot` unless an earlier declaration differs.
    auto keep = [](int32_t* slot, int32_t value) {
        if (*slot != -1 && *slot != value) return false;
        *slot = value;
        return true;
    };
    if ((storage == kStorageUniform || storage == kStorageBuffer) &&
        type->layoutBinding != kNoBinding) {
        Error(loc, "Binding identifier is not allowed for the global scope", "", "%s", "");
        MarkFailed();
    }
    switch (language) {
        case kGeometry: {
            const int32_t primitive = type->primitiveType;
            if (primitive != -1 && storage == kStorageIn) {
                if (primitive != kPoints && primitive != kLines && primitive != kTriangles &&
                    primitive != kLinesAdjacency && primitive != kTrianglesAdjacency) {
                    Error(loc, "Invalid geometry shader input layout primitive type", "", "%s", "");
                } else if (!keep(&gsInputPrimitive, primitive)) {
                    Error(loc,
                          "Geometry shader input layout qualifier must match previous declaration "
                          "(direct or inferred from input array size)",
                          "primitive type", "%s", "");
                } else {
                    gsInputLayoutDeclared = true;
                }
            } else if (primitive != -1 && storage == kStorageOut) {
                if (primitive != kPoints && primitive != kLineStrip && primitive != kTriangleStrip) {
                    Error(loc, "Invalid geometry shader output layout primitive type", "", "%s", "");
                    MarkFailed();
                } else if (!keep(&gsOutputPrimitive, primitive)) {
                    mismatch("primitive type", "geometry shader output layout");
                    MarkFailed();
                }
            }
            if (storage == kStorageIn && gsPendingMaxVertices != -1) {
                Error(loc, "Invalid geometry shader input layout max_vertices", "", "%s", "");
                gsPendingMaxVertices = -1;
            }
            if (storage == kStorageOut) {
                if (gsPendingMaxVertices != -1 && !keep(&gsMaxVertices, gsPendingMaxVertices)) {
                    mismatch("max_vertices", "geometry shader output layout");
                    MarkFailed();
                }
                gsPendingMaxVertices = -1;
                defaultStream = currentStream;
            }
            if (gsPendingInvocations != -1) {
                if (gsPendingInvocations <= 0) {
                    Error(loc, "Geometry shader input layout invocations must be non-negative integer",
                          "", "%s", "");
                } else if (gsPendingInvocations > kMaxGeometryInvocations) {
                    Error(loc, "", "invocations",
                          "Out of bounds. Value of this %s cannot be greater than %s",
                          "geometry shader input layout", "MAX_GEOMETRY_SHADER_INVOCATIONS");
                } else if (!keep(&gsInvocations, gsPendingInvocations)) {
                    mismatch("invocations", "geometry shader input layout");
                }
                gsPendingInvocations = -1;
            }
            break;
        }
        case kTessEvaluation: {
            const char* text = "layout qualifier";
            if (type->primitiveMode != -1 && !keep(&tesPrimitiveMode, type->primitiveMode)) {
                mismatch("primitive mode", text);
            }
            if (type->vertexSpacing != -1 && !keep(&tesVertexSpacing, type->vertexSpacing)) {
                mismatch("vertex spacing", text);
            }
            if (type->vertexOrder != -1 && !keep(&tesVertexOrder, type->vertexOrder)) {
                mismatch("ordering", text);
            }
            tesPointMode = type->pointMode != 0;
            if (tcsPendingVertices != -1) {
                Error(loc, "Invalid tessellation control shader output layout vertices", "", "%s",
                      "");
                tcsPendingVertices = -1;
            }
            break;
        }
        case kTessControl: {
            const char* text = "tessellation control shader output layout";
            if (tcsPendingVertices != -1) {
                if (tcsPendingVertices < 1 || tcsPendingVertices > 32) {
                    Error(loc, "", "vertices",
                          "Out of bounds. Value of this %s cannot be greater than %s", text,
                          "MAX_PATCH_VERTICES");
                } else if (!keep(&tcsOutputVertices, tcsPendingVertices)) {
                    mismatch("vertices", text);
                }
                tcsPendingVertices = -1;
            }
            break;
        }
        case kCompute: {
            const char* text = "compute shader input layout qualifier";
            static const char* const kNames[3] = {"local_size_x", "local_size_y", "local_size_z"};
            static const char* const kLimits[3] = {"MAX_LOCAL_SIZE_X", "MAX_LOCAL_SIZE_Y",
                                                   "MAX_LOCAL_SIZE_Z"};
            static const int32_t kBounds[3] = {1024, 1024, 64};
            for (int i = 0; i < 3; ++i) {
                const int32_t size = csPendingLocalSize[i];
                if (size == -1) continue;
                if (size < 1 || size > kBounds[i]) {
                    Error(loc, "", kNames[i],
                          "Out of bounds. Value of this %s cannot be greater than %s", text,
                          kLimits[i]);
                } else if (!keep(&csLocalSize[i], size)) {
                    mismatch(kNames[i], text);
                }
                csPendingLocalSize[i] = -1;
            }
            break;
        }
        default:
            break;
    }
    if (storage == kStorageUniform || storage == kStorageBuffer) {
        int32_t& packing = storage == kStorageUniform ? uniformBlockPacking : bufferBlockPacking;
        int32_t& matrix =
            storage == kStorageUniform ? uniformBlockMatrixLayout : bufferBlockMatrixLayout;
        if (type->blockLayout != 0) packing = type->blockLayout;
        if (type->matrixLayout != 0) matrix = type->matrixLayout;
    }
}

int GlslParseContext::SetWorkGroupSizeConstant(int32_t location, GlslVariable* variable) {
    // The built-in symbol outlives this compile while its value is this
    // compile's: every use gets a new array in the current pool, so that the
    // trees of earlier compiles keep theirs and no use reads a freed one.
    auto* values = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion) * 3));
    const bool declared = csLocalSize[0] != -1 || csLocalSize[1] != -1 || csLocalSize[2] != -1;
    for (int i = 0; i < 3; ++i) {
        values[i].bits = 0;
        values[i].u = static_cast<uint32_t>(csLocalSize[i] == -1 ? 1 : csLocalSize[i]);
        values[i].type = kBasicUint;
    }
    variable->constantValues = values;
    if (!declared) {
        Error(location,
              "input used before local_size_x, local_size_y or local_size_z input layout qualifier "
              "definition",
              "gl_WorkGroupSize", "%s", "");
        return 0;
    }
    return 1;
}
