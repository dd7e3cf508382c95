#include "compiler/passes/surface_access_numbering.h"

#include <algorithm>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_instruction.h"

namespace {

constexpr uint32_t kImageClass = 19;
constexpr uint32_t kBufferClass = 20;
constexpr uint32_t kSharedClass = 26;
constexpr uint32_t kComputeProgram = 5;
// The entry kind of group-shared storage in the register-type-20 table.
constexpr uint32_t kGroupStorageKind = 6;

uint32_t& At(std::vector<uint32_t>& words, uint32_t k) {
    if (k >= words.size()) words.resize(k + 1, 0);
    return words[k];
}

uint32_t Get(const std::vector<uint32_t>& words, uint32_t k) {
    return k < words.size() ? words[k] : 0;
}

}  // namespace

SurfaceAccessNumbering::SurfaceAccessNumbering(IRFunction* function, const BackEndProgram* program)
    : function(function) {
    uint32_t images = 0, buffers = 0, shared = 0;
    if (program != nullptr) {
        if (const ILResourceTable* t = program->GetImageTable()) images = t->EntryCount();
        if (program->GetProgramType() == static_cast<int32_t>(kComputeProgram)) {
            if (const ILResourceTable* t = program->GetRegisterType20Table()) {
                buffers = t->EntryCount();
                // The class-26 messages address the group-shared storage:
                // one resource when the program declares any.
                for (uint32_t r = 0; shared == 0 && t->GetCount() != 0 && r <= t->highest; ++r)
                    if (t->Contains(r) && t->GetEntryKind(r) == kGroupStorageKind) shared = 1;
            }
        }
    }
    groupOffsets[1] = images;
    groupOffsets[2] = images + buffers;
    resourceCount = images + buffers + shared;
}

CompilerStatus SurfaceAccessNumbering::CreateBlockRecord(IRBlock* block, SurfaceBlockRecord** out) {
    *out = nullptr;
    try {
        auto record = std::make_unique<SurfaceBlockRecord>();
        record->entry.assign(resourceCount, 0);
        record->lastWrite.assign(resourceCount, 0);
        record->accesses.assign(resourceCount, 0);
        if (block->id >= records.size()) records.resize(block->id + 1);
        records[block->id] = std::move(record);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    highestRecord = std::max(highestRecord, block->id + 1);
    *out = records[block->id].get();
    return kStatusOk;
}

SurfaceBlockRecord* SurfaceAccessNumbering::RecordOf(IRBlock* block) {
    if (block->id < records.size() && records[block->id] != nullptr)
        return records[block->id].get();
    SurfaceBlockRecord* record = nullptr;
    return StatusSucceeded(CreateBlockRecord(block, &record)) ? record : nullptr;
}

CompilerStatus SurfaceAccessNumbering::NumberBlock(IRBlock* block) {
    SurfaceBlockRecord* r = RecordOf(block);
    if (r == nullptr) return kStatusOutOfMemory;
    // Predecessors that the block dominates (loop back edges), and the others.
    std::vector<SurfaceBlockRecord*> dominated, others;
    try {
        for (uint32_t p = 0; p < block->predecessors.count; ++p) {
            IRBlock* pred = block->predecessors.data[p];
            if (pred == nullptr) continue;
            bool child = false;
            for (uint32_t c = 0; c < block->dominatorChildren.count && !child; ++c)
                child = block->dominatorChildren.data[c] == pred;
            SurfaceBlockRecord* record = RecordOf(pred);
            if (record == nullptr) return kStatusOutOfMemory;
            r = RecordOf(block);
            (child ? dominated : others).push_back(record);
        }
        for (uint32_t k = resourceCount; k-- > 0;) {
            uint32_t m1 = 0, m2 = 0;
            for (const SurfaceBlockRecord* d : dominated) {
                m1 = std::max(m1, Get(d->lastWrite, k));
                m2 = std::max(m2, Get(d->accesses, k));
            }
            if (Get(r->entry, k) < m1) m1 = m2;
            for (const SurfaceBlockRecord* o : others) {
                m1 = std::max(m1, Get(o->lastWrite, k));
                m2 = std::max(m2, Get(o->accesses, k));
            }
            At(r->entry, k) = m1;
            At(r->lastWrite, k) = m1;
            At(r->accesses, k) = m2;
        }
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
            IRInstruction* i = n->instruction;
            const uint32_t c = i->GetMessageParamA();
            if (i->kindId == 6 || (c == kSharedClass && i->HasSideEffects())) {
                // A barrier writes every resource.
                for (uint32_t k = 0; k < resourceCount; ++k) {
                    const uint32_t v = Get(r->accesses, k) + 1;
                    At(r->lastWrite, k) = v;
                    At(r->accesses, k) = v;
                }
                continue;
            }
            if (c != kImageClass && c != kBufferClass && c != kSharedClass) continue;
            const uint32_t group = c == kImageClass ? 0 : c == kBufferClass ? 1 : 2;
            const uint32_t index = groupOffsets[group] + i->GetSurfaceIndex();
            const uint32_t v = Get(r->accesses, index) + 1;
            At(r->accesses, index) = v;
            if (i->HasSideEffects()) {
                i->SetMessageParamB(v);
                At(r->lastWrite, index) = v;
            } else {
                i->SetMessageParamB(Get(r->lastWrite, index));
            }
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus SurfaceAccessNumbering::Build() {
    if (function == nullptr) return kStatusFailed;
    ControlFlowGraph* graph = function->graph;
    if (graph == nullptr) return kStatusFailed;
    const uint32_t n = graph->forwardOrder.size;
    try {
        if (records.size() < n) records.resize(n);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    CompilerStatus status = kStatusOk;
    for (uint32_t sweep = 0; sweep < 2 && StatusSucceeded(status); ++sweep)
        for (uint32_t i = 0; i < n && StatusSucceeded(status); ++i) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.Get(n - 1 - i));
            status = block == nullptr ? kStatusFailed : NumberBlock(block);
        }
    return status;
}

CompilerStatus CreateSurfaceAccessNumbering(IRFunction* function, const BackEndProgram* program,
                                            SurfaceAccessNumbering** out) {
    *out = new (std::nothrow) SurfaceAccessNumbering(function, program);
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->referenceCount = 1;
    const CompilerStatus status = (*out)->Build();
    if (!StatusSucceeded(status)) {
        ReleaseSurfaceAccessNumbering(out);
        return status & ~1u;
    }
    return status;
}

void ReleaseSurfaceAccessNumbering(SurfaceAccessNumbering** holder) {
    SurfaceAccessNumbering* numbering = *holder;
    *holder = nullptr;
    if (numbering != nullptr && --numbering->referenceCount == 0) delete numbering;
}

CompilerStatus BuildSurfaceAccessNumberings(IRProgram* program,
                                            std::vector<SurfaceAccessNumbering*>* out) {
    CompilerStatus status = kStatusOk;
    for (uint32_t f = 0; f < program->FunctionCount() && StatusSucceeded(status); ++f) {
        SurfaceAccessNumbering* numbering = nullptr;
        status = CreateSurfaceAccessNumbering(program->Function(f), program->program, &numbering);
        if (!StatusSucceeded(status)) break;
        try {
            if (out->size() <= f) out->resize(f + 1, nullptr);
        } catch (const std::bad_alloc&) {
            ReleaseSurfaceAccessNumbering(&numbering);
            return kStatusOutOfMemory;
        }
        (*out)[f] = numbering;
    }
    return status;
}
