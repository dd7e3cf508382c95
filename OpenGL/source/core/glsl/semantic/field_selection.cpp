// Dot selections: vector swizzles, scalar and matrix components, struct
// and block members, flattened interface variables, constant sub-values
// and the .length() request.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

namespace {

constexpr uint8_t kNoDigit = 255;

GlslConstantNode* IntIndex(TreeBuilder*, int32_t value, int32_t loc) {
    return MakeIntConstant(value, loc);
}

std::string NameOfPool(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

bool IsScalarLike(int32_t basic) {
    return basic >= kBasicFloat && basic <= kBasicDouble;
}

}  // namespace

int GlslParseContext::ParseVectorSwizzle(const char* name, int32_t vectorSize,
                                         SwizzleOffsets* result, int32_t location) {
    const size_t count = std::strlen(name);
    *result = SwizzleOffsets{{0, 0, 0, 0}, 0};
    if (count > 4 || count == 0) {
        Error(location, "illegal vector field selection", name, "%s", "");
        return 0;
    }
    static const char* const kSets[3] = {"xyzw", "rgba", "stpq"};
    int sets[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        int component = -1;
        for (int s = 0; s < 3 && component < 0; ++s) {
            const char* p = std::strchr(kSets[s], name[i]);
            if (p != nullptr) {
                component = static_cast<int>(p - kSets[s]);
                sets[i] = s;
            }
        }
        if (component < 0) {
            Error(location, "illegal vector field selection", name, "%s", "");
            return 0;
        }
        result->offsets[i] = component;
    }
    result->count = static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
        if (result->offsets[i] >= vectorSize) {
            Error(location, "vector field selection out of range", name, "%s", "");
            return 0;
        }
        if (i > 0 && sets[i] != sets[i - 1]) {
            Error(location, "illegal - vector component fields not from the same set", name, "%s",
                  "");
            return 0;
        }
    }
    return 1;
}

int GlslParseContext::ParseMatrixField(const char* name, int32_t shape, MatrixField* result,
                                       int32_t location) {
    *result = MatrixField{false, false, kNoDigit, kNoDigit};
    if (std::strlen(name) != 2) {
        Error(location, "illegal length of matrix field selection", name, "%s", "");
        return 0;
    }
    auto digit = [](char ch) { return ch >= '0' && ch <= '3'; };
    if (name[0] == '_' && digit(name[1])) {
        result->columnSelection = true;
        result->second = static_cast<uint8_t>(name[1] - '0');
    } else if (digit(name[0]) && name[1] == '_') {
        result->rowSelection = true;
        result->first = static_cast<uint8_t>(name[0] - '0');
    } else if (digit(name[0]) && digit(name[1])) {
        result->first = static_cast<uint8_t>(name[0] - '0');
        result->second = static_cast<uint8_t>(name[1] - '0');
    } else {
        Error(location, "illegal matrix field selection", name, "%s", "");
        return 0;
    }
    const int32_t columns = shape & 0xff;
    const int32_t rows = (shape >> 8) & 0xff;
    if ((result->first != kNoDigit && result->first >= columns) ||
        (result->second != kNoDigit && result->second >= rows)) {
        Error(location, "matrix field selection out of range", name, "%s", "");
        return 0;
    }
    return 1;
}

GlslNode* GlslParseContext::AddConstVectorNode(const SwizzleOffsets& components, GlslNode* base,
                                               int32_t location) {
    GlslConstantNode* constant = base != nullptr ? base->AsConstant() : nullptr;
    if (constant == nullptr) {
        Error(location, "Cannot offset into the vector", "Error", "%s", "");
        MarkFailed();
        return nullptr;
    }
    if (constant->values == nullptr) {
        MessageSink::AppendLocation(sink, kMessageInternalError,
                                    "VokILconstUnion not initialized in addConstVectorNode function",
                                    location);
        MarkFailed();
        return base;
    }
    const GlslType& t = constant->type;
    const int64_t count = GlslType::ComponentCount(&t);
    const int32_t size = t.IsMatrix() ? t.rows : t.columns;
    auto* values = static_cast<VokILconstUnion*>(
        PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(components.count)));
    for (int32_t i = 0; i < components.count; ++i) {
        int32_t index = components.offsets[i];
        if (index < 0 || index >= count) {
            Error(location, "", "[", "vector field selection out of range '%d'", index);
            MarkFailed();
            index = 0;
        } else if (index >= size) {
            Error(location, "", "[", "vector/matrix field selection out of range '%d'", index);
            MarkFailed();
            index = 0;
        }
        values[i] = constant->values[index];
    }
    return TreeBuilder::AddConstantUnion(treeBuilder, values, &t, location);
}

GlslNode* GlslParseContext::SelectConstantColumn(int32_t index, GlslNode* base,
                                                 int32_t location) {
    GlslConstantNode* constant = base != nullptr ? base->AsConstant() : nullptr;
    const int32_t columns = base != nullptr && base->AsTyped() != nullptr
                                ? base->AsTyped()->type.columns
                                : 0;
    if (index < 0 || index >= columns) {
        Error(location, "", "[", "matrix field selection out of range '%d'", index);
        MarkFailed();
        index = 0;
    }
    if (constant == nullptr || constant->values == nullptr) {
        Error(location, "Cannot offset into the matrix", "Error", "%s", "");
        MarkFailed();
        return nullptr;
    }
    return TreeBuilder::AddConstantUnion(treeBuilder, constant->values + index * constant->type.rows,
                                         &constant->type, location);
}

GlslNode* GlslParseContext::SelectConstantArrayElement(int32_t index, GlslNode* base,
                                                       int32_t location) {
    GlslConstantNode* constant = base != nullptr ? base->AsConstant() : nullptr;
    GlslTypedNode* typed = base != nullptr ? base->AsTyped() : nullptr;
    const int32_t size = typed != nullptr && typed->type.IsArray() ? (*typed->type.arraySizes)[0] : 0;
    if (index < 0 || index >= size) {
        Error(location, "", "[", "array field selection out of range '%d'", index);
        MarkFailed();
        index = 0;
    }
    if (constant == nullptr || constant->values == nullptr) {
        Error(location, "Cannot offset into the array", "Error", "%s", "");
        MarkFailed();
        return nullptr;
    }
    GlslType element;
    GlslType::CopyConstruct(&element, &constant->type);
    DropOutermostDimension(&element.arraySizes);
    const int64_t elementSize = GlslType::ComponentCount(&element);
    return TreeBuilder::AddConstantUnion(treeBuilder, constant->values + index * elementSize,
                                         &constant->type, location);
}

GlslNode* GlslParseContext::SelectConstantMember(const char* name, GlslNode* base,
                                                 int32_t location) {
    GlslConstantNode* constant = base != nullptr ? base->AsConstant() : nullptr;
    if (constant == nullptr || constant->values == nullptr) {
        Error(location, "Cannot offset into the structure", "Error", "%s", "");
        MarkFailed();
        return nullptr;
    }
    int64_t offset = 0;
    const GlslType& t = constant->type;
    for (size_t i = 0; t.members != nullptr && i < t.members->size(); ++i) {
        const GlslType* member = (*t.members)[i];
        const PoolString* memberName = member->names != nullptr ? member->names->memberName : nullptr;
        if (memberName != nullptr && *memberName == name) break;
        offset += GlslType::ComponentCount(member);
    }
    return TreeBuilder::AddConstantUnion(treeBuilder, constant->values + offset, &t, location);
}

bool GlslParseContext::SelectInterfaceMember(int32_t location, GlslNode** expression,
                                             GlslNode* base, const char* name) {
    GlslTypedNode* typed = base->AsTyped();
    const GlslType& t = typed->type;
    GlslBinaryNode* index = base->AsBinary();
    GlslSymbolNode* variable = FlattenedBase(base);
    const std::string variableName = variable != nullptr ? NameOfPool(variable->name) : "";
    const char* prefix = t.qualifier == kQualVaryingIn ? "_I;" : "_O;";
    std::string flattened;
    if (t.basicType == kBasicBlock) {
        const PoolString* typeName = t.names != nullptr ? t.names->typeName : nullptr;
        flattened = prefix + NameOfPool(typeName) + ";" + name;
    } else if (t.qualifier == kQualVaryingIn || t.qualifier == kQualVaryingOut) {
        flattened = prefix + variableName + ";" + name;
    } else {
        flattened = variableName + ";" + name;
    }
    GlslSymbol* symbol = FindSymbol(flattened.c_str(), nullptr, nullptr);
    if (symbol == nullptr || symbol->AsVariable() == nullptr) {
        symbol = FindSymbol((variableName + ";" + name).c_str(), nullptr, nullptr);
    }
    GlslVariable* member = symbol != nullptr ? symbol->AsVariable() : nullptr;
    if (member == nullptr) {
        Error(location, "INTERNAL ERROR: no such field in structure", name, "%s", "");
        return false;
    }
    GlslSymbolNode* node = TreeBuilder::AddSymbol(treeBuilder, member->uniqueId, member->name,
                                                  &member->type, location);
    if (index == nullptr) {
        *expression = node;
        return true;
    }
    GlslBinaryNode* blockElement = t.basicType == kBasicBlock && index->left->AsBinary() != nullptr
                                       ? BlockElementIndex(index, location)
                                       : nullptr;
    if (blockElement != nullptr) {
        index = blockElement;
    } else if (GlslBinaryNode* outer = index->left->AsBinary()) {
        // An element of a structure array inside a structure array
        // (t[i].s[j]): the fields hold i * n + j for the n structures of s.
        index = CombinedIndex(outer, index, location);
        if (index == nullptr) return false;
    }
    index->left = node;
    GlslType element;
    GlslType::CopyConstruct(&element, &member->type);
    const int32_t q = member->type.qualifier;
    const bool perVertexStage = language >= 1 && language <= 3;
    const bool perVertexInput = q == kQualVaryingIn || q == 6 || q == 31 || q == 61;
    const bool perVertexOutput = language == 1 && (q == kQualVaryingOut || q == 7 || q == 32 || q == 62);
    const bool hasVertexSize = element.vertexArraySize != nullptr && !element.vertexArraySize->empty();
    if (perVertexStage && (perVertexInput || perVertexOutput) && hasVertexSize) {
        DropOutermostDimension(&element.vertexArraySize);
    } else if (element.blockArraySizes != nullptr && !element.blockArraySizes->empty()) {
        DropOutermostDimension(&element.blockArraySizes);
    } else if (element.vertexArraySize != nullptr && !element.vertexArraySize->empty()) {
        DropOutermostDimension(&element.vertexArraySize);
    } else {
        DropOutermostDimension(&element.arraySizes);
    }
    GlslTypedNode::SetType(index, &element);
    *expression = index;
    return true;
}

GlslNode* GlslParseContext::SwizzledRunTimeVector(GlslNode* base, int32_t* offsets, int32_t count) {
    GlslBinaryNode* swizzle = base != nullptr ? base->AsBinary() : nullptr;
    if (swizzle == nullptr || swizzle->op != EOpVectorSwizzle || swizzle->left == nullptr ||
        swizzle->left->AsBinary() == nullptr || swizzle->left->AsBinary()->op != EOpIndexIndirect ||
        swizzle->right == nullptr || swizzle->right->AsAggregate() == nullptr)
        return nullptr;
    const PoolNodeVector& selected = swizzle->right->AsAggregate()->children;
    int32_t mapped[4];
    for (int32_t i = 0; i < count && i < 4; ++i) {
        const size_t at = static_cast<size_t>(offsets[i]);
        GlslConstantNode* k =
            at < selected.size() && selected[at] != nullptr ? selected[at]->AsConstant() : nullptr;
        if (k == nullptr || k->values == nullptr) return nullptr;
        mapped[i] = k->values[0].i;
    }
    for (int32_t i = 0; i < count && i < 4; ++i) offsets[i] = mapped[i];
    return swizzle->left;
}

GlslNode* GlslParseContext::SelectField(GlslNode* base, int32_t location, const char* name,
                                        int32_t fieldLocation) {
    GlslTypedNode* typed = base != nullptr ? base->AsTyped() : nullptr;
    if (typed == nullptr) return base;
    const GlslType& t = typed->type;
    TreeBuilder* b = treeBuilder;
    const bool arrayed = t.arraySizes != nullptr || t.vertexArraySize != nullptr;
    const bool isVector = !t.IsArray() && t.rows == 1 && t.columns >= 2;
    if (std::strcmp(name, "length") == 0 && (arrayed || isVector || t.rows >= 2)) {
        if (arrayed && !IsExtensionEnabled("GL_3DL_array_objects")) {
            Error(fieldLocation, "", "GL_3DL_array_objects", "%s",
                  "extension is disabled or not available");
            MarkFailed();
            return base;
        }
        auto* length = PoolNew<GlslUnaryNode>(fieldLocation, EOpArrayLength);
        length->operand = base;
        GlslType::Construct(&length->type, fieldLocation, kBasicFloat, kQualTemporary, 1, 1, 0);
        return length;
    }
    if (arrayed) {
        Error(fieldLocation, "dot operator to an array only takes length()", ".", "%s", "");
        MarkFailed();
        return base;
    }
    int32_t vectorSize = t.columns;
    if (!isVector) {
        const bool swizzleScalars =
            builtinMode || (profile != 0 && (versionIndex >= 8 || profile == 3)) ||
            IsExtensionEnabled("GL_ARB_shading_language_420pack");
        if (IsScalarLike(t.basicType) && swizzleScalars) {
            // A scalar (or matrix) read through a swizzle.
        } else if (t.rows >= 2) {
            MatrixField field;
            if (ParseMatrixField(name, t.columns | (t.rows << 8), &field, location) == 0) {
                MarkFailed();
                field = MatrixField{false, false, 0, 0};
            }
            GlslType result;
            if (field.rowSelection || field.columnSelection) {
                Error(location, " non-scalar fields not implemented yet", ".", "%s", "");
                MarkFailed();
                GlslBinaryNode* node =
                    TreeBuilder::AddIndex(b, EOpIndexDirect, base, IntIndex(b, 0, fieldLocation),
                                          fieldLocation);
                GlslType::Construct(&result, fieldLocation, t.basicType, kQualTemporary, t.columns,
                                    t.rows, 0);
                result.precision = t.precision;
                GlslTypedNode::SetType(node, &result);
                return node;
            }
            const int32_t component = field.second * t.columns + field.first;
            GlslBinaryNode* node = TreeBuilder::AddIndex(
                b, EOpIndexDirect, base, IntIndex(b, component, fieldLocation), fieldLocation);
            GlslType::Construct(&result, fieldLocation, t.basicType, kQualTemporary, 1, 1, 0);
            result.precision = t.precision;
            GlslTypedNode::SetType(node, &result);
            return node;
        } else if (t.IsAggregate()) {
            if (t.members == nullptr) {
                Error(location, "structure has no fields", "Internal Error", "%s", "");
                MarkFailed();
                return base;
            }
            for (size_t i = 0; i < t.members->size(); ++i) {
                const GlslType* member = (*t.members)[i];
                const PoolString* memberName =
                    member->names != nullptr ? member->names->memberName : nullptr;
                if (memberName == nullptr || *memberName != name) continue;
                if (t.qualifier == kQualConst) {
                    GlslNode* node = SelectConstantMember(name, base, location);
                    if (node == nullptr) {
                        MarkFailed();
                        return base;
                    }
                    GlslTypedNode::SetType(node->AsTyped(), member);
                    node->AsTyped()->type.qualifier = kQualConst;
                    return node;
                }
                const bool interfaceBlock =
                    t.qualifier == kQualVaryingIn || t.qualifier == kQualVaryingOut;
                const bool interfaceStruct =
                    interfaceBlock && t.basicType == kBasicStruct && CheckMinimumVersion(4, 11, 0) != 2;
                if ((interfaceBlock && t.basicType == kBasicBlock) || interfaceStruct) {
                    // Members of in and out interfaces are variables of their
                    // own once the interface has been flattened.
                    if (FlattenedMemberDeclared(base, name)) {
                        GlslNode* expression = base;
                        if (!SelectInterfaceMember(location, &expression, base, name)) {
                            MarkFailed();
                            return base;
                        }
                        return expression;
                    }
                }
                GlslBinaryNode* node = TreeBuilder::AddIndex(
                    b, EOpIndexDirectStruct, base,
                    IntIndex(b, static_cast<int32_t>(i), fieldLocation), fieldLocation);
                GlslTypedNode::SetType(node, member);
                return node;
            }
            Error(location, " no such field in structure", name, "%s", "");
            MarkFailed();
            return base;
        } else {
            Error(location, " field selection requires structure, vector, or matrix on left hand side",
                  name, "%s", "");
            MarkFailed();
            return base;
        }
    }
    SwizzleOffsets offsets;
    if (ParseVectorSwizzle(name, vectorSize, &offsets, location) == 0) {
        MarkFailed();
        offsets = SwizzleOffsets{{0, 0, 0, 0}, 1};
    }
    if (GlslNode* vector = SwizzledRunTimeVector(base, offsets.offsets, offsets.count))
        base = vector;
    GlslType result;
    GlslType::Construct(&result, fieldLocation, t.basicType, kQualTemporary, offsets.count, 1, 0);
    result.precision = t.precision;
    if (t.qualifier == kQualConst) {
        GlslNode* node = AddConstVectorNode(offsets, base, location);
        if (node == nullptr) {
            MarkFailed();
            return base;
        }
        result.qualifier = kQualConst;
        GlslTypedNode::SetType(node->AsTyped(), &result);
        return node;
    }
    if (offsets.count == 1) {
        GlslBinaryNode* node = TreeBuilder::AddIndex(
            b, EOpIndexDirect, base, IntIndex(b, offsets.offsets[0], fieldLocation), fieldLocation);
        GlslTypedNode::SetType(node, &result);
        return node;
    }
    GlslBinaryNode* node = TreeBuilder::AddIndex(
        b, EOpVectorSwizzle, base, TreeBuilder::MakeSwizzleSequence(b, offsets, fieldLocation),
        fieldLocation);
    GlslTypedNode::SetType(node, &result);
    return node;
}

bool GlslParseContext::FlattenedMemberDeclared(GlslNode* base, const char* name) {
    const GlslType& t = base->AsTyped()->type;
    GlslSymbolNode* variable = FlattenedBase(base);
    const char* prefix = t.qualifier == kQualVaryingIn ? "_I;" : "_O;";
    const std::string owner = t.basicType == kBasicBlock
                                  ? NameOfPool(t.names != nullptr ? t.names->typeName : nullptr)
                                  : NameOfPool(variable != nullptr ? variable->name : nullptr);
    const std::string flattened = prefix + owner + ";" + name;
    if (GlslSymbolTable::Find(symbolTable, flattened.c_str(), nullptr, nullptr) != nullptr)
        return true;
    // A structure member of a block or structure is itself flattened
    // ("_O;Blk;v"): its own members carry its name on.
    return owner.rfind(prefix, 0) == 0 &&
           GlslSymbolTable::Find(symbolTable, (owner + ";" + name).c_str(), nullptr, nullptr) !=
               nullptr;
}

GlslSymbolNode* GlslParseContext::FlattenedBase(GlslNode* base) {
    GlslBinaryNode* index = base != nullptr ? base->AsBinary() : nullptr;
    if (index == nullptr) return base != nullptr ? base->AsSymbol() : nullptr;
    if (index->op != EOpIndexDirect && index->op != EOpIndexIndirect) return nullptr;
    GlslNode* left = index->left;
    if (GlslBinaryNode* outer = left != nullptr ? left->AsBinary() : nullptr) {
        // t[i].s[j]: s is a flattened structure array whose elements the
        // enclosing structure array repeats.
        if (outer->op != EOpIndexDirect && outer->op != EOpIndexIndirect) return nullptr;
        GlslSymbolNode* symbol = outer->left != nullptr ? outer->left->AsSymbol() : nullptr;
        if (symbol == nullptr) return nullptr;
        const GlslType& type = symbol->type;
        const std::string name = NameOfPool(symbol->name);
        const bool flattened = name.rfind("_O;", 0) == 0 || name.rfind("_I;", 0) == 0;
        const bool repeated = type.blockArraySizes != nullptr && !type.blockArraySizes->empty() &&
                              type.arraySizes != nullptr && type.arraySizes->size() == 1;
        return flattened && repeated && type.basicType == kBasicStruct ? symbol : nullptr;
    }
    return left != nullptr ? left->AsSymbol() : nullptr;
}

GlslBinaryNode* GlslParseContext::BlockElementIndex(GlslBinaryNode* index, int32_t location) {
    // The subscripts from the outermost in.
    std::vector<GlslBinaryNode*> chain;
    GlslNode* node = index;
    for (GlslBinaryNode* b; node != nullptr && (b = node->AsBinary()) != nullptr &&
                            (b->op == EOpIndexDirect || b->op == EOpIndexIndirect);
         node = b->left) {
        chain.insert(chain.begin(), b);
    }
    GlslSymbolNode* symbol = node != nullptr ? node->AsSymbol() : nullptr;
    const PoolIntVector* dims = symbol != nullptr ? symbol->type.arraySizes : nullptr;
    if (dims == nullptr || dims->size() != chain.size() ||
        symbol->type.vertexArraySize != nullptr) {
        return nullptr;
    }
    TreeBuilder* b = treeBuilder;
    int64_t constant = 0;
    GlslNode* sum = nullptr;
    for (size_t k = 0; k < chain.size(); ++k) {
        int64_t stride = 1;
        for (size_t d = k + 1; d < dims->size(); ++d) stride *= std::max((*dims)[d], 1);
        if (stride > INT32_MAX) return nullptr;
        GlslConstantNode* c = chain[k]->right != nullptr ? chain[k]->right->AsConstant() : nullptr;
        if (c != nullptr && c->values != nullptr) {
            constant += stride * c->values[0].i;
            if (constant > INT32_MAX) return nullptr;
            continue;
        }
        GlslNode* term = stride == 1
                             ? chain[k]->right
                             : TreeBuilder::AddBinaryMath(
                                   b, EOpMul, chain[k]->right,
                                   IntIndex(b, static_cast<int32_t>(stride), location), location);
        sum = sum == nullptr || term == nullptr
                  ? term
                  : TreeBuilder::AddBinaryMath(b, EOpAdd, sum, term, location);
        if (sum == nullptr) return nullptr;
    }
    GlslNode* offset = IntIndex(b, static_cast<int32_t>(constant), location);
    if (sum == nullptr) return TreeBuilder::AddIndex(b, EOpIndexDirect, symbol, offset, location);
    if (constant != 0) sum = TreeBuilder::AddBinaryMath(b, EOpAdd, sum, offset, location);
    if (sum == nullptr) return nullptr;
    return TreeBuilder::AddIndex(b, EOpIndexIndirect, symbol, sum, location);
}

GlslBinaryNode* GlslParseContext::CombinedIndex(GlslBinaryNode* outer, GlslBinaryNode* inner,
                                                int32_t location) {
    GlslSymbolNode* symbol = outer->left != nullptr ? outer->left->AsSymbol() : nullptr;
    if (symbol == nullptr || symbol->type.arraySizes == nullptr ||
        symbol->type.arraySizes->empty()) {
        Error(location, "INTERNAL ERROR: no such field in structure", "", "%s", "");
        MarkFailed();
        return nullptr;
    }
    const int32_t count = (*symbol->type.arraySizes)[0];
    GlslConstantNode* i = outer->right != nullptr ? outer->right->AsConstant() : nullptr;
    GlslConstantNode* j = inner->right != nullptr ? inner->right->AsConstant() : nullptr;
    TreeBuilder* b = treeBuilder;
    if (outer->op == EOpIndexDirect && inner->op == EOpIndexDirect && i != nullptr &&
        j != nullptr && i->values != nullptr && j->values != nullptr) {
        const int64_t combined = int64_t{i->values[0].i} * count + j->values[0].i;
        if (combined > INT32_MAX) return nullptr;
        return TreeBuilder::AddIndex(b, EOpIndexDirect, symbol,
                                     IntIndex(b, static_cast<int32_t>(combined), location),
                                     location);
    }
    GlslNode* scaled =
        TreeBuilder::AddBinaryMath(b, EOpMul, outer->right, IntIndex(b, count, location), location);
    GlslNode* sum = scaled != nullptr
                        ? TreeBuilder::AddBinaryMath(b, EOpAdd, scaled, inner->right, location)
                        : nullptr;
    if (sum == nullptr) return nullptr;
    return TreeBuilder::AddIndex(b, EOpIndexIndirect, symbol, sum, location);
}
