#include "compiler/passes/operand_format_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/value_sets.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kPinned = kOperandImmediate;
constexpr uint8_t kInstructionFlagBit5 = 0x20;
// A packed bit of the table contents that is p (1 from core family 11).
constexpr uint32_t kPackedIsP = 2;
constexpr uint32_t kPolicyWPlusOne = 7;

// The table contents in the order they are added, for the three columns
// (older families, family 11 and later, the wide case).
struct Entry {
    enum Type { kLimit, kPolicy, kFlag, kRule } type;
    uint32_t table, column;
    uint32_t v[5];
};

const Entry kEntries[] = {
#define FORMAT_LIMIT(t, c, l, i, limit, packed) {Entry::kLimit, t, c, {l, i, limit, packed, 0}},
#define FORMAT_POLICY(t, c, p) {Entry::kPolicy, t, c, {p, 0, 0, 0, 0}},
#define FORMAT_FLAG(t, c) {Entry::kFlag, t, c, {0, 0, 0, 0, 0}},
#define FORMAT_RULE(t, c, k, la, ia, lb, ib) {Entry::kRule, t, c, {k, la, ia, lb, ib}},
#include "compiler/passes/operand_format_tables.def"
#undef FORMAT_LIMIT
#undef FORMAT_POLICY
#undef FORMAT_FLAG
#undef FORMAT_RULE
};

bool OlderFamily(const CompilerPlatformRecord& platform) {
    return platform.CoreFamily() == 9 || platform.CoreFamily() == 10;
}

bool WideCase(const CompilerPlatformRecord& platform) {
    return platform.CoreFamily() == 12 || platform.CoreFamily() == kNextCoreFamily ||
           platform.words[0] == 17;
}

}  // namespace

bool IsCopyLikeOpcode(uint32_t opcode) {
    return opcode == 18 || opcode == 27 || opcode == 28 || opcode == 29 || opcode == 49 ||
           opcode == 1036;
}

bool GraphHasFormattedOperands(ControlFlowGraph* graph) {
    for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
        IRBlock* block = graph->Block(b);
        if (block == nullptr) continue;
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
            const IRInstruction* i = n->instruction;
            for (uint32_t d = 0; d < i->destinationCount; ++d)
                if (i->Destination(d).Packing() != 0) return true;
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                if (i->Source(s).Packing() != 0) return true;
        }
    }
    return false;
}

OperandFormatPass::OperandFormatPass(IRProgram* p) : BackEndPass(p) {
    FillTables();
}

void OperandFormatPass::FillTables() {
    for (OperandFormatTable& t : tables) t.Reset();
    const bool older = OlderFamily(platform);
    const uint32_t w = WideCase(platform) ? 1 : 0;
    const uint32_t p = older ? 0 : 1;
    const uint32_t column = older ? 0 : 1 + w;
    for (const Entry& e : kEntries) {
        if (e.column != column) continue;
        OperandFormatTable& t = tables[e.table];
        switch (e.type) {
            case Entry::kLimit:
                t.AddOperandLimit({e.v[0], e.v[1]}, e.v[2],
                                  (e.v[3] == kPackedIsP ? p : e.v[3]) != 0);
                break;
            case Entry::kPolicy:
                t.SetPolicy(e.v[0] == kPolicyWPlusOne ? w + 1 : e.v[0]);
                break;
            case Entry::kFlag:
                t.SetFlag();
                break;
            case Entry::kRule:
                t.AddRule(e.v[0], {e.v[1], e.v[2]}, {e.v[3], e.v[4]});
                break;
        }
    }
    if (older && platform.words[0] == 17) tables[6].SetPolicy(2);
}

uint32_t OperandFormatPass::SelectTable(IRInstruction* i) const {
    const uint32_t op = i->opcode;
    switch (op) {
        case 41:
        case 42:
            return 8;
        case 43:
            return 9;
        case 252:
        case 257:
            return 7;
        case 306:
            return 5;
        case 357:
        case 358:
            return i->destinationCount != 0 && i->Destination(0).registerCount != 0 ? 11 : 12;
        case 363:
            return 14;
        case 364:
        case 366:
            return 13;
        case 382:
        case 389: {
            const BackendContext* context = program->backendContext;
            return context != nullptr && context->CapabilityBit(43, 4) && i->HasSourceModifiers()
                       ? 0
                       : 2;
        }
        case 322:
        case 323:
        case 341:
        case 342:
            return 2;
        case 621:
            return 17;
        case 703:
        case 704:
            return 10;
        default:
            break;
    }
    if (op == 251 || op == 270 || op == 271 || op == 300 || op == 301 || op == 321 || op == 324 ||
        op == 325 || op == 334 || Between(op, 336, 340) || Between(op, 344, 346) || op == 374 ||
        op == 375 || op == 383 || op == 384 || op == 390 || op == 391)
        return 1;
    if (Between(op, 253, 256) || Between(op, 258, 261)) return 6;
    if (op == 307 || op == 308 || op == 310 || op == 311 || Between(op, 316, 318) || op == 343 ||
        op == 381) {
        const bool first = i->sourceCount != 0 && (i->Source(0).subRegister & 3) != 0;
        const bool second = i->FirstTiedSource() > 1 && (i->Source(1).subRegister & 3) != 0;
        return first || second ? 16 : 15;
    }
    return 0;
}

uint32_t OperandFormatPass::AssignmentTable(IRInstruction* i) const {
    if (i->kindId == 18) return 3;
    if (i->kindId == 29) return i->opcode == 780 || i->opcode == 788 || i->opcode == 790 ? 0 : 4;
    if (IsCopyLikeOpcode(i->opcode)) return kOperandFormatTableCount;
    return SelectTable(i);
}

template <typename Visit>
CompilerStatus OperandFormatPass::VisitFormattedInstructions(Visit visit) {
    return VisitGraphs([&](ControlFlowGraph* graph) {
        if (!GraphHasFormattedOperands(graph)) return kStatusOk;
        CompilerStatus status = kStatusOk;
        for (uint32_t b = 0; b < graph->BlockCount() && StatusSucceeded(status); ++b) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            // Instructions a step inserts after the current one are not
            // visited again.
            for (IRPosition n = block->Begin(); n != block->End() && StatusSucceeded(status);) {
                const IRPosition next = n->next;
                status = visit(block, n);
                n = next;
            }
        }
        return status;
    });
}

CompilerStatus OperandFormatPass::AssignFromTables() {
    std::vector<uint32_t> saved;
    return VisitFormattedInstructions(
        [&](IRBlock* block, IRPosition n) { return AssignInstruction(block, n, &saved); });
}

CompilerStatus OperandFormatPass::AssignInstruction(IRBlock* block, IRPosition position,
                                                    std::vector<uint32_t>* saved) {
    IRInstruction* i = position->instruction;
    if (saved->size() < i->destinationCount) saved->resize(i->destinationCount);
    for (uint32_t d = 0; d < i->destinationCount; ++d) (*saved)[d] = i->Destination(d).Packing();
    const uint32_t table = AssignmentTable(i);
    if (table == kOperandFormatTableCount) {
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            i->Destination(d).SetPacking(3);
            i->Destination(d).SetHalf(false);
        }
        for (uint32_t s = 0; s < i->sourceCount; ++s) {
            i->Source(s).SetPacking(3);
            i->Source(s).SetHalf(false);
        }
    } else {
        tables[table].Apply(i);
    }
    CompilerStatus status = kStatusOk;
    for (uint32_t d = 0; d < i->destinationCount && StatusSucceeded(status); ++d) {
        IROperand& o = i->Destination(d);
        if ((o.flags & kPinned) == 0 || o.Packing() == (*saved)[d]) continue;
        const uint32_t type = i->GetResultDataType();
        if (type == 0) {
            o.flags = static_cast<uint8_t>(o.flags & ~kPinned);
            continue;
        }
        status = ConvertPinnedDestination(block, position, d, type, (*saved)[d]);
    }
    return status;
}

CompilerStatus OperandFormatPass::ConvertPinnedDestination(IRBlock* block, IRPosition position,
                                                           uint32_t d, uint32_t type,
                                                           uint32_t savedFormat) {
    IRInstruction* i = position->instruction;
    IROperand& o = i->Destination(d);
    uint32_t opcode = type == 0 ? 306 : MapCodeToKind16Opcode(type);
    if (opcode == 306) opcode = o.Packing() == 2 || savedFormat == 2 ? 301 : 306;
    const uint8_t width =
        i->simdWidth != 0 ? i->simdWidth : static_cast<uint8_t>(8 * o.registerCount);
    CompilerStatus result = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(result)) return result;
    IRInstruction* n = nullptr;
    result = CreateKind16Instruction(arena, opcode, width, o.registerCount, 0, &n, platform);
    if (StatusSucceeded(result)) {
        if (o.registerCount != 0) {
            // A register for each one the destination spans.
            const uint32_t fresh = TakeFreshRegister(registerLayout, o.registerCount);
            IROperand& target = n->Destination(0);
            target.value = o.value;
            target.registerCount = o.registerCount;
            target.SetPacking(static_cast<uint8_t>(savedFormat));
            target.SetHalf(false);
            IROperand& source = n->Source(0);
            source.value = fresh;
            source.registerCount = o.registerCount;
            source.flags = static_cast<uint8_t>(source.flags & ~kOperandImmediate);
            source.SetPacking(o.Packing());
            source.SetHalf(o.HasHalfFlag());
            o.value = fresh;
            o.flags = static_cast<uint8_t>(o.flags & ~kPinned);
            target.flags |= kPinned;
            target.subRegister = static_cast<uint8_t>((target.subRegister & ~kOperandSaturate) |
                                                      (o.subRegister & kOperandSaturate));
        }
        n->channelGroup = i->channelGroup;
        n->flags = static_cast<uint8_t>((n->flags & ~kInstructionFlagBit5) |
                                        (i->flags & kInstructionFlagBit5));
        IRPosition after = position;
        result = block->InsertInstructionAfter(&after, n);
    }
    const CompilerStatus registered = i->RegisterInUseDefTable(useDefTable);
    return StatusSucceeded(registered) ? result : registered;
}

CompilerStatus OperandFormatPass::HalvePackedOperands() {
    return VisitFormattedInstructions([&](IRBlock*, IRPosition n) {
        IRInstruction* i = n->instruction;
        if (i->simdWidth == 8) return kStatusOk;
        const auto halved = [](const IROperand& o) {
            return o.HasHalfFlag() && o.registerCount > 1;
        };
        bool any = false;
        for (uint32_t d = 0; d < i->destinationCount; ++d) any = any || halved(i->Destination(d));
        for (uint32_t s = 0; s < i->sourceCount; ++s) any = any || halved(i->Source(s));
        if (!any) return kStatusOk;
        CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            if (halved(i->Destination(d))) i->Destination(d).registerCount >>= 1;
        for (uint32_t s = 0; s < i->sourceCount; ++s)
            if (halved(i->Source(s))) i->Source(s).registerCount >>= 1;
        return i->RegisterInUseDefTable(useDefTable);
    });
}

CompilerStatus CreateOperandFormatPass(IRProgram* program, OperandFormatPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseOperandFormatPass(OperandFormatPass** holder) {
    ReleaseBackEndPass(holder);
}
