#include "compiler/translate/program/geometry_program_translator_impl.h"

#include <new>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_geometry_control.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/native/register_array_instructions.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/vec4_instruction_translator.h"

namespace {

constexpr uint32_t kUsagePosition = 1;
constexpr uint32_t kUsagePointSize = 8;
constexpr uint32_t kUsageHeaderFirst = 23;
constexpr uint32_t kUsageHeaderSecond = 24;
constexpr uint32_t kMaxClipRegisters = 2;
constexpr uint32_t kCompareEqual = 2;
constexpr uint32_t kCompareGreaterEqual = 3;
constexpr uint32_t kCompareLess = 4;
constexpr uint32_t kCompareNotEqual = 5;
constexpr uint32_t kMessageRegisters = 14;
constexpr uint32_t kControlDataRegisters = 16;
static_assert(GeometryProgramTranslatorImpl::kStaticControlWords == 4 * kControlDataRegisters);
constexpr uint32_t kStaticCutBits = GeometryProgramTranslatorImpl::kStaticControlWords * 32;

constexpr uint32_t kPrimitiveTriangles = 2;
constexpr uint32_t kPrimitiveTrianglesAdjacency = 4;
// A cut after every third vertex: bit 3k + 2 of the control data.
constexpr uint32_t kCutPattern[3] = {0x24924924, 0x49249249, 0x92492492};

const GeometryStageProperties* Stage(BackEndProgram* program) {
    return program != nullptr && program->GetProgramType() == kProgramGeometry
               ? static_cast<BackEndGeometryProgram*>(program)->GetStageProperties()
               : nullptr;
}

// Names the operand's register, keeping the span the instruction's set-up
// gave it (a single register when it gave none).
void SetKeepingSpan(IROperand& o, uint32_t reg, uint8_t channel) {
    SetRegisterOperand(o, reg, channel, o.registerCount != 0 ? o.registerCount : 1);
}

}  // namespace

GeometryProgramTranslatorImpl::GeometryProgramTranslatorImpl(
    BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
    const uint32_t* limits, const GeometryClipKey* clipKey, RegisterLayout* layout,
    CompilerPlatformRecord platform, uint8_t scanFlag, uint32_t countingMode, uint32_t streamWord,
    uint32_t cutWord, uint32_t maximumVertices, uint32_t wideFlag, uint32_t inputMode)
    : DeclaredResourceAnswers(context, dispatchWidth, program, nullptr, limits, platform, clipKey,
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
    return labels.Take(label);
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

// The vertex header and position slots are written from the program's
// position output whenever it has one: the clipper reads the position from
// them, also for the client whose flag lets a program go without one.
bool GeometryProgramTranslatorImpl::WritesVertexHeader() const {
    return scanFlag != 0 && (clientFlag == 0 || positionFound != 0);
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
    // Control data is held in at most 16 registers (64 static words): a
    // larger maximum vertex count is refused.
    if (2 * controlDataUnits > kControlDataRegisters && StatusSucceeded(status))
        status = kStatusFailed;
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

// ---- Prologue ----

bool GeometryProgramTranslatorImpl::ReordersInputs() {
    if (program == nullptr || ClientMode() != 2 || !HasOption(TranslatorOption::kTriangleReorder))
        return false;
    const ILInputTable* inputs = InputTable();
    const bool a = wideFlag == 0 && ((inputs != nullptr && inputs->IsIndexable()) ||
                                     program->GetIndexedInputFlag() != 0);
    if (inputMode == 1 || (wideFlag != 1 && !a)) return false;
    const GeometryStageProperties* stage = Stage(program);
    const uint32_t kind = stage != nullptr ? stage->inputPrimitive : 0;
    return kind == kPrimitiveTriangles || kind == kPrimitiveTrianglesAdjacency;
}

CompilerStatus GeometryProgramTranslatorImpl::PairWhenNarrow(IRInstructionStream* stream,
                                                             uint32_t reg) {
    return JoinWhenNarrow(stream, reg, layout->Checked(reg + 1));
}

CompilerStatus GeometryProgramTranslatorImpl::JoinWhenNarrow(IRInstructionStream* stream,
                                                             uint32_t reg, uint32_t next) {
    if (wideFlag != 0) return kStatusOk;
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind1Instruction(
        stream->arena, 47, static_cast<uint8_t>(dispatchWidth), 1, 2, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(i->Destination(0), reg, kFullWriteMask);
    v4::Src(i->Source(0), reg);
    v4::Src(i->Source(1), next);
    return AppendTo(stream, i);
}

CompilerStatus GeometryProgramTranslatorImpl::SplitWhenNarrow(IRInstructionStream* stream,
                                                              uint32_t reg, uint32_t next) {
    if (wideFlag != 0) return kStatusOk;
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind2Instruction(
        stream->arena, 50, static_cast<uint8_t>(dispatchWidth), 2, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(i->Source(0), reg, kIdentitySwizzle, 2);
    if (i->destinationCount > 0) SetRegisterOperand(i->Destination(0), reg, kFullWriteMask);
    if (i->destinationCount > 1) SetRegisterOperand(i->Destination(1), next, kFullWriteMask);
    return AppendTo(stream, i);
}

CompilerStatus GeometryProgramTranslatorImpl::EmitPrologue(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const TranslatorRegisterNames::Geometry& g = n.geometry;
    // 1. Mode prologue and the body translator's program-mode operations.
    CompilerStatus status = EmitModePrologue(program, nullptr, 0, 0, stream);
    if (StatusSucceeded(status) && vec4 != nullptr)
        status = vec4->EmitProgramEntryOp(program, stream);
    // 2. The reorder of rotated triangles.
    const bool reorder = StatusSucceeded(status) && ReordersInputs();
    if (!StatusSucceeded(status)) return status;
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    const uint32_t payload0 = layout->Checked(g.payload[0]);
    // 3. The register-type-10 value: x of the second payload register.
    const ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if ((set != nullptr && set->allowsType10 != 0) || reorder)
        if (IRInstruction* i = e.Kind8(132, dispatchWidth)) {
            v4::Dst(i->Destination(0), layout->Checked(n.vec4.type10Register), kFullWriteMask);
            v4::Src(i->Source(0), layout->Checked(g.payload[1]), 0x00);
            e.Append(i);
        }
    // The indirect base keeps a copy of the dispatch header: the sampler and
    // scratch messages take it as their header, and the invocation id is
    // read from bits 27-31 of its dwords 0 and 1, which the headers built
    // below change.
    if (StatusSucceeded(e.status)) {
        const uint32_t base = layout->Checked(n.vec4.indirectBase);
        e.status = PairWhenNarrow(stream, base);
        e.CopyAllChannels(8, n.registersPerComponent, base, payload0);
    }
    // 4-5. Every declared output starts as (0, 0, 0, 1).
    const float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t packed = 0;
    if (StatusSucceeded(e.status) && !PackVectorFloatImmediate(&packed, values))
        return kStatusFailed;
    const uint32_t defaults = layout->Checked(g.defaultOutput);
    auto setImmediate = [&](uint32_t opcode, uint32_t reg, uint8_t mask, uint32_t value) {
        if (IRInstruction* i = e.Kind8(opcode, dispatchWidth)) {
            v4::Dst(i->Destination(0), reg, mask);
            SetImmediate(i->Source(0), value);
            e.Append(i);
        }
    };
    setImmediate(119, defaults, kFullWriteMask, packed);
    const ILOutputTable* outputs = OutputTable();
    for (uint32_t r = 0; outputs != nullptr && outputs->GetCount() != 0 && r <= outputs->highest;
         ++r)
        if (outputs->Contains(r)) setImmediate(119, OutputRegister(r), kFullWriteMask, packed);
    // 6. The second header and the entry field of input mode 1.
    const GeometryStageProperties* stage = Stage(program);
    if (StatusSucceeded(e.status) && inputMode == 1 && stage != nullptr &&
        stage->invocationCount > 1) {
        e.status = EmitSecondHeader(stream);
        if (StatusSucceeded(e.status)) e.status = EmitEntryFieldToCount(stream);
    }
    // 7. The reorder.
    if (StatusSucceeded(e.status) && reorder) e.status = EmitInputReorder(stream);
    // 8-9. The dispatch header's dword 2 cleared (its pair joined first when
    // 4 wide).
    if (StatusSucceeded(e.status)) e.status = PairWhenNarrow(stream, payload0);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, payload0, 2, 0, 32, 0);
    // 10-11. The write and read headers.
    if (StatusSucceeded(e.status)) e.status = EmitWriteHeader(stream);
    if (StatusSucceeded(e.status) && (inputMode == 1 || inputMode == 2))
        e.status = EmitReadHeader(stream);
    // 12. The vertex header and, with clip distances, their registers.
    if (StatusSucceeded(e.status) && scanFlag != 0) {
        e.status = ClearVertexHeader(stream);
        if (set != nullptr && set->clipDistancesInHeader != 0) {
            setImmediate(118, layout->Checked(n.clipDistanceRegisters[0]), kFullWriteMask, 0);
            setImmediate(118, layout->Checked(n.clipDistanceRegisters[1]), kFullWriteMask, 0);
        }
    }
    // 13-14. The vertex count register.
    const uint32_t count = layout->Checked(g.vertexCount);
    if (dynamicCounting != 0) setImmediate(118, count, 0x8, vertexWriteOffset);
    if (dynamicControlData != 0 || dynamicCounting != 0) setImmediate(118, count, 0x5, 0);
    // 15. The run-time control data starts at 0, joined into one value.
    if (dynamicControlData != 0 && controlDataMode != 0 && StatusSucceeded(e.status)) {
        const uint32_t registers = 2 * controlDataUnits;
        auto data = [&](uint32_t i) { return i < 16 ? layout->Checked(g.controlData[i]) : 0; };
        for (uint32_t i = 0; i < registers && StatusSucceeded(e.status); ++i) {
            setImmediate(118, data(i), kFullWriteMask, i + 1);
            if (IRInstruction* add = e.Kind8(152, dispatchWidth)) {
                v4::Dst(add->Destination(0), data(i), kFullWriteMask);
                v4::Src(add->Source(0), data(i));
                SetImmediate(add->Source(1), ~i);
                e.Append(add);
            }
        }
        if (StatusSucceeded(e.status)) {
            IRInstruction* join = nullptr;
            e.status =
                CreateKind1Instruction(stream->arena, 47, static_cast<uint8_t>(dispatchWidth), 1,
                                       registers, &join, platform);
            if (StatusSucceeded(e.status)) {
                v4::Dst(join->Destination(0), data(0), kFullWriteMask);
                for (uint32_t i = 0; i < registers && i < join->sourceCount; ++i)
                    v4::Src(join->Source(i), data(i));
                e.Append(join);
            } else {
                e.status &= ~1u;
            }
        }
        const uint32_t mask = layout->Checked(g.cutMask);
        setImmediate(118, mask, 0x1, 0x08040201);
        setImmediate(118, mask, 0x2, 0x80402010);
    }
    // 16. The address register's own register-file address.
    if (StatusSucceeded(e.status))
        e.status = EmitCallRegisterAddress(stream, layout, dispatchWidth, platform);
    if (!StatusSucceeded(e.status)) return e.status;
    // 17. The index maps: the pushed inputs keep every slot (see
    // QueryInputTable), so only the outputs need one.
    return EmitIndexMapsOf(nullptr, OutputTable(), stream);
}

// The payload pushes every slot of a vertex up to its highest input, the
// slots no input declares too: a vertex's inputs span highest + 1 slots.
uint32_t GeometryProgramTranslatorImpl::QueryInputTable(uint32_t, uint32_t) {
    const ILInputTable* t = InputTable();
    return t != nullptr && t->GetCount() != 0 ? t->highest + 1 : 0;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitWriteHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t header = layout->Checked(n.headerRegister);
    Vec4Emitter e{stream, platform, PairWhenNarrow(stream, header), wideFlag};
    e.CopyAllChannels(8, n.registersPerComponent, header, layout->Checked(n.geometry.payload[0]));
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 0, 27, 5, 0);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 1, 27, 5, 0);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 5, 8, 24, 255);
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitReadHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t header = layout->Checked(n.geometry.readHeader);
    Vec4Emitter e{stream, platform, PairWhenNarrow(stream, header), wideFlag};
    e.CopyAllChannels(8, n.registersPerComponent, header, layout->Checked(n.headerRegister));
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitSecondHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t header = layout->Checked(n.geometry.secondHeader);
    const uint32_t payload0 = layout->Checked(n.geometry.payload[0]);
    Vec4Emitter e{stream, platform, PairWhenNarrow(stream, header), wideFlag};
    e.CopyAllChannels(8, n.registersPerComponent, header, payload0);
    if (StatusSucceeded(e.status)) {
        Kind36Instruction* i = nullptr;
        e.status = CreateKind36Instruction(stream->arena, 724, 4, 1, &i, platform);
        if (StatusSucceeded(e.status)) {
            v4::Dst(i->Destination(0), header, 0x1);
            v4::Src(i->Source(0), payload0, 0xAA);
            e.Append(i);
        } else {
            e.status &= ~1u;
        }
    }
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 2, 0, 32, 0);
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitEntryFieldToCount(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t count = layout->Checked(n.geometry.vertexCount);
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    if (IRInstruction* i = e.Kind8(163, dispatchWidth)) {
        v4::Dst(i->Destination(0), count, 0x2);
        v4::Src(i->Source(0), layout->Checked(n.geometry.payload[0]), 0xAA);
        SetImmediate(i->Source(1), 21);
        e.Append(i);
    }
    if (IRInstruction* i = e.Kind8(159, dispatchWidth)) {
        v4::Dst(i->Destination(0), count, 0x2);
        v4::Src(i->Source(0), count);
        SetImmediate(i->Source(1), 0x3FF8);
        i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::ClearVertexHeader(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    e.Clear(dispatchWidth, layout->Checked(n.vertexHeaderRegisters[0]), kFullWriteMask, 0);
    e.Clear(dispatchWidth, layout->Checked(n.vertexHeaderRegisters[1]), kFullWriteMask, 0);
    return e.status;
}

uint32_t GeometryProgramTranslatorImpl::ReorderRegister(uint32_t o, uint32_t v, uint32_t declared,
                                                        uint32_t vertices) const {
    const TranslatorRegisterNames& n = layout->names;
    const ILInputTable* inputs = InputTable();
    const uint32_t bound = inputs != nullptr ? (inputs->highest + 1) * vertices : 0;
    const uint32_t wanted = o + v * declared;
    uint32_t seen = 0;
    for (uint32_t k = 0; n.ilInputRegisters != nullptr && k < n.ilInputCount && k < bound; ++k) {
        if (n.ilInputRegisters[k] == kTranslatorUnassigned) continue;
        if (seen++ == wanted) return layout->Checked(n.ilInputRegisters[k]);
    }
    return 0;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitInputReorder(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const GeometryStageProperties* stage = Stage(program);
    const bool adjacency =
        stage != nullptr && stage->inputPrimitive == kPrimitiveTrianglesAdjacency;
    const uint32_t temporaries[2] = {layout->Checked(n.geometry.readResponse),
                                     layout->Checked(n.geometry.address)};
    const uint32_t type10 = layout->Checked(n.vec4.type10Register);
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    auto logical = [&](uint32_t opcode, uint32_t dst, uint32_t src, bool immediate,
                       uint32_t value) {
        if (IRInstruction* i = e.Kind8(opcode, dispatchWidth)) {
            v4::Dst(i->Destination(0), dst, kFullWriteMask);
            v4::Src(i->Source(0), src, 0x00);
            if (immediate)
                SetImmediate(i->Source(1), value);
            else
                v4::Src(i->Source(1), value, 0x00);
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
    };
    // 1-4. A = (type-10 value & 1) | (the payload word's rotation field).
    logical(159, temporaries[0], type10, true, 1);
    if (StatusSucceeded(e.status)) {
        IRInstruction* i = nullptr;
        e.status = CreateKind0InstructionWithImplicitRead(
            stream->arena, 29, static_cast<uint8_t>(dispatchWidth), 1, 0, &i, platform);
        if (StatusSucceeded(e.status)) {
            const uint32_t word = n.geometry.payloadWord != kTranslatorUnassigned
                                      ? n.geometry.payloadWord
                                      : n.geometry.payload[0];
            v4::Dst(i->Destination(0), temporaries[1], kFullWriteMask);
            v4::Src(i->Source(0), layout->Checked(word));
            i->Source(0).subRegister = 2;
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        } else {
            e.status &= ~1u;
        }
    }
    logical(159, temporaries[1], temporaries[1], true, adjacency ? 0xC0000 : 0x50000);
    logical(160, temporaries[0], temporaries[0], false, temporaries[1]);
    if (!StatusSucceeded(e.status)) return e.status;
    // 5. Only rotated primitives are reordered.
    if (vec4 == nullptr) return kStatusFailed;
    CompilerStatus status = vec4->EmitCompare158AndIf(kCompareEqual, 0, temporaries[0],
                                                      adjacency ? 0xC0001 : 0x50001, stream);
    if (!StatusSucceeded(status)) return status;
    // 6. Every declared input rotated by c vertices.
    const ILInputTable* inputs = InputTable();
    const uint32_t declared = inputs != nullptr ? inputs->GetCount() : 0;
    const uint32_t vertices = adjacency ? 6 : 3;
    const uint32_t c = adjacency ? 2 : 1;
    auto move = [&](uint32_t dst, uint32_t src) {
        if (IRInstruction* i = e.Move(dispatchWidth)) {
            v4::Dst(i->Destination(0), dst, kFullWriteMask);
            v4::Src(i->Source(0), src);
            e.Append(i);
        }
    };
    for (uint32_t o = 0; o < declared && StatusSucceeded(e.status); ++o) {
        for (uint32_t t = 0; t < c; ++t)
            move(temporaries[t], ReorderRegister(o, vertices - c + t, declared, vertices));
        for (uint32_t v = vertices - 1; v >= c; --v)
            move(ReorderRegister(o, v, declared, vertices),
                 ReorderRegister(o, v - c, declared, vertices));
        for (uint32_t t = 0; t < c; ++t)
            move(ReorderRegister(o, t, declared, vertices), temporaries[t]);
    }
    if (!StatusSucceeded(e.status)) return e.status;
    // 7. The block closes.
    return vec4->EmitEndIf(stream);
}

// ---- Vertex emission ----

CompilerStatus GeometryProgramTranslatorImpl::EmitVertex(const ILInstruction* il,
                                                         IRInstructionStream* stream) {
    // A vertex past the compile-time maximum is not written.
    if (staticCounting != 0 && emittedVertices >= StageMaximumVertices()) return kStatusOk;
    CompilerStatus status = kStatusOk;
    // Without the jump at the maximum the run-time count can reach it: the
    // vertices after it are neither written, counted nor given a stream.
    const bool guarded = dynamicCounting != 0 && cutAtMaximum == 0;
    if (guarded)
        status = vec4 != nullptr
                     ? vec4->EmitCompare158AndIf(
                           kCompareLess, 0, layout->Checked(layout->names.geometry.vertexCount),
                           StageMaximumVertices(), stream)
                     : kStatusFailed;
    if (StatusSucceeded(status) && WritesVertexHeader())
        status = EmitGeometryHeader(stream, geometryPositionRegister);
    if (StatusSucceeded(status))
        status = singleOutput != 0 ? EmitSingleOutputVertex(stream) : EmitOutputVertex(stream);
    if (StatusSucceeded(status)) status = CountVertex(stream);
    if (StatusSucceeded(status) && controlDataMode == 2)
        status = SetStreamNumber(il->OpcodeArgument(), stream);
    if (StatusSucceeded(status) && guarded) status = vec4->EmitEndIf(stream);
    if (StatusSucceeded(status)) status = CheckVertexLimit(stream);
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitOutputVertex(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    uint32_t staged = 0;
    if (geometryPointSizeRegister >= 0)
        e.status =
            EmitPointSizeToHeader(stream, 3, static_cast<uint32_t>(geometryPointSizeRegister),
                                  static_cast<uint32_t>(geometryPointSizeComponent));
    auto move = [&](uint32_t from) {
        if (IRInstruction* i = e.Move(dispatchWidth)) {
            v4::Dst(i->Destination(0), Staging(staged), kFullWriteMask);
            v4::Src(i->Source(0), layout->Checked(from));
            e.Append(i);
        }
        ++staged;
    };
    if (scanFlag != 0 || (ClientMode() == 2 && clientFlag != 0)) {
        move(n.vertexHeaderRegisters[0]);
        move(n.vertexHeaderRegisters[1]);
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set != nullptr && set->clipDistancesInHeader != 0) {
            move(n.clipDistanceRegisters[0]);
            move(n.clipDistanceRegisters[1]);
        }
    }
    const ILOutputTable* outputs = OutputTable();
    const uint32_t highest = outputs != nullptr && outputs->GetCount() != 0 ? outputs->highest : 0;
    const bool clamp = clipKey != nullptr && ClientMode() == 2 && clipKey->clampColours != 0;
    const uint32_t perMessage = kMessageRegisters * n.registersPerComponent;
    for (uint32_t i = 0; outputs != nullptr && outputs->GetCount() != 0 && i <= highest &&
                         StatusSucceeded(e.status);
         ++i) {
        if (outputs->Contains(i)) {
            e.status = CopyRegisterToStaging(stream, 3, i, staged);
            bool colour = false;
            for (uint32_t c = 0; c < 4; ++c)
                colour = colour || ILUsageIsColour(outputs->GetComponentUsage12(i, c));
            if (clamp && colour)
                if (IRInstruction* s = e.Kind8(132, dispatchWidth)) {
                    v4::Dst(s->Destination(0), Staging(staged), kFullWriteMask, true);
                    v4::Src(s->Source(0), Staging(staged));
                    e.Append(s);
                }
            ++staged;
        }
        if ((staged == perMessage || i == highest) && StatusSucceeded(e.status)) {
            e.status = EmitOutputWrite(staged, 0, true, 0, false, stream);
            if (StatusSucceeded(e.status) && sizeNoted == 0)
                outputVertexSize += staged + (staged & 1);
            if (StatusSucceeded(e.status))
                e.status = AdvanceVertexOffset((staged + 1) >> 1, stream);
            staged = 0;
        }
    }
    sizeNoted = 1;
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitSingleOutputVertex(IRInstructionStream* stream) {
    const ILOutputTable* outputs = OutputTable();
    uint32_t first = 0;
    bool found = false;
    for (; outputs != nullptr && outputs->GetCount() != 0 && first <= outputs->highest; ++first)
        if (outputs->Contains(first)) {
            found = true;
            break;
        }
    if (!found) return kStatusOk;
    CompilerStatus status = CopyRegisterToStaging(stream, 3, first, 0);
    if (StatusSucceeded(status)) status = EmitSingleOutputWrite(false, stream);
    if (StatusSucceeded(status) && sizeNoted == 0) {
        outputVertexSize = 1;
        sizeNoted = 1;
    }
    if (StatusSucceeded(status)) status = AdvanceVertexOffset(1, stream);
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::SetupPerSlotOffsets(bool write, uint32_t* offset,
                                                                  uint8_t* perSlot,
                                                                  uint8_t selector,
                                                                  IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    uint32_t source = layout->Checked(n.geometry.vertexCount);
    uint8_t channel = 0xFF;
    if (write) {
        *perSlot = dynamicCounting != 0 ? 1 : 0;
        if (dynamicCounting == 0) *offset += vertexWriteOffset;
    } else if (*perSlot != 0) {
        source = layout->Checked(n.geometry.readResponse);
        channel = 0x00;
        if (IRInstruction* i = e.Kind8(168, dispatchWidth)) {
            v4::Dst(i->Destination(0), source, 0x1);
            v4::Src(i->Source(0), source, selector);
            SetImmediate(i->Source(1), *offset);
            e.Append(i);
        }
        // The register index stays inside the entry's input registers.
        e.Clamp(dispatchWidth, source, 0x1, 0x00, InputEntryBase() + GetInputUsageValue());
        *offset = 0;
    }
    if (*perSlot == 0 || !StatusSucceeded(e.status)) return e.status;
    const uint32_t header = layout->Checked(write ? n.headerRegister : n.geometry.readHeader);
    e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 3, 0, 32, 0, 0, source);
    if (StatusSucceeded(e.status) && channel != 0x00)
        stream->End()->previous->instruction->Source(1).channel = channel;
    if (wideFlag != 0) {
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 4, 0, 32, 0, 1, source);
        if (StatusSucceeded(e.status) && channel != 0x00)
            stream->End()->previous->instruction->Source(1).channel = channel;
    }
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::WriteVertexCountToHeader(
    IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t header = layout->Checked(n.headerRegister);
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    if (dynamicCounting == 0) {
        e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 2, 0, 32,
                      emittedVertices | (emittedVertices << 16));
        return e.status;
    }
    const uint32_t count = layout->Checked(n.geometry.vertexCount);
    e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 2, 0, 16, 0, 0, count);
    if (wideFlag != 0)
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 2, 16, 16, 0, 1, count);
    return e.status;
}

ReturnBufferMessage GeometryProgramTranslatorImpl::WriteMessage(uint32_t offset, uint8_t perSlot,
                                                                bool last) const {
    ReturnBufferMessage message;
    message.messageOffset = offset;
    message.layout = wideFlag;
    message.slotOffset = perSlot;
    message.endOfThread = last ? 1 : 0;
    message.sideEffect = last ? 1 : 0;
    return message;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitOutputWrite(uint32_t count, uint32_t offset,
                                                              bool perSlotRequest, uint32_t first,
                                                              bool last,
                                                              IRInstructionStream* stream) {
    uint8_t perSlot = 0;
    CompilerStatus status = kStatusOk;
    if (perSlotRequest) status = SetupPerSlotOffsets(true, &offset, &perSlot, 0xE4, stream);
    if (StatusSucceeded(status) && last) status = WriteVertexCountToHeader(stream);
    if (!StatusSucceeded(status)) return status;
    const ReturnBufferMessage message = WriteMessage(offset, perSlot, last);
    Kind13Instruction* write = nullptr;
    status = CreateKind13Instruction(stream->arena, kIROpcodeEntryWrite,
                                     static_cast<uint8_t>(dispatchWidth), count + 1, 0, message,
                                     &write, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(write->Source(0), layout->Checked(layout->names.headerRegister));
    for (uint32_t k = 0; k < count && k + 1 < write->sourceCount; ++k)
        SetRegisterOperand(write->Source(k + 1), Staging(first + k));
    return AppendTo(stream, write);
}

CompilerStatus GeometryProgramTranslatorImpl::EmitSingleOutputWrite(bool last,
                                                                    IRInstructionStream* stream) {
    uint32_t offset = 0;
    uint8_t perSlot = 0;
    CompilerStatus status = SetupPerSlotOffsets(true, &offset, &perSlot, 0xE4, stream);
    if (StatusSucceeded(status) && last) status = WriteVertexCountToHeader(stream);
    if (!StatusSucceeded(status)) return status;
    const ReturnBufferMessage message = WriteMessage(offset, perSlot, last);
    Kind13Instruction* write = nullptr;
    status = CreateKind13Instruction(stream->arena, kIROpcodeEntryWriteOne,
                                     static_cast<uint8_t>(dispatchWidth), 2, wideFlag == 0 ? 1 : 0,
                                     message, &write, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t header = layout->Checked(layout->names.headerRegister);
    SetRegisterOperand(write->Source(0), header);
    SetRegisterOperand(write->Source(1), Staging(0));
    if (wideFlag == 0 && write->destinationCount > 0)
        SetRegisterOperand(write->Destination(0), header, kFullWriteMask);
    return AppendTo(stream, write);
}

CompilerStatus GeometryProgramTranslatorImpl::CountVertex(IRInstructionStream* stream) {
    if (dynamicCounting == 0) {
        if (emittedVertices < StageMaximumVertices()) ++emittedVertices;
        return kStatusOk;
    }
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    const uint32_t count = layout->Checked(layout->names.geometry.vertexCount);
    if (IRInstruction* i = e.Kind8(152, dispatchWidth)) {
        v4::Dst(i->Destination(0), count, 0x1);
        v4::Src(i->Source(0), count);
        SetImmediate(i->Source(1), 1);
        e.Append(i);
    }
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::AdvanceVertexOffset(uint32_t n,
                                                                  IRInstructionStream* stream) {
    if (dynamicCounting == 0) {
        vertexWriteOffset += n;
        return kStatusOk;
    }
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    const uint32_t count = layout->Checked(layout->names.geometry.vertexCount);
    if (IRInstruction* i = e.Kind8(168, dispatchWidth)) {
        v4::Dst(i->Destination(0), count, 0x8);
        v4::Src(i->Source(0), count);
        SetImmediate(i->Source(1), n);
        e.Append(i);
    }
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::CheckVertexLimit(IRInstructionStream* stream) {
    const uint32_t maximum = StageMaximumVertices();
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const bool override = set != nullptr && set->vertexLimitOverride != 0;
    if (staticCounting != 0) {
        if (emittedVertices != maximum || override) return kStatusOk;
        const CompilerStatus status = EmitEpilogue(stream);
        epilogueDone = 1;
        return status;
    }
    if (dynamicCounting == 0 || cutAtMaximum == 0 || vec4 == nullptr) return kStatusOk;
    const uint32_t count = layout->Checked(layout->names.geometry.vertexCount);
    CompilerStatus status =
        vec4->EmitCompare158AndIf(kCompareGreaterEqual, 0, count, maximum, stream);
    if (StatusSucceeded(status)) status = EmitJump(endLabel, false, stream);
    if (StatusSucceeded(status)) status = vec4->EmitEndIf(stream);
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitJump(uint32_t label, bool useLabel,
                                                       IRInstructionStream* stream) {
    ControlFlowInstruction* jump = nullptr;
    const CompilerStatus status = CreateKind3InstructionSingle(
        stream->arena, 62, static_cast<uint8_t>(dispatchWidth), &jump, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (useLabel) {
        SetImmediate(jump->Source(0), label);
        SetImmediate(jump->Source(1), label);
    } else {
        SetImmediate(jump->Source(0), GetIfLabel());
        SetImmediate(jump->Source(1), !labels.breakLabels.IsEmpty() ? GetBreakLabel() : label);
    }
    return AppendTo(stream, jump);
}

CompilerStatus GeometryProgramTranslatorImpl::EndPrimitive(const ILInstruction* il,
                                                           IRInstructionStream* stream) {
    const GeometryStageProperties* stage = Stage(program);
    if (controlDataMode == 1)
        return stage != nullptr && stage->staticCutPattern != 0 ? kStatusOk : SetCutBit(stream);
    if (controlDataMode == 2 && il->Opcode() == 302)
        return SetStreamNumber(il->OpcodeArgument(), stream);
    return kStatusOk;
}

CompilerStatus GeometryProgramTranslatorImpl::SetCutBit(IRInstructionStream* stream) {
    if (dynamicControlData == 0) {
        // The static words cover 2,048 vertices.
        if (emittedVertices != 0 && emittedVertices - 1 < kStaticCutBits)
            staticControlData[(emittedVertices - 1) >> 5] |= 1u << ((emittedVertices - 1) & 31);
        return kStatusOk;
    }
    return EmitControlDataUpdate(1029, 0, stream);
}

CompilerStatus GeometryProgramTranslatorImpl::SetStreamNumber(uint32_t number,
                                                              IRInstructionStream* stream) {
    if (dynamicControlData == 0) {
        // Two bits per vertex: the static words cover 1,024 vertices.
        const uint32_t v = emittedVertices - 1;
        if (emittedVertices != 0 && (v >> 4) < kStaticControlWords)
            staticControlData[v >> 4] |= (number & 3) << (2 * (v & 15));
        return kStatusOk;
    }
    return EmitControlDataUpdate(1030, number, stream);
}

CompilerStatus GeometryProgramTranslatorImpl::EmitControlDataUpdate(uint32_t opcode,
                                                                    uint32_t number,
                                                                    IRInstructionStream* stream) {
    const TranslatorRegisterNames::Geometry& g = layout->names.geometry;
    const uint32_t count = layout->Checked(g.vertexCount);
    const uint32_t scratch = layout->Checked(g.defaultOutput);
    if (vec4 == nullptr) return kStatusFailed;
    CompilerStatus status = vec4->EmitCompare158AndIf(kCompareNotEqual, 0, count, 0, stream);
    if (!StatusSucceeded(status)) return status;
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    // The index of the last vertex emitted.
    if (IRInstruction* i = e.Kind8(168, dispatchWidth)) {
        v4::Dst(i->Destination(0), scratch, 0x1);
        v4::Src(i->Source(0), count, 0x00);
        SetImmediate(i->Source(1), 0xFFFFFFFF);
        e.Append(i);
    }
    if (StatusSucceeded(e.status)) {
        IRInstruction* update = nullptr;
        e.status =
            CreateKind46Instruction(stream->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                    2 * controlDataUnits, wideFlag, streamFlag, &update);
        if (StatusSucceeded(e.status)) {
            const uint32_t data = layout->Checked(g.controlData[0]);
            SetRegisterOperand(update->Source(0), data, kIdentitySwizzle,
                               static_cast<uint8_t>(2 * controlDataUnits));
            SetRegisterOperand(update->Source(1), scratch);
            if (opcode == 1029) {
                SetRegisterOperand(update->Source(2), layout->Checked(g.cutMask));
            } else {
                SetRegisterOperand(update->Source(2), layout->Checked(g.secondScratch));
                SetImmediate(update->Source(3), number);
            }
            SetRegisterOperand(update->Destination(0), data, kFullWriteMask,
                               static_cast<uint8_t>(2 * controlDataUnits));
            // The update's own scratch registers.
            if (update->destinationCount > 1) SetRegisterOperand(update->Destination(1), scratch);
            if (update->destinationCount > 2)
                SetRegisterOperand(update->Destination(2), layout->Checked(g.secondScratch));
            if (wideFlag != 0 && update->extraDestinationCount != 0)
                SetRegisterOperand(update->ExtraDestination(0), layout->Checked(g.wideModeRegister),
                                   kFullWriteMask);
            e.Append(update);
        } else {
            e.status &= ~1u;
        }
    }
    if (!StatusSucceeded(e.status)) return e.status;
    return vec4->EmitEndIf(stream);
}

// ---- Epilogue ----

CompilerStatus GeometryProgramTranslatorImpl::EmitEpilogue(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    // 1. The end label the jumps at the maximum go to.
    if (dynamicCounting != 0 && cutAtMaximum != 0) {
        status = EmitJump(endLabel, true, stream);
        if (StatusSucceeded(status))
            status = vec4 != nullptr ? vec4->EmitLabelAndKind33(endLabel, stream, wideFlag != 0)
                                     : kStatusFailed;
    }
    // 2-3. Pulled inputs released; the mode epilogue.
    if (StatusSucceeded(status) && inputMode == 1) status = ReleaseInputVertices(stream);
    if (StatusSucceeded(status)) status = EmitModeEpilogue(program, nullptr, 0, stream);
    // 4. A program that emitted no vertex emits one.
    const GeometryStageProperties* stage = Stage(program);
    const uint32_t outputKind = stage != nullptr ? stage->outputTopology : 0;
    const uint32_t count = layout->Checked(n.geometry.vertexCount);
    if (StatusSucceeded(status) && HasOption(TranslatorOption::kFinalVertex) &&
        controlDataMode == 1 && dynamicCounting != 0 && controlDataUnits != 0 && outputKind > 1) {
        status = vec4 != nullptr ? vec4->EmitCompare158AndIf(kCompareEqual, 0, count, 0, stream)
                                 : kStatusFailed;
        if (StatusSucceeded(status) && WritesVertexHeader())
            status = EmitGeometryHeader(stream, geometryPositionRegister);
        if (StatusSucceeded(status)) status = EmitOutputVertex(stream);
        if (StatusSucceeded(status)) status = CountVertex(stream);
        if (StatusSucceeded(status)) status = vec4->EmitEndIf(stream);
    }
    if (!StatusSucceeded(status)) return status;
    // 5-6. The write that ends the thread: the control data, or the header
    // alone with the vertex count (also for control data of no units, so
    // that the thread always ends).
    if (dynamicCounting != 0) QueryHook120();
    if (controlDataMode != 0 && controlDataUnits != 0) {
        status = WriteControlData(true, stream);
    } else {
        if (dynamicCounting != 0) HookNoOp121();
        status = EmitOutputWrite(0, 0, false, 0, true, stream);
    }
    // 7. The write header split again when dispatched 4 wide.
    if (StatusSucceeded(status)) {
        const uint32_t header = layout->Checked(n.headerRegister);
        status = SplitWhenNarrow(stream, header, layout->Checked(header + 1));
    }
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::WriteControlData(bool last,
                                                               IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t registers = 2 * controlDataUnits;
    Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
    if (dynamicControlData != 0) {
        IRInstruction* split = nullptr;
        e.status = CreateKind2Instruction(stream->arena, 49, static_cast<uint8_t>(dispatchWidth),
                                          registers, 1, &split, platform);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        SetRegisterOperand(split->Source(0), layout->Checked(n.geometry.controlData[0]),
                           kIdentitySwizzle, static_cast<uint8_t>(registers));
        for (uint32_t r = 0; r < registers && r < split->destinationCount; ++r)
            SetRegisterOperand(split->Destination(r), Staging(r), kFullWriteMask);
        e.Append(split);
    } else if (last && controlDataUnits != 0) {
        // Equal words of a register share one load.
        for (uint32_t r = 0; r < registers && StatusSucceeded(e.status); ++r) {
            uint32_t words[4];
            for (uint32_t j = 0; j < 4; ++j)
                words[j] = 4 * r + j < kStaticControlWords ? staticControlData[4 * r + j] : 0;
            uint8_t written = 0;
            for (uint32_t j = 0; j < 4; ++j) {
                if ((written >> j) & 1) continue;
                uint8_t mask = static_cast<uint8_t>(1u << j);
                for (uint32_t k = j + 1; k < 4; ++k)
                    if (((written >> k) & 1) == 0 && words[k] == words[j])
                        mask = static_cast<uint8_t>(mask | (1u << k));
                written = static_cast<uint8_t>(written | mask);
                if (IRInstruction* i = e.Kind8(118, dispatchWidth)) {
                    v4::Dst(i->Destination(0), Staging(r), mask);
                    SetImmediate(i->Source(0), words[j]);
                    e.Append(i);
                }
            }
        }
    }
    uint32_t offset = 0;
    const uint32_t perMessage = kMessageRegisters * n.registersPerComponent;
    for (uint32_t remaining = registers; remaining != 0 && StatusSucceeded(e.status);) {
        const uint32_t m = remaining < perMessage ? remaining : perMessage;
        remaining -= m;
        e.status = EmitOutputWrite(m, offset, false, 2 * offset, last && remaining == 0, stream);
        offset += m >> 1;
    }
    return e.status;
}

// ---- Input fetch ----

CompilerStatus GeometryProgramTranslatorImpl::ReleaseInputVertices(IRInstructionStream* stream) {
    const TranslatorRegisterNames::Geometry& g = layout->names.geometry;
    const GeometryStageProperties* stage = Stage(program);
    const uint32_t instances = stage != nullptr ? stage->invocationCount : 0;
    auto readAll = [&]() {
        CompilerStatus status = kStatusOk;
        for (uint32_t v = 0; v < g.inputHandleCount && StatusSucceeded(status); ++v)
            status = EmitInputVertexRead(1, false, 0xE4, 0, false, 0xE4, v, stream);
        return status;
    };
    if (instances < 2) return readAll();
    const uint32_t response = layout->Checked(g.readResponse);
    const uint32_t next = layout->Checked(g.address);
    auto message = [&](uint32_t opcode, uint32_t destinations) {
        ReturnBufferMessage m;
        m.layout = wideFlag;
        Kind13Instruction* i = nullptr;
        CompilerStatus status =
            CreateKind13Instruction(stream->arena, opcode, static_cast<uint8_t>(dispatchWidth), 2,
                                    destinations, m, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Source(0), layout->Checked(g.secondHeader));
        SetRegisterOperand(i->Source(1), layout->Checked(g.vertexCount), 0x55);
        if (destinations != 0 && i->destinationCount > 0)
            SetRegisterOperand(i->Destination(0), response, kFullWriteMask);
        return AppendTo(stream, i);
    };
    CompilerStatus status = JoinWhenNarrow(stream, response, next);
    if (StatusSucceeded(status)) status = message(1011, 1);
    if (StatusSucceeded(status)) status = SplitWhenNarrow(stream, response, next);
    if (StatusSucceeded(status))
        status = vec4 != nullptr ? vec4->EmitCompare158AndIf(kCompareGreaterEqual, 0, response,
                                                             instances - 1, stream)
                                 : kStatusFailed;
    if (StatusSucceeded(status)) status = readAll();
    if (StatusSucceeded(status)) status = message(1012, 0);
    if (StatusSucceeded(status)) status = vec4->EmitEndIf(stream);
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::LowerInstructionD(uint8_t control,
                                                                const ILInstruction* il,
                                                                uint32_t source, uint8_t,
                                                                IRInstructionStream* stream) {
    InputAddress address;
    CompilerStatus status = DecodeInputAddress(control, il, source, &address, stream);
    if (!StatusSucceeded(status)) return status;
    // Entries start with the vertex header and position, then the two
    // clip-distance slots when there are clip-distance outputs.
    const uint32_t offset = address.registerIndex + InputEntryBase();
    status = EmitInputVertexRead(0, address.registerRelative, address.registerSelector, offset,
                                 address.vertexRelative, address.vertexSelector,
                                 address.vertexConstant, stream);
    // The body translator reads the source from its own staging register of
    // the source, not from the output staging list.
    Vec4Emitter e{stream, platform, status, wideFlag};
    if (IRInstruction* i = e.Move(dispatchWidth)) {
        v4::Dst(i->Destination(0), SourceStagingRegister(source), kFullWriteMask);
        v4::Src(i->Source(0), layout->Checked(layout->names.geometry.readResponse));
        i->flags = control;
        e.Append(i);
    }
    return e.status;
}

CompilerStatus GeometryProgramTranslatorImpl::EmitInputVertexRead(
    uint8_t byteC, bool registerRelative, uint8_t registerSelector, uint32_t registerOffset,
    bool vertexRelative, uint8_t vertexSelector, uint32_t vertexConstant,
    IRInstructionStream* stream) {
    const TranslatorRegisterNames::Geometry& g = layout->names.geometry;
    CompilerStatus status =
        SelectInputVertex(false, vertexRelative, vertexSelector, vertexConstant, stream);
    uint32_t offset = registerOffset;
    uint8_t perSlot = registerRelative ? 1 : 0;
    if (StatusSucceeded(status))
        status = SetupPerSlotOffsets(false, &offset, &perSlot, registerSelector, stream);
    const uint32_t response = layout->Checked(g.readResponse);
    const uint32_t next = layout->Checked(g.address);
    if (StatusSucceeded(status)) status = JoinWhenNarrow(stream, response, next);
    if (!StatusSucceeded(status)) return status;
    ReturnBufferMessage message;
    message.messageOffset = offset;
    message.layout = wideFlag;
    message.slotOffset = perSlot;
    message.sideEffect = byteC;
    Kind13Instruction* read = nullptr;
    status = CreateKind13Instruction(stream->arena, kIROpcodeEntryRead,
                                     static_cast<uint8_t>(dispatchWidth), 1, wideFlag == 0 ? 2 : 1,
                                     message, &read, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t header = layout->Checked(g.readHeader);
    // The operands keep the spans the set-up gave them: four channels wide
    // the response pair and the header copy each fill a whole register, so
    // no other value is given the half beside them.
    SetKeepingSpan(read->Source(0), header, 0xE4);
    if (read->destinationCount > 0) SetKeepingSpan(read->Destination(0), response, kFullWriteMask);
    if (wideFlag == 0 && read->destinationCount > 1)
        SetKeepingSpan(read->Destination(1), header, kFullWriteMask);
    status = AppendTo(stream, read);
    if (StatusSucceeded(status)) status = SplitWhenNarrow(stream, response, next);
    return status;
}

CompilerStatus GeometryProgramTranslatorImpl::SelectInputVertex(bool skip, bool vertexRelative,
                                                                uint8_t vertexSelector,
                                                                uint32_t vertexConstant,
                                                                IRInstructionStream* stream) {
    if (skip) return kStatusOk;
    const TranslatorRegisterNames::Geometry& g = layout->names.geometry;
    const uint32_t handles = g.inputHandleCount;
    // The vertex index (the address plus the constant) stays below the
    // number of input vertices (the handle count is that of the registers
    // holding the handles, four or eight a register).
    const uint32_t address = layout->Checked(layout->names.vec4.address[8]);
    if (vertexRelative) {
        const uint32_t vertices = GetStageValue();
        const uint32_t last = vertices != 0 ? vertices - 1 : 0;
        Vec4Emitter e{stream, platform, kStatusOk, wideFlag};
        e.Clamp(dispatchWidth, address, static_cast<uint8_t>(1u << (vertexSelector & 3)),
                ReplicatedSelect(vertexSelector & 3),
                vertexConstant <= last ? last - vertexConstant : 0);
        if (!StatusSucceeded(e.status)) return e.status;
    }
    const uint32_t firstHandle =
        g.inputHandles != nullptr && handles != 0 ? layout->Checked(g.inputHandles[0]) : 0;
    Kind15Instruction* select = nullptr;
    CompilerStatus status = CreateKind15Instruction(stream->arena, vertexRelative ? 1018 : 1017,
                                                    static_cast<uint8_t>(dispatchWidth), wideFlag,
                                                    handles, vertexConstant, &select);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t header = layout->Checked(g.readHeader);
    // Each operand keeps the span the set-up gave it: the handle array
    // source covers every handle register, so none of them is taken for
    // another value before the last read.
    SetKeepingSpan(select->Source(0), header, 0xE4);
    if (select->sourceCount > 1) SetKeepingSpan(select->Source(1), firstHandle, 0xE4);
    if (select->destinationCount > 0)
        SetKeepingSpan(select->Destination(0), header, kFullWriteMask);
    if (vertexRelative) {
        // The vertex index is address register 1.
        if (select->sourceCount > 2) SetKeepingSpan(select->Source(2), address, vertexSelector);
        if (select->destinationCount > 1)
            SetKeepingSpan(select->Destination(1), address, kFullWriteMask);
    }
    select->flags |= kInstructionAllChannels;
    return AppendTo(stream, select);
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
