// Program-binary records of the stage objects: the stored forms of a stage
// kernel's interface records. Each record has one routine per pass over the
// binary stream (count, write, read); all three walk the same field order,
// so the count pass gives exactly the bytes the write pass stores.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"

// The bytes of a stored interface record outside its tables.
inline constexpr uint64_t kInterfaceRecordFixedBytes = 135;

// One side of a compiled stage, stored table by table up to each table's
// count. Every pass also resets the entries beyond the counts in the record
// itself (-1 for register and slot tables, 0 for flags). A read refuses a
// count above its table or one whose entries cannot fit the bytes left.
void TransferInterfaceRecord(BinaryStream* stream, StageInterfaceRecord* record);

class ShaderStageKernel;
struct StageKernelEnvironment;

// What a stage record read needs of its context: the environment whose
// batch takes the uploads of the loaded code, and where an allocation
// failure is reported (the caller records GL_OUT_OF_MEMORY).
struct StageBinaryContext {
    const StageKernelEnvironment* environment = nullptr;
    bool outOfMemory = false;
};

// A kernel of the program type as a binary load starts it: no container, no
// variant; null above type 5 or when out of memory.
ShaderStageKernel* CreateEmptyStageKernel(uint32_t programType);

// A stage kernel's record: its constant tables and interface records, then
// the stage's fields and its first compiled variant (key, variant record,
// back-end result, compiled kernel, native code, slot tables, subroutine
// layout) and the back-end shader in serialised form. Process-bound members
// of the imaged records are stored as zeros and replaced on read. A read
// goes into a kernel made by CreateEmptyStageKernel: the variant's code is
// uploaded again and the back-end shader stays serialised as the kernel's
// pending binary until another variant must be compiled. The stream's ok
// flag is the outcome.
void TransferStageKernel(StageBinaryContext* context, BinaryStream* stream,
                         ShaderStageKernel* kernel);

class StageInstance;

// The hidden texture uniforms a sampler entry may name.
inline constexpr int32_t kFirstHiddenUniform = 300;
inline constexpr int32_t kLastHiddenUniform = 1259;

// A stage instance's record: its binding flags, sampler entries, program
// type and stage kernel record, stage index, slot-index lists and constant
// slots. A read goes into an instance made empty for the owner: the stored
// program type and stage index must be the owner's, every index must name
// an entry of its table, and the slots are placed again in a constant
// storage of the instance's own. Constant values and sampler units are
// left to the uniform binding that follows the load.
void TransferStageInstance(StageBinaryContext* context, BinaryStream* stream,
                           StageInstance* instance);
