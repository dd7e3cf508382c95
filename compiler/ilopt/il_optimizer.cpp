#include "compiler/ilopt/il_optimizer.h"

#include <cstring>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/capability_flags.h"
#include "compiler/backend/device_limits.h"

ILOptimizer::~ILOptimizer() {
    delete limits;
}

CompilerStatus ILOptimizer::Initialize(const PlatformRecord& record, const uint8_t deviceClass[3],
                                       int32_t mode) {
    platform = record;
    clientMode = mode;
    context = BackendContext{};
    memcpy(context.deviceClass, deviceClass, 3);
    context.self = &context;
    context.capabilityArea = context.capabilities;
    const uint32_t family = record.coreFamily;
    if (family == 9 || family == 10) {
        const bool a = (deviceClass[0] & 1) != 0;
        if (record.platform == 13)
            (a ? SetCapabilitiesPlatform13A : SetCapabilitiesPlatform13B)(
                context.capabilities, &context, record.revision, record.secondDeviceNumber);
        else if (record.platform == 14)
            (a ? SetCapabilitiesPlatform14A : SetCapabilitiesPlatform14B)(
                context.capabilities, &context, record.revision, record.secondDeviceNumber);
    }
    delete limits;
    limits = new (std::nothrow) DeviceLimits();
    if (limits == nullptr) return kStatusOutOfMemory;
    switch (family) {
        case 9:
            FillDeviceLimitsFamily9(&context, limits);
            break;
        case 10:
            FillDeviceLimitsFamily10(&context, limits);
            break;
        case 11:
        case kCoreFamilyNext:
            FillDeviceLimitsFamily11(&context, limits);
            break;
        case 12:
            FillDeviceLimitsFamily12(&context, limits);
            break;
        default:
            delete limits;
            limits = nullptr;
            return kStatusFailed;
    }
    return kStatusOk;
}

CompilerStatus ILOptimizer::Run(BackEndProgram* program) {
    if (program == nullptr || program->GetRegisterFileSet() == nullptr) return kStatusFailed;
    if (program->GetRegisterFileSet()->declarationsFinished) return kStatusOk;
    CompilerStatus status = program->ScanAndValidateIL();
    if (StatusSucceeded(status)) status = program->FinishDeclarations();
    return status;
}

void ILOptimizer::PropagateMarkers(BackEndProgram* program) {
    const uint32_t n = program->GetILInstructionCount();
    ILInstruction* previous = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        ILInstruction* instruction = nullptr;
        if (!StatusSucceeded(program->GetILInstruction(i, &instruction))) continue;
        if (previous != nullptr && instruction->GetId() == -1)
            instruction->SetId(previous->GetId());
        previous = instruction;
    }
}
