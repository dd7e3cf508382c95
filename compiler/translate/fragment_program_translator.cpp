#include "compiler/translate/fragment_program_translator.h"

#include <cstdlib>
#include <new>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/payload_destinations.h"
#include "compiler/translate/program/fragment_prologue.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kTypeInput = 2;
constexpr uint32_t kTypeOutput = 3;

// Units 16 and above have no bit (and no shift by 16 or more).
uint32_t Bit(uint32_t set, uint32_t unit) {
    return unit >= 16 ? 0 : (set >> unit) & 1;
}

}  // namespace

FragmentProgramTranslator::FragmentProgramTranslator(
    BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
    const FragmentCompileKey* key, RegisterLayout* layout, CompilerPlatformRecord platform)
    // Labels count from 1; loops and subroutines stay below 0x8000, if and
    // break labels have no bound.
    : ProgramTranslatorBase(context, dispatchWidth, layout, platform, 1, {true, false}),
      program(program),
      key(key),
      layout(layout) {}

FragmentProgramTranslator::~FragmentProgramTranslator() {
    ReleaseSimdTranslatorRef(&simd);
}

// ---- Tables and layout ----

ILRegisterFileSet* FragmentProgramTranslator::RegisterFileSet() const {
    return program != nullptr ? program->GetRegisterFileSet() : nullptr;
}
ILInputTable* FragmentProgramTranslator::InputTable() const {
    ILRegisterFileSet* set = RegisterFileSet();
    return set != nullptr ? set->inputTable : nullptr;
}
ILOutputTable* FragmentProgramTranslator::OutputTable() const {
    ILRegisterFileSet* set = RegisterFileSet();
    return set != nullptr ? set->outputTable : nullptr;
}

uint32_t FragmentProgramTranslator::RegistersPerComponent() const {
    return layout->names.registersPerComponent;
}
uint32_t FragmentProgramTranslator::HalfCount() const {
    return layout->names.halfCount;
}

uint32_t FragmentProgramTranslator::InputScratch(uint32_t slot, uint32_t sub, uint32_t half,
                                                 uint32_t reg) const {
    if (slot >= 9 || sub >= 4 || half >= 2 || reg >= 2) return 0;
    return layout->Checked(
        layout->names.fragment.inputScratch[((slot * 4 + sub) * 2 + half) * 2 + reg]);
}

uint32_t FragmentProgramTranslator::ILRegister(uint32_t type, uint32_t reg, uint32_t component,
                                               uint32_t half, uint32_t offset) const {
    const auto& f = layout->names.fragment;
    const uint32_t* table = type == kTypeInput ? f.inputRegisters : f.outputRegisters;
    const uint32_t count = type == kTypeInput ? f.inputRegisterCount : f.outputRegisterCount;
    if (table == nullptr || component > 3 || half > 1) return 0;
    const uint32_t index = (reg * 8 + component * 2 + half) * RegistersPerComponent() + offset;
    return index < count ? layout->Checked(table[index]) : 0;
}

void FragmentProgramTranslator::BindILRegister(SimdValue* value, SimdEmitContext* c, uint32_t type,
                                               uint32_t reg) const {
    value->InitVec4(c);
    for (uint32_t h = 0; h < HalfCount(); ++h)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t r = 0; r < RegistersPerComponent(); ++r)
                value->SetRowRegister(h, k, r,
                                      static_cast<int32_t>(ILRegister(type, reg, k, h, r)));
    value->SetKind(2);
}

uint32_t FragmentProgramTranslator::SetupRegister(uint32_t reg, uint32_t component) const {
    if (reg >= 32 || component >= 4) return 0;
    return layout->Checked(layout->names.fragment.setupRegisters[reg * 4 + component]);
}

uint32_t FragmentProgramTranslator::PayloadSlot(uint32_t slot, uint32_t sub, uint32_t half,
                                                uint32_t reg) const {
    if (slot >= 9 || sub >= 4 || half >= 2 || reg >= 2) return 0;
    return layout->Checked(
        layout->names.fragment.payloadSlots[((slot * 4 + sub) * 2 + half) * 2 + reg]);
}

uint32_t FragmentProgramTranslator::RowRegister(const uint32_t* table, uint32_t half,
                                                uint32_t reg) const {
    const uint32_t row = half < 2 ? layout->names.fragment.halfRow[half] : 2;
    if (row > 1 || reg > 1) return 0;
    return layout->Checked(table[row * 2 + reg]);
}

uint32_t FragmentProgramTranslator::FlagRegister(uint32_t half) const {
    return half < 2 ? layout->Checked(layout->names.fragment.flagRegisters[half]) : 0;
}

uint32_t FragmentProgramTranslator::RowPayloadHeader(uint32_t half) const {
    const uint32_t row = half < 2 ? layout->names.fragment.halfRow[half] : 2;
    return row <= 1 ? layout->Checked(layout->names.fragment.rowPayloadHeader[row]) : 0;
}

BackEndFragmentProgram* FragmentProgramTranslator::FragmentProgram() const {
    return dynamic_cast<BackEndFragmentProgram*>(program);
}

CompilerStatus FragmentProgramTranslator::EmitHalfMove(IRInstructionStream* stream, uint32_t kind,
                                                       uint32_t opcode, uint32_t half,
                                                       uint32_t destination, uint32_t source,
                                                       bool immediate, bool saturate) {
    const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
    const uint8_t width = static_cast<uint8_t>(dispatchWidth);
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        kind == 16 ? CreateKind16Instruction(stream->arena, opcode, width, R, 0, &i, platform)
                   : CreateKind0Instruction(stream->arena, opcode, width, R, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(i->Destination(0), destination, kFullWriteMask, R);
    if (saturate) i->Destination(0).subRegister |= kOperandSaturate;
    if (i->sourceCount != 0) {
        if (immediate)
            SetImmediate(i->Source(0), source);
        else if (source != 0xFFFFFFFFu)
            SetRegisterOperand(i->Source(0), source, kIdentitySwizzle, R);
    }
    i->channelGroup = HalfQuarter(half, dispatchWidth);
    return AppendTo(stream, i);
}

uint32_t FragmentProgramTranslator::GetBarycentricRegister(uint32_t mode, uint32_t half,
                                                           uint32_t index) {
    if (mode < 3 || mode > 8 || half > 1 || index > 3) return 0;
    const uint32_t row = layout->names.fragment.halfRow[half];
    if (row > 1) return 0;
    return layout->Checked(
        layout->names.fragment.barycentricRegisters[(mode - 3) * 8 + row * 4 + index]);
}

// ---- Queries ----

uint32_t FragmentProgramTranslator::QuerySamplerKeyBitA(uint32_t unit) {
    return key != nullptr ? Bit((key->optionWord >> 12) & 0xFFFF, unit) : 0;
}
uint32_t FragmentProgramTranslator::QuerySamplerKeyBitB(uint32_t unit) {
    return key != nullptr ? Bit(key->unitBitsB, unit) : 0;
}
uint32_t FragmentProgramTranslator::QuerySamplerKeyBitC(uint32_t unit) {
    return key != nullptr ? Bit(key->unitMaskA, unit) : 0;
}
uint32_t FragmentProgramTranslator::GetSamplerKeyMode(uint32_t unit) {
    return key != nullptr && unit < 16 ? (key->unitModeA >> (2 * unit)) & 3 : 0;
}
uint32_t FragmentProgramTranslator::QuerySamplerKeyBitD(uint32_t unit) {
    return key != nullptr ? Bit(key->zero16, unit) : 0;
}
uint32_t FragmentProgramTranslator::QueryFragmentKeyFlagA() {
    return key != nullptr ? key->modeWord & 1 : 0;
}
uint32_t FragmentProgramTranslator::QueryFragmentKeyFlagB() {
    return key != nullptr ? (key->keyByteD >> 4) & 1 : 0;
}
uint32_t FragmentProgramTranslator::GetTextureDimension(uint32_t unit) {
    ILResourceTable* table = program != nullptr ? program->GetTextureTable() : nullptr;
    return table != nullptr ? table->GetEntryMaskNibble(unit) : 0;
}
uint32_t FragmentProgramTranslator::IsOutputIndexed(uint32_t r) {
    ILOutputTable* t = OutputTable();
    return t != nullptr && t->IsIndexedRegister12(r) ? 1 : 0;
}
uint32_t FragmentProgramTranslator::IsInputIndexed(uint32_t r) {
    ILInputTable* t = InputTable();
    return t != nullptr && t->IsIndexedRegister(r) ? 1 : 0;
}
uint32_t FragmentProgramTranslator::GetInputHighestIndex() {
    ILInputTable* t = InputTable();
    return t != nullptr ? t->GetIndexedRangeHigh() : 0;
}
uint32_t FragmentProgramTranslator::GetInputCounterA() {
    ILInputTable* t = InputTable();
    return t != nullptr ? t->GetIndexedCount() : 0;
}
uint32_t FragmentProgramTranslator::IsOutputRegisterDeclared(uint32_t r) {
    ILOutputTable* t = OutputTable();
    return t != nullptr && t->Contains(r) ? 1 : 0;
}
bool FragmentProgramTranslator::NeedsFullRegisterMode() {
    ILInputTable* t = InputTable();
    const uint32_t highest = t != nullptr ? t->GetIndexedRangeHigh() : 0;
    return !(RegistersPerComponent() == 1 && HalfCount() == 1 && dispatchWidth == 8 &&
             highest + 1 <= 16);
}
uint32_t FragmentProgramTranslator::QueryRegisterFileFlags() {
    ILRegisterFileSet* set = RegisterFileSet();
    if (set == nullptr) return 0;
    if (set->registerFileFlags[0] != 0 || set->registerFileFlags[1] != 0) return 1;
    return set->registerFileFlags[2];
}
bool FragmentProgramTranslator::IsMainFunction() {
    return program != nullptr && currentUnit == program->GetFirstCodeUnit();
}
uint32_t FragmentProgramTranslator::GetCurrentFunctionId() {
    return currentUnit != nullptr ? static_cast<uint32_t>(currentUnit->id) : 0;
}
uint32_t FragmentProgramTranslator::GetOutputTableValue() {
    ILOutputTable* t = OutputTable();
    return t != nullptr ? t->GetCount() : 0;
}

// ---- Life cycle and translation ----

CompilerStatus FragmentProgramTranslator::Initialize() {
    CompilerStatus status = ILTranslator::Initialize();
    if (StatusSucceeded(status))
        status = CreateSimdInstructionTranslator(backendContext, dispatchWidth, 2, this, layout,
                                                 &simd, platform);
    ILRegisterFileSet* set = RegisterFileSet();
    if (dispatchWidth == 16 && layout->names.halfCount == 2 && set != nullptr &&
        set->optionFlag != 0) {
        halfModeSwitched = 1;
        savedHalfMode = 2;
        layout->names.halfCount = 1;
        layout->names.fragment.singleHalf = 1;
    }
    return status;
}

CompilerStatus FragmentProgramTranslator9::Initialize() {
    const CompilerStatus status = ILTranslator::Initialize();
    if (!StatusSucceeded(status)) return status;
    return CreateSimdInstructionTranslator(backendContext, dispatchWidth, 2, this, layout, &simd,
                                           platform);
}

CompilerStatus FragmentProgramTranslator9::NoteKillInstruction() {
    if (program == nullptr) return kStatusFailed;
    hasKill = 1;
    ++killsSeen;
    if (earlyExitAllowed != 0 && killsSeen <= discardCount) earlyExitPending = 1;
    return kStatusOk;
}

// One open context for the whole prologue: the mode operations and the SIMD
// translator's mode set-up, the client-mode-1 interpolator set-ups, the
// declared inputs by usage (and the indexed store of relatively addressed
// ones), the row mask, the discard mask, the fog coordinate, the outputs at
// (0, 0, 0, 1), the temporaries defined, the call register, the resource
// preload, the channel offsets of relatively indexed registers, the payload
// copies and the register markers. A failed step stops the later ones; the
// first failure is the answer.
CompilerStatus FragmentProgramTranslator9::EmitFragmentPrologue(IRInstructionStream* stream,
                                                                CompilerStatus status) {
    if (!StatusSucceeded(status)) return status;
    SimdEmitContext c;
    c.Begin(layout, simd, stream, nullptr);
    CompilerStatus failure = kStatusOk;
    bool step = true;
    auto run = [&](CompilerStatus s) {
        step = StatusSucceeded(s) && c.Ok();
        if (!StatusSucceeded(s) && StatusSucceeded(failure)) failure = s;
    };
    run(EmitModePrologue(program, key, 1, 0, stream));
    if (step) run(simd->EmitProgramModeOps(program, stream));
    BackEndFragmentProgram* fragment = FragmentProgram();
    if (ClientMode() == 1 && fragment != nullptr) {
        // The interpolator set-ups the program's selectors ask for.
        const bool selectors[2] = {fragment->GetInterpolatorSetupA(),
                                   fragment->GetInterpolatorSetupB()};
        const bool stepA = HasOption(TranslatorOption::kProloguePixelInterpolatorSetup) &&
                           fragment->GetInterpolatorSetupGate();
        const bool stepB = HasOption(TranslatorOption::kCentroidBarycentricLoop);
        for (uint32_t s = 0; s < 2; ++s)
            if (stepA && selectors[s] && step) run(EmitPrologueStepA(stream, s));
        for (uint32_t s = 0; s < 2; ++s)
            if (stepB && selectors[s] && step) run(EmitPrologueStepB(stream, s));
    }
    ILInputTable* inputs = InputTable();
    const uint32_t count = inputs != nullptr && inputs->GetCount() != 0 ? inputs->highest + 1 : 0;
    for (uint32_t r = 0; r < count && step; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t mask = inputs->GetComponentMask(r);
        const uint32_t mode = inputs->GetEntryBits4to7(r);
        for (uint32_t k = 0; k < 4 && step; ++k) {
            if (((mask >> k) & 1) == 0) continue;
            const uint32_t usage = inputs->GetComponentUsage(r, k);
            if (usage == 1)
                run(SetUpPositionInput(stream, r, k));
            else if (usage == 14)
                run(InterpolateSecondaryColourComponent(stream, r, k, mode));
            else if (usage == 21)
                run(EmitFrontFacingInput(stream, r, k));
            else if (usage == 28)
                run(SetupInputUsage28(stream, r, k, mode));
            else if (usage == 29)
                run(SetUpInputUsage29(stream, r, k));
            else
                run(InterpolateInputComponent(stream, r, k, usage, mode));
        }
        // A relatively addressed input also lives in the indexed area.
        if (NeedsFullRegisterMode() && IsInputIndexed(r) != 0)
            for (uint32_t k = 0; k < 4 && step; ++k)
                if (((mask >> k) & 1) != 0) run(StoreIndexedInputComponent(this, stream, r, k));
    }
    if (step && fragment != nullptr && fragment->HasRowMaskProperty())
        run(EmitFragmentHalfSetup(stream));
    if (step && ((fragment != nullptr && fragment->UsesDiscard()) || MaskSetupWord() != 0))
        run(EmitDiscardMaskSetup(this));
    if (step) run(InterpolateFogCoordinate(stream));
    if (step) run(InitialiseOutputs(stream));
    if (step) run(InitialiseTemporaries(stream));
    if (step) run(EmitCallRegisterSetup(stream));
    // The most used resource, loaded once for the whole program.
    uint32_t resource = 0;
    if (step && HasOption(TranslatorOption::kSampleShortcutUnitCheck) && fragment != nullptr &&
        fragment->FindMostUsedResource(&resource))
        run(EmitResourcePreload(stream, resource));
    // Relatively addressed indexed temporaries (and outputs of the ordinary
    // layout) address their elements by the channels' byte offsets.
    if (step) {
        const ILRegisterFileSet* set = RegisterFileSet();
        const ILOutputTable* outputs = OutputTable();
        const ILIndexedTempTable* arrays = set != nullptr ? set->indexedTempArrays : nullptr;
        if ((layout->FragmentLayoutWord() == 0 && outputs != nullptr && outputs->IsIndexable12()) ||
            (arrays != nullptr && arrays->IsIndexableTempArrays()))
            run(static_cast<SimdInstructionTranslator9*>(simd)->EmitChannelOffsetSetup(stream));
    }
    const ILRegisterFileSet* files = RegisterFileSet();
    if (step && files != nullptr && files->copyPayloadRegisters != 0)
        run(EmitPayloadCopies(stream));
    // Only the ordinary layout (layout word 0) ends with the markers.
    if (step && RegisterMarkersRequested(program) && layout->FragmentLayoutWord() == 0) {
        run(EmitInputRegisterMarker(layout, stream));
        if (step) run(EmitConstantRegisterMarker(layout, stream));
    }
    c.End();
    return StatusSucceeded(failure) ? c.status : failure;
}

uint32_t FragmentProgramTranslator::MaskSetupWord() const {
    return key != nullptr ? key->unitMaskA : 0;
}

CompilerStatus FragmentProgramTranslator9::InterpolateFogCoordinate(IRInstructionStream* stream) {
    const uint32_t fog = key != nullptr ? key->optionWord : 0;
    const uint32_t fogMode = (fog >> 1) & 3;
    const uint32_t source = (fog >> 3) & 3;
    if ((fog & 1) == 0 || (fogMode != 0 && source != 2)) return kStatusOk;
    const uint32_t reg = (fog >> 5) & 0x1F;
    const uint32_t component = (fog >> 10) & 3;
    // The declared register's own interpolation mode, else the key's second
    // colour mode; a mode of 0 is perspective (3).
    ILInputTable* inputs = InputTable();
    uint32_t mode = inputs != nullptr && inputs->Contains(reg) ? inputs->GetEntryBits4to7(reg)
                                                               : key->keyByteC >> 4;
    if (mode == 0) mode = 3;
    return InterpolateInputComponent(stream, reg, component, fogMode != 0 ? 15 : 16, mode);
}

CompilerStatus FragmentProgramTranslator::InitialiseOutputs(IRInstructionStream* stream) {
    ILOutputTable* outputs = OutputTable();
    if (outputs == nullptr) return kStatusOk;
    // Client mode 2 initialises the program's colour outputs (its output
    // register list) and the render targets the key adds; the other modes
    // every declared output.
    const bool mode2 = ClientMode() == 2;
    const uint32_t keyMask = key != nullptr ? (key->modeWord >> 22) & 0xFF : 0;
    uint32_t* members = nullptr;
    uint32_t count = 0;
    outputs->GetIdListWithExtra(&members, &count, mode2 ? 2 : 0, keyMask);
    ScopedEmitContext scope(layout, simd, stream);
    SimdEmitContext* c = scope.get();
    for (uint32_t k = 0; k < count && members != nullptr && c->Ok(); ++k) {
        const uint32_t reg = members[k];
        SimdValue value;
        BindILRegister(&value, c, kTypeOutput, reg);
        SimdOperand d, zero, one;
        d.InitDest(&value);
        d.maskOrSwizzle = 0x7;
        zero.InitImmediate(0);
        one.InitImmediate(0x3F800000u);
        EmitSimdUnaryOp(simd, 306, &d, nullptr, &zero);
        d.maskOrSwizzle = 0x8;
        EmitSimdUnaryOp(simd, 306, &d, nullptr, &one);
        value.ReleaseSlot();
    }
    if (mode2) free(members);
    return c->status;
}

CompilerStatus FragmentProgramTranslator9::EmitCallRegisterSetup(IRInstructionStream* stream) {
    if (layout->names.callRegisterCount == 0) return kStatusOk;
    ScopedEmitContext scope(layout, simd, stream);
    SimdEmitContext* c = scope.get();
    const uint32_t first = layout->Checked(layout->names.firstCallRegister);
    // The first half only: the address is one value.
    SimdValue value;
    value.InitScalarShaped(c, 1, 1);
    value.SetRowRegister(0, 0, 0, static_cast<int32_t>(first));
    value.SetKind(2);
    SimdOperand reg, number;
    reg.InitSource(&value);
    number.InitImmediate(first);
    EmitOpcode66(&reg, &number);
    value.ReleaseSlot();
    return c->status;
}

void FragmentProgramTranslator::ScanDiscards(ILInstructionList* list) {
    bool found = false;
    bool disqualified = false;
    uint32_t count = 0;
    const uint32_t total = list != nullptr ? list->Count() : 0;
    for (uint32_t i = 0; i < total; ++i) {
        ILInstruction* instruction = nullptr;
        if (!list->At(i, &instruction) || instruction == nullptr) break;
        const uint32_t op = instruction->Opcode();
        if (op == 308 || op == 311 || op == 312) disqualified = true;
        // More than eleven instructions must follow the discard.
        if (op >= 296 && op <= 300 && i + 12 < total) {
            found = true;
            ++count;
        }
    }
    earlyExitAllowed = static_cast<uint8_t>(earlyExitAllowed != 0 && found && !disqualified);
    discardCount = earlyExitAllowed != 0 ? count : 0;
}

CompilerStatus FragmentProgramTranslator::TranslateProgram(ILCodeUnit* unit,
                                                           IRInstructionStream* stream) {
    ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
    ILRegisterFileSet* set = RegisterFileSet();
    if (set != nullptr && set->discardScanFlag != 0) {
        ScanDiscards(list);
    } else {
        discardCount = 0;
        earlyExitAllowed = 0;
    }
    currentUnit = unit;
    const bool main = IsMainFunction();
    CompilerStatus status = main ? EmitFragmentPrologue(stream, kStatusOk) : kStatusOk;
    const uint32_t count = list != nullptr ? list->Count() : 0;
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i)
        status = TranslateInstruction(i, list, stream);
    if (StatusSucceeded(status) && main) status = EmitFragmentEpilogue(stream, 0);
    if (!StatusSucceeded(status)) return status;
    PlacePayloadDestinations(stream, layout);
    return status;
}

CompilerStatus FragmentProgramTranslator::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream* stream) {
    ILInstruction* instruction = nullptr;
    if (list == nullptr || stream == nullptr || !list->At(index, &instruction) ||
        instruction == nullptr)
        return kStatusFailed;
    stream->currentILInstructionId = instruction->GetId();
    switch (instruction->Opcode()) {
        case 296:
        case 297:
        case 298:
            return TranslateDiscardIf(instruction, stream);
        case 299:
            return TranslateDiscardCompare(instruction, stream);
        case 300:
            return TranslateDiscardCompareAll(instruction, stream);
        case 339:
        case 340:
        case 341:
            return TranslateOpcodes339To341(instruction, stream);
        case 360:
            return TranslateOpcode360(instruction, stream);
        case 466:
            return TranslateOpcode466(instruction, stream);
        case 1: {
            // A full move into an output register drops its saturation
            // unless the register-file set keeps it.
            ILRegisterFileSet* set = RegisterFileSet();
            ILOperand& d = instruction->MutableDestination(0);
            if ((set == nullptr || set->optionFlag == 0) && ILOperandType(d) == kTypeOutput &&
                ILOperandWriteMask(d) == 0xF)
                d = ILWithBit(d, kILDstSaturate, false);
            break;
        }
        default:
            break;
    }
    return simd->TranslateInstruction(index, list, stream);
}

// ---- Input set-up ----

uint32_t FragmentProgramTranslator::ResolveInterpolationMode(uint32_t usage, uint32_t component,
                                                             uint32_t mode) const {
    if (mode != 1) return mode;
    const uint32_t colour = key != nullptr ? key->keyByteC & 0xF : 0;
    const uint32_t second = key != nullptr ? (key->keyByteC >> 4) & 0xF : 0;
    const uint32_t texture = key != nullptr ? key->keyByteD & 0xF : 0;
    switch (usage) {
        case 13:
            return colour;
        case 9:
            return texture;
        case 14:
            return component < 3 ? colour : second;
        case 16:
            return second;
        default:
            return 2;
    }
}

CompilerStatus FragmentProgramTranslator::InterpolateInputComponent(IRInstructionStream* stream,
                                                                    uint32_t reg,
                                                                    uint32_t component,
                                                                    uint32_t usage, uint32_t mode) {
    mode = ResolveInterpolationMode(usage, component, mode);
    const uint32_t R = RegistersPerComponent();
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        if (mode != 2) {
            status = CreateKind16Instruction(stream->arena, component % 2 == 0 ? 703 : 704,
                                             static_cast<uint8_t>(dispatchWidth),
                                             static_cast<uint8_t>(R), 0, &i, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            SetRegisterOperand(i->Destination(0), InputScratch(0, component, h, 0), kFullWriteMask,
                               static_cast<uint8_t>(R));
            SetRegisterOperand(i->Source(0), reg >= 32 ? 0 : SetupRegister(reg, component));
            SetRegisterOperand(i->Source(1), GetBarycentricRegister(mode, h, 0));
        } else {
            const bool shift = usage == 26 && key != nullptr &&
                               ((key->optionWord >> 28) & 1) != 0 && ClientMode() == 2;
            if (shift)
                status =
                    CreateKind16Instruction(stream->arena, 339, static_cast<uint8_t>(dispatchWidth),
                                            static_cast<uint8_t>(R), 0, &i, platform);
            else
                status =
                    CreateKind0Instruction(stream->arena, 28, static_cast<uint8_t>(dispatchWidth),
                                           static_cast<uint8_t>(R), &i, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            SetRegisterOperand(i->Destination(0), InputScratch(0, component, h, 0), kFullWriteMask,
                               static_cast<uint8_t>(R));
            SetRegisterOperand(i->Source(0), reg >= 32 ? 0 : SetupRegister(reg, component));
            i->Source(0).subRegister = static_cast<uint8_t>(component % 2 == 0 ? 3 : 7);
            if (shift) SetImmediate(i->Source(1), 1);
        }
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus FragmentProgramTranslator::EmitFrontFacingInput(IRInstructionStream* stream,
                                                               uint32_t reg, uint32_t component) {
    const uint32_t R = RegistersPerComponent();
    const bool mode0 = ClientMode() == 0;
    const uint32_t scratchSub = component > 3 ? 4 : component;
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind28Instruction* k = nullptr;
        status = CreateKind28Instruction(stream->arena, 734, static_cast<uint8_t>(dispatchWidth), R,
                                         &k, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* i = k;
        if (i->extraDestinationCount != 0)
            SetRegisterOperand(i->ExtraDestination(0), FlagRegister(h), kFullWriteMask);
        SetRegisterOperand(i->Source(0),
                           layout->Checked(layout->names.fragment.threadPayloadHeader));
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
        status = EmitHalfMove(stream, 16, mode0 ? 306 : 301, h, InputScratch(0, scratchSub, h, 0),
                              mode0 ? 0x3F800000u : 0xFFFFFFFFu, true, false);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        status = CreateKind16Instruction(stream->arena, 373, static_cast<uint8_t>(dispatchWidth),
                                         static_cast<uint8_t>(R), 1, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        const uint32_t scratch = InputScratch(0, scratchSub, h, 0);
        SetRegisterOperand(i->Destination(0), scratch, kFullWriteMask, static_cast<uint8_t>(R));
        SetRegisterOperand(i->Source(0), scratch, kIdentitySwizzle, static_cast<uint8_t>(R));
        SetImmediate(i->Source(1), mode0 ? 0xBF800000u : 0u);
        if (i->extraSourceCount != 0) SetRegisterOperand(i->ExtraSource(0), FlagRegister(h));
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    if (!StatusSucceeded(status)) return status;
    return StoreInputScratchToRegister(stream, 0, component, kTypeInput, reg, component);
}

CompilerStatus FragmentProgramTranslator::InterpolateSecondaryColourComponent(
    IRInstructionStream* stream, uint32_t reg, uint32_t component, uint32_t mode) {
    const bool fog = key != nullptr && (key->optionWord & 1) != 0;
    if (!(ClientMode() == 2 && component == 3 && fog))
        return InterpolateInputComponent(stream, reg, component, 14, mode);
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        status =
            CreateKind16Instruction(stream->arena, 306, static_cast<uint8_t>(dispatchWidth),
                                    static_cast<uint8_t>(RegistersPerComponent()), 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Destination(0), InputScratch(0, 3, h, 0), kFullWriteMask);
        SetImmediate(i->Source(0), 0);
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus FragmentProgramTranslator::StoreInputScratchToRegister(IRInstructionStream* stream,
                                                                      uint32_t slot,
                                                                      uint32_t subSlot,
                                                                      uint32_t type, uint32_t reg,
                                                                      uint32_t component) {
    if (type != kTypeInput && type != kTypeOutput) return kStatusFailed;
    const bool indexed = type == kTypeOutput
                             ? IsOutputIndexed(reg) != 0 && !IsDirectOutput(reg, component)
                             : IsInputIndexed(reg) != 0 && NeedsFullRegisterMode();
    const uint32_t R = RegistersPerComponent();
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        status = CreateKind0Instruction(stream->arena, 18, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(R), &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Destination(0), ILRegister(type, reg, component, h), kFullWriteMask,
                           static_cast<uint8_t>(R));
        SetRegisterOperand(i->Source(0), InputScratch(slot, subSlot, h, 0), kIdentitySwizzle,
                           static_cast<uint8_t>(R));
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    if (!indexed || !StatusSucceeded(status)) return status;
    uint32_t sources[2] = {InputScratch(slot, subSlot, 0, 0), InputScratch(slot, subSlot, 1, 0)};
    return EmitIndexedStore(stream, type, reg, component, sources);
}

CompilerStatus FragmentProgramTranslator::EmitIndexedStore(IRInstructionStream* stream,
                                                           uint32_t type, uint32_t reg,
                                                           uint32_t component,
                                                           const uint32_t* sources) {
    const uint32_t R = RegistersPerComponent();
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && h < 2 && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        status = CreateKind0Instruction(stream->arena, 16, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(R), &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Source(0),
                           layout->Checked(layout->names.fragment.threadPayloadHeader));
        SetRegisterOperand(i->Source(1), sources[h], kIdentitySwizzle, static_cast<uint8_t>(R));
        uint32_t index = (h + (component + reg * 4) * HalfCount()) * R;
        if (type == kTypeOutput) {
            IncrementCounterB();
            index += layout->names.fragment.indexedOutputBase;
        }
        SetImmediate(i->Source(2), index);
        i->Source(2).flags = static_cast<uint8_t>((i->Source(2).flags & ~0x0C) | 0x10);
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    return status;
}

// ---- Output adjustments ----

CompilerStatus FragmentProgramTranslator::EmitConservativeDepth(IRInstructionStream* stream,
                                                                uint32_t reg, uint32_t component,
                                                                uint32_t usage) {
    if (usage != 48 && usage != 49) return kStatusFailed;
    const uint32_t R = RegistersPerComponent();
    CompilerStatus status = kStatusOk;
    // Each half keeps its own depth on its side of the rasterised depth.
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        status = CreateKind16Instruction(stream->arena, usage == 48 ? 382 : 389,
                                         static_cast<uint8_t>(dispatchWidth),
                                         static_cast<uint8_t>(R), 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        const uint32_t depth = ILRegister(kTypeOutput, reg, component, h);
        SetRegisterOperand(i->Destination(0), depth, kFullWriteMask, static_cast<uint8_t>(R));
        SetRegisterOperand(i->Source(0), depth, kIdentitySwizzle, static_cast<uint8_t>(R));
        SetRegisterOperand(i->Source(1), ILRegister(kTypeInput, 0, 2, h), kIdentitySwizzle,
                           static_cast<uint8_t>(R));
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus FragmentProgramTranslator::EmitAlphaMaximum(IRInstructionStream* stream,
                                                           uint32_t half, uint32_t reg) {
    const uint32_t R = RegistersPerComponent();
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind16Instruction(stream->arena, 382, static_cast<uint8_t>(dispatchWidth),
                                static_cast<uint8_t>(R), 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t alpha = ILRegister(kTypeOutput, reg, 3, half);
    SetRegisterOperand(i->Destination(0), alpha, kFullWriteMask, static_cast<uint8_t>(R));
    SetRegisterOperand(i->Source(0), layout->Checked(layout->names.fragment.alphaLimit));
    SetRegisterOperand(i->Source(1), alpha, kIdentitySwizzle, static_cast<uint8_t>(R));
    i->channelGroup = HalfQuarter(half, dispatchWidth);
    return AppendTo(stream, i);
}

// ---- Discard ----

CompilerStatus FragmentProgramTranslator::TranslateDiscardIf(const ILInstruction* i,
                                                             IRInstructionStream* s) {
    return TranslateDiscard(i, s, 0);
}
CompilerStatus FragmentProgramTranslator::TranslateDiscardCompare(const ILInstruction* i,
                                                                  IRInstructionStream* s) {
    return TranslateDiscard(i, s, 1);
}
CompilerStatus FragmentProgramTranslator::TranslateDiscardCompareAll(const ILInstruction* i,
                                                                     IRInstructionStream* s) {
    return TranslateDiscard(i, s, 2);
}

namespace {

const uint8_t kNoControl = 0;

// The mask update: mask = mask AND 0 in the channels the compare flagged
// (its result is the destination's address value), or mask AND p.
void UpdateMask(SimdInstructionTranslator* t, SimdValue* mask, SimdValue* address,
                SimdOperand* second) {
    static constexpr uint8_t kMaskUpdate[2] = {0, 1};
    mask->addressValue = address;
    SimdOperand destination, source, zero;
    destination.InitDest(mask);
    source.InitSource(mask);
    zero.InitImmediate(0);
    EmitSimdBinaryOp(t, 334, &destination, kMaskUpdate, &source,
                     second != nullptr ? second : &zero);
    mask->addressValue = nullptr;
}

}  // namespace

CompilerStatus FragmentProgramTranslator::TranslateDiscard(const ILInstruction* instruction,
                                                           IRInstructionStream* stream,
                                                           uint32_t kind) {
    SimdEmitContext c;
    c.Begin(layout, simd, stream, instruction);
    SimdValue mask;
    mask.InitShaped(&c, 2, 2, 1);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t r = 0; r < 2; ++r)
            mask.SetRowRegister(h, 0, r,
                                static_cast<int32_t>(layout->Checked(
                                    layout->names.fragment.discardMask[h * 2 + r])));
    mask.SetKind(2);
    const ILToken token = instruction->Token();
    const uint32_t opcode = instruction->Opcode();
    const uint32_t compare = opcode == 300 ? 322 : simd->GetCompareOpcode(opcode);
    NoteKillInstruction();
    SimdCompareRecord record;
    record.condition = ILTokenCompareKind(token);
    if (kind == 2) {
        SimdValue a, b;
        a.InitVec4(&c);
        b.InitVec4(&c);
        simd->BindSourceValue(0, &a, false, &kNoControl);
        simd->BindSourceValue(1, &b, false, &kNoControl);
        for (uint32_t k = 0; k < 4 && c.Ok(); ++k) {
            SimdValue flag;
            flag.InitScalarSingle(&c);
            SimdOperand result, left, right;
            result.InitDest(&flag);
            left.InitSource(&a, ReplicatedSelect(k));
            right.InitSource(&b, ReplicatedSelect(k));
            left.SetModifiersFromIL(instruction->GetSource(0));
            right.SetModifiersFromIL(instruction->GetSource(1));
            EmitSimdCompare(simd, 322, &result, &record, &left, &right);
            UpdateMask(simd, &mask, &flag, nullptr);
            flag.ReleaseSlot();
        }
        b.ReleaseSlot();
        a.ReleaseSlot();
    } else {
        SimdValue left, right;
        left.InitScalar(&c);
        right.InitScalar(&c);
        simd->BindSourceComponent(0, 0, &left, false, &kNoControl);
        SimdOperand l, r;
        l.InitSource(&left);
        l.SetModifiersFromIL(instruction->GetSource(0));
        if (kind == 1) {
            // Test kind 1 compares for equality with 0, 2 for inequality.
            const uint32_t test = (token >> 12) & 3;
            if (test == 1)
                record.condition = 2;
            else if (test == 2)
                record.condition = 5;
            else
                c.Fail();
            r.InitImmediate(0);
        } else {
            if (record.condition == 7) c.Fail();
            simd->BindSourceComponent(1, 0, &right, false, &kNoControl);
            r.InitSource(&right);
            r.SetModifiersFromIL(instruction->GetSource(1));
        }
        SimdValue flag;
        flag.InitScalarSingle(&c);
        SimdOperand result;
        result.InitDest(&flag);
        if ((token & kILTokenPredicated) == 0) {
            EmitSimdCompare(simd, compare, &result, &record, &l, &r);
            UpdateMask(simd, &mask, &flag, nullptr);
        } else {
            SimdValue predicate, p, q;
            predicate.InitScalarSingle(&c);
            p.InitScalarSingle(&c);
            q.InitScalarSingle(&c);
            p.AssignRegisters();
            q.AssignRegisters();
            simd->BindPredicateValue(&predicate, false);
            const bool negated = predicate.negateCondition != 0;
            SimdOperand pd, ps, qd, qs, fs, one;
            pd.InitDest(&p);
            ps.InitSource(&p);
            qd.InitDest(&q);
            qs.InitSource(&q);
            fs.InitSource(&predicate);
            one.InitImmediate(1);
            EmitSimdMoveOp(simd, 20, &pd, nullptr, &fs);
            if (!negated) EmitSimdBinaryOp(simd, 340, &pd, nullptr, &ps, &one);
            EmitSimdCompare(simd, compare, &result, &record, &l, &r);
            SimdOperand flagSource;
            flagSource.InitSource(&flag);
            EmitSimdMoveOp(simd, 20, &qd, nullptr, &flagSource);
            EmitSimdBinaryOp(simd, 336, &pd, nullptr, &ps, &qs);
            UpdateMask(simd, &mask, nullptr, &ps);
            q.ReleaseSlot();
            p.ReleaseSlot();
            predicate.ReleaseSlot();
        }
        flag.ReleaseSlot();
        right.ReleaseSlot();
        left.ReleaseSlot();
    }
    if (simd->ifDepth == 0 && simd->loopDepth == 0 && c.Ok())
        c.SetStatus(EmitKillEarlyExit(stream));
    mask.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus FragmentProgramTranslator::EmitKillEarlyExit(IRInstructionStream* stream) {
    if (earlyExitPending == 0) return kStatusOk;
    earlyExitPending = 0;
    // The discard mask is applied first; when no pixel is left the thread
    // writes its render target at once and ends.
    SimdEmitContext own;
    const bool open = simd->GetCurrentEmitContext() == nullptr;
    if (open) own.Begin(layout, simd, stream, nullptr);
    CompilerStatus status = simd->EmitFragmentInputLoop();
    if (open) own.End();
    if (HalfCount() != 1) return status;
    if (StatusSucceeded(status)) {
        IRInstruction* i = nullptr;
        status = CreateKind0Instruction(
            stream->arena, 24, 1, static_cast<uint8_t>(RegistersPerComponent()), &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->flags |= 0x20;
        SetRegisterOperand(i->Source(0), RowPayloadHeader(0));
        i->Source(0).subRegister = 14;
        i->Source(0).flags |= 0x08;
        // The flag the conditional below tests: flag register 0 of half 0.
        if (i->extraDestinationCount != 0)
            SetRegisterOperand(i->ExtraDestination(0), simd->FlagRegister(0, 0), kFullWriteMask);
        i->channelGroup = 0;
        status = AppendTo(stream, i);
    }
    if (StatusSucceeded(status)) status = simd->BeginFlagConditional(0, 0, 1, stream);
    if (StatusSucceeded(status)) status = EmitFragmentEpilogue(stream, 1);
    if (StatusSucceeded(status)) status = simd->EndFlagConditional(stream);
    return status;
}

// ---- Factory ----

CompilerStatus CreateFragmentProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               BackEndProgram* program,
                                               const FragmentCompileKey* key,
                                               RegisterLayout* layout,
                                               FragmentProgramTranslator** out,
                                               CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    FragmentProgramTranslator* t = nullptr;
    if (family == 11 || family == kNextCoreFamily)
        t = new (std::nothrow)
            FragmentProgramTranslator11(context, dispatchWidth, program, key, layout, platform);
    else if (family == 12)
        t = new (std::nothrow)
            FragmentProgramTranslator12(context, dispatchWidth, program, key, layout, platform);
    else if (family == 9)
        t = new (std::nothrow)
            FragmentProgramTranslator9(context, dispatchWidth, program, key, layout, platform);
    else if (family == 10)
        t = new (std::nothrow)
            FragmentProgramTranslator10(context, dispatchWidth, program, key, layout, platform);
    else
        return kStatusFailed;
    return FinishTranslatorFactory(t, out, ReleaseFragmentProgramTranslator);
}

void ReleaseFragmentProgramTranslator(FragmentProgramTranslator** holder) {
    FragmentProgramTranslator* t = *holder;
    *holder = nullptr;
    if (t == nullptr) return;
    ReleaseSimdTranslatorRef(&t->simd);
    ILTranslator* root = t;
    ILTranslator::Release(&root);
}
