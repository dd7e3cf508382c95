// The process-wide tables that tell the code emission pass which code
// generator operation lowers each operator and each built-in function call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "OpenGL/source/core/glsl/name_hash.h"

class GlslNode;
class GlslUnaryNode;
class GlslBinaryNode;
class GlslAggregateNode;
struct GlslType;

// Operation classes: which emit operation of the generator receives it.
enum OperationClass : int32_t {
    kClassUnaryOperation = 2,
    kClassBinaryOperation = 3,
    kClassTernaryOperation = 4,
    kClassBuiltinCall = 5,
    kClassSampling = 6,
    kClassLoweredOperation = 7,
    kClassAtomicCounter = 8,
    kClassAtomicMemory = 9,
    kClassBarrier = 10,
};

// Forms: how the visiting pass evaluates the operands.
enum OperationForm : int32_t {
    kFormPlain = 1,
    kFormAssign = 2,
    kFormCompoundAssign = 3,
    kFormCompare = 4,
    kFormSwizzle = 5,
    kFormIndexConstant = 6,
    kFormIndexExpression = 7,
    kFormMember = 8,
    kFormNoValue = 9,
    kFormShortCircuit = 10,
};

struct OperationDescriptor {
    int32_t operationCode = -1;
    int32_t form = 0;
    int32_t operationClass = 0;
    int32_t samplingVariant = 0;
    uint8_t flag = 0;  // sampling calls: the call carries a texel offset
    const GlslType* resultType = nullptr;
    GlslNode* constantArgument = nullptr;
};

struct OperationValues {
    int32_t form;
    int32_t operationClass;
    int32_t samplingVariant;
    uint8_t flag;
};

struct OperatorTable {
    std::map<int32_t, OperationDescriptor> entries;

    // The first descriptor given for a key stays.
    static void Add(OperatorTable* table, int32_t op, int32_t operationCode,
                    const OperationValues& values);
    // 0 and the entry with `resultType`, or 5 when the operator is absent.
    static int32_t Find(const OperatorTable* table, int32_t op, const GlslType* resultType,
                        OperationDescriptor* out);
};

struct BuiltinFunctionTable {
    OperatorTable aggregates;
    // By signature key; every built-in call the code emission pass meets is
    // looked up by its name.
    NameTable<OperationDescriptor> signatures;

    static void AddSignature(BuiltinFunctionTable* table, const std::string& key,
                             int32_t operationCode, const OperationValues& values);
};

struct BuiltinOperationTables {
    BuiltinFunctionTable functions;
    OperatorTable binary;
    OperatorTable unary;
};

// Each starts its maps empty and inserts the fixed rows; may throw
// std::bad_alloc.
void FillBuiltinFunctionTable(BuiltinFunctionTable* table);
void FillBinaryOperatorTable(OperatorTable* table);
void FillUnaryOperatorTable(OperatorTable* table);

// Constructs the maps inside zeroed storage and fills them; false, with the
// maps destroyed again, when memory runs out.
bool InitBuiltinOperationTables(BuiltinOperationTables* tables);

int32_t LookupUnaryOperation(const OperatorTable* table, const GlslUnaryNode* node,
                             OperationDescriptor* out);
int32_t LookupBinaryOperation(const OperatorTable* table, const GlslBinaryNode* node,
                              OperationDescriptor* out);
// Calls (operator 4) by their signature: a missing key answers 0 and leaves
// the descriptor alone; other operators by code, 5 when absent.
int32_t LookupAggregateOperation(const BuiltinFunctionTable* table, const GlslAggregateNode* node,
                                 OperationDescriptor* out);
