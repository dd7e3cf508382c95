// The early run of the operand format pass over the translators' formats.
#include <utility>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/operand_format_pass.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kPinned = kOperandImmediate;
constexpr uint8_t kInstructionFlagBit5 = 0x20;

bool Reads(const IROperand& o, uint32_t r) {
    return o.registerCount != 0 && !o.IsImmediate() && o.value == r;
}

// The conversion into the type a source reads, or 0.
uint32_t ConversionOpcode(uint32_t type) {
    switch (type) {
        case kIRTypeS32:
            return 41;
        case kIRTypeU32:
            return 42;
        case kIRTypeFloat:
            return 43;
        default:
            return 0;
    }
}

}  // namespace

bool OperandFormatPass::DescribeDestination(bool* unconstrained, uint8_t* group, uint8_t* width,
                                            IRInstruction* i, uint32_t d) const {
    const IROperand& o = i->Destination(d);
    if (o.registerCount == 0) return false;
    const uint32_t cls = i->GetDestinationRegisterClass(d, 0);
    *unconstrained = cls < 2;
    *group = 0;
    *width = i->simdWidth;
    const uint8_t spanned = static_cast<uint8_t>(8 * o.registerCount);
    switch (cls) {
        case 2:
        case 10:
            *width = spanned;
            return true;
        case 3:
            *group = 1;
            *width = 8;
            return o.registerCount == 1;
        case 4:
            *group = 2;
            *width = spanned;
            return true;
        case 5:
            *group = 3;
            *width = 8;
            return o.registerCount == 1;
        case 6:
        case 7:
        case 8:
        case 9:
            *group = static_cast<uint8_t>(cls - 6);
            *width = 8;
            return true;
        case 11:
            *group = 2;
            *width = 16;
            return o.registerCount == 2;
        default:
            return true;
    }
}

CompilerStatus OperandFormatPass::Run() {
    for (uint32_t f = FunctionCount(); f-- > 0;) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        if (graph->forwardOrder.size == 0 || !GraphHasFormattedOperands(graph)) continue;
        for (uint32_t k = graph->forwardOrder.size; k-- > 0;) {
            const uint32_t id = graph->forwardOrder.data[k];
            if (id >= graph->BlockCount() || graph->Block(id) == nullptr) continue;
            const CompilerStatus status = ResolveBlock(graph->Block(id));
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus OperandFormatPass::ResolveBlock(IRBlock* block) {
    CompilerStatus status = kStatusOk;
    for (IRPosition n = block->Begin(); n != block->End() && StatusSucceeded(status);) {
        // Conversions a step inserts go before the users, never after n.
        const IRPosition next = n->next;
        IRInstruction* i = n->instruction;
        i->block = block;
        for (uint32_t d = 0; d < i->destinationCount && StatusSucceeded(status); ++d)
            if (i->Destination(d).registerCount != 0 && i->Destination(d).Packing() != 0)
                status = ResolveDestination(d, i);
        for (uint32_t j = 0; j < i->sourceCount && StatusSucceeded(status); ++j) {
            IROperand& s = i->Source(j);
            if (s.registerCount == 0 || s.IsImmediate() || s.Packing() == 0) continue;
            IRInstruction* p = useDefTable->GetDefiningInstruction(s.value);
            if (p == nullptr) {
                s.SetHalf(false);
                s.SetPacking(0);
                continue;
            }
            for (uint32_t k = 0; k < p->AllDestinationCount(); ++k) {
                const IROperand& o = p->Destination(k);
                if (o.registerCount == 0 || o.value != s.value) continue;
                if (s.Packing() != o.Packing()) ResolveDestination(k, p);
                break;
            }
        }
        n = next;
    }
    return status;
}

CompilerStatus OperandFormatPass::ResolveDestination(uint32_t d, IRInstruction* i) {
    IROperand& o = i->Destination(d);
    if (o.registerCount == 0) return kStatusOk;
    const uint32_t r = o.value;
    const uint32_t fd = o.Packing();
    const uint32_t type = i->GetResultDataType();
    // The sources reading r, in use order.
    std::vector<std::pair<IRInstruction*, uint32_t>> readers;
    bool missingUse = false;
    for (uint32_t u = 0; u < UseCount(r); ++u) {
        IRInstruction* user = UseAt(r, u);
        if (user == nullptr) {
            missingUse = true;
            continue;
        }
        // A user listed once per source that reads r is surveyed once.
        bool seen = false;
        for (const auto& reader : readers) seen = seen || reader.first == user;
        if (seen) continue;
        for (uint32_t j = 0; j < user->sourceCount; ++j)
            if (Reads(user->Source(j), r)) readers.push_back({user, j});
    }
    uint32_t common = 0, remembered = 3, m = 2;
    bool conflict = false, differs = false, disagree = false, compared = false;
    for (const auto& [user, j] : readers) {
        const uint32_t fs = user->Source(j).Packing();
        const uint32_t c = user->GetSourceDataType(j);
        if (!conflict && c != 0) {
            if (common == 0)
                common = c;
            else if (c != common)
                conflict = true;
        }
        if (fs < m) m = fs;
        if (fs != fd) differs = true;
        if (!compared) {
            if (remembered == 3) {
                remembered = fs;
            } else if (fs != remembered) {
                disagree = true;
                compared = true;
            }
        }
    }
    if (type == 0 && (conflict || disagree)) {
        for (const auto& [user, j] : readers) {
            const CompilerStatus status = InsertSourceConversion(i, d, user, j);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }
    uint32_t set = 4;
    if ((o.flags & kPinned) == 0 && UseCount(r) != 0 && fd < m) {
        o.SetPacking(static_cast<uint8_t>(m));
        set = m;
    } else if (differs) {
        set = fd;
    }
    if (set == 4) return kStatusOk;
    for (const auto& [user, j] : readers) user->Source(j).SetPacking(static_cast<uint8_t>(set));
    for (const auto& [user, j] : readers) {
        if (user->opcode != 1036 || user->destinationCount == 0) continue;
        uint32_t least = 3;
        for (uint32_t s = 0; s < user->sourceCount; ++s)
            if (user->Source(s).Packing() < least) least = user->Source(s).Packing();
        user->Destination(0).SetPacking(static_cast<uint8_t>(least));
    }
    return missingUse ? kStatusFailed : kStatusOk;
}

CompilerStatus OperandFormatPass::InsertSourceConversion(IRInstruction* i, uint32_t d,
                                                         IRInstruction* user, uint32_t j) {
    const uint32_t opcode = ConversionOpcode(user->GetSourceDataType(j));
    if (opcode == 0) return kStatusOk;
    bool unconstrained = false;
    uint8_t group = 0, width = 0;
    if (!DescribeDestination(&unconstrained, &group, &width, i, d)) return kStatusOk;
    if (i->opcode == 1034) width = user->simdWidth;
    IROperand& source = user->Source(j);
    IRInstruction* n = nullptr;
    // The moves 41 and 42 keep an integer's low bits; a float between 32 and
    // 16 bits is converted, as the format webs' conversions do.
    const uint32_t floatOpcode =
        source.Packing() == 2 || i->Destination(d).Packing() == 2 ? 301 : 306;
    CompilerStatus status =
        opcode == 43 ? CreateKind16Instruction(arena, floatOpcode, width, source.registerCount, 0,
                                               &n, platform)
                     : CreateKind0InstructionWithImplicitRead(arena, opcode, width,
                                                              source.registerCount, 0, &n, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    // One fresh register for each register the read spans.
    const uint32_t fresh = TakeFreshRegister(registerLayout, source.registerCount);
    n->Destination(0).value = fresh;
    n->Destination(0).registerCount = source.registerCount;
    n->Destination(0).SetPacking(source.Packing());
    // The definition's write mask: a conversion that writes no channel is
    // dead to liveness, which removes it and leaves the user reading a
    // register nothing writes.
    n->Destination(0).channel = i->Destination(d).channel;
    n->Source(0).value = i->Destination(d).value;
    n->Source(0).registerCount = source.registerCount;
    n->Source(0).flags = static_cast<uint8_t>(n->Source(0).flags & ~kOperandImmediate);
    n->Source(0).SetPacking(i->Destination(d).Packing());
    n->channelGroup = group;
    n->flags = static_cast<uint8_t>(unconstrained ? n->flags | kInstructionFlagBit5
                                                  : n->flags & ~kInstructionFlagBit5);
    IRBlock* block = user->block;
    if (block == nullptr) return kStatusFailed;
    const IRPosition at = PositionOf(block, user);
    if (at == block->End()) {
        ReleaseInstructionReference(&n);
        return kStatusFailed;
    }
    status = block->InsertInstructionBefore(at, n);
    if (!StatusSucceeded(status)) return status;
    const CompilerStatus out = user->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(out)) return out;
    source.value = fresh;
    const CompilerStatus in = user->RegisterInUseDefTable(useDefTable);
    return StatusSucceeded(in) ? status : in;
}
