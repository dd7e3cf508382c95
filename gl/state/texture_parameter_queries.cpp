#include "gl/state/texture_parameter_queries.h"

#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/extension_index.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_query_values.h"
#include "gl/state/texture_env.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "hw/shadow_updates.h"

namespace {

// OpenGL ES enumerants the desktop headers lack.
constexpr GLenum kRequiredTextureImageUnits = 0x8D68;
constexpr GLenum kTextureMemoryLayout = 0x83FF;
// The driver's own parameter: nine bit counts of the texture's format.
constexpr GLenum kTextureFormatBits = 0x80000000;

constexpr GLenum kFilterEnums[] = {GL_NEAREST,
                                   GL_LINEAR,
                                   GL_NEAREST_MIPMAP_NEAREST,
                                   GL_LINEAR_MIPMAP_NEAREST,
                                   GL_NEAREST_MIPMAP_LINEAR,
                                   GL_LINEAR_MIPMAP_LINEAR};
constexpr GLenum kWrapEnums[] = {GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                                 GL_MIRRORED_REPEAT};
constexpr GLenum kCompareFuncEnums[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// A stored code through its table; a code outside the table answers 0.
template <size_t N>
int32_t EnumOf(const GLenum (&table)[N], int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < N ? static_cast<int32_t>(table[code]) : 0;
}

// How the stored values become each form's elements.
enum class Kind : uint8_t {
    kWords,    // raw bits in f, i, ui; fixed point of the words read as floats in x
    kEnum,     // float in f; the value itself in i, ui and x
    kInteger,  // float in f; raw in i, ui; IntToFixed in x
    kReal,     // raw in f; half away from zero in i; truncated in ui; RealToFixed in x
};

struct Answer {
    GLenum error = GL_NO_ERROR;
    Kind kind = Kind::kEnum;
    int count = 0;
    uint32_t words[9] = {};

    int32_t Int(int i) const { return static_cast<int32_t>(words[i]); }
    float Real(int i) const {
        float f;
        std::memcpy(&f, &words[i], sizeof f);
        return f;
    }
};

Answer Fail(GLenum error) {
    Answer a;
    a.error = error;
    return a;
}

Answer Integers(Kind kind, std::initializer_list<int32_t> values) {
    Answer a;
    a.kind = kind;
    for (const int32_t v : values) a.words[a.count++] = static_cast<uint32_t>(v);
    return a;
}

Answer Real(float value) {
    Answer a;
    a.kind = Kind::kReal;
    a.count = 1;
    std::memcpy(&a.words[0], &value, sizeof value);
    return a;
}

// The names texture and sampler objects share.
bool SamplerAnswer(const SamplerState& s, GLenum pname, Answer* answer) {
    switch (pname) {
        case GL_TEXTURE_BORDER_COLOR:
            *answer = Answer{};
            answer->kind = Kind::kWords;
            answer->count = 4;
            std::memcpy(answer->words, s.borderColor, sizeof s.borderColor);
            return true;
        case GL_TEXTURE_MAG_FILTER:
            *answer = Integers(Kind::kEnum, {EnumOf(kFilterEnums, s.magFilter)});
            return true;
        case GL_TEXTURE_MIN_FILTER:
            *answer = Integers(Kind::kEnum, {EnumOf(kFilterEnums, s.minFilter)});
            return true;
        case GL_TEXTURE_WRAP_S:
            *answer = Integers(Kind::kEnum, {EnumOf(kWrapEnums, s.wrapS)});
            return true;
        case GL_TEXTURE_WRAP_T:
            *answer = Integers(Kind::kEnum, {EnumOf(kWrapEnums, s.wrapT)});
            return true;
        case GL_TEXTURE_WRAP_R:
            *answer = Integers(Kind::kEnum, {EnumOf(kWrapEnums, s.wrapR)});
            return true;
        case GL_TEXTURE_MIN_LOD:
            *answer = Real(s.minLod);
            return true;
        case GL_TEXTURE_MAX_LOD:
            *answer = Real(s.maxLod);
            return true;
        case GL_TEXTURE_LOD_BIAS:
            *answer = Real(s.lodBias);
            return true;
        case GL_TEXTURE_MAX_ANISOTROPY_EXT:
            *answer = Real(s.maxAnisotropy);
            return true;
        case GL_TEXTURE_COMPARE_MODE:
            *answer = Integers(Kind::kEnum, {s.compareMode});
            return true;
        case GL_TEXTURE_COMPARE_FUNC:
            *answer = Integers(Kind::kEnum, {EnumOf(kCompareFuncEnums, s.compareFunc)});
            return true;
        case GL_TEXTURE_SRGB_DECODE_EXT:
            *answer =
                Integers(Kind::kEnum, {s.srgbDecode != 0 ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT});
            return true;
        default:
            return false;
    }
}

bool Has(const GLContext* context, int extension) {
    return context->extensionEnables[extension] != 0;
}

Answer FormatBits(const SurfaceFormatDescriptor* f) {
    if (f == nullptr) f = NoFormatDescriptor();
    return Integers(Kind::kInteger,
                    {f->bitsPerTexel, f->redBits, f->greenBits, f->blueBits, f->sharedExponentBits,
                     f->alphaBits, f->luminanceBits, f->depthBits, f->stencilBits});
}

Answer TextureAnswer(const GLContext* context, const TextureObject* t, GLenum pname) {
    Answer answer;
    if (SamplerAnswer(t->samplerState, pname, &answer)) return answer;
    const ContextRequest& api = context->request;
    const bool legacy = api.deprecatedRemoved == 0;
    switch (pname) {
        case GL_TEXTURE_PRIORITY:
            return legacy ? Real(t->priority) : Fail(GL_INVALID_ENUM);
        case GL_TEXTURE_RESIDENT:
            return Integers(Kind::kInteger, {1});
        case GL_TEXTURE_BASE_LEVEL:
            return Integers(Kind::kInteger, {t->baseLevel});
        case GL_TEXTURE_MAX_LEVEL:
            return Integers(Kind::kInteger, {t->maxLevel});
        case GL_GENERATE_MIPMAP:
            return legacy ? Integers(Kind::kInteger, {t->generateMipmap != 0 ? 1 : 0})
                          : Fail(GL_INVALID_ENUM);
        case GL_TEXTURE_IMMUTABLE_LEVELS:
            return Integers(Kind::kInteger, {t->immutableLevels});
        case kTextureMemoryLayout:
            return Has(context, Ext("GL_QUELT_map_texture"))
                       ? Integers(Kind::kEnum, {t->memoryLayout})
                       : Fail(GL_INVALID_ENUM);
        case GL_DEPTH_TEXTURE_MODE:
            return Integers(Kind::kEnum, {t->depthTextureMode});
        case GL_TEXTURE_CROP_RECT_OES:
            if (api.es1 == 0) return Fail(GL_INVALID_ENUM);
            return Integers(Kind::kInteger,
                            {t->cropRect[0], t->cropRect[1], t->cropRect[2], t->cropRect[3]});
        case kRequiredTextureImageUnits:
            return Has(context, Ext("GL_OES_EGL_image_external")) ? Integers(Kind::kInteger, {1})
                                                                  : Fail(GL_INVALID_ENUM);
        case GL_TEXTURE_SWIZZLE_R:
        case GL_TEXTURE_SWIZZLE_G:
        case GL_TEXTURE_SWIZZLE_B:
        case GL_TEXTURE_SWIZZLE_A:
            return Integers(Kind::kEnum, {t->swizzle[pname - GL_TEXTURE_SWIZZLE_R]});
        case GL_TEXTURE_SWIZZLE_RGBA:
            return Integers(Kind::kEnum,
                            {t->swizzle[0], t->swizzle[1], t->swizzle[2], t->swizzle[3]});
        case GL_IMAGE_FORMAT_COMPATIBILITY_TYPE:
            if (api.es31OrLater == 0 && !Has(context, Ext("GL_ARB_shader_image_load_store")))
                return Fail(GL_INVALID_ENUM);
            return Integers(Kind::kEnum, {GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE});
        case GL_TEXTURE_IMMUTABLE_FORMAT:
            return Integers(Kind::kInteger, {t->immutable != 0 ? 1 : 0});
        case kTextureFormatBits:
            return FormatBits(t->format);
        default:
            return Fail(GL_INVALID_ENUM);
    }
}

// Each form's element of answer value i.
float AsFloat(const Answer& a, int i) {
    return a.kind == Kind::kWords || a.kind == Kind::kReal ? a.Real(i)
                                                           : static_cast<float>(a.Int(i));
}
GLint AsInt(const Answer& a, int i) {
    return a.kind == Kind::kReal ? RoundFloatToInt(a.Real(i)) : a.Int(i);
}
GLuint AsUint(const Answer& a, int i) {
    return a.kind == Kind::kReal ? static_cast<GLuint>(TruncateToInt64(a.Real(i))) : a.words[i];
}
GLfixed AsFixed(const Answer& a, int i) {
    switch (a.kind) {
        case Kind::kWords:
        case Kind::kReal:
            return FixedOf(a.Real(i));
        case Kind::kInteger:
            return FixedOfInt(a.Int(i));
        case Kind::kEnum:
        default:
            return a.Int(i);
    }
}

enum class Form : uint8_t { kFloat, kInt, kUint, kFixed };

void Write(const Answer& a, Form form, void* params) {
    for (int i = 0; i < a.count; ++i) {
        switch (form) {
            case Form::kFloat:
                static_cast<GLfloat*>(params)[i] = AsFloat(a, i);
                break;
            case Form::kInt:
                static_cast<GLint*>(params)[i] = AsInt(a, i);
                break;
            case Form::kUint:
                static_cast<GLuint*>(params)[i] = AsUint(a, i);
                break;
            case Form::kFixed:
                static_cast<GLfixed*>(params)[i] = AsFixed(a, i);
                break;
        }
    }
}

// The floating-point border colour reads clamped while fragment colours are.
void ClampBorderColor(const GLContext* context, GLenum pname, Form form, Answer* answer) {
    if (pname != GL_TEXTURE_BORDER_COLOR || form != Form::kFloat) return;
    float values[4];
    std::memcpy(values, answer->words, sizeof values);
    ClampQueriedColor(context, values, 4);
    std::memcpy(answer->words, values, sizeof values);
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

// `integerForm`: glGetTexParameterIiv and glGetTexParameterIuiv, which write
// 0 when GL_IMAGE_FORMAT_COMPATIBILITY_TYPE fails its condition.
void GetTexParameter(GLenum target, GLenum pname, void* params, Form form, bool integerForm) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY ||
        target == GL_TEXTURE_BUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int32_t index = TextureTargetToIndex(context, target);
    if (index < 0) return;
    const TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    Answer answer = TextureAnswer(context, texture, pname);
    if (answer.error != GL_NO_ERROR) {
        if (integerForm && pname == GL_IMAGE_FORMAT_COMPATIBILITY_TYPE)
            std::memset(params, 0, sizeof(GLint));
        RecordGLError(context, answer.error);
        return;
    }
    ClampBorderColor(context, pname, form, &answer);
    Write(answer, form, params);
}

// The sampler is looked up and read under the namespace lock, so another
// thread cannot delete it in between.
void GetSamplerParameter(GLuint name, GLenum pname, void* params, Form form) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ObjectNamespace* ns = context->samplers;
    RecursiveLockGuard guard(ns != nullptr ? ns->lock : nullptr);
    const SamplerObject* sampler = LookupSamplerObject(ns, name);
    if (sampler == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    Answer answer;
    if (!SamplerAnswer(sampler->samplerState, pname, &answer)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    ClampBorderColor(context, pname, form, &answer);
    Write(answer, form, params);
}

}  // namespace

namespace gl {

void glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
    GetTexParameter(target, pname, params, Form::kFloat, false);
}
void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
    GetTexParameter(target, pname, params, Form::kInt, false);
}
void glGetTexParameterIiv(GLenum target, GLenum pname, GLint* params) {
    GetTexParameter(target, pname, params, Form::kInt, true);
}
void glGetTexParameterIuiv(GLenum target, GLenum pname, GLuint* params) {
    GetTexParameter(target, pname, params, Form::kUint, true);
}
void glGetTexParameterxv(GLenum target, GLenum pname, GLfixed* params) {
    GetTexParameter(target, pname, params, Form::kFixed, false);
}
void glGetSamplerParameterfv(GLuint sampler, GLenum pname, GLfloat* params) {
    GetSamplerParameter(sampler, pname, params, Form::kFloat);
}
void glGetSamplerParameteriv(GLuint sampler, GLenum pname, GLint* params) {
    GetSamplerParameter(sampler, pname, params, Form::kInt);
}
void glGetSamplerParameterIiv(GLuint sampler, GLenum pname, GLint* params) {
    GetSamplerParameter(sampler, pname, params, Form::kInt);
}
void glGetSamplerParameterIuiv(GLuint sampler, GLenum pname, GLuint* params) {
    GetSamplerParameter(sampler, pname, params, Form::kUint);
}

}  // namespace gl
