#include "compiler/regalloc/copy_coalescer.h"

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/interference_graph.h"
#include "compiler/regalloc/counted_object.h"
#include "compiler/regalloc/interval_register_allocator.h"
#include "compiler/regalloc/register_node.h"

CompilerStatus CopyCoalescer::Init() {
    guarded.Resize(graph->registerCount);
    return guarded.Size() == graph->registerCount ? kStatusOk : kStatusOutOfMemory;
}

void CopyCoalescer::SetOptions(const uint8_t options[4]) {
    coalesceMoves = options[0];
    coalesceKind2 = options[1];
    coalesceKind1 = options[2];
    ignoreGuard = options[3];
}

bool CopyCoalescer::Interferes(uint32_t a, uint32_t b) { return graph->Interferes(a, b); }

uint32_t CopyCoalescer::GetTiedSource(IRInstruction* i, uint32_t d, uint32_t k, uint32_t* source,
                                      uint32_t* offset) {
    return i->FindTiedSource(d, k, source, offset);
}

void CopyCoalescer::MergeRegisters(uint32_t a, uint32_t b, uint32_t) {
    nodes->Union(TranslateIndex(map, a), TranslateIndex(map, b));
    if (classTable != nullptr && a < classTableSize && b < classTableSize && classTable[b] == 0 &&
        classTable[a] != 0)
        classTable[b] = classTable[a];
    if (ignoreGuard == 0 && guarded.TestBit(a)) guarded.SetBit(b);
}

uint32_t CopyCoalescer::TryMergeRanges(uint32_t a, uint32_t b, uint32_t direction) {
    const uint32_t ai = graph->GroupOf(a), bi = graph->GroupOf(b);
    RegisterGroup* A = graph->Group(ai);
    RegisterGroup* B = graph->Group(bi);
    if (A == nullptr || B == nullptr || A == B) return 0;
    if (graph->unusedWord >= 0 && ai == static_cast<uint32_t>(graph->unusedWord)) return 0;
    if (A->firstRegister < layout->fixedRegisterCount) return 0;
    const uint32_t offsetA = a - A->firstRegister, offsetB = b - B->firstRegister;
    if (offsetA > offsetB) return 0;
    const uint8_t l = static_cast<uint8_t>(offsetB - offsetA);
    if (uint32_t{l} + A->length > B->length) return 0;
    const uint32_t m = A->alignmentState != 0 ? A->alignmentState : (A->length % 2 == 0 ? 1 : 0);
    const uint32_t t = B->alignmentState != 0 ? B->alignmentState : (B->length % 2 == 0 ? 1 : 0);
    if (m != 0 && t != 0 && t != ((l & 1) == 0 ? m : (m == 1 ? 2 : 1))) return 0;
    const uint32_t count = A->length, firstA = A->firstRegister, firstB = B->firstRegister;
    if (count == 0) {
        graph->Merge(ai, bi, l);
        return 0;
    }
    for (uint32_t j = 0; j < count; ++j) {
        if (Interferes(firstA + j, firstB + l + j)) return 0;
        if (useClassTable != 0 && classTable != nullptr) {
            const uint8_t ca = firstA + j < classTableSize ? classTable[firstA + j] : 0;
            const uint8_t cb = firstB + l + j < classTableSize ? classTable[firstB + l + j] : 0;
            if (ca != 0 && ca != cb) return 0;
        }
    }
    graph->Merge(ai, bi, l);
    for (uint32_t j = 0; j < count; ++j) MergeRegisters(firstA + j, firstB + l + j, direction);
    return count;
}

CompilerStatus CopyCoalescer::CoalesceInstruction(IRInstruction* i, uint8_t* changed) {
    *changed = 0;
    const bool move = i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt;
    if (i->IsRedundantCopy(nodes->CoalescingMap()) || (move && coalesceMoves == 0) ||
        (i->kindId == 1 && coalesceKind1 == 0) || (i->kindId == 2 && coalesceKind2 == 0))
        return kStatusOk;
    if (!StatusSucceeded(PrepareInstruction(i))) return kStatusOutOfMemory;
    uint32_t merged = 0;
    for (uint32_t n = 0; n < i->AllDestinationCount(); ++n) {
        const IROperand& o = i->Destination(n);
        const uint32_t s = o.registerCount;
        if (s == 0) continue;
        const uint32_t D = nodes->Value(o.value);
        bool guard = false;
        if (ignoreGuard == 0 && (i->HasSideEffects() || i->kindId == 18) && n < i->destinationCount &&
            i->IsFixedRegisterDestination(n)) {
            bool held = false;
            for (uint32_t k = 0; k < s; ++k) held = held || guarded.TestBit(D + k);
            if (completedPasses != 0 || held) continue;
            guard = true;
        }
        bool destinationMerged = false;
        for (uint32_t k = 0; k < s; ++k) {
            uint32_t source = 0, offset = 0;
            const uint32_t code = GetTiedSource(i, n, k, &source, &offset);
            if (code == 0 || source >= i->AllSourceCount()) continue;
            const uint32_t S = nodes->Value(i->Source(source).value + offset);
            const uint32_t T = D + k;
            if (guard && guarded.TestBit(S)) break;
            uint32_t m = 0;
            if ((code & 5) != 0 && S != T) m = TryMergeRanges(S, T, 1);
            if (m == 0 && (code & 14) != 0 && S != T) m = TryMergeRanges(T, S, 0);
            if (m == 0 && (code & 8) != 0 && S != T) m = TryMergeRanges(S, T, 0);
            merged += m;
            destinationMerged = destinationMerged || m != 0;
        }
        if (guard && destinationMerged) {
            const uint32_t d = nodes->Value(o.value);
            for (uint32_t k = 0; k < s; ++k) guarded.SetBit(d + k);
        }
    }
    if (merged != 0) *changed = 1;
    i->NoOpHook60();
    return kStatusOk;
}

IntervalCopyCoalescer::IntervalCopyCoalescer(IntervalInterferenceGraph* graph,
                                             RegisterNodeArray* nodes, RegisterIndexMap* map,
                                             RegisterLayout* layout, uint8_t* classTable,
                                             uint32_t classTableSize, uint32_t useClassTable)
    : CopyCoalescer(graph, nodes, map, layout, classTable, classTableSize, useClassTable),
      intervals(graph) {}

CompilerStatus IntervalCopyCoalescer::Init() {
    const CompilerStatus status = CopyCoalescer::Init();
    if (!StatusSucceeded(status)) return status;
    try {
        pairs.reserve(64);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    tieSet.Resize(graph->registerCount);
    readLater.Resize(graph->registerCount);
    return tieSet.Size() == graph->registerCount && readLater.Size() == graph->registerCount
               ? kStatusOk
               : kStatusOutOfMemory;
}

CompilerStatus IntervalCopyCoalescer::PrepareInstruction(IRInstruction* i) {
    pairs.clear();
    try {
        for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
            const IROperand& o = i->Destination(d);
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                uint32_t source = 0, offset = 0;
                const uint32_t code = i->FindTiedSource(d, k, &source, &offset);
                if (code == 0 || (code & 0x80) != 0 || source >= i->AllSourceCount()) continue;
                pairs.emplace_back(nodes->Value(i->Source(source).value + offset),
                                   nodes->Value(o.value) + k);
            }
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

const std::pair<uint32_t, uint32_t>* IntervalCopyCoalescer::FindPair(uint32_t a, uint32_t b) const {
    for (size_t k = pairs.size(); k-- > 0;)
        if ((pairs[k].first == a && pairs[k].second == b) ||
            (pairs[k].first == b && pairs[k].second == a))
            return &pairs[k];
    return nullptr;
}

void IntervalCopyCoalescer::NoteReads(IRInstruction* i) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
        const IROperand& o = i->Source(s);
        if (o.registerCount == 0 || o.IsImmediate()) continue;
        const uint32_t r = nodes->Value(o.value);
        for (uint32_t k = 0; k < o.registerCount; ++k)
            if (r + k < readLater.Size()) readLater.SetBit(r + k);
    }
}

bool IntervalCopyCoalescer::Interferes(uint32_t a, uint32_t b) {
    const std::pair<uint32_t, uint32_t>* pair = FindPair(a, b);
    if (pair == nullptr) return graph->Interferes(a, b);
    // A source read later keeps its value past the instruction, which
    // writes the destination: the two cannot share a register.
    if (readLater.TestBit(pair->first)) return true;
    if (tieSet.TestBit(a) || tieSet.TestBit(b)) return InterferesStrictly(intervals, a, b);
    return false;
}

uint32_t IntervalCopyCoalescer::GetTiedSource(IRInstruction* i, uint32_t d, uint32_t k,
                                              uint32_t* source, uint32_t* offset) {
    const uint32_t code = CopyCoalescer::GetTiedSource(i, d, k, source, offset);
    return code == 1 || code == 4 ? 8 : code;
}

void IntervalCopyCoalescer::MergeRegisters(uint32_t a, uint32_t b, uint32_t direction) {
    CopyCoalescer::MergeRegisters(a, b, direction);
    if (!(direction == 0 && FindPair(a, b) != nullptr)) tieSet.SetBit(b);
    if (readLater.TestBit(a)) readLater.SetBit(b);
}

CompilerStatus CreateCopyCoalescer(InterferenceGraph* graph, RegisterNodeArray* nodes,
                                   RegisterIndexMap* map, RegisterLayout* layout,
                                   uint8_t* classTable, uint32_t classTableSize,
                                   uint32_t useClassTable, CopyCoalescer** out) {
    return CreateCounted(out, graph, nodes, map, layout, classTable, classTableSize, useClassTable);
}

CompilerStatus CreateIntervalCopyCoalescer(IntervalInterferenceGraph* graph,
                                           RegisterNodeArray* nodes, RegisterIndexMap* map,
                                           RegisterLayout* layout, uint8_t* classTable,
                                           uint32_t classTableSize, uint32_t useClassTable,
                                           IntervalCopyCoalescer** out) {
    return CreateCounted(out, graph, nodes, map, layout, classTable, classTableSize, useClassTable);
}

void ReleaseCopyCoalescer(CopyCoalescer** holder) { ReleaseCounted(holder); }
