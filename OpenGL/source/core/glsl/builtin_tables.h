// The process-wide tables of GLSL built-in functions and operations.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Operation class and operand counts of one built-in operation code.
struct BuiltinOperationInfo {
    int32_t operationClass;
    int32_t operandCount;
    int32_t resultCount;
};

struct BuiltinOperationTables {
    // The built-in function signature table: signature text to function id,
    // and function id to signature text.
    std::map<std::string, int32_t> signaturesByName;
    std::map<int32_t, std::string> signaturesById;
    std::map<int32_t, BuiltinOperationInfo> operationsA;
    std::map<int32_t, BuiltinOperationInfo> operationsB;
};

// Construct the maps in place inside a zeroed record.
void InitBuiltinSignatureTable(BuiltinOperationTables* tables);
void InitBuiltinOperationMapA(std::map<int32_t, BuiltinOperationInfo>* map);
void InitBuiltinOperationMapB(std::map<int32_t, BuiltinOperationInfo>* map);
