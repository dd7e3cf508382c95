// Sampler objects: a named SamplerState in the sampler namespace.
#pragma once

#include <cstdint>

#include "gl/texture/sampler_state.h"

struct GLContext;
struct ObjectNamespace;
struct ObjectNamespaceKind;

struct SamplerObject {
    uint32_t name;
    int32_t references;  // the namespace holds one, each unit binding one
    SamplerState samplerState;
    char* label;
};

// A sampler with the GL default parameters; null without memory.
SamplerObject* CreateSamplerObject(uint32_t name);
// Drops one reference; the last one frees the sampler with its label.
void ReleaseSamplerReference(SamplerObject* sampler);

// The sampler of a name, or null (name 0 and names without an object).
SamplerObject* LookupSamplerObject(ObjectNamespace* ns, uint32_t name);

// How the sampler namespace releases and labels its objects.
const ObjectNamespaceKind& SamplerNamespaceKind();
