// Kind 0 on core family 9 and later: the first live channel, the indexed
// register read, the control register's mode fields and control bits, the
// per-channel gathers and scatter through the address register and the
// interpolation at a run-time sample; family 10's first enabled channel.
#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kFlagClass = 48;
constexpr uint32_t kChannelEnableClass = 64;
constexpr uint32_t kStateClass = 112;
constexpr uint32_t kControlClass = 128;
constexpr uint32_t kInterpolatorFunction = 11;

// One channel, all channels enabled, the first quarter.
NativeInstructionWriter* BeginScalar(NativeCodeEmitter* emitter, uint32_t op) {
    NativeInstructionWriter* w = BeginRegionInstruction(emitter, op, 0, true);
    w->SetChannelQuarter(0);
    return w;
}

// The per-channel word offsets of source n: the low words of a register's
// eight dwords, or one word of a scalar operand.
void SetWordOffsets(NativeInstructionWriter* w, uint32_t n, const IROperand& offsets,
                    uint32_t group) {
    if (offsets.IsScalar()) {
        w->SetSourceRegister(n, kFileGeneral, offsets.value, 2 * (offsets.subRegister & 0x7F),
                             kTypeUW);
        EncodeSourceRegion(w, n, 0, 1, 0);
    } else {
        w->SetSourceRegister(n, kFileGeneral, offsets.value + group, 0, kTypeUW);
        EncodeSourceRegion(w, n, 16, 8, 2);
    }
}

// An and or or of the control register with an immediate, in place.
CompilerStatus EmitControlUpdate(NativeCodeEmitter* emitter, uint32_t op, uint32_t immediate) {
    const uint32_t control = emitter->RegisterMap()->Encode(kControlClass, 0);
    NativeInstructionWriter* w = BeginScalar(emitter, op);
    w->SetDestinationArchitectureRegister(control, 0);
    w->SetSourceArchitectureRegister(0, control, 0);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, immediate, kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

}  // namespace

bool Kind0Instruction9::IsSameOperation(IRInstruction* other) {
    if (other->kindId != 0) return false;
    auto* o = static_cast<Kind0Instruction*>(other);
    return o->parameterWord == parameterWord && o->reservedWord == reservedWord &&
           o->signExtend == signExtend && o->sizeCode == sizeCode && o->byteOffset == byteOffset &&
           o->HasTrailingParameterSource() == HasTrailingParameterSource() &&
           Kind0Instruction::IsSameOperation(other);
}

// Only the messages have the source; the flag means nothing to the other
// opcodes.
uint32_t Kind0Instruction9::HasTrailingParameterSource() {
    const uint32_t op = opcode;
    const bool message = (op >= 4 && op <= 12) || op == 104 || op == 105;
    return parameter != 0 && message ? 1 : 0;
}

// The run-time surface offset, clamped to bound, added to the descriptor in
// a0.0. Opcode 8 takes the run-time value as the whole binding index instead,
// clamped to the binding table's last entry.
CompilerStatus Kind0Instruction9::EmitPreSendSetup(IREmitter* irEmitter, uint32_t descriptor,
                                                   uint32_t bound) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || !NeedsPreSendSetup()) return kStatusFailed;
    const uint32_t t = GetTrailingParameterSourceIndex();
    if (opcode == 8 && !Source(t).IsImmediate()) {
        const uint32_t size = emitter->GetLayoutTableSize();
        return EmitMessageDescriptorSetup(emitter, this, true, t, false, 0, descriptor & ~0xFFu,
                                          size != 0 ? size - 1 : 0);
    }
    return EmitMessageDescriptorSetup(emitter, this, true, t, false, 0, descriptor, bound);
}

bool Kind0Instruction9::IsPureComputation() {
    return opcode == 70 || Kind0Instruction::IsPureComputation();
}

bool Kind0Instruction9::IsPureFullWriteComputation() {
    if (opcode == 70) return false;
    if (opcode == 71) return true;
    return Kind0Instruction::IsPureFullWriteComputation();
}

// The payload of a message (a set-up gave it a length), the copy of the
// halves of a 32-channel indexed read and the scratch register of a scatter
// write are the instruction's own: the last destination.
bool Kind0Instruction9::IsFixedRegisterDestination(uint32_t i) {
    if (i + 1 != destinationCount) return false;
    if (operandSize != 0) return true;
    return (opcode == 71 || opcode == 112) && destinationCount >= 2;
}

bool Kind0Instruction9::HasSourceDestinationOverlap() {
    if (HasTrailingParameterSource() != 0) return true;
    if (opcode == 110 || opcode == 111) return sizeCode < 4 || Destination(0).registerCount > 1;
    if (opcode == 112) return true;
    return Kind0Instruction::HasSourceDestinationOverlap();
}

// A scatter write updates the block of source 0 in place.
uint32_t Kind0Instruction9::FindTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                           uint32_t* offset) {
    if (opcode != 112) return Kind0Instruction::FindTiedSource(i, c, source, offset);
    const IROperand& block = Source(0);
    if (i == 0 && !block.IsImmediate() && !block.IsScalar()) {
        *source = 0;
        *offset = c;
        return 4;
    }
    return IRInstruction::FindTiedSource(i, c, source, offset);
}

// A destination written in every channel, or placed outside allocation,
// takes any register; the gathers of several blocks and the indexed write
// want a register pair; the payload-less messages take class 0.
uint32_t Kind0Instruction9::GetDestinationRegisterClass(uint32_t i, uint32_t half) {
    const uint32_t op = opcode;
    if (AllChannels() || IsFixedRegisterDestination(i)) return 1;
    if (op == 70 || op == 71 || op == 112 || op == 114 || op == 115) return 1;
    if (op == 111 || op == 113) return 2;
    if (op == 110) return IRInstruction::GetDestinationRegisterClass(i, half);
    return Kind0Instruction::GetDestinationRegisterClass(i, half);
}

CompilerStatus Kind0Instruction9::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    if (opcode == 70) return EncodeFirstLiveChannel(emitter);
    if (opcode == 71) return EncodeIndexedRead(emitter);
    if (opcode >= 78 && opcode <= 81) return EncodeModeFieldWrite(emitter);
    if (opcode == 82) return EncodeStateWordCopy(emitter);
    if (opcode == 83 || opcode == 84) return EncodeControlBits(emitter);
    if (opcode == 110 || opcode == 111) return EncodeGatherRead(emitter);
    if (opcode == 112) return EncodeScatterWrite(emitter);
    if (opcode == 638 || opcode == 639) return EncodeSampleInterpolation(emitter);
    return Kind0Instruction::Encode(irEmitter);
}

// Saves the flag register in element 1 of the result, sets the flag bit of
// every enabled channel (a compare that fails everywhere, then one that holds
// in the enabled channels; a 32-channel instruction does this per 16-channel
// half with flag registers 0 and 1), finds the lowest set bit into element 0
// and puts the saved flags back.
CompilerStatus Kind0Instruction9::EncodeFirstLiveChannel(NativeCodeEmitter* emitter) {
    const uint32_t result = emitter->HardwareRegister(Destination(0).value);
    const uint32_t flag = emitter->RegisterMap()->Encode(kFlagClass, 0);
    NativeInstructionWriter* w = BeginScalar(emitter, kOpMove);
    w->SetDestinationRegister(kFileGeneral, result, 1, kTypeUD);
    w->SetSourceArchitectureRegister(0, flag, 0);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;

    const uint32_t halves = simdWidth == 32 ? 2 : 1;
    const uint32_t sizeCode = ExecutionSizeCodeForWidth(simdWidth / halves);
    const NativeBackendContextView* context = emitter->GetBackendContext();
    const bool switchThread = context != nullptr && context->SwitchThreadOnMaskCompare();
    const uint32_t null = emitter->RegisterMap()->Encode(0, 0);
    for (uint32_t half = 0; half < halves; ++half) {
        for (uint32_t pass = 0; pass < 2; ++pass) {
            w = BeginRegionInstruction(emitter, kOpCompare, sizeCode, pass == 0);
            w->SetChannelQuarter(2 * half);
            w->SetFlagRegister(half);
            w->SetConditionOrFunction(pass == 0 ? kConditionNotEqual : kConditionEqual);
            if (switchThread) w->SetThreadControl(2);
            w->SetDestinationArchitectureRegister(null, 0);
            w->SetDestinationType(kTypeF);
            w->SetSourceRegister(0, kFileGeneral, 0, 0, kTypeUD);
            w->SetSourceRegister(1, kFileGeneral, 0, 0, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }

    w = BeginScalar(emitter, kOpFirstBitLow);
    w->SetDestinationRegister(kFileGeneral, result, 0, kTypeUD);
    w->SetSourceArchitectureRegister(0, flag, 0);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;

    w = BeginScalar(emitter, kOpMove);
    w->SetDestinationArchitectureRegister(flag, 0);
    w->SetSourceRegister(0, kFileGeneral, result, 1, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

// Element index of the block at source 0 into element 0 of the result: the
// index, clamped to the block, shifted to a byte offset goes into address
// element 2, and the read adds the block's byte address as the immediate. A
// block past byte 511 is beyond the immediate's reach: its dword address is
// added to the index first. A scalar block is one element, moved as it is.
CompilerStatus Kind0Instruction9::EncodeIndexedRead(NativeCodeEmitter* emitter) {
    const uint32_t result = emitter->HardwareRegister(Destination(0).value);
    const IROperand& block = Source(0);
    NativeInstructionWriter* w;
    if ((block.flags & (kOperandScalar | kOperandReplicated)) != 0) {
        w = BeginScalar(emitter, kOpMove);
        w->SetDestinationRegister(kFileGeneral, result, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(block.value),
                             block.subRegister & 0x7F, kTypeUD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        return emitter->AppendInstruction(w->instruction);
    }
    const IROperand& index = Source(uint32_t{sourceCount} - 1 - tiedSourceCount);
    CompilerStatus status = kStatusOk;
    uint32_t base = emitter->HardwareRegister(block.value);
    if (simdWidth == 32 && Source(1).value != block.value + 2) {
        // The two halves side by side in destination 1.
        const uint32_t copy = emitter->HardwareRegister(Destination(1).value);
        for (uint32_t half = 0; half < 2; ++half) {
            w = BeginRegionInstruction(emitter, kOpMove, 4, true);
            w->SetChannelQuarter(2 * half);
            w->SetDestinationRegister(kFileGeneral, copy + 2 * half, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(half).value), 0,
                                 kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        base = copy;
    }
    const uint32_t select = block.Select(0);
    const uint32_t dwordIndex = 8 * base + select;
    const uint32_t byteAddress = 32 * base + 4 * select;
    const bool far = byteAddress > 511;
    const uint32_t address = emitter->RegisterMap()->Encode(kAddressClass, 0);
    // The index, clamped (unsigned, so a negative one too) to the block's
    // last element, so that no index reaches past the block.
    const uint32_t registers = block.registerCount * (simdWidth == 32 ? 2u : 1u);
    const uint32_t elements = 8 * registers > select ? 8 * registers - select : 1;
    w = BeginScalar(emitter, kOpSelect);
    w->SetConditionOrFunction(kConditionLess);
    w->SetDestinationRegister(kFileGeneral, result, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(index.value), 0, kTypeUD);
    w->SetSourceImmediate(1, elements - 1, kTypeUD);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    if (far) {
        w = BeginScalar(emitter, kOpAdd);
        w->SetDestinationRegister(kFileGeneral, result, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, result, 0, kTypeD);
        w->SetSourceImmediate(1, dwordIndex, kTypeD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    w = BeginScalar(emitter, kOpShl);
    w->SetDestinationArchitectureRegister(address, 4);
    w->SetDestinationType(kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, result, 0, kTypeUD);
    w->SetSourceImmediate(1, 2u, kTypeUD);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w = BeginScalar(emitter, kOpMove);
    w->SetDestinationRegister(kFileGeneral, result, 0, kTypeUD);
    w->SetSourceIndirectAddress(0, kFileGeneral, 2, far ? 0 : static_cast<int32_t>(byteAddress),
                                kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

// Per group of 8 channels: the addresses of the elements (the block's byte
// address plus each channel's offset) into address elements 0-7, then one
// move reading through them; narrow elements land in cleared dwords.
CompilerStatus Kind0Instruction9::EncodeGatherRead(NativeCodeEmitter* emitter) {
    const uint32_t stride = sizeCode == 2 ? 2 : sizeCode == 4 ? 1 : 4;
    const uint32_t type = sizeCode == 2   ? (signExtend ? kTypeW : kTypeUW)
                          : sizeCode == 4 ? (signExtend ? kTypeD : kTypeUD)
                                          : (signExtend ? kTypeB : kTypeUB);
    const uint32_t strideCode = stride == 1 ? 1 : stride == 2 ? 2 : 3;
    const uint32_t address = emitter->RegisterMap()->Encode(kAddressClass, 0);
    const uint32_t maskMode = KindMaskMode(flags);
    const uint32_t destination = Destination(0).value;
    CompilerStatus status = kStatusOk;
    for (uint32_t group = 0; group < simdWidth / 8u; ++group) {
        const uint32_t quarter = group + (channelGroup != 0 ? 2 : 0);
        NativeInstructionWriter* w = BeginRegionInstruction(emitter, kOpAdd, 3, false);
        w->SetChannelQuarter(quarter);
        w->SetMaskControlEnum(maskMode);
        w->SetDestinationArchitectureRegister(address, 0);
        w->SetDestinationType(kTypeUW);
        SetWordOffsets(w, 0, Source(0), group);
        w->SetSourceImmediate(1, 32 * Source(1).value + byteOffset, kTypeUW);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (sizeCode < 4) {
            w = BeginRegionInstruction(emitter, kOpMove, 3, false);
            w->SetChannelQuarter(quarter);
            w->SetMaskControlEnum(maskMode);
            w->SetDestinationRegister(kFileGeneral, destination + group, 0, kTypeUD);
            w->SetSourceImmediate(0, 0u, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        w = BeginRegionInstruction(emitter, kOpMove, 3, false);
        w->SetChannelQuarter(quarter);
        w->SetMaskControlEnum(maskMode);
        w->SetDestinationRegister(kFileGeneral, destination + group, 0, type);
        SetBits(w->instruction, 62, 61, strideCode);
        w->SetSourceIndirectAddress(0, kFileGeneral, 0, 0, type);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        SetBits(w->instruction, 88, 85, 15);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// The block (copied from source 0 when it lives elsewhere) gets the data's
// low bytes at each channel's offset. Every address starts at the scratch
// register; the enabled channels (and, with a flag, the flagged ones) then
// point into the block, and eight single-channel moves write through the
// addresses, so disabled channels write the scratch register.
CompilerStatus Kind0Instruction9::EncodeScatterWrite(NativeCodeEmitter* emitter) {
    const uint32_t type = sizeCode == 1 ? kTypeUB : sizeCode == 2 ? kTypeUW : kTypeUD;
    const IROperand& block = Destination(0);
    const IROperand& data = Source(2);
    const uint32_t address = emitter->RegisterMap()->Encode(kAddressClass, 0);
    CompilerStatus status = kStatusOk;
    NativeInstructionWriter* w;
    if (block.value != Source(0).value) {
        for (uint32_t r = 0; r < block.registerCount; ++r) {
            w = BeginRegionInstruction(emitter, kOpMove, 3, true);
            w->SetDestinationRegister(kFileGeneral, block.value + r, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, Source(0).value + r, 0, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    w = BeginRegionInstruction(emitter, kOpMove, 3, true);
    w->SetChannelQuarter(channelGroup);
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetDestinationType(kTypeUW);
    w->SetSourceImmediate(0, 32 * Destination(1).value, kTypeUW);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w = BeginRegionInstruction(emitter, kOpAdd, 3, false);
    w->SetChannelQuarter(channelGroup);
    if (implicitRead != 0) {
        w->SetPredicate(1, 0);
        w->SetFlagRegister(ExtraSource(0).value);
    }
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetDestinationType(kTypeUW);
    SetWordOffsets(w, 0, Source(1), 0);
    w->SetSourceImmediate(1, 32 * block.value + byteOffset, kTypeUW);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t element = data.IsScalar() ? 4 * (data.subRegister & 0x7F) : 4 * i;
        w = BeginScalar(emitter, kOpMove);
        w->SetDestinationIndirectAddress(kFileGeneral, i, 0, type);
        w->SetSourceRegister(0, kFileGeneral, data.value, element / sizeCode, type);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// With the implicit read the old value is copied in first (the send writes
// only the flagged channels). The sample number from source 0 is or-ed into
// the interpolator descriptor in the address register, which the send reads.
CompilerStatus Kind0Instruction9::EncodeSampleInterpolation(NativeCodeEmitter* emitter) {
    const IROperand& sample = Source(0);
    const uint32_t sizeCode = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t destination = Destination(0).value;
    CompilerStatus status = kStatusOk;
    NativeInstructionWriter* w;
    if (implicitRead != 0 && tiedSourceCount != 0 &&
        Source(FirstTiedSource()).value != destination) {
        const IROperand& old = Source(FirstTiedSource());
        for (uint32_t j : {0u, simdWidth == 16 ? 2u : 1u}) {
            w = BeginRegionInstruction(emitter, kOpMove, sizeCode, true);
            w->SetDestinationRegister(kFileGeneral, destination + j, 0, kTypeD);
            w->SetSourceRegister(0, kFileGeneral, old.value + j, old.subRegister & 0x7F, kTypeD);
            if (old.IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    const uint32_t response = simdWidth == 8 ? 2 : simdWidth == 16 ? 4 : 1;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildInterpolatorSampleDescriptor(
        1, response, channelGroup / 2u, simdWidth == 16 ? 1 : 0, 1, opcode == 638 ? 1 : 0, 0);
    const uint32_t address = emitter->RegisterMap()->Encode(kAddressClass, 0);
    w = BeginScalar(emitter, kOpOr);
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetSourceRegister(0, kFileGeneral, sample.value, sample.subRegister & 0x7F, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;

    w = emitter->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(sizeCode);
    w->SetChannelQuarter(0);
    w->SetConditionOrFunction(kInterpolatorFunction);
    w->SetDestinationRegister(kFileGeneral, destination, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, sample.value, 0, kTypeUD);
    w->SetSourceArchitectureRegister(1, address, 0);
    EncodeSourceRegion(w, 1, 0, 1, 0);
    w->SetMaskControlEnum(KindMaskMode(flags));
    if (implicitRead != 0) {
        w->SetPredicate(1, indirectAddressComponent & 1);
        w->SetFlagRegister(ExtraSource(0).value);
    }
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind0Instruction9::EncodeModeFieldWrite(NativeCodeEmitter* emitter) {
    CompilerStatus status = EmitControlUpdate(emitter, kOpAnd, ~0x30u);
    if (!StatusSucceeded(status) || opcode == 81) return status;
    const uint32_t mode = opcode == 78 ? 0x30 : opcode == 79 ? 0x10 : 0x20;
    return EmitControlUpdate(emitter, kOpOr, mode);
}

CompilerStatus Kind0Instruction9::EncodeControlBits(NativeCodeEmitter* emitter) {
    // Bits 0, 1 and 2 of the selector name control bits 10, 7 and 6.
    const uint32_t selector = Source(0).value;
    uint32_t bits = 0;
    if (selector & 1) bits |= 0x400;
    if (selector & 2) bits |= 0x80;
    if (selector & 4) bits |= 0x40;
    return opcode == 83 ? EmitControlUpdate(emitter, kOpAnd, ~bits)
                        : EmitControlUpdate(emitter, kOpOr, bits);
}

CompilerStatus Kind0Instruction9::EncodeStateWordCopy(NativeCodeEmitter* emitter) {
    const uint32_t state = emitter->RegisterMap()->Encode(kStateClass, 0);
    NativeInstructionWriter* w = BeginScalar(emitter, kOpMove);
    w->SetThreadControl(2);
    w->SetDestinationArchitectureRegister(state, 4);
    w->SetDestinationType(kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, 0, 1, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind0Instruction10::EmitFirstEnabledChannel(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = BeginRegionInstruction(emitter, kOpFirstBitLow, 0, true);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(0).value), 0,
                              kTypeUD);
    w->SetSourceArchitectureRegister(0, emitter->RegisterMap()->Encode(kChannelEnableClass, 0), 0);
    return emitter->AppendInstruction(w->instruction);
}
