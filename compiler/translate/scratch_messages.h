// The scratch sends that spill code inserts, shared by the translator root
// and the translators that replace its message forms.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/kind7_instruction.h"

class IRBlock;
class RegisterLayout;

// A scratch send in its full message form: the operands the kind sets up
// for the opcode, width, register count and element class, among them the
// message block, header or staging destinations that the encoding writes
// before each send; with the flag byte and channel group. Null, with the
// factory's status, when the form does not exist or memory runs out.
Kind7Instruction* CreateScratchMessage(IRBlock* block, uint32_t opcode, uint8_t executionSize,
                                       uint32_t registerCount, uint32_t elementType, uint8_t flags,
                                       uint8_t quarter, CompilerStatus* status);

// Numbers the message's fixed destinations from the layout's running
// register count and inserts it into the block before the position.
CompilerStatus PlaceScratchMessage(Kind7Instruction* message, IRInstructionListNode* position,
                                   IRBlock* block, RegisterLayout* layout);
