#include "compiler/ilopt/narrow_integer_lowering.h"

#include <array>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/il_instruction_builder.h"

namespace {

constexpr NarrowIntegerRule kRules[] = {
#define NARROW_RULE(key, replacement, dst, src, conversion) \
    {key, replacement, dst, src, conversion},
#include "compiler/ilopt/narrow_integer_rules.inc"
#undef NARROW_RULE
};

constexpr int kDstTag = 45;  // bits 45-46
constexpr int kDstTagged = 47;
constexpr int kSrcTag = 53;                               // bits 53-54
constexpr ILOperand kSrcIndexBits = uint64_t{0xF} << 49;  // 49-52

ILOperand TagDestination(ILOperand w, uint32_t tag) {
    return ILWithBit(ILWithField(w, kDstTag, 2, tag), kDstTagged, true);
}
ILOperand TagSource(ILOperand w, uint32_t tag) {
    return ILWithField(w, kSrcTag, 2, tag);
}

}  // namespace

const NarrowIntegerRule* NarrowIntegerLowering::Rules(uint32_t* count) {
    *count = sizeof kRules / sizeof kRules[0];
    return kRules;
}

const NarrowIntegerRule* NarrowIntegerLowering::FindRule(uint32_t opcode) {
    static const std::array<const NarrowIntegerRule*, kOpcodes> map = [] {
        std::array<const NarrowIntegerRule*, kOpcodes> m{};
        for (const NarrowIntegerRule& r : kRules)
            if (r.key < kOpcodes) m[r.key] = &r;
        return m;
    }();
    return opcode < kOpcodes ? map[opcode] : nullptr;
}

uint32_t NarrowIntegerLowering::NewTemporary() {
    const ILIndexRange* range = program->GetRegisterFileSet()->temporaries;
    const uint32_t t = range != nullptr ? range->NextIndex(0) : 0;
    program->DeclareTemporary(t);
    return t;
}

CompilerStatus NarrowIntegerLowering::LowerDivision(ILInstructionList* out, const ILInstruction& x,
                                                    uint32_t key) {
    const uint32_t m = key == 117 || key == 131 ? 2 : 3;
    if (scratch[0] == 0 && scratch[1] == 0 && scratch[2] == 0 && scratch[3] == 0)
        for (uint32_t& t : scratch) t = NewTemporary();
    auto plainDst = [](uint32_t t) {
        return ILWithBit(TemporaryDestination(t, 0xF), kDstTagged, true);
    };
    ScratchInstruction work;
    CompilerStatus status = kStatusOk;
    for (uint32_t s = 0; s < 2 && StatusSucceeded(status); ++s) {
        ILInstruction& move = work.Begin(m);
        move.SetDestination(0, plainDst(scratch[s]));
        move.CopySource(x, s, 0);
        move.MutableSource(0) = ILWithSwizzle(move.GetSource(0), kILIdentitySwizzle);
        status = out->Append(move);
    }
    if (!StatusSucceeded(status)) return status;
    ILInstruction& divide = work.Begin(0);
    divide.CopyFrom(x);
    divide.SetDestination(0, plainDst(scratch[2]));
    divide.SetDestination(1, plainDst(scratch[3]));
    for (uint32_t s = 0; s < x.SourceCount(); ++s)
        divide.MutableSource(s) = TagSource(divide.GetSource(s), 0);
    for (uint32_t s = 0; s < 2; ++s)
        divide.SetSource(s, TemporarySource(scratch[s], ILOperandSwizzle(x.GetSource(s))));
    status = out->Append(divide);
    for (uint32_t d = 0; d < 2 && StatusSucceeded(status); ++d) {
        ILInstruction& move = work.Begin(m);
        move.CopyDestination(x, d, 0);
        move.SetSource(0, TemporarySource(scratch[2 + d], kILIdentitySwizzle));
        status = out->Append(move);
    }
    return status;
}

CompilerStatus NarrowIntegerLowering::Run() {
    const uint32_t n = program->GetILInstructionCount();
    ILInstructionList* out = nullptr;
    CompilerStatus status = ILInstructionList::Create(&out);
    bool changed = false;
    ScratchInstruction work;
    ScratchInstruction conversion;
    for (uint32_t i = 0; i < n && StatusSucceeded(status); ++i) {
        ILInstruction* original = nullptr;
        status = program->GetILInstruction(i, &original);
        if (!StatusSucceeded(status)) break;
        out->SetCurrentId(original->GetId());
        const NarrowIntegerRule* rule = FindRule(original->Opcode());
        if (rule == nullptr) {
            status = out->Append(*original);
            continue;
        }
        const uint32_t sources = original->SourceCount();
        if (sources >= 4) {
            status = kStatusOutOfMemory;
            break;
        }
        ILInstruction& x = work.Begin(0);
        status = x.CopyFrom(*original);
        uint32_t converted[4] = {};
        for (uint32_t j = sources; j-- > 0 && StatusSucceeded(status);) {
            if (ILOperandIsImmediate(x.GetSource(j))) continue;
            converted[j] = NewTemporary();
            ILInstruction& c = conversion.Begin(rule->conversion);
            c.CopySource(x, j, 0);
            c.SetDestination(
                0, TagDestination(TemporaryDestination(converted[j], 0xF), rule->sourceTag));
            status = out->Append(c);
        }
        if (!StatusSucceeded(status)) break;
        x.MutableToken() = (x.Token() & ~0x1FFu) | rule->replacement;
        for (uint32_t d = 0; d < x.DestinationCount() && d < 4; ++d)
            x.MutableDestination(d) = TagDestination(x.GetDestination(d), rule->destinationTag);
        for (uint32_t j = sources; j-- > 0;) {
            ILOperand w = TagSource(x.GetSource(j), rule->sourceTag);
            if (!ILOperandIsImmediate(w)) {
                w = ILWithIndex(ILWithType(w, kILRegTemporary), converted[j]) & ~kSrcIndexBits;
            } else if (rule->key != 103 && rule->sourceTag == 2) {
                w = TagSource(w, 0);
            }
            x.SetSource(j, w);
        }
        changed = true;
        const uint32_t key = rule->key;
        if (key == 121 || key == 129 || key == 135 || key == 143) {
            x.SetDestination(1, x.GetDestination(0));
            x.SetDestination(0, ILWithWriteMask(x.GetDestination(0), 0));
            status = out->Append(x);
        } else if (key == 117 || key == 125 || key == 131 || key == 139) {
            status = LowerDivision(out, x, key);
        } else if ((key == 102 || key == 103) && !ILOperandIsImmediate(original->GetSource(0))) {
            // The adjustment reads the result back: an output or indexed
            // destination gets it through a temporary of its own.
            const ILOperand d = x.GetDestination(0);
            uint32_t reads = ILOperandIndex(d);
            if (ILOperandType(d) != kILRegTemporary || ILBit(d, kILDstRelative) ||
                ILBit(d, kILDstOffset)) {
                reads = NewTemporary();
                x.SetDestination(
                    0, ILWithIndex(ILWithType(d, kILRegTemporary), reads) & ~(uint64_t{3} << 43));
            }
            status = out->Append(x);
            if (StatusSucceeded(status)) {
                ILInstruction& adjust = conversion.Begin(82);
                adjust.CopyDestination(*original, 0, 0);
                adjust.MutableDestination(0) =
                    TagDestination(adjust.GetDestination(0), rule->destinationTag);
                adjust.SetSource(0, TemporarySource(reads, kILIdentitySwizzle));
                SetImmediateSource(adjust, 1, key == 102 ? 0u - 16u : 0u - 24u);
                status = out->Append(adjust);
            }
        } else {
            status = out->Append(x);
        }
    }
    status = InstallMainList(program, out, status);
    if (StatusSucceeded(status) && changed) program->GetRegisterFileSet()->operandMarks = 1;
    return status;
}
