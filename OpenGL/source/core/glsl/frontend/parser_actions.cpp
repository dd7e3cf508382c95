#include "OpenGL/source/core/glsl/frontend/parser_actions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/frontend/token_codes.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

extern int glsllex(void* scanner);
const char* CurrentTokenText(void* scanner);

namespace {

// The constructor aggregate of the elements of a constant array: one
// constant node per element. Null for an array whose elements have no
// constructor operator.
GlslNode* ConstructorOfElements(GlslParseContext* c, GlslConstantNode* array, int32_t loc) {
    if (array->values == nullptr || array->type.arraySizes == nullptr ||
        array->type.arraySizes->empty())
        return nullptr;
    GlslType element;
    GlslType::CopyConstruct(&element, &array->type);
    DropOutermostDimension(&element.arraySizes);
    element.qualifier = kQualConst;
    const int32_t op = element.basicType == kBasicStruct
                           ? EOpConstructStruct
                           : ConstructorOperator(element.basicType, element.columns, element.rows);
    const int32_t size = (*array->type.arraySizes)[0];
    const int64_t elementSize = GlslType::ComponentCount(&element);
    if (op == 0 || size <= 0 || elementSize <= 0) return nullptr;
    auto* list = PoolNew<GlslAggregateNode>(loc, EOpNull);
    for (int32_t k = 0; k < size; ++k)
        list->children.push_back(TreeBuilder::AddConstantUnion(
            c->treeBuilder, array->values + k * elementSize, &element, loc));
    GlslType type;
    GlslType::CopyConstruct(&type, &array->type);
    type.qualifier = kQualTemporary;
    GlslAggregateNode* node = TreeBuilder::SetAggregateOperator(c->treeBuilder, list, op, loc);
    if (node != nullptr) GlslTypedNode::SetType(node, &type);
    return node;
}

void E(GlslParseContext* c, int32_t loc, const char* reason, const char* token) {
    c->Error(loc, reason, token, "%s", "");
    c->MarkFailed();
}

GlslTypedNode* Typed(GlslNode* node) {
    return node != nullptr ? node->AsTyped() : nullptr;
}

const char* TypeText(GlslNode* node) {
    GlslTypedNode* typed = Typed(node);
    return typed != nullptr ? GlslType::GetCompleteString(&typed->type)->c_str() : "";
}

const char* NameOf(const PoolString* s) {
    return s != nullptr ? s->c_str() : "";
}

GlslType* NewType() {
    auto* type = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
    GlslType::Construct(type, 0, kBasicFloat, kQualTemporary, 1, 1, 0);
    return type;
}

GlslType* CopyType(const GlslType* source) {
    auto* type = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
    GlslType::CopyConstruct(type, source);
    return type;
}

GlslNode* FloatZero(int32_t loc) {
    return MakeFloatZeroConstant(loc);
}

GlslNode* IntConstant(int32_t value, int32_t loc) {
    return MakeIntConstant(value, loc);
}

// A whole per-vertex input used as a value (an initializer, the right side
// of an assignment, a call argument) is the array of its vertices: its
// per-vertex dimension becomes the outermost array dimension, and the value
// is the constructor of the indexed vertices, which the code generator
// reads as any vertex's element. Any other node comes back unchanged.
GlslNode* VerticesAsArray(GlslParseContext* c, GlslNode* node) {
    GlslSymbolNode* symbol = node != nullptr ? node->AsSymbol() : nullptr;
    if (symbol == nullptr) return node;
    const GlslType& t = symbol->type;
    if (t.vertexArraySize == nullptr || t.vertexArraySize->empty() || t.IsAggregate() ||
        t.basicType == kBasicVoid)
        return node;
    const int32_t vertices = (*t.vertexArraySize)[0];
    const int32_t op = ConstructorOperator(t.basicType, t.columns, t.rows);
    if (vertices <= 0 || op == 0) return node;
    const int32_t loc = symbol->sourceLoc;
    GlslType element;
    GlslType::CopyConstruct(&element, &t);
    element.vertexArraySize = nullptr;
    element.mangledName = nullptr;
    auto* list = PoolNew<GlslAggregateNode>(loc, EOpNull);
    for (int32_t k = 0; k < vertices; ++k) {
        GlslSymbolNode* base =
            TreeBuilder::AddSymbol(c->treeBuilder, symbol->symbolId, symbol->name, &t, loc);
        GlslBinaryNode* index =
            TreeBuilder::AddIndex(c->treeBuilder, EOpIndexDirect, base, IntConstant(k, loc), loc);
        if (index == nullptr) return node;
        GlslTypedNode::SetType(index, &element);
        list->children.push_back(index);
    }
    GlslType type;
    GlslType::CopyConstruct(&type, &element);
    PoolIntVector* outer = nullptr;
    GlslType::AddArrayDimension(&outer, vertices);
    GlslType::PrependArraySizes(&type, outer);
    type.qualifier = kQualTemporary;
    GlslAggregateNode* array = TreeBuilder::SetAggregateOperator(c->treeBuilder, list, op, loc);
    if (array == nullptr) return node;
    GlslTypedNode::SetType(array, &type);
    return array;
}

bool ConstantInt(GlslNode* node, int32_t* value) {
    GlslConstantNode* constant = node != nullptr ? node->AsConstant() : nullptr;
    if (constant == nullptr || constant->values == nullptr) return false;
    if (constant->values[0].type == kBasicInt) {
        *value = constant->values[0].i;
        return true;
    }
    if (constant->values[0].type == kBasicUint) {
        *value = static_cast<int32_t>(constant->values[0].u);
        return true;
    }
    return false;
}

PoolIntVector* SizesOf(V* array) {
    return array != nullptr && array->type != nullptr ? array->type->arraySizes : nullptr;
}

// The locations a member of a block takes: 1 for a scalar or vector, its
// column count for a matrix, times its own array sizes (0 when unsized).
int32_t MemberSlots(const GlslType* member) {
    int32_t slots = member->IsMatrix() ? member->columns : 1;
    if (member->arraySizes != nullptr) {
        for (int32_t size : *member->arraySizes) slots *= size > 0 ? size : 0;
    }
    return slots;
}

// The members of an array of N blocks with an explicit location take
// consecutive locations: each advances the running location by its slot
// count times N.
void PlaceBlockArrayMembers(const GlslType* type) {
    if (type->basicType != kBasicBlock || type->members == nullptr || !type->IsArray()) return;
    const int32_t count = (*type->arraySizes)[0];
    const int32_t location = type->members->empty() ? -1 : (*type->members)[0]->layoutLocation;
    if (count <= 0 || location == -1) return;
    int32_t next = location;
    for (GlslType* member : *type->members) {
        member->layoutLocation = next;
        next += MemberSlots(member) * count;
    }
}

// Declares `name` with `type` and, when given, builds its initialisation.
GlslNode* DeclareWithInitializer(GlslParseContext* c, int32_t loc, V* id, GlslType* type,
                                 GlslNode* initializer, int32_t assignLoc) {
    PoolString* name = id->string;
    initializer = VerticesAsArray(c, initializer);
    GlslTypedNode* init = Typed(initializer);
    if (type->IsArray() && init != nullptr && init->type.IsArray() &&
        (*type->arraySizes)[0] == -1) {
        GlslParseContext::SizeUnsizedArray(&type->arraySizes, init->type.arraySizes);
    }
    int failed;
    GlslVariable* variable = nullptr;
    if (type->IsArray()) {
        failed = c->DeclareArrayVariable(loc, name, type, &variable);
    } else {
        failed = c->DeclareVariable(loc, name, type);
        GlslSymbol* symbol = GlslSymbolTable::Find(c->symbolTable, name->c_str(), nullptr, nullptr);
        variable = symbol != nullptr ? symbol->AsVariable() : nullptr;
    }
    if (failed != 0 || variable == nullptr || initializer == nullptr) {
        if (failed != 0) c->MarkFailed();
        return nullptr;
    }
    // Initialising an array needs array objects.
    if (type->IsArray() && c->RequireExtension(loc, "GL_3DL_array_objects") != 0) {
        c->MarkFailed();
        return nullptr;
    }
    GlslNode* assign = nullptr;
    if (c->InitializeVariable(assignLoc, name, type, initializer, &assign, variable) != 0) {
        c->MarkFailed();
        return nullptr;
    }
    return assign;
}

GlslFunction* FindFunction(GlslParseContext* c, const PoolString* mangled, bool* atBuiltIn) {
    GlslSymbol* symbol = c->FindSymbol(mangled->c_str(), atBuiltIn, nullptr);
    return symbol != nullptr ? symbol->AsFunction() : nullptr;
}

// Every function of `name` in every level, innermost first.
void CollectOverloads(GlslParseContext* c, const char* name, std::vector<GlslFunction*>* found) {
    std::string prefix = name;
    prefix += "(";
    GlslSymbolTable* table = c->symbolTable;
    for (size_t i = table->levels.size(); i-- > 0;) {
        auto& symbols = table->levels[i]->symbols;
        for (auto it = symbols.lower_bound(prefix.c_str());
             it != symbols.end() && std::strncmp(it->first, prefix.c_str(), prefix.size()) == 0;
             ++it) {
            if (GlslFunction* f = it->second->AsFunction()) found->push_back(f);
        }
    }
}

}  // namespace

int glslparse_lex(ParserValue* value, GlslParseContext* context) {
    ScannerState* state = context->scanner;
    state->value = value;
    value->symbol = nullptr;
    value->string = nullptr;
    return glsllex(state->flex);
}

void glslparse_error(GlslParseContext* context, const char* message) {
    // The parser's error hook: silent when nothing was ever handed over.
    PreprocessorState* pp = CurrentPreprocessor();
    if (context->scannerAtEnd) {
        if (pp == nullptr || !pp->tokenHandedOver) return;
        context->Error(-1, "syntax error", "pre-mature EOF", "%s", message);
    } else {
        context->Error(-1, "syntax error", CurrentTokenText(context->scanner->flex), "%s", message);
    }
    context->MarkFailed();
}

void ClearValue(V* v) {
    std::memset(v, 0, sizeof(*v));
}

GlslNode* SequenceOf(GlslNode* node) {
    GlslAggregateNode* aggregate = node != nullptr ? node->AsAggregate() : nullptr;
    if (aggregate != nullptr) aggregate->op = EOpSequence;
    return node;
}

// Expressions.

void ActVariableIdentifier(GlslParseContext* c, V* out, V* id) {
    const int32_t loc = id->line;
    GlslSymbol* symbol = id->symbol;
    const char* name = NameOf(id->string);
    GlslVariable* variable = nullptr;
    if (symbol != nullptr) {
        if (std::strcmp(name, "gl_InstanceIDARB") == 0 &&
            c->RequireExtension(loc, "GL_ARB_draw_instanced") != 0) {
            c->MarkFailed();
        }
        variable = symbol->AsVariable();
        if (variable == nullptr) E(c, loc, "variable expected", name);
    } else {
        std::vector<GlslFunction*> overloads;
        CollectOverloads(c, name, &overloads);
        if (!overloads.empty()) {
            GlslType voidType;
            GlslType::Construct(&voidType, loc, kBasicVoid, kQualTemporary, 1, 1, 0);
            out->node = TreeBuilder::AddSymbol(c->treeBuilder, 0, id->string, &voidType, loc);
            return;
        }
        if (c->language == 3 && std::strcmp(name, "gl_VerticesIn") == 0 &&
            (c->IsExtensionEnabled("GL_ARB_geometry_shader4") ||
             c->IsExtensionEnabled("GL_EXT_geometry_shader4"))) {
            // The vertices of the input primitive: known from a layout, else
            // from the program's input type when the program links.
            if (c->gsInputPrimitive != -1) {
                out->node = IntConstant(GeometryInputVertices(c->gsInputPrimitive), loc);
                return;
            }
            if (c->verticesInValue > 0) {
                out->node = IntConstant(c->verticesInValue, loc);
                return;
            }
            c->verticesInDeferred = true;
            GlslType intType;
            GlslType::Construct(&intType, loc, kBasicInt, kQualConst, 1, 1, 0);
            out->node = c->MakeDeferredLength(
                TreeBuilder::AddSymbol(c->treeBuilder, 0, id->string, &intType, loc), loc);
            return;
        }
        E(c, loc, "undeclared identifier", name);
        GlslType floatType;
        GlslType::Construct(&floatType, loc, kBasicFloat, kQualTemporary, 1, 1, 0);
        variable = PoolNew<GlslVariable>(id->string, &floatType);
        GlslSymbolTable::InsertSymbol(c->symbolTable, variable);
    }
    if (variable == nullptr) {
        out->node = FloatZero(loc);
        return;
    }
    if (variable->isBuiltIn && std::strcmp(name, "gl_WorkGroupSize") == 0 &&
        c->SetWorkGroupSizeConstant(loc, variable) == 0) {
        c->MarkFailed();
    }
    if (variable->type.qualifier == kQualConst && variable->constantValues != nullptr) {
        GlslType type;
        GlslType::CopyConstruct(&type, &variable->type);
        type.sourceLoc = loc;
        out->node =
            TreeBuilder::AddConstantUnion(c->treeBuilder, variable->constantValues, &type, loc);
        return;
    }
    if (variable->isAnonymousBlockEntry && variable->type.members != nullptr) {
        GlslSymbolNode* block = TreeBuilder::AddSymbol(c->treeBuilder, variable->uniqueId,
                                                       variable->name, &variable->type, loc);
        const size_t index = static_cast<size_t>(variable->memberIndex);
        GlslBinaryNode* member =
            TreeBuilder::AddIndex(c->treeBuilder, EOpIndexDirectStruct, block,
                                  IntConstant(variable->memberIndex, loc), loc);
        if (index < variable->type.members->size()) {
            GlslTypedNode::SetType(member, (*variable->type.members)[index]);
            member->type.qualifier = variable->type.qualifier;
        }
        out->node = FixMatrixLayout(c->treeBuilder, member);
        return;
    }
    GlslSymbolNode* node = TreeBuilder::AddSymbol(c->treeBuilder, variable->uniqueId,
                                                  variable->name, &variable->type, loc);
    if (c->invariantAll && std::strncmp(name, "gl_", 3) == 0) node->type.isInvariant = 1;
    const int32_t q = variable->type.qualifier;
    const int32_t b = variable->type.basicType;
    if (c->language == 4 && (b == kBasicInt || b == kBasicUint) &&
        variable->type.interpolation != 2 && (q == 4 || q == 6 || q == 8)) {
        E(c, loc, "int/uint varying in is not flat interpolated", name);
    }
    if (b == kBasicDouble && c->language == 4 && (q == 5 || q == 7 || q == 9 || q == 71)) {
        E(c, loc, "fragment shader output cannot be a 64-bit double", name);
    }
    // Double vertex inputs need 4.10 or the 64-bit attribute extension.
    if (b == kBasicDouble && c->language == 0 && (q == 3 || q == 4 || q == 6 || q == 8) &&
        !c->IsFeatureAvailable(7, 13) && !c->IsExtensionEnabled("GL_ARB_vertex_attrib_64bit")) {
        E(c, loc, "vertex shader input cannot be a 64-bit double", name);
    }
    if (std::strcmp(name, "gl_ClipVertex") == 0) node->type.qualifier = 30;
    if (std::strcmp(name, "gl_SampleID") == 0) c->readsSampleId = true;
    // The sample position is no register of its own: it is computed from
    // the sample number.
    if (std::strcmp(name, "gl_SamplePosition") == 0 &&
        ((q >= 4 && q <= 9) || (q >= 50 && q <= 62))) {
        GlslSymbol* found = c->FindSymbol("gl_SampleID", nullptr, nullptr);
        GlslVariable* id = found != nullptr ? found->AsVariable() : nullptr;
        if (id == nullptr) {
            E(c, loc, "undeclared identifier", name);
        } else {
            GlslSymbolNode* sample =
                TreeBuilder::AddSymbol(c->treeBuilder, id->uniqueId, id->name, &id->type, loc);
            out->node = TreeBuilder::AddUnaryMath(c->treeBuilder, EOpSamplePosition, sample, loc);
            c->readsSamplePosition = true;
            return;
        }
    }
    out->node = node;
}

void ActLiteral(GlslParseContext* c, V* out, V* token, int32_t basicType) {
    auto* cell = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
    cell->bits = 0;
    cell->type = basicType;
    switch (basicType) {
        case kBasicInt:
            cell->i = token->intValue;
            break;
        case kBasicUint:
            cell->u = static_cast<uint32_t>(token->intValue);
            break;
        case kBasicFloat:
            cell->f = static_cast<float>(token->doubleValue);
            break;
        case kBasicBool:
            cell->b = token->boolValue;
            break;
        case kBasicDouble:
            if (c->RequireExtension(token->line, "GL_ARB_gpu_shader_fp64") != 0) c->MarkFailed();
            cell->d = token->doubleValue;
            break;
        default:
            break;
    }
    GlslType type;
    GlslType::Construct(&type, token->line, basicType, kQualConst, 1, 1, 0);
    out->node = TreeBuilder::AddConstantUnion(c->treeBuilder, cell, &type, token->line);
}

void ActIndex(GlslParseContext* c, V* out, V* baseValue, V* bracket, V* indexValue) {
    const int32_t loc = bracket->line;
    GlslNode* base = baseValue->node;
    GlslNode* index = indexValue->node;
    GlslTypedNode* bt = Typed(base);
    GlslTypedNode* it = Typed(index);
    out->node = nullptr;
    out->line = baseValue->line;
    if (bt == nullptr || it == nullptr) {
        out->node = FloatZero(loc);
        return;
    }
    int32_t constantIndex = 0;
    const bool indexConstant =
        it->type.qualifier == kQualConst && ConstantInt(index, &constantIndex);
    if (indexConstant && constantIndex >= 0 && bt->type.IsVector()) {
        if (GlslNode* vector = GlslParseContext::SwizzledRunTimeVector(base, &constantIndex, 1)) {
            base = vector;
            bt = base->AsTyped();
            index = IntConstant(constantIndex, index->sourceLoc);
        }
    }
    if (!indexConstant && bt->type.IsArray() && bt->type.qualifier == kQualConst &&
        base->AsConstant() != nullptr && baseValue->string != nullptr) {
        // A constant array indexed by a variable reads its hidden copy.
        std::string hidden = "_hc;";
        hidden += NameOf(baseValue->string);
        GlslSymbol* found = c->FindSymbol(hidden.c_str(), nullptr, nullptr);
        GlslVariable* copy = found != nullptr ? found->AsVariable() : nullptr;
        if (copy != nullptr && copy->type.basicType == bt->type.basicType &&
            GlslType::ComponentCount(&copy->type) == GlslType::ComponentCount(&bt->type)) {
            base = TreeBuilder::AddSymbol(c->treeBuilder, copy->uniqueId, copy->name, &copy->type,
                                          base->sourceLoc);
            bt = base->AsTyped();
        }
    }
    if (!indexConstant && bt->type.IsArray() && base->AsConstant() != nullptr) {
        // A folded array constructor indexed by a variable has no storage to
        // index: it is built again, as a constructor of its constant elements.
        if (GlslNode* rebuilt = ConstructorOfElements(c, base->AsConstant(), loc)) {
            base = rebuilt;
            bt = base->AsTyped();
        }
    }
    const GlslType& t = bt->type;
    GlslSymbolNode* baseSymbol = base->AsSymbol();
    // The per-vertex dimension of geometry and tessellation interfaces is
    // the outermost one.
    const bool perVertex = t.vertexArraySize != nullptr && !t.vertexArraySize->empty();
    const bool isArray = t.IsArray() || perVertex;
    if (!isArray && !t.IsMatrix() && !t.IsVector()) {
        E(c, loc, " left of '[' is not of type array, matrix, or vector ",
          baseSymbol != nullptr ? NameOf(baseSymbol->name) : "expression");
        out->node = FloatZero(loc);
        return;
    }
    const int32_t outerSize = perVertex     ? (*t.vertexArraySize)[0]
                              : t.IsArray() ? (*t.arraySizes)[0]
                                            : t.columns;
    if (indexConstant && t.qualifier == kQualConst && base->AsConstant() != nullptr) {
        // A constant base gives the constant element, column or component.
        GlslNode* element = nullptr;
        GlslType type;
        GlslType::CopyConstruct(&type, &t);
        if (t.IsArray()) {
            element = c->SelectConstantArrayElement(constantIndex, base, loc);
            DropOutermostDimension(&type.arraySizes);
        } else if (t.IsMatrix()) {
            element = c->SelectConstantColumn(constantIndex, base, loc);
            type.columns = t.rows;
            type.rows = 1;
        } else {
            SwizzleOffsets single{{constantIndex, 0, 0, 0}, 1};
            element = c->AddConstVectorNode(single, base, loc);
            type.columns = 1;
        }
        if (element == nullptr) {
            out->node = FloatZero(loc);
            return;
        }
        type.qualifier = kQualConst;
        GlslTypedNode::SetType(element->AsTyped(), &type);
        out->node = element;
        return;
    }
    GlslNode* result = nullptr;
    if (indexConstant) {
        // A negative constant index is out of range for every base; index 0
        // is used in its place.
        if (constantIndex < 0) {
            c->Error(loc, "[", "", "direct index out of range '%d'", constantIndex);
            c->MarkFailed();
            constantIndex = 0;
            index = IntConstant(0, index->sourceLoc);
        }
        if (isArray && outerSize <= 0) {
            if (c->CheckBuiltInArrayIndex(base, constantIndex, loc) != 0) c->MarkFailed();
        } else if (isArray && constantIndex >= outerSize) {
            c->Error(loc, "[", "", "array index out of range '%d' %d", constantIndex, outerSize);
            c->MarkFailed();
        } else if (!isArray && constantIndex >= outerSize) {
            c->Error(loc, "[", "", "field selection out of range '%d' %d", constantIndex,
                     outerSize);
            c->MarkFailed();
        }
        if (c->language == 1 && baseSymbol != nullptr && constantIndex < 32 &&
            (t.qualifier == 61 || t.qualifier == kQualVaryingIn)) {
            c->tcsInputArrayUsed = std::max(c->tcsInputArrayUsed, constantIndex + 1);
        }
        result = TreeBuilder::AddIndex(c->treeBuilder, EOpIndexDirect, base, index, loc);
    } else {
        const char* name = baseSymbol != nullptr ? NameOf(baseSymbol->name) : "";
        if (isArray && outerSize == -1 &&
            (std::strcmp(name, "gl_ClipDistance") == 0 || std::strcmp(name, "gl_TexCoord") == 0)) {
            c->Error(loc, "[", "", "%s",
                     "built-in array must be redeclared with a size before being indexed with a "
                     "variable");
            c->MarkFailed();
        }
        // With the geometry-shader extensions the program's input type, set
        // before the link, sizes the inputs.
        const bool programInputType = c->IsExtensionEnabled("GL_ARB_geometry_shader4") ||
                                      c->IsExtensionEnabled("GL_EXT_geometry_shader4");
        if (c->language == 3 && perVertex && outerSize == -1 && t.qualifier == kQualVaryingIn &&
            c->gsInputPrimitive == -1 && !programInputType) {
            c->Error(loc, "[", "", "%s",
                     std::strcmp(name, "gl_in") == 0
                         ? "layout must be declared before indexing gl_in built-in array"
                         : "layout must be declared before indexing unsized varying input array "
                           "with a variable");
            c->MarkFailed();
        }
        // An index is an int or uint of its own: with no precision, that
        // of the default in scope (never the indexed array's).
        GlslTypedNode* typedIndex = index != nullptr ? index->AsTyped() : nullptr;
        if (c->profile == 0 && typedIndex != nullptr && typedIndex->type.precision == 0)
            typedIndex->type.precision =
                GlslSymbolTable::DefaultPrecision(c->symbolTable, typedIndex->type.basicType);
        result = TreeBuilder::AddIndex(c->treeBuilder, EOpIndexIndirect, base, index, loc);
    }
    GlslType element;
    GlslType::CopyConstruct(&element, &t);
    if (isArray) {
        if (perVertex) {
            DropOutermostDimension(&element.vertexArraySize);
        } else {
            DropOutermostDimension(&element.arraySizes);
        }
        element.qualifier = (t.qualifier == kQualConst && indexConstant)
                                ? kQualConst
                                : (t.qualifier == kQualConst ? kQualTemporary : t.qualifier);
    } else if (t.IsVector()) {
        element.columns = 1;
    } else {
        element.columns = t.rows;
        element.rows = 1;
    }
    // A constant indexed by a variable is no constant.
    if (!isArray && t.qualifier == kQualConst && !indexConstant) element.qualifier = kQualTemporary;
    element.precision = t.precision;
    // The copy kept the mangled name the indexed type may have cached (a
    // parameter's, for its function's signature): the element names itself.
    element.mangledName = nullptr;
    GlslTypedNode::SetType(result->AsTyped(), &element);
    out->node = FixMatrixLayout(c->treeBuilder, result);
}

void ActFieldSelection(GlslParseContext* c, V* out, V* baseValue, V* dot, V* field) {
    out->line = baseValue->line;
    if (Typed(baseValue->node) == nullptr) {
        out->node = FloatZero(dot->line);
        return;
    }
    GlslNode* node = c->SelectField(baseValue->node, dot->line, NameOf(field->string), field->line);
    out->node = FixMatrixLayout(c->treeBuilder, node);
}

void ActIncDec(GlslParseContext* c, V* out, V* operand, int32_t loc, int32_t op, const char* text) {
    if (c->CheckLValue(loc, text, operand->node) != 0 ||
        c->CheckBufferMemberRead(loc, text, operand->node) != 0) {
        c->MarkFailed();
    }
    GlslNode* node = TreeBuilder::AddUnaryMath(c->treeBuilder, op, operand->node, loc);
    if (node == nullptr) {
        c->ReportUnaryOperandError(loc, text, TypeText(operand->node));
        c->MarkFailed();
        node = operand->node;
    }
    out->node = node;
}

void ActIntegerExpression(GlslParseContext* c, V* expression) {
    if (c->CheckIntegerExpression(expression->node, "[]") != 0) c->MarkFailed();
}

void ActConstructorIdentifier(GlslParseContext* c, V* out, V* type) {
    out->callee = nullptr;
    out->node = nullptr;
    out->subroutineTypeFunction = nullptr;
    GlslType* t = type->type != nullptr ? CopyType(type->type) : NewType();
    t->qualifier = kQualTemporary;
    out->function = c->MakeConstructorPrototype(type->line, t);
}

void ActCalleeIdentifier(GlslParseContext* c, V* out, V* postfix) {
    GlslCallRecord record{};
    c->IdentifyCallee(&record, postfix->node, postfix->line);
    out->function = record.prototype;
    out->callee = record.object;
    out->subroutineTypeFunction = record.subroutineFunction;
    out->node = nullptr;
}

void ActFirstArgument(GlslParseContext* c, V* out, V* header, V* argument) {
    *out = *header;
    argument->node = VerticesAsArray(c, argument->node);
    if (out->function != nullptr) {
        GlslTypedNode* typed = Typed(argument->node);
        GlslType* type = typed != nullptr ? CopyType(&typed->type) : NewType();
        out->function->AddParameter(nullptr, type);
    }
    out->node = argument->node;
}

void ActNextArgument(GlslParseContext* c, V* out, V* list, V* comma, V* argument) {
    *out = *list;
    argument->node = VerticesAsArray(c, argument->node);
    if (out->function != nullptr) {
        GlslTypedNode* typed = Typed(argument->node);
        GlslType* type = typed != nullptr ? CopyType(&typed->type) : NewType();
        out->function->AddParameter(nullptr, type);
    }
    GlslNode* arguments = list->node;
    GlslAggregateNode* aggregate = arguments != nullptr ? arguments->AsAggregate() : nullptr;
    if (aggregate == nullptr || aggregate->op != EOpNull || list->function == nullptr ||
        list->function->parameters.size() == 2) {
        aggregate = TreeBuilder::MakeAggregate(c->treeBuilder, arguments, comma->line);
    }
    out->node = TreeBuilder::GrowAggregate(c->treeBuilder, aggregate, argument->node, comma->line);
}

void ActFunctionCall(GlslParseContext* c, V* out, V* call) {
    GlslCallRecord record{call->line, call->node, call->function, call->subroutineTypeFunction,
                          call->callee};
    out->node = c->HandleFunctionCall(&record);
    out->function = nullptr;
}

GlslAggregateNode* BuildUserCall(GlslParseContext* c, GlslFunction* target,
                                 const std::vector<GlslNode*>& args, int32_t loc) {
    GlslAggregateNode* aggregate = PoolNew<GlslAggregateNode>(loc, EOpFunctionCall);
    for (size_t i = 0; i < args.size(); ++i) {
        GlslNode* argument = args[i];
        if (i < target->parameters.size()) {
            GlslNode* converted = TreeBuilder::AddConversion(c->treeBuilder, EOpFunctionCall,
                                                             target->parameters[i].type, argument);
            if (converted != nullptr) argument = converted;
            const int32_t q = target->parameters[i].type->qualifier;
            aggregate->parameterQualifiers.push_back(q);
            if ((q == kQualParamOut || q == kQualParamInOut) &&
                c->CheckLValue(argument->sourceLoc, "assign", argument) != 0) {
                c->Error(argument->sourceLoc,
                         "Constant value cannot be passed for 'out' or 'inout' parameters.", "",
                         "%s", "");
                c->MarkFailed();
            }
        }
        aggregate->children.push_back(argument);
    }
    aggregate->name.assign(target->mangledName->data(), target->mangledName->size());
    aggregate->isUserFunctionCall = target->isBuiltIn ? 0 : 1;
    GlslTypedNode::SetType(aggregate, &target->returnType);
    aggregate->type.qualifier = kQualTemporary;
    return aggregate;
}

void ActUnary(GlslParseContext* c, V* out, V* op, V* operand) {
    out->line = op->line;
    if (op->op == EOpNull) {
        out->node = operand->node;
        return;
    }
    GlslNode* node = TreeBuilder::AddUnaryMath(c->treeBuilder, op->op, operand->node, op->line);
    if (node == nullptr) {
        const char* text = op->op == EOpNegative ? "-" : op->op == EOpLogicalNot ? "!" : "~";
        c->ReportUnaryOperandError(op->line, text, TypeText(operand->node));
        c->MarkFailed();
        node = operand->node;
    }
    out->node = node;
}

// GLSL ES: a comparison hands no precision to its operands (a boolean has
// none). Operands that have none of their own, nor from each other, are
// evaluated at the default precision of their type in scope.
void GiveComparedOperandsTheDefaultPrecision(GlslParseContext* c, GlslNode* node) {
    GlslBinaryNode* binary = node != nullptr ? node->AsBinary() : nullptr;
    if (c->profile != 0 || binary == nullptr || binary->type.basicType != kBasicBool) return;
    for (GlslNode* operand : {binary->left, binary->right}) {
        GlslTypedNode* typed = operand != nullptr ? operand->AsTyped() : nullptr;
        if (typed == nullptr || typed->type.precision != 0 || typed->type.basicType == kBasicBool)
            continue;
        typed->type.precision =
            GlslSymbolTable::DefaultPrecision(c->symbolTable, typed->type.basicType);
    }
}

void ActBinary(GlslParseContext* c, V* out, V* left, V* op, V* right, int32_t code,
               const char* text) {
    const int32_t loc = op->line;
    GlslNode* node = TreeBuilder::AddBinaryMath(c->treeBuilder, code, left->node, right->node, loc);
    if (node != nullptr) {
        GiveComparedOperandsTheDefaultPrecision(c, node);
        out->node = node;
        return;
    }
    c->ReportBinaryOperandError(loc, text, TypeText(left->node), TypeText(right->node));
    c->MarkFailed();
    const bool arithmetic = code == EOpMul || code == EOpDiv || code == EOpIntMod ||
                            code == EOpAdd || code == EOpSub || code == EOpLeftShift ||
                            code == EOpRightShift || code == EOpBitwiseAnd ||
                            code == EOpBitwiseXor || code == EOpBitwiseOr;
    if (arithmetic) {
        out->node = left->node;
        return;
    }
    // Comparisons and logical operators give a bool false.
    auto* cell = static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion)));
    cell->bits = 0;
    cell->type = kBasicBool;
    GlslType type;
    GlslType::Construct(&type, loc, kBasicBool, kQualConst, 1, 1, 0);
    out->node = TreeBuilder::AddConstantUnion(c->treeBuilder, cell, &type, loc);
}

void ActConditional(GlslParseContext* c, V* out, V* condition, V* question, V* t, V* f) {
    const int32_t loc = question->line;
    if (c->CheckBoolExpression(loc, condition->node) != 0) c->MarkFailed();
    GlslNode* node =
        TreeBuilder::AddConditional(c->treeBuilder, condition->node, t->node, f->node, loc);
    if (node == nullptr) {
        c->ReportBinaryOperandError(loc, ":", TypeText(t->node), TypeText(f->node));
        c->MarkFailed();
        node = f->node;
    }
    out->node = node;
}

void ActAssign(GlslParseContext* c, V* out, V* left, V* op, V* right) {
    const int32_t loc = op->line;
    if (c->CheckLValue(loc, "assign", left->node) != 0 ||
        c->CheckBufferMemberRead(loc, "assign", right->node) != 0) {
        c->MarkFailed();
    }
    GlslNode* node = TreeBuilder::AddAssignment(c->treeBuilder, op->op, left->node,
                                                VerticesAsArray(c, right->node), loc);
    if (node == nullptr) {
        c->ReportConversionError(loc, "assign", TypeText(left->node), TypeText(right->node));
        c->MarkFailed();
        node = left->node;
    }
    out->node = node;
}

void ActComma(GlslParseContext* c, V* out, V* left, V* comma, V* right) {
    out->node = TreeBuilder::AddComma(c->treeBuilder, left->node, right->node, comma->line);
}

// Declarations.

void ActPrototypeDeclaration(GlslParseContext* c, V* out, V* prototype) {
    // A subroutine function is declared only with its definition.
    if (prototype->subroutineDefinition != 0) E(c, prototype->line, "function body required", "");
    out->node = nullptr;
}

void ActInvariantIdentifier(GlslParseContext* c, V* out, V* id) {
    out->node = nullptr;
    const char* name = NameOf(id->string);
    GlslSymbol* symbol = id->symbol;
    if (symbol == nullptr) {
        c->Error(id->line, "undeclared identifier specified for redeclaration", name, "%s",
                 "invariant");
        c->MarkFailed();
        return;
    }
    GlslVariable* variable = symbol->AsVariable();
    if (variable == nullptr) {
        c->Error(id->line, "redeclaration allowed only for variable", name, "%s", "invariant");
        c->MarkFailed();
        return;
    }
    if (!GlslParseContext::MayRedeclareInvariant(variable)) {
        c->Error(id->line, "redeclaration allowed only for built-in or user-defined output", name,
                 "%s", "invariant");
        c->MarkFailed();
        return;
    }
    variable->type.isInvariant = 1;
    out->node = TreeBuilder::AddSymbol(c->treeBuilder, variable->uniqueId, variable->name,
                                       &variable->type, id->line);
}

void ActPrecise(GlslParseContext* c, V* out, V* keyword, V* id) {
    if (c->RequireExtension(keyword->line, "GL_ARB_gpu_shader5") != 0) c->MarkFailed();
    c->usesPrecise = true;
    (void)id;  // checked by its own reduction
    out->node = nullptr;
}

void ActPreciseIdentifier(GlslParseContext* c, V* id) {
    const char* name = NameOf(id->string);
    if (id->symbol == nullptr) {
        c->Error(id->line, "undeclared identifier specified for redeclaration", name, "%s",
                 "precise");
        c->MarkFailed();
    } else if (!id->symbol->IsVariable()) {
        c->Error(id->line, "redeclaration allowed only for variable", name, "%s", "precise");
        c->MarkFailed();
    }
}

namespace {

// A new function of the header's name whose return type is the declared
// type as a temporary.
GlslFunction* NewHeaderFunction(V* out, V* type, V* id, bool subroutine) {
    const GlslType* returnType = type->type != nullptr ? type->type : NewType();
    GlslType plain;
    GlslType::CopyConstruct(&plain, returnType);
    plain.qualifier = kQualTemporary;
    ClearValue(out);
    out->line = type->line;
    out->function = PoolNew<GlslFunction>(id->string, &plain, 0, subroutine);
    return out->function;
}

bool SameParameterQualifiers(GlslParseContext* c, int32_t loc, const GlslFunction* a,
                             const GlslFunction* b, const char* reason) {
    bool same = true;
    for (size_t i = 0; i < a->parameters.size() && i < b->parameters.size(); ++i) {
        const int32_t q = b->parameters[i].type->qualifier;
        if (a->parameters[i].type->qualifier != q) {
            E(c, loc, reason, GetQualifierName(q));
            same = false;
        }
    }
    return same;
}

const char* SubroutineNoSampler = "subroutine functions cannot return samplers";

}  // namespace

// At the ES 3.00 level a function of a built-in function's name redefines
// the built-in (reported with its body).
bool NamesBuiltInFunction(GlslParseContext* c, const char* name) {
    if (c->versionIndex != 11 || c->builtinMode || c->symbolTable->levels.empty()) return false;
    const std::string prefix = std::string(name) + "(";
    GlslSymbolLevel::Iterator first, last;
    return GlslSymbolLevel::FindOverloads(c->symbolTable->levels[0], prefix.c_str(), &first, &last);
}

void ActFunctionHeader(GlslParseContext* c, V* out, V* type, V* id) {
    GlslType* returnType = type->type != nullptr ? type->type : NewType();
    const char* name = NameOf(id->string);
    c->CheckDeclarationQualifiers(returnType, nullptr);
    if (returnType->qualifier > 1) {
        E(c, id->line, "no qualifiers allowed for function return",
          GetQualifierName(returnType->qualifier));
    }
    c->CheckRedefinition(name, id->line);
    if (c->CheckSamplerDeclaration(id->line, returnType, true) != 0) c->MarkFailed();
    NewHeaderFunction(out, type, id, false);
    out->redefinesBuiltIn = NamesBuiltInFunction(c, name) ? 1 : 0;
}

void ActSubroutineDefinitionHeader(GlslParseContext* c, V* out, V* list, V* type, V* id) {
    if (type->type != nullptr) c->CheckDeclarationQualifiers(type->type, nullptr);
    GlslFunction* function = NewHeaderFunction(out, type, id, true);
    out->subroutineDefinition = 1;
    const int32_t loc = id->line;
    const PoolPtrVector* types = list != nullptr ? list->typeList : nullptr;
    auto declaringFunction = [](const GlslType* t) -> GlslFunction* {
        return t->basicType == kBasicSubroutine ? t->subroutineFunction : nullptr;
    };
    GlslFunction* first =
        types != nullptr && !types->empty() ? declaringFunction((*types)[0]) : nullptr;
    if (first == nullptr) {
        E(c, loc, "subroutine type expected in subroutine type list", "");
        return;
    }
    out->subroutineTypeFunction = first;
    std::vector<GlslFunction*> declaring{first};
    if (!GlslType::Equals(&first->returnType, &function->returnType)) {
        E(c, loc, "function return type must match subroutine type's return type", "");
    }
    for (size_t k = 1; k < types->size(); ++k) {
        GlslFunction* other = declaringFunction((*types)[k]);
        if (other == nullptr) {
            E(c, loc, "subroutine type expected in subroutine type list", "");
            continue;
        }
        if (other->mangledName == nullptr || first->mangledName == nullptr ||
            *other->mangledName != *first->mangledName) {
            E(c, loc, "all types in subroutine type list must have the same signature", "");
            break;
        }
        SameParameterQualifiers(c, loc, first, other,
                                "all types in subroutine type list must have the same parameter "
                                "qualifiers");
        if (!GlslType::Equals(&first->returnType, &other->returnType)) {
            E(c, loc, "all types in subroutine type list must have the same return type", "");
            break;
        }
        declaring.push_back(other);
    }
    function->subroutineTypes = PoolNew<PoolVector<GlslFunction*>>();
    for (GlslFunction* f : declaring) {
        function->subroutineTypes->push_back(static_cast<GlslFunction*>(f->Clone()));
    }
    if (c->CheckNoSampler(loc, &function->returnType, SubroutineNoSampler) != 0) c->MarkFailed();
}

void ActSubroutineTypeHeader(GlslParseContext* c, V* out, V* type, V* id) {
    if (type->type != nullptr) c->CheckDeclarationQualifiers(type->type, nullptr);
    GlslFunction* function = NewHeaderFunction(out, type, id, true);
    const int32_t loc = id->line;
    if (c->CheckNoSampler(loc, &function->returnType, SubroutineNoSampler) != 0) c->MarkFailed();
    out->subroutineTypeDecl = 1;
    out->subroutineTypeFunction = function;
    // The type is entered as a type name: a variable of the subroutine type.
    GlslType subroutineType;
    GlslType::ConstructSubroutine(&subroutineType, loc, kBasicSubroutine, kQualTemporary, function,
                                  id->string);
    auto* variable = PoolNew<GlslVariable>(id->string, &subroutineType);
    variable->isBlockDeclaration = 1;
    if (!GlslSymbolTable::InsertSymbol(c->symbolTable, variable)) {
        c->Error(loc, "redefinition", NameOf(id->string), "%s", "subroutine");
        c->MarkFailed();
    }
}

void ActSubroutineTypeList(GlslParseContext*, V* out, V* list, V* name) {
    auto* types =
        list != nullptr && list->typeList != nullptr ? list->typeList : PoolNew<PoolPtrVector>();
    GlslVariable* variable = name->symbol != nullptr ? name->symbol->AsVariable() : nullptr;
    GlslType* copy = variable != nullptr ? CopyType(&variable->type) : NewType();
    copy->sourceLoc = name->line;
    types->push_back(copy);
    out->typeList = types;
}

void ActParameter(GlslParseContext* c, V* out, V* type, V* id, V* array) {
    GlslType* parameterType = CopyType(type->type != nullptr ? type->type : NewType());
    GlslParameter parameter{};
    c->DeclareParameter(parameterType, id != nullptr ? id->string : nullptr, SizesOf(array),
                        &parameter);
    out->parameterType = parameter.type;
    out->parameterName = parameter.name;
}

void ActAddParameter(GlslParseContext* c, V* out, V* parameter, int32_t loc, bool first) {
    GlslType* type = parameter->parameterType;
    if (type == nullptr || out->function == nullptr) return;
    const int32_t storage = type->storage;
    type->qualifier = (storage == 1 || storage == 2) ? kQualParamConstIn
                      : storage == 4                 ? kQualParamOut
                      : storage == 5                 ? kQualParamInOut
                                                     : kQualParamIn;
    if (type->basicType == kBasicVoid && type->arraySizes == nullptr) {
        if (!first) E(c, loc, "cannot be an argument type except for '(void)'", "void");
        return;
    }
    out->function->AddParameter(parameter->parameterName, type);
}

void ActPrototype(GlslParseContext* c, V* out, V* declarator, V* paren) {
    GlslFunction* function = declarator->function;
    out->line = paren->line;
    out->redefinesBuiltIn = declarator->redefinesBuiltIn;
    if (function == nullptr) return;
    function->BuildMangledName();
    if (GlslFunction* declared = declarator->subroutineTypeFunction) {
        // A subroutine type or definition: checked against its type, not
        // entered here.
        const int32_t loc = paren->line;
        if (declared == function) return;
        if (*declared->mangledName != *function->mangledName) {
            E(c, loc,
              "subroutine definitions must match the signature of the types they are declared "
              "with",
              "");
            return;
        }
        if (!GlslType::Equals(&declared->returnType, &function->returnType)) {
            E(c, loc,
              "subroutine definitions must have the same return type as the types they are "
              "declared with",
              GetBasicTypeName(function->returnType.basicType));
        }
        SameParameterQualifiers(c, loc, declared, function,
                                "subroutine definitions must have the same parameter qualifiers "
                                "as the types they are declared with");
        return;
    }
    bool atBuiltIn = false;
    GlslFunction* previous = FindFunction(c, function->mangledName, &atBuiltIn);
    if (previous != nullptr && atBuiltIn && c->versionIndex == 10) out->redefinesBuiltIn = 1;
    if (previous != nullptr) {
        if (!GlslType::Equals(&previous->returnType, &function->returnType)) {
            E(c, paren->line, "overloaded functions must have the same return type",
              GetBasicTypeName(function->returnType.basicType));
        }
        SameParameterQualifiers(c, paren->line, previous, function,
                                "overloaded functions must have the same parameter qualifiers");
    }
    GlslSymbolTable::InsertSymbol(c->symbolTable, function);
}

void ActSingleAsList(GlslParseContext* c, V* out, V* single) {
    *out = *single;
    if (out->type == nullptr) return;
    out->type->layoutOffset = 255;
    const int32_t b = out->type->basicType;
    if (c->profile == 0 && !c->builtinMode && out->type->precision == 0 &&
        (b == kBasicFloat || b == kBasicInt || b == kBasicUint || (b >= 7 && b <= 47))) {
        const int32_t fallback = GlslSymbolTable::DefaultPrecision(c->symbolTable, b);
        if (fallback == 0) {
            c->Warning(single->line, "The type is missing precision qualifier", GetBasicTypeName(b),
                       "%s", "");
        }
    }
}

void ActTypeOnlyDeclaration(GlslParseContext* c, V* out, V* type) {
    out->node = nullptr;
    GlslType* t = type->type;
    if (t != nullptr) c->CheckDeclarationQualifiers(t, nullptr);
    if (t != nullptr && t->basicType == kBasicBlock) {
        if (t->qualifier == kQualUniform || t->qualifier == kQualBuffer) {
            if (c->DeclareAnonymousBlockVariable(type->line, t) == nullptr ||
                c->DeclareAnonymousBlockMembers(type->line, t) == 0) {
                c->MarkFailed();
            }
        } else if (c->DeclareBlockMembers(type->line, t, false, nullptr, "", "") == 0) {
            c->MarkFailed();
        }
        // Only a block declares storage here; a structure definition alone
        // may hold samplers, checked where a variable of it is declared.
        if (c->CheckSamplerDeclaration(type->line, t, true) != 0) c->MarkFailed();
    }
    if (c->fragCoordLayoutPending)
        E(c, type->line, "gl_FragCoord redeclaration required", "layout");
}

namespace {

void DeclareOne(GlslParseContext* c, V* out, V* typeValue, V* id, V* array, V* initializer,
                int32_t assignLoc, bool first);

}  // namespace

void ActDeclarator(GlslParseContext* c, V* out, V* typeValue, V* id, V* array, V* initializer,
                   int32_t assignLoc) {
    DeclareOne(c, out, typeValue, id, array, initializer, assignLoc, true);
}

namespace {

// One declarator of a declaration; the declaration's qualifiers are checked
// with its first declarator only (the later ones share the type).
void DeclareOne(GlslParseContext* c, V* out, V* typeValue, V* id, V* array, V* initializer,
                int32_t assignLoc, bool first) {
    GlslType* type = typeValue->type != nullptr ? typeValue->type : NewType();
    *out = *typeValue;
    out->type = type;
    out->node = nullptr;
    const int32_t loc = id->line;
    const char* name = NameOf(id->string);
    if (c->invariantAll) type->isInvariant = 1;
    if (first) c->CheckDeclarationQualifiers(type, nullptr);
    if (array != nullptr) {
        // The sampler check comes before the array checks, so its message
        // leads the log. The const check follows them: a const without a
        // value is declared a temporary, which would hide the refusal of
        // const arrays.
        GlslType* copy = CopyType(type);
        if (c->CheckSamplerDeclaration(loc, copy, true) != 0) c->MarkFailed();
        if (c->CheckArrayQualifier(loc, copy) != 0) {
            c->MarkFailed();
        } else {
            GlslType::PrependArraySizes(copy, SizesOf(array));
            c->MovePerVertexDimension(loc, copy);
            if (c->CheckArrayDimensions(loc, copy) != 0) c->MarkFailed();
            PlaceBlockArrayMembers(copy);
        }
        if (initializer == nullptr) {
            if (c->CheckConstInitialized(loc, name, copy) != 0) c->MarkFailed();
            GlslVariable* variable = nullptr;
            if (c->DeclareArrayVariable(loc, id->string, copy, &variable) != 0) c->MarkFailed();
            return;
        }
        copy->sizedByInitializer = 1;
        GlslNode* node = DeclareWithInitializer(c, loc, id, copy, initializer->node, assignLoc);
        out->node =
            node != nullptr ? TreeBuilder::MakeAggregate(c->treeBuilder, node, assignLoc) : nullptr;
        return;
    }
    if (initializer == nullptr) {
        GlslType* copy = CopyType(type);
        if (copy->qualifier == kQualFragUserData &&
            (copy->IsMatrix() || copy->basicType == kBasicStruct)) {
            c->Error(loc, "fragment shader's output cannot be a matrix nor structure", name, "%s",
                     "");
        }
        if (c->CheckSamplerDeclaration(loc, copy, false) != 0) c->MarkFailed();
        if (c->CheckConstInitialized(loc, name, copy) != 0) c->MarkFailed();
        if (c->DeclareVariable(loc, id->string, copy) != 0) c->MarkFailed();
        if (c->CheckGeometryInputIsArray(loc, name, copy) != 0) c->MarkFailed();
        const bool structInterfaces = c->CheckMinimumVersion(4, 11, 0) != 2;
        if ((copy->basicType == kBasicBlock ||
             (copy->basicType == kBasicStruct && structInterfaces)) &&
            c->DeclareBlockMembers(loc, copy, true, nullptr, "", name) == 0) {
            c->MarkFailed();
        }
        const GlslVariable* redeclared = id->symbol != nullptr ? id->symbol->AsVariable() : nullptr;
        if (redeclared != nullptr && redeclared->type.qualifier == kQualFragCoord) {
            c->fragCoordRedeclared = true;
        }
        if (copy->depthLayout >= 7 && copy->depthLayout <= 10 &&
            (redeclared == nullptr || redeclared->type.qualifier != kQualFragDepth)) {
            E(c, loc, "Depth layout qualifiers are available only on gl_FragDepth redeclaration",
              "");
        }
        if (c->fragCoordLayoutPending) {
            if (std::strcmp(name, "gl_FragCoord") != 0) {
                E(c, loc, "only gl_FragCoord can be redeclarated with this layout", name);
            } else if (copy->IsArray() || copy->basicType != kBasicFloat || copy->rows != 1 ||
                       copy->columns != 4 || copy->qualifier != kQualVaryingIn) {
                E(c, loc, "gl_FragCoord must be in vec4", "");
            }
        }
        return;
    }
    if (c->CheckSamplerDeclaration(loc, type, true) != 0) c->MarkFailed();
    type->sizedByInitializer = 1;
    GlslNode* node =
        DeclareWithInitializer(c, loc, id, CopyType(type), initializer->node, assignLoc);
    out->node =
        node != nullptr ? TreeBuilder::MakeAggregate(c->treeBuilder, node, assignLoc) : nullptr;
}

}  // namespace

void ActListDeclarator(GlslParseContext* c, V* out, V* list, V* id, V* array, V* initializer,
                       int32_t assignLoc) {
    *out = *list;
    V declared;
    ClearValue(&declared);
    V shared = *list;
    DeclareOne(c, &declared, &shared, id, array, initializer, assignLoc, false);
    if (declared.node != nullptr) {
        GlslAggregateNode* single = declared.node->AsAggregate();
        GlslNode* node =
            single != nullptr && single->children.size() == 1 ? single->children[0] : declared.node;
        out->node = TreeBuilder::GrowAggregate(c->treeBuilder, list->node, node, assignLoc);
    }
}

void ActFullySpecifiedType(GlslParseContext* c, V* out, V* qualifiers, V* specifier) {
    const GlslType* base = specifier->type;
    GlslType* type = base != nullptr ? CopyType(base) : NewType();
    const GlslType* q = qualifiers->qualifier;
    const int32_t loc = specifier->line;
    type->sourceLoc = loc;
    if (type->isSubroutine) type->basicType = kBasicSubroutine;
    type = c->DeclareBlockType(q, type);
    if (type->isSubroutine) type->basicType = kBasicSubroutine;
    ClearValue(out);
    out->line =
        qualifiers->line >= 0 && q != nullptr && qualifiers->line != 0 ? qualifiers->line : loc;
    out->type = type;
}

// Qualifiers and types.

void ActStorageQualifierChecks(GlslParseContext* c, V* keyword, const char* token,
                               int32_t onlyStage, bool versionRange, bool globalOnly) {
    const int32_t loc = keyword->line;
    // The geometry extensions declare the stage's outputs varying out.
    const bool geometryOutput =
        c->language == 3 && std::strcmp(token, "varying out") == 0 &&
        (c->IsExtensionEnabled("GL_ARB_geometry_shader4") ||
         c->IsExtensionEnabled("GL_EXT_geometry_shader4"));
    if (onlyStage >= 0 && !c->builtinMode && c->language != onlyStage && !geometryOutput) {
        E(c, loc,
          onlyStage == 0   ? " supported in vertex shaders only "
          : onlyStage == 4 ? " supported in fragment shaders only "
                           : " supported in compute shaders only ",
          token);
    }
    if (versionRange && c->CheckVersionRange(0, 2, 13, 10, 11, 0) == 2) {
        c->Error(loc, "not available in current GLSL version", token, "%d", c->versionIndex);
        c->MarkFailed();
    }
    if (globalOnly &&
        c->CheckGlobalScope(loc, GlslSymbolTable::AtGlobalLevel(c->symbolTable), token) != 0) {
        c->MarkFailed();
    }
}

void ActInvariantDeclaration(GlslParseContext* c, V* out, V* semicolon) {
    if (c->CheckGlobalScope(semicolon->line, GlslSymbolTable::AtGlobalLevel(c->symbolTable),
                            "invariant") != 0) {
        c->MarkFailed();
    } else {
        out->node = nullptr;
    }
}

void QualifierStart(V* out) {
    const int32_t line = out->line;
    ClearValue(out);
    out->line = line;
    GlslType* q = NewType();
    GlslType::ResetQualifiers(q);
    q->sourceLoc = line;
    out->qualifier = q;
}

void ActMergeQualifiers(GlslParseContext* c, V* out, V* left, V* right) {
    *out = *left;
    GlslType* a = CopyType(left->qualifier != nullptr ? left->qualifier : NewType());
    if (right->qualifier != nullptr && c->MergeQualifiers(a, right->qualifier) != 0) {
        c->MarkFailed();
    }
    out->qualifier = a;
}

void ActMergeLayoutQualifiers(GlslParseContext* c, V* out, V* left, V* right) {
    *out = *left;
    GlslType* a = CopyType(left->qualifier != nullptr ? left->qualifier : NewType());
    if (right->qualifier != nullptr) c->MergeLayoutQualifiers(a, right->qualifier);
    out->qualifier = a;
}

void ActLayoutNumber(GlslParseContext* c, V* out, const char* field, V* number) {
    const int32_t value = number->intValue;
    GlslType* q = out->qualifier;
    if (std::strcmp(field, "layoutLocation") == 0) {
        q->layoutLocation = value;
    } else if (std::strcmp(field, "layoutIndex") == 0) {
        q->layoutIndex = value;
    } else if (std::strcmp(field, "layoutStream") == 0) {
        if (value < 0 || value >= kMaxVertexStreams) {
            E(c, number->line, "stream value must be less than gl_MaxVertexStreams", "stream");
        } else {
            q->layoutStream = value;
            c->currentStream = value;
        }
    } else if (std::strcmp(field, "layoutOffset") == 0) {
        // Counted errors that leave the field unset.
        if (value < 0) {
            c->Error(number->line, "layout offset qualifier cannot be negative", "offset", "%s",
                     "");
        } else {
            q->layoutOffset = value;
        }
    } else if (std::strcmp(field, "layoutBinding") == 0) {
        if (value < 0) {
            c->Error(number->line, "layout binding qualifier cannot be negative", "binding", "%s",
                     "");
        } else if (value > 255) {
            c->Error(number->line, "layout binding qualifier out of range", "binding", "%s", "");
        } else {
            q->layoutBinding = static_cast<uint8_t>(value);
        }
    } else if (std::strcmp(field, "gsPendingMaxVertices") == 0) {
        // A geometry shader may emit no vertex at all; a negative count (a
        // constant past INT_MAX) would read as "unset" and is refused. The
        // link bounds the count by gl_MaxGeometryOutputVertices.
        if (value < 0) {
            E(c, number->line, "cannot be negative", "max_vertices");
        } else {
            c->gsPendingMaxVertices = value;
        }
    } else if (std::strcmp(field, "gsPendingInvocations") == 0) {
        c->gsPendingInvocations = value;
    } else if (std::strcmp(field, "tcsPendingVertices") == 0) {
        c->tcsPendingVertices = value;
    } else if (field[0] == 'c' && field[1] == 's') {
        c->csPendingLocalSize[field[2] - '0'] = value;
    }
}

bool ActLayoutStage(GlslParseContext* c, V* token, int32_t stageMask, const char* text) {
    if (c->builtinMode || c->language < 0 || c->language > 5 ||
        ((stageMask >> c->language) & 1) != 0) {
        return true;
    }
    const char* message =
        stageMask == kLayoutGeometry         ? " supported in geometry shaders only "
        : stageMask == kLayoutTessEvaluation ? "supported in tessellation evaluation shader only "
        : stageMask == kLayoutTessControl    ? " supported in tessellation control shaders only "
        : stageMask == kLayoutFragment       ? " supported in fragment shaders only "
        : stageMask == kLayoutCompute
            ? " supported in compute shaders only "
            : "supported in tessellation evaluation shader or geometry shader only ";
    E(c, token->line, message, text);
    return false;
}

void ActLayoutTriangles(GlslParseContext* c, V* out, V* token) {
    if (!ActLayoutStage(c, token, kLayoutTessEvaluation | kLayoutGeometry, "triangles")) return;
    // The same word is a tessellation mode and a geometry input primitive.
    if (c->builtinMode || c->language == 2) out->qualifier->primitiveMode = 0;
    if (c->builtinMode || c->language == 3) out->qualifier->primitiveType = 4;
}

void ActLayoutDepth(GlslParseContext* c, V* out, V* token, int32_t code, const char* text) {
    ActLayoutStage(c, token, kLayoutFragment, text);
    out->qualifier->depthLayout = code;
    c->depthLayout = code;
}

void ActFragCoordConvention(GlslParseContext* c, V* token, bool originUpperLeft) {
    const char* text =
        originUpperLeft ? "layout (origin_upper_left) in" : "layout (pixel_center_integer) in";
    if (!ActLayoutStage(c, token, kLayoutFragment, text)) return;
    if (!c->builtinMode &&
        c->RequireExtension(token->line, "GL_ARB_fragment_coord_conventions") != 0) {
        c->MarkFailed();
        return;
    }
    if (c->fragCoordUsed) {
        E(c, token->line,
          "the first redeclarations of gl_FragCoord must appear before any use of gl_FragCoord",
          "gl_FragCoord");
    }
    if (originUpperLeft) {
        c->originUpperLeft = true;
    } else {
        c->pixelCenterInteger = true;
    }
    c->fragCoordLayoutPending = true;
}

void ActTypeWithArray(GlslParseContext* c, V* out, V* type, V* array) {
    GlslType* copy = CopyType(type->type != nullptr ? type->type : NewType());
    GlslType::PrependArraySizes(copy, SizesOf(array));
    const int32_t line = type->line;
    if (c->CheckArrayDimensions(line, copy) != 0) c->MarkFailed();
    *out = *type;
    out->line = line;
    out->type = copy;
}

void ActArraySize(GlslParseContext* c, V* out, V* previous, V* size) {
    GlslType* holder =
        previous != nullptr && previous->type != nullptr ? CopyType(previous->type) : NewType();
    int32_t value = -1;
    if (size != nullptr) {
        // A size that is no constant integer declares one element.
        value = 1;
        if (c->CheckArraySize(size->line, size->node, &value) != 0) c->MarkFailed();
    }
    GlslType::AddArrayDimension(&holder->arraySizes, value);
    if (previous == nullptr) {
        ClearValue(out);
        out->line = c->CurrentLocation();
    }
    out->type = holder;
}

void BasicSpecifier(V* out, V* token, int32_t basicType, int32_t columns, int32_t rows) {
    const int32_t line = token->line;
    ClearValue(out);
    out->line = line;
    out->basicType = basicType;
    out->columns = static_cast<uint8_t>(columns);
    out->rows = static_cast<uint8_t>(rows);
}

void ActTypeNameSpecifier(GlslParseContext*, V* out, V* name) {
    const int32_t line = name->line;
    GlslVariable* variable = name->symbol != nullptr ? name->symbol->AsVariable() : nullptr;
    ClearValue(out);
    out->line = line;
    out->basicType = variable != nullptr ? variable->type.basicType : kBasicFloat;
    out->columns = 1;
    out->rows = 1;
    out->userType = variable != nullptr ? &variable->type : nullptr;
}

void ActSpecifierType(GlslParseContext*, V* out, V* specifier) {
    const V s = *specifier;
    GlslType* type = NewType();
    GlslType::Construct(type, s.line, s.basicType, kQualTemporary, s.columns, s.rows, 0);
    if (s.userType != nullptr) {
        GlslType::ConstructStructReference(type, s.line, s.userType->basicType, kQualTemporary,
                                           s.userType);
    }
    ClearValue(out);
    out->line = s.line;
    out->type = type;
}

void ActStructSpecifier(GlslParseContext* c, V* out, V* keyword, V* name, V* members) {
    GlslType* type = NewType();
    GlslType::Construct(type, keyword->line, kBasicStruct, kQualTemporary, 1, 1, 0);
    type->members = members->typeList != nullptr ? members->typeList : PoolNew<PoolPtrVector>();
    type->names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
    std::memset(type->names, 0, sizeof(GlslTypeNames));
    type->names->typeName = name != nullptr ? name->string : NewPoolString("");
    if (name != nullptr) {
        auto* variable = PoolNew<GlslVariable>(name->string, type);
        variable->isBlockDeclaration = 1;
        if (!GlslSymbolTable::InsertSymbol(c->symbolTable, variable)) {
            E(c, name->line, "redefinition struct", NameOf(name->string));
        }
    }
    c->CheckStructUniformFields(type);
    ClearValue(out);
    out->line = keyword->line;
    out->type = type;
}

void ActBlockSpecifier(GlslParseContext* c, V* out, V* name, V* members) {
    GlslType* type = NewType();
    GlslType::Construct(type, name->line, kBasicBlock, kQualTemporary, 1, 1, 0);
    type->members = members->typeList != nullptr ? members->typeList : PoolNew<PoolPtrVector>();
    type->names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
    std::memset(type->names, 0, sizeof(GlslTypeNames));
    type->names->typeName = name->string;
    (void)c;
    ClearValue(out);
    out->line = name->line;
    out->type = type;
}

void ActAppendBlockMembers(GlslParseContext* c, V* out, V* list, V* more) {
    *out = *list;
    if (more->typeList == nullptr) return;
    if (out->typeList == nullptr) out->typeList = PoolNew<PoolPtrVector>();
    c->AppendBlockMembers(out->typeList, more->typeList);
}

void ActAppendMembers(GlslParseContext* c, V* out, V* list, V* more) {
    *out = *list;
    if (more->typeList == nullptr) return;
    for (GlslType* member : *more->typeList) {
        const PoolString* memberName =
            member->names != nullptr ? member->names->memberName : nullptr;
        for (GlslType* existing : *out->typeList) {
            const PoolString* n =
                existing->names != nullptr ? existing->names->memberName : nullptr;
            if (memberName != nullptr && n != nullptr && *memberName == *n) {
                E(c, member->sourceLoc, "duplicate field name in structure:", memberName->c_str());
            }
        }
        out->typeList->push_back(member);
    }
}

void ActMemberType(GlslParseContext* c, V* out, V* qualifiers, V* specifier) {
    ActFullySpecifiedType(c, out, qualifiers, specifier);
    GlslType* type = out->type;
    type->qualifier = kQualTemporary;
    // A member declared without a precision takes the default in scope
    // where its structure or block is declared, as a variable does.
    if (type->precision == 0)
        type->precision = GlslSymbolTable::DefaultPrecision(c->symbolTable, type->basicType);
}

void ActStructDeclaration(GlslParseContext* c, V* out, V* type, V* declarators) {
    auto* members = PoolNew<PoolPtrVector>();
    if (declarators == nullptr || declarators->typeList == nullptr) {
        E(c, type->line, "struct member without a name", "");
    } else {
        for (GlslType* declarator : *declarators->typeList) {
            GlslType* member = CopyType(type->type);
            member->sourceLoc = declarator->sourceLoc;
            GlslType::PrependArraySizes(member, declarator->arraySizes);
            member->names = declarator->names;
            // The member type's own dimensions were checked with the type.
            if (declarator->arraySizes != nullptr && !declarator->arraySizes->empty() &&
                c->CheckArrayDimensions(declarator->sourceLoc, member) != 0) {
                c->MarkFailed();
            }
            if (c->CheckNotVoid(declarator->sourceLoc, NameOf(declarator->names->memberName),
                                member) != 0) {
                c->MarkFailed();
            }
            members->push_back(member);
        }
    }
    ClearValue(out);
    out->line = type->line;
    out->typeList = members;
}

void ActStructDeclarator(GlslParseContext*, V* out, V* list, V* declarator) {
    auto* types = list != nullptr ? list->typeList : PoolNew<PoolPtrVector>();
    types->push_back(declarator->type);
    if (list != nullptr) *out = *list;
    out->typeList = types;
}

void ActMemberName(GlslParseContext*, V* out, V* id, V* array) {
    GlslType* holder = NewType();
    holder->sourceLoc = id->line;
    holder->arraySizes = CopyIntVector(SizesOf(array));
    holder->names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
    std::memset(holder->names, 0, sizeof(GlslTypeNames));
    holder->names->memberName = id->string;
    ClearValue(out);
    out->line = id->line;
    out->type = holder;
}

void ActInitializerList(GlslParseContext* c, V* out, V* list, int32_t loc) {
    *out = *list;
    out->line = loc;
    out->node = c->FinishInitializerList(list->node);
}

void ActInitializerElement(GlslParseContext* c, V* out, V* list, V* element) {
    if (list == nullptr) {
        *out = *element;
        return;
    }
    *out = *list;
    out->node = c->AppendInitializer(list->node, element->node);
}

void ActPrecisionDeclaration(GlslParseContext* c, V* out, V* keyword, V* precision, V* type) {
    const int32_t b = type->basicType;
    const bool allowed = b == kBasicFloat || b == kBasicInt || b == kBasicUint ||
                         (b >= 7 && b <= 47) || (b >= 49 && b <= 82);
    if (!allowed || type->columns != 1 || type->rows != 1) {
        E(c, keyword->line, " precision statement not allowed for type ", GetBasicTypeName(b));
    } else if (!c->symbolTable->levels.empty()) {
        c->symbolTable->levels.back()->defaultPrecision[b] =
            precision->qualifier != nullptr ? precision->qualifier->precision : 0;
    }
    out->node = nullptr;
}

// Statements.

void ActCheckBool(GlslParseContext* c, int32_t loc, GlslNode* node) {
    if (c->CheckBoolExpression(loc, node) != 0) c->MarkFailed();
}

void ActIf(GlslParseContext* c, V* out, V* keyword, V* condition, V* rest) {
    ActCheckBool(c, keyword->line, condition->node);
    out->node = TreeBuilder::AddSelection(c->treeBuilder, condition->node, rest->node, rest->node2,
                                          keyword->line);
    out->line = keyword->line;
    --c->selectionDepth;
}

void ActConditionDeclaration(GlslParseContext* c, V* out, V* type, V* id, V* initializer,
                             int32_t assignLoc) {
    GlslType* t = type->type != nullptr ? type->type : NewType();
    if (c->CheckBoolExpression(type->line, t) != 0) c->MarkFailed();
    GlslNode* node =
        DeclareWithInitializer(c, id->line, id, CopyType(t), initializer->node, assignLoc);
    out->node = node != nullptr ? initializer->node : nullptr;
    if (node == nullptr) c->MarkFailed();
}

void ActSwitch(GlslParseContext* c, V* out, V* keyword, V* selector, V* body) {
    if (c->labelPending) E(c, keyword->line, "Label with no statements following.", "switch");
    if (c->CheckIntegerExpression(selector->node, "switch") != 0) {
        c->MarkFailed();
        out->node = nullptr;
    } else {
        out->node = PoolNew<GlslSwitchNode>(keyword->line, selector->node, body->node);
    }
    out->line = keyword->line;
    if (!c->switchContexts.empty()) c->switchContexts.pop_back();
    --c->switchDepth;
}

void ActCase(GlslParseContext* c, V* out, V* keyword, V* expression) {
    const int32_t loc = keyword->line;
    out->line = loc;
    out->node = nullptr;
    if (expression != nullptr && c->CheckConstantExpression(expression->node) != 0) {
        c->MarkFailed();
        return;
    }
    GlslCaseNode* node =
        expression != nullptr ? PoolNew<GlslCaseNode>(loc, expression->node) : nullptr;
    if (c->CheckCaseLabel(loc, node, expression != nullptr ? "case" : "default") != 0) {
        c->MarkFailed();
        return;
    }
    out->node = node != nullptr ? node : PoolNew<GlslCaseNode>(loc, nullptr);
}

void ActFor(GlslParseContext* c, V* out, V* keyword, V* init, V* rest, V* body) {
    GlslSymbolTable::PopLevel(c->symbolTable);
    const int32_t loc = keyword->line;
    GlslAggregateNode* aggregate = TreeBuilder::MakeAggregate(c->treeBuilder, init->node, loc);
    GlslLoopNode* loop =
        MakeLoopNode(c->treeBuilder, body->node, rest->node, rest->node2, true, loc);
    aggregate = TreeBuilder::GrowAggregate(c->treeBuilder, aggregate, loop, loc);
    aggregate->op = EOpSequence;
    out->node = aggregate;
    out->line = loc;
    --c->loopDepth;
}

void ActJump(GlslParseContext* c, V* out, V* keyword, int32_t op, V* expression) {
    const int32_t loc = keyword->line;
    out->line = loc;
    switch (op) {
        case EOpContinue:
            if (c->loopDepth < 1) E(c, loc, "continue statement only allowed in loops", "");
            break;
        case EOpBreak:
            if (c->loopDepth < 1 && c->switchDepth < 1) {
                E(c, loc, "break statement only allowed in loops and inside 'switch' statement",
                  "");
            }
            break;
        case EOpKill:
            if (c->language != 4) E(c, loc, " supported in fragment shaders only ", "discard");
            break;
        default:
            break;
    }
    if (op != EOpReturn || expression == nullptr) {
        if (op == EOpReturn && c->currentFunctionReturnType != nullptr &&
            c->currentFunctionReturnType->basicType != kBasicVoid) {
            E(c, loc, "non-void function must return a value", "return");
        }
        out->node = MakeBranchNode(c->treeBuilder, op, loc);
        return;
    }
    c->returnSeen = true;
    const GlslType* returnType = c->currentFunctionReturnType;
    GlslTypedNode* value = Typed(expression->node);
    if (returnType == nullptr || returnType->basicType == kBasicVoid) {
        E(c, loc, "void function cannot return a value", "return");
        out->node = MakeBranchNode(c->treeBuilder, EOpReturn, loc);
        return;
    }
    if (value != nullptr && GlslType::Equals(&value->type, returnType)) {
        out->node = MakeBranchNodeWithExpression(c->treeBuilder, EOpReturn, expression->node, loc);
        return;
    }
    GlslNode* converted =
        TreeBuilder::AddConversion(c->treeBuilder, EOpFunctionCall, returnType, expression->node);
    GlslTypedNode* convertedTyped = Typed(converted);
    if (convertedTyped == nullptr || convertedTyped->type.columns != returnType->columns ||
        convertedTyped->type.rows != returnType->rows) {
        E(c, loc, "function return is not matching type:", "return");
        converted = nullptr;
    }
    out->node = converted != nullptr
                    ? MakeBranchNodeWithExpression(c->treeBuilder, EOpReturn, converted, loc)
                    : MakeBranchNode(c->treeBuilder, EOpReturn, loc);
}

void ActTranslationUnit(GlslParseContext* c, V* out, V* unit, V* declaration) {
    GlslNode* node;
    if (unit == nullptr) {
        node = declaration->node;
        if (c->pendingEntryFunction != nullptr) {
            node = TreeBuilder::GrowAggregate(c->treeBuilder, node, c->pendingEntryFunction, 0);
            c->pendingEntryFunction = nullptr;
        }
    } else {
        node = TreeBuilder::GrowAggregate(c->treeBuilder, unit->node, declaration->node, 0);
        if (c->pendingEntryFunction != nullptr) {
            node = TreeBuilder::GrowAggregate(c->treeBuilder, node, c->pendingEntryFunction, 0);
            c->pendingEntryFunction = nullptr;
        }
    }
    out->node = node;
    c->root = node;
}

void ActFunctionBodyStart(GlslParseContext* c, V* prototype) {
    GlslFunction* function = prototype->function;
    if (function == nullptr || function->mangledName == nullptr) return;
    const int32_t loc = prototype->line;
    const char* name = NameOf(function->name);
    bool atBuiltIn = false;
    GlslFunction* found = FindFunction(c, function->mangledName, &atBuiltIn);
    const bool declared = found != nullptr;
    if (found == nullptr) found = function;
    if (declared && prototype->redefinesBuiltIn) {
        E(c, loc, "built-in redefinition is not allowed", name);
    }
    if (found->hasBody) E(c, loc, "function already has a body", name);
    found->hasBody = 1;
    function->hasBody = 1;
    if (std::strcmp(name, "main") == 0) {
        if (!function->parameters.empty())
            E(c, loc, "function cannot take any parameter(s)", "main");
        if (function->returnType.basicType != kBasicVoid) {
            c->Error(loc, "", GetBasicTypeName(function->returnType.basicType), "%s",
                     "main function cannot return a value");
            c->MarkFailed();
        }
    }
    if (prototype->subroutineDefinition && prototype->subroutineTypeFunction != nullptr) {
        // A subroutine definition becomes two: G, a plain function of the
        // name that takes the body, and the entry F that returns G's call.
        prototype->subroutineTypeFunction = nullptr;
        auto* body = PoolNew<GlslFunction>(function->name, &function->returnType, 0, false);
        for (const GlslParameter& p : function->parameters) body->AddParameter(p.name, p.type);
        body->BuildMangledName();
        body->hasBody = 1;
        GlslSymbolTable::InsertSymbol(c->symbolTable, body);
        GlslAggregateNode* parameters = c->BeginFunctionDefinition(loc, function);
        std::vector<GlslNode*> args;
        for (GlslNode* child : parameters->children) {
            GlslSymbolNode* symbol = child->AsSymbol();
            if (symbol == nullptr) continue;
            args.push_back(TreeBuilder::AddSymbol(c->treeBuilder, symbol->symbolId, symbol->name,
                                                  &symbol->type, loc));
        }
        GlslNode* call = BuildUserCall(c, body, args, loc);
        GlslNode* ret = PoolNew<GlslBranchNode>(loc, EOpReturn, call);
        GlslAggregateNode* sequence =
            TreeBuilder::SetAggregateOperator(c->treeBuilder, ret, EOpSequence, loc);
        GlslAggregateNode* entry = c->EndFunctionDefinition(parameters, sequence);
        entry =
            TreeBuilder::SetAggregateOperator(c->treeBuilder, entry, EOpSubroutineDefinition, loc);
        entry->name.assign(function->name->data(), function->name->size());
        GlslTypedNode::SetType(entry, &function->returnType);
        entry->laterPointer = function->subroutineTypes;
        c->pendingEntryFunction = entry;
        c->currentFunctionReturnType = nullptr;
        prototype->function = body;
        function = body;
    }
    prototype->node = c->BeginFunctionDefinition(loc, function);
}

void ActFunctionDefinition(GlslParseContext* c, V* out, V* prototype, V* body) {
    GlslFunction* function = prototype->function;
    const int32_t loc = prototype->line;
    if (prototype->subroutineTypeDecl) E(c, loc, "no body allowed in declaration", "");
    if (function == nullptr) {
        out->node = nullptr;
        return;
    }
    if (function->returnType.basicType != kBasicVoid && !c->returnSeen) {
        c->Error(loc, "function does not return a value:", "", "%s", NameOf(function->name));
    }
    GlslAggregateNode* definition = c->EndFunctionDefinition(prototype->node, body->node);
    definition =
        TreeBuilder::SetAggregateOperator(c->treeBuilder, definition, EOpFunctionDefinition, loc);
    if (function->mangledName != nullptr) {
        definition->name.assign(function->mangledName->data(), function->mangledName->size());
    }
    GlslTypedNode::SetType(definition, &function->returnType);
    definition->optimize = c->pragmaOptimize;
    definition->debug = c->pragmaDebug;
    if (c->pragmas != nullptr) GlslAggregateNode::SetPragmaTable(definition, *c->pragmas);
    c->currentFunctionReturnType = nullptr;
    out->node = definition;
}
