// Stores of the code emission pass: whole values are split into the pieces
// the generator moves (array elements, structure members, matrix
// elements), stores into uniforms become their initial values, and lists
// of sources (constructors, aggregate constants) are spread over a
// destination component by component.
#include <algorithm>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/operators.h"

namespace {

int64_t ArrayElements(const GlslType* type) {
    return type != nullptr ? ArrayElementCount(*type) : 1;
}

int32_t ConstantIndexOf(const ExpressionValue* index) {
    return index != nullptr && index->registerId == 0 ? static_cast<int32_t>(index->Word(0)) : 0;
}

// Registers the generator addresses directly: inputs, outputs and
// temporaries of the stage, not resolved through a table.
bool DirectlyAddressed(ShaderCodeGeneratorBase* generator, const ExpressionValue* v) {
    StageProgramResources* resources = generator->GetStageResources();
    if (resources == nullptr || v->registerId == 0) return false;
    ILOperandDesc d;
    if (resources->TranslateRegister(v->registerId, &d) != 0) return false;
    const uint32_t n = d.registerNumber;
    return (n >= 1 && n <= 16) || (n >= 0x10000000 && n <= 0x1FFFFFFF) ||
           (n >= 0x30000000 && n <= 0x3FFFFFFF);
}

// A matrix held a row to a register: a column spans its registers.
bool HeldInRows(ShaderCodeGeneratorBase* generator, const ExpressionValue* v) {
    StageProgramResources* resources = generator->GetStageResources();
    ILOperandDesc d;
    return resources != nullptr && v->registerId != 0 &&
           resources->TranslateRegister(v->registerId, &d) == 0 && IsRowRegisterLayout(d);
}

// An integer operation of two operands (34 add, 52 multiply).
OperationDescriptor IntegerOperation(int32_t code, const GlslType* type) {
    OperationDescriptor d;
    d.operationCode = code;
    d.form = kFormPlain;
    d.operationClass = kClassBinaryOperation;
    d.resultType = type;
    return d;
}

}  // namespace

int32_t ValueBasicType(const ExpressionValue* v) {
    if (v->type != nullptr) return v->type->basicType;
    switch (v->componentType) {
        case kCodegenInt:
            return kBasicInt;
        case kCodegenUnsigned:
            return kBasicUint;
        case kCodegenBool:
            return kBasicBool;
        case kCodegenDouble:
            return kBasicDouble;
        default:
            return kBasicFloat;
    }
}

void CodeEmissionTraverser::Assign(ExpressionValue* destination, ExpressionValue* source) {
    if (destination == nullptr || source == nullptr || errorCode != 0) return;
    if (destination->arrayIndexOpen) {
        AssignArray(destination, source);
        return;
    }
    switch (destination->kind) {
        case kValueAggregate:
            AssignStruct(destination, source);
            return;
        case kValueNone:
        case 8:
            return;
        case kValueMatrix:
            if (source->kind == kValueScalar) {
                AssignFromComponents(destination, std::span(&source, 1));
                return;
            }
            break;
        default:
            break;
    }
    if (destination->type != nullptr && destination->type->qualifier == kQualUniform) {
        StoreUniformInitialValue(destination, source);
        return;
    }
    OperationDescriptor d;
    const GlslType* type = destination->type != nullptr ? destination->type : source->type;
    if (int32_t code = OperatorTable::Find(&tables_->binary, EOpAssign, type, &d)) {
        Fail(code);
        return;
    }
    if (destination->kind == kValueMatrix && source->kind == kValueMatrix) {
        // Whole matrices column by column.
        const int32_t columns = destination->type != nullptr ? destination->type->columns : 0;
        for (int32_t c = 0; c < columns && errorCode == 0; ++c) {
            destination->SetElementIndexConstant(c);
            source->SetElementIndexConstant(c);
            EmitOperation(d, destination, {source});
        }
        destination->DropElementIndices();
        source->DropElementIndices();
        return;
    }
    if (ExpressionValue* extra = EmitOperation(d, destination, {source}))
        ExpressionValue::Destroy(extra);
}

// A store into a uniform is its initial value: nothing is emitted, the
// components land in the uniform's storage at their flat offset.
void CodeEmissionTraverser::StoreUniformInitialValue(ExpressionValue* destination,
                                                     ExpressionValue* source) {
    const GlslType* type = destination->type;
    if (source->registerId != 0) {
        // Initialisers are constant; a register has no value to store.
        Fail(kBackEndBadArgument);
        return;
    }
    int64_t offset = 0;
    if (type->rows > 1)
        offset = ConstantIndexOf(destination->RowIndex()) +
                 int64_t{type->rows} * ConstantIndexOf(destination->ElementIndex());
    else if (type->columns > 1)
        offset = destination->selectors[0];
    // An element of an array, or the member of a structure array's element
    // (which holds the member of every element in turn).
    if (destination->ArrayIndex() != nullptr)
        offset += int64_t{ConstantIndexOf(destination->ArrayIndex())} * ScalarComponentCount(*type);
    if (offset < 0 || offset > INT32_MAX) {
        Fail(kBackEndBadArgument);
        return;
    }
    const int32_t code = allocate_->registerManager->SetUniformInitialValue(
        destination->registerId, source->componentType, &source->immediate,
        static_cast<int32_t>(std::min<uint32_t>(source->componentCount, 4)),
        static_cast<int32_t>(offset));
    Store(code);
}

// An array index that walks the elements: constant indices count up from
// where the value's own constant index stood; a register index is copied
// once and the copy is incremented before each further element.
CodeEmissionTraverser::ArrayStep CodeEmissionTraverser::PrepareArrayStep(ExpressionValue* v) {
    v->ClearArrayIndexOpen();
    // An array of a named uniform block steps by its elements' registers.
    int32_t step = v->arrayIndexIsBase != 0 && v->arrayIndexStep != 0
                       ? static_cast<int32_t>(v->arrayIndexStep)
                       : 1;
    // A whole structure array of a named uniform block: its index is made
    // to count registers before the walk, so every element, not only the
    // first, is scaled by the distance between two of them.
    if (v->arrayIndexIsBase == 0 && v->type != nullptr && v->type->basicType == kBasicStruct &&
        v->type->qualifier == kQualUniform) {
        const int64_t stride = UniformBlockStride(v->registerId);
        if (stride > 0 && stride <= INT32_MAX) {
            if (v->ArrayIndex() == nullptr) v->SetArrayIndexConstant(0);
            if (v->ArrayIndex() == nullptr)
                Fail(kBackEndNoSpace);
            else if (!CountBlockElementRegisters(v))
                Fail(kBackEndBadArgument);
            step = static_cast<int32_t>(stride);
        }
    }
    ExpressionValue* index = v->ArrayIndex();
    if (index == nullptr) return {v, true, 0, step};
    if (index->registerId == 0) return {v, true, static_cast<int32_t>(index->Word(0)), step};
    ExpressionValue* copy = MakeTemporary(index->type != nullptr ? index->type : &intType_);
    if (copy == nullptr) return {v, true, 0, step};
    Assign(copy, index);
    copy->countsRegisters = index->countsRegisters;
    v->SetArrayIndex(copy);
    return {v, false, 0, step};
}

void CodeEmissionTraverser::SelectArrayElement(const ArrayStep& step, int64_t j) {
    if (step.constant) {
        const int64_t at = step.start + j * step.step;
        if (at < 0 || at > INT32_MAX) {
            Fail(kBackEndBadArgument);
            return;
        }
        step.value->SetArrayIndexConstant(static_cast<int32_t>(at));
        return;
    }
    if (j == 0) return;
    ExpressionValue* increment = ExpressionValue::CreateIntConstant(&values, step.step);
    ExpressionValue* index = step.value->ArrayIndex();
    if (increment == nullptr || index == nullptr) {
        Fail(kBackEndNoSpace);
    } else {
        EmitOperation(IntegerOperation(34, &intType_), index, {index, increment});
    }
    ExpressionValue::Destroy(increment);
}

void CodeEmissionTraverser::AssignArray(ExpressionValue* destination, ExpressionValue* source) {
    const int64_t count = ArrayElements(destination->type);
    const ArrayStep steps[2] = {PrepareArrayStep(source), PrepareArrayStep(destination)};
    for (int64_t j = 0; j < count && errorCode == 0; ++j) {
        for (const ArrayStep& s : steps) SelectArrayElement(s, j);
        Assign(destination, source);
    }
    source->DropArrayIndex();
    destination->DropArrayIndex();
}

int32_t CodeEmissionTraverser::MemberCount(const ExpressionValue* v) const {
    const MemberValueTable& table = v->type != nullptr && v->type->basicType == kBasicBlock
                                        ? allocate_->blockMembers
                                        : allocate_->structMembers;
    return table.GetMemberCount(v->registerId);
}

// A member of a structure array element is the member array's element
// of the same index.
ExpressionValue* CodeEmissionTraverser::MemberValue(ExpressionValue* v, uint32_t i) {
    ExpressionValue* member = v->CreateMemberValue(i);
    if (member == nullptr || v->ArrayIndex() == nullptr || v->type == nullptr ||
        v->type->basicType != kBasicStruct)
        return member;
    const GlslType* declared = v->type->members != nullptr && i < v->type->members->size()
                                   ? (*v->type->members)[i]
                                   : nullptr;
    if (declared == nullptr || !CountBlockElementRegisters(v)) {
        Fail(kBackEndBadArgument);
        return member;
    }
    if (declared->arraySizes != nullptr && !declared->arraySizes->empty())
        return ArrayMemberOfElement(v, member, *declared);
    ExpressionValue* index = ExpressionValue::CreateCopy(v->ArrayIndex());
    if (index == nullptr) {
        Fail(kBackEndNoSpace);
        return member;
    }
    member->SetArrayIndex(index);
    return member;
}

// Every leaf of a structure array of a named uniform block lists its words
// for each element in turn, so the array's first leaf gives the distance
// from one element to the next: its words of one element on.
int64_t CodeEmissionTraverser::UniformBlockStride(uint32_t number) const {
    const RegisterManager* manager = allocate_->registerManager;
    const VariableRecord* record = manager->LookupRegister(number);
    bool level = true;
    size_t words = 1;  // the first leaf's words in one element of the array
    while (record != nullptr && record->registerClass == kClassStructInstance) {
        if (!level)
            words *= static_cast<size_t>(std::max(ArrayElementCount(record->descriptor), 1));
        const MemberValueEntry* first = allocate_->structMembers.GetEntry(number, 0);
        if (first == nullptr) return -1;
        number = first->registerNumber;
        record = manager->LookupRegister(number);
        level = false;
    }
    if (record == nullptr || record->registerClass != kClassUniform) return -1;
    const std::vector<uint32_t>& layout = static_cast<const RegisterRecord*>(record)->layoutWords;
    if (layout.empty() || layout[0] >> 24 == 0xFF) return -1;
    // A word per column of a matrix (per row when row-major), per element.
    const VariableDescriptor& d = record->descriptor;
    words *= static_cast<size_t>(d.rows < 2 ? 1 : d.rowMajor ? d.rows : d.vectorSize);
    if (!level) words *= static_cast<size_t>(std::max(ArrayElementCount(d), 1));
    if (words >= layout.size()) return 0;
    auto reg = [](uint32_t word) { return int64_t{(word & 0xFFFFFF) >> 2}; };
    return reg(layout[words]) - reg(layout[0]);
}

bool CodeEmissionTraverser::CountBlockElementRegisters(ExpressionValue* v) {
    const ExpressionValue* index = v->ArrayIndex();
    if (v->type->qualifier != kQualUniform || index->countsRegisters) return true;
    const int64_t stride = UniformBlockStride(v->registerId);
    if (stride < 0) return true;
    ExpressionValue* offset = ScaledIndex(index, stride, true);
    if (offset == nullptr) return false;
    v->SetArrayIndex(offset);
    v->ClearArrayIndexOpen();
    return true;
}

ExpressionValue* CodeEmissionTraverser::ScaledIndex(const ExpressionValue* index, int64_t factor,
                                                    bool registers) {
    ExpressionValue* scaled = nullptr;
    if (factor < 0 || factor > INT32_MAX) return nullptr;
    if (index->registerId == 0) {
        const int64_t product = int64_t{static_cast<int32_t>(index->Word(0))} * factor;
        if (product < 0 || product > INT32_MAX) return nullptr;
        scaled = ExpressionValue::CreateIntConstant(&values, static_cast<int32_t>(product));
    } else {
        scaled = MakeTemporary(&intType_);
        ExpressionValue* element = ExpressionValue::CreateCopy(index);
        ExpressionValue* scale =
            ExpressionValue::CreateIntConstant(&values, static_cast<int32_t>(factor));
        if (scaled != nullptr && element != nullptr && scale != nullptr) {
            element->countsRegisters = false;
            EmitOperation(IntegerOperation(52, &intType_), scaled, {element, scale});
        }
        ExpressionValue::Destroy(element);
        ExpressionValue::Destroy(scale);
    }
    if (scaled != nullptr) scaled->countsRegisters = registers;
    return scaled;
}

// An array member of a structure array element. In a named uniform block
// the element's index already counts its registers: the member array
// starts there and each of its indexes steps by its elements' registers.
// Elsewhere the member's register holds the member array of every structure
// element in turn (default-block uniforms by their placement, local arrays,
// also when bound to a parameter, by their allocation), so element k's
// array starts k member lengths in, and the index given to the member is
// added to that start; the outer indexes of an array of arrays pick their
// runs from there. Default-block structures nested in others and
// default-block structure arrays as members are refused.
ExpressionValue* CodeEmissionTraverser::ArrayMemberOfElement(ExpressionValue* v,
                                                             ExpressionValue* member,
                                                             const GlslType& declared) {
    // A storage buffer member keeps the structure as its chain: the
    // buffer addressing adds the element's offset.
    if (v->type->qualifier == kQualBuffer) return member;
    const ExpressionValue* index = v->ArrayIndex();
    // A member array of a varying structure array is one varying whose
    // outer dimension is the structure array's: the element's index picks
    // that dimension, as `s[i].a` does in the flattened declaration.
    const int32_t q = v->type->qualifier;
    if (member->blockIndexOpen != 0 && member->type != nullptr && q >= kQualVaryingIn &&
        q <= kQualSampleIn + 1) {
        ExpressionValue* outer = ExpressionValue::CreateCopy(index);
        if (outer == nullptr) {
            Fail(kBackEndNoSpace);
            return member;
        }
        member->AttachIndex(outer);
        GlslType shaped = *member->type;
        shaped.blockArraySizes = nullptr;
        member->SetType(&shaped);
        return member;
    }
    // The elements of one member array, all levels of an array of arrays.
    int64_t length = 1;
    for (int32_t size : *declared.arraySizes)
        length = size < 1 || length > INT32_MAX ? 0 : length * size;
    if (index->countsRegisters) {
        const int64_t step = UniformBlockStride(member->registerId);
        ExpressionValue* start = ExpressionValue::CreateCopy(index);
        if (step < 0 || step > INT32_MAX || start == nullptr) {
            ExpressionValue::Destroy(start);
            Fail(kBackEndBadArgument);
            return member;
        }
        member->SetArrayIndexBase(start);
        member->arrayIndexStep = static_cast<uint32_t>(step);
        return member;
    }
    const VariableRecord* record = allocate_->registerManager->LookupRegister(v->registerId);
    const bool outermost = record != nullptr && record->descriptor.tag == 0;
    const bool uniform = v->type->qualifier == kQualUniform;
    const int64_t elements = record != nullptr ? record->descriptor.elementCount : 0;
    // A local member's own type spans all elements' arrays.
    const bool local = !uniform && member->type != nullptr && member->type->arraySizes != nullptr &&
                       member->type->arraySizes->size() == 1 &&
                       (*member->type->arraySizes)[0] == length * elements;
    if (!((uniform && outermost && declared.basicType != kBasicStruct) || local) || length < 1 ||
        length > INT32_MAX) {
        Fail(kBackEndBadArgument);
        return member;
    }
    if (local) {
        GlslType shaped = *member->type;
        shaped.arraySizes = declared.arraySizes;
        member->SetType(&shaped);
    }
    ExpressionValue* start = ScaledIndex(index, length, false);
    if (start == nullptr) {
        Fail(index->registerId == 0 ? kBackEndBadArgument : kBackEndNoSpace);
        return member;
    }
    member->SetArrayIndexBase(start);
    return member;
}

// The index given to a member array that starts further on in its register
// counts from that start; in a named uniform block it steps by the array's
// elements' registers.
void CodeEmissionTraverser::AddToArrayIndexBase(ExpressionValue* v, ExpressionValue* index) {
    ExpressionValue* start = v->ArrayIndex();
    const bool registers = start->countsRegisters;
    if (v->arrayIndexStep != 0) {
        ExpressionValue* scaled = ScaledIndex(index, v->arrayIndexStep, true);
        ExpressionValue::Destroy(index);
        if (scaled == nullptr) {
            Fail(kBackEndBadArgument);
            return;
        }
        index = scaled;
    }
    if (start->registerId == 0 && index->registerId == 0) {
        const int64_t sum = int64_t{static_cast<int32_t>(start->Word(0))} +
                            int64_t{static_cast<int32_t>(index->Word(0))};
        ExpressionValue::Destroy(index);
        if (sum < 0 || sum > INT32_MAX) {
            Fail(kBackEndBadArgument);
            return;
        }
        ExpressionValue* total =
            ExpressionValue::CreateIntConstant(&values, static_cast<int32_t>(sum));
        if (total != nullptr) total->countsRegisters = registers;
        v->SetArrayIndex(total);
        return;
    }
    ExpressionValue* sum = MakeTemporary(&intType_);
    if (sum == nullptr) {
        ExpressionValue::Destroy(index);
        Fail(kBackEndNoSpace);
        return;
    }
    EmitOperation(IntegerOperation(34, &intType_), sum, {start, index});
    ExpressionValue::Destroy(index);
    sum->countsRegisters = registers;
    v->SetArrayIndex(sum);
}

// An outer index of an array of arrays: the elements are laid out with the
// innermost array counting fastest, so the index picks the run that starts
// its inner arrays' element count times on, and the next index counts from
// that start (in a named uniform block's structure array, by the step its
// start already has).
void CodeEmissionTraverser::IndexOuterArrayLevel(ExpressionValue* v, ExpressionValue* index,
                                                 const PoolIntVector& innerSizes) {
    int64_t inner = 1;
    for (int32_t size : innerSizes) {
        if (size < 1 || inner * size > INT32_MAX) {
            ExpressionValue::Destroy(index);
            Fail(kBackEndBadArgument);
            return;
        }
        inner *= size;
    }
    ExpressionValue* scaled = ScaledIndex(index, inner, false);
    const bool constant = index->registerId == 0;
    ExpressionValue::Destroy(index);
    if (scaled == nullptr) {
        Fail(constant ? kBackEndBadArgument : kBackEndNoSpace);
        return;
    }
    if (v->arrayIndexIsBase == 0) {
        v->SetArrayIndexBase(scaled);
        return;
    }
    const uint32_t step = v->arrayIndexStep;
    AddToArrayIndexBase(v, scaled);
    if (v->ArrayIndex() == nullptr) return;
    v->arrayIndexOpen = v->arrayIndexIsBase = 1;
    v->arrayIndexStep = step;
}

void CodeEmissionTraverser::AssignStruct(ExpressionValue* destination, ExpressionValue* source) {
    const int32_t count = MemberCount(destination);
    for (int32_t i = 0; i < count && errorCode == 0; ++i) {
        ExpressionValue* to = MemberValue(destination, static_cast<uint32_t>(i));
        ExpressionValue* from = MemberValue(source, static_cast<uint32_t>(i));
        if (to != nullptr && from != nullptr) Assign(to, from);
        for (ExpressionValue* member : {to, from}) {
            if (member == nullptr) continue;
            member->SetBaseValue(nullptr);
            ExpressionValue::Destroy(member);
        }
    }
}

void CodeEmissionTraverser::AssignFirstComponent(ExpressionValue* destination,
                                                 std::span<ExpressionValue* const> sources) {
    ExpressionValue* first = sources.empty() ? nullptr : sources[0];
    if (first == nullptr) return;
    switch (first->kind) {
        case kValueScalar:
            Assign(destination, first);
            break;
        case kValueVector:
        case kValueColumn:
            first->SetComponentIndexConstant(0);
            Assign(destination, first);
            first->DropLastIndex();
            break;
        case kValueMatrix:
            first->SetMatrixElementConstants(0, 0);
            Assign(destination, first);
            first->DropElementIndices();
            break;
        default:
            break;
    }
}

void CodeEmissionTraverser::Distribute(ExpressionValue* destination,
                                       std::span<ExpressionValue* const> sources) {
    if (destination == nullptr || errorCode != 0) return;
    if (destination->arrayIndexOpen) {
        AssignArrayFromList(destination, sources);
        return;
    }
    switch (destination->kind) {
        case kValueScalar:
            AssignFirstComponent(destination, sources);
            break;
        case kValueVector:
        case kValueColumn:
            AssignVectorFromList(destination, sources);
            break;
        case kValueMatrix:
            AssignFromComponents(destination, sources);
            break;
        case kValueAggregate:
            AssignStructFromList(destination, sources);
            break;
        default:
            break;
    }
}

void CodeEmissionTraverser::AssignVectorFromList(ExpressionValue* destination,
                                                 std::span<ExpressionValue* const> sources) {
    if (sources.size() == 1 && sources[0] != nullptr && sources[0]->kind == kValueScalar) {
        Assign(destination, sources[0]);
        return;
    }
    const SwizzleEntries saved = destination->GetSwizzle();
    const uint32_t total = destination->componentCount;
    uint32_t filled = 0;
    for (ExpressionValue* s : sources) {
        if (s == nullptr || filled >= total || errorCode != 0) continue;
        if (s->kind != kValueScalar && s->kind != kValueVector && s->kind != kValueColumn) {
            // A matrix source gives its columns in order to the positions
            // still open.
            SwizzleEntries rest = {4, 4, 4, 4};
            for (uint32_t i = filled; i < total; ++i) rest[i - filled] = saved[i];
            destination->SetSwizzle(rest);
            std::vector<ExpressionValue*> columns;
            const int32_t n = s->kind == kValueMatrix ? static_cast<int32_t>(s->componentCount) : 0;
            for (int32_t c = 0; c < n; ++c) {
                ExpressionValue* column = ExpressionValue::CreateCopy(s);
                if (column == nullptr) break;
                column->SetElementIndexConstant(c);
                columns.push_back(column);
            }
            AssignVectorFromList(destination, columns);
            for (ExpressionValue* column : columns) ExpressionValue::Destroy(column);
            break;
        }
        const uint32_t take = std::min(total - filled, s->componentCount);
        SwizzleEntries entries = {4, 4, 4, 4};
        for (uint32_t i = 0; i < take; ++i) entries[i] = saved[filled + i];
        destination->SetSwizzle(entries);
        Assign(destination, s);
        filled += take;
    }
    destination->SetSwizzle(saved);
}

void CodeEmissionTraverser::AssignFromComponents(ExpressionValue* destination,
                                                 std::span<ExpressionValue* const> sources) {
    if (destination == nullptr || sources.empty() || sources[0] == nullptr) return;
    const int32_t columns = static_cast<int32_t>(destination->componentCount);
    const int32_t rows = destination->GetMatrixRows();
    const int32_t basic = ValueBasicType(destination);
    auto element = [&](int32_t column, int32_t row, ExpressionValue* source) {
        destination->SetMatrixElementConstants(column, row);
        Assign(destination, source);
    };
    ExpressionValue* first = sources[0];
    if (sources.size() == 1 && first->kind == kValueScalar) {
        for (int32_t k = 0; k < columns * rows && errorCode == 0; ++k)
            element(k / rows, k % rows, k / rows == k % rows ? first : Zero(basic));
    } else if (first->kind == kValueMatrix) {
        const int32_t sourceColumns = static_cast<int32_t>(first->componentCount);
        const int32_t sourceRows = first->GetMatrixRows();
        if (sourceColumns == columns && sourceRows == rows) {
            Assign(destination, first);
            return;
        }
        // Elements the source has are copied, the others come from the
        // identity.
        for (int32_t k = 0; k < columns * rows && errorCode == 0; ++k) {
            const int32_t c = k / rows, r = k % rows;
            if (c < sourceColumns && r < sourceRows) {
                first->SetMatrixElementConstants(c, r);
                element(c, r, first);
            } else {
                element(c, r, c == r ? One(basic) : Zero(basic));
            }
        }
        first->DropElementIndices();
    } else {
        // A whole vector goes into a directly addressed column at once
        // when its own register is resolved through a table (and the
        // column is one register).
        const bool directDestination =
            DirectlyAddressed(generator_, destination) && !HeldInRows(generator_, destination);
        const bool transposed = columns > 1 && rows > 1 && destination->type != nullptr &&
                                destination->type->layoutLocation != -1;
        int32_t offset = 0;
        for (ExpressionValue* s : sources) {
            if (s == nullptr || errorCode != 0) continue;
            const uint32_t kind = s->kind;
            const int32_t sourceRows = s->GetMatrixRows();
            const int32_t n = kind == kValueMatrix
                                  ? static_cast<int32_t>(s->componentCount) * sourceRows
                                  : static_cast<int32_t>(s->componentCount);
            if (directDestination && kind == kValueVector && !DirectlyAddressed(generator_, s) &&
                offset % rows == 0 && n == rows && !transposed) {
                destination->SetElementIndexConstant(offset / rows);
                Assign(destination, s);
                destination->DropElementIndices();
                offset += n;
                continue;
            }
            for (int32_t i = 0; i < n && offset + i < columns * rows && errorCode == 0; ++i) {
                const int32_t k = offset + i;
                if (kind == kValueVector || kind == kValueColumn)
                    s->SetComponentIndexConstant(i);
                else if (kind == kValueMatrix)
                    s->SetMatrixElementConstants(i / sourceRows, i % sourceRows);
                if (transposed)
                    element(k % columns, k / columns, s);
                else
                    element(k / rows, k % rows, s);
                if (kind == kValueVector || kind == kValueColumn) s->DropLastIndex();
                if (kind == kValueMatrix) s->DropElementIndices();
            }
            offset += n;
        }
    }
    destination->DropElementIndices();
}

// Takes sources from `next` until they cover `needed` components.
std::vector<ExpressionValue*> CodeEmissionTraverser::Gather(
    std::span<ExpressionValue* const> sources, size_t* next, uint64_t needed) {
    std::vector<ExpressionValue*> taken;
    uint64_t have = 0;
    while (*next < sources.size() && have < needed) {
        ExpressionValue* s = sources[(*next)++];
        if (s == nullptr) continue;
        taken.push_back(s);
        have += s->GetTotalComponentCount();
    }
    return taken;
}

void CodeEmissionTraverser::AssignStructFromList(ExpressionValue* destination,
                                                 std::span<ExpressionValue* const> sources) {
    const int32_t count = MemberCount(destination);
    size_t next = 0;
    for (int32_t i = 0; i < count && errorCode == 0 && next < sources.size(); ++i) {
        ExpressionValue* member = MemberValue(destination, static_cast<uint32_t>(i));
        if (member == nullptr) continue;
        ExpressionValue* s = sources[next];
        // A member of a structure array's element holds that member of every
        // element: one element's member takes its declared components.
        const GlslType* declared =
            destination->type != nullptr && destination->type->members != nullptr &&
                    static_cast<size_t>(i) < destination->type->members->size()
                ? (*destination->type->members)[static_cast<size_t>(i)]
                : nullptr;
        const uint64_t needed = declared != nullptr
                                    ? static_cast<uint64_t>(GlslType::ComponentCount(declared))
                                    : member->GetTotalComponentCount();
        const bool structFromOther =
            member->kind == kValueAggregate && (s == nullptr || s->kind != kValueAggregate);
        if (s != nullptr && !structFromOther && needed == s->GetTotalComponentCount()) {
            Assign(member, s);
            ++next;
        } else {
            Distribute(member, Gather(sources, &next, needed));
        }
        member->SetBaseValue(nullptr);
        ExpressionValue::Destroy(member);
    }
}

void CodeEmissionTraverser::AssignArrayFromList(ExpressionValue* destination,
                                                std::span<ExpressionValue* const> sources) {
    const int64_t count = ArrayElements(destination->type);
    // A member array of a structure array element counts from the start
    // its element's index gave it.
    const ArrayStep step = PrepareArrayStep(destination);
    size_t next = 0;
    for (int64_t i = 0; i < count && errorCode == 0 && next < sources.size(); ++i) {
        SelectArrayElement(step, i);
        ExpressionValue* s = sources[next];
        const bool structFromOther =
            destination->kind == kValueAggregate && (s == nullptr || s->kind != kValueAggregate);
        if (s == nullptr || structFromOther ||
            s->GetTotalComponentCount() < destination->GetComponentCount()) {
            Distribute(destination, Gather(sources, &next, destination->GetComponentCount()));
        } else if (const int64_t run = ArrayElements(s->type); run > 1) {
            // An inner array of an array of arrays fills its run of the
            // flattened elements, element by element.
            for (int64_t k = 0; k < run && i + k < count && errorCode == 0; ++k) {
                ExpressionValue* element = ExpressionValue::CreateCopy(s);
                if (element == nullptr) {
                    Fail(kBackEndNoSpace);
                    break;
                }
                element->SetArrayIndexConstant(static_cast<int32_t>(k));
                destination->SetArrayIndexConstant(static_cast<int32_t>(i + k));
                Assign(destination, element);
                ExpressionValue::Destroy(element);
            }
            i += run - 1;
            ++next;
        } else {
            Assign(destination, s);
            ++next;
        }
    }
    destination->DropArrayIndex();
}

void CodeEmissionTraverser::WriteBackFragmentOutputs() {
    for (const PairedRegisterRecord& r : preliminary_->readFragmentOutputs) {
        if (errorCode != 0) return;
        if (r.firstRegister == 0 || r.secondRegister == 0) continue;
        ExpressionValue* output = ExpressionValue::CreateVariable(
            &values, static_cast<uint32_t>(r.firstRegister), r.firstType, nullptr, nullptr, r.name);
        ExpressionValue* copy =
            ExpressionValue::CreateVariable(&values, static_cast<uint32_t>(r.secondRegister),
                                            r.secondType, nullptr, nullptr, r.name);
        if (output == nullptr || copy == nullptr)
            Fail(kBackEndNoSpace);
        else
            Assign(output, copy);
        ExpressionValue::Destroy(output);
        ExpressionValue::Destroy(copy);
    }
}

// Equality of whole arrays and structures: the result starts true (false
// for inequality) and every element comparison is folded into it.
ExpressionValue* CodeEmissionTraverser::CompareAggregates(const OperationDescriptor& d,
                                                          ExpressionValue* destination,
                                                          ExpressionValue* left,
                                                          ExpressionValue* right) {
    const bool equality = d.operationCode == 37;
    ExpressionValue* result = nullptr;
    if (destination == nullptr) destination = result = MakeTemporary(&boolType_);
    ExpressionValue* t = MakeTemporary(&boolType_);
    if (destination == nullptr || t == nullptr) return nullptr;
    Assign(destination, equality ? One(kBasicBool) : Zero(kBasicBool));
    OperationDescriptor combine;
    combine.operationCode = equality ? 47 : 48;
    combine.form = kFormPlain;
    combine.operationClass = kClassBinaryOperation;
    combine.resultType = &boolType_;
    auto compareOne = [&](ExpressionValue* a, ExpressionValue* b) {
        if (a->arrayIndexOpen || a->kind == kValueAggregate)
            CompareAggregates(d, t, a, b);
        else
            EmitOperation(d, t, {a, b});
        EmitOperation(combine, destination, {destination, t});
    };
    if (left->arrayIndexOpen) {
        const int64_t count = ArrayElements(left->type);
        const ArrayStep steps[2] = {PrepareArrayStep(left), PrepareArrayStep(right)};
        for (int64_t j = 0; j < count && errorCode == 0; ++j) {
            for (const ArrayStep& s : steps) SelectArrayElement(s, j);
            compareOne(left, right);
        }
        left->DropArrayIndex();
        right->DropArrayIndex();
    } else {
        const int32_t count = MemberCount(left);
        for (int32_t i = 0; i < count && errorCode == 0; ++i) {
            ExpressionValue* a = MemberValue(left, static_cast<uint32_t>(i));
            ExpressionValue* b = MemberValue(right, static_cast<uint32_t>(i));
            if (a != nullptr && b != nullptr) compareOne(a, b);
            for (ExpressionValue* member : {a, b}) {
                if (member == nullptr) continue;
                member->SetBaseValue(nullptr);
                ExpressionValue::Destroy(member);
            }
        }
    }
    ExpressionValue::Destroy(t);
    return result;
}
