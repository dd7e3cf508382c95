// The family-9 compute translator's split of the untyped surface read (IR
// 819) and write (IR 820) into one message per channel, each at the address
// advanced by the channel's offset.
#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/translator_support.h"

CompilerStatus ComputeProgramTranslator9::LowerInstructionA(IRInstructionListNode** position,
                                                            RegisterLayout* layout, IRBlock* block,
                                                            uint8_t*) {
    return SplitSurfaceAccess(position, layout, block, false);
}

CompilerStatus ComputeProgramTranslator9::LowerInstructionB(IRInstructionListNode** position,
                                                            RegisterLayout* layout, IRBlock* block,
                                                            uint8_t*) {
    return SplitSurfaceAccess(position, layout, block, true);
}

CompilerStatus ComputeProgramTranslator9::SplitSurfaceAccess(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             bool write) {
    if (position == nullptr || *position == nullptr || layout == nullptr || block == nullptr)
        return kStatusFailed;
    IRInstruction* wide = (*position)->instruction;
    if (wide == nullptr || wide->kindId != 42) return kStatusFailed;
    auto* access = static_cast<Kind42Instruction*>(wide);
    const uint32_t mask = access->GetWordC() & 0xF;
    const uint32_t size = access->GetWordB();
    // One channel at the address as it is, or a message the vector form
    // serves whole.
    if (mask == 1 || (access->GetFlag() != 0 && size == 4)) return kStatusOk;
    if (wide->sourceCount < 3) return kStatusFailed;
    const uint32_t registers = access->GetWordD();
    CompilerStatus status = kStatusOk;
    uint32_t k = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        IROperand address = wide->Source(2);
        if (i > 0) {
            IRInstruction* add = nullptr;
            status = CreateKind16Instruction(block->arena, 344, wide->simdWidth,
                                             static_cast<uint8_t>(registers), 0, &add, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            add->flags = wide->flags;
            add->channelGroup = wide->channelGroup;
            const uint32_t reg = layout->TakeTemporaryRegister();
            SetRegisterOperand(add->Destination(0), reg, kFullWriteMask,
                               static_cast<uint8_t>(registers));
            add->Source(0) = wide->Source(2);
            SetImmediate(add->Source(1), i * size);
            status = block->InsertInstructionBefore(*position, add);
            if (!StatusSucceeded(status)) return status;
            SetRegisterOperand(address, reg, kIdentitySwizzle, static_cast<uint8_t>(registers));
        }
        Kind42Instruction* one = nullptr;
        status = CreateKind42Instruction(block->arena, wide->opcode, wide->simdWidth, registers, 1,
                                         0, platform, access->GetWordA(), 1, &one);
        if (!StatusSucceeded(status)) return status & ~1u;
        IRInstruction* x = one;
        x->flags = wide->flags;
        x->channelGroup = wide->channelGroup;
        one->SetWordB(size);
        x->Source(0) = wide->Source(0);
        x->Source(1) = wide->Source(1);
        x->Source(2) = address;
        // The wide access holds one destination (read) or data source
        // (write) per set channel, in channel order.
        if (write && x->sourceCount > 3 && 3u + k < wide->sourceCount)
            x->Source(3) = wide->Source(3 + k);
        if (!write && x->destinationCount > 0 && k < wide->destinationCount)
            x->Destination(0) = wide->Destination(k);
        status = block->InsertInstructionBefore(*position, x);
        if (!StatusSucceeded(status)) return status;
        ++k;
    }
    status = block->EraseInstruction(*position);
    *position = nullptr;
    return status;
}
