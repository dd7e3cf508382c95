#include "compiler/native/instrumentation_epilogue.h"

#include <cstring>

#include "compiler/native/encoding_constants.h"

namespace {

using IC = InstrumentationCode;
constexpr uint32_t kTimeClass = IC::kTimeClass;
constexpr uint32_t kStateClass = IC::kStateClass;
constexpr uint32_t kNullClass = IC::kNullClass;
constexpr uint32_t kVectorType = IC::kVectorType;
constexpr uint32_t kOffsetsHigh = IC::kOffsetsHigh;
constexpr uint32_t kOffsetsLow = IC::kOffsetsLow;
constexpr uint32_t kExpansionEndMarker = 0xDEADBEE4u;
constexpr uint32_t kRecordWriteOperation = 9;
constexpr uint32_t kRecordWriteControl = 46;
constexpr uint32_t kGatewayTarget = 3;

using Opd = InstrumentationCode::Operand;
Opd G(uint32_t reg, uint32_t element, uint32_t type) {
    return InstrumentationCode::G(reg, element, type);
}
Opd Imm(uint32_t value, uint32_t type) {
    return InstrumentationCode::Imm(value, type);
}

// The record write of the epilogues and the final write: three registers
// from payload, no response.
uint32_t RecordWriteDescriptor(const NativeCodeEmitter* emitter, uint32_t targetIndex,
                               uint32_t bindingIndex) {
    return emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        3, 0, 0, 0, 0, kRecordWriteOperation, targetIndex, kRecordWriteControl, bindingIndex);
}

// What every epilogue shares: the surface constants of the family.
struct Epilogue {
    Epilogue(NativeCodeEmitter* emitter, ChunkedBuffer* buffer)
        : c(emitter, buffer),
          T(emitter->GeneralRegisterCount()),
          target(InstrumentationMessageTarget(emitter)),
          targetIndex(InstrumentationTargetIndex(emitter)),
          binding(emitter->AddLayoutBaseD(0)) {}

    // Every epilogue instruction runs whatever the channel mask.
    void Begin(uint32_t opcode, uint32_t channels) {
        c.Begin(opcode, channels);
        c.w->SetMaskControlEnum(1);
    }
    bool Op(uint32_t opcode, uint32_t channels, const Opd& d, const Opd& s0) {
        Begin(opcode, channels);
        c.Dst(d);
        c.Src(0, s0);
        return c.Emit();
    }
    bool Op(uint32_t opcode, uint32_t channels, const Opd& d, const Opd& s0, const Opd& s1,
            bool broadcast = false) {
        Begin(opcode, channels);
        c.Dst(d);
        c.Src(0, s0);
        if (broadcast) c.Broadcast();
        c.Src(1, s1);
        return c.Emit();
    }
    bool Offsets(uint32_t reg) {
        return Op(kOpMove, 8, G(reg, 0, kTypeUD), Imm(kOffsetsHigh, kVectorType)) &&
               Op(kOpMove, 4, G(reg, 0, kTypeUD), Imm(kOffsetsLow, kVectorType));
    }
    bool Write(uint32_t payload) {
        c.Send(8, target, c.A(kNullClass, 0, kTypeUD), payload,
               RecordWriteDescriptor(c.emitter, targetIndex, binding));
        c.w->SetMaskControlEnum(1);
        return c.Emit();
    }
    // The record word: the state field, the tag's upper bits and 16.
    bool RecordWord(uint32_t reg, uint32_t tag) {
        return Op(kOpShr, 1, G(reg, 0, kTypeUD), c.A(kStateClass, 1, kTypeUW), Imm(8, kTypeUW)) &&
               Op(kOpOr, 1, G(reg, 0, kTypeUD), G(reg, 0, kTypeUD), Imm(tag & ~0xFFu, kTypeUD)) &&
               Op(kOpOr, 1, G(reg, 0, kTypeUD), G(reg, 0, kTypeUD), Imm(16, kTypeUD));
    }
    bool Marker(bool extended) {
        return !extended ||
               Op(kOpMove, 1, c.A(kTimeClass, 0, kTypeUD), Imm(kExpansionEndMarker, kTypeUD));
    }
    bool Increment(uint8_t appendFlag, uint32_t reg) {
        return appendFlag == 0 ||
               Op(kOpAdd, 1, G(reg, 0, kTypeUD), G(reg, 0, kTypeUD), Imm(1, kTypeUD));
    }
    CompilerStatus Final(uint8_t appendFlag, uint32_t limit, uint32_t payload) {
        if (appendFlag != 0)
            c.status = EmitFinalRecordWrite(limit, payload, 0, binding, target, targetIndex,
                                            c.emitter, c.w, c.buffer);
        return c.status;
    }

    InstrumentationCode c;
    uint32_t T;
    uint32_t target;
    uint32_t targetIndex;
    uint32_t binding;
};

}  // namespace

void InstrumentationCode::Begin(uint32_t opcode, uint32_t channels) {
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(InstrumentationCode::SizeCode(channels));
}

void EncodeGuardJump(NativeInstructionWriter* w, const ArchRegisterMap* map,
                     uint32_t destinationClass, uint32_t flag) {
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(InstrumentationCode::SizeCode(1));
    w->SetMaskControlEnum(1);
    w->SetFlagRegister(flag);
    w->SetConditionOrFunction(0);
    w->SetPredicate(1, 0);
    w->SetDestinationRegister(kFileArchitecture, map->Encode(destinationClass, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, map->Encode(kIpClass, 0), 0, kTypeUD);
    w->SetSourceImmediate(1, 0xAABBCCDDu, kTypeUD);
}

void InstrumentationCode::Dst(const Operand& d) {
    w->SetDestinationRegister(d.file, d.reg, d.element, d.type);
}

void InstrumentationCode::Src(uint32_t n, const Operand& s) {
    if (s.file == kFileImmediate)
        w->SetSourceImmediate(n, s.reg, s.type);
    else
        w->SetSourceRegister(n, s.file, s.reg, s.element, s.type);
}

void InstrumentationCode::Op(uint32_t opcode, uint32_t channels, const Operand& d,
                             const Operand& s0) {
    Begin(opcode, channels);
    Dst(d);
    Src(0, s0);
}

void InstrumentationCode::Op(uint32_t opcode, uint32_t channels, const Operand& d,
                             const Operand& s0, const Operand& s1) {
    Op(opcode, channels, d, s0);
    Src(1, s1);
}

void InstrumentationCode::Send(uint32_t channels, uint32_t target, const Operand& d,
                               uint32_t payload, uint32_t descriptor) {
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(InstrumentationCode::SizeCode(channels));
    w->SetConditionOrFunction(target);
    Dst(d);
    w->SetSourceRegister(0, kFileGeneral, payload, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
}

bool InstrumentationCode::Emit() {
    if (buffer == nullptr) {
        status = emitter->AppendInstruction(w->instruction);
        return StatusSucceeded(status);
    }
    uint8_t* at = buffer->Reserve(kNativeInstructionBytes);
    if (at == nullptr) {
        status = kStatusOutOfMemory;
        return false;
    }
    memcpy(at, w->instruction, kNativeInstructionBytes);
    status = kStatusOk;
    return true;
}

uint32_t InstrumentationMessageTarget(const NativeCodeEmitter* emitter) {
    return emitter->CoreFamily() == 9 ? 10 : 12;
}

uint32_t InstrumentationTargetIndex(const NativeCodeEmitter* emitter) {
    return emitter->CoreFamily() == 12 ? 4 : 6;
}

CompilerStatus EmitFinalRecordWrite(uint32_t limit, uint32_t R, uint32_t flagSelector,
                                    uint32_t bindingIndex, uint32_t messageTarget,
                                    uint32_t targetIndex, NativeCodeEmitter* emitter,
                                    NativeInstructionWriter* writer, ChunkedBuffer* codeBuffer) {
    InstrumentationCode c(emitter, codeBuffer);
    c.w = writer;
    auto begin = [&](uint32_t opcode) {
        c.Begin(opcode, 1);
        c.w->SetMaskControlEnum(1);
    };
    // Threads past the limit jump over the five instructions that follow the
    // add (the add counts from its own address).
    begin(kOpCompare);
    c.w->SetConditionOrFunction(kConditionGreater);
    c.w->SetFlagRegister(flagSelector);
    c.Dst(c.A(kNullClass, 0, kTypeUD));
    c.Src(0, G(R, 0, kTypeUD));
    c.Src(1, Imm(limit, kTypeUD));
    if (!c.Emit()) return c.status;
    begin(kOpAdd);
    c.w->SetFlagRegister(0);
    c.w->SetConditionOrFunction(0);
    c.w->SetPredicate(1, 0);
    c.Dst(c.A(kIpClass, 0, kTypeUD));
    c.Src(0, c.A(kIpClass, 0, kTypeUD));
    c.Src(1, Imm(96, kTypeUD));
    if (!c.Emit()) return c.status;
    begin(kOpMove);
    c.Dst(G(R + 1, 0, kTypeUD));
    c.Src(0, Imm(0, kTypeUD));
    if (!c.Emit()) return c.status;
    c.Send(1, kGatewayTarget, G(R + 2, 0, kTypeUD), R + 1,
           emitter->DescriptorBuilder()->BuildGatewayDescriptorEot(1, 1, 0, 0, 1, 3));
    c.w->SetMaskControl(1);
    if (!c.Emit()) return c.status;
    begin(kOpMove);
    c.Dst(G(R + 2, 0, kTypeUD));
    c.Src(0, G(R + 2, 5, kTypeUD));
    if (!c.Emit()) return c.status;
    begin(kOpMove);
    c.Dst(G(R, 0, kTypeUD));
    c.Src(0, Imm(0, kTypeUD));
    if (!c.Emit()) return c.status;
    c.Send(1, messageTarget, c.A(kNullClass, 0, kTypeUD), R,
           RecordWriteDescriptor(emitter, targetIndex, bindingIndex));
    c.w->SetMaskControlEnum(1);
    c.Emit();
    return c.status;
}

CompilerStatus AppendEpilogueMode1(uint8_t appendFlag, uint32_t tag, NativeCodeEmitter* emitter,
                                   ChunkedBuffer* codeBuffer) {
    Epilogue e(emitter, codeBuffer);
    const uint32_t A = e.T - 1, B = e.T - 2, C = e.T - 3;
    const Opd time0 = e.c.A(kTimeClass, 0, kTypeUD);
    const bool ok = e.Op(kOpMove, 2, G(A, 4, kTypeUD), time0) &&
                    e.Op(kOpMove, 1, G(A, 11, kTypeUB), e.c.A(kTimeClass, 8, kTypeUB)) &&
                    e.Op(kOpMove, 1, G(A, 3, kTypeUD), Imm(tag >> 4, kTypeUD)) &&
                    e.Op(kOpMove, 1, G(A, 7, kTypeUD), e.c.A(kStateClass, 0, kTypeUD)) &&
                    e.Op(kOpMove, 1, G(A, 2, kTypeUD), Imm(8, kTypeUW)) &&
                    e.Op(kOpMove, 1, G(A, 6, kTypeUD), e.c.A(kStateClass, 2, kTypeUD)) &&
                    e.Increment(appendFlag, C) &&
                    e.Op(kOpShl, 8, G(C, 0, kTypeUD), G(C, 0, kTypeUD), Imm(3, kTypeUD), true) &&
                    e.Offsets(B) &&
                    e.Op(kOpAdd, 8, G(C, 0, kTypeUD), G(C, 0, kTypeUD), G(B, 0, kTypeUD)) &&
                    e.Op(kOpMove, 8, G(B, 0, kTypeUD), Imm(0, kTypeUD)) && e.Write(C);
    if (!ok) return e.c.status & ~1u;
    return e.Final(appendFlag, 32, C);
}

CompilerStatus AppendEpilogueModes2And3(uint8_t appendFlag, uint32_t tag, bool extended,
                                        NativeCodeEmitter* emitter, ChunkedBuffer* codeBuffer) {
    Epilogue e(emitter, codeBuffer);
    const uint32_t P = e.T - 4, Q = e.T - 3, S = e.T - 2, L = e.T - 1;
    const bool ok =
        e.Marker(extended) && e.Increment(appendFlag, S) &&
        e.Op(kOpShl, 1, G(P, 0, kTypeUD), G(S, 0, kTypeUD), Imm(4, kTypeUD)) && e.Offsets(Q) &&
        e.Op(kOpAdd, 8, G(P, 0, kTypeUD), G(P, 0, kTypeUD), G(Q, 0, kTypeUD), true) &&
        e.RecordWord(S, tag) && e.Op(kOpMove, 1, G(S, 4, kTypeUW), e.c.A(kTimeClass, 0, kTypeUW)) &&
        e.Op(kOpMove, 1, G(S, 5, kTypeUW), e.c.A(kStateClass, 0, kTypeUW)) &&
        e.Op(kOpMove, 8, G(Q, 0, kTypeUD), Imm(0, kTypeUD)) && e.Write(P) &&
        e.Op(kOpAdd, 8, G(P, 0, kTypeUD), G(P, 0, kTypeUD), Imm(8, kTypeUD)) &&
        e.Op(kOpMove, 8, G(S, 0, kTypeUD), G(L, 0, kTypeUD)) && e.Write(P);
    if (!ok) return e.c.status & ~1u;
    return e.Final(appendFlag, 64, P);
}

CompilerStatus AppendEpilogueModes4And5(uint8_t appendFlag, uint32_t tag, bool extended,
                                        NativeCodeEmitter* emitter, ChunkedBuffer* codeBuffer) {
    Epilogue e(emitter, codeBuffer);
    const uint32_t P = e.T - 5, Q = e.T - 4, S = e.T - 3;
    auto next = [&](uint32_t from) {
        return e.Op(kOpAdd, 8, G(P, 0, kTypeUD), G(P, 0, kTypeUD), Imm(8, kTypeUD)) &&
               e.Op(kOpMove, 8, G(S, 0, kTypeUD), G(from, 0, kTypeUD)) && e.Write(P);
    };
    const bool ok = e.Marker(extended) && e.Increment(appendFlag, S) &&
                    e.Op(kOpMultiply, 1, G(P, 0, kTypeUD), G(S, 0, kTypeUD), Imm(24, kTypeUD)) &&
                    e.Offsets(Q) &&
                    e.Op(kOpAdd, 8, G(P, 0, kTypeUD), G(P, 0, kTypeUD), G(Q, 0, kTypeUD), true) &&
                    e.RecordWord(S, tag) &&
                    e.Op(kOpMove, 1, G(S, 2, kTypeUW), e.c.A(kStateClass, 0, kTypeUW)) &&
                    e.Op(kOpMove, 1, G(S, 3, kTypeUW), e.c.A(kStateClass, 4, kTypeUW)) &&
                    e.Op(kOpMove, 1, G(S, 3, kTypeUD), e.c.A(kTimeClass, 0, kTypeUD)) &&
                    e.Op(kOpMove, 8, G(Q, 0, kTypeUD), Imm(0, kTypeUD)) && e.Write(P) &&
                    next(e.T - 2) && next(e.T - 1);
    if (!ok) return e.c.status & ~1u;
    return e.Final(appendFlag, 96, P);
}
