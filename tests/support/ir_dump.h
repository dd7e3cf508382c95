// Golden-text dump of IR instructions for the compiler's tests: one line per
// instruction with kind, opcode, SIMD width, channel group, flags and
// operands, e.g.
//   k16 op334 w8 g0 dst=r10.xy src=r3,-|r4|.xxxx,#0x3f800000 tied=r10.zw
// Operands: "_" absent; "#0x........" immediate; "r<n>" register, then
// "+<sub>" sub-register, "<c>" register count when not 1, ".xyzw" write mask
// (destinations and tied sources, omitted when full) or channel selects
// (sources, omitted for the identity); "-" negate, "|..|" absolute, and the
// suffixes ":s" scalar, ":r" replicated, ":sat" saturate, ":p<n>" packing,
// ":h" half. Extra operands follow after ";" in the same list. Flags print as
// " all" (all channels) and " f=0x.." for the other instruction flag bits.
#pragma once

#include <string>

class IRInstruction;
class IRInstructionList;

std::string DumpIRInstruction(const IRInstruction& instruction);
// One line per instruction, each ending in a newline.
std::string DumpIRList(IRInstructionList& list);
