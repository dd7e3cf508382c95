// The semantic value of every grammar symbol. Its first field is the source
// location; a reduction starts from the value of the first right-hand symbol.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

class GlslFunction;
class GlslNode;
class GlslSymbol;

struct ParserValue {
    int32_t line;
    // Token part.
    PoolString* string;
    union {
        int32_t intValue;
        double doubleValue;
        uint8_t boolValue;
    };
    GlslSymbol* symbol;
    // Operator part.
    int32_t op;
    // Node part.
    GlslNode* node;
    GlslNode* node2;
    // Type part (also array holders and the qualifier part of a declaration).
    GlslType* type;
    GlslType* qualifier;
    PoolVector<GlslType*>* typeList;
    // Type-specifier part.
    int32_t basicType;
    uint8_t columns;
    uint8_t rows;
    GlslType* userType;
    // Function part.
    GlslFunction* function;
    GlslFunction* subroutineTypeFunction;
    uint8_t subroutineDefinition;
    uint8_t subroutineTypeDecl;
    uint8_t redefinesBuiltIn;
    GlslNode* callee;
    // Parameter part.
    GlslType* parameterType;
    PoolString* parameterName;
};
