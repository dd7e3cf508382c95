#include "compiler/ir/ir_instruction.h"

#include <cstdlib>
#include <cstring>

#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_encoder.h"

IRInstruction::IRInstruction(IRArena* arena, uint8_t kindId, uint8_t simdWidth, uint32_t opcode)
    : opcode(opcode), kindId(kindId), simdWidth(simdWidth), arena(arena) {}

IRInstruction::~IRInstruction() {
    ReleaseOperandBlock();
}

void IRInstruction::ReleaseOperandBlock() {
    if (destinations != nullptr) {
        const uint16_t tag = IRArena::TagOf(destinations);
        if (tag == kArenaHeapTag) {
            free(reinterpret_cast<uint8_t*>(destinations) - kArenaHeaderSize);
        } else if (arena != nullptr) {
            arena->Release(destinations);
        }
    }
    destinations = nullptr;
    sources = nullptr;
}

CompilerStatus IRInstruction::AllocateOperands() {
    if (arena == nullptr) return kStatusOutOfMemory;
    const uint32_t capacity = OperandCapacity();
    const size_t bytes = sizeof(IROperand) * capacity;
    if (bytes <= kArenaLargestPooled && !arena->HasPools()) return kStatusOutOfMemory;
    void* block = arena->Allocate(bytes);
    if (block == nullptr) return kStatusOutOfMemory;
    ReleaseOperandBlock();
    auto* operands = static_cast<IROperand*>(block);
    for (uint32_t i = 0; i < capacity; ++i) new (&operands[i]) IROperand();
    destinations = operands;
    sources = operands + AllDestinationCount();
    for (uint32_t i = 0; i < AllDestinationCount(); ++i) destinations[i].registerCount = 1;
    for (uint32_t i = 0; i < extraSourceCount; ++i) ExtraSource(i).registerCount = 1;
    return kStatusOk;
}

void ReleaseInstructionReference(IRInstruction** holder) {
    IRInstruction* instruction = *holder;
    *holder = nullptr;
    if (instruction == nullptr || --instruction->referenceCount != 0) return;
    IRArena* arena = instruction->arena;
    instruction->~IRInstruction();
    if (IRArena::TagOf(instruction) != kArenaHeapTag) IRArena::UnmarkLive(instruction);
    const uint16_t tag = IRArena::TagOf(instruction);
    if (tag == kArenaHeapTag) {
        free(reinterpret_cast<uint8_t*>(instruction) - kArenaHeaderSize);
    } else if (arena != nullptr) {
        arena->Release(instruction);
    }
}

void DestroyLiveInstruction(void* object) {
    auto* instruction = static_cast<IRInstruction*>(object);
    instruction->~IRInstruction();
}

// ---- Operand setters ----

CompilerStatus IRInstruction::SetSourceRegister(uint32_t i, uint32_t reg, uint8_t subRegister) {
    IROperand& s = sources[i];
    s.value = reg;
    s.subRegister = subRegister;
    s.flags = static_cast<uint8_t>((s.flags | kOperandScalar) & ~kOperandImmediate);
    s.registerCount = 1;
    return kStatusOk;
}

CompilerStatus IRInstruction::SetSourceValue(uint32_t i, uint32_t reg, uint8_t subRegister) {
    IROperand& s = sources[i];
    s.flags |= kOperandReplicated;
    s.value = reg;
    s.subRegister = subRegister;
    s.registerCount = 1;
    return kStatusOk;
}

CompilerStatus IRInstruction::CopySourceFrom(const IRInstruction* other, uint32_t i, uint32_t j) {
    if (other == nullptr || destinations == nullptr || other->sources == nullptr ||
        i >= other->AllSourceCount() || j >= AllSourceCount()) {
        return kStatusFailed;
    }
    sources[j] = other->sources[i];
    return kStatusOk;
}

CompilerStatus IRInstruction::CopyDestinationFrom(const IRInstruction* other, uint32_t i,
                                                  uint32_t j) {
    if (other == nullptr || destinations == nullptr || other->destinations == nullptr ||
        i >= other->AllDestinationCount() || j >= AllDestinationCount()) {
        return kStatusFailed;
    }
    destinations[j] = other->destinations[i];
    return kStatusOk;
}

CompilerStatus IRInstruction::SetOperandRegisterCounts(uint8_t n) {
    if (sources != nullptr) {
        for (uint32_t i = 0; i < AllSourceCount(); ++i) sources[i].registerCount = n;
    }
    if (destinations != nullptr && destinationCount != 0) destinations[0].registerCount = n;
    return kStatusOk;
}

// ---- Root answers ----

bool IRInstruction::IsFlowInstruction() {
    return IsControlFlowInstruction() || IsBranchOpcode85To86() || IsBranchOpcode88() ||
           IsBranchOpcode67() || IsOpcodeGroup24() || opcode == kIROpcodeMergeA ||
           opcode == kIROpcodeMergeB;
}

namespace {

bool IsMove(uint32_t opcode) {
    return opcode == kIROpcodeMove || opcode == kIROpcodeMoveAlt;
}

// Register of unit k over a run of operands, adding up register counts.
bool UnitRegister(const IROperand* operands, uint32_t count, uint32_t k, uint32_t* reg) {
    uint32_t base = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = operands[i].registerCount;
        if (k < base + n) {
            *reg = operands[i].value + (k - base);
            return true;
        }
        base += n;
    }
    return false;
}

}  // namespace

bool IRInstruction::IsRedundantCopy(const RegisterCoalescingMap* map) {
    const bool move = IsMove(opcode);
    if (!move && kindId != 1 && kindId != 2) return false;
    if (kindId == 1 && extraDestinationCount != 0) {
        if (extraSourceCount < 2) return false;
        uint32_t d = ExtraDestination(0).value;
        uint32_t s0 = ExtraSource(0).value;
        uint32_t s1 = ExtraSource(1).value;
        if (map != nullptr) {
            d = map->Find(d);
            s0 = map->Find(s0);
            s1 = map->Find(s1);
        }
        return d == s0 && s1 == s0 + 1;
    }
    if (kindId == 1 && !move) return false;
    uint32_t units = 0;
    for (uint32_t i = 0; i < AllSourceCount(); ++i) units += sources[i].registerCount;
    for (uint32_t k = units; k-- > 0;) {
        uint32_t s = 0;
        uint32_t d = 0;
        UnitRegister(sources, AllSourceCount(), k, &s);
        UnitRegister(destinations, AllDestinationCount(), k, &d);
        if (map != nullptr) {
            s = map->Find(s);
            d = map->Find(d);
        }
        if (s != d) return false;
    }
    return true;
}

bool IRInstruction::MoveRegisterToFirstSource(uint32_t r) {
    if (sourceCount == 1 && specialSource[0] == 0) {
        return sources[0].IsPresent() && sources[0].value == r;
    }
    if (sourceCount == 2 && specialSource[0] == 0 && specialSource[1] == 0) {
        const bool first = sources[0].IsPresent() && sources[0].value == r;
        const bool second = sources[1].IsPresent() && sources[1].value == r;
        if (first && !second) return true;
        if (IsCommutative() && second && !first) {
            const IROperand swapped = sources[0];
            sources[0] = sources[1];
            sources[1] = swapped;
            return true;
        }
    }
    return false;
}

bool IRInstruction::HasSourceDestinationOverlap() {
    if (sourceCount >= 2) {
        for (uint32_t i = 0; i < destinationCount; ++i) {
            if (IsFixedRegisterDestination(i)) return true;
        }
    }
    auto overlaps = [&](const IROperand& tied) {
        if (!tied.IsPresent()) return false;
        for (uint32_t d = 0; d < destinationCount; ++d) {
            if (destinations[d].IsPresent() && (destinations[d].channel & tied.channel & 0xF) != 0)
                return true;
        }
        return false;
    };
    for (uint32_t i = FirstTiedSource(); i < sourceCount; ++i) {
        if (overlaps(sources[i])) return true;
    }
    for (uint32_t i = FirstTiedExtraSource(); i < AllSourceCount(); ++i) {
        if (overlaps(sources[i])) return true;
    }
    return false;
}

bool IRInstruction::ReadsChannelOutsideWriteMask() {
    for (uint32_t d = 0; d < destinationCount; ++d) {
        const IROperand& dst = destinations[d];
        if (!dst.IsPresent() || (dst.channel & 0xF) == kFullWriteMask) continue;
        for (uint32_t i = 0; i < FirstTiedSource(); ++i) {
            if (!sources[i].IsPresent() && !sources[i].IsImmediate()) continue;
            for (unsigned c = 0; c < 4; ++c) {
                if (((dst.channel >> sources[i].Select(c)) & 1) == 0) return true;
            }
        }
    }
    return false;
}

bool IRInstruction::IsPureComputation() {
    if (HasMultipleDestinations() || opcode == kIROpcodeMergeA || opcode == kIROpcodeMergeB ||
        IsMove(opcode) || kindId == 1 || IsControlFlowInstruction() || IsBranchInstruction()) {
        return false;
    }
    if (kindId == 31 || kindId == 32 || IsOpcodeGroup24() || IsOpcodeGroup21() ||
        HasSideEffects() || IsOpcodeGroup28() || IsKind0Opcode10To12() || IsKind55Instruction() ||
        kindId == 33) {
        return false;
    }
    return !IsKind42OpcodeGroup();
}

bool IRInstruction::IsPureFullWriteComputation() {
    if (HasPartialWrite() || extraDestinationCount != 0) return false;
    return IsPureComputation();
}

bool IRInstruction::HasMultipleDestinations() {
    if (extraDestinationCount == 0) return false;
    if (extraDestinationCount == 1) return destinationCount > 1;
    return true;
}

bool IRInstruction::IsUnusedTiedSource(uint32_t i) {
    return tiedSourceCount != 0 && i >= FirstTiedSource() && i < sourceCount &&
           (sources[i].channel & 0xF) == 0;
}

bool IRInstruction::IsUnusedTiedExtraSource(uint32_t i) {
    const uint32_t firstTied = uint32_t{extraSourceCount} - tiedExtraSourceCount;
    return tiedExtraSourceCount != 0 && i >= firstTied && i < extraSourceCount &&
           (ExtraSource(i).channel & 0xF) == 0;
}

CompilerStatus IRInstruction::DropUnusedTiedSources(IRUseDefTable* table) {
    bool changed = false;
    auto drop = [&](IROperand& tied) {
        if (!changed) {
            UnregisterFromUseDefTable(table);
            changed = true;
        }
        tied.registerCount = 0;
    };
    for (uint32_t i = sourceCount; i-- > FirstTiedSource();) {
        IROperand& tied = sources[i];
        if (!tied.IsPresent() || (tied.channel & 0xF) != 0) break;
        drop(tied);
    }
    for (uint32_t i = AllSourceCount(); i-- > FirstTiedExtraSource();) {
        IROperand& tied = sources[i];
        if (!tied.IsPresent() || (tied.channel & 0xF) != 0) break;
        drop(tied);
    }
    return changed ? RegisterInUseDefTable(table) : kStatusOk;
}

uint32_t IRInstruction::FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) {
    if (i >= AllDestinationCount() || !destinations[i].IsPresent()) return 0;
    if (i < destinationCount && FindNaturallyTiedSource(i, c, source, offset)) {
        *source += extraDestinationCount;
        return *source < AllSourceCount() && *offset < sources[*source].registerCount ? 4 : 0;
    }
    if (HasImplicitDestinationRead() == 0 && !HasPartialWrite()) return 0;
    uint32_t index;
    uint32_t limit;
    if (i >= destinationCount) {
        if (tiedExtraSourceCount == 0) return 0;
        index = FirstTiedExtraSource() + (i - destinationCount);
        limit = AllSourceCount();
    } else {
        if (tiedSourceCount == 0) return 0;
        index = FirstTiedSource() + i;
        limit = sourceCount;
    }
    *source = index;
    if (index >= limit) return 0;
    if (sources[index].registerCount != destinations[i].registerCount) return 0;
    *offset = c;
    return 132;
}

uint32_t IRInstruction::LacksContiguousTiedSources(uint32_t first, uint32_t n) {
    if (!ReadsOldDestinationValue()) return 1;
    if (destinationCount == 0) return 1;
    const uint32_t last = destinationCount - 1u;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t source = 0;
        uint32_t offset = 0;
        if (!FindNaturallyTiedSource(last, first + k, &source, &offset)) return 1;
        if (source >= AllSourceCount()) return 1;
        if (destinations[last].value + first + k != sources[source].value + offset) return 1;
    }
    return 0;
}

uint32_t IRInstruction::GetDestinationRegisterClass(uint32_t i, uint32_t upper) {
    if (AllChannels() || i >= AllDestinationCount() || !destinations[i].IsPresent() ||
        IsFixedRegisterDestination(i)) {
        return 1;
    }
    const IROperand& d = destinations[i];
    const bool half = d.HasHalfFlag();
    switch (simdWidth) {
        case 16:
            if (half) {
                static const uint32_t kHalf[4] = {10, 1, 11, 1};
                return kHalf[channelGroup & 3];
            }
            if (channelGroup == 0) return 2 + (upper & 1);
            if (channelGroup == 2) return 4 + (upper & 1);
            return 1;
        case 32:
            return 1;
        case 8:
            if (IsOpcodeGroup12()) {
                if (d.registerCount != 2 || channelGroup > 3) return 1;
                return 12 + 2u * channelGroup + (upper != 0 ? 1 : 0);
            }
            return (half ? 6u : 2u) + (channelGroup & 3);
        default:
            return 2;
    }
}

uint32_t IRInstruction::DataTypeFromFlags(uint32_t, bool a, bool b) {
    if (b) return a ? kIRTypeFloat : kIRTypeNone;
    return a ? kIRTypeS32 : kIRTypeU32;
}

void IRInstruction::EncodeChannelControl(IRNativeWriter* writer, uint32_t upper) {
    const uint8_t code = writer->ExecutionSizeCode();
    uint32_t quarter = channelGroup;
    if (code >= 4) {
        if (code == 4 && upper == 1) quarter = 2;
    } else if (code >= 2) {
        if (simdWidth == 16 && upper == 1) {
            if (channelGroup == 0)
                quarter = 1;
            else if (channelGroup == 2)
                quarter = 3;
        }
    }
    writer->SetChannelQuarter(quarter);
}

bool IRInstruction::IsNonCopyInstruction() {
    if (IsMove(opcode) || kindId == 2) return false;
    if (kindId == 1) return extraDestinationCount != 0;
    return true;
}

namespace {

void SetRegisterBit(BitSet* set, uint32_t reg, uint32_t* changed) {
    if (set->TestBit(reg)) return;
    set->SetBit(reg);
    if (set->TestBit(reg)) *changed = 1;
}

void RemoveRegister(BitSet* set, uint32_t reg, uint32_t* changed) {
    if (!set->TestBit(reg)) return;
    set->ClearBit(reg);
    *changed = 1;
}

}  // namespace

void IRInstruction::AddDestinationsToRegisterSet(uint32_t, BitSet* set, uint32_t* changed) {
    for (uint32_t i = 0; i < destinationCount; ++i) {
        if (destinations[i].IsPresent()) SetRegisterBit(set, destinations[i].value, changed);
    }
}

void IRInstruction::PropagateRegisterSet(BitSet* set, uint32_t* changed) {
    if (IsMove(opcode)) {
        if (destinationCount != 0 && destinations[0].IsPresent() &&
            !set->TestBit(destinations[0].value) && sourceCount != 0) {
            RemoveRegister(set, sources[0].value, changed);
        }
        return;
    }
    if (kindId == 1) {
        if (destinationCount != 1 || extraDestinationCount != 0) return;
        if (set->TestBit(destinations[0].value)) return;
        for (uint32_t i = 0; i < sourceCount; ++i) RemoveRegister(set, sources[i].value, changed);
        return;
    }
    if (kindId == 2) {
        for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
            if (destinations[i].IsPresent() && !set->TestBit(destinations[i].value)) {
                if (sourceCount != 0) RemoveRegister(set, sources[0].value, changed);
                return;
            }
        }
        return;
    }
    for (uint32_t i = 0; i < sourceCount; ++i) {
        if (sources[i].IsPresent()) RemoveRegister(set, sources[i].value, changed);
    }
}

bool IRInstruction::IsPlainComputation() {
    if (HasImplicitDestinationRead() != 0 || kindId == 31 || kindId == 32 || IsMove(opcode) ||
        opcode == kIROpcodeMergeA || opcode == kIROpcodeMergeB || HasSideEffects() ||
        IsControlFlowInstruction() || IsBranchOpcode67()) {
        return false;
    }
    if (extraDestinationCount != 0 || IsOpcodeGroup21()) return false;
    return !IsOpcodeGroup12();
}

bool IRInstruction::IsKindGroup104() {
    if (kindId == 1 || kindId == 2 || kindId == 10 || kindId == 18) return true;
    return IsKind0Opcode6To8();
}

CompilerStatus AdoptSetUpInstruction(IRInstruction* instruction, CompilerStatus status,
                                     IRInstruction** out) {
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&instruction);
        *out = nullptr;
        return status & ~1u;
    }
    *out = instruction;
    return status;
}

void IRInstruction::LimitOperandFormat(IROperandRef ref, uint32_t limit, bool packed) {
    IROperand& o = Operand(ref);
    if (limit >= 3) {
        o.SetPacking(3);
        o.SetHalf(packed);
        return;
    }
    uint32_t format = o.Packing() < limit ? o.Packing() : limit;
    if (ref.isSource && o.IsImmediate() && format > 1) format = 1;
    o.SetPacking(static_cast<uint8_t>(format));
    const bool exempt = ref.isSource && (o.flags & (kOperandScalar | kOperandImmediate)) != 0;
    o.SetHalf(format != 0 && (packed || exempt));
}

void IRInstruction::ResetTiedSourceFormats() {
    for (uint32_t s = FirstTiedSource(); s < sourceCount; ++s) {
        Source(s).SetPacking(3);
        Source(s).SetHalf(true);
    }
}

bool IRInstruction::NeedsOperandFormatChange(IROperandRef ref, uint32_t format, bool packed) {
    const IROperand& o = Operand(ref);
    const bool exempt = ref.isSource && (o.flags & (kOperandScalar | kOperandImmediate)) != 0;
    if (o.Packing() == format && (o.HasHalfFlag() == packed || exempt)) return false;
    if (!ConvertsOperandFormats()) return false;
    if (format != 0 && packed && (!ref.isSource || !exempt)) return false;
    return true;
}
