// Defaults of a new context's GL state and its teardown.
#include "gl/state/context_gl_state.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "os/allocation.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/evaluators.h"
#include "gl/state/lights.h"
#include "gl/state/state_entry.h"
#include "gl/state/texture_env.h"
#include "gl/texture/image_units.h"
#include "gl/texture/texture_bindings.h"

namespace {

void SetVector(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Written-channel bits of a draw buffer: the configuration's red, green and
// blue masks, and alpha when it has alpha.
uint32_t WrittenChannelBits(const FramebufferFormat* format) {
    if (format == nullptr) return 0;
    uint32_t bits = format->redMask | format->greenMask | format->blueMask;
    if (format->alphaBits > 0) bits |= format->alphaMask;
    return bits;
}

void InitLights(GLContext* context) {
    LightingState& lighting = context->glState.lighting;
    SetVector(lighting.model.ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    lighting.model.localViewer = 0;
    lighting.model.twoSide = 0;
    lighting.model.colorControl = GL_SINGLE_COLOR;
    static const float kAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const float kDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int face = 0; face < 2; ++face) {
        SetMaterialParameter(context, face, kMaterialAmbient, kAmbient);
        SetMaterialParameter(context, face, kMaterialDiffuse, kDiffuse);
        SetMaterialParameter(context, face, kMaterialSpecular, kBlack);
        SetMaterialParameter(context, face, kMaterialEmission, kBlack);
    }
    LightRecord& light0 = lighting.lights[0];
    light0 = LightRecord{};
    SetVector(light0.ambient, 0, 0, 0, 1);
    SetVector(light0.diffuse, 0, 0, 0, 1);
    SetVector(light0.specular, 0, 0, 0, 1);
    SetVector(light0.normalisedPosition, 0, 0, 1, 0);
    SetVector(light0.eyePosition, 0, 0, 1, 0);
    SetVector(light0.spotDirection, 0, 0, -1, -1.0f);
    SetVector(light0.unitSpotDirection, 0, 0, -1, -1.0f);
    light0.lightVector[2] = 1.0f;
    // normalise((0, 0, 1) + (0, 0, 1)).
    SetVector(light0.halfVector, 0, 0, 1, 1);
    light0.spotCutoff = 180.0f;
    light0.attenuation[0] = 1.0f;
    light0.reciprocalConstant = 1.0f;
    for (int i = 0; i < kMaxLights; ++i) {
        if (i != 0) lighting.lights[i] = light0;
        lighting.lights[i].lightBit = 1u << i;
    }
    lighting.directionalMask = 0xFF;
    SetVector(light0.diffuse, 1, 1, 1, 1);
    SetVector(light0.specular, 1, 1, 1, 1);
    lighting.lightingWord = -1;
    lighting.colorMaterial = {2, 4, 0x3 | 0x60};
    context->glState.shadeModel = 1;
    for (int32_t& mask : context->glState.programParamChangeMasks) mask = -1;
}

void InitRasterPosition(RasterPositionState* r) {
    *r = RasterPositionState{};
    r->weight = 1.0f;
    r->valid = 1;
    SetVector(r->position, 0, 0, 0, 1);
    SetVector(r->color, 1, 1, 1, 1);
    SetVector(r->secondaryColor, 0, 0, 0, 1);
    r->index = 1.0f;
    for (float* coord : r->texCoords) SetVector(coord, 0, 0, 0, 1);
}

void InitMatrixStacks(GLContext* context) {
    MatrixStacks& stacks = context->glState.matrices;
    CreateMatrixStack(context, &stacks.modelview, 32, 0x9);
    CreateMatrixStack(context, &stacks.projection, 4, 0x2);
    for (int i = 0; i < 8; ++i) {
        CreateMatrixStack(context, &stacks.program[i], 2, 0x10u << i);
        CreateMatrixStack(context, &stacks.texture[i], 10, 0x10000u << i);
    }
    CreateMatrixStack(context, &stacks.combined, 1, 0x4);
    stacks.current = &stacks.modelview;
}

}  // namespace

void InitContextState(GLContext* context, const FramebufferFormat* format) {
    ContextGLState& s = context->glState;
    const int32_t stencilBits = format != nullptr ? format->stencilBits : 0;
    const int32_t stencilMax = stencilBits > 0 ? static_cast<int32_t>((1u << std::min(stencilBits, 31)) - 1) : 0;

    // Every group changed.
    context->stateWord |= 0x40108FFFC80FFull & ~kStateLowBits;
    s.stateGroupMasks[0] = 0x40108747C0000ull;
    s.stateGroupMasks[1] = 0x40108747D2000ull;
    s.stateGroupMasks[2] = 0x40108747CA000ull;
    s.stateGroupMasks[3] = 0xFFE000000000000ull;
    context->fixedState.textureUnitChangeMask = 0x7FFFFFFF;
    s.fixedVertexParamDirty = kAllVertexParams;
    s.fixedFragmentParamDirty = kAllFragmentParams;

    s.colorClamp = {1, GL_FIXED_ONLY, GL_FIXED_ONLY};
    for (GLenum& hint : s.hints) hint = GL_DONT_CARE;
    s.fog = {1, GL_FRAGMENT_DEPTH, {0, 0, 0, 0}, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f};

    // The limits were stored by the hardware set-up (InitHwContextLimits).
    PointState& points = s.points;
    points = PointState{};
    points.smoothSize = 1.0f;
    points.aliasedSize = 1;
    points.size = 1.0f;
    points.sizeMax =
        std::max(static_cast<float>(s.limits.maxAliasedPointSize), s.limits.maxSmoothPointSize);
    points.fadeThreshold = 1.0f;
    points.distanceAttenuation[0] = 1.0f;
    s.lines = {1.0f, 1.0f, 1, 0xFFFF, 1};
    s.polygon.frontMode = s.polygon.backMode = 2;
    s.polygon.cullFace = 1;
    s.polygon.frontFace = 1;
    std::memset(s.polygon.stipple, 0xFF, sizeof(s.polygon.stipple));

    StencilState& stencil = s.stencil;
    stencil.clearStencil = 0;
    stencil.activeFace = 0;
    stencil.maxValue = stencilMax;
    stencil.enableWord = &s.enables.word;
    for (StencilFaceState& face : stencil.faces) face = {-1, 7, 0, stencilMax, 1, 1, 1};
    stencil.facesDiffer = 0;
    s.depth.writeMask = 1;
    s.depth.function = 1;  // GL_LESS
    s.depth.clearDepth = 1.0;
    s.renderMode = GL_RENDER;
    s.blend.alphaFunction = 7;  // GL_ALWAYS

    for (int i = 0; i < 8; ++i) {
        s.blend.sourceRgb[i] = s.blend.sourceAlpha[i] = 1;  // GL_ONE
        s.blend.destinationRgb[i] = s.blend.destinationAlpha[i] = 0;
        s.blend.equationRgb[i] = s.blend.equationAlpha[i] = 0;
        for (uint8_t& channel : s.colorMask.channels[i]) channel = 1;
        s.colorMask.writtenBits[i] = WrittenChannelBits(format);
        s.colorMask.maskClass[i] = 0;
    }
    s.blend.dualSource = 0;
    s.blend.logicOp = 3;  // GL_COPY

    for (ViewportEntry& viewport : s.viewports.entries) viewport = {0, 0, 0, 0, 0.0, 1.0};
    s.viewports.uniform = kUniformRectangles | kUniformDepthRanges;
    if (s.viewports.count < 1) s.viewports.count = 1;
    UpdateDepthRangeParameters(context);

    s.enables.word = kEnableDither;
    s.enables.blendEnables = 0;
    s.enables.scissorEnables = 0;
    s.blend.blendingInUse = 0;
    s.enables.anyTextureEnabled = 0;
    for (int i = 0; i < kTextureUnitCount; ++i) {
        s.enables.unitTargets[i] = 0;
        s.enables.unitSelectedTarget[i] = -1;
    }

    s.enables.multisample = kMultisampleEnable;
    s.multisample.coverageValue = 1.0f;
    s.multisample.coverageMask = 255;
    s.multisample.sampleMask = 0xFFFFFFFFu;
    s.multisample.coverageInvert = 0;
    s.multisample.mode = format != nullptr && format->multisampled == 1 ? 1 : 0;
    s.multisample.sampleCount = format != nullptr ? format->samples : 0;
    s.multisample.minSampleShading = 0.0f;
    std::memset(s.blend.clearColor, 0, sizeof(s.blend.clearColor));

    s.colorMask.anyChannelWritten = 1;
    InitRasterPosition(&s.rasterPosition);
    InitDrawBufferState(&context->drawBufferState, format);

    InitEvaluatorState(context);
    InitLights(context);
    InitMatrixStacks(context);
    s.matrixMode = GL_MODELVIEW;
    s.clip.changeMask = -1;
    s.clip.origin = GL_LOWER_LEFT;
    s.clip.depthMode = 0x20BE;

    InitPixelState(context);
    InitTextureUnitState(context);
    InitFixedFunctionState(&context->fixedState);
    AllocateAttribStacks(context);
    s.selection.names = static_cast<uint8_t*>(AllocateMemoryNoThrow(kSelectionBufferBytes, kNoThrow));
    if (s.selection.names == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    } else {
        std::memset(s.selection.names, 0, kSelectionBufferBytes);
    }
    s.selection.current = s.selection.names;
}

void FreeContextState(GLContext* context) {
    ContextGLState& s = context->glState;
    ReleasePixelState(context);
    FreeEvaluatorState(context);
    MatrixStacks& stacks = s.matrices;
    FreeMatrixStack(&stacks.modelview);
    FreeMatrixStack(&stacks.projection);
    for (int i = 0; i < 8; ++i) {
        FreeMatrixStack(&stacks.texture[i]);
        FreeMatrixStack(&stacks.program[i]);
    }
    FreeMatrixStack(&stacks.combined);
    stacks.current = nullptr;
    ReleaseImageUnits(context);
    ReleaseTextureUnitBindings(context);
    ReleaseTextureUnitObjects(context);
    FreeAttribStacks(context);
    FreeMemory(s.selection.names);
    s.selection = SelectionNameBuffer{};
}

void UpdateDepthRangeParameters(GLContext* context) {
    ViewportState& viewports = context->glState.viewports;
    const float nearZ = static_cast<float>(viewports.entries[0].nearZ);
    const float farZ = static_cast<float>(viewports.entries[0].farZ);
    viewports.depthRangeParameters[0] = nearZ;
    viewports.depthRangeParameters[1] = farZ;
    viewports.depthRangeParameters[2] = farZ - nearZ;
    viewports.depthRangeParameters[3] = 1.0f;
    context->stateWord |= kFragmentParamsChanged;
    context->glState.fixedFragmentParamDirty |= kParamDepthRange;
}
