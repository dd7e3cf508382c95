// The compute translator of core family 12: the memory messages with three
// extra scalar sources and the routing of the family-12 atomics.
#include "compiler/backend/ir_block.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

// The operand layer's moves without per-instruction control.
constexpr uint8_t kNoControl = 0;

using namespace compute_register_type;

// Element sizes of the byte, word and dword forms.
constexpr uint32_t kElementSizes[3] = {1, 2, 4};

void Src(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kIdentitySwizzle, o.registerCount != 0 ? o.registerCount : 1);
}
void Dst(IROperand& o, uint32_t reg) {
    SetRegisterOperand(o, reg, kFullWriteMask, o.registerCount != 0 ? o.registerCount : 1);
}

}  // namespace

CompilerStatus ComputeProgramTranslator12::TranslateInstruction(uint32_t index,
                                                                ILInstructionList* list,
                                                                IRInstructionStream* stream) {
    ILInstruction* i = nullptr;
    if (list != nullptr && list->At(index, &i) && i != nullptr) {
        if (stream != nullptr) stream->currentILInstructionId = i->GetId();
        const uint32_t op = i->Opcode();
        if (op >= 446 && op <= 448) return TranslateAtomic(i, stream);
    }
    return ComputeProgramTranslator11::TranslateInstruction(index, list, stream);
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes368To373(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t op = i->Opcode();
    if (op == 369 || op == 371 || op == 373)
        return TranslateOpcodes369To373(i, s, kElementSizes[(op - 369) / 2]);
    return ComputeProgramTranslator11::TranslateOpcodes368To373(i, s);
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes374To379(const ILInstruction* i,
                                                                    IRInstructionStream* s) {
    const uint32_t op = i->Opcode();
    if (op == 375 || op == 377 || op == 379)
        return TranslateOpcodes375To379(i, s, kElementSizes[(op - 375) / 2]);
    return ComputeProgramTranslator11::TranslateOpcodes374To379(i, s);
}

CompilerStatus ComputeProgramTranslator12::TranslateBarrier(const ILInstruction* i,
                                                            IRInstructionStream* s) {
    if (i->Opcode() != 361) return ComputeProgramTranslator10::TranslateBarrier(i, s);
    SimdEmitContext c;
    c.Begin(layout, simd, s, i);
    SimdValue source, destination, result, mask, header;
    source.InitVec4(&c);
    simd->BindSourceValue(0, &source, false, &kNoControl);
    destination.InitVec4(&c);
    simd->BindDestinationValue(0, &destination, nullptr, false, &kNoControl);
    result.InitScalarSingle(&c);
    mask.InitScalarShaped(&c, 1, 1);
    mask.AssignRegisters();
    header.InitScalarShaped(&c, 1, 1);
    header.AssignRegisters();
    SimdOperand headerDst;
    headerDst.InitDest(&header);
    simd->BuildMessageHeaderInto(&headerDst);
    SimdOperand resultDst, resultSrc, sourceX, zero;
    resultDst.InitDest(&result);
    resultSrc.InitSource(&result);
    sourceX.InitSource(&source);
    zero.InitImmediate(0);
    SimdCompareRecord record;
    record.condition = ((i->Token() >> 17) & 0xF) == 13 ? 5 : 2;
    EmitSimdCompare(simd, 325, &resultDst, &record, &sourceX, &zero);
    const uint32_t total = simd->GetTotalChannelCount();
    if (total == 32) {
        // The two 16-channel halves of the compare join into R's register
        // pair, which the message reads whole.
        result.SetKind(2);
        EmitSimdOpcode48(simd, &resultDst, &resultSrc);
    }
    const uint32_t writeMask = ILOperandWriteMask(i->GetDestination(0));
    c.BeginHalfLoopForHalf(0, false);
    while (c.NextHalf()) {
        for (uint32_t k = 0; k < 4 && c.Ok(); ++k) {
            if (((writeMask >> k) & 1) == 0) continue;
            Kind6Instruction* sync = nullptr;
            c.SetStatus(CreateKind6Instruction(s->arena, kIROpcodeSyncMessage,
                                               static_cast<uint8_t>(total), c.GetRegisterCount(), 1,
                                               &sync, platform));
            if (!c.Ok() || sync == nullptr) break;
            IRInstruction* x = sync;
            x->channelGroup = 0;
            auto reg = [](const SimdValue& v) {
                const int32_t r = v.RegisterAt(0, 0, 0, 0);
                return r < 0 ? 0u : static_cast<uint32_t>(r);
            };
            Src(x->Source(0), reg(header));
            if (x->extraSourceCount != 0) Src(x->ExtraSource(0), reg(result));
            Dst(x->Destination(0), reg(mask));
            c.SetStatus(AppendTo(s, x));
        }
        c.AdvanceHalf();
    }
    // The result is the low 16 bits of the message's answer.
    SimdOperand d, low, word;
    d.InitDest(&destination);
    d.maskOrSwizzle = static_cast<uint8_t>(writeMask);
    low.InitSource(&mask);
    low.modifiers |= 4;
    low.aux = 0;
    word.InitImmediate(0xFFFF);
    EmitSimdBinaryOp(simd, 334, &d, nullptr, &low, &word);
    simd->PlaceMissingComponents(&destination, &kNoControl);
    header.ReleaseSlot();
    mask.ReleaseSlot();
    result.ReleaseSlot();
    destination.ReleaseSlot();
    source.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes375To379(const ILInstruction* i,
                                                                    IRInstructionStream* s,
                                                                    uint32_t elementSize) {
    return EmitScalarSourceMessage(i, s, false, elementSize);
}

CompilerStatus ComputeProgramTranslator12::TranslateOpcodes369To373(const ILInstruction* i,
                                                                    IRInstructionStream* s,
                                                                    uint32_t elementSize) {
    return EmitScalarSourceMessage(i, s, true, elementSize);
}

// Sources: the header, the surface, the address (source 0, x), source 1's
// x and the first registers of x of sources 2 and 3; a store then carries
// one data source per written component of source 4, a load writes four
// components that destination 0 takes by source 4's swizzle.
CompilerStatus ComputeProgramTranslator12::EmitScalarSourceMessage(const ILInstruction* i,
                                                                   IRInstructionStream* s,
                                                                   bool store,
                                                                   uint32_t elementSize) {
    const ILOperand memory = store ? i->GetDestination(0) : i->GetSource(4);
    const uint32_t type = ILOperandType(memory);
    uint32_t surface = 0;
    bool wide = false;
    if (!MemorySurface(type, &surface, &wide)) return kStatusFailed;
    // The 64-bit address form (IR 880 and 881) packs the address's x and y
    // into a register pair per half; it is built at width 8, where a half
    // is one 8-channel group (a wider dispatch would split each half).
    if (wide && dispatchWidth != 8) return kStatusFailed;
    const uint32_t mask = store ? ILOperandWriteMask(memory) : 0xF;
    CompilerStatus status = kStatusOk;
    for (uint32_t source = 0; source < 4 && StatusSucceeded(status); ++source)
        status = simd->LoadSourceComponent(&kNoControl, i, source, 0, s);
    for (uint32_t c = 0; store && c < 4 && StatusSucceeded(status); ++c)
        if ((mask >> c) & 1) status = simd->LoadSourceComponent(&kNoControl, i, 4, c, s);
    if (wide && StatusSucceeded(status))
        status = simd->LoadSourceComponent(&kNoControl, i, 0, 1, s);
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        uint32_t sources[4] = {Argument(0, 0, h), Argument(1, 0, h), Argument(2, 0, h),
                               Argument(3, 0, h)};
        if (wide)
            status =
                PackAddress(s, HalfGroup(h), Argument(0, 0, h), Argument(0, 1, h), &sources[0]);
        if (StatusSucceeded(status))
            status =
                AppendMemoryMessage(s, h, wide ? (store ? 881 : 880) : (store ? 875 : 874), type,
                                    mask, elementSize, surface, sources, 4, store ? 4 : kNoData);
    }
    if (!StatusSucceeded(status) || store) return status;
    return StoreWritten(i, s, true, 4);
}

// ---- Lowering ----

CompilerStatus ComputeProgramTranslator12::LowerInstructionA(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             uint8_t* changed) {
    const IRInstruction* x =
        position != nullptr && *position != nullptr ? (*position)->instruction : nullptr;
    if (x != nullptr && x->kindId == 42 && (x->opcode == 874 || x->opcode == 880))
        return LowerWideMessage(position, layout, block, false);
    return ComputeProgramTranslator11::LowerInstructionA(position, layout, block, changed);
}

CompilerStatus ComputeProgramTranslator12::LowerInstructionB(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             uint8_t* changed) {
    const IRInstruction* x =
        position != nullptr && *position != nullptr ? (*position)->instruction : nullptr;
    if (x != nullptr && x->kindId == 42 && (x->opcode == 875 || x->opcode == 881))
        return LowerWideMessage(position, layout, block, true);
    return ComputeProgramTranslator11::LowerInstructionB(position, layout, block, changed);
}
