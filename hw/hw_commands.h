// Command words the emitter writes into batches.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCmdNoop = 0x00000000;
// Primitive: header, topology word, vertex count, start, instance count,
// start instance, base vertex.
inline constexpr uint32_t kCmdPrimitive = 0x7B000005;
inline constexpr uint32_t kCmdPrimitiveWords = 7;
inline constexpr uint32_t kPrimitiveIndirect = 1u << 10;  // header: parameters from registers
inline constexpr uint32_t kPrimitiveIndexed = 1u << 8;    // topology word: random access
// Load a draw-parameter register from memory: header, register, address.
inline constexpr uint32_t kCmdLoadRegisterMem = 0x14800002;
inline constexpr uint32_t kCmdLoadRegisterMemWords = 4;
inline constexpr uint32_t kCmdLoadRegisterImm = 0x11000001;
inline constexpr uint32_t kCmdLoadRegisterImmWords = 3;
// Stream-output counter as vertex count.
inline constexpr uint32_t kPrimitiveFromStreamOutput = 1u << 11;

// Draw-parameter registers.
inline constexpr uint32_t kRegVertexCount = 0x2430;
inline constexpr uint32_t kRegStartVertex = 0x2434;
inline constexpr uint32_t kRegInstanceCount = 0x2438;
inline constexpr uint32_t kRegStartInstance = 0x243C;
inline constexpr uint32_t kRegBaseVertex = 0x2440;
