#include "compiler/translate/program/tess_eval_program_translator.h"

#include <cassert>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/program/patch_entry_layout.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

using v4::Dst;
using v4::Src;

namespace {

// Registers per entry-buffer write message, header included.
constexpr uint32_t kMessageRegisters = 15;

// The message mode of this program type's entry-buffer messages.
constexpr uint32_t kEntryMode = 2;
constexpr uint32_t kUsageClipDistance = 20;

}  // namespace

TessEvalProgramTranslator::TessEvalProgramTranslator(
    BackendContext* context, uint32_t dispatchWidth, const VertexTranslatorLimits* limits,
    RegisterLayout* layout, BackEndProgram* program, const TessEvalClipState* clipState,
    CompilerPlatformRecord platform, uint8_t pull)
    : DeclaredResourceAnswers(context, dispatchWidth, program, layout, platform),
      clipState(clipState),
      pull(pull) {
    clipPairCapacity = limits != nullptr ? limits->clipLimit : 0;
}

TessEvalProgramTranslator::~TessEvalProgramTranslator() = default;

// ---- Root operations ----

bool TessEvalProgramTranslator::IsMainFunction() {
    return program == nullptr || currentUnit == program->GetFirstCodeUnit();
}

CompilerStatus TessEvalProgramTranslator::AllocateLabel(uint32_t* label) {
    return labels.Take(label);
}

uint32_t TessEvalProgramTranslator::GetStageValue() {
    if (clipState != nullptr && (clipState->options & 0x3F) != 0 && program != nullptr &&
        ClientMode() == 2)
        return clipState->options & 0x3Fu;
    const TessEvalStageProperties* stage =
        program != nullptr && program->GetProgramType() == kProgramTessEval
            ? static_cast<BackEndTessEvalProgram*>(program)->GetStageProperties()
            : nullptr;
    return stage != nullptr ? stage->patchVertexCount : 0;
}

// ---- Life cycle and translation ----

CompilerStatus TessEvalProgramTranslator::Initialize() {
    CompilerStatus status = CreateSubTranslator(kProgramTessEval);
    if (!StatusSucceeded(status)) return status;
    if (!StatusSucceeded(AllocateClipPairs())) status = (status | kStatusOutOfMemory) & ~1u;
    return status;
}

CompilerStatus TessEvalProgramTranslator::TranslateProgram(ILCodeUnit* unit,
                                                           IRInstructionStream* stream) {
    return TranslateUnit(
        unit, stream, [this](IRInstructionStream* s) { return EmitPrologue(s); },
        [this](IRInstructionStream* s, CompilerStatus) { return EmitVertexOutputs(s); });
}

CompilerStatus TessEvalProgramTranslator::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream* stream) {
    ILInstruction* instruction = nullptr;
    if (list != nullptr && list->At(index, &instruction) && instruction != nullptr &&
        stream != nullptr)
        stream->currentILInstructionId = instruction->GetId();
    return vec4 != nullptr ? vec4->TranslateInstruction(index, list, stream) : kStatusFailed;
}

uint32_t TessEvalProgramTranslator::StagingRegister(uint32_t i) const {
    return i < kStagingSlots ? OutputSlot(i) : 0;
}

// ---- Prologue ----

CompilerStatus TessEvalProgramTranslator::EmitInputReadHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t header = layout->Checked(n.tessEval.readHeader);
    Vec4Emitter e{stream, platform};
    e.CopyAllChannels(8, n.registersPerComponent, header, layout->Checked(n.tessEval.payload[0]));
    if (IRInstruction* i = e.Kind8(132, 2)) {
        Dst(i->Destination(0), header, 0x3);
        Src(i->Source(0), layout->Checked(n.tessEval.payload[1]), 0xFF);
        // The half-broadcast: both halves read the half the sub-register names.
        i->Source(0).SetHalf(true);
        i->Source(0).flags |= kOperandReplicated;
        i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 5, 8, 24, 255);
    return e.status;
}

CompilerStatus TessEvalProgramTranslator::EmitPrologue(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    // 0. The sampler and scratch messages take the indirect base as their
    // header: it starts as a copy of the dispatch header.
    Vec4Emitter copy{stream, platform};
    copy.CopyAllChannels(8, 1, layout->Checked(n.vec4.indirectBase),
                         layout->Checked(n.tessEval.payload[0]));
    if (!StatusSucceeded(copy.status)) return copy.status;
    // 1. Mode prologue and the body translator's program-mode operations.
    CompilerStatus status = EmitModePrologue(program, nullptr, 0, 0, stream);
    if (StatusSucceeded(status) && vec4 != nullptr)
        status = vec4->EmitProgramEntryOp(program, stream);
    if (!StatusSucceeded(status)) return status;
    // 2. Position, point size and clip items.
    ScanOutputDeclarations();
    // 3-4. Every declared output starts as (0, 0, 0, 1).
    Vec4Emitter e{stream, platform};
    const uint32_t defaults = layout->Checked(n.tessEval.defaultOutput);
    if (IRInstruction* i = e.Kind8(119, dispatchWidth)) {
        const float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        uint32_t packed = 0;
        PackVectorFloatImmediate(&packed, values);
        Dst(i->Destination(0), defaults, kFullWriteMask);
        SetImmediate(i->Source(0), packed);
        e.Append(i);
    }
    ILOutputTable* outputs = OutputTable();
    if (outputs != nullptr && outputs->GetCount() != 0)
        for (uint32_t r = 0; r <= outputs->highest && StatusSucceeded(e.status); ++r) {
            if (!outputs->Contains(r)) continue;
            if (IRInstruction* i = e.Move(dispatchWidth)) {
                Dst(i->Destination(0), OutputRegister(r), kFullWriteMask);
                Src(i->Source(0), defaults);
                e.Append(i);
            }
        }
    if (!StatusSucceeded(e.status)) return e.status;
    // 5. The read header when inputs are read from the entry buffer.
    const TessEvalStageProperties* stage =
        program != nullptr && program->GetProgramType() == kProgramTessEval
            ? static_cast<BackEndTessEvalProgram*>(program)->GetStageProperties()
            : nullptr;
    const bool indexablePatch =
        stage != nullptr && stage->patchInputs != nullptr && stage->patchInputs->IsIndexable();
    if (pull != 0 || indexablePatch) e.status = EmitInputReadHeader(stream);
    // 6. The write header from the dispatch header.
    const uint32_t payload0 = layout->Checked(n.tessEval.payload[0]);
    const uint32_t payload1 = layout->Checked(n.tessEval.payload[1]);
    e.CopyAllChannels(8, 1, layout->Checked(n.headerRegister), payload0);
    // 7. The value of IL register type 10: w of the second payload register.
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set != nullptr && set->allowsType10 != 0)
        if (IRInstruction* i = e.Kind8(132, 8)) {
            Dst(i->Destination(0), layout->Checked(n.vec4.type10Register), kFullWriteMask);
            Src(i->Source(0), payload1, 0xFF);
            i->Source(0).subRegister = 4;
            // The half-broadcast: both halves read the half the sub-register names.
            i->Source(0).SetHalf(true);
            i->Source(0).flags |= kOperandReplicated;
            e.Append(i);
        }
    // 8. The payload copy.
    e.CopyAllChannels(8, 1, layout->Checked(n.tessEval.payloadCopy), payload1);
    // 9. The address register's own register-file address.
    if (StatusSucceeded(e.status))
        e.status = EmitCallRegisterAddress(stream, layout, dispatchWidth, platform);
    if (!StatusSucceeded(e.status)) return e.status;
    // 10-11. The index maps.
    return EmitIndexMaps(stream);
}

// ---- Input fetch ----

CompilerStatus TessEvalProgramTranslator::LowerInstructionD(uint8_t control,
                                                            const ILInstruction* il,
                                                            uint32_t source, uint8_t,
                                                            IRInstructionStream* stream) {
    InputAddress address;
    CompilerStatus status = DecodeInputAddress(control, il, source, &address, stream);
    if (!StatusSucceeded(status)) return status;
    status = EmitInputRead(0, 1, address, stream);
    // The body translator reads the source from its own staging register of
    // the source, not from the output staging list.
    Vec4Emitter e{stream, platform, status};
    if (IRInstruction* i = e.Move(dispatchWidth)) {
        Dst(i->Destination(0), SourceStagingRegister(source), kFullWriteMask);
        Src(i->Source(0), layout->Checked(layout->names.tessEval.readResponse));
        i->flags = control;
        e.Append(i);
    }
    return e.status;
}

CompilerStatus TessEvalProgramTranslator::EmitInputRead(uint8_t byteC, uint8_t perSlot,
                                                        const InputAddress& a,
                                                        IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t patchBound = PatchConstantBound();
    const uint32_t stride = (GetInputUsageValue() + 2) & ~1u;
    uint32_t offset = a.patchConstant ? PatchConstantSlot(0) : ControlPointAreaSlot(patchBound);
    if (!a.vertexRelative) offset += a.vertexConstant * stride;
    if (!a.registerRelative) offset += a.registerIndex;
    const uint32_t header = layout->Checked(n.tessEval.readHeader);
    Vec4Emitter e{stream, platform};
    // A relative read puts each vertex's offset into header words 3 and 4;
    // any other read clears them (the header copies the payload's, which
    // hold the offsets of the vertex writes).
    if ((a.registerRelative || a.vertexRelative) && perSlot != 0) {
        e.status = EmitInputReadAddress(false, a, stream);
    } else {
        e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 3, 0, 32, 0);
        e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 4, 0, 32, 0);
    }
    if (!StatusSucceeded(e.status)) return e.status;
    ReturnBufferMessage message;
    message.messageOffset = offset;
    message.layout = kEntryMode;
    message.slotOffset = perSlot;
    message.sideEffect = byteC;
    Kind13Instruction* read = nullptr;
    const CompilerStatus status = CreateKind13Instruction(stream->arena, kIROpcodeEntryRead,
                                                          static_cast<uint8_t>(dispatchWidth), 1, 1,
                                                          message, &read, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    Src(read->Source(0), header);
    Dst(read->Destination(0), layout->Checked(n.tessEval.readResponse), kFullWriteMask);
    return AppendTo(stream, read);
}

uint32_t TessEvalProgramTranslator::PatchConstantBound() {
    const TessEvalStageProperties* stage =
        program != nullptr && program->GetProgramType() == kProgramTessEval
            ? static_cast<BackEndTessEvalProgram*>(program)->GetStageProperties()
            : nullptr;
    const ILInputTable* patch = stage != nullptr ? stage->patchInputs : nullptr;
    return patch != nullptr && patch->GetCount() != 0 ? patch->highest : 0;
}

CompilerStatus TessEvalProgramTranslator::EmitInputReadAddress(bool skip, const InputAddress& a,
                                                               IRInstructionStream* stream) {
    if (skip) return kStatusOk;
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t vertex = layout->Checked(n.tessEval.vertexIndexAddress);
    const uint32_t response = layout->Checked(n.tessEval.readResponse);
    const uint32_t header = layout->Checked(n.tessEval.readHeader);
    Vec4Emitter e{stream, platform};
    // destination.x = source (channel byte) + second.
    auto add = [&](uint32_t opcode, uint32_t size, uint32_t dst, uint32_t src, uint8_t channel,
                   bool immediate, uint32_t second, bool allChannels) {
        IRInstruction* i = e.Kind8(opcode, 8, size);
        if (i == nullptr) return;
        Dst(i->Destination(0), dst, 0x1);
        Src(i->Source(0), src, channel);
        if (immediate)
            SetImmediate(i->Source(1), second);
        else
            Src(i->Source(1), second);
        if (allChannels) i->flags |= kInstructionAllChannels;
        e.Append(i);
    };
    if (a.vertexRelative) {
        add(168, 1, vertex, vertex, a.vertexSelector, true, a.vertexConstant, false);
        // The vertex index stays below the patch's control point count.
        const uint32_t points = GetStageValue();
        e.Clamp(8, vertex, 0x1, 0x00, points != 0 ? points - 1 : 0);
        // Scaled by the per-vertex stride.
        add(153, n.registersPerComponent, a.registerRelative ? vertex : response, vertex,
            kIdentitySwizzle, true, (GetInputUsageValue() + 2) & ~1u, true);
    }
    if (a.registerRelative) {
        add(168, 1, response, response, a.registerSelector, true, a.registerIndex, false);
        // The register index stays inside the table it reads.
        e.Clamp(8, response, 0x1, 0x00,
                a.patchConstant ? PatchConstantBound() : GetInputUsageValue());
        if (a.vertexRelative)
            add(168, 1, response, response, kIdentitySwizzle, false, vertex, false);
    }
    // The per-slot offsets of the thread's two vertices.
    e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 3, 0, 32, 0, 0, response);
    e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 4, 0, 32, 0, 1, response);
    return e.status;
}

// ---- Output write ----

CompilerStatus TessEvalProgramTranslator::CopyRegisterToStaging(IRInstructionStream* stream,
                                                                uint32_t type, uint32_t reg,
                                                                uint32_t staging) {
    return CopyToOutputSlot(stream, type, reg, staging);
}

CompilerStatus TessEvalProgramTranslator::EmitPositionToSlot(IRInstructionStream* stream,
                                                             uint32_t type, uint32_t reg) {
    Vec4Emitter e{stream, platform, CopyRegisterToStaging(stream, type, reg, 0)};
    if (IRInstruction* i = e.Kind8(132, 8)) {
        Dst(i->Destination(0), layout->Checked(layout->names.vertexHeaderRegisters[1]),
            kFullWriteMask);
        Src(i->Source(0), StagingRegister(0), kIdentitySwizzle);
        e.Append(i);
    }
    return e.status;
}

CompilerStatus TessEvalProgramTranslator::EmitPointSizeToHeader(IRInstructionStream* stream,
                                                                uint32_t type, uint32_t reg,
                                                                uint32_t component) {
    return PointSizeToVertexHeader(stream, type, reg, component);
}

CompilerStatus TessEvalProgramTranslator::EmitUserClipDistances(IRInstructionStream* stream) {
    return EmitUserPlaneDistances(stream, clipState != nullptr ? clipState->clipPlaneMask : 0,
                                  clipPairCapacity, layout->names.registersPerComponent, true);
}

CompilerStatus TessEvalProgramTranslator::EmitShaderClipDistances(IRInstructionStream* stream) {
    return EmitClipPairDistances(stream);
}

CompilerStatus TessEvalProgramTranslator::EmitVertexHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    Vec4Emitter e{stream, platform};
    e.Clear(dispatchWidth, layout->Checked(n.vertexHeaderRegisters[0]), kFullWriteMask, 0);
    e.Clear(dispatchWidth, layout->Checked(n.vertexHeaderRegisters[1]), kFullWriteMask, 0);
    if (StatusSucceeded(e.status) && positionRegister >= 0)
        e.status = EmitPositionToSlot(stream, 3, static_cast<uint32_t>(positionRegister));
    if (StatusSucceeded(e.status) && pointSizeRegister >= 0)
        e.status = EmitPointSizeToHeader(stream, 3, static_cast<uint32_t>(pointSizeRegister),
                                         static_cast<uint32_t>(pointSizeComponent));
    if (StatusSucceeded(e.status) && ClipDistancesInHeader()) {
        e.Clear(dispatchWidth, layout->Checked(n.clipDistanceRegisters[0]), kFullWriteMask, 0);
        e.Clear(dispatchWidth, layout->Checked(n.clipDistanceRegisters[1]), kFullWriteMask, 0);
        // A program that writes gl_ClipDistance clips at its own distances;
        // the others get the distances to the enabled planes.
        if (StatusSucceeded(e.status))
            e.status = clipState != nullptr && clipState->clipPlaneMask != 0 && clipPairCount == 0
                           ? EmitUserClipDistances(stream)
                           : EmitShaderClipDistances(stream);
    }
    return e.status;
}

CompilerStatus TessEvalProgramTranslator::EmitVertexOutputs(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t header = layout->Checked(n.headerRegister);
    ILOutputTable* outputs = OutputTable();
    const uint32_t declared = outputs != nullptr ? outputs->GetCount() : 0;
    // The write offsets below hold while the entry takes at most three
    // messages; the output table holds 32 registers.
    assert(declared <= 38);
    Vec4Emitter e{stream, platform, EmitVertexHeader(stream)};
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 3, 0, 32, 0);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 4, 0, 32, 0);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 5, 8, 24, 255);
    const bool clip = ClipDistancesInHeader();
    const bool clipThroughPlanes = clipState != nullptr && clipState->clipPlaneMask != 0;
    const bool clampColours =
        clipState != nullptr && (clipState->options & 0x40) != 0 && ClientMode() == 2;
    uint32_t remaining = declared + (clip ? 5 : 3);
    uint32_t offset = 0;
    uint32_t sent = 0;
    uint32_t next = 0;
    bool first = true;
    while (remaining > 0 && StatusSucceeded(e.status)) {
        const uint32_t m = remaining < kMessageRegisters ? remaining : kMessageRegisters;
        remaining -= m;
        const bool last = remaining == 0;
        if (last) {
            e.status = EmitModeEpilogue(program, nullptr, 0, stream);
            if (!StatusSucceeded(e.status)) break;
        } else {
            // The next message repeats the header.
            ++remaining;
        }
        ReturnBufferMessage message;
        message.messageOffset = offset;
        message.layout = kEntryMode;
        message.slotOffset = 1;
        message.endOfThread = last ? 1 : 0;
        Kind13Instruction* write = nullptr;
        e.status = CreateKind13Instruction(stream->arena, kIROpcodeEntryWrite,
                                           static_cast<uint8_t>(dispatchWidth), m, 0, message,
                                           &write, platform);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        uint32_t s = 0;
        auto put = [&](uint32_t reg) {
            if (s < m) SetRegisterOperand(write->Source(s++), reg);
        };
        put(header);
        if (first) {
            put(layout->Checked(n.vertexHeaderRegisters[0]));
            put(layout->Checked(n.vertexHeaderRegisters[1]));
            if (clip) {
                put(layout->Checked(n.clipDistanceRegisters[0]));
                put(layout->Checked(n.clipDistanceRegisters[1]));
            }
        }
        if (m != 1) {
            bool clipSeen = false;
            for (; outputs != nullptr && declared != 0 && next <= outputs->highest && s < m &&
                   StatusSucceeded(e.status);
                 ++next) {
                if (!outputs->Contains(next)) continue;
                uint32_t reg = StagingRegister(next);
                if (clipThroughPlanes &&
                    outputs->GetComponentUsage12(next, 0) == kUsageClipDistance) {
                    reg = layout->Checked(n.clipDistanceRegisters[clipSeen ? 1 : 0]);
                    clipSeen = true;
                }
                e.status = CopyRegisterToStaging(stream, 3, next, next);
                if (!StatusSucceeded(e.status)) break;
                put(reg);
                bool colour = false;
                for (uint32_t c = 0; c < 4; ++c)
                    colour = colour || ILUsageIsColour(outputs->GetComponentUsage12(next, c));
                if (clampColours && colour)
                    if (IRInstruction* i = e.Kind8(132, dispatchWidth, n.registersPerComponent)) {
                        Dst(i->Destination(0), StagingRegister(next), kFullWriteMask);
                        i->Destination(0).subRegister |= kOperandSaturate;
                        Src(i->Source(0), StagingRegister(next), kIdentitySwizzle);
                        e.Append(i);
                    }
            }
            sent += m;
            offset = ((sent + 1) >> 1) - 1;
        }
        if (!StatusSucceeded(e.status)) {
            IRInstruction* unsent = write;
            ReleaseInstructionReference(&unsent);
            return e.status;
        }
        e.Append(write);
        first = false;
    }
    return e.status;
}

// ---- Factory ----

CompilerStatus CreateTessEvalProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               const VertexTranslatorLimits* limits,
                                               RegisterLayout* layout, BackEndProgram* program,
                                               const TessEvalClipState* clipState,
                                               CompilerPlatformRecord platform,
                                               TessEvalProgramTranslator** out, uint8_t pull) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 9 && family != 10) return kStatusFailed;
    TessEvalProgramTranslator* t = new (std::nothrow) TessEvalProgramTranslator(
        context, dispatchWidth, limits, layout, program, clipState, platform, pull);
    return FinishTranslatorFactory(t, out, ReleaseTessEvalProgramTranslator);
}

void ReleaseTessEvalProgramTranslator(TessEvalProgramTranslator** holder) {
    TessEvalProgramTranslator* t = *holder;
    *holder = nullptr;
    if (t == nullptr) return;
    t->FreeClipPairs();
    ILTranslator* root = t;
    ILTranslator::Release(&root);
}
