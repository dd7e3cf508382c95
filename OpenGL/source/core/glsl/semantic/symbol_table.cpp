#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

#include <cstring>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"

namespace {
PoolString* CopyName(const PoolString* name) {
    return name != nullptr ? NewPoolString(name->data(), name->size()) : nullptr;
}
}  // namespace

GlslVariable* GlslSymbol::AsVariable() {
    return IsVariable() ? static_cast<GlslVariable*>(this) : nullptr;
}

GlslFunction* GlslSymbol::AsFunction() {
    return IsFunction() ? static_cast<GlslFunction*>(this) : nullptr;
}

void GlslSymbol::Dump(MessageSink* sink) const {
    MessageSink::Append(sink, name != nullptr ? name->c_str() : "");
    MessageSink::Append(sink, "\n");
}

GlslSymbol* GlslSymbol::Clone() const {
    auto* copy = PoolNew<GlslSymbol>(nullptr);
    copy->CopyBase(this);
    return copy;
}

void GlslSymbol::CopyBase(const GlslSymbol* source) {
    name = CopyName(source->name);
    uniqueId = source->uniqueId;
    isBuiltIn = source->isBuiltIn;
    desktopCondition = source->desktopCondition;
    esCondition = source->esCondition;
}

GlslVariable::GlslVariable(PoolString* name, const GlslType* t) : GlslSymbol(name) {
    GlslType::CopyConstruct(&type, t);
}

void GlslVariable::Dump(MessageSink* sink) const {
    MessageSink::Append(sink, name != nullptr ? name->c_str() : "");
    MessageSink::Append(sink, ": ");
    MessageSink::Append(sink, GlslType::GetCompleteString(&type)->c_str());
    MessageSink::Append(sink, "\n");
}

GlslSymbol* GlslVariable::Clone() const {
    auto* copy = PoolNew<GlslVariable>(nullptr, &type);
    copy->CopyBase(this);
    GlslType::DeepCopy(&copy->type, &type, false);
    copy->isBlockDeclaration = isBlockDeclaration;
    copy->stream = stream;
    copy->isAnonymousBlockEntry = isAnonymousBlockEntry;
    copy->memberIndex = memberIndex;
    copy->aliasName = CopyName(aliasName);
    if (constantValues != nullptr) {
        const int64_t count = GlslType::ComponentCount(&copy->type);
        if (count > 0) {
            copy->constantValues = static_cast<VokILconstUnion*>(
                PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(count)));
            std::memcpy(copy->constantValues, constantValues,
                        sizeof(VokILconstUnion) * static_cast<size_t>(count));
        }
    }
    return copy;
}

VokILconstUnion* GlslVariable::GetConstantValues() {
    if (constantValues != nullptr) return constantValues;
    const int64_t count = GlslType::ComponentCount(&type);
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    constantValues =
        static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion) * n));
    for (size_t i = 0; i < n; ++i) {
        constantValues[i].bits = 0;
        constantValues[i].type = type.basicType;
    }
    return constantValues;
}

GlslFunction::GlslFunction(PoolString* name, const GlslType* t, int32_t op, bool isSubroutine)
    : GlslSymbol(name), op(op), isSubroutine(isSubroutine) {
    GlslType::CopyConstruct(&returnType, t);
}

void GlslFunction::Dump(MessageSink* sink) const {
    MessageSink::Append(sink, name != nullptr ? name->c_str() : "");
    MessageSink::Append(sink, ": ");
    MessageSink::Append(sink, GetBasicTypeName(returnType.basicType));
    MessageSink::Append(sink, " ");
    MessageSink::Append(sink, mangledName != nullptr ? mangledName->c_str() : "");
    MessageSink::Append(sink, "\n");
}

GlslSymbol* GlslFunction::Clone() const {
    auto* copy = PoolNew<GlslFunction>(nullptr, &returnType, op, isSubroutine != 0);
    copy->CopyBase(this);
    for (const GlslParameter& p : parameters) {
        auto* t = static_cast<GlslType*>(PoolAllocateOrThrow(sizeof(GlslType)));
        GlslType::Construct(t, p.type->sourceLoc, 0, 0, 1, 1, 0);
        GlslType::DeepCopy(t, p.type, false);
        copy->parameters.push_back({CopyName(p.name), t});
    }
    copy->hasBody = hasBody;
    if (subroutineTypes != nullptr) {
        copy->subroutineTypes = PoolNew<PoolVector<GlslFunction*>>();
        for (GlslFunction* f : *subroutineTypes) {
            copy->subroutineTypes->push_back(static_cast<GlslFunction*>(f->Clone()));
        }
    }
    GlslType::DeepCopy(&copy->returnType, &returnType, false);
    copy->BuildMangledName();
    return copy;
}

void GlslFunction::BuildMangledName() {
    auto* key = PoolNew<PoolString>();
    if (isSubroutine) {
        *key += "nameless";
    } else if (name != nullptr) {
        *key += *name;
    }
    *key += "(";
    for (GlslParameter& p : parameters) {
        if (p.type->mangledName == nullptr)
            p.type->mangledName = GlslType::GetMangledName(p.type, ";");
        *key += *p.type->mangledName;
    }
    mangledName = key;
}

GlslSymbolLevel::GlslSymbolLevel()
    : pool(GetCurrentCompilerPool()),
      symbols(PoolAllocator<std::pair<const char* const, GlslSymbol*>>(pool)) {
    std::memset(defaultPrecision, 0, sizeof(defaultPrecision));
}

bool GlslSymbolLevel::Insert(GlslSymbolLevel* level, GlslSymbol* symbol) {
    const PoolString* key = symbol->GetName();
    if (key == nullptr) return false;
    if (!level->symbols.emplace(key->c_str(), symbol).second) return false;
    GlslVariable* variable = symbol->AsVariable();
    if (variable != nullptr && variable->aliasName != nullptr) {
        return level->symbols.emplace(variable->aliasName->c_str(), symbol).second;
    }
    return true;
}

GlslSymbol* GlslSymbolLevel::Find(const GlslSymbolLevel* level, const char* name) {
    auto it = level->symbols.find(name);
    return it != level->symbols.end() ? it->second : nullptr;
}

int32_t GlslSymbolTable::DefaultPrecision(const GlslSymbolTable* table, int32_t basicType) {
    if (table->levels.empty() || basicType < 0 || basicType >= kBasicTypeCount) return 0;
    return table->levels.back()->defaultPrecision[basicType];
}

void GlslSymbolTable::PushLevel(GlslSymbolTable* table) {
    auto* level = PoolNew<GlslSymbolLevel>();
    if (!table->levels.empty()) {
        std::memcpy(level->defaultPrecision, table->levels.back()->defaultPrecision,
                    sizeof(level->defaultPrecision));
    }
    table->levels.push_back(level);
}

void GlslSymbolTable::PopLevel(GlslSymbolTable* table) {
    if (table->levels.empty()) return;
    const bool wasGlobal = table->levels.size() == 2;
    table->levels.pop_back();
    if (table->builtInMode || wasGlobal) {
        table->outputs.clear();
        table->inputs.clear();
    }
}

bool GlslSymbolTable::AtGlobalLevel(const GlslSymbolTable* table) {
    return table->builtInMode || table->levels.size() <= 2;
}

namespace {
void Stamp(GlslSymbolTable* table, GlslSymbol* symbol, bool* builtIn) {
    symbol->uniqueId = ++table->uniqueIdCounter;
    *builtIn = table->builtInMode || table->levels.size() <= 1;
    if (*builtIn) {
        symbol->isBuiltIn = 1;
        symbol->desktopCondition = table->currentDesktop;
        symbol->esCondition = table->currentEs;
    }
}
}  // namespace

bool GlslSymbolTable::InsertSymbol(GlslSymbolTable* table, GlslSymbol* symbol) {
    if (table->levels.empty()) return false;
    bool builtIn = false;
    Stamp(table, symbol, &builtIn);
    return GlslSymbolLevel::Insert(table->levels.back(), symbol);
}

bool GlslSymbolTable::InsertDeclaredVariable(GlslSymbolTable* table, GlslVariable* variable) {
    if (table->levels.empty()) return false;
    bool builtIn = false;
    Stamp(table, variable, &builtIn);
    if (!builtIn && table->levels.size() < 3) {
        const char* name = variable->name != nullptr ? variable->name->c_str() : "";
        GlslSymbol* found = GlslSymbolLevel::Find(table->levels[0], name);
        if (found == nullptr) {
            const char* marker = std::strstr(name, ";gl_PerVertex;");
            if (marker != nullptr && marker - name >= 2 && std::strlen(name) > 16) {
                found = GlslSymbolLevel::Find(table->levels[0], name + 16);
            }
        }
        if (GlslVariable* builtin = found != nullptr ? found->AsVariable() : nullptr) {
            variable->type.qualifier = builtin->type.qualifier;
        }
        switch (variable->type.qualifier) {
            case 5:
            case 7:
            case 9:
            case 26:
            case 28:
            case 30:
            case 32:
                table->outputs.push_back(variable);
                break;
            case 4:
            case 6:
            case 8:
            case 25:
            case 27:
            case 29:
            case 31:
                table->inputs.push_back(variable);
                break;
            default:
                break;
        }
    }
    return GlslSymbolLevel::Insert(table->levels.back(), variable);
}

GlslSymbol* GlslSymbolTable::Find(const GlslSymbolTable* table, const char* name,
                                  bool* foundAtBuiltInLevel, bool* foundAtTopLevel) {
    for (size_t i = table->levels.size(); i-- > 0;) {
        GlslSymbol* symbol = GlslSymbolLevel::Find(table->levels[i], name);
        if (symbol == nullptr) continue;
        if (foundAtBuiltInLevel != nullptr) *foundAtBuiltInLevel = i == 0;
        if (foundAtTopLevel != nullptr) *foundAtTopLevel = i + 1 == table->levels.size();
        return symbol;
    }
    return nullptr;
}

GlslSymbol* GlslSymbolTable::FindResolvingBlockMembers(const GlslSymbolTable* table,
                                                       const char* name, bool* foundAtBuiltInLevel,
                                                       bool* foundAtTopLevel) {
    GlslSymbol* symbol = Find(table, name, foundAtBuiltInLevel, foundAtTopLevel);
    GlslVariable* variable = symbol != nullptr ? symbol->AsVariable() : nullptr;
    if (variable == nullptr || !variable->isAnonymousBlockEntry) return symbol;
    const size_t length = std::strlen(name);
    for (int n = 0;; ++n) {
        char instanceName[32];
        FormatMessageBounded(instanceName, sizeof(instanceName), "__block_var_%i", n);
        GlslSymbol* found = Find(table, instanceName, foundAtBuiltInLevel, foundAtTopLevel);
        GlslVariable* instance = found != nullptr ? found->AsVariable() : nullptr;
        if (instance == nullptr) return nullptr;
        if (instance->type.members == nullptr) continue;
        for (size_t m = 0; m < instance->type.members->size(); ++m) {
            const GlslType* member = (*instance->type.members)[m];
            const PoolString* memberName =
                member->names != nullptr ? member->names->memberName : nullptr;
            if (memberName != nullptr && memberName->size() == length &&
                std::memcmp(memberName->data(), name, length) == 0) {
                instance->memberIndex = static_cast<int32_t>(m);
                return instance;
            }
        }
    }
}
