// Placement into the push-constant layout, the search for a promoted read,
// and the rewriting of constant-buffer reads into constant-register reads.
#include "compiler/ilopt/push_constant_layout.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"

CompilerStatus PushConstantLayout::Place(uint32_t buffer, uint32_t offset, uint32_t component,
                                         uint32_t reg, uint32_t slot, uint32_t count, int32_t tag) {
    if (reg >= kSlots || uint64_t{slot} + count > kRecords) return kStatusFailed;
    present[reg] = 1;
    for (uint32_t i = 0; i < count; ++i) {
        componentCount[reg][slot + i] = static_cast<int32_t>(count - i);
        registerHigh[reg][slot + i] = static_cast<int32_t>(buffer);
        registerLow[reg][slot + i] = static_cast<int32_t>(offset);
        firstComponent[reg][slot + i] = static_cast<int32_t>(component + i);
        fifth[reg][slot + i] = tag;
    }
    for (uint32_t i = 3; i-- > 0;) {
        if (componentCount[reg][i] != 0 && componentCount[reg][i + 1] != 0 &&
            registerHigh[reg][i] == registerHigh[reg][i + 1] &&
            registerLow[reg][i] == registerLow[reg][i + 1] && fifth[reg][i] == fifth[reg][i + 1] &&
            firstComponent[reg][i + 1] == firstComponent[reg][i] + 1)
            componentCount[reg][i] = componentCount[reg][i + 1] + 1;
    }
    return kStatusOk;
}

bool PushConstantLayout::FindPromotedConstant(uint32_t buffer, uint32_t offset, uint32_t swizzle,
                                              int32_t tag, uint32_t* reg, uint32_t* slots) const {
    int64_t found = -1;
    uint32_t result = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t e = static_cast<int32_t>((swizzle >> (2 * i)) & 3);
        int64_t place = -1;
        for (uint32_t p = 0; p < kSlots; ++p) {
            if (present[p] == 0) continue;
            for (uint32_t s = 0; s < kRecords; ++s)
                if (componentCount[p][s] != 0 &&
                    registerHigh[p][s] == static_cast<int32_t>(buffer) &&
                    registerLow[p][s] == static_cast<int32_t>(offset) &&
                    firstComponent[p][s] == e && fifth[p][s] == tag)
                    place = p * 4 + s;
        }
        if (place < 0 || (found >= 0 && place / 4 != found)) return false;
        found = place / 4;
        result |= static_cast<uint32_t>(place % 4) << (2 * i);
    }
    *reg = static_cast<uint32_t>(found);
    *slots = result;
    return true;
}

CompilerStatus ILOptimizer::RewriteConstantReads(BackEndProgram* program, ILInstructionList* from,
                                                 ILInstructionList* to, uint8_t* changed) {
    const PushConstantLayout* layout = program->GetSlotTable();
    uint32_t& used = program->GetRegisterFileSet()->usedConstantBuffers;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        const CompilerStatus status = to->MoveFromAndGet(from, i, &in);
        if (!StatusSucceeded(status)) return status;
        for (uint32_t j = 0; j < in->SourceCount(); ++j) {
            ILOperand& w = in->MutableSource(j);
            if (ILOperandType(w) != kILRegConstantBuffer) continue;
            const uint32_t buffer = ILOperandIndex(w);
            if (ILBit(w, kILSrcRelative) || ILBit(w, kILSrcSecondIndex)) {
                used |= 1u << (buffer % 32);
                continue;
            }
            if (in->Opcode() == 362) continue;
            // The instruction's texel offset rides on its source 0 (bit 48),
            // which a constant-register source cannot carry: that read stays
            // a constant-buffer read.
            if (ILBit(w, kILSrcTriple)) {
                used |= 1u << (buffer % 32);
                continue;
            }
            const int64_t offset = ILBit(w, kILSrcOffset) ? in->GetSourceOffset(j) : 0;
            const uint32_t swizzle = ILOperandSwizzle(w);
            uint32_t reg = 0, slots = 0;
            uint32_t opcode = in->Opcode();
            bool found = false;
            if (layout != nullptr && offset >= 0 && offset <= 0xFFFFFFFFll) {
                const uint32_t o = static_cast<uint32_t>(offset);
                if (j == 1 && opcode == 19 &&
                    layout->FindPromotedConstant(buffer, o, swizzle, 43, &reg, &slots)) {
                    opcode = 38;
                    found = true;
                } else if (in->SourceCount() == 1 &&
                           layout->FindPromotedConstant(
                               buffer, o, swizzle, static_cast<int32_t>(opcode), &reg, &slots)) {
                    opcode = 1;
                    found = true;
                } else {
                    found = layout->FindPromotedConstant(buffer, o, swizzle, 0, &reg, &slots);
                }
            }
            if (!found) {
                used |= 1u << (buffer % 32);
                continue;
            }
            in->MutableToken() = (in->Token() & ~0x1FFu) | opcode;
            w = ILWithBit(
                ILWithSwizzle(ILWithIndex(ILWithType(w, kILRegConstantRegister), reg), slots),
                kILSrcOffset, false);
            in->SetSourceOffset(j, 0);
            *changed = 1;
        }
    }
    return kStatusOk;
}

CompilerStatus ILOptimizer::RewriteUnitConstantReads(BackEndProgram* program, ILCodeUnit* unit) {
    return ReplaceUnitList(unit, [&](ILInstructionList* from, ILInstructionList* to) {
        uint8_t changed = 0;
        return RewriteConstantReads(program, from, to, &changed);
    });
}
