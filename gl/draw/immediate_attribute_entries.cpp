#include "gl/draw/immediate_attribute_entries.h"

#include <algorithm>

#include "gl/draw/attribute_conversion.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/lights.h"

using namespace attribute_conversion;

namespace {

struct Vec4 {
    float v[4];
};
struct IVec4 {
    int32_t v[4];
};

bool InsideBegin(const GLContext* context) {
    return (context->stateWord & kStateBeginEnd) != 0;
}

// The non-position store step: the element of the vertex being assembled
// and the current value take the same bytes.
void StoreValue(GLContext* context, uint32_t index, uint32_t bytes, const void* value) {
    uint8_t* element = ImmediateAttributeSlot(context, index, bytes);
    if (element == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    std::memcpy(element, value, bytes);
    uint8_t* current = context->bufferState.currentValues[index];
    // Between draws, an attribute without an array reads a new value at the
    // next draw: its constant element is uploaded again. The value in force
    // is the one the last upload took (every other change of it marks the
    // arrays), so it needs none.
    if (!InsideBegin(context) && std::memcmp(current, value, bytes) != 0)
        context->stateWord |= kDirtyVertexArrays;
    std::memcpy(current, value, bytes);
    context->bufferState.currentSetMask |= 1u << index;
}

void StorePosition(GLContext* context, const float* v) {
    AppendImmediateVertex(context, v);
}

// Generic attribute i with a 16-byte value; index 0 specifies a vertex when
// `vertex` is set.
void StoreGeneric(GLContext* context, GLuint index, const void* value, bool vertex) {
    BufferContextState& state = context->bufferState;
    if (state.attributeStores[index].stride != 16) SwitchImmediateLayout(context, index, 16, 4);
    if (index == 0 && vertex) {
        if (AppendImmediateVertex(context, static_cast<const float*>(value))) {
            std::memcpy(state.currentValues[0], value, 16);
        }
        return;
    }
    if (index == 0) {
        // Array 0 holds the positions: the value goes to the vertex being
        // assembled only, without filling the elements before it.
        uint8_t* element = ImmediateElement(context, 0, state.immediateVertexCount);
        if (element == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        std::memcpy(element, value, 16);
        state.lastVertexIndex[0] = state.immediateVertexCount;
        std::memcpy(state.currentValues[0], value, 16);
        context->stateWord |= kDirtyVertexArrays;
        return;
    }
    StoreValue(context, index, 16, value);
}

GLContext* Current() {
    return GetCurrentContext();
}

// The current colour, for the material parameters that colour material
// tracks: the lighting state reads it through this reader.
int ReadCurrentColor(const GLContext* context, float* rgba) {
    std::memcpy(rgba, context->bufferState.currentValues[kSlotColor], 16);
    return 4;
}
[[maybe_unused]] const bool kColorReaderSet = (SetCurrentColorReader(&ReadCurrentColor), true);

void PackedTypeError() {
    if (GLContext* context = Current()) RecordGLError(context, GL_INVALID_ENUM);
}

// Families, as the generated entries call them.
void Position(Vec4 v) {
    if (GLContext* context = Current()) StorePosition(context, v.v);
}
void PositionPacked(GLenum type, GLuint word, int n) {
    GLContext* context = Current();
    if (context == nullptr) return;
    if (!IsPackedType(type)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    Vec4 v;
    UnpackWord(type, word, n, false, v.v);
    StorePosition(context, v.v);
}

void Color(Vec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    StoreValue(context, kSlotColor, 16, v.v);
}
void ColorNoPrologue(Vec4 v) {
    if (GLContext* context = Current()) StoreValue(context, kSlotColor, 16, v.v);
}
// A packed form: the type check, the prologue, the fields (normalised or not)
// and the store into attribute `index` with elements of `bytes`.
void StorePacked(GLenum type, const GLuint* value, int n, bool normalized, uint32_t index,
                 uint32_t bytes) {
    GLContext* context = Current();
    if (context == nullptr) return;
    if (!IsPackedType(type)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    EndDrawConcatenation(context);
    Vec4 v;
    UnpackWord(type, *value, n, normalized, v.v);
    StoreValue(context, index, bytes, v.v);
}
void ColorPacked(GLenum type, const GLuint* value, int n) {
    StorePacked(type, value, n, true, kSlotColor, 16);
}
void SecondaryColor(Vec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    StoreValue(context, kSlotSecondaryColor, 12, v.v);
}
void SecondaryColorPacked(GLenum type, const GLuint* value) {
    StorePacked(type, value, 3, true, kSlotSecondaryColor, 12);
}
void Normal(Vec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    StoreValue(context, kSlotNormal, 12, v.v);
}
void NormalNoPrologue(Vec4 v) {
    if (GLContext* context = Current()) StoreValue(context, kSlotNormal, 12, v.v);
}
void NormalPacked(GLenum type, const GLuint* value) {
    StorePacked(type, value, 3, true, kSlotNormal, 12);
}
void Fog(Vec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    StoreValue(context, kSlotFogCoord, 4, v.v);
}
void EdgeFlag(GLboolean flag) {
    GLContext* context = Current();
    if (context == nullptr) return;
    const uint8_t byte = flag;
    StoreValue(context, kSlotEdgeFlag, 1, &byte);
}

void StoreTexCoord(GLContext* context, GLenum target, const float* v) {
    const uint32_t unit = static_cast<uint32_t>(target) - GL_TEXTURE0;
    if (unit > 7) return;
    StoreValue(context, kSlotTexCoord0 + unit, 16, v);
}
void TexCoord(GLenum target, Vec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    StoreTexCoord(context, target, v.v);
}
void TexCoordPacked(GLenum target, GLenum type, const GLuint* value, int n) {
    GLContext* context = Current();
    if (context == nullptr) return;
    if (!IsPackedType(type)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    EndDrawConcatenation(context);
    Vec4 v;
    UnpackWord(type, *value, n, false, v.v);
    StoreTexCoord(context, target, v.v);
}

bool GenericIndexValid(GLContext* context, GLuint index) {
    if (index <= 15) return true;
    RecordGLError(context, GL_INVALID_VALUE);
    return false;
}
void Generic(GLuint index, Vec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    if (!GenericIndexValid(context, index)) return;
    StoreGeneric(context, index, v.v, InsideBegin(context));
}
void GenericInteger(GLuint index, IVec4 v) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    if (!GenericIndexValid(context, index)) return;
    StoreGeneric(context, index, v.v, true);
}
void GenericPacked(GLuint index, GLenum type, GLboolean normalized, const GLuint* value, int n) {
    GLContext* context = Current();
    if (context == nullptr) return;
    if (!IsPackedType(type)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    EndDrawConcatenation(context);
    Vec4 v;
    UnpackWord(type, *value, n, (normalized & 0xFF) != 0, v.v);
    if (!GenericIndexValid(context, index)) return;
    StoreGeneric(context, index, v.v, InsideBegin(context));
}
void GenericDouble(GLuint index, int count, const GLdouble* values) {
    GLContext* context = Current();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    StoreDoubleAttribute(context, index, count, values);
}

}  // namespace

void StoreDoubleAttribute(GLContext* context, GLuint index, int count, const double* values) {
    if (!GenericIndexValid(context, index)) return;
    BufferContextState& state = context->bufferState;
    const uint32_t stride = static_cast<uint32_t>(count) * 8;
    SwitchImmediateLayout(context, index, stride, static_cast<uint32_t>(count));
    uint8_t* element = nullptr;
    if (index == 0) {
        if (static_cast<int32_t>(state.immediateVertexCount) >= context->immediate.splitLimit) {
            HandleImmediateStoreFull(context);
        }
        element = ImmediateElement(context, 0, state.immediateVertexCount);
        if (element != nullptr) ++state.immediateVertexCount;
    } else {
        const uint32_t v = state.immediateVertexCount;
        element = ImmediateElement(context, index, v);
        if (element != nullptr) {
            for (uint32_t k = state.lastVertexIndex[index] + 1; k < v; ++k) {
                std::memcpy(element - size_t{v - k} * stride, state.currentValues[index], stride);
            }
            state.lastVertexIndex[index] = v;
            state.attributeVertexCounts[index] = v + 1;
            state.immediateUsedMask |= 1u << index;
        }
    }
    if (element == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    std::memcpy(element, values, stride);
    std::memcpy(state.currentValues[index], values, stride);
}

namespace gl {
#include "gl/draw/immediate_attribute_entries.inc"
}  // namespace gl

// Display-list replay: the exec steps with the given context, without the
// concatenation prologue.
namespace {
Vec4 Complete(const float* v, int n) {
    Vec4 out{{0.0f, 0.0f, 0.0f, 1.0f}};
    std::copy(v, v + n, out.v);
    return out;
}
}  // namespace

void ReplayVertex2f(GLContext* context, const float* v) {
    StorePosition(context, Complete(v, 2).v);
}
void ReplayVertex3f(GLContext* context, const float* v) {
    StorePosition(context, Complete(v, 3).v);
}
void ReplayVertex4f(GLContext* context, const float* v) {
    StorePosition(context, Complete(v, 4).v);
}

namespace {
void ReplayGeneric(GLContext* context, GLuint index, const float* v, int n) {
    if (!GenericIndexValid(context, index)) return;
    StoreGeneric(context, index, Complete(v, n).v, InsideBegin(context));
}
void ReplayGenericInteger(GLContext* context, GLuint index, const uint32_t* v, int n) {
    if (!GenericIndexValid(context, index)) return;
    IVec4 value{{0, 0, 0, 1}};
    for (int i = 0; i < n; ++i) value.v[i] = static_cast<int32_t>(v[i]);
    StoreGeneric(context, index, value.v, true);
}
}  // namespace

void ReplayVertexAttrib1f(GLContext* context, GLuint index, const float* v) {
    ReplayGeneric(context, index, v, 1);
}
void ReplayVertexAttrib2f(GLContext* context, GLuint index, const float* v) {
    ReplayGeneric(context, index, v, 2);
}
void ReplayVertexAttrib3f(GLContext* context, GLuint index, const float* v) {
    ReplayGeneric(context, index, v, 3);
}
void ReplayVertexAttrib4f(GLContext* context, GLuint index, const float* v) {
    ReplayGeneric(context, index, v, 4);
}
void ReplayVertexAttribI1ui(GLContext* context, GLuint index, const uint32_t* v) {
    ReplayGenericInteger(context, index, v, 1);
}
void ReplayVertexAttribI2ui(GLContext* context, GLuint index, const uint32_t* v) {
    ReplayGenericInteger(context, index, v, 2);
}
void ReplayVertexAttribI3ui(GLContext* context, GLuint index, const uint32_t* v) {
    ReplayGenericInteger(context, index, v, 3);
}
void ReplayVertexAttribI4ui(GLContext* context, GLuint index, const uint32_t* v) {
    ReplayGenericInteger(context, index, v, 4);
}
void ReplayVertexAttribL1d(GLContext* context, GLuint index, const double* v) {
    StoreDoubleAttribute(context, index, 1, v);
}
void ReplayVertexAttribL2d(GLContext* context, GLuint index, const double* v) {
    StoreDoubleAttribute(context, index, 2, v);
}
void ReplayVertexAttribL3d(GLContext* context, GLuint index, const double* v) {
    StoreDoubleAttribute(context, index, 3, v);
}
void ReplayVertexAttribL4d(GLContext* context, GLuint index, const double* v) {
    StoreDoubleAttribute(context, index, 4, v);
}
void ReplayColor3f(GLContext* context, const float* v) {
    StoreValue(context, kSlotColor, 16, Complete(v, 3).v);
}
void ReplayColor4f(GLContext* context, const float* v) {
    StoreValue(context, kSlotColor, 16, Complete(v, 4).v);
}
void ReplaySecondaryColor3f(GLContext* context, const float* v) {
    StoreValue(context, kSlotSecondaryColor, 12, Complete(v, 3).v);
}
void ReplayNormal3f(GLContext* context, const float* v) {
    StoreValue(context, kSlotNormal, 12, Complete(v, 3).v);
}
void ReplayFogCoordf(GLContext* context, const float* v) {
    StoreValue(context, kSlotFogCoord, 4, v);
}
void ReplayEdgeFlag(GLContext* context, const uint8_t* flag) {
    StoreValue(context, kSlotEdgeFlag, 1, flag);
}
void ReplayTexCoord1f(GLContext* context, const float* v) {
    StoreTexCoord(context, GL_TEXTURE0, Complete(v, 1).v);
}
void ReplayTexCoord2f(GLContext* context, const float* v) {
    StoreTexCoord(context, GL_TEXTURE0, Complete(v, 2).v);
}
void ReplayTexCoord3f(GLContext* context, const float* v) {
    StoreTexCoord(context, GL_TEXTURE0, Complete(v, 3).v);
}
void ReplayTexCoord4f(GLContext* context, const float* v) {
    StoreTexCoord(context, GL_TEXTURE0, Complete(v, 4).v);
}
void ReplayMultiTexCoord1f(GLContext* context, GLenum target, const float* v) {
    StoreTexCoord(context, target, Complete(v, 1).v);
}
void ReplayMultiTexCoord2f(GLContext* context, GLenum target, const float* v) {
    StoreTexCoord(context, target, Complete(v, 2).v);
}
void ReplayMultiTexCoord3f(GLContext* context, GLenum target, const float* v) {
    StoreTexCoord(context, target, Complete(v, 3).v);
}
void ReplayMultiTexCoord4f(GLContext* context, GLenum target, const float* v) {
    StoreTexCoord(context, target, Complete(v, 4).v);
}
