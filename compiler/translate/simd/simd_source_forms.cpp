// The operand forms of the SIMD translator that go through an address or a
// message: elements of indexed temporary arrays, relatively addressed
// inputs, constant-buffer reads, constant registers and indexed outputs.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_operand.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kComputeProgram = 5;
// Index-operand bit: a constant belongs to it.
constexpr int kIndexConstant = 50;

uint8_t FormatBits(uint64_t operand) {
    return static_cast<uint8_t>(((operand >> 53) & 3) << 6);
}

uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The relative index of source i and its constant.
void RelativeIndex(const ILInstruction* il, uint32_t i, ILOperand* x, uint32_t* constant) {
    *x = il->GetSourceRelativeIndex(i);
    *constant =
        ILBit(*x, kIndexConstant) ? static_cast<uint32_t>(il->GetSourceRelativeIndexOffset(i)) : 0;
}

// The component that source i's swizzle selects for component c, the
// constant buffer and the source's constant offset.
struct BufferElement {
    uint32_t component, buffer, offset;
};
BufferElement SourceBufferElement(const ILInstruction* il, uint32_t i, uint32_t c) {
    const ILOperand p = il->GetSource(i);
    return {(ILOperandSwizzle(p) >> (2 * (c & 3))) & 3, ILOperandIndex(p),
            ILBit(p, kILSrcOffset) ? static_cast<uint32_t>(il->GetSourceOffset(i)) : 0};
}

}  // namespace

uint32_t SimdInstructionTranslator::MemoryHeaderRegister() const {
    if (programType == kComputeProgram) return AddressRegister(1, 0, 0);
    return LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
}

CompilerStatus SimdInstructionTranslator::LoadIndexedTemporarySource(const uint8_t* control,
                                                                     const ILInstruction* il,
                                                                     uint32_t i, uint32_t c,
                                                                     IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const uint32_t b = (ILOperandSwizzle(p) >> (2 * (c & 3))) & 3;
    const uint32_t offset =
        ILBit(p, kILSrcOffset) ? static_cast<uint32_t>(il->GetSourceOffset(i)) : 0;
    ILOperand x = 0;
    uint32_t constant = 0;
    const bool relative = ILBit(p, kILSrcRelative);
    if (relative) RelativeIndex(il, i, &x, &constant);
    const uint32_t array = ILOperandIndex(p);
    if (ArrayInRegisters(array))
        return LoadIndexedTemporaryFromRegisters(control, 0, i, c, array, offset, b,
                                                 relative ? &x : nullptr, constant, s);
    return LoadIndexedTemporaryFromMemory(control, 0, i, c, array, offset, b,
                                          relative ? &x : nullptr, constant, s);
}

CompilerStatus SimdInstructionTranslator::LoadRelativeInputSource(const uint8_t* control,
                                                                  const ILInstruction* il,
                                                                  uint32_t i, uint32_t c,
                                                                  IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const uint32_t b = (ILOperandSwizzle(p) >> (2 * (c & 3))) & 3;
    uint32_t base = ILOperandIndex(p) +
                    (ILBit(p, kILSrcOffset) ? static_cast<uint32_t>(il->GetSourceOffset(i)) : 0);
    ILOperand x = 0;
    uint32_t constant = 0;
    RelativeIndex(il, i, &x, &constant);
    const uint32_t R = RegistersPerComponent(), H = HalfCount();
    const uint32_t k1 = GetFamilyConstant(1);
    const bool full = NeedsFullRegisterMode();
    if (full) base = R * H * (4 * base + b);
    auto staging = [&](uint32_t h) { return SourceStaging(i, c, h, 0); };
    SIMD_TRY(PerHalf(26, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), staging(h));
    }));
    SIMD_TRY(PerHalf(338, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), staging(h));
        v4::Src(y->Source(0), staging(h));
        v4::Imm(y->Source(1), full ? 2 - Log2(k1) : 2);
    }));
    SIMD_TRY(LoadAddressRegister(control, 0, x, constant, c, s));
    if (full) {
        // The register offset of the input in memory: one read per half.
        SIMD_TRY(PerHalf(364, control, s, [&](IRInstruction* y, uint32_t h) {
            // The index LoadAddressRegister left in A(0, h), whatever its
            // register type.
            v4::Dst(y->Destination(0), staging(h));
            v4::Src(y->Source(0), AddressRegister(0, h, 0));
            v4::Imm(y->Source(1), H * R * 4 * (32 / k1));
            v4::Src(y->Source(2), staging(h));
        }));
        if (programType == kComputeProgram) SIMD_TRY(EmitComputeHeader(1, s));
        return PerHalf(10, control, s, [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), staging(h));
            v4::Src(y->Source(0), MemoryHeaderRegister());
            v4::Src(y->Source(1), staging(h));
            v4::Imm(y->Source(2), h * R + base);
        });
    }
    if (base != 0)
        SIMD_TRY(PerHalf(344, control, s, [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), AddressRegister(0, h, 0));
            v4::Src(y->Source(0), AddressRegister(0, h, 0));
            v4::Imm(y->Source(1), base);
        }));
    SIMD_TRY(PerHalf(338, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), AddressRegister(0, h, 0));
        v4::Src(y->Source(0), AddressRegister(0, h, 0));
        v4::Imm(y->Source(1), 1);
    }));
    // The indexed inputs gathered into G(h), then read at the offset.
    const uint32_t highest = GetInputHighestIndex();
    const uint32_t blocks = ((2 * highest + 1) >> 5) + 1;
    const uint32_t slots = GetInputCounterA();
    auto gather = [&](uint32_t h) {
        return registerLayout != nullptr && h < 2
                   ? LayoutChecked(registerLayout->names.simd.gather[h])
                   : 0;
    };
    auto fillSlots = [&](IRInstruction* y, uint32_t first, uint32_t h) {
        uint32_t slot = first;
        for (uint32_t m = 0; m <= highest && slot < y->sourceCount; ++m) {
            if (IsInputIndexed(m) == 0) continue;
            v4::Src(y->Source(slot), h < 2 ? InputRegister(m, b, h, 0) : 0);
            slot += R;
        }
    };
    auto create = [&](uint32_t opcode) {
        return [&, opcode](IRInstruction** y) {
            return CreateKind0InstructionWithParam(
                s->arena, opcode, static_cast<uint8_t>(dispatchWidth), static_cast<uint8_t>(R), 0,
                slots, blocks, y, platform);
        };
    };
    const uint8_t gatherControl =
        static_cast<uint8_t>((control != nullptr ? *control : 0) | kInstructionAllChannels);
    SIMD_TRY(PerHalfInstruction(
        s, create(31),
        [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), gather(h));
            fillSlots(y, 0, h);
        },
        &gatherControl));
    return PerHalfInstruction(
        s, create(30),
        [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), staging(h));
            v4::Src(y->Source(0), AddressRegister(0, h, 0));
            v4::Src(y->Source(1), gather(h));
            v4::Src(y->Source(2), staging(h));
            fillSlots(y, 3, h);
        },
        control);
}

CompilerStatus SimdInstructionTranslator::LoadConstantBufferSource(const uint8_t* control,
                                                                   const ILInstruction* il,
                                                                   uint32_t i, uint32_t c,
                                                                   IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const BufferElement e = SourceBufferElement(il, i, c);
    const uint32_t b = e.component, buffer = e.buffer, offset = e.offset;
    if (programType == kComputeProgram) SIMD_TRY(EmitComputeHeader(1, s));
    auto staging = [&](uint32_t h) { return SourceStaging(i, c, h, 0); };
    // The kind-0 read of IR 4 (relative) or 3 (inside an if-block): the
    // header first when the message has one.
    auto read = [&](IRInstruction* y, uint32_t h, bool relative) {
        Kind0Instruction* k = static_cast<Kind0Instruction*>(y);
        const uint32_t d = y->GetLeadingRegisterCount();
        v4::Dst(y->Destination(0), staging(h));
        if (d != 0) v4::Src(y->Source(0), MemoryHeaderRegister());
        k->SetWordA(buffer);
        k->SetWordB(b);
        if (relative) {
            if (d < y->sourceCount) v4::Src(y->Source(d), staging(h));
            if (d + 1 < y->sourceCount) v4::Imm(y->Source(d + 1), offset);
        } else if (d < y->sourceCount) {
            v4::Imm(y->Source(d), offset);
        }
    };
    if (ILBit(p, kILSrcRelative)) {
        ILOperand x = 0;
        uint32_t constant = 0;
        RelativeIndex(il, i, &x, &constant);
        SIMD_TRY(LoadAddressRegister(control, 0, x, constant, c, s));
        SIMD_TRY(PerHalf(338, control, s, [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), staging(h));
            v4::Src(y->Source(0), AddressRegister(0, h, 0));
            v4::Imm(y->Source(1), 4 - Log2(GetFamilyConstant(1)));
        }));
        return PerHalf(4, control, s, [&](IRInstruction* y, uint32_t h) { read(y, h, true); });
    }
    if (ifDepth != 0)
        return PerHalf(3, control, s, [&](IRInstruction* y, uint32_t h) { read(y, h, false); });
    return LoadConstantBufferElement(control, il, i, c, s);
}

CompilerStatus SimdInstructionTranslator::LoadConstantBufferElement(const uint8_t* control,
                                                                    const ILInstruction* il,
                                                                    uint32_t i, uint32_t c,
                                                                    IRInstructionStream* s) {
    const BufferElement e = SourceBufferElement(il, i, c);
    const uint32_t b = e.component, buffer = e.buffer, offset = e.offset;
    auto staging = [&](uint32_t h) { return SourceStaging(i, c, h, 0); };
    // The block of the offset, then its component.
    const uint32_t header =
        LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
    SIMD_TRY(PerHalfInstruction(
        s,
        [&](IRInstruction** y) {
            return CreateKind0Instruction(s->arena, 7, static_cast<uint8_t>(dispatchWidth), 1, y,
                                          platform);
        },
        [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), SourceStaging(i, c, h, 0));
            v4::Src(y->Source(0), header);
            static_cast<Kind0Instruction*>(y)->SetWordA(buffer);
            v4::Imm(y->Source(1), offset);
        },
        control));
    return PerHalf(28, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), staging(h));
        v4::Src(y->Source(0), SourceStaging(i, c, h, 0));
        y->Source(0).subRegister = static_cast<uint8_t>(b);
    });
}

CompilerStatus SimdInstructionTranslator::LoadConstantRegisterSource(const uint8_t* control,
                                                                     const ILInstruction* il,
                                                                     uint32_t i, uint32_t c,
                                                                     IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const uint32_t b = (ILOperandSwizzle(p) >> (2 * (c & 3))) & 3;
    const uint32_t index = ILOperandIndex(p);
    const uint32_t reg = registerLayout != nullptr && index < 96
                             ? LayoutChecked(registerLayout->names.simd.constantRegisters[index])
                             : 0;
    const uint8_t format = FormatBits(p);
    return PerHalf(28, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), SourceStaging(i, c, h, 0));
        v4::Src(y->Source(0), reg);
        // Two constant registers share one register: the odd one is the
        // upper four elements.
        y->Source(0).subRegister = static_cast<uint8_t>((index & 1) != 0 ? b + 4 : b);
        y->Source(0).flags = static_cast<uint8_t>((y->Source(0).flags & 0x3F) | format);
        y->Destination(0).flags = static_cast<uint8_t>((y->Destination(0).flags & 0x3F) | format);
    });
}

// ---- Destinations ----

namespace {

// The array element and index of destination i.
struct DestinationElement {
    uint32_t offset = 0;
    bool relative = false;
    ILOperand index = 0;
    uint32_t constant = 0;
};

DestinationElement ElementOf(const ILInstruction* il, uint32_t i) {
    const ILOperand d = il->GetDestination(i);
    DestinationElement e;
    if (ILBit(d, kILDstOffset)) e.offset = static_cast<uint32_t>(il->GetDestinationOffset(i));
    e.relative = ILBit(d, kILDstRelative);
    if (e.relative) {
        e.index = il->GetDestinationRelativeIndex(i);
        if (ILBit(e.index, kIndexConstant))
            e.constant = static_cast<uint32_t>(il->GetDestinationRelativeIndexOffset(i));
    }
    return e;
}

}  // namespace

CompilerStatus SimdInstructionTranslator::LoadIndexedTemporaryDestination(const uint8_t* control,
                                                                          const ILInstruction* il,
                                                                          uint32_t i, uint32_t c,
                                                                          IRInstructionStream* s) {
    const uint32_t array = ILOperandIndex(il->GetDestination(i));
    const DestinationElement e = ElementOf(il, i);
    const ILOperand* index = e.relative ? &e.index : nullptr;
    if (ArrayInRegisters(array))
        return LoadIndexedTemporaryFromRegisters(control, 1, i, c, array, e.offset, c, index,
                                                 e.constant, s);
    return LoadIndexedTemporaryFromMemory(control, 1, i, c, array, e.offset, c, index, e.constant,
                                          s);
}

CompilerStatus SimdInstructionTranslator::StoreIndexedTemporaryDestination(const uint8_t* control,
                                                                           const ILInstruction* il,
                                                                           uint32_t i, uint32_t c,
                                                                           uint32_t k,
                                                                           IRInstructionStream* s) {
    const uint32_t array = ILOperandIndex(il->GetDestination(i));
    if (ArrayInRegisters(array)) return StoreIndexedTemporaryToRegisters(control, il, i, c, k, s);
    return StoreIndexedTemporaryToMemory(control, il, i, c, k, s);
}

CompilerStatus SimdInstructionTranslator::AccessIndexedOutput(const uint8_t* control,
                                                              const ILInstruction* il, uint32_t i,
                                                              uint32_t c, uint32_t k, bool store,
                                                              IRInstructionStream* s) {
    const DestinationElement e = ElementOf(il, i);
    const uint32_t R = RegistersPerComponent(), H = HalfCount();
    const uint32_t k1 = GetFamilyConstant(1);
    const uint32_t component = store ? k : c;
    const uint32_t p = ILOperandIndex(il->GetDestination(i)) + e.offset;
    const uint32_t outputBase =
        registerLayout != nullptr ? registerLayout->names.simd.outputMemoryBase : 0;
    const uint32_t base = outputBase + R * H * (component + 4 * p);
    // The per-channel byte address: S(3, k) for a store, D(i, c) itself
    // for a load.
    auto scratch = [&](uint32_t h) {
        return store ? SourceStaging(3, k, h, 0) : DestinationStaging(i, c, h, 0);
    };
    SIMD_TRY(PerHalf(26, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), scratch(h));
    }));
    SIMD_TRY(PerHalf(338, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), scratch(h));
        v4::Src(y->Source(0), scratch(h));
        v4::Imm(y->Source(1), 2 - Log2(k1));
    }));
    if (e.relative) {
        SIMD_TRY(LoadAddressRegister(control, 0, e.index, e.constant, component, s));
        SIMD_TRY(PerHalf(364, control, s, [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), scratch(h));
            v4::Src(y->Source(0), AddressRegister(0, h, 0));
            v4::Imm(y->Source(1), (32 / k1) * 4 * R * H);
            v4::Src(y->Source(2), scratch(h));
        }));
    }
    if (programType == kComputeProgram) SIMD_TRY(EmitComputeHeader(1, s));
    if (!store)
        return PerHalf(10, control, s, [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), DestinationStaging(i, c, h, 0));
            v4::Src(y->Source(0), MemoryHeaderRegister());
            v4::Src(y->Source(1), scratch(h));
            v4::Imm(y->Source(2), h * R + base);
            static_cast<Kind0Instruction*>(y)->SetWordD(GetCounterB());
        });
    return PerHalfInstruction(
        s,
        [&](IRInstruction** y) {
            const CompilerStatus status =
                CreateKind0Instruction(s->arena, 13, static_cast<uint8_t>(dispatchWidth),
                                       static_cast<uint8_t>(R), y, platform);
            // The owner counts every write as soon as it exists.
            if (StatusSucceeded(status)) IncrementCounterB();
            return status;
        },
        [&](IRInstruction* y, uint32_t h) {
            v4::Src(y->Source(0), MemoryHeaderRegister());
            v4::Src(y->Source(1), scratch(h));
            v4::Src(y->Source(2), DestinationStaging(i, c, h, 0));
            v4::Imm(y->Source(3), h * R + base);
            y->Source(3).registerCount = 0;
        },
        control);
}

// ---- Family-9 source placement ----

CompilerStatus SimdInstructionTranslator9::LoadSourceComponent(const uint8_t* control,
                                                               const ILInstruction* il, uint32_t i,
                                                               uint32_t c, IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const uint32_t type = ILOperandType(p);
    const uint32_t t = (ILOperandSwizzle(p) >> (2 * (c & 3))) & 3;
    if ((type == 4 || type == 5 || type == 19) && ILBit(p, kILSrcRelative)) {
        // The shader-chosen index; a sampler's is scaled by 256.
        ILOperand x = 0;
        uint32_t constant = 0;
        RelativeIndex(il, i, &x, &constant);
        SIMD_TRY(GatherRelativeIndex(control, x, constant, c, s));
        const uint32_t a = AddressRegister(0, 0, 0), to = SourceStaging(i, c, 0, 0);
        if (ILBit(p, kILSrcOffset)) {
            SIMD_TRY(
                EmitIndexOp(control, 344, to, a, static_cast<uint32_t>(il->GetSourceOffset(i)), s));
            return type == 4 ? EmitIndexOp(control, 338, to, to, 8, s) : kStatusOk;
        }
        return type == 4 ? EmitIndexOp(control, 338, to, a, 8, s)
                         : EmitIndexOp(control, 18, to, a, 0, s);
    }
    if (type == 6) {
        if (ILBit(p, kILSrcSecondIndex))
            return LoadRunTimeConstantBufferElement(control, il, i, c, s);
        // A fixed element is read as a block at every depth of if-blocks.
        if (!ILBit(p, kILSrcRelative)) return LoadConstantBufferElement(control, il, i, c, s);
    }
    if (type >= 22 && type <= 25 && ClientMode() != 3)
        return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), SourceStaging(i, c, h, 0));
            v4::Src(x->Source(0), InputRegister(type - 22, t, h, 0));
        });
    if (type == 33) {
        if (programType != 2) return kStatusOk;  // fragment programs only
        // The payload registers of the half's row, at the factory's flags.
        const TranslatorRegisterNames::Fragment* f =
            registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
        return PerHalf(18, nullptr, s, [&](IRInstruction* x, uint32_t h) {
            const uint32_t row = f != nullptr && h < 2 ? f->halfRow[h] : 2;
            v4::Dst(x->Destination(0), SourceStaging(i, c, h, 0));
            v4::Src(x->Source(0), row < 2 ? LayoutChecked(f->typedPayload[2 * row]) : 0);
        });
    }
    if (type == 35) {
        // IR 131 is the kind-8 move of an immediate.
        const uint32_t v = GetStageValue();
        return PerHalfInstruction(
            s,
            [&](IRInstruction** x) {
                return CreateKind8Instruction(s->arena, 131, static_cast<uint8_t>(dispatchWidth), 1,
                                              0, x, platform);
            },
            [&](IRInstruction* x, uint32_t h) {
                v4::Dst(x->Destination(0), SourceStaging(i, c, h, 0));
                v4::Imm(x->Source(0), v);
            },
            control);
    }
    return SimdInstructionTranslator::LoadSourceComponent(control, il, i, c, s);
}

// ---- Family-9 destination types ----

CompilerStatus SimdInstructionTranslator9::EmitIndexOp(const uint8_t* control, uint32_t opcode,
                                                       uint32_t to, uint32_t from,
                                                       uint32_t immediate, IRInstructionStream* s) {
    IRInstruction* y = nullptr;
    const CompilerStatus status =
        opcode == 18 ? CreateKind0Instruction(s->arena, 18, 8, 1, &y, platform)
                     : CreateKind16Instruction(s->arena, opcode, 8, 1, 0, &y, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(y->Destination(0), to);
    if (from == kNoIndexRegister) {
        v4::Imm(y->Source(0), immediate);
    } else {
        v4::Src(y->Source(0), from);
        if (opcode != 18) v4::Imm(y->Source(1), immediate);
    }
    y->flags = static_cast<uint8_t>((control != nullptr ? *control : 0) | kInstructionAllChannels);
    y->channelGroup = 0;
    return AppendTo(s, y);
}

CompilerStatus SimdInstructionTranslator9::GatherRelativeIndex(const uint8_t* control, ILOperand x,
                                                               uint32_t constant, uint32_t c,
                                                               IRInstructionStream* s,
                                                               uint32_t pair) {
    SIMD_TRY(LoadAddressRegister(control, pair, x, constant, c, s));
    SIMD_TRY(EmitOpcode70IfFlagged(s));
    // The lane read over both halves' indices, into A(0, 0, 0).
    IRInstruction* y = nullptr;
    const uint32_t H = HalfCount();
    const CompilerStatus status =
        CreateKind0Instruction(s->arena, 71, static_cast<uint8_t>(dispatchWidth * H),
                               static_cast<uint8_t>(RegistersPerComponent()), &y, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const TranslatorRegisterNames::Simd* n =
        registerLayout != nullptr ? &registerLayout->names.simd : nullptr;
    v4::Dst(y->Destination(0), AddressRegister(pair, 0, 0));
    if (H == 2 && y->destinationCount > 1)
        v4::Dst(y->Destination(1), n != nullptr ? LayoutChecked(n->extraRegisters[0]) : 0);
    for (uint32_t h = 0; h < H && h + 1 < y->sourceCount; ++h)
        v4::Src(y->Source(h), AddressRegister(pair, h, 0));
    if (y->sourceCount != 0)
        v4::Src(y->Source(y->sourceCount - 1), n != nullptr ? LayoutChecked(n->extraRegister) : 0);
    // The read runs on every channel (its set-up's no-mask bit stays).
    y->flags |= control != nullptr ? *control : 0;
    y->channelGroup = 0;
    return AppendTo(s, y);
}

CompilerStatus SimdInstructionTranslator9::LoadRunTimeConstantBufferElement(
    const uint8_t* control, const ILInstruction* il, uint32_t i, uint32_t c,
    IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const BufferElement e = SourceBufferElement(il, i, c);
    const bool elementRelative = ILBit(p, kILSrcRelative);
    const uint32_t u = elementRelative ? 1 : 0;
    // The buffer index, one value for the whole thread.
    const ILOperand x = il->GetSourceSecondIndex(i);
    const uint32_t constant =
        ILBit(x, kIndexConstant) ? static_cast<uint32_t>(il->GetSourceSecondIndexOffset(i)) : 0;
    SIMD_TRY(GatherRelativeIndex(control, x, constant, c, s, u));
    const uint32_t buffer = AddressRegister(u, 0, 0);
    if (ILBit(p, kILSrcSecondOffset))
        SIMD_TRY(EmitIndexOp(control, 344, buffer, buffer,
                             static_cast<uint32_t>(il->GetSourceSecondOffset(i)), s));
    if (programType == kComputeProgram) SIMD_TRY(EmitComputeHeader(1 + u, s));
    auto staging = [&](uint32_t h) { return SourceStaging(i, c, h, 0); };
    auto runTimeBuffer = [&](IROperand& o) {
        v4::Src(o, buffer);
        o.flags |= kOperandScalar;
    };
    const uint32_t header =
        LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
    if (!elementRelative) {
        // The 16-byte block of the offset, then its component.
        SIMD_TRY(PerHalfInstruction(
            s,
            [&](IRInstruction** y) {
                return CreateKind0InstructionWithParam(
                    s->arena, 7, static_cast<uint8_t>(dispatchWidth), 1, 1, 0, 0, y, platform);
            },
            [&](IRInstruction* y, uint32_t h) {
                v4::Dst(y->Destination(0), staging(h));
                v4::Src(y->Source(0), header);
                v4::Imm(y->Source(1), e.offset);
                if (y->sourceCount > 2) runTimeBuffer(y->Source(2));
                static_cast<Kind0Instruction*>(y)->SetWordA(e.buffer);
            },
            control));
        return PerHalf(28, control, s, [&](IRInstruction* y, uint32_t h) {
            v4::Dst(y->Destination(0), staging(h));
            v4::Src(y->Source(0), staging(h));
            y->Source(0).subRegister = static_cast<uint8_t>(e.component);
        });
    }
    // The element index too: each channel reads its own element's
    // component (already the component, so no broadcast follows).
    ILOperand element = 0;
    uint32_t elementConstant = 0;
    RelativeIndex(il, i, &element, &elementConstant);
    SIMD_TRY(LoadAddressRegister(control, 0, element, elementConstant, c, s));
    SIMD_TRY(PerHalf(338, control, s, [&](IRInstruction* y, uint32_t h) {
        v4::Dst(y->Destination(0), staging(h));
        v4::Src(y->Source(0), AddressRegister(0, h, 0));
        v4::Imm(y->Source(1), 4 - Log2(GetFamilyConstant(1)));
    }));
    const uint32_t lead = programType == kComputeProgram ? AddressRegister(1 + u, 0, 0) : header;
    return PerHalfInstruction(
        s,
        [&](IRInstruction** y) {
            return CreateKind0InstructionWithParam(s->arena, 4, static_cast<uint8_t>(dispatchWidth),
                                                   static_cast<uint8_t>(RegistersPerComponent()), 1,
                                                   0, 0, y, platform);
        },
        [&](IRInstruction* y, uint32_t h) {
            Kind0Instruction* k = static_cast<Kind0Instruction*>(y);
            const uint32_t d = y->GetLeadingRegisterCount();
            v4::Dst(y->Destination(0), staging(h));
            if (d != 0) v4::Src(y->Source(0), lead);
            k->SetWordA(e.buffer);
            k->SetWordB(e.component);
            if (d < y->sourceCount) v4::Src(y->Source(d), staging(h));
            if (d + 1 < y->sourceCount) v4::Imm(y->Source(d + 1), e.offset);
            if (d + 2 < y->sourceCount) runTimeBuffer(y->Source(d + 2));
        },
        control);
}

CompilerStatus SimdInstructionTranslator9::LoadDestinationComponent(const uint8_t* control,
                                                                    const ILInstruction* il,
                                                                    uint32_t i, uint32_t c,
                                                                    IRInstructionStream* s) {
    const ILOperand d = il->GetDestination(i);
    const uint32_t type = ILOperandType(d);
    const bool hasOffset = ILBit(d, kILDstOffset);
    const uint32_t offset = hasOffset ? static_cast<uint32_t>(il->GetDestinationOffset(i)) : 0;
    const uint32_t to = DestinationStaging(i, c, 0, 0);
    if (type == 19 && ILBit(d, kILDstRelative)) {
        SIMD_TRY(GatherRelativeIndex(control, il->GetDestinationRelativeIndex(i), 0, c, s));
        const uint32_t a = AddressRegister(0, 0, 0);
        return hasOffset ? EmitIndexOp(control, 344, to, a, offset, s)
                         : EmitIndexOp(control, 18, to, a, 0, s);
    }
    if (type == 19 && hasOffset) return EmitIndexOp(control, 300, to, kNoIndexRegister, offset, s);
    if (type == 34) {
        if (programType != 2) return kStatusOk;
        // The fragment mask pair of the half's row.
        return PerHalf(18, control, s, [&](IRInstruction* y, uint32_t h) {
            const TranslatorRegisterNames::Fragment* f =
                registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
            const uint32_t m = f != nullptr && h < 2 ? f->halfRow[h] : 2;
            v4::Dst(y->Destination(0), DestinationStaging(i, c, h, 0));
            v4::Src(y->Source(0), f != nullptr && m < 2 ? LayoutChecked(f->discardMask[2 * m]) : 0);
        });
    }
    return SimdInstructionTranslator::LoadDestinationComponent(control, il, i, c, s);
}

// ---- Predicates into flags ----

CompilerStatus SimdInstructionTranslator::LoadFlagFromOperand(const uint8_t* control, ILOperand x,
                                                              uint32_t m, uint32_t c,
                                                              IRInstructionStream* s) {
    const uint32_t v = (ILOperandSwizzle(x) >> (2 * (c & 3))) & 3;
    // Only predicate register 0 has registers.
    const bool first = ILOperandIndex(x) == 0;
    return PerHalf(19, control, s, [&](IRInstruction* y, uint32_t h) {
        if (y->extraSourceCount != 0)
            v4::Src(y->ExtraSource(0), first ? PredicateRegister(v, h) : 0);
        if (y->extraDestinationCount != 0) v4::Dst(y->ExtraDestination(0), FlagRegister(m, h));
    });
}

CompilerStatus SimdInstructionTranslator::LoadFlagFromPredicate(const uint8_t* control,
                                                                const ILInstruction* il, uint32_t n,
                                                                uint32_t c,
                                                                IRInstructionStream* s) {
    return LoadFlagFromOperand(control, il->GetPredicate(), n, c, s);
}

CompilerStatus SimdInstructionTranslator::LoadFlagFromSource(const uint8_t* control,
                                                             const ILInstruction* il, uint32_t i,
                                                             uint32_t c, IRInstructionStream* s) {
    return LoadFlagFromOperand(control, il->GetSource(i), i, c, s);
}

// ---- Direct source binding ----

bool SimdInstructionTranslator9::TryBindSourceDirect(uint32_t i, uint32_t b, ILOperand x,
                                                     SimdValue* v, bool checkWrites) {
    SimdEmitContext* context = GetCurrentEmitContext();
    if (context == nullptr || v == nullptr) return false;
    const ILInstruction* il = context->GetILInstruction();
    const uint32_t type = ILOperandType(x);
    const uint32_t index = ILOperandIndex(x);
    const uint32_t selected = (ILOperandSwizzle(x) >> (2 * (b & 3))) & 3;
    // A destination of the same instruction that writes what this
    // component reads: the value is copied first.
    bool hazard = false;
    const uint32_t destinations = il != nullptr ? il->DestinationCount() : 0;
    for (uint32_t d = 0; d < destinations; ++d) {
        const ILOperand o = il->GetDestination(d);
        if (ILOperandType(o) != type || ILOperandIndex(o) != index) continue;
        const uint32_t mask = ILOperandWriteMask(o);
        if (((mask >> selected) & 1) == 0) continue;
        if (!checkWrites) {
            hazard = true;
            break;
        }
        if (((mask >> b) & 1) != 0 || destinations > 1) hazard = selected != b;
    }
    const uint32_t components = v->GetComponentCount();
    const uint32_t k = components == 0 ? 0 : (b < components ? b : components - 1);
    SimdValue scratch;
    scratch.InitVec4(context);
    SimdValue* t = hazard ? &scratch : v;
    const uint32_t R = RegistersPerComponent(), H = HalfCount();
    auto bindRows = [&](uint32_t kind, auto reg) {
        t->SetKind(kind);
        for (uint32_t h = 0; h < t->GetHalfCount(); ++h)
            for (uint32_t r = 0; r < t->GetRegistersPerComponent(); ++r)
                t->SetRowRegister(h, k, r, static_cast<int32_t>(h < H && r < R ? reg(h, r) : 0));
    };
    const bool relative = ILBit(x, kILSrcRelative);
    bool bound = true;
    switch (type) {
        case 4:
        case 5:
        case 19:
            if (relative)
                bound = false;
            else
                t->SetConstant(index, 0, 0, 0);
            break;
        case kILRegTemporary:
            if (relative || ILBit(x, kILSrcOffset))
                bound = false;
            else
                bindRows(1, [&](uint32_t h, uint32_t r) {
                    return TemporaryRegister(index, selected, h, r);
                });
            break;
        case kILRegInput:
            if (ILField(x, kILSrcRelative, 4) != 0)
                bound = false;
            else
                bindRows(1, [&](uint32_t h, uint32_t r) {
                    return InputRegister(index, selected, h, r);
                });
            break;
        case kILRegPredicate:
            bindRows(2, [&](uint32_t h, uint32_t) {
                return index == 0 ? PredicateRegister(selected, h) : 0;
            });
            break;
        case kILRegImmediate: {
            const uint32_t literal =
                il != nullptr ? il->GetSourceLiteral(i, index == 1 ? 0 : b) : 0;
            if (k > 3) {
                bound = false;
                break;
            }
            // Only slot k: the components bound before keep their literals.
            uint32_t slots[4] = {0, 0, 0, 0};
            if (t->IsConstant())
                for (uint32_t j = 0; j < 4; ++j) slots[j] = t->GetConstantComponent(j);
            slots[k] = literal;
            t->SetConstant(slots[0], slots[1], slots[2], slots[3]);
            break;
        }
        default:
            bound = false;
    }
    const uint8_t format = static_cast<uint8_t>((x >> 53) & 3);
    auto setFormat = [&](SimdValue* value) {
        value->flags = static_cast<uint8_t>((value->flags & ~SimdValue::kTypeBits) | format);
    };
    if (bound && hazard) {
        // v stands for the staging registers of the source; the copy fills
        // them before the instruction writes its destination.
        v->SetKind(1);
        for (uint32_t h = 0; h < v->GetHalfCount(); ++h)
            for (uint32_t r = 0; r < v->GetRegistersPerComponent(); ++r)
                v->SetRowRegister(
                    h, k, r, static_cast<int32_t>(h < 2 && r < 2 ? SourceStaging(i, b, h, r) : 0));
        setFormat(&scratch);
        SimdOperand destination;
        destination.InitDest(v);
        destination.maskOrSwizzle = static_cast<uint8_t>(1u << k);
        SimdOperand source;
        source.InitSource(&scratch, 0xE4);
        EmitSimdMove(this, &destination, nullptr, &source);
    }
    if (bound) setFormat(v);
    scratch.ReleaseSlot();
    return bound;
}
