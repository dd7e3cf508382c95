#include "compiler/backend/back_end_vertex_program.h"

#include <cstdlib>
#include <new>

#include "compiler/backend/program_compile_common.h"
#include "compiler/backend/program_state.h"

namespace {

uint32_t LowestComponent(uint32_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) return c;
    return 0;
}

}  // namespace

void CopyInputOutputDeclarations(BackEndProgram* program, const BackEndProgram* source,
                                 bool baseInputs) {
    const ILRegisterFileSet* from = source->GetRegisterFileSet();
    ILRegisterFileSet* to = program->GetRegisterFileSet();
    if (from == nullptr || to == nullptr) return;
    if (const ILInputTable* inputs = from->inputTable) {
        for (uint32_t r = 0; r < inputs->GetIndexLimit(); ++r) {
            if (!inputs->Contains(r)) continue;
            const uint32_t mask = inputs->GetComponentMask(r);
            const uint32_t low = LowestComponent(mask);
            const uint32_t usage = inputs->GetComponentUsage(r, low);
            if (!baseInputs) {
                program->DeclareInput(r, usage, mask);
                continue;
            }
            program->BackEndProgram::DeclareInput(r, usage, mask);
            if (to->inputTable != nullptr)
                for (uint32_t c = 0; c < 4; ++c)
                    if ((mask >> c) & 1)
                        to->inputTable->SetComponentUsageIndex(
                            r, c, inputs->GetComponentUsageIndex(r, low));
        }
        if (inputs->GetIndexedCount() != 0)
            program->DeclareIndexedInputRange(inputs->GetIndexedRangeLow(),
                                              inputs->GetIndexedRangeHigh());
    }
    if (const ILOutputTable* outputs = from->outputTable) {
        for (uint32_t r = 0; r < outputs->GetIndexLimit(); ++r) {
            if (!outputs->Contains(r)) continue;
            const uint32_t mask = outputs->GetComponentMask12(r);
            const uint32_t low = LowestComponent(mask);
            program->DeclareOutput(r, outputs->GetComponentUsage12(r, low),
                                   outputs->GetComponentUsageIndex12(r, low), mask);
            if (outputs->GetEntryFlag5_12(r) && to->outputTable != nullptr)
                to->outputTable->SetEntryFlag5_12(r, 1);
        }
        if (outputs->GetIndexedSpan12() != 0)
            program->DeclareIndexedOutputRange(outputs->GetIndexedRangeLow12(),
                                               outputs->GetIndexedRangeHigh12());
    }
}

CompilerStatus CreateBackEndVertexProgram(ILOptimizer* parent, int32_t ilLevel,
                                          BackEndVertexProgram** out) {
    return CreateProgramObject(out, parent, ilLevel);
}

CompilerStatus CloneBackEndVertexProgram(BackEndVertexProgram* source, BackEndVertexProgram** out) {
    return CreateProgramObject<BackEndVertexProgram>(out, *source);
}

void ReleaseBackEndVertexProgram(BackEndVertexProgram** holder) {
    ReleaseProgramObject(holder);
}

BackEndProgram* BackEndVertexProgram::Clone() {
    BackEndVertexProgram* copy = nullptr;
    const CompilerStatus status = CloneBackEndVertexProgram(this, &copy);
    return FinishClone(copy, status);
}

BackEndProgram* BackEndVertexProgram::CloneWithDeclarations(bool copyIL) {
    BackEndVertexProgram* fresh = nullptr;
    if (!StatusSucceeded(CreateBackEndVertexProgram(parent_, ilLevel_, &fresh))) return nullptr;
    CompilerStatus status = kStatusFailed;
    if (!fresh->set_->declarationsFinished) {
        const bool clientMode3 = parent_ != nullptr && parent_->GetClientMode() == 3;
        CopyInputOutputDeclarations(fresh, this, !clientMode3);
        status = fresh->CopyDeclarationsFrom(this, copyIL);
    }
    if (!StatusSucceeded(status)) {
        ReleaseBackEndVertexProgram(&fresh);
        return nullptr;
    }
    return fresh;
}

CompilerStatus BackEndVertexProgram::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (!StatusSucceeded(status) || !OwnsRegisterFileSet()) return status;
    const uint32_t limit = RegisterLimit();
    ILRegisterFileSet& s = *set_;
    if (s.inputTable == nullptr) status = CreateInputTable(limit, &s.inputTable);
    if (StatusSucceeded(status) && s.outputTable == nullptr)
        status = CreateOutputTable(limit, &s.outputTable);
    if (StatusSucceeded(status) && s.secondOutputTable == nullptr)
        status = CreateOutputTable(limit, &s.secondOutputTable);
    if (StatusSucceeded(status) && s.thirdOutputTable == nullptr)
        status = CreateOutputTable(limit, &s.thirdOutputTable);
    return status;
}

void BackEndVertexProgram::DeclareInputWithUsageIndex(uint32_t reg, uint32_t usage,
                                                      uint32_t usageIndex, uint32_t mask) {
    BackEndProgram::DeclareInput(reg, usage, mask);
    if (set_ == nullptr || set_->inputTable == nullptr) return;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) set_->inputTable->SetComponentUsageIndex(reg, c, usageIndex);
}

namespace {

bool SingleComponent(uint32_t mask) {
    return mask == 1 || mask == 2 || mask == 4 || mask == 8;
}

}  // namespace

CompilerStatus BackEndVertexProgram::ScanAndValidateIL() {
    if (set_ == nullptr) return kStatusFailed;
    ILRegisterFileSet& s = *set_;
    const uint32_t limit = RegisterLimit();
    const bool fits = (s.inputTable == nullptr || s.inputTable->highest < limit) &&
                      (s.outputTable == nullptr || s.outputTable->highest < limit);
    ILInputTable* inputs = s.inputTable;
    if (parent_ != nullptr && parent_->CoreFamily() > 10 && parent_->GetClientMode() == 1 &&
        inputs != nullptr) {
        const bool move27 = s.usage27InputPresent && inputs->Contains(s.usage27InputRegister) &&
                            SingleComponent(inputs->GetComponentMask(s.usage27InputRegister));
        const bool move25 = s.usage25InputPresent && inputs->Contains(s.usage25InputRegister) &&
                            SingleComponent(inputs->GetComponentMask(s.usage25InputRegister));
        const uint32_t old27 = s.usage27InputRegister;
        const uint32_t old25 = s.usage25InputRegister;
        if (move27) {
            inputs->SetComponentMask(old27, 0);
            inputs->Remove(old27);
        }
        if (move25) {
            inputs->SetComponentMask(old25, 0);
            inputs->Remove(old25);
        }
        if (move27 || move25) {
            uint32_t target = inputs->count != 0 ? inputs->highest + 1 : 0;
            // A register at the table's capacity cannot be declared: reuse a
            // freed one instead.
            if (target >= inputs->GetIndexLimit()) target = move27 ? old27 : old25;
            uint32_t ordinal = 0;
            for (uint32_t r = 0; r < target; ++r)
                if (inputs->Contains(r)) ++ordinal;
            inputs->Add(target);
            if (move27) {
                inputs->SetComponentMask(target, 1);
                inputs->SetComponentUsage(target, 0, 27);
                s.usage27InputRegister = ordinal;
                s.usage27InputMask = 1;
            }
            if (move25) {
                inputs->SetComponentMask(target, 2);
                inputs->SetComponentUsage(target, 1, 25);
                s.usage25InputRegister = ordinal;
                s.usage25InputMask = 2;
            }
            if (s.mainList != nullptr && StatusSucceeded(s.mainList->EnsureDecoded())) {
                for (uint32_t i = 0; i < s.mainList->Count(); ++i) {
                    ILInstruction* in = nullptr;
                    if (!s.mainList->At(i, &in)) continue;
                    for (uint32_t k = 0; k < in->SourceCount(); ++k) {
                        ILOperand& src = in->MutableSource(k);
                        if (ILOperandType(src) != kILRegInput) continue;
                        const uint32_t index = ILOperandIndex(src);
                        if (move27 && index == old27)
                            src = ILWithSwizzle(ILWithIndex(src, target), 0x00);
                        else if (move25 && index == old25)
                            src = ILWithSwizzle(ILWithIndex(src, target), 0x55);
                    }
                }
            }
        }
    }
    if (!fits) return kStatusFailed;
    return BackEndProgram::ScanAndValidateIL();
}

CompilerStatus BackEndVertexProgram::Compile(int32_t compileFlag, const void* /*unused*/,
                                             const VertexCompileKey* key,
                                             VertexCompiledKernel** out) {
    CompileClaim claim(this);
    if (!claim.Claimed()) return kStatusBusy;
    if (parent_ == nullptr || key == nullptr || out == nullptr) {
        compileFlag_ = compileFlag;
        return kStatusFailed;
    }
    const bool ready = StatusSucceeded(parent_->Run(this));
    const uint32_t outputs = OutputCount(this);
    if (outputs == 0) {
        if (!ready) return kStatusFailed;
        *out = new (std::nothrow) VertexCompiledKernel();
        if (*out == nullptr) return kStatusFailed;
        (*out)->inputReadLength = 1;
        return kStatusOk;
    }
    compileFlag_ = compileFlag;
    if (!ready) return kStatusFailed;

    DriverKeyHolder<VertexDriverKey> keyHolder;
    VertexDriverKey* driverKey = keyHolder.key;
    if (driverKey == nullptr) return kStatusFailed;
    driverKey->overrideMask = static_cast<uint8_t>(key->overrideMask);
    // Bit 4, free in the driver key, takes bit 1 of flag C: the program's
    // own clip distances are the ones the enabled planes clip at.
    driverKey->flags =
        static_cast<uint8_t>((key->flagA & 1) | ((key->flagC & 1) << 1) | ((key->flagD & 1) << 2) |
                             ((key->flagB & 1) << 3) | ((key->flagC & 2) << 3));
    for (uint32_t i = 0; i < kVertexKeyInputs; ++i)
        driverKey->entries[i] = {static_cast<uint8_t>(key->enable[i] & 1), key->conversion[i]};
    // Distances to user clip planes go out in the vertex header.
    set_->clipDistancesInHeader = key->overrideMask != 0 ? 1 : 0;
    if (key->overrideMask != 0) set_->outputUsage20Or22 = 1;

    const DeviceView device(parent_);
    const DeviceLimits* limits = device.limits;
    const BackEndPlatformRecord& platform = device.platform;
    const uint32_t* stagePart = device.stagePart;
    auto create = [&](CompileDriver** driver) {
        return CreateVertexCompileDriver(parent_->GetBackendContext(), this, stagePart, driverKey,
                                         driver, platform);
    };
    DriverHolder first;
    bool hasCompileMode = false;
    if (!RunStageDrivers(this, create, &first, &hasCompileMode)) return kStatusFailed;

    VertexCompiledKernel* kernel = new (std::nothrow) VertexCompiledKernel();
    *out = kernel;
    if (kernel == nullptr) return kStatusFailed;
    CompileDriver* d = first.driver;
    if (!CopyDriverCode(d, &kernel->code, &kernel->codeSize)) return kStatusFailed;
    if (FillKernelHeader(this, d, &kernel->header) == 0) return kStatusFailed;

    FillDriverBasics(kernel, this, d, limits, platform.coreFamily);
    kernel->registerBase = d->registerBase;
    kernel->inputReadLength = d->inputReadLength;
    kernel->payloadStartRegister = d->payloadStartRegister;
    if (limits != nullptr)
        kernel->maxThreadIndex = ScratchLimitedThreadIndex(
            (*limits)[DeviceLimits::kVertexMinThreads], (*limits)[DeviceLimits::kVertexMaxThreads],
            (*limits)[DeviceLimits::kScratchBudget], kernel->scratchSize);
    kernel->outputEntryLength = d->outputEntryLength;
    kernel->outputCount = outputs;
    kernel->usage27InputFlag = set_->usage27InputPresent;
    kernel->usage25InputFlag = set_->usage25InputPresent;
    kernel->usage27InputRegister = set_->usage27InputPresent ? set_->usage27InputRegister : 0;
    kernel->usage25InputRegister = set_->usage25InputPresent ? set_->usage25InputRegister : 0;
    bool found = false;
    OutputUsage20Or22Masks(this, &kernel->usage20Mask, &kernel->usage22Mask, &found);
    kernel->userClipPlaneMask = driverKey->overrideMask;
    if (driverKey->overrideMask != 0) {
        kernel->usage20Mask = driverKey->overrideMask;
        found = true;
    }
    kernel->usage20Or22Mode = parent_->GetClientMode() == 0 && found ? 2 : 1;
    const ILInputTable* inputs = set_->inputTable;
    kernel->inputSpan = inputs != nullptr && inputs->count != 0 ? inputs->highest + 1 : 0;
    kernel->writesPointSize = WritesPointSize(set_->outputTable) ? 1 : 0;
    kernel->drawStartInPayload = (d->payloadItemMask & 4) != 0 ? 1 : 0;
    const int32_t mode = parent_->GetClientMode();
    const bool positionLast = mode == 0 || (mode == 2 && (driverKey->flags & 4) != 0);
    kernel->entryOutputMask = VertexEntryOutputMask(set_->outputTable, positionLast);
    if (!CopyRequestedSections(hasCompileMode, d, &kernel->header)) return kStatusFailed;
    OnCompileFinished();
    return kStatusOk;
}

CompilerStatus BackEndVertexProgram::SaveState(uint8_t*& cursor, uint32_t* length) {
    return SaveProgramState(this, cursor, length, [&](uint8_t*& c, uint32_t& n) {
        return WriteStageTables(this, c, n, true);
    });
}

CompilerStatus BackEndVertexProgram::GetSavedStateSize(uint32_t* length) {
    return MeasureProgramState(this, length,
                               [&](uint32_t& n) { return SizeStageTables(this, n, true); });
}

CompilerStatus BackEndVertexProgram::LoadStateUnchecked(StateReader& in) {
    return LoadProgramState(this, in,
                            [&](StateReader& r) { return ReadStageTables(this, r, true); });
}

CompilerStatus BackEndVertexProgram::LoadState(StateReader& in) {
    return LoadStateChecked(this, in, [&](BackEndVertexProgram** scratch) {
        return CreateBackEndVertexProgram(parent_, ilLevel_, scratch);
    });
}
