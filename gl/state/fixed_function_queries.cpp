#include "gl/state/fixed_function_queries.h"

#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/lights.h"
#include "gl/state/state_query_values.h"
#include "hw/shadow_updates.h"

namespace {

// How a parameter's values convert into the integer and fixed forms.
enum class Conversion : uint8_t {
    kColor,    // integer: normalized; fixed: RealToFixed
    kFloat,    // integer: rounded half away from zero; fixed: RealToFixed
    kBias,     // integer: truncated toward zero; fixed: RealToFixed
    kEnum,     // never scaled
    kInteger,  // integer: as is; fixed: IntToFixed
};

struct Parameter {
    GLenum error = GL_NO_ERROR;
    Conversion conversion = Conversion::kFloat;
    int count = 0;
    float values[4] = {};
    int32_t integers[4] = {};
};

Parameter Fail(GLenum error) {
    Parameter p;
    p.error = error;
    return p;
}

Parameter Floats(const float* values, int count, Conversion conversion) {
    Parameter p;
    p.conversion = conversion;
    p.count = count;
    std::memcpy(p.values, values, sizeof(float) * static_cast<size_t>(count));
    return p;
}

Parameter Integer(int32_t value, Conversion conversion) {
    Parameter p;
    p.conversion = conversion;
    p.count = 1;
    p.integers[0] = value;
    return p;
}

bool IsIntegerConversion(Conversion c) {
    return c == Conversion::kEnum || c == Conversion::kInteger;
}

void Write(const Parameter& p, GLdouble* out) {
    for (int i = 0; i < p.count; ++i) {
        out[i] = IsIntegerConversion(p.conversion) ? p.integers[i] : p.values[i];
    }
}

void Write(const Parameter& p, GLfloat* out) {
    for (int i = 0; i < p.count; ++i) {
        out[i] =
            IsIntegerConversion(p.conversion) ? static_cast<float>(p.integers[i]) : p.values[i];
    }
}

void WriteInt(const Parameter& p, GLint* out) {
    for (int i = 0; i < p.count; ++i) {
        switch (p.conversion) {
            case Conversion::kColor:
                out[i] = NormalizedToInt(p.values[i]);
                break;
            case Conversion::kFloat:
                out[i] = RoundFloatToInt(p.values[i]);
                break;
            case Conversion::kBias: {
                const GLint64 truncated = TruncateToInt64(p.values[i]);
                out[i] = truncated >= INT32_MIN && truncated <= INT32_MAX
                             ? static_cast<GLint>(truncated)
                             : INT32_MIN;
                break;
            }
            default:
                out[i] = p.integers[i];
                break;
        }
    }
}

void WriteFixed(const Parameter& p, GLfixed* out) {
    for (int i = 0; i < p.count; ++i) {
        switch (p.conversion) {
            case Conversion::kEnum:
                out[i] = p.integers[i];
                break;
            case Conversion::kInteger:
                out[i] = FixedOfInt(p.integers[i]);
                break;
            default:
                out[i] = FixedOf(p.values[i]);
                break;
        }
    }
}

// Writes the parameter a reader answers, or records its error.
template <typename Reader, typename Writer>
void Answer(Reader read, Writer write) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateInsideBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const Parameter p = read(context);
    if (p.error != GL_NO_ERROR) {
        RecordGLError(context, p.error);
        return;
    }
    write(p);
}

// ---- clip planes ----

Parameter ClipPlane(const GLContext* context, GLenum plane) {
    const GLenum index = plane - GL_CLIP_PLANE0;
    if (index > 7) return Fail(GL_INVALID_ENUM);
    return Floats(context->glState.clip.planes[index], 4, Conversion::kFloat);
}

// ---- texture environments ----

constexpr GLenum kModes[] = {GL_REPLACE, GL_MODULATE, GL_DECAL, GL_BLEND, GL_ADD, GL_COMBINE};
constexpr GLenum kCombines[] = {GL_MODULATE,    GL_REPLACE,  GL_ADD,      GL_ADD_SIGNED,
                                GL_INTERPOLATE, GL_SUBTRACT, GL_DOT3_RGB, GL_DOT3_RGBA};
constexpr GLenum kSources[] = {GL_TEXTURE,  GL_CONSTANT, GL_PRIMARY_COLOR, GL_PREVIOUS,
                               GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2,      GL_TEXTURE3,
                               GL_TEXTURE4, GL_TEXTURE5, GL_TEXTURE6,      GL_TEXTURE7};
constexpr GLenum kOperands[] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR,
                                GL_ONE_MINUS_SRC_COLOR};
constexpr int32_t kScales[] = {1, 2, 4};

template <typename T, size_t N>
int32_t Lookup(const T (&table)[N], int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < N ? static_cast<int32_t>(table[code]) : 0;
}

bool Es1TexEnvName(GLenum target, GLenum pname) {
    if (target != GL_TEXTURE_ENV && target != GL_POINT_SPRITE) return false;
    switch (pname) {
        case GL_ALPHA_SCALE:
        case GL_TEXTURE_ENV_MODE:
        case GL_TEXTURE_ENV_COLOR:
        case GL_COMBINE_RGB:
        case GL_COMBINE_ALPHA:
        case GL_RGB_SCALE:
        case GL_COORD_REPLACE:
            return true;
        default:
            return (pname >= GL_SRC0_RGB && pname <= GL_SRC2_RGB) ||
                   (pname >= GL_SRC0_ALPHA && pname <= GL_SRC2_ALPHA) ||
                   (pname >= GL_OPERAND0_RGB && pname <= GL_OPERAND2_RGB) ||
                   (pname >= GL_OPERAND0_ALPHA && pname <= GL_OPERAND2_ALPHA);
    }
}

// Units 16 and above have no environment record: they read unit 0's, as
// the coordinate-replacement setter writes it.
const TextureEnvUnit& EnvRecord(const GLContext* context) {
    const int32_t unit = context->glState.textures.activeTextureUnit;
    return context->glState.textures.env[unit < kTextureEnvUnits ? unit : 0];
}

Parameter TexEnv(const GLContext* context, GLenum target, GLenum pname) {
    if (context->request.es1 != 0 && !Es1TexEnvName(target, pname)) return Fail(GL_INVALID_ENUM);
    const int32_t unit = context->glState.textures.activeTextureUnit;
    const bool legacyUnit = unit <= 7;
    if ((target == GL_TEXTURE_FILTER_CONTROL ||
         (target == GL_POINT_SPRITE && pname == GL_COORD_REPLACE)) &&
        !legacyUnit) {
        return Fail(GL_INVALID_OPERATION);
    }
    const TextureEnvUnit& env = EnvRecord(context);
    switch (target) {
        case GL_TEXTURE_FILTER_CONTROL:
            if (pname != GL_TEXTURE_LOD_BIAS) return Fail(GL_INVALID_ENUM);
            return Floats(&env.lodBias, 1, Conversion::kBias);
        case GL_POINT_SPRITE:
            if (pname != GL_COORD_REPLACE) return Fail(GL_INVALID_ENUM);
            return Integer(env.coordReplace, Conversion::kEnum);
        case GL_TEXTURE_ENV:
            break;
        default:
            return Fail(GL_INVALID_ENUM);
    }
    switch (pname) {
        case GL_TEXTURE_ENV_MODE:
            return Integer(Lookup(kModes, env.mode), Conversion::kEnum);
        case GL_TEXTURE_ENV_COLOR: {
            Parameter p = Floats(env.color, 4, Conversion::kColor);
            ClampQueriedColor(context, p.values, 4);
            return p;
        }
        case GL_COMBINE_RGB:
            return Integer(Lookup(kCombines, env.combineRgb), Conversion::kEnum);
        case GL_COMBINE_ALPHA:
            return Integer(Lookup(kCombines, env.combineAlpha), Conversion::kEnum);
        case GL_RGB_SCALE:
            return Integer(Lookup(kScales, env.rgbScale), Conversion::kInteger);
        case GL_ALPHA_SCALE:
            return Integer(Lookup(kScales, env.alphaScale), Conversion::kInteger);
        default:
            break;
    }
    if (pname >= GL_SRC0_RGB && pname <= GL_SRC2_RGB) {
        return Integer(Lookup(kSources, env.sourceRgb[pname - GL_SRC0_RGB]), Conversion::kEnum);
    }
    if (pname >= GL_SRC0_ALPHA && pname <= GL_SRC2_ALPHA) {
        return Integer(Lookup(kSources, env.sourceAlpha[pname - GL_SRC0_ALPHA]), Conversion::kEnum);
    }
    if (pname >= GL_OPERAND0_RGB && pname <= GL_OPERAND2_RGB) {
        return Integer(Lookup(kOperands, env.operandRgb[pname - GL_OPERAND0_RGB]),
                       Conversion::kEnum);
    }
    if (pname >= GL_OPERAND0_ALPHA && pname <= GL_OPERAND2_ALPHA) {
        return Integer(Lookup(kOperands, env.operandAlpha[pname - GL_OPERAND0_ALPHA]),
                       Conversion::kEnum);
    }
    return Fail(GL_INVALID_ENUM);
}

// ---- materials and lights ----

Parameter Material(GLContext* context, GLenum face, GLenum pname) {
    if (IsEnabled(context->glState, kEnableColorMaterial)) ApplyColorMaterial(context);
    if (face != GL_FRONT && face != GL_BACK) return Fail(GL_INVALID_ENUM);
    const MaterialRecord& m = context->glState.lighting.material[face == GL_FRONT ? 0 : 1];
    switch (pname) {
        case GL_AMBIENT:
            return Floats(m.ambient, 4, Conversion::kColor);
        case GL_DIFFUSE:
            return Floats(m.diffuse, 4, Conversion::kColor);
        case GL_SPECULAR:
            return Floats(m.specular, 4, Conversion::kColor);
        case GL_EMISSION:
            return Floats(m.emission, 4, Conversion::kColor);
        case GL_SHININESS:
            return Floats(&m.shininess, 1, Conversion::kFloat);
        case GL_COLOR_INDEXES: {
            // Held as ambient, specular, diffuse; answered as ambient,
            // diffuse, specular.
            const float indexes[3] = {m.colorIndexes[0], m.colorIndexes[2], m.colorIndexes[1]};
            return Floats(indexes, 3, Conversion::kFloat);
        }
        default:
            return Fail(GL_INVALID_ENUM);
    }
}

Parameter Light(const GLContext* context, GLenum light, GLenum pname) {
    const GLenum index = light - GL_LIGHT0;
    if (index > 7) return Fail(GL_INVALID_ENUM);
    const LightRecord& l = context->glState.lighting.lights[index];
    switch (pname) {
        case GL_AMBIENT:
            return Floats(l.ambient, 4, Conversion::kColor);
        case GL_DIFFUSE:
            return Floats(l.diffuse, 4, Conversion::kColor);
        case GL_SPECULAR:
            return Floats(l.specular, 4, Conversion::kColor);
        case GL_POSITION:
            return Floats(l.eyePosition, 4, Conversion::kFloat);
        case GL_SPOT_DIRECTION:
            return Floats(l.spotDirection, 3, Conversion::kFloat);
        case GL_SPOT_EXPONENT:
            return Floats(&l.attenuation[3], 1, Conversion::kFloat);
        case GL_SPOT_CUTOFF:
            return Floats(&l.spotCutoff, 1, Conversion::kFloat);
        case GL_CONSTANT_ATTENUATION:
            return Floats(&l.attenuation[0], 1, Conversion::kFloat);
        case GL_LINEAR_ATTENUATION:
            return Floats(&l.attenuation[1], 1, Conversion::kFloat);
        case GL_QUADRATIC_ATTENUATION:
            return Floats(&l.attenuation[2], 1, Conversion::kFloat);
        default:
            return Fail(GL_INVALID_ENUM);
    }
}

}  // namespace

namespace gl {

void glGetClipPlane(GLenum plane, GLdouble* equation) {
    Answer([&](GLContext* c) { return ClipPlane(c, plane); },
           [&](const Parameter& p) { Write(p, equation); });
}

void glGetClipPlanef(GLenum plane, GLfloat* equation) {
    Answer([&](GLContext* c) { return ClipPlane(c, plane); },
           [&](const Parameter& p) { Write(p, equation); });
}

void glGetClipPlanex(GLenum plane, GLfixed* equation) {
    Answer([&](GLContext* c) { return ClipPlane(c, plane); },
           [&](const Parameter& p) { WriteFixed(p, equation); });
}

void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
    Answer([&](GLContext* c) { return TexEnv(c, target, pname); },
           [&](const Parameter& p) { Write(p, params); });
}

void glGetTexEnviv(GLenum target, GLenum pname, GLint* params) {
    Answer([&](GLContext* c) { return TexEnv(c, target, pname); },
           [&](const Parameter& p) { WriteInt(p, params); });
}

void glGetTexEnvxv(GLenum target, GLenum pname, GLfixed* params) {
    Answer([&](GLContext* c) { return TexEnv(c, target, pname); },
           [&](const Parameter& p) { WriteFixed(p, params); });
}

void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params) {
    Answer([&](GLContext* c) { return Material(c, face, pname); },
           [&](const Parameter& p) { Write(p, params); });
}

void glGetMaterialiv(GLenum face, GLenum pname, GLint* params) {
    Answer([&](GLContext* c) { return Material(c, face, pname); },
           [&](const Parameter& p) { WriteInt(p, params); });
}

void glGetMaterialxv(GLenum face, GLenum pname, GLfixed* params) {
    Answer([&](GLContext* c) { return Material(c, face, pname); },
           [&](const Parameter& p) { WriteFixed(p, params); });
}

void glGetLightfv(GLenum light, GLenum pname, GLfloat* params) {
    Answer([&](GLContext* c) { return Light(c, light, pname); },
           [&](const Parameter& p) { Write(p, params); });
}

void glGetLightiv(GLenum light, GLenum pname, GLint* params) {
    Answer([&](GLContext* c) { return Light(c, light, pname); },
           [&](const Parameter& p) { WriteInt(p, params); });
}

void glGetLightxv(GLenum light, GLenum pname, GLfixed* params) {
    Answer([&](GLContext* c) { return Light(c, light, pname); },
           [&](const Parameter& p) { WriteFixed(p, params); });
}

}  // namespace gl
