#include "compiler/native/control_flow_encoding.h"

#include "compiler/native/encoding_constants.h"

namespace {

constexpr uint32_t kAddressRegister = 0x10;

// Quarter of the channels: the channel-group byte, or the upper half of a
// SIMD16 pair for a SIMD8 instruction marked so.
void EncodeChannelControl(NativeWriterBase* w, uint32_t half, const ControlFlowRecord& r) {
    if (r.channelSource != nullptr)
        r.channelSource->EncodeChannelControl(w, half);
    else
        w->SetChannelQuarter(half == 1 ? 1 : r.channelGroup);
}

uint32_t ChannelHalf(uint32_t simdWidth, uint8_t flagByte) {
    if (simdWidth == 8) return (flagByte >> 3) & 1;
    return simdWidth == 16 ? 2 : 0;
}

// Predicate control of a vector-mode condition: a replicated channel c gives
// 2 + c, mixed selects give 1.
uint32_t VectorPredicate(uint8_t selects) {
    const uint32_t c = selects & 3;
    for (uint32_t i = 1; i < 4; ++i)
        if (((selects >> (2 * i)) & 3) != c) return 1;
    return 2 + c;
}

}  // namespace

uint32_t ControlFlowConditionModifier(uint32_t compareKind) {
    static constexpr uint8_t kCodes[] = {0, 3, 1, 4, 5, 2, 6, 10};
    return compareKind < sizeof kCodes ? kCodes[compareKind] : 0;
}

CompilerStatus EncodeControlFlow(NativeCodeEmitter* emitter, const ControlFlowRecord& r) {
    if (r.irOpcode == kIrLoopBegin) return kStatusOk;
    NativeWriterBase* w = r.vectorMode ? static_cast<NativeWriterBase*>(emitter->VectorWriter())
                                       : static_cast<NativeWriterBase*>(emitter->RegionWriter());
    const int32_t family = emitter->CoreFamily();
    const uint32_t ip = emitter->RegisterMap()->Encode(kIpClass, 0);
    const uint32_t exec = ExecutionSizeCode(r.simdWidth);
    const uint32_t half = ChannelHalf(r.simdWidth, r.flagByte);
    auto setPredicate = [&](bool vectorRule) {
        w->SetFlagRegister(r.condition);
        SetBit(w->instruction, 20, r.predicateInvert & 1);
        uint32_t control = 1;
        if (vectorRule) control = VectorPredicate(r.conditionSelects);
        SetBits(w->instruction, 19, 16, control);
    };
    switch (r.irOpcode) {
        case kIrIf:
        case kIrElse:
        case kIrEndIf:
        case kIrLoopEnd:
        case kIrLoopEndIf: {
            const uint32_t opcode = r.irOpcode == kIrIf      ? kOpIf
                                    : r.irOpcode == kIrElse  ? kOpElse
                                    : r.irOpcode == kIrEndIf ? kOpEndIf
                                                             : kOpWhile;
            w->ResetToNop();
            w->SetOpcode(opcode);
            if (!r.vectorMode && r.branchControl) emitter->RegionWriter()->SetBranchControl(1);
            w->SetExecutionSize(exec);
            EncodeChannelControl(w, half, r);
            if (!r.vectorMode)
                w->SetConditionOrFunction(ControlFlowConditionModifier(r.compareKind));
            w->SetJumpOffset(static_cast<int32_t>(r.labels[0]));
            if (r.irOpcode == kIrIf) w->SetUpdateOffset(static_cast<int32_t>(r.labels[1]));
            if (r.irOpcode == kIrIf || r.irOpcode == kIrLoopEndIf) {
                setPredicate(r.vectorMode != 0);
                if (!r.vectorMode && r.allChannels)
                    SetBits(w->instruction, 19, 16,
                            r.simdWidth == 16  ? 11
                            : r.simdWidth == 8 ? 9
                                               : 0);
            }
            if (r.irOpcode == kIrElse && r.nesting == 0) w->instruction[0] |= 0x80;
            return emitter->AppendInstruction(w->instruction);
        }
        case kIrContinue:
        case kIrContinueIf:
        case kIrBreak:
        case kIrBreakIf: {
            const bool isContinue = r.irOpcode == kIrContinue || r.irOpcode == kIrContinueIf;
            const bool conditional = r.irOpcode == kIrContinueIf || r.irOpcode == kIrBreakIf;
            w->ResetToNop();
            w->SetOpcode(isContinue ? kOpContinue : kOpBreak);
            w->SetExecutionSize(exec);
            EncodeChannelControl(w, half, r);
            w->SetJumpOffset(static_cast<int32_t>(r.labels[0]));
            w->SetUpdateOffset(static_cast<int32_t>(r.labels[1]));
            if (!r.vectorMode) {
                if (conditional) setPredicate(false);
                if (family < 11) {
                    NativeInstructionWriter* rw = emitter->RegionWriter();
                    rw->SetSourceArchitectureRegister(0, ip, 0);
                    EncodeSourceRegion(rw, 0, 0, 1, 0);
                    rw->SetSourceRegisterFile(1, kFileImmediate);
                    rw->SetSourceType(1, kTypeD);
                }
            } else {
                NativeVectorInstructionWriter* vw = emitter->VectorWriter();
                if (family < 11) {
                    vw->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeUD);
                    EncodeSourceVerticalStride(vw, 0, 0);
                    vw->SetSourceRegisterFile(1, kFileImmediate);
                    vw->SetSourceType(1, kTypeD);
                }
                if (conditional) setPredicate(true);
            }
            return emitter->AppendInstruction(w->instruction);
        }
        case kIrHalt: {
            w->ResetToNop();
            w->SetOpcode(kOpHalt);
            w->SetExecutionSize(exec);
            w->SetChannelQuarter(r.channelGroup);
            w->SetJumpOffset(static_cast<int32_t>(r.labels[0]));
            w->SetUpdateOffset(static_cast<int32_t>(r.labels[1]));
            if (!r.vectorMode) {
                NativeInstructionWriter* rw = emitter->RegionWriter();
                rw->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeUD);
                if (family < 11) {
                    rw->SetSourceArchitectureRegister(0, ip, 0);
                    EncodeSourceRegion(rw, 0, 0, 1, 0);
                    rw->SetSourceRegisterFile(1, kFileImmediate);
                    rw->SetSourceType(1, kTypeD);
                }
            } else {
                NativeVectorInstructionWriter* vw = emitter->VectorWriter();
                vw->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeUD);
                if (family < 11) {
                    vw->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeUD);
                    EncodeSourceVerticalStride(vw, 0, 0);
                    vw->SetSourceRegisterFile(1, kFileImmediate);
                    vw->SetSourceType(1, kTypeD);
                }
            }
            return emitter->AppendInstruction(w->instruction);
        }
        case kIrGotoIf:
        case kIrGoto:
        case kIrJoin: {
            // Families 11 and later: the labels go to the 32-bit jump fields,
            // the goto's second label to the update field.
            NativeInstructionWriter* rw = emitter->RegionWriter();
            rw->ResetToNop();
            rw->SetOpcode(r.irOpcode == kIrJoin ? kOpJoin : kOpGoto);
            rw->SetExecutionSize(exec);
            rw->SetMaskControlEnum(r.allChannels ? 1 : 0);
            rw->SetChannelQuarter(r.channelGroup);
            if (r.irOpcode == kIrJoin) {
                rw->SetJumpOffset(static_cast<int32_t>(r.labels[0]));
                return emitter->AppendInstruction(rw->instruction);
            }
            if (r.irOpcode == kIrGotoIf) {
                rw->SetPredicate(1, r.predicateInvert & 1);
                rw->SetFlagRegister(r.condition);
            }
            rw->SetBranchControl(r.branchControl ? 1 : 0);
            rw->SetJumpOffset(static_cast<int32_t>(r.labels[0]));
            rw->SetUpdateOffset(static_cast<int32_t>(r.labels[1]));
            return emitter->AppendInstruction(rw->instruction);
        }
        default:
            return kStatusFailed;
    }
}

CompilerStatus EncodeSubroutine(NativeCodeEmitter* emitter, const SubroutineRecord& r) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    ArchRegisterMap* map = emitter->RegisterMap();
    const int32_t family = emitter->CoreFamily();
    const uint32_t null = map->Encode(0, 0);
    const uint32_t address = map->Encode(kAddressRegister, 0);
    const uint32_t ip = map->Encode(kIpClass, 0);
    auto callTail = [&]() {
        w->SetSourceArchitectureRegister(0, null, 0);
        w->SetSourceType(0, kTypeD);
        EncodeSourceRegion(w, 0, 2, 2, 1);
        w->SetJumpOffset(static_cast<int32_t>(r.calleeLabel));
        w->SetSourceRegisterFile(1, kFileImmediate);
        w->SetSourceType(1, kTypeD);
        const uint8_t* flags = emitter->GetBackendContext() != nullptr
                                   ? emitter->GetBackendContext()->CompileOptionFlags()
                                   : nullptr;
        if (flags != nullptr && (flags[40] & 0x80)) w->SetThreadControl(2);
    };
    // Scalar add of imm to the stack pointer (16-bit), no mask.
    auto stackAdd = [&](int32_t imm) {
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(0);
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, r.stackRegister, r.stackElement * 2, kTypeW);
        w->SetSourceRegister(0, kFileGeneral, r.stackRegister, r.stackElement * 2, kTypeW);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, imm, kTypeW);
        return emitter->AppendInstruction(w->instruction);
    };
    // a0.7 = the stack pointer.
    auto loadAddress = [&]() {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(0);
        w->SetMaskControl(1);
        w->SetDestinationArchitectureRegister(address, 7 * 2);
        w->SetDestinationType(kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, r.stackRegister, r.stackElement * 2, kTypeUW);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        return emitter->AppendInstruction(w->instruction);
    };
    CompilerStatus status;
    switch (r.irOpcode) {
        case kIrStackSetup:
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetExecutionSize(0);
            w->SetDestinationRegister(kFileGeneral, r.targetRegister, r.targetElement * 2, kTypeUW);
            w->SetSourceImmediate(0, 32 * r.areaRegister + 4 * r.areaElement + 8, kTypeUD);
            return emitter->AppendInstruction(w->instruction);
        case kIrCall:
            if (r.slot == -1) {
                status = loadAddress();
                if (!StatusSucceeded(status)) return status;
                status = stackAdd(8);
                if (!StatusSucceeded(status)) return status;
                w->ResetToNop();
                w->SetOpcode(kOpCall);
                w->SetExecutionSize(1);
                w->SetDestinationIndirectAddress(kFileGeneral, 7, 0, kTypeD);
            } else {
                w->ResetToNop();
                w->SetOpcode(kOpCall);
                w->SetExecutionSize(1);
                w->SetDestinationRegister(kFileGeneral, r.stackRegister,
                                          r.stackElement + static_cast<uint32_t>(r.slot) / 4,
                                          kTypeD);
            }
            SetBits(w->instruction, 62, 61, 1);
            callTail();
            return emitter->AppendInstruction(w->instruction);
        case kIrSubroutineBegin:
            return kStatusOk;
        case kIrReturn:
            if (r.slot == -1) {
                status = stackAdd(-8);
                if (!StatusSucceeded(status)) return status;
                status = loadAddress();
                if (!StatusSucceeded(status)) return status;
            }
            w->ResetToNop();
            w->SetOpcode(kOpReturn);
            w->SetExecutionSize(1);
            w->SetDestinationArchitectureRegister(null, 0);
            w->SetDestinationType(kTypeD);
            if (r.slot == -1) {
                w->SetSourceIndirectAddress(0, kFileGeneral, 7, 0, kTypeD);
            } else {
                w->SetSourceRegister(0, kFileGeneral, r.stackRegister,
                                     r.stackElement + static_cast<uint32_t>(r.slot) / 4, kTypeD);
            }
            EncodeSourceRegion(w, 0, 2, 2, 1);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status) || r.slot != -1) return status;
            // Kept after a dynamic return, as the call sequence expects.
            return stackAdd(8);
        case kIrTwoTargetBranch: {
            if (r.hasDestination) {
                w->ResetToNop();
                w->SetOpcode(kOpMove);
                w->SetExecutionSize(family == 9 ? 0 : 1);
                w->SetMaskControl(1);
                w->SetDestinationRegister(kFileGeneral, r.destinationRegister, r.destinationElement,
                                          kTypeUD);
                w->SetSourceImmediate(0, r.calleeLabel, kTypeUD);
                status = emitter->AppendInstruction(w->instruction);
                if (!StatusSucceeded(status)) return status;
            }
            w->ResetToNop();
            w->SetOpcode(kOpBranchConverge);
            w->SetChannelQuarter(r.channelGroup);
            w->SetMaskControlEnum(r.noMask ? 1 : 0);
            w->SetExecutionSize(family == 9    ? 0
                                : family == 10 ? 1
                                               : ExecutionSizeCode(r.simdWidth));
            if (family <= 10) w->SetThreadControl(2);
            w->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeUD);
            if (r.hasDestination) {
                w->SetSourceRegister(0, kFileGeneral, r.destinationRegister, r.destinationElement,
                                     kTypeD);
                if (family == 9)
                    EncodeSourceRegion(w, 0, 0, 1, 0);
                else
                    EncodeSourceRegion(w, 0, 2, 2, 1);
            } else {
                w->SetSourceRegisterFile(0, kFileImmediate);
                w->SetSourceType(0, kTypeD);
                w->SetJumpOffset(static_cast<int32_t>(r.calleeLabel));
                w->SetUpdateOffset(static_cast<int32_t>(r.calleeLabel));
                if (family < 11) {
                    w->SetSourceRegisterFile(1, kFileImmediate);
                    w->SetSourceType(1, kTypeD);
                }
            }
            return emitter->AppendInstruction(w->instruction);
        }
        default:
            return kStatusFailed;
    }
}
