#include "gl/state/texture_env.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_extensions.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_fallbacks.h"

namespace {

// How a form gives its values: enumerated values, scales, colours (and
// bias) and the coordinate-replace flag each convert their own way.
enum class Form { kFloat, kInt, kFixed, kDouble };

struct Value {
    const void* data;
    Form form;
    int index;

    double Raw() const {
        switch (form) {
            case Form::kFloat:
                return static_cast<const GLfloat*>(data)[index];
            case Form::kDouble:
                return static_cast<const GLdouble*>(data)[index];
            case Form::kInt:
                return static_cast<const GLint*>(data)[index];
            case Form::kFixed:
            default:
                return static_cast<const GLfixed*>(data)[index];
        }
    }
    // Enumerated values: floats truncate toward zero, the others are raw.
    int64_t Enum() const {
        const double raw = Raw();
        if (!(raw > -9.2e18 && raw < 9.2e18)) return -1;
        return static_cast<int64_t>(raw);
    }
    // Scales: fixed point takes the integer part.
    int64_t Scale() const {
        if (form == Form::kFixed) return static_cast<const GLfixed*>(data)[index] >> 16;
        return Enum();
    }
    // Numbers: fixed point / 65536.
    float Number() const {
        if (form == Form::kFixed) return FixedToFloat(static_cast<const GLfixed*>(data)[index]);
        return static_cast<float>(Raw());
    }
    float Color() const {
        if (form == Form::kInt) return IntColorToFloat(static_cast<const GLint*>(data)[index]);
        return Number();
    }
};

int SourceCode(int64_t value) {
    switch (value) {
        case GL_TEXTURE:
            return 0;
        case GL_CONSTANT:
            return 1;
        case GL_PRIMARY_COLOR:
            return 2;
        case GL_PREVIOUS:
            return 3;
        default:
            if (value >= GL_TEXTURE0 && value <= GL_TEXTURE7) {
                return 4 + static_cast<int>(value - GL_TEXTURE0);
            }
            return -1;
    }
}

int CombineCode(int64_t value, bool alpha) {
    switch (value) {
        case GL_MODULATE:
            return 0;
        case GL_REPLACE:
            return 1;
        case GL_ADD:
            return 2;
        case GL_ADD_SIGNED:
            return 3;
        case GL_INTERPOLATE:
            return 4;
        case GL_SUBTRACT:
            return 5;
        case GL_DOT3_RGB:
            return alpha ? -1 : 6;
        case GL_DOT3_RGBA:
            return alpha ? -1 : 7;
        default:
            return -1;
    }
}

int ModeCode(int64_t value) {
    switch (value) {
        case GL_REPLACE:
            return 0;
        case GL_MODULATE:
            return 1;
        case GL_DECAL:
            return 2;
        case GL_BLEND:
            return 3;
        case GL_ADD:
            return 4;
        case GL_COMBINE:
            return 5;
        default:
            return -1;
    }
}

uint32_t UpdateSourceMask(uint32_t mask, int slot, int code, int unit) {
    uint32_t bit = 0;
    if (code >= 4) {
        bit = 1u << (slot + 4 * (code - 4));
    } else if (code == 0) {
        bit = 1u << ((slot + 4 * unit) % 32);
    }
    return (mask & ~(0x11111111u << slot)) | bit;
}

// One rule set of the environment targets; returns the error, 0 on success.
GLenum ApplyTexEnv(GLContext* context, GLenum target, GLenum pname, const Value& v, bool vector) {
    ContextGLState& gl = context->glState;
    const int unit = gl.textures.activeTextureUnit;
    if (pname == GL_COORD_REPLACE && target == GL_POINT_SPRITE && unit > 7) {
        return GL_INVALID_OPERATION;
    }
    if ((target == GL_TEXTURE_ENV || target == GL_TEXTURE_FILTER_CONTROL) && unit >= 16) {
        return GL_INVALID_OPERATION;
    }
    const bool deprecatedRemoved = context->request.deprecatedRemoved != 0;
    switch (target) {
        case GL_TEXTURE_FILTER_CONTROL:
            if (pname != GL_TEXTURE_LOD_BIAS || deprecatedRemoved) return GL_INVALID_ENUM;
            gl.textures.env[unit].lodBias = v.Number();
            return 0;
        case GL_POINT_SPRITE:
            if (pname != GL_COORD_REPLACE) return GL_INVALID_ENUM;
            gl.textures.env[unit < 16 ? unit : 0].coordReplace = static_cast<int32_t>(v.Enum());
            context->stateWord |= kRasterModeChanged;
            return 0;
        case GL_TEXTURE_ENV:
            if (deprecatedRemoved) return GL_INVALID_ENUM;
            break;
        default:
            return GL_INVALID_ENUM;
    }
    TextureEnvUnit& env = gl.textures.env[unit];
    switch (pname) {
        case GL_TEXTURE_ENV_MODE: {
            const int code = ModeCode(v.Enum());
            if (code < 0) return GL_INVALID_ENUM;
            env.mode = code;
            return 0;
        }
        case GL_TEXTURE_ENV_COLOR: {
            if (!vector) return GL_INVALID_ENUM;
            for (int i = 0; i < 4; ++i) env.color[i] = Value{v.data, v.form, i}.Color();
            context->stateWord |= kFragmentParamsChanged;
            gl.fixedFragmentParamDirty |= kParamTextureEnvColor;
            return 0;
        }
        case GL_COMBINE_RGB:
        case GL_COMBINE_ALPHA: {
            const bool alpha = pname == GL_COMBINE_ALPHA;
            const int code = CombineCode(v.Enum(), alpha);
            if (code < 0) return GL_INVALID_ENUM;
            (alpha ? env.combineAlpha : env.combineRgb) = code;
            return 0;
        }
        case GL_RGB_SCALE:
        case GL_ALPHA_SCALE: {
            const int64_t scale = v.Scale();
            const int code = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : -1;
            if (code < 0) return GL_INVALID_VALUE;
            (pname == GL_RGB_SCALE ? env.rgbScale : env.alphaScale) = code;
            return 0;
        }
        default:
            break;
    }
    if (pname >= GL_SOURCE0_RGB && pname <= GL_SOURCE2_RGB) {
        const int slot = static_cast<int>(pname - GL_SOURCE0_RGB);
        const int code = SourceCode(v.Enum());
        if (code < 0) return GL_INVALID_ENUM;
        env.sourceRgb[slot] = code;
        env.rgbSourceUnitMask = UpdateSourceMask(env.rgbSourceUnitMask, slot, code, unit);
        return 0;
    }
    if (pname >= GL_SOURCE0_ALPHA && pname <= GL_SOURCE2_ALPHA) {
        const int slot = static_cast<int>(pname - GL_SOURCE0_ALPHA);
        const int code = SourceCode(v.Enum());
        if (code < 0) return GL_INVALID_ENUM;
        env.sourceAlpha[slot] = code;
        env.alphaSourceUnitMask = UpdateSourceMask(env.alphaSourceUnitMask, slot, code, unit);
        return 0;
    }
    if (pname >= GL_OPERAND0_RGB && pname <= GL_OPERAND2_RGB) {
        const int64_t value = v.Enum();
        const int code = value == GL_SRC_ALPHA             ? 0
                         : value == GL_ONE_MINUS_SRC_ALPHA ? 1
                         : value == GL_SRC_COLOR           ? 2
                         : value == GL_ONE_MINUS_SRC_COLOR ? 3
                                                           : -1;
        if (code < 0) return GL_INVALID_ENUM;
        env.operandRgb[pname - GL_OPERAND0_RGB] = code;
        return 0;
    }
    if (pname >= GL_OPERAND0_ALPHA && pname <= GL_OPERAND2_ALPHA) {
        const int64_t value = v.Enum();
        const int code = value == GL_SRC_ALPHA ? 0 : value == GL_ONE_MINUS_SRC_ALPHA ? 1 : -1;
        if (code < 0) return GL_INVALID_ENUM;
        env.operandAlpha[pname - GL_OPERAND0_ALPHA] = code;
        return 0;
    }
    return GL_INVALID_ENUM;
}

void TexEnv(GLenum target, GLenum pname, const void* data, Form form, bool vector) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    const GLenum error = ApplyTexEnv(context, target, pname, Value{data, form, 0}, vector);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    context->stateWord |= kProgramKeyChanged;
}

// Texture coordinate generation.
void SetGenerationMode(GLContext* context, int unit, int coord, int mode) {
    TextureUnitState& t = context->glState.textures;
    const uint32_t bit = 1u << (4 * unit + coord);
    t.sphereMapMask &= ~bit;
    t.eyeLinearMask &= ~bit;
    t.normalMapMask &= ~bit;
    t.reflectionMapMask &= ~bit;
    switch (mode) {
        case 1:
            t.eyeLinearMask |= bit;
            break;
        case 3:
            t.sphereMapMask |= bit;
            break;
        case 4:
            t.normalMapMask |= bit;
            break;
        case 5:
            t.reflectionMapMask |= bit;
            break;
        default:
            break;
    }
    context->stateWord |= kFixedFunctionChanged | kVertexOutputsChanged;
    context->fixedState.textureUnitChangeMask |= 1u << (21 + unit);
    UpdateStateGroupMasks(context);
}

int GenerationModeCode(int64_t value, int coord) {
    switch (value) {
        case GL_EYE_LINEAR:
            return 1;
        case GL_OBJECT_LINEAR:
            return 2;
        case GL_SPHERE_MAP:
            return coord <= 1 ? 3 : -1;
        case GL_NORMAL_MAP:
            return coord != 3 ? 4 : -1;
        case GL_REFLECTION_MAP:
            return coord != 3 ? 5 : -1;
        default:
            return -1;
    }
}

GLenum ApplyTexGen(GLContext* context, GLenum coord, GLenum pname, const Value& v, bool vector) {
    TextureUnitState& t = context->glState.textures;
    if (t.activeTextureUnit > 7) return GL_INVALID_OPERATION;
    const int unit = t.activeTextureUnit;
    if (HasExtension(context, kExtOesTextureCubeMap)) {
        if (coord != GL_TEXTURE_GEN_STR_OES || pname != GL_TEXTURE_GEN_MODE) return GL_INVALID_ENUM;
        const int64_t value = v.Enum();
        if (value != GL_NORMAL_MAP && value != GL_REFLECTION_MAP) return GL_INVALID_ENUM;
        const int mode = value == GL_NORMAL_MAP ? 4 : 5;
        for (int c = 0; c < 3; ++c) t.texGen[unit][c].mode = mode;
        SetGenerationMode(context, unit, 0, mode);
        return 0;
    }
    const uint32_t c = coord - GL_S;
    if (c > 3) return GL_INVALID_ENUM;
    TexGenCoord& record = t.texGen[unit][c];
    switch (pname) {
        case GL_TEXTURE_GEN_MODE: {
            const int mode = GenerationModeCode(v.Enum(), static_cast<int>(c));
            if (mode < 0) return GL_INVALID_ENUM;
            record.mode = mode;
            SetGenerationMode(context, unit, static_cast<int>(c), mode);
            return 0;
        }
        case GL_OBJECT_PLANE:
            if (!vector) return GL_INVALID_ENUM;
            for (int i = 0; i < 4; ++i) record.objectPlane[i] = Value{v.data, v.form, i}.Number();
            context->glState.fixedVertexParamDirty |= kParamObjectPlanes;
            context->stateWord |= kVertexParamsChanged;
            return 0;
        case GL_EYE_PLANE: {
            if (!vector) return GL_INVALID_ENUM;
            float plane[4];
            for (int i = 0; i < 4; ++i) plane[i] = Value{v.data, v.form, i}.Number();
            if ((context->stateWord & kMatrixDerivedChanged) != 0) {
                UpdateMatrixDerivedState(context);
                context->stateWord &= ~kMatrixDerivedChanged;
            }
            TransformVec4ByMatrix(record.eyePlane, plane,
                                  StackTop(context->glState.matrices.modelview).inverse);
            context->glState.fixedVertexParamDirty |= kParamEyePlanes;
            context->stateWord |= kVertexParamsChanged;
            t.eyePlaneChangeMask |= 1u << (4 * unit + c);
            return 0;
        }
        default:
            return GL_INVALID_ENUM;
    }
}

void TexGen(GLenum coord, GLenum pname, const void* data, Form form, bool vector) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    const GLenum error = ApplyTexGen(context, coord, pname, Value{data, form, 0}, vector);
    if (error != 0) RecordGLError(context, error);
}

}  // namespace

int32_t TextureTargetToIndex(GLContext* context, GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D:
            return 0;
        case GL_TEXTURE_2D:
            return 1;
        case GL_TEXTURE_RECTANGLE:
            if (HasExtension(context, kExtArbTextureRectangle) ||
                HasExtension(context, kExtExtTextureRectangle)) {
                return 2;
            }
            break;
        case GL_TEXTURE_3D:
            return 3;
        case GL_TEXTURE_CUBE_MAP:
            return 4;
        case GL_TEXTURE_EXTERNAL_OES:
            if (HasExtension(context, kExtOesEglImageExternal)) return 5;
            break;
        case GL_TEXTURE_1D_ARRAY:
            return 6;
        case GL_TEXTURE_2D_ARRAY:
            return 7;
        case GL_TEXTURE_BUFFER:
            return 8;
        case GL_TEXTURE_2D_MULTISAMPLE:
            return 9;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return 10;
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            if (HasExtension(context, kExtArbTextureCubeMapArray)) return 11;
            break;
        default:
            break;
    }
    RecordGLError(context, GL_INVALID_ENUM);
    return -1;
}

void InitTextureUnitState(GLContext* context) {
    TextureUnitState& t = context->glState.textures;
    t.activeTextureUnit = 0;
    TextureEnvUnit unit0{};
    unit0.mode = 1;
    unit0.sourceRgb[0] = unit0.sourceAlpha[0] = 0;
    unit0.sourceRgb[1] = unit0.sourceAlpha[1] = 3;
    unit0.sourceRgb[2] = unit0.sourceAlpha[2] = 1;
    unit0.operandRgb[0] = unit0.operandRgb[1] = 2;
    unit0.rgbSourceUnitMask = unit0.alphaSourceUnitMask = t.fixedUnitCount > 0 ? 1u : 0u;
    for (int k = 0; k < kTextureEnvUnits; ++k) {
        t.env[k] = unit0;
        if (k == 0) continue;
        const uint32_t own = k < t.fixedUnitCount ? 1u << (4 * k) : 0u;
        t.env[k].rgbSourceUnitMask = t.env[k].alphaSourceUnitMask = own;
    }
    const int mode = HasExtension(context, kExtOesTextureCubeMap) ? 5 : 1;
    for (auto& unit : t.texGen) {
        for (int c = 0; c < 4; ++c) {
            TexGenCoord& coord = unit[c];
            coord = TexGenCoord{};
            coord.mode = mode;
            if (c < 2) coord.eyePlane[c] = coord.objectPlane[c] = 1.0f;
        }
    }
    t.sphereMapMask = 0;
    t.eyeLinearMask = 0xFFFFFFFFu;
    t.normalMapMask = 0;
    t.reflectionMapMask = 0;
    t.eyePlaneChangeMask = 0;
    InitTextureState(context);
}

namespace gl {

void glActiveTexture(GLenum texture) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const uint32_t unit = texture - GL_TEXTURE0;
    TextureUnitState& t = context->glState.textures;
    if (unit == static_cast<uint32_t>(t.activeTextureUnit)) return;
    if (!EnterState(context)) return;
    const uint32_t limit = context->request.es != 0 ? 32u : 96u;
    if (unit >= limit) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    t.activeTextureUnit = static_cast<int32_t>(unit);
    MatrixStacks& stacks = context->glState.matrices;
    if (context->glState.matrixMode == GL_TEXTURE) {
        stacks.current = unit <= 7 ? &stacks.texture[unit] : nullptr;
    }
}

void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    TexEnv(target, pname, params, Form::kFloat, true);
}
void glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    TexEnv(target, pname, &param, Form::kFloat, false);
}
void glTexEnviv(GLenum target, GLenum pname, const GLint* params) {
    TexEnv(target, pname, params, Form::kInt, true);
}
void glTexEnvi(GLenum target, GLenum pname, GLint param) {
    TexEnv(target, pname, &param, Form::kInt, false);
}
void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
    TexEnv(target, pname, params, Form::kFixed, true);
}
void glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
    TexEnv(target, pname, &param, Form::kFixed, false);
}

void glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
    TexGen(coord, pname, params, Form::kFloat, true);
}
void glTexGendv(GLenum coord, GLenum pname, const GLdouble* params) {
    TexGen(coord, pname, params, Form::kDouble, true);
}
void glTexGeniv(GLenum coord, GLenum pname, const GLint* params) {
    TexGen(coord, pname, params, Form::kInt, true);
}
void glTexGenxv(GLenum coord, GLenum pname, const GLfixed* params) {
    TexGen(coord, pname, params, Form::kFixed, true);
}
void glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
    TexGen(coord, pname, &param, Form::kFloat, false);
}
void glTexGend(GLenum coord, GLenum pname, GLdouble param) {
    TexGen(coord, pname, &param, Form::kDouble, false);
}
void glTexGeni(GLenum coord, GLenum pname, GLint param) {
    TexGen(coord, pname, &param, Form::kInt, false);
}
void glTexGenx(GLenum coord, GLenum pname, GLfixed param) {
    TexGen(coord, pname, &param, Form::kFixed, false);
}

}  // namespace gl
