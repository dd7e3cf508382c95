#include "gl/state/texture_parameters.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_extensions.h"
#include "gl/state/texture_env.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/lod_fixed_point.h"

#ifndef GL_TEXTURE_SRGB_DECODE_EXT
#define GL_TEXTURE_SRGB_DECODE_EXT 0x8A48
#define GL_DECODE_EXT 0x8A49
#define GL_SKIP_DECODE_EXT 0x8A4A
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace {

// The memory-layout parameter of the map-texture extension.
constexpr GLenum kTextureMemoryLayout = 0x83FF;
constexpr int32_t kRectangleIndex = 2;
constexpr int32_t kExternalIndex = 5;

enum class Form { kFloat, kInt, kUint, kFixed };

// One call's values with the conversions of its form.
struct Values {
    const void* data;
    Form form;

    double Raw(int i) const {
        switch (form) {
            case Form::kFloat:
                return static_cast<const GLfloat*>(data)[i];
            case Form::kInt:
                return static_cast<const GLint*>(data)[i];
            case Form::kUint:
                return static_cast<const GLuint*>(data)[i];
            case Form::kFixed:
            default:
                return static_cast<const GLfixed*>(data)[i];
        }
    }
    // Enumerated values: floats truncate toward zero, the others are raw.
    int64_t Enum(int i) const {
        const double raw = Raw(i);
        if (!(raw > -9.2e18 && raw < 9.2e18)) return -1;
        return static_cast<int64_t>(raw);
    }
    // Whole-number parameters (swizzle lists, crop rectangle, memory
    // layout): fixed point takes the integer part.
    int64_t Integer(int i) const {
        if (form == Form::kFixed) return static_cast<const GLfixed*>(data)[i] >> 16;
        return Enum(i);
    }
    // Floating parameters and levels: fixed point / 65536.
    float Number(int i) const {
        if (form == Form::kFixed) return FixedToFloat(static_cast<const GLfixed*>(data)[i]);
        return static_cast<float>(Raw(i));
    }
    // Border colour words: floats as floats, integers as their bit patterns.
    uint32_t BorderWord(int i) const {
        if (form == Form::kInt || form == Form::kUint) return static_cast<const uint32_t*>(data)[i];
        const float value = Number(i);
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
};

// Stores a sampler field and takes a stamp when the value differs (floats
// compare by value).
template <typename T>
bool StoreStamped(SamplerState& state, T& field, T value) {
    if (field == value) return false;
    field = value;
    state.stamp = NextStateStamp();
    return true;
}

void StoreBorderColor(SamplerState& state, const Values& v) {
    for (int i = 0; i < 4; ++i) state.borderColor[i] = v.BorderWord(i);
    state.stamp = NextStateStamp();
}

int32_t FilterCode(int64_t value, bool mipmaps) {
    switch (value) {
        case GL_NEAREST:
            return kFilterNearest;
        case GL_LINEAR:
            return kFilterLinear;
        case GL_NEAREST_MIPMAP_NEAREST:
        case GL_LINEAR_MIPMAP_NEAREST:
        case GL_NEAREST_MIPMAP_LINEAR:
        case GL_LINEAR_MIPMAP_LINEAR:
            return mipmaps ? static_cast<int32_t>(value - 0x26FE) : -1;
        default:
            return -1;
    }
}

int32_t WrapCode(int64_t value) {
    switch (value) {
        case GL_CLAMP:
            return kWrapClamp;
        case GL_REPEAT:
            return kWrapRepeat;
        case GL_CLAMP_TO_EDGE:
            return kWrapClampToEdge;
        case GL_CLAMP_TO_BORDER:
            return kWrapClampToBorder;
        case GL_MIRRORED_REPEAT:
            return kWrapMirroredRepeat;
        default:
            return -1;
    }
}

int32_t CompareFuncCode(int64_t value) {
    return value >= GL_NEVER && value <= GL_ALWAYS ? static_cast<int32_t>(value - GL_NEVER) : -1;
}

bool IsCompareMode(int64_t value) {
    return value == GL_NONE || value == GL_COMPARE_REF_TO_TEXTURE;
}

int32_t SrgbDecodeCode(int64_t value) {
    if (value == GL_DECODE_EXT) return 1;
    if (value == GL_SKIP_DECODE_EXT) return 0;
    return -1;
}

// ---------------------------------------------------------------------------
// Texture parameters.

RecursiveLock* TextureLock(const GLContext* context) {
    return context->textures != nullptr ? context->textures->lock : nullptr;
}

bool IsSwizzleValue(int64_t value) {
    switch (value) {
        case GL_ZERO:
        case GL_ONE:
        case GL_RED:
        case GL_GREEN:
        case GL_BLUE:
        case GL_ALPHA:
            return true;
        default:
            return false;
    }
}

void UpdateSwizzleActive(TextureObject* texture) {
    const bool identity = texture->swizzle[0] == GL_RED && texture->swizzle[1] == GL_GREEN &&
                          texture->swizzle[2] == GL_BLUE && texture->swizzle[3] == GL_ALPHA;
    texture->swizzleActive =
        !identity || TextureAlphaReadsOne(texture) || IsChannelMappedFormat(texture->format) ? 1 : 0;
}

void UpdateMinMagSwitchPoint(TextureObject* texture) {
    const SamplerState& s = texture->samplerState;
    const bool nearestMipmap =
        s.minFilter == kFilterNearestMipmapNearest || s.minFilter == kFilterNearestMipmapLinear;
    texture->minMagSwitchPoint = s.magFilter == kFilterLinear && nearestMipmap ? 0.5f : 0.0f;
}

// Base and maximum levels: rounded half up, saturating, and kept inside
// immutable storage. False for a negative or NaN value.
bool StoreLevel(TextureObject* texture, bool maxLevel, float v) {
    if (!(v >= 0.0f)) return false;
    int32_t n = 2147483647;
    if (v < 2147483648.0f) {
        const double rounded = std::trunc(static_cast<double>(v) + 0.5);
        n = rounded >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(rounded);
    }
    if (texture->immutable != 0) {
        const int32_t last = texture->immutableLevels - 1;
        if (maxLevel && n < texture->baseLevel) {
            n = texture->baseLevel;
        } else {
            n = std::min(n, last);
        }
    }
    (maxLevel ? texture->maxLevel : texture->baseLevel) = n;
    return true;
}

bool BorderClampWrapAllowed(const GLContext* context) {
    return HasExtension(context, kExtArbTextureBorderClamp);
}

// The wrap code of S or T, or -1 when the target refuses the mode.
int32_t WrapStCode(const GLContext* context, int32_t index, int64_t value) {
    const int32_t code = WrapCode(value);
    const bool rectangle = index == kRectangleIndex;
    const bool external = index == kExternalIndex;
    switch (code) {
        case kWrapClamp:
            return external ? -1 : code;
        case kWrapRepeat:
        case kWrapMirroredRepeat:
            return rectangle || external ? -1 : code;
        case kWrapClampToBorder:
            return !external && BorderClampWrapAllowed(context) ? code : -1;
        default:
            return code;
    }
}

int32_t WrapRCode(const GLContext* context, int32_t index, int64_t value) {
    const int32_t code = WrapCode(value);
    switch (code) {
        case kWrapRepeat:
        case kWrapMirroredRepeat:
            return index == kRectangleIndex ? -1 : code;
        case kWrapClampToBorder:
            return BorderClampWrapAllowed(context) ? code : -1;
        default:
            return code;
    }
}

// Applies one parameter to a texture: 0, or the error with nothing changed.
GLenum ApplyTextureParameter(GLContext* context, TextureObject* texture, int32_t index,
                             GLenum pname, const Values& v, bool vector) {
    SamplerState& s = texture->samplerState;
    if (context->request.deprecatedRemoved != 0) {
        if (pname == GL_GENERATE_MIPMAP || pname == GL_DEPTH_TEXTURE_MODE ||
            pname == GL_TEXTURE_PRIORITY) {
            return GL_INVALID_ENUM;
        }
        if ((pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T ||
             pname == GL_TEXTURE_WRAP_R) &&
            v.Enum(0) == GL_CLAMP) {
            return GL_INVALID_ENUM;
        }
    }
    uint64_t& word = context->stateWord;
    switch (pname) {
        case GL_TEXTURE_MIN_FILTER: {
            const bool mipmaps = index != kRectangleIndex && index != kExternalIndex;
            const int32_t code = FilterCode(v.Enum(0), mipmaps);
            if (code < 0) return GL_INVALID_ENUM;
            RecursiveLockGuard guard(TextureLock(context));
            StoreStamped(s, s.minFilter, code);
            UpdateMinMagSwitchPoint(texture);
            word |= kProgramKeyChanged;
            ResetTextureCompleteness(texture);
            return 0;
        }
        case GL_TEXTURE_MAG_FILTER: {
            const int32_t code = FilterCode(v.Enum(0), false);
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, s.magFilter, code);
            UpdateMinMagSwitchPoint(texture);
            // Integer textures are complete only with nearest magnification.
            ResetTextureCompleteness(texture);
            break;
        }
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T: {
            const int32_t code = WrapStCode(context, index, v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, pname == GL_TEXTURE_WRAP_S ? s.wrapS : s.wrapT, code);
            break;
        }
        case GL_TEXTURE_WRAP_R: {
            const int32_t code = WrapRCode(context, index, v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, s.wrapR, code);
            break;
        }
        case GL_TEXTURE_BORDER_COLOR:
            if (!vector) return GL_INVALID_ENUM;
            StoreBorderColor(s, v);
            break;
        case GL_TEXTURE_MIN_LOD:
            StoreStamped(s, s.minLod, v.Number(0));
            break;
        case GL_TEXTURE_MAX_LOD:
            StoreStamped(s, s.maxLod, v.Number(0));
            break;
        case GL_TEXTURE_LOD_BIAS:
            if (StoreStamped(s, s.lodBias, v.Number(0)))
                s.lodBiasFixed = ConvertLodToFixed(s.lodBias);
            break;
        case GL_TEXTURE_MAX_ANISOTROPY_EXT: {
            const float value = v.Number(0);
            if (value < 1.0f) return GL_INVALID_VALUE;
            StoreStamped(s, s.maxAnisotropy, std::min(value, 16.0f));
            break;
        }
        case GL_TEXTURE_COMPARE_MODE:
            if (!IsCompareMode(v.Enum(0))) return GL_INVALID_ENUM;
            StoreStamped(s, s.compareMode, static_cast<int32_t>(v.Enum(0)));
            break;
        case GL_TEXTURE_COMPARE_FUNC: {
            const int32_t code = CompareFuncCode(v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, s.compareFunc, code);
            break;
        }
        case GL_TEXTURE_SRGB_DECODE_EXT: {
            const int32_t code = SrgbDecodeCode(v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            s.srgbDecode = static_cast<uint8_t>(code);
            break;
        }
        case GL_TEXTURE_BASE_LEVEL:
        case GL_TEXTURE_MAX_LEVEL:
            // A rectangle texture has the one level 0 to start from (a value
            // that rounds to 0 is 0; a negative one is GL_INVALID_VALUE below).
            if (pname == GL_TEXTURE_BASE_LEVEL && index == kRectangleIndex &&
                v.Number(0) >= 0.5f) {
                return GL_INVALID_OPERATION;
            }
            if (!StoreLevel(texture, pname == GL_TEXTURE_MAX_LEVEL, v.Number(0))) {
                return GL_INVALID_VALUE;
            }
            texture->surfaceStateBuilt = 0;
            ResetTextureCompleteness(texture);
            break;
        case GL_DEPTH_TEXTURE_MODE: {
            const int64_t mode = v.Enum(0);
            if (mode != GL_LUMINANCE && mode != GL_INTENSITY && mode != GL_ALPHA &&
                mode != GL_RED) {
                return GL_INVALID_ENUM;
            }
            texture->depthTextureMode = static_cast<int32_t>(mode);
            texture->surfaceStateBuilt = 0;
            break;
        }
        case GL_GENERATE_MIPMAP: {
            const int64_t value = v.Enum(0);
            if (index == kExternalIndex && value != 0) return GL_INVALID_ENUM;
            texture->generateMipmap = static_cast<uint8_t>(value & 0xFF);
            break;
        }
        case GL_TEXTURE_PRIORITY: {
            RecursiveLockGuard guard(TextureLock(context));
            texture->priority = std::clamp(v.Number(0), 0.0f, 1.0f);
            return 0;
        }
        case GL_TEXTURE_SWIZZLE_R:
        case GL_TEXTURE_SWIZZLE_G:
        case GL_TEXTURE_SWIZZLE_B:
        case GL_TEXTURE_SWIZZLE_A: {
            const int64_t value = v.Enum(0);
            if (!IsSwizzleValue(value)) return GL_INVALID_ENUM;
            texture->swizzle[pname - GL_TEXTURE_SWIZZLE_R] = static_cast<int32_t>(value);
            UpdateSwizzleActive(texture);
            break;
        }
        case GL_TEXTURE_SWIZZLE_RGBA: {
            if (!vector) return GL_INVALID_ENUM;
            int64_t values[4];
            for (int i = 0; i < 4; ++i) {
                values[i] = v.Integer(i);
                if (!IsSwizzleValue(values[i])) return GL_INVALID_ENUM;
            }
            for (int i = 0; i < 4; ++i) texture->swizzle[i] = static_cast<int32_t>(values[i]);
            UpdateSwizzleActive(texture);
            break;
        }
        case GL_TEXTURE_CROP_RECT_OES:
            if (!vector || context->request.es1 == 0) return GL_INVALID_ENUM;
            for (int i = 0; i < 4; ++i) texture->cropRect[i] = static_cast<int32_t>(v.Integer(i));
            break;
        case kTextureMemoryLayout: {
            const uint64_t layout = static_cast<uint32_t>(v.Integer(0));
            if (!HasExtension(context, kExtQueltMapTexture) || layout > 2) return GL_INVALID_ENUM;
            texture->memoryLayout = static_cast<int32_t>(layout);
            break;
        }
        default:
            return GL_INVALID_ENUM;
    }
    word |= kProgramKeyChanged;
    return 0;
}

// Steps 1 and 2 of every texture-parameter entry: the target index, or -1
// with the error recorded.
int32_t TextureParameterTarget(GLContext* context, GLenum target) {
    if (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY ||
        target == GL_TEXTURE_BUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return -1;
    }
    return TextureTargetToIndex(context, target);
}

void TexParameter(GLenum target, GLenum pname, const void* data, Form form, bool vector) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const int32_t index = TextureParameterTarget(context, target);
    if (index < 0 || !EnterState(context)) return;
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    const GLenum error =
        ApplyTextureParameter(context, texture, index, pname, Values{data, form}, vector);
    if (error != 0) RecordGLError(context, error);
}

// glTexParameterIiv and glTexParameterIuiv: the border colour is stored
// unconverted first, then the integer path runs.
void TexParameterInteger(GLenum target, GLenum pname, const void* data, Form form) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    const int32_t index = TextureParameterTarget(context, target);
    if (index < 0) return;
    if (pname == GL_TEXTURE_BORDER_COLOR) {
        TextureObject* texture =
            BoundTexture(context, context->glState.textures.activeTextureUnit, index);
        if (texture != nullptr) StoreBorderColor(texture->samplerState, Values{data, form});
    }
    TexParameter(target, pname, data, form, true);
    context->stateWord |= kProgramKeyChanged;
}

// ---------------------------------------------------------------------------
// Sampler parameters: the texture rules without target restrictions, under
// the namespace lock for the whole call.

GLenum ApplySamplerParameter(SamplerState& s, GLenum pname, const Values& v, bool vector) {
    switch (pname) {
        case GL_TEXTURE_BORDER_COLOR:
            if (!vector) return GL_INVALID_ENUM;
            StoreBorderColor(s, v);
            return 0;
        case GL_TEXTURE_MAG_FILTER:
        case GL_TEXTURE_MIN_FILTER: {
            const bool min = pname == GL_TEXTURE_MIN_FILTER;
            const int32_t code = FilterCode(v.Enum(0), min);
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, min ? s.minFilter : s.magFilter, code);
            return 0;
        }
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T:
        case GL_TEXTURE_WRAP_R: {
            const int32_t code = WrapCode(v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            int32_t& field = pname == GL_TEXTURE_WRAP_S   ? s.wrapS
                             : pname == GL_TEXTURE_WRAP_T ? s.wrapT
                                                          : s.wrapR;
            StoreStamped(s, field, code);
            return 0;
        }
        case GL_TEXTURE_MIN_LOD:
            StoreStamped(s, s.minLod, v.Number(0));
            return 0;
        case GL_TEXTURE_MAX_LOD:
            StoreStamped(s, s.maxLod, v.Number(0));
            return 0;
        case GL_TEXTURE_LOD_BIAS:
            StoreStamped(s, s.lodBias, v.Number(0));
            s.lodBiasFixed = ConvertLodToFixed(v.Number(0));
            return 0;
        case GL_TEXTURE_COMPARE_MODE:
            if (!IsCompareMode(v.Enum(0))) return GL_INVALID_ENUM;
            StoreStamped(s, s.compareMode, static_cast<int32_t>(v.Enum(0)));
            return 0;
        case GL_TEXTURE_COMPARE_FUNC: {
            const int32_t code = CompareFuncCode(v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, s.compareFunc, code);
            return 0;
        }
        case GL_TEXTURE_MAX_ANISOTROPY_EXT: {
            const float value = v.Number(0);
            if (!(value >= 1.0f)) return GL_INVALID_VALUE;
            StoreStamped(s, s.maxAnisotropy, value);
            return 0;
        }
        case GL_TEXTURE_SRGB_DECODE_EXT: {
            const int32_t code = SrgbDecodeCode(v.Enum(0));
            if (code < 0) return GL_INVALID_ENUM;
            StoreStamped(s, s.srgbDecode, static_cast<uint8_t>(code));
            return 0;
        }
        default:
            return GL_INVALID_ENUM;
    }
}

void SamplerParameter(GLuint name, GLenum pname, const void* data, Form form, bool vector) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    ObjectNamespace* ns = context->samplers;
    RecursiveLockGuard guard(ns != nullptr ? ns->lock : nullptr);
    SamplerObject* sampler = LookupSamplerObject(ns, name);
    if (sampler == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const GLenum error =
        ApplySamplerParameter(sampler->samplerState, pname, Values{data, form}, vector);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    context->stateWord |= kProgramKeyChanged;
}

void SamplerParameterInteger(GLuint name, GLenum pname, const void* data, Form form) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    if (pname == GL_TEXTURE_BORDER_COLOR) {
        ObjectNamespace* ns = context->samplers;
        RecursiveLockGuard guard(ns != nullptr ? ns->lock : nullptr);
        SamplerObject* sampler = LookupSamplerObject(ns, name);
        if (sampler == nullptr) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        StoreBorderColor(sampler->samplerState, Values{data, form});
    }
    SamplerParameter(name, pname, data, form, true);
    context->stateWord |= kProgramKeyChanged;
}

}  // namespace

namespace gl {

void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    TexParameter(target, pname, params, Form::kFloat, true);
}
void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    TexParameter(target, pname, &param, Form::kFloat, false);
}
void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    TexParameter(target, pname, params, Form::kInt, true);
}
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    TexParameter(target, pname, &param, Form::kInt, false);
}
void glTexParameterIiv(GLenum target, GLenum pname, const GLint* params) {
    TexParameterInteger(target, pname, params, Form::kInt);
}
void glTexParameterIuiv(GLenum target, GLenum pname, const GLuint* params) {
    TexParameterInteger(target, pname, params, Form::kUint);
}
void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
    TexParameter(target, pname, params, Form::kFixed, true);
}
void glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
    TexParameter(target, pname, &param, Form::kFixed, false);
}

void glTextureParameteriEXT(GLuint name, GLenum target, GLenum pname, GLint param) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const int32_t index = TextureParameterTarget(context, target);
    if (index < 0 || !EnterState(context)) return;
    TextureObject* texture = nullptr;
    {
        RecursiveLockGuard guard(TextureLock(context));
        texture = LookupTextureForBind(context, index, name);
    }
    if (texture == nullptr) return;
    // The lookup's reference keeps the texture alive until the change is
    // done, also when another thread deletes its name meanwhile.
    const GLenum error =
        ApplyTextureParameter(context, texture, index, pname, Values{&param, Form::kInt}, false);
    if (error != 0) RecordGLError(context, error);
    if (name != 0) {
        RecursiveLockGuard guard(TextureLock(context));
        ReleaseTextureReference(context, texture);
    }
}

void glSamplerParameterfv(GLuint sampler, GLenum pname, const GLfloat* params) {
    SamplerParameter(sampler, pname, params, Form::kFloat, true);
}
void glSamplerParameterf(GLuint sampler, GLenum pname, GLfloat param) {
    SamplerParameter(sampler, pname, &param, Form::kFloat, false);
}
void glSamplerParameteriv(GLuint sampler, GLenum pname, const GLint* params) {
    SamplerParameter(sampler, pname, params, Form::kInt, true);
}
void glSamplerParameteri(GLuint sampler, GLenum pname, GLint param) {
    SamplerParameter(sampler, pname, &param, Form::kInt, false);
}
void glSamplerParameterIiv(GLuint sampler, GLenum pname, const GLint* params) {
    SamplerParameterInteger(sampler, pname, params, Form::kInt);
}
void glSamplerParameterIuiv(GLuint sampler, GLenum pname, const GLuint* params) {
    SamplerParameterInteger(sampler, pname, params, Form::kUint);
}

}  // namespace gl
