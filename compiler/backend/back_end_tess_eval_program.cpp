#include "compiler/backend/back_end_tess_eval_program.h"

#include <cstdlib>
#include <new>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/program_compile_common.h"

void FillInputGaps(ILInputTable* table) {
    if (table == nullptr || table->highest == 0 || table->count == table->highest + 1) return;
    for (uint32_t r = 0; r < table->highest; ++r) {
        if (table->Contains(r)) continue;
        table->Add(r);
        table->SetComponentMask(r, 0xF);
        table->SetEntryBits4to7(r, 2);
    }
}

void FillOutputGaps(ILOutputTable* table) {
    if (table == nullptr || table->highest == 0 || table->count == table->highest + 1) return;
    for (uint32_t r = 0; r < table->highest; ++r) {
        if (table->Contains(r)) continue;
        table->Add(r);
        table->SetComponentMask12(r, 0xF);
    }
}

bool ReadsInputThroughSecondIndex(const ILInstruction& instruction) {
    for (uint32_t i = 0; i < instruction.SourceCount(); ++i) {
        const ILOperand src = instruction.GetSource(i);
        if (ILOperandType(src) == kILRegInput) return ILBit(src, kILSrcSecondIndex);
    }
    return false;
}

CompilerStatus CreateBackEndTessEvalProgram(ILOptimizer* parent, int32_t ilLevel,
                                            BackEndTessEvalProgram** out) {
    return CreateProgramObject(out, parent, ilLevel);
}

CompilerStatus CloneBackEndTessEvalProgram(BackEndTessEvalProgram* source,
                                           BackEndTessEvalProgram** out) {
    return CreateProgramObject<BackEndTessEvalProgram>(out, *source);
}

void ReleaseBackEndTessEvalProgram(BackEndTessEvalProgram** holder) {
    ReleaseProgramObject(holder);
}

BackEndTessEvalProgram::~BackEndTessEvalProgram() {
    if (OwnsRegisterFileSet() && stage_ != nullptr) {
        ReleaseIndexSet(&stage_->patchInputs);
        ReleaseIndexSet(&stage_->patchValues);
        delete stage_;
    }
    stage_ = nullptr;
}

BackEndProgram* BackEndTessEvalProgram::Clone() {
    BackEndTessEvalProgram* copy = nullptr;
    const CompilerStatus status = CloneBackEndTessEvalProgram(this, &copy);
    return FinishClone(copy, status);
}

CompilerStatus BackEndTessEvalProgram::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (!StatusSucceeded(status)) return status;
    if (OwnsRegisterFileSet()) {
        ILRegisterFileSet& s = *set_;
        if (s.inputTable == nullptr) status = CreateInputTable(32, &s.inputTable);
        // 32 packed registers and the position past them when the user
        // outputs take all 32.
        for (ILOutputTable** table : {&s.outputTable, &s.secondOutputTable, &s.thirdOutputTable})
            if (StatusSucceeded(status) && *table == nullptr) status = CreateOutputTable(33, table);
    }
    if (!StatusSucceeded(status) || stage_ != nullptr) return status;
    stage_ = new (std::nothrow) TessEvalStageProperties();
    if (stage_ == nullptr) return kStatusOutOfMemory;
    status = CreateInputTable(32, &stage_->patchInputs);
    if (StatusSucceeded(status)) status = CreateOutputTable(32, &stage_->patchValues);
    return status;
}

CompilerStatus BackEndTessEvalProgram::ScanILInstruction(const ILInstruction& instruction) {
    if (stage_ != nullptr && !stage_->indexedInputFlag && ReadsInputThroughSecondIndex(instruction))
        stage_->indexedInputFlag = 1;
    return BackEndProgram::ScanILInstruction(instruction);
}

bool BackEndTessEvalProgram::CheckStageRegister(uint32_t type, uint32_t index, bool indexable) {
    if (type != 13 || stage_ == nullptr || stage_->patchInputs == nullptr) return false;
    return indexable ? stage_->patchInputs->IsIndexable() : stage_->patchInputs->Contains(index);
}

CompilerStatus BackEndTessEvalProgram::ScanAndValidateIL() {
    if (set_ != nullptr) {
        FillInputGaps(set_->inputTable);
        FillOutputGaps(GetSecondOutputTable());
    }
    return BackEndProgram::ScanAndValidateIL();
}

void BackEndTessEvalProgram::DeclarePatchInput(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ != nullptr) DeclareInputEntry(stage_->patchInputs, reg, usage, mask);
}

void BackEndTessEvalProgram::MarkPatchInputsIndexed(uint32_t first, uint32_t last) {
    if (stage_ != nullptr) MarkInputsIndexed(stage_->patchInputs, first, last);
}

void BackEndTessEvalProgram::DeclarePatchValue(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ != nullptr) DeclareOutputEntry(stage_->patchValues, reg, usage, mask);
}

CompilerStatus BackEndTessEvalProgram::Compile(int32_t compileFlag, const void* /*unused*/,
                                               const TessEvalCompileKey* key,
                                               TessEvalCompiledKernel** out) {
    CompileClaim claim(this);
    if (!claim.Claimed()) return kStatusBusy;
    if (parent_ == nullptr || key == nullptr || out == nullptr) {
        compileFlag_ = compileFlag;
        return kStatusFailed;
    }
    const bool ready = StatusSucceeded(parent_->Run(this));
    compileFlag_ = compileFlag;
    if (!ready) return kStatusFailed;
    DriverKeyHolder<TessEvalDriverKey> keyHolder;
    TessEvalDriverKey* driverKey = keyHolder.key;
    if (driverKey == nullptr) return kStatusFailed;
    driverKey->overrideMask = static_cast<uint8_t>(key->overrideMask);
    driverKey->countAndFlag =
        static_cast<uint8_t>((key->patchVertexCount & 0x3F) | ((key->flags & 1) << 6));
    // Distances to the enabled user clip planes go out in the vertex header.
    set_->clipDistancesInHeader = key->overrideMask != 0 ? 1 : 0;
    if (key->overrideMask != 0) set_->outputUsage20Or22 = 1;

    const DeviceView device(parent_);
    const DeviceLimits* limits = device.limits;
    const BackEndPlatformRecord& platform = device.platform;
    const uint32_t* stagePart = device.stagePart;
    auto create = [&](CompileDriver** driver) {
        return CreateTessEvalDriver(parent_->GetBackendContext(), stagePart, this, driverKey,
                                    driver, platform);
    };
    DriverHolder first;
    bool hasCompileMode = false;
    if (!RunStageDrivers(this, create, &first, &hasCompileMode)) return kStatusFailed;

    TessEvalCompiledKernel* kernel = new (std::nothrow) TessEvalCompiledKernel();
    *out = kernel;
    if (kernel == nullptr || limits == nullptr) return kStatusFailed;
    CompileDriver* d = first.driver;
    if (!CopyDriverCode(d, &kernel->code, &kernel->codeSize)) return kStatusFailed;
    if (FillKernelHeader(this, d, &kernel->header) == 0) return kStatusFailed;
    FillDriverBasics(kernel, this, d, limits, platform.coreFamily);
    kernel->driverWord = d->kernelWord;
    kernel->inputReadLength = d->inputReadLength;
    kernel->payloadStartRegister = d->payloadStartRegister;
    kernel->entryReadOffset = d->GetExtraOutputCount();
    kernel->maxThreadIndex = ScratchLimitedThreadIndex(
        (*limits)[DeviceLimits::kTessEvalMinThreads], (*limits)[DeviceLimits::kTessEvalMaxThreads],
        (*limits)[DeviceLimits::kScratchBudget], kernel->scratchSize);
    kernel->constantOne = 1;
    kernel->constantZero = 0;
    kernel->constantOneB = 1;
    kernel->usage20Or22Mode = parent_->GetClientMode() == 2 && set_->outputUsage20Or22 ? 2 : 1;
    kernel->outputEntryLength = d->outputEntryLength;
    kernel->outputCount = OutputCount(this);
    bool found = false;
    OutputUsage20Or22Masks(this, &kernel->usage20Mask, &kernel->usage22Mask, &found);
    if (driverKey->overrideMask != 0) kernel->usage20Mask = driverKey->overrideMask;
    kernel->writesPointSize = WritesPointSize(set_->outputTable) ? 1 : 0;
    kernel->userClipPlaneMask = driverKey->overrideMask;
    for (uint32_t i = 0; i < 3; ++i)
        kernel->settings[i] = stage_ != nullptr ? stage_->settings[i] : 0;
    if (!CopyRequestedSections(hasCompileMode, d, &kernel->header)) return kStatusFailed;
    OnCompileFinished();
    return kStatusOk;
}
