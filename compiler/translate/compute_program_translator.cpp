#include "compiler/translate/compute_program_translator.h"

#include <new>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/ir_block.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/kind7_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/payload_destinations.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/scratch_messages.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

using namespace compute_register_type;
constexpr uint32_t kSharedBindingIndex = 254;
// The operand layer's moves without per-instruction control.
constexpr uint8_t kNoControl = 0;

bool IsPointer(ILOperand o) {
    return ILOperandType(o) == kPointer;
}

// A register operand that keeps the register count the kind gave it (only
// the first register of a value is named; the count covers the others).
void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

}  // namespace

ComputeProgramTranslator::ComputeProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                                   BackEndProgram* program, RegisterLayout* layout,
                                                   NativeCodeEmitter* emitter,
                                                   CompilerPlatformRecord platform)
    // Labels count from 1; every label stays below 0x8000.
    : ProgramTranslatorBase(context, dispatchWidth, layout, platform, 1, {true, true}),
      program(program),
      layout(layout),
      emitter(emitter) {}

ComputeProgramTranslator::~ComputeProgramTranslator() {
    ReleaseSimdTranslatorRef(&simd);
}

CompilerStatus ComputeProgramTranslator::Initialize() {
    const CompilerStatus status = ILTranslator::Initialize();
    if (!StatusSucceeded(status)) return status;
    return CreateSimdInstructionTranslator(backendContext, dispatchWidth, 5, this, layout, &simd,
                                           platform);
}

// ---- Tables ----

ILResourceTable* ComputeProgramTranslator::TextureTable() const {
    return program != nullptr ? program->GetTextureTable() : nullptr;
}
ILResourceTable* ComputeProgramTranslator::ImageTable() const {
    return program != nullptr ? program->GetImageTable() : nullptr;
}
ILResourceTable* ComputeProgramTranslator::SharedTable() const {
    return program != nullptr ? program->GetRegisterType20Table() : nullptr;
}
ILResourceTable* ComputeProgramTranslator::PrivateTable() const {
    return program != nullptr ? program->GetRegisterType21Table() : nullptr;
}
uint32_t ComputeProgramTranslator::ClampToBindingTable(uint32_t index) const {
    // Without an emitter no table is known: like an empty one, entry 0.
    const uint32_t size = emitter != nullptr ? emitter->GetLayoutTableSize() : 0;
    return index < size ? index : (size != 0 ? size - 1 : 0);
}

const ComputeStageProperties* ComputeProgramTranslator::Stage() const {
    if (program == nullptr || program->GetProgramType() != kProgramCompute) return nullptr;
    return static_cast<BackEndComputeProgram*>(program)->GetStageProperties();
}

namespace {

uint32_t Nibble(const ILResourceTable* t, uint32_t r) {
    return t != nullptr ? t->GetEntryMaskNibble(r) : 0;
}
// Absent tables and entries read as kind 1.
uint32_t Kind(const ILResourceTable* t, uint32_t r) {
    return t != nullptr ? t->GetEntryKind(r) : 1;
}

}  // namespace

uint32_t ComputeProgramTranslator::GetTextureDimension(uint32_t r) {
    return Nibble(TextureTable(), r);
}
uint32_t ComputeProgramTranslator::GetImageKind(uint32_t r) {
    return Nibble(ImageTable(), r);
}
uint32_t ComputeProgramTranslator::GetComputeTableAMask(uint32_t r) {
    return Nibble(SharedTable(), r);
}
uint32_t ComputeProgramTranslator::GetComputeTableBMask(uint32_t r) {
    return Nibble(PrivateTable(), r);
}
uint32_t ComputeProgramTranslator::GetTextureReturnType(uint32_t r) {
    return Kind(TextureTable(), r);
}
uint32_t ComputeProgramTranslator::GetImageEntryKind(uint32_t r) {
    return Kind(ImageTable(), r);
}
uint32_t ComputeProgramTranslator::GetComputeTableAEntryKind(uint32_t r) {
    return Kind(SharedTable(), r);
}
uint32_t ComputeProgramTranslator::GetComputeTableBEntryKind(uint32_t r) {
    return Kind(PrivateTable(), r);
}
uint32_t ComputeProgramTranslator::IsOutputIndexed(uint32_t r) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr && set->outputTable != nullptr &&
           set->outputTable->IsIndexedRegister12(r);
}
uint32_t ComputeProgramTranslator::IsInputIndexed(uint32_t r) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr && set->inputTable != nullptr && set->inputTable->IsIndexedRegister(r);
}
bool ComputeProgramTranslator::IsMainFunction() {
    return program != nullptr && currentUnit == program->GetFirstCodeUnit();
}
uint32_t ComputeProgramTranslator::GetCurrentFunctionId() {
    return currentUnit != nullptr ? static_cast<uint32_t>(currentUnit->id) : 0;
}
bool ComputeProgramTranslator::IsInstanceParameterEight() {
    return program != nullptr && program->GetProgramType() == kProgramCompute &&
           static_cast<BackEndComputeProgram*>(program)->GetInstanceParameter() == 8;
}

// ---- Layout ----

uint32_t ComputeProgramTranslator::RegistersPerValue() const {
    return layout->names.registersPerComponent;
}
uint32_t ComputeProgramTranslator::HalfCount() const {
    return layout->names.halfCount;
}

uint32_t ComputeProgramTranslator::ArgumentRegister(uint32_t table, uint32_t c, uint32_t h,
                                                    uint32_t r) const {
    if (table >= 9 || c >= 4 || h >= 2 || r >= 2) return 0;
    return layout->Checked(layout->names.compute.argumentTables[table * 16 + 4 * c + 2 * h + r]);
}
uint32_t ComputeProgramTranslator::Result(uint32_t table, uint32_t component, uint32_t half) const {
    if (table >= 9 || component >= 4 || half >= 2) return 0;
    return layout->Checked(
        layout->names.compute.resultTables[table * 16 + 4 * component + 2 * half]);
}
uint32_t ComputeProgramTranslator::FlagA(uint32_t half) const {
    return simd != nullptr ? simd->FlagRegister(0, half) : 0;
}
uint32_t ComputeProgramTranslator::FlagB(uint32_t half) const {
    return simd != nullptr ? simd->FlagRegister(1, half) : 0;
}
uint32_t ComputeProgramTranslator::PointerHigh(uint32_t p, uint32_t half) const {
    const auto& c = layout->names.compute;
    if (p >= c.pointerCount || half >= HalfCount()) return 0;
    return layout->Checked(c.pointerHighBase + RegistersPerValue() * (p * HalfCount() + half));
}
uint32_t ComputeProgramTranslator::PointerLow(uint32_t p, uint32_t half) const {
    const auto& c = layout->names.compute;
    if (p >= c.pointerCount || half >= HalfCount()) return 0;
    return layout->Checked(c.pointerLowBase + RegistersPerValue() * (p * HalfCount() + half));
}
uint32_t ComputeProgramTranslator::InputLocation(uint32_t reg, uint32_t component,
                                                 uint32_t half) const {
    const auto& c = layout->names.compute;
    if (component > 3 || half > 1 || reg >= c.inputCount || c.inputLocations == nullptr) return 0;
    return layout->Checked(
        c.inputLocations[RegistersPerValue() * (8 * reg + 2 * component + half)]);
}
uint32_t ComputeProgramTranslator::PayloadRow(uint32_t half) const {
    return half < 2 ? layout->names.compute.payloadRow[half] : 2;
}

namespace {

// The factory's instruction with the channel group of its half, or null
// with the status (bit 0 clear).
IRInstruction* Stamped(CompilerStatus* status, IRInstruction* i, uint8_t group) {
    if (!StatusSucceeded(*status)) {
        *status &= ~1u;
        return nullptr;
    }
    i->channelGroup = group;
    return i;
}

}  // namespace

IRInstruction* ComputeProgramTranslator::MakeKind0(IRInstructionStream* s, uint32_t opcode,
                                                   uint32_t half, CompilerStatus* status) {
    IRInstruction* i = nullptr;
    *status = CreateKind0Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                     static_cast<uint8_t>(RegistersPerValue()), &i, platform);
    return Stamped(status, i, HalfGroup(half));
}

IRInstruction* ComputeProgramTranslator::MakeKind16(IRInstructionStream* s, uint32_t opcode,
                                                    uint32_t half, CompilerStatus* status) {
    IRInstruction* i = nullptr;
    *status = CreateKind16Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                      static_cast<uint8_t>(RegistersPerValue()), 0, &i, platform);
    return Stamped(status, i, HalfGroup(half));
}

IRInstruction* ComputeProgramTranslator::MakeKind17(IRInstructionStream* s, uint32_t condition,
                                                    uint32_t half, CompilerStatus* status) {
    IRInstruction* i = nullptr;
    *status = CreateKind17Instruction(s->arena, 324, static_cast<uint8_t>(dispatchWidth),
                                      static_cast<uint8_t>(RegistersPerValue()), 1, &i, platform);
    if (Stamped(status, i, HalfGroup(half)) == nullptr) return nullptr;
    static_cast<Kind17Instruction*>(i)->SetConditionIfNonZero(condition);
    return i;
}

CompilerStatus ComputeProgramTranslator::StoreWritten(const ILInstruction* i,
                                                      IRInstructionStream* s, bool bySwizzle,
                                                      uint32_t swizzleSource) {
    const uint32_t mask = ILOperandWriteMask(i->GetDestination(0));
    const uint32_t swizzle = ILOperandSwizzle(i->GetSource(swizzleSource));
    CompilerStatus status = kStatusOk;
    // Result table 0 is the operand layer's destination staging 0.
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1)
            status = simd->StoreDestinationComponent(
                &kNoControl, i, 0, bySwizzle ? ILSwizzleSelector(swizzle, c) : 0, c, s);
    return status;
}

// ---- Pointers ----

CompilerStatus ComputeProgramTranslator::PointerHighPart(const ILInstruction* i,
                                                         IRInstructionStream* s, uint32_t index) {
    const ILOperand d = i->GetDestination(0);
    const uint32_t mask = ILOperandWriteMask(d);
    CompilerStatus status = kStatusOk;
    for (uint32_t pair = 0; pair < 2 && StatusSucceeded(status); ++pair) {
        if (IsPointer(d) ? pair != 0 : ((mask >> (2 * pair)) & 3) == 0) continue;
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = MakeKind16(s, 250, h, &status);
            if (x == nullptr) break;
            Dst(x->Destination(0),
                IsPointer(d) ? PointerHigh(ILOperandIndex(d), h) : Result(0, 2 * pair + 1, h));
            SetImmediate(x->Source(0), index);
            status = AppendTo(s, x);
        }
    }
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslateMakePointer(const ILInstruction* i,
                                                              IRInstructionStream* s) {
    const ILOperand source = i->GetSource(0);
    const uint32_t r = ILOperandIndex(source);
    const uint32_t type = ILOperandType(source);
    uint32_t index;
    switch (type) {
        case kTexture:
            if (GetTextureReturnType(r) != 6 || GetTextureDimension(r) != 1) return kStatusFailed;
            index = emitter != nullptr ? emitter->AddLayoutBaseG(r) : r;
            break;
        case kConstantBuffer:
            index = emitter != nullptr ? emitter->AddLayoutBaseA(r) : r;
            break;
        case kImage:
            if (GetImageEntryKind(r) != 6 || GetImageKind(r) != 1) return kStatusFailed;
            index = emitter != nullptr ? emitter->AddLayoutBaseB(r) : r;
            break;
        case kPrivate:
            if (GetComputeTableBEntryKind(r) != 6 || GetComputeTableBMask(r) != 1)
                return kStatusFailed;
            index = emitter != nullptr ? emitter->GetLayoutValueH() : 0;
            break;
        default:
            return kStatusFailed;
    }
    CompilerStatus status = PointerHighPart(i, s, index);
    const ILOperand d = i->GetDestination(0);
    const bool pointer = IsPointer(d);
    const uint32_t mask = ILOperandWriteMask(d);
    ILResourceTable* table = PrivateTable();
    for (uint32_t pair = 0; pair < 2 && StatusSucceeded(status); ++pair) {
        if (pointer ? pair != 0 : ((mask >> (2 * pair)) & 3) == 0) continue;
        const uint32_t c = 2 * pair;
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            const uint32_t low = pointer ? PointerLow(ILOperandIndex(d), h) : Result(0, c, h);
            if (type != kPrivate) {
                IRInstruction* x = MakeKind16(s, 301, h, &status);
                if (x == nullptr) break;
                Dst(x->Destination(0), low);
                SetImmediate(x->Source(0), 0);
                status = AppendTo(s, x);
                continue;
            }
            // Private memory: this invocation's offset, thread data word 6 x
            // the per-thread size plus the channel x the element stride plus
            // the entry's offset.
            const uint32_t base = pointer ? Argument(0, c, h) : Result(0, c, h);
            const uint32_t lane = pointer ? Argument(1, c, h) : Result(1, c, h);
            const uint32_t scratch = pointer ? Result(3, c, h) : Result(2, c, h);
            const uint32_t product = Result(0, c, h);
            const uint32_t sum = pointer ? Result(2, c, h) : Result(0, c, h);
            const uint32_t stride = table != nullptr ? table->GetEntryWord2(r) : 0;
            const uint32_t offset = table != nullptr ? table->GetEntryWord3(r) : 0;
            const uint32_t span = HalfCount() * dispatchWidth;
            IRInstruction* x = MakeKind0(s, 28, h, &status);
            if (x == nullptr) break;
            Dst(x->Destination(0), base);
            Src(x->Source(0), layout->Checked(layout->names.compute.threadDataRegister));
            x->Source(0).subRegister = 6;
            if (!StatusSucceeded(status = AppendTo(s, x))) break;
            if ((x = MakeKind16(s, 357, h, &status)) == nullptr) break;
            Dst(x->Destination(0), scratch);
            if (x->destinationCount > 1) Dst(x->Destination(1), product);
            Src(x->Source(0), base);
            SetImmediate(x->Source(1), layout->names.compute.privateSize * span);
            if (!StatusSucceeded(status = AppendTo(s, x))) break;
            if ((x = MakeKind0(s, 26, h, &status)) == nullptr) break;
            Dst(x->Destination(0), lane);
            if (!StatusSucceeded(status = AppendTo(s, x))) break;
            if (h == 1) {
                if ((x = MakeKind16(s, 344, h, &status)) == nullptr) break;
                Dst(x->Destination(0), lane);
                Src(x->Source(0), lane);
                SetImmediate(x->Source(1), dispatchWidth);
                if (!StatusSucceeded(status = AppendTo(s, x))) break;
            }
            if ((x = MakeKind16(s, 357, h, &status)) == nullptr) break;
            Dst(x->Destination(0), scratch);
            if (x->destinationCount > 1) Dst(x->Destination(1), lane);
            Src(x->Source(0), lane);
            SetImmediate(x->Source(1), stride);
            if (!StatusSucceeded(status = AppendTo(s, x))) break;
            if ((x = MakeKind16(s, 344, h, &status)) == nullptr) break;
            Dst(x->Destination(0), sum);
            Src(x->Source(0), product);
            Src(x->Source(1), lane);
            if (!StatusSucceeded(status = AppendTo(s, x))) break;
            if ((x = MakeKind16(s, 344, h, &status)) == nullptr) break;
            Dst(x->Destination(0), low);
            Src(x->Source(0), sum);
            SetImmediate(x->Source(1), offset * span);
            status = AppendTo(s, x);
        }
    }
    if (StatusSucceeded(status) && !pointer) status = StoreWritten(i, s, false);
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslatePointerMove(const ILInstruction* i,
                                                              IRInstructionStream* s) {
    const uint32_t d = ILOperandIndex(i->GetDestination(0));
    const uint32_t p = ILOperandIndex(i->GetSource(0));
    const bool predicated = (i->Token() & kILTokenPredicated) != 0;
    CompilerStatus status = kStatusOk;
    if (predicated) status = simd->LoadPredicateComponent(i, s);
    for (uint32_t part = 0; part < 2 && StatusSucceeded(status); ++part)
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = MakeKind0(s, 18, h, &status);
            if (x == nullptr) break;
            const uint32_t to = predicated ? Result(part, 0, h)
                                           : (part == 0 ? PointerHigh(d, h) : PointerLow(d, h));
            Dst(x->Destination(0), to);
            Src(x->Source(0), part == 0 ? PointerHigh(p, h) : PointerLow(p, h));
            status = AppendTo(s, x);
        }
    if (!predicated) return status;
    const uint8_t negate = static_cast<uint8_t>((i->GetPredicate() >> 46) & 1);
    for (uint32_t part = 0; part < 2 && StatusSucceeded(status); ++part)
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = nullptr;
            status =
                CreateKind16Instruction(s->arena, 300, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(RegistersPerValue()), 1, &x, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            x->channelGroup = HalfGroup(h);
            Dst(x->Destination(0), part == 0 ? PointerHigh(d, h) : PointerLow(d, h));
            Src(x->Source(0), Result(part, 0, h));
            if (x->extraSourceCount != 0) Src(x->ExtraSource(0), FlagA(h));
            x->SetIndirectAddressComponent(negate);
            status = AppendTo(s, x);
        }
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslatePointerSelect(const ILInstruction* i,
                                                                IRInstructionStream* s) {
    const ILToken token = i->Token();
    const uint32_t test = (token >> 12) & 3;
    if (test != 1 && test != 2) return kStatusFailed;
    const bool predicated = (token & kILTokenPredicated) != 0;
    const uint32_t d = ILOperandIndex(i->GetDestination(0));
    const ILOperand condition = i->GetSource(0);
    const ILOperand a = i->GetSource(1);
    const ILOperand b = i->GetSource(2);
    CompilerStatus status = kStatusOk;
    if (predicated) status = simd->LoadPredicateComponent(i, s);
    if (StatusSucceeded(status)) status = simd->LoadSourceComponent(&kNoControl, i, 0, 0, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* x = nullptr;
        status =
            CreateKind17Instruction(s->arena, 325, static_cast<uint8_t>(dispatchWidth),
                                    static_cast<uint8_t>(RegistersPerValue()), 0, &x, platform);
        if (Stamped(&status, x, HalfGroup(h)) == nullptr) break;
        static_cast<Kind17Instruction*>(x)->SetConditionIfNonZero(test == 1 ? 2 : 5);
        Src(x->Source(0), Argument(0, 0, h));
        if (ILBit(condition, kILSrcNegate)) x->Source(0).flags |= kOperandNegate;
        if (ILBit(condition, kILSrcAbsolute)) x->Source(0).flags |= kOperandAbsolute;
        SetImmediate(x->Source(1), 0);
        IROperand& flag =
            x->extraDestinationCount != 0 ? x->ExtraDestination(0) : x->Destination(0);
        SetRegisterOperand(flag, FlagB(h), kFullWriteMask);
        status = AppendTo(s, x);
    }
    auto modifiers = [](IROperand& o, ILOperand w) {
        if (ILBit(w, kILSrcNegate)) o.flags |= kOperandNegate;
        if (ILBit(w, kILSrcAbsolute)) o.flags |= kOperandAbsolute;
    };
    for (uint32_t part = 0; part < 2 && StatusSucceeded(status); ++part)
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = nullptr;
            status =
                CreateKind16Instruction(s->arena, 375, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(RegistersPerValue()), 1, &x, platform);
            if (Stamped(&status, x, HalfGroup(h)) == nullptr) break;
            const uint32_t to = predicated ? Result(part, 0, h)
                                           : (part == 0 ? PointerHigh(d, h) : PointerLow(d, h));
            Dst(x->Destination(0), to);
            if (ILBit(i->GetDestination(0), kILDstSaturate))
                x->Destination(0).subRegister |= kOperandSaturate;
            const uint32_t pa = ILOperandIndex(a), pb = ILOperandIndex(b);
            Src(x->Source(0), part == 0 ? PointerHigh(pa, h) : PointerLow(pa, h));
            modifiers(x->Source(0), a);
            Src(x->Source(1), part == 0 ? PointerHigh(pb, h) : PointerLow(pb, h));
            modifiers(x->Source(1), b);
            if (x->extraSourceCount != 0) Src(x->ExtraSource(0), FlagB(h));
            if (ILTokenBit(token, 14)) x->flags |= 0x01;
            status = AppendTo(s, x);
        }
    if (!predicated || !StatusSucceeded(status)) return status;
    // The predicated form moves the selected parts under flag A.
    const uint8_t negate = static_cast<uint8_t>((i->GetPredicate() >> 46) & 1);
    for (uint32_t part = 0; part < 2 && StatusSucceeded(status); ++part)
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = nullptr;
            status =
                CreateKind16Instruction(s->arena, 300, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(RegistersPerValue()), 1, &x, platform);
            if (Stamped(&status, x, HalfGroup(h)) == nullptr) break;
            Dst(x->Destination(0), part == 0 ? PointerHigh(d, h) : PointerLow(d, h));
            Src(x->Source(0), Result(part, 0, h));
            if (x->extraSourceCount != 0) Src(x->ExtraSource(0), FlagA(h));
            x->SetIndirectAddressComponent(negate);
            status = AppendTo(s, x);
        }
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslatePointerOffset(const ILInstruction* i,
                                                                IRInstructionStream* s) {
    const uint32_t d = ILOperandIndex(i->GetDestination(0));
    const uint32_t p = ILOperandIndex(i->GetSource(0));
    const ILOperand offset = i->GetSource(1);
    CompilerStatus status = simd->LoadSourceComponent(&kNoControl, i, 1, 0, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* x = MakeKind0(s, 18, h, &status);
        if (x == nullptr) break;
        Dst(x->Destination(0), PointerHigh(d, h));
        Src(x->Source(0), PointerHigh(p, h));
        status = AppendTo(s, x);
    }
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* x = MakeKind16(s, 344, h, &status);
        if (x == nullptr) break;
        Dst(x->Destination(0), PointerLow(d, h));
        Src(x->Source(0), PointerLow(p, h));
        Src(x->Source(1), Argument(1, 0, h));
        if (ILBit(offset, kILSrcNegate)) x->Source(1).flags |= kOperandNegate;
        if (ILBit(offset, kILSrcAbsolute)) x->Source(1).flags |= kOperandAbsolute;
        status = AppendTo(s, x);
    }
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslatePointerDifference(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t a = ILOperandIndex(i->GetSource(0));
    const uint32_t b = ILOperandIndex(i->GetSource(1));
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* x = MakeKind16(s, 344, h, &status);
        if (x == nullptr) break;
        Dst(x->Destination(0), Result(0, 0, h));
        Src(x->Source(0), PointerLow(a, h));
        Src(x->Source(1), PointerLow(b, h));
        x->Source(1).flags |= kOperandNegate;
        status = AppendTo(s, x);
    }
    if (StatusSucceeded(status)) status = StoreWritten(i, s, false);
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslatePointerCompare(const ILInstruction* i,
                                                                 IRInstructionStream* s) {
    const uint32_t kind = ILTokenCompareKind(i->Token());
    if (kind < 1 || kind > 6) return kStatusFailed;
    const uint32_t a = ILOperandIndex(i->GetSource(0));
    const uint32_t b = ILOperandIndex(i->GetSource(1));
    CompilerStatus status = kStatusOk;
    // compare (result table, flag A or B, high or low part, condition)
    auto compare = [&](uint32_t result, bool flagA, bool high, uint32_t condition) {
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = MakeKind17(s, condition, h, &status);
            if (x == nullptr) return;
            Dst(x->Destination(0), Result(result, 0, h));
            if (x->extraDestinationCount != 0)
                SetRegisterOperand(x->ExtraDestination(0), flagA ? FlagA(h) : FlagB(h),
                                   kFullWriteMask);
            Src(x->Source(0), high ? PointerHigh(a, h) : PointerLow(a, h));
            Src(x->Source(1), high ? PointerHigh(b, h) : PointerLow(b, h));
            status = AppendTo(s, x);
        }
    };
    auto combine = [&](uint32_t opcode, uint32_t other) {
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = MakeKind16(s, opcode, h, &status);
            if (x == nullptr) return;
            Dst(x->Destination(0), Result(0, 0, h));
            Src(x->Source(0), Result(0, 0, h));
            Src(x->Source(1), Result(other, 0, h));
            status = AppendTo(s, x);
        }
    };
    if (kind == 2 || kind == 5) {
        compare(1, false, true, kind);
        compare(0, false, false, kind);
        combine(kind == 2 ? 334 : 336, 1);
    } else {
        // Ordered: strictly on the high parts, or equal high parts and the
        // low parts in the given order.
        compare(2, true, true, kind == 1 || kind == 3 ? 1 : 4);
        compare(1, false, true, 2);
        compare(0, false, false, kind);
        combine(334, 1);
        combine(336, 2);
    }
    if (StatusSucceeded(status)) status = StoreWritten(i, s, false);
    return status;
}

// ---- Interleaving ----

CompilerStatus ComputeProgramTranslator::Interleave(const ILInstruction* i, IRInstructionStream* s,
                                                    uint32_t sources, uint32_t opcode) {
    const uint32_t mask = ILOperandWriteMask(i->GetDestination(0));
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1)
            for (uint32_t k = 0; k < sources && StatusSucceeded(status); ++k)
                status = simd->LoadSourceComponent(&kNoControl, i, k, c, s);
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c) {
        if (((mask >> c) & 1) == 0) continue;
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* x = MakeKind0(s, opcode, h, &status);
            if (x == nullptr) break;
            Dst(x->Destination(0), Result(0, c, h));
            for (uint32_t k = 0; k < sources && k < x->sourceCount; ++k)
                Src(x->Source(k), Argument(k, c, h));
            status = AppendTo(s, x);
        }
    }
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1) status = simd->StoreDestinationComponent(&kNoControl, i, 0, c, c, s);
    return status;
}

CompilerStatus ComputeProgramTranslator::Deinterleave(const ILInstruction* i,
                                                      IRInstructionStream* s,
                                                      const uint32_t* opcodes,
                                                      uint32_t destinations) {
    uint32_t any = 0;
    for (uint32_t k = 0; k < destinations; ++k) any |= ILOperandWriteMask(i->GetDestination(k));
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        if ((any >> c) & 1) status = simd->LoadSourceComponent(&kNoControl, i, 0, c, s);
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
            for (uint32_t k = 0; k < destinations && StatusSucceeded(status); ++k) {
                if (((ILOperandWriteMask(i->GetDestination(k)) >> c) & 1) == 0) continue;
                IRInstruction* x = MakeKind0(s, opcodes[k], h, &status);
                if (x == nullptr) break;
                Dst(x->Destination(0), Result(k, c, h));
                Src(x->Source(0), Argument(0, c, h));
                status = AppendTo(s, x);
            }
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        for (uint32_t k = 0; k < destinations && StatusSucceeded(status); ++k)
            if ((ILOperandWriteMask(i->GetDestination(k)) >> c) & 1)
                status = simd->StoreDestinationComponent(&kNoControl, i, k, c, c, s);
    return status;
}

CompilerStatus ComputeProgramTranslator::TranslateInterleave4(const ILInstruction* i,
                                                              IRInstructionStream* s) {
    return Interleave(i, s, 4, 32);
}
CompilerStatus ComputeProgramTranslator::TranslateInterleave2(const ILInstruction* i,
                                                              IRInstructionStream* s) {
    return Interleave(i, s, 2, 33);
}
CompilerStatus ComputeProgramTranslator::TranslateDeinterleave4(const ILInstruction* i,
                                                                IRInstructionStream* s) {
    static constexpr uint32_t kOpcodes[4] = {34, 36, 38, 39};
    return Deinterleave(i, s, kOpcodes, 4);
}
CompilerStatus ComputeProgramTranslator::TranslateDeinterleave2(const ILInstruction* i,
                                                                IRInstructionStream* s) {
    static constexpr uint32_t kOpcodes[2] = {35, 37};
    return Deinterleave(i, s, kOpcodes, 2);
}

// ---- System values ----

CompilerStatus ComputeProgramTranslator9::LoadWorkGroupId(IRInstructionStream* s, uint32_t reg,
                                                          uint32_t component) {
    static constexpr uint8_t kSubRegister[3] = {1, 6, 7};
    if (component > 2) return kStatusFailed;
    return EmitSystemValue(s, 28, reg, component, [&](IRInstruction* x, uint32_t) {
        SetRegisterOperand(x->Source(0), layout->Checked(layout->names.headerRegister));
        x->Source(0).subRegister = kSubRegister[component];
    });
}

CompilerStatus ComputeProgramTranslator9::LoadNumWorkGroups(IRInstructionStream* s, uint32_t reg,
                                                            uint32_t component) {
    if (component > 2) return kStatusFailed;
    return EmitSystemValue(s, 28, reg, component, [&](IRInstruction* x, uint32_t) {
        SetRegisterOperand(x->Source(0),
                           layout->Checked(layout->names.compute.numWorkGroupsRegister));
        x->Source(0).subRegister = static_cast<uint8_t>(component);
    });
}

CompilerStatus ComputeProgramTranslator9::EmitComputePrologue(IRInstructionStream* s,
                                                              uint32_t flag) {
    CompilerStatus status = EmitModePrologue(program, modeArgument, flag, 0, s);
    if (StatusSucceeded(status)) status = EmitPrologueHeaderSteps(s);
    if (StatusSucceeded(status))
        status = EmitCallRegisterAddress(s, layout, dispatchWidth, platform);
    if (StatusSucceeded(status) && ClientMode() != 3 &&
        HasOption(TranslatorOption::kExpandThreadIds))
        status = EmitThreadIdExpansion(s);
    const ComputeStageProperties* stage = Stage();
    const auto* key = static_cast<const ComputeDriverKey*>(modeArgument);
    if (StatusSucceeded(status) && stage != nullptr && stage->opcode8StageFlag != 0 &&
        key != nullptr && (key->flags & 1) != 0)
        status = EmitOpcode8Load(s);
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    // The system-value inputs; any other input cannot be served (2).
    ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    const uint32_t count = inputs != nullptr && inputs->GetCount() != 0 ? inputs->highest + 1 : 0;
    for (uint32_t r = 0; r < count && StatusSucceeded(status); ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t mask = inputs->GetComponentMask(r);
        for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c) {
            if (((mask >> c) & 1) == 0) continue;
            switch (inputs->GetComponentUsage(r, c)) {
                case 43:
                    status = LoadGlobalInvocationId(s, r, c);
                    break;
                case 44:
                    status = LoadNumWorkGroups(s, r, c);
                    break;
                case 45:
                    status = LoadWorkGroupId(s, r, c);
                    break;
                case 46:
                    status = LoadLocalInvocationId(s, r, c);
                    break;
                case 47:
                    status = LoadLocalInvocationIndex(s, r, c);
                    break;
                default:
                    status = kStatusFailed;
                    break;
            }
        }
    }
    // Every component of every declared temporary starts defined.
    ILIndexRange* temporaries = set != nullptr ? set->temporaries : nullptr;
    const uint32_t temporaryCount =
        temporaries != nullptr && temporaries->GetCount() != 0 ? temporaries->highest + 1 : 0;
    for (uint32_t t = 0; t < temporaryCount && StatusSucceeded(status); ++t) {
        if (!temporaries->Contains(t)) continue;
        for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
            for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
                IRInstruction* i = nullptr;
                status = CreateKind31Instruction(
                    s->arena, 1034, static_cast<uint8_t>(RegistersPerValue()), &i, platform);
                if (!StatusSucceeded(status)) return status & ~1u;
                i->simdWidth = static_cast<uint8_t>(dispatchWidth);
                i->channelGroup = HalfGroup(h);
                if (i->destinationCount != 0)
                    SetRegisterOperand(i->Destination(0), simd->TemporaryRegister(t, c, h, 0),
                                       kFullWriteMask, static_cast<uint8_t>(RegistersPerValue()));
                status = AppendTo(s, i);
            }
    }
    // Relatively indexed temporaries address their elements by the
    // channels' byte offsets.
    ILIndexedTempTable* arrays = set != nullptr ? set->indexedTempArrays : nullptr;
    if (StatusSucceeded(status) && arrays != nullptr && arrays->IsIndexableTempArrays())
        status = static_cast<SimdInstructionTranslator9*>(simd)->EmitChannelOffsetSetup(s);
    return status;
}

// ---- Barrier and epilogue ----

bool ComputeProgramTranslator9::CountGroupThreads(uint32_t* threads, bool* variable) const {
    const ComputeStageProperties* stage = Stage();
    *threads = 0;
    *variable = stage != nullptr && stage->flag0 != 0;
    if (*variable) return true;
    const uint64_t n = stage != nullptr ? uint64_t{stage->sizeX} * stage->sizeY * stage->sizeZ : 0;
    const uint32_t w = dispatchWidth * HalfCount();
    if (n == 0 || (w != 8 && w != 16 && w != 32)) return false;
    *threads = static_cast<uint32_t>((n + w - 1) / w);
    return true;
}

CompilerStatus ComputeProgramTranslator9::TranslateBarrier(const ILInstruction* i,
                                                           IRInstructionStream* s) {
    if (i->Opcode() == 361) return kStatusFailed;
    const uint32_t code = (i->Token() >> 17) & 0xF;
    const bool execution = (code & 1) != 0 && code <= 11;
    const bool widen = execution && widenFirstBarrier != 0 && barrierWidened == 0;
    bool variable = false;
    uint32_t threads = 0;
    if (execution && !CountGroupThreads(&threads, &variable)) return kStatusFailed;
    CompilerStatus status = simd->BuildMessageHeader(i, s, 0);
    if (!StatusSucceeded(status)) return status & ~1u;
    Kind6Instruction* barrier = nullptr;
    status = CreateKind6Instruction(s->arena, 75, 8, RegistersPerValue(), widen ? 1 : 0, &barrier,
                                    platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    barrier->channelGroup = 0;
    Src(barrier->Source(0), layout->Checked(layout->names.messageHeaderRegisters[0]));
    if (code >= 4 && code <= 11) {
        bool typed = false, untyped = false;
        ILResourceTable* images = ImageTable();
        if (images != nullptr && images->GetCount() != 0)
            for (uint32_t r = 0; r <= images->highest; ++r) {
                if (!images->Contains(r)) continue;
                const uint32_t kind = images->GetEntryKind(r);
                (kind >= 1 && kind <= 5 ? typed : untyped) = true;
            }
        if (typed && untyped) {
            barrier->SetRenderCacheFence(1);
            barrier->SetDataCacheFence(1);
            barrier->SetFenceCommit(1);
        } else if (typed) {
            barrier->SetRenderCacheFence(1);
        } else if (untyped) {
            barrier->SetDataCacheFence(1);
        }
    }
    ILResourceTable* shared = SharedTable();
    if (shared != nullptr && shared->GetCount() != 0 &&
        (code == 6 || code == 7 || code == 10 || code == 11)) {
        barrier->SetDataCacheFence(1);
        if (barrier->renderCacheFence != 0) barrier->SetFenceCommit(1);
    }
    if (execution && (variable || threads > 1)) {
        barrier->SetBarrier(1);
        if (widen) {
            Dst(barrier->Destination(0),
                layout->Checked(layout->names.compute.widenedBarrierRegister));
            barrierWidened = 1;
        }
    }
    return AppendTo(s, barrier);
}

CompilerStatus ComputeProgramTranslator9::EmitComputeEpilogue(IRInstructionStream* s,
                                                              CompilerStatus) {
    CompilerStatus status = EmitModeEpilogue(program, modeArgument, 1, s);
    if (!StatusSucceeded(status)) return status;
    Kind5Instruction* end = nullptr;
    status = CreateKind5Instruction(s->arena, 72, static_cast<uint8_t>(dispatchWidth),
                                    RegistersPerValue(), &end);
    if (!StatusSucceeded(status)) return status & ~1u;
    Src(end->Source(0), layout->Checked(layout->names.headerRegister));
    status = AppendTo(s, end);
    if (StatusSucceeded(status) && HasOption(TranslatorOption::kWidenFirstBarrier) &&
        widenFirstBarrier != 0) {
        IRInstruction* marker = MakeKind0(s, 40, 0, &status);
        if (marker == nullptr) return status;
        Src(marker->Source(0), layout->Checked(layout->names.compute.widenedBarrierRegister));
        status = AppendTo(s, marker);
    }
    ILResourceTable* shared = SharedTable();
    if (StatusSucceeded(status) && HasOption(TranslatorOption::kSharedMemoryEndMarker) &&
        shared != nullptr && shared->GetCount() != 0) {
        IRInstruction* marker = MakeKind0(s, 40, 0, &status);
        if (marker == nullptr) return status;
        Src(marker->Source(0), 0);
        static_cast<Kind0Instruction*>(marker)->SetMarkFlag(1);
        status = AppendTo(s, marker);
    }
    return status;
}

// ---- Family-9 translation ----

CompilerStatus ComputeProgramTranslator9::AllocateLabel(uint32_t* label) {
    *label = labels.nextLabel++;
    return labels.nextLabel < LabelBook::kLabelLimit ? kStatusOk : kStatusFailed;
}

uint32_t ComputeProgramTranslator9::QueryRegisterFileFlags() {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return 0;
    if (set->registerFileFlags[0] != 0 || set->registerFileFlags[1] != 0) return 1;
    return set->registerFileFlags[2];
}

CompilerStatus ComputeProgramTranslator9::TranslateProgram(ILCodeUnit* unit,
                                                           IRInstructionStream* stream) {
    ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
    currentUnit = unit;
    const bool main = IsMainFunction();
    CompilerStatus status = main ? EmitComputePrologue(stream, 1) : kStatusOk;
    const uint32_t count = list != nullptr ? list->Count() : 0;
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i)
        status = TranslateInstruction(i, list, stream);
    if (StatusSucceeded(status) && main) status = EmitComputeEpilogue(stream, status);
    if (!StatusSucceeded(status)) return status;
    PlacePayloadDestinations(stream, layout);
    return status;
}

CompilerStatus ComputeProgramTranslator9::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream* stream) {
    ILInstruction* i = nullptr;
    if (list == nullptr || !list->At(index, &i) || i == nullptr) return 0;
    if (stream != nullptr) stream->currentILInstructionId = i->GetId();
    const uint32_t op = i->Opcode();
    switch (op) {
        case 1:
            if (IsPointer(i->GetDestination(0)) && IsPointer(i->GetSource(0)))
                return TranslatePointerMove(i, stream);
            break;
        case 7:
            if (IsPointer(i->GetDestination(0)) && IsPointer(i->GetSource(1)) &&
                IsPointer(i->GetSource(2)))
                return TranslatePointerSelect(i, stream);
            break;
        case 151:
        case 152:
        case 153:
        case 160:
        case 161:
        case 162: {
            CompilerStatus status = simd->TranslateOpcodes77To80(i, stream);
            if (StatusSucceeded(status)) status = simd->TranslateInstruction(index, list, stream);
            if (StatusSucceeded(status)) status = simd->EmitOpcode81(i, stream);
            return status;
        }
        case 360:
        case 361:
            return TranslateBarrier(i, stream);
        case 362:
            return TranslateMakePointer(i, stream);
        case 365:
            return TranslatePointerDifference(i, stream);
        case 366:
            return TranslatePointerOffset(i, stream);
        case 367:
            return TranslatePointerCompare(i, stream);
        case 380:
            return TranslateInterleave4(i, stream);
        case 381:
            return TranslateInterleave2(i, stream);
        case 382:
            return TranslateDeinterleave4(i, stream);
        case 383:
            return TranslateDeinterleave2(i, stream);
        case 295:
            return TranslateOpcode295(i, stream);
        case 363:
            return TranslateOpcode363(i, stream);
        case 364:
            return TranslateOpcode364(i, stream);
        default:
            if (op >= 436 && op <= 445) return TranslateAtomic(i, stream);
            // The width-8 memory messages belong to the later families'
            // classes.
            if (op >= 368 && op <= 373) return TranslateOpcodes368To373(i, stream);
            if (op >= 374 && op <= 379) return TranslateOpcodes374To379(i, stream);
            break;
    }
    return simd->TranslateInstruction(index, list, stream);
}

// Outside client mode 3 the root forms; in client mode 3 the block forms
// addressed from the thread-data base (109 and 107), for element types 2
// and 3 only. Their message block, header and staging registers are
// numbered as the root's are.
CompilerStatus ComputeProgramTranslator9::EmitSendOpcode108(
    uint8_t flags, uint8_t quarter, uint8_t executionSize, IRInstructionListNode* position,
    IRBlock* block, uint32_t storedRegister, uint32_t registerCount, uint32_t elementType,
    uint32_t slot, RegisterLayout* l) {
    if (ClientMode() != 3)
        return ILTranslator::EmitSendOpcode108(flags, quarter, executionSize, position, block,
                                               storedRegister, registerCount, elementType, slot, l);
    if (elementType != 2 && elementType != 3) return kStatusFailed;
    CompilerStatus status;
    Kind7Instruction* i = CreateScratchMessage(block, 109, executionSize, registerCount,
                                               elementType, flags, quarter, &status);
    IncrementCounterC();
    if (i == nullptr) return status & ~1u;
    const TranslatorRegisterNames& n = l->names;
    Src(i->Source(0), l->Checked(n.headerRegister));
    Src(i->Source(1), storedRegister);
    Src(i->Source(2), l->Checked(n.compute.threadDataRegister));
    i->Source(2).subRegister = 7;
    SetImmediate(i->Source(3), slot);
    return PlaceScratchMessage(i, position, block, l);
}

CompilerStatus ComputeProgramTranslator9::EmitSendOpcode106(
    uint8_t flags, uint8_t quarter, uint8_t executionSize, IRInstructionListNode* position,
    IRBlock* block, uint32_t slot, uint32_t registerCount, uint32_t elementType, uint8_t option51,
    uint32_t destination, bool blockMarkClear, RegisterLayout* l) {
    if (ClientMode() != 3)
        return ILTranslator::EmitSendOpcode106(flags, quarter, executionSize, position, block, slot,
                                               registerCount, elementType, option51, destination,
                                               blockMarkClear, l);
    if (elementType != 2 && elementType != 3) return kStatusFailed;
    CompilerStatus status;
    Kind7Instruction* i =
        CreateScratchMessage(block, 107, executionSize, registerCount, elementType,
                             flags | kInstructionAllChannels, quarter, &status);
    IncrementCounterC();
    if (i == nullptr) return status & ~1u;
    const TranslatorRegisterNames& n = l->names;
    i->Destination(0).value = destination;
    Src(i->Source(0), l->Checked(n.headerRegister));
    Src(i->Source(1), l->Checked(n.compute.threadDataRegister));
    i->Source(1).subRegister = 7;
    SetImmediate(i->Source(2), slot);
    return PlaceScratchMessage(i, position, block, l);
}

// ---- Factory ----

CompilerStatus CreateComputeProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                              BackEndProgram* program, const void* modeArgument,
                                              RegisterLayout* layout, NativeCodeEmitter* emitter,
                                              CompilerPlatformRecord platform,
                                              ComputeProgramTranslator9** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    ComputeProgramTranslator9* t = nullptr;
    if (family == 9)
        t = new (std::nothrow) ComputeProgramTranslator9(context, dispatchWidth, program,
                                                         modeArgument, layout, emitter, platform);
    else if (family == 10)
        t = new (std::nothrow) ComputeProgramTranslator10(context, dispatchWidth, program,
                                                          modeArgument, layout, emitter, platform);
    else if (family == 11 || family == kNextCoreFamily)
        t = new (std::nothrow) ComputeProgramTranslator11(context, dispatchWidth, program,
                                                          modeArgument, layout, emitter, platform);
    else if (family == 12)
        t = new (std::nothrow) ComputeProgramTranslator12(context, dispatchWidth, program,
                                                          modeArgument, layout, emitter, platform);
    else
        return kStatusFailed;
    return FinishTranslatorFactory(t, out, ReleaseComputeProgramTranslator);
}

void ReleaseComputeProgramTranslator(ComputeProgramTranslator9** slot) {
    ILTranslator* t = *slot;
    *slot = nullptr;
    ILTranslator::Release(&t);
}
