#include "compiler/regalloc/node_banks.h"

#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/interference_graph.h"

namespace {

struct PairRow {
    uint8_t kind;
    uint32_t opcode;
    uint8_t first;
};

// Instructions whose two sources are read in one cycle.
constexpr PairRow kPairedSources[] = {
    {8, 180, 0},  {8, 218, 0},  {8, 206, 1},  {8, 238, 1},  {8, 239, 1},  {8, 242, 2},
    {16, 363, 0}, {16, 581, 0}, {16, 705, 0}, {16, 422, 1}, {16, 617, 1}, {16, 618, 1},
    {16, 623, 2},
};

// The pair of registers the instruction reads together, when it counts.
bool QualifyingPair(const IRInstruction* i, uint32_t fixedCount, uint32_t* x, uint32_t* y) {
    uint32_t a, b;
    if (!FindPairedSources(i, &a, &b)) return false;
    if (b >= i->sourceCount) return false;
    const IROperand& p = i->Source(a);
    const IROperand& q = i->Source(b);
    if (p.registerCount == 0 || q.registerCount == 0 || p.IsImmediate() || q.IsImmediate())
        return false;
    if (p.value == q.value) return false;
    if (p.value < fixedCount && q.value < fixedCount) return false;
    *x = p.value;
    *y = q.value;
    return true;
}

template <typename F>
void ForEachPair(const ControlFlowGraph* graph, uint32_t fixedCount, F&& f) {
    for (uint32_t bi = graph->BlockCount(); bi-- > 0;) {
        IRBlock* block = graph->Block(bi);
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
            uint32_t x, y;
            if (QualifyingPair(n->instruction, fixedCount, &x, &y)) f(x, y);
        }
    }
}

}  // namespace

bool FindPairedSources(const IRInstruction* instruction, uint32_t* a, uint32_t* b) {
    for (const PairRow& row : kPairedSources) {
        if (row.kind == instruction->kindId && row.opcode == instruction->opcode) {
            *a = row.first;
            *b = row.first + 1u;
            return true;
        }
    }
    return false;
}

CompilerStatus BuildSourcePairGraph(SourcePairGraph* pairs, const RegisterLayout* layout,
                                    const ControlFlowGraph* graph, uint32_t registerCount) {
    const uint32_t fixedCount = layout->fixedRegisterCount;
    try {
        std::vector<uint32_t> counters(registerCount);
        const auto grow = [&](uint32_t r) {
            if (r >= counters.size()) counters.resize(size_t{r} + 1);
        };
        ForEachPair(graph, fixedCount, [&](uint32_t x, uint32_t y) {
            grow(x);
            grow(y);
            ++counters[x];
            ++counters[y];
        });
        std::vector<uint32_t> low, high;
        for (uint32_t r = static_cast<uint32_t>(counters.size()); r-- > 0;) {
            if (counters[r] == 0) continue;
            (counters[r] >= 4 ? high : low).push_back(r);
        }
        if (low.empty() && high.empty()) return kStatusOk;
        std::vector<uint32_t> offsets(counters.size());
        uint32_t total = 0;
        for (const std::vector<uint32_t>* group : {&low, &high})
            for (uint32_t r : *group) {
                offsets[r] = total;
                total += counters[r];
                pairs->entryRegisters.push_back(r);
                pairs->entryDegrees.push_back(counters[r]);
            }
        pairs->entryCount = static_cast<uint32_t>(pairs->entryRegisters.size());
        pairs->adjacencyTotal = total;
        pairs->adjacency.assign(total, 0);
        ForEachPair(graph, fixedCount, [&](uint32_t x, uint32_t y) {
            pairs->adjacency[offsets[x]++] = y;
            pairs->adjacency[offsets[y]++] = x;
        });
    } catch (const std::bad_alloc&) {
        *pairs = SourcePairGraph();
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus AssignNodeBanks(IRProgram* program, const RegisterLayout* layout,
                               BackEndProgram*, InterferenceGraph* graph, uint32_t unit,
                               CompilerPlatformRecord) {
    const uint32_t fixedCount = layout->fixedRegisterCount;
    for (uint32_t f = program->FunctionCount(); f-- > 0;) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        SourcePairGraph pairs;
        const CompilerStatus status =
            BuildSourcePairGraph(&pairs, layout, function->graph, graph->registerCount);
        if (!StatusSucceeded(status)) return status;
        for (uint32_t g = 0; g < graph->groups.count; ++g) {
            RegisterGroup* node = graph->Group(g);
            if (node == nullptr) continue;
            node->allocatorByte = node->firstRegister < fixedCount
                             ? static_cast<uint8_t>(RegisterBank(node->firstRegister, unit))
                             : 255;
        }
        uint32_t usage[4] = {0, 0, 0, 0};
        uint32_t cursor = pairs.adjacencyTotal;
        for (uint32_t e = pairs.entryCount; e-- > 0;) {
            const uint32_t degree = pairs.entryDegrees[e];
            cursor -= degree;
            const uint32_t r = pairs.entryRegisters[e];
            if (r >= graph->registerCount) continue;
            RegisterGroup* node = graph->Group(graph->GroupOf(r));
            if (node == nullptr || node->firstRegister < fixedCount || node->allocatorByte != 255)
                continue;
            uint32_t bestBank = 0, bestCost = 0;
            for (uint32_t u = 0; u < 4; ++u) {
                const uint32_t d = node->length % 2 == 1 ? u : u ^ 1;
                uint32_t cost = 0;
                for (uint32_t k = degree; k-- > 0;) {
                    const uint32_t q = pairs.adjacency[cursor + k];
                    RegisterGroup* partner = q < graph->registerCount ? graph->Group(graph->GroupOf(q)) : nullptr;
                    uint32_t b = partner == nullptr ? 255 : partner->allocatorByte;
                    if (b != 255 && ((q - partner->firstRegister) & 1) != 0) b ^= 1;
                    if ((u < 2) == (b < 2)) cost += 1;
                    if ((d & 1) == (b & 1)) cost += 1;
                    if (d == b) cost += 3;
                }
                if (u == 0 || cost < bestCost || (cost == bestCost && usage[u] < usage[bestBank])) {
                    bestBank = u;
                    bestCost = cost;
                }
                if (cost == 0 && usage[u] == 0) break;
            }
            node->allocatorByte = static_cast<uint8_t>(bestBank);
            for (uint32_t k = 0; k < node->length; ++k) ++usage[(k & 1) == 0 ? bestBank : bestBank ^ 1];
        }
    }
    return kStatusOk;
}
