// Family-9 kind-42 memory messages (833-850): operand layout, the payload
// mapping for register allocation, constant folding, and the encoders: the
// payload moves (only where a source is not already in place), the OR of a
// register surface index into the descriptor and one SEND.
#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/send_descriptor_builder.h"
#include "compiler/native/surface_message_instruction.h"

namespace {

// Atomic operation codes of 839-850.
constexpr uint8_t kAtomicOperations[12] = {7, 5, 8, 10, 11, 12, 13, 1, 2, 3, 4, 14};

constexpr uint32_t kColumnBlockRead = 0;
constexpr uint32_t kColumnUnalignedBlockRead = 6;
constexpr uint32_t kColumnScatteredRead = 7;
constexpr uint32_t kColumnUntypedRead = 8;
constexpr uint32_t kColumnScatteredWrite = 8;
constexpr uint32_t kColumnUntypedWrite = 9;
constexpr uint32_t kColumnUntypedAtomic = 11;
constexpr uint32_t kSizeQuery = 10;
constexpr uint32_t kSamplerFunction = 2;

// The scattered forms' control: the element size in bytes, plus 1 at
// SIMD16; false for a size the message does not take.
bool ScatteredControl(uint32_t elementSize, uint32_t width, uint32_t* control) {
    if (!SurfaceElementSizeCode(elementSize, control)) return false;
    if (width == 16) *control += 1;
    return true;
}

}  // namespace

uint32_t Kind42Instruction9::GetLeadingRegisterCount() {
    if (opcode == 833 || opcode == 836) return 1;
    if (opcode == 834 || opcode == 835 || Between(opcode, 837, 850)) return headerFlag != 0 ? 1 : 0;
    return 0;
}

CompilerStatus Kind42Instruction9::SetupSurfaceOperands(uint32_t r, uint32_t unused) {
    if (!Between(opcode, 833, 850)) return Kind42Instruction::SetupSurfaceOperands(r, unused);
    wordD = r;
    const uint32_t h = headerFlag != 0 ? 1 : 0;
    const uint32_t g = ChannelCount();
    uint32_t sources = h + 3, destinations = 2, payload = h + 2 * r, result = r;
    bool header = h != 0;
    switch (opcode) {
        case 833:
            sources = 3;
            payload = r + 1;
            header = true;
            break;
        case 834:
        case 840:
            sources = h + 2;
            payload = h + r;
            break;
        case 835:
            sources = h + 2;
            payload = h + r;
            result = g * r;
            break;
        case 836:
            sources = 3;
            payload = 1;
            result = 0;
            header = true;
            break;
        case 837:
            destinations = 1;
            break;
        case 838:
            sources = h + g + 2;
            destinations = 1;
            payload = h + r * (g + 1);
            break;
        case 850:
            sources = h + 4;
            payload = h + 3 * r;
            break;
        default:
            break;
    }
    sourceCount = static_cast<uint8_t>(sources);
    extraSourceCount = opcode == 836 ? 0 : extraSources;
    destinationCount = static_cast<uint8_t>(destinations);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sourceCount; ++s)
        Source(s).registerCount = static_cast<uint8_t>(header && s == 0 ? 1 : r);
    // 836 keeps the default record for its result.
    if (destinations == 2 && result != 0)
        Destination(0).registerCount = static_cast<uint8_t>(result);
    Destination(destinations - 1).registerCount = static_cast<uint8_t>(payload);
    operandSize = static_cast<uint8_t>(payload);
    return status;
}

CompilerStatus Kind42Instruction9::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                            ConstantValueMap* map, SimplifyContext* context) {
    if (!Between(opcode, 819, 832))
        return IRInstruction::Simplify(replacement, table, map, context);
    *replacement = nullptr;
    // A surface index that is known becomes an immediate.
    if (sourceCount > 1 && !Source(1).IsImmediate()) {
        uint32_t found = 0, value = 0;
        ResolveSourceConstant(table, 1, &found, &value);
        if (found != 0) {
            if (table != nullptr) UnregisterSourceUse(1, table);
            IROperand& o = Source(1);
            o.value = value;
            o.registerCount = 0;
            o.flags = kOperandImmediate;
            surfaceFromProgram = 1;
        }
    }
    if (!IsReadModifyWrite()) return kStatusOk;
    const CompilerStatus status = FoldSourceConstants(this, headerFlag != 0 ? 2 : 1, table, map);
    if (!StatusSucceeded(status)) return status;
    // Adding the constant 1 is an increment.
    if (opcode == 821 && sourceCount > 3 && Source(3).IsImmediate() && Source(3).value == 1)
        opcode = 822;
    return kStatusOk;
}

bool Kind42Instruction9::FindNaturallyTiedSource(uint32_t i, uint32_t k, uint32_t* source,
                                                 uint32_t* reg) {
    if (!Between(opcode, 834, 850) || opcode == 836) return false;
    const uint32_t payload = (opcode == 837 || opcode == 838) ? 0 : 1;
    if (i != payload) return false;
    const uint32_t h = headerFlag != 0 ? 1 : 0;
    const uint32_t r = wordD;
    uint32_t s = 0, c = 0;
    if (h != 0 && k == 0) {
        s = 0;
        c = 0;
    } else if (opcode == 834 || opcode == 835) {
        s = 1 + h;
        c = k - h;
    } else {
        if (r == 0) return false;
        s = 1 + h + (k - h) / r;
        c = (k - h) % r;
    }
    if (s >= sourceCount || Source(s).IsImmediate() || Source(s).IsScalar()) return false;
    *source = s;
    *reg = c;
    return true;
}

uint32_t Kind42Instruction9::GetDestinationRegisterClass(uint32_t i, uint32_t k) {
    const uint32_t a = IsFixedRegisterDestination(i) && GetLeadingRegisterCount() != 0 ? 1 : 0;
    if (AllChannels() || k < a) return 1;
    if (simdWidth == 8) return channelGroup <= 3 ? 2u + channelGroup : 1u;
    if (simdWidth == 16) {
        if (channelGroup == 0) return 2 + ((k - a) & 1);
        if (channelGroup == 2) return 4 + ((k - a) & 1);
    }
    return 1;
}

// ---- Encoding ----

namespace {

// What every family-9 kind-42 encoder shares: the payload base, the header
// copy, the payload moves, the surface index and the SEND.
struct MemoryMessage {
    MemoryMessage(Kind42Instruction9* instruction, NativeCodeEmitter* emitter)
        : in(instruction),
          native(emitter),
          p(emitter->HardwareRegister(instruction->GetEmitDestinationRegister())),
          h(instruction->GetLeadingRegisterCount()),
          n(instruction->simdWidth == 16 ? 2 : 1),
          noMask(instruction->AllChannels() ? 1 : 0) {}

    uint32_t Reg(const IROperand& o) const { return native->HardwareRegister(o.value); }

    // MOV P:UD = source 0, eight channels without the mask; only when not
    // in place unless always.
    CompilerStatus HeaderCopy(bool always) {
        if (!always && !(h != 0 && in->LacksContiguousTiedSources(0, 1) != 0)) return kStatusOk;
        const IROperand& header = in->Source(0);
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 3, false);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, Reg(header), header.subRegister & 0x7F, kTypeUD);
        return native->AppendInstruction(w->instruction);
    }

    // MOV P + k = source s (immediates in immediateType with the operand's
    // packing); only when not in place unless always.
    CompilerStatus Move(uint32_t k, uint32_t s, uint32_t dstType, uint32_t srcType,
                        uint32_t immediateType, bool always, bool packing = true) {
        if (!always && in->LacksContiguousTiedSources(k, n) == 0) return kStatusOk;
        const IROperand& o = in->Source(s);
        NativeInstructionWriter* w = BeginRegionInstruction(
            native, kOpMove, ExecutionSizeCodeForWidth(in->simdWidth), false);
        w->SetChannelQuarter(in->channelGroup);
        w->SetMaskControlEnum(noMask);
        w->SetDestinationRegister(kFileGeneral, p + k, 0, dstType);
        if (o.IsImmediate()) {
            w->SetSourceImmediate(0, o.value, immediateType,
                                  packing ? KindPacking(o) : SourcePacking{});
        } else {
            w->SetSourceRegister(0, kFileGeneral, Reg(o), o.subRegister & 0x7F, srcType);
            if (o.IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
        }
        return native->AppendInstruction(w->instruction);
    }

    // MOV P.2:UD = an immediate or a scalar source, one channel.
    CompilerStatus HeaderWord(uint32_t value, const IROperand* source) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 0, false);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, p, 2, kTypeUD);
        if (source == nullptr) {
            w->SetSourceImmediate(0, value, kTypeUD);
        } else {
            w->SetSourceRegister(0, kFileGeneral, Reg(*source), source->subRegister & 0x7F,
                                 kTypeUD);
            EncodeSourceRegion(w, 0, 0, 1, 0);
        }
        return native->AppendInstruction(w->instruction);
    }

    // The binding index of the descriptor: the surface source's immediate,
    // or 0 with the register's index ORed in later.
    uint32_t Binding() const {
        const IROperand& surface = in->Source(h);
        return surface.IsImmediate() ? surface.value : 0;
    }

    // The OR of a register surface index into a0.0 (when there is one),
    // then the SEND. target >= 0 names the data-port target, else the
    // shared function is written.
    CompilerStatus Send(uint32_t descriptor, int32_t target, uint32_t function, bool response,
                        uint32_t sizeCode, uint32_t type, uint32_t payloadType, uint32_t maskMode) {
        const IROperand& surface = in->Source(h);
        const bool dynamic = !surface.IsImmediate();
        const uint32_t address = native->RegisterMap()->Encode(0x10, 0);
        if (dynamic) KIND_TRY(EmitClampedSurfaceDescriptor(native, in, h, descriptor));
        NativeInstructionWriter* w = native->RegionWriter();
        w->ResetToSend();
        w->SetOpcode(kOpSend);
        w->SetExecutionSize(sizeCode);
        w->SetChannelQuarter(in->channelGroup);
        w->SetMaskControlEnum(maskMode);
        if (in->extraSourceCount != 0) {
            w->SetFlagRegister(in->ExtraSource(0).value);
            w->SetPredicate(1, 0);
        }
        if (target >= 0)
            w->SetMessageTarget(static_cast<uint32_t>(target));
        else
            w->SetConditionOrFunction(function);
        if (response) {
            w->SetDestinationRegister(kFileGeneral, Reg(in->Destination(0)), 0, type);
        } else {
            w->SetDestinationArchitectureRegister(native->RegisterMap()->Encode(0, 0), 0);
            w->SetDestinationType(type);
        }
        w->SetSourceRegister(0, kFileGeneral, p, 0, payloadType);
        if (dynamic) {
            w->SetSourceArchitectureRegister(1, address, 0);
            EncodeSourceRegion(w, 1, 0, 1, 0);
        } else {
            w->SetSourceImmediate(1, descriptor, kTypeUD);
        }
        return native->AppendInstruction(w->instruction);
    }

    Kind42Instruction9* in;
    NativeCodeEmitter* native;
    uint32_t p;
    uint32_t h;
    uint32_t n;
    uint32_t noMask;
};

}  // namespace

CompilerStatus Kind42Instruction9::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    if (!Between(opcode, 833, 850)) return IRInstruction::Encode(emitter);
    if (opcode == 836) return EncodeBlockRead(native);
    if ((flags & 0x08) != 0 || (simdWidth != 8 && simdWidth != 16)) return kStatusFailed;
    switch (opcode) {
        case 833:
            return EncodeBufferSize(native);
        case 834:
        case 835:
            return EncodeRead(native);
        case 837:
        case 838:
            return EncodeWrite(native);
        default:
            return EncodeAtomic(native);
    }
}

// 833: the size of a buffer surface through the sampler's size query; only
// the first channel returns.
CompilerStatus Kind42Instruction9::EncodeBufferSize(NativeCodeEmitter* native) {
    MemoryMessage m(this, native);
    const bool wide = simdWidth == 16;
    KIND_TRY(m.HeaderCopy(true));
    KIND_TRY(m.HeaderWord(0xE000u, nullptr));
    KIND_TRY(m.Move(1, 2, kTypeUD, kTypeUD, kTypeUD, true, false));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildSamplerDescriptor(
        wide ? 3 : 2, Destination(0).registerCount, 1, wide ? 2 : 1, kSizeQuery, 0, m.Binding());
    const uint32_t type = wide ? kTypeUW : kTypeUD;
    return m.Send(descriptor, -1, kSamplerFunction, true, ExecutionSizeCodeForWidth(simdWidth),
                  type, kTypeUD, m.noMask);
}

// 834: scattered read of 1-, 2- or 4-byte values; 835: untyped read of the
// channels of the channel mask.
CompilerStatus Kind42Instruction9::EncodeRead(NativeCodeEmitter* native) {
    MemoryMessage m(this, native);
    uint32_t control = 0;
    if (opcode == 834) {
        if (!ScatteredControl(wordB, simdWidth, &control)) return kStatusFailed;
    } else {
        control = (~wordC & 15) | (simdWidth == 8 ? 0x20 : 0x10);
    }
    KIND_TRY(m.HeaderCopy(false));
    KIND_TRY(m.Move(m.h, m.h + 1, kTypeUD, kTypeUD, kTypeUD, false));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataReadDescriptor(
        m.h + m.n, Destination(0).registerCount, m.h,
        opcode == 834 ? kColumnScatteredRead : kColumnUntypedRead, control, 0,
        GetMessageTargetIndex(), m.Binding());
    return m.Send(descriptor, static_cast<int32_t>(GetMessageTargetIndex()), 0, true,
                  ExecutionSizeCodeForWidth(simdWidth), simdWidth == 8 ? kTypeUD : kTypeUW, kTypeUD,
                  m.noMask);
}

// 836: a block read of one register (two at SIMD16) at a uniform offset,
// aligned when the offset is a known multiple of 16 bytes.
CompilerStatus Kind42Instruction9::EncodeBlockRead(NativeCodeEmitter* native) {
    if (sourceCount < 3 || !Source(1).IsImmediate() || Source(0).IsImmediate() || !AllChannels())
        return kStatusFailed;
    uint32_t control, response, type, sizeCode;
    switch (simdWidth) {
        case 4:
            control = 0, response = 1, type = kTypeUD, sizeCode = 3;
            break;
        case 8:
            control = 2, response = 1, type = kTypeUD, sizeCode = 3;
            break;
        case 16:
            control = 3, response = 2, type = kTypeUW, sizeCode = 4;
            break;
        default:
            return kStatusFailed;
    }
    MemoryMessage m(this, native);
    const IROperand& offset = Source(2);
    const bool aligned = offset.IsImmediate() && (offset.value & 15) == 0;
    KIND_TRY(m.HeaderCopy(true));
    const uint32_t word = aligned ? offset.value >> 4 : offset.value;
    KIND_TRY(m.HeaderWord(word, offset.IsImmediate() ? nullptr : &offset));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataReadDescriptor(
        1, response, 1, aligned ? kColumnBlockRead : kColumnUnalignedBlockRead, control, 0,
        GetMessageTargetIndex(), Source(1).value);
    return m.Send(descriptor, static_cast<int32_t>(GetMessageTargetIndex()), 0, true, sizeCode,
                  type, kTypeUD, 1);
}

// 837: scattered write of 1-, 2- or 4-byte values; 838: untyped write of
// the channels of the channel mask.
CompilerStatus Kind42Instruction9::EncodeWrite(NativeCodeEmitter* native) {
    MemoryMessage m(this, native);
    const bool scattered = opcode == 837;
    if (sourceCount < m.h + 3 || Source(m.h + 2).IsImmediate()) return kStatusFailed;
    uint32_t control = 0;
    if (scattered) {
        if (!ScatteredControl(wordB, simdWidth, &control)) return kStatusFailed;
    } else {
        control = (~wordC & 15) | (simdWidth == 8 ? 0x20 : 0x10);
    }
    const uint32_t values = scattered ? 1 : ChannelCount();
    KIND_TRY(m.HeaderCopy(false));
    KIND_TRY(m.Move(m.h, m.h + 1, scattered ? kTypeD : kTypeUD, kTypeD,
                    scattered ? kTypeUD : kTypeD, false));
    for (uint32_t j = 0; j < values; ++j)
        KIND_TRY(m.Move(m.h + m.n * (j + 1), m.h + 2 + j, kTypeUD, kTypeUD, kTypeUD, false));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataWriteDescriptor(
        m.h + m.n * (values + 1), 0, m.h, 0, 0,
        scattered ? kColumnScatteredWrite : kColumnUntypedWrite, GetAtomicMessageType(), control,
        m.Binding());
    const uint32_t type = simdWidth == 8 ? kTypeUD : kTypeUW;
    return m.Send(descriptor, -1, GetSharedFunctionId(), false,
                  ExecutionSizeCodeForWidth(simdWidth), type, kTypeUD, m.noMask);
}

// 839-850: the untyped atomics; the result comes back when destination 0
// has registers.
CompilerStatus Kind42Instruction9::EncodeAtomic(NativeCodeEmitter* native) {
    MemoryMessage m(this, native);
    const bool returns = Destination(0).registerCount != 0;
    const uint32_t values = opcode == 840 ? 0 : opcode == 850 ? 2 : 1;
    uint32_t control = kAtomicOperations[opcode - 839];
    if (simdWidth == 8) control |= 0x10;
    if (returns) control |= 0x20;
    KIND_TRY(m.HeaderCopy(false));
    KIND_TRY(m.Move(m.h, m.h + 1, kTypeUD, kTypeD, kTypeD, false));
    for (uint32_t j = 0; j < values; ++j)
        KIND_TRY(m.Move(m.h + m.n * (j + 1), m.h + 2 + j, kTypeUD, kTypeUD, kTypeD, false));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataWriteDescriptor(
        m.h + m.n * (values + 1), returns ? Destination(0).registerCount : 0, m.h, 0, 0,
        kColumnUntypedAtomic, GetAtomicMessageType(), control, m.Binding());
    const uint32_t type = simdWidth == 8 ? kTypeUD : kTypeUW;
    return m.Send(descriptor, -1, GetSharedFunctionId(), returns,
                  ExecutionSizeCodeForWidth(simdWidth), type, type, m.noMask);
}

CompilerStatus CreateKind42Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerValue, uint8_t headerFlag,
                                       uint8_t extraSources, CompilerPlatformRecord platform,
                                       uint32_t wordA, uint32_t wordC, Kind42Instruction** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    Kind42Instruction* instruction = nullptr;
    if (family == 9)
        instruction = NewArenaInstruction<Kind42Instruction9>(arena, opcode, simdWidth, headerFlag,
                                                              extraSources, platform, wordA, wordC);
    else if (family == 12)
        instruction = NewArenaInstruction<Kind42Instruction12>(
            arena, opcode, simdWidth, headerFlag, extraSources, platform, wordA, wordC);
    else if (family == 11 || family == kNextCoreFamily)
        instruction = NewArenaInstruction<Kind42Instruction11>(
            arena, opcode, simdWidth, headerFlag, extraSources, platform, wordA, wordC);
    else if (IsKnownCoreFamily(family))
        instruction = NewArenaInstruction<Kind42Instruction10>(
            arena, opcode, simdWidth, headerFlag, extraSources, platform, wordA, wordC);
    else
        return kStatusFailed;
    return FinishKindInstruction(instruction, out, [registersPerValue](Kind42Instruction* i) {
        return i->SetupSurfaceOperands(registersPerValue, 0);
    });
}
