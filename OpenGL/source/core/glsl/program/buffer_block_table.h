// The program's shader storage blocks and their buffer variables, as the
// stages of one link enter them: a block several stages declare keeps the
// program-wide index the first one gave it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/name_tables.h"

class BufferVariableRecord;
class VariableRecord;

struct BufferVariableEntry {
    std::string name;  // block-qualified
    int32_t glType = 0;
    int32_t elementCount = 0;
    int32_t offset = 0;
    int32_t arrayStride = 0;
    uint8_t rowMajor = 0;
    // Bytes from one column (row when row-major) of a matrix to the next as
    // its layout placed them; 0 when the layout gave no second one.
    int32_t matrixStride = 0;
    int32_t topLevelElementCount = 0;
    int32_t topLevelStride = 0;
    uint32_t stageMask = 0;
};

struct BufferVariableTable {
    std::string name;  // with "[i]" for an element of a block array
    int32_t dataSize = 0;
    uint8_t used = 0;
    uint8_t binding = 255;
    int32_t stagePosition[6] = {};  // the block's position in each stage's list
    std::vector<BufferVariableEntry> members;
};

class BufferBlockTable {
  public:
    static constexpr int32_t kBlockLimit = 8;  // blocks of the program
    static constexpr int32_t kStageCount = 6;

    // The block by its name (with "[instanceIndex]" when the index is not
    // -1), added when new; false when a new block finds no room in the
    // program or the stage.
    bool AssignIndex(int32_t stage, const std::string& name, int32_t* index, int32_t dataSize,
                     int32_t instanceIndex, uint8_t binding);
    // The member under its block-qualified name, added when new; false for a
    // block index not in use or a member that disagrees with an earlier
    // stage's. `firstWord` is the layout word of the member's first element
    // (an element of an enclosing array lies further in the record's words).
    bool AddVariable(int32_t stage, int32_t blockIndex, const std::string& name,
                     const BufferVariableRecord& record, const VariableRecord& topLevelMember,
                     size_t firstWord);

    // Empties the table for a new link (the stage limits stay).
    void Clear();

    std::vector<BufferVariableTable> blocks;
    NameIndexMap names;
    std::vector<int32_t> stageBlocks[kStageCount];
    // Blocks each stage may use: only fragment and compute stages have any.
    uint32_t stageLimits[kStageCount] = {0, 0, 0, 0, 8, 8};
    uint8_t inUse = 0;
};
