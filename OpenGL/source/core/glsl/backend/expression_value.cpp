#include "OpenGL/source/core/glsl/backend/expression_value.h"

#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/backend/member_value_table.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"
#include "OpenGL/source/core/glsl/semantic/operators.h"

namespace {

// A block's slots follow its header, each aligned for a value.
static_assert(alignof(ExpressionValue) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
constexpr size_t kSlotSize = (sizeof(ExpressionValue) + alignof(ExpressionValue) - 1) /
                             alignof(ExpressionValue) * alignof(ExpressionValue);
constexpr size_t kSlotsOffset = (sizeof(void*) + alignof(ExpressionValue) - 1) /
                                alignof(ExpressionValue) * alignof(ExpressionValue);

}  // namespace

ExpressionValueContext::~ExpressionValueContext() {
    while (liveHead_ != nullptr) ExpressionValue::Destroy(liveHead_);
    while (blocks_ != nullptr) {
        StorageBlock* next = blocks_->next;
        ::operator delete(blocks_, kSlotsOffset + kBlockSlots * kSlotSize);
        blocks_ = next;
    }
}
void* ExpressionValueContext::TakeStorage() {
    if (freeStorage_ == nullptr) {
        void* memory = ::operator new(kSlotsOffset + kBlockSlots * kSlotSize, std::nothrow);
        if (memory == nullptr) return nullptr;
        blocks_ = new (memory) StorageBlock{blocks_};
        unsigned char* slots = static_cast<unsigned char*>(memory) + kSlotsOffset;
        for (size_t i = kBlockSlots; i-- > 0;) ReturnStorage(slots + i * kSlotSize);
    }
    FreeStorage* storage = freeStorage_;
    freeStorage_ = storage->next;
    return storage;
}
void ExpressionValueContext::ReturnStorage(void* storage) {
    freeStorage_ = new (storage) FreeStorage{freeStorage_};
}

void ExpressionValueContext::EnterLive(ExpressionValue* v) {
    LiveLink& link = v->live_;
    if (link.linked) return;
    link.previous = nullptr;
    link.next = liveHead_;
    if (liveHead_ != nullptr) liveHead_->live_.previous = v;
    liveHead_ = v;
    link.linked = true;
}

void ExpressionValueContext::LeaveLive(ExpressionValue* v) {
    LiveLink& link = v->live_;
    if (!link.linked) return;
    if (link.previous != nullptr)
        link.previous->live_.next = link.next;
    else
        liveHead_ = link.next;
    if (link.next != nullptr) link.next->live_.previous = link.previous;
    link.previous = link.next = nullptr;
    link.linked = false;
}

void ExpressionValueContext::BindArgumentValue(uint32_t number, ExpressionValue* value) {
    bindings.Bind(number, value);
}
void ExpressionValueContext::UnbindArgumentValue(uint32_t number) {
    bindings.Unbind(number);
}
ExpressionValue* ExpressionValueContext::FindArgumentValue(uint32_t number) const {
    return bindings.Find(number);
}

ExpressionValue::ExpressionValue(ExpressionValueContext* context) : context(context) {
    context->EnterLive(this);
}

namespace {

GlslType* CopyType(const GlslType* type) {
    auto* copy = static_cast<GlslType*>(PoolAllocate(sizeof(GlslType)));
    if (copy == nullptr) return nullptr;
    GlslType::CopyConstruct(copy, type);
    return copy;
}

bool HasDimensions(const PoolIntVector* sizes) {
    return sizes != nullptr && !sizes->empty();
}

}  // namespace

void ExpressionValue::ClearOperands() {
    vertexIndexValue = blockIndexValue = arrayIndexValue = rowIndexValue = elementIndexValue =
        baseValue = nullptr;
    type = nullptr;
    typeShared = 0;
    kind = kValueNone;
    arrayIndexOpen = vertexIndexOpen = blockIndexOpen = arrayIndexIsBase = 0;
    arrayIndexStep = 0;
}

void ExpressionValue::Adopt(ExpressionValue* v) {
    if (v != nullptr) v->context->LeaveLive(v);
}

bool HoldsOpaqueType(const GlslType& type, int depth) {
    const int32_t basic = type.basicType;
    if ((basic >= 7 && basic <= kBasicSamplerLast) ||
        (basic >= kBasicImageFirst && basic <= kBasicImageLast) || basic == kBasicAtomicUint)
        return true;
    if (basic != kBasicStruct || type.members == nullptr || depth > 64) return false;
    for (const GlslType* member : *type.members)
        if (member != nullptr && HoldsOpaqueType(*member, depth + 1)) return true;
    return false;
}

ExpressionValue* ExpressionValue::CreateVariable(ExpressionValueContext* context, uint32_t key,
                                                 const GlslType* type, ExpressionValue* base,
                                                 RegisterReleaseHook* hook,
                                                 const std::string& name) {
    return Create(context, key, type, nullptr, base, hook, name);
}

ExpressionValue* ExpressionValue::CreateVariableOfLastingType(ExpressionValueContext* context,
                                                              uint32_t key, GlslType* type,
                                                              const std::string& name) {
    return Create(context, key, type, type, nullptr, nullptr, name);
}

ExpressionValue* ExpressionValue::Create(ExpressionValueContext* context, uint32_t key,
                                         const GlslType* type, GlslType* lastingType,
                                         ExpressionValue* base, RegisterReleaseHook* hook,
                                         const std::string& name) {
    ExpressionValue* bound =
        type != nullptr && key != 0 ? context->FindArgumentValue(key) : nullptr;
    // An opaque parameter is its argument as it stands: the same register,
    // element index, base and type, so it reaches the argument's unit,
    // image or counter.
    if (bound != nullptr && bound->type != nullptr && HoldsOpaqueType(*bound->type)) {
        ExpressionValue* v = CreateCopy(bound);
        if (v != nullptr) {
            v->name = name.c_str();
            v->releaseHook = hook;
        }
        return v;
    }
    void* storage = context->TakeStorage();
    if (storage == nullptr) return nullptr;
    // A new value starts without operands, type or kind.
    auto* v = new (storage) ExpressionValue(context);
    if (type != nullptr && key != 0) {
        // A parameter bound to its argument reads the argument's register
        // and shares its base.
        if (bound != nullptr) {
            base = bound->baseValue;
            v->baseShared = base != nullptr;
            key = bound->registerId;
        }
        v->name = name;
        v->registerId = key;
        if (lastingType != nullptr) {
            v->type = lastingType;
            v->typeShared = 1;
            v->TakeTypeShape();
        } else {
            v->SetType(type);
        }
    }
    v->releaseHook = hook;
    if (base != nullptr && base != v->baseValue) {
        v->baseValue = base;
        if (!v->baseShared) Adopt(base);
        v->chainLink = base;
    }
    return v;
}

void ExpressionValue::ResetToIntConstant(int32_t c) {
    name.clear();
    ClearOperands();
    releaseHook = nullptr;
    kind = kValueScalar;
    componentCount = 1;
    for (int32_t& s : selectors) s = 0;
    componentType = kCodegenInt;
    immediate.words[0] = static_cast<uint32_t>(c);
    elementIndex = secondIndex = outerIndex = columnIndex = componentIndex = chainLink = nullptr;
    registerId = 0;
}

ExpressionValue* ExpressionValue::CreateIntConstant(ExpressionValueContext* context, int32_t c) {
    void* storage = context->TakeStorage();
    if (storage == nullptr) return nullptr;
    auto* v = new (storage) ExpressionValue(context);
    v->ResetToIntConstant(c);
    v->precision = 0;
    return v;
}

ExpressionValue* ExpressionValue::FromConstantNode(ExpressionValueContext* context,
                                                   const GlslConstantNode* node) {
    const GlslType& t = node->type;
    const int64_t n = ScalarComponentCount(t) * ArrayElementCount(t);
    int32_t type = 0;
    switch (t.basicType) {
        case kBasicFloat:
            type = kCodegenFloat;
            break;
        case kBasicInt:
            type = kCodegenInt;
            break;
        case kBasicUint:
            type = kCodegenUnsigned;
            break;
        case kBasicBool:
            type = kCodegenBool;
            break;
        case kBasicDouble:
            type = kCodegenDouble;
            break;
        default:
            return nullptr;
    }
    // Larger constants are split by the pass; no more than four components
    // are copied.
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(n, 0), 4));
    auto* v = CreateIntConstant(context, 0);
    if (v == nullptr) return nullptr;
    v->componentType = type;
    v->componentCount = count;
    v->kind = count == 1 ? kValueScalar : kValueVector;
    for (uint32_t i = 0; i < 4; ++i)
        v->selectors[i] = count == 1 ? 0 : i < count ? static_cast<int32_t>(i) : 4;
    std::memset(&v->immediate, 0, sizeof v->immediate);
    for (uint32_t i = 0; i < count && node->values != nullptr; ++i) {
        const VokILconstUnion& c = node->values[i];
        if (type == kCodegenDouble)
            v->immediate.doubles[i] = c.d;
        else if (type == kCodegenBool)
            v->immediate.bytes[i] = c.b;
        else
            v->immediate.words[i] = c.u;
    }
    if (HasDimensions(t.arraySizes) || HasDimensions(t.vertexArraySize))
        v->SetType(&t);
    else
        v->precision = static_cast<uint32_t>(t.precision);
    return v;
}

ExpressionValue* ExpressionValue::CreateCopy(const ExpressionValue* s) {
    void* storage = s->context->TakeStorage();
    if (storage == nullptr) return nullptr;
    auto* v = new (storage) ExpressionValue(s->context);
    v->ClearOperands();
    v->kind = s->kind;
    auto copyOf = [](const ExpressionValue* operand) {
        return operand != nullptr ? CreateCopy(operand) : nullptr;
    };
    if (s->vertexIndexValue != nullptr) v->SetVertexIndex(copyOf(s->vertexIndexValue));
    if (s->blockIndexValue != nullptr) v->SetBlockIndex(copyOf(s->blockIndexValue));
    if (s->arrayIndexValue != nullptr) v->SetArrayIndex(copyOf(s->arrayIndexValue));
    if (s->rowIndexValue != nullptr) v->SetRowIndex(copyOf(s->rowIndexValue));
    if (s->elementIndexValue != nullptr) v->SetElementIndex(copyOf(s->elementIndexValue));
    if (s->baseValue != nullptr) v->SetBaseValue(copyOf(s->baseValue));
    if (s->type != nullptr) v->type = CopyType(s->type);
    v->arrayIndexOpen = s->arrayIndexOpen;
    v->arrayIndexIsBase = s->arrayIndexIsBase;
    v->arrayIndexStep = s->arrayIndexStep;
    v->countsRegisters = s->countsRegisters;
    v->vertexIndexOpen = s->vertexIndexOpen;
    v->isFunctionResult = s->isFunctionResult;
    v->kind = s->kind;
    v->name = s->name;
    v->registerId = s->registerId;
    std::memcpy(v->selectors, s->selectors, sizeof v->selectors);
    v->componentType = s->componentType;
    v->immediate = s->immediate;
    std::memcpy(v->enables, s->enables, sizeof v->enables);
    // A counter's offset and buffer binding are what it is.
    std::memcpy(v->offsetTriple, s->offsetTriple, sizeof v->offsetTriple);
    v->atomicCounterKey = s->atomicCounterKey;
    v->componentCount = s->componentCount;
    v->precision = s->precision;
    return v;
}

ExpressionValue* ExpressionValue::CreateMemberValue(uint32_t index) {
    if (type == nullptr) return nullptr;
    const MemberValueTable* table = type->basicType == kBasicStruct  ? context->structMembers
                                    : type->basicType == kBasicBlock ? context->blockMembers
                                                                     : nullptr;
    if (table == nullptr) return nullptr;
    const MemberValueEntry* entry = table->GetEntry(registerId, index);
    if (entry == nullptr) return nullptr;
    return CreateVariable(context, entry->registerNumber, entry->type, this, nullptr, entry->name);
}

void ExpressionValue::Destroy(ExpressionValue* v) {
    if (v == nullptr) return;
    if (v->releaseHook != nullptr) v->releaseHook->ReleaseRegister(v->registerId);
    // Most values own no index operands: one test passes them.
    if (v->rowIndexValue != nullptr || v->elementIndexValue != nullptr ||
        v->vertexIndexValue != nullptr || v->arrayIndexValue != nullptr ||
        v->blockIndexValue != nullptr) {
        for (ExpressionValue** operand :
             {&v->rowIndexValue, &v->elementIndexValue, &v->vertexIndexValue, &v->arrayIndexValue,
              &v->blockIndexValue}) {
            if (*operand == nullptr) continue;
            Destroy(*operand);
            *operand = nullptr;
        }
    }
    if (v->baseValue != nullptr && !v->baseShared) Destroy(v->baseValue);
    v->baseValue = nullptr;
    ExpressionValueContext* context = v->context;
    context->LeaveLive(v);
    v->~ExpressionValue();
    context->ReturnStorage(v);
}

void ExpressionValue::SetType(const GlslType* t) {
    if (t != type) {
        GlslType* copy = CopyType(t);
        if (copy == nullptr) return;
        type = copy;
        typeShared = 0;
    }
    TakeTypeShape();
}

void ExpressionValue::TakeTypeShape() {
    arrayIndexOpen = HasDimensions(type->arraySizes);
    vertexIndexOpen = HasDimensions(type->vertexArraySize);
    blockIndexOpen = HasDimensions(type->blockArraySizes);
    precision = static_cast<uint32_t>(type->precision);
    componentCount = static_cast<uint32_t>(static_cast<int8_t>(type->columns));
    uint32_t k;
    if (type->rows > 1)
        k = kValueMatrix;
    else if (type->columns > 1)
        k = kValueVector;
    else if (type->members != nullptr)
        k = kValueAggregate;
    else if (type->basicType >= 7 && type->basicType <= 47)
        k = kValueSampler;
    else if (type->basicType >= 1 && type->basicType <= 5)
        k = kValueScalar;
    else if (type->basicType >= 49 && type->basicType <= 81)
        k = kValueImage;
    else if (type->basicType == 82)
        k = kValueAtomicCounter;
    else
        return;
    SetKind(k);
    if (k == kValueAtomicCounter) {
        enables[0] = true;
        offsetTriple[0] = static_cast<uint32_t>(type->layoutOffset);
        offsetTriple[1] = type->layoutBinding;
        // Counters of one binding share a buffer: the binding is their key.
        atomicCounterKey = type->layoutBinding;
    }
}

int32_t ExpressionValue::GetMatrixRows() const {
    return type == nullptr || type->rows < 2 ? 1 : type->rows;
}

uint32_t ExpressionValue::GetComponentCount() const {
    if (type == nullptr) return componentCount;
    return static_cast<uint32_t>(type->IsAggregate() ? GlslType::ComputeStructComponents(type)
                                                     : int64_t{type->columns} * type->rows);
}

uint32_t ExpressionValue::GetTotalComponentCount() const {
    uint64_t n = GetComponentCount();
    if (type != nullptr && type->arraySizes != nullptr)
        for (int32_t size : *type->arraySizes) n = size < 0 ? 0 : n * static_cast<uint64_t>(size);
    return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
}

void ExpressionValue::RecomputeWriteMask() {
    for (bool& e : enables) e = false;
    if (registerId == 0) return;
    for (int32_t s : selectors)
        if (s >= 0 && s <= 3) enables[s] = true;
}

void ExpressionValue::SetKind(uint32_t k) {
    const int32_t columns = type != nullptr ? static_cast<int8_t>(type->columns) : 1;
    const int32_t rows = type != nullptr ? static_cast<int8_t>(type->rows) : 1;
    SwizzleEntries entries = {4, 4, 4, 4};
    switch (k) {
        case kValueScalar:
            if (kind == kValueVector || kind == kValueColumn) {
                entries = GetSwizzle();
            } else {
                const int32_t c = type != nullptr && type->qualifier == 67 ? 2 : 0;
                entries.fill(c);
            }
            break;
        case kValueVector:
            for (int32_t i = 0; i < 4; ++i) entries[i] = i < columns ? i : 4;
            break;
        case kValueMatrix: {
            const bool bufferColumnMajor =
                type != nullptr && type->qualifier == 11 && type->matrixLayout == 6;
            const int32_t n = bufferColumnMajor ? rows : columns;
            for (int32_t i = 0; i < 4; ++i) entries[i] = i < n ? i : 4;
            break;
        }
        case kValueColumn:
            for (int32_t i = 0; i < 4; ++i) entries[i] = i < rows ? i : 4;
            break;
        case kValueSampler:
        case kValueImage:
        case kValueAggregate:
        case kValueAtomicCounter:
            kind = k;
            for (int32_t i = 0; i < 4; ++i)
                selectors[i] = k == kValueAtomicCounter && i == 0 ? 0 : 4;
            componentCount = static_cast<uint32_t>(columns);
            for (bool& e : enables) e = false;
            if (k == kValueAtomicCounter && registerId != 0) enables[0] = true;
            return;
        default:
            return;
    }
    kind = k;
    SetSwizzle(entries);
}

void ExpressionValue::SetSwizzle(const SwizzleEntries& entries) {
    for (size_t i = 0; i < 4; ++i) selectors[i] = entries[i];
    switch (kind) {
        case kValueMatrix:
        case kValueSampler:
        case kValueImage:
        case kValueAtomicCounter:
        case kValueAggregate:
            componentCount = type != nullptr
                                 ? static_cast<uint32_t>(static_cast<int8_t>(type->columns))
                                 : componentCount;
            break;
        case kValueVector:
        case kValueColumn: {
            uint32_t n = 0;
            for (int32_t s : selectors) n += s != 4;
            componentCount = n;
            break;
        }
        case kValueScalar:
            componentCount = 1;
            break;
        default:
            break;
    }
    RecomputeWriteMask();
}

void ExpressionValue::ComposeSwizzle(std::span<GlslNode* const> nodes) {
    SwizzleEntries entries = {4, 4, 4, 4};
    for (size_t i = 0; i < 4 && i < nodes.size(); ++i) {
        GlslConstantNode* c = nodes[i] != nullptr ? nodes[i]->AsConstant() : nullptr;
        if (c == nullptr || c->values == nullptr) continue;
        const int32_t p = c->values[0].i;
        entries[i] = p >= 0 && p < 4 ? selectors[p] : 4;
    }
    SetSwizzle(entries);
}

void ExpressionValue::ScatterImmediates(const int32_t positions[4]) {
    const uint32_t width = componentType == kCodegenDouble ? 8
                           : componentType == kCodegenBool ? 1
                                                           : 4;
    uint8_t current[32], moved[32] = {};
    std::memcpy(current, &immediate, sizeof current);
    if (kind == kValueScalar) {
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(moved + k * width, current, width);
        for (int32_t& s : selectors) s = 0;
    } else {
        for (uint32_t k = 0; k < 4; ++k)
            if (positions[k] >= 0 && positions[k] < 4)
                std::memcpy(moved + positions[k] * width, current + k * width, width);
    }
    std::memcpy(&immediate, moved, sizeof moved);
}

void ExpressionValue::ScatterSwizzle(const int32_t positions[4]) {
    if (registerId == 0) {
        ScatterImmediates(positions);
        return;
    }
    if (kind == kValueScalar && (elementIndexValue != nullptr || rowIndexValue != nullptr)) return;
    SwizzleEntries entries = {4, 4, 4, 4};
    for (int32_t i = 0; i < 4; ++i)
        if (positions[i] >= 0 && positions[i] < 4) entries[positions[i]] = selectors[i];
    SetSwizzle(entries);
}

bool ExpressionValue::IsIdentitySwizzle() const {
    if (kind != kValueVector && kind != kValueColumn) return true;
    for (int32_t i = 0; i < 4; ++i)
        if (selectors[i] != -1 && selectors[i] != i) return false;
    return true;
}

void ExpressionValue::SetImmediates(int32_t type, uint32_t n, const void* values, uint32_t width) {
    name.clear();
    arrayIndexOpen = vertexIndexOpen = blockIndexOpen = arrayIndexIsBase = 0;
    vertexIndexValue = blockIndexValue = arrayIndexValue = rowIndexValue = elementIndexValue =
        baseValue = nullptr;
    this->type = nullptr;
    typeShared = 0;
    releaseHook = nullptr;
    registerId = 0;
    componentCount = n;
    kind = n == 1 ? kValueScalar : kValueVector;
    for (uint32_t i = 0; i < 4; ++i)
        selectors[i] = n == 1 ? 0 : i < n ? static_cast<int32_t>(i) : 4;
    componentType = type;
    std::memcpy(&immediate, values, std::min<uint32_t>(n, 4) * width);
}

void ExpressionValue::SetFloatImmediates(uint32_t n, const float* v) {
    SetImmediates(kCodegenFloat, n, v, 4);
}
void ExpressionValue::SetIntImmediates(uint32_t n, const int32_t* v) {
    SetImmediates(kCodegenInt, n, v, 4);
}
void ExpressionValue::SetUintImmediates(uint32_t n, const uint32_t* v) {
    SetImmediates(kCodegenUnsigned, n, v, 4);
}
void ExpressionValue::SetBoolImmediates(uint32_t n, const uint8_t* v) {
    SetImmediates(kCodegenBool, n, v, 1);
}
void ExpressionValue::SetDoubleImmediates(uint32_t n, const double* v) {
    SetImmediates(kCodegenDouble, n, v, 8);
}

GlslType* ExpressionValue::SetPrecision(uint32_t p) {
    precision = p;
    if (type != nullptr && typeShared) {
        // A shared type is not the value's to change.
        GlslType* copy = CopyType(type);
        if (copy == nullptr) return nullptr;
        type = copy;
        typeShared = 0;
    }
    if (type != nullptr) type->precision = static_cast<int32_t>(p);
    return type;
}

void ExpressionValue::SetVertexIndex(ExpressionValue* v) {
    if (v == vertexIndexValue) return;
    Destroy(vertexIndexValue);
    Adopt(v);
    vertexIndexValue = v;
    secondIndex = v;
    vertexIndexOpen = v == nullptr;
}

void ExpressionValue::SetBlockIndex(ExpressionValue* v) {
    if (v == blockIndexValue) return;
    Destroy(blockIndexValue);
    Adopt(v);
    blockIndexValue = v;
    outerIndex = v;
    blockIndexOpen = v == nullptr;
}

void ExpressionValue::SetArrayIndex(ExpressionValue* v) {
    if (v == arrayIndexValue) return;
    Destroy(arrayIndexValue);
    Adopt(v);
    arrayIndexValue = v;
    elementIndex = v;
    arrayIndexOpen = v == nullptr;
    arrayIndexIsBase = 0;
    arrayIndexStep = 0;
}

void ExpressionValue::SetArrayIndexBase(ExpressionValue* v) {
    SetArrayIndex(v);
    arrayIndexOpen = arrayIndexIsBase = v != nullptr ? 1 : 0;
}

void ExpressionValue::SetRowIndex(ExpressionValue* v) {
    if (v == rowIndexValue) return;
    Destroy(rowIndexValue);
    Adopt(v);
    rowIndexValue = v;
    componentIndex = v;
    SetKind(v != nullptr ? kValueScalar : kValueColumn);
}

void ExpressionValue::SetElementIndex(ExpressionValue* v) {
    if (v == elementIndexValue) return;
    const bool had = elementIndexValue != nullptr;
    Destroy(elementIndexValue);
    Adopt(v);
    elementIndexValue = v;
    columnIndex = v;
    if (v != nullptr && !had) {
        if (kind == kValueVector)
            SetKind(kValueScalar);
        else if (kind == kValueMatrix)
            SetKind(kValueColumn);
    } else if (v == nullptr) {
        if (kind == kValueScalar)
            SetKind(kValueVector);
        else if (kind == kValueColumn)
            SetKind(kValueMatrix);
    }
}

void ExpressionValue::SetBaseValue(ExpressionValue* v) {
    baseValue = v;
    chainLink = v;
    if (v != nullptr && !baseShared) Adopt(v);
}

void ExpressionValue::AttachIndex(ExpressionValue* v) {
    if (vertexIndexOpen)
        SetVertexIndex(v);
    else if (blockIndexOpen)
        SetBlockIndex(v);
    else if (arrayIndexOpen)
        SetArrayIndex(v);
    else if (kind == kValueVector || kind == kValueMatrix)
        SetElementIndex(v);
    else if (kind == kValueColumn)
        SetRowIndex(v);
}

void ExpressionValue::SetArrayIndexConstant(int32_t c) {
    if (arrayIndexValue != nullptr)
        arrayIndexValue->ResetToIntConstant(c);
    else
        SetArrayIndex(CreateIntConstant(context, c));
}

void ExpressionValue::SetElementIndexConstant(int32_t c) {
    if (elementIndexValue != nullptr)
        elementIndexValue->ResetToIntConstant(c);
    else
        SetElementIndex(CreateIntConstant(context, c));
}

void ExpressionValue::SetComponentIndexConstant(int32_t c) {
    if (kind == kValueVector) {
        SetElementIndex(CreateIntConstant(context, c));
    } else if (kind == kValueColumn) {
        SetRowIndex(CreateIntConstant(context, c));
    } else if (kind == kValueScalar) {
        if (rowIndexValue != nullptr)
            rowIndexValue->ResetToIntConstant(c);
        else if (elementIndexValue != nullptr)
            elementIndexValue->ResetToIntConstant(c);
    }
}

void ExpressionValue::SetMatrixElementConstants(int32_t column, int32_t row) {
    if (elementIndexValue != nullptr && rowIndexValue != nullptr) {
        elementIndexValue->ResetToIntConstant(column);
        rowIndexValue->ResetToIntConstant(row);
    } else {
        // With one of the two present, that one is replaced as well.
        SetElementIndex(nullptr);
        SetRowIndex(nullptr);
        if (kind != kValueMatrix) SetKind(kValueMatrix);
        SetElementIndex(CreateIntConstant(context, column));
        SetRowIndex(CreateIntConstant(context, row));
    }
}

void ExpressionValue::DropArrayIndex() {
    Destroy(arrayIndexValue);
    arrayIndexValue = nullptr;
    elementIndex = nullptr;
    arrayIndexOpen = 1;
    arrayIndexIsBase = 0;
}

void ExpressionValue::DropLastIndex() {
    if (rowIndexValue != nullptr) {
        Destroy(rowIndexValue);
        rowIndexValue = nullptr;
        componentIndex = nullptr;
        SetKind(kValueColumn);
    } else if (elementIndexValue != nullptr) {
        Destroy(elementIndexValue);
        elementIndexValue = nullptr;
        columnIndex = nullptr;
        SetKind(kValueVector);
    }
}

void ExpressionValue::DropElementIndices() {
    Destroy(rowIndexValue);
    Destroy(elementIndexValue);
    rowIndexValue = elementIndexValue = nullptr;
    componentIndex = columnIndex = nullptr;
    SetKind(kValueMatrix);
}

int64_t ScalarComponentCount(const GlslType& t) {
    return t.IsAggregate() ? GlslType::ComputeStructComponents(&t) : int64_t{t.columns} * t.rows;
}

int64_t ArrayElementCount(const GlslType& t) {
    int64_t n = 1;
    if (t.arraySizes != nullptr)
        for (int32_t size : *t.arraySizes) n = size < 0 ? 0 : n * size;
    return n;
}

void NormaliseUnusedSwizzles(ExpressionValue* value) {
    for (ExpressionValue* v = value; v != nullptr; v = v->BaseValue()) {
        for (int32_t i = 0; i < 4; ++i)
            if (v->selectors[i] == 4) v->selectors[i] = i;
        // Most values have no index operands: one test passes them.
        ExpressionValue* block = v->BlockIndex();
        ExpressionValue* array = v->ArrayIndex();
        ExpressionValue* row = v->RowIndex();
        ExpressionValue* element = v->ElementIndex();
        if (block == nullptr && array == nullptr && row == nullptr && element == nullptr) continue;
        for (ExpressionValue* operand : {block, array, row, element})
            if (operand != nullptr) NormaliseUnusedSwizzles(operand);
    }
}
