#include "compiler/backend/back_end_fragment_program.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/program_compile_common.h"
#include "compiler/backend/program_state.h"
#include "compiler/ir/value_sets.h"

namespace {

void AddGroupResource(FragmentStageProperties& s, uint32_t resource) {
    if (resource >= FragmentStageProperties::kResources) return;
    SetWideBit(s.groupResources, resource);
    if (resource > s.groupHighestResource) s.groupHighestResource = resource;
}

}  // namespace

CompilerStatus CreateBackEndFragmentProgram(ILOptimizer* parent, int32_t ilLevel,
                                            BackEndFragmentProgram** out) {
    return CreateProgramObject(out, parent, ilLevel);
}

CompilerStatus CloneBackEndFragmentProgram(BackEndFragmentProgram* source,
                                           BackEndFragmentProgram** out) {
    return CreateProgramObject<BackEndFragmentProgram>(out, *source);
}

void ReleaseBackEndFragmentProgram(BackEndFragmentProgram** holder) {
    ReleaseProgramObject(holder);
}

BackEndFragmentProgram::~BackEndFragmentProgram() {
    if (OwnsRegisterFileSet()) delete stage_;
    stage_ = nullptr;
}

int32_t BackEndFragmentProgram::ClientMode() const {
    return parent_ != nullptr ? parent_->GetClientMode() : 0;
}

BackEndProgram* BackEndFragmentProgram::CopyFragmentProgram() {
    BackEndFragmentProgram* copy = nullptr;
    return StatusSucceeded(CloneBackEndFragmentProgram(this, &copy)) ? copy : nullptr;
}

BackEndProgram* BackEndFragmentProgram::Clone() {
    return FinishClone(CopyFragmentProgram(), kStatusOk);
}

BackEndProgram* BackEndFragmentProgram::CloneWithDeclarations(bool copyIL) {
    BackEndFragmentProgram* fresh = nullptr;
    if (!StatusSucceeded(CreateBackEndFragmentProgram(parent_, ilLevel_, &fresh))) return nullptr;
    if (!StatusSucceeded(fresh->CopyDeclarationsFrom(this, copyIL))) {
        ReleaseBackEndFragmentProgram(&fresh);
        return nullptr;
    }
    return fresh;
}

CompilerStatus BackEndFragmentProgram::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (!StatusSucceeded(status)) return status;
    if (OwnsRegisterFileSet()) {
        ILRegisterFileSet& s = *set_;
        if (s.inputTable == nullptr) status = CreateInputTable(32, &s.inputTable);
        if (StatusSucceeded(status) && s.outputTable == nullptr)
            status = CreateOutputTable(10, &s.outputTable);
        if (StatusSucceeded(status) && s.secondOutputTable == nullptr)
            status = CreateOutputTable(32, &s.secondOutputTable);
    }
    if (!StatusSucceeded(status) || stage_ != nullptr) return status;
    stage_ = new (std::nothrow) FragmentStageProperties();
    if (stage_ == nullptr) return kStatusOutOfMemory;
    const int32_t mode = ClientMode();
    stage_->clientFlagB = mode == 1 || mode == 2 ? 1 : 0;
    return status;
}

CompilerStatus BackEndFragmentProgram::PostScanCheck() {
    const CompilerStatus status = BackEndProgram::PostScanCheck();
    if (StatusSucceeded(status) && ilLevel_ > 4) return kStatusFailed;
    return status;
}

void BackEndFragmentProgram::DeclareInputInterpolated(uint32_t reg, uint32_t usage,
                                                      uint32_t usageIndex, uint32_t mask,
                                                      uint32_t mode) {
    if (stage_ == nullptr) return;
    FragmentStageProperties& f = *stage_;
    bool rejected = false;
    switch (usage) {
        case 1:
            f.inputUsage1Seen = 1;
            break;
        case 9:
            if (mode == 1) f.inputUsage9Seen = 1;
            break;
        case 13:
        case 18:
            if (mode == 1) f.inputColourSeen = 1;
            break;
        case 14:
        case 19:
            if (mode == 1) {
                if (mask & 0x7) f.inputColourSeen = 1;
                if (mask & 0x8) f.inputSecondarySeen = 1;
            }
            break;
        case 16:
            if (mode == 1) f.inputSecondarySeen = 1;
            break;
        case 21:
            f.inputUsage21Seen = 1;
            break;
        case 26:
            if (set_ != nullptr) set_->allowsType10 = 1;
            break;
        case 28:
        case 29:
            f.inputUsage28Or29Seen = 1;
            f.inputMode7Or8Seen = 1;
            // The sample number and position are computed from the
            // payload's index block (bytes 0, 1, 2, 3: the sample of each
            // slot past the thread's first) on families 9 and 10.
            f.byte123 = 1;
            break;
        default:
            rejected = usage == 2 || usage == 25 || usage == 27 || usage >= 30;
            rejected = rejected && usage != 48 && usage != 49;
            break;
    }
    if (mode != 1) {
        if (mode == 4) f.inputMode4Seen = 1;
        if (mode == 6) f.inputMode6Seen = 1;
        if (mode == 7 || mode == 8) f.inputMode7Or8Seen = 1;
    }
    if (rejected) return;
    BackEndProgram::DeclareInput(reg, usage, mask);
    ILInputTable* inputs = set_ != nullptr ? set_->inputTable : nullptr;
    if (inputs == nullptr) return;
    inputs->SetEntryBits4to7(reg, mode);
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) inputs->SetComponentUsageIndex(reg, c, usageIndex);
}

void BackEndFragmentProgram::DeclareOutput(uint32_t reg, uint32_t usage, uint32_t usageIndex,
                                           uint32_t mask) {
    if (stage_ != nullptr) {
        if (usage == 3) stage_->outputUsage3Seen = 1;
        if (usage == 30) stage_->outputUsage30Seen = 1;
        if (usage == 48 || usage == 49) {
            stage_->outputUsage3Seen = 1;
            stage_->outputUsage48Or49Seen = 1;
            stage_->outputUsage48Or49Code = usage == 48 ? 3 : 6;
            EnsureDepthInput();
        }
        if (usage == 50) {
            stage_->outputUsage50Seen = 1;
            return;
        }
    }
    BackEndProgram::DeclareOutput(reg, usage, usageIndex, mask);
}

void BackEndFragmentProgram::EnsureDepthInput() {
    ILInputTable* inputs = set_ != nullptr ? set_->inputTable : nullptr;
    if (inputs == nullptr || stage_ == nullptr) return;
    if (!stage_->inputUsage1Seen) {
        const uint32_t n = inputs->count;
        if (inputs->Contains(n)) return;
        inputs->Add(n);
        inputs->SetComponentMask(n, 0x4);
        inputs->SetComponentUsage(n, 2, 1);
        inputs->SetEntryBits4to7(n, 6);
        stage_->inputUsage1Seen = 1;
        return;
    }
    for (uint32_t r = 0; inputs->count != 0 && r <= inputs->highest; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t mask = inputs->GetComponentMask(r);
        if (mask & 0x4) continue;
        bool usage1 = false;
        for (uint32_t c = 0; c < 4; ++c)
            if (((mask >> c) & 1) && inputs->GetComponentUsage(r, c) == 1) usage1 = true;
        if (!usage1) continue;
        inputs->SetComponentMask(r, 0x4);
        inputs->SetComponentUsage(r, 2, 1);
        return;
    }
}

void BackEndFragmentProgram::TrackGroup(const ILInstruction& in, bool preset) {
    FragmentStageProperties& f = *stage_;
    const ILOperand resource = in.GetSource(1);
    const uint32_t r = ILOperandIndex(resource);
    const uint32_t kind = ILBit(resource, kILSrcRelative) ? in.GetExtraWord()
                          : set_->textureTable != nullptr ? set_->textureTable->GetEntryKind(r)
                                                          : 1;
    if (kind != 4) return;
    const uint32_t sampler = ILOperandIndex(in.GetSource(2));
    const uint32_t op = in.Opcode();
    if (preset && ClientMode() == 0 && f.groupSampler <= 15 && f.groupSampler == sampler) {
        f.groupOpcode = op;
        AddGroupResource(f, r);
        return;
    }
    if (f.groupOpcode == 0) {
        f.groupOpcode = op;
        f.groupSampler = sampler;
        AddGroupResource(f, r);
    } else if (f.groupOpcode == op && f.groupSampler == sampler) {
        AddGroupResource(f, r);
    }
}

void BackEndFragmentProgram::CountTexelOffset(const ILInstruction& in) {
    const int32_t* triple = in.Triple();
    if (triple[0] == 0 && triple[1] == 0 && triple[2] == 0) return;
    stage_->countsResourceUse = 1;
    const uint32_t r = ILOperandIndex(in.GetSource(1));
    if (r < FragmentStageProperties::kResources) ++stage_->resourceUseCount[r];
}

CompilerStatus BackEndFragmentProgram::ScanILInstruction(const ILInstruction& in) {
    if (stage_ == nullptr || set_ == nullptr) return BackEndProgram::ScanILInstruction(in);
    FragmentStageProperties& f = *stage_;
    const uint32_t op = in.Opcode();
    if (op == 1) {
        const ILOperand dst = in.GetDestination(0);
        const uint32_t reg = ILOperandIndex(dst);
        if (ILOperandType(dst) == kILRegOutput && reg < FragmentStageProperties::kColours)
            f.saturatedOutput[reg] =
                ILBit(dst, kILDstSaturate) && ILOperandWriteMask(dst) == 0xF ? 1 : 0;
    } else if (op == 268 || op == 269 || op == 273) {
        TrackGroup(in, true);
    } else if (op == 270 || op == 335) {
        TrackGroup(in, false);
        CountTexelOffset(in);
    } else if (op == 287) {
        CountTexelOffset(in);
    } else if (op >= 296 && op <= 300) {
        f.usesDiscard = 1;
    } else if (op == 284) {
        f.usesOpcode284 = 1;
    } else if (op == 322 || op == 323) {
        f.usesOpcode322Or323 = 1;
        f.usesResourceClassOpcodes = 1;
    } else if (op == 308 || (op >= 311 && op <= 334) || (op >= 344 && op <= 353) ||
               (op >= 454 && op <= 456)) {
        f.usesResourceClassOpcodes = 1;
    } else if (op == 336 || op == 337) {
        f.countsResourceUse = 1;
        const uint32_t r = ILOperandIndex(in.GetSource(2));
        if (r < FragmentStageProperties::kResources) ++f.resourceUseCount[r];
    } else if (op == 339 || op == 340) {
        f.usesOpcodes339To341 = 1;
    } else if (op == 341) {
        f.usesOpcodes339To341 = 1;
        if (parent_ != nullptr && parent_->GetBackendContext()->CapabilityBit(44, 5) &&
            ClientMode() == 1) {
            f.usesOpcode341Payload = 1;
            if (f.payloadMode == 0) f.payloadMode = 1;
            f.inputMode4Seen = 1;
        }
    } else if (op == 357) {
        f.usesOpcode357 = 1;
    } else if (op == 466) {
        f.usesOpcode466 = 1;
    }
    if (OneOf(op, {55, 56, 260, 261, 262, 263, 267, 268, 269, 271, 273, 274, 276, 288, 291, 292,
                   293, 294}))
        f.usesSampleClassOpcodes = 1;
    for (uint32_t i = 0; i < in.SourceCount(); ++i)
        if (ILOperandType(in.GetSource(i)) == 33) f.payloadMode = 1;
    return BackEndProgram::ScanILInstruction(in);
}

CompilerStatus BackEndFragmentProgram::FinishDeclarations() {
    const CompilerStatus status = BackEndProgram::FinishDeclarations();
    if (!StatusSucceeded(status) || stage_ == nullptr) return status;
    FragmentStageProperties& f = *stage_;
    ILRegisterFileSet& s = *set_;
    f.colourOutputCount = 0;
    if (const ILOutputTable* outputs = s.outputTable) {
        uint32_t* list = nullptr;
        uint32_t n = 0;
        const bool mode2 = ClientMode() == 2;
        outputs->GetIdListWithExtra(&list, &n, mode2 ? 2 : 0, 0);
        for (uint32_t i = 0; i < n && list != nullptr; ++i) {
            const uint32_t reg = list[i];
            const uint32_t mask = outputs->GetComponentMask12(reg);
            int32_t colour = -1;
            for (uint32_t c = 0; c < 4; ++c)
                if (((mask >> c) & 1) && outputs->GetComponentUsage12(reg, c) == 13)
                    colour = static_cast<int32_t>(outputs->GetComponentUsageIndex12(reg, c));
            if (colour < 0 || f.colourOutputCount >= FragmentStageProperties::kColours) continue;
            f.colourNumbers[f.colourOutputCount] = static_cast<uint32_t>(colour);
            f.colourRegisters[f.colourOutputCount] = reg;
            if (colour < 10) f.colourSet |= static_cast<uint16_t>(1u << colour);
            ++f.colourOutputCount;
        }
        if (mode2) free(list);
    }
    if (s.hasControlFlow) memset(f.saturatedOutput, 0, sizeof(f.saturatedOutput));
    f.inputCount = 0;
    f.inputEntryKind2Mask = 0;
    f.inputUsage26Seen = 0;
    if (const ILInputTable* inputs = s.inputTable) {
        const uint32_t* list = nullptr;
        uint32_t n = 0;
        inputs->GetIdList(&list, &n);
        uint32_t position = 0;
        for (uint32_t i = 0; i < n && list != nullptr; ++i) {
            const uint32_t reg = list[i];
            const uint32_t u = inputs->GetComponentUsage(reg, 0);
            if (u == 28 || u == 29) continue;
            for (uint32_t c = 0; c < 4; ++c)
                if (inputs->GetComponentUsage(reg, c) == 26) f.inputUsage26Seen = 1;
            if (!(u == 21 && !f.inputUsage26Seen)) ++f.inputCount;
            if (inputs->GetEntryBits4to7(reg) == 2 && position < 32)
                f.inputEntryKind2Mask |= 1u << position;
            ++position;
        }
    }
    if (f.imageUseMode != 2 && s.imageTable != nullptr && s.imageTable->HasEntries() &&
        s.imageTable->count != 0)
        f.imageUseMode = 1;
    if (!f.imageAccessFound) {
        for (uint32_t t = 0; t < 2 && !f.imageAccessFound; ++t) {
            for (uint32_t u = 0; u < GetCodeUnitCount(t) && !f.imageAccessFound; ++u) {
                ILCodeUnit* unit = GetCodeUnit(t, u);
                ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
                for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
                    ILInstruction* in = nullptr;
                    if (!list->At(i, &in)) continue;
                    const uint32_t op = in->Opcode();
                    if (!OneOf(op, {307, 309, 310, 342}) || ILTokenSubKind(in->Token()) != 12)
                        continue;
                    const ILOperand src = in->GetSource(op == 310 ? 2 : 1);
                    if (ILOperandType(src) != 19) continue;
                    f.imageAccessFound = 1;
                    f.imageAccessOpcode = op;
                    f.imageAccessRegister = ILOperandIndex(src);
                    break;
                }
            }
        }
    }
    return status;
}

bool BackEndFragmentProgram::FindMostUsedResource(uint32_t* index) const {
    if (stage_ == nullptr || !stage_->countsResourceUse) return false;
    uint32_t best = 0;
    for (uint32_t i = 1; i < FragmentStageProperties::kResources; ++i)
        if (stage_->resourceUseCount[i] > stage_->resourceUseCount[best]) best = i;
    if (stage_->resourceUseCount[best] <= 3) return false;
    *index = best;
    return true;
}

uint32_t BackEndFragmentProgram::GetStagePropertyCount() const {
    return ClientMode() == 2 ? stage_->clientColourOutputCount : stage_->colourOutputCount;
}

// The variant runs once per sample when it reads the sample number or
// position or interpolates an input at its sample, on every family (the
// kernels of families 11 and 12 read each slot's sample from the payload
// as well); without it such a program would shade each pixel once.
uint32_t BackEndFragmentProgram::GetEffectiveUsage28Or29(
    const BackEndPlatformRecord& /*platform*/) const {
    return stage_->inputUsage28Or29Seen || stage_->inputMode7Or8Seen ? 1 : 0;
}

void BackEndFragmentProgram::InterpolateInputsAtSamples(uint32_t colourMode,
                                                        uint32_t secondColourMode) {
    ILInputTable* inputs = set_ != nullptr && OwnsRegisterFileSet() ? set_->inputTable : nullptr;
    if (inputs == nullptr || inputs->GetCount() == 0) return;
    for (uint32_t r = 0; r <= inputs->highest; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t mask = inputs->GetComponentMask(r);
        bool own = false;
        uint32_t mode = inputs->GetEntryBits4to7(r);
        // Mode 1 takes each component's mode from the variant: the colour
        // modes for colours, perspective for texture coordinates, constant
        // (2) for the rest; an entry stays as it is unless all its
        // components take one interpolated mode.
        uint32_t chosen = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t usage = inputs->GetComponentUsage(r, c);
            if (usage == 1 || usage == 28 || usage == 29) own = true;
            if (mode != 1) continue;
            uint32_t m = usage == 9 ? 3 : 2;
            if (usage == 13 || (usage == 14 && c < 3)) m = colourMode;
            if (usage == 16 || (usage == 14 && c == 3)) m = secondColourMode;
            if (m == 0) m = 3;
            chosen = chosen == 0 || chosen == m ? m : 2;
        }
        if (mode == 1) mode = chosen;
        if (own || mode < 3 || mode > 6) continue;
        inputs->SetEntryBits4to7(r, mode <= 4 ? 7 : 8);
        stage_->inputMode7Or8Seen = 1;
    }
}

uint32_t BackEndFragmentProgram::GetMode78Variant() const {
    if (!stage_->inputMode7Or8Seen) return 0;
    return stage_->inputMode4Seen ? 1 : stage_->inputMode6Seen;
}

bool BackEndFragmentProgram::IsGroupSampleOpcode() const {
    return OneOf(stage_->groupOpcode, {268, 269, 270, 273, 335});
}

void BackEndFragmentProgram::SetSpareOutputRegister(uint32_t i, uint32_t reg) {
    if (i >= 8) return;
    stage_->spareOutputRegisters[i] = reg;
    if (set_->outputTable != nullptr) set_->outputTable->SetSpareOutputListEntry(i, reg);
}

void BackEndFragmentProgram::SetOutputRegister(uint32_t i, uint32_t reg) {
    if (i >= 10) return;
    stage_->outputRegisters[i] = reg;
    if (set_->outputTable != nullptr) set_->outputTable->SetOutputListEntry(i, reg);
}

void BackEndFragmentProgram::SetSpareOutputCount(uint32_t n) {
    stage_->spareOutputCount = n;
    if (set_->outputTable != nullptr) set_->outputTable->SetSpareOutputListCount(n);
}

void BackEndFragmentProgram::SetOutputRegisterCount(uint32_t n) {
    stage_->outputRegisterCount = n;
    if (set_->outputTable != nullptr) set_->outputTable->SetOutputListCount(n);
}

void BackEndFragmentProgram::SetPayloadMode(uint32_t type) {
    if (type <= 2) stage_->payloadMode = type + 1;
}

CompilerStatus BackEndFragmentProgram::CopyDeclarationsFrom(BackEndFragmentProgram* source,
                                                            bool copyIL) {
    if (set_ == nullptr || stage_ == nullptr || source == nullptr || source->stage_ == nullptr)
        return kStatusFailed;
    const FragmentStageProperties& from = *source->stage_;
    const bool open = !set_->declarationsFinished;
    const bool mode2 = ClientMode() == 2;
    if (open) {
        const ILRegisterFileSet& s = *source->set_;
        if (const ILInputTable* inputs = s.inputTable) {
            for (uint32_t r = 0; r < inputs->GetIndexLimit(); ++r) {
                if (!inputs->Contains(r)) continue;
                const uint32_t mask = inputs->GetComponentMask(r);
                uint32_t low = 0;
                while (low < 3 && !((mask >> low) & 1)) ++low;
                DeclareInputInterpolated(r, inputs->GetComponentUsage(r, low),
                                         inputs->GetComponentUsageIndex(r, low), mask,
                                         inputs->GetEntryBits4to7(r));
            }
            if (inputs->GetIndexedCount() != 0)
                DeclareIndexedInputRange(inputs->GetIndexedRangeLow(),
                                         inputs->GetIndexedRangeHigh());
        }
        if (const ILOutputTable* outputs = s.outputTable) {
            for (uint32_t r = 0; r < outputs->GetIndexLimit(); ++r) {
                if (!outputs->Contains(r)) continue;
                const uint32_t mask = outputs->GetComponentMask12(r);
                uint32_t low = 0;
                while (low < 3 && !((mask >> low) & 1)) ++low;
                DeclareOutput(r, outputs->GetComponentUsage12(r, low),
                              outputs->GetComponentUsageIndex12(r, low), mask);
                if (outputs->GetEntryFlag5_12(r) && set_->outputTable != nullptr)
                    set_->outputTable->SetEntryFlag5_12(r, 1);
            }
            if (outputs->GetIndexedSpan12() != 0)
                DeclareIndexedOutputRange(outputs->GetIndexedRangeLow12(),
                                          outputs->GetIndexedRangeHigh12());
            if (ILOutputTable* mine = set_->outputTable) {
                if (mode2) {
                    for (uint32_t i = 0; i < 10; ++i)
                        mine->SetOutputListEntry(i, from.outputRegisters[i]);
                    for (uint32_t i = 0; i < 8; ++i)
                        mine->SetSpareOutputListEntry(i, from.spareOutputRegisters[i]);
                    mine->SetOutputListCount(from.outputRegisterCount);
                    mine->SetSpareOutputListCount(from.spareOutputCount);
                } else {
                    mine->SetOutputListCount(outputs->GetOutputListCount());
                }
            }
        }
    }
    if (from.payloadMode != 0) stage_->payloadMode = from.payloadMode;
    stage_->outputUsage50Seen = from.outputUsage50Seen;
    if (!open) return kStatusFailed;
    // The fragment-coordinate flags come from the container like the two
    // above; a clone keeps them whatever the client mode, or a variant
    // compile would lose the shader's pixel-centre and origin conventions.
    stage_->clientFlagA = from.clientFlagA;
    stage_->clientFlagB = from.clientFlagB;
    if (mode2) {
        stage_->clientValue = from.clientValue;
        SetOutputRegisterCount(from.outputRegisterCount);
        SetClientColourOutputCount(from.clientColourOutputCount);
        SetSpareOutputCount(from.spareOutputCount);
        for (uint32_t i = 0; i < from.outputRegisterCount && i < 10; ++i)
            SetOutputRegister(i, from.outputRegisters[i]);
        for (uint32_t i = 0; i < from.clientColourOutputCount && i < 8; ++i)
            SetClientColourRegister(i, from.clientColourRegisters[i]);
        for (uint32_t i = 0; i < from.spareOutputCount && i < 8; ++i)
            SetSpareOutputRegister(i, from.spareOutputRegisters[i]);
    }
    return BackEndProgram::CopyDeclarationsFrom(source, copyIL);
}

uint32_t BuildFragmentTranslationKey(const FragmentCompileRequest* r, const uint32_t* list,
                                     uint32_t length, FragmentTranslationKey* key) {
    memset(key, 0, sizeof(*key));
    const bool units = !r->noUnitState;
    for (uint32_t i = 0; i < 16 && units; ++i) {
        if (r->unitFlagA[i] != 0) {
            key->unitMaskA |= static_cast<uint16_t>(1u << i);
            key->unitModeA |= (r->unitValueA[i] & 3u) << (2 * i);
        }
        if (r->unitFlagB[i] != 0)
            key->unitBitsB |= static_cast<uint16_t>((r->unitValueB[i] & 1u) << i);
    }
    key->keyByteC = static_cast<uint8_t>((r->valueA & 0xF) | ((r->valueC & 0xF) << 4));
    key->keyByteD = static_cast<uint8_t>((r->valueB & 0xF) | ((r->noUnitState ? 1u : 0u) << 4));
    uint32_t option = 0;
    if (r->optionEnable) {
        option = 1 | ((r->optionA & 3) << 1) | ((r->optionB & 3) << 3) | ((r->optionC & 31) << 5) |
                 ((r->optionD & 3) << 10);
    }
    for (uint32_t i = 0; i < 16 && units; ++i)
        if (r->unitFlagB[i] != 0) option |= 1u << (12 + i);
    option |= (r->flag244 & 1u) << 28;
    key->optionWord = option;
    uint32_t mode = (r->flag245 & 1u) | ((r->flag246 & 1u) << 1) | (uint32_t{r->maskA} << 2) |
                    (uint32_t{r->colourMask} << 22) | ((r->flag249 & 1u) << 30);
    if (r->groupPresetRequested) {
        const uint32_t fieldA = r->fieldAOverride ? 8 : (r->fieldAValue & 0xF);
        mode |= fieldA << 15;
        mode |= (r->fieldBValue & 7) << 19;
    }
    key->modeWord = mode;
    uint32_t next = 0;
    for (uint32_t j = 0; j < 16; ++j) {
        key->extraIndexPairs[j][0] = key->extraIndexPairs[j][1] = 0;
        const uint32_t kind = r->extraIndexKind[j];
        if (kind == 1 && list != nullptr && next + 2 <= length) {
            key->unitExtraMode |= 1u << (2 * j);
            key->extraIndexPairs[j][0] = list[next];
            key->extraIndexPairs[j][1] = list[next + 1];
            next += 2;
        } else if (kind == 2 && list != nullptr && next + 1 <= length) {
            key->unitExtraMode |= 2u << (2 * j);
            key->extraIndexPairs[j][0] = key->extraIndexPairs[j][1] = list[next];
            next += 1;
        }
    }
    return 1;
}

uint32_t ComputeFragmentMaxThreadIndex(const BackEndFragmentProgram* program,
                                       const CompileDriver* driver) {
    const ILOptimizer* parent = program->GetParent();
    const DeviceLimits* limits = parent != nullptr ? parent->GetDeviceLimits() : nullptr;
    if (limits == nullptr) return 0;
    BackEndPlatformRecord platform;
    parent->GetPlatformRecord(&platform);
    const int32_t w = platform.platform;
    uint32_t t = (*limits)[DeviceLimits::kFragmentMaxThreads];
    if (driver != nullptr && driver->GetScratchSize() != 0) {
        uint32_t c = (*limits)[DeviceLimits::kScratchBudget] / driver->GetScratchSize();
        if (w > 15 && (*limits)[DeviceLimits::kDeviceKernelFactorA] != 0)
            c /= (*limits)[DeviceLimits::kDeviceKernelFactorA];
        if (c > (*limits)[DeviceLimits::kFragmentMaxThreadsScratch])
            c = (*limits)[DeviceLimits::kFragmentMaxThreadsScratch];
        t = c > (*limits)[DeviceLimits::kFragmentMinThreads]
                ? c
                : (*limits)[DeviceLimits::kFragmentMinThreads];
    }
    return w == 16 || w == 17 ? t - 2 : t - 1;
}

namespace {

uint32_t MapDriverMode(uint32_t v, bool* ok) {
    switch (v) {
        case 0:
            return 0;
        case 1:
            return 2;
        case 2:
            return 3;
        default:
            *ok = false;
            return 0;
    }
}

}  // namespace

CompilerStatus BackEndFragmentProgram::Compile(uint32_t requestWord, uint32_t driverMode,
                                               const void* /*unused*/,
                                               const FragmentCompileRequest* request,
                                               FragmentCompiledKernel** out) {
    CompileClaim claim(this);
    if (!claim.Claimed()) return kStatusBusy;
    auto storeRequest = [&] {
        compileFlag_ = requestWord == 0 ? 1 : static_cast<int32_t>(requestWord);
        if (requestWord == 0) driverMode = 1;
    };
    if (parent_ == nullptr || request == nullptr || out == nullptr || stage_ == nullptr) {
        storeRequest();
        return kStatusFailed;
    }
    FragmentStageProperties& f = *stage_;
    const BackendContext* context = parent_->GetBackendContext();
    const bool tracked = context->CapabilityBit(39, 3);
    const int32_t clientMode = parent_->GetClientMode();
    if (tracked && clientMode == 0 && request->groupPresetRequested) {
        f.groupSampler = request->presetSampler;
        samplerPresetTaken_ = 1;
    }
    bool ok = StatusSucceeded(parent_->Run(this));
    DriverKeyHolder<FragmentTranslationKey> keyHolder;
    FragmentTranslationKey* key = keyHolder.key;
    ok = ok && key != nullptr;
    if (ok) {
        uint32_t n = 0;
        for (uint32_t kind : request->extraIndexKind) n += kind == 1 ? 2 : kind == 2 ? 1 : 0;
        if (n == 0) {
            BuildFragmentTranslationKey(request, nullptr, 0, key);
        } else {
            const ILResourceTable* textures = GetTextureTable();
            uint32_t list[32] = {};
            uint32_t taken = 0;
            for (uint32_t i = 0; textures != nullptr && i < 128 && taken < n; ++i)
                if (!textures->Contains(i)) list[taken++] = i;
            if (textures == nullptr || taken < n)
                ok = false;
            else
                BuildFragmentTranslationKey(request, list, taken, key);
        }
        if (tracked && request->groupPresetRequested) {
            key->modeWord |= 1u << 10;
            key->modeWord = (key->modeWord & ~(0xFu << 11)) | ((f.groupSampler & 0xF) << 11);
            if (f.groupOpcode == 335) key->modeWord &= ~(7u << 19);
        }
    }
    storeRequest();
    if (!ok) return kStatusFailed;

    const DeviceLimits* limits = parent_->GetDeviceLimits();
    BackEndPlatformRecord platform;
    parent_->GetPlatformRecord(&platform);
    DriverHolder holder;
    // A flipped y needs the drawable's height: stage byte 122 asks the
    // payload for it, for this compile only. The position's y is flipped
    // when the rows' direction (top-down for window-system drawables)
    // differs from the program's origin (upper left when its origin byte is
    // set): a lower-left origin in a window, an upper-left one in a
    // framebuffer object.
    const uint8_t byte122 = f.byte122;
    if (((request->flag245 & 1) != 0) != (f.clientFlagB != 0)) f.byte122 = 1;
    const CompilerStatus driven = RunFragmentCompileDriver(
        context, limits != nullptr ? limits->StagePart() : nullptr, this,
        static_cast<uint32_t>(compileFlag_), driverMode, key, platform, &holder.driver);
    f.byte122 = byte122;
    if (!StatusSucceeded(driven) || holder.driver == nullptr || limits == nullptr)
        return kStatusFailed;
    CompileDriver* d = holder.driver;
    FragmentCompiledKernel* kernel = new (std::nothrow) FragmentCompiledKernel();
    *out = kernel;
    if (kernel == nullptr) return kStatusFailed;
    if (driverMode == 2 && !d->hasKernel[1] && !d->hasKernel[2]) return kStatusOk;

    const uint32_t total = d->GetCodeBuffer()->TotalLength();
    const uint8_t* code = total != 0 ? d->GetCodeBuffer()->Flatten() : nullptr;
    if (total != 0 && code == nullptr) return kStatusFailed;
    kernel->zero = 0;
    kernel->payloadItemMask = d->payloadItemMask;
    kernel->bindingTableSize = d->GetBindingTableSize();
    kernel->bindingTableBlockMask =
        HasBlockMask(platform.coreFamily) ? d->GetBindingTableBlockMask() : 0;
    kernel->driverFlag = d->driverFlagQuery ? 1 : 0;
    kernel->scratchSize = d->GetScratchSize();
    bool modesOk = true;
    kernel->driverModeA = MapDriverMode(d->modeA, &modesOk);
    modesOk = true;
    kernel->usage30OutputFlag = d->usage30OutputFlag ? 1 : 0;
    uint32_t count = 0;
    const ILInputTable* inputs = set_->inputTable;
    for (uint32_t r = 0; inputs != nullptr && r < 32; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t u0 = inputs->GetComponentUsage(r, 0);
        bool any26 = false;
        for (uint32_t c = 0; c < 4; ++c)
            if (inputs->GetComponentUsage(r, c) == 26) any26 = true;
        if (!OneOf(u0, {1, 21, 28, 29}) || any26) ++count;
        if (clientMode == 1 && (u0 == 29 || u0 == 1)) ++count;
    }
    kernel->hasInputs = count != 0 ? 1 : 0;
    const ILIndexSet* constants = GetRegisterType7Table();
    kernel->hasConstants = constants != nullptr && constants->count != 0 ? 1 : 0;
    if (request->optionEnable) {
        kernel->hasConstants = 1;
        if (request->optionA == 0 || request->optionB == 2) {
            ++count;
            kernel->hasInputs = 1;
        }
    }
    kernel->inputCount = count;
    constexpr uint32_t kUsageTexCoord = 9, kFirstTexCoordRegister = 7;
    for (uint32_t r = 0; r < 32; ++r) {
        if (!FragmentInputTakesPlane(inputs, r, clientMode)) continue;
        kernel->planeInputMask |= 1u << r;
        if (r >= kFirstTexCoordRegister && r < kFirstTexCoordRegister + 8 &&
            inputs->GetComponentUsage(r, 0) == kUsageTexCoord &&
            inputs->GetComponentUsageIndex(r, 0) == r - kFirstTexCoordRegister)
            kernel->texCoordInputMask |= 1u << r;
    }
    kernel->driverModeB = MapDriverMode(d->modeB, &modesOk);
    if (!modesOk) return kStatusFailed;
    kernel->driverFlagX = d->flagX ? 1 : 0;
    kernel->driverFlagY = d->flagY ? 1 : 0;
    kernel->depthMode = !d->depthClassOutput           ? 0
                        : !f.outputUsage48Or49Seen     ? 1
                        : f.outputUsage48Or49Code == 3 ? 2
                                                       : 3;
    if (f.imageUseMode > 2) return kStatusFailed;
    kernel->imageUse = f.imageUseMode;
    kernel->dispatchWidth = d->dispatchWidth;
    kernel->resourceClassOpcodes = f.usesResourceClassOpcodes;
    const ILResourceTable* images = GetImageTable();
    const bool imagesDeclared = images != nullptr && images->count != 0;
    if (clientMode == 2) {
        kernel->colourMask = request->colourMask;
        kernel->imageOnly =
            request->colourMask == 0 && f.clientColourOutputCount == 0 && imagesDeclared ? 1 : 0;
    } else {
        for (uint32_t i = 0; i < f.colourOutputCount && i < 10; ++i)
            if (f.colourNumbers[i] < 32) kernel->colourMask |= 1u << f.colourNumbers[i];
        kernel->imageOnly = f.colourOutputCount == 0 && imagesDeclared ? 1 : 0;
    }
    kernel->opcode466Flag = d->lateFlag ? 1 : f.usesOpcode466;
    kernel->discardFlags[0] = UsesDiscard() ? 1 : 0;
    kernel->discardFlags[1] = set_ != nullptr && set_->discardScanFlag != 0 ? 1 : 0;
    for (uint32_t i = 0; i < 6; ++i) kernel->interpolationFlags[i] = d->interpolationFlags[i];
    kernel->payloadFlag = d->payloadMode ? 1 : 0;
    kernel->usage26Inputs = f.inputUsage26Seen;
    kernel->sampleClassOpcodes = f.usesSampleClassOpcodes;
    if (f.inputUsage26Seen && inputs != nullptr && inputs->count != 0) {
        uint32_t plain = 0;
        for (uint32_t r = 0; r <= inputs->highest; ++r) {
            const bool declared = inputs->Contains(r);
            bool has26 = false;
            for (uint32_t c = 0; c < 4; ++c)
                if (declared && inputs->GetComponentUsage(r, c) == 26) has26 = true;
            if (has26) {
                for (uint32_t c = 0; c < 4; ++c)
                    kernel->usage26Components[c] = inputs->GetComponentUsage(r, c) == 26 ? 1 : 0;
                kernel->usage26Position = plain;
                break;
            }
            const uint32_t u0 = declared ? inputs->GetComponentUsage(r, 0) : 0;
            if (declared && u0 != 28 && u0 != 29 && u0 != 21) ++plain;
        }
    }
    // The kernels lie in width order in the one buffer.
    for (uint32_t k = 0; k < 3; ++k) kernel->kernelPresent[k] = d->hasKernel[k] ? 1 : 0;
    uint32_t start[3] = {0, d->kernelOffset[1], d->kernelOffset[2]};
    for (uint32_t k = 0; k < 3; ++k) {
        if (!d->hasKernel[k]) continue;
        kernel->startValue[k] = d->startValue[k];
        uint32_t end = total;
        for (uint32_t j = k + 1; j < 3; ++j)
            if (d->hasKernel[j]) {
                end = start[j];
                break;
            }
        if (start[k] > end || end > total) return kStatusFailed;
        const uint32_t length = end - start[k];
        const uint32_t rounded = (length + 15) & ~15u;
        uint8_t* block = AllocateAlignedBlock(rounded);
        if (block == nullptr || (length != 0 && code == nullptr)) {
            FreeHandedBlock(block);
            return kStatusFailed;
        }
        memset(block, 0, rounded);
        if (length != 0) memcpy(block, code + start[k], length);
        kernel->kernelCode[k] = block;
        kernel->kernelSize[k] = rounded;
    }
    if (driverMode == 1) kernel->wideKernelHint = static_cast<uint8_t>(d->wideKernelHint);
    if (FillKernelHeader(this, d, &kernel->header) == 0) return kStatusFailed;
    kernel->resourceUseMask = set_->resourceUseMask;
    kernel->usage28Or29Flag = GetEffectiveUsage28Or29(platform);
    kernel->mode78Variant = platform.coreFamily == 9 ? GetMode78Variant() : 0;
    kernel->samplerGroups = SamplerGroups(this, limits);
    kernel->samplerStateCount = d->GetSamplerStateCount();
    kernel->maxThreadIndex = ComputeFragmentMaxThreadIndex(this, d);
    uint32_t position = 0;
    for (uint32_t r = 0; inputs != nullptr && r < 32; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t u0 = inputs->GetComponentUsage(r, 0);
        if (u0 == 28 || u0 == 29 || (clientMode != 1 && u0 == 1)) continue;
        const uint32_t mode = inputs->GetEntryBits4to7(r);
        if (mode == 2 || (clientMode == 2 && mode == 1 && request->valueA == 2))
            kernel->interpolationMask |= 1u << position;
        ++position;
    }
    if (tracked) {
        kernel->groupOpcodeFlagA = OneOf(f.groupOpcode, {268, 269, 270, 273, 335}) ? 1 : 0;
        kernel->groupOpcodeFlagB = f.groupOpcode == 270 || f.groupOpcode == 335 ? 0 : 1;
        kernel->groupSampler = f.groupSampler;
        for (uint32_t i = 0; i <= f.groupHighestResource && i < 128; ++i)
            if ((f.groupResources[i / 32] >> (i % 32)) & 1) SetWideBit(kernel->groupResources, i);
    }
    if (GetCompileMode() != 0 && d->GetOutputSections() != nullptr &&
        !StatusSucceeded(CopyOutputSections(d->GetOutputSections(), &kernel->header.sections)))
        return kStatusFailed;
    for (uint32_t j = 0; j < 16; ++j) {
        const bool extra = ((key->unitExtraMode >> (2 * j)) & 3) != 0;
        kernel->unitIndexPairs[j][0] = extra ? key->extraIndexPairs[j][0] : j;
        kernel->unitIndexPairs[j][1] = extra ? key->extraIndexPairs[j][1] : j;
    }
    OnCompileFinished();
    return kStatusOk;
}

CompilerStatus BackEndFragmentProgram::SaveState(uint8_t*& cursor, uint32_t* length) {
    if (stage_ == nullptr) return kStatusFailed;
    return SaveProgramState(this, cursor, length, [&](uint8_t*& c, uint32_t& n) {
        const CompilerStatus status = WriteStageTables(this, c, n, false);
        if (!StatusSucceeded(status)) return status;
        const FragmentStageProperties& f = *stage_;
        PutU32(c, n, f.clientValue);
        PutU8(c, n, f.clientFlagB);
        PutU8(c, n, f.clientFlagA);
        for (uint8_t b : {f.inputUsage1Seen, f.inputColourSeen, f.inputSecondarySeen,
                          f.inputUsage9Seen, f.inputUsage28Or29Seen, f.inputMode7Or8Seen,
                          f.inputMode4Seen, f.inputMode6Seen, f.usesOpcode357})
            PutU8(c, n, b);
        PutU32(c, n, f.payloadMode);
        PutU8(c, n, f.outputUsage30Seen);
        PutU8(c, n, f.outputUsage3Seen);
        PutU8(c, n, f.outputUsage48Or49Seen);
        PutU32(c, n, f.outputUsage48Or49Code);
        PutU8(c, n, f.outputUsage50Seen);
        PutU32(c, n, f.outputRegisterCount);
        PutU32(c, n, f.clientColourOutputCount);
        PutU32(c, n, f.spareOutputCount);
        for (uint32_t v : f.spareOutputRegisters) PutU32(c, n, v);
        for (uint32_t v : f.outputRegisters) PutU32(c, n, v);
        for (uint32_t v : f.clientColourRegisters) PutU32(c, n, v);
        return kStatusOk;
    });
}

CompilerStatus BackEndFragmentProgram::GetSavedStateSize(uint32_t* length) {
    if (stage_ == nullptr) return kStatusFailed;
    return MeasureProgramState(this, length, [&](uint32_t& n) {
        const CompilerStatus status = SizeStageTables(this, n, false);
        n += kFragmentStateFixedSize;
        return status;
    });
}

CompilerStatus BackEndFragmentProgram::LoadStateUnchecked(StateReader& in) {
    if (stage_ == nullptr) return kStatusFailed;
    return LoadProgramState(this, in, [&](StateReader& r) {
        const CompilerStatus status = ReadStageTables(this, r, false);
        if (!StatusSucceeded(status)) return status;
        if (r.remaining < kFragmentStateFixedSize) return kStatusFailed;
        FragmentStageProperties& f = *stage_;
        GetU32(r, &f.clientValue);
        GetU8(r, &f.clientFlagB);
        GetU8(r, &f.clientFlagA);
        for (uint8_t* b : {&f.inputUsage1Seen, &f.inputColourSeen, &f.inputSecondarySeen,
                           &f.inputUsage9Seen, &f.inputUsage28Or29Seen, &f.inputMode7Or8Seen,
                           &f.inputMode4Seen, &f.inputMode6Seen, &f.usesOpcode357})
            GetU8(r, b);
        f.byte123 = f.inputUsage28Or29Seen;
        GetU32(r, &f.payloadMode);
        GetU8(r, &f.outputUsage30Seen);
        GetU8(r, &f.outputUsage3Seen);
        GetU8(r, &f.outputUsage48Or49Seen);
        GetU32(r, &f.outputUsage48Or49Code);
        GetU8(r, &f.outputUsage50Seen);
        GetU32(r, &f.outputRegisterCount);
        GetU32(r, &f.clientColourOutputCount);
        GetU32(r, &f.spareOutputCount);
        for (uint32_t& v : f.spareOutputRegisters) GetU32(r, &v);
        for (uint32_t& v : f.outputRegisters) GetU32(r, &v);
        for (uint32_t& v : f.clientColourRegisters) GetU32(r, &v);
        return kStatusOk;
    });
}

CompilerStatus BackEndFragmentProgram::LoadState(StateReader& in) {
    return LoadStateChecked(this, in, [&](BackEndFragmentProgram** scratch) {
        return CreateBackEndFragmentProgram(parent_, ilLevel_, scratch);
    });
}
