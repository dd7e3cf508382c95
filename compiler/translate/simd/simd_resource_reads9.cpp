// The family-9 SIMD reads of shader resources through messages with a
// result: buffer loads (IL 309, 310), the atomics returning the previous
// value (IL 324-334, 344-353 on multisample images) and the counters (IL
// 322, 323).
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_resource_message.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

uint8_t CoherentFlag(const ILInstruction* il) {
    return ((il->Token() >> 17) & 0xF) == 12 ? 1 : 0;
}

// Whether the swizzle moves a component of the write mask.
bool Swizzles(uint8_t swizzle, uint8_t mask) {
    for (uint32_t k = 0; k < 4; ++k)
        if (((mask >> k) & 1) != 0 && ((swizzle >> (2 * k)) & 3) != k) return true;
    return false;
}

enum AtomicRow : uint32_t { kRowA, kRowB, kRowC, kRowD, kRowE, kRowF };

// IL opcode - 324 of 324-334 into the row's IR opcode.
#define SIMD_RETURNING_ATOMIC_ROW(row, ...) {__VA_ARGS__},
#define SIMD_MULTISAMPLE_ATOMIC(il, ir)
const uint32_t kReturningAtomics[6][11] = {
#include "compiler/translate/simd/simd_returning_atomics.inc"
};
#undef SIMD_RETURNING_ATOMIC_ROW
#undef SIMD_MULTISAMPLE_ATOMIC

#define SIMD_RETURNING_ATOMIC_ROW(row, ...)
#define SIMD_MULTISAMPLE_ATOMIC(il, ir) {il, ir},
const uint32_t kMultisampleAtomics[][2] = {
#include "compiler/translate/simd/simd_returning_atomics.inc"
};
#undef SIMD_RETURNING_ATOMIC_ROW
#undef SIMD_MULTISAMPLE_ATOMIC

}  // namespace

uint32_t SimdInstructionTranslator9::GetReturningAtomicIROpcode(uint32_t ilOpcode, uint32_t row) {
    if (row > kRowF) return 1039;
    if (ilOpcode >= 324 && ilOpcode <= 334) return kReturningAtomics[row][ilOpcode - 324];
    if (row == kRowF)
        for (const auto& m : kMultisampleAtomics)
            if (m[0] == ilOpcode) return m[1];
    return 1039;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes309To310(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const bool element = op == 310;
    ResourceMessage w(this, il, s);
    SimdEmitContext& c = w.c;
    w.Require((op == 309 || op == 310) && il->DestinationCount() == 1 &&
              il->SourceCount() == (element ? 3u : 2u));
    const uint32_t resourceSlot = element ? 2 : 1, offsetSlot = element ? 1 : 0;
    const ILOperand dst = il->GetDestination(0), resource = il->GetSource(resourceSlot);
    const uint32_t type = ILOperandType(resource), index = ILOperandIndex(resource);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool saturate = ILBit(dst, kILDstSaturate);
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(resource));
    const bool viaTemp = Swizzles(swizzle, mask) || IsPredicated(il) || saturate;
    w.BindPixelMask();
    SimdSurfaceReadDesc desc;
    desc.resourceClass = type;
    desc.addressCount = 1;
    desc.sendcFlag = CoherentFlag(il);
    uint32_t ir = MapOpcodes309To312(type, op);
    SimdValue i, offset, d, p, target, structured, based;
    i.InitScalar(&c);
    offset.InitScalar(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    target.InitVec4(&c);
    structured.InitScalar(&c);
    based.InitScalar(&c);
    if (element) BindSourceComponent(0, 0, &i, false, &kNoControl);
    BindSourceComponent(offsetSlot, 0, &offset, false, &kNoControl);
    if (type != 20 && ResourceMessage::BindSourceResource(this, &c, il, resourceSlot, &w.resource))
        desc.boundedCount = index;
    // A shader-chosen buffer is refused: its messages take no index.
    if (type == 20 && ILBit(resource, kILSrcRelative)) c.Fail();
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SetFormat(&target, FormatOf(&d));
    SimdOperand first, second, extra, unit = Read(&w.resource), pixels;
    SimdOperand* address = nullptr;
    SimdOperand* secondAddress = nullptr;
    if (type == 20) {
        desc.noOffset = 1;
        SimdValue* at = BufferAddress(element ? &i : nullptr, &offset, index, &structured, &based,
                                      &desc.noOffset, &ir);
        first = Read(at, 0x00);
        address = &first;
        if (desc.noOffset == 0) {
            // The element index with the offsets folded into the message.
            second = Read(&offset, 0x00);
            secondAddress = &second;
        }
    } else {
        if (element) {
            first = SourceOf(&i, il->GetSource(0));
            address = &first;
        }
        second = SourceOf(&offset, il->GetSource(offsetSlot));
        secondAddress = &second;
    }
    SimdOperand* trailing = nullptr;
    if (ir == 575) {
        extra = ImmediateBits(GetTextureEntryWord1(index, type));
        trailing = &extra;
    }
    SimdOperand into = Masked(viaTemp ? &target : &d, viaTemp ? 0xF : mask);
    if (c.Ok())
        EmitSimdMessage(this, ir, &into, desc, address, secondAddress, nullptr,
                        type != 20 ? &unit : nullptr, nullptr, trailing, w.MaskOperand(&pixels));
    if (viaTemp) MoveFromTemporary(this, &c, &d, mask, saturate, &target, swizzle);
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&based, &structured, &target, &p, &d, &offset, &i}) v->ReleaseSlot();
    return w.Finish();
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes324To334(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const bool multisample = op >= 344 && op <= 353;
    const bool compare = op == 330 || op == 347;
    const uint32_t sources = op == 325 ? 1 : op == 347 ? 4 : multisample || op == 330 ? 3 : 2;
    ResourceMessage w(this, il, s);
    SimdEmitContext& c = w.c;
    w.Require(((op >= 324 && op <= 334) || multisample) && il->DestinationCount() == 2 &&
              il->SourceCount() == sources);
    const ILOperand dst = il->GetDestination(0), resource = il->GetDestination(1);
    const uint32_t type = ILOperandType(resource), index = ILOperandIndex(resource);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool saturate = ILBit(dst, kILDstSaturate);
    w.BindPixelMask();
    SimdSurfaceReadDesc desc;
    desc.resourceClass = type;
    desc.addressCount = 1;
    desc.noIndexSource = 1;
    desc.sendcFlag = CoherentFlag(il);
    uint32_t row = kRowC, entry = 0, kind = 0;
    if (type == 19) {
        kind = GetImageKind(index);
        entry = GetImageEntryKind(index);
        if (entry == 6 || entry == 7) {
            row = entry == 6 ? kRowA : kRowB;
            w.Require(kind == 1 && !multisample);
        } else if (entry >= 1 && entry <= 5) {
            desc.singleRegister = 1;
            desc.dataFormat = entry;
            if (multisample) {
                w.Require(kind == 4 || kind == 5);
                row = kRowF;
                desc.addressCount = 3;
            } else if (kind >= 1 && kind <= 6) {
                desc.addressCount = (kind + 1) / 2;
                row = desc.addressCount == 1 ? kRowC : desc.addressCount == 2 ? kRowD : kRowF;
            } else {
                c.Fail();
            }
        } else {
            c.Fail();
            row = 6;
        }
    } else if (type == 20) {
        entry = GetComputeTableAEntryKind(index);
        w.Require(GetComputeTableAMask(index) == 1 && (entry == 6 || entry == 7) && !multisample);
        row = kRowE;
        desc.noOffset = 1;
    } else {
        c.Fail();
    }
    // IL 325 is an add of -1.
    uint32_t ir = GetReturningAtomicIROpcode(op == 325 ? 324 : op, row);
    if (ir == 1039) c.Fail();

    SimdValue address, data, second, comparison, d, p, target, sample, layered, structured, based;
    address.InitVec4(&c);
    data.InitScalar(&c);
    second.InitScalar(&c);
    comparison.InitScalar(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    target.InitVec4(&c);
    sample.InitScalar(&c);
    layered.InitVec4(&c);
    structured.InitScalar(&c);
    based.InitScalar(&c);
    BindSourceValue(0, &address, false, &kNoControl);
    if (op == 325) {
        SimdOperand defined = Masked(&data, 0x1), to = Masked(&data, 0x1),
                    minusOne = ImmediateBits(0xFFFFFFFFu);
        if (c.Ok()) EmitSimdOpcode1034(this, &defined);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &to, nullptr, &minusOne);
    } else {
        BindSourceComponent(1, 0, &data, false, &kNoControl);
    }
    if (entry == 7) BindSourceComponent(0, 1, &second, false, &kNoControl);
    if (compare) BindSourceComponent(2, 0, &comparison, false, &kNoControl);
    uint8_t messageMask = mask;
    // A compare-exchange of a value with itself changes nothing: a load.
    if (op == 330 && data.IsConstant() && comparison.IsConstant() &&
        data.GetConstantComponent(0) == comparison.GetConstantComponent(0)) {
        data.Unbind();
        comparison.Unbind();
        messageMask = 0xF;
        static constexpr uint32_t kLoads[6] = {443, 446, 447, 448, 444, 449};
        ir = row <= kRowF ? kLoads[row] : 1039;
        if (ir == 1039) c.Fail();
    }
    if (w.BindResource(il, 1)) {
        // The shader-chosen image travels as the message's index.
        desc.noIndexSource = 0;
        desc.boundedCount = index;
    }
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SetFormat(&target, FormatOf(&d));
    SimdOperand at = SourceOf(&address, il->GetSource(0)), secondAddress;
    SimdOperand* secondOf = nullptr;
    if (type == 20 && c.Ok()) {
        SimdValue* a =
            BufferAddress(entry == 7 ? &address : nullptr, entry == 7 ? &second : &address, index,
                          &structured, &based, &desc.noOffset, &ir);
        at = Read(a, 0x00);
        if (desc.noOffset == 0) {
            // The element index with the offsets folded into the message.
            secondAddress = Read(&second, 0x00);
            secondOf = &secondAddress;
        }
    } else if (entry == 7) {
        secondAddress = Read(&second);
        secondOf = &secondAddress;
    }
    if (multisample) {
        BindSourceComponent(op == 347 ? 3 : 2, 0, &sample, false, &kNoControl);
        SimdOperand all = Masked(&layered, 0xF), z = Masked(&layered, 0x4),
                    sampleIndex = SourceOf(&sample, il->GetSource(op == 347 ? 3 : 2)),
                    unit = Read(&w.resource);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &all, nullptr, &at);
        if (kind == 5) {
            if (c.Ok()) EmitMultisampleArrayLayer(&c, &z, &unit, &at, &sampleIndex);
        } else if (c.Ok()) {
            EmitSimdUnaryOp(this, 300, &z, nullptr, &sampleIndex);
        }
        at = Read(&layered);
    }
    const bool viaTemp = IsPredicated(il) || saturate;
    // Typed results come back through a temporary where the back end asks.
    const bool typedTemporary =
        desc.singleRegister != 0 && HasOption(TranslatorOption::kTypedResultViaTemporary);
    SimdOperand into = Masked(viaTemp || typedTemporary ? &target : &d, messageMask),
                unit = Read(&w.resource), value = SourceOf(&data, il->GetSource(1)), compared,
                pixels;
    // A literal operand is bound as a constant without registers: it is
    // sent as an immediate.
    const bool sendsData = !data.IsUnbound() || data.IsConstant();
    const bool sendsComparison = compare && (!comparison.IsUnbound() || comparison.IsConstant());
    if (sendsComparison) compared = SourceOf(&comparison, il->GetSource(2));
    // The folded load takes the element stride.
    SimdOperand stride;
    if (ir == 575) stride = ImmediateBits(GetTextureEntryWord1(index, 20));
    if (c.Ok())
        EmitSimdMessage(this, ir, &into, desc, &at, secondOf, sendsData ? &value : nullptr, &unit,
                        sendsComparison ? &compared : nullptr, ir == 575 ? &stride : nullptr,
                        w.MaskOperand(&pixels));
    if (typedTemporary) {
        // Fragment programs take the result only in the pixels the mask
        // holds; compute programs take component x.
        SimdValue pixels;
        pixels.InitScalarSingle(&c);
        SimdOperand all = Masked(&target, 0xF), old = Read(&target);
        SimdOperand to = Masked(&d, programType == 2 ? mask : 0x1);
        if (programType == 2) {
            SimdOperand bits = Masked(&pixels, 0x1);
            if (c.Ok()) EmitPixelMaskBits(&c, &bits);
            if (c.Ok()) EmitSimdUnaryOp(this, 300, &all, nullptr, &old);
            to.aux = reinterpret_cast<uintptr_t>(&pixels);
        }
        if (c.Ok() && (programType == 2 || programType == 5))
            EmitSimdUnaryOp(this, 300, &to, nullptr, &old);
        pixels.ReleaseSlot();
    }
    if (viaTemp) MoveFromTemporary(this, &c, &d, mask, saturate, &target);
    if (op == 325) {
        // The value after the decrement.
        SimdOperand to = Masked(&d, mask), old = Read(&d), minusOne = ImmediateBits(0xFFFFFFFFu);
        if (c.Ok()) EmitSimdBinaryOp(this, 344, &to, nullptr, &old, &minusOne);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&based, &structured, &layered, &sample, &target, &p, &d, &comparison,
                         &second, &data, &address})
        v->ReleaseSlot();
    return w.Finish();
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes322To323(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    ResourceMessage w(this, il, s);
    SimdEmitContext& c = w.c;
    w.Require((op == 322 || op == 323) && il->DestinationCount() == 2 && il->SourceCount() == 0 &&
              ILOperandType(il->GetDestination(1)) == 19);
    w.BindPixelMask();
    SimdSurfaceReadDesc desc;
    desc.resourceClass = 19;
    desc.addressCount = GetCounterAddressCount();
    desc.alternateRange = 1;
    desc.noIndexSource = 1;
    desc.sendcFlag = CoherentFlag(il);
    const int32_t mapped = GetIROpcode(op);
    const uint32_t ir = mapped == kNoIROpcode ? 1039 : static_cast<uint32_t>(mapped);
    if (ir == 1039) c.Fail();
    SimdValue d, p, rp, address;
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    rp.InitScalarSingle(&c);
    address.InitScalar(&c);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    BindDestinationValue(1, &w.resource, &rp, false, &kNoControl);
    SimdOperand at = Read(&address), one = ImmediateBits(1), unit = Read(&w.resource), pixels;
    if (desc.addressCount != 0) {
        SimdOperand to = Masked(&address, 0x1), zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &to, nullptr, &zero);
    }
    SimdOperand into = Masked(&d, static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0))));
    if (c.Ok())
        EmitSimdMessage(this, ir, &into, desc, desc.addressCount != 0 ? &at : nullptr, nullptr,
                        IsOpcode450(ir) ? &one : nullptr, &unit, nullptr, nullptr,
                        w.MaskOperand(&pixels));
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&address, &rp, &p, &d}) v->ReleaseSlot();
    return w.Finish();
}

CompilerStatus SimdInstructionTranslator10::TranslateInstruction(uint32_t index,
                                                                 ILInstructionList* list,
                                                                 IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    const uint32_t op = il->Opcode();
    if (op == 322 || op == 323) return TranslateOpcodes322To323(il, stream);
    return SimdInstructionTranslator9::TranslateInstruction(index, list, stream);
}

CompilerStatus SimdInstructionTranslator10::TranslateOpcodes322To323(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    if (HasOption(TranslatorOption::kCounterMessage)) return TranslateCounterMessage(il, s);
    return SimdInstructionTranslator9::TranslateOpcodes322To323(il, s);
}

CompilerStatus SimdInstructionTranslator10::TranslateCounterMessage(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    ResourceMessage w(this, il, s);
    SimdEmitContext& c = w.c;
    const uint32_t type = ILOperandType(il->GetDestination(1));
    w.Require((op == 322 || op == 323) && il->DestinationCount() == 2 && il->SourceCount() == 0 &&
              type == 19);
    SimdSurfaceReadDesc desc;
    desc.resourceClass = type;
    desc.sendcFlag = CoherentFlag(il);
    desc.alternateRange = 1;
    desc.noIndexSource = 1;
    desc.addressCount = GetCounterAddressCount();
    SimdValue d, p;
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    w.BindPixelMask();
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    BindDestinationValue(1, &w.resource, nullptr, false, &kNoControl);
    SimdOperand one = ImmediateBits(1), zero = ImmediateBits(0), unit = Read(&w.resource), pixels;
    SimdOperand into = Masked(&d, static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0))));
    if (c.Ok())
        EmitSimdMessage(this, op == 322 ? 513 : 514, &into, desc, nullptr, nullptr, &one, &unit,
                        &zero, nullptr, w.MaskOperand(&pixels));
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d}) v->ReleaseSlot();
    return w.Finish();
}
