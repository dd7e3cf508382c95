#include "compiler/translate/tess_control_program_translator.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"

namespace {

// Per-channel selects of the notation R.abcd.
constexpr uint8_t kZwzw = 0xEE;
constexpr uint8_t kXyxy = 0x44;
constexpr uint8_t kYzww = 0xF9;
constexpr uint8_t kYxyx = 0x11;
constexpr uint8_t kX = 0x1, kXy = 0x3, kZw = 0xC, kXyz = 0x7, kXyzw = 0xF;

void Fill(IROperand& o, const TessControlProgramTranslator::Source& s) {
    if (s.immediate)
        SetImmediate(o, s.value);
    else
        SetRegisterOperand(o, s.value, s.channel);
}

}  // namespace

TessControlProgramTranslator::TessControlProgramTranslator(BackendContext* context,
                                                           uint32_t dispatchWidth,
                                                           uint8_t constructionByte,
                                                           const void* key, RegisterLayout* layout,
                                                           CompilerPlatformRecord platform)
    : Vec4ProgramTranslator(context, dispatchWidth, nullptr, layout, platform),
      key(key),
      constructionByte(constructionByte) {}

TessControlProgramTranslator::~TessControlProgramTranslator() = default;

bool TessControlProgramTranslator::IsMainFunction() {
    BackEndProgram* program = GetProgram();
    return program != nullptr && currentUnit == program->GetFirstCodeUnit();
}

CompilerStatus TessControlProgramTranslator::Initialize() {
    return CreateSubTranslator(3);
}

uint32_t TessControlProgramTranslator::F() const {
    return layout->Checked(layout->names.tessFlagF);
}
uint32_t TessControlProgramTranslator::G() const {
    return layout->Checked(layout->names.tessFlagG);
}
uint32_t TessControlProgramTranslator::S1() const {
    return layout->Checked(layout->names.tessScratch1);
}
uint32_t TessControlProgramTranslator::S2() const {
    return layout->Checked(layout->names.tessScratch2);
}
uint32_t TessControlProgramTranslator::T() const {
    return layout->Checked(layout->names.tessFactorSource);
}
uint32_t TessControlProgramTranslator::H() const {
    return layout->Checked(layout->names.tessFactorHeader);
}

// ---- Building blocks ----

CompilerStatus TessControlProgramTranslator::EmitAlu(IRInstructionStream* stream, uint32_t opcode,
                                                     uint32_t destination, uint8_t mask, Source s0,
                                                     const Source* s1, const Source* predicate,
                                                     uint8_t component) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind8Instruction(stream->arena, opcode, static_cast<uint8_t>(dispatchWidth), 1,
                               predicate != nullptr ? 1 : 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(i->Destination(0), destination, mask);
    if (i->sourceCount > 0) Fill(i->Source(0), s0);
    if (s1 != nullptr && i->sourceCount > 1) Fill(i->Source(1), *s1);
    if (predicate != nullptr && i->extraSourceCount != 0) Fill(i->ExtraSource(0), *predicate);
    if (component != 0) i->SetIndirectAddressComponent(component);
    return AppendTo(stream, i);
}

CompilerStatus TessControlProgramTranslator::EmitTest(IRInstructionStream* stream, uint32_t opcode,
                                                      uint32_t mode, uint32_t flag, Source s0,
                                                      Source s1) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind9Instruction(
        stream->arena, opcode, static_cast<uint8_t>(dispatchWidth), &i, 0, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    static_cast<Kind9Instruction*>(i)->SetModeIfSet(mode);
    IROperand& d = i->extraDestinationCount != 0 ? i->ExtraDestination(0) : i->Destination(0);
    SetRegisterOperand(d, flag, kFullWriteMask);
    Fill(i->Source(0), s0);
    Fill(i->Source(1), s1);
    return AppendTo(stream, i);
}

// ---- The if/else/endif scaffold ----

namespace {

CompilerStatus MakeFlow(IRInstructionStream* stream, uint32_t opcode, uint32_t width,
                        const CompilerPlatformRecord& platform, ControlFlowInstruction** out) {
    const CompilerStatus status = CreateKind3InstructionSingle(
        stream->arena, opcode, static_cast<uint8_t>(width), out, platform);
    return StatusSucceeded(status) ? status : (status & ~1u);
}

void SetTarget(ControlFlowInstruction* i, uint32_t label) {
    if (i->sourceCount > 0) SetImmediate(i->Source(0), label);
}

}  // namespace

CompilerStatus TessControlProgramTranslator::EmitFactorIf(uint8_t selection, uint8_t flagComponent,
                                                          IRInstructionStream* stream) {
    CompilerStatus status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t elseLabel = GetIfLabel();
    status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    ControlFlowInstruction* i = nullptr;
    status = MakeFlow(stream, 51, dispatchWidth, platform, &i);
    if (!StatusSucceeded(status)) return status;
    if (i->extraSourceCount != 0) SetRegisterOperand(i->ExtraSource(0), F(), selection);
    i->SetIndirectAddressComponent(flagComponent);
    SetTarget(i, GetIfLabel());
    if (i->sourceCount > 1) SetImmediate(i->Source(1), elseLabel);
    return AppendTo(stream, i);
}

CompilerStatus TessControlProgramTranslator::EmitFactorElse(IRInstructionStream* stream) {
    const uint32_t before = GetIfLabel();
    PopIfLabel();
    CompilerStatus status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    ControlFlowInstruction* i = nullptr;
    status = MakeFlow(stream, 52, dispatchWidth, platform, &i);
    if (!StatusSucceeded(status)) return status;
    SetTarget(i, GetIfLabel());
    status = AppendTo(stream, i);
    if (!StatusSucceeded(status)) return status;
    return EmitLabel(before, stream);
}

CompilerStatus TessControlProgramTranslator::EmitFactorEndIf(IRInstructionStream* stream) {
    CompilerStatus status = EmitLabel(GetIfLabel(), stream);
    if (!StatusSucceeded(status)) return status;
    PopIfLabel();
    status = EmitLabel(GetIfLabel(), stream);
    if (!StatusSucceeded(status)) return status;
    PopIfLabel();
    ControlFlowInstruction* i = nullptr;
    status = MakeFlow(stream, 53, dispatchWidth, platform, &i);
    if (!StatusSucceeded(status)) return status;
    if (!IsIfStackEmpty()) {
        SetTarget(i, GetIfLabel());
        return AppendTo(stream, i);
    }
    // Outermost: a fresh label, placed right after the end.
    status = PushIfLabel();
    if (!StatusSucceeded(status)) {
        IRInstruction* held = i;
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    const uint32_t label = GetIfLabel();
    SetTarget(i, label);
    status = AppendTo(stream, i);
    if (StatusSucceeded(status)) status = EmitLabel(label, stream);
    PopIfLabel();
    return status;
}

// ---- Factor computations ----

CompilerStatus TessControlProgramTranslator::EmitPredicatedHeaderBits(uint32_t flagRegister,
                                                                      uint8_t componentMask,
                                                                      IRInstructionStream* stream) {
    CompilerStatus status = kStatusOk;
    const Source one = Imm(1);
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c) {
        if (((componentMask >> c) & 1) == 0) continue;
        const Source predicate = Reg(flagRegister, ReplicatedSelect(c));
        status = EmitAlu(stream, 160, H(), kX, Reg(H(), ReplicatedSelect(0)), &one, &predicate);
    }
    return status;
}

CompilerStatus TessControlProgramTranslator::EmitFactorRounding(uint32_t a, uint32_t v,
                                                                uint32_t factorKind,
                                                                IRInstructionStream* stream) {
    CompilerStatus status = EmitAlu(stream, 144, a, kXyzw, Reg(v));
    if (StatusSucceeded(status)) status = EmitAlu(stream, 129, a, kXyzw, Reg(a));
    if (!StatusSucceeded(status)) return status;
    if (factorKind == 3) {
        const Source one = Imm(1), minusTwo = Imm(0xFFFFFFFE);
        status = EmitAlu(stream, 152, a, kXyzw, Reg(a), &one);
        if (StatusSucceeded(status)) status = EmitAlu(stream, 159, a, kXyzw, Reg(a), &minusTwo);
    } else if (factorKind == 2) {
        const Source one = Imm(1);
        status = EmitAlu(stream, 160, a, kXyzw, Reg(a), &one);
    }
    return status;
}

CompilerStatus TessControlProgramTranslator::EmitFactorThresholdTest(uint32_t a, uint32_t v,
                                                                     IRInstructionStream* stream) {
    const Source vz = Reg(v, ReplicatedSelect(2)), vw = Reg(v, ReplicatedSelect(3));
    CompilerStatus status = EmitAlu(stream, 168, a, kX, Reg(v, ReplicatedSelect(1)), &vz);
    if (StatusSucceeded(status))
        status = EmitAlu(stream, 168, a, kX, Reg(a, ReplicatedSelect(0)), &vw);
    if (StatusSucceeded(status))
        status = EmitTest(stream, 158, 1, F(), Reg(a, ReplicatedSelect(0)), Imm(11));
    if (StatusSucceeded(status)) status = EmitPredicatedHeaderBits(F(), kX, stream);
    return status;
}

CompilerStatus TessControlProgramTranslator::EmitFactorThresholdTestB(uint32_t a, uint32_t v,
                                                                      IRInstructionStream* stream) {
    CompilerStatus status =
        EmitTest(stream, 158, 2, G(), Reg(a, ReplicatedSelect(2)), Reg(a, ReplicatedSelect(3)));
    const Source predicate = Reg(G(), ReplicatedSelect(0));
    const Source one = Imm(1), minusTwo = Imm(0xFFFFFFFE);
    if (StatusSucceeded(status))
        status = EmitAlu(stream, 152, v, kXyzw, Reg(v), &one, &predicate, 1);
    if (StatusSucceeded(status))
        status = EmitAlu(stream, 159, v, kXyzw, Reg(v), &minusTwo, &predicate, 1);
    const Source zwzw = Reg(v, kZwzw);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 189, a, kXy, Reg(v, kXyxy), &zwzw);
    if (StatusSucceeded(status))
        status = EmitAlu(stream, 168, a, kXy, Reg(v, kXyxy), &zwzw, &predicate);
    const Source ay = Reg(a, ReplicatedSelect(1));
    if (StatusSucceeded(status))
        status = EmitAlu(stream, 168, a, kX, Reg(a, ReplicatedSelect(0)), &ay);
    if (StatusSucceeded(status))
        status = EmitTest(stream, 158, 1, F(), Reg(a, ReplicatedSelect(0)), Imm(11));
    if (StatusSucceeded(status)) status = EmitPredicatedHeaderBits(F(), kX, stream);
    return status;
}

CompilerStatus TessControlProgramTranslator::EmitFactorSelection(uint32_t a, uint32_t v,
                                                                 uint32_t set,
                                                                 IRInstructionStream* stream) {
    const bool first = set == 0;
    const uint8_t mask = first ? kXy : kX;
    const Source selected = first ? Reg(a, kZwzw) : Reg(v, ReplicatedSelect(0));
    const Source minusOne = Imm(0xFFFFFFFF), minusTwo = Imm(0xFFFFFFFE);
    CompilerStatus status = EmitAlu(stream, 168, a, mask, selected, &minusOne);
    const Source shift = Imm(first ? 3 : 4);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 153, a, mask, Reg(a), &shift);
    const Source aSel = first ? Reg(a, kYxyx) : Reg(a, ReplicatedSelect(0));
    if (StatusSucceeded(status))
        status = EmitTest(stream, 157, 1, F(), first ? Reg(v) : Reg(v, kYzww), aSel);
    const uint8_t bits = first ? kXyzw : kXyz;
    if (StatusSucceeded(status)) status = EmitPredicatedHeaderBits(F(), bits, stream);
    if (StatusSucceeded(status))
        status = EmitTest(stream, 158, 2, F(), Reg(H(), ReplicatedSelect(0)), Imm(0));
    if (StatusSucceeded(status)) status = EmitFactorIf(ReplicatedSelect(0), 0, stream);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 168, a, mask, selected, &minusTwo);
    const uint8_t vMask = first ? kXyzw : kXyz;
    const Source vSource = first ? Reg(v) : Reg(v, kYzww);
    const Source one = Imm(1), four = Imm(4);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 168, v, vMask, vSource, &one);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 153, v, vMask, vSource, &four);
    if (StatusSucceeded(status)) status = EmitTest(stream, 157, 1, G(), aSel, Reg(v));
    if (StatusSucceeded(status)) status = EmitPredicatedHeaderBits(G(), bits, stream);
    if (StatusSucceeded(status)) status = EmitFactorEndIf(stream);
    return status;
}

CompilerStatus TessControlProgramTranslator::EmitTessFactorPartitioning(
    uint32_t set, uint32_t factorKind, IRInstructionStream* stream) {
    if (set >= 2 || !HasOption(TranslatorOption::kTessFactor) ||
        (factorKind != 0 && factorKind != 2 && factorKind != 3))
        return kStatusOk;
    factorEmitFlags |= 1;
    const Source o = Imm(factorKind == 2 ? 3 : 2);
    CompilerStatus status = kStatusOk;
    if (set == 1) {
        status = EmitFactorRounding(S2(), T(), factorKind, stream);
        if (StatusSucceeded(status) && (factorKind == 0 || factorKind == 2))
            status = EmitAlu(stream, 189, S2(), kX, Reg(S2(), ReplicatedSelect(0)), &o);
        if (StatusSucceeded(status) && (factorKind == 0 || factorKind == 3)) {
            status = EmitTest(stream, 158, 6, F(), Reg(S2(), ReplicatedSelect(0)), Imm(2));
            if (StatusSucceeded(status)) status = EmitFactorIf(ReplicatedSelect(0), 0, stream);
            if (StatusSucceeded(status)) status = EmitFactorThresholdTest(S1(), S2(), stream);
            if (StatusSucceeded(status)) status = EmitFactorElse(stream);
        }
        if (StatusSucceeded(status)) status = EmitFactorSelection(S1(), S2(), 1, stream);
    } else if (factorKind == 2) {
        status = EmitFactorSelection(S1(), S2(), 0, stream);
    } else {
        status = EmitFactorRounding(S1(), H(), factorKind, stream);
        if (StatusSucceeded(status)) status = EmitFactorRounding(S2(), T(), factorKind, stream);
        if (StatusSucceeded(status) && factorKind == 0) {
            status = EmitAlu(stream, 189, S1(), kZw, Reg(S1()), &o);
            const Source sw = Reg(S1(), ReplicatedSelect(3));
            if (StatusSucceeded(status))
                status = EmitAlu(stream, 192, S1(), kX, Reg(S1(), ReplicatedSelect(2)), &sw);
            if (StatusSucceeded(status))
                status = EmitTest(stream, 158, 2, F(), Reg(S1(), ReplicatedSelect(0)), Imm(2));
            if (StatusSucceeded(status)) status = EmitFactorIf(ReplicatedSelect(0), 0, stream);
            if (StatusSucceeded(status)) status = EmitFactorThresholdTestB(S1(), S2(), stream);
            if (StatusSucceeded(status)) status = EmitFactorElse(stream);
        }
        if (StatusSucceeded(status)) status = EmitFactorSelection(S1(), S2(), 0, stream);
    }
    if (StatusSucceeded(status) && (factorKind == 0 || factorKind == 3))
        status = EmitFactorEndIf(stream);
    return status;
}

CompilerStatus TessControlProgramTranslator::EmitFactorProductTest(IRInstructionStream* stream) {
    auto factor = [&](uint32_t k) {
        const uint32_t reg = factorRegisters[k] < 0 ? 0 : static_cast<uint32_t>(factorRegisters[k]);
        return Reg(OutputSlot(reg), ReplicatedSelect(factorComponents[k]));
    };
    const Source s1x = Reg(S1(), ReplicatedSelect(0)), s2x = Reg(S2(), ReplicatedSelect(0));
    const Source o5 = factor(5), o4 = factor(4), o3 = factor(3);
    CompilerStatus status = EmitAlu(stream, 160, S1(), kX, factor(7), &o5);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 160, S2(), kX, factor(6), &o4);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 160, S1(), kX, s1x, &s2x);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 160, S2(), kX, factor(2), &o3);
    if (StatusSucceeded(status)) status = EmitAlu(stream, 160, S1(), kX, s1x, &s2x);
    if (StatusSucceeded(status)) status = EmitTest(stream, 155, 2, F(), s1x, Imm(0x3F800000));
    const Source two = Imm(0x40000000);
    const Source gPredicate = Reg(G()), fPredicate = Reg(F());
    for (uint32_t k = 2; k <= 3 && StatusSucceeded(status); ++k) {
        status = EmitTest(stream, 155, 5, G(), factor(k), Imm(0x3F800000));
        if (StatusSucceeded(status))
            status = EmitAlu(stream, 183, S1(), kX, factor(k), &two, &gPredicate);
        if (StatusSucceeded(status))
            status = EmitAlu(stream, 183, H(), k == 2 ? 0x4 : 0x8, factor(k), &s1x, &fPredicate);
    }
    return status;
}
