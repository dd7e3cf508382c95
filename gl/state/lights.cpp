#include "gl/state/lights.h"

#include <GL/glext.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/enables.h"
#include "gl/state/state_entry.h"

namespace {

constexpr uint32_t kGroupMaterial = 0x4;
constexpr uint32_t kGroupLight = 0x8;
constexpr uint32_t kGroupLightModel = 0x10;
constexpr uint32_t kGroupProducts = 0x20;
constexpr uint32_t kAmbientOrEmissionChanged = 0x1000000;
constexpr uint32_t kShininessChanged = 0x2000000;
constexpr uint64_t kParamsChanged = kVertexParamsChanged | kFragmentParamsChanged;

std::atomic<CurrentColorReader> gColorReader{nullptr};

void MarkGroups(GLContext* context, uint32_t groups) {
    context->glState.fixedVertexParamDirty |= groups;
    context->glState.fixedFragmentParamDirty |= groups;
}

// How a vector or scalar form gives its values.
enum class Form { kFloat, kInt, kFixed };

struct LightValues {
    float v[4];
};

LightValues Convert(Form form, const void* params, int count, bool color) {
    LightValues out{};
    for (int i = 0; i < count; ++i) {
        switch (form) {
            case Form::kFloat:
                out.v[i] = static_cast<const GLfloat*>(params)[i];
                break;
            case Form::kInt: {
                const GLint value = static_cast<const GLint*>(params)[i];
                out.v[i] = color ? IntColorToFloat(value) : static_cast<float>(value);
                break;
            }
            case Form::kFixed:
                out.v[i] = FixedToFloat(static_cast<const GLfixed*>(params)[i]);
                break;
        }
    }
    return out;
}

int ValueCount(GLenum pname) {
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR:
        case GL_POSITION:
            return 4;
        case GL_SPOT_DIRECTION:
            return 3;
        default:
            return 1;
    }
}

bool IsScalarLightParameter(GLenum pname) {
    return pname == GL_SPOT_EXPONENT || pname == GL_SPOT_CUTOFF ||
           pname == GL_CONSTANT_ATTENUATION || pname == GL_LINEAR_ATTENUATION ||
           pname == GL_QUADRATIC_ATTENUATION;
}

const float* ModelviewMatrix(const GLContext* context) {
    return StackTop(context->glState.matrices.modelview).m;
}

void SetLight(GLContext* context, GLenum light, GLenum pname, const void* params, Form form,
              bool scalar) {
    if (!EnterState(context)) return;
    const uint32_t index = light - GL_LIGHT0;
    if (index > 7) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    LightingState& lighting = context->glState.lighting;
    LightRecord& record = lighting.lights[index];
    MarkGroups(context, kGroupLight);
    context->stateWord |= kParamsChanged;
    if (scalar && !IsScalarLightParameter(pname)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const bool color = pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR;
    const LightValues values = Convert(form, params, ValueCount(pname), color);
    const float v = values.v[0];
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR: {
            float* target = pname == GL_AMBIENT   ? record.ambient
                            : pname == GL_DIFFUSE ? record.diffuse
                                                  : record.specular;
            std::memcpy(target, values.v, sizeof(values.v));
            if (pname == GL_AMBIENT) lighting.changeWord |= kAmbientOrEmissionChanged;
            lighting.productMask[0] |= record.lightBit;
            lighting.productMask[1] |= record.lightBit;
            MarkGroups(context, kGroupProducts);
            context->stateWord |= kParamsChanged | kLightingChanged;
            return;
        }
        case GL_POSITION:
            SetLightPosition(&lighting.directionalMask, ModelviewMatrix(context), &record,
                             values.v);
            lighting.positionMask |= 1u << index;
            context->stateWord |= kLightingChanged;
            return;
        case GL_SPOT_DIRECTION:
            TransformSpotDirection(ModelviewMatrix(context), &record, values.v);
            return;
        case GL_SPOT_EXPONENT:
            if (v < 0.0f || v > 128.0f) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            if (!(v == record.attenuation[3])) {
                record.attenuation[3] = v;
                lighting.spotMask |= 1u << index;
                context->stateWord |= kLightingChanged;
            }
            return;
        case GL_SPOT_CUTOFF: {
            if (v != 180.0f && (v < 0.0f || v > 90.0f)) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            record.spotCutoff = v;
            record.spotEnabled = v != 180.0f ? 1 : 0;
            const float cosine = std::cos(v * 0.017453292f);
            record.unitSpotDirection[3] = cosine;
            record.spotDirection[3] = cosine;
            lighting.spotMask |= 1u << index;
            return;
        }
        case GL_CONSTANT_ATTENUATION:
            if (v < 0.0f) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            record.attenuation[0] = v;
            record.reciprocalConstant = v == 0.0f ? 0.0f : 1.0f / v;
            return;
        case GL_LINEAR_ATTENUATION:
        case GL_QUADRATIC_ATTENUATION:
            if (v < 0.0f) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            record.attenuation[pname == GL_LINEAR_ATTENUATION ? 1 : 2] = v;
            record.linearPlusQuadratic = record.attenuation[1] + record.attenuation[2];
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
}

// Light-model value of a form: enum-valued parameters truncate floats and
// take fixed-point values raw.
struct ModelValue {
    float number;
    int64_t enumValue;
};

ModelValue ConvertModel(Form form, const void* params, int index) {
    switch (form) {
        case Form::kFloat: {
            const float value = static_cast<const GLfloat*>(params)[index];
            const int64_t truncated =
                value != value || value > 9.2e18f || value < -9.2e18f ? -1 : static_cast<int64_t>(value);
            return {value, truncated};
        }
        case Form::kInt: {
            const GLint value = static_cast<const GLint*>(params)[index];
            return {static_cast<float>(value), value};
        }
        case Form::kFixed:
        default: {
            const GLfixed value = static_cast<const GLfixed*>(params)[index];
            return {FixedToFloat(value), value};
        }
    }
}

void SetLightModel(GLContext* context, GLenum pname, const void* params, Form form, bool scalar) {
    if (!EnterState(context)) return;
    LightingState& lighting = context->glState.lighting;
    switch (pname) {
        case GL_LIGHT_MODEL_LOCAL_VIEWER:
            lighting.model.localViewer = ConvertModel(form, params, 0).number != 0.0f ? 1 : 0;
            break;
        case GL_LIGHT_MODEL_TWO_SIDE:
            lighting.model.twoSide = ConvertModel(form, params, 0).number != 0.0f ? 1 : 0;
            break;
        case GL_LIGHT_MODEL_AMBIENT: {
            if (scalar) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            const LightValues values = Convert(form, params, 4, true);
            std::memcpy(lighting.model.ambient, values.v, sizeof(values.v));
            lighting.productMask[0] |= 0x10000;
            lighting.productMask[1] |= 0x10000;
            lighting.changeWord |= kAmbientOrEmissionChanged;
            MarkGroups(context, kGroupProducts);
            context->stateWord |= kParamsChanged;
            break;
        }
        case GL_LIGHT_MODEL_COLOR_CONTROL: {
            const int64_t value = ConvertModel(form, params, 0).enumValue;
            if (value != GL_SINGLE_COLOR && value != GL_SEPARATE_SPECULAR_COLOR) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            lighting.model.colorControl = static_cast<GLenum>(value);
            UpdateSecondaryColorUse(context);
            context->stateWord |= kFixedFunctionChanged;
            break;
        }
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    MarkGroups(context, kGroupLightModel);
    context->stateWord |= kParamsChanged | kLightingChanged;
    UpdateTwoSidedColorSelect(context);
}

void Broadcast(float* block, int colour, const float* values, int components) {
    for (int c = 0; c < components; ++c) {
        for (int k = 0; k < 4; ++k) block[16 * colour + 4 * c + k] = values[c];
    }
}

}  // namespace

void NormaliseVector3(float* out, const float* in) {
    const float s = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
    if (s == 1.0f) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        return;
    }
    if (s < 1.1754944e-38f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float scale = 1.0f / std::sqrt(s);
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
}

void SetLightPosition(uint32_t* directionalMask, const float* modelview, LightRecord* light,
                      const float* position) {
    float eye[4];
    for (int r = 0; r < 4; ++r) {
        eye[r] = MatrixAt(modelview, r, 0) * position[0] + MatrixAt(modelview, r, 1) * position[1] +
                 MatrixAt(modelview, r, 2) * position[2] + MatrixAt(modelview, r, 3) * position[3];
    }
    std::memcpy(light->eyePosition, eye, sizeof(eye));
    if (eye[3] != 0.0f) {
        *directionalMask &= ~light->lightBit;
        const float inverse = 1.0f / eye[3];
        light->normalisedPosition[0] = eye[0] * inverse;
        light->normalisedPosition[1] = eye[1] * inverse;
        light->normalisedPosition[2] = eye[2] * inverse;
        light->normalisedPosition[3] = 1.0f;
    } else {
        *directionalMask |= light->lightBit;
        light->normalisedPosition[0] = eye[0];
        light->normalisedPosition[1] = eye[1];
        light->normalisedPosition[2] = eye[2];
        light->normalisedPosition[3] = 0.0f;
    }
    NormaliseVector3(light->lightVector, light->normalisedPosition);
    const float sum[3] = {light->lightVector[0], light->lightVector[1],
                          light->lightVector[2] + 1.0f};
    NormaliseVector3(light->halfVector, sum);
    light->halfVector[3] = 1.0f;
}

void TransformSpotDirection(const float* modelview, LightRecord* light, const float* direction) {
    float d[3];
    for (int r = 0; r < 3; ++r) {
        d[r] = MatrixAt(modelview, r, 0) * direction[0] + MatrixAt(modelview, r, 1) * direction[1] +
               MatrixAt(modelview, r, 2) * direction[2];
    }
    light->spotDirection[0] = d[0];
    light->spotDirection[1] = d[1];
    light->spotDirection[2] = d[2];
    NormaliseVector3(light->unitSpotDirection, d);
}

void SetMaterialParameter(GLContext* context, int face, int index, const float* values) {
    LightingState& lighting = context->glState.lighting;
    MaterialRecord& material = lighting.material[face];
    float* block = lighting.broadcast[face].values;
    uint32_t& productMask = lighting.productMask[face];
    MarkGroups(context, kGroupMaterial);
    context->stateWord |= kParamsChanged | kLightingChanged;
    switch (index) {
        case kMaterialEmission:
            std::memcpy(material.emission, values, 16);
            Broadcast(block, 3, values, 3);
            productMask |= 0x10000;
            lighting.changeWord |= kAmbientOrEmissionChanged;
            MarkGroups(context, kGroupLightModel);
            break;
        case kMaterialAmbient:
            std::memcpy(material.ambient, values, 16);
            Broadcast(block, 0, values, 3);
            productMask |= 0x1FFFF;
            lighting.changeWord |= kAmbientOrEmissionChanged;
            MarkGroups(context, kGroupLightModel | kGroupProducts);
            break;
        case kMaterialDiffuse:
            std::memcpy(material.diffuse, values, 16);
            material.diffuseAlpha = values[3];
            Broadcast(block, 1, values, 4);
            productMask |= 0xFFFF;
            MarkGroups(context, kGroupLightModel | kGroupProducts);
            break;
        case kMaterialSpecular:
            std::memcpy(material.specular, values, 16);
            Broadcast(block, 2, values, 3);
            productMask |= 0xFFFF;
            MarkGroups(context, kGroupProducts);
            break;
        case kMaterialAmbientAndDiffuse:
            std::memcpy(material.ambient, values, 16);
            std::memcpy(material.diffuse, values, 16);
            material.diffuseAlpha = values[3];
            Broadcast(block, 0, values, 3);
            Broadcast(block, 1, values, 4);
            productMask |= 0x1FFFF;
            lighting.changeWord |= kAmbientOrEmissionChanged;
            MarkGroups(context, kGroupLightModel | kGroupProducts);
            break;
        case kMaterialColorIndexes:
            material.colorIndexes[0] = values[0];  // ambient
            material.colorIndexes[2] = values[1];  // diffuse
            material.colorIndexes[1] = values[2];  // specular
            return;
        case kMaterialShininess:
            if (values[0] < 0.0f || values[0] > 128.0f) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            material.shininess = values[0];
            lighting.changeWord |= kShininessChanged;
            return;
        default:
            return;
    }
    context->stateWord |= kParamsChanged;
}

void SetCurrentColorReader(CurrentColorReader reader) {
    gColorReader.store(reader, std::memory_order_release);
}

void ApplyColorMaterial(GLContext* context) {
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (CurrentColorReader reader = gColorReader.load(std::memory_order_acquire)) {
        float current[4] = {};
        const int count = reader(context, current);
        for (int i = 0; i < count && i < 4; ++i) color[i] = current[i];
    }
    const ColorMaterialState& tracked = context->glState.lighting.colorMaterial;
    if (tracked.face != 1) SetMaterialParameter(context, 0, tracked.parameter, color);
    if (tracked.face != 0) SetMaterialParameter(context, 1, tracked.parameter, color);
}

namespace gl {

void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    if (GLContext* context = GetCurrentContext()) SetLight(context, light, pname, params, Form::kFloat, false);
}
void glLightiv(GLenum light, GLenum pname, const GLint* params) {
    if (GLContext* context = GetCurrentContext()) SetLight(context, light, pname, params, Form::kInt, false);
}
void glLightxv(GLenum light, GLenum pname, const GLfixed* params) {
    if (GLContext* context = GetCurrentContext()) SetLight(context, light, pname, params, Form::kFixed, false);
}
void glLightf(GLenum light, GLenum pname, GLfloat param) {
    if (GLContext* context = GetCurrentContext()) SetLight(context, light, pname, &param, Form::kFloat, true);
}
void glLighti(GLenum light, GLenum pname, GLint param) {
    if (GLContext* context = GetCurrentContext()) SetLight(context, light, pname, &param, Form::kInt, true);
}
void glLightx(GLenum light, GLenum pname, GLfixed param) {
    if (GLContext* context = GetCurrentContext()) SetLight(context, light, pname, &param, Form::kFixed, true);
}
void glLightModelfv(GLenum pname, const GLfloat* params) {
    if (GLContext* context = GetCurrentContext()) SetLightModel(context, pname, params, Form::kFloat, false);
}
void glLightModeliv(GLenum pname, const GLint* params) {
    if (GLContext* context = GetCurrentContext()) SetLightModel(context, pname, params, Form::kInt, false);
}
void glLightModelxv(GLenum pname, const GLfixed* params) {
    if (GLContext* context = GetCurrentContext()) SetLightModel(context, pname, params, Form::kFixed, false);
}
void glLightModelf(GLenum pname, GLfloat param) {
    if (GLContext* context = GetCurrentContext()) SetLightModel(context, pname, &param, Form::kFloat, true);
}
void glLightModeli(GLenum pname, GLint param) {
    if (GLContext* context = GetCurrentContext()) SetLightModel(context, pname, &param, Form::kInt, true);
}
void glLightModelx(GLenum pname, GLfixed param) {
    if (GLContext* context = GetCurrentContext()) SetLightModel(context, pname, &param, Form::kFixed, true);
}

void glColorMaterial(GLenum face, GLenum mode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    int32_t parameter = 0;
    int32_t frontBits = 0;
    int32_t backBits = 0;
    switch (mode) {
        case GL_EMISSION:
            parameter = 0, frontBits = 8, backBits = 0x100;
            break;
        case GL_AMBIENT:
            parameter = 1, frontBits = 1, backBits = 0x20;
            break;
        case GL_DIFFUSE:
            parameter = 2, frontBits = 2, backBits = 0x40;
            break;
        case GL_SPECULAR:
            parameter = 3, frontBits = 4, backBits = 0x80;
            break;
        case GL_AMBIENT_AND_DIFFUSE:
            parameter = 4, frontBits = 3, backBits = 0x60;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    int32_t faceIndex = 0;
    int32_t mask = 0;
    switch (face) {
        case GL_FRONT:
            faceIndex = 0, mask = frontBits;
            break;
        case GL_BACK:
            faceIndex = 1, mask = backBits;
            break;
        case GL_FRONT_AND_BACK:
            faceIndex = 2, mask = frontBits | backBits;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (IsEnabled(context->glState, kEnableColorMaterial)) ApplyColorMaterial(context);
    context->glState.lighting.colorMaterial = {faceIndex, parameter, mask};
}

}  // namespace gl
