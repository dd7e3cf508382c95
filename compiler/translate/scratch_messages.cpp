#include "compiler/translate/scratch_messages.h"

#include "compiler/backend/ir_block.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"

Kind7Instruction* CreateScratchMessage(IRBlock* block, uint32_t opcode, uint8_t executionSize,
                                       uint32_t registerCount, uint32_t elementType, uint8_t flags,
                                       uint8_t quarter, CompilerStatus* status) {
    IRInstruction* made = nullptr;
    *status = CreateKind7Instruction(block->arena, opcode, executionSize, registerCount,
                                     elementType, &made, block->platform);
    if (made == nullptr) return nullptr;
    Kind7Instruction* i = static_cast<Kind7Instruction*>(made);
    i->flags = flags;
    i->channelGroup = quarter;
    return i;
}

CompilerStatus PlaceScratchMessage(Kind7Instruction* message, IRInstructionListNode* position,
                                   IRBlock* block, RegisterLayout* layout) {
    message->NumberFixedDestinations(&layout->RunningRegisterCount());
    return block->InsertInstructionBefore(position, message);
}

CompilerStatus ILTranslator::EmitSendOpcode108(uint8_t flags, uint8_t quarter,
                                               uint8_t executionSize,
                                               IRInstructionListNode* position, IRBlock* block,
                                               uint32_t storedRegister, uint32_t registerCount,
                                               uint32_t elementType, uint32_t slot,
                                               RegisterLayout* layout) {
    CompilerStatus status;
    Kind7Instruction* i = CreateScratchMessage(block, kIROpcodeScratchWrite, executionSize,
                                               registerCount, elementType, flags, quarter, &status);
    // Counted whether or not the message could be built.
    IncrementCounterC();
    if (i == nullptr) return status;
    i->Source(0).value = layout->ScratchAddressRegister();
    i->Source(1).value = storedRegister;
    i->Source(2).value = slot;
    return PlaceScratchMessage(i, position, block, layout);
}

CompilerStatus ILTranslator::EmitSendOpcode106(
    uint8_t flags, uint8_t quarter, uint8_t executionSize, IRInstructionListNode* position,
    IRBlock* block, uint32_t slot, uint32_t registerCount, uint32_t elementType,
    uint8_t /*option51*/, uint32_t destination, bool /*blockMarkClear*/, RegisterLayout* layout) {
    CompilerStatus status;
    Kind7Instruction* i =
        CreateScratchMessage(block, kIROpcodeScratchRead, executionSize, registerCount, elementType,
                             flags | kInstructionAllChannels, quarter, &status);
    IncrementCounterC();
    if (i == nullptr) return status;
    i->Source(0).value = layout->ScratchAddressRegister();
    i->Destination(0).value = destination;
    i->Source(1).value = slot;
    return PlaceScratchMessage(i, position, block, layout);
}
