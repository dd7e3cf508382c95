// The program-binary form of a uniform manager: its uniform records with
// their storage slots, the uniform blocks, the built-in state uniforms the
// program reads and the subroutine tables. A read fills a fresh manager and
// bounds every count, location and slot by its table and the bytes left.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"

struct GLContext;

// The highest built-in state uniform index a program may read.
inline constexpr int32_t kMaxBuiltinStateIndex = 1260;

// Whether the manager holds anything a binary must carry.
bool UniformManagerInUse(const UniformManager& manager);

// The records, blocks, dirty set and storage. Arrays are saved as their
// first element; a read rebuilds the other elements from it.
void SerializeUniformCore(UniformManager* manager, GLContext* context, BinaryStream* stream);
// The core, then the subroutine tables, each only while the stream is good.
void SerializeUniformManager(UniformManager* manager, GLContext* context, BinaryStream* stream);

// One built-in record of the context a program reads, as the program's
// binary carries it.
struct SavedBuiltinUniform {
    int32_t number = 0;
    std::string name;
    int32_t glType = 0;
    int32_t componentType = 0;
    int32_t rows = 1;
    int32_t columns = 1;
    int32_t elementCount = 1;
    uint8_t isArray = 0;
    uint8_t rowMajor = 0;
    uint32_t stageMask = 0;
};

// The context's records holding the numbers in `used`, one per uniform.
std::vector<SavedBuiltinUniform> CollectBuiltinUniforms(const UniformManager& context,
                                                        const std::set<int32_t>& used);
// The context-level section: ascending, non-overlapping records inside the
// built-in numbers, each name once.
void SerializeBuiltinUniforms(BinaryStream* stream, std::vector<SavedBuiltinUniform>* records);
// Whether the saved records agree with the context's own (same names,
// numbers and shapes, free numbers for the missing ones) and, with the
// context's records, hold every number in `used`.
bool CheckBuiltinUniforms(const UniformManager& context,
                          const std::vector<SavedBuiltinUniform>& records,
                          const std::set<int32_t>& used);
// Adds the records the context lacks (nothing is replaced and no value is
// copied) and marks the groups of `used` for the next draw.
void AddBuiltinUniforms(UniformManager* context, const std::vector<SavedBuiltinUniform>& records,
                        const std::set<int32_t>& used);
