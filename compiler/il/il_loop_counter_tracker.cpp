#include "compiler/il/il_loop_counter_tracker.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr ILOperand kModifierAndIndexBits = uint64_t{0x7F} << 46;  // bits 46-52

bool IsPlainTemporary(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary && (w & kModifierAndIndexBits) == 0;
}

// Literal c of an immediate source, or literal 0 unless it has four.
uint32_t LiteralFor(const ILInstruction& instruction, uint32_t s, uint32_t c) {
    const bool four = ILOperandIndex(instruction.GetSource(s)) == 4;
    return instruction.GetSourceLiteral(s, four ? c : 0);
}

float AsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// Entries.

CompilerStatus ILLoopCounterTrackerEntry::Create(int32_t reg, uint32_t component,
                                                 ILLoopCounterTrackerEntry** out) {
    *out = nullptr;
    ILLoopCounterTrackerEntry* entry = new (std::nothrow) ILLoopCounterTrackerEntry();
    if (entry == nullptr) return kStatusOutOfMemory;
    entry->referenceCount = 1;
    entry->reg = reg;
    entry->component = component;
    const CompilerStatus status = entry->Initialize();
    if (!StatusSucceeded(status)) {
        Release(&entry);
        return status;
    }
    *out = entry;
    return kStatusOk;
}

void ILLoopCounterTrackerEntry::Release(ILLoopCounterTrackerEntry** holder) {
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}

bool ILLoopCounterTrackerEntry::HasDependent(const ILLoopCounterTrackerEntry* entry) const {
    for (uint32_t i = 0; i < dependents.count; ++i)
        if (dependents.data[i] == entry) return true;
    return false;
}

// Tracker.

CompilerStatus ILLoopCounterTracker::Create(uint32_t temporaries, ILLoopCounterTracker** out) {
    *out = nullptr;
    ILLoopCounterTracker* tracker = new (std::nothrow) ILLoopCounterTracker();
    if (tracker == nullptr) return kStatusOutOfMemory;
    tracker->referenceCount = 1;
    const uint64_t bits = uint64_t{temporaries} * 4;
    CompilerStatus status = bits <= UINT32_MAX ? kStatusOk : kStatusOutOfMemory;
    if (StatusSucceeded(status)) {
        tracker->excluded.Resize(static_cast<uint32_t>(bits));
        if (tracker->excluded.Size() != bits) status = kStatusOutOfMemory;
    }
    if (StatusSucceeded(status)) status = tracker->Initialize();
    if (!StatusSucceeded(status)) {
        Release(&tracker);
        return status;
    }
    *out = tracker;
    return kStatusOk;
}

void ILLoopCounterTracker::Release(ILLoopCounterTracker** holder) {
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}

ILLoopCounterTracker::~ILLoopCounterTracker() {
    ILLoopCounterTrackerEntry::Release(&counter);
    while (entries.count != 0) {
        ILLoopCounterTrackerEntry* entry = entries.PopBack();
        ILLoopCounterTrackerEntry::Release(&entry);
    }
}

CompilerStatus ILLoopCounterTracker::Initialize() {
    ILLoopCounterTrackerEntry* head = nullptr;
    const CompilerStatus status = ILLoopCounterTrackerEntry::Create(-1, 0, &head);
    if (!StatusSucceeded(status)) return status;
    head->valid = 0;
    if (AppendEntry(entries.End(), head) == 0) {
        ILLoopCounterTrackerEntry::Release(&head);
        return kStatusOutOfMemory;
    }
    // The creation's reference stays with counter.
    counter = head;
    return kStatusOk;
}

uint32_t ILLoopCounterTracker::AppendEntry(EntryList::Node* position,
                                           ILLoopCounterTrackerEntry* entry) {
    if (entries.InsertBefore(position, entry) == nullptr) return 0;
    ++entry->referenceCount;
    return 1;
}

ILLoopCounterTrackerEntry* ILLoopCounterTracker::FirstEntry() const {
    return entries.count != 0 ? entries.Begin()->value : nullptr;
}

ILLoopCounterTrackerEntry* ILLoopCounterTracker::FindEntry(int32_t reg, uint32_t component) const {
    for (const EntryList::Node* node = entries.Begin(); node != entries.End(); node = node->next)
        if (node->value->reg == reg && node->value->component == component) return node->value;
    return nullptr;
}

ILLoopCounterTrackerEntry* ILLoopCounterTracker::NewEntry(int32_t reg, uint32_t component) {
    ILLoopCounterTrackerEntry* entry = nullptr;
    if (!StatusSucceeded(ILLoopCounterTrackerEntry::Create(reg, component, &entry))) return nullptr;
    const uint32_t appended = AppendEntry(entries.End(), entry);
    ILLoopCounterTrackerEntry* held = entry;
    ILLoopCounterTrackerEntry::Release(&held);
    return appended != 0 ? entry : nullptr;
}

void ILLoopCounterTracker::Define(ILLoopCounterTrackerEntry* entry, int32_t position, int32_t reg,
                                  uint32_t component, int32_t* outRegister, uint32_t* outMask) {
    entry->definitionCount += 1;
    entry->definitionPosition = entry->definitionCount == 1 ? position : -1;
    *outRegister = reg;
    *outMask |= 1u << component;
}

CompilerStatus ILLoopCounterTracker::RecordUpdate(const ILInstruction& instruction,
                                                  int32_t position, int32_t* outRegister,
                                                  uint32_t* outMask) {
    *outRegister = -1;
    *outMask &= ~0xFu;
    if (ILTokenBit(instruction.Token(), 15)) return kStatusOk;
    const ILOperand dst = instruction.GetDestination(0);
    if (ILOperandType(dst) != kILRegTemporary || ILBit(dst, kILDstSaturate) ||
        ILBit(dst, kILDstRelative) || ILBit(dst, kILDstOffset))
        return kStatusOk;
    switch (instruction.Opcode()) {
        case 1:
            return RecordMove(instruction, position, dst, outRegister, outMask);
        case 12:
        case 82:
        case 89:
            return RecordAdd(instruction, position, dst, outRegister, outMask);
        case 91:
            return RecordShift(instruction, position, dst, outRegister, outMask);
        default:
            return kStatusOk;
    }
}

CompilerStatus ILLoopCounterTracker::RecordMove(const ILInstruction& instruction, int32_t position,
                                                ILOperand dst, int32_t* outRegister,
                                                uint32_t* outMask) {
    const ILOperand src = instruction.GetSource(0);
    const uint32_t swizzle = ILOperandSwizzle(src);
    if (!IsPlainTemporary(src) || !ILSwizzleIsReplicated(swizzle)) return kStatusOk;
    const ILLoopCounterTrackerEntry* source =
        FindEntry(static_cast<int32_t>(ILOperandIndex(src)), ILSwizzleSelector(swizzle, 0));
    if (source == nullptr || source->valid == 0) return kStatusOk;
    const int32_t reg = static_cast<int32_t>(ILOperandIndex(dst));
    const uint32_t mask = ILOperandWriteMask(dst);
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0 || IsExcluded(ILOperandIndex(dst), c)) continue;
        if (ILLoopCounterTrackerEntry* existing = FindEntry(reg, c)) {
            if (existing == FirstEntry() && existing->definitionCount == 0) {
                existing->definitionCount = 1;
                existing->definitionPosition = position;
                *outRegister = reg;
                *outMask |= mask;
            } else {
                // A component written more than once has no single definition.
                Define(existing, position, reg, c, outRegister, outMask);
            }
            continue;
        }
        ILLoopCounterTrackerEntry* entry = NewEntry(reg, c);
        if (entry == nullptr) return kStatusOutOfMemory;
        entry->updateOpcode = 1;
        entry->dataType = source->dataType == 2 ? 2 : source->dataType == 3 ? 3 : 1;
        entry->link = const_cast<ILLoopCounterTrackerEntry*>(source);
        Define(entry, position, reg, c, outRegister, outMask);
    }
    return kStatusOk;
}

CompilerStatus ILLoopCounterTracker::RecordAdd(const ILInstruction& instruction, int32_t position,
                                               ILOperand dst, int32_t* outRegister,
                                               uint32_t* outMask) {
    const uint32_t registerSource = ILOperandIsImmediate(instruction.GetSource(0)) ? 1 : 0;
    const uint32_t literalSource = 1 - registerSource;
    const ILOperand r = instruction.GetSource(registerSource);
    if (!IsPlainTemporary(r)) return kStatusOk;
    if (!ILOperandIsImmediate(instruction.GetSource(literalSource))) return kStatusOk;
    const int32_t reg = static_cast<int32_t>(ILOperandIndex(dst));
    const uint32_t mask = ILOperandWriteMask(dst);
    const int32_t dataType = static_cast<int32_t>(instruction.SourceDataType(0));
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0 || IsExcluded(ILOperandIndex(dst), c)) continue;
        const int32_t step = static_cast<int32_t>(LiteralFor(instruction, literalSource, c));
        const uint32_t selector = ILSwizzleSelector(ILOperandSwizzle(r), c);
        ILLoopCounterTrackerEntry* source =
            FindEntry(static_cast<int32_t>(ILOperandIndex(r)), selector);
        if (source != nullptr) {
            if (source != FirstEntry() || source->valid == 0 || source->definitionCount != 0)
                continue;
            source->step = step;
            if (c == selector && reg == source->reg) {
                // The counter updates itself.
                source->definitionCount = 1;
                source->definitionPosition = position;
                *outRegister = reg;
                *outMask |= 1u << c;
                continue;
            }
            if (ILLoopCounterTrackerEntry* existing = FindEntry(reg, c)) {
                Define(existing, position, reg, c, outRegister, outMask);
                continue;
            }
            ILLoopCounterTrackerEntry* entry = NewEntry(reg, c);
            if (entry == nullptr) return kStatusOutOfMemory;
            if (!StatusSucceeded(source->dependents.AddUnique(entry))) return kStatusOutOfMemory;
            entry->link = source;
            entry->dataType = dataType;
            entry->step = step;
            entry->updateOpcode = static_cast<int32_t>(instruction.Opcode());
            Define(entry, position, reg, c, outRegister, outMask);
            continue;
        }
        if (ILLoopCounterTrackerEntry* existing = FindEntry(reg, c)) {
            Define(existing, position, reg, c, outRegister, outMask);
            continue;
        }
        ILLoopCounterTrackerEntry* entry = NewEntry(reg, c);
        if (entry == nullptr) return kStatusOutOfMemory;
        entry->dataType = dataType;
        entry->step = step;
        Define(entry, position, reg, c, outRegister, outMask);
    }
    return kStatusOk;
}

CompilerStatus ILLoopCounterTracker::RecordShift(const ILInstruction& instruction, int32_t position,
                                                 ILOperand dst, int32_t* outRegister,
                                                 uint32_t* outMask) {
    if (!ILOperandIsImmediate(instruction.GetSource(1))) return kStatusOk;
    const ILOperand src = instruction.GetSource(0);
    ILLoopCounterTrackerEntry* source = FindEntry(static_cast<int32_t>(ILOperandIndex(src)),
                                                  ILSwizzleSelector(ILOperandSwizzle(src), 0));
    if (source == nullptr || source->valid == 0) return kStatusOk;
    const int32_t reg = static_cast<int32_t>(ILOperandIndex(dst));
    const uint32_t mask = ILOperandWriteMask(dst);
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0 || FindEntry(reg, c) != nullptr) continue;
        ILLoopCounterTrackerEntry* entry = NewEntry(reg, c);
        if (entry == nullptr) return kStatusOutOfMemory;
        if (!StatusSucceeded(source->dependents.AddUnique(entry))) return kStatusOutOfMemory;
        entry->dataType = 3;
        entry->updateOpcode = 91;
        entry->step = static_cast<int32_t>(LiteralFor(instruction, 1, c));
        entry->link = source;
        Define(entry, position, reg, c, outRegister, outMask);
    }
    return kStatusOk;
}

void ILLoopCounterTracker::TraceInitialValue(ILLoopCounterTrackerEntry* entry,
                                             const ILInstructionList* list) const {
    if (list == nullptr || loopStart <= 0) return;
    for (uint32_t i = static_cast<uint32_t>(loopStart); i-- > 0;) {
        ILInstruction* move = nullptr;
        if (!list->At(i, &move) || move->Opcode() != 1) return;
        const ILOperand dst = move->GetDestination(0);
        if (ILOperandType(dst) != kILRegTemporary ||
            static_cast<int32_t>(ILOperandIndex(dst)) != entry->reg ||
            ((ILOperandWriteMask(dst) >> entry->component) & 1) == 0)
            continue;
        if (ILBit(dst, kILDstSaturate) || ILBit(dst, kILDstRelative) || ILBit(dst, kILDstOffset) ||
            ILTokenBit(move->Token(), 15))
            return;
        const ILOperand src = move->GetSource(0);
        const bool replicated = ILSwizzleIsReplicated(ILOperandSwizzle(src));
        if (ILOperandIsImmediate(src)) {
            entry->initialOperand = kILSingleImmediate;
            entry->initialValue = ILOperandIndex(src) == 1
                                      ? move->GetSourceLiteral(0, 0)
                                      : move->GetSourceLiteral(0, entry->component);
        } else if (ILOperandType(src) == kILRegConstantBuffer && replicated &&
                   ILBit(src, kILSrcOffset) && !ILBit(src, kILSrcRelative)) {
            entry->initialOperand = src;
            entry->initialOffset = move->GetSourceOffset(0);
        } else if (ILOperandType(src) == kILRegConstantRegister && replicated) {
            entry->initialOperand = src;
        }
        return;
    }
}

bool ILLoopCounterTracker::IntegerTripCount(const ILLoopCounterTrackerEntry& head,
                                            uint32_t* count) const {
    const bool isSigned = head.dataType == 2;
    uint32_t i = head.initialValue + (isSigned ? 0x80000000u : 0);
    const uint32_t limit = head.finalValue + (isSigned ? 0x80000000u : 0);
    uint32_t lo;
    uint32_t hi;
    switch (head.compareKind) {
        case 1:
            lo = 0;
            hi = limit;
            break;
        case 3:
            if (limit == 0) return false;
            lo = 0;
            hi = limit - 1;
            break;
        case 4:
            lo = limit;
            hi = 0xFFFFFFFFu;
            break;
        case 6:
            if (limit == 0xFFFFFFFFu) return false;
            lo = limit + 1;
            hi = 0xFFFFFFFFu;
            break;
        default:
            return false;
    }
    uint32_t step = static_cast<uint32_t>(head.step);
    if (head.step == 0) return false;
    if (head.step < 0) {
        i = ~i;
        const uint32_t mirroredLo = ~hi;
        hi = ~lo;
        lo = mirroredLo;
        step = 0u - step;
    }
    const uint32_t extra = updateBeforeTest != 0 ? 1 : 0;
    const uint32_t v = updateBeforeTest != 0 ? i + step : i;
    if (v > hi) return false;
    if (v >= lo) {
        *count = extra;
        return true;
    }
    const uint64_t n = (uint64_t{lo} - v + step - 1) / step;
    const uint64_t reached = v + n * step;
    if (reached < lo || reached > hi || n + extra > 0xFFFFFFFFu) return false;
    *count = static_cast<uint32_t>(n + extra);
    return true;
}

bool ILLoopCounterTracker::FloatTripCount(const ILLoopCounterTrackerEntry& head,
                                          uint32_t* count) const {
    uint32_t initialBits = head.initialValue;
    uint32_t limitBits = head.finalValue;
    uint32_t stepBits = static_cast<uint32_t>(head.step);
    int32_t kind = head.compareKind;
    if (kind == 1 || kind == 3) {
        initialBits ^= 0x80000000u;
        limitBits ^= 0x80000000u;
        stepBits ^= 0x80000000u;
        kind = kind == 1 ? 4 : 6;
    }
    if (kind != 4 && kind != 6) return false;
    const float s = AsFloat(stepBits);
    if (s == 0.0f) return false;
    const uint32_t extra = updateBeforeTest != 0 ? 1 : 0;
    const float v = updateBeforeTest != 0 ? AsFloat(initialBits) + s : AsFloat(initialBits);
    const float limit = AsFloat(limitBits);
    const double w = (double{limit} - double{v}) / double{s};
    double a;
    if (kind == 4) {
        if (limit <= v) {
            *count = extra;
            return true;
        }
        a = std::ceil(w) + extra;
    } else {
        if (limit < v) {
            *count = extra;
            return true;
        }
        a = std::floor(w) + 1 + extra;
    }
    // A loop that never reaches its limit, or one too long to count, is not
    // determinable.
    if (!(a >= 0.0) || !(a < 4294901760.0)) return false;
    *count = static_cast<uint32_t>(a);
    return true;
}

void ILLoopCounterTracker::ComputeTripCount() {
    const ILLoopCounterTrackerEntry* head = FirstEntry();
    if (head == nullptr || head->valid == 0 || !ILOperandIsImmediate(head->initialOperand) ||
        !ILOperandIsImmediate(head->finalOperand) || countable == 0 || head->definitionCount == 0)
        return;
    const int32_t p = loopStart;
    const int32_t u = updatePosition;
    const int32_t t = testPosition;
    if (p == -1 || u == -1 || t == -1) return;
    bool shaped;
    if (testIsUpdate != 0) {
        shaped = t == u;
    } else {
        shaped = (t == p + 1 && u == p + 2) || (t == p + 2 && u == p + 3) ||
                 (updateBeforeTest != 0 && u == p + 1 && u < t && head->definitionCount == 1 &&
                  head->definitionPosition < t);
    }
    if (!shaped) return;
    uint32_t n = 0;
    bool known = false;
    if (head->dataType == 2 || head->dataType == 3) {
        known = IntegerTripCount(*head, &n);
    } else if (head->dataType == 1) {
        known = FloatTripCount(*head, &n);
    }
    if (known) {
        tripCountKnown = 1;
        tripCount = n;
    }
}

void ILLoopCounterTracker::MergeFrom(ILLoopCounterTrackerEntry* x,
                                     const ILLoopCounterTrackerEntry* y) {
    x->dataType = y->dataType;
    x->step = y->step;
    if (static_cast<uint32_t>(x->definitionPosition) >=
        static_cast<uint32_t>(y->definitionPosition)) {
        x->finalOperand = y->finalOperand;
        x->finalValue = y->finalValue;
        x->finalOffset = y->finalOffset;
    } else if (ILOperandIsImmediate(y->finalOperand) && (y->dataType == 2 || y->dataType == 3)) {
        x->finalOperand = kILSingleImmediate;
        x->finalValue = y->finalValue - static_cast<uint32_t>(y->step);
    }
}

void ILLoopCounterTracker::FinishLoop(const ILInstructionList* list) {
    for (EntryList::Node* node = entries.Begin(); node != entries.End(); node = node->next) {
        ILLoopCounterTrackerEntry* entry = node->value;
        if (entry->valid == 0 || entry->link != nullptr) continue;
        TraceInitialValue(entry, list);
        if (ILOperandIsImmediate(entry->initialOperand) && tripCountKnown != 0 &&
            (entry->dataType == 2 || entry->dataType == 3)) {
            entry->finalOperand = kILSingleImmediate;
            entry->finalValue =
                static_cast<uint32_t>(entry->step) * tripCount + entry->initialValue;
        }
    }
    for (EntryList::Node* node = entries.Begin(); node != entries.End(); node = node->next) {
        ILLoopCounterTrackerEntry* x = node->value;
        ILLoopCounterTrackerEntry* y = x;
        // Links point at older entries; the bound guards against a cycle.
        for (uint32_t steps = 0; y->valid != 0 && y->link != nullptr && steps <= entries.count;
             ++steps)
            y = y->link;
        if (y == x) continue;
        if (y->valid == 0) {
            x->valid = 0;
        } else if (!y->HasDependent(x)) {
            MergeFrom(x, y);
        }
    }
    for (EntryList::Node* node = entries.Begin(); node != entries.End();) {
        EntryList::Node* next = node->next;
        if (node->value->valid == 0) {
            ILLoopCounterTrackerEntry* entry = node->value;
            entries.Remove(node);
            ILLoopCounterTrackerEntry::Release(&entry);
        }
        node = next;
    }
}

void ILLoopCounterTracker::SetInductionVariable(int32_t reg, uint32_t component) {
    ILLoopCounterTrackerEntry* head = counter;
    if (head == nullptr) return;
    head->valid = 1;
    head->reg = reg;
    head->component = component;
}

void ILLoopCounterTracker::InvalidateEntries() {
    for (EntryList::Node* node = entries.Begin(); node != entries.End(); node = node->next)
        node->value->valid = 0;
    if (counter != nullptr) counter->valid = 0;
}

void ILLoopCounterTracker::NoteWrites(const ILInstruction& instruction) {
    const uint32_t op = instruction.Opcode();
    if (op == 240 || op == 241) {
        excluded.SetAll();
        return;
    }
    for (uint32_t d = 0; d < instruction.DestinationCount() && d < 4; ++d) {
        const ILOperand w = instruction.GetDestination(d);
        if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILDstRelative) ||
            ILBit(w, kILDstOffset))
            continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint64_t bit = uint64_t{ILOperandIndex(w)} * 4 + c;
            if (((ILOperandWriteMask(w) >> c) & 1) != 0 && bit < excluded.Size())
                excluded.SetBit(static_cast<uint32_t>(bit));
        }
    }
}
