// The fragment translator's outputs: the payload copies, fog, and the
// render-target write messages that end the thread.
#include <cstdlib>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/native/render_target_write_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kTypeInput = 2;
constexpr uint32_t kTypeOutput = 3;
constexpr uint32_t kTypeStencil = 34;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Single-source opcodes without colour or at an early exit, by
// 8 x (source-0 alpha) + 4 x wide + 2 x (sample mask) + depth.
constexpr uint32_t kNoColourOpcodes[16] = {790, 792, 794, 796, 780, 782, 784, 786,
                                           791, 793, 795, 797, 781, 783, 785, 787};
// Single-source colour opcodes by the same index + 16 x stencil; 0 where a
// stencil value would need two registers per value.
constexpr uint32_t kColourOpcodes[32] = {755, 757, 759, 761, 737, 739, 741, 743, 756, 758, 760,
                                         762, 738, 740, 742, 744, 771, 773, 775, 777, 0,   0,
                                         0,   0,   772, 774, 776, 778, 0,   0,   0,   0};
// Replicated data by (colour present) + 2 x (sample mask).
constexpr uint32_t kReplicatedOpcodes[4] = {788, 745, 789, 746};

bool InMask(uint32_t mask, uint32_t r) {
    return r < 8 && ((mask >> r) & 1) != 0;
}

}  // namespace

// ---- Payload copies ----

CompilerStatus FragmentProgramTranslator::CopyRegisterToPayload(IRInstructionStream* stream,
                                                                uint32_t type, uint32_t reg,
                                                                uint32_t component, uint32_t slot,
                                                                uint32_t subSlot) {
    if (type != kTypeInput && type != kTypeOutput && type != kTypeStencil) return kStatusFailed;
    const uint32_t R = RegistersPerComponent();
    const uint32_t H = HalfCount();
    CompilerStatus status = kStatusOk;
    if (type == kTypeOutput && IsOutputIndexed(reg) != 0 && !IsDirectOutput(reg, component)) {
        // Indexed outputs live in the indexed area: clear the slot, then read
        // the component from the area.
        for (uint32_t h = 0; h < H && StatusSucceeded(status); ++h)
            status = EmitHalfMove(stream, 0, 26, h, PayloadSlot(slot, subSlot, h, 0), kNone, false,
                                  false);
        for (uint32_t h = 0; h < H && StatusSucceeded(status); ++h) {
            IRInstruction* i = nullptr;
            status = CreateKind0Instruction(stream->arena, 10, static_cast<uint8_t>(dispatchWidth),
                                            static_cast<uint8_t>(R), &i, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            const uint32_t payload = PayloadSlot(slot, subSlot, h, 0);
            SetRegisterOperand(i->Destination(0), payload, kFullWriteMask, static_cast<uint8_t>(R));
            SetRegisterOperand(i->Source(0),
                               layout->Checked(layout->names.fragment.threadPayloadHeader));
            SetRegisterOperand(i->Source(1), payload, kIdentitySwizzle, static_cast<uint8_t>(R));
            SetImmediate(i->Source(2), h * R + H * R * (component + reg * 4) +
                                           layout->names.fragment.indexedOutputBase);
            i->Source(2).flags = static_cast<uint8_t>((i->Source(2).flags & ~0x0C) | 0x10);
            static_cast<Kind0Instruction*>(i)->SetWordD(GetCounterB());
            i->channelGroup = HalfQuarter(h, dispatchWidth);
            status = AppendTo(stream, i);
        }
        return status;
    }
    for (uint32_t h = 0; h < H && StatusSucceeded(status); ++h) {
        uint32_t source = kNone;
        if (type != kTypeStencil) source = component > 3 ? 0 : ILRegister(type, reg, component, h);
        status =
            EmitHalfMove(stream, 0, 18, h, PayloadSlot(slot, subSlot, h, 0), source, false, false);
    }
    return status;
}

bool FragmentProgramTranslator::IsDirectOutput(uint32_t, uint32_t) {
    return false;
}

bool FragmentProgramTranslator11::IsDirectOutput(uint32_t reg, uint32_t component) {
    return HalfCount() == 1 && RegistersPerComponent() == 1 &&
           QueryOutputTable(reg, component) <= 8;
}

CompilerStatus FragmentProgramTranslator12::CopyRegisterToPayload(IRInstructionStream* stream,
                                                                  uint32_t type, uint32_t reg,
                                                                  uint32_t component, uint32_t slot,
                                                                  uint32_t subSlot) {
    if (type != kTypeStencil)
        return FragmentProgramTranslator11::CopyRegisterToPayload(stream, type, reg, component,
                                                                  slot, subSlot);
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
        status = EmitHalfMove(stream, 0, 18, h, PayloadSlot(slot, subSlot, h, 0),
                              RowRegister(layout->names.fragment.stencilValue.entries, h, 0), false,
                              false);
    return status;
}

// ---- Fog ----

CompilerStatus FragmentProgramTranslator::EmitFogFactor(IRInstructionStream* stream,
                                                        uint32_t depthReg,
                                                        uint32_t depthComponent) {
    const uint32_t fog = key != nullptr ? key->optionWord : 0;
    const uint32_t mode = (fog >> 1) & 3;
    if ((fog & 1) == 0 || mode == 0) return kStatusOk;
    const uint32_t source = (fog >> 3) & 3;
    if (source == 3) return kStatusFailed;
    static constexpr uint32_t kOpcodes[4] = {0, 732, 733, 731};
    const auto& f = layout->names.fragment;
    const uint32_t R = RegistersPerComponent();
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        Kind28Instruction* k = nullptr;
        status = CreateKind28Instruction(stream->arena, kOpcodes[mode],
                                         static_cast<uint8_t>(dispatchWidth), R, &k, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* i = k;
        const uint32_t factor = RowRegister(f.fogFactor.entries, h, 0);
        uint32_t from = factor;
        if (source == 0)
            from = depthReg != kNone
                       ? (depthComponent > 3 ? 0
                                             : ILRegister(kTypeOutput, depthReg, depthComponent, h))
                       : RowRegister(f.sourceDepth.entries, h, 0);
        else if (source == 1)
            from = RowRegister(f.fogSource.entries, h, 0);
        const uint8_t sourceCount = i->Source(0).registerCount;
        SetRegisterOperand(i->Destination(0), factor, kFullWriteMask,
                           i->Destination(0).registerCount);
        SetRegisterOperand(i->Source(0), from, kIdentitySwizzle, sourceCount);
        SetRegisterOperand(i->Source(1), layout->Checked(f.fogConstants));
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus FragmentProgramTranslator::ApplyFog(IRInstructionStream* stream, uint32_t reg) {
    if (key == nullptr || (key->optionWord & 1) == 0) return kStatusOk;
    const auto& f = layout->names.fragment;
    const uint32_t R = RegistersPerComponent();
    CompilerStatus status = kStatusOk;
    // The clamped factor goes to scratch sub-slot 1.
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
        status = EmitHalfMove(stream, 16, 306, h, InputScratch(0, 1, h, 0),
                              RowRegister(f.fogFactor.entries, h, 0), false, true);
    BackEndFragmentProgram* fragment = FragmentProgram();
    FragmentStageProperties* stage = fragment != nullptr ? fragment->GetStageProperties() : nullptr;
    const bool clamp =
        stage != nullptr && reg < FragmentStageProperties::kColours && stage->saturatedOutput[reg];
    for (uint32_t c = 0; c < 3 && StatusSucceeded(status); ++c) {
        status = CopyRegisterToPayload(stream, kTypeOutput, reg, c, 0, 0);
        for (uint32_t h = 0; clamp && h < HalfCount() && StatusSucceeded(status); ++h)
            status = EmitHalfMove(stream, 16, 306, h, PayloadSlot(0, 0, h, 0),
                                  PayloadSlot(0, 0, h, 0), false, true);
        for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
            IRInstruction* i = nullptr;
            status =
                CreateKind16Instruction(stream->arena, 422, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(R), 0, &i, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            SetRegisterOperand(i->Destination(0), InputScratch(0, 0, h, 0), kFullWriteMask,
                               static_cast<uint8_t>(R));
            SetRegisterOperand(i->Source(0), InputScratch(0, 1, h, 0), kIdentitySwizzle,
                               static_cast<uint8_t>(R));
            SetRegisterOperand(i->Source(1), PayloadSlot(0, 0, h, 0), kIdentitySwizzle,
                               static_cast<uint8_t>(R));
            // Component c of the fog colour, the same for every pixel.
            SetRegisterOperand(i->Source(2), layout->Checked(f.fogConstants));
            i->Source(2).subRegister = static_cast<uint8_t>(c);
            i->Source(2).flags |= kOperandScalar;
            i->channelGroup = HalfQuarter(h, dispatchWidth);
            status = AppendTo(stream, i);
        }
        // The fogged colour goes back to the register it was read from.
        if (StatusSucceeded(status))
            status = StoreInputScratchToRegister(stream, 0, 0, kTypeOutput, reg, c);
    }
    return status;
}

// ---- Render-target writes ----

namespace {

// What the epilogue learns of the program's outputs before it writes.
struct OutputScan {
    uint32_t depthReg = kNone;
    uint32_t depthComponent = 0;
    uint32_t depthUsage = 0;
    uint32_t firstColour = kNone;
    uint32_t secondColour = kNone;
    uint32_t sampleMaskReg = kNone;
    uint32_t sampleMaskComponent = 0;
};

}  // namespace

struct FragmentProgramTranslator::EpilogueState {
    uint32_t earlyExit = 0;
    bool stencil = false;
    bool discarding = false;
    bool wide = false;
    uint32_t stageMode = 0;
    uint32_t total = 0;
    uint32_t missing = 0;
    uint32_t keyMask = 0;
    bool broadcastDone = false;
    // The framebuffer's two samples are stored as four: the coverage of
    // alpha to coverage is made here, from the first colour's alpha.
    bool coverageFromAlpha = false;
    OutputScan scan;
    bool SampleMask() const { return scan.sampleMaskReg != kNone || coverageFromAlpha; }
    FragmentStageProperties* stage = nullptr;
};

struct FragmentProgramTranslator::PayloadSlots {
    uint32_t next = 0;
    uint32_t sampleMask = 0;
    uint32_t colour = kNone;
    uint32_t depth = 0;
    uint32_t stencil = 0;
};

CompilerStatus FragmentProgramTranslator::CopySampleMask(IRInstructionStream* stream,
                                                         const EpilogueState& e, PayloadSlots& p) {
    if (!e.SampleMask()) return kStatusOk;
    CompilerStatus status = kStatusOk;
    if (e.coverageFromAlpha) {
        status = EmitAlphaCoverageMask(stream, e.scan.firstColour, p.next);
        // The program's own sample mask narrows the coverage.
        if (StatusSucceeded(status) && e.scan.sampleMaskReg != kNone)
            status = CopyRegisterToPayload(stream, kTypeOutput, e.scan.sampleMaskReg,
                                           e.scan.sampleMaskComponent, p.next + 1, 0);
        for (uint32_t h = 0; h < HalfCount() && e.scan.sampleMaskReg != kNone &&
                             StatusSucceeded(status);
             ++h)
            status = EmitHalfOperation(stream, 334, h, PayloadSlot(p.next, 0, h, 0),
                                       PayloadSlot(p.next, 0, h, 0), PayloadSlot(p.next + 1, 0, h, 0),
                                       false);
    } else {
        status = CopyRegisterToPayload(stream, kTypeOutput, e.scan.sampleMaskReg,
                                       e.scan.sampleMaskComponent, p.next, 0);
    }
    p.sampleMask = p.next++;
    return status;
}

CompilerStatus FragmentProgramTranslator::EmitHalfOperation(IRInstructionStream* stream,
                                                            uint32_t opcode, uint32_t half,
                                                            uint32_t destination, uint32_t source0,
                                                            uint32_t source1, bool immediate) {
    const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        stream->arena, opcode, static_cast<uint8_t>(dispatchWidth), R, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(i->Destination(0), destination, kFullWriteMask, R);
    SetRegisterOperand(i->Source(0), source0, kIdentitySwizzle, R);
    if (immediate)
        SetImmediate(i->Source(1), source1);
    else
        SetRegisterOperand(i->Source(1), source1, kIdentitySwizzle, R);
    i->channelGroup = HalfQuarter(half, dispatchWidth);
    return AppendTo(stream, i);
}

// GL's alpha to coverage over two samples: alpha clamped to [0, 1] covers
// round(2 x alpha) of them. Stored samples 0 and 1 are the two that the
// resolve and the sample reads take; full coverage sets every bit, as a
// draw without alpha to coverage does (the draw's own sample mask keeps
// the two). The mask is 2^(n x n) - 1 for the n covered (0, 1 or 15),
// exact in float.
CompilerStatus FragmentProgramTranslator::EmitAlphaCoverageMask(IRInstructionStream* stream,
                                                                uint32_t colour, uint32_t slot) {
    constexpr uint32_t kFloatHalf = 0x3F000000, kFloatTwo = 0x40000000,
                       kFloatMinusOne = 0xBF800000;
    CompilerStatus status = CopyRegisterToPayload(stream, kTypeOutput, colour, 3, slot, 0);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        const uint32_t r = PayloadSlot(slot, 0, h, 0);
        auto step = [&](CompilerStatus s) {
            status = s;
            return StatusSucceeded(status);
        };
        if (!step(EmitHalfMove(stream, 16, 306, h, r, r, false, true)) ||
            !step(EmitHalfOperation(stream, 342, h, r, r, kFloatTwo, true)) ||
            !step(EmitHalfOperation(stream, 341, h, r, r, kFloatHalf, true)) ||
            !step(EmitHalfMove(stream, 16, 313, h, r, r, false, false)) ||
            !step(EmitHalfOperation(stream, 342, h, r, r, r, false)) ||
            !step(EmitHalfMove(stream, 16, 308, h, r, r, false, false)) ||
            !step(EmitHalfOperation(stream, 341, h, r, r, kFloatMinusOne, true)))
            break;
        status = EmitHalfMove(stream, 16, 257, h, r, r, false, false);
    }
    return status;
}

// The depth (conservative first when asked for) and the stencil value.
CompilerStatus FragmentProgramTranslator::CopyDepthAndStencil(IRInstructionStream* stream,
                                                              const EpilogueState& e,
                                                              PayloadSlots& p) {
    CompilerStatus status = kStatusOk;
    if (e.scan.depthReg != kNone) {
        if (e.scan.depthUsage == 48 || e.scan.depthUsage == 49)
            status = EmitConservativeDepth(stream, e.scan.depthReg, e.scan.depthComponent,
                                           e.scan.depthUsage);
        if (StatusSucceeded(status))
            status = CopyRegisterToPayload(stream, kTypeOutput, e.scan.depthReg,
                                           e.scan.depthComponent, p.next, 0);
        p.depth = p.next++;
    }
    if (StatusSucceeded(status) && e.stencil) {
        status = CopyRegisterToPayload(stream, kTypeStencil, 0, 0, p.next, 0);
        p.stencil = p.next++;
    }
    return status;
}

bool FragmentProgramTranslator::IsLastHalf(uint32_t m) const {
    if (halfModeSwitched != 0) return savedHalfMode == layout->names.fragment.halfPass + 1;
    return m + 1 == HalfCount();
}

uint8_t FragmentProgramTranslator::SecondHalfByte(uint32_t m) const {
    if (halfModeSwitched != 0) return layout->names.fragment.halfPass == 1 ? 1 : 0;
    return m == 1 && dispatchWidth == 16 ? 1 : 0;
}

// The pixel-mask decision of one message: the header flag (the flag
// register is loaded from the payload header and predicates the message)
// or the mask flag.
CompilerStatus FragmentProgramTranslator::DecidePixelMask(IRInstructionStream* stream,
                                                          const EpilogueState& e, uint32_t opcode,
                                                          uint32_t target, uint32_t m,
                                                          uint8_t quarter, uint8_t* header,
                                                          uint8_t* mask, bool dualDepth) {
    const bool depthCase = e.scan.depthReg != kNone && HasOption(TranslatorOption::kFragmentDepth);
    *header = 0;
    *mask = 0;
    if (dualDepth) {
        *mask = 1;
        return kStatusOk;
    }
    if (e.discarding && !RenderTargetShapeOf(opcode).sourceZeroAlpha && target == 0 &&
        !HasOption(TranslatorOption::kFragmentMask) && !depthCase) {
        Kind28Instruction* k = nullptr;
        const CompilerStatus status =
            CreateKind28Instruction(stream->arena, 735, static_cast<uint8_t>(dispatchWidth),
                                    RegistersPerComponent(), &k, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* i = k;
        SetRegisterOperand(i->ExtraDestination(0), FlagRegister(m), kFullWriteMask);
        SetRegisterOperand(i->Source(0), RowPayloadHeader(m));
        i->channelGroup = quarter;
        *header = 1;
        return AppendTo(stream, i);
    }
    *mask = e.discarding || depthCase ? 1 : 0;
    return kStatusOk;
}

// The header registers and the predicate that follow the payload sources.
void FragmentProgramTranslator::AddMessageTail(Kind29Instruction* i, uint32_t next, uint32_t m,
                                               uint8_t header) {
    if (i->GetLeadingRegisterCount() != 0) {
        if (next < i->sourceCount)
            SetRegisterOperand(i->Source(next++),
                               layout->Checked(layout->names.fragment.threadPayloadHeader));
        if (next < i->sourceCount) SetRegisterOperand(i->Source(next), RowPayloadHeader(m));
    }
    if (header != 0 && i->extraSourceCount != 0)
        SetRegisterOperand(i->ExtraSource(0), FlagRegister(m));
}

void FragmentProgramTranslator::SetClampBytes(Kind29Instruction* i, const EpilogueState& e,
                                              uint32_t reg) {
    if (e.stage == nullptr) return;
    auto flag = [&](uint32_t r) -> uint8_t {
        return r < FragmentStageProperties::kColours ? e.stage->saturatedOutput[r] : 0;
    };
    i->SetSaturateColor(flag(reg));
    if (e.stage->depthClamp != 0 && e.scan.depthReg != kNone)
        i->SetSaturateDepth(flag(e.scan.depthReg));
}

CompilerStatus FragmentProgramTranslator::WriteRenderTarget(IRInstructionStream* stream,
                                                            EpilogueState& e, uint32_t reg,
                                                            uint32_t j) {
    const uint32_t H = HalfCount();
    const uint32_t R = RegistersPerComponent();
    const bool last = e.total == 0 || j + 1 == e.total;
    if (e.earlyExit != 0 && !last) return kStatusOk;
    const bool alpha =
        e.stageMode != 1 && e.total > 1 && reg != e.scan.firstColour && e.scan.firstColour != kNone;
    const bool sampleMask = e.SampleMask();
    const bool depth = e.scan.depthReg != kNone;
    PayloadSlots p;
    CompilerStatus status = kStatusOk;
    auto step = [&](CompilerStatus s) {
        status = s;
        return StatusSucceeded(status);
    };
    if (alpha && !step(CopyRegisterToPayload(stream, kTypeOutput, e.scan.firstColour, 3, 0, 0)))
        return status;
    if (alpha) p.next = 1;
    if (!step(CopySampleMask(stream, e, p))) return status;
    if (!step(BroadcastColour(stream, e, reg, p.next))) return status;
    if (e.total > 0 && (e.stageMode != 0 || e.earlyExit == 0)) {
        for (uint32_t c = 0; c < 4; ++c)
            if (!step(CopyRegisterToPayload(stream, kTypeOutput, reg, c, p.next, c))) return status;
        p.colour = p.next++;
    }
    if (!step(CopyDepthAndStencil(stream, e, p))) return status;
    const uint32_t sampleMaskSlot = p.sampleMask, colourSlot = p.colour, depthSlot = p.depth,
                   stencilSlot = p.stencil;
    uint32_t opcode = 0;
    const uint32_t v = 4 * (e.wide ? 1 : 0) + 2 * (sampleMask ? 1 : 0) + (depth ? 1 : 0);
    if (e.stageMode == 1)
        opcode = kReplicatedOpcodes[(e.total != 0 ? 1 : 0) + 2 * (sampleMask ? 1 : 0)];
    else if (e.stageMode == 2)
        opcode = 779;
    else if (e.total == 0 || e.earlyExit != 0)
        opcode = kNoColourOpcodes[8 * (alpha ? 1 : 0) + v];
    else
        opcode = kColourOpcodes[8 * (alpha ? 1 : 0) + v + 16 * (e.stencil ? 1 : 0)];
    // A stencil value with two registers per value has no message form.
    if (opcode == 0) return kStatusFailed;
    // The key's colour clamp saturates the colour's own payload slot.
    const uint32_t word = key != nullptr ? key->modeWord : 0;
    if ((word & 2) != 0 && colourSlot != kNone && InMask((word >> 2) & 0xFF, reg) &&
        reg < GetOutputTableValue()) {
        for (uint32_t h = 0; h < H && StatusSucceeded(status); ++h)
            for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
                status = EmitHalfMove(stream, 16, 306, h, PayloadSlot(colourSlot, c, h, 0),
                                      PayloadSlot(colourSlot, c, h, 0), false, true);
        if (!StatusSucceeded(status)) return status;
    }
    for (uint32_t m = 0; m < H && StatusSucceeded(status); ++m) {
        const uint8_t quarter = HalfQuarter(m, dispatchWidth);
        uint8_t header = 0, mask = 0;
        if (!step(DecidePixelMask(stream, e, opcode, reg, m, quarter, &header, &mask, false)))
            break;
        Kind29Instruction* i = nullptr;
        status = CreateKind29Instruction(stream->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                         R, reg, header, platform, mask, &i);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->SetAuxWord(messageCounter);
        i->channelGroup = quarter;
        i->SetSecondHalf(SecondHalfByte(m));
        uint32_t s = 0;
        auto add = [&](uint32_t registerNumber, uint8_t count) {
            if (s < i->sourceCount)
                SetRegisterOperand(i->Source(s), registerNumber, kIdentitySwizzle, count);
            ++s;
        };
        const uint8_t wideCount = static_cast<uint8_t>(R);
        if (alpha) add(PayloadSlot(0, 0, m, 0), wideCount);
        if (sampleMask) add(PayloadSlot(sampleMaskSlot, 0, m, 0), 1);
        if (e.stageMode == 1) {
            if (e.total != 0) {
                const uint32_t setup = ReplicatedColourSetup();
                if (setup != kNone) add(setup, i->Source(s < i->sourceCount ? s : 0).registerCount);
            }
        } else if (e.stageMode == 2) {
            add(PayloadSlot(s, 0, m, 0), i->Source(s < i->sourceCount ? s : 0).registerCount);
        } else if (e.earlyExit == 0 && colourSlot != kNone) {
            for (uint32_t c = 0; c < 4; ++c) add(PayloadSlot(colourSlot, c, m, 0), wideCount);
        }
        if (depth) add(PayloadSlot(depthSlot, 0, m, 0), wideCount);
        if (e.stencil) add(PayloadSlot(stencilSlot, 0, m, 0), wideCount);
        AddMessageTail(i, s, m, header);
        i->SetRenderTargetIndex(reg == e.scan.depthReg ? 0 : reg);
        if (last) {
            i->SetLastRenderTarget(1);
            if (IsLastHalf(m)) i->SetEndOfThread(1);
        }
        SetClampBytes(i, e, reg);
        IRInstruction* added = i;
        status = AppendTo(stream, added);
    }
    if (StatusSucceeded(status)) ++messageCounter;
    return status;
}

// The replicated-data colour: the set-up register of component 0 of the last
// input register whose component 0 carries a colour.
uint32_t FragmentProgramTranslator::ReplicatedColourSetup() {
    ILInputTable* inputs = InputTable();
    if (inputs == nullptr) return kNone;
    uint32_t found = kNone;
    for (uint32_t r = 0; r <= inputs->highest && r < 32; ++r)
        if (inputs->Contains(r) && inputs->GetComponentUsage(r, 0) == 13) found = r;
    return found == kNone ? kNone : SetupRegister(found, 0);
}

// Client mode 2 with render targets that no colour output names: the first
// colour is copied once into every such render target's output registers.
CompilerStatus FragmentProgramTranslator::BroadcastColour(IRInstructionStream* stream,
                                                          EpilogueState& e, uint32_t reg,
                                                          uint32_t slot) {
    if (ClientMode() != 2 || e.missing == 0 || e.broadcastDone || e.scan.firstColour == kNone)
        return kStatusOk;
    ILOutputTable* outputs = OutputTable();
    bool colour = false;
    for (uint32_t c = 0; outputs != nullptr && c < 4; ++c)
        colour = colour || outputs->GetComponentUsage12(reg, c) == 13;
    if (!colour) return kStatusOk;
    e.broadcastDone = true;
    CompilerStatus status = kStatusOk;
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
        status = CopyRegisterToPayload(stream, kTypeOutput, e.scan.firstColour, c, slot, c);
    for (uint32_t r = 0; r < 8 && StatusSucceeded(status); ++r) {
        if (!InMask(e.keyMask, r) || r == e.scan.firstColour) continue;
        for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
            for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
                status = EmitHalfMove(stream, 16, 306, h, ILRegister(kTypeOutput, r, c, h),
                                      PayloadSlot(slot, c, h, 0), false, false);
    }
    return status;
}

// Register 0 written dual-source: colour 0 and colour 1 in one message pair
// per half, each message eight channels wide.
CompilerStatus FragmentProgramTranslator::WriteDualSource(IRInstructionStream* stream,
                                                          EpilogueState& e, uint32_t j) {
    const uint32_t H = HalfCount();
    const uint32_t R = RegistersPerComponent();
    const bool sampleMask = e.SampleMask();
    const bool depth = e.scan.depthReg != kNone;
    PayloadSlots p;
    CompilerStatus status = kStatusOk;
    auto step = [&](CompilerStatus s) {
        status = s;
        return StatusSucceeded(status);
    };
    if (!step(CopySampleMask(stream, e, p))) return status;
    if (!step(BroadcastColour(stream, e, 0, p.next))) return status;
    const uint32_t colourSlot = p.next;
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            if (!step(CopyRegisterToPayload(stream, kTypeOutput,
                                            k == 0 ? e.scan.firstColour : e.scan.secondColour, c,
                                            colourSlot + k, c)))
                return status;
    p.next += 2;
    if (!step(CopyDepthAndStencil(stream, e, p))) return status;
    const uint32_t sampleMaskSlot = p.sampleMask, depthSlot = p.depth, stencilSlot = p.stencil;
    // Each payload register pair is split into its two eight-channel
    // halves: one two-register source, two one-register destinations, which
    // the two messages of the pair read.
    std::vector<uint32_t> parts;
    if (sampleMask) parts.push_back(sampleMaskSlot * 4);
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t c = 0; c < 4; ++c) parts.push_back((colourSlot + k) * 4 + c);
    if (depth) parts.push_back(depthSlot * 4);
    for (uint32_t m = 0; R > 1 && m < H && StatusSucceeded(status); ++m)
        for (uint32_t part : parts) {
            IRInstruction* i = nullptr;
            status = CreateKind2Instruction(stream->arena, 50, static_cast<uint8_t>(dispatchWidth),
                                            R, 1, &i, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            const uint32_t r = PayloadSlot(part / 4, part % 4, m, 0);
            for (uint32_t d = 0; d < i->destinationCount; ++d)
                SetRegisterOperand(i->Destination(d), r + d, kFullWriteMask);
            if (i->sourceCount != 0)
                SetRegisterOperand(i->Source(0), r, kIdentitySwizzle, static_cast<uint8_t>(R));
            i->channelGroup = HalfQuarter(m, dispatchWidth);
            status = AppendTo(stream, i);
            if (!StatusSucceeded(status)) break;
        }
    const bool furtherDepth = HasOption(TranslatorOption::kFragmentDualDepth);
    for (uint32_t m = 0; m < H && StatusSucceeded(status); ++m)
        for (uint32_t r = 0; r < R && StatusSucceeded(status); ++r) {
            const uint32_t index = 4 * (r != 0 ? 1 : 0) + 2 * (sampleMask ? 1 : 0) +
                                   (depth ? 1 : 0) + 8 * (e.stencil ? 1 : 0);
            const uint32_t opcode = index < 8 ? 747 + index : 763 + (index - 8);
            const uint8_t quarter = static_cast<uint8_t>(2 * m + r);
            const bool dualDepth = furtherDepth && opcode >= 751 && opcode <= 754;
            uint8_t header = 0, mask = 0;
            if (!step(DecidePixelMask(stream, e, opcode, j, m, quarter, &header, &mask, dualDepth)))
                break;
            Kind29Instruction* i = nullptr;
            status =
                CreateKind29Instruction(stream->arena, opcode, 8, 1, j, header, platform, mask, &i);
            if (!StatusSucceeded(status)) return status & ~1u;
            i->SetAuxWord(messageCounter);
            i->channelGroup = quarter;
            i->SetSecondHalf(SecondHalfByte(m));
            uint32_t s = 0;
            auto add = [&](uint32_t slot, uint32_t sub) {
                if (s < i->sourceCount)
                    SetRegisterOperand(i->Source(s), PayloadSlot(slot, sub, m, r));
                ++s;
            };
            if (sampleMask) add(sampleMaskSlot, 0);
            for (uint32_t k = 0; k < 2; ++k)
                for (uint32_t c = 0; c < 4; ++c) add(colourSlot + k, c);
            if (depth) add(depthSlot, 0);
            if (e.stencil) add(stencilSlot, 0);
            AddMessageTail(i, s, m, header);
            i->SetRenderTargetIndex(j);
            if (r == 1) i->SetControlBit3();
            // The write covers both colours and is the thread's last: its
            // last message ends the thread, also with one register per
            // component where no second message follows.
            if (r + 1 == R && IsLastHalf(m)) i->SetEndOfThread(1);
            SetClampBytes(i, e, 0);
            IRInstruction* added = i;
            status = AppendTo(stream, added);
        }
    if (StatusSucceeded(status)) ++messageCounter;
    return status;
}

CompilerStatus FragmentProgramTranslator::EmitImagePreStep(IRInstructionStream* stream,
                                                           const EpilogueState& e) {
    ILRegisterFileSet* set = RegisterFileSet();
    if (e.stage == nullptr || e.stage->imageAccessFound == 0 || set == nullptr ||
        set->imageTable == nullptr || set->imageTable->count == 0)
        return kStatusOk;
    const uint32_t unit = e.stage->imageAccessRegister;
    const uint32_t kind = GetImageKind(unit);
    uint32_t opcode = 446;
    if (e.stage->imageAccessOpcode == 309) {
        opcode = 443;
    } else if (e.stage->imageAccessOpcode == 342) {
        opcode = kind == 4 || kind == 5 ? 449 : 446;
    } else if (e.stage->imageAccessOpcode == 307 && kind >= 1 && kind <= 6) {
        static constexpr uint32_t kTyped[6] = {447, 447, 448, 448, 449, 449};
        opcode = kTyped[kind - 1];
    }
    IRInstruction* i = nullptr;
    CompilerStatus status =
        CreateKind24Instruction(stream->arena, opcode, 8, 1, 0, 2, platform, &i);
    if (!StatusSucceeded(status)) return status & ~1u;
    auto* message = static_cast<Kind24Instruction*>(i);
    i->flags |= 0x20;
    message->SetResourceClass(19);
    message->SetBoundedCount(unit);
    message->SetResourceSlot(1);
    const uint32_t first = i->destinationCount != 0 ? layout->TakeTemporaryRegister() : 0;
    uint32_t registers = 0;
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        const uint32_t count = i->Destination(d).registerCount;
        SetRegisterOperand(i->Destination(d), first + registers, kFullWriteMask,
                           static_cast<uint8_t>(count));
        registers += count;
        for (uint32_t k = 1; k < count; ++k) layout->TakeTemporaryRegister();
    }
    if (registers == 0) registers = i->destinationCount;
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        SetRegisterOperand(i->Source(s), RowPayloadHeader(0), kIdentitySwizzle,
                           i->Source(s).registerCount);
    message->SetWaitFlag(1);
    status = AppendTo(stream, i);
    if (!StatusSucceeded(status) || registers == 0) return status;
    IRInstruction* use = nullptr;
    status = CreateKind0Instruction(stream->arena, 40, static_cast<uint8_t>(dispatchWidth),
                                    static_cast<uint8_t>(registers), &use, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (use->sourceCount != 0)
        SetRegisterOperand(use->Source(0), first, kIdentitySwizzle,
                           static_cast<uint8_t>(registers));
    return AppendTo(stream, use);
}

CompilerStatus FragmentProgramTranslator::EmitFragmentEpilogue(IRInstructionStream* stream,
                                                               uint32_t earlyExit) {
    BackEndFragmentProgram* fragment = FragmentProgram();
    EpilogueState e;
    e.earlyExit = earlyExit;
    e.stage = fragment != nullptr ? fragment->GetStageProperties() : nullptr;
    e.stencil = fragment != nullptr && fragment->HasUsage50Output();
    e.discarding = (fragment != nullptr && fragment->UsesDiscard()) || hasKill != 0;
    e.wide = RegistersPerComponent() > 1;
    e.stageMode = fragment != nullptr ? fragment->GetStageMode() : 0;
    e.keyMask = key != nullptr ? (key->modeWord >> 22) & 0xFF : 0;
    const int32_t clientMode = ClientMode();
    const bool mode2 = clientMode == 2;
    const uint32_t colours = e.stage != nullptr ? e.stage->colourOutputCount : 0;
    auto colourNamed = [&](uint32_t number) {
        for (uint32_t k = 0; k < colours && k < FragmentStageProperties::kColours; ++k)
            if (e.stage->colourNumbers[k] == number) return true;
        return false;
    };
    auto colourNumber = [&](uint32_t reg) -> uint32_t {
        for (uint32_t k = 0; k < colours && k < FragmentStageProperties::kColours; ++k)
            if (e.stage->colourRegisters[k] == reg) return e.stage->colourNumbers[k];
        return kNone;
    };
    auto isColourRegister = [&](uint32_t reg) {
        for (uint32_t k = 0; k < colours && k < FragmentStageProperties::kColours; ++k)
            if (e.stage->colourRegisters[k] == reg) return true;
        return false;
    };
    // Render targets of the key that no colour output names are filled by
    // the broadcast of client mode 2; no other mode writes them, so they
    // count only there (else the last write would never end the thread).
    for (uint32_t r = 0; mode2 && r < 8; ++r)
        if (InMask(e.keyMask, r) && !colourNamed(r)) ++e.missing;
    e.total = (fragment != nullptr ? fragment->GetStagePropertyCount() : 0) + e.missing;

    CompilerStatus status = kStatusOk;
    if (e.discarding && earlyExit == 0) {
        SimdEmitContext c;
        c.Begin(layout, simd, stream, nullptr);
        c.SetStatus(simd->EmitFragmentInputLoop());
        c.End();
        status = c.status;
        if (!StatusSucceeded(status)) return status;
    }
    status = EmitImagePreStep(stream, e);
    if (!StatusSucceeded(status)) return status;

    ILOutputTable* outputs = OutputTable();
    uint32_t* members = nullptr;
    uint32_t memberCount = 0;
    if (outputs != nullptr)
        outputs->GetIdListWithExtra(&members, &memberCount, mode2 ? 2 : 0, e.keyMask);
    // A colour output the optimiser removed (never written) is still in the
    // count the program was built with; the last write must end the thread,
    // so the count is that of the registers left to write.
    if (mode2 && e.total != 0) {
        uint32_t writable = 0;
        for (uint32_t k = 0; k < memberCount && members != nullptr; ++k)
            if (isColourRegister(members[k]) || (e.missing != 0 && InMask(e.keyMask, members[k])))
                ++writable;
        if (writable != 0 && writable < e.total) e.total = writable;
    }
    const bool suppressSampleMask = key != nullptr && ((key->modeWord >> 30) & 1) != 0;
    bool depthSeen = false;
    for (uint32_t k = 0; k < memberCount && members != nullptr; ++k) {
        const uint32_t reg = members[k];
        const uint32_t mask = outputs->GetComponentMask12(reg);
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t usage = outputs->GetComponentUsage12(reg, c);
            if ((usage == 3 || usage == 48 || usage == 49) && !depthSeen) {
                depthSeen = true;
                e.scan.depthReg = reg;
                e.scan.depthComponent = c;
                e.scan.depthUsage = usage;
            } else if (usage == 13) {
                if (e.scan.firstColour == kNone)
                    e.scan.firstColour = reg;
                else if (e.scan.secondColour == kNone && reg != e.scan.firstColour)
                    e.scan.secondColour = reg;
            } else if (usage == 30 && !suppressSampleMask && e.scan.sampleMaskReg == kNone) {
                e.scan.sampleMaskReg = reg;
                e.scan.sampleMaskComponent = c;
            }
        }
    }
    // A depth output turns replicated data off.
    if (e.scan.depthReg != kNone && e.stageMode == 1) e.stageMode = 0;
    e.coverageFromAlpha = fragment != nullptr && fragment->AlphaCoverageInProgram() &&
                          e.scan.firstColour != kNone;
    // The coverage needs the colour's own alpha: replicated data has none.
    if (e.coverageFromAlpha && e.stageMode == 1) e.stageMode = 0;

    status = EmitFogFactor(stream, e.scan.depthReg, e.scan.depthComponent);
    if (StatusSucceeded(status)) status = EmitModeEpilogue(program, key, 1, stream);

    const uint32_t family = platform.CoreFamily();
    const bool dualFamily = ::IsKnownCoreFamily(family);
    auto write = [&](uint32_t reg, uint32_t& j) -> CompilerStatus {
        CompilerStatus s = kStatusOk;
        // A render target the broadcast fills takes the first colour after
        // its fog: it is fogged once, with that colour.
        const bool colourWrite = e.total != 0 && isColourRegister(reg);
        if (colourWrite) {
            s = ApplyFog(stream, reg);
            if (!StatusSucceeded(s)) return s;
        }
        // Two colours are one dual-source write only when the second is a
        // blend source of the first's render target: two colours of two
        // render targets go to both.
        const bool dual = clientMode != 0 && (!mode2 || dualFamily) && e.stageMode != 1 &&
                          e.scan.firstColour == 0 && e.total == 2 && e.scan.secondColour == 1 &&
                          reg == 0 && colourNumber(0) == colourNumber(1);
        if (dual) {
            s = WriteDualSource(stream, e, j);
            j = e.total;
            return s;
        }
        s = WriteRenderTarget(stream, e, reg, j);
        ++j;
        return s;
    };
    uint32_t j = 0;
    if (StatusSucceeded(status) && e.total == 0) {
        status = WriteRenderTarget(stream, e, e.scan.depthReg != kNone ? e.scan.depthReg : 0, 0);
    } else if (mode2) {
        for (uint32_t k = 0; k < memberCount && j < e.total && StatusSucceeded(status); ++k) {
            const uint32_t reg = members[k];
            if (isColourRegister(reg) || (e.missing != 0 && InMask(e.keyMask, reg)))
                status = write(reg, j);
        }
    } else {
        const uint32_t bound = outputs != nullptr ? outputs->highest + 1 : 0;
        for (uint32_t reg = 0; reg < bound && j < e.total && StatusSucceeded(status); ++reg)
            if (j < colours && j < FragmentStageProperties::kColours &&
                e.stage->colourRegisters[j] == reg)
                status = write(reg, j);
    }
    if (mode2) free(members);
    if (!StatusSucceeded(status)) return status;

    if (HasOption(TranslatorOption::kEndMarker)) {
        IRInstruction* marker = nullptr;
        status = CreateKind0Instruction(stream->arena, 40, static_cast<uint8_t>(dispatchWidth), 1,
                                        &marker, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (marker->sourceCount != 0) SetRegisterOperand(marker->Source(0), 0);
        static_cast<Kind0Instruction*>(marker)->SetMarkFlag(1);
        status = AppendTo(stream, marker);
    }
    return status;
}
