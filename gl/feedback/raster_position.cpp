#define GL_GLEXT_PROTOTYPES 1
#include "gl/feedback/raster_position.h"

#include <GL/glext.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/feedback/feedback_capture.h"
#include "gl/feedback/feedback_tokens.h"
#include "gl/state/lights.h"
#include "gl/state/state_entry.h"

namespace {

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float Dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// out = M x v, M held column by column.
void Transform(float* out, const float* m, const float* v) {
    for (int r = 0; r < 4; ++r) {
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    }
}

float Clamp01(float v) {
    if (v < 0.0f) return 0.0f;
    return v <= 1.0f ? v : 1.0f;  // NaN gives 1
}

const float* Current(GLContext* context, uint32_t slot) {
    return reinterpret_cast<const float*>(context->bufferState.currentValues[slot]);
}

// The eye-space normal: the current normal by the inverse transpose of the
// modelview's upper 3 x 3, normalised when GL_NORMALIZE or
// GL_RESCALE_NORMAL is on.
void EyeNormal(GLContext* context, float* n) {
    const float* normal = Current(context, kSlotNormal);
    const MatrixRecord& mv = *context->glState.matrices.modelview.top;
    if (mv.typeFlags == 0) {
        std::memcpy(n, normal, 3 * sizeof(float));
    } else {
        // The inverse transpose of the upper 3 x 3 is its cofactor matrix
        // over the determinant.
        const float* m = mv.m;
        auto a = [&](int r, int c) { return m[4 * c + r]; };
        float cof[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                cof[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
            }
        }
        const float det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
        const float inv = det != 0.0f ? 1.0f / det : 0.0f;
        for (int r = 0; r < 3; ++r) {
            n[r] = (cof[r][0] * normal[0] + cof[r][1] * normal[1] + cof[r][2] * normal[2]) * inv;
        }
    }
    const uint32_t enables = context->glState.enables.word;
    if ((enables & (kEnableNormalize | kEnableRescaleNormal)) != 0) NormaliseRasterVector(n);
}

constexpr int kTexGenEyeLinear = 1;
constexpr int kTexGenObjectLinear = 2;
constexpr int kTexGenSphereMap = 3;
constexpr int kTexGenNormalMap = 4;
constexpr int kTexGenReflectionMap = 5;

void GenerateTexCoords(GLContext* context, const float* o, const float* e, bool lit,
                       const float* litNormal, float (*out)[4]) {
    ContextGLState& gl = context->glState;
    const uint32_t gen = gl.enables.texGenEnables;
    bool needNormal = false, needReflection = false, needSphere = false;
    for (int unit = 0; unit < 8; ++unit) {
        for (int c = 0; c < 4; ++c) {
            if ((gen >> (4 * unit + c) & 1) == 0) continue;
            const int mode = gl.textures.texGen[unit][c].mode;
            needSphere |= mode == kTexGenSphereMap;
            needReflection |= mode == kTexGenSphereMap || mode == kTexGenReflectionMap;
            needNormal |= mode >= kTexGenSphereMap;
        }
    }
    float n[3] = {0, 0, 0}, r[3] = {0, 0, 0}, sphere[2] = {0.5f, 0.5f};
    if (needNormal) {
        if (lit) {
            std::memcpy(n, litNormal, sizeof(n));
        } else {
            EyeNormal(context, n);
        }
    }
    if (needReflection) {
        float u[3] = {e[0], e[1], e[2]};
        NormaliseRasterVector(u);
        const float nu = Dot3(n, u);
        for (int i = 0; i < 3; ++i) r[i] = u[i] - 2.0f * nu * n[i];
    }
    if (needSphere) {
        const float m2 = r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f);
        if (m2 != 0.0f) {
            const float scale = 0.5f / std::sqrt(m2);
            sphere[0] = r[0] * scale + 0.5f;
            sphere[1] = r[1] * scale + 0.5f;
        }
    }
    for (int unit = 0; unit < 8; ++unit) {
        float t[4];
        std::memcpy(t, Current(context, 21 + unit), sizeof(t));
        for (int c = 0; c < 4; ++c) {
            if ((gen >> (4 * unit + c) & 1) == 0) continue;
            const TexGenCoord& g = gl.textures.texGen[unit][c];
            switch (g.mode) {
                case kTexGenEyeLinear:
                    t[c] = Dot4(g.eyePlane, e);
                    break;
                case kTexGenObjectLinear:
                    t[c] = Dot4(g.objectPlane, o);
                    break;
                case kTexGenSphereMap:
                    t[c] = c < 2 ? sphere[c] : t[c];
                    break;
                case kTexGenNormalMap:
                    t[c] = c < 3 ? n[c] : t[c];
                    break;
                case kTexGenReflectionMap:
                    t[c] = c < 3 ? r[c] : t[c];
                    break;
                default:
                    break;
            }
        }
        const MatrixRecord* tm = gl.matrices.texture[unit].top;
        if (tm != nullptr && tm->typeFlags != 0) {
            Transform(out[unit], tm->m, t);
        } else {
            std::memcpy(out[unit], t, sizeof(t));
        }
    }
}

// Distance or fog coordinate by the fog-coordinate source.
float RasterDistance(GLContext* context, float eyeZ) {
    if (context->glState.fog.coordSource == GL_FOG_COORDINATE) {
        return Current(context, kSlotFogCoord)[0];
    }
    return std::fabs(eyeZ);
}

float WindowDepth(const ViewportEntry& viewport, double zd) {
    return static_cast<float>(zd * (viewport.farZ - viewport.nearZ) + viewport.nearZ);
}

void PlaceRasterPosition(GLContext* context, float* c);
bool VertexProgramInUse(GLContext* context);
void ProgramRasterPosition(GLContext* context, const float* o, float eyeZ);

template <int Kind, typename T>
void RasterPosV(const T* v) {
    if (GLContext* context = GetCurrentContext()) {
        SetRasterPosition(context, Kind, static_cast<float>(v[0]), static_cast<float>(v[1]),
                          Kind >= 3 ? static_cast<float>(v[2]) : 0.0f,
                          Kind == 4 ? static_cast<float>(v[3]) : 1.0f);
    }
}

template <int Kind, typename T>
void WindowPosV(const T* v) {
    if (GLContext* context = GetCurrentContext()) {
        const float values[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]),
                                 Kind == 3 ? static_cast<float>(v[2]) : 0.0f};
        SetWindowPosition(context, values, Kind);
    }
}

template <typename T>
void RasterPos2(T x, T y) {
    const T v[2] = {x, y};
    RasterPosV<2>(v);
}
template <typename T>
void RasterPos3(T x, T y, T z) {
    const T v[3] = {x, y, z};
    RasterPosV<3>(v);
}
template <typename T>
void RasterPos4(T x, T y, T z, T w) {
    const T v[4] = {x, y, z, w};
    RasterPosV<4>(v);
}
template <typename T>
void WindowPos2(T x, T y) {
    const T v[2] = {x, y};
    WindowPosV<2>(v);
}
template <typename T>
void WindowPos3(T x, T y, T z) {
    const T v[3] = {x, y, z};
    WindowPosV<3>(v);
}

using Entry = void (*)();

template <typename Fn>
Entry E(Fn* f) {
    return reinterpret_cast<Entry>(f);
}

#define PELO7_POS_FAMILY(Name, N, Scalar, Vector)                                     \
    {#Name #N "d", E(&Scalar<GLdouble>)}, {#Name #N "dv", E(&Vector<N, GLdouble>)},   \
        {#Name #N "f", E(&Scalar<GLfloat>)}, {#Name #N "fv", E(&Vector<N, GLfloat>)}, \
        {#Name #N "i", E(&Scalar<GLint>)}, {#Name #N "iv", E(&Vector<N, GLint>)},     \
        {#Name #N "s", E(&Scalar<GLshort>)}, {                                        \
#Name #N "sv", E(&Vector <N, GLshort>)                                        \
    }

const struct {
    const char* name;
    Entry entry;
} kEntries[] = {
    PELO7_POS_FAMILY(glRasterPos, 2, RasterPos2, RasterPosV),
    PELO7_POS_FAMILY(glRasterPos, 3, RasterPos3, RasterPosV),
    PELO7_POS_FAMILY(glRasterPos, 4, RasterPos4, RasterPosV),
    PELO7_POS_FAMILY(glWindowPos, 2, WindowPos2, WindowPosV),
    PELO7_POS_FAMILY(glWindowPos, 3, WindowPos3, WindowPosV),
};

#undef PELO7_POS_FAMILY

}  // namespace

void NormaliseRasterVector(float* v) {
    const float d2 = Dot3(v, v);
    if (d2 == 1.0f) return;
    if (d2 < FLT_MIN) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float s = 1.0f / std::sqrt(d2);
    for (int i = 0; i < 3; ++i) v[i] *= s;
}

void LightRasterPosition(GLContext* context, const float* e, const float* n, float* color,
                         float* secondary) {
    ContextGLState& gl = context->glState;
    if ((gl.enables.word & kEnableColorMaterial) != 0) ApplyColorMaterial(context);
    const LightingState& lighting = gl.lighting;
    const MaterialRecord& material = lighting.material[0];
    const LightModelState& model = lighting.model;
    for (int i = 0; i < 4; ++i) color[i] = material.emission[i];
    for (int i = 0; i < 3; ++i) {
        color[i] += material.ambient[i] * model.ambient[i];
        secondary[i] = 0.0f;
    }
    for (int index = 0; index < kMaxLights; ++index) {
        if ((gl.enables.lightEnables >> index & 1) == 0) continue;
        const LightRecord& light = lighting.lights[index];
        const float* p = light.eyePosition;
        const bool directional = p[3] == 0.0f;
        float vp[3];
        float d = 1.0f;
        if (directional) {
            std::memcpy(vp, light.lightVector, sizeof(vp));
        } else {
            float v[3];
            for (int i = 0; i < 3; ++i) v[i] = p[i] * e[3] - e[i] * p[3];
            const float d2 = Dot3(v, v);
            if (d2 == 1.0f) {
                std::memcpy(vp, v, sizeof(vp));
            } else if (d2 < FLT_MIN) {
                vp[0] = vp[1] = vp[2] = 0.0f;
                d = 0.0f;
            } else {
                d = std::sqrt(d2);
                const float inv = 1.0f / d;
                for (int i = 0; i < 3; ++i) vp[i] = v[i] * inv;
            }
        }
        float f = 1.0f;
        if (light.spotEnabled != 0) {
            const float c = -Dot3(light.unitSpotDirection, vp);
            const float cosCutoff =
                static_cast<float>(std::cos(static_cast<double>(light.spotCutoff) * M_PI / 180.0));
            if (cosCutoff > c) continue;
            f = static_cast<float>(std::pow(static_cast<double>(c), light.attenuation[3]));
        }
        if (!directional) {
            if (light.linearPlusQuadratic == 0.0f) {
                f *= light.reciprocalConstant;
            } else {
                f /= light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
            }
        }
        float a[3];
        for (int i = 0; i < 3; ++i) a[i] = material.ambient[i] * light.ambient[i];
        const float q = Dot3(n, vp);
        if (q > 0.0f) {
            for (int i = 0; i < 3; ++i) a[i] += (material.diffuse[i] * q) * light.diffuse[i];
            float h[3];
            if (model.localViewer != 0) {
                float u[3] = {e[0], e[1], e[2]};
                NormaliseRasterVector(u);
                for (int i = 0; i < 3; ++i) h[i] = vp[i] - u[i];
                NormaliseRasterVector(h);
            } else if (directional) {
                std::memcpy(h, light.halfVector, sizeof(h));
            } else {
                h[0] = vp[0];
                h[1] = vp[1];
                h[2] = vp[2] + 1.0f;
                NormaliseRasterVector(h);
            }
            const float nh = Dot3(n, h);
            if (nh > 0.0f) {
                const float s =
                    static_cast<float>(std::pow(static_cast<double>(nh), material.shininess)) * f;
                for (int i = 0; i < 3; ++i)
                    secondary[i] += material.specular[i] * s * light.specular[i];
            }
        }
        for (int i = 0; i < 3; ++i) color[i] += a[i] * f;
    }
    if (model.colorControl == GL_SINGLE_COLOR) {
        for (int i = 0; i < 3; ++i) {
            color[i] += secondary[i];
            secondary[i] = 0.0f;
        }
    } else {
        for (int i = 0; i < 3; ++i) secondary[i] = Clamp01(secondary[i]);
    }
    for (int i = 0; i < 3; ++i) color[i] = Clamp01(color[i]);
    color[3] = material.diffuseAlpha;
}

void SetRasterPosition(GLContext* context, int kind, float x, float y, float z, float w) {
    if (!EnterState(context)) return;
    ContextGLState& gl = context->glState;
    RasterPositionState& raster = gl.rasterPosition;
    raster.valid = 0;
    const float o[4] = {x, y, z, w};
    float e[4];
    const MatrixRecord& mv = *gl.matrices.modelview.top;
    if (mv.typeFlags == 0) {
        std::memcpy(e, o, sizeof(e));
    } else {
        const float in[4] = {x, y, kind == 2 ? 0.0f : z, kind == 4 ? w : 1.0f};
        Transform(e, mv.m, in);
    }
    if (VertexProgramInUse(context)) {
        ProgramRasterPosition(context, o, e[2]);
        return;
    }
    float c[4];
    Transform(c, gl.matrices.projection.top->m, e);
    raster.distance = RasterDistance(context, e[2]);
    const uint32_t enables = gl.enables.word;
    const bool lit = (enables & kEnableLighting) != 0;
    float n[3] = {0, 0, 0};
    if (lit) {
        EyeNormal(context, n);
        LightRasterPosition(context, e, n, raster.color, raster.secondaryColor);
    } else {
        // Unlit, both colours are the current ones: GL_COLOR_SUM acts on
        // fragments, not on the raster position.
        std::memcpy(raster.color, Current(context, kSlotColor), sizeof(raster.color));
        std::memcpy(raster.secondaryColor, Current(context, kSlotSecondaryColor),
                    sizeof(raster.secondaryColor));
    }
    GenerateTexCoords(context, o, e, lit, n, raster.texCoords);
    const ClipState& clip = gl.clip;
    for (int plane = 0; plane < kMaxClipPlanes; ++plane) {
        if ((clip.enableMask >> plane & 1) != 0 && Dot4(clip.planes[plane], e) < 0.0f) return;
    }
    PlaceRasterPosition(context, c);
}

namespace {

// The view-volume test and the viewport and depth-range mapping of a clip
// position; valid only inside the volume.
void PlaceRasterPosition(GLContext* context, float* c) {
    ContextGLState& gl = context->glState;
    RasterPositionState& raster = gl.rasterPosition;
    if ((gl.enables.word & kEnableDepthClamp) != 0) c[2] = std::fmin(std::fmax(c[2], -c[3]), c[3]);
    for (int i = 0; i < 3; ++i) {
        if (c[i] > c[3] || c[i] < -c[3]) return;
    }
    const ViewportEntry& viewport = gl.viewports.entries[0];
    const float h = 0.5f / c[3];
    raster.position[0] = (c[0] * h + 0.5f) * viewport.width + viewport.x;
    raster.position[1] = (c[1] * h + 0.5f) * viewport.height + viewport.y;
    raster.position[2] = WindowDepth(viewport, static_cast<double>(c[2] * h + 0.5f));
    raster.position[3] = c[3];
    raster.valid = 1;
    if (gl.renderMode == GL_SELECT) AddRasterPositionHit(context);
}

// A vertex program or a GLSL vertex stage in use transforms the point.
bool VertexProgramInUse(GLContext* context) {
    return context->validation.inputs.arbVertexEnabled != 0 ||
           ProgramStageInUse(context, kProgramVertexStage);
}

// The raster position from the current vertex program's outputs for the
// point: its clip position, colours and texture coordinates, then the view
// volume and the viewport. The distance is a GLSL stage's gl_FogFragCoord;
// without one it keeps the fixed-function rule.
void ProgramRasterPosition(GLContext* context, const float* o, float eyeZ) {
    RasterPositionState& raster = context->glState.rasterPosition;
    float out[kProgramVertexOutputs][4];
    raster.distance = RasterDistance(context, eyeZ);
    if (!CaptureProgramVertex(context, o, out, &raster.distance)) return;
    std::memcpy(raster.color, out[1], sizeof(raster.color));
    std::memcpy(raster.secondaryColor, out[2], sizeof(raster.secondaryColor));
    for (int unit = 0; unit < 8; ++unit) {
        std::memcpy(raster.texCoords[unit], out[3 + unit], sizeof(raster.texCoords[unit]));
    }
    PlaceRasterPosition(context, out[0]);
}

}  // namespace

void SetWindowPosition(GLContext* context, const float* values, int kind) {
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ContextGLState& gl = context->glState;
    RasterPositionState& raster = gl.rasterPosition;
    const ViewportEntry& viewport = gl.viewports.entries[0];
    raster.position[0] = values[0];
    raster.position[1] = values[1];
    if (kind == 2 || values[2] <= 0.0f) {
        raster.position[2] = static_cast<float>(viewport.nearZ);
    } else if (values[2] >= 1.0f) {
        raster.position[2] = static_cast<float>(viewport.farZ);
    } else {
        raster.position[2] = WindowDepth(viewport, static_cast<double>(values[2]));
    }
    raster.position[3] = 1.0f;
    std::memcpy(raster.color, Current(context, kSlotColor), sizeof(raster.color));
    std::memcpy(raster.secondaryColor, Current(context, kSlotSecondaryColor),
                sizeof(raster.secondaryColor));
    raster.index = Current(context, kSlotColorIndex)[0];
    raster.distance =
        gl.fog.coordSource == GL_FOG_COORDINATE ? Current(context, kSlotFogCoord)[0] : 0.0f;
    for (int unit = 0; unit < 8; ++unit) {
        std::memcpy(raster.texCoords[unit], Current(context, 21 + unit), 4 * sizeof(float));
    }
    raster.valid = 1;
    if (gl.renderMode == GL_SELECT) AddRasterPositionHit(context);
}

void (*FindRasterPositionEntryPoint(const char* name))() {
    std::string_view n(name);
    if (n.size() > 3 && n.substr(n.size() - 3) == "ARB" && n.substr(0, 11) == "glWindowPos") {
        n.remove_suffix(3);
    }
    for (const auto& e : kEntries) {
        if (n == e.name) return e.entry;
    }
    return nullptr;
}
