// The texture bindings of a context: for each unit and texture-target index
// the bound texture (the target's default texture until another is bound),
// and the name lookup that binding and the parameter entry points share.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct ObjectNamespaceKind;
struct SamplerObject;
struct SamplerState;
struct TextureObject;

// Target indices 0-21: 0-11 the bindable targets, 12-21 their proxies.
inline constexpr int kTextureTargetCount = 22;
inline constexpr int kBindableTargetCount = 12;
inline constexpr int kTextureBindingUnits = 96;

struct TextureBindingSlot {
    TextureObject* texture;  // holds a reference
    uint32_t cachedSampler;  // hardware sampler word cached by the draw; 0 none
    uint32_t levelMask;      // levels the last completeness check found in use; 0 none
};

// The texture the fixed-function path last accepted for a unit, with its
// levels in use (no reference held).
struct DrawTextureEntry {
    TextureObject* texture;
    uint32_t levelMask;
};

struct TextureBindings {
    TextureBindingSlot* slots;  // kTextureBindingUnits x kTextureTargetCount, or null
    TextureObject* defaults[kTextureTargetCount];   // name 0 of each target
    SamplerObject* samplers[kTextureBindingUnits];  // bound sampler objects, null none
    DrawTextureEntry drawTextures[kTextureBindingUnits];
    // The entries of drawTextures from this unit on are empty: the draw
    // check clears no more than the units below it.
    uint32_t drawTextureExtent;
    // One-texel textures sampled in place of incomplete ones, per target
    // index (integer ones for integer base formats), and the texel they
    // were made from.
    TextureObject* fallbacks[12];
    TextureObject* integerFallbacks[12];
    uint32_t fallbackTexel[4];
    // The fixed-function units the last draw check found in use and
    // complete (bit n for unit n).
    uint32_t enabledUnits;
    uint32_t completeUnits;
};

// The GL target of a texture-target index.
GLenum TextureTargetOfIndex(int32_t index);
// Gives a texture its target: the kind, the index and the target's default
// sampling parameters.
void SetTextureTarget(TextureObject* texture, int32_t index);

// Creates the default textures and binds them to every unit; false (and
// GL_OUT_OF_MEMORY recorded) without memory.
bool InitTextureBindings(GLContext* context);
// Releases the textures and samplers bound to the units, then the default textures with
// the table.
void ReleaseTextureUnitBindings(GLContext* context);
void ReleaseTextureUnitObjects(GLContext* context);

// The slot of (unit, index), or null without a table or outside it.
TextureBindingSlot* TextureBinding(GLContext* context, int32_t unit, int32_t index);
// The texture bound to (unit, index); null without a table.
TextureObject* BoundTexture(GLContext* context, int32_t unit, int32_t index);
// The sampling parameters of a unit: its bound sampler object's, else the
// texture's own.
SamplerState* UnitSamplerState(GLContext* context, int32_t unit, TextureObject* texture);

// The texture a name gives for a target, with a reference added: name 0 the
// default texture (no reference), a name without an object a new texture of
// that target. Null with GL_INVALID_OPERATION for a texture of another target
// (a cube texture laid out as a 2D array also takes its cube target) or, in
// forward-compatible 3.0+ contexts, a name never generated; GL_OUT_OF_MEMORY
// when the texture cannot be made.
TextureObject* LookupTextureForBind(GLContext* context, int32_t index, uint32_t name);
// Makes the named texture the unit's binding for the target, counting binds
// in BindCount; the previous binding loses its reference (named textures).
void BindTextureToUnit(GLContext* context, int32_t index, uint32_t name, int32_t unit);

// How the texture namespace releases and labels its objects.
const ObjectNamespaceKind& TextureNamespaceKind();
