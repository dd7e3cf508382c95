// The registry of built-in declarations: every built-in is one short GLSL
// text with its stages and availability conditions, parsed into the stage
// tables' built-in levels the first time a shader names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/glsl_host.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

struct GlslCompiler;

struct BuiltinDependency {
    const char* name;
    BuiltinDependency* next;
};

class BuiltinDecl {
  public:
    BuiltinDecl(const char* name, const char* text) : name(name), text(text) {}
    virtual ~BuiltinDecl() = default;
    virtual bool IsFunction() const = 0;
    const char* name;
    const char* text;
    BuiltinDependency* dependencies = nullptr;
};

class BuiltinVariableDecl : public BuiltinDecl {
  public:
    using BuiltinDecl::BuiltinDecl;
    bool IsFunction() const override { return false; }
};

class BuiltinFunctionDecl : public BuiltinDecl {
  public:
    BuiltinFunctionDecl(const char* name, const char* text, int32_t op)
        : BuiltinDecl(name, text), op(op) {}
    bool IsFunction() const override { return true; }
    int32_t op;
};

struct BuiltinFunctionRow {
    const char* name;
    const char* text;
    int32_t op;
};

struct BuiltinItem {
    BuiltinDecl* decl;
    int32_t stageMask;
    VersionCondition desktop;
    VersionCondition es;
    uint8_t declared;
};

struct BuiltinRegistry {
    std::map<const char*, std::vector<BuiltinItem>, CStringLess> items;
    int32_t count = 0;
    GlslCompiler* compiler = nullptr;

    static void Add(BuiltinRegistry* registry, BuiltinDecl* decl, int32_t stageMask,
                    const VersionCondition& desktop, const VersionCondition& es);
    static void AddFunctionRows(BuiltinRegistry* registry, const BuiltinFunctionRow* rows, int n,
                                int32_t stageMask, const VersionCondition& desktop,
                                const VersionCondition& es);
    static void AddAll(BuiltinRegistry* registry, BuiltinDecl* const* decls, int n,
                       int32_t stageMask, const VersionCondition& desktop,
                       const VersionCondition& es);
    // Declares the name's items of `stage` not declared yet; the variable
    // declared for the stage by the last item processed, or null.
    static GlslSymbol* Declare(BuiltinRegistry* registry, const char* name, int32_t stage,
                               const ContextApiInfo& api);
};

GlslSymbol* DeclareBuiltinItem(BuiltinItem* item, int32_t stage, const ContextApiInfo& api,
                               GlslCompiler* compiler);
// A condition from version indices and extension names separated by '|'.
VersionCondition MakeVersionCondition(int32_t introduced, int32_t deprecated, int32_t removed,
                                      const char* extensions);
// Registers the built-in function overloads (in the current pool).
void AddBuiltinFunctions(BuiltinRegistry* registry);
// Fills the compiler's registry from the built-in tables; answers 1.
int BuildBuiltinRegistry(const ContextApiInfo& api, void* unused, GlslCompiler* compiler);

// Formats into the buffer, always zero-terminated; the length vsnprintf
// reported.
int FormatBuiltinText(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void MergeBuiltinLevel(GlslSymbolLevel* destination, const GlslSymbolLevel* source);
void FillDependencyLevel(GlslSymbolLevel* level, const GlslSymbolTable* stageTable,
                         const BuiltinDependency* dependencies);
