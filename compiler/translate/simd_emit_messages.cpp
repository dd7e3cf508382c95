// The SIMD surface-access message of family 10 and later: one kind-24
// message per half (8-wide passes for formatted data), the address as a
// register source or the resource index, the data operands, and a split of
// the response into the destination's components.
#include "compiler/ir/ir_kind24.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"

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
                            const SimdSurfaceMessageRecord& record, SimdOperand* const sources[4],
                            bool forceSplit) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool split = forceSplit || record.hasFormat != 0;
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
                else
                    i->SetDestinationFromILOperand(0, response, true, 0);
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
