// The recomputations of derived state: matrices and their copies, eye-space
// lights and lighting products, point sizes, texture coordinate and vertex
// input masks, two-sided colour, viewports and the hardware draw buffers.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "dri/drawable.h"
#include "dri/settings.h"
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
    FixedFunctionState& state = context->fixedState;
    for (int i = 0; i < kMaxFixedTextureUnits; ++i) {
        if ((state.matrixChangeFlags & TextureMatrixChanged(i)) == 0) continue;
        RefreshMatrixCopies(&state.texture[i]);
        state.matrixChangeFlags &= ~TextureMatrixChanged(i);
        if (markUnits) {
            context->stateWord |= kDirtyVertexInputs | kDirtyTexCoordMasks;
            state.textureUnitChangeMask |= 1u << (21 + i);
        }
    }
}

void RefreshProgramMatrices(FixedFunctionState& state) {
    for (int i = 0; i < kMaxProgramMatrices; ++i) {
        if ((state.matrixChangeFlags & ProgramMatrixChanged(i)) == 0) continue;
        RefreshMatrixCopies(&state.program[i]);
        state.matrixChangeFlags &= ~ProgramMatrixChanged(i);
    }
}

void TransformLightPositions(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    if (context->validation.inputs.programHasVertexStage == 0) {
        for (LightRecord& light : state.lights) {
            TransformVector4(light.eyePosition, light.position, state.modelview);
        }
    }
    state.matrixChangeFlags &= ~kMatrixLightPositionsStale;
}

void RefreshCombined(FixedFunctionState& state) {
    MultiplyMatrix4x4(state.combined.m, state.projection.m, state.modelview.m);
    state.combined.typeFlags = state.modelview.typeFlags | state.projection.typeFlags;
    RefreshMatrixCopies(&state.combined);
    state.matrixChangeFlags &= ~kMatrixCombinedStale;
}

// Marks the combined matrix stale after one of its factors changed.
void MarkFactorRefreshed(FixedFunctionState& state, uint32_t changedBit) {
    state.matrixChangeFlags &= ~(changedBit | kMatrixCombinedStale);
    state.matrixChangeFlags |= kMatrixCombinedStale;
}

// Index of a texture target in the per-target component masks, or -1.
int TargetKind(GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D:
            return 0;
        case GL_TEXTURE_2D:
            return 1;
        case GL_TEXTURE_3D:
            return 2;
        case GL_TEXTURE_CUBE_MAP:
            return 3;
        case GL_TEXTURE_RECTANGLE:
            return 4;
        default:
            return -1;
    }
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
    if (in.programHasFragmentStage != 0) {
        return (state.programTexCoordMask & (1u << unit)) != 0 ? 15u : 0u;
    }
    if (in.arbFragmentEnabled != 0) return state.arbFragmentTexCoordMask[unit] & 15u;
    const TextureUnitState& texUnit = state.units[unit];
    const int kind = TargetKind(texUnit.enabledTarget);
    if (kind < 0) return 0;
    uint32_t mask = state.targetComponentMask[kind];
    if (texUnit.thirdComponent != 0) mask |= 4u;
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
    uint32_t& flags = state.matrixChangeFlags;
    if ((flags & kMatrixModelviewChanged) != 0) {
        RefreshMatrixCopies(&state.modelview);
        state.stateChangeWords[0] = state.stateChangeWords[1] = ~0u;
        state.lightChangeMask[2] |= 0xFFFF;
        const float* inverse = state.modelview.inverse;
        const float length = std::sqrt(inverse[2] * inverse[2] + inverse[6] * inverse[6] +
                                       inverse[10] * inverse[10]);
        state.normalRescale = length != 0.0f ? 1.0f / length : 1.0f;
        context->stateWord |= kDirtyLights | kDirtyMatrixFog;
        MarkFactorRefreshed(state, kMatrixModelviewChanged);
    }
    if ((flags & kMatrixLightPositionsStale) != 0) TransformLightPositions(context);
    if ((flags & kMatrixProjectionChanged) != 0) {
        RefreshMatrixCopies(&state.projection);
        context->stateWord |= kDirtyMatrixFog;
        MarkFactorRefreshed(state, kMatrixProjectionChanged);
    }
    if ((flags & kMatrixCombinedStale) != 0) RefreshCombined(state);
    RefreshTextureMatrices(context, true);
    RefreshProgramMatrices(state);
}

void UpdateProgramMatrixState(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    uint32_t& flags = state.matrixChangeFlags;
    const uint32_t refs = state.arbVertexStateMask;
    if (flags == 0) {
        if (Has(refs, 14)) context->stateWord |= kDirtyVertexInputs | kDirtyTexCoordMasks;
        return;
    }
    if ((flags & kMatrixModelviewChanged) != 0 && (Has(refs, 11) || Has(refs, 19))) {
        RefreshMatrixCopies(&state.modelview);
        state.stateChangeWords[0] = state.stateChangeWords[1] = ~0u;
        context->stateWord |= kDirtyMatrixFog;
        MarkFactorRefreshed(state, kMatrixModelviewChanged);
    }
    if ((flags & kMatrixLightPositionsStale) != 0 && Has(refs, 19)) {
        TransformLightPositions(context);
    }
    if ((flags & kMatrixProjectionChanged) != 0 && Has(refs, 12)) {
        RefreshMatrixCopies(&state.projection);
        context->stateWord |= kDirtyMatrixFog;
        MarkFactorRefreshed(state, kMatrixProjectionChanged);
    }
    if ((flags & kMatrixCombinedStale) != 0 && Has(refs, 13)) RefreshCombined(state);
    if ((flags & kAllMatrixTextureBits) != 0 && Has(refs, 14)) {
        RefreshTextureMatrices(context, false);
        context->stateWord |= kDirtyVertexInputs | kDirtyTexCoordMasks;
    }
    if ((flags & kAllProgramMatrixBits) != 0 && Has(refs, 16)) RefreshProgramMatrices(state);
}

void UpdateLightingProducts(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    const uint32_t refs = state.arbVertexStateMask | state.arbFragmentStateMask;
    if (Has(refs, 5)) {
        for (int side = 0; side < 2; ++side) {
            const MaterialRecord& material = state.material[side];
            for (int i = 0; i < kMaxLights; ++i) {
                if (!Has(state.lightChangeMask[0] | state.lightChangeMask[1], i)) continue;
                const LightRecord& light = state.lights[i];
                LightProducts& product = state.products[side][i];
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
            if ((state.lightChangeMask[side] & 0x1FFFF) == 0) continue;
            const MaterialRecord& material = state.material[side];
            for (int c = 0; c < 3; ++c) {
                state.sceneColor[side][c] =
                    material.emission[c] + material.ambient[c] * state.lightModelAmbient[c];
            }
            state.sceneColor[side][3] = material.diffuse[3];
        }
    }
    state.lightChangeMask[0] &= ~0x1FFFFu;
    state.lightChangeMask[1] &= ~0x1FFFFu;
}

void ComputeEffectivePointSize(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    float size = state.pointSize;
    if (state.distanceAttenuation[0] > 0.0f) size /= std::sqrt(state.distanceAttenuation[0]);
    const float clamped = std::min(state.pointSizeMax, std::max(state.pointSizeMin, size));
    if (clamped < state.aliasedPointRange[0]) {
        state.integerPointSize = static_cast<int32_t>(state.aliasedPointRange[0]);
    } else {
        state.integerPointSize = std::min(static_cast<int32_t>(state.aliasedPointRange[1]),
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
    state.effectivePointSize = effective;
    state.pointDerived[0] = state.pointDerived[1] = 0.0f;
    context->stateWord |= kDirtyPointSize;
    const float inverse = effective > 0.0f ? 1.0f / (3.0f * effective) : 0.0f;
    state.pointInverseSize[0] = inverse;
    state.pointInverseSize[1] = -inverse;
}

void UpdatePointAttenuation(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    const bool attenuate = state.distanceAttenuation[1] != 0.0f ||
                           state.distanceAttenuation[2] != 0.0f ||
                           (state.enables & kFixedEnablePointSprite) != 0 ||
                           (state.vertexInputRequirement & kInputPointSizeArray) != 0;
    state.pointsNeedAttenuation = context->validation.pointsDrawn != 0 && attenuate &&
                                          !(state.pointSizeMin > state.pointSizeMax)
                                      ? 1
                                      : 0;
}

void UpdateTwoSidedColorSelect(GLContext* context) {
    FixedFunctionState& state = context->fixedState;
    const PipelineInputs& in = context->validation.inputs;
    bool back = false;
    if (in.arbVertexEnabled != 0 || in.programHasVertexStage != 0) {
        back = (state.enables & kFixedEnableVertexProgramTwoSide) != 0;
    } else {
        back = state.lightModelTwoSide == 1;
    }
    state.twoSidedColorBack = back ? 1 : 0;
}

void UpdateViewportState(GLContext* context) {
    UpdateHwViewportArray(context);
    UpdateHwViewportTransform(context);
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
        state.drawBufferFlags[0] == 0 && state.perBufferColorMasks == 0) {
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
    UpdateHwLogicOpEnable(context, state.logicOpEnabled != 0);
    UpdateHwBlendState(context);
}

void UpdateTextureCoordinateMasks(GLContext* context, bool programForm) {
    FixedFunctionState& state = context->fixedState;
    const bool feedbackTexture =
        context->validation.inputs.renderMode == GL_FEEDBACK &&
        (state.feedbackType == GL_3D_COLOR_TEXTURE || state.feedbackType == GL_4D_COLOR_TEXTURE);
    bool anyGeneration = false;
    for (int i = 0; i < kMaxFixedTextureUnits; ++i) {
        const TextureUnitState& unit = state.units[i];
        anyGeneration = anyGeneration || unit.generationEnabled != 0;
        if ((state.textureUnitChangeMask & (1u << (21 + i))) == 0) continue;
        uint32_t mask = UnitComponentMask(context, i);
        const uint32_t shift = 4u * static_cast<uint32_t>(i);
        if (programForm) {
            state.texCoordComponentMask |= mask << shift;
            continue;
        }
        const bool replaced = context->validation.pointsDrawn != 0 &&
                              (state.enables & kFixedEnablePointSprite) != 0 &&
                              unit.coordReplace != 0;
        bool fromVertex = (mask != 0 || (i == 0 && feedbackTexture)) && unit.generationEnabled == 0;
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
