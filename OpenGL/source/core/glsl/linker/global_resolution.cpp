// Resolution of the globals and functions of the shaders of one stage: which
// declarations of different shaders are one variable, whether they agree,
// array sizes and locations carried between them, the "void main()" check,
// undefined calls and the renumbering into unified ids.
#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"

namespace {

constexpr int kLocationSlots = 32;
// An unsized array dimension is stored as a size of 0 or less.

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

bool IsInputKind(int32_t q) {
    return q == 4 || q == 6 || q == 8 || q == 18;
}

bool IsOutputKind(int32_t q) {
    return q == 5 || q == 7 || q == 9;
}

// Qualifiers whose references are never globals of the stage.
bool IsLocalQualifier(int32_t q) {
    return (q >= 0 && q <= 2) || (q >= 12 && q <= 17) || q == 50 || q == 71 || q == 73 || q == 74;
}

int32_t FirstDimension(const GlslType& type) {
    return type.arraySizes != nullptr && !type.arraySizes->empty() ? (*type.arraySizes)[0] : 0;
}

int64_t ElementComponents(const GlslType* type) {
    if (type->IsAggregate()) return GlslType::ComputeStructComponents(type);
    return static_cast<int64_t>(type->columns) * type->rows;
}

bool NamesEqual(const PoolString* a, const PoolString* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
}

// Equal dimension lists; with `unsizedMatches` an unsized outer dimension
// equals any size.
bool DimensionsEqual(const PoolIntVector* a, const PoolIntVector* b, bool unsizedMatches) {
    if (!unsizedMatches || a == nullptr || b == nullptr || a->size() != b->size() || a->empty()) {
        return IntVectorEquals(a, b);
    }
    return ((*a)[0] <= 0 || (*b)[0] <= 0 || (*a)[0] == (*b)[0]) &&
           std::equal(a->begin() + 1, a->end(), b->begin() + 1);
}

const PoolString* TypeName(const GlslType* t) {
    return t->names != nullptr ? t->names->typeName : nullptr;
}

const PoolString* MemberName(const GlslType* t) {
    return t->names != nullptr ? t->names->memberName : nullptr;
}

int FindFunction(const std::vector<GlslSymbol*>& symbols, const PoolString& mangled) {
    for (size_t i = 0; i < symbols.size(); ++i) {
        const GlslSymbol* s = symbols[i];
        if (s->IsFunction() && s->GetName() != nullptr && *s->GetName() == mangled) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

LinkerContext* Linker(GlslTraverser* t) {
    return static_cast<LinkerContext*>(t);
}

// The located interface variables of a stage by slot, and the shader each
// came from.
struct LocationSlots {
    GlslSymbol* inputs[kLocationSlots] = {};
    GlslSymbol* outputs[kLocationSlots] = {};
    size_t inputShaders[kLocationSlots] = {};
    size_t outputShaders[kLocationSlots] = {};
};

// Occupies the location slots of an explicitly located interface variable of
// shader `p`; false after the conflict message. A shader's globals may list
// one block member twice (declared and referenced): that is no conflict.
bool OccupyLocations(GlslVariable* g, size_t p, LocationSlots* slots, LinkerContext* context) {
    const GlslType& type = g->type;
    // A block's members carry its locations, each member its own.
    if (type.layoutLocation < 0 || type.basicType == kBasicStruct ||
        type.basicType == kBasicBlock || type.qualifier > 18) {
        return true;
    }
    const bool input = IsInputKind(type.qualifier);
    if (!input && !IsOutputKind(type.qualifier)) return true;
    GlslSymbol** table = input ? slots->inputs : slots->outputs;
    size_t* shaders = input ? slots->inputShaders : slots->outputShaders;
    const int64_t end = std::min<int64_t>(type.layoutLocation + LocationCount(&type), kLocationSlots);
    for (int64_t slot = type.layoutLocation; slot < end; ++slot) {
        if (table[slot] != nullptr && shaders[slot] == p &&
            NamesEqual(table[slot]->GetName(), g->name)) {
            continue;
        }
        if (table[slot] != nullptr) {
            context->Report(0, "ERROR: Explicit location of " + Text(g->name) +
                                   " conflicts with previously defined " + Text(table[slot]->name));
            return false;
        }
        table[slot] = g;
        shaders[slot] = p;
    }
    return true;
}

// Merges variable g of a later shader into the first declaration u.
int32_t MergeVariables(GlslVariable* u, GlslVariable* g, LinkerContext* context) {
    const std::string name = Text(g->name);
    GlslType& ut = u->type;
    GlslType& gt = g->type;
    // Two declarations of one block in shaders of a stage: a member array
    // one of them leaves unsized takes the other's size (the member's own
    // global carries the size and the index checks), so the members are
    // compared with that rule rather than by their component counts.
    const bool blocks = ut.basicType == kBasicBlock && gt.basicType == kBasicBlock;
    const bool blockMembersMatch = blocks && MemberListsEqual(ut.members, gt.members, true);
    if (ut.basicType != gt.basicType || ut.qualifier != gt.qualifier ||
        (!blockMembersMatch && ElementComponents(&ut) != ElementComponents(&gt)) ||
        ut.IsArray() != gt.IsArray() ||
        ut.isInvariant != gt.isInvariant || ut.interpolation != gt.interpolation) {
        context->Report(0, "ERROR: Global variable definitions for \"" + name + "\" do not match.");
        return kLinkError;
    }
    // The array dimensions, and the per-vertex one of geometry inputs: an
    // unsized one takes the other shader's size; two sizes must agree.
    for (auto dims : {&GlslType::arraySizes, &GlslType::vertexArraySize}) {
        PoolIntVector* gl = gt.*dims;
        PoolIntVector* ul = ut.*dims;
        if (gl == nullptr || ul == nullptr || gl->empty() || ul->empty()) continue;
        int32_t& gd = (*gl)[0];
        int32_t& ud = (*ul)[0];
        if (gd <= 0 && ud > 0) {
            gd = ud;
        } else if (gd > 0 && ud <= 0) {
            ud = gd;
        }
        if (!IntVectorEquals(gl, ul) && gd > 0 && ud > 0) {
            context->Report(0, "ERROR: Global array size for \"" + name + "\" do not match.");
            return kLinkError;
        }
    }
    if (ut.layoutLocation != -1 && gt.layoutLocation != -1 &&
        ut.layoutLocation != gt.layoutLocation) {
        context->Report(0, "ERROR: Explicitly set locations of \"" + name + "\" do not match.");
        return kLinkError;
    }
    if (ut.layoutLocation == -1 && gt.layoutLocation != -1) {
        ut.layoutLocation = gt.layoutLocation;
        ut.layoutIndex = gt.layoutIndex;
    } else if (ut.layoutLocation == gt.layoutLocation && ut.layoutIndex != gt.layoutIndex) {
        context->Report(0, "ERROR: Explicitly set indices of \"" + name + "\" do not match.");
        return kLinkError;
    }
    if (ut.IsAggregate() && !blockMembersMatch && !MemberListsEqual(ut.members, gt.members)) {
        context->Report(0,
                        "ERROR: Global structure definitions for \"" + name + "\" do not match.");
        return kLinkError;
    }
    return kLinkSuccess;
}

void AppendGlobal(GlslSymbol* g, size_t position, LinkerContext* context) {
    StageGlobals* globals = context->stageGlobals;
    // The initialiser merge builds the initial values afresh; a constant
    // keeps its value, which no statement of the tree carries and which the
    // later shaders' declarations are compared with.
    if (GlslVariable* v = g->AsVariable(); v != nullptr && v->type.qualifier != kQualConst) {
        v->constantValues = nullptr;
    }
    globals->mergedGlobals.push_back(g);
    globals->SetIdMapping(context->nextSymbolId++, position, g->uniqueId);
}

// Steps 3 to 7 for one global g of the shader at `position`.
int32_t ResolveGlobal(GlslSymbol* g, size_t position, LinkerContext* context) {
    std::vector<GlslSymbol*>& merged = context->stageGlobals->mergedGlobals;
    const PoolString* name = g->name;
    auto sameName = [&](size_t from) {
        for (size_t i = from; i < merged.size(); ++i) {
            if (NamesEqual(merged[i]->name, name)) return static_cast<int>(i);
        }
        return -1;
    };
    int u = sameName(0);
    if (u < 0) {
        AppendGlobal(g, position, context);
        return kLinkSuccess;
    }
    if (merged[u]->IsFunction() != g->IsFunction()) {
        context->Report(0, "ERROR: Global variable and User function defined with same name: \"" +
                               Text(name) + "\"");
        return kLinkError;
    }
    if (g->IsFunction()) {
        while (u >= 0) {
            if (NamesEqual(merged[u]->GetName(), g->GetName())) {
                context->Report(0, "ERROR: Duplicate function definitions for \"" + Text(name) +
                                       "\"; prototype: \"" + Text(g->GetName()) + ")\" found.");
                return kLinkError;
            }
            u = sameName(static_cast<size_t>(u) + 1);
        }
        AppendGlobal(g, position, context);
        return kLinkSuccess;
    }
    GlslVariable* first = merged[u]->AsVariable();
    GlslVariable* other = g->AsVariable();
    if (int32_t status = MergeVariables(first, other, context)) return status;
    // A constant declared in several shaders of the stage has one value.
    if (first->type.qualifier == kQualConst && first->constantValues != nullptr &&
        other->constantValues != nullptr &&
        !ConstantArraysEqual(first->constantValues, other->constantValues,
                             GlslType::ComponentCount(&first->type))) {
        context->Report(0, "ERROR: Multiple global initialization of \"" + Text(name) +
                               "\" are not identical.\n");
        return kLinkError;
    }
    context->stageGlobals->SetIdMapping(u, position, g->uniqueId);
    return kLinkSuccess;
}

void FixReference(GlslNode* node, GlslTraverser* t) {
    LinkerContext* context = Linker(t);
    GlslSymbolNode* symbol = node->AsSymbol();
    const std::string name = Text(symbol->name);
    GlslSymbol* global = FindGlobal(context->stageGlobals->mergedGlobals, name.data(), name.size());
    GlslVariable* variable = global != nullptr ? global->AsVariable() : nullptr;
    GlslType& type = symbol->type;
    if (type.IsArray() && !type.arraySizes->empty() && (*type.arraySizes)[0] <= 0) {
        if (global == nullptr) return;
        const PoolIntVector* dims = variable != nullptr ? variable->type.arraySizes : nullptr;
        if (dims == nullptr || dims->empty()) {
            type.arraySizes = nullptr;
            return;
        }
        // The global's dimensions, sized where it is sized.
        type.arraySizes = CopyIntVector(dims);
        return;
    }
    if ((type.qualifier == kQualAttribute || type.qualifier == kQualFragUserData) &&
        variable != nullptr && variable->type.layoutLocation != type.layoutLocation) {
        type.layoutLocation = variable->type.layoutLocation;
        type.layoutIndex = variable->type.layoutIndex;
    }
}

bool CheckCall(bool, GlslNode* node, GlslTraverser* t) {
    LinkerContext* context = Linker(t);
    GlslAggregateNode* aggregate = node->AsAggregate();
    if (aggregate->op == EOpArrayLength) {
        int32_t length = context->currentShader->tcsOutputVertices;
        if (context->geometryInputPrimitive != -1 &&
            std::string(aggregate->name.data(), aggregate->name.size()) == "gl_VerticesIn") {
            length = GeometryInputVertices(context->geometryInputPrimitive);
        } else if (context->currentShader->tesPrimitiveMode == -1) {
            GlslSymbol* global =
                FindGlobal(context->stageGlobals->mergedGlobals, aggregate->name.data(),
                           aggregate->name.size());
            GlslVariable* variable = global != nullptr ? global->AsVariable() : nullptr;
            if (variable == nullptr) {
                context->Report(aggregate->sourceLoc,
                                "ERROR: Undefined array length: \"" +
                                    std::string(aggregate->name.data(), aggregate->name.size()) +
                                    "\".");
                context->error = kLinkError;
                return false;
            }
            length = FirstDimension(variable->type);
        }
        aggregate->parameterQualifiers.insert(aggregate->parameterQualifiers.begin(), length);
        return false;
    }
    if (aggregate->op == EOpFunctionCall && aggregate->isUserFunctionCall &&
        FindFunction(context->stageGlobals->mergedGlobals, aggregate->name) < 0) {
        const std::string name(aggregate->name.data(), aggregate->name.size());
        context->Report(aggregate->sourceLoc, "ERROR: Undefined function call: \"" + name +
                                                  ")\".  Function not found.");
        context->error = kLinkError;
        return false;
    }
    return context->error == kLinkSuccess;
}

bool ContinueUnlessFailed(bool, GlslNode*, GlslTraverser* t) {
    return Linker(t)->error == kLinkSuccess;
}

// A constant index into an array this shader left unsized must lie inside
// the size another shader of the stage gave it (GLSL: the explicit size
// must be larger than every index the implicitly sized array is used with);
// an unsized geometry input array has the vertices of the stage's input
// primitive. The index checked is the variable's first subscript, which
// selects in its per-vertex or block-array dimension when it has one. Runs
// before the symbol below takes the global's size.
bool CheckIndexWithinGlobal(bool, GlslNode* node, GlslTraverser* t) {
    LinkerContext* context = Linker(t);
    GlslBinaryNode* index = node->AsBinary();
    GlslSymbolNode* symbol =
        index != nullptr && index->op == EOpIndexDirect && index->left != nullptr
            ? index->left->AsSymbol()
            : nullptr;
    GlslConstantNode* constant =
        index != nullptr && index->right != nullptr ? index->right->AsConstant() : nullptr;
    if (symbol == nullptr || constant == nullptr || constant->values == nullptr ||
        IsLocalQualifier(symbol->type.qualifier)) {
        return context->error == kLinkSuccess;
    }
    const PoolIntVector* dims = SubscriptedDimensions(symbol->type);
    if (dims == nullptr || dims->empty() || (*dims)[0] > 0) return context->error == kLinkSuccess;
    const std::string name = Text(symbol->name);
    GlslSymbol* global = FindGlobal(context->stageGlobals->mergedGlobals, name.data(), name.size());
    GlslVariable* variable = global != nullptr ? global->AsVariable() : nullptr;
    const PoolIntVector* sized =
        variable != nullptr ? SubscriptedDimensions(variable->type) : nullptr;
    int32_t size = sized != nullptr && !sized->empty() ? (*sized)[0] : 0;
    if (size <= 0 && sized != nullptr && sized == variable->type.vertexArraySize &&
        context->geometryInputPrimitive != -1) {
        size = GeometryInputVertices(context->geometryInputPrimitive);
    }
    if (size > 0 && constant->values[0].i >= size) {
        context->Report(0, "ERROR: Global array size for \"" + name + "\" do not match.");
        context->error = kLinkError;
        return false;
    }
    return context->error == kLinkSuccess;
}

void SetWalkCallbacks(LinkerContext* context, VisitLeafFn symbol, VisitNodeFn aggregate) {
    context->visitSymbol = symbol;
    context->visitConstant = nullptr;
    context->visitBinary = context->visitUnary = context->visitSelection = ContinueUnlessFailed;
    context->visitSwitch = context->visitCase = context->visitLoop = ContinueUnlessFailed;
    context->visitBranch = ContinueUnlessFailed;
    context->visitAggregate = aggregate != nullptr ? aggregate : ContinueUnlessFailed;
}

void ReserveCompositeSymbolId(GlslNode* node, GlslTraverser* t) {
    LinkerContext* context = Linker(t);
    GlslSymbolNode* symbol = node->AsSymbol();
    if (!symbol->type.IsAggregate()) return;
    auto& map = context->stageGlobals->idMaps[context->treeIndex];
    if (map.count(symbol->symbolId) == 0) map[symbol->symbolId] = context->nextSymbolId++;
}

void RenumberSymbol(GlslNode* node, GlslTraverser* t) {
    LinkerContext* context = Linker(t);
    GlslSymbolNode* symbol = node->AsSymbol();
    auto& map = context->stageGlobals->idMaps[context->treeIndex];
    auto found = map.find(symbol->symbolId);
    if (found != map.end()) {
        symbol->symbolId = found->second;
        return;
    }
    const int32_t id = ++context->nextSymbolId;
    map[symbol->symbolId] = id;
    symbol->symbolId = id;
}

}  // namespace

void StageGlobals::SetIdMapping(int32_t unifiedId, size_t shaderPosition, int32_t shaderSymbolId) {
    if (idMaps.size() <= shaderPosition) idMaps.resize(shaderPosition + 1);
    idMaps[shaderPosition][shaderSymbolId] = unifiedId;
}

GlslSymbol* FindGlobal(const std::vector<GlslSymbol*>& symbols, const char* name, size_t length) {
    for (GlslSymbol* s : symbols) {
        if (s->name != nullptr && s->name->size() == length &&
            std::memcmp(s->name->data(), name, length) == 0) {
            return s;
        }
    }
    return nullptr;
}

int64_t LocationCount(const GlslType* type) {
    int64_t count = 0;
    if (type->basicType == kBasicBlock) {
        if (type->members != nullptr) {
            for (const GlslType* member : *type->members) count += LocationCount(member);
        }
    } else {
        const int64_t unit = type->basicType == kBasicDouble && type->columns >= 3 ? 2 : 1;
        count = unit * (type->columns > 1 && type->rows > 1 ? type->columns : type->rows);
    }
    if (type->arraySizes != nullptr) {
        for (int32_t d : *type->arraySizes) count *= d > 0 ? d : 0;
    }
    return count;
}

PoolIntVector* SubscriptedDimensions(const GlslType& type) {
    if (type.vertexArraySize != nullptr && !type.vertexArraySize->empty()) {
        return type.vertexArraySize;
    }
    if (type.blockArraySizes != nullptr && !type.blockArraySizes->empty()) {
        return type.blockArraySizes;
    }
    return type.arraySizes;
}

bool MemberListsEqual(const PoolPtrVector* a, const PoolPtrVector* b, bool unsizedMatches) {
    const size_t na = a != nullptr ? a->size() : 0;
    const size_t nb = b != nullptr ? b->size() : 0;
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i) {
        const GlslType* x = (*a)[i];
        const GlslType* y = (*b)[i];
        if (x->basicType != y->basicType || ElementComponents(x) != ElementComponents(y)) {
            return false;
        }
        if (x->IsArray() != y->IsArray() ||
            (x->IsArray() && !DimensionsEqual(x->arraySizes, y->arraySizes, unsizedMatches))) {
            return false;
        }
        if (!NamesEqual(TypeName(x), TypeName(y)) || !NamesEqual(MemberName(x), MemberName(y))) {
            return false;
        }
        if (x->IsAggregate() && !MemberListsEqual(x->members, y->members, unsizedMatches)) {
            return false;
        }
    }
    return true;
}

void RegisterReferencedVariables(GlslNode* node, GlslTraverser* t) {
    LinkerContext* context = Linker(t);
    GlslSymbolNode* symbol = node->AsSymbol();
    switch (symbol->type.qualifier) {
        case kQualFragCoord:
            context->fragCoordUsers.insert(context->currentShader);
            break;
        case 26:  // position, point size, clip vertex and clip distance out
        case 28:
        case 30:
        case 32:
            context->perVertexUsers[0].insert(context->currentShader);
            break;
        case 25:  // the same members in
        case 27:
        case 29:
        case 31:
            context->perVertexUsers[1].insert(context->currentShader);
            break;
        case kQualUniform:
            if (symbol->name != nullptr) {
                context->usedUniforms[context->currentStage].insert(Text(symbol->name));
            }
            break;
        default:
            break;
    }
    if (IsLocalQualifier(symbol->type.qualifier)) return;
    std::vector<GlslSymbol*>& globals = context->currentShader->globalSymbols;
    for (const GlslSymbol* g : globals) {
        if (g->uniqueId == symbol->symbolId) return;
    }
    PoolString* name = symbol->name != nullptr ? NewPoolString(symbol->name->data(),
                                                               symbol->name->size())
                                               : NewPoolString("");
    auto* variable = PoolNew<GlslVariable>(name, &symbol->type);
    GlslType::DeepCopy(&variable->type, &symbol->type, false);
    variable->uniqueId = symbol->symbolId;
    globals.push_back(variable);
}

int32_t ResolveStageGlobals(const std::vector<ShaderIR*>& shaders, LinkerContext* context) {
    LocationSlots slots;
    for (size_t p = 0; p < shaders.size(); ++p) {
        const std::vector<GlslSymbol*> snapshot = shaders[p]->globalSymbols;
        if (context->stageGlobals->idMaps.size() <= p) context->stageGlobals->idMaps.resize(p + 1);
        for (GlslSymbol* g : snapshot) {
            if (g == nullptr) continue;
            if (GlslFunction* f = g->AsFunction(); f != nullptr && !f->hasBody) continue;
            if (GlslVariable* v = g->AsVariable();
                v != nullptr && !OccupyLocations(v, p, &slots, context)) {
                return kLinkError;
            }
            if (int32_t status = ResolveGlobal(g, p, context)) return status;
        }
    }
    GlslSymbol* main = FindGlobal(context->stageGlobals->mergedGlobals, "main", 4);
    GlslFunction* function = main != nullptr ? main->AsFunction() : nullptr;
    if (function == nullptr || function->returnType.basicType != kBasicVoid ||
        !function->parameters.empty()) {
        context->Report(0, "ERROR: Definition for \"void main()\" not found.");
        return kLinkError;
    }
    SetWalkCallbacks(context, FixReference, CheckCall);
    context->visitBinary = CheckIndexWithinGlobal;
    for (ShaderIR* shader : shaders) {
        context->currentShader = shader;
        if (shader->root != nullptr) shader->root->Traverse(context);
        if (context->error != kLinkSuccess) return context->error;
    }
    return kLinkSuccess;
}

void RenumberStageCopies(std::vector<GlslNode*>* copies, LinkerContext* context) {
    const size_t shaders = copies->size();
    if (context->stageGlobals->idMaps.size() < shaders) {
        context->stageGlobals->idMaps.resize(shaders);
    }
    SetWalkCallbacks(context, ReserveCompositeSymbolId, nullptr);
    for (size_t i = 0; i < shaders; ++i) {
        context->treeIndex = static_cast<int32_t>(i);
        if ((*copies)[i] != nullptr) (*copies)[i]->Traverse(context);
    }
    SetWalkCallbacks(context, RenumberSymbol, nullptr);
    for (size_t i = 0; i < shaders; ++i) {
        context->treeIndex = static_cast<int32_t>(i);
        if ((*copies)[i] != nullptr) (*copies)[i]->Traverse(context);
    }
}
