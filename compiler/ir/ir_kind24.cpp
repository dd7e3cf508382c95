#include "compiler/ir/ir_kind24.h"

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_kind24_shape.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/native/native_code_emitter.h"

namespace {

bool Between(uint32_t v, uint32_t first, uint32_t last) {
    return v >= first && v <= last;
}

// Highest resource index an opcode takes.
uint32_t ResourceIndexLimit(uint32_t opcode) {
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

}  // namespace

Kind24Instruction::Kind24Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                     uint8_t indexSource, uint32_t programType)
    : IRInstruction(arena, 24, simdWidth, opcode),
      programType(programType),
      indexSourceFlag(indexSource) {}

uint32_t Kind24Instruction::GetLeadingRegisterCount() {
    if (header != 0) return 1;
    return programType == 2 ? fragmentHeader : 0;
}

bool Kind24Instruction::NeedsMaskSource() {
    return GetLeadingRegisterCount() != 0 && programType == 2;
}

uint32_t Kind24Instruction::GetTypedControlBits(uint32_t mask) {
    uint32_t bits = ~mask & 15;
    if (programType == 2 && (channelGroup == 1 || channelGroup == 3)) bits += 0x20;
    return bits;
}

uint32_t Kind24Instruction::GetCounterSourceCount() {
    return opcode == 450 ? 2 : opcode == 451 ? 1 : 0;
}

uint32_t Kind24Instruction::GetOperandSourceIndex() {
    static const uint8_t kIndex[8] = {1, 0, 1, 2, 1, 1, 2, 3};
    return Between(opcode, 450, 457) ? kIndex[opcode - 450] : 0;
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

void Kind24Instruction::SetBoundedCount(uint32_t index) {
    if (index <= ResourceIndexLimit(opcode)) resourceIndex = index;
}

void Kind24Instruction::SetResourceClass(uint32_t value) {
    if (value == kResourceClassRangeG || value == kResourceClassRangeB ||
        value == kResourceClassValueF)
        resourceClass = value;
}

void Kind24Instruction::SetDataFormat(uint32_t code) {
    if (code >= 1 && code <= 7) dataFormat = code;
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
    const uint32_t f = indexSourceFlag != 0 ? 1 : 0;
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
    const uint32_t x = l != 0 && NeedsMaskSource() ? 1 : 0;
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
    destinationCount = 2;
    sourceCount = static_cast<uint8_t>(payload + f + x);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < payload; ++s) Source(s).registerCount = static_cast<uint8_t>(each);
    if (f != 0) Source(payload).registerCount = 1;
    if (x != 0) Source(sourceCount - 1).registerCount = 1;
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
    const uint32_t l = GetLeadingRegisterCount();
    const uint32_t r = registersPerComponent;
    if (d != 1 || c < l || r == 0) return false;
    const uint32_t k = c - l, s = k / r;
    if ((opcode == 442 && s == 1) || (opcode == 445 && s == 2) || opcode == 450) return false;
    if (!Between(opcode, 442, 512) && opcode != 575) return false;
    if (s >= sourceCount || Source(s).IsImmediate() || Source(s).IsScalar()) return false;
    *source = s;
    *reg = k % r;
    return true;
}

uint32_t Kind24Instruction::GetDestinationRegisterClass(uint32_t d, uint32_t c) {
    if (AllChannels()) return 1;
    if (!ReadsOldDestinationValue() && d == 1) return 1;
    if (d == 1 && GetLeadingRegisterCount() != 0) {
        if (c == 0) return 1;
        c -= 1;
    }
    if (simdWidth == 8) return channelGroup <= 3 ? 2 + channelGroup : 1;
    if (simdWidth == 16) {
        if (channelGroup == 0) return 2 + (c & 1);
        if (channelGroup == 2) return 4 + (c & 1);
    }
    return 1;
}

CompilerStatus Kind24Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    if (tiedSourceCount != 0 || opcode == 450 || Between(opcode, 452, 458)) return kStatusOk;
    return FoldSourceConstants(this, 0, table, map);
}

CompilerStatus Kind24Instruction::EmitPreSendSetup(IREmitter* irEmitter, uint32_t descriptor,
                                                   uint32_t limit) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || sourceCount == 0) return kStatusFailed;
    const uint32_t back = NeedsMaskSource() ? 2 : 1;
    if (sourceCount < back) return kStatusFailed;
    return EmitMessageDescriptorSetup(emitter, this, HasIndexSource(), sourceCount - back, false, 0,
                                      descriptor, limit);
}

CompilerStatus CreateKind24Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerComponent, uint8_t indexSource,
                                       uint32_t programType, CompilerPlatformRecord platform,
                                       IRInstruction** out) {
    return CreateMessageInstruction<Kind24Instruction, Kind24Instruction10>(
        arena, platform, out,
        [&](Kind24Instruction* instruction) { return instruction->Setup(registersPerComponent); },
        opcode, simdWidth, indexSource, programType);
}

void ReleasePooledInstructionRef(IRInstruction** slot) {
    ReleaseInstructionReference(slot);
}
