#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"

#include "OpenGL/source/core/glsl/backend/back_end_log.h"

void* BackEndTraverser::VisitConstant(GlslConstantNode*, void*) {
    return nullptr;
}

void* BackEndTraverser::VisitSymbol(GlslSymbolNode*, void*) {
    return nullptr;
}

void* BackEndTraverser::VisitUnary(GlslUnaryNode* node, void* context) {
    Walk(node->operand, context);
    return nullptr;
}

void* BackEndTraverser::VisitBinary(GlslBinaryNode* node, void* context) {
    Walk(node->left, context);
    Walk(node->right, context);
    return nullptr;
}

void* BackEndTraverser::VisitAggregate(GlslAggregateNode* node, void* context) {
    WalkChildren(node->children, context);
    return nullptr;
}

void* BackEndTraverser::VisitSelection(GlslSelectionNode* node, void* context) {
    Walk(node->condition, context);
    Walk(node->trueBranch, context);
    Walk(node->falseBranch, context);
    return nullptr;
}

void* BackEndTraverser::VisitSwitch(GlslSwitchNode* node, void* context) {
    Walk(node->condition, context);
    Walk(node->body, context);
    return nullptr;
}

void* BackEndTraverser::VisitCase(GlslCaseNode* node, void* context) {
    Walk(node->expression, context);
    return nullptr;
}

void* BackEndTraverser::VisitLoop(GlslLoopNode* node, void* context) {
    Walk(node->test, context);
    Walk(node->body, context);
    Walk(node->terminal, context);
    return nullptr;
}

void* BackEndTraverser::VisitBranch(GlslBranchNode* node, void* context) {
    Walk(node->expression, context);
    return nullptr;
}

void BackEndTraverser::BeginTraversal(GlslNode*) {}

void BackEndTraverser::EndTraversal() {}

void* BackEndTraverser::Walk(GlslNode* node, void* context) {
    if (errorCode != 0 || node == nullptr) return nullptr;
    // The visits recurse once per level, so the depth of an expression (a
    // long chain of operators nests one level per operator) is bounded as
    // well as the nodes walked.
    if (++nodesWalked > nodeBudget || walkDepth >= kMaxWalkDepth) {
        StopOversizedWalk();
        return nullptr;
    }
    ++walkDepth;
    void* result = Dispatch(node, context);
    --walkDepth;
    return result;
}

void BackEndTraverser::StopOversizedWalk() {
    // The program's log says why its link failed.
    const char* message =
        nodesWalked > nodeBudget
            ? "The shader is too large to compile: its calls expand beyond the stage's budget."
            : "The shader is too large to compile: its expressions nest too deeply.";
    for (InfoLog* log : {programLog, verboseLog})
        ReportToLog(log, "Traverser", "OpenGL/source/core/glsl/p_traverser_preliminary", 0,
                    message);
    errorCode = kBackEndInternal;
}

void* BackEndTraverser::Dispatch(GlslNode* node, void* context) {
    switch (node->GetKind()) {
        case kNodeConstant:
            return VisitConstant(static_cast<GlslConstantNode*>(node), context);
        case kNodeSymbol:
            return VisitSymbol(static_cast<GlslSymbolNode*>(node), context);
        case kNodeUnary:
            return VisitUnary(static_cast<GlslUnaryNode*>(node), context);
        case kNodeBinary:
            return VisitBinary(static_cast<GlslBinaryNode*>(node), context);
        case kNodeAggregate:
            return VisitAggregate(static_cast<GlslAggregateNode*>(node), context);
        case kNodeSelection:
            return VisitSelection(static_cast<GlslSelectionNode*>(node), context);
        case kNodeLoop:
            return VisitLoop(static_cast<GlslLoopNode*>(node), context);
        case kNodeBranch:
            return VisitBranch(static_cast<GlslBranchNode*>(node), context);
        case kNodeSwitch:
            return VisitSwitch(static_cast<GlslSwitchNode*>(node), context);
        case kNodeCase:
            return VisitCase(static_cast<GlslCaseNode*>(node), context);
        default:
            return nullptr;
    }
}

void BackEndTraverser::WalkChildren(const PoolNodeVector& children, void* context) {
    for (GlslNode* child : children) {
        Walk(child, context);
        if (errorCode != 0) return;
    }
}

int32_t BackEndTraverser::Run(GlslNode* root) {
    BeginTraversal(root);
    if (errorCode == 0) Walk(root, nullptr);
    if (errorCode == 0) EndTraversal();
    return errorCode;
}
