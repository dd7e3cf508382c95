#include "compiler/backend/tess_eval_compile_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/register_layout_types.h"
#include "compiler/native/emitter_subclasses.h"

namespace {

// Payload registers the pushed patch values and per-vertex inputs may take.
constexpr uint64_t kPushedInputRegisters = 128;

template <typename Table>
uint32_t Declared(const Table* table) {
    return table != nullptr ? table->GetCount() : 0;
}

template <typename Table>
bool Holds(const Table* table, uint32_t r) {
    return table != nullptr && table->GetCount() != 0 && r <= table->highest && table->Contains(r);
}

void Put(LayoutTable& table, uint32_t i, uint32_t reg) {
    if (i < table.size()) table[i] = reg;
}

TessEvalStageProperties* Stage(BackEndTessEvalProgram* program) {
    return program != nullptr ? program->GetStageProperties() : nullptr;
}

}  // namespace

TessEvalCompileDriver::TessEvalCompileDriver(const BackendContext* context, const uint32_t* limits,
                                             BackEndTessEvalProgram* program,
                                             const TessEvalDriverKey* key,
                                             const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform),
      program(program),
      key(key),
      contextView(context),
      programView(program) {
    const TessEvalStageProperties* stage = Stage(program);
    inputControlPoints = stage != nullptr ? stage->patchVertexCount : 0;
    const uint32_t keyCount = key != nullptr ? key->countAndFlag & 0x3Fu : 0;
    if (program != nullptr && DriverClientMode(program) == 2 && keyCount != 0)
        inputControlPoints = keyCount;
    if (key != nullptr) {
        clipState.clipPlaneMask = key->overrideMask;
        clipState.options = key->countAndFlag;
    }
}

TessEvalCompileDriver::~TessEvalCompileDriver() {
    NativeCodeEmitter* held = emitter;
    ReleaseNativeCodeEmitterRef(&held);
    emitter = nullptr;
}

BackEndProgram* TessEvalCompileDriver::GetProgram() {
    return program;
}

uint32_t TessEvalCompileDriver::GetBindingIndexG(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseG(index) : 0;
}
uint32_t TessEvalCompileDriver::GetBindingIndexA(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseA(index) : 0;
}
uint32_t TessEvalCompileDriver::GetBindingIndexD(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseD(index) : 0;
}
uint32_t TessEvalCompileDriver::GetBindingIndexE(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseE(index) : 0;
}

CompilerStatus TessEvalCompileDriver::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    if (program == nullptr || Stage(program) == nullptr) return kStatusOutOfMemory;
    emitterRowStorage = DriverEmitterRow(program, kProgramTessEval);
    PlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    status = CreateVec4NativeCodeEmitter(&contextView, DriverThreadPayload(limits), &programView,
                                         &emitterRowStorage, &emitter, record);
    if (!StatusSucceeded(status)) return status;
    // Four-component registers: one IR register per hardware register.
    emitter->modeByte = 1;
    status = Compile();
    if (!StatusSucceeded(status)) return status & ~1u;
    return program->ReleaseILInstructions();
}

CompilerStatus TessEvalCompileDriver::Compile() {
    const TessEvalStageProperties* stage = Stage(program);
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint64_t a = Declared(stage->patchValues);
    const uint64_t b = Declared(set != nullptr ? set->inputTable : nullptr);
    inputsPulled = (a + a % 2) + (b + b % 2) * inputControlPoints > kPushedInputRegisters ? 1 : 0;

    emitter->SetDispatchWidth(8);
    emitter->SetCodeBuffer(&code);
    emitter->SelectVariant(0);
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[0];
    emitter->kernelKindCode = 3;
    WidthRequest request;
    request.retryAllowed = 1;
    request.programType = kProgramTessEval;
    request.pipelineWidth = 0;
    request.thirdFigure = 2;
    request.registerCount = &allocatedRegisterCount;
    // The vertex write assembles its messages at the top of the budget.
    request.reservedRegisters = NativeCodeEmitter::kMessageBlockRegisters;
    WidthResult result;
    CompilerStatus status = TranslateAndOptimize(emitter, program, request, &result);
    memset(retryBytes, 0, sizeof(retryBytes));
    if (StatusSucceeded(status)) {
        scratchRegisterCount = result.scratchRegisters;
        instructionCount = code.TotalLength() / 16;
        status = RunPostPasses(emitter, program, nullptr, 0);
    }
    if (StatusSucceeded(status)) {
        UpdateBindingTable();
        scratchSize =
            scratchRegisterCount == 0 ? 0 : ComputeScratchSize(this, scratchRegisterCount * 32);
    }
    emitter->SetCodeBuffer(nullptr);
    emitter->SelectVariant(0);
    emitter->kernelKindCode = 0;
    emitter->currentBlockBoundaries = nullptr;
    return status;
}

CompilerStatus TessEvalCompileDriver::CreateAttemptLayout(const WidthRequest&,
                                                          RegisterLayout** out) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const TessEvalStageProperties* stage = Stage(program);
    const uint32_t perVertex = DeclaredTableSize(set ? set->inputTable : nullptr);
    return CreateTessEvalRegisterLayout(
        1, DeclaredTableSize(set ? set->temporaries : nullptr), perVertex * inputControlPoints,
        DeclaredTableSize(set ? set->outputTable : nullptr),
        DeclaredTableSize(set ? set->indexedTempArrays : nullptr),
        DeclaredTableSize(stage != nullptr ? stage->patchValues : nullptr), out);
}

CompilerStatus TessEvalCompileDriver::LayOutPayload(RegisterLayout* layout) {
    return LayOutTessEvalPayload(static_cast<TessEvalRegisterLayout*>(layout));
}

CompilerStatus TessEvalCompileDriver::CreateAttemptTranslator(const WidthRequest&,
                                                              RegisterLayout* layout,
                                                              ILTranslator** out) {
    TessEvalProgramTranslator* translator = nullptr;
    const CompilerStatus status = CreateTessEvalProgramTranslator(
        const_cast<BackendContext*>(backendContext), 8, &translatorLimits, layout, program,
        &clipState, platform, &translator, inputsPulled);
    *out = translator;
    return status;
}

CompilerStatus TessEvalCompileDriver::LayOutTessEvalPayload(TessEvalRegisterLayout* layout) {
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& s = layout->registersAfterPayload;
    auto take = [&n]() { return n++; };
    auto next = [&n, &s]() { return n + s++; };
    uint32_t* fixed = layout->evalRegisters;

    // 1. The thread header.
    layout->headerRegister = take();
    fixed[1] = take();
    payloadStartRegister = n;
    // 2. The clip-plane items, two per register.
    payloadItemMask = payloadItemCount = 0;
    const uint8_t items = key != nullptr ? key->overrideMask : 0;
    if (items != 0) {
        const uint32_t count = (static_cast<uint32_t>(__builtin_popcount(items)) + 1) / 2;
        for (uint32_t i = 0; i < count; ++i) {
            layout->names.userPlaneConstants[i] = take();
            ++payloadItemCount;
        }
        payloadItemMask |= 2;
    }
    if (program == nullptr) {
        NameRegisters(layout);
        return kStatusOutOfMemory;
    }
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const TessEvalStageProperties* stage = Stage(program);
    const ILInputTable* perVertex = set != nullptr ? set->inputTable : nullptr;
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    const ILInputTable* patchInputs = stage != nullptr ? stage->patchInputs : nullptr;
    const ILOutputTable* patchValues = stage != nullptr ? stage->patchValues : nullptr;
    TranslatorRegisterNames::Vec4& v = layout->names.vec4;

    // 3. Constant pairs, one register per pair.
    if (inputSlots != nullptr) inputSlots->Clear();
    inputPairCount = 0;
    const ILIndexSet* constants = program->GetRegisterType7Table();
    for (uint32_t j = 0;
         constants != nullptr && constants->GetCount() != 0 && j <= constants->highest; j += 2) {
        if (!constants->Contains(j) && !constants->Contains(j + 1)) continue;
        ++inputPairCount;
        const uint32_t reg = take();
        for (uint32_t slot : {j, j + 1}) {
            if (inputSlots != nullptr) inputSlots->Add(slot);
            if (slot < kLayoutInputCount) {
                layout->inputLocations[slot] = reg;
                layout->inputValid.SetBit(slot);
            }
            if (slot < TranslatorRegisterArray<96>::Size()) v.constantRegisters[slot] = reg;
        }
    }
    // Patch values: pushed in pairs when the program has patch inputs.
    extraOutputCount = 1;
    uint32_t readLength = 0;
    const uint32_t patchPairs = (Declared(patchValues) + 1) / 2;
    if (Declared(patchInputs) != 0) {
        for (uint32_t k = 0; Declared(patchValues) != 0 && k <= patchValues->highest; k += 2) {
            if (!Holds(patchValues, k) && !Holds(patchValues, k + 1)) continue;
            Put(layout->patchTable, k / 2, take());
        }
        readLength = patchPairs;
    } else {
        extraOutputCount += patchPairs;
    }
    // Per-vertex inputs, one register per pair and control point; the
    // translator finds the register of input r of control point cp at entry
    // cp x (pairs a point) + r / 2, as it reads the pushed pairs.
    const uint32_t pairs = (DeclaredTableSize(perVertex) + 1) / 2;
    if (inputsPulled == 0 && Declared(perVertex) != 0) {
        for (uint32_t cp = 0; cp < inputControlPoints; ++cp)
            for (uint32_t k = 0; k <= perVertex->highest; k += 2) {
                if (!Holds(perVertex, k) && !Holds(perVertex, k + 1)) continue;
                const uint32_t reg = take();
                const uint32_t entry = cp * pairs + k / 2;
                if (entry < layout->inputCount) layout->inputRegisterLocations[entry] = reg;
            }
        readLength += (Declared(perVertex) + 1) / 2 * inputControlPoints;
    }
    inputReadLength = readLength;
    const uint32_t declaredOutputs = Declared(outputs);
    const bool marker = set != nullptr && set->outputUsage20Or22 != 0;
    outputEntryLength = marker ? (declaredOutputs + 5) / 2 : (declaredOutputs + 3) / 2;
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), layout->mode == 0 ? 1 : layout->mode,
                          layout);

    // The fixed blocks after the payload.
    fixed[4] = next();
    if (inputsPulled != 0 || (patchInputs != nullptr && patchInputs->IsIndexable())) {
        fixed[6] = next();
        fixed[5] = next();
    }
    const ILIndexRange* temporaries = set != nullptr ? set->temporaries : nullptr;
    for (uint32_t t = 0; Declared(temporaries) != 0 && t <= temporaries->highest; ++t)
        if (temporaries->Contains(t)) Put(layout->temporaryLocations, t, next());
    for (uint32_t o = 0; declaredOutputs != 0 && o <= outputs->highest; ++o)
        if (outputs->Contains(o) && o < layout->outputCount)
            layout->outputRegisterLocations[o] = next();
    if (perVertex != nullptr && perVertex->IsIndexable() &&
        Declared(perVertex) != DeclaredTableSize(perVertex)) {
        // Relative accesses address through the first register of a map.
        layout->names.inputIndexMapRegisters[0] = layout->names.vec4.inputAddressing = next();
        layout->names.inputIndexMapRegisters[1] = next();
    }
    if (outputs != nullptr && outputs->IsIndexable12()) {
        layout->names.outputIndexMapRegisters[0] = layout->names.vec4.outputAddressing = next();
        layout->names.outputIndexMapRegisters[1] = next();
    }
    const ILIndexedTempTable* arrays = set != nullptr ? set->indexedTempArrays : nullptr;
    for (uint32_t i = 0; Declared(arrays) != 0 && i <= arrays->highest; ++i) {
        if (!arrays->Contains(i)) continue;
        const uint32_t size = arrays->GetTempArrayWord(i);
        uint32_t reg = kUnassignedRegister;
        if (arrays->GetTempArrayByte(i, 3) != 0) {
            reg = n + s;
            s += std::max(size, 1u);
        }
        PlaceIndexedTemporary(layout, i, reg, size);
    }
    for (uint32_t f = 7; f < 11; ++f) fixed[f] = next();
    fixed[11] = next();
    layout->moreRegisters[0] = next();

    // 4. The per-slot arrays and the blocks every four-component layout has.
    PlaceVec4Blocks(layout, next);
    layout->lastVec4Register = next();
    PlaceVec4StagingTail(layout, next);
    NameRegisters(layout);
    return kStatusOk;
}

// The translator reads the fixed blocks by name: the header is the
// dispatch header (entry-buffer handles) and fixed register 2 the dispatch
// payload; fixed 5 keeps a copy of it, which is where the IL's tessellation
// coordinate (register type 18) is read from; fixed 7 and 6 are the entry-buffer
// read header and response; fixed 8 is the write header, 9 and 10 the
// vertex header registers, 11 the default output value, 12 the vertex
// index address, and the register after them the indirect base. The other
// four-component blocks are named as every such layout names them, and the
// register after them is the filler.
void TessEvalCompileDriver::NameRegisters(TessEvalRegisterLayout* layout) {
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Vec4& v = names.vec4;
    const uint32_t* fixed = layout->evalRegisters;
    names.tessEval.payload[0] = layout->headerRegister;
    names.tessEval.payload[1] = fixed[1];
    names.tessEval.payloadCopy = fixed[4];
    v.type18Register = fixed[4];
    names.tessEval.readHeader = fixed[6];
    names.tessEval.readResponse = fixed[5];
    names.headerRegister = fixed[7];
    names.vertexHeaderRegisters[0] = fixed[8];
    names.vertexHeaderRegisters[1] = fixed[9];
    names.tessEval.defaultOutput = fixed[10];
    names.tessEval.vertexIndexAddress = fixed[11];
    // The pushed patch values, one register per pair: the translator reads
    // patch value k from the register of pair k / 2.
    v.type13Registers = layout->patchTable.data();
    v.type13Count = static_cast<uint32_t>(layout->patchTable.size());
    v.indirectBase = layout->moreRegisters[0];
    NameVec4Blocks(layout);
    // A relatively addressed input loads its register index into the read
    // response register and its vertex index into the vertex-index address
    // register, which the entry-buffer read's offsets are computed in.
    if (fixed[5] != kUnassignedRegister) v.address[0] = fixed[5];
    v.address[8] = fixed[11];
    names.fillerRegister = layout->lastVec4Register;
}

CompilerStatus CreateTessEvalCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           BackEndProgram* program, const TessEvalDriverKey* key,
                                           CompileDriver** out,
                                           const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompilerPlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    if (record.CoreFamily() != 9 && record.CoreFamily() != 10) return kStatusOutOfMemory;
    if (limits == nullptr) return kStatusFailed;
    auto* eval = program != nullptr && program->GetProgramType() == kProgramTessEval
                     ? static_cast<BackEndTessEvalProgram*>(program)
                     : nullptr;
    return RunNewCompileDriver(
        new (std::nothrow) TessEvalCompileDriver(context, limits, eval, key, platform), out);
}

void ReleaseTessEvalCompileDriver(CompileDriver** holder) {
    ReleaseCompileDriver(holder);
}
