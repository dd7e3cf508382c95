#include "compiler/backend/ir_block.h"

#include <new>

#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"

namespace {

bool IsMerge(const IRInstruction* instruction) {
    return instruction->opcode == kIROpcodeMergeA || instruction->opcode == kIROpcodeMergeB;
}

constexpr uint32_t kOpcodeConditionalEnd = 53;
constexpr uint32_t kOpcodeFlowMarker65 = 65;
constexpr uint32_t kOpcodeBranchMarker68 = 68;

// The kind set-up leaves a move's operands bare (empty write mask, all
// selects on x). A copy the block inserts moves the whole value: the
// destination fully written, the source read in channel order; without the
// mask the liveness would take the copy for dead.
void WholeCopy(IRInstruction* move, uint32_t destination, uint32_t source) {
    IROperand& d = move->Destination(0);
    IROperand& s = move->Source(0);
    d.value = destination;
    d.channel = kFullWriteMask;
    s.value = source;
    s.channel = kIdentitySwizzle;
}

}  // namespace

CompilerStatus CreateIRBlock(IRArena* arena, BackendContext* context, uint32_t id,
                             uint32_t innerConditionalDepth, uint32_t conditionalDepth,
                             uint32_t loopDepth, CompilerPlatformRecord platform,
                             IRUseDefTable* table, IRBlock** out) {
    *out = nullptr;
    auto* block = new (std::nothrow) IRBlock();
    if (block == nullptr) return kStatusOutOfMemory;
    block->id = id;
    block->innerConditionalDepth = innerConditionalDepth;
    block->conditionalDepth = conditionalDepth;
    block->loopDepth = loopDepth;
    block->arena = arena;
    block->backendContext = context;
    block->platform = platform;
    block->useDefTable = table;
    block->referenceCount = 1;
    const CompilerStatus status = block->Init();
    if (!StatusSucceeded(status)) {
        ReleaseIRBlock(&block);
        return status;
    }
    *out = block;
    return kStatusOk;
}

bool IsInMarkedBlock(const IRInstruction* instruction) {
    const IRBlock* block = instruction->block;
    return block != nullptr && (block->markerWords[0] != 0 || block->markerWords[1] != 0);
}

void ReleaseIRBlock(IRBlock** block) {
    IRBlock* held = *block;
    *block = nullptr;
    if (held != nullptr && --held->referenceCount == 0) delete held;
}

IRBlock::~IRBlock() {
    merges.Clear();
    while (instructions.nodeCount != 0) {
        IRInstruction* instruction = instructions.Unlink(instructions.Begin());
        ReleaseInstructionReference(&instruction);
    }
}

CompilerStatus IRBlock::Clone(uint32_t newId, uint32_t conditionalOffset, uint32_t loopOffset,
                              IRBlock** out) {
    const CompilerStatus status = CreateIRBlock(arena, backendContext, newId, innerConditionalDepth,
                                                conditionalDepth + conditionalOffset,
                                                loopDepth + loopOffset, platform, useDefTable, out);
    if (!StatusSucceeded(status)) return status;
    for (IRPosition node = Begin(); node != End(); node = node->next) {
        if ((*out)->instructions.InsertBefore((*out)->End(), node->instruction) == nullptr) {
            ReleaseIRBlock(out);
            return kStatusOutOfMemory;
        }
        ++node->instruction->referenceCount;
        node->instruction->block = *out;
    }
    return kStatusOk;
}

CompilerStatus IRBlock::Place(IRPosition position, IRInstruction* instruction) {
    if (instructions.InsertBefore(position, instruction) == nullptr) {
        ReleaseInstructionReference(&instruction);
        return kStatusOutOfMemory;
    }
    instruction->block = this;
    return instruction->RegisterInUseDefTable(useDefTable);
}

CompilerStatus IRBlock::AppendInstruction(IRInstruction* instruction) {
    return Place(End(), instruction);
}

CompilerStatus IRBlock::InsertInstructionBefore(IRPosition position, IRInstruction* instruction) {
    return Place(position, instruction);
}

CompilerStatus IRBlock::InsertInstructionAfter(IRPosition* position, IRInstruction* instruction) {
    *position = (*position)->next;
    return Place(*position, instruction);
}

CompilerStatus IRBlock::InsertAtHead(IRInstruction* instruction) {
    if (merges.InsertBefore(merges.Begin(), instruction) == nullptr) {
        ReleaseInstructionReference(&instruction);
        return kStatusOutOfMemory;
    }
    return Place(FindInsertionPoint(this, false), instruction);
}

IRPosition IRBlock::FindInsertionPoint(IRBlock* block, bool skipMerges) {
    for (IRPosition node = block->Begin(); node != block->End(); node = node->next) {
        IRInstruction* i = node->instruction;
        const bool marker = i->kindId == 33 || i->kindId == 32 || (skipMerges && IsMerge(i)) ||
                            (i->IsBranchInstruction() && i->opcode == kOpcodeBranchMarker68) ||
                            (i->IsControlFlowInstruction() && (i->opcode == kOpcodeConditionalEnd ||
                                                               i->opcode == kOpcodeFlowMarker65));
        if (!marker) return node;
    }
    return block->End();
}

void IRBlock::RemoveFromMerges(IRInstruction* instruction) {
    for (IRPosition node = merges.Begin(); node != merges.End(); node = node->next) {
        if (node->instruction == instruction) {
            merges.Unlink(node);
            return;
        }
    }
}

CompilerStatus IRBlock::InsertNewMove18(uint8_t simdWidth, uint8_t registerCount,
                                        OperandFormatDescriptor descriptor, uint32_t destination,
                                        uint32_t source, IRPosition position,
                                        IRInstruction** out) {
    IRInstruction* move = nullptr;
    const CompilerStatus status = CreateKind0Instruction(arena, kIROpcodeMove, simdWidth,
                                                         registerCount, &move, platform);
    *out = move;
    if (!StatusSucceeded(status)) return status;
    WholeCopy(move, destination, source);
    for (IROperand* operand : {&move->Destination(0), &move->Source(0)}) {
        operand->SetPacking(descriptor.format);
        operand->SetHalf(descriptor.packed != 0);
    }
    return InsertInstructionBefore(position, move);
}

CompilerStatus IRBlock::InsertNewMove19(uint8_t simdWidth, uint8_t registerCount,
                                        uint32_t destination, uint32_t source, IRPosition position,
                                        IRInstruction** out) {
    IRInstruction* move = nullptr;
    const CompilerStatus status = CreateKind0Instruction(
        arena, kIROpcodeMoveAlt, simdWidth, registerCount == 0 ? 1 : registerCount, &move, platform);
    *out = move;
    if (!StatusSucceeded(status) || registerCount == 0) return status;
    WholeCopy(move, destination, source);
    return InsertInstructionBefore(position, move);
}

CompilerStatus IRBlock::EraseInstruction(IRPosition position) {
    // Erasing at the end position does nothing.
    if (position == End()) return kStatusOk;
    IRInstruction* instruction = position->instruction;
    instruction->removed = 1;
    if (IsMerge(instruction)) RemoveFromMerges(instruction);
    instructions.Unlink(position);
    instruction->UnregisterFromUseDefTable(useDefTable);
    ReleaseInstructionReference(&instruction);
    return kStatusOk;
}

IRPosition IRBlock::EraseMarkedAndAdvance(IRBlock* block, IRPosition position) {
    if (position == block->End()) return position;
    if (position->instruction->removed == 0) return position->next;
    while (position != block->End() && position->instruction->removed != 0) {
        IRPosition next = position->next;
        block->EraseInstruction(position);
        position = next;
    }
    return position;
}

IRPosition IRBlock::EraseMarkedAndRetreat(IRBlock* block, IRPosition position) {
    if (position == block->End() || position == block->Begin()) return position;
    if (position->instruction->removed == 0) return position->previous;
    while (position != block->Begin() && position->instruction->removed != 0) {
        IRPosition previous = position->previous;
        block->EraseInstruction(position);
        position = previous;
    }
    return position;
}

CompilerStatus IRBlock::RemoveMarkedInstructions() {
    for (IRPosition node = Begin(); node != End();) {
        IRPosition next = node->next;
        if (node->instruction->removed != 0) EraseInstruction(node);
        node = next;
    }
    return kStatusOk;
}

CompilerStatus IRBlock::SpliceTailFrom(IRBlock* source, IRPosition position) {
    // Merge instructions of the run first, so a missing node moves nothing.
    uint32_t mergeCount = 0;
    for (IRPosition node = position; node != source->End(); node = node->next)
        mergeCount += IsMerge(node->instruction);
    IRInstruction** moved = nullptr;
    if (mergeCount != 0) {
        moved = new (std::nothrow) IRInstruction*[mergeCount];
        if (moved == nullptr) return kStatusOutOfMemory;
        uint32_t k = 0;
        for (IRPosition node = position; node != source->End(); node = node->next) {
            if (IsMerge(node->instruction)) moved[k++] = node->instruction;
        }
        for (uint32_t m = 0; m < mergeCount; ++m) {
            if (merges.InsertBefore(merges.Begin(), moved[m]) == nullptr) {
                for (uint32_t u = 0; u < m; ++u) merges.Unlink(merges.Begin());
                delete[] moved;
                return kStatusOutOfMemory;
            }
        }
        for (uint32_t m = 0; m < mergeCount; ++m) source->RemoveFromMerges(moved[m]);
        delete[] moved;
    }
    while (position != source->End()) {
        IRPosition next = position->next;
        IRInstruction* instruction = source->instructions.Unlink(position);
        if (instructions.InsertBefore(End(), instruction) == nullptr) {
            // Keep the instruction somewhere: back at the source's tail.
            source->instructions.InsertBefore(source->End(), instruction);
            return kStatusOutOfMemory;
        }
        position = next;
    }
    ClaimInstructions();
    return kStatusOk;
}

void IRBlock::ClaimInstructions() {
    for (IRPosition node = Begin(); node != End(); node = node->next)
        node->instruction->block = this;
}

CompilerStatus IRBlock::Append(PointerArray<IRBlock*>* array, IRBlock* block) {
    const uint32_t n = array->count;
    array->Resize(n + 1);
    if (array->count != n + 1) return kStatusOutOfMemory;
    array->data[n] = block;
    return kStatusOk;
}

uint32_t IRBlock::HasPredecessor(const IRBlock* block) const {
    for (uint32_t i = predecessors.count; i-- > 0;) {
        if (predecessors.data[i] == block) return 1;
    }
    return 0;
}

CompilerStatus IRBlock::TakeOverSuccessors(IRBlock* block) {
    for (uint32_t i = 0; i < block->successors.count; ++i) {
        IRBlock* successor = block->successors.data[i];
        if (!StatusSucceeded(AddSuccessor(successor))) return kStatusOutOfMemory;
        for (uint32_t k = successor->predecessors.count; k-- > 0;) {
            if (successor->predecessors.data[k] == block) {
                successor->predecessors.data[k] = this;
                break;
            }
        }
    }
    block->successors.count = 0;
    if (!StatusSucceeded(block->AddSuccessor(this))) return kStatusOutOfMemory;
    return AddPredecessor(block);
}

CompilerStatus IRBlock::AddDominatorChild(IRBlock* child) {
    child->dominatorParent = this;
    return Append(&dominatorChildren, child);
}

CompilerStatus IRBlock::AddAssociatedBlock(IRBlock* block) {
    for (uint32_t i = 0; i < associatedBlocks.count; ++i) {
        if (associatedBlocks.data[i] == block) return kStatusOk;
    }
    return Append(&associatedBlocks, block);
}

void IRBlock::FindKind6SecondDestination(uint32_t* out) {
    for (IRPosition node = Begin(); node != End(); node = node->next) {
        IRInstruction* i = node->instruction;
        if (i->kindId == 6 && i->destinationCount >= 2 && i->Destination(1).registerCount != 0) {
            *out = i->Destination(1).value;
            return;
        }
    }
}

uint32_t IRBlock::GetLastInstructionSource0Register() {
    if (InstructionCount() == 0) return 0;
    IRInstruction* last = End()->previous->instruction;
    return last->sourceCount == 0 ? 0 : last->Source(0).value;
}

CompilerStatus IRBlock::EncodeInstructions(IREmitter* emitter) {
    const bool sections = emitter->HasOutputSections();
    for (IRPosition node = Begin(); node != End(); node = node->next) {
        if (sections) emitter->BeforeInstructionEncode();
        const CompilerStatus status = node->instruction->Encode(emitter);
        if (sections) emitter->AfterInstructionEncode(*node->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return emitter->RecordBlockEnd();
}

CompilerStatus IRBlock::MarkMessageRuns() {
    BitSet covered;
    IRPosition node = Begin();
    while (node != End()) {
        IRInstruction* first = node->instruction;
        if (first->kindId != 18 && first->kindId != 29) {
            node = node->next;
            continue;
        }
        IRPosition runEnd = node;
        bool qualified = true;
        covered.Resize(0);
        IRInstruction* previous = nullptr;
        for (; runEnd != End(); runEnd = runEnd->next) {
            IRInstruction* member = runEnd->instruction;
            if (previous != nullptr &&
                (member->kindId != previous->kindId ||
                 member->GetAuxWord() != previous->GetAuxWord() || member->GetAuxWord() == 0 ||
                 member->NeedsPreSendSetup() || previous->NeedsPreSendSetup())) {
                break;
            }
            for (uint32_t d = 0; d < member->AllDestinationCount(); ++d) {
                const IROperand& dst = member->Destination(d);
                for (uint32_t r = 0; r < dst.registerCount; ++r) {
                    if (covered.TestBit(dst.value + r)) qualified = false;
                    covered.SetBit(dst.value + r);
                }
            }
            previous = member;
        }
        if (qualified) {
            for (IRPosition m = node; m != runEnd; m = m->next) m->instruction->SetAuxByte(1);
        }
        node = runEnd;
    }
    return kStatusOk;
}

CompilerStatus IRBlock::InsertRegisterDefinitionMarker(uint32_t reg, IRPosition position,
                                                       uint8_t size) {
    IRInstruction* marker = nullptr;
    CompilerStatus status = CreateKind31Instruction(arena, 1035, size, &marker, platform);
    if (!StatusSucceeded(status)) return status;
    marker->Destination(0).value = reg;
    status = InsertInstructionBefore(position, marker);
    if (!StatusSucceeded(status) || useDefTable == nullptr) return status;
    return useDefTable->SetDefiningInstruction(reg, marker);
}

CompilerStatus IRBlock::InsertZeroDefinition(uint32_t reg, IRPosition position, uint32_t n) {
    IRInstruction* zero = nullptr;
    CompilerStatus status = CreateSizedKind16Instruction(arena, 301, 8 * n, n, 0, &zero, platform);
    if (!StatusSucceeded(status)) return status;
    zero->Destination(0).value = reg;
    zero->SetSourceImmediate(0, 0, nullptr);
    status = InsertInstructionBefore(position, zero);
    if (!StatusSucceeded(status) || useDefTable == nullptr) return status;
    return useDefTable->SetDefiningInstruction(reg, zero);
}
