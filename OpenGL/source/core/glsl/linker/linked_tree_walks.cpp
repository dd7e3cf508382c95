// Walks over a stage's assembled tree: the first-argument check of the
// atomic memory functions, the streams of the stream calls, the matrix usage count behind the layout of
// temporary matrices, and the detection of the vertex position
// transform (a uniform matrix times an attribute) for the bounding-box
// optimisation.
#include <algorithm>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/builtin_functions.h"

namespace {

constexpr int32_t kQualPosition = 26;
constexpr int32_t kQualShared = 72;

// Stops at the first atomic memory call whose first argument is neither a
// buffer member nor a shared variable.
bool CheckAtomicCalls(GlslNode* node, LinkerContext* context, int depth) {
    if (node == nullptr || depth > kLinkerWalkDepthLimit) return true;
    if (GlslAggregateNode* call = node->AsAggregate();
        call != nullptr && call->op == EOpFunctionCall) {
        const std::string mangled(call->name.data(), call->name.size());
        const std::string name = mangled.substr(0, mangled.find('('));
        if (BuiltinFunctionKind(name.c_str()) == kBuiltinKindAtomicMemory &&
            !call->children.empty()) {
            GlslNode* base = call->children[0];
            while (base != nullptr && base->AsBinary() != nullptr) base = base->AsBinary()->left;
            GlslTypedNode* typed = base != nullptr ? base->AsTyped() : nullptr;
            const int32_t q = typed != nullptr ? typed->type.qualifier : -1;
            if (q != kQualBuffer && q != kQualShared) {
                context->Report(call->sourceLoc, "ERROR: First parameter of " + name +
                                                     "() should be buffer member or shared.");
                context->error = kLinkError;
                return false;
            }
        }
    }
    for (int i = 0; i < node->ChildCount(); ++i) {
        if (!CheckAtomicCalls(node->Child(i), context, depth + 1)) return false;
    }
    return true;
}

int64_t Components(const GlslTypedNode* node) {
    return node != nullptr ? GlslType::ComponentCount(&node->type) : 0;
}

bool IsTemporary(const GlslTypedNode* node) {
    return node != nullptr && node->type.qualifier == kQualTemporary;
}

void CountMatrixUse(GlslNode* node, LinkerContext* context, int depth) {
    if (node == nullptr || depth > kLinkerWalkDepthLimit) return;
    if (GlslAggregateNode* a = node->AsAggregate()) {
        if (a->op >= EOpConstructMat2 && a->op <= EOpConstructMat4x3 && IsTemporary(a)) {
            const int64_t constructed = Components(a);
            for (GlslNode* child : a->children) {
                GlslTypedNode* argument = child != nullptr ? child->AsTyped() : nullptr;
                if (argument == nullptr) continue;
                const int64_t n = Components(argument);
                if (argument->type.IsVector()) {
                    context->matrixComponentsA += static_cast<int32_t>(n);
                } else if (argument->type.IsMatrix() && !IsTemporary(argument)) {
                    const auto used = static_cast<int32_t>(std::min(n, constructed));
                    if (argument->type.qualifier == kQualUniform) {
                        context->matrixComponentsA += used;
                    } else {
                        context->matrixComponentsB += used;
                    }
                }
            }
        }
    } else if (GlslBinaryNode* b = node->AsBinary()) {
        GlslTypedNode* left = b->left != nullptr ? b->left->AsTyped() : nullptr;
        GlslTypedNode* right = b->right != nullptr ? b->right->AsTyped() : nullptr;
        if (b->op == EOpVectorTimesMatrix && IsTemporary(right)) {
            context->matrixComponentsA += static_cast<int32_t>(Components(right));
        } else if (b->op == EOpMatrixTimesVector && IsTemporary(left)) {
            context->matrixComponentsB += static_cast<int32_t>(Components(left));
        }
    }
    for (int i = 0; i < node->ChildCount(); ++i) CountMatrixUse(node->Child(i), context, depth + 1);
}

// The variable an assignment writes: its left side followed through index
// and swizzle nodes.
GlslSymbolNode* WriteTarget(GlslNode* left) {
    while (left != nullptr && left->AsBinary() != nullptr) left = left->AsBinary()->left;
    return left != nullptr ? left->AsSymbol() : nullptr;
}

struct PositionWalk {
    LinkerContext* context;
    bool stopped = false;
    int32_t matchedAlias = -1;  // the alias key the match went through

    void GiveUp() {
        context->positionFound = 0;
        context->positionMatrixName.clear();
        context->positionAttributeName.clear();
        stopped = true;
    }

    // The position assignment must be a uniform matrix times a vec4 built
    // from an alias of an attribute.
    void Match(GlslBinaryNode* assign) {
        GlslBinaryNode* product = assign->right != nullptr ? assign->right->AsBinary() : nullptr;
        GlslSymbolNode* matrix =
            product != nullptr && product->op == EOpMatrixTimesVector && product->left != nullptr
                ? product->left->AsSymbol()
                : nullptr;
        GlslAggregateNode* vector = product != nullptr && product->right != nullptr
                                        ? product->right->AsAggregate()
                                        : nullptr;
        GlslSymbolNode* source = vector != nullptr && vector->op == EOpConstructVec4 &&
                                         !vector->children.empty() && vector->children[0] != nullptr
                                     ? vector->children[0]->AsSymbol()
                                     : nullptr;
        if (matrix == nullptr || matrix->type.qualifier != kQualUniform || source == nullptr) {
            GiveUp();
            return;
        }
        auto& keys = context->attributeAliasKeys;
        auto key = std::find(keys.begin(), keys.end(), source->symbolId);
        if (key == keys.end()) {
            GiveUp();
            return;
        }
        const int32_t attribute = context->attributeAliasValues[key - keys.begin()];
        const auto& globals = context->stageGlobals->mergedGlobals;
        if (attribute < 0 || static_cast<size_t>(attribute) >= globals.size()) {
            GiveUp();
            return;
        }
        const PoolString* name = globals[attribute]->name;
        context->positionFound = 1;
        context->positionMatrixName.assign(matrix->name->data(), matrix->name->size());
        context->positionAttributeName =
            name != nullptr ? std::string(name->data(), name->size()) : std::string();
        matchedAlias = source->symbolId;
    }

    void VisitAssignment(GlslBinaryNode* b, bool inControlFlow) {
        GlslSymbolNode* target = WriteTarget(b->left);
        const bool toPosition = target != nullptr && target->type.qualifier == kQualPosition;
        // After a match, any later write to gl_Position or to the alias
        // the match read makes the transform unknown.
        if (context->positionFound &&
            (toPosition || (target != nullptr && target->symbolId == matchedAlias))) {
            GiveUp();
            return;
        }
        if (b->op != EOpAssign) return;
        GlslTypedNode* left = b->left != nullptr ? b->left->AsTyped() : nullptr;
        const int32_t q = left != nullptr ? left->type.qualifier : -1;
        if (q < 0) return;
        if (q == kQualTemporary || q == kQualGlobal) {
            GlslSymbolNode* from = b->right != nullptr ? b->right->AsSymbol() : nullptr;
            if (from != nullptr && from->type.qualifier == kQualAttribute &&
                b->left->AsSymbol() != nullptr) {
                context->attributeAliasKeys.push_back(b->left->AsSymbol()->symbolId);
                context->attributeAliasValues.push_back(from->symbolId);
            }
            return;
        }
        if (q == kQualPosition) {
            if (inControlFlow) {
                GiveUp();
                return;
            }
            Match(b);
        }
    }

    void Walk(GlslNode* node, bool inControlFlow, int depth) {
        if (node == nullptr || stopped) return;
        if (depth > kLinkerWalkDepthLimit) {
            GiveUp();
            return;
        }
        const int32_t kind = node->GetKind();
        if (GlslBinaryNode* b = node->AsBinary();
            b != nullptr && b->op >= EOpAssign && b->op <= EOpRightShiftAssign) {
            VisitAssignment(b, inControlFlow);
            if (stopped) return;
        }
        const bool control =
            inControlFlow || kind == kNodeSelection || kind == kNodeLoop || kind == kNodeSwitch;
        for (int i = 0; i < node->ChildCount() && !stopped; ++i) {
            Walk(node->Child(i), control, depth + 1);
        }
    }
};

}  // namespace

namespace {

constexpr int32_t kPrimitivePoints = 0;  // the points output primitive

bool CheckStreamCall(GlslNode* node, int32_t outputPrimitive, LinkerContext* context,
                     int depth) {
    if (node == nullptr || depth > kLinkerWalkDepthLimit) return true;
    GlslUnaryNode* call = node->AsUnary();
    if (call != nullptr && (call->op == EOpEmitStreamVertex || call->op == EOpEndStreamPrimitive)) {
        GlslConstantNode* argument = call->operand != nullptr ? call->operand->AsConstant() : nullptr;
        if (argument != nullptr && argument->values != nullptr) {
            const int32_t stream = argument->values[0].i;
            const std::string text = std::string(call->op == EOpEmitStreamVertex
                                                     ? "EmitStreamVertex("
                                                     : "EndStreamPrimitive(") +
                                     std::to_string(stream) + ")";
            std::string problem;
            if (stream < 0 || stream >= kMaxVertexStreams) {
                problem = text + " names no vertex stream: the streams are 0 to " +
                          std::to_string(kMaxVertexStreams - 1) + ".";
            } else if (stream != 0 && outputPrimitive != kPrimitivePoints) {
                problem = text + " needs the points output primitive.";
            }
            if (!problem.empty()) {
                context->Report(call->sourceLoc, problem);
                context->error = kLinkError;
                return false;
            }
        }
    }
    for (int i = 0; i < node->ChildCount(); ++i) {
        if (!CheckStreamCall(node->Child(i), outputPrimitive, context, depth + 1)) return false;
    }
    return true;
}

}  // namespace

int32_t CheckAtomicFirstArgument(GlslNode* root, LinkerContext* context) {
    return CheckAtomicCalls(root, context, 0) ? kLinkSuccess : kLinkError;
}

int32_t CheckStreamCalls(GlslNode* root, int32_t outputPrimitive, LinkerContext* context) {
    return CheckStreamCall(root, outputPrimitive, context, 0) ? kLinkSuccess : kLinkError;
}

bool TemporaryMatricesRowMajor(GlslNode* root, LinkerContext* context) {
    context->matrixComponentsA = context->matrixComponentsB = 0;
    CountMatrixUse(root, context, 0);
    return context->matrixComponentsA <= context->matrixComponentsB;
}

void DetectPositionTransform(ShaderIR* out, LinkerContext* context) {
    context->positionFound = 0;
    context->positionMatrixName.clear();
    context->positionAttributeName.clear();
    context->attributeAliasKeys.clear();
    context->attributeAliasValues.clear();
    PositionWalk walk{context};
    walk.Walk(out->root, false, 0);
    out->positionTransformFound = context->positionFound != 0 ? 1 : 0;
    out->positionMatrixName = context->positionFound ? context->positionMatrixName : "";
    out->positionAttributeName = context->positionFound ? context->positionAttributeName : "";
}
