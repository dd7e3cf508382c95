#include "compiler/backend/vertex_compile_driver.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/ir/register_layout_types.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/translate/vertex_program_translator.h"

namespace {

uint32_t DeclaredCount(const ILIndexRange* table) {
    return table != nullptr ? table->GetCount() : 0;
}

uint32_t BitCount(uint32_t v) {
    uint32_t n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

VertexCompileDriver::VertexCompileDriver(const BackendContext* context, const uint32_t* limits,
                                         BackEndVertexProgram* program, const VertexDriverKey* key,
                                         const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform),
      program(program),
      key(key),
      contextView(context),
      programView(program) {}

VertexCompileDriver::~VertexCompileDriver() {
    NativeCodeEmitter* held = emitter;
    ReleaseNativeCodeEmitterRef(&held);
    emitter = nullptr;
}

BackEndProgram* VertexCompileDriver::GetProgram() {
    return program;
}

uint32_t VertexCompileDriver::GetBindingIndexG(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseG(index) : 0;
}
uint32_t VertexCompileDriver::GetBindingIndexA(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseA(index) : 0;
}
uint32_t VertexCompileDriver9::GetBindingIndexD(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseD(index) : 0;
}
uint32_t VertexCompileDriver9::GetBindingIndexE(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseE(index) : 0;
}

CompilerStatus VertexCompileDriver::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    if (program == nullptr) return kStatusFailed;
    const uint32_t family = platform.CoreFamily();
    if (family < 9 || family > 12) return kStatusOutOfMemory;
    emitterRowStorage = DriverEmitterRow(program, kProgramVertex);
    PlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    status = CreateVec4NativeCodeEmitter(&contextView, DriverThreadPayload(limits), &programView,
                                         &emitterRowStorage, &emitter, record);
    if (!StatusSucceeded(status)) return status;
    // The vertex mode: one IR register per hardware register.
    emitter->modeByte = 1;
    status = Compile();
    if (!StatusSucceeded(status)) return status & ~1u;
    return program->ReleaseILInstructions();
}

void VertexCompileDriver::ComputeEntrySizes() {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t inputs = DeclaredCount(set != nullptr ? set->inputTable : nullptr);
    const uint32_t outputs = DeclaredCount(set != nullptr ? set->outputTable : nullptr);
    const bool marker = set != nullptr && set->outputUsage20Or22 != 0;
    inputReadLength = (inputs == 0 ? 2 : (inputs + 1) / 2 * 2) / 2;
    const uint32_t outputSize = marker ? (outputs + 5) / 2 : (outputs + 3) / 2;
    outputEntryLength = outputSize > inputReadLength ? outputSize : inputReadLength;
}

void VertexCompileDriver::PrepareEmitter() {
    emitter->SetDispatchWidth(8);
    emitter->SetCodeBuffer(&code);
    emitter->SelectVariant(0);
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[0];
    emitter->kernelKindCode = 1;
}

CompilerStatus VertexCompileDriver::Compile() {
    PrepareEmitter();
    WidthRequest request;
    request.retryAllowed = 1;
    request.programType = kProgramVertex;
    request.pipelineWidth = 0;
    request.thirdFigure = limits[kLimitWord5];
    request.registerCount = &allocatedRegisterCount;
    // The output writes assemble their messages in registers the program
    // does not use: the top of the budget stays free for them.
    request.reservedRegisters = NativeCodeEmitter::kMessageBlockRegisters;
    WidthResult result;
    CompilerStatus status = TranslateAndOptimize(emitter, program, request, &result);
    memset(retryBytes, 0, sizeof(retryBytes));
    if (StatusSucceeded(status)) {
        registerTotal = result.scratchRegisters;
        instructionCount = code.TotalLength() / 16;
    }
    if (program->GetCompileOptions()[kOptionPruneInputs] != 0) {
        PruneUnusedInputComponents(program);
        ComputeEntrySizes();
    }
    if (StatusSucceeded(status)) status = RunPostPasses(emitter, program, nullptr, 0);
    if (StatusSucceeded(status)) {
        UpdateBindingTable();
        scratchSize = registerTotal == 0 ? 0 : ComputeScratchSize(this, registerTotal * 32);
    }
    emitter->SetCodeBuffer(nullptr);
    emitter->SelectVariant(0);
    emitter->kernelKindCode = 0;
    emitter->currentBlockBoundaries = nullptr;
    return status;
}

CompilerStatus VertexCompileDriver::CreateAttemptLayout(const WidthRequest&, RegisterLayout** out) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    return CreateVertexRegisterLayout(1, DeclaredTableSize(set ? set->temporaries : nullptr),
                                      DeclaredTableSize(set ? set->inputTable : nullptr),
                                      DeclaredTableSize(set ? set->outputTable : nullptr),
                                      DeclaredTableSize(set ? set->indexedTempArrays : nullptr),
                                      out);
}

CompilerStatus VertexCompileDriver::CreateAttemptTranslator(const WidthRequest&,
                                                            RegisterLayout* layout,
                                                            ILTranslator** out) {
    // What the translator reads of the key and the limits.
    VertexTranslatorKey translatorKey;
    translatorKey.clipPlaneMask = key != nullptr ? key->overrideMask : 0;
    translatorKey.vertexKeyFlags = key != nullptr ? key->flags : 0;
    // The attribute conversions, by input register.
    for (uint32_t i = 0; key != nullptr && i < kVertexKeyInputs &&
                         i < VertexTranslatorKey::kInputRecords;
         ++i) {
        translatorKey.inputs[i].enable = key->entries[i].enable;
        translatorKey.inputs[i].format = key->entries[i].value;
    }
    translatorKeyStorage = translatorKey;
    VertexProgramTranslator* translator = nullptr;
    const CompilerStatus status = CreateVertexProgramTranslator(
        const_cast<BackendContext*>(backendContext), 8, program, &translatorLimits,
        &translatorKeyStorage, layout, platform, &translator);
    *out = translator;
    return status;
}

CompilerStatus VertexCompileDriver9::AssignRegisters(RegisterLayout* base) {
    VertexRegisterLayout* layout = static_cast<VertexRegisterLayout*>(base);
    VertexPayloadPlacement& place = layout->placement;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    const ILIndexRange* temporaries = set != nullptr ? set->temporaries : nullptr;
    const ILIndexedTempTable* temps = set != nullptr ? set->indexedTempArrays : nullptr;
    const ILIndexSet* constants = program->GetRegisterType7Table();
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& k = layout->registersAfterPayload;
    auto take = [&n]() { return n++; };
    auto next = [&n, &k]() { return n + k++; };
    CompilerStatus status = kStatusOk;

    if (inputSlots != nullptr) inputSlots->Clear();
    payloadItemMask = payloadItemCount = inputPairCount = 0;
    layout->inputSlots.clear();
    layout->constantSlots.clear();
    layout->inputMarkerRegisters.clear();
    layout->constantMarkerRegisters.clear();
    layout->headerRegister = take();
    layout->names.headerRegister = layout->headerRegister;
    dispatchStartRegister = n;
    payloadStartRegister = n;
    const uint8_t mask = key != nullptr ? key->overrideMask : 0;
    const uint8_t flags = key != nullptr ? key->flags : 0;
    if (DriverCapabilityBit(backendContext, 34, 6) && (flags & 1) != 0) {
        const uint32_t count = DeclaredTableSize(inputs) > 32 ? 2 : 1;
        for (uint32_t i = 0; i < count; ++i) {
            place.specialInputs[i] = take();
            ++payloadItemCount;
        }
        payloadItemMask |= 1;
    }
    if (mask != 0) {
        const uint32_t count = (BitCount(mask) + 1) / 2;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t reg = take();
            if (2 + i < 7) place.specialInputs[2 + i] = reg;
            // The user clip planes' constants, two planes a register.
            layout->names.userPlaneConstants[i] = reg;
            ++payloadItemCount;
        }
        payloadItemMask |= 2;
    }
    if ((flags & 8) != 0 && set != nullptr && set->usage25InputPresent) {
        place.specialInputs[6] = take();
        layout->names.inputAdjustmentRegister = place.specialInputs[6];
        payloadItemMask |= 4;
        ++payloadItemCount;
    }
    // Constant registers in pairs, one payload register per pair.
    LayoutRecordList* constantList = nullptr;
    auto placePair = [&](uint32_t first, bool a, bool b) {
        const uint32_t reg = take();
        PlaceConstantPair(first, reg, place.constantMap, &place.constantSet);
        const PayloadInputRecord record = {reg, a ? static_cast<int32_t>(first) : -1,
                                           b ? static_cast<int32_t>(first + 1) : -1, 4, 4};
        layout->constantMarkerRegisters.push_back(reg);
        layout->constantSlots.push_back({{record.firstInput, record.secondInput}});
        return AppendPayloadRecord(&constantList, record);
    };
    bool failed = false;
    if (constants != nullptr && constants->GetCount() != 0) {
        for (uint32_t j = 0; j <= constants->highest && !failed; j += 2) {
            const bool a = constants->Contains(j), b = constants->Contains(j + 1);
            if ((a || b) && !placePair(j, a, b)) failed = true;
        }
        if (!failed && DriverCapabilityBit(backendContext, 28, 0) &&
            ((inputPairCount + payloadItemCount) & 1) != 0 &&
            !placePair(constants->highest + 2, false, false))
            failed = true;
    }
    // Inputs, one register each.
    LayoutRecordList* inputList = nullptr;
    const uint32_t declaredInputs = DeclaredCount(inputs);
    for (uint32_t i = 0;
         inputs != nullptr && declaredInputs != 0 && i <= inputs->highest && !failed; ++i) {
        if (!inputs->Contains(i)) continue;
        const uint32_t reg = take();
        if (layout->inputRegisterLocations != nullptr && i < layout->inputCount)
            layout->inputRegisterLocations[i] = reg;
        if (layout->firstInputRegister == kUnassignedRegister) layout->SetFirstInputRegister(reg);
        if (!AppendPayloadRecord(&inputList, {reg, static_cast<int32_t>(i), -1, 4, -1}))
            failed = true;
        layout->inputMarkerRegisters.push_back(reg);
        InputSlotEntry entry;
        entry.registers[0] = static_cast<int32_t>(i);
        entry.components[0] = 4;  // every declared component
        layout->inputSlots.push_back(entry);
    }
    if (failed) {
        delete constantList;
        delete inputList;
        return kStatusOutOfMemory;
    }
    delete layout->payloadInputRecords;
    layout->payloadInputRecords = constantList;
    delete layout->firstRecords;
    layout->firstRecords = inputList;
    layout->names.ilInputRegisters = layout->inputRegisterLocations;
    layout->names.ilInputCount = layout->inputCount;
    // The shader-input markers stand for the input and constant registers
    // of the payload, one marker operand per record.
    layout->names.inputRegisterList = layout->inputMarkerRegisters.data();
    layout->names.inputRegisterCount = static_cast<uint32_t>(layout->inputMarkerRegisters.size());
    layout->names.constantRegisterList = layout->constantMarkerRegisters.data();
    layout->names.constantRegisterCount =
        static_cast<uint32_t>(layout->constantMarkerRegisters.size());
    if (declaredInputs == 0)
        n += 2;
    else if (declaredInputs & 1)
        n += 1;
    ComputeEntrySizes();
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), layout->mode == 0 ? 1 : layout->mode,
                          layout);
    // Temporaries, then outputs.
    for (uint32_t t = 0;
         temporaries != nullptr && temporaries->GetCount() != 0 && t <= temporaries->highest; ++t) {
        if (!temporaries->Contains(t)) continue;
        const uint32_t reg = next();
        if (t < layout->temporaryLocations.size()) layout->temporaryLocations[t] = reg;
    }
    for (uint32_t o = 0; outputs != nullptr && outputs->GetCount() != 0 && o <= outputs->highest;
         ++o) {
        if (!outputs->Contains(o)) continue;
        const uint32_t reg = next();
        if (layout->outputRegisterLocations != nullptr && o < layout->outputCount)
            layout->outputRegisterLocations[o] = reg;
    }
    layout->names.ilOutputRegisters = layout->outputRegisterLocations;
    layout->names.ilOutputCount = layout->outputCount;
    // The two registers of each base hold the byte map from register index
    // to ordinal among the indexed registers that the prologue builds and
    // relative accesses read (their addressing register is the first).
    TranslatorRegisterNames& names = layout->names;
    if (inputs != nullptr && inputs->IsIndexable() &&
        inputs->GetIndexedCount() != DeclaredTableSize(inputs)) {
        place.indexedInputBase = next();
        names.inputIndexMapRegisters[0] = names.vec4.inputAddressing = place.indexedInputBase;
        names.inputIndexMapRegisters[1] = next();
    }
    if (outputs != nullptr && outputs->IsIndexable12()) {
        place.indexedOutputBase = next();
        names.outputIndexMapRegisters[0] = names.vec4.outputAddressing = place.indexedOutputBase;
        names.outputIndexMapRegisters[1] = next();
        names.indexedOutputBase = place.indexedOutputBase;
    }
    // The attribute conversions' scratch and result registers, when the key
    // asks for a conversion.
    bool converts = false;
    for (uint32_t i = 0; key != nullptr && i < kVertexKeyInputs; ++i)
        converts = converts || (key->entries[i].enable & 1) != 0;
    if (converts) {
        names.fixupScratchRegister = next();
        names.fixupScratchRegisterB = next();
        names.fixupResultRegister = next();
    }
    // Indexed temporaries: in registers or in scratch.
    for (uint32_t a = 0; temps != nullptr && temps->GetCount() != 0 && a <= temps->highest; ++a) {
        if (!temps->Contains(a)) continue;
        const uint32_t w = temps->GetTempArrayWord(a);
        uint32_t reg = kUnassignedRegister;
        if (temps->GetTempArrayByte(a, 3) != 0) {
            reg = n + k;
            k += w;
        }
        PlaceIndexedTemporary(layout, a, reg, w);
    }
    // Fixed registers.
    for (uint32_t& reg : place.fixedSlots) reg = next();
    for (uint32_t& row : place.attributeRows) {
        row = n + k;
        k += 8;
    }
    for (uint32_t& row : place.rowsOf8) {
        row = n + k;
        k += 8;
    }
    for (uint32_t& reg : place.singles) reg = next();
    for (uint32_t& row : place.pairRowsOf8) {
        row = n + k;
        k += 8;
    }
    place.block32 = n + k;
    k += 32;
    for (uint32_t& reg : place.lastSingles) reg = next();
    PlaceVec4StagingTail(layout, next);
    NameFixedRegisters(layout);
    return status;
}

// The translator reaches the fixed blocks through its register names: the
// first register of each attribute row is that output's slot; slots A to G
// hold the two vertex header registers, the two clip-distance registers,
// the filler, the end-function source and the indirect base; the four rows
// of 8 stage the results of destinations 0 to 3, the three singles are the
// flag registers, the two rows of 8 the address registers, the block of 32
// stages sources (four columns of 8 rows), and the last two singles are the
// predicate and the register of source type 10. Temporaries and the
// constant registers placed in the payload are named as laid out.
void VertexCompileDriver9::NameFixedRegisters(VertexRegisterLayout* layout) {
    const VertexPayloadPlacement& place = layout->placement;
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Vec4& v = names.vec4;
    for (uint32_t r = 0; r < VertexPayloadPlacement::kAttributeRows; ++r)
        names.outputSlots[r] = place.attributeRows[r];
    names.outputSlotCount = VertexPayloadPlacement::kAttributeRows;
    names.vertexHeaderRegisters[0] = place.fixedSlots[0];
    names.vertexHeaderRegisters[1] = place.fixedSlots[1];
    names.clipDistanceRegisters[0] = place.fixedSlots[2];
    names.clipDistanceRegisters[1] = place.fixedSlots[3];
    names.fillerRegister = place.fixedSlots[4];
    names.endFunctionSourceRegister = place.fixedSlots[5];
    v.indirectBase = place.fixedSlots[6];
    constexpr uint32_t kRows = 8;
    for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t row = 0; row < kRows; ++row)
            v.results[kRows * d + row] = place.rowsOf8[d] + row;
    for (uint32_t k = 0; k < 3; ++k) v.flags[k] = place.singles[k];
    for (uint32_t a = 0; a < 2; ++a)
        for (uint32_t row = 0; row < kRows; ++row)
            v.address[kRows * a + row] = place.pairRowsOf8[a] + row;
    uint32_t block32[32];
    for (uint32_t i = 0; i < 32; ++i) block32[i] = place.block32 + i;
    NameVec4Staging(layout, block32, &v);
    v.predicateRegister = place.lastSingles[0];
    v.type10Register = place.lastSingles[1];
    v.temporaryRegisters = layout->temporaryLocations.data();
    NameConstantRegisters(place.constantMap, place.constantSet, &v.constantRegisters);
}

CompilerStatus CreateVertexCompileDriver9(const BackendContext* context, BackEndProgram* program,
                                          const uint32_t* limits, const VertexDriverKey* key,
                                          CompileDriver** out,
                                          const BackEndPlatformRecord& platform) {
    uint32_t words[7];
    memcpy(words, &platform, sizeof(words));
    if (words[3] < 9 || words[3] > 12) return kStatusOutOfMemory;
    if (limits == nullptr) return kStatusFailed;
    return RunNewCompileDriver(
        new (std::nothrow) VertexCompileDriver9(
            context, limits, static_cast<BackEndVertexProgram*>(program), key, platform),
        out);
}

void ReleaseVertexCompileDriver(CompileDriver** slot) {
    ReleaseCompileDriver(slot);
}
