// The compile state of a display list, kept in each context: four chains of
// blocks (commands, client data, vertex data, index data) and the list being
// compiled.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// A chain of blocks: each block starts with the pointer to the next one;
// command blocks end with the word 0xFFFFFFFF after their last node.
struct BlockChain {
    uint8_t* first;
    uint8_t* last;
    uint8_t* write;  // next free byte of the last block; null when empty or after a failure
    uint8_t* limit;  // the reserved end word of the last block
};

enum ListChain : int {
    kCommandChain = 0,
    kClientDataChain = 1,
    kVertexDataChain = 2,
    kIndexDataChain = 3,
};

struct ListCompileRecord {
    BlockChain chains[4];
};

struct BufferStore;
struct GLContext;

inline constexpr int kBatchAttributeCount = 31;

// The vertex batch that list optimisation collects from glBegin/glEnd runs.
struct VertexBatchState {
    ListCompileRecord pending;  // the nodes of the runs collected so far
    uint8_t pendingFlag;        // set while a batch is collected
    uint8_t primitiveOpen;      // between the batching glBegin and glEnd
    uint8_t* openBegin;         // the open glBegin node in the pending record, or null
    uint32_t previousMode;      // 255 before the first primitive
    uint32_t totalVertices;
    uint32_t primitiveVertices;
    uint32_t restartCount;                // primitives that continue a strip of the same mode
    uint8_t order[kBatchAttributeCount];  // attribute indices of a vertex, position last
    uint32_t orderCount;
    uint32_t orderPosition;
    uint8_t codes[kBatchAttributeCount];  // attribute code per index, 0 when absent
    uint8_t* indexWrite;
    uint64_t indexBytes;
    void (*track)(GLContext* context, int index, int code);
    // Set while an array draw records itself through the compile table.
    uint8_t emulatingArrayElements;
    // Set while the pending batch holds such a draw: it stays as recorded.
    uint8_t pendingArrayDraw;
    uint32_t minimumVertices;  // a batch is converted above this count
};

struct DisplayListCompileState {
    ListCompileRecord main;
    ListCompileRecord* current;  // the record compile entries write into
    GLenum outOfMemory;          // 0 or GL_OUT_OF_MEMORY, sticky until glEndList
    uint64_t vertexBytes;
    uint64_t indexBytes;
    uint32_t commandBlockSize;
    uint32_t dataBlockSize;
    uint32_t compilingName;  // 0 when no list is being compiled
    GLenum compilingMode;    // GL_COMPILE or GL_COMPILE_AND_EXECUTE
    VertexBatchState batch;
    // The store glEndList moved the list's vertex data into, until the list
    // object takes it.
    BufferStore* listBuffer;
};
