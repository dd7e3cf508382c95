#include "compiler/translate/simd_instruction_translator.h"

#include <new>
#include <string>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

SimdInstructionTranslator::SimdInstructionTranslator(BackendContext* context,
                                                     uint32_t dispatchWidth, uint32_t programType,
                                                     ILTranslator* owner, RegisterLayout* layout,
                                                     CompilerPlatformRecord platform)
    : ILTranslator(context, dispatchWidth, layout, platform),
      owner(owner),
      programType(programType) {
    // The device options the compile driver gave the program translator.
    if (owner != nullptr) options = owner->options;
    for (auto& row : rows)
        for (int32_t& e : row) e = -1;
}

bool SimdInstructionTranslator::SetCurrentEmitContext(SimdEmitContext* context) {
    if (currentContext != nullptr || context == nullptr) return false;
    currentContext = context;
    return true;
}

bool SimdInstructionTranslator::ClearCurrentEmitContext() {
    const bool was = currentContext != nullptr;
    currentContext = nullptr;
    return was;
}

uint32_t SimdInstructionTranslator::RegistersPerComponent() const {
    return registerLayout != nullptr ? registerLayout->names.registersPerComponent : 1;
}

uint32_t SimdInstructionTranslator::HalfCount() const {
    return registerLayout != nullptr ? registerLayout->names.halfCount : 1;
}

uint32_t SimdInstructionTranslator::GetTotalChannelCount() {
    return dispatchWidth * HalfCount();
}

CompilerStatus SimdInstructionTranslator::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream*) {
    ILInstruction* instruction = nullptr;
    if (list == nullptr || !list->At(index, &instruction) || instruction == nullptr)
        return kStatusFailed;
    log.push_back("il " + std::to_string(instruction->Opcode()));
    return kStatusOk;
}

void SimdInstructionTranslator::EmitProgramEntryOp(BackEndProgram* program) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return;
    SimdEmitContext* c = GetCurrentEmitContext();
    for (uint32_t k = 1; k <= 2 && c != nullptr && c->Ok(); ++k) {
        const uint32_t mask = ProgramModeMask(platform.CoreFamily(), set->modeWords, k, 4);
        if (mask == 0) continue;
        SimdOperand source;
        source.InitImmediate(mask);
        EmitSimdSourceOnlyOp(this, k == 1 ? 83 : 84, source);
    }
}

CompilerStatus SimdInstructionTranslator::EmitProgramEntryOpInContext(BackEndProgram* program,
                                                                      IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, nullptr);
    EmitProgramEntryOp(program);
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator::EmitHeaderMaskOp(const ILInstruction*,
                                                           IRInstructionStream*, uint32_t) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::EmitComputeHeader(uint32_t, IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus SimdInstructionTranslator::LoadPredicateComponent(const ILInstruction* instruction,
                                                                 IRInstructionStream* s) {
    static const uint8_t kNoControl = 0;
    return LoadFlagFromPredicate(&kNoControl, instruction, 0, 0, s);
}

CompilerStatus SimdInstructionTranslator::BuildMessageHeader(const ILInstruction* il,
                                                             IRInstructionStream* s, uint32_t i) {
    if (registerLayout == nullptr) return kStatusFailed;
    const TranslatorRegisterNames& n = registerLayout->names;
    if (platform.CoreFamily() == 12) {
        SimdEmitContext c;
        c.Begin(registerLayout, this, s, il);
        SimdValue message;
        message.InitScalarShaped(&c, 1, 1);
        message.SetRowRegister(
            0, 0, 0, static_cast<int32_t>(i <= 5 ? LayoutChecked(n.messageHeaderRegisters[i]) : 0));
        message.SetKind(1);
        SimdOperand destination;
        destination.InitDest(&message);
        BuildMessageHeaderInto(&destination);
        message.ReleaseSlot();
        c.End();
        return c.status;
    }
    const uint32_t header = LayoutChecked(n.headerRegister);
    const uint32_t message = i <= 5 ? LayoutChecked(n.messageHeaderRegisters[i]) : 0;
    // Message header i = header sub-register 2 AND 0x0F000000, in every
    // half; both are single registers whatever the dispatch width. Every
    // channel reads sub-register 2 as one scalar and writes whether it is
    // enabled or not, so the header's dword 2 holds the barrier id.
    static const uint8_t kAllChannels = kInstructionAllChannels;
    return PerHalf(334, &kAllChannels, s, [&](IRInstruction* x, uint32_t) {
        v4::Dst(x->Destination(0), message);
        v4::Src(x->Source(0), header);
        x->Destination(0).registerCount = x->Source(0).registerCount = 1;
        x->Source(0).subRegister = 2;
        x->Source(0).flags |= kOperandScalar;
        v4::Imm(x->Source(1), 0x0F000000);
    });
}

CompilerStatus SimdInstructionTranslator::BuildMessageHeaderInto(SimdOperand* destination) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr || registerLayout == nullptr) return kStatusFailed;
    SimdValue header;
    header.InitScalarShaped(c, 1, 1);
    header.SetRowRegister(
        0, 0, 0, static_cast<int32_t>(LayoutChecked(registerLayout->names.headerRegister)));
    header.SetKind(1);
    // One pass: half 0, its first eight channels.
    c->BeginHalfLoopForHalf(0, true);
    while (c->NextHalf()) {
        SimdOperand element;
        element.InitSource(&header);
        element.modifiers |= 4;
        element.aux = 2;
        SimdOperand mask;
        mask.InitImmediate(0x8F000000u);
        const uint8_t record[2] = {kInstructionAllChannels, 0};
        EmitSimdBinaryOp(this, 334, destination, record, &element, &mask);
        c->AdvanceHalf();
        c->AdvanceHalf();
    }
    header.ReleaseSlot();
    return c->status;
}

void SimdInstructionTranslator::BindDiscardMask(SimdEmitContext* c, SimdValue* v) const {
    const TranslatorRegisterNames::Fragment& f = registerLayout->names.fragment;
    v->InitScalarShaped(c, 2, 2);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t k = 0; k < 2; ++k)
            v->SetRowRegister(h, 0, k,
                              static_cast<int32_t>(LayoutChecked(f.discardMask[2 * h + k])));
    v->SetKind(2);
}

CompilerStatus SimdInstructionTranslator::EmitFragmentInputLoop() {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    if (programType != 2 || owner == nullptr || owner->QueryProgramFlagC() == 0) return c->status;
    const TranslatorRegisterNames::Fragment& f = registerLayout->names.fragment;
    // P the pixel-mask registers (the per-row payload headers that the
    // messages carry), Q the mask source registers (the copies of those
    // headers the discard set-up keeps), R the coverage (discard-mask)
    // registers of each half.
    SimdValue p, q, r, sFlag, t, u;
    auto perRow = [&](SimdValue* v, const uint32_t* table) {
        v->InitScalarShaped(c, 2, 1);
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t row = f.halfRow[h];
            v->SetRowRegister(h, 0, 0,
                              static_cast<int32_t>(row < 2 ? LayoutChecked(table[row]) : 0));
        }
        v->SetKind(2);
    };
    perRow(&p, f.rowPayloadHeader);
    perRow(&q, f.flagRegisters);
    BindDiscardMask(c, &r);
    sFlag.InitScalarRegisters(c, 1);
    sFlag.AssignRegisters();
    t.InitScalarShaped(c, 2, 1);
    t.AssignRegisters();
    u.InitScalarShaped(c, 2, 1);
    u.AssignRegisters();
    const uint8_t unmasked = kInstructionAllChannels;
    const uint8_t record[2] = {kInstructionAllChannels, 0};
    SimdOperand flagDst, flagSrc, coverage, one;
    flagDst.InitDest(&sFlag);
    flagSrc.InitSource(&sFlag);
    coverage.InitSource(&r);
    one.InitImmediate(1);
    SimdCompareRecord equal;
    equal.modifier = unmasked;
    equal.condition = 2;
    // The channels whose discard mask is still 1.
    EmitSimdCompare(this, 325, &flagDst, &equal, &coverage, &one);
    c->BeginHalfLoop(true);
    while (c->NextHalf()) {
        SimdOperand tDst, tSrc, uDst, uSrc, pDst, qSrc, qElement7, tElement0, low, high, seven;
        tDst.InitDest(&t);
        tSrc.InitSource(&t);
        uDst.InitDest(&u);
        uSrc.InitSource(&u);
        pDst.InitDest(&p);
        qSrc.InitSource(&q);
        qElement7.InitSource(&q);
        qElement7.modifiers |= 4;
        qElement7.aux = 7;
        tElement0.InitSource(&t);
        tElement0.modifiers |= 4;
        tElement0.aux = 0;
        low.InitImmediate(0xFFFF);
        high.InitImmediate(0xFFFF0000u);
        seven.InitImmediate(7);
        EmitSimdMoveOp(this, 21, &tDst, &unmasked, &flagSrc);
        EmitSimdBinaryOp(this, 334, &uDst, record, &tSrc, &low);
        // The upper half of the mask word stays; the lower becomes the live
        // channels.
        EmitSimdBinaryOp(this, 334, &tDst, record, &qElement7, &high);
        EmitSimdBinaryOp(this, 336, &tDst, record, &tSrc, &uSrc);
        EmitSimdOpcode627(this, &pDst, &unmasked, &qSrc, &seven, &tElement0);
        // With two registers a component the first advance only steps to
        // the half's second group: each half gets one pass.
        c->AdvanceHalf();
        c->AdvanceHalf();
    }
    u.ReleaseSlot();
    t.ReleaseSlot();
    sFlag.ReleaseSlot();
    r.ReleaseSlot();
    q.ReleaseSlot();
    p.ReleaseSlot();
    return c->status;
}

CompilerStatus SimdInstructionTranslator::BeginFlagConditional(uint32_t flag, uint32_t condition,
                                                               uint32_t modifier,
                                                               IRInstructionStream* s) {
    return BeginFlagIf(flag, static_cast<uint8_t>(condition), static_cast<uint8_t>(modifier), s);
}

CompilerStatus SimdInstructionTranslator::EndFlagConditional(IRInstructionStream* s) {
    return EndFlagIf(s);
}

namespace {

void FailOpenContext(SimdInstructionTranslator* t) {
    if (SimdEmitContext* c = t->GetCurrentEmitContext()) c->Fail();
}

}  // namespace

void SimdInstructionTranslator::BindSourceValue(uint32_t, SimdValue*, bool, const uint8_t*) {
    FailOpenContext(this);
}
void SimdInstructionTranslator::BindSourceComponent(uint32_t, uint32_t, SimdValue*, bool,
                                                    const uint8_t*) {
    FailOpenContext(this);
}
void SimdInstructionTranslator::BindPredicateValue(SimdValue*, bool) {
    FailOpenContext(this);
}
void SimdInstructionTranslator::BindDestinationValue(uint32_t, SimdValue*, SimdValue*, bool,
                                                     const uint8_t*) {
    FailOpenContext(this);
}
void SimdInstructionTranslator::PlaceMissingComponents(SimdValue*, const uint8_t*) {
    FailOpenContext(this);
}

void ReleaseSimdTranslatorRef(SimdInstructionTranslator** holder) {
    ILTranslator* t = *holder;
    *holder = nullptr;
    ILTranslator::Release(&t);
}

// ---- Forwarded queries ----

#define SIMD_FORWARD(Type, Name, Params, Args, Default)       \
    Type SimdInstructionTranslator::Name Params {             \
        return owner != nullptr ? owner->Name Args : Default; \
    }
SIMD_FORWARD(uint32_t, QuerySamplerKeyBitA, (uint32_t u), (u), 0)
SIMD_FORWARD(uint32_t, QuerySamplerKeyBitB, (uint32_t u), (u), 0)
SIMD_FORWARD(uint32_t, QuerySamplerKeyBitC, (uint32_t u), (u), 0)
SIMD_FORWARD(uint32_t, GetSamplerKeyMode, (uint32_t u), (u), 0)
SIMD_FORWARD(uint32_t, QuerySamplerKeyBitD, (uint32_t u), (u), 0)
SIMD_FORWARD(uint32_t, QueryFragmentKeyFlagA, (), (), 0)
SIMD_FORWARD(uint32_t, QueryFragmentKeyFlagB, (), (), 0)
SIMD_FORWARD(uint32_t, GetSamplerKeyModeB, (uint32_t u), (u), 0)
SIMD_FORWARD(uint32_t, IsOutputIndexed, (uint32_t r), (r), 0)
SIMD_FORWARD(uint32_t, IsInputIndexed, (uint32_t r), (r), 0)
SIMD_FORWARD(uint32_t, GetInputHighestIndex, (), (), 0)
SIMD_FORWARD(uint32_t, GetInputCounterA, (), (), 0)
SIMD_FORWARD(uint32_t, QueryInputTable, (uint32_t r, uint32_t c), (r, c), 0)
SIMD_FORWARD(uint32_t, QueryInputTableHook, (), (), 0)
SIMD_FORWARD(uint32_t, QueryOutputTable, (uint32_t r, uint32_t c), (r, c), 0)
SIMD_FORWARD(uint32_t, QueryOutputTableHookA, (), (), 0)
SIMD_FORWARD(uint32_t, QueryOutputTableHookB, (), (), 0)
SIMD_FORWARD(uint32_t, QueryOutputTableSlot1, (uint32_t r), (r), 0)
SIMD_FORWARD(bool, NeedsFullRegisterMode, (), (), false)
SIMD_FORWARD(bool, IsMainFunction, (), (), true)
SIMD_FORWARD(uint32_t, GetCurrentFunctionId, (), (), 0)
SIMD_FORWARD(CompilerStatus, PushLoopLabels, (), (), kStatusFailed)
SIMD_FORWARD(CompilerStatus, PopLoopLabels, (), (), kStatusFailed)
SIMD_FORWARD(CompilerStatus, GetSubroutineLabel, (uint32_t f, uint32_t* l), (f, l), kStatusFailed)
SIMD_FORWARD(uint32_t, GetLoopHeadLabel, (), (), 0)
SIMD_FORWARD(uint32_t, GetContinueLabel, (), (), 0)
SIMD_FORWARD(uint32_t, GetBreakLabel, (), (), 0)
SIMD_FORWARD(CompilerStatus, AllocateLabel, (uint32_t * l), (l), kStatusFailed)
SIMD_FORWARD(BackEndProgram*, GetProgram, (), (), nullptr)
SIMD_FORWARD(uint32_t, GetCounterA, (), (), 0)
SIMD_FORWARD(uint32_t, GetCounterB, (), (), 0)
SIMD_FORWARD(uint32_t, GetCounterC, (), (), 0)
SIMD_FORWARD(uint32_t, GetCounterD, (), (), 0)
SIMD_FORWARD(uint32_t, GetCounterE, (), (), 0)
SIMD_FORWARD(uint32_t, GetInputUsageValue, (), (), 0)
SIMD_FORWARD(uint32_t, GetOutputTableValue, (), (), 0)
SIMD_FORWARD(CompilerStatus, NoteKillInstruction, (), (), kStatusFailed)
SIMD_FORWARD(bool, HasKillInstruction,
             (uint32_t t, uint8_t f, uint32_t z, const void* l, uint32_t b), (t, f, z, l, b), false)
SIMD_FORWARD(CompilerStatus, EmitKillEarlyExit, (IRInstructionStream * s), (s), kStatusOk)
#undef SIMD_FORWARD

void SimdInstructionTranslator::IncrementCounterA() {
    if (owner != nullptr) owner->IncrementCounterA();
}
void SimdInstructionTranslator::IncrementCounterB() {
    if (owner != nullptr) owner->IncrementCounterB();
}
void SimdInstructionTranslator::IncrementCounterC() {
    if (owner != nullptr) owner->IncrementCounterC();
}
void SimdInstructionTranslator::HookA(uint32_t depth) {
    if (owner != nullptr) owner->HookA(depth);
}
void SimdInstructionTranslator::HookB(uint32_t depth) {
    if (owner != nullptr) owner->HookB(depth);
}
void SimdInstructionTranslator::RemapTextureUnit(uint32_t unit, uint32_t* first, uint32_t* second) {
    if (owner != nullptr) {
        owner->RemapTextureUnit(unit, first, second);
        return;
    }
    *first = unit;
    *second = unit;
}

#define SIMD_COMMON_FORWARD(Type, Name, Params, Args, Default) \
    Type SimdInstructionTranslatorCommon::Name Params {        \
        return owner != nullptr ? owner->Name Args : Default;  \
    }
SIMD_COMMON_FORWARD(uint32_t, GetTextureDimension, (uint32_t u), (u), 0)
SIMD_COMMON_FORWARD(uint32_t, GetImageKind, (uint32_t r), (r), 0)
SIMD_COMMON_FORWARD(uint32_t, GetComputeTableAMask, (uint32_t r), (r), 0)
SIMD_COMMON_FORWARD(uint32_t, GetTextureReturnType, (uint32_t r), (r), 8)
SIMD_COMMON_FORWARD(uint32_t, GetImageEntryKind, (uint32_t r), (r), 8)
SIMD_COMMON_FORWARD(uint32_t, GetComputeTableAEntryKind, (uint32_t r), (r), 8)
SIMD_COMMON_FORWARD(uint32_t, GetTextureEntryWord1, (uint32_t u, uint32_t k), (u, k), 0)
SIMD_COMMON_FORWARD(uint32_t, HasComputeValue, (), (), 0)
SIMD_COMMON_FORWARD(CompilerStatus, PushIfLabel, (), (), kStatusFailed)
SIMD_COMMON_FORWARD(CompilerStatus, PopIfLabel, (), (), kStatusFailed)
SIMD_COMMON_FORWARD(CompilerStatus, PushBreakLabel, (), (), kStatusFailed)
SIMD_COMMON_FORWARD(CompilerStatus, PopBreakLabel, (), (), kStatusFailed)
SIMD_COMMON_FORWARD(uint32_t, GetIfLabel, (), (), 0)
SIMD_COMMON_FORWARD(bool, IsIfStackEmpty, (), (), false)
SIMD_COMMON_FORWARD(CompilerStatus, LookupComputeEntry, (uint32_t k, uint32_t* v), (k, v),
                    kStatusFailed)
SIMD_COMMON_FORWARD(uint32_t, TestComputeBit, (uint32_t b), (b), 0)
#undef SIMD_COMMON_FORWARD

// ---- Lowerings provided by the family-9 class ----

CompilerStatus SimdInstructionTranslator::TranslateConditionalFlow(const ILInstruction*,
                                                                   IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateCompareFlow(const ILInstruction*,
                                                               IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateCountedLoopBegin(const ILInstruction*,
                                                                    IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateCountedLoopEnd(const ILInstruction*,
                                                                  const ILInstruction*,
                                                                  IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateHeadTestedLoopBegin(const ILInstruction*,
                                                                       IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateHeadTestedLoopEnd(const ILInstruction*,
                                                                     const ILInstruction*,
                                                                     IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateBlockBegin(const ILInstruction*,
                                                              IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateBlockSecondLabel(const ILInstruction*,
                                                                    IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateSample(const ILInstruction*,
                                                          IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateOpcode284(const ILInstruction*,
                                                             IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateOpcodes360To361(const ILInstruction*,
                                                                   IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateOpcodes385And387(const ILInstruction*,
                                                                    IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateJumpToTarget(const ILInstruction*,
                                                                IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateSubroutineBeginB(const ILInstruction*,
                                                                    IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::TranslateSubroutineEndB(const ILInstruction*,
                                                                  IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::BeginFlagIf(uint32_t, uint8_t, uint8_t,
                                                      IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::EndFlagIf(IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::EmitElse(IRInstructionStream*) {
    return kStatusFailed;
}
CompilerStatus SimdInstructionTranslator::CloseCaseBlock(IRInstruction** out,
                                                         IRInstructionStream*) {
    *out = nullptr;
    return kStatusFailed;
}

IRArena* SimdInstructionTranslator::StreamArena(IRInstructionStream* s) {
    return s->arena;
}

CompilerStatus SimdInstructionTranslator::AppendTo(IRInstructionStream* s, IRInstruction* i) {
    const CompilerStatus status = s->Append(i);
    return StatusSucceeded(status) ? status : status & ~1u;
}

// ---- Layout registers ----

uint32_t SimdInstructionTranslator::LayoutChecked(uint32_t reg) const {
    return registerLayout != nullptr ? registerLayout->Checked(reg) : 0;
}

bool SimdInstructionTranslator::LayoutAssigned(uint64_t reg) const {
    return registerLayout != nullptr && reg < registerLayout->PayloadRegisterLimit();
}

namespace {

// Entry e of a fixed table, register 0 outside it.
template <uint32_t N>
uint32_t Entry(const TranslatorRegisterArray<N>& table, uint64_t e) {
    return e < N ? table[static_cast<uint32_t>(e)] : 0;
}

// Entry e of a table of count registers, register 0 outside it.
uint32_t Entry(const uint32_t* table, uint64_t count, uint64_t e) {
    return table != nullptr && e < count ? table[e] : 0;
}

}  // namespace

uint32_t SimdInstructionTranslator::SourceStaging(uint32_t i, uint32_t c, uint32_t h,
                                                  uint32_t r) const {
    if (registerLayout == nullptr || i > 8 || c > 3 || h > 1 || r > 1) return 0;
    return LayoutChecked(
        Entry(registerLayout->names.simd.sourceStaging, 16 * i + 4 * c + 2 * h + r));
}

uint32_t SimdInstructionTranslator::DestinationStaging(uint32_t i, uint32_t c, uint32_t h,
                                                       uint32_t r) const {
    if (registerLayout == nullptr || i > 8 || c > 3 || h > 1 || r > 1) return 0;
    return LayoutChecked(
        Entry(registerLayout->names.simd.destinationStaging, 16 * i + 4 * c + 2 * h + r));
}

uint32_t SimdInstructionTranslator::TemporaryRegister(uint32_t t, uint32_t c, uint32_t h,
                                                      uint32_t r) const {
    if (registerLayout == nullptr || t >= registerLayout->temporaryCount) return 0;
    const uint64_t R = RegistersPerComponent(), H = HalfCount();
    const uint64_t reg = uint64_t{registerLayout->names.simd.temporaryBase} + r +
                         R * (h + H * (c + 4 * uint64_t{t}));
    return reg > UINT32_MAX ? 0 : LayoutChecked(static_cast<uint32_t>(reg));
}

uint32_t SimdInstructionTranslator::InputRegister(uint32_t k, uint32_t c, uint32_t h,
                                                  uint32_t r) const {
    if (registerLayout == nullptr || h > 1) return 0;
    const TranslatorRegisterNames::Simd& n = registerLayout->names.simd;
    const uint64_t R = RegistersPerComponent();
    return LayoutChecked(Entry(n.inputRegisters, uint64_t{n.inputCount} * 8 * R,
                               r + R * (h + 8 * uint64_t{k} + 2 * c)));
}

uint32_t SimdInstructionTranslator::OutputRegister(uint32_t k, uint32_t c, uint32_t h,
                                                   uint32_t r) const {
    if (registerLayout == nullptr || h > 1) return 0;
    const TranslatorRegisterNames::Simd& n = registerLayout->names.simd;
    const uint64_t R = RegistersPerComponent();
    return LayoutChecked(Entry(n.outputRegisters, uint64_t{n.outputCount} * 8 * R,
                               r + R * (h + 8 * uint64_t{k} + 2 * c)));
}

bool SimdInstructionTranslator::OutputAssigned(uint32_t k, uint32_t c) const {
    if (registerLayout == nullptr) return false;
    const TranslatorRegisterNames::Simd& n = registerLayout->names.simd;
    const uint64_t R = RegistersPerComponent();
    const uint64_t e = R * (8 * uint64_t{k} + 2 * c);
    // Outputs beyond the table keep the register-0 rule.
    return n.outputRegisters == nullptr || e >= uint64_t{n.outputCount} * 8 * R ||
           LayoutAssigned(n.outputRegisters[e]);
}

uint32_t SimdInstructionTranslator::PredicateRegister(uint32_t c, uint32_t h) const {
    if (registerLayout == nullptr || c > 3 || h > 1) return 0;
    return LayoutChecked(Entry(registerLayout->names.simd.predicate, 2 * c + h));
}

uint32_t SimdInstructionTranslator::AddressRegister(uint32_t a, uint32_t h, uint32_t r) const {
    if (registerLayout == nullptr || a > 5 || h > 1 || r > 1) return 0;
    return LayoutChecked(Entry(registerLayout->names.simd.address, 4 * a + 2 * h + r));
}

uint32_t SimdInstructionTranslator::FlagRegister(uint32_t n, uint32_t h) const {
    if (registerLayout == nullptr || n > 13 || h > 1) return 0;
    return LayoutChecked(Entry(registerLayout->names.simd.flags, 2 * n + h));
}

// ---- Operand layer ----

namespace {

uint8_t FormatBits(uint64_t operand, uint32_t bit) {
    return static_cast<uint8_t>(((operand >> bit) & 3) << 6);
}

}  // namespace

CompilerStatus SimdInstructionTranslator::LoadSourceComponent(const uint8_t* control,
                                                              const ILInstruction* il, uint32_t i,
                                                              uint32_t c, IRInstructionStream* s) {
    const ILOperand p = il->GetSource(i);
    const uint32_t index = ILOperandIndex(p);
    const uint32_t b = (ILOperandSwizzle(p) >> (2 * (c & 3))) & 3;
    const uint8_t format = FormatBits(p, 53);
    switch (ILOperandType(p)) {
        case 12:
            return kStatusOk;
        case 6:
            return LoadConstantBufferSource(control, il, i, c, s);
        case 7:
            return LoadConstantRegisterSource(control, il, i, c, s);
        case kILRegTemporary:
        case kILRegInput: {
            const bool temporary = ILOperandType(p) == kILRegTemporary;
            if (temporary && (ILBit(p, kILSrcRelative) || ILBit(p, kILSrcOffset)))
                return LoadIndexedTemporarySource(control, il, i, c, s);
            if (!temporary && ILBit(p, kILSrcRelative))
                return LoadRelativeInputSource(control, il, i, c, s);
            const uint32_t k = index + (!temporary && ILBit(p, kILSrcOffset)
                                            ? static_cast<uint32_t>(il->GetSourceOffset(i))
                                            : 0);
            return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
                v4::Dst(x->Destination(0), SourceStaging(i, c, h, 0));
                v4::Src(x->Source(0),
                        temporary ? TemporaryRegister(k, b, h, 0) : InputRegister(k, b, h, 0));
                x->Source(0).flags |= format;
                x->Destination(0).flags =
                    static_cast<uint8_t>((x->Destination(0).flags | format) & ~kOperandImmediate);
            });
        }
        case kILRegImmediate: {
            const uint32_t type = il->SourceDataType(i);
            const uint32_t op = type == 1 ? 306 : type == 2 ? 300 : 301;
            // One literal serves every component, four give one each; any
            // other count loads 0.
            const uint32_t literal = index == 1   ? il->GetSourceLiteral(i, 0)
                                     : index == 4 ? il->GetSourceLiteral(i, b)
                                                  : 0;
            return PerHalf(op, control, s, [&](IRInstruction* x, uint32_t h) {
                v4::Dst(x->Destination(0), SourceStaging(i, c, h, 0));
                v4::Imm(x->Source(0), literal);
                x->Source(0).flags |= format;
            });
        }
        case 29: {
            // One read whatever the source and component: into S(0, 0, 0, 0).
            Kind49Instruction* x = nullptr;
            const CompilerStatus status =
                CreateKind49Instruction(s->arena, 89, static_cast<uint8_t>(dispatchWidth), 1, &x);
            if (!StatusSucceeded(status)) return status & ~1u;
            if (x->destinationCount != 0) v4::Dst(x->Destination(0), SourceStaging(0, 0, 0, 0));
            x->SetMaskByte(static_cast<uint8_t>(ILOperandSwizzle(p)));
            x->flags = control != nullptr ? *control : 0;
            return AppendTo(s, x);
        }
        default:
            return kStatusFailed;
    }
}

CompilerStatus SimdInstructionTranslator::TranslateRegisterType29Move(const ILInstruction* il,
                                                                      IRInstructionStream* s) {
    static const uint8_t kZero = 0;
    CompilerStatus status = LoadSourceComponent(&kZero, il, 0, 0, s);
    if (!StatusSucceeded(status)) return status;
    const ILOperand src = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    for (uint32_t k = 0; k < 4 && StatusSucceeded(status); ++k) {
        if (((mask >> k) & 1) == 0) continue;
        status = PerHalf(28, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), DestinationStaging(0, k, h, 0));
            v4::Src(x->Source(0), SourceStaging(0, 0, 0, 0));
            x->Source(0).subRegister = static_cast<uint8_t>((ILOperandSwizzle(src) >> (2 * k)) & 3);
            x->Source(0).flags |= FormatBits(src, 53);
            x->Destination(0).flags |= static_cast<uint8_t>(
                FormatBits(dst, 45) | (((dst >> 47) & 1) != 0 ? kOperandImmediate : 0));
        });
    }
    for (uint32_t k = 0; k < 4 && StatusSucceeded(status); ++k)
        if ((mask >> k) & 1) status = StoreDestinationComponent(&kZero, il, 0, k, k, s);
    return status;
}

CompilerStatus SimdInstructionTranslator::LoadDestinationComponent(const uint8_t* control,
                                                                   const ILInstruction* il,
                                                                   uint32_t i, uint32_t c,
                                                                   IRInstructionStream* s) {
    const ILOperand d = il->GetDestination(i);
    const uint32_t type = ILOperandType(d);
    const bool offset = ILBit(d, kILDstOffset), relative = ILBit(d, kILDstRelative);
    const uint32_t index = ILOperandIndex(d);
    const uint8_t format = FormatBits(d, 45);
    if (type == kILRegTemporary && (offset || relative))
        return LoadIndexedTemporaryDestination(control, il, i, c, s);
    if (type == kILRegOutput && (relative || IsOutputIndexed(index) != 0))
        return AccessIndexedOutput(control, il, i, c, c, false, s);
    if (type == kILRegTemporary) {
        return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), DestinationStaging(i, c, h, 0));
            v4::Src(x->Source(0), TemporaryRegister(index, c, h, 0));
            x->Source(0).flags |= format;
            x->Destination(0).flags = static_cast<uint8_t>(x->Destination(0).flags | format);
        });
    }
    if (type == kILRegOutput) {
        const uint32_t k =
            index + (offset ? static_cast<uint32_t>(il->GetDestinationOffset(i)) : 0);
        return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), DestinationStaging(i, c, h, 0));
            v4::Src(x->Source(0), OutputRegister(k, c, h, 0));
            x->Source(0).flags |= format;
            x->Destination(0).flags = static_cast<uint8_t>(x->Destination(0).flags | format);
        });
    }
    return kStatusFailed;
}

CompilerStatus SimdInstructionTranslator::StoreDestinationComponent(const uint8_t* control,
                                                                    const ILInstruction* il,
                                                                    uint32_t i, uint32_t c,
                                                                    uint32_t k,
                                                                    IRInstructionStream* s) {
    const ILOperand d = il->GetDestination(i);
    const uint32_t type = ILOperandType(d);
    const bool offset = ILBit(d, kILDstOffset), relative = ILBit(d, kILDstRelative);
    const uint32_t index = ILOperandIndex(d);
    const uint8_t format = FormatBits(d, 45);
    const uint8_t bit47 = ((d >> 47) & 1) != 0 ? kOperandImmediate : 0;
    auto move = [&](uint32_t target) {
        return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), target == 0 ? TemporaryRegister(index, k, h, 0)
                                                   : OutputRegister(target - 1, k, h, 0));
            v4::Src(x->Source(0), DestinationStaging(i, c, h, 0));
            x->Source(0).flags |= format;
            x->Destination(0).flags =
                static_cast<uint8_t>(x->Destination(0).flags | format | bit47);
        });
    };
    switch (type) {
        case kILRegTemporary:
            if (offset || relative)
                return StoreIndexedTemporaryDestination(control, il, i, c, k, s);
            // A write through an unassigned base would land in register 0.
            if (registerLayout == nullptr ||
                !LayoutAssigned(registerLayout->names.simd.temporaryBase))
                return kStatusFailed;
            return move(0);
        case kILRegOutput: {
            if (relative || IsOutputIndexed(index) != 0)
                return AccessIndexedOutput(control, il, i, c, k, true, s);
            const uint32_t p =
                index + (offset ? static_cast<uint32_t>(il->GetDestinationOffset(i)) : 0);
            if (!OutputAssigned(p, k)) return kStatusFailed;
            return move(p + 1);
        }
        case kILRegPredicate:
            return PerHalf(19, control, s, [&](IRInstruction* x, uint32_t h) {
                if (x->extraDestinationCount != 0)
                    v4::Dst(x->ExtraDestination(0), PredicateRegister(k, h));
                if (x->extraSourceCount != 0) v4::Src(x->ExtraSource(0), FlagRegister(0, h));
            });
        case 11:
            return kStatusOk;
        default:
            return kStatusFailed;
    }
}

// ---- The common level ----

SimdInstructionTranslatorCommon::~SimdInstructionTranslatorCommon() {
    while (!blockStack.Empty()) {
        BlockRecord* record = reinterpret_cast<BlockRecord*>(blockStack.Pop());
        ReleaseBlockRecord(&record);
    }
}

CompilerStatus SimdInstructionTranslatorCommon::PeekBlockRecord(BlockRecord** out) {
    if (blockStack.Empty()) return kStatusFailed;
    *out = reinterpret_cast<BlockRecord*>(blockStack.Top());
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslatorCommon::TranslateInstruction(uint32_t index,
                                                                     ILInstructionList* list,
                                                                     IRInstructionStream* s) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    const uint32_t op = il->Opcode();
    CompilerStatus status = kStatusFailed;
    switch (op) {
        case 224:
        case 225:
        case 226:
            HookA(static_cast<uint32_t>(++ifDepth));
            status = TranslateCompareFlow(il, s);
            break;
        case 227:
            HookA(static_cast<uint32_t>(++ifDepth));
            status = TranslateConditionalFlow(il, s);
            break;
        case 228:
        case 235:
        case 237:
        case 240:
        case 242:
        case 243:
            status = TranslateFlowControl(il, s);
            break;
        case 229:
            --ifDepth;
            status = TranslateFlowControl(il, s);
            break;
        case 233:
        case 251:
            HookB(static_cast<uint32_t>(++loopDepth));
            status = TranslateFlowControl(il, s);
            break;
        case 234:
            --loopDepth;
            status = TranslateFlowControl(il, s);
            break;
        case 236:
        case 238:
        case 244:
            status = TranslateConditionalFlow(il, s);
            break;
        case 239:
            status = TranslateCompareFlow(il, s);
            break;
        case 245:
            status = TranslateBlockBegin(il, s);
            break;
        case 247:
            status = TranslateBlockSecondLabel(il, s);
            break;
        case 249:
        case 253: {
            HookB(static_cast<uint32_t>(++loopDepth));
            SmallStack& stack = op == 249 ? headTestedLoopStack : countedLoopStack;
            if (!stack.Push(index)) return kStatusOutOfMemory;
            status =
                op == 249 ? TranslateHeadTestedLoopBegin(il, s) : TranslateCountedLoopBegin(il, s);
            break;
        }
        case 250:
        case 254: {
            --loopDepth;
            SmallStack& stack = op == 250 ? headTestedLoopStack : countedLoopStack;
            if (stack.Empty()) return kStatusFailed;
            ILInstruction* begin = nullptr;
            if (!list->At(stack.Pop(), &begin) || begin == nullptr) return 0;
            status = op == 250 ? TranslateHeadTestedLoopEnd(il, begin, s)
                               : TranslateCountedLoopEnd(il, begin, s);
            break;
        }
        case 252:
            --loopDepth;
            status = TranslateConditionalFlow(il, s);
            break;
        case 278:
            return TranslateSample(il, s);
        case 282:
        case 283:
            return TranslateOpcodes282To283(il, s);
        case 284:
            return TranslateOpcode284(il, s);
        case 360:
        case 361:
            return TranslateOpcodes360To361(il, s);
        case 450:
        case 465:
            return kStatusOk;
        case 451:
        case 452:
        case 453:
            return TranslateModeOpcodes451To453(1, 0, il, il->GetTrailerWord(), s);
        default:
            return kStatusFailed;
    }
    // After an outermost construct the owner places its early exit.
    const bool closes = op == 229 || op == 234 || op == 250 || op == 252 || op == 254;
    if (!StatusSucceeded(status) || !closes || ifDepth != 0 || loopDepth != 0) return status;
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, nullptr);
    const CompilerStatus exit = EmitKillEarlyExit(s);
    c.End();
    return exit;
}

// ---- Blocks ----

CompilerStatus SimdInstructionTranslatorCommon::TranslateBlockBegin(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    if (!constructStack.Push(0)) return kStatusOutOfMemory;
    const ILOperand selector = il->GetSource(0);
    const uint32_t c = (ILOperandSwizzle(selector)) & 3;
    static const uint8_t kZero = 0;
    CompilerStatus status = LoadSourceComponent(&kZero, il, 0, c, s);
    if (!StatusSucceeded(status)) return status;
    const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
    IRInstruction* copy = nullptr;
    status = CreateKind16Instruction(s->arena, 300, static_cast<uint8_t>(dispatchWidth), R, 0,
                                     &copy, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    BlockRecord* record = nullptr;
    status = CreateBlockRecord(&record);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&copy);
        return status;
    }
    if (!blockStack.Push(reinterpret_cast<uint64_t>(record))) {
        ReleaseBlockRecord(&record);
        ReleaseInstructionReference(&copy);
        return kStatusOutOfMemory;
    }
    for (uint32_t r = 0; r < R && r < 2; ++r)
        record->selectorRegisters[r] = registerLayout->TakeTemporaryRegister();
    v4::Dst(copy->Destination(0), record->selectorRegisters[0]);
    v4::Src(copy->Source(0), SourceStaging(0, c, 0, 0), kIdentitySwizzle,
            ILBit(selector, kILSrcNegate), ILBit(selector, kILSrcAbsolute));
    copy->channelGroup = 0;
    status = AppendTo(s, copy);
    if (!StatusSucceeded(status)) return status;
    status = PushIfLabel();
    if (!StatusSucceeded(status)) return status;
    status = PushBreakLabel();
    if (!StatusSucceeded(status)) return status;
    IRInstruction* state = nullptr;
    status = CreateKind16Instruction(s->arena, 301, static_cast<uint8_t>(dispatchWidth), R, 0,
                                     &state, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t r = 0; r < R && r < 2; ++r)
        record->stateRegisters[r] = registerLayout->TakeTemporaryRegister();
    v4::Dst(state->Destination(0), record->stateRegisters[0]);
    v4::Imm(state->Source(0), 1);
    state->channelGroup = 0;
    return AppendTo(s, state);
}

CompilerStatus SimdInstructionTranslatorCommon::TranslateBlockSecondLabel(const ILInstruction*,
                                                                          IRInstructionStream* s) {
    BlockRecord* record = nullptr;
    const CompilerStatus status = PeekBlockRecord(&record);
    if (!StatusSucceeded(status)) return status;
    record->secondLabelMarked = 1;
    record->secondLabelSeen = 1;
    record->entryPending = 0;
    record->secondLabelPosition = s->Count() - 1;
    return kStatusOk;
}

// ---- Conditional blocks (one label each) ----

CompilerStatus SimdInstructionTranslatorCommon::BeginFlagIf(uint32_t half, uint8_t inversion,
                                                            uint8_t control,
                                                            IRInstructionStream* s) {
    const CompilerStatus pushed = PushIfLabel();
    if (!StatusSucceeded(pushed)) return pushed & ~1u;
    ControlFlowInstruction* i = nullptr;
    const CompilerStatus status = CreateKind3Instruction(
        s->arena, 51, static_cast<uint8_t>(dispatchWidth), RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->extraSourceCount != 0) v4::Src(i->ExtraSource(0), FlagRegister(0, half));
    i->SetIndirectAddressComponent(inversion);
    i->flags = control;
    if (i->sourceCount > 0) v4::Imm(i->Source(0), GetIfLabel());
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslatorCommon::EndFlagIf(IRInstructionStream* s) {
    SIMD_TRY(EmitLabel(GetIfLabel(), s));
    SIMD_TRY(PopIfLabel());
    ControlFlowInstruction* i = nullptr;
    const CompilerStatus status = CreateKind3Instruction(
        s->arena, 53, static_cast<uint8_t>(dispatchWidth), RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    return AppendEndIf(i, s);
}

CompilerStatus SimdInstructionTranslatorCommon::AppendEndIf(ControlFlowInstruction* i,
                                                            IRInstructionStream* s) {
    // At the outermost level the end names a private label placed after it.
    const bool fresh = IsIfStackEmpty();
    if (fresh) {
        const CompilerStatus status = PushIfLabel();
        if (!StatusSucceeded(status)) {
            IRInstruction* held = i;
            ReleaseInstructionReference(&held);
            return status;
        }
    }
    const uint32_t label = GetIfLabel();
    if (i->sourceCount > 0) v4::Imm(i->Source(0), label);
    SIMD_TRY(AppendTo(s, i));
    if (!fresh) return kStatusOk;
    SIMD_TRY(EmitLabel(label, s));
    return PopIfLabel();
}

CompilerStatus SimdInstructionTranslatorCommon::EmitElse(IRInstructionStream* s) {
    const uint32_t previous = GetIfLabel();
    SIMD_TRY(PopIfLabel());
    SIMD_TRY(PushIfLabel());
    ControlFlowInstruction* i = nullptr;
    const CompilerStatus status = CreateKind3Instruction(
        s->arena, 52, static_cast<uint8_t>(dispatchWidth), RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->sourceCount > 0) v4::Imm(i->Source(0), GetIfLabel());
    SIMD_TRY(AppendTo(s, i));
    return EmitLabel(previous, s);
}

CompilerStatus SimdInstructionTranslatorCommon::CloseCaseBlock(IRInstruction** out,
                                                               IRInstructionStream* s) {
    *out = nullptr;
    BlockRecord* record = nullptr;
    const CompilerStatus peeked = PeekBlockRecord(&record);
    if (!StatusSucceeded(peeked)) return peeked & ~1u;
    if (record->entryPending != 0) {
        record->entryPending = 0;
        return kStatusOk;
    }
    const bool rightAfterSecondLabel =
        record->secondLabelSeen != 0 && s->Count() == record->secondLabelPosition + 1;
    if (!rightAfterSecondLabel && s->Count() != 0) {
        IRInstruction* last = s->End()->previous->instruction;
        if (last != nullptr && last->IsControlFlowInstruction() &&
            static_cast<Kind3Instruction*>(last)->IsBreak())
            return kStatusOk;
    }
    SIMD_TRY(PushIfLabel());
    const uint32_t label = GetIfLabel();
    SIMD_TRY(PopIfLabel());
    ControlFlowInstruction* jump = nullptr;
    CompilerStatus status =
        CreateKind3Instruction(s->arena, 58, static_cast<uint8_t>(dispatchWidth),
                               RegistersPerComponent(), &jump, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t k = 0; k < 2 && k < jump->sourceCount; ++k) v4::Imm(jump->Source(k), label);
    SIMD_TRY(AppendTo(s, jump));
    Kind32Instruction* mark = nullptr;
    status = CreateKind32Instruction(s->arena, &mark, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Imm(mark->Source(0), label);
    *out = mark;
    return kStatusOk;
}
