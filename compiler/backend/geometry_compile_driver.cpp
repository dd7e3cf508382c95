#include "compiler/backend/geometry_compile_driver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/native_program_view.h"
#include "compiler/backend/native_scheduler.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/register_layout_types.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/translate/program/geometry_program_translator_impl.h"

namespace {

constexpr uint32_t kMaxInputKind = 38;
// The general registers of a thread, and what its payload holds at most
// beside the pushed inputs: the header, the primitive id, the key items and
// attribute pairs, and the pushed constants.
constexpr uint64_t kRegisterFile = 128;
constexpr uint64_t kPayloadBesideInputs = 16;

// The registers kept beside pushed inputs. Eight channels of two
// primitives (mode 1) also keep room for the fixed blocks after the
// payload and the temporaries: 96 pushed registers (3 vertices of 128
// components) leave too few for a run-time indexed read of them.
uint64_t PayloadBesideInputs(uint32_t dispatchMode) {
    return dispatchMode == 1 ? 48 : kPayloadBesideInputs;
}

// The walk state of one code unit: the three depths and the four marks the
// dynamic-emit test reads.
struct EmitWalk {
    int32_t ifDepth = 0, loopDepth = 0, blockDepth = 0;
    bool markA = false, markB = false, markC = false, markD = false;

    bool Nested() const {
        return ifDepth != 0 || loopDepth != 0 || blockDepth != 0 || markA || markB || markC ||
               markD;
    }
    void Step(uint32_t op) {
        if (op >= 224 && op <= 227) ++ifDepth;
        if (op == 229) --ifDepth;
        if (OneOf(op, {233, 249, 251, 253})) ++loopDepth;
        if (OneOf(op, {234, 250, 252, 254})) {
            --loopDepth;
            markA = markB = false;
        }
        if (op == 235 || op == 236) markA = true;
        if (op >= 237 && op <= 239) markB = true;
        if (op == 240 || op == 241) markC = true;
        if (op == 242 || op == 256) markD = true;
        if (OneOf(op, {243, 244, 257, 258})) markD = false;
        if (op == 245) ++blockDepth;
        if (op == 248) {
            --blockDepth;
            markB = false;
        }
    }
};

}  // namespace

GeometryCompileDriverBase::GeometryCompileDriverBase(const BackendContext* context,
                                                     const uint32_t* limits,
                                                     BackEndGeometryProgram* program,
                                                     const GeometryDriverKey* key,
                                                     const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform), program(program), key(key) {}

BackEndProgram* GeometryCompileDriverBase::GetProgram() {
    return program;
}

uint32_t GeometryCompileDriverBase::ComputeBindingTableSize() {
    uint32_t size = CompileDriver::ComputeBindingTableSize();
    const GeometryStageProperties* stage =
        program != nullptr ? program->GetStageProperties() : nullptr;
    uint32_t row[25] = {};
    if (stage == nullptr || stage->capture == nullptr ||
        !DriverLayoutRow(program, kProgramGeometry, row) || size > row[kRowRangeBLast])
        return size;
    const uint32_t start = row[kRowRangeBFirst];
    size = std::max(size, start + stage->capture->GetBindingCount());
    return std::max(size, start + stage->capture->CountActiveBuffers());
}

uint32_t GeometryCompileDriver::GetDispatchModeCode() const {
    return dispatchMode == 1 ? 2 : dispatchMode == 2 ? 1 : 0;
}

uint32_t GeometryCompileDriver::IsInputOrderFlagValid(uint32_t flag) const {
    return DriverClientMode(program) == 2 ? flag : 1;
}

void GeometryCompileDriver::ComputeInputVertexCount() {
    const GeometryStageProperties* stage = program->GetStageProperties();
    const uint32_t k = stage != nullptr ? stage->inputPrimitive : 0;
    stripFlag = OneOf(k, {1, 2, 5, 6}) ? 1 : 0;
    if (k > kMaxInputKind || OneOf(k, {0, 7}))
        inputVertexCount = 1;
    else if (OneOf(k, {1, 8}))
        inputVertexCount = 2;
    else if (OneOf(k, {3, 5, 10}))
        inputVertexCount = 4;
    else if (OneOf(k, {4, 12}))
        inputVertexCount = 6;
    else if (k == 11)
        inputVertexCount = 5;
    else if (k >= 13)
        inputVertexCount = k - 6;  // patch lists of 7 to 32 vertices
    else
        inputVertexCount = 3;  // 2, 6 and 9
    inputAnalysisDone = 1;
}

void GeometryCompileDriver::ChooseDispatchMode() {
    const GeometryStageProperties* stage = program->GetStageProperties();
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t kind = stage != nullptr ? stage->inputPrimitive : 0;
    const uint32_t invocations = stage != nullptr ? stage->invocationCount : 1;
    // The invocation id is read per instance: two instances a thread. The
    // primitive id lets the device dispatch four channels.
    const bool forceDual = set != nullptr && set->allowsType27 != 0;
    const bool allowFour = set != nullptr && set->allowsType10 != 0;
    if (forceDual || invocations > 1)
        dispatchMode = 2;
    else
        dispatchMode = inputVertexCount > 16 ? 0 : 1;
    if (DriverCapabilityBit(backendContext, 88, 5) && allowFour) dispatchMode = 0;
    if (DriverCapabilityBit(backendContext, 36, 2) && kind == 4) dispatchMode = 0;

    inputsPulled = 0;
    // The kernel's second flag tells the stage command that the payload
    // carries the input vertices' handles instead of their slots.
    flagB = 0;
    // The slots pushed a vertex: every one up to the highest declared input.
    const uint32_t declared = DeclaredTableSize(set != nullptr ? set->inputTable : nullptr);
    if (kind < 7 || kind > kMaxInputKind) {
        // Inputs pushed as the payload lays them out: two declared inputs a
        // register with two instances a thread, else a register each and
        // each vertex padded to even (half registers four channels wide).
        // When they would pass the register file beside the header, the
        // primitive id and the pushed constants, they are read through
        // their handles.
        const uint64_t perVertex = dispatchMode == 2 ? std::max<uint32_t>((declared + 1) / 2, 1)
                                                     : std::max<uint32_t>((declared + 1) & ~1u, 2);
        const uint64_t registers = perVertex * inputVertexCount / (dispatchMode == 0 ? 2 : 1);
        if (registers + PayloadBesideInputs(dispatchMode) > kRegisterFile)
            inputsPulled = flagB = 1;
        return;
    }
    const bool pullWide = DriverCapabilityBit(backendContext, 36, 1);
    if (pullWide && inputVertexCount > 4) {
        inputsPulled = flagB = 1;
        return;
    }
    const uint32_t inputs = dispatchMode == 1 ? declared * 2 : (declared + 1) & ~1u;
    if (static_cast<uint64_t>(inputs) * inputVertexCount >= 65) inputsPulled = flagB = 1;
}

void GeometryCompileDriver::AnalyzeEmits() {
    const GeometryStageProperties* stage = program->GetStageProperties();
    dynamicEmit = 0;
    cutUsed = 0;
    emitCount = 0;
    uint32_t lastStream = 0;
    bool streamSeen = false, severalStreams = false;
    uint32_t compiledMain = 0;
    const uint32_t tables[2] = {1, 0};
    for (uint32_t table : tables) {
        for (uint32_t u = 0; u < program->GetCodeUnitCount(table); ++u) {
            ILCodeUnit* unit = program->GetCodeUnit(table, u);
            if (unit == nullptr || !unit->IsCompiled()) continue;
            if (table == 0 && ++compiledMain > 1) dynamicEmit = 1;
            ILInstructionList* list = unit->Instructions();
            EmitWalk walk;
            for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
                ILInstruction* in = nullptr;
                if (!list->At(i, &in) || in == nullptr) continue;
                const uint32_t op = in->Opcode();
                if (op >= 301 && op <= 306) {
                    // 302, 304 and 306 carry their stream number as the
                    // opcode argument.
                    if (OneOf(op, {302, 304, 306}) && in->OpcodeArgument() != lastStream) {
                        lastStream = in->OpcodeArgument();
                        if (streamSeen) severalStreams = true;
                        streamSeen = true;
                    }
                    if (op >= 303) ++emitCount;
                    if (OneOf(op, {301, 302, 305, 306})) cutUsed = 1;
                    if (dynamicEmit == 0 && (walk.Nested() || severalStreams)) dynamicEmit = 1;
                } else if (dynamicEmit == 0 && in->IsControlFlow()) {
                    walk.Step(op);
                }
            }
            if (dynamicEmit != 0) emitCount = 0;
            if (!severalStreams && streamSeen) streamNumber = lastStream;
        }
    }
    const uint32_t outputKind = stage != nullptr ? stage->outputTopology : 0;
    streamFlag = streamSeen && OneOf(outputKind, {0, 1, 4, 6, 12, 14}) ? 1 : 0;
}

bool GeometryCompileDriver::InputsIndexed() const {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    return set != nullptr && set->inputTable != nullptr && set->inputTable->IsIndexable();
}

GeometryJoinShape GeometryCompileDriver::JoinShape() const {
    const GeometryStageProperties* stage = program->GetStageProperties();
    GeometryJoinShape shape;
    shape.channels = dispatchMode == 0 ? 4 : 8;
    shape.inputKind = stage != nullptr ? stage->inputPrimitive : 0;
    shape.switchThreads = DriverCapabilityBit(backendContext, 38, 2);
    return shape;
}

namespace {

template <typename Table>
uint32_t Declared(const Table* table) {
    return table != nullptr ? table->GetCount() : 0;
}

void Put(LayoutTable& table, uint32_t i, uint32_t reg) {
    if (i < table.size()) table[i] = reg;
}

void PutLocation(RegisterLayout* layout, uint32_t i, uint32_t reg) {
    if (layout->inputRegisterLocations != nullptr && i < layout->inputCount)
        layout->inputRegisterLocations[i] = reg;
}

// Appends a buffer's bytes and pad zero bytes to out; false without memory.
bool AppendBytes(ChunkedBuffer* out, ChunkedBuffer* from, uint32_t pad) {
    const uint32_t size = from != nullptr ? from->TotalLength() : 0;
    if (size + pad == 0) return true;
    const uint8_t* bytes = size != 0 ? from->Flatten() : nullptr;
    if (size != 0 && bytes == nullptr) return false;
    uint8_t* room = out->Reserve(size + pad);
    if (room == nullptr) return false;
    if (size != 0) memcpy(room, bytes, size);
    memset(room + size, 0, pad);
    return true;
}

}  // namespace

GeometryCompileDriver::GeometryCompileDriver(const BackendContext* context, const uint32_t* limits,
                                             BackEndGeometryProgram* program,
                                             const GeometryDriverKey* key,
                                             const BackEndPlatformRecord& platform)
    : GeometryCompileDriverBase(context, limits, program, key, platform),
      contextView(context),
      programView(program) {
    if (key != nullptr) {
        clipKey.clipPlaneMask = key->overrideMask;
        clipKey.clampColours = (key->flags >> 2) & 1;
    }
}

GeometryCompileDriver::~GeometryCompileDriver() {
    NativeCodeEmitter* held = emitter;
    ReleaseNativeCodeEmitterRef(&held);
    emitter = nullptr;
}

uint32_t GeometryCompileDriver::GetBindingIndexG(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseG(index) : 0;
}
uint32_t GeometryCompileDriver::GetBindingIndexA(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseA(index) : 0;
}
uint32_t GeometryCompileDriver::GetBindingIndexD(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseD(index) : 0;
}
uint32_t GeometryCompileDriver::GetBindingIndexE(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseE(index) : 0;
}

CompilerStatus GeometryCompileDriver::FinishVariant(uint32_t section, uint32_t variant) {
    BackEndProgramNativeView view(program);
    CompilerStatus status = emitter->CloseOutputSections(section, 1);
    if (StatusSucceeded(status) && program->IsCompileModeThreeOrFive())
        status = emitter->CompactCodeWithExpansions(
            reinterpret_cast<const uint32_t*>(program->GetModeRecord()));
    if (StatusSucceeded(status) && emitter->CodeSize() != 0) status = emitter->CompactCode();
    if (StatusSucceeded(status) && emitter->callSiteRecords[variant].callSites.entryCount != 0)
        status = emitter->ProcessVariantRecord(&view, variant);
    return status;
}

CompilerStatus GeometryCompileDriver::CompileAllVariants() {
    ComputeInputVertexCount();
    ChunkedBuffer* first = nullptr;
    ChunkedBuffer* second = nullptr;
    ChunkedBuffer* joined = nullptr;
    auto releaseAll = [&]() {
        emitter->SetCodeBuffer(nullptr);
        ReleaseChunkedBufferRef(&first);
        ReleaseChunkedBufferRef(&second);
        ReleaseChunkedBufferRef(&joined);
    };
    if (!StatusSucceeded(CreateChunkedBuffer(nullptr, 0, &first)) ||
        !StatusSucceeded(CreateChunkedBuffer(nullptr, 0, &second)) ||
        !StatusSucceeded(CreateChunkedBuffer(nullptr, 0, &joined))) {
        releaseAll();
        return kStatusOutOfMemory;
    }
    const GeometryStageProperties* stage = program->GetStageProperties();
    const uint32_t kind = stage != nullptr ? stage->inputPrimitive : 0;
    const bool clientMode2 = DriverClientMode(program) == 2;
    const bool twoPass = clientMode2 && DriverCapabilityBit(backendContext, 0, 4) &&
                         !InputsIndexed() && program->GetStageWord4() == 0 &&
                         (kind == 2 || kind == 4);
    const uint32_t byte19 = program->GetStageByte19();

    // The first variant.
    emitter->kernelKindCode = 4;
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[0];
    emitter->SetCodeBuffer(first);
    emitter->SelectVariant(0);
    CompilerStatus status = CompileVariant(byte19, 0, true);
    if (StatusSucceeded(status)) status = FinishVariant(1, 0);

    // The second pass of the two-pass form, joined in front of the first.
    if (StatusSucceeded(status) && twoPass && dispatchMode != 1) {
        ChunkedBuffer* firstPass = first;
        ChunkedBuffer* secondPassCode = nullptr;
        first = nullptr;
        status = CreateChunkedBuffer(nullptr, 0, &first);
        if (StatusSucceeded(status)) status = CreateChunkedBuffer(nullptr, 0, &secondPassCode);
        if (StatusSucceeded(status)) {
            emitter->SetCodeBuffer(secondPassCode);
            status = CompileVariant(byte19, 1, false);
        }
        BackEndProgramNativeView view(program);
        if (StatusSucceeded(status) && emitter->CodeSize() != 0) status = emitter->CompactCode();
        if (StatusSucceeded(status) && emitter->callSiteRecords[0].callSites.entryCount != 0)
            status = emitter->ProcessVariantRecord(&view, 0);
        if (StatusSucceeded(status))
            status = JoinGeometryPasses(emitter, JoinShape(), secondPassCode, firstPass, first);
        emitter->SetCodeBuffer(nullptr);
        ReleaseChunkedBufferRef(&firstPass);
        ReleaseChunkedBufferRef(&secondPassCode);
    }

    // The second variant, padded to the kernel alignment, goes first.
    if (StatusSucceeded(status) && !clientMode2) {
        const uint32_t alignment = limits[kLimitKernelAlignment];
        if (alignment == 0) status = kStatusFailed;
        if (StatusSucceeded(status)) {
            emitter->SetCodeBuffer(second);
            emitter->SelectVariant(1);
            emitter->currentBlockBoundaries = &emitter->blockBoundaries[1];
            status = CompileVariant(0, 0, false);
        }
        if (StatusSucceeded(status)) status = FinishVariant(0, 1);
        if (StatusSucceeded(status)) {
            const uint32_t size = second->TotalLength();
            const uint32_t pad = PaddingToAlignment(size, alignment);
            variantOffsets[1] = size + pad;
            if (!AppendBytes(joined, second, pad)) status = kStatusOutOfMemory;
        }
    }
    if (StatusSucceeded(status) && !AppendBytes(joined, first, 0)) status = kStatusOutOfMemory;
    if (StatusSucceeded(status)) {
        if (clientMode2) variantOffsets[1] = 0;
        instructionCount = joined->TotalLength() / 16;
        code.Clear();
        if (!AppendBytes(&code, joined, 0)) status = kStatusOutOfMemory;
    }
    emitter->SelectVariant(0);
    emitter->kernelKindCode = 0;
    emitter->currentBlockBoundaries = nullptr;
    releaseAll();
    return status;
}

CompilerStatus GeometryCompileDriver::CompileVariant(uint32_t a, uint32_t s, bool analyse) {
    variantIndex = a;
    secondPass = s;
    analysing = analyse;
    if (analyse) {
        AnalyzeEmits();
        ChooseDispatchMode();
    }
    // Four channels: two halves share each hardware register.
    const bool narrow = dispatchMode == 0;
    const uint32_t scale = narrow ? 2 : 1;
    emitter->SetDispatchWidth(narrow ? 4 : 8);
    emitter->modeByte = narrow ? 0 : 1;
    if (PassContextObject* pass = emitter->GetPassContextObject()) {
        pass->SetValue(limits[4] * scale);
        pass->SetFactor(scale);
    }
    emitter->SelectVariant(analyse ? 0 : 1);
    uint32_t reported = 0;
    WidthRequest request;
    request.retryAllowed = 1;
    request.programType = kProgramGeometry;
    request.pipelineWidth = 0;
    request.thirdFigure = limits[kLimitWord5];
    request.registerCount = &reported;
    request.budgetScale = scale;
    // The entry-buffer writes may assemble their messages at the top.
    request.reservedRegisters = NativeCodeEmitter::kMessageBlockRegisters;
    WidthResult result;
    CompilerStatus status = TranslateAndOptimize(emitter, program, request, &result);
    translator = nullptr;
    // A read of pushed inputs at a run-time index works on a block gathered
    // beside them; when the two cannot be allocated together the first
    // variant (which every later one follows) reads the inputs through the
    // vertices' handles instead.
    if (!StatusSucceeded(status) && analyse && result.overBudget && !result.emitted &&
        inputsPulled == 0 && InputsIndexed()) {
        inputsPulled = flagB = 1;
        reported = 0;
        status = TranslateAndOptimize(emitter, program, request, &result);
        translator = nullptr;
    }
    if (!StatusSucceeded(status)) return status;
    if (narrow) reported /= 2;
    allocatedRegisterCount = std::max(allocatedRegisterCount, reported);
    scratchRegisterCount = std::max(scratchRegisterCount, result.scratchRegisters);
    singleBlock = result.singleBlock;
    return RunSchedulingPasses(emitter, program, nullptr);
}

CompilerStatus GeometryCompileDriver::CreateAttemptLayout(const WidthRequest&,
                                                          RegisterLayout** out) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    return CreateGeometryRegisterLayout(
        dispatchMode == 0 ? 2 : 1, DeclaredTableSize(set ? set->temporaries : nullptr),
        DeclaredTableSize(set ? set->inputTable : nullptr), inputVertexCount,
        DeclaredTableSize(set ? set->outputTable : nullptr),
        DeclaredTableSize(set ? set->indexedTempArrays : nullptr), dispatchMode, inputsPulled, out);
}

CompilerStatus GeometryCompileDriver::LayOutPayload(RegisterLayout* layout) {
    return LayOutGeometryPayload(static_cast<GeometryRegisterLayout*>(layout));
}

CompilerStatus GeometryCompileDriver::CreateAttemptTranslator(const WidthRequest&,
                                                              RegisterLayout* layout,
                                                              ILTranslator** out) {
    GeometryProgramTranslatorImpl* created = nullptr;
    const CompilerStatus status = CreateGeometryProgramTranslator(
        const_cast<BackendContext*>(backendContext), dispatchMode == 0 ? 4 : 8, program, limits,
        &clipKey, layout, platform, static_cast<uint8_t>(variantIndex), dynamicEmit, streamFlag,
        cutUsed, emitCount, dispatchMode, inputsPulled, &created);
    translator = created;
    *out = created;
    return status;
}

void GeometryCompileDriver::AfterAttempts(IRProgram*, RegisterLayout*, const WidthResult&) {
    if (translator == nullptr) return;
    translatorFigure1 = translator->GetControlDataUnits();
    translatorFigure2 = translator->GetControlDataMode();
    const uint32_t size = translator->GetOutputVertexSize();
    translatorFigure3[analysing ? 0 : 1] = size;
    if (DriverClientMode(program) == 2 && program->GetStageByte19() == 0)
        translatorFigure3[0] = size;
}

CompilerStatus GeometryCompileDriver::LayOutGeometryPayload(GeometryRegisterLayout* layout) {
    const GeometryStageProperties* stage = program->GetStageProperties();
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t kind = stage != nullptr ? stage->inputPrimitive : 0;
    const uint32_t vertices = inputVertexCount;
    const uint32_t mode = dispatchMode;
    // Single items take two counter steps when two halves share a register.
    const uint32_t step = mode == 0 ? 2 : 1;
    const bool pulled = inputsPulled == 1 || inputsPulled == 2;
    const bool clientMode2 = DriverClientMode(program) == 2;
    uint32_t& n = layout->fixedRegisterCount;
    uint32_t& s = layout->registersAfterPayload;
    auto take = [&n](uint32_t count) {
        const uint32_t reg = n;
        n += count;
        return reg;
    };
    auto next = [&n, &s](uint32_t count) {
        const uint32_t reg = n + s;
        s += count;
        return reg;
    };
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Geometry& g = names.geometry;
    TranslatorRegisterNames::Vec4& v = names.vec4;
    names.registersPerComponent = step;
    names.halfCount = step;

    // The entry sizes, the header, the second payload register, the
    // vertex handles of pulled inputs, the payload start.
    outputEntryLength = 0;
    inputReadLength = 0;
    layout->headerRegister = take(step);
    // The primitive id arrives in the register after the header; byte A
    // tells the stage command so.
    byteA = 0;
    if ((set != nullptr && set->allowsType10 != 0) ||
        (clientMode2 && DriverCapabilityBit(backendContext, 34, 4) && (kind == 2 || kind == 4))) {
        layout->geometryRegisters[0] = take(step);
        byteA = 1;
    }
    if (pulled)
        for (uint32_t& handle : layout->perVertexTable) handle = take(1);
    payloadStartRegister = mode == 0 ? (n + 1) / 2 : n;

    // The key's items, two per hardware register (two counter steps four
    // channels wide, where the device still pushes whole registers).
    if (inputSlots != nullptr) inputSlots->Clear();
    inputPairCount = 0;
    payloadItemMask = payloadItemCount = 0;
    const uint32_t items = key != nullptr ? key->overrideMask : 0;
    if (items != 0) {
        const uint32_t count = (static_cast<uint32_t>(__builtin_popcount(items)) + 1) / 2;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t reg = take(step);
            if (i < TranslatorRegisterArray<4>::Size()) names.userPlaneConstants[i] = reg;
            ++payloadItemCount;
        }
        payloadItemMask |= 2;
    }

    // Attribute setup pairs; four channels wide each slot has its own.
    const ILIndexSet* constants = program->GetRegisterType7Table();
    for (uint32_t j = 0;
         constants != nullptr && constants->GetCount() != 0 && j <= constants->highest; j += 2) {
        if (!constants->Contains(j) && !constants->Contains(j + 1)) continue;
        ++inputPairCount;
        const uint32_t reg = take(1);
        const uint32_t regs[2] = {reg, mode == 0 ? take(1) : reg};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t slot = j + k;
            if (inputSlots != nullptr) inputSlots->Add(slot);
            if (slot < kLayoutInputCount) {
                layout->inputLocations[slot] = regs[k];
                layout->inputValid.SetBit(slot);
            }
            if (slot < TranslatorRegisterArray<96>::Size()) v.constantRegisters[slot] = regs[k];
        }
    }

    // The input registers of every input vertex.
    extraOutputCount = clientMode2 && set != nullptr && set->inputUsage20Or22 != 0 ? 2 : 1;
    const uint32_t provisional = n;
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    if (!pulled) {
        uint32_t perVertex = DeclaredTableSize(inputs);
        if (mode == 2) perVertex = (perVertex + 1) & ~1u;
        // What the second pass was delivered at each (vertex, input).
        std::vector<uint32_t> delivered;
        if (secondPass != 0) delivered.assign(static_cast<size_t>(vertices) * perVertex, 0);
        for (uint32_t w = 0; w < vertices; ++w) {
            uint32_t taken = 0, shared = 0;
            // The device pushes every slot of the entry up to the highest
            // input, so a slot no input declares (an array element the
            // stage never reads) still takes its register.
            for (uint32_t i = 0; Declared(inputs) != 0 && i <= inputs->highest; ++i) {
                const bool used = inputs->Contains(i);
                const uint32_t position = w * perVertex + i;
                if (mode == 2) {
                    if (i % 2 == 0) {
                        shared = take(1);
                        ++taken;
                    }
                    if (used) PutLocation(layout, position / 2, shared);
                } else if (secondPass != 0) {
                    const uint32_t reg = take(1);
                    if (used) {
                        delivered[position] = reg;
                        PutLocation(layout, position, 0);
                    }
                    ++taken;
                } else {
                    const uint32_t reg = take(1);
                    if (used) PutLocation(layout, position, reg);
                    ++taken;
                }
            }
            if (taken == 0) {
                take(1);
                taken = 1;
            }
            if (mode != 2 && (taken & 1) != 0) take(1);
        }
        // The second pass reads triangles rotated by one vertex, triangles
        // with adjacency by two.
        if (secondPass != 0) {
            const uint32_t t = vertices == 3 && kind == 2 ? 1 : vertices == 6 && kind == 4 ? 2 : 0;
            for (uint32_t w = 0; w < vertices; ++w)
                for (uint32_t i = 0; i < perVertex; ++i) {
                    const uint32_t reg = delivered[((w + vertices - t) % vertices) * perVertex + i];
                    if (reg != 0) PutLocation(layout, w * perVertex + i, reg);
                }
        }
    }
    uint32_t length = vertices != 0 ? (n - provisional) / vertices : 0;
    if (mode != 2) length = (length + 1) / 2;
    inputReadLength = length;
    const ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    const uint32_t headerWords = set != nullptr && set->outputUsage20Or22 != 0 ? 4 : 2;
    outputEntryLength = (Declared(outputs) + headerWords + 1) / 2;

    // Constants.
    if (mode == 0) n = (n + 1) & ~1u;
    LayOutConstantPayload(this, program->GetFirstCodeUnit(), mode == 0 ? 2 : 1, layout);

    // The blocks after the payload.
    names.headerRegister = next(step);
    if (pulled) {
        g.readHeader = next(step);
        if (stage != nullptr && stage->invocationCount >= 2) g.secondHeader = next(step);
    }
    const uint32_t run = next(24);
    g.vertexCount = run + 0;
    g.defaultOutput = run + 1;
    g.cutMask = run + 2;
    g.readResponse = run + 3;
    g.address = run + 4;
    names.vertexHeaderRegisters[0] = run + 6;
    for (uint32_t i = 0; i < 16; ++i) g.controlData[i] = run + 7 + i;
    names.vertexHeaderRegisters[1] = run + 23;
    const ILIndexRange* temporaries = set != nullptr ? set->temporaries : nullptr;
    for (uint32_t t = 0; Declared(temporaries) != 0 && t <= temporaries->highest; ++t)
        if (temporaries->Contains(t)) Put(layout->temporaryLocations, t, next(1));
    for (uint32_t o = 0; Declared(outputs) != 0 && o <= outputs->highest; ++o)
        if (outputs->Contains(o) && o < layout->outputCount)
            layout->outputRegisterLocations[o] = next(1);
    if (inputs != nullptr && inputs->IsIndexable() &&
        Declared(inputs) != DeclaredTableSize(inputs)) {
        names.inputIndexMapRegisters[0] = names.vec4.inputAddressing = next(1);
        names.inputIndexMapRegisters[1] = next(1);
    }
    if (outputs != nullptr && outputs->IsIndexable12()) {
        names.outputIndexMapRegisters[0] = names.vec4.outputAddressing = next(1);
        names.outputIndexMapRegisters[1] = next(1);
    }
    v.indirectBase = next(1);
    const ILIndexedTempTable* arrays = set != nullptr ? set->indexedTempArrays : nullptr;
    for (uint32_t i = 0; Declared(arrays) != 0 && i <= arrays->highest; ++i) {
        if (!arrays->Contains(i)) continue;
        const uint32_t size = arrays->GetTempArrayWord(i);
        uint32_t reg = kUnassignedRegister;
        if (arrays->GetTempArrayByte(i, 3) != 0) reg = next(std::max(size, 1u));
        PlaceIndexedTemporary(layout, i, reg, size);
    }
    PlaceVec4Blocks(layout, [&] { return next(1); });
    // Registers the translator names beyond the fixed blocks: fresh ones.
    g.wideModeRegister = next(1);
    g.secondScratch = next(1);
    // The header writer fills the two vertex header registers that every
    // emitted vertex's first two slots are staged from.
    names.headerValueRegister = names.vertexHeaderRegisters[0];
    names.clampFlagRegister = next(1);
    names.clampScratchRegister = next(1);
    names.positionHeaderRegister = names.vertexHeaderRegisters[1];
    PlaceVec4StagingTail(layout, [&] { return next(1); });
    NameRegisters(layout);
    return kStatusOk;
}

// The translator reads the payload and the fixed blocks by name: the
// header is the dispatch header and the register after it (when placed)
// the second payload register; the first block after the payload is the
// write header, then (pulled inputs) the read header and the second
// header. The run of 24 holds the vertex count, the default output, the
// cut mask, the read response, the address, the vertex header (position
// 6), sixteen control-data registers and the position slot (position 23).
// The slot arrays are the output staging rows, one per vertex; the other
// four-component blocks are named as every such layout names them.
void GeometryCompileDriver::NameRegisters(GeometryRegisterLayout* layout) {
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Geometry& g = names.geometry;
    g.payload[0] = layout->headerRegister;
    g.payload[1] = layout->geometryRegisters[0];
    g.inputHandles = layout->perVertexTable.empty() ? nullptr : layout->perVertexTable.data();
    g.inputHandleCount = static_cast<uint32_t>(layout->perVertexTable.size());
    NameVec4Blocks(layout);
    // A relatively addressed input loads its register index into the read
    // response register, where the entry-buffer read's per-slot offsets are
    // computed.
    if (g.readResponse != kUnassignedRegister) names.vec4.address[0] = g.readResponse;
    for (uint32_t r = 1; r < Vec4RegisterLayout::kSlotTables; ++r)
        names.outputSlotRows[r] = layout->slotTables[r].data();
}

CompilerStatus GeometryCompileDriver::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    if (program == nullptr) return kStatusFailed;
    emitterRowStorage = DriverEmitterRow(program, kProgramGeometry);
    PlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    status = CreateVec4NativeCodeEmitter(&contextView, DriverThreadPayload(limits), &programView,
                                         &emitterRowStorage, &emitter, record);
    if (!StatusSucceeded(status)) return status;
    status = CompileAllVariants();
    if (!StatusSucceeded(status)) return status & ~1u;
    UpdateBindingTable();
    scratchSize =
        scratchRegisterCount == 0 ? 0 : ComputeScratchSize(this, scratchRegisterCount * 32);
    // What the compile entry reads: the dispatch mode's code, the two code
    // parts (the second variant from 0, the first from its offset) and the
    // register count.
    CompileDriver::dispatchMode = GetDispatchModeCode();
    hasSplit = variantOffsets[1] != 0;
    partOffset[0] = 0;
    partOffset[1] = variantOffsets[1];
    registerCountA = allocatedRegisterCount;
    // The control data ahead of the vertices (32-byte rows) and whether it
    // holds stream numbers rather than cut bits.
    wordC = translatorFigure1;
    modeBit = translatorFigure2 == 2 ? 1 : 0;
    // The rows of one output vertex as the variant the hardware runs writes
    // them (its header, position and clip distances counted once); the
    // command's vertex size and the entry size follow it.
    if (translatorFigure3[0] != 0) outputEntryLength = (translatorFigure3[0] + 1) / 2;
    return program->ReleaseILInstructions();
}

CompilerStatus CreateGeometryCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           const void* auxiliary, BackEndGeometryProgram* program,
                                           const void* /*further*/, const void* secondAuxiliary,
                                           const BackEndPlatformRecord& platform,
                                           const GeometryDriverKey* key, CompileDriver** out) {
    *out = nullptr;
    CompilerPlatformRecord record;
    memcpy(&record, &platform, sizeof(record));
    if (record.CoreFamily() != 9 && record.CoreFamily() != 10) return kStatusGeometryFamilyRefused;
    GeometryCompileDriver* driver =
        new (std::nothrow) GeometryCompileDriver(context, limits, program, key, platform);
    if (driver != nullptr) {
        driver->auxiliary = auxiliary;
        driver->secondAuxiliary = secondAuxiliary;
    }
    return RunNewCompileDriver(driver, out);
}

void ReleaseGeometryCompileDriver(CompileDriver** holder) {
    ReleaseCompileDriver(holder);
}
