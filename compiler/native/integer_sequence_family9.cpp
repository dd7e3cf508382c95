// Family-9 kind-40 sequences: scaled index computations and the parameter
// and constant blocks chosen by comparisons, and the kind's factory.
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// One element of a register read as <0;1,0>.
void Scalar(NativeInstructionWriter* w, uint32_t s, uint32_t reg, uint32_t element, uint32_t type) {
    w->SetSourceRegister(s, kFileGeneral, reg, element, type);
    EncodeSourceRegion(w, s, 0, 1, 0);
}

// MOV of immediate 0 into `count` whole registers from reg.
CompilerStatus ClearRegisters(NativeCodeEmitter* native, uint32_t reg, uint32_t count) {
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < count; ++i) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 3, true);
        w->SetDestinationRegister(kFileGeneral, reg + i, 0, kTypeUD);
        w->SetSourceImmediate(0, 0u, kTypeUD);
        status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// MOV of an immediate word into one element (predicated on the flag
// register when flag is not null).
CompilerStatus SetWord(NativeCodeEmitter* native, uint32_t reg, uint32_t element, uint32_t value,
                       const uint32_t* flag) {
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 0, true);
    if (flag != nullptr) {
        w->SetPredicate(1, 0);
        w->SetFlagRegister(*flag);
    }
    w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUD);
    w->SetSourceImmediate(0, value, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

// CMP of a scalar source against an immediate into flag register f.
CompilerStatus CompareScalar(NativeCodeEmitter* native, const IROperand& source, uint32_t value,
                             uint32_t condition, uint32_t f) {
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpCompare, 3, true);
    w->SetConditionOrFunction(condition);
    w->SetFlagRegister(f);
    w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, kTypeUD);
    Scalar(w, 0, source.value, source.subRegister, kTypeUD);
    w->SetSourceImmediate(1, value, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

}  // namespace

CompilerStatus Kind40Instruction9::SetupKind40Operands(uint32_t size, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(size);
    struct Shape {
        uint8_t sources, destinations, extraDestinations;
        uint8_t sourceCounts[4];
        uint8_t destinationCount;
    };
    Shape shape{};
    switch (opcode) {
        case 868:
            shape = {3, 1, 0, {1, r, 0, 0}, r};
            break;
        case 869:
            shape = {4, 1, 0, {1, 1, 1, 0}, r};
            break;
        case 870:
            shape = {4, 1, 0, {1, 1, 1, 1}, r};
            break;
        case 871:
            shape = {4, 1, 1, {r, r, r, r}, 3};
            break;
        case 872:
            shape = {1, 1, 1, {r, 0, 0, 0}, 2};
            break;
        default:
            return Kind40Instruction::SetupKind40Operands(size, a, b);
    }
    sourceCount = shape.sources;
    destinationCount = shape.destinations;
    extraDestinationCount = shape.extraDestinations;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = shape.sourceCounts[s];
    Destination(0).registerCount = shape.destinationCount;
    return status;
}

CompilerStatus Kind40Instruction9::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    switch (opcode) {
        case 868:
        case 870:
            return EncodeScaledIndex(native);
        // 869 would read source 2 as both multiplier and addend and never
        // read source 3.
        case 869:
            return kStatusFailed;
        case 871:
            return EncodeParameterBlock(native);
        case 872:
            return EncodeConstantBlock(native);
        default:
            return Kind40Instruction::Encode(emitter);
    }
}

// 868: D = source 0 x constant + per-channel source 1; 870: D = source 0 x
// source 1 + source 3 + per-channel source 2.
CompilerStatus Kind40Instruction9::EncodeScaledIndex(NativeCodeEmitter* native) {
    const uint32_t d = Destination(0).value;
    const IROperand& base = Source(0);
    const bool registerMultiplier = opcode == 870;
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMultiply, 0, true);
    w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
    Scalar(w, 0, base.value, base.subRegister, kTypeUD);
    const IROperand& multiplier = Source(registerMultiplier ? 1 : 2);
    if (!registerMultiplier || multiplier.IsImmediate())
        w->SetSourceImmediate(1, multiplier.value, kTypeUD);
    else
        Scalar(w, 1, multiplier.value, multiplier.subRegister, kTypeUD);
    KIND_TRY(native->AppendInstruction(w->instruction));
    if (registerMultiplier) {
        const IROperand& addend = Source(3);
        w = BeginRegionInstruction(native, kOpAdd, 0, true);
        w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
        Scalar(w, 0, d, 0, kTypeUD);
        Scalar(w, 1, addend.value, addend.subRegister, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    const IROperand& offset = Source(registerMultiplier ? 2 : 1);
    w = BeginRegionInstruction(native, kOpAdd, ExecutionSizeCodeForWidth(simdWidth), false);
    w->SetChannelQuarter(channelGroup);
    w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
    Scalar(w, 0, d, 0, kTypeUD);
    if (registerMultiplier) {
        w->SetSourceRegister(1, kFileGeneral, offset.value, offset.subRegister, kTypeUW);
        if (offset.IsScalar()) EncodeSourceRegion(w, 1, 0, 1, 0);
    } else {
        w->SetSourceRegister(1, kFileGeneral, offset.value, 0, kTypeUD);
    }
    return native->AppendInstruction(w->instruction);
}

// 871: a three-register parameter block whose words follow from comparing
// sources 0-3 with fixed values.
CompilerStatus Kind40Instruction9::EncodeParameterBlock(NativeCodeEmitter* native) {
    const uint32_t d = Destination(0).value;
    const uint32_t f = ExtraDestination(0).value;
    PlatformRecord platform;
    native->GetPlatformRecord(&platform);
    const bool family9 = platform.CoreFamily() == 9;
    KIND_TRY(ClearRegisters(native, d, 3));
    KIND_TRY(SetWord(native, d + 1, 1, family9 ? 0x0F000010u : 0x10u, nullptr));
    if (family9) {
        KIND_TRY(SetWord(native, d + 1, 3, 0x00AF0000u, nullptr));
        KIND_TRY(SetWord(native, d + 1, 7, 0x00C00000u, nullptr));
    }
    struct Or {
        uint8_t reg, element, sizeCode;
        uint32_t value;
    };
    struct Row {
        uint8_t source;
        uint32_t value;
        uint8_t count;
        Or ors[3];
    };
    static const Row kRows[] = {
        {0, 2, 1, {{0, 3, 0, 0x3F000000u}}},
        {0, 1, 1, {{0, 3, 0, 0x77000000u}}},
        {0, 0, 1, {{0, 3, 0, 0x7E000000u}}},
        {1, 1, 1, {{0, 3, 0, 0x00001000u}}},
        {1, 2, 1, {{0, 3, 0, 0x00003000u}}},
        {2, 1, 1, {{0, 3, 0, 0x00200000u}}},
        {3, 0, 3, {{0, 0, 1, 0xFFFEFFFEu}, {0, 5, 0, 0x14140000u}, {1, 2, 0, 0x00000101u}}},
        {3, 1, 3, {{0, 0, 1, 0xFFFCFFFCu}, {0, 5, 0, 0x18180000u}, {1, 2, 0, 0x00000404u}}},
        {3, 5, 3, {{0, 0, 1, 0xFFF4FFF0u}, {0, 5, 0, 0x28300000u}, {1, 2, 0, 0x00003030u}}},
    };
    CompilerStatus status = kStatusOk;
    for (const Row& row : kRows) {
        KIND_TRY(CompareScalar(native, Source(row.source), row.value, kConditionEqual, f));
        for (uint32_t k = 0; k < row.count; ++k) {
            const Or& o = row.ors[k];
            NativeInstructionWriter* w = BeginRegionInstruction(native, kOpOr, o.sizeCode, true);
            w->SetPredicate(1, 0);
            w->SetFlagRegister(f);
            w->SetDestinationRegister(kFileGeneral, d + o.reg, o.element, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, d + o.reg, o.element, kTypeUD);
            w->SetSourceImmediate(1, o.value, kTypeUD);
            status = native->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

// 872: a two-register constant block, filled unless source 0 is 1.
CompilerStatus Kind40Instruction9::EncodeConstantBlock(NativeCodeEmitter* native) {
    static const uint32_t kWords[12] = {0x01010101u, 0x10010101u, 0x0F0F0F0Fu, 0x100F0F0Fu,
                                        0x01010101u, 0x10010101u, 0x0F0F0F0Fu, 0x100F0F0Fu,
                                        0x01010101u, 0x10010101u, 0x0F0F0F0Fu, 0x000F0F0Fu};
    const uint32_t d = Destination(0).value;
    const uint32_t f = ExtraDestination(0).value;
    KIND_TRY(ClearRegisters(native, d, 2));
    KIND_TRY(SetWord(native, d, 0, 0x000F1001u, nullptr));
    KIND_TRY(CompareScalar(native, Source(0), 1, kConditionNotEqual, f));
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < 12; ++i) {
        status = SetWord(native, d + i / 8, i % 8, kWords[i], &f);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus CreateKind40Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t size, Kind40Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    Kind40Instruction* instruction = nullptr;
    if (family == 9)
        instruction = NewArenaInstruction<Kind40Instruction9>(arena, opcode, simdWidth);
    else if (family >= 10 && family <= 12)
        instruction = NewArenaInstruction<Kind40Instruction10>(arena, opcode, simdWidth);
    else
        return 6;
    return FinishKindInstruction(instruction, out, [size](Kind40Instruction* i) {
        return i->SetupKind40Operands(size, 1, 0);
    });
}

// ---- Family 10 ----

CompilerStatus Kind40Instruction10::SetupKind40Operands(uint32_t size, uint32_t a, uint32_t b) {
    if (opcode != 873) return Kind40Instruction9::SetupKind40Operands(size, a, b);
    sourceCount = 5;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = 3;
    for (uint32_t s = 1; s < 5; ++s) Source(s).registerCount = static_cast<uint8_t>(size);
    Destination(0).registerCount = 3;
    return status;
}

CompilerStatus Kind40Instruction10::Encode(IREmitter* emitter) {
    if (opcode != 873) return Kind40Instruction9::Encode(emitter);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    return EncodeHeaderOffsets(native);
}

CompilerStatus Kind40Instruction10::EncodeHeaderOffsets(NativeCodeEmitter* native) {
    const uint32_t d = Destination(0).value, a = Source(0).value;
    CompilerStatus status = kStatusOk;
    for (uint32_t k = 0; k < Source(0).registerCount; ++k) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 3, true);
        w->SetDestinationRegister(kFileGeneral, d + k, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, a + k, 0, kTypeUD);
        status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    // The four offsets go into words 4, 5, 0 and 1 of the first register.
    static const uint8_t kWords[4] = {4, 5, 0, 1};
    for (uint32_t k = 0; k < 4; ++k) {
        const IROperand& o = Source(1 + k);
        if (o.IsImmediate() && o.value == 0) continue;
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpAdd, 0, true);
        w->SetDestinationRegister(kFileGeneral, d, kWords[k], kTypeW);
        Scalar(w, 0, d, kWords[k], kTypeW);
        if (o.IsImmediate())
            w->SetSourceImmediate(1, o.value, kTypeUW);
        else
            Scalar(w, 1, o.value, 2 * (o.subRegister & 0x7F), kTypeW);
        status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}
