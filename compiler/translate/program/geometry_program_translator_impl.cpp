#include "compiler/translate/program/geometry_program_translator_impl.h"

#include <new>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/translate/vec4_instruction_translator.h"

namespace {

constexpr uint32_t kLabelLimit = 0x8000;
constexpr uint32_t kUsagePosition = 1;
constexpr uint32_t kUsagePointSize = 8;
constexpr uint32_t kUsageHeaderFirst = 23;
constexpr uint32_t kUsageHeaderSecond = 24;
constexpr uint32_t kMaxClipRegisters = 2;
// A cut after every third vertex: bit 3k + 2 of the control data.
constexpr uint32_t kCutPattern[3] = {0x24924924, 0x49249249, 0x92492492};

const GeometryStageProperties* Stage(BackEndProgram* program) {
    return program != nullptr && program->GetProgramType() == kProgramGeometry
               ? static_cast<BackEndGeometryProgram*>(program)->GetStageProperties()
               : nullptr;
}

}  // namespace

GeometryProgramTranslatorImpl::GeometryProgramTranslatorImpl(
    BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
    const uint32_t* limits, const GeometryClipKey* clipKey, RegisterLayout* layout,
    CompilerPlatformRecord platform, uint8_t scanFlag, uint32_t countingMode, uint32_t streamWord,
    uint32_t cutWord, uint32_t maximumVertices, uint32_t wideFlag, uint32_t inputMode)
    : GeometryProgramTranslator(context, dispatchWidth, program, nullptr, limits, platform, clipKey,
                                layout, scanFlag),
      wideFlag(wideFlag),
      inputMode(inputMode),
      streamWord(streamWord),
      cutWord(cutWord),
      maximumVertices(maximumVertices),
      scanFlag(scanFlag) {
    const uint32_t stageMaximum = StageMaximumVertices();
    if (countingMode == 1) {
        dynamicCountingFlag = 1;
        dynamicControlData = 1;
        dynamicCounting = 1;
        // The run-time updates carry the stream flag when the control data
        // of an eight-wide thread spans more than one register.
        if (wideFlag != 0 && ((stageMaximum >= 64 && stageMaximum < 128 && streamWord == 1) ||
                              (stageMaximum >= 128 && (cutWord != 0 || streamWord == 1))))
            streamFlag = 1;
    } else {
        staticCounting = 1;
    }
    const ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (program != nullptr && ClientMode() == 2 && set != nullptr && set->vertexLimitOverride != 0)
        cutAtMaximum = 0;
}

uint32_t GeometryProgramTranslatorImpl::StageMaximumVertices() const {
    const GeometryStageProperties* stage = Stage(program);
    return stage != nullptr ? stage->outputVertexLimit : 0;
}

// ---- Root operations ----

CompilerStatus GeometryProgramTranslatorImpl::AllocateLabel(uint32_t* label) {
    *label = labels.nextLabel++;
    return labels.nextLabel < kLabelLimit ? kStatusOk : kStatusFailed;
}

CompilerStatus GeometryProgramTranslatorImpl::GetVerticesPerInputPrimitive(uint32_t* out) const {
    const GeometryStageProperties* stage = Stage(program);
    const uint32_t kind = stage != nullptr ? stage->inputPrimitive : 0;
    uint32_t count;
    switch (kind) {
        case 0:
        case 7:
            count = 1;
            break;
        case 1:
        case 8:
            count = 2;
            break;
        case 2:
        case 6:
        case 9:
            count = 3;
            break;
        case 3:
        case 5:
        case 10:
            count = 4;
            break;
        case 11:
            count = 5;
            break;
        case 4:
        case 12:
            count = 6;
            break;
        default:
            // Patch inputs of 7 to 32 control points.
            if (kind < 13 || kind > 38) return kStatusFailed;
            count = kind - 6;
            break;
    }
    *out = count;
    return kStatusOk;
}

uint32_t GeometryProgramTranslatorImpl::GetStageValue() {
    uint32_t count = 0;
    return StatusSucceeded(GetVerticesPerInputPrimitive(&count)) ? count : 0;
}

void GeometryProgramTranslatorImpl::HookGeometryA() {
    if (dynamicCounting != 0 && cutAtMaximum != 0) endLabel = labels.nextLabel++;
}

// ---- Set-up ----

void GeometryProgramTranslatorImpl::UpdateClientFlag() {
    const GeometryStageProperties* stage = Stage(program);
    clientFlag =
        program != nullptr && ClientMode() == 2 && stage != nullptr && stage->clientOptionByte == 0
            ? 1
            : 0;
}

uint32_t GeometryProgramTranslatorImpl::InitVertexWriteOffset() {
    vertexWriteOffset = singleOutput != 0 ? 2 * controlDataUnits : controlDataUnits;
    return vertexWriteOffset;
}

CompilerStatus GeometryProgramTranslatorImpl::Setup() {
    CompilerStatus status = InitializeGeometry();
    if (dynamicCounting != 0) maximumVertices = StageMaximumVertices();
    // Stream numbers take two bits per vertex, cut bits one.
    const GeometryStageProperties* stage = Stage(program);
    const uint32_t outputKind = stage != nullptr ? stage->outputTopology : 0;
    const uint32_t streamUnits = (maximumVertices + 127) >> 7;
    const uint32_t cutUnits = (maximumVertices + 255) >> 8;
    controlDataMode = 0;
    controlDataUnits = 0;
    if (streamWord == 1 && outputKind <= 1) {
        controlDataMode = 2;
        controlDataUnits = streamUnits;
    } else if (cutWord != 0 && (streamWord == 1 || outputKind > 1)) {
        controlDataMode = 1;
        controlDataUnits = cutUnits;
    }
    if (stage != nullptr && stage->staticCutPattern != 0) {
        for (uint32_t w = 0; w < kStaticControlWords; ++w)
            staticControlData[w] = kCutPattern[w % 3];
        dynamicControlData = 0;
    } else {
        for (uint32_t& w : staticControlData) w = 0;
    }
    UpdateClientFlag();
    const ILOutputTable* outputs = OutputTable();
    if (scanFlag == 0 && outputs != nullptr && outputs->GetCount() == 1) {
        singleOutput = 1;
        if (ClientMode() == 2 && clientFlag != 0) singleOutput = 0;
    }
    InitVertexWriteOffset();
    if (scanFlag != 0 && StatusSucceeded(status)) status = ScanOutputDeclarations();
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::ScanOutputDeclarations() {
    const ILOutputTable* outputs = OutputTable();
    const bool clientMode2 = ClientMode() == 2;
    bool pointSizeFound = false;
    for (uint32_t i = 0; outputs != nullptr && outputs->GetCount() != 0 && i <= outputs->highest;
         ++i) {
        if (!outputs->Contains(i)) continue;
        const uint32_t mask = outputs->GetComponentMask12(i) & 0xF;
        uint32_t positionComponents = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t usage = outputs->GetComponentUsage12(i, c);
            if (usage == 20 || usage == 22) {
                uint32_t k = 0;
                while (k < clipRegisterCount && clipRegisters[k] != i) ++k;
                if (k == clipRegisterCount) {
                    if (clipRegisterCount == kMaxClipRegisters) return kStatusFailed;
                    clipRegisters[clipRegisterCount] = i;
                    clipMasks[clipRegisterCount++] = 0;
                }
                clipMasks[k] |= 1u << c;
            } else if (usage == kUsageHeaderFirst && headerYEnabled == 0) {
                headerYEnabled = 1;
                headerYRegister = i;
                headerYComponent = c;
            } else if (usage == kUsageHeaderSecond && headerZEnabled == 0) {
                headerZEnabled = 1;
                headerZRegister = i;
                headerZComponent = c;
            } else if (usage == kUsagePosition) {
                ++positionComponents;
            } else if (usage == kUsagePointSize && clientMode2 && !pointSizeFound &&
                       ((mask >> c) & 1) != 0) {
                pointSizeFound = true;
                geometryPointSizeRegister = static_cast<int32_t>(i);
                geometryPointSizeComponent = static_cast<int32_t>(c);
            }
        }
        if (positionComponents == 4) {
            geometryPositionRegister = i;
            positionFound = 1;
        }
    }
    return positionFound != 0 || clientFlag != 0 ? kStatusOk : kStatusFailed;
}

// ---- Translation ----

CompilerStatus GeometryProgramTranslatorImpl::TranslateProgram(ILCodeUnit* unit,
                                                               IRInstructionStream* stream) {
    const uint32_t stageMaximum = StageMaximumVertices();
    return TranslateUnit(
        unit, stream, [this](IRInstructionStream* s) { return EmitPrologue(s); },
        [this](IRInstructionStream* s, CompilerStatus status) {
            return epilogueDone != 0 ? status : EmitEpilogue(s);
        },
        stageMaximum != 0 && stageMaximum >= gateWord);
}

CompilerStatus GeometryProgramTranslatorImpl::TranslateInstruction(uint32_t index,
                                                                   ILInstructionList* list,
                                                                   IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list == nullptr || stream == nullptr || !list->At(index, &il) || il == nullptr)
        return kStatusFailed;
    stream->currentILInstructionId = il->GetId();
    switch (il->Opcode()) {
        case 301:
        case 302:
            return EndPrimitive(il, stream);
        case 303:
        case 304:
            return EmitVertex(il, stream);
        case 305:
        case 306: {
            const CompilerStatus status = EmitVertex(il, stream);
            return StatusSucceeded(status) ? EndPrimitive(il, stream) : status;
        }
        default:
            return vec4 != nullptr ? vec4->TranslateInstruction(index, list, stream)
                                   : kStatusFailed;
    }
}

CompilerStatus GeometryProgramTranslatorImpl::EmitVertex(const ILInstruction*,
                                                         IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus GeometryProgramTranslatorImpl::EndPrimitive(const ILInstruction*,
                                                           IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitPrologue(IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitEpilogue(IRInstructionStream*) {
    return kStatusFailed;
}

// ---- Factory ----

CompilerStatus CreateGeometryProgramTranslator(
    BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
    const uint32_t* limits, const GeometryClipKey* clipKey, RegisterLayout* layout,
    CompilerPlatformRecord platform, uint8_t scanFlag, uint32_t countingMode, uint32_t streamWord,
    uint32_t cutWord, uint32_t maximumVertices, uint32_t wideFlag, uint32_t inputMode,
    GeometryProgramTranslatorImpl** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 9 && family != 10) return kStatusFailed;
    auto* t = new (std::nothrow) GeometryProgramTranslatorImpl(
        context, dispatchWidth, program, limits, clipKey, layout, platform, scanFlag, countingMode,
        streamWord, cutWord, maximumVertices, wideFlag, inputMode);
    return FinishTranslatorFactory(t, out, ReleaseGeometryProgramTranslator);
}

void ReleaseGeometryProgramTranslator(GeometryProgramTranslatorImpl** holder) {
    GeometryProgramTranslatorImpl* t = *holder;
    *holder = nullptr;
    if (t == nullptr) return;
    ILTranslator* root = t;
    ILTranslator::Release(&root);
}
