// Copies a uniform record's stored values into the constant slots of the
// stage instances it is bound to: push-constant words of the hardware
// context, the instances' own constant storage, or both. Every store is
// compare-guarded, so an unchanged value marks nothing dirty.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/program/uniform_manager.h"

struct ConstantSlot;

// The push-constant area (words counted from the vertex region's start)
// and the constant-dirty word the stages' bits go into.
struct UniformPushArea {
    uint32_t* words = nullptr;
    uint64_t wordCount = 0;
    uint32_t* dirty = nullptr;
};

// The shape of a record's value as its stages read it: one vec4 per
// column of a column-major matrix (per row of a row-major one), holding
// that column's components; scalars and vectors are one column. Doubles
// take two vec4s per column.
int32_t UniformColumnsPerElement(const UniformRecord& record);
int32_t UniformComponentsPerColumn(const UniformRecord& record);
bool UniformRecordHoldsDoubles(const UniformRecord& record);
// Vec4s of one element (doubles counted twice).
int32_t UniformVec4sPerElement(const UniformRecord& record);

// The record's value slots, recomputed from the manager's storage; null
// when the record's storage lies outside it.
UniformStorageSlot* RecordValueSlots(UniformManager* manager, UniformRecord* record);

// The bound copies of a record of 32-bit components, and of doubles. They
// answer the context state bits to set (the instance-constants bits when
// an instance's constant storage changed).
uint64_t PushRecordValues(UniformManager* manager, UniformRecord* record,
                          const UniformPushArea& area);
uint64_t PushRecordDoubleValues(UniformManager* manager, UniformRecord* record,
                                const UniformPushArea& area);
// What the setters call after storing a record: the single-stage fast
// path through each value slot's own constant slot, else the two above.
uint64_t PropagateRecordValues(UniformManager* manager, UniformRecord* record,
                               const UniformPushArea& area);
