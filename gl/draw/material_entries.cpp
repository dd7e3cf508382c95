#include "gl/draw/material_entries.h"

#include "gl/state/lights.h"

#include <cstring>

#include "gl/draw/attribute_conversion.h"
#include "gl/draw/immediate_vertex_store.h"
#include "hw/hw_draw.h"

namespace {

struct MaterialParameter {
    GLenum name;
    int kind;
    int frontArray;  // -1: not recorded per vertex
    int backArray;
    int floats;
};
constexpr MaterialParameter kParameters[] = {
    {GL_AMBIENT, 1, 0, 5, 4},  {GL_DIFFUSE, 2, 1, 6, 4},
    {GL_SPECULAR, 3, 2, 7, 4}, {GL_EMISSION, 0, 3, 8, 4},
    {GL_SHININESS, 6, 4, 9, 1}, {GL_AMBIENT_AND_DIFFUSE, 4, 0, 5, 4},
    {GL_COLOR_INDEXES, 5, -1, -1, 3},
};

const MaterialParameter* Find(GLenum name) {
    for (const MaterialParameter& p : kParameters) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

bool ShininessRejected(int kind, const GLfloat* values) {
    return kind == 6 && (values[0] < 0.0f || values[0] > 128.0f);
}

// Elements materialVertex + 1 .. vertexCount of all ten arrays take their
// current values.
void FillMaterialGap(GLContext* context) {
    BufferContextState& state = context->bufferState;
    const uint32_t v = state.immediateVertexCount;
    const uint32_t m = state.secondSetVertexCount;
    if (v <= m) return;
    for (AttributeStoreRecord& record : state.secondAttributeStores) {
        auto* base = static_cast<uint8_t*>(record.store.cpuPointer);
        if (base == nullptr || uint64_t{v + 1} * record.stride > record.store.size) continue;
        const auto* value = state.secondCurrentValues[&record - state.secondAttributeStores];
        for (uint32_t k = m + 1; k <= v; ++k) std::memcpy(base + size_t{k} * record.stride, value, record.stride);
    }
    state.secondSetVertexCount = v;
}

}  // namespace

void StoreMaterialElement(GLContext* context, int array, const GLfloat* values) {
    BufferContextState& state = context->bufferState;
    AttributeStoreRecord& record = state.secondAttributeStores[array];
    std::memcpy(state.secondCurrentValues[array], values, record.stride);
    auto* base = static_cast<uint8_t*>(record.store.cpuPointer);
    const uint64_t at = uint64_t{state.immediateVertexCount} * record.stride;
    if (base != nullptr && at + record.stride <= record.store.size) {
        std::memcpy(base + at, values, record.stride);
    }
}

void SetFaceMaterial(GLContext* context, int face, int kind, const GLfloat* values) {
    if (ShininessRejected(kind, values)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // The kinds are the material parameter indexes of the lighting state.
    SetMaterialParameter(context, face, kind, values);
}

void SetMaterialParameter(GLContext* context, GLenum face, GLenum pname, const GLfloat* values) {
    EndDrawConcatenation(context);
    if (context->request.es != 0 && pname == GL_COLOR_INDEXES) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const MaterialParameter* p = Find(pname);
    const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
    const bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
    if (p == nullptr || (!front && !back)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (p->kind == 5) {
        if (front) SetFaceMaterial(context, 0, 5, values);
        if (back) SetFaceMaterial(context, 1, 5, values);
        return;
    }
    BufferContextState& state = context->bufferState;
    if (state.immediateVertexCount > 0) {
        if ((context->stateWord & kStateBeginEnd) != 0) {
            FillMaterialGap(context);
        } else if ((context->stateWord & kStatePrimitivesPending) != 0) {
            FlushImmediatePrimitives(context);
        } else {
            CarryOverSplitPrimitiveVertices(context);
            DiscardImmediateVertices(context);
        }
    }
    const bool rejected = ShininessRejected(p->kind, values);
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? front : back)) continue;
        SetFaceMaterial(context, side, p->kind, values);
        if (rejected) continue;
        const int array = side == 0 ? p->frontArray : p->backArray;
        StoreMaterialElement(context, array, values);
        if (p->kind == 4) StoreMaterialElement(context, array + 1, values);
    }
}

namespace gl {

void glMaterialf(GLenum face, GLenum pname, GLfloat param) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (pname != GL_SHININESS) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    SetMaterialParameter(context, face, pname, &param);
}

void glMateriali(GLenum face, GLenum pname, GLint param) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (pname != GL_SHININESS) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const GLfloat value = attribute_conversion::FromInt(param);
    SetMaterialParameter(context, face, pname, &value);
}

void glMaterialx(GLenum face, GLenum pname, GLfixed param) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (pname != GL_SHININESS) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const GLfloat value = attribute_conversion::FromFixed(param);
    SetMaterialParameter(context, face, pname, &value);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    if (GLContext* context = GetCurrentContext()) SetMaterialParameter(context, face, pname, params);
}

void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    GLfloat values[4] = {0, 0, 0, 0};
    const int n = pname == GL_SHININESS ? 1 : 4;
    for (int i = 0; i < n; ++i) values[i] = attribute_conversion::FromFixed(params[i]);
    SetMaterialParameter(context, face, pname, values);
}

void glMaterialiv(GLenum face, GLenum pname, const GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    GLfloat values[4] = {0, 0, 0, 0};
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR:
        case GL_EMISSION:
        case GL_AMBIENT_AND_DIFFUSE:
            for (int i = 0; i < 4; ++i) values[i] = attribute_conversion::NormInt(params[i]);
            break;
        case GL_SHININESS:
            values[0] = attribute_conversion::FromInt(params[0]);
            break;
        case GL_COLOR_INDEXES:
            for (int i = 0; i < 3; ++i) values[i] = attribute_conversion::FromInt(params[i]);
            break;
        default:
            break;
    }
    SetMaterialParameter(context, face, pname, values);
}

}  // namespace gl
