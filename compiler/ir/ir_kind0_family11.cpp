// Kind 0 on core family 11: the indexed write into a register block, the
// packed 4-bit constant tables and the control-register read and write.
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kControlClass = 128;
constexpr uint32_t kOpIndexedWrite = 0x0A;
constexpr uint32_t kTypeVector = 6;

struct ConstantMove {
    uint32_t reg, element, words[2];
};

constexpr ConstantMove kConstantMoves[] = {
#define KIND0_CONSTANT_MOVE(reg, element, first, second) {reg, element, {first, second}},
#include "compiler/ir/kind0_constant_tables.inc"
#undef KIND0_CONSTANT_MOVE
};

NativeInstructionWriter* Begin(NativeCodeEmitter* emitter, uint32_t op, uint32_t sizeCode) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(op);
    w->SetExecutionSize(sizeCode);
    return w;
}

}  // namespace

bool Kind0Instruction11::HasSourceDestinationOverlap() {
    if (opcode >= 113 && opcode <= 115) return true;
    if (opcode == 116 || opcode == 117) return false;
    return Kind0Instruction10::HasSourceDestinationOverlap();
}

bool Kind0Instruction11::IsFixedRegisterDestination(uint32_t i) {
    if (opcode == 113) return implicitRead != 0 && i + 1 == destinationCount;
    if (opcode >= 114 && opcode <= 116) return false;
    return Kind0Instruction10::IsFixedRegisterDestination(i);
}

bool Kind0Instruction11::FindNaturallyTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                                 uint32_t* offset) {
    if (opcode != 113 || i != 0 || sourceCount == 0) return false;
    if (Source(0).IsScalar() || Source(0).IsImmediate()) return false;
    *source = 0;
    *offset = c;
    return true;
}

CompilerStatus Kind0Instruction11::SetupKind(uint32_t a, uint32_t b, uint32_t a3) {
    secondCount = b;
    if (!IsFamilyOpcode()) return Kind0Instruction10::SetupKind(a, b, a3);
    const bool pair = implicitRead != 0;
    sourceCount = 0;
    destinationCount = 1;
    extraSourceCount = 0;
    switch (opcode) {
        case 113:
            sourceCount = 3;
            destinationCount = pair ? 2 : 1;
            extraSourceCount = pair ? 1 : 0;
            break;
        case 117:
            sourceCount = 1;
            destinationCount = 0;
            break;
        default:
            break;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    switch (opcode) {
        case 113:
            Source(0).registerCount = static_cast<uint8_t>(b);
            Source(1).registerCount = static_cast<uint8_t>(a);
            Source(2).registerCount = static_cast<uint8_t>(a);
            Destination(0).registerCount = static_cast<uint8_t>(b);
            if (pair) Destination(1).registerCount = 1;
            break;
        case 114:
        case 115:
            Destination(0).registerCount = 2;
            break;
        case 116:
            Destination(0).registerCount = 1;
            break;
        default:
            Source(0).registerCount = 1;
            break;
    }
    if (operandSize != 0 && destinationCount != 0) {
        const uint32_t size = simdWidth == 4 ? (operandSize + 1u) & ~1u : operandSize;
        Destination(destinationCount - 1u).registerCount = static_cast<uint8_t>(size);
    }
    return status;
}

CompilerStatus Kind0Instruction11::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    switch (opcode) {
        case 113:
            return EncodeIndexedWrite(emitter);
        case 114:
        case 115:
            return EncodeConstantTable(emitter);
        case 116:
        case 117:
            return EncodeControlRegister(emitter);
        default:
            return Kind0Instruction10::Encode(irEmitter);
    }
}

// 113: copies the block, points the address register at it (or, for a pair,
// at destination 1 where the flag says so) and writes source 2's element i
// through address sub-register i. A value of more than eight channels is
// written eight channels at a time: group g takes register g of the index
// and of the value, lands g registers further into the block, and runs in
// its own quarter (from the third for the second half) so that it follows
// those channels' execution mask and predicate.
CompilerStatus Kind0Instruction11::EncodeIndexedWrite(NativeCodeEmitter* emitter) {
    const IROperand& block = Source(0);
    const IROperand& index = Source(1);
    const IROperand& value = Source(2);
    const uint32_t d = Destination(0).value;
    CompilerStatus status = kStatusOk;
    if (d != block.value) {
        for (uint32_t u = 0; u < secondCount; ++u) {
            NativeInstructionWriter* w = Begin(emitter, kOpMove, 3);
            w->SetDestinationRegister(kFileGeneral, d + u, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, block.value + u, 0, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    const uint32_t address = emitter->RegisterMap()->Encode(kAddressClass, 0);
    const uint32_t groups = simdWidth > 8 ? simdWidth / 8u : 1;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t quarter = g + (channelGroup != 0 ? 2 : 0);
        NativeInstructionWriter* w = Begin(emitter, kOpAdd, 3);
        w->SetChannelQuarter(quarter);
        w->SetDestinationArchitectureRegister(address, 0);
        w->SetDestinationType(kTypeUW);
        if (index.IsScalar()) {
            w->SetSourceRegister(0, kFileGeneral, index.value, 2u * index.subRegister, kTypeUW);
            EncodeSourceRegion(w, 0, 0, 1, 0);
        } else {
            w->SetSourceRegister(0, kFileGeneral, index.value + g, 0, kTypeUW);
            EncodeSourceRegion(w, 0, 16, 8, 2);
        }
        w->SetSourceImmediate(1, 32u * (d + g), kTypeUW);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (implicitRead != 0 && destinationCount > 1 && extraSourceCount != 0) {
            w = Begin(emitter, kOpMove, 3);
            w->SetChannelQuarter(quarter);
            w->SetPredicate(1, (indirectAddressComponent & 1) == 0 ? 1 : 0);
            w->SetFlagRegister(ExtraSource(0).value);
            w->SetDestinationArchitectureRegister(address, 0);
            w->SetDestinationType(kTypeUW);
            w->SetSourceImmediate(0, 32u * Destination(1).value, kTypeUW);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t i = 0; i < 8; ++i) {
            w = Begin(emitter, kOpIndexedWrite, 3);
            w->SetChannelQuarter(quarter);
            w->SetDestinationIndirectAddress(kFileGeneral, i, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, value.IsScalar() ? value.value : value.value + g,
                                 value.IsScalar() ? value.subRegister : i, kTypeUD);
            EncodeSourceRegion(w, 0, 0, 1, 0);
            w->SetSourceImmediate(1, 1u << i, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

// 114, 115: two registers of packed 4-bit vector constants.
CompilerStatus Kind0Instruction11::EncodeConstantTable(NativeCodeEmitter* emitter) {
    const uint32_t table = opcode == 114 ? 0 : 1;
    const uint32_t d = Destination(0).value;
    CompilerStatus status = kStatusOk;
    for (const ConstantMove& m : kConstantMoves) {
        NativeInstructionWriter* w = Begin(emitter, kOpMove, 3);
        EncodeChannelControl(w, 0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d + m.reg), m.element,
                                  kTypeW);
        w->SetSourceImmediate(0, m.words[table], kTypeVector);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// 116 reads, 117 writes the control register, one channel.
CompilerStatus Kind0Instruction11::EncodeControlRegister(NativeCodeEmitter* emitter) {
    const uint32_t control = emitter->RegisterMap()->Encode(kControlClass, 0);
    NativeInstructionWriter* w = Begin(emitter, kOpMove, 0);
    w->SetChannelQuarter(0);
    w->SetMaskControlEnum(1);
    if (opcode == 116) {
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(0).value), 0,
                                  kTypeUD);
        w->SetSourceArchitectureRegister(0, control, 0);
        w->SetSourceType(0, kTypeUD);
    } else {
        w->SetDestinationArchitectureRegister(control, 0);
        w->SetDestinationType(kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, Source(0).value, Source(0).subRegister, kTypeUD);
    }
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}
