// Rounding built-ins of doubles: trunc clears the fraction bits of each
// double's words; floor, ceil, round, roundEven, fract and modf are built
// on it with double compares and selects, so that they are exact for
// every argument, the tiny ones included.
#include <deque>

#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

namespace {

// Compare kinds of the IL token.
constexpr int32_t kGreater = 1;
constexpr int32_t kGreaterEqual = 3;
constexpr int32_t kLess = 4;

// The words of +-1.0 and 2^52 in the high word.
constexpr uint32_t kOneHigh = 0x3FF00000u;
constexpr uint32_t kTwoTo52High = 0x43300000u;

}  // namespace

int32_t ShaderCodeGenerator::EmitDoubleRoundingSteps(int32_t code, CodegenValue* result,
                                                     const ILOperandDesc& rd,
                                                     const CodegenValue& argument,
                                                     const ILOperandDesc& ad) {
    CodegenValue r = *result, x = argument;
    CodegenValue* sources[1] = {&x};
    const bool registers[1] = {x.registerId != 0};
    if (!FoldDoubleComponent(&r, rd, true, &registerOffsets_) ||
        (registers[0] && !FoldDoubleComponent(&x, ad, false, &registerOffsets_)))
        return 3;
    std::vector<DoubleRegisterStep> steps;
    if (SplitDoubleRegisters(r, sources, registers, 1, &steps)) {
        // Over two registers: one register (or one component) at a time.
        if (!HasRegisterOffset(r) || (registers[0] && !HasRegisterOffset(x))) return 3;
        for (const DoubleRegisterStep& step : steps) {
            CodegenValue sr = r, sx = x;
            NarrowToDoubleStep(&sr, step, true, true, &registerOffsets_);
            NarrowToDoubleStep(&sx, step, false, registers[0], &registerOffsets_);
            if (int32_t s = EmitDoubleRoundingSteps(code, &sr, rd, sx, ad)) return s;
        }
        return 0;
    }
    DoubleLanes lanes;
    if (!LanesOf(r, 0, &lanes) || !MapDoubleDestination(&r, true, lanes) ||
        !MapDoubleSource(&x, true, lanes, ad, &registerOffsets_))
        return 3;
    ILOperandDesc xd = ad;
    if (x.registerId == 0) {
        // A literal is now its words.
        xd = ILOperandDesc();
        if (int32_t s = resources_->MakeSourceOperand(x, &xd)) return s;
    }
    return EmitDoubleRounding(code, &r, rd, x, xd);
}

int32_t ShaderCodeGenerator::EmitDoubleRounding(int32_t code, CodegenValue* result,
                                                const ILOperandDesc& rd, const CodegenValue& x,
                                                const ILOperandDesc& xd) {
    // Words: the low word of double k in channel 2k, the high word (sign,
    // 11 exponent bits, 20 mantissa bits) in channel 2k + 1. Every
    // temporary holds both doubles of the register.
    RegisterDescriptor shape;
    shape.componentType = kCodegenUnsigned;
    shape.componentCount = 4;
    std::deque<ExpansionTemporary> temporaries;
    auto temporary = [&](ExpansionTemporary** out) -> int32_t {
        *out = &temporaries.emplace_back();
        return (*out)->Declare(resources_, shape, nullptr, 4);
    };
    struct Literal {
        CodegenValue value;
        ILOperandDesc desc;
    };
    std::deque<Literal> literals;
    auto doubles = [&](uint32_t low, uint32_t high) -> const Literal& {
        const uint32_t words[4] = {low, high, low, high};
        Literal& l = literals.emplace_back();
        l.value = CodegenValue::ImmediateWords(kCodegenUnsigned, words, 4);
        resources_->MakeSourceOperand(l.value, &l.desc);
        return l;
    };
    auto words = [&](uint32_t w) -> const Literal& { return doubles(w, w); };
    using Operand = std::pair<const CodegenValue*, const ILOperandDesc*>;
    auto of = [](const ExpansionTemporary& t) { return Operand{&t.source, &t.desc}; };
    auto lit = [](const Literal& l) { return Operand{&l.value, &l.desc}; };
    auto emit = [&](int32_t opcode, ExpansionTemporary* to, std::initializer_list<Operand> from,
                    int32_t kind = -1) {
        return EmitSimple(opcode, &to->destination, &to->desc, from, kind);
    };

    ExpansionTemporary *w, *e, *high, *low, *t;
    for (ExpansionTemporary** p : {&w, &e, &high, &low, &t})
        if (int32_t s = temporary(p)) return s;
    // trunc: the exponent e of each double (its high word's, in both of
    // its channels); the fraction bits below the units bit are cleared:
    // e < 0 leaves the sign, e < 20 keeps the top e mantissa bits of the
    // high word, e < 52 the top e - 20 bits of the low word; from 52 on
    // (large integers, infinities and NaNs) the words stay.
    const Literal& ones = words(0xFFFFFFFFu);
    const Literal& zero = words(0);
    int32_t s = EmitSimple(1, &w->destination, &w->desc, {{&x, &xd}});
    CodegenValue highWords = w->source;
    for (uint32_t c = 0; c < 4; ++c) highWords.selectors[c] = static_cast<int32_t>(c | 1);
    if (s == 0) s = emit(214, e, {{&highWords, &w->desc}, lit(words(20))});
    if (s == 0) s = emit(209, e, {of(*e), lit(words(0x7FF))});
    if (s == 0) s = emit(82, e, {of(*e), lit(words(0u - 1023u))});
    if (s == 0) s = emit(212, high, {lit(words(0xFFF00000u)), of(*e)});
    if (s == 0) s = emit(5, high, {of(*e), lit(words(20)), lit(ones), of(*high)}, kGreaterEqual);
    if (s == 0) s = emit(5, high, {of(*e), lit(zero), lit(words(0x80000000u)), of(*high)}, kLess);
    if (s == 0) s = emit(82, low, {of(*e), lit(words(0u - 20u))});
    if (s == 0) s = emit(214, low, {lit(ones), of(*low)});
    if (s == 0) s = emit(210, low, {of(*low)});
    if (s == 0) s = emit(5, low, {of(*e), lit(words(52)), lit(ones), of(*low)}, kGreaterEqual);
    if (s == 0) s = emit(5, low, {of(*e), lit(words(20)), lit(zero), of(*low)}, kLess);
    for (uint32_t half = 0; half < 2 && s == 0; ++half) {
        CodegenValue target = t->destination;
        for (uint32_t c = 0; c < 4; ++c) target.enables[c] = c % 2 == half;
        s = EmitSimple(209, &target, &t->desc, {of(*w), of(half == 0 ? *low : *high)});
    }
    if (s != 0 || code == 220) return s != 0 ? s : EmitSimple(1, result, &rd, {of(*t)});

    // Double arithmetic on the words: IL 59 adds (source 1 negated to
    // subtract), 223 compares double k into channel k, 10 selects double k
    // by channel k of its condition.
    auto add = [&](CodegenValue* to, const ILOperandDesc* toDesc, Operand a, Operand b,
                   bool subtract) {
        PendingInstruction p;
        p.opcode = 59;
        p.destinations[0] = *to;
        p.destinationDescs[0] = *toDesc;
        p.sources[0] = *a.first;
        p.sourceDescs[0] = *a.second;
        p.sources[1] = *b.first;
        p.sourceDescs[1] = *b.second;
        p.sourceFlags[1].negate = subtract;
        return EmitPendingInstructions(&p, 2, 1);
    };
    ExpansionTemporary *condition, *other;
    if (int32_t st = temporary(&condition)) return st;
    if (int32_t st = temporary(&other)) return st;
    const Literal& signs = doubles(0, 0x80000000u);
    switch (code) {
        case 95:
        case 109:
        case 110: {
            // floor: one less where x lies below its truncation; ceil: one
            // more where it lies above; fract: x minus its floor.
            const bool up = code == 95;
            s = emit(223, condition, {of(*w), of(*t)}, up ? kGreater : kLess);
            if (s == 0)
                s = add(&other->destination, &other->desc, of(*t),
                        lit(doubles(0, up ? kOneHigh : kOneHigh | 0x80000000u)), false);
            if (code != 109) {
                if (s == 0) s = EmitSimple(10, result, &rd, {of(*condition), of(*other), of(*t)});
                return s;
            }
            if (s == 0) s = emit(10, other, {of(*condition), of(*other), of(*t)});
            if (s == 0) s = add(result, &rd, of(*w), of(*other), true);
            return s;
        }
        case 221: {
            // round: halves away from zero, where the dropped fraction is
            // at least one half in magnitude; the largest double below 0.5
            // gives 0.
            s = add(&other->destination, &other->desc, of(*w), of(*t), true);
            if (s == 0) s = emit(209, other, {of(*other), lit(doubles(0xFFFFFFFFu, 0x7FFFFFFFu))});
            if (s == 0)
                s = emit(223, condition, {of(*other), lit(doubles(0, 0x3FE00000u))}, kGreaterEqual);
            if (s == 0) s = emit(209, other, {of(*w), lit(signs)});
            if (s == 0) s = emit(211, other, {of(*other), lit(doubles(0, kOneHigh))});
            if (s == 0) s = add(&other->destination, &other->desc, of(*t), of(*other), false);
            if (s == 0) s = EmitSimple(10, result, &rd, {of(*condition), of(*other), of(*t)});
            return s;
        }
        default: {
            // roundEven: below 2^52 in magnitude, adding and taking away
            // 2^52 with the sign of x rounds to the nearest integer, halves
            // to even; the sign of x is kept (a zero result is -0.0 for a
            // negative x). Larger magnitudes, infinities and NaNs stay.
            ExpansionTemporary* shift = nullptr;
            if (int32_t st = temporary(&shift)) return st;
            s = emit(209, other, {of(*w), lit(doubles(0xFFFFFFFFu, 0x7FFFFFFFu))});
            if (s == 0)
                s = emit(223, condition, {of(*other), lit(doubles(0, kTwoTo52High))}, kLess);
            if (s == 0) s = emit(209, shift, {of(*w), lit(signs)});
            if (s == 0) s = emit(211, shift, {of(*shift), lit(doubles(0, kTwoTo52High))});
            if (s == 0) s = add(&other->destination, &other->desc, of(*w), of(*shift), false);
            if (s == 0) s = add(&other->destination, &other->desc, of(*other), of(*shift), true);
            if (s == 0) s = emit(209, shift, {of(*w), lit(signs)});
            if (s == 0) s = emit(211, other, {of(*other), of(*shift)});
            if (s == 0) s = EmitSimple(10, result, &rd, {of(*condition), of(*other), of(*w)});
            return s;
        }
    }
}
