// Double matrices that a uniform or storage block keeps row by row. Their
// stage resources describe them as the column-major matrix of their
// transpose (each row a location entry of as many doubles as the matrix has
// columns), which is how the block's words lie. Operations never see them:
// a source is first copied into a column-major local, element (column k,
// row r) from the view's column r, component k; a destination is written
// into such a local, whose elements the operation may have written then go
// to the block the same way.
#include <deque>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

namespace {

// The matrix's shape: columns and rows.
struct MatrixShape {
    int32_t columns = 0, rows = 0;
};

// The elements of one index of a matrix value: every one, or the constant
// one; a run-time index takes every element under a test of its value.
struct IndexRange {
    int32_t first = 0, count = 0;
    const CodegenValue* tested = nullptr;
};

IndexRange RangeOf(const CodegenValue* index, int32_t n) {
    if (index == nullptr) return {0, n, nullptr};
    if (IsConstantIndex(*index)) {
        const uint32_t k = index->Word(0);
        return k < static_cast<uint32_t>(n) ? IndexRange{static_cast<int32_t>(k), 1, nullptr}
                                            : IndexRange{0, 0, nullptr};
    }
    return {0, n, index};
}

}  // namespace

bool ShaderCodeGenerator::IsRowMajorDoubleMatrix(const CodegenValue& v) const {
    // Only buffer variables and uniforms, numbered from the first buffer
    // variable up to the first temporary, live in blocks.
    if (v.registerId < kFirstBufferVariable || v.registerId >= kFirstTemporary ||
        manager_ == nullptr)
        return false;
    const VariableRecord* record = manager_->LookupRegister(v.registerId);
    return record != nullptr && record->descriptor.componentType == kTypeDouble &&
           record->descriptor.rows >= 2 && record->descriptor.rowMajor != 0;
}

int32_t ShaderCodeGenerator::ThroughRowMajorDoubles(
    CodegenValue* result, CodegenValue* const* sources, size_t count,
    const std::function<int32_t(CodegenValue*)>& operate, bool* handled) {
    *handled = false;
    if (viewingRowMajorDoubles_) return 0;
    const bool intoBlock = result != nullptr && IsRowMajorDoubleMatrix(*result);
    bool any = intoBlock;
    for (size_t i = 0; i < count && !any; ++i) any = IsRowMajorDoubleMatrix(*sources[i]);
    if (!any) return 0;
    *handled = true;
    // The moves between a block and its locals name the block itself.
    struct Viewing {
        bool* flag;
        explicit Viewing(bool* f) : flag(f) { *flag = true; }
        ~Viewing() { *flag = false; }
    };
    std::deque<CodegenValue> literals;
    auto literal = [&](int32_t k) {
        return &literals.emplace_back(
            CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(k), 1));
    };
    // A column-major local of the matrix's shape, and the shape.
    auto local = [&](const CodegenValue& v, uint32_t* number, MatrixShape* shape) -> int32_t {
        const VariableDescriptor& m = manager_->LookupRegister(v.registerId)->descriptor;
        VariableDescriptor d;
        d.componentType = kTypeDouble;
        d.secondType = m.secondType;
        d.vectorSize = m.vectorSize;
        d.rows = m.rows;
        d.elementCount = 2;  // one double matrix
        d.precision = m.precision;
        shape->columns = m.vectorSize;
        shape->rows = m.rows;
        return manager_->RegisterTemporary(d, number);
    };
    // The same value of the local: its column, component and swizzle; the
    // block's instance (element, structure and block indexes) is gone.
    auto onLocal = [](const CodegenValue& v, uint32_t number) {
        CodegenValue l = v;
        l.registerId = number;
        l.elementIndex = l.secondIndex = l.outerIndex = l.chainLink = nullptr;
        l.flatIndex = false;
        return l;
    };
    // Element (column k, row r) of the block's matrix, and of a local.
    auto inBlock = [&](const CodegenValue& v, int32_t k, int32_t r) {
        CodegenValue e = v;
        e.columnIndex = literal(r);
        e.componentIndex = literal(k);
        e.componentCount = 1;
        e.sourceModifier = 0;
        return e;
    };
    auto inLocal = [&](uint32_t number, int32_t type, int32_t k, int32_t r) {
        CodegenValue e = CodegenValue::Register(number, type, 1);
        e.columnIndex = literal(k);
        e.componentIndex = literal(r);
        return e;
    };
    for (size_t i = 0; i < count; ++i) {
        CodegenValue* v = sources[i];
        if (!IsRowMajorDoubleMatrix(*v)) continue;
        uint32_t number = 0;
        MatrixShape shape;
        if (int32_t s = local(*v, &number, &shape)) return s;
        // Only the column and the row a constant index names.
        const IndexRange columns = RangeOf(v->columnIndex, shape.columns);
        const IndexRange rows =
            RangeOf(v->columnIndex != nullptr ? v->componentIndex : nullptr, shape.rows);
        Viewing viewing(&viewingRowMajorDoubles_);
        for (int32_t k = columns.first; k < columns.first + columns.count; ++k)
            for (int32_t r = rows.first; r < rows.first + rows.count; ++r) {
                CodegenValue to = inLocal(number, v->componentType, k, r);
                CodegenValue from = inBlock(*v, k, r);
                if (int32_t s = EmitUnaryOperation(25, &to, &from)) return s;
            }
        *v = onLocal(*v, number);
    }
    if (!intoBlock) return operate(result);
    uint32_t number = 0;
    MatrixShape shape;
    if (int32_t s = local(*result, &number, &shape)) return s;
    CodegenValue written = onLocal(*result, number);
    if (int32_t s = operate(&written)) return s;
    // The elements the operation may have written: those of a constant
    // column and row, or of one the value's index tests equal at run time;
    // a column written whole or through a swizzle, its enabled rows.
    Viewing viewing(&viewingRowMajorDoubles_);
    const IndexRange columns = RangeOf(result->columnIndex, shape.columns);
    const IndexRange rows =
        RangeOf(result->columnIndex != nullptr ? result->componentIndex : nullptr, shape.rows);
    const bool byEnables = result->columnIndex != nullptr && result->componentIndex == nullptr;
    auto test = [&](const CodegenValue* index, int32_t k) -> int32_t {
        ILOperandDesc d;
        if (int32_t s = resources_->MakeSourceOperand(*index, &d)) return s;
        CodegenValue at = *index;
        for (int32_t& s : at.selectors) s = index->selectors[0];
        at.componentCount = 1;
        CodegenValue value = CodegenValue::Immediate(
            index->registerId != 0 ? d.descriptor.componentType : index->componentType,
            static_cast<uint32_t>(k), 1);
        return EmitBinaryOperation(40, nullptr, &at, &value);
    };
    for (int32_t k = columns.first; k < columns.first + columns.count; ++k) {
        if (columns.tested != nullptr)
            if (int32_t s = test(columns.tested, k)) return s;
        for (int32_t r = rows.first; r < rows.first + rows.count; ++r) {
            if (byEnables && (r > 3 || !result->enables[r])) continue;
            if (rows.tested != nullptr)
                if (int32_t s = test(rows.tested, r)) return s;
            CodegenValue to = inBlock(*result, k, r);
            CodegenValue from = inLocal(number, result->componentType, k, r);
            if (int32_t s = EmitUnaryOperation(25, &to, &from)) return s;
            if (rows.tested != nullptr)
                if (int32_t s = EmitControlFlow(75)) return s;
        }
        if (columns.tested != nullptr)
            if (int32_t s = EmitControlFlow(75)) return s;
    }
    return 0;
}
