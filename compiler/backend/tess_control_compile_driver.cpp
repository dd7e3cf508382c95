#include "compiler/backend/tess_control_compile_driver.h"

#include <algorithm>
#include <new>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"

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

    singleInstance = IsPhase1Compact(program) ? 1 : 0;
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

CompilerStatus TessControlCompileDriver::Run() {
    const CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    if (program == nullptr || program->GetStageRecord() == nullptr) return kStatusOutOfMemory;
    PreparePayloadParameters();
    // No tessellation-control program translators exist yet: the phases
    // cannot be translated, so the compile fails rather than return a
    // kernel without the program's code.
    return kStatusFailed;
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
