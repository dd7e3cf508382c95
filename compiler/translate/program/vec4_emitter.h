// The emission helper of the four-component program translators' prologues
// and message writes: builds and appends IR instructions, keeping the first
// failure.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_support.h"

// Builds and appends instructions; the first failure stays in `status` and
// later steps do nothing.
struct Vec4Emitter {
    IRInstructionStream* stream;
    const CompilerPlatformRecord& platform;
    CompilerStatus status = kStatusOk;
    // The message mode of the header fields.
    uint32_t mode = 2;

    IRInstruction* Kind8(uint32_t opcode, uint32_t width, uint32_t size = 1) {
        if (!StatusSucceeded(status)) return nullptr;
        IRInstruction* i = nullptr;
        status = CreateKind8Instruction(stream->arena, opcode, static_cast<uint8_t>(width),
                                        static_cast<uint8_t>(size), 0, &i, platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            return nullptr;
        }
        return i;
    }
    IRInstruction* Move(uint32_t width, uint32_t size = 1) {
        if (!StatusSucceeded(status)) return nullptr;
        IRInstruction* i = nullptr;
        status = CreateKind0Instruction(stream->arena, 18, static_cast<uint8_t>(width),
                                        static_cast<uint8_t>(size), &i, platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            return nullptr;
        }
        return i;
    }
    void Append(IRInstruction* i) {
        if (i != nullptr && StatusSucceeded(status)) status = AppendTo(stream, i);
    }
    // destination (mask) = immediate, through IR 118.
    void Clear(uint32_t width, uint32_t reg, uint8_t mask, uint32_t value) {
        IRInstruction* i = Kind8(118, width);
        if (i == nullptr) return;
        v4::Dst(i->Destination(0), reg, mask);
        SetImmediate(i->Source(0), value);
        Append(i);
    }
    // Keeps the selected components of reg at most `limit` (IR 192, no-mask):
    // offsets and indices taken from the shader stay inside their entry.
    void Clamp(uint32_t width, uint32_t reg, uint8_t mask, uint8_t selects, uint32_t limit,
               uint32_t size = 1) {
        IRInstruction* i = Kind8(192, width, size);
        if (i == nullptr) return;
        v4::Dst(i->Destination(0), reg, mask);
        v4::Src(i->Source(0), reg, selects);
        SetImmediate(i->Source(1), limit);
        i->flags |= kInstructionAllChannels;
        Append(i);
    }
    // A whole-register copy with the no-mask flag.
    void CopyAllChannels(uint32_t width, uint32_t size, uint32_t dst, uint32_t src) {
        IRInstruction* i = Move(width, size);
        if (i == nullptr) return;
        v4::Dst(i->Destination(0), dst, kFullWriteMask);
        v4::Src(i->Source(0), src);
        i->flags |= kInstructionAllChannels;
        Append(i);
    }
    // Header field set (1013) or copy (1014, from the element of `from` that
    // `fromSelects` picks, x by default).
    void HeaderField(uint32_t opcode, uint32_t width, uint32_t header, uint32_t dword,
                     uint32_t shift, uint32_t bits, uint32_t value, uint8_t upperHalf = 0,
                     uint32_t from = 0, uint8_t fromSelects = 0x00) {
        if (!StatusSucceeded(status)) return;
        ::HeaderField field;
        field.value = value;
        field.dwordIndex = dword;
        field.shift = shift;
        field.width = bits;
        Kind14Instruction* i = nullptr;
        const bool copy = opcode == kIROpcodeHeaderCopy;
        status = CreateKind14Instruction(stream->arena, opcode, static_cast<uint8_t>(width),
                                         copy ? 2 : 1, 1, field, mode, upperHalf, &i, platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            return;
        }
        v4::Dst(i->Destination(0), header, kFullWriteMask);
        v4::Src(i->Source(0), header);
        if (copy) v4::Src(i->Source(1), from, fromSelects);
        i->flags |= kInstructionAllChannels;
        Append(i);
    }
};
