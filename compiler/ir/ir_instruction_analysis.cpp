// Analyses that work on any IR instruction: tied sources, read masks, value
// numbering, constant resolution, producer marking, fixed-register numbering
// and the tied-source move.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/pooled_list.h"

// ---- Tied sources ----

bool IRInstruction::HasPartialWrite() {
    for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
        if (IsFixedRegisterDestination(i)) continue;
        if ((destinations[i].channel & 0xF) != kFullWriteMask) return true;
    }
    return false;
}

void IRInstruction::InsertTiedRegularSource(uint8_t registerCount) {
    if (destinations == nullptr || tiedSourceCount >= destinationCount) return;
    for (uint32_t k = extraSourceCount; k-- > 0;)
        sources[sourceCount + k + 1] = sources[sourceCount + k];
    IROperand tied;
    tied.registerCount = registerCount;
    tied.channel = kFullWriteMask;
    sources[sourceCount] = tied;
    ++sourceCount;
    ++tiedSourceCount;
}

void IRInstruction::OpenSourceSlotOne() {
    const uint32_t total = AllSourceCount();
    for (uint32_t k = total; k-- > 1;) sources[k + 1] = sources[k];
    ++sourceCount;
}

void IRInstruction::AddPreservedDestinationSources() {
    if (tiedSourceCount != 0 || tiedExtraSourceCount != 0 || destinations == nullptr) return;
    const bool implicitRead = HasImplicitDestinationRead() != 0;
    bool needed = false;
    for (uint32_t k = 0; k < extraDestinationCount; ++k) {
        if (implicitRead || (ExtraDestination(k).channel & 0xF) != kFullWriteMask) needed = true;
    }
    for (uint32_t i = 0; i < destinationCount; ++i) {
        if (implicitRead ||
            ((destinations[i].channel & 0xF) != kFullWriteMask && !IsFixedRegisterDestination(i))) {
            needed = true;
        }
    }
    if (!needed) return;
    while (tiedExtraSourceCount < extraDestinationCount) {
        IROperand tied;
        tied.registerCount = 1;
        tied.channel = kFullWriteMask;
        sources[AllSourceCount()] = tied;
        ++extraSourceCount;
        ++tiedExtraSourceCount;
    }
    for (uint32_t i = 0; i < destinationCount; ++i) {
        if (!IsFixedRegisterDestination(i)) InsertTiedRegularSource(destinations[i].registerCount);
    }
    for (uint32_t k = extraDestinationCount; k-- > 0;) {
        IROperand& tied = sources[FirstTiedExtraSource() + k];
        const IROperand& dst = ExtraDestination(k);
        tied.value = dst.value;
        tied.channel = implicitRead ? kFullWriteMask : static_cast<uint8_t>(~dst.channel & 0xF);
        if (!tied.IsPresent()) tied.channel = 0;
    }
    // Tied regular sources were inserted in destination order, skipping
    // fixed-register destinations.
    uint32_t slot = tiedSourceCount;
    for (uint32_t i = destinationCount; i-- > 0;) {
        if (IsFixedRegisterDestination(i)) continue;
        --slot;
        IROperand& tied = sources[FirstTiedSource() + slot];
        const IROperand& dst = destinations[i];
        tied.value = dst.value;
        tied.registerCount = dst.registerCount;
        uint8_t mask = implicitRead ? kFullWriteMask : static_cast<uint8_t>(~dst.channel & 0xF);
        if (!tied.IsPresent()) mask = 0;
        tied.channel = mask;
        if (mask == 0) tied.registerCount = 0;
    }
}

void IRInstruction::SetOperandPacking(IROperandRef ref, uint8_t packing, bool half) {
    IROperand& operand = Operand(ref);
    if (packing == 3) {
        operand.SetPacking(3);
        operand.SetHalf(half);
        return;
    }
    uint8_t code = operand.Packing() < packing ? operand.Packing() : packing;
    if (ref.isSource && operand.IsImmediate() && code > 1) code = 1;
    operand.SetPacking(code);
    if (code == 0) {
        operand.SetHalf(false);
    } else if (half) {
        operand.SetHalf(true);
    } else if (ref.isSource) {
        operand.SetHalf(operand.IsImmediate() || operand.IsScalar());
    } else {
        operand.SetHalf(false);
    }
}

void IRInstruction::MarkTiedSourcesUnpacked() {
    for (uint32_t i = FirstTiedSource(); i < sourceCount; ++i) {
        sources[i].SetPacking(3);
        sources[i].SetHalf(true);
    }
}

CompilerStatus IRInstruction::EmitTiedSourceMove(IREmitter* emitter, uint32_t i) {
    if (destinationCount == 0 || tiedSourceCount == 0 || i >= destinationCount) return kStatusOk;
    const uint32_t index = FirstTiedSource() + i;
    if (index >= sourceCount) return kStatusOk;
    const IROperand& tied = sources[index];
    const IROperand& dst = destinations[i];
    if (!tied.IsPresent() || tied.value == dst.value) return kStatusOk;
    // A region move of the whole value: it takes no write mask, whose bits
    // are the destination's sub-register in this mode.
    IRNativeWriter& writer = emitter->Writer();
    writer.ResetToNop();
    writer.SetOpcode(kNativeOpcodeMov);
    writer.SetExecutionSizeCode(tied.registerCount == 2 ? 3 : ExecutionSizeCodeForWidth(simdWidth));
    writer.SetChannelQuarter(channelGroup);
    writer.SetDestinationRegister(kNativeFileGeneral, emitter->HardwareRegister(dst.value),
                                  emitter->ElementOffset(dst.value), kNativeTypeUD);
    writer.SetSourceRegister(0, kNativeFileGeneral, emitter->HardwareRegister(tied.value),
                             emitter->ElementOffset(tied.value), kNativeTypeUD);
    return emitter->AppendInstruction(writer.Bytes());
}

CompilerStatus IRInstruction::EmitTiedSourceMoves(IREmitter* emitter) {
    for (uint32_t i = 0; i < destinationCount; ++i) {
        const CompilerStatus status = EmitTiedSourceMove(emitter, i);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

// ---- Read masks ----

namespace {

uint8_t SelectUnion(const IROperand& operand, uint8_t channels) {
    uint8_t mask = 0;
    for (unsigned c = 0; c < 4; ++c) {
        if ((channels >> c) & 1) mask |= static_cast<uint8_t>(1u << operand.Select(c));
    }
    return mask;
}

// A double spans a pair of channels, x-y or z-w: touching either channel of
// a pair touches both.
uint8_t DoublePairs(uint8_t mask) {
    return static_cast<uint8_t>(((mask & 0x3) != 0 ? 0x3 : 0) | ((mask & 0xC) != 0 ? 0xC : 0));
}

// The 32-bit condition of a double select and the 32-bit source of a
// conversion to double.
bool IsSingleSourceOfDouble(uint32_t opcode, uint32_t i) {
    return i == 0 && (opcode == 215 || (opcode >= 228 && opcode <= 230));
}

}  // namespace

// The selects of a source of a four-component double-precision
// instruction that it reads, given the channels its destinations write: a
// double source is read in whole pairs; the 32-bit results of a compare or
// conversion (one channel per double) need both doubles; the 32-bit
// condition of a select and the 32-bit source of a conversion to double are
// read through their first two selects, one per double. The read mask is
// the channels those selects name.
uint8_t IRInstruction::DoubleSourceSelectsRead(uint32_t i, uint8_t written) const {
    if (written == 0) return 0;
    if (IsSingleSourceOfDouble(opcode, i)) return 0x3;
    const bool narrowResult = opcode == 223 || (opcode >= 225 && opcode <= 227);
    return narrowResult ? 0xF : DoublePairs(written);
}

uint8_t IRInstruction::DoubleSourceReadMask(uint32_t i, uint8_t written) {
    const uint8_t channels = SelectUnion(sources[i], DoubleSourceSelectsRead(i, written));
    return IsSingleSourceOfDouble(opcode, i) ? channels : DoublePairs(channels);
}

uint8_t IRInstruction::GetSourceReadMask(uint32_t i) {
    if (i >= sourceCount || !sources[i].IsPresent()) return 0;
    const IROperand& source = sources[i];
    if (tiedSourceCount != 0 && i >= FirstTiedSource()) return source.channel & 0xF;
    if (AllDestinationCount() == 0 || HasSideEffects()) return SelectUnion(source, 0xF);
    uint8_t written;
    switch (opcode) {
        case 169:
            written = 0x3;
            break;
        case 170:
            written = 0x7;
            break;
        case 171:
            written = 0xF;
            break;
        case 172:
            written = i == 0 ? 0x7 : 0xF;
            break;
        default:
            written = 0;
            for (uint32_t d = 0; d < AllDestinationCount(); ++d) {
                if (destinations[d].IsPresent()) written |= destinations[d].channel & 0xF;
            }
            if ((kindId == 8 || kindId == 9) && IsOpcodeGroup12())
                return DoubleSourceReadMask(i, written);
    }
    return SelectUnion(source, written);
}

uint8_t IRInstruction::GetExtraSourceReadMask(uint32_t i) {
    if (i >= extraSourceCount || !ExtraSource(i).IsPresent()) return 0;
    const IROperand& source = ExtraSource(i);
    if (tiedExtraSourceCount != 0 && i >= uint32_t{extraSourceCount} - tiedExtraSourceCount) {
        return source.channel & 0xF;
    }
    if (AllDestinationCount() == 0 || HasSideEffects()) return SelectUnion(source, 0xF);
    uint8_t written = 0;
    for (uint32_t d = 0; d < AllDestinationCount(); ++d) {
        if (destinations[d].IsPresent()) written |= destinations[d].channel & 0xF;
    }
    return SelectUnion(source, written);
}

// ---- Value numbering ----

namespace {

bool InRanges(uint32_t opcode, const uint16_t (*ranges)[2], size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (opcode >= ranges[i][0] && opcode <= ranges[i][1]) return true;
    }
    return false;
}

constexpr uint16_t kCommutativeOpcodes[][2] = {
    {334, 334}, {336, 336}, {340, 342}, {344, 345}, {347, 348}, {350, 351}, {353, 358}, {377, 378},
    {382, 396}, {579, 580}, {584, 585}, {587, 587}, {656, 659}, {661, 664}, {668, 668}};
constexpr uint16_t kKind8Commutative[][2] = {{159, 160}, {164, 166}, {168, 168}, {173, 174},
                                             {180, 182}, {187, 192}, {216, 218}, {221, 222}};
constexpr uint16_t kKind16Commutative[][2] = {
    {334, 334}, {336, 336}, {340, 342}, {344, 345}, {347, 348}, {350, 351}, {353, 358},
    {363, 366}, {382, 395}, {579, 581}, {584, 585}, {656, 659}, {661, 664}, {668, 668}};

uint32_t Mix(uint32_t x) {
    return (__builtin_bswap32(x * 0xBADC0DEDu) ^ 0xFECACAFEu) * 0x649C57E5u;
}

}  // namespace

bool IsCommutativeOpcode(uint32_t opcode) {
    return InRanges(opcode, kCommutativeOpcodes,
                    sizeof(kCommutativeOpcodes) / sizeof(kCommutativeOpcodes[0]));
}

bool IRInstruction::HasSwappedSourceOrder() {
    bool listed = false;
    if (kindId == 8) listed = InRanges(opcode, kKind8Commutative, sizeof(kKind8Commutative) / 4);
    if (kindId == 16) listed = InRanges(opcode, kKind16Commutative, sizeof(kKind16Commutative) / 4);
    if (!listed || sourceCount < 2) return false;
    const IROperand& a = sources[0];
    const IROperand& b = sources[1];
    if (b.IsImmediate()) return false;
    if (a.IsImmediate()) return true;
    return b.value < a.value;
}

namespace {

// The opcode that value numbering compares: plain typed moves count as 301.
uint32_t OpcodeTerm(IRInstruction* instruction, bool canonicalMove, bool overrideFlag) {
    if (canonicalMove && !overrideFlag && instruction->destinationCount != 0 &&
        instruction->sourceCount != 0) {
        const IROperand& d = instruction->Destination(0);
        const IROperand& s = instruction->Source(0);
        if (!d.IsSaturated() && !s.IsAbsolute() && !s.IsNegated() && d.Packing() == 0 &&
            s.Packing() == 0) {
            return 301;
        }
    }
    return instruction->opcode;
}

}  // namespace

CompilerStatus IRInstruction::ComputeHash(bool canonicalMove, bool overrideFlag, uint32_t* hash) {
    uint32_t h = OpcodeTerm(this, canonicalMove, overrideFlag) | AllSourceCount() << 11 |
                 FirstTiedSource() << 19 | uint32_t{simdWidth} << 27;
    uint32_t d = AllChannels() ? 1u : uint32_t{channelGroup} * 2;
    if (destinationCount != 0 && destinations != nullptr) {
        const IROperand& dst = destinations[0];
        d |= (uint32_t{dst.registerCount} * 2 | (dst.IsSaturated() ? 1u : 0u) |
              uint32_t{dst.channel & 0xFu} << 9 | uint32_t{dst.Packing()} << 13)
             << 3;
    }
    h += Mix(d);
    for (uint32_t i = 0; i < AllSourceCount(); ++i) {
        const IROperand& s = sources[i];
        if (!s.IsPresent() && !s.IsImmediate()) continue;
        h += Mix(s.HighWord()) ^ Mix(s.LowWord()) ^ 0xDEADF00Du;
    }
    *hash = h;
    return kStatusOk;
}

bool IRInstruction::IsEquivalentTo(uint32_t reg, bool canonicalMove, bool overrideFlag,
                                   IRUseDefTable* table) {
    if (table == nullptr) return false;
    IRInstruction* other = table->GetDefiningInstruction(reg);
    if (other == nullptr) return false;
    const uint32_t term = OpcodeTerm(this, canonicalMove, overrideFlag);
    uint32_t otherTerm = OpcodeTerm(other, canonicalMove, overrideFlag);
    if (term == 301 && (other->opcode == 300 || other->opcode == 306)) otherTerm = 301;
    if (kindId != other->kindId || term != otherTerm) return false;
    if (sourceCount != other->sourceCount || extraSourceCount != other->extraSourceCount ||
        destinationCount != other->destinationCount ||
        extraDestinationCount != other->extraDestinationCount ||
        tiedSourceCount != other->tiedSourceCount ||
        tiedExtraSourceCount != other->tiedExtraSourceCount || simdWidth != other->simdWidth) {
        return false;
    }
    if ((flags & 0x3F) != (other->flags & 0x3F)) return false;
    if (channelGroup != other->channelGroup && !(AllChannels() && other->AllChannels()))
        return false;
    const bool swapThis = HasSwappedSourceOrder();
    const bool swapOther = other->HasSwappedSourceOrder();
    for (uint32_t i = 0; i < AllSourceCount(); ++i) {
        uint32_t a = i;
        uint32_t b = i;
        if (i < 2 && sourceCount >= 2) {
            if (swapThis) a = 1 - i;
            if (swapOther) b = 1 - i;
        }
        const IROperand& x = sources[a];
        const IROperand& y = other->sources[b];
        if (x == y) continue;
        const bool bothAbsent =
            !x.IsPresent() && !x.IsImmediate() && !y.IsPresent() && !y.IsImmediate();
        if (!bothAbsent) return false;
    }
    for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
        if (i < destinationCount && IsFixedRegisterDestination(i)) continue;
        const IROperand& x = destinations[i];
        const IROperand& y = other->destinations[i];
        if (x.registerCount != y.registerCount || x.IsSaturated() != y.IsSaturated() ||
            (x.channel & 0xF) != (y.channel & 0xF) || x.Packing() != y.Packing() ||
            (x.flags & 0x10) != (y.flags & 0x10)) {
            return false;
        }
    }
    return IsSameOperation(other);
}

bool IRInstruction::CanChangeOperandRegion(IROperandRef ref, uint8_t packing, bool half) {
    IROperand& operand = Operand(ref);
    const bool scalarOrImmediate = ref.isSource && (operand.IsScalar() || operand.IsImmediate());
    if (operand.Packing() == packing && operand.HasHalfFlag() == half) return false;
    if (operand.Packing() == packing && scalarOrImmediate) return false;
    if (!IsHalfRegisterMove(ref, operand.HasHalfFlag())) return false;
    if (packing != 0) {
        if (half) return false;
        if (ref.isSource) return !scalarOrImmediate;
    }
    return true;
}

// ---- Constants ----

namespace {

uint32_t ApplyModifiers(uint32_t value, uint32_t dataType, bool abs, bool negate) {
    if (dataType == kIRTypeU32) return value;
    if (dataType == kIRTypeFloat) {
        if (abs) value &= 0x7FFFFFFFu;
        if (negate) value ^= 0x80000000u;
        return value;
    }
    if (abs && static_cast<int32_t>(value) < 0) value = 0u - value;
    if (negate) value = 0u - value;
    return value;
}

}  // namespace

bool IRInstruction::IsInMarkedBlock() const {
    return block != nullptr && (block->markerWords[0] != 0 || block->markerWords[1] != 0);
}

CompilerStatus IRInstruction::GetSourceConstantValue(uint32_t i, uint32_t dataType, bool abs,
                                                     bool negate, const ConstantValueMap* map,
                                                     uint32_t* found, uint32_t* value) {
    *found = 0;
    *value = 0;
    if (i >= AllSourceCount()) return kStatusOk;
    const IROperand& s = sources[i];
    if (s.IsImmediate()) {
        *found = 1;
        *value = s.value;
        return kStatusOk;
    }
    if (negate && (dataType == kIRTypeU32 || dataType == kIRTypeU64)) return kStatusOk;
    if (!s.IsPresent() || map == nullptr) return kStatusOk;
    uint32_t raw = 0;
    map->FindValue(s.value, found, &raw);
    if (*found != 0) *value = ApplyModifiers(raw, dataType, abs, negate);
    return kStatusOk;
}

CompilerStatus IRInstruction::GetSourceConstantBits(uint32_t i, uint32_t component,
                                                    uint32_t dataType, bool abs, bool negate,
                                                    const ConstantValueMap* map, uint32_t* found,
                                                    uint32_t* value) {
    *found = 0;
    *value = 0;
    if (i >= AllSourceCount()) return kStatusOk;
    const IROperand& s = sources[i];
    if (s.IsImmediate()) {
        *found = 1;
        *value = s.value;
        return kStatusOk;
    }
    if (!s.IsPresent() || map == nullptr) return kStatusOk;
    uint32_t raw = 0;
    map->FindComponentValue(s.value, component, found, &raw);
    if (*found != 0) *value = ApplyModifiers(raw, dataType, abs, negate);
    return kStatusOk;
}

bool IRInstruction::HasSourceModifiers() {
    for (uint32_t i = 0; i < sourceCount; ++i) {
        if (sources[i].IsAbsolute() || sources[i].IsNegated()) return true;
    }
    return false;
}

namespace {

bool IsCopyOpcode(uint32_t opcode) {
    return opcode == kIROpcodeMove || opcode == kIROpcodeMoveAlt;
}

bool IsPairCopyOpcode(uint32_t opcode) {
    return opcode == 378 || opcode == 380;
}

bool IsMergeOpcode(uint32_t opcode) {
    return opcode == kIROpcodeMergeA || opcode == kIROpcodeMergeB;
}

// Instructions a constant walk has already entered; each is visited once so
// copy cycles end.
struct VisitedSet {
    std::vector<const IRInstruction*> items;
    bool Insert(const IRInstruction* instruction) {
        for (const IRInstruction* seen : items) {
            if (seen == instruction) return false;
        }
        items.push_back(instruction);
        return true;
    }
};

IRInstruction* DefinitionOf(IRUseDefTable* table, const IROperand& operand) {
    if (!operand.IsPresent()) return nullptr;
    return table->GetDefiningInstruction(operand.value);
}

// Every path from the join's sources, through copies and nested joins, must
// end in a constant load of one value.
bool ResolveJoin(IRUseDefTable* table, IRInstruction* join, VisitedSet* visited, uint32_t* value) {
    std::vector<IRInstruction*> work;
    for (uint32_t i = 0; i < join->AllSourceCount(); ++i)
        work.push_back(DefinitionOf(table, join->Source(i)));
    bool have = false;
    for (size_t next = 0; next < work.size(); ++next) {
        IRInstruction* item = work[next];
        if (item == nullptr) return false;
        if (!visited->Insert(item)) continue;
        if (IsCopyOpcode(item->opcode)) {
            work.push_back(item->sourceCount != 0 ? DefinitionOf(table, item->Source(0)) : nullptr);
        } else if (IsPairCopyOpcode(item->opcode)) {
            for (uint32_t k = 0; k < 2; ++k)
                work.push_back(k < item->sourceCount ? DefinitionOf(table, item->Source(k))
                                                     : nullptr);
        } else if (IsMergeOpcode(item->opcode)) {
            for (uint32_t k = 0; k < item->AllSourceCount(); ++k)
                work.push_back(DefinitionOf(table, item->Source(k)));
        } else if (item->IsConstantLoad()) {
            const uint32_t constant = item->sourceCount != 0 ? item->Source(0).value : 0;
            if (have && constant != *value) return false;
            *value = constant;
            have = true;
        } else {
            return false;
        }
    }
    return have;
}

}  // namespace

uint32_t IRInstruction::ResolveSourceConstant(IRUseDefTable* table, uint32_t i, uint32_t* found,
                                              uint32_t* value) {
    *found = 0;
    if (table == nullptr || i >= AllSourceCount()) return 0;
    try {
        VisitedSet visited;
        std::vector<IRInstruction*> work;
        work.push_back(DefinitionOf(table, sources[i]));
        for (size_t next = 0; next < work.size(); ++next) {
            IRInstruction* item = work[next];
            if (item == nullptr) {
                *found = 0;
                return 0;
            }
            if (!visited.Insert(item)) continue;
            if (IsCopyOpcode(item->opcode)) {
                work.push_back(item->sourceCount != 0 ? DefinitionOf(table, item->Source(0))
                                                      : nullptr);
            } else if (IsPairCopyOpcode(item->opcode)) {
                for (uint32_t k = 0; k < 2; ++k) {
                    work.push_back(k < item->sourceCount ? DefinitionOf(table, item->Source(k))
                                                         : nullptr);
                }
            } else if (item->IsConstantLoad()) {
                *found = 1;
                *value = item->sourceCount != 0 ? item->Source(0).value : 0;
                return 1;
            } else if (IsMergeOpcode(item->opcode)) {
                uint32_t constant = 0;
                if (ResolveJoin(table, item, &visited, &constant)) {
                    *found = 1;
                    *value = constant;
                    return 1;
                }
            } else {
                *found = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        *found = 0;
    }
    return 0;
}

// The walk stops at a value that can differ between channels or is the same
// in all channels only inside a divergent region (a non-zero uniformity
// value): run without the channel mask, its instructions (the copies of a
// loop that channels leave one by one, say) would overwrite the values of
// the channels that are off.
CompilerStatus IRInstruction::MarkTransitiveProducers(IRUseDefTable* table) {
    PooledIntList work;
    IRInstruction* current = this;
    for (;;) {
        if (current != nullptr && current->producerGuard == 0 && current->uniformityValue == 0 &&
            !current->AllChannels()) {
            current->flags |= kInstructionAllChannels;
            for (uint32_t k = current->AllSourceCount(); k-- > 0;) {
                const IROperand& s = current->sources[k];
                if (!s.IsPresent()) continue;
                if (work.PushBack(s.value) == nullptr) return kStatusOutOfMemory;
            }
        }
        if (work.count == 0) return kStatusOk;
        const uint32_t reg = work.Begin()->value;
        work.Remove(work.Begin());
        current = table != nullptr ? table->GetDefiningInstruction(reg) : nullptr;
    }
}

// ---- Fixed-register numbering ----

CompilerStatus IRInstruction::NumberFixedDestinations(uint32_t* counter) {
    for (uint32_t i = 0; i < destinationCount; ++i) {
        if (!IsFixedRegisterDestination(i)) continue;
        const uint32_t first = *counter;
        for (uint32_t u = 0; u < destinations[i].registerCount; ++u) ++*counter;
        destinations[i].value = first;
    }
    return kStatusOk;
}

CompilerStatus IRInstruction::NumberFixedDestinationsFromBase(FixedRegisterNumbering* state) {
    for (uint32_t i = 0; i < destinationCount; ++i) {
        if (!IsFixedRegisterDestination(i) || destinations[i].registerCount == 0) continue;
        destinations[i].value = state->baseRegister + state->counter;
        ++state->counter;
    }
    return kStatusOk;
}

namespace {

CompilerStatus AssignFromTable(IRInstruction* instruction, const uint32_t* table, uint32_t limit) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < instruction->destinationCount; ++i) {
        if (!instruction->IsFixedRegisterDestination(i)) continue;
        IROperand& dst = instruction->Destination(i);
        dst.value = k < kPayloadTableSize && table[k] < limit ? table[k] : 0;
        k += dst.registerCount;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus IRInstruction::AssignPayloadDestinationRegisters(const RegisterLayout* layout) {
    return AssignFromTable(this, layout->payloadDestinationTable, layout->PayloadRegisterLimit());
}

CompilerStatus IRInstruction::AssignSecondPayloadDestinationRegisters(
    const RegisterLayout* layout) {
    return AssignFromTable(this, layout->secondPayloadDestinationTable,
                           layout->PayloadRegisterLimit());
}

void AdvanceRegisterOffset(uint32_t* reg, uint32_t* offset, uint32_t n,
                           const RegisterOffsetDescriptor* descriptor) {
    if (n == 0) return;
    const uint32_t unit = descriptor->wideUnits != 0 ? 16 : 8;
    const uint32_t total = *offset + n;
    *reg += total / unit;
    *offset = total % unit;
}

void SetNativeSourceRegion(IRNativeWriter* writer, uint32_t s, uint32_t vertical, uint32_t width,
                           uint32_t horizontal) {
    if (s > 1) return;
    uint8_t v = 0;
    switch (vertical) {
        case 1:
            v = 1;
            break;
        case 2:
            v = 2;
            break;
        case 4:
            v = 3;
            break;
        case 8:
            v = 4;
            break;
        case 16:
            v = 5;
            break;
        case 32:
            v = 6;
            break;
        case 64:
            v = 7;
            break;
        case 128:
            v = 8;
            break;
        case 256:
            v = 9;
            break;
        default:
            v = 0;
    }
    uint8_t w = 0;
    switch (width) {
        case 2:
            w = 1;
            break;
        case 4:
            w = 2;
            break;
        case 8:
            w = 3;
            break;
        case 16:
            w = 4;
            break;
        default:
            w = 0;
    }
    uint8_t h = 0;
    switch (horizontal) {
        case 1:
            h = 1;
            break;
        case 2:
            h = 2;
            break;
        case 4:
            h = 3;
            break;
        default:
            h = 0;
    }
    uint8_t* field = writer->Bytes() + (s == 0 ? 10 : 14);
    field[0] = static_cast<uint8_t>(h | w << 2 | (v & 7) << 5);
    field[1] = static_cast<uint8_t>((field[1] & 0xFE) | (v >> 3));
}
