#include "gl/state/vertex_buffer_queries.h"

#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/state_query_values.h"

namespace {

constexpr GLuint kGenericAttributes = 16;

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

const VertexArrayObject& CurrentVertexArray(const GLContext* context) {
    const BufferContextState& state = context->bufferState;
    return state.currentVertexArray != nullptr ? *state.currentVertexArray
                                               : state.defaultVertexArray;
}

// The attribute's current value: the stored components over (0, 0, 0, 1).
void CurrentFloats(const GLContext* context, GLuint index, float out[4]) {
    const float defaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(out, defaults, sizeof(defaults));
    const uint32_t stored = context->bufferState.attributeStores[index].components;
    const uint32_t count = stored > 3 || stored == 0 ? 4 : stored;
    std::memcpy(out, context->bufferState.currentValues[index], sizeof(float) * count);
}

// One answer of the attribute queries: an integer or four floats.
struct AttributeAnswer {
    GLenum error = GL_NO_ERROR;
    bool current = false;
    int64_t value = 0;
    float floats[4] = {};
};

AttributeAnswer AttributeFail(GLenum error) {
    AttributeAnswer answer;
    answer.error = error;
    return answer;
}

AttributeAnswer ReadAttribute(GLContext* context, GLuint index, GLenum pname) {
    if (InsideBeginEnd(context)) return AttributeFail(GL_INVALID_OPERATION);
    if (index >= kGenericAttributes) return AttributeFail(GL_INVALID_VALUE);
    const VertexArrayObject& object = CurrentVertexArray(context);
    const VertexAttributeArray& array = object.arrays[index];
    AttributeAnswer answer;
    switch (pname) {
        case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
            answer.value = (object.enabledMask >> index & 1u) != 0 ? 1 : 0;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_SIZE:
            answer.value = array.format == GL_BGRA ? GL_BGRA : array.size;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
            answer.value = array.stride;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_TYPE:
            answer.value = array.type;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
            answer.value = array.normalized != 0 ? 1 : 0;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
            answer.value = array.buffer != nullptr ? array.buffer->name : 0;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
            answer.value = array.pureInteger != 0 ? 1 : 0;
            break;
        case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
            answer.value = array.divisor;
            break;
        case GL_CURRENT_VERTEX_ATTRIB:
            answer.current = true;
            CurrentFloats(context, index, answer.floats);
            break;
        default:
            return AttributeFail(GL_INVALID_ENUM);
    }
    return answer;
}

template <typename Out, typename FromFloat>
void AttributeQuery(GLuint index, GLenum pname, Out* params, FromFloat fromFloat) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    const AttributeAnswer answer = ReadAttribute(context, index, pname);
    if (answer.error != GL_NO_ERROR) {
        RecordGLError(context, answer.error);
        return;
    }
    if (!answer.current) {
        params[0] = static_cast<Out>(answer.value);
        return;
    }
    for (int i = 0; i < 4; ++i) params[i] = fromFloat(answer.floats[i]);
}

// The integer and double current-value forms read the slot's raw words;
// attribute 0 has no such value.
template <typename Out>
void RawAttributeQuery(GLuint index, GLenum pname, Out* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (pname == GL_CURRENT_VERTEX_ATTRIB && !InsideBeginEnd(context) &&
        index < kGenericAttributes) {
        if (index == 0) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        std::memcpy(params, context->bufferState.currentValues[index], sizeof(Out) * 4);
        return;
    }
    const AttributeAnswer answer = ReadAttribute(context, index, pname);
    if (answer.error != GL_NO_ERROR) {
        RecordGLError(context, answer.error);
        return;
    }
    params[0] = static_cast<Out>(answer.value);
}

bool IsBufferTarget(GLenum target) {
    switch (target) {
        case GL_ARRAY_BUFFER:
        case GL_ELEMENT_ARRAY_BUFFER:
        case GL_PIXEL_PACK_BUFFER:
        case GL_PIXEL_UNPACK_BUFFER:
        case GL_TRANSFORM_FEEDBACK_BUFFER:
        case GL_COPY_READ_BUFFER:
        case GL_COPY_WRITE_BUFFER:
        case GL_UNIFORM_BUFFER:
        case GL_TEXTURE_BUFFER:
        case GL_DRAW_INDIRECT_BUFFER:
        case GL_ATOMIC_COUNTER_BUFFER:
        case GL_SHADER_STORAGE_BUFFER:
        case GL_DISPATCH_INDIRECT_BUFFER:
            return true;
        default:
            return false;
    }
}

// A buffer parameter, 64 bits wide; the integer form keeps the low 32 bits.
template <typename Out>
void BufferParameter(GLenum target, GLenum pname, Out* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!IsBufferTarget(target)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const BufferObject* buffer = target == GL_ELEMENT_ARRAY_BUFFER
                                     ? CurrentVertexArray(context).elementBuffer
                                     : context->bufferState.bindings[BufferTargetToIndex(target)];
    if (buffer == nullptr || buffer->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    int64_t value = 0;
    switch (pname) {
        case GL_BUFFER_SIZE:
            value = buffer->size;
            break;
        case GL_BUFFER_USAGE:
            value = buffer->usage;
            break;
        case GL_BUFFER_ACCESS:
            value = buffer->access;
            break;
        case GL_BUFFER_MAPPED:
            value = buffer->mapped != 0 ? 1 : 0;
            break;
        case GL_BUFFER_ACCESS_FLAGS:
            value = buffer->accessBits;
            break;
        case GL_BUFFER_MAP_LENGTH:
            value = buffer->mapLength;
            break;
        case GL_BUFFER_MAP_OFFSET:
            value = buffer->mapOffset;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if constexpr (sizeof(Out) == sizeof(int64_t)) {
        params[0] = value;
    } else {
        params[0] = static_cast<Out>(static_cast<uint32_t>(value));
    }
}

}  // namespace

namespace gl {

void glGetVertexAttribdv(GLuint index, GLenum pname, GLdouble* params) {
    AttributeQuery(index, pname, params, [](float v) { return static_cast<double>(v); });
}

void glGetVertexAttribfv(GLuint index, GLenum pname, GLfloat* params) {
    AttributeQuery(index, pname, params, [](float v) { return v; });
}

void glGetVertexAttribiv(GLuint index, GLenum pname, GLint* params) {
    AttributeQuery(index, pname, params, [](float v) { return RoundFloatToInt(v); });
}

void glGetVertexAttribIiv(GLuint index, GLenum pname, GLint* params) {
    RawAttributeQuery(index, pname, params);
}

void glGetVertexAttribIuiv(GLuint index, GLenum pname, GLuint* params) {
    RawAttributeQuery(index, pname, params);
}

void glGetVertexAttribLdv(GLuint index, GLenum pname, GLdouble* params) {
    RawAttributeQuery(index, pname, params);
}

void glGetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || pointer == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (index >= kGenericAttributes) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    *pointer = reinterpret_cast<void*>(CurrentVertexArray(context).arrays[index].pointer);
}

void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    BufferParameter(target, pname, params);
}

void glGetBufferParameteri64v(GLenum target, GLenum pname, GLint64* params) {
    BufferParameter(target, pname, params);
}

}  // namespace gl
