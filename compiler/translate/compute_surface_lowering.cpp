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

CompilerStatus SplitSurfaceAccessPerChannel(IRInstructionListNode** position,
                                            RegisterLayout* layout, IRBlock* block,
                                            CompilerPlatformRecord platform,
                                            const SurfaceChannelMessage& message) {
    IRInstruction* wide = (*position)->instruction;
    auto* access = static_cast<Kind42Instruction*>(wide);
    const uint32_t mask = access->GetWordC() & 0xF;
    const uint32_t size = access->GetWordB();
    const uint8_t registers = static_cast<uint8_t>(access->GetWordD());
    CompilerStatus status = kStatusOk;
    uint32_t k = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        IROperand address = wide->Source(2);
        if (i > 0) {
            IRInstruction* add = nullptr;
            status = CreateKind16Instruction(block->arena, 344, wide->simdWidth, registers, 0, &add,
                                             platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            add->flags = wide->flags;
            add->channelGroup = wide->channelGroup;
            const uint32_t reg = layout->TakeTemporaryRegister();
            SetRegisterOperand(add->Destination(0), reg, kFullWriteMask, registers);
            add->Source(0) = wide->Source(2);
            SetImmediate(add->Source(1), i * size);
            status = block->InsertInstructionBefore(*position, add);
            if (!StatusSucceeded(status)) return status;
            if (registers != 0) SetRegisterOperand(address, reg, kIdentitySwizzle, registers);
        }
        IRInstruction* x = nullptr;
        status = message(k, address, &x);
        if (!StatusSucceeded(status)) return status;
        status = block->InsertInstructionBefore(*position, x);
        if (!StatusSucceeded(status)) return status;
        ++k;
    }
    status = block->EraseInstruction(*position);
    *position = nullptr;
    return status;
}

CompilerStatus ComputeProgramTranslator9::SplitSurfaceAccess(IRInstructionListNode** position,
                                                             RegisterLayout* layout, IRBlock* block,
                                                             bool write) {
    if (position == nullptr || *position == nullptr || layout == nullptr || block == nullptr)
        return kStatusFailed;
    IRInstruction* wide = (*position)->instruction;
    if (wide == nullptr || wide->kindId != 42) return kStatusFailed;
    auto* access = static_cast<Kind42Instruction*>(wide);
    // One channel at the address as it is, or a message the vector form
    // serves whole.
    if ((access->GetWordC() & 0xF) == 1 || (access->GetFlag() != 0 && access->GetWordB() == 4))
        return kStatusOk;
    if (wide->sourceCount < 3) return kStatusFailed;
    return SplitSurfaceAccessPerChannel(
        position, layout, block, platform,
        [&](uint32_t k, const IROperand& address, IRInstruction** out) {
            Kind42Instruction* one = nullptr;
            const CompilerStatus status = CreateKind42Instruction(
                block->arena, wide->opcode, wide->simdWidth, access->GetWordD(), 1, 0, platform,
                access->GetWordA(), 1, &one);
            if (!StatusSucceeded(status)) return status & ~1u;
            IRInstruction* x = one;
            x->flags = wide->flags;
            x->channelGroup = wide->channelGroup;
            one->SetWordB(access->GetWordB());
            x->Source(0) = wide->Source(0);
            x->Source(1) = wide->Source(1);
            x->Source(2) = address;
            // The wide access holds one destination (read) or data source
            // (write) per set channel, in channel order.
            if (write && x->sourceCount > 3 && 3u + k < wide->sourceCount)
                x->Source(3) = wide->Source(3 + k);
            if (!write && x->destinationCount > 0 && k < wide->destinationCount)
                x->Destination(0) = wide->Destination(k);
            *out = x;
            return status;
        });
}
