// The small questions the parser and the tree builders ask about an
// expression before they build a node: may it be written, may a buffer
// member be read, is it a constant, an integer or a boolean scalar, may an
// interpolation function take it, and is a case label legal where it stands.
// Each check reports its own error and answers 1, or 0 when it passes.
#include "OpenGL/source/core/glsl/frontend/parse_context.h"

namespace {

constexpr int32_t kQualShared = 72;

bool ConstantIntValue(GlslNode* node, int32_t* value) {
    GlslConstantNode* constant = node != nullptr ? node->AsConstant() : nullptr;
    if (constant == nullptr || constant->values == nullptr) return false;
    if (constant->values[0].type == kBasicUint) {
        *value = static_cast<int32_t>(constant->values[0].u);
        return true;
    }
    if (constant->values[0].type != kBasicInt) return false;
    *value = constant->values[0].i;
    return true;
}

// What stops a node of this type from being written, or null.
const char* LValueMessage(const GlslType& t) {
    switch (t.qualifier) {
        case kQualConst:
        case kQualParamConstIn:
            return "can't modify a const";
        case kQualAttribute:
            return "can't modify an attribute";
        case kQualVaryingIn:
        case kQualCentroidVaryingIn:
        case kQualSampleIn:
            return "can't modify a varying";
        case kQualUniform:
            return "can't modify a uniform";
        case 12:
            return "can't modify an input";
        case 33:
            return "can't modify gl_InvocationID";
        case 45:
            return "can't modify gl_FrontFacing";
        case kQualFragCoord:
            return "can't modify gl_FragCoord";
        case 48:
            return "can't modify gl_SampleID";
        case 49:
            return "can't modify gl_SampleMaskIn";
        case 50:
            return "can't modify gl_SamplePosition";
        case 51:
            return "can't modify gl_Color";
        case 52:
            return "can't modify gl_SecondaryColor";
        case 61:
            return "can't modify gl_TexCoord input";
        case 70:
            return "can't modify gl_InstanceIDARB";
        default:
            break;
    }
    if (t.basicType == kBasicVoid) return "can't modify void";
    if (t.basicType >= 7 && t.basicType <= 47) return "can't modify a sampler";
    if (t.basicType >= 49 && t.basicType <= 81) return "can't modify an image";
    if (t.basicType == kBasicAtomicUint) return "can't modify an atomic counter";
    return nullptr;
}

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

int GlslParseContext::CheckLValue(int32_t location, const char* text, GlslNode* node) {
    // Index operators are followed without recursion; struct members and
    // swizzles check their left operand first.
    while (GlslBinaryNode* b = node != nullptr ? node->AsBinary() : nullptr) {
        if (b->op == EOpIndexDirect || b->op == EOpIndexIndirect) {
            node = b->left;
            continue;
        }
        if (b->op == EOpIndexDirectStruct) {
            if (CheckLValue(location, text, b->left) != 0) return 1;
            return CheckReadonlyBufferMember(location, text, b);
        }
        if (b->op == EOpVectorSwizzle) {
            if (CheckLValue(location, text, b->left) != 0) return 1;
            GlslAggregateNode* offsets = b->right != nullptr ? b->right->AsAggregate() : nullptr;
            int seen = 0;
            for (size_t i = 0; offsets != nullptr && i < offsets->children.size(); ++i) {
                int32_t index = 0;
                if (!ConstantIntValue(offsets->children[i], &index) || index < 0 || index > 3) {
                    continue;
                }
                if ((seen & (1 << index)) != 0) {
                    Error(location, " l-value of swizzle cannot have duplicate components", text,
                          "%s", "");
                    return 1;
                }
                seen |= 1 << index;
            }
            return 0;
        }
        Error(location, " l-value required", text, "%s", "");
        return 1;
    }
    GlslTypedNode* typed = node != nullptr ? node->AsTyped() : nullptr;
    if (typed == nullptr) return 1;
    const char* message = LValueMessage(typed->type);
    GlslSymbolNode* symbol = node->AsSymbol();
    if (message != nullptr) {
        if (symbol != nullptr) {
            Error(location, " l-value required", text, "\"%s\" (%s)",
                  symbol->name != nullptr ? symbol->name->c_str() : "", message);
        } else {
            Error(location, " l-value required", text, "(%s)", message);
        }
        return 1;
    }
    if (symbol != nullptr) return 0;
    Error(location, " l-value required", text, "%s", "");
    return 1;
}

int GlslParseContext::CheckConstantExpression(GlslNode* node) {
    GlslTypedNode* typed = node != nullptr ? node->AsTyped() : nullptr;
    if (typed != nullptr && typed->type.qualifier == kQualConst) return 0;
    Error(node != nullptr ? node->sourceLoc : -1, "constant expression required", "", "%s", "");
    return 1;
}

int GlslParseContext::CheckIntegerExpression(GlslNode* node, const char* token) {
    // An array of integers is no index or selector either: it would pass the
    // shape test with its element's vector size.
    GlslTypedNode* typed = node != nullptr ? node->AsTyped() : nullptr;
    if (typed != nullptr &&
        (typed->type.basicType == kBasicInt || typed->type.basicType == kBasicUint) &&
        typed->type.columns == 1 && typed->type.rows == 1 && !typed->type.IsArray()) {
        return 0;
    }
    Error(node != nullptr ? node->sourceLoc : -1, "integer expression required", token, "%s", "");
    return 1;
}

int GlslParseContext::CheckGlobalScope(int32_t location, bool atGlobalScope, const char* token) {
    if (atGlobalScope) return 0;
    Error(location, "only allowed at global scope", token, "%s", "");
    return 1;
}

int GlslParseContext::CheckNotVoid(int32_t location, const char* identifier,
                                   const GlslType* type) {
    if (type->basicType != kBasicVoid) return 0;
    Error(location, "illegal use of type 'void'", identifier != nullptr ? identifier : "", "%s",
          "");
    return 1;
}

int GlslParseContext::CheckBoolExpression(int32_t location, GlslNode* node) {
    GlslTypedNode* typed = node != nullptr ? node->AsTyped() : nullptr;
    if (typed != nullptr) {
        const GlslType& t = typed->type;
        if (t.basicType == kBasicBool && !t.IsArray() && t.vertexArraySize == nullptr &&
            t.rows < 2 && (t.columns < 2 || t.rows != 1)) {
            return 0;
        }
    }
    Error(location, "boolean expression expected", "", "%s", "");
    return 1;
}

int GlslParseContext::CheckBoolExpression(int32_t location, const GlslType* type) {
    if (type->basicType == kBasicBool && !type->IsArray() && type->columns < 2 && type->rows < 2) {
        return 0;
    }
    Error(location, "boolean expression expected", "", "%s", "");
    return 1;
}

bool GlslParseContext::MayRedeclareInvariant(const GlslVariable* variable) {
    const int32_t q = variable->type.qualifier;
    return (q >= 4 && q <= 9) || (q >= 18 && q <= 30) || (q >= 33 && q <= 72);
}

int GlslParseContext::CheckCaseLabel(int32_t location, GlslCaseNode* caseNode,
                                     const char* labelText) {
    if (switchDepth == 0 || switchContexts.empty()) {
        Error(location, "Label statement", labelText, "%s", "outside of 'switch'.");
        return 1;
    }
    SwitchContext& s = switchContexts.back();
    int32_t value = 0;
    const bool constant = caseNode != nullptr && ConstantIntValue(caseNode->expression, &value);
    for (GlslNode* label : *s.labels) {
        // A null entry stands for default.
        bool same;
        if (caseNode == nullptr) {
            same = label == nullptr;
        } else {
            int32_t other = 0;
            same = label != nullptr && constant &&
                   ConstantIntValue(static_cast<GlslCaseNode*>(label)->expression, &other) &&
                   other == value;
        }
        if (same) {
            Error(location, "Duplicated label statement", labelText, "%s", "");
            return 1;
        }
    }
    if (loopDepth != s.loopDepth || selectionDepth != s.selectionDepth ||
        blockDepth != s.blockDepth + 1) {
        Error(location, "Label not inside Switch scope", labelText, "%s", "");
        return 1;
    }
    s.labels->push_back(caseNode);
    return 0;
}

int GlslParseContext::CheckStreamArgument(int32_t location, int32_t op, GlslNode* node) {
    if (op != EOpEmitStreamVertex && op != EOpEndStreamPrimitive) return 0;
    // The stream picks a fixed output of the geometry stage: a constant (the
    // link checks that it names one of the streams).
    int32_t stream = 0;
    if (!ConstantIntValue(node, &stream)) {
        Error(location, "stream argument must be a constant integral expression", "stream", "%s",
              "");
        return 1;
    }
    return 0;
}

int GlslParseContext::CheckInterpolationArgument(int32_t location, int32_t op, GlslNode* node) {
    if (op < EOpInterpolateAtCentroid || op > EOpInterpolateAtOffset) return 0;
    // An element of an input array, of an array of arrays too.
    GlslNode* base = node;
    while (GlslBinaryNode* index = base != nullptr ? base->AsBinary() : nullptr) {
        if (index->op != EOpIndexDirect && index->op != EOpIndexIndirect) break;
        base = index->left;
    }
    GlslSymbolNode* symbol = base != nullptr ? base->AsSymbol() : nullptr;
    if (symbol != nullptr) {
        const int32_t q = symbol->type.qualifier;
        if (q == kQualVaryingIn || q == kQualCentroidVaryingIn || q == kQualSampleIn) return 0;
    }
    Error(location,
          "interpolation function only accepts an input variable or an input variable array "
          "element",
          "", "%s", "");
    return 1;
}
