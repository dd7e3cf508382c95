// Global initialisers across the shaders of one stage: a variable that
// several shaders initialise is initialised once (the initialisers must
// agree), constant initialisers get their value at link time, a uniform must
// be initialised by a constant expression, and the initialiser statements
// move to the front of the stage root.
#include <algorithm>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"

namespace {

enum InitialiserState : int32_t {
    kStateSeen = 0,
    kStateInterface = 1,
    kStateStored = 2,
    kStateToEvaluate = 3,
    kStateNotConstant = 4,
};

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

// The initialise node of a top-level statement (a declaration sequence
// whose first child initialises, or an initialise node itself), or null.
GlslBinaryNode* InitialiseOf(GlslNode* statement, std::string* name) {
    if (statement == nullptr) return nullptr;
    GlslNode* first = statement;
    if (GlslAggregateNode* sequence = statement->AsAggregate()) {
        // The front end wraps an initialiser that is no constant in a null
        // aggregate.
        if ((sequence->op != EOpSequence && sequence->op != EOpNull) ||
            sequence->children.empty()) {
            return nullptr;
        }
        first = sequence->children[0];
    }
    GlslBinaryNode* init = first != nullptr ? first->AsBinary() : nullptr;
    if (init == nullptr || init->op != EOpAssign || init->left == nullptr) return nullptr;
    GlslSymbolNode* target = init->left->AsSymbol();
    if (target == nullptr) return nullptr;
    *name = Text(target->name);
    return init;
}

// A single initialiser: a one-child sequence, or the initialise node the
// front end leaves at the top level itself.
GlslBinaryNode* SingleInitialiser(GlslNode* statement) {
    GlslAggregateNode* sequence = statement != nullptr ? statement->AsAggregate() : nullptr;
    if (sequence != nullptr && ((sequence->op != EOpSequence && sequence->op != EOpNull) ||
                                sequence->children.size() > 1)) {
        return nullptr;
    }
    std::string name;
    return InitialiseOf(statement, &name);
}

bool IsSingleInitialiser(GlslNode* statement) {
    return SingleInitialiser(statement) != nullptr;
}

// A single initialiser whose value is a constant node.
GlslConstantNode* ComparableConstant(GlslNode* statement) {
    GlslBinaryNode* init = SingleInitialiser(statement);
    return init != nullptr && init->right != nullptr ? init->right->AsConstant() : nullptr;
}

// 0 identical, 1 different, 2 not comparable.
int32_t InitialisersDiffer(GlslNode* a, GlslNode* b) {
    GlslConstantNode* x = ComparableConstant(a);
    GlslConstantNode* y = ComparableConstant(b);
    if (x == nullptr || y == nullptr) return 2;
    const int64_t n = GlslType::ComponentCount(&x->type);
    if (n != GlslType::ComponentCount(&y->type)) return 1;
    if (n > 0 && (x->values == nullptr || y->values == nullptr)) return 2;
    std::vector<VokILconstUnion> l(x->values, x->values + n), r(y->values, y->values + n);
    std::vector<VokILconstUnion> equal;
    if (FoldConstantBinary(EOpEqual, l, &x->type, r, &y->type, nullptr, &equal) != 0 ||
        equal.empty()) {
        return 2;
    }
    return equal[0].b != 0 ? 0 : 1;
}

struct ConstancyWalk : GlslTraverser {
    const std::map<std::string, int32_t>* states;
    bool constant = true;
};

void ConstancySymbol(GlslNode* node, GlslTraverser* t) {
    auto* walk = static_cast<ConstancyWalk*>(t);
    GlslSymbolNode* symbol = node->AsSymbol();
    const int32_t q = symbol->type.qualifier;
    auto state = walk->states->find(Text(symbol->name));
    if (q == 4 || q == 6 || q == 8 || q == kQualUniform ||
        (state != walk->states->end() && state->second == kStateNotConstant)) {
        walk->constant = false;
    }
}

bool ConstancyUnary(bool, GlslNode* node, GlslTraverser* t) {
    auto* walk = static_cast<ConstancyWalk*>(t);
    const int32_t op = node->AsUnary()->op;
    if (op >= 14 && op <= 17) walk->constant = false;
    return walk->constant;
}

bool ConstancyAggregate(bool, GlslNode* node, GlslTraverser* t) {
    auto* walk = static_cast<ConstancyWalk*>(t);
    if (node->AsAggregate()->op == EOpFunctionCall) walk->constant = false;
    return walk->constant;
}

bool ConstancyContinue(bool, GlslNode*, GlslTraverser* t) {
    return static_cast<ConstancyWalk*>(t)->constant;
}

// Whether an initialiser's value can be a constant expression.
bool MayBeConstant(GlslBinaryNode* init, const std::map<std::string, int32_t>& states) {
    ConstancyWalk walk;
    walk.states = &states;
    walk.visitSymbol = ConstancySymbol;
    walk.visitUnary = ConstancyUnary;
    walk.visitAggregate = ConstancyAggregate;
    walk.visitBinary = walk.visitSelection = walk.visitSwitch = walk.visitCase = ConstancyContinue;
    walk.visitLoop = walk.visitBranch = ConstancyContinue;
    if (init->right != nullptr) init->right->Traverse(&walk);
    return walk.constant;
}

// Copies the constant's values into the variable's initial values.
void StoreConstant(GlslVariable* variable, const GlslConstantNode* constant) {
    const int64_t count = GlslType::ComponentCount(&variable->type);
    if (count <= 0 || constant->values == nullptr) return;
    if (variable->constantValues == nullptr) {
        auto* array = static_cast<VokILconstUnion*>(
            PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(count)));
        for (int64_t i = 0; i < count; ++i) {
            array[i].bits = 0;
            array[i].type = variable->type.basicType <= kBasicDouble ? variable->type.basicType : 0;
        }
        variable->constantValues = array;
    }
    const int64_t n = std::min(count, GlslType::ComponentCount(&constant->type));
    std::copy(constant->values, constant->values + n, variable->constantValues);
}

GlslVariable* GlobalVariable(const LinkerContext* context, const std::string& name) {
    GlslSymbol* s = FindGlobal(context->stageGlobals->mergedGlobals, name.data(), name.size());
    return s != nullptr ? s->AsVariable() : nullptr;
}

// Removes the later shaders' initialisers of `name`, which must agree with
// `first`; 0, or 2 after the message.
int32_t RemoveDuplicates(std::vector<GlslNode*>* copies, size_t from, const std::string& name,
                         GlslNode* first, LinkerContext* context) {
    for (size_t t = from; t < copies->size(); ++t) {
        GlslAggregateNode* root = (*copies)[t] != nullptr ? (*copies)[t]->AsAggregate() : nullptr;
        if (root == nullptr || root->op != EOpSequence) continue;
        for (size_t i = 0; i < root->children.size();) {
            std::string other;
            if (InitialiseOf(root->children[i], &other) == nullptr || other != name) {
                ++i;
                continue;
            }
            int32_t differ = InitialisersDiffer(first, root->children[i]);
            if (differ == 2) {
                // Values computed now may still be compared.
                EvaluateInitialiser(first, context);
                EvaluateInitialiser(root->children[i], context);
                differ = InitialisersDiffer(first, root->children[i]);
            }
            // GL asks the initialisers of one global in several shaders to
            // be one constant value: two single initialisers still not
            // comparable after the evaluation are not both constant.
            if (differ == 1 || (differ == 2 && IsSingleInitialiser(first) &&
                                IsSingleInitialiser(root->children[i]))) {
                context->Report(0, "ERROR: Multiple global initialization of \"" + name +
                                       "\" are not identical.\n");
                return kLinkError;
            }
            root->children.erase(root->children.begin() + static_cast<int64_t>(i));
        }
    }
    return kLinkSuccess;
}

}  // namespace

int32_t MergeGlobalInitialisers(std::vector<GlslNode*>* copies, LinkerContext* context) {
    context->initialiserStates.clear();
    GlslAggregateNode* stageRoot = context->stageRoot;
    for (size_t t = 0; t < copies->size(); ++t) {
        GlslAggregateNode* root = (*copies)[t] != nullptr ? (*copies)[t]->AsAggregate() : nullptr;
        if (root == nullptr || root->op != EOpSequence) continue;
        for (size_t i = 0; i < root->children.size();) {
            GlslNode* statement = root->children[i];
            std::string name;
            GlslBinaryNode* init = InitialiseOf(statement, &name);
            if (init == nullptr || context->initialiserStates.count(name) != 0) {
                ++i;
                continue;
            }
            GlslVariable* variable = GlobalVariable(context, name);
            if (variable == nullptr) {
                // A local of a function body is no global's initialiser.
                ++i;
                continue;
            }
            int32_t& state = context->initialiserStates[name];
            if (variable->type.qualifier >= 3 && variable->type.qualifier <= 9) {
                state = kStateInterface;
                ++i;
                continue;
            }
            if (int32_t status = RemoveDuplicates(copies, t + 1, name, statement, context)) {
                return status;
            }
            bool move = false;
            if (GlslConstantNode* constant = ComparableConstant(statement)) {
                StoreConstant(variable, constant);
                state = kStateStored;
                move = true;
            } else if (!MayBeConstant(init, context->initialiserStates)) {
                state = kStateNotConstant;
                if (variable->type.qualifier == kQualUniform) {
                    context->Report(0, "ERROR: Uniform \"" + name +
                                           "\" is not initialized by constant expression.");
                    return kLinkError;
                }
                move = true;
            } else {
                state = kStateToEvaluate;
                // Not evaluable: the statement stays to run in the stage.
                if (EvaluateInitialiser(statement, context) == kLinkSuccess) {
                    state = kStateStored;
                    move = true;
                }
            }
            if (move) {
                stageRoot->children.push_back(statement);
                root->children.erase(root->children.begin() + static_cast<int64_t>(i));
                continue;
            }
            ++i;
        }
    }
    return kLinkSuccess;
}
