// Built-ins of doubles computed on their words. trunc clears the fraction
// bits of each double's words; floor, ceil, round, roundEven, fract and
// modf are built on it with double compares and selects, so that they are
// exact for every argument, the tiny ones included. inversesqrt refines a
// single-precision estimate with Newton-Raphson steps; sqrt is x times it.
#include <deque>
#include <list>

#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

namespace {

// Compare kinds of the IL token.
constexpr int32_t kGreater = 1;
constexpr int32_t kEqual = 2;
constexpr int32_t kGreaterEqual = 3;
constexpr int32_t kLess = 4;
constexpr int32_t kNotEqual = 5;

// The words of +-1.0 and 2^52 in the high word.
constexpr uint32_t kOneHigh = 0x3FF00000u;
constexpr uint32_t kTwoTo52High = 0x43300000u;

}  // namespace

int32_t ShaderCodeGenerator::EmitDoubleSteps(CodegenValue* result, const ILOperandDesc& rd,
                                             CodegenValue* const* sources,
                                             const ILOperandDesc* sourceDescs, size_t count,
                                             const DoubleStep& step) {
    if (count > 4) return 3;
    CodegenValue r = *result;
    CodegenValue xs[4];
    CodegenValue* pointers[4] = {&xs[0], &xs[1], &xs[2], &xs[3]};
    bool registers[4] = {};
    bool isDouble[4] = {};
    if (!FoldDoubleComponent(&r, rd, true, &registerOffsets_)) return 3;
    for (size_t i = 0; i < count; ++i) {
        xs[i] = *sources[i];
        isDouble[i] = IsDoubleType(sourceDescs[i].descriptor.componentType);
        registers[i] = isDouble[i] && xs[i].registerId != 0;
        if (registers[i] && !FoldDoubleComponent(&xs[i], sourceDescs[i], false, &registerOffsets_))
            return 3;
    }
    std::vector<DoubleRegisterStep> steps;
    if (SplitDoubleRegisters(r, pointers, registers, count, &steps)) {
        // Over two registers: one register (or one component) at a time.
        if (!HasRegisterOffset(r)) return 3;
        for (size_t i = 0; i < count; ++i)
            if (registers[i] && !HasRegisterOffset(xs[i])) return 3;
        for (const DoubleRegisterStep& one : steps) {
            CodegenValue sr = r;
            CodegenValue narrowed[4];
            CodegenValue* narrowedPointers[4] = {&narrowed[0], &narrowed[1], &narrowed[2],
                                                 &narrowed[3]};
            NarrowToDoubleStep(&sr, one, true, true, &registerOffsets_);
            for (size_t i = 0; i < count; ++i) {
                narrowed[i] = xs[i];
                NarrowToDoubleStep(&narrowed[i], one, false, registers[i], &registerOffsets_);
            }
            if (int32_t s = EmitDoubleSteps(&sr, rd, narrowedPointers, sourceDescs, count, step))
                return s;
        }
        return 0;
    }
    DoubleLanes lanes;
    if (!LanesOf(r, 0, &lanes) || !MapDoubleDestination(&r, true, lanes)) return 3;
    ILOperandDesc descs[4];
    for (size_t i = 0; i < count; ++i) {
        if (!MapDoubleSource(&xs[i], isDouble[i], lanes, sourceDescs[i], &registerOffsets_))
            return 3;
        descs[i] = sourceDescs[i];
        if (isDouble[i] && xs[i].registerId == 0) {
            // A double literal is now its words.
            descs[i] = ILOperandDesc();
            if (int32_t s = resources_->MakeSourceOperand(xs[i], &descs[i])) return s;
        }
    }
    return step(&r, rd, pointers, descs);
}

int32_t ShaderCodeGenerator::EmitDoubleComponentSteps(int32_t code, CodegenValue* result,
                                                      const ILOperandDesc& rd,
                                                      const CodegenValue& argument,
                                                      const ILOperandDesc& ad) {
    CodegenValue x = argument;
    CodegenValue* sources[1] = {&x};
    return EmitDoubleSteps(
        result, rd, sources, &ad, 1,
        [&](CodegenValue* r, const ILOperandDesc& d, CodegenValue* const* xs,
            const ILOperandDesc* xd) { return EmitDoubleWordBuiltin(code, r, d, *xs[0], xd[0]); });
}

int32_t ShaderCodeGenerator::EmitDoubleWordBuiltin(int32_t code, CodegenValue* result,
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
    using Literal = WordLiterals::Literal;
    WordLiterals literals(resources_);
    auto doubles = [&](uint32_t low, uint32_t high) -> const Literal& {
        return literals.Doubles(low, high);
    };
    auto words = [&](uint32_t w) -> const Literal& { return literals.Words(w); };
    using Operand = std::pair<const CodegenValue*, const ILOperandDesc*>;
    auto of = [](const ExpansionTemporary& t) { return Operand{&t.source, &t.desc}; };
    auto lit = [](const Literal& l) { return Operand{&l.value, &l.desc}; };
    auto emit = [&](int32_t opcode, ExpansionTemporary* to, std::initializer_list<Operand> from,
                    int32_t kind = -1) {
        return EmitSimple(opcode, &to->destination, &to->desc, from, kind);
    };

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
    if (code == 112 || code == 129) {
        // inversesqrt: x = m 2^(2q + r) with m in [1, 2) and r = 0 or 1;
        // the float reciprocal square root of m 2^r (from the top mantissa
        // bits) times 2^-q is the estimate, refined by three Newton-Raphson
        // steps y = y (1.5 - x/2 y^2). Denormals are scaled by 2^54 first
        // (and the result by 2^27). +-0 gives +inf and +inf gives 0, so
        // that sqrt, x times it, is taken as x itself for zeros and +inf;
        // NaN stays NaN, negative arguments give NaN.
        ExpansionTemporary *wordsOfX, *scaled, *factor, *bits, *estimate, *work, *condition;
        for (ExpansionTemporary** p :
             {&wordsOfX, &scaled, &factor, &bits, &estimate, &work, &condition})
            if (int32_t st = temporary(p)) return st;
        RegisterDescriptor floats;
        floats.componentType = kCodegenFloat;
        floats.componentCount = 4;
        ExpansionTemporary& single = temporaries.emplace_back();
        if (int32_t st = single.Declare(resources_, floats, nullptr, 4)) return st;
        const Literal& magnitude = doubles(0xFFFFFFFFu, 0x7FFFFFFFu);
        const Literal& one = doubles(0, kOneHigh);
        int32_t s = EmitSimple(1, &wordsOfX->destination, &wordsOfX->desc, {{&x, &xd}});
        if (s == 0) s = emit(209, work, {of(*wordsOfX), lit(magnitude)});
        if (s == 0) s = emit(223, condition, {of(*work), lit(doubles(0, 0x00100000u))}, kLess);
        if (s == 0) s = emit(10, factor, {of(*condition), lit(doubles(0, 0x43500000u)), lit(one)});
        if (s == 0) s = emit(60, scaled, {of(*wordsOfX), of(*factor)});
        if (s == 0) s = emit(10, factor, {of(*condition), lit(doubles(0, 0x41A00000u)), lit(one)});
        // The float m 2^r with the sign of x, in the high words' channels.
        if (s == 0) s = emit(209, bits, {of(*scaled), lit(words(0x7FF00000u))});
        if (s == 0) s = emit(214, bits, {of(*bits), lit(words(20))});
        if (s == 0) s = emit(82, estimate, {of(*bits), lit(words(0u - 1023u))});
        if (s == 0) s = emit(209, bits, {of(*estimate), lit(words(1))});
        if (s == 0) s = emit(82, bits, {of(*bits), lit(words(127))});
        if (s == 0) s = emit(213, bits, {of(*bits), lit(words(23))});
        if (s == 0) s = emit(209, work, {of(*scaled), lit(words(0x000FFFFFu))});
        if (s == 0) s = emit(213, work, {of(*work), lit(words(3))});
        if (s == 0) s = emit(211, bits, {of(*bits), of(*work)});
        if (s == 0) s = emit(209, work, {of(*scaled), lit(words(0x80000000u))});
        if (s == 0) s = emit(211, bits, {of(*bits), of(*work)});
        if (s == 0) s = EmitSimple(1, &single.destination, &single.desc, {of(*bits)});
        if (s == 0) {
            CodegenValueList argument = {single.source};
            CodegenValue target = single.destination;
            s = EmitBuiltinCall(112, &target, &argument);
        }
        // Its double (the float of double k in channel k) times 2^-q: the
        // exponent field 1023 - q over zero low words.
        if (s == 0) {
            CodegenValue pairs = single.source;
            for (uint32_t c = 0; c < 4; ++c)
                pairs.selectors[c] = static_cast<int32_t>(2 * (c % 2) + 1);
            s = EmitSimple(197, &bits->destination, &bits->desc, {{&pairs, &single.desc}});
        }
        if (s == 0) s = emit(212, estimate, {of(*estimate), lit(words(1))});
        if (s == 0) s = emit(88, estimate, {of(*estimate)});
        if (s == 0) s = emit(82, estimate, {of(*estimate), lit(words(1023))});
        if (s == 0) s = emit(213, estimate, {of(*estimate), lit(words(20))});
        if (s == 0) {
            CodegenValue lows = estimate->destination;
            for (uint32_t c = 0; c < 4; ++c) lows.enables[c] = c % 2 == 0;
            s = EmitSimple(1, &lows, &estimate->desc, {lit(words(0))});
        }
        if (s == 0) s = emit(60, estimate, {of(*bits), of(*estimate)});
        // Three refinements.
        if (s == 0) s = emit(60, scaled, {of(*scaled), lit(doubles(0, 0x3FE00000u))});
        for (int step = 0; step < 3 && s == 0; ++step) {
            s = emit(60, work, {of(*estimate), of(*estimate)});
            if (s == 0) s = emit(60, work, {of(*scaled), of(*work)});
            if (s == 0)
                s = add(&work->destination, &work->desc, lit(doubles(0, 0x3FF80000u)), of(*work),
                        true);
            if (s == 0) s = emit(60, estimate, {of(*estimate), of(*work)});
        }
        if (s == 0) s = emit(60, estimate, {of(*estimate), of(*factor)});
        // Zeros, +inf and NaN.
        const Literal& infinity = doubles(0, 0x7FF00000u);
        if (s == 0) s = emit(223, condition, {of(*wordsOfX), lit(doubles(0, 0))}, kEqual);
        if (s == 0) s = emit(10, estimate, {of(*condition), lit(infinity), of(*estimate)});
        if (s == 0) s = emit(223, condition, {of(*wordsOfX), lit(infinity)}, kEqual);
        if (s == 0) s = emit(10, estimate, {of(*condition), lit(doubles(0, 0)), of(*estimate)});
        if (s == 0) s = emit(223, condition, {of(*wordsOfX), of(*wordsOfX)}, kNotEqual);
        if (s == 0) s = emit(10, estimate, {of(*condition), of(*wordsOfX), of(*estimate)});
        if (s != 0 || code == 112) return s != 0 ? s : EmitSimple(1, result, &rd, {of(*estimate)});
        // sqrt: x times it; zeros and +inf are their own roots.
        if (s == 0) s = emit(60, estimate, {of(*wordsOfX), of(*estimate)});
        if (s == 0) s = emit(223, condition, {of(*wordsOfX), lit(doubles(0, 0))}, kEqual);
        if (s == 0) s = emit(10, estimate, {of(*condition), of(*wordsOfX), of(*estimate)});
        if (s == 0) s = emit(223, condition, {of(*wordsOfX), lit(infinity)}, kEqual);
        if (s == 0) s = EmitSimple(10, result, &rd, {of(*condition), of(*wordsOfX), of(*estimate)});
        return s;
    }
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

namespace {

// The dynamic index of a component of a double vector, or nullptr.
CodegenValue* DynamicDoubleComponentIndex(const CodegenValue& v, const ILOperandDesc& d) {
    // A matrix's column chosen by a register offset is a vector.
    if (!IsDoubleType(d.descriptor.componentType) || v.registerId == 0 ||
        (d.descriptor.columnCount > 1 && !ChosenByRegisterOffset(v)) ||
        (v.componentIndex != nullptr && v.columnIndex != nullptr))
        return nullptr;
    CodegenValue* index = v.componentIndex != nullptr ? v.componentIndex : v.columnIndex;
    return index == nullptr || IsConstantIndex(*index) ? nullptr : index;
}

}  // namespace

int32_t ShaderCodeGenerator::EmitIndexTest(const CodegenValue& index, uint32_t number,
                                           CodegenValue* test) {
    // The literal takes the type of the index's register.
    ILOperandDesc indexDesc;
    if (int32_t s = resources_->MakeSourceOperand(index, &indexDesc)) return s;
    const int32_t type =
        index.registerId != 0 ? indexDesc.descriptor.componentType : index.componentType;
    CodegenValue literal = CodegenValue::Immediate(type, number, 1);
    CodegenValue at = index, into = *test;
    return EmitBinaryOperation(36, &into, &at, &literal);
}

int32_t ShaderCodeGenerator::SelectDynamicDoubleComponent(CodegenValue* value,
                                                          const ILOperandDesc& desc,
                                                          std::list<RegisterHandle>* handles,
                                                          bool* replaced) {
    // The first component, then each later one selected where the index
    // equals its number (an index out of range reads the first).
    *replaced = false;
    CodegenValue* index = DynamicDoubleComponentIndex(*value, desc);
    if (index == nullptr) return 0;
    const uint32_t n = std::min<uint32_t>(std::max(desc.descriptor.componentCount, 1), 4);
    CodegenValue chosen, found;
    ILOperandDesc chosenDesc, foundDesc;
    if (int32_t s =
            DeclareTemporary(&handles->emplace_back(), kCodegenDouble, 1, &chosen, &chosenDesc))
        return s;
    if (int32_t s = DeclareTemporary(&handles->emplace_back(), kCodegenBool, 1, &found, &foundDesc))
        return s;
    for (int32_t& c : chosen.selectors) c = 0;
    for (int32_t& c : found.selectors) c = 0;
    for (uint32_t c = 0; c < n; ++c) {
        CodegenValue component = *value;
        component.componentIndex = component.columnIndex = nullptr;
        component.componentCount = 1;
        for (int32_t& k : component.selectors) k = value->selectors[c];
        if (c == 0) {
            CodegenValue into = chosen;
            if (int32_t s = EmitUnaryOperation(25, &into, &component)) return s;
            continue;
        }
        if (int32_t s = EmitIndexTest(*index, c, &found)) return s;
        CodegenValueList choice = {chosen, component, found};
        CodegenValue into = chosen;
        if (int32_t s = EmitBuiltinCall(120, &into, &choice)) return s;
    }
    *value = chosen;
    *replaced = true;
    return 0;
}

int32_t ShaderCodeGenerator::WriteDynamicDoubleComponent(
    const CodegenValue& result, const ILOperandDesc& desc,
    const std::function<int32_t(CodegenValue*)>& compute, bool* written) {
    // The value into a scalar temporary, then each component keeps its
    // double or takes the value where the index equals its number.
    *written = false;
    CodegenValue* index = DynamicDoubleComponentIndex(result, desc);
    if (index == nullptr) return 0;
    const uint32_t n = std::min<uint32_t>(std::max(desc.descriptor.componentCount, 1), 4);
    RegisterHandle valueHandle, foundHandle;
    CodegenValue value, found;
    ILOperandDesc valueDesc, foundDesc;
    if (int32_t s = DeclareTemporary(&valueHandle, kCodegenDouble, 1, &value, &valueDesc)) return s;
    if (int32_t s = DeclareTemporary(&foundHandle, kCodegenBool, 1, &found, &foundDesc)) return s;
    for (int32_t& c : value.selectors) c = 0;
    for (int32_t& c : found.selectors) c = 0;
    CodegenValue into = value;
    if (int32_t s = compute(&into)) return s;
    for (uint32_t c = 0; c < n; ++c) {
        if (int32_t s = EmitIndexTest(*index, c, &found)) return s;
        CodegenValue component = result;
        component.componentIndex = component.columnIndex = nullptr;
        component.componentCount = 1;
        for (uint32_t k = 0; k < 4; ++k) {
            component.enables[k] = k == c;
            component.selectors[k] = static_cast<int32_t>(c);
        }
        CodegenValueList choice = {component, value, found};
        if (int32_t s = EmitBuiltinCall(120, &component, &choice)) return s;
    }
    *written = true;
    return 0;
}
