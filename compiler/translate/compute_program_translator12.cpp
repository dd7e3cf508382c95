// The compute translator of core family 12: the memory messages with three
// extra scalar sources and the routing of the family-12 atomics.
#include "compiler/backend/ir_block.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

// The operand layer's moves without per-instruction control.
constexpr uint8_t kNoControl = 0;

using namespace compute_register_type;

// Element sizes of the byte, word and dword forms.
constexpr uint32_t kElementSizes[3] = {1, 2, 4};

void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

}  // namespace

CompilerStatus ComputeProgramTranslator12::TranslateInstruction(uint32_t index,
                                                                ILInstructionList* list,
                                                                IRInstructionStream* stream) {
    ILInstruction* i = nullptr;
    if (list != nullptr && list->At(index, &i) && i != nullptr) {
        if (stream != nullptr) stream->currentILInstructionId = i->GetId();
        const uint32_t op = i->Opcode();
        if (op >= 446 && op <= 448) return TranslateAtomic(i, stream);
    }
    return ComputeProgramTranslator11::TranslateInstruction(index, list, stream);
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes368To373(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t op = i->Opcode();
    if (op == 369 || op == 371 || op == 373)
        return TranslateOpcodes369To373(i, s, kElementSizes[(op - 369) / 2]);
    if ((op == 368 || op == 370 || op == 372) && dispatchWidth == 16 &&
        ILOperandType(i->GetDestination(0)) == kImage && IsInstanceParameterEight())
        return TranslateWideStore(i, s, kElementSizes[(op - 368) / 2]);
    return ComputeProgramTranslator11::TranslateOpcodes368To373(i, s);
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes374To379(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t op = i->Opcode();
    if (op == 375 || op == 377 || op == 379)
        return TranslateOpcodes375To379(i, s, kElementSizes[(op - 375) / 2]);
    const uint32_t type = ILOperandType(i->GetSource(1));
    if ((op == 374 || op == 376 || op == 378) && dispatchWidth == 16 &&
        (type == kTexture || type == kConstantBuffer || type == kImage) &&
        IsInstanceParameterEight())
        return TranslateWideLoad(i, s, kElementSizes[(op - 374) / 2]);
    return ComputeProgramTranslator11::TranslateOpcodes374To379(i, s);
}

CompilerStatus ComputeProgramTranslator12::TranslateWideLoad(const ILInstruction* i,
                                                             IRInstructionStream* s,
                                                             uint32_t elementSize) {
    return EmitWideMessage(i, s, false, elementSize);
}

CompilerStatus ComputeProgramTranslator12::TranslateWideStore(const ILInstruction* i,
                                                              IRInstructionStream* s,
                                                              uint32_t elementSize) {
    return EmitWideMessage(i, s, true, elementSize);
}

// Sources: the header, surface 255 and the address (source 0's x and y)
// packed to 64 bits per eight-channel group, each group's register pair a
// source of its own; a store then carries one data source per written
// component of source 1, a load writes four components that destination 0
// takes by source 1's swizzle.
CompilerStatus ComputeProgramTranslator12::EmitWideMessage(const ILInstruction* i,
                                                           IRInstructionStream* s, bool store,
                                                           uint32_t elementSize) {
    const ILOperand memory = store ? i->GetDestination(0) : i->GetSource(1);
    const uint32_t mask = store ? ILOperandWriteMask(memory) & 0xF : 0xF;
    const uint32_t R = RegistersPerValue();
    auto argument = [&](uint32_t table, uint32_t c, uint32_t h, uint32_t r) {
        const uint32_t entry = table * 16 + 4 * c + 2 * h + r;
        return h < 2 && r < 2 ? layout->Checked(layout->names.compute.argumentTables[entry]) : 0;
    };
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 2 && StatusSucceeded(status); ++c)
        status = simd->LoadSourceComponent(&kNoControl, i, 0, c, s);
    for (uint32_t c = 0; store && c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1) status = simd->LoadSourceComponent(&kNoControl, i, 1, c, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        // Eight channels a pair: x the low, y the high word.
        uint32_t pairs[2] = {};
        for (uint32_t g = 0; g < R && g < 2 && StatusSucceeded(status); ++g) {
            IRInstruction* pack = nullptr;
            status = CreateKind21Instruction(s->arena, 602, 8, 1, 2, &pack, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            pack->channelGroup = static_cast<uint8_t>(HalfGroup(h) + g);
            pairs[g] = layout->TakeTemporaryRegister();
            layout->TakeTemporaryRegister();
            Src(pack->Source(0), argument(0, 0, h, g));
            Src(pack->Source(1), argument(0, 1, h, g));
            Dst(pack->Destination(0), pairs[g]);
            status = AppendTo(s, pack);
        }
        if (!StatusSucceeded(status)) break;
        Kind42Instruction* k = nullptr;
        status = CreateKind42Instruction(s->arena, store ? 852 : 851,
                                         static_cast<uint8_t>(dispatchWidth), R, 1, 0, platform,
                                         ILOperandType(memory), mask, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        k->SetWordB(elementSize);
        IRInstruction* x = k;
        x->channelGroup = HalfGroup(h);
        uint32_t next = 0;
        auto add = [&](uint32_t reg) {
            if (next < x->sourceCount) Src(x->Source(next), reg);
            ++next;
        };
        add(layout->Checked(layout->names.headerRegister));
        if (next < x->sourceCount) SetImmediate(x->Source(next), 255);
        ++next;
        add(pairs[0]);
        add(pairs[1]);
        for (uint32_t c = 0; store && c < 4; ++c)
            if ((mask >> c) & 1) add(Argument(1, c, h));
        for (uint32_t c = 0; !store && c < 4 && c < x->destinationCount; ++c)
            Dst(x->Destination(c), Result(0, c, h));
        status = AppendTo(s, x);
    }
    if (!StatusSucceeded(status) || store) return status;
    return StoreWritten(i, s, true, 1);
}

CompilerStatus ComputeProgramTranslator12::TranslateBarrier(const ILInstruction* i,
                                                            IRInstructionStream* s) {
    if (i->Opcode() != 361) return ComputeProgramTranslator10::TranslateBarrier(i, s);
    SimdEmitContext c;
    c.Begin(layout, simd, s, i);
    SimdValue source, destination, result, mask, header;
    source.InitVec4(&c);
    simd->BindSourceValue(0, &source, false, &kNoControl);
    destination.InitVec4(&c);
    simd->BindDestinationValue(0, &destination, nullptr, false, &kNoControl);
    result.InitScalarSingle(&c);
    mask.InitScalarShaped(&c, 1, 1);
    mask.AssignRegisters();
    header.InitScalarShaped(&c, 1, 1);
    header.AssignRegisters();
    SimdOperand headerDst;
    headerDst.InitDest(&header);
    simd->BuildMessageHeaderInto(&headerDst);
    SimdOperand resultDst, resultSrc, sourceX, zero;
    resultDst.InitDest(&result);
    resultSrc.InitSource(&result);
    sourceX.InitSource(&source);
    zero.InitImmediate(0);
    SimdCompareRecord record;
    record.condition = ((i->Token() >> 17) & 0xF) == 13 ? 5 : 2;
    EmitSimdCompare(simd, 325, &resultDst, &record, &sourceX, &zero);
    const uint32_t total = simd->GetTotalChannelCount();
    if (total == 32) {
        // The two 16-channel halves of the compare join into R's register
        // pair, which the message reads whole.
        result.SetKind(2);
        EmitSimdOpcode48(simd, &resultDst, &resultSrc);
    }
    const uint32_t writeMask = ILOperandWriteMask(i->GetDestination(0));
    c.BeginHalfLoopForHalf(0, false);
    while (c.NextHalf()) {
        for (uint32_t k = 0; k < 4 && c.Ok(); ++k) {
            if (((writeMask >> k) & 1) == 0) continue;
            Kind6Instruction* sync = nullptr;
            c.SetStatus(CreateKind6Instruction(s->arena, kIROpcodeSyncMessage,
                                               static_cast<uint8_t>(total), c.GetRegisterCount(), 1,
                                               &sync, platform));
            if (!c.Ok() || sync == nullptr) break;
            IRInstruction* x = sync;
            x->channelGroup = 0;
            auto reg = [](const SimdValue& v) {
                const int32_t r = v.RegisterAt(0, 0, 0, 0);
                return r < 0 ? 0u : static_cast<uint32_t>(r);
            };
            Src(x->Source(0), reg(header));
            if (x->extraSourceCount != 0) Src(x->ExtraSource(0), reg(result));
            Dst(x->Destination(0), reg(mask));
            c.SetStatus(AppendTo(s, x));
        }
        c.AdvanceHalf();
    }
    // The result is the low 16 bits of the message's answer.
    SimdOperand d, low, word;
    d.InitDest(&destination);
    d.maskOrSwizzle = static_cast<uint8_t>(writeMask);
    low.InitSource(&mask);
    low.modifiers |= 4;
    low.aux = 0;
    word.InitImmediate(0xFFFF);
    EmitSimdBinaryOp(simd, 334, &d, nullptr, &low, &word);
    simd->PlaceMissingComponents(&destination, &kNoControl);
    header.ReleaseSlot();
    mask.ReleaseSlot();
    result.ReleaseSlot();
    destination.ReleaseSlot();
    source.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes375To379(const ILInstruction* i,
                                                                    IRInstructionStream* s,
                                                                    uint32_t elementSize) {
    return EmitScalarSourceMessage(i, s, false, elementSize);
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes369To373(const ILInstruction* i,
                                                                    IRInstructionStream* s,
                                                                    uint32_t elementSize) {
    return EmitScalarSourceMessage(i, s, true, elementSize);
}

// Sources: the header, the surface, the address (source 0, x), source 1's
// x and the first registers of x of sources 2 and 3; a store then carries
// one data source per written component of source 4, a load writes four
// components that destination 0 takes by source 4's swizzle.
CompilerStatus ComputeProgramTranslator12::EmitScalarSourceMessage(const ILInstruction* i,
                                                                   IRInstructionStream* s,
                                                                   bool store,
                                                                   uint32_t elementSize) {
    const ILOperand memory = store ? i->GetDestination(0) : i->GetSource(4);
    const uint32_t type = ILOperandType(memory);
    uint32_t surface = 0;
    bool wide = false;
    if (!MemorySurface(type, &surface, &wide)) return kStatusFailed;
    // The 64-bit address form (IR 880 and 881) packs the address's x and y
    // into a register pair per half; it is built at width 8, where a half
    // is one 8-channel group (a wider dispatch would split each half).
    if (wide && dispatchWidth != 8) return kStatusFailed;
    const uint32_t mask = store ? ILOperandWriteMask(memory) : 0xF;
    CompilerStatus status = kStatusOk;
    for (uint32_t source = 0; source < 4 && StatusSucceeded(status); ++source)
        status = simd->LoadSourceComponent(&kNoControl, i, source, 0, s);
    for (uint32_t c = 0; store && c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1) status = simd->LoadSourceComponent(&kNoControl, i, 4, c, s);
    if (wide && StatusSucceeded(status))
        status = simd->LoadSourceComponent(&kNoControl, i, 0, 1, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        uint32_t address = Argument(0, 0, h);
        if (wide) {
            IRInstruction* pack = nullptr;
            status = CreateKind21Instruction(s->arena, 602, 8, 1, 2, &pack, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            pack->channelGroup = HalfGroup(h);
            address = layout->TakeTemporaryRegister();
            Src(pack->Source(0), Argument(0, 0, h));
            Src(pack->Source(1), Argument(0, 1, h));
            Dst(pack->Destination(0), address);
            status = AppendTo(s, pack);
            if (!StatusSucceeded(status)) break;
        }
        Kind42Instruction* k = nullptr;
        status = CreateKind42Instruction(s->arena, wide ? (store ? 881 : 880) : (store ? 875 : 874),
                                         static_cast<uint8_t>(dispatchWidth), RegistersPerValue(),
                                         1, 0, platform, type, mask, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        k->SetWordB(elementSize);
        IRInstruction* x = k;
        x->channelGroup = HalfGroup(h);
        uint32_t next = 0;
        auto add = [&](uint32_t reg) {
            if (next < x->sourceCount) Src(x->Source(next), reg);
            ++next;
        };
        add(layout->Checked(layout->names.headerRegister));
        if (next < x->sourceCount) SetImmediate(x->Source(next), surface);
        ++next;
        add(address);
        if (wide && next <= x->sourceCount) x->Source(next - 1).registerCount = 2;
        for (uint32_t source = 1; source < 4; ++source) add(Argument(source, 0, h));
        for (uint32_t c = 0; store && c < 4; ++c)
            if ((mask >> c) & 1) add(Argument(4, c, h));
        for (uint32_t c = 0; !store && c < 4 && c < x->destinationCount; ++c)
            Dst(x->Destination(c), Result(0, c, h));
        status = AppendTo(s, x);
    }
    if (!StatusSucceeded(status) || store) return status;
    return StoreWritten(i, s, true, 4);
}

// ---- Lowering ----

CompilerStatus ComputeProgramTranslator12::LowerInstructionA(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             uint8_t* changed) {
    const IRInstruction* x =
        position != nullptr && *position != nullptr ? (*position)->instruction : nullptr;
    if (x != nullptr && x->kindId == 42 && x->opcode == 851)
        return LowerWideMessage(position, layout, block, false);
    return ComputeProgramTranslator11::LowerInstructionA(position, layout, block, changed);
}

CompilerStatus ComputeProgramTranslator12::LowerInstructionB(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             uint8_t* changed) {
    const IRInstruction* x =
        position != nullptr && *position != nullptr ? (*position)->instruction : nullptr;
    if (x != nullptr && x->kindId == 42 && x->opcode == 852)
        return LowerWideMessage(position, layout, block, true);
    return ComputeProgramTranslator11::LowerInstructionB(position, layout, block, changed);
}

// L (header, surface 255, the two address pairs, then a store's packed
// data: the k-th data source holds the k-th set channel) becomes IR 853 /
// 855 per set channel i at the addresses advanced by i x the element size
// (two IR 656), or IR 854 / 856 for the whole block at element size 4 when
// the flag allows; a whole-block read goes through a fresh temporary and an
// IR 49 split into L's destinations. L is erased once all is in place.
CompilerStatus ComputeProgramTranslator12::LowerWideMessage(IRInstructionListNode** position,
                                                            RegisterLayout* layout, IRBlock* block,
                                                            bool write) {
    if (layout == nullptr || block == nullptr) return kStatusFailed;
    IRInstruction* wide = (*position)->instruction;
    auto* access = static_cast<Kind42Instruction*>(wide);
    if (wide->sourceCount < 4 || !wide->Source(1).IsImmediate() || wide->Source(1).value != 255 ||
        wide->simdWidth != 16) {
        return write
                   ? ComputeProgramTranslator11::LowerInstructionB(position, layout, block, nullptr)
                   : ComputeProgramTranslator11::LowerInstructionA(position, layout, block,
                                                                   nullptr);
    }
    const uint32_t mask = access->GetWordC() & 0xF;
    const uint32_t size = access->GetWordB();
    const uint32_t registers = access->GetWordD();
    const uint32_t channels = access->ChannelCount();
    auto make = [&](uint32_t opcode, uint32_t channelMask, uint32_t elementSize,
                    IRInstruction** out) {
        Kind42Instruction* k = nullptr;
        const CompilerStatus status =
            CreateKind42Instruction(block->arena, opcode, 16, registers, 0, 0, platform,
                                    access->GetWordA(), channelMask, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        k->SetWordB(elementSize);
        *out = k;
        k->flags = wide->flags;
        k->channelGroup = wide->channelGroup;
        SetImmediate(k->Source(0), 255);
        return status;
    };
    auto place = [&](IRInstruction* x) {
        NumberFixedDestinations(x, layout);
        return block->InsertInstructionBefore(*position, x);
    };
    CompilerStatus status = kStatusOk;
    if (access->GetFlag() != 0 && size == 4) {
        IRInstruction* x = nullptr;
        status = make(write ? 856 : 854, mask, 4, &x);
        if (!StatusSucceeded(status)) return status;
        // The addresses, then a store's data.
        for (uint32_t k = 2; k < wide->sourceCount && k - 1 < x->sourceCount; ++k)
            x->Source(k - 1) = wide->Source(k);
        IRInstruction* split = nullptr;
        if (!write) {
            if (channels > 1) {
                const uint32_t first = layout->TakeTemporaryRegister();
                for (uint32_t k = 1; k < channels * registers; ++k) layout->TakeTemporaryRegister();
                if (x->destinationCount != 0)
                    SetRegisterOperand(x->Destination(0), first, kFullWriteMask,
                                       x->Destination(0).registerCount);
                status = CreateKind2Instruction(block->arena, 49, wide->simdWidth,
                                                channels * registers, registers, &split, platform);
                if (!StatusSucceeded(status)) return status & ~1u;
                split->flags = wide->flags;
                split->channelGroup = wide->channelGroup;
                SetRegisterOperand(split->Source(0), first, kIdentitySwizzle,
                                   static_cast<uint8_t>(channels * registers));
            }
            // L's destinations that have registers, in order.
            IRInstruction* into = split != nullptr ? split : x;
            uint32_t d = 0;
            for (uint32_t k = 0; k < wide->destinationCount && d < into->destinationCount; ++k)
                if (wide->Destination(k).registerCount != 0)
                    into->Destination(d++) = wide->Destination(k);
        }
        status = place(x);
        if (StatusSucceeded(status) && split != nullptr)
            status = block->InsertInstructionBefore(*position, split);
        if (!StatusSucceeded(status)) return status;
    } else {
        uint32_t k = 0;
        for (uint32_t i = 0; i < 4 && StatusSucceeded(status); ++i) {
            if (((mask >> i) & 1) == 0) continue;
            IROperand address[2] = {wide->Source(2), wide->Source(3)};
            for (uint32_t a = 0; i > 0 && a < 2; ++a) {
                IRInstruction* add = nullptr;
                status = CreateKind16AltInstruction(block->arena, 656, 8, 2, &add, platform);
                if (!StatusSucceeded(status)) return status & ~1u;
                add->flags = wide->flags;
                add->channelGroup = wide->channelGroup;
                const uint32_t reg = layout->TakeTemporaryRegister();
                layout->TakeTemporaryRegister();
                SetRegisterOperand(add->Destination(0), reg, kFullWriteMask, 2);
                add->Source(0) = wide->Source(2 + a);
                SetImmediate(add->Source(1), i * size);
                status = block->InsertInstructionBefore(*position, add);
                if (!StatusSucceeded(status)) return status;
                if (registers != 0)
                    SetRegisterOperand(address[a], reg, kIdentitySwizzle, address[a].registerCount);
            }
            IRInstruction* x = nullptr;
            status = make(write ? 855 : 853, 1, size, &x);
            if (!StatusSucceeded(status)) return status;
            if (x->sourceCount > 2) {
                x->Source(1) = address[0];
                x->Source(2) = address[1];
            }
            if (write && x->sourceCount > 3 && 4 + k < wide->sourceCount)
                x->Source(3) = wide->Source(4 + k);
            // L's destinations, like its data, are one per set channel.
            if (!write && x->destinationCount != 0 && k < wide->destinationCount)
                x->Destination(0) = wide->Destination(k);
            status = place(x);
            ++k;
        }
        if (!StatusSucceeded(status)) return status;
    }
    status = block->EraseInstruction(*position);
    *position = nullptr;
    return status;
}
