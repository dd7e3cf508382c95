// Display-list storage: blocks chained by a leading next pointer; nodes of a
// header word (opcode << 16 | size in bytes) and the call's arguments; the
// bump allocators of the list being compiled.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gl/dlist/display_list_state.h"
#include "gl/dlist/list_opcodes.h"

struct GLContext;

inline constexpr uint32_t kListBlockEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxListNodeBytes = 65532;

// The block sizes of the settings "ZIV_dispListBlockSize" and
// "ZIV_dispListDataBlockSize", clamped to 256-524,288 and 256-1,048,576.
uint32_t ClampCommandBlockSize(int32_t value);
uint32_t ClampDataBlockSize(int32_t value);

// Room for a node of `size` bytes in a new block of the command chain, or
// null (the list is then out of memory). Closes the old block.
uint8_t* AllocateListBlock(GLContext* context, BlockChain* chain, uint32_t blockSize,
                           uint32_t size);
// Bytes (rounded up to a multiple of 4) in a data chain of the current
// record, or null. An item above 2^31 bytes marks the list out of memory.
uint8_t* ReserveClientData(GLContext* context, size_t bytes);
uint8_t* ReserveVertexData(GLContext* context, size_t bytes);
uint8_t* ReserveIndexData(GLContext* context, size_t bytes);
void FreeCompileRecord(ListCompileRecord* record);
// Context destruction: the list being compiled is dropped with the vertex
// batch it was collecting.
void FreeListCompileState(GLContext* context);

// Ends a pending vertex batch, then reserves a node in the list being
// compiled and writes its header; null when
// no room could be had. A node larger than a header can describe records a
// GL_OUT_OF_MEMORY that the list raises when it runs.
uint8_t* AppendListNode(GLContext* context, uint64_t size, int opcode);
// The same in the current record, leaving a pending vertex batch open: the
// entries that collect the batch write through it.
uint8_t* AppendBatchNode(GLContext* context, uint64_t size, int opcode);
// Appends a node that raises `code` when the list runs.
void RecordDeferredError(GLContext* context, GLenum code);

// Node header fields.
inline int NodeOpcode(uint32_t header) {
    return static_cast<int>(header >> 16);
}
// The glBegin node of an array draw recorded as glBegin, its elements and
// glEnd: the mode, the vertex count and a word 1 that marks it.
inline constexpr uint32_t kArrayDrawBeginBytes = 16;

inline uint32_t NodeSize(uint32_t header) {
    return header & 0xFFFFu;
}

// A field of a node (or of a block's link word), read and written bytewise:
// nodes are aligned to 4 bytes only.
template <typename T>
T ReadField(const uint8_t* node, uint32_t offset) {
    T value;
    std::memcpy(&value, node + offset, sizeof(value));
    return value;
}

template <typename T>
void WriteField(uint8_t* node, uint32_t offset, T value) {
    std::memcpy(node + offset, &value, sizeof(value));
}
