#include "compiler/backend/geometry_compile_driver.h"

#include <algorithm>
#include <new>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/backend_context.h"

namespace {

constexpr uint32_t kMaxInputKind = 38;

bool OneOf(uint32_t v, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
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
    const bool forceDual = set != nullptr && set->geometryDispatchHints[1] != 0;
    const bool allowFour = set != nullptr && set->geometryDispatchHints[0] != 0;
    if (forceDual || invocations > 1)
        dispatchMode = 2;
    else
        dispatchMode = inputVertexCount > 16 ? 0 : 1;
    if (DriverCapabilityBit(backendContext, 88, 5) && allowFour) dispatchMode = 0;
    if (DriverCapabilityBit(backendContext, 36, 2) && kind == 4) dispatchMode = 0;

    inputsPulled = 0;
    if (kind < 7 || kind > kMaxInputKind) return;
    const bool pullWide = DriverCapabilityBit(backendContext, 36, 1);
    if (pullWide && inputVertexCount > 4) {
        inputsPulled = 1;
        return;
    }
    uint32_t inputs =
        set != nullptr && set->inputTable != nullptr ? set->inputTable->GetCount() : 0;
    inputs = dispatchMode == 1 ? inputs * 2 : (inputs + 1) & ~1u;
    if (static_cast<uint64_t>(inputs) * inputVertexCount >= 65) inputsPulled = 1;
}

void GeometryCompileDriver::AnalyzeEmits() {
    const GeometryStageProperties* stage = program->GetStageProperties();
    dynamicEmit = 0;
    cutUsed = 0;
    emitCount = 0;
    uint32_t lastStream = 0;
    bool streamSeen = false, severalStreams = false;
    uint32_t flaggedMain = 0;
    const uint32_t tables[2] = {1, 0};
    for (uint32_t table : tables) {
        for (uint32_t u = 0; u < program->GetCodeUnitCount(table); ++u) {
            ILCodeUnit* unit = program->GetCodeUnit(table, u);
            if (unit == nullptr || unit->flagByte == 0) continue;
            if (table == 0 && ++flaggedMain > 1) dynamicEmit = 1;
            ILInstructionList* list = unit->Instructions();
            EmitWalk walk;
            for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
                ILInstruction* in = nullptr;
                if (!list->At(i, &in) || in == nullptr) continue;
                const uint32_t op = in->Opcode();
                if (op >= 301 && op <= 306) {
                    if (OneOf(op, {302, 304, 306}) && in->GetTrailerWord() != lastStream) {
                        lastStream = in->GetTrailerWord();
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

GeometryJoinShape GeometryCompileDriver::JoinShape() const {
    const GeometryStageProperties* stage = program->GetStageProperties();
    GeometryJoinShape shape;
    shape.channels = dispatchMode == 0 ? 4 : 8;
    shape.inputKind = stage != nullptr ? stage->inputPrimitive : 0;
    shape.switchThreads = DriverCapabilityBit(backendContext, 38, 2);
    return shape;
}

CompilerStatus GeometryCompileDriver::CompileAllVariants() {
    ComputeInputVertexCount();
    // The first variant's analysis.
    AnalyzeEmits();
    ChooseDispatchMode();
    // No geometry program translator exists yet: the variants cannot be
    // translated, so the compile fails rather than return an empty kernel.
    return kStatusFailed;
}

CompilerStatus GeometryCompileDriver::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    if (program == nullptr) return kStatusFailed;
    status = CompileAllVariants();
    if (!StatusSucceeded(status)) return status & ~1u;
    UpdateBindingTable();
    scratchSize = ComputeScratchSize(this, scratchRegisterCount * 32);
    return program->ReleaseILInstructions();
}

CompilerStatus CreateGeometryCompileDriver(const BackendContext* context, const uint32_t* limits,
                                           const void* auxiliary, BackEndGeometryProgram* program,
                                           const void* /*further*/, const void* secondAuxiliary,
                                           const BackEndPlatformRecord& platform,
                                           const GeometryDriverKey* key, CompileDriver** out) {
    *out = nullptr;
    if (platform.coreFamily != 9 && platform.coreFamily != 10) return kStatusGeometryFamilyRefused;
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
