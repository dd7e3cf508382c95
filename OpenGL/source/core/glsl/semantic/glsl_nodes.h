// The nodes of a GLSL tree, the loop and branch makers and the traverser
// record that drives every walk of a tree.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"
#include "OpenGL/source/core/glsl/semantic/operators.h"

class GlslTypedNode;
class GlslConstantNode;
class GlslAggregateNode;
class GlslUnaryNode;
class GlslBinaryNode;
class GlslSelectionNode;
class GlslSymbolNode;
class GlslInitializerListNode;
struct GlslTraverser;
struct TreeBuilder;
struct MessageSink;
struct GlslParseContext;

enum GlslNodeKind : int32_t {
    kNodeConstant = 0,
    kNodeSymbol = 1,
    kNodeUnary = 2,
    kNodeBinary = 3,
    kNodeAggregate = 4,
    kNodeSelection = 5,
    kNodeLoop = 6,
    kNodeBranch = 7,
    kNodeSwitch = 8,
    kNodeCase = 9,
    kNodeInitializerList = 10,
};

using PoolNodeVector = PoolVector<class GlslNode*>;
using PragmaTable = PoolMap<PoolString, PoolString>;

class GlslNode {
  public:
    GlslNode(int32_t loc, GlslNodeKind kind) : sourceLoc(loc), kind_(kind) {}
    virtual ~GlslNode() = default;
    // Set at construction: the walks switch on it without a virtual call.
    int32_t GetKind() const { return kind_; }
    virtual void Traverse(GlslTraverser* traverser);
    virtual GlslTypedNode* AsTyped() { return nullptr; }
    virtual GlslConstantNode* AsConstant() { return nullptr; }
    virtual GlslAggregateNode* AsAggregate() { return nullptr; }
    virtual GlslUnaryNode* AsUnary() { return nullptr; }
    virtual GlslBinaryNode* AsBinary() { return nullptr; }
    virtual GlslSelectionNode* AsSelection() { return nullptr; }
    virtual GlslSymbolNode* AsSymbol() { return nullptr; }
    virtual GlslInitializerListNode* AsInitializerList() { return nullptr; }
    virtual GlslNode* Clone() { return nullptr; }

    // Children in walking order; null entries stand for absent children.
    int ChildCount() const;
    GlslNode* Child(int index) const;
    void SetChild(int index, GlslNode* child);

    int32_t sourceLoc;

  private:
    GlslNodeKind kind_;
};

class GlslTypedNode : public GlslNode {
  public:
    GlslTypedNode(int32_t loc, GlslNodeKind kind);
    GlslTypedNode* AsTyped() override { return this; }
    static void SetType(GlslTypedNode* node, const GlslType* type) {
        GlslType::Assign(&node->type, type);
    }
    GlslType type;
};

class GlslConstantNode : public GlslTypedNode {
  public:
    GlslConstantNode(int32_t loc, const GlslType* type, VokILconstUnion* values);
    GlslConstantNode* AsConstant() override { return this; }
    // Folds a unary operator or one-argument built-in of this constant;
    // null when it does not fold (the reason goes to `sink`, uncounted).
    GlslConstantNode* FoldUnary(int32_t op, MessageSink* sink, GlslParseContext* context);
    // Folds `op` of this (left) constant and `right`; null when refused.
    GlslConstantNode* FoldBinary(int32_t op, GlslConstantNode* right, MessageSink* sink);
    VokILconstUnion* values;
};

class GlslSymbolNode : public GlslTypedNode {
  public:
    GlslSymbolNode(int32_t loc, int32_t id, PoolString* name, const GlslType* type);
    GlslSymbolNode* AsSymbol() override { return this; }
    PoolString* name;
    // Written by the back-end passes: the register the allocate pass gives
    // the variable and the constant that may stand for this reference.
    uint32_t registerNumber = 0;
    GlslNode* candidateLink = nullptr;
    int32_t symbolId;
    // Set by the preliminary pass (written, read) and the allocate pass.
    uint8_t written = 0;
    uint8_t read = 0;
    uint8_t candidateDepth = 0;
    uint8_t notWritten = 0;
};

class GlslUnaryNode : public GlslTypedNode {
  public:
    GlslUnaryNode(int32_t loc, int32_t op);
    GlslUnaryNode* AsUnary() override { return this; }
    bool Promote();
    bool IsBuiltInFunction() const;
    GlslNode* Clone() override;
    int32_t op;
    uint8_t isImplicitConversion = 0;
    GlslNode* operand = nullptr;
};

class GlslBinaryNode : public GlslTypedNode {
  public:
    GlslBinaryNode(int32_t loc, int32_t op);
    GlslBinaryNode* AsBinary() override { return this; }
    bool Promote();
    bool IsBuiltInFunction() const;
    GlslNode* Clone() override;
    int32_t op;
    GlslNode* left = nullptr;
    GlslNode* right = nullptr;
};

class GlslAggregateNode : public GlslTypedNode {
  public:
    GlslAggregateNode(int32_t loc, int32_t op);
    GlslAggregateNode* AsAggregate() override { return this; }
    bool Promote() { return true; }
    bool IsBuiltInFunction() const;
    GlslNode* Clone() override;
    static void SetPragmaTable(GlslAggregateNode* aggregate, const PragmaTable& map);
    int32_t op;
    uint8_t laterFlags[2] = {0, 1};
    PoolNodeVector children;
    PoolIntVector parameterQualifiers;
    PoolString name;
    PragmaTable* pragmaTable = nullptr;
    void* laterPointer = nullptr;
    uint8_t isUserFunctionCall = 0;
    uint8_t optimize = 0;
    uint8_t debug = 0;
};

class GlslSelectionNode : public GlslTypedNode {
  public:
    GlslSelectionNode(int32_t loc, const GlslType* type, GlslNode* condition, GlslNode* t,
                      GlslNode* f);
    GlslSelectionNode* AsSelection() override { return this; }
    GlslNode* Clone() override;
    GlslNode* condition;
    GlslNode* trueBranch;
    GlslNode* falseBranch;
};

class GlslLoopNode : public GlslNode {
  public:
    GlslLoopNode(int32_t loc, GlslNode* body, GlslNode* test, GlslNode* terminal, bool testFirst)
        : GlslNode(loc, kNodeLoop),
          body(body),
          test(test),
          terminal(terminal),
          testFirst(testFirst) {}
    GlslNode* body;
    GlslNode* test;
    GlslNode* terminal;
    uint8_t testFirst;
};

class GlslBranchNode : public GlslNode {
  public:
    GlslBranchNode(int32_t loc, int32_t op, GlslNode* expression)
        : GlslNode(loc, kNodeBranch), expression(expression), op(op) {}
    GlslNode* Clone() override;
    GlslNode* expression;
    int32_t op;
};

class GlslSwitchNode : public GlslNode {
  public:
    GlslSwitchNode(int32_t loc, GlslNode* condition, GlslNode* body)
        : GlslNode(loc, kNodeSwitch), condition(condition), body(body) {}
    GlslNode* Clone() override;
    GlslNode* condition;
    GlslNode* body;
};

class GlslCaseNode : public GlslNode {
  public:
    GlslCaseNode(int32_t loc, GlslNode* expression)
        : GlslNode(loc, kNodeCase), expression(expression) {}
    GlslNode* Clone() override;
    GlslNode* expression;
};

class GlslInitializerListNode : public GlslTypedNode {
  public:
    explicit GlslInitializerListNode(int32_t loc);
    GlslInitializerListNode* AsInitializerList() override { return this; }
    void Traverse(GlslTraverser*) override {}
    PoolNodeVector elements;
    uint8_t isClosed = 0;
};

using VisitLeafFn = void (*)(GlslNode* node, GlslTraverser* traverser);
using VisitNodeFn = bool (*)(bool before, GlslNode* node, GlslTraverser* traverser);

struct GlslTraverser {
    VisitLeafFn visitSymbol = nullptr;
    VisitLeafFn visitConstant = nullptr;
    VisitNodeFn visitBinary = nullptr;
    VisitNodeFn visitUnary = nullptr;
    VisitNodeFn visitSelection = nullptr;
    VisitNodeFn visitSwitch = nullptr;
    VisitNodeFn visitCase = nullptr;
    VisitNodeFn visitAggregate = nullptr;
    VisitNodeFn visitLoop = nullptr;
    VisitNodeFn visitBranch = nullptr;
    int32_t depth = 0;
    uint8_t preVisit = 1;
    uint8_t postVisit = 0;
    uint8_t rightToLeft = 0;
    uint8_t copyMode = 0;
    GlslNode* copyResult = nullptr;
};

GlslLoopNode* MakeLoopNode(TreeBuilder* builder, GlslNode* body, GlslNode* test, GlslNode* terminal,
                           bool testFirst, int32_t sourceLoc);
GlslBranchNode* MakeBranchNode(TreeBuilder* builder, int32_t op, int32_t sourceLoc);
GlslBranchNode* MakeBranchNodeWithExpression(TreeBuilder* builder, int32_t op, GlslNode* expression,
                                             int32_t sourceLoc);

// Runs every node's destructor, children first, without recursion.
void DestroyTreeNodes(GlslNode* root);

// A text dump of the tree, one node a line, indented by depth.
void DumpTree(GlslNode* root, std::string* out);
