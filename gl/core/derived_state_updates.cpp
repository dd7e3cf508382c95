// The recomputations of derived state: matrices and their copies, eye-space
// lights and lighting products, point sizes, texture coordinate and vertex
// input masks, two-sided colour, viewports and the hardware draw buffers.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/state_validation.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/shadow_updates.h"

namespace {

constexpr uint32_t kAllMatrixTextureBits = 0xFF0000u;
constexpr uint32_t kAllProgramMatrixBits = 0xFF0u;
constexpr uint32_t kUnitChangeBits = 0x1FE00000u;  // bits 21-28

bool Has(uint32_t mask, int bit) {
    return (mask & (1u << bit)) != 0;
}

void RefreshTextureMatrices(GLContext* context, bool markUnits) {
    MatrixStacks& stacks = context->glState.matrices;
    for (int i = 0; i < kMaxFixedTextureUnits; ++i) {
        if ((stacks.changeMask & TextureMatrixChanged(i)) == 0) continue;
        RefreshMatrixCopies(&StackTop(stacks.texture[i]));
        stacks.changeMask &= ~TextureMatrixChanged(i);
        if (markUnits) {
            context->stateWord |= kDirtyVertexInputs | kDirtyTexCoordMasks;
            context->fixedState.textureUnitChangeMask |= 1u << (21 + i);
        }
    }
}

void RefreshProgramMatrices(MatrixStacks& stacks) {
    for (int i = 0; i < kMaxProgramMatrices; ++i) {
        if ((stacks.changeMask & ProgramMatrixChanged(i)) == 0) continue;
        RefreshMatrixCopies(&StackTop(stacks.program[i]));
        stacks.changeMask &= ~ProgramMatrixChanged(i);
    }
}

// Light positions are carried into eye space when glLight sets them, with
// the modelview matrix of that moment; a later modelview change leaves them.
void TransformLightPositions(GLContext* context) {
    context->glState.matrices.changeMask &= ~kMatrixLightPositionsStale;
}

void RefreshCombined(MatrixStacks& stacks) {
    MatrixRecord& combined = StackTop(stacks.combined);
    const MatrixRecord& modelview = StackTop(stacks.modelview);
    const MatrixRecord& projection = StackTop(stacks.projection);
    MultiplyMatrix4x4(combined.m, projection.m, modelview.m);
    combined.typeFlags = modelview.typeFlags | projection.typeFlags;
    RefreshMatrixCopies(&combined);
    stacks.changeMask &= ~kMatrixCombinedStale;
}

// Marks the combined matrix stale after one of its factors changed.
void MarkFactorRefreshed(MatrixStacks& stacks, uint32_t changedBit) {
    stacks.changeMask &= ~(changedBit | kMatrixCombinedStale);
    stacks.changeMask |= kMatrixCombinedStale;
}

// The per-target component-mask index of a selected target code (1D, 2D,
// rectangle, 3D, cube, external), or -1.
int TargetKind(int32_t code) {
    static constexpr int kKinds[6] = {0, 1, 4, 2, 3, -1};
    return code >= 0 && code < 6 ? kKinds[code] : -1;
}

uint32_t UnitComponentMask(const GLContext* context, int unit) {
    const FixedFunctionState& state = context->fixedState;
    const PipelineInputs& in = context->validation.inputs;
    if (in.renderMode == GL_FEEDBACK) {
        const bool texture =
            state.feedbackType == GL_3D_COLOR_TEXTURE || state.feedbackType == GL_4D_COLOR_TEXTURE;
        return unit == 0 && texture ? 15u : 0u;
    }
    if (in.renderMode == GL_SELECT) return 0;
    if (in.programHasFragmentStage != 0 || ProgramStageInUse(context, kProgramFragmentStage)) {
        return (ProgramFragmentTexCoordSets(context) & (1u << unit)) != 0 ? 15u : 0u;
    }
    if (in.arbFragmentEnabled != 0) return ArbFragmentTexCoordComponents(context, unit);
    const int kind = TargetKind(context->glState.enables.unitSelectedTarget[unit]);
    if (kind < 0) return 0;
    uint32_t mask = state.targetComponentMask[kind];
    if (state.thirdComponent[unit] != 0) mask |= 4u;
    return mask & 15u;
}

// The conventional slot a generic attribute slot is tied to when generic
// attributes alias the conventional ones: slots 1, 6 and 7 themselves,
// 2-5 generic 1-4, 8-15 generic 5-12 (generic slot k is bit 16 + k).
int AliasPartner(int slot) {
    if (slot == 1 || slot == 6 || slot == 7) return slot;
    if (slot >= 2 && slot <= 5) return 16 + (slot - 1);
    return 16 + (slot - 3);
}

}  // namespace

void UpdateMatrixDerivedState(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    MatrixStacks& stacks = context->glState.matrices;
    const uint32_t flags = stacks.changeMask;
    if ((flags & kMatrixModelviewChanged) != 0) {
        MatrixRecord& modelview = StackTop(stacks.modelview);
        RefreshMatrixCopies(&modelview);
        state.stateChangeWords[0] = state.stateChangeWords[1] = ~0u;
        context->glState.lighting.positionMask |= 0xFFFF;
        const float* inverse = modelview.inverse;
        const float length = std::sqrt(inverse[2] * inverse[2] + inverse[6] * inverse[6] +
                                       inverse[10] * inverse[10]);
        state.normalRescale = length != 0.0f ? 1.0f / length : 1.0f;
        context->stateWord |= kDirtyLights | kDirtyMatrixFog;
        MarkFactorRefreshed(stacks, kMatrixModelviewChanged);
    }
    if ((flags & kMatrixLightPositionsStale) != 0) TransformLightPositions(context);
    if ((flags & kMatrixProjectionChanged) != 0) {
        RefreshMatrixCopies(&StackTop(stacks.projection));
        context->stateWord |= kDirtyMatrixFog;
        MarkFactorRefreshed(stacks, kMatrixProjectionChanged);
    }
    if ((stacks.changeMask & kMatrixCombinedStale) != 0) RefreshCombined(stacks);
    RefreshTextureMatrices(context, true);
    RefreshProgramMatrices(stacks);
}

void UpdateProgramMatrixState(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    MatrixStacks& stacks = context->glState.matrices;
    const uint32_t flags = stacks.changeMask;
    const uint32_t refs = state.arbVertexStateMask;
    if (flags == 0) {
        if (Has(refs, 14)) context->stateWord |= kDirtyVertexInputs | kDirtyTexCoordMasks;
        return;
    }
    if ((flags & kMatrixModelviewChanged) != 0 && (Has(refs, 11) || Has(refs, 19))) {
        RefreshMatrixCopies(&StackTop(stacks.modelview));
        state.stateChangeWords[0] = state.stateChangeWords[1] = ~0u;
        context->stateWord |= kDirtyMatrixFog;
        MarkFactorRefreshed(stacks, kMatrixModelviewChanged);
    }
    if ((flags & kMatrixLightPositionsStale) != 0 && Has(refs, 19)) {
        TransformLightPositions(context);
    }
    if ((flags & kMatrixProjectionChanged) != 0 && Has(refs, 12)) {
        RefreshMatrixCopies(&StackTop(stacks.projection));
        context->stateWord |= kDirtyMatrixFog;
        MarkFactorRefreshed(stacks, kMatrixProjectionChanged);
    }
    if ((stacks.changeMask & kMatrixCombinedStale) != 0 && Has(refs, 13)) RefreshCombined(stacks);
    if ((flags & kAllMatrixTextureBits) != 0 && Has(refs, 14)) {
        RefreshTextureMatrices(context, false);
        context->stateWord |= kDirtyVertexInputs | kDirtyTexCoordMasks;
    }
    if ((flags & kAllProgramMatrixBits) != 0 && Has(refs, 16)) RefreshProgramMatrices(stacks);
}

void UpdateLightingProducts(GLContext* context) {
    const FixedFunctionState& state = context->fixedState;
    LightingState& lighting = context->glState.lighting;
    const uint32_t refs = state.arbVertexStateMask | state.arbFragmentStateMask;
    if (Has(refs, 5)) {
        for (int side = 0; side < 2; ++side) {
            const MaterialRecord& material = lighting.material[side];
            for (int i = 0; i < kMaxLights; ++i) {
                if (!Has(lighting.productMask[0] | lighting.productMask[1], i)) continue;
                LightRecord& light = lighting.lights[i];
                LightProducts& product = light.products[side];
                for (int c = 0; c < 4; ++c) {
                    product.ambient[c] = light.ambient[c] * material.ambient[c];
                    product.diffuse[c] = light.diffuse[c] * material.diffuse[c];
                    product.specular[c] = light.specular[c] * material.specular[c];
                }
            }
        }
    }
    if (Has(refs, 4)) {
        for (int side = 0; side < 2; ++side) {
            if ((lighting.productMask[side] & 0x1FFFF) == 0) continue;
            MaterialRecord& material = lighting.material[side];
            for (int c = 0; c < 3; ++c) {
                material.sceneColor[c] =
                    material.emission[c] + material.ambient[c] * lighting.model.ambient[c];
            }
            material.sceneColor[3] = material.diffuse[3];
        }
    }
    // The changes stay pending until both derived groups are brought up to
    // date: a program that reads only one of them (or neither) must not
    // hide a change from the next program that reads the other.
    if (Has(refs, 5) && Has(refs, 4)) {
        lighting.productMask[0] &= ~0x1FFFFu;
        lighting.productMask[1] &= ~0x1FFFFu;
    }
}

void ComputeEffectivePointSize(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    PointState& points = context->glState.points;
    float size = points.size;
    if (points.distanceAttenuation[0] > 0.0f) size /= std::sqrt(points.distanceAttenuation[0]);
    const float clamped = std::min(points.sizeMax, std::max(points.sizeMin, size));
    if (clamped < state.aliasedPointRange[0]) {
        points.aliasedSize = static_cast<int32_t>(state.aliasedPointRange[0]);
    } else {
        points.aliasedSize = std::min(static_cast<int32_t>(state.aliasedPointRange[1]),
                                      static_cast<int32_t>(clamped + 0.5f));
    }
    const float minimum = state.smoothPointRange[0];
    const float maximum = state.smoothPointRange[1];
    float effective = 0.0f;
    if (!(clamped > minimum)) {
        effective = minimum;
    } else if (clamped >= maximum) {
        effective = maximum;
    } else {
        const float granularity = state.pointGranularity > 0.0f ? state.pointGranularity : 1.0f;
        effective = minimum + static_cast<float>(
                                  static_cast<int32_t>((clamped - minimum) / granularity + 0.5f)) *
                                  granularity;
    }
    points.smoothSize = effective;
    state.pointDerived[0] = state.pointDerived[1] = 0.0f;
    context->stateWord |= kDirtyPointSize;
    const float inverse = effective > 0.0f ? 1.0f / (3.0f * effective) : 0.0f;
    state.pointInverseSize[0] = inverse;
    state.pointInverseSize[1] = -inverse;
}

void UpdatePointAttenuation(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    const ContextGLState& gl = context->glState;
    const bool attenuate = gl.points.distanceAttenuation[1] != 0.0f ||
                           gl.points.distanceAttenuation[2] != 0.0f ||
                           IsEnabled(gl, kEnablePointSprite) ||
                           (state.vertexInputRequirement & kInputPointSizeArray) != 0;
    state.pointsNeedAttenuation = context->validation.pointsDrawn != 0 && attenuate &&
                                          !(gl.points.sizeMin > gl.points.sizeMax)
                                      ? 1
                                      : 0;
}

void UpdateTwoSidedColorSelect(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    const PipelineInputs& in = context->validation.inputs;
    bool back = false;
    // The program in use has a vertex stage when the vertex fetch reads
    // that stage's set object.
    const bool programVertex =
        in.programHasVertexStage != 0 || context->vertexFetch.vertexStage != nullptr;
    if (in.arbVertexEnabled != 0 || programVertex) {
        back = (context->glState.enables.arbProgram & kArbVertexProgramTwoSide) != 0;
    } else {
        back = context->glState.lighting.model.twoSide == 1;
    }
    // The attribute setup picks the back colours of back faces.
    if (state.twoSidedColorBack != (back ? 1 : 0))
        context->device.hw.dirty |= kHwDirtyAttributeSetup;
    state.twoSidedColorBack = back ? 1 : 0;
}

void UpdateViewportState(GLContext* context) {
    UpdateHwViewportArray(context);
    UpdateHwViewportRectangles(context);
}

void ResetViewportToDrawFramebuffer(GLContext* context) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    int32_t* viewport = context->fixedState.internalViewport;
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = std::max(framebuffer != nullptr ? framebuffer->width : 0, 1);
    viewport[3] = std::max(framebuffer != nullptr ? framebuffer->height : 0, 1);
    UpdateHwScissorState(context);
    UpdateHwViewportTransform(context);
}

void UpdateDrawBufferHwState(GLContext* context) {
    HwFramebufferShadow& shadow = context->hwFramebuffer;
    const FixedFunctionState& state = context->fixedState;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const int32_t count =
        framebuffer != nullptr ? std::clamp(framebuffer->drawBufferCount, 0, kMaxDrawBuffers) : 0;
    bool anyFlag = false;
    for (int i = 0; i < count; ++i) {
        shadow.drawBufferSlots[i] = SlotForBuffer(framebuffer->drawBuffers[i]);
        anyFlag = anyFlag || state.drawBufferFlags[i] != 0;
    }
    shadow.drawBufferCount = count;
    if (framebuffer != nullptr && IsWindowSystemFramebuffer(framebuffer) && count > 0 &&
        state.drawBufferFlags[0] == 0 && context->glState.blend.independent == 0) {
        const WinsysFramebuffer* winsys = context->drawHolder;
        const bool back = winsys != nullptr ? winsys->doubleBuffered != 0
                                            : framebuffer->format.doubleBuffered != 0;
        shadow.drawBufferSlots[0] = back ? 1 : 0;
    }
    if (framebuffer != nullptr && framebuffer->attachments[kMultisampleSlot] != nullptr &&
        anyFlag) {
        shadow.drawBufferSlots[0] = kMultisampleSlot;
        shadow.drawBufferCount = 1;
    }
    shadow.dirty |= kHwFbDirtyDrawBuffers;
    UpdateHwColorMaskState(context);
    UpdateHwLogicOpEnable(context, IsEnabled(context->glState, kEnableColorLogicOp));
    UpdateHwBlendState(context);
}

void UpdateTextureCoordinateMasks(GLContext* context, bool programForm) {
    FixedFunctionState& state = context->fixedState;
    const bool feedbackTexture =
        context->validation.inputs.renderMode == GL_FEEDBACK &&
        (state.feedbackType == GL_3D_COLOR_TEXTURE || state.feedbackType == GL_4D_COLOR_TEXTURE);
    bool anyGeneration = false;
    for (int i = 0; i < kMaxFixedTextureUnits; ++i) {
        const bool generation = ((context->glState.enables.texGenEnables >> (4 * i)) & 15u) != 0;
        anyGeneration = anyGeneration || generation;
        if ((state.textureUnitChangeMask & (1u << (21 + i))) == 0) continue;
        uint32_t mask = UnitComponentMask(context, i);
        const uint32_t shift = 4u * static_cast<uint32_t>(i);
        if (programForm) {
            state.texCoordComponentMask |= mask << shift;
            continue;
        }
        const bool replaced = context->validation.pointsDrawn != 0 &&
                              IsEnabled(context->glState, kEnablePointSprite) &&
                              context->glState.textures.env[i].coordReplace != 0;
        bool fromVertex = (mask != 0 || (i == 0 && feedbackTexture)) && !generation;
        if (replaced) {
            mask = 0;
            fromVertex = false;
        }
        state.texCoordComponentMask =
            (state.texCoordComponentMask & ~(15u << shift)) | (mask << shift);
        if (fromVertex) {
            state.vertexInputRequirement |= InputTexCoordFromVertex(i);
        } else {
            state.vertexInputRequirement &= ~InputTexCoordFromVertex(i);
        }
    }
    if (!programForm) {
        if (anyGeneration) {
            state.vertexInputRequirement |= kInputTextureGeneration;
        } else {
            state.vertexInputRequirement &= ~kInputTextureGeneration;
        }
    }
}

void UpdateVertexInputMasks(GLContext* context, bool fixedForm) {
    FixedFunctionState& state = context->fixedState;
    DrawPathState& draw = context->draw;
    uint32_t used = state.programInputMask |
                    (state.vertexInputRequirement & (kInputPositionAlways | kInputEdgeFlags));
    constexpr uint32_t kPosition = 1u << 0;
    constexpr uint32_t kGeneric0 = 1u << 16;
    uint32_t arrays = 0;
    if (state.vertexArraysInUse != 0) {
        if ((used & kGeneric0) != 0) used |= kPosition;
        if (state.positionAliasForbidden == 0 && (used & (kPosition | kGeneric0)) != 0) {
            used &= ~(kPosition | kGeneric0);
            used |= (draw.enabledArrayMask & kPosition) != 0 ? kPosition : kGeneric0;
        }
        const bool aliasing =
            fixedForm && GetIntSetting(Setting::ZIV_enableGenericVertexAttributesAliasing) == 1;
        if (aliasing) {
            for (int slot = 1; slot <= 15; ++slot) {
                const uint32_t pair = (1u << slot) | (1u << AliasPartner(slot));
                if ((used & pair) != 0) used |= pair;
            }
            arrays = used & draw.enabledArrayMask;
            for (int slot = 1; slot <= 15; ++slot) {
                if ((used & (1u << slot)) == 0) continue;
                if ((arrays & (1u << slot)) != 0) {
                    used &= ~(1u << AliasPartner(slot));
                } else {
                    used &= ~(1u << slot);
                }
            }
        } else {
            arrays = used & draw.enabledArrayMask;
        }
    } else if ((used & (kPosition | kGeneric0)) != 0) {
        used = (used & ~(kPosition | kGeneric0)) | kGeneric0;
    }
    state.usedAttributeMask = used;
    state.arrayAttributeMask = arrays;
    state.currentAttributeMask = used & ~arrays;
    state.secondStoreAttributeMask = state.programSecondStoreMask;
    state.textureUnitChangeMask = 0;
    draw.allAttributesFromArrays = (draw.usedAttributeMask & ~draw.enabledArrayMask) == 0 ? 1 : 0;
}
