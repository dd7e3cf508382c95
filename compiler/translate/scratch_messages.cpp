#include "compiler/backend/ir_block.h"
#include "compiler/ir/kind7_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"

namespace {

// The full message form: the header and offset sources and, per width and
// element class, the message block or staging destinations that the
// encoding writes before the send.
Kind7Instruction* MakeMessage(IRBlock* block, uint32_t opcode, uint8_t executionSize,
                              uint32_t registerCount, uint32_t elementType, uint8_t flags,
                              uint8_t quarter, const RegisterLayout* layout,
                              CompilerStatus* status) {
    IRInstruction* made = nullptr;
    *status = CreateKind7Instruction(block->arena, opcode, executionSize, registerCount,
                                     elementType, &made, block->platform);
    if (made == nullptr) return nullptr;
    Kind7Instruction* i = static_cast<Kind7Instruction*>(made);
    i->flags = flags;
    i->channelGroup = quarter;
    i->Source(0).value = layout->ScratchAddressRegister();
    return i;
}

}  // namespace

CompilerStatus ILTranslator::EmitSendOpcode108(uint8_t flags, uint8_t quarter,
                                               uint8_t executionSize,
                                               IRInstructionListNode* position, IRBlock* block,
                                               uint32_t storedRegister, uint32_t registerCount,
                                               uint32_t elementType, uint32_t slot,
                                               RegisterLayout* layout) {
    CompilerStatus status;
    Kind7Instruction* i = MakeMessage(block, kIROpcodeScratchWrite, executionSize, registerCount,
                                      elementType, flags, quarter, layout, &status);
    // Counted whether or not the message could be built.
    IncrementCounterC();
    if (i == nullptr) return status;
    i->Source(1).value = storedRegister;
    i->Source(2).value = slot;
    i->NumberFixedDestinations(&layout->RunningRegisterCount());
    return block->InsertInstructionBefore(position, i);
}

CompilerStatus ILTranslator::EmitSendOpcode106(
    uint8_t flags, uint8_t quarter, uint8_t executionSize, IRInstructionListNode* position,
    IRBlock* block, uint32_t slot, uint32_t registerCount, uint32_t elementType,
    uint8_t /*option51*/, uint32_t destination, bool /*blockMarkClear*/, RegisterLayout* layout) {
    CompilerStatus status;
    Kind7Instruction* i =
        MakeMessage(block, kIROpcodeScratchRead, executionSize, registerCount, elementType,
                    flags | kInstructionAllChannels, quarter, layout, &status);
    IncrementCounterC();
    if (i == nullptr) return status;
    i->Destination(0).value = destination;
    i->Source(1).value = slot;
    i->NumberFixedDestinations(&layout->RunningRegisterCount());
    return block->InsertInstructionBefore(position, i);
}
