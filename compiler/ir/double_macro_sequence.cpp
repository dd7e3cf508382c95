// The IEEE-exact double-precision division, reciprocal and square root of
// families 11, 12 and next: the approximation, then, where it did not finish the
// result, the refinement by multiply-adds with special accumulators under
// round to nearest, with the caller's rounding mode restored for the last
// step.
#include "compiler/ir/double_macro_sequence.h"

#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kArchControl = 0x80;
constexpr uint32_t kOpAndNative = 0x05;
// The rounding-mode bits of cr0 cleared: round to nearest even.
constexpr uint32_t kRoundToNearestMask = 0xFFFFFFCFu;

// One multiply-add step: dst = src0 + src1 x src2, each operand an IR
// source ('s') or destination ('d') with its special-accumulator select
// (8: none); a negated source reads its value negated.
struct MacroOperand {
    char file;
    uint8_t index;
    uint8_t accumulator;
    bool negate = false;
};
struct MacroStep {
    MacroOperand d, a, b, c;
};

constexpr MacroStep kDivideSteps[] = {
    {{'d', 1, 1}, {'s', 2, 8}, {'s', 0, 8}, {'d', 0, 0}},
    {{'d', 2, 2}, {'s', 3, 8}, {'s', 1, 8, true}, {'d', 0, 0}},
    {{'d', 3, 3}, {'s', 0, 8}, {'s', 1, 8, true}, {'d', 1, 1}},
    {{'d', 4, 4}, {'d', 0, 0}, {'d', 2, 2}, {'d', 0, 0}},
    {{'d', 5, 5}, {'s', 3, 8}, {'s', 1, 8, true}, {'d', 4, 4}},
    {{'d', 0, 6}, {'d', 0, 0}, {'d', 2, 2}, {'d', 4, 4}},
    {{'d', 1, 7}, {'d', 1, 1}, {'d', 3, 3}, {'d', 4, 4}},
    {{'d', 4, 0}, {'d', 4, 4}, {'d', 0, 6}, {'d', 5, 5}},
    {{'d', 3, 1}, {'s', 0, 8}, {'s', 1, 8, true}, {'d', 1, 7}},
};
// Steps 1, 3, 7, 8 and 9 belong to the division only.
constexpr bool kDivideOnly[] = {true, false, true, false, false, false, true, true, true};
constexpr MacroStep kDivideLast = {{'d', 0, 8}, {'d', 1, 7}, {'d', 3, 1}, {'d', 4, 0}};
constexpr MacroStep kReciprocalLast = {{'d', 0, 8}, {'d', 4, 4}, {'d', 0, 6}, {'d', 5, 5}};

constexpr MacroStep kSquareRootSteps[] = {
    {{'d', 2, 1}, {'s', 1, 8}, {'s', 3, 8}, {'d', 0, 0}},
    {{'d', 4, 2}, {'s', 1, 8}, {'s', 0, 8}, {'d', 0, 0}},
    {{'d', 3, 3}, {'s', 3, 8}, {'d', 4, 2, true}, {'d', 2, 1}},
    {{'d', 1, 4}, {'s', 2, 8}, {'s', 3, 8}, {'s', 2, 8}},
    {{'d', 1, 5}, {'s', 2, 8}, {'d', 1, 4}, {'d', 3, 3}},
    {{'d', 0, 6}, {'s', 1, 8}, {'d', 3, 3}, {'d', 4, 2}},
    {{'d', 3, 7}, {'s', 1, 8}, {'d', 3, 3}, {'d', 2, 1}},
    {{'d', 0, 6}, {'d', 4, 2}, {'d', 1, 5}, {'d', 0, 6}},
    {{'d', 1, 5}, {'d', 2, 1}, {'d', 1, 5}, {'d', 3, 7}},
    {{'d', 2, 1}, {'s', 0, 8}, {'d', 0, 6, true}, {'d', 0, 6}},
};
constexpr MacroStep kSquareRootLast = {{'d', 0, 8}, {'d', 0, 6}, {'d', 2, 1}, {'d', 1, 5}};

// A double operand's register and element after adding `elements` doubles.
void AdvanceDouble(uint32_t* reg, uint32_t* element, uint32_t elements) {
    const uint32_t at = *element + elements;
    *reg += at / 4;
    *element = at % 4;
}

// The channel quarter of pass p: the instruction's own, or for one pass
// per register the quarter of that register's channels.
uint32_t Quarter(const IRInstruction* in, const DoubleMacroForm& form, uint32_t pass) {
    return form.registerPasses ? in->channelGroup + pass / 2 : in->channelGroup;
}

// A label id the emitter can place.
bool PlaceableLabel(uint32_t id) {
    return id >= 0x10000u && id <= 0xFFFFFFFEu;
}

}  // namespace

CompilerStatus EncodeDoubleMacroSequence(IRInstruction* in, NativeCodeEmitter* emitter,
                                         const DoubleMacroForm& form) {
    const bool squareRoot = form.squareRoot;
    const uint8_t mode = form.mode;
    const uint32_t passes = form.passes;
    const uint32_t sizeCode = ExecutionSizeCodeForWidth(form.width);
    const IROperand& save = in->Destination(squareRoot ? 5 : 6);
    const uint32_t cr0 = emitter->RegisterMap()->Encode(kArchControl, 0);
    const uint32_t flag = in->ExtraDestination(0).value & 3;
    NativeInstructionWriter* r = emitter->RegionWriter();
    NativeVectorInstructionWriter* v = emitter->VectorWriter();

    auto beginRegion = [&](uint32_t opcode, uint32_t size) {
        r->ResetToNop();
        r->SetOpcode(opcode);
        r->SetExecutionSize(size);
        r->SetChannelQuarter(0);
    };
    // MOV (1 channel, no mask) between cr0 and the save register.
    auto controlMove = [&](bool toSave) {
        beginRegion(kOpMove, 0);
        r->SetMaskControl(1);
        if (toSave) {
            r->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(save.value), 0,
                                      kTypeUD);
            r->SetSourceArchitectureRegister(0, cr0, 0);
            r->SetSourceType(0, kTypeUD);
        } else {
            r->SetDestinationArchitectureRegister(cr0, 0);
            r->SetDestinationType(kTypeUD);
            r->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(save.value), 0,
                                 kTypeUD);
        }
        EncodeSourceRegion(r, 0, 0, 1, 0);
        return emitter->AppendInstruction(r->instruction);
    };
    auto place = [&](uint32_t label) {
        return PlaceableLabel(label) ? emitter->PlaceLabel(label) : kStatusOk;
    };
    auto operand = [&](const MacroOperand& m) -> const IROperand& {
        return m.file == 's' ? in->Source(m.index) : in->Destination(m.index);
    };
    // The operand of pass p: 4 p doubles on, or p registers on.
    auto at = [&](const IROperand& o, uint32_t pass, uint32_t* reg, uint32_t* element) {
        *reg = emitter->HardwareRegister(o.value);
        *element = emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
        if (form.registerPasses)
            *reg += pass;
        else
            AdvanceDouble(reg, element, 4 * pass);
    };
    auto madm = [&](const MacroStep& step, uint32_t pass) {
        v->ResetToThreeSource();
        v->SetOpcode(kOpMultiplyAddSpecial);
        v->SetExecutionSize(sizeCode);
        v->SetChannelQuarter(Quarter(in, form, pass));
        if (form.registerPasses) v->SetNibbleControl(pass & 1);
        v->SetMaskControlEnum(0);
        uint32_t reg, element;
        at(operand(step.d), pass, &reg, &element);
        v->SetThreeSourceDestination(kFileGeneral, reg, element, kTypeDF);
        const MacroOperand* sources[3] = {&step.a, &step.b, &step.c};
        for (uint32_t n = 0; n < 3; ++n) {
            const IROperand& o = operand(*sources[n]);
            at(o, pass, &reg, &element);
            v->SetThreeSourceRegister(n, kFileGeneral, reg, element, kTypeDF);
            const bool negate = sources[n]->negate != (sources[n]->file == 's' && o.IsNegated());
            v->SetThreeSourceNegate(n, negate ? 1 : 0);
        }
        // The selects take the write-mask and swizzle fields: set them last.
        v->SetDestinationSpecialAccumulator(step.d.accumulator);
        for (uint32_t n = 0; n < 3; ++n) v->SetSourceSpecialAccumulator(n, sources[n]->accumulator);
        return emitter->AppendInstruction(v->instruction);
    };

    CompilerStatus status = controlMove(true);
    for (uint32_t pass = 0; pass < passes && StatusSucceeded(status); ++pass) {
        // Round to nearest even during the refinement.
        beginRegion(kOpAndNative, 0);
        r->SetMaskControl(1);
        r->SetDestinationArchitectureRegister(cr0, 0);
        r->SetDestinationType(kTypeUD);
        r->SetSourceArchitectureRegister(0, cr0, 0);
        r->SetSourceType(0, kTypeUD);
        EncodeSourceRegion(r, 0, 0, 1, 0);
        r->SetSourceImmediate(1, kRoundToNearestMask, kTypeUD);
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;

        // The approximation, with the flag of the channels it finished.
        v->ResetToNop();
        v->SetOpcode(kOpMath);
        v->SetExecutionSize(sizeCode);
        v->SetMaskControlEnum(0);
        v->SetChannelQuarter(Quarter(in, form, pass));
        v->SetNibbleControl(form.registerPasses ? pass & 1 : pass);
        v->SetConditionOrFunction(squareRoot ? 15 : 14);
        v->SetFlagRegister(flag);
        v->SetDestinationWriteMask(0);
        uint32_t reg, element;
        at(in->Destination(0), pass, &reg, &element);
        v->SetDestinationRegister(kFileGeneral, reg, element, kTypeDF);
        auto mathSource = [&](uint32_t n) {
            const IROperand& o = in->Source(n);
            uint32_t sReg, sElement;
            at(o, pass, &sReg, &sElement);
            v->SetSourceRegister(n, kFileGeneral, sReg, sElement, kTypeDF);
            v->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
            v->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
            const uint32_t b = n == 0 ? 64 : 96;
            SetBits(v->instruction, b + 3, b, 8);
            SetBits(v->instruction, b + 19, b + 16, 0);
        };
        mathSource(0);
        if (squareRoot)
            v->SetSourceRegister(1, kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0,
                                 kTypeDF);
        else
            mathSource(1);
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;

        const uint32_t l1 = emitter->NewLabel(), l2 = emitter->NewLabel(), l3 = emitter->NewLabel();
        // Refine only where the approximation did not finish the result.
        v->ResetToNop();
        v->SetOpcode(kOpIf);
        v->SetExecutionSize(3);
        v->SetChannelQuarter(Quarter(in, form, pass));
        v->SetPredicate(1, 1);
        v->SetFlagRegister(flag);
        v->SetJumpOffset(static_cast<int32_t>(l1));
        v->SetUpdateOffset(static_cast<int32_t>(l2));
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;

        if (squareRoot) {
            for (const MacroStep& step : kSquareRootSteps) {
                status = madm(step, pass);
                if (!StatusSucceeded(status)) return status;
            }
        } else {
            for (uint32_t k = 0; k < sizeof kDivideSteps / sizeof kDivideSteps[0]; ++k) {
                if (kDivideOnly[k] && mode != 0) continue;
                status = madm(kDivideSteps[k], pass);
                if (!StatusSucceeded(status)) return status;
            }
        }
        // The caller's rounding mode for the last step.
        status = controlMove(false);
        if (!StatusSucceeded(status)) return status;
        status = madm(squareRoot  ? kSquareRootLast
                      : mode == 1 ? kReciprocalLast
                                  : kDivideLast,
                      pass);
        if (!StatusSucceeded(status)) return status;

        beginRegion(kOpElse, 3);
        r->SetJumpOffset(static_cast<int32_t>(l2));
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;
        status = place(l1);
        if (!StatusSucceeded(status)) return status;
        status = controlMove(false);
        if (!StatusSucceeded(status)) return status;
        status = place(l2);
        if (!StatusSucceeded(status)) return status;
        beginRegion(kOpEndIf, 3);
        r->SetJumpOffset(static_cast<int32_t>(l3));
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;
        status = place(l3);
    }
    return status;
}
