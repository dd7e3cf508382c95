// Records of the control-flow constructs that the far rewrites analyse, and
// the new code layout a rewrite builds: pieces of the old code and new
// instructions, with the map from old instruction positions to new ones.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct ContinueConstruct {
    const uint8_t* codeStart = nullptr;
    const uint8_t* codeEnd = nullptr;
    uint32_t tailStart = 0;
    uint32_t continueOffset = 0;
    uint32_t whileOffset = 0;
    uint32_t ifOffset = 0;
    uint32_t endifOffset = 0;
};

struct IfConstruct {
    const uint8_t* codeStart = nullptr;
    const uint8_t* codeEnd = nullptr;
    uint32_t thenStart = 0;
    uint32_t thenLength = 0;  // up to the endif
    uint32_t ifOffset = 0;
    uint32_t firstDistance = 0;   // bytes
    uint32_t secondDistance = 0;  // bytes
    uint32_t elseOffset = 0;
    uint32_t endifOffset = 0;
    uint32_t endifFirstDistance = 0;  // bytes
};

struct HaltConstruct {
    const uint8_t* codeStart = nullptr;
    const uint8_t* codeEnd = nullptr;
    uint32_t firstHaltOffset = 0;
    uint32_t ifOffset = 0;
    uint32_t endifOffset = 0;
    uint32_t secondTargetOffset = 0;
    uint8_t labelsDiffer = 0;
    uint32_t secondHaltOffset = 0;
};

// The code a rewrite builds. Old ranges are copied in order and their
// positions map to where they land; a replaced or copied instruction gets an
// explicit mapping. Map() answers the new position of an old one.
class CodeLayout {
  public:
    CodeLayout(const uint8_t* old, uint32_t oldSize) : old(old), oldSize(oldSize) {}

    // Appends old [from, to); false without memory.
    bool CopyRange(uint32_t from, uint32_t to);
    // Appends 16 bytes; answers their new position (or UINT32_MAX without memory).
    uint32_t Put(const uint8_t* instruction);
    // Appends a copy of the old instruction at position; its bytes stay
    // patchable through At().
    uint32_t PutCopy(uint32_t position) { return Put(old + position); }
    // Old position p now names the instruction at newPosition.
    void MapPosition(uint32_t p, uint32_t newPosition) { overrides.emplace_back(p, newPosition); }
    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* At(uint32_t newPosition) { return bytes.data() + newPosition; }
    uint32_t Map(uint32_t p) const;
    bool failed = false;
    std::vector<uint8_t> bytes;

  private:
    struct Segment {
        uint32_t from, to, at;
    };
    const uint8_t* old;
    uint32_t oldSize;
    std::vector<Segment> segments;  // in old-position order
    std::vector<std::pair<uint32_t, uint32_t>> overrides;
};
