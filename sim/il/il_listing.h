// Reads a shader container's IL token stream back into instructions and
// prints them one line each, so that tests can compare IL listings. Test
// and tool use only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/il/il_instruction.h"

struct ShaderContainer;

namespace sim_il {

// The decoded instructions of a token stream; empty with `error` set when
// the stream does not decode.
struct DecodedProgram {
    std::vector<std::unique_ptr<ILInstruction, void (*)(ILInstruction*)>> owned;
    std::vector<const ILInstruction*> instructions;
    std::string error;
};
DecodedProgram DecodeContainer(const ShaderContainer& container);

// One line: the opcode with its token fields, then destinations and
// sources ("add t1.xy_, t0.xyzw, l(0x3f800000)").
std::string FormatInstruction(const ILInstruction& in);
std::string FormatListing(const std::vector<const ILInstruction*>& program);

}  // namespace sim_il
