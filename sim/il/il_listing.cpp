#include "sim/il/il_listing.h"

#include <cstdio>

#include "compiler/backend/shader_container.h"

namespace sim_il {

namespace {

void FreeInstruction(ILInstruction* in) {
    in->Destroy();
    delete in;
}

std::string RegisterName(ILOperand w) {
    const uint32_t type = ILOperandType(w);
    const char* prefix = nullptr;
    switch (type) {
        case kILRegTemporary:
            prefix = "t";
            break;
        case kILRegInput:
            prefix = "in";
            break;
        case kILRegOutput:
            prefix = "out";
            break;
        case kILRegConstantBuffer:
            prefix = "cb";
            break;
        case kILRegConstantRegister:
            prefix = "c";
            break;
        case kILRegPredicate:
            prefix = "p";
            break;
        default:
            break;
    }
    if (prefix != nullptr) return prefix + std::to_string(ILOperandIndex(w));
    return "r" + std::to_string(type) + ":" + std::to_string(ILOperandIndex(w));
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

std::string Source(const ILInstruction& in, uint32_t s) {
    const ILOperand w = in.GetSource(s);
    std::string text;
    if (ILOperandType(w) == kILRegImmediate) {
        text = "l(";
        const uint32_t count = ILOperandIndex(w) == 1 ? 1 : 4;
        for (uint32_t c = 0; c < count; ++c) {
            if (c) text += ",";
            text += Hex(in.GetSourceLiteral(s, c));
        }
        text += ")";
    } else {
        text = RegisterName(w);
        if (ILBit(w, kILSrcRelative))
            text += "[" + RegisterName(in.GetSourceRelativeIndex(s)) + "." +
                    "xyzw"[ILSwizzleSelector(ILOperandSwizzle(in.GetSourceRelativeIndex(s)), 0)] +
                    "]";
        if (ILBit(w, kILSrcOffset)) text += "[" + std::to_string(in.GetSourceOffset(s)) + "]";
        if (ILBit(w, kILSrcSecondIndex))
            text += "[" + RegisterName(in.GetSourceSecondIndex(s)) + "]";
        if (ILBit(w, kILSrcSecondOffset))
            text += "[" + std::to_string(in.GetSourceSecondOffset(s)) + "]";
        text += ".";
        for (uint32_t c = 0; c < 4; ++c) text += "xyzw"[ILSwizzleSelector(ILOperandSwizzle(w), c)];
    }
    if (ILBit(w, kILSrcAbsolute)) text = "|" + text + "|";
    if (ILBit(w, kILSrcNegate)) text = "-" + text;
    return text;
}

std::string Destination(const ILInstruction& in, uint32_t d) {
    const ILOperand w = in.GetDestination(d);
    std::string text = RegisterName(w);
    if (ILBit(w, kILDstRelative))
        text += "[" + RegisterName(in.GetDestinationRelativeIndex(d)) + "]";
    if (ILBit(w, kILDstOffset)) text += "[" + std::to_string(in.GetDestinationOffset(d)) + "]";
    text += ".";
    const uint32_t mask = ILOperandWriteMask(w);
    for (uint32_t c = 0; c < 4; ++c) text += (mask >> c) & 1 ? "xyzw"[c] : '_';
    if (ILBit(w, kILDstSaturate)) text += "_sat";
    return text;
}

}  // namespace

DecodedProgram DecodeContainer(const ShaderContainer& container) {
    DecodedProgram program;
    uint32_t at = 0;
    while (at < container.ilLength) {
        std::unique_ptr<ILInstruction, void (*)(ILInstruction*)> in(new ILInstruction,
                                                                    FreeInstruction);
        in->Init();
        uint32_t consumed = 0;
        if (!StatusSucceeded(in->Decode(container.il + at, container.ilLength - at, &consumed)) ||
            consumed == 0) {
            program.error = "IL does not decode at byte " + std::to_string(at);
            program.instructions.clear();
            program.owned.clear();
            return program;
        }
        at += consumed;
        program.instructions.push_back(in.get());
        program.owned.push_back(std::move(in));
    }
    return program;
}

std::string FormatInstruction(const ILInstruction& in) {
    const ILToken t = in.Token();
    std::string text = "il" + std::to_string(in.Opcode());
    if (in.UsesCompareKind() && ILTokenCompareKind(t) != 0)
        text += " cmp" + std::to_string(ILTokenCompareKind(t));
    if (ILTokenConditionSelector(t) != 0)
        text += " ctl" + std::to_string(ILTokenConditionSelector(t));
    if (ILTokenSubKind(t) != 0) text += " bits" + std::to_string(ILTokenSubKind(t));
    if (in.HasScopeAttribute() && in.GetScopeAttribute() != 0)
        text += " scope" + std::to_string(in.GetScopeAttribute());
    if (in.HasTargetNumber() && in.TargetNumber() != 0)
        text += " #" + std::to_string(in.TargetNumber());
    if (ILTokenBit(t, 15)) {
        const ILOperand p = in.GetPredicate();
        text += " if p" + std::to_string(ILOperandIndex(p)) + ".";
        for (uint32_t c = 0; c < 4; ++c) text += "xyzw"[ILSwizzleSelector(ILOperandSwizzle(p), c)];
    }
    const char* separator = " ";
    for (uint32_t d = 0; d < in.DestinationCount(); ++d) {
        text += separator + Destination(in, d);
        separator = ", ";
    }
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        text += separator + Source(in, s);
        separator = ", ";
    }
    return text;
}

std::string FormatListing(const std::vector<const ILInstruction*>& program) {
    std::string text;
    for (const ILInstruction* in : program) text += FormatInstruction(*in) + "\n";
    return text;
}

}  // namespace sim_il
