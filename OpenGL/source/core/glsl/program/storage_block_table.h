// The program's shader storage blocks and their buffer variables, as the
// stages of one link place them: each stage matches its blocks and members
// against what earlier stages put here, or adds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BufferVariableRecord;
class VariableRecord;

struct StorageBlockMember {
    std::string name;  // block-qualified
    int32_t glType = 0;
    int32_t elementCount = 0;
    int32_t offset = 0;
    int32_t arrayStride = 0;
    uint8_t rowMajor = 0;
    int32_t topLevelElementCount = 0;
    int32_t topLevelStride = 0;
    uint32_t stageMask = 0;
};

struct StorageBlock {
    std::string name;  // with "[i]" for an element of a block array
    int32_t dataSize = 0;
    uint8_t used = 0;
    uint8_t binding = 255;
    std::vector<StorageBlockMember> members;
};

class ShaderStorageBlockTable {
  public:
    static constexpr int32_t kBlockLimit = 8;       // blocks of the program
    static constexpr int32_t kStageBlockLimit = 8;  // blocks one stage uses
    static constexpr int32_t kStageCount = 6;

    // The block by its name (with "[instanceIndex]" when the index is not
    // -1), added when new; false when the program or the stage has no room
    // for another block.
    bool MatchOrAddBlock(int32_t stage, const std::string& name, int32_t* index, int32_t dataSize,
                         int32_t instanceIndex, uint8_t binding);
    // The member under its block-qualified name, added when new; false for a
    // block index not in use or a member that disagrees with an earlier
    // stage's.
    bool MatchOrAddMember(int32_t stage, int32_t blockIndex, const std::string& name,
                          const BufferVariableRecord& record, const VariableRecord& topLevelMember);

    std::vector<StorageBlock> blocks;
    std::vector<int32_t> stageBlocks[kStageCount];
};
