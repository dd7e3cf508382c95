#include "compiler/translate/program/vertex_program_translator_impl.h"

#include <cassert>
#include <utility>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

using v4::Dst;
using v4::Src;

namespace {

constexpr uint32_t kLabelLimit = 0x8000;
constexpr uint32_t kUsageClipDistance = 20;
constexpr uint32_t kUsageTextureCoordinate = 9;
// Data registers per entry-buffer write message after the header register.
constexpr uint32_t kMessageDataRegisters = 14;
// Index maps hold one byte per register of 32.
constexpr uint32_t kIndexMapLimit = 32;

// Float constants of the conversions.
constexpr uint32_t kFloatPointThree = 0x3E99999A;
constexpr uint32_t kFloatHalf = 0x3F000000;
constexpr uint32_t kFloatOne = 0x3F800000;
constexpr uint32_t kFloatMinusOne = 0xBF800000;
constexpr uint32_t kFloatFixedPointScale = 0x37800000;  // 2^-16
constexpr uint32_t kFloatOver1023 = 0x3A802008;
constexpr uint32_t kFloatOver511 = 0x3B004020;
constexpr uint32_t kFloatOverThree = 0x3EAAAAAB;
// Vector-float immediate (0, 10, 20, 30): the shifts that bring each
// 10-10-10-2 field to the top of its component.
constexpr uint32_t kPackedFieldShifts = 0x7E746400;

// Builds and appends the conversions' instructions; the first failure stays
// in `status` and later steps do nothing.
struct Emitter {
    IRInstructionStream* stream;
    const CompilerPlatformRecord& platform;
    uint32_t width;
    uint32_t flagRegister;
    CompilerStatus status = kStatusOk;

    IRInstruction* Kind8(uint32_t opcode, bool predicated = false, uint32_t w = 0) {
        if (!StatusSucceeded(status)) return nullptr;
        IRInstruction* i = nullptr;
        status =
            CreateKind8Instruction(stream->arena, opcode, static_cast<uint8_t>(w != 0 ? w : width),
                                   1, predicated ? 1 : 0, &i, platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            return nullptr;
        }
        if (predicated && i->extraSourceCount != 0)
            Src(i->ExtraSource(0), flagRegister, kIdentitySwizzle);
        return i;
    }
    // A compare into the flag register.
    IRInstruction* Compare(uint32_t opcode, uint32_t kind) {
        if (!StatusSucceeded(status)) return nullptr;
        IRInstruction* i = nullptr;
        status = CreateKind9Instruction(stream->arena, opcode, static_cast<uint8_t>(width), &i, 0,
                                        platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            return nullptr;
        }
        static_cast<Kind9Instruction*>(i)->SetModeIfSet(kind);
        if (i->extraDestinationCount != 0) Dst(i->ExtraDestination(0), flagRegister, 0xF);
        return i;
    }
    void Append(IRInstruction* i) {
        if (i != nullptr && StatusSucceeded(status)) status = AppendTo(stream, i);
    }
    // destination (mask) = opcode(source0 swizzled, source1 immediate).
    void ImmediateOp(uint32_t opcode, uint32_t dst, uint32_t mask, uint32_t src, uint8_t swizzle,
                     uint32_t immediate) {
        IRInstruction* i = Kind8(opcode);
        if (i == nullptr) return;
        Dst(i->Destination(0), dst, mask);
        Src(i->Source(0), src, swizzle);
        SetImmediate(i->Source(1), immediate);
        Append(i);
    }
    void LoadImmediate(uint32_t opcode, uint32_t dst, uint32_t mask, uint32_t immediate,
                       bool predicated = false) {
        IRInstruction* i = Kind8(opcode, predicated);
        if (i == nullptr) return;
        Dst(i->Destination(0), dst, mask);
        SetImmediate(i->Source(0), immediate);
        Append(i);
    }
    void UnaryInPlace(uint32_t opcode, uint32_t reg, uint32_t mask) {
        IRInstruction* i = Kind8(opcode);
        if (i == nullptr) return;
        Dst(i->Destination(0), reg, mask);
        Src(i->Source(0), reg, kIdentitySwizzle);
        Append(i);
    }
    void CompareImmediate(uint32_t opcode, uint32_t kind, uint32_t src, uint8_t swizzle,
                          uint32_t immediate, bool half = false) {
        IRInstruction* i = Compare(opcode, kind);
        if (i == nullptr) return;
        Src(i->Source(0), src, swizzle);
        i->Source(0).SetHalf(half);
        SetImmediate(i->Source(1), immediate);
        Append(i);
    }
};

uint8_t LowestComponent(uint32_t mask) {
    for (uint8_t c = 0; c < 4; ++c)
        if (((mask >> c) & 1) != 0) return c;
    return 0;
}

}  // namespace

// ---- Root operations ----

uint32_t VertexProgramTranslatorImpl::GetResourceDeclarationWord(uint32_t reg, uint32_t table,
                                                                 uint32_t what) {
    if (program == nullptr) return 0;
    ILResourceTable* t = table == 5    ? program->GetTextureTable()
                         : table == 19 ? program->GetImageTable()
                                       : nullptr;
    if (t == nullptr || !t->Contains(reg)) return 0;
    if (what == 1) return t->GetEntryWord1(reg);
    if (what == 3) return t->GetEntryKind(reg);
    return 0;
}

uint32_t VertexProgramTranslatorImpl::GetImageKind(uint32_t image) {
    ILResourceTable* t = program != nullptr ? program->GetImageTable() : nullptr;
    if (t == nullptr || image >= t->EntryCount()) return 0;
    return t->GetEntryMaskNibble(image);
}

uint32_t VertexProgramTranslatorImpl::GetTextureReturnType(uint32_t texture) {
    return GetResourceDeclarationWord(texture, 5, 3);
}

uint32_t VertexProgramTranslatorImpl::GetImageEntryKind(uint32_t image) {
    return GetResourceDeclarationWord(image, 19, 3);
}

CompilerStatus VertexProgramTranslatorImpl::AllocateLabel(uint32_t* label) {
    *label = labelCounter++;
    return labelCounter < kLabelLimit ? kStatusOk : kStatusFailed;
}

uint32_t VertexProgramTranslatorImpl::StagingRegister(uint32_t slot) const {
    return slot < VertexTranslatorKey::kInputRecords ? OutputSlot(slot) : 0;
}

// ---- Prologue ----

CompilerStatus VertexProgramTranslatorImpl::EmitVertexPrologue(IRInstructionStream* stream, bool) {
    // 0. The sampler and scratch messages take the indirect base as their
    // header: it starts as a copy of the dispatch header.
    Vec4Emitter copy{stream, platform};
    copy.CopyAllChannels(8, 1, layout->Checked(layout->names.vec4.indirectBase),
                         layout->Checked(layout->names.headerRegister));
    CompilerStatus status = copy.status;
    if (!StatusSucceeded(status)) return status;
    // 1. The program-mode set-up of the body translator; only a lack of
    // memory there is reported.
    if (vec4 != nullptr) {
        const CompilerStatus entry = vec4->EmitProgramEntryOp(program, stream);
        if ((entry & kStatusOutOfMemory) != 0) status = entry & ~1u;
    }
    const bool clientMode2 = ClientMode() == 2;
    // 2. Run-time attribute formats.
    if (StatusSucceeded(status) && clientMode2 && HasOption(TranslatorOption::kInputFixup) &&
        key != nullptr && (key->vertexKeyFlags & 1) != 0)
        status = EmitRuntimeFormatConversion(stream);
    // 3. The per-attribute conversions.
    if (StatusSucceeded(status) && clientMode2) status = EmitAttributeConversions(stream);
    // 4. Input adjustment.
    if (StatusSucceeded(status)) status = EmitInputAdjustment(stream);
    // 5. Mode prologue; the output default (0, 0, 0, 1) only after it
    // succeeded.
    uint32_t packed = 0;
    if (StatusSucceeded(status)) {
        status = EmitModePrologue(program, key, 0, 0, stream);
        if (StatusSucceeded(status)) {
            const float defaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            PackVectorFloatImmediate(&packed, defaults);
        }
    }
    // 6. The output scan always runs (it records position and point size);
    // it does not hide an earlier failure.
    const CompilerStatus scan = ScanOutputUsages();
    if (StatusSucceeded(status)) status = scan;
    // 7. Output defaults.
    if (StatusSucceeded(status)) status = EmitOutputDefaults(stream, packed);
    // 8. The call registers' own register-file address.
    if (StatusSucceeded(status))
        status = EmitCallRegisterAddress(stream, layout, dispatchWidth, platform);
    // 9-10. Index maps.
    if (StatusSucceeded(status)) status = EmitInputIndexMap(stream);
    if (StatusSucceeded(status)) status = EmitOutputIndexMap(stream);
    // 11. Shader-input markers.
    if (StatusSucceeded(status) && RegisterMarkersRequested(program)) {
        status = EmitInputRegisterMarker(layout, stream);
        if (StatusSucceeded(status)) status = EmitConstantRegisterMarker(layout, stream);
    }
    return status;
}

CompilerStatus VertexProgramTranslatorImpl::EmitRuntimeFormatConversion(
    IRInstructionStream* stream) {
    ILInputTable* inputs = InputTable();
    if (inputs == nullptr || inputs->GetCount() == 0) return kStatusOk;
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t scratch = layout->Checked(n.fixupScratchRegister);
    Emitter e{stream, platform, dispatchWidth, layout->Checked(n.fixupResultRegister)};
    uint32_t k = 0;
    for (uint32_t r = 0; r <= inputs->highest && StatusSucceeded(e.status); ++r) {
        if (!inputs->Contains(r)) continue;
        // The input's run-time format code: byte k of its format register.
        IRInstruction* code = e.Kind8(213, false, 1);
        if (code == nullptr) break;
        Dst(code->Destination(0), scratch, 0xF);
        Src(code->Source(0), layout->Checked(n.fixupWordRegisters[r / 32]),
            ReplicatedSelect(r % 4));
        code->Source(0).subRegister = static_cast<uint8_t>(k);
        code->flags |= kInstructionAllChannels;
        e.Append(code);
        const uint32_t input = InputRegister(r);
        // Code 68 converts signed integers, 136 unsigned ones.
        for (const auto& [value, opcode] : {std::pair{0x44u, 121u}, std::pair{0x88u, 130u}}) {
            e.CompareImmediate(158, 2, scratch, 0x00, value, true);
            IRInstruction* fix = e.Kind8(opcode, true);
            if (fix == nullptr) break;
            Dst(fix->Destination(0), input, 0xF);
            Src(fix->Source(0), input, kIdentitySwizzle);
            e.Append(fix);
        }
        ++k;
    }
    return e.status;
}

CompilerStatus VertexProgramTranslatorImpl::EmitAttributeConversions(IRInstructionStream* stream) {
    ILInputTable* inputs = InputTable();
    if (inputs == nullptr || key == nullptr) return kStatusOk;
    CompilerStatus status = kStatusOk;
    for (uint32_t r = 0; r < VertexTranslatorKey::kInputRecords; ++r) {
        if (!inputs->Contains(r) || (key->inputs[r].enable & 1) == 0) continue;
        const uint32_t format = key->inputs[r].format;
        const uint32_t mask = inputs->GetComponentMask(r) & 0xF;
        // Each input converts whatever the one before returned; the first
        // failure is the loop's answer.
        const CompilerStatus converted =
            (format & 0x20) != 0 ? EmitUnpackConversion(stream, format, InputRegister(r), mask)
                                 : EmitFixupConversion(stream, format, InputRegister(r), mask);
        if (StatusSucceeded(status)) status = converted;
    }
    return status;
}

CompilerStatus VertexProgramTranslatorImpl::EmitFixupConversion(IRInstructionStream* stream,
                                                                uint32_t w, uint32_t r,
                                                                uint32_t m) {
    if ((w & 0x10) == 0) return kStatusOk;
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t a = layout->Checked(n.fixupScratchRegister);
    Emitter e{stream, platform, dispatchWidth, layout->Checked(n.fixupResultRegister)};
    // Swap x and z.
    if ((w & 0x08) != 0) {
        IRInstruction* i = e.Kind8(131);
        if (i != nullptr) {
            Dst(i->Destination(0), r, m);
            Src(i->Source(0), r, 0xC6);
            e.Append(i);
        }
    }
    // A 2-bit signed normalised alpha fetched as unsigned normalised (0,
    // 1/3, 2/3, 1) becomes 0, 1, -1, -1.
    if ((w & 3) == 3 && (m & 8) != 0) {
        e.LoadImmediate(118, a, 0xF, 0);
        e.CompareImmediate(155, 1, r, 0xFF, kFloatPointThree);
        e.LoadImmediate(118, a, 0xF, kFloatOne, true);
        e.CompareImmediate(155, 1, r, 0xFF, kFloatHalf);
        IRInstruction* i = e.Kind8(183, true);
        if (i != nullptr) {
            Dst(i->Destination(0), r, 8);
            Src(i->Source(0), a, 0x00, true);
            Src(i->Source(1), a, 0x00);
            e.Append(i);
        }
    }
    // Signed, not normalised: sign-extend the 10-bit (and 2-bit) fields.
    if ((w & 3) == 1) {
        e.LoadImmediate(118, a, m & 7, 22);
        if ((m & 8) != 0) e.LoadImmediate(118, a, 8, 30);
        for (uint32_t opcode : {162u, 161u}) {
            IRInstruction* i = e.Kind8(opcode);
            if (i == nullptr) break;
            Dst(i->Destination(0), r, m);
            Src(i->Source(0), r, kIdentitySwizzle);
            Src(i->Source(1), a, kIdentitySwizzle);
            e.Append(i);
        }
    }
    if ((w & 6) == 0) e.UnaryInPlace((w & 1) != 0 ? 121 : 130, r, m);
    return e.status;
}

CompilerStatus VertexProgramTranslatorImpl::EmitUnpackConversion(IRInstructionStream* stream,
                                                                 uint32_t w, uint32_t r,
                                                                 uint32_t m) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t a = layout->Checked(n.fixupScratchRegister);
    const uint32_t b = layout->Checked(n.fixupScratchRegisterB);
    Emitter e{stream, platform, dispatchWidth, layout->Checked(n.fixupResultRegister)};
    const bool isSigned = (w & 1) != 0;
    if ((w & 0x10) == 0) {
        // 16.16 fixed point on the components of bits 6-9.
        const uint32_t fixedMask = (w >> 6) & 0xF & m;
        e.UnaryInPlace(121, r, fixedMask);
        e.ImmediateOp(166, r, fixedMask, r, kIdentitySwizzle, kFloatFixedPointScale);
        return e.status;
    }
    // One 32-bit value: x in bits 22-31, y in 12-21, z in 2-11, w in 0-1.
    e.LoadImmediate(119, a, 0xF, kPackedFieldShifts);
    e.UnaryInPlace(129, a, 0xF);
    IRInstruction* shift = e.Kind8(162);
    if (shift != nullptr) {
        Dst(shift->Destination(0), b, 0xF);
        Src(shift->Source(0), r, 0x00);
        Src(shift->Source(1), a, kIdentitySwizzle);
        e.Append(shift);
    }
    e.LoadImmediate(118, a, 7, 22);
    IRInstruction* down = e.Kind8(isSigned ? 161 : 163);
    if (down != nullptr) {
        Dst(down->Destination(0), r, 0xF);
        Src(down->Source(0), b, kIdentitySwizzle);
        Src(down->Source(1), a, kIdentitySwizzle);
        e.Append(down);
    }
    e.UnaryInPlace(isSigned ? 121 : 130, r, 0xF);
    const bool normalised = (w & 2) != 0;
    if (normalised && !isSigned) {
        e.ImmediateOp(166, r, 7, r, kIdentitySwizzle, kFloatOver1023);
        e.ImmediateOp(166, r, 8, r, kIdentitySwizzle, kFloatOverThree);
    }
    if (normalised && isSigned) {
        // -512 / 511 is below -1: clamp it to -1.
        e.ImmediateOp(166, r, 7, r, kIdentitySwizzle, kFloatOver511);
        e.CompareImmediate(155, 1, r, kIdentitySwizzle, kFloatMinusOne);
        IRInstruction* i = e.Kind8(183, true);
        if (i != nullptr) {
            Dst(i->Destination(0), r, 0xF);
            Src(i->Source(0), r, kIdentitySwizzle);
            SetImmediate(i->Source(1), kFloatMinusOne);
            e.Append(i);
        }
    }
    return e.status;
}

CompilerStatus VertexProgramTranslatorImpl::EmitInputAdjustment(IRInstructionStream* stream) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    // The vertex id plus the draw's start the payload carries.
    if (key == nullptr || (key->vertexKeyFlags & 8) == 0 || set == nullptr ||
        set->usage25InputPresent == 0)
        return kStatusOk;
    const TranslatorRegisterNames& n = layout->names;
    Emitter e{stream, platform, dispatchWidth, 0};
    const uint8_t c = LowestComponent(set->usage25InputMask);
    const uint32_t input = InputRegister(set->usage25InputRegister);
    IRInstruction* i = e.Kind8(168);
    if (i == nullptr) return e.status;
    Dst(i->Destination(0), input, 1u << c);
    Src(i->Source(0), layout->Checked(n.inputAdjustmentRegister), 0x00);
    i->Source(0).SetHalf(true);
    Src(i->Source(1), input, ReplicatedSelect(c));
    e.Append(i);
    return e.status;
}

CompilerStatus VertexProgramTranslatorImpl::EmitOutputDefaults(IRInstructionStream* stream,
                                                               uint32_t packed) {
    ILOutputTable* outputs = OutputTable();
    if (outputs == nullptr || outputs->GetCount() == 0) return kStatusOk;
    Emitter e{stream, platform, dispatchWidth, 0};
    for (uint32_t r = 0; r <= outputs->highest && StatusSucceeded(e.status); ++r) {
        if (!outputs->Contains(r)) continue;
        const uint32_t usage = outputs->GetComponentUsage12(r, 0);
        const bool fullCoordinate =
            usage == kUsageTextureCoordinate && (outputs->GetComponentMask12(r) & 0xF) == 0xF;
        if (usage == kUsageClipDistance || fullCoordinate)
            e.LoadImmediate(119, OutputRegister(r), 0xF, packed);
    }
    return e.status;
}

template <typename Declared, typename Counted, typename Indexed>
CompilerStatus VertexProgramTranslatorImpl::EmitIndexMap(IRInstructionStream* stream,
                                                         uint32_t highest, const uint32_t maps[2],
                                                         Declared declared, Counted counted,
                                                         Indexed indexed) {
    Emitter e{stream, platform, dispatchWidth, 0};
    const uint32_t map0 = layout->Checked(maps[0]);
    const uint32_t map1 = layout->Checked(maps[1]);
    // Relative access past the map cannot be served.
    for (uint32_t r = kIndexMapLimit; r <= highest; ++r)
        if (declared(r) && indexed(r)) return kStatusFailed;
    const uint32_t last = highest < kIndexMapLimit ? highest : kIndexMapLimit - 1;
    uint32_t k = 0;
    uint32_t word = 0;
    for (uint32_t r = 0; r <= last && StatusSucceeded(e.status); ++r) {
        if (declared(r) && counted(r)) word |= k++ << (8 * (r % 4));
        if (r % 4 != 3 && r != last) continue;
        e.LoadImmediate(118, r / 16 == 0 ? map0 : map1, 1u << ((r / 4) % 4), word);
        word = 0;
    }
    if (!StatusSucceeded(e.status)) return e.status;
    IRInstruction* join = nullptr;
    CompilerStatus status = CreateKind1Instruction(
        stream->arena, 47, static_cast<uint8_t>(dispatchWidth), 1, 2, &join, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    Dst(join->Destination(0), map0, 0xF);
    Src(join->Source(0), map0);
    Src(join->Source(1), map1);
    return AppendTo(stream, join);
}

CompilerStatus VertexProgramTranslatorImpl::EmitInputIndexMap(IRInstructionStream* stream) {
    ILInputTable* inputs = InputTable();
    if (inputs == nullptr || !inputs->IsIndexable() || inputs->GetCount() == 0 ||
        inputs->GetCount() == inputs->highest + 1)
        return kStatusOk;
    return EmitIndexMap(
        stream, inputs->highest, layout->names.inputIndexMapRegisters,
        [inputs](uint32_t r) { return inputs->Contains(r); }, [](uint32_t) { return true; },
        [inputs](uint32_t r) { return inputs->IsIndexedRegister(r); });
}

CompilerStatus VertexProgramTranslatorImpl::EmitOutputIndexMap(IRInstructionStream* stream) {
    ILOutputTable* outputs = OutputTable();
    if (outputs == nullptr || !outputs->IsIndexable12() || outputs->GetCount() == 0)
        return kStatusOk;
    auto indexed = [outputs](uint32_t r) { return outputs->IsIndexedRegister12(r); };
    return EmitIndexMap(
        stream, outputs->highest, layout->names.outputIndexMapRegisters,
        [outputs](uint32_t r) { return outputs->Contains(r); }, indexed, indexed);
}

// ---- Copies and output writes ----

CompilerStatus VertexProgramTranslatorImpl::LoadRegisterToOutputSlot(IRInstructionStream* stream,
                                                                     uint32_t type, uint32_t reg,
                                                                     uint32_t slot) {
    IRInstruction* i = nullptr;
    CompilerStatus status = CreateKind0Instruction(
        stream->arena, 18, static_cast<uint8_t>(dispatchWidth), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (type == 2) SetRegisterOperand(i->Source(0), InputRegister(reg));
    if (type == 3) SetRegisterOperand(i->Source(0), OutputRegister(reg));
    SetRegisterOperand(i->Destination(0), StagingRegister(slot), kFullWriteMask);
    return AppendTo(stream, i);
}

CompilerStatus VertexProgramTranslatorImpl::EmitVertexOutputWrites(uint32_t n,
                                                                   IRInstructionStream* stream) {
    // The epilogue always writes the vertex header.
    assert(n != 0);
    const TranslatorRegisterNames& names = layout->names;
    const uint32_t header = layout->Checked(names.headerRegister);
    // 1. 255 into bits 8-15 of dword 5 of the write header.
    Kind14Instruction* field = nullptr;
    HeaderField value;
    value.value = 255;
    value.dwordIndex = 5;
    value.shift = 8;
    value.width = 8;
    CompilerStatus status = CreateKind14Instruction(stream->arena, kIROpcodeHeaderImmediate,
                                                    static_cast<uint8_t>(dispatchWidth), 1, 1,
                                                    value, 1, 0, &field, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(field->Destination(0), header, kFullWriteMask);
    SetRegisterOperand(field->Source(0), header);
    field->flags |= kInstructionAllChannels;
    status = AppendTo(stream, field);
    // 2. The position may go last, left out of the data registers.
    ILOutputTable* outputs = OutputTable();
    const bool skipPosition =
        outputs != nullptr && outputs->GetCount() != 0 && positionRegister >= 0 &&
        static_cast<uint32_t>(positionRegister) == outputs->highest && AllowsPositionLast();
    const bool clipThroughRegisters = key != nullptr && key->clipPlaneMask != 0;
    // 3. Messages of at most 14 data registers.
    uint32_t remaining = n;
    uint32_t rowOffset = 0;
    uint32_t next = 0;
    bool first = true;
    while (remaining != 0 && StatusSucceeded(status)) {
        const uint32_t m = remaining < kMessageDataRegisters ? remaining : kMessageDataRegisters;
        const bool last = m == remaining;
        if (last) {
            status = EmitModeEpilogue(program, key, 0, stream);
            if (!StatusSucceeded(status)) break;
        }
        ReturnBufferMessage message;
        message.messageOffset = rowOffset;
        message.layout = 1;
        message.endOfThread = last ? 1 : 0;
        Kind13Instruction* write = nullptr;
        status = CreateKind13Instruction(stream->arena, kIROpcodeEntryWrite,
                                         static_cast<uint8_t>(dispatchWidth), m + 1, 0, message,
                                         &write, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        uint32_t s = 0;
        // Sources past the message's m + 1 are never written.
        auto put = [&](uint32_t reg) {
            if (s < m + 1) SetRegisterOperand(write->Source(s++), reg);
        };
        put(header);
        if (first) {
            put(layout->Checked(names.vertexHeaderRegisters[0]));
            put(layout->Checked(names.vertexHeaderRegisters[1]));
            if (ClipDistancesInHeader()) {
                put(layout->Checked(names.clipDistanceRegisters[0]));
                put(layout->Checked(names.clipDistanceRegisters[1]));
            }
            first = false;
        }
        bool clipSeen = false;
        if (outputs != nullptr && outputs->GetCount() != 0)
            for (; next <= outputs->highest && s < m + 1; ++next) {
                if (!outputs->Contains(next)) continue;
                if (skipPosition && static_cast<int32_t>(next) == positionRegister) continue;
                uint32_t reg = StagingRegister(next);
                if (clipThroughRegisters &&
                    outputs->GetComponentUsage12(next, 0) == kUsageClipDistance) {
                    reg = layout->Checked(names.clipDistanceRegisters[clipSeen ? 1 : 0]);
                    clipSeen = true;
                }
                if (outputs->GetEntryFlag5_12(next) != 0) write->positionBits.SetBit(s);
                put(reg);
            }
        remaining -= m;
        if (remaining != 0) rowOffset += m / 2;
        status = AppendTo(stream, write);
    }
    return status;
}
