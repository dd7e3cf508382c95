#include "gl/state/indexed_state_queries.h"

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/state/extension_index.h"
#include "gl/state/state_query_switch.h"
#include "gl/state/state_query_values.h"
#include "gl/state/viewports.h"

namespace {

constexpr int kExtDrawBuffersBlend = Ext("GL_ARB_draw_buffers_blend");
constexpr int kExtDrawBuffers2 = Ext("GL_EXT_draw_buffers2");
constexpr int kExtImageLoadStore = Ext("GL_ARB_shader_image_load_store");
constexpr int kExtStorageBuffers = Ext("GL_ARB_shader_storage_buffer_object");
constexpr int kExtComputeShader = Ext("GL_ARB_compute_shader");
constexpr int kExtAtomicCounters = Ext("GL_ARB_shader_atomic_counters");

bool Has(const GLContext* context, int index) {
    return context->extensionEnables[index] != 0;
}

bool Es31(const GLContext* context) {
    return context->request.es31OrLater != 0;
}

// One indexed answer: up to four values of 64 bits, or an error.
struct IndexedAnswer {
    GLenum error = GL_NO_ERROR;
    int count = 1;
    int64_t values[4] = {};
};

IndexedAnswer Fail(GLenum error) {
    IndexedAnswer answer;
    answer.error = error;
    return answer;
}

const IndexedBufferBinding* BindingOf(IndexedBufferBindingTable& table, GLuint index) {
    return IndexedBufferBindingTable::At(&table, index);
}

const TransformFeedbackBinding* FeedbackBinding(const GLContext* context, GLuint index) {
    const TransformFeedbackObject* object = context->boundTransformFeedback;
    return object != nullptr ? &object->bindings[index] : nullptr;
}

// The answers the integer and 64-bit getters share, 64 bits wide: the
// integer getter keeps the low 32 bits.
IndexedAnswer BindingAnswer(GLContext* context, GLenum pname, GLuint index, bool wide,
                            bool gateAtomicName) {
    IndexedAnswer answer;
    BufferContextState& buffers = context->bufferState;
    switch (pname) {
        case GL_UNIFORM_BUFFER_BINDING:
        case GL_UNIFORM_BUFFER_START:
        case GL_UNIFORM_BUFFER_SIZE: {
            if (index >= IndexedBufferBindingTable::BindingCount(buffers.uniformBuffers.kind)) {
                return Fail(GL_INVALID_VALUE);
            }
            const IndexedBufferBinding* binding = BindingOf(buffers.uniformBuffers, index);
            const uint32_t name = binding != nullptr ? IndexedBufferBinding::GetName(binding) : 0;
            if (pname == GL_UNIFORM_BUFFER_BINDING) answer.values[0] = name;
            if (pname == GL_UNIFORM_BUFFER_START && name != 0) {
                answer.values[0] = IndexedBufferBinding::GetOffset(binding);
            }
            if (pname == GL_UNIFORM_BUFFER_SIZE && name != 0) {
                answer.values[0] = IndexedBufferBinding::GetSize(binding);
            }
            return answer;
        }
        case GL_TRANSFORM_FEEDBACK_BUFFER_START:
        case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
        case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING: {
            if (index > 3) return Fail(GL_INVALID_VALUE);
            const TransformFeedbackBinding* binding = FeedbackBinding(context, index);
            const bool bound = binding != nullptr && binding->buffer != nullptr;
            if (pname == GL_TRANSFORM_FEEDBACK_BUFFER_BINDING) {
                answer.values[0] = binding != nullptr ? binding->bufferName : 0;
            } else if (bound) {
                const int64_t value =
                    pname == GL_TRANSFORM_FEEDBACK_BUFFER_START ? binding->offset : binding->size;
                answer.values[0] =
                    wide ? value : static_cast<int64_t>(static_cast<uint32_t>(value));
            }
            return answer;
        }
        case GL_SHADER_STORAGE_BUFFER_BINDING:
        case GL_SHADER_STORAGE_BUFFER_START:
        case GL_SHADER_STORAGE_BUFFER_SIZE: {
            if (!Es31(context) && !Has(context, kExtStorageBuffers)) return Fail(GL_INVALID_ENUM);
            if (index > 7) return Fail(GL_INVALID_VALUE);
            const IndexedBufferBinding* binding = BindingOf(buffers.shaderStorageBuffers, index);
            if (binding == nullptr) return answer;
            answer.values[0] =
                pname == GL_SHADER_STORAGE_BUFFER_BINDING ? IndexedBufferBinding::GetName(binding)
                : pname == GL_SHADER_STORAGE_BUFFER_START ? IndexedBufferBinding::GetOffset(binding)
                                                          : IndexedBufferBinding::GetSize(binding);
            return answer;
        }
        case GL_MAX_COMPUTE_WORK_GROUP_COUNT:
        case GL_MAX_COMPUTE_WORK_GROUP_SIZE:
            if (!Es31(context) && !Has(context, kExtComputeShader)) return Fail(GL_INVALID_ENUM);
            if (index > 2) return Fail(GL_INVALID_VALUE);
            answer.values[0] = pname == GL_MAX_COMPUTE_WORK_GROUP_COUNT ? 65535
                               : index < 2                              ? 1024
                                                                        : 64;
            return answer;
        case GL_ATOMIC_COUNTER_BUFFER_BINDING:
        case GL_ATOMIC_COUNTER_BUFFER_START:
        case GL_ATOMIC_COUNTER_BUFFER_SIZE: {
            const bool gated = pname == GL_ATOMIC_COUNTER_BUFFER_BINDING && gateAtomicName;
            if (gated && !Es31(context) && !Has(context, kExtAtomicCounters)) {
                return Fail(GL_INVALID_ENUM);
            }
            if (index > 7) return Fail(GL_INVALID_VALUE);
            const IndexedBufferBinding* binding = BindingOf(buffers.atomicCounterBuffers, index);
            if (binding == nullptr) return answer;
            if (pname == GL_ATOMIC_COUNTER_BUFFER_BINDING) {
                const BufferObject* buffer = IndexedBufferBinding::GetBuffer(binding);
                answer.values[0] = buffer != nullptr ? IndexedBufferBinding::GetName(binding) : 0;
            } else {
                answer.values[0] = pname == GL_ATOMIC_COUNTER_BUFFER_START
                                       ? IndexedBufferBinding::GetOffset(binding)
                                       : IndexedBufferBinding::GetSize(binding);
            }
            return answer;
        }
        default:
            return Fail(GL_INVALID_ENUM);
    }
}

IndexedAnswer BlendAnswer(GLContext* context, GLenum pname, GLuint index) {
    if (!Has(context, kExtDrawBuffersBlend)) return Fail(GL_INVALID_ENUM);
    if (index > 7) return Fail(GL_INVALID_VALUE);
    const BlendState& blend = context->glState.blend;
    IndexedAnswer answer;
    switch (pname) {
        case GL_BLEND_SRC:
        case GL_BLEND_SRC_RGB:
            answer.values[0] = BlendFactorEnum(blend.sourceRgb[index]);
            break;
        case GL_BLEND_DST:
        case GL_BLEND_DST_RGB:
            answer.values[0] = BlendFactorEnum(blend.destinationRgb[index]);
            break;
        case GL_BLEND_SRC_ALPHA:
            answer.values[0] = BlendFactorEnum(blend.sourceAlpha[index]);
            break;
        case GL_BLEND_DST_ALPHA:
            answer.values[0] = BlendFactorEnum(blend.destinationAlpha[index]);
            break;
        case GL_BLEND_EQUATION_RGB:
            answer.values[0] = BlendEquationEnum(blend.equationRgb[index]);
            break;
        default:
            answer.values[0] = BlendEquationEnum(blend.equationAlpha[index]);
            break;
    }
    return answer;
}

IndexedAnswer ImageAnswer(GLContext* context, GLenum pname, GLuint index) {
    if (!Es31(context) && !Has(context, kExtImageLoadStore)) return Fail(GL_INVALID_ENUM);
    if (index >= static_cast<GLuint>(kImageUnitCount)) return Fail(GL_INVALID_VALUE);
    const ImageUnit& unit = context->imageUnits[index];
    const bool bound = unit.texture != nullptr;
    IndexedAnswer answer;
    switch (pname) {
        case GL_IMAGE_BINDING_NAME:
            answer.values[0] = bound ? unit.textureName : 0;
            break;
        case GL_IMAGE_BINDING_LEVEL:
            answer.values[0] = bound ? unit.level : 0;
            break;
        case GL_IMAGE_BINDING_LAYERED:
            answer.values[0] = bound && unit.layered != 0 ? 1 : 0;
            break;
        case GL_IMAGE_BINDING_LAYER:
            answer.values[0] = bound ? unit.layer : 0;
            break;
        case GL_IMAGE_BINDING_ACCESS:
            answer.values[0] = bound ? unit.access : GL_READ_ONLY;
            break;
        default:
            answer.values[0] = bound ? unit.format : GL_R8;
            break;
    }
    return answer;
}

IndexedAnswer IntegerAnswer(GLContext* context, GLenum pname, GLuint index) {
    ContextGLState& gl = context->glState;
    switch (pname) {
        case GL_BLEND_SRC:
        case GL_BLEND_SRC_RGB:
        case GL_BLEND_DST:
        case GL_BLEND_DST_RGB:
        case GL_BLEND_SRC_ALPHA:
        case GL_BLEND_DST_ALPHA:
        case GL_BLEND_EQUATION_RGB:
        case GL_BLEND_EQUATION_ALPHA:
            return BlendAnswer(context, pname, index);
        case GL_BLEND: {
            // Each draw buffer's blend enable, as glIsEnabledi answers it.
            if (!Has(context, kExtDrawBuffers2)) return Fail(GL_INVALID_ENUM);
            if (index > 7) return Fail(GL_INVALID_VALUE);
            IndexedAnswer answer;
            answer.values[0] = (gl.enables.blendEnables >> index) & 1u;
            return answer;
        }
        case GL_VIEWPORT:
        case GL_DEPTH_RANGE:
        case GL_SCISSOR_BOX: {
            double values[4] = {};
            IndexedAnswer answer;
            const GLenum error = QueryIndexedViewport(context, pname, index, values, &answer.count);
            if (error != GL_NO_ERROR) return Fail(error);
            // Viewport bounds round to the nearest integer; depth values in
            // [-1, 1] map linearly onto the whole integer range.
            for (int i = 0; i < answer.count; ++i) {
                answer.values[i] = pname == GL_VIEWPORT      ? RoundFloatToInt(float(values[i]))
                                   : pname == GL_DEPTH_RANGE ? NormalizedToInt(values[i])
                                                             : int64_t(values[i]);
            }
            return answer;
        }
        case GL_COLOR_WRITEMASK: {
            if (index > 7) return Fail(GL_INVALID_OPERATION);
            IndexedAnswer answer;
            answer.count = 4;
            for (int i = 0; i < 4; ++i) answer.values[i] = gl.colorMask.channels[index][i] != 0;
            return answer;
        }
        case GL_SAMPLE_MASK_VALUE: {
            if (index != 0) return Fail(GL_INVALID_VALUE);
            IndexedAnswer answer;
            answer.values[0] = gl.multisample.sampleMask;
            return answer;
        }
        case GL_IMAGE_BINDING_NAME:
        case GL_IMAGE_BINDING_LEVEL:
        case GL_IMAGE_BINDING_LAYERED:
        case GL_IMAGE_BINDING_LAYER:
        case GL_IMAGE_BINDING_ACCESS:
        case GL_IMAGE_BINDING_FORMAT:
            return ImageAnswer(context, pname, index);
        default:
            return BindingAnswer(context, pname, index, false, true);
    }
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

}  // namespace

GLenum QueryIndexedViewport(GLContext* context, GLenum pname, GLuint index, double values[4],
                            int* count) {
    ContextGLState& gl = context->glState;
    if (index >= kMaxViewports) return GL_INVALID_VALUE;
    if (index != 0 && gl.viewports.count != kMaxViewports) {
        gl.viewports.count = kMaxViewports;
        BroadcastViewportZero(context);
    }
    const ViewportEntry& viewport = gl.viewports.entries[index];
    switch (pname) {
        case GL_VIEWPORT:
            *count = 4;
            values[0] = viewport.x;
            values[1] = viewport.y;
            values[2] = viewport.width;
            values[3] = viewport.height;
            break;
        case GL_DEPTH_RANGE:
            *count = 2;
            values[0] = viewport.nearZ;
            values[1] = viewport.farZ;
            break;
        default:
            *count = 4;
            for (int i = 0; i < 4; ++i) values[i] = gl.scissors[index][i];
            break;
    }
    return GL_NO_ERROR;
}

GLenum QueryIndexedBinding(GLContext* context, GLenum pname, GLuint index, int64_t* value) {
    const IndexedAnswer answer = BindingAnswer(context, pname, index, true, true);
    if (answer.error == GL_NO_ERROR) *value = answer.values[0];
    return answer.error;
}

void QueryIndexedInteger(GLContext* context, GLenum pname, GLuint index, GLint* data) {
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const IndexedAnswer answer = IntegerAnswer(context, pname, index);
    if (answer.error != GL_NO_ERROR) {
        RecordGLError(context, answer.error);
        return;
    }
    for (int i = 0; i < answer.count; ++i) data[i] = static_cast<GLint>(answer.values[i]);
}

namespace gl {

void glGetIntegeri_v(GLenum pname, GLuint index, GLint* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || data == nullptr) return;
    QueryIndexedInteger(context, pname, index, data);
}

void glGetBooleani_v(GLenum pname, GLuint index, GLboolean* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || data == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const ContextGLState& gl = context->glState;
    switch (pname) {
        case GL_COLOR_WRITEMASK:
            if (index > 7) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            for (int i = 0; i < 4; ++i) {
                data[i] = gl.colorMask.channels[index][i] != 0 ? GL_TRUE : GL_FALSE;
            }
            return;
        case GL_SAMPLE_MASK_VALUE:
            if (index != 0) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            data[0] = gl.multisample.sampleMask != 0 ? GL_TRUE : GL_FALSE;
            return;
        case GL_UNIFORM_BUFFER_BINDING:
        case GL_UNIFORM_BUFFER_START:
        case GL_UNIFORM_BUFFER_SIZE:
        case GL_TRANSFORM_FEEDBACK_BUFFER_START:
        case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
        case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        case GL_IMAGE_BINDING_NAME:
        case GL_IMAGE_BINDING_LEVEL:
        case GL_IMAGE_BINDING_LAYERED:
        case GL_IMAGE_BINDING_LAYER:
        case GL_IMAGE_BINDING_ACCESS:
        case GL_IMAGE_BINDING_FORMAT:
        case GL_SHADER_STORAGE_BUFFER_BINDING:
        case GL_SHADER_STORAGE_BUFFER_START:
        case GL_SHADER_STORAGE_BUFFER_SIZE:
        case GL_MAX_COMPUTE_WORK_GROUP_COUNT:
        case GL_MAX_COMPUTE_WORK_GROUP_SIZE:
        case GL_ATOMIC_COUNTER_BUFFER_BINDING:
        case GL_ATOMIC_COUNTER_BUFFER_START:
        case GL_ATOMIC_COUNTER_BUFFER_SIZE:
        case GL_BLEND: {
            // The flag is written even when the integer query failed (false).
            GLint word = 0;
            QueryIndexedInteger(context, pname, index, &word);
            data[0] = word != 0 ? GL_TRUE : GL_FALSE;
            return;
        }
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
}

void glGetInteger64i_v(GLenum pname, GLuint index, GLint64* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || data == nullptr) return;
    switch (pname) {
        case GL_UNIFORM_BUFFER_START:
        case GL_UNIFORM_BUFFER_SIZE:
        case GL_TRANSFORM_FEEDBACK_BUFFER_START:
        case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
        case GL_SHADER_STORAGE_BUFFER_BINDING:
        case GL_SHADER_STORAGE_BUFFER_START:
        case GL_SHADER_STORAGE_BUFFER_SIZE:
        case GL_MAX_COMPUTE_WORK_GROUP_COUNT:
        case GL_MAX_COMPUTE_WORK_GROUP_SIZE:
        case GL_ATOMIC_COUNTER_BUFFER_BINDING:
        case GL_ATOMIC_COUNTER_BUFFER_START:
        case GL_ATOMIC_COUNTER_BUFFER_SIZE:
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    const IndexedAnswer answer = BindingAnswer(context, pname, index, true, false);
    if (answer.error != GL_NO_ERROR) {
        RecordGLError(context, answer.error);
        return;
    }
    data[0] = answer.values[0];
}

}  // namespace gl
