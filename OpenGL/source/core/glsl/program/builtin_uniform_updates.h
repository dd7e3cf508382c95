// Draw-time updates of the built-in state uniforms (gl_ModelViewMatrix,
// gl_LightSource[i], gl_Fog and the others) in the context's built-in
// uniform manager: the changed state that the current program reads is
// stored into the built-in records and copied on into the stage instances.
#pragma once

#include <cstdint>
#include <set>

#include "OpenGL/source/core/glsl/program/uniform_propagation.h"

// The draw's accumulated dirty state the updates read and clear.
struct BuiltinDirtyState {
    uint64_t state = 0;
    uint32_t firstGroup = 0;
    uint32_t secondGroup = 0;
    uint32_t textureMatrices = 0;  // bit 0x10000 << u for unit u
    uint32_t unused[2] = {};
    uint32_t frontProducts = 0;  // bit i light i, bit 16 scene colour, low half material
    uint32_t backProducts = 0;
    uint32_t spots = 0;           // bit i per light
    uint32_t lightPositions = 0;  // bit i per light
    uint32_t material = 0;        // bit 24 emission and ambient, bit 25 shininess
};

// The GL state a built-in takes: the values of built-in record `index`
// (element `element`), in the record's own order (matrices column-major).
class BuiltinStateSource {
  public:
    virtual ~BuiltinStateSource() = default;
    virtual const float* Values(int32_t index, int32_t element) const = 0;
    virtual bool ClipPlaneEnabled(int32_t plane) const = 0;
    virtual uint32_t TextureUnitCount() const = 0;
    virtual bool NormalRescaleEnabled() const = 0;
    virtual int32_t SampleCount() const = 0;
};

// The built-in setters and the group updaters over the context's built-in
// manager, for a current program that reads the built-ins in `used`.
class BuiltinUniformUpdater {
  public:
    BuiltinUniformUpdater(UniformManager* builtins, const std::set<int32_t>* used,
                          const UniformPushArea& area, const BuiltinStateSource* source)
        : builtins_(builtins), used_(used), area_(area), source_(source) {}

    // Each answers 0 or the GL error of its checks.
    uint32_t SetBuiltinFloat(int32_t index, int32_t element, const float* values);
    uint32_t SetBuiltinVec3(int32_t index, int32_t element, const float* values);
    uint32_t SetBuiltinVec4(int32_t index, int32_t element, const float* values);
    uint32_t SetBuiltinInt(int32_t index, int32_t element, const int32_t* values);
    uint32_t SetBuiltinIVec3(int32_t index, int32_t element, const int32_t* values);
    uint32_t SetBuiltinIVec4(int32_t index, int32_t element, const int32_t* values);
    uint32_t SetBuiltinMatrix4(int32_t index, int32_t element, const float* values, int32_t columns,
                               int32_t count, bool transpose);
    uint32_t SetBuiltinMatrix3(int32_t index, int32_t element, const float* values, int32_t columns,
                               int32_t count, bool transpose);

    // For GLSL stage `stage` (0 vertex, 4 fragment; the others do
    // nothing): every group whose dirty bits and used-group bits are set.
    bool UpdateBuiltinUniforms(uint32_t stage, BuiltinDirtyState* dirty);
    void UpdateBuiltinMatrices(uint32_t usedMask, BuiltinDirtyState* dirty);
    void UpdateBuiltinLighting(uint32_t usedMask, BuiltinDirtyState* dirty);

    // Context state bits the copies asked for (instance constants changed).
    uint64_t StateBits() const { return stateBits_; }

  private:
    uint32_t SetVector(int32_t index, int32_t element, const void* values, int32_t components,
                       bool fromInts);
    uint32_t SetMatrix(int32_t index, int32_t element, const float* values, int32_t rows,
                       int32_t columns, int32_t count, bool transpose);
    // The record to set, or null (with `error`) when the setter stops.
    UniformRecord* Prologue(int32_t index, int32_t element, uint32_t* error) const;
    void Source(int32_t index, int32_t element, int32_t components);
    void SourceMatrix(int32_t index, int32_t element, int32_t rows);

    UniformManager* builtins_;
    const std::set<int32_t>* used_;
    UniformPushArea area_;
    const BuiltinStateSource* source_;
    uint64_t stateBits_ = 0;
};
