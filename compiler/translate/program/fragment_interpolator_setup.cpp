// The client-mode-1 pixel-interpolator set-ups of the fragment prologue: the
// family-9 per-half query that replaces a barycentric pair where the half's
// flag asks for it, and the family-10 loop that computes the centroid
// barycentric registers channel group by channel group.
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kIRFlagFromWords = 736;
constexpr uint32_t kIRSplit = 49;
constexpr uint32_t kIRJoin = 47;
constexpr uint32_t kIRMove = 300;
constexpr uint32_t kExtraPayloadD = 3;
constexpr uint32_t kExtraPayloadG = 6;
constexpr uint8_t kInstructionBit3 = 0x08;
// The answer of the centroid loop to a layout of more than two registers
// per component.
constexpr CompilerStatus kStatusTooManyRegisters = 4;

uint32_t InterpolatorOpcode(uint32_t selector) {
    return selector == 1 ? 638 : 639;
}

// The per-half steps of the family-9 set-up; the predicate is the source
// predicate staging register of (slot 0, half 0) for both halves.
struct InterpolatorHalf {
    FragmentProgramTranslator9* t;
    IRInstructionStream* stream;
    uint32_t half;
    uint32_t predicate;
    uint32_t payloadD;

    CompilerStatus Append(IRInstruction* i, uint8_t width) const {
        i->channelGroup = FragmentProgramTranslator::HalfQuarter(half, width);
        return AppendTo(stream, i);
    }

    // IR 736: the half's flag from word 14 of the half register and word
    // (2 x sub) of payload register D, into the predicate.
    CompilerStatus Flag(uint8_t width, uint8_t sub, uint32_t halfRegister) const {
        Kind28Instruction* i = nullptr;
        const CompilerStatus s =
            CreateKind28Instruction(stream->arena, kIRFlagFromWords, width, 1, &i, t->Platform());
        if (!StatusSucceeded(s)) return s & ~1u;
        i->flags |= kInstructionAllChannels;
        if (i->extraDestinationCount != 0)
            SetRegisterOperand(i->ExtraDestination(0), predicate, kFullWriteMask);
        SetRegisterOperand(i->Source(0), halfRegister);
        SetRegisterOperand(i->Source(1), payloadD);
        i->Source(1).subRegister = sub;
        return Append(i, width);
    }

    // The trailing predicate source, read where the flag is clear.
    void UnderClearFlag(IRInstruction* i) const {
        if (i->extraSourceCount != 0) SetRegisterOperand(i->ExtraSource(0), predicate);
        i->SetIndirectAddressComponent(1);
    }

    // IR 300, one register at width 8, where the flag is clear.
    CompilerStatus Keep(uint32_t source, uint32_t destination, uint8_t flags,
                        const uint8_t* group) const {
        IRInstruction* i = nullptr;
        const CompilerStatus s =
            CreateKind16Instruction(stream->arena, kIRMove, 8, 1, 1, &i, t->Platform());
        if (!StatusSucceeded(s)) return s & ~1u;
        SetRegisterOperand(i->Destination(0), destination, kFullWriteMask);
        SetRegisterOperand(i->Source(0), source);
        UnderClearFlag(i);
        i->flags |= flags;
        if (group == nullptr) return Append(i, 8);
        i->channelGroup = *group;
        return AppendTo(stream, i);
    }
};

}  // namespace

CompilerStatus FragmentProgramTranslator9::EmitPrologueStepA(IRInstructionStream* stream,
                                                             uint32_t selector) {
    const uint32_t opcode = InterpolatorOpcode(selector);
    const uint32_t modeA = selector == 1 ? 5 : 3;
    const uint32_t modeB = selector == 1 ? 6 : 4;
    const uint32_t n = dispatchWidth == 16 ? 4 : 2;
    const uint8_t width = static_cast<uint8_t>(dispatchWidth);
    const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
    const auto& f = layout->names.fragment;
    const InterpolatorHalf base{this, stream, 0, layout->Checked(f.sourcePredicateStaging[0]),
                                layout->Checked(f.extraPayloadRegisters[kExtraPayloadD])};
    CompilerStatus s = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(s); ++h) {
        InterpolatorHalf c = base;
        c.half = h;
        const uint32_t row = h < 2 ? f.halfRow[h] : 2;
        const uint32_t halfRegister = row < 2 ? layout->Checked(f.rowPayloadHeader[row]) : 0;
        const uint32_t pair = GetBarycentricRegister(modeB, h, 0);
        const uint32_t kept = GetBarycentricRegister(modeA, h, 0);

        s = c.Flag(width, 0, halfRegister);
        if (!StatusSucceeded(s)) return s;

        // The query at the sample or centroid into the pair, where the flag
        // is clear.
        IRInstruction* query = nullptr;
        s = CreateKind0InstructionWithImplicitRead(stream->arena, opcode, width, R, 1, &query,
                                                   platform);
        if (!StatusSucceeded(s)) return s & ~1u;
        SetRegisterOperand(query->Source(0), c.payloadD);
        query->Source(0).subRegister = 2;
        SetRegisterOperand(query->Destination(0), pair, kFullWriteMask,
                           query->Destination(0).registerCount);
        c.UnderClearFlag(query);
        query->flags |= kInstructionAllChannels;
        s = c.Append(query, width);
        if (!StatusSucceeded(s)) return s;

        // The pair into n single registers.
        IRInstruction* split = nullptr;
        s = CreateKind2Instruction(stream->arena, kIRSplit, width, n, 1, &split, platform);
        if (!StatusSucceeded(s)) return s & ~1u;
        split->flags |= kInstructionAllChannels;
        SetRegisterOperand(split->Source(0), pair, kIdentitySwizzle,
                           static_cast<uint8_t>(split->Source(0).registerCount));
        uint32_t parts[4] = {0, 0, 0, 0};
        for (uint32_t j = 0; j < n; ++j) {
            parts[j] = layout->TakeTemporaryRegister();
            if (j < split->destinationCount)
                SetRegisterOperand(split->Destination(j), parts[j], kFullWriteMask);
        }
        s = AppendTo(stream, split);
        if (!StatusSucceeded(s)) return s;

        s = c.Flag(8, 1, halfRegister);
        if (!StatusSucceeded(s)) return s;
        // Where the flag is set the first pair of each 8-channel group
        // keeps the mode-A pair.
        for (uint32_t j = 0; j < 2 && StatusSucceeded(s); ++j)
            s = c.Keep(kept + j, parts[j], kInstructionAllChannels, nullptr);
        const uint8_t second = 1;
        for (uint32_t j = 0; j < 2 && width == 16 && StatusSucceeded(s); ++j)
            s = c.Keep(kept + j + 2, parts[j + 2], kInstructionAllChannels | kInstructionBit3,
                       &second);
        if (!StatusSucceeded(s)) return s;

        IRInstruction* join = nullptr;
        s = CreateKind1Instruction(stream->arena, kIRJoin, width, 1, 2u * R, &join, platform);
        if (!StatusSucceeded(s)) return s & ~1u;
        for (uint32_t j = 0; j < n && j < join->sourceCount; ++j)
            SetRegisterOperand(join->Source(j), parts[j]);
        SetRegisterOperand(join->Destination(0), pair, kFullWriteMask,
                           join->Destination(0).registerCount);
        join->flags |= kInstructionAllChannels;
        s = c.Append(join, width);
    }
    return s;
}

// ---- Family 10: the centroid barycentric loop ----

void FragmentProgramTranslator10::BindBarycentricBlock(SimdValue* v, uint32_t mode) {
    const uint32_t m = mode == 6 ? 6 : 4;
    for (uint32_t h = 0; h < v->GetHalfCount(); ++h)
        for (uint32_t j = 0; j < v->GetRegistersPerComponent(); ++j)
            v->SetRowRegister(h, 0, j, static_cast<int32_t>(GetBarycentricRegister(m, h, j)));
    v->SetKind(1);
}

void FragmentProgramTranslator10::BindBarycentricRegisterAt(SimdValue* v, uint32_t index,
                                                            uint32_t mode) {
    const uint32_t m = mode == 6 ? 6 : 4;
    for (uint32_t h = 0; h < v->GetHalfCount(); ++h)
        v->SetRowRegister(h, 0, 0, static_cast<int32_t>(GetBarycentricRegister(m, h, index)));
    v->SetKind(1);
}

CompilerStatus FragmentProgramTranslator10::EmitPrologueStepB(IRInstructionStream* stream,
                                                              uint32_t selector) {
    ScopedEmitContext scope(layout, simd, stream);
    SimdEmitContext* c = scope.get();
    const uint32_t opcode = InterpolatorOpcode(selector);
    const uint32_t mode = selector == 1 ? 6 : 4;
    const uint32_t R = RegistersPerComponent();
    const uint32_t halves = HalfCount();
    const uint32_t n = 2 * R;
    if (n > 4) {
        c->SetStatus(kStatusTooManyRegisters);
        return c->status;
    }
    auto* flow = static_cast<SimdInstructionTranslator9*>(simd);
    const auto& f = layout->names.fragment;
    SimdValue r, s, q2, a, b, cc, d, e, mask, scratch, h;
    SimdValue lanes[4];
    r.InitScalarShaped(c, 1, 1);
    s.InitScalarRegisters(c, 1);
    q2.InitScalarRegisters(c, 1);
    a.InitScalar(c);
    b.InitScalar(c);
    cc.InitScalar(c);
    d.InitScalar(c);
    e.InitScalarShaped(c, 1, 1);
    mask.InitScalarShaped(c, halves, R);
    scratch.InitScalarShaped(c, 1, 1);
    for (uint32_t i = 0; i < n; ++i) lanes[i].InitScalarShaped(c, halves, 1);
    h.InitScalarShaped(c, halves, n);
    SimdValue* parts[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};

    // 1: the row mask, the scratch block, the barycentric registers and
    // payload register G.
    for (uint32_t k = 0; k < mask.GetHalfCount(); ++k) {
        const uint32_t row = k < 2 ? f.halfRow[k] : 2;
        for (uint32_t j = 0; j < mask.GetRegistersPerComponent(); ++j)
            mask.SetRowRegister(
                k, 0, j,
                static_cast<int32_t>(
                    row < 2 && j < 2 ? layout->Checked(f.rowMaskRegisters[row * 2 + j]) : 0));
    }
    mask.SetKind(2);
    scratch.SetRowRegister(0, 0, 0, static_cast<int32_t>(layout->Checked(f.scratchBlockRegister)));
    scratch.SetKind(2);
    for (uint32_t i = 0; i < n; ++i) BindBarycentricRegisterAt(&lanes[i], i, mode);
    BindBarycentricBlock(&h, mode);
    a.AssignRegisters();
    b.AssignRegisters();
    e.AssignRegisters();
    r.SetRowRegister(
        0, 0, 0, static_cast<int32_t>(layout->Checked(f.extraPayloadRegisters[kExtraPayloadG])));
    r.SetKind(2);

    SimdOperand sDst, rSrc, aDst, bDst, cDst, dDst, eDst, gDst, hDst, q2Dst;
    SimdOperand sSrc, aSrc, bSrc, cSrc, dSrc, eSrc, gSrc, hSrc, q2Src, maskSrc;
    sDst.InitDest(&s);
    sSrc.InitSource(&s);
    rSrc.InitSource(&r);
    aDst.InitDest(&a);
    aSrc.InitSource(&a);
    bDst.InitDest(&b);
    bSrc.InitSource(&b);
    cDst.InitDest(&cc);
    cSrc.InitSource(&cc);
    dDst.InitDest(&d);
    dSrc.InitSource(&d);
    eDst.InitDest(&e);
    eSrc.InitSource(&e);
    gDst.InitDest(&scratch);
    gSrc.InitSource(&scratch);
    hDst.InitDest(&h);
    hSrc.InitSource(&h);
    q2Dst.InitDest(&q2);
    q2Src.InitSource(&q2);
    maskSrc.InitSource(&mask);
    SimdOperand full, zero, four;
    full.InitImmediate(0xFFFF);
    zero.InitImmediate(0);
    four.InitImmediate(4);
    const SimdCompareRecord unequal{0, 5, 0xF};
    const SimdCompareRecord equal{0, 2, 0xF};
    auto label = [&](uint32_t value) {
        SimdOperand l;
        l.InitImmediate(value);
        EmitSimdLabel(simd, &l);
    };

    // 2-3: only where payload register G asks for the loop.
    EmitSimdMoveOp(simd, 23, &sDst, nullptr, &rSrc);
    flow->BeginIfOnValue(&s, 0);
    // 4-8: and only for a row mask neither full nor empty.
    EmitSimdCompare(simd, 325, &aDst, &unequal, &maskSrc, &full);
    EmitSimdCompare(simd, 325, &bDst, &unequal, &maskSrc, &zero);
    EmitSimdBinaryOp(simd, 334, &cDst, nullptr, &aSrc, &bSrc);
    EmitSimdMoveOp(simd, 22, &sDst, nullptr, &cSrc);
    flow->BeginIfOnValue(&s, 0);
    // 9-10: the lit channels, four bits a step.
    EmitSimdUnaryOp(simd, 613, &dDst, nullptr, &maskSrc);
    EmitSimdBinaryOp(simd, 338, &dDst, nullptr, &dSrc, &four);
    if (c->Ok()) c->SetStatus(PushLoopLabels());
    if (c->Ok()) c->SetStatus(PushIfLabel());
    if (c->Ok()) {
        // 12-20: per step one query on the channels the step picks, until
        // no channel is left.
        EmitSimdOpcode54(simd, nullptr);
        label(GetLoopHeadLabel());
        EmitSimdJoin(simd, &hDst, parts, n);
        EmitSimdOpcode70(simd, &gDst);
        EmitSimdOpcode71(simd, &eDst, &dSrc, &gSrc);
        EmitSimdCompare(simd, 325, &q2Dst, &equal, &eSrc, &dSrc);
        EmitSimdImplicitReadOp(simd, opcode, &hDst, nullptr, &eSrc, &q2Src);
        EmitSimdSplit(simd, parts, &hSrc, n);
        SimdOperand breakA, breakB, head;
        breakA.InitImmediate(GetBreakLabel());
        breakB.InitImmediate(GetBreakLabel());
        EmitSimdFlowOp(simd, 59, nullptr, &q2Src, &breakA, &breakB);
        label(GetIfLabel());
        head.InitImmediate(GetLoopHeadLabel());
        EmitSimdJump(simd, 55, nullptr, &head);
        label(GetBreakLabel());
    }
    // 21: the loop's labels, then the two blocks.
    if (c->Ok()) c->SetStatus(PopIfLabel());
    if (c->Ok()) c->SetStatus(PopLoopLabels());
    if (c->Ok()) c->SetStatus(simd->EndFlagIf(stream));
    if (c->Ok()) c->SetStatus(simd->EndFlagIf(stream));
    // 22: the registers as the loop left them.
    EmitSimdJoin(simd, &hDst, parts, n);

    h.ReleaseSlot();
    for (uint32_t i = n; i > 0; --i) lanes[i - 1].ReleaseSlot();
    scratch.ReleaseSlot();
    mask.ReleaseSlot();
    e.ReleaseSlot();
    d.ReleaseSlot();
    cc.ReleaseSlot();
    b.ReleaseSlot();
    a.ReleaseSlot();
    q2.ReleaseSlot();
    s.ReleaseSlot();
    r.ReleaseSlot();
    return c->status;
}
