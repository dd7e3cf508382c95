#include "gl/state/raster_state.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_entry_inline.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/shadow_updates.h"

namespace {

constexpr uint64_t kPointMarks =
    kFixedFunctionChanged | kVertexParamsChanged | kRasterModeChanged | kVertexOutputsChanged;

void SetPointSize(float size) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!(size > 0.0f)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (size == context->glState.points.size) return;
    if (!EnterState(context)) return;
    context->glState.points.size = size;
    ComputeEffectivePointSize(context);
    context->glState.fixedVertexParamDirty |= kParamPointSize;
    context->stateWord |= kPointMarks;
}

void SetSampleCoverage(float value, GLboolean invert) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    auto& multisample = context->glState.multisample;
    const float coverage = std::clamp(value, 0.0f, 1.0f);
    const auto inverted = static_cast<decltype(multisample.coverageInvert)>((invert & 0xFF) != 0);
    // A redundant call (the same bits) changes and marks nothing.
    if (std::memcmp(&multisample.coverageValue, &coverage, sizeof(coverage)) == 0 &&
        multisample.coverageInvert == inverted)
        return;
    multisample.coverageValue = coverage;
    multisample.coverageInvert = inverted;
    UpdateHwSampleMask(context);
}

// Point parameters; values already converted to float.
void PointParameter(GLenum pname, const float* values, bool vector, float originValue) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    PointState& points = context->glState.points;
    const float v = values[0];
    if (!vector && v < 0.0f) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    switch (pname) {
        case GL_POINT_SIZE_MIN:
        case GL_POINT_SIZE_MAX:
            if (v < 0.0f) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            (pname == GL_POINT_SIZE_MIN ? points.sizeMin : points.sizeMax) = v;
            ComputeEffectivePointSize(context);
            context->glState.fixedVertexParamDirty |= kParamPointSize;
            break;
        case GL_POINT_FADE_THRESHOLD_SIZE:
            if (v < 0.0f) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            points.fadeThreshold = v;
            context->glState.fixedVertexParamDirty |= kParamPointSize;
            break;
        case GL_POINT_DISTANCE_ATTENUATION:
            if (!vector) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            for (int i = 0; i < 3; ++i) points.distanceAttenuation[i] = values[i];
            ComputeEffectivePointSize(context);
            context->glState.fixedVertexParamDirty |= kParamPointAttenuation;
            break;
        case GL_POINT_SPRITE_COORD_ORIGIN: {
            if (vector || !(originValue > -2147483648.0f && originValue < 2147483648.0f)) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            const auto rounded = static_cast<int64_t>(originValue + 0.5f);
            if (rounded != GL_LOWER_LEFT && rounded != GL_UPPER_LEFT) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            points.spriteOrigin = rounded == GL_LOWER_LEFT ? 1 : 0;
            context->stateWord |=
                kFixedFunctionChanged | kRasterModeChanged | kVertexOutputsChanged;
            return;
        }
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    context->stateWord |= kPointMarks;
}

enum class FogForm { kFloat, kInt, kFixed };

void Fog(GLenum pname, const void* params, FogForm form, bool vector) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (context->request.es1 != 0 && (pname == GL_FOG_INDEX || pname == GL_FOG_COORD_SRC)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const auto number = [&](int i) -> float {
        switch (form) {
            case FogForm::kFloat:
                return static_cast<const GLfloat*>(params)[i];
            case FogForm::kInt:
                return static_cast<float>(static_cast<const GLint*>(params)[i]);
            case FogForm::kFixed:
            default:
                return FixedToFloat(static_cast<const GLfixed*>(params)[i]);
        }
    };
    const auto enumValue = [&]() -> int64_t {
        switch (form) {
            case FogForm::kFloat: {
                const float value = static_cast<const GLfloat*>(params)[0];
                return value > -9.2e18f && value < 9.2e18f ? static_cast<int64_t>(value) : -1;
            }
            case FogForm::kInt:
                return static_cast<const GLint*>(params)[0];
            case FogForm::kFixed:
            default:
                return static_cast<const GLfixed*>(params)[0];
        }
    };
    ContextGLState& gl = context->glState;
    FogState& fog = gl.fog;
    switch (pname) {
        case GL_FOG_INDEX:
            fog.index = number(0);
            context->stateWord |= kFogChanged;
            return;
        case GL_FOG_DENSITY:
        case GL_FOG_START:
        case GL_FOG_END: {
            const float v = number(0);
            if (pname == GL_FOG_DENSITY) {
                if (v < 0.0f) {
                    RecordGLError(context, GL_INVALID_VALUE);
                    return;
                }
                fog.density = v;
            } else {
                (pname == GL_FOG_START ? fog.start : fog.end) = v;
                fog.reciprocalRange = fog.start == fog.end ? 0.0f : 1.0f / (fog.end - fog.start);
            }
            gl.fixedVertexParamDirty |= kParamFog;
            gl.fixedFragmentParamDirty |= kParamFog;
            context->stateWord |= kVertexParamsChanged | kFragmentParamsChanged | kFogChanged;
            return;
        }
        case GL_FOG_MODE: {
            const int64_t mode = enumValue();
            const int32_t code = mode == GL_LINEAR ? 0
                                 : mode == GL_EXP  ? 1
                                 : mode == GL_EXP2 ? 2
                                                   : -1;
            if (code < 0) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            fog.mode = code;
            context->stateWord |= kFogChanged;
            return;
        }
        case GL_FOG_COORD_SRC: {
            const int64_t source = enumValue();
            if (source != GL_FOG_COORD && source != GL_FRAGMENT_DEPTH) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            fog.coordSource = static_cast<GLenum>(source);
            context->stateWord |= kFixedFunctionChanged | kFogChanged;
            return;
        }
        case GL_FOG_COLOR:
            if (!vector) break;
            for (int i = 0; i < 4; ++i) {
                fog.color[i] = form == FogForm::kInt
                                   ? IntColorToFloat(static_cast<const GLint*>(params)[i])
                                   : number(i);
            }
            gl.fixedVertexParamDirty |= kParamFogColor;
            gl.fixedFragmentParamDirty |= kParamFogColor;
            context->stateWord |= kVertexParamsChanged | kFragmentParamsChanged;
            // The fixed-function fragment stage reads the colour from the
            // hardware fog block, which validation does not refresh.
            UpdateHwFogColor(context);
            context->stateWord |= kFogChanged;
            return;
        default:
            break;
    }
    RecordGLError(context, GL_INVALID_ENUM);
}

bool HintAllowed(const GLContext* context, GLenum target) {
    const ContextRequest& request = context->request;
    if (request.es != 0) {
        if (target == GL_GENERATE_MIPMAP_HINT || target == GL_FRAGMENT_SHADER_DERIVATIVE_HINT) {
            return true;
        }
        return request.es1 != 0 &&
               (target == GL_PERSPECTIVE_CORRECTION_HINT || target == GL_POINT_SMOOTH_HINT ||
                target == GL_LINE_SMOOTH_HINT || target == GL_FOG_HINT);
    }
    return true;
}

int HintSlot(GLenum target) {
    switch (target) {
        case GL_PERSPECTIVE_CORRECTION_HINT:
            return kHintPerspectiveCorrection;
        case GL_POINT_SMOOTH_HINT:
            return kHintPointSmooth;
        case GL_LINE_SMOOTH_HINT:
            return kHintLineSmooth;
        case GL_POLYGON_SMOOTH_HINT:
            return kHintPolygonSmooth;
        case GL_FOG_HINT:
            return kHintFog;
        case GL_CLIP_VOLUME_CLIPPING_HINT_EXT:
            return kHintClipVolumeClipping;
        case GL_TEXTURE_COMPRESSION_HINT:
            return kHintTextureCompression;
        case GL_GENERATE_MIPMAP_HINT:
            return kHintGenerateMipmap;
        case GL_FRAGMENT_SHADER_DERIVATIVE_HINT:
            return kHintFragmentShaderDerivative;
        default:
            return -1;
    }
}

}  // namespace

namespace gl {

void glPointSize(GLfloat size) {
    SetPointSize(size);
}

void glPointSizex(GLfixed size) {
    SetPointSize(FixedToFloat(size));
}

void glLineWidth(GLfloat width) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (width > 1.0f) {
        if (context->request.forwardCompatible30OrLater != 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        if (context->debugOutput.enabled != 0) {
            InsertDebugMessageV(&context->debugOutput, context, kDebugSourceApi,
                                kDebugTypeDeprecatedBehavior, 2, kDebugSeverityMedium,
                                "Wide lines have been deprecated. glLineWidth set to %f. "
                                "glLineWidth with width greater than 1.0 will generate "
                                "GL_INVALID_VALUE error in future versions",
                                static_cast<double>(width));
        }
    }
    if (!(width > 0.0f)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    LineState& lines = context->glState.lines;
    if (width == lines.width) return;
    if (!EnterState(context)) return;
    lines.width = width;
    const RasterLimits& limits = context->glState.limits;
    // Held to the limit before the conversion, which a width past the 32-bit
    // range would make undefined; the same result for every width below it.
    lines.aliasedWidth =
        width < 1.0f ? 1
                     : static_cast<int32_t>(std::min(
                           width + 0.5f, static_cast<float>(limits.maxAliasedLineWidth)));
    const float minimum = limits.minSmoothLineWidth;
    const float maximum = limits.maxSmoothLineWidth;
    if (width <= minimum) {
        lines.smoothWidth = minimum;
    } else if (width >= maximum) {
        lines.smoothWidth = maximum;
    } else {
        const float granularity = limits.lineWidthGranularity;
        lines.smoothWidth =
            minimum + std::trunc((width - minimum) / granularity + 0.5f) * granularity;
    }
    UpdateHwLineWidth(context);
}

void glLineWidthx(GLfixed width) {
    glLineWidth(FixedToFloat(width));
}

void glLineStipple(GLint factor, GLushort pattern) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const auto repeat = static_cast<int16_t>(std::clamp(factor, 1, 256));
    LineState& lines = context->glState.lines;
    // A redundant call changes and marks nothing.
    if (lines.stippleRepeat == repeat && lines.stipplePattern == pattern) return;
    lines.stippleRepeat = repeat;
    lines.stipplePattern = pattern;
    UpdateHwLineStipple(context);
}

void glPolygonMode(GLenum face, GLenum mode) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const uint32_t code = mode - GL_POINT;
    if (code > 2) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const bool removed = context->request.deprecatedRemoved != 0;
    if (face != GL_FRONT_AND_BACK && (removed || (face != GL_FRONT && face != GL_BACK))) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    PolygonState& polygon = context->glState.polygon;
    const int32_t value = static_cast<int32_t>(code);
    // A redundant call changes and marks nothing.
    if ((face == GL_BACK || polygon.frontMode == value) &&
        (face == GL_FRONT || polygon.backMode == value))
        return;
    const auto touchesPoint = [&](int32_t old) { return old != value && (old == 0 || value == 0); };
    bool pointChange = false;
    if (face != GL_BACK) pointChange = pointChange || touchesPoint(polygon.frontMode);
    if (face != GL_FRONT) pointChange = pointChange || touchesPoint(polygon.backMode);
    if (pointChange) context->stateWord |= kRasterModeChanged | kFixedFunctionChanged;
    if (face != GL_BACK) polygon.frontMode = value;
    if (face != GL_FRONT) polygon.backMode = value;
    uint32_t& flags = context->glState.vertexPathFlags;
    flags = polygon.frontMode == 2 && polygon.backMode == 2 ? (flags & ~kVertexPathNonFill)
                                                            : (flags | kVertexPathNonFill);
    context->stateWord |= kFixedFunctionChanged;
    UpdateHwPolygonMode(context);
}

void glPolygonOffset(GLfloat factor, GLfloat units) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    PolygonState& polygon = context->glState.polygon;
    // A redundant call (the same bits) changes and marks nothing.
    if (std::memcmp(&polygon.offsetFactor, &factor, sizeof(factor)) == 0 &&
        std::memcmp(&polygon.offsetUnits, &units, sizeof(units)) == 0)
        return;
    polygon.offsetFactor = factor;
    polygon.offsetUnits = units;
    UpdateHwPolygonOffset(context);
}

void glPolygonOffsetx(GLfixed factor, GLfixed units) {
    glPolygonOffset(FixedToFloat(factor), FixedToFloat(units));
}

void glPolygonStipple(const GLubyte* mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    // A 32 x 32 bitmap under the unpack state; with a pixel unpack buffer
    // bound (and no list executing) `mask` is an offset into it.
    const void* source = mask;
    const GLenum error =
        ResolveClientImageBuffer(context, kPixelUnpackBufferIndex, kUnpackDirection, 32, 32,
                                 kTypeBitmap, kFormatColorIndex, false, &source);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    if (source == nullptr) return;
    // A replayed list installs the store of its own copy as the active one.
    PixelContext& pixel = context->pixelStore;
    const PixelStoreState* active = pixel.current;
    const PixelStoreState& unpack = active != nullptr ? *active : pixel.unpack;
    PixelImageDescriptor image{};
    if (!DescribeClientPixelImage(context, &image, 32, 32, kTypeBitmap, kFormatColorIndex, &unpack,
                                  source)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    uint8_t rows[32 * 4];
    pixel.current = &unpack;
    UnpackBitmapRows(context, 32, 32, image.pixels, rows);
    pixel.current = active;
    // One word a row, the row's first pixel in bit 31.
    for (int r = 0; r < 32; ++r) {
        const uint8_t* b = rows + 4 * r;
        context->glState.polygon.stipple[r] =
            uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
    UpdateHwPolygonStipple(context);
}

void glShadeModel(GLenum mode) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (mode != GL_FLAT && mode != GL_SMOOTH) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int32_t model = mode == GL_FLAT ? 0 : 1;
    if (context->glState.shadeModel == model) return;
    context->glState.shadeModel = model;
    UpdateHwShadeModel(context);
}

void glCullFace(GLenum mode) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t code = mode == GL_FRONT            ? 0
                         : mode == GL_BACK           ? 1
                         : mode == GL_FRONT_AND_BACK ? 2
                                                     : -1;
    if (code < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (context->glState.polygon.cullFace == code) return;
    context->glState.polygon.cullFace = code;
    UpdateHwCullMode(context);
}

void glFrontFace(GLenum mode) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (mode != GL_CW && mode != GL_CCW) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int32_t front = mode == GL_CW ? 0 : 1;
    if (context->glState.polygon.frontFace == front) return;
    context->glState.polygon.frontFace = front;
    UpdateHwFrontFace(context);
}

void glHint(GLenum target, GLenum mode) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (!HintAllowed(context, target) ||
        (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (context->request.deprecatedRemoved != 0 &&
        (target == GL_PERSPECTIVE_CORRECTION_HINT || target == GL_POINT_SMOOTH_HINT ||
         target == GL_FOG_HINT || target == GL_GENERATE_MIPMAP_HINT)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int index = HintSlot(target);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    context->glState.hints[index] = mode;
}

void glSampleCoverage(GLclampf value, GLboolean invert) {
    SetSampleCoverage(value, invert);
}

void glSampleCoveragex(GLfixed value, GLboolean invert) {
    SetSampleCoverage(FixedToFloat(value), invert);
}

void glMinSampleShading(GLfloat value) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    context->glState.multisample.minSampleShading = std::clamp(value, 0.0f, 1.0f);
    UpdateHwSampleShading(context);
}

void glSampleMaski(GLuint index, GLbitfield mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (index != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    context->glState.multisample.sampleMask = mask;
    UpdateHwSampleMask(context);
}

void glPointParameterfv(GLenum pname, const GLfloat* params) {
    PointParameter(pname, params, true, 0.0f);
}

void glPointParameteriv(GLenum pname, const GLint* params) {
    const int count = pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1;
    float values[3] = {};
    for (int i = 0; i < count; ++i) values[i] = static_cast<float>(params[i]);
    PointParameter(pname, values, true, 0.0f);
}

void glPointParameterxv(GLenum pname, const GLfixed* params) {
    const int count = pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1;
    float values[3] = {};
    for (int i = 0; i < count; ++i) values[i] = FixedToFloat(params[i]);
    PointParameter(pname, values, true, 0.0f);
}

void glPointParameterf(GLenum pname, GLfloat param) {
    PointParameter(pname, &param, false, param);
}

void glPointParameteri(GLenum pname, GLint param) {
    const float value = static_cast<float>(param);
    PointParameter(pname, &value, false, value);
}

void glPointParameterx(GLenum pname, GLfixed param) {
    const float value = FixedToFloat(param);
    PointParameter(pname, &value, false, value);
}

void glFogfv(GLenum pname, const GLfloat* params) {
    Fog(pname, params, FogForm::kFloat, true);
}
void glFogiv(GLenum pname, const GLint* params) {
    Fog(pname, params, FogForm::kInt, true);
}
void glFogxv(GLenum pname, const GLfixed* params) {
    Fog(pname, params, FogForm::kFixed, true);
}
void glFogf(GLenum pname, GLfloat param) {
    Fog(pname, &param, FogForm::kFloat, false);
}
void glFogi(GLenum pname, GLint param) {
    Fog(pname, &param, FogForm::kInt, false);
}
void glFogx(GLenum pname, GLfixed param) {
    Fog(pname, &param, FogForm::kFixed, false);
}

}  // namespace gl
