// IR instruction building from the size-class arena beside new/delete of the
// same records, with heap allocations counted per 1,000 instructions; and
// use-def registration and replacement with 10, 100 and 1,000 readers of one
// register (time per reader stays flat when nothing is quadratic).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "compiler/ir/ir_use_def_table.h"
#include "tests/compiler/ir/ir_test_support.h"

#if !defined(__SANITIZE_ADDRESS__)
namespace {
size_t gMallocs = 0;
}
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n) {
    ++gMallocs;
    return __libc_malloc(n);
}
#define PELO7_COUNT_MALLOCS 1
#else
namespace {
size_t gMallocs = 0;
}
#endif

namespace {

constexpr int kInstructions = 1000;

void ReportMallocs(benchmark::State& state, size_t before) {
    state.counters["mallocs_per_1000"] = benchmark::Counter(
        static_cast<double>(gMallocs - before) / static_cast<double>(state.iterations()));
    state.counters["ns_per_instruction"] = benchmark::Counter(
        static_cast<double>(kInstructions) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ArenaInstructions(benchmark::State& state) {
    DefaultArena a;
    std::vector<IRInstruction*> built(kInstructions);
    const size_t before = gMallocs;
    for (auto _ : state) {
        for (int i = 0; i < kInstructions; ++i)
            built[i] = MakeInstruction(&a.arena, 16, 334, 8, 1, 2);
        for (IRInstruction*& i : built) ReleaseInstructionReference(&i);
    }
    ReportMallocs(state, before);
}
BENCHMARK(BM_ArenaInstructions);

// The same records with their operand blocks from the heap.
void BM_NewDeleteInstructions(benchmark::State& state) {
    std::vector<TestInstruction*> built(kInstructions);
    std::vector<IROperand*> blocks(kInstructions);
    const size_t before = gMallocs;
    for (auto _ : state) {
        for (int i = 0; i < kInstructions; ++i) {
            built[i] = new TestInstruction(nullptr, 16, 8, 334);
            built[i]->destinationCount = 1;
            built[i]->sourceCount = 2;
            blocks[i] = new IROperand[built[i]->OperandCapacity()];
            built[i]->destinations = blocks[i];
            built[i]->sources = blocks[i] + 1;
            benchmark::DoNotOptimize(built[i]);
        }
        for (int i = 0; i < kInstructions; ++i) {
            built[i]->destinations = built[i]->sources = nullptr;
            delete[] blocks[i];
            delete built[i];
        }
    }
    ReportMallocs(state, before);
}
BENCHMARK(BM_NewDeleteInstructions);

void BM_UseDefManyReaders(benchmark::State& state) {
    const int readers = static_cast<int>(state.range(0));
    DefaultArena a;
    std::vector<TestInstruction*> built;
    for (int i = 0; i < readers; ++i) {
        TestInstruction* reader = MakeInstruction(&a.arena, 16, 334, 8, 1, 2);
        reader->Destination(0).value = 100 + i;
        reader->SetSourceRegister(0, 1, 0);
        reader->SetSourceRegister(1, 2, 0);
        built.push_back(reader);
    }
    // One table per compile, sized for its registers, as the IR program makes it.
    IRUseDefTable* table = nullptr;
    CreateIRUseDefTable(static_cast<uint32_t>(readers) + 128, &table);
    table->SetEnabled(true);
    for (auto _ : state) {
        for (TestInstruction* reader : built) reader->RegisterInUseDefTable(table);
        table->ReplaceAllUses(1, 3);
        table->ReplaceAllUses(3, 1);
        for (TestInstruction* reader : built) reader->UnregisterFromUseDefTable(table);
    }
    ReleaseUseDefTableReference(&table);
    state.counters["ns_per_reader"] =
        benchmark::Counter(static_cast<double>(readers) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (TestInstruction* reader : built) Release(reader);
}
BENCHMARK(BM_UseDefManyReaders)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
