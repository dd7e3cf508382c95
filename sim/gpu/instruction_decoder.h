// An instruction decoder of its own for the kernels the simulated GPU runs,
// read from the native encoding's bit tables (both field layouts, the
// three-source and send forms, the compacted forms and their tables) apart
// from the back end's reader and compaction code. Every instruction a
// thread fetches is decoded by both; the first field they read apart stops
// the thread, and so the batch, with one line naming the instruction and
// the field.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class EuInterpreter;
namespace simeu {
struct BackEndReading;
}

namespace simgpu {

struct DecodedOperand {
    uint32_t file = 0;
    uint32_t type = 0;
    uint32_t indirect = 0;
    uint32_t reg = 0;
    uint32_t subregister = 0;  // bytes
    // Region codes (region mode), the write mask (vector destinations) and
    // the swizzle (vector sources, x in bits 1:0 up to w in bits 7:6).
    uint32_t horizontalStride = 0;
    uint32_t width = 0;
    uint32_t verticalStride = 0;
    uint32_t writeMask = 0;
    uint32_t swizzle = 0;
    uint32_t absolute = 0;
    uint32_t negate = 0;
    uint32_t addressSubregister = 0;
    uint32_t addressImmediate = 0;  // bytes, as a 10-bit field
};

struct DecodedThreeSource {
    uint32_t reg = 0;
    uint32_t subregister = 0;  // bytes
    uint32_t swizzle = 0;
    uint32_t replicate = 0;
    uint32_t negate = 0;
    uint32_t absolute = 0;
    uint32_t type = 0;  // general type code
};

struct DecodedInstruction {
    uint32_t size = 16;  // bytes in the code: 8 when compacted
    bool compacted = false;
    uint8_t full[16] = {};  // the 16-byte form
    uint32_t opcode = 0;
    uint32_t vectorMode = 0;
    uint32_t maskControl = 0;
    uint32_t dependencyControl = 0;
    uint32_t nibbleControl = 0;
    uint32_t channelQuarter = 0;
    uint32_t threadControl = 0;
    uint32_t predicateControl = 0;
    uint32_t predicateInverse = 0;
    uint32_t executionSize = 0;
    uint32_t conditionModifier = 0;  // the message target of a send
    uint32_t bit28 = 0;              // accumulator write or branch control
    uint32_t saturate = 0;
    uint32_t flagRegister = 0;  // sub-register in bit 0, register in bit 1
    bool threeSource = false;
    bool send = false;       // opcodes 49, 50
    bool splitSend = false;  // opcodes 51, 52 of family 12
    bool jump = false;
    // Two-source forms.
    DecodedOperand destination;
    DecodedOperand source[2];
    bool hasImmediate = false;
    uint32_t immediate = 0;
    uint32_t jumpOffset = 0;
    uint32_t updateOffset = 0;
    uint32_t extendedDescriptor = 0;  // family-12 sends: its bits 31:16
    // Three-source form.
    uint32_t writeMask = 0;
    DecodedThreeSource threeSources[3];
    // Split sends.
    uint32_t source1Register = 0;
    uint32_t source1Length = 0;
    uint32_t descriptor = 0;
};

// Decodes the instruction at `code` (8 bytes when bit 29 is set, else 16;
// `available` bytes may be read) for core family 9 to 12. Answers empty, or
// the line naming a field that holds a value the encoding leaves undefined.
std::string DecodeInstruction(int32_t family, const uint8_t* code, uint32_t available,
                              DecodedInstruction* out);

// Every field of a decode by name, in encoding order.
std::vector<std::pair<std::string, uint32_t>> NamedFields(const DecodedInstruction& d);

// The first field the back end's reader reads apart from the decode, as
// "<field> <decoded>, <read> by the back end's reader", or empty.
std::string CompareWithReader(int32_t family, const DecodedInstruction& d,
                              const simeu::BackEndReading& r);

// Both decoders on one instruction: empty when they agree, else the line
// that names the instruction by its bytes and the first field in dispute.
std::string CheckInstruction(int32_t family, const uint8_t* code, uint32_t available);

// Lets the interpreter run each instruction it fetches past
// CheckInstruction first.
void CheckDecoding(int32_t family, EuInterpreter* eu);

}  // namespace simgpu
