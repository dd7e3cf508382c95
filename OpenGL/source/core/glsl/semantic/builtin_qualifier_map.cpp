#include "OpenGL/source/core/glsl/semantic/builtin_qualifier_map.h"

namespace {

std::map<int32_t, BuiltinQualifierRows>* g_map = nullptr;

struct QualifierRow {
    int32_t stage;
    const char* name;
    int32_t code;
};

constexpr QualifierRow kRows[] = {
#define BUILTIN_QUALIFIER(stage, name, code) {stage, name, code},
#include "OpenGL/source/core/glsl/semantic/builtin_qualifiers.inc"
#undef BUILTIN_QUALIFIER
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 119);

// Made at library load, gone at unload.
struct MapLifetime {
    MapLifetime() { InitBuiltinQualifierMap(1); }
    ~MapLifetime() { InitBuiltinQualifierMap(0); }
} g_lifetime;

}  // namespace

void InitBuiltinQualifierMap(int mode) {
    if (mode == 1 && g_map == nullptr) {
        g_map = new std::map<int32_t, BuiltinQualifierRows>();
    } else if (mode == 0) {
        delete g_map;
        g_map = nullptr;
    }
}

BuiltinQualifierRows* GetBuiltinQualifierMap(int32_t stage) {
    if (g_map == nullptr) InitBuiltinQualifierMap(1);
    return &(*g_map)[stage];
}

void FillBuiltinQualifierMap() {
    for (const QualifierRow& row : kRows) (*GetBuiltinQualifierMap(row.stage))[row.name] = row.code;
}

void ApplyBuiltinQualifiers(int32_t stage, GlslSymbolLevel* level) {
    const BuiltinQualifierRows* rows = GetBuiltinQualifierMap(stage);
    for (auto& [name, symbol] : level->symbols) {
        GlslVariable* variable = symbol->AsVariable();
        if (variable == nullptr || variable->name == nullptr) continue;
        auto row = rows->find(variable->name->c_str());
        if (row != rows->end()) variable->type.qualifier = row->second;
    }
}
