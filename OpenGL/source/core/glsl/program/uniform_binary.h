// The program-binary form of a uniform manager: its uniform records with
// their storage slots, the uniform blocks, the built-in state uniforms the
// program reads and the subroutine tables. A read fills a fresh manager and
// bounds every count, location and slot by its table and the bytes left.
#pragma once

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
