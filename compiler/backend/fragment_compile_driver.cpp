#include "compiler/backend/fragment_compile_driver.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/program_compile_common.h"
#include "compiler/ir/register_layout_types.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/translate/fragment_program_translator.h"

namespace {

constexpr uint32_t kOutputRows = 10;
constexpr uint32_t kInputRows = 32;
constexpr uint32_t kIlInstructionLimit = 8192;
// Variant codes of the fragment widths (SIMD8, SIMD16, SIMD32).
constexpr uint32_t kVariantCode[3] = {7, 8, 9};
// Interpolation mode of each barycentric kind, in flag order.
constexpr uint32_t kBarycentricMode[6] = {3, 4, 7, 5, 6, 8};

bool Declared(const ILIndexRange* table, uint32_t r) {
    return table != nullptr && table->Contains(r);
}

// Stores v at [i] when the index is inside the array.
template <size_t N>
void Put(uint32_t (&array)[N], uint32_t i, uint32_t v) {
    if (i < N) array[i] = v;
}

PayloadInputRecord EmptyRecord(uint32_t reg) {
    return {reg, -1, -1, -1, -1};
}

// Input i's two payload registers v and v + 1.
void PlaceFragmentInput(FragmentRegisterLayout* layout, uint32_t i, uint32_t v) {
    if (i >= 32) return;
    const uint32_t parts[4] = {v, v, v + 1, v + 1};
    for (uint32_t k = 0; k < 4; ++k) {
        layout->inputParts[i * 4 + k] = parts[k];
        layout->names.fragment.setupRegisters[i * 4 + k] = parts[k];
    }
    if (layout->firstInputRegister == kUnassignedRegister) layout->SetFirstInputRegister(v);
}

}  // namespace

FragmentCompileDriver::FragmentCompileDriver(const BackendContext* context, const uint32_t* limits,
                                             BackEndFragmentProgram* program,
                                             uint32_t dispatchRequest,
                                             const FragmentTranslationKey* key,
                                             const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform),
      dispatchRequest(dispatchRequest),
      program(program),
      key(key),
      contextView(context),
      programView(program) {}

FragmentCompileDriver::~FragmentCompileDriver() {
    for (ChunkedBuffer*& buffer : widthCode) ReleaseChunkedBufferRef(&buffer);
    NativeCodeEmitter* held = emitter;
    ReleaseNativeCodeEmitterRef(&held);
    emitter = nullptr;
}

BackEndProgram* FragmentCompileDriver::GetProgram() {
    return program;
}

uint32_t FragmentCompileDriver::GetBindingIndexG(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseG(index) : 0;
}
uint32_t FragmentCompileDriver::GetBindingIndexA(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseA(index) : 0;
}
uint32_t FragmentCompileDriver::GetLayoutBindingIndex(uint32_t index) {
    return emitter != nullptr ? emitter->LayoutBindingIndex(index) : 0;
}

uint32_t FragmentCompileDriver::GetCodeUnitCount() {
    return program != nullptr ? program->GetCodeUnitCount(0) : 0;
}

uint8_t FragmentCompileDriver::GetCodeUnitInfo(uint32_t index, uint32_t* keyOut) {
    if (program == nullptr) {
        *keyOut = 0;
        return 1;
    }
    return CompileDriver::GetCodeUnitInfo(index, keyOut);
}

uint8_t FragmentCompileDriver::KeyByte(uint32_t i) const {
    if (key == nullptr || i >= sizeof(FragmentTranslationKey)) return 0;
    return reinterpret_cast<const uint8_t*>(key)[i];
}

uint32_t FragmentCompileDriver::KeyWord(uint32_t i) const {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 4; ++b) v |= uint32_t{KeyByte(i + b)} << (8 * b);
    return v;
}

bool FragmentCompileDriver::HasStageWord820() const {
    return program != nullptr && program->HasStagePropertyWord820();
}

bool FragmentCompileDriver::IsStageByte119Active() const {
    const FragmentStageProperties* stage =
        program != nullptr ? program->GetStageProperties() : nullptr;
    return stage != nullptr && stage->byte119 != 0 && (KeyByte(27) & 0x40) == 0;
}

bool FragmentCompileDriver::InputTableIndexableSmall() const {
    const ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    return inputs != nullptr && inputs->IsIndexable() && inputs->GetIndexedRangeHigh() + 1 <= 16;
}

uint32_t FragmentCompileDriver::CanCompileSimd16() const {
    if (dispatchRequest != kFragmentDispatchSimd8Only || program == nullptr || limits == nullptr)
        return 0;
    if (accepted[kSimd8] && scratchRegisters[kSimd8] != 0) return 0;
    if (program->HasReachableSubroutines()) return 0;
    if (accepted[kSimd8] && limits[kLimitRegisterBudget] * 75 / 100 < pressure[kSimd8]) return 0;
    if (program->GetILInstructionCount() > kIlInstructionLimit) return 0;
    if (InputTableIndexableSmall()) return 0;
    if (!accepted[kSimd8]) return 1;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    return DeclaredTableSize(set != nullptr ? set->indexedTempArrays : nullptr) == 0 ? 1 : 0;
}

CompilerStatus FragmentCompileDriver::Run() {
    CompilerStatus status = Prepare();
    if (!StatusSucceeded(status)) return status;
    status = CompileAllWidths();
    if (StatusSucceeded(status)) status = program->ReleaseILInstructions();
    return status;
}

CompilerStatus FragmentCompileDriver::Prepare() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    EmitterLayoutRow emitterRow = DriverEmitterRow(program, kProgramFragment);
    PlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    status = CreateFragmentNativeCodeEmitter(&contextView, DriverThreadPayload(limits),
                                             &programView, &emitterRow, &emitter, record);
    if (!StatusSucceeded(status)) return status;
    // The emitter keeps the row's address: keep the row with the driver.
    emitterRowStorage = emitterRow;
    emitter->layoutRow = &emitterRowStorage;
    for (ChunkedBuffer*& buffer : widthCode)
        if (buffer == nullptr && !StatusSucceeded(CreateChunkedBuffer(nullptr, 0, &buffer)))
            return kStatusOutOfMemory;
    return kStatusOk;
}

bool FragmentCompileDriver::NoteInterpolationMode(uint32_t mode) {
    switch (mode) {
        case 1:
        case 2:
            return true;
        case 3:
            barycentric[kPerspectivePixel] = 1;
            return true;
        case 4:
            barycentric[kPerspectiveCentroid] = 1;
            return true;
        case 5:
            barycentric[kLinearPixel] = 1;
            return true;
        case 6:
            barycentric[kLinearCentroid] = 1;
            return true;
        case 7:
            barycentric[kPerspectiveSample] = 1;
            perSample = 1;
            return true;
        case 8:
            barycentric[kLinearSample] = 1;
            perSample = 1;
            return true;
        default:
            return false;
    }
}

CompilerStatus FragmentCompileDriver::AnalyzeInputs() {
    CompilerStatus status = kStatusOk;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    const uint8_t colourLow = KeyByte(10) & 0xF, colourHigh = KeyByte(10) >> 4;
    const uint8_t texcoord = KeyByte(11) & 0xF;
    for (uint32_t i = 0; i < kInputRows; ++i) {
        if (!Declared(inputs, i)) continue;
        const uint32_t mode = inputs->GetEntryBits4to7(i);
        const uint32_t mask = inputs->GetComponentMask(i);
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t usage = inputs->GetComponentUsage(i, c);
            uint32_t m = mode;
            if (mode == 1) {
                switch (usage) {
                    case 1:
                        m = 5;
                        break;
                    case 9:
                        m = texcoord;
                        break;
                    case 13:
                        m = colourLow;
                        break;
                    case 14:
                        m = c == 3 ? colourHigh : colourLow;
                        break;
                    case 16:
                        m = colourHigh;
                        break;
                    default:
                        m = 2;
                        break;
                }
            }
            if (!NoteInterpolationMode(m)) status = kStatusFailed;
            if (usage == 1) {
                if (c <= 1) positionXY = 1;
                if (c == 2) sourceDepth = 1;
                if (c == 3) sourceW = 1;
                positionInputMode = mode;
            }
            if (usage == 28 || usage == 29) perSample = 1;
        }
    }
    for (uint32_t r = 0; r < kOutputRows; ++r) {
        if (!Declared(outputs, r)) continue;
        ++declaredOutputCount;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t usage = outputs->GetComponentUsage12(r, c);
            if (usage == 3 || usage == 48 || usage == 49) specialOutput = 1;
        }
    }
    const uint8_t byte20 = KeyByte(20);
    if (byte20 & 1) {
        const uint32_t requested = (KeyWord(20) >> 5) & 0x1F;
        uint32_t mode = colourHigh;
        if (Declared(inputs, requested) && inputs->GetEntryBits4to7(requested) != 1)
            mode = inputs->GetEntryBits4to7(requested);
        if (mode == 0) mode = 3;
        if (!NoteInterpolationMode(mode)) status = kStatusFailed;
        if ((byte20 & 0x06) != 0) {
            const uint32_t dw = (byte20 >> 3) & 3;
            if (dw == 1) sourceW = 1;
            if (dw == 0 && !specialOutput) sourceDepth = 1;
        }
    }
    if (sourceDepth && sourceW) {
        depthWMode = 2;
        perSample = 1;
    } else if (positionInputMode == 6) {
        depthWMode = 1;
    }
    if (positionXY) {
        positionMode = depthWMode = 2;
        perSample = 1;
    } else if (positionInputMode == 6) {
        positionMode = depthWMode = 1;
    }
    FragmentStageProperties* stage = program->GetStageProperties();
    if (stage != nullptr) {
        if (stage->byte130) barycentric[kPerspectivePixel] = 1;
        if (stage->byte131) barycentric[kPerspectiveCentroid] = 1;
        if (DriverClientMode(program) == 1) {
            if (DriverCapabilityBit(backendContext, 44, 5) && (stage->byte128 || stage->byte129) &&
                stage->payloadMode == 0)
                program->SetStageWord820Kind(0);
            if (DriverCapabilityBit(backendContext, 33, 0) && stage->byte127) {
                if (stage->byte128) barycentric[kPerspectivePixel] = 1;
                if (stage->byte129) barycentric[kLinearPixel] = 1;
            }
        }
    }
    return status;
}

CompilerStatus FragmentCompileDriver::CompileAllWidths() {
    discard = program->UsesDiscard() ? 1 : 0;
    CompilerStatus status = AnalyzeInputs();
    const bool analysed = StatusSucceeded(status);
    const uint32_t m = dispatchRequest;
    const bool u = program->HasUsage50Output();
    const uint32_t w = program->GetStagePropertyWord34();
    uint8_t on[3];
    if (m == kFragmentDispatchSimd8Only || u) {
        on[kSimd8] = 1;
        on[kSimd16] = 0;
    } else {
        on[kSimd8] = m != kFragmentDispatchNoSimd8;
        on[kSimd16] = 1;
    }
    on[kSimd32] = on[kSimd16];
    if (w == 1 || w == 2) on[kSimd8] = on[kSimd32] = 0;
    if (analysed && !on[kSimd8] && !on[kSimd16] && !on[kSimd32])
        on[kSimd8] = m != kFragmentDispatchNoSimd8;
    const uint8_t required16 = !on[kSimd8] && m == kFragmentDispatchAny;
    const uint8_t required32 = !on[kSimd8] && m == kFragmentDispatchAny && !on[kSimd16];
    if (StatusSucceeded(status) && on[kSimd8]) status = CompileSimd8(1);
    if (StatusSucceeded(status) && on[kSimd16]) status = CompileSimd16(required16, 0);
    if (StatusSucceeded(status) && on[kSimd32]) status = CompileSimd32(required32, 0);
    // A compile that accepted no width has no kernel to offer.
    if (StatusSucceeded(status) && !accepted[kSimd8] && !accepted[kSimd16] && !accepted[kSimd32])
        status = kStatusFailed;
    if (StatusSucceeded(status) && program->GetCompileOptions()[kOptionPruneInputs] != 0)
        PruneUnusedInputComponents(program);
    if (StatusSucceeded(status)) {
        const uint8_t required[3] = {1, required16, required32};
        const uint8_t forced[2] = {0, 0};
        status = CompileContinuation(on, required, forced);
    }
    if (StatusSucceeded(status)) {
        for (uint32_t width = kSimd8; width <= kSimd32 && StatusSucceeded(status); ++width) {
            // An empty variant has nothing to compact.
            if (!accepted[width] || widthCode[width]->TotalLength() == 0) continue;
            SelectWidth(width);
            emitter->kernelKindCode = 0;
            if (program->IsCompileModeThreeOrFive())
                status = emitter->CompactCodeWithExpansions(
                    reinterpret_cast<const uint32_t*>(program->GetModeRecord()));
            if (StatusSucceeded(status)) status = emitter->CompactCode();
        }
    }
    if (StatusSucceeded(status)) status = emitter->ProcessVariantRecords(&programView);
    if (StatusSucceeded(status)) status = AssembleKernel();
    DetachEmitter();
    return status;
}

void FragmentCompileDriver::SelectWidth(uint32_t width) {
    static constexpr uint32_t kDispatch[3] = {8, 16, 32};
    currentWidth = width;
    emitter->SetDispatchWidth(kDispatch[width]);
    emitter->SetCodeBuffer(widthCode[width]);
    emitter->kernelKindCode = kVariantCode[width];
    emitter->SelectVariant(width);
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[width];
}

void FragmentCompileDriver::DetachEmitter() {
    if (emitter == nullptr) return;
    emitter->SetCodeBuffer(nullptr);
    emitter->kernelKindCode = 0;
    emitter->SelectVariant(0);
    emitter->currentBlockBoundaries = nullptr;
}

CompilerStatus FragmentCompileDriver::CreateAttemptLayout(const WidthRequest& request,
                                                          RegisterLayout** out) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t dispatch = request.halves == 2 ? 2 : request.registersPerValue == 2 ? 1 : 0;
    // The output registers cover the render targets a broadcast colour is
    // copied into, which the program does not declare.
    const uint32_t outputs = std::max<uint32_t>(DeclaredTableSize(set ? set->outputTable : nullptr),
                                                std::bit_width(BroadcastTargets()));
    CompilerStatus status = CreateFragmentRegisterLayout(
        dispatch, request.registersPerValue, DeclaredTableSize(set ? set->temporaries : nullptr),
        DeclaredTableSize(set ? set->inputTable : nullptr), outputs,
        DeclaredTableSize(set ? set->indexedTempArrays : nullptr), out);
    if (!StatusSucceeded(status)) return status;
    (*out)->names.halfCount = request.halves;
    (*out)->names.registersPerComponent = request.registersPerValue;
    (*out)->names.fragment.dispatchMode = dispatch;
    return status;
}

CompilerStatus FragmentCompileDriver::CreateAttemptTranslator(const WidthRequest& request,
                                                              RegisterLayout* layout,
                                                              ILTranslator** out) {
    FragmentProgramTranslator* translator = nullptr;
    const CompilerStatus status = CreateFragmentProgramTranslator(
        const_cast<BackendContext*>(backendContext), request.widthPerHalf, program, key, layout,
        &translator, platform);
    *out = translator;
    return status;
}

CompilerStatus FragmentCompileDriver::CompileWidth(uint32_t width, uint8_t required,
                                                   WidthResult* result) {
    static constexpr uint32_t kPerHalf[3] = {8, 16, 16};
    static constexpr uint32_t kHalves[3] = {1, 1, 2};
    static constexpr uint32_t kPerValue[3] = {1, 2, 2};
    SelectWidth(width);
    WidthRequest request;
    request.retryAllowed = required;
    request.widthPerHalf = kPerHalf[width];
    request.halves = kHalves[width];
    request.registersPerValue = kPerValue[width];
    request.programType = kProgramFragment;
    request.pipelineWidth = kHalves[width] * kPerHalf[width];
    request.thirdFigure = limits[kLimitWord5];
    const CompilerStatus status = TranslateAndOptimize(emitter, program, request, result);
    emitter->Reset();
    singleBlock = result->singleBlock;
    return status;
}

CompilerStatus FragmentCompileDriver::CompileSimd8(uint8_t required) {
    WidthResult r;
    CompilerStatus status = CompileWidth(kSimd8, required, &r);
    if (!StatusSucceeded(status)) return status;
    if (!required && r.overBudget) return kStatusOk;
    accepted[kSimd8] = 1;
    registerCount[kSimd8] = r.registerCount;
    pressure[kSimd8] = r.pressure;
    scratchRegisters[kSimd8] = r.scratchRegisters;
    widthInstructionCount[kSimd8] = widthCode[kSimd8]->TotalLength() / 16;
    SelectWidth(kSimd8);
    return RunPostPasses(emitter, program, nullptr, 0, false);
}

CompilerStatus FragmentCompileDriver::CompileSimd16(uint8_t required, uint8_t forced) {
    const uint32_t budget = limits[kLimitRegisterBudget];
    const bool s8 = accepted[kSimd8] != 0;
    const bool ok = !s8 || scratchRegisters[kSimd8] == 0;
    bool eligible = true;
    if (DriverClientMode(program) == 1) {
        if (!ok) eligible = false;
        if (eligible && s8) {
            if (pressure[kSimd8] > budget * 85 / 100) {
                eligible = false;
            } else if (pressure[kSimd8] > budget * 75 / 100) {
                // Retry bytes 2 to 4 (counted from 1): this and later
                // compiles run without those three transformations.
                retryBytes[1] = retryBytes[2] = retryBytes[3] = 1;
            }
        }
        if (eligible && program->GetILInstructionCount() > kIlInstructionLimit) eligible = false;
    }
    if (eligible) {
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (!ok || InputTableIndexableSmall() || program->HasReachableSubroutines())
            eligible = false;
        else if (s8 && scratchRegisters[kSimd8] == 0)
            eligible = DeclaredTableSize(set != nullptr ? set->indexedTempArrays : nullptr) == 0;
    }
    if (!eligible && !forced) return kStatusOk;
    WidthResult r;
    const CompilerStatus status = CompileWidth(kSimd16, required, &r);
    pressure[kSimd16] = r.pressure;
    if (!StatusSucceeded(status)) return status;
    bool accept = true;
    if (s8 || dispatchRequest == kFragmentDispatchNoSimd8)
        accept = r.registerCount <= budget && !(r.overBudget && !required);
    CompilerStatus post = kStatusOk;
    if (accept) {
        accepted[kSimd16] = 1;
        registerCount[kSimd16] = r.registerCount;
        scratchRegisters[kSimd16] = r.scratchRegisters;
        SelectWidth(kSimd16);
        post = RunPostPasses(emitter, program, &simd16ScheduleFigure, 1, false);
    }
    widthInstructionCount[kSimd16] = widthCode[kSimd16]->TotalLength() / 16;
    return post;
}

CompilerStatus FragmentCompileDriver::CompileSimd32(uint8_t required, uint8_t forced) {
    const uint32_t budget = limits[kLimitRegisterBudget];
    const uint32_t units = limits[kLimitExecutionUnits];
    const uint32_t threads = limits[kLimitThreadFigure];
    const float factor = units <= 5 ? 0.26f : 1.5f;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const FragmentStageProperties* stage = program->GetStageProperties();
    const bool byte132 = stage != nullptr && stage->byte132 != 0;
    bool eligible =
        accepted[kSimd16] && uint64_t{limits[kLimitScratchPool]} >= uint64_t{units} * threads * 128;
    eligible = eligible && !InputTableIndexableSmall();
    eligible = eligible && (byte132 || program->GetILInstructionCount() <= kIlInstructionLimit);
    eligible = eligible && !program->HasReachableSubroutines();
    if (eligible && accepted[kSimd8] && scratchRegisters[kSimd8] == 0)
        eligible = DeclaredTableSize(set != nullptr ? set->indexedTempArrays : nullptr) == 0;
    eligible = eligible && budget >= pressure[kSimd16] + pressure[kSimd16] / 2;
    eligible = eligible &&
               static_cast<float>(threads) * factor <= static_cast<float>(simd16ScheduleFigure);
    eligible = eligible && !byte132;
    if (!eligible && !forced) return kStatusOk;
    WidthResult r;
    const CompilerStatus status = CompileWidth(kSimd32, required, &r);
    pressure[kSimd32] = r.pressure;
    if (!StatusSucceeded(status)) return status;
    CompilerStatus post = kStatusOk;
    if ((forced || r.registerCount <= budget) &&
        ((r.scratchRegisters == 0 && !r.overBudget) || required)) {
        accepted[kSimd32] = 1;
        scratchRegisters[kSimd32] = r.scratchRegisters;
        registerCount[kSimd32] = r.registerCount;
        SelectWidth(kSimd32);
        post = RunPostPasses(emitter, program, nullptr, 2, false);
    }
    widthInstructionCount[kSimd32] = widthCode[kSimd32]->TotalLength() / 16;
    return post;
}

CompilerStatus FragmentCompileDriver::CompileContinuation(const uint8_t on[3],
                                                          const uint8_t required[3],
                                                          const uint8_t forced[2]) {
    if (!program->HasCompileMode() || program->GetModeRecord()->secondCopyRequest == 0)
        return kStatusOk;
    const int32_t savedMode = program->GetCompileMode();
    program->SetCompileMode(0);
    CompilerStatus status = kStatusOk;
    for (uint32_t width = kSimd8; width <= kSimd32 && StatusSucceeded(status); ++width) {
        if (!on[width]) continue;
        ChunkedBuffer* saved = widthCode[width];
        ChunkedBuffer* fresh = nullptr;
        status = CreateChunkedBuffer(nullptr, 0, &fresh);
        if (!StatusSucceeded(status)) break;
        widthCode[width] = fresh;
        if (width == kSimd8) status = CompileSimd8(required[0]);
        if (width == kSimd16) status = CompileSimd16(required[1], forced[0]);
        if (width == kSimd32) status = CompileSimd32(required[2], forced[1]);
        if (StatusSucceeded(status)) status = AppendCode(saved, fresh);
        widthCode[width] = saved;
        ReleaseChunkedBufferRef(&fresh);
    }
    program->SetCompileMode(savedMode);
    return status;
}

CompilerStatus FragmentCompileDriver::AssembleKernel() {
    const uint32_t alignment = limits[kLimitKernelAlignment];
    if (alignment == 0) return kStatusFailed;
    for (uint32_t width = kSimd8; width <= kSimd32; ++width) {
        if (!accepted[width]) continue;
        ChunkedBuffer* buffer = widthCode[width];
        const uint32_t size = buffer->TotalLength();
        const uint32_t pad = PaddingToAlignment(size, alignment);
        const uint8_t* bytes = size != 0 ? buffer->Flatten() : nullptr;
        if (size != 0 && bytes == nullptr) return kStatusOutOfMemory;
        if (size + pad != 0) {
            uint8_t* room = code.Reserve(size + pad);
            if (room == nullptr) return kStatusOutOfMemory;
            if (size != 0) memcpy(room, bytes, size);
            memset(room + size, 0, pad);
        }
        placedSize[width] = size + pad;
    }
    UpdateBindingTable();
    uint32_t n = 0;
    for (uint32_t x : scratchRegisters)
        if (x > n) n = x;
    const uint32_t bytes = n * 32;
    if (bytes == 0) {
        scratchSize = 0;
    } else if (DriverCapabilityBit(backendContext, 23, 5)) {
        scratchSize = bytes <= 1024 ? 1024 : (bytes + 1023) / 1024 * 1024;
    } else {
        scratchSize = ComputeScratchSize(this, bytes);
    }
    instructionCount = code.TotalLength() / 16;
    // What the fragment compile entry reads of the variants.
    for (uint32_t width = kSimd8; width <= kSimd32; ++width) {
        hasKernel[width] = accepted[width] != 0;
        startValue[width] = payloadEnd[width];
        kernelOffset[width] = width == kSimd8    ? 0
                              : width == kSimd16 ? GetSimd16Offset()
                                                 : GetSimd32Offset();
    }
    for (uint32_t k = 0; k < kBarycentricKinds; ++k) interpolationFlags[k] = barycentric[k];
    modeA = positionMode;
    modeB = depthWMode;
    flagX = sourceDepth != 0;
    flagY = sourceW != 0;
    depthClassOutput = specialOutput != 0;
    driverFlagQuery = IsStageByte119Active();
    wideKernelHint = CanCompileSimd16();
    // The kernel reads the input coverage registers of its payload.
    payloadMode = program->HasPayloadMode();
    dispatchWidth = accepted[kSimd32] ? 32 : accepted[kSimd16] ? 16 : 8;
    return kStatusOk;
}

uint32_t FragmentCompileDriver::BroadcastTargets() const {
    // The key's render-target mask, which client mode 2 fills with the
    // draw buffers of a colour that goes to every one.
    return key != nullptr && DriverClientMode(program) == 2 ? (key->modeWord >> 22) & 0xFF : 0;
}

uint32_t FragmentCompileDriver::ComputeBindingTableSize() {
    uint32_t size = CompileDriver::ComputeBindingTableSize();
    uint32_t row[25] = {};
    if (!DriverLayoutRow(program, kProgramFragment, row) || size > row[kRowRangeDLast]) return size;
    // The thread ends with a render-target write even without a colour
    // output (the depth or nothing at all): that write names the row's
    // default entry, or the first render target when the program has stage
    // properties, and the table reaches it.
    const uint32_t lastWrite = (program->GetStagePropertyCount() != 0
                                    ? row[kRowRangeDFirst]
                                    : row[ResourceLayoutRow::kFragmentOutputDefault]) +
                               1;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    if (outputs == nullptr || outputs->GetCount() == 0) return std::max(size, lastWrite);
    // The render targets a broadcast colour reaches have their entries too.
    const uint32_t broadcast = BroadcastTargets();
    const uint32_t highestTarget = row[kRowRangeDFirst] + std::bit_width(broadcast);
    if (broadcast != 0 && highestTarget > size) size = highestTarget;
    for (uint32_t r = outputs->highest + 1; r-- > 0;) {
        if (!outputs->Contains(r)) continue;
        bool colour = false;
        for (uint32_t c = 0; c < 4; ++c)
            if (outputs->GetComponentUsage12(r, c) == 13) colour = true;
        if (!colour) continue;
        const uint32_t least = row[kRowRangeDFirst] + r + 1;
        return size > least ? size : least;
    }
    return std::max(size, lastWrite);
}

CompilerStatus FragmentCompileDriver::LayOutFragmentPayload(RegisterLayout* base) {
    FragmentRegisterLayout* layout = static_cast<FragmentRegisterLayout*>(base);
    FragmentPayloadPlacement& place = layout->placement;
    TranslatorRegisterNames::Fragment& names = layout->names.fragment;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILIndexSet* attributes = program->GetRegisterType7Table();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    const ILIndexedTempTable* temps = set != nullptr ? set->indexedTempArrays : nullptr;
    const FragmentStageProperties* stage = program->GetStageProperties();
    const uint32_t h = layout->names.halfCount;
    const uint32_t r = layout->names.registersPerComponent;
    const int32_t clientMode = DriverClientMode(program);
    const uint32_t family = platform.CoreFamily();
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& s = layout->registersAfterPayload;
    CompilerStatus status = kStatusOk;
    auto take = [&n]() { return n++; };
    auto after = [&n, &s](uint32_t count) {
        const uint32_t first = n + s;
        s += count;
        return first;
    };

    if (inputSlots != nullptr) inputSlots->Clear();
    payloadItemMask = payloadItemCount = inputPairCount = 0;
    layout->constantMarkerRegisters.clear();
    layout->constantSlots.clear();
    // Thread header and one register per half.
    layout->headerRegister = take();
    names.threadPayloadHeader = layout->headerRegister;
    for (uint32_t half = 0; half < h; ++half) {
        const uint32_t reg = n + half;
        if (half < 2) {
            place.halfRegisters[half] = reg;
            names.rowPayloadHeader[half] = reg;
        }
    }
    n += h;
    // Per half: barycentrics, source depth and w, position, stage-820 value.
    for (uint32_t half = 0; half < h; ++half) {
        for (uint32_t kind = 0; kind < kBarycentricKinds; ++kind) {
            if (!barycentric[kind]) continue;
            for (uint32_t k = 0; k < 2 * r; ++k) {
                const uint32_t reg = take();
                if (half < 2 && k < 4) {
                    place.barycentric[kind][half][k] = reg;
                    names.barycentricRegisters[(kBarycentricMode[kind] - 3) * 8 + half * 4 + k] =
                        reg;
                }
            }
        }
        if (sourceDepth)
            for (uint32_t k = 0; k < r; ++k) {
                const uint32_t reg = take();
                if (half < 2 && k < 2) {
                    place.sourceDepth[half][k] = reg;
                    names.sourceDepth[half * 2 + k] = reg;
                }
            }
        if (sourceW)
            for (uint32_t k = 0; k < r; ++k) {
                const uint32_t reg = take();
                if (half < 2 && k < 2) {
                    place.sourceW[half][k] = reg;
                    names.sourceW[half * 2 + k] = reg;
                }
            }
        if (positionMode == 1 || positionMode == 2) take();
        if (HasStageWord820())
            for (uint32_t k = 0; k < r; ++k) {
                const uint32_t reg = take();
                if (half < 2 && k < 2) place.stage820[half][k] = reg;
            }
    }
    const uint32_t widthIndex = h == 2 ? kSimd32 : r == 2 ? kSimd16 : kSimd8;
    payloadEnd[widthIndex] = n;
    place.payloadEnd = n;
    // Optional single-register items.
    const bool b123 = stage != nullptr && stage->byte123;
    const bool b127 = stage != nullptr && stage->byte127;
    const bool b128 = stage != nullptr && stage->byte128;
    const bool b129 = stage != nullptr && stage->byte129;
    const bool coverage =
        family <= 10 && (clientMode == 2 ? (b123 || (b127 && HasStageWord820())) : b123);
    const bool sample = b127 ? b128 : b129;
    const bool items[FragmentPayloadPlacement::kItems] = {
        coverage,
        clientMode != 0 && (KeyByte(20) & 1) != 0,
        clientMode == 2 && stage != nullptr && stage->byte122 != 0,
        false,
        clientMode == 1 && family == 9 && sample,
        clientMode == 2 && DriverCapabilityBit(backendContext, 33, 7) &&
            program->GetStagePropertyCount() >= 2,
        family == 9 && HasStageWord820(),
        clientMode == 1 && DriverCapabilityBit(backendContext, 44, 5) && (b128 || b129),
    };
    for (uint32_t bit = 0; bit < FragmentPayloadPlacement::kItems; ++bit) {
        if (!items[bit]) continue;
        payloadItemMask |= 1u << bit;
        ++payloadItemCount;
        place.items[bit] = take();
    }
    // Attribute set-up registers: one per pair of declared slots.
    auto placePair = [&](uint32_t first, LayoutRecordList** list, bool firstDeclared,
                         bool secondDeclared) {
        const uint32_t reg = take();
        PlaceConstantPair(first, reg, place.slotRegisters, &place.slotSet);
        if (list == nullptr) return true;
        PayloadInputRecord record = EmptyRecord(reg);
        if (firstDeclared) {
            record.firstInput = static_cast<int32_t>(first);
            record.firstComponents = 4;
        }
        if (secondDeclared) {
            record.secondInput = static_cast<int32_t>(first + 1);
            record.secondComponents = 4;
        }
        // The constant-register marker stands for the pairs with a record.
        layout->constantMarkerRegisters.push_back(reg);
        layout->constantSlots.push_back({{record.firstInput, record.secondInput}});
        return AppendPayloadRecord(list, record);
    };
    if (attributes != nullptr && attributes->GetCount() != 0) {
        LayoutRecordList* list = nullptr;
        for (uint32_t j = 0; j <= attributes->highest; j += 2) {
            const bool a = attributes->Contains(j), b = attributes->Contains(j + 1);
            if ((a || b) && !placePair(j, &list, a, b)) {
                delete list;
                list = nullptr;
                layout->constantMarkerRegisters.clear();
                layout->constantSlots.clear();
                status = kStatusOutOfMemory;
                break;
            }
        }
        if (list != nullptr) {
            delete layout->payloadInputRecords;
            layout->payloadInputRecords = list;
        }
    }
    if (clientMode == 0 && (KeyByte(20) & 1) != 0)
        place.items[1] = place.slotRegisters[0] < n + s ? place.slotRegisters[0] : 0;
    if (DriverCapabilityBit(backendContext, 28, 0) && ((payloadItemCount + inputPairCount) & 1)) {
        const uint32_t highest = attributes != nullptr ? attributes->highest : 0;
        placePair(highest + 2, nullptr, false, false);
    }
    // Per-input registers.
    for (uint32_t i = 0; i < kInputRows; ++i) {
        if (!FragmentInputTakesPlane(inputs, i, clientMode)) continue;
        const uint32_t v = n;
        n += 2;
        PlaceFragmentInput(layout, i, v);
    }
    if ((KeyByte(20) & 1) != 0 && ((KeyByte(20) & 6) == 0 || ((KeyByte(20) >> 3) & 3) == 2)) {
        const uint32_t requested = (KeyWord(20) >> 5) & 0x1F;
        if (!Declared(inputs, requested)) {
            const uint32_t v = n;
            n += 2;
            PlaceFragmentInput(layout, requested, v);
        }
    }
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), 1, layout);
    // Fixed blocks after the payload.
    for (uint32_t half = 0; half < h; ++half)
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t reg = after(1);
            if (half < 2) place.firstPair[half][k] = reg;
        }
    for (uint32_t half = 0; half < h; ++half)
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t reg = after(1);
            if (half < 2) place.secondPair[half][k] = reg;
        }
    for (uint32_t& reg : place.fixedRegisters) reg = after(1);
    place.firstOutputBlock = after(9 * h * 4 * r);
    place.secondOutputBlock = after(9 * h * 4 * r);
    place.fourteenEntryBlock = after(14 * h);
    place.sixEntryBlock = after(6 * h * r);
    place.thirtyTwoEntryBlock = after(32);
    if (inputs != nullptr && inputs->IsIndexable()) {
        if (inputs->GetIndexedRangeHigh() + 1 <= 16 && h == 1 && r == 1) {
            place.indexedInputBlock = after(2 * h * r);
        } else {
            for (uint32_t i = 0; i <= inputs->highest && inputs->GetCount() != 0; ++i)
                layout->scratchAreaSizes[0] += 4 * h * r;
        }
    }
    if (inputs != nullptr && inputs->GetCount() != 0) {
        LayoutRecordList* list = nullptr;
        bool failed = false;
        for (uint32_t i = 0; i <= inputs->highest; ++i) {
            if (!inputs->Contains(i)) continue;
            const uint32_t mask = inputs->GetComponentMask(i);
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t half = 0; half < h; ++half) {
                    const uint32_t first = after(r);
                    for (uint32_t k = 0; k < r && i < kInputRows && half < 2 && k < 2; ++k)
                        Put(place.inputComponents, ((i * 4 + c) * 2 + half) * 2 + k, first + k);
                    if (half != 0 || ((mask >> c) & 1) == 0 || failed) continue;
                    PayloadInputRecord record = EmptyRecord(first);
                    record.firstInput = static_cast<int32_t>(i);
                    record.firstComponents = static_cast<int32_t>(c);
                    if (!AppendPayloadRecord(&list, record)) failed = true;
                }
        }
        if (failed) {
            delete list;
            list = nullptr;
            status = kStatusOutOfMemory;
        }
        if (list != nullptr) {
            delete layout->firstRecords;
            layout->firstRecords = list;
        }
    }
    const uint32_t outputCapacity = layout->outputCount;
    place.outputBase = after(outputCapacity * h * 4 * r);
    names.indexedOutputBase = place.outputBase;
    // Besides the declared outputs, the render targets a broadcast colour
    // is copied into take registers.
    const uint32_t broadcast = BroadcastTargets();
    if (outputs != nullptr && outputs->GetCount() != 0) {
        const uint32_t last = std::max<uint32_t>(outputs->highest, std::bit_width(broadcast));
        for (uint32_t o = 0; o <= last; ++o) {
            if (o <= outputs->highest && outputs->IsIndexable12())
                layout->scratchAreaSizes[1] += 4 * h * r;
            if (!outputs->Contains(o) && ((broadcast >> o) & 1) == 0) continue;
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t half = 0; half < h; ++half) {
                    const uint32_t first = after(r);
                    for (uint32_t k = 0;
                         k < r && o < outputCapacity && o < kOutputRows && half < 2 && k < 2; ++k)
                        Put(place.outputComponents, ((o * 4 + c) * 2 + half) * 2 + k, first + k);
                }
        }
    }
    if (program->HasUsage50Output())
        for (uint32_t half = 0; half < h; ++half) {
            const uint32_t first = after(r);
            for (uint32_t k = 0; k < r && half < 2 && k < 2; ++k)
                place.usage50[half][k] = first + k;
        }
    place.fourEntryBlock = after(4 * h);
    // The translator finds an array in registers by the width's byte.
    layout->names.simd.temporaryArraySelector = widthIndex;
    if (temps != nullptr && temps->GetCount() != 0) {
        const uint32_t variant = widthIndex;
        for (uint32_t a = 0; a <= temps->highest; ++a) {
            if (!temps->Contains(a)) continue;
            const uint32_t w = temps->GetTempArrayWord(a);
            if (temps->GetTempArrayByte(a, variant) != 0) {
                uint32_t x = h * r * w * temps->CountTempArrayComponents(a);
                if (x == 0) x = 1;
                PlaceIndexedTemporary(layout, a, after(x), x);
            } else {
                PlaceIndexedTemporary(layout, a, kUnassignedRegister, w * h * r * 4);
            }
        }
    }
    if ((h == 1 && r == 1 && outputs != nullptr && outputs->IsIndexable12()) ||
        (temps != nullptr && temps->IsIndexableTempArrays()))
        for (uint32_t half = 0; half < h; ++half) {
            const uint32_t first = after(r);
            for (uint32_t k = 0; k < r && half < 2 && k < 2; ++k)
                place.indexedAddress[half][k] = first + k;
        }
    place.block257 = after(257);
    uint32_t resource = 0;
    if (program->FindMostUsedResource(&resource)) {
        place.resourceRegister = after(1);
        place.resourceIndex = static_cast<int32_t>(resource);
    }
    place.variantFigure = emitter != nullptr ? emitter->instructionCount : 0;
    if (discard || KeyWord(8) != 0)
        for (uint32_t half = 0; half < h; ++half) {
            const uint32_t mask = after(1);
            const uint32_t first = after(r);
            if (half >= 2) continue;
            place.maskRegister[half] = mask;
            names.flagRegisters[half] = mask;
            for (uint32_t k = 0; k < r && k < 2; ++k) {
                place.maskArray[half][k] = first + k;
                names.discardMask[half * 2 + k] = first + k;
            }
        }
    return status;
}

CompilerStatus FragmentCompileDriver::LayOutPayload(RegisterLayout* layout) {
    FragmentRegisterLayout* fragment = static_cast<FragmentRegisterLayout*>(layout);
    const CompilerStatus status = LayOutFragmentPayload(fragment);
    if (StatusSucceeded(status)) NameFixedRegisters(fragment);
    return status;
}

void FragmentCompileDriver::NameFixedRegisters(FragmentRegisterLayout* layout) {
    const FragmentPayloadPlacement& place = layout->placement;
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Fragment& f = names.fragment;
    TranslatorRegisterNames::Simd& simd = names.simd;
    const uint32_t h = names.halfCount, r = names.registersPerComponent;
    names.headerRegister = layout->headerRegister;
    // IL inputs and outputs: the per-component arrays, repacked from their
    // two-register stride to R registers a value.
    auto repack = [r](const uint32_t* from, uint32_t rows, uint32_t* to) {
        for (uint32_t i = 0; i < rows; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t half = 0; half < 2; ++half)
                    for (uint32_t k = 0; k < r; ++k)
                        to[k + r * (half + 8 * i + 2 * c)] = from[((i * 4 + c) * 2 + half) * 2 + k];
    };
    const uint32_t inputs = std::min<uint32_t>(layout->inputCount, 32);
    const uint32_t outputs = std::min<uint32_t>(layout->outputCount, kOutputRows);
    repack(place.inputComponents, inputs, inputNames);
    repack(place.outputComponents, outputs, outputNames);
    f.inputRegisters = simd.inputRegisters = inputNames;
    f.outputRegisters = simd.outputRegisters = outputNames;
    simd.inputCount = inputs;
    simd.outputCount = outputs;
    f.inputRegisterCount = inputs * 8 * r;
    f.outputRegisterCount = outputs * 8 * r;
    // Operand staging, entry 16 i + 4 c + 2 h + r: the first output block
    // stages sources, the second destinations.
    for (uint32_t i = 0; i < 9; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t half = 0; half < h && half < 2; ++half)
                for (uint32_t k = 0; k < r; ++k) {
                    const uint32_t at = ((i * 4 + c) * h + half) * r + k;
                    const uint32_t entry = 16 * i + 4 * c + 2 * half + k;
                    simd.sourceStaging[entry] = place.firstOutputBlock + at;
                    simd.destinationStaging[entry] = place.secondOutputBlock + at;
                    f.payloadSlots[entry] = place.firstOutputBlock + at;
                    f.inputScratch[entry] = place.secondOutputBlock + at;
                }
    // Flag registers (entry 2 n + h), work pairs, the 32 extra registers
    // and the IL predicate's components (entry 2 c + h).
    for (uint32_t n = 0; n < 14; ++n)
        for (uint32_t half = 0; half < h && half < 2; ++half)
            simd.flags[2 * n + half] = place.fourteenEntryBlock + n * h + half;
    for (uint32_t e = 0; e < 6; ++e)
        for (uint32_t half = 0; half < h && half < 2; ++half)
            for (uint32_t k = 0; k < r; ++k)
                f.workRegisters[(e * 2 + half) * 2 + k] =
                    place.sixEntryBlock + (e * h + half) * r + k;
    for (uint32_t e = 0; e < 32; ++e) simd.extraRegisters[e] = place.thirtyTwoEntryBlock + e;
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t half = 0; half < h && half < 2; ++half)
            simd.predicate[2 * c + half] = place.fourEntryBlock + c * h + half;
    // Address register 0 (entry 4 a + 2 h + r) also bases the reply blocks
    // of the sample-information and converting sampler messages, up to
    // 5 H R registers from its first: it takes the registers after the
    // first of the block of 257, whose first register is the lane read's
    // scratch and no one else's. The second pair array is address register
    // 1; registers 2 to 5, which relative indices and nested indirect
    // addresses use, are groups 2 to 5 of the six-entry block (groups 0 and
    // 1 are the prologue's work registers). The indexed-address array holds
    // the channels' byte offsets, set up by the prologue with the first
    // fixed register as its scratch.
    for (uint32_t half = 0; half < h && half < 2; ++half)
        for (uint32_t k = 0; k < 2; ++k) {
            simd.address[2 * half + k] = place.block257 + 1 + 2 * half + k;
            simd.address[4 + 2 * half + k] = place.secondPair[half][k];
        }
    NameAddressRegisters(place.sixEntryBlock, 2, h, r, &simd);
    // The lane read across both halves: its scratch register (the first of
    // the block of 257) and the 32 lane registers, whose first receives the
    // second half's block.
    f.scratchBlockRegister = simd.extraRegister = place.block257;
    for (uint32_t e = 0; e < 32; ++e) f.laneRegisters[e] = place.thirtyTwoEntryBlock + e;
    NameChannelOffsets(place.indexedAddress[0][0], h, r, &simd);
    simd.channelOffsetScratch = place.fixedRegisters[0];
    f.preloadRegister = place.resourceRegister;
    // Register type 33 and the row mask read the per-half payload registers
    // of stage word 820.
    for (uint32_t half = 0; half < 2; ++half)
        for (uint32_t k = 0; k < 2; ++k)
            f.typedPayload[2 * half + k] = f.rowMaskRegisters[2 * half + k] =
                place.stage820[half][k];
    // The single payload items A to G are those of mask bits 0, 1, 2 and 4
    // to 7; the flag registers stage the source predicates.
    for (uint32_t bit = 0; bit < FragmentPayloadPlacement::kItems; ++bit)
        if (bit != 3) f.extraPayloadRegisters[bit < 3 ? bit : bit - 1] = place.items[bit];
    for (uint32_t e = 0; e < f.sourcePredicateStaging.Size(); ++e)
        f.sourcePredicateStaging[e] = simd.flags[e];
    // IL constant registers: a pair to a payload register, as placed.
    NameConstantRegisters(place.slotRegisters, place.slotSet, &simd.constantRegisters);
    names.constantRegisterList = layout->constantMarkerRegisters.data();
    names.constantRegisterCount = static_cast<uint32_t>(layout->constantMarkerRegisters.size());
    NameFogAndSampleRegisters(layout);
    // The IL temporaries follow every placed block: temporary t, component
    // c, half h, register k at base + k + R (h + H (c + 4 t)).
    simd.temporaryBase = layout->fixedRegisterCount + layout->registersAfterPayload;
    layout->registersAfterPayload += 4 * h * r * layout->temporaryCount;
}

void FragmentCompileDriver::NameFogAndSampleRegisters(FragmentRegisterLayout* layout) {
    const FragmentPayloadPlacement& place = layout->placement;
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Fragment& f = names.fragment;
    TranslatorRegisterNames::Simd& simd = names.simd;
    const uint32_t h = names.halfCount, r = names.registersPerComponent;
    // The fog colour and parameters arrive in the payload item that fog
    // asks for; the fog factor is computed into the first pair array, which
    // holds two registers a half.
    f.fogConstants = place.items[1];
    for (uint32_t half = 0; half < h && half < 2; ++half)
        for (uint32_t k = 0; k < r && k < 2; ++k) {
            f.fogFactor[2 * half + k] = place.firstPair[half][k];
            f.stencilValue[2 * half + k] = place.usage50[half][k];
        }
    f.alphaLimit = place.fixedRegisters[2];
    // The indexed-input gather writes the indexed-input block (SIMD8 only);
    // the most used resource's register holds its texel-offset scale.
    simd.gather[0] = place.indexedInputBlock;
    simd.offsetScaleRegister = place.resourceRegister;
    simd.reservedResourceIndex = static_cast<uint32_t>(place.resourceIndex);
    // Registers the placed blocks do not hold, taken after them: the
    // auxiliary register of each half, the fog source and the computed w
    // when they can be read, and the three mode registers of an
    // instrumented compile.
    uint32_t& s = layout->registersAfterPayload;
    auto take = [&](uint32_t count) {
        const uint32_t first = layout->fixedRegisterCount + s;
        s += count;
        return first;
    };
    for (uint32_t half = 0; half < h && half < 2; ++half) names.auxiliaryRegisters[half] = take(1);
    auto perRow = [&](TranslatorRegisterArray<4>* table) {
        const uint32_t first = take(h * r);
        for (uint32_t half = 0; half < h && half < 2; ++half)
            for (uint32_t k = 0; k < r && k < 2; ++k) (*table)[2 * half + k] = first + half * r + k;
    };
    const uint32_t fog = KeyWord(20);
    if ((fog & 1) != 0 && ((fog >> 3) & 3) == 1) perRow(&f.fogSource);
    if (DriverClientMode(program) == 2 && sourceW) perRow(&f.computedW);
    // The mode target names a flag register, not one of these: left
    // unassigned it selects flag register 0.
    if (program->GetCompileMode() != 0)
        for (uint32_t& reg : names.modeRegisters) reg = take(1);
}

uint32_t FragmentCompileDriver9::GetBindingIndexD(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseD(index) : 0;
}
uint32_t FragmentCompileDriver9::GetBindingIndexE(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseE(index) : 0;
}
uint32_t FragmentCompileDriver9::GetBindingIndexB(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseB(index) : 0x7FFFFFFF;
}
uint32_t FragmentCompileDriver9::GetBindingIndexC(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseC(index) : 0x7FFFFFFF;
}

uint32_t FragmentCompileDriver9::ComputeBindingTableSize() {
    const uint32_t size = FragmentCompileDriver::ComputeBindingTableSize();
    const FragmentStageProperties* stage = program->GetStageProperties();
    return stage != nullptr && stage->byte120 != 0 ? WithImageRange(program, kProgramFragment, size)
                                                   : size;
}

uint32_t FragmentCompileDriver10::ComputeBindingTableBlockMask() {
    uint32_t mask = CompileDriver::ComputeBindingTableBlockMask();
    uint32_t row[25] = {};
    DriverLayoutRow(program, kProgramFragment, row);
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    if (outputs == nullptr || outputs->GetCount() == 0) return mask;
    for (uint32_t r = 0; r <= outputs->highest; ++r) {
        if (!outputs->Contains(r)) continue;
        for (uint32_t c = 0; c < 4; ++c)
            if (outputs->GetComponentUsage12(r, c) == 13) {
                mask |= 1u << (((r + row[kRowRangeDFirst]) / 32) % 32);
                break;
            }
    }
    return mask;
}

CompilerStatus CreateFragmentCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           BackEndFragmentProgram* program, uint32_t /*entryWord*/,
                                           uint32_t dispatchRequest,
                                           const FragmentTranslationKey* key,
                                           const BackEndPlatformRecord& platform,
                                           CompileDriver** out) {
    *out = nullptr;
    if (program == nullptr || context == nullptr || limits == nullptr) return kStatusFailed;
    uint32_t words[7];
    memcpy(words, &platform, sizeof(words));
    const uint32_t family = words[3];
    FragmentCompileDriver* driver = nullptr;
    if (family == 9)
        driver = new (std::nothrow)
            FragmentCompileDriver9(context, limits, program, dispatchRequest, key, platform);
    else if (family == 10 || family == 11 || family == 12 || family == kNextCoreFamily)
        driver = new (std::nothrow)
            FragmentCompileDriver10(context, limits, program, dispatchRequest, key, platform);
    else
        return kStatusOutOfMemory;
    return RunNewCompileDriver(driver, out);
}

void ReleaseFragmentCompileDriver(CompileDriver** slot) {
    ReleaseCompileDriver(slot);
}
