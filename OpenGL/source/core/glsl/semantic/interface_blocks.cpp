// Interface blocks: the member list, the completed block type with its
// default layouts, symbol and member locations, and the members made
// reachable as variables (anonymous uniform and buffer blocks under their
// own names; input and output blocks flattened into one variable each).
#include <algorithm>
#include <cstdio>
#include <string>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"

namespace {

// Auxiliary storage of a member: centroid varying in/out are 6/7, sample
// in/out 8/9, two and four above varying in/out.
constexpr int32_t kMemberCentroid = 1;
constexpr int32_t kMemberSample = 2;

constexpr int32_t kLayoutShared = 1;
constexpr int32_t kMatrixColumnMajor = 6;

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

const PoolString* MemberName(const GlslType* member) {
    return member->names != nullptr ? member->names->memberName : nullptr;
}

bool IsInputQualifier(int32_t q) {
    return q == kQualVaryingIn || q == kQualCentroidVaryingIn || q == kQualSampleIn;
}

bool IsOutputQualifier(int32_t q) {
    return q == kQualVaryingOut || q == 7 || q == 9;
}

// The extra location slots of a member beyond its first.
int32_t ExtraSlots(const GlslType* member) {
    // Every dimension of an array of arrays counts.
    int32_t size = 1;
    if (member->arraySizes != nullptr) {
        for (int32_t d : *member->arraySizes) size *= d > 0 ? d : 1;
    }
    int32_t slots = 1;
    if (member->IsMatrix()) {
        slots = member->columns * (size > 0 ? size : 1);
    } else if (member->IsArray()) {
        slots = size > 0 ? size : 1;
    }
    return slots - 1;
}

}  // namespace

void GlslParseContext::AppendBlockMembers(PoolPtrVector* list, const PoolPtrVector* members) {
    for (GlslType* member : *members) {
        const PoolString* name = MemberName(member);
        for (const GlslType* existing : *list) {
            const PoolString* other = MemberName(existing);
            if (name != nullptr && other != nullptr && *name == *other) {
                Error(member->sourceLoc, "duplicate field name in block:", "block", "%s",
                      name->c_str());
                MarkFailed();
            }
        }
        list->push_back(member);
    }
}

GlslType* GlslParseContext::DeclareBlockType(const GlslType* qualifiers, GlslType* type) {
    if (qualifiers != nullptr) {
        const PoolIntVector* sizes = type->arraySizes;
        const int32_t precision = type->precision;
        GlslType::CopyQualifiers(type, qualifiers, language == 6 ? 0 : language);
        type->arraySizes = const_cast<PoolIntVector*>(sizes);
        if (type->precision == 0) type->precision = precision;
    } else {
        type->qualifier = kQualUndecided;
    }
    if (type->qualifier == kQualUndecided) {
        type->qualifier = GlslSymbolTable::AtGlobalLevel(symbolTable) ? kQualGlobal : kQualTemporary;
    }
    if (type->IsArray() && !IsExtensionEnabled("GL_3DL_array_objects")) {
        Error(type->sourceLoc, "", "GL_3DL_array_objects", "%s",
              "extension is disabled or not available");
        MarkFailed();
    }
    GlslType* result = type;
    if (type->basicType == kBasicBlock) {
        const bool uniform = type->qualifier == kQualUniform;
        const bool buffer = type->qualifier == kQualBuffer;
        if (type->blockLayout == 0) {
            type->blockLayout = uniform ? uniformBlockPacking : buffer ? bufferBlockPacking : 0;
        }
        // Input and output blocks have no storage layout: their matrices
        // keep a column per register as plain stage variables do.
        if (type->matrixLayout == 0 && (uniform || buffer)) {
            type->matrixLayout = uniform ? uniformBlockMatrixLayout : bufferBlockMatrixLayout;
        }
        if (type->layoutStream == -1) type->layoutStream = defaultStream;
        PropagateBlockQualifiers(type);
        std::string name = Text(type->names != nullptr ? type->names->typeName : nullptr);
        if (IsInputQualifier(type->qualifier)) {
            name += ";_IN";
        } else if (IsOutputQualifier(type->qualifier)) {
            name += ";_OUT";
        }
        auto* block = PoolNew<GlslVariable>(NewPoolString(name.c_str()), type);
        block->isBlockDeclaration = 1;
        block->uniqueId = ++symbolTable->uniqueIdCounter;
        block->isBuiltIn = symbolTable->levels.size() <= 1 || builtinMode ? 1 : 0;
        if (!GlslSymbolLevel::Insert(symbolTable->levels.back(), block)) {
            Error(type->sourceLoc, "redefinition",
                  Text(type->names != nullptr ? type->names->typeName : nullptr).c_str(), "%s",
                  "block");
            MarkFailed();
        }
        result = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
        GlslType::ConstructStructReference(result, type->sourceLoc, type->basicType,
                                           type->qualifier, type);
        result->blockLayout = type->blockLayout;
    }
    const int32_t location = type->layoutLocation;
    if (result->members != nullptr && location != -1) {
        int32_t extra = 0;
        for (size_t i = 0; i < result->members->size(); ++i) {
            GlslType* member = (*result->members)[i];
            member->layoutLocation = location + static_cast<int32_t>(i) + extra;
            extra += ExtraSlots(member);
        }
    }
    return result;
}

GlslVariable* GlslParseContext::DeclareAnonymousBlockVariable(int32_t location,
                                                              const GlslType* blockType) {
    char name[32];
    std::snprintf(name, sizeof(name), "__block_var_%i", anonymousBlockCount++);
    auto* variable = PoolNew<GlslVariable>(NewPoolString(name), blockType);
    variable->isAnonymousBlockEntry = 1;
    variable->type.names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
    *variable->type.names = blockType->names != nullptr ? *blockType->names : GlslTypeNames{};
    variable->type.names->isAnonymousBlock = 1;
    if (!GlslSymbolTable::InsertDeclaredVariable(symbolTable, variable)) {
        Error(location, "redefinition", name, "%s", "");
        return nullptr;
    }
    return variable;
}

int GlslParseContext::DeclareAnonymousBlockMembers(int32_t location, const GlslType* blockType) {
    if (blockType->members == nullptr) {
        Error(location, "Incorrect uniform block definition", "", "%s", "");
        return 0;
    }
    for (const GlslType* member : *blockType->members) {
        const PoolString* memberName = MemberName(member);
        PoolString* name = NewPoolString(memberName != nullptr ? memberName->c_str() : "");
        auto* variable = PoolNew<GlslVariable>(name, member);
        variable->isAnonymousBlockEntry = 1;
        variable->stream = currentStream;
        if (!GlslSymbolTable::InsertDeclaredVariable(symbolTable, variable)) {
            Error(location, "redefinition", name->c_str(), "%s", "");
            return 0;
        }
    }
    return 1;
}

namespace {

// One dimension of all the elements of `outer` arrays of `inner` arrays;
// null when neither is an array. An unsized or overflowing size stays
// the outer list (the declaration reports it).
PoolIntVector* CombinedDimension(const PoolIntVector* outer, const PoolIntVector* inner) {
    int64_t total = 1;
    bool any = false;
    for (const PoolIntVector* list : {outer, inner}) {
        if (list == nullptr) continue;
        for (int32_t size : *list) {
            if (size < 1) return CopyIntVector(outer != nullptr ? outer : inner);
            total *= size;
            if (total > INT32_MAX) return CopyIntVector(outer != nullptr ? outer : inner);
            any = true;
        }
    }
    if (!any) return nullptr;
    auto* combined = PoolNew<PoolIntVector>();
    combined->push_back(static_cast<int32_t>(total));
    return combined;
}

}  // namespace

int GlslParseContext::DeclareBlockMembers(int32_t location, const GlslType* block,
                                          bool hasInstanceName, const GlslType* nested,
                                          const std::string& prefix,
                                          const std::string& variableName) {
    const int32_t q = block->qualifier;
    const bool output = q == kQualVaryingOut || q == 32 || q == 62;
    const bool input = q == kQualVaryingIn || q == 31;
    const PoolPtrVector* members = nullptr;
    if (nested != nullptr) {
        members = nested->members;
    } else if (input || output) {
        members = block->members;
        if (members == nullptr) {
            Error(location, output ? "Incorrect output block definition"
                                   : "Incorrect input block definition",
                  "", "%s", "");
            return 0;
        }
    } else {
        return 1;
    }
    if (members == nullptr) return 1;
    const bool interfaceBlock = block->basicType == kBasicBlock;
    const std::string owner =
        interfaceBlock ? Text(block->names != nullptr ? block->names->typeName : nullptr)
                       : variableName;
    // A nested structure's carrier holds the arrays around its fields
    // already combined.
    // An array of arrays of blocks gives its members one dimension of all
    // its elements, in row-major order.
    const PoolIntVector* enclosing = nested != nullptr ? nested->arraySizes
                                     : block->arraySizes != nullptr && block->arraySizes->size() > 1
                                         ? CombinedDimension(block->arraySizes, nullptr)
                                         : block->arraySizes;
    // The structure arrays around this level's members, by level: a
    // structure variable's own array is level 0, the members of a block
    // array are not named per block element.
    const uint32_t around =
        nested != nullptr ? nested->structArrays
        : interfaceBlock  ? (block->arraySizes != nullptr && !block->arraySizes->empty()
                                 ? kUnnamedStructArrays
                                 : 0u)
                          : AddStructArrayLevel(0, 0, block->arraySizes);
    const auto level = static_cast<int32_t>(std::count(prefix.begin(), prefix.end(), ';')) + 1;
    for (const GlslType* member : *members) {
        const std::string memberName = Text(MemberName(member));
        // A member's interpolation qualifier applies to every field of its
        // structure, at any depth.
        const int32_t inherited = nested != nullptr ? nested->interpolation : 0;
        if (member->members != nullptr) {
            GlslType carrier;
            GlslType::CopyConstruct(&carrier, member);
            if (carrier.interpolation == 0) carrier.interpolation = inherited;
            // The structure's fields take every array around them as one
            // dimension: t[i].s[j] of S s[n] is element i * n + j.
            carrier.arraySizes = CombinedDimension(enclosing, member->arraySizes);
            carrier.structArrays = AddStructArrayLevel(around, level, member->arraySizes);
            if (DeclareBlockMembers(location, block, hasInstanceName, &carrier,
                                    prefix + memberName + ";", variableName) == 0) {
                return 0;
            }
        }
        const std::string name = (output ? "_O;" : "_I;") + owner + ";" + prefix + memberName;
        GlslType type;
        GlslType::CopyConstruct(&type, member);
        // A centroid or sample member is interpolated as a variable
        // declared with that qualifier.
        type.qualifier = output ? kQualVaryingOut : kQualVaryingIn;
        if (member->auxiliary == kMemberCentroid) type.qualifier += 2;
        if (member->auxiliary == kMemberSample) type.qualifier += 4;
        if (type.interpolation == 0) type.interpolation = inherited;
        if (block->interpolation != 0) type.interpolation = block->interpolation;
        type.structArrays = around;
        if (block->vertexArraySize != nullptr && !block->vertexArraySize->empty()) {
            type.vertexArraySize = CopyIntVector(block->vertexArraySize);
        }
        // The arrays around the field (of the block or structure variable
        // and of the enclosing structure members, as one) are its element
        // dimension, or its outer one when the field is an array itself.
        if (enclosing != nullptr && !enclosing->empty()) {
            if (member->IsArray()) {
                type.blockArraySizes = CopyIntVector(enclosing);
            } else {
                type.arraySizes = CopyIntVector(enclosing);
            }
        }
        // The member of a block without an instance name carries the
        // anonymous mark on its own name record, for the back end's tables.
        if (!hasInstanceName && prefix.empty() && interfaceBlock && member->members == nullptr) {
            auto* names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
            *names = type.names != nullptr ? *type.names : GlslTypeNames{};
            names->isAnonymousBlock = 1;
            type.names = names;
        }
        auto* variable = PoolNew<GlslVariable>(NewPoolString(name.c_str()), &type);
        variable->stream = currentStream;
        // Only the block's own members are named directly; the fields of a
        // structure member are reached through it (a.b), so two structure
        // members with fields of one name do not collide.
        if (!hasInstanceName && prefix.empty()) {
            variable->aliasName = NewPoolString(memberName.c_str());
        }
        if (!GlslSymbolTable::InsertDeclaredVariable(symbolTable, variable)) {
            Error(location, "INTERNAL ERROR inserting new symbol", memberName.c_str(), "%s", "");
            return 0;
        }
    }
    return 1;
}
