#include "gl/state/enables.h"

#include <GL/glext.h>

#include <iterator>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/lights.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_entry_inline.h"
#include "gl/state/state_extensions.h"
#include "gl/state/state_query_switch.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"

namespace {

constexpr uint32_t kGenS = 1, kGenT = 2, kGenR = 4, kGenQ = 8;

bool Allowed(Setting key) {
    return GetBoolSetting(key);
}

void SetBit(uint32_t& word, uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

// The primitive-restart enables live with the draw path, which reads them.
void SetRestartBit(GLContext* context, uint8_t bit, bool on) {
    uint8_t& enables = context->draw.restart.enables;
    enables = static_cast<uint8_t>(on ? enables | bit : enables & ~bit);
    ForgetQuietDraw(context->draw);
}

void SetMultisampleBit(ContextGLState& gl, int32_t bit, bool on) {
    gl.enables.multisample = on ? (gl.enables.multisample | bit) : (gl.enables.multisample & ~bit);
}

bool MultisampleOn(const ContextGLState& gl) {
    return (gl.enables.multisample & kMultisampleEnable) != 0;
}

// Point mode after a change: compared with the hardware context's.
void CheckPointMode(GLContext* context) {
    if (ExpectedPointMode(context) != context->device.pointSmoothMode) {
        context->stateWord |= kProgramVariantChanged;
    }
}

void RefreshLineMode(GLContext* context) {
    if (HwLineAntialiasMode(context) != context->device.lineSmoothMode) UpdateHwLineWidth(context);
}

void SetTextureTarget(GLContext* context, int32_t bit, bool on) {
    ContextGLState& gl = context->glState;
    const int unit = gl.textures.activeTextureUnit;
    int32_t& targets = gl.enables.unitTargets[unit];
    targets = on ? (targets | bit) : (targets & ~bit);
    RecomputeUnitTextureTarget(context);
    if (unit <= 10) context->fixedState.textureUnitChangeMask |= 1u << (21 + unit);
    context->stateWord |= kFixedFunctionChanged | kVertexOutputsChanged | kProgramKeyChanged;
    UpdateStateGroupMasks(context);
}

bool SetTexGen(GLContext* context, uint32_t bits, bool on) {
    ContextGLState& gl = context->glState;
    const int unit = gl.textures.activeTextureUnit;
    if (unit > 7) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return true;
    }
    SetBit(gl.enables.texGenEnables, bits << (4 * unit), on);
    context->stateWord |= kFixedFunctionChanged | kVertexOutputsChanged;
    context->fixedState.textureUnitChangeMask |= 1u << (21 + unit);
    UpdateStateGroupMasks(context);
    return true;
}

}  // namespace

void RebuildPackedClipPlanes(ContextGLState& gl) {
    int count = 0;
    for (int p = 0; p < kMaxClipPlanes; ++p) {
        if ((gl.clip.enableMask & (1u << p)) == 0) continue;
        for (int i = 0; i < 4; ++i) gl.clip.packedPlanes[count][i] = gl.clip.planes[p][i];
        ++count;
    }
    gl.clip.packedCount = count;
}

void UpdateClipPlaneEnables(GLContext* context) {
    ContextGLState& gl = context->glState;
    gl.clip.hwEnableMask = gl.clip.enableMask;
    RebuildPackedClipPlanes(gl);
    HwContext& hw = context->device.hw;
    hw.clipPlaneMaskVG = static_cast<int32_t>(gl.clip.enableMask);
    hw.clipPlaneMaskTE = static_cast<int32_t>(gl.clip.enableMask);
    hw.dirty |= kHwDirtyClip;
    HwContext::UpdateSetupStageInputs(&hw);
}

namespace {

void SetClipPlane(GLContext* context, uint32_t plane, bool on) {
    ContextGLState& gl = context->glState;
    SetBit(gl.clip.enableMask, 1u << plane, on);
    context->stateWord |=
        kMatrixDerivedChanged | kFixedFunctionChanged | kProgramVariantChanged | kProgramKeyChanged;
    gl.matrices.changeMask |= kMatrixLightPositionsStale;
    if (gl.clip.enableMask == gl.clip.hwEnableMask) return;
    UpdateClipPlaneEnables(context);
}

void SetArbVertexProgram(GLContext* context, bool on) {
    ContextGLState& gl = context->glState;
    SetBit(gl.enables.arbProgram, kArbVertexProgram, on);
    SelectArbProgramSlots(context);
    for (int i = 0; i < 4; ++i) gl.programParamChangeMasks[i] = -1;
    context->fixedState.textureUnitChangeMask = 0x7FFFFFFF;
    const uint64_t common = kLightingChanged | kFixedFunctionChanged | kVertexProgramChanged |
                            kProgramVariantChanged | kRasterModeChanged | kVertexOutputsChanged;
    if (on) {
        gl.fixedVertexParamDirty |= kAllVertexParams;
        context->stateWord |= common | kVertexParamsChanged;
    } else {
        gl.fixedVertexParamDirty &= 0xFE000640u;
        context->stateWord = (context->stateWord & ~kVertexParamsChanged) | common;
    }
    UpdateFixedFunctionMode(context);
    UpdateTwoSidedColorSelect(context);
}

void SetArbFragmentProgram(GLContext* context, bool on) {
    ContextGLState& gl = context->glState;
    SetBit(gl.enables.arbProgram, kArbFragmentProgram, on);
    SelectArbProgramSlots(context);
    context->fixedState.textureUnitChangeMask |= kAllTextureUnitsChanged;
    const uint64_t common = kFixedFunctionChanged | kFogChanged | kFragmentProgramChanged |
                            kPolygonOffsetChanged | kVertexOutputsChanged | kProgramKeyChanged;
    if (on) {
        gl.fixedFragmentParamDirty |= kAllFragmentParams;
        context->stateWord |= common | kFragmentParamsChanged;
    } else {
        gl.fixedFragmentParamDirty &= 0xFE3E0400u;
        context->stateWord = (context->stateWord & ~kFragmentParamsChanged) | common;
    }
    UpdateSecondaryColorUse(context);
    UpdateFixedFunctionMode(context);
}

void SetMultisample(GLContext* context, bool on) {
    ContextGLState& gl = context->glState;
    SetMultisampleBit(gl, kMultisampleEnable, on);
    context->stateWord |= kFixedFunctionChanged | kRasterModeChanged | kProgramKeyChanged;
    CheckPointMode(context);
    FramebufferContextState& fb = context->framebufferState;
    fb.multisampleActive = on && fb.sampleCount >= 2 ? 1 : 0;
    RefreshLineMode(context);
    UpdateHwSampleShading(context);
    UpdateHwMultisampleRasterMode(context);
    if (on) {
        // The draw framebuffer's samples decide, not the window's
        // configuration: a multisampled framebuffer object drawn from a
        // single-sampled window takes alpha to coverage and alpha to one.
        if (fb.multisampleActive != 0) {
            if ((gl.enables.multisample & kSampleAlphaToCoverage) != 0)
                UpdateHwAlphaToCoverage(context, true);
            if ((gl.enables.multisample & kSampleAlphaToOne) != 0)
                UpdateHwAlphaToOne(context, true);
        }
    } else {
        UpdateHwAlphaToCoverage(context, false);
        UpdateHwAlphaToOne(context, false);
    }
    UpdateHwSampleMask(context);
}

// Applies one capability; false for an unknown one (GL_INVALID_ENUM).
bool SetCapability(GLContext* context, GLenum cap, bool on) {
    ContextGLState& gl = context->glState;
    uint32_t& word = gl.enables.word;
    switch (cap) {
        case GL_ALPHA_TEST:
            // A redundant call changes and marks nothing.
            if (IsEnabled(gl, kEnableAlphaTest) == on) return true;
            SetBit(word, kEnableAlphaTest, on);
            UpdateHwAlphaTestEnable(context, on);
            return true;
        case GL_BLEND:
            // A redundant call changes and marks nothing.
            if (gl.enables.blendEnables == (on ? 0xFFu : 0u)) return true;
            gl.enables.blendEnables = on ? 0xFF : 0;
            UpdateHwBlendState(context);
            // Fragment colour clamping moves between the blend unit and the
            // program as blending starts or stops.
            UpdateHwColorClampState(context);
            return true;
        case GL_COLOR_LOGIC_OP:
            if (((word & kEnableColorLogicOp) != 0) == on) return true;
            SetBit(word, kEnableColorLogicOp, on);
            UpdateHwLogicOpEnable(context, on);
            UpdateHwLogicOp(context);
            UpdateHwBlendState(context);
            return true;
        case GL_INDEX_LOGIC_OP:
            SetBit(word, kEnableIndexLogicOp, on);
            return true;
        case GL_DITHER:
            if (((word & kEnableDither) != 0) == on) return true;
            SetBit(word, kEnableDither, on);
            UpdateHwDitherEnable(context);
            return true;
        case GL_DEPTH_TEST:
            if (((word & kEnableDepthTest) != 0) == on) return true;
            SetBit(word, kEnableDepthTest, on);
            context->stateWord |= kFixedFunctionChanged;
            UpdateHwDepthTestState(context);
            return true;
        case GL_STENCIL_TEST:
            if (((word & kEnableStencilTest) != 0) == on) return true;
            SetBit(word, kEnableStencilTest, on);
            UpdateHwDepthStencilWriteState(context);
            UpdateHwStencilState(context);
            return true;
        case GL_STENCIL_TEST_TWO_SIDE_EXT:
            SetBit(word, kEnableStencilTwoSide, on);
            context->stateWord |= kFixedFunctionChanged;
            UpdateHwStencilState(context);
            return true;
        case GL_DEPTH_CLAMP:
            if (!HasExtension(context, kExtArbDepthClamp)) return false;
            SetBit(word, kEnableDepthClamp, on);
            context->stateWord |= kFixedFunctionChanged;
            UpdateHwDepthClampState(context);
            return true;
        case GL_CULL_FACE:
            if (((word & kEnableCullFace) != 0) == on) return true;
            SetBit(word, kEnableCullFace, on);
            context->stateWord |= kFixedFunctionChanged;
            UpdateHwCullMode(context);
            return true;
        case GL_SCISSOR_TEST: {
            const int count = gl.viewports.count;
            const uint32_t bits = count >= 32 ? ~0u : (1u << count) - 1;
            if (((word & kEnableScissorTest) != 0) == on &&
                (gl.enables.scissorEnables & bits) == (on ? bits : 0u))
                return true;
            SetBit(word, kEnableScissorTest, on);
            SetBit(gl.enables.scissorEnables, bits, on);
            UpdateHwScissorState(context);
            return true;
        }
        case GL_POLYGON_OFFSET_FILL:
            if (((word & kEnablePolygonOffsetFill) != 0) == on) return true;
            SetBit(word, kEnablePolygonOffsetFill, on);
            context->device.hw.polygonOffsetFill = on ? 1 : 0;
            context->stateWord |= kPolygonOffsetChanged;
            return true;
        case GL_POLYGON_OFFSET_POINT:
        case GL_POLYGON_OFFSET_LINE: {
            // The point and wireframe depth-offset enables of the setup
            // stage follow these, as the solid one follows the fill enable.
            const uint32_t bit = cap == GL_POLYGON_OFFSET_POINT ? kEnablePolygonOffsetPoint
                                                                : kEnablePolygonOffsetLine;
            if (((word & bit) != 0) == on) return true;
            SetBit(word, bit, on);
            context->stateWord |= kPolygonOffsetChanged;
            return true;
        }
        case GL_POLYGON_SMOOTH:
            SetBit(word, kEnablePolygonSmooth, on);
            return true;
        case GL_AUTO_NORMAL:
            SetBit(word, kEnableAutoNormal, on);
            return true;
        case GL_LINE_STIPPLE:
            if (((word & kEnableLineStipple) != 0) == on) return true;
            SetBit(word, kEnableLineStipple, on);
            UpdateHwLineStippleEnable(context, on);
            return true;
        case GL_POLYGON_STIPPLE:
            SetBit(word, kEnablePolygonStipple, on);
            UpdateHwPolygonStippleEnable(context, on);
            return true;
        case GL_LINE_SMOOTH:
            SetBit(word, kEnableLineSmooth, on);
            RefreshLineMode(context);
            return true;
        case GL_POINT_SMOOTH:
            SetBit(word, kEnablePointSmooth, on);
            context->stateWord |= kFixedFunctionChanged | kRasterModeChanged | kProgramKeyChanged;
            CheckPointMode(context);
            return true;
        case GL_POINT_SPRITE:
            SetBit(word, kEnablePointSprite, on);
            context->stateWord |=
                kFixedFunctionChanged | kRasterModeChanged | kVertexOutputsChanged;
            CheckPointMode(context);
            return true;
        case GL_LIGHTING: {
            SetBit(word, kEnableLighting, on);
            context->stateWord |= kLightingChanged | kFixedFunctionChanged;
            UpdateSecondaryColorUse(context);
            UpdateStateGroupMasks(context);
            return true;
        }
        case GL_COLOR_MATERIAL:
            if (!on && IsEnabled(gl, kEnableColorMaterial)) ApplyColorMaterial(context);
            SetBit(word, kEnableColorMaterial, on);
            context->stateWord |= kLightingChanged | kFixedFunctionChanged;
            return true;
        case GL_COLOR_SUM:
            SetBit(word, kEnableColorSum, on);
            context->stateWord |= kFixedFunctionChanged;
            UpdateSecondaryColorUse(context);
            return true;
        case GL_FOG:
            SetBit(word, kEnableFog, on);
            context->stateWord |= kFogChanged | kFixedFunctionChanged;
            UpdateStateGroupMasks(context);
            return true;
        case GL_NORMALIZE:
            SetBit(word, kEnableNormalize, on);
            context->stateWord |= kLightingChanged;
            return true;
        case GL_RESCALE_NORMAL:
            SetBit(word, kEnableRescaleNormal, on);
            gl.programParamChangeMasks[2] |= 0xFFFF;
            context->stateWord |= kLightingChanged;
            return true;
        case GL_MULTISAMPLE:
            SetMultisample(context, on);
            return true;
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
            SetMultisampleBit(gl, kSampleAlphaToCoverage, on);
            if (!on) {
                UpdateHwAlphaToCoverage(context, false);
            } else if (context->framebufferState.multisampleActive != 0) {
                UpdateHwAlphaToCoverage(context, true);
            }
            return true;
        case GL_SAMPLE_ALPHA_TO_ONE:
            SetMultisampleBit(gl, kSampleAlphaToOne, on);
            if (!on) {
                UpdateHwAlphaToOne(context, false);
            } else if (context->framebufferState.multisampleActive != 0) {
                UpdateHwAlphaToOne(context, true);
            }
            return true;
        case GL_SAMPLE_COVERAGE:
            SetMultisampleBit(gl, kSampleCoverage, on);
            UpdateHwSampleMask(context);
            return true;
        case GL_SAMPLE_MASK:
            SetMultisampleBit(gl, kSampleMask, on);
            return true;
        case GL_SAMPLE_SHADING:
            SetMultisampleBit(gl, kSampleShading, on);
            UpdateHwSampleShading(context);
            return true;
        case GL_RASTERIZER_DISCARD:
            SetBit(word, kEnableRasterizerDiscard, on);
            SetHwRenderingDisable(context, on);
            return true;
        case GL_FRAMEBUFFER_SRGB:
            if (context->request.es != 0) return false;
            context->framebufferState.framebufferSrgbEnabled = on ? 1 : 0;
            context->stateWord |= kDrawBuffersChanged | kReadBufferChanged;
            return true;
        case GL_TEXTURE_CUBE_MAP_SEAMLESS:
            if (!HasExtension(context, kExtArbSeamlessCubeMap)) return false;
            gl.enables.seamlessCubeMap = on ? 1 : 0;
            context->stateWord |= kProgramKeyChanged;
            return true;
        case GL_PRIMITIVE_RESTART:
            if (!HasExtension(context, kExtNvPrimitiveRestart)) return false;
            SetRestartBit(context, kRestartEnabled, on);
            return true;
        case GL_PRIMITIVE_RESTART_FIXED_INDEX:
            SetRestartBit(context, kRestartFixedIndex, on);
            return true;
        case GL_VERTEX_PROGRAM_ARB:
            if (!HasExtension(context, kExtArbVertexProgram)) return false;
            SetArbVertexProgram(context, on);
            return true;
        case GL_FRAGMENT_PROGRAM_ARB:
            if (!HasExtension(context, kExtArbFragmentProgram)) return false;
            SetArbFragmentProgram(context, on);
            return true;
        case GL_PROGRAM_POINT_SIZE:
            if (!HasExtension(context, kExtArbVertexProgram)) return false;
            SetBit(gl.enables.arbProgram, kArbProgramPointSize, on);
            context->stateWord |= kRasterModeChanged;
            return true;
        case GL_VERTEX_PROGRAM_TWO_SIDE_ARB:
            if (!HasExtension(context, kExtArbVertexProgram)) return false;
            SetBit(gl.enables.arbProgram, kArbVertexProgramTwoSide, on);
            UpdateTwoSidedColorSelect(context);
            return true;
        case GL_DEBUG_OUTPUT:
            context->debugOutput.enabled = on ? 1 : 0;
            return true;
        case GL_DEBUG_OUTPUT_SYNCHRONOUS:
            context->debugOutput.synchronous = on ? 1 : 0;
            return true;
        case GL_TEXTURE_1D:
            SetTextureTarget(context, kTargetEnable1D, on);
            return true;
        case GL_TEXTURE_2D:
            SetTextureTarget(context, kTargetEnable2D, on);
            return true;
        case GL_TEXTURE_3D:
            SetTextureTarget(context, kTargetEnable3D, on);
            return true;
        case GL_TEXTURE_CUBE_MAP:
            SetTextureTarget(context, kTargetEnableCube, on);
            return true;
        case GL_TEXTURE_RECTANGLE:
            if (!HasExtension(context, kExtArbTextureRectangle) &&
                !HasExtension(context, kExtExtTextureRectangle)) {
                return false;
            }
            SetTextureTarget(context, kTargetEnableRectangle, on);
            return true;
        case GL_TEXTURE_EXTERNAL_OES:
            if (!HasExtension(context, kExtOesEglImageExternal)) return false;
            SetTextureTarget(context, kTargetEnableExternal, on);
            return true;
        case GL_TEXTURE_GEN_S:
            return SetTexGen(context, kGenS, on);
        case GL_TEXTURE_GEN_T:
            return SetTexGen(context, kGenT, on);
        case GL_TEXTURE_GEN_R:
            return SetTexGen(context, kGenR, on);
        case GL_TEXTURE_GEN_Q:
            return SetTexGen(context, kGenQ, on);
        case GL_TEXTURE_GEN_STR_OES:
            if (!HasExtension(context, kExtOesTextureCubeMap)) return false;
            return SetTexGen(context, kGenS | kGenT | kGenR, on);
        default:
            break;
    }
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 16) {
        SetBit(gl.enables.lightEnables, 1u << (cap - GL_LIGHT0), on);
        context->stateWord |= kLightingChanged;
        return true;
    }
    if (cap - GL_CLIP_PLANE0 < static_cast<GLenum>(kMaxClipPlanes)) {
        SetClipPlane(context, cap - GL_CLIP_PLANE0, on);
        return true;
    }
    if (cap - GL_MAP1_COLOR_4 <= 8u) {
        SetBit(gl.enables.map1Enables, 1u << (cap - GL_MAP1_COLOR_4), on);
        return true;
    }
    if (cap - GL_MAP2_COLOR_4 <= 8u) {
        SetBit(gl.enables.map2Enables, 1u << (cap - GL_MAP2_COLOR_4), on);
        return true;
    }
    return false;
}

// Whether the capability already is as the call would set it, for the
// capabilities of the enable word, in a context that keeps deprecated state:
// such a call changes and marks nothing, so it leaves before the setting and
// the capability switches. GL_BLEND and the scissor test count every draw
// buffer and viewport; the fill offset, a capability of every API, is the one
// read outside the table.
// Whether every viewport's scissor test is as the call would set it.
bool ScissorsInForce(const GLContext* context, bool on) {
    const int count = context->glState.viewports.count;
    const uint32_t bits = count >= 32 ? ~0u : (1u << count) - 1;
    return (context->glState.enables.scissorEnables & bits) == (on ? bits : 0u);
}

bool AlreadyInForce(const GLContext* context, GLenum cap, bool on) {
    const EnableState& enables = context->glState.enables;
    if (cap == GL_BLEND) return enables.blendEnables == (on ? 0xFFu : 0u);
    // A compatibility context has every capability of the table: its bit of
    // the enable word answers, without the call.
    const uint32_t index = cap - kDenseCapabilityFirst;
    if (index < std::size(kDenseCapabilities.rows) && context->request.es == 0) {
        const uint32_t flag = kDenseCapabilities.rows[index].flag;
        if (flag >= 32 || (enables.word >> flag & 1) != (on ? 1u : 0u)) return false;
        return cap != GL_SCISSOR_TEST || ScissorsInForce(context, on);
    }
    if (cap == GL_POLYGON_OFFSET_FILL)
        return IsEnabled(context->glState, kEnablePolygonOffsetFill) == on;
    const int32_t state = DenseCapabilityState(context, cap);
    if (state < 0 || (state != 0) != on) return false;
    return cap != GL_SCISSOR_TEST || ScissorsInForce(context, on);
}

void Switch(GLenum cap, bool on) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    // A core context records the error of a removed capability below.
    if (context->request.deprecatedRemoved == 0 && AlreadyInForce(context, cap, on)) return;
    if (!IsCapabilityAllowed(context, cap)) return;
    if (!SetCapability(context, cap, on)) RecordGLError(context, GL_INVALID_ENUM);
}

void SwitchIndexed(GLenum cap, GLuint index, bool on) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr || !IsCapabilityAllowed(context, cap)) return;
    ContextGLState& gl = context->glState;
    switch (cap) {
        case GL_BLEND:
            if (index > 7) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            SetBit(gl.enables.blendEnables, 1u << index, on);
            gl.blend.independent = 1;
            UpdateHwBlendState(context);
            UpdateHwColorClampState(context);
            return;
        case GL_SCISSOR_TEST:
            if (index > 15) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            SetBit(gl.enables.scissorEnables, 1u << index, on);
            SetBit(gl.enables.word, kEnableScissorTest, gl.enables.scissorEnables != 0);
            UpdateHwScissorState(context);
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
}

}  // namespace

void SelectArbProgramSlots(GLContext* context) {
    const uint32_t arb = context->glState.enables.arbProgram;
    const bool vertex = (arb & kArbVertexProgram) != 0;
    const bool fragment = (arb & kArbFragmentProgram) != 0;
    FixedFunctionProgramSlots& slots = context->programSlots;
    slots.currentVertex = vertex ? slots.arbVertex : slots.fixedVertex;
    slots.currentFragment = fragment ? slots.arbFragment : slots.fixedFragment;
    context->validation.inputs.arbVertexEnabled = vertex ? 1 : 0;
    context->validation.inputs.arbFragmentEnabled = fragment ? 1 : 0;
    // The generated vertex program stands in for a disabled one; an enabled
    // one is checked at the next draw.
    if (!vertex) context->validation.inputs.vertexProgramValid = 1;
    ForgetQuietDraw(context->draw);
}

bool IsCapabilityAllowed(GLContext* context, GLenum cap) {
    if (context->request.deprecatedRemoved != 0 && CapabilityRemovedWithDeprecatedState(cap)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    switch (cap) {
        case GL_ALPHA_TEST:
            return Allowed(Setting::ZIV_allowAlphaTest);
        case GL_BLEND:
            return Allowed(Setting::ZIV_allowBlend);
        case GL_DEPTH_TEST:
            return Allowed(Setting::ZIV_allowDepthTest);
        case GL_SCISSOR_TEST:
            return Allowed(Setting::ZIV_allowScissorTest);
        case GL_STENCIL_TEST:
            return Allowed(Setting::ZIV_allowStencilTest);
        case GL_CULL_FACE:
            return Allowed(Setting::ZIV_allowCullFace);
        case GL_LIGHTING:
            return Allowed(Setting::ZIV_allowLighting);
        case GL_TEXTURE_1D:
            return Allowed(Setting::ZIV_allowTexture1D);
        case GL_TEXTURE_2D:
            return Allowed(Setting::ZIV_allowTexture2D);
        case GL_TEXTURE_3D:
            return Allowed(Setting::ZIV_allowTexture3D);
        case GL_TEXTURE_CUBE_MAP:
            return Allowed(Setting::ZIV_allowTextureCubeMap);
        case GL_TEXTURE_EXTERNAL_OES:
            return Allowed(Setting::ZIV_allowExternalImage);
        case GL_TEXTURE_RECTANGLE:
            return Allowed(Setting::ZIV_allowTextureRectangle);
        case GL_TEXTURE_GEN_S:
        case GL_TEXTURE_GEN_T:
        case GL_TEXTURE_GEN_R:
        case GL_TEXTURE_GEN_Q: {
            static constexpr Setting kKeys[4] = {
                Setting::ZIV_allowTextureGenS, Setting::ZIV_allowTextureGenT,
                Setting::ZIV_allowTextureGenR, Setting::ZIV_allowTextureGenQ};
            if (!Allowed(kKeys[cap - GL_TEXTURE_GEN_S])) return false;
            return !HasExtension(context, kExtOesTextureCubeMap);
        }
        case GL_TEXTURE_GEN_STR_OES:
            if (!Allowed(Setting::ZIV_allowTextureGenS) ||
                !Allowed(Setting::ZIV_allowTextureGenT) ||
                !Allowed(Setting::ZIV_allowTextureGenR)) {
                return false;
            }
            return HasExtension(context, kExtOesTextureCubeMap);
        case GL_DEBUG_OUTPUT_SYNCHRONOUS:
            return HasExtension(context, kExtArbDebugOutput) || HasExtension(context, kExtKhrDebug);
        case GL_DEBUG_OUTPUT:
            return HasExtension(context, kExtKhrDebug);
        default:
            return true;
    }
}

void RecomputeUnitTextureTarget(GLContext* context) {
    EnableState& enables = context->glState.enables;
    const int unit = context->glState.textures.activeTextureUnit;
    const int32_t bits = enables.unitTargets[unit];
    int32_t selected = -1;
    for (int b = 5; b >= 0; --b) {
        if ((bits & (1 << b)) != 0) {
            selected = b;
            break;
        }
    }
    enables.unitSelectedTarget[unit] = selected;
    uint8_t any = 0;
    for (int32_t targets : enables.unitTargets) any |= targets != 0 ? 1 : 0;
    enables.anyTextureEnabled = any;
    context->stateWord |= kProgramKeyChanged;
}

void UpdateSecondaryColorUse(GLContext* context) {
    ContextGLState& gl = context->glState;
    const bool inUse = IsEnabled(gl, kEnableLighting)
                           ? gl.lighting.model.colorControl == GL_SEPARATE_SPECULAR_COLOR
                           : IsEnabled(gl, kEnableColorSum);
    if ((gl.enables.secondaryColorInUse != 0) == inUse) return;
    gl.enables.secondaryColorInUse = inUse ? 1 : 0;
    context->stateWord |= kProgramKeyChanged;
}

int ExpectedPointMode(const GLContext* context) {
    const ContextGLState& gl = context->glState;
    if (IsEnabled(gl, kEnablePointSprite) || context->request.deprecatedRemoved != 0) return 0;
    if (MultisampleOn(gl) && gl.multisample.mode == 1) return 1;
    return IsEnabled(gl, kEnablePointSmooth) ? 2 : 0;
}

namespace gl {

void glEnable(GLenum cap) {
    Switch(cap, true);
}

void glDisable(GLenum cap) {
    Switch(cap, false);
}

void glEnablei(GLenum cap, GLuint index) {
    SwitchIndexed(cap, index, true);
}

void glDisablei(GLenum cap, GLuint index) {
    SwitchIndexed(cap, index, false);
}

}  // namespace gl
