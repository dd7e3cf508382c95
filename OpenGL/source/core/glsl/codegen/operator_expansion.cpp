// Unary and binary operator expansion: each generator operation code
// becomes one IL instruction or a short sequence with temporaries.
#include <algorithm>
#include <deque>
#include <functional>
#include <list>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"

namespace {

// The IL register type of the program's own surface, which the sample
// position query reads.
constexpr uint32_t kOwnSurfaceRegisterType = 12;

bool IsInteger(int32_t type) {
    return type == kCodegenInt || type == kCodegenUnsigned;
}

// The typed access path: operands whose registry has no live accessor.
bool TakesAccessorRoute(const ILOperandDesc& d) {
    return d.accessorRegistry != nullptr && d.accessorRegistry->referenceCount == 0;
}

bool SelectsSingleRegister(const CodegenValue& v, const ILOperandDesc& d) {
    const int32_t columns = d.descriptor.columnCount;
    const int32_t stride = d.descriptor.arrayLength;
    if (d.descriptor.componentType == kCodegenDoubleHalves) {
        if (ChosenByRegisterOffset(v)) return true;
        // Doubles count their element stride twice. The index of the
        // structure a member belongs to picks no register of the member.
        if (stride == 2 && v.elementIndex != nullptr && !CarriesChainIndex(v, d) &&
            v.columnIndex == nullptr && v.componentIndex == nullptr)
            return true;
        if (d.accessorRegistry != nullptr && d.accessorRegistry->referenceCount != 0) return true;
        if (stride == 2) return columns > 1 && v.columnIndex != nullptr;
        if (stride < 2) return false;
        if (columns == 1) return v.elementIndex != nullptr;
        return v.elementIndex != nullptr && v.columnIndex != nullptr;
    }
    const bool componentInner = InRowLayoutRange(v.registerId) && d.descriptor.columnMajor == 0;
    const CodegenValue* inner = componentInner ? v.componentIndex : v.columnIndex;
    if (stride == 1) return columns > 1 && inner != nullptr;
    if (stride <= 0) return false;
    if (columns == 1) return v.elementIndex != nullptr;
    if (columns == 0) return false;
    return v.elementIndex != nullptr && inner != nullptr;
}

// One row of a column-major matrix, or one column of a row-major one.
bool IsStrided(const CodegenValue& v, const ILOperandDesc& d) {
    if (v.registerId == 0 || d.descriptor.columnCount <= 1 || ChosenByRegisterOffset(v))
        return false;
    if (IsRowRegisterLayout(d) && d.accessorRegistry == nullptr)
        return v.columnIndex != nullptr && v.componentIndex == nullptr;
    return v.componentIndex != nullptr && v.columnIndex == nullptr;
}

// Whether a run-time index picks a value's component: a vector's, or a
// 32-bit matrix element's within its column.
bool PicksComponentAtRunTime(const CodegenValue& v, const ILOperandDesc& d) {
    const CodegenValue* index = v.componentIndex;
    if (index == nullptr && d.descriptor.columnCount <= 1) index = v.columnIndex;
    if (v.componentIndex != nullptr && v.columnIndex != nullptr && IsRowRegisterLayout(d))
        index = v.columnIndex;
    return v.registerId != 0 && index != nullptr && !IsConstantIndex(*index);
}

// The elements of an array of matrices that a value without an element
// index takes whole; 0 for any other value. Double matrices take two
// slots of the array length an element.
int32_t WholeMatrixArrayElements(const CodegenValue& v, const ILOperandDesc& d) {
    if (v.registerId == 0 || v.elementIndex != nullptr || d.descriptor.columnCount < 2) return 0;
    const int32_t slots = d.descriptor.componentType == kCodegenDoubleHalves ? 2 : 1;
    if (d.descriptor.arrayLength <= slots) return 0;
    return (d.descriptor.arrayLength + slots - 1) / slots;
}

// A temporary of the word-level double expansions, held until they end.
struct Temporary {
    RegisterHandle handle;
    CodegenValue value;
    ILOperandDesc desc;
};

CodegenValue ZeroLiteral(int32_t type) {
    return CodegenValue::Immediate(type, 0, 1);
}

}  // namespace

bool ShaderCodeGenerator::IsWholeRegister(const CodegenValue& v, const ILOperandDesc& d) const {
    return v.registerId != 0 && d.descriptor.columnCount != 1 && !SelectsSingleRegister(v, d);
}

bool ShaderCodeGenerator::AddressesOneRegister(const CodegenValue& v,
                                               const ILOperandDesc& d) const {
    return IsStrided(v, d) || !IsWholeRegister(v, d);
}

int32_t ShaderCodeGenerator::EmitReduction(int32_t opcode, CodegenValue* result,
                                           const ILOperandDesc* resultDesc,
                                           const CodegenValue& temporary,
                                           const ILOperandDesc& temporaryDesc, uint32_t count) {
    for (uint32_t l = 1; l < count; ++l) {
        CodegenValue x = temporary;
        CodegenValue y = temporary;
        for (int32_t c = 0; c < 4; ++c) {
            x.selectors[c] = 0;
            y.selectors[c] = static_cast<int32_t>(l);
        }
        const bool last = l + 1 == count;
        CodegenValue target = temporary;
        if (!last) {
            for (int32_t c = 0; c < 4; ++c) target.enables[c] = c == 0;
        }
        if (int32_t code =
                EmitSimple(opcode, last ? result : &target, last ? resultDesc : &temporaryDesc,
                           {{&x, &temporaryDesc}, {&y, &temporaryDesc}}))
            return code;
    }
    return 0;
}

// The position of sample `operand` into `result`: the position query on the
// program's own surface (IL register type 12), whose x and y come
// exchanged, then a move that puts them in order.
int32_t ShaderCodeGenerator::EmitSamplePositionRead(CodegenValue* result,
                                                    const ILOperandDesc& resultDesc,
                                                    CodegenValue* operand,
                                                    const ILOperandDesc& operandDesc) {
    RegisterDescriptor shape;
    shape.componentType = kCodegenFloat;
    shape.componentCount = 2;
    ExpansionTemporary t;
    if (int32_t s = t.Declare(resources_, shape, nullptr, 2)) return s;
    PendingInstruction query;
    query.opcode = 284;
    query.destinations.Set(0, t.destination);
    query.destinationDescs.Set(0, t.desc);
    CodegenValue surface = *operand;
    for (int c = 0; c < 4; ++c) surface.selectors[c] = c;
    ILOperandDesc surfaceDesc = operandDesc;
    surfaceDesc.ilRegisterType = kOwnSurfaceRegisterType;
    surfaceDesc.registerNumber = 0;
    query.sources.Set(0, surface);
    query.sourceDescs.Set(0, surfaceDesc);
    query.sources.Set(1, *operand);
    query.sourceDescs.Set(1, operandDesc);
    if (int32_t s = EmitPendingInstructions(&query, 2, 1)) return s;
    CodegenValue swapped = t.source;
    swapped.selectors[0] = 1;
    swapped.selectors[1] = 0;
    swapped.selectors[2] = 2;
    swapped.selectors[3] = 3;
    return EmitSimple(1, result, &resultDesc, {{&swapped, &t.desc}});
}

int32_t ShaderCodeGenerator::EmitUnaryOperation(int32_t code, CodegenValue* result,
                                                CodegenValue* operand) {
    if (operand == nullptr) return 5;
    if (TouchesRowMajorDoubles(result, {operand})) {
        CodegenValue o = *operand;
        CodegenValue* sources[1] = {&o};
        bool handled = false;
        const int32_t s = ThroughRowMajorDoubles(
            result, sources, 1, [&](CodegenValue* r) { return EmitUnaryOperation(code, r, &o); },
            &handled);
        if (handled) return s;
    }
    // The descriptions are read where the resources keep them; only an
    // immediate's (or a remapped input's) is made here, in `made`.
    ILOperandDesc made;
    const ILOperandDesc* operandView = nullptr;
    if (int32_t s = resources_->FindSourceOperand(*operand, &made, &operandView)) return s;
    const ILOperandDesc& od = *operandView;
    ILOperandDesc noResult;
    const ILOperandDesc* resultView = &noResult;
    if (result != nullptr) {
        if (int32_t s = resources_->FindDescription(result->registerId, &resultView)) return s;
    }
    const ILOperandDesc& rd = *resultView;
    // Double operands whose registers or components are chosen at run
    // time, and double steps that may read their result, are rewritten
    // first.
    const bool doubles = IsDoubleType(od.descriptor.componentType) ||
                         (result != nullptr && IsDoubleType(rd.descriptor.componentType));
    if (doubles) {
        CodegenValue r = result != nullptr ? *result : CodegenValue(), o = *operand;
        std::list<ExpansionTemporary> offsets;
        bool moved = false, movedResult = false;
        if (int32_t s = AddressDoubleRegister(&o, od, &offsets, &moved)) return s;
        if (result != nullptr)
            if (int32_t s = AddressDoubleRegister(&r, rd, &offsets, &movedResult)) return s;
        if (moved || movedResult)
            return EmitUnaryOperation(code, result != nullptr ? &r : nullptr, &o);
    }
    if (doubles && result != nullptr && StepsMayReadTheirResult(*result, rd, {operand})) {
        ExpansionTemporary t;
        if (int32_t s = DeclareDoubleStepTemporary(*result, &t)) return s;
        if (int32_t s = EmitUnaryOperation(code, &t.destination, operand)) return s;
        return EmitUnaryOperation(25, result, &t.source);
    }
    if (doubles) {
        CodegenValue picked = *operand;
        std::list<RegisterHandle> held;
        bool replaced = false;
        if (int32_t s = SelectDynamicDoubleComponent(&picked, od, &held, &replaced)) return s;
        if (replaced) return EmitUnaryOperation(code, result, &picked);
    }
    if (result != nullptr && IsDoubleType(rd.descriptor.componentType) &&
        !IsDoubleType(od.descriptor.componentType) && operand->componentCount == 1 &&
        PicksComponentAtRunTime(*operand, od)) {
        // A 32-bit scalar whose component a run-time index picks is moved
        // into a scalar by the 32-bit path, which converts from there.
        ExpansionTemporary t;
        if (int32_t s = ScalarTemporary(&t, od.descriptor.componentType)) return s;
        for (int32_t& c : t.source.selectors) c = 0;
        t.source.componentCount = 1;
        if (int32_t s = EmitUnaryOperation(25, &t.destination, operand)) return s;
        return EmitUnaryOperation(code, result, &t.source);
    }
    if (doubles && result != nullptr) {
        bool written = false;
        if (int32_t s = WriteDynamicDoubleComponent(
                *result, rd,
                [&](CodegenValue* to) { return EmitUnaryOperation(code, to, operand); }, &written))
            return s;
        if (written) return 0;
    }
    if (result != nullptr &&
        IsDoubleType(rd.descriptor.componentType) != IsDoubleType(od.descriptor.componentType)) {
        // A conversion to or from doubles of a row (or column) strided
        // over the registers of a 32-bit matrix, or into an element of
        // one, goes through a vector.
        const bool gather = IsStrided(*operand, od);
        // So does a conversion from doubles into an indexed element (of a
        // buffer, say), whose index the double lanes would take for theirs.
        const bool element = !IsDoubleType(rd.descriptor.componentType) &&
                             ((rd.descriptor.columnCount > 1 && result->columnIndex != nullptr &&
                               result->componentIndex != nullptr) ||
                              result->elementIndex != nullptr);
        if (gather || element || IsStrided(*result, rd)) {
            const ILOperandDesc& side = gather ? od : rd;
            const uint32_t count = gather ? operand->componentCount : result->componentCount;
            RegisterDescriptor shape;
            shape.componentType = side.descriptor.componentType;
            shape.componentCount = static_cast<int32_t>(count);
            ExpansionTemporary t;
            if (int32_t s = t.Declare(resources_, shape, gather ? nullptr : result->enables, count))
                return s;
            if (gather) {
                if (int32_t s = EmitUnaryOperation(25, &t.destination, operand)) return s;
                return EmitUnaryOperation(code, result, &t.source);
            }
            if (int32_t s = EmitUnaryOperation(code, &t.destination, operand)) return s;
            return EmitUnaryOperation(25, result, &t.source);
        }
    }
    if (IsStrided(*operand, od) || (result != nullptr && IsStrided(*result, rd)))
        return SplitStridedUnaryOperation(code, result, operand);
    // Doubles take the typed access path, which is not part of this
    // generator yet.
    if (result != nullptr && IsWholeRegister(*operand, od) && IsWholeRegister(*result, rd))
        return EmitMatrixUnaryOperation(code, result, operand, rd, od);
    CodegenValue mappedResult, mappedOperand;
    const bool doubleOperand = IsDoubleType(od.descriptor.componentType);
    const bool doubleResult = result != nullptr && IsDoubleType(rd.descriptor.componentType);
    if (!doubleOperand && !doubleResult &&
        (TakesAccessorRoute(od) || (result != nullptr && TakesAccessorRoute(rd))))
        return 3;
    if (doubleOperand || doubleResult) {
        // Moves, negation and the conversions between doubles and the
        // 32-bit types, lane by lane.
        if (result == nullptr ||
            (code != 6 && code != 11 && !(code >= 18 && code <= 23) && code != 25 && code != 26))
            return 3;
        DoubleLanes lanes;
        mappedResult = *result;
        mappedOperand = *operand;
        if (code >= 20 && code <= 23 && !doubleResult) {
            // Conversions to 32-bit types over two registers.
            CodegenValue* sources[1] = {&mappedOperand};
            const bool registers[1] = {operand->registerId != 0};
            const int32_t s = EmitDoubleStepsIntoWords(
                &mappedResult, rd, sources, registers, &od, 1,
                [&](CodegenValue* r, const ILOperandDesc&, CodegenValue* const* x) {
                    return EmitUnaryOperation(code, r, x[0]);
                });
            if (s >= 0) return s;
        }
        if (doubleResult && code != 23) {
            // Over two registers: register by register.
            CodegenValue* sources[1] = {&mappedOperand};
            bool registers[1] = {doubleOperand && operand->registerId != 0};
            std::vector<DoubleRegisterStep> steps;
            if (!FoldDoubleComponent(&mappedResult, rd, true, &registerOffsets_) ||
                (registers[0] &&
                 !FoldDoubleComponent(&mappedOperand, od, false, &registerOffsets_)))
                return 3;
            if (SplitDoubleRegisters(mappedResult, sources, registers, 1, &steps)) {
                if (!HasRegisterOffset(mappedResult) ||
                    (registers[0] && !HasRegisterOffset(mappedOperand)))
                    return 3;
                for (const DoubleRegisterStep& step : steps) {
                    CodegenValue r = mappedResult, x = mappedOperand;
                    NarrowToDoubleStep(&r, step, true, true, &registerOffsets_);
                    NarrowToDoubleStep(&x, step, false, registers[0], &registerOffsets_);
                    if (int32_t s = EmitUnaryOperation(code, &r, &x)) return s;
                }
                return 0;
            }
        }
        if (!FoldDoubleComponent(&mappedResult, rd, true, &registerOffsets_) ||
            !LanesOf(mappedResult, 0, &lanes) ||
            !MapDoubleDestination(&mappedResult, doubleResult, lanes) ||
            !MapDoubleSource(&mappedOperand, doubleOperand, lanes, od, &registerOffsets_))
            return 3;
        if (doubleOperand && operand->registerId == 0) {
            // A literal's description is `made`, remade for its mapped words.
            made = ILOperandDesc();
            if (int32_t s = resources_->MakeSourceOperand(mappedOperand, &made)) return s;
        }
        if (code == 6 || code == 18 || code == 19)
            return EmitConversionToDouble(code, &mappedResult, rd, mappedOperand, od, lanes);
        if (code == 21 || code == 22)
            return EmitConversionFromDouble(code, &mappedResult, rd, mappedOperand, od);
        if (code == 20) {
            // Nonzero doubles are true (NaN included).
            const uint32_t zeroWords[4] = {0, 0, 0, 0};
            const CodegenValue zero = CodegenValue::ImmediateWords(kCodegenUnsigned, zeroWords, 4);
            ILOperandDesc zd;
            if (int32_t s = resources_->MakeSourceOperand(zero, &zd)) return s;
            return EmitSimple(223, &mappedResult, &rd, {{&mappedOperand, &od}, {&zero, &zd}}, 5);
        }
        if (code == 26 && doubleResult) {
            // Negation flips the sign bit in each high word.
            const uint32_t words[4] = {0, 0x80000000u, 0, 0x80000000u};
            const CodegenValue signs = CodegenValue::ImmediateWords(kCodegenUnsigned, words, 4);
            ILOperandDesc sd;
            if (int32_t s = resources_->MakeSourceOperand(signs, &sd)) return s;
            return EmitSimple(215, &mappedResult, &rd, {{&mappedOperand, &od}, {&signs, &sd}});
        }
        result = &mappedResult;
        operand = &mappedOperand;
    }

    auto needResult = [&]() { return result == nullptr ? 5 : 0; };
    switch (code) {
        case 9:
        case 10:
        case 11:
        case 14:
        case 15:
        case 16:
        case 17:
        case 23:
        case 24:
        case 25:
            if (int32_t s = needResult()) return s;
            return EmitSimple(OperationOpcode(code), result, &rd, {{operand, &od}});
        case 59:
            if (int32_t s = needResult()) return s;
            if (!IsInteger(od.descriptor.componentType) &&
                od.descriptor.componentType == rd.descriptor.componentType)
                return 3;
            return EmitSimple(210, result, &rd, {{operand, &od}});
        case 8:
        case 12:
        case 13:
        case 20: {
            if (int32_t s = needResult()) return s;
            const int32_t type = code == 8    ? kCodegenFloat
                                 : code == 12 ? kCodegenInt
                                 : code == 13 ? kCodegenUnsigned
                                              : kCodegenDouble;
            const CodegenValue zero = ZeroLiteral(type);
            ILOperandDesc zd;
            resources_->MakeSourceOperand(zero, &zd);
            return EmitSimple(OperationOpcode(code), result, &rd, {{operand, &od}, {&zero, &zd}},
                              5);
        }
        case 3:
        case 4:
        case 5: {
            if (int32_t s = needResult()) return s;
            const CodegenValue zero = ZeroLiteral(kCodegenInt);
            const CodegenValue on = code == 3 ? CodegenValue::Immediate(kCodegenFloat, 0x3F800000)
                                              : CodegenValue::Immediate(kCodegenInt, 1);
            const CodegenValue off = code == 3 ? ZeroLiteral(kCodegenFloat) : zero;
            ILOperandDesc zd, fd, od1;
            resources_->MakeSourceOperand(zero, &zd);
            resources_->MakeSourceOperand(off, &fd);
            resources_->MakeSourceOperand(on, &od1);
            // The integer compare: a boolean read from a buffer holds any
            // non-zero word for true (1 among them), which a float compare
            // would take for a denormal and flush to zero.
            return EmitSimple(5, result, &rd,
                              {{operand, &od}, {&zero, &zd}, {&off, &fd}, {&on, &od1}}, 2);
        }
        case 1:
        case 2: {
            const uint32_t n = operand->componentCount;
            RegisterHandle handle;
            CodegenValue temp;
            ILOperandDesc td;
            if (int32_t s = DeclareTemporary(&handle, kCodegenInt, n, &temp, &td)) return s;
            const CodegenValue zero = ZeroLiteral(kCodegenInt);
            ILOperandDesc zd;
            resources_->MakeSourceOperand(zero, &zd);
            if (int32_t s = EmitSimple(216, &temp, &td, {{operand, &od}, {&zero, &zd}}, 5))
                return s;
            return EmitReduction(code == 1 ? 209 : 211, result, &rd, temp, td, n);
        }
        case 26: {
            if (int32_t s = needResult()) return s;
            PendingInstruction p;
            p.destinations.Refer(0, *result);
            p.destinationDescs.Refer(0, rd);
            p.sources.Refer(0, *operand);
            p.sourceDescs.Refer(0, od);
            const int32_t type = od.descriptor.componentType;
            if (type == kCodegenFloat) {
                p.opcode = 1;
                if (operand->registerId != 0) {
                    p.sourceFlags[0].negate = true;
                } else {
                    for (int c = 0; c < 4; ++c) {
                        p.sources[0].immediate.words[c] ^= 0x80000000u;
                        p.sourceDescs[0].literals.words[c] ^= 0x80000000u;
                    }
                }
                return EmitPendingInstructions(&p, 1, 1);
            }
            if (type == kCodegenDoubleHalves) {
                p.opcode = 9;
                p.sourceFlags[0].negate = true;
                return EmitPendingInstructions(&p, 1, 1);
            }
            p.opcode = 82;
            if (operand->registerId != 0) {
                p.sourceFlags[0].negate = true;
            } else {
                // Two's complement in unsigned arithmetic: INT_MIN stays.
                for (int c = 0; c < 4; ++c) {
                    p.sources[0].immediate.words[c] = 0u - p.sources[0].immediate.words[c];
                    p.sourceDescs[0].literals.words[c] = 0u - p.sourceDescs[0].literals.words[c];
                }
            }
            p.sources.Set(1, ZeroLiteral(-1));
            resources_->MakeSourceOperand(p.sources[1], &p.sourceDescs[1]);
            return EmitPendingInstructions(&p, 2, 1);
        }
        case 33: {
            // gl_SamplePosition from the sample number: the position
            // query (its x and y exchanged) plus one half.
            if (int32_t st = needResult()) return st;
            ExpansionTemporary t;
            if (int32_t st = t.Declare(resources_, rd.descriptor, nullptr, 4)) return st;
            if (int32_t st = EmitSamplePositionRead(&t.destination, t.desc, operand, od)) return st;
            const uint32_t halves[4] = {0x3f000000, 0x3f000000, 0x3f000000, 0x3f000000};
            const CodegenValue half = CodegenValue::ImmediateWords(kCodegenFloat, halves, 4);
            ILOperandDesc hd;
            if (int32_t st = resources_->MakeSourceOperand(half, &hd)) return st;
            return EmitSimple(12, result, &rd, {{&t.source, &t.desc}, {&half, &hd}});
        }
        case 69:
            return EmitSimple(227, nullptr, nullptr, {{operand, &od}}, -1, 2);
        case 76:
        case 77:
            return EmitSimple(code == 76 ? 245 : 246, nullptr, nullptr, {{operand, &od}});
        case 88:
        case 89: {
            ILInstruction in;
            in.Init();
            // The stream number is the opcode's argument word.
            in.SetToken(code == 88 ? 304 : 302);
            in.SetOpcodeArgument(operand->Word(0));
            if (int32_t appended = Append(&in)) return appended;
            in.Destroy();
            return 0;
        }
        default:
            return 0;
    }
}

namespace {

// The index that selects a strided value's register, which it lacks.
CodegenValue** RegisterIndexSlot(CodegenValue* v, const ILOperandDesc& d) {
    return IsRowRegisterLayout(d) && d.accessorRegistry == nullptr ? &v->componentIndex
                                                                   : &v->columnIndex;
}

// A register of a strided value's shape: one column of its registers'
// count of components.
RegisterDescriptor StridedShape(const ILOperandDesc& d) {
    RegisterDescriptor shape;
    shape.componentType = d.descriptor.componentType;
    shape.arrayLength = d.descriptor.arrayLength;
    shape.componentCount =
        IsRowRegisterLayout(d) ? d.descriptor.componentCount : d.descriptor.columnCount;
    shape.precision = d.descriptor.precision;
    return shape;
}

}  // namespace

int32_t ShaderCodeGenerator::SplitStridedUnaryOperation(int32_t code, CodegenValue* result,
                                                        CodegenValue* operand) {
    if (result == nullptr) return 5;
    ILOperandDesc rd, od;
    if (int32_t s = resources_->TranslateRegister(result->registerId, &rd)) return s;
    if (int32_t s = resources_->MakeSourceOperand(*operand, &od)) return s;
    const bool operandStrided = IsStrided(*operand, od);
    const bool resultStrided = IsStrided(*result, rd);
    if (code == 25) {
        CodegenValue first = CodegenValue::Immediate(kCodegenInt, 0, 1);
        CodegenValue second = CodegenValue::Immediate(kCodegenInt, 0, 1);
        const uint32_t operandWidth = static_cast<uint32_t>(StridedShape(od).componentCount);
        for (uint32_t i = 0; i < 4; ++i) {
            if (!result->enables[i]) continue;
            CodegenValue r = *result;
            CodegenValue o = *operand;
            if (operandStrided) {
                // Element i of the row is the register its selector names.
                const uint32_t column = static_cast<uint32_t>(operand->selectors[i]) & 3;
                if (column >= operandWidth) continue;
                for (int32_t c = 0; c < 4; ++c) o.selectors[c] = c;
                *RegisterIndexSlot(&o, od) = &second;
                second.immediate.words[0] = column;
            } else if (o.registerId == 0) {
                o.componentIndex = o.columnIndex = nullptr;
                const uint32_t word = o.immediate.words[o.componentCount == 1 ? 0 : i];
                for (uint32_t c = 0; c < 4; ++c) o.immediate.words[c] = word;
            } else if (o.componentIndex == nullptr) {
                // Component i of the operand; a column of a matrix keeps
                // its column index.
                o.componentIndex = &second;
                second.immediate.words[0] = i;
            }
            if (resultStrided) {
                for (int32_t c = 0; c < 4; ++c) r.selectors[c] = c;
                *RegisterIndexSlot(&r, rd) = &first;
                first.immediate.words[0] = i;
            } else {
                for (uint32_t c = 0; c < 4; ++c) r.enables[c] = c == i;
            }
            if (int32_t s = EmitUnaryOperation(25, &r, &o)) return s;
        }
        return 0;
    }
    ExpansionTemporary operandCopy, resultCopy;
    CodegenValue* source = operand;
    if (operandStrided) {
        if (int32_t s =
                operandCopy.Declare(resources_, StridedShape(od), nullptr, operand->componentCount))
            return s;
        if (int32_t s = EmitUnaryOperation(25, &operandCopy.destination, operand)) return s;
        source = &operandCopy.source;
    }
    if (!resultStrided) return EmitUnaryOperation(code, result, source);
    if (int32_t s =
            resultCopy.Declare(resources_, StridedShape(rd), nullptr, result->componentCount))
        return s;
    if (int32_t s = EmitUnaryOperation(code, &resultCopy.destination, source)) return s;
    return EmitUnaryOperation(25, result, &resultCopy.source);
}

int32_t ShaderCodeGenerator::SplitStridedBinaryOperation(int32_t code, CodegenValue* result,
                                                         CodegenValue* a, CodegenValue* b) {
    if (result == nullptr) return 5;
    ILOperandDesc descs[3];
    if (int32_t s = resources_->TranslateRegister(result->registerId, &descs[0])) return s;
    if (int32_t s = resources_->MakeSourceOperand(*a, &descs[1])) return s;
    if (int32_t s = resources_->MakeSourceOperand(*b, &descs[2])) return s;
    ExpansionTemporary copies[2], resultCopy;
    CodegenValue* operands[2] = {a, b};
    for (uint32_t i = 0; i < 2; ++i) {
        if (!IsStrided(*operands[i], descs[i + 1])) continue;
        if (int32_t s = copies[i].Declare(resources_, StridedShape(descs[i + 1]), nullptr,
                                          operands[i]->componentCount))
            return s;
        if (int32_t s = EmitUnaryOperation(25, &copies[i].destination, operands[i])) return s;
        operands[i] = &copies[i].source;
    }
    if (descs[0].descriptor.columnCount < 2 || !IsStrided(*result, descs[0]))
        return EmitBinaryOperation(code, result, operands[0], operands[1]);
    if (int32_t s =
            resultCopy.Declare(resources_, StridedShape(descs[0]), nullptr, result->componentCount))
        return s;
    if (int32_t s = EmitBinaryOperation(code, &resultCopy.destination, operands[0], operands[1]))
        return s;
    return EmitUnaryOperation(25, result, &resultCopy.source);
}

int32_t ShaderCodeGenerator::EmitMatrixUnaryOperation(int32_t code, CodegenValue* result,
                                                      CodegenValue* operand,
                                                      const ILOperandDesc& resultDesc,
                                                      const ILOperandDesc& operandDesc) {
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    // An array of matrices goes element by element, each element a
    // matrix; a column index alone does not pick one register of it.
    const int32_t resultElements = WholeMatrixArrayElements(*result, resultDesc);
    const int32_t operandElements = WholeMatrixArrayElements(*operand, operandDesc);
    if (resultElements != 0 || operandElements != 0) {
        // Two whole arrays pair their elements; a whole array against one
        // matrix takes its first element.
        const int32_t count = resultElements != 0 && operandElements != 0
                                  ? std::min(resultElements, operandElements)
                                  : 1;
        for (int32_t e = 0; e < count; ++e) {
            index.immediate.words[0] = static_cast<uint32_t>(e);
            CodegenValue r = *result, o = *operand;
            if (resultElements != 0) r.elementIndex = &index;
            if (operandElements != 0) o.elementIndex = &index;
            if (int32_t s = EmitUnaryOperation(code, &r, &o)) return s;
        }
        return 0;
    }
    const bool resultRows = IsRowRegisterLayout(resultDesc);
    const bool operandRows = IsRowRegisterLayout(operandDesc);
    if (code == 25 && resultRows != operandRows) code = 28;
    auto registerIndex = [](CodegenValue* v, bool rows) -> CodegenValue** {
        return rows ? &v->componentIndex : &v->columnIndex;
    };
    switch (code) {
        case 25:
        case 26: {
            // Register by register through a literal index. A whole
            // matrix enables as many components as it has columns; each of
            // its registers is a vector of the register's own width.
            const bool rows = code == 25 && resultRows;
            CodegenValue r = *result;
            CodegenValue o = *operand;
            *registerIndex(&r, rows) = &index;
            *registerIndex(&o, rows) = &index;
            const int32_t width =
                rows ? resultDesc.descriptor.columnCount : resultDesc.descriptor.componentCount;
            if (width >= 1 && width <= 4) {
                for (CodegenValue* v : {&r, &o}) {
                    v->componentCount = static_cast<uint32_t>(width);
                    for (int32_t c = 0; c < 4; ++c) {
                        v->enables[c] = c < width;
                        v->selectors[c] = c;
                    }
                }
            }
            const int32_t bound = code == 26 ? resultDesc.descriptor.columnCount
                                  : rows     ? std::min(resultDesc.descriptor.componentCount,
                                                        operandDesc.descriptor.componentCount)
                                             : std::min(resultDesc.descriptor.columnCount,
                                                        operandDesc.descriptor.columnCount);
            for (int32_t i = 0; i < bound; ++i) {
                index.immediate.words[0] = static_cast<uint32_t>(i);
                CodegenValue rr = r;
                CodegenValue oo = o;
                if (int32_t s = EmitUnaryOperation(code, &rr, &oo)) return s;
            }
            return 0;
        }
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 23: {
            // Conversions column by column (a constructor converts a whole
            // matrix before it takes its components; float and double
            // matrices convert into each other); a column of a row layout
            // is gathered into (or spread from) a vector of 32-bit values
            // first.
            const int32_t columns =
                std::min(resultDesc.descriptor.columnCount, operandDesc.descriptor.columnCount);
            const int32_t rows = resultDesc.descriptor.componentCount;
            auto vectorShape = [rows](int32_t componentType) {
                RegisterDescriptor shape;
                shape.componentType = IsDoubleType(componentType) ? kCodegenFloat : componentType;
                shape.componentCount = rows;
                return shape;
            };
            const RegisterDescriptor gatheredShape =
                vectorShape(operandDesc.descriptor.componentType);
            const RegisterDescriptor convertedShape =
                vectorShape(resultDesc.descriptor.componentType);
            bool enables[4];
            for (int32_t c = 0; c < 4; ++c) enables[c] = c < rows;
            for (int32_t i = 0; i < columns; ++i) {
                index.immediate.words[0] = static_cast<uint32_t>(i);
                CodegenValue r = *result, o = *operand;
                r.columnIndex = o.columnIndex = &index;
                r.componentCount = o.componentCount = static_cast<uint32_t>(rows);
                for (int32_t c = 0; c < 4; ++c) r.enables[c] = enables[c];
                ExpansionTemporary gathered, converted;
                if (operandRows) {
                    if (int32_t s =
                            gathered.Declare(resources_, gatheredShape, enables, r.componentCount))
                        return s;
                    if (int32_t s = EmitUnaryOperation(25, &gathered.destination, &o)) return s;
                    o = gathered.source;
                }
                if (!resultRows) {
                    if (int32_t s = EmitUnaryOperation(code, &r, &o)) return s;
                    continue;
                }
                if (int32_t s =
                        converted.Declare(resources_, convertedShape, enables, r.componentCount))
                    return s;
                if (int32_t s = EmitUnaryOperation(code, &converted.destination, &o)) return s;
                if (int32_t s = EmitUnaryOperation(25, &r, &converted.source)) return s;
            }
            return 0;
        }
        case 27:
        case 28:
            break;
        default:
            return 3;
    }
    if (IsDoubleType(resultDesc.descriptor.componentType))
        return EmitDoubleTranspose(result, operand, resultDesc);
    if (code == 27 && resultRows != operandRows) {
        // A transpose between the layouts moves register for register.
        const int32_t count =
            resultRows ? resultDesc.descriptor.componentCount : resultDesc.descriptor.columnCount;
        for (int32_t i = 0; i < count; ++i) {
            index.immediate.words[0] = static_cast<uint32_t>(i);
            CodegenValue r = *result, o = *operand;
            *registerIndex(&r, resultRows) = &index;
            *registerIndex(&o, !resultRows) = &index;
            if (int32_t s = EmitSimple(1, &r, &resultDesc, {{&o, &operandDesc}})) return s;
        }
        return 0;
    }
    // R result registers of C components, each gathered from C elements.
    const int32_t registers =
        resultRows ? resultDesc.descriptor.componentCount : resultDesc.descriptor.columnCount;
    const int32_t width =
        resultRows ? resultDesc.descriptor.columnCount : resultDesc.descriptor.componentCount;
    if (registers < 1 || registers > 4 || width < 1 || width > 4) return 3;
    CodegenValue literals[4];
    for (uint32_t k = 0; k < 4; ++k) literals[k] = CodegenValue::Immediate(kCodegenInt, k, 1);
    CodegenValue source = *operand;
    ILOperandDesc sourceDesc = operandDesc;
    bool sourceRows = operandRows;
    RegisterHandle copy;
    const bool inPlace = result->registerId == operand->registerId;
    if (inPlace || (operand->registerId >= 0x10000000u && operand->registerId <= 0x1FFFFFFFu)) {
        // Copy the operand first: C registers of R components.
        RegisterDescriptor shape;
        shape.componentType = kCodegenFloat;
        shape.componentCount = registers;
        shape.columnCount = width;
        shape.precision = operandDesc.descriptor.precision;
        if (int32_t s = DeclareNewRegister(&copy, resources_, shape)) return s;
        ILOperandDesc copyDesc;
        if (int32_t s = resources_->TranslateRegister(copy.id, &copyDesc)) return s;
        CodegenValue target =
            CodegenValue::Register(copy.id, kCodegenFloat, static_cast<uint32_t>(width));
        for (int32_t l = 0; l < width; ++l) {
            CodegenValue t = target, o = *operand;
            t.columnIndex = &literals[l];
            for (int32_t c = 0; c < 4; ++c) t.enables[c] = true;
            *registerIndex(&o, operandRows) = &literals[l];
            if (int32_t s = EmitSimple(1, &t, &copyDesc, {{&o, &operandDesc}})) return s;
        }
        source = target;
        sourceDesc = copyDesc;
        sourceRows = false;
    }
    const CodegenValue& zero = CodeGeneratorConstantValue(kConstZeroFloat);
    const ILOperandDesc& zeroDesc = ConstantOperand(kOperandZeroFloat);
    for (int32_t r = 0; r < registers; ++r) {
        PendingInstruction p;
        p.opcode = 8;
        p.destinations.Set(0, *result);
        *registerIndex(&p.destinations[0], resultRows) = &literals[r];
        p.destinationDescs.Set(0, resultDesc);
        for (int32_t k = 0; k < 4; ++k) {
            if (k < width) {
                CodegenValue element = source;
                element.columnIndex = &literals[sourceRows ? r : k];
                element.componentIndex = &literals[sourceRows ? k : r];
                p.sources.Set(k, element);
                p.sourceDescs.Set(k, sourceDesc);
            } else {
                p.sources.Set(k, zero);
                p.sourceDescs.Set(k, zeroDesc);
            }
        }
        if (int32_t s = EmitPendingInstructions(&p, 4, 1)) return s;
    }
    return 0;
}

int32_t ShaderCodeGenerator::DeclareDoubleStepTemporary(const CodegenValue& result,
                                                        ExpansionTemporary* t) {
    // Four doubles, written and read through the result's channels.
    RegisterDescriptor shape;
    shape.componentType = kCodegenDouble;
    shape.componentCount = 4;
    return t->Declare(resources_, shape, result.enables, result.componentCount);
}

int32_t ShaderCodeGenerator::AddressDoubleRegister(CodegenValue* v, const ILOperandDesc& d,
                                                   std::list<ExpansionTemporary>* offsets,
                                                   bool* moved) {
    // The register offset of an element or column chosen at run time (or of
    // a constant column whose row is), with the offset of the register after
    // it: the steps over a column's two registers and the selection of a
    // component by a dynamic row address them.
    *moved = false;
    // An offset that counts registers was made here, or is constant; one
    // that a block's arrays computed at run time still needs the register
    // after it.
    const bool offsetDone =
        ChosenByRegisterOffset(*v) &&
        (IsConstantIndex(*v->elementIndex) || registerOffsets_.Next(v->elementIndex) != nullptr);
    if (v->registerId == 0 || !IsDoubleType(d.descriptor.componentType) ||
        (RegistersPerColumn(d) != 2 && d.descriptor.columnCount < 2) || IsRowRegisterLayout(d) ||
        offsetDone)
        return 0;
    CodegenValue* element = CarriesChainIndex(*v, d) ? nullptr : v->elementIndex;
    CodegenValue* column = d.descriptor.columnCount > 1 ? v->columnIndex : nullptr;
    // A whole matrix is taken column by column first; each column is
    // addressed then.
    if (d.descriptor.columnCount > 1 && column == nullptr && v->componentIndex == nullptr) return 0;
    const bool dynamicElement = element != nullptr && !IsConstantIndex(*element);
    const bool dynamicColumn = column != nullptr && !IsConstantIndex(*column);
    const bool dynamicRow =
        column != nullptr && v->componentIndex != nullptr && !IsConstantIndex(*v->componentIndex);
    if (!dynamicElement && !dynamicColumn && !dynamicRow) return 0;
    uint32_t base = 0;
    const uint32_t perElement =
        element != nullptr && element->countsRegisters ? 1 : RegistersPerElement(d);
    if (element != nullptr && !dynamicElement) base += element->Word(0) * perElement;
    if (column != nullptr && !dynamicColumn) base += column->Word(0) * RegistersPerColumn(d);
    v->columnIndex = d.descriptor.columnCount > 1 ? nullptr : v->columnIndex;
    *moved = true;
    if (!dynamicElement && !dynamicColumn) {
        v->elementIndex = registerOffsets_.Get(base);
        return 0;
    }
    RegisterDescriptor shape;
    shape.componentType = kCodegenInt;
    static constexpr bool kX[4] = {true, false, false, false};
    CodegenValue sum = CodegenValue::Immediate(kCodegenInt, base, 1);
    auto add = [&](int32_t code, const CodegenValue& index, uint32_t factor) -> int32_t {
        ExpansionTemporary& t = offsets->emplace_back();
        if (int32_t s = t.Declare(resources_, shape, kX, 1)) return s;
        for (int32_t& s : t.source.selectors) s = 0;
        CodegenValue x = index, y = CodegenValue::Immediate(kCodegenInt, factor, 1), z = sum;
        for (int32_t& s : x.selectors) s = index.selectors[0];
        const int32_t s = code == 67 ? EmitTernaryOperation(67, &t.destination, &x, &y, &z)
                                     : EmitBinaryOperation(34, &t.destination, &z, &y);
        t.source.countsRegisters = true;
        sum = t.source;
        return s;
    };
    if (dynamicElement)
        if (int32_t s = add(67, *element, perElement)) return s;
    if (dynamicColumn)
        if (int32_t s = add(67, *column, RegistersPerColumn(d))) return s;
    CodegenValue* first = &offsets->back().source;
    if (int32_t s = add(34, sum, 1)) return s;
    registerOffsets_.Link(first, &offsets->back().source);
    v->elementIndex = first;
    return 0;
}

int32_t ShaderCodeGenerator::EmitDoubleTranspose(CodegenValue* result, CodegenValue* operand,
                                                 const ILOperandDesc& resultDesc) {
    // A transpose within one variable goes through a temporary first.
    if (result->registerId == operand->registerId) {
        ExpansionTemporary t;
        if (int32_t s = t.Declare(resources_, resultDesc.descriptor, nullptr, 4)) return s;
        if (int32_t s = EmitDoubleTranspose(&t.destination, operand, t.desc)) return s;
        return EmitUnaryOperation(25, result, &t.source);
    }
    // Double by double: column c, row r of the result from column r, row c.
    CodegenValue column = CodegenValue::Immediate(kCodegenInt, 0, 1);
    CodegenValue row = CodegenValue::Immediate(kCodegenInt, 0, 1);
    for (int32_t c = 0; c < resultDesc.descriptor.columnCount; ++c) {
        column.immediate.words[0] = static_cast<uint32_t>(c);
        for (int32_t r = 0; r < resultDesc.descriptor.componentCount; ++r) {
            row.immediate.words[0] = static_cast<uint32_t>(r);
            CodegenValue to = *result, from = *operand;
            to.columnIndex = from.componentIndex = &column;
            to.componentIndex = from.columnIndex = &row;
            to.componentCount = from.componentCount = 1;
            if (int32_t s = EmitUnaryOperation(25, &to, &from)) return s;
        }
    }
    return 0;
}

int32_t ShaderCodeGenerator::EmitBinaryOperation(int32_t code, CodegenValue* result,
                                                 CodegenValue* a, CodegenValue* b) {
    if (a == nullptr || b == nullptr) return 5;
    if ((code == 253 || code == 254) && IndexedAtRunTime(*a))
        return EmitInterpolationOfEachElement(code, result, a, b);
    if (TouchesRowMajorDoubles(result, {a, b})) {
        CodegenValue x = *a, y = *b;
        CodegenValue* sources[2] = {&x, &y};
        bool handled = false;
        const int32_t s = ThroughRowMajorDoubles(
            result, sources, 2,
            [&](CodegenValue* r) { return EmitBinaryOperation(code, r, &x, &y); }, &handled);
        if (handled) return s;
    }
    // The descriptions are read where the resources keep them; the routes
    // that edit theirs take copies.
    ILOperandDesc made[3];
    const ILOperandDesc* views[3] = {&made[0], &made[1], &made[2]};
    if (int32_t s = resources_->FindSourceOperand(*a, &made[1], &views[1])) return s;
    if (int32_t s = resources_->FindSourceOperand(*b, &made[2], &views[2])) return s;
    if (result != nullptr) {
        if (int32_t s = resources_->FindDescription(result->registerId, &views[0])) return s;
    }
    // As for unary operations: the double routes first.
    const bool doubles = IsDoubleType(views[1]->descriptor.componentType) ||
                         IsDoubleType(views[2]->descriptor.componentType) ||
                         (result != nullptr && IsDoubleType(views[0]->descriptor.componentType));
    if (!doubles && !IsStrided(*a, *views[1]) && !IsStrided(*b, *views[2]) &&
        (result == nullptr || !IsStrided(*result, *views[0])) && !IsWholeRegister(*a, *views[1]) &&
        !IsWholeRegister(*b, *views[2])) {
        // Operands of one register each: the instruction or sequence built
        // over their descriptions as they stand.
        if (TakesAccessorRoute(*views[0]) || TakesAccessorRoute(*views[1]) ||
            TakesAccessorRoute(*views[2]))
            return 3;
        return ExpandPlainBinaryOperation(code, result, a, b, *views[0], *views[1], *views[2]);
    }
    ILOperandDesc descs[3] = {*views[0], *views[1], *views[2]};
    if (doubles) {
        CodegenValue values[3] = {result != nullptr ? *result : CodegenValue(), *a, *b};
        std::list<ExpansionTemporary> offsets;
        bool any = false;
        for (uint32_t i = result != nullptr ? 0 : 1; i < 3; ++i) {
            bool moved = false;
            if (int32_t s = AddressDoubleRegister(&values[i], descs[i], &offsets, &moved)) return s;
            any = any || moved;
        }
        if (any)
            return EmitBinaryOperation(code, result != nullptr ? &values[0] : nullptr, &values[1],
                                       &values[2]);
    }
    if (doubles && result != nullptr && StepsMayReadTheirResult(*result, descs[0], {a, b})) {
        ExpansionTemporary t;
        if (int32_t s = DeclareDoubleStepTemporary(*result, &t)) return s;
        if (int32_t s = EmitBinaryOperation(code, &t.destination, a, b)) return s;
        return EmitUnaryOperation(25, result, &t.source);
    }
    if (doubles) {
        CodegenValue picked[2] = {*a, *b};
        std::list<RegisterHandle> held;
        bool replaced[2] = {false, false};
        for (uint32_t i = 0; i < 2; ++i)
            if (int32_t s =
                    SelectDynamicDoubleComponent(&picked[i], descs[1 + i], &held, &replaced[i]))
                return s;
        if (replaced[0] || replaced[1])
            return EmitBinaryOperation(code, result, &picked[0], &picked[1]);
    }
    if (doubles && result != nullptr) {
        bool written = false;
        if (int32_t s = WriteDynamicDoubleComponent(
                *result, descs[0],
                [&](CodegenValue* to) { return EmitBinaryOperation(code, to, a, b); }, &written))
            return s;
        if (written) return 0;
    }
    if (IsStrided(*a, descs[1]) || IsStrided(*b, descs[2]) ||
        (result != nullptr && IsStrided(*result, descs[0])))
        return SplitStridedBinaryOperation(code, result, a, b);
    const bool wholeA = IsWholeRegister(*a, descs[1]);
    const bool wholeB = IsWholeRegister(*b, descs[2]);
    if (!wholeA && !wholeB) return ExpandBinaryOperation(code, result, a, b, descs);
    if (wholeA && wholeB) return ExpandMatrixWithMatrix(code, result, a, b, descs);
    if (wholeA) return ExpandMatrixWithVector(code, result, a, b, descs);
    return ExpandVectorWithMatrix(code, result, a, b, descs);
}

int32_t ShaderCodeGenerator::EmitCompareAndBranch(int32_t code, CodegenValue* a, CodegenValue* b) {
    ILOperandDesc ad, bd;
    if (int32_t s = resources_->MakeSourceOperand(*a, &ad)) return s;
    if (int32_t s = resources_->MakeSourceOperand(*b, &bd)) return s;
    if (a->componentCount != b->componentCount || ad.descriptor.columnCount != 1 ||
        bd.descriptor.columnCount != 1)
        return 3;
    RegisterHandle vectorHandle, scalarHandle;
    CodegenValue t, s;
    ILOperandDesc td, sd;
    int32_t status = DeclareTemporary(&vectorHandle, kCodegenInt, a->componentCount, &t, &td);
    if (status == 0) status = DeclareTemporary(&scalarHandle, kCodegenInt, 1, &s, &sd);
    if (status != 0) return status;
    for (int32_t& sel : s.selectors) sel = 0;
    const bool vector = a->componentCount > 1;
    CodegenValue* condition = &s;
    // Codes 40-45 test equal, greater, greater or equal, less, less or
    // equal and not equal; vectors reduce equality with all, inequality
    // with any. Code 46 tests the first operand itself.
    static constexpr int32_t kCompare[6] = {36, 38, 39, 50, 51, 55};
    if (code >= 40 && code <= 45) {
        const int32_t compare = kCompare[code - 40];
        const bool reduce = vector && (code == 40 || code == 45);
        if (int32_t st = EmitBinaryOperation(compare, reduce ? &t : &s, a, b)) return st;
        if (reduce)
            if (int32_t st = EmitUnaryOperation(code == 40 ? 1 : 2, &s, &t)) return st;
    } else {
        condition = a;
    }
    ILOperandDesc cd;
    if (int32_t st = resources_->MakeSourceOperand(*condition, &cd)) return st;
    return EmitSimple(227, nullptr, nullptr, {{condition, &cd}}, -1, 2);
}

int32_t ShaderCodeGenerator::ExpandBinaryOperation(int32_t code, CodegenValue* result,
                                                   CodegenValue* a, CodegenValue* b,
                                                   ILOperandDesc* descs) {
    // Doubles are mapped onto the channels of their words here; other
    // operands that ask for accessors have no route yet.
    const bool doubleA = IsDoubleType(descs[1].descriptor.componentType);
    const bool doubleB = IsDoubleType(descs[2].descriptor.componentType);
    if (!doubleA && !doubleB &&
        (TakesAccessorRoute(descs[0]) || TakesAccessorRoute(descs[1]) ||
         TakesAccessorRoute(descs[2])))
        return 3;
    if (result != nullptr && (doubleA || doubleB) && (code == 37 || code == 56) &&
        a->componentCount > 2) {
        // Whole-value comparisons of doubles over two registers: the
        // component-wise comparison, then all of its answers (==) or any
        // (!=).
        const uint32_t n = std::min<uint32_t>(a->componentCount, 4);
        RegisterHandle handle;
        CodegenValue answers;
        ILOperandDesc answersDesc;
        if (int32_t s = DeclareTemporary(&handle, kCodegenInt, n, &answers, &answersDesc)) return s;
        CodegenValue x = *a, y = *b;
        if (int32_t s = EmitBinaryOperation(code == 37 ? 36 : 55, &answers, &x, &y)) return s;
        return EmitReduction(code == 37 ? 209 : 211, result, &descs[0], answers, answersDesc, n);
    }
    if (result != nullptr && (doubleA || doubleB) && code == 54)
        return ExpandOuterProductByColumn(result, a, b, descs[0]);
    if (result != nullptr && (doubleA || doubleB)) {
        CodegenValue mappedResult = *result, mappedA = *a, mappedB = *b;
        // A scalar == or != is its component-wise comparison.
        const bool scalarEquality = (code == 37 || code == 56) && a->componentCount == 1;
        if (code == 36 || code == 38 || code == 39 || code == 50 || code == 51 || code == 55 ||
            scalarEquality) {
            // Component-wise comparisons over two registers, through the
            // first lanes of a temporary.
            CodegenValue* sources[2] = {&mappedA, &mappedB};
            const bool registers[2] = {doubleA && a->registerId != 0,
                                       doubleB && b->registerId != 0};
            const int32_t s = EmitDoubleStepsIntoWords(
                &mappedResult, descs[0], sources, registers, descs + 1, 2,
                [&](CodegenValue* r, const ILOperandDesc& d, CodegenValue* const* x) {
                    ILOperandDesc stepDescs[3] = {d, descs[1], descs[2]};
                    return ExpandBinaryOperation(code, r, x[0], x[1], stepDescs);
                });
            if (s >= 0) return s;
        }
        if (IsDoubleType(descs[0].descriptor.componentType) &&
            (code == 34 || code == 35 || code == 52 || code == 57)) {
            // Sums, differences and products over two registers, register
            // by register.
            CodegenValue* sources[2] = {&mappedA, &mappedB};
            bool registers[2] = {doubleA && a->registerId != 0, doubleB && b->registerId != 0};
            std::vector<DoubleRegisterStep> steps;
            if (!FoldDoubleComponent(&mappedResult, descs[0], true, &registerOffsets_)) return 3;
            for (uint32_t i = 0; i < 2; ++i)
                if (registers[i] &&
                    !FoldDoubleComponent(sources[i], descs[1 + i], false, &registerOffsets_))
                    return 3;
            if (SplitDoubleRegisters(mappedResult, sources, registers, 2, &steps)) {
                // A register chosen at run time has no second register here.
                if (!HasRegisterOffset(mappedResult) ||
                    (registers[0] && !HasRegisterOffset(mappedA)) ||
                    (registers[1] && !HasRegisterOffset(mappedB)))
                    return 3;
                for (const DoubleRegisterStep& step : steps) {
                    CodegenValue r = mappedResult, x = mappedA, y = mappedB;
                    NarrowToDoubleStep(&r, step, true, true, &registerOffsets_);
                    NarrowToDoubleStep(&x, step, false, registers[0], &registerOffsets_);
                    NarrowToDoubleStep(&y, step, false, registers[1], &registerOffsets_);
                    ILOperandDesc stepDescs[3] = {descs[0], descs[1], descs[2]};
                    if (int32_t s = ExpandBinaryOperation(code, &r, &x, &y, stepDescs)) return s;
                }
                return 0;
            }
        }
        if (int32_t s = MapDoubleOperation(code, &mappedResult, &mappedA, &mappedB, descs))
            return s;
        if (code == 35) return EmitSoftDoubleDivision(&mappedResult, &mappedA, &mappedB, descs);
        return ExpandPlainBinaryOperation(code, &mappedResult, &mappedA, &mappedB, descs[0],
                                          descs[1], descs[2]);
    }
    return ExpandPlainBinaryOperation(code, result, a, b, descs[0], descs[1], descs[2]);
}

int32_t ShaderCodeGenerator::EmitDoubleStepsIntoWords(
    CodegenValue* result, const ILOperandDesc& rd, CodegenValue* const* sources,
    const bool* registers, const ILOperandDesc* sourceDescs, size_t count,
    const std::function<int32_t(CodegenValue*, const ILOperandDesc&, CodegenValue* const*)>& emit) {
    // A 32-bit result whose components read doubles of a second register:
    // each register step writes the first lanes of a temporary (a result
    // lane k comes from double pair k), which then moves into the step's
    // channels of the result. -1 when no second register is read.
    if (!FoldDoubleComponent(result, rd, true, &registerOffsets_)) return 3;
    for (size_t i = 0; i < count; ++i)
        if (registers[i] &&
            !FoldDoubleComponent(sources[i], sourceDescs[i], false, &registerOffsets_))
            return 3;
    std::vector<DoubleRegisterStep> steps;
    if (!SplitDoubleRegisters(*result, sources, registers, count, &steps)) return -1;
    for (size_t i = 0; i < count; ++i)
        if (registers[i] && !HasRegisterOffset(*sources[i])) return 3;
    if (result->columnIndex != nullptr || result->componentIndex != nullptr) return 3;
    for (const DoubleRegisterStep& step : steps) {
        RegisterHandle handle;
        CodegenValue lanes;
        ILOperandDesc ld;
        if (int32_t s = DeclareTemporary(&handle, rd.descriptor.componentType, 4, &lanes, &ld))
            return s;
        for (uint32_t c = 0; c < 4; ++c) lanes.enables[c] = false;
        CodegenValue narrowed[2];
        CodegenValue* pointers[2] = {&narrowed[0], &narrowed[1]};
        for (size_t i = 0; i < count; ++i) {
            narrowed[i] = *sources[i];
            NarrowToDoubleStep(&narrowed[i], step, false, registers[i], &registerOffsets_);
        }
        CodegenValue target = *result, read = lanes;
        for (uint32_t c = 0; c < 4; ++c) target.enables[c] = false;
        for (uint32_t l = 0; l < (step.pair ? 2u : 1u); ++l) {
            const uint32_t channel = step.first + l;
            lanes.enables[channel % 2] = true;
            target.enables[channel] = true;
            read.selectors[channel] = static_cast<int32_t>(channel % 2);
        }
        if (int32_t s = emit(&lanes, ld, pointers)) return s;
        if (int32_t s = EmitSimple(1, &target, &rd, {{&read, &ld}})) return s;
    }
    return 0;
}

int32_t ShaderCodeGenerator::EmitConversionToDouble(int32_t code, CodegenValue* result,
                                                    const ILOperandDesc& rd,
                                                    const CodegenValue& operand,
                                                    const ILOperandDesc& od,
                                                    const DoubleLanes& lanes) {
    // Lane k of the operand (component k) becomes double k of a word
    // temporary, which the result's lanes then read. A boolean gives the
    // words of 1.0 or +0.0; an integer is exact as the sum of its high
    // half, scaled by 2^16, and its low half, each converted through a
    // float (every half fits a float's mantissa).
    RegisterHandle wordsHandle, highHandle, lowHandle;
    CodegenValue words, high, low;
    ILOperandDesc wordsDesc, highDesc, lowDesc;
    if (int32_t s = DeclareTemporary(&wordsHandle, kCodegenUnsigned, 4, &words, &wordsDesc))
        return s;
    auto literal = [&](uint32_t w0, uint32_t w1, CodegenValue* v, ILOperandDesc* d) {
        const uint32_t w[4] = {w0, w1, w0, w1};
        *v = CodegenValue::ImmediateWords(kCodegenUnsigned, w, 4);
        return resources_->MakeSourceOperand(*v, d);
    };
    CodegenValue a, b;
    ILOperandDesc ad, bd;
    int32_t s = 0;
    if (code == 6) {
        // Booleans normalised to all ones, then masked to the high words.
        if (int32_t t = DeclareTemporary(&highHandle, kCodegenInt, 4, &high, &highDesc)) return t;
        CodegenValue spread = operand;
        for (uint32_t c = 0; c < 4; ++c) spread.selectors[c] = operand.selectors[c / 2];
        s = literal(0, 0, &a, &ad);
        if (s == 0) s = EmitSimple(217, &high, &highDesc, {{&spread, &od}, {&a, &ad}}, 5);
        if (s == 0) s = literal(0, 0x3FF00000u, &b, &bd);
        if (s == 0) s = EmitSimple(209, &words, &wordsDesc, {{&high, &highDesc}, {&b, &bd}});
    } else {
        if (int32_t t = DeclareTemporary(&highHandle, kCodegenFloat, 4, &high, &highDesc)) return t;
        if (int32_t t = DeclareTemporary(&lowHandle, kCodegenFloat, 4, &low, &lowDesc)) return t;
        const bool sign = code == 18;
        s = literal(16, 16, &a, &ad);
        if (s == 0)
            s = EmitSimple(sign ? 212 : 214, &high, &highDesc, {{&operand, &od}, {&a, &ad}});
        if (s == 0) s = EmitSimple(sign ? 150 : 159, &high, &highDesc, {{&high, &highDesc}});
        if (s == 0) s = literal(0xFFFF, 0xFFFF, &b, &bd);
        if (s == 0) s = EmitSimple(209, &low, &lowDesc, {{&operand, &od}, {&b, &bd}});
        if (s == 0) s = EmitSimple(159, &low, &lowDesc, {{&low, &lowDesc}});
        if (s == 0) s = EmitSimple(197, &words, &wordsDesc, {{&high, &highDesc}});
        if (s == 0) s = literal(0, 0x40F00000u, &a, &ad);  // 65536.0
        if (s == 0) s = EmitSimple(60, &words, &wordsDesc, {{&words, &wordsDesc}, {&a, &ad}});
        if (s == 0) s = EmitSimple(197, &high, &highDesc, {{&low, &lowDesc}});
    }
    if (s != 0) return s;
    // A single lane reads its own double of the temporary.
    CodegenValue read = words;
    const uint32_t only = lanes.used[0] && lanes.used[1] ? 4 : static_cast<uint32_t>(lanes.first);
    if (only < 2)
        for (uint32_t c = 0; c < 4; ++c) read.selectors[c] = static_cast<int32_t>(2 * only + c % 2);
    if (code == 6) return EmitSimple(1, result, &rd, {{&read, &wordsDesc}});
    CodegenValue lowRead = high;
    for (uint32_t c = 0; c < 4; ++c) lowRead.selectors[c] = read.selectors[c];
    return EmitSimple(59, result, &rd, {{&read, &wordsDesc}, {&lowRead, &highDesc}});
}

int32_t ShaderCodeGenerator::EmitConversionFromDouble(int32_t code, CodegenValue* result,
                                                      const ILOperandDesc& rd,
                                                      const CodegenValue& operand,
                                                      const ILOperandDesc& od) {
    // Truncation toward zero on the words, component k for double k: the
    // 53-bit mantissa M:L shifted right by 52 - e, taken from the high
    // mantissa word alone for e up to 20 and from both words above.
    // Signed: magnitudes of 2^31 and above (infinities and NaN too) give
    // 0x80000000, then the sign applies. Unsigned: the sign is not read and
    // magnitudes of 2^32 and above give 0. Below 1 both give 0.
    Temporary W, H, L, E, M, A, B, T;
    for (Temporary* t : {&W, &H, &L, &E, &M, &A, &B, &T})
        if (int32_t s = DeclareTemporary(&t->handle, kCodegenInt, 4, &t->value, &t->desc)) return s;
    std::deque<std::pair<CodegenValue, ILOperandDesc>> literals;
    auto word = [&](uint32_t w) -> const std::pair<CodegenValue, ILOperandDesc>& {
        auto& l = literals.emplace_back();
        l.first = CodegenValue::Immediate(kCodegenInt, w, 4);
        resources_->MakeSourceOperand(l.first, &l.second);
        return l;
    };
    auto withWord = [&](int32_t opcode, Temporary* to, const Temporary& x, uint32_t w) {
        const auto& l = word(w);
        return EmitSimple(opcode, &to->value, &to->desc,
                          {{&x.value, &x.desc}, {&l.first, &l.second}});
    };
    auto both = [&](int32_t opcode, Temporary* to, const Temporary& x, const Temporary& y) {
        return EmitSimple(opcode, &to->value, &to->desc,
                          {{&x.value, &x.desc}, {&y.value, &y.desc}});
    };
    // to = (x compare w) ? yes : no, on signed words.
    auto select = [&](Temporary* to, const Temporary& x, int32_t kind, uint32_t w,
                      const CodegenValue& yes, const ILOperandDesc& yd, const CodegenValue& no,
                      const ILOperandDesc& nd) {
        const auto& l = word(w);
        return EmitSimple(5, &to->value, &to->desc,
                          {{&x.value, &x.desc}, {&l.first, &l.second}, {&yes, &yd}, {&no, &nd}},
                          kind);
    };
    // A shift count c - e or e - c (e held in E), clamped to 0 to 31.
    auto count = [&](Temporary* to, bool fromConstant, uint32_t c) {
        int32_t s = fromConstant ? withWord(215, to, E, 0xFFFFFFFFu) : 0;
        if (s == 0) s = fromConstant ? withWord(82, to, *to, c + 1) : withWord(82, to, E, 0u - c);
        if (s == 0) s = withWord(85, to, *to, 0);
        if (s == 0) s = withWord(86, to, *to, 31);
        return s;
    };
    int32_t s = EmitSimple(1, &W.value, &W.desc, {{&operand, &od}});
    CodegenValue high = W.value, low = W.value;
    for (uint32_t c = 0; c < 4; ++c) {
        high.selectors[c] = c % 2 == 0 ? 1 : 3;
        low.selectors[c] = c % 2 == 0 ? 0 : 2;
    }
    if (s == 0) s = EmitSimple(1, &H.value, &H.desc, {{&high, &W.desc}});
    if (s == 0) s = EmitSimple(1, &L.value, &L.desc, {{&low, &W.desc}});
    if (s == 0) s = withWord(214, &E, H, 20);
    if (s == 0) s = withWord(209, &E, E, 0x7FF);
    if (s == 0) s = withWord(82, &E, E, 0u - 1023u);
    if (s == 0) s = withWord(209, &M, H, 0x000FFFFF);
    if (s == 0) s = withWord(211, &M, M, 0x00100000);
    if (s == 0) s = count(&T, true, 20);
    if (s == 0) s = both(214, &A, M, T);
    if (s == 0) s = count(&T, false, 20);
    if (s == 0) s = both(213, &B, M, T);
    if (s == 0) s = count(&T, true, 52);
    if (s == 0) s = both(214, &T, L, T);
    if (s == 0) s = both(211, &B, B, T);
    if (s == 0) s = select(&A, E, 1, 20, B.value, B.desc, A.value, A.desc);
    const auto& zero = word(0);
    if (s == 0) s = select(&A, E, 4, 0, zero.first, zero.second, A.value, A.desc);
    if (code == 21) {
        const auto& lowest = word(0x80000000u);
        if (s == 0) s = select(&A, E, 3, 31, lowest.first, lowest.second, A.value, A.desc);
        // Negative doubles: the two's complement.
        if (s == 0) s = withWord(215, &B, A, 0xFFFFFFFFu);
        if (s == 0) s = withWord(82, &B, B, 1);
        if (s == 0) s = withWord(214, &T, H, 31);
        if (s == 0) s = select(&A, T, 5, 0, B.value, B.desc, A.value, A.desc);
    } else if (s == 0) {
        s = select(&A, E, 3, 32, zero.first, zero.second, A.value, A.desc);
    }
    if (s == 0) s = EmitSimple(1, result, &rd, {{&A.value, &A.desc}});
    return s;
}

int32_t ShaderCodeGenerator::EmitSoftDoubleDivision(CodegenValue* result, CodegenValue* n,
                                                    CodegenValue* d, ILOperandDesc* descs) {
    // The quotients of the (at most two) doubles of one register, on their
    // words: a first reciprocal from a float reciprocal of the divisor's
    // top mantissa bits and the complement of its exponent, two Newton
    // steps, then a multiply. Divisors of magnitude 2^1022 and above are
    // scaled with the dividend by 1/4 first and denormal ones by 2^54, so
    // the reciprocal's exponent stays a normal one; an infinite divisor has the signed zero as its
    // reciprocal, so finite dividends give zero and the others NaN.
    Temporary N, D, A, B, C, F, X, P;
    for (Temporary* t : {&N, &D, &A, &B, &C, &X, &P})
        if (int32_t s = DeclareTemporary(&t->handle, kCodegenUnsigned, 4, &t->value, &t->desc))
            return s;
    if (int32_t s = DeclareTemporary(&F.handle, kCodegenFloat, 4, &F.value, &F.desc)) return s;
    using Literal = WordLiterals::Literal;
    WordLiterals literals(resources_);
    auto doubles = [&](uint32_t low, uint32_t high) -> const Literal& {
        return literals.Doubles(low, high);
    };
    auto words = [&](uint32_t w) -> const Literal& { return literals.Words(w); };
    auto op = [&](int32_t opcode, Temporary* to, const CodegenValue& x, const ILOperandDesc& xd,
                  const CodegenValue* y = nullptr, const ILOperandDesc* yd = nullptr,
                  int32_t kind = -1) {
        if (y == nullptr) return EmitSimple(opcode, &to->value, &to->desc, {{&x, &xd}}, kind);
        return EmitSimple(opcode, &to->value, &to->desc, {{&x, &xd}, {y, yd}}, kind);
    };
    auto lop = [&](int32_t opcode, Temporary* to, const Temporary& x, const Literal& y,
                   int32_t kind = -1) {
        return op(opcode, to, x.value, x.desc, &y.value, &y.desc, kind);
    };
    auto top = [&](int32_t opcode, Temporary* to, const Temporary& x, const Temporary& y) {
        return op(opcode, to, x.value, x.desc, &y.value, &y.desc);
    };
    int32_t s = op(1, &N, *n, descs[1]);
    if (s == 0) s = op(1, &D, *d, descs[2]);
    // Scaling of the large divisors.
    if (s == 0) s = lop(209, &A, D, doubles(0xFFFFFFFFu, 0x7FFFFFFFu));
    if (s == 0) s = lop(223, &C, A, doubles(0, 0x7FD00000u), 3);
    if (s == 0) {
        const Literal& quarter = doubles(0, 0x3FD00000u);
        const Literal& one = doubles(0, 0x3FF00000u);
        s = EmitSimple(
            10, &B.value, &B.desc,
            {{&C.value, &C.desc}, {&quarter.value, &quarter.desc}, {&one.value, &one.desc}});
    }
    if (s == 0) s = top(60, &D, D, B);
    if (s == 0) s = top(60, &N, N, B);
    // Denormal divisors (and zero) are scaled with the dividend by 2^54,
    // exactly, so the reciprocal does not overflow.
    if (s == 0) s = lop(223, &C, A, doubles(0, 0x00100000u), 4);
    if (s == 0) {
        const Literal& scale = doubles(0, 0x43500000u);
        const Literal& one = doubles(0, 0x3FF00000u);
        s = EmitSimple(10, &B.value, &B.desc,
                       {{&C.value, &C.desc}, {&scale.value, &scale.desc}, {&one.value, &one.desc}});
    }
    if (s == 0) s = top(60, &D, D, B);
    if (s == 0) s = top(60, &N, N, B);
    // The first reciprocal: mantissa, sign and exponent in the high words.
    if (s == 0) s = op(1, &A, D.value, D.desc);
    if (s == 0) s = lop(209, &B, A, words(0x000FFFFFu));
    if (s == 0) s = lop(213, &B, B, words(3));
    if (s == 0) s = lop(211, &B, B, words(0x3F800001u));
    if (s == 0) {
        const Literal& one = words(0x3F800000u);
        s = EmitSimple(19, &F.value, &F.desc, {{&one.value, &one.desc}, {&B.value, &B.desc}});
    }
    if (s == 0) {
        const Literal& three = words(3);
        s = op(214, &B, F.value, F.desc, &three.value, &three.desc);
    }
    if (s == 0) s = lop(209, &B, B, words(0x000FFFFFu));
    if (s == 0) s = lop(209, &C, A, words(0x80000000u));
    if (s == 0) s = top(211, &C, C, B);
    // 2045 minus the exponent field: the complement plus 0xffd00001.
    if (s == 0) s = lop(209, &A, A, words(0x7FF00000u));
    if (s == 0) s = op(210, &A, A.value, A.desc);
    if (s == 0) s = lop(82, &A, A, words(0xFFD00001u));
    if (s == 0) s = lop(209, &A, A, words(0x7FF00000u));
    if (s == 0) s = top(211, &C, C, A);
    // X: the high words of C over zero low words.
    if (s == 0) {
        const Literal& zero = words(0);
        s = op(1, &X, zero.value, zero.desc);
    }
    if (s == 0) {
        Temporary* high = &X;
        CodegenValue target = X.value;
        for (uint32_t c = 0; c < 4; ++c) target.enables[c] = c % 2 == 1;
        s = EmitSimple(1, &target, &high->desc, {{&C.value, &C.desc}});
    }
    // Two Newton steps: X += X * (1 - X * D).
    for (int step = 0; step < 2 && s == 0; ++step) {
        s = top(60, &P, X, D);
        if (s == 0) {
            const Literal& one = doubles(0, 0x3FF00000u);
            PendingInstruction p;
            p.opcode = 59;
            p.destinations.Set(0, P.value);
            p.destinationDescs.Set(0, P.desc);
            p.sources.Set(0, one.value);
            p.sourceDescs.Set(0, one.desc);
            p.sources.Set(1, P.value);
            p.sourceDescs.Set(1, P.desc);
            p.sourceFlags[1].negate = true;
            s = EmitPendingInstructions(&p, 2, 1);
        }
        if (s == 0) s = top(60, &P, X, P);
        if (s == 0) s = top(59, &X, X, P);
    }
    // An infinite divisor: the signed zero.
    if (s == 0) s = lop(209, &A, D, doubles(0xFFFFFFFFu, 0x7FFFFFFFu));
    if (s == 0) s = lop(223, &C, A, doubles(0, 0x7FF00000u), 2);
    if (s == 0) s = lop(209, &B, D, doubles(0, 0x80000000u));
    if (s == 0)
        s = EmitSimple(10, &X.value, &X.desc,
                       {{&C.value, &C.desc}, {&B.value, &B.desc}, {&X.value, &X.desc}});
    if (s == 0) s = EmitSimple(60, result, &descs[0], {{&X.value, &X.desc}, {&N.value, &N.desc}});
    return s;
}

int32_t ShaderCodeGenerator::MapDoubleOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                                CodegenValue* b, ILOperandDesc* descs) {
    // Operations of doubles held in one register, lane by lane; the
    // others (second registers, division, the soft expansions) are not
    // built and fail the stage rather than computing on the wrong words.
    switch (code) {
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 50:
        case 51:
        case 52:
        case 55:
        case 56:
        case 57:
            break;
        default:
            return 3;
    }
    DoubleLanes lanes;
    // Whole-value comparisons compare every component of the operands.
    const bool whole = code == 37 || code == 56;
    if (!FoldDoubleComponent(result, descs[0], true, &registerOffsets_) ||
        !LanesOf(whole ? *a : *result, whole ? a->componentCount : 0, &lanes))
        return 3;
    const bool doubleResult = IsDoubleType(descs[0].descriptor.componentType);
    if (!whole && !MapDoubleDestination(result, doubleResult, lanes)) return 3;
    CodegenValue* sources[2] = {a, b};
    for (uint32_t i = 0; i < 2; ++i) {
        ILOperandDesc& d = descs[1 + i];
        const bool isDouble = IsDoubleType(d.descriptor.componentType);
        const bool literal = sources[i]->registerId == 0;
        if (!MapDoubleSource(sources[i], isDouble, lanes, d, &registerOffsets_)) return 3;
        if (isDouble && literal) {
            ILOperandDesc remade;
            if (int32_t s = resources_->MakeSourceOperand(*sources[i], &remade)) return s;
            d = remade;
        }
    }
    return 0;
}

int32_t ShaderCodeGenerator::ExpandPlainBinaryOperation(int32_t code, CodegenValue* result,
                                                        CodegenValue* a, CodegenValue* b,
                                                        const ILOperandDesc& rd,
                                                        const ILOperandDesc& ad,
                                                        const ILOperandDesc& bd) {
    const int32_t resultType = rd.descriptor.componentType;
    const int32_t firstType = ad.descriptor.componentType;
    auto needResult = [&]() { return result == nullptr ? 5 : 0; };
    auto two = [&](int32_t opcode, int32_t kind = -1) {
        return EmitSimple(opcode, result, &rd, {{a, &ad}, {b, &bd}}, kind);
    };
    // The two operands as sources 0 and 1 of an instruction built here.
    auto takeOperands = [&](PendingInstruction* p) {
        p->sources.Refer(0, *a);
        p->sourceDescs.Refer(0, ad);
        p->sources.Refer(1, *b);
        p->sourceDescs.Refer(1, bd);
    };
    auto addOpcode = [&]() {
        if (IsInteger(resultType)) return 82;
        if (resultType == kCodegenFloat) return 12;
        if (IsDoubleType(resultType)) return 59;
        return 0;
    };
    // A double literal taken as its words may be the first operand: the
    // operands compare as doubles when either is one.
    const bool doubleOperands =
        IsDoubleType(firstType) || IsDoubleType(bd.descriptor.componentType);
    auto compareOpcode = [&]() {
        if (doubleOperands) return 223;
        if (firstType == kCodegenFloat) return 216;
        if (firstType == kCodegenInt) return 217;
        return 220;
    };
    switch (code) {
        case 34:
            if (int32_t s = needResult()) return s;
            return two(addOpcode());
        case 57: {
            if (int32_t s = needResult()) return s;
            PendingInstruction p;
            p.opcode = addOpcode();
            p.destinations.Refer(0, *result);
            p.destinationDescs.Refer(0, rd);
            takeOperands(&p);
            if (b->registerId != 0) {
                p.sourceFlags[1].negate = true;
            } else {
                ILOperandDesc& d = p.sourceDescs[1];
                // A double literal mapped onto a register's lanes is the
                // words of its doubles: the sign bits of the high words.
                const bool doubleWords =
                    IsDoubleType(resultType) && !IsDoubleType(d.descriptor.componentType);
                for (int c = 0; c < 4; ++c) {
                    if (doubleWords)
                        d.literals.words[c] ^= c % 2 == 1 ? 0x80000000u : 0;
                    else if (d.descriptor.componentType == kCodegenFloat)
                        d.literals.words[c] ^= 0x80000000u;
                    else if (IsInteger(d.descriptor.componentType))
                        d.literals.words[c] = 0u - d.literals.words[c];
                    else if (d.descriptor.secondType == kCodegenDouble)
                        d.literals.doubles[c] ^= uint64_t{1} << 63;
                }
            }
            return EmitPendingInstructions(&p, 2, 1);
        }
        case 35:
        case 52:
        case 65: {
            if (int32_t s = needResult()) return s;
            if (code == 35 && resultType == kCodegenFloat) return two(19);
            if (code == 52 && resultType == kCodegenFloat) return two(38);
            if (code == 52 && IsDoubleType(resultType)) return two(60);
            if (code == 35 && IsDoubleType(resultType)) return 3;
            if (code == 65) {
                const uint32_t n = result->componentCount, ca = a->componentCount,
                               cb = b->componentCount;
                const bool shape = (n == 1 && ca == 1 && cb == 1) ||
                                   (n >= 2 && ((ca == n && cb == 1) || (ca == 1 && cb == n) ||
                                               (ca == n && cb == n)));
                if (!shape || !IsInteger(resultType)) return 3;
            }
            int32_t opcode = 0;
            if (code == 52)
                opcode = resultType == kCodegenUnsigned ? 95 : 87;
            else
                opcode = resultType == kCodegenInt ? 83 : resultType == kCodegenUnsigned ? 91 : 0;
            if (opcode == 0) return 3;
            // A throw-away register for the half of the result not wanted.
            RegisterHandle handle;
            DeclareNewRegister(&handle, resources_, rd.descriptor);
            CodegenValue spare = CodegenValue::Register(handle.id, resultType, 4);
            if (code == 52)
                for (int c = 0; c < 4; ++c) spare.enables[c] = result->enables[c];
            ILOperandDesc sd;
            if (int32_t s = resources_->TranslateRegister(handle.id, &sd)) return s;
            PendingInstruction p;
            p.opcode = opcode;
            const bool resultFirst = code == 35;
            p.destinations.Refer(0, resultFirst ? *result : spare);
            p.destinationDescs.Refer(0, resultFirst ? rd : sd);
            p.destinations.Refer(1, resultFirst ? spare : *result);
            p.destinationDescs.Refer(1, resultFirst ? sd : rd);
            takeOperands(&p);
            return EmitPendingInstructions(&p, 2, 2);
        }
        case 36:
        case 38:
        case 39:
        case 50:
        case 51:
        case 55: {
            if (int32_t s = needResult()) return s;
            const int32_t kind = code == 36   ? 2
                                 : code == 38 ? 1
                                 : code == 39 ? 3
                                 : code == 50 ? 4
                                 : code == 51 ? 6
                                              : 5;
            PendingInstruction p;
            p.opcode = compareOpcode();
            p.SetCompareKind(kind);
            p.destinations.Refer(0, *result);
            p.destinationDescs.Refer(0, rd);
            takeOperands(&p);
            p.TakeSourceModifier(0);
            p.TakeSourceModifier(1);
            return EmitPendingInstructions(&p, 2, 1);
        }
        case 37:
        case 56: {
            if (int32_t s = needResult()) return s;
            const int32_t kind = code == 37 ? 2 : 5;
            if (firstType == kCodegenBool && a->componentCount == 1 && b->registerId == 0 &&
                b->componentType == kCodegenBool && b->immediate.bytes[0] == 1) {
                const CodegenValue zero = ZeroLiteral(-1);
                ILOperandDesc zd;
                if (int32_t s = resources_->MakeSourceOperand(zero, &zd)) return s;
                return EmitSimple(217, result, &rd, {{a, &ad}, {&zero, &zd}}, code == 37 ? 5 : 2);
            }
            // Both sides have one shape; a double literal taken as its words
            // counts them, not its doubles.
            const uint32_t n = std::min(a->componentCount, b->componentCount);
            const int32_t opcode = doubleOperands              ? 223
                                   : firstType == kCodegenFloat ? 216
                                                                : 217;
            if (n < 2) return two(opcode, kind);
            RegisterHandle handle;
            CodegenValue temp;
            ILOperandDesc td;
            if (int32_t s = DeclareTemporary(&handle, kCodegenInt, n, &temp, &td)) return s;
            if (int32_t s = EmitSimple(opcode, &temp, &td, {{a, &ad}, {b, &bd}}, kind)) return s;
            return EmitReduction(code == 37 ? 209 : 211, result, &rd, temp, td, n);
        }
        case 47:
        case 48:
        case 49:
            if (int32_t s = needResult()) return s;
            return two(OperationOpcode(code));
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
            if (int32_t s = needResult()) return s;
            if (!IsInteger(firstType) && firstType == resultType) return 3;
            return two(resultType == kCodegenUnsigned ? UnsignedOperationOpcode(code)
                                                      : OperationOpcode(code));
        case 54: {
            if (int32_t s = needResult()) return s;
            // Element (i, j) is a[j] * b[i]: a row register is a[j] times b,
            // a column register is a times b[i].
            const bool rows = IsRowRegisterLayout(rd);
            const CodegenValue* scaled = rows ? b : a;
            const CodegenValue* scale = rows ? a : b;
            const ILOperandDesc& scaledDesc = rows ? bd : ad;
            const ILOperandDesc& scaleDesc = rows ? ad : bd;
            CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
            for (uint32_t k = 0; k < scale->componentCount; ++k) {
                index.immediate.words[0] = k;
                CodegenValue r = *result;
                *(rows ? &r.componentIndex : &r.columnIndex) = &index;
                for (uint32_t c = 0; c < 4; ++c) r.enables[c] = c < scaled->componentCount;
                CodegenValue x = *scale;
                for (int32_t& sel : x.selectors) sel = scale->selectors[k & 3];
                if (scale->registerId == 0)
                    for (uint32_t& w : x.immediate.words) w = scale->immediate.words[k & 3];
                if (int32_t s = EmitSimple(38, &r, &rd, {{&x, &scaleDesc}, {scaled, &scaledDesc}}))
                    return s;
            }
            return 0;
        }
        case 58:
            return EmitSimple(296, nullptr, nullptr, {{a, &ad}, {b, &bd}}, 4);
        case 71:
            if (result != nullptr) return 3;
            return EmitSimple(238, nullptr, nullptr, {{a, &ad}}, -1, 1);
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
            if (result != nullptr) return 3;
            return EmitCompareAndBranch(code, a, b);
        case 253: {
            if (int32_t s = needResult()) return s;
            // A constant sample number goes into the message; one known at
            // run time becomes the offset of its sample's position.
            if (bd.ilRegisterType == kILRegImmediate) return two(OperationOpcode(code));
            Temporary position;
            if (int32_t s = DeclareTemporary(&position.handle, kCodegenFloat, 2, &position.value,
                                             &position.desc))
                return s;
            if (int32_t s = EmitSamplePositionRead(&position.value, position.desc, b, bd)) return s;
            return EmitInterpolateAtOffset(result, rd, a, ad, &position.value, position.desc);
        }
        case 254:
            if (int32_t s = needResult()) return s;
            return EmitInterpolateAtOffset(result, rd, a, ad, b, bd);
        default:
            return 0;
    }
}

bool ShaderCodeGenerator::IndexedAtRunTime(const CodegenValue& v) {
    return v.elementIndex != nullptr && v.elementIndex->registerId != 0;
}

int32_t ShaderCodeGenerator::EmitInterpolationOfEachElement(int32_t code, CodegenValue* result,
                                                            CodegenValue* interpolant,
                                                            CodegenValue* operand) {
    // The interpolation messages name their input register when the
    // program is translated: an element chosen at run time is interpolated
    // for every element of the array, and the chosen one's value kept.
    if (result == nullptr) return 5;
    ILOperandDesc made;
    const ILOperandDesc* view = nullptr;
    if (int32_t s = resources_->FindSourceOperand(*interpolant, &made, &view)) return s;
    const int32_t count = std::max(view->descriptor.arrayLength, 1);
    Temporary each, kept;
    for (Temporary* t : {&each, &kept})
        if (int32_t s = DeclareTemporary(&t->handle, kCodegenFloat, 4, &t->value, &t->desc))
            return s;
    CodegenValue chosen = *interpolant->elementIndex;
    for (int32_t& sel : chosen.selectors) sel = interpolant->elementIndex->selectors[0];
    chosen.componentCount = 1;
    ILOperandDesc chosenDesc;
    if (int32_t s = resources_->MakeSourceOperand(chosen, &chosenDesc)) return s;
    for (int32_t k = 0; k < count; ++k) {
        CodegenValue index = CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(k), 1);
        CodegenValue element = *interpolant;
        element.elementIndex = &index;
        CodegenValue into = each.value;
        for (uint32_t c = 0; c < 4; ++c) into.enables[c] = c < interpolant->componentCount;
        into.componentCount = interpolant->componentCount;
        CodegenValueList arguments = {element};
        const int32_t s = code == 252 ? EmitBuiltinCall(code, &into, &arguments)
                                      : EmitBinaryOperation(code, &into, &element, operand);
        if (s != 0) return s;
        if (k == 0) {
            if (int32_t st = EmitSimple(1, &kept.value, &kept.desc, {{&each.value, &each.desc}}))
                return st;
            continue;
        }
        // kept = chosen == k ? each : kept
        const CodegenValue literal = CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(k));
        ILOperandDesc literalDesc;
        if (int32_t st = resources_->MakeSourceOperand(literal, &literalDesc)) return st;
        if (int32_t st = EmitSimple(5, &kept.value, &kept.desc,
                                    {{&chosen, &chosenDesc},
                                     {&literal, &literalDesc},
                                     {&each.value, &each.desc},
                                     {&kept.value, &kept.desc}},
                                    2))
            return st;
    }
    return EmitUnaryOperation(25, result, &kept.value);
}

int32_t ShaderCodeGenerator::EmitInterpolateAtOffset(CodegenValue* result,
                                                     const ILOperandDesc& resultDesc,
                                                     CodegenValue* interpolant,
                                                     const ILOperandDesc& interpolantDesc,
                                                     CodegenValue* offset,
                                                     const ILOperandDesc& offsetDesc) {
    const uint32_t n = offset->componentCount;
    Temporary scaled, rounded, sixteenths;
    if (int32_t s = DeclareTemporary(&scaled.handle, kCodegenFloat, n, &scaled.value, &scaled.desc))
        return s;
    if (int32_t s =
            DeclareTemporary(&rounded.handle, kCodegenFloat, n, &rounded.value, &rounded.desc))
        return s;
    if (int32_t s = DeclareTemporary(&sixteenths.handle, kCodegenInt, n, &sixteenths.value,
                                     &sixteenths.desc))
        return s;
    const uint32_t words[4] = {0x41800000u, 0x41800000u, 0x41800000u, 0x41800000u};  // 16.0
    const CodegenValue sixteen = CodegenValue::ImmediateWords(kCodegenFloat, words, 4);
    ILOperandDesc sixteenDesc;
    if (int32_t s = resources_->MakeSourceOperand(sixteen, &sixteenDesc)) return s;
    if (int32_t s = EmitSimple(38, &scaled.value, &scaled.desc,
                               {{offset, &offsetDesc}, {&sixteen, &sixteenDesc}}))
        return s;
    if (int32_t s = EmitSimple(44, &rounded.value, &rounded.desc, {{&scaled.value, &scaled.desc}}))
        return s;
    if (int32_t s = EmitSimple(144, &sixteenths.value, &sixteenths.desc,
                               {{&rounded.value, &rounded.desc}}))
        return s;
    return EmitSimple(339, result, &resultDesc,
                      {{interpolant, &interpolantDesc}, {&sixteenths.value, &sixteenths.desc}});
}
