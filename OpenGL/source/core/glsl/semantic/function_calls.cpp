// Function calls: what kind of call an expression is, which overload it
// means (the strict rules of 1.20 or the ranking of 4.00), argument
// conversion and the out/inout checks, and the call node.
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/builtin_functions.h"
#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

namespace {

constexpr int32_t kImageFormatR32i = 27;
constexpr int32_t kImageFormatR32ui = 37;

GlslTypedNode* Typed(GlslNode* node) {
    return node != nullptr ? node->AsTyped() : nullptr;
}

const char* NameText(const PoolString* s) {
    return s != nullptr ? s->c_str() : "";
}

// The error placeholder of a refused call: the constant 0.0.
GlslNode* Placeholder(int32_t loc) {
    return MakeFloatZeroConstant(loc);
}

GlslNode* FailedPlaceholder(GlslParseContext* c, int32_t loc) {
    c->MarkFailed();
    return Placeholder(loc);
}

// The arguments of a call: the single argument, or the children of the
// argument list.
std::vector<GlslNode*> ArgumentsOf(GlslNode* arguments, size_t count) {
    std::vector<GlslNode*> list;
    if (arguments == nullptr) return list;
    GlslAggregateNode* aggregate = arguments->AsAggregate();
    if (count >= 2 && aggregate != nullptr && aggregate->op == EOpNull) {
        list.assign(aggregate->children.begin(), aggregate->children.end());
    } else {
        list.push_back(arguments);
    }
    return list;
}

bool IsInParameter(int32_t q) {
    return q == kQualParamIn || q == kQualParamConstIn;
}

// The functions of the first level, from the innermost down, that holds a
// key beginning with the call's name and "("; `builtIn` tells whether that
// level is the built-in one.
std::vector<GlslFunction*> Candidates(GlslParseContext* c, const GlslFunction* prototype,
                                      bool* builtIn) {
    std::vector<GlslFunction*> found;
    GlslSymbolTable* table = c->symbolTable;
    const char* mangled = NameText(prototype->mangledName);
    for (size_t i = table->levels.size(); i-- > 0;) {
        GlslSymbolLevel::Iterator first;
        GlslSymbolLevel::Iterator last;
        if (!GlslSymbolLevel::FindOverloads(table->levels[i], mangled, &first, &last)) continue;
        for (auto it = first; it != last; ++it) {
            if (GlslFunction* f = it->second->AsFunction()) found.push_back(f);
        }
        *builtIn = i == 0;
        return found;
    }
    return found;
}

// A better than B for the call whose argument types are the prototype's.
bool IsBetterOverload(const GlslFunction* call, const GlslFunction* a, const GlslFunction* b) {
    bool better = false;
    for (size_t i = 0; i < call->parameters.size(); ++i) {
        const GlslType* argument = call->parameters[i].type;
        const GlslType* pa = a->parameters[i].type;
        const GlslType* pb = b->parameters[i].type;
        if (GlslType::Equals(pa, pb)) continue;
        if (GlslType::Equals(pa, argument)) {
            better = true;
            continue;
        }
        if (GlslType::Equals(pb, argument)) return false;
        if ((argument->basicType == kBasicFloat && pa->basicType == kBasicDouble) ||
            (pa->basicType == kBasicFloat && pb->basicType == kBasicDouble)) {
            better = true;
        }
    }
    return better;
}

using ConvertsFn = bool (*)(const GlslType* source, const GlslType* target);

// Whether every argument of the call passes its parameter: `in` arguments
// convert to the parameter, `out` parameters to the argument, `inout` both
// ways (so under the 1.20 rules an `inout` argument has the parameter's type,
// while other arguments of the call may still convert).
bool Matches(const GlslFunction* call, const GlslFunction* candidate, ConvertsFn converts) {
    if (candidate->parameters.size() != call->parameters.size()) return false;
    for (size_t i = 0; i < call->parameters.size(); ++i) {
        const GlslType* argument = call->parameters[i].type;
        const GlslType* parameter = candidate->parameters[i].type;
        const int32_t q = parameter->qualifier;
        if (IsInParameter(q)) {
            if (!converts(argument, parameter)) return false;
        } else if (q == kQualParamOut) {
            if (!converts(parameter, argument)) return false;
        } else if (q == kQualParamInOut) {
            if (!converts(argument, parameter) || !converts(parameter, argument)) return false;
        }
    }
    return true;
}

bool Matches400(const GlslFunction* call, const GlslFunction* candidate) {
    return Matches(call, candidate, GlslType::ConvertsImplicitlyTo);
}

bool Matches120(const GlslFunction* call, const GlslFunction* candidate) {
    return Matches(call, candidate, GlslType::ConvertsImplicitlyTo120);
}

}  // namespace

bool GlslSymbolLevel::FindOverloads(const GlslSymbolLevel* level, const char* mangled,
                                    Iterator* first, Iterator* last) {
    const char* paren = std::strchr(mangled, '(');
    if (paren == nullptr) return false;
    std::string prefix(mangled, static_cast<size_t>(paren - mangled) + 1);
    *first = level->symbols.lower_bound(prefix.c_str());
    prefix.back() = ')';
    *last = level->symbols.lower_bound(prefix.c_str());
    return *first != *last;
}

GlslFunction* GlslParseContext::FindFunctionExact(int32_t location, GlslFunction* prototype,
                                                  bool* foundInBuiltIns) {
    *foundInBuiltIns = false;
    const char* mangled = NameText(prototype->mangledName);
    GlslSymbol* symbol =
        GlslSymbolTable::FindResolvingBlockMembers(symbolTable, mangled, foundInBuiltIns, nullptr);
    if (symbol == nullptr) {
        if (builtinMode || compiler == nullptr) return nullptr;
        *foundInBuiltIns = true;
        symbol = DeclareBuiltin(NameText(prototype->name));
        if (symbol == nullptr) return nullptr;
    }
    GlslFunction* function = symbol->AsFunction();
    if (function == nullptr) {
        Error(location, "function name expected", NameText(prototype->name), "%s", "");
        return nullptr;
    }
    if (*foundInBuiltIns && !builtinMode &&
        !CheckSymbolVersion(location, NameText(prototype->name), function)) {
        return nullptr;
    }
    return function;
}

GlslFunction* GlslParseContext::ResolveOverload120(int32_t location, GlslFunction* prototype,
                                                   bool* builtIn) {
    const char* name = NameText(prototype->name);
    if (!builtinMode) {
        if (profile == 0 || (versionIndex == 0 && profile != 3)) {
            Error(location, "no matching overloaded function found - implicit conversion not allowed",
                  name, "%s", "");
            return nullptr;
        }
        if (versionIndex == 0 && profile == 3) {
            Warning(location, "implicit conversion is allowed from GLSL 1.20", name, "%s", "");
        }
    }
    *builtIn = false;
    const std::vector<GlslFunction*> candidates = Candidates(this, prototype, builtIn);
    GlslFunction* chosen = nullptr;
    for (GlslFunction* candidate : candidates) {
        if (candidate->mangledName != nullptr && prototype->mangledName != nullptr &&
            *candidate->mangledName == *prototype->mangledName) {
            continue;
        }
        if (!Matches120(prototype, candidate)) continue;
        if (chosen != nullptr) {
            Error(location, "ambiguous result of function search using implicit conversion", name,
                  "%s", "");
            return nullptr;
        }
        chosen = candidate;
    }
    if (chosen == nullptr) {
        Error(location, "no matching overloaded function found (using implicit conversion)", name,
              "%s", "");
        return nullptr;
    }
    if (chosen->isBuiltIn && !builtinMode && !CheckSymbolVersion(location, name, chosen)) {
        return nullptr;
    }
    return chosen;
}

GlslFunction* GlslParseContext::ResolveOverload400(int32_t location, GlslFunction* prototype,
                                                   bool* builtIn) {
    const char* name = NameText(prototype->name);
    *builtIn = false;
    const std::vector<GlslFunction*> candidates = Candidates(this, prototype, builtIn);
    if (candidates.empty()) {
        Error(location, "function name expected", name, "%s", "");
        return nullptr;
    }
    GlslFunction* best = nullptr;
    for (GlslFunction* candidate : candidates) {
        if (!Matches400(prototype, candidate)) continue;
        if (best == nullptr || IsBetterOverload(prototype, candidate, best)) best = candidate;
    }
    if (best == nullptr) {
        Error(location, "no matching overloaded function found (using implicit conversion)", name,
              "%s", "");
        return nullptr;
    }
    for (GlslFunction* candidate : candidates) {
        if (candidate == best || !Matches400(prototype, candidate)) continue;
        if (!IsBetterOverload(prototype, best, candidate)) {
            Error(location, "ambiguous result of function search using implicit conversion", name,
                  "%s", "");
            return nullptr;
        }
    }
    if (best->isBuiltIn && !builtinMode && !CheckSymbolVersion(location, name, best)) {
        return nullptr;
    }
    return best;
}

int GlslParseContext::CheckOperatorExtensions(int32_t location, int32_t op) {
    if (op < EOpFma || op > EOpEndStreamPrimitive) return 0;
    if (op == EOpEmitVertex || op == EOpEndPrimitive) return 0;
    const bool packing = op >= EOpPackUnorm2x16 && op <= EOpUnpackDouble2x32;
    const int32_t desktopBound = packing ? 6 : 4;
    const bool recent = builtinMode || (profile != 0 && (versionIndex > desktopBound || profile == 3)) ||
                        (profile == 0 && versionIndex > 10);
    auto refuse = [&](const char* extension) {
        Error(location, "", extension, "%s", "extension is disabled or not available");
    };
    auto log = [&](const char* text) {
        MessageSink::AppendLocation(sink, kMessageError, text, location);
    };
    if (op == EOpFma || op == EOpFrexp || op == EOpLdexp) {
        const bool gpu5 = IsExtensionEnabled("GL_ARB_gpu_shader5");
        const bool fp64 = IsExtensionEnabled("GL_ARB_gpu_shader_fp64");
        if (recent) {
            if (!gpu5) refuse("GL_ARB_gpu_shader5");
            if (!fp64) refuse("GL_ARB_gpu_shader_fp64");
            return !gpu5 && !fp64 ? 1 : 0;
        }
        if (gpu5 || fp64) return 0;
        log("Operation requires GL_ARB_gpu_shader5,  GL_ARB_gpu_shader_fp64 or version 400.");
        return 1;
    }
    if (op == EOpPackHalf2x16 || op == EOpUnpackHalf2x16) {
        if (IsExtensionEnabled("GL_ARB_shading_language_packing")) return 0;
        if (recent) {
            refuse("GL_ARB_shading_language_packing");
        } else {
            log("Operation requires GL_ARB_shading_language_packing or version 410.");
        }
        return 1;
    }
    if (op == EOpPackDouble2x32 || op == EOpUnpackDouble2x32) {
        if (IsExtensionEnabled("GL_ARB_gpu_shader_fp64")) return 0;
        if (recent) {
            refuse("GL_ARB_gpu_shader_fp64");
        } else {
            log("Operation requires GL_ARB_gpu_shader_fp64 or version 400.");
        }
        return 1;
    }
    const bool gpu5 = IsExtensionEnabled("GL_ARB_gpu_shader5");
    if (recent) {
        if (gpu5) return 0;
        refuse("GL_ARB_gpu_shader5");
        return 1;
    }
    if (gpu5 || IsExtensionEnabled("GL_ARB_shading_language_packing")) return 0;
    log("Operation requires GL_ARB_gpu_shader5 or version 400.");
    return 1;
}

void GlslParseContext::IdentifyCallee(GlslCallRecord* record, GlslNode* callee, int32_t location) {
    *record = GlslCallRecord{};
    record->location = location;
    GlslType voidType;
    GlslType::Construct(&voidType, location, kBasicVoid, kQualTemporary, 1, 1, 0);
    auto fail = [&](const char* reason, const char* token) {
        Error(location, reason, token, "%s", "");
        MarkFailed();
    };
    if (GlslSymbolNode* symbol = callee != nullptr ? callee->AsSymbol() : nullptr) {
        const char* name = NameText(symbol->name);
        if (!symbolTable->builtInMode && symbolTable->levels.size() > 1 &&
            CheckReservedName(location, name) != 0) {
            MarkFailed();
        }
        if (symbol->type.subroutineFunction == nullptr) {
            record->prototype = PoolNew<GlslFunction>(symbol->name, &voidType, EOpNull, false);
        } else if (!symbol->type.IsArray()) {
            record->prototype = PoolNew<GlslFunction>(NewPoolString(""), &voidType, EOpNull, true);
            record->object = callee;
            record->subroutineFunction = symbol->type.subroutineFunction;
        } else {
            fail("array requires index to make call", name);
        }
        return;
    }
    if (GlslUnaryNode* unary = callee != nullptr ? callee->AsUnary() : nullptr) {
        if (unary->op == EOpArrayLength) {
            record->prototype =
                PoolNew<GlslFunction>(NewPoolString(""), &voidType, EOpArrayLength, false);
            record->object = unary->operand;
        } else {
            fail("method expression must be .length()", "");
        }
        return;
    }
    if (GlslBinaryNode* binary = callee != nullptr ? callee->AsBinary() : nullptr) {
        // The index chain of the element, innermost index last.
        std::vector<GlslBinaryNode*> chain;
        GlslNode* base = callee;
        while (GlslBinaryNode* index = base != nullptr ? base->AsBinary() : nullptr) {
            if (index->op != EOpIndexDirect && index->op != EOpIndexIndirect) break;
            chain.insert(chain.begin(), index);
            base = index->left;
        }
        GlslSymbolNode* array = base != nullptr ? base->AsSymbol() : nullptr;
        const size_t dimensions = array != nullptr && array->type.arraySizes != nullptr
                                      ? array->type.arraySizes->size()
                                      : 0;
        if (array == nullptr || array->type.basicType != kBasicSubroutine ||
            chain.size() != dimensions) {
            fail("binary-expression function call can only be subroutine array dereference", "");
            return;
        }
        record->prototype = PoolNew<GlslFunction>(NewPoolString(""), &voidType, EOpNull, true);
        record->subroutineFunction = array->type.subroutineFunction;
        record->object = callee;
        if (chain.size() == 1) return;
        // An element of an array of arrays is called through its place in
        // the flattened array: ((i0 * n1 + i1) * n2 + i2) ..., in int.
        auto asInt = [&](GlslNode* index) -> GlslNode* {
            GlslTypedNode* typed = index != nullptr ? index->AsTyped() : nullptr;
            if (typed == nullptr || typed->type.basicType != kBasicUint) return index;
            return TreeBuilder::AddUnaryMath(treeBuilder, EOpConstructInt, index, location);
        };
        GlslNode* flat = asInt(chain[0]->right);
        for (size_t k = 1; k < chain.size() && flat != nullptr; ++k) {
            GlslNode* size = MakeIntConstant((*array->type.arraySizes)[k], location);
            flat = TreeBuilder::AddBinaryMath(treeBuilder, EOpMul, flat, size, location);
            GlslNode* next = asInt(chain[k]->right);
            flat = flat != nullptr && next != nullptr
                       ? TreeBuilder::AddBinaryMath(treeBuilder, EOpAdd, flat, next, location)
                       : nullptr;
        }
        if (flat == nullptr) {
            fail("binary-expression function call can only be subroutine array dereference", "");
            return;
        }
        auto* element = PoolNew<GlslBinaryNode>(
            callee->sourceLoc, flat->AsConstant() != nullptr ? EOpIndexDirect : EOpIndexIndirect);
        element->left = array;
        element->right = flat;
        GlslType::CopyConstruct(&element->type, &binary->type);
        record->object = element;
        return;
    }
    fail("function call must be identifier, type, subroutine, or .length()", "");
}

GlslNode* GlslParseContext::HandleFunctionCall(GlslCallRecord* call) {
    GlslFunction* prototype = call->prototype;
    const int32_t loc = call->location;
    if (prototype == nullptr) return FailedPlaceholder(this, loc);
    call->prototype = nullptr;
    TreeBuilder* b = treeBuilder;
    const int32_t argumentsLoc = call->arguments != nullptr ? call->arguments->sourceLoc : loc;

    // .length()
    if (prototype->op == EOpArrayLength) {
        if (!builtinMode && profile == 0 && versionIndex < 11) {
            Error(loc, "operator not available in current GLSL version", "length()", "%s", "");
            return FailedPlaceholder(this, loc);
        }
        GlslNode* length = ResolveLength(call, NameText(prototype->name));
        return length != nullptr ? length : Placeholder(loc);
    }

    // A call through a subroutine variable.
    if (call->subroutineFunction != nullptr) {
        GlslFunction* type = call->subroutineFunction;
        const bool matches = type->mangledName != nullptr && prototype->mangledName != nullptr &&
                             *type->mangledName == *prototype->mangledName;
        if (!matches) {
            Error(loc, "variable function call requires signature to match variable type", "",
                  "%s", "");
            MarkFailed();
        }
        std::vector<GlslNode*> args = ArgumentsOf(call->arguments, prototype->parameters.size());
        auto* node = PoolNew<GlslAggregateNode>(loc, EOpSubroutineCall);
        for (GlslNode* a : args) node->children.push_back(a);
        node->children.push_back(call->object);
        GlslTypedNode::SetType(node, &type->returnType);
        node->isUserFunctionCall = 1;
        if (type->mangledName != nullptr) {
            node->name.assign(type->mangledName->data(), type->mangledName->size());
        }
        if (matches) {
            for (size_t i = 0; i < type->parameters.size() && i < args.size(); ++i) {
                const int32_t q = type->parameters[i].type->qualifier;
                if ((q == kQualParamOut || q == kQualParamInOut) &&
                    CheckLValue(args[i]->sourceLoc, "assign", args[i]) != 0) {
                    Error(argumentsLoc, "l-value required for 'out' parameter", "", "%s", "");
                    MarkFailed();
                }
                node->parameterQualifiers.push_back(q);
            }
        }
        return node;
    }

    // A constructor.
    if (prototype->op != 0) {
        if (CheckConstructorArguments(loc, call->arguments, prototype) != 0) {
            MarkFailed();
            auto* node = PoolNew<GlslAggregateNode>(loc, prototype->op);
            GlslTypedNode::SetType(node, &prototype->returnType);
            return node;
        }
        return BuildConstructor(call->arguments, prototype, loc);
    }

    // An ordinary call.
    const char* calledName = NameText(prototype->name);
    bool builtIn = false;
    GlslFunction* function = FindFunctionExact(loc, prototype, &builtIn);
    if (function == nullptr) {
        const bool rules400 = CheckMinimumVersion(6, 13, 0) != 2 ||
                              IsExtensionEnabled("GL_ARB_gpu_shader5") ||
                              IsExtensionEnabled("GL_ARB_gpu_shader_fp64");
        function = rules400 ? ResolveOverload400(loc, prototype, &builtIn)
                            : ResolveOverload120(loc, prototype, &builtIn);
        if (function == nullptr) return FailedPlaceholder(this, loc);
    }
    builtIn = builtIn || function->isBuiltIn;
    std::vector<GlslNode*> args = ArgumentsOf(call->arguments, prototype->parameters.size());
    GlslNode* result = nullptr;
    int32_t highestPrecision = 0;
    if (builtIn && function->op != 0) {
        const int32_t op = function->op;
        if (CheckOperatorExtensions(loc, op) != 0) MarkFailed();
        // The result's precision, when its node has none, is the highest of
        // the arguments' as passed.
        for (GlslNode* argument : args) {
            const GlslTypedNode* typed = Typed(argument);
            if (typed != nullptr && typed->type.precision > highestPrecision)
                highestPrecision = typed->type.precision;
        }
        const size_t n = function->parameters.size();
        // modf, frexp and the carry and extended products write their out
        // arguments: a constant there is refused as for any call, and the
        // call is not folded into it.
        bool writable = true;
        for (size_t i = 0; i < n && i < args.size(); ++i) {
            const int32_t q = function->parameters[i].type->qualifier;
            if ((q == kQualParamOut || q == kQualParamInOut) &&
                CheckLValue(args[i]->sourceLoc, "assign", args[i]) != 0) {
                Error(argumentsLoc,
                      q == kQualParamOut ? "Constant value cannot be passed for 'out' parameters."
                                         : "Constant value cannot be passed for 'inout' parameters.",
                      "Error", "%s", "");
                writable = false;
            }
        }
        if (!writable) {
            result = FailedPlaceholder(this, loc);
        } else if (n >= 1 && !args.empty() && CheckInterpolationArgument(loc, op, args[0]) != 0) {
            result = FailedPlaceholder(this, loc);
        } else if (n == 1 && args.size() == 1 && CheckStreamArgument(loc, op, args[0]) != 0) {
            result = FailedPlaceholder(this, loc);
        } else {
            const char* format = nullptr;
            if (n == 1 && args.size() == 1) {
                result = TreeBuilder::AddBuiltInUnaryCall(b, function, args[0], loc);
                format = "built in unary operator function.  Type: %s";
            } else if (n == 2 && args.size() == 2) {
                result = TreeBuilder::AddBuiltInBinaryCall(b, function, args[0], args[1], loc);
                format = "built in binary operator function.  Type: %s";
            } else {
                result = TreeBuilder::AddBuiltInCall(b, call->arguments, function, loc);
                format = "built in function function.  Type: %s";
            }
            if (result == nullptr) {
                GlslTypedNode* typed = Typed(call->arguments);
                const PoolString* text =
                    typed != nullptr ? GlslType::GetCompleteString(&typed->type) : nullptr;
                Error(argumentsLoc, " wrong operand type", "Internal Error", format,
                      NameText(text));
                result = FailedPlaceholder(this, loc);
            }
        }
    } else {
        auto* node = PoolNew<GlslAggregateNode>(loc, EOpFunctionCall);
        for (GlslNode* a : args) node->children.push_back(a);
        node->isUserFunctionCall = builtIn ? 0 : 1;
        if (function->mangledName != nullptr) {
            node->name.assign(function->mangledName->data(), function->mangledName->size());
        }
        GlslAggregateNode* sequence = nullptr;
        for (size_t i = 0; i < function->parameters.size() && i < node->children.size(); ++i) {
            GlslNode* argument = node->children[i];
            const GlslType* parameter = function->parameters[i].type;
            GlslTypedNode* typed = Typed(argument);
            const int32_t q = parameter->qualifier;
            const bool differs = typed == nullptr || typed->type.basicType != parameter->basicType;
            if (q == kQualParamInOut) {
                if (CheckLValue(argument->sourceLoc, "assign", argument) != 0) {
                    Error(argumentsLoc, "Constant value cannot be passed for 'inout' parameters.",
                          "Error", "%s", "");
                    MarkFailed();
                }
                if (differs) {
                    Error(argumentsLoc, "Wrong prameter type - no implicit conversion for inout.",
                          "Error", "%s", "");
                    MarkFailed();
                }
            } else if (q == kQualParamOut) {
                if (CheckLValue(argument->sourceLoc, "assign", argument) != 0) {
                    Error(argumentsLoc, "Constant value cannot be passed for 'out' parameters.",
                          "Error", "%s", "");
                    MarkFailed();
                } else if (differs && typed != nullptr) {
                    // The call writes a temporary of the parameter's type,
                    // which is then assigned (converted) to the argument.
                    auto* temporary = PoolNew<GlslVariable>(NewPoolString(""), parameter);
                    temporary->type.qualifier = kQualTemporary;
                    temporary->uniqueId = ++symbolTable->uniqueIdCounter;
                    temporary->isBuiltIn = symbolTable->levels.size() <= 1 ? 1 : 0;
                    GlslSymbolNode* symbol =
                        TreeBuilder::AddSymbol(b, temporary->uniqueId, temporary->name,
                                               &temporary->type, argument->sourceLoc);
                    node->children[i] = symbol;
                    if (sequence == nullptr) {
                        sequence = PoolNew<GlslAggregateNode>(loc, EOpSequence);
                        sequence->children.push_back(node);
                    }
                    GlslNode* copy = TreeBuilder::AddAssignment(b, EOpAssign, argument, symbol,
                                                                argument->sourceLoc);
                    if (copy != nullptr) sequence->children.push_back(copy);
                }
            } else if (differs) {
                GlslNode* converted = TreeBuilder::AddConversion(b, EOpFunctionCall, parameter,
                                                                 argument);
                if (converted == nullptr) {
                    Error(argumentsLoc, "Parameter cannot be converted to the expected type.",
                          "Error", "%s", "");
                    MarkFailed();
                    break;
                }
                node->children[i] = converted;
            }
            node->parameterQualifiers.push_back(q);
            if (typed != nullptr && typed->type.precision > highestPrecision) {
                highestPrecision = typed->type.precision;
            }
        }
        for (size_t i = 0; i < node->children.size(); ++i) {
            GlslTypedNode* typed = Typed(node->children[i]);
            if (typed == nullptr || typed->type.precision != 0) continue;
            // With no precision among the arguments either, an argument is
            // evaluated at that of the formal parameter consuming it.
            typed->type.precision = highestPrecision != 0 || i >= function->parameters.size()
                                        ? highestPrecision
                                        : function->parameters[i].type->precision;
        }
        GlslTypedNode::SetType(node, &function->returnType);
        node->type.qualifier = kQualTemporary;
        if (sequence != nullptr) {
            sequence->op = EOpCallCopyBack;
            GlslTypedNode::SetType(sequence, &function->returnType);
            sequence->type.qualifier = kQualTemporary;
            result = sequence;
        } else {
            result = node;
        }
    }

    // The result's type, and the checks of the image, sampling and buffer
    // built-ins.
    const int32_t kind = builtIn ? BuiltinFunctionKind(calledName) : 0;
    GlslTypedNode* typed = Typed(result);
    if (typed != nullptr && result->AsConstant() == nullptr) {
        const bool wasConst = typed->type.qualifier == kQualConst;
        int32_t precision = typed->type.precision;
        GlslAggregateNode* aggregate = result->AsAggregate();
        if (kind == kBuiltinKindSampling && aggregate != nullptr &&
            !aggregate->children.empty()) {
            GlslTypedNode* first = Typed(aggregate->children[0]);
            precision = first != nullptr ? first->type.precision : 0;
        }
        const int32_t resultLoc = typed->type.sourceLoc;
        GlslTypedNode::SetType(typed, &function->returnType);
        typed->type.qualifier = wasConst ? kQualConst : kQualTemporary;
        typed->type.sourceLoc = resultLoc;
        typed->type.precision = precision != 0 ? precision : highestPrecision;
    }
    if (kind == kBuiltinKindAtomicMemory && !args.empty() &&
        !IsBufferSharedOrInParameter(args[0])) {
        Error(argumentsLoc, "first argument should be shared or buffer", calledName, "%s", "");
        MarkFailed();
    }
    if (builtIn && !args.empty()) {
        GlslTypedNode* first = Typed(args[0]);
        const std::string name = calledName;
        if (first != nullptr) {
            const GlslType& image = first->type;
            if (name == "imageLoad" && ((image.memoryQualifiers & kMemoryWriteonly) != 0 ||
                                        image.imageFormat == 0)) {
                Error(argumentsLoc,
                      "imageLoad function cannot access the image defined without layout format "
                      "qualifier or with writeonly memory qualifier",
                      "", "%s", "");
                MarkFailed();
            } else if (name == "imageStore" && (image.memoryQualifiers & kMemoryReadonly) != 0) {
                Error(argumentsLoc,
                      "imageStore function cannot access the image with readonly memory qualifier",
                      "", "%s", "");
                MarkFailed();
            } else if (name.compare(0, 11, "imageAtomic") == 0) {
                if (image.imageFormat != kImageFormatR32i && image.imageFormat != kImageFormatR32ui) {
                    Error(argumentsLoc,
                          "imageAtomic* functions can only operate on r32u or r32ui image formats.",
                          "", "%s", "");
                    MarkFailed();
                }
                if ((image.memoryQualifiers & (kMemoryReadonly | kMemoryWriteonly)) != 0) {
                    Error(argumentsLoc,
                          "imageAtomic* functions cannot only operate on readonly nor writeonly "
                          "images.",
                          "", "%s", "");
                    MarkFailed();
                }
            }
        }
    }
    return result;
}
