// Built-in function calls: the single-instruction family and the
// component-wise and geometric expansions.
#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <memory>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/il/il_operand.h"

namespace {

// A matrix row or column spread over registers, which the expansions read
// through a temporary.
bool NeedsTemporary(const CodegenValue& v, const ILOperandDesc& d) {
    // A double column chosen by its register offset is a vector.
    if (d.descriptor.columnCount < 2 || ChosenByRegisterOffset(v)) return false;
    const bool columnCrosses = d.accessorRegistry == nullptr && InRowLayoutRange(d.registerId) &&
                               d.descriptor.columnMajor == 0;
    const CodegenValue* crossing = columnCrosses ? v.columnIndex : v.componentIndex;
    const CodegenValue* other = columnCrosses ? v.componentIndex : v.columnIndex;
    return crossing != nullptr && other == nullptr;
}

// The vector temporary that holds a matrix row or column spread over
// registers (NeedsTemporary): the matrix's type, its vector length and
// element stride, and a column count of 1.
RegisterDescriptor VectorTemporaryShape(const ILOperandDesc& d) {
    RegisterDescriptor shape;
    shape.componentType = d.descriptor.componentType;
    shape.componentCount = InRowLayoutRange(d.registerId) && d.descriptor.columnMajor == 0 &&
                                   d.accessorRegistry == nullptr
                               ? d.descriptor.componentCount
                               : d.descriptor.columnCount;
    shape.arrayLength = d.descriptor.arrayLength;
    shape.precision = d.descriptor.precision;
    return shape;
}

bool IsSingleInstruction(int32_t code) {
    switch (code) {
        case 91:
        case 92:
        case 93:
        case 95:
        case 98:
        case 101:
        case 102:
        case 106:
        case 107:
        case 109:
        case 110:
        case 112:
        case 114:
        case 115:
        case 127:
        case 128:
        case 129:
        case 132:
        case 220:
        case 221:
        case 222:
        case 226:
        case 248:
        case 249:
        case 250:
        case 252:
            return true;
        default:
            return false;
    }
}

// The operand descriptions of a call (result first), each read where it
// is kept; the expansions that edit theirs are given copies.
class DescriptionViews {
  public:
    static constexpr size_t kCount = 5;
    explicit DescriptionViews(const ILOperandDesc* made) {
        for (size_t i = 0; i < kCount; ++i) views_[i] = &made[i];
    }
    const ILOperandDesc& operator[](size_t i) const { return *views_[i]; }
    const ILOperandDesc** At(size_t i) { return &views_[i]; }
    void CopyTo(ILOperandDesc* out) const {
        for (size_t i = 0; i < kCount; ++i) out[i] = *views_[i];
    }

  private:
    const ILOperandDesc* views_[kCount];
};

}  // namespace

int32_t ShaderCodeGenerator::EmitBuiltinCall(int32_t code, CodegenValue* result,
                                             CodegenValueList* arguments) {
    CodegenValueList none;
    CodegenValueList& args = arguments != nullptr ? *arguments : none;
    if (args.size() > 4) return 3;
    if (code == 252 && args.size() == 1 && IndexedAtRunTime(args[0]))
        return EmitInterpolationOfEachElement(code, result, &args[0], nullptr);
    const CodegenValue* named[4] = {};
    for (size_t i = 0; i < args.size(); ++i) named[i] = &args[i];
    if (TouchesRowMajorDoubles(result, {named[0], named[1], named[2], named[3]})) {
        CodegenValueList copies = args;
        CodegenValue* sources[4] = {};
        for (size_t i = 0; i < copies.size(); ++i) sources[i] = &copies[i];
        bool handled = false;
        const int32_t s = ThroughRowMajorDoubles(
            result, sources, copies.size(),
            [&](CodegenValue* r) { return EmitBuiltinCall(code, r, &copies); }, &handled);
        if (handled) return s;
    }
    // The descriptions are read where the resources keep them; only an
    // immediate's (or a remapped input's) is made here.
    ILOperandDesc made[5];
    DescriptionViews d(made);
    if (result != nullptr) {
        if (int32_t s = resources_->FindDescription(result->registerId, d.At(0))) return s;
        if (NeedsTemporary(*result, d[0]))
            return EmitBuiltinCallThroughTemporaries(code, result, &args);
    }
    bool typed = d[0].accessorRegistry != nullptr && d[0].accessorRegistry->referenceCount == 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (int32_t s = resources_->FindSourceOperand(args[i], &made[i + 1], d.At(i + 1))) return s;
        if (NeedsTemporary(args[i], d[i + 1]))
            return EmitBuiltinCallThroughTemporaries(code, result, &args);
        typed = typed || (d[i + 1].accessorRegistry != nullptr &&
                          d[i + 1].accessorRegistry->referenceCount == 0);
    }
    // Doubles go through their own expansion; other operands that ask
    // for accessors have no route yet.
    bool doubles = result != nullptr && IsDoubleType(d[0].descriptor.componentType);
    for (size_t i = 0; i < args.size(); ++i)
        doubles = doubles || IsDoubleType(d[i + 1].descriptor.componentType);
    if (doubles) {
        CodegenValueList moved = args;
        CodegenValue r = result != nullptr ? *result : CodegenValue();
        std::list<ExpansionTemporary> offsets;
        bool any = false;
        for (size_t i = 0; i <= args.size(); ++i) {
            if (i == args.size() && result == nullptr) break;
            bool m = false;
            CodegenValue* v = i < args.size() ? &moved[i] : &r;
            if (int32_t s = AddressDoubleRegister(v, d[i < args.size() ? i + 1 : 0], &offsets, &m))
                return s;
            any = any || m;
        }
        if (any) return EmitBuiltinCall(code, result != nullptr ? &r : nullptr, &moved);
    }
    if (doubles) {
        CodegenValueList picked = args;
        std::list<RegisterHandle> held;
        bool any = false;
        for (size_t i = 0; i < args.size(); ++i) {
            bool replaced = false;
            if (int32_t s = SelectDynamicDoubleComponent(&picked[i], d[i + 1], &held, &replaced))
                return s;
            any = any || replaced;
        }
        if (any) return EmitBuiltinCall(code, result, &picked);
        if (result != nullptr) {
            bool written = false;
            if (int32_t s = WriteDynamicDoubleComponent(
                    *result, d[0],
                    [&](CodegenValue* to) { return EmitBuiltinCall(code, to, &args); }, &written))
                return s;
            if (written) return 0;
        }
        ILOperandDesc copies[DescriptionViews::kCount];
        d.CopyTo(copies);
        return EmitDoubleBuiltinCall(code, result, &args, copies);
    }
    if (typed) return 3;

    const size_t n = args.size();
    auto arg = [&](size_t i) -> CodegenValue* { return &args[i]; };
    auto needs = [&](size_t count) { return result != nullptr && n >= count; };
    const int32_t firstType = n > 0 ? d[1].descriptor.componentType : 0;
    const bool* resultMask = result != nullptr ? result->enables : nullptr;
    const uint32_t resultCount = result != nullptr ? result->componentCount : 4;
    const CodegenValue& zero = CodeGeneratorConstantValue(kConstZeroFloat);
    const CodegenValue& one = CodeGeneratorConstantValue(kConstOneFloat);
    const CodegenValue& minusOne = CodeGeneratorConstantValue(kConstMinusOneFloat);

    if (IsSingleInstruction(code) || (code == 126 && firstType == kCodegenFloat)) {
        if (!needs(1)) return 3;
        if (code == 102) usesDfdy_ = true;
        return EmitSimple(OperationOpcode(code), result, &d[0], {{arg(0), &d[1]}});
    }
    switch (code) {
        case 90: {
            if (firstType != kCodegenFloat) break;
            if (!needs(1)) return 3;
            PendingInstruction p;
            p.opcode = 1;
            p.destinations.Refer(0, *result);
            p.destinationDescs.Refer(0, d[0]);
            p.sources.Refer(0, *arg(0));
            p.sourceDescs.Refer(0, d[1]);
            if (arg(0)->registerId == 0) {
                for (uint32_t c = 0; c < 4; ++c) {
                    p.sources[0].immediate.words[c] &= 0x7FFFFFFFu;
                    p.sourceDescs[0].literals.words[c] &= 0x7FFFFFFFu;
                }
            } else {
                p.sourceFlags[0].absolute = true;
            }
            return EmitPendingInstructions(&p, 1, 1);
        }
        case 94: {
            if (!needs(2)) return 3;
            RegisterDescriptor shape;
            shape.componentType = kCodegenFloat;
            shape.componentCount = 4;
            ExpansionTemporary t[3];
            for (auto& temp : t)
                if (int32_t s = temp.Declare(resources_, shape, nullptr, 4)) return s;
            CodegenValue* y = arg(0);
            CodegenValue* x = arg(1);
            ILOperandDesc zd, od, md;
            resources_->MakeSourceOperand(zero, &zd);
            resources_->MakeSourceOperand(one, &od);
            resources_->MakeSourceOperand(minusOne, &md);
            const ILOperandDesc& halfPi = ConstantOperand(kOperandHalfPi);
            const ILOperandDesc& pi = ConstantOperand(kOperandPi);
            const CodegenValue& halfPiValue = CodeGeneratorConstantValue(kConstHalfPi);
            int32_t s = EmitSimple(4, &t[0].destination, &t[0].desc,
                                   {{y, &d[1]}, {&zero, &zd}, {&one, &od}, {&minusOne, &md}}, 3);
            if (s == 0) s = EmitSimple(19, &t[1].destination, &t[1].desc, {{y, &d[1]}, {x, &d[2]}});
            if (s == 0)
                s = EmitSimple(15, &t[1].destination, &t[1].desc, {{&t[1].source, &t[1].desc}});
            if (s == 0)
                s = EmitSimple(38, &t[2].destination, &t[2].desc,
                               {{&t[0].source, &t[0].desc}, {&halfPiValue, &halfPi}});
            if (s == 0)
                s = EmitSimple(4, &t[1].destination, &t[1].desc,
                               {{x, &d[2]},
                                {&zero, &zd},
                                {&t[1].source, &t[1].desc},
                                {&t[2].source, &t[2].desc}},
                               5);
            if (s == 0)
                s = EmitSimple(4, &t[2].destination, &t[2].desc,
                               {{x, &d[2]}, {&zero, &zd}, {&t[0].source, &t[0].desc}, {&zero, &zd}},
                               4);
            if (s == 0)
                s = EmitSimple(
                    35, result, &d[0],
                    {{&t[2].source, &t[2].desc}, {&piValue_, &pi}, {&t[1].source, &t[1].desc}});
            return s;
        }
        case 96: {
            if (!needs(3)) return 3;
            ExpansionTemporary t;
            if (int32_t s = t.Declare(resources_, d[1].descriptor, resultMask, resultCount))
                return s;
            CodegenValueList first = {*arg(0), *arg(1)};
            if (int32_t s = EmitBuiltinCall(118, &t.destination, &first)) return s;
            CodegenValueList second = {t.source, *arg(2)};
            return EmitBuiltinCall(119, result, &second);
        }
        case 97: {
            if (!needs(1)) return 3;
            PendingInstruction p;
            p.opcode = 1;
            p.destinations.Refer(0, *result);
            p.destinationDescs.Refer(0, d[0]);
            p.destinationFlags[0].saturate = true;
            p.sources.Refer(0, *arg(0));
            p.sourceDescs.Refer(0, d[1]);
            return EmitPendingInstructions(&p, 1, 1);
        }
        case 100:
        case 123: {
            if (!needs(1)) return 3;
            const bool degrees = code == 100;
            return EmitSimple(38, result, &d[0],
                              {{arg(0), &d[1]},
                               {&CodeGeneratorConstantValue(degrees ? kConstRadiansToDegrees
                                                                    : kConstDegreesToRadians),
                                &ConstantOperand(degrees ? kOperandRadiansToDegrees
                                                         : kOperandDegreesToRadians)}});
        }
        case 111: {
            if (!needs(1)) return 3;
            ExpansionTemporary t[2];
            for (auto& temp : t)
                if (int32_t s = temp.Declare(resources_, d[1].descriptor, nullptr, 4)) return s;
            CodegenValueList x = {*arg(0)};
            CodegenValueList a = {t[0].source}, b = {t[1].source};
            int32_t s = EmitBuiltinCall(101, &t[0].destination, &x);
            if (s == 0) s = EmitBuiltinCall(90, &t[0].destination, &a);
            if (s == 0) s = EmitBuiltinCall(102, &t[1].destination, &x);
            if (s == 0) s = EmitBuiltinCall(90, &t[1].destination, &b);
            if (s == 0) s = EmitBinaryOperation(34, result, &t[0].source, &t[1].source);
            return s;
        }
        case 117:
            if (!needs(2)) return 3;
            return EmitSimple(42, result, &d[0], {{arg(0), &d[1]}, {arg(1), &d[2]}});
        case 118:
        case 119: {
            if (!needs(2)) return 3;
            const bool max = code == 118;
            int32_t opcode = max ? 93 : 94;
            if (firstType == kCodegenFloat)
                opcode = max ? 36 : 37;
            else if (firstType == kCodegenDouble || firstType == kCodegenDoubleHalves)
                opcode = max ? 65 : 64;
            else if (firstType == kCodegenInt)
                opcode = max ? 85 : 86;
            PendingInstruction p;
            p.opcode = opcode;
            p.destinations.Refer(0, *result);
            p.destinationDescs.Refer(0, d[0]);
            for (uint32_t i = 0; i < 2; ++i) {
                p.sources.Refer(i, *arg(i));
                p.sourceDescs.Refer(i, d[i + 1]);
                p.TakeSourceModifier(i);
            }
            return EmitPendingInstructions(&p, 2, 1);
        }
        case 120:
            if (n < 3 || d[3].descriptor.componentType != kCodegenFloat) break;
            if (!needs(3)) return 3;
            return EmitSimple(27, result, &d[0],
                              {{arg(2), &d[3]}, {arg(1), &d[2]}, {arg(0), &d[1]}});
        case 121: {
            if (n != 2 || result == nullptr || d[0].descriptor.componentType != kCodegenFloat ||
                arg(0)->componentCount != result->componentCount)
                return 3;
            ExpansionTemporary t[2];
            for (auto& temp : t)
                if (int32_t s = temp.Declare(resources_, d[2].descriptor, resultMask, resultCount))
                    return s;
            CodegenValueList q = {t[0].source};
            int32_t s = EmitBinaryOperation(35, &t[0].destination, arg(0), arg(1));
            if (s == 0) s = EmitBuiltinCall(110, &t[0].destination, &q);
            if (s == 0) s = EmitBinaryOperation(52, &t[1].destination, arg(1), &t[0].source);
            if (s == 0) s = EmitBinaryOperation(57, result, arg(0), &t[1].source);
            return s;
        }
        case 215: {
            if (!needs(1)) return 3;
            ILOperandDesc copies[DescriptionViews::kCount];
            d.CopyTo(copies);
            return EmitTextureSize(result, args, copies);
        }
        case 255: {
            if (n != 3) return 3;
            PendingInstruction p;
            p.opcode = 255;
            p.trailerWord = static_cast<int32_t>(arg(0)->immediate.words[0]);
            p.hasTrailerWord = true;
            for (uint32_t i = 0; i < 2; ++i) {
                p.sources.Refer(i, *arg(i + 1));
                p.sourceDescs.Refer(i, d[i + 2]);
            }
            return EmitPendingInstructions(&p, 2, 0);
        }
        case 256: {
            if (n != 1) return 3;
            PendingInstruction p;
            p.opcode = 256;
            p.trailerWord = static_cast<int32_t>(arg(0)->immediate.words[0]);
            p.hasTrailerWord = true;
            return EmitPendingInstructions(&p, 0, 0);
        }
        case 122: {
            if (result == nullptr) return 3;
            CodegenValue z = zero;
            return EmitUnaryOperation(25, result, &z);
        }
        case 130: {
            if (!needs(3)) return 3;
            ExpansionTemporary t[2];
            for (auto& temp : t)
                if (int32_t s = temp.Declare(resources_, d[3].descriptor, resultMask, resultCount))
                    return s;
            CodegenValue lo = zero, hi = one;
            int32_t s = EmitBinaryOperation(57, &t[0].destination, arg(2), arg(0));
            if (s == 0) s = EmitBinaryOperation(57, &t[1].destination, arg(1), arg(0));
            if (s == 0) s = EmitBinaryOperation(35, &t[0].destination, &t[0].source, &t[1].source);
            CodegenValueList c = {t[0].source, lo, hi};
            if (s == 0) s = EmitBuiltinCall(96, &t[0].destination, &c);
            const CodegenValue& minusTwo = CodeGeneratorConstantValue(kConstMinusTwoFloat);
            const CodegenValue& three = CodeGeneratorConstantValue(kConstThreeFloat);
            ILOperandDesc md, td;
            resources_->MakeSourceOperand(minusTwo, &md);
            resources_->MakeSourceOperand(three, &td);
            if (s == 0)
                s = EmitSimple(35, &t[1].destination, &t[1].desc,
                               {{&minusTwo, &md}, {&t[0].source, &t[0].desc}, {&three, &td}});
            if (s == 0) s = EmitBinaryOperation(52, &t[1].destination, &t[1].source, &t[0].source);
            if (s == 0) s = EmitBinaryOperation(52, result, &t[1].source, &t[0].source);
            return s;
        }
        case 131: {
            if (!needs(2)) return 3;
            ILOperandDesc zd, od;
            resources_->MakeSourceOperand(zero, &zd);
            resources_->MakeSourceOperand(one, &od);
            return EmitSimple(4, result, &d[0],
                              {{arg(1), &d[2]}, {arg(0), &d[1]}, {&zero, &zd}, {&one, &od}}, 4);
        }
        case 227:
            if (!needs(3)) return 3;
            return EmitSimple(35, result, &d[0],
                              {{arg(0), &d[1]}, {arg(1), &d[2]}, {arg(2), &d[3]}});
        case 99:
            if (!needs(2)) return 3;
            return EmitSimple(18, result, &d[0], {{arg(0), &d[1]}, {arg(1), &d[2]}});
        case 105: {
            if (n != 2 || result == nullptr) return 3;
            uint32_t w[2];
            for (uint32_t i = 0; i < 2; ++i) {
                const ILOperandDesc& a = d[i + 1];
                w[i] = a.descriptor.columnCount >= 2 && InRowLayoutRange(a.registerId) &&
                               a.descriptor.columnMajor == 0
                           ? static_cast<uint32_t>(a.descriptor.columnCount)
                           : arg(i)->componentCount;
            }
            const uint32_t width = std::min(w[0], w[1]);
            static constexpr int32_t kDot[5] = {0, 38, 20, 21, 22};
            if (width < 1 || width > 4) return 3;
            CodegenValue a = *arg(0), b = *arg(1);
            a.componentCount = w[0];
            b.componentCount = w[1];
            return EmitSimple(kDot[width], result, &d[0], {{&a, &d[1]}, {&b, &d[2]}});
        }
        case 113: {
            if (!needs(1)) return 3;
            ExpansionTemporary t;
            if (int32_t s = t.Declare(resources_, d[0].descriptor, resultMask, resultCount))
                return s;
            CodegenValueList both = {*arg(0), *arg(0)};
            if (int32_t s = EmitBuiltinCall(105, &t.destination, &both)) return s;
            CodegenValueList root = {t.source};
            return EmitBuiltinCall(129, result, &root);
        }
        case 104: {
            if (!needs(2)) return 3;
            ExpansionTemporary t;
            if (int32_t s = t.Declare(resources_, d[1].descriptor, nullptr, 4)) return s;
            if (int32_t s = EmitBinaryOperation(57, &t.destination, arg(0), arg(1))) return s;
            t.source.componentCount = arg(0)->componentCount;
            CodegenValueList l = {t.source};
            return EmitBuiltinCall(113, result, &l);
        }
        case 116: {
            if (!needs(1)) return 3;
            switch (arg(0)->componentCount) {
                case 1: {
                    ExpansionTemporary t;
                    if (int32_t s = t.Declare(resources_, d[0].descriptor, nullptr, 4)) return s;
                    CodegenValue z = zero, p = one, m = minusOne;
                    if (int32_t s = EmitBinaryOperation(39, &t.destination, arg(0), &z)) return s;
                    return EmitTernaryOperation(68, result, &t.source, &p, &m);
                }
                case 2:
                case 3:
                case 4:
                    return EmitSimple(37 + static_cast<int32_t>(arg(0)->componentCount), result,
                                      &d[0], {{arg(0), &d[1]}});
                default:
                    return 3;
            }
        }
        case 108: {
            if (!needs(3)) return 3;
            ExpansionTemporary t[2];
            if (int32_t s = t[0].Declare(resources_, d[0].descriptor, resultMask, resultCount))
                return s;
            // -N is laid out as the result is, whatever N's swizzle.
            if (int32_t s = t[1].Declare(resources_, d[0].descriptor, resultMask, resultCount))
                return s;
            CodegenValueList dotArgs = {*arg(2), *arg(1)};
            if (int32_t s = EmitBuiltinCall(105, &t[0].destination, &dotArgs)) return s;
            if (int32_t s = EmitUnaryOperation(26, &t[1].destination, arg(0))) return s;
            ILOperandDesc zd;
            resources_->MakeSourceOperand(zero, &zd);
            return EmitSimple(4, result, &d[0],
                              {{&t[0].source, &t[0].desc},
                               {&zero, &zd},
                               {arg(0), &d[1]},
                               {&t[1].source, &t[1].desc}},
                              4);
        }
        case 124: {
            if (!needs(2)) return 3;
            ExpansionTemporary t;
            if (int32_t s = t.Declare(resources_, d[1].descriptor, resultMask, resultCount))
                return s;
            CodegenValueList dotArgs = {*arg(1), *arg(0)};
            if (int32_t s = EmitBuiltinCall(105, &t.destination, &dotArgs)) return s;
            if (int32_t s = EmitBinaryOperation(52, &t.destination, &t.source, arg(1))) return s;
            const CodegenValue& minusTwo = CodeGeneratorConstantValue(kConstMinusTwoFloat);
            ILOperandDesc md;
            resources_->MakeSourceOperand(minusTwo, &md);
            return EmitSimple(35, result, &d[0],
                              {{&minusTwo, &md}, {&t.source, &t.desc}, {arg(0), &d[1]}});
        }
        case 125: {
            if (n != 3 || result == nullptr) return 3;
            ExpansionTemporary t[4];
            for (auto& temp : t)
                if (int32_t s = temp.Declare(resources_, d[3].descriptor, resultMask, resultCount))
                    return s;
            CodegenValue* eta = arg(2);
            CodegenValue p1 = one;
            CodegenValueList dotArgs = {*arg(1), *arg(0)};
            int32_t s = EmitBuiltinCall(105, &t[0].destination, &dotArgs);
            if (s == 0) s = EmitBinaryOperation(52, &t[1].destination, &t[0].source, &t[0].source);
            if (s == 0) s = EmitBinaryOperation(57, &t[1].destination, &p1, &t[1].source);
            if (s == 0) s = EmitBinaryOperation(52, &t[1].destination, eta, &t[1].source);
            if (s == 0) s = EmitBinaryOperation(52, &t[1].destination, eta, &t[1].source);
            if (s == 0) s = EmitBinaryOperation(57, &t[1].destination, &p1, &t[1].source);
            CodegenValueList k = {t[1].source}, root = {t[2].source};
            if (s == 0) s = EmitBuiltinCall(90, &t[2].destination, &k);
            if (s == 0) s = EmitBuiltinCall(129, &t[2].destination, &root);
            ILOperandDesc ed;
            if (s == 0) s = resources_->MakeSourceOperand(*eta, &ed);
            if (s == 0)
                s = EmitSimple(
                    35, &t[2].destination, &t[2].desc,
                    {{eta, &ed}, {&t[0].source, &t[0].desc}, {&t[2].source, &t[2].desc}});
            if (s == 0) s = EmitBinaryOperation(52, &t[3].destination, arg(1), &t[2].source);
            if (s == 0) s = EmitUnaryOperation(26, &t[3].destination, &t[3].source);
            if (s == 0)
                s = EmitSimple(35, &t[3].destination, &t[3].desc,
                               {{eta, &ed}, {arg(0), &d[1]}, {&t[3].source, &t[3].desc}});
            ILOperandDesc zd;
            resources_->MakeSourceOperand(zero, &zd);
            if (s == 0)
                s = EmitSimple(4, result, &d[0],
                               {{&t[1].source, &t[1].desc},
                                {&zero, &zd},
                                {&zero, &zd},
                                {&t[3].source, &t[3].desc}},
                               4);
            return s;
        }
        case 228:
        case 229:
        case 230:
        case 231:
        case 232:
        case 233:
        case 234:
        case 235:
        case 236:
        case 237:
        case 238:
        case 239:
        case 242:
        case 243:
        case 244:
        case 245:
        case 246:
        case 247:
        case 251: {
            ILOperandDesc copies[DescriptionViews::kCount];
            d.CopyTo(copies);
            return EmitBitBuiltin(code, result, args, copies);
        }
        default:
            break;
    }
    return ShaderCodeGeneratorBase::EmitBuiltinCall(code, result, arguments);
}

int32_t ShaderCodeGenerator::EmitDoubleBuiltinCall(int32_t code, CodegenValue* result,
                                                   CodegenValueList* arguments,
                                                   ILOperandDesc* descs) {
    // The built-ins of doubles, from the IL's double operations, word
    // operations and the soft expansions; those not built (of double
    // matrices) fail the stage.
    CodegenValueList& args = *arguments;
    if (result == nullptr) return 3;
    CodegenValue r = *result;
    const bool componentWise = code == 95 || code == 109 || code == 110 || code == 112 ||
                               code == 129 || code == 220 || code == 221 || code == 222;
    if (componentWise && args.size() == 1 && IsDoubleType(descs[0].descriptor.componentType))
        return EmitDoubleComponentSteps(code, &r, descs[0], args[0], descs[1]);
    if ((code == 141 || code == 142) && args.size() == 1) {
        // determinant and inverse from double columns.
        CodegenValue m = args[0];
        m.flagA = true;
        return code == 141 ? EmitMatrixDeterminant(&r, &m) : EmitMatrixInverse(&r, &m);
    }
    if ((code == 99 || code == 104 || code == 105) && args.size() == 2)
        return EmitDoubleGeometricBuiltin(code, &r, &args[0], &args[1]);
    if ((code == 113 || code == 116) && args.size() == 1)
        return EmitDoubleGeometricBuiltin(code, &r, &args[0], nullptr);
    if (code == 223 && args.size() == 2 && IsDoubleType(descs[0].descriptor.componentType) &&
        args[1].registerId != 0) {
        // modf: the whole part (trunc) into a temporary, the fraction x
        // minus it, then the whole part into the second argument (which
        // may be x itself).
        RegisterHandle handle;
        CodegenValue whole;
        ILOperandDesc wd;
        if (int32_t s =
                DeclareTemporary(&handle, kCodegenDouble, args[0].componentCount, &whole, &wd))
            return s;
        for (uint32_t c = 0; c < 4; ++c) whole.selectors[c] = static_cast<int32_t>(c);
        if (int32_t s = EmitDoubleComponentSteps(220, &whole, wd, args[0], descs[1])) return s;
        CodegenValue x = args[0], part = whole;
        if (int32_t s = EmitBinaryOperation(57, &r, &x, &part)) return s;
        CodegenValue out = args[1];
        return EmitUnaryOperation(25, &out, &part);
    }
    const bool doubleResult = IsDoubleType(descs[0].descriptor.componentType);
    if ((code == 224 || code == 225) && args.size() == 1 && !doubleResult)
        return EmitDoubleClassification(code, &r, descs[0], args[0], descs[1]);
    const size_t n = args.size();
    CodegenValue* sources[4] = {};
    for (size_t i = 0; i < n; ++i) sources[i] = &args[i];
    // Steps on one register's doubles: word temporaries, double literals as
    // words, and the IL's double operations (59 add, 60 multiply, 64
    // minimum, 65 maximum, 223 compare into channel k, 10 select double k
    // by channel k).
    WordLiterals literals(resources_);
    auto doubles = [&](double v) -> const WordLiterals::Literal& {
        uint64_t bits;
        __builtin_memcpy(&bits, &v, 8);
        return literals.Doubles(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
    };
    using Operand = std::pair<const CodegenValue*, const ILOperandDesc*>;
    auto lit = [](const WordLiterals::Literal& l) { return Operand{&l.value, &l.desc}; };
    std::deque<ExpansionTemporary> words;
    auto temporary = [&](ExpansionTemporary** out) {
        RegisterDescriptor shape;
        shape.componentType = kCodegenUnsigned;
        shape.componentCount = 4;
        *out = &words.emplace_back();
        return (*out)->Declare(resources_, shape, nullptr, 4);
    };
    auto of = [](const ExpansionTemporary& t) { return Operand{&t.source, &t.desc}; };
    auto steps = [&](const DoubleStep& step) {
        return EmitDoubleSteps(&r, descs[0], sources, descs + 1, n, step);
    };
    if (doubleResult && ((code == 90 && n == 1) || ((code == 118 || code == 119) && n == 2))) {
        // abs clears the sign bit of each high word; maximum and minimum
        // are the IL's.
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* x,
                         const ILOperandDesc* xd) {
            if (code == 90) {
                const WordLiterals::Literal& mask = literals.Doubles(0xFFFFFFFFu, 0x7FFFFFFFu);
                return EmitSimple(209, to, &td, {{x[0], &xd[0]}, lit(mask)});
            }
            PendingInstruction p;
            p.opcode = code == 118 ? 65 : 64;
            p.destinations.Refer(0, *to);
            p.destinationDescs.Refer(0, td);
            for (uint32_t i = 0; i < 2; ++i) {
                p.sources.Refer(i, *x[i]);
                p.sourceDescs.Refer(i, xd[i]);
                p.TakeSourceModifier(i);
            }
            return EmitPendingInstructions(&p, 2, 1);
        });
    }
    if (doubleResult && (code == 126 || code == 127) && n == 1) {
        // sign: -1.0, 1.0 or +0.0 (for both zeros and NaN).
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* x,
                         const ILOperandDesc* xd) {
            ExpansionTemporary *below, *above;
            if (int32_t s = temporary(&below)) return s;
            if (int32_t s = temporary(&above)) return s;
            int32_t s = EmitSimple(223, &below->destination, &below->desc,
                                   {{x[0], &xd[0]}, lit(doubles(0.0))}, 4);
            if (s == 0)
                s = EmitSimple(223, &above->destination, &above->desc,
                               {{x[0], &xd[0]}, lit(doubles(0.0))}, 1);
            if (s == 0)
                s = EmitSimple(10, &above->destination, &above->desc,
                               {of(*above), lit(doubles(1.0)), lit(doubles(0.0))});
            if (s == 0) s = EmitSimple(10, to, &td, {of(*below), lit(doubles(-1.0)), of(*above)});
            return s;
        });
    }
    if (doubleResult && code == 229 && n == 2) {
        // ldexp: x times up to three powers of two, each with an exponent
        // in the normal range [-1022, 1023] (the double whose exponent field
        // is that plus 1023), the next one taking what the clamp left over.
        // Three cover every exponent whose result is neither zero nor
        // infinite; the pieces all have e's sign, so no partial product
        // leaves the range before the whole one does.
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* x,
                         const ILOperandDesc* xd) {
            ExpansionTemporary *rest, *power, *below, *above, *product;
            for (ExpansionTemporary** t : {&rest, &power, &below, &above, &product})
                if (int32_t s = temporary(t)) return s;
            CodegenValue e = *x[1];
            for (uint32_t c = 0; c < 4; ++c) e.selectors[c] = x[1]->selectors[c / 2];
            int32_t s = EmitSimple(1, &rest->destination, &rest->desc, {{&e, &xd[1]}});
            const Operand low = lit(literals.Words(static_cast<uint32_t>(-1022)));
            const Operand high = lit(literals.Words(1023));
            for (int piece = 0; piece < 3 && s == 0; ++piece) {
                s = EmitSimple(86, &power->destination, &power->desc, {of(*rest), high});
                if (s == 0)
                    s = EmitSimple(85, &power->destination, &power->desc, {of(*power), low});
                if (s == 0)
                    s = EmitSimple(82, &power->destination, &power->desc, {of(*power), high});
                if (s == 0)
                    s = EmitSimple(213, &power->destination, &power->desc,
                                   {of(*power), lit(literals.Words(20))});
                if (s == 0)
                    s = EmitSimple(209, &power->destination, &power->desc,
                                   {of(*power), lit(literals.Doubles(0, 0x7FF00000u))});
                const Operand factor = piece == 0 ? Operand{x[0], &xd[0]} : of(*product);
                if (piece == 2) {
                    if (s == 0) s = EmitSimple(60, to, &td, {factor, of(*power)});
                    break;
                }
                if (s == 0)
                    s = EmitSimple(60, &product->destination, &product->desc,
                                   {factor, of(*power)});
                // rest = min(rest + 1022, 0) + max(rest - 1023, 0).
                if (s == 0)
                    s = EmitSimple(82, &below->destination, &below->desc,
                                   {of(*rest), lit(literals.Words(1022))});
                if (s == 0)
                    s = EmitSimple(86, &below->destination, &below->desc,
                                   {of(*below), lit(literals.Words(0))});
                if (s == 0)
                    s = EmitSimple(82, &above->destination, &above->desc,
                                   {of(*rest), lit(literals.Words(static_cast<uint32_t>(-1023)))});
                if (s == 0)
                    s = EmitSimple(85, &above->destination, &above->desc,
                                   {of(*above), lit(literals.Words(0))});
                if (s == 0)
                    s = EmitSimple(82, &rest->destination, &rest->desc,
                                   {of(*below), of(*above)});
            }
            return s;
        });
    }
    if (doubleResult && code == 228 && n == 2 && args[1].registerId != 0) {
        // frexp: the exponent into the second argument first (the result
        // may be x itself), then the mantissa with the exponent of 0.5 and
        // x's sign (zeros as they are).
        ILOperandDesc ed;
        if (int32_t st = resources_->TranslateRegister(args[1].registerId, &ed)) return st;
        CodegenValue exponent = args[1];
        if (int32_t st = EmitDoubleClassification(228, &exponent, ed, args[0], descs[1])) return st;
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* xs,
                         const ILOperandDesc* xd) {
            ExpansionTemporary *bits, *zero;
            if (int32_t st = temporary(&bits)) return st;
            if (int32_t st = temporary(&zero)) return st;
            int32_t st =
                EmitSimple(209, &bits->destination, &bits->desc,
                           {{xs[0], &xd[0]}, lit(literals.Doubles(0xFFFFFFFFu, 0x800FFFFFu))});
            if (st == 0)
                st = EmitSimple(211, &bits->destination, &bits->desc,
                                {of(*bits), lit(literals.Doubles(0, 0x3FE00000u))});
            if (st == 0)
                st = EmitSimple(223, &zero->destination, &zero->desc,
                                {{xs[0], &xd[0]}, lit(literals.Doubles(0, 0))}, 2);
            if (st == 0) st = EmitSimple(10, to, &td, {of(*zero), {xs[0], &xd[0]}, of(*bits)});
            return st;
        });
    }
    if (doubleResult && code == 131 && n == 2) {
        // step: 0.0 where x lies below the edge, else 1.0.
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* x,
                         const ILOperandDesc* xd) {
            ExpansionTemporary* below;
            if (int32_t s = temporary(&below)) return s;
            int32_t s = EmitSimple(223, &below->destination, &below->desc,
                                   {{x[1], &xd[1]}, {x[0], &xd[0]}}, 4);
            if (s == 0)
                s = EmitSimple(10, to, &td, {of(*below), lit(doubles(0.0)), lit(doubles(1.0))});
            return s;
        });
    }
    if (doubleResult && code == 227 && n == 3) {
        // fma: a product and a sum, each rounded.
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* x,
                         const ILOperandDesc* xd) {
            ExpansionTemporary* product;
            if (int32_t s = temporary(&product)) return s;
            int32_t s = EmitSimple(60, &product->destination, &product->desc,
                                   {{x[0], &xd[0]}, {x[1], &xd[1]}});
            if (s == 0) s = EmitSimple(59, to, &td, {of(*product), {x[2], &xd[2]}});
            return s;
        });
    }
    if (doubleResult && code == 120 && n == 3 && !IsDoubleType(descs[3].descriptor.componentType)) {
        // mix with a boolean selector (held as 32-bit words): y where it is
        // true, else x.
        return steps([&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* x,
                         const ILOperandDesc* xd) {
            return EmitSimple(10, to, &td, {{x[2], &xd[2]}, {x[1], &xd[1]}, {x[0], &xd[0]}});
        });
    }
    if (doubleResult && (code == 96 || code == 97 || code == 120 || code == 121 || code == 130)) {
        // The compositions of double operations: clamp (and clamping to
        // 0..1), mix, mod and smoothstep.
        return EmitDoubleComposition(code, &r, &args);
    }
    if (doubleResult && (code == 108 || code == 124 || code == 125))
        return EmitDoubleReflection(code, &r, &args);
    if ((code == 240 || code == 241) && args.size() == 1 && args[0].registerId == 0) {
        // A literal: unpacking gives the words of its double, packing the
        // double of its two words.
        const CodegenValue& x = args[0];
        auto selected = [&](uint32_t c) {
            return static_cast<uint32_t>(std::clamp(x.selectors[c], 0, 3));
        };
        CodegenValue value;
        if (code == 241) {
            uint64_t bits;
            std::memcpy(&bits, &x.immediate.doubles[selected(0)], 8);
            const uint32_t low = static_cast<uint32_t>(bits),
                           high = static_cast<uint32_t>(bits >> 32);
            const uint32_t words[4] = {low, high, low, high};
            value = CodegenValue::ImmediateWords(kCodegenUnsigned, words, 2);
        } else {
            const uint64_t bits = uint64_t{x.immediate.words[selected(0)]} |
                                  uint64_t{x.immediate.words[selected(1)]} << 32;
            value = CodegenValue::Immediate(kCodegenDouble, 0, 1);
            for (double& d : value.immediate.doubles) std::memcpy(&d, &bits, 8);
        }
        return EmitUnaryOperation(25, &r, &value);
    }
    if ((code == 240 || code == 241) && args.size() == 1 && args[0].registerId != 0) {
        // One double and the two words of a uvec2, low word first; a
        // double in a second register is reached through an offset of one.
        const bool pack = code == 240;
        CodegenValue words = args[0];
        CodegenValue* doubleSide = pack ? &r : &words;
        if (!FoldDoubleComponent(doubleSide, descs[pack ? 0 : 1], pack, &registerOffsets_))
            return 3;
        CodegenValue* wordSide = pack ? &words : &r;
        if (wordSide->columnIndex != nullptr || wordSide->componentIndex != nullptr) return 3;
        int32_t lane = -1;
        for (uint32_t c = 0; c < 4 && lane < 0; ++c)
            if (!pack || r.enables[c]) lane = pack ? static_cast<int32_t>(c) : words.selectors[0];
        if (lane < 0 || lane > 3) return 3;
        if (lane >= 2) {
            if (!HasRegisterOffset(*doubleSide)) return 3;
            MoveToSecondRegister(doubleSide, &registerOffsets_);
            lane -= 2;
        }
        if (pack) {
            for (uint32_t c = 0; c < 4; ++c) {
                r.enables[c] = c / 2 == static_cast<uint32_t>(lane);
                words.selectors[c] = args[0].selectors[c & 1];
            }
        } else {
            int32_t written = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                if (!r.enables[c]) continue;
                if (written > 1) return 3;
                words.selectors[c] = 2 * lane + written++;
            }
        }
        return EmitSimple(1, &r, &descs[0], {{&words, &descs[1]}});
    }
    return 3;
}

namespace {

// A double literal of one value in all four doubles.
CodegenValue DoubleValue(double v) {
    CodegenValue c;
    c.componentType = kCodegenDouble;
    c.componentCount = 1;
    for (double& d : c.immediate.doubles) d = v;
    return c;
}

}  // namespace

int32_t ShaderCodeGenerator::EmitDoubleComposition(int32_t code, CodegenValue* result,
                                                   CodegenValueList* arguments) {
    CodegenValueList& args = *arguments;
    const size_t n = args.size();
    if ((code == 96 && n != 3) || (code == 97 && n != 1) || (code == 120 && n != 3) ||
        (code == 121 && n != 2) || (code == 130 && n != 3))
        return 3;
    const uint32_t components = std::min<uint32_t>(std::max(result->componentCount, 1u), 4);
    std::deque<RegisterHandle> handles;
    auto temporary = [&](CodegenValue* value) {
        ILOperandDesc desc;
        return DeclareTemporary(&handles.emplace_back(), kCodegenDouble, components, value, &desc);
    };
    auto binary = [&](int32_t op, CodegenValue* to, CodegenValue a, CodegenValue b) {
        return EmitBinaryOperation(op, to, &a, &b);
    };
    // clamp: the maximum with the lower bound, then the minimum with the
    // upper one.
    auto clamp = [&](CodegenValue* to, const CodegenValue& x, const CodegenValue& low,
                     const CodegenValue& high) {
        CodegenValue bounded;
        if (int32_t s = temporary(&bounded)) return s;
        CodegenValueList lower = {x, low};
        if (int32_t s = EmitBuiltinCall(118, &bounded, &lower)) return s;
        CodegenValueList upper = {bounded, high};
        return EmitBuiltinCall(119, to, &upper);
    };
    CodegenValue t, u;
    if (int32_t s = temporary(&t)) return s;
    if (int32_t s = temporary(&u)) return s;
    int32_t s = 0;
    switch (code) {
        case 96:
            return clamp(result, args[0], args[1], args[2]);
        case 97:
            return clamp(result, args[0], DoubleValue(0.0), DoubleValue(1.0));
        case 120:
            // mix: x (1 - a) + y a.
            s = binary(57, &t, DoubleValue(1.0), args[2]);
            if (s == 0) s = binary(52, &t, args[0], t);
            if (s == 0) s = binary(52, &u, args[1], args[2]);
            if (s == 0) s = binary(34, result, t, u);
            return s;
        case 121: {
            // mod: x - y floor(x / y).
            ILOperandDesc td;
            s = binary(35, &t, args[0], args[1]);
            if (s == 0) s = resources_->TranslateRegister(t.registerId, &td);
            if (s == 0) s = EmitDoubleComponentSteps(110, &t, td, t, td);
            if (s == 0) s = binary(52, &t, args[1], t);
            if (s == 0) s = binary(57, result, args[0], t);
            return s;
        }
        default:
            // smoothstep: t t (3 - 2 t) with t the ratio (x - edge0) /
            // (edge1 - edge0) clamped to 0..1, so 0.0 and 1.0 exactly
            // outside the edges.
            s = binary(57, &t, args[2], args[0]);
            if (s == 0) s = binary(57, &u, args[1], args[0]);
            if (s == 0) s = binary(35, &t, t, u);
            if (s == 0) s = clamp(&t, t, DoubleValue(0.0), DoubleValue(1.0));
            if (s == 0) s = binary(52, &u, t, DoubleValue(2.0));
            if (s == 0) s = binary(57, &u, DoubleValue(3.0), u);
            if (s == 0) s = binary(52, &u, t, u);
            if (s == 0) s = binary(52, result, t, u);
            return s;
    }
}

int32_t ShaderCodeGenerator::EmitDoubleReflection(int32_t code, CodegenValue* result,
                                                  CodegenValueList* arguments) {
    // faceforward: N where dot(Nref, I) < 0, else -N (N times 1 - 2 step(0,
    // dot), exact); reflect: I - 2 dot(N, I) N; refract: eta I - (eta d +
    // sqrt(k)) N with d = dot(N, I) and k = 1 - eta eta (1 - d d), 0.0
    // where k < 0. The result is written last: it may be an argument.
    CodegenValueList& args = *arguments;
    if (args.size() != (code == 124 ? 2u : 3u)) return 3;
    const uint32_t components = std::min<uint32_t>(std::max(result->componentCount, 1u), 4);
    std::deque<RegisterHandle> handles;
    auto declare = [&](int32_t type, uint32_t count, CodegenValue* value) {
        ILOperandDesc desc;
        const int32_t s = DeclareTemporary(&handles.emplace_back(), type, count, value, &desc);
        if (count == 1)
            for (int32_t& c : value->selectors) c = 0;
        return s;
    };
    auto binary = [&](int32_t op, CodegenValue* to, CodegenValue a, CodegenValue b) {
        return EmitBinaryOperation(op, to, &a, &b);
    };
    auto builtin = [&](int32_t op, CodegenValue* to, CodegenValueList list) {
        return EmitBuiltinCall(op, to, &list);
    };
    CodegenValue d, t;
    if (int32_t s = declare(kCodegenDouble, 1, &d)) return s;
    if (int32_t s = declare(kCodegenDouble, components, &t)) return s;
    CodegenValue first = args[code == 108 ? 2 : 1], second = args[code == 108 ? 1 : 0];
    int32_t s = EmitDoubleGeometricBuiltin(105, &d, &first, &second);
    if (code == 108) {
        if (s == 0) s = builtin(131, &d, {DoubleValue(0.0), d});
        if (s == 0) s = binary(52, &d, d, DoubleValue(-2.0));
        if (s == 0) s = binary(34, &d, d, DoubleValue(1.0));
        if (s == 0) s = binary(52, result, args[0], d);
        return s;
    }
    if (code == 124) {
        if (s == 0) s = binary(52, &d, d, DoubleValue(2.0));
        if (s == 0) s = binary(52, &t, args[1], d);
        if (s == 0) s = binary(57, result, args[0], t);
        return s;
    }
    const CodegenValue& eta = args[2];
    CodegenValue k, e, root, u, keep;
    if (s == 0) s = declare(kCodegenDouble, 1, &k);
    if (s == 0) s = declare(kCodegenDouble, 1, &e);
    if (s == 0) s = declare(kCodegenDouble, 1, &root);
    if (s == 0) s = declare(kCodegenDouble, components, &u);
    if (s == 0) s = declare(kCodegenBool, 1, &keep);
    if (s == 0) s = binary(52, &k, d, d);
    if (s == 0) s = binary(57, &k, DoubleValue(1.0), k);
    if (s == 0) s = binary(52, &e, eta, eta);
    if (s == 0) s = binary(52, &k, e, k);
    if (s == 0) s = binary(57, &k, DoubleValue(1.0), k);
    if (s == 0) s = binary(39, &keep, k, DoubleValue(0.0));
    if (s == 0) s = builtin(129, &root, {k});
    if (s == 0) s = binary(52, &e, eta, d);
    if (s == 0) s = binary(34, &e, e, root);
    if (s == 0) s = binary(52, &t, args[1], e);
    if (s == 0) s = binary(52, &u, args[0], eta);
    if (s == 0) s = binary(57, &t, u, t);
    if (s == 0) s = builtin(120, result, {DoubleValue(0.0), t, keep});
    return s;
}

int32_t ShaderCodeGenerator::EmitDoubleClassification(int32_t code, CodegenValue* result,
                                                      const ILOperandDesc& rd,
                                                      const CodegenValue& argument,
                                                      const ILOperandDesc& ad) {
    // isnan: a double unequal to itself; isinf: a magnitude equal to
    // infinity; frexp's exponent. The answer of double k is channel k, one
    // 32-bit word per lane; over two registers register by register.
    CodegenValue r = *result, x = argument;
    CodegenValue* sources[1] = {&x};
    const bool registers[1] = {x.registerId != 0};
    const int32_t stepped = EmitDoubleStepsIntoWords(
        &r, rd, sources, registers, &ad, 1,
        [&](CodegenValue* to, const ILOperandDesc& td, CodegenValue* const* xs) {
            return EmitDoubleClassification(code, to, td, *xs[0], ad);
        });
    if (stepped >= 0) return stepped;
    DoubleLanes lanes;
    if (!LanesOf(r, 0, &lanes) || !MapDoubleDestination(&r, false, lanes) ||
        !MapDoubleSource(&x, true, lanes, ad, &registerOffsets_))
        return 3;
    ILOperandDesc xd = ad;
    if (x.registerId == 0) {
        xd = ILOperandDesc();
        if (int32_t s = resources_->MakeSourceOperand(x, &xd)) return s;
    }
    RegisterDescriptor shape;
    shape.componentType = kCodegenUnsigned;
    shape.componentCount = 4;
    ExpansionTemporary words, answer;
    if (int32_t s = words.Declare(resources_, shape, nullptr, 4)) return s;
    if (int32_t s = answer.Declare(resources_, shape, nullptr, 4)) return s;
    WordLiterals literals(resources_);
    int32_t s = EmitSimple(1, &words.destination, &words.desc, {{&x, &xd}});
    if (code == 228) {
        // frexp's exponent: the exponent field of double k (its high word,
        // channel 2k + 1) less 1022, and 0 for zeros.
        ExpansionTemporary exponent;
        if (s == 0) s = exponent.Declare(resources_, shape, nullptr, 4);
        CodegenValue highWords = words.source;
        for (uint32_t c = 0; c < 4; ++c) highWords.selectors[c] = c % 2 == 0 ? 1 : 3;
        const WordLiterals::Literal& twenty = literals.Words(20);
        const WordLiterals::Literal& field = literals.Words(0x7FF);
        const WordLiterals::Literal& bias = literals.Words(0u - 1022u);
        const WordLiterals::Literal& zero = literals.Doubles(0, 0);
        if (s == 0)
            s = EmitSimple(214, &exponent.destination, &exponent.desc,
                           {{&highWords, &words.desc}, {&twenty.value, &twenty.desc}});
        if (s == 0)
            s = EmitSimple(209, &exponent.destination, &exponent.desc,
                           {{&exponent.source, &exponent.desc}, {&field.value, &field.desc}});
        if (s == 0)
            s = EmitSimple(82, &exponent.destination, &exponent.desc,
                           {{&exponent.source, &exponent.desc}, {&bias.value, &bias.desc}});
        if (s == 0)
            s = EmitSimple(223, &answer.destination, &answer.desc,
                           {{&words.source, &words.desc}, {&zero.value, &zero.desc}}, 2);
        if (s == 0)
            s = EmitSimple(7, &answer.destination, &answer.desc,
                           {{&answer.source, &answer.desc},
                            {&zero.value, &zero.desc},
                            {&exponent.source, &exponent.desc}},
                           -1, 2);
    } else if (code == 225) {
        const WordLiterals::Literal& magnitude = literals.Doubles(0xFFFFFFFFu, 0x7FFFFFFFu);
        const WordLiterals::Literal& infinity = literals.Doubles(0, 0x7FF00000u);
        if (s == 0)
            s = EmitSimple(209, &words.destination, &words.desc,
                           {{&words.source, &words.desc}, {&magnitude.value, &magnitude.desc}});
        if (s == 0)
            s = EmitSimple(223, &answer.destination, &answer.desc,
                           {{&words.source, &words.desc}, {&infinity.value, &infinity.desc}}, 2);
    } else if (s == 0) {
        s = EmitSimple(223, &answer.destination, &answer.desc,
                       {{&words.source, &words.desc}, {&words.source, &words.desc}}, 5);
    }
    if (s == 0) s = EmitSimple(1, &r, &rd, {{&answer.source, &answer.desc}});
    return s;
}

int32_t ShaderCodeGenerator::EmitDoubleGeometricBuiltin(int32_t code, CodegenValue* result,
                                                        CodegenValue* a, CodegenValue* b) {
    // dot: products of the components summed from zero in a scalar
    // temporary; cross: differences of products of components; length
    // is the square root of a vector's dot with itself (0 for a zero
    // vector), distance the length of the difference, normalize the vector
    // times the reciprocal square root of that dot.
    const uint32_t n = std::min<uint32_t>(a->componentCount, 4);
    if (n == 0) return 3;
    auto scalar = [&](RegisterHandle* handle, CodegenValue* value, ILOperandDesc* desc) {
        const int32_t s = DeclareTemporary(handle, kCodegenDouble, 1, value, desc);
        for (int32_t& c : value->selectors) c = 0;
        return s;
    };
    RegisterHandle differenceHandle;
    CodegenValue difference;
    ILOperandDesc differenceDesc;
    CodegenValue* x = a;
    CodegenValue* y = b != nullptr ? b : a;
    if (code == 104) {
        if (int32_t s = DeclareTemporary(&differenceHandle, kCodegenDouble, n, &difference,
                                         &differenceDesc))
            return s;
        CodegenValue first = *a, second = *b;
        if (int32_t s = EmitBinaryOperation(57, &difference, &first, &second)) return s;
        x = y = &difference;
    }
    RegisterHandle sumHandle, productHandle;
    CodegenValue sum, product;
    ILOperandDesc sumDesc, productDesc;
    if (int32_t s = scalar(&sumHandle, &sum, &sumDesc)) return s;
    if (int32_t s = scalar(&productHandle, &product, &productDesc)) return s;
    CodegenValue xs = *x, ys = *y;
    for (CodegenValue* v : {&xs, &ys}) FoldConstantComponentIndex(v);
    auto component = [](const CodegenValue& v, uint32_t c) {
        CodegenValue one = v;
        for (int32_t& sel : one.selectors) sel = v.selectors[c];
        one.componentCount = 1;
        return one;
    };
    if (code == 99) {
        // cross: the operands' components gathered first (the result may be
        // one of them), then each result component the difference of two
        // products of the others.
        if (n != 3 || b == nullptr) return 3;
        RegisterHandle handles[8];
        CodegenValue t[8];
        ILOperandDesc descs[8];
        for (uint32_t i = 0; i < 8; ++i)
            if (int32_t s = scalar(&handles[i], &t[i], &descs[i])) return s;
        for (uint32_t c = 0; c < 3; ++c) {
            CodegenValue xc = component(xs, c), yc = component(ys, c), to = t[c], other = t[3 + c];
            if (int32_t s = EmitUnaryOperation(25, &to, &xc)) return s;
            if (int32_t s = EmitUnaryOperation(25, &other, &yc)) return s;
        }
        static constexpr uint32_t kTerms[3][4] = {{1, 5, 4, 2}, {2, 3, 5, 0}, {0, 4, 3, 1}};
        CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t* k = kTerms[c];
            CodegenValue p = t[6], q = t[7], p0 = t[k[0]], p1 = t[k[1]], q0 = t[k[2]], q1 = t[k[3]];
            if (int32_t s = EmitBinaryOperation(52, &p, &p0, &p1)) return s;
            if (int32_t s = EmitBinaryOperation(52, &q, &q0, &q1)) return s;
            index.immediate.words[0] = c;
            CodegenValue to = *result, left = t[6], right = t[7];
            to.componentIndex = &index;
            to.componentCount = 1;
            if (int32_t s = EmitBinaryOperation(57, &to, &left, &right)) return s;
        }
        return 0;
    }
    for (uint32_t c = 0; c < n; ++c) {
        CodegenValue xc = xs, yc = ys;
        for (uint32_t k = 0; k < 4; ++k) {
            xc.selectors[k] = xs.selectors[c];
            yc.selectors[k] = ys.selectors[c];
        }
        xc.componentCount = yc.componentCount = 1;
        if (c == 0) {
            // The sum starts from +0.0, so products of -0.0 alone sum to +0.0.
            CodegenValue zero = CodegenValue::Immediate(kCodegenDouble, 0, 1), into = sum;
            if (int32_t s = EmitUnaryOperation(25, &into, &zero)) return s;
        }
        CodegenValue target = product;
        if (int32_t s = EmitBinaryOperation(52, &target, &xc, &yc)) return s;
        CodegenValue total = sum, term = product, into = sum;
        if (int32_t s = EmitBinaryOperation(34, &into, &total, &term)) return s;
    }
    if (code == 105) return EmitUnaryOperation(25, result, &sum);
    if (code != 116) {
        ILOperandDesc rd;
        if (int32_t s = resources_->TranslateRegister(result->registerId, &rd)) return s;
        return EmitDoubleComponentSteps(129, result, rd, sum, sumDesc);
    }
    if (int32_t s = EmitDoubleComponentSteps(112, &product, productDesc, sum, sumDesc)) return s;
    CodegenValue v = *a;
    return EmitBinaryOperation(52, result, &v, &product);
}

int32_t ShaderCodeGenerator::EmitBuiltinCallThroughTemporaries(int32_t code, CodegenValue* result,
                                                               CodegenValueList* arguments) {
    ILOperandDesc rd;
    if (result != nullptr) {
        if (int32_t s = resources_->TranslateRegister(result->registerId, &rd)) return s;
    }
    CodegenValueList copies;
    // One handle per copied argument, held until the call has read it.
    std::vector<std::unique_ptr<RegisterHandle>> handles;
    for (CodegenValue& argument : *arguments) {
        ILOperandDesc ad;
        if (int32_t s = resources_->MakeSourceOperand(argument, &ad)) return s;
        if (!NeedsTemporary(argument, ad)) {
            copies.push_back(argument);
            continue;
        }
        const RegisterDescriptor shape = VectorTemporaryShape(ad);
        handles.push_back(std::make_unique<RegisterHandle>());
        RegisterHandle& handle = *handles.back();
        if (int32_t s = DeclareNewRegister(&handle, resources_, shape)) return s;
        CodegenValue target = CodegenValue::Register(handle.id, shape.componentType, 4);
        for (bool& e : target.enables) e = true;
        if (int32_t s = EmitUnaryOperation(25, &target, &argument)) return s;
        // The move gathered the argument's components through its swizzle:
        // the copy holds them in order.
        copies.push_back(
            CodegenValue::Register(handle.id, shape.componentType, argument.componentCount));
    }
    if (result == nullptr || !NeedsTemporary(*result, rd))
        return EmitBuiltinCall(code, result, &copies);
    // The result is one row or column of the matrix: a temporary of the
    // matrix's own shape would be copied into it column by column, every
    // column into the same components.
    RegisterHandle handle;
    if (int32_t s = DeclareNewRegister(&handle, resources_, VectorTemporaryShape(rd))) return s;
    const int32_t type = rd.descriptor.componentType;
    CodegenValue target = CodegenValue::Register(handle.id, type, result->componentCount);
    for (bool& e : target.enables) e = true;
    if (int32_t s = EmitBuiltinCall(code, &target, &copies)) return s;
    CodegenValue source = CodegenValue::Register(handle.id, type, result->componentCount);
    return EmitUnaryOperation(25, result, &source);
}

int32_t ShaderCodeGenerator::EmitTextureSize(CodegenValue* result, CodegenValueList& arguments,
                                             ILOperandDesc* descs) {
    const int32_t type = descs[1].descriptor.componentType;
    if (type >= 5178 && type <= 5180)
        return lowerer_->LowerBufferTextureSize(result, &arguments, descs);
    const CodegenValue* index = arguments[0].elementIndex;
    if (index != nullptr && index->registerId != 0 && result != nullptr) {
        // An element of a sampler array chosen at run time: a selection
        // block on the index, each case querying its own element; an index
        // beyond the elements reads 0.
        CodegenValue selector = *index;
        for (int32_t& c : selector.selectors) c = index->selectors[0];
        CodegenValue zero = CodeGeneratorConstantValue(kConstZeroInt);
        if (int32_t s = EmitUnaryOperation(25, result, &zero)) return s;
        if (int32_t s = EmitUnaryOperation(76, nullptr, &selector)) return s;
        for (int32_t i = 0; i < std::max(descs[1].elementCount, 1); ++i) {
            CodegenValue label = CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(i), 1);
            if (int32_t s = EmitUnaryOperation(77, nullptr, &label)) return s;
            CodegenValueList element = arguments;
            element[0].elementIndex = &label;
            ILOperandDesc elementDescs[DescriptionViews::kCount];
            std::copy(descs, descs + DescriptionViews::kCount, elementDescs);
            if (int32_t s = resources_->MakeSourceOperand(element[0], &elementDescs[1])) return s;
            CodegenValue target = *result;
            if (int32_t s = EmitTextureSize(&target, element, elementDescs)) return s;
            if (int32_t s = EmitControlFlow(70)) return s;
        }
        return EmitControlFlow(79);
    }
    CodegenValue level = CodegenValue::Immediate(kCodegenInt, 0, 4);
    ILOperandDesc levelDesc;
    if (arguments.size() >= 2) {
        level = arguments[1];
        levelDesc = descs[2];
    } else if (int32_t s = resources_->MakeSourceOperand(level, &levelDesc)) {
        return s;
    }
    // Array samplers: the layer count moves to the component after the
    // last size, and a 0 component reads as 1.
    int32_t layer = 0;
    switch (type) {
        case 5143:
        case 5146:
        case 5159:
        case 5171:
            layer = 2;
            break;
        case 5144:
        case 5145:
        case 5147:
        case 5148:
        case 5150:
        case 5160:
        case 5161:
        case 5163:
        case 5172:
        case 5173:
        case 5175:
            layer = 1;
            break;
        default:
            break;
    }
    PendingInstruction p;
    p.opcode = 280;
    p.sources.Set(0, level);
    p.sourceDescs.Set(0, levelDesc);
    p.sources.Set(1, arguments[0]);
    p.sourceDescs.Set(1, descs[1]);
    p.sourceDescs[1].ilRegisterType = kILRegTextureResource;
    if (descs[1].resourceRecord != nullptr) descs[1].resourceRecord->sizeQueried = 1;
    if (layer == 0) {
        p.destinations.Set(0, *result);
        p.destinationDescs.Set(0, descs[0]);
        return EmitPendingInstructions(&p, 2, 1);
    }
    ExpansionTemporary t;
    if (int32_t s = t.Declare(resources_, descs[0].descriptor, nullptr, 4)) return s;
    p.destinations.Set(0, t.destination);
    p.destinationDescs.Set(0, t.desc);
    if (int32_t s = EmitPendingInstructions(&p, 2, 1)) return s;
    CodegenValue size = t.source;
    size.selectors[1] = layer;
    CodegenValue one = CodeGeneratorConstantValue(kConstOneInt);
    CodegenValue chosen = size;
    return EmitTernaryOperation(68, result, &size, &chosen, &one);
}
