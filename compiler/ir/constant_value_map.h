// Two reference-counted maps of the IR passes: the registers known to hold a
// constant while one IR function is simplified (whole registers and each of
// the four components), and the register that already holds an expression.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/translate/bucket_hash_map.h"

class ConstantValueMap : public CompilerObject {
  public:
    ConstantValueMap() = default;
    virtual CompilerStatus Init();

    void FindValue(uint32_t reg, uint32_t* found, uint32_t* value) const;
    void FindComponentValue(uint32_t reg, uint32_t component, uint32_t* found,
                            uint32_t* value) const;
    CompilerStatus InsertValue(uint32_t reg, uint32_t value);

    int64_t referenceCount = 1;
    BucketHashMap wholeRegisters;
    BucketHashMap components[4];
};

CompilerStatus CreateConstantValueMap(ConstantValueMap** out);
void ReleaseConstantValueMap(ConstantValueMap** map);
// 2 for a component above 3; else 1, or 4 when out of memory.
CompilerStatus SetComponentValue(ConstantValueMap* map, uint32_t reg, uint32_t component,
                                 uint32_t value);

class ExpressionRegisterMap : public CompilerObject {
  public:
    ExpressionRegisterMap() = default;
    virtual CompilerStatus Init() { return kStatusOk; }

    int64_t referenceCount = 0;
    BucketHashMap entries;
};

CompilerStatus CreateExpressionRegisterMap(ExpressionRegisterMap** out);
void ReleaseExpressionRegisterMap(ExpressionRegisterMap** map);
uint32_t FindExpression(const ExpressionRegisterMap* map, uint32_t key, uint32_t* reg);
CompilerStatus AddExpression(ExpressionRegisterMap* map, uint32_t key, uint32_t reg);
