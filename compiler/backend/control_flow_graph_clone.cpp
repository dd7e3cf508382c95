#include <cstdlib>
#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_root_kinds.h"

// ---- BlockMap ----

uint32_t BlockMap::BucketCountFor(uint32_t n) {
    static const uint32_t kLadder[][2] = {{96, 53},     {192, 97},    {388, 193},  {768, 389},
                                          {1542, 769},  {3078, 1543}, {6150, 3079}};
    for (const auto& rung : kLadder) {
        if (n <= rung[0]) return rung[1];
    }
    return 6151;
}

uint32_t BlockMap::Hash(const IRBlock* block) {
    const uint64_t address = reinterpret_cast<uintptr_t>(block);
    return static_cast<uint32_t>(address >> 32) ^ static_cast<uint32_t>(address * 2);
}

BlockMap::BlockMap(uint32_t blockCount) { buckets.Resize(BucketCountFor(blockCount)); }

BlockMap::~BlockMap() {
    for (uint32_t i = 0; i < buckets.count; ++i) {
        Bucket* bucket = buckets.data[i];
        if (bucket == nullptr) continue;
        while (bucket->count != 0) delete bucket->PopBack();
        delete bucket;
    }
}

uint32_t BlockMap::Insert(IRBlock* block, IRBlock* copy) {
    if (buckets.count == 0) return 0;
    const uint32_t hash = Hash(block);
    const uint32_t index = hash % buckets.count;
    Bucket*& bucket = buckets.data[index];
    if (bucket == nullptr) {
        bucket = new (std::nothrow) Bucket();
        if (bucket == nullptr) return 0;
    }
    auto* entry = new (std::nothrow) Entry{block, hash, copy};
    if (entry == nullptr) return 0;
    if (bucket->PushBack(entry) == nullptr) {
        delete entry;
        return 0;
    }
    if (highWater < index + 1) highWater = index + 1;
    ++entryCount;
    return 1;
}

uint32_t BlockMap::Find(const IRBlock* block, IRBlock** copy) const {
    if (buckets.count == 0) return 0;
    const uint32_t hash = Hash(block);
    const Bucket* bucket = buckets.data[hash % buckets.count];
    if (bucket == nullptr) return 0;
    for (auto* n = bucket->Begin(); n != bucket->End(); n = n->next) {
        if (n->value->hash == hash && n->value->key == block) {
            *copy = n->value->copy;
            return 1;
        }
    }
    return 0;
}

// ---- Clone ----

namespace {

CompilerStatus CloneEdges(const PointerArray<IRBlock*>& edges, const BlockMap& map,
                          CompilerStatus (IRBlock::*add)(IRBlock*), IRBlock* clone) {
    for (uint32_t k = 0; k < edges.count; ++k) {
        IRBlock* other = nullptr;
        if (!map.Find(edges.data[k], &other)) return kStatusFailed;
        const CompilerStatus status = (clone->*add)(other);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ControlFlowGraph::Clone(uint32_t firstId, uint32_t conditionalOffset,
                                       uint32_t loopOffset, ControlFlowGraph** out) {
    *out = nullptr;
    ControlFlowGraph* copy = nullptr;
    CompilerStatus status = CreateControlFlowGraph(arena, backendContext, function, &copy, platform);
    if (!StatusSucceeded(status)) return status;
    copy->ownsBlocks = 0;
    BlockMap map(blocks.count);
    for (uint32_t i = 0; i < blocks.count && StatusSucceeded(status); ++i) {
        IRBlock* clone = nullptr;
        status = blocks.data[i]->Clone(firstId + i, conditionalOffset, loopOffset, &clone);
        if (!StatusSucceeded(status)) break;
        status = IRBlock::Append(&copy->blocks, clone);
        if (!StatusSucceeded(status)) {
            ReleaseIRBlock(&clone);
            break;
        }
        if (!map.Insert(blocks.data[i], clone)) status = kStatusOutOfMemory;
    }
    for (uint32_t i = 0; i < blocks.count && StatusSucceeded(status); ++i) {
        IRBlock* clone = nullptr;
        if (!map.Find(blocks.data[i], &clone)) {
            status = kStatusFailed;
            break;
        }
        status = CloneEdges(blocks.data[i]->predecessors, map, &IRBlock::AddPredecessor, clone);
        if (StatusSucceeded(status))
            status = CloneEdges(blocks.data[i]->successors, map, &IRBlock::AddSuccessor, clone);
    }
    if (StatusSucceeded(status)) {
        if ((entry != nullptr && !map.Find(entry, &copy->entry)) ||
            (exit != nullptr && !map.Find(exit, &copy->exit))) {
            status = kStatusFailed;
        }
    }
    if (!StatusSucceeded(status)) {
        // The copies made so far are not handed on: the graph releases them.
        copy->ownsBlocks = 1;
        ReleaseControlFlowGraph(&copy);
        return status;
    }
    *out = copy;
    return status;
}

// ---- Multi-target call expansion ----

namespace {

uint32_t GraphInstructionCount(const ControlFlowGraph* graph) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < graph->BlockCount(); ++i) total += graph->Block(i)->InstructionCount();
    return total;
}

CompilerStatus Link(IRBlock* from, IRBlock* to) {
    const CompilerStatus status = from->AddSuccessor(to);
    if (!StatusSucceeded(status)) return status;
    return to->AddPredecessor(from);
}

}  // namespace

CompilerStatus ControlFlowGraph::ExpandMultiTargetCall(IRInstruction* call,
                                                       IRPosition streamPosition,
                                                       IRProgram* program, IRBlock** current,
                                                       uint32_t conditionalDepth,
                                                       uint32_t loopDepth,
                                                       uint32_t innerConditionalDepth) {
    IRBlock* callBlock = *current;
    IRBlock* continuation = nullptr;
    CompilerStatus status = CreateIRBlock(callBlock->arena, callBlock->backendContext, UINT32_MAX,
                                          innerConditionalDepth, conditionalDepth, loopDepth,
                                          callBlock->platform, callBlock->useDefTable,
                                          &continuation);
    if (!StatusSucceeded(status)) return kStatusOutOfMemory;
    *current = continuation;
    // Until the continuation block joins the graph it is ours to release;
    // the copies already linked to it lose the edge first, so that no block
    // left in the graph names a released block.
    struct Pending {
        IRBlock** block;
        bool handedOver = false;
        ~Pending() {
            if (handedOver || *block == nullptr) return;
            const PointerArray<IRBlock*>& from = (*block)->predecessors;
            for (uint32_t p = 0; p < from.count; ++p) {
                PointerArray<IRBlock*>& edges = from.data[p]->successors;
                uint32_t kept = 0;
                for (uint32_t e = 0; e < edges.count; ++e)
                    if (edges.data[e] != *block) edges.data[kept++] = edges.data[e];
                edges.count = kept;
            }
            ReleaseIRBlock(block);
        }
    } pending{current};

    status = callBlock->AppendInstruction(call);
    if (!StatusSucceeded(status)) return status;

    IRInstructionListNode* next = streamPosition->next;
    if (next->instruction == nullptr || next->instruction->kindId != 32 ||
        next->instruction->AllSourceCount() == 0) {
        return kStatusFailed;
    }
    const uint32_t returnLabel = next->instruction->Source(0).value;

    uint32_t count = 0;
    const uint32_t* targets = nullptr;
    if (!StatusSucceeded(call->GetBranchTarget(&count, &targets)) || targets == nullptr) count = 0;
    PointerArray<IRInstruction*> branches;
    uint32_t* counts = nullptr;
    if (count != 0) {
        branches.Resize(count);
        counts = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
        if (branches.count != count || counts == nullptr) {
            free(counts);
            return kStatusOutOfMemory;
        }
    }

    for (uint32_t t = 0; t < count && StatusSucceeded(status); ++t) {
        IRFunction* subroutine =
            program != nullptr ? program->FindSubroutineFunction(targets[t]) : nullptr;
        if (subroutine == nullptr || subroutine->graph == nullptr) {
            status = kStatusFailed;
            break;
        }
        ControlFlowGraph* copy = nullptr;
        status = subroutine->graph->Clone(blocks.count, conditionalDepth, loopDepth, &copy);
        if (!StatusSucceeded(status)) break;
        status = Link(callBlock, copy->entry);
        if (StatusSucceeded(status)) status = Link(copy->exit, continuation);
        counts[t] = GraphInstructionCount(copy);
        IRInstruction* branch = copy->exit->InstructionCount() != 0
                                    ? copy->exit->End()->previous->instruction
                                    : nullptr;
        if (StatusSucceeded(status) && (branch == nullptr || !branch->IsBranchInstruction()))
            status = kStatusFailed;
        if (StatusSucceeded(status)) {
            if (t + 1 == count) {
                copy->exit->EraseInstruction(copy->exit->End()->previous);
            } else {
                uint32_t immediates = 0;
                for (uint32_t s = 0; s < branch->AllSourceCount(); ++s) {
                    if (branch->Source(s).flags & kOperandImmediate) ++immediates;
                }
                if (immediates != 1 || branch->AllSourceCount() == 0 ||
                    !(branch->Source(0).flags & kOperandImmediate)) {
                    status = kStatusFailed;
                } else {
                    branch->SetSourceImmediate(0, returnLabel, nullptr);
                    branches.data[t] = branch;
                }
            }
        }
        // The copy's blocks pass to this graph whether or not the copy is
        // complete, so none is lost.
        for (uint32_t b = 0; b < copy->blocks.count; ++b) {
            IRBlock* block = copy->blocks.data[b];
            if (block == nullptr) {
                status = kStatusFailed;
                continue;
            }
            const CompilerStatus appended = IRBlock::Append(&blocks, block);
            if (!StatusSucceeded(appended)) {
                ReleaseIRBlock(&block);
                if (StatusSucceeded(status)) status = appended;
            }
            copy->blocks.data[b] = nullptr;
        }
        ReleaseControlFlowGraph(&copy);
    }

    if (StatusSucceeded(status)) {
        uint32_t after = 0;
        for (uint32_t t = count; t-- > 0;) {
            if (branches.data[t] != nullptr && branches.data[t]->kindId == 4)
                static_cast<Kind4Instruction*>(branches.data[t])->SetSkipCount(after);
            after += counts[t];
        }
    }
    free(counts);
    if (!StatusSucceeded(status)) return status;
    continuation->id = blocks.count;
    status = IRBlock::Append(&blocks, continuation);
    if (!StatusSucceeded(status)) return kStatusOutOfMemory;
    pending.handedOver = true;
    return kStatusOk;
}
