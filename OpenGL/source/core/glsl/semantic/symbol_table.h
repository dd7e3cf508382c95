// Symbols (variables and functions) and the symbol table: a stack of scope
// levels whose bottom holds the built-ins and whose next level the globals.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"
#include "OpenGL/source/core/glsl/semantic/operators.h"

struct MessageSink;

// Availability of a symbol: version indices (13: never) and extensions.
struct VersionCondition {
    int32_t introduced;
    int32_t deprecated;
    int32_t removed;
    uint64_t extensions;
};
inline constexpr VersionCondition kNoVersionCondition{13, 13, 13, 0};

class GlslVariable;
class GlslFunction;

class GlslSymbol {
  public:
    explicit GlslSymbol(PoolString* name) : name(name) {}
    virtual ~GlslSymbol() = default;
    virtual void Dump(MessageSink* sink) const;
    virtual const PoolString* GetName() const { return name; }
    virtual bool IsFunction() const { return false; }
    virtual bool IsVariable() const { return false; }
    virtual GlslSymbol* Clone() const;
    virtual void CopyBase(const GlslSymbol* source);
    GlslVariable* AsVariable();
    GlslFunction* AsFunction();

    PoolString* name;
    int32_t uniqueId = 0;
    uint8_t isBuiltIn = 0;
    VersionCondition desktopCondition = kNoVersionCondition;
    VersionCondition esCondition = kNoVersionCondition;
};

class GlslVariable : public GlslSymbol {
  public:
    GlslVariable(PoolString* name, const GlslType* type);
    void Dump(MessageSink* sink) const override;
    bool IsVariable() const override { return true; }
    GlslSymbol* Clone() const override;
    VokILconstUnion* GetConstantValues();

    GlslType type;
    uint8_t isBlockDeclaration = 0;
    VokILconstUnion* constantValues = nullptr;
    int32_t stream = 0;
    uint8_t isAnonymousBlockEntry = 0;
    int32_t memberIndex = 0;
    PoolString* aliasName = nullptr;
};

struct GlslParameter {
    PoolString* name;
    GlslType* type;
};

class GlslFunction : public GlslSymbol {
  public:
    GlslFunction(PoolString* name, const GlslType* returnType, int32_t op, bool isSubroutine);
    void Dump(MessageSink* sink) const override;
    const PoolString* GetName() const override { return mangledName; }
    bool IsFunction() const override { return true; }
    GlslSymbol* Clone() const override;
    void AddParameter(PoolString* parameterName, GlslType* parameterType) {
        parameters.push_back({parameterName, parameterType});
    }
    void BuildMangledName();

    PoolVector<GlslParameter> parameters;
    GlslType returnType;
    PoolString* mangledName = nullptr;
    int32_t op = 0;
    uint8_t isSubroutine = 0;
    uint8_t hasBody = 0;
    PoolVector<GlslFunction*>* subroutineTypes = nullptr;
};

struct CStringLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct GlslSymbolLevel {
    CompilerPool* pool;
    PoolMap<const char*, GlslSymbol*, CStringLess> symbols;
    int32_t defaultPrecision[kBasicTypeCount];

    using Iterator = PoolMap<const char*, GlslSymbol*, CStringLess>::const_iterator;

    GlslSymbolLevel();
    static bool Insert(GlslSymbolLevel* level, GlslSymbol* symbol);
    // The keys that begin with the mangled name's part up to its "(": true
    // when there is at least one; [first, last) in key order.
    static bool FindOverloads(const GlslSymbolLevel* level, const char* mangled, Iterator* first,
                              Iterator* last);
    static GlslSymbol* Find(const GlslSymbolLevel* level, const char* name);
};

struct GlslSymbolTable {
    std::vector<GlslSymbolLevel*> levels;
    std::vector<GlslVariable*> outputs;
    std::vector<GlslVariable*> inputs;
    int32_t uniqueIdCounter = 0;
    int32_t versionIndex = 0;
    uint8_t builtInMode = 0;
    VersionCondition currentDesktop = kNoVersionCondition;
    VersionCondition currentEs = kNoVersionCondition;

    static void PushLevel(GlslSymbolTable* table);
    static void PopLevel(GlslSymbolTable* table);
    static bool AtGlobalLevel(const GlslSymbolTable* table);
    // The default precision in scope for a basic type (0 when none is).
    static int32_t DefaultPrecision(const GlslSymbolTable* table, int32_t basicType);
    static bool InsertSymbol(GlslSymbolTable* table, GlslSymbol* symbol);
    static bool InsertDeclaredVariable(GlslSymbolTable* table, GlslVariable* variable);
    static GlslSymbol* Find(const GlslSymbolTable* table, const char* name,
                            bool* foundAtBuiltInLevel, bool* foundAtTopLevel);
    static GlslSymbol* FindResolvingBlockMembers(const GlslSymbolTable* table, const char* name,
                                                 bool* foundAtBuiltInLevel, bool* foundAtTopLevel);
};
