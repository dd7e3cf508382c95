// Binding uniform records to stage instances: which instances hold a
// record, which constant slot takes each vec4 of its value, and where
// that slot lives (push-constant words, the instance's constant storage,
// or both), following the push-constant layout of the stage's current
// variant.
#pragma once

#include <cstdint>

// What binding needs of the GL context: whether the hardware context has
// a push-constant area, and each stage's region in it (words from the
// vertex region's start, by GLSL stage index).
struct UniformBindContext {
    uint8_t pushConstantsEnabled = 0;
    uint32_t regionWord[6] = {};
};

struct ConstantSlot;
struct SamplerEntry;
class ShaderSetObject;
class StageInstance;
class UniformManager;
struct UniformRecord;

// The instance a stage set's records bind to: its current instance, else
// its first; null without one.
StageInstance* BoundInstanceOf(const ShaderSetObject* set);
// The sampler-entry index of a sampler record's element (its base index
// plus its element index), -1 for a record without one; and that entry in
// an instance, or null.
int32_t SamplerEntryIndexOf(const UniformRecord& record);
SamplerEntry* SamplerEntryOf(const StageInstance* instance, const UniformRecord& record);

// Places one constant slot of an instance of GLSL stage `stage` by the
// instance's kernel's push-constant layout: register, both or storage
// state (or inactive when the variant reads neither).
void PlaceConstantSlot(const UniformBindContext& context, StageInstance* instance,
                       ConstantSlot* slot);
