// Built-in function overloads: one prototype text per overload, with the
// operator code its function symbol receives, registered group by group.
#include <cstring>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/builtin_functions.h"
#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"

namespace {

constexpr BuiltinFunctionRow kFunctionRows[] = {
#define BUILTIN_FUNCTION(group, name, text, op) {name, text, op},
#include "OpenGL/source/core/glsl/semantic/builtin_function_rows.inc"
#undef BUILTIN_FUNCTION
};

constexpr BuiltinFunctionGroup kFunctionGroups[] = {
#define BUILTIN_FUNCTION_GROUP(group, form, mask, rows, di, dd, dr, dx, ei, ed, er, ex) \
    {group, form, mask, rows, {di, dd, dr}, dx, {ei, ed, er}, ex},
#include "OpenGL/source/core/glsl/semantic/builtin_function_groups.inc"
#undef BUILTIN_FUNCTION_GROUP
};

constexpr int RowTotal() {
    int total = 0;
    for (const BuiltinFunctionGroup& g : kFunctionGroups) total += g.rows;
    return total;
}
static_assert(RowTotal() == sizeof(kFunctionRows) / sizeof(kFunctionRows[0]));

}  // namespace

const BuiltinFunctionRow* BuiltinFunctionRows(int* count) {
    *count = static_cast<int>(sizeof(kFunctionRows) / sizeof(kFunctionRows[0]));
    return kFunctionRows;
}

const BuiltinFunctionGroup* BuiltinFunctionGroups(int* count) {
    *count = static_cast<int>(sizeof(kFunctionGroups) / sizeof(kFunctionGroups[0]));
    return kFunctionGroups;
}

int32_t BuiltinFunctionKind(const char* name) {
    static const char* const kAtomicMemory[] = {"atomicAdd", "atomicMin",      "atomicMax",
                                                "atomicAnd", "atomicOr",       "atomicXor",
                                                "atomicExchange", "atomicCompSwap"};
    for (const char* atomic : kAtomicMemory) {
        if (std::strcmp(name, atomic) == 0) return kBuiltinKindAtomicMemory;
    }
    // Sampling, fetch, gather and level-of-detail queries; the size and
    // level-count queries answer integers of their own precision.
    auto startsWith = [name](const char* prefix) {
        return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
    };
    if (startsWith("textureSize") || startsWith("textureQueryLevels")) return 0;
    if (startsWith("texture") || startsWith("shadow") || startsWith("texelFetch")) {
        return kBuiltinKindSampling;
    }
    return 0;
}

void AddBuiltinFunctions(BuiltinRegistry* registry) {
    const BuiltinFunctionRow* row = kFunctionRows;
    for (const BuiltinFunctionGroup& g : kFunctionGroups) {
        const VersionCondition desktop = MakeVersionCondition(
            g.desktop[0], g.desktop[1], g.desktop[2], g.desktopExtensions);
        const VersionCondition es =
            MakeVersionCondition(g.es[0], g.es[1], g.es[2], g.esExtensions);
        if (g.form == kBuiltinGroupTable) {
            BuiltinRegistry::AddFunctionRows(registry, row, g.rows, g.stageMask, desktop, es);
        } else {
            // Groups built one decl at a time (an array of decls, or one).
            auto** decls =
                static_cast<BuiltinDecl**>(PoolAllocateOrThrow(sizeof(BuiltinDecl*) * g.rows));
            for (int i = 0; i < g.rows; ++i) {
                decls[i] = PoolNew<BuiltinFunctionDecl>(row[i].name, row[i].text, row[i].op);
            }
            if (g.form == kBuiltinGroupArray) {
                BuiltinRegistry::AddAll(registry, decls, g.rows, g.stageMask, desktop, es);
            } else {
                BuiltinRegistry::Add(registry, decls[0], g.stageMask, desktop, es);
            }
        }
        row += g.rows;
    }
}
