#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"

#include <algorithm>
#include <list>
#include <new>
#include <set>
#include <string_view>

#include "OpenGL/source/core/glsl/backend/back_end_log.h"
#include "OpenGL/source/core/glsl/backend/in_place_list.h"
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/operators.h"

namespace {

// Control operations: generator codes handed straight to EmitControlFlow,
// and the two-operand tests opening blocks.
enum ControlCode : int32_t {
    kDiscard = 103,
    kBreak = 70,
    kConditionalBreak = 71,
    kContinue = 72,
    kElse = 73,
    kLoopEnd = 74,
    kEndIf = 75,
    kSwitch = 76,
    kCase = 77,
    kDefault = 78,
    kEndSwitch = 79,
    kLoopBegin = 80,
    kOneTripLoopBegin = 81,
    kOneTripLoopEnd = 82,
    kMainReturn = 83,
    kSubroutineReturn = 84,
    kEmitVertex = 85,
    kEndPrimitive = 86,
    kEmitStreamVertex = 88,
    kEndStreamPrimitive = 89,
    kIfEqual = 40,
    kIfNotEqual = 45,
    kIfNotEqualComparison = 46,
};

// Operands and arguments of one operation kept in place; longer lists of
// them take the heap.
constexpr size_t kInPlaceOperands = 8;

OperationDescriptor Control(int32_t code, int32_t form, int32_t operationClass) {
    OperationDescriptor d;
    d.operationCode = code;
    d.form = form;
    d.operationClass = operationClass;
    return d;
}

// The generator's own copy of a value: the value and its index operands as
// CodegenValues that live as long as the copy.
class GeneratorCopy {
  public:
    // `inChain`: the value is a level of a buffer variable's chain, whose
    // levels further out are kept too.
    GeneratorCopy() = default;
    GeneratorCopy(const GeneratorCopy&) = delete;
    GeneratorCopy& operator=(const GeneratorCopy&) = delete;
    ~GeneratorCopy() {
        // Copies are exactly CodegenValues, destroyed without a virtual call.
        for (uint32_t i = 0; i < used_; ++i) Slot(i)->CodegenValue::~CodegenValue();
    }

    CodegenValue* Copy(const ExpressionValue* source, bool inChain = false) {
        if (source == nullptr) return nullptr;
        // The value's own fields; the ones the generator sets on its copies
        // start from their reset values. An index that counts registers (in
        // a named uniform block's arrays) keeps saying so.
        CodegenValue* target = Make(*source);
        target->sourceModifier = 0;
        target->flagA = false;
        target->secondIndex = CopyOf(source->VertexIndex());
        target->outerIndex = CopyOf(source->BlockIndex());
        target->elementIndex = CopyOf(source->ArrayIndex());
        target->componentIndex = CopyOf(source->RowIndex());
        target->columnIndex = CopyOf(source->ElementIndex());
        target->chainLink = nullptr;
        // Members of buffer blocks keep their whole chain for the
        // access-chain resolution; every other member has a register of its
        // own.
        if (source->BaseValue() != nullptr &&
            (inChain ||
             (source->registerId >= kFirstBufferVariable && source->registerId < kFirstUniform)))
            target->chainLink = Copy(source->BaseValue(), true);
        return target;
    }

  private:
    CodegenValue* CopyOf(const ExpressionValue* operand) {
        return operand != nullptr ? Copy(operand) : nullptr;
    }
    // Most operations copy a few values: those stay in place, the rest go
    // to a list. Either way a copy keeps its address.
    static constexpr uint32_t kInPlace = 6;
    CodegenValue* Slot(uint32_t i) { return reinterpret_cast<CodegenValue*>(inPlace_[i]); }
    CodegenValue* Make(const CodegenValue& from) {
        if (used_ == kInPlace) return &more_.emplace_back(from);
        CodegenValue* v = new (inPlace_[used_]) CodegenValue(from);
        ++used_;
        return v;
    }
    alignas(CodegenValue) unsigned char inPlace_[kInPlace][sizeof(CodegenValue)];
    uint32_t used_ = 0;
    std::list<CodegenValue> more_;
};

// The elements of the block array that an index chain starts from, all
// levels of an array of arrays counted (its elements are numbered in
// order, the last index counting fastest); 0 when there is none.
int64_t BlockArrayElementCount(GlslNode* node) {
    while (GlslBinaryNode* b = node != nullptr ? node->AsBinary() : nullptr) {
        if (b->op != EOpIndexDirect && b->op != EOpIndexIndirect) break;
        node = b->left;
    }
    const GlslTypedNode* typed = node != nullptr ? node->AsTyped() : nullptr;
    if (typed == nullptr || typed->type.arraySizes == nullptr || typed->type.arraySizes->empty())
        return 0;
    int64_t count = 1;
    for (int32_t size : *typed->type.arraySizes) {
        if (size < 1 || count > INT32_MAX) return 0;
        count *= size;
    }
    return count;
}

}  // namespace

CodeEmissionTraverser::CodeEmissionTraverser(const CompileContext* context,
                                             const BuiltinOperationTables* tables,
                                             PreliminaryTraverser* preliminary,
                                             AllocateTraverser* allocate,
                                             ShaderCodeGeneratorBase* generator, int32_t stageKind,
                                             InfoLog* programLog, InfoLog* verboseLog)
    : CodeEmissionTraverserBase(programLog, verboseLog),
      values(allocate != nullptr ? &allocate->structMembers : nullptr,
             allocate != nullptr ? &allocate->blockMembers : nullptr),
      compileContext_(context),
      tables_(tables),
      preliminary_(preliminary),
      allocate_(allocate),
      generator_(generator),
      stageKind_(stageKind) {
    GlslType::Construct(&boolType_, 0, kBasicBool, kQualTemporary, 1, 1, 0);
    GlslType::Construct(&intType_, 0, kBasicInt, kQualTemporary, 1, 1, 0);
    boolType_.precision = 1;
    if (tables_ == nullptr || generator_ == nullptr || allocate_ == nullptr) {
        errorCode = kBackEndInternal;
        return;
    }
    generator_->subroutineSource = preliminary_;
    if (int32_t code = generator_->BeginShader(context)) {
        errorCode = code;
        return;
    }
    const float f[2] = {0.0f, 1.0f};
    const double d[2] = {0.0, 1.0};
    const int32_t i[2] = {0, 1};
    const uint8_t b[2] = {0, 1};
    for (int k = 0; k < 2; ++k) {
        ExpressionValue** slot = k == 0 ? zeros_ : ones_;
        for (int j = 0; j < 4; ++j) {
            slot[j] = ExpressionValue::CreateIntConstant(&values, 0);
            if (slot[j] == nullptr) continue;
            // Constants of the pass: nobody owns them, the run frees them.
            if (j == 0) slot[j]->SetFloatImmediates(1, &f[k]);
            if (j == 1) slot[j]->SetDoubleImmediates(1, &d[k]);
            if (j == 2) slot[j]->SetIntImmediates(1, &i[k]);
            if (j == 3) {
                slot[j]->SetBoolImmediates(1, &b[k]);
                slot[j]->SetPrecision(1);
            }
        }
    }
}

CodeEmissionTraverser::~CodeEmissionTraverser() {
    for (auto& entry : pendingIncrements_) ExpressionValue::Destroy(entry.second.value);
}

ExpressionValue* CodeEmissionTraverser::Zero(int32_t basic) {
    return basic == kBasicDouble                       ? zeros_[1]
           : basic == kBasicInt || basic == kBasicUint ? zeros_[2]
           : basic == kBasicBool                       ? zeros_[3]
                                                       : zeros_[0];
}

ExpressionValue* CodeEmissionTraverser::One(int32_t basic) {
    return basic == kBasicDouble                       ? ones_[1]
           : basic == kBasicInt || basic == kBasicUint ? ones_[2]
           : basic == kBasicBool                       ? ones_[3]
                                                       : ones_[0];
}

ExpressionValue* CodeEmissionTraverser::MakeTemporary(const GlslType* type) {
    auto* copy = static_cast<GlslType*>(PoolAllocate(sizeof(GlslType)));
    if (copy == nullptr) {
        Fail(kBackEndNoSpace);
        return nullptr;
    }
    GlslType::CopyConstruct(copy, type);
    copy->qualifier = kQualTemporary;
    const uint32_t number = allocate_->RegisterTemporaryOfType(copy);
    if (number == 0) {
        Fail(kBackEndNoSpace);
        return nullptr;
    }
    const auto at = std::lower_bound(temporaries_.begin(), temporaries_.end(), number);
    if (at == temporaries_.end() || *at != number) temporaries_.insert(at, number);
    static const std::string kName = "temp";  // made once, not per temporary
    return ExpressionValue::CreateVariableOfLastingType(&values, number, copy, kName);
}

ExpressionValue* CodeEmissionTraverser::IndexableMatrix(ExpressionValue* matrix) {
    if (matrix->registerId == 0 || matrix->type == nullptr ||
        !std::binary_search(temporaries_.begin(), temporaries_.end(), matrix->registerId))
        return matrix;
    VariableRecord* held = allocate_->registerManager->LookupRegister(matrix->registerId);
    if (held == nullptr || held->indexed != 0) return matrix;
    ExpressionValue* copy = MakeTemporary(matrix->type);
    if (copy == nullptr) return matrix;
    // Marked before its first write describes it.
    VariableRecord* record = allocate_->registerManager->LookupRegister(copy->registerId);
    if (record == nullptr) {
        Fail(kBackEndBadArgument);
        ExpressionValue::Destroy(copy);
        return matrix;
    }
    record->indexed = 1;
    Assign(copy, matrix);
    ExpressionValue::Destroy(matrix);
    return copy;
}

namespace {

// The geometric built-ins read their vector operands whole (a dot product
// of them), and the packing built-ins gather an operand's components into
// one result component or spread one over several: an operand's component
// i is no input of the result's component i alone. The built-ins with out
// parameters write those through the parameters' own swizzles, which the
// result's destination must not move. The double compositions (clamp,
// mix, mod, smoothstep) pair their operands' doubles by register, which an
// operand scattered over the destination's channels no longer matches.
bool ReadsWholeOperands(const OperationDescriptor& d) {
    if (d.operationClass != kClassBuiltinCall) return false;
    const bool doubles = d.resultType != nullptr && d.resultType->basicType == kBasicDouble;
    if (doubles && (d.operationCode == 96 || d.operationCode == 97 || d.operationCode == 120 ||
                    d.operationCode == 121 || d.operationCode == 130))
        return true;
    if (d.operationCode >= 230 && d.operationCode <= 241) return true;  // pack*, unpack*
    switch (d.operationCode) {
        case 99:   // cross
        case 104:  // distance
        case 105:  // dot
        case 108:  // faceforward
        case 113:  // length
        case 116:  // normalize
        case 124:  // reflect
        case 125:  // refract
        case 223:  // modf
        case 228:  // frexp
        case 242:  // uaddCarry
        case 243:  // usubBorrow
            return true;
        default:
            return false;
    }
}

// The position of a built-in's first out parameter (every parameter after
// it is one too), or no position.
size_t OutParameterOf(const OperationDescriptor& d) {
    if (d.operationClass != kClassBuiltinCall) return SIZE_MAX;
    switch (d.operationCode) {
        case 223:  // modf
        case 228:  // frexp
            return 1;
        case 242:  // uaddCarry
        case 243:  // usubBorrow
        case 244:  // umulExtended
        case 245:  // imulExtended
            return 2;
        default:
            return SIZE_MAX;
    }
}

}  // namespace

ExpressionValue* CodeEmissionTraverser::EmitOperation(const OperationDescriptor& d,
                                                      ExpressionValue* destination,
                                                      std::span<ExpressionValue* const> operands) {
    ExpressionValue* target = nullptr;
    ExpressionValue* result = nullptr;
    const bool noValue = d.form == kFormNoValue ||
                         (destination == nullptr &&
                          (d.resultType == nullptr || d.resultType->basicType == kBasicVoid));
    if (!noValue) {
        bool plainOperands = true;
        for (const ExpressionValue* o : operands)
            plainOperands =
                plainOperands && o != nullptr &&
                (o->kind == kValueScalar || o->kind == kValueVector || o->kind == kValueColumn);
        if (destination != nullptr && destination->IsIdentitySwizzle()) {
            target = destination;
        } else if (destination != nullptr && plainOperands && !ReadsWholeOperands(d)) {
            // Operand component i moves to where the destination writes
            // its component i.
            int32_t positions[4];
            for (int i = 0; i < 4; ++i) positions[i] = destination->selectors[i];
            for (ExpressionValue* o : operands) o->ScatterSwizzle(positions);
            target = destination;
        } else {
            result = target = MakeTemporary(d.resultType);
            if (target == nullptr) {
                Fail(kBackEndNoSpace);
                return nullptr;
            }
        }
    }
    GeneratorCopy copies;
    CodegenValue* resultCopy = nullptr;
    if (target != nullptr) {
        FlattenIndexValues(target);
        NormaliseUnusedSwizzles(target);
        resultCopy = copies.Copy(target);
    }
    // The operand list is read by the operations of a list of arguments.
    const bool argumentList = d.operationClass != kClassUnaryOperation &&
                              d.operationClass != kClassBinaryOperation &&
                              d.operationClass != kClassTernaryOperation;
    // The generator's copies of the operands, null operands skipped; a
    // long argument list keeps its copies on the heap.
    InPlaceList<CodegenValue*, kInPlaceOperands> operandCopies;
    for (size_t i = 0; i < operands.size(); ++i) {
        ExpressionValue* o = operands[i];
        if (o == nullptr) continue;  // null operands are skipped
        FlattenIndexValues(o);
        NormaliseUnusedSwizzles(o);
        CodegenValue* copy = copies.Copy(o);
        operandCopies.push_back(copy);
        // A bool uniform the generator reads in another form is converted
        // first; a bool compared with a single component stays as it is.
        const bool boolUniform = o->type != nullptr && o->type->basicType == kBasicBool &&
                                 (o->type->qualifier == kQualUniform ||
                                  (o->BaseValue() != nullptr && o->BaseValue()->type != nullptr &&
                                   o->BaseValue()->type->qualifier == kQualUniform));
        const bool excepted = i == 0 && (d.operationCode == 37 || d.operationCode == 56) &&
                              o->componentType == kCodegenBool && operands.size() > 1 &&
                              operands[1] != nullptr && operands[1]->componentCount == 1;
        if (boolUniform && !excepted && generator_->IsBooleanInputArgument(*copy)) {
            const CodegenValue input = *copy;
            if (int32_t code = generator_->NormalizeBooleanArgument(d.operationCode, copy, input)) {
                Fail(code);
                return nullptr;
            }
        }
    }
    // Filled only now: making the copies may emit operations of their own.
    CodegenValueList& list = arguments_;
    list.clear();
    if (argumentList)
        for (CodegenValue* copy : operandCopies) list.push_back(*copy);
    auto operand = [&](size_t i) { return i < operandCopies.size() ? operandCopies[i] : nullptr; };
    int32_t status = 0;
    switch (d.operationClass) {
        case kClassUnaryOperation:
            status = generator_->EmitUnaryOperation(d.operationCode, resultCopy, operand(0));
            break;
        case kClassBinaryOperation:
            status = generator_->EmitBinaryOperation(d.operationCode, resultCopy, operand(0),
                                                     operand(1));
            break;
        case kClassTernaryOperation:
            status = generator_->EmitTernaryOperation(d.operationCode, resultCopy, operand(0),
                                                      operand(1), operand(2));
            break;
        case kClassBuiltinCall:
            status = generator_->EmitBuiltinCall(d.operationCode, resultCopy, &list);
            // Out arguments the built-in wrote are plain registers: nothing
            // to copy back.
            break;
        case kClassSampling: {
            // Projective forms whose divisor is not the last coordinate
            // component read it from where it is.
            if (list.size() > 1) {
                int32_t* selectors = list[1].selectors;
                if (d.samplingVariant == 1) selectors[1] = 3;
                if (d.samplingVariant == 2) selectors[2] = 3;
                if (d.samplingVariant == 3) selectors[3] = 2;
            }
            SamplingCallInfo info;
            info.hasConstantOffset = d.flag;
            info.offsetsOperand = d.constantArgument;
            if (target != nullptr && target->kind == kValueColumn) {
                // A matrix column receives the four sampled components
                // through a vec4, which the caller stores.
                GlslType vec4;
                GlslType::Construct(&vec4, 0, kBasicFloat, kQualTemporary, 4, 1, 0);
                if (d.resultType != nullptr) vec4.precision = d.resultType->precision;
                result = target = MakeTemporary(&vec4);
                if (target == nullptr) return nullptr;
                NormaliseUnusedSwizzles(target);
                resultCopy = copies.Copy(target);
            }
            status = generator_->EmitSampling(d.operationCode, &info, resultCopy, &list);
            break;
        }
        case kClassLoweredOperation:
            status = generator_->EmitImageOperation(d.operationCode, resultCopy, &list);
            break;
        case kClassAtomicCounter:
            status = resultCopy == nullptr || operand(0) == nullptr
                         ? kBackEndBadArgument
                         : generator_->EmitAtomicCounterOperation(d.operationCode, resultCopy,
                                                                  operand(0));
            break;
        case kClassAtomicMemory:
            status = resultCopy == nullptr ? kBackEndBadArgument
                                           : generator_->EmitAtomicMemoryOperation(
                                                 d.operationCode, resultCopy, &list);
            break;
        case kClassBarrier:
            status = generator_->EmitBarrier(d.operationCode);
            break;
        default:
            status = kBackEndBadArgument;
            break;
    }
    if (status != 0) {
        Fail(status);
        return nullptr;
    }
    return result;
}

namespace {

bool IndexedOrChained(const ExpressionValue* v) {
    return v != nullptr && (v->VertexIndex() != nullptr || v->BlockIndex() != nullptr ||
                            v->ArrayIndex() != nullptr || v->RowIndex() != nullptr ||
                            v->ElementIndex() != nullptr || v->BaseValue() != nullptr);
}

}  // namespace

// An index that is itself indexed (a[b[i]]) is computed into an int
// temporary first, so the generator sees only plain index registers.
void CodeEmissionTraverser::MaterializeIndexOperands(ExpressionValue* v, bool withBlock) {
    if (IndexedOrChained(v->VertexIndex()))
        v->SetVertexIndex(MaterializeIndexValue(v->VertexIndex()));
    if (withBlock && IndexedOrChained(v->BlockIndex()))
        v->SetBlockIndex(MaterializeIndexValue(v->BlockIndex()));
    if (IndexedOrChained(v->ArrayIndex())) v->SetArrayIndex(MaterializeIndexValue(v->ArrayIndex()));
    if (IndexedOrChained(v->ElementIndex()))
        v->SetElementIndex(MaterializeIndexValue(v->ElementIndex()));
    if (IndexedOrChained(v->RowIndex())) v->SetRowIndex(MaterializeIndexValue(v->RowIndex()));
}

void CodeEmissionTraverser::FlattenIndexValues(ExpressionValue* value) {
    for (ExpressionValue* v = value; v != nullptr && errorCode == 0; v = v->BaseValue())
        MaterializeIndexOperands(v, true);
}

ExpressionValue* CodeEmissionTraverser::MaterializeIndexValue(ExpressionValue* index) {
    // The index's own block index stays where it is.
    MaterializeIndexOperands(index, false);
    if (IndexedOrChained(index->BaseValue())) FlattenIndexValues(index->BaseValue());
    GlslType type = intType_;
    type.precision = static_cast<int32_t>(index->precision);
    ExpressionValue* temporary = MakeTemporary(&type);
    if (temporary != nullptr) Assign(temporary, index);
    return temporary;
}

void CodeEmissionTraverser::FlushPendingIncrements() {
    // Called after every statement and argument; most have none.
    if (pendingIncrements_.empty()) return;
    auto entries = std::move(pendingIncrements_);
    pendingIncrements_.clear();
    for (auto& [number, entry] : entries) {
        if (entry.count != 0 && errorCode == 0) {
            ExpressionValue* step = ExpressionValue::CreateIntConstant(&values, 0);
            const int32_t basic = ValueBasicType(entry.value);
            if (step != nullptr && basic != kBasicBool) {
                if (basic == kBasicFloat) {
                    const float f = static_cast<float>(entry.count);
                    step->SetFloatImmediates(1, &f);
                } else if (basic == kBasicDouble) {
                    const double v = entry.count;
                    step->SetDoubleImmediates(1, &v);
                } else {
                    step->SetIntImmediates(1, &entry.count);
                }
                OperationDescriptor add = Control(34, kFormCompoundAssign, kClassBinaryOperation);
                add.resultType = entry.value->type;
                EmitOperation(add, entry.value, {entry.value, step});
            }
            ExpressionValue::Destroy(step);
        }
        ExpressionValue::Destroy(entry.value);
    }
}

void CodeEmissionTraverser::EmitControl(int32_t code) {
    if (errorCode == 0) Store(generator_->EmitControlFlow(code));
}

void CodeEmissionTraverser::EmitTest(int32_t code, ExpressionValue* value) {
    if (value == nullptr) {
        Fail(kBackEndBadArgument);
        return;
    }
    EmitOperation(Control(code, kFormNoValue, kClassBinaryOperation), nullptr,
                  {value, Zero(kBasicBool)});
}

void CodeEmissionTraverser::BeginTraversal(GlslNode*) {
    PrepareSubroutineValues();
    // Every non-array temporary of the register manager starts at zero.
    RegisterManager* manager = allocate_->registerManager;
    for (size_t i = 0; i < manager->temporaries.size() && errorCode == 0; ++i) {
        const VariableDescriptor& d = manager->temporaries[i].descriptor;
        if (d.elementCount > 1) continue;
        int32_t basic = kBasicFloat;
        switch (d.componentType) {
            case 0x1404:
                basic = kBasicInt;
                break;
            case 0x1405:
                basic = kBasicUint;
                break;
            case 0x1407:
                basic = kBasicBool;
                break;
            case 0x140A:
                basic = kBasicDouble;
                break;
            default:
                break;
        }
        if (basic == kBasicDouble || d.componentType == kTypeDouble) continue;
        GlslType type;
        GlslType::Construct(&type, 0, basic, kQualTemporary, std::max(d.vectorSize, 1),
                            std::max(d.rows, 1), 0);
        // The value goes before the type: it reads the type in place.
        ExpressionValue* v = ExpressionValue::CreateVariableOfLastingType(
            &values, kFirstTemporary + static_cast<uint32_t>(i), &type, std::string());
        if (v == nullptr) continue;
        if (v->kind == kValueMatrix) {
            for (int32_t c = 0; c < type.columns && errorCode == 0; ++c) {
                v->SetElementIndexConstant(c);
                Assign(v, Zero(basic));
            }
        } else {
            Assign(v, Zero(basic));
        }
        ExpressionValue::Destroy(v);
    }
    // A vertex shader reads its double-precision matrix attributes from
    // working copies, filled here element by element.
    if (stageKind_ != 0) return;
    for (const PairedRegisterRecord& r : preliminary_->doubleMatrixAttributes) {
        if (errorCode != 0 || r.firstRegister == 0 || r.secondRegister == 0) break;
        OperationDescriptor d;
        if (int32_t code = OperatorTable::Find(&tables_->binary, EOpAssign, r.secondType, &d)) {
            Fail(code);
            return;
        }
        ExpressionValue* attribute = ExpressionValue::CreateVariable(
            &values, static_cast<uint32_t>(r.firstRegister), r.firstType, nullptr, nullptr, r.name);
        ExpressionValue* working =
            ExpressionValue::CreateVariable(&values, static_cast<uint32_t>(r.secondRegister),
                                            r.secondType, nullptr, nullptr, r.name);
        const bool array = r.firstType != nullptr && r.firstType->arraySizes != nullptr &&
                           !r.firstType->arraySizes->empty();
        const int32_t elements = array ? std::max((*r.firstType->arraySizes)[0], 1) : 1;
        for (int32_t i = 0;
             i < elements && errorCode == 0 && attribute != nullptr && working != nullptr; ++i) {
            // Every element of an array is selected, the first too: the
            // whole array would be copied at once.
            if (array) {
                attribute->SetArrayIndexConstant(i);
                working->SetArrayIndexConstant(i);
            }
            if (ExpressionValue* extra = EmitOperation(d, working, {attribute}))
                ExpressionValue::Destroy(extra);
        }
        ExpressionValue::Destroy(attribute);
        ExpressionValue::Destroy(working);
    }
}

void CodeEmissionTraverser::EndTraversal() {
    if (errorCode == 0) WriteBackFragmentOutputs();
    // The called subroutine implementations follow main in the order of
    // their definitions, once per body number.
    emittingSubroutineBodies_ = true;
    const SubroutineTables& subroutines = preliminary_->subroutines;
    for (GlslAggregateNode* node : subroutines.implementationOrder) {
        for (int32_t id : subroutines.implementations.at(node).bodyIds) {
            if (errorCode != 0) return;
            currentBodyNumber_ = static_cast<uint32_t>(id);
            Walk(node, nullptr);
        }
    }
}

void* CodeEmissionTraverser::VisitSymbol(GlslSymbolNode* node, void* destination) {
    ExpressionValue* v = ExpressionValue::CreateVariableOfLastingType(
        &values, node->registerNumber, &node->type,
        node->name != nullptr ? std::string(node->name->data(), node->name->size()) : "");
    if (v == nullptr) {
        Fail(kBackEndNoSpace);
        return nullptr;
    }
    if (destination == nullptr) return v;
    Assign(static_cast<ExpressionValue*>(destination), v);
    ExpressionValue::Destroy(v);
    return nullptr;
}

std::vector<ExpressionValue*> CodeEmissionTraverser::ConstantComponents(
    const GlslConstantNode* node) {
    const GlslType& t = node->type;
    const int64_t n = ScalarComponentCount(t) * ArrayElementCount(t);
    std::vector<ExpressionValue*> components;
    if (node->values == nullptr) return components;
    for (int64_t k = 0; k < n; ++k) {
        ExpressionValue* c = ExpressionValue::CreateIntConstant(&values, 0);
        if (c == nullptr) {
            Fail(kBackEndNoSpace);
            break;
        }
        // Each entry carries its own basic type; unsigned components are
        // written as int words.
        const VokILconstUnion& v = node->values[k];
        switch (v.type != 0 ? v.type : t.basicType) {
            case kBasicFloat:
                c->SetFloatImmediates(1, &v.f);
                break;
            case kBasicInt:
            case kBasicUint:
                c->SetIntImmediates(1, &v.i);
                break;
            case kBasicBool:
                c->SetBoolImmediates(1, &v.b);
                break;
            case kBasicDouble:
                c->SetDoubleImmediates(1, &v.d);
                break;
            default:
                break;
        }
        c->SetPrecision(static_cast<uint32_t>(t.precision));
        components.push_back(c);
    }
    return components;
}

void* CodeEmissionTraverser::VisitConstant(GlslConstantNode* node, void* offered) {
    auto* destination = static_cast<ExpressionValue*>(offered);
    const GlslType& t = node->type;
    const bool dimensioned = (t.arraySizes != nullptr && !t.arraySizes->empty()) ||
                             (t.vertexArraySize != nullptr && !t.vertexArraySize->empty());
    ExpressionValue* result = nullptr;
    if (destination == nullptr) {
        if (!dimensioned && t.rows == 1 && !t.IsAggregate()) {
            ExpressionValue* immediate = ExpressionValue::FromConstantNode(&values, node);
            if (immediate == nullptr) Fail(kBackEndNoSpace);
            return immediate;
        }
        destination = result = MakeTemporary(&t);
        if (destination == nullptr) return nullptr;
    }
    const uint32_t kind = destination->kind;
    if (!destination->arrayIndexOpen &&
        (kind == kValueScalar || kind == kValueVector || kind == kValueColumn) && !dimensioned &&
        t.rows == 1 && !t.IsAggregate()) {
        ExpressionValue* immediate = ExpressionValue::FromConstantNode(&values, node);
        if (immediate == nullptr) {
            Fail(kBackEndNoSpace);
            return result;
        }
        Assign(destination, immediate);
        ExpressionValue::Destroy(immediate);
        return result;
    }
    if (kind != kValueScalar && kind != kValueVector && kind != kValueMatrix &&
        kind != kValueColumn && kind != kValueAggregate)
        return result;
    std::vector<ExpressionValue*> components = ConstantComponents(node);
    Distribute(destination, components);
    for (ExpressionValue* c : components) ExpressionValue::Destroy(c);
    return result;
}

void* CodeEmissionTraverser::VisitUnary(GlslUnaryNode* node, void* destination) {
    OperationDescriptor d;
    if (int32_t code = LookupUnaryOperation(&tables_->unary, node, &d)) {
        Fail(code);
        return nullptr;
    }
    ExpressionValue* operand = Walk(node->operand, nullptr);
    if (operand == nullptr) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    switch (node->op) {
        case EOpEmitStreamVertex:
        case EOpEndStreamPrimitive: {
            // A statement with the stream number as its one operand.
            FlattenIndexValues(operand);
            NormaliseUnusedSwizzles(operand);
            CodegenValue stream = *operand;
            stream.elementIndex = stream.secondIndex = stream.outerIndex = nullptr;
            stream.columnIndex = stream.componentIndex = stream.chainLink = nullptr;
            Store(generator_->EmitUnaryOperation(
                node->op == EOpEmitStreamVertex ? kEmitStreamVertex : kEndStreamPrimitive, nullptr,
                &stream));
            ExpressionValue::Destroy(operand);
            return nullptr;
        }
        case EOpPostIncrement:
        case EOpPostDecrement: {
            auto found = pendingIncrements_.find(operand->registerId);
            if (found == pendingIncrements_.end()) {
                ExpressionValue* copy = ExpressionValue::CreateCopy(operand);
                if (copy == nullptr) {
                    Fail(kBackEndNoSpace);
                    return operand;
                }
                // The copy is owned by the map, not by the live set's users.
                found = pendingIncrements_.emplace(operand->registerId, PendingIncrement{copy, 0})
                            .first;
            }
            found->second.count += node->op == EOpPostIncrement ? 1 : -1;
            return operand;
        }
        case EOpPreIncrement:
        case EOpPreDecrement:
            EmitOperation(d, operand, {operand, One(ValueBasicType(operand))});
            return operand;
        default: {
            ExpressionValue* result =
                EmitOperation(d, static_cast<ExpressionValue*>(destination), {operand});
            ExpressionValue::Destroy(operand);
            return result;
        }
    }
}

void* CodeEmissionTraverser::VisitBinary(GlslBinaryNode* node, void* offered) {
    auto* destination = static_cast<ExpressionValue*>(offered);
    OperationDescriptor d;
    if (int32_t code = LookupBinaryOperation(&tables_->binary, node, &d)) {
        Fail(code);
        return nullptr;
    }
    switch (d.form) {
        case kFormPlain:
        case kFormCompare: {
            ExpressionValue* left = Walk(node->left, nullptr);
            ExpressionValue* right = Walk(node->right, nullptr);
            if (errorCode != 0) return nullptr;
            if (node->op == EOpComma) {
                ExpressionValue::Destroy(left);
                return right;
            }
            const bool aggregates = d.form == kFormCompare && left != nullptr && right != nullptr &&
                                    (left->arrayIndexOpen || left->kind == kValueAggregate);
            const GlslTypedNode* l = node->left->AsTyped();
            const GlslTypedNode* r = node->right->AsTyped();
            const GlslType* types[2] = {l != nullptr ? &l->type : nullptr,
                                        r != nullptr ? &r->type : nullptr};
            ExpressionValue* operands[2] = {left, right};
            ExpressionValue* result =
                aggregates ? CompareAggregates(d, destination, left, right)
                           : EmitCallWithOutArguments(d, destination, operands, types);
            ExpressionValue::Destroy(operands[0]);
            ExpressionValue::Destroy(operands[1]);
            return result;
        }
        case kFormAssign: {
            ExpressionValue* left = Walk(node->left, nullptr);
            if (left == nullptr) return nullptr;
            ExpressionValue* right = Walk(node->right, left);
            if (right != nullptr && right != left) {
                Assign(left, right);
                ExpressionValue::Destroy(right);
            }
            return left;
        }
        case kFormCompoundAssign: {
            ExpressionValue* left = Walk(node->left, nullptr);
            ExpressionValue* right = Walk(node->right, nullptr);
            if (left == nullptr || right == nullptr) return left;
            // An operation that cannot write its destination in place
            // leaves its value in a temporary, stored here.
            ExpressionValue* value = EmitOperation(d, left, {left, right});
            if (value != nullptr && value != left) {
                Assign(left, value);
                ExpressionValue::Destroy(value);
            }
            ExpressionValue::Destroy(right);
            return left;
        }
        case kFormSwizzle: {
            ExpressionValue* left = Walk(node->left, nullptr);
            GlslAggregateNode* selectors =
                node->right != nullptr ? node->right->AsAggregate() : nullptr;
            if (left == nullptr || selectors == nullptr) return left;
            left->ComposeSwizzle(selectors->children);
            return left;
        }
        case kFormIndexConstant:
        case kFormIndexExpression: {
            // A matrix expression whose column, or an element of it, is
            // chosen at run time: the temporaries hold a matrix by rows, so
            // either index may address its registers relatively, which only
            // a temporary array allows.
            const bool runTime = node->op == EOpIndexIndirect || rowChosenAtRunTime_;
            rowChosenAtRunTime_ = false;
            GlslTypedNode* leftTyped = node->left != nullptr ? node->left->AsTyped() : nullptr;
            const auto isMatrix = [](const GlslTypedNode* t) {
                return t != nullptr && t->type.rows > 1 &&
                       (t->type.arraySizes == nullptr || t->type.arraySizes->empty());
            };
            const bool matrixLeft = isMatrix(leftTyped);
            GlslBinaryNode* column = node->left != nullptr ? node->left->AsBinary() : nullptr;
            if (!matrixLeft && column != nullptr && node->op == EOpIndexIndirect &&
                (column->op == EOpIndexDirect || column->op == EOpIndexIndirect) &&
                column->left != nullptr && isMatrix(column->left->AsTyped()))
                rowChosenAtRunTime_ = true;
            ExpressionValue* left = Walk(node->left, nullptr);
            rowChosenAtRunTime_ = false;
            if (left != nullptr && matrixLeft && runTime) left = IndexableMatrix(left);
            ExpressionValue* right = Walk(node->right, nullptr);
            if (left == nullptr || right == nullptr) return left;
            // gl_SampleMaskIn and gl_SampleMask have one element for every
            // sample count offered: a run-time index (evaluated above for its
            // side effects) can only name element 0 within range.
            if (node->op == EOpIndexIndirect && leftTyped != nullptr &&
                (leftTyped->type.qualifier == kQualSampleMaskIn ||
                 leftTyped->type.qualifier == kQualSampleMask)) {
                ExpressionValue::Destroy(right);
                right = ExpressionValue::CreateIntConstant(&values, 0);
                if (right == nullptr) return left;
            }
            // An index that leaves an array still to index is an outer level
            // of an array of arrays: it picks a run of the flattened elements.
            const bool arrayLevel = left->vertexIndexOpen == 0 && left->blockIndexOpen == 0 &&
                                    left->arrayIndexOpen != 0;
            if (arrayLevel && node->type.arraySizes != nullptr && !node->type.arraySizes->empty()) {
                IndexOuterArrayLevel(left, right, *node->type.arraySizes);
            } else if (left->arrayIndexIsBase != 0 && left->arrayIndexOpen != 0) {
                AddToArrayIndexBase(left, right);
            } else {
                left->AttachIndex(right);
            }
            if (node->type.arraySizes != nullptr) left->SetType(&node->type);
            return left;
        }
        case kFormMember: {
            ExpressionValue* left = Walk(node->left, nullptr);
            GlslConstantNode* member = node->right != nullptr ? node->right->AsConstant() : nullptr;
            if (left == nullptr || member == nullptr || member->values == nullptr) return left;
            uint32_t index = member->values[0].u;
            ExpressionValue* element = left->ArrayIndex();
            if (element != nullptr && left->type != nullptr &&
                left->type->basicType == kBasicStruct) {
                ExpressionValue* value = MemberValue(left, index);
                if (value == nullptr) Fail(kBackEndBadArgument);
                return value != nullptr ? value : left;
            }
            if (element != nullptr && element->registerId != 0 && left->kind == kValueAggregate &&
                left->type != nullptr && left->type->qualifier == kQualBuffer) {
                // A storage block of a block array chosen at run time: the
                // member of the first block, with the index choosing the
                // block's binding slot.
                ExpressionValue* block = ExpressionValue::CreateCopy(element);
                left->SetArrayIndex(nullptr);
                left->ClearArrayIndexOpen();
                ExpressionValue* value = left->CreateMemberValue(index);
                if (value == nullptr || block == nullptr) {
                    ExpressionValue::Destroy(block);
                    Fail(kBackEndBadArgument);
                    return left;
                }
                value->SetBlockIndex(block);
                return value;
            }
            if (element != nullptr) {
                // The elements of a block array are instances of their own,
                // numbered in order from the first.
                const int64_t count = BlockArrayElementCount(node->left);
                if (left->kind == kValueAggregate && element->registerId != 0 && count > 0 &&
                    left->type != nullptr && left->type->qualifier == kQualUniform) {
                    return SelectUniformBlockMember(node, left, index, static_cast<int32_t>(count));
                }
                if (left->kind != kValueAggregate || element->registerId != 0 ||
                    element->Word(0) >= static_cast<uint64_t>(std::max<int64_t>(count, 0))) {
                    Fail(kBackEndBadArgument);  // dynamic or out-of-range block index
                    return left;
                }
                left->registerId += element->Word(0);
                left->SetArrayIndex(nullptr);
                left->ClearArrayIndexOpen();
            }
            ExpressionValue* value = left->CreateMemberValue(index);
            if (value == nullptr) {
                Fail(kBackEndBadArgument);
                return left;
            }
            return value;
        }
        case kFormShortCircuit: {
            ExpressionValue* left = Walk(node->left, nullptr);
            if (left == nullptr) return nullptr;
            ExpressionValue* result = destination;
            if (result == nullptr) result = MakeTemporary(&boolType_);
            if (result == nullptr) return nullptr;
            const int32_t test = d.operationCode == 47   ? kIfNotEqual
                                 : d.operationCode == 48 ? kIfEqual
                                                         : -1;
            if (test < 0) return nullptr;
            EmitTest(test, left);
            ExpressionValue* right = Walk(node->right, nullptr);
            // A post-increment in the right operand happens only when it is
            // evaluated.
            FlushPendingIncrements();
            Assign(result, right);
            EmitControl(kElse);
            Assign(result, left);
            EmitControl(kEndIf);
            ExpressionValue::Destroy(left);
            ExpressionValue::Destroy(right);
            return destination == nullptr ? result : nullptr;
        }
        default:
            return nullptr;
    }
}

ExpressionValue* CodeEmissionTraverser::EmitBuiltinCall(GlslAggregateNode* node,
                                                        const OperationDescriptor& d,
                                                        ExpressionValue* destination,
                                                        const GlslNode* skipped) {
    InPlaceList<ExpressionValue*, kInPlaceOperands> arguments;
    InPlaceList<const GlslType*, kInPlaceOperands> types;
    for (GlslNode* child : node->children) {
        if (child == skipped) continue;
        arguments.push_back(Walk(child, nullptr));
        const GlslTypedNode* typed = child->AsTyped();
        types.push_back(typed != nullptr ? &typed->type : nullptr);
        FlushPendingIncrements();
    }
    ExpressionValue* result =
        errorCode == 0 ? EmitCallWithOutArguments(d, destination, arguments, types) : nullptr;
    for (ExpressionValue* a : arguments) ExpressionValue::Destroy(a);
    return result;
}

ExpressionValue* CodeEmissionTraverser::EmitCallWithOutArguments(
    const OperationDescriptor& d, ExpressionValue* destination,
    std::span<ExpressionValue*> arguments, std::span<const GlslType* const> types) {
    // An out argument written through a swizzle (ip.yw) is computed into a
    // temporary of its own shape and assigned after the call: the operation
    // writes its out values in the channels of its operands' order.
    InPlaceList<ExpressionValue*, kInPlaceOperands> swizzled, temporaries;
    for (size_t i = OutParameterOf(d); i < arguments.size(); ++i) {
        ExpressionValue* a = arguments[i];
        if (a == nullptr || types[i] == nullptr || a->IsIdentitySwizzle()) continue;
        ExpressionValue* temporary = MakeTemporary(types[i]);
        if (temporary == nullptr) break;  // failed: nothing is emitted
        swizzled.push_back(a);
        temporaries.push_back(temporary);
        arguments[i] = temporary;
    }
    ExpressionValue* result = errorCode == 0 ? EmitOperation(d, destination, arguments) : nullptr;
    for (size_t i = 0; i < swizzled.size(); ++i)
        if (errorCode == 0) Assign(swizzled[i], temporaries[i]);
    // The caller destroys the arguments it holds: the temporaries now, the
    // swizzled out arguments here.
    for (ExpressionValue* a : swizzled) ExpressionValue::Destroy(a);
    return result;
}

ExpressionValue* CodeEmissionTraverser::EmitConstructor(GlslAggregateNode* node,
                                                        ExpressionValue* destination) {
    InPlaceList<ExpressionValue*, kInPlaceOperands> sources;
    // Each argument and the copy it may be read from (the lists stay on
    // the stack of every nested constructor: eight in place).
    InPlaceList<ExpressionValue*, kInPlaceOperands> owned;
    GlslTypedNode* only = node->children.size() == 1 ? node->children[0]->AsTyped() : nullptr;
    if (only != nullptr) {
        ExpressionValue* v = Walk(only, nullptr);
        if (v == nullptr) return nullptr;
        owned.push_back(v);
        if (pendingIncrements_.empty() && only->type.rows == 1) {
            sources.push_back(v);
        } else {
            // A matrix argument or one with an increment still to come is
            // read from a copy.
            ExpressionValue* copy = MakeTemporary(&only->type);
            Assign(copy, v);
            FlushPendingIncrements();
            sources.push_back(copy);
            owned.push_back(copy);
        }
    } else {
        for (GlslNode* child : node->children) {
            if (errorCode != 0) break;
            ExpressionValue* v = Walk(child, nullptr);
            if (v == nullptr) continue;
            owned.push_back(v);
            // Each argument is isolated from the stores into the destination
            // and from the increments of later arguments; immediates and
            // this pass's own temporaries already are.
            GlslTypedNode* typed = child->AsTyped();
            if (v->registerId == 0 ||
                std::binary_search(temporaries_.begin(), temporaries_.end(), v->registerId) ||
                typed == nullptr) {
                sources.push_back(v);
            } else {
                ExpressionValue* copy = MakeTemporary(&typed->type);
                Assign(copy, v);
                sources.push_back(copy);
                owned.push_back(copy);
            }
            FlushPendingIncrements();
        }
    }
    ExpressionValue* result = nullptr;
    if (destination == nullptr) destination = result = MakeTemporary(&node->type);
    if (errorCode == 0 && destination != nullptr) Distribute(destination, sources);
    for (ExpressionValue* v : owned) ExpressionValue::Destroy(v);
    return result;
}

void* CodeEmissionTraverser::VisitAggregate(GlslAggregateNode* node, void* offered) {
    auto* destination = static_cast<ExpressionValue*>(offered);
    switch (node->op) {
        case EOpNull:  // declarations without initialisers
        case EOpSequence:
        case 3: {
            ExpressionValue* last = nullptr;
            for (GlslNode* child : node->children) {
                if (errorCode != 0) break;
                ExpressionValue::Destroy(last);
                last = Walk(child, nullptr);
                FlushPendingIncrements();
            }
            if (node->op == 3) return last;
            ExpressionValue::Destroy(last);
            return nullptr;
        }
        case EOpFunctionDefinition: {
            const std::string name(node->name.data(), node->name.size());
            if (name != "main(") return nullptr;
            CodeEmissionTraverserBase::VisitAggregate(node, nullptr);
            return nullptr;
        }
        case EOpParameters:
            return nullptr;
        case EOpSubroutineCall:
            return EmitSubroutineCall(node, destination);
        case EOpCallCopyBack:
            return EmitCallCopyBack(node);
        case EOpEmitVertex:
            EmitControl(kEmitVertex);
            return nullptr;
        case EOpEndPrimitive:
            EmitControl(kEndPrimitive);
            return nullptr;
        case EOpBeginFragmentShaderOrdering:
            // Its status is not kept: a target without ordering ignores it.
            generator_->EmitFragmentShaderOrdering(284, nullptr);
            return nullptr;
        case EOpSubroutineDefinition:
            if (emittingSubroutineBodies_) EmitSubroutineBody(node);
            return nullptr;
        default:
            break;
    }
    if (node->op >= EOpConstructInt && node->op <= 218) return EmitConstructor(node, destination);
    OperationDescriptor d;
    if (int32_t code = LookupAggregateOperation(&tables_->functions, node, &d)) {
        Fail(code);
        return nullptr;
    }
    const std::string_view name(node->name.data(), node->name.size());
    if (node->op == EOpFunctionCall && name == "ftransform(") return EmitFtransform(destination);
    if (node->op == EOpFunctionCall && name.find("textureGatherOffsets(") != std::string_view::npos)
        return EmitTextureGatherOffsets(node, d, destination);
    if (node->op == EOpFunctionCall) {
        if (const FunctionRecord* callee = preliminary_->functions.Find(name))
            return InlineFunctionCall(node, *callee, destination);
    }
    if (d.operationCode < 0) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    return EmitBuiltinCall(node, d, destination);
}

// ftransform() is the product of the registers of
// gl_ModelViewProjectionMatrix and gl_Vertex the allocate pass registered.
ExpressionValue* CodeEmissionTraverser::EmitFtransform(ExpressionValue* destination) {
    GlslType matrix, vertex;
    GlslType::Construct(&matrix, 0, kBasicFloat, kQualUniform, 4, 4, 0);
    GlslType::Construct(&vertex, 0, kBasicFloat, kQualAttribute, 4, 1, 0);
    OperationDescriptor d;
    const GlslType* resultType =
        destination != nullptr && destination->type != nullptr ? destination->type : &vertex;
    if (int32_t code = OperatorTable::Find(&tables_->binary, EOpMul, resultType, &d)) {
        Fail(code);
        return nullptr;
    }
    ExpressionValue* m =
        ExpressionValue::CreateVariable(&values, allocate_->modelViewProjectionRegister, &matrix,
                                        nullptr, nullptr, "gl_ModelViewProjectionMatrix");
    ExpressionValue* v = ExpressionValue::CreateVariable(&values, allocate_->vertexRegister,
                                                         &vertex, nullptr, nullptr, "gl_Vertex");
    ExpressionValue* result = nullptr;
    if (m == nullptr || v == nullptr || m->registerId == 0 || v->registerId == 0)
        Fail(m == nullptr || v == nullptr ? kBackEndNoSpace : kBackEndBadArgument);
    else
        result = EmitOperation(d, destination, {m, v});
    ExpressionValue::Destroy(m);
    ExpressionValue::Destroy(v);
    return result;
}

// The constant offsets array of textureGatherOffsets travels in the
// descriptor, not as an operand.
ExpressionValue* CodeEmissionTraverser::EmitTextureGatherOffsets(GlslAggregateNode* node,
                                                                 OperationDescriptor d,
                                                                 ExpressionValue* destination) {
    static const size_t kOffsetsArgument[4] = {2, 2, 3, 3};
    const size_t at = d.operationCode >= 204 && d.operationCode <= 207
                          ? kOffsetsArgument[d.operationCode - 204]
                          : 0;
    GlslNode* skipped = nullptr;
    if (at < node->children.size() && node->children[at] != nullptr) {
        GlslNode* argument = node->children[at];
        GlslNode* constant = argument->AsConstant();
        if (constant == nullptr && argument->AsSymbol() != nullptr &&
            argument->AsSymbol()->candidateLink != nullptr)
            constant = argument->AsSymbol()->candidateLink->AsConstant();
        if (constant != nullptr) {
            d.constantArgument = constant;
            skipped = argument;
        }
    }
    return EmitBuiltinCall(node, d, destination, skipped);
}

void* CodeEmissionTraverser::VisitSelection(GlslSelectionNode* node, void* offered) {
    auto* destination = static_cast<ExpressionValue*>(offered);
    const bool hasValue = node->type.basicType != kBasicVoid;
    ExpressionValue* result = nullptr;
    if (destination == nullptr && hasValue) destination = result = MakeTemporary(&node->type);
    if (GlslAggregateNode* c = node->condition->AsAggregate(); c != nullptr && c->op == EOpSequence)
        c->op = 3;
    ExpressionValue* condition = Walk(node->condition, nullptr);
    FlushPendingIncrements();
    GlslBinaryNode* comparison = node->condition->AsBinary();
    const bool isComparison = comparison != nullptr && comparison->op >= 50 && comparison->op <= 58;
    EmitTest(isComparison ? kIfNotEqualComparison : kIfNotEqual, condition);
    // A store through the destination's swizzle uses it up: each branch
    // stores through the swizzle the selection was given.
    const SwizzleEntries swizzle =
        destination != nullptr ? destination->GetSwizzle() : SwizzleEntries{};
    for (GlslNode* branch : {node->trueBranch, node->falseBranch}) {
        if (branch == nullptr) continue;
        if (branch == node->falseBranch) EmitControl(kElse);
        if (destination != nullptr) destination->SetSwizzle(swizzle);
        ExpressionValue* v = Walk(branch, destination);
        if (v != nullptr && destination != nullptr && hasValue && v != destination)
            Assign(destination, v);
        if (v != destination) ExpressionValue::Destroy(v);
        FlushPendingIncrements();
    }
    EmitControl(kEndIf);
    ExpressionValue::Destroy(condition);
    return result;
}

namespace {

// Whether a continue of this loop's body (not of a loop nested in it) lies
// inside a switch. Only statements are visited, with a stack of their own.
bool ContinuesInsideSwitch(GlslNode* body) {
    std::vector<std::pair<GlslNode*, bool>> open;
    open.emplace_back(body, false);
    while (!open.empty()) {
        auto [node, inSwitch] = open.back();
        open.pop_back();
        if (node == nullptr) continue;
        switch (node->GetKind()) {
            case kNodeAggregate:
                for (GlslNode* child : static_cast<GlslAggregateNode*>(node)->children)
                    open.emplace_back(child, inSwitch);
                break;
            case kNodeSelection: {
                auto* s = static_cast<GlslSelectionNode*>(node);
                open.emplace_back(s->trueBranch, inSwitch);
                open.emplace_back(s->falseBranch, inSwitch);
                break;
            }
            case kNodeSwitch:
                open.emplace_back(static_cast<GlslSwitchNode*>(node)->body, true);
                break;
            case kNodeBranch:
                if (inSwitch && static_cast<GlslBranchNode*>(node)->op == EOpContinue) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

void* CodeEmissionTraverser::VisitLoop(GlslLoopNode* node, void*) {
    loopConditions_.push_back(node->testFirst ? nullptr : node->test);
    loopTerminals_.push_back(node->terminal);
    ExpressionValue* exitFlag = nullptr;
    if (!node->testFirst && node->test != nullptr && ContinuesInsideSwitch(node->body)) {
        // Cleared on every entry: an enclosing loop may run this one again.
        exitFlag = MakeTemporary(&boolType_);
        Assign(exitFlag, Zero(kBasicBool));
    }
    loopSwitchDepths_.push_back(0);
    loopExitFlags_.push_back(exitFlag);
    EmitControl(kLoopBegin);
    if (node->testFirst) {
        if (node->test != nullptr) {
            ExpressionValue* c = Walk(node->test, nullptr);
            FlushPendingIncrements();
            EmitTest(kConditionalBreak, c);
            ExpressionValue::Destroy(c);
        }
        for (GlslNode* part : {node->body, node->terminal}) {
            if (part == nullptr) continue;
            ExpressionValue::Destroy(Walk(part, nullptr));
            FlushPendingIncrements();
        }
    } else {
        if (node->body != nullptr) {
            ExpressionValue::Destroy(Walk(node->body, nullptr));
            FlushPendingIncrements();
        }
        if (node->test != nullptr) {
            ExpressionValue* c = Walk(node->test, nullptr);
            FlushPendingIncrements();
            EmitTest(kIfEqual, c);
            EmitControl(kBreak);
            EmitControl(kEndIf);
            ExpressionValue::Destroy(c);
        }
    }
    EmitControl(kLoopEnd);
    loopConditions_.pop_back();
    loopTerminals_.pop_back();
    loopSwitchDepths_.pop_back();
    loopExitFlags_.pop_back();
    ExpressionValue::Destroy(exitFlag);
    BreakOnReturnFlag();
    return nullptr;
}

void CodeEmissionTraverser::BreakOnReturnFlag() {
    if (returnFlags_.empty()) return;
    EmitTest(kIfNotEqual, returnFlags_.back());
    EmitControl(kBreak);
    EmitControl(kEndIf);
}

namespace {

// The symbol an argument expression is based on: down the left operands of
// binary nodes.
const GlslSymbolNode* BaseSymbol(const GlslNode* node) {
    while (node != nullptr) {
        if (const GlslSymbolNode* s = const_cast<GlslNode*>(node)->AsSymbol()) return s;
        const GlslBinaryNode* b = const_cast<GlslNode*>(node)->AsBinary();
        if (b == nullptr) return nullptr;
        node = b->left;
    }
    return nullptr;
}

bool IsOutQualifier(int32_t q) {
    return q == kQualParamOut || q == kQualParamInOut;
}

}  // namespace

void CollectWrittenArgumentName(const GlslNode* argument, std::set<std::string>* names) {
    const GlslSymbolNode* base = BaseSymbol(argument);
    if (base == nullptr || !IsOutQualifier(base->type.qualifier) || base->name == nullptr) return;
    // The expression itself, or a direct index, member or swizzle of the
    // symbol, or one or two direct indexes deep.
    auto* node = const_cast<GlslNode*>(argument);
    bool shaped = node->AsSymbol() != nullptr;
    if (const GlslBinaryNode* b = node->AsBinary()) {
        const GlslNode* left = b->left;
        for (int depth = 0; depth < 3 && left != nullptr && !shaped; ++depth) {
            if (const_cast<GlslNode*>(left)->AsSymbol() != nullptr) {
                shaped = depth == 0 ? (b->op == EOpIndexDirect || b->op == EOpIndexDirectStruct ||
                                       b->op == EOpVectorSwizzle)
                                    : true;
                break;
            }
            const GlslBinaryNode* inner = const_cast<GlslNode*>(left)->AsBinary();
            if (inner == nullptr || inner->op != EOpIndexDirect) break;
            left = inner->left;
        }
    }
    if (shaped) names->insert(std::string(base->name->data(), base->name->size()));
}

bool CodeEmissionTraverser::CanBindArgument(const GlslSymbolNode* parameter,
                                            const ExpressionValue* argument,
                                            const GlslNode* argumentNode,
                                            const FunctionRecord& callee, uint8_t parametersWritten,
                                            bool nameWritten, bool unique) const {
    if (parameter == nullptr || argument == nullptr) return false;
    // An opaque value cannot be copied, and nothing can write it: the
    // parameter stands for the argument, element index and all. A structure
    // holding one is bound only while the callee leaves it unwritten.
    if (HoldsOpaqueType(parameter->type))
        return argument->registerId != 0 &&
               (parameter->type.basicType != kBasicStruct || parameter->notWritten != 0);
    if (nameWritten) return false;
    if (!pendingIncrements_.empty() || argument->registerId == 0) return false;
    const GlslType* type = argument->type;
    if (type == nullptr) return false;
    static constexpr int32_t kPerVertexInputs[] = {4, 6, 8, 25, 27, 29, 31};
    if ((stageKind_ == 1 || stageKind_ == 2) &&
        std::find(std::begin(kPerVertexInputs), std::end(kPerVertexInputs), type->qualifier) !=
            std::end(kPerVertexInputs))
        return false;
    if (argument->vertexIndexOpen || argument->isFunctionResult ||
        argument->RowIndex() != nullptr || argument->ElementIndex() != nullptr ||
        !argument->IsIdentitySwizzle() || type->basicType == kBasicDouble || type->rows > 1)
        return false;
    // The callee reaches the variable itself (directly or through its
    // calls): a parameter bound to it would change under the callee.
    const GlslSymbolNode* base = BaseSymbol(argumentNode);
    if (base == nullptr || callee.referencedSymbols.count(base->symbolId) != 0) return false;
    const bool wholeArray = type->arraySizes != nullptr && !type->arraySizes->empty() &&
                            argument->ArrayIndex() == nullptr;
    if (parametersWritten == 0 && !wholeArray && argument->ArrayIndex() == nullptr &&
        argument->BlockIndex() == nullptr)
        return true;
    const bool samplers = type->basicType >= 7 && type->basicType <= 47 &&
                          parameter->type.basicType >= 7 && parameter->type.basicType <= 47;
    const bool vector = type->columns > 1 && type->rows == 1;
    return parameter->notWritten != 0 && (GlslType::Equals(type, &parameter->type) || samplers) &&
           !vector && unique;
}

// The run-time indexes of an argument bound to a parameter, or written back
// after the call, are read into temporaries of their own before the call: the
// callee, or an increment pending from the argument list, may change the
// variables they come from, and the write back goes to the element the
// argument named when it was evaluated.
void CodeEmissionTraverser::HoldArgumentIndexes(ExpressionValue* argument) {
    auto held = [&](ExpressionValue* index) -> ExpressionValue* {
        if (index == nullptr || index->registerId == 0 ||
            std::binary_search(temporaries_.begin(), temporaries_.end(), index->registerId))
            return nullptr;
        const bool registers = index->countsRegisters;
        ExpressionValue* copy = MaterializeIndexValue(index);
        if (copy == nullptr) {
            Fail(kBackEndNoSpace);
            return nullptr;
        }
        copy->countsRegisters = registers;
        return copy;
    };
    for (ExpressionValue* v = argument; v != nullptr && errorCode == 0; v = v->BaseValue()) {
        if (ExpressionValue* index = held(v->ArrayIndex())) {
            const uint8_t open = v->arrayIndexOpen, isBase = v->arrayIndexIsBase;
            const uint32_t step = v->arrayIndexStep;
            v->SetArrayIndex(index);
            v->arrayIndexOpen = open;
            v->arrayIndexIsBase = isBase;
            v->arrayIndexStep = step;
        }
        if (ExpressionValue* index = errorCode == 0 ? held(v->ElementIndex()) : nullptr)
            v->SetElementIndex(index);
        if (ExpressionValue* index = errorCode == 0 ? held(v->RowIndex()) : nullptr) {
            // A new row index resets the selection: the argument keeps its own.
            const SwizzleEntries selection = v->GetSwizzle();
            v->SetRowIndex(index);
            v->SetSwizzle(selection);
        }
    }
}

ExpressionValue* CodeEmissionTraverser::EmitCallCopyBack(GlslAggregateNode* node) {
    if (node->children.empty()) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    // The copies' targets first, their indexes held across the call (an
    // increment among them takes effect with the call's own arguments'); the
    // value of the call in a temporary of its own, not in a destination one
    // of the copies may write.
    std::vector<std::pair<GlslBinaryNode*, ExpressionValue*>> copies;
    for (size_t i = 1; i < node->children.size() && errorCode == 0; ++i) {
        GlslBinaryNode* copy =
            node->children[i] != nullptr ? node->children[i]->AsBinary() : nullptr;
        if (copy == nullptr || copy->op != EOpAssign) {
            Fail(kBackEndBadArgument);
            break;
        }
        ExpressionValue* target = Walk(copy->left, nullptr);
        if (target != nullptr) HoldArgumentIndexes(target);
        copies.emplace_back(copy, target);
    }
    ExpressionValue* value = errorCode == 0 ? Walk(node->children[0], nullptr) : nullptr;
    for (auto& [copy, target] : copies) {
        if (target != nullptr && errorCode == 0) {
            ExpressionValue* converted = Walk(copy->right, target);
            if (converted != nullptr && converted != target) Assign(target, converted);
            if (converted != target) ExpressionValue::Destroy(converted);
        }
        ExpressionValue::Destroy(target);
    }
    return value;
}

void CodeEmissionTraverser::BindOpaqueMembers(ExpressionValue* parameter, ExpressionValue* argument,
                                              MemberBindings* bound) {
    const int32_t count = MemberCount(parameter);
    for (int32_t k = 0; k < count && errorCode == 0; ++k) {
        const auto member = static_cast<uint32_t>(k);
        ExpressionValue* to = MemberValue(parameter, member);
        if (to == nullptr || to->type == nullptr) {
            Fail(kBackEndBadArgument);
            ExpressionValue::Destroy(to);
            return;
        }
        // The argument's member read from a copy of the argument, which it
        // owns as its base and keeps while it is bound.
        const bool opaque = HoldsOpaqueType(*to->type);
        ExpressionValue* source = opaque ? ExpressionValue::CreateCopy(argument) : argument;
        ExpressionValue* from = source != nullptr ? MemberValue(source, member) : nullptr;
        if (from == nullptr) {
            Fail(kBackEndBadArgument);
        } else if (!opaque) {
            Assign(to, from);
            from->SetBaseValue(nullptr);
            ExpressionValue::Destroy(from);
        } else if (to->type->basicType == kBasicStruct) {
            BindOpaqueMembers(to, from, bound);
            ExpressionValue::Destroy(from);
        } else {
            HoldArgumentIndexes(from);
            values.BindArgumentValue(to->registerId, from);
            bound->emplace_back(to->registerId, from);
        }
        to->SetBaseValue(nullptr);
        ExpressionValue::Destroy(to);
    }
}

ExpressionValue* CodeEmissionTraverser::InlineFunctionCall(GlslAggregateNode* call,
                                                           const FunctionRecord& record,
                                                           ExpressionValue* destination) {
    const FunctionRecord* callee = &record;
    if (callee->body == nullptr) {
        Fail(kBackEndBadArgument);
        return nullptr;
    }
    const FunctionCallSite* site = callee->FindCallSite(call);
    GlslAggregateNode* saved = currentInlineCall_;
    currentInlineCall_ = call;
    // Arguments: bound where the preliminary pass found the parameter only
    // read from a variable argument, else copied in (out parameters get
    // nothing).
    const size_t count = callee->parameters != nullptr
                             ? std::min(callee->parameters->size(), call->children.size())
                             : 0;
    InPlaceList<ExpressionValue*, kInPlaceOperands> arguments(count);
    InPlaceList<uint8_t, kInPlaceOperands> bound(count);
    MemberBindings memberBindings;
    // What the callee's own calls write through its out and inout
    // parameters.
    std::set<std::string> written;
    for (const GlslAggregateNode* inner : callee->outgoingCalls)
        for (const GlslNode* argument : inner->children)
            CollectWrittenArgumentName(argument, &written);
    // A parameter's value reads the parameter node's type in place.
    auto parameterValue = [&](GlslSymbolNode* p) {
        return ExpressionValue::CreateVariableOfLastingType(
            &values, p->registerNumber, &p->type,
            p->name != nullptr ? std::string(p->name->data(), p->name->size()) : std::string());
    };
    for (size_t i = 0; i < count && errorCode == 0; ++i) {
        GlslSymbolNode* p =
            (*callee->parameters)[i] != nullptr ? (*callee->parameters)[i]->AsSymbol() : nullptr;
        arguments[i] = Walk(call->children[i], nullptr);
        if (p == nullptr || arguments[i] == nullptr) continue;
        const bool byte = site != nullptr && i < site->bindings.size() && site->bindings[i] != 0;
        const std::string name =
            p->name != nullptr ? std::string(p->name->data(), p->name->size()) : std::string();
        const bool unique =
            std::count(call->children.begin(), call->children.end(), call->children[i]) == 1;
        if (byte || CanBindArgument(p, arguments[i], call->children[i], *callee,
                                    call->laterFlags[1], written.count(name) != 0, unique)) {
            if (HoldsOpaqueType(p->type)) HoldArgumentIndexes(arguments[i]);
            values.BindArgumentValue(p->registerNumber, arguments[i]);
            bound[i] = 1;
        } else if (HoldsOpaqueType(p->type)) {
            // A structure the callee writes: its own copy of the data, its
            // opaque members bound to the argument's.
            ExpressionValue* v = parameterValue(p);
            if (IsOutQualifier(p->type.qualifier))
                Fail(kBackEndBadArgument);
            else if (v == nullptr)
                Fail(kBackEndNoSpace);
            else
                BindOpaqueMembers(v, arguments[i], &memberBindings);
            ExpressionValue::Destroy(v);
        } else if (p->type.qualifier == kQualParamInOut) {
            // Reading the argument reshapes its value: the write back after
            // the call starts from a copy of it as it was.
            HoldArgumentIndexes(arguments[i]);
            ExpressionValue* v = parameterValue(p);
            ExpressionValue* read = ExpressionValue::CreateCopy(arguments[i]);
            if (read == nullptr) Fail(kBackEndNoSpace);
            Assign(v, read);
            ExpressionValue::Destroy(read);
            ExpressionValue::Destroy(v);
        } else if (p->type.qualifier != kQualParamOut) {
            ExpressionValue* v = parameterValue(p);
            Assign(v, arguments[i]);
            ExpressionValue::Destroy(v);
        } else {
            HoldArgumentIndexes(arguments[i]);
        }
        FlushPendingIncrements();
    }
    ExpressionValue* result = nullptr;
    const bool hasValue = call->type.basicType != kBasicVoid;
    if (hasValue) {
        if (destination == nullptr) destination = result = MakeTemporary(&call->type);
        returnValues_.push_back(destination);
    }
    ExpressionValue* flag = nullptr;
    if (call->laterFlags[0] != 0) {
        flag = MakeTemporary(&boolType_);
        Assign(flag, Zero(kBasicBool));
        returnFlags_.push_back(flag);
        EmitControl(kOneTripLoopBegin);
    }
    ExpressionValue::Destroy(Walk(callee->body, nullptr));
    FlushPendingIncrements();
    if (flag != nullptr) {
        EmitControl(kBreak);
        EmitControl(kOneTripLoopEnd);
        returnFlags_.pop_back();
        ExpressionValue::Destroy(flag);
    }
    if (hasValue) returnValues_.pop_back();
    for (size_t i = 0; i < count; ++i) {
        GlslSymbolNode* p =
            (*callee->parameters)[i] != nullptr ? (*callee->parameters)[i]->AsSymbol() : nullptr;
        if (p != nullptr && bound[i]) {
            values.UnbindArgumentValue(p->registerNumber);
        } else if (p != nullptr && arguments[i] != nullptr &&
                   (p->type.qualifier == kQualParamOut || p->type.qualifier == kQualParamInOut)) {
            ExpressionValue* v = parameterValue(p);
            Assign(arguments[i], v);
            ExpressionValue::Destroy(v);
        }
        ExpressionValue::Destroy(arguments[i]);
    }
    for (const auto& [number, member] : memberBindings) {
        values.UnbindArgumentValue(number);
        ExpressionValue::Destroy(member);
    }
    currentInlineCall_ = saved;
    return result;
}

void* CodeEmissionTraverser::VisitBranch(GlslBranchNode* node, void*) {
    switch (node->op) {
        case EOpKill:
            EmitControl(kDiscard);
            break;
        case EOpBreak:
            EmitControl(kBreak);
            break;
        case EOpContinue:
            if (!loopConditions_.empty() && loopConditions_.back() != nullptr) {
                ExpressionValue* c = Walk(loopConditions_.back(), nullptr);
                FlushPendingIncrements();
                EmitTest(kIfEqual, c);
                // Inside a switch the break leaves the switch alone: the
                // flag makes the enclosing switches' ends leave the loop.
                if (loopSwitchDepths_.back() > 0 && loopExitFlags_.back() != nullptr)
                    Assign(loopExitFlags_.back(), One(kBasicBool));
                EmitControl(kBreak);
                EmitControl(kEndIf);
                ExpressionValue::Destroy(c);
            }
            if (!loopTerminals_.empty() && loopTerminals_.back() != nullptr) {
                ExpressionValue::Destroy(Walk(loopTerminals_.back(), nullptr));
                FlushPendingIncrements();
            }
            EmitControl(kContinue);
            break;
        case EOpReturn:
            if (node->expression != nullptr) {
                ExpressionValue* v = Walk(node->expression, nullptr);
                if (v != nullptr && !returnValues_.empty()) Assign(returnValues_.back(), v);
                ExpressionValue::Destroy(v);
                FlushPendingIncrements();
            }
            if (!returnValues_.empty() && returnValues_.back()->isFunctionResult) {
                EmitControl(kSubroutineReturn);
            } else if (currentInlineCall_ == nullptr) {
                WriteBackFragmentOutputs();
                EmitControl(kMainReturn);
            } else if (currentInlineCall_->laterFlags[0] != 0 && !returnFlags_.empty()) {
                Assign(returnFlags_.back(), One(kBasicBool));
                EmitControl(kBreak);
            }
            break;
        default:
            break;
    }
    return nullptr;
}

// A member of a uniform block array's element chosen at run time. Each
// element is a block of its own buffer, so the index picks the buffer: a
// switch on it copies the member of the chosen element into a temporary
// (structures and their arrays member by member, from their layout
// distances in the block).
ExpressionValue* CodeEmissionTraverser::SelectUniformBlockMember(GlslBinaryNode* node,
                                                                 ExpressionValue* left,
                                                                 uint32_t member, int32_t count) {
    ExpressionValue* selector = ExpressionValue::CreateCopy(left->ArrayIndex());
    ExpressionValue* result = selector != nullptr ? MakeTemporary(&node->type) : nullptr;
    if (result == nullptr) {
        ExpressionValue::Destroy(selector);
        Fail(kBackEndBadArgument);
        return left;
    }
    left->SetArrayIndex(nullptr);
    left->ClearArrayIndexOpen();
    EmitOperation(Control(kSwitch, kFormNoValue, kClassUnaryOperation), nullptr, {selector});
    for (int32_t e = 0; e < count && errorCode == 0; ++e) {
        ExpressionValue* label = ExpressionValue::CreateIntConstant(&values, e);
        ExpressionValue* block = ExpressionValue::CreateCopy(left);
        if (label == nullptr || block == nullptr) {
            ExpressionValue::Destroy(label);
            ExpressionValue::Destroy(block);
            Fail(kBackEndNoSpace);
            break;
        }
        EmitOperation(Control(kCase, kFormNoValue, kClassUnaryOperation), nullptr, {label});
        block->registerId += static_cast<uint32_t>(e);
        // The member value owns the block value it is taken from.
        ExpressionValue* value = block->CreateMemberValue(member);
        if (value == nullptr) {
            ExpressionValue::Destroy(block);
            Fail(kBackEndBadArgument);
        } else {
            Assign(result, value);
            EmitControl(kBreak);
            ExpressionValue::Destroy(value);
        }
        ExpressionValue::Destroy(label);
    }
    EmitControl(kEndSwitch);
    ExpressionValue::Destroy(selector);
    ExpressionValue::Destroy(left);
    return result;
}

void* CodeEmissionTraverser::VisitSwitch(GlslSwitchNode* node, void*) {
    ExpressionValue* selector = Walk(node->condition, nullptr);
    if (node->body != nullptr && selector != nullptr) {
        EmitOperation(Control(kSwitch, kFormNoValue, kClassUnaryOperation), nullptr, {selector});
        if (!loopSwitchDepths_.empty()) ++loopSwitchDepths_.back();
        ExpressionValue::Destroy(Walk(node->body, nullptr));
        EmitControl(kEndSwitch);
        if (!loopSwitchDepths_.empty()) {
            --loopSwitchDepths_.back();
            if (loopExitFlags_.back() != nullptr) {
                EmitTest(kIfNotEqual, loopExitFlags_.back());
                EmitControl(kBreak);
                EmitControl(kEndIf);
            }
        }
    }
    ExpressionValue::Destroy(selector);
    FlushPendingIncrements();
    BreakOnReturnFlag();
    return nullptr;
}

void* CodeEmissionTraverser::VisitCase(GlslCaseNode* node, void*) {
    if (node->expression == nullptr) {
        EmitControl(kDefault);
        return nullptr;
    }
    ExpressionValue* label = Walk(node->expression, nullptr);
    if (label != nullptr)
        EmitOperation(Control(kCase, kFormNoValue, kClassUnaryOperation), nullptr, {label});
    ExpressionValue::Destroy(label);
    return nullptr;
}

int32_t CodeEmission::Run(GlslNode* root, PreliminaryTraverser* preliminary,
                          AllocateTraverser* allocate, int32_t stageKind, InfoLog* programLog,
                          InfoLog* verboseLog) {
    // Running out of memory fails the stage; no exception leaves the pass.
    try {
        CodeEmissionTraverser pass(context_, tables_, preliminary, allocate, generator_, stageKind,
                                   programLog, verboseLog);
        if (pass.errorCode != 0) return pass.errorCode;
        return pass.Run(root);
    } catch (const std::bad_alloc&) {
        ReportToLog(programLog, "Traverser", "OpenGL/source/core/glsl/p_traverser_allocate", 0,
                    "Out of resource error.");
        return kBackEndInternal;
    }
}
