// The semantic actions of the grammar's productions, called by the parser
// with the values of the right-hand symbols.
#pragma once

#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/frontend/parser_value.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

using V = ParserValue;

int glslparse_lex(ParserValue* value, GlslParseContext* context);
void glslparse_error(GlslParseContext* context, const char* message);

void ClearValue(V* v);
GlslNode* SequenceOf(GlslNode* node);

// Expressions.
void ActVariableIdentifier(GlslParseContext* c, V* out, V* id);
void ActLiteral(GlslParseContext* c, V* out, V* token, int32_t basicType);
void ActIndex(GlslParseContext* c, V* out, V* base, V* bracket, V* index);
void ActFieldSelection(GlslParseContext* c, V* out, V* base, V* dot, V* field);
void ActIncDec(GlslParseContext* c, V* out, V* operand, int32_t loc, int32_t op, const char* text);
void ActIntegerExpression(GlslParseContext* c, V* expression);
void ActFunctionCall(GlslParseContext* c, V* out, V* call);
// The call node of a user function with `args`, converted to its parameters.
GlslAggregateNode* BuildUserCall(GlslParseContext* c, GlslFunction* target,
                                 const std::vector<GlslNode*>& args, int32_t loc);
void ActFirstArgument(GlslParseContext* c, V* out, V* header, V* argument);
void ActNextArgument(GlslParseContext* c, V* out, V* list, V* comma, V* argument);
void ActConstructorIdentifier(GlslParseContext* c, V* out, V* type);
void ActCalleeIdentifier(GlslParseContext* c, V* out, V* postfix);
void ActUnary(GlslParseContext* c, V* out, V* op, V* operand);
void ActBinary(GlslParseContext* c, V* out, V* left, V* op, V* right, int32_t code,
               const char* text);
void ActConditional(GlslParseContext* c, V* out, V* condition, V* question, V* t, V* f);
void ActAssign(GlslParseContext* c, V* out, V* left, V* op, V* right);
void ActComma(GlslParseContext* c, V* out, V* left, V* comma, V* right);

// Declarations.
void ActPrototypeDeclaration(GlslParseContext* c, V* out, V* prototype);
void ActInvariantIdentifier(GlslParseContext* c, V* out, V* id);
void ActPrecise(GlslParseContext* c, V* out, V* keyword, V* id);
void ActPreciseIdentifier(GlslParseContext* c, V* id);
void ActPrototype(GlslParseContext* c, V* out, V* declarator, V* paren);
void ActAddParameter(GlslParseContext* c, V* out, V* parameter, int32_t loc, bool first);
void ActFunctionHeader(GlslParseContext* c, V* out, V* type, V* id);
void ActSubroutineDefinitionHeader(GlslParseContext* c, V* out, V* list, V* type, V* id);
void ActSubroutineTypeHeader(GlslParseContext* c, V* out, V* type, V* id);
void ActSubroutineTypeList(GlslParseContext* c, V* out, V* list, V* name);
void ActParameter(GlslParseContext* c, V* out, V* type, V* id, V* array);
void ActSingleAsList(GlslParseContext* c, V* out, V* single);
void ActListDeclarator(GlslParseContext* c, V* out, V* list, V* id, V* array, V* initializer,
                       int32_t assignLoc);
void ActTypeOnlyDeclaration(GlslParseContext* c, V* out, V* type);
void ActDeclarator(GlslParseContext* c, V* out, V* type, V* id, V* array, V* initializer,
                   int32_t assignLoc);
void ActFullySpecifiedType(GlslParseContext* c, V* out, V* qualifiers, V* specifier);

// Qualifiers and types.
void QualifierStart(V* out);
// The checks of a storage qualifier: the one stage that has it (-1: any),
// its version range (desktop from 1.10, deprecated from 1.30; ES only
// before 3.00) and whether only global declarations may carry it.
void ActStorageQualifierChecks(GlslParseContext* c, V* keyword, const char* token,
                               int32_t onlyStage, bool versionRange, bool globalOnly);
void ActInvariantDeclaration(GlslParseContext* c, V* out, V* semicolon);
// Layout identifiers of one or two stages (bit n: stage n).
enum LayoutStageMask : int32_t {
    kLayoutTessControl = 1 << 1,
    kLayoutTessEvaluation = 1 << 2,
    kLayoutGeometry = 1 << 3,
    kLayoutFragment = 1 << 4,
    kLayoutCompute = 1 << 5,
};
// Reports a layout identifier used outside its stages; false then.
bool ActLayoutStage(GlslParseContext* c, V* token, int32_t stageMask, const char* text);
void ActLayoutTriangles(GlslParseContext* c, V* out, V* token);
void ActLayoutDepth(GlslParseContext* c, V* out, V* token, int32_t code, const char* text);
void ActFragCoordConvention(GlslParseContext* c, V* token, bool originUpperLeft);
void ActMergeQualifiers(GlslParseContext* c, V* out, V* left, V* right);
void ActMergeLayoutQualifiers(GlslParseContext* c, V* out, V* left, V* right);
void ActLayoutNumber(GlslParseContext* c, V* out, const char* field, V* number);
void ActTypeWithArray(GlslParseContext* c, V* out, V* type, V* array);
void ActArraySize(GlslParseContext* c, V* out, V* previous, V* size);
void ActSpecifierType(GlslParseContext* c, V* out, V* specifier);
void BasicSpecifier(V* out, V* token, int32_t basicType, int32_t columns, int32_t rows);
void ActTypeNameSpecifier(GlslParseContext* c, V* out, V* name);
void ActStructSpecifier(GlslParseContext* c, V* out, V* keyword, V* name, V* members);
void ActBlockSpecifier(GlslParseContext* c, V* out, V* name, V* members);
void ActAppendMembers(GlslParseContext* c, V* out, V* list, V* more);
void ActAppendBlockMembers(GlslParseContext* c, V* out, V* list, V* more);
void ActMemberType(GlslParseContext* c, V* out, V* qualifiers, V* specifier);
void ActStructDeclaration(GlslParseContext* c, V* out, V* type, V* declarators);
void ActStructDeclarator(GlslParseContext* c, V* out, V* list, V* declarator);
void ActMemberName(GlslParseContext* c, V* out, V* id, V* array);
void ActInitializerList(GlslParseContext* c, V* out, V* list, int32_t loc);
void ActInitializerElement(GlslParseContext* c, V* out, V* list, V* element);
void ActPrecisionDeclaration(GlslParseContext* c, V* out, V* keyword, V* precision, V* type);

// Statements.
void ActCheckBool(GlslParseContext* c, int32_t loc, GlslNode* node);
void ActIf(GlslParseContext* c, V* out, V* keyword, V* condition, V* rest);
void ActConditionDeclaration(GlslParseContext* c, V* out, V* type, V* id, V* initializer,
                             int32_t assignLoc);
void ActSwitch(GlslParseContext* c, V* out, V* keyword, V* selector, V* body);
void ActCase(GlslParseContext* c, V* out, V* keyword, V* expression);
void ActFor(GlslParseContext* c, V* out, V* keyword, V* init, V* rest, V* body);
void ActJump(GlslParseContext* c, V* out, V* keyword, int32_t op, V* expression);
void ActTranslationUnit(GlslParseContext* c, V* out, V* unit, V* declaration);
void ActFunctionBodyStart(GlslParseContext* c, V* prototype);
void ActFunctionDefinition(GlslParseContext* c, V* out, V* prototype, V* body);
