#include "compiler/passes/space21_lowering.h"

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/program_type.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint32_t kOpcodeSplit = 49;
constexpr uint32_t kOpcodeRegisterSplit = 50;
constexpr uint32_t kOpcodeGather = 110;
constexpr uint32_t kOpcodeScatter = 112;
constexpr uint32_t kOpcodeIntegerAdd = 344;
constexpr uint32_t kOpcodeWideMultiply = 357;
constexpr uint32_t kOpcodeThreadMarker = 814;
constexpr uint32_t kOpcodeScatteredRead = 834;
constexpr uint32_t kOpcodeUntypedRead = 835;
constexpr uint32_t kOpcodeScatteredWrite = 837;
constexpr uint32_t kOpcodeUntypedWrite = 838;
constexpr uint8_t kNoMask = 0x20;
// Sub-register of the thread marker's second source that holds the thread's
// slot number.
constexpr uint8_t kThreadSlotElement = 6;

Kind42Instruction* PrivateAccess(IRInstruction* i) {
    if (i == nullptr || i->kindId != 42) return nullptr;
    auto* k = static_cast<Kind42Instruction*>(i);
    return k->GetWordA() == kPrivateMemorySpace ? k : nullptr;
}

bool IsLoad(uint32_t opcode) {
    return opcode == kOpcodeScatteredRead || opcode == kOpcodeUntypedRead;
}

uint32_t ChannelCount(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_popcount(mask & 0xF));
}

// The bytes per invocation of the program's private memory: only compute
// programs have such an area.
uint32_t PrivateMemorySize(ILTranslator* translator) {
    BackEndProgram* program = translator != nullptr ? translator->GetProgram() : nullptr;
    if (program == nullptr || program->GetProgramType() != kProgramCompute) return 0;
    const ComputeStageProperties* stage =
        static_cast<BackEndComputeProgram*>(program)->GetStageProperties();
    return stage != nullptr ? stage->type21Size : 0;
}

void SetDefinition(IRUseDefTable* table, uint32_t r, IRInstruction* i, CompilerStatus* status) {
    if (StatusSucceeded(*status) && table != nullptr) *status = table->SetDefiningInstruction(r, i);
}

// Inserts a new instruction before p once its definitions were recorded;
// drops it when recording failed.
CompilerStatus InsertBefore(IRBlock* at, IRPosition p, IRInstruction* i, CompilerStatus status) {
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&i);
        return status;
    }
    return at->InsertInstructionBefore(p, i);
}

}  // namespace

bool Space21Lowering::AreaSize(uint32_t* bytes) {
    const uint64_t area = uint64_t{registerLayout->names.halfCount} *
                          uint64_t{PrivateMemorySize(translator)} *
                          uint64_t{translator != nullptr ? translator->GetDispatchWidth() : 0};
    *bytes = static_cast<uint32_t>(area);
    return area <= 0xFFFFFFFFull;
}

bool Space21Lowering::ShouldLower(const uint32_t* limits, uint8_t* tooLarge) {
    *tooLarge = 0;
    if (limits == nullptr) return false;
    const uint32_t total = limits[kLimitRegisterBudget];
    const uint32_t unit = limits[kLimitRegisterBytes];
    if (!AreaSize(&areaBytes)) {
        *tooLarge = 1;
        return false;
    }
    if (unit == 0) return false;
    const uint32_t q = areaBytes / unit;
    if ((total >> 1) < q) {
        *tooLarge = 1;
        return false;
    }
    if (q == 0) return false;

    bool seen = false;
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph)) continue;
        if (graph == nullptr || graph->BlockCount() == 0) return false;
        bool marker = false;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) return false;
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (i == nullptr) return false;
                if (i->opcode == kOpcodeThreadMarker) marker = true;
                Kind42Instruction* y = PrivateAccess(i);
                if (y == nullptr) continue;
                if (!marker) return false;
                const uint32_t op = y->opcode;
                const bool acceptable =
                    op == kOpcodeUntypedRead || op == kOpcodeUntypedWrite ||
                    ((op == kOpcodeScatteredRead || op == kOpcodeScatteredWrite) &&
                     (y->GetWordB() == 1 || y->GetFlag() != 0));
                if (!acceptable) return false;
                // A load of several channels writes them into the split that
                // reads its result; without one they have nowhere to go.
                if (IsLoad(op) && ChannelCount(y->GetWordC()) > 1) {
                    IRInstruction* use = UseAt(y->Destination(0).value, 0);
                    if (use == nullptr || use->opcode != kOpcodeSplit ||
                        use->destinationCount < ChannelCount(y->GetWordC()))
                        return false;
                }
                seen = true;
            }
            if (!marker && block->successors.count != 1) return false;
        }
        if (!marker) return false;
    }
    return seen;
}

CompilerStatus Space21Lowering::Run(const uint32_t* limits, uint8_t* applied, uint8_t* tooLarge) {
    *applied = 0;
    if (!ShouldLower(limits, tooLarge)) return kStatusOk;
    areaRegisters = areaBytes >> 5;
    sharedRegister = TakeFreshRegister(registerLayout, 1);
    CompilerStatus status = kStatusOk;
    for (uint32_t f = 0; f < FunctionCount() && StatusSucceeded(status); ++f) {
        IRFunction* function = program->Function(f);
        if (function == nullptr) continue;
        status = LowerFunction(function);
    }
    if (StatusSucceeded(status)) *applied = 1;
    return status;
}

CompilerStatus Space21Lowering::LowerFunction(IRFunction* function) {
    uint32_t base = 0;
    CompilerStatus status = PrepareFunction(function, &base);
    ControlFlowGraph* graph = function->graph;
    if (graph == nullptr) return StatusSucceeded(status) ? kStatusFailed : status;
    for (uint32_t b = 0; b < graph->BlockCount() && StatusSucceeded(status); ++b) {
        IRBlock* block = graph->Block(b);
        if (block == nullptr) return kStatusFailed;
        status = LowerBlock(block, base);
    }
    return status;
}

CompilerStatus Space21Lowering::PrepareFunction(IRFunction* function, uint32_t* base) {
    *base = TakeFreshRegister(registerLayout, 1);
    ControlFlowGraph* graph = function->graph;
    IRBlock* block = graph != nullptr ? graph->entry : nullptr;
    IRInstruction* marker = nullptr;
    IRPosition at{};
    // Follows single successors from the entry; a chain longer than the
    // graph has blocks is a cycle without the marker.
    for (uint32_t steps = 0; block != nullptr && marker == nullptr; ++steps) {
        if (steps > graph->BlockCount()) return kStatusFailed;
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
            IRInstruction* i = n->instruction;
            if (i == nullptr || PrivateAccess(i) != nullptr) return kStatusFailed;
            if (i->opcode == kOpcodeThreadMarker) {
                marker = i;
                at = n;
                break;
            }
        }
        if (marker != nullptr) break;
        if (block->successors.count != 1) return kStatusFailed;
        block = block->successors.data[0];
    }
    if (marker == nullptr) return kStatusFailed;

    IRInstruction* multiply = nullptr;
    CompilerStatus status =
        CreateKind16Instruction(arena, kOpcodeWideMultiply, 8, 1, 0, &multiply, platform);
    if (!StatusSucceeded(status)) return status;
    multiply->flags |= kNoMask;
    multiply->channelGroup = 0;
    multiply->SetSourceRegister(0, marker->Source(1).value, kThreadSlotElement);
    multiply->Destination(0).value = TakeFreshRegister(registerLayout, 1);
    multiply->Destination(1).value = *base;
    IROperand& size = multiply->Source(1);
    size.value = areaBytes;
    size.registerCount = 0;
    size.flags = static_cast<uint8_t>((size.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                      kOperandImmediate);
    FixedRegisterNumbering numbering{registerLayout->PayloadRegisterLimit(), 0};
    multiply->NumberFixedDestinationsFromBase(&numbering);
    registerLayout->registersAfterPayload += numbering.counter;
    for (uint32_t d = 0; d < 3 && d < multiply->destinationCount; ++d)
        if (multiply->Destination(d).IsPresent())
            SetDefinition(useDefTable, multiply->Destination(d).value, multiply, &status);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&multiply);
        return status;
    }
    return marker->block->InsertInstructionAfter(&at, multiply);
}

// V consecutive new registers holding the registers of source, split by an
// opcode-50 instruction before p.
CompilerStatus Space21Lowering::SplitInto(IRInstruction* y, IRBlock* at, IRPosition p,
                                          uint32_t source, uint32_t* first) {
    const uint32_t v = registerLayout->names.registersPerComponent;
    *first = TakeFreshRegister(registerLayout, v);
    IRInstruction* split = nullptr;
    CompilerStatus status =
        CreateKind2Instruction(arena, kOpcodeRegisterSplit, 16, v, 1, &split, platform);
    if (!StatusSucceeded(status)) return status;
    split->channelGroup = y->channelGroup;
    split->Source(0).value = source;
    for (uint32_t i = 0; i < v && i < split->destinationCount; ++i) {
        split->Destination(i).value = *first + i;
        SetDefinition(useDefTable, *first + i, split, &status);
    }
    return InsertBefore(at, p, split, status);
}

CompilerStatus Space21Lowering::LowerLoad(IRInstruction* y, IRInstruction* anchor, IRBlock* at,
                                          IRPosition p, uint32_t address) {
    auto* access = static_cast<Kind42Instruction*>(y);
    const uint32_t width = translator->GetDispatchWidth();
    const uint32_t v = registerLayout->names.registersPerComponent;
    CompilerStatus status = kStatusOk;
    for (uint32_t d = 0; d < 2 && d < y->destinationCount; ++d)
        SetDefinition(useDefTable, y->Destination(d).value, nullptr, &status);
    uint32_t k = 0;
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c) {
        if (((access->GetWordC() >> c) & 1) == 0) continue;
        if (k >= anchor->destinationCount) return kStatusFailed;
        IRInstruction* gather = nullptr;
        status = CreateKind0InstructionWithParam(arena, kOpcodeGather, static_cast<uint8_t>(width),
                                                 static_cast<uint8_t>(v), 0, areaRegisters, 0,
                                                 &gather, platform);
        if (!StatusSucceeded(status)) return status;
        auto* g = static_cast<Kind0Instruction*>(gather);
        g->SetSizeCode(access->GetWordB());
        g->SetByteOffset(access->GetWordB() * c);
        gather->channelGroup = y->channelGroup;
        gather->Source(0).value = address;
        gather->Source(1).value = sharedRegister;
        const uint32_t r = anchor->Destination(k).value;
        gather->Destination(0).value = r;
        SetDefinition(useDefTable, r, gather, &status);
        status = InsertBefore(at, p, gather, status);
        ++k;
    }
    return status;
}

CompilerStatus Space21Lowering::LowerStore(IRInstruction* y, IRBlock* at, IRPosition p,
                                           uint32_t address) {
    auto* access = static_cast<Kind42Instruction*>(y);
    const uint32_t v = registerLayout->names.registersPerComponent;
    const uint32_t t = y->GetLeadingRegisterCount();
    CompilerStatus status = kStatusOk;
    uint32_t j = 0;
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c) {
        if (((access->GetWordC() >> c) & 1) == 0) continue;
        uint32_t addressRegister = address;
        if (v > 1) {
            status = SplitInto(y, at, p, address, &addressRegister);
            if (!StatusSucceeded(status)) return status;
        }
        if (t + 2 + j >= y->AllSourceCount()) return kStatusFailed;
        const IROperand data = y->Source(t + 2 + j);
        uint32_t dataRegister = data.value;
        if (v > 1 && !data.IsScalar()) {
            status = SplitInto(y, at, p, data.value, &dataRegister);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t i = 0; i < v && StatusSucceeded(status); ++i) {
            IRInstruction* scatter = nullptr;
            status = CreateKind0InstructionWithParam(arena, kOpcodeScatter, 8, 1, 0, areaRegisters,
                                                     0, &scatter, platform);
            if (!StatusSucceeded(status)) return status;
            auto* s = static_cast<Kind0Instruction*>(scatter);
            s->SetSizeCode(access->GetWordB());
            s->SetByteOffset(access->GetWordB() * c);
            scatter->channelGroup = static_cast<uint8_t>(y->channelGroup + i);
            scatter->Source(0).value = sharedRegister;
            scatter->Source(1).value = addressRegister + i;
            if (data.IsScalar())
                scatter->SetSourceRegister(2, data.value, data.subRegister);
            else
                scatter->Source(2).value = dataRegister + i;
            scatter->Destination(0).value = sharedRegister;
            FixedRegisterNumbering numbering{registerLayout->PayloadRegisterLimit(), 0};
            scatter->NumberFixedDestinationsFromBase(&numbering);
            registerLayout->registersAfterPayload += numbering.counter;
            if (scatter->AllDestinationCount() == 2)
                SetDefinition(useDefTable, scatter->Destination(1).value, scatter, &status);
            if (useDefTable != nullptr &&
                useDefTable->GetDefiningInstruction(sharedRegister) == nullptr)
                SetDefinition(useDefTable, sharedRegister, scatter, &status);
            status = InsertBefore(at, p, scatter, status);
        }
        ++j;
    }
    if (StatusSucceeded(status) && y->destinationCount != 0)
        SetDefinition(useDefTable, y->Destination(0).value, nullptr, &status);
    return status;
}

CompilerStatus Space21Lowering::LowerBlock(IRBlock* block, uint32_t base) {
    const uint32_t width = translator->GetDispatchWidth();
    const uint32_t v = registerLayout->names.registersPerComponent;
    for (IRPosition n = block->Begin(); n != block->End();) {
        IRInstruction* y = n->instruction;
        if (PrivateAccess(y) == nullptr) {
            n = n->next;
            continue;
        }
        const uint32_t t = y->GetLeadingRegisterCount();
        if (t + 1 >= y->AllSourceCount()) return kStatusFailed;

        // New code goes before the split that reads a load's result, which
        // then goes with the load.
        IRInstruction* anchor = y;
        IRBlock* at = block;
        IRPosition p = n;
        IRInstruction* first =
            y->destinationCount != 0 ? UseAt(y->Destination(0).value, 0) : nullptr;
        if (first != nullptr && first->opcode == kOpcodeSplit) {
            anchor = first;
            at = first->block;
            if (at == nullptr) return kStatusFailed;
            p = PositionOf(at, first);
            if (p == at->End()) return kStatusFailed;
        }

        const uint32_t address = TakeFreshRegister(registerLayout, 1);
        IRInstruction* add = nullptr;
        CompilerStatus status =
            CreateKind16Instruction(arena, kOpcodeIntegerAdd, static_cast<uint8_t>(width),
                                    static_cast<uint8_t>(v), 0, &add, platform);
        if (!StatusSucceeded(status)) return status;
        add->channelGroup = y->channelGroup;
        add->Source(0) = y->Source(t + 1);
        add->SetSourceRegister(1, base, 0);
        add->Source(1).flags |= kOperandNegate;
        add->Destination(0).value = address;
        SetDefinition(useDefTable, address, add, &status);
        status = InsertBefore(at, p, add, status);
        if (!StatusSucceeded(status)) return status;

        if (IsLoad(y->opcode)) {
            status = LowerLoad(y, anchor, at, p, address);
        } else if (y->opcode == kOpcodeScatteredWrite || y->opcode == kOpcodeUntypedWrite) {
            status = LowerStore(y, at, p, address);
        } else {
            ++changeCount;
            return kStatusFailed;
        }
        if (!StatusSucceeded(status)) return status;
        ++changeCount;
        if (anchor != y) at->EraseInstruction(p);
        block->EraseInstruction(n);
        n = block->Begin();
    }
    return kStatusOk;
}

CompilerStatus CreateSpace21Lowering(IRProgram* program, Space21Lowering** out) {
    if (out == nullptr) return kStatusOutOfMemory;
    return CreateBackEndPass(out, program);
}

void ReleaseSpace21Lowering(Space21Lowering** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunSpace21Lowering(IRProgram* program, const uint32_t* limits, uint8_t* applied,
                                  uint8_t* tooLarge) {
    return RunBackEndPass<Space21Lowering>(
        program, [=](Space21Lowering* p) { return p->Run(limits, applied, tooLarge); });
}
