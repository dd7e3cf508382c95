#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"
#include "OpenGL/source/core/glsl/semantic/builtin_qualifier_map.h"

namespace {

constexpr int32_t kAllStages = 63;
constexpr int32_t kBuiltinStage = 6;

struct BuiltinTableRow {
    int kind;
    int32_t stageMask;
    int32_t desktop[3];
    const char* desktopExtensions;
    int32_t es[3];
    const char* esExtensions;
    const char* name;
    const char* text;
    const char* esText;
    const char* compatText;
    const char* needs;
    int32_t values[3];
    char letter;
};

constexpr BuiltinTableRow kVariableRows[] = {
#define BUILTIN_ITEM(kind, mask, di, dd, dr, dx, ei, ed, er, ex, name, text, es, compat, needs, \
                     v0, v1, v2, letter)                                                        \
    {kind, mask, {di, dd, dr}, dx,    {ei, ed, er}, ex,    name,                                \
     text, es,   compat,       needs, {v0, v1, v2}, letter},
#include "OpenGL/source/core/glsl/semantic/builtin_variables.inc"
#undef BUILTIN_ITEM
};
static_assert(sizeof(kVariableRows) / sizeof(kVariableRows[0]) == 215);

// A copy of `length` characters of `text` in the current pool.
const char* PoolText(const char* text, size_t length) {
    auto* copy = static_cast<char*>(PoolAllocateOrThrow(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

ExtensionMask MaskOfNames(const char* names) {
    ExtensionMask mask = 0;
    while (names != nullptr && *names != '\0') {
        const char* end = std::strchr(names, '|');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - names) : std::strlen(names);
        char name[96];
        if (length < sizeof(name)) {
            std::memcpy(name, names, length);
            name[length] = '\0';
            const int bit = FindExtensionBit(name);
            if (bit >= 0) mask |= ExtensionMask{1} << bit;
        }
        names = end != nullptr ? end + 1 : nullptr;
    }
    return mask;
}

VersionCondition Condition(const int32_t versions[3], const char* extensions) {
    return MakeVersionCondition(versions[0], versions[1], versions[2], extensions);
}

BuiltinDependency* DependenciesOf(const char* names) {
    BuiltinDependency* first = nullptr;
    BuiltinDependency** tail = &first;
    while (names != nullptr && *names != '\0') {
        const char* end = std::strchr(names, '|');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - names) : std::strlen(names);
        auto* node = PoolNew<BuiltinDependency>();
        node->name = PoolText(names, length);
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        names = end != nullptr ? end + 1 : nullptr;
    }
    return first;
}

// The decl of one table row for the API: constants formatted, the ES and
// non-core texts chosen; null for a row the API does not register.
BuiltinDecl* DeclOfRow(const BuiltinTableRow& row, const ContextApiInfo& api) {
    const bool nonCore = api.profile != 0;
    char buffer[80];
    const char* text = row.text;
    switch (row.kind) {
        case 0:
            FormatBuiltinText(buffer, sizeof(buffer), "const int %s=%d;", row.name, row.values[0]);
            text = PoolText(buffer, std::strlen(buffer));
            break;
        case 1:
            // The constructor form declares the same constant as a brace list.
            FormatBuiltinText(buffer, sizeof(buffer), "const %cvec3 %s=%cvec3(%d,%d,%d);",
                              row.letter, row.name, row.letter, row.values[0], row.values[1],
                              row.values[2]);
            text = PoolText(buffer, std::strlen(buffer));
            break;
        case 3:
            if (!nonCore) return nullptr;
            break;
        default:
            if (api.es && row.esText[0] != '\0') text = row.esText;
            if (nonCore && row.compatText[0] != '\0') text = row.compatText;
            break;
    }
    auto* decl = PoolNew<BuiltinVariableDecl>(row.name, text);
    decl->dependencies = DependenciesOf(row.needs);
    return decl;
}

// Runs the built-in parse context over one text; true when it parsed.
bool ParseBuiltinText(GlslCompiler* compiler, const char* text, int32_t stage) {
    GlslParseContext* context = compiler->builtinContext;
    context->language = stage;
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    const bool parsed = PaParseStrings(&text, &length, 1, context, 0) == 0;
    context->errorCount = 0;
    context->warningCount = 0;
    context->failed = false;
    ClearCurrentPreprocessor();
    if (!parsed) {
        MessageSink::Append(&compiler->builtinMessages, "INTERNAL ERROR: ");
        MessageSink::Append(&compiler->builtinMessages, "Unable to parse built-ins");
        MessageSink::Append(&compiler->builtinMessages, "\n");
    }
    return parsed;
}

// A function text declares one symbol: it receives the decl's operator.
void StampOperator(const BuiltinDecl* decl, GlslSymbolLevel* level) {
    if (!decl->IsFunction()) return;
    const int32_t op = static_cast<const BuiltinFunctionDecl*>(decl)->op;
    if (op == 0 || level->symbols.empty()) return;
    if (GlslFunction* function = level->symbols.begin()->second->AsFunction()) function->op = op;
}

}  // namespace

int FormatBuiltinText(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    if (size > 0) buffer[size - 1] = '\0';
    return length;
}

void BuiltinRegistry::Add(BuiltinRegistry* registry, BuiltinDecl* decl, int32_t stageMask,
                          const VersionCondition& desktop, const VersionCondition& es) {
    registry->items[decl->name].push_back({decl, stageMask, desktop, es, 0});
    ++registry->count;
}

void BuiltinRegistry::AddFunctionRows(BuiltinRegistry* registry, const BuiltinFunctionRow* rows,
                                      int n, int32_t stageMask, const VersionCondition& desktop,
                                      const VersionCondition& es) {
    for (int i = 0; i < n; ++i) {
        auto* decl = PoolNew<BuiltinFunctionDecl>(rows[i].name, rows[i].text, rows[i].op);
        Add(registry, decl, stageMask, desktop, es);
    }
}

void BuiltinRegistry::AddAll(BuiltinRegistry* registry, BuiltinDecl* const* decls, int n,
                             int32_t stageMask, const VersionCondition& desktop,
                             const VersionCondition& es) {
    for (int i = 0; i < n; ++i) Add(registry, decls[i], stageMask, desktop, es);
}

GlslSymbol* BuiltinRegistry::Declare(BuiltinRegistry* registry, const char* name, int32_t stage,
                                     const ContextApiInfo& api) {
    auto found = registry->items.find(name);
    if (found == registry->items.end()) return nullptr;
    GlslSymbol* result = nullptr;
    // Declaring dependencies may add to other vectors, never to this one,
    // but its elements are read by index all the same.
    std::vector<BuiltinItem>& items = found->second;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].declared != 0 || (items[i].stageMask & (1 << stage)) == 0) continue;
        for (const BuiltinDependency* d = items[i].decl->dependencies; d != nullptr; d = d->next) {
            Declare(registry, d->name, stage, api);
        }
        result = DeclareBuiltinItem(&items[i], stage, api, registry->compiler);
        items[i].declared = 1;
    }
    return result;
}

void MergeBuiltinLevel(GlslSymbolLevel* destination, const GlslSymbolLevel* source) {
    for (const auto& [name, symbol] : source->symbols) {
        if (!GlslSymbolLevel::Insert(destination, symbol)) continue;
        GlslVariable* variable = symbol->AsVariable();
        // A precision written in the text stays; others take the level's
        // default for the basic type.
        if (variable != nullptr && variable->type.precision == 0 && variable->type.basicType >= 0 &&
            variable->type.basicType < kBasicTypeCount) {
            variable->type.precision = destination->defaultPrecision[variable->type.basicType];
        }
    }
}

void FillDependencyLevel(GlslSymbolLevel* level, const GlslSymbolTable* stageTable,
                         const BuiltinDependency* dependencies) {
    level->symbols.clear();
    for (const BuiltinDependency* d = dependencies; d != nullptr; d = d->next) {
        GlslSymbol* symbol =
            GlslSymbolTable::FindResolvingBlockMembers(stageTable, d->name, nullptr, nullptr);
        if (symbol != nullptr && GlslSymbolLevel::Find(level, d->name) == nullptr) {
            GlslSymbolLevel::Insert(level, symbol);
        }
    }
}

GlslSymbol* DeclareBuiltinItem(BuiltinItem* item, int32_t stage, const ContextApiInfo& api,
                               GlslCompiler* compiler) {
    int32_t mask = item->stageMask;
    if (api.es) {
        if (item->es.introduced == 13 && item->es.extensions == 0) return nullptr;
        mask &= ~(2 | 4 | 8);
        if (!api.es31) mask &= ~32;
    }
    PreprocessorState* outer = CurrentPreprocessor();
    ClearCurrentPreprocessor();
    CompilerPool* remembered = GetCurrentCompilerPool();
    SetCurrentCompilerPool(compiler->pool);
    GlslSymbolTable* table = &compiler->builtinSymbols;
    GlslSymbolLevel* dependencies = table->levels.back();
    dependencies->symbols.clear();
    GlslSymbolTable::PushLevel(table);
    GlslSymbolLevel* declared = table->levels.back();
    BuiltinDecl* decl = item->decl;
    GlslSymbol* result = nullptr;
    table->currentDesktop = item->desktop;
    table->currentEs = item->es;
    if (item->stageMask == kAllStages) {
        FillDependencyLevel(dependencies, &compiler->stageSymbols[0], decl->dependencies);
        if (ParseBuiltinText(compiler, decl->text, kBuiltinStage)) {
            StampOperator(decl, declared);
            for (int i = 0; i < kGlslStageCount; ++i) {
                if ((mask & (1 << i)) == 0) continue;
                MergeBuiltinLevel(compiler->stageSymbols[i].levels.front(), declared);
            }
            if (!decl->IsFunction()) result = GlslSymbolLevel::Find(declared, decl->name);
        }
    } else {
        for (int i = 0; i < kGlslStageCount; ++i) {
            if ((mask & (1 << i)) == 0) continue;
            FillDependencyLevel(dependencies, &compiler->stageSymbols[i], decl->dependencies);
            if (ParseBuiltinText(compiler, decl->text, i)) {
                if (i == stage && !decl->IsFunction()) {
                    result = GlslSymbolLevel::Find(declared, decl->name);
                }
                ApplyBuiltinQualifiers(i, declared);
                StampOperator(decl, declared);
                MergeBuiltinLevel(compiler->stageSymbols[i].levels.front(), declared);
            }
            declared->symbols.clear();
        }
    }
    dependencies->symbols.clear();
    GlslSymbolTable::PopLevel(table);
    SetCurrentCompilerPool(remembered);
    SetCurrentPreprocessor(outer);
    return result;
}

VersionCondition MakeVersionCondition(int32_t introduced, int32_t deprecated, int32_t removed,
                                      const char* extensions) {
    VersionCondition c = kNoVersionCondition;
    c.introduced = introduced;
    c.deprecated = deprecated;
    c.removed = removed;
    c.extensions = MaskOfNames(extensions);
    return c;
}

int BuildBuiltinRegistry(const ContextApiInfo& api, void*, GlslCompiler* compiler) {
    FillBuiltinQualifierMap();
    CompilerPool* remembered = GetCurrentCompilerPool();
    SetCurrentCompilerPool(compiler->pool);
    BuiltinRegistry* registry = compiler->registry;
    // The constants first (kinds 0 and 1), then the functions, then the
    // variables, uniforms and blocks.
    bool functionsAdded = false;
    for (const BuiltinTableRow& row : kVariableRows) {
        if (row.kind >= 2 && !functionsAdded) {
            AddBuiltinFunctions(registry);
            functionsAdded = true;
        }
        BuiltinDecl* decl = DeclOfRow(row, api);
        if (decl == nullptr) continue;
        BuiltinRegistry::Add(registry, decl, row.stageMask,
                             Condition(row.desktop, row.desktopExtensions),
                             Condition(row.es, row.esExtensions));
    }
    SetCurrentCompilerPool(remembered);
    return 1;
}
