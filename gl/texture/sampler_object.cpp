#include "gl/texture/sampler_object.h"

#include <cstring>

#include "gl/core/object_namespace.h"
#include "gl/texture/state_stamp.h"
#include "os/allocation.h"

void InitSamplerState(SamplerState* state, bool linearClamped) {
    std::memset(state, 0, sizeof(*state));
    state->minFilter = linearClamped ? kFilterLinear : kFilterNearestMipmapLinear;
    state->magFilter = kFilterLinear;
    const int32_t wrap = linearClamped ? kWrapClampToEdge : kWrapRepeat;
    state->wrapS = state->wrapT = state->wrapR = wrap;
    state->minLod = -1000.0f;
    state->maxLod = 1000.0f;
    state->compareMode = 0;
    state->compareFunc = 3;  // GL_LEQUAL
    state->maxAnisotropy = 1.0f;
    state->stamp = NextStateStamp();
    state->srgbDecode = 1;
}

uint32_t ClampToBorderAxes(const SamplerState& state, int32_t kind) {
    const bool linear = (state.minFilter & 1) != 0 || state.magFilter == kFilterLinear;
    // Cube directions are not clamped, nor layers, buffers or samples.
    uint32_t axes = 0;
    switch (kind) {
        case 0:  // 1D
        case 6:  // 1D array
            axes = 1;
            break;
        case 1:  // 2D
        case 2:  // rectangle
        case 5:  // external
        case 7:  // 2D array
            axes = 3;
            break;
        case 3:  // 3D
            axes = 7;
            break;
        default:
            return 0;
    }
    if (!linear) return 0;
    const int32_t wraps[3] = {state.wrapS, state.wrapT, state.wrapR};
    uint32_t clamped = 0;
    for (uint32_t a = 0; a < 3; ++a)
        if ((axes >> a & 1) != 0 && wraps[a] == kWrapClamp) clamped |= 1u << a;
    return clamped;
}

SamplerObject* CreateSamplerObject(uint32_t name) {
    auto* sampler =
        static_cast<SamplerObject*>(AllocateMemoryNoThrow(sizeof(SamplerObject), kNoThrow));
    if (sampler == nullptr) return nullptr;
    std::memset(static_cast<void*>(sampler), 0, sizeof(*sampler));
    sampler->name = name;
    sampler->references = 1;
    InitSamplerState(&sampler->samplerState, false);
    return sampler;
}

void ReleaseSamplerReference(SamplerObject* sampler) {
    if (sampler == nullptr || --sampler->references > 0) return;
    FreeMemory(sampler->label);
    FreeMemory(sampler);
}

SamplerObject* LookupSamplerObject(ObjectNamespace* ns, uint32_t name) {
    if (ns == nullptr || name == 0) return nullptr;
    return static_cast<SamplerObject*>(ObjectNamespace::Lookup(ns, name));
}

namespace {
void ReleaseSampler(GLContext*, void* object) {
    ReleaseSamplerReference(static_cast<SamplerObject*>(object));
}
char** SamplerLabel(void* object) {
    return &static_cast<SamplerObject*>(object)->label;
}
constexpr ObjectNamespaceKind kSamplerKind = {ReleaseSampler, SamplerLabel};
}  // namespace

const ObjectNamespaceKind& SamplerNamespaceKind() {
    return kSamplerKind;
}
