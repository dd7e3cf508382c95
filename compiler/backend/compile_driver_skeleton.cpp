#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/native_program_view.h"
#include "compiler/backend/native_scheduler.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/arch_register_map.h"
#include "compiler/native/instrumentation_epilogue.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/native_instruction_writer.h"
#include "compiler/translate/il_translator.h"

namespace {

// The continuation placeholder (destination class 0xC0) or the jump that
// replaces it (destination class 0xA0): opcode 0x40 reading the class-0xA0
// register and the immediate 0xAABBCCDD.
void BuildContinuationPlaceholder(NativeInstructionWriter* writer, const ArchRegisterMap* map,
                                  uint32_t destinationClass, uint8_t out[16]) {
    writer->ResetToNop();
    writer->SetOpcode(0x40);
    writer->SetDestinationArchitectureRegister(map->Encode(destinationClass, 0), 0);
    writer->SetSourceArchitectureRegister(0, map->Encode(0xA0, 0), 0);
    writer->SetSourceImmediate(1, uint32_t{0xAABBCCDD}, 0);
    memcpy(out, writer->Bytes(), 16);
}

}  // namespace

CompilerStatus CompileDriver::AppendCode(ChunkedBuffer* first, ChunkedBuffer* second) {
    if (first == nullptr || second == nullptr || second->TotalLength() == 0) return kStatusOk;
    const uint32_t firstLength = first->TotalLength();
    const uint32_t secondLength = second->TotalLength();
    const uint8_t* firstBytes = firstLength != 0 ? first->Flatten() : nullptr;
    const uint8_t* secondBytes = second->Flatten();
    if ((firstLength != 0 && firstBytes == nullptr) || secondBytes == nullptr ||
        uint64_t{firstLength} + secondLength > UINT32_MAX)
        return kStatusOutOfMemory;
    ChunkedBuffer joined;
    uint8_t* room = joined.Reserve(firstLength + secondLength);
    if (room == nullptr) return kStatusOutOfMemory;
    if (firstLength != 0) memcpy(room, firstBytes, firstLength);
    memcpy(room + firstLength, secondBytes, secondLength);
    // The joined bytes take the first buffer's place; its old chunks go
    // with the temporary.
    std::swap(first->chunks.data, joined.chunks.data);
    std::swap(first->chunks.count, joined.chunks.count);
    std::swap(first->chunks.capacity, joined.chunks.capacity);
    std::swap(first->current, joined.current);
    std::swap(first->flattened, joined.flattened);
    std::swap(first->totalLength, joined.totalLength);
    PatchContinuationJumps(firstLength, first);
    return kStatusOk;
}

CompilerStatus CompileDriver::PatchContinuationJumps(uint32_t joinOffset, ChunkedBuffer* buffer) {
    if (buffer == nullptr) return kStatusOk;
    PlatformRecord record;
    static_assert(sizeof(record) == sizeof(platform));
    memcpy(&record, &platform, sizeof(record));
    NativeInstructionWriter* writer = nullptr;
    ArchRegisterMap* map = nullptr;
    if (!StatusSucceeded(CreateInstructionWriter(&writer, record)) || writer == nullptr)
        return kStatusOutOfMemory;
    if (!StatusSucceeded(CreateArchRegisterMap(&map, record)) || map == nullptr) {
        ReleaseInstructionWriterRef(&writer);
        return kStatusOutOfMemory;
    }
    // The continuation placeholder, and the thread-location guards'
    // predicated placeholders on each of the four flag registers, each with
    // the jump that replaces it.
    constexpr uint32_t kForms = 5;
    uint8_t placeholder[kForms][16];
    uint8_t jump[kForms][16];
    BuildContinuationPlaceholder(writer, map, 0xC0, placeholder[0]);
    BuildContinuationPlaceholder(writer, map, 0xA0, jump[0]);
    for (uint32_t flag = 0; flag < kForms - 1; ++flag) {
        EncodeGuardJump(writer, map, 0xC0, flag);
        memcpy(placeholder[flag + 1], writer->Bytes(), 16);
        EncodeGuardJump(writer, map, 0xA0, flag);
        memcpy(jump[flag + 1], writer->Bytes(), 16);
    }
    ReleaseInstructionWriterRef(&writer);
    ReleaseArchRegisterMapRef(&map);
    uint8_t* bytes = buffer->TotalLength() != 0 ? buffer->Flatten() : nullptr;
    if (bytes == nullptr) return kStatusOutOfMemory;
    const uint32_t words = joinOffset == 0 ? 0 : (joinOffset - 1) / 4;
    for (uint32_t p = 0; p < words && uint64_t{p} * 4 + 16 <= buffer->TotalLength(); ++p) {
        uint8_t* at = bytes + p * 4;
        for (uint32_t form = 0; form < kForms; ++form) {
            if (memcmp(at, placeholder[form], 16) != 0) continue;
            memcpy(at, jump[form], 12);
            const uint32_t distance = joinOffset - 4 * p;
            memcpy(at + 12, &distance, 4);
            break;
        }
    }
    return kStatusOk;
}

namespace {

// The first register of the highest run of message-block registers that
// neither the payload nor any regular operand of the IR names; none when
// the register file has no such run.
uint32_t FreeMessageBlock(IRProgram* ir, const RegisterLayout* layout, uint32_t registers) {
    std::vector<uint8_t> named(registers, 0);
    auto note = [&named](uint32_t first, uint32_t count) {
        for (uint32_t r = first; r < first + count && r < named.size(); ++r) named[r] = 1;
    };
    note(0, layout != nullptr ? layout->fixedRegisterCount : 0);
    for (uint32_t f = 0; f < ir->FunctionCount(); ++f) {
        IRFunction* function = ir->Function(f);
        ControlFlowGraph* graph = function != nullptr ? function->graph : nullptr;
        for (uint32_t b = 0; graph != nullptr && b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                const IRInstruction* i = n->instruction;
                auto operand = [&note](const IROperand& o) {
                    if (o.registerCount != 0 && !o.IsImmediate()) note(o.value, o.registerCount);
                };
                for (uint32_t s = 0; s < i->sourceCount; ++s) operand(i->Source(s));
                for (uint32_t d = 0; d < i->destinationCount; ++d) operand(i->Destination(d));
            }
        }
    }
    uint32_t run = 0;
    for (uint32_t r = registers; r-- > 0;) {
        run = named[r] ? 0 : run + 1;
        if (run == NativeCodeEmitter::kMessageBlockRegisters) return r;
    }
    return 0xFFFFFFFFu;
}

// Releases what one attempt built, in the reverse order of creation.
void ReleaseAttempt(IRProgram** ir, ILTranslator** translator, RegisterLayout** layout) {
    ReleaseIRProgram(ir);
    ILTranslator::Release(translator);
    ReleaseRegisterLayout(layout);
}

}  // namespace

CompilerStatus CompileDriver::TranslateAndOptimize(NativeCodeEmitter* emitter,
                                                   BackEndProgram* program,
                                                   const WidthRequest& request,
                                                   WidthResult* result) {
    *result = WidthResult{};
    if (emitter == nullptr || program == nullptr || limits == nullptr) return kStatusFailed;
    // Bit k of tried: the retry-byte combination k was compiled already.
    uint32_t tried = 0;
    RegisterLayout* layout = nullptr;
    ILTranslator* translator = nullptr;
    IRProgram* ir = nullptr;
    CompilerStatus status = kStatusOk;
    for (;;) {
        const uint32_t combination = (retryBytes[0] ? 1u : 0u) | (retryBytes[1] ? 2u : 0u) |
                                     (retryBytes[2] ? 4u : 0u) | (retryBytes[3] ? 8u : 0u);
        tried |= 1u << combination;
        status = CreateAttemptLayout(request, &layout);
        if (StatusSucceeded(status)) status = LayOutPayload(layout);
        if (StatusSucceeded(status)) status = CreateAttemptTranslator(request, layout, &translator);
        if (StatusSucceeded(status))
            status = CreateIRProgram(program, translator, layout, &ir, platform);
        if (!StatusSucceeded(status)) break;
        ir->backendContext = const_cast<BackendContext*>(backendContext);
        const uint32_t retryWord = uint32_t{retryBytes[0]} | uint32_t{retryBytes[1]} << 8 |
                                   uint32_t{retryBytes[2]} << 16 | uint32_t{retryBytes[3]} << 24;
        uint8_t requested[4] = {};
        uint32_t flagRegisters = 0;
        status = ir->RunPassPipeline(
            emitter->GetPassContextObject(), request.retryAllowed, retryWord, limits,
            (limits[kLimitRegisterBudget] -
             std::min(request.reservedRegisters, limits[kLimitRegisterBudget])) *
                request.budgetScale,
            limits[kLimitSecondRegisterLimit] * request.budgetScale, request.thirdFigure,
            &result->overBudget, requested,
            request.registerCount != nullptr ? request.registerCount : &result->registerCount,
            &flagRegisters, &result->pressure, request.programType, request.pipelineWidth);
        result->auxiliary = flagRegisters;
        if (request.registerCount != nullptr) result->registerCount = *request.registerCount;
        if (!StatusSucceeded(status)) break;
        const bool asks = requested[0] || requested[1] || requested[2] || requested[3];
        const uint32_t next = (requested[0] ? 1u : 0u) | (requested[1] ? 2u : 0u) |
                              (requested[2] ? 4u : 0u) | (requested[3] ? 8u : 0u);
        if (!(result->overBudget && asks && request.retryAllowed) || ((tried >> next) & 1u)) break;
        memcpy(retryBytes, requested, 4);
        ReleaseAttempt(&ir, &translator, &layout);
    }
    if (StatusSucceeded(status) && ir != nullptr) {
        result->singleBlock = ir->FunctionCount() == 1 && ir->GetMainFunction() != nullptr &&
                              ir->GetMainFunction()->graph != nullptr &&
                              ir->GetMainFunction()->graph->BlockCount() == 1;
        AfterAttempts(ir, layout, *result);
        if (request.retryAllowed || !result->overBudget) {
            BackEndProgramNativeView view(program);
            emitter->messageBlockBase =
                FreeMessageBlock(ir, layout, emitter->GeneralRegisterCount());
            emitter->samplerStateCount = 0;
            status = ir->EmitNativeCode(emitter);
            if (StatusSucceeded(status)) status = emitter->ResolveJumpsAndFinalize(0, &view);
            dataPortFlag |= emitter->dataPortFlag;
            samplerStateCount = std::max(samplerStateCount, emitter->samplerStateCount);
            result->scratchRegisters = LayoutScratchRegisters(layout);
            result->emitted = StatusSucceeded(status);
        }
    }
    ReleaseAttempt(&ir, &translator, &layout);
    return status;
}

CompilerStatus CompileDriver::RunSchedulingPasses(NativeCodeEmitter* emitter,
                                                  BackEndProgram* program,
                                                  uint32_t* scheduleFigure) {
    BackEndProgramNativeView view(program);
    CompilerStatus status = kStatusOk;
    if (emitter->GetCodeBuffer() != nullptr) status = emitter->SetDependencyControlHints();
    // The per-block pass has nothing to mark in empty code.
    if (StatusSucceeded(status) && program->GetCompileOptions()[kOptionPerBlockPass] != 0 &&
        emitter->CodeSize() != 0)
        status = emitter->RunPerBlockPass();
    if (StatusSucceeded(status)) {
        // The scheduler's arena keeps its chunks with the device's.
        IRArenaChunkKeeperScope keeper(backendContext != nullptr ? backendContext->arenaChunks
                                                                 : nullptr);
        status = ScheduleNativeCode(emitter, &view, scheduleFigure);
    }
    return status;
}

CompilerStatus CompileDriver::RunPostPasses(NativeCodeEmitter* emitter, BackEndProgram* program,
                                            uint32_t* scheduleFigure, uint32_t section,
                                            bool compact) {
    BackEndProgramNativeView view(program);
    CompilerStatus status = RunSchedulingPasses(emitter, program, scheduleFigure);
    if (StatusSucceeded(status)) status = emitter->CloseOutputSections(section, 1);
    if (!compact) return status;
    if (StatusSucceeded(status) && program->IsCompileModeThreeOrFive())
        status = emitter->CompactCodeWithExpansions(
            reinterpret_cast<const uint32_t*>(program->GetModeRecord()));
    if (StatusSucceeded(status) && emitter->CodeSize() != 0) status = emitter->CompactCode();
    if (StatusSucceeded(status)) status = emitter->ProcessVariantRecords(&view);
    return status;
}

CompilerStatus CompileDriver::AppendInstrumentationEpilogue(NativeCodeEmitter* emitter,
                                                            ChunkedBuffer* code,
                                                            BackEndProgram* program) {
    if (emitter == nullptr || code == nullptr || program == nullptr) return kStatusOk;
    ModeRecord* record = program->GetModeRecord();
    // The record's word 1 tags the records; the low byte of word 60 asks
    // for the appended record write.
    const uint32_t tag = record->secondWord;
    const uint8_t append = static_cast<uint8_t>(record->further[4]);
    const bool extended = program->IsCompileModeThreeOrFive();
    switch (program->GetCompileMode()) {
        case 1:
            AppendEpilogueMode1(append, tag, emitter, code);
            break;
        case 2:
        case 3:
            AppendEpilogueModes2And3(append, tag, extended, emitter, code);
            break;
        case 4:
        case 5:
            AppendEpilogueModes4And5(append, tag, extended, emitter, code);
            break;
        default:
            break;
    }
    return kStatusOk;
}

EmitterLayoutRow DriverEmitterRow(const BackEndProgram* program, uint32_t programType) {
    uint32_t words[ResourceLayoutRow::kWords] = {};
    if (!DriverLayoutRow(program, programType, words)) return EmitterLayoutRow{};
    return DecodeEmitterLayoutRow(words);
}
