// The 64-bit-address memory messages of core families 11 and next: the
// raw loads and stores of surface 255 with the address packed to register
// pairs (IR 851, 852), and the lowering of the wide messages into one
// message per set channel or one for the whole block.
#include "compiler/backend/ir_block.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint8_t kNoControl = 0;

void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

}  // namespace

// x in the low and y in the high word of a 64-bit value per channel of
// one eight-channel group, into a fresh register pair.
CompilerStatus ComputeProgramTranslator11::PackAddress(IRInstructionStream* s, uint8_t group,
                                                       uint32_t x, uint32_t y, uint32_t* pair) {
    IRInstruction* pack = nullptr;
    const CompilerStatus status = CreateKind21Instruction(s->arena, 602, 8, 1, 2, &pack, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    pack->channelGroup = group;
    *pair = layout->TakeTemporaryRegister();
    layout->TakeTemporaryRegister();
    Src(pack->Source(0), x);
    Src(pack->Source(1), y);
    Dst(pack->Destination(0), *pair);
    return AppendTo(s, pack);
}

// One memory message of half h: the header, the surface, the given
// sources, then a store's written components from argument table
// `dataTable`; a load's four results go to result table 0.
CompilerStatus ComputeProgramTranslator11::AppendMemoryMessage(IRInstructionStream* s, uint32_t h,
                                                               uint32_t opcode, uint32_t type,
                                                               uint32_t mask, uint32_t elementSize,
                                                               uint32_t surface,
                                                               const uint32_t* sources,
                                                               uint32_t count, uint32_t dataTable) {
    Kind42Instruction* k = nullptr;
    const CompilerStatus status =
        CreateKind42Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                RegistersPerValue(), 1, 0, platform, type, mask, &k);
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
    for (uint32_t j = 0; j < count; ++j) add(sources[j]);
    for (uint32_t c = 0; dataTable != kNoData && c < 4; ++c)
        if ((mask >> c) & 1) add(Argument(dataTable, c, h));
    for (uint32_t c = 0; dataTable == kNoData && c < 4 && c < x->destinationCount; ++c)
        Dst(x->Destination(c), Result(0, c, h));
    return AppendTo(s, x);
}

CompilerStatus ComputeProgramTranslator11::TranslateWideLoad(const ILInstruction* i,
                                                             IRInstructionStream* s,
                                                             uint32_t elementSize) {
    return EmitWideMessage(i, s, false, elementSize);
}

CompilerStatus ComputeProgramTranslator11::TranslateWideStore(const ILInstruction* i,
                                                              IRInstructionStream* s,
                                                              uint32_t elementSize) {
    return EmitWideMessage(i, s, true, elementSize);
}

// Per eight-channel group of each half one message at width 8: surface 255,
// the address (source 1's x and y) packed to a register pair, the data
// (source 2's x, and source 3's x for the compare-exchange forms); the old
// value comes back into result table 0.
CompilerStatus ComputeProgramTranslator11::TranslateWideAtomic(const ILInstruction* i,
                                                               IRInstructionStream* s,
                                                               uint32_t opcode) {
    const bool second = opcode == 867 || opcode == 891;
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 2 && StatusSucceeded(status); ++c)
        status = simd->LoadSourceComponent(&kNoControl, i, 1, c, s);
    for (uint32_t source = 2; source <= (second ? 3u : 2u) && StatusSucceeded(status); ++source)
        status = simd->LoadSourceComponent(&kNoControl, i, source, 0, s);
    const uint32_t groups = RegistersPerValue() < 2 ? 1 : 2;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
        for (uint32_t g = 0; g < groups && StatusSucceeded(status); ++g) {
            const uint8_t group = static_cast<uint8_t>(HalfGroup(h) + g);
            uint32_t pair = 0;
            status = PackAddress(s, group, ArgumentRegister(1, 0, h, g),
                                 ArgumentRegister(1, 1, h, g), &pair);
            if (!StatusSucceeded(status)) break;
            Kind42Instruction* k = nullptr;
            status = CreateKind42Instruction(s->arena, opcode, 8, 1, 0, 0, platform,
                                             compute_register_type::kImage, 1, &k);
            if (!StatusSucceeded(status)) return status & ~1u;
            IRInstruction* x = k;
            x->channelGroup = group;
            if (x->sourceCount > 2) {
                SetImmediate(x->Source(0), 255);
                SetRegisterOperand(x->Source(1), pair, kIdentitySwizzle, 2);
                Src(x->Source(2), ArgumentRegister(2, 0, h, g));
                if (second && x->sourceCount > 3) Src(x->Source(3), ArgumentRegister(3, 0, h, g));
            }
            if (x->destinationCount > 1) {
                const uint32_t entry = 2 * h + g;
                Dst(x->Destination(0),
                    entry < 4 ? layout->Checked(layout->names.compute.resultTables[entry]) : 0);
            }
            status = AppendTo(s, x);
        }
    if (!StatusSucceeded(status)) return status;
    return StoreWritten(i, s, false);
}

// Sources: the header, surface 255 and the address (source 0's x and y)
// packed to 64 bits per eight-channel group, each group's register pair a
// source of its own; a store then carries one data source per written
// component of source 1, a load writes four components that destination 0
// takes by source 1's swizzle.
CompilerStatus ComputeProgramTranslator11::EmitWideMessage(const ILInstruction* i,
                                                           IRInstructionStream* s, bool store,
                                                           uint32_t elementSize) {
    const ILOperand memory = store ? i->GetDestination(0) : i->GetSource(1);
    const uint32_t mask = store ? ILOperandWriteMask(memory) & 0xF : 0xF;
    const uint32_t R = RegistersPerValue();
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 2 && StatusSucceeded(status); ++c)
        status = simd->LoadSourceComponent(&kNoControl, i, 0, c, s);
    for (uint32_t c = 0; store && c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1) status = simd->LoadSourceComponent(&kNoControl, i, 1, c, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        // Eight channels a pair.
        const uint32_t pairCount = R < 2 ? 1 : 2;
        uint32_t pairs[2] = {};
        for (uint32_t g = 0; g < pairCount && StatusSucceeded(status); ++g)
            status =
                PackAddress(s, static_cast<uint8_t>(HalfGroup(h) + g), ArgumentRegister(0, 0, h, g),
                            ArgumentRegister(0, 1, h, g), &pairs[g]);
        if (StatusSucceeded(status))
            status = AppendMemoryMessage(s, h, store ? 852 : 851, ILOperandType(memory), mask,
                                         elementSize, 255, pairs, pairCount, store ? 1 : kNoData);
    }
    if (!StatusSucceeded(status) || store) return status;
    return StoreWritten(i, s, true, 1);
}

namespace {

// The lowered forms of a family-12 memory message: per channel, whole block.
struct WideForm {
    uint32_t perChannel, whole;
    // Surface 255 with two address pairs and no header (851, 852), else the
    // header, the surface, one address and three scalar sources.
    bool pairs;
    bool address64;
};

bool FindWideForm(uint32_t opcode, WideForm* form) {
    static constexpr struct {
        uint32_t opcode;
        WideForm form;
    } kForms[] = {
        {851, {853, 854, true, true}},   {852, {855, 856, true, true}},
        {874, {876, 878, false, false}}, {880, {882, 884, false, true}},
        {875, {877, 879, false, false}}, {881, {883, 885, false, true}},
    };
    for (const auto& f : kForms)
        if (f.opcode == opcode) {
            *form = f.form;
            return true;
        }
    return false;
}

}  // namespace

// L becomes one message per set channel i at the address advanced by i x
// the element size, or one message for the whole block at element size 4
// when the flag allows; a whole-block read goes through a fresh temporary
// and an IR 49 split into L's destinations. L's destinations and data are
// one per set channel, in channel order. L is erased once all is in place.
// Surface 255 messages with two address pairs (851, 852) carry no header
// and advance each pair by IR 656; the others keep L's header and scalar
// sources and advance their one address by IR 344 (32-bit) or IR 604 and
// 656 (64-bit).
CompilerStatus ComputeProgramTranslator11::LowerWideMessage(IRInstructionListNode** position,
                                                            RegisterLayout* layout, IRBlock* block,
                                                            bool write) {
    if (position == nullptr || *position == nullptr || layout == nullptr || block == nullptr)
        return kStatusFailed;
    IRInstruction* wide = (*position)->instruction;
    auto* access = static_cast<Kind42Instruction*>(wide);
    WideForm form{};
    if (wide == nullptr || wide->kindId != 42 || !FindWideForm(wide->opcode, &form))
        return kStatusFailed;
    // One address pair per eight channels.
    const uint32_t pairs = !form.pairs ? 1 : wide->simdWidth == 8 ? 1 : 2;
    const uint32_t fixedSources = form.pairs ? 2 + pairs : 6;
    if ((form.pairs && wide->simdWidth != 8 && wide->simdWidth != 16) ||
        wide->sourceCount < fixedSources || !wide->Source(1).IsImmediate())
        return kStatusFailed;
    const uint32_t surface = wide->Source(1).value;
    const uint32_t mask = access->GetWordC() & 0xF;
    const uint32_t size = access->GetWordB();
    const uint32_t registers = access->GetWordD();
    const uint32_t channels = access->ChannelCount();
    auto make = [&](uint32_t opcode, uint32_t channelMask, uint32_t elementSize,
                    IRInstruction** out) {
        Kind42Instruction* k = nullptr;
        const CompilerStatus status = CreateKind42Instruction(
            block->arena, opcode, wide->simdWidth, registers, form.pairs ? 0 : 1, 0, platform,
            access->GetWordA(), channelMask, &k);
        if (!StatusSucceeded(status)) return status & ~1u;
        k->SetWordB(elementSize);
        *out = k;
        k->flags = wide->flags;
        k->channelGroup = wide->channelGroup;
        return status;
    };
    auto place = [&](IRInstruction* x) {
        NumberFixedDestinations(x, layout);
        return block->InsertInstructionBefore(*position, x);
    };
    // Sources of a lowered message: the header (when L has one), the
    // surface, the addresses and L's scalar sources.
    auto fill = [&](IRInstruction* x, const IROperand* address) {
        uint32_t next = 0;
        auto copy = [&](const IROperand& o) {
            if (next < x->sourceCount) x->Source(next) = o;
            ++next;
        };
        if (!form.pairs) copy(wide->Source(0));
        if (next < x->sourceCount) SetImmediate(x->Source(next), surface);
        ++next;
        for (uint32_t a = 0; a < pairs; ++a) copy(address[a]);
        for (uint32_t k = 3; !form.pairs && k < 6; ++k) copy(wide->Source(k));
        return next;
    };
    auto temporary = [&](uint32_t count) {
        const uint32_t first = layout->TakeTemporaryRegister();
        for (uint32_t k = 1; k < count; ++k) layout->TakeTemporaryRegister();
        return first;
    };
    CompilerStatus status = kStatusOk;
    if (access->GetFlag() != 0 && size == 4) {
        IRInstruction* x = nullptr;
        status = make(form.whole, mask, 4, &x);
        if (!StatusSucceeded(status)) return status;
        const IROperand address[2] = {wide->Source(2), wide->Source(3)};
        uint32_t next = fill(x, address);
        // A store's data follows.
        for (uint32_t k = fixedSources; k < wide->sourceCount; ++k, ++next)
            if (next < x->sourceCount) x->Source(next) = wide->Source(k);
        IRInstruction* split = nullptr;
        if (!write) {
            if (channels > 1) {
                const uint32_t first = temporary(channels * registers);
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
        auto insert = [&](IRInstruction* add, uint32_t count) {
            add->flags = wide->flags;
            add->channelGroup = wide->channelGroup;
            const uint32_t reg = temporary(count);
            SetRegisterOperand(add->Destination(0), reg, kFullWriteMask,
                               static_cast<uint8_t>(count));
            const CompilerStatus inserted = block->InsertInstructionBefore(*position, add);
            return StatusSucceeded(inserted) ? reg : 0u;
        };
        uint32_t k = 0;
        for (uint32_t i = 0; i < 4 && StatusSucceeded(status); ++i) {
            if (((mask >> i) & 1) == 0) continue;
            IROperand address[2] = {wide->Source(2), wide->Source(3)};
            const uint32_t offset = i * size;
            for (uint32_t a = 0; i > 0 && a < pairs; ++a) {
                IRInstruction* add = nullptr;
                uint32_t reg = 0;
                if (form.pairs || form.address64) {
                    uint32_t step = 0;
                    if (form.address64 && !form.pairs) {
                        // The 64-bit offset (o, 0) first.
                        IRInstruction* build = nullptr;
                        status =
                            CreateKind16AltInstruction(block->arena, 604, 8, 2, &build, platform);
                        if (!StatusSucceeded(status)) return status & ~1u;
                        SetImmediate(build->Source(0), offset);
                        if (build->sourceCount > 1) SetImmediate(build->Source(1), 0);
                        if ((step = insert(build, 2)) == 0) return kStatusFailed;
                    }
                    status = CreateKind16AltInstruction(
                        block->arena, 656, form.pairs ? 8 : wide->simdWidth, 2, &add, platform);
                    if (!StatusSucceeded(status)) return status & ~1u;
                    add->Source(0) = wide->Source(2 + a);
                    if (step != 0)
                        SetRegisterOperand(add->Source(1), step, kIdentitySwizzle, 2);
                    else
                        SetImmediate(add->Source(1), offset);
                    reg = insert(add, 2);
                } else {
                    status =
                        CreateKind16Instruction(block->arena, 344, wide->simdWidth,
                                                static_cast<uint8_t>(registers), 0, &add, platform);
                    if (!StatusSucceeded(status)) return status & ~1u;
                    add->Source(0) = wide->Source(2);
                    SetImmediate(add->Source(1), offset);
                    reg = insert(add, registers);
                }
                if (reg == 0) return kStatusFailed;
                if (registers != 0)
                    SetRegisterOperand(address[a], reg, kIdentitySwizzle, address[a].registerCount);
            }
            IRInstruction* x = nullptr;
            status = make(form.perChannel, 1, size, &x);
            if (!StatusSucceeded(status)) return status;
            const uint32_t data = fill(x, address);
            if (write && data < x->sourceCount && fixedSources + k < wide->sourceCount)
                x->Source(data) = wide->Source(fixedSources + k);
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
