#include "OpenGL/source/core/glsl/builtin_tables.h"

#include <new>

void InitBuiltinSignatureTable(BuiltinOperationTables* tables) {
    new (&tables->signaturesByName) std::map<std::string, int32_t>();
    new (&tables->signaturesById) std::map<int32_t, std::string>();
}

void InitBuiltinOperationMapA(std::map<int32_t, BuiltinOperationInfo>* map) {
    new (map) std::map<int32_t, BuiltinOperationInfo>();
}

void InitBuiltinOperationMapB(std::map<int32_t, BuiltinOperationInfo>* map) {
    new (map) std::map<int32_t, BuiltinOperationInfo>();
}
