#include "compiler/translate/vertex_program_translator.h"

#include <cstdlib>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/payload_marker_instruction.h"
#include "compiler/translate/program/vertex_program_translator_impl.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"

namespace {

// The compile-options byte that asks for the shader-input markers.
constexpr uint32_t kCompileOptionInputMarkers = 0;

// A register operand with a channel byte (write mask or selects).
void Reg(IROperand& o, uint32_t reg, uint8_t channel) {
    SetRegisterOperand(o, reg, channel);
}

}  // namespace

VertexProgramTranslator::VertexProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                                 BackEndProgram* program,
                                                 const VertexTranslatorLimits* limits,
                                                 const VertexTranslatorKey* key,
                                                 CompilerPlatformRecord platform,
                                                 RegisterLayout* layout)
    : Vec4ProgramTranslator(context, dispatchWidth, program, layout, platform), key(key) {
    clipPairCapacity = limits != nullptr ? limits->clipLimit : 0;
}

VertexProgramTranslator::~VertexProgramTranslator() = default;

uint32_t VertexProgramTranslator::GetTextureDimension(uint32_t unit) {
    ILResourceTable* table = program != nullptr ? program->GetTextureTable() : nullptr;
    return table != nullptr ? table->GetEntryMaskNibble(unit) : 0;
}

uint32_t VertexProgramTranslator::GetTextureEntryWord1(uint32_t unit, uint32_t kind) {
    if (kind != 5) return 0x7FFFFFFF;
    ILResourceTable* table = program != nullptr ? program->GetTextureTable() : nullptr;
    return table != nullptr && table->Contains(unit) ? table->GetEntryWord1(unit) : 0;
}

bool VertexProgramTranslator::IsMainFunction() {
    return program == nullptr || currentUnit == program->GetFirstCodeUnit();
}

// ---- Life cycle ----

CompilerStatus VertexProgramTranslator::Initialize() {
    const CompilerStatus status = CreateSubTranslator(0);
    if (!StatusSucceeded(status)) return status;
    const CompilerStatus table = AllocateClipPairs();
    return StatusSucceeded(table) ? status : table;
}

bool VertexProgramTranslator::AllowsPositionLast() {
    if (program == nullptr || key == nullptr) return false;
    const int32_t mode = ClientMode();
    if (mode == 2) return (key->vertexKeyFlags & 4) != 0;
    return mode == 0;
}

// ---- Translation ----

CompilerStatus VertexProgramTranslator::TranslateProgram(ILCodeUnit* unit,
                                                         IRInstructionStream* stream) {
    return TranslateUnit(
        unit, stream, [this](IRInstructionStream* s) { return EmitVertexPrologue(s, true); },
        [this](IRInstructionStream* s, CompilerStatus status) {
            return EmitVertexEpilogue(s, status);
        });
}

CompilerStatus VertexProgramTranslator::TranslateInstruction(uint32_t index,
                                                             ILInstructionList* list,
                                                             IRInstructionStream* stream) {
    ILInstruction* instruction = nullptr;
    if (list == nullptr || !list->At(index, &instruction) || instruction == nullptr)
        return kStatusFailed;
    stream->currentILInstructionId = instruction->GetId();
    return vec4->TranslateInstruction(index, list, stream);
}

CompilerStatus VertexProgramTranslator::EmitVertexEndInstruction(IRInstructionStream* stream) {
    CompilerStatus status = EmitEndFunctionHeader(stream);
    if (!StatusSucceeded(status)) return status;
    Kind27Instruction* write = nullptr;
    // Two registers, then the header register.
    status = CreateKind27Instruction(stream->arena, 1038, 8, 2, &write, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const TranslatorRegisterNames& n = layout->names;
    Reg(write->Source(0), layout->Checked(n.vertexHeaderRegisters[0]), 0xE4);
    Reg(write->Source(1), layout->Checked(n.vertexHeaderRegisters[1]), 0xE4);
    Reg(write->Source(2), layout->Checked(n.headerRegister), 0xE4);
    write->SetLastFlag(1);
    status = AppendTo(stream, write);
    if (!StatusSucceeded(status)) return status;
    for (IRInstructionListNode* node = stream->Begin(); node != stream->End(); node = node->next)
        node->instruction->AddPreservedDestinationSources();
    return status;
}

namespace {

// Kind-8 instruction with the given width and size; null and the status on
// failure.
IRInstruction* Kind8(IRInstructionStream* stream, uint32_t opcode, uint32_t width, uint32_t size,
                     bool predicated, const CompilerPlatformRecord& platform,
                     CompilerStatus* status) {
    IRInstruction* i = nullptr;
    *status = CreateKind8Instruction(stream->arena, opcode, static_cast<uint8_t>(width),
                                     static_cast<uint8_t>(size), predicated ? 1 : 0, &i, platform);
    if (!StatusSucceeded(*status)) *status &= ~1u;
    return i;
}

IRInstruction* Kind0(IRInstructionStream* stream, uint32_t opcode, uint32_t width, uint32_t size,
                     const CompilerPlatformRecord& platform, CompilerStatus* status) {
    IRInstruction* i = nullptr;
    *status = CreateKind0Instruction(stream->arena, opcode, static_cast<uint8_t>(width),
                                     static_cast<uint8_t>(size), &i, platform);
    if (!StatusSucceeded(*status)) *status &= ~1u;
    return i;
}

IRInstruction* Kind9(IRInstructionStream* stream, uint32_t opcode, uint32_t width, uint32_t mode,
                     const CompilerPlatformRecord& platform, CompilerStatus* status) {
    IRInstruction* i = nullptr;
    *status =
        CreateKind9Instruction(stream->arena, opcode, static_cast<uint8_t>(width), &i, 0, platform);
    if (!StatusSucceeded(*status)) {
        *status &= ~1u;
        return nullptr;
    }
    static_cast<Kind9Instruction*>(i)->SetModeIfSet(mode);
    return i;
}

}  // namespace

CompilerStatus VertexProgramTranslator::EmitVertexPrologue(IRInstructionStream* stream, bool) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    ILInputTable* inputs = InputTable();
    // 1. Input fix-up.
    if (HasOption(TranslatorOption::kInputFixup) && key != nullptr &&
        (key->vertexKeyFlags & 1) != 0 && inputs != nullptr && inputs->GetCount() != 0) {
        uint32_t k = 0;
        for (uint32_t r = 0; r <= inputs->highest && StatusSucceeded(status); ++r) {
            if (!inputs->Contains(r)) continue;
            IRInstruction* i = Kind8(stream, 213, 1, 1, false, platform, &status);
            if (i == nullptr) break;
            Reg(i->Destination(0), layout->Checked(n.fixupScratchRegister), kFullWriteMask);
            Reg(i->Source(0), layout->Checked(n.fixupWordRegisters[r / 32]),
                ReplicatedSelect(r % 4));
            i->Source(0).subRegister = static_cast<uint8_t>(k);
            i->flags |= kInstructionAllChannels;
            status = AppendTo(stream, i);
            for (uint32_t pass = 0; pass < 2 && StatusSucceeded(status); ++pass) {
                IRInstruction* test = Kind9(stream, 158, dispatchWidth, 2, platform, &status);
                if (test == nullptr) break;
                if (test->extraDestinationCount != 0)
                    Reg(test->ExtraDestination(0), layout->Checked(n.fixupResultRegister),
                        kFullWriteMask);
                Reg(test->Source(0), layout->Checked(n.fixupScratchRegister), 0x00);
                SetImmediate(test->Source(1), pass == 0 ? 0x44 : 0x88);
                status = AppendTo(stream, test);
                if (!StatusSucceeded(status)) break;
                IRInstruction* fix =
                    Kind8(stream, pass == 0 ? 121 : 130, dispatchWidth, 1, true, platform, &status);
                if (fix == nullptr) break;
                const uint32_t input = InputRegister(r);
                Reg(fix->Destination(0), input, kFullWriteMask);
                Reg(fix->Source(0), input, kIdentitySwizzle);
                if (fix->extraSourceCount != 0)
                    Reg(fix->ExtraSource(0), layout->Checked(n.fixupResultRegister),
                        kIdentitySwizzle);
                status = AppendTo(stream, fix);
            }
            ++k;
        }
    }
    // 2. Mode prologue.
    if (StatusSucceeded(status)) status = EmitModePrologue(program, key, 0, 0, stream);
    // 3-4. Output initialisation to (0, 0, 0, 1).
    const float init[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t packed = 0;
    PackVectorFloatImmediate(&packed, init);
    if (StatusSucceeded(status)) ScanOutputUsages();
    ILOutputTable* outputs = OutputTable();
    if (outputs != nullptr && outputs->GetCount() != 0)
        for (uint32_t r = 0; r <= outputs->highest && StatusSucceeded(status); ++r) {
            if (!outputs->Contains(r)) continue;
            IRInstruction* i = Kind8(stream, 119, dispatchWidth, 1, false, platform, &status);
            if (i == nullptr) break;
            Reg(i->Destination(0), OutputRegister(r), kFullWriteMask);
            SetImmediate(i->Source(0), packed);
            status = AppendTo(stream, i);
        }
    // 5. Indexed inputs.
    if (inputs != nullptr && inputs->IsIndexable() && inputs->GetCount() != 0)
        for (uint32_t r = 0; r <= inputs->highest && StatusSucceeded(status); ++r) {
            if (!inputs->Contains(r) || !inputs->IsIndexedRegister(r)) continue;
            IRInstruction* i = Kind0(stream, 16, dispatchWidth, 1, platform, &status);
            if (i == nullptr) break;
            Reg(i->Source(0), layout->Checked(n.headerRegister), kIdentitySwizzle);
            Reg(i->Source(1), InputRegister(r), kIdentitySwizzle);
            SetImmediate(i->Source(2), r);
            status = AppendTo(stream, i);
        }
    // 6. Call registers.
    if (StatusSucceeded(status))
        status = EmitCallRegisterAddress(stream, layout, dispatchWidth, platform);
    // 7. Shader-input markers.
    if (StatusSucceeded(status) && program != nullptr &&
        program->GetCompileOptions()[kCompileOptionInputMarkers] != 0) {
        status = EmitInputRegisterMarker(layout, stream);
        if (StatusSucceeded(status)) status = EmitConstantRegisterMarker(layout, stream);
    }
    return status;
}

CompilerStatus VertexProgramTranslator::ScanOutputUsages() {
    if (program == nullptr) return kStatusFailed;
    ScanOutputDeclarations();
    return kStatusOk;
}

CompilerStatus VertexProgramTranslator::LoadRegisterToOutputSlot(IRInstructionStream* stream,
                                                                 uint32_t type, uint32_t reg,
                                                                 uint32_t slot) {
    CompilerStatus status;
    if (type == 2 || (type == 3 && IsOutputIndexed(reg) == 0)) {
        IRInstruction* i = Kind0(stream, 18, dispatchWidth, 1, platform, &status);
        if (i == nullptr) return status;
        Reg(i->Destination(0), OutputSlot(slot), kFullWriteMask);
        Reg(i->Source(0), type == 2 ? InputRegister(reg) : OutputRegister(reg), kIdentitySwizzle);
        return AppendTo(stream, i);
    }
    if (type != 3) return kStatusFailed;
    IRInstruction* i = Kind0(stream, 11, dispatchWidth, 1, platform, &status);
    if (i == nullptr) return status;
    Reg(i->Destination(0), OutputSlot(slot), kFullWriteMask);
    Reg(i->Source(0), layout->Checked(layout->names.headerRegister), kIdentitySwizzle);
    SetImmediate(i->Source(1), reg + layout->names.indexedOutputBase);
    static_cast<Kind0Instruction*>(i)->SetWordD(GetCounterB());
    return AppendTo(stream, i);
}

CompilerStatus VertexProgramTranslator::StoreSlotToRegister(IRInstructionStream* stream,
                                                            uint32_t slotRecord, uint32_t type,
                                                            uint32_t reg) {
    if (type != 2 && type != 3) return kStatusFailed;
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t from = layout->Checked(n.slotRecords[slotRecord]);
    CompilerStatus status;
    IRInstruction* i = Kind0(stream, 18, dispatchWidth, 1, platform, &status);
    if (i == nullptr) return status;
    Reg(i->Destination(0), type == 2 ? InputRegister(reg) : OutputRegister(reg), kFullWriteMask);
    Reg(i->Source(0), from, kIdentitySwizzle);
    status = AppendTo(stream, i);
    if (!StatusSucceeded(status)) return status;
    ILInputTable* inputs = InputTable();
    const bool indexed =
        type == 2 ? inputs != nullptr && inputs->IsIndexedRegister(reg) : IsOutputIndexed(reg) != 0;
    if (!indexed) return status;
    IRInstruction* store = Kind0(stream, 16, dispatchWidth, 1, platform, &status);
    if (store == nullptr) return status;
    Reg(store->Source(0), layout->Checked(n.headerRegister), kIdentitySwizzle);
    Reg(store->Source(1), from, kIdentitySwizzle);
    SetImmediate(store->Source(2), type == 3 ? reg + n.indexedOutputBase : reg);
    return AppendTo(stream, store);
}

CompilerStatus VertexProgramTranslator::EmitPositionHeader(IRInstructionStream* stream,
                                                           uint32_t type) {
    CompilerStatus status =
        LoadRegisterToOutputSlot(stream, type, static_cast<uint32_t>(positionRegister), 0);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* i = Kind0(stream, 18, 8, 1, platform, &status);
    if (i == nullptr) return status;
    Reg(i->Destination(0), layout->Checked(layout->names.vertexHeaderRegisters[1]), kFullWriteMask);
    Reg(i->Source(0), OutputSlot(0), kIdentitySwizzle);
    return AppendTo(stream, i);
}

CompilerStatus VertexProgramTranslator::EmitPointSize(IRInstructionStream* stream, uint32_t type,
                                                      uint32_t reg, uint32_t component) {
    CompilerStatus status = LoadRegisterToOutputSlot(stream, type, reg, 0);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* i = Kind8(stream, 132, 8, 1, false, platform, &status);
    if (i == nullptr) return status;
    Reg(i->Destination(0), layout->Checked(layout->names.vertexHeaderRegisters[0]), 0x8);
    Reg(i->Source(0), OutputSlot(0), ReplicatedSelect(component));
    return AppendTo(stream, i);
}

CompilerStatus VertexProgramTranslator::EmitClipDistanceOutputs(IRInstructionStream* stream) {
    return EmitClipPairDistances(stream);
}

CompilerStatus VertexProgramTranslator::EmitUserClipDistances(IRInstructionStream* stream) {
    return EmitUserPlaneDistances(stream, key != nullptr ? key->clipPlaneMask : 0,
                                  clipPairCapacity);
}

CompilerStatus VertexProgramTranslator::EmitVertexHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    auto clear = [&](uint32_t reg) {
        IRInstruction* i = Kind8(stream, 118, dispatchWidth, 1, false, platform, &status);
        if (i == nullptr) return;
        Reg(i->Destination(0), layout->Checked(reg), kFullWriteMask);
        SetImmediate(i->Source(0), 0);
        status = AppendTo(stream, i);
    };
    if (!(ClientMode() == 2 && pointSizeRegister < 0)) clear(n.vertexHeaderRegisters[0]);
    if (StatusSucceeded(status) && positionRegister >= 0) {
        clear(n.vertexHeaderRegisters[1]);
        if (StatusSucceeded(status)) status = EmitPositionHeader(stream, 3);
    }
    if (StatusSucceeded(status) && pointSizeRegister >= 0)
        status = EmitPointSize(stream, 3, static_cast<uint32_t>(pointSizeRegister),
                               static_cast<uint32_t>(pointSizeComponent));
    if (StatusSucceeded(status) && ClipDistancesInHeader()) {
        clear(n.clipDistanceRegisters[0]);
        if (StatusSucceeded(status)) clear(n.clipDistanceRegisters[1]);
        // A GLSL program that writes its own distances clips at them; the
        // others get the distances to the enabled planes.
        const bool ownDistances =
            key == nullptr || key->clipPlaneMask == 0 ||
            (key->vertexKeyFlags & VertexTranslatorKey::kOwnClipDistances) != 0;
        if (StatusSucceeded(status))
            status = ownDistances ? EmitClipDistanceOutputs(stream) : EmitUserClipDistances(stream);
    }
    return status;
}

CompilerStatus VertexProgramTranslator::EmitVertexOutputWrites(uint32_t n,
                                                               IRInstructionStream* stream) {
    const TranslatorRegisterNames& names = layout->names;
    ILOutputTable* outputs = OutputTable();
    // The registers of the vertex in order: the header, then one per
    // written output.
    uint32_t order[256];
    uint32_t count = 0;
    order[count++] = layout->Checked(names.vertexHeaderRegisters[0]);
    order[count++] = layout->Checked(names.vertexHeaderRegisters[1]);
    if (ClipDistancesInHeader()) {
        order[count++] = layout->Checked(names.clipDistanceRegisters[0]);
        order[count++] = layout->Checked(names.clipDistanceRegisters[1]);
    }
    const bool skipPosition = AllowsPositionLast() && outputs != nullptr && positionRegister >= 0 &&
                              static_cast<uint32_t>(positionRegister) == outputs->highest;
    uint32_t clipUses = 0;
    if (outputs != nullptr && outputs->GetCount() != 0)
        for (uint32_t r = 0; r <= outputs->highest && count < 256; ++r) {
            if (!outputs->Contains(r)) continue;
            if (skipPosition && static_cast<int32_t>(r) == positionRegister) continue;
            uint32_t reg = OutputSlot(r);
            if (key != nullptr && key->clipPlaneMask != 0 &&
                outputs->GetComponentUsage12(r, 0) == 20)
                reg = layout->Checked(names.clipDistanceRegisters[clipUses++ == 0 ? 0 : 1]);
            order[count++] = reg;
        }
    if (n > count) n = count;
    CompilerStatus status = kStatusOk;
    uint32_t written = 0;
    uint32_t offset = 0;
    while (written < n && StatusSucceeded(status)) {
        const uint32_t m = n - written < 14 ? n - written : 14;
        const bool odd = (m & 1) != 0;
        if (odd) {
            IRInstruction* fill = Kind8(stream, 118, dispatchWidth, 1, false, platform, &status);
            if (fill == nullptr) break;
            Reg(fill->Destination(0), layout->Checked(names.fillerRegister), kFullWriteMask);
            SetImmediate(fill->Source(0), 0);
            status = AppendTo(stream, fill);
            if (!StatusSucceeded(status)) break;
        }
        const uint32_t registers = m + (odd ? 1 : 0);
        Kind27Instruction* write = nullptr;
        // The block's registers, then the header register.
        status = CreateKind27Instruction(stream->arena, 1038, 8, registers, &write, platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            break;
        }
        uint32_t s = 0;
        for (uint32_t k = 0; k < m; ++k)
            Reg(write->Source(s++), order[written + k], kIdentitySwizzle);
        if (odd) Reg(write->Source(s++), layout->Checked(names.fillerRegister), kIdentitySwizzle);
        Reg(write->Source(s), layout->Checked(names.headerRegister), kIdentitySwizzle);
        write->SetPayloadValue(offset);
        written += m;
        offset += m / 2;
        if (written >= n) write->SetLastFlag(1);
        status = AppendTo(stream, write);
    }
    return status;
}

CompilerStatus VertexProgramTranslator::EmitVertexEpilogue(IRInstructionStream* stream,
                                                           CompilerStatus status) {
    uint32_t n = ClipDistancesInHeader() ? 4 : 2;
    status = EmitVertexHeader(stream);
    ILOutputTable* outputs = OutputTable();
    const bool skipPosition = AllowsPositionLast() && outputs != nullptr && positionRegister >= 0 &&
                              static_cast<uint32_t>(positionRegister) == outputs->highest;
    if (outputs != nullptr && outputs->GetCount() != 0)
        for (uint32_t r = 0; r <= outputs->highest && StatusSucceeded(status); ++r) {
            if (!outputs->Contains(r)) continue;
            if (skipPosition && static_cast<int32_t>(r) == positionRegister) continue;
            ++n;
            status = LoadRegisterToOutputSlot(stream, 3, r, r);
        }
    // Colour clamp of the fixed-function and assembly producers.
    if (StatusSucceeded(status) && key != nullptr && (key->vertexKeyFlags & 2) != 0 &&
        ClientMode() == 2 && outputs != nullptr && outputs->GetCount() != 0)
        for (uint32_t r = 0; r <= outputs->highest && StatusSucceeded(status); ++r) {
            if (!outputs->Contains(r)) continue;
            bool colour = false;
            for (uint32_t c = 0; c < 4; ++c)
                colour = colour || (((outputs->GetComponentMask12(r) >> c) & 1) != 0 &&
                                    ILUsageIsColour(outputs->GetComponentUsage12(r, c)));
            if (!colour) continue;
            IRInstruction* i = Kind8(stream, 132, dispatchWidth, layout->names.operandSizeClass,
                                     false, platform, &status);
            if (i == nullptr) break;
            Reg(i->Destination(0), OutputSlot(r), kFullWriteMask);
            i->Destination(0).subRegister |= kOperandSaturate;
            Reg(i->Source(0), OutputSlot(r), kIdentitySwizzle);
            status = AppendTo(stream, i);
        }
    if (StatusSucceeded(status)) status = EmitVertexOutputWrites(n, stream);
    if (StatusSucceeded(status) && HasOption(TranslatorOption::kEndMarker)) {
        IRInstruction* i = Kind0(stream, 40, dispatchWidth, 1, platform, &status);
        if (i == nullptr) return status;
        Reg(i->Source(0), 0, kIdentitySwizzle);
        static_cast<Kind0Instruction*>(i)->SetMarkFlag(1);
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus VertexProgramTranslator::EmitEndFunctionHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status;
    IRInstruction* i = Kind0(stream, 29, dispatchWidth, n.operandSizeClass, platform, &status);
    if (i == nullptr) return status;
    Reg(i->Destination(0), n.outputSlotCount >= 2 ? OutputSlot(1) : 0, kFullWriteMask);
    Reg(i->Source(0), layout->Checked(n.endFunctionSourceRegister), kIdentitySwizzle);
    status = AppendTo(stream, i);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* z = Kind8(stream, 166, dispatchWidth, 1, false, platform, &status);
    if (z == nullptr) return status;
    const uint32_t header = layout->Checked(n.vertexHeaderRegisters[1]);
    Reg(z->Destination(0), header, 0x4);
    Reg(z->Source(0), header, ReplicatedSelect(3));
    Reg(z->Source(1), n.outputSlotCount >= 2 ? OutputSlot(1) : 0, ReplicatedSelect(2));
    return AppendTo(stream, z);
}

// ---- Factory ----

CompilerStatus CreateVertexProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                             BackEndProgram* program,
                                             const VertexTranslatorLimits* limits,
                                             const VertexTranslatorKey* key, RegisterLayout* layout,
                                             CompilerPlatformRecord platform,
                                             VertexProgramTranslator** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family < 9 || family > 12) return kStatusFailed;
    VertexProgramTranslator* t = new (std::nothrow)
        VertexProgramTranslatorImpl(context, dispatchWidth, program, limits, key, platform, layout);
    return FinishTranslatorFactory(t, out, ReleaseVertexProgramTranslator);
}

void ReleaseVertexProgramTranslator(VertexProgramTranslator** holder) {
    VertexProgramTranslator* t = *holder;
    *holder = nullptr;
    if (t == nullptr) return;
    if (t->referenceCount == 1) t->FreeClipPairs();
    ILTranslator* root = t;
    ILTranslator::Release(&root);
}
