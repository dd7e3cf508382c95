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
};
