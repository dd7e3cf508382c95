#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"

#include <cstring>

namespace {

int32_t g_table[kOperationCodeCount];
int32_t g_unsignedTable[kOperationCodeCount];
bool g_tablesFilled = false;

}  // namespace

void FillOperationOpcodeTables() {
    if (g_tablesFilled) return;
    std::memset(g_table, 0, sizeof g_table);
#define OPERATION_OPCODE(group, code, opcode) \
    if (#group[0] == 'A') g_table[code] = opcode;
#include "OpenGL/source/core/glsl/codegen/operation_opcodes.def"
#undef OPERATION_OPCODE
    std::memcpy(g_unsignedTable, g_table, sizeof g_table);
    g_unsignedTable[61] = 214;
#define OPERATION_OPCODE(group, code, opcode) \
    if (#group[0] == 'B') g_table[code] = opcode;
#include "OpenGL/source/core/glsl/codegen/operation_opcodes.def"
#undef OPERATION_OPCODE
    g_tablesFilled = true;
}

int32_t OperationOpcode(int32_t code) {
    return code >= 0 && code < kOperationCodeCount ? g_table[code] : 0;
}

int32_t UnsignedOperationOpcode(int32_t code) {
    return code >= 0 && code < kOperationCodeCount ? g_unsignedTable[code] : 0;
}
