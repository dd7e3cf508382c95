#include "compiler/backend/compute_compile_driver.h"

#include <cmath>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/register_layout_types.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/translate/compute_program_translator.h"

namespace {

constexpr uint32_t kMaxComputeBindings = 31;
constexpr uint32_t kMaxGroupThreads = 1024;
// Limits words of the thread capacity: units per slice times the thread figure.
constexpr uint32_t kLimitThreadUnits = 8;

uint32_t CeilDiv(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

bool ValidWidth(uint32_t w) {
    return w == 8 || w == 16 || w == 32;
}

}  // namespace

ComputeCompileDriverBase::ComputeCompileDriverBase(const BackendContext* context,
                                                   const uint32_t* limits,
                                                   BackEndComputeProgram* program,
                                                   const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform),
      program(program),
      contextView(context),
      programView(program) {}

ComputeCompileDriverBase::~ComputeCompileDriverBase() {
    NativeCodeEmitter* held = emitter;
    ReleaseNativeCodeEmitterRef(&held);
    emitter = nullptr;
}

uint32_t ComputeCompileDriverBase::GetBindingIndexG(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseG(index) : 0;
}
uint32_t ComputeCompileDriverBase::GetBindingIndexA(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseA(index) : 0;
}
uint32_t ComputeCompileDriverBase::GetBindingIndexB(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseB(index) : 0;
}
BackEndProgram* ComputeCompileDriverBase::GetProgram() {
    return program;
}

uint32_t ComputeCompileDriverBase::GetCodeUnitCount() {
    return program != nullptr ? program->GetCodeUnitCount(0) : 0;
}

uint8_t ComputeCompileDriverBase::GetCodeUnitInfo(uint32_t index, uint32_t* key) {
    if (program == nullptr) {
        *key = 0;
        return 1;
    }
    return CompileDriver::GetCodeUnitInfo(index, key);
}

void ComputeCompileDriverBase::UpdateBindingTable() {
    const uint32_t size = ComputeBindingTableSize();
    bindingTableSize = size < kMaxComputeBindings ? size : kMaxComputeBindings;
    bindingTableBlockMask = 0;
}

ComputeCompileDriver::ComputeCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           BackEndComputeProgram* program, const uint8_t* key,
                                           const BackEndPlatformRecord& platform)
    : ComputeCompileDriverBase(context, limits, program, platform), key(key) {}

ComputeCompileDriver::~ComputeCompileDriver() {
    ReleaseChunkedBufferRef(&widthCode);
}

uint32_t ComputeCompileDriver::GetBindingIndexD(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseD(index) : 0;
}
uint32_t ComputeCompileDriver::GetBindingIndexE(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseE(index) : 0;
}
uint32_t ComputeCompileDriver::GetBindingIndexC(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseC(index) : 0x7FFFFFFF;
}
uint32_t ComputeCompileDriver::GetLayoutValueF() {
    return emitter != nullptr ? emitter->GetLayoutValueF() : 0x7FFFFFFF;
}

uint32_t ComputeCompileDriver::ComputeBindingTableSize() {
    const uint32_t size = CompileDriver::ComputeBindingTableSize();
    const ComputeStageProperties* stage = program->GetStageProperties();
    return stage != nullptr && stage->flag1 != 0 ? WithImageRange(program, kProgramCompute, size)
                                                 : size;
}

uint32_t ComputeCompileDriver::ThreadCapacity() const {
    return limits[kLimitThreadUnits] * limits[kLimitThreadFigure];
}

uint32_t ComputeCompileDriver::GroupThreadCount() const {
    const ComputeStageProperties* stage = program->GetStageProperties();
    if (stage == nullptr) return 0;
    if (stage->sizeDeclared) {
        const uint64_t t = uint64_t{stage->sizeX} * stage->sizeY * stage->sizeZ;
        return t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
    }
    if (stage->sizeFromDevice && DriverClientMode(program) == 3) {
        const uint32_t t = 8 * ThreadCapacity();
        return t < kMaxGroupThreads ? t : kMaxGroupThreads;
    }
    return 0;
}

bool ComputeCompileDriver::NeedsMultipleThreads(uint32_t width) const {
    const ComputeStageProperties* stage = program->GetStageProperties();
    const uint32_t t = GroupThreadCount();
    return stage != nullptr && stage->flag0 != 0 && t > 0 && t <= kMaxGroupThreads &&
           ValidWidth(width) && CeilDiv(t, width) > 1;
}

uint32_t ComputeCompileDriver::GetConstantLength() const {
    const ILIndexSet* constants = program != nullptr ? program->GetRegisterType7Table() : nullptr;
    const uint32_t c = constants != nullptr ? constants->GetCount() : 0;
    if (c == 0 || c > 96) return 0;
    // One payload register per pair with a declared member, as laid out:
    // a sparse set has more such pairs than half its count.
    uint32_t pairs = 0;
    for (uint32_t j = 0; j <= constants->highest; j += 2)
        if (constants->Contains(j) || constants->Contains(j + 1)) ++pairs;
    return pairs;
}

uint32_t ComputeCompileDriver::GetThreadsPerGroup() const {
    const uint32_t t = GroupThreadCount();
    const uint32_t w = GetChosenWidth();
    return t > 0 && t <= kMaxGroupThreads && ValidWidth(w) ? CeilDiv(t, w) : 0x7FFFFFFF;
}

uint32_t ComputeCompileDriver::GetSharedSize() const {
    const ComputeStageProperties* stage =
        program != nullptr ? program->GetStageProperties() : nullptr;
    return stage != nullptr ? stage->sharedSize : 0;
}

uint32_t ComputeCompileDriver::UsedLocalIdComponents() const {
    const ComputeStageProperties* stage = program->GetStageProperties();
    return stage != nullptr ? (stage->localIdMasks[0] | stage->localIdMasks[1]) & 7 : 0;
}

uint32_t ComputeCompileDriver::GetPayloadLength() {
    const ComputeStageProperties* stage = program->GetStageProperties();
    const uint32_t used = UsedLocalIdComponents();
    const uint32_t count = (used & 1) + ((used >> 1) & 1) + ((used >> 2) & 1);
    const bool index = stage != nullptr && stage->localIndexWord != 0;
    uint32_t b = (count + (index ? 1 : 0)) * (GetChosenWidth() / 8);
    if (DriverCapabilityBit(backendContext, 32, 5)) {
        b = (b + 1) / 2;
        if (GetChosenWidth() != 8 && index && count == 1) b /= 2;
    }
    uint32_t length = b + GetConstantLength();
    if (DriverClientMode(program) == 2) length += payloadItemCount;
    return length;
}

uint32_t ComputeCompileDriver10::GetPayloadLength() {
    const uint32_t full = ComputeCompileDriver::GetPayloadLength();
    if (DriverClientMode(program) == 3) return full;
    return full - GetConstantLength() - (DriverClientMode(program) == 2 ? payloadItemCount : 0);
}

void ComputeCompileDriver::AdjustWidth() {
    const ComputeStageProperties* stage = program->GetStageProperties();
    const uint8_t deviceFlags = DriverDeviceOptionByte(backendContext, 1);
    if (widthGuess == 32 && (deviceFlags & 0x6) == 0 && !NeedsMultipleThreads(32)) widthGuess = 16;
    if (widthGuess == 16 && !NeedsMultipleThreads(16)) {
        const uint32_t t = GroupThreadCount();
        const uint32_t n = t / 8;
        if (t % 8 != 0) {
            if (n + 1 <= 64) widthGuess = 8;
        } else if (n > 64) {
            bool split = n % 2 == 0;
            const double root = std::sqrt(static_cast<double>(static_cast<float>(n))) + 0.5;
            for (uint32_t d = 3; !split && d <= static_cast<uint32_t>(root); ++d)
                split = n % d == 0;
            if (split) widthGuess = 8;
        }
    }
    if (widthGuess < 16 && stage != nullptr && stage->flag2 != 0) widthGuess = 16;
}

void ComputeCompileDriver10::AdjustWidth() {
    const ComputeStageProperties* stage = program->GetStageProperties();
    if (widthGuess < 16 && stage != nullptr && stage->flag2 != 0) widthGuess = 16;
}

CompilerStatus ComputeCompileDriver::Prepare() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    emitterRowStorage = DriverEmitterRow(program, kProgramCompute);
    PlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    status = CreateComputeNativeCodeEmitter(&contextView, DriverThreadPayload(limits), &programView,
                                            &emitterRowStorage, &emitter, record);
    if (!StatusSucceeded(status)) return status;
    if (widthCode == nullptr && !StatusSucceeded(CreateChunkedBuffer(nullptr, 0, &widthCode)))
        return kStatusOutOfMemory;
    return kStatusOk;
}

CompilerStatus ComputeCompileDriver::Run() {
    CompilerStatus status = Prepare();
    if (StatusSucceeded(status)) status = CompileAllWidths();
    if (!StatusSucceeded(status)) return status & ~1u;
    return program->ReleaseILInstructions();
}

CompilerStatus ComputeCompileDriver::CompileAllWidths() {
    const uint32_t t = GroupThreadCount();
    const uint32_t p = ThreadCapacity();
    widthGuess = t <= 8 * p ? 8 : t <= 16 * p ? 16 : 32;
    AdjustWidth();
    uint32_t first = widthGuess == 32 ? 32 : 16;
    if (widthGuess == 16 && NeedsMultipleThreads(16) && 16 * p * 85 / 100 < t)
        first = DriverClientMode(program) == 3 ? 16 : 32;
    uint32_t reason = kTooLarge;
    CompilerStatus status = kStatusOk;
    if (first == 32) status = CompileWidth32(&reason);
    if (StatusSucceeded(status) && reason != kKept) {
        status = CompileWidth16(&reason);
        if (StatusSucceeded(status) && reason != kKept) status = CompileWidth8();
    }
    BackEndProgramNativeView view(program);
    if (StatusSucceeded(status)) {
        emitter->SetCodeBuffer(widthCode);
        status = RunPostPasses(emitter, program, nullptr, 0);
    }
    if (StatusSucceeded(status)) status = FinishCode();
    emitter->SetCodeBuffer(nullptr);
    emitter->SelectVariant(0);
    emitter->kernelKindCode = 0;
    emitter->currentBlockBoundaries = nullptr;
    return status;
}

CompilerStatus ComputeCompileDriver::CompileWidth32(uint32_t* reason) {
    *reason = kKept;
    if (widthGuess != 32 && program->GetILInstructionCount() >= 4097) {
        *reason = kTooLarge;
        return kStatusOk;
    }
    uint8_t overBudget = 0;
    const CompilerStatus status = CompileAtWidth(widthGuess == 32, 16, 2, 2, 3, &overBudget);
    if (!StatusSucceeded(status)) return status;
    if (widthGuess == 32 || (registerTotal == 0 && !overBudget))
        chosenWidth = 32;
    else
        *reason = registerTotal != 0 ? kNeedsScratch : kOverBudget;
    return status;
}

CompilerStatus ComputeCompileDriver::CompileWidth16(uint32_t* reason) {
    *reason = kKept;
    if (widthGuess != 16) {
        if (program->GetILInstructionCount() >= 8193) *reason = kTooLarge;
        const ComputeStageProperties* stage = program->GetStageProperties();
        if (stage != nullptr && stage->sizeDeclared) {
            auto one = [](uint32_t v) { return uint64_t{v == 0 ? 1u : v}; };
            if (one(stage->sizeX) * one(stage->sizeY) * one(stage->sizeZ) <= 8) {
                *reason = kSmallGroup;
                return kStatusOk;
            }
        }
        if (*reason == kTooLarge) return kStatusOk;
    }
    uint8_t overBudget = 0;
    const CompilerStatus status = CompileAtWidth(widthGuess == 16, 16, 1, 2, 2, &overBudget);
    if (!StatusSucceeded(status)) return status;
    if (overBudget && widthGuess != 16)
        *reason = kOverBudget;
    else
        chosenWidth = 16;
    return status;
}

CompilerStatus ComputeCompileDriver::CompileWidth8() {
    uint8_t overBudget = 0;
    const CompilerStatus status = CompileAtWidth(1, 8, 1, 1, 1, &overBudget);
    if (StatusSucceeded(status)) chosenWidth = 8;
    return status;
}

CompilerStatus ComputeCompileDriver::CompileAtWidth(uint8_t mandatory, uint32_t width,
                                                    uint32_t halfCount, uint32_t perValue,
                                                    uint32_t variant, uint8_t* overBudget) {
    static constexpr uint32_t kVariantCode[4] = {0, 10, 11, 12};
    simdWidth = width;
    mandatoryWidth = mandatory;
    halves = halfCount;
    registersPerValue = perValue;
    emitter->SetDispatchWidth(width * halfCount);
    ReleaseChunkedBufferRef(&widthCode);
    if (!StatusSucceeded(CreateChunkedBuffer(nullptr, 0, &widthCode))) return kStatusOutOfMemory;
    emitter->SetCodeBuffer(widthCode);
    emitter->SelectVariant(variant - 1);
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[variant - 1];
    emitter->kernelKindCode = kVariantCode[variant];
    WidthRequest request;
    request.retryAllowed = mandatory;
    request.widthPerHalf = width;
    request.halves = halfCount;
    request.registersPerValue = perValue;
    request.programType = kProgramCompute;
    request.pipelineWidth = width * halfCount;
    request.thirdFigure = 4;
    WidthResult result;
    const CompilerStatus status = TranslateAndOptimize(emitter, program, request, &result);
    *overBudget = result.overBudget;
    emitter->Reset();
    return status;
}

void ComputeCompileDriver::AfterAttempts(IRProgram* ir, RegisterLayout* layout,
                                         const WidthResult& result) {
    workGroupDimension = static_cast<int32_t>(ir->GetWorkGroupDimension());
    // The translator's lowering notes shared-memory access while the passes
    // run; the attempt's translator is still alive here.
    if (computeTranslator != nullptr && ir->translator == computeTranslator &&
        computeTranslator->GetSharedAccessFlag() != 0)
        sharedAccessFlag = 1;
    if (MultiThreadFlag())
        trailingRegister = static_cast<int32_t>(
            ir->FindLastKind6SecondDestination(static_cast<uint32_t>(trailingRegister)));
    if (mandatoryWidth || !result.overBudget) {
        registerTotal = LayoutScratchRegisters(layout);
        emitter->SetComputeValue(ScratchBytes(registerTotal));
    }
}

uint32_t ComputeCompileDriver::ScratchBytes(uint32_t total) const {
    if (total == 0) return 0;
    const uint32_t bytes = total * 32;
    if (DriverClientMode(program) == 3) return bytes;
    if (DriverCapabilityBit(backendContext, 23, 5))
        return bytes <= 1024 ? 1024 : (bytes + 1023) / 1024 * 1024;
    return ComputeScratchSize(this, bytes);
}

CompilerStatus ComputeCompileDriver::FinishCode() {
    const uint32_t alignment = limits[kLimitKernelAlignment];
    if (alignment == 0) return kStatusFailed;
    const uint32_t size = widthCode != nullptr ? widthCode->TotalLength() : 0;
    const uint32_t padded = (alignment & (alignment - 1)) == 0
                                ? (size + alignment - 1) & ~(alignment - 1)
                                : (size + alignment - 1) / alignment * alignment;
    if (padded != 0) {
        const uint8_t* bytes = size != 0 ? widthCode->Flatten() : nullptr;
        uint8_t* room = code.Reserve(padded);
        if (room == nullptr || (size != 0 && bytes == nullptr)) return kStatusOutOfMemory;
        if (size != 0) memcpy(room, bytes, size);
        memset(room + size, 0, padded - size);
    }
    instructionCount = code.TotalLength() / 16;
    if (!ValidWidth(GetChosenWidth())) return kStatusOutOfMemory;
    UpdateBindingTable();
    scratchSize = ScratchBytes(registerTotal);
    // What the compute compile entry reads of the compile.
    dispatchWidth = GetChosenWidth();
    threadsPerGroup = GetThreadsPerGroup();
    walkDimension = GetWorkGroupDimension();
    payloadRegisters = GetPayloadLength();
    constantRegisterPairs = GetConstantLength();
    // The payload items lie in the pushed constant block too.
    extraConstantCount = payloadItemCount;
    barrierFlag = IsMultiThreadedAtChosenWidth() ? 1 : 0;
    return kStatusOk;
}

CompilerStatus ComputeCompileDriver::CreateAttemptLayout(const WidthRequest& request,
                                                         RegisterLayout** out) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t dispatch = request.halves == 2 ? 2 : request.registersPerValue == 2 ? 1 : 0;
    return CreateComputeRegisterLayout(
        dispatch, request.registersPerValue, DeclaredTableSize(set ? set->temporaries : nullptr),
        DeclaredTableSize(set ? set->inputTable : nullptr),
        DeclaredTableSize(set ? set->indexedTempArrays : nullptr),
        DeclaredTableSize(program->GetComputeTableC()),
        DeclaredTableSize(program->GetComputeTableA()), DeclaredTableSize(program->GetImageTable()),
        DeclaredTableSize(program->GetTextureTable()),
        DeclaredTableSize(program->GetRegisterType6Table()), out);
}

bool ComputeCompileDriver::MultiThreadFlag() const {
    return DriverClientMode(program) != 3 && DriverCapabilityBit(backendContext, 88, 6) &&
           NeedsMultipleThreads(simdWidth);
}

CompilerStatus ComputeCompileDriver::CreateAttemptTranslator(const WidthRequest& request,
                                                             RegisterLayout* layout,
                                                             ILTranslator** out) {
    ComputeProgramTranslator9* translator = nullptr;
    const CompilerStatus status = CreateComputeProgramTranslator(
        const_cast<BackendContext*>(backendContext), request.widthPerHalf, program, key, layout,
        emitter, platform, &translator);
    if (translator != nullptr) translator->SetWidenFirstBarrier(MultiThreadFlag() ? 1 : 0);
    computeTranslator = translator;
    *out = translator;
    return status;
}

uint32_t ComputeCompileDriver::TakePayloadItem(RegisterLayout* layout) {
    ++payloadItemCount;
    payloadItemMask = payloadItemCount >= 32 ? ~0u : (1u << payloadItemCount) - 1;
    return layout->fixedRegisterCount++;
}

namespace {

// Records entry e's register and position in a pair of the compute layout's
// register and position tables; entries beyond them are not recorded.
void RecordPosition(LayoutTable* pair, uint32_t e, uint32_t reg, uint32_t position) {
    if (e >= pair[0].size() || e >= pair[1].size()) return;
    pair[0][e] = reg;
    pair[1][e] = position;
}

}  // namespace

CompilerStatus ComputeCompileDriver::AssignConstantRegisters(RegisterLayout* layout) {
    uint32_t& n = layout->fixedRegisterCount;
    const int32_t clientMode = DriverClientMode(program);
    if (inputSlots != nullptr) inputSlots->Clear();
    payloadItemMask = payloadItemCount = inputPairCount = 0;
    groupCountRegister = kNoGroupCountRegister;
    const uint32_t blockStart = n;
    // Client mode 3 pushes a group header (the global invocation's base and
    // the group size in elements 0 to 5); the other modes find those words
    // in the thread header. The header is one for the whole group, so the
    // prologue makes its elements 6 and 7 this thread's own: the thread's
    // index from its thread header and its scratch offset, the index times
    // the per-thread scratch size, from which the private-memory code and
    // the scratch sends address.
    layout->names.compute.threadDataRegister =
        clientMode == 3 ? TakePayloadItem(layout) : layout->headerRegister;
    layout->names.compute.clientMode3Register =
        clientMode == 3 ? layout->names.compute.threadDataRegister : kTranslatorUnassigned;
    // Entries of table A held in the payload: eight to a register.
    if (const ILResourceTable* a = program->GetComputeTableA();
        a != nullptr && a->GetCount() != 0) {
        uint32_t position = 8, reg = 0;
        for (uint32_t e = 0; e <= a->highest; ++e) {
            if (!a->Contains(e)) continue;
            if (a->IsEntryFlagB2Clear(e) != 0) {
                tableASizeSum += a->GetEntryWord2(e);
                continue;
            }
            if (position == 8) {
                reg = TakePayloadItem(layout);
                position = 0;
            }
            RecordPosition(static_cast<ComputeRegisterLayout*>(layout)->pairs[0], e, reg, position);
            ++position;
        }
    }
    if (const ILResourceTable* b = program->GetComputeTableB(); b != nullptr && b->GetCount() != 0)
        for (uint32_t e = 0; e <= b->highest; ++e)
            if (b->Contains(e)) tableBSizeSum += b->GetEntryWord2(e);
    const ComputeStageProperties* stage = program->GetStageProperties();
    // The dispatch's work-group counts, x, y and z in elements 0 to 2.
    if (clientMode == 2 && stage != nullptr && stage->dispatchWord != 0) {
        const uint32_t reg = TakePayloadItem(layout);
        layout->names.compute.numWorkGroupsRegister = reg;
        groupCountRegister = reg - blockStart;
    }
    // Constant registers in pairs, one payload register per pair.
    auto* compute = static_cast<ComputeRegisterLayout*>(layout);
    compute->constantSet.ClearAll();
    const ILIndexSet* constants = program->GetRegisterType7Table();
    if (constants != nullptr && constants->GetCount() != 0)
        for (uint32_t j = 0; j <= constants->highest; j += 2)
            if (constants->Contains(j) || constants->Contains(j + 1))
                PlaceConstantPair(j, n++, compute->constantMap, &compute->constantSet);
    return kStatusOk;
}

CompilerStatus ComputeCompileDriver::AssignThreadIdRegisters(RegisterLayout* layout) {
    uint32_t& n = layout->fixedRegisterCount;
    const ComputeStageProperties* stage = program->GetStageProperties();
    const bool paired = DriverClientMode(program) == 3;
    TranslatorRegisterNames::Compute& names = layout->names.compute;
    auto place = [&](auto&& record) {
        for (uint32_t half = 0; half < halves; ++half)
            for (uint32_t j = 0; j < registersPerValue; ++j) {
                if (!paired || j % 2 == 0) ++n;
                if (half < 2 && j < 2) record(half, j, n - 1);
            }
    };
    if (stage != nullptr && stage->localIndexWord != 0)
        place([&](uint32_t half, uint32_t j, uint32_t reg) {
            names.localInvocationIndex[half * 2 + j] = reg;
        });
    const uint32_t used = UsedLocalIdComponents();
    for (uint32_t c = 0; c < 3; ++c)
        if ((used >> c) & 1)
            place([&](uint32_t half, uint32_t j, uint32_t reg) {
                names.localInvocationId[(c * 2 + half) * 2 + j] = reg;
            });
    names.threadIdEnd = n;
    return kStatusOk;
}

CompilerStatus ComputeCompileDriver::AssignPayloadRegisters(RegisterLayout* layout) {
    const CompilerStatus status = AssignConstantRegisters(layout);
    return StatusSucceeded(status) ? AssignThreadIdRegisters(layout) : status;
}

CompilerStatus ComputeCompileDriver11::AssignPayloadRegisters(RegisterLayout* layout) {
    CompilerStatus status = kStatusOk;
    if (!DriverCapabilityBit(backendContext, 44, 6)) {
        payloadOrderFlag = 1;
        status = AssignThreadIdRegisters(layout);
        if (StatusSucceeded(status)) status = AssignConstantRegisters(layout);
    } else {
        payloadOrderFlag = 0;
        status = AssignConstantRegisters(layout);
        if (StatusSucceeded(status)) status = AssignThreadIdRegisters(layout);
    }
    return status;
}

CompilerStatus ComputeCompileDriver11::AssignConstantRegisters(RegisterLayout* base) {
    const CompilerStatus status = ComputeCompileDriver::AssignConstantRegisters(base);
    const int32_t p = program->GetInstanceParameter();
    if (!StatusSucceeded(status) || DriverClientMode(program) != 3 || p <= 0) return status;
    auto* layout = static_cast<ComputeRegisterLayout*>(base);
    // Each entry takes the next position of a register of eight and the
    // position advances by p / 4, by one at least.
    const uint32_t step = p < 4 ? 1u : static_cast<uint32_t>(p) / 4;
    uint32_t position = 8, reg = 0;
    auto place = [&](LayoutTable* pair, uint32_t e) {
        if (position >= 8) {
            reg = TakePayloadItem(layout);
            position = 0;
        }
        RecordPosition(pair, e, reg, position);
        position += step;
    };
    auto placeKind6 = [&](const ILResourceTable* table, LayoutTable* pair) {
        for (uint32_t e = 0; table != nullptr && table->GetCount() != 0 && e <= table->highest; ++e)
            if (table->Contains(e) && table->GetEntryMaskNibble(e) == 1 &&
                table->GetEntryKind(e) == 6)
                place(pair, e);
    };
    placeKind6(program->GetImageTable(), layout->pairs[1]);
    placeKind6(program->GetTextureTable(), layout->pairs[2]);
    const ILIndexSet* type6 = program->GetRegisterType6Table();
    for (uint32_t e = 0; type6 != nullptr && type6->GetCount() != 0 && e <= type6->highest; ++e)
        if (type6->Contains(e)) place(layout->pairs[3], e);
    return status;
}

CompilerStatus ComputeCompileDriver11::AssignThreadIdRegisters(RegisterLayout* layout) {
    const CompilerStatus status = ComputeCompileDriver::AssignThreadIdRegisters(layout);
    if (!DriverCapabilityBit(backendContext, 44, 6) && UsedLocalIdComponents() == 0)
        ++layout->fixedRegisterCount;
    return status;
}

CompilerStatus ComputeCompileDriver::LayOutPayload(RegisterLayout* layout) {
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& k = layout->registersAfterPayload;
    const uint32_t h = halves, r = registersPerValue;
    auto after = [&](uint32_t count) {
        const uint32_t first = n + k;
        k += count;
        return first;
    };
    layout->headerRegister = n++;
    layout->names.headerRegister = layout->headerRegister;
    payloadStartRegister = n;
    layout->names.halfCount = h;
    layout->names.registersPerComponent = r;
    CompilerStatus status = AssignPayloadRegisters(layout);
    if (!StatusSucceeded(status)) return status;
    layout->names.compute.payloadRegisterCount = n;
    // Only client mode 2 pushes the work-group counts; elsewhere a program
    // that reads them cannot be served (it would read the thread header).
    const ComputeStageProperties* stage = program->GetStageProperties();
    // Bytes of private memory per invocation, as the storage layout sized.
    layout->names.compute.privateSize = stage != nullptr ? stage->type21Size : 0;
    if (stage != nullptr && stage->usage44Mask != 0 &&
        layout->names.compute.numWorkGroupsRegister == kTranslatorUnassigned)
        return kStatusFailed;
    const auto* compute = static_cast<const ComputeRegisterLayout*>(layout);
    NameConstantRegisters(compute->constantMap, compute->constantSet,
                          &layout->names.simd.constantRegisters);
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    // Inputs: r registers per component and half, halves 0 and 1 recorded
    // in the input map at (8 i + 2 c + k) r + j.
    const size_t mapSize = size_t{layout->inputCount} * layout->mode * 8;
    for (uint32_t i = 0; inputs != nullptr && inputs->GetCount() != 0 && i <= inputs->highest;
         ++i) {
        if (!inputs->Contains(i)) continue;
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t half = 0; half < h; ++half)
                for (uint32_t j = 0; j < r; ++j) {
                    const size_t entry = (size_t{i} * 8 + c * 2 + half) * r + j;
                    if (half < 2 && entry < mapSize && layout->inputRegisterLocations != nullptr)
                        layout->inputRegisterLocations[entry] = n;
                    ++n;
                }
    }
    TranslatorRegisterNames& names = layout->names;
    names.compute.inputLocations = names.simd.inputRegisters = layout->inputRegisterLocations;
    names.compute.inputCount = names.simd.inputCount = layout->inputCount;
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), 1, layout);
    if (DriverCapabilityBit(backendContext, 42, 4))
        layout->names.compute.statelessAddressRegister = after(1);
    if (DriverCapabilityBit(backendContext, 31, 5)) after(1);
    // The argument and result tables: nine of four components, two
    // registers per half, entry 16 t + 4 c + 2 h + j; they stage the SIMD
    // translator's sources and destinations.
    const uint32_t arguments = after(9 * 4 * 2 * h), results = after(9 * 4 * 2 * h);
    for (uint32_t t = 0; t < 9; ++t)
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t half = 0; half < h && half < 2; ++half)
                for (uint32_t j = 0; j < 2; ++j) {
                    const uint32_t at = ((t * 4 + c) * h + half) * 2 + j;
                    const uint32_t entry = 16 * t + 4 * c + 2 * half + j;
                    names.compute.argumentTables[entry] = names.simd.sourceStaging[entry] =
                        arguments + at;
                    names.compute.resultTables[entry] = names.simd.destinationStaging[entry] =
                        results + at;
                }
    // Flag registers (entry 2 n + h), six address groups (registers 1 to
    // 5: the memory message header, relative indices and nested indirect
    // addresses), the 32 extra registers, the temporaries and the IL
    // predicate (entry 2 c + h).
    const uint32_t flags = after(14 * h);
    for (uint32_t e = 0; e < 14; ++e)
        for (uint32_t half = 0; half < h && half < 2; ++half)
            names.simd.flags[2 * e + half] = flags + e * h + half;
    NameAddressRegisters(after(6 * h * r), 1, h, r, &names.simd);
    const uint32_t extra = after(32);
    for (uint32_t e = 0; e < 32; ++e) names.simd.extraRegisters[e] = extra + e;
    names.simd.temporaryBase =
        after(DeclaredTableSize(set != nullptr ? set->temporaries : nullptr) * 4 * h * r);
    const uint32_t predicate = after(4 * h);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t half = 0; half < h && half < 2; ++half)
            names.simd.predicate[2 * c + half] = predicate + c * h + half;
    // The pointer registers of compute table C, high then low words.
    const uint32_t tableC = DeclaredTableSize(program->GetComputeTableC());
    names.compute.pointerCount = tableC;
    names.compute.pointerHighBase = after(h * tableC * r);
    names.compute.pointerLowBase = after(h * tableC * r);
    // Address register 0 (entry 2 h + r) comes first among the 64 spare
    // registers; it bases the message reply blocks, so the scratch
    // register of the channel-offset set-up follows the widest of them.
    const uint32_t spare = after(64);
    for (uint32_t half = 0; half < h && half < 2; ++half)
        for (uint32_t j = 0; j < r && j < 2; ++j)
            names.simd.address[2 * half + j] = spare + 2 * half + j;
    names.simd.channelOffsetScratch = spare + MessageReplyBlockRegisters(h, r);
    // The two destinations of the opcode-892 message follow it, room for
    // a value of the widest width each.
    names.compute.messageRegisterA = names.simd.channelOffsetScratch + 1;
    names.compute.messageRegisterB = names.compute.messageRegisterA + 2 * h * r;
    // The auxiliary register of each half: the flag a double compare-select
    // writes and reads. Unnamed it would be register 0, the thread header.
    for (uint32_t half = 0; half < h && half < 2; ++half) names.auxiliaryRegisters[half] = after(1);
    const ILIndexedTempTable* temps = set != nullptr ? set->indexedTempArrays : nullptr;
    const uint32_t variant = h == 2 ? 2 : r == 2 ? 1 : 0;
    // The translator finds an array in registers by the same byte.
    names.simd.temporaryArraySelector = variant;
    for (uint32_t a = 0; temps != nullptr && temps->GetCount() != 0 && a <= temps->highest; ++a) {
        if (!temps->Contains(a)) continue;
        const uint32_t w = temps->GetTempArrayWord(a);
        uint32_t reg = kUnassignedRegister, size = w * h * r * 4;
        if (temps->GetTempArrayByte(a, variant) != 0) {
            size = h * r * w * temps->CountTempArrayComponents(a);
            if (size == 0) size = 1;
            reg = after(size);
        }
        PlaceIndexedTemporary(layout, a, reg, size);
    }
    // The channels' byte offsets of relatively indexed temporaries.
    if (temps != nullptr && temps->IsIndexableTempArrays())
        NameChannelOffsets(after(h * r), h, r, &names.simd);
    // Registers 257 to 259 of the last block are the three fixed message
    // header registers; the barrier widening takes one register more.
    // Its first register is the scratch of the lane read across halves.
    block260 = after(260);
    for (uint32_t k = 0; k < 3; ++k) names.messageHeaderRegisters[k] = block260 + 257 + k;
    names.simd.extraRegister = block260;
    if (DriverCapabilityBit(backendContext, 88, 6)) names.compute.widenedBarrierRegister = after(1);
    return kStatusOk;
}

CompilerStatus CreateComputeCompileDriver(const BackendContext* context, const uint32_t* limits,
                                          BackEndComputeProgram* program, const uint8_t* key,
                                          CompileDriver** out,
                                          const BackEndPlatformRecord& platform) {
    *out = nullptr;
    if (program == nullptr || context == nullptr || limits == nullptr) return 6;
    uint32_t words[7];
    memcpy(words, &platform, sizeof(words));
    const uint32_t family = words[3];
    ComputeCompileDriver* driver = nullptr;
    if (family == 9)
        driver = new (std::nothrow) ComputeCompileDriver(context, limits, program, key, platform);
    else if (family == 10)
        driver = new (std::nothrow) ComputeCompileDriver10(context, limits, program, key, platform);
    else if (family == 11 || family == 12 || family == kNextCoreFamily)
        driver = new (std::nothrow) ComputeCompileDriver11(context, limits, program, key, platform);
    else
        return 6;
    return RunNewCompileDriver(driver, out);
}

void ReleaseComputeCompileDriver(CompileDriver** slot) {
    ReleaseCompileDriver(slot);
}
