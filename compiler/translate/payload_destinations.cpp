#include "compiler/translate/payload_destinations.h"

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

namespace {

void PlaceInstruction(IRInstruction* i, RegisterLayout* layout) {
    // The registers the translation numbered the destinations with (the
    // destination count is a byte).
    uint32_t numbered[256];
    const uint32_t count = i->destinationCount;
    for (uint32_t d = 0; d < count; ++d) numbered[d] = i->Destination(d).value;
    i->AssignPayloadDestinationRegisters(layout);
    for (uint32_t d = 0; d < count; ++d) {
        IROperand& o = i->Destination(d);
        if (!i->IsFixedRegisterDestination(d) || o.registerCount == 0 || o.value != 0) continue;
        if (numbered[d] != 0) {
            o.value = numbered[d];
            continue;
        }
        o.value = layout->TakeTemporaryRegister();
        for (uint32_t k = 1; k < o.registerCount; ++k) layout->TakeTemporaryRegister();
    }
}

}  // namespace

void PlacePayloadDestinations(IRInstructionStream* stream, RegisterLayout* layout) {
    for (IRInstructionListNode* n = stream->Begin(); n != stream->End(); n = n->next) {
        n->instruction->AddPreservedDestinationSources();
        PlaceInstruction(n->instruction, layout);
    }
}
