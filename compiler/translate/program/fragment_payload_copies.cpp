// The late steps of the family-9 fragment prologue: the preload of the most
// used resource, the copies of the payload registers that hold inputs, and
// the definition of every declared temporary.
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kIRCopyPlaneA = 41;
constexpr uint32_t kIRCopyPlaneB = 42;
constexpr uint32_t kIRCopyPlaneC = 43;
constexpr uint32_t kIRPreloadScale = 253;
constexpr uint32_t kIRFloatMove = 306;
constexpr uint32_t kIRReciprocal = 311;
// The first copy's destination is strict (bit 4 of a destination: no move
// is forwarded through it); the others carry type bits.
constexpr uint8_t kStrictDestination = 0x10;
constexpr uint8_t kCopyPacking = 1;

// An unmasked 8-channel instruction of one register with destination d and
// register source s; kind 0 or 16.
CompilerStatus EmitEightWide(IRInstructionStream* stream, CompilerPlatformRecord platform,
                             bool kind16, uint32_t opcode, uint32_t d, uint32_t s,
                             IRInstruction** made) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        kind16 ? CreateKind16Instruction(stream->arena, opcode, 8, 1, 0, &i, platform)
               : CreateKind0Instruction(stream->arena, opcode, 8, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->flags |= kInstructionAllChannels;
    i->channelGroup = 0;
    if (i->destinationCount != 0) SetRegisterOperand(i->Destination(0), d, kFullWriteMask);
    if (i->sourceCount != 0) SetRegisterOperand(i->Source(0), s);
    *made = i;
    return status;
}

}  // namespace

CompilerStatus FragmentProgramTranslator9::EmitResourcePreload(IRInstructionStream* stream,
                                                               uint32_t resource) {
    const uint32_t preload = layout->Checked(layout->names.fragment.preloadRegister);
    Kind18Instruction* query = nullptr;
    CompilerStatus status =
        CreateKind18Instruction(stream->arena, kIROpcodeSimdSizeQuery, 8, SimdSamplerArguments{},
                                SamplerSourceFlags{}, 1, platform, &query);
    if (!StatusSucceeded(status)) return status & ~1u;
    query->flags |= kInstructionAllChannels;
    query->channelGroup = 0;
    SetRegisterOperand(query->Destination(0), preload, kFullWriteMask);
    // The header only where the message takes one.
    if (query->GetLeadingRegisterCount() != 0 && query->sourceCount != 0)
        SetRegisterOperand(query->Source(0),
                           layout->Checked(layout->names.fragment.threadPayloadHeader));
    query->SetSurfaceIndex(resource);
    status = AppendTo(stream, query);
    for (uint32_t opcode : {kIRPreloadScale, kIRReciprocal}) {
        if (!StatusSucceeded(status)) return status;
        IRInstruction* i = nullptr;
        status = EmitEightWide(stream, platform, true, opcode, preload, preload, &i);
        if (StatusSucceeded(status)) status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus FragmentProgramTranslator9::EmitPayloadCopies(IRInstructionStream* stream) {
    const CompilerStatus created = layout->CreateInputTriples();
    // A table made earlier was filled then: nothing to do.
    if (created == kStatusFailed) return kStatusOk;
    if (!StatusSucceeded(created)) return created;
    CompilerStatus status = kStatusOk;
    for (uint32_t p = 0; p < layout->fixedRegisterCount && StatusSucceeded(status); ++p)
        if (layout->IsFixedEntry(p)) status = EmitPayloadCopy(stream, p);
    return status;
}

CompilerStatus FragmentProgramTranslator9::EmitPayloadCopy(IRInstructionStream* stream,
                                                           uint32_t payload) {
    uint32_t copies[4];
    for (uint32_t& r : copies) r = layout->TakeTemporaryRegister();
    struct Step {
        bool kind16;
        uint32_t opcode;
        uint32_t destination;
        uint32_t source;
    };
    // The first copy is read back by the float move into the fourth.
    const Step steps[] = {{false, kIRCopyPlaneC, copies[0], payload},
                          {false, kIRCopyPlaneA, copies[1], payload},
                          {false, kIRCopyPlaneB, copies[2], payload},
                          {true, kIRFloatMove, copies[3], copies[0]}};
    CompilerStatus status = kStatusOk;
    for (const Step& step : steps) {
        IRInstruction* i = nullptr;
        status = EmitEightWide(stream, platform, step.kind16, step.opcode, step.destination,
                               step.source, &i);
        if (!StatusSucceeded(status)) return status;
        if (i->destinationCount != 0) {
            if (step.destination == copies[0])
                i->Destination(0).flags |= kStrictDestination;
            else
                i->Destination(0).SetPacking(kCopyPacking);
        }
        status = AppendTo(stream, i);
        if (!StatusSucceeded(status)) return status;
    }
    layout->RecordPayloadCopy(payload, copies[3], copies[1], copies[2]);
    return status;
}

CompilerStatus FragmentProgramTranslator::InitialiseTemporaries(IRInstructionStream* stream) {
    ILRegisterFileSet* set = RegisterFileSet();
    ILIndexRange* temporaries = set != nullptr ? set->temporaries : nullptr;
    if (temporaries == nullptr || temporaries->GetCount() == 0 || simd == nullptr) return kStatusOk;
    ScopedEmitContext scope(layout, simd, stream);
    SimdEmitContext* c = scope.get();
    auto* simd9 = static_cast<SimdInstructionTranslator9*>(simd);
    for (uint32_t t = 0; t <= temporaries->highest && c->Ok(); ++t) {
        if (!temporaries->Contains(t)) continue;
        SimdValue value;
        value.InitVec4(c);
        simd9->BindValueFromLayoutTable(&value, 1, t);
        SimdOperand d;
        d.InitDest(&value);
        EmitSimdOpcode1034(simd, &d);
        value.ReleaseSlot();
    }
    return c->status;
}
