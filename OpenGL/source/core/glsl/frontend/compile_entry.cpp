#include "OpenGL/source/core/glsl/frontend/compile_entry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"
#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"
#include "os/allocation.h"

namespace {

// Makes the host's pool slot this thread's current-pool slot for a scope.
class PoolSlotScope {
  public:
    explicit PoolSlotScope(GlslHost* host)
        : previous_(SetCompilerPoolSlot(host != nullptr ? host->CompilerPoolSlot() : nullptr)) {}
    ~PoolSlotScope() { SetCompilerPoolSlot(previous_); }

  private:
    CompilerPool** previous_;
};

CompilerPool* NewPool(int32_t pageSize, int32_t alignment) {
    auto* pool = static_cast<CompilerPool*>(AllocateMemoryNoThrow(sizeof(CompilerPool), kNoThrow));
    if (pool == nullptr) return nullptr;
    CompilerPool::Init(pool, 1, pageSize, alignment);
    if (!CompilerPool::Push(pool)) {
        CompilerPool::Destroy(pool);
        pool->~CompilerPool();
        FreeMemory(pool);
        return nullptr;
    }
    return pool;
}

void FreePool(CompilerPool* pool) {
    if (pool == nullptr) return;
    CompilerPool::PopAll(pool);
    CompilerPool::Destroy(pool);
    pool->~CompilerPool();
    FreeMemory(pool);
}

void FreeParseContext(GlslParseContext* context) {
    if (context == nullptr) return;
    if (context->preprocessorState != nullptr) DestroyPreprocessor(context->preprocessorState);
    GlslParseContext::Destroy(context);
    FreeMemory(context);
}

struct MissingDefinitionWalk : GlslTraverser {
    GlslParseContext* context;
    bool missing;
};

}  // namespace

GlslCompiler::GlslCompiler() {
    builtinMessages.outputFlags = kSinkKeep;
    builtinAuxMessages.outputFlags = kSinkKeep;
    builtinSymbols.builtInMode = 1;
    builtinSymbols.uniqueIdCounter = 2000000000;
}

void GlslCompiler::SetBuiltinConditions(GlslCompiler* compiler, const VersionCondition& desktop,
                                        const VersionCondition& es) {
    compiler->builtinSymbols.currentDesktop = desktop;
    compiler->builtinSymbols.currentEs = es;
}

void GlslCompiler::TearDown(GlslCompiler* compiler, GlslHost* host) {
    PoolSlotScope slot(host);
    for (int stage = 0; stage < kGlslStageCount; ++stage) {
        DestroyCompileLog(compiler->logs[stage]);
        compiler->logs[stage] = nullptr;
        compiler->treeBuilders[stage] = nullptr;
        FreeParseContext(compiler->contexts[stage]);
        compiler->contexts[stage] = nullptr;
    }
    FreeParseContext(compiler->builtinContext);
    compiler->builtinContext = nullptr;
    compiler->builtinTreeBuilder = nullptr;
    if (compiler->registry != nullptr) {
        compiler->registry->~BuiltinRegistry();
        FreeMemory(compiler->registry);
        compiler->registry = nullptr;
    }
    if (compiler->pool != nullptr) {
        CompilerPool* remembered = GetCurrentCompilerPool();
        SetCurrentCompilerPool(compiler->pool);
        for (GlslSymbolTable& table : compiler->stageSymbols) {
            while (!table.levels.empty()) GlslSymbolTable::PopLevel(&table);
        }
        while (!compiler->builtinSymbols.levels.empty()) {
            GlslSymbolTable::PopLevel(&compiler->builtinSymbols);
        }
        SetCurrentCompilerPool(remembered);
        FreePool(compiler->pool);
        compiler->pool = nullptr;
    }
    compiler->isSetUp = false;
}

void GlslCompiler::DestroyMembers(GlslCompiler* compiler) {
    for (int stage = kGlslStageCount - 1; stage >= 0; --stage) {
        GlslSymbolTable& table = compiler->stageSymbols[stage];
        table.levels.clear();
        table.levels.shrink_to_fit();
        std::vector<GlslVariable*>().swap(table.outputs);
        std::vector<GlslVariable*>().swap(table.inputs);
    }
    compiler->builtinSymbols.levels.clear();
    compiler->builtinSymbols.levels.shrink_to_fit();
    std::string().swap(compiler->builtinAuxMessages.text);
    std::string().swap(compiler->builtinMessages.text);
}

bool SetUpGlslCompiler(const CompileContext& input) {
    GlslCompiler* compiler = input.compiler;
    const ContextApiInfo& api = input.host->ApiInfo();
    try {
        for (int stage = 0; stage < kGlslStageCount; ++stage) {
            CompileLog* log = CreateCompileLog(stage, 0);
            if (log == nullptr) throw PoolExhausted{};
            compiler->logs[stage] = log;
            log->Clear();
            auto* builder = static_cast<TreeBuilder*>(PoolAllocate(sizeof(TreeBuilder)));
            if (builder == nullptr) throw PoolExhausted{};
            *builder = {log->sink, nullptr};
            compiler->treeBuilders[stage] = builder;
            auto* context = static_cast<GlslParseContext*>(
                AllocateMemoryNoThrow(sizeof(GlslParseContext), kNoThrow));
            if (context == nullptr) throw PoolExhausted{};
            GlslParseContext::Construct(context, compiler, &compiler->stageSymbols[stage], builder,
                                        &api, stage, log->sink, 16);
            compiler->contexts[stage] = context;
            GlslParseContext::BuildExtensionTable(context, input.host);
        }
        if (compiler->pool != nullptr) return true;
        CompilerPool* remembered = GetCurrentCompilerPool();
        compiler->pool = NewPool(8192, 16);
        if (compiler->pool == nullptr) throw PoolExhausted{};
        SetCurrentCompilerPool(compiler->pool);
        struct Restore {
            CompilerPool* pool;
            ~Restore() { SetCurrentCompilerPool(pool); }
        } restore{remembered};
        void* registry = AllocateMemoryNoThrow(sizeof(BuiltinRegistry), kNoThrow);
        if (registry == nullptr) throw PoolExhausted{};
        compiler->registry = new (registry) BuiltinRegistry();
        compiler->registry->compiler = compiler;
        auto* builder = static_cast<TreeBuilder*>(PoolAllocate(sizeof(TreeBuilder)));
        if (builder == nullptr) throw PoolExhausted{};
        *builder = {&compiler->builtinMessages, nullptr};
        compiler->builtinTreeBuilder = builder;
        auto* context = static_cast<GlslParseContext*>(
            AllocateMemoryNoThrow(sizeof(GlslParseContext), kNoThrow));
        if (context == nullptr) throw PoolExhausted{};
        GlslParseContext::Construct(context, compiler, &compiler->builtinSymbols, builder, &api, 6,
                                    &compiler->builtinMessages, 0);
        compiler->builtinContext = context;
        context->builtinMode = true;
        GlslSymbolTable::PushLevel(&compiler->builtinSymbols);
        context->preprocessorState = CreateBuiltInPreprocessor(context);
        if (context->preprocessorState == nullptr) throw PoolExhausted{};
        // The built-in level of every stage table; the built-in declarations
        // are entered here on demand.
        for (GlslSymbolTable& table : compiler->stageSymbols) {
            if (table.levels.empty()) GlslSymbolTable::PushLevel(&table);
        }
        BuildBuiltinRegistry(api, nullptr, compiler);
        return true;
    } catch (const PoolExhausted&) {
    } catch (const std::bad_alloc&) {
    }
    GlslCompiler::TearDown(compiler, input.host);
    return false;
}

ShaderIR* ShaderIR::Create() {
    void* memory = AllocateMemoryNoThrow(sizeof(ShaderIR), kNoThrow);
    if (memory == nullptr) return nullptr;
    auto* ir = new (memory) ShaderIR();
    ir->pool = NewPool(4096, 8);
    if (ir->pool == nullptr) {
        ir->~ShaderIR();
        FreeMemory(ir);
        return nullptr;
    }
    return ir;
}

void ShaderIR::ClearVariableCopies(ShaderIR* ir) {
    ir->outputCopies.clear();
    ir->inputCopies.clear();
}

void ShaderIR::Destroy(ShaderIR* ir) {
    if (ir == nullptr) return;
    FreePool(ir->pool);
    ir->~ShaderIR();
    FreeMemory(ir);
}

bool FinishTreeRoot(TreeBuilder*, GlslNode* root) {
    GlslAggregateNode* aggregate = root != nullptr ? root->AsAggregate() : nullptr;
    if (aggregate != nullptr && aggregate->op == EOpNull) aggregate->op = EOpSequence;
    return true;
}

bool CheckMissingDefinitions(bool, GlslNode* node, GlslTraverser* traverser) {
    auto* walk = static_cast<MissingDefinitionWalk*>(traverser);
    GlslAggregateNode* aggregate = node->AsAggregate();
    if (aggregate == nullptr || aggregate->op != EOpFunctionCall) return true;
    GlslSymbol* symbol = walk->context->FindSymbol(aggregate->name.c_str(), nullptr, nullptr);
    GlslFunction* function = symbol != nullptr ? symbol->AsFunction() : nullptr;
    if (function == nullptr || (!function->isBuiltIn && !function->hasBody)) {
        walk->missing = true;
        const char* token = function != nullptr && function->name != nullptr
                                ? function->name->c_str()
                                : aggregate->name.c_str();
        walk->context->Error(node->sourceLoc, "missing definition", token, "%s", "");
        walk->context->MarkFailed();
    }
    return true;
}

void CollectGlobalSymbols(const GlslSymbolTable* table, ShaderIR* ir) {
    ir->globalSymbols.clear();
    if (table->levels.size() < 2) return;
    for (const auto& entry : table->levels[1]->symbols) ir->globalSymbols.push_back(entry.second);
}

void MarkEs100InvariantBuiltins(ShaderIR* ir, int32_t stage, const GlslSymbolTable* table) {
    if (table->levels.empty()) return;
    for (const auto& entry : table->levels[0]->symbols) {
        GlslVariable* variable = entry.second->AsVariable();
        if (variable == nullptr || !variable->type.isInvariant) continue;
        const int32_t q = variable->type.qualifier;
        if (stage == 0) {
            if (q == 26) ir->es100InvariantBuiltins |= 1;
            if (q == 28) ir->es100InvariantBuiltins |= 2;
        } else if (stage == 4) {
            if (q == 47) ir->es100InvariantBuiltins |= 4;
            if (q == 46) ir->es100InvariantBuiltins |= 8;
            if (q == 45) ir->es100InvariantBuiltins |= 16;
        }
    }
}

namespace {

void ResetLayoutState(GlslParseContext* c) {
    c->gsInputPrimitive = c->gsOutputPrimitive = c->gsMaxVertices = c->gsInvocations = -1;
    c->gsInputLayoutDeclared = false;
    c->tcsInputArrayUsed = c->tcsOutputVertices = -1;
    c->tesPrimitiveMode = c->tesVertexSpacing = c->tesVertexOrder = -1;
    for (int32_t& size : c->csLocalSize) size = -1;
    c->defaultStream = c->currentStream = 0;
    c->depthLayout = 0;
    c->tesPointMode = c->fragCoordUsed = c->originUpperLeft = c->pixelCenterInteger = false;
    c->fragCoordRedeclared = false;
    c->fragCoordLayoutPending = c->usesPrecise = false;
    c->readsSampleId = c->readsSamplePosition = false;
    c->pendingEntryFunction = nullptr;
}

void CopyLayoutValues(const GlslParseContext* c, int32_t stage, ShaderIR* ir) {
    switch (stage) {
        case 1:
            ir->tcsInputArrayUsed = c->tcsInputArrayUsed;
            ir->tcsOutputVertices = c->tcsOutputVertices;
            break;
        case 2:
            ir->tesPrimitiveMode = c->tesPrimitiveMode;
            ir->tesVertexSpacing = c->tesVertexSpacing;
            ir->tesVertexOrder = c->tesVertexOrder;
            ir->tesPointMode = c->tesPointMode;
            break;
        case 3:
            ir->gsInputPrimitive = c->gsInputPrimitive;
            ir->gsOutputPrimitive = c->gsOutputPrimitive;
            ir->gsMaxVertices = c->gsMaxVertices;
            ir->gsInvocations = c->gsInvocations;
            ir->gsInputLayoutDeclared = c->gsInputLayoutDeclared ? 1 : 0;
            break;
        case 5:
            for (int i = 0; i < 3; ++i) ir->csLocalSize[i] = c->csLocalSize[i];
            break;
        case 4:
            ir->originUpperLeft = c->originUpperLeft;
            ir->pixelCenterInteger = c->pixelCenterInteger;
            ir->fragCoordRedeclared = c->fragCoordRedeclared;
            ir->depthLayout = c->depthLayout;
            ir->earlyFragmentTests = c->earlyFragmentTests;
            break;
        default:
            break;
    }
}

// Steps 2 and 3 of a compile: the lazy set-up and the checks of the stage;
// kCompileSuccess when the stage's record is ready.
int PrepareStage(const CompileContext& input, const std::vector<std::string>& sources,
                 int32_t stage) {
    GlslCompiler* compiler = input.compiler;
    if (!compiler->isSetUp) {
        if (!SetUpGlslCompiler(input)) return kCompileOutOfMemory;
        compiler->isSetUp = true;
    }
    if (stage < 0 || stage > 5) return kCompileInternal;
    if (sources.empty()) return kCompileNoSource;
    if (compiler->logs[stage] == nullptr || compiler->treeBuilders[stage] == nullptr ||
        compiler->contexts[stage] == nullptr) {
        return kCompileInternal;
    }
    return kCompileSuccess;
}

// The end of a compile: the stage table back to its built-in level, the
// preprocessor state gone, the mark of the entry popped and the per-compile
// fields of the parse context and its log reset.
void FinishStage(GlslCompiler* compiler, int32_t stage, CompilerPool* contextPool) {
    GlslParseContext* context = compiler->contexts[stage];
    GlslSymbolTable* table = &compiler->stageSymbols[stage];
    if (!table->builtInMode) {
        while (table->levels.size() > 1) GlslSymbolTable::PopLevel(table);
    }
    DestroyCurrentPreprocessor();
    context->scanner = nullptr;
    CompilerPool::Pop(contextPool);
    context->root = nullptr;
    compiler->logs[stage]->Clear();
    context->failed = false;
    context->errorCount = context->warningCount = 0;
    context->currentFunctionReturnType = nullptr;
    context->ppMessage = nullptr;
    context->outOfMemory = false;
}

// The prologue and epilogue that the compile and tokenise entries share: the
// stage prepared, a mark on the context's pool, the log emptied, the
// preprocessor's message buffer and the string arrays made. While `status`
// is kCompileSuccess the stage is finished when the scope ends. Declare it
// after the lock and pool-slot scopes, so that it ends first.
class PreparedStage {
  public:
    PreparedStage(const CompileContext& input, const std::vector<std::string>& sources,
                  int32_t stage)
        : compiler(input.compiler), stage_(stage) {
        status = PrepareStage(input, sources, stage);
        if (status != kCompileSuccess) return;
        log = compiler->logs[stage];
        context = compiler->contexts[stage];
        CompilerPool* pool = GetCurrentCompilerPool();
        if (pool == nullptr || !CompilerPool::Push(pool)) {
            status = kCompileOutOfMemory;
            return;
        }
        log->Clear();
        try {
            context->ppMessage = PoolNew<PoolString>();
            strings.reserve(sources.size());
            lengths.reserve(sources.size());
            for (const std::string& source : sources) {
                strings.push_back(source.c_str());
                lengths.push_back(source.size() > 0x7FFFFFFF ? 0x7FFFFFFF
                                                             : static_cast<int32_t>(source.size()));
            }
        } catch (const PoolExhausted&) {
            status = kCompileOutOfMemory;
        } catch (const std::bad_alloc&) {
            status = kCompileOutOfMemory;
        }
        if (status != kCompileSuccess) {
            context->ppMessage = nullptr;
            CompilerPool::Pop(pool);
            return;
        }
        contextPool = pool;
    }
    ~PreparedStage() {
        if (contextPool != nullptr) FinishStage(compiler, stage_, contextPool);
    }
    PreparedStage(const PreparedStage&) = delete;
    PreparedStage& operator=(const PreparedStage&) = delete;

    int status;
    GlslCompiler* compiler;
    CompileLog* log = nullptr;
    GlslParseContext* context = nullptr;
    CompilerPool* contextPool = nullptr;
    std::vector<const char*> strings;
    std::vector<int32_t> lengths;

  private:
    int32_t stage_;
};

// One compile of the strings; `verticesInDeferred` tells whether the
// shader read gl_VerticesIn as a value left to the link.
int CompileStrings(const CompileContext& input, const std::vector<std::string>& sources,
                   int32_t stage, ShaderIR* ir, InfoLog* shaderLog, InfoLog* compilerLog,
                   int32_t* warningCount, bool* verticesInDeferred) {
    // The lock is held, and the host's pool slot current, on every return.
    CompilerLockHold lock;
    PoolSlotScope slot(input.host);
    *warningCount = 0;
    PreparedStage prepared(input, sources, stage);
    if (prepared.status != kCompileSuccess) return prepared.status;
    GlslCompiler* compiler = prepared.compiler;
    CompileLog* log = prepared.log;
    GlslParseContext* context = prepared.context;
    ResetLayoutState(context);
    context->verticesInValue = stage == 3 ? input.verticesIn : -1;
    context->verticesInDeferred = false;
    context->builtinFunctionTables = input.builtinFunctionTables;
    const size_t count = sources.size();
    const char* const* strings = prepared.strings.data();
    const int32_t* lengths = prepared.lengths.data();
    CompilerPool* remembered = prepared.contextPool;
    ir->root = nullptr;
    ir->globalSymbols.clear();
    ShaderIR::ClearVariableCopies(ir);
    CompilerPool::Pop(ir->pool);
    CompilerPool::Push(ir->pool);
    SetCurrentCompilerPool(ir->pool);
    int result = kCompileSuccess;
    int outcome = 0;
    if (PaParseStrings(strings, lengths, static_cast<int>(count), context,
                       input.host->VersionLevelCheck()) != 0) {
        InfoLog::AppendEntry(compilerLog, "Compiler", "", 0, "Error in shader strings. ");
        outcome = 2;
    }
    try {
        if (input.host->ApiInfo().es && context->root != nullptr && !context->outOfMemory) {
            MissingDefinitionWalk walk;
            walk.visitAggregate = CheckMissingDefinitions;
            walk.preVisit = 1;
            walk.postVisit = 0;
            walk.context = context;
            walk.missing = false;
            context->root->Traverse(&walk);
            if (outcome == 0 && walk.missing) outcome = 2;
        }
        if (outcome == 2) {
            if (log->messages.text.find("INTERNAL ERROR:") != std::string::npos) {
                InfoLog::AppendEntry(compilerLog, "Compiler", "", 0,
                                     "Internal error while parsing shaders");
                InfoLog::AppendEntry(compilerLog, "Compiler", "", 0, log->messages.text);
                result = kCompileInternal;
            } else {
                InfoLog::AppendEntry(shaderLog, "", "", 0, log->messages.text);
                result = kCompileErrors;
            }
            MessageSink::Append(log->sink, "ERROR: ");
            MessageSink::AppendNumber(log->sink, context->errorCount);
            MessageSink::Append(log->sink, " error(s), ");
            MessageSink::AppendNumber(log->sink, context->warningCount);
            MessageSink::Append(log->sink, " warning(s). No code generated.\n\n");
        } else {
            if (!log->messages.text.empty()) {
                InfoLog::AppendEntry(shaderLog, "", "", 0, log->messages.text);
            }
            if (context->root != nullptr) {
                FinishTreeRoot(compiler->treeBuilders[stage], context->root);
                ir->root = context->root;
            }
            ir->versionIndex = context->versionIndex;
            ir->usesPrecise = context->usesPrecise;
            ir->readsSampleId = context->readsSampleId;
            ir->readsSamplePosition = context->readsSamplePosition;
            GlslSymbolTable* table = &compiler->stageSymbols[stage];
            CollectGlobalSymbols(table, ir);
            if (context->versionIndex == 10) MarkEs100InvariantBuiltins(ir, stage, table);
            CopyLayoutValues(context, stage, ir);
            if (stage == 4) {
                context->depthLayout = 0;
                context->earlyFragmentTests = false;
                for (GlslSymbol* symbol : ir->globalSymbols) {
                    GlslVariable* v = symbol->AsVariable();
                    if (v == nullptr) continue;
                    const int32_t q = v->type.qualifier;
                    const int32_t b = v->type.basicType;
                    if ((q == 4 || q == 6 || q == 8) &&
                        (b == kBasicInt || b == kBasicUint || b == kBasicDouble) &&
                        v->type.interpolation != 2) {
                        InfoLog::AppendEntry(compilerLog, "Compiler", "", 0,
                                             "int/uint/double varying must be flat interpolated");
                        result = kCompileErrors;
                    }
                }
            }
            for (GlslVariable* v : table->outputs) {
                ir->outputCopies.push_back(static_cast<GlslVariable*>(v->Clone()));
            }
            for (GlslVariable* v : table->inputs) {
                ir->inputCopies.push_back(static_cast<GlslVariable*>(v->Clone()));
            }
        }
    } catch (const PoolExhausted&) {
        context->outOfMemory = true;
    } catch (const std::bad_alloc&) {
        context->outOfMemory = true;
    }
    if (context->outOfMemory) {
        ir->root = nullptr;
        ir->globalSymbols.clear();
        ShaderIR::ClearVariableCopies(ir);
        result = kCompileOutOfMemory;
    }
    SetCurrentCompilerPool(remembered);
    *warningCount = context->warningCount;
    *verticesInDeferred = context->verticesInDeferred;
    return result;
}

}  // namespace

int CompileGlslShader(const CompileContext& input, const std::vector<std::string>& sources,
                      int32_t stage, ShaderIR* ir, InfoLog* shaderLog, InfoLog* compilerLog,
                      int32_t* warningCount) {
    const InfoLog shaderBefore = *shaderLog;
    const InfoLog compilerBefore = *compilerLog;
    bool deferred = false;
    const int result =
        CompileStrings(input, sources, stage, ir, shaderLog, compilerLog, warningCount, &deferred);
    ir->verticesInFolded = result == kCompileSuccess && stage == 3 ? input.verticesIn : -1;
    if (result != kCompileErrors || !deferred || stage != 3 || input.verticesIn != -1) {
        return result;
    }
    // gl_VerticesIn stood where a constant expression is needed, and its
    // value is the vertex count of the program's input type, set before the
    // link. The shader compiles when some input type makes it valid; the
    // link compiles it again with its own (a failure there fails the link).
    // Otherwise the first compile's log stands.
    for (const int32_t count : {1, 2, 3, 4, 6}) {
        CompileContext known = input;
        known.verticesIn = count;
        InfoLog shaderTry = shaderBefore;
        InfoLog compilerTry = compilerBefore;
        int32_t warnings = 0;
        bool unused = false;
        if (CompileStrings(known, sources, stage, ir, &shaderTry, &compilerTry, &warnings,
                           &unused) == kCompileSuccess) {
            *shaderLog = std::move(shaderTry);
            *compilerLog = std::move(compilerTry);
            *warningCount = warnings;
            ir->verticesInFolded = count;
            return kCompileSuccess;
        }
    }
    return result;
}

int GlslTokenizeShader(const CompileContext& input, const std::vector<std::string>& sources,
                       int32_t stage, bool preprocessOnly, GlslTokenSink sink, void* user,
                       std::string* logText) {
    CompilerLockHold lock;
    PoolSlotScope slot(input.host);
    PreparedStage prepared(input, sources, stage);
    if (prepared.status != kCompileSuccess) return prepared.status;
    CompileLog* log = prepared.log;
    GlslParseContext* context = prepared.context;
    std::vector<const char*>& strings = prepared.strings;
    std::vector<int32_t>& lengths = prepared.lengths;
    int result = kCompileSuccess;
    try {
        const int32_t levelCheck = input.host->VersionLevelCheck();
        if (preprocessOnly) {
            if (!CreatePreprocessor(context)) throw PoolExhausted{};
            context->SetDefaultVersion(levelCheck);
            PreprocessorState* pp = CurrentPreprocessor();
            auto* state = static_cast<ScannerState*>(std::calloc(1, sizeof(ScannerState)));
            if (state == nullptr || !PushStringSource(strings[0])) {
                std::free(state);
                throw PoolExhausted{};
            }
            state->owner = context;
            state->hasBuffer = true;
            state->location = 1;
            context->scanner = state;
            pp->strings = strings.data();
            pp->stringCount = static_cast<int32_t>(strings.size());
            pp->lengths = lengths.data();
            pp->noTokenYet = 1;
            char buffer[8192];
            for (;;) {
                const int n = FeedScannerBuffer(buffer, sizeof(buffer), &state->location);
                if (n <= 0) break;
                sink(user, 0, buffer, state->location);
            }
            if (pp->compileFailed == 1 || context->failed || context->errorCount > 0) result = 2;
            std::free(state);
            context->EndParse();
        } else if (GlslScanStrings(strings.data(), lengths.data(), static_cast<int>(strings.size()),
                                   context, levelCheck, sink, user) != 0) {
            result = kCompileErrors;
        }
        if (context->outOfMemory) result = kCompileOutOfMemory;
    } catch (const PoolExhausted&) {
        result = kCompileOutOfMemory;
    } catch (const std::bad_alloc&) {
        result = kCompileOutOfMemory;
    }
    if (logText != nullptr) *logText = log->messages.text;
    return result;
}
