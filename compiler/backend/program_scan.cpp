// The walk over a program's IL before a compile: each instruction is scanned
// into the register-file set's summary and validated against the program's
// declarations and IL level.
#include <initializer_list>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_opcode.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/value_sets.h"

namespace {

bool HasMark(ILOperand w, int first) {
    return ILBit(w, first) || ILBit(w, first + 1);
}

// An index operand of type 1 with its own offset bit.
bool TemporaryWithOffset(ILOperand index) {
    return ILOperandType(index) == kILRegTemporary && ILBit(index, kILSrcOffset);
}

bool CapabilityE(const ILOptimizer* parent) {
    return parent != nullptr && parent->GetBackendContext()->CapabilityBit(45, 3);
}

void MarkAllTextures(const ILResourceTable* textures, uint32_t (&words)[4]) {
    if (textures == nullptr) return;
    for (uint32_t i = 0; i < 128; ++i)
        if (textures->Contains(i)) SetWideBit(words, i);
}

}  // namespace

uint8_t BackEndProgram::GetOpcodeFlagA(uint32_t opcode) {
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    return info != nullptr ? info->predicable : 0;
}
uint8_t BackEndProgram::GetOpcodeFlagB(uint32_t opcode) {
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    return info != nullptr ? info->extraWord : 0;
}
uint8_t BackEndProgram::GetOpcodeFlagC(uint32_t opcode) {
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    return info != nullptr ? info->compareKind : 0;
}
uint8_t BackEndProgram::GetOpcodeFlagD(uint32_t opcode) {
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    return info != nullptr ? info->conditionSelector : 0;
}

CompilerStatus BackEndProgram::ScanAndValidateIL() {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    ILInstructionList* list = set_->mainList;
    CompilerStatus status = list->EnsureDecoded();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* instruction = nullptr;
        if (!list->At(i, &instruction)) continue;
        status = ScanILInstruction(*instruction);
        if (StatusSucceeded(status)) status = ValidateILInstruction(*instruction);
        if (!StatusSucceeded(status)) return status & ~1u;
        instruction->ComputeEncodedSize();
    }
    return PostScanCheck();
}

CompilerStatus BackEndProgram::FinishDeclarations() {
    const CompilerStatus status = FinalizeInfoTables();
    if (StatusSucceeded(status) && set_ != nullptr) set_->declarationsFinished = 1;
    return status;
}

CompilerStatus BackEndProgram::ScanILInstruction(const ILInstruction& in) {
    if (set_ == nullptr) return kStatusOk;
    ILRegisterFileSet& s = *set_;
    const uint32_t op = in.Opcode();
    if (op == 309 || op == 310) s.usesOpcodes309Or310 = 1;
    for (uint32_t d = 0; d < in.DestinationCount(); ++d) {
        const ILOperand w = in.GetDestination(d);
        if (ILOperandType(w) != kILRegOutput) continue;
        const uint32_t mask = ILOperandWriteMask(w);
        // A relatively addressed write may reach every register of the
        // indexed range from its base on.
        const uint32_t base = ILOperandIndex(w);
        uint64_t registers = base < 64 ? uint64_t{1} << base : 0;
        if (ILBit(w, kILDstRelative) && s.outputTable != nullptr) {
            for (uint32_t r = base + 1; r < 64 && s.outputTable->IsIndexedRegister12(r); ++r)
                registers |= uint64_t{1} << r;
        }
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask >> c) & 1) s.writtenOutputMasks[c] |= registers;
    }
    if (ILTokenBit(in.Token(), 15)) {
        s.hasPredication = 1;
        if (HasMark(in.GetPredicate(), 53)) s.operandMarks = 1;
    }
    if (in.IsControlFlow()) {
        if (op == 243) {
            s.insideSubroutine = 0;
        } else {
            s.hasControlFlow = 1;
            if (OneOf(op, {224, 225, 226, 227, 245})) ++s.ifDepth;
            if (op == 229 || op == 248) --s.ifDepth;
            if (OneOf(op, {233, 249, 251, 253})) ++s.loopDepth;
            if (OneOf(op, {234, 250, 252, 254})) --s.loopDepth;
            if (op == 240 || op == 241) s.hasCalls = 1;
            if (op == 242) s.insideSubroutine = 1;
            if (op == 244) s.insideSubroutine = 0;
        }
    }
    if (OneOf(op, {9, 10, 223}) || (op >= 59 && op <= 65) || (op >= 66 && op <= 76)) {
        if (s.programValues[2] == 0) s.programValues[2] = 2;
        if (op >= 66 && op <= 76) s.usesDoubleConversions = 1;
    }
    const bool capabilityE = CapabilityE(parent_);
    if (ILOpcodeHasResourceOperand(op)) {
        const ILOperand resource = in.GetSource(ILOpcodeResourceSourceIndex(op));
        const ILOperand unitOperand = in.GetSource(ILOpcodeSamplerSourceIndex(op));
        const bool relative = ILBit(resource, kILSrcRelative);
        const uint32_t kind = relative ? in.GetExtraWord()
                              : s.textureTable != nullptr
                                  ? s.textureTable->GetEntryMaskNibble(ILOperandIndex(resource))
                                  : 0;
        const uint32_t u = ILOperandIndex(unitOperand);
        s.resourceUseMask |= 1u << (u % 32);
        if (u <= 15) {
            if (OneOf(kind, {2, 3, 4, 5, 6, 9})) s.resourceSetB->SetBit(u);
            if (kind == 7 || kind == 8) s.resourceSetA->SetBit(u);
            if (OneOf(op, {262, 263, 266})) {
                const uint32_t c = ILOperandIndex(in.GetSource(2));
                if (c <= 15) s.textureArgumentMask |= 1u << c;
            }
            if (OneOf(op, {268, 269, 270, 271, 272, 273, 276, 277, 290, 335, 337}))
                s.resourceSetC->SetBit(u);
            else
                s.resourceSetD->SetBit(u);
            if (capabilityE && OneOf(op, {287, 335, 336, 337}) &&
                ILField(unitOperand, 38, 2) == 1) {
                if (relative)
                    MarkAllTextures(s.textureTable, s.resourceSetE);
                else
                    SetWideBit(s.resourceSetE, ILOperandIndex(resource));
            }
        }
    }
    for (uint32_t i = 0; i < in.SourceCount(); ++i) {
        const ILOperand src = in.GetSource(i);
        const uint32_t type = ILOperandType(src);
        if (HasMark(src, 53)) s.operandMarks = 1;
        if (ILBit(src, kILSrcSecondIndex)) {
            const ILOperand index = in.GetSourceSecondIndex(i);
            if (HasMark(index, 53)) s.operandMarks = 1;
            if (type == kILRegTemporary) s.indexedTemporariesUsed = 1;
            if (TemporaryWithOffset(index)) s.temporaryOffsetsUsed = 1;
            if (type == kILRegConstantBuffer) s.twoDimensionalConstantBuffers = 1;
        }
        if (ILBit(src, kILSrcRelative)) {
            const ILOperand index = in.GetSourceRelativeIndex(i);
            if (HasMark(index, 53)) s.operandMarks = 1;
            if (type == kILRegTemporary) s.indexedTemporariesUsed = 1;
            if (TemporaryWithOffset(index)) s.temporaryOffsetsUsed = 1;
            if (type == kILRegTextureResource || type == 19) s.relativeType5Or19 = 1;
            if (type == kILRegSampler) {
                s.relativeSamplers = 1;
                if (s.samplerTable != nullptr)
                    for (uint32_t k = 0; k < 16; ++k)
                        if (!s.samplerTable->Contains(k)) s.samplerTable->Add(k);
            }
            if (type == kILRegConstantBuffer) s.relativeConstantBuffers = 1;
        }
        if (ILBit(src, kILSrcOffset) && type == kILRegTemporary) s.temporaryOffsetsUsed = 1;
        if (capabilityE && type == kILRegTextureResource && !OneOf(op, {287, 335, 336, 337})) {
            if (ILBit(src, kILSrcRelative))
                MarkAllTextures(s.textureTable, s.resourceSetF);
            else
                SetWideBit(s.resourceSetF, ILOperandIndex(src));
        }
    }
    for (uint32_t i = 0; i < in.DestinationCount(); ++i) {
        const ILOperand dst = in.GetDestination(i);
        const uint32_t type = ILOperandType(dst);
        if (HasMark(dst, 45)) s.operandMarks = 1;
        if (ILBit(dst, kILDstRelative)) {
            const ILOperand index = in.GetDestinationRelativeIndex(i);
            if (HasMark(index, 53)) s.operandMarks = 1;
            if (type == kILRegTemporary) s.indexedTemporariesUsed = 1;
            if (TemporaryWithOffset(index)) s.temporaryOffsetsUsed = 1;
        }
        if (ILBit(dst, kILDstOffset) && type == kILRegTemporary) s.temporaryOffsetsUsed = 1;
        if (type == 19) s.writesType19 = 1;
    }
    return kStatusOk;
}

namespace {

bool TableContains(const ILIndexRange* table, uint32_t index) {
    return table != nullptr && table->Contains(index);
}

}  // namespace

CompilerStatus BackEndProgram::ValidateILInstruction(const ILInstruction& in) {
    if (set_ == nullptr) return kStatusFailed;
    const ILRegisterFileSet& s = *set_;
    const int32_t L = ilLevel_;
    const uint32_t op = in.Opcode();
    const ILOpcodeInfo* info = GetILOpcodeInfo(op);
    bool v = info != nullptr && info->minimumLevel <= L;
    if (L == 0) {
        if (in.UsesTokenBits12() || in.IsControlFlow() || ILTokenBit(in.Token(), 15)) v = false;
        const uint32_t kind = ILTokenCompareKind(in.Token());
        if (in.UsesCompareKind() &&
            !(((op == 296 || op == 300) && kind == 4) || (op == 4 && kind == 3)))
            v = false;
    }
    if (L < 0 || L > 4) v = false;

    auto ioValid = [&](uint32_t type, uint32_t index, bool relative) {
        if (type == kILRegInput) {
            if (relative) return L > 0 && s.inputTable != nullptr && s.inputTable->IsIndexable();
            return TableContains(s.inputTable, index);
        }
        if (relative) return L > 0 && s.outputTable != nullptr && s.outputTable->IsIndexable12();
        return TableContains(s.outputTable, index);
    };
    auto storageValid = [&](uint32_t type, uint32_t index) {
        const ILResourceTable* table = type == 19   ? GetImageTable()
                                       : type == 20 ? GetRegisterType20Table()
                                                    : GetRegisterType21Table();
        return TableContains(table, index) && L >= 2;
    };

    // The register types that destinations and sources check alike.
    auto sharedValid = [&](uint32_t type, uint32_t index, uint32_t shifted, bool relative,
                           bool offset, bool* known) {
        *known = true;
        switch (type) {
            case 1:
                return relative || offset ? L > 0 && TableContains(s.indexedTempArrays, index)
                                          : TableContains(s.temporaries, index);
            case 2:
            case 3:
                return ioValid(type, shifted, relative);
            case 8:
                return L > 0;
            case 19:
            case 20:
            case 21:
                return storageValid(type, index);
            case 26:
                return CheckRegisterType26(index, index, nullptr) && L >= 2;
            case 30:
                return CheckStageRegisterB(30, shifted, relative);
            default:
                *known = false;
                return false;
        }
    };

    for (uint32_t i = 0; i < in.DestinationCount(); ++i) {
        const ILOperand dst = in.GetDestination(i);
        const uint32_t type = ILOperandType(dst);
        const uint32_t index = ILOperandIndex(dst);
        const bool relative = ILBit(dst, kILDstRelative);
        const bool offset = ILBit(dst, kILDstOffset);
        const uint32_t shifted =
            offset ? index + static_cast<uint32_t>(in.GetDestinationOffset(i)) : index;
        bool known = false;
        bool ok = sharedValid(type, index, shifted, relative, offset, &known);
        if (!known) {
            if (type == 5)
                ok = TableContains(GetTextureTable(), index);
            else if (type == 34)
                ok = L >= 4 && programType_ == kProgramFragment && ILOperandWriteMask(dst) == 1 &&
                     !ILBit(dst, kILDstSaturate) && !relative && !offset;
        }
        if (!ok) v = false;
        if (ILBit(dst, 47) && programType_ != kProgramFragment && programType_ != kProgramCompute)
            v = false;
    }
    for (uint32_t i = 0; i < in.SourceCount(); ++i) {
        const ILOperand src = in.GetSource(i);
        const uint32_t type = ILOperandType(src);
        const uint32_t index = ILOperandIndex(src);
        const bool relative = ILBit(src, kILSrcRelative);
        const bool offset = ILBit(src, kILSrcOffset);
        const uint32_t shifted =
            offset ? index + static_cast<uint32_t>(in.GetSourceOffset(i)) : index;
        bool known = false;
        bool ok = sharedValid(type, index, shifted, relative, offset, &known);
        if (!known) switch (type) {
                case 4:
                    ok = relative || TableContains(GetSamplerTable(), index);
                    break;
                case 5:
                    ok = relative || TableContains(GetTextureTable(), index);
                    break;
                case 6: {
                    ok = L > 0;
                    if (ok && !ILBit(src, kILSrcSecondIndex)) {
                        const int32_t slots = parent_ != nullptr
                                                  ? static_cast<int32_t>(parent_->GetLayoutRangeSize(
                                                        static_cast<uint32_t>(programType_)))
                                                  : 16;
                        ok = static_cast<int64_t>(index) < slots &&
                             TableContains(GetRegisterType6Table(), index);
                    }
                    break;
                }
                case 7:
                    ok = TableContains(GetRegisterType7Table(), index);
                    break;
                case 9:
                    ok = true;
                    break;
                case 10:
                    ok = s.allowsType10 != 0;
                    break;
                case 12:
                    ok = TableContains(s.outputTable, 0) && L >= 2;
                    break;
                case 13:
                case 14:
                    ok = CheckStageRegister(type, shifted, relative);
                    break;
                case 15:
                case 16:
                case 17:
                case 18:
                case 33:
                case 35:
                    ok = L >= 3;
                    break;
                case 22:
                case 23:
                case 24:
                case 25:
                    ok = L >= 2;
                    break;
                case 27:
                    ok = s.allowsType27 != 0 && L >= 3;
                    break;
                case 29:
                    ok = AllowsRegisterType29() && L >= 3;
                    break;
                default:
                    ok = false;
            }
        if (!ok) v = false;
    }
    return v ? kStatusOk : kStatusFailed;
}
