// Link-time evaluation of constant initialisers: a walk over an expression
// that works on arrays of constant values, with the folding of the binary
// operators, the conversions, the transpose and the constructors. Nothing
// here traps: what cannot be computed safely is "not evaluable" and runs in
// the stage.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"
#include "OpenGL/source/core/glsl/linker/tree_services.h"

namespace {

using Value = VokILconstUnion;
using Values = std::vector<Value>;

constexpr int kMaxEvaluationDepth = 256;

Value Make(int32_t type) {
    Value v;
    v.bits = 0;
    v.type = type;
    return v;
}

Value Float(float f) {
    Value v = Make(kBasicFloat);
    v.f = f;
    return v;
}

Value Double(double d) {
    Value v = Make(kBasicDouble);
    v.d = d;
    return v;
}

Value Int(int32_t i) {
    Value v = Make(kBasicInt);
    v.i = i;
    return v;
}

Value Uint(uint32_t u) {
    Value v = Make(kBasicUint);
    v.u = u;
    return v;
}

Value Bool(bool b) {
    Value v = Make(kBasicBool);
    v.b = b ? 1 : 0;
    return v;
}

double AsDouble(const Value& v) {
    switch (v.type) {
        case kBasicFloat:
            return v.f;
        case kBasicDouble:
            return v.d;
        case kBasicInt:
            return v.i;
        case kBasicUint:
            return v.u;
        case kBasicBool:
            return v.b;
        default:
            return 0.0;
    }
}

// Float to integer conversions saturate: NaN gives 0.
int32_t SaturateToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (d >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(d);
}

int64_t SaturateToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<int64_t>(d);
}

// An index value as an integer (floats truncated toward zero).
int64_t AsIndex(const Value& v) {
    switch (v.type) {
        case kBasicFloat:
        case kBasicDouble:
            return SaturateToInt(AsDouble(v));
        case kBasicUint:
            return v.u;
        case kBasicBool:
            return v.b;
        default:
            return v.i;
    }
}

bool ElementsEqual(const Value& a, const Value& b) {
    return GlslType::ConstantComponentsEqual(a, b);
}

int32_t Columns(const GlslType* t) {
    return t != nullptr ? t->columns : 1;
}

int32_t Rows(const GlslType* t) {
    return t != nullptr ? t->rows : 1;
}

// The span of one value of the type: its component count.
int64_t Span(const GlslType* t) {
    return GlslType::ComponentCount(t);
}

bool StructValuesEqualAt(const GlslType* type, const Value* a, const Value* b, int depth) {
    if (depth > kMaxEvaluationDepth) return false;
    if (type->arraySizes != nullptr && !type->arraySizes->empty()) {
        GlslType element;
        GlslType::CopyConstruct(&element, type);
        const int32_t count = std::max((*type->arraySizes)[0], 0);
        PoolIntVector* rest = nullptr;
        if (type->arraySizes->size() > 1) {
            rest = PoolNew<PoolIntVector>(type->arraySizes->begin() + 1, type->arraySizes->end());
        }
        element.arraySizes = rest;
        const int64_t span = Span(&element);
        for (int32_t e = 0; e < count; ++e) {
            if (!StructValuesEqualAt(&element, a + e * span, b + e * span, depth + 1)) return false;
        }
        return true;
    }
    if (!type->IsAggregate()) {
        const int64_t n = Span(type);
        for (int64_t i = 0; i < n; ++i) {
            if (!ElementsEqual(a[i], b[i])) return false;
        }
        return true;
    }
    int64_t offset = 0;
    if (type->members != nullptr) {
        for (const GlslType* member : *type->members) {
            if (!StructValuesEqualAt(member, a + offset, b + offset, depth + 1)) return false;
            offset += Span(member);
        }
    }
    return true;
}

// Per-element arithmetic on the left value's element type.
int32_t Arithmetic(int32_t op, const Value& a, const Value& b, Value* out) {
    auto apply = [&](auto x, auto y) {
        switch (op) {
            case EOpAdd:
                return x + y;
            case EOpSub:
                return x - y;
            default:
                return x * y;
        }
    };
    switch (a.type) {
        case kBasicFloat:
            *out = Float(apply(a.f, static_cast<float>(AsDouble(b))));
            break;
        case kBasicDouble:
            *out = Double(apply(a.d, AsDouble(b)));
            break;
        case kBasicInt:
            *out = Int(static_cast<int32_t>(apply(a.u, b.u)));  // wraps in 32 bits
            break;
        case kBasicUint:
            *out = Uint(apply(a.u, b.u));
            break;
        default:
            *out = Make(0);
            break;
    }
    return kLinkSuccess;
}

int32_t Divide(const Value& a, const Value& b, int32_t resultBasic, Value* out) {
    switch (resultBasic) {
        case kBasicInt:
            if (b.i == 0) {
                *out = Int(INT32_MAX);
            } else if (a.i == INT32_MIN && b.i == -1) {
                return kLinkNotEvaluable;  // the quotient does not fit
            } else {
                *out = Int(a.i / b.i);
            }
            return kLinkSuccess;
        case kBasicFloat:
            *out = Float(b.f == 0.0f ? FLT_MAX : a.f / b.f);
            return kLinkSuccess;
        case kBasicDouble:
            *out = Double(b.d == 0.0 ? DBL_MAX : a.d / b.d);
            return kLinkSuccess;
        default:
            return kLinkNotEvaluable;
    }
}

int32_t Bitwise(int32_t op, const Value& a, const Value& b, Value* out) {
    if (a.type != kBasicInt && a.type != kBasicUint) {
        *out = Make(0);
        return kLinkSuccess;
    }
    const bool isInt = a.type == kBasicInt;
    const uint32_t count = b.u % 32;
    uint32_t r = 0;
    switch (op) {
        case EOpMod:
            if (b.u == 0 || (isInt && a.i == INT32_MIN && b.i == -1)) return kLinkNotEvaluable;
            r = isInt ? static_cast<uint32_t>(a.i % b.i) : a.u % b.u;
            break;
        case EOpRightShift:
            r = isInt ? static_cast<uint32_t>(a.i >> count) : a.u >> count;
            break;
        case EOpLeftShift:
            r = a.u << count;
            break;
        case EOpBitwiseAnd:
            r = a.u & b.u;
            break;
        case EOpBitwiseOr:
            r = a.u | b.u;
            break;
        default:
            r = a.u ^ b.u;
            break;
    }
    *out = isInt ? Int(static_cast<int32_t>(r)) : Uint(r);
    return kLinkSuccess;
}

bool LessThan(const Value& a, const Value& b) {
    switch (a.type) {
        case kBasicFloat:
            return a.f < b.f;
        case kBasicDouble:
            return a.d < b.d;
        case kBasicInt:
            return a.i < b.i;
        case kBasicUint:
            return a.u < b.u;
        default:
            return false;
    }
}

bool Comparable(const Value& a) {
    return a.type == kBasicFloat || a.type == kBasicDouble || a.type == kBasicInt ||
           a.type == kBasicUint;
}

// The three matrix products, in float with a float result, else in double.
int32_t MatrixProduct(int32_t op, const Values& l, const GlslType* lt, const Values& r,
                      const GlslType* rt, const GlslType* result, Values* out) {
    const bool inFloat = result != nullptr && result->basicType == kBasicFloat;
    auto value = [&](double sum) { return inFloat ? Float(static_cast<float>(sum)) : Double(sum); };
    auto at = [](const Values& v, int64_t i) { return i < static_cast<int64_t>(v.size()) ? AsDouble(v[i]) : 0.0; };
    out->clear();
    if (op == EOpVectorTimesMatrix) {
        const int32_t C = Columns(rt), R = Rows(rt);
        for (int32_t c = 0; c < C; ++c) {
            double sum = 0;
            for (int32_t k = 0; k < R; ++k) sum += at(l, k) * at(r, int64_t{c} * R + k);
            out->push_back(value(sum));
        }
    } else if (op == EOpMatrixTimesVector) {
        const int32_t C = Columns(lt), R = Rows(lt);
        for (int32_t k = 0; k < R; ++k) {
            double sum = 0;
            for (int32_t c = 0; c < C; ++c) sum += at(l, int64_t{c} * R + k) * at(r, c);
            out->push_back(value(sum));
        }
    } else {
        const int32_t K = Columns(lt), R = Rows(lt), C = Columns(rt);
        for (int32_t c = 0; c < C; ++c) {
            for (int32_t k = 0; k < R; ++k) {
                double sum = 0;
                for (int32_t j = 0; j < K; ++j) {
                    sum += at(l, int64_t{j} * R + k) * at(r, int64_t{c} * K + j);
                }
                out->push_back(value(sum));
            }
        }
    }
    return kLinkSuccess;
}

}  // namespace

int32_t FoldConstantBinary(int32_t op, const Values& left, const GlslType* leftType,
                           const Values& right, const GlslType* rightType,
                           const GlslType* resultType, Values* out) {
    out->clear();
    if (op == EOpVectorTimesMatrix || op == EOpMatrixTimesVector || op == EOpMatrixTimesMatrix) {
        return MatrixProduct(op, left, leftType, right, rightType, resultType, out);
    }
    Values l = left, r = right;
    if (l.size() == 1 && r.size() > 1) l.assign(r.size(), l[0]);
    if (r.size() == 1 && l.size() > 1) r.assign(l.size(), r[0]);
    const size_t n = std::min(l.size(), r.size());
    const int32_t resultBasic = resultType != nullptr ? resultType->basicType : 0;
    switch (op) {
        case EOpEqual:
        case EOpNotEqual: {
            bool equal = true;
            if (resultType != nullptr && leftType != nullptr && leftType->IsAggregate()) {
                equal = l.size() == r.size() && StructValuesEqualAt(leftType, l.data(), r.data(), 0);
            } else {
                for (size_t i = 0; i < n && equal; ++i) equal = ElementsEqual(l[i], r[i]);
            }
            out->push_back(Bool(op == EOpEqual ? equal : !equal));
            return kLinkSuccess;
        }
        case EOpLessThan:
        case EOpGreaterThan:
        case EOpLessThanEqual:
        case EOpGreaterThanEqual: {
            if (n == 0) return kLinkNotEvaluable;
            const Value& a = l[0];
            const Value& b = r[0];
            bool result = false;
            if (Comparable(a)) {
                switch (op) {
                    case EOpLessThan:
                        result = LessThan(a, b);
                        break;
                    case EOpGreaterThan:
                        result = LessThan(b, a);
                        break;
                    case EOpLessThanEqual:
                        result = !LessThan(b, a);
                        break;
                    default:
                        result = !LessThan(a, b);
                        break;
                }
            }
            out->push_back(Bool(result));
            return kLinkSuccess;
        }
        default:
            break;
    }
    for (size_t i = 0; i < n; ++i) {
        Value v = Make(0);
        int32_t status = kLinkSuccess;
        switch (op) {
            case EOpAdd:
            case EOpSub:
            case EOpMul:
            case EOpVectorTimesScalar:
            case EOpMatrixTimesScalar:
                status = Arithmetic(op, l[i], r[i], &v);
                break;
            case EOpDiv:
                status = Divide(l[i], r[i], resultBasic, &v);
                break;
            case EOpMod:
            case EOpRightShift:
            case EOpLeftShift:
            case EOpBitwiseAnd:
            case EOpBitwiseOr:
            case EOpBitwiseXor:
                status = Bitwise(op, l[i], r[i], &v);
                break;
            case EOpLogicalOr:
                v = Bool(l[i].type == kBasicBool && (l[i].b != 0 || r[i].b != 0));
                break;
            case EOpLogicalXor:
                v = Bool(!ElementsEqual(l[i], r[i]));
                break;
            case EOpLogicalAnd:
                v = Bool(l[i].type == kBasicBool && l[i].b != 0 && r[i].b != 0);
                break;
            default:
                return kLinkNotEvaluable;
        }
        if (status != kLinkSuccess) {
            out->clear();
            return status;
        }
        out->push_back(v);
    }
    return kLinkSuccess;
}

namespace {

int32_t Convert(int32_t op, const Value& v, Value* out) {
    switch (op) {
        case 18:
            *out = Bool(v.i != 0);
            return kLinkSuccess;
        case 20:
            *out = Bool(v.f != 0.0f);
            return kLinkSuccess;
        case 21:
            *out = Float(v.b != 0 ? 1.0f : 0.0f);
            return kLinkSuccess;
        case 22:
            *out = Float(static_cast<float>(v.i));
            return kLinkSuccess;
        case 24:  // an unsigned word converts as unsigned
            *out = Float(static_cast<float>(v.u));
            return kLinkSuccess;
        case 23:
            *out = Int(SaturateToInt(v.f));
            return kLinkSuccess;
        case 26:
            *out = Int(v.b != 0 ? 1 : 0);
            return kLinkSuccess;
        case 31:
            *out = Bool(v.d != 0.0);
            return kLinkSuccess;
        case 32:
            *out = Int(SaturateToInt(v.d));
            return kLinkSuccess;
        case 33:
            *out = Uint(static_cast<uint32_t>(SaturateToInt64(v.d)));
            return kLinkSuccess;
        case 34:
            *out = Float(static_cast<float>(v.d));
            return kLinkSuccess;
        case 35:
            *out = Double(v.b != 0 ? 1.0 : 0.0);
            return kLinkSuccess;
        case 36:
            *out = Double(static_cast<double>(v.i));
            return kLinkSuccess;
        case 37:
            *out = Double(static_cast<double>(v.u));
            return kLinkSuccess;
        case 38:
            *out = Double(v.f);
            return kLinkSuccess;
        default:
            return kLinkNotEvaluable;
    }
}

// Columns and rows of the constructors by operator code.
bool ConstructorShape(int32_t op, int32_t* columns, int32_t* rows) {
    if (op >= EOpConstructInt && op <= EOpConstructDouble) {
        *columns = *rows = 1;
        return true;
    }
    if (op >= EOpConstructVec2 && op <= EOpConstructDVec4) {
        *columns = 1;
        *rows = 2 + (op - EOpConstructVec2) % 3;
        return true;
    }
    if (op >= EOpConstructMat2 && op <= EOpConstructDMat4x3) {
        static const int32_t kShapes[9][2] = {{2, 2}, {3, 3}, {4, 4}, {2, 3}, {2, 4},
                                              {3, 2}, {3, 4}, {4, 2}, {4, 3}};
        const int32_t i = (op - EOpConstructMat2) % 9;
        *columns = kShapes[i][0];
        *rows = kShapes[i][1];
        return true;
    }
    return false;
}

struct Evaluator {
    LinkerContext* context;
    Values values;
    const PoolPtrVector* memberTypes = nullptr;
    std::string currentVariableName;
    int32_t error = kLinkSuccess;

    GlslVariable* Global(const std::string& name) const {
        GlslSymbol* s = FindGlobal(context->stageGlobals->mergedGlobals, name.data(), name.size());
        return s != nullptr ? s->AsVariable() : nullptr;
    }

    // The variable's initial values, made (zeros of its type) when absent.
    static VokILconstUnion* InitialValues(GlslVariable* variable) {
        const int64_t count = GlslType::ComponentCount(&variable->type);
        if (variable->constantValues == nullptr && count > 0) {
            auto* array = static_cast<Value*>(
                PoolAllocateOrThrow(sizeof(Value) * static_cast<size_t>(count)));
            for (int64_t i = 0; i < count; ++i) {
                array[i] = Make(variable->type.basicType >= kBasicFloat &&
                                        variable->type.basicType <= kBasicDouble
                                    ? variable->type.basicType
                                    : 0);
            }
            variable->constantValues = array;
        }
        return variable->constantValues;
    }

    void Evaluate(GlslNode* node, int depth) {
        if (error != kLinkSuccess || node == nullptr) return;
        if (depth > kMaxEvaluationDepth) {
            error = kLinkNotEvaluable;
            return;
        }
        switch (node->GetKind()) {
            case kNodeSymbol:
                LoadVariable(node->AsSymbol());
                return;
            case kNodeConstant: {
                GlslConstantNode* c = node->AsConstant();
                const int64_t n = GlslType::ComponentCount(&c->type);
                values.assign(c->values, c->values + (c->values != nullptr ? n : 0));
                return;
            }
            case kNodeBinary:
                EvaluateBinary(node->AsBinary(), depth);
                return;
            case kNodeUnary:
                EvaluateUnary(node->AsUnary(), depth);
                return;
            case kNodeAggregate:
                EvaluateAggregate(node->AsAggregate(), depth);
                return;
            default:
                error = kLinkNotEvaluable;
                return;
        }
    }

    void LoadVariable(GlslSymbolNode* symbol) {
        currentVariableName = symbol->name != nullptr ? std::string(symbol->name->data(),
                                                                    symbol->name->size())
                                                      : std::string();
        GlslVariable* variable = Global(currentVariableName);
        if (variable == nullptr || (variable->type.qualifier >= 3 && variable->type.qualifier <= 9)) {
            error = kLinkNotEvaluable;
            return;
        }
        const Value* initial = InitialValues(variable);
        const int64_t count = GlslType::ComponentCount(&variable->type);
        values.assign(initial, initial + (initial != nullptr ? count : 0));
        memberTypes = variable->type.members;
    }

    void EvaluateBinary(GlslBinaryNode* node, int depth) {
        Evaluate(node->left, depth + 1);
        const Values left = values;
        const std::string leftName = currentVariableName;
        const PoolPtrVector* leftMembers = memberTypes;
        Evaluate(node->right, depth + 1);
        const Values right = values;
        if (error != kLinkSuccess) return;
        const int64_t span = GlslType::ComponentCount(&node->type);
        switch (node->op) {
            case EOpIndexDirect:
            case EOpIndexIndirect: {
                if (right.empty()) {
                    error = kLinkNotEvaluable;
                    return;
                }
                const int64_t first = AsIndex(right[0]) * span;
                if (first < 0 || first + span > static_cast<int64_t>(left.size())) {
                    error = kLinkNotEvaluable;
                    return;
                }
                values.assign(left.begin() + first, left.begin() + first + span);
                return;
            }
            case EOpIndexDirectStruct: {
                const int64_t w = right.empty() ? 0 : std::max<int64_t>(AsIndex(right[0]), 0);
                if (leftMembers == nullptr || w >= static_cast<int64_t>(leftMembers->size())) {
                    error = kLinkNotEvaluable;
                    return;
                }
                int64_t offset = 0;
                for (int64_t m = 0; m < w; ++m) offset += Span((*leftMembers)[m]);
                if (offset + span > static_cast<int64_t>(left.size())) {
                    error = kLinkNotEvaluable;
                    return;
                }
                values.assign(left.begin() + offset, left.begin() + offset + span);
                memberTypes = (*leftMembers)[w]->members;
                return;
            }
            case EOpAssign: {
                GlslVariable* variable = Global(leftName);
                if (variable == nullptr) {
                    error = kLinkNotEvaluable;
                    return;
                }
                Value* target = InitialValues(variable);
                const int64_t count = GlslType::ComponentCount(&variable->type);
                const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(right.size()));
                for (int64_t i = 0; i < n && target != nullptr; ++i) target[i] = right[i];
                if (!right.empty()) {
                    auto* copy = static_cast<Value*>(
                        PoolAllocateOrThrow(sizeof(Value) * right.size()));
                    std::copy(right.begin(), right.end(), copy);
                    node->right = PoolNew<GlslConstantNode>(node->sourceLoc, &variable->type, copy);
                    DeepCopyType(&node->right->AsTyped()->type, &variable->type);
                    node->right->AsTyped()->type.qualifier = kQualConst;
                }
                context->initialiserStates[leftName] = 2;
                values = right;
                return;
            }
            default: {
                const GlslTypedNode* lt = node->left != nullptr ? node->left->AsTyped() : nullptr;
                const GlslTypedNode* rt = node->right != nullptr ? node->right->AsTyped() : nullptr;
                Values out;
                error = FoldConstantBinary(node->op, left, lt != nullptr ? &lt->type : nullptr,
                                           right, rt != nullptr ? &rt->type : nullptr, &node->type,
                                           &out);
                values = std::move(out);
                return;
            }
        }
    }

    void EvaluateUnary(GlslUnaryNode* node, int depth) {
        Evaluate(node->operand, depth + 1);
        if (error != kLinkSuccess) return;
        Values out;
        if (node->op == EOpTranspose) {
            const GlslTypedNode* operand = node->operand->AsTyped();
            const int32_t C = operand != nullptr ? operand->type.columns : 1;
            const int32_t R = operand != nullptr ? operand->type.rows : 1;
            const bool inFloat = operand != nullptr && operand->type.basicType == kBasicFloat;
            out.resize(static_cast<size_t>(C) * R, Make(0));
            for (int32_t c = 0; c < C; ++c) {
                for (int32_t r = 0; r < R; ++r) {
                    const size_t from = static_cast<size_t>(c) * R + r;
                    const double d = from < values.size() ? AsDouble(values[from]) : 0.0;
                    out[static_cast<size_t>(c) + static_cast<size_t>(r) * C] =
                        inFloat ? Float(static_cast<float>(d)) : Double(d);
                }
            }
        } else {
            for (const Value& v : values) {
                Value converted = Make(0);
                if (Convert(node->op, v, &converted) != kLinkSuccess) {
                    error = kLinkNotEvaluable;
                    return;
                }
                out.push_back(converted);
            }
        }
        values = std::move(out);
    }

    void EvaluateAggregate(GlslAggregateNode* node, int depth) {
        if (node->op == EOpFunctionDefinition) return;
        const bool concatenates = node->type.IsArray() || node->type.blockArraySizes != nullptr ||
                                  node->op == EOpConstructStruct;
        int32_t columns = 0, rows = 0;
        if (concatenates || !ConstructorShape(node->op, &columns, &rows)) {
            Values all;
            for (GlslNode* child : node->children) {
                values.clear();
                Evaluate(child, depth + 1);
                if (error != kLinkSuccess) return;
                if (concatenates) all.insert(all.end(), values.begin(), values.end());
            }
            if (concatenates) values = std::move(all);
            return;
        }
        const size_t total = static_cast<size_t>(columns) * rows;
        Values collected;
        for (GlslNode* child : node->children) {
            values.clear();
            Evaluate(child, depth + 1);
            if (error != kLinkSuccess) return;
            collected.insert(collected.end(), values.begin(), values.end());
            if (node->children.size() > 1 && collected.size() >= total) break;
        }
        if (collected.empty()) {
            error = kLinkNotEvaluable;
            return;
        }
        Values out;
        if (node->children.size() == 1 && collected.size() == 1) {
            out.assign(total, Make(collected[0].type));
            if (columns == 1) {
                out.assign(total, collected[0]);
            } else {
                for (int32_t j = 0; j < columns && j < rows; ++j) out[j * (rows + 1)] = collected[0];
            }
        } else {
            if (collected.size() < total) {
                error = kLinkNotEvaluable;
                return;
            }
            out.assign(collected.begin(), collected.begin() + static_cast<int64_t>(total));
        }
        values = std::move(out);
    }
};

}  // namespace

int32_t EvaluateInitialiser(GlslNode* statement, LinkerContext* parent) {
    Evaluator evaluator{parent, {}, nullptr, {}, kLinkSuccess};
    evaluator.Evaluate(statement, 0);
    return evaluator.error;
}
