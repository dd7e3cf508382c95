#include "tests/support/ir_dump.h"

#include <cstdio>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"

namespace {

const char kChannels[] = "xyzw";

std::string Mask(uint8_t mask) {
    if ((mask & 0xF) == 0xF) return "";
    std::string out = ".";
    for (unsigned c = 0; c < 4; ++c) {
        if ((mask >> c) & 1) out += kChannels[c];
    }
    if (out.size() == 1) out += "none";
    return out;
}

std::string Swizzle(uint8_t selects) {
    if (selects == kIdentitySwizzle) return "";
    std::string out = ".";
    for (unsigned c = 0; c < 4; ++c) out += kChannels[(selects >> (2 * c)) & 3];
    return out;
}

// kind: 0 destination, 1 source, 2 tied source.
std::string Operand(const IROperand& operand, int kind) {
    char buffer[32];
    if (operand.IsImmediate()) {
        snprintf(buffer, sizeof(buffer), "#0x%08x", operand.value);
        return buffer;
    }
    if (!operand.IsPresent()) return "_";
    std::string out;
    snprintf(buffer, sizeof(buffer), "r%u", operand.value);
    out = buffer;
    const uint8_t sub = kind == 0 ? operand.subRegister & 0x7F : operand.subRegister;
    if (sub != 0) out += "+" + std::to_string(sub);
    if (operand.registerCount != 1) out += "<" + std::to_string(operand.registerCount) + ">";
    out += kind == 1 ? Swizzle(operand.channel) : Mask(operand.channel);
    if (operand.IsAbsolute()) out = "|" + out + "|";
    if (operand.IsNegated()) out = "-" + out;
    if (operand.IsScalar()) out += ":s";
    if (operand.flags & kOperandReplicated) out += ":r";
    if (kind == 0 && operand.IsSaturated()) out += ":sat";
    if (operand.Packing() != 0) out += ":p" + std::to_string(operand.Packing());
    if (operand.HasHalfFlag()) out += ":h";
    return out;
}

void List(std::string* out, const char* name, const IROperand* operands, uint32_t regular,
          uint32_t extra, int kind) {
    if (regular + extra == 0) return;
    *out += " ";
    *out += name;
    *out += "=";
    for (uint32_t i = 0; i < regular + extra; ++i) {
        if (i != 0) *out += i == regular ? ";" : ",";
        *out += Operand(operands[i], kind);
    }
}

}  // namespace

std::string DumpIRInstruction(const IRInstruction& instruction) {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "k%u op%u w%u g%u", instruction.kindId, instruction.opcode,
             instruction.simdWidth, instruction.channelGroup);
    std::string out = buffer;
    if (instruction.AllChannels()) out += " all";
    const uint8_t other = instruction.flags & static_cast<uint8_t>(~kInstructionAllChannels);
    if (other != 0) {
        snprintf(buffer, sizeof(buffer), " f=0x%02x", other);
        out += buffer;
    }
    if (instruction.destinations == nullptr) return out;
    List(&out, "dst", instruction.destinations, instruction.destinationCount,
         instruction.extraDestinationCount, 0);
    const uint32_t plain = instruction.FirstTiedSource();
    const uint32_t plainExtra =
        uint32_t{instruction.extraSourceCount} - instruction.tiedExtraSourceCount;
    // Regular and extra sources, then their tied parts.
    std::string sources;
    const IROperand* all = instruction.sources;
    if (plain + plainExtra != 0) {
        sources += " src=";
        for (uint32_t i = 0; i < plain; ++i) sources += (i ? "," : "") + Operand(all[i], 1);
        for (uint32_t i = 0; i < plainExtra; ++i) {
            sources += (i == 0 ? ";" : ",") + Operand(all[instruction.sourceCount + i], 1);
        }
    }
    if (instruction.tiedSourceCount + instruction.tiedExtraSourceCount != 0) {
        sources += " tied=";
        for (uint32_t i = 0; i < instruction.tiedSourceCount; ++i)
            sources += (i ? "," : "") + Operand(all[plain + i], 2);
        for (uint32_t i = 0; i < instruction.tiedExtraSourceCount; ++i) {
            sources +=
                (i == 0 ? ";" : ",") + Operand(all[instruction.sourceCount + plainExtra + i], 2);
        }
    }
    return out + sources;
}

std::string DumpIRList(IRInstructionList& list) {
    std::string out;
    for (IRInstructionListNode* node = list.Begin(); node != list.End(); node = node->next) {
        out += DumpIRInstruction(*node->instruction);
        out += "\n";
    }
    return out;
}
