// The program-binary form of the subroutine tables of a uniform manager:
// per stage, in stage order, the subroutines with their name map, the
// subroutine types with the uniform name map, and the subroutine uniforms
// that refer to both. The three serializers run in this order, each only
// while the stream is good, so that a read has every record a uniform
// refers to before it reads the uniforms.
#pragma once

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"

struct GLContext;

// One subroutine: name, index, the types it implements, its slot table.
void SerializeSubroutineRecord(BinaryStream* stream, SubroutineFunctionEntry* record);
// One subroutine type: name, index, the compatibility bytes, the subroutine
// list and its first slot.
void SerializeSubroutineTypeRecord(BinaryStream* stream, SubroutineTypeEntry* record);

// Per stage the subroutine count and, when not 0, the name map and records.
// A read replaces the stage's subroutines; a map value must be the index of
// a read subroutine.
void SerializeSubroutines(UniformManager* manager, GLContext* context, BinaryStream* stream);
// Per stage the type count and, when not 0, the uniform location map and
// the type records. A read replaces the stage's types.
void SerializeSubroutineTypes(UniformManager* manager, GLContext* context, BinaryStream* stream);
// Per stage the uniform count and each uniform with the index of its type
// and of its selected subroutine. A read resolves both against the stage's
// read records and takes the selection from the subroutine's slot table at
// the uniform's first slot; a reference to no record or a slot outside the
// table fails the stream.
void SerializeSubroutineUniforms(UniformManager* manager, GLContext* context, BinaryStream* stream);

// The three above in their order.
void SerializeSubroutineTables(UniformManager* manager, GLContext* context, BinaryStream* stream);
