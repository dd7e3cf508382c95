// One native instruction as the back end's own reader answers for it: the
// reading the EU interpreter executes, in plain values, for checks that
// compare it with an independent decode.
#pragma once

#include <cstdint>

class NativeInstructionReader;

namespace simeu {

// The calling thread's reader of the back end for a core family (9 to 12;
// null for others), made on first use.
NativeInstructionReader* ThreadInstructionReader(int32_t coreFamily);

struct ReaderOperand {
    uint32_t file = 0;
    uint32_t type = 0;
    uint32_t indirect = 0;
    uint32_t reg = 0;
    uint32_t subregister = 0;  // bytes
    uint32_t addressSubregister = 0;
    uint32_t addressImmediate = 0;
};

struct ReaderThreeSource {
    uint32_t reg = 0;
    uint32_t subregister = 0;  // bytes
    uint32_t swizzle = 0;      // x in bits 1:0 up to w in bits 7:6
    uint32_t replicate = 0;
    uint32_t negate = 0;
    uint32_t absolute = 0;
    uint32_t type = 0;
};

struct BackEndReading {
    uint8_t expanded[16] = {};  // the 16-byte form the reader was pointed at
    uint32_t opcode = 0;
    uint32_t threeSource = 0;
    uint32_t executionSize = 0;
    uint32_t vectorMode = 0;
    uint32_t maskControl = 0;
    uint32_t dependencyControl = 0;
    uint32_t channelQuarter = 0;
    uint32_t nibbleControl = 0;
    uint32_t conditionModifier = 0;
    uint32_t messageTarget = 0;
    uint32_t accWriteControl = 0;
    uint32_t branchControl = 0;
    uint32_t flagRegister = 0;
    uint32_t extendedDescriptor = 0;
    uint32_t jumpOffset = 0;
    uint32_t updateOffset = 0;
    uint32_t jump = 0;
    uint32_t immediate = 0;
    ReaderOperand destination;
    ReaderOperand source[2];
    // Three-source instructions.
    uint32_t destinationRegister = 0;
    uint32_t destinationSubregister = 0;
    uint32_t writeMask = 0;  // x in bit 0 up to w in bit 3
    ReaderThreeSource threeSources[3];
};

// Reads the instruction at `code` (8 bytes when compacted, expanded by the
// back end's own tables, else 16) for a core family of 9 to 12; false for
// another family.
bool ReadAsBackEnd(int32_t coreFamily, const uint8_t* code, BackEndReading* out);

}  // namespace simeu
