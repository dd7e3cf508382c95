// Value forwarding rules of the instruction combiner: a move replicating
// one element is read through by its readers, a recombination of the two
// halves of one opcode-603 value is that value's source, and a wide
// addition whose second part nobody reads becomes a 32-bit add.
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

CompilerStatus InstructionCombiner::ForwardElementMove(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->destinationCount == 0 || i->sourceCount == 0) return kStatusOk;
    uint32_t element = i->sourceCount;
    if (i->Source(0).IsScalar())
        element = 0;
    else if (i->simdWidth == 32 && i->sourceCount > 1 && i->Source(1).IsScalar())
        element = 1;
    if (element == i->sourceCount || i->HasImplicitDestinationRead() != 0) return kStatusOk;
    const IROperand source = i->Source(element);
    uint8_t allReplaced = 0;
    CompilerStatus status = RedirectRegisterUses(i->Destination(0).value, source.value,
                                                 source.subRegister, false, &allReplaced);
    if (!StatusSucceeded(status)) return status;
    if (allReplaced == 0) {
        IRInstruction* copy = nullptr;
        const uint8_t registers = i->Destination(0).registerCount;
        status = CreateKind0Instruction(arena, 28, static_cast<uint8_t>(8 * registers), registers,
                                        &copy, platform);
        if (!StatusSucceeded(status)) return status;
        copy->Destination(0) = i->Destination(0);
        copy->Source(0) = source;
        copy->flags |= kVisitedFlag;
        s->replacement = copy;
    }
    ++changeCount;
    ++resultCount;
    return status;
}

namespace {

// The instruction a recombined source comes from: through a split (50) of
// a join (46) to the joined half's producer.
IRInstruction* Origin(IRUseDefTable* table, const IROperand& source) {
    if (source.registerCount == 0 || source.IsImmediate()) return nullptr;
    IRInstruction* r = table->GetDefiningInstruction(source.value);
    if (r == nullptr || r->opcode != 50) return r;
    uint32_t d = r->AllDestinationCount();
    for (uint32_t k = 0; k < r->AllDestinationCount(); ++k)
        if (r->Destination(k).registerCount != 0 && r->Destination(k).value == source.value) d = k;
    if (d == r->AllDestinationCount() || r->sourceCount == 0) return nullptr;
    IRInstruction* joined = table->GetDefiningInstruction(r->Source(0).value);
    if (joined == nullptr || joined->opcode != 46) return joined;
    if (d >= joined->AllSourceCount() || joined->Source(d).registerCount == 0) return nullptr;
    return table->GetDefiningInstruction(joined->Source(d).value);
}

}  // namespace

CompilerStatus InstructionCombiner::ForwardRecombinedValue(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->sourceCount < 2 || i->destinationCount == 0) return kStatusOk;
    IRInstruction* a = Origin(useDefTable, i->Source(0));
    IRInstruction* b = Origin(useDefTable, i->Source(1));
    if (a == nullptr || a != b || a->opcode != 603 || a->sourceCount == 0 ||
        a->Source(0).registerCount == 0 || a->Source(0).IsImmediate())
        return kStatusOk;
    ++changeCount;
    return ReplaceAllUses(i->Destination(0).value, a->Source(0).value);
}
