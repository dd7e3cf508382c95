#include "gl/arb/arb_state_vectors.h"

#include <cmath>
#include <cstring>

#include "gl/arb/arb_program.h"
#include "gl/arb/arb_symbols.h"
#include "gl/core/gl_context.h"
#include "gl/state/state_entry.h"

namespace {

void Copy4(float* out, const float* in) {
    std::memcpy(out, in, 4 * sizeof(float));
}
void Set4(float* out, float x, float y, float z, float w) {
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

void Transpose(float* out, const float* in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = in[4 * c + r];
}

// A column-major matrix in the four row-by-row forms: the matrix, its
// inverse, its transpose and its inverse transpose.
void FillMatrix(ArbMatrixRecord* out, const MatrixRecord& m) {
    float inverse[16];
    std::memcpy(inverse, m.m, sizeof inverse);
    InvertMatrixRecord(inverse, m);
    Transpose(out->forms[0].m, m.m);
    Transpose(out->forms[1].m, inverse);
    std::memcpy(out->forms[2].m, m.m, sizeof m.m);
    std::memcpy(out->forms[3].m, inverse, sizeof inverse);
}

// Groups of the state-change words that the refresh consumes.
constexpr uint32_t kVertexGroups = 0x1FFF9BF;
constexpr uint32_t kFragmentGroups = 0x1C1FBFF;

}  // namespace

void RefreshArbStateVectors(GLContext* context) {
    ArbStateVectors& v = context->arbProgramState.compile.vectors;
    const ContextGLState& gl = context->glState;
    const LightingState& lighting = gl.lighting;
    for (int f = 0; f < 2; ++f) {
        const MaterialRecord& m = lighting.material[f];
        Copy4(v.material[f][0], m.ambient);
        Copy4(v.material[f][1], m.diffuse);
        Copy4(v.material[f][2], m.specular);
        Copy4(v.material[f][3], m.emission);
        Set4(v.material[f][4], m.shininess, 0, 0, 1);
        // The scene colour from the current state: the emission plus the
        // ambient material times the model's ambient, with the diffuse
        // material's alpha (the cached copy follows fixed-function
        // programs only).
        for (int c = 0; c < 3; ++c)
            v.sceneColor[f][c] = m.emission[c] + m.ambient[c] * lighting.model.ambient[c];
        v.sceneColor[f][3] = m.diffuse[3];
    }
    Copy4(v.lightModelAmbient, lighting.model.ambient);
    Copy4(v.fogColor, gl.fog.color);
    Set4(v.fogParams, gl.fog.density, gl.fog.start, gl.fog.end, gl.fog.reciprocalRange);
    Set4(v.pointSize, gl.points.size, gl.points.sizeMin, gl.points.sizeMax,
         gl.points.fadeThreshold);
    Set4(v.pointAttenuation, gl.points.distanceAttenuation[0], gl.points.distanceAttenuation[1],
         gl.points.distanceAttenuation[2], 1);
    Copy4(v.depthRange, gl.viewports.depthRangeParameters);
    for (int i = 0; i < kArbStateUnits && i < kMaxLights; ++i) {
        const LightRecord& l = lighting.lights[i];
        ArbLightVectors& out = v.lights[i];
        Copy4(out.ambient, l.ambient);
        Copy4(out.diffuse, l.diffuse);
        Copy4(out.specular, l.specular);
        Copy4(out.position, l.eyePosition);
        Copy4(out.attenuation, l.attenuation);
        Copy4(out.half, l.halfVector);
        const float radians = l.spotCutoff * 3.14159265358979f / 180.0f;
        Set4(out.spotDirection, l.spotDirection[0], l.spotDirection[1], l.spotDirection[2],
             std::cos(radians));
        // Each product's colour is the light's times the material's; its
        // alpha is the material's.
        for (int f = 0; f < 2; ++f) {
            const MaterialRecord& m = lighting.material[f];
            const float* const lightColours[3] = {l.ambient, l.diffuse, l.specular};
            const float* const materialColours[3] = {m.ambient, m.diffuse, m.specular};
            for (int p = 0; p < 3; ++p) {
                float* out = v.lightProducts[i][f][p];
                for (int c = 0; c < 3; ++c) out[c] = lightColours[p][c] * materialColours[p][c];
                out[3] = materialColours[p][3];
            }
        }
    }
    for (int u = 0; u < kArbStateUnits; ++u) Copy4(v.texEnvColor[u], gl.textures.env[u].color);
    for (int p = 0; p < kArbStateUnits && p < kMaxClipPlanes; ++p)
        Copy4(v.clipPlanes[p], gl.clip.planes[p]);
    const MatrixStacks& stacks = gl.matrices;
    if (stacks.modelview.top != nullptr) FillMatrix(v.modelview, *stacks.modelview.top);
    if (stacks.projection.top != nullptr) FillMatrix(v.projection, *stacks.projection.top);
    if (stacks.modelview.top != nullptr && stacks.projection.top != nullptr) {
        // The product is computed here: the combined stack is refreshed
        // only at draw validation.
        MatrixRecord mvp{};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += stacks.projection.top->m[4 * k + r] * stacks.modelview.top->m[4 * c + k];
                mvp.m[4 * c + r] = sum;
            }
        }
        mvp.typeFlags = kMatrixGeneral;
        FillMatrix(v.mvp, mvp);
    }
    for (int i = 0; i < kArbStateUnits; ++i) {
        if (stacks.texture[i].top != nullptr) FillMatrix(v.texture[i], *stacks.texture[i].top);
        if (stacks.program[i].top != nullptr) FillMatrix(v.program[i], *stacks.program[i].top);
    }
}

bool RefreshArbProgramParameters(GLContext* context, ArbProgram* program) {
    if (program == nullptr || program->kind > 1) return false;
    uint32_t& word = program->kind == 0 ? context->glState.fixedVertexParamDirty
                                        : context->glState.fixedFragmentParamDirty;
    bool copied = false;
    if ((word & program->stateGroupMask) != 0 && program->stateValues != nullptr) {
        RefreshArbStateVectors(context);
        // Local parameters are read through the current slot of the kind:
        // the program refreshed reads its own.
        ArbProgram*& current = context->arbProgramState.programs[kArbCurrentSlot + program->kind];
        ArbProgram* const saved = current;
        current = program;
        uint32_t i = 0;
        for (const ArbSymbol* entry : program->parameters) {
            StateParameterValue& value = program->stateValues[i++];
            if ((value.groupMask & word) == 0) continue;
            const ArbSymbol* binding = ArbAliasTarget(const_cast<ArbSymbol*>(entry));
            const void* at = binding != nullptr ? binding->ValueAddress(context) : nullptr;
            if (at == nullptr) continue;
            std::memcpy(value.value, at, sizeof(value.value));
            value.changed = value.needsUpload = 1;
            copied = true;
        }
        current = saved;
    }
    word &= ~(program->kind == 0 ? kVertexGroups : kFragmentGroups);
    return copied;
}
