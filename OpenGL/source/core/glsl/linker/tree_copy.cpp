// The copy of a shader's tree into the stage output's pool, the assembly of
// the copies under the stage root and the indexing check over the copies.
#include "OpenGL/source/core/glsl/linker/ir_linker.h"
#include "OpenGL/source/core/glsl/linker/tree_services.h"

namespace {

// Temporaries introduced by the linker take ids far above any stage's own.
int32_t NextLinkTemporaryId = 1000000;

void CopySymbol(GlslNode* node, GlslTraverser* t) {
    t->copyResult = CloneSymbolNode(node->AsSymbol());
}

void CopyConstant(GlslNode* node, GlslTraverser* t) {
    t->copyResult = CloneConstantNode(node->AsConstant());
}

// Nodes whose clone takes its children from the walk.
bool CopyWithChildren(bool, GlslNode* node, GlslTraverser* t) {
    GlslNode* copy = node->Clone();
    if (GlslSelectionNode* selection = node->AsSelection()) {
        DeepCopyType(&copy->AsSelection()->type, &selection->type);
    }
    t->copyResult = copy;
    return copy != nullptr;
}

bool CopyLoop(bool, GlslNode* node, GlslTraverser* t) {
    auto* loop = static_cast<GlslLoopNode*>(node);
    t->copyResult = PoolNew<GlslLoopNode>(loop->sourceLoc, nullptr, nullptr, nullptr,
                                          loop->testFirst != 0);
    return true;
}

bool CopyAggregate(bool, GlslNode* node, GlslTraverser* t) {
    GlslAggregateNode* source = node->AsAggregate();
    if (source->op == EOpArrayLength) {
        // The length resolution put the array's size in front of the list.
        GlslType type;
        GlslType::Construct(&type, source->sourceLoc, kBasicInt, kQualConst, 1, 1, 0);
        auto* value = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
        value->bits = 0;
        value->i = source->parameterQualifiers.empty() ? 0 : source->parameterQualifiers[0];
        value->type = kBasicInt;
        t->copyResult = PoolNew<GlslConstantNode>(source->sourceLoc, &type, value);
        return false;
    }
    auto* copy = static_cast<GlslAggregateNode*>(source->Clone());
    copy->laterFlags[0] = source->laterFlags[0];
    copy->laterFlags[1] = source->laterFlags[1];
    copy->parameterQualifiers.assign(source->parameterQualifiers.begin(),
                                     source->parameterQualifiers.end());
    copy->optimize = source->optimize;
    copy->debug = source->debug;
    if (source->pragmaTable != nullptr) {
        GlslAggregateNode::SetPragmaTable(copy, *source->pragmaTable);
    }
    // A subroutine body's list of the subroutine types it implements.
    if (const auto* symbols = static_cast<PoolVector<GlslFunction*>*>(source->laterPointer)) {
        auto* clones = PoolNew<PoolVector<GlslFunction*>>();
        for (GlslFunction* symbol : *symbols) {
            clones->push_back(symbol != nullptr ? static_cast<GlslFunction*>(symbol->Clone())
                                                : nullptr);
        }
        copy->laterPointer = clones;
    }
    t->copyResult = copy;
    return true;
}

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

// Built-in arrays whose size the implementation gives: the tessellation
// levels, clip distances, texture coordinates and the sample masks.
bool ImplicitlySized(int32_t q) {
    return q == 19 || q == 20 || q == 23 || q == 24 || q == 31 || q == 32 || q == 61 || q == 62 ||
           q == kQualSampleMaskIn || q == kQualSampleMask;
}

// The user varying outputs: "varying", "centroid varying" and "sample out".
bool IsStageOutputQualifier(int32_t q) {
    return q == kQualVaryingOut || q == 7 || q == 9;
}

// Records the index, swizzle and member nodes on the way from a written
// expression to its variable, and the variable when it is a stage output.
void RecordWrittenIndexes(GlslNode* target, LinkerContext* context) {
    for (GlslBinaryNode* b; target != nullptr && (b = target->AsBinary()) != nullptr;
         target = b->left) {
        if (b->op != EOpIndexDirect && b->op != EOpIndexIndirect && b->op != EOpVectorSwizzle &&
            b->op != EOpIndexDirectStruct)
            return;
        context->writtenIndexes.insert(b);
    }
    const GlslSymbolNode* symbol = target != nullptr ? target->AsSymbol() : nullptr;
    if (symbol != nullptr && IsStageOutputQualifier(symbol->type.qualifier))
        context->writtenOutputs.insert(Text(symbol->name));
}

bool IsIncrement(int32_t op) {
    return op == EOpPostIncrement || op == EOpPostDecrement || op == EOpPreIncrement ||
           op == EOpPreDecrement;
}

bool IncrementVisit(bool, GlslNode* node, GlslTraverser* t) {
    auto* context = static_cast<LinkerContext*>(t);
    GlslUnaryNode* unary = node->AsUnary();
    if (unary != nullptr && IsIncrement(unary->op)) RecordWrittenIndexes(unary->operand, context);
    return context->error == kLinkSuccess;
}

// A call writes its out and inout arguments.
bool CallArgumentsVisit(bool, GlslNode* node, GlslTraverser* t) {
    auto* context = static_cast<LinkerContext*>(t);
    GlslAggregateNode* call = node->AsAggregate();
    if (call != nullptr && call->op != EOpArrayLength &&
        call->parameterQualifiers.size() == call->children.size()) {
        for (size_t i = 0; i < call->children.size(); ++i) {
            const int32_t q = call->parameterQualifiers[i];
            if (q == kQualParamOut || q == kQualParamInOut)
                RecordWrittenIndexes(call->children[i], context);
        }
    }
    return context->error == kLinkSuccess;
}

bool IndexingVisit(bool, GlslNode* node, GlslTraverser* t) {
    auto* context = static_cast<LinkerContext*>(t);
    GlslBinaryNode* index = node->AsBinary();
    // The walk meets an assignment before its target.
    if (index->op >= EOpAssign && index->op <= EOpRightShiftAssign)
        RecordWrittenIndexes(index->left, context);
    if (index->op == EOpIndexIndirect && index->left != nullptr) {
        GlslBinaryNode* outer = index->left->AsBinary();
        GlslTypedNode* base = outer != nullptr && outer->left != nullptr ? outer->left->AsTyped()
                                                                        : nullptr;
        // A written element stays in its variable: a copy would take the
        // write and lose it.
        if (base != nullptr && base->AsSymbol() == nullptr && base->type.IsMatrix() &&
            base->type.qualifier != kQualBuffer && context->writtenIndexes.count(index) == 0) {
            // A matrix-valued expression indexed dynamically is evaluated
            // once into a temporary. The copy of its type keeps the
            // expression's shape, not its storage: an element of a varying
            // array copied into a varying would be a second, nameless input,
            // and a uniform copy would be taken for an initial value.
            auto* temporary = PoolNew<GlslSymbolNode>(base->sourceLoc, NextLinkTemporaryId++,
                                                      NewPoolString(""), &base->type);
            DeepCopyType(&temporary->type, &base->type);
            temporary->type.qualifier = kQualTemporary;
            auto* initialise = PoolNew<GlslBinaryNode>(base->sourceLoc, EOpAssign);
            DeepCopyType(&initialise->type, &temporary->type);
            initialise->left = temporary;
            initialise->right = base;
            outer->left = initialise;
        }
    }
    if ((index->op == EOpIndexDirect || index->op == EOpIndexIndirect) && index->left != nullptr) {
        GlslSymbolNode* symbol = index->left->AsSymbol();
        // Only a subscript of the variable's own array dimension (not of a
        // per-vertex or block-array one) needs that dimension's size.
        if (symbol != nullptr && symbol->type.IsArray() && !symbol->type.arraySizes->empty() &&
            SubscriptedDimensions(symbol->type) == symbol->type.arraySizes &&
            (*symbol->type.arraySizes)[0] <= 0 && !ImplicitlySized(symbol->type.qualifier)) {
            const std::string name = Text(symbol->name);
            GlslSymbol* global =
                FindGlobal(context->stageGlobals->mergedGlobals, name.data(), name.size());
            // A constant index sizes the array, a global or a local one; a
            // dynamic one needs a size from some shader of the stage.
            const GlslVariable* variable = global != nullptr ? global->AsVariable() : nullptr;
            const bool unsizedGlobal = variable != nullptr && variable->type.IsArray() &&
                                       !variable->type.arraySizes->empty() &&
                                       (*variable->type.arraySizes)[0] <= 0;
            if (index->op == EOpIndexIndirect && (global == nullptr || unsizedGlobal)) {
                context->Report(index->sourceLoc, "ERROR: Undefined array size: \"" + name + "\".");
                context->error = kLinkError;
                return false;
            }
        }
    }
    return context->error == kLinkSuccess;
}

bool ContinueUnlessFailed(bool, GlslNode*, GlslTraverser* t) {
    return static_cast<LinkerContext*>(t)->error == kLinkSuccess;
}

}  // namespace

GlslNode* CopyTree(GlslNode* root) {
    if (root == nullptr) return nullptr;
    GlslTraverser copier;
    copier.copyMode = 1;
    copier.visitSymbol = CopySymbol;
    copier.visitConstant = CopyConstant;
    copier.visitBinary = copier.visitUnary = copier.visitSelection = CopyWithChildren;
    copier.visitSwitch = copier.visitCase = copier.visitBranch = CopyWithChildren;
    copier.visitLoop = CopyLoop;
    copier.visitAggregate = CopyAggregate;
    root->Traverse(&copier);
    return copier.copyResult;
}

void FlattenIntoStageRoot(GlslNode* copy, GlslAggregateNode* stageRoot) {
    if (copy == nullptr) return;
    GlslAggregateNode* aggregate = copy->AsAggregate();
    if (aggregate == nullptr) return;
    if (aggregate->op == EOpSequence) {
        for (GlslNode* child : aggregate->children) {
            if (child != nullptr) stageRoot->children.push_back(child);
        }
        aggregate->children.clear();
        aggregate->~GlslAggregateNode();
    } else if (aggregate->op != EOpNull || !aggregate->children.empty()) {
        // A null aggregate may still hold an initialiser that runs in the
        // stage; only an empty one is dropped.
        stageRoot->children.push_back(aggregate);
    }
}

int32_t CheckIndexing(GlslNode* copy, LinkerContext* context) {
    if (copy == nullptr) return kLinkSuccess;
    context->visitSymbol = nullptr;
    context->visitConstant = nullptr;
    context->visitBinary = IndexingVisit;
    context->visitUnary = IncrementVisit;
    context->visitSelection = context->visitSwitch = ContinueUnlessFailed;
    context->visitAggregate = CallArgumentsVisit;
    context->visitCase = context->visitLoop = ContinueUnlessFailed;
    context->visitBranch = ContinueUnlessFailed;
    copy->Traverse(context);
    context->writtenIndexes.clear();
    return context->error;
}
