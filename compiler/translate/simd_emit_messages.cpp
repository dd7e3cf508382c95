// The SIMD surface messages: reads and returning atomics (kind 24) and
// writes (kind 25), one message per half or 8-channel group with the payload
// gathered into consecutive sources, the response split into the
// destination's components.
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"

using namespace simd_message;

namespace {

bool Placed(const SimdOperand* o) {
    return o != nullptr && (o->IsImmediate() || !o->NeedsMaterialize());
}

uint32_t WrittenCount(uint8_t mask) {
    uint32_t n = 0;
    for (uint32_t c = 0; c < 4; ++c) n += (mask >> c) & 1;
    return n;
}

}  // namespace

void EmitSimdSurfaceMessage(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                            const SimdSurfaceMessageRecord& record, SimdOperand* const sources[4]) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool split = t->HasOption(TranslatorOption::kPayloadSplit) || record.hasFormat != 0;
    const uint32_t registers = split || c->GetRegisterCount() == 1 ? 1 : 2;
    SimdValue scratch;
    scratch.InitShaped(c, 1, registers, 4);
    SimdOperand response;
    response.InitDest(&scratch);
    const uint8_t mask = destination->maskOrSwizzle & 0xF;
    const bool single = WrittenCount(mask) == 1;
    SimdOperand* address = sources[0];
    c->BeginHalfLoop(split);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind24Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                            c->GetRegisterCount(), 0, t->programType, t->Platform(),
                                            &i),
                    i)) {
            auto* m = static_cast<Kind24Instruction*>(i);
            uint32_t next = 0;
            auto add = [&](SimdOperand* o) {
                if (next < i->sourceCount) i->SetSourceFromILOperand(next, *o, true, 0);
                ++next;
            };
            if (address != nullptr && !address->IsImmediate()) {
                add(address);
                // The message addresses one location for all channels.
                if (address->value == nullptr || !address->value->IsUniform()) c->Fail();
                if (record.hasFormat != 0 && record.resourceClass == kResourceClassRangeB)
                    m->SetBoundedCount(record.count);
            } else if (address != nullptr) {
                m->SetBoundedCount(address->GetImmediateAt(0));
            }
            m->SetResourceClass(record.resourceClass);
            m->SetFlagByte(record.secondFlag);
            if (Placed(sources[1]) && Placed(sources[2])) {
                add(sources[1]);
                add(sources[2]);
            }
            if (i->GetLeadingRegisterCount() != 0 && sources[3] != nullptr) add(sources[3]);
            if (i->destinationCount != 0) {
                if (single)
                    i->SetDestinationFromILOperandFirstChannel(0, *destination);
                else  // the response's first register, whatever component ran last
                    i->SetDestinationFromILOperand(0, response, false, 0);
            }
            m->SetAlternateRange(record.alternateRange);
            if (record.hasFormat != 0) m->SetDataFormat(record.dataFormat);
            Finish(c, i, &record.flagByte);
        }
        c->AdvanceHalf();
    }
    if (!single && c->Ok()) {
        SimdOperand from;
        from.InitSource(&scratch);
        EmitSimdSplitToVec4(t, destination, &from);
    }
    scratch.ReleaseSlot();
}

void EmitSimdMessage(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                     const SimdSurfaceReadDesc& r, SimdOperand* address, SimdOperand* offset,
                     SimdOperand* dataA, SimdOperand* index, SimdOperand* dataB, SimdOperand* dataC,
                     SimdOperand* dataD) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool split = t->HasOption(TranslatorOption::kPayloadSplit) || r.singleRegister != 0;
    SimdValue scratch;
    scratch.InitShaped(c, 1, split ? 1 : c->GetRegisterCount(), 4);
    SimdOperand response;
    response.InitDest(&scratch);
    if (r.singleRegister == 0) MaterializeImmediate(t, address);
    if (r.noOffset == 0 && r.alternateRange == 0 && opcode != 575) MaterializeImmediate(t, offset);
    const bool single = WrittenCount(destination->maskOrSwizzle & 0xF) == 1;
    const bool dynamicIndex = r.noIndexSource == 0 && InRegisters(index);
    const bool perHalf = split && !single && c->GetRegisterCount() > 1;
    c->BeginHalfLoop(split);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind24Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                            c->GetRegisterCount(), dynamicIndex ? 1 : 0,
                                            t->programType, t->Platform(), &i),
                    i)) {
            auto* m = static_cast<Kind24Instruction*>(i);
            SourceFill f{i};
            if (address != nullptr && (r.singleRegister != 0 || InRegisters(address)))
                for (uint32_t k = 0; k < r.addressCount; ++k) f.Component(*address, k);
            if (r.noOffset == 0 && (InRegisters(offset) || (opcode == 575 && Immediate(offset))))
                f.Component(*offset, 0);
            if (InRegisters(dataA) || Immediate(dataA)) f.Component(*dataA, 0);
            if (InRegisters(dataB) || Immediate(dataB)) {
                if (!OneComponent(dataB)) c->Fail();
                f.Component(*dataB, 0);
            }
            if (Immediate(dataC)) f.Current(*dataC);
            if (InRegisters(index)) {
                // One resource for all channels, and only where the message
                // takes a run-time index: never the fixed surface instead.
                if (!index->value->IsUniform() || !m->HasIndexSource()) c->Fail();
                f.Current(*index);
                if (r.resourceClass == kResourceClassRangeB) m->SetBoundedCount(r.boundedCount);
            } else if (Immediate(index)) {
                m->SetBoundedCount(index->GetImmediateAt(0));
            }
            m->SetResourceClass(r.resourceClass);
            m->SetFlagByte(r.sendcFlag);
            if (m->NeedsMaskSource() && (InRegisters(dataD) || Immediate(dataD))) f.Current(*dataD);
            if (i->destinationCount != 0) {
                if (single)
                    i->SetDestinationFromILOperandFirstChannel(0, *destination);
                else  // the response's first register, whatever component ran last
                    i->SetDestinationFromILOperand(0, response, false, 0);
            }
            m->SetAlternateRange(r.alternateRange);
            if (r.singleRegister != 0) m->SetDataFormat(r.dataFormat);
            // A message refused while it was filled is not appended.
            if (c->Ok())
                Finish(c, i, &r.modifier);
            else
                ReleaseInstructionReference(&i);
        }
        // Split per half, the one-register response is spread before the
        // next half's message overwrites it.
        if (perHalf && c->Ok()) {
            SimdOperand from;
            from.InitSource(&scratch);
            EmitSimdSplitToVec4(t, destination, &from);
        }
        c->AdvanceHalf();
    }
    if (!single && !perHalf && c->Ok()) {
        SimdOperand from;
        from.InitSource(&scratch);
        EmitSimdSplitToVec4(t, destination, &from);
    }
    scratch.ReleaseSlot();
}

void EmitSimdSurfaceWrite(SimdInstructionTranslator* t, uint32_t opcode,
                          const SimdSurfaceWriteDesc& r, SimdOperand* address, SimdOperand* offset,
                          SimdOperand* data, SimdOperand* index, SimdOperand* dataB,
                          SimdOperand* dataC, SimdOperand* dataD) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool split = t->HasOption(TranslatorOption::kPayloadSplit) || r.singleRegister != 0;
    if (r.singleRegister == 0) MaterializeImmediate(t, address);
    if (r.noOffset == 0 && opcode != 576) MaterializeImmediate(t, offset);
    const uint8_t mask = r.channelMask & 0xF;
    // A refused mask appends nothing.
    if (mask != 0x1 && mask != 0x3 && mask != 0x7 && mask != 0xF) c->Fail();
    c->BeginHalfLoop(split);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind25Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                            c->GetRegisterCount(), InRegisters(index) ? 1 : 0,
                                            t->programType, t->Platform(), r.factoryWord, &i),
                    i)) {
            auto* m = static_cast<Kind25Instruction*>(i);
            SourceFill f{i};
            if (address != nullptr &&
                (r.singleRegister != 0 || InRegisters(address) || Immediate(address)))
                for (uint32_t k = 0; k < r.addressCount; ++k) f.Component(*address, k);
            if (r.noOffset == 0 && (InRegisters(offset) || (opcode == 576 && Immediate(offset)))) {
                if (!OneComponent(offset)) c->Fail();
                f.Component(*offset, 0);
            }
            for (uint32_t k = 0; data != nullptr && k < r.dataCount; ++k) f.Component(*data, k);
            if (InRegisters(dataB) || Immediate(dataB)) {
                if (!OneComponent(dataB)) c->Fail();
                f.Component(*dataB, 0);
            }
            if (Immediate(dataC)) f.Current(*dataC);
            if (InRegisters(index)) {
                // Only where the message takes a run-time index.
                if (!m->HasIndexSource()) c->Fail();
                f.Current(*index);
                if (r.resourceClass == kResourceClassRangeB) m->SetBoundedCount(r.boundedCount);
            } else if (Immediate(index)) {
                if (opcode != 516 && r.resourceClass != kResourceClassValueF) {
                    // A fixed resource is a uniform constant.
                    if (index->value == nullptr || !index->value->IsUniform()) c->Fail();
                    m->SetBoundedCount(index->GetImmediateAt(0));
                }
            } else {
                c->Fail();
            }
            m->SetResourceClass(r.resourceClass);
            m->SetFlagByte(r.sendcFlag);
            if (i->GetLeadingRegisterCount() != 0 && InRegisters(dataD)) f.Current(*dataD);
            if (r.singleRegister != 0) m->SetDataFormat(r.dataFormat);
            m->SetResourceSlot(mask);
            m->SetFlagByte(r.sendcFlag);
            // A message refused while it was filled is not appended.
            if (c->Ok())
                Finish(c, i, &r.modifier);
            else
                ReleaseInstructionReference(&i);
        }
        c->AdvanceHalf();
    }
}
