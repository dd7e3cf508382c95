// The IL optimiser's per-unit steps on a generated vertex program of n
// instructions (straight-line arithmetic, counted and top-tested loops,
// ifs): building the code units alone is the baseline beside constant
// propagation, the peephole pass and loop unrolling, each after building the
// units. Figures are per instruction of the program. Call inlining runs on a
// generated shared call graph of n subroutines, each calling the next two:
// its walk enters each unit once, so the time per unit stays flat as n grows.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

ILOperand Temp(uint32_t r, uint32_t mask = 0xF) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, r), kILRegTemporary),
                           mask);
}
ILOperand TempSource(uint32_t r, uint32_t swizzle = kILIdentitySwizzle) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, r), kILRegTemporary), swizzle);
}

struct Device {
    explicit Device(int32_t clientMode = 2) {
        BackEndPlatformRecord record;
        record.platform = 16;
        record.coreFamily = 11;
        const uint8_t bytes[3] = {};
        CreateILOptimizer(clientMode, record, bytes, DefaultResourceLayoutTable(), 0, &optimizer);
    }
    ~Device() { ReleaseILOptimizer(&optimizer); }
    ILOptimizer* optimizer = nullptr;
};

class Builder {
  public:
    explicit Builder(BackEndProgram* p) : p_(p) { in_.Init(); }
    ~Builder() { in_.Destroy(); }
    void Op(uint32_t opcode, ILOperand d, std::initializer_list<ILOperand> sources,
            uint32_t token = 0) {
        in_.Reset();
        in_.SetToken(opcode | token);
        if (d != 0) in_.SetDestination(0, d);
        uint32_t s = 0;
        for (ILOperand w : sources) in_.SetSource(s++, w);
        p_->InsertILInstruction(in_);
    }
    void Imm(uint32_t opcode, ILOperand d, ILOperand a, uint32_t value, uint32_t token = 0) {
        in_.Reset();
        in_.SetToken(opcode | token);
        in_.SetDestination(0, d);
        in_.SetSource(0, a);
        in_.SetSource(1, ILWithType(ILWithIndex(kILDefaultSource, 1), kILRegImmediate));
        in_.SetSourceLiteral(1, 0, value);
        p_->InsertILInstruction(in_);
    }

  private:
    BackEndProgram* p_;
    ILInstruction in_;
};

// About n instructions: blocks of arithmetic, a top-tested loop of 4 passes
// and an if.
BackEndVertexProgram* MakeProgram(ILOptimizer* optimizer, int n) {
    BackEndVertexProgram* p = nullptr;
    CreateBackEndVertexProgram(optimizer, 3, &p);
    p->DeclareTemporaries(16);
    Builder b(p);
    for (int k = 0; k < n / 16; ++k) {
        const uint32_t r = static_cast<uint32_t>(k % 8);
        b.Op(1, Temp(r), {TempSource(r + 1)});
        b.Op(38, Temp(9), {TempSource(r), TempSource(r + 2)});
        b.Op(12, Temp(9), {TempSource(9), TempSource(r + 3)});
        b.Op(1, Temp(9), {TempSource(9)});
        b.Imm(1, Temp(10, 1), TempSource(10), 0);
        b.Op(233, 0, {});
        b.Imm(217, Temp(11, 1), TempSource(10, 0), 4, 3u << 9);
        b.Op(238, 0, {TempSource(11, 0)}, 2u << 12);
        b.Op(82, Temp(12), {TempSource(12), TempSource(r)});
        b.Imm(82, Temp(10, 1), TempSource(10, 0), 1);
        b.Op(234, 0, {});
        b.Op(227, 0, {TempSource(r, 0)}, 2u << 12);
        b.Op(82, Temp(13), {TempSource(13), TempSource(12)});
        b.Op(228, 0, {});
        b.Op(82, Temp(13), {TempSource(13), TempSource(9)});
        b.Op(229, 0, {});
    }
    b.Op(450, 0, {});
    return p;
}

enum class Step { kCodeUnits, kConstants, kPeephole, kUnroll };

void Run(benchmark::State& state, Step step) {
    Device device;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BackEndVertexProgram* p = MakeProgram(device.optimizer, n);
        for (uint32_t b = 23; b <= 31; ++b) p->GetILOptimizationOptions()->enables[b] = 1;
        state.ResumeTiming();
        device.optimizer->BuildCodeUnits(p);
        uint8_t changed = 0;
        switch (step) {
            case Step::kCodeUnits:
                break;
            case Step::kConstants:
                device.optimizer->PropagateConstants(p, 1, &changed);
                break;
            case Step::kPeephole:
                device.optimizer->FoldPeepholePatterns(p);
                break;
            case Step::kUnroll:
                device.optimizer->UnrollLoops(p, 200, 1u << 20, 1, 1, 4, &changed);
                break;
        }
        benchmark::DoNotOptimize(changed);
        state.PauseTiming();
        ReleaseBackEndVertexProgram(&p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_CodeUnitsBaseline(benchmark::State& s) {
    Run(s, Step::kCodeUnits);
}
void BM_ConstantPropagation(benchmark::State& s) {
    Run(s, Step::kConstants);
}
void BM_PeepholePatterns(benchmark::State& s) {
    Run(s, Step::kPeephole);
}
void BM_LoopUnrolling(benchmark::State& s) {
    Run(s, Step::kUnroll);
}

// The main body calls subroutine 1; subroutine k does 20 instructions of
// arithmetic and calls k + 1 and k + 2 (when they exist): about 1.6^n paths
// through n units. The bodies together exceed the budget, so only the units
// called once are copied.
BackEndVertexProgram* MakeSharedCallGraph(ILOptimizer* optimizer, uint32_t n) {
    BackEndVertexProgram* p = nullptr;
    CreateBackEndVertexProgram(optimizer, 3, &p);
    p->DeclareTemporaries(4);
    Builder b(p);
    auto token = [&](uint32_t opcode, uint32_t target) {
        ILInstruction in;
        in.Init();
        in.SetToken(opcode);
        in.SetTargetNumber(target);
        p->InsertILInstruction(in);
        in.Destroy();
    };
    token(240, 1);
    b.Op(450, 0, {});
    for (uint32_t k = 1; k <= n; ++k) {
        token(242, k);
        for (uint32_t i = 0; i < 10; ++i) {
            b.Op(12, Temp(1), {TempSource(1), TempSource(2)});
            b.Op(38, Temp(2), {TempSource(1), TempSource(3)});
        }
        for (uint32_t c = k + 1; c <= k + 2 && c <= n; ++c) token(240, c);
        token(243, 0);
    }
    return p;
}

// Inlining within the instruction budget (client mode 1): the copies stay few
// and the walk over the units is what grows with n.
void BM_CallInliningSharedGraph(benchmark::State& state) {
    Device device(1);
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BackEndVertexProgram* p = MakeSharedCallGraph(device.optimizer, n);
        device.optimizer->BuildCodeUnits(p);
        device.optimizer->BuildCallGraph(p);
        state.ResumeTiming();
        benchmark::DoNotOptimize(device.optimizer->InlineCalls(p, 512, 4));
        state.PauseTiming();
        ReleaseBackEndVertexProgram(&p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

BENCHMARK(BM_CodeUnitsBaseline)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ConstantPropagation)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PeepholePatterns)->Arg(1000)->Arg(10000);
BENCHMARK(BM_LoopUnrolling)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CallInliningSharedGraph)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(1024)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
