// The shader blob: the bit-packed form of a back-end shader's container
// (declarations and IL) and build state that program binaries carry.
#pragma once

#include <cstdint>

#include "compiler/backend/blob_bit_stream.h"
#include "compiler/backend/shader_container.h"
#include "compiler/backend/variant_compile_options.h"

class ILInstruction;

// Largest register index a blob may carry in an IL operand.
inline constexpr uint32_t kBlobMaxRegisterIndex = 0x00FFFFFF;
// Largest number of entries of a run-length table (runs cover many entries,
// so the bits left do not bound it).
inline constexpr uint32_t kBlobMaxRunLengthEntries = 1u << 20;

// Size in bytes of the build-state record of a program type (0 for a type
// outside 0-5).
uint32_t BuildStateSize(uint32_t programType);

// Writes int 0, the container, the build state (null: all zero) and the
// closing padding. False when out of memory or for a type outside 0-5.
bool WriteShaderBlob(BlobBitWriter* writer, const ShaderContainer* container,
                     const void* buildState, uint32_t programType);
// Blob into buffer: 1, or 0 when out of memory, for a bad type or when it
// does not fit (nothing written then).
uint32_t SerializeShaderBlob(const ShaderContainer* container, const void* buildState,
                             uint32_t programType, uint8_t* buffer, uint32_t capacity);
uint32_t GetSerializedShaderBlobSize(const ShaderContainer* container, const void* buildState,
                                     uint32_t programType, uint32_t* size);

// Reads a blob of the given program type: 1 with a new container in *out and
// the build state written into buildState (a zeroed record of the type);
// 0 for a bad stream, a wrong leading code or a blob of another program type
// (nothing remains then).
uint32_t ReadShaderBlob(const uint8_t* blob, uint32_t size, uint32_t programType,
                        ShaderContainer** out, void* buildState);

// The pieces, also used by the subroutine layout blob and the tests.
void WriteBlobInstruction(BlobBitWriter* w, const ILInstruction& instruction);
bool ReadBlobInstruction(BlobBitReader* r, ILInstruction* instruction);
void WriteBuildState(BlobBitWriter* w, const void* buildState, uint32_t programType);
void ReadBuildState(BlobBitReader* r, void* buildState, uint32_t programType);
