// Checks of expressions that reach into buffer blocks: members that may not
// be read, and whether a built-in's first argument lies in buffer or shared
// storage.
#include "OpenGL/source/core/glsl/frontend/parse_context.h"

namespace {

constexpr int32_t kQualShared = 72;

// The member that a struct selection of a buffer-block variable picks, or null.
const GlslType* SelectedBufferMember(GlslBinaryNode* selection) {
    GlslSymbolNode* variable = selection->left != nullptr ? selection->left->AsSymbol() : nullptr;
    if (variable == nullptr || variable->type.qualifier != kQualBuffer) return nullptr;
    GlslConstantNode* index = selection->right != nullptr ? selection->right->AsConstant() : nullptr;
    const PoolPtrVector* members = variable->type.members;
    if (index == nullptr || index->values == nullptr || members == nullptr) return nullptr;
    const int32_t i = index->values[0].i;
    return i >= 0 && static_cast<size_t>(i) < members->size() ? (*members)[i] : nullptr;
}

const char* FieldName(const GlslType* member) {
    const PoolString* name = member->names != nullptr ? member->names->memberName : nullptr;
    return name != nullptr ? name->c_str() : "";
}

}  // namespace

int GlslParseContext::CheckBufferMemberRead(int32_t location, const char* operation,
                                            GlslNode* node) {
    while (GlslBinaryNode* binary = node != nullptr ? node->AsBinary() : nullptr) {
        if (binary->op == EOpIndexDirectStruct) {
            if (const GlslType* member = SelectedBufferMember(binary)) {
                if ((member->memoryQualifiers & kMemoryWriteonly) != 0) {
                    Error(location, "writeonly buffer member cant be read during", FieldName(member),
                          "%s", operation);
                    return 1;
                }
                return 0;
            }
            if (binary->left != nullptr && binary->left->AsSymbol() != nullptr) return 0;
        } else if (binary->op != EOpIndexDirect && binary->op != EOpIndexIndirect &&
                   binary->op != EOpVectorSwizzle) {
            return 0;
        }
        node = binary->left;
    }
    return 0;
}

int GlslParseContext::CheckReadonlyBufferMember(int32_t location, const char* operation,
                                                GlslBinaryNode* selection) {
    const GlslType* member = SelectedBufferMember(selection);
    if (member == nullptr || (member->memoryQualifiers & kMemoryReadonly) == 0) return 0;
    Error(location, "readonly buffer member cant be l-value for", FieldName(member), "%s",
          operation);
    return 1;
}

bool GlslParseContext::IsBufferSharedOrInParameter(GlslNode* node) {
    while (GlslBinaryNode* binary = node != nullptr ? node->AsBinary() : nullptr) {
        if (binary->op != EOpIndexDirect && binary->op != EOpIndexIndirect &&
            binary->op != EOpVectorSwizzle && binary->op != EOpIndexDirectStruct) {
            return false;
        }
        node = binary->left;
    }
    GlslSymbolNode* variable = node != nullptr ? node->AsSymbol() : nullptr;
    if (variable == nullptr) return false;
    const int32_t q = variable->type.qualifier;
    return q == kQualBuffer || q == kQualShared || q == kQualParamIn;
}
