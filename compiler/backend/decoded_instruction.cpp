#include "compiler/backend/decoded_instruction.h"

#include <initializer_list>
#include <new>

#include "compiler/backend/block_scheduler.h"
#include "compiler/backend/schedule_node.h"
#include "compiler/backend/scheduling_latency_table.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_reader.h"
#include "os/platform_types.h"

namespace {

uint32_t Bits(const uint8_t* bytes, uint32_t hi, uint32_t lo) {
    return static_cast<uint32_t>(GetBits(bytes, hi, lo));
}

// Opcodes 0x33 and 0x34 are the split sends of families 11 and later.
bool IsSplitSendOpcodeValue(uint32_t opcode) {
    return opcode == 0x33 || opcode == 0x34;
}

}  // namespace

void SchedulerObject::Destroy() {
    IRArena* owner = arena;
    this->~SchedulerObject();
    owner->Release(this);
}

void SendMessageInfo::Decode() {
    if (descriptor != 0) {
        target = extendedDescriptor & 0xF;
        endOfThread = (extendedDescriptor >> 5) & 1;
        target3Message = target == 3;
        responseLength = (descriptor >> 20) & 0x1F;
        messageLength = (descriptor >> 25) & 0xF;
        target6Message = target == 6;
        valid = 1;
        readsMemory = 0;
        writesMemory = 0;
    }
    if (!valid) return;
    decoded = 1;
    if (target == 6) target6Message = 1;
    if (target == 10) {
        const uint32_t t = (descriptor >> 14) & 0xF;
        if (t > 7) {
            writesMemory = 1;
        } else {
            readsMemory = 1;
            if (t == 6 || t == 7) writesMemory = 1;
        }
    }
}

void SendMessageInfo10::Decode() {
    SendMessageInfo9::Decode();
    if (!valid || target != 12) return;
    const uint32_t t = (descriptor >> 14) & 0xF;
    if (OneOf(t, {2, 3, 6, 7, 11, 12})) {
        readsMemory = writesMemory = 1;
    } else if (OneOf(t, {9, 10, 13})) {
        writesMemory = 1;
    } else if (OneOf(t, {1, 4, 5})) {
        readsMemory = 1;
    }
}

void SendMessageInfo11::Decode() {
    SendMessageInfo10::Decode();
    if (!valid || target != 12) return;
    const uint32_t t = (descriptor >> 14) & 0x1F;
    if (t > 29) return;
    if (OneOf(t, {9, 10, 13, 25, 26, 27, 29})) {
        writesMemory = 1;
    } else if (OneOf(t, {2, 3, 6, 7, 11, 12, 18})) {
        readsMemory = writesMemory = 1;
    } else if (OneOf(t, {1, 4, 5, 16, 17})) {
        readsMemory = 1;
    }
}

CompilerStatus CreateSendMessageInfo(IRArena* arena, uint32_t descriptor,
                                     uint32_t extendedDescriptor, SendMessageInfo** out,
                                     const PlatformRecord& platform) {
    *out = nullptr;
    const int32_t family = platform.CoreFamily();
    SendMessageInfo* info = nullptr;
    if (family == 9)
        info = NewSchedulerObject<SendMessageInfo9>(arena, descriptor, extendedDescriptor);
    else if (family == 10)
        info = NewSchedulerObject<SendMessageInfo10>(arena, descriptor, extendedDescriptor);
    else if (family == 11 || family == 12 || family == static_cast<int32_t>(kNextCoreFamily))
        info = NewSchedulerObject<SendMessageInfo11>(arena, descriptor, extendedDescriptor);
    if (info == nullptr) return kStatusOutOfMemory;
    info->Decode();
    *out = info;
    return kStatusOk;
}

DecodedInstruction::~DecodedInstruction() {
    Release(&messageInfo);
}

bool DecodedInstruction::WritesAccumulator() const {
    return blockScheduler->reader->GetAccWriteControl() != 0;
}

CompilerStatus DecodedInstruction::Decode() {
    const NativeOpcodePropertyTable& properties = EnsureOpcodePropertyTable(*this);
    NativeInstructionReader* reader = blockScheduler->reader;
    reader->instruction = instruction;
    reader->DecodeOpcode();
    opcode = instruction[0] & 0x7F;
    send = IsSend() || IsSplitSend();
    controlFlow = IsControlFlow();
    writesAccumulator = WritesAccumulator();
    const uint32_t sizeField = Bits(instruction, 23, 21);
    if (sizeField > 5) {
        executionSize = 0;
        return kStatusFailed;
    }
    executionSize = 1u << sizeField;
    accessWidth = GetBit(instruction, 8) ? 16 : 1;
    predicated = Bits(instruction, 19, 16) != 0;
    writesFlag = !send && Bits(instruction, 27, 24) != 0;
    CompilerStatus status = DecodeSend();
    if (!StatusSucceeded(status)) return status;
    const uint8_t* row = properties.rows[opcode];
    const bool threeSourceRow = row[kPropertySource2] != 0;
    const bool direct = !reader->threeSource && !IsSplitSendOpcodeValue(opcode);
    for (uint32_t slot = 0; slot < kOperandSlots && !unschedulable; ++slot) {
        if (row[slot] == 0) continue;
        DecodeOperand(slot);
        if (threeSourceRow) continue;
        if (slot == kSlotDestination) {
            if (direct && GetBit(instruction, 63)) unschedulable = 1;
        } else if (slot == kSlotSource0 || slot == kSlotSource1) {
            if (direct && GetBit(instruction, slot == 0 ? 79 : 111) &&
                operands[slot].trackerClass != kTrackNone)
                unschedulable = 1;
        } else if (slot == kSlotFour) {
            return kStatusFailed;
        }
    }
    return status;
}

CompilerStatus DecodedInstruction::DecodeSend() {
    if (!send) return kStatusOk;
    if (descriptor == 0 &&
        blockScheduler->reader->GetSourceRegisterFile(1) == kRegisterFileImmediate)
        descriptor = Bits(instruction, 127, 96);
    const CompilerStatus status = DecodeMessageInfo();
    if (!StatusSucceeded(status)) {
        unschedulable = 1;
        return status;
    }
    if (!messageInfo->valid) {
        unschedulable = 1;
        return kStatusOk;
    }
    const uint32_t target = messageInfo->target;
    sendLatency = blockScheduler->latencyTable->sendLatency[target < 15 ? target : 14];
    if (target == 14) unschedulable = 1;
    return kStatusOk;
}

CompilerStatus DecodedInstruction::DecodeMessageInfo() {
    const NativeInstructionReader* reader = blockScheduler->reader;
    const int32_t family = blockScheduler->latencyTable->CoreFamily();
    const uint32_t target =
        family == 9 || family == 10 ? Bits(instruction, 27, 24) : reader->GetMessageTarget();
    const uint32_t extended =
        (reader->GetExtendedDescriptor() << 16) | (GetBit(instruction, 127) << 5) | target;
    Release(&messageInfo);
    return CreateSendMessageInfo(arena, descriptor, extended, &messageInfo,
                                 blockScheduler->latencyTable->platform);
}

void DecodedInstruction::ComputeChannelMask(uint32_t slot, bool threeSource) {
    OperandRecord& op = operands[slot];
    op.maskValid = 1;
    if (!GetBit(instruction, 8)) {
        op.channelMask |= 0xFFFF;
        if (Bits(instruction, 23, 21) == 4) op.channelMask = 0xFFFFFFFFu;
        return;
    }
    const NativeInstructionReader* reader = blockScheduler->reader;
    const uint32_t enables = threeSource ? reader->GetThreeSourceWriteMaskX() |
                                               reader->GetThreeSourceWriteMaskY() << 1 |
                                               reader->GetThreeSourceWriteMaskZ() << 2 |
                                               reader->GetThreeSourceWriteMaskW() << 3
                                         : Bits(instruction, 51, 48);
    static constexpr uint32_t kSource0Selectors[4] = {64, 66, 80, 82};
    static constexpr uint32_t kSource1Selectors[4] = {96, 98, 112, 114};
    for (uint32_t c = 0; c < 4; ++c) {
        if (((enables >> c) & 1) == 0) continue;
        if (slot > kSlotSource2) {
            op.channelMask |= 0xFu << (4 * c);
            continue;
        }
        uint32_t selector = c;
        if (threeSource) {
            const uint32_t s = slot;
            selector = c == 0   ? reader->GetThreeSourceSwizzleX(s)
                       : c == 1 ? reader->GetThreeSourceSwizzleY(s)
                       : c == 2 ? reader->GetThreeSourceSwizzleZ(s)
                                : reader->GetThreeSourceSwizzleW(s);
        } else if (slot == kSlotSource0) {
            selector = Bits(instruction, kSource0Selectors[c] + 1, kSource0Selectors[c]);
        } else if (slot == kSlotSource1) {
            selector = Bits(instruction, kSource1Selectors[c] + 1, kSource1Selectors[c]);
        }
        op.channelMask |= 0xFu << (4 * (selector & 3));
    }
}

void DecodedInstruction::DecodeOperand(uint32_t slot) {
    OperandRecord& op = operands[slot];
    NativeInstructionReader* reader = blockScheduler->reader;
    const bool threeSource = reader->threeSource != 0;
    const bool split = IsSplitSendOpcodeValue(opcode);
    if (slot == kSlotAccumulatorWrite || slot == kSlotAccumulatorRead) {
        if (slot == kSlotAccumulatorWrite && !writesAccumulator) {
            op.present = 0;
            return;
        }
        op.present = 1;
        ComputeChannelMask(slot, threeSource);
        op.registerFile = kRegisterFileArchitecture;
        op.architectureKind = kArchAccumulator;
        op.reg = 0;
        op.subregister = 0;
        op.indirect = 0;
    } else if (slot <= kSlotSource2) {
        op.present = 1;
        ComputeChannelMask(slot, threeSource);
        op.architectureKind = 0;
        op.registerFile = reader->GetSourceRegisterFile(slot);
        const bool direct = !threeSource && !split;
        const uint32_t indirectBit = slot == 0 ? 79 : slot == 1 ? 111 : 0;
        op.indirect = direct && indirectBit != 0 && GetBit(instruction, indirectBit);
        // The element size and subregister are read only for the files whose
        // subregister the trackers use.
        const auto subregisterElement = [&] {
            const uint32_t elementSize = reader->GetSourceElementSize(slot);
            const uint32_t subregisterBytes = reader->GetSourceSubregister(slot) & 0x1F;
            return elementSize != 0 ? subregisterBytes / elementSize : 0;
        };
        switch (op.registerFile) {
            case kRegisterFileGeneral:
                if (op.indirect) {
                    op.reg = op.subregister = 0;
                    break;
                }
                if (threeSource || split)
                    op.reg = reader->GetSourceRegister(slot);
                else
                    op.reg = slot == 0   ? Bits(instruction, 76, 69)
                             : slot == 1 ? Bits(instruction, 108, 101)
                                         : 0;
                op.subregister = subregisterElement();
                break;
            case kRegisterFileImmediate:
                op.indirect = 0;
                op.reg = op.subregister = 0;
                break;
            case kRegisterFileArchitecture:
                op.architectureKind = reader->GetSourceArchitectureRegisterClass(slot);
                op.reg = reader->GetSourceArchitectureRegisterIndex(slot);
                op.subregister = subregisterElement();
                if (op.architectureKind == kArchFlag)
                    op.reg = FlagSubRegisterIndex(op.reg, op.subregister);
                break;
            default:  // message register
                op.reg =
                    (slot == 0 ? Bits(instruction, 76, 69) : Bits(instruction, 108, 101)) & 0xF;
                break;
        }
    } else {
        op.present = 1;
        ComputeChannelMask(slot, threeSource);
        op.architectureKind = 0;
        op.registerFile = reader->GetDestinationRegisterFile();
        op.indirect = !threeSource && !split && GetBit(instruction, 63);
        const uint32_t elementSize = reader->GetDestinationElementSize();
        const uint32_t subregisterBytes = threeSource
                                              ? reader->GetThreeSourceDestinationSubregister()
                                          : GetBit(instruction, 8) ? GetBit(instruction, 52) * 16
                                                                   : Bits(instruction, 52, 48);
        const uint32_t subregister = elementSize != 0 ? subregisterBytes / elementSize : 0;
        if (op.indirect) {
            op.reg = op.subregister = 0;
        } else if (op.registerFile == kRegisterFileArchitecture) {
            op.architectureKind = Bits(instruction, 60, 57) << 4;
            op.reg = Bits(instruction, 56, 53);
            op.subregister = subregister;
            if (op.architectureKind == kArchFlag)
                op.reg = FlagSubRegisterIndex(op.reg, op.subregister);
        } else if (op.registerFile == kRegisterFileMessage) {
            op.reg = Bits(instruction, 56, 53);
            op.subregister = subregister;
        } else if (op.registerFile == kRegisterFileGeneral) {
            op.reg = threeSource ? reader->GetThreeSourceDestinationRegister()
                                 : Bits(instruction, 59, 53);
            op.subregister = subregister;
        }
    }
    op.maskRegister = op.indirect ? 0 : op.reg;
    ComputeOperandRange(slot);
}

void DecodedInstruction::ComputeOperandRange(uint32_t slot) {
    OperandRecord& op = operands[slot];
    RegisterRange range;
    switch (op.registerFile) {
        case kRegisterFileGeneral:
            range.trackerClass = kTrackGeneral;
            range.first = op.reg;
            break;
        case kRegisterFileImmediate:
            op.trackerClass = kTrackNone;
            op.range = RegisterRange{kTrackNone, 0, 0, 0, 0};
            return;
        case kRegisterFileMessage:
            range.trackerClass = kTrackOther;
            range.first = op.reg;
            break;
        default:
            if (op.architectureKind == kArchFlag) {
                range.trackerClass = kTrackFlag;
                range.first = 2 * op.reg;
            } else if (op.architectureKind == kArchAccumulator) {
                range.trackerClass = kTrackAccumulator;
                range.first = 2;
            } else {
                op.trackerClass = kTrackOther;
                op.range = RegisterRange{kTrackOther, op.architectureKind / 16u, 0,
                                         op.architectureKind == 0 ? 0u : 1u, 1};
                return;
            }
            break;
    }
    const NativeInstructionReader* reader = blockScheduler->reader;
    if (slot <= kSlotSource2) {
        range.count = reader->GetSourceRegisterCount(slot);
        range.step = 1;
    } else if (slot == kSlotDestination) {
        range.count = reader->GetDestinationRegisterCount();
        range.step = op.registerFile == kRegisterFileMessage && GetBit(instruction, 60) ? 4 : 1;
    } else if (slot == kSlotAccumulatorWrite || slot == kSlotAccumulatorRead) {
        range.first = range.step = range.count = 0;
    } else {
        range.count = executionSize / 8 > 0 ? executionSize / 8 : 1;
    }
    const uint32_t registers = blockScheduler->latencyTable->generalRegisters;
    if (range.trackerClass == kTrackGeneral && registers != 0 && range.count != 0 &&
        range.first <= registers - 1 && registers - 1 < uint32_t{range.first} + range.count - 1)
        range.count = registers - range.first;
    range.valid = 1;
    op.trackerClass = range.trackerClass;
    op.range = range;
}

CompilerStatus CreateDecodedInstruction(IRArena* arena, const uint8_t* instruction,
                                        BlockScheduler* scheduler, DecodedInstruction** out) {
    *out = nullptr;
    const int32_t family = scheduler->latencyTable->CoreFamily();
    DecodedInstruction* record = nullptr;
    if (family == 9)
        record = NewSchedulerObject<DecodedInstruction9>(arena, instruction, scheduler);
    else if (family == 10)
        record = NewSchedulerObject<DecodedInstruction10>(arena, instruction, scheduler);
    else if (family == 11 || family == 12 || family == static_cast<int32_t>(kNextCoreFamily))
        record = NewSchedulerObject<DecodedInstruction11>(arena, instruction, scheduler);
    if (record == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status = record->Decode();
    if (!StatusSucceeded(status)) {
        SchedulerObject::Release(&record);
        return status;
    }
    *out = record;
    return status;
}

RegisterRange ImplicitFlagRange(const DecodedInstruction& record, bool used) {
    if (!used) return RegisterRange{kTrackFlag, 0, 0, 0, 0};
    NativeInstructionReader* reader = record.blockScheduler->reader;
    reader->instruction = record.instruction;
    reader->DecodeOpcode();
    uint32_t f = 2 * reader->GetFlagRegister();
    const uint32_t quarter = reader->GetChannelQuarter();
    switch (record.executionSize) {
        case 1:
        case 2:
        case 4:
        case 8:
            return RegisterRange{kTrackFlag, f + quarter, 0, 1, 1};
        case 16:
            if (quarter == 2) f += 2;
            return RegisterRange{kTrackFlag, f, 1, 2, 1};
        case 32:
            return RegisterRange{kTrackFlag, f, 1, 4, 1};
        default:
            return RegisterRange{kTrackFlag, 0, 0, 0, 0};
    }
}

uint32_t RegionsComparable(const OperandRecord& operand) {
    return operand.indirect ? operand.maskValid : 1;
}
