// The traverser framework of the back-end passes: a base class whose visits
// walk the children of each node kind, and the walk that dispatches on kind.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"

// Status codes of the back-end passes and the register manager.
enum BackEndStatus : int32_t {
    kBackEndOk = 0,
    kBackEndShaderError = 2,
    kBackEndBadArgument = 3,
    kBackEndInternal = 5,
    kBackEndNoSpace = 6,
    kBackEndTooManyRecords = 7,
};

// Every pass carries the two logs and the first non-zero status it met. A
// visit answers a pointer-sized value that only the code emission pass uses.
class BackEndTraverser {
  public:
    BackEndTraverser(InfoLog* programLog, InfoLog* verboseLog)
        : programLog(programLog), verboseLog(verboseLog) {}
    virtual ~BackEndTraverser() = default;
    BackEndTraverser(const BackEndTraverser&) = delete;
    BackEndTraverser& operator=(const BackEndTraverser&) = delete;

    virtual void* VisitConstant(GlslConstantNode* node, void* context);
    virtual void* VisitSymbol(GlslSymbolNode* node, void* context);
    virtual void* VisitUnary(GlslUnaryNode* node, void* context);
    virtual void* VisitBinary(GlslBinaryNode* node, void* context);
    virtual void* VisitAggregate(GlslAggregateNode* node, void* context);
    virtual void* VisitSelection(GlslSelectionNode* node, void* context);
    virtual void* VisitSwitch(GlslSwitchNode* node, void* context);
    virtual void* VisitCase(GlslCaseNode* node, void* context);
    virtual void* VisitLoop(GlslLoopNode* node, void* context);
    virtual void* VisitBranch(GlslBranchNode* node, void* context);
    virtual void BeginTraversal(GlslNode* root);
    virtual void EndTraversal();

    // Nothing once the status is non-zero; kinds above 9 (method calls and
    // initializer lists) are skipped with their subtrees.
    void* Walk(GlslNode* node, void* context);
    // Walks each child in order, stopping after the first that fails.
    void WalkChildren(const PoolNodeVector& children, void* context);

    // Runs begin, walk and end, each only while the status is still 0.
    int32_t Run(GlslNode* root);

    InfoLog* programLog;
    InfoLog* verboseLog;
    int32_t errorCode = 0;
    // Calls are walked once per call site, so a walk is bounded by a node
    // budget rather than by the size of the tree.
    uint64_t nodeBudget = kDefaultNodeBudget;
    uint64_t nodesWalked = 0;
    static constexpr uint64_t kDefaultNodeBudget = uint64_t{1} << 22;
    // Nodes open on the walk at once, inlined calls included.
    uint32_t walkDepth = 0;
    static constexpr uint32_t kMaxWalkDepth = 2048;

  private:
    void* Dispatch(GlslNode* node, void* context);
    // Logs why a walk grew too large and fails the pass; kept out of the
    // walk's own path.
    [[gnu::cold, gnu::noinline]] void StopOversizedWalk();
};

// The base of the allocate, input renumbering and code emission passes: the
// same fields, operations and defaults, one instance per pass.
template <typename Pass>
class BackEndPassTraverser : public BackEndTraverser {
  public:
    using BackEndTraverser::BackEndTraverser;
};
