// The built-in function table: every overload's prototype text and operator,
// in groups that share one stage set and one pair of availability conditions.
#pragma once

#include <cstdint>

struct BuiltinFunctionRow;

enum BuiltinGroupForm : int32_t {
    kBuiltinGroupTable = 0,
    kBuiltinGroupArray = 1,
    kBuiltinGroupSingle = 2,
};

struct BuiltinFunctionGroup {
    int32_t number;
    int32_t form;
    int32_t stageMask;
    int32_t rows;
    int32_t desktop[3];  // introduced, deprecated, removed (version indices)
    const char* desktopExtensions;  // names separated by '|'
    int32_t es[3];
    const char* esExtensions;
};

// The rows of every group, in registration order; the groups in order.
const BuiltinFunctionRow* BuiltinFunctionRows(int* count);
const BuiltinFunctionGroup* BuiltinFunctionGroups(int* count);

// What a call of the built-in function `name` asks of the front end beyond
// overload resolution: kBuiltinKindSampling, the result takes the precision
// of its first argument (the sampler); kBuiltinKindAtomicMemory, the first
// argument must lie in buffer or shared storage; 0, nothing.
enum BuiltinFunctionKindCode : int32_t {
    kBuiltinKindSampling = 6,
    kBuiltinKindAtomicMemory = 9,
};
int32_t BuiltinFunctionKind(const char* name);
