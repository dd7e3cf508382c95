#include "compiler/ir/ir_use_def_table.h"

#include <new>
#include <utility>

#include "compiler/ir/ir_instruction.h"

CompilerStatus CreateIRUseDefTable(uint32_t registerCount, IRUseDefTable** out) {
    *out = nullptr;
    auto* table = new (std::nothrow) IRUseDefTable();
    if (table == nullptr) return kStatusOutOfMemory;
    table->referenceCount = 1;
    const CompilerStatus status = table->Initialise(registerCount);
    if (!StatusSucceeded(status)) {
        ReleaseUseDefTableReference(&table);
        return kStatusFailed;
    }
    *out = table;
    return kStatusOk;
}

void ReleaseUseDefTableReference(IRUseDefTable** holder) {
    IRUseDefTable* table = *holder;
    *holder = nullptr;
    if (table != nullptr && --table->referenceCount == 0) delete table;
}

int32_t IRUseDefTable::EntryIndex::Find(uint32_t reg, const IRInstruction* instruction) const {
    if (count == 0) return -1;
    for (size_t i = Hash(reg, instruction) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.entry == -1) return -1;
        if (slot.reg == reg && slot.instruction == instruction) return slot.entry;
    }
}

bool IRUseDefTable::EntryIndex::Insert(uint32_t reg, const IRInstruction* instruction,
                                       int32_t entry) {
    // At most half full: probes stay short.
    if (2 * (count + 1) > mask + 1 && !Grow()) return false;
    size_t i = Hash(reg, instruction) & mask;
    for (; slots[i].entry != -1; i = (i + 1) & mask) {
        if (slots[i].reg == reg && slots[i].instruction == instruction) {
            slots[i].entry = entry;
            return true;
        }
    }
    slots[i] = Slot{instruction, reg, entry};
    ++count;
    return true;
}

void IRUseDefTable::EntryIndex::Erase(uint32_t reg, const IRInstruction* instruction) {
    if (count == 0) return;
    size_t i = Hash(reg, instruction) & mask;
    for (;; i = (i + 1) & mask) {
        if (slots[i].entry == -1) return;
        if (slots[i].reg == reg && slots[i].instruction == instruction) break;
    }
    // Backward-shift deletion: each later slot of the run moves into the
    // hole when its home lies at or before the hole, so every key stays
    // reachable from its home without tombstones.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; slots[j].entry != -1; j = (j + 1) & mask) {
        const size_t home = Hash(slots[j].reg, slots[j].instruction) & mask;
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole].entry = -1;
    --count;
}

bool IRUseDefTable::EntryIndex::Grow() {
    const size_t capacity = mask == 0 ? 64 : 2 * (mask + 1);
    std::unique_ptr<Slot[]> grown(new (std::nothrow) Slot[capacity]);
    if (grown == nullptr) return false;
    for (size_t i = 0; i < capacity; ++i) grown[i].entry = -1;
    const size_t grownMask = capacity - 1;
    for (size_t i = 0; count != 0 && i <= mask; ++i) {
        const Slot& slot = slots[i];
        if (slot.entry == -1) continue;
        size_t k = Hash(slot.reg, slot.instruction) & grownMask;
        while (grown[k].entry != -1) k = (k + 1) & grownMask;
        grown[k] = slot;
    }
    slots = std::move(grown);
    mask = grownMask;
    return true;
}

CompilerStatus IRUseDefTable::Initialise(uint32_t n) {
    if (n == 0) return kStatusOk;
    if (n > UINT32_MAX / 2) return kStatusFailed;
    if (!definitions.GrowTo(n) || !firstUse.GrowTo(n, 0xFF) || !useCounts.GrowTo(n) ||
        !nextUse.GrowTo(2 * n) || !useInstructions.GrowTo(2 * n) ||
        !previousUse.GrowTo(2 * n, 0xFF)) {
        return kStatusFailed;
    }
    for (uint32_t i = 0; i < n; ++i) nextUse.data[i] = i + 1 < n ? static_cast<int32_t>(i + 1) : -1;
    freeHead = 0;
    return kStatusOk;
}

CompilerStatus IRUseDefTable::SetDefiningInstruction(uint32_t r, IRInstruction* instruction) {
    return definitions.Set(r, instruction) ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus IRUseDefTable::AllocateUseSlot(int32_t* index) {
    if (freeHead != -1) {
        *index = freeHead;
        freeHead = nextUse.data[freeHead];
        return kStatusOk;
    }
    const uint32_t fresh = nextUse.size;
    if (fresh >= static_cast<uint32_t>(INT32_MAX)) return kStatusOutOfMemory;
    if (!nextUse.Set(fresh, -1) || !useInstructions.Set(fresh, nullptr) ||
        !previousUse.Set(fresh, -1)) {
        return kStatusOutOfMemory;
    }
    *index = static_cast<int32_t>(fresh);
    return kStatusOk;
}

CompilerStatus IRUseDefTable::AddUse(uint32_t r, IRInstruction* instruction) {
    if (r < firstUse.size && ContainsUse(r, instruction)) return kStatusOk;
    if (r >= firstUse.size && !firstUse.GrowTo(r + 1, 0xFF)) return kStatusOutOfMemory;
    if (!useCounts.GrowTo(r + 1)) return kStatusOutOfMemory;
    int32_t entry;
    const CompilerStatus status = AllocateUseSlot(&entry);
    if (!StatusSucceeded(status)) return status;
    if (!entryOf.Insert(r, instruction, entry)) {
        nextUse.data[entry] = freeHead;
        freeHead = entry;
        return kStatusOutOfMemory;
    }
    const int32_t head = firstUse.data[r];
    nextUse.data[entry] = head;
    previousUse.data[entry] = -1;
    if (head != -1) previousUse.data[head] = entry;
    useInstructions.data[entry] = instruction;
    firstUse.data[r] = entry;
    ++useCounts.data[r];
    cursorEntry = -1;
    return kStatusOk;
}

CompilerStatus IRUseDefTable::RemoveUse(uint32_t r, IRInstruction* instruction) {
    const int32_t b = FindEntry(r, instruction);
    if (b == -1) return kStatusOk;
    entryOf.Erase(r, instruction);
    const int32_t previous = previousUse.data[b];
    const int32_t c = nextUse.data[b];
    if (previous == -1) {
        firstUse.data[r] = c;
    } else {
        nextUse.data[previous] = c;
    }
    if (c != -1) previousUse.data[c] = previous;
    nextUse.data[b] = freeHead;
    useInstructions.data[b] = nullptr;
    freeHead = b;
    --useCounts.data[r];
    cursorEntry = -1;
    return kStatusOk;
}

bool IRUseDefTable::ContainsUse(uint32_t r, const IRInstruction* instruction) const {
    return r < firstUse.size && FindEntry(r, instruction) != -1;
}

IRInstruction* IRUseDefTable::GetUse(uint32_t r, uint32_t n) const {
    int32_t b = -1;
    if (cursorEntry != -1 && cursorRegister == r && n + 1 >= cursorPosition &&
        n <= cursorPosition + 1) {
        if (n == cursorPosition) return useInstructions.data[cursorEntry];
        // A position above 0 always has a previous entry.
        b = n > cursorPosition ? nextUse.data[cursorEntry] : previousUse.data[cursorEntry];
    } else {
        uint32_t k = n;
        for (b = Head(r); b != -1 && k != 0; --k) b = nextUse.data[b];
    }
    if (b == -1) return nullptr;
    cursorRegister = r;
    cursorPosition = n;
    cursorEntry = b;
    return useInstructions.data[b];
}

uint32_t IRUseDefTable::CountUses(uint32_t r) const {
    return useCounts.Get(r);
}

CompilerStatus IRUseDefTable::ReplaceAllUses(uint32_t r, uint32_t s) {
    if (r == s || Head(r) == -1) return kStatusOk;
    // The readers from the last entry to the first.
    int32_t last = Head(r);
    while (nextUse.data[last] != -1) last = nextUse.data[last];
    for (int32_t b = last; b != -1;) {
        IRInstruction* reader = useInstructions.data[b];
        const int32_t previous = previousUse.data[b];
        RemoveUse(r, reader);
        for (uint32_t i = 0; i < reader->AllSourceCount(); ++i) {
            IROperand& operand = reader->sources[i];
            if (operand.IsPresent() && operand.value == r) operand.value = s;
        }
        const CompilerStatus status = AddUse(s, reader);
        if (!StatusSucceeded(status)) return status;
        b = previous;
    }
    return kStatusOk;
}

IRUseIterator IRUseDefTable::BeginUses(uint32_t r) const {
    return {this, Head(r)};
}

IRInstruction* IRUseIterator::Get() const {
    return entry == -1 ? nullptr : table->useInstructions.data[entry];
}

void IRUseIterator::Next() {
    if (entry != -1) entry = table->nextUse.data[entry];
}

// ---- Instruction side ----

CompilerStatus IRInstruction::RegisterInUseDefTable(IRUseDefTable* table) {
    if (table == nullptr || !table->IsEnabled()) return kStatusOk;
    for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
        if (!destinations[i].IsPresent()) continue;
        const CompilerStatus status = table->SetDefiningInstruction(destinations[i].value, this);
        if (!StatusSucceeded(status)) return status;
    }
    for (uint32_t i = 0; i < AllSourceCount(); ++i) {
        if (!sources[i].IsPresent() || sources[i].IsImmediate()) continue;
        const CompilerStatus status = table->AddUse(sources[i].value, this);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus IRInstruction::UnregisterFromUseDefTable(IRUseDefTable* table) {
    if (table == nullptr || !table->IsEnabled()) return kStatusOk;
    for (uint32_t i = 0; i < AllSourceCount(); ++i) {
        if (!sources[i].IsPresent() || sources[i].IsImmediate()) continue;
        if (!table->ContainsUse(sources[i].value, this)) continue;
        const CompilerStatus status = table->RemoveUse(sources[i].value, this);
        if (!StatusSucceeded(status)) return status;
    }
    for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
        if (!destinations[i].IsPresent()) continue;
        if (table->GetDefiningInstruction(destinations[i].value) != this) continue;
        const CompilerStatus status = table->SetDefiningInstruction(destinations[i].value, nullptr);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus IRInstruction::UnregisterSourceUse(uint32_t i, IRUseDefTable* table) {
    if (table == nullptr || !table->IsEnabled() || i >= AllSourceCount()) return kStatusOk;
    const IROperand& operand = sources[i];
    if (!operand.IsPresent() || operand.IsImmediate()) return kStatusOk;
    uint32_t readers = 0;
    for (uint32_t k = 0; k < AllSourceCount(); ++k) {
        if (sources[k].IsPresent() && !sources[k].IsImmediate() &&
            sources[k].value == operand.value)
            ++readers;
    }
    if (readers == 1) return table->RemoveUse(operand.value, this);
    return kStatusOk;
}

CompilerStatus IRInstruction::ClearDestinationDefinition(uint32_t i, IRUseDefTable* table) {
    if (table == nullptr || !table->IsEnabled() || i >= AllDestinationCount() ||
        !destinations[i].IsPresent()) {
        return 0;
    }
    return table->SetDefiningInstruction(destinations[i].value, nullptr);
}

CompilerStatus IRInstruction::SetSourceImmediate(uint32_t i, uint32_t value, IRUseDefTable* table) {
    if (table != nullptr) UnregisterSourceUse(i, table);
    IROperand& s = sources[i];
    s.registerCount = 0;
    s.flags =
        static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) | kOperandImmediate);
    s.value = value;
    return kStatusOk;
}
