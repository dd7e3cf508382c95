#include "gl/arb/fixed_function/fixed_function_vertex_program.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <new>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_program.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/state_entry.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr uint32_t kPointSizeArrayBit = 0x2;
constexpr uint64_t kVertexProgramDirty = kDirtyArbVertex | kDirtyProgramMatrices;

bool IsDepthFormat(uint32_t format) {
    return format == GL_DEPTH_COMPONENT || format == GL_DEPTH_COMPONENT16 ||
           format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32;
}

// The texture of unit u's enabled fixed-function target, or null.
TextureObject* EnabledUnitTexture(GLContext* context, int unit) {
    const int32_t target = context->glState.enables.unitSelectedTarget[unit];
    if (target < 0) return nullptr;
    return BoundTexture(context, unit, target);
}

uint32_t TextureInternalFormat(const TextureObject* texture) {
    const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
    return base != nullptr ? base->internalFormat : texture->baseInternalFormat;
}

void MakeCurrentVertexProgram(GLContext* context, ArbProgram* program) {
    ArbProgram*& current = context->arbProgramState.programs[kArbCurrentSlot + 0];
    context->programSlots.fixedVertex = program;
    // The derived matrices and lighting products the program's bindings
    // read are brought up to date before its parameters are refreshed.
    context->fixedState.arbVertexStateMask = program->stateGroupMask;
    UpdateProgramMatrixState(context);
    UpdateLightingProducts(context);
    if (current == program) return;
    current = program;
    context->glState.fixedVertexParamDirty |= kAllVertexParams;
    context->stateWord |= kVertexProgramDirty;
}

}  // namespace

bool ProgramStageInUse(const GLContext* context, int stage) {
    if (stage == kProgramVertexStage && context->validation.inputs.programHasVertexStage != 0)
        return true;
    if (stage == kProgramFragmentStage && context->validation.inputs.programHasFragmentStage != 0)
        return true;
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr || state->program == nullptr) return false;
    if (state->stages[stage] != nullptr) return true;
    // A program linked without shaders leaves every graphics stage to the
    // fixed-function programs.
    if (context->validation.inputs.programHasGraphicsStage == 0) return false;
    for (const void* instance : state->stages) {
        if (instance != nullptr) return false;
    }
    return true;
}

namespace {

// What the current GLSL program's fragment stage reads, from its kernel's
// input table: the texture coordinate sets (bit i for set i), the fog
// coordinate and the secondary colour. Null without a compiled kernel.
struct FragmentStageReads {
    uint32_t texCoordSets = 0;
    bool fog = false;
    bool secondary = false;
};

const ShaderContainer* FragmentStageContainer(const GLContext* context) {
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr || state->program == nullptr) return nullptr;
    const auto* instance = static_cast<const StageInstance*>(state->stages[kProgramFragmentStage]);
    if (instance == nullptr) return nullptr;
    if (instance->stageKernel != nullptr) return instance->stageKernel->container;
    return instance->kernel != nullptr ? instance->kernel->container : nullptr;
}

FragmentStageReads ReadsOf(const ShaderContainer* container) {
    FragmentStageReads reads;
    if (container == nullptr || GetEntryCount(&container->inputs) == 0) return reads;
    const uint32_t highest = GetHighestIndex(&container->inputs);
    // A GLSL stage declares the elements of gl_TexCoord in consecutive
    // registers, each with usage index 0: an element's set is its register
    // counted from the first such register.
    int32_t firstSetZero = -1;
    for (uint32_t r = 0; r <= highest; ++r) {
        if (!HasEntry(&container->inputs, r)) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t usage = GetComponentUsage(&container->inputs, r, c);
            if (usage == kUsageFog) reads.fog = true;
            if (usage == kUsageFrontColour1 || usage == kUsageBackColour1) reads.secondary = true;
            if (usage != kUsageTexCoord) continue;
            uint32_t set = GetComponentValue(&container->inputs, r, c);
            if (set == 0) {
                if (firstSetZero < 0) firstSetZero = static_cast<int32_t>(r);
                set = r - static_cast<uint32_t>(firstSetZero);
            }
            if (set < 8) reads.texCoordSets |= 1u << set;
        }
    }
    return reads;
}

}  // namespace

uint32_t ProgramFragmentTexCoordSets(const GLContext* context) {
    return ReadsOf(FragmentStageContainer(context)).texCoordSets;
}

uint32_t ArbFragmentTexCoordComponents(const GLContext* context, int set) {
    const auto* fp = static_cast<const ArbFragmentProgram*>(
        context->arbProgramState.programs[kArbCurrentSlot + 1]);
    if (fp == nullptr || set < 0 || set >= 8) return 0;
    return fp->textureCoordinateMasks[set] & 15u;
}

void BuildFixedFunctionVertexKey(GLContext* context, FixedFunctionVertexKey* key) {
    std::memset(key->bytes, 0, sizeof key->bytes);
    const ContextGLState& gl = context->glState;
    const PipelineInputs& in = context->validation.inputs;
    const FixedFunctionState& fixed = context->fixedState;

    // What the fragment stage reads.
    bool fog = false, secondary = false;
    if (ProgramStageInUse(context, kProgramFragmentStage)) {
        // The stage's own reads; both are written while it has no kernel.
        if (const ShaderContainer* container = FragmentStageContainer(context)) {
            const FragmentStageReads reads = ReadsOf(container);
            fog = reads.fog;
            secondary = reads.secondary;
        } else {
            fog = secondary = true;
        }
    } else if (in.arbFragmentEnabled != 0) {
        const auto* fp = static_cast<const ArbFragmentProgram*>(
            context->arbProgramState.programs[kArbCurrentSlot + 1]);
        if (fp != nullptr) {
            fog = fp->fogRead != 0 || fp->fogEnabled != 0;
            secondary = fp->secondaryColorRead != 0;
        }
    } else {
        fog = IsEnabled(gl, kEnableFog);
        secondary = IsEnabled(gl, kEnableColorSum);
    }

    key->SetBit(0, kKeyEdgeFlags, (gl.vertexPathFlags & kVertexPathNonFill) != 0);
    key->SetBit(0, kKeyNormalize, IsEnabled(gl, kEnableNormalize | kEnableRescaleNormal));
    key->bytes[4] = static_cast<uint8_t>(gl.clip.enableMask & 0xFF);
    key->SetBit(2, kKeyPointAttenuate, fixed.pointsNeedAttenuation != 0);
    if (context->request.es1 != 0) {
        const VertexArrayObject* array = context->bufferState.currentVertexArray;
        key->SetBit(2, kKeyPointArray,
                    array != nullptr && (array->enabledMask & kPointSizeArrayBit) != 0);
    }

    const LightingState& lighting = gl.lighting;
    if (IsEnabled(gl, kEnableLighting)) {
        key->SetBit(0, kKeyLighting, true);
        key->SetBit(0, kKeyLocalViewer, lighting.model.localViewer != 0);
        key->SetBit(0, kKeyTwoSide, lighting.model.twoSide != 0);
        key->SetBit(0, kKeySeparateSpec, lighting.model.colorControl == GL_SEPARATE_SPECULAR_COLOR);
        const uint32_t lights = gl.enables.lightEnables & 0xFF;
        key->bytes[5] = static_cast<uint8_t>(lights);
        if (IsEnabled(gl, kEnableColorMaterial)) {
            key->SetBit(1, kKeyColorMaterial, true);
            const int32_t face = lighting.colorMaterial.face;
            key->SetBit(1, kKeyMaterialFront, face == 0 || face == 2);
            key->SetBit(1, kKeyMaterialBack, face == 1 || face == 2);
            key->bytes[3] = static_cast<uint8_t>(lighting.colorMaterial.parameter & 7);
        }
        for (int n = 0; n < 8; ++n) {
            if ((lights & (1u << n)) == 0) continue;
            const LightRecord& light = lighting.lights[n];
            key->SetBit(6, n, light.spotCutoff != 180.0f);
            // Unordered: a NaN w counts as positional.
            key->SetBit(7, n, !(light.eyePosition[3] == 0.0f));
        }
    } else {
        key->SetBit(1, kKeySecondary, secondary);
    }
    if (fog) {
        key->SetBit(0, kKeyFog, true);
        key->SetBit(0, kKeyFogFromCoord, gl.fog.coordSource == GL_FOG_COORD);
    }

    if (in.renderMode == GL_RENDER) {
        key->SetWord(2, gl.enables.texGenEnables);
        key->SetWord(3, fixed.texCoordComponentMask);
    } else if (in.renderMode == GL_FEEDBACK && fixed.feedbackType > GL_3D_COLOR) {
        key->SetWord(3, 0xF);
        key->SetWord(2, gl.enables.texGenEnables & 0xF);
    }
    uint32_t word0 = key->Word(0);
    uint32_t needed = key->Word(3);
    for (int u = 0; u < 8; ++u) {
        TextureObject* texture = EnabledUnitTexture(context, u);
        if (gl.enables.anyTextureEnabled != 0 && texture != nullptr &&
            IsDepthFormat(TextureInternalFormat(texture))) {
            needed |= 1u << (4 * u + 2);
        }
        if (gl.enables.unitSelectedTarget[u] >= 0) {
            for (int c = 0; c < 4; ++c) {
                if (((gl.enables.texGenEnables >> (4 * u + c)) & 1u) == 0) continue;
                const uint32_t mode = static_cast<uint32_t>(gl.textures.texGen[u][c].mode) & 0xF;
                key->SetWord(4 + c, key->Word(4 + c) | mode << (4 * u));
            }
        }
        const MatrixRecord* top = gl.matrices.texture[u].top;
        if (top != nullptr && top->typeFlags == 0) word0 |= 1u << (14 + u);
    }
    key->SetWord(3, needed);
    key->SetWord(0, word0);
    key->SetBit(1, kKeyPerVertex, context->draw.record.arraysSourced == 0);
    key->SetBit(1, kKeyAntialias2, context->device.hw.pointAntialiasMode == 2);
}

bool UpdateFixedFunctionVertexProgram(GLContext* context) {
    if (ProgramStageInUse(context, kProgramVertexStage)) return true;
    FixedFunctionVertexKey key;
    BuildFixedFunctionVertexKey(context, &key);
    FixedFunctionVertexProgramCache::Key cacheKey;
    std::memcpy(cacheKey.words, key.bytes, sizeof key.bytes);
    FixedFunctionVertexProgramCache& cache = context->device.fixedVertexCache;
    if (ArbProgram* found = cache.Find(cacheKey)) {
        MakeCurrentVertexProgram(context, found);
        return true;
    }
    ArbProgram* program = CreateArbProgram(context, 0, 0, GetArbProgramKind());
    if (program == nullptr) return false;
    bool compiled = false;
    // Every key's text declares all the temporaries its pieces name, more
    // than an application may declare for some keys, though fewer are used.
    uint8_t& generated = context->arbProgramState.compile.generatedText;
    generated = 1;
    try {
        VertexProgramTextBuilder builder;
        const std::string& text = GenerateVertexProgramText(key, &builder);
        compiled = CompileArbProgram(context, 0, GL_PROGRAM_FORMAT_ASCII_ARB,
                                     static_cast<int32_t>(text.size()), text.c_str(), program);
    } catch (...) {  // the strings could not grow
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    generated = 0;
    // A program that does not compile is not kept anywhere.
    if (!compiled || !cache.Insert(context, cacheKey, program)) {
        DestroyArbProgram(context, program);
        return false;
    }
    MakeCurrentVertexProgram(context, program);
    return true;
}
