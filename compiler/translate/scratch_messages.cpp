#include "compiler/backend/ir_block.h"
#include "compiler/ir/kind7_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"

namespace {

Kind7Instruction* MakeMessage(IRBlock* block, uint32_t opcode, uint8_t executionSize,
                              uint32_t registerCount, uint32_t elementType, uint8_t flags,
                              uint8_t quarter, const RegisterLayout* layout,
                              CompilerStatus* status) {
    Kind7Instruction* i = nullptr;
    *status =
        CreateKind7ScratchInstruction(block->arena, opcode, executionSize,
                                      static_cast<uint8_t>(registerCount), &i, block->platform);
    if (i == nullptr) return nullptr;
    i->elementType = elementType;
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
