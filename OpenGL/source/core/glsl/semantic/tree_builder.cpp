#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

#include <cstring>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"

namespace {

GlslTypedNode* Typed(GlslNode* node) {
    return node != nullptr ? node->AsTyped() : nullptr;
}

bool InRange(int32_t op, int32_t low, int32_t high) {
    return op >= low && op <= high;
}

bool IsBinaryBuiltIn(int32_t op) {
    GlslBinaryNode probe(0, op);
    return probe.IsBuiltInFunction();
}

bool IsUnaryBuiltIn(int32_t op) {
    GlslUnaryNode probe(0, op);
    return probe.IsBuiltInFunction();
}

int32_t ConversionOperator(int32_t from, int32_t to) {
    switch (to) {
        case kBasicBool:
            return from == kBasicInt     ? EOpConvIntToBool
                   : from == kBasicUint  ? EOpConvUintToBool
                   : from == kBasicFloat ? EOpConvFloatToBool
                                         : EOpConvDoubleToBool;
        case kBasicFloat:
            return from == kBasicBool   ? EOpConvBoolToFloat
                   : from == kBasicInt  ? EOpConvIntToFloat
                   : from == kBasicUint ? EOpConvUintToFloat
                                        : EOpConvDoubleToFloat;
        case kBasicInt:
            return from == kBasicFloat  ? EOpConvFloatToInt
                   : from == kBasicBool ? EOpConvBoolToInt
                   : from == kBasicUint ? EOpConvUintToInt
                                        : EOpConvDoubleToInt;
        case kBasicUint:
            return from == kBasicFloat  ? EOpConvFloatToUint
                   : from == kBasicBool ? EOpConvBoolToUint
                   : from == kBasicInt  ? EOpConvIntToUint
                                        : EOpConvDoubleToUint;
        case kBasicDouble:
            return from == kBasicBool   ? EOpConvBoolToDouble
                   : from == kBasicInt  ? EOpConvIntToDouble
                   : from == kBasicUint ? EOpConvUintToDouble
                                        : EOpConvFloatToDouble;
        default:
            return 0;
    }
}

// The 32-bit integer of a float or double value: truncated toward zero, the
// most negative value for anything outside the range (and NaN).
int32_t TruncateToInt(double d) {
    return (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
}

// The low 32 bits of the 64-bit truncation (its most negative value outside
// the range).
uint32_t TruncateToUint(double d) {
    const int64_t wide = (d > -9223372036854775808.0 && d < 9223372036854775808.0)
                             ? static_cast<int64_t>(d)
                             : INT64_MIN;
    return static_cast<uint32_t>(static_cast<uint64_t>(wide));
}

// One value of a constant converted to basic type `to`.
VokILconstUnion ConvertValue(const VokILconstUnion& v, int32_t from, int32_t to) {
    if (from == to) return v;
    VokILconstUnion out;
    out.bits = 0;
    out.type = to;
    double d = 0;
    switch (from) {
        case kBasicFloat:
            d = v.f;
            break;
        case kBasicInt:
            d = v.i;
            break;
        case kBasicUint:
            d = v.u;
            break;
        case kBasicBool:
            d = v.b != 0 ? 1.0 : 0.0;
            break;
        default:
            d = v.d;
            break;
    }
    switch (to) {
        case kBasicFloat:
            out.f = static_cast<float>(d);
            break;
        case kBasicDouble:
            out.d = from == kBasicFloat ? static_cast<double>(v.f) : d;
            break;
        case kBasicBool:
            out.b = d != 0 ? 1 : 0;
            break;
        case kBasicInt:
            out.i = from == kBasicUint ? static_cast<int32_t>(v.u) : TruncateToInt(d);
            break;
        case kBasicUint:
            out.u = from == kBasicInt ? static_cast<uint32_t>(v.i) : TruncateToUint(d);
            break;
        default:
            break;
    }
    return out;
}

bool IsNumericOrBool(int32_t t) {
    return t == kBasicFloat || t == kBasicInt || t == kBasicUint || t == kBasicBool;
}

bool MatrixOperandOperator(int32_t op) {
    return InRange(op, EOpAdd, EOpDiv) || op == EOpAddAssign || op == EOpSubAssign ||
           op == EOpMulAssign || op == EOpDivAssign;
}

bool IsShift(int32_t op) {
    return op == EOpRightShift || op == EOpLeftShift || op == EOpLeftShiftAssign ||
           op == EOpRightShiftAssign;
}

// The basic type an implicit or explicit conversion of `s` to `t` yields in
// the context `op`, kBasicVoid for none; sets `refused` when the conversion
// must fail at once and `unchanged` when the node stays as it is.
int32_t ConversionTarget(TreeBuilder* b, int32_t op, int32_t s, int32_t t, int32_t loc,
                         bool* refused, bool* unchanged) {
    GlslParseContext* c = b != nullptr ? b->context : nullptr;
    const int gate = c != nullptr ? c->CheckMinimumVersion(1, 13, 0) : 0;
    auto error = [&](const char* reason) {
        if (c != nullptr) c->Error(loc, reason, "assign", "%s", "");
    };
    auto warning = [&](const char* reason) {
        if (c != nullptr) c->Warning(loc, reason, "assign", "%s", "");
    };
    auto enabled = [&](const char* name) { return c != nullptr && c->IsExtensionEnabled(name); };
    if (op == EOpNull) {
        if (s == t) return kBasicVoid;
        if (gate == 1) warning("implicit type conversion in constructor allowed from GLSL 1.20");
        if (gate == 2) {
            error("implicit type conversion is not allowed");
            *refused = true;
            return kBasicVoid;
        }
        if (c != nullptr && (!c->IsFeatureAvailable(2, 11) || c->profile == 0)) {
            return s == kBasicInt && t == kBasicFloat && c->versionIndex == 1 ? kBasicFloat
                                                                               : kBasicVoid;
        }
        if (!IsNumericOrBool(s) || !IsNumericOrBool(t)) *refused = true;
        return t;
    }
    if (IsShift(op)) {
        if (s == t) {
            *unchanged = true;
            return s;
        }
        if (gate != 2 || enabled("GL_EXT_gpu_shader4")) {
            if ((s == kBasicInt || s == kBasicUint) && (t == kBasicInt || t == kBasicUint)) return t;
            *refused = true;
            return kBasicVoid;
        }
        error(
            "Implicit conversions for shift operators are not allowed before GLSL 1.20 or "
            "without GL_EXT_gpu_shader4 enabled.");
        *refused = true;
        return kBasicVoid;
    }
    if (InRange(op, EOpConstructInt, EOpConstructDouble)) {
        static constexpr int32_t kTargets[] = {kBasicInt, kBasicUint, kBasicBool, kBasicFloat,
                                               kBasicDouble};
        return kTargets[op - EOpConstructInt];
    }
    if (s == t) {
        *unchanged = true;
        return s;
    }
    if (gate == 2) {
        error("implicit conversion between types not allowed in ES 2.0");
        *refused = true;
        return kBasicVoid;
    }
    if (gate == 1) warning("implicit type conversion allowed from GLSL 1.20");
    const bool numeric = s == kBasicFloat || s == kBasicInt || s == kBasicUint;
    if (c != nullptr && (c->versionIndex >= 6 || enabled("GL_ARB_gpu_shader_fp64")) && numeric) {
        if (t == kBasicDouble) return kBasicDouble;
        if (s == kBasicInt && t == kBasicUint) return kBasicUint;
    }
    if (!(enabled("GL_ARB_gpu_shader5") && s == kBasicInt)) {
        if (s != kBasicInt && s != kBasicUint) {
            *refused = true;
            return kBasicVoid;
        }
    } else if (t == kBasicUint) {
        return kBasicUint;
    }
    if (t == kBasicFloat) return kBasicFloat;
    *refused = true;
    return kBasicVoid;
}

}  // namespace

GlslConstantNode* TreeBuilder::AddConstantUnion(TreeBuilder*, VokILconstUnion* values,
                                                const GlslType* type, int32_t loc) {
    return PoolNew<GlslConstantNode>(loc, type, values);
}

GlslSymbolNode* TreeBuilder::AddSymbol(TreeBuilder*, int32_t id, const PoolString* name,
                                       const GlslType* type, int32_t loc) {
    PoolString* copy =
        name != nullptr ? NewPoolString(name->data(), name->size()) : NewPoolString("");
    return PoolNew<GlslSymbolNode>(loc, id, copy, type);
}

GlslNode* TreeBuilder::AddConversion(TreeBuilder* b, int32_t op, const GlslType* target,
                                     GlslNode* node) {
    GlslTypedNode* typed = Typed(node);
    if (typed == nullptr || target == nullptr) return nullptr;
    const GlslType& from = typed->type;
    const int32_t s = from.basicType;
    if (s == kBasicVoid || InRange(s, kBasicSampler1D, kBasicAtomicUint)) return nullptr;
    if (op == EOpVectorLogicalNot || op == EOpVectorEqual || op == EOpVectorNotEqual ||
        op == EOpAny || op == EOpAll) {
        return node;
    }
    if (GlslType::Equals(&from, target)) return node;
    if (target->IsArray() || target->IsAggregate() || from.IsArray() || from.IsAggregate()) {
        return nullptr;
    }
    if (target->IsMatrix() || from.IsMatrix()) {
        if (from.columns != target->columns || from.rows != target->rows) {
            if (!MatrixOperandOperator(op)) return nullptr;
        } else if (!InRange(op, EOpConstructInt, EOpConstructStruct) &&
                   !(s == kBasicFloat && target->basicType == kBasicDouble)) {
            return nullptr;
        }
    }
    bool refused = false;
    bool unchanged = false;
    const int32_t n =
        ConversionTarget(b, op, s, target->basicType, node->sourceLoc, &refused, &unchanged);
    if (refused) return nullptr;
    if (unchanged) return node;
    if (GlslConstantNode* constant = node->AsConstant()) return PromoteConstant(b, n, constant);
    MessageSink* sink = b != nullptr ? b->sink : nullptr;
    if (n < kBasicFloat || n > kBasicDouble) {
        MessageSink::AppendLocation(sink, kMessageInternalError, "Bad promotion type",
                                    node->sourceLoc);
        return nullptr;
    }
    const int32_t conversion = ConversionOperator(s, n);
    if (conversion == 0 || s == n) {
        MessageSink::AppendLocation(sink, kMessageInternalError, "Bad promotion node",
                                    node->sourceLoc);
        return nullptr;
    }
    auto* result = PoolNew<GlslUnaryNode>(node->sourceLoc, conversion);
    result->isImplicitConversion = 1;
    result->operand = node;
    GlslType::Construct(&result->type, node->sourceLoc, n, kQualTemporary, from.columns, from.rows,
                        0);
    result->type.precision = from.precision;
    return result;
}

GlslConstantNode* TreeBuilder::PromoteConstant(TreeBuilder* b, int32_t n, GlslConstantNode* node) {
    MessageSink* sink = b != nullptr ? b->sink : nullptr;
    const GlslType& from = node->type;
    if (from.basicType < kBasicFloat || from.basicType > kBasicDouble) {
        MessageSink::AppendLocation(sink, kMessageError, "Cannot promote", node->sourceLoc);
        return nullptr;
    }
    if (n < kBasicFloat || n > kBasicDouble) {
        MessageSink::AppendLocation(sink, kMessageInternalError, "Incorrect data type found",
                                    node->sourceLoc);
        return nullptr;
    }
    const int64_t count = GlslType::ComponentCount(&from);
    auto* values = static_cast<VokILconstUnion*>(
        PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(count > 0 ? count : 1)));
    for (int64_t i = 0; i < count; ++i) {
        values[i] = node->values != nullptr
                        ? ConvertValue(node->values[i], from.basicType, n)
                        : VokILconstUnion{};
    }
    GlslType type;
    GlslType::Construct(&type, from.sourceLoc, n, from.qualifier, from.columns, from.rows, 0);
    type.precision = from.precision;
    return PoolNew<GlslConstantNode>(node->sourceLoc, &type, values);
}

namespace {

// The operand tests of the binary operators on the left type, and the shape
// tests of the comparisons (the shift test only for operators).
bool BinaryOperandsPass(int32_t op, const GlslType& lt, const GlslType& rt, bool shiftTest) {
    switch (op) {
        case EOpAdd:
        case EOpSub:
        case EOpMul:
        case EOpDiv:
            if (lt.basicType == kBasicBool || lt.IsAggregate()) return false;
            break;
        case EOpRightShift:
        case EOpLeftShift:
            if (!shiftTest) break;
            if (lt.basicType != kBasicInt && lt.basicType != kBasicUint) return false;
            if (lt.IsMatrix() || lt.IsArray()) return false;
            if (!(rt.columns == 1 || rt.columns == lt.columns)) return false;
            break;
        case EOpLessThan:
        case EOpGreaterThan:
        case EOpLessThanEqual:
        case EOpGreaterThanEqual:
            if (!lt.IsScalar() || lt.IsAggregate()) return false;
            break;
        case EOpLogicalOr:
        case EOpLogicalXor:
        case EOpLogicalAnd:
            if (lt.basicType != kBasicBool || !lt.IsScalar()) return false;
            break;
        default:
            break;
    }
    if (op == EOpEqual || op == EOpNotEqual || InRange(op, EOpLessThan, EOpGreaterThanEqual)) {
        if (lt.columns != rt.columns || lt.rows != rt.rows) return false;
        for (const GlslType* t : {&lt, &rt}) {
            if (t->arraySizes != nullptr && !t->arraySizes->empty() && (*t->arraySizes)[0] == -1) {
                return false;
            }
        }
    }
    return true;
}

// Matches the operands' types, promotes, folds constants and applies the
// matrix-layout fix-up; null when the operands do not match.
GlslNode* FinishBinary(TreeBuilder* b, GlslBinaryNode* node, GlslNode* left, GlslNode* right) {
    const GlslType& lt = left->AsTyped()->type;
    const GlslType& rt = right->AsTyped()->type;
    const int32_t op = node->op;
    if (lt.IsArray() || rt.IsArray()) {
        if (!(lt.IsArray() && rt.IsArray())) return nullptr;
        if (!GlslType::Equals(&lt, &rt) && MatchArrayTypes(b, op, right, left) == nullptr) {
            return nullptr;
        }
    } else if (lt.IsAggregate() && rt.IsAggregate()) {
        if (!GlslType::Equals(&lt, &rt)) return nullptr;
    } else {
        GlslNode* converted = TreeBuilder::AddConversion(b, op, &lt, right);
        if (converted != nullptr) {
            right = converted;
        } else {
            converted = TreeBuilder::AddConversion(b, op, &rt, left);
            if (converted == nullptr) return nullptr;
            left = converted;
        }
    }
    node->left = left;
    node->right = right;
    if (!node->Promote()) return nullptr;
    GlslConstantNode* leftConstant = left->AsConstant();
    GlslConstantNode* rightConstant = right->AsConstant();
    if (leftConstant != nullptr && rightConstant != nullptr) {
        if (GlslConstantNode* folded = leftConstant->FoldBinary(node->op, rightConstant, b->sink)) {
            return folded;
        }
        node->type.qualifier = kQualConst;
    }
    return FixMatrixLayout(b, node);
}

}  // namespace

GlslNode* TreeBuilder::AddBinaryMath(TreeBuilder* b, int32_t op, GlslNode* left, GlslNode* right,
                                     int32_t loc) {
    GlslTypedNode* l = Typed(left);
    GlslTypedNode* r = Typed(right);
    if (l == nullptr || r == nullptr) return nullptr;
    GlslParseContext* c = b->context;
    if (c != nullptr && !c->ArrayOperandsAllowed(left, right)) return nullptr;
    if (c != nullptr && (c->CheckBufferMemberRead(left->sourceLoc, "", left) != 0 ||
                         c->CheckBufferMemberRead(right->sourceLoc, "", right) != 0)) {
        return nullptr;
    }
    const GlslType& lt = l->type;
    const GlslType& rt = r->type;
    if (!BinaryOperandsPass(op, lt, rt, true)) return nullptr;
    auto* node = PoolNew<GlslBinaryNode>(loc != 0 ? loc : right->sourceLoc, op);
    if (IsBinaryBuiltIn(op)) {
        GlslType target;
        GlslType::Construct(&target, 0, kBasicFloat, 0, rt.columns, rt.rows, 0);
        right = AddConversion(b, op, &target, right);
        GlslType::Construct(&target, 0, kBasicFloat, 0, lt.columns, lt.rows, 0);
        left = right != nullptr ? AddConversion(b, op, &target, left) : nullptr;
        if (left == nullptr || right == nullptr) return nullptr;
        node->left = left;
        node->right = right;
        if (!node->Promote()) return nullptr;
        GlslConstantNode* lc = left->AsConstant();
        GlslConstantNode* rc = right->AsConstant();
        if (lc != nullptr && rc != nullptr) {
            if (GlslConstantNode* folded = lc->FoldBinary(node->op, rc, b->sink)) return folded;
        }
        return FixMatrixLayout(b, node);
    }
    return FinishBinary(b, node, left, right);
}

GlslNode* TreeBuilder::AddAssignment(TreeBuilder* b, int32_t op, GlslNode* left, GlslNode* right,
                                     int32_t loc) {
    GlslTypedNode* l = Typed(left);
    GlslTypedNode* r = Typed(right);
    if (l == nullptr || r == nullptr) return nullptr;
    auto* node = PoolNew<GlslBinaryNode>(loc != 0 ? loc : left->sourceLoc, op);
    if (l->type.IsArray()) {
        if (!r->type.IsArray()) return nullptr;
        if (l->type.sizedByInitializer && (*l->type.arraySizes)[0] == -1) {
            (*l->type.arraySizes)[0] = (*r->type.arraySizes)[0];
        }
        if (!GlslType::Equals(&l->type, &r->type)) return nullptr;
    } else {
        if (r->type.IsArray()) return nullptr;
        right = AddConversion(b, op, &l->type, right);
        if (right == nullptr) return nullptr;
    }
    node->left = left;
    node->right = right;
    if (!node->Promote()) return nullptr;
    return FixMatrixLayout(b, node);
}

GlslBinaryNode* TreeBuilder::AddIndex(TreeBuilder*, int32_t op, GlslNode* base, GlslNode* index,
                                      int32_t loc) {
    auto* node = PoolNew<GlslBinaryNode>(loc != 0 ? loc : index->sourceLoc, op);
    node->left = base;
    node->right = index;
    return node;
}

GlslNode* TreeBuilder::AddComma(TreeBuilder*, GlslNode* left, GlslNode* right, int32_t loc) {
    auto* node = PoolNew<GlslBinaryNode>(loc, EOpComma);
    node->left = left;
    node->right = right;
    if (GlslTypedNode* r = Typed(right)) GlslType::CopyConstruct(&node->type, &r->type);
    return node;
}

namespace {

// The unary operators and the one-argument built-in calls (`function` set):
// operand tests, conversion, promotion and folding.
GlslNode* BuildUnary(TreeBuilder* b, int32_t op, GlslNode* operand, int32_t loc,
                     const GlslFunction* function) {
    GlslTypedNode* typed = Typed(operand);
    if (typed == nullptr) {
        MessageSink::AppendLocation(b->sink, kMessageInternalError, "Bad type in AddUnaryMath",
                                    loc);
        return nullptr;
    }
    auto* node = PoolNew<GlslUnaryNode>(loc != 0 ? loc : operand->sourceLoc, op);
    const GlslType& t = typed->type;
    if (op == EOpNegative || InRange(op, EOpPostIncrement, EOpPreDecrement)) {
        if (t.IsAggregate() || t.IsArray()) return nullptr;
    }
    if (op == EOpLogicalNot && (t.basicType != kBasicBool || !t.IsScalar())) return nullptr;
    if (function != nullptr && (op == EOpEmitStreamVertex || op == EOpEndStreamPrimitive)) {
        node->operand = operand;
        return node;
    }
    if (function == nullptr && InRange(op, EOpConstructInt, EOpConstructDouble)) {
        GlslType target;
        GlslType::Construct(&target, 0, ConstructorBaseType(op), 0, t.columns, t.rows, 0);
        return TreeBuilder::AddConversion(b, op, &target, operand);
    }
    if (IsUnaryBuiltIn(op)) {
        GlslType target;
        GlslType::Construct(&target, 0, kBasicFloat, 0, t.columns, t.rows, 0);
        const GlslType* parameter = &target;
        if (function != nullptr) {
            parameter = function->parameters.empty() ? nullptr : function->parameters[0].type;
        }
        if (parameter != nullptr) {
            operand = TreeBuilder::AddConversion(b, op, parameter, operand);
            if (operand == nullptr) return nullptr;
        }
    }
    node->operand = operand;
    if (!node->Promote()) return nullptr;
    if (GlslConstantNode* constant = operand->AsConstant()) {
        if (GlslConstantNode* folded = constant->FoldUnary(op, b->sink, b->context)) return folded;
    }
    return node;
}

}  // namespace

GlslNode* TreeBuilder::AddUnaryMath(TreeBuilder* b, int32_t op, GlslNode* operand, int32_t loc) {
    return BuildUnary(b, op, operand, loc, nullptr);
}

namespace {

// A call's result takes the function's declared return type: a folded
// constant stays const, a call node is a temporary.
GlslNode* WithReturnType(GlslNode* result, GlslNode* argument, const GlslFunction* function) {
    GlslTypedNode* typed = result != nullptr ? result->AsTyped() : nullptr;
    if (typed == nullptr || result == argument) return result;
    const int32_t qualifier = result->AsConstant() != nullptr ? kQualConst : kQualTemporary;
    const int32_t loc = typed->type.sourceLoc;
    GlslTypedNode::SetType(typed, &function->returnType);
    typed->type.qualifier = qualifier;
    typed->type.sourceLoc = loc;
    return result;
}

const GlslType* ParameterType(const GlslFunction* function, size_t index) {
    return index < function->parameters.size() ? function->parameters[index].type : nullptr;
}

}  // namespace

GlslNode* TreeBuilder::AddBuiltInUnaryCall(TreeBuilder* b, GlslFunction* function,
                                           GlslNode* argument, int32_t loc) {
    return WithReturnType(BuildUnary(b, function->op, argument, loc, function), argument, function);
}

GlslNode* TreeBuilder::AddBuiltInBinaryCall(TreeBuilder* b, GlslFunction* function, GlslNode* first,
                                            GlslNode* second, int32_t loc) {
    const int32_t op = function->op;
    GlslTypedNode* l = Typed(first);
    GlslTypedNode* r = Typed(second);
    if (l == nullptr || r == nullptr) return nullptr;
    GlslParseContext* c = b->context;
    if (c != nullptr && !c->ArrayOperandsAllowed(first, second)) return nullptr;
    if (c != nullptr && (c->CheckBufferMemberRead(first->sourceLoc, "", first) != 0 ||
                         c->CheckBufferMemberRead(second->sourceLoc, "", second) != 0)) {
        return nullptr;
    }
    if (!BinaryOperandsPass(op, l->type, r->type, false)) return nullptr;
    auto* node = PoolNew<GlslBinaryNode>(loc != 0 ? loc : second->sourceLoc, op);
    if (IsBinaryBuiltIn(op)) {
        const GlslType* p0 = ParameterType(function, 0);
        const GlslType* p1 = ParameterType(function, 1);
        if (p1 != nullptr) second = AddConversion(b, op, p1, second);
        if (second != nullptr && p0 != nullptr) first = AddConversion(b, op, p0, first);
        if (first == nullptr || second == nullptr) return nullptr;
        node->left = first;
        node->right = second;
        if (!node->Promote()) return nullptr;
        GlslConstantNode* lc = first->AsConstant();
        GlslConstantNode* rc = second->AsConstant();
        if (lc != nullptr && rc != nullptr) {
            if (GlslConstantNode* folded = lc->FoldBinary(node->op, rc, b->sink)) {
                return WithReturnType(folded, nullptr, function);
            }
        }
        return FixMatrixLayout(b, WithReturnType(node, nullptr, function));
    }
    return WithReturnType(FinishBinary(b, node, first, second), nullptr, function);
}

GlslNode* TreeBuilder::AddBuiltInCall(TreeBuilder* b, GlslNode* arguments, GlslFunction* function,
                                      int32_t loc) {
    const int32_t op = function->op;
    const size_t n = function->parameters.size();
    GlslAggregateNode* list = arguments != nullptr ? arguments->AsAggregate() : nullptr;
    if (list != nullptr && list->op != EOpNull) list = nullptr;
    if (arguments != nullptr && list != nullptr) {
        GlslParseContext* c = b->context;
        const bool foldable = c == nullptr || c->versionIndex >= 1 || c->profile == 3;
        GlslNode* folded = nullptr;
        if (n == 3 && foldable && list->children.size() == 3) {
            folded = FoldTernaryBuiltIn(b, op, list->children[0], list->children[1],
                                        list->children[2], loc);
        } else if (n == 4 && list->children.size() == 4) {
            folded = FoldBitfieldInsert(b, op, list->children[0], list->children[1],
                                        list->children[2], list->children[3], loc);
        }
        if (folded != nullptr) return WithReturnType(folded, nullptr, function);
    }
    GlslAggregateNode* call = list;
    if (call == nullptr) {
        call = PoolNew<GlslAggregateNode>(0, EOpNull);
        if (arguments != nullptr) {
            call->children.push_back(arguments);
            call->sourceLoc = loc != 0 ? loc : arguments->sourceLoc;
        }
    }
    call->op = op;
    if (call->IsBuiltInFunction()) {
        for (size_t i = 0; i < n && i < call->children.size(); ++i) {
            GlslNode* converted =
                AddConversion(b, op, ParameterType(function, i), call->children[i]);
            if (converted != nullptr) call->children[i] = converted;
        }
    }
    if (loc != 0) call->sourceLoc = loc;
    return WithReturnType(call, nullptr, function);
}

GlslNode* TreeBuilder::AddSelection(TreeBuilder*, GlslNode* condition, GlslNode* t, GlslNode* f,
                                    int32_t loc) {
    if (GlslConstantNode* constant = condition != nullptr ? condition->AsConstant() : nullptr) {
        return constant->values != nullptr && constant->values[0].b != 0 ? t : f;
    }
    GlslType type;
    GlslType::Construct(&type, loc, kBasicVoid, kQualTemporary, 1, 1, 0);
    return PoolNew<GlslSelectionNode>(loc, &type, condition, t, f);
}

GlslNode* TreeBuilder::AddConditional(TreeBuilder* b, GlslNode* condition, GlslNode* t, GlslNode* f,
                                      int32_t loc) {
    GlslTypedNode* tt = Typed(t);
    GlslTypedNode* ft = Typed(f);
    if (tt == nullptr || ft == nullptr) return nullptr;
    // Two void operands (calls of void functions) select like an if
    // statement: there is nothing to convert.
    if (tt->type.basicType == kBasicVoid && ft->type.basicType == kBasicVoid &&
        !tt->type.IsArray() && !ft->type.IsArray())
        return AddSelection(b, condition, t, f, loc);
    GlslNode* converted = AddConversion(b, EOpSequence, &tt->type, f);
    if (converted != nullptr) {
        f = converted;
    } else {
        converted = AddConversion(b, EOpSequence, &ft->type, t);
        if (converted == nullptr) return nullptr;
        t = converted;
    }
    tt = Typed(t);
    ft = Typed(f);
    if (!GlslType::Equals(&tt->type, &ft->type)) return nullptr;
    GlslConstantNode* constant = condition->AsConstant();
    if (constant != nullptr && t->AsConstant() != nullptr && f->AsConstant() != nullptr) {
        return constant->values[0].b != 0 ? t : f;
    }
    GlslType type;
    GlslType::CopyConstruct(&type, &tt->type);
    type.qualifier = kQualTemporary;
    return PoolNew<GlslSelectionNode>(loc, &type, condition, t, f);
}

GlslAggregateNode* TreeBuilder::SetAggregateOperator(TreeBuilder*, GlslNode* node, int32_t op,
                                                     int32_t loc) {
    GlslAggregateNode* aggregate = node != nullptr ? node->AsAggregate() : nullptr;
    if (aggregate == nullptr || aggregate->op != EOpNull) {
        auto* fresh = PoolNew<GlslAggregateNode>(0, EOpNull);
        if (node != nullptr) {
            fresh->children.push_back(node);
            fresh->sourceLoc = loc != 0 ? loc : node->sourceLoc;
        }
        aggregate = fresh;
    }
    aggregate->op = op;
    if (loc != 0) aggregate->sourceLoc = loc;
    return aggregate;
}

GlslAggregateNode* TreeBuilder::MakeAggregate(TreeBuilder*, GlslNode* node, int32_t loc) {
    if (node == nullptr) return nullptr;
    auto* aggregate = PoolNew<GlslAggregateNode>(loc != 0 ? loc : node->sourceLoc, EOpNull);
    aggregate->children.push_back(node);
    return aggregate;
}

GlslAggregateNode* TreeBuilder::GrowAggregate(TreeBuilder*, GlslNode* left, GlslNode* right,
                                              int32_t loc) {
    if (left == nullptr && right == nullptr) return nullptr;
    GlslAggregateNode* aggregate = left != nullptr ? left->AsAggregate() : nullptr;
    if (aggregate == nullptr || aggregate->op != EOpNull) {
        aggregate = PoolNew<GlslAggregateNode>(left != nullptr ? left->sourceLoc : right->sourceLoc,
                                               EOpNull);
        if (left != nullptr) aggregate->children.push_back(left);
    }
    if (right != nullptr) aggregate->children.push_back(right);
    if (loc != 0) aggregate->sourceLoc = loc;
    return aggregate;
}

GlslAggregateNode* TreeBuilder::MakeSwizzleSequence(TreeBuilder* b, const SwizzleOffsets& offsets,
                                                    int32_t loc) {
    auto* aggregate = PoolNew<GlslAggregateNode>(loc, EOpSequence);
    GlslType type;
    GlslType::Construct(&type, loc, kBasicInt, kQualConst, 1, 1, 0);
    for (int i = 0; i < offsets.count && i < 4; ++i) {
        auto* value = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
        value->bits = 0;
        value->i = offsets.offsets[i];
        value->type = kBasicInt;
        aggregate->children.push_back(AddConstantUnion(b, value, &type, loc));
    }
    return aggregate;
}

GlslNode* FixMatrixLayoutOfSymbol(GlslNode* node) {
    GlslTypedNode* typed = Typed(node);
    if (typed == nullptr) return node;
    const GlslType& t = typed->type;
    // A located double matrix is not transposed where it is written either
    // (a double matrix keeps its columns in registers whatever its layout),
    // so it is read as it stands.
    if (!(t.rows >= 2 && !t.IsArray() && t.qualifier == kQualVaryingIn && t.layoutLocation != -1) ||
        t.basicType == kBasicDouble) {
        return node;
    }
    auto* transpose = PoolNew<GlslUnaryNode>(0, EOpTranspose);
    GlslType::CopyConstruct(&transpose->type, &t);
    transpose->type.qualifier = 0;
    transpose->type.matrixLayout = t.matrixLayout == 5 ? 6 : 5;
    transpose->isImplicitConversion = 1;
    transpose->operand = node;
    return transpose;
}

GlslNode* FixMatrixLayoutOfBinary(GlslNode* node) {
    GlslTypedNode* typed = Typed(node);
    if (typed == nullptr) return node;
    const GlslType& t = typed->type;
    // Only matrices can change; the walk to the base operand is made for
    // them alone, so long chains of other operands stay linear.
    // Matrices of uniform and buffer blocks are not transposed: their
    // registers follow the member's own layout, which the code generator
    // reads as it stands (a column-major member a column per register, a
    // row-major one a row per register).
    if (!(t.rows >= 2 && t.arraySizes == nullptr)) return node;
    if (!(t.qualifier == kQualVaryingIn && t.layoutLocation != -1)) return node;
    if (t.basicType == kBasicDouble) return node;
    GlslNode* base = node;
    while (base->AsBinary() != nullptr && base->AsBinary()->left != nullptr) {
        base = base->AsBinary()->left;
    }
    GlslTypedNode* baseTyped = Typed(base);
    const int32_t baseQualifier = baseTyped != nullptr ? baseTyped->type.qualifier : 0;
    if (baseQualifier == kQualBuffer) return node;
    const int32_t layout = t.matrixLayout == 5 ? 6 : 5;
    auto* transpose = PoolNew<GlslUnaryNode>(0, EOpTranspose);
    GlslType::CopyConstruct(&transpose->type, &t);
    transpose->type.qualifier = 0;
    transpose->type.matrixLayout = layout;
    transpose->isImplicitConversion = 1;
    transpose->operand = node;
    const uint8_t columns = typed->type.columns;
    typed->type.columns = typed->type.rows;
    typed->type.rows = columns;
    return transpose;
}

GlslNode* FixMatrixLayout(TreeBuilder*, GlslNode* node) {
    if (node == nullptr) return nullptr;
    if (node->AsBinary() != nullptr) return FixMatrixLayoutOfBinary(node);
    if (node->AsSymbol() != nullptr) return FixMatrixLayoutOfSymbol(node);
    return node;
}

GlslNode* MatchArrayTypes(TreeBuilder*, int32_t, GlslNode* first, GlslNode* second) {
    GlslTypedNode* a = Typed(first);
    GlslTypedNode* b = Typed(second);
    if (a == nullptr || b == nullptr || a->type.arraySizes == nullptr ||
        b->type.arraySizes == nullptr) {
        return nullptr;
    }
    if (a->type.sizedByInitializer && (*a->type.arraySizes)[0] == -1) {
        (*a->type.arraySizes)[0] = (*b->type.arraySizes)[0];
    }
    return GlslType::Equals(&a->type, &b->type) ? second : nullptr;
}

bool IsConstructorNode(const GlslAggregateNode* aggregate) {
    return InRange(aggregate->op, EOpConstructInt, EOpConstructStruct);
}

void MakeIntList(PoolIntVector** list, int32_t value) {
    *list = PoolNew<PoolIntVector>(1, value);
}

void DropOutermostDimension(PoolIntVector** list) {
    if (*list == nullptr) return;
    if ((*list)->size() >= 2) {
        (*list)->erase((*list)->begin());
    } else {
        *list = nullptr;
    }
}

int32_t ConstructorOperator(int32_t basicType, int32_t columns, int32_t rows) {
    if (basicType == kBasicStruct) return EOpConstructStruct;
    if (columns < 1 || columns > 4 || rows < 1 || rows > 4) return 0;
    if (rows == 1) {
        static const int32_t kScalar[6] = {0, 183, 180, 181, 182, 184};
        static const int32_t kVector[6] = {0, 185, 191, 194, 188, 197};
        if (basicType < 1 || basicType > 5) return 0;
        return columns == 1 ? kScalar[basicType] : kVector[basicType] + columns - 2;
    }
    if (columns == 1) return 0;
    static const int32_t kFloat[3][3] = {{200, 203, 204}, {205, 201, 206}, {207, 208, 202}};
    static const int32_t kDouble[3][3] = {{209, 212, 213}, {214, 210, 215}, {216, 217, 211}};
    if (basicType == kBasicFloat) return kFloat[columns - 2][rows - 2];
    if (basicType == kBasicDouble) return kDouble[columns - 2][rows - 2];
    return 0;
}

GlslConstantNode* MakeFloatZeroConstant(int32_t loc) {
    auto* value = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
    value->bits = 0;
    value->f = 0.0f;
    value->type = kBasicFloat;
    GlslType type;
    GlslType::Construct(&type, loc, kBasicFloat, kQualConst, 1, 1, 0);
    return PoolNew<GlslConstantNode>(loc, &type, value);
}

GlslConstantNode* MakeIntConstant(int32_t value, int32_t loc) {
    auto* cell = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
    cell->bits = 0;
    cell->i = value;
    cell->type = kBasicInt;
    GlslType type;
    GlslType::Construct(&type, loc, kBasicInt, kQualConst, 1, 1, 0);
    return PoolNew<GlslConstantNode>(loc, &type, cell);
}

int32_t ConstructorBaseType(int32_t op) {
    if (op == 180 || InRange(op, 191, 193)) return kBasicInt;
    if (op == 181 || InRange(op, 194, 196)) return kBasicUint;
    if (op == 182 || InRange(op, 188, 190)) return kBasicBool;
    if (op == 184 || InRange(op, 197, 199) || InRange(op, 209, 217)) return kBasicDouble;
    return kBasicFloat;
}

PoolString* FormatNameAndIndex(const GlslSymbolNode* symbol, int32_t index) {
    char buffer[32];
    FormatMessageBounded(buffer, sizeof(buffer), ":%d", index);
    PoolString* text = NewPoolString(symbol->name != nullptr ? symbol->name->c_str() : "");
    *text += buffer;
    return text;
}
