// IL 295, the motion-estimation query of compute programs: the family's
// query message, then its result registers split into two values and
// written to group storage, one word of every channel after another, six
// words from the destination's offsets on, in one half only. Family 10
// builds the query from the parameter block, the constant block and the
// search window, and sends it as one message or as two (the second refining
// the first) on S0's y.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_motion_estimation.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint8_t kNoControl = 0;
constexpr uint8_t kUnmasked = kInstructionAllChannels;
constexpr uint32_t kIRShiftLeft = 338;
constexpr uint32_t kIRMove = 301;
constexpr uint32_t kIRAddLow = 377;
constexpr uint32_t kIRAddHigh = 378;
constexpr uint32_t kIRSplit = 49;
constexpr uint32_t kGroupStorageType = 20;
constexpr uint32_t kDwordSize = 4;
constexpr uint8_t kSwizzles[4] = {0x00, 0x55, 0xAA, 0xFF};

// The first register of component c of a value bound to registers.
uint32_t RegisterOf(const SimdValue& v, uint32_t c) {
    const int32_t r = v.RegisterAt(0, 0, c, 0);
    return r < 0 ? 0u : static_cast<uint32_t>(r);
}

SimdOperand Masked(SimdValue* v, uint8_t mask) {
    SimdOperand o;
    o.InitDest(v);
    o.maskOrSwizzle = mask;
    return o;
}

SimdOperand Read(SimdValue* v, uint8_t swizzle = kIdentitySwizzle) {
    SimdOperand o;
    o.InitSource(v, swizzle);
    return o;
}

}  // namespace

void ComputeProgramTranslator9::EmitStoreMessage(SimdOperand* header, SimdOperand* address,
                                                 SimdOperand* data, uint32_t surface, uint32_t type,
                                                 uint32_t size, uint8_t mask,
                                                 const uint8_t* modifier) {
    SimdEmitContext* c = simd->GetCurrentEmitContext();
    MaterializeIfUnassigned(simd, address);
    MaterializeIfUnassigned(simd, data);
    c->BeginHalfLoopForOperand(address, false);
    while (c->NextHalf()) {
        Kind42Instruction* k = nullptr;
        if (Created(c,
                    CreateKind42Instruction(c->stream->arena, kIROpcodeSurfaceWriteMessage,
                                            c->GetExecWidth(), c->GetRegisterCount(), 1, 0,
                                            platform, type, mask, &k),
                    k)) {
            IRInstruction* x = k;
            k->SetWordB(size);
            if (x->sourceCount > 2) {
                x->SetSourceFromILImmediate(0, *header, false, 0);
                SetImmediate(x->Source(1), surface);
                x->SetSourceFromILImmediate(2, *address, false, 0);
            }
            uint32_t next = 3;
            for (uint32_t m = 0; m < 4; ++m)
                if (((mask >> m) & 1) != 0 && next < x->sourceCount)
                    x->SetSourceFromILImmediate(next++, *data, false, m);
            Finish(c, x, modifier);
        }
        c->AdvanceHalf();
    }
}

void ComputeProgramTranslator9::EmitScratchSplit(SimdValue* x, SimdValue* y, uint8_t modifier,
                                                 uint32_t count) {
    SimdEmitContext* c = simd->GetCurrentEmitContext();
    if (c == nullptr || !c->Ok()) return;
    const uint32_t R = c->GetRegisterCount();
    IRInstruction* split = nullptr;
    if (!Created(c,
                 CreateKind2Instruction(c->stream->arena, kIRSplit, c->GetExecWidth(), count * R, R,
                                        &split, platform),
                 split))
        return;
    // X's four components, then Y's, each keeping its value's type bits.
    for (uint32_t k = 0; k < count && k < split->destinationCount; ++k) {
        SimdValue* v = k < 4 ? x : y;
        SimdOperand o = Masked(v, kFullWriteMask);
        SetRegisterOperand(split->Destination(k), RegisterOf(*v, k % 4), kFullWriteMask,
                           static_cast<uint8_t>(R));
        split->Destination(k).SetPacking(o.GetTypeBits());
    }
    SetRegisterOperand(split->Source(0), layout->Checked(layout->names.compute.messageRegisterA),
                       kIdentitySwizzle, static_cast<uint8_t>(count * R));
    Finish(c, split, &modifier);
}

CompilerStatus ComputeProgramTranslator9::TranslateOpcode295(const ILInstruction* i,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(layout, simd, s, i);
    SimdValue header, result, sources[3], x, y, f, g;
    header.InitScalarShaped(&c, 1, 1);
    header.SetRowRegister(0, 0, 0,
                          static_cast<int32_t>(layout->Checked(layout->names.headerRegister)));
    header.SetKind(2);
    result.InitVec4(&c);
    simd->BindDestinationValue(0, &result, nullptr, true, &kNoControl);
    SimdOperand operands[3];
    for (uint32_t k = 0; k < 3; ++k) {
        sources[k].InitVec4(&c);
        simd->BindSourceValue(k, &sources[k], false, &kNoControl);
        operands[k].InitSource(&sources[k]);
    }
    x.InitComponents(&c, 1, 4);
    y.InitComponents(&c, 1, 4);
    f.InitVec4(&c);
    g.InitVec4(&c);
    // The query and its stores work on one half only.
    if (HalfCount() != 1) c.Fail();
    const uint32_t parameters[3] = {i->GetSourceLiteral(3, 0), i->GetSourceLiteral(4, 0),
                                    i->GetSourceLiteral(5, 0)};
    if (c.Ok()) c.SetStatus(EmitOpcode892Message(parameters, operands));
    if (c.Ok()) {
        x.AssignRegisters();
        y.AssignRegisters();
        f.AssignRegisters();
        g.AssignRegisters();
    }
    const uint8_t M = kUnmasked;
    const uint8_t unmaskedRecord[2] = {kUnmasked, 0};
    c.BeginHalfLoopForHalf(0, true);
    while (c.NextHalf()) {
        EmitScratchSplit(&x, &y, M, CoreFamily() != 9 ? 7 : 6);
        SimdOperand yy = Masked(&y, 0x2), yRead = Read(&y), gy = Masked(&g, 0x2),
                    gx = Masked(&g, 0x1), gRead = Read(&g), fxy = Masked(&f, 0x3), fRead = Read(&f),
                    dRead = Read(&result), hRead = Read(&header), one, two, zero, thirtyTwo;
        one.InitImmediate(1);
        two.InitImmediate(2);
        zero.InitImmediate(0);
        thirtyTwo.InitImmediate(32);
        // Family 9 delivers the second result word in half units.
        if (CoreFamily() == 9)
            EmitSimdBinaryOp(simd, kIRShiftLeft, &yy, unmaskedRecord, &yRead, &one);
        // G = (channel x 4, 0): F = D + G addresses each channel's words.
        EmitSimdUnaryOp(simd, kIRMove, &gy, &M, &zero);
        EmitSimdOpcode26(simd, &gx, &M);
        EmitSimdBinaryOp(simd, kIRShiftLeft, &gx, unmaskedRecord, &gRead, &two);
        EmitSimdPairedOps(simd, kIRAddLow, kIRAddHigh, &fxy, &M, &dRead, &gRead);
        // Then G = (32, 0): one word of every channel after another.
        EmitSimdUnaryOp(simd, kIRMove, &gx, &M, &thirtyTwo);
        const uint32_t surface = emitter != nullptr ? emitter->GetLayoutValueF() : 0;
        auto store = [&](SimdValue* v, uint8_t swizzle, bool advance) {
            SimdOperand data = Read(v, swizzle);
            EmitStoreMessage(&hRead, &fRead, &data, surface, kGroupStorageType, kDwordSize, 0x1,
                             &M);
            if (advance) EmitSimdPairedOps(simd, kIRAddLow, kIRAddHigh, &fxy, &M, &fRead, &gRead);
        };
        for (uint8_t swizzle : kSwizzles) store(&x, swizzle, true);
        store(&y, kSwizzles[0], true);
        store(&y, kSwizzles[1], false);
        c.AdvanceHalf();
    }
    g.ReleaseSlot();
    f.ReleaseSlot();
    y.ReleaseSlot();
    x.ReleaseSlot();
    for (uint32_t k = 3; k-- > 0;) sources[k].ReleaseSlot();
    result.ReleaseSlot();
    header.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus ComputeProgramTranslator10::EmitOpcode892Message(const uint32_t parameters[3],
                                                                SimdOperand operands[3]) {
    SimdEmitContext* c = simd->GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    MaterializeIfUnassigned(simd, &operands[0]);
    SimdValue flag, a, b;
    flag.InitScalarSingle(c);
    a.InitComponents(c, 1, 4);
    b.InitComponents(c, 1, 4);
    a.AssignRegisters();
    b.AssignRegisters();
    SimdOperand flagDst = Masked(&flag, 0x1), aDst = Masked(&a, kFullWriteMask),
                bDst = Masked(&b, kFullWriteMask);
    const uint32_t scratch = layout->Checked(layout->names.compute.messageRegisterA);
    auto kind40 = [&](uint32_t opcode, IRInstruction** out) {
        Kind40Instruction* k = nullptr;
        const bool made =
            Created(c,
                    CreateKind40Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                            c->GetRegisterCount(), &k, platform),
                    k);
        *out = k;
        return made;
    };
    IRInstruction* x = nullptr;
    // The parameter block from S0's four components, the constant block
    // from its w, then the window of S1 and S2 into the block.
    if (c->Ok() && kind40(871, &x)) {
        for (uint32_t s = 0; s < 4 && s < x->sourceCount; ++s)
            x->SetSourceFromILImmediate(s, operands[0], false, s);
        x->SetDestinationFromILOperandFirstChannel(0, aDst);
        SetExtraDestinationCurrent(x, 0, flagDst);
        Finish(c, x, &kUnmasked, false);
    }
    if (c->Ok() && kind40(872, &x)) {
        x->SetSourceFromILImmediate(0, operands[0], false, 3);
        x->SetDestinationFromILOperandFirstChannel(0, bDst);
        SetExtraDestinationCurrent(x, 0, flagDst);
        Finish(c, x, &kUnmasked, false);
    }
    if (c->Ok() && kind40(873, &x)) {
        if (x->sourceCount >= 5) {
            SetRegisterOperand(x->Source(0), RegisterOf(a, 0), kIdentitySwizzle,
                               x->Source(0).registerCount);
            x->SetSourceFromILImmediate(1, operands[1], false, 0);
            x->SetSourceFromILImmediate(2, operands[1], false, 1);
            x->SetSourceFromILImmediate(3, operands[2], false, 0);
            x->SetSourceFromILImmediate(4, operands[2], false, 1);
        }
        x->SetDestinationFromILOperandFirstChannel(0, aDst);
        Finish(c, x, &kUnmasked, false);
    }
    // One query where S0's y is 0, otherwise the query refined by a second.
    SimdOperand y = operands[0], zero;
    y.InitSource(operands[0].value, kSwizzles[1]);
    zero.InitImmediate(0);
    SimdCompareRecord equal;
    equal.condition = 2;
    if (c->Ok()) EmitSimdCompare(simd, 325, &flagDst, &equal, &y, &zero);
    auto* simd9 = static_cast<SimdInstructionTranslator9*>(simd);
    if (c->Ok()) simd9->EmitIfOnFlag(&flag, 0);
    auto query = [&](uint32_t opcode, uint32_t second) {
        IRInstruction* m = nullptr;
        if (!c->Ok() ||
            !Created(c,
                     CreateKind43Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                             c->GetRegisterCount(), &m, platform),
                     m))
            return;
        SetRegisterOperand(m->Destination(0), scratch, kFullWriteMask,
                           m->Destination(0).registerCount);
        SetRegisterOperand(m->Source(0), RegisterOf(a, 0), kIdentitySwizzle,
                           m->Source(0).registerCount);
        SetRegisterOperand(m->Source(1), second, kIdentitySwizzle, m->Source(1).registerCount);
        auto* k = static_cast<Kind43Instruction*>(m);
        k->SetValueA(parameters[0]);
        k->SetValueB(parameters[1]);
        k->SetValueC(parameters[2]);
        Finish(c, m, &kUnmasked, false);
    };
    query(893, RegisterOf(b, 0));
    simd9->EmitElse();
    query(893, RegisterOf(b, 0));
    query(894, scratch);
    if (c->Ok()) c->SetStatus(simd->EndFlagIf(c->stream));
    b.ReleaseSlot();
    a.ReleaseSlot();
    flag.ReleaseSlot();
    return c->status;
}
