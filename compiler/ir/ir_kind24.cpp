#include "compiler/ir/ir_kind24.h"

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind24_shape.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/native_code_emitter.h"

uint32_t Kind24Instruction::ResourceIndexLimit() {
    switch (opcode) {
        case 444:
        case 454:
        case 461:
        case 467:
        case 473:
        case 479:
        case 485:
        case 491:
        case 497:
        case 503:
        case 509:
        case 575:
            return 1;
        default:
            return Between(opcode, 442, 514) ? 127 : 0;
    }
}

uint32_t Kind24Instruction::GetLeadingRegisterCount() {
    if (header != 0) return 1;
    return programType == 2 ? fragmentHeader : 0;
}

uint32_t Kind24Instruction::GetCounterSourceCount() {
    return opcode == 450 ? 2 : opcode == 451 ? 1 : 0;
}

uint32_t Kind24Instruction::GetCoordinateCount() {
    return Between(opcode, 450, 457) ? Kind24ShapeOf(opcode).addresses : 0;
}

uint32_t Kind24Instruction10::GetCoordinateCount() {
    switch (opcode) {
        case 452:
        case 454:
        case 455:
            return 1;
        case 453:
        case 456:
            return 2;
        case 457:
            return 3;
        default:
            return 0;
    }
}

uint32_t Kind24Instruction::GetOperandSourceIndex() {
    static const uint8_t kIndex[8] = {1, 0, 1, 2, 1, 1, 2, 3};
    return Between(opcode, 450, 457) ? kIndex[opcode - 450] : 0;
}

CompilerStatus Kind24Instruction::LowerToSingleChannel(SingleChannelLoweringCounters* counters,
                                                       IRInstruction** a, IRInstruction** b,
                                                       IRInstruction** m,
                                                       CompilerPlatformRecord platform) {
    *a = *b = *m = nullptr;
    const uint32_t i = GetOperandSourceIndex();
    if (!Between(i, 1, 3) && !(GetPayloadFromMaskFlag() != 0 && alternateRange != 0)) {
        NoOpHook60();
        return kStatusOk;
    }
    if (i >= sourceCount) return kStatusFailed;
    const bool fragment = programType == 2;
    const bool counter = opcode == 450 || opcode == 513 || opcode == 514;
    const uint32_t reduce = counter ? (fragment ? 636 : 635) : (fragment ? 632 : 631);
    const uint32_t combine = counter ? (fragment ? 637 : 633) : (fragment ? 634 : 633);
    CompilerStatus status = kStatusOk;
    auto fail = [&](CompilerStatus s) {
        ReleaseInstructionReference(a);
        ReleaseInstructionReference(b);
        ReleaseInstructionReference(m);
        return s;
    };
    if (fragment) {
        status = CreateChannelIndexVector(counters, platform, m);
        if (!StatusSucceeded(status)) return fail(status);
    }
    // Counters count the active channels; the others sum their operand.
    IROperand one;
    one.value = 1;
    one.flags = kOperandImmediate;
    const IROperand operand = counter ? one : Source(i);
    const uint32_t mask = NeedsMaskSource() ? Source(sourceCount - 1u).value : 0;
    status = CreateReduction(reduce, operand, counter, *m, mask, counters, platform, a);
    if (!StatusSucceeded(status)) return fail(status);
    status = CreateKind16Instruction(arena, combine, simdWidth,
                                     static_cast<uint8_t>(registersPerComponent), 0, b, platform);
    if (!StatusSucceeded(status)) return fail(status & ~1u);
    // B: each channel's result is the returned value plus the running sum
    // of the channels before it (the reduction's inclusive sum minus the
    // channel's own operand); 514 counts down.
    IRInstruction* combination = *b;
    combination->channelGroup = channelGroup;
    combination->flags |= kInstructionAllChannels;
    const uint32_t returned = counters->TakeRegister();
    IROperand& running = combination->Source(0);
    running.value = (*a)->Destination(0).value;
    running.flags = opcode == 514 ? kOperandNegate : 0;
    IROperand& base = combination->Source(1);
    base.value = returned;
    base.flags = kOperandScalar;
    const uint8_t count = combination->Source(2).registerCount;
    combination->Source(2) = operand;
    combination->Source(2).registerCount = operand.IsImmediate() ? 0 : count;
    // Under the compare forms only the channels the header selects write:
    // the reduction's last destination keeps each channel's header bit (its
    // second one is the running sums' scratch).
    if (combination->sourceCount > 3 && (*a)->destinationCount > 2)
        combination->Source(3).value = (*a)->Destination(2).value;
    if (combination->destinationCount > 1)
        combination->Destination(1).value = counters->TakeRegister();
    combination->Destination(0).value = Destination(0).value;
    TakeReducedOperand(i, *a);
    Destination(0).value = returned;
    return kStatusOk;
}

void Kind24Instruction::RestoreFromSingleChannel(IRInstruction* a, IRInstruction* b, bool immediate,
                                                 uint32_t value) {
    RestoreSingleChannelOperand(this, GetOperandSourceIndex(), registersPerComponent, a, immediate,
                                value);
    if (registersPerComponent != 0 && b != nullptr && b->destinationCount != 0)
        Destination(0).value = b->Destination(0).value;
    singleChannel = 0;
}

uint32_t Kind24Instruction::GetMessageTargetIndex() {
    return Between(opcode, 447, 449) ? 1 : 0;
}

uint32_t Kind24Instruction::GetAtomicSharedFunction() {
    return Kind24ShapeOf(opcode).message == Kind24Message::kTypedAtomic ? 5 : 10;
}

bool Kind24Instruction::IsPlainComputation() {
    return IRInstruction::IsPlainComputation() && !Between(opcode, 450, 514);
}

bool Kind24Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != 24) return false;
    const auto* o = static_cast<Kind24Instruction*>(other);
    return registersPerComponent == o->registersPerComponent && resourceIndex == o->resourceIndex &&
           componentMask == o->componentMask && messageParamB == o->messageParamB;
}

CompilerStatus Kind24Instruction::Setup(uint32_t r) {
    const Kind24Shape shape = Kind24ShapeOf(opcode);
    if (shape.message == Kind24Message::kNone) return kStatusFailed;
    // Only the opcodes that take a dynamic index get its source (and its
    // pre-send set-up).
    if (!shape.indexAllowed) indexSourceFlag = 0;
    fragmentHeader = 1;
    switch (shape.message) {
        case Kind24Message::kUntypedRead:
            pure = 1;
            fragmentHeader = 0;
            break;
        case Kind24Message::kTypedRead:
            header = 1;
            pure = 1;
            fragmentHeader = 0;
            break;
        case Kind24Message::kTypedAtomic:
            header = 1;
            pure = 0;
            break;
        default:
            pure = 0;
            break;
    }
    registersPerComponent = r;
    const uint32_t l = GetLeadingRegisterCount();
    const bool typed =
        shape.message == Kind24Message::kTypedRead || shape.message == Kind24Message::kTypedAtomic;
    uint32_t payload = shape.addresses;
    if (shape.message == Kind24Message::kUntypedAtomic ||
        shape.message == Kind24Message::kTypedAtomic) {
        if (shape.operation != kAtomicPreDecrement && shape.operation != kAtomicIncrement)
            payload += 1;
        if (shape.operation == kAtomicCompareExchange) payload += 1;
    }
    if (opcode == 450 || opcode == 451) payload = GetCounterSourceCount();
    const uint32_t each = typed ? 1 : r;
    const CompilerStatus status = AllocateMessageOperands(2, payload, each, indexSourceFlag != 0);
    if (!StatusSucceeded(status)) return status;
    uint32_t response;
    switch (shape.message) {
        case Kind24Message::kUntypedRead:
            response = 4 * r;
            break;
        case Kind24Message::kTypedRead:
            response = 4;
            break;
        case Kind24Message::kUntypedAtomic:
            response = r;
            break;
        default:
            response = 1;
            break;
    }
    Destination(0).registerCount = static_cast<uint8_t>(response);
    Destination(1).registerCount = static_cast<uint8_t>(l + payload * each);
    return kStatusOk;
}

bool Kind24Instruction::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                uint32_t* reg) {
    if (d != 1 || opcode == 450) return false;
    if (!Between(opcode, 442, 512) && opcode != 575) return false;
    uint32_t s = 0, r = 0;
    if (!PayloadSource(c, 0, &s, &r)) return false;
    // The second address of the one-address read 442 and the third source
    // of the two-address read 445 are not sent.
    if ((opcode == 442 && s == 1) || (opcode == 445 && s == 2)) return false;
    *source = s;
    *reg = r;
    return true;
}

CompilerStatus Kind24Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    if (tiedSourceCount != 0 || opcode == 450 || Between(opcode, 452, 458)) return kStatusOk;
    return FoldSourceConstants(this, 0, table, map);
}

CompilerStatus Kind24Instruction11::Setup(uint32_t r) {
    setupFlag = 1;
    return Kind24Instruction10::Setup(r);
}

CompilerStatus Kind24Instruction12::Setup(uint32_t r) {
    if (opcode != 575) return Kind24Instruction10::Setup(r);
    // Like 444, which it replaces, 575 takes no run-time surface index: its
    // layout has no source for one.
    indexSourceFlag = 0;
    fragmentHeader = 1;
    setupFlag = 0;
    registersPerComponent = r;
    const uint32_t l = GetLeadingRegisterCount();
    const bool mask = l != 0 && NeedsMaskSource();
    const CompilerStatus status =
        AllocateOperands(static_cast<uint8_t>(3 + (mask ? 1 : 0)), 2, 0, 0);
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = static_cast<uint8_t>(r);
    Source(1).registerCount = static_cast<uint8_t>(r);
    Source(2).registerCount = 1;
    if (mask) Source(3).registerCount = 1;
    Destination(0).registerCount = static_cast<uint8_t>(4 * r);
    Destination(1).registerCount = static_cast<uint8_t>(l != 0 ? r + 1 : r);
    return status;
}

CompilerStatus Kind24Instruction12::Encode(IREmitter* irEmitter) {
    if (opcode != 575) return Kind24Instruction10::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    return EncodeUntypedRead(true, true, emitter);
}

uint32_t Kind24Instruction12::GetDataSourceIndex() {
    return sourceCount - (GetLeadingRegisterCount() != 0 ? 2u : 1u);
}

CompilerStatus CreateKind24Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerComponent, uint8_t indexSource,
                                       uint32_t programType, CompilerPlatformRecord platform,
                                       IRInstruction** out) {
    auto setup = [&](Kind24Instruction* instruction) {
        return instruction->Setup(registersPerComponent);
    };
    switch (platform.CoreFamily()) {
        case 11:
        case kNextCoreFamily:
            return CreateMessageInstruction<Kind24Instruction11, Kind24Instruction11>(
                arena, platform, out, setup, opcode, simdWidth, indexSource, programType);
        case 12:
            return CreateMessageInstruction<Kind24Instruction12, Kind24Instruction12>(
                arena, platform, out, setup, opcode, simdWidth, indexSource, programType);
        default:
            return CreateMessageInstruction<Kind24Instruction, Kind24Instruction10>(
                arena, platform, out, setup, opcode, simdWidth, indexSource, programType);
    }
}

void ReleasePooledInstructionRef(IRInstruction** slot) {
    ReleaseInstructionReference(slot);
}
