// Base operations of the pass frame that need only the instructions, their
// blocks and the use-def table.
#include "compiler/passes/back_end_pass.h"

#include <cstring>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"

namespace {

bool IsMoveOpcode(uint32_t opcode) {
    return opcode == kIROpcodeMove || opcode == kIROpcodeMoveAlt;
}

float BitsToFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t FloatToBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// True when some destination with registers still has a use.
bool HasUsedDestination(IRInstruction* instruction, IRUseDefTable* table) {
    for (uint32_t d = 0; d < instruction->AllDestinationCount(); ++d) {
        const IROperand& destination = instruction->Destination(d);
        if (destination.registerCount == 0) continue;
        if (table->CountUses(destination.value) != 0) return true;
    }
    return false;
}

// The channel group and tied-source shape every producer walk accepts.
bool FollowsGroup(const IRInstruction* producer, uint8_t group) {
    return producer != nullptr && producer->channelGroup == group && producer->tiedSourceCount <= 1;
}

}  // namespace

uint32_t ClassifyFloat(uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        if (mantissa != 0) return kFloatNaN;
        return negative ? kFloatNegativeInfinity : kFloatPositiveInfinity;
    }
    if (exponent == 0) {
        if (mantissa == 0) return negative ? kFloatNegativeZero : kFloatPositiveZero;
        return negative ? kFloatNegativeDenormal : kFloatPositiveDenormal;
    }
    return negative ? kFloatNegativeNormal : kFloatPositiveNormal;
}

uint32_t DecodePackedVectorFloat(uint32_t packed, uint32_t channel) {
    const uint32_t b = (packed >> (8 * (channel & 3))) & 0xFF;
    const uint32_t sign = (b & 0x80) << 24;
    if ((b & 0x7F) == 0) return sign;
    return sign | ((((b >> 4) & 7) + 124) << 23) | ((b & 0xF) << 19);
}

CompilerStatus BackEndPass::SweepDeadInstructions(IRBlock* block) {
    if (block == nullptr) return kStatusFailed;
    CompilerStatus status = kStatusOk;
    IRPosition position = block->instructions.sentinel.previous;
    while (position != block->End()) {
        IRPosition previous = position->previous;
        IRInstruction* instruction = position->instruction;
        bool erase;
        if (instruction->AllDestinationCount() == 0)
            erase = instruction->removed != 0;
        else if (instruction->removed == 0 && instruction->HasSideEffects())
            erase = false;
        else
            erase = !HasUsedDestination(instruction, useDefTable);
        if (erase) {
            status = block->EraseInstruction(position);
            if (!StatusSucceeded(status)) return status;
        } else {
            instruction->block = block;
        }
        position = previous;
    }
    return status;
}

CompilerStatus BackEndPass::RemoveDeadCode() {
    return ForEachBlock(&BackEndPass::SweepDeadInstructions);
}

IRInstruction* BackEndPass::LookThroughMoves(IRInstruction* instruction, uint8_t group) {
    if (instruction == nullptr || !IsMoveOpcode(instruction->opcode)) return instruction;
    if (instruction->channelGroup != group) return nullptr;
    for (;;) {
        instruction = useDefTable->GetDefiningInstruction(instruction->Source(0).value);
        if (instruction == nullptr || !IsMoveOpcode(instruction->opcode)) return instruction;
        if (instruction->channelGroup != group) return nullptr;
    }
}

IRInstruction* BackEndPass::FindSourceProducer(IRInstruction* instruction, uint32_t source,
                                               uint8_t* swizzle, bool exactMask) {
    const IROperand& operand = instruction->Source(source);
    if (operand.registerCount == 0) return nullptr;
    const uint8_t group = instruction->channelGroup;
    uint8_t selects = operand.channel;
    uint32_t mask =
        instruction->destinationCount != 0 ? instruction->Destination(0).channel & 0xF : 0xF;
    uint32_t needed = 0xF;
    uint32_t written = 0xF;
    IRInstruction* producer = useDefTable->GetDefiningInstruction(operand.value);
    for (;;) {
        if (producer == nullptr) return nullptr;
        if (!FollowsGroup(producer, group)) return nullptr;
        // A producer that reads its old destination (a predicated write)
        // holds every channel: it ends the trace, and the selects read
        // so far still compose onto the swizzle.
        const bool keepsOld = producer->HasImplicitDestinationRead() != 0;
        if (!keepsOld && IsMoveOpcode(producer->opcode)) {
            producer = useDefTable->GetDefiningInstruction(producer->Source(0).value);
            continue;
        }
        written = keepsOld ? 0xF : producer->Destination(0).channel & 0xF;
        needed = 0;
        const uint8_t before = *swizzle;
        uint8_t after = before;
        bool throughTied = false;
        for (uint32_t c = 0; c < 4 && !throughTied; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t sel = (selects >> (2 * c)) & 3;
            if ((written >> sel) & 1) {
                needed |= 1u << sel;
                for (uint32_t f = 0; f < 4; ++f) {
                    if (((before >> (2 * f)) & 3) == c)
                        after = static_cast<uint8_t>((after & ~(3u << (2 * f))) | sel << (2 * f));
                }
            } else {
                throughTied = true;
            }
        }
        if (throughTied) {
            // Some needed channel is the old value: every channel must come
            // through the first tied source.
            if (producer->tiedSourceCount == 0) return nullptr;
            const IROperand& tied = producer->Source(producer->FirstTiedSource());
            after = before;
            for (uint32_t c2 = 0; c2 < 4; ++c2) {
                if (((mask >> c2) & 1) == 0) continue;
                const uint32_t sel2 = (selects >> (2 * c2)) & 3;
                if (((tied.channel >> sel2) & 1) == 0) return nullptr;
                for (uint32_t f = 0; f < 4; ++f) {
                    if (((before >> (2 * f)) & 3) == c2)
                        after = static_cast<uint8_t>((after & ~(3u << (2 * f))) | sel2 << (2 * f));
                }
            }
            *swizzle = after;
            producer = useDefTable->GetDefiningInstruction(tied.value);
            continue;
        }
        *swizzle = after;
        if (keepsOld) {
            needed = 0xF;
            break;
        }
        if (producer->kindId == 8 && producer->opcode == 132) {
            const IROperand& inner = producer->Source(0);
            const bool plain = !inner.IsImmediate() && inner.registerCount != 0 &&
                               (inner.flags & (kOperandAbsolute | kOperandNegate)) == 0 &&
                               !producer->Destination(0).IsSaturated();
            if (!plain || (exactMask && needed != written)) return nullptr;
            selects = inner.channel;
            mask = written;
            producer = useDefTable->GetDefiningInstruction(inner.value);
            continue;
        }
        break;
    }
    if (exactMask && needed != written) return nullptr;
    if ((needed & ~written) != 0) return nullptr;
    return producer;
}

bool BackEndPass::IsNormalFloatClass(uint32_t floatClass) const {
    if (floatClass > 8) return true;
    return ((0x1BDu >> floatClass) & 1) == 0;
}

bool BackEndPass::SourcesEqual(const IRInstruction* a, const IRInstruction* b, uint32_t i,
                               uint32_t j) const {
    return a->Source(i) == b->Source(j);
}

bool BackEndPass::GetSourceChannelConstant(IRInstruction* instruction, uint32_t source,
                                           uint32_t channel, uint32_t* value) {
    const IROperand& operand = instruction->Source(source);
    if (operand.IsImmediate()) {
        *value = operand.value;
        return true;
    }
    if (operand.registerCount == 0 || source >= instruction->FirstTiedSource()) return false;
    const uint8_t group = instruction->channelGroup;
    IRInstruction* producer = useDefTable->GetDefiningInstruction(operand.value);
    for (;;) {
        if (!FollowsGroup(producer, group)) return false;
        if (IsMoveOpcode(producer->opcode)) {
            producer = useDefTable->GetDefiningInstruction(producer->Source(0).value);
            continue;
        }
        if ((producer->Destination(0).channel >> channel) & 1) {
            if (producer->kindId != 8 || !producer->Source(0).IsImmediate()) return false;
            if (producer->opcode == 118) {
                *value = producer->Source(0).value;
                return true;
            }
            if (producer->opcode == 119) {
                *value = DecodePackedVectorFloat(producer->Source(0).value, channel);
                return true;
            }
            return false;
        }
        if (producer->tiedSourceCount == 0) return false;
        const IROperand& tied = producer->Source(producer->FirstTiedSource());
        if (((tied.channel >> channel) & 1) == 0) return false;
        producer = useDefTable->GetDefiningInstruction(tied.value);
    }
}

bool BackEndPass::GetUniformSourceConstant(IRInstruction* instruction, uint32_t destination,
                                           uint32_t source, float* value) {
    if (destination >= instruction->destinationCount || source >= instruction->sourceCount)
        return false;
    const uint32_t mask = instruction->Destination(destination).channel & 0xF;
    const uint8_t selects = instruction->Source(source).channel;
    bool first = true;
    float seen = 0.0f;
    for (uint32_t k = 0; k < 4; ++k) {
        if (((mask >> k) & 1) == 0) continue;
        uint32_t bits;
        if (!GetSourceChannelConstant(instruction, source, (selects >> (2 * k)) & 3, &bits))
            return false;
        const float current = BitsToFloat(bits);
        if (first) {
            seen = current;
            first = false;
        } else if (!(current == seen)) {
            return false;
        }
    }
    if (!first) *value = seen;
    return true;
}

bool ApplySourceModifiers(uint32_t type, bool absolute, bool negate, uint32_t* bits) {
    if (type == kIRTypeFloat) {
        if (absolute) *bits &= 0x7FFFFFFFu;
        if (negate) *bits ^= 0x80000000u;
    } else if (type == kIRTypeS32) {
        if (absolute && static_cast<int32_t>(*bits) < 0) *bits = 0u - *bits;
        if (negate) *bits = 0u - *bits;
    } else if (absolute || negate) {
        // A modifier the value cannot carry: not a known constant.
        return false;
    }
    return true;
}

bool BackEndPass::GetSourceConstant(IRInstruction* instruction, uint32_t source, uint32_t* value,
                                    bool* packed) {
    const IROperand& operand = instruction->Source(source);
    if (operand.IsImmediate()) {
        *value = operand.value;
        return true;
    }
    if (source >= instruction->FirstTiedSource() || operand.registerCount == 0) return false;
    IRInstruction* producer = useDefTable->GetDefiningInstruction(operand.value);
    if (producer == nullptr || !producer->IsImmediateLoad() ||
        producer->HasImplicitDestinationRead() != 0)
        return false;
    // A load into some channels of a register holds its value there alone:
    // a source that also reads the channels it passes through reads more
    // than that one value.
    if (producer->HasPartialWrite() &&
        (instruction->GetSourceReadMask(source) & ~producer->Destination(0).channel & 0xF) != 0)
        return false;
    uint32_t bits = producer->Source(0).value;
    if (producer->opcode == 628) {
        if (operand.subRegister >= producer->sourceCount) return false;
        bits = producer->Source(operand.subRegister).value;
    }
    const bool isPacked = producer->kindId == 8 && producer->opcode == 119;
    if (packed != nullptr) *packed = isPacked;
    const uint32_t type = instruction->GetSourceDataType(source);
    if (producer->destinationCount != 0 && producer->Destination(0).IsSaturated()) {
        if (packed != nullptr && isPacked) return false;
        // Only a float can be clamped; a saturated integer producer is not a
        // known constant.
        const uint32_t result = producer->GetResultDataType();
        if (result >= kIRTypeS8 && result <= kIRTypeU64) return false;
        const float f = BitsToFloat(bits);
        if (f > 1.0f)
            bits = FloatToBits(1.0f);
        else if (!(f >= 0.0f))
            bits = 0;
    }
    if (!ApplySourceModifiers(type, operand.IsAbsolute(), operand.IsNegated(), &bits)) return false;
    *value = bits;
    return true;
}

CompilerStatus BackEndPass::ReplaceAllUses(uint32_t r, uint32_t s) {
    return useDefTable->ReplaceAllUses(r, s);
}

uint32_t BackEndPass::UseCount(uint32_t r) const {
    return useDefTable->CountUses(r);
}

IRInstruction* BackEndPass::UseAt(uint32_t r, uint32_t n) const {
    return useDefTable->GetUse(r, n);
}

CompilerStatus BackEndPass::ReplaceUsesWithOperand(uint32_t r, const IROperand& operand,
                                                   uint8_t* allReplaced) {
    *allReplaced = 1;
    return VisitUsesBackwards(r, [&](IRInstruction* user, CompilerStatus* status) {
        if ((operand.flags & (kOperandAbsolute | kOperandNegate)) != 0 &&
            user->AllowsImmediateSource() == 0) {
            *allReplaced = 0;
            return;
        }
        for (uint32_t i = user->AllSourceCount(); i-- > 0 && StatusSucceeded(*status);) {
            IROperand& current = user->Source(i);
            if (current.registerCount == 0 || current.value != r) continue;
            user->UnregisterSourceUse(i, useDefTable);
            // The reader's own modifiers apply to the operand's value: an
            // absolute read of it is absolute, a negated one flips its sign.
            const uint8_t read = current.flags & (kOperandAbsolute | kOperandNegate);
            current = operand;
            if ((read & kOperandAbsolute) != 0) {
                current.flags = static_cast<uint8_t>((current.flags & ~kOperandNegate) | read);
            } else {
                current.flags ^= read;
            }
            *status = useDefTable->AddUse(operand.value, user);
        }
    });
}
