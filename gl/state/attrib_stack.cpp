#include "gl/state/attrib_stack.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/current_context.h"
#include "gl/state/enables.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/state_entry.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/shadow_updates.h"
#include "os/allocation.h"

// One push: the mask, then the state the groups restore from. The groups
// are copied from a snapshot of the GL state record, so that a pop restores
// only what the mask names.
// Units whose texture bindings GL_TEXTURE_BIT saves.
constexpr int kSavedTextureUnits = 16;

struct AttribStackEntry {
    GLbitfield mask;
    ContextGLState saved;
    DrawBufferState drawBuffers;
    uint8_t drawWasWindowSystem;
    // GL_TEXTURE_BIT: the bound texture of each unit and target with its
    // sampling parameters.
    uint32_t textureNames[kSavedTextureUnits][kTextureTargetCount];
    SamplerState textureSamplers[kSavedTextureUnits][kTextureTargetCount];
};


namespace {

template <typename Entry>
Entry** AllocateVector() {
    auto** vector = static_cast<Entry**>(AllocateArray(sizeof(Entry*) * kAttribStackDepth));
    if (vector != nullptr) std::memset(vector, 0, sizeof(Entry*) * kAttribStackDepth);
    return vector;
}

}  // namespace

void AllocateAttribStacks(GLContext* context) {
    AttribStacks& stacks = context->glState.attribStacks;
    stacks.server = AllocateVector<AttribStackEntry>();
    stacks.client = AllocateVector<ClientAttribStackEntry>();
    stacks.serverDepth = 0;
    stacks.clientDepth = 0;
    if (stacks.server == nullptr || stacks.client == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

void FreeAttribStacks(GLContext* context) {
    AttribStacks& stacks = context->glState.attribStacks;
    if (stacks.server != nullptr) {
        for (int i = 0; i < stacks.serverDepth; ++i) FreeMemory(stacks.server[i]);
        FreeArray(stacks.server);
    }
    FreeClientAttribStackEntries(context);
    FreeArray(stacks.client);
    stacks = AttribStacks{};
}

void* PushAttribEntry(GLContext* context, void** stack, int32_t* depth, size_t size) {
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (stack == nullptr || *depth >= kAttribStackDepth) {
        RecordGLError(context, GL_STACK_OVERFLOW);
        return nullptr;
    }
    void* entry = AllocateMemoryNoThrow(size, kNoThrow);
    if (entry == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memset(entry, 0, size);
    stack[(*depth)++] = entry;
    return entry;
}

namespace {

// Enable-word bits each group restores with its state.
constexpr uint32_t kPointEnables = kEnablePointSmooth | kEnablePointSprite;
constexpr uint32_t kLineEnables = kEnableLineStipple | kEnableLineSmooth;
constexpr uint32_t kPolygonEnables = kEnablePolygonSmooth | kEnableCullFace | kEnablePolygonStipple |
                                     kEnablePolygonOffsetPoint | kEnablePolygonOffsetLine |
                                     kEnablePolygonOffsetFill;
constexpr uint32_t kColorBufferEnables =
    kEnableAlphaTest | kEnableIndexLogicOp | kEnableDither | kEnableColorLogicOp;
constexpr uint32_t kTransformEnables = kEnableNormalize | kEnableRescaleNormal | kEnableDepthClamp;

void RestoreBits(uint32_t& word, uint32_t saved, uint32_t bits) {
    word = (word & ~bits) | (saved & bits);
}

bool DrawIsWindowSystem(const GLContext* context) {
    return context->drawFramebuffer == nullptr || context->drawFramebuffer == context->drawHolder;
}

void SaveTextureBindings(GLContext* context, AttribStackEntry* entry) {
    for (int u = 0; u < kSavedTextureUnits; ++u) {
        for (int i = 0; i < kTextureTargetCount; ++i) {
            const TextureObject* texture = BoundTexture(context, u, i);
            if (texture == nullptr) continue;
            entry->textureNames[u][i] = texture->name;
            entry->textureSamplers[u][i] = texture->samplerState;
        }
    }
}

// Rebinds the saved textures (a deleted name is bound as glBindTexture binds
// it) and gives each the saved sampling parameters.
void RestoreTextureBindings(GLContext* context, const AttribStackEntry& entry) {
    int32_t& active = context->glState.textures.activeTextureUnit;
    const int32_t saved = active;
    for (int u = 0; u < kSavedTextureUnits; ++u) {
        active = u;
        for (int i = 0; i < kTextureTargetCount; ++i) {
            BindTextureByName(context, i, entry.textureNames[u][i], u);
            TextureBindingSlot* slot = TextureBinding(context, u, i);
            if (slot == nullptr || slot->texture == nullptr) continue;
            slot->texture->samplerState = entry.textureSamplers[u][i];
            ResetTextureHwStateKeys(slot->texture);
            slot->cachedSampler = 0;
            context->stateWord |= kProgramKeyChanged;
        }
    }
    active = saved;
}

void RestoreGroups(GLContext* context, const AttribStackEntry& entry) {
    ContextGLState& gl = context->glState;
    const ContextGLState& s = entry.saved;
    const GLbitfield mask = entry.mask;
    uint32_t& word = gl.enables.word;
    if ((mask & GL_ACCUM_BUFFER_BIT) != 0) {
        for (int i = 0; i < 4; ++i) gl.depth.clearAccum[i] = s.depth.clearAccum[i];
    }
    if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
        gl.blend = s.blend;
        gl.colorMask = s.colorMask;
        gl.enables.blendEnables = s.enables.blendEnables;
        RestoreBits(word, s.enables.word, kColorBufferEnables);
        if (DrawIsWindowSystem(context) == (entry.drawWasWindowSystem != 0)) {
            DrawBufferState& draw = context->drawBufferState;
            draw.windowCount = entry.drawBuffers.windowCount;
            for (int i = 0; i < 8; ++i) draw.windowBuffers[i] = entry.drawBuffers.windowBuffers[i];
        }
        context->drawBufferState.windowReadSlot = entry.drawBuffers.windowReadSlot;
        context->drawBufferState.windowReadMode = entry.drawBuffers.windowReadMode;
        gl.colorClamp.fragmentClamp = s.colorClamp.fragmentClamp;
        gl.colorClamp.readClamp = s.colorClamp.readClamp;
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0) {
        gl.depth.function = s.depth.function;
        gl.depth.writeMask = s.depth.writeMask;
        gl.depth.clearDepth = s.depth.clearDepth;
        RestoreBits(word, s.enables.word, kEnableDepthTest);
    }
    if ((mask & GL_ENABLE_BIT) != 0) {
        gl.enables = s.enables;
        gl.colorClamp = s.colorClamp;
        gl.clip.enableMask = s.clip.enableMask;
        context->stateWord |= kProgramKeyChanged;
    }
    if ((mask & GL_EVAL_BIT) != 0) {
        std::memcpy(gl.evaluators.grid1, s.evaluators.grid1, sizeof(gl.evaluators.grid1));
        gl.evaluators.grid1Count = s.evaluators.grid1Count;
        std::memcpy(gl.evaluators.grid2U, s.evaluators.grid2U, sizeof(gl.evaluators.grid2U));
        std::memcpy(gl.evaluators.grid2V, s.evaluators.grid2V, sizeof(gl.evaluators.grid2V));
        gl.evaluators.grid2UCount = s.evaluators.grid2UCount;
        gl.evaluators.grid2VCount = s.evaluators.grid2VCount;
        RestoreBits(word, s.enables.word, kEnableAutoNormal);
        gl.enables.map1Enables = s.enables.map1Enables;
        gl.enables.map2Enables = s.enables.map2Enables;
    }
    if ((mask & GL_FOG_BIT) != 0) {
        gl.fog = s.fog;
        RestoreBits(word, s.enables.word, kEnableFog);
    }
    if ((mask & GL_HINT_BIT) != 0) std::memcpy(gl.hints, s.hints, sizeof(gl.hints));
    if ((mask & GL_LIGHTING_BIT) != 0) {
        gl.lighting.colorMaterial = s.lighting.colorMaterial;
        gl.shadeModel = s.shadeModel;
        gl.lighting.directionalMask = s.lighting.directionalMask;
        gl.lighting.model = s.lighting.model;
        gl.lighting.material[0] = s.lighting.material[0];
        gl.lighting.material[1] = s.lighting.material[1];
        for (int i = 0; i < kMaxLights; ++i) {
            LightRecord& light = gl.lighting.lights[i];
            const uint32_t bit = light.lightBit;
            LightProducts products[2] = {light.products[0], light.products[1]};
            light = s.lighting.lights[i];
            light.lightBit = bit;
            light.products[0] = products[0];
            light.products[1] = products[1];
        }
        RestoreBits(word, s.enables.word, kEnableLighting | kEnableColorMaterial);
        gl.enables.lightEnables = s.enables.lightEnables;
        gl.colorClamp.vertexClamp = s.colorClamp.vertexClamp;
    }
    if ((mask & GL_LINE_BIT) != 0) {
        gl.lines = s.lines;
        RestoreBits(word, s.enables.word, kLineEnables);
    }
    if ((mask & GL_LIST_BIT) != 0) gl.listBase = s.listBase;
    if ((mask & GL_PIXEL_MODE_BIT) != 0 && DrawIsWindowSystem(context)) {
        context->drawBufferState.windowReadSlot = entry.drawBuffers.windowReadSlot;
        context->drawBufferState.windowReadMode = entry.drawBuffers.windowReadMode;
    }
    if ((mask & GL_POINT_BIT) != 0) {
        gl.points = s.points;
        RestoreBits(word, s.enables.word, kPointEnables);
    }
    if ((mask & GL_POLYGON_BIT) != 0) {
        uint32_t stipple[32];
        std::memcpy(stipple, gl.polygon.stipple, sizeof(stipple));
        gl.polygon = s.polygon;
        std::memcpy(gl.polygon.stipple, stipple, sizeof(stipple));
        RestoreBits(word, s.enables.word, kPolygonEnables);
    }
    if ((mask & GL_POLYGON_STIPPLE_BIT) != 0) {
        std::memcpy(gl.polygon.stipple, s.polygon.stipple, sizeof(gl.polygon.stipple));
        RestoreBits(word, s.enables.word, kEnablePolygonStipple);
    }
    if ((mask & GL_SCISSOR_BIT) != 0) {
        std::memcpy(gl.scissors, s.scissors, sizeof(gl.scissors));
        gl.enables.scissorEnables = s.enables.scissorEnables;
        RestoreBits(word, s.enables.word, kEnableScissorTest);
    }
    if ((mask & GL_STENCIL_BUFFER_BIT) != 0) {
        const uint32_t* enableWord = gl.stencil.enableWord;
        gl.stencil = s.stencil;
        gl.stencil.enableWord = enableWord;
        RestoreBits(word, s.enables.word, kEnableStencilTest);
    }
    if ((mask & GL_TEXTURE_BIT) != 0) {
        TextureUnitState& t = gl.textures;
        t.activeTextureUnit = s.textures.activeTextureUnit;
        t.sphereMapMask = s.textures.sphereMapMask;
        t.eyeLinearMask = s.textures.eyeLinearMask;
        t.normalMapMask = s.textures.normalMapMask;
        t.reflectionMapMask = s.textures.reflectionMapMask;
        gl.enables.anyTextureEnabled = s.enables.anyTextureEnabled;
        gl.enables.texGenEnables = s.enables.texGenEnables;
        std::memcpy(gl.enables.unitTargets, s.enables.unitTargets, sizeof(gl.enables.unitTargets));
        std::memcpy(t.texGen, s.textures.texGen, sizeof(t.texGen));
        for (int u = 0; u < kMaxFixedTextureUnits; ++u) t.env[u] = s.textures.env[u];
        context->stateWord |= kProgramKeyChanged;
        RestoreTextureBindings(context, entry);
    }
    if ((mask & GL_TRANSFORM_BIT) != 0) {
        gl.matrixMode = s.matrixMode;
        std::memcpy(gl.clip.planes, s.clip.planes, sizeof(gl.clip.planes));
        RestoreBits(word, s.enables.word, kTransformEnables);
        gl.clip.enableMask = s.clip.enableMask;
        gl.clip.changeMask = -1;
    }
    if ((mask & GL_VIEWPORT_BIT) != 0) {
        for (int i = 0; i < gl.viewports.count && i < kMaxViewports; ++i) {
            gl.viewports.entries[i] = s.viewports.entries[i];
        }
        std::memcpy(gl.viewports.depthRangeParameters, s.viewports.depthRangeParameters,
                    sizeof(gl.viewports.depthRangeParameters));
    }
    if ((mask & GL_MULTISAMPLE_BIT) != 0) {
        gl.multisample = s.multisample;
        gl.enables.multisample = s.enables.multisample;
    }
}

// Brings the shadow and the dirty bits up to date with the restored state.
void FinishPopAttrib(GLContext* context, GLbitfield mask) {
    ContextGLState& gl = context->glState;
    if ((mask & GL_VIEWPORT_BIT) != 0) UpdateDepthRangeParameters(context);
    context->stateWord |= 0x401087FFC0000ull;
    context->fixedState.textureUnitChangeMask = 0x7FFFFFFF;
    gl.fixedVertexParamDirty |= kAllVertexParams;
    gl.fixedFragmentParamDirty |= kAllFragmentParams;
    gl.lighting.productMask[0] = gl.lighting.productMask[1] = ~0u;
    gl.lighting.positionMask = gl.lighting.spotMask = gl.lighting.changeWord = ~0u;
    // Every updater the restored state feeds; the updaters compare or mark.
    UpdateHwAlphaTestEnable(context, IsEnabled(gl, kEnableAlphaTest));
    UpdateHwAlphaTestState(context);
    UpdateHwDitherEnable(context);
    UpdateHwBlendColor(context);
    UpdateHwLogicOpEnable(context, IsEnabled(gl, kEnableColorLogicOp));
    UpdateHwBlendState(context);
    UpdateHwLogicOp(context);
    UpdateHwColorClampState(context);
    UpdateHwColorMaskState(context);
    UpdateHwFogColor(context);
    UpdateHwDepthState(context);
    UpdateHwStencilState(context);
    UpdateHwStencilState(context);
    UpdateHwCullMode(context);
    UpdateHwFrontFace(context);
    UpdateHwPolygonStipple(context);
    UpdateHwScissorState(context);
    UpdateViewportState(context);
    UpdateHwDepthRangeState(context);
    UpdateHwLineWidth(context);
    UpdateHwMultisampleRasterMode(context);
    UpdateHwSampleMask(context);
    UpdateTwoSidedColorSelect(context);
    UpdateSecondaryColorUse(context);
    if ((mask & (GL_TEXTURE_BIT | GL_ENABLE_BIT)) != 0) {
        const int32_t active = gl.textures.activeTextureUnit;
        for (int u = 0; u < kTextureUnitCount; ++u) {
            gl.textures.activeTextureUnit = u;
            RecomputeUnitTextureTarget(context);
        }
        gl.textures.activeTextureUnit = active;
    }
    if ((mask & GL_TRANSFORM_BIT) != 0) gl::glMatrixMode(gl.matrixMode);
}

}  // namespace

namespace gl {

void glPushAttrib(GLbitfield mask) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    AttribStacks& stacks = context->glState.attribStacks;
    auto* entry = static_cast<AttribStackEntry*>(PushAttribEntry(
        context, reinterpret_cast<void**>(stacks.server), &stacks.serverDepth,
        sizeof(AttribStackEntry)));
    if (entry == nullptr) return;
    entry->mask = mask;
    std::memcpy(static_cast<void*>(&entry->saved), &context->glState, sizeof(ContextGLState));
    entry->drawBuffers = context->drawBufferState;
    entry->drawWasWindowSystem = DrawIsWindowSystem(context) ? 1 : 0;
    if ((mask & GL_TEXTURE_BIT) != 0) SaveTextureBindings(context, entry);
}

void glPopAttrib() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    AttribStacks& stacks = context->glState.attribStacks;
    if (stacks.server == nullptr || stacks.serverDepth == 0) {
        RecordGLError(context, GL_STACK_UNDERFLOW);
        return;
    }
    AttribStackEntry* entry = stacks.server[--stacks.serverDepth];
    stacks.server[stacks.serverDepth] = nullptr;
    RestoreGroups(context, *entry);
    const GLbitfield mask = entry->mask;
    FreeMemory(entry);
    FinishPopAttrib(context, mask);
}

}  // namespace gl
