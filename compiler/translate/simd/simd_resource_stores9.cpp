// The family-9 SIMD writes to shader resources without a result: image
// stores (IL 308, 343), buffer stores (IL 311, 312) and the atomics without
// a result (IL 313-321, 454-456). Each ends in one surface write per
// emitted half, restricted to the pixel mask in fragment programs.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_resource_message.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

// The IL token's coherence field (bits 17-20) asks for the coherent form
// with 12.
uint8_t CoherentFlag(const ILInstruction* il) {
    return ((il->Token() >> 17) & 0xF) == 12 ? 1 : 0;
}

// The number of written components counted from x up to the first gap.
uint32_t LeadingComponents(uint8_t mask) {
    uint32_t n = 0;
    while (n < 4 && ((mask >> n) & 1) != 0) ++n;
    return n;
}

// The coordinates of an image kind: 1-2 one, 3-4 two, 5-6 three, else 0.
uint32_t ImageCoordinates(uint32_t kind) {
    return kind >= 1 && kind <= 6 ? (kind + 1) / 2 : 0;
}

}  // namespace

SimdValue* SimdInstructionTranslator9::ComputeStructuredAddress(SimdValue* index, uint32_t ci,
                                                                SimdValue* base, uint32_t cb,
                                                                uint32_t stride, uint32_t,
                                                                SimdValue* scratch,
                                                                uint8_t* noOffset, uint32_t*) {
    // index x stride + base, folded for a constant index.
    return EmitMultiplyAddFolded(index, ci, base, cb, stride, 0, scratch, noOffset);
}

SimdValue* SimdInstructionTranslator9::AddBufferBase(SimdValue* address, uint32_t base,
                                                     SimdValue* scratch) {
    if (base == 0) return address;
    SimdOperand to = Masked(scratch, 0x1);
    if (address->IsConstant()) {
        SimdOperand sum = ImmediateBits(address->GetConstantComponent(0) + base);
        EmitSimdUnaryOp(this, 300, &to, nullptr, &sum);
    } else {
        SimdOperand from = Read(address, 0x00), offset = ImmediateBits(base);
        EmitSimdBinaryOp(this, 344, &to, nullptr, &from, &offset);
    }
    return scratch;
}

SimdValue* SimdInstructionTranslator9::BufferAddress(SimdValue* index, SimdValue* base,
                                                     uint32_t resource, SimdValue* structured,
                                                     SimdValue* based, uint8_t* noOffset,
                                                     uint32_t* irOpcode) {
    SimdEmitContext* c = GetCurrentEmitContext();
    const uint32_t extra = GetComputeTableAEntryField2(resource);
    SimdValue* at = base;
    if (index != nullptr && c->Ok()) {
        at = ComputeStructuredAddress(index, 0, base, 0, GetTextureEntryWord1(resource, 20), extra,
                                      structured, noOffset, irOpcode);
        if (*noOffset == 0) return at;
    }
    return c->Ok() ? AddBufferBase(at, extra, based) : at;
}

CompilerStatus SimdInstructionTranslator9::EmitMultisampleArrayLayer(SimdEmitContext* c,
                                                                     SimdOperand* destination,
                                                                     SimdOperand* resource,
                                                                     SimdOperand* coordinate,
                                                                     SimdOperand* sample) {
    SimdValue header, samples;
    header.InitScalarShaped(c, 1, 1);
    samples.InitVec4(c);
    BindValueRegister(&header, 0, MemoryHeaderRegister());
    SimdSampleDesc query;
    query.coordinateCount = 5;
    query.responseByte = 1;
    query.flagNibble = 0x8;
    // Asked of the image itself, at its binding in the image range.
    query.imageSurface = 1;
    SimdOperand into = Masked(&samples, 0xF), last = Read(&header);
    if (c->Ok()) EmitSimdKind18Message(this, 417, &into, query, resource, &last);
    // The query's reply holds the surface's sample count in its first
    // dword (the stored count: two samples are kept as four); the slice of
    // sample s of layer l is l x count + s.
    SimdOperand layer = *coordinate, count = Read(&samples, 0x00);
    layer.maskOrSwizzle = 0xAA;
    if (c->Ok()) EmitSimdTernaryOp(this, 364, destination, nullptr, &layer, &count, sample);
    samples.ReleaseSlot();
    header.ReleaseSlot();
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes308And343(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const bool multisample = op == 343;
    ResourceMessage w(this, il, s);
    w.Require(il->DestinationCount() == 1 && il->SourceCount() == (multisample ? 3u : 2u) &&
              !IsPredicated(il));
    SimdEmitContext& c = w.c;
    const ILOperand dst = il->GetDestination(0);
    const uint32_t index = ILOperandIndex(dst);
    const bool chosen = w.BindResource(il);
    w.BindPixelMask();
    if (ILOperandType(dst) != 19) c.Fail();
    const uint32_t kind = GetImageKind(index), format = GetImageEntryKind(index);
    if (format < 1 || format > 5) c.Fail();
    SimdSurfaceWriteDesc desc;
    desc.resourceClass = 19;
    desc.dataFormat = format;
    desc.singleRegister = 1;
    desc.dataCount = 4;
    desc.factoryWord = 4;
    desc.channelMask = 0xF;
    desc.sendcFlag = CoherentFlag(il);
    if (chosen) desc.boundedCount = index;
    uint32_t ir = 1039;
    if (!multisample && ImageCoordinates(kind) != 0) {
        ir = 517 + ImageCoordinates(kind);
        desc.addressCount = ImageCoordinates(kind);
    } else if (multisample && (kind == 4 || kind == 5)) {
        ir = 520;
        desc.addressCount = 3;
    } else {
        c.Fail();
    }
    SimdValue co, data, sample, layered;
    co.InitVec4(&c);
    data.InitVec4(&c);
    sample.InitScalar(&c);
    layered.InitVec4(&c);
    BindSourceValue(0, &co, false, &kNoControl);
    BindSourceValue(1, &data, false, &kNoControl);
    SimdOperand address = SourceOf(&co, il->GetSource(0));
    if (multisample) {
        BindSourceComponent(2, 0, &sample, false, &kNoControl);
        SimdOperand all = Masked(&layered, 0xF), z = Masked(&layered, 0x4),
                    sampleIndex = SourceOf(&sample, il->GetSource(2)), res = Read(&w.resource);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &all, nullptr, &address);
        if (kind == 5) {
            if (c.Ok()) EmitMultisampleArrayLayer(&c, &z, &res, &address, &sampleIndex);
        } else if (c.Ok()) {
            EmitSimdUnaryOp(this, 300, &z, nullptr, &sampleIndex);
        }
        address = Read(&layered);
    }
    SimdOperand values = SourceOf(&data, il->GetSource(1)), res = Read(&w.resource), pixels;
    if (c.Ok())
        EmitSimdSurfaceWrite(this, ir, desc, &address, nullptr, &values, &res, nullptr, nullptr,
                             w.MaskOperand(&pixels));
    for (SimdValue* v : {&layered, &sample, &data, &co}) v->ReleaseSlot();
    return w.Finish();
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes311To312(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const bool element = op == 312;
    ResourceMessage w(this, il, s);
    w.Require(il->DestinationCount() == 1 && il->SourceCount() == (element ? 3u : 2u) &&
              !IsPredicated(il));
    SimdEmitContext& c = w.c;
    const ILOperand dst = il->GetDestination(0);
    const uint32_t type = ILOperandType(dst), index = ILOperandIndex(dst);
    const bool chosen = w.BindResource(il);
    w.BindPixelMask();
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    SimdSurfaceWriteDesc desc;
    desc.resourceClass = type;
    desc.addressCount = 1;
    desc.dataFormat = 8;
    desc.dataCount = LeadingComponents(mask);
    // The message's payload carries the written components after the
    // address: the factory sizes it by the data count.
    desc.factoryWord = desc.dataCount;
    desc.channelMask = mask;
    desc.sendcFlag = CoherentFlag(il);
    if (chosen) desc.boundedCount = index;
    uint32_t ir = MapOpcodes309To312(type, op);
    SimdValue i, a, data, structured, based;
    i.InitScalar(&c);
    a.InitScalar(&c);
    data.InitVec4(&c);
    structured.InitScalar(&c);
    based.InitScalar(&c);
    if (element) {
        BindSourceComponent(0, 0, &i, false, &kNoControl);
        BindSourceComponent(1, 0, &a, false, &kNoControl);
        BindSourceValue(2, &data, true, &kNoControl);
    } else {
        BindSourceComponent(0, 0, &a, false, &kNoControl);
        BindSourceValue(1, &data, true, &kNoControl);
    }
    SimdOperand first, second, extra, res = Read(&w.resource), pixels;
    SimdOperand values = SourceOf(&data, il->GetSource(element ? 2 : 1));
    SimdOperand* firstAddress = nullptr;
    SimdOperand* secondAddress = nullptr;
    SimdOperand* extraImmediate = nullptr;
    const uint32_t stride = GetTextureEntryWord1(index, 20);
    if (type == 20) {
        desc.noOffset = 1;
        SimdValue* address = BufferAddress(element ? &i : nullptr, &a, index, &structured, &based,
                                           &desc.noOffset, &ir);
        first = Read(address, 0x00);
        firstAddress = &first;
        if (desc.noOffset == 0) {
            // The element index with the offsets folded into the message.
            second = Read(&a, 0x00);
            secondAddress = &second;
        }
    } else {
        if (element) {
            first = SourceOf(&i, il->GetSource(0));
            firstAddress = &first;
        }
        second = SourceOf(&a, il->GetSource(element ? 1 : 0));
        secondAddress = &second;
    }
    if (ir == 576) {
        extra = ImmediateBits(stride);
        extraImmediate = &extra;
        // The message is built for its data count.
        desc.factoryWord = desc.dataCount;
    }
    if (c.Ok())
        EmitSimdSurfaceWrite(this, ir, desc, firstAddress, secondAddress, &values, &res, nullptr,
                             extraImmediate, w.MaskOperand(&pixels));
    for (SimdValue* v : {&based, &structured, &data, &a, &i}) v->ReleaseSlot();
    return w.Finish();
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes313To321(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const bool threeSources = op == 316 || op == 456;
    ResourceMessage w(this, il, s);
    w.Require(il->DestinationCount() == 1 && il->SourceCount() == (threeSources ? 3u : 2u));
    SimdEmitContext& c = w.c;
    const ILOperand dst = il->GetDestination(0);
    const uint32_t type = ILOperandType(dst), index = ILOperandIndex(dst);
    w.BindPixelMask();
    SimdSurfaceWriteDesc desc;
    desc.resourceClass = type;
    desc.dataFormat = 8;
    desc.addressCount = 1;
    desc.dataCount = 1;
    desc.factoryWord = 1;
    desc.channelMask = 0xF;
    desc.sendcFlag = CoherentFlag(il);
    uint32_t variant = 0, coordinates = 0, format = 0;
    if (type == 19) {
        const uint32_t kind = GetImageKind(index);
        format = GetImageEntryKind(index);
        if (format == 6 || format == 7) {
            variant = format == 6 ? 1 : 2;
            if (kind != 1) c.Fail();
        } else if (format >= 1 && format <= 5) {
            variant = 3;
            desc.singleRegister = 1;
            coordinates = ImageCoordinates(kind);
            if (coordinates == 0) c.Fail();
            desc.addressCount = coordinates;
            desc.factoryWord = coordinates;
            desc.dataFormat = format;
        } else {
            variant = 6;
            c.Fail();
        }
    } else if (type == 20) {
        format = GetComputeTableAEntryKind(index);
        if (GetComputeTableAMask(index) != 1 || (format != 6 && format != 7)) c.Fail();
        variant = format == 6 ? 4 : 5;
        desc.noOffset = 1;
        desc.dataFormat = format;
    } else {
        c.Fail();
    }
    uint32_t ir = GetAtomicIROpcode(op, variant, coordinates);
    if (ir == 1039) c.Fail();
    SimdValue address, operand, secondAddress, unused, secondOperand, predicate, structured, based;
    address.InitVec4(&c);
    operand.InitScalar(&c);
    secondAddress.InitScalar(&c);
    unused.InitScalarSingle(&c);
    secondOperand.InitScalar(&c);
    predicate.InitScalarSingle(&c);
    structured.InitScalar(&c);
    based.InitScalar(&c);
    BindSourceValue(0, &address, false, &kNoControl);
    BindSourceComponent(1, 0, &operand, false, &kNoControl);
    if (format == 7) BindSourceComponent(0, 1, &secondAddress, false, &kNoControl);
    if (type == 19) BindSourceComponentFirstRegister(0, 0, &unused, false, &kNoControl);
    if (threeSources) BindSourceComponent(2, 0, &secondOperand, false, &kNoControl);
    if (ILBit(dst, kILDstRelative)) {
        if (w.BindResource(il)) desc.boundedCount = index;
    } else {
        BindDestinationValue(0, &w.resource, &predicate, false, &kNoControl);
        if (!w.resource.IsConstant()) c.Fail();
    }
    SimdOperand addr = SourceOf(&address, il->GetSource(0)), second;
    SimdOperand* secondOperandOf = nullptr;
    if (type == 20 && c.Ok()) {
        SimdValue* at =
            BufferAddress(format == 7 ? &address : nullptr, format == 7 ? &secondAddress : &address,
                          index, &structured, &based, &desc.noOffset, &ir);
        addr = Read(at, 0x00);
    } else if (format == 7) {
        second = Read(&secondAddress);
        secondOperandOf = &second;
    }
    SimdOperand data = SourceOf(&operand, il->GetSource(1)), res = Read(&w.resource), pixels;
    SimdOperand other = threeSources ? SourceOf(&secondOperand, il->GetSource(2)) : SimdOperand();
    if (c.Ok())
        EmitSimdSurfaceWrite(this, ir, desc, &addr, secondOperandOf, &data, &res,
                             threeSources ? &other : nullptr, nullptr, w.MaskOperand(&pixels));
    for (SimdValue* v : {&based, &structured, &predicate, &secondOperand, &unused, &secondAddress,
                         &operand, &address})
        v->ReleaseSlot();
    return w.Finish();
}
