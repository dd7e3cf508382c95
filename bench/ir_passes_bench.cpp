// Liveness along the block order and along the region tree, and region
// analysis, on generated programs of about 1k, 10k and 100k instructions
// (sequences of two-deep loop nests with a diamond inside) and on a chain of
// 30 diamonds, beside a plain walk over every instruction.
#include <benchmark/benchmark.h>

#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/region/region_analysis.h"
#include "tests/support/ir_program_kit.h"

namespace {

using Kit = ir_kit::ProgramKit;
using ir_kit::Reg;

constexpr uint32_t kRegisters = 256;
constexpr uint32_t kPerBlock = 8;

class Generator {
  public:
    explicit Generator(Kit& kit) : kit(kit) {}

    IRBlock* Block() {
        IRBlock* b = kit.NewBlock();
        for (uint32_t k = 0; k < kPerBlock; ++k) {
            const uint32_t d = Next() % kRegisters, x = Next() % kRegisters, y = Next() % kRegisters;
            kit.Op(b, ir_kit::kIntegerAdd, Reg{d}, Reg{x}, Reg{y});
        }
        return b;
    }
    IRBlock* Test() {
        IRBlock* b = Block();
        kit.Branch(b, Next() % kRegisters);
        return b;
    }
    // pre -> outer header (test) -> inner pre -> inner header (test) ->
    // diamond -> back to the inner header; inner exit -> outer latch.
    IRBlock* LoopNest(IRBlock* from) {
        IRBlock* pre = Block();
        Kit::Edge(from, pre);
        IRBlock* outer = Test();
        Kit::Edge(pre, outer);
        IRBlock* innerPre = Block();
        Kit::Edge(outer, innerPre);
        IRBlock* inner = Test();
        Kit::Edge(innerPre, inner);
        IRBlock* condition = Test();
        IRBlock* left = Block();
        IRBlock* right = Block();
        IRBlock* join = Block();
        Kit::Edge(inner, condition);
        Kit::Edge(condition, left);
        Kit::Edge(condition, right);
        Kit::Edge(left, join);
        Kit::Edge(right, join);
        Kit::Edge(join, inner);
        IRBlock* innerExit = Block();
        Kit::Edge(inner, innerExit);
        Kit::Edge(innerExit, outer);
        IRBlock* exit = Block();
        Kit::Edge(outer, exit);
        return exit;
    }
    IRBlock* Diamond(IRBlock* from) {
        IRBlock* c = Test();
        Kit::Edge(from, c);
        IRBlock* l = Block();
        IRBlock* r = Block();
        IRBlock* j = Block();
        Kit::Edge(c, l);
        Kit::Edge(c, r);
        Kit::Edge(l, j);
        Kit::Edge(r, j);
        return j;
    }

  private:
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    Kit& kit;
    uint32_t state = 12345;
};

// Builds a program of about `instructions` instructions (loop nests) or a
// chain of `diamonds` diamonds.
void Build(Kit& kit, uint32_t instructions, uint32_t diamonds) {
    Generator g(kit);
    IRBlock* last = g.Block();
    if (diamonds != 0) {
        for (uint32_t i = 0; i < diamonds; ++i) last = g.Diamond(last);
    } else {
        const uint32_t perNest = 10 * kPerBlock;
        for (uint32_t i = 0; i * perNest < instructions; ++i) last = g.LoopNest(last);
    }
    IRBlock* exit = g.Block();
    Kit::Edge(last, exit);
    kit.Store(exit, Reg{1});
    kit.Finish();
}

uint32_t CountInstructions(Kit& kit) {
    uint32_t n = 0;
    ControlFlowGraph* g = kit.Graph();
    for (uint32_t i = 0; i < g->BlockCount(); ++i) n += g->Block(i)->InstructionCount();
    return n;
}

void RunLiveness(Kit& kit, bool regions) {
    DataFlowAnalysisPass* pass = nullptr;
    CreateDataFlowAnalysisPass(kit.program, 0, &pass);
    DataFlowRunArguments a;
    a.registerCount = kRegisters;
    a.liveness = 1;
    a.regionWalk = regions ? 1 : 0;
    if (!StatusSucceeded(pass->Run(a))) std::abort();
    ReleaseDataFlowAnalysisPass(&pass);
}

void SetCounters(benchmark::State& state, Kit& kit) {
    const uint32_t n = CountInstructions(kit);
    state.counters["instructions"] = n;
    state.counters["ns_per_instruction"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

void BM_WalkBaseline(benchmark::State& state) {
    Kit kit;
    Build(kit, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    ControlFlowGraph* g = kit.Graph();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < g->BlockCount(); ++i) {
            IRBlock* b = g->Block(i);
            for (IRPosition n = b->Begin(); n != b->End(); n = n->next)
                sum += n->instruction->Destination(0).value + n->instruction->Source(0).value;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetCounters(state, kit);
}

void BM_BlockOrderLiveness(benchmark::State& state) {
    Kit kit;
    Build(kit, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    for (auto _ : state) RunLiveness(kit, false);
    SetCounters(state, kit);
}

void BM_RegionAnalysis(benchmark::State& state) {
    Kit kit;
    Build(kit, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    for (auto _ : state) {
        if (!StatusSucceeded(RebuildGraphRegions(kit.Graph()))) std::abort();
        if (!GraphRegions(kit.Graph())->fullyReduced) std::abort();
    }
    SetCounters(state, kit);
}

void BM_RegionLiveness(benchmark::State& state) {
    Kit kit;
    Build(kit, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    RebuildGraphRegions(kit.Graph());
    for (auto _ : state) RunLiveness(kit, true);
    SetCounters(state, kit);
}

#define SIZES Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Args({0, 30})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WalkBaseline)->SIZES;
BENCHMARK(BM_BlockOrderLiveness)->SIZES;
BENCHMARK(BM_RegionAnalysis)->SIZES;
BENCHMARK(BM_RegionLiveness)->SIZES;

}  // namespace

BENCHMARK_MAIN();
