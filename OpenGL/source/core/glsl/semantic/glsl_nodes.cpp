#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"

namespace {

void SetPlaceholder(GlslType* type) {
    GlslType::Construct(type, 0, kBasicFloat, kQualTemporary, 1, 1, 0);
}

bool OperatorInRange(int32_t op, int32_t low, int32_t high) {
    return op >= low && op <= high;
}

}  // namespace

GlslTypedNode::GlslTypedNode(int32_t loc, GlslNodeKind kind) : GlslNode(loc, kind) {
    SetPlaceholder(&type);
}

GlslConstantNode::GlslConstantNode(int32_t loc, const GlslType* t, VokILconstUnion* values)
    : GlslTypedNode(loc, kNodeConstant), values(values) {
    GlslType::CopyConstruct(&type, t);
}

GlslSymbolNode::GlslSymbolNode(int32_t loc, int32_t id, PoolString* name, const GlslType* t)
    : GlslTypedNode(loc, kNodeSymbol), name(name), symbolId(id) {
    GlslType::CopyConstruct(&type, t);
}

GlslUnaryNode::GlslUnaryNode(int32_t loc, int32_t op) : GlslTypedNode(loc, kNodeUnary), op(op) {}
GlslBinaryNode::GlslBinaryNode(int32_t loc, int32_t op) : GlslTypedNode(loc, kNodeBinary), op(op) {}
GlslAggregateNode::GlslAggregateNode(int32_t loc, int32_t op)
    : GlslTypedNode(loc, kNodeAggregate), op(op) {}

GlslSelectionNode::GlslSelectionNode(int32_t loc, const GlslType* t, GlslNode* condition,
                                     GlslNode* tb, GlslNode* fb)
    : GlslTypedNode(loc, kNodeSelection), condition(condition), trueBranch(tb), falseBranch(fb) {
    if (t != nullptr) GlslType::CopyConstruct(&type, t);
}

GlslInitializerListNode::GlslInitializerListNode(int32_t loc)
    : GlslTypedNode(loc, kNodeInitializerList) {
    GlslType::Construct(&type, loc, kBasicVoid, kQualTemporary, 1, 1, 0);
}

int GlslNode::ChildCount() const {
    switch (GetKind()) {
        case kNodeUnary:
        case kNodeCase:
        case kNodeBranch:
            return 1;
        case kNodeBinary:
        case kNodeSwitch:
            return 2;
        case kNodeSelection:
        case kNodeLoop:
            return 3;
        case kNodeAggregate:
            return static_cast<int>(static_cast<const GlslAggregateNode*>(this)->children.size());
        default:
            return 0;
    }
}

GlslNode* GlslNode::Child(int index) const {
    switch (GetKind()) {
        case kNodeUnary:
            return static_cast<const GlslUnaryNode*>(this)->operand;
        case kNodeBinary: {
            auto* n = static_cast<const GlslBinaryNode*>(this);
            return index == 0 ? n->left : n->right;
        }
        case kNodeSelection: {
            auto* n = static_cast<const GlslSelectionNode*>(this);
            return index == 0 ? n->condition : index == 1 ? n->trueBranch : n->falseBranch;
        }
        case kNodeSwitch: {
            auto* n = static_cast<const GlslSwitchNode*>(this);
            return index == 0 ? n->condition : n->body;
        }
        case kNodeCase:
            return static_cast<const GlslCaseNode*>(this)->expression;
        case kNodeBranch:
            return static_cast<const GlslBranchNode*>(this)->expression;
        case kNodeLoop: {
            auto* n = static_cast<const GlslLoopNode*>(this);
            return index == 0 ? n->test : index == 1 ? n->body : n->terminal;
        }
        case kNodeAggregate:
            return static_cast<const GlslAggregateNode*>(this)->children[index];
        default:
            return nullptr;
    }
}

void GlslNode::SetChild(int index, GlslNode* child) {
    switch (GetKind()) {
        case kNodeUnary:
            static_cast<GlslUnaryNode*>(this)->operand = child;
            break;
        case kNodeBinary: {
            auto* n = static_cast<GlslBinaryNode*>(this);
            (index == 0 ? n->left : n->right) = child;
            break;
        }
        case kNodeSelection: {
            auto* n = static_cast<GlslSelectionNode*>(this);
            (index == 0 ? n->condition : index == 1 ? n->trueBranch : n->falseBranch) = child;
            break;
        }
        case kNodeSwitch: {
            auto* n = static_cast<GlslSwitchNode*>(this);
            (index == 0 ? n->condition : n->body) = child;
            break;
        }
        case kNodeCase:
            static_cast<GlslCaseNode*>(this)->expression = child;
            break;
        case kNodeBranch:
            static_cast<GlslBranchNode*>(this)->expression = child;
            break;
        case kNodeLoop: {
            auto* n = static_cast<GlslLoopNode*>(this);
            (index == 0 ? n->test : index == 1 ? n->body : n->terminal) = child;
            break;
        }
        case kNodeAggregate:
            static_cast<GlslAggregateNode*>(this)->children[index] = child;
            break;
        default:
            break;
    }
}

namespace {

VisitNodeFn CallbackFor(const GlslTraverser* t, int32_t kind) {
    switch (kind) {
        case kNodeBinary:
            return t->visitBinary;
        case kNodeUnary:
            return t->visitUnary;
        case kNodeSelection:
            return t->visitSelection;
        case kNodeSwitch:
            return t->visitSwitch;
        case kNodeCase:
            return t->visitCase;
        case kNodeAggregate:
            return t->visitAggregate;
        case kNodeLoop:
            return t->visitLoop;
        case kNodeBranch:
            return t->visitBranch;
        default:
            return nullptr;
    }
}

struct WalkFrame {
    GlslNode* node;
    GlslNode* copy;
    int next;   // children visited so far
    int count;  // children to visit
    int lastChild;
    std::vector<GlslNode*>* collected;  // aggregate copies in copy mode
};

// Walks without recursion, so that long left chains of binary nodes cannot
// exhaust the stack.
void Walk(GlslNode* root, GlslTraverser* t) {
    std::vector<WalkFrame> stack;
    auto enter = [&](GlslNode* node) {
        const int32_t kind = node->GetKind();
        if (kind == kNodeSymbol || kind == kNodeConstant) {
            VisitLeafFn leaf = kind == kNodeSymbol ? t->visitSymbol : t->visitConstant;
            if (leaf != nullptr) leaf(node, t);
            return;
        }
        if (kind == kNodeInitializerList) return;
        VisitNodeFn callback = CallbackFor(t, kind);
        GlslNode* copy = nullptr;
        if (t->copyMode) {
            const bool children = callback != nullptr && callback(true, node, t);
            copy = t->copyResult;
            if (kind == kNodeBinary && copy != nullptr && copy->AsBinary() == nullptr &&
                copy->AsUnary() != nullptr) {
                copy = copy->AsUnary()->operand;
            }
            if (!children) {
                t->copyResult = t->copyResult;
                return;
            }
        } else if (t->preVisit && callback != nullptr && !callback(true, node, t)) {
            return;
        }
        ++t->depth;
        WalkFrame frame{node, copy, 0, node->ChildCount(), -1, nullptr};
        if (t->copyMode && kind == kNodeAggregate) frame.collected = new std::vector<GlslNode*>();
        stack.push_back(frame);
    };
    enter(root);
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next < frame.count) {
            const int index = t->rightToLeft ? frame.count - 1 - frame.next : frame.next;
            ++frame.next;
            GlslNode* child = frame.node->Child(index);
            if (child == nullptr) continue;
            frame.lastChild = index;
            const size_t depthBefore = stack.size();
            t->copyResult = nullptr;
            enter(child);
            if (stack.size() == depthBefore && t->copyMode) {
                WalkFrame& same = stack.back();
                if (same.collected != nullptr) {
                    same.collected->push_back(t->copyResult);
                } else if (same.copy != nullptr) {
                    same.copy->SetChild(index, t->copyResult);
                }
            }
            continue;
        }
        WalkFrame done = frame;
        stack.pop_back();
        --t->depth;
        if (t->copyMode) {
            if (done.collected != nullptr) {
                if (GlslAggregateNode* aggregate =
                        done.copy != nullptr ? done.copy->AsAggregate() : nullptr) {
                    aggregate->children.assign(done.collected->begin(), done.collected->end());
                }
                delete done.collected;
            }
            t->copyResult = done.copy;
        } else if (t->postVisit) {
            VisitNodeFn callback = CallbackFor(t, done.node->GetKind());
            if (callback != nullptr) callback(false, done.node, t);
        }
        if (t->copyMode && !stack.empty()) {
            WalkFrame& parent = stack.back();
            if (parent.collected != nullptr) {
                parent.collected->push_back(t->copyResult);
            } else if (parent.copy != nullptr) {
                parent.copy->SetChild(parent.lastChild, t->copyResult);
            }
        }
    }
}

}  // namespace

void GlslNode::Traverse(GlslTraverser* traverser) {
    Walk(this, traverser);
}

bool GlslUnaryNode::Promote() {
    auto* typed = operand != nullptr ? operand->AsTyped() : nullptr;
    if (typed == nullptr) return false;
    const GlslType& t = typed->type;
    if (type.precision == 0) type.precision = t.precision;
    if (IsBuiltInFunction()) return true;
    switch (op) {
        case EOpNegative:
        case EOpPostIncrement:
        case EOpPostDecrement:
        case EOpPreIncrement:
        case EOpPreDecrement:
            if (t.basicType == kBasicBool) return false;
            break;
        case EOpLogicalNot:
            if (t.basicType != kBasicBool) return false;
            break;
        case EOpBitwiseNot:
            if (t.basicType != kBasicInt && t.basicType != kBasicUint) return false;
            break;
        case EOpSamplePosition: {
            const int32_t precision = type.precision;
            GlslType::Construct(&type, type.sourceLoc, kBasicFloat, kQualTemporary, 2, 1, 0);
            type.precision = precision;
            return true;
        }
        default:
            if (t.basicType != kBasicFloat) return false;
            break;
    }
    const int32_t loc = type.sourceLoc;
    const int32_t precision = type.precision;
    GlslType::CopyConstruct(&type, &t);
    type.sourceLoc = loc;
    type.precision = precision;
    return true;
}

namespace {

bool HasArrayDimension(const GlslType& t) {
    return t.arraySizes != nullptr || t.vertexArraySize != nullptr;
}

bool IsIntegral(const GlslType& t) {
    return t.basicType == kBasicInt || t.basicType == kBasicUint;
}

// The assignments whose result must keep the left operand's type.
bool KeepsLeftType(int32_t op) {
    return OperatorInRange(op, EOpAssign, EOpMulAssign) ||
           OperatorInRange(op, EOpDivAssign, EOpRightShiftAssign);
}

}  // namespace

bool GlslBinaryNode::Promote() {
    auto* l = left != nullptr ? left->AsTyped() : nullptr;
    auto* r = right != nullptr ? right->AsTyped() : nullptr;
    if (l == nullptr || r == nullptr) return false;
    GlslType& a = l->type;
    GlslType& b = r->type;
    const int32_t p = a.precision > b.precision ? a.precision : b.precision;
    if (a.precision == 0) a.precision = p;
    if (b.precision == 0) b.precision = p;
    if (IsBuiltInFunction()) {
        if (type.precision == 0) type.precision = p;
        return true;
    }
    if ((HasArrayDimension(a) || HasArrayDimension(b)) && !GlslType::Equals(&a, &b)) return false;
    const int32_t loc = type.sourceLoc;
    const int32_t original = op;
    const bool rightType =
        (b.qualifier == kQualTemporary && a.qualifier != kQualTemporary) ||
        (a.qualifier == kQualConst && b.qualifier != kQualTemporary && b.qualifier != kQualConst);
    GlslType::CopyConstruct(&type, rightType ? &b : &a);
    type.sourceLoc = loc;
    auto boolScalar = [&]() {
        GlslType::Construct(&type, loc, kBasicBool, kQualTemporary, 1, 1, 0);
        type.precision = 1;
        return true;
    };
    auto shaped = [&](int32_t columns, int32_t rows) {
        const int32_t precision = type.precision;
        GlslType::Construct(&type, loc, a.basicType, kQualTemporary, columns, rows, 0);
        type.precision = precision;
    };
    if (HasArrayDimension(a)) {
        if (op <= EOpBitwiseXor) return false;
        if (op == EOpEqual || op == EOpNotEqual) return boolScalar();
        if (op != EOpAssign) return false;
        if (a.arraySizes != nullptr && a.arraySizes->size() > 1) {
            type.arraySizes = CopyIntVector(a.arraySizes);
        } else {
            type.arraySizes = PoolNew<PoolIntVector>();
            type.arraySizes->push_back(a.arraySizes != nullptr ? (*a.arraySizes)[0]
                                                               : (*a.vertexArraySize)[0]);
        }
        return true;
    }
    const int32_t columns = a.columns > b.columns ? a.columns : b.columns;
    const int32_t rows = a.rows > b.rows ? a.rows : b.rows;
    if (columns == 1) {
        switch (op) {
            case EOpIntMod:
            case EOpModAssign:
                if (!(a.basicType == b.basicType && IsIntegral(a))) return false;
                break;
            case EOpRightShift:
            case EOpLeftShift:
            case EOpBitwiseAnd:
            case EOpBitwiseOr:
            case EOpBitwiseXor:
            case EOpAndAssign:
            case EOpOrAssign:
            case EOpXorAssign:
            case EOpLeftShiftAssign:
            case EOpRightShiftAssign:
                if (!IsIntegral(a) && !IsIntegral(b)) return false;
                break;
            case EOpEqual:
            case EOpNotEqual:
            case EOpLessThan:
            case EOpGreaterThan:
            case EOpLessThanEqual:
            case EOpGreaterThanEqual:
                return boolScalar();
            case EOpLogicalOr:
            case EOpLogicalAnd:
                if (a.basicType != kBasicBool || b.basicType != kBasicBool) return false;
                return boolScalar();
            default:
                if (a.basicType != b.basicType) return false;
                break;
        }
    } else {
        const bool matrixWithVector =
            (a.IsMatrix() && b.IsVector()) || (a.IsVector() && b.IsMatrix());
        // Two non-scalar operands of different shapes never combine
        // component-wise.
        const bool shapesDiffer = !(a.columns == 1 && a.rows == 1) &&
                                  !(b.columns == 1 && b.rows == 1) &&
                                  (a.columns != b.columns || a.rows != b.rows);
        switch (op) {
            case EOpAdd:
            case EOpSub:
            case EOpDiv:
            case EOpMod:
            case EOpIntMod:
            case EOpRightShift:
            case EOpLeftShift:
            case EOpBitwiseAnd:
            case EOpBitwiseOr:
            case EOpBitwiseXor:
            case EOpAddAssign:
            case EOpSubAssign:
            case EOpDivAssign:
            case EOpModAssign:
            case EOpAndAssign:
            case EOpOrAssign:
            case EOpXorAssign:
            case EOpLeftShiftAssign:
            case EOpRightShiftAssign:
                if (matrixWithVector || shapesDiffer || a.basicType != b.basicType) return false;
                shaped(columns, rows);
                break;
            case EOpAssign:
                if (a.columns != b.columns || a.rows != b.rows) return false;
                if (matrixWithVector || a.basicType != b.basicType) return false;
                shaped(columns, rows);
                break;
            case EOpMul:
                if (!a.IsMatrix() && !b.IsMatrix()) {
                    if (a.columns > 1 && b.columns > 1) {
                        if (shapesDiffer) return false;
                        shaped(columns, 1);
                    } else {
                        op = EOpVectorTimesScalar;
                        shaped(columns, 1);
                    }
                } else if (!a.IsMatrix()) {
                    if (a.columns == 1) {
                        op = EOpMatrixTimesScalar;
                        shaped(b.columns, b.rows);
                    } else {
                        if (b.rows != a.columns) return false;
                        op = EOpVectorTimesMatrix;
                        shaped(b.columns, 1);
                    }
                } else if (b.IsVector()) {
                    if (b.columns != a.columns) return false;
                    op = EOpMatrixTimesVector;
                    shaped(a.rows, 1);
                } else if (!b.IsMatrix()) {
                    op = EOpMatrixTimesScalar;
                    shaped(a.columns, a.rows);
                } else {
                    if (b.rows != a.columns) return false;
                    op = EOpMatrixTimesMatrix;
                    shaped(b.columns, a.rows);
                }
                break;
            case EOpMulAssign:
                if (!a.IsMatrix()) {
                    if (a.IsVector() && b.IsMatrix()) {
                        if (b.columns != b.rows || b.columns != a.columns) return false;
                        op = EOpVectorTimesMatrixAssign;
                        shaped(a.columns, 1);
                    } else if (a.IsVector() && b.columns == 1 && b.rows == 1) {
                        op = EOpVectorTimesScalarAssign;
                        shaped(a.columns, 1);
                    } else if (a.columns == 1) {
                        return false;
                    } else {
                        if (shapesDiffer) return false;
                        shaped(columns, 1);
                    }
                } else if (b.IsMatrix()) {
                    if (b.columns != b.rows || b.columns != a.columns) return false;
                    op = EOpMatrixTimesMatrixAssign;
                    shaped(a.columns, a.rows);
                } else if (b.IsVector()) {
                    return false;
                } else {
                    op = EOpMatrixTimesScalarAssign;
                    shaped(a.columns, a.rows);
                }
                break;
            case EOpEqual:
            case EOpNotEqual:
            case EOpLessThan:
            case EOpGreaterThan:
            case EOpLessThanEqual:
            case EOpGreaterThanEqual:
            case EOpVectorLessThan:
            case EOpVectorGreaterThan:
            case EOpVectorLessThanEqual:
            case EOpVectorGreaterThanEqual:
                if (matrixWithVector || a.basicType != b.basicType) return false;
                GlslType::Construct(&type, loc, kBasicBool, kQualTemporary, 1, 1, 0);
                break;
            default:
                return false;
        }
    }
    if (type.precision == 0) type.precision = p;
    if (KeepsLeftType(original)) return GlslType::Equals(&type, &a);
    return true;
}

bool GlslUnaryNode::IsBuiltInFunction() const {
    return op == EOpVectorLogicalNot || OperatorInRange(op, 71, 84) ||
           OperatorInRange(op, 86, 96) || OperatorInRange(op, 103, 105) ||
           OperatorInRange(op, 107, 109) || op == EOpNormalize || OperatorInRange(op, 119, 121) ||
           OperatorInRange(op, 126, 128) || op == EOpAny || op == EOpAll || op == EOpFloatIntBits ||
           op == EOpFloatUintBits || OperatorInRange(op, 146, 157) || OperatorInRange(op, 164, 168);
}

bool GlslBinaryNode::IsBuiltInFunction() const {
    switch (op) {
        case EOpMod:
        case EOpVectorEqual:
        case EOpVectorNotEqual:
        case EOpAtan:
        case EOpPow:
        case EOpMin:
        case EOpMax:
        case EOpStep:
        case EOpModf:
        case EOpDistance:
        case EOpDot:
        case EOpCross:
        case EOpReflect:
        case EOpMatrixCompMult:
        case EOpOuterProduct:
        case EOpFrexp:
        case EOpLdexp:
        case EOpInterpolateAtSample:
        case EOpInterpolateAtOffset:
            return true;
        default:
            return false;
    }
}

bool GlslAggregateNode::IsBuiltInFunction() const {
    return op == EOpClamp || op == EOpMix || op == EOpSmoothStep || op == EOpFaceForward ||
           op == EOpRefract || op == EOpFma || OperatorInRange(op, 158, 163);
}

GlslNode* GlslUnaryNode::Clone() {
    auto* copy = PoolNew<GlslUnaryNode>(sourceLoc, op);
    copy->isImplicitConversion = isImplicitConversion;
    GlslType::DeepCopy(&copy->type, &type, false);
    return copy;
}

GlslNode* GlslBinaryNode::Clone() {
    auto* copy = PoolNew<GlslBinaryNode>(sourceLoc, op);
    GlslType::DeepCopy(&copy->type, &type, false);
    return copy;
}

GlslNode* GlslAggregateNode::Clone() {
    auto* copy = PoolNew<GlslAggregateNode>(sourceLoc, op);
    GlslType::DeepCopy(&copy->type, &type, false);
    copy->name.assign(name.data(), name.size());
    copy->isUserFunctionCall = isUserFunctionCall;
    return copy;
}

GlslNode* GlslSelectionNode::Clone() {
    return PoolNew<GlslSelectionNode>(sourceLoc, &type, nullptr, nullptr, nullptr);
}

GlslNode* GlslBranchNode::Clone() {
    return PoolNew<GlslBranchNode>(sourceLoc, op, nullptr);
}

GlslNode* GlslSwitchNode::Clone() {
    return PoolNew<GlslSwitchNode>(sourceLoc, nullptr, nullptr);
}

GlslNode* GlslCaseNode::Clone() {
    return PoolNew<GlslCaseNode>(sourceLoc, nullptr);
}

void GlslAggregateNode::SetPragmaTable(GlslAggregateNode* aggregate, const PragmaTable& map) {
    auto* table = PoolNew<PragmaTable>();
    for (const auto& [key, value] : map) {
        table->emplace(PoolString(key.data(), key.size()), PoolString(value.data(), value.size()));
    }
    aggregate->pragmaTable = table;
}

GlslLoopNode* MakeLoopNode(TreeBuilder*, GlslNode* body, GlslNode* test, GlslNode* terminal,
                           bool testFirst, int32_t sourceLoc) {
    return PoolNew<GlslLoopNode>(sourceLoc, body, test, terminal, testFirst);
}

GlslBranchNode* MakeBranchNode(TreeBuilder*, int32_t op, int32_t sourceLoc) {
    return PoolNew<GlslBranchNode>(sourceLoc, op, nullptr);
}

GlslBranchNode* MakeBranchNodeWithExpression(TreeBuilder*, int32_t op, GlslNode* expression,
                                             int32_t sourceLoc) {
    return PoolNew<GlslBranchNode>(sourceLoc, op, expression);
}

void DestroyTreeNodes(GlslNode* root) {
    if (root == nullptr) return;
    std::vector<GlslNode*> pending{root};
    std::vector<GlslNode*> order;
    while (!pending.empty()) {
        GlslNode* node = pending.back();
        pending.pop_back();
        order.push_back(node);
        for (int i = 0; i < node->ChildCount(); ++i) {
            if (GlslNode* child = node->Child(i)) pending.push_back(child);
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->~GlslNode();
}

namespace {

struct DumpState : GlslTraverser {
    std::string* out;
};

void Line(DumpState* s, const GlslNode* node, const std::string& text) {
    char loc[64];
    FormatLocation(loc, sizeof(loc), node->sourceLoc);
    s->out->append(static_cast<size_t>(s->depth) * 2, ' ');
    *s->out += loc;
    *s->out += " ";
    *s->out += text;
    *s->out += "\n";
}

std::string TypeText(const GlslNode* node) {
    auto* typed = const_cast<GlslNode*>(node)->AsTyped();
    if (typed == nullptr) return "";
    return std::string(" (") + GlslType::GetCompleteString(&typed->type)->c_str() + ")";
}

std::string OperatorText(int32_t op) {
    const char* name = GetOperatorName(op);
    return name != nullptr ? name : "op " + std::to_string(op);
}

std::string ConstantText(const GlslConstantNode* node) {
    std::string text = "Constant";
    const int64_t count = GlslType::ComponentCount(&node->type);
    for (int64_t i = 0; node->values != nullptr && i < count && i < 16; ++i) {
        const VokILconstUnion& v = node->values[i];
        char buffer[64];
        switch (v.type) {
            case 1: {
                // Locale-independent, like the scanner's conversions.
                buffer[0] = ' ';
                *std::to_chars(buffer + 1, buffer + sizeof(buffer) - 1, v.f).ptr = '\0';
                break;
            }
            case 2:
                FormatMessageBounded(buffer, sizeof(buffer), " %d", v.i);
                break;
            case 3:
                FormatMessageBounded(buffer, sizeof(buffer), " %uu", v.u);
                break;
            case 4:
                FormatMessageBounded(buffer, sizeof(buffer), " %s", v.b ? "true" : "false");
                break;
            case 5: {
                buffer[0] = ' ';
                char* end = std::to_chars(buffer + 1, buffer + sizeof(buffer) - 3, v.d).ptr;
                std::memcpy(end, "lf", 3);
                break;
            }
            default:
                FormatMessageBounded(buffer, sizeof(buffer), " ?");
                break;
        }
        text += buffer;
    }
    return text;
}

bool DumpVisit(bool, GlslNode* node, GlslTraverser* t) {
    auto* s = static_cast<DumpState*>(t);
    switch (node->GetKind()) {
        case kNodeUnary:
            Line(s, node, OperatorText(node->AsUnary()->op) + TypeText(node));
            break;
        case kNodeBinary:
            Line(s, node, OperatorText(node->AsBinary()->op) + TypeText(node));
            break;
        case kNodeAggregate: {
            auto* a = node->AsAggregate();
            std::string text = OperatorText(a->op);
            if (!a->name.empty()) text += std::string(" ") + a->name.c_str();
            const bool typed = a->op != EOpNull && a->op != EOpSequence && a->op != EOpParameters;
            Line(s, node, typed ? text + TypeText(node) : text);
            break;
        }
        case kNodeSelection:
            Line(s, node, "Selection" + TypeText(node));
            break;
        case kNodeLoop:
            Line(
                s, node,
                static_cast<GlslLoopNode*>(node)->testFirst ? "Loop test-first" : "Loop test-last");
            break;
        case kNodeBranch:
            Line(s, node, OperatorText(static_cast<GlslBranchNode*>(node)->op));
            break;
        case kNodeSwitch:
            Line(s, node, "Switch");
            break;
        case kNodeCase:
            Line(s, node, static_cast<GlslCaseNode*>(node)->expression ? "Case" : "Default");
            break;
        default:
            break;
    }
    return true;
}

void DumpSymbol(GlslNode* node, GlslTraverser* t) {
    auto* s = static_cast<DumpState*>(t);
    auto* symbol = node->AsSymbol();
    Line(s, node,
         std::string("Symbol ") + (symbol->name ? symbol->name->c_str() : "") + " #" +
             std::to_string(symbol->symbolId) + TypeText(node));
}

void DumpConstant(GlslNode* node, GlslTraverser* t) {
    auto* s = static_cast<DumpState*>(t);
    Line(s, node, ConstantText(node->AsConstant()) + TypeText(node));
}

}  // namespace

void DumpTree(GlslNode* root, std::string* out) {
    if (root == nullptr) return;
    DumpState state;
    state.out = out;
    state.visitSymbol = DumpSymbol;
    state.visitConstant = DumpConstant;
    state.visitBinary = state.visitUnary = state.visitSelection = state.visitSwitch =
        state.visitCase = state.visitAggregate = state.visitLoop = state.visitBranch = DumpVisit;
    root->Traverse(&state);
}

const char* GetOperatorName(int32_t op) {
    switch (op) {
#define GLSL_OPERATOR(name, code) \
    case code:                    \
        return &#name[3];
#include "OpenGL/source/core/glsl/semantic/operators.def"
#undef GLSL_OPERATOR
        default:
            return nullptr;
    }
}
