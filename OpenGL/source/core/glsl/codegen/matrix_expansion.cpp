// Binary operations on whole matrices: each family addresses one register
// or one component of each matrix at a time through an integer literal
// index hung on copies of the values, and calls the generator's own
// operations again. Products take dot products where the registers hold the
// rows they need and multiply-add chains over the registers otherwise.
#include <algorithm>

#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

namespace {

int32_t Rows(const ILOperandDesc& d) {
    return d.descriptor.componentCount;
}

int32_t Columns(const ILOperandDesc& d) {
    return d.descriptor.columnCount;
}

// The register count and the index that selects a register.
int32_t Registers(const ILOperandDesc& d) {
    return IsRowRegisterLayout(d) ? Rows(d) : Columns(d);
}

CodegenValue** RegisterIndex(CodegenValue* v, const ILOperandDesc& d) {
    return IsRowRegisterLayout(d) ? &v->componentIndex : &v->columnIndex;
}

bool ConstantOf(const CodegenValue* a, const CodegenValue* b) {
    return a != nullptr && b != nullptr && a->registerId == 0 && b->registerId == 0 &&
           a->componentType == b->componentType;
}

// The result may write what an operand still has to be read from.
bool ResultMayOverlap(const CodegenValue& result, const CodegenValue& operand) {
    if (result.registerId == 0 || result.registerId != operand.registerId) return false;
    if (ConstantOf(result.elementIndex, operand.elementIndex) && result.outerIndex == nullptr &&
        operand.outerIndex == nullptr &&
        result.elementIndex->Word(0) != operand.elementIndex->Word(0))
        return false;
    return CodegenValue::MayOverlap(result, operand);
}

// A multiply-add chain reads its partial sum back from the result: only a
// temporary can be read where it was written (a stage output, for one,
// cannot be read in a fragment program).
bool AccumulatesInPlace(const ILOperandDesc& result) {
    return result.ilRegisterType == kILRegTemporary;
}

// Component `c` of a vector operand in every component.
CodegenValue Broadcast(const CodegenValue& v, uint32_t c) {
    CodegenValue b = v;
    if (v.registerId == 0 && v.componentType == kCodegenDouble) {
        const double d = v.immediate.doubles[v.componentCount == 1 ? 0 : c & 3];
        for (double& x : b.immediate.doubles) x = d;
        b.componentCount = 1;
    } else if (v.registerId == 0) {
        const uint32_t word = v.immediate.words[v.componentCount == 1 ? 0 : c & 3];
        for (uint32_t& w : b.immediate.words) w = word;
        b.componentCount = 1;
    } else {
        const int32_t s = v.selectors[v.componentCount == 1 ? 0 : c & 3];
        for (int32_t& sel : b.selectors) sel = s;
    }
    return b;
}

}  // namespace

bool CodegenValue::MayOverlap(const CodegenValue& a, const CodegenValue& b) {
    if (a.columnIndex != nullptr && b.columnIndex != nullptr &&
        ConstantOf(a.columnIndex, b.columnIndex) &&
        a.columnIndex->Word(0) != b.columnIndex->Word(0))
        return false;
    if (ConstantOf(a.componentIndex, b.componentIndex))
        return a.componentIndex->Word(0) == b.componentIndex->Word(0);
    return true;
}

int32_t ShaderCodeGenerator::ExpandThroughResultTemporary(MatrixFamily family, int32_t code,
                                                          CodegenValue* result, CodegenValue* a,
                                                          CodegenValue* b,
                                                          const ILOperandDesc* descs) {
    RegisterHandle handle;
    // One matrix, also for an element of an array of them (doubles count
    // an element twice).
    RegisterDescriptor shape = descs[0].descriptor;
    shape.arrayLength = IsDoubleType(shape.componentType) ? 2 : 1;
    if (int32_t s = DeclareNewRegister(&handle, resources_, shape)) return s;
    const int32_t type = descs[0].descriptor.componentType;
    CodegenValue temporary = CodegenValue::Register(handle.id, type, result->componentCount);
    for (int32_t c = 0; c < 4; ++c) temporary.enables[c] = result->enables[c];
    ILOperandDesc local[3] = {ILOperandDesc(), descs[1], descs[2]};
    if (int32_t s = resources_->TranslateRegister(handle.id, &local[0])) return s;
    if (int32_t s = (this->*family)(code, &temporary, a, b, local)) return s;
    CodegenValue source = CodegenValue::Register(handle.id, type, result->componentCount);
    return EmitUnaryOperation(25, result, &source);
}

int32_t ShaderCodeGenerator::EmitMultiplyAddChain(CodegenValue* result, CodegenValue* matrix,
                                                  const ILOperandDesc& matrixDesc,
                                                  const CodegenValue& vector, uint32_t count) {
    // Doubles have no multiply-add: each later product goes into a
    // temporary of the result's shape, which is then added.
    const bool doubles = IsDoubleType(matrixDesc.descriptor.componentType);
    ExpansionTemporary product;
    if (doubles) {
        RegisterDescriptor shape;
        shape.componentType = kCodegenDouble;
        shape.componentCount = static_cast<int32_t>(result->componentCount);
        if (int32_t s = product.Declare(resources_, shape, result->enables, result->componentCount))
            return s;
    }
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    // The partial sum is read back from the result with identity selectors.
    CodegenValue accumulated = *result;
    for (int32_t c = 0; c < 4; ++c) accumulated.selectors[c] = c;
    for (uint32_t k = 0; k < count; ++k) {
        index.immediate.words[0] = k;
        CodegenValue m = *matrix;
        *RegisterIndex(&m, matrixDesc) = &index;
        // A layout the index does not narrow to one register (double
        // matrices) has no expansion here: it would expand itself again.
        if (!AddressesOneRegister(m, matrixDesc)) return 3;
        m.componentCount = static_cast<uint32_t>(
            IsRowRegisterLayout(matrixDesc) ? Columns(matrixDesc) : Rows(matrixDesc));
        CodegenValue v = Broadcast(vector, k);
        CodegenValue r = *result;
        CodegenValue sum = accumulated;
        if (doubles && k > 0) {
            CodegenValue into = product.destination, from = product.source;
            if (int32_t s = EmitBinaryOperation(52, &into, &m, &v)) return s;
            if (int32_t s = EmitBinaryOperation(34, &r, &sum, &from)) return s;
            continue;
        }
        const int32_t s = k == 0 ? EmitBinaryOperation(52, &r, &m, &v)
                                 : EmitTernaryOperation(67, &r, &m, &v, &sum);
        if (s != 0) return s;
    }
    return 0;
}

int32_t ShaderCodeGenerator::EmitScalarWithMatrix(int32_t code, CodegenValue* result,
                                                  CodegenValue* scalar, CodegenValue* matrix,
                                                  const ILOperandDesc& matrixDesc,
                                                  bool scalarFirst) {
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    const bool rows = IsRowRegisterLayout(matrixDesc);
    for (int32_t k = 0; k < Registers(matrixDesc); ++k) {
        index.immediate.words[0] = static_cast<uint32_t>(k);
        CodegenValue r = *result, m = *matrix, s = *scalar;
        *RegisterIndex(&r, matrixDesc) = &index;
        *RegisterIndex(&m, matrixDesc) = &index;
        if (!AddressesOneRegister(m, matrixDesc)) return 3;
        // A row register holds as many components as the matrix has columns,
        // a column register as many as it has rows (also when the result
        // keeps the other layout and takes them one by one).
        const int32_t width = rows ? Columns(matrixDesc) : Rows(matrixDesc);
        for (int32_t c = 0; c < 4; ++c) r.enables[c] = c < width;
        if (int32_t st = scalarFirst ? EmitBinaryOperation(code, &r, &s, &m)
                                     : EmitBinaryOperation(code, &r, &m, &s))
            return st;
    }
    return 0;
}

int32_t ShaderCodeGenerator::ExpandVectorWithMatrix(int32_t code, CodegenValue* result,
                                                    CodegenValue* a, CodegenValue* m,
                                                    const ILOperandDesc* descs) {
    if (result == nullptr || descs == nullptr) return 3;
    if (ResultMayOverlap(*result, *a) || ResultMayOverlap(*result, *m))
        return ExpandThroughResultTemporary(&ShaderCodeGenerator::ExpandVectorWithMatrix, code,
                                            result, a, m, descs);
    const ILOperandDesc& md = descs[2];
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    if (a->componentCount < 2) return EmitScalarWithMatrix(code, result, a, m, md, true);
    // v * M: component c of the result is v . column c; with row registers
    // the result is the sum of the rows scaled by v's components.
    if (IsRowRegisterLayout(md)) {
        if (!AccumulatesInPlace(descs[0]))
            return ExpandThroughResultTemporary(&ShaderCodeGenerator::ExpandVectorWithMatrix, code,
                                                result, a, m, descs);
        return EmitMultiplyAddChain(result, m, md, *a,
                                    std::min(a->componentCount, static_cast<uint32_t>(Rows(md))));
    }
    for (int32_t c = 0; c < Columns(md); ++c) {
        index.immediate.words[0] = static_cast<uint32_t>(c);
        CodegenValue r = *result, column = *m;
        r.componentIndex = &index;
        column.columnIndex = &index;
        column.componentCount = static_cast<uint32_t>(Rows(md));
        CodegenValueList arguments = {*a, column};
        if (int32_t s = EmitBuiltinCall(105, &r, &arguments)) return s;
    }
    return 0;
}

int32_t ShaderCodeGenerator::ExpandMatrixWithVector(int32_t code, CodegenValue* result,
                                                    CodegenValue* m, CodegenValue* b,
                                                    const ILOperandDesc* descs) {
    if (result == nullptr || descs == nullptr) return 3;
    if (ResultMayOverlap(*result, *m) || ResultMayOverlap(*result, *b))
        return ExpandThroughResultTemporary(&ShaderCodeGenerator::ExpandMatrixWithVector, code,
                                            result, m, b, descs);
    const ILOperandDesc& md = descs[1];
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    if (b->componentCount < 2) return EmitScalarWithMatrix(code, result, b, m, md, false);
    // M * v: component r of the result is row r . v; with column registers
    // the result is the sum of the columns scaled by v's components.
    if (!IsRowRegisterLayout(md)) {
        if (!AccumulatesInPlace(descs[0]))
            return ExpandThroughResultTemporary(&ShaderCodeGenerator::ExpandMatrixWithVector, code,
                                                result, m, b, descs);
        return EmitMultiplyAddChain(
            result, m, md, *b, std::min(b->componentCount, static_cast<uint32_t>(Columns(md))));
    }
    for (int32_t k = 0; k < Rows(md); ++k) {
        index.immediate.words[0] = static_cast<uint32_t>(k);
        CodegenValue r = *result, row = *m;
        r.componentIndex = &index;
        row.componentIndex = &index;
        CodegenValueList arguments = {row, *b};
        if (int32_t s = EmitBuiltinCall(105, &r, &arguments)) return s;
    }
    return 0;
}

int32_t ShaderCodeGenerator::ExpandMatrixWithMatrix(int32_t code, CodegenValue* result,
                                                    CodegenValue* a, CodegenValue* b,
                                                    const ILOperandDesc* descs) {
    if (result == nullptr || descs == nullptr) return 3;
    const ILOperandDesc& rd = descs[0];
    const ILOperandDesc& ad = descs[1];
    const ILOperandDesc& bd = descs[2];
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    switch (code) {
        case 34:
        case 35:
        case 57:
        case 53: {
            const bool rows = code == 34 && IsRowRegisterLayout(rd);
            int32_t bound = rows ? Rows(rd) : Columns(rd);
            const bool kind5 = ad.resourceRecord != nullptr && ad.resourceRecord->kind == 5;
            const bool byComponent = code == 53 && kind5 && rd.descriptor.columnMajor == 0;
            if (code == 53 && kind5)
                bound = rd.descriptor.columnMajor != 0 ? std::min(Columns(ad), Columns(rd))
                                                       : std::min(Rows(ad), Rows(rd));
            const int32_t step = code == 53 ? 52 : code;
            for (int32_t k = 0; k < bound; ++k) {
                index.immediate.words[0] = static_cast<uint32_t>(k);
                CodegenValue r = *result, x = *a, y = *b;
                for (CodegenValue* v : {&r, &x, &y})
                    *(rows || byComponent ? &v->componentIndex : &v->columnIndex) = &index;
                // A row is as long as the matrix has columns, a column as
                // it has rows (not what the matrix value's enables say).
                if (rows)
                    for (int32_t c = 0; c < 4; ++c) r.enables[c] = c < Columns(rd);
                else if (!byComponent)
                    for (int32_t c = 0; c < 4; ++c) r.enables[c] = c < Rows(rd);
                if (!AddressesOneRegister(x, ad) || !AddressesOneRegister(y, bd)) return 3;
                if (int32_t s = EmitBinaryOperation(step, &r, &x, &y)) return s;
            }
            return 0;
        }
        case 37: {
            ExpansionTemporary t, u;
            const bool firstOnly[4] = {true, false, false, false};
            if (int32_t s = t.Declare(resources_, rd.descriptor, firstOnly, 1)) return s;
            if (int32_t s = u.Declare(resources_, rd.descriptor, firstOnly, 1)) return s;
            for (CodegenValue* v : {&t.source, &u.source})
                for (int32_t& sel : v->selectors) sel = 0;
            for (int32_t k = 0; k < Columns(ad); ++k) {
                index.immediate.words[0] = static_cast<uint32_t>(k);
                CodegenValue x = *a, y = *b;
                x.columnIndex = y.columnIndex = &index;
                x.componentCount = y.componentCount = static_cast<uint32_t>(Rows(ad));
                if (!AddressesOneRegister(x, ad) || !AddressesOneRegister(y, bd)) return 3;
                if (int32_t s = EmitBinaryOperation(37, &t.destination, &x, &y)) return s;
                const int32_t s =
                    k == 0 ? EmitUnaryOperation(25, &u.destination, &t.source)
                           : EmitBinaryOperation(47, &u.destination, &u.source, &t.source);
                if (s != 0) return s;
            }
            return EmitUnaryOperation(25, result, &u.source);
        }
        case 56: {
            ExpansionTemporary t;
            const bool firstOnly[4] = {true, false, false, false};
            if (int32_t s = t.Declare(resources_, rd.descriptor, firstOnly, 1)) return s;
            for (int32_t& sel : t.source.selectors) sel = 0;
            if (int32_t s = ExpandMatrixWithMatrix(37, &t.destination, a, b, descs)) return s;
            return EmitUnaryOperation(24, result, &t.source);
        }
        case 52: {
            if (ResultMayOverlap(*result, *a) || ResultMayOverlap(*result, *b))
                return ExpandThroughResultTemporary(&ShaderCodeGenerator::ExpandMatrixWithMatrix,
                                                    code, result, a, b, descs);
            // Column c of A * B is A times column c of B.
            int32_t status = 0;
            for (int32_t c = 0; c < Columns(bd); ++c) {
                index.immediate.words[0] = static_cast<uint32_t>(c);
                CodegenValue r = *result, column = *b;
                r.columnIndex = column.columnIndex = &index;
                r.componentCount = static_cast<uint32_t>(Rows(rd));
                for (int32_t k = 0; k < 4; ++k) r.enables[k] = k < Rows(rd);
                column.componentCount = static_cast<uint32_t>(Rows(bd));
                if (!AddressesOneRegister(column, bd)) return 3;
                status = EmitBinaryOperation(52, &r, a, &column);
                if (status != 0) break;
            }
            return status;
        }
        default:
            return 3;
    }
}

int32_t ShaderCodeGenerator::ExpandOuterProductByColumn(CodegenValue* result, CodegenValue* a,
                                                        CodegenValue* b, const ILOperandDesc& rd) {
    // Column i is a times b[i].
    CodegenValue index = CodegenValue::Immediate(kCodegenInt, 0, 1);
    for (int32_t c = 0; c < Columns(rd); ++c) {
        index.immediate.words[0] = static_cast<uint32_t>(c);
        CodegenValue r = *result, x = *a;
        CodegenValue y = Broadcast(*b, static_cast<uint32_t>(c));
        r.columnIndex = &index;
        r.componentCount = static_cast<uint32_t>(Rows(rd));
        for (int32_t k = 0; k < 4; ++k) r.enables[k] = k < Rows(rd);
        if (int32_t s = EmitBinaryOperation(52, &r, &x, &y)) return s;
    }
    return 0;
}
