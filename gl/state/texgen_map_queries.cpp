#include "gl/state/texgen_map_queries.h"

#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/core/state_validation.h"
#include "gl/state/extension_index.h"
#include "gl/state/indexed_state_queries.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_query_switch.h"
#include "gl/state/state_query_values.h"
#include "gl/state/viewports.h"
#include "hw/hw_context.h"

namespace {

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

bool Has(const GLContext* context, int index) {
    return context->extensionEnables[index] != 0;
}

// Element conversions of the families: the double and float members keep
// the value, the integer member rounds (texture generation) or truncates
// (maps), the fixed member clamps.
struct AsDouble {
    static GLdouble Real(float v) { return v; }
    static GLdouble Whole(int64_t v) { return static_cast<GLdouble>(v); }
};
struct AsFloat {
    static GLfloat Real(float v) { return v; }
    static GLfloat Whole(int64_t v) { return static_cast<GLfloat>(v); }
};
struct AsRoundedInt {
    static GLint Real(float v) { return RoundFloatToInt(v); }
    static GLint Whole(int64_t v) { return static_cast<GLint>(v); }
};
struct AsTruncatedInt {
    static GLint Real(float v) {
        const GLint64 t = TruncateToInt64(v);
        return t >= INT32_MIN && t <= INT32_MAX ? static_cast<GLint>(t) : INT32_MIN;
    }
    static GLint Whole(int64_t v) { return static_cast<GLint>(v); }
};
struct AsFixed {
    static GLfixed Real(float v) { return FixedOf(v); }
    static GLfixed Whole(int64_t v) { return static_cast<GLfixed>(v); }  // enums unconverted
};

constexpr GLenum kTexGenModes[] = {
    0, GL_EYE_LINEAR, GL_OBJECT_LINEAR, GL_SPHERE_MAP, GL_NORMAL_MAP, GL_REFLECTION_MAP};

template <typename As, typename Out>
void TexGen(GLenum coord, GLenum pname, Out* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const int32_t unit = context->glState.textures.activeTextureUnit;
    if (unit > 7) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    int index = -1;
    if (Has(context, Ext("GL_OES_texture_cube_map"))) {
        if (coord == GL_TEXTURE_GEN_STR_OES && pname == GL_TEXTURE_GEN_MODE) index = 0;
    } else if (coord >= GL_S && coord <= GL_Q) {
        index = static_cast<int>(coord - GL_S);
    }
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const TexGenCoord& record = context->glState.textures.texGen[unit][index];
    switch (pname) {
        case GL_TEXTURE_GEN_MODE: {
            const int32_t mode = record.mode;
            const GLenum value = mode >= 0 && mode <= 5 ? kTexGenModes[mode] : 0;
            params[0] = As::Whole(value);
            return;
        }
        case GL_OBJECT_PLANE:
            for (int i = 0; i < 4; ++i) params[i] = As::Real(record.objectPlane[i]);
            return;
        case GL_EYE_PLANE:
            for (int i = 0; i < 4; ++i) params[i] = As::Real(record.eyePlane[i]);
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
}

template <typename As, typename Out>
void Map(GLenum target, GLenum query, GLsizei bufSize, Out* v) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const bool one = target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4;
    const bool two = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4;
    if (!one && !two) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const EvaluatorState& evaluators = context->glState.evaluators;
    float values[4] = {};
    int64_t whole[2] = {};
    const float* points = nullptr;
    uint64_t count = 0;
    bool integers = false;
    switch (query) {
        case GL_COEFF:
            if (one) {
                const Map1Record& map = evaluators.map1[target - GL_MAP1_COLOR_4];
                count = static_cast<uint64_t>(map.dimension) * static_cast<uint64_t>(map.order);
                points = map.points;
            } else {
                const Map2Record& map = evaluators.map2[target - GL_MAP2_COLOR_4];
                count = static_cast<uint64_t>(map.dimension) * static_cast<uint64_t>(map.uorder) *
                        static_cast<uint64_t>(map.vorder);
                points = map.points;
            }
            break;
        case GL_ORDER:
            integers = true;
            if (one) {
                whole[0] = evaluators.map1[target - GL_MAP1_COLOR_4].order;
                count = 1;
            } else {
                const Map2Record& map = evaluators.map2[target - GL_MAP2_COLOR_4];
                whole[0] = map.uorder;
                whole[1] = map.vorder;
                count = 2;
            }
            break;
        case GL_DOMAIN:
            if (one) {
                const Map1Record& map = evaluators.map1[target - GL_MAP1_COLOR_4];
                values[0] = map.u1;
                values[1] = map.u2;
                count = 2;
            } else {
                const Map2Record& map = evaluators.map2[target - GL_MAP2_COLOR_4];
                values[0] = map.u1;
                values[1] = map.u2;
                values[2] = map.v1;
                values[3] = map.v2;
                count = 4;
            }
            points = values;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (count * sizeof(Out) > static_cast<uint64_t>(bufSize)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (v == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        if (integers) {
            v[i] = As::Whole(whole[i]);
        } else {
            v[i] = points != nullptr ? As::Real(points[i]) : As::Real(0.0f);
        }
    }
}

constexpr GLsizei kUnbounded = 0x7FFFFFFF;

// Validates a pending framebuffer change before the sample count is read;
// false with the incomplete framebuffer's error recorded.
bool DrawFramebufferComplete(GLContext* context) {
    if ((context->stateWord & kStateFramebufferBindingChanged) != 0) {
        ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, false);
        if (context->validation.pipelineFlushPending != 0) {
            HwContext::FlushPipelineCaches(&context->device.hw, context);
            context->validation.pipelineFlushPending = 0;
        }
    }
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer != nullptr && framebuffer->complete != 0) return true;
    const bool window = framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer);
    RecordGLError(context, window ? GL_OUT_OF_MEMORY : GL_INVALID_FRAMEBUFFER_OPERATION);
    return false;
}

// One indexed floating-point answer, in doubles.
struct IndexedReal {
    GLenum error = GL_NO_ERROR;
    int count = 1;
    double values[4] = {};
};

IndexedReal IndexedFail(GLenum error) {
    IndexedReal answer;
    answer.error = error;
    return answer;
}

IndexedReal IndexedRealAnswer(GLContext* context, GLenum pname, GLuint index) {
    IndexedReal answer;
    switch (pname) {
        case GL_VIEWPORT:
        case GL_DEPTH_RANGE:
        case GL_SCISSOR_BOX: {
            const GLenum error =
                QueryIndexedViewport(context, pname, index, answer.values, &answer.count);
            if (error != GL_NO_ERROR) return IndexedFail(error);
            return answer;
        }
        case GL_SHADER_STORAGE_BUFFER_BINDING:
        case GL_SHADER_STORAGE_BUFFER_START:
        case GL_SHADER_STORAGE_BUFFER_SIZE:
        case GL_MAX_COMPUTE_WORK_GROUP_COUNT:
        case GL_MAX_COMPUTE_WORK_GROUP_SIZE:
        case GL_ATOMIC_COUNTER_BUFFER_BINDING: {
            int64_t value = 0;
            const GLenum error = QueryIndexedBinding(context, pname, index, &value);
            if (error != GL_NO_ERROR) return IndexedFail(error);
            answer.values[0] = static_cast<double>(value);
            return answer;
        }
        default: {
            const int32_t state = GetCapabilityState(context, pname);
            if (state < 0) return IndexedFail(GL_INVALID_ENUM);
            answer.values[0] = state;
            return answer;
        }
    }
}

template <typename Out>
void IndexedReals(GLenum pname, GLuint index, Out* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || data == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const IndexedReal answer = IndexedRealAnswer(context, pname, index);
    if (answer.error != GL_NO_ERROR) {
        RecordGLError(context, answer.error);
        return;
    }
    for (int i = 0; i < answer.count; ++i) data[i] = static_cast<Out>(answer.values[i]);
}

}  // namespace

namespace gl {

void glGetTexGendv(GLenum coord, GLenum pname, GLdouble* params) {
    TexGen<AsDouble>(coord, pname, params);
}

void glGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) {
    TexGen<AsFloat>(coord, pname, params);
}

void glGetTexGeniv(GLenum coord, GLenum pname, GLint* params) {
    TexGen<AsRoundedInt>(coord, pname, params);
}

void glGetTexGenxvOES(GLenum coord, GLenum pname, GLfixed* params) {
    TexGen<AsFixed>(coord, pname, params);
}

void glGetMapdv(GLenum target, GLenum query, GLdouble* v) {
    Map<AsDouble>(target, query, kUnbounded, v);
}

void glGetMapfv(GLenum target, GLenum query, GLfloat* v) {
    Map<AsFloat>(target, query, kUnbounded, v);
}

void glGetMapiv(GLenum target, GLenum query, GLint* v) {
    Map<AsTruncatedInt>(target, query, kUnbounded, v);
}

void glGetnMapdvARB(GLenum target, GLenum query, GLsizei bufSize, GLdouble* v) {
    Map<AsDouble>(target, query, bufSize, v);
}

void glGetnMapfvARB(GLenum target, GLenum query, GLsizei bufSize, GLfloat* v) {
    Map<AsFloat>(target, query, bufSize, v);
}

void glGetnMapivARB(GLenum target, GLenum query, GLsizei bufSize, GLint* v) {
    Map<AsTruncatedInt>(target, query, bufSize, v);
}

void glGetMultisamplefv(GLenum pname, GLuint index, GLfloat* val) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (pname != GL_SAMPLE_POSITION) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (!DrawFramebufferComplete(context)) return;
    const int32_t samples = context->framebufferState.sampleCount;
    if (samples <= 1 || index >= static_cast<GLuint>(samples)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (val == nullptr) return;
    LookupSamplePosition(index, static_cast<uint32_t>(samples), &val[0], &val[1]);
    // The pattern's y runs down the surface's rows; GL's runs up the
    // window, which a framebuffer drawn y-inverted holds the other way.
    if (Framebuffer::IsYInverted(ContextDrawFramebuffer(context), context)) val[1] = 1.0f - val[1];
}

void glGetDoublei_v(GLenum pname, GLuint index, GLdouble* data) {
    IndexedReals(pname, index, data);
}

void glGetFloati_v(GLenum pname, GLuint index, GLfloat* data) {
    IndexedReals(pname, index, data);
}

}  // namespace gl
