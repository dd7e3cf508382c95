#include "compiler/native/header_field_instruction.h"

#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// One channel without mask on dword `element` of register reg: the region
// writer reset to op with that destination.
NativeInstructionWriter* BeginScalar(NativeCodeEmitter* native, uint32_t op, uint32_t reg,
                                     uint32_t element, uint32_t type) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(op);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(1));
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileGeneral, reg, element, type);
    return w;
}

}  // namespace

CompilerStatus Kind14Instruction::Setup(uint8_t sources, uint8_t destinations, uint32_t single) {
    if (opcode != kIROpcodeHeaderImmediate && opcode != kIROpcodeHeaderCopy) return kStatusFailed;
    sourceCount = sources;
    destinationCount = destinations;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    const uint8_t count = single != 0 ? 1 : 2;
    if (sourceCount > 0) Source(0).registerCount = count;
    if (destinationCount > 0) Destination(0).registerCount = count;
    if (opcode == kIROpcodeHeaderCopy && sourceCount > 1) Source(1).registerCount = 1;
    return status;
}

bool Kind14Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    const auto* o = static_cast<Kind14Instruction*>(other);
    return o->field.value == field.value && o->field.dwordIndex == field.dwordIndex &&
           o->field.shift == field.shift && o->field.width == field.width &&
           o->singleRegister == singleRegister && o->upperHalf == upperHalf;
}

uint32_t Kind14Instruction::FindTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                           uint32_t* offset) {
    const uint32_t r = sourceCount > 0 ? Source(0).registerCount : 0;
    if (r != 0 && c / r < sourceCount) {
        const IROperand& s = Source(c / r);
        if (!s.IsImmediate() && (s.flags & kOperandReplicated) == 0) {
            *source = c / r;
            *offset = c % r;
            return 4;
        }
    }
    return IRInstruction::FindTiedSource(d, c, source, offset);
}

CompilerStatus Kind14Instruction::Encode(IREmitter* emitter) {
    if (opcode != kIROpcodeHeaderImmediate && opcode != kIROpcodeHeaderCopy) return kStatusFailed;
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || destinationCount == 0 || sourceCount == 0) return kStatusFailed;
    const IROperand& dst = Destination(0);
    const IROperand& previous = Source(0);
    const uint32_t d = native->HardwareRegister(dst.value);
    const uint32_t e = native->ElementOffset(dst.value);
    const uint32_t dword = e + field.dwordIndex;
    CompilerStatus status = kStatusOk;

    if (dst.value != previous.value) {
        NativeInstructionWriter* w = native->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, d, e, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(previous.value),
                             native->ElementOffset(previous.value), kTypeUD);
        status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }

    if (opcode == kIROpcodeHeaderImmediate) {
        if (field.width >= 32) {
            NativeInstructionWriter* w = BeginScalar(native, kOpMove, d, dword, kTypeUD);
            w->SetSourceImmediate(0, field.value, kTypeUD);
            return native->AppendInstruction(w->instruction);
        }
        const uint32_t ones = (1u << field.width) - 1u;
        const uint32_t mask = ones << field.shift;
        const uint32_t placed = field.value << field.shift;
        auto step = [&](uint32_t op, uint32_t immediate) {
            NativeInstructionWriter* w = BeginScalar(native, op, d, dword, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, d, dword, kTypeUD);
            EncodeSourceRegion(w, 0, 0, 1, 0);
            w->SetSourceImmediate(1, immediate, kTypeUD);
            return native->AppendInstruction(w->instruction);
        };
        if (field.value != 0) {
            status = step(kOpOr, placed & mask);
            if (!StatusSucceeded(status)) return status;
        }
        if (field.value != ones) status = step(kOpAnd, ~mask | placed);
        return status;
    }

    if (sourceCount < 2) return kStatusFailed;
    const IROperand& s = Source(1);
    const uint32_t from =
        native->ElementOffset(s.value) + (upperHalf != 0 ? 4 : 0) + (s.channel & 3);
    const uint32_t sourceRegister = native->HardwareRegister(s.value);
    if (field.width == 32) {
        NativeInstructionWriter* w = BeginScalar(native, kOpMove, d, dword, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, sourceRegister, from, kTypeUD);
        return native->AppendInstruction(w->instruction);
    }
    if (field.width == 16 && field.shift % 16 == 0 && field.shift < 32) {
        NativeInstructionWriter* w =
            BeginScalar(native, kOpMove, d, 2 * dword + field.shift / 16, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, sourceRegister, 2 * from, kTypeUW);
        return native->AppendInstruction(w->instruction);
    }
    return kStatusFailed;
}

CompilerStatus CreateKind14Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t sources, uint8_t destinations,
                                       const HeaderField& field, uint32_t singleRegister,
                                       uint8_t upperHalf, Kind14Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return FinishKindInstruction(
        NewArenaInstruction<Kind14Instruction>(arena, opcode, simdWidth, field, singleRegister,
                                               upperHalf),
        out, [=](Kind14Instruction* i) { return i->Setup(sources, destinations, singleRegister); });
}
