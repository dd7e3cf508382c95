#include "compiler/backend/ir_program.h"

#include <cstring>
#include <new>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/backend_option_defaults.h"
#include "compiler/translate/il_translator.h"

static_assert(sizeof(PassOptionRecord) == BackEndProgram::kCompileOptionsSize,
              "the compile options are the pass option record");

// ---- IRFunction ----

IRFunction::~IRFunction() {
    ReleaseRegisterMap();
    delete words;
    words = nullptr;
    ReleaseControlFlowGraph(&graph);
    thirteenthSet.Resize(0);
    for (uint32_t i = kAnalysisSets; i-- > 0;) analysisSets[i].Resize(0);
}

uint8_t IRFunction::CallsOtherUnits() const {
    return codeUnit != nullptr && !IsMainFunction() ? codeUnit->callsOtherUnits : 0;
}

uint32_t IRFunction::GetCallSiteCount() const {
    if (codeUnit == nullptr || IsMainFunction() || codeUnit->callSiteCount < 0) return 0;
    return static_cast<uint32_t>(codeUnit->callSiteCount);
}

CompilerStatus IRFunction::CreateRegisterMap(uint32_t n) {
    ReleaseRegisterMap();
    registerMap = new (std::nothrow) UseDefArray<uint32_t>();
    if (registerMap == nullptr) return kStatusOutOfMemory;
    if (!registerMap->GrowTo(n, 0xFF)) {
        ReleaseRegisterMap();
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void IRFunction::ReleaseRegisterMap() {
    delete registerMap;
    registerMap = nullptr;
}

bool IRFunction::IsMainFunction() const {
    return codeUnit == nullptr || codeUnit->kind == ILCodeUnit::kMainBody;
}

uint8_t IRFunction::GetUnitFlag() const { return codeUnit != nullptr ? codeUnit->flagB : 0; }

uint32_t IRFunction::GetUnitCount() const { return codeUnit != nullptr ? codeUnit->counter : 0; }

CompilerStatus IRFunction::CreateSideArray(uint32_t n) {
    ReleaseSideArray();
    words = new (std::nothrow) WordArrayWithList();
    if (words == nullptr) return kStatusOutOfMemory;
    if (n != 0 && !words->Resize(n)) {
        ReleaseSideArray();
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void IRFunction::ReleaseSideArray() {
    delete words;
    words = nullptr;
}

uint32_t IRFunction::GetInstructionCount() const {
    if (graph == nullptr) return 0;
    uint32_t total = 0;
    for (uint32_t i = 0; i < graph->BlockCount(); ++i) {
        const IRBlock* block = graph->Block(i);
        if (block != nullptr) total += block->InstructionCount();
    }
    return total;
}

CompilerStatus IRFunction::Build(ILTranslator* translator) {
    IRInstructionStream* stream = nullptr;
    CompilerStatus status = CreateIRInstructionStream(arena, &stream);
    if (!StatusSucceeded(status)) return status;
    BackendContext* context = translator->GetBackendContext();
    status = CreateControlFlowGraph(arena, context, this, &graph, platform);
    if (StatusSucceeded(status)) {
        if (codeUnit != nullptr) {
            codeUnit->Instructions();
            status = translator->TranslateProgram(codeUnit, stream);
        } else {
            status = translator->EmitVertexEndInstruction(stream);
        }
        stream->Finish();
    }
    if (StatusSucceeded(status)) {
        const uint8_t* options = program->program != nullptr
                                     ? program->program->GetCompileOptionsAddress()
                                     : nullptr;
        const bool elseWithoutFallThrough =
            options != nullptr && options[kElseWithoutFallThrough] != 0;
        status = graph->Build(stream, program->useDefTable, true, elseWithoutFallThrough,
                              translator->GetGeometryValue(), IsMainFunction());
        if (StatusSucceeded(status)) graph->CompleteBuild();
    }
    ReleaseStreamReference(&stream);
    return status;
}

CompilerStatus CreateIRFunction(IRProgram* program, ILCodeUnit* unit, ILTranslator* translator,
                                IRArena* arena, IRFunction** out,
                                CompilerPlatformRecord platform) {
    *out = nullptr;
    auto* function = new (std::nothrow) IRFunction(program, unit, arena, platform);
    if (function == nullptr) return kStatusOutOfMemory;
    function->referenceCount = 1;
    const CompilerStatus status = function->Build(translator);
    if (!StatusSucceeded(status)) {
        ReleaseIRFunction(&function);
        return status & ~1u;
    }
    *out = function;
    return status;
}

void ReleaseIRFunction(IRFunction** holder) {
    IRFunction* function = *holder;
    *holder = nullptr;
    if (function != nullptr && --function->referenceCount == 0) delete function;
}

// ---- IRFunctionMap ----

IRFunctionMap::IRFunctionMap() {
    // Capacity 64, 53 buckets in use.
    buckets.Resize(64);
    buckets.Resize(kBuckets);
}

bool IRFunctionMap::Insert(uint32_t id, IRFunction* function) {
    if (buckets.count == 0) return false;
    const uint32_t index = id % buckets.count;
    Bucket*& bucket = buckets.data[index];
    if (bucket == nullptr) {
        bucket = new (std::nothrow) Bucket();
        if (bucket == nullptr) return false;
    }
    auto* entry = new (std::nothrow) Entry{id, id, function};
    if (entry == nullptr) return false;
    if (bucket->PushBack(entry) == nullptr) {
        delete entry;
        return false;
    }
    ++function->referenceCount;
    if (highWater < index + 1) highWater = index + 1;
    ++entryCount;
    return true;
}

IRFunction* IRFunctionMap::Find(uint32_t id) const {
    if (buckets.count == 0) return nullptr;
    const Bucket* bucket = buckets.data[id % buckets.count];
    if (bucket == nullptr) return nullptr;
    for (auto* node = bucket->Begin(); node != bucket->End(); node = node->next) {
        const Entry* entry = node->value;
        if (entry->firstId == id && entry->lastId == id) return entry->function;
    }
    return nullptr;
}

void IRFunctionMap::Clear() {
    for (uint32_t i = 0; i < buckets.count; ++i) {
        Bucket* bucket = buckets.data[i];
        if (bucket == nullptr) continue;
        while (bucket->count != 0) {
            Entry* entry = bucket->PopBack();
            ReleaseIRFunction(&entry->function);
            delete entry;
            --entryCount;
        }
        delete bucket;
        buckets.data[i] = nullptr;
    }
}

// ---- IRProgram ----

IRProgram::~IRProgram() {
    ReleaseUseDefTableReference(&useDefTable);
    for (uint32_t i = functions.count; i-- > 0;) ReleaseIRFunction(&functions.data[i]);
    functionMap.Clear();
    arena.Teardown();
    programRegisters.Resize(0);
}

bool IRProgram::StoreFunction(uint32_t i, IRFunction* function) {
    if (i >= functions.count) functions.Resize(i + 1);
    if (i >= functions.count) return false;
    functions.data[i] = function;
    if (functionHighWater < i + 1) functionHighWater = i + 1;
    return true;
}

IRFunction* IRProgram::FindFunctionById(int32_t id) const {
    for (uint32_t i = 1; i < functions.count; ++i) {
        IRFunction* function = functions.data[i];
        if (function != nullptr && function->codeUnit != nullptr && function->codeUnit->id == id)
            return function;
    }
    return nullptr;
}

void IRProgram::ClearFunctionMarks() {
    for (uint32_t i = functions.count; i-- > 0;) {
        if (functions.data[i] != nullptr) functions.data[i]->mark = 0;
    }
}

uint32_t IRProgram::FindLastKind6SecondDestination(uint32_t value) {
    for (uint32_t i = functions.count; i-- > 0;) {
        IRFunction* function = functions.data[i];
        if (function == nullptr || function->graph == nullptr) continue;
        uint32_t held = value;
        function->graph->FindLastKind6SecondDestination(&held);
        if (held != value) return held;
    }
    return value;
}

CompilerStatus IRProgram::Init(BackEndProgram* source, ILTranslator* translator) {
    translator->HookGeometryA();
    if (source != nullptr) {
        uint8_t* options = source->GetCompileOptions();
        const bool vec4 = translator->IsVec4Program(options[kEnableOpcodeChainFusion],
                                                    options[kEnablePayloadSizeCheck],
                                                    options[kEnableRegionAnalysis]);
        const ILOptimizer* parent = source->GetParent();
        const uint32_t clientMode =
            parent != nullptr ? static_cast<uint32_t>(parent->GetClientMode()) : 0;
        PassOptionRecord record;
        memcpy(&record, options, sizeof(record));
        SetDefaultPassOptions(static_cast<int32_t>(CoreFamily()), clientMode,
                              static_cast<uint32_t>(source->GetProgramType()), vec4,
                              static_cast<uint32_t>(source->GetCompileFlag()), nullptr, &record);
        record.enables[kValid] = 1;
        memcpy(options, &record, sizeof(record));
        if (source->GetProgramType() == kProgramFragment &&
            static_cast<const BackEndFragmentProgram*>(source)->IsGroupSampleOpcode()) {
            options[kEnableShaderInputPacking] = 0;
        }
    }

    backendContext = translator->GetBackendContext();
    // The arena's chunks come from, and go back to, the device's keeper.
    if (backendContext != nullptr) arena.chunkKeeper = backendContext->arenaChunks;
    if (!arena.Initialize()) return 6;

    // The device's passes; the graphs built below prepare their analyses
    // through them.
    if (backendContext != nullptr && backendContext->passTable != nullptr)
        passes = backendContext->passTable;
    const uint32_t factor = translator->GetDispatchWidth() < 16 ? 1 : 2;
    uint32_t instructions = 0;
    for (uint32_t i = 0; i < functions.count; ++i) {
        if (functions.data[i] != nullptr) instructions += functions.data[i]->GetInstructionCount();
    }
    CompilerStatus status = CreateIRUseDefTable(factor * instructions, &useDefTable);
    if (!StatusSucceeded(status)) return status;

    if (source != nullptr) {
        status = BuildFunctionBodies(source, translator);
        if (StatusSucceeded(status)) status = BuildTableZeroFunctions(source, translator);
        if (!StatusSucceeded(status)) return status;
        // A program with code has its main function now.
        if (functions.count != 0 && functions.data[0] != nullptr) return status;
    }
    // Without IL, or without a main code unit, the main function is the
    // translator's function without a code unit: the kernel still gets its
    // thread's end.
    IRFunction* function = nullptr;
    status = CreateIRFunction(this, nullptr, translator, &arena, &function, platform);
    if (!StatusSucceeded(status)) return status;
    if (!StoreFunction(0, function)) {
        ReleaseIRFunction(&function);
        return kStatusOutOfMemory;
    }
    return status;
}

// Builds the functions of the kind-3 bodies, each after all of its kind-3
// callees: passes over the table repeat until one defers nothing. A pass that
// builds nothing while units wait means their calls form a cycle.
CompilerStatus IRProgram::BuildFunctionBodies(BackEndProgram* source, ILTranslator* translator) {
    const uint32_t count = source->GetCodeUnitCount(1);
    BitSet built;
    built.Resize(source->GetCodeUnitIdLimit(1));
    CompilerStatus status = kStatusOk;
    for (bool deferred = true; deferred;) {
        deferred = false;
        bool progress = false;
        for (uint32_t i = 0; i < count; ++i) {
            ILCodeUnit* unit = source->GetCodeUnit(1, i);
            if (unit == nullptr || !unit->IsCompiled() ||
                built.TestBit(static_cast<uint32_t>(unit->id))) {
                continue;
            }
            if (unit->callees.count != 0 && unit->callees.data == nullptr) return kStatusFailed;
            bool wait = false;
            for (uint32_t k = 0; k < unit->callees.count; ++k) {
                const ILCodeUnit* callee = unit->callees.data[k];
                if (callee == nullptr) return kStatusFailed;
                if (callee->kind == ILCodeUnit::kFunctionBody &&
                    !built.TestBit(static_cast<uint32_t>(callee->id))) {
                    wait = true;
                }
            }
            if (wait) {
                deferred = true;
                continue;
            }
            IRFunction* function = nullptr;
            status = CreateIRFunction(this, unit, translator, &arena, &function, platform);
            if (!StatusSucceeded(status)) return status;
            const bool inserted = functionMap.Insert(static_cast<uint32_t>(unit->id), function);
            ReleaseIRFunction(&function);
            if (!inserted) return kStatusOutOfMemory;
            built.SetBit(static_cast<uint32_t>(unit->id));
            progress = true;
        }
        if (deferred && !progress) return kStatusFailed;
    }
    return status;
}

CompilerStatus IRProgram::BuildTableZeroFunctions(BackEndProgram* source,
                                                  ILTranslator* translator) {
    CompilerStatus status = kStatusOk;
    const uint32_t count = source->GetCodeUnitCount(0);
    for (uint32_t i = 1; i <= count; ++i) {
        ILCodeUnit* unit = source->GetCodeUnit(0, i - 1);
        if (unit == nullptr || !unit->visited) continue;
        IRFunction* function = nullptr;
        status = CreateIRFunction(this, unit, translator, &arena, &function, platform);
        if (!StatusSucceeded(status)) return status;
        if (!StoreFunction(i - 1, function)) {
            ReleaseIRFunction(&function);
            return kStatusOutOfMemory;
        }
    }
    return status;
}

CompilerStatus CreateIRProgram(BackEndProgram* program, ILTranslator* translator,
                               RegisterLayout* layout, IRProgram** out,
                               CompilerPlatformRecord platform) {
    *out = nullptr;
    auto* ir = new (std::nothrow) IRProgram(translator, layout, platform);
    if (ir == nullptr) return kStatusOutOfMemory;
    ir->program = program;
    ir->referenceCount = 1;
    const CompilerStatus status = ir->Init(program, translator);
    if (!StatusSucceeded(status)) {
        ReleaseIRProgram(&ir);
        return status;
    }
    *out = ir;
    return status;
}

void ReleaseIRProgram(IRProgram** holder) {
    IRProgram* ir = *holder;
    *holder = nullptr;
    if (ir != nullptr && --ir->referenceCount == 0) delete ir;
}
