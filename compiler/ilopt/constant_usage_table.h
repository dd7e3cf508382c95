// How heavily a program reads each element (buffer, offset) of its constant
// buffers: the weighing walk fills one table per nesting level and merges
// them into the program's table; promotion selects the heaviest elements.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

struct ConstantUsageEntry {
    uint32_t bufferIndex = 0;
    uint32_t elementOffset = 0;
    int32_t componentMask = 0;
    uint32_t lastUse = 0;
    float weight = 0.0f;
    int32_t tag = 0;
};

// Hash index from (buffer, offset, component) to an entry index: 53
// buckets, nodes appended in order, never rehashed.
class ConstantUsageIndex {
  public:
    static constexpr uint32_t kBuckets = 53;
    static uint32_t Hash(uint32_t buffer, uint32_t offset, uint32_t component) {
        return component ^ ((offset ^ (buffer << 1)) << 1);
    }
    bool Find(uint32_t buffer, uint32_t offset, uint32_t component, uint32_t* entry) const;
    bool Insert(uint32_t buffer, uint32_t offset, uint32_t component, uint32_t entry);

  private:
    struct Node {
        uint32_t buffer, offset, component, hash, entry;
    };
    std::vector<Node> buckets_[kBuckets];
};

class ConstantUsageTable;
using ConstantUsageStack = std::vector<ConstantUsageTable*>;

class ConstantUsageTable : public CompilerObject {
  public:
    explicit ConstantUsageTable(int32_t bufferLimit) : bufferLimit(bufferLimit) {}
    virtual CompilerStatus Init() { return kStatusOk; }

    CompilerStatus Record(uint32_t buffer, uint32_t offset, int32_t mask, uint32_t lastUse,
                          int32_t tag, float weight);
    CompilerStatus AddAll(const ConstantUsageTable& other);
    CompilerStatus NormaliseWeights();
    CompilerStatus ScaleByUncoveredComponents(const ConstantUsageStack& stack, uint32_t depth);
    CompilerStatus DistributeGroupWeights(const ConstantUsageStack& stack, uint32_t depth);
    CompilerStatus SelectHottest(uint32_t componentBudget, uint32_t registerBudget,
                                 float threshold);
    CompilerStatus SortSelectedByLastUse();
    void Finish() {}
    // The entry the index maps (buffer, offset, component) to, or null.
    const ConstantUsageEntry* Lookup(uint32_t buffer, uint32_t offset, uint32_t component) const;

    uint64_t referenceCount = 0;
    ConstantUsageIndex index;
    std::vector<ConstantUsageEntry> entries;
    std::vector<uint32_t> selected;
    int32_t bufferLimit;
};

// A table with one reference; 4 with a null out when memory runs out.
CompilerStatus CreateConstantUsageTable(ConstantUsageTable** out, int32_t bufferLimit);
void ReleaseConstantUsageTable(ConstantUsageTable** table);
