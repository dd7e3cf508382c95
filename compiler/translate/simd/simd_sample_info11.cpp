// The family-11 sample-information queries: one resource-information
// message (IR 417, IR 418 for the program's own surface) whose first reply
// component is the answer of IL 282/283, and for IL 284 the position of one
// sample read from the two position tables at an index built from the
// reply, in sixteenths of a pixel.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;
// The surface of the program itself: message IR 418.
constexpr uint32_t kOwnSurfaceType = 12;
constexpr uint8_t kReplicateX = 0x00, kReplicateY = 0x55, kReplicateW = 0xFF;

// The destination components whose source-0 selector is x, y, or z and w.
struct ComponentClasses {
    uint8_t x = 0, y = 0, z = 0;
};

ComponentClasses ClassesOf(const ILInstruction* il) {
    const uint32_t mask = ILOperandWriteMask(il->GetDestination(0));
    const uint32_t swizzle = ILOperandSwizzle(il->GetSource(0));
    ComponentClasses k;
    for (uint32_t i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        const uint32_t selector = (swizzle >> (2 * i)) & 3;
        uint8_t& into = selector == 0 ? k.x : selector == 1 ? k.y : k.z;
        into = static_cast<uint8_t>(into | (1u << i));
    }
    return k;
}

}  // namespace

// The message shared by both queries: the reply into t (all four
// components), the resource from s and the header from h.
void SimdInstructionTranslator11::EmitSampleInfoMessage(const ILInstruction* il, uint8_t reply,
                                                        SimdValue* t, SimdValue* s, SimdValue* h) {
    const ILOperand resource = il->GetSource(0);
    SimdSampleDesc record;
    // The resource number: the instruction's extra word for a relative
    // resource, else the resource of the register.
    record.type = ILBit(resource, kILSrcRelative) ? il->GetExtraWord()
                                                  : GetTextureDimension(ILOperandIndex(resource));
    record.flagNibble = reply;
    SimdOperand into = Masked(t, 0xF), surface = SourceOf(s, resource), header = Read(h);
    if (GetCurrentEmitContext()->Ok())
        EmitSimdKind18Message(this, ILOperandType(resource) == kOwnSurfaceType ? 418 : 417, &into,
                              record, &surface, &header);
}

CompilerStatus SimdInstructionTranslator11::TranslateSampleInfo(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() == 0 || il->SourceCount() == 0) c.Fail();
    SimdValue h, r, t, v, p;
    h.InitScalarShaped(&c, 1, 1);
    r.InitScalarFlag(&c);
    t.InitVec4(&c);
    v.InitVec4(&c);
    p.InitScalarSingle(&c);
    if (c.Ok()) {
        BindValueRegister(
            &h, 0,
            LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0));
        BindSourceComponentFirstRegister(0, 0, &r, false, &kNoControl);
        BindDestinationValue(0, &v, &p, false, &kNoControl);
    }
    EmitSampleInfoMessage(il, 0x1, &t, &r, &h);
    const ComponentClasses k = ClassesOf(il);
    SimdOperand answer = Read(&t, kReplicateX), zero = ImmediateBits(0);
    if (k.x != 0) {
        SimdOperand to = Masked(&v, k.x);
        if (c.Ok()) EmitSimdUnaryOp(this, il->Opcode() == 282 ? 258 : 306, &to, nullptr, &answer);
    }
    if ((k.y | k.z) != 0) {
        SimdOperand to = Masked(&v, static_cast<uint8_t>(k.y | k.z));
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &to, nullptr, &zero);
    }
    PlaceMissingComponents(&v, &kNoControl);
    for (SimdValue* x : {&p, &v, &t, &r, &h}) x->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator11::TranslateSamplePosition(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() == 0 || il->SourceCount() < 2) c.Fail();
    SimdValue h, r, n, v, p, t, o, u, l, f, px, py;
    h.InitScalarShaped(&c, 1, 1);
    r.InitScalarFlag(&c);
    n.InitScalar(&c);
    v.InitVec4(&c);
    p.InitScalarSingle(&c);
    t.InitVec4(&c);
    o.InitVec4(&c);
    u.InitScalar(&c);
    l.InitScalar(&c);
    f.InitScalarSingle(&c);
    px.InitScalarRegisters(&c, 2);
    py.InitScalarRegisters(&c, 2);
    if (c.Ok()) {
        BindValueRegister(
            &h, 0,
            LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0));
        BindSourceComponentFirstRegister(0, 0, &r, false, &kNoControl);
        // The sample number is source 1.
        BindSourceComponent(1, 0, &n, false, &kNoControl);
        BindDestinationValue(0, &v, &p, false, &kNoControl);
    }
    // The two position tables.
    const uint8_t table[2] = {0x20, 0};
    SimdOperand tableX = Masked(&px, 0x1), tableY = Masked(&py, 0x1);
    if (c.Ok()) EmitSimdDestinationOnlyOp(this, &tableX, table, 114);
    if (c.Ok()) EmitSimdDestinationOnlyOp(this, &tableY, table, 115);
    // From the reply's x and w: the table index x + n, at most w - 1, and 0
    // where the sample number n is not below x.
    EmitSampleInfoMessage(il, 0x9, &t, &r, &h);
    const ILOperand sample = il->GetSource(1);
    // Two samples stored as four answer four: their places are the run of
    // two.
    const bool twoAsFour = OwnTwoSamplesAsFour(GetProgram(), il->GetSource(0));
    SimdOperand replyX = twoAsFour ? ImmediateBits(2) : Read(&t, kReplicateX),
                replyW = Read(&t, kReplicateW),
                number = SourceOf(&n, sample), index = Masked(&u, 0x1), last = Masked(&l, 0x1),
                minusOne = ImmediateBits(0xFFFFFFFFu);
    if (c.Ok()) EmitSimdBinaryOp(this, 344, &index, nullptr, &replyX, &number);
    if (c.Ok()) EmitSimdBinaryOp(this, 344, &last, nullptr, &replyW, &minusOne);
    SimdOperand lastEntry = Read(&l), entry = Read(&u);
    index = Masked(&u, 0x1);
    if (c.Ok()) EmitSimdBinaryOp(this, 353, &index, nullptr, &lastEntry, &entry);
    SimdCompareRecord compare;
    compare.condition = 3;
    SimdOperand outside = Masked(&f, 0x1);
    number = SourceOf(&n, sample);
    replyX = twoAsFour ? ImmediateBits(2) : Read(&t, kReplicateX);
    if (c.Ok()) EmitSimdCompare(this, 325, &outside, &compare, &number, &replyX);
    u.addressValue = &f;
    SimdOperand cleared = Masked(&u, 0x1), zero = ImmediateBits(0);
    if (c.Ok()) EmitSimdUnaryOp(this, 300, &cleared, nullptr, &zero);
    u.addressValue = nullptr;
    SimdIndirectRecord read;
    read.count = 2;
    read.sizeCode = 2;
    read.extraByte = 1;
    SimdOperand positionX = Masked(&o, 0x1), positionY = Masked(&o, 0x2), at = Read(&u),
                fromX = Read(&px), fromY = Read(&py);
    if (c.Ok()) EmitSimdOpcode110(this, &positionX, &read, &fromX, &at);
    if (c.Ok()) EmitSimdOpcode110(this, &positionY, &read, &fromY, &at);
    SimdOperand positions = Masked(&o, 0x3), packed = Read(&o);
    if (c.Ok()) EmitSimdUnaryOp(this, 263, &positions, nullptr, &packed);
    // Sixteenths of a pixel.
    const ComponentClasses k = ClassesOf(il);
    const SimdOperand sixteenth = ImmediateFloat(0.0625f);
    auto scale = [&](uint8_t mask, uint8_t swizzle) {
        if (mask == 0) return;
        SimdOperand to = Masked(&v, mask), from = Read(&o, swizzle), by = sixteenth;
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &to, nullptr, &from, &by);
    };
    scale(k.x, kReplicateX);
    scale(k.y, kReplicateY);
    if (k.z != 0) {
        SimdOperand to = Masked(&v, k.z);
        zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &to, nullptr, &zero);
    }
    PlaceMissingComponents(&v, &kNoControl);
    for (SimdValue* x : {&py, &px, &f, &l, &u, &o, &t, &p, &v, &n, &r, &h}) x->ReleaseSlot();
    c.End();
    return c.status;
}
