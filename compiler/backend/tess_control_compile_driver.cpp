#include "compiler/backend/tess_control_compile_driver.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/register_layout_types.h"

namespace {

constexpr uint32_t kMaxPhaseInstances = 16;
// Input slots (control points x even-rounded input registers) the payload
// can carry before the inputs are read through their handles.
constexpr uint64_t kPushedInputSlots = 128;

uint32_t KeyBits(const TessControlDriverKey* key) {
    return key != nullptr ? key->bits : 0;
}

uint32_t KeyInputOverride(const TessControlDriverKey* key) {
    return (KeyBits(key) >> 4) & 0x3F;
}

// Whether a table holds index r (a table without members holds none).
template <typename Table>
bool Holds(const Table* table, uint32_t r) {
    return table != nullptr && table->GetCount() != 0 && r <= table->highest && table->Contains(r);
}

// Highest index + 1 to walk, 0 for a table without members.
template <typename Table>
uint32_t WalkEnd(const Table* table) {
    return table != nullptr && table->GetCount() != 0 ? table->highest + 1 : 0;
}

// Enters reg at index i of the map when the map has room.
void Place(LayoutTable& map, uint32_t i, uint32_t reg) {
    if (i < map.size()) map[i] = reg;
}

}  // namespace

TessControlCompileDriver::TessControlCompileDriver(const BackendContext* context,
                                                   BackEndTessControlProgram* program,
                                                   const uint32_t* limits,
                                                   const TessControlDriverKey* key,
                                                   const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform), program(program), key(key) {
    const TessControlStageRecord* stage = program != nullptr ? program->GetStageRecord() : nullptr;
    if (stage == nullptr) return;
    const bool clientMode2 = DriverClientMode(program) == 2;
    inputControlPoints = stage->patchValueA;
    if (clientMode2 && KeyInputOverride(key) != 0) inputControlPoints = KeyInputOverride(key);
    outputControlPoints = stage->patchValueB;
    if (clientMode2 && (KeyBits(key) & 8) != 0) outputControlPoints = inputControlPoints;
    const ILOutputTable* patch = program->GetPatchOutputTable();
    patchOutputPairCount = patch != nullptr && patch->count != 0 ? (patch->highest >> 1) + 1 : 0;
}

BackEndProgram* TessControlCompileDriver::GetProgram() {
    return program;
}

uint32_t TessControlCompileDriver::GetCodeUnitCount() {
    return program != nullptr ? program->GetCodeUnitCount(0) : 0;
}

uint8_t TessControlCompileDriver::GetCodeUnitInfo(uint32_t index, uint32_t* unitKey) {
    if (program == nullptr) {
        *unitKey = 0;
        return 1;
    }
    return CompileDriver::GetCodeUnitInfo(index, unitKey);
}

void TessControlCompileDriver::PreparePayloadParameters() {
    const TessControlStageRecord& stage = *program->GetStageRecord();
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;

    singleInstance = threadPerPair == 0 && IsPhase1Compact(program) ? 1 : 0;
    if (singleInstance != 0)
        instanceCount = 1;
    else
        instanceCount = std::max((outputControlPoints + 1) / 2,
                                 std::min(stage.instanceTotalMax, kMaxPhaseInstances));

    const uint64_t slots = (uint64_t{DeclaredTableSize(inputs)} + 1) & ~uint64_t{1};
    const uint32_t override = KeyInputOverride(key);
    const uint64_t points =
        DriverClientMode(program) == 2 && override != 0 ? override : inputControlPoints;
    pullModel = points * slots > kPushedInputSlots ? 1 : (stage.pullFlag != 0 ? 1 : 0);
    if (DriverCapabilityBit(backendContext, 39, 0) && instanceCount > 1) pullModel = 1;

    // One header register, then one handle register per 8 input control
    // points.
    if (pullModel == 0)
        payloadStartRegister = 1;
    else
        payloadStartRegister = inputControlPoints <= 8    ? 2
                               : inputControlPoints <= 16 ? 3
                               : inputControlPoints <= 24 ? 4
                                                          : 5;

    payloadItemMask = 0;
    payloadItemCount = 0;
    if (inputSlots != nullptr) inputSlots->Clear();
    inputPairCount = 0;
    const ILIndexSet* constants = program->GetRegisterType7Table();
    for (uint32_t j = 0;
         constants != nullptr && constants->GetCount() != 0 && j <= constants->highest; j += 2) {
        if (!constants->Contains(j) && !constants->Contains(j + 1)) continue;
        ++inputPairCount;
        if (inputSlots != nullptr) {
            inputSlots->Add(j);
            inputSlots->Add(j + 1);
        }
    }
    extraOutputCount = 1;

    if (pullModel != 0) {
        payloadRegisterCount = inputPairCount + payloadStartRegister;
        inputReadLength = 1;
        return;
    }
    inputReadLength = ((inputs != nullptr ? inputs->GetCount() : 0) + 1) / 2;
    payloadRegisterCount =
        inputPairCount + payloadStartRegister + inputControlPoints * inputReadLength;
    if (inputReadLength == 0) inputReadLength = 1;
}

CompilerStatus TessControlCompileDriver::LayoutControlPointPayload(RegisterLayout* base,
                                                                   BackEndTessControlPhase* phase) {
    auto* layout = static_cast<TessControlRegisterLayout*>(base);
    TessControlPayloadPlacement& place = layout->placement;
    const TessControlStageRecord& stage = *program->GetStageRecord();
    const bool clientMode2 = DriverClientMode(program) == 2;
    const ILRegisterFileSet* programSet = program->GetRegisterFileSet();
    const ILRegisterFileSet* phaseSet = phase != nullptr ? phase->GetRegisterFileSet() : nullptr;
    const ILInputTable* inputs = programSet != nullptr ? programSet->inputTable : nullptr;
    const ILIndexSet* constants = program->GetRegisterType7Table();
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& k = layout->registersAfterPayload;
    auto take = [&n]() { return n++; };
    auto next = [&n, &k]() { return n + k++; };

    layout->headerRegister = take();
    if (pullModel != 0) {
        place.inputHandleRegisterCount = 0;
        for (uint32_t i = 0; i <= (inputControlPoints == 0 ? 0 : inputControlPoints - 1) / 8; ++i) {
            const uint32_t reg = take();
            if (i < 4) place.inputHandleRegisters[i] = reg;
            ++place.inputHandleRegisterCount;
        }
    }
    if (clientMode2 && (KeyBits(key) & 8) != 0) {
        payloadItemMask |= 1;
        ++payloadItemCount;
        place.extraPayloadRegister = take();
    }
    // Constants: one payload register per used pair, entered for both.
    for (uint32_t j = 0; j < WalkEnd(constants); j += 2) {
        if (!Holds(constants, j) && !Holds(constants, j + 1)) continue;
        const uint32_t reg = take();
        for (uint32_t c : {j, j + 1}) {
            if (c >= 96) continue;
            place.constantMap[c] = reg;
            place.usedConstants.SetBit(c);
        }
    }
    // Pushed inputs: one register per used input pair of each control point.
    const uint32_t pairs = (WalkEnd(inputs) + 1) / 2;
    place.inputMap.assign(size_t{pairs} * inputControlPoints, kUnassignedRegister);
    if (pullModel == 0) {
        uint32_t entry = 0;
        for (uint32_t p = 0; p < inputControlPoints; ++p)
            for (uint32_t pair = 0; pair < pairs; ++pair, ++entry)
                if (Holds(inputs, 2 * pair) || Holds(inputs, 2 * pair + 1))
                    Place(place.inputMap, entry, take());
    }
    const ILOutputTable* outputs = phaseSet != nullptr ? phaseSet->outputTable : nullptr;
    if (clientMode2) {
        bool usage20 = false;
        for (uint32_t r = 0; r < WalkEnd(outputs) && !usage20; ++r) {
            if (!Holds(outputs, r)) continue;
            const uint32_t mask = outputs->GetComponentMask12(r);
            for (uint32_t c = 0; c < 4; ++c)
                if (((mask >> c) & 1) != 0 && outputs->GetComponentUsage12(r, c) == 20)
                    usage20 = true;
        }
        if (usage20) ++extraOutputCount;
    }
    outputEntryLength = std::max(((outputs != nullptr ? outputs->GetCount() : 0) + 1) / 2, 1u);
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), layout->mode == 0 ? 1 : layout->mode,
                          layout);

    using F = TessControlPayloadPlacement;
    place.fixed[F::kA] = next();
    if (pullModel != 0) place.fixed[F::kB] = next();
    place.fixed[F::kC] = next();
    place.fixed[F::kD] = next();
    if (stage.opcode360Seen != 0 || (clientMode2 && singleInstance == 0))
        place.fixed[F::kE] = next();
    place.fixed[F::kF] = next();
    place.fixed[F::kG] = next();
    if (clientMode2) {
        place.fixed[F::kH] = next();
        place.fixed[F::kI] = next();
    }
    place.fixed[F::kJ] = next();
    ReserveCommonBlock(layout);

    const ILIndexRange* temporaries = phaseSet != nullptr ? phaseSet->temporaries : nullptr;
    place.temporaryMap.assign(WalkEnd(temporaries), kUnassignedRegister);
    for (uint32_t t = 0; t < WalkEnd(temporaries); ++t)
        if (Holds(temporaries, t)) Place(place.temporaryMap, t, next());
    place.outputMap.assign(WalkEnd(outputs), kUnassignedRegister);
    for (uint32_t o = 0; o < WalkEnd(outputs); ++o)
        if (Holds(outputs, o)) Place(place.outputMap, o, next());
    ReserveIndexedBases(layout, phaseSet);
    if (clientMode2) ReservePatchConstants(layout, phase);
    ReserveIndexedTemporaries(layout, phaseSet);
    for (uint32_t& reg : place.tailRegisters) reg = next();
    PlaceVec4StagingTail(layout, next);
    NameRegisters(layout, true);
    return kStatusOk;
}

CompilerStatus TessControlCompileDriver::LayoutPhasePayload(RegisterLayout* base,
                                                            BackEndTessControlPhase* phase) {
    auto* layout = static_cast<TessControlRegisterLayout*>(base);
    TessControlPayloadPlacement& place = layout->placement;
    const TessControlStageRecord& stage = *program->GetStageRecord();
    const ILRegisterFileSet* programSet = program->GetRegisterFileSet();
    const ILRegisterFileSet* phaseSet = phase != nullptr ? phase->GetRegisterFileSet() : nullptr;
    const ILInputTable* inputs = programSet != nullptr ? programSet->inputTable : nullptr;
    const ILIndexSet* constants = program->GetRegisterType7Table();
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& k = layout->registersAfterPayload;
    auto take = [&n](uint32_t units) {
        const uint32_t u = n;
        n += units;
        return u;
    };
    auto next = [&n, &k](uint32_t units) {
        const uint32_t u = n + k;
        k += units;
        return u;
    };

    layout->headerRegister = take(2);
    if (pullModel != 0) {
        place.inputHandleRegisterCount = 0;
        for (uint32_t i = 0; i <= (inputControlPoints == 0 ? 0 : inputControlPoints - 1) / 8; ++i) {
            const uint32_t reg = take(2);
            if (i < 4) place.inputHandleRegisters[i] = reg;
            ++place.inputHandleRegisterCount;
        }
    }
    // Constants: a used pair fills one hardware register, a unit each.
    for (uint32_t j = 0; j < WalkEnd(constants); j += 2) {
        if (!Holds(constants, j) && !Holds(constants, j + 1)) continue;
        for (uint32_t c : {j, j + 1}) {
            const uint32_t unit = take(1);
            if (c >= 96) continue;
            place.constantMap[c] = unit;
            place.usedConstants.SetBit(c);
        }
    }
    // Pushed inputs: a unit per used input register of each control point,
    // each control point padded to an even count of the table's members.
    const uint32_t perPoint = WalkEnd(inputs);
    place.inputMap.assign(size_t{perPoint} * inputControlPoints, kUnassignedRegister);
    if (pullModel == 0) {
        const bool odd = inputs != nullptr && (inputs->GetCount() & 1) != 0;
        for (uint32_t p = 0; p < inputControlPoints; ++p) {
            for (uint32_t r = 0; r < perPoint; ++r)
                if (Holds(inputs, r)) Place(place.inputMap, p * perPoint + r, take(1));
            if (odd) take(1);
        }
    }
    n = (n + 1) & ~1u;
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), layout->mode == 0 ? 1 : layout->mode,
                          layout);

    using F = TessControlPayloadPlacement;
    place.fixed[F::kA] = next(2);
    if (pullModel != 0) place.fixed[F::kB] = next(2);
    place.fixed[F::kC] = next(4);
    place.fixed[F::kL] = place.fixed[F::kC] + 2;
    if (stage.opcode360Seen != 0) place.fixed[F::kE] = next(2);
    const uint32_t u = next(8);
    place.fixed[F::kF] = u;
    place.fixed[F::kG] = u + 2;
    place.fixed[F::kH] = u + 4;
    place.fixed[F::kI] = u + 5;
    place.fixed[F::kJ] = u + 6;
    ReserveCommonBlock(layout);

    auto placeAll = [&](const auto* table, LayoutTable& map) {
        map.assign(WalkEnd(table), kUnassignedRegister);
        for (uint32_t r = 0; r < WalkEnd(table); ++r)
            if (Holds(table, r)) Place(map, r, next(1));
    };
    const auto* phase23 = phase != nullptr && phase->Kind() != 1
                              ? static_cast<BackEndTessControlPhase23*>(phase)
                              : nullptr;
    placeAll(phaseSet != nullptr ? phaseSet->temporaries : nullptr, place.temporaryMap);
    placeAll(phase23 != nullptr ? phase23->GetPhaseTableA() : nullptr, place.controlPointOutputMap);
    placeAll(phase23 != nullptr ? phase23->GetPhaseTableB() : nullptr, place.patchMap);
    placeAll(phaseSet != nullptr ? phaseSet->outputTable : nullptr, place.outputMap);
    ReserveIndexedBases(layout, phaseSet);
    ReserveIndexedTemporaries(layout, phaseSet);
    for (uint32_t& reg : place.tailRegisters) reg = next(1);
    PlaceVec4StagingTail(layout, [&] { return next(1); });
    NameRegisters(layout, false);
    return kStatusOk;
}

void TessControlCompileDriver::ReservePatchConstants(RegisterLayout* base,
                                                     BackEndTessControlPhase* phase) {
    auto* layout = static_cast<TessControlRegisterLayout*>(base);
    const auto* phase1 = phase != nullptr && phase->Kind() == 1
                             ? static_cast<const BackEndTessControlPhase1*>(phase)
                             : nullptr;
    const ILOutputTable* table = phase1 != nullptr && phase1->Record() != nullptr
                                     ? phase1->Record()->controlPointOutputs
                                     : nullptr;
    const uint32_t n = layout->fixedRegisterCount;
    uint32_t& k = layout->registersAfterPayload;
    for (uint32_t r = 0; r < WalkEnd(table); ++r)
        if (Holds(table, r)) Place(layout->secondTable, r, n + k++);
}

// The translators read the layout by role. Both layouts: fixed A holds the
// saved payload header, B the header of pulled input reads, C the header of
// the patch entry's messages (D, or L in half units, the register after it),
// E the barrier's destination, H and I the patch header's words 0-3 and 4-7;
// the tail registers are the factor scratch S1 and S2, the factor source and
// the second flag register. The control-point phase keeps its control-point
// index in F, the flag register in G and the extra payload value in J; a
// fork or join phase keeps its instance number in F, the flag register in
// G, the extra payload value in J and its second input-read register in L.
// The common block is the four-component result, flag and address rows,
// the staging table and the predicate.
void TessControlCompileDriver::NameRegisters(RegisterLayout* base, bool controlPoint) {
    auto* layout = static_cast<TessControlRegisterLayout*>(base);
    const TessControlPayloadPlacement& place = layout->placement;
    using F = TessControlPayloadPlacement;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 8; ++c) layout->table51[8 * r + c] = place.block32A[r][c];
    for (uint32_t i = 0; i < 3; ++i) layout->table51[32 + i] = place.tripleRegisters[i];
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 8; ++c) layout->table51[35 + 8 * r + c] = place.block16[r][c];
    std::copy(std::begin(place.block32B), std::end(place.block32B), std::begin(layout->table32));
    layout->registers[0] = place.fixed[F::kK];
    NameVec4Blocks(layout);

    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Vec4& v = names.vec4;
    TranslatorRegisterNames::TessControl& t = names.tessControl;
    v.temporaryRegisters = place.temporaryMap.data();
    names.ilInputRegisters = place.inputMap.data();
    names.ilInputCount = static_cast<uint32_t>(place.inputMap.size());
    names.ilOutputRegisters = place.outputMap.data();
    names.ilOutputCount = static_cast<uint32_t>(place.outputMap.size());
    const LayoutTable& patchConstants = controlPoint ? layout->secondTable : place.patchMap;
    v.type30Registers = patchConstants.data();
    v.type30Count = static_cast<uint32_t>(patchConstants.size());
    for (uint32_t c = 0; c < 96; ++c) v.constantRegisters[c] = place.constantMap[c];
    // The first register of each index map is the one relative accesses
    // address through.
    names.inputIndexMapRegisters[0] = v.inputAddressing = place.indexedInputs[0];
    names.inputIndexMapRegisters[1] = place.indexedInputs[1];
    names.outputIndexMapRegisters[0] = v.outputAddressing = place.indexedOutputs[0];
    names.outputIndexMapRegisters[1] = place.indexedOutputs[1];

    t.savedHeader = place.fixed[F::kA];
    t.inputHeader = place.fixed[F::kB];
    t.outputHeader = place.fixed[F::kC];
    t.barrier = place.fixed[F::kE];
    names.tessFactorHeader = place.fixed[F::kH];
    t.patchHeaderB = place.fixed[F::kI];
    names.tessFlagF = place.fixed[F::kG];
    t.extraPayloadValue = place.fixed[F::kJ];
    // The prologue copies the payload's primitive id into the extra
    // payload value: reads of IL register type 10 (gl_PrimitiveID) take it
    // from there.
    v.type10Register = place.fixed[F::kJ];
    if (controlPoint) {
        // The invocation id is the index of the control point the half runs.
        t.controlPointIndex = place.fixed[F::kF];
        v.type15Register = place.fixed[F::kF];
    } else {
        t.phaseInstance = place.fixed[F::kF];
        t.offsetScratchPair = place.fixed[F::kL];
    }
    names.tessScratch1 = place.tailRegisters[0];
    names.tessScratch2 = place.tailRegisters[1];
    names.tessFactorSource = place.tailRegisters[2];
    names.tessFlagG = place.tailRegisters[3];
    t.defaultFactors = place.extraPayloadRegister;
    t.inputAddressCount = std::min(place.inputHandleRegisterCount, 4u);
    for (uint32_t i = 0; i < t.inputAddressCount; ++i)
        t.inputAddresses[i] = place.inputHandleRegisters[i];
}

void TessControlCompileDriver::ReserveIndexedBases(RegisterLayout* base,
                                                   const ILRegisterFileSet* phaseSet) {
    auto* layout = static_cast<TessControlRegisterLayout*>(base);
    TessControlPayloadPlacement& place = layout->placement;
    const ILRegisterFileSet* programSet = program->GetRegisterFileSet();
    const ILInputTable* inputs = programSet != nullptr ? programSet->inputTable : nullptr;
    const ILInputTable* phaseInputs = phaseSet != nullptr ? phaseSet->inputTable : nullptr;
    const ILOutputTable* outputs = phaseSet != nullptr ? phaseSet->outputTable : nullptr;
    const uint32_t n = layout->fixedRegisterCount;
    uint32_t& k = layout->registersAfterPayload;
    if (phaseInputs != nullptr && phaseInputs->IsIndexable() && inputs != nullptr &&
        inputs->GetCount() != WalkEnd(inputs)) {
        place.indexedInputs[0] = n + k++;
        place.indexedInputs[1] = n + k++;
    }
    if (outputs != nullptr && outputs->IsIndexable12()) {
        place.indexedOutputs[0] = n + k++;
        place.indexedOutputs[1] = n + k++;
    }
}

void TessControlCompileDriver::ReserveCommonBlock(RegisterLayout* base) {
    auto* layout = static_cast<TessControlRegisterLayout*>(base);
    TessControlPayloadPlacement& place = layout->placement;
    uint32_t& k = layout->registersAfterPayload;
    const uint32_t n = layout->fixedRegisterCount;
    for (uint32_t i = 0; i < layout->outputSlotCount; ++i)
        for (LayoutTable& map : layout->slotTables) Place(map, i, n + k++);
    const uint32_t b = n + k;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 8; ++c) place.block32A[r][c] = b + 8 * r + c;
    for (uint32_t i = 0; i < 3; ++i) place.tripleRegisters[i] = b + 32 + i;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 8; ++c) place.block16[r][c] = b + 35 + 8 * r + c;
    for (uint32_t i = 0; i < 32; ++i) place.block32B[i] = b + 51 + i;
    place.fixed[TessControlPayloadPlacement::kK] = b + 83;
    k += 84;
}

void TessControlCompileDriver::ReserveIndexedTemporaries(RegisterLayout* layout,
                                                         const ILRegisterFileSet* phaseSet) {
    const ILIndexedTempTable* arrays = phaseSet != nullptr ? phaseSet->indexedTempArrays : nullptr;
    uint32_t& k = layout->registersAfterPayload;
    const uint32_t n = layout->fixedRegisterCount;
    for (uint32_t a = 0; a < WalkEnd(arrays); ++a) {
        if (!Holds(arrays, a)) continue;
        const uint32_t size = arrays->GetTempArrayWord(a);
        uint32_t reg = kUnassignedRegister;
        if (arrays->GetTempArrayByte(a, 3) != 0) {
            // A register-resident array takes at least one register.
            reg = n + k;
            k += std::max(size, 1u);
        }
        PlaceIndexedTemporary(layout, a, reg, size);
    }
}

CompilerStatus CreateTessControlCompileDriver(const BackendContext* context,
                                              BackEndTessControlProgram* program,
                                              const uint32_t* limits,
                                              const TessControlDriverKey* key, CompileDriver** out,
                                              const BackEndPlatformRecord& platform) {
    *out = nullptr;
    return RunNewCompileDriver(
        new (std::nothrow) TessControlCompileDriver(context, program, limits, key, platform), out);
}

void ReleaseTessControlCompileDriver(CompileDriver** holder) {
    ReleaseCompileDriver(holder);
}
