#include "gl/state/attrib_stack.h"

#include <algorithm>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/material_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/draw_buffer_state.h"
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

// GL_CURRENT_BIT: the current values the immediate-mode entries replay.
struct SavedCurrentAttribs {
    float normal[3];
    float color[4];
    float secondaryColor[4];
    float fogCoord;
    GLboolean edgeFlag;
    float texCoords[kMaxFixedTextureUnits][4];
    int32_t texCoordCounts[kMaxFixedTextureUnits];
    float generic[16][4];  // attributes 1-15
};

struct AttribStackEntry {
    GLbitfield mask;
    ContextGLState saved;
    // The pixel-transfer block: its flags word goes back with the enables,
    // the whole block with GL_PIXEL_MODE_BIT.
    PixelTransferState transfer;
    SavedCurrentAttribs current;
    DrawBufferState drawBuffers;
    uint8_t drawWasWindowSystem;
    // The draw framebuffer record's own list.
    int32_t framebufferDrawCount;
    uint32_t framebufferDrawBuffers[kMaxDrawBuffers];
    // GL_FRAMEBUFFER_SRGB, of both the enable and the colour-buffer groups.
    uint8_t framebufferSrgb;
    // The read buffer of the read framebuffer at push and whether that was
    // the window-system one.
    uint8_t readWasWindowSystem;
    int32_t readSlot;
    GLenum readMode;
    // GL_TEXTURE_BIT: the bound texture of each unit and target with its
    // sampling parameters.
    uint32_t textureNames[kSavedTextureUnits][kBindableTargetCount];
    SamplerState textureSamplers[kSavedTextureUnits][kBindableTargetCount];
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

bool ReadIsWindowSystem(const GLContext* context) {
    return context->readFramebuffer == nullptr || context->readFramebuffer == context->readHolder;
}

// The current value of an attribute slot as floats.
void CurrentValue(const GLContext* context, uint32_t slot, float* out, int count) {
    std::memcpy(out, context->bufferState.currentValues[slot], sizeof(float) * count);
}

void SaveCurrentAttribs(const GLContext* context, SavedCurrentAttribs* saved) {
    const BufferContextState& state = context->bufferState;
    CurrentValue(context, kSlotNormal, saved->normal, 3);
    CurrentValue(context, kSlotColor, saved->color, 4);
    CurrentValue(context, kSlotSecondaryColor, saved->secondaryColor, 4);
    const auto set = [&state](uint32_t slot) { return (state.currentSetMask >> slot & 1u) != 0; };
    saved->fogCoord = 0.0f;
    if (set(kSlotFogCoord)) CurrentValue(context, kSlotFogCoord, &saved->fogCoord, 1);
    saved->edgeFlag = state.currentValues[kSlotEdgeFlag][0] != 0 ? GL_TRUE : GL_FALSE;
    for (int u = 0; u < kMaxFixedTextureUnits; ++u) {
        // A unit that never received a coordinate keeps count 0: its pop
        // restores nothing.
        const uint32_t slot = kSlotTexCoord0 + static_cast<uint32_t>(u);
        const int32_t count =
            set(slot)
                ? std::clamp(static_cast<int32_t>(state.attributeStores[slot].components), 0, 4)
                : 0;
        const float start[4] = {0, 0, 0, 1};
        std::memcpy(saved->texCoords[u], start, sizeof(start));
        CurrentValue(context, slot, saved->texCoords[u], count);
        saved->texCoordCounts[u] = count;
    }
    for (uint32_t i = 1; i < 16; ++i) CurrentValue(context, i, saved->generic[i], 4);
}

// Replays the saved values through the immediate-mode entries, so that the
// vertex being assembled takes them as well.
void RestoreCurrentAttribs(const SavedCurrentAttribs& saved) {
    gl::glNormal3fv(saved.normal);
    gl::glColor4fv(saved.color);
    gl::glSecondaryColor3fv(saved.secondaryColor);
    using TexCoordEntry = void (*)(GLenum, const GLfloat*);
    static constexpr TexCoordEntry kTexCoord[4] = {gl::glMultiTexCoord1fv, gl::glMultiTexCoord2fv,
                                                   gl::glMultiTexCoord3fv, gl::glMultiTexCoord4fv};
    for (int u = 0; u < kMaxFixedTextureUnits; ++u) {
        const int32_t count = saved.texCoordCounts[u];
        if (count > 0)
            kTexCoord[count - 1](GL_TEXTURE0 + static_cast<GLenum>(u), saved.texCoords[u]);
    }
    for (GLuint i = 1; i < 16; ++i) gl::glVertexAttrib4fv(i, saved.generic[i]);
    gl::glEdgeFlagv(&saved.edgeFlag);
    gl::glFogCoordfv(&saved.fogCoord);
}

// The per-vertex material values of the immediate store (current value and
// the element of the vertex being assembled) take the restored materials.
void RestoreImmediateMaterials(GLContext* context, const MaterialRecord material[2]) {
    for (int face = 0; face < 2; ++face) {
        const MaterialRecord& m = material[face];
        const float* values[5] = {m.ambient, m.diffuse, m.specular, m.emission, &m.shininess};
        for (int i = 0; i < 5; ++i) StoreMaterialElement(context, 5 * face + i, values[i]);
    }
}

void SaveTextureBindings(GLContext* context, AttribStackEntry* entry) {
    for (int u = 0; u < kSavedTextureUnits; ++u) {
        for (int i = 0; i < kBindableTargetCount; ++i) {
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
        for (int i = 0; i < kBindableTargetCount; ++i) {
            BindTextureToUnit(context, i, entry.textureNames[u][i], u);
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

// The sRGB-write switch lives with the framebuffer state; a change re-derives
// the draw and read surfaces.
void RestoreFramebufferSrgb(GLContext* context, uint8_t saved) {
    if (context->framebufferState.framebufferSrgbEnabled == saved) return;
    context->framebufferState.framebufferSrgbEnabled = saved;
    context->stateWord |= kDrawBuffersChanged | kReadBufferChanged;
}

// Which ARB program enables the restored enable block changed.
struct ProgramEnableNotes {
    bool vertexProgramChanged;
    bool fragmentProgramChanged;
};

void RestoreGroups(GLContext* context, const AttribStackEntry& entry, ProgramEnableNotes* notes) {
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
        // The list of the draw framebuffer goes back only into one of the
        // kind it was taken from.
        const bool window = DrawIsWindowSystem(context);
        Framebuffer* draw = ContextDrawFramebuffer(context);
        if (window == (entry.drawWasWindowSystem != 0)) {
            DrawBufferState& state = context->drawBufferState;
            state.windowCount = entry.drawBuffers.windowCount;
            for (int i = 0; i < 8; ++i) state.windowBuffers[i] = entry.drawBuffers.windowBuffers[i];
            if (draw != nullptr) {
                draw->drawBufferCount = entry.framebufferDrawCount;
                std::memcpy(draw->drawBuffers, entry.framebufferDrawBuffers,
                            sizeof(draw->drawBuffers));
            }
            ResolveDrawBuffers(context);
        }
        context->drawBufferState.windowReadSlot = entry.drawBuffers.windowReadSlot;
        context->drawBufferState.windowReadMode = entry.drawBuffers.windowReadMode;
        gl.colorClamp.fragmentClamp = s.colorClamp.fragmentClamp;
        gl.colorClamp.readClamp = s.colorClamp.readClamp;
        RestoreFramebufferSrgb(context, entry.framebufferSrgb);
    }
    if ((mask & GL_CURRENT_BIT) != 0) {
        RestoreCurrentAttribs(entry.current);
        gl.rasterPosition = s.rasterPosition;
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0) {
        gl.depth.function = s.depth.function;
        gl.depth.writeMask = s.depth.writeMask;
        gl.depth.clearDepth = s.depth.clearDepth;
        RestoreBits(word, s.enables.word, kEnableDepthTest);
    }
    if ((mask & GL_ENABLE_BIT) != 0) {
        const uint32_t changed = gl.enables.arbProgram ^ s.enables.arbProgram;
        notes->vertexProgramChanged =
            (changed & (kArbVertexProgram | kArbVertexProgramTwoSide)) != 0;
        notes->fragmentProgramChanged = (changed & kArbFragmentProgram) != 0;
        gl.enables = s.enables;
        context->pixelStore.transfer.transferFlags = entry.transfer.transferFlags;
        gl.colorClamp = s.colorClamp;
        gl.clip.enableMask = s.clip.enableMask;
        RestoreFramebufferSrgb(context, entry.framebufferSrgb);
        UpdateHwVertexColorClamp(context);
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
        RestoreImmediateMaterials(context, s.lighting.material);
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
        UpdateHwVertexColorClamp(context);
    }
    if ((mask & GL_LINE_BIT) != 0) {
        gl.lines = s.lines;
        RestoreBits(word, s.enables.word, kLineEnables);
    }
    if ((mask & GL_LIST_BIT) != 0) gl.listBase = s.listBase;
    if ((mask & GL_PIXEL_MODE_BIT) != 0) {
        context->pixelStore.transfer = entry.transfer;
        // The read buffer goes back only into a read framebuffer of the kind
        // it was taken from.
        const bool window = ReadIsWindowSystem(context);
        Framebuffer* read = ContextReadFramebuffer(context);
        if (window && entry.readWasWindowSystem != 0) {
            context->drawBufferState.windowReadSlot = entry.readSlot;
            context->drawBufferState.windowReadMode = entry.readMode;
        } else if (!window && entry.readWasWindowSystem == 0 && read != nullptr) {
            read->readBufferSlot = entry.readSlot;
            read->readBuffer = entry.readMode;
        }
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
        gl.viewports.uniform &= ~kUniformScissors;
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
        // Draws read the packed copy of the enabled planes.
        UpdateClipPlaneEnables(context);
        gl.matrices.changeMask |= kMatrixLightPositionsStale;
        gl.fixedVertexParamDirty |= kParamClipPlanes;
        context->stateWord |= kMatrixDerivedChanged | kVertexParamsChanged | kFixedFunctionChanged |
                              kProgramVariantChanged | kProgramKeyChanged;
    }
    if ((mask & GL_VIEWPORT_BIT) != 0) {
        for (int i = 0; i < gl.viewports.count && i < kMaxViewports; ++i) {
            gl.viewports.entries[i] = s.viewports.entries[i];
        }
        std::memcpy(gl.viewports.depthRangeParameters, s.viewports.depthRangeParameters,
                    sizeof(gl.viewports.depthRangeParameters));
        gl.viewports.uniform &= ~(kUniformRectangles | kUniformDepthRanges);
    }
    if ((mask & GL_MULTISAMPLE_BIT) != 0) {
        gl.multisample = s.multisample;
        gl.enables.multisample = s.enables.multisample;
    }
}

// Brings the shadow and the dirty bits up to date with the restored state.
void FinishPopAttrib(GLContext* context, GLbitfield mask, const ProgramEnableNotes& notes) {
    ContextGLState& gl = context->glState;
    if ((mask & GL_VIEWPORT_BIT) != 0) UpdateDepthRangeParameters(context);
    if ((mask & (GL_MULTISAMPLE_BIT | GL_ENABLE_BIT)) != 0) UpdateHwSampleShading(context);
    context->stateWord |= 0x401087FFC0000ull;
    context->fixedState.textureUnitChangeMask = 0x7FFFFFFF;
    gl.fixedVertexParamDirty |= kAllVertexParams;
    gl.fixedFragmentParamDirty |= kAllFragmentParams;
    gl.lighting.productMask[0] = gl.lighting.productMask[1] = ~0u;
    gl.lighting.positionMask = gl.lighting.spotMask = gl.lighting.changeWord = ~0u;
    // A program enable switched back on makes the bound ARB program current.
    FixedFunctionProgramSlots& slots = context->programSlots;
    const uint32_t arb = gl.enables.arbProgram;
    if (notes.fragmentProgramChanged && (arb & kArbFragmentProgram) != 0) {
        slots.arbFragment = slots.boundArbFragment;
    }
    if (notes.vertexProgramChanged && (arb & (kArbVertexProgram | kArbVertexProgramTwoSide)) != 0) {
        slots.arbVertex = slots.boundArbVertex;
    }
    SelectArbProgramSlots(context);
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
    context->device.hw.polygonOffsetFill = IsEnabled(gl, kEnablePolygonOffsetFill) ? 1 : 0;
    context->stateWord |= kPolygonOffsetChanged;
    UpdateHwPolygonMode(context);
    UpdateHwPolygonOffset(context);
    UpdateHwPolygonStippleEnable(context, IsEnabled(gl, kEnablePolygonStipple));
    UpdateHwPolygonStipple(context);
    UpdateHwLineStippleEnable(context, IsEnabled(gl, kEnableLineStipple));
    UpdateHwLineStipple(context);
    UpdateHwShadeModel(context);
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
    entry->transfer = context->pixelStore.transfer;
    entry->drawBuffers = context->drawBufferState;
    entry->drawWasWindowSystem = DrawIsWindowSystem(context) ? 1 : 0;
    entry->framebufferSrgb = context->framebufferState.framebufferSrgbEnabled;
    if (const Framebuffer* draw = ContextDrawFramebuffer(context)) {
        entry->framebufferDrawCount = draw->drawBufferCount;
        std::memcpy(entry->framebufferDrawBuffers, draw->drawBuffers,
                    sizeof(entry->framebufferDrawBuffers));
    }
    const Framebuffer* read = ContextReadFramebuffer(context);
    entry->readWasWindowSystem = ReadIsWindowSystem(context) || read == nullptr ? 1 : 0;
    entry->readSlot = entry->readWasWindowSystem != 0 ? context->drawBufferState.windowReadSlot
                                                      : read->readBufferSlot;
    entry->readMode = entry->readWasWindowSystem != 0 ? context->drawBufferState.windowReadMode
                                                      : read->readBuffer;
    if ((mask & GL_CURRENT_BIT) != 0) SaveCurrentAttribs(context, &entry->current);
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
    ProgramEnableNotes notes{};
    RestoreGroups(context, *entry, &notes);
    const GLbitfield mask = entry->mask;
    FreeMemory(entry);
    FinishPopAttrib(context, mask, notes);
}

}  // namespace gl
