// Family-11 kind-42 memory messages with 64-bit addresses (851-867): their
// operand layout, the payload mapping for register allocation and the
// encoders: address and data moves where a source is not already in place,
// then one SEND. A register surface index is ORed into the descriptor at run
// time.
#include <bit>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/ir/native_sequence.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/send_descriptor_builder.h"
#include "compiler/native/surface_message_instruction.h"

namespace {

constexpr uint32_t kKindElementRead = 11;
constexpr uint32_t kKindChannelRead = 10;
constexpr uint32_t kIndexElementWrite = 19;
constexpr uint32_t kIndexChannelWrite = 18;
constexpr uint32_t kIndexUpdate = 20;
constexpr uint32_t kIndexLaterUpdate = 25;
constexpr uint32_t kIndexTyped = 23;

// The operation codes of 857-867.
constexpr uint8_t kUpdateCodes[11] = {0x27, 0x28, 0x2A, 0x2B, 0x2C, 0x2D,
                                      0x21, 0x22, 0x23, 0x24, 0x2E};

// The register counts a set-up gives the sources and destinations.
struct OperandLayout {
    uint32_t sources[24] = {};
    uint32_t sourceCount = 0;
    uint32_t destinations[24] = {};
    uint32_t destinationCount = 0;
    void Source(uint32_t registers) {
        if (sourceCount < 24) sources[sourceCount++] = registers;
    }
    void Result(uint32_t registers) {
        if (destinationCount < 24) destinations[destinationCount++] = registers;
    }
    // Allocates the operands of the layout; payload: whether the last
    // destination is the message payload.
    CompilerStatus Apply(Kind42Instruction* in, uint32_t extra, bool payload) const {
        in->sourceCount = static_cast<uint8_t>(sourceCount);
        in->extraSourceCount = static_cast<uint8_t>(extra);
        in->destinationCount = static_cast<uint8_t>(destinationCount);
        const CompilerStatus status = in->AllocateOperands();
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t s = 0; s < sourceCount; ++s)
            in->Source(s).registerCount = static_cast<uint8_t>(sources[s]);
        for (uint32_t d = 0; d < destinationCount; ++d)
            in->Destination(d).registerCount = static_cast<uint8_t>(destinations[d]);
        in->operandSize = payload && destinationCount != 0
                              ? static_cast<uint8_t>(destinations[destinationCount - 1])
                              : 0;
        return status;
    }
};

}  // namespace

CompilerStatus Kind42Instruction11::SetupSurfaceOperands(uint32_t u, uint32_t unused) {
    if (!Between(851, 867)) return Kind42Instruction10::SetupSurfaceOperands(u, unused);
    wordD = u;
    const uint32_t n = ChannelCount();
    const bool narrow = simdWidth <= 8;
    if (!narrow && Between(857, 867)) return kStatusFailed;
    // Source register counts: the surface, the address (one source of 2u at
    // SIMD8 or less, two halves of u above), then the data.
    OperandLayout layout;
    auto add = [&](uint32_t registers) { layout.Source(registers); };
    auto result = [&](uint32_t registers) { layout.Result(registers); };
    if (opcode == 851 || opcode == 852) {
        add(1);
        flag = 0;
    }
    if (narrow) {
        add(u);
        add(2 * u);
    } else {
        add(1);
        add(u);
        add(u);
    }
    switch (opcode) {
        case 851:
            for (uint32_t j = 0; j < n; ++j) result(u);
            break;
        case 852:
            for (uint32_t j = 0; j < n; ++j) add(u);
            break;
        case 853:
            result(u);
            result(2 * u);
            break;
        case 854:
            result(n * u);
            result(2 * u);
            break;
        case 855:
            add(u);
            result(3 * u);
            break;
        case 856:
            for (uint32_t j = 0; j < n; ++j) add(u);
            result((n + 2) * u);
            break;
        case 867:
            add(u);
            add(u);
            result(u);
            result(4 * u);
            break;
        default:  // 857-866
            add(u);
            result(u);
            result(3 * u);
            break;
    }
    // The payload is the last destination of the messages that send one.
    return layout.Apply(this, extraSources, Between(853, 867));
}

bool Kind42Instruction11::FindNaturallyTiedSource(uint32_t d, uint32_t r, uint32_t* source,
                                                  uint32_t* reg) {
    if (!Between(853, 867)) return Kind42Instruction10::FindNaturallyTiedSource(d, r, source, reg);
    const uint32_t u = wordD;
    uint32_t s = 0, offset = 0;
    if (opcode == 853 || opcode == 854) {
        if (d != 1 || u == 0) return false;
        s = r < 2 ? 1 : 2;
        offset = r < 2 ? r : r % u;
    } else if (opcode == 855 || opcode == 856) {
        if (d != 0) return false;
        if (u == 1) {
            s = r < 2 ? 1 : r;
            offset = r < 2 ? r : 0;
        } else if (u == 2) {
            s = r < 2 ? 1 : r / 2 + 1;
            offset = r < 2 ? r : r % 2;
        } else {
            return false;
        }
    } else {
        if (d != 1 || u != 1) return false;
        s = r < 2 ? 1 : r;
        offset = r < 2 ? r : 0;
    }
    if (s >= sourceCount || Source(s).IsImmediate() || Source(s).IsScalar()) return false;
    *source = s;
    *reg = offset;
    return true;
}

bool Kind42Instruction11::IsAddressPayloadPosition(uint32_t d, uint32_t r) {
    if (Between(857, 867)) return d == 1 && r < 2 * wordD;
    if (opcode == 855 || opcode == 856) return d == 0 && r < 2 * wordD;
    if (opcode == 853 || opcode == 854) return d == 1;
    return false;
}

uint32_t Kind42Instruction11::GetDestinationRegisterClass(uint32_t d, uint32_t r) {
    const uint32_t l = IsFixedRegisterDestination(d) && GetLeadingRegisterCount() != 0 ? 1 : 0;
    if (AllChannels() || r < l) return 1;
    if (IsAddressPayloadPosition(d, r))
        return channelGroup <= 3 ? 12u + 2u * channelGroup + (r != 0 ? 1u : 0u) : 1u;
    return Kind42Instruction10::GetDestinationRegisterClass(d, r);
}

CompilerStatus Kind42Instruction11::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                             ConstantValueMap* map, SimplifyContext* context) {
    if (!Between(839, 850)) return Kind42Instruction10::Simplify(replacement, table, map, context);
    *replacement = nullptr;
    const uint32_t h = GetLeadingRegisterCount() != 0 ? 1 : 0;
    // The data of the add follows the surface and the address.
    const uint32_t data = h + 2;
    if (opcode == 839 && data < sourceCount && !Source(data).IsImmediate()) {
        uint32_t known = 0, value = 0;
        const CompilerStatus status =
            GetSourceConstantValue(data, 6, false, false, map, &known, &value);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (known != 0 && value == 1) {
            Kind42Instruction* made = nullptr;
            const CompilerStatus created =
                CreateKind42Instruction(arena, 840, simdWidth, simdWidth < 16 ? 1 : 2, headerFlag,
                                        extraSources, platform, wordA, 1, &made);
            if (!StatusSucceeded(created) || made == nullptr) return created & ~1u;
            made->channelGroup = channelGroup;
            made->flags = flags;
            for (uint32_t s = 0; s < made->sourceCount && s < sourceCount; ++s)
                TakeOperandKeepingCount(made->Source(s), Source(s));
            for (uint32_t e = 0; e < made->extraSourceCount && e < extraSourceCount; ++e)
                made->ExtraSource(e) = ExtraSource(e);
            for (uint32_t d = 0; d < made->destinationCount && d < destinationCount; ++d)
                TakeOperandKeepingCount(made->Destination(d), Destination(d));
            if (table != nullptr) {
                const CompilerStatus registered = made->RegisterInUseDefTable(table);
                if (!StatusSucceeded(registered)) {
                    IRInstruction* held = made;
                    ReleaseInstructionReference(&held);
                    return registered & ~1u;
                }
            }
            *replacement = made;
        }
    }
    return FoldSourceConstants(this, h != 0 ? 2 : 1, table, map);
}

CompilerStatus Kind42Instruction11::MarkFlagUnlessSourceInSet(const BitSet& set) {
    if (opcode != 851 && opcode != 852) return Kind42Instruction10::MarkFlagUnlessSourceInSet(set);
    const uint32_t parts = simdWidth == 8 ? 1 : simdWidth == 16 ? 2 : 0;
    for (uint32_t k = 0; k < parts && 2 + k < sourceCount; ++k) {
        const IROperand& a = Source(2 + k);
        if (a.registerCount != 0 && a.value < set.Size() && set.TestBit(a.value)) return kStatusOk;
    }
    flag = 1;
    return kStatusOk;
}

CompilerStatus Kind42Instruction11::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    if (Between(853, 856)) return EncodeWideAddressMessage(native);
    if (Between(857, 867)) return EncodeWideAddressUpdate(native);
    return Kind42Instruction10::Encode(emitter);
}

namespace {

// The payload moves and the SEND of a family-11 kind-42 message.
struct WideAddressMessage {
    WideAddressMessage(Kind42Instruction11* in, NativeCodeEmitter* native)
        : in(in),
          q(in, native),
          p(native->HardwareRegister(in->GetEmitDestinationRegister())),
          k(in->simdWidth == 16 ? 2 : 1),
          mask(in->AllChannels() ? 1 : 0) {}

    // MOV P + offset <- source s, only where the payload is not already in
    // place.
    CompilerStatus Move(uint32_t offset, uint32_t registers, uint32_t s, uint32_t sizeCode,
                        uint32_t quarter, uint32_t dstType, uint32_t srcType, bool address) {
        if (in->LacksContiguousTiedSources(offset, registers) == 0) return kStatusOk;
        const IROperand& o = in->Source(s);
        q.Begin(kOpMove, sizeCode, quarter);
        q.Mask(mask);
        q.Dst(p + offset, 0, dstType);
        if (o.IsImmediate()) {
            q.SrcImm(0, o.value, srcType, KindPacking(o));
        } else if (o.IsScalar()) {
            q.SrcScalar(0, q.Reg(o), o.subRegister & 0x7F, srcType);
        } else if (address) {
            q.Src(0, q.Reg(o), o.subRegister & 0x7F, srcType, 4, 4, 1);
        } else {
            q.Src(0, q.Reg(o), o.subRegister & 0x7F, srcType);
        }
        return q.Append();
    }

    // The address: one 8-channel move at SIMD8, two halves at SIMD16.
    CompilerStatus Address(uint32_t type) {
        const uint32_t s = in->Source(1).registerCount;
        const uint32_t quarter = in->channelGroup;
        if (k == 1) return Move(0, s, 1, 3, 0, kTypeUQ, type, true);
        KIND_TRY(Move(0, s, 1, 3, quarter == 2 ? 2 : 0, kTypeUQ, type, true));
        const uint32_t second = quarter == 0 ? 1 : quarter == 1 ? 0 : quarter == 2 ? 3 : 0;
        return Move(s, in->Source(2).registerCount, 2, 3, second, kTypeUQ, type, true);
    }

    // The OR of a register surface index into a0.0, then the SEND: to a
    // data-port read target (read) or a shared function (write).
    CompilerStatus Send(uint32_t descriptor, bool read, uint32_t target, bool response,
                        uint32_t responseType, uint32_t payloadElement, bool predicated = false,
                        uint32_t payloadType = kTypeUD) {
        NativeCodeEmitter* native = q.emitter;
        const IROperand& surface = in->Source(surfaceSource);
        const bool dynamic = !surface.IsImmediate();
        if (dynamic) KIND_TRY(EmitClampedSurfaceDescriptor(native, in, surfaceSource, descriptor));
        NativeInstructionWriter* w = q.w;
        w->ResetToSend();
        w->SetOpcode(kOpSend);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
        w->SetChannelQuarter(in->channelGroup);
        w->SetMaskControlEnum(mask);
        if (predicated && in->extraSourceCount != 0) {
            w->SetFlagRegister(in->ExtraSource(0).value);
            w->SetPredicate(1, 0);
        }
        if (read)
            w->SetMessageTarget(target);
        else
            w->SetConditionOrFunction(target);
        if (response) {
            w->SetDestinationRegister(kFileGeneral, q.Reg(in->Destination(0)), 0, responseType);
        } else {
            w->SetDestinationArchitectureRegister(native->RegisterMap()->Encode(kArchNull, 0), 0);
            w->SetDestinationType(responseType);
        }
        w->SetSourceRegister(0, kFileGeneral, p, payloadElement, payloadType);
        if (extended >= 0) w->SetExtendedDescriptor(static_cast<uint32_t>(extended) & 0xFFFF);
        if (dynamic) {
            w->SetSourceArchitectureRegister(1, native->RegisterMap()->Encode(kArchAddress, 0), 0);
            EncodeSourceRegion(w, 1, 0, 1, 0);
        } else {
            w->SetSourceImmediate(1, descriptor, kTypeUD);
        }
        return q.Append();
    }

    uint32_t Binding() const {
        const IROperand& surface = in->Source(surfaceSource);
        return surface.IsImmediate() ? surface.value : 0;
    }

    // One channel of the header, whatever the channel mask: P element e <-
    // an immediate, or a source at its element plus next.
    CompilerStatus HeaderElement(uint32_t e, const IROperand* source, uint32_t value,
                                 uint32_t next = 0) {
        q.Begin(kOpMove, 0, 0);
        q.Mask(1);
        q.Dst(p, e, kTypeUD);
        if (source == nullptr)
            q.SrcImm(0, value, kTypeUD);
        else
            q.SrcScalar(0, q.Reg(*source), (source->subRegister & 0x7F) + next, kTypeUD);
        return q.Append();
    }

    Kind42Instruction11* in;
    NativeSequence q;
    uint32_t p;
    uint32_t k;
    uint32_t mask;
    uint32_t surfaceSource = 0;
    int32_t extended = -1;
};

}  // namespace

// 853/854: reads by element size or channel mask; 855/856: the writes.
CompilerStatus Kind42Instruction11::EncodeWideAddressMessage(NativeCodeEmitter* native) {
    if ((flags & 0x08) != 0 || (simdWidth != 8 && simdWidth != 16)) return kStatusFailed;
    WideAddressMessage m(this, native);
    const uint32_t k = m.k;
    const uint32_t first = k == 2 ? 3 : 2;  // the first data source
    const bool read = opcode == 853 || opcode == 854;
    const bool byChannel = opcode == 854 || opcode == 856;
    if (sourceCount < first || Source(1).IsImmediate() || (k == 2 && Source(2).IsImmediate()))
        return kStatusFailed;
    // Only the element-size read takes a surface index in a register.
    if (opcode != 853 && !Source(0).IsImmediate()) return kStatusFailed;
    const uint32_t values = opcode == 855 ? 1 : opcode == 856 ? ChannelCount() : 0;
    if (values != 0 && (sourceCount < first + values || Source(first).IsImmediate()))
        return kStatusFailed;
    uint32_t control = 0;
    if (byChannel)
        control = (~wordC & 15) | (simdWidth == 8 ? 0x20u : 0x10u);
    else if (!SurfaceElementSizeCode(wordB, &control))
        return kStatusFailed;
    else if (simdWidth == 16)
        control += platform.CoreFamily() == 12 ? 1 : 0x10;
    const uint32_t s = Source(1).registerCount;
    const uint32_t address = k * s;
    KIND_TRY(m.Address(opcode == 856 ? kTypeQ : kTypeUQ));
    for (uint32_t j = 0; j < values; ++j)
        KIND_TRY(m.Move(address + j * k, k, first + j, ExecutionSizeCodeForWidth(simdWidth),
                        channelGroup, kTypeUD, kTypeUD, false));
    SendDescriptorBuilder* builder = native->DescriptorBuilder();
    const uint32_t type = simdWidth == 8 ? kTypeUD : kTypeUW;
    if (read) {
        const uint32_t target = GetMessageTargetIndex();
        const uint32_t response = opcode == 853 ? k : Destination(0).registerCount;
        const uint32_t descriptor = builder->BuildDataReadDescriptor(
            address, response, 0, opcode == 853 ? kKindElementRead : kKindChannelRead, control, 0,
            target, m.Binding());
        return m.Send(descriptor, true, target, true, type, Source(1).subRegister & 0x7F);
    }
    const uint32_t descriptor = builder->BuildDataWriteDescriptor(
        address + values * k, 0, 0, 0, 0, byChannel ? kIndexChannelWrite : kIndexElementWrite,
        GetAtomicMessageType(), control, m.Binding());
    return m.Send(descriptor, false, GetSharedFunctionId(), false, type, 0);
}

// 857-867 (and 889-891 on family 12): read-modify-write at SIMD8 with the
// old value returned.
CompilerStatus Kind42Instruction11::EncodeWideAddressUpdate(NativeCodeEmitter* native) {
    const bool later = opcode >= 889 && opcode <= 891;
    if (!later && !Between(857, 867)) return kStatusFailed;
    const uint32_t data = opcode == 867 || opcode == 891 ? 2 : 1;
    if (simdWidth != 8 || sourceCount < 2 + data || !Source(0).IsImmediate()) return kStatusFailed;
    for (uint32_t s = 1; s < 2 + data; ++s)
        if (Source(s).IsImmediate()) return kStatusFailed;
    WideAddressMessage m(this, native);
    KIND_TRY(m.Address(kTypeUQ));
    for (uint32_t j = 0; j < data; ++j)
        KIND_TRY(m.Move(2 + j, 1, 2 + j, 3, channelGroup, kTypeUD, kTypeUD, false));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataWriteDescriptor(
        2 + data, 1, 0, 0, 0, later ? kIndexLaterUpdate : kIndexUpdate, GetAtomicMessageType(),
        later ? 0x21 + (opcode - 889) : kUpdateCodes[opcode - 857], m.Binding());
    return m.Send(descriptor, false, GetSharedFunctionId(), true, kTypeUD, 0, true);
}

// ---- Family 12 -------------------------------------------------------------

uint32_t Kind42Instruction12::GetLeadingRegisterCount() {
    if (HasHeaderForm()) return 1;
    if (Between(886, 888)) return headerFlag;
    if (Between(889, 891)) return 0;
    return Kind42Instruction11::GetLeadingRegisterCount();
}

uint32_t Kind42Instruction12::GetAtomicMessageType() {
    if (opcode == 877 || opcode == 879 || opcode == 883 || opcode == 885) return 5;
    return Between(838, 850) || Between(855, 867) || Between(886, 891) ? 4 : 0;
}

CompilerStatus Kind42Instruction12::SetupSurfaceOperands(uint32_t u, uint32_t unused) {
    if (!Between(874, 891)) return Kind42Instruction11::SetupSurfaceOperands(u, unused);
    wordD = u;
    const uint32_t n = ChannelCount();
    OperandLayout layout;
    auto add = [&](uint32_t registers) { layout.Source(registers); };
    auto result = [&](uint32_t registers) { layout.Result(registers); };
    uint32_t extra = extraSources;
    if (Between(874, 885)) {
        // Header, surface, header words, offsets, header value, extended
        // descriptor, then the data.
        const uint32_t form = (opcode - 874) % 6;
        for (uint32_t r : {1u, 1u, opcode >= 880 ? 2 * u : u, u, 1u, 1u}) add(r);
        switch (form) {
            case 0:  // one destination a channel
                for (uint32_t j = 0; j < n; ++j) result(u);
                break;
            case 1:
                for (uint32_t j = 0; j < n; ++j) add(u);
                break;
            case 2:
                result(u);
                result(u + 1);
                break;
            case 3:
                add(u);
                result(2 * u + 1);
                break;
            case 4:
                result(n * u);
                result(u + 1);
                break;
            default:
                for (uint32_t j = 0; j < n; ++j) add(u);
                result((n + 1) * u + 1);
                break;
        }
    } else if (Between(886, 888)) {
        const uint32_t l = headerFlag;
        const uint32_t values = opcode == 888 ? 4 : 3;
        for (uint32_t s = 0; s < l; ++s) add(1);
        for (uint32_t s = 0; s < values; ++s) add(u);
        extra = 0;
        result(u);
        result(l + (values - 1) * u);
    } else {
        if (simdWidth > 8) return kStatusFailed;
        add(u);
        add(2 * u);
        add(u);
        if (opcode == 891) add(u);
        result(u);
        result((opcode == 891 ? 4 : 3) * u);
    }
    // 874, 875, 880 and 881 send no payload of their own.
    const bool payload = opcode != 874 && opcode != 875 && opcode != 880 && opcode != 881;
    return layout.Apply(this, extra, payload);
}

bool Kind42Instruction12::FindNaturallyTiedSource(uint32_t d, uint32_t r, uint32_t* source,
                                                  uint32_t* reg) {
    const uint32_t u = wordD;
    uint32_t s = 0, offset = 0;
    switch (opcode) {
        case 876:
        case 878:
        case 882:
        case 884:
            if (d != 1 || r < 1) return false;
            s = 3;
            offset = r - 1;
            break;
        case 877:
        case 883:
        case 879:
        case 885:
            if (d != 0 || r < 1 || u == 0) return false;
            if (r <= u) {
                s = 3;
                offset = r - 1;
            } else if (opcode == 877 || opcode == 883) {
                s = 6;
                offset = r - 1 - u;
            } else {
                s = (r - 1 - u) / u + 6;
                offset = (r - 1 - u) % u;
            }
            break;
        case 880:
        case 881:
            return false;
        case 886:
        case 887:
        case 888:
            if (d != 1 || u == 0) return false;
            if (GetLeadingRegisterCount() == 0) {
                s = r / u + 1;
                offset = r % u;
            } else if (r == 0) {
                s = 0;
                offset = 0;
            } else {
                s = (r - 1) / u + 2;
                offset = (r - 1) % u;
            }
            break;
        case 889:
        case 890:
        case 891:
            if (d != 1 || u != 1) return false;
            s = r < 2 ? 1 : r;
            offset = r < 2 ? r : 0;
            break;
        default:
            return Kind42Instruction11::FindNaturallyTiedSource(d, r, source, reg);
    }
    if (s >= sourceCount || Source(s).IsImmediate() || Source(s).IsScalar()) return false;
    *source = s;
    *reg = offset;
    return true;
}

uint32_t Kind42Instruction12::LacksContiguousTiedSources(uint32_t first, uint32_t n) {
    if (HasHeaderForm() && n == 0) return 1;
    return Kind42Instruction11::LacksContiguousTiedSources(first, n);
}

bool Kind42Instruction12::IsAddressPayloadPosition(uint32_t d, uint32_t r) {
    if (Between(889, 891)) return d == 1 && r < 2 * wordD;
    return Kind42Instruction11::IsAddressPayloadPosition(d, r);
}

uint32_t Kind42Instruction12::GetDestinationRegisterClass(uint32_t d, uint32_t r) {
    const uint32_t l = IsFixedRegisterDestination(d) && GetLeadingRegisterCount() != 0 ? 1 : 0;
    if (simdWidth == 16 && !AllChannels() && r >= l && IsAddressPayloadPosition(d, r)) {
        if (channelGroup == 0) return r < 2 ? 12 : r < 4 ? 13 : 1;
        if (channelGroup == 2) return r == 0 ? 14 : r == 1 ? 15 : 1;
        return 1;
    }
    return Kind42Instruction11::GetDestinationRegisterClass(d, r);
}

CompilerStatus Kind42Instruction12::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                             ConstantValueMap* map, SimplifyContext* context) {
    if (!Between(886, 888)) return Kind42Instruction11::Simplify(replacement, table, map, context);
    *replacement = nullptr;
    return FoldSourceConstants(this, GetLeadingRegisterCount() != 0 ? 2 : 1, table, map);
}

CompilerStatus Kind42Instruction12::MarkFlagUnlessSourceInSet(const BitSet& set) {
    if (opcode != 874 && opcode != 875 && opcode != 880 && opcode != 881)
        return Kind42Instruction11::MarkFlagUnlessSourceInSet(set);
    for (uint32_t s : {2u, 3u}) {
        const IROperand& a = Source(s);
        if (a.registerCount != 0 && a.value < set.Size() && set.TestBit(a.value)) return kStatusOk;
    }
    const IROperand& extended = Source(5);
    if (extended.IsImmediate() && (extended.value & 3) != 0) return kStatusOk;
    flag = 1;
    return extended.IsImmediate() ? kStatusOk : kStatusFailed;
}

CompilerStatus Kind42Instruction12::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    if (HasHeaderForm()) return EncodeHeaderMessage(native);
    if (Between(886, 888)) return EncodeTyped(native);
    if (Between(889, 891)) return EncodeWideAddressUpdate(native);
    return Kind42Instruction11::Encode(emitter);
}

// 876-879 and 882-885: the header (the thread's header, the count, one or
// two header words), the 32-bit offsets, the data, then the SEND.
CompilerStatus Kind42Instruction12::EncodeHeaderMessage(NativeCodeEmitter* native) {
    const bool two = opcode >= 882;
    if ((flags & 0x08) != 0 || (simdWidth != 8 && (two || simdWidth != 16))) return kStatusFailed;
    const uint32_t form = (opcode - 876) % 6;  // 0, 1 by size; 2, 3 by mask
    const bool read = form == 0 || form == 2;
    const bool byChannel = form >= 2;
    if (sourceCount < 6 || Source(2).IsImmediate() || Source(3).IsImmediate() ||
        !Source(4).IsImmediate())
        return kStatusFailed;
    const uint32_t n = ChannelCount();
    const uint32_t values = read ? 0 : byChannel ? n : 1;
    if (sourceCount < 6 + values) return kStatusFailed;
    uint32_t control = 0;
    if (byChannel)
        control = (~wordC & 15) | (simdWidth == 8 ? 0x20u : 0x10u);
    else if (!SurfaceElementSizeCode(wordB, &control))
        return kStatusFailed;
    else if (simdWidth == 16)
        control += 1;
    WideAddressMessage m(this, native);
    m.surfaceSource = 1;
    if (Source(5).IsImmediate()) m.extended = static_cast<int32_t>(Source(5).value & 0xFFFF);
    const uint32_t k = two ? 1 : m.k;
    // The header.
    m.q.Begin(kOpMove, 3, 0);
    m.q.Mask(1);
    m.q.Dst(m.p, 0, kTypeUD);
    m.q.SrcOperand(0, Source(0), kTypeUD);
    KIND_TRY(m.q.Append());
    KIND_TRY(m.HeaderElement(0, nullptr, (Source(4).value - 1) & 0xFFFF));
    if (two) {
        KIND_TRY(m.HeaderElement(4, &Source(2), 0));
        KIND_TRY(m.HeaderElement(5, &Source(2), 0, 1));
    } else {
        KIND_TRY(m.HeaderElement(5, &Source(2), 0));
    }
    if (opcode == 878 || opcode == 879)
        KIND_TRY(m.HeaderElement(7, nullptr, simdWidth == 8 ? 0xFFu : 0xFFFFu));
    // The offsets: a raw copy of k registers for the element-size forms.
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    if (byChannel || two)
        KIND_TRY(m.Move(1, k, 3, size, channelGroup, kTypeUD, kTypeUD, false));
    else
        KIND_TRY(m.Move(1, k, 3, ExecutionSizeCodeForWidth(4 * k), channelGroup, kTypeUQ, kTypeUQ,
                        false));
    for (uint32_t j = 0; j < values; ++j)
        KIND_TRY(m.Move(1 + k + j * k, k, 6 + j, size, channelGroup, kTypeUD, kTypeUD, false));
    SendDescriptorBuilder* builder = native->DescriptorBuilder();
    const uint32_t type = simdWidth == 8 ? kTypeUD : kTypeUW;
    if (read) {
        static constexpr uint32_t kKinds[4] = {7, 8, 11, 10};
        const uint32_t kind = kKinds[(two ? 2 : 0) + (byChannel ? 1 : 0)];
        const uint32_t target = GetMessageTargetIndex();
        const uint32_t descriptor = builder->BuildDataReadDescriptor(
            1 + k, Destination(0).registerCount, 1, kind, control, 0, target, m.Binding());
        return m.Send(descriptor, true, target, true, type, 0);
    }
    static constexpr uint32_t kIndexes[4] = {8, 9, 19, 18};
    const uint32_t index = kIndexes[(two ? 2 : 0) + (byChannel ? 1 : 0)];
    const uint32_t descriptor = builder->BuildDataWriteDescriptor(
        1 + k + values * k, 0, 1, 0, 0, index, GetAtomicMessageType(), control, m.Binding());
    return m.Send(descriptor, false, GetSharedFunctionId(), false, type, 0);
}

// 886-888: the typed messages with their leading coordinate sources.
CompilerStatus Kind42Instruction12::EncodeTyped(NativeCodeEmitter* native) {
    if ((flags & 0x08) != 0 || (simdWidth != 8 && simdWidth != 16)) return kStatusFailed;
    const uint32_t l = GetLeadingRegisterCount();
    const uint32_t values = opcode == 888 ? 3 : 2;
    if (sourceCount < l + 1 + values) return kStatusFailed;
    WideAddressMessage m(this, native);
    m.surfaceSource = l;
    uint32_t o = 0;
    if (l != 0) {
        m.q.Begin(kOpMove, 3, 0);
        m.q.Mask(1);
        m.q.Dst(m.p, 0, kTypeUD);
        m.q.SrcOperand(0, Source(0), kTypeUD);
        KIND_TRY(m.q.Append());
        o = 1;
    }
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    for (uint32_t j = 0; j < values; ++j) {
        const uint32_t type = j == 0 ? kTypeD : kTypeUD;
        const IROperand& s = Source(l + 1 + j);
        KIND_TRY(m.Move(o, m.k, l + 1 + j, size, channelGroup, type,
                        s.IsImmediate() ? kTypeD : type, false));
        o += m.k;
    }
    const bool returns = Destination(0).registerCount != 0;
    const uint32_t control = (simdWidth == 8 ? 0x10u : 0u) | (returns ? 0x20u : 0u) |
                             (opcode == 886   ? 2u
                              : opcode == 887 ? 1u
                                              : 3u);
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataWriteDescriptor(
        o, Destination(0).registerCount, l, 0, 0, kIndexTyped, GetAtomicMessageType(), control,
        m.Binding());
    const uint32_t type = simdWidth == 8 ? kTypeUD : kTypeUW;
    return m.Send(descriptor, false, GetSharedFunctionId(), returns, type, 0, true, type);
}
