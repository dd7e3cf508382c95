#include "gl/state/state_query_switch.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/core/shader_program_object.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/query/gpu_ticks.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/extension_index.h"
#include "gl/state/state_entry.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"
#include "os/os_device.h"

namespace gl_program {
GLhandleARB glGetHandleARB(GLenum pname);
}  // namespace gl_program

namespace {

// ---- conditions ----

bool Has(const GLContext* context, int index) {
    return context->extensionEnables[index] != 0;
}

bool Desktop40OrLater(const GLContext* context) {
    return context->request.es == 0 && context->request.kind >= kVersionRowGl40;
}

bool Desktop32OrLater(const GLContext* context) {
    return context->request.core32OrLater != 0 || context->request.compatibility32OrLater != 0;
}

}  // namespace

bool StateConditionHolds(const GLContext* c, StateCondition condition) {
    using enum StateCondition;
    const ContextRequest& api = c->request;
    switch (condition) {
        case None:
            return true;
        case ProvokingVertex:
            return Has(c, Ext("GL_ARB_provoking_vertex"));
        case Es1BlendFuncSeparate:
            return api.es1 == 0 || Has(c, Ext("GL_OES_blend_func_separate"));
        case Es1BlendSubtract:
            return api.es1 == 0 || Has(c, Ext("GL_OES_blend_subtract"));
        case Es1BlendEquationSeparate:
            return api.es1 == 0 || Has(c, Ext("GL_OES_blend_equation_separate"));
        case BlendColor:
            return api.es != 0 || Has(c, Ext("GL_EXT_blend_color"));
        case SampleShading:
            return Has(c, Ext("GL_ARB_sample_shading")) || Desktop40OrLater(c);
        case OesMatrixGet:
            return Has(c, Ext("GL_OES_matrix_get"));
        case TextureInteger:
            return Has(c, Ext("GL_EXT_texture_integer"));
        case PackedFloat:
            return Has(c, Ext("GL_EXT_packed_float"));
        case TextureRectangle:
            return Has(c, Ext("GL_ARB_texture_rectangle")) ||
                   Has(c, Ext("GL_EXT_texture_rectangle"));
        case EglImageExternal:
            return Has(c, Ext("GL_OES_EGL_image_external"));
        case CubeMapArray:
            return Has(c, Ext("GL_ARB_texture_cube_map_array"));
        case SeamlessCubeMap:
            return Has(c, Ext("GL_ARB_seamless_cube_map"));
        case PointSizeArray:
            return Has(c, Ext("GL_OES_point_size_array"));
        case AtomicCounters:
            return api.es31OrLater != 0 || Has(c, Ext("GL_ARB_shader_atomic_counters"));
        case StorageBuffers:
            return api.es31OrLater != 0 || Has(c, Ext("GL_ARB_shader_storage_buffer_object"));
        case ComputeShader:
            return api.es31OrLater != 0 || Has(c, Ext("GL_ARB_compute_shader"));
        case PrimitiveRestart:
            return Has(c, Ext("GL_NV_primitive_restart"));
        case SeparateShaderObjects:
            return api.es31OrLater != 0 || Has(c, Ext("GL_ARB_separate_shader_objects")) ||
                   Has(c, Ext("GL_EXT_separate_shader_objects"));
        case Tessellation:
            return Has(c, Ext("GL_ARB_tessellation_shader"));
        case ArbDebugOutput:
            return Has(c, Ext("GL_ARB_debug_output"));
        case KhrDebug:
            return Has(c, Ext("GL_KHR_debug"));
        case Desktop32:
            return Desktop32OrLater(c);
        case Desktop32OrEs3:
            return Desktop32OrLater(c) || api.es3OrLater != 0;
        case DesktopOrEs3:
            return api.es == 0 || api.es3OrLater != 0;
        case GeometryShader4:
            return Has(c, Ext("GL_ARB_geometry_shader4")) || Has(c, Ext("GL_EXT_geometry_shader4"));
        case GpuShader5:
            return Has(c, Ext("GL_ARB_gpu_shader5")) || Desktop40OrLater(c);
        case VertexStreams:
            return Has(c, Ext("GL_ARB_gpu_shader5")) || Has(c, Ext("GL_ARB_transform_feedback3")) ||
                   Desktop40OrLater(c);
        case TransformFeedback3:
            return Has(c, Ext("GL_ARB_transform_feedback3")) || Desktop40OrLater(c);
        case ShaderSubroutine:
            return Has(c, Ext("GL_ARB_shader_subroutine")) || Desktop40OrLater(c);
        case TextureGather:
            return Has(c, Ext("GL_ARB_texture_gather"));
        case ImageLoadStore:
            return api.es31OrLater != 0 || Has(c, Ext("GL_ARB_shader_image_load_store"));
        case FramebufferNoAttachments:
            return Has(c, Ext("GL_ARB_framebuffer_no_attachments"));
        case PerfQueries:
            return Has(c, Ext("GL_QUELT_performance_queries"));
        case ProgramBinary:
            return Has(c, Ext("GL_ARB_get_program_binary")) ||
                   Has(c, Ext("GL_OES_get_program_binary"));
    }
    return false;
}

namespace {

// ---- the accessors ----

#define ACCESSOR(name) GLenum name(GLContext* context, const StateRow& row, StateValue* v)

constexpr GLenum kCompareFunctions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
constexpr GLenum kStencilOps[] = {GL_ZERO, GL_KEEP,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr GLenum kBlendFactors[] = {GL_ZERO,
                                    GL_ONE,
                                    GL_SRC_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,
                                    GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,
                                    GL_DST_COLOR,
                                    GL_ONE_MINUS_DST_COLOR,
                                    GL_SRC_ALPHA_SATURATE,
                                    GL_CONSTANT_COLOR,
                                    GL_ONE_MINUS_CONSTANT_COLOR,
                                    GL_CONSTANT_ALPHA,
                                    GL_ONE_MINUS_CONSTANT_ALPHA,
                                    GL_SRC1_COLOR,
                                    GL_ONE_MINUS_SRC1_COLOR,
                                    GL_SRC1_ALPHA,
                                    GL_ONE_MINUS_SRC1_ALPHA};
constexpr GLenum kBlendEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                      GL_MIN, GL_MAX};
constexpr GLenum kFaces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
constexpr GLenum kFrontFaces[] = {GL_CW, GL_CCW};
constexpr GLenum kShadeModels[] = {GL_FLAT, GL_SMOOTH};
constexpr GLenum kPolygonModes[] = {GL_POINT, GL_LINE, GL_FILL};
constexpr GLenum kFogModes[] = {GL_LINEAR, GL_EXP, GL_EXP2};
constexpr GLenum kColorMaterialParameters[] = {
    GL_EMISSION,      GL_AMBIENT,  GL_DIFFUSE, GL_SPECULAR, GL_AMBIENT_AND_DIFFUSE,
    GL_COLOR_INDEXES, GL_SHININESS};
constexpr GLenum kProvokingVertices[] = {GL_FIRST_VERTEX_CONVENTION, GL_LAST_VERTEX_CONVENTION};
constexpr GLenum kSpriteOrigins[] = {GL_UPPER_LEFT, GL_LOWER_LEFT};

// A stored code through its table; a code outside it answers 0.
template <size_t N>
uint32_t Translate(const GLenum (&table)[N], int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : 0;
}

}  // namespace

uint32_t BlendFactorEnum(int32_t code) {
    return Translate(kBlendFactors, code);
}

uint32_t BlendEquationEnum(int32_t code) {
    return Translate(kBlendEquations, code);
}

namespace {

void SetFloats(StateValue* v, const float* values, int count) {
    std::memcpy(v->f, values, sizeof(float) * static_cast<size_t>(count));
}

ContextGLState& Gl(GLContext* context) {
    return context->glState;
}

int32_t ActiveUnit(const GLContext* context) {
    return context->glState.textures.activeTextureUnit;
}

// The per-unit legacy state exists for units 0 to 7.
bool LegacyUnitValid(const GLContext* context) {
    return ActiveUnit(context) <= 7;
}

ACCESSOR(Constant) {
    switch (row.kind) {
        case StateKind::F:
            v->f[0] = static_cast<float>(row.constant);
            break;
        case StateKind::U:
            v->u[0] = static_cast<uint32_t>(row.constant);
            break;
        case StateKind::B:
            v->b[0] = row.constant != 0.0 ? 1 : 0;
            break;
        default:
            v->s[0] = static_cast<int32_t>(row.constant);
            break;
    }
    (void)context;
    return GL_NO_ERROR;
}

// The current attribute of a slot: the stored components, then the defaults.
void CurrentAttribute(const GLContext* context, uint32_t slot, int count, StateValue* v) {
    std::memcpy(v->f, context->bufferState.currentValues[slot], sizeof(float) * count);
}

ACCESSOR(CurrentColor) {
    CurrentAttribute(context, kSlotColor, 4, v);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CurrentSecondaryColor) {
    CurrentAttribute(context, kSlotSecondaryColor, 3, v);
    v->f[3] = 1.0f;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CurrentIndex) {
    v->f[0] = context->immediate.currentIndex;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CurrentNormal) {
    CurrentAttribute(context, kSlotNormal, 3, v);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CurrentTexCoord) {
    if (!LegacyUnitValid(context)) return GL_INVALID_OPERATION;
    CurrentAttribute(context, kSlotTexCoord0 + static_cast<uint32_t>(ActiveUnit(context)), 4, v);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CurrentFogCoord) {
    const bool set = (context->bufferState.currentSetMask >> kSlotFogCoord & 1u) != 0;
    v->f[0] = 0.0f;
    if (set) CurrentAttribute(context, kSlotFogCoord, 1, v);
    (void)row;
    return GL_NO_ERROR;
}

// The current flag: the value the edge-flag stream's current vertex holds,
// kept without reading the stream.
ACCESSOR(CurrentEdgeFlag) {
    v->b[0] = context->bufferState.currentValues[kSlotEdgeFlag][0] != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(RasterColor) {
    const RasterPositionState& raster = Gl(context).rasterPosition;
    SetFloats(v, row.argument == 0 ? raster.color : raster.secondaryColor, 4);
    return GL_NO_ERROR;
}

ACCESSOR(RasterScalar) {
    const RasterPositionState& raster = Gl(context).rasterPosition;
    v->f[0] = row.argument == 0 ? raster.index : raster.distance;
    return GL_NO_ERROR;
}

ACCESSOR(RasterPosition) {
    SetFloats(v, Gl(context).rasterPosition.position, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(RasterPositionValid) {
    v->b[0] = Gl(context).rasterPosition.valid != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(RasterTexCoord) {
    if (!LegacyUnitValid(context)) return GL_INVALID_OPERATION;
    SetFloats(v, Gl(context).rasterPosition.texCoords[ActiveUnit(context)], 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PointParameter) {
    const PointState& points = Gl(context).points;
    const float values[4] = {points.size, points.sizeMin, points.sizeMax, points.fadeThreshold};
    v->f[0] = values[row.argument];
    return GL_NO_ERROR;
}

ACCESSOR(PointAttenuation) {
    SetFloats(v, Gl(context).points.distanceAttenuation, 3);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PointSprite) {
    v->b[0] = IsEnabled(Gl(context), kEnablePointSprite) ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PointSpriteOrigin) {
    v->u[0] = Translate(kSpriteOrigins, Gl(context).points.spriteOrigin);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LineWidth) {
    v->f[0] = Gl(context).lines.width;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LineStipplePattern) {
    v->s[0] = Gl(context).lines.stipplePattern;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LineStippleRepeat) {
    v->s[0] = Gl(context).lines.stippleRepeat;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PolygonMode) {
    const PolygonState& polygon = Gl(context).polygon;
    v->u[0] = Translate(kPolygonModes, polygon.frontMode);
    v->u[1] = Translate(kPolygonModes, polygon.backMode);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CullFaceMode) {
    v->u[0] = Translate(kFaces, Gl(context).polygon.cullFace);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(FrontFace) {
    v->u[0] = Translate(kFrontFaces, Gl(context).polygon.frontFace);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PolygonOffset) {
    const PolygonState& polygon = Gl(context).polygon;
    v->f[0] = row.argument == 0 ? polygon.offsetFactor : polygon.offsetUnits;
    return GL_NO_ERROR;
}

ACCESSOR(ProvokingVertex) {
    v->u[0] = Translate(kProvokingVertices, static_cast<int32_t>(context->draw.provokingVertex));
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ClipOrigin) {
    v->u[0] = Gl(context).clip.origin;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ClipDepthMode) {
    v->u[0] = static_cast<uint32_t>(Gl(context).clip.depthMode);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LightModelFlag) {
    const LightModelState& model = Gl(context).lighting.model;
    v->b[0] = (row.argument == 0 ? model.localViewer : model.twoSide) != 0 ? 1 : 0;
    return GL_NO_ERROR;
}

ACCESSOR(LightModelAmbient) {
    SetFloats(v, Gl(context).lighting.model.ambient, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LightModelColorControl) {
    v->u[0] = Gl(context).lighting.model.colorControl;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ShadeModel) {
    v->u[0] = Translate(kShadeModels, Gl(context).shadeModel);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ColorMaterialFace) {
    v->u[0] = Translate(kFaces, Gl(context).lighting.colorMaterial.face);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ColorMaterialParameter) {
    v->u[0] = Translate(kColorMaterialParameters, Gl(context).lighting.colorMaterial.parameter);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(FogScalar) {
    const FogState& fog = Gl(context).fog;
    const float values[4] = {fog.index, fog.density, fog.start, fog.end};
    v->f[0] = values[row.argument];
    return GL_NO_ERROR;
}

ACCESSOR(FogMode) {
    v->u[0] = Translate(kFogModes, Gl(context).fog.mode);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(FogColor) {
    SetFloats(v, Gl(context).fog.color, 4);
    ClampQueriedColor(context, v->f, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(FogCoordSource) {
    v->u[0] = Gl(context).fog.coordSource;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ColorClamp) {
    const ColorClampState& clamp = Gl(context).colorClamp;
    const int32_t values[3] = {clamp.vertexClamp, static_cast<int32_t>(clamp.fragmentClamp),
                               static_cast<int32_t>(clamp.readClamp)};
    v->s[0] = values[row.argument];
    return GL_NO_ERROR;
}

ACCESSOR(DepthRange) {
    const ViewportEntry& viewport = Gl(context).viewports.entries[0];
    v->d[0] = viewport.nearZ;
    v->d[1] = viewport.farZ;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DepthClearValue) {
    v->d[0] = Gl(context).depth.clearDepth;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DepthWriteMask) {
    v->b[0] = Gl(context).depth.writeMask != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DepthFunc) {
    v->u[0] = Translate(kCompareFunctions, Gl(context).depth.function);
    (void)row;
    return GL_NO_ERROR;
}

// The front record of the stencil set in use: the active-face set while
// two-sided stencil is on.
int StencilSetBase(const GLContext* context) {
    return IsEnabled(context->glState, kEnableStencilTwoSide) ? kStencilActiveFront : kStencilFront;
}

const StencilFaceState& ActiveStencilRecord(const GLContext* context) {
    const StencilState& stencil = context->glState.stencil;
    return stencil.faces[StencilSetBase(context) + (stencil.activeFace != 0 ? 1 : 0)];
}

// Function, fail, depth-fail and pass in the row order of the enums.
uint32_t StencilCode(const StencilFaceState& face, int field) {
    switch (field) {
        case 0:
            return Translate(kCompareFunctions, face.function);
        case 1:
            return Translate(kStencilOps, face.fail);
        case 2:
            return Translate(kStencilOps, face.depthFail);
        default:
            return Translate(kStencilOps, face.pass);
    }
}

// Reference, value mask and write mask in the row order of the enums.
uint32_t StencilWord(const StencilFaceState& face, int field) {
    switch (field) {
        case 0:
            return static_cast<uint32_t>(face.reference);
        case 1:
            return static_cast<uint32_t>(face.valueMask);
        default:
            return static_cast<uint32_t>(face.writeMask);
    }
}

ACCESSOR(StencilFaceCode) {
    v->u[0] = StencilCode(ActiveStencilRecord(context), row.argument);
    return GL_NO_ERROR;
}

ACCESSOR(StencilFaceWord) {
    v->u[0] = StencilWord(ActiveStencilRecord(context), row.argument);
    return GL_NO_ERROR;
}

// GL_STENCIL_BACK_FUNC, _FAIL, _PASS_DEPTH_FAIL, _PASS_DEPTH_PASS, _REF,
// _VALUE_MASK and _WRITEMASK of the back record.
ACCESSOR(StencilBackField) {
    const StencilFaceState& back = Gl(context).stencil.faces[StencilSetBase(context) + 1];
    v->u[0] =
        row.argument < 4 ? StencilCode(back, row.argument) : StencilWord(back, row.argument - 4);
    return GL_NO_ERROR;
}

ACCESSOR(StencilClearValue) {
    v->u[0] = static_cast<uint32_t>(Gl(context).stencil.clearStencil);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ActiveStencilFace) {
    v->u[0] = Gl(context).stencil.activeFace == 0 ? GL_FRONT : GL_BACK;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(AlphaTestFunc) {
    v->u[0] = Translate(kCompareFunctions, Gl(context).blend.alphaFunction);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(AlphaTestRef) {
    v->f[0] = Gl(context).blend.alphaReference;
    ClampQueriedColor(context, v->f, 1);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(BlendFactor) {
    const BlendState& blend = Gl(context).blend;
    v->u[0] =
        Translate(kBlendFactors, row.argument == 0 ? blend.sourceRgb[0] : blend.destinationRgb[0]);
    return GL_NO_ERROR;
}

// GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA
// in enum order: DST_RGB, SRC_RGB, DST_ALPHA, SRC_ALPHA.
ACCESSOR(BlendFactorSeparate) {
    const BlendState& blend = Gl(context).blend;
    int32_t code = 0;
    switch (row.pname) {
        case GL_BLEND_SRC_RGB:
            code = blend.sourceRgb[0];
            break;
        case GL_BLEND_DST_RGB:
            code = blend.destinationRgb[0];
            break;
        case GL_BLEND_SRC_ALPHA:
            code = blend.sourceAlpha[0];
            break;
        default:
            code = blend.destinationAlpha[0];
            break;
    }
    v->u[0] = Translate(kBlendFactors, code);
    return GL_NO_ERROR;
}

ACCESSOR(BlendEquationRgb) {
    v->u[0] = Translate(kBlendEquations, Gl(context).blend.equationRgb[0]);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(BlendEquationAlpha) {
    v->u[0] = Translate(kBlendEquations, Gl(context).blend.equationAlpha[0]);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(BlendColor) {
    SetFloats(v, Gl(context).blend.blendColor, 4);
    ClampQueriedColor(context, v->f, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LogicOpMode) {
    v->u[0] = GL_CLEAR + static_cast<uint32_t>(Gl(context).blend.logicOp);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ColorClearValue) {
    SetFloats(v, Gl(context).blend.clearColor, 4);
    ClampQueriedColor(context, v->f, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ColorWriteMask) {
    for (int i = 0; i < 4; ++i) v->b[i] = Gl(context).colorMask.channels[0][i] != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(IndexClearValue) {
    v->f[0] = Gl(context).blend.clearIndex;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(IndexWriteMask) {
    v->s[0] = Gl(context).blend.indexMask;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(AccumClearValue) {
    SetFloats(v, Gl(context).depth.clearAccum, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(SampleCoverageValue) {
    v->f[0] = Gl(context).multisample.coverageValue;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(SampleCoverageInvert) {
    v->b[0] = Gl(context).multisample.coverageInvert != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(SampleShading) {
    v->b[0] = (Gl(context).enables.multisample & kSampleShading) != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MinSampleShading) {
    v->f[0] = Gl(context).multisample.minSampleShading;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(RasterizerDiscard) {
    v->b[0] = IsEnabled(Gl(context), kEnableRasterizerDiscard) ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(FramebufferSrgb) {
    v->b[0] = context->framebufferState.framebufferSrgbEnabled != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MatrixMode) {
    v->u[0] = Gl(context).matrixMode;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(Viewport) {
    const ViewportEntry& viewport = Gl(context).viewports.entries[0];
    const float values[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    SetFloats(v, values, 4);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ScissorBox) {
    std::memcpy(v->s, Gl(context).scissors[0], sizeof(int32_t) * 4);
    (void)row;
    return GL_NO_ERROR;
}

int64_t StackDepthOf(const MatrixStack& stack) {
    if (stack.top == nullptr || stack.base == nullptr) return 0;
    return static_cast<int64_t>(stack.top - stack.base) + 1;
}

// Argument 0 modelview, 1 projection, 2 the active unit's texture stack;
// null with the unit above 7.
const MatrixStack* SelectedStack(const GLContext* context, int argument) {
    const MatrixStacks& stacks = context->glState.matrices;
    switch (argument) {
        case 0:
            return &stacks.modelview;
        case 1:
            return &stacks.projection;
        default:
            return LegacyUnitValid(context) ? &stacks.texture[ActiveUnit(context)] : nullptr;
    }
}

// The matrix as GL answers it (column by column, as it is held), or its
// transpose.
[[gnu::always_inline]] inline void SetMatrix(StateValue* v, const MatrixStack& stack,
                                             bool transpose) {
    const float* m = StackTop(stack).m;
    if (!transpose) {
        std::memcpy(v->f, m, sizeof(float) * 16);
        return;
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) v->f[4 * r + c] = m[4 * c + r];
    }
}

ACCESSOR(StackDepth) {
    const MatrixStack* stack = SelectedStack(context, row.argument);
    if (stack == nullptr) return GL_INVALID_OPERATION;
    v->c[0] = StackDepthOf(*stack);
    return GL_NO_ERROR;
}

ACCESSOR(StackMatrix) {
    const MatrixStack* stack = SelectedStack(context, row.argument);
    if (stack == nullptr) return GL_INVALID_OPERATION;
    SetMatrix(v, *stack, false);
    return GL_NO_ERROR;
}

ACCESSOR(StackMatrixTransposed) {
    const MatrixStack* stack = SelectedStack(context, row.argument);
    if (stack == nullptr) return GL_INVALID_OPERATION;
    SetMatrix(v, *stack, true);
    return GL_NO_ERROR;
}

ACCESSOR(CurrentMatrix) {
    const MatrixStack* stack = Gl(context).matrices.current;
    if (stack == nullptr) return GL_INVALID_OPERATION;
    SetMatrix(v, *stack, row.argument != 0);
    return GL_NO_ERROR;
}

ACCESSOR(CurrentStackDepth) {
    const MatrixStack* stack = Gl(context).matrices.current;
    if (stack == nullptr) return GL_INVALID_OPERATION;
    v->c[0] = StackDepthOf(*stack);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MatrixFloatBits) {
    const MatrixStack* stack = SelectedStack(context, row.argument);
    if (stack == nullptr) return GL_INVALID_OPERATION;
    SetMatrix(v, *stack, false);
    v->kind = StateKind::FloatBits;
    return GL_NO_ERROR;
}

// ---- framebuffers ----

Framebuffer* DrawFramebuffer(const GLContext* context) {
    return ContextDrawFramebuffer(context);
}

bool DrawIsWindowSystem(const GLContext* context) {
    const Framebuffer* framebuffer = DrawFramebuffer(context);
    return framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer);
}

// The drawable's format for the window-system framebuffer, else the
// framebuffer object's record.
const FramebufferFormat* DrawFormat(const GLContext* context) {
    if (DrawIsWindowSystem(context) && context->drawHolder != nullptr) {
        return &context->drawHolder->format;
    }
    const Framebuffer* framebuffer = DrawFramebuffer(context);
    return framebuffer != nullptr ? &framebuffer->format : nullptr;
}

uint32_t DrawBufferValue(const GLContext* context, int index) {
    const DrawBufferState& state = context->drawBufferState;
    if (state.fromList == 0) {
        if (index != 0) return GL_NONE;
        const Framebuffer* framebuffer = DrawFramebuffer(context);
        return framebuffer != nullptr ? framebuffer->lastSingleDrawBuffer : state.windowBuffers[0];
    }
    if (DrawIsWindowSystem(context)) return state.windowBuffers[index];
    return DrawFramebuffer(context)->drawBuffers[index];
}

ACCESSOR(DrawBuffer) {
    v->u[0] = DrawBufferValue(context, 0);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DrawBufferIndexed) {
    v->u[0] = DrawBufferValue(context, row.argument + 1);
    return GL_NO_ERROR;
}

ACCESSOR(DrawBufferOutOfRange) {
    (void)context;
    (void)row;
    (void)v;
    return kStateZeroFirstThenInvalidEnum;
}

ACCESSOR(ReadBuffer) {
    const Framebuffer* framebuffer = ContextReadFramebuffer(context);
    if (framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer)) {
        v->u[0] = context->drawBufferState.windowReadMode;
    } else {
        v->u[0] = framebuffer->readBuffer;
    }
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(AuxBuffers) {
    const FramebufferFormat* format = DrawFormat(context);
    v->s[0] = format != nullptr ? format->auxBuffers : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(IndexMode) {
    const FramebufferFormat* format = DrawFormat(context);
    v->b[0] = format != nullptr && format->rgbaMode == 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(RgbaMode) {
    const FramebufferFormat* format = DrawFormat(context);
    v->b[0] = format != nullptr && format->rgbaMode != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DoubleBuffer) {
    const FramebufferFormat* format = DrawFormat(context);
    v->b[0] = DrawIsWindowSystem(context) && format != nullptr && format->doubleBuffered != 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(IndexBits) {
    const FramebufferFormat* format = DrawFormat(context);
    v->s[0] = format != nullptr ? format->indexBits : 0;
    (void)row;
    return GL_NO_ERROR;
}

const SurfaceFormatDescriptor* AttachmentFormat(const Framebuffer* framebuffer, int slot) {
    const FramebufferAttachment* attachment = framebuffer->attachments[slot];
    if (attachment == nullptr || attachment->surface == nullptr) return nullptr;
    return attachment->surface->descriptor;
}

// GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS.
ACCESSOR(ColorBits) {
    if (DrawIsWindowSystem(context)) {
        const FramebufferFormat* format = DrawFormat(context);
        const int32_t bits[4] = {format ? format->redBits : 0, format ? format->greenBits : 0,
                                 format ? format->blueBits : 0, format ? format->alphaBits : 0};
        v->s[0] = bits[row.argument];
        return GL_NO_ERROR;
    }
    v->s[0] = 0;
    const Framebuffer* framebuffer = DrawFramebuffer(context);
    for (int slot = 0; slot < kMaxDrawBuffers; ++slot) {
        if (const SurfaceFormatDescriptor* format = AttachmentFormat(framebuffer, slot)) {
            const int32_t bits[4] = {format->redBits, format->greenBits, format->blueBits,
                                     format->alphaBits};
            v->s[0] = bits[row.argument];
            break;
        }
    }
    return GL_NO_ERROR;
}

// GL_RGBA_SIGNED_COMPONENTS_EXT: per channel of the colour buffer of the
// first draw buffer, whether it holds signed values (signed-normalized,
// signed integer and float channels but the unsigned packed floats);
// channels the buffer lacks, and a draw buffer without an image, are not
// signed. Window-system buffers are unsigned normalized.
ACCESSOR(SignedComponents) {
    (void)row;
    for (int i = 0; i < 4; ++i) v->b[i] = 0;
    if (DrawIsWindowSystem(context)) return GL_NO_ERROR;
    const uint32_t drawBuffer = DrawBufferValue(context, 0);
    if (drawBuffer < GL_COLOR_ATTACHMENT0 || drawBuffer >= GL_COLOR_ATTACHMENT0 + kMaxDrawBuffers)
        return GL_NO_ERROR;
    const SurfaceFormatDescriptor* format = AttachmentFormat(
        DrawFramebuffer(context), static_cast<int>(drawBuffer - GL_COLOR_ATTACHMENT0));
    if (format == nullptr) return GL_NO_ERROR;
    const uint32_t type = format->componentType;
    const bool unsignedFloat = format->formatToken == 345 || format->formatToken == 346;
    const bool isSigned =
        type == GL_SIGNED_NORMALIZED || type == GL_INT || (type == GL_FLOAT && !unsignedFloat);
    const int32_t grey = format->luminanceBits + format->intensityBits;
    const int32_t bits[4] = {format->redBits + grey, format->greenBits + grey,
                             format->blueBits + grey, format->alphaBits + format->intensityBits};
    for (int i = 0; i < 4; ++i) v->b[i] = isSigned && bits[i] > 0 ? 1 : 0;
    return GL_NO_ERROR;
}

ACCESSOR(DepthStencilBits) {
    const bool depth = row.argument == 0;
    if (DrawIsWindowSystem(context)) {
        const FramebufferFormat* format = DrawFormat(context);
        v->s[0] = format == nullptr ? 0 : depth ? format->depthBits : format->stencilBits;
        return GL_NO_ERROR;
    }
    const SurfaceFormatDescriptor* format =
        AttachmentFormat(DrawFramebuffer(context), depth ? kDepthSlot : kStencilSlot);
    v->s[0] = format == nullptr ? 0 : depth ? format->depthBits : format->stencilBits;
    return GL_NO_ERROR;
}

ACCESSOR(AccumBits) {
    const FramebufferFormat* format = DrawFormat(context);
    if (!DrawIsWindowSystem(context) || format == nullptr) {
        v->s[0] = 0;
        return GL_NO_ERROR;
    }
    const int32_t bits[4] = {format->accumRedBits, format->accumGreenBits, format->accumBlueBits,
                             format->accumAlphaBits};
    v->s[0] = bits[row.argument];
    return GL_NO_ERROR;
}

// The only query that validates: a pending framebuffer change is checked,
// and the pipeline flush it asked for is emitted first.
ACCESSOR(SampleBuffers) {
    if ((context->stateWord & kStateFramebufferBindingChanged) != 0) {
        ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, false);
        if (context->validation.pipelineFlushPending != 0) {
            HwContext::FlushPipelineCaches(&context->device.hw, context);
            context->validation.pipelineFlushPending = 0;
        }
    }
    const Framebuffer* framebuffer = DrawFramebuffer(context);
    if (framebuffer == nullptr || framebuffer->complete == 0) {
        return DrawIsWindowSystem(context) ? GL_OUT_OF_MEMORY : GL_INVALID_FRAMEBUFFER_OPERATION;
    }
    const int32_t samples = context->framebufferState.sampleCount;
    v->s[0] = row.argument == 0 ? (samples > 1 ? 1 : 0) : (samples > 1 ? samples : 0);
    return GL_NO_ERROR;
}

ACCESSOR(FramebufferBinding) {
    const Framebuffer* framebuffer =
        row.argument == 0 ? DrawFramebuffer(context) : ContextReadFramebuffer(context);
    v->u[0] = framebuffer != nullptr ? framebuffer->name : 0;
    return GL_NO_ERROR;
}

ACCESSOR(RenderbufferBinding) {
    v->u[0] = context->framebufferState.boundRenderbufferName;
    (void)row;
    return GL_NO_ERROR;
}

const RenderSurface* ReadSurface(const GLContext* context, bool* none) {
    const Framebuffer* framebuffer = ContextReadFramebuffer(context);
    *none = true;
    if (framebuffer == nullptr) return nullptr;
    const int32_t slot = IsWindowSystemFramebuffer(framebuffer)
                             ? context->drawBufferState.windowReadSlot
                             : framebuffer->readBufferSlot;
    if (slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    *none = false;
    const FramebufferAttachment* attachment = framebuffer->attachments[slot];
    return attachment != nullptr ? attachment->surface : nullptr;
}

ACCESSOR(ImplementationColorRead) {
    const bool wantType = row.argument == 0;
    bool none = true;
    const RenderSurface* surface = ReadSurface(context, &none);
    if (context->request.es == 0) {
        if (surface != nullptr &&
            (SurfaceFormatIsFloat(surface) || SurfaceFormatIsInteger(surface))) {
            return GL_INVALID_OPERATION;
        }
        v->kind = StateKind::S;
        v->s[0] = wantType ? GL_UNSIGNED_BYTE : GL_RGBA;
        return GL_NO_ERROR;
    }
    if (none) return GL_INVALID_OPERATION;
    // Answers from the surface's own pair are unsigned; the fixed answers are
    // signed, so the fixed-point getter clamps them.
    v->kind = StateKind::S;
    if (surface != nullptr && SurfaceFormatIsSignedInt(surface)) {
        v->s[0] = wantType ? GL_INT : GL_RGBA_INTEGER;
        return GL_NO_ERROR;
    }
    if (surface != nullptr && SurfaceFormatIsUnsignedInt(surface)) {
        v->s[0] = wantType ? GL_UNSIGNED_INT : GL_RGBA_INTEGER;
        return GL_NO_ERROR;
    }
    const SurfaceFormatDescriptor* format = surface != nullptr ? surface->descriptor : nullptr;
    if (format != nullptr && SurfaceFormatIsNormalized(surface)) {
        // The pair glReadPixels accepts beside GL_RGBA / GL_UNSIGNED_BYTE.
        GLenum pixelFormat = 0, pixelType = 0;
        if (EsImplementationReadPair(context, format, &pixelFormat, &pixelType)) {
            v->kind = StateKind::U;
            v->u[0] = wantType ? pixelType : pixelFormat;
            return GL_NO_ERROR;
        }
        v->s[0] = static_cast<int32_t>(wantType ? pixelType : pixelFormat);
        return GL_NO_ERROR;
    }
    const bool isFloat = surface != nullptr && SurfaceFormatIsFloat(surface);
    v->s[0] = wantType ? (isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE) : GL_RGBA;
    return GL_NO_ERROR;
}

// Framebuffer-dependent state of the draw framebuffer: set when a colour
// buffer selected for drawing has a pure-integer format (window-system
// buffers never have one).
ACCESSOR(RgbaIntegerMode) {
    v->b[0] = 0;
    (void)row;
    if (DrawIsWindowSystem(context)) return GL_NO_ERROR;
    const Framebuffer* framebuffer = DrawFramebuffer(context);
    if (framebuffer == nullptr) return GL_NO_ERROR;
    for (int index = 0; index < kMaxDrawBuffers; ++index) {
        const uint32_t buffer = DrawBufferValue(context, index);
        if (buffer < GL_COLOR_ATTACHMENT0 || buffer >= GL_COLOR_ATTACHMENT0 + kMaxDrawBuffers)
            continue;
        const FramebufferAttachment* attachment =
            framebuffer->attachments[buffer - GL_COLOR_ATTACHMENT0];
        if (attachment != nullptr && attachment->surface != nullptr &&
            SurfaceFormatIsInteger(attachment->surface)) {
            v->b[0] = 1;
            break;
        }
    }
    return GL_NO_ERROR;
}

// ---- pixel store and transfer ----

// Rows in enum order: UNPACK_SWAP_BYTES, UNPACK_LSB_FIRST, PACK_SWAP_BYTES,
// PACK_LSB_FIRST.
const PixelStoreState& StoreFor(const GLContext* context, GLenum pname) {
    const bool pack =
        (pname >= GL_PACK_SWAP_BYTES && pname <= GL_PACK_ALIGNMENT) ||
        pname == GL_PACK_SKIP_IMAGES || pname == GL_PACK_IMAGE_HEIGHT ||
        (pname >= GL_PACK_COMPRESSED_BLOCK_WIDTH && pname <= GL_PACK_COMPRESSED_BLOCK_SIZE);
    return pack ? context->pixelStore.pack : context->pixelStore.unpack;
}

ACCESSOR(PixelStoreFlag) {
    const PixelStoreState& store = StoreFor(context, row.pname);
    const bool swap = row.pname == GL_UNPACK_SWAP_BYTES || row.pname == GL_PACK_SWAP_BYTES;
    v->b[0] = (swap ? store.swapBytes : store.lsbFirst) != 0 ? 1 : 0;
    return GL_NO_ERROR;
}

ACCESSOR(PixelStoreValue) {
    const PixelStoreState& store = StoreFor(context, row.pname);
    switch (row.pname) {
        case GL_UNPACK_ROW_LENGTH:
        case GL_PACK_ROW_LENGTH:
            v->s[0] = store.rowLength;
            break;
        case GL_UNPACK_SKIP_ROWS:
        case GL_PACK_SKIP_ROWS:
            v->s[0] = store.skipRows;
            break;
        case GL_UNPACK_SKIP_PIXELS:
        case GL_PACK_SKIP_PIXELS:
            v->s[0] = store.skipPixels;
            break;
        case GL_UNPACK_ALIGNMENT:
        case GL_PACK_ALIGNMENT:
            v->s[0] = store.alignment;
            break;
        case GL_UNPACK_IMAGE_HEIGHT:
        case GL_PACK_IMAGE_HEIGHT:
            v->s[0] = store.imageHeight;
            break;
        default:
            v->s[0] = store.skipImages;
            break;
    }
    return GL_NO_ERROR;
}

ACCESSOR(PixelStoreBlock) {
    const PixelStoreState& store = StoreFor(context, row.pname);
    const int32_t values[4] = {store.compressedBlockWidth, store.compressedBlockHeight,
                               store.compressedBlockDepth, store.compressedBlockSize};
    v->s[0] = values[row.argument % 4];
    return GL_NO_ERROR;
}

ACCESSOR(PixelMapFlag) {
    const uint32_t bit = row.argument == 0 ? kTransferMapColor : kTransferMapStencil;
    v->b[0] = (context->pixelStore.transfer.transferFlags & bit) != 0 ? 1 : 0;
    return GL_NO_ERROR;
}

ACCESSOR(PixelIndexTransfer) {
    const PixelTransferState& transfer = context->pixelStore.transfer;
    v->s[0] = row.argument == 0 ? transfer.indexShift : transfer.indexOffset;
    return GL_NO_ERROR;
}

// GL_RED_SCALE, GL_RED_BIAS, ... in enum order: the pairs of each channel,
// then GL_DEPTH_SCALE and GL_DEPTH_BIAS.
ACCESSOR(PixelScaleBias) {
    const PixelTransferState& transfer = context->pixelStore.transfer;
    switch (row.pname) {
        case GL_DEPTH_SCALE:
            v->f[0] = transfer.depthScale[0];
            break;
        case GL_DEPTH_BIAS:
            v->f[0] = transfer.depthBias[0];
            break;
        case GL_RED_SCALE:
            v->f[0] = transfer.colorScale[0];
            break;
        case GL_RED_BIAS:
            v->f[0] = transfer.colorBias[0];
            break;
        case GL_GREEN_SCALE:
            v->f[0] = transfer.colorScale[1];
            break;
        case GL_GREEN_BIAS:
            v->f[0] = transfer.colorBias[1];
            break;
        case GL_BLUE_SCALE:
            v->f[0] = transfer.colorScale[2];
            break;
        case GL_BLUE_BIAS:
            v->f[0] = transfer.colorBias[2];
            break;
        case GL_ALPHA_SCALE:
            v->f[0] = transfer.colorScale[3];
            break;
        default:
            v->f[0] = transfer.colorBias[3];
            break;
    }
    return GL_NO_ERROR;
}

ACCESSOR(PixelZoom) {
    const PixelTransferState& transfer = context->pixelStore.transfer;
    v->f[0] = row.argument == 0 ? transfer.zoomX : transfer.zoomY;
    return GL_NO_ERROR;
}

ACCESSOR(PixelMapSize) {
    v->s[0] = context->pixelStore.maps[row.argument].size;
    return GL_NO_ERROR;
}

ACCESSOR(Hint) {
    v->u[0] = Gl(context).hints[row.argument];
    return GL_NO_ERROR;
}

// ---- textures ----

ACCESSOR(ActiveTexture) {
    v->s[0] = GL_TEXTURE0 + ActiveUnit(context);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ClientActiveTexture) {
    v->u[0] = GL_TEXTURE0 + context->draw.clientActiveTexture;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(TextureBinding) {
    const TextureObject* texture = BoundTexture(context, ActiveUnit(context), row.argument);
    v->u[0] = texture != nullptr ? texture->name : 0;
    return GL_NO_ERROR;
}

constexpr int kBufferTextureIndex = 8;

ACCESSOR(TextureBufferStore) {
    const TextureObject* texture = BoundTexture(context, ActiveUnit(context), kBufferTextureIndex);
    const BufferObject* buffer = texture != nullptr ? texture->textureBuffer : nullptr;
    v->u[0] = buffer != nullptr ? buffer->name : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(TextureBufferFormat) {
    const TextureObject* texture = BoundTexture(context, ActiveUnit(context), kBufferTextureIndex);
    const TextureImage* image = texture != nullptr ? texture->images[0][0] : nullptr;
    const bool attached = texture != nullptr && texture->textureBuffer != nullptr;
    v->u[0] = attached && image != nullptr ? image->internalFormat : GL_R8;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(SamplerBinding) {
    const int32_t unit = ActiveUnit(context);
    const SamplerObject* sampler =
        unit < kTextureBindingUnits ? context->textureBindings.samplers[unit] : nullptr;
    v->u[0] = sampler != nullptr ? sampler->name : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(SeamlessCubeMap) {
    v->u[0] = static_cast<uint32_t>(Gl(context).enables.seamlessCubeMap);
    (void)row;
    return GL_NO_ERROR;
}

// ---- vertex arrays and buffers ----

const VertexArrayObject& CurrentVertexArray(const GLContext* context) {
    const BufferContextState& state = context->bufferState;
    return state.currentVertexArray != nullptr ? *state.currentVertexArray
                                               : state.defaultVertexArray;
}

// Argument 21 stands for the client unit's texture-coordinate array.
const VertexAttributeArray& ArrayOf(const GLContext* context, int slot) {
    if (slot == static_cast<int>(kSlotTexCoord0))
        slot += static_cast<int>(context->draw.clientActiveTexture);
    return CurrentVertexArray(context).arrays[slot];
}

ACCESSOR(VertexArrayBinding) {
    v->u[0] = CurrentVertexArray(context).name;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ArraySize) {
    v->s[0] = ArrayOf(context, row.argument).size;
    return GL_NO_ERROR;
}

ACCESSOR(ColorArraySize) {
    const VertexAttributeArray& array = ArrayOf(context, row.argument);
    v->s[0] = array.format == GL_BGRA ? GL_BGRA : array.size;
    return GL_NO_ERROR;
}

ACCESSOR(ArrayType) {
    v->u[0] = ArrayOf(context, row.argument).type;
    return GL_NO_ERROR;
}

ACCESSOR(ArrayStride) {
    v->s[0] = ArrayOf(context, row.argument).stride;
    return GL_NO_ERROR;
}

ACCESSOR(PointSizeArray) {
    const VertexAttributeArray& array = ArrayOf(context, kSlotPointSize);
    if (row.argument == 0) {
        v->u[0] = array.type;
    } else {
        v->s[0] = array.stride;
    }
    return GL_NO_ERROR;
}

ACCESSOR(ArrayLock) {
    const VertexArrayObject& object = CurrentVertexArray(context);
    if (row.argument == 0) {
        v->s[0] = object.lockFirst;
    } else {
        v->u[0] = static_cast<uint32_t>(object.lockCount);
    }
    return GL_NO_ERROR;
}

uint32_t NameOf(const BufferObject* buffer) {
    return buffer != nullptr ? buffer->name : 0;
}

ACCESSOR(ArrayBufferBinding) {
    v->u[0] = NameOf(ArrayOf(context, row.argument).buffer);
    return GL_NO_ERROR;
}

ACCESSOR(ElementArrayBinding) {
    v->u[0] = NameOf(CurrentVertexArray(context).elementBuffer);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(BufferBinding) {
    v->u[0] = NameOf(context->bufferState.bindings[row.argument]);
    return GL_NO_ERROR;
}

ACCESSOR(RestartIndex) {
    v->u[0] = context->draw.restart.hardwareIndex;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(RestartFixedIndex) {
    v->b[0] = (context->draw.restart.enables & kRestartFixedIndex) != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

// ---- programs, transform feedback, lists, selection, evaluators ----

ACCESSOR(CurrentProgram) {
    // The program of glUseProgram: a bound pipeline in use is none.
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    const ShaderProgramObject* current =
        state != nullptr ? CurrentProgramManager::Current(state) : nullptr;
    v->u[0] = current != nullptr && current->type == kPipelineObjectType
                  ? 0
                  : gl_program::glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PipelineBinding) {
    const auto* holder =
        static_cast<const PipelineNamespaceHolder*>(context->pipelineNamespaceHolder);
    v->u[0] = holder != nullptr ? holder->boundPipeline : 0;
    (void)row;
    return GL_NO_ERROR;
}

// Where the last ARB program string compiled failed (-1 without error).
ACCESSOR(ProgramErrorPosition) {
    v->s[0] = context->arbProgramState.compile.errorPosition;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(BoundTransformFeedback) {
    const TransformFeedbackObject* object = context->boundTransformFeedback;
    v->u[0] = object != nullptr ? object->name : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(TransformFeedbackState) {
    const TransformFeedbackObject* object = context->boundTransformFeedback;
    const uint32_t state = object != nullptr ? object->state : kXfbInactive;
    v->b[0] = row.argument == 0 ? state != kXfbInactive : state == kXfbPaused;
    return GL_NO_ERROR;
}

const TessellationState* TessellationOf(const GLContext* context) {
    return static_cast<const TessellationState*>(context->tessellationState);
}

ACCESSOR(PatchVertices) {
    const TessellationState* state = TessellationOf(context);
    v->u[0] = state != nullptr ? static_cast<uint32_t>(state->patchVertices) : 3;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PatchDefaultLevel) {
    const TessellationState* state = TessellationOf(context);
    const int count = row.argument == 0 ? 2 : 4;
    for (int i = 0; i < count; ++i) v->f[i] = 1.0f;
    if (state != nullptr) {
        SetFloats(v, row.argument == 0 ? state->defaultInnerLevel : state->defaultOuterLevel,
                  count);
    }
    return GL_NO_ERROR;
}

// GL_LIST_BASE, GL_LIST_INDEX, GL_LIST_MODE in enum order.
ACCESSOR(ListState) {
    const DisplayListCompileState& lists = context->dlistCompile;
    switch (row.pname) {
        case GL_LIST_MODE:
            v->u[0] = lists.compilingName != 0 ? lists.compilingMode : 0;
            break;
        case GL_LIST_BASE:
            v->u[0] = Gl(context).listBase;
            break;
        default:
            v->u[0] = lists.compilingName;
            break;
    }
    return GL_NO_ERROR;
}

ACCESSOR(RenderMode) {
    v->u[0] = Gl(context).renderMode;
    (void)row;
    return GL_NO_ERROR;
}

// The sizes glFeedbackBuffer (argument 0) and glSelectBuffer (1) were given.
ACCESSOR(FeedbackSelectionSize) {
    const RenderModeBuffers& b = Gl(context).renderBuffers;
    v->s[0] = row.argument == 0 ? b.feedbackSize : b.selectSize;
    return GL_NO_ERROR;
}

ACCESSOR(FeedbackType) {
    v->u[0] = Gl(context).renderBuffers.feedbackType;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(NameStackDepth) {
    const SelectionNameBuffer& names = Gl(context).selection;
    v->c[0] = names.names != nullptr ? (names.current - names.names) / 4 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(AttribStackDepth) {
    const AttribStacks& stacks = Gl(context).attribStacks;
    v->c[0] = row.argument == 0 ? stacks.serverDepth : stacks.clientDepth;
    return GL_NO_ERROR;
}

ACCESSOR(GridDomain) {
    const EvaluatorState& evaluators = Gl(context).evaluators;
    if (row.argument == 0) {
        SetFloats(v, evaluators.grid1, 2);
    } else {
        v->f[0] = evaluators.grid2U[0];
        v->f[1] = evaluators.grid2U[1];
        v->f[2] = evaluators.grid2V[0];
        v->f[3] = evaluators.grid2V[1];
    }
    return GL_NO_ERROR;
}

ACCESSOR(GridSegments) {
    const EvaluatorState& evaluators = Gl(context).evaluators;
    if (row.argument == 0) {
        v->s[0] = evaluators.grid1Count;
    } else {
        v->s[0] = evaluators.grid2UCount;
        v->s[1] = evaluators.grid2VCount;
    }
    return GL_NO_ERROR;
}

ACCESSOR(DebugSynchronous) {
    v->b[0] = context->debugOutput.synchronous != 0 ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DebugLoggedMessages) {
    v->u[0] = DebugLoggedMessageCount(context->debugOutput);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DebugGroupDepth) {
    v->s[0] = static_cast<int32_t>(context->debugOutput.top + 1);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(DebugNextLength) {
    v->u[0] = static_cast<uint32_t>(DebugNextLoggedMessageLength(context->debugOutput));
    (void)row;
    return GL_NO_ERROR;
}

// ---- implementation limits and the context's description ----

ACCESSOR(MaxTextureSize) {
    v->s[0] = context->limits.maxTextureSize;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PointSizeRange) {
    const RasterLimits& limits = Gl(context).limits;
    v->f[0] = limits.minSmoothPointSize;
    v->f[1] = limits.maxSmoothPointSize;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(PointSizeGranularity) {
    v->f[0] = Gl(context).limits.pointSizeGranularity;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LineWidthRange) {
    const RasterLimits& limits = Gl(context).limits;
    v->f[0] = limits.minSmoothLineWidth;
    v->f[1] = limits.maxSmoothLineWidth;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(LineWidthGranularity) {
    v->f[0] = Gl(context).limits.lineWidthGranularity;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(AliasedPointSizeRange) {
    const RasterLimits& limits = Gl(context).limits;
    v->s[0] = static_cast<int32_t>(limits.minAliasedPointSize);
    v->s[1] = limits.maxAliasedPointSize;
    (void)row;
    return GL_NO_ERROR;
}

// 1.0 as a float and the maximum width as an integer: both convert alike
// as floats in every getter.
ACCESSOR(AliasedLineWidthRange) {
    v->f[0] = 1.0f;
    v->f[1] = static_cast<float>(Gl(context).limits.maxAliasedLineWidth);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MaxSamples) {
    v->s[0] = Gl(context).limits.maxSamples;
    (void)row;
    return GL_NO_ERROR;
}

// The unit count the context uses (the setting, clamped to 8 at creation).
ACCESSOR(MaxTextureUnits) {
    v->s[0] = Gl(context).textures.fixedUnitCount;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MaxViewportDims) {
    v->s[0] = v->s[1] = static_cast<int32_t>(row.constant);
    (void)context;
    return GL_NO_ERROR;
}

ACCESSOR(ViewportBoundsRange) {
    v->f[0] = -32768.0f;
    v->f[1] = 32768.0f;
    (void)context;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MaxClipPlanes) {
    v->s[0] = context->request.es != 0 ? 6 : 8;
    (void)row;
    return GL_NO_ERROR;
}

// The vertex outputs and fragment inputs: OpenGL ES 3 shaders see 16 vectors
// (gl_MaxVertexOutputVectors, gl_MaxFragmentInputVectors), desktop ones 32.
ACCESSOR(StageInterfaceComponents) {
    v->s[0] = context->request.es != 0 ? 64 : 128;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MaxCombinedTextureUnits) {
    v->s[0] = context->request.es != 0 ? 32 : 96;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MajorVersion) {
    v->s[0] = GetContextMajorVersion(context);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(MinorVersion) {
    v->s[0] = GetContextMinorVersion(context);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(NumExtensions) {
    v->s[0] = context->enabledExtensionCount + GetExtraExtensionCount(context);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ContextFlags) {
    const ContextRequest& request = context->request;
    v->s[0] = (request.forwardCompatible ? GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT : 0) |
              (request.debug ? GL_CONTEXT_FLAG_DEBUG_BIT : 0) |
              (request.robustAccess ? GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT : 0);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ProfileMask) {
    v->s[0] = context->request.core32OrLater != 0 ? GL_CONTEXT_CORE_PROFILE_BIT
                                                  : GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(ResetStrategy) {
    v->s[0] = context->request.loseContextOnReset != 0 ? GL_LOSE_CONTEXT_ON_RESET
                                                       : GL_NO_RESET_NOTIFICATION;
    (void)row;
    return GL_NO_ERROR;
}

// The compressed formats by the condition of their group, in answer order.
struct CompressedFormat {
    int extension;  // -1: OpenGL ES 3.0 or later
    uint32_t format;
    bool esOnly;
};

constexpr CompressedFormat kCompressedFormats[] = {
#define PELO7_COMPRESSED_FORMAT(extension, format) {extension, format, false},
#define PELO7_COMPRESSED_ES_FORMAT(extension, format) {extension, format, true},
#define PELO7_EXT(name) Ext(name)
#include "gl/state/compressed_formats.inc"
#undef PELO7_EXT
#undef PELO7_COMPRESSED_ES_FORMAT
#undef PELO7_COMPRESSED_FORMAT
};

bool CompressedGroupEnabled(const GLContext* context, int extension) {
    return extension < 0 ? context->request.es3OrLater != 0 : Has(context, extension);
}

int32_t WriteCompressedFormats(const GLContext* context, int32_t* out) {
    int32_t count = 0;
    for (const CompressedFormat& entry : kCompressedFormats) {
        if (!CompressedGroupEnabled(context, entry.extension)) continue;
        if (entry.esOnly && context->request.es == 0) continue;
        if (out != nullptr) out[count] = static_cast<int32_t>(entry.format);
        ++count;
    }
    return count;
}

static_assert(std::size(kCompressedFormats) <= kStateValueCapacity);

ACCESSOR(NumCompressedFormats) {
    v->s[0] = WriteCompressedFormats(context, nullptr);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(CompressedFormats) {
    v->count = WriteCompressedFormats(context, v->s);
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(NumBinaryFormats) {
    v->s[0] = CurrentProgramManager::GetNumBinaryFormats();
    (void)context;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(BinaryFormats) {
    const int32_t count =
        std::min(CurrentProgramManager::GetNumBinaryFormats(), kStateValueCapacity);
    for (int32_t i = 0; i < count; ++i)
        v->s[i] = static_cast<int32_t>(CurrentProgramManager::GetBinaryFormat(i));
    v->count = count;
    (void)context;
    (void)row;
    return GL_NO_ERROR;
}

ACCESSOR(Timestamp) {
    v->t[0] = GpuTicksToNanoseconds(context, OsDevice::ReadGpuTimestamp(context->device.device));
    (void)row;
    return GL_NO_ERROR;
}

// The device layer answers success with 0.
ACCESSOR(VendorState) {
    uint32_t value = 0;
    OsDevice* device = context->device.device;
    const int status = row.argument == 0 ? OsDevice::QueryVendorStateA(device, &value)
                                         : OsDevice::QueryVendorStateB(device, &value);
    if (status != 0) return GL_INVALID_OPERATION;
    v->u[0] = value;
    return GL_NO_ERROR;
}

ACCESSOR(CounterAvailability) {
    bool available = false;
    if (OsDevice::QueryCounterAvailability(context->device.device, &available) != 0) {
        return GL_INVALID_OPERATION;
    }
    v->b[0] = available ? 1 : 0;
    (void)row;
    return GL_NO_ERROR;
}

#undef ACCESSOR

// ---- the table ----

}  // namespace

constexpr StateRow kStateRowTable[] = {
#define PELO7_STATE_ROW(pname, kind, count, accessor, argument, constant, condition) \
    {pname, StateKind::kind, count, argument, StateCondition::condition, &accessor, constant},
#include "gl/state/state_query_rows.inc"
#undef PELO7_STATE_ROW
};

namespace {

constexpr bool RowsSorted() {
    for (size_t i = 1; i < std::size(kStateRowTable); ++i) {
        if (kStateRowTable[i - 1].pname >= kStateRowTable[i].pname) return false;
    }
    return true;
}
static_assert(RowsSorted(), "the state rows are kept in strictly increasing enum order");

// The fifteen legacy enums a context without deprecated state rejects.
constexpr GLenum kRemovedLegacyEnums[] = {
    GL_CURRENT_INDEX,
    GL_PERSPECTIVE_CORRECTION_HINT,
    GL_FOG_HINT,
    GL_MAX_ATTRIB_STACK_DEPTH,
    GL_MAX_CLIENT_ATTRIB_STACK_DEPTH,
    GL_RED_BITS,
    GL_GREEN_BITS,
    GL_BLUE_BITS,
    GL_ALPHA_BITS,
    GL_DEPTH_BITS,
    GL_STENCIL_BITS,
    GL_MAX_COLOR_MATRIX_STACK_DEPTH,
    GL_GENERATE_MIPMAP_HINT,
    GL_CLAMP_VERTEX_COLOR,
    GL_CLAMP_FRAGMENT_COLOR,
};

// The two-level index over the rows (see StateRowIndex), built at compile
// time. Every row enum is below 0x10000.
constexpr bool RowsFitPages() {
    for (const StateRow& row : kStateRowTable)
        if (row.pname > 0xFFFF) return false;
    return std::size(kStateRowTable) < kStateNoRow;
}
static_assert(RowsFitPages(), "the row index covers 16-bit enums");

constexpr size_t CountPages() {
    size_t pages = 0;
    GLenum last = ~GLenum{0};
    for (const StateRow& row : kStateRowTable) {
        if ((row.pname >> 8) != last) ++pages;
        last = row.pname >> 8;
    }
    return pages;
}
static_assert(CountPages() <= kStateRowPageCapacity, "the row index has room for every page");

constexpr StateRowIndex BuildRowIndex() {
    StateRowIndex index{};
    for (uint8_t& page : index.pageOf) page = kStateNoPage;
    for (auto& page : index.slots)
        for (uint16_t& slot : page) slot = kStateNoRow;
    uint8_t pages = 0;
    for (size_t i = 0; i < std::size(kStateRowTable); ++i) {
        const GLenum pname = kStateRowTable[i].pname;
        uint8_t& page = index.pageOf[pname >> 8];
        if (page == kStateNoPage) page = pages++;
        index.slots[page][pname & 0xFF] = static_cast<uint16_t>(i);
    }
    return index;
}

}  // namespace

constexpr StateRowIndex kStateRowIndex = BuildRowIndex();

const StateRow* StateRows() {
    return kStateRowTable;
}

size_t StateRowCount() {
    return std::size(kStateRowTable);
}

bool IsRemovedLegacyStateEnum(GLenum pname) {
    return std::find(std::begin(kRemovedLegacyEnums), std::end(kRemovedLegacyEnums), pname) !=
           std::end(kRemovedLegacyEnums);
}
