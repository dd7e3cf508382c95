// The family-9 compute translator's split of the untyped surface read (IR
// 819) and write (IR 820) into one message per channel, each at the address
// advanced by the channel's offset, and the lowering of the generic surface
// messages into the family's messages, a surface that differs between
// channels read into the header once or one value per loop iteration.
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/ir_block.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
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

void NumberFixedDestinations(IRInstruction* x, RegisterLayout* layout) {
    FixedRegisterNumbering numbering;
    numbering.baseRegister = layout->fixedRegisterCount;
    numbering.counter = layout->registersAfterPayload;
    x->NumberFixedDestinationsFromBase(&numbering);
    layout->registersAfterPayload = numbering.counter;
}

namespace {

// The surface that never takes the block read.
constexpr uint32_t kNoBlockReadSurface = 254;
// Destination bit 4 and the type bits 6-7 that carry over to the family
// message.
constexpr uint8_t kCarriedDestinationFlags = 0xD0;

// The family opcode of a generic message and the index of its offset
// source; false for a message without a family form.
bool FamilyMessageOpcode(const Kind42Instruction* n, uint32_t* opcode, uint32_t* offsetSource) {
    const uint32_t op = n->opcode;
    const uint32_t size = n->GetWordB();
    const bool vector = n->GetFlag() != 0;
    *offsetSource = 2;
    if (op == kIROpcodeSurfaceQuery) {
        *opcode = 833;
        *offsetSource = 0;
    } else if (op == kIROpcodeSurfaceReadMessage || op == kIROpcodeSurfaceWriteMessage) {
        const uint32_t scattered = op == kIROpcodeSurfaceReadMessage ? 834 : 837;
        if (size == 1 || size == 2)
            *opcode = scattered;
        else if (size == 4)
            *opcode = vector ? scattered + 1 : scattered;
        else
            return false;
    } else if (op >= kIROpcodeSurfaceUpdateFirst && op <= kIROpcodeSurfaceUpdateLast) {
        *opcode = op + 18;
    } else {
        return false;
    }
    return true;
}

// The first producer of source i of x that is not a move, and the operand
// that reads it; null when a register on the way has no definition.
IRInstruction* FirstNonMoveProducer(IRInstruction* x, uint32_t i, IRUseDefTable* table,
                                    IROperand* read) {
    if (table == nullptr) return nullptr;
    IROperand operand = x->Source(i);
    // A chain of moves longer than this is a cycle.
    for (uint32_t steps = 0; steps < 64; ++steps) {
        if (operand.IsImmediate() || operand.registerCount == 0) return nullptr;
        IRInstruction* p = table->GetDefiningInstruction(operand.value);
        if (p == nullptr) return nullptr;
        if ((p->opcode != kIROpcodeMove && p->opcode != kIROpcodeMoveAlt) || p->sourceCount == 0) {
            *read = operand;
            return p;
        }
        operand = p->Source(0);
    }
    return nullptr;
}

void CarryDestinationFlags(IRInstruction* x, bool carries, uint8_t carried) {
    if (!carries || x->destinationCount == 0) return;
    IROperand& d = x->Destination(0);
    d.flags = static_cast<uint8_t>((d.flags & ~kCarriedDestinationFlags) | carried);
}

}  // namespace

uint32_t FirstStageFirstSurface(const BackEndProgram* program) {
    const ILOptimizer* parent = program != nullptr ? program->GetParent() : nullptr;
    const ResourceLayoutRow* rows = parent != nullptr ? parent->GetStageResourceLayouts() : nullptr;
    return rows != nullptr ? rows[0].words[kRowFirstSurface] : 0;
}

CompilerStatus ComputeProgramTranslator9::LowerInstructionC(IRInstructionListNode** position,
                                                            IRUseDefTable* table,
                                                            RegisterLayout* layout, IRBlock* block,
                                                            uint8_t* looped) {
    if (position == nullptr || *position == nullptr || layout == nullptr || block == nullptr)
        return kStatusFailed;
    IRInstruction* n = (*position)->instruction;
    if (n == nullptr || n->kindId != 42) return kStatusFailed;
    auto* generic = static_cast<Kind42Instruction*>(n);
    uint32_t opcode = 0, m = 0;
    if (!FamilyMessageOpcode(generic, &opcode, &m) || n->sourceCount < 2) return kStatusFailed;
    const uint32_t registers = generic->GetWordD();
    const uint32_t mask = generic->GetWordC() & 0xF;
    const uint32_t channels = generic->ChannelCount();

    // Bit 4 and the type bits of destination 0 carry over when the message
    // has a destination that is not a fixed register. Otherwise nothing
    // carries: bit 4 of an operand marks an immediate, and a payload
    // destination marked so would no longer name its registers.
    bool carries = false;
    for (uint32_t i = 0; i < n->destinationCount && !carries; ++i)
        carries = !n->IsFixedRegisterDestination(i);
    const uint8_t carried = carries ? n->Destination(0).flags & kCarriedDestinationFlags : 0;

    uint32_t surfaceKnown = 0, surface = 0;
    if (n->Source(1).IsImmediate()) {
        // The translator's own surfaces stand; one that simplification made
        // an immediate was computed by the program and is clamped.
        surfaceKnown = 1;
        surface = n->Source(1).value;
        if (generic->surfaceFromProgram != 0) surface = ClampToBindingTable(surface);
    } else {
        // A surface the program computes stays inside the binding table.
        n->ResolveSourceConstant(table, 1, &surfaceKnown, &surface);
        if (surfaceKnown != 0) surface = ClampToBindingTable(surface);
    }

    const uint8_t* options = program != nullptr ? program->GetCompileOptionsAddress() : nullptr;
    uint32_t offsetKnown = 0, offset = 0;
    if (opcode != 833 && m < n->sourceCount) {
        if (n->Source(m).IsImmediate()) {
            offsetKnown = 1;
            offset = n->Source(m).value;
        } else {
            IROperand read;
            IRInstruction* p = FirstNonMoveProducer(n, m, table, &read);
            if (p != nullptr && p->IsImmediateLoad() && p->sourceCount != 0) {
                const bool vector = opcode == 835 || opcode == 838;
                const uint32_t s =
                    p->opcode == 628 && read.subRegister < p->sourceCount ? read.subRegister : 0;
                offsetKnown = 1;
                offset = vector ? p->Source(s).value & ~3u : p->Source(0).value;
            }
            if (p != nullptr && p->uniformityValue == 0 && opcode == 835 && surfaceKnown != 0 &&
                surface != kNoBlockReadSurface && options != nullptr &&
                options[kCompileOptionPreferBlockRead] != 0)
                opcode = 836;
        }
    }

    // A surface that differs between channels: the defining instruction's
    // marker says whether it is uniform; without one every surface value
    // present gets an iteration of a loop.
    int32_t producer = 0;
    if (surfaceKnown == 0 && options != nullptr &&
        options[kCompileOptionResolveSurfaceProducers] != 0 && table != nullptr &&
        !n->Source(1).IsImmediate()) {
        IRInstruction* p = table->GetDefiningInstruction(n->Source(1).value);
        if (p == nullptr) {
            producer = -1;
        } else {
            producer = p->uniformityValue;
            if (producer == 0) p->MarkTransitiveProducers(table);
        }
    }
    SurfaceLoop loop;
    if (producer != 0) {
        loop.k = layout->TakeTemporaryRegister();
        loop.k1 = loop.k2 = loop.k;
        if (producer == -1) {
            loop.k1 = layout->TakeTemporaryRegister();
            loop.k2 = layout->TakeTemporaryRegister();
            loop.k3 = layout->TakeTemporaryRegister();
            loop.iterates = true;
        }
    }

    if (surfaceKnown == 0 || IsDynamicSurface(surface)) dynamicSurfaceAccess = 1;

    if (producer != 0) {
        if (loop.iterates && looped != nullptr) *looped = 1;
        const CompilerStatus status = EmitSurfaceSetUp(this, n, loop, *position, block, platform);
        if (!StatusSucceeded(status)) return status & 7u;
    }
    const CompilerStatus status = [&]() -> CompilerStatus {
        auto make = [&](uint32_t op, uint8_t width, uint8_t header, uint32_t wordC,
                        Kind42Instruction** out) {
            const CompilerStatus status = CreateKind42Instruction(
                block->arena, op, width, registers, header, producer != 0 ? 1 : 0, platform,
                generic->GetWordA(), wordC, out);
            return StatusSucceeded(status) ? status : status & ~1u;
        };
        auto place = [&](IRInstruction* x) {
            NumberFixedDestinations(x, layout);
            return block->InsertInstructionBefore(*position, x);
        };
        Kind42Instruction* family = nullptr;
        CompilerStatus status = kStatusOk;
        // The surface register's value of the current iteration, or of every
        // channel when the surface is uniform.
        auto setSurfaceOperands = [&](IRInstruction* x, uint32_t surfaceSource) {
            if (producer == 0) return;
            if (x->extraSourceCount != 0)
                SetRegisterOperand(x->ExtraSource(0), loop.iterates ? loop.k3 : loop.k,
                                   kIdentitySwizzle, 1);
            if (surfaceKnown == 0 && surfaceSource < x->sourceCount) {
                x->Source(surfaceSource) = n->Source(0);
                x->Source(surfaceSource).subRegister = 7;
            }
        };

        if (opcode == 833) {
            status = make(833, n->simdWidth, 1, 1, &family);
            if (!StatusSucceeded(status)) return status;
            IRInstruction* x = family;
            x->flags = n->flags;
            x->channelGroup = n->channelGroup;
            x->Source(0) = n->Source(0);
            if (surfaceKnown != 0)
                SetImmediate(x->Source(1), surface);
            else
                x->Source(1) = n->Source(1);
            setSurfaceOperands(x, 1);
            if (x->sourceCount > 2) SetImmediate(x->Source(2), 0);
            if (x->destinationCount > 1 && n->destinationCount > 0)
                x->Destination(0) = n->Destination(0);
            return place(x) & 7u;
        }

        if (opcode == 836) {
            const uint32_t r = layout->TakeTemporaryRegister();
            status = make(836, 4, 1, 1, &family);
            if (!StatusSucceeded(status)) return status;
            IRInstruction* x = family;
            x->flags = n->flags | kInstructionAllChannels;
            x->channelGroup = 0;
            SetRegisterOperand(x->Destination(0), r, kFullWriteMask,
                               x->Destination(0).registerCount);
            CarryDestinationFlags(x, carries, carried);
            for (uint32_t i = 0; i < x->sourceCount && i < n->sourceCount; ++i)
                if (!n->Source(i).IsImmediate()) x->Source(i) = n->Source(i);
            if (offsetKnown != 0 && m < x->sourceCount) SetImmediate(x->Source(m), offset);
            SetImmediate(x->Source(1), surface);
            status = place(x);
            if (!StatusSucceeded(status)) return status & 7u;
            // One element of the block per component into its destination.
            uint32_t d = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                if (((mask >> k) & 1) == 0) continue;
                IRInstruction* move = nullptr;
                status = CreateKind0Instruction(block->arena, 28, n->simdWidth,
                                                static_cast<uint8_t>(registers), &move, platform);
                if (!StatusSucceeded(status)) return status & 6u;
                move->flags = n->flags;
                move->channelGroup = n->channelGroup;
                SetRegisterOperand(move->Source(0), r, kIdentitySwizzle,
                                   move->Source(0).registerCount);
                move->Source(0).subRegister = static_cast<uint8_t>(k);
                if (d < n->destinationCount) move->Destination(0) = n->Destination(d);
                ++d;
                status = block->InsertInstructionBefore(*position, move);
                if (!StatusSucceeded(status)) return status & 7u;
            }
            return status & 7u;
        }

        status = make(opcode, n->simdWidth, 0, generic->GetWordC(), &family);
        if (!StatusSucceeded(status)) return status;
        IRInstruction* x = family;
        family->SetWordB(generic->GetWordB());
        x->flags = n->flags;
        x->channelGroup = n->channelGroup;
        for (uint32_t k = 1; k < n->sourceCount && k - 1 < x->sourceCount; ++k)
            x->Source(k - 1) = n->Source(k);
        setSurfaceOperands(x, 0);
        if (offsetKnown != 0 && m - 1 < x->sourceCount) SetImmediate(x->Source(m - 1), offset);
        if (surfaceKnown != 0) SetImmediate(x->Source(0), surface);
        // The family message's last destination is its payload.
        const uint32_t results = x->destinationCount > 0 ? x->destinationCount - 1u : 0;
        const bool gathered = opcode == 835 && channels > 1;
        uint32_t block0 = 0;
        if (gathered && results > 0 && x->Destination(0).registerCount != 0) {
            block0 = layout->TakeTemporaryRegister();
            SetRegisterOperand(x->Destination(0), block0, kFullWriteMask,
                               x->Destination(0).registerCount);
        } else {
            uint32_t d = 0;
            for (uint32_t j = 0; j < n->destinationCount && d < results; ++j)
                if (n->Destination(j).registerCount != 0) x->Destination(d++) = n->Destination(j);
        }
        CarryDestinationFlags(x, carries, carried);
        status = place(x);
        if (!StatusSucceeded(status) || !gathered || results == 0) return status & 7u;
        // The gathered channels into the generic message's destinations.
        IRInstruction* split = nullptr;
        status = CreateKind2Instruction(block->arena, 49, n->simdWidth, channels * registers,
                                        registers, &split, platform);
        if (!StatusSucceeded(status)) return status & 6u;
        split->flags = n->flags;
        split->channelGroup = n->channelGroup;
        SetRegisterOperand(split->Source(0), block0, kIdentitySwizzle,
                           static_cast<uint8_t>(channels * registers));
        uint32_t d = 0;
        for (uint32_t j = 0; j < n->destinationCount && d < split->destinationCount; ++j)
            if (n->Destination(j).registerCount != 0) split->Destination(d++) = n->Destination(j);
        return block->InsertInstructionBefore(*position, split) & 7u;
    }();
    if (!StatusSucceeded(status) || !loop.iterates) return status & 7u;
    return EmitSurfaceLoopEnd(this, n, loop, *position, block, platform) & 7u;
}
