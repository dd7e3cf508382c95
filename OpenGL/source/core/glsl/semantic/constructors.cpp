// Constructors: the prototype of a type used as a function, the argument
// checks, the argument conversions, the constructor node with its folding,
// and brace initializer lists turned into constructors.
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

namespace {

GlslTypedNode* Typed(GlslNode* node) {
    return node != nullptr ? node->AsTyped() : nullptr;
}

bool InRange(int32_t op, int32_t low, int32_t high) {
    return op >= low && op <= high;
}

// The scalar constructor that converts one argument of constructor `op`.
int32_t ComponentOperator(int32_t op) {
    switch (ConstructorBaseType(op)) {
        case kBasicInt:
            return EOpConstructInt;
        case kBasicUint:
            return EOpConstructUint;
        case kBasicBool:
            return EOpConstructBool;
        case kBasicDouble:
            return EOpConstructDouble;
        default:
            return EOpConstructFloat;
    }
}

bool IsMatrixConstructor(int32_t op) {
    return InRange(op, EOpConstructMat2, EOpConstructDMat4x3);
}

// The arguments of a constructor: the children of an argument list, or the
// single argument.
std::vector<GlslNode*> ArgumentList(GlslNode* arguments) {
    std::vector<GlslNode*> list;
    if (arguments == nullptr) return list;
    GlslAggregateNode* aggregate = arguments->AsAggregate();
    if (aggregate != nullptr && aggregate->op == EOpNull) {
        list.assign(aggregate->children.begin(), aggregate->children.end());
    } else {
        list.push_back(arguments);
    }
    return list;
}

// `type` without its outermost array dimension.
void ElementType(GlslType* element, const GlslType* type) {
    GlslType::CopyConstruct(element, type);
    if (type->arraySizes == nullptr || type->arraySizes->empty()) return;
    if (type->arraySizes->size() == 1) {
        element->arraySizes = nullptr;
        return;
    }
    element->arraySizes = PoolNew<PoolIntVector>();
    element->arraySizes->assign(type->arraySizes->begin() + 1, type->arraySizes->end());
}

const GlslType* MemberType(const GlslType* type, size_t index) {
    if (type->members == nullptr || index >= type->members->size()) return nullptr;
    return (*type->members)[index];
}

const char* CompleteText(const GlslType* type) {
    const PoolString* text = GlslType::GetCompleteString(type);
    return text != nullptr ? text->c_str() : "";
}

}  // namespace

GlslFunction* GlslParseContext::MakeConstructorPrototype(int32_t location, GlslType* type) {
    type->precision = 0;
    if (type->IsArray() && !IsExtensionEnabled("GL_3DL_array_objects")) {
        Error(location, "", "GL_3DL_array_objects", "%s", "extension is disabled or not available");
        MarkFailed();
    }
    int32_t op = ConstructorOperator(type->basicType, type->columns, type->rows);
    if (op == 0) {
        Error(location, "cannot construct this type", GetBasicTypeName(type->basicType), "%s", "");
        MarkFailed();
        type->basicType = kBasicFloat;
        op = EOpConstructFloat;
    }
    return PoolNew<GlslFunction>(NewPoolString(""), type, op, false);
}

int GlslParseContext::CheckConstructorArguments(int32_t location, GlslNode* arguments,
                                                GlslFunction* prototype) {
    auto fail = [&](const char* reason) {
        Error(location, reason, "constructor", "%s", "");
        return 1;
    };
    GlslType& result = prototype->returnType;
    const int32_t op = prototype->op;
    const int64_t needed = GlslType::ComponentCount(&result);
    int64_t total = 0;
    bool matrixArgument = false;
    bool allConst = true;
    bool tooMany = false;
    bool full = false;
    for (const GlslParameter& p : prototype->parameters) {
        if (full) tooMany = true;
        total += GlslType::ComponentCount(p.type);
        if (IsMatrixConstructor(op) && p.type->IsMatrix()) matrixArgument = true;
        if (p.type->qualifier != kQualConst) allConst = false;
        if (op != EOpConstructStruct && !result.IsArray() && total >= needed) full = true;
    }
    if (allConst) result.qualifier = kQualConst;
    const size_t count = prototype->parameters.size();
    if (result.IsArray()) {
        int32_t& outer = (*result.arraySizes)[0];
        if (outer <= 0) {
            outer = static_cast<int32_t>(count);
            result.componentCache = 0;
        } else if (static_cast<size_t>(outer) != count) {
            return fail("array constructor needs one argument per array element");
        }
    } else if (IsMatrixConstructor(op) && matrixArgument) {
        if (count > 1) return fail("matrix constructor from other matrix cannot use any other elements");
        if (!builtinMode && profile != 0 && versionIndex == 0) {
            if (profile == 3) {
                Warning(location, "constructing matrix from matrix is allowed from GLSL 1.20",
                        "constructor", "%s", "(reserved in GLSL 1.10)");
            } else {
                Error(location, "constructing matrix from matrix", "constructor", "%s",
                      "(reserved in GLSL 1.10)");
                return 1;
            }
        }
    }
    if (tooMany) return fail("too many arguments");
    if (!result.IsArray()) {
        if (IsMatrixConstructor(op)) {
            if (!(total == 1 || matrixArgument || total >= needed)) {
                return fail("not enough data provided for matrix construction");
            }
        } else if (op == EOpConstructStruct) {
            const size_t members = result.members != nullptr ? result.members->size() : 0;
            if (count != members) {
                return fail("Number of constructor parameters does not match the number of "
                            "structure fields");
            }
            if (total < needed) return fail("not enough data provided for construction");
        } else if (!(total == 1 || total >= needed)) {
            return fail("not enough data provided for construction");
        }
    }
    if (Typed(arguments) == nullptr) return fail("constructor argument does not have a type");
    for (GlslNode* argument : ArgumentList(arguments)) {
        GlslTypedNode* typed = Typed(argument);
        if (typed == nullptr) return fail("constructor argument does not have a type");
        if (op != EOpConstructStruct && typed->type.IsSampler()) {
            return fail("cannot convert a sampler");
        }
        if (typed->type.basicType == kBasicVoid) return fail("cannot convert a void");
    }
    return 0;
}

GlslNode* GlslParseContext::ConvertConstructorArgument(const GlslType* target, int32_t op,
                                                       GlslNode* argument, int32_t location,
                                                       bool keepComponent) {
    if (!InRange(op, EOpConstructInt, EOpConstructDMat4x3)) {
        Error(location, "unsupported construction", "", "%s", "");
        MarkFailed();
        return nullptr;
    }
    GlslNode* converted = TreeBuilder::AddUnaryMath(treeBuilder, ComponentOperator(op), argument,
                                                    location);
    if (converted == nullptr) {
        Error(location, "can't convert", "constructor", "%s", "");
        return nullptr;
    }
    GlslTypedNode* typed = Typed(converted);
    if (!keepComponent &&
        (converted == argument || typed == nullptr || !GlslType::Equals(&typed->type, target))) {
        return TreeBuilder::SetAggregateOperator(treeBuilder, converted, op, location);
    }
    return converted;
}

GlslNode* GlslParseContext::ConvertStructConstructorArgument(GlslNode* argument,
                                                             const GlslType* member,
                                                             int32_t position, int32_t location,
                                                             bool keepComponent) {
    GlslTypedNode* typed = Typed(argument);
    GlslNode* result = argument;
    if (typed != nullptr && member != nullptr && !GlslType::Equals(&typed->type, member)) {
        result = TreeBuilder::AddConversion(treeBuilder, EOpNull, member, argument);
        if (result == nullptr) {
            Error(location, "", "constructor", "cannot convert parameter %d from '%s' to '%s'",
                  position, GetBasicTypeName(typed->type.basicType),
                  GetBasicTypeName(member->basicType));
            MarkFailed();
            return argument;
        }
    }
    if (keepComponent) return result;
    return TreeBuilder::SetAggregateOperator(treeBuilder, result, EOpConstructStruct, location);
}

GlslNode* GlslParseContext::BuildConstructor(GlslNode* arguments, GlslFunction* prototype,
                                             int32_t location) {
    if (arguments == nullptr) return nullptr;
    const int32_t op = prototype->op;
    const GlslType& result = prototype->returnType;
    GlslType element;
    ElementType(&element, &result);
    const bool isArray = result.IsArray();
    GlslAggregateNode* list = arguments->AsAggregate();
    if (list != nullptr && list->op != EOpNull) list = nullptr;
    // mat2 of one constant four-component vector: its four values.
    if ((op == EOpConstructMat2 || op == EOpConstructDMat2) && list == nullptr &&
        prototype->mangledName != nullptr) {
        const PoolString& key = *prototype->mangledName;
        GlslConstantNode* vector = arguments->AsConstant();
        if (vector != nullptr && vector->values != nullptr &&
            (key == "(vf4;" || key == "(vi4;" || key == "(vb4;" || key == "(vd4;")) {
            list = PoolNew<GlslAggregateNode>(location, EOpNull);
            for (int i = 0; i < 4; ++i) {
                GlslType scalar;
                GlslType::Construct(&scalar, location, vector->type.basicType, kQualConst, 1, 1,
                                    0);
                list->children.push_back(
                    TreeBuilder::AddConstantUnion(treeBuilder, vector->values + i, &scalar,
                                                  location));
            }
        }
    }
    GlslNode* node = nullptr;
    int32_t remembered = 0;
    if (list != nullptr && list->children.size() != 1) {
        int32_t highest = 0;
        for (size_t i = 0; i < list->children.size(); ++i) {
            GlslNode* child = list->children[i];
            const int32_t position = static_cast<int32_t>(i + 1);
            GlslNode* converted =
                isArray ? ConvertStructConstructorArgument(child, &element, position, location, true)
                : op == EOpConstructStruct
                    ? ConvertStructConstructorArgument(child, MemberType(&result, i), position,
                                                       location, true)
                    : ConvertConstructorArgument(&result, op, child, location, true);
            if (converted != nullptr) list->children[i] = converted;
            GlslTypedNode* typed = Typed(list->children[i]);
            if (typed != nullptr && typed->type.precision > highest) highest = typed->type.precision;
        }
        if (highest != 0) {
            for (GlslNode* child : list->children) {
                GlslTypedNode* typed = Typed(child);
                if (typed != nullptr && typed->type.precision == 0) typed->type.precision = highest;
            }
        }
        // The constructed value has the highest precision of its arguments,
        // as a single argument's gives its own.
        remembered = highest;
        node = TreeBuilder::SetAggregateOperator(treeBuilder, list, op, location);
        GlslTypedNode::SetType(node->AsTyped(), &result);
    } else {
        GlslNode* single = list != nullptr ? list->children[0] : arguments;
        if (GlslTypedNode* typed = Typed(single)) remembered = typed->type.precision;
        if (isArray) {
            node = ConvertStructConstructorArgument(single, &element, 1, location, false);
        } else if (op == EOpConstructStruct) {
            node = ConvertStructConstructorArgument(single, MemberType(&result, 0), 1, location,
                                                    false);
        } else {
            node = ConvertConstructorArgument(&result, op, single, location, false);
        }
    }
    if (node == nullptr) return nullptr;
    if (GlslAggregateNode* aggregate = node->AsAggregate()) {
        GlslTypedNode::SetType(aggregate, &result);
        if (InRange(aggregate->op, EOpConstructInt, EOpConstructStruct)) {
            if (GlslConstantNode* folded =
                    FoldConstantConstructor(treeBuilder, aggregate, symbolTable)) {
                node = folded;
            }
        }
    }
    if (remembered != 0) {
        if (GlslTypedNode* typed = Typed(node)) typed->type.precision = remembered;
    }
    return node;
}

GlslInitializerListNode* GlslParseContext::AppendInitializer(GlslNode* first, GlslNode* element) {
    GlslInitializerListNode* list = first != nullptr ? first->AsInitializerList() : nullptr;
    if (list == nullptr || list->isClosed) {
        list = PoolNew<GlslInitializerListNode>(first != nullptr ? first->sourceLoc : 0);
        list->type.arraySizes = PoolNew<PoolIntVector>();
        list->type.arraySizes->push_back(0);
        if (first != nullptr) {
            list->elements.push_back(first);
            ++(*list->type.arraySizes)[0];
        }
    }
    list->elements.push_back(element);
    ++(*list->type.arraySizes)[0];
    return list;
}

GlslInitializerListNode* GlslParseContext::FinishInitializerList(GlslNode* content) {
    GlslInitializerListNode* list = content != nullptr ? content->AsInitializerList() : nullptr;
    // A list whose one element is a braced list holds that list: { { a, b } }
    // is not { a, b }.
    if (list == nullptr || list->isClosed) {
        list = PoolNew<GlslInitializerListNode>(content != nullptr ? content->sourceLoc : 0);
        list->elements.push_back(content);
        if (list->type.arraySizes == nullptr) {
            list->type.arraySizes = PoolNew<PoolIntVector>();
            list->type.arraySizes->push_back(0);
        }
        ++(*list->type.arraySizes)[0];
    }
    list->isClosed = 1;
    return list;
}

GlslNode* GlslParseContext::ConvertInitializerList(const GlslType* type,
                                                   GlslInitializerListNode* list) {
    if (list == nullptr || list->elements.empty()) return nullptr;
    GlslNode* first = list->elements[0];
    const int32_t loc = first->sourceLoc;
    const int32_t count = static_cast<int32_t>(list->elements.size());
    auto fail = [&]() {
        MarkFailed();
        return first;
    };
    if (!type->IsArray()) {
        if (type->IsMatrix()) {
            if (count != type->columns) {
                Error(loc, "", "=", "number of expected columns (%d) does not match received (%d)",
                      type->columns, count);
                return fail();
            }
        } else if (type->IsAggregate()) {
            const int32_t members =
                type->members != nullptr ? static_cast<int32_t>(type->members->size()) : 0;
            if (count != members) {
                Error(loc, "", "=",
                      "number of fields in struct (%d) does not match number of initializers (%d)",
                      members, count);
                return fail();
            }
        } else if (!type->IsVector()) {
            Error(loc, "", "=", "%s", "initialized variable is not an aggregate");
            return fail();
        }
    }
    auto* prototypeType = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
    GlslType::CopyConstruct(prototypeType, type);
    GlslFunction* prototype = MakeConstructorPrototype(loc, prototypeType);
    GlslAggregateNode* arguments = PoolNew<GlslAggregateNode>(loc, EOpNull);
    for (size_t i = 0; i < list->elements.size(); ++i) {
        GlslNode* element = list->elements[i];
        GlslType expected;
        if (type->IsArray()) {
            ElementType(&expected, type);
        } else if (type->IsMatrix()) {
            GlslType::Construct(&expected, loc, type->basicType, kQualTemporary, type->rows, 1, 0);
        } else if (type->IsAggregate()) {
            const GlslType* member = MemberType(type, i);
            if (member == nullptr) return fail();
            GlslType::CopyConstruct(&expected, member);
        } else {
            GlslType::Construct(&expected, loc, type->basicType, kQualTemporary, 1, 1, 0);
        }
        if (GlslInitializerListNode* nested = element->AsInitializerList()) {
            const int32_t errorsBefore = errorCount;
            element = ConvertInitializerList(&expected, nested);
            if (element == nullptr || errorCount != errorsBefore) return fail();
        }
        GlslTypedNode* typed = Typed(element);
        const bool membersMatch =
            typed != nullptr &&
            (typed->type.members == expected.members ||
             (typed->type.members != nullptr && expected.members != nullptr &&
              GlslType::Equals(&typed->type, &expected)));
        const bool shapeMatches =
            membersMatch && typed->type.columns == expected.columns &&
            typed->type.rows == expected.rows &&
            IntVectorEquals(typed->type.arraySizes, expected.arraySizes);
        if (!shapeMatches) {
            Error(loc, "", "=", "expected type '%s' is different than received '%s'",
                  CompleteText(&expected), typed != nullptr ? CompleteText(&typed->type) : "");
            return fail();
        }
        prototype->AddParameter(nullptr, [&] {
            auto* copy = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
            GlslType::CopyConstruct(copy, &typed->type);
            return copy;
        }());
        arguments->children.push_back(element);
    }
    prototype->BuildMangledName();
    GlslNode* argumentNode =
        arguments->children.size() == 1 ? arguments->children[0] : static_cast<GlslNode*>(arguments);
    if (CheckConstructorArguments(loc, argumentNode, prototype) != 0) return fail();
    GlslNode* built = BuildConstructor(argumentNode, prototype, loc);
    return built != nullptr ? built : fail();
}

namespace {

// Whether a const initializer of basic type `from` may initialize one of
// basic type `to`.
bool ConstConversionAccepted(int32_t from, int32_t to) {
    switch (from) {
        case kBasicInt:
            return to == kBasicFloat || to == kBasicDouble || to == kBasicUint;
        case kBasicUint:
            return to == kBasicFloat || to == kBasicDouble;
        case kBasicFloat:
            return to == kBasicDouble;
        default:
            return false;
    }
}

// A copy of `count` constant cells converted to basic type `to`; a change
// to uint only retags the 32 bits.
VokILconstUnion* ConvertedCells(const VokILconstUnion* cells, int64_t count, int32_t to) {
    auto* out = static_cast<VokILconstUnion*>(
        PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(count > 0 ? count : 1)));
    for (int64_t i = 0; i < count; ++i) {
        VokILconstUnion v = cells[i];
        const int32_t from = v.type;
        if (to == kBasicDouble) {
            const double d = from == kBasicInt    ? v.i
                             : from == kBasicUint ? v.u
                             : from == kBasicFloat ? static_cast<double>(v.f)
                                                   : v.d;
            v.bits = 0;
            v.d = d;
        } else if (to == kBasicFloat) {
            const float f = from == kBasicInt      ? static_cast<float>(v.i)
                            : from == kBasicUint   ? static_cast<float>(v.u)
                            : from == kBasicDouble ? static_cast<float>(v.d)
                                                   : v.f;
            v.bits = 0;
            v.f = f;
        }
        v.type = to;
        out[i] = v;
    }
    return out;
}

bool ReadsFragCoord(GlslNode* node) {
    if (GlslUnaryNode* unary = node != nullptr ? node->AsUnary() : nullptr) node = unary->operand;
    GlslSymbolNode* symbol = node != nullptr ? node->AsSymbol() : nullptr;
    return symbol != nullptr && symbol->type.qualifier == kQualFragCoord;
}

}  // namespace

int GlslParseContext::InitializeVariable(int32_t location, PoolString* name, GlslType* type,
                                         GlslNode* initializer, GlslNode** out,
                                         GlslVariable* variable) {
    *out = nullptr;
    if (type->IsArray() && !builtinMode && profile == 0 && versionIndex == 10) {
        Error(location, "cannot initialize array",
              variable != nullptr ? GetQualifierName(variable->type.qualifier) : "", "%s", "");
    }
    if (variable == nullptr) {
        if (symbolTable->levels.size() > 1 && CheckReservedName(location, name->c_str()) != 0) {
            return 1;
        }
        if (type->basicType == kBasicVoid) {
            Error(location, "illegal use of type 'void'", name->c_str(), "%s", "");
            return 1;
        }
        GlslTypedNode* init = initializer != nullptr ? initializer->AsTyped() : nullptr;
        if (type->IsArray() && (*type->arraySizes)[0] <= 0 && init != nullptr &&
            init->type.IsArray()) {
            (*type->arraySizes)[0] = (*init->type.arraySizes)[0];
        }
        variable = PoolNew<GlslVariable>(name, type);
        if (!GlslSymbolTable::InsertSymbol(symbolTable, variable)) {
            Error(location, "redefinition", name->c_str(), "%s", "");
            return 1;
        }
    }
    const char* qualifierName = GetQualifierName(variable->type.qualifier);
    const int32_t q = variable->type.qualifier;
    if (q == kQualUniform) {
        if (!builtinMode && !((profile != 0 && versionIndex > 0) || profile == 3)) {
            Error(location, " cannot initialize this type of qualifier ", qualifierName, "%s", "");
            return 1;
        }
        GlslTypedNode* init = initializer != nullptr ? initializer->AsTyped() : nullptr;
        if (init == nullptr || (init->type.qualifier != kQualConst && !init->type.IsArray())) {
            Error(location, " cannot initialize uniform using non-const ", name->c_str(), "%s",
                  "");
            return 1;
        }
    } else if (q != kQualTemporary && q != kQualGlobal && q != kQualConst) {
        Error(location, " cannot initialize this type of qualifier ", qualifierName, "%s", "");
        return 1;
    }
    if (GlslInitializerListNode* list =
            initializer != nullptr ? initializer->AsInitializerList() : nullptr) {
        initializer = ConvertInitializerList(&variable->type, list);
        if (initializer == nullptr) return 1;
    }
    GlslVariable* target = variable;
    if (variable->type.qualifier == kQualConst) {
        while (GlslBinaryNode* comma = initializer != nullptr ? initializer->AsBinary() : nullptr) {
            if (comma->op != EOpComma) break;
            initializer = comma->right;
        }
        GlslTypedNode* init = initializer != nullptr ? initializer->AsTyped() : nullptr;
        if (init == nullptr) return 1;
        const PoolString* typeText = GlslType::GetCompleteString(&variable->type);
        bool runtime = false;
        if (init->type.qualifier != kQualConst) {
            // GLSL 4.20 and the 420pack extension make such a const a
            // read-only variable computed at run time.
            if (builtinMode || (profile != 0 && versionIndex > 7) || profile == 3 ||
                (profile != 0 && IsExtensionEnabled("GL_ARB_shading_language_420pack"))) {
                variable->type.qualifier = kQualConstRuntime;
                runtime = true;
            } else {
                Error(location, " assigning non-constant to", "=", "'%s'",
                      typeText != nullptr ? typeText->c_str() : "");
                variable->type.qualifier = kQualTemporary;
                return 1;
            }
        }
        bool convert = false;
        if (!runtime && !GlslType::Equals(&init->type, &variable->type)) {
            if (!builtinMode && !((profile != 0 && versionIndex >= 1) || profile == 3)) {
                Error(location, " non-matching types for const initializer ", qualifierName, "%s",
                      "");
                variable->type.qualifier = kQualTemporary;
                return 1;
            }
            // Only a change of basic type between shapes that match.
            GlslType reshaped;
            GlslType::CopyConstruct(&reshaped, &init->type);
            reshaped.basicType = variable->type.basicType;
            if (!ConstConversionAccepted(init->type.basicType, variable->type.basicType) ||
                !GlslType::Equals(&reshaped, &variable->type)) {
                Error(location, " non-matching types (using implicit conversion) for const initializer ",
                      qualifierName, "%s", "");
                variable->type.qualifier = kQualTemporary;
                return 1;
            }
            convert = true;
        }
        if (!runtime) {
            const int64_t count = GlslType::ComponentCount(&variable->type);
            if (GlslConstantNode* constant = initializer->AsConstant()) {
                variable->constantValues =
                    convert ? ConvertedCells(constant->values, count, variable->type.basicType)
                            : constant->values;
                if (variable->type.IsArray()) {
                    // The array is also kept as a temporary for indexing by
                    // a variable; the declaration initializes that copy.
                    auto* copyType = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
                    GlslType::CopyConstruct(copyType, &variable->type);
                    copyType->qualifier = kQualTemporary;
                    PoolString* hidden = NewPoolString("_hc;");
                    *hidden += *name;
                    target = PoolNew<GlslVariable>(hidden, copyType);
                    if (!GlslSymbolTable::InsertSymbol(symbolTable, target)) {
                        Error(location, "internal error", "", "%s", "");
                        return 1;
                    }
                }
            } else if (GlslSymbolNode* symbol = initializer->AsSymbol()) {
                GlslSymbol* found =
                    GlslSymbolTable::Find(symbolTable, symbol->name->c_str(), nullptr, nullptr);
                GlslVariable* source = found != nullptr ? found->AsVariable() : nullptr;
                if (source != nullptr && source->constantValues != nullptr) {
                    variable->constantValues =
                        convert ? ConvertedCells(source->constantValues, count,
                                                 variable->type.basicType)
                                : source->constantValues;
                }
            } else if (IsFeatureAvailable(8, 13)) {
                variable->type.qualifier = kQualConstRuntime;
            } else {
                Error(location, " cannot assign to", "=", "'%s'",
                      typeText != nullptr ? typeText->c_str() : "");
                variable->type.qualifier = kQualTemporary;
                return 1;
            }
            if (target == variable && variable->type.qualifier == kQualConst) return 0;
        }
    }
    if (ReadsFragCoord(initializer)) fragCoordUsed = true;
    GlslSymbolNode* symbol =
        TreeBuilder::AddSymbol(treeBuilder, target->uniqueId, target->name, &target->type, location);
    GlslNode* assign = TreeBuilder::AddAssignment(treeBuilder, EOpAssign, symbol, initializer, location);
    if (assign == nullptr) {
        GlslTypedNode* init = initializer != nullptr ? initializer->AsTyped() : nullptr;
        const PoolString* from = init != nullptr ? GlslType::GetCompleteString(&init->type) : nullptr;
        const PoolString* to = GlslType::GetCompleteString(&target->type);
        Error(location, "", "=", "cannot convert from '%s' to '%s'",
              from != nullptr ? from->c_str() : "", to != nullptr ? to->c_str() : "");
        return 1;
    }
    *out = assign;
    return 0;
}
