// Minimum and maximum rules of the instruction combiner: op(op(x, c1), c2)
// folds to op(x, op(c1, c2)), and a clamp to the full range of the value's
// type becomes a saturating typed move. Float minimum and maximum of two
// constants follow the hardware's choice by float class.
#include <bit>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/float_class_tables.inc"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;
// Flag bits that say which elements of a register an operand reads.
constexpr uint8_t kRegionFlags =
    kOperandScalar | kOperandReplicated | kOperandHalf | (3u << kOperandPackingShift);
constexpr uint32_t kOne = 0x3F800000u;

bool IsNormalClass(uint32_t c) {
    return c == kFloatNegativeNormal || c == kFloatPositiveNormal;
}

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Low n bits of v, sign- or zero-extended to 32 bits.
uint32_t Extend(uint32_t v, uint32_t bits, bool isSigned) {
    const uint32_t mask = (1u << bits) - 1;
    v &= mask;
    if (isSigned && ((v >> (bits - 1)) & 1) != 0) v |= ~mask;
    return v;
}

bool IdentityOn(uint8_t s, uint8_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
        if (((mask >> c) & 1) != 0 && ((s >> (2 * c)) & 3) != c) return false;
    return true;
}

void MakeImmediate(IROperand* o, uint32_t value) {
    o->registerCount = 0;
    o->flags = static_cast<uint8_t>(
        (o->flags & ~(kModifiers | kOperandScalar | kOperandReplicated)) | kOperandImmediate);
    o->value = value;
}

// The 8-bit packed form of a 32-bit float, when it has one.
bool EncodePackedVectorFloat(uint32_t bits, uint8_t* byte) {
    const uint32_t sign = bits >> 31;
    if ((bits & 0x7FFFFFFFu) == 0) {
        *byte = static_cast<uint8_t>(sign << 7);
        return true;
    }
    const int32_t difference = static_cast<int32_t>((bits >> 23) & 0xFF) - 124;
    const uint32_t top = (bits >> 19) & 0xF;
    if (difference < 0 || difference > 7 || (bits & 0x7FFFF) != 0 || (difference == 0 && top == 0))
        return false;
    *byte = static_cast<uint8_t>(sign << 7 | static_cast<uint32_t>(difference) << 4 | top);
    return true;
}

}  // namespace

uint32_t FloatMaximumByClass(uint32_t a, uint32_t b) {
    const uint32_t ca = ClassifyFloat(a), cb = ClassifyFloat(b);
    if (IsNormalClass(ca) && IsNormalClass(cb)) return AsFloat(a) <= AsFloat(b) ? b : a;
    return kFloatMaximumByClassTable[ca][cb] != 0 ? a : b;
}

uint32_t FloatMinimumByClass(uint32_t a, uint32_t b) {
    const uint32_t ca = ClassifyFloat(a), cb = ClassifyFloat(b);
    if (IsNormalClass(ca) && IsNormalClass(cb)) return AsFloat(a) < AsFloat(b) ? a : b;
    return kFloatMinimumByClassTable[ca][cb] != 0 ? a : b;
}

uint32_t FoldScalarMinMax(uint32_t opcode, uint32_t a, uint32_t b) {
    const auto narrow = [&](uint32_t bits, bool isSigned, bool maximum) {
        const uint32_t x = Extend(a, bits, isSigned), y = Extend(b, bits, isSigned);
        const bool firstWins = isSigned
                                   ? (maximum ? static_cast<int32_t>(x) >= static_cast<int32_t>(y)
                                              : static_cast<int32_t>(x) <= static_cast<int32_t>(y))
                                   : (maximum ? x >= y : x <= y);
        return firstWins ? x : y;
    };
    switch (opcode) {
        case 187:
        case 382:
            return FloatMaximumByClass(a, b);
        case 190:
        case 389:
            return FloatMinimumByClass(a, b);
        case 188:
        case 383:
            return static_cast<int32_t>(a) >= static_cast<int32_t>(b) ? a : b;
        case 191:
        case 390:
            return static_cast<int32_t>(a) <= static_cast<int32_t>(b) ? a : b;
        case 189:
        case 384:
            return a >= b ? a : b;
        case 192:
        case 391:
            return a <= b ? a : b;
        case 385:
            return narrow(16, true, true);
        case 386:
            return narrow(16, false, true);
        case 392:
            return narrow(16, true, false);
        case 393:
            return narrow(16, false, false);
        case 387:
            return narrow(8, true, true);
        case 388:
            return narrow(8, false, true);
        case 394:
            return narrow(8, true, false);
        case 395:
            return narrow(8, false, false);
        default:
            return 0;
    }
}

bool MatchClampPair(uint32_t outer, uint32_t inner, uint32_t a, uint32_t b) {
    if (outer == inner) return false;
    const auto words = [&](uint32_t x, uint32_t y) { return a == x && b == y; };
    const auto bytes = [&](uint32_t x, uint32_t y) { return (a & 0xFF) == x && (b & 0xFF) == y; };
    const auto floats = [&](float x, float y) { return AsFloat(a) == x && AsFloat(b) == y; };
    switch (inner * 1000 + outer) {
        case 382389:
            return floats(1.0f, 0.0f);
        case 389382:
            return floats(0.0f, 1.0f);
        case 383390:
            return words(0x7FFFFFFFu, 0x80000000u);
        case 390383:
            return words(0x80000000u, 0x7FFFFFFFu);
        case 384391:
            return words(~0u, 0);
        case 391384:
            return words(0, ~0u);
        case 385392:
            return words(0x7FFF, 0xFFFF8000u);
        case 392385:
            return words(0xFFFF8000u, 0x7FFF);
        case 386393:
            return words(0xFFFF, 0);
        case 393386:
            return words(0, 0xFFFF);
        case 387394:
            return bytes(0x7F, 0x80);
        case 394387:
            return bytes(0x80, 0x7F);
        case 388395:
            return bytes(0xFF, 0x00);
        case 395388:
            return bytes(0x00, 0xFF);
        default:
            return false;
    }
}

bool MatchVectorClampPair(uint32_t outer, uint32_t inner, uint32_t a, uint32_t b) {
    if (outer == inner) return false;
    const auto words = [&](uint32_t x, uint32_t y) { return a == x && b == y; };
    switch (inner * 1000 + outer) {
        case 187190:
            return AsFloat(a) == 1.0f && AsFloat(b) == 0.0f;
        case 190187:
            return AsFloat(a) == 0.0f && AsFloat(b) == 1.0f;
        case 188191:
            return words(0x7FFFFFFFu, 0x80000000u);
        case 191188:
            return words(0x80000000u, 0x7FFFFFFFu);
        case 189192:
            return words(~0u, 0);
        case 192189:
            return words(0, ~0u);
        default:
            return false;
    }
}

namespace {

// The shared shape of both folds: exactly one constant source k of i,
// the other source o produced by the same operation q with exactly one
// constant source kq, read channel for channel.
struct NestedMinMax {
    uint32_t k, o, kq, oq;
    uint32_t constant, innerConstant;
    bool packed, innerPacked;
    IRInstruction* inner;
};

bool MatchNested(InstructionCombiner* pass, IRInstruction* i, NestedMinMax* m) {
    if (i->sourceCount < 2 || i->destinationCount == 0) return false;
    uint32_t c[2] = {};
    bool p[2] = {};
    const bool known0 = pass->GetSourceConstant(i, 0, &c[0], &p[0]);
    const bool known1 = pass->GetSourceConstant(i, 1, &c[1], &p[1]);
    if (known0 == known1) return false;
    m->k = known0 ? 0 : 1;
    m->o = 1 - m->k;
    m->constant = c[m->k];
    m->packed = p[m->k];
    const IROperand& other = i->Source(m->o);
    // A negated or absolute inner result is no longer the inner operation's
    // value: max(-max(x, c1), c2) is not max(x, max(c1, c2)).
    if (other.registerCount == 0 || other.IsImmediate() || (other.flags & kModifiers) != 0)
        return false;
    IRInstruction* q = pass->useDefTable->GetDefiningInstruction(other.value);
    if (q == nullptr || q->kindId != i->kindId || q->destinationCount != 1 ||
        q->opcode != i->opcode || q->Destination(0).IsSaturated() ||
        q->HasImplicitDestinationRead() != 0 || q->sourceCount < 2)
        return false;
    uint32_t d[2] = {};
    bool dp[2] = {};
    const bool innerKnown0 = pass->GetSourceConstant(q, 0, &d[0], &dp[0]);
    const bool innerKnown1 = pass->GetSourceConstant(q, 1, &d[1], &dp[1]);
    if (innerKnown0 == innerKnown1) return false;
    m->kq = innerKnown0 ? 0 : 1;
    m->oq = 1 - m->kq;
    m->innerConstant = d[m->kq];
    m->innerPacked = dp[m->kq];
    const uint8_t mask = i->Destination(0).channel & 0xF;
    if ((ChannelsNamed(other.channel, mask) & ~q->Destination(0).channel & 0xF) != 0 ||
        !IdentityOn(other.channel, mask))
        return false;
    // The fold reads the inner source in place of the inner result, which
    // holds only when the result is read as the inner operation wrote it
    // (its elements in place), or when the inner source is one element
    // read by every channel (each element of the result is the same). A
    // scalar read of one element of a full result (a uniform vector
    // computed once) would otherwise read the inner source's first element
    // as a full region.
    const IROperand& innerSource = q->Source(m->oq);
    const IROperand& written = q->Destination(0);
    const bool inPlace = (other.flags & kRegionFlags) == (written.flags & kRegionFlags) &&
                         other.subRegister == (written.subRegister & ~kOperandSaturate);
    const bool oneElement = innerSource.IsScalar() && (innerSource.flags & kOperandReplicated) == 0;
    if (!inPlace && !oneElement) return false;
    m->inner = q;
    return true;
}

CompilerStatus Rewrite(InstructionCombiner* pass, IRInstruction* i, const NestedMinMax& m,
                       const uint32_t* immediate) {
    CompilerStatus status = i->UnregisterFromUseDefTable(pass->useDefTable);
    if (!StatusSucceeded(status)) return status;
    // A two-source instruction holds an immediate only in source 1 (the
    // immediate takes that source's encoding bits), so a folded constant of
    // source 0 changes places with the other operand: the minimum and the
    // maximum do not depend on the order.
    uint32_t k = m.k;
    uint32_t o = m.o;
    if (immediate != nullptr && k == 0) {
        i->Source(1) = i->Source(0);
        k = 1;
        o = 0;
    }
    if (immediate != nullptr) MakeImmediate(&i->Source(k), *immediate);
    i->Source(o) = m.inner->Source(m.oq);
    ++pass->changeCount;
    return i->RegisterInUseDefTable(pass->useDefTable);
}

}  // namespace

CompilerStatus InstructionCombiner::FoldMinMaxOfMinMax(Slots* s) {
    IRInstruction* i = s->instruction;
    NestedMinMax m{};
    if (!MatchNested(this, i, &m)) return kStatusOk;
    const uint32_t v = FoldScalarMinMax(i->opcode, m.constant, m.innerConstant);
    return Rewrite(this, i, m, &v);
}

CompilerStatus InstructionCombiner::FoldVectorMinMaxOfMinMax(Slots* s) {
    IRInstruction* i = s->instruction;
    NestedMinMax m{};
    if (!MatchNested(this, i, &m)) return kStatusOk;
    if (!m.packed && !m.innerPacked) {
        const uint32_t v = FoldScalarMinMax(i->opcode, m.constant, m.innerConstant);
        return Rewrite(this, i, m, &v);
    }
    // Channel c of each constant as its source reads it.
    const auto channel = [](uint32_t value, bool packed, uint8_t selects, uint32_t c) {
        return packed ? DecodePackedVectorFloat(value, (selects >> (2 * c)) & 3) : value;
    };
    const uint8_t mask = i->Destination(0).channel & 0xF;
    uint32_t folded[4] = {};
    bool uniform = true;
    uint32_t first = 0;
    bool any = false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        folded[c] = FoldScalarMinMax(
            i->opcode, channel(m.constant, m.packed, i->Source(m.k).channel, c),
            channel(m.innerConstant, m.innerPacked, m.inner->Source(m.kq).channel, c));
        if (!any) first = folded[c];
        uniform = uniform && (!any || folded[c] == first);
        any = true;
    }
    if (uniform) return Rewrite(this, i, m, &first);
    // Differing channels go back into the packed move that supplies the
    // constant, which then must be read plainly, channel for channel.
    const IROperand& constant = i->Source(m.k);
    if (constant.IsImmediate() || (constant.flags & kModifiers) != 0 ||
        !IdentityOn(constant.channel, mask))
        return kStatusOk;
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        uint8_t byte = 0;
        if (!EncodePackedVectorFloat(folded[c], &byte)) return kStatusOk;
        word |= uint32_t{byte} << (8 * c);
    }
    IRInstruction* p = useDefTable->GetDefiningInstruction(constant.value);
    if (p == nullptr || p->kindId != 8 || p->opcode != 119 ||
        (useDefTable->CountUses(constant.value) != 1 &&
         !(p->Source(0).IsImmediate() && p->Source(0).value == word)))
        return kStatusOk;
    MakeImmediate(&p->Source(0), word);
    return Rewrite(this, i, m, nullptr);
}

CompilerStatus InstructionCombiner::FoldClampToSaturatingMove(Slots* s) {
    IRInstruction* a = s->instruction;
    if (a->sourceCount < 2 || a->destinationCount == 0) return kStatusOk;
    const IROperand& value = a->Source(0);
    if (value.registerCount == 0 || value.IsImmediate() || (value.flags & kModifiers) != 0)
        return kStatusOk;
    IRInstruction* i = useDefTable->GetDefiningInstruction(value.value);
    if (i == nullptr || i->destinationCount != 1 || i->sourceCount != a->sourceCount ||
        i->kindId != a->kindId || i->simdWidth != a->simdWidth ||
        ChannelsNamed(value.channel, 0xF) != (i->Destination(0).channel & 0xF) ||
        i->Destination(0).IsSaturated() || i->HasImplicitDestinationRead() != 0)
        return kStatusOk;
    uint32_t outer = 0, inner = 0;
    if (a->kindId == 16) {
        if (!GetSourceConstant(a, 1, &outer, nullptr) ||
            !GetSourceConstant(i, 1, &inner, nullptr) ||
            !MatchClampPair(a->opcode, i->opcode, outer, inner))
            return kStatusOk;
    } else if (a->kindId == 8) {
        // The move takes the inner source's selects: the outer one must read
        // the inner result channel for channel.
        float fo = 0.0f, fi = 0.0f;
        if (!IdentityOn(value.channel, a->Destination(0).channel & 0xF) ||
            !GetUniformSourceConstant(a, 0, 1, &fo) || !GetUniformSourceConstant(i, 0, 1, &fi) ||
            !MatchVectorClampPair(a->opcode, i->opcode, std::bit_cast<uint32_t>(fo),
                                  std::bit_cast<uint32_t>(fi)))
            return kStatusOk;
    } else {
        return kStatusOk;
    }
    const bool vector = a->kindId == 8;
    uint32_t opcode;
    switch (a->GetResultDataType()) {
        case 2:
        case 4:
        case 6:
            opcode = vector ? 133 : 301;
            break;
        case 1:
        case 3:
        case 5:
            opcode = vector ? 131 : 300;
            break;
        case kIRTypeFloat:
            opcode = vector ? 132 : 306;
            break;
        default:
            return kStatusOk;
    }
    IRInstruction* move = nullptr;
    const uint8_t implicitRead = static_cast<uint8_t>(a->HasImplicitDestinationRead());
    const CompilerStatus status =
        vector
            ? CreateKind8Instruction(arena, opcode, a->simdWidth, a->Destination(0).registerCount,
                                     implicitRead, &move, platform)
            : CreateKind16Instruction(arena, opcode, a->simdWidth, a->Destination(0).registerCount,
                                      implicitRead, &move, platform);
    if (!StatusSucceeded(status)) return status;
    move->Source(0) = i->Source(0);
    move->Destination(0) = a->Destination(0);
    move->Destination(0).subRegister |= kOperandSaturate;
    move->channelGroup = a->channelGroup;
    move->flags = a->flags;
    move->kindScratchWord = a->kindScratchWord;
    if (i->Source(0).IsScalar())
        move->SetSourceRegister(0, i->Source(0).value, i->Source(0).subRegister);
    else if (value.IsScalar())
        move->SetSourceRegister(0, i->Source(0).value, value.subRegister);
    s->replacement = move;
    ++changeCount;
    return status;
}
