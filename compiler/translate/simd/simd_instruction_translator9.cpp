#include "compiler/translate/simd/simd_instruction_translator9.h"

#include <cstring>
#include <new>
#include <string>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_operand.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

struct OpcodePair {
    uint32_t il;
    int32_t ir;
};

constexpr OpcodePair kOpcodeTable[] = {
#define SIMD_OPCODE(il, ir) {il, ir},
#define SIMD_ALT_OPCODE(il, ir)
#include "compiler/translate/simd/simd_opcode_table.inc"
#undef SIMD_OPCODE
#undef SIMD_ALT_OPCODE
};

constexpr OpcodePair kAlternativeSampleOpcodes[] = {
#define SIMD_OPCODE(il, ir)
#define SIMD_ALT_OPCODE(il, ir) {il, ir},
#include "compiler/translate/simd/simd_opcode_table.inc"
#include "compiler/translate/simd/simd_try.h"
#undef SIMD_OPCODE
#undef SIMD_ALT_OPCODE
};

using Handler = SimdInstructionTranslator9::Handler;

struct DispatchRow {
    uint32_t first, last;
    Handler handler;
};

constexpr DispatchRow kDispatchRows[] = {
#define SIMD_DISPATCH(first, last, name) {first, last, Handler::name},
#include "compiler/translate/simd/simd_dispatch_table.inc"
#undef SIMD_DISPATCH
};

constexpr uint32_t kLastDispatchedOpcode = 456;

struct DispatchIndex {
    Handler byOpcode[kLastDispatchedOpcode + 1];
    DispatchIndex() {
        for (Handler& h : byOpcode) h = Handler::Common;
        for (const DispatchRow& r : kDispatchRows)
            for (uint32_t op = r.first; op <= r.last; ++op) byOpcode[op] = r.handler;
    }
};

// Either operand mark bit on destination 0 or on sources 0-2.
bool HasOperandMark(const ILInstruction* il) {
    if (il->DestinationCount() != 0 && ((il->GetDestination(0) >> 45) & 3) != 0) return true;
    for (uint32_t i = 0; i < 3 && i < il->SourceCount(); ++i)
        if (((il->GetSource(i) >> 53) & 3) != 0) return true;
    return false;
}

}  // namespace

SimdInstructionTranslator9::SimdInstructionTranslator9(BackendContext* context,
                                                       uint32_t dispatchWidth, uint32_t programType,
                                                       ILTranslator* owner, RegisterLayout* layout,
                                                       CompilerPlatformRecord platform)
    : SimdInstructionTranslatorCommon(context, dispatchWidth, programType, owner, layout,
                                      platform) {
    std::memset(opcodeTable, 0x0F, sizeof opcodeTable);
}

CompilerStatus SimdInstructionTranslator9::Initialize() {
    const CompilerStatus status = SimdInstructionTranslatorCommon::Initialize();
    for (const OpcodePair& p : kOpcodeTable) opcodeTable[p.il] = p.ir;
    if ((QueryFragmentKeyFlagB() & 0xFF) != 0)
        for (const OpcodePair& p : kAlternativeSampleOpcodes) opcodeTable[p.il] = p.ir;
    return status;
}

int32_t SimdInstructionTranslator9::GetIROpcode(uint32_t ilOpcode) const {
    return ilOpcode < kOpcodeTableSize ? opcodeTable[ilOpcode] : kNoIROpcode;
}

// ---- Dispatch ----

SimdInstructionTranslator9::Handler SimdInstructionTranslator9::DispatchHandler(uint32_t ilOpcode) {
    static const DispatchIndex index;
    return ilOpcode <= kLastDispatchedOpcode ? index.byOpcode[ilOpcode] : Handler::Common;
}

CompilerStatus SimdInstructionTranslator9::TranslateInstruction(uint32_t index,
                                                                ILInstructionList* list,
                                                                IRInstructionStream* s) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    const uint32_t op = il->Opcode();
    switch (DispatchHandler(op)) {
        case Handler::Common:
            return SimdInstructionTranslatorCommon::TranslateInstruction(index, list, s);
        case Handler::Opcode1:
            if (ILOperandType(il->GetSource(0)) == 29) return TranslateRegisterType29Move(il, s);
            return TranslateUnaryOp(il, s);
        case Handler::Opcode27:
            return HasOperandMark(il) ? TranslateLerp(il, s) : TranslateMultiplyAdd(il, s);
        case Handler::Opcode110:
            return ExpandsBitfieldExtract() ? TranslateBitfieldExtract(il, s)
                                            : TranslateMultiplyAdd(il, s);
        case Handler::DoubleDivide62:
            return TranslateOpcodes62To63(il, s, 582);
        case Handler::DoubleDivide63:
            return TranslateOpcodes62To63(il, s, 583);
        case Handler::BracketedConversion:
            SIMD_TRY(EmitConversionPrefix(il, s));
            SIMD_TRY(TranslateUnaryOp(il, s));
            return EmitConversionSuffix(il, s);
        case Handler::NothingToDo:
            return kStatusFailed;
        case Handler::TranslateOpcodes309To310:
            return TranslateOpcodes309To310(il, s);
        case Handler::TranslateOpcodes322To323:
            return TranslateOpcodes322To323(il, s);
        case Handler::TranslateOpcodes324To334:
            return TranslateOpcodes324To334(il, s);
        case Handler::TranslateMathFunction:
            return TranslateMathFunction(il, s);
        case Handler::TranslateSineCosine:
            return TranslateSineCosine(il, s);
        case Handler::TranslateOpcode52:
            return TranslateOpcode52(il, s);
        case Handler::TranslatePower:
            return TranslatePower(il, s);
        case Handler::TranslateMultiplyAdd:
            return TranslateMultiplyAdd(il, s);
        case Handler::TranslateCompareSelect:
            return TranslateCompareSelect(il, s);
        case Handler::TranslateComparePredicate:
            return TranslateComparePredicate(il, s);
        case Handler::TranslateOpcode7:
            return TranslateOpcode7(il, s);
        case Handler::TranslateVectorDot:
            return TranslateVectorDot(il, s);
        case Handler::TranslateNormalize:
            return TranslateNormalize(il, s);
        case Handler::TranslateCrossProduct:
            return TranslateCrossProduct(il, s);
        case Handler::TranslateOpcodes13To14:
            return TranslateOpcodes13To14(il, s);
        case Handler::TranslateOpcode15:
            return TranslateOpcode15(il, s);
        case Handler::TranslateOpcode49:
            return TranslateOpcode49(il, s);
        case Handler::TranslateOpcode16:
            return TranslateOpcode16(il, s);
        case Handler::TranslateOpcodes101To103:
            return TranslateOpcodes101To103(il, s);
        case Handler::TranslateOpcodes104To106:
            return TranslateOpcodes104To106(il, s);
        case Handler::TranslateIntegerDivide:
            return TranslateIntegerDivide(il, s);
        case Handler::TranslateWideMultiply:
            return TranslateWideMultiply(il, s);
        case Handler::TranslateAddWithCarry:
            return TranslateAddWithCarry(il, s);
        case Handler::TranslateOpcode11:
            return TranslateOpcode11(il, s);
        case Handler::TranslateSelectComponents:
            return TranslateSelectComponents(il, s);
        case Handler::TranslateOpcode115:
            return TranslateOpcode115(il, s);
        case Handler::TranslateOpcode359:
            return TranslateOpcode359(il, s);
        case Handler::TranslateOpcodes279To281:
            return TranslateOpcodes279To281(il, s);
        case Handler::TranslateOpcode285:
            return TranslateOpcode285(il, s);
        case Handler::TranslateOpcode10:
            return TranslateOpcode10(il, s);
        case Handler::TranslateOpcodes59To65:
            return TranslateOpcodes59To65(il, s);
        case Handler::TranslateOpcode61:
            return TranslateOpcode61(il, s);
        case Handler::TranslateOpcode9:
            return TranslateOpcode9(il, s);
        case Handler::TranslateOpcodes192To196:
            return TranslateOpcodes192To196(il, s);
        case Handler::TranslateOpcodes197To201:
            return TranslateOpcodes197To201(il, s);
        case Handler::TranslateOpcode223:
            return TranslateOpcode223(il, s);
        case Handler::TranslateOpcodes384And386:
            return TranslateOpcodes384And386(il, s);
        case Handler::TranslateUnaryOp:
            return TranslateUnaryOp(il, s);
        case Handler::TranslateBinaryOp:
            return TranslateBinaryOp(il, s);
        case Handler::TranslateOpcodes206To208:
            return TranslateOpcodes206To208(il, s);
        case Handler::TranslateOpcode356:
            return TranslateOpcode356(il, s);
        case Handler::TranslateSample:
            return TranslateSample(il, s);
        case Handler::TranslateResourceOp264:
            return TranslateResourceOp264(il, s);
        case Handler::TranslateOpcodes307And342:
            return TranslateOpcodes307And342(il, s);
        case Handler::TranslateOpcodes308And343:
            return TranslateOpcodes308And343(il, s);
        case Handler::TranslateOpcodes311To312:
            return TranslateOpcodes311To312(il, s);
        case Handler::TranslateOpcodes313To321:
            return TranslateOpcodes313To321(il, s);
        case Handler::TranslateJumpToTarget:
            return TranslateJumpToTarget(il, s);
        case Handler::TranslateSubroutineBeginB:
            return TranslateSubroutineBeginB(il, s);
        case Handler::TranslateSubroutineEndB:
            return TranslateSubroutineEndB(il, s);
        case Handler::TranslateOpcodes385And387:
            return TranslateOpcodes385And387(il, s);
    }
    return kStatusFailed;
}

// ---- The conversion brackets ----

CompilerStatus SimdInstructionTranslator9::EmitNoOperandInContext(const ILInstruction* il,
                                                                  IRInstructionStream* s,
                                                                  uint32_t opcode) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (opcode == 1039)
        c.SetStatus(c.status & ~1u);
    else
        EmitSimdNoOperandOp(this, opcode);
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::EmitConversionPrefix(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    // Any other opcode builds IR 1039, which fails.
    const uint32_t mode = ConversionModeOpcode(il->Opcode());
    const uint32_t opcode = mode != 0 ? mode : 1039;
    return EmitNoOperandInContext(il, s, opcode);
}

CompilerStatus SimdInstructionTranslator9::EmitConversionSuffix(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    return EmitNoOperandInContext(il, s, 81);
}

CompilerStatus SimdInstructionTranslator9::EmitChannelOffsetSetup(IRInstructionStream* s) {
    const TranslatorRegisterNames::Simd* n =
        registerLayout != nullptr ? &registerLayout->names.simd : nullptr;
    auto reg = [&](uint32_t k) { return n != nullptr ? LayoutChecked(n->channelOffsets[k]) : 0; };
    const uint32_t scratch = n != nullptr ? LayoutChecked(n->channelOffsetScratch) : 0;
    auto append = [&](IRInstruction* i, uint8_t group) {
        i->flags |= kInstructionAllChannels;
        i->channelGroup = group;
        return AppendTo(s, i);
    };
    IRInstruction* i = nullptr;
    CompilerStatus status = CreateKind0Instruction(s->arena, 26, 8, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(i->Destination(0), reg(0));
    SIMD_TRY(append(i, 0));
    status = CreateKind16Instruction(s->arena, 358, 8, 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(i->Destination(0), scratch);
    v4::Dst(i->Destination(1), reg(0));
    v4::Src(i->Source(0), reg(0));
    v4::Imm(i->Source(1), 4);
    SIMD_TRY(append(i, 0));
    // The next eight channels and the second half, 32 and 64 bytes on.
    auto offset = [&](uint32_t k, uint8_t width, uint8_t registers, uint32_t bytes) {
        CompilerStatus made =
            CreateKind16Instruction(s->arena, 344, width, registers, 0, &i, platform);
        if (!StatusSucceeded(made)) return made & ~1u;
        v4::Dst(i->Destination(0), reg(k));
        v4::Src(i->Source(0), reg(0));
        v4::Imm(i->Source(1), bytes);
        return append(i, width <= 16 && k == 2 ? 2 : 0);
    };
    if (RegistersPerComponent() == 2) {
        SIMD_TRY(offset(1, 8, 1, 32));
        // The two registers become the one sixteen-channel value that the
        // array accesses read (and the second half adds to).
        status = CreateKind1Instruction(s->arena, 46, 16, 1, 2, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(i->Destination(0), reg(0));
        v4::Src(i->Source(0), reg(0));
        v4::Src(i->Source(1), reg(1));
        SIMD_TRY(append(i, 0));
    }
    if (HalfCount() == 2) SIMD_TRY(offset(2, 16, 2, 64));
    return kStatusOk;
}

// ---- Flow ----

CompilerStatus SimdInstructionTranslator9::EmitFlow(IRInstructionStream* s, uint32_t opcode,
                                                    uint32_t first, uint32_t second,
                                                    uint8_t attribute) {
    ControlFlowInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind3Instruction(s->arena, opcode, static_cast<uint8_t>(GetFullExecWidth()),
                               RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->sourceCount > 0) v4::Imm(i->Source(0), first);
    if (i->sourceCount > 1) v4::Imm(i->Source(1), second);
    i->modeByte = attribute;
    i->channelGroup = 0;
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslator9::InnerTarget(uint32_t loopLabel, uint32_t* out) {
    // A break or continue outside every construct is not valid IL.
    if (constructStack.Empty()) return kStatusFailed;
    *out = constructStack.Top() == 1 ? loopLabel : GetIfLabel();
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator9::TranslateFlowControl(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    uint32_t inner = 0;
    switch (il->Opcode()) {
        case 228: {
            const uint32_t previous = GetIfLabel();
            SIMD_TRY(PopIfLabel());
            SIMD_TRY(PushIfLabel());
            SIMD_TRY(EmitFlow(s, 52, GetIfLabel(), 0));
            return EmitLabel(previous, s);
        }
        case 229:
            if (constructStack.Empty()) return kStatusFailed;
            constructStack.Pop();
            return EndFlagIf(s);
        case 233:
        case 251:
            if (!constructStack.Push(1)) return kStatusOutOfMemory;
            SIMD_TRY(PushLoopLabels());
            SIMD_TRY(PushIfLabel());
            SIMD_TRY(EmitFlow(s, 54, 0, 0, il->GetScopeAttribute()));
            return EmitLabel(GetLoopHeadLabel(), s);
        case 234:
            if (constructStack.Empty()) return kStatusFailed;
            constructStack.Pop();
            SIMD_TRY(EmitLabel(GetIfLabel(), s));
            SIMD_TRY(EmitLabel(GetContinueLabel(), s));
            SIMD_TRY(EmitDiscardedChannelsBreak(s));
            SIMD_TRY(EmitFlow(s, 55, GetLoopHeadLabel(), 0));
            SIMD_TRY(EmitLabel(GetBreakLabel(), s));
            SIMD_TRY(PopIfLabel());
            return PopLoopLabels();
        case 235:
            SIMD_TRY(InnerTarget(GetContinueLabel(), &inner));
            return EmitFlow(s, 56, inner, GetContinueLabel());
        case 237:
            SIMD_TRY(InnerTarget(GetBreakLabel(), &inner));
            return EmitFlow(s, 58, inner, GetBreakLabel());
        case 240:
            return EmitCallForm(il, 67, s);
        case 242:
        case 243:
            if (IsMainFunction()) return kStatusOk;
            return EmitCallForm(il, il->Opcode() == 242 ? 68 : 69, s);
        default:
            return kStatusFailed;
    }
}

CompilerStatus SimdInstructionTranslator9::EndFlagIf(IRInstructionStream* s) {
    // The inner and then the outer label of the if.
    for (uint32_t k = 0; k < 2; ++k) {
        SIMD_TRY(EmitLabel(GetIfLabel(), s));
        SIMD_TRY(PopIfLabel());
    }
    SimdEmitContext* c = GetCurrentEmitContext();
    const bool split = c != nullptr && c->splitLevel != 0;
    ControlFlowInstruction* i = nullptr;
    const uint32_t width = split ? c->GetExecWidth() * HalfCount() : GetFullExecWidth();
    const CompilerStatus status = CreateKind3Instruction(s->arena, 53, static_cast<uint8_t>(width),
                                                         RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->channelGroup = split ? c->GetChannelGroup() : 0;
    return AppendEndIf(i, s);
}

CompilerStatus SimdInstructionTranslator9::EmitLoopEnd(const ILInstruction* il,
                                                       IRInstructionStream* s, bool ifFirst) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (constructStack.Empty())
        c.SetStatus(kStatusFailed);
    else
        constructStack.Pop();
    auto label = [&](uint32_t value) {
        if (!c.Ok()) return;
        SimdOperand operand;
        operand.InitImmediate(value);
        EmitSimdLabel(this, &operand);
    };
    label(ifFirst ? GetIfLabel() : GetContinueLabel());
    label(ifFirst ? GetContinueLabel() : GetIfLabel());
    if (c.Ok()) c.SetStatus(EmitDiscardedChannelsBreak(s));
    if (c.Ok()) {
        SimdOperand head;
        head.InitImmediate(GetLoopHeadLabel());
        EmitSimdJump(this, 55, nullptr, &head);
    }
    label(GetBreakLabel());
    if (c.Ok()) {
        // Both pops run so that the label stacks stay paired; the first
        // failure is the result.
        const CompilerStatus first = ifFirst ? PopIfLabel() : PopLoopLabels();
        const CompilerStatus second = ifFirst ? PopLoopLabels() : PopIfLabel();
        c.SetStatus(first);
        c.SetStatus(second);
    }
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateHeadTestedLoopEnd(const ILInstruction* il,
                                                                      const ILInstruction*,
                                                                      IRInstructionStream* s) {
    return EmitLoopEnd(il, s, true);
}

CompilerStatus SimdInstructionTranslator9::TranslateCountedLoopEnd(const ILInstruction* il,
                                                                   const ILInstruction*,
                                                                   IRInstructionStream* s) {
    return EmitLoopEnd(il, s, false);
}

// ---- Calls, subroutines and table jumps ----

CompilerStatus SimdInstructionTranslator9::EmitCallForm(const ILInstruction* il, uint32_t opcode,
                                                        IRInstructionStream* s) {
    const uint32_t function = il->TargetNumber();
    uint32_t label = 0;
    if (opcode != 69) SIMD_TRY(GetSubroutineLabel(function, &label));
    if (opcode == 68) SIMD_TRY(EmitLabel(label, s));
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, opcode, static_cast<uint8_t>(GetFullExecWidth()),
                               RegistersPerComponent(), function, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IRInstruction* held = i;
    if (opcode == 67 && i->sourceCount > 0) v4::Imm(i->Source(0), label);
    if (opcode != 68) {
        const CompilerStatus links = FillCallLinkRegisters(
            i, registerLayout, opcode == 67 ? function : GetCurrentFunctionId(),
            opcode == 67 ? 2 : 1);
        if (!StatusSucceeded(links)) {
            ReleaseInstructionReference(&held);
            return links;
        }
    }
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslator9::TranslateJumpToTarget(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    const uint32_t c = registerLayout != nullptr ? registerLayout->names.simd.jumpComponent : 0;
    if (c > 2) return kStatusFailed;
    static const uint8_t kZero = 0;
    const int32_t depth = ifDepth;
    ifDepth = 0;
    const CompilerStatus loaded = LoadSourceComponent(&kZero, il, 0, c, s);
    ifDepth = depth;
    if (!StatusSucceeded(loaded)) return loaded;
    const uint32_t table = il->TargetNumber();
    const uint32_t start = il->GetSourceLiteral(1, 0);
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 85, static_cast<uint8_t>(dispatchWidth),
                               RegistersPerComponent(), 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IRInstruction* held = i;
    i->flags |= kInstructionAllChannels;
    i->channelGroup = 0;
    v4::Src(i->Source(0), SourceStaging(0, c, 0, 0));
    v4::Imm(i->Source(1), table);
    v4::Imm(i->Source(2), start);
    // The table is the declaration of register `table`: rows of s words.
    // The start offset selects a row and never reaches past the last one.
    BackEndProgram* program = GetProgram();
    ILRangeTable* declarations = program != nullptr ? program->GetRangeTable() : nullptr;
    ILRangeEntry entry{};
    if (declarations == nullptr || !declarations->Contains(table) ||
        !declarations->GetEntry48(table, &entry) || entry.matrix == nullptr ||
        start >= entry.rowCount || uint64_t{start} * entry.elementCount > UINT32_MAX) {
        ReleaseInstructionReference(&held);
        return kStatusFailed;
    }
    const CompilerStatus target =
        i->SetBranchTarget(entry.elementCount, entry.matrix + uint64_t{start} * entry.elementCount);
    if (!StatusSucceeded(target)) {
        ReleaseInstructionReference(&held);
        return target & ~1u;
    }
    SIMD_TRY(AppendTo(s, i));
    uint32_t label = 0;
    SIMD_TRY(AllocateLabel(&label));
    return EmitLabel(label, s);
}

CompilerStatus SimdInstructionTranslator9::TranslateSubroutineBeginB(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 88, static_cast<uint8_t>(dispatchWidth),
                               RegistersPerComponent(), il->TargetNumber(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->channelGroup = 0;
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslator9::TranslateSubroutineEndB(const ILInstruction*,
                                                                   IRInstructionStream* s) {
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 87, static_cast<uint8_t>(dispatchWidth),
                               RegistersPerComponent(), 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    // The two-target branch keeps its destination on family 10 only.
    if (CoreFamily() != 10 && i->destinationCount != 0) {
        i->Destination(0).registerCount = 0;
        --i->destinationCount;
    }
    v4::Imm(i->Source(0), 0);
    i->flags |= kInstructionAllChannels;
    i->channelGroup = 0;
    return AppendTo(s, i);
}

// ---- Queries first forwarded at this level ----

uint32_t SimdInstructionTranslator9::GetStageValue() {
    return owner != nullptr ? owner->GetStageValue() : ILTranslator::GetStageValue();
}
uint32_t SimdInstructionTranslator9::GetSpecialSampleOpcode() {
    return owner != nullptr ? owner->GetSpecialSampleOpcode() : 467;
}
uint32_t SimdInstructionTranslator9::IsSpecialSampler(uint32_t unit) {
    return owner != nullptr ? owner->IsSpecialSampler(unit) : 0;
}
uint32_t SimdInstructionTranslator9::GetFragmentKeyFieldA() {
    return owner != nullptr ? owner->GetFragmentKeyFieldA() : 0;
}
uint32_t SimdInstructionTranslator9::GetFragmentKeyFieldB() {
    return owner != nullptr ? owner->GetFragmentKeyFieldB() : 0;
}
uint32_t SimdInstructionTranslator9::QueryProgramFlagC() {
    return owner != nullptr ? owner->QueryProgramFlagC() : 0;
}
uint32_t SimdInstructionTranslator9::GetTextureEntryWord1(uint32_t unit, uint32_t kind) {
    return owner != nullptr ? owner->GetTextureEntryWord1(unit, kind) : 0;
}
uint32_t SimdInstructionTranslator9::GetComputeTableAEntryField2(uint32_t r) {
    return owner != nullptr ? owner->GetComputeTableAEntryField2(r) : 0;
}
uint32_t SimdInstructionTranslator9::QueryProgramInfoFlag() {
    return owner != nullptr ? owner->QueryProgramInfoFlag() : 0;
}

// ---- Factory ----

CompilerStatus CreateSimdInstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               SimdInstructionTranslator** out,
                                               CompilerPlatformRecord platform) {
    *out = nullptr;
    SimdInstructionTranslator* t = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            t = new (std::nothrow) SimdInstructionTranslator9(context, dispatchWidth, programType,
                                                              owner, layout, platform);
            break;
        case 10:
            t = new (std::nothrow) SimdInstructionTranslator10(context, dispatchWidth, programType,
                                                               owner, layout, platform);
            break;
        case 11:
        case kNextCoreFamily:
            t = new (std::nothrow) SimdInstructionTranslator11(context, dispatchWidth, programType,
                                                               owner, layout, platform);
            break;
        case 12:
            t = new (std::nothrow) SimdInstructionTranslator12(context, dispatchWidth, programType,
                                                               owner, layout, platform);
            break;
        default:
            return kStatusFailed;
    }
    return FinishTranslatorFactory(t, out, ReleaseSimdTranslatorRef);
}
