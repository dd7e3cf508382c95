#include "gl/state/fixed_function_state.h"

#include <cstring>

namespace {

void SetIdentity(MatrixRecord* matrix) {
    *matrix = MatrixRecord{};
    for (int i = 0; i < 16; i += 5) {
        matrix->m[i] = 1.0f;
        matrix->inverse[i] = 1.0f;
        matrix->transposed[i] = 1.0f;
        matrix->transposedInverse[i] = 1.0f;
    }
    matrix->transposedCount = 16;
    matrix->transposedInverseCount = 16;
}

void SetVector(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

}  // namespace

void InitFixedFunctionState(FixedFunctionState* state) {
    std::memset(static_cast<void*>(state), 0, sizeof(*state));
    SetIdentity(&state->modelview);
    SetIdentity(&state->projection);
    SetIdentity(&state->combined);
    for (MatrixRecord& matrix : state->texture) SetIdentity(&matrix);
    for (MatrixRecord& matrix : state->program) SetIdentity(&matrix);
    state->normalRescale = 1.0f;
    for (int i = 0; i < kMaxLights; ++i) {
        LightRecord& light = state->lights[i];
        SetVector(light.ambient, 0, 0, 0, 1);
        const float on = i == 0 ? 1.0f : 0.0f;
        SetVector(light.diffuse, on, on, on, 1);
        SetVector(light.specular, on, on, on, 1);
        SetVector(light.position, 0, 0, 1, 0);
        SetVector(light.eyePosition, 0, 0, 1, 0);
    }
    for (MaterialRecord& material : state->material) {
        SetVector(material.ambient, 0.2f, 0.2f, 0.2f, 1);
        SetVector(material.diffuse, 0.8f, 0.8f, 0.8f, 1);
        SetVector(material.specular, 0, 0, 0, 1);
        SetVector(material.emission, 0, 0, 0, 1);
    }
    SetVector(state->lightModelAmbient, 0.2f, 0.2f, 0.2f, 1);
    // 1D reads s, 2D s and t, 3D, cube and rectangle as GL defines them.
    const uint32_t components[5] = {0x1, 0x3, 0x7, 0x7, 0x3};
    std::memcpy(state->targetComponentMask, components, sizeof(components));
    state->feedbackType = GL_2D;
    state->pointSize = 1.0f;
    state->pointSizeMin = 0.0f;
    state->pointSizeMax = 255.0f;
    state->distanceAttenuation[0] = 1.0f;
    state->aliasedPointRange[0] = 1.0f;
    state->aliasedPointRange[1] = 255.0f;
    state->smoothPointRange[0] = 1.0f;
    state->smoothPointRange[1] = 255.0f;
    state->pointGranularity = 0.125f;
    state->integerPointSize = 1;
    state->effectivePointSize = 1.0f;
    state->lineWidth = 1.0f;
    state->polygonMode[0] = state->polygonMode[1] = GL_FILL;
    state->cullFaceMode = GL_BACK;
    state->frontFace = GL_CCW;
    std::memset(state->stipple, 0xFF, sizeof(state->stipple));
    state->sampleMaskValue = 0xFFFFFFFFu;
    std::memset(state->colorMasks, 0xF, sizeof(state->colorMasks));
    state->viewportCount = 1;
    for (double* range : state->depthRanges) {
        range[0] = 0.0;
        range[1] = 1.0;
    }
}
