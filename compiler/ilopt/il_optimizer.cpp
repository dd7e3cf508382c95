#include "compiler/ilopt/il_optimizer.h"

#include <cstring>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/capability_flags.h"
#include "compiler/backend/device_limits.h"
#include "compiler/ilopt/capability_fillers.h"
#include "compiler/passes/built_pass_table.h"

namespace {

// The row every program type starts with: constant buffers at entries
// 0-15, textures at 16-31, render targets from 32, images and storage
// buffers at 40-71 of a 72-entry table; the subroutine selections are
// constant buffer 15. Compute reaches shared memory through entry 254.
constexpr ResourceLayoutRow MakeDefaultRow(uint32_t programType) {
    using R = ResourceLayoutRow;
    ResourceLayoutRow row;
    row.words[R::kBindingTableSize] = 72;
    row.words[R::kBaseA] = 0;
    row.words[R::kLastA] = 15;
    row.words[R::kBaseB] = 40;
    row.words[R::kLastB] = 71;
    row.words[R::kValueF] = programType == 5 ? 254 : 0;
    row.words[R::kFragmentOutputBase] = 32;
    row.words[R::kFragmentOutputLast] = 39;
    row.words[R::kBaseG] = 16;
    row.words[R::kLastG] = 31;
    row.words[R::kFragmentOutputDefault] = 32;
    row.words[R::kExtraConstantTableEntry] = 15;
    return row;
}

// Constant-initialised: ready before any static constructor runs.
constexpr ResourceLayoutRow kDefaultResourceLayoutTable[ILOptimizer::kProgramTypes] = {
    MakeDefaultRow(0), MakeDefaultRow(1), MakeDefaultRow(2),
    MakeDefaultRow(3), MakeDefaultRow(4), MakeDefaultRow(5),
};

}  // namespace

const ResourceLayoutRow* DefaultResourceLayoutTable() {
    return kDefaultResourceLayoutTable;
}

ILOptimizer::ILOptimizer(int32_t mode, const BackEndPlatformRecord& record,
                         const ResourceLayoutRow* rows)
    : platform(record),
      clientMode(mode),
      clientClass(mode == 1   ? 2
                  : mode == 2 ? 3
                              : 1) {
    for (uint32_t t = 0; t < kProgramTypes; ++t)
        layoutRows[t] = rows != nullptr ? rows[t] : kDefaultResourceLayoutTable[t];
}

ILOptimizer::~ILOptimizer() {
    delete backendContext;
    backendContext = nullptr;
    delete deviceLimits;
    deviceLimits = nullptr;
}

CompilerStatus ILOptimizer::Run(BackEndProgram*) {
    return kStatusOk;
}

CompilerStatus ILOptimizer::Initialize(const uint8_t*, uint32_t) {
    return kStatusOk;
}

CompilerStatus ILOptimizer::MakeBackendContext(const uint8_t options[3], const uint8_t masks[3]) {
    delete backendContext;
    backendContext = new (std::nothrow) BackendContext();
    if (backendContext == nullptr) return kStatusOutOfMemory;
    backendContext->optionsPointer = backendContext;
    backendContext->capabilitiesPointer = backendContext->capabilities;
    // The compile drivers of this device run the built passes and register
    // allocators.
    backendContext->passTable = &BuiltPassTable();
    backendContext->arenaChunks = &arenaChunks;
    for (uint32_t i = 0; i < 3; ++i) backendContext->options[i] = options[i] & masks[i];
    return kStatusOk;
}

CompilerStatus ILOptimizer::MakeDeviceLimits(void (*fill)(const BackendContext*, DeviceLimits*)) {
    delete deviceLimits;
    deviceLimits = new (std::nothrow) DeviceLimits();
    if (deviceLimits == nullptr) return kStatusFailed;
    if (fill == nullptr) {
        delete deviceLimits;
        deviceLimits = nullptr;
        return kStatusFailed;
    }
    fill(backendContext, deviceLimits);
    return kStatusOk;
}

namespace {

using Filler13 = void (*)(uint8_t*, const BackendContext*, uint16_t, uint16_t);

// The filler of a product family for an optimiser of families 9 and 10 (the
// 13 and 14 fillers take no feature word); null when there is none.
Filler13 Filler9Old(int32_t product, bool a) {
    if (product == 13) return a ? SetCapabilitiesPlatform13A : SetCapabilitiesPlatform13B;
    if (product == 14) return a ? SetCapabilitiesPlatform14A : SetCapabilitiesPlatform14B;
    return nullptr;
}

CapabilityFiller Filler9(int32_t product, bool a) {
    if (product == 15) return a ? SetCapabilities15A : SetCapabilities15B;
    return nullptr;
}

CapabilityFiller Filler11(int32_t product, bool a) {
    switch (static_cast<uint32_t>(product)) {
        case 16:
        case kProductFamilyNext:
            return SetCapabilities16;
        case 17:
            return SetCapabilities17;
        case 18:
            return a ? SetCapabilities18A : SetCapabilities18B;
        case 20:
            return SetCapabilities20;
        default:
            return nullptr;
    }
}

}  // namespace

CompilerStatus ILOptimizer9::Initialize(const uint8_t options[3], uint32_t initArgument) {
    ILOptimizer::Initialize(options, initArgument);
    static constexpr uint8_t kMasks[3] = {0xFF, 0xFF, 0x06};
    CompilerStatus status = MakeBackendContext(options, kMasks);
    if (!StatusSucceeded(status)) return status;
    const bool a = (backendContext->options[0] & 1) != 0;
    uint8_t* area = backendContext->capabilities;
    if (Filler13 old = Filler9Old(platform.platform, a))
        old(area, backendContext, platform.revision, platform.secondDeviceNumber);
    else if (CapabilityFiller fill = Filler9(platform.platform, a))
        fill(area, backendContext, platform.revision, platform.secondDeviceNumber,
             platform.featureWord);
    else
        return kStatusFailed;
    switch (platform.coreFamily) {
        case 9:
            return MakeDeviceLimits(FillDeviceLimitsFamily9);
        case 10:
            return MakeDeviceLimits(FillDeviceLimitsFamily10);
        default:
            return MakeDeviceLimits(nullptr);
    }
}

CompilerStatus ILOptimizer11::Initialize(const uint8_t options[3], uint32_t initArgument) {
    ILOptimizer::Initialize(options, initArgument);
    static constexpr uint8_t kMasks[3] = {0xFF, 0x7F, 0x01};
    CompilerStatus status = MakeBackendContext(options, kMasks);
    if (!StatusSucceeded(status)) return status;
    const bool a = (backendContext->options[0] & 1) != 0;
    CapabilityFiller fill = Filler11(platform.platform, a);
    if (fill == nullptr) return kStatusFailed;
    fill(backendContext->capabilities, backendContext, platform.revision,
         platform.secondDeviceNumber, platform.featureWord);
    switch (platform.coreFamily) {
        case 11:
        case kNextCoreFamily:
            return MakeDeviceLimits(FillDeviceLimitsFamily11);
        case 12:
            return MakeDeviceLimits(FillDeviceLimitsFamily12);
        default:
            return MakeDeviceLimits(nullptr);
    }
}

namespace {

// Every range of the row is ordered and both counts fit inside range 1
// (unsigned 32-bit arithmetic; the sums wrap).
bool RowFits(const ResourceLayoutRow& row) {
    using R = ResourceLayoutRow;
    const uint32_t* w = row.words;
    return w[R::kBaseA] <= w[R::kLastA] && w[R::kStreamOutputFirst] <= w[R::kStreamOutputLast] &&
           w[R::kBaseB] <= w[R::kLastB] && w[R::kFragmentOutputBase] <= w[R::kFragmentOutputLast] &&
           w[R::kBaseG] <= w[R::kLastG] &&
           static_cast<uint32_t>(w[R::kBaseA] + w[R::kExtraConstantBufferEntry]) <= w[R::kLastA] &&
           static_cast<uint32_t>(w[R::kBaseA] + w[R::kExtraConstantTableEntry]) <= w[R::kLastA];
}

}  // namespace

uint32_t CreateILOptimizer(int32_t clientMode, const BackEndPlatformRecord& platform,
                           const uint8_t options[3], const ResourceLayoutRow rows[6],
                           uint32_t initArgument, ILOptimizer** holder) {
    bool fits = true;
    for (uint32_t t = 0; t < ILOptimizer::kProgramTypes; ++t) fits = RowFits(rows[t]) && fits;
    if (!fits) return 0;
    switch (platform.coreFamily) {
        case 9:
        case 10:
            *holder = new (std::nothrow) ILOptimizer9(clientMode, platform, rows);
            break;
        case 11:
        case 12:
        case kNextCoreFamily:
            *holder = new (std::nothrow) ILOptimizer11(clientMode, platform, rows);
            break;
        default:
            *holder = nullptr;
            break;
    }
    if (*holder == nullptr) return 0;
    ++(*holder)->refCount;
    return (*holder)->Initialize(options, initArgument) & 1u;
}

void ReleaseILOptimizer(ILOptimizer** holder) {
    if (holder == nullptr) return;
    if (*holder != nullptr && --(*holder)->refCount == 0) delete *holder;
    *holder = nullptr;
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
