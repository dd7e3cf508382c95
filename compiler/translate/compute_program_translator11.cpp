// The compute translator of core families 11 and next: raw loads and stores
// as per-half untyped messages, and their lowering into the family's vector
// or per-channel messages.
#include "compiler/backend/ir_block.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

using namespace compute_register_type;

constexpr uint32_t kStatelessSurface = 255;

void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

// The byte, word and dword forms of the even opcodes from `first`; 0 for
// the odd ones.
uint32_t RawElementSize(uint32_t op, uint32_t first) {
    if (op < first || op > first + 5 || (op - first) % 2 != 0) return 0;
    return 1u << ((op - first) / 2);
}

// The 64-bit-address read or write (IR 851, 852) at the position.
bool IsWideAddressMessage(IRInstructionListNode** position) {
    const IRInstruction* x =
        position != nullptr && *position != nullptr ? (*position)->instruction : nullptr;
    return x != nullptr && x->kindId == 42 && (x->opcode == 851 || x->opcode == 852);
}

}  // namespace

bool ComputeProgramTranslator11::MemorySurface(uint32_t type, uint32_t* surface, bool* wide) {
    *wide = false;
    switch (type) {
        case kTexture:
        case kConstantBuffer:
        case kImage:
            *surface = kStatelessSurface;
            *wide = IsInstanceParameterEight();
            return true;
        case kShared:
            *surface = emitter != nullptr ? emitter->GetLayoutValueF() : 0;
            return true;
        case kPrivate:
            *surface = emitter != nullptr ? emitter->GetLayoutValueH() : 0;
            return true;
        default:
            return false;
    }
}

bool ComputeProgramTranslator11::RawSurface(uint32_t type, bool store, uint32_t* surface) {
    bool wide = false;
    // Textures and constant buffers are not written; the 64-bit address
    // form is not built here.
    if (store && (type == kTexture || type == kConstantBuffer)) return false;
    return MemorySurface(type, surface, &wide) && !wide;
}

bool ComputeProgramTranslator11::StatelessHeader(uint32_t surface) const {
    return surface == kStatelessSurface && HasOption(TranslatorOption::kStatelessAddressHeader);
}

CompilerStatus ComputeProgramTranslator11::TranslateOpcodes368To373(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t size = RawElementSize(i->Opcode(), 368);
    if (size != 0 && ILOperandType(i->GetDestination(0)) == kImage && IsInstanceParameterEight())
        return TranslateWideStore(i, s, size);
    return EmitRawMessages(i, s, true);
}

CompilerStatus ComputeProgramTranslator11::TranslateOpcodes374To379(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t size = RawElementSize(i->Opcode(), 374);
    const uint32_t type = ILOperandType(i->GetSource(1));
    if (size != 0 && (type == kTexture || type == kConstantBuffer || type == kImage) &&
        IsInstanceParameterEight())
        return TranslateWideLoad(i, s, size);
    return EmitRawMessages(i, s, false);
}

// Sources: the header (the stateless-address register where the surface
// takes it, else the thread header), the surface, the address (source 0's
// x); a store then carries one data source per written component of source
// 1, a load writes four components that destination 0 takes by source 1's
// swizzle.
CompilerStatus ComputeProgramTranslator11::EmitRawMessages(const ILInstruction* i,
                                                           IRInstructionStream* s, bool store) {
    const uint32_t size = RawElementSize(i->Opcode(), store ? 368 : 374);
    if (size == 0) return kStatusFailed;
    const ILOperand memory = store ? i->GetDestination(0) : i->GetSource(1);
    const uint32_t type = ILOperandType(memory);
    uint32_t surface = 0;
    if (!RawSurface(type, store, &surface)) return kStatusFailed;
    const uint32_t header =
        layout->Checked(StatelessHeader(surface) ? layout->names.compute.statelessAddressRegister
                                                 : layout->names.headerRegister);
    const uint32_t mask = store ? ILOperandWriteMask(memory) & 0xF : 0xF;
    if (mask == 0) return kStatusOk;
    // The address's x and the written data into the argument tables (the
    // source staging registers) through the operand layer.
    static const uint8_t kNoControl = 0;
    CompilerStatus status = simd->LoadSourceComponent(&kNoControl, i, 0, 0, s);
    for (uint32_t c = 0; store && c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1) status = simd->LoadSourceComponent(&kNoControl, i, 1, c, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind42Instruction* k = nullptr;
        status = CreateKind42Instruction(
            s->arena, store ? kIROpcodeSurfaceWriteMessage : kIROpcodeSurfaceReadMessage,
            static_cast<uint8_t>(dispatchWidth), RegistersPerValue(), 1, 0, platform, type, mask,
            &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        k->SetWordB(size);
        IRInstruction* x = k;
        x->channelGroup = HalfGroup(h);
        if (x->sourceCount > 2) {
            Src(x->Source(0), header);
            SetImmediate(x->Source(1), surface);
            Src(x->Source(2), Argument(0, 0, h));
        }
        uint32_t next = 3;
        for (uint32_t c = 0; store && c < 4; ++c)
            if (((mask >> c) & 1) != 0 && next < x->sourceCount)
                Src(x->Source(next++), Argument(1, c, h));
        for (uint32_t c = 0; !store && c < 4 && c < x->destinationCount; ++c)
            Dst(x->Destination(c), Result(0, c, h));
        status = AppendTo(s, x);
    }
    if (!StatusSucceeded(status) || store) return status;
    return StoreWritten(i, s, true, 1);
}

// The untyped atomic of IL 436-448, with 64-bit addresses the second
// column; IL 436 with a negated operand subtracts.
uint32_t ComputeProgramTranslator11::AtomicMessageOpcode(const ILInstruction* i, bool wide) {
    static constexpr uint32_t kOpcodes[13][2] = {
        {839, 857}, {849, 866}, {850, 867}, {843, 860}, {845, 862}, {842, 859}, {844, 861},
        {846, 863}, {847, 864}, {848, 865}, {886, 890}, {887, 889}, {888, 891}};
    const uint32_t op = i->Opcode();
    if (op == 436 && ILBit(i->GetSource(2), kILSrcNegate)) return wide ? 858 : 841;
    return op >= 436 && op <= 448 ? kOpcodes[op - 436][wide ? 1 : 0] : 0;
}

// Sources: the stateless-address header where the surface takes it, the
// surface, the address (source 1's x), the data (source 2's x) and for the
// compare-exchange forms the second data (source 3's x); the old value
// comes back into result table 0.
CompilerStatus ComputeProgramTranslator11::TranslateAtomic(const ILInstruction* i,
                                                           IRInstructionStream* s) {
    const uint32_t type = ILOperandType(i->GetSource(0));
    const bool wideImage = type == kImage && IsInstanceParameterEight();
    const uint32_t opcode = AtomicMessageOpcode(i, wideImage);
    if (opcode == 0) return kStatusFailed;
    if (wideImage) return TranslateWideAtomic(i, s, opcode);
    uint32_t surface = 0;
    bool wide = false;
    // Images (with 32-bit addresses) and shared memory.
    if ((type != kImage && type != kShared) || !MemorySurface(type, &surface, &wide) || wide)
        return kStatusFailed;
    const bool second = opcode == 850 || opcode == 888;
    const uint32_t header = StatelessHeader(surface) ? 1 : 0;
    static const uint8_t kNoControl = 0;
    CompilerStatus status = kStatusOk;
    for (uint32_t source = 1; source <= (second ? 3u : 2u) && StatusSucceeded(status); ++source)
        status = simd->LoadSourceComponent(&kNoControl, i, source, 0, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind42Instruction* k = nullptr;
        status = CreateKind42Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                         RegistersPerValue(), static_cast<uint8_t>(header), 0,
                                         platform, type, 1, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* x = k;
        x->channelGroup = HalfGroup(h);
        if (x->sourceCount > 2 + header) {
            if (header != 0)
                Src(x->Source(0), layout->Checked(layout->names.compute.statelessAddressRegister));
            SetImmediate(x->Source(header), surface);
            Src(x->Source(header + 1), Argument(1, 0, h));
            Src(x->Source(header + 2), Argument(2, 0, h));
            if (second && x->sourceCount > header + 3)
                Src(x->Source(header + 3), Argument(3, 0, h));
        }
        if (x->destinationCount > 1) Dst(x->Destination(0), Result(0, 0, h));
        status = AppendTo(s, x);
    }
    if (!StatusSucceeded(status)) return status;
    return StoreWritten(i, s, false);
}

CompilerStatus ComputeProgramTranslator11::TranslateBarrier(const ILInstruction* i,
                                                            IRInstructionStream* s) {
    // Fields 2 and 3: a fence only, and a fence with the execution barrier.
    const uint32_t field = (i->Token() >> 17) & 0xF;
    if (field != 2 && field != 3) return ComputeProgramTranslator10::TranslateBarrier(i, s);
    bool variable = false;
    uint32_t threads = 0;
    if (!CountGroupThreads(&threads, &variable) || i->Opcode() == 361) return kStatusFailed;
    CompilerStatus status = simd->BuildMessageHeader(i, s, 0);
    if (!StatusSucceeded(status)) return status & ~1u;
    Kind6Instruction* barrier = nullptr;
    status = CreateKind6Instruction(s->arena, kIROpcodeBarrierFence, 8, RegistersPerValue(), 0,
                                    &barrier, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IRInstruction* x = barrier;
    x->channelGroup = 0;
    if (x->sourceCount != 0)
        Src(x->Source(0), layout->Checked(layout->names.messageHeaderRegisters[0]));
    ILResourceTable* shared = SharedTable();
    if (shared != nullptr && shared->GetCount() != 0) barrier->SetDataCacheFence(1);
    if (field == 3 && (variable || threads > 1)) barrier->SetBarrier(1);
    return AppendTo(s, x);
}

CompilerStatus ComputeProgramTranslator11::TranslateOpcode364(const ILInstruction* i,
                                                              IRInstructionStream* s) {
    const uint32_t type = ILOperandType(i->GetSource(0));
    if (type == kShared || type == kPrivate)
        return ComputeProgramTranslator10::TranslateOpcode364(i, s);
    if (type != kTexture && type != kConstantBuffer && type != kImage) return kStatusFailed;
    return EmitOpcode364(i, s, true, false);
}

CompilerStatus ComputeProgramTranslator11::LowerInstructionC(IRInstructionListNode** position,
                                                             IRUseDefTable*, RegisterLayout*,
                                                             IRBlock*, uint8_t*) {
    const IRInstruction* x =
        position != nullptr && *position != nullptr ? (*position)->instruction : nullptr;
    return x != nullptr && x->removed != 0 ? kStatusOk : kStatusFailed;
}

CompilerStatus ComputeProgramTranslator11::LookupComputeEntry(uint32_t id, bool mark,
                                                              uint32_t* entry) {
    bool lost = false;
    if (!entryMap.Find(id, entry)) {
        *entry = nextEntry++;
        if (entryMap.BucketCount() == 0) entryMap.SetBucketCount(BucketHashMap::kDefaultBuckets);
        lost = !entryMap.Insert(id, *entry);
    }
    if (mark) {
        if (usedEntries.TestBit(id)) return lost ? kStatusOutOfMemory : kStatusFailed;
        usedEntries.SetBit(id);
    }
    return lost ? kStatusOutOfMemory : kStatusOk;
}

CompilerStatus ComputeProgramTranslator11::LowerInstructionA(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             uint8_t*) {
    if (IsWideAddressMessage(position)) return LowerWideMessage(position, layout, block, false);
    return LowerMessage(position, layout, block, false);
}

CompilerStatus ComputeProgramTranslator11::LowerInstructionB(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             uint8_t*) {
    if (IsWideAddressMessage(position)) return LowerWideMessage(position, layout, block, true);
    return LowerMessage(position, layout, block, true);
}

// The untyped read or write at the position (header, surface immediate,
// address, then a write's packed data) becomes one vector message when the
// flag allows it at element size 4, else one message per set channel at the
// address advanced by the channel's offset. The new messages carry the
// surface, the address and the data, after the wide access's header where
// the surface takes the stateless-address header. A vector read keeps
// the wide access in place for the group lowering to remove; every other
// form erases it.
CompilerStatus ComputeProgramTranslator11::LowerMessage(IRInstructionListNode** position,
                                                        RegisterLayout* layout, IRBlock* block,
                                                        bool write) {
    if (position == nullptr || *position == nullptr || layout == nullptr || block == nullptr)
        return kStatusFailed;
    IRInstruction* wide = (*position)->instruction;
    if (wide == nullptr || wide->kindId != 42 || wide->sourceCount < 3 ||
        !wide->Source(1).IsImmediate())
        return kStatusFailed;
    auto* access = static_cast<Kind42Instruction*>(wide);
    const uint32_t surface = wide->Source(1).value;
    const uint32_t mask = access->GetWordC() & 0xF;
    const uint32_t size = access->GetWordB();
    const uint32_t registers = access->GetWordD();
    const uint32_t channels = access->ChannelCount();
    const uint32_t header = StatelessHeader(surface) ? 1 : 0;
    // Bit 4 and the type bits 6-7 of the first destination carry over.
    const bool keepsFlags = wide->destinationCount != 0;
    const uint8_t destinationFlags = keepsFlags ? wide->Destination(0).flags & 0xD0 : 0;
    auto make = [&](uint32_t opcode, uint32_t channelMask, uint32_t elementSize,
                    Kind42Instruction** out) {
        CompilerStatus status = CreateKind42Instruction(
            block->arena, opcode, wide->simdWidth, registers, static_cast<uint8_t>(header), 0,
            platform, access->GetWordA(), channelMask, out);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* x = *out;
        x->flags = wide->flags;
        x->channelGroup = wide->channelGroup;
        (*out)->SetWordB(elementSize);
        if (header != 0) x->Source(0) = wide->Source(0);
        SetImmediate(x->Source(header), surface);
        return status;
    };
    auto Number = [&](IRInstruction* x) {
        if (keepsFlags && x->destinationCount != 0)
            x->Destination(0).flags =
                static_cast<uint8_t>((x->Destination(0).flags & ~0xD0) | destinationFlags);
        NumberFixedDestinations(x, layout);
    };
    auto place = [&](IRInstruction* x) {
        Number(x);
        return block->InsertInstructionBefore(*position, x);
    };
    CompilerStatus status = kStatusOk;
    if (access->GetFlag() != 0 && size == 4) {
        Kind42Instruction* one = nullptr;
        status = make(write ? 838 : 835, mask, 4, &one);
        if (!StatusSucceeded(status)) return status;
        IRInstruction* x = one;
        for (uint32_t k = 2; k < wide->sourceCount && k - 1 + header < x->sourceCount; ++k)
            x->Source(k - 1 + header) = wide->Source(k);
        const uint32_t first = !write && channels > 1 ? layout->TakeTemporaryRegister() : 0;
        if (!write && x->destinationCount > 1) {
            if (channels > 1)
                SetRegisterOperand(x->Destination(0), first, kFullWriteMask,
                                   x->Destination(0).registerCount);
            else
                x->Destination(0) = wide->Destination(0);
        }
        status = place(x);
        if (!StatusSucceeded(status)) return status;
        // The wide read stays for the group lowering to remove.
        if (!write) wide->removed = 1;
        if (write) {
            status = block->EraseInstruction(*position);
            *position = nullptr;
            return status;
        }
        if (channels < 2) return status;
        // The block of channels into the wide access's destinations.
        IRInstruction* split = nullptr;
        status = CreateKind2Instruction(block->arena, 49, wide->simdWidth, channels * registers,
                                        registers, &split, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        split->flags = wide->flags;
        split->channelGroup = wide->channelGroup;
        SetRegisterOperand(split->Source(0), first, kIdentitySwizzle,
                           static_cast<uint8_t>(channels * registers));
        for (uint32_t k = 0; k < split->destinationCount && k < wide->destinationCount; ++k)
            split->Destination(k) = wide->Destination(k);
        return block->InsertInstructionBefore(*position, split);
    }
    return SplitSurfaceAccessPerChannel(
        position, layout, block, platform,
        [&](uint32_t k, const IROperand& address, IRInstruction** out) {
            Kind42Instruction* one = nullptr;
            const CompilerStatus made = make(write ? 837 : 834, 1, size, &one);
            if (!StatusSucceeded(made)) return made;
            IRInstruction* x = one;
            if (x->sourceCount > 1 + header) x->Source(1 + header) = address;
            // The wide access holds one destination (read) or data source
            // (write) per set channel, in channel order.
            if (write && x->sourceCount > 2 + header && 3 + k < wide->sourceCount)
                x->Source(2 + header) = wide->Source(3 + k);
            if (!write && x->destinationCount > 1 && k < wide->destinationCount)
                x->Destination(0) = wide->Destination(k);
            Number(x);
            *out = x;
            return made;
        });
}
