#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

#include <cstring>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

namespace {
#include "OpenGL/source/core/glsl/semantic/type_names.inc"

GlslTypeNames* NewNames() {
    auto* names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
    std::memset(names, 0, sizeof(*names));
    return names;
}

PoolString* CopyString(const PoolString* source) {
    return source != nullptr ? NewPoolString(source->data(), source->size()) : nullptr;
}

void AppendNumber(PoolString* text, int64_t value) {
    char buffer[32];
    FormatMessageBounded(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
    *text += buffer;
}
}  // namespace

PoolIntVector* CopyIntVector(const PoolIntVector* source) {
    if (source == nullptr) return nullptr;
    return PoolNew<PoolIntVector>(source->begin(), source->end());
}

bool IntVectorEquals(const PoolIntVector* a, const PoolIntVector* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->size() == b->size() && std::equal(a->begin(), a->end(), b->begin());
}

void GlslType::ResetQualifiers(GlslType* type) {
    const int32_t loc = type->sourceLoc;
    std::memset(type, 0, offsetof(GlslType, arraySizes));
    type->sourceLoc = loc;
    type->primitiveMode = type->primitiveType = type->vertexSpacing = type->vertexOrder = -1;
    type->layoutLocation = type->layoutIndex = type->layoutStream = -1;
    type->layoutOffset = 255;
    type->layoutBinding = 255;
}

void GlslType::Construct(GlslType* type, int32_t sourceLoc, int32_t basicType, int32_t qualifier,
                         int32_t columns, int32_t rows, int32_t arraySize) {
    std::memset(type, 0, sizeof(*type));
    type->sourceLoc = sourceLoc;
    ResetQualifiers(type);
    type->basicType = basicType;
    type->qualifier = qualifier;
    type->columns = static_cast<uint8_t>(columns);
    type->rows = static_cast<uint8_t>(rows);
    if (arraySize > 0) type->arraySizes = PoolNew<PoolIntVector>(1, arraySize);
}

void GlslType::ConstructStructReference(GlslType* type, int32_t sourceLoc, int32_t basicType,
                                        int32_t qualifier, const GlslType* structType) {
    Construct(type, sourceLoc, basicType, qualifier, 1, 1, 0);
    type->storage = structType->storage;
    type->layoutStream = structType->layoutStream;
    type->layoutBinding = structType->layoutBinding;
    type->members = structType->members;
    type->subroutineFunction = structType->subroutineFunction;
    type->names = NewNames();
    if (structType->names != nullptr) type->names->typeName = structType->names->typeName;
}

void GlslType::ConstructSubroutine(GlslType* type, int32_t sourceLoc, int32_t basicType,
                                   int32_t qualifier, GlslFunction* function,
                                   PoolString* typeName) {
    Construct(type, sourceLoc, basicType, qualifier, 1, 1, 0);
    type->subroutineFunction = function;
    type->names = NewNames();
    type->names->typeName = typeName;
}

uint32_t AddStructArrayLevel(uint32_t around, int32_t level, const PoolIntVector* sizes) {
    if (around == kUnnamedStructArrays || sizes == nullptr || sizes->empty()) return around;
    const int32_t size = (*sizes)[0];
    if (sizes->size() != 1 || size < 1 || size > 255 || level < 0 || level > 2)
        return kUnnamedStructArrays;
    return around | static_cast<uint32_t>(size) << (8 * level);
}

void GlslType::CopyConstruct(GlslType* type, const GlslType* source) {
    *type = *source;
    type->arraySizes = CopyIntVector(source->arraySizes);
    type->blockArraySizes = CopyIntVector(source->blockArraySizes);
    type->vertexArraySize = CopyIntVector(source->vertexArraySize);
}

GlslType* GlslType::Assign(GlslType* type, const GlslType* source) {
    if (type != source) CopyConstruct(type, source);
    return type;
}

PoolPtrVector* GlslType::DeepCopyMembers(const PoolPtrVector* members) {
    if (members == nullptr) return nullptr;
    auto* copy = PoolNew<PoolPtrVector>();
    copy->reserve(members->size());
    for (const GlslType* member : *members) {
        auto* fresh = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
        Construct(fresh, member->sourceLoc, 0, 0, 1, 1, 0);
        DeepCopy(fresh, member, false);
        copy->push_back(fresh);
    }
    return copy;
}

void GlslType::DeepCopy(GlslType* type, const GlslType* source, bool shareMembers) {
    type->basicType = source->basicType;
    type->qualifier = source->qualifier;
    type->imageFormat = source->imageFormat;
    type->blockLayout = source->blockLayout;
    type->matrixLayout = source->matrixLayout;
    type->layoutLocation = source->layoutLocation;
    type->layoutIndex = source->layoutIndex;
    type->layoutBinding = source->layoutBinding;
    type->layoutOffset = source->layoutOffset;
    type->primitiveMode = source->primitiveMode;
    type->primitiveType = source->primitiveType;
    type->vertexSpacing = source->vertexSpacing;
    type->vertexOrder = source->vertexOrder;
    type->pointMode = source->pointMode;
    type->depthLayout = source->depthLayout;
    type->layoutStream = source->layoutStream;
    type->precision = source->precision;
    type->interpolation = source->interpolation;
    type->isInvariant = source->isInvariant;
    type->columns = source->columns;
    type->rows = source->rows;
    type->sizedByInitializer = source->sizedByInitializer;
    type->arraySizes = CopyIntVector(source->arraySizes);
    type->blockArraySizes = CopyIntVector(source->blockArraySizes);
    type->vertexArraySize = CopyIntVector(source->vertexArraySize);
    type->members = shareMembers ? source->members : DeepCopyMembers(source->members);
    if (source->names != nullptr) {
        GlslTypeNames* names = NewNames();
        names->typeName = CopyString(source->names->typeName);
        names->memberName = CopyString(source->names->memberName);
        names->isAnonymousBlock = source->names->isAnonymousBlock;
        names->memberOffsets = CopyIntVector(source->names->memberOffsets);
        type->names = names;
    }
    type->mangledName = CopyString(source->mangledName);
    type->subroutineFunction = source->subroutineFunction;
    type->componentCache = source->componentCache;
    type->alignmentCache = source->alignmentCache;
    type->memoryQualifiers = source->memoryQualifiers;
}

void GlslType::CopyQualifiers(GlslType* type, const GlslType* source, int32_t stage) {
    const int32_t loc = type->sourceLoc;
    std::memcpy(type, source, offsetof(GlslType, arraySizes));
    type->sourceLoc = loc;
    ComputeQualifierCode(type, stage);
}

void GlslType::SetBasic(GlslType* type, int32_t basicType, int32_t columns, int32_t rows,
                        const GlslType* structType) {
    type->basicType = basicType;
    type->columns = static_cast<uint8_t>(columns);
    type->rows = static_cast<uint8_t>(rows);
    type->precision = 0;
    if (structType != nullptr) {
        type->members = structType->members;
        type->subroutineFunction = structType->subroutineFunction;
    }
}

void GlslType::ComputeQualifierCode(GlslType* type, int32_t stage) {
    int32_t code = kQualUndecided;
    switch (type->storage) {
        case 1:
            code = 2;
            break;
        case 2:
            code = 17;
            break;
        case 3:
            code = stage == 0 ? 3 : 4;
            break;
        case 4:
            code = stage == 4 ? 71 : 5;
            break;
        case 5:
            code = 16;
            break;
        case 6:
            code = 10;
            break;
        case 7:
            code = 11;
            break;
        case 8:
            code = 72;
            break;
        default:
            break;
    }
    switch (type->auxiliary) {
        case 1:
            code = code == 5 ? 7 : 6;
            break;
        case 2:
            code = code == 5 ? 9 : 8;
            break;
        case 3:
            code = code == 5 ? 22 : 18;
            break;
        default:
            break;
    }
    type->qualifier = code;
}

const PoolString* GlslType::GetTypeName(const GlslType* type) {
    return type->names != nullptr ? type->names->typeName : nullptr;
}

bool GlslType::Equals(const GlslType* a, const GlslType* b) {
    const PoolString* na = GetTypeName(a);
    const PoolString* nb = GetTypeName(b);
    const bool namesMatch =
        (na == nullptr && nb == nullptr) || (na != nullptr && nb != nullptr && *na == *nb);
    if (a->basicType != b->basicType || a->columns != b->columns || a->rows != b->rows) {
        return false;
    }
    if (!IntVectorEquals(a->arraySizes, b->arraySizes)) return false;
    if (a->members != b->members) {
        if (!namesMatch || a->members == nullptr || b->members == nullptr ||
            a->members->size() != b->members->size()) {
            return false;
        }
        for (size_t i = 0; i < a->members->size(); ++i) {
            if (!Equals((*a->members)[i], (*b->members)[i])) return false;
        }
    }
    return IntVectorEquals(a->blockArraySizes, b->blockArraySizes) &&
           IntVectorEquals(a->vertexArraySize, b->vertexArraySize);
}

bool GlslType::ConvertsImplicitlyTo(const GlslType* source, const GlslType* target) {
    if (Equals(source, target)) return true;
    if (source->arraySizes || target->arraySizes || source->members || target->members) {
        return false;
    }
    if (source->columns != target->columns || source->rows != target->rows) return false;
    const int32_t s = source->basicType;
    switch (target->basicType) {
        case kBasicFloat:
            return s == kBasicInt || s == kBasicUint || s == kBasicFloat;
        case kBasicInt:
            return s == kBasicInt;
        case kBasicUint:
            return s == kBasicInt || s == kBasicUint;
        case kBasicBool:
            return s == kBasicBool;
        case kBasicDouble:
            return s == kBasicFloat || s == kBasicInt || s == kBasicUint || s == kBasicDouble;
        default:
            return false;
    }
}

bool GlslType::ConvertsImplicitlyTo120(const GlslType* source, const GlslType* target) {
    if (Equals(source, target)) return true;
    if (source->arraySizes || target->arraySizes || source->members || target->members) {
        return false;
    }
    if (source->columns != target->columns || source->rows != target->rows) return false;
    if (source->basicType == target->basicType) return true;
    return target->basicType == kBasicFloat &&
           (source->basicType == kBasicInt || source->basicType == kBasicUint);
}

int64_t GlslType::ComputeStructComponents(const GlslType* type) {
    if (type->members == nullptr) return 0;
    int64_t total = 0;
    for (const GlslType* member : *type->members) {
        int64_t base = member->IsAggregate() ? ComputeStructComponents(member)
                                             : int64_t{member->columns} * member->rows;
        if (member->arraySizes != nullptr) {
            for (int32_t size : *member->arraySizes) {
                base = size < 0 ? 0 : base * size;
                if (base > (int64_t{1} << 40)) base = int64_t{1} << 40;
            }
        }
        total += base;
        if (total > (int64_t{1} << 40)) total = int64_t{1} << 40;
    }
    return total;
}

int64_t GlslType::ComponentCount(const GlslType* type) {
    int64_t count =
        type->IsAggregate() ? ComputeStructComponents(type) : int64_t{type->columns} * type->rows;
    if (type->arraySizes != nullptr) {
        for (int32_t size : *type->arraySizes) {
            count = size < 0 ? 0 : count * size;
            if (count > (int64_t{1} << 40)) count = int64_t{1} << 40;
        }
    }
    return count;
}

PoolString* GlslType::GetMangledName(const GlslType* type, const char* suffix) {
    auto* text = PoolNew<PoolString>();
    if (type->rows > 1) {
        *text += "m";
    } else if (type->columns > 1) {
        *text += "v";
    }
    *text += GetMangledTypeCode(type->basicType);
    if (type->IsAggregate()) {
        *text += type->basicType == kBasicStruct ? "struct-" : "block-";
        if (const PoolString* name = GetTypeName(type)) *text += *name;
        if (type->members != nullptr) {
            for (GlslType* member : *type->members) {
                if (member->mangledName == nullptr)
                    member->mangledName = GetMangledName(member, ";");
                *text += "-";
                *text += *member->mangledName;
            }
        }
    } else {
        *text += static_cast<char>('0' + type->columns);
        if (type->rows > 1) *text += static_cast<char>('0' + type->rows);
    }
    auto dimension = [&](const PoolIntVector* sizes) {
        if (sizes == nullptr || sizes->empty()) return;
        *text += "[";
        if ((*sizes)[0] > 0) AppendNumber(text, (*sizes)[0]);
        *text += "]";
    };
    dimension(type->vertexArraySize);
    dimension(type->arraySizes);
    if (suffix != nullptr) *text += suffix;
    return text;
}

PoolString* GlslType::GetCompleteString(const GlslType* type) {
    auto* text = PoolNew<PoolString>();
    if (type->qualifier > 1) {
        *text += GetQualifierName(type->qualifier);
        *text += " ";
    }
    if (type->vertexArraySize != nullptr && !type->vertexArraySize->empty()) {
        if ((*type->vertexArraySize)[0] < 1) {
            *text += "unknown-sized array of verticies of ";
        } else {
            AppendNumber(text, (*type->vertexArraySize)[0]);
            *text += "-element array of verticies of ";
        }
    }
    if (type->blockArraySizes != nullptr) {
        for (int32_t size : *type->blockArraySizes) {
            if (size > 0) {
                AppendNumber(text, size);
                *text += "-element block array of ";
            } else {
                *text += "unknown-sized block array of ";
            }
        }
    }
    if (type->arraySizes != nullptr) {
        for (int32_t size : *type->arraySizes) {
            if (size > 0) {
                AppendNumber(text, size);
                *text += "-element array of ";
            } else {
                *text += "unknown-sized array of ";
            }
        }
    }
    if (type->rows >= 2) {
        AppendNumber(text, type->columns);
        *text += "X";
        AppendNumber(text, type->rows);
        *text += " ";
        *text += type->matrixLayout == 0 ? "(default)row_major" : GetLayoutName(type->matrixLayout);
        *text += " matrix of ";
    } else if (type->columns > 1) {
        AppendNumber(text, type->columns);
        *text += "-component vector of ";
    }
    *text += GetBasicTypeName(type->basicType);
    return text;
}

const char* GetBasicTypeName(int32_t code) {
    if (code < 0 || code > 85 || kBasicTypeNames[code] == nullptr) return "unknown type";
    return kBasicTypeNames[code];
}

const char* GetMangledTypeCode(int32_t code) {
    if (code < 0 || code > 85) return "";
    return kMangledTypeCodes[code];
}

const char* GetQualifierName(int32_t code) {
    if (code < 0 || code > 72) return "unknown qualifier";
    return kQualifierNames[code];
}

const char* GetStorageName(int32_t code) {
    static const char* const kNames[] = {"none",  "const",   "const in", "in",    "out",
                                         "inout", "uniform", "buffer",   "shared"};
    return code >= 0 && code <= 8 ? kNames[code] : nullptr;
}

const char* GetLayoutName(int32_t code) {
    static const char* const kNames[] = {
        "",          "shared",       "std140",          "std430",        "packed",
        "row_major", "column_major", "depth_unchanged", "depth_greater", "depth_less",
        "depth_any"};
    return code >= 0 && code <= 10 ? kNames[code] : "unknown layout qualifier";
}

void GlslType::PrependArraySizes(GlslType* type, const PoolIntVector* sizes) {
    if (sizes == nullptr) return;
    if (type->arraySizes == nullptr) {
        type->arraySizes = CopyIntVector(sizes);
    } else {
        type->arraySizes->insert(type->arraySizes->begin(), sizes->begin(), sizes->end());
    }
}
