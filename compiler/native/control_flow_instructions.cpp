#include "compiler/native/control_flow_instructions.h"

#include "compiler/ir/ir_arena.h"
#include "compiler/native/kind_factory.h"
#include "compiler/translate/simd_operand.h"

namespace {

// Sources then extra (condition) sources, or 2 for an opcode outside the set.
CompilerStatus SetCounts(IRInstruction* i, uint8_t sources, uint8_t extra) {
    i->sourceCount = sources;
    i->extraSourceCount = extra;
    return i->AllocateOperands();
}

}  // namespace

// ---- Kind 3 -----------------------------------------------------------------

bool ControlFlowInstruction::HasFallThrough() {
    return opcode != kIrElse && opcode != kIrLoopEnd && opcode != kIrContinue && opcode != kIrBreak;
}

uint32_t ControlFlowInstruction::IsJumpInstruction() {
    switch (opcode) {
        case kIrIf:
        case kIrElse:
        case kIrLoopEnd:
        case kIrContinue:
        case kIrContinueIf:
        case kIrBreak:
        case kIrBreakIf:
        case kIrLoopEndIf:
        case kIrHalt:
            return 1;
        default:
            return 0;
    }
}

uint32_t ControlFlowInstruction11::IsJumpInstruction() {
    if (opcode == kIrGotoIf || opcode == kIrGoto) return 2;
    if (opcode == kIrJoin) return 1;
    return ControlFlowInstruction9::IsJumpInstruction();
}

// The family-9/10 label count is its jump answer: one label per jump.
uint32_t ControlFlowInstruction::GetLabelCount() {
    return ControlFlowInstruction::IsJumpInstruction();
}

uint32_t ControlFlowInstruction::GetLabel(uint32_t) {
    return GetJumpTargetLabel();
}

uint32_t ControlFlowInstruction11::GetLabelCount() {
    if (opcode == kIrGotoIf || opcode == kIrGoto) return 2;
    if (opcode == kIrJoin) return 1;
    return ControlFlowInstruction9::GetLabelCount();
}

uint32_t ControlFlowInstruction11::GetLabel(uint32_t i) {
    if (!IsGotoOrJoin()) return ControlFlowInstruction9::GetLabel(i);
    return i < sourceCount ? Source(i).value : 0;
}

int32_t ControlFlowInstruction::SetConditionFromOperand(const SimdOperand& operand,
                                                        uint32_t width) {
    if (operand.NeedsMaterialize() || extraSourceCount == 0) return -1;
    const int32_t first = operand.GetSwizzledRegisterInHalf(0, 0, 0);
    if (first < 0) return -1;
    ExtraSource(0).value = static_cast<uint32_t>(first);
    return width == 32 ? operand.GetSwizzledRegisterInHalf(1, 0, 0) : first;
}

uint32_t ControlFlowInstruction::GetJumpTargetLabel() {
    switch (opcode) {
        case kIrIf:
        case kIrElse:
        case kIrLoopEnd:
        case kIrLoopEndIf:
            return sourceCount > 0 ? Source(0).value : 0;
        case kIrContinue:
        case kIrContinueIf:
        case kIrBreak:
        case kIrBreakIf:
        case kIrHalt:
            return sourceCount > 1 ? Source(1).value : 0;
        default:
            return 0;
    }
}

uint32_t ControlFlowInstruction::GetChannelHalf() const {
    if (simdWidth == 8) return (flags >> 3) & 1;
    return simdWidth == 16 ? 2 : 0;
}

CompilerStatus ControlFlowInstruction::SetupControlFlowOperands(uint32_t) {
    switch (opcode) {
        case kIrIf:
        case kIrLoopEndIf:
            return SetCounts(this, 1, 1);
        case kIrElse:
        case kIrEndIf:
        case kIrLoopEnd:
            return SetCounts(this, 1, 0);
        case kIrLoopBegin:
            return kStatusOk;
        case kIrContinueIf:
        case kIrBreakIf:
            return SetCounts(this, 2, 1);
        case kIrContinue:
        case kIrBreak:
        case kIrHalt:
            return SetCounts(this, 2, 0);
        default:
            return kStatusFailed;
    }
}

CompilerStatus ControlFlowInstruction9::SetupControlFlowOperands(uint32_t size) {
    // The if also takes its second label; everything else as the generic set-up.
    const CompilerStatus status = opcode == kIrIf
                                      ? SetCounts(this, 2, 1)
                                      : ControlFlowInstruction::SetupControlFlowOperands(size);
    // A 32-channel condition spans two flag registers.
    if (StatusSucceeded(status) && simdWidth == 32 && extraSourceCount != 0)
        ExtraSource(0).registerCount = 2;
    return status;
}

CompilerStatus ControlFlowInstruction11::SetupControlFlowOperands(uint32_t size) {
    switch (opcode) {
        case kIrGotoIf: {
            const CompilerStatus status = SetCounts(this, 2, 1);
            if (StatusSucceeded(status)) ExtraSource(0).registerCount = simdWidth == 32 ? 2 : 1;
            return status;
        }
        case kIrGoto:
            return SetCounts(this, 2, 0);
        case kIrJoin:
            return SetCounts(this, 1, 0);
        default:
            return ControlFlowInstruction9::SetupControlFlowOperands(size);
    }
}

ControlFlowRecord ControlFlowInstruction::Record(NativeCodeEmitter*) {
    ControlFlowRecord r;
    r.irOpcode = opcode;
    r.simdWidth = simdWidth;
    if (sourceCount > 0) r.labels[0] = Source(0).value;
    if (sourceCount > 1) r.labels[1] = Source(1).value;
    if (extraSourceCount > 0) {
        r.condition = ExtraSource(0).value;
        r.conditionSelects = ExtraSource(0).channel;
    }
    r.predicateInvert = predicateInvert;
    r.allChannels = allChannels;
    r.vectorMode = vectorMode;
    r.channelGroup = channelGroup;
    r.flagByte = flags;
    r.branchControl = GetBranchControlFlag();
    r.nesting = nestingWord;
    r.compareKind = compareKind;
    r.channelSource = this;
    return r;
}

CompilerStatus ControlFlowInstruction::Encode(IREmitter* emitter) {
    if (opcode == kIrLoopBegin) return kStatusOk;
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    switch (opcode) {
        case kIrContinue:
        case kIrContinueIf:
        case kIrBreak:
        case kIrBreakIf:
        case kIrHalt:
            return EncodeControlFlow(native, Record(native));
        default:
            return kStatusFailed;
    }
}

CompilerStatus ControlFlowInstruction9::Encode(IREmitter* emitter) {
    switch (opcode) {
        case kIrIf:
        case kIrElse:
        case kIrEndIf:
        case kIrLoopEnd:
        case kIrLoopEndIf: {
            NativeCodeEmitter* native = NativeEmitterOf(emitter);
            if (native == nullptr) return kStatusFailed;
            return EncodeControlFlow(native, Record(native));
        }
        default:
            return ControlFlowInstruction::Encode(emitter);
    }
}

CompilerStatus ControlFlowInstruction11::Encode(IREmitter* emitter) {
    if (!IsGotoOrJoin()) return ControlFlowInstruction9::Encode(emitter);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    return EncodeControlFlow(native, Record(native));
}

CompilerStatus CreateKind3Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t size, ControlFlowInstruction** out,
                                      CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusOutOfMemory;
    ControlFlowInstruction* instruction =
        family <= 10
            ? static_cast<ControlFlowInstruction*>(NewArenaInstruction<ControlFlowInstruction9>(
                  arena, opcode, simdWidth, uint8_t{0}))
            : NewArenaInstruction<ControlFlowInstruction11>(arena, opcode, simdWidth, uint8_t{0});
    return FinishKindInstruction(instruction, out, [size](ControlFlowInstruction* i) {
        return i->SetupControlFlowOperands(size);
    });
}

CompilerStatus CreateKind3InstructionSingle(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                            ControlFlowInstruction** out,
                                            CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    ControlFlowInstruction* instruction =
        NewArenaInstruction<ControlFlowInstruction9>(arena, opcode, simdWidth, uint8_t{1});
    return FinishKindInstruction(
        instruction, out, [](ControlFlowInstruction* i) { return i->SetupControlFlowOperands(1); });
}

// ---- Kind 4 -----------------------------------------------------------------

CompilerStatus BranchCallInstruction::SetupBranchOperands(uint32_t) {
    switch (opcode) {
        case kIrStackSetup: {
            const CompilerStatus status = SetCounts(this, 2, 0);
            if (StatusSucceeded(status)) Source(0).registerCount = 1;
            return status;
        }
        case kIrCall:
        case kIrReturn: {
            const uint8_t kept = simdWidth == 4 ? 18 : 9;
            const uint8_t leading = opcode == kIrCall ? 2 : 1;
            const CompilerStatus status = SetCounts(this, kept + leading, 0);
            if (StatusSucceeded(status))
                for (uint32_t i = leading; i < sourceCount; ++i) Source(i).registerCount = 1;
            return status;
        }
        case kIrSubroutineBegin:
            return kStatusOk;
        default:
            return kStatusFailed;
    }
}

CompilerStatus BranchCallInstruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    SubroutineRecord r;
    r.irOpcode = opcode;
    r.simdWidth = simdWidth;
    r.channelGroup = channelGroup;
    auto place = [&](const IROperand& operand, uint32_t* reg, uint32_t* element) {
        *reg = native->HardwareRegister(operand.value);
        *element = native->ElementOffset(operand.value);
    };
    switch (opcode) {
        case kIrStackSetup:
            place(Source(0), &r.targetRegister, &r.targetElement);
            place(Source(1), &r.areaRegister, &r.areaElement);
            break;
        case kIrCall:
            r.calleeLabel = Source(0).value;
            r.slot = static_cast<int32_t>(Source(1).value);
            place(Source(2), &r.stackRegister, &r.stackElement);
            break;
        case kIrReturn:
            r.slot = static_cast<int32_t>(Source(0).value);
            place(Source(1), &r.stackRegister, &r.stackElement);
            break;
        case kIrSubroutineBegin:
            return kStatusOk;
        default:
            return kStatusFailed;
    }
    return EncodeSubroutine(native, r);
}

bool BranchTargetInstruction::HasSideEffects() {
    if (opcode >= kIrRegisterBranchA && opcode <= kIrEntryPoint) return true;
    return BranchCallInstruction::HasSideEffects();
}

bool BranchTargetInstruction::IsFixedRegisterDestination(uint32_t d) {
    return opcode == kIrTwoTargetBranch && d < destinationCount && d == 0;
}

CompilerStatus BranchTargetInstruction::SetRegisterBranchTarget(uint32_t word, uint32_t reference) {
    if (!IsRegisterBranch() || reference == 0) return kStatusFailed;
    targetWord = word;
    targetReference = reference;
    return kStatusOk;
}

CompilerStatus BranchTargetInstruction::GetRegisterBranchTarget(uint32_t* word,
                                                                uint32_t* reference) {
    if (!IsRegisterBranch() || targetReference == 0) return kStatusFailed;
    *word = targetWord;
    *reference = targetReference;
    return kStatusOk;
}

CompilerStatus BranchTargetInstruction::SetBranchTarget(uint32_t word, const uint32_t* reference) {
    if (!IsRegisterBranch() || reference == nullptr) return kStatusFailed;
    branchTableWord = word;
    branchTable = reference;
    return kStatusOk;
}

CompilerStatus BranchTargetInstruction::GetBranchTarget(uint32_t* word,
                                                        const uint32_t** reference) {
    if (!IsRegisterBranch() || branchTable == nullptr) {
        *word = 0;
        *reference = nullptr;
        return kStatusFailed;
    }
    *word = branchTableWord;
    *reference = branchTable;
    return kStatusOk;
}

CompilerStatus BranchTargetInstruction::SetupBranchOperands(uint32_t size) {
    if (IsRegisterBranch()) {
        const CompilerStatus status = SetCounts(this, 3, 0);
        if (StatusSucceeded(status)) Source(0).registerCount = static_cast<uint8_t>(size);
        return status;
    }
    if (opcode == kIrTwoTargetBranch) {
        destinationCount = 1;
        const CompilerStatus status = SetCounts(this, 1, 0);
        if (StatusSucceeded(status)) Destination(0).registerCount = 1;
        return status;
    }
    if (opcode == kIrEntryPoint) return kStatusOk;
    return BranchCallInstruction::SetupBranchOperands(size);
}

CompilerStatus BranchTargetInstruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                                 ConstantValueMap*, SimplifyContext*) {
    *replacement = nullptr;
    // A branch whose targets are near enough takes its label as an immediate.
    if (opcode == kIrTwoTargetBranch && destinationCount == 1 &&
        uint64_t{distanceEstimate} * 48 <= 0xfffe) {
        UnregisterFromUseDefTable(table);
        Destination(0).registerCount = 0;
        destinationCount = 0;
    }
    return kStatusOk;
}

CompilerStatus BranchTargetInstruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    const int32_t family = native->CoreFamily();
    if (IsRegisterBranch()) {
        CompilerStatus status = native->RecordCallSite(Source(1).value, Source(2).value);
        if (!StatusSucceeded(status)) return status;
        NativeInstructionWriter* w = native->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(kOpBranchDiverge);
        w->SetExecutionSize(family <= 10 ? 0 : ExecutionSizeCode(simdWidth));
        if (family <= 10) w->SetThreadControl(2);
        w->SetChannelQuarter(channelGroup);
        w->SetMaskControlEnum(AllChannels() ? 1 : 0);
        w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0xa0, 0), 0,
                                  kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(Source(0).value),
                             native->ElementOffset(Source(0).value) + Source(0).subRegister,
                             kTypeD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        return native->AppendInstruction(w->instruction);
    }
    if (opcode == kIrTwoTargetBranch) {
        SubroutineRecord r;
        r.irOpcode = opcode;
        r.simdWidth = simdWidth;
        r.calleeLabel = Source(0).value;
        r.channelGroup = channelGroup;
        r.noMask = AllChannels() ? 1 : 0;
        r.hasDestination = destinationCount == 1;
        if (r.hasDestination) {
            r.destinationRegister = native->HardwareRegister(Destination(0).value);
            r.destinationElement =
                native->ElementOffset(Destination(0).value) + Source(0).subRegister;
        }
        return EncodeSubroutine(native, r);
    }
    if (opcode == kIrEntryPoint) return native->RecordEntryPoint(subroutineId);
    return BranchCallInstruction::Encode(emitter);
}

CompilerStatus CreateKind4Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t size, uint32_t subroutineId,
                                      BranchCallInstruction** out,
                                      CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    BranchTargetInstruction* instruction =
        NewArenaInstruction<BranchTargetInstruction>(arena, opcode, simdWidth, subroutineId);
    return FinishKindInstruction(instruction, out, [size](BranchCallInstruction* i) {
        return i->SetupBranchOperands(size);
    });
}
