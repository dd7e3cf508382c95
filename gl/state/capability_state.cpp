// The capability switch: which enums are capabilities of the context's API
// and where each one's state lives.
#include <GL/gl.h>
#include <GL/glext.h>

#include <iterator>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/enables.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_extensions.h"
#include "gl/state/state_query_switch.h"

namespace {

constexpr GLenum kPointSizeArrayOes = 0x8B9C;

constexpr bool InAnyEs(GLenum cap) {
    switch (cap) {
        case GL_CULL_FACE:
        case GL_DEPTH_TEST:
        case GL_STENCIL_TEST:
        case GL_DITHER:
        case GL_BLEND:
        case GL_SCISSOR_TEST:
        case GL_POLYGON_OFFSET_FILL:
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
        case GL_SAMPLE_COVERAGE:
        case GL_PRIMITIVE_RESTART_FIXED_INDEX:
            return true;
        default:
            return false;
    }
}

constexpr bool InEs1(GLenum cap) {
    switch (cap) {
        case GL_POINT_SMOOTH:
        case GL_LINE_SMOOTH:
        case GL_LIGHTING:
        case GL_COLOR_MATERIAL:
        case GL_FOG:
        case GL_NORMALIZE:
        case GL_ALPHA_TEST:
        case GL_COLOR_LOGIC_OP:
        case GL_TEXTURE_2D:
        case GL_RESCALE_NORMAL:
        case GL_VERTEX_ARRAY:
        case GL_NORMAL_ARRAY:
        case GL_COLOR_ARRAY:
        case GL_TEXTURE_COORD_ARRAY:
        case GL_MULTISAMPLE:
        case GL_SAMPLE_ALPHA_TO_ONE:
        case GL_TEXTURE_CUBE_MAP:
        case GL_POINT_SPRITE:
        case kPointSizeArrayOes:
        case GL_TEXTURE_GEN_STR_OES:
        case GL_TEXTURE_EXTERNAL_OES:
            return true;
        default:
            return (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE0 + 5) ||
                   (cap >= GL_LIGHT0 && cap <= GL_LIGHT0 + 7);
    }
}

// The context kinds that decide which capabilities exist: bit 0 deprecated
// state removed, bit 1 OpenGL ES 1, bit 2 OpenGL ES.
constexpr int kApiKinds = 8;

// The queries still answer the polygon stipple and external texture enables
// that glEnable refuses once deprecated state is removed.
constexpr bool QueryRemovedWithDeprecatedState(GLenum cap) {
    return CapabilityRemovedWithDeprecatedState(cap) && cap != GL_POLYGON_STIPPLE &&
           cap != GL_TEXTURE_EXTERNAL_OES;
}

constexpr bool KindHasCapability(int kind, GLenum cap) {
    if ((kind & 1) != 0 && QueryRemovedWithDeprecatedState(cap)) return false;
    if ((kind & 4) == 0) return true;
    return InAnyEs(cap) || ((kind & 2) != 0 && InEs1(cap));
}

int ApiKind(const ContextRequest& api) {
    return (api.deprecatedRemoved != 0 ? 1 : 0) | (api.es1 != 0 ? 2 : 0) | (api.es != 0 ? 4 : 0);
}

bool ApiHasCapability(const GLContext* context, GLenum cap) {
    return KindHasCapability(ApiKind(context->request), cap);
}

int32_t Flag(uint32_t word, uint32_t bit) {
    return (word & bit) != 0 ? 1 : 0;
}

constexpr int32_t MainWordBit(GLenum cap) {
    switch (cap) {
        case GL_ALPHA_TEST:
            return 0;
        case GL_POINT_SPRITE:
            return 1;
        case GL_INDEX_LOGIC_OP:
            return 2;
        case GL_DITHER:
            return 3;
        case GL_DEPTH_TEST:
            return 4;
        case GL_FOG:
            return 5;
        case GL_LIGHTING:
            return 6;
        case GL_COLOR_MATERIAL:
            return 7;
        case GL_LINE_STIPPLE:
            return 8;
        case GL_LINE_SMOOTH:
            return 9;
        case GL_POINT_SMOOTH:
            return 10;
        case GL_POLYGON_SMOOTH:
            return 11;
        case GL_CULL_FACE:
            return 12;
        case GL_POLYGON_STIPPLE:
            return 13;
        case GL_SCISSOR_TEST:
            return 14;
        case GL_STENCIL_TEST:
            return 15;
        case GL_NORMALIZE:
            return 16;
        case GL_AUTO_NORMAL:
            return 17;
        case GL_POLYGON_OFFSET_POINT:
            return 18;
        case GL_POLYGON_OFFSET_LINE:
            return 19;
        case GL_POLYGON_OFFSET_FILL:
            return 20;
        case GL_COLOR_LOGIC_OP:
            return 21;
        case GL_CULL_VERTEX_EXT:
            return 22;
        case GL_COLOR_SUM:
            return 23;
        case GL_RESCALE_NORMAL:
            return 24;
        case GL_STENCIL_TEST_TWO_SIDE_EXT:
            return 25;
        case GL_RASTERIZER_DISCARD:
            return 26;
        default:
            return -1;
    }
}

constexpr GLenum kDenseFirst = kDenseCapabilityFirst;
constexpr GLenum kDenseLast = kDenseCapabilityLast;
constexpr uint8_t kFlagElsewhere = kDenseFlagElsewhere;
constexpr uint8_t kFlagBlend = kDenseFlagBlend;

constexpr DenseCapabilities BuildDenseCapabilities() {
    DenseCapabilities table{};
    for (GLenum cap = kDenseFirst; cap <= kDenseLast; ++cap) {
        DenseCapability& row = table.rows[cap - kDenseFirst];
        const int32_t bit = MainWordBit(cap);
        row.flag = bit >= 0          ? static_cast<uint8_t>(bit)
                   : cap == GL_BLEND ? kFlagBlend
                                     : kFlagElsewhere;
        for (int kind = 0; kind < kApiKinds; ++kind) {
            if (KindHasCapability(kind, cap)) row.kinds |= static_cast<uint8_t>(1u << kind);
        }
    }
    return table;
}


// The texture-generation bits of the active unit; GL_INVALID_OPERATION and
// -2 above unit 7.
int32_t TexGenBits(GLContext* context) {
    const int32_t unit = context->glState.textures.activeTextureUnit;
    if (unit > 7) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return -2;
    }
    return static_cast<int32_t>(context->glState.enables.texGenEnables >> (4 * unit) & 0xF);
}

int32_t UnitTargetFlag(const GLContext* context, int32_t bit) {
    const EnableState& enables = context->glState.enables;
    return (enables.unitTargets[context->glState.textures.activeTextureUnit] & bit) != 0 ? 1 : 0;
}

uint32_t EnabledArrays(const GLContext* context) {
    const BufferContextState& state = context->bufferState;
    const VertexArrayObject* object =
        state.currentVertexArray != nullptr ? state.currentVertexArray : &state.defaultVertexArray;
    return object->enabledMask;
}

// Capabilities outside the table.
int32_t SwitchCapabilityState(GLContext* context, GLenum cap) {
    if (!ApiHasCapability(context, cap)) return -1;
    const ContextGLState& gl = context->glState;
    const EnableState& enables = gl.enables;
    const int32_t bit = MainWordBit(cap);
    if (bit >= 0) return Flag(enables.word, 1u << bit);
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 16)
        return Flag(enables.lightEnables, 1u << (cap - GL_LIGHT0));
    if (cap >= GL_CLIP_PLANE0 && cap < GL_CLIP_PLANE0 + 8) {
        return Flag(gl.clip.enableMask, 1u << (cap - GL_CLIP_PLANE0));
    }
    if (cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4) {
        return Flag(enables.map1Enables, 1u << (cap - GL_MAP1_COLOR_4));
    }
    if (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4) {
        return Flag(enables.map2Enables, 1u << (cap - GL_MAP2_COLOR_4));
    }
    switch (cap) {
        case GL_BLEND:
            return Flag(enables.blendEnables, 1);
        case GL_TEXTURE_1D:
            return UnitTargetFlag(context, kTargetEnable1D);
        case GL_TEXTURE_2D:
            return UnitTargetFlag(context, kTargetEnable2D);
        case GL_TEXTURE_3D:
            return UnitTargetFlag(context, kTargetEnable3D);
        case GL_TEXTURE_CUBE_MAP:
            return UnitTargetFlag(context, kTargetEnableCube);
        case GL_TEXTURE_RECTANGLE:
            if (!HasExtension(context, kExtArbTextureRectangle) &&
                !HasExtension(context, kExtExtTextureRectangle)) {
                return -1;
            }
            return UnitTargetFlag(context, kTargetEnableRectangle);
        case GL_TEXTURE_EXTERNAL_OES:
            if (!HasExtension(context, kExtOesEglImageExternal)) return -1;
            return UnitTargetFlag(context, kTargetEnableExternal);
        case GL_TEXTURE_GEN_S:
        case GL_TEXTURE_GEN_T:
        case GL_TEXTURE_GEN_R:
        case GL_TEXTURE_GEN_Q: {
            const int32_t bits = TexGenBits(context);
            return bits < 0 ? 0 : (bits >> (cap - GL_TEXTURE_GEN_S)) & 1;
        }
        case GL_TEXTURE_GEN_STR_OES: {
            // The unit check comes before the extension's.
            const int32_t bits = TexGenBits(context);
            if (bits < 0) return 0;
            if (!HasExtension(context, kExtOesTextureCubeMap)) return -1;
            return (bits & 7) == 7 ? 1 : 0;
        }
        case GL_VERTEX_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotPosition);
        case GL_NORMAL_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotNormal);
        case GL_COLOR_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotColor);
        case GL_SECONDARY_COLOR_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotSecondaryColor);
        case GL_FOG_COORD_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotFogCoord);
        case GL_EDGE_FLAG_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotEdgeFlag);
        case GL_INDEX_ARRAY:
            return Flag(EnabledArrays(context), 1u << kSlotColorIndex);
        case GL_TEXTURE_COORD_ARRAY:
            return Flag(EnabledArrays(context),
                        1u << (kSlotTexCoord0 + context->draw.clientActiveTexture));
        case kPointSizeArrayOes:
            if (!HasExtension(context, kExtOesPointSizeArray)) return -1;
            return Flag(EnabledArrays(context), 1u << kSlotPointSize);
        case GL_MULTISAMPLE:
            return Flag(static_cast<uint32_t>(enables.multisample), kMultisampleEnable);
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
            return Flag(static_cast<uint32_t>(enables.multisample), kSampleAlphaToCoverage);
        case GL_SAMPLE_ALPHA_TO_ONE:
            return Flag(static_cast<uint32_t>(enables.multisample), kSampleAlphaToOne);
        case GL_SAMPLE_COVERAGE:
            return Flag(static_cast<uint32_t>(enables.multisample), kSampleCoverage);
        case GL_SAMPLE_MASK:
            return Flag(static_cast<uint32_t>(enables.multisample), kSampleMask);
        case GL_SAMPLE_SHADING:
            return Flag(static_cast<uint32_t>(enables.multisample), kSampleShading);
        case GL_VERTEX_PROGRAM_ARB:
            return Flag(enables.arbProgram, kArbVertexProgram);
        case GL_VERTEX_PROGRAM_TWO_SIDE_ARB:
            return Flag(enables.arbProgram, kArbVertexProgramTwoSide);
        case GL_PROGRAM_POINT_SIZE:
            return Flag(enables.arbProgram, kArbProgramPointSize);
        case GL_FRAGMENT_PROGRAM_ARB:
            return Flag(enables.arbProgram, kArbFragmentProgram);
        case GL_PRIMITIVE_RESTART:
            if (!HasExtension(context, kExtNvPrimitiveRestart)) return -1;
            return Flag(context->draw.restart.enables, kRestartEnabled);
        case GL_PRIMITIVE_RESTART_FIXED_INDEX:
            return Flag(context->draw.restart.enables, kRestartFixedIndex);
        case GL_DEPTH_CLAMP:
            if (!HasExtension(context, kExtArbDepthClamp)) return -1;
            return Flag(enables.word, kEnableDepthClamp);
        case GL_TEXTURE_CUBE_MAP_SEAMLESS:
            if (!HasExtension(context, kExtArbSeamlessCubeMap)) return -1;
            return enables.seamlessCubeMap != 0 ? 1 : 0;
        case GL_FRAMEBUFFER_SRGB:
            if (!HasExtension(context, kExtArbFramebufferSrgb)) return -1;
            return context->framebufferState.framebufferSrgbEnabled != 0 ? 1 : 0;
        case GL_DEBUG_OUTPUT_SYNCHRONOUS:
            if (!HasExtension(context, kExtArbDebugOutput) &&
                !HasExtension(context, kExtKhrDebug)) {
                RecordGLError(context, GL_INVALID_ENUM);
                return -1;
            }
            return context->debugOutput.synchronous != 0 ? 1 : 0;
        case GL_DEBUG_OUTPUT:
            if (!HasExtension(context, kExtKhrDebug)) {
                RecordGLError(context, GL_INVALID_ENUM);
                return -1;
            }
            return context->debugOutput.enabled != 0 ? 1 : 0;
        default:
            return -1;
    }
}

}  // namespace

constexpr DenseCapabilities kDenseCapabilities = BuildDenseCapabilities();

int32_t DenseCapabilityState(const GLContext* context, GLenum cap) {
    const uint32_t index = cap - kDenseFirst;
    if (index >= std::size(kDenseCapabilities.rows)) return -2;
    const DenseCapability row = kDenseCapabilities.rows[index];
    if (row.flag == kFlagElsewhere) return -2;
    // A compatibility context has every capability of the table.
    const ContextRequest& api = context->request;
    if ((api.deprecatedRemoved | api.es) != 0 && (row.kinds >> ApiKind(api) & 1) == 0) return -1;
    const EnableState& enables = context->glState.enables;
    const uint32_t word = row.flag == kFlagBlend ? enables.blendEnables : enables.word;
    return static_cast<int32_t>(word >> (row.flag == kFlagBlend ? 0 : row.flag) & 1);
}

int32_t GetCapabilityState(GLContext* context, GLenum cap) {
    const int32_t state = DenseCapabilityState(context, cap);
    return state != -2 ? state : SwitchCapabilityState(context, cap);
}
