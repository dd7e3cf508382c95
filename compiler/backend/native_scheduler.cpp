#include "compiler/backend/native_scheduler.h"

#include <cstring>
#include <vector>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/kernel_output_sections.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kInstructionBytes = 16;
constexpr uint32_t kGeometryVariant = 4;

// A block as the output sections renumber it: the issue order's nodes for
// a scheduled block, else one group of the block's instructions.
class BlockOrderView : public NativeInstructionNodeView {
  public:
    explicit BlockOrderView(ScheduledBlock* block) : block_(block) {
        if (block->schedulable && block->blockScheduler != nullptr)
            for (auto* e = block->issueOrder.First(); e != block->issueOrder.End(); e = e->next)
                groups_.push_back(e->value);
    }
    uint32_t InstructionCount() const override { return block_->instructionCount; }
    uint32_t GroupCount() const override {
        return groups_.empty() ? 1 : static_cast<uint32_t>(groups_.size());
    }
    uint32_t GroupSize(uint32_t group) const override {
        return groups_.empty() ? block_->instructionCount : groups_[group]->instructions.Count();
    }
    const uint8_t* GroupInstruction(uint32_t group, uint32_t i) const override {
        if (groups_.empty()) return block_->firstInstruction + kInstructionBytes * i;
        return groups_[group]->instructions.At(i)->value->instruction;
    }

  private:
    ScheduledBlock* block_;
    std::vector<ScheduleNode*> groups_;
};

}  // namespace

bool BuildSchedulerArena(IRArena* arena) {
    const uint32_t sizes[] = {
        static_cast<uint32_t>(sizeof(ArenaList<ScheduleNode>::Entry)),
        static_cast<uint32_t>(sizeof(ScheduledBlock)),
        static_cast<uint32_t>(sizeof(NativeScheduler)),
        static_cast<uint32_t>(sizeof(DecodedInstruction11)),
        16,
        64,
        1024,
    };
    return arena->Setup(sizes, sizeof sizes / sizeof sizes[0]);
}

NativeScheduler::NativeScheduler(IRArena* owner, NativeCodeEmitter* codeEmitter,
                                 NativeProgramView* view)
    : SchedulerObject(owner), emitter(codeEmitter), blocks(owner), program(view) {
    FillSchedulingLatencyTable(&latencyTable, *codeEmitter);
}

NativeScheduler::~NativeScheduler() {
    while (!blocks.Empty()) {
        ScheduledBlock* block = blocks.FirstValue();
        blocks.Unlink(blocks.First());
        Release(&block);
    }
}

CompilerStatus CreateNativeScheduler(IRArena* arena, NativeCodeEmitter* emitter,
                                     NativeProgramView* program, NativeScheduler** out) {
    *out = nullptr;
    if (arena == nullptr || !arena->HasPools()) return kStatusOutOfMemory;
    *out = NewSchedulerObject<NativeScheduler>(arena, emitter, program);
    return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus NativeScheduler::Run(const NativeBackendContextView* context) {
    variantCode = emitter->kernelKindCode;
    ChunkedBuffer* buffer = emitter->GetCodeBuffer();
    uint8_t* code = buffer != nullptr ? buffer->Flatten() : nullptr;
    if (code == nullptr) return kStatusOutOfMemory;
    const uint32_t bytes = buffer->TotalLength();
    const uint32_t count = bytes / kInstructionBytes;
    const WordArrayWithList* ends = emitter->currentBlockBoundaries;
    const uint8_t* flags = context != nullptr ? context->CompileOptionFlags() : nullptr;
    CompilerStatus status = kStatusOk;

    // Cut the code at the recorded block ends; what follows the last one is
    // one more block that is never scheduled.
    uint32_t end = 0;
    uint8_t* position = code;
    for (uint32_t i = 0; position < code + bytes && StatusSucceeded(status); ++i) {
        const bool recorded = ends != nullptr && i < ends->count;
        const uint32_t j = recorded ? ends->data[i] + 1 : count;
        if (j < end) {
            status = kStatusFailed;
            break;
        }
        const uint32_t n = j - end;
        if (n == 0) continue;
        ScheduledBlock* block = nullptr;
        status = CreateScheduledBlock(arena, &latencyTable, position, n, &block);
        if (!StatusSucceeded(status)) break;
        if (!blocks.Append(block)) {
            Release(&block);
            status = kStatusOutOfMemory;
            break;
        }
        const bool last = position + kInstructionBytes * n == code + bytes;
        block->schedulable = recorded && n > 2;
        if (last && variantCode == kGeometryVariant && flags != nullptr && (flags[40] & 1) != 0 &&
            (position[0] & 0x7F) == 0x7E)
            block->schedulable = 0;
        end = j;
        position += kInstructionBytes * n;
    }

    for (auto* e = blocks.First(); e != blocks.End() && StatusSucceeded(status); e = e->next) {
        ScheduledBlock* block = e->value;
        Release(&block->blockScheduler);
        status = CreateBlockScheduler(arena, block, &block->blockScheduler);
        if (StatusSucceeded(status)) status = block->blockScheduler->Build();
    }
    uint32_t total = 0;
    for (auto* e = blocks.First(); e != blocks.End(); e = e->next) {
        total += e->value->instructionCount;
        if (StatusSucceeded(status) && e->value->schedulable)
            status = e->value->blockScheduler->Schedule();
    }

    if (KernelOutputSections* sections = emitter->GetOutputSections(); sections != nullptr) {
        std::vector<BlockOrderView> views;
        views.reserve(blocks.Count());
        std::vector<const NativeInstructionNodeView*> order;
        for (auto* e = blocks.First(); e != blocks.End(); e = e->next) views.emplace_back(e->value);
        for (const BlockOrderView& v : views) order.push_back(&v);
        sections->ReorderValues(order.data(), static_cast<uint32_t>(order.size()));
    }

    std::vector<uint8_t> rewritten;
    if (StatusSucceeded(status)) {
        rewritten.resize(size_t{kInstructionBytes} * total);
        uint8_t* out = rewritten.data();
        for (auto* e = blocks.First(); e != blocks.End(); e = e->next) {
            ScheduledBlock* block = e->value;
            uint8_t* at = out;
            if (block->schedulable) {
                block->issueOrder.ForEach([&](ScheduleNode* node) {
                    node->instructions.ForEach([&](DecodedInstruction* i) {
                        memcpy(at, i->instruction, kInstructionBytes);
                        at += kInstructionBytes;
                    });
                });
            } else {
                memcpy(at, block->firstInstruction,
                       size_t{kInstructionBytes} * block->instructionCount);
            }
            out += size_t{kInstructionBytes} * block->instructionCount;
        }
        memcpy(code, rewritten.data(), rewritten.size());
    }
    return status;
}

CompilerStatus ScheduleNativeCode(NativeCodeEmitter* emitter, NativeProgramView* program,
                                  uint32_t* out) {
    CompilerStatus status = kStatusOk;
    const uint8_t* options = program != nullptr ? program->GetCompileOptions() : nullptr;
    WordArrayWithList* ends = emitter->currentBlockBoundaries;
    if (options != nullptr && options[15] != 0 && ends != nullptr && ends->count != 0) {
        IRArena arena;
        if (!BuildSchedulerArena(&arena)) {
            status = kStatusOutOfMemory;
        } else {
            NativeScheduler* scheduler = nullptr;
            status = CreateNativeScheduler(&arena, emitter, program, &scheduler);
            if (scheduler != nullptr) {
                status = scheduler->Run(emitter->GetBackendContext());
                if (out != nullptr) {
                    uint32_t length = 0, units = 0;
                    scheduler->blocks.ForEach([&](ScheduledBlock* block) {
                        if (block->blockScheduler == nullptr) return;
                        length += block->blockScheduler->ScheduleLength();
                        units += static_cast<uint32_t>(block->blockScheduler->IssueUnits());
                    });
                    *out = units != 0 ? length / units : 0;
                }
                SchedulerObject::Release(&scheduler);
            }
        }
    }
    if (ends != nullptr) ends->Free();
    emitter->lastBoundary = 0;
    return status;
}
