// The store behind the typed uniform setters: the checks of a call, the
// values converted to each record's storage kind and kept in the manager's
// storage slots, and the push of every changed row into the stage that
// reads it (the constant area, or an instance's own copy of its constants).
// It includes no GL context header: the caller hands it the push targets
// and turns its result into GL errors and state bits.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/program/uniform_manager.h"

enum class UniformBaseType : uint8_t { kFloat, kInt, kUnsignedInt, kDouble };

// An instance's immediate constant update: writes the row into the command
// stream and answers true when the instance is active.
class ImmediateConstantWriter {
  public:
    virtual ~ImmediateConstantWriter() = default;
    virtual bool UpdateConstantImmediate(uint32_t byteOffset, const uint32_t row[4]) = 0;
};

// What the rows are pushed into.
struct UniformPushTarget {
    uint32_t* constantArea = nullptr;
    uint64_t constantWords = 0;
    uint32_t* graphicsDirty = nullptr;  // the constant-dirty words of the stages
    uint32_t* computeDirty = nullptr;
    uint8_t compute = 0;  // the program has a compute stage
    ImmediateConstantWriter* immediate = nullptr;
    uint8_t* instanceConstantsChanged = nullptr;
};

// State-change mask bits the store asks for.
inline constexpr uint64_t kUniformInstanceConstantsBits = (uint64_t{1} << 43) | (uint64_t{1} << 53);
inline constexpr uint64_t kUniformImageUnitBits = (uint64_t{1} << 46) | (uint64_t{1} << 56);
inline constexpr uint64_t kUniformSamplerUnitBits =
    (uint64_t{1} << 39) | (uint64_t{1} << 40) | (uint64_t{1} << 49) | (uint64_t{1} << 50);
// A sampler's old and new unit hold textures with different swizzles.
inline constexpr uint64_t kUniformSamplerSwizzleBits = (uint64_t{1} << 41) | (uint64_t{1} << 51);

struct UniformStoreResult {
    uint32_t error = 0;        // a GL error code, 0 for none
    uint8_t typeMismatch = 0;  // the error is the declared-type mismatch
    uint8_t samplerChanged =
        0;  // a sampler's unit changed: kUniformSamplerUnitBits for the active program
    uint64_t stateBits = 0;  // state-change mask bits to set
    const UniformRecord* record = nullptr;
};

// The GL base type a record's setters must use: GL_FLOAT, GL_INT,
// GL_UNSIGNED_INT, GL_DOUBLE, or GL_BOOL (any setter); samplers and images
// take GL_INT.
uint32_t UniformSetterType(const UniformRecord& record);

// One matrix setter call: count elements of `columns` x `rows` values,
// column-major or, with `transpose`, row-major; stored one slot per
// column (per row of a row-major matrix; two slots each for doubles). Counts past the array are
// refused, not clamped.
UniformStoreResult StoreUniformMatrix(UniformManager* manager, int32_t location, bool doubles,
                                      int32_t columns, int32_t rows, const void* values,
                                      int32_t count, bool transpose,
                                      const UniformPushTarget& target);

// One setter call: `values` holds count elements of n components of the
// base type. Nothing changes when the result carries an error.
UniformStoreResult StoreUniform(UniformManager* manager, int32_t location, UniformBaseType type,
                                int32_t n, const void* values, int32_t count,
                                const UniformPushTarget& target);
