// Copy propagation, Vec4 path: four-component registers with write masks
// and channel selects. Move sources are forwarded with composed selects,
// moves fold into their single-channel producers, saturation moves onto
// producers, and readers of a move are renamed to its source.
#include <cstring>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/copy_propagation_pass.h"
#include "compiler/passes/pass_fields.h"

namespace {

bool IsRegister(const IROperand& o) {
    return o.registerCount != 0 && !o.IsImmediate();
}
bool HasValueFlag(const IROperand& o) {
    return (o.flags & kOperandReplicated) != 0;
}
uint8_t WriteMask(const IRInstruction* i) {
    return i->Destination(0).channel & 0xF;
}
uint32_t Select(uint8_t selects, uint32_t c) {
    return (selects >> (2 * c)) & 3;
}
uint8_t WithSelect(uint8_t selects, uint32_t c, uint32_t value) {
    return static_cast<uint8_t>((selects & ~(3u << (2 * c))) | (value << (2 * c)));
}
bool IsForwardedVec4Move(uint32_t opcode) {
    return opcode == 131 || opcode == 132 || opcode == 133 || opcode == 214;
}
bool IsFoldedVec4Move(uint32_t opcode) {
    return opcode >= 131 && opcode <= 133;
}
// The opcodes a move folds into whose immediate holds four floats packed a
// byte per channel: the load (119), the add and the multiply (150, 151).
bool HasPackedVectorImmediate(uint32_t opcode) {
    return opcode == 119 || opcode == 150 || opcode == 151;
}
void SetModifiers(IROperand* o, bool absolute, bool negate) {
    o->flags =
        static_cast<uint8_t>((o->flags & ~(kOperandAbsolute | kOperandNegate)) |
                             (absolute ? kOperandAbsolute : 0) | (negate ? kOperandNegate : 0));
}

// The selects of a move: its source's select on every channel it writes.
uint8_t MoveSelects(IRInstruction* m) {
    uint8_t composed = kIdentitySwizzle;
    for (uint32_t i = 0; i < 4; ++i)
        if ((WriteMask(m) >> i) & 1)
            composed = WithSelect(composed, i, Select(m->Source(0).channel, i));
    return composed;
}

// Channels of source c that X reads.
uint8_t ReadMask(IRInstruction* x, uint32_t c) {
    if (x->kindId != 8) return 0xF;
    if (x->IsOpcodeGroup34()) {
        switch (x->opcode) {
            case 169:
                return 0x3;
            case 170:
                return 0x7;
            case 172:
                return c == 0 ? 0x7 : 0xF;
            default:
                return 0xF;
        }
    }
    uint8_t written = 0xF;
    if (x->destinationCount == 1) written = WriteMask(x);
    if (x->destinationCount == 2)
        written = (x->Destination(0).channel | x->Destination(1).channel) & 0xF;
    // A double operation reads its selects by doubles, not by the channels
    // it writes (a conversion to 32 bits packs two doubles into its first
    // two written channels).
    return x->IsOpcodeGroup12() ? x->DoubleSourceSelectsRead(c, written) : written;
}

bool AllSelectsEqual(uint8_t s) {
    return Select(s, 0) == Select(s, 1) && Select(s, 1) == Select(s, 2) &&
           Select(s, 2) == Select(s, 3);
}

// Sub-register byte of an operand, 0 when it is neither a register nor a
// value.
uint8_t EffectiveSubRegister(const IROperand& o) {
    return (o.flags & (kOperandScalar | kOperandReplicated)) == 0 ? 0 : o.subRegister;
}

}  // namespace

CompilerStatus CopyPropagationPass::PropagateVec4Instruction(IRBlock* block, IRPosition* position) {
    IRInstruction* x = (*position)->instruction;
    CompilerStatus status = PropagateVec4Sources(block, x);
    if (!StatusSucceeded(status) || x->removed != 0 || x->HasImplicitDestinationRead() != 0 ||
        x->kindId != 8 || !IsFoldedVec4Move(x->opcode))
        return status;
    IRInstruction* replacement = nullptr;
    status = FoldVec4Move(block, *position, &replacement);
    if (StatusSucceeded(status) && replacement != nullptr) {
        // The replacement takes the move's node; the table already names it.
        (*position)->instruction = replacement;
        replacement->block = block;
        ReleaseInstructionReference(&x);
    }
    return status;
}

CompilerStatus CopyPropagationPass::PropagateVec4Sources(IRBlock*, IRInstruction* x) {
    CompilerStatus status = kStatusOk;
    const auto retireIfUnread = [&](IRInstruction* m) {
        if (useDefTable->CountUses(m->Destination(0).value) != 0) return;
        status = m->UnregisterFromUseDefTable(useDefTable);
        m->removed = 1;
        ++changeCount;
    };
    for (uint32_t c = x->FirstTiedSource(); c-- > 0 && StatusSucceeded(status);) {
        IROperand& source = x->Source(c);
        if (!IsRegister(source)) continue;
        IRInstruction* m = useDefTable->GetDefiningInstruction(source.value);
        if (m == nullptr || m->HasImplicitDestinationRead() != 0 || m->destinationCount != 1 ||
            m->extraSourceCount != 0 || m->Destination(0).IsSaturated() ||
            !IsForwardedVec4Move(m->opcode) || m->sourceCount == 0)
            continue;
        const IROperand& moved = m->Source(0);
        if (!IsRegister(moved) || m->simdWidth != x->simdWidth ||
            m->Destination(0).value != source.value ||
            moved.registerCount != source.registerCount || HasValueFlag(source) ||
            moved.Packing() != m->Destination(0).Packing())
            continue;
        const uint8_t composed = MoveSelects(m);
        const uint8_t read = ReadMask(x, c);
        uint8_t selects = source.channel;
        uint8_t needed = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (((read >> i) & 1) == 0) continue;
            const uint32_t j = Select(source.channel, i);
            selects = WithSelect(selects, i, Select(composed, j));
            needed = static_cast<uint8_t>(needed | (1u << j));
        }
        const bool absorb = x->AllowsImmediateSource() != 0 && x->kindId == 8 &&
                            x->GetSourceDataType(c) == m->GetSourceDataType(0);
        const bool valueOk = x->kindId == 8 && x->opcode == 180 ? AllSelectsEqual(source.channel)
                                                                : x->IsNonCopyInstruction();
        bool nonNegative = false;
        if (moved.IsAbsolute() && !moved.IsNegated()) {
            IRInstruction* p = useDefTable->GetDefiningInstruction(moved.value);
            if (p != nullptr) {
                if (p->IsOpcodeGroup34())
                    nonNegative = IsSelfDotProduct(p, m);
                else if (p->HasImplicitDestinationRead() == 0 &&
                         (p->opcode == 187 || p->opcode == 188 || p->opcode == 189 ||
                          p->opcode == 222))
                    nonNegative = IsVec4NonNegativeMaximum(p, m);
            }
        }
        const bool forward = (needed & ~WriteMask(m)) == 0 &&
                             (absorb || (nonNegative && !moved.IsNegated()) ||
                              (!moved.IsAbsolute() && !moved.IsNegated())) &&
                             (selects == kIdentitySwizzle || x->IsOpcodeGroup52()) &&
                             (valueOk || !HasValueFlag(moved));
        if (!forward) continue;
        status = x->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        bool absolute = source.IsAbsolute();
        bool negate = source.IsNegated();
        if (absorb && !absolute) {
            absolute = !nonNegative && moved.IsAbsolute();
            negate = source.IsNegated() != moved.IsNegated();
        }
        x->CopySourceFrom(m, 0, c);
        SetModifiers(&x->Source(c), absolute, negate);
        x->Source(c).channel = selects;
        status = x->RegisterInUseDefTable(useDefTable);
        ++changeCount;
        if (StatusSucceeded(status)) retireIfUnread(m);
    }
    for (uint32_t t = x->sourceCount; t-- > x->FirstTiedSource() && StatusSucceeded(status);) {
        IROperand& tied = x->Source(t);
        if (!IsRegister(tied)) continue;
        IRInstruction* m = useDefTable->GetDefiningInstruction(tied.value);
        if (m == nullptr || m->HasImplicitDestinationRead() != 0 || m->destinationCount != 1 ||
            m->extraSourceCount != 0 || m->Destination(0).IsSaturated() ||
            m->tiedSourceCount != 1 || !IsForwardedVec4Move(m->opcode))
            continue;
        const IROperand& moved = m->Source(0);
        if (MoveSelects(m) != kIdentitySwizzle || (tied.channel & 0xF & ~WriteMask(m)) != 0 ||
            moved.IsNegated() || moved.IsAbsolute() || HasValueFlag(moved) ||
            moved.Packing() != m->Destination(0).Packing())
            continue;
        // Tied to a value that is read besides the move, the partial write
        // would overwrite a register still read: the move stays.
        if (useDefTable->CountUses(moved.value) > 1) continue;
        status = x->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        if (tied.registerCount != 0) tied.value = moved.value;
        status = x->RegisterInUseDefTable(useDefTable);
        ++changeCount;
        if (StatusSucceeded(status)) retireIfUnread(m);
    }
    return status;
}

CompilerStatus CopyPropagationPass::FoldVec4Move(IRBlock* block, IRPosition position,
                                                 IRInstruction** replacement) {
    *replacement = nullptr;
    IRInstruction* x = position->instruction;
    if (x->HasImplicitDestinationRead() != 0) return kStatusOk;
    for (uint32_t s = 0; s < 3 && s < x->sourceCount; ++s)
        if (x->Source(s).IsImmediate()) return kStatusOk;
    const IROperand& source = x->Source(0);
    if (x->sourceCount == 0 || !IsRegister(source) || source.IsAbsolute() || source.IsNegated() ||
        HasValueFlag(source) || source.Packing() != x->Destination(0).Packing())
        return kStatusOk;
    if (x->opcode == 132 && x->Destination(0).IsSaturated() && x->tiedSourceCount == 0)
        PropagateSaturate(x);
    uint8_t selects = kIdentitySwizzle;
    IRInstruction* p = FindSourceProducer(x, 0, &selects, true);
    const IROperand* xTied = x->tiedSourceCount != 0 ? &x->Source(x->FirstTiedSource()) : nullptr;
    const bool foldable = p != nullptr && p->kindId == 8 && p->HasImplicitDestinationRead() == 0 &&
                          p->destinationCount == 1 && p->extraDestinationCount == 0 &&
                          p->tiedExtraSourceCount == 0 && p->extraSourceCount == 0 &&
                          WriteMask(p) == 0x1 &&
                          (p->AllowsImmediateSource() != 0 || !x->Destination(0).IsSaturated()) &&
                          (xTied == nullptr || !IsRegister(*xTied) ||
                           xTied->registerCount == p->Destination(0).registerCount);
    if (foldable) {
        const uint32_t d = p->Destination(0).value;
        const uint32_t uses = useDefTable->CountUses(d);
        if (uses == 0) return kStatusOk;
        bool shared = false;
        if (uses >= 2) {
            const bool adjacent =
                position->previous != block->End() && position->previous->instruction == p;
            bool tiedMatch = true;
            if (p->tiedSourceCount == 1 && IsRegister(p->Source(p->FirstTiedSource()))) {
                tiedMatch = x->tiedSourceCount == 1 && xTied != nullptr && IsRegister(*xTied) &&
                            xTied->value == p->Source(p->FirstTiedSource()).value;
            }
            if (!adjacent || WriteMask(p) != WriteMask(x) || !tiedMatch) return kStatusOk;
            shared = true;
        }
        IRInstruction* fresh = nullptr;
        CompilerStatus status = CreateKind8Instruction(
            arena, p->opcode, x->simdWidth, x->Destination(0).registerCount,
            static_cast<uint8_t>(x->HasImplicitDestinationRead()), &fresh, platform);
        // A producer of an opcode the plain kind-8 form does not build (the
        // double-precision variant instructions) keeps its move.
        if (status == kStatusFailed) return kStatusOk;
        if (!StatusSucceeded(status)) return status;
        status = BuildFoldedInstruction(p, x, selects, fresh);
        if (StatusSucceeded(status)) status = x->UnregisterFromUseDefTable(useDefTable);
        if (StatusSucceeded(status)) status = fresh->RegisterInUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) {
            ReleaseInstructionReference(&fresh);
            return status;
        }
        *replacement = fresh;
        if (shared) {
            for (uint32_t k = useDefTable->CountUses(d); k-- > 0 && StatusSucceeded(status);) {
                IRInstruction* u = useDefTable->GetUse(d, 0);
                if (u == nullptr) return kStatusFailed;
                status = u->UnregisterFromUseDefTable(useDefTable);
                for (uint32_t s = 0; s < u->sourceCount && StatusSucceeded(status); ++s)
                    if (IsRegister(u->Source(s)) && u->Source(s).value == d)
                        u->Source(s).value = x->Destination(0).value;
                if (StatusSucceeded(status)) status = u->RegisterInUseDefTable(useDefTable);
            }
        }
        if (StatusSucceeded(status) && useDefTable->CountUses(d) == 0) {
            status = p->UnregisterFromUseDefTable(useDefTable);
            p->removed = 1;
        }
        ++changeCount;
        return status;
    }
    // Rename the move's readers to its source instead.
    IRInstruction* producer = useDefTable->GetDefiningInstruction(source.value);
    if (source.IsImmediate() || x->extraSourceCount != 0 ||
        (xTied != nullptr && (xTied->channel & 0xF) != 0) || source.channel != kIdentitySwizzle ||
        x->Destination(0).IsSaturated() || producer == nullptr ||
        producer->AllDestinationCount() != 1)
        return kStatusOk;
    const CompilerStatus status = ReplaceAllUses(x->Destination(0).value, source.value);
    if (StatusSucceeded(status)) {
        x->removed = 1;
        ++changeCount;
    }
    return status;
}

CompilerStatus CopyPropagationPass::BuildFoldedInstruction(IRInstruction* p, IRInstruction* x,
                                                           uint8_t selects, IRInstruction* r) {
    CompilerStatus status = r->CopyDestinationFrom(x, 0, 0);
    const uint32_t plain = p->FirstTiedSource();
    if (r->sourceCount < plain) return kStatusFailed;
    for (uint32_t c = plain; c-- > 0 && StatusSucceeded(status);) {
        status = r->CopySourceFrom(p, c, c);
        if (StatusSucceeded(status) && HasPackedVectorImmediate(p->opcode) &&
            p->Source(c).IsImmediate()) {
            // A packed vector immediate holds a value per channel (a byte
            // each): each channel the move writes takes the byte of the
            // channel it selects, as a register source takes its select.
            const uint32_t packed = p->Source(c).value;
            uint32_t moved = packed;
            for (uint32_t i = 0; i < 4; ++i) {
                if (((WriteMask(x) >> i) & 1) == 0) continue;
                const uint32_t byte = (packed >> (8 * Select(selects, i))) & 0xFFu;
                moved = (moved & ~(0xFFu << (8 * i))) | (byte << (8 * i));
            }
            r->Source(c).value = moved;
        }
        if (!StatusSucceeded(status) || p->Source(c).IsImmediate() || p->IsOpcodeGroup34())
            continue;
        uint8_t rewritten = r->Source(c).channel;
        for (uint32_t i = 0; i < 4; ++i)
            if ((WriteMask(x) >> i) & 1)
                rewritten =
                    WithSelect(rewritten, i, Select(p->Source(c).channel, Select(selects, i)));
        r->Source(c).channel = rewritten;
    }
    if (!StatusSucceeded(status)) return status;
    uint8_t mask = WriteMask(x);
    if (mask != 0xF && x->sourceCount != 0 && x->tiedSourceCount != 0 &&
        IsRegister(x->Source(x->FirstTiedSource())) &&
        x->Source(x->FirstTiedSource()).value == x->Source(0).value)
        mask = static_cast<uint8_t>(mask | WriteMask(p));
    r->Destination(0).channel = static_cast<uint8_t>((x->Destination(0).channel & 0xF0) | mask);
    for (uint32_t k = 0; k < x->tiedSourceCount; ++k) {
        const IROperand& xk = x->Source(x->FirstTiedSource() + k);
        if (!IsRegister(xk)) continue;
        const IRInstruction* from = nullptr;
        uint32_t index = 0;
        if (k < p->destinationCount && xk.value == p->Destination(k).value) {
            if (k >= p->tiedSourceCount || !IsRegister(p->Source(p->FirstTiedSource() + k)))
                continue;
            from = p;
            index = p->FirstTiedSource() + k;
        } else {
            from = x;
            index = x->FirstTiedSource() + k;
        }
        // A tied source opens after the regular ones while there is room.
        if (r->tiedSourceCount < r->destinationCount) r->InsertTiedRegularSource(xk.registerCount);
        if (plain + k >= r->sourceCount) return kStatusFailed;
        status = r->CopySourceFrom(from, index, plain + k);
        if (!StatusSucceeded(status)) return status;
    }
    if (x->Destination(0).IsSaturated() || p->Destination(0).IsSaturated())
        r->Destination(0).subRegister |= kOperandSaturate;
    r->SetIndirectAddressComponent(p->GetIndirectAddressComponent());
    r->flags = static_cast<uint8_t>(p->flags | ((p->flags | x->flags) & 1));
    r->channelGroup = p->channelGroup;
    return kStatusOk;
}

CompilerStatus CopyPropagationPass::PropagateSaturate(IRInstruction* x) {
    const IROperand& source = x->Source(0);
    uint8_t wanted = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if ((WriteMask(x) >> i) & 1)
            wanted = static_cast<uint8_t>(wanted | (1u << Select(source.channel, i)));
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(wanted));
    if (!IsRegister(source) || source.IsAbsolute() || source.IsNegated()) return kStatusOk;
    const auto follows = [&](IRInstruction* i) {
        return i != nullptr && i->channelGroup == x->channelGroup && i->tiedSourceCount <= 1;
    };
    IRInstruction* p = useDefTable->GetDefiningInstruction(source.value);
    if (!follows(p)) return kStatusOk;
    IRInstruction* list[4];
    uint32_t listed = 0;
    uint8_t covered = 0;
    for (;;) {
        while (p->opcode == kIROpcodeMove || p->opcode == kIROpcodeMoveAlt) {
            p = useDefTable->GetDefiningInstruction(p->Source(0).value);
            if (!follows(p)) return kStatusOk;
        }
        if (p->kindId != 8 || p->sourceCount == 0 || p->GetSourceDataType(0) != kIRTypeFloat ||
            p->destinationCount != 1 || p->extraDestinationCount != 0 ||
            p->tiedExtraSourceCount != 0 || p->HasImplicitDestinationRead() != 0)
            return kStatusOk;
        const uint32_t d = p->Destination(0).value;
        for (uint32_t k = 0; k < useDefTable->CountUses(d); ++k) {
            IRInstruction* u = useDefTable->GetUse(d, k);
            if (u == nullptr) return kStatusFailed;
            if (u == x) continue;
            bool allowed = false;
            if (listed != 0 && u == list[listed - 1]) {
                allowed = true;
                for (uint32_t s = 0; s < u->FirstTiedSource(); ++s) {
                    const IROperand& o = u->Source(s);
                    if (!IsRegister(o) || o.value != d) continue;
                    for (uint32_t c = 0; c < 4; ++c)
                        if ((wanted >> Select(o.channel, c)) & 1) allowed = false;
                }
            }
            if (!allowed) return kStatusOk;
        }
        if ((WriteMask(p) & ~wanted) != 0 || listed >= n || listed >= 4) return kStatusOk;
        list[listed++] = p;
        for (uint32_t i = 0; i < 4; ++i)
            if (((WriteMask(x) >> i) & 1) && ((WriteMask(p) >> Select(source.channel, i)) & 1))
                covered = static_cast<uint8_t>(covered | (1u << Select(source.channel, i)));
        if (covered == wanted) {
            for (uint32_t k = 0; k < listed; ++k)
                list[k]->Destination(0).subRegister |= kOperandSaturate;
            x->Destination(0).subRegister &= static_cast<uint8_t>(~kOperandSaturate);
            ++changeCount;
            return kStatusOk;
        }
        if (p->tiedSourceCount == 0 || !IsRegister(p->Source(p->FirstTiedSource())))
            return kStatusOk;
        p = useDefTable->GetDefiningInstruction(p->Source(p->FirstTiedSource()).value);
        if (!follows(p)) return kStatusOk;
    }
}

bool CopyPropagationPass::IsSelfDotProduct(IRInstruction* p, IRInstruction* m) {
    if (p->sourceCount < 2) return false;
    const IROperand& a = p->Source(0);
    const IROperand& b = p->Source(1);
    constexpr uint8_t kFlags =
        kOperandScalar | kOperandReplicated | kOperandAbsolute | kOperandNegate;
    if (a.value != b.value || (a.flags & kFlags) != (b.flags & kFlags) || a.IsImmediate() ||
        b.IsImmediate() || p->HasImplicitDestinationRead() != 0 || a.channel != b.channel ||
        EffectiveSubRegister(a) != EffectiveSubRegister(b))
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (((WriteMask(m) >> i) & 1) &&
            ((WriteMask(p) >> Select(m->Source(0).channel, i)) & 1) == 0)
            return false;
    return true;
}

bool CopyPropagationPass::IsVec4NonNegativeMaximum(IRInstruction* p, IRInstruction* m) {
    if (p->opcode == 189) return true;
    for (uint32_t i = 0; i < 4; ++i)
        if (((WriteMask(m) >> i) & 1) &&
            ((WriteMask(p) >> Select(m->Source(0).channel, i)) & 1) == 0)
            return false;
    // Channel c is non-negative when source 0's constant, or else source 1's,
    // is known with a clear sign bit. The constant is the one of the channel
    // the source's select names (a register built by partial writes holds
    // one constant a channel), with the source's modifiers.
    const auto nonNegative = [&](uint32_t s, uint32_t c) {
        uint32_t value = 0;
        if (s >= p->sourceCount) return false;
        const IROperand& source = p->Source(s);
        if (!GetSourceChannelConstant(p, s, Select(source.channel, c), &value)) return false;
        return ApplySourceModifiers(p->GetSourceDataType(s), source.IsAbsolute(),
                                    source.IsNegated(), &value) &&
               (value >> 31) == 0;
    };
    for (uint32_t c = 0; c < 4; ++c) {
        if (((WriteMask(p) >> c) & 1) == 0) continue;
        if (!nonNegative(0, c) && !nonNegative(1, c)) return false;
    }
    return true;
}
