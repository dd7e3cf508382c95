// Family-9 conditional blocks with an inner and an outer label, the else
// step in an emission context, the header operations of compute and
// fragment programs, and the small services of the resource lowerings.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_operand.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kFragmentProgram = 2;
constexpr uint32_t kComputeProgram = 5;
// An IR opcode no factory accepts: the answer of a failed mapping.
constexpr uint32_t kNoMappedOpcode = 1039;

SimdOperand Immediate(uint32_t v) {
    SimdOperand r;
    r.InitImmediate(v);
    return r;
}

}  // namespace

// ---- Conditional blocks ----

CompilerStatus SimdInstructionTranslator9::BeginFlagIf(uint32_t half, uint8_t inversion,
                                                       uint8_t control, IRInstructionStream* s) {
    CompilerStatus status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t outer = GetIfLabel();
    status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t inner = GetIfLabel();
    ControlFlowInstruction* i = nullptr;
    status = CreateKind3Instruction(s->arena, 51, static_cast<uint8_t>(GetFullExecWidth()),
                                    RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->extraSourceCount != 0) v4::Src(i->ExtraSource(0), FlagRegister(0, half));
    i->SetIndirectAddressComponent(inversion);
    i->flags = control;
    i->channelGroup = 0;
    if (i->sourceCount > 0) v4::Imm(i->Source(0), inner);
    if (i->sourceCount > 1) v4::Imm(i->Source(1), outer);
    return AppendTo(s, i);
}

void SimdInstructionTranslator9::BeginIfOnValue(SimdValue* condition, uint8_t channel) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr || !c->Ok()) return;
    const uint32_t width = GetFullExecWidth();
    c->SetStatus(PushIfLabel());
    if (!c->Ok()) return;
    const uint32_t outer = GetIfLabel();
    c->SetStatus(PushIfLabel());
    if (!c->Ok()) return;
    const uint32_t inner = GetIfLabel();
    SimdOperand value;
    value.InitSource(condition);
    // At 32 channels the condition of both halves is first joined into one
    // scalar.
    SimdValue joined;
    if (width == 32) {
        joined.InitScalarSingle(c);
        SimdOperand destination;
        destination.InitDest(&joined);
        EmitSimdOpcode48(this, &destination, &value);
        value.InitSource(&joined);
    }
    const uint8_t record[3] = {0, 0, channel};
    SimdOperand a = Immediate(inner);
    SimdOperand b = Immediate(outer);
    if (c->Ok()) EmitSimdFlowOp(this, 51, record, &value, &a, &b);
    if (width == 32) joined.ReleaseSlot();
}

void SimdInstructionTranslator9::EmitElse() {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr || !c->Ok()) return;
    const uint32_t previous = GetIfLabel();
    c->SetStatus(PopIfLabel());
    if (!c->Ok()) return;
    c->SetStatus(PushIfLabel());
    if (!c->Ok()) return;
    SimdOperand target = Immediate(GetIfLabel());
    EmitSimdJump(this, 52, nullptr, &target);
    if (c->Ok()) c->SetStatus(EmitLabel(previous, c->stream));
}

// ---- Program-level operations ----

CompilerStatus SimdInstructionTranslator9::EmitHeaderMaskOp(const ILInstruction* il,
                                                            IRInstructionStream* s,
                                                            uint32_t index) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue header;
    SimdValue address;
    header.InitScalarShaped(&c, 1, 1);
    header.SetRowRegister(
        0, 0, 0,
        static_cast<int32_t>(
            LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0)));
    header.SetKind(1);
    address.InitScalarShaped(&c, 1, 1);
    address.SetRowRegister(0, 0, 0, static_cast<int32_t>(AddressRegister(index, 0, 0)));
    address.SetKind(1);
    c.BeginHalfLoop(true);
    while (c.NextHalf()) {
        SimdOperand destination;
        destination.InitDest(&address);
        destination.maskOrSwizzle = 0x1;
        // Element 2 of the header as one scalar.
        SimdOperand element;
        element.InitSource(&header);
        element.modifiers |= 4;
        element.aux = 2;
        SimdOperand mask = Immediate(0x0F000000);
        const uint8_t record[2] = {kInstructionAllChannels, 0};
        EmitSimdBinaryOp(this, 334, &destination, record, &element, &mask);
        c.AdvanceHalf();
    }
    address.ReleaseSlot();
    header.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::EmitComputeHeader(uint32_t index,
                                                             IRInstructionStream* s) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind16Instruction(s->arena, 627, 8, 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->flags |= kInstructionAllChannels;
    v4::Dst(i->Destination(0), AddressRegister(index, 0, 0));
    // Compute programs may read the header from the alternative register;
    // it is taken as assigned, without the register bound.
    uint32_t header = 0;
    if (registerLayout != nullptr) {
        const uint32_t alternative = registerLayout->names.headerOverrideRegister;
        if (programType == kComputeProgram && HasOption(TranslatorOption::kComputeAltHeader) &&
            alternative != kTranslatorUnassigned)
            header = alternative;
        else
            header = LayoutChecked(registerLayout->names.headerRegister);
    }
    v4::Src(i->Source(0), header);
    v4::Imm(i->Source(1), 2);
    v4::Imm(i->Source(2), 0);
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslator9::EmitOpcode70IfFlagged(IRInstructionStream* s) {
    if (QueryProgramInfoFlag() == 0) return kStatusOk;
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind0InstructionWithParam(
        s->arena, 70, static_cast<uint8_t>(dispatchWidth * HalfCount()), 1, 0, 0, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->destinationCount != 0)
        v4::Dst(i->Destination(0),
                LayoutChecked(registerLayout != nullptr ? registerLayout->names.simd.extraRegister
                                                        : 0));
    return AppendTo(s, i);
}

// ---- Services of the resource lowerings ----

bool SimdInstructionTranslator9::UsesSampleMessageShortcut(const ILInstruction* il) {
    if (programType != kFragmentProgram || !HasOption(TranslatorOption::kSampleShortcutEnable))
        return false;
    const uint32_t op = il->Opcode();
    if (op != 268 && op != 269 && op != 270 && op != 273 && op != 335) return false;
    if (op != GetSpecialSampleOpcode()) return false;
    if (IsSpecialSampler(ILOperandIndex(il->GetSource(2))) == 0) return false;
    if (ILOperandType(il->GetDestination(0)) != 1) return false;
    const ILOperand resource = il->GetSource(1);
    const uint32_t unit = ILOperandIndex(resource);
    const uint32_t dimension =
        ILBit(resource, kILSrcRelative) ? il->GetExtraWord() : GetTextureDimension(unit);
    const int32_t* words = il->Triple();
    const bool anyWord = words[0] != 0 || words[1] != 0 || words[2] != 0;
    if (GetFragmentKeyFieldB() == 1 && op != 335 && anyWord) {
        if (!HasOption(TranslatorOption::kSampleShortcutUnitCheck)) return false;
        const uint32_t reserved =
            registerLayout != nullptr ? registerLayout->names.simd.reservedResourceIndex : 0;
        return dimension == 4 && reserved == unit;
    }
    return dimension == 4;
}

uint32_t SimdInstructionTranslator9::MapOpcodes309To312(uint32_t registerType, uint32_t ilOpcode) {
    struct Row {
        uint32_t type;
        uint32_t ir[4];
    };
    // 0: no IR opcode for the pair.
    static constexpr Row kRows[] = {
        {19, {443, 446, 515, 517}},
        {20, {444, 444, 516, 516}},
        {5, {442, 445, 0, 0}},
    };
    if (ilOpcode >= 309 && ilOpcode <= 312)
        for (const Row& r : kRows)
            if (r.type == registerType && r.ir[ilOpcode - 309] != 0) return r.ir[ilOpcode - 309];
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c != nullptr) c->Fail();
    return kNoMappedOpcode;
}

uint32_t SimdInstructionTranslator9::GetAtomicIROpcode(uint32_t ilOpcode, uint32_t variant,
                                                       uint32_t coordinates) {
    struct Row {
        uint32_t il;
        uint32_t bufferImage[2];
        uint32_t buffer;
        uint32_t typed[3];
    };
    static constexpr Row kRows[] = {
#define SIMD_ATOMIC(il, v1, v2, v45, n1, n2, n3) {il, {v1, v2}, v45, {n1, n2, n3}},
#include "compiler/translate/simd/simd_atomic_opcodes.inc"
#undef SIMD_ATOMIC
    };
    for (const Row& r : kRows) {
        if (r.il != ilOpcode) continue;
        if (variant == 1 || variant == 2) return r.bufferImage[variant - 1];
        if (variant == 4 || variant == 5) return r.buffer;
        if (variant == 3 && coordinates >= 1 && coordinates <= 3) return r.typed[coordinates - 1];
        break;
    }
    return kNoMappedOpcode;
}

SimdValue* SimdInstructionTranslator9::EmitMultiplyAddFolded(SimdValue* a, uint32_t ca,
                                                             SimdValue* b, uint32_t cb, uint32_t c,
                                                             uint32_t, SimdValue* result,
                                                             uint8_t* offsetApplied) {
    if (offsetApplied != nullptr) *offsetApplied = 1;
    SimdOperand destination;
    destination.InitDest(result);
    SimdOperand addend;
    addend.InitSource(b, v4::Broadcast(cb));
    SimdOperand factor = Immediate(c);
    if (a->IsConstant()) {
        const uint32_t k = a->GetConstantComponent(ca);
        if (k == 0) return b;
        if (k == 1) {
            if (b->IsConstant()) {
                SimdOperand sum = Immediate(b->GetConstantComponent(cb) + c);
                EmitSimdUnaryOp(this, 300, &destination, nullptr, &sum);
            } else {
                EmitSimdBinaryOp(this, 344, &destination, nullptr, &addend, &factor);
            }
            return result;
        }
    }
    SimdOperand multiplicand;
    multiplicand.InitSource(a, v4::Broadcast(ca));
    EmitSimdMultiplyAddImmediate(this, &destination, nullptr, &multiplicand, &factor, &addend);
    return result;
}
