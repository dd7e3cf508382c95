// The base generator's built-in compositions: integer abs and sign, mix with
// a boolean selector, the hyperbolic functions, modf, isnan, isinf and the
// matrix determinant and inverse, composed from the generator's own
// operations.
#include <algorithm>
#include <cstring>
#include <functional>

#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"

namespace {

// A view of `v` reading the components named by `swizzle` ("yzx").
CodegenValue Swizzled(const CodegenValue& v, const char* swizzle) {
    CodegenValue r = v;
    const size_t length = std::strlen(swizzle);
    for (size_t c = 0; c < 4; ++c) {
        const char s = swizzle[std::min(c, length - 1)];
        r.selectors[c] = s == 'w' ? 3 : s - 'x';
    }
    return r;
}

// A view of `v` writing only the first `n` components.
CodegenValue Masked(const CodegenValue& v, uint32_t n) {
    CodegenValue r = v;
    for (uint32_t c = 0; c < 4; ++c) r.enables[c] = c < n;
    return r;
}

}  // namespace

int32_t ShaderCodeGeneratorBase::EmitBuiltinCall(int32_t code, CodegenValue* result,
                                                 CodegenValueList* arguments) {
    CodegenValueList none;
    CodegenValueList& args = arguments != nullptr ? *arguments : none;
    if (result == nullptr || args.empty()) return 8;
    int32_t boolCount = 0, intCount = 0, floatCount = 0;
    switch (code) {
        case 90:
            boolCount = intCount = 1;
            break;
        case 126:
            floatCount = 2;
            break;
        case 136:
            boolCount = 1;
            floatCount = 4;
            break;
        case 133:
        case 134:
        case 137:
        case 138:
            floatCount = 3;
            break;
        case 135:
            floatCount = 4;
            break;
        case 223:
            floatCount = 1;
            break;
        case 225:
            boolCount = 2;
            break;
        case 120:
        case 141:
        case 142:
        case 224:
            break;
        default:
            return 8;
    }
    RegisterDescriptor shape;
    if (int32_t s = GetRegisterDescriptor(result, &shape)) return s;
    ExpansionTemporary t[5];
    int32_t made = 0;
    auto declare = [&](int32_t count, int32_t type) -> int32_t {
        for (int32_t i = 0; i < count; ++i, ++made) {
            RegisterDescriptor d = shape;
            d.componentType = type;
            if (int32_t s = t[made].Declare(GetStageResources(), d, result->enables,
                                            result->componentCount))
                return s;
        }
        return 0;
    };
    if (int32_t s = declare(boolCount, kCodegenBool)) return s;
    if (int32_t s = declare(intCount, kCodegenInt)) return s;
    if (int32_t s = declare(floatCount, kCodegenFloat)) return s;

    CodegenValue& x = args[0];
    CodegenValue one = CodeGeneratorConstantValue(kConstOneFloat);
    CodegenValue two = CodeGeneratorConstantValue(kConstTwoFloat);
    auto call = [&](int32_t c, CodegenValue* r, std::initializer_list<CodegenValue> list) {
        CodegenValueList fresh(list);
        return EmitBuiltinCall(c, r, &fresh);
    };
    // Runs the steps in order and stops at the first failure.
    auto steps = [](std::initializer_list<std::function<int32_t()>> list) {
        for (const auto& step : list)
            if (int32_t s = step()) return s;
        return 0;
    };
    switch (code) {
        case 90: {
            CodegenValue zero = CodeGeneratorConstantValue(kConstZeroInt);
            return steps(
                {[&] { return EmitBinaryOperation(39, &t[0].destination, &x, &zero); },
                 [&] { return EmitUnaryOperation(26, &t[1].destination, &x); },
                 [&] { return EmitTernaryOperation(68, result, &t[0].source, &x, &t[1].source); }});
        }
        case 120:
            if (args.size() < 3) return 3;
            return EmitTernaryOperation(68, result, &args[2], &args[1], &args[0]);
        case 126:
            return steps({[&] { return EmitUnaryOperation(14, &t[0].destination, &x); },
                          [&] { return call(127, &t[1].destination, {t[0].source}); },
                          [&] { return EmitUnaryOperation(9, result, &t[1].source); }});
        case 133:
        case 134:
        case 135: {
            // tanh clamps its argument to +-10 first, so that large inputs
            // give +-1 instead of infinity over infinity.
            CodegenValue ten = CodegenValue::Immediate(kCodegenFloat, 0x41200000);
            CodegenValue minusTen = CodegenValue::Immediate(kCodegenFloat, 0xC1200000);
            CodegenValue* arg = &x;
            CodegenValue clamped;
            std::function<int32_t()> clamp = [] { return 0; };
            if (code == 135) {
                clamp = [&] { return call(96, &t[3].destination, {x, minusTen, ten}); };
                clamped = t[3].source;
                arg = &clamped;
            }
            return steps({clamp, [&] { return call(106, &t[0].destination, {*arg}); },
                          [&] { return EmitUnaryOperation(26, &t[1].destination, arg); },
                          [&] { return call(106, &t[2].destination, {t[1].source}); },
                          [&] {
                              return EmitBinaryOperation(code == 134 ? 34 : 57, &t[1].destination,
                                                         &t[0].source, &t[2].source);
                          },
                          [&] {
                              if (code != 135)
                                  return EmitBinaryOperation(35, result, &t[1].source, &two);
                              return steps({[&] {
                                                return EmitBinaryOperation(34, &t[3].destination,
                                                                           &t[0].source,
                                                                           &t[2].source);
                                            },
                                            [&] {
                                                return EmitBinaryOperation(35, result, &t[1].source,
                                                                           &t[3].source);
                                            }});
                          }});
        }
        case 136: {
            // asinh(x) = log(|x| + sqrt(x * x + 1)) with the sign of x: the
            // sum of a negative x cancels. The magnitude a is scaled by
            // s = max(a, 1), so that neither the square nor the sum overflows:
            // asinh(a) = log(s) + log(a / s + sqrt((a / s)^2 + (1 / s)^2)).
            CodegenValue zero = CodeGeneratorConstantValue(kConstZeroFloat);
            CodegenValue largest = CodegenValue::Immediate(kCodegenFloat, 0x7F7FFFFF);
            return steps(
                {[&] { return call(90, &t[1].destination, {x}); },
                 [&] {
                     return call(96, &t[2].destination, {t[1].source, one, largest});
                 },
                 [&] { return EmitBinaryOperation(35, &t[3].destination, &one, &t[2].source); },
                 [&] {
                     return EmitBinaryOperation(52, &t[4].destination, &t[1].source, &t[3].source);
                 },
                 [&] {
                     return EmitBinaryOperation(52, &t[1].destination, &t[4].source, &t[4].source);
                 },
                 [&] {
                     return EmitBinaryOperation(52, &t[3].destination, &t[3].source, &t[3].source);
                 },
                 [&] {
                     return EmitBinaryOperation(34, &t[1].destination, &t[1].source, &t[3].source);
                 },
                 [&] { return call(129, &t[3].destination, {t[1].source}); },
                 [&] {
                     return EmitBinaryOperation(34, &t[1].destination, &t[4].source, &t[3].source);
                 },
                 [&] { return call(114, &t[3].destination, {t[1].source}); },
                 [&] { return call(114, &t[1].destination, {t[2].source}); },
                 [&] {
                     return EmitBinaryOperation(34, &t[2].destination, &t[3].source, &t[1].source);
                 },
                 [&] { return EmitUnaryOperation(26, &t[3].destination, &t[2].source); },
                 [&] { return EmitBinaryOperation(39, &t[0].destination, &x, &zero); },
                 [&] {
                     return EmitTernaryOperation(68, result, &t[0].source, &t[2].source,
                                                 &t[3].source);
                 }});
        }
        case 137:
            return steps(
                {[&] { return EmitBinaryOperation(34, &t[0].destination, &x, &one); },
                 [&] { return EmitBinaryOperation(57, &t[1].destination, &x, &one); },
                 [&] { return call(129, &t[2].destination, {t[0].source}); },
                 [&] { return call(129, &t[0].destination, {t[1].source}); },
                 [&] {
                     return EmitBinaryOperation(52, &t[1].destination, &t[0].source, &t[2].source);
                 },
                 [&] { return EmitBinaryOperation(34, &t[0].destination, &x, &t[1].source); },
                 [&] { return call(114, result, {t[0].source}); }});
        case 138:
            return steps({[&] { return EmitBinaryOperation(34, &t[0].destination, &one, &x); },
                          [&] { return EmitBinaryOperation(57, &t[1].destination, &one, &x); },
                          [&] {
                              return EmitBinaryOperation(35, &t[2].destination, &t[0].source,
                                                         &t[1].source);
                          },
                          [&] { return call(114, &t[0].destination, {t[2].source}); },
                          [&] { return EmitBinaryOperation(35, result, &t[0].source, &two); }});
        case 223:
            if (args.size() < 2) return 3;
            return steps({[&] { return call(220, &args[1], {x}); },
                          [&] { return EmitBinaryOperation(57, result, &x, &args[1]); }});
        case 224: {
            // Component-wise: a vector argument answers per component.
            return EmitBinaryOperation(55, result, &x, &x);
        }
        case 225: {
            CodegenValue plus = CodeGeneratorConstantValue(kConstPlusInfinity);
            CodegenValue minus = CodeGeneratorConstantValue(kConstMinusInfinity);
            return steps(
                {[&] { return EmitBinaryOperation(36, &t[0].destination, &x, &plus); },
                 [&] { return EmitBinaryOperation(36, &t[1].destination, &x, &minus); },
                 [&] { return EmitBinaryOperation(48, result, &t[0].source, &t[1].source); }});
        }
        case 141:
            return EmitMatrixDeterminant(result, &x);
        case 142:
            return EmitMatrixInverse(result, &x);
        default:
            return 8;
    }
}

// Column copies of a matrix: n registers of n components, from its column
// index.
struct MatrixColumns {
    ExpansionTemporary columns[4];
    uint32_t size = 0;
    int32_t type = kCodegenFloat;
};

static int32_t CopyColumns(ShaderCodeGeneratorBase* g, CodegenValue* matrix, MatrixColumns* out) {
    out->size = matrix->componentCount;
    out->type = matrix->flagA ? kCodegenDouble : kCodegenFloat;
    if (out->size < 2 || out->size > 4) return 0;
    RegisterDescriptor shape;
    shape.componentType = out->type;
    shape.componentCount = static_cast<int32_t>(out->size);
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    for (uint32_t k = 0; k < out->size; ++k) {
        ExpansionTemporary& c = out->columns[k];
        bool enables[4];
        for (uint32_t i = 0; i < 4; ++i) enables[i] = i < out->size;
        if (int32_t s = c.Declare(g->GetStageResources(), shape, enables, out->size)) return s;
        c.source.flagA = matrix->flagA;
        CodegenValue column = *matrix;
        column.columnIndex = &index;
        index.immediate.words[0] = k;
        if (int32_t s = g->EmitUnaryOperation(25, &c.destination, &column)) return s;
    }
    return 0;
}

int32_t ShaderCodeGeneratorBase::ScalarTemporary(ExpansionTemporary* t, int32_t type) {
    // Four components: the expansions use them as vectors too, and four
    // doubles take two registers.
    RegisterDescriptor shape;
    shape.componentType = type;
    shape.componentCount = 4;
    return t->Declare(GetStageResources(), shape, nullptr, 4);
}

int32_t ShaderCodeGeneratorBase::EmitMatrixDeterminant(CodegenValue* result, CodegenValue* matrix) {
    MatrixColumns m;
    if (int32_t s = CopyColumns(this, matrix, &m)) return s;
    const CodegenValue* c[4] = {&m.columns[0].source, &m.columns[1].source, &m.columns[2].source,
                                &m.columns[3].source};
    switch (m.size) {
        case 2:
            return EmitDeterminant2(result, c, m.type);
        case 3:
            return EmitDeterminant3(result, c, m.type);
        case 4:
            return EmitDeterminant4(result, c, m.type);
        default:
            return 0;
    }
}

int32_t ShaderCodeGeneratorBase::EmitDeterminant2(CodegenValue* destination,
                                                  const CodegenValue* const* c, int32_t type) {
    ExpansionTemporary t;
    if (int32_t s = ScalarTemporary(&t, type)) return s;
    CodegenValue a = Swizzled(*c[0], "xy"), b = Swizzled(*c[1], "yx");
    CodegenValue txy = Masked(t.destination, 2);
    if (int32_t s = EmitBinaryOperation(52, &txy, &a, &b)) return s;
    CodegenValue x = Swizzled(t.source, "xxxx"), y = Swizzled(t.source, "yyyy");
    return EmitBinaryOperation(57, destination, &x, &y);
}

int32_t ShaderCodeGeneratorBase::EmitDeterminant3(CodegenValue* destination,
                                                  const CodegenValue* const* c, int32_t type) {
    ExpansionTemporary t[3];
    for (auto& temp : t)
        if (int32_t s = ScalarTemporary(&temp, type)) return s;
    CodegenValue t1 = Masked(t[0].destination, 3), t2 = Masked(t[1].destination, 3),
                 t3 = Masked(t[2].destination, 3);
    CodegenValue a = Swizzled(*c[0], "xyz"), b = Swizzled(*c[1], "yzx"),
                 cc = Swizzled(*c[2], "zxy");
    CodegenValue a2 = Swizzled(*c[0], "zyx"), b2 = Swizzled(*c[1], "yxz"),
                 c2 = Swizzled(*c[2], "xzy");
    CodegenValue s1 = Swizzled(t[0].source, "xyz"), s2 = Swizzled(t[1].source, "xyz"),
                 s3 = Swizzled(t[2].source, "xyz");
    CodegenValue t1x = Masked(t[0].destination, 1);
    CodegenValue x = Swizzled(t[0].source, "xxxx"), y = Swizzled(t[0].source, "yyyy"),
                 z = Swizzled(t[0].source, "zzzz");
    int32_t s = EmitBinaryOperation(52, &t1, &a, &b);
    if (s == 0) s = EmitBinaryOperation(52, &t2, &s1, &cc);
    if (s == 0) s = EmitBinaryOperation(52, &t1, &a2, &b2);
    if (s == 0) s = EmitBinaryOperation(52, &t3, &s1, &c2);
    if (s == 0) s = EmitBinaryOperation(57, &t1, &s2, &s3);
    if (s == 0) s = EmitBinaryOperation(34, &t1x, &x, &y);
    if (s == 0) s = EmitBinaryOperation(34, destination, &x, &z);
    return s;
}

int32_t ShaderCodeGeneratorBase::EmitDeterminant4(CodegenValue* destination,
                                                  const CodegenValue* const* c, int32_t type) {
    // Expansion by the 2x2 minors of the first two and last two components.
    ExpansionTemporary lower, upper, product, sum;
    for (ExpansionTemporary* temp : {&lower, &upper, &product, &sum})
        if (int32_t s = ScalarTemporary(temp, type)) return s;
    auto minor = [&](ExpansionTemporary* into, uint32_t i, uint32_t j, const char* p,
                     const char* q) {
        CodegenValue x = Swizzled(*c[i], p), y = Swizzled(*c[j], q);
        CodegenValue x2 = Swizzled(*c[j], p), y2 = Swizzled(*c[i], q);
        CodegenValue first = Masked(into->destination, 1);
        CodegenValue second = into->destination;
        for (uint32_t k = 0; k < 4; ++k) second.enables[k] = k == 1;
        int32_t s = EmitBinaryOperation(52, &first, &x, &y);
        if (s == 0) s = EmitBinaryOperation(52, &second, &x2, &y2);
        CodegenValue a = Swizzled(into->source, "xxxx"), b = Swizzled(into->source, "yyyy");
        if (s == 0) s = EmitBinaryOperation(57, &first, &a, &b);
        return s;
    };
    static constexpr uint32_t kTerms[6][4] = {{0, 1, 2, 3}, {2, 0, 1, 3}, {0, 3, 1, 2},
                                              {1, 2, 0, 3}, {2, 3, 0, 1}, {3, 1, 0, 2}};
    CodegenValue sumX = Masked(sum.destination, 1);
    CodegenValue productX = Masked(product.destination, 1);
    for (uint32_t term = 0; term < 6; ++term) {
        const uint32_t* k = kTerms[term];
        if (int32_t s = minor(&lower, k[0], k[1], "xxxx", "yyyy")) return s;
        if (int32_t s = minor(&upper, k[2], k[3], "zzzz", "wwww")) return s;
        CodegenValue l = Swizzled(lower.source, "xxxx"), u = Swizzled(upper.source, "xxxx");
        CodegenValue* into = term == 0 ? &sumX : &productX;
        if (int32_t s = EmitBinaryOperation(52, into, &l, &u)) return s;
        if (term == 0) continue;
        CodegenValue a = Swizzled(sum.source, "xxxx"), b = Swizzled(product.source, "xxxx");
        if (int32_t s = EmitBinaryOperation(34, term == 5 ? destination : &sumX, &a, &b)) return s;
    }
    return 0;
}

int32_t ShaderCodeGeneratorBase::EmitMatrixInverse(CodegenValue* result, CodegenValue* matrix) {
    MatrixColumns m;
    if (int32_t s = CopyColumns(this, matrix, &m)) return s;
    if (m.size < 2 || m.size > 4) return 0;
    const CodegenValue* c[4] = {&m.columns[0].source, &m.columns[1].source, &m.columns[2].source,
                                &m.columns[3].source};
    ExpansionTemporary d;
    if (int32_t s = ScalarTemporary(&d, m.type)) return s;
    CodegenValue dx = Masked(d.destination, 1);
    int32_t s = m.size == 2   ? EmitDeterminant2(&dx, c, m.type)
                : m.size == 3 ? EmitDeterminant3(&dx, c, m.type)
                              : EmitDeterminant4(&dx, c, m.type);
    if (s != 0) return s;
    // d.x = 1 / det, d.y = -1 / det.
    CodegenValue signs;
    if (m.type == kCodegenDouble) {
        signs.componentType = kCodegenDouble;
        signs.immediate.doubles[0] = 1.0;
        signs.immediate.doubles[1] = -1.0;
        signs.componentCount = 2;
    } else {
        const uint32_t words[4] = {0x3F800000u, 0xBF800000u, 0, 0};
        signs = CodegenValue::ImmediateWords(kCodegenFloat, words, 4);
    }
    CodegenValue dxy = Masked(d.destination, 2);
    CodegenValue dxx = Swizzled(d.source, "xxxx");
    if (int32_t st = EmitBinaryOperation(35, &dxy, &signs, &dxx)) return st;
    return EmitInverseRows(result, c, m.size, d.source, m.type);
}

int32_t ShaderCodeGeneratorBase::EmitInverseRows(CodegenValue* result, const CodegenValue* const* c,
                                                 uint32_t n, const CodegenValue& d, int32_t type) {
    CodegenValue rowIndex = CodegenValue::Immediate(kCodegenInt, 0, 1);
    ExpansionTemporary t;
    RegisterDescriptor shape;
    shape.componentType = type;
    shape.componentCount = static_cast<int32_t>(n);
    if (int32_t s = t.Declare(GetStageResources(), shape, nullptr, n)) return s;
    for (uint32_t i = 0; i < n; ++i) {
        CodegenValue tn = Masked(t.destination, n);
        if (n == 2) {
            // Row 0 is (b.y, -b.x) / det, row 1 (-a.y, a.x) / det.
            CodegenValue col = Swizzled(*c[i == 0 ? 1 : 0], "yx");
            CodegenValue scale = Swizzled(d, i == 0 ? "xy" : "yx");
            if (int32_t s = EmitBinaryOperation(52, &tn, &col, &scale)) return s;
        } else {
            // Component j: the minor without column i and component j.
            static const char* const kDrop3[3] = {"yz", "xz", "xy"};
            static const char* const kDrop4[4] = {"yzw", "xzw", "xyw", "xyz"};
            for (uint32_t j = 0; j < n; ++j) {
                ExpansionTemporary parts[3], minor;
                const CodegenValue* rest[3];
                uint32_t k = 0;
                for (uint32_t col = 0; col < n; ++col) {
                    if (col == i) continue;
                    RegisterDescriptor partShape = shape;
                    partShape.componentCount = static_cast<int32_t>(n - 1);
                    bool enables[4];
                    for (uint32_t e = 0; e < 4; ++e) enables[e] = e < n - 1;
                    if (int32_t s =
                            parts[k].Declare(GetStageResources(), partShape, enables, n - 1))
                        return s;
                    CodegenValue from = Swizzled(*c[col], n == 3 ? kDrop3[j] : kDrop4[j]);
                    if (int32_t s = EmitUnaryOperation(25, &parts[k].destination, &from)) return s;
                    rest[k] = &parts[k].source;
                    ++k;
                }
                if (int32_t s = ScalarTemporary(&minor, type)) return s;
                CodegenValue mx = Masked(minor.destination, 1);
                const int32_t s =
                    n == 3 ? EmitDeterminant2(&mx, rest, type) : EmitDeterminant3(&mx, rest, type);
                if (s != 0) return s;
                CodegenValue tj = t.destination;
                for (uint32_t e = 0; e < 4; ++e) tj.enables[e] = e == j;
                CodegenValue from = Swizzled(minor.source, "xxxx");
                if (int32_t st = EmitUnaryOperation(25, &tj, &from)) return st;
            }
            const bool even = i % 2 == 0;
            CodegenValue scale =
                Swizzled(d, n == 3 ? (even ? "xyx" : "yxy") : (even ? "xyxy" : "yxyx"));
            CodegenValue ts = t.source;
            if (int32_t s = EmitBinaryOperation(52, &tn, &ts, &scale)) return s;
        }
        CodegenValue row = Masked(*result, n);
        row.componentCount = n;
        row.componentIndex = &rowIndex;
        rowIndex.immediate.words[0] = i;
        CodegenValue ts = t.source;
        if (int32_t s = EmitUnaryOperation(25, &row, &ts)) return s;
    }
    return 0;
}
