// Kernels compiled through the real compile drivers, with the device's own
// passes and register allocators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compute_compile_driver.h"
#include "compiler/backend/fragment_compile_driver.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/backend/vertex_compile_driver.h"
#include "compiler/il/il_operand.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_instruction_reader.h"
#include "compiler/passes/built_pass_table.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/eu_kernel_run.h"
#include "tests/compiler/backend/real_compiles.h"
#include "tests/support/live_heap_bytes.h"

namespace {

using driver_test::TestDevice;

std::vector<uint8_t> Flat(ChunkedBuffer* b) {
    const uint8_t* p = b->Flatten();
    return std::vector<uint8_t>(p, p + b->TotalLength());
}

using eu_run::ForEachInstruction;
using eu_run::ForEachInstructionAt;
using eu_run::RunKernel;
using eu_run::RunKernelsInterleaved;

// The highest general register any instruction of the code names, plus one.
uint32_t GeneralRegisterEnd(uint32_t family, const std::vector<uint8_t>& code) {
    uint32_t end = 0;
    ForEachInstruction(family, code, [&end](NativeInstructionReader* r) {
        if (r->GetDestinationRegisterFile() == kFileGeneral)
            end = std::max(end, r->GetDestinationRegister() + 1);
        for (uint32_t s = 0; s < 2; ++s)
            if (r->GetSourceRegisterFile(s) == kFileGeneral)
                end = std::max(end, r->GetSourceRegister(s) + 1);
    });
    return end;
}

uint32_t CountOpcode(uint32_t family, const std::vector<uint8_t>& code, uint32_t opcode) {
    uint32_t count = 0;
    ForEachInstruction(family, code,
                       [&](NativeInstructionReader* r) { count += r->Opcode() == opcode ? 1 : 0; });
    return count;
}

TEST(EndToEnd, TheDeviceInstallsTheBuiltPasses) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        TestDevice device(family);
        EXPECT_EQ(device.InstalledPasses(), &BuiltPassTable()) << family;
    }
}

TEST(EndToEnd, RealCompilesAllocateWithinTheBudget) {
    struct Case {
        uint32_t family;
        CompileDriver* (*compile)(TestDevice&, uint32_t*);
        void (*release)(CompileDriver**);
    };
    const Case cases[] = {{9, driver_test::CompileVertexMove, ReleaseVertexCompileDriver},
                          {10, driver_test::CompileVertexMove, ReleaseVertexCompileDriver},
                          {11, driver_test::CompileVertexMove, ReleaseVertexCompileDriver},
                          {12, driver_test::CompileVertexMove, ReleaseVertexCompileDriver},
                          {9, driver_test::CompileEmptyCompute, ReleaseComputeCompileDriver},
                          {11, driver_test::CompileEmptyCompute, ReleaseComputeCompileDriver},
                          {12, driver_test::CompileEmptyCompute, ReleaseComputeCompileDriver}};
    for (const Case& c : cases) {
        TestDevice device(c.family);
        uint32_t status = 0;
        CompileDriver* driver = c.compile(device, &status);
        ASSERT_EQ(status, kStatusOk) << c.family;
        const uint32_t budget = device.Limits()[kLimitRegisterBudget];
        EXPECT_LE(driver->allocatedRegisterCount, budget) << c.family;
        EXPECT_LE(GeneralRegisterEnd(c.family, Flat(driver->GetCodeBuffer())), budget) << c.family;
        c.release(&driver);
    }
}

}  // namespace

namespace {

using driver_test::ILStep;
using driver_test::Vec4Words;

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

ILStep::Operand In(uint32_t i, uint32_t swizzle = kILIdentitySwizzle) {
    return {kILRegInput, i, swizzle};
}
ILStep::Operand Temp(uint32_t i, uint32_t selects = kILIdentitySwizzle) {
    return {kILRegTemporary, i, selects};
}
ILStep::Operand Out(uint32_t i, uint32_t mask = 0xF) {
    return {kILRegOutput, i, mask};
}

// The IL leaves the bits of a NaN open (the IL interpreter gives the host's
// NaN, the device one of its own): the words got with each NaN that the
// expected words hold at the same place replaced by that NaN.
Vec4Words NaNsAlike(Vec4Words got, const Vec4Words& expected) {
    auto isNaN = [](uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x7FFFFFu); };
    for (uint32_t k = 0; k < 4; ++k)
        if (isNaN(got[k]) && isNaN(expected[k])) got[k] = expected[k];
    return got;
}

// Vertex programs compiled for families 9 to 12 give on the EU interpreter
// what the IL interpreter gives for each of the two vertices of a thread.
// The thread header names the vertices' entries 1 and 2 (dwords 0 and 1); an
// entry holds the two vertex header registers, then the outputs in order.
TEST(EndToEnd, VertexProgramsMatchTheILInterpreter) {
    constexpr uint32_t kAdd = 12, kMultiply = 38, kMove = 1;
    constexpr uint32_t kRoundEven = 44, kFloor = 45, kCeiling = 46, kTruncate = 47;
    constexpr uint32_t kOpRoundUp = 0x44;
    struct Case {
        const char* name;
        uint32_t inputs, outputs;
        std::vector<ILStep> steps;
        // A native opcode the code must hold (0: none).
        uint32_t opcode = 0;
    };
    // A long chain over eight temporaries: more values than registers stay
    // live, so the allocation reaches across the register file.
    std::vector<ILStep> chain = {{kMove, {kILRegTemporary, 0, 0xF}, {In(0)}},
                                 {kMove, {kILRegTemporary, 1, 0xF}, {In(1, 0x1B)}}};
    for (uint32_t k = 2; k < 200; ++k)
        chain.push_back({k % 2 != 0 ? kMultiply : kAdd,
                         {kILRegTemporary, k % 8, 0xF},
                         {Temp((k + 7) % 8), Temp((k + 6) % 8, k % 3 == 0 ? 0x93u : 0xE4u)}});
    chain.push_back({kMove, Out(0), {Temp(199 % 8)}});
    const Case cases[] = {
        {"move", 1, 1, {{kMove, Out(0), {In(0)}}}},
        {"arithmetic and swizzles",
         2,
         2,
         {{kAdd, {kILRegTemporary, 0, 0xF}, {In(0), In(1)}},
          {kMultiply, Out(0), {Temp(0), In(0, 0x1B)}},
          {kMove, Out(1), {In(1, 0x50)}}}},
        {"multiply-add",
         2,
         1,
         {{kMultiply, {kILRegTemporary, 0, 0xF}, {In(0, 0x1B), In(1)}},
          {kAdd, Out(0), {Temp(0), In(1, 0x50)}}},
         kOpMultiplyAdd},
        {"long chain", 2, 1, chain},
        // The temporary keeps z and w of the copied input while the input
        // is read again afterwards.
        {"partial write over a copied input",
         2,
         1,
         {{kMove, {kILRegTemporary, 0, 0xF}, {In(1)}},
          {kAdd, {kILRegTemporary, 0, 0x3}, {In(0), In(0)}},
          {kAdd, Out(0), {Temp(0), In(1, 0x1B)}}}},
        {"partial writes",
         1,
         1,
         {{kMove, Out(0, 0x5), {In(0, 0x1B)}}, {kAdd, Out(0, 0xA), {In(0), In(0)}}}},
        // The inputs hold halves of both signs, so ties and the direction
        // of each rounding show.
        {"floor", 1, 1, {{kFloor, Out(0), {In(0)}}}, kOpRoundDown},
        {"round to even", 1, 1, {{kRoundEven, Out(0), {In(0, 0x1B)}}}, kOpRoundEven},
        {"ceiling", 1, 1, {{kCeiling, Out(0), {In(0)}}}, kOpRoundUp},
        {"truncate", 1, 1, {{kTruncate, Out(0), {In(0)}}}, kOpRoundZero},
        // Input 0 is declared but never read; the shader-input marker
        // stands for all three.
        {"an unread input",
         3,
         2,
         {{kAdd, Out(0), {In(1), In(2, 0x1B)}}, {kMove, Out(1), {In(2, 0x55)}}}},
        {"roundings feeding arithmetic",
         2,
         2,
         {{kFloor, {kILRegTemporary, 0, 0xF}, {In(0)}},
          {kCeiling, {kILRegTemporary, 1, 0xF}, {In(1, 0x1B)}},
          {kAdd, Out(0), {Temp(0), Temp(1)}},
          {kFloor, Out(0, 0x5), {In(1)}},
          {kTruncate, {kILRegTemporary, 2, 0xF}, {In(1)}},
          {kRoundEven, {kILRegTemporary, 3, 0xF}, {In(0, 0x50)}},
          {kMultiply, Out(1), {Temp(2), Temp(3)}}}},
    };
    const float values[2][3][4] = {
        {{1.5f, 2.5f, -3.0f, 4.0f}, {0.25f, -1.75f, 8.5f, 3.0f}, {-7.5f, 0.75f, 6.0f, -1.25f}},
        {{5.0f, -6.5f, 7.0f, 8.25f}, {-2.5f, 9.75f, 0.5f, -4.0f}, {3.5f, -0.5f, -9.0f, 2.75f}}};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            TestDevice device(family);
            uint32_t status = 0;
            CompileDriver* driver =
                driver_test::CompileVertexSteps(device, c.inputs, c.outputs, c.steps, &status);
            ASSERT_EQ(status, kStatusOk) << c.name << " " << family;
            const uint32_t first =
                static_cast<VertexCompileDriver*>(driver)->GetDispatchStartRegister();
            if (c.opcode != 0) {
                EXPECT_GE(CountOpcode(family, Flat(driver->GetCodeBuffer()), c.opcode), 1u)
                    << c.name;
            }
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.Write<uint32_t>(0, 0, 1);
            eu.Write<uint32_t>(0, 1, 2);
            for (uint32_t v = 0; v < 2; ++v)
                for (uint32_t i = 0; i < c.inputs; ++i)
                    for (uint32_t k = 0; k < 4; ++k)
                        eu.Write<float>(first + i, 4 * v + k, values[v][i][k]);
            ASSERT_TRUE(RunKernel(family, Flat(driver->GetCodeBuffer()), &eu))
                << c.name << " " << family << ": " << eu.Error();
            EXPECT_TRUE(eu.Ended()) << c.name;
            for (uint32_t v = 0; v < 2; ++v) {
                std::map<uint32_t, Vec4Words> inputs, expected;
                for (uint32_t i = 0; i < c.inputs; ++i)
                    for (uint32_t k = 0; k < 4; ++k) inputs[i][k] = Bits(values[v][i][k]);
                std::string error;
                ASSERT_TRUE(driver_test::InterpretSteps(c.steps, inputs, &expected, &error))
                    << error;
                const std::vector<uint8_t>& entry = eu.Entries()[1 + v];
                ASSERT_GE(entry.size(), 16 * (2 + c.outputs)) << c.name << " " << family;
                for (uint32_t o = 0; o < c.outputs; ++o) {
                    Vec4Words got{};
                    memcpy(got.data(), entry.data() + 16 * (2 + o), 16);
                    EXPECT_EQ(NaNsAlike(got, expected[o]), expected[o])
                        << c.name << " family " << family << " vertex " << v << " output " << o;
                }
            }
            ReleaseVertexCompileDriver(&driver);
        }
    }
}

// The kernels of the widths a fragment compile accepted, SIMD8 first.
struct FragmentKernel {
    uint32_t channels;
    std::vector<uint8_t> code;
};
std::vector<FragmentKernel> AcceptedKernels(FragmentCompileDriver* fragment) {
    const std::vector<uint8_t> code = Flat(fragment->GetCodeBuffer());
    const struct {
        uint8_t accepted;
        uint32_t offset, end, channels;
    } variants[] = {
        {fragment->GetSimd8Accepted(), fragment->GetSimd8Offset(), fragment->GetSimd16Offset(), 8},
        {fragment->GetSimd16Accepted(), fragment->GetSimd16Offset(), fragment->GetSimd32Offset(),
         16},
    };
    std::vector<FragmentKernel> kernels;
    for (const auto& v : variants) {
        if (!v.accepted) continue;
        EXPECT_LE(v.end, code.size());
        if (v.end <= code.size())
            kernels.push_back({v.channels, {code.begin() + v.offset, code.begin() + v.end}});
    }
    return kernels;
}

// A fragment program with interpolated input 0 and colour output 0 (and
// what `declare` declares) whose body is steps, compiled through the
// fragment driver: its accepted kernels, none when it does not compile.
std::vector<FragmentKernel> CompileFragment(
    TestDevice& device, const std::vector<ILStep>& steps,
    const std::function<void(BackEndFragmentProgram*)>& declare = {},
    const FragmentTranslationKey& key = {}) {
    BackEndFragmentProgram* program = device.NewFragment();
    program->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
    program->DeclareOutput(0, 13, 0, 0xF);
    if (declare) declare(program);
    if (!steps.empty()) driver_test::AppendSteps(program, steps);
    if ((driver_test::RunOptimizer(program) & 1) != 1u) {
        ADD_FAILURE() << "the optimizer rejects the program";
        return {};
    }
    CompileDriver* driver = nullptr;
    const CompilerStatus status =
        CreateFragmentCompileDriver(device.Context(), device.Limits(), program, 0,
                                    kFragmentDispatchAny, &key, device.Platform(), &driver);
    EXPECT_EQ(status, kStatusOk);
    std::vector<FragmentKernel> kernels;
    if (status == kStatusOk) kernels = AcceptedKernels(static_cast<FragmentCompileDriver*>(driver));
    ReleaseFragmentCompileDriver(&driver);
    return kernels;
}

// A fragment program of n IL instructions (a chain of multiplies and adds
// over eight temporaries from input 0 to output 0) compiled through the
// fragment driver and released with its program: the code's bytes.
std::vector<uint8_t> CompileChainAndRelease(TestDevice& device, uint32_t n) {
    constexpr uint32_t kAdd = 12, kMultiply = 38, kMove = 1;
    std::vector<ILStep> steps = {{kMove, {kILRegTemporary, 0, 0xF}, {In(0)}},
                                 {kMove, {kILRegTemporary, 1, 0xF}, {In(0, 0x1B)}}};
    for (uint32_t k = 2; k + 2 < n; ++k)
        steps.push_back({k % 2 != 0 ? kMultiply : kAdd,
                         {kILRegTemporary, k % 8, 0xF},
                         {Temp((k + 7) % 8), Temp((k + 6) % 8)}});
    steps.push_back({kMove, Out(0), {Temp((n - 3) % 8)}});
    steps.push_back({450, {kILRegTemporary, 0, 0}, {}});
    BackEndFragmentProgram* program = nullptr;
    CreateBackEndFragmentProgram(device.Optimizer(), 3, &program);
    if (program == nullptr) return {};
    program->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
    program->DeclareOutput(0, 13, 0, 0xF);
    program->DeclareTemporaries(8);
    driver_test::AppendSteps(program, steps);
    std::vector<uint8_t> code;
    if ((driver_test::RunOptimizer(program) & 1) == 1u) {
        CompileDriver* driver = nullptr;
        const FragmentTranslationKey key{};
        if (CreateFragmentCompileDriver(device.Context(), device.Limits(), program, 0,
                                        kFragmentDispatchAny, &key, device.Platform(),
                                        &driver) == kStatusOk)
            code = Flat(driver->GetCodeBuffer());
        ReleaseFragmentCompileDriver(&driver);
    }
    ReleaseBackEndFragmentProgram(&program);
    return code;
}

// The compiles of a device keep their arenas' chunks for the next ones: a
// small compile after a large one holds no more than the bound beyond what
// a small compile leaves on its own, its code is the code of the same
// program on a fresh device, and the chunks go with the device.
TEST(EndToEnd, KeptArenaChunksStayBoundedAndLeaveTheCodeAsItIs) {
    for (uint32_t family : {9u, 12u}) {
        SCOPED_TRACE(family);
        std::vector<uint8_t> fresh;
        {
            TestDevice device(family);
            fresh = CompileChainAndRelease(device, 256);
        }
        ASSERT_FALSE(fresh.empty());
        const long long base = LiveHeapBytes();
        {
            TestDevice device(family);
            const IRArenaChunkKeeper& keeper = device.Optimizer()->arenaChunks;
            ASSERT_EQ(device.Context()->arenaChunks, &keeper);
            const long long start = LiveHeapBytes();
            EXPECT_EQ(CompileChainAndRelease(device, 256), fresh);
            const uint64_t keptSmall = keeper.Bytes();
            EXPECT_GT(keptSmall, 0u);
            // What a small compile leaves beyond the chunks kept.
            const long long smallResidue = LiveHeapBytes() - start - static_cast<long long>(keptSmall);
            const std::vector<uint8_t> large = CompileChainAndRelease(device, 2048);
            EXPECT_GT(large.size(), fresh.size());
            EXPECT_GE(keeper.Bytes(), keptSmall);
            EXPECT_LE(keeper.Bytes(), kArenaKeptChunkBytes);
            const long long afterLarge = LiveHeapBytes();
            EXPECT_EQ(CompileChainAndRelease(device, 256), fresh);
            EXPECT_LE(keeper.Bytes(), kArenaKeptChunkBytes);
            const long long afterSmall = LiveHeapBytes();
            if (base >= 0) {
                // A margin for the heap's own rounding of the tables a
                // compile grows.
                const long long margin = 256 * 1024;
                const long long bound = static_cast<long long>(kArenaKeptChunkBytes);
                EXPECT_LE(afterLarge - start, bound + smallResidue + margin);
                EXPECT_LE(afterSmall - start, bound + smallResidue + margin);
            }
        }
        // The device's end frees what its compiles kept.
        if (base >= 0) {
            EXPECT_LE(LiveHeapBytes() - base, 64 * 1024);
        }
    }
}

// A fragment program compiled through the fragment driver for families 9
// to 12 runs every accepted width on the EU interpreter: each pixel of the
// thread gets the colour outputs' start value (0, 0, 0, 1) in one
// render-target write that ends the thread.
// A program without instructions still gets its prologue and epilogue: one
// render-target write that ends the thread (its colour is undefined).
TEST(EndToEnd, FragmentKernelsWriteTheirRenderTarget) {
    for (const bool empty : {false, true})
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            SCOPED_TRACE(empty ? "without instructions" : "ending at once");
            TestDevice device(family);
            // The body ends the program at once (IL 450).
            std::vector<ILStep> body;
            if (!empty) body.push_back({450, {kILRegTemporary, 0, 0}, {}});
            const std::vector<FragmentKernel> kernels = CompileFragment(device, body);
            ASSERT_FALSE(kernels.empty()) << family;
            ASSERT_EQ(kernels[0].channels, 8u) << family;
            for (const auto& [channels, kernel] : kernels) {
                EuInterpreter eu(static_cast<int32_t>(family));
                const uint32_t lit = channels == 8 ? 0xffu : 0xffffu;
                ASSERT_TRUE(RunKernel(family, kernel, &eu, lit))
                    << family << " SIMD" << channels << ": " << eu.Error();
                EXPECT_TRUE(eu.Ended()) << family;
                ASSERT_EQ(eu.RenderTargetWrites().size(), 1u) << family << " SIMD" << channels;
                const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
                EXPECT_TRUE(w.last) << family;
                // Output 0 goes to the default rows' render-target entry.
                EXPECT_EQ(w.binding, 32u) << family;
                EXPECT_EQ(w.channels, channels) << family;
                EXPECT_EQ(w.enabled, lit) << family;
                if (empty) continue;
                const Vec4Words expected = {Bits(0), Bits(0), Bits(0), Bits(1)};
                for (uint32_t ch = 0; ch < channels; ++ch)
                    for (uint32_t c = 0; c < 4; ++c)
                        EXPECT_EQ(w.colour[c][ch], expected[c])
                            << family << " SIMD" << channels << " channel " << ch << " component "
                            << c;
            }
        }
}

// Compute kernels compiled through the compute driver for families 9 to 12
// end their thread with the spawner's message on the EU interpreter, also
// when the program has no instructions at all; the message sends the
// thread header.
TEST(EndToEnd, ComputeKernelsEndTheirThread) {
    constexpr uint32_t kEnd = 450;
    for (const bool empty : {false, true})
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            SCOPED_TRACE(empty ? "without instructions" : "ending at once");
            TestDevice device(family);
            uint32_t status = 0;
            CompileDriver* driver = driver_test::CompileComputeSteps(
                device,
                empty ? std::vector<ILStep>{}
                      : std::vector<ILStep>{{kEnd, {kILRegTemporary, 0, 0}, {}}},
                &status);
            ASSERT_EQ(status, kStatusOk) << family;
            const uint32_t width = static_cast<ComputeCompileDriver*>(driver)->GetChosenWidth();
            ASSERT_TRUE(width == 8 || width == 16 || width == 32) << family;
            EuInterpreter eu(static_cast<int32_t>(family));
            // A header of distinct dwords, which the end of the thread sends
            // back as it is.
            for (uint32_t k = 0; k < 8; ++k) eu.Write<uint32_t>(0, k, 0x100u + k);
            ASSERT_TRUE(RunKernel(family, Flat(driver->GetCodeBuffer()), &eu,
                                  width == 32 ? 0xffffffffu : (1u << width) - 1))
                << family << ": " << eu.Error();
            EXPECT_TRUE(eu.Ended()) << family;
            ReleaseComputeCompileDriver(&driver);
        }
}

// A work-group barrier (IL 360, barrier code 3) of a group of 64
// invocations, more than one hardware thread, sends the gateway the
// header that the translator built from the thread's header dword 2: the
// barrier id of bits 27:24 (and bit 31 on family 12), every other bit
// cleared, so the count the group was dispatched with holds. The header
// is whole also when the thread's channel 2 is not enabled.
TEST(EndToEnd, ComputeBarrierSendsTheThreadsBarrierId) {
    constexpr uint32_t kBarrier = 360, kEnd = 450, kThreadHeader = 0xa5c3f1e7u;
    for (const bool partial : {false, true})
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            SCOPED_TRACE(testing::Message() << family << (partial ? " channels 0 and 1" : ""));
            TestDevice device(family);
            uint32_t status = 0;
            CompileDriver* driver =
                driver_test::CompileComputeSteps(device,
                                                 {{kBarrier, {kILRegTemporary, 0, 0}, {}, 3u << 17},
                                                  {kEnd, {kILRegTemporary, 0, 0}, {}}},
                                                 &status);
            ASSERT_EQ(status, kStatusOk);
            const uint32_t width = static_cast<ComputeCompileDriver*>(driver)->GetChosenWidth();
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.Write<uint32_t>(0, 2, kThreadHeader);
            const uint32_t all = width == 32 ? 0xffffffffu : (1u << width) - 1;
            const bool ran =
                RunKernel(family, Flat(driver->GetCodeBuffer()), &eu, partial ? 0x3 : all);
            ReleaseComputeCompileDriver(&driver);
            ASSERT_TRUE(ran) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            ASSERT_EQ(eu.Barriers().size(), 1u);
            const EuInterpreter::Barrier& b = eu.Barriers()[0];
            EXPECT_EQ(b.header, kThreadHeader & (family == 12 ? 0x8f000000u : 0x0f000000u));
            EXPECT_EQ(b.id, 5u);
            EXPECT_FALSE(b.counted);
        }
}

}  // namespace

namespace {

constexpr uint32_t kByteStore = 368, kByteLoad = 374, kShared = 20, kLocalId = 46,
                   kNumWorkGroups = 44;

// Compiles the steps as a compute program of the family with the local
// invocation id x as input 0, temporaries 0 and 1 and the given constant
// registers (a work group of 64 unless `declare`, which may declare more,
// says otherwise), runs it on the EU interpreter with lane i's id i and the
// constants' values pushed, and gives the shared memory's bytes and the
// dispatch width. With work-group counts the device runs in client mode 2,
// input 1 holds the counts (x, y, z) and the dispatch pushes them in their
// payload register, ahead of the constant pairs. `adjust`, where given,
// changes the device's capability bits before the compile (clearing byte
// 32 bit 5, for one, makes the device deliver the local ids as dwords, not
// 16-bit words). `fences`, where given, receives the memory fences the
// kernel sent, `code` the kernel. With `mode3` the device runs in client
// mode 3, whose one payload item is the thread-data register, and runs the
// threads it lists, interleaved at their sends, over one memory (see
// ClientMode3Thread); `bytes` is then the shared memory they leave.
struct ClientMode3Thread;
void RunSharedMemoryKernel(uint32_t family, const std::vector<ILStep>& steps,
                           std::vector<uint8_t>* bytes, uint32_t* width,
                           const std::map<uint32_t, Vec4Words>& constants = {},
                           const std::function<void(BackEndComputeProgram*)>& declare = {},
                           const Vec4Words* groupCounts = nullptr,
                           const std::map<uint32_t, std::vector<uint8_t>>& surfaces = {},
                           const std::function<void(TestDevice*)>& adjust = {},
                           std::vector<EuInterpreter::Fence>* fences = nullptr,
                           std::vector<uint8_t>* code = nullptr,
                           std::vector<ClientMode3Thread>* mode3 = nullptr);

// A thread of a client mode 3 kernel. In: which thread of the group runs
// (its lanes take the ids after those of the threads before it) and the
// index that the hardware gives it in its thread header (element 5, from
// bit 11). Out: the kernel's per-thread scratch size, and after the run the
// surfaces (the memory all threads share) and the scratch memory the thread
// left.
struct ClientMode3Thread {
    uint32_t groupThread = 0;
    uint32_t hardwareThread = 0;
    uint32_t scratchSize = 0;
    std::map<uint32_t, std::vector<uint8_t>> surfaces;
    std::vector<uint8_t> scratch;
};

void RunSharedMemoryKernel(uint32_t family, const std::vector<ILStep>& steps,
                           std::vector<uint8_t>* bytes, uint32_t* width,
                           const std::map<uint32_t, Vec4Words>& constants,
                           const std::function<void(BackEndComputeProgram*)>& declare,
                           const Vec4Words* groupCounts,
                           const std::map<uint32_t, std::vector<uint8_t>>& surfaces,
                           const std::function<void(TestDevice*)>& adjust,
                           std::vector<EuInterpreter::Fence>* fences, std::vector<uint8_t>* code,
                           std::vector<ClientMode3Thread>* mode3) {
    ASSERT_TRUE(mode3 == nullptr || !mode3->empty());
    const int32_t clientMode = mode3 != nullptr ? 3 : groupCounts != nullptr ? 2 : 0;
    TestDevice device(family, clientMode);
    if (adjust) adjust(&device);
    BackEndComputeProgram* program = device.NewCompute();
    if (groupCounts != nullptr) program->DeclareInput(1, kNumWorkGroups, 0x7);
    program->SetWorkGroupSize(64, 1, 1);
    program->DeclareInput(0, kLocalId, 0x1);
    program->DeclareGroupStorage(0, 1024, 4);
    program->DeclareTemporaries(2);
    for (const auto& [k, value] : constants) program->DeclareRegisterType7(k);
    if (declare) declare(program);
    driver_test::AppendSteps(program, steps);
    ASSERT_EQ(driver_test::RunOptimizer(program) & 1, 1u);
    // The local-id declaration puts the id in the thread payload.
    ASSERT_EQ(program->GetStageProperties()->localIdMasks[0], 1u);
    uint8_t key[1] = {};
    CompileDriver* driver = nullptr;
    ASSERT_EQ(CreateComputeCompileDriver(device.Context(), device.Limits(), program, key, &driver,
                                         device.Platform()),
              kStatusOk);
    auto* compute = static_cast<ComputeCompileDriver*>(driver);
    const uint32_t chosen = compute->GetChosenWidth();
    *width = chosen;
    // The payload after the header: the constants, a register per pair
    // (2k in elements 0-3, 2k + 1 in 4-7) of the pairs with a declared
    // member, and the local ids x of the group's first thread as the
    // device delivers them (16-bit words where it packs them, else one
    // dword a channel) in the registers the layout gives them; the ids
    // come first when the payload order flag says so.
    const uint32_t idRegisters = chosen / 8, constantRegisters = compute->GetConstantLength();
    const uint32_t items = groupCounts != nullptr || mode3 != nullptr ? 1 : 0;
    ASSERT_EQ(driver->GetPayloadItemCount(), items);
    const bool idsFirst = compute->GetPayloadOrderFlag() != 0;
    const uint32_t ids = idsFirst ? 1 : 1 + items + constantRegisters;
    uint32_t threads = 1;
    for (const ClientMode3Thread& t : mode3 != nullptr ? *mode3 : std::vector<ClientMode3Thread>{})
        threads = std::max(threads, t.groupThread + 1);
    const ComputePayloadShape shape = MakeComputePayloadShape(device.Context(), family, clientMode,
                                                              *program->GetStageProperties(),
                                                              chosen == 8    ? 0
                                                              : chosen == 16 ? 1
                                                                             : 2,
                                                              threads, driver->walkDimension, 0);
    const uint32_t item = idsFirst ? 1 + idRegisters : 1;
    const size_t count = mode3 != nullptr ? mode3->size() : 1;
    std::vector<std::unique_ptr<EuInterpreter>> eus;
    for (size_t k = 0; k < count; ++k) {
        eus.push_back(std::make_unique<EuInterpreter>(static_cast<int32_t>(family)));
        EuInterpreter& eu = *eus.back();
        if (mode3 == nullptr) {
            std::vector<uint8_t> idBlock(32 * idRegisters);
            BuildComputePayload(shape, idBlock.data(), static_cast<uint32_t>(idBlock.size()));
            std::memcpy(eu.state().grf + 32 * ids, idBlock.data(), idBlock.size());
        } else {
            // The group's buffer: the group header (first where the device
            // puts it first, else last) and each thread's x ids, 16 bits a
            // lane in a block of 16 or 32. The thread gets the header in its
            // thread-data register, the payload item, and its own ids; its
            // thread header holds the index the hardware gives it.
            ClientMode3Thread& thread = (*mode3)[k];
            const bool headerFirst = family <= 10 || shape.headerFirst;
            const uint32_t block = (chosen == 32 ? 32 : 16) * 2;
            std::vector<uint8_t> group(32 + block * threads);
            BuildComputePayload(shape, group.data(), static_cast<uint32_t>(group.size()));
            const uint8_t* header = group.data() + (headerFirst ? 0 : block * threads);
            const uint8_t* own = group.data() + (headerFirst ? 32 : 0) + block * thread.groupThread;
            std::memcpy(eu.state().grf + 32 * item, header, 32);
            std::memcpy(eu.state().grf + 32 * ids, own, block);
            eu.Write<uint32_t>(0, 5, thread.hardwareThread << 11);
            thread.scratchSize = driver->GetScratchSize();
        }
        for (uint32_t c = 0; c < 3 && groupCounts != nullptr; ++c)
            eu.Write<uint32_t>(item, c, (*groupCounts)[c]);
        uint32_t pair = item + items, lastPair = ~0u;
        for (const auto& [k2, value] : constants) {
            if (lastPair != ~0u && k2 / 2 != lastPair) ++pair;
            lastPair = k2 / 2;
            for (uint32_t c = 0; c < 4; ++c) eu.Write<uint32_t>(pair, (k2 & 1) * 4 + c, value[c]);
        }
        // Each thread has the scratch space the kernel asks for.
        eu.SetScratchSize(driver->GetScratchSize());
    }
    for (const auto& [entry, contents] : surfaces) eus[0]->Surfaces()[entry] = contents;
    if (code != nullptr) *code = Flat(driver->GetCodeBuffer());
    const uint32_t lit = chosen == 32 ? 0xffffffffu : (1u << chosen) - 1;
    std::vector<EuInterpreter*> running;
    for (const auto& eu : eus) running.push_back(eu.get());
    const bool ran = RunKernelsInterleaved(family, Flat(driver->GetCodeBuffer()), running,
                                           std::vector<uint32_t>(running.size(), lit));
    const uint32_t surface = compute->GetLayoutValueF();
    ReleaseComputeCompileDriver(&driver);
    for (const auto& eu : eus) {
        ASSERT_TRUE(ran) << eu->Error();
        EXPECT_TRUE(eu->Ended());
    }
    EuInterpreter& first = *eus[0];
    ASSERT_EQ(first.Surfaces().count(surface), 1u);
    *bytes = first.Surfaces()[surface];
    if (fences != nullptr) *fences = first.Fences();
    for (size_t k = 0; mode3 != nullptr && k < count; ++k) {
        (*mode3)[k].surfaces = first.Surfaces();
        (*mode3)[k].scratch = eus[k]->Scratch();
    }
}

// A compute program of the family stores its local invocation id x as
// bytes into shared memory at the address the id gives, in x and y (IL 368
// .xy): the two channels become one message each, y at the address plus one
// byte. Lane i writes byte i, then byte i + 1, so byte 0 holds 0 and byte j
// (1 to 16) holds j - 1. Families 9 and 10 lower the generic messages
// through the surface-access lowering, families 11 and 12 through their own.
const ILStep kStoreIds = {kByteStore, {kShared, 0, 0x3}, {In(0, 0), In(0, 0)}};

TEST(EndToEnd, ComputeKernelStoresIdsToSharedMemory) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        std::vector<uint8_t> bytes;
        uint32_t width = 0;
        RunSharedMemoryKernel(family, {kStoreIds}, &bytes, &width);
        ASSERT_EQ(width, 16u);
        ASSERT_EQ(bytes.size(), 17u);
        EXPECT_EQ(bytes[0], 0u);
        for (uint32_t j = 1; j <= 16; ++j) EXPECT_EQ(bytes[j], j - 1) << "byte " << j;
    }
}

// Every lane reads its own local id x whether the device delivers the ids
// as 16-bit words (families 9 and 10 by default), which the kernel widens
// first, or as dwords (families 11 and 12, and 9 and 10 with the packing
// bit cleared): at SIMD8, SIMD16 and SIMD32 (a group of 1,024 with a
// barrier, which needs several threads), the group's first thread stores id
// i as byte i. The SIMD32 barrier is an execution barrier (code 1), one
// that also fences shared memory (code 7), and code 3 on families 11 and
// 12, which family 11 reads as a barrier with the shared-memory fence and
// family 12 as an execution barrier alone. A fenced kernel sends one
// data-cache fence.
TEST(EndToEnd, ComputeKernelsReadTheLocalIdsTheDeviceDelivers) {
    constexpr uint32_t kBarrier = 360, kMove = 1, kDataCache = 10;
    constexpr uint32_t kAll = 0x1e00, k11 = 1u << 11;  // family masks
    const struct {
        uint32_t size, width;
        uint32_t barrier;  // the barrier code; 0 for none
        uint32_t families, fenced;
    } cases[] = {{8, 8, 0, kAll, 0},
                 {64, 16, 0, kAll, 0},
                 {1024, 32, 1, kAll, 0},
                 {1024, 32, 7, kAll, kAll},
                 {1024, 32, 3, k11 | 1u << 12, k11}};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        ASSERT_EQ(DriverCapabilityBit(TestDevice(family).Context(), 32, 5), family <= 10);
        for (const bool dwordIds : {false, true})
            for (const auto& c : cases) {
                if (dwordIds && family > 10) continue;  // their ids are dwords already
                if (((c.families >> family) & 1u) == 0) continue;
                SCOPED_TRACE(testing::Message()
                             << family << (dwordIds ? " dword ids" : "") << ", groups of " << c.size
                             << ", barrier code " << c.barrier);
                std::vector<ILStep> steps;
                if (c.barrier != 0)
                    steps.push_back({kBarrier, {kILRegTemporary, 0, 0}, {}, c.barrier << 17});
                steps.push_back({kMove, {kILRegTemporary, 0, 0x1}, {In(0, 0)}});
                steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
                std::vector<uint8_t> bytes;
                std::vector<EuInterpreter::Fence> fences;
                uint32_t width = 0;
                RunSharedMemoryKernel(
                    family, steps, &bytes, &width, {},
                    [&](BackEndComputeProgram* program) {
                        program->GetStageProperties()->sizeX = c.size;
                    },
                    nullptr, {},
                    [&](TestDevice* d) {
                        if (dwordIds) d->ClearCapability(32, 5);
                    },
                    &fences);
                ASSERT_EQ(width, c.width);
                ASSERT_EQ(bytes.size(), c.width);
                for (uint32_t lane = 0; lane < c.width; ++lane)
                    EXPECT_EQ(bytes[lane], lane) << "lane " << lane;
                ASSERT_EQ(fences.size(), (c.fenced >> family) & 1u);
                if (!fences.empty()) {
                    EXPECT_EQ(fences[0].target, kDataCache);
                }
            }
    }
}

// Bytes loaded from shared memory reach the loading instruction's
// destination: after the id store above, each lane loads byte id (IL 374
// .x) into temporary 0 and stores it as the y of a store at address id,
// that is at byte id + 1: byte 1 then holds 0 and byte j (2 to 16) j - 2.
// A load whose result never reached the temporary would leave zeros from
// byte 1 on.
TEST(EndToEnd, ComputeKernelLoadsFromSharedMemory) {
    for (uint32_t family : {9u, 10u, 11u}) {
        SCOPED_TRACE(family);
        std::vector<uint8_t> bytes;
        uint32_t width = 0;
        RunSharedMemoryKernel(
            family,
            {kStoreIds,
             {kByteLoad, {kILRegTemporary, 0, 0x1}, {In(0, 0), {kShared, 0, kILIdentitySwizzle}}},
             {kByteStore, {kShared, 0, 0x2}, {In(0, 0), Temp(0, 0)}}},
            &bytes, &width);
        ASSERT_EQ(width, 16u);
        ASSERT_EQ(bytes.size(), 17u);
        EXPECT_EQ(bytes[0], 0u);
        EXPECT_EQ(bytes[1], 0u);
        for (uint32_t j = 2; j <= 16; ++j) EXPECT_EQ(bytes[j], j - 2) << "byte " << j;
    }
}

// The steps, then a store of temporary 0's low byte at the lane's id, on
// the EU interpreter: the stored bytes, one a lane.
void RunIdKernel(uint32_t family, std::vector<ILStep> steps, std::vector<uint8_t>* bytes,
                 const std::function<void(BackEndComputeProgram*)>& declare = {}) {
    steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
    uint32_t width = 0;
    RunSharedMemoryKernel(family, steps, bytes, &width, {}, declare);
    EXPECT_EQ(bytes->size(), width);
}

// The low bytes of temporary 0 per lane as the IL interpreter computes
// them for the steps from the lane's id (the temporary read as an output).
std::vector<uint8_t> InterpretIdSteps(const std::vector<ILStep>& steps, uint32_t lanes) {
    std::vector<uint8_t> bytes;
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        std::map<uint32_t, Vec4Words> inputs, outputs;
        inputs[0] = {lane, lane, lane, lane};
        std::vector<ILStep> reference = steps;
        reference.push_back({1, Out(0, 0x1), {Temp(0, 0)}});
        std::string error;
        EXPECT_TRUE(driver_test::InterpretSteps(reference, inputs, &outputs, &error)) << error;
        bytes.push_back(static_cast<uint8_t>(outputs[0][0] & 0xFFu));
    }
    return bytes;
}

constexpr uint32_t kIntAdd = 82, kAnd = 209, kMove = 1, kFloatToInt = 144, kArray = 4,
                   kPairArray = 8;

// Steps over a lane value in temporary 2's x: array kArray (four elements,
// x only) is filled at constant offsets with the lane value plus 0, 10, 20
// and 30, and temporary 0's x becomes the sum of elements lane & 3 and
// (lane + 1) & 3, read at indices held in temporary 1.
std::vector<ILStep> RelativelyIndexedArraySteps(const ILStep& laneValue) {
    auto imm = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    const ILStep::Operand read = {kILRegTemporary, kArray, kILIdentitySwizzle, 1};
    std::vector<ILStep> steps = {laneValue};
    for (uint32_t k = 0; k < 4; ++k)
        steps.push_back(
            {kIntAdd, {kILRegTemporary, kArray, 0x1, ILStep::kNone, k}, {Temp(2, 0), imm(10 * k)}});
    const std::vector<ILStep> tail = {
        {kAnd, {kILRegTemporary, 1, 0x1}, {Temp(2, 0), imm(3)}},
        {kMove, {kILRegTemporary, 0, 0x1}, {read}},
        {kIntAdd, {kILRegTemporary, 1, 0x1}, {Temp(2, 0), imm(1)}},
        {kAnd, {kILRegTemporary, 1, 0x1}, {Temp(1, 0), imm(3)}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), read}},
    };
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}

// The declarations the array steps need besides the program's own.
void DeclareRelativelyIndexedArray(BackEndProgram* program) {
    program->DeclareTemporaries(3);
    program->DeclareIndexedTempArray(kArray, 4);
    program->AddTempArrayMask(kArray, 0x1);
}

// A work group of eight compiles at width 8, where the array lives in
// registers and each lane has its own: its elements are found through the
// channels' byte offsets, which the prologue sets up, and the lanes match
// the IL interpreter's values. Families 9 and 10 keep relatively indexed
// arrays in memory.
TEST(EndToEnd, ComputeRelativelyIndexedArrayMatchesTheILInterpreter) {
    const std::vector<ILStep> steps =
        RelativelyIndexedArraySteps({kMove, {kILRegTemporary, 2, 0x1}, {In(0, 0)}});
    const std::vector<uint8_t> expected = InterpretIdSteps(steps, 8);
    // Lane 5: elements 1 and 2, 15 and 25.
    ASSERT_EQ(expected[5], 40u);
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(family);
        std::vector<uint8_t> bytes;
        RunIdKernel(family, steps, &bytes, [](BackEndComputeProgram* program) {
            program->GetStageProperties()->sizeX = 8;
            DeclareRelativelyIndexedArray(program);
        });
        ASSERT_EQ(bytes.size(), 8u);
        for (uint32_t lane = 0; lane < 8; ++lane)
            EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
    }
}

// Array kArray of the array steps, and array kPairArray (four elements of
// x and z), written at a run-time index after their fill: element
// (lane + 1) & 3 of kArray gets lane + 100, and the z of element lane & 3
// of kPairArray gets lane + 50; temporary 0's x becomes the sum of kArray's
// elements lane & 3 and (lane + 1) & 3 and kPairArray's z of element lane &
// 3 and x of element (lane + 1) & 3. The first read of kArray takes the
// given swizzle: read with all four components, kArray holds four
// components an element; read as x x x x, it holds its declared x alone.
std::vector<ILStep> RelativelyWrittenArraySteps(uint32_t elementSwizzle) {
    auto imm = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    std::vector<ILStep> steps = {{kMove, {kILRegTemporary, 2, 0x1}, {In(0, 0)}}};
    for (uint32_t k = 0; k < 4; ++k) {
        steps.push_back(
            {kIntAdd, {kILRegTemporary, kArray, 0x1, ILStep::kNone, k}, {Temp(2, 0), imm(10 * k)}});
        steps.push_back({kIntAdd,
                         {kILRegTemporary, kPairArray, 0x5, ILStep::kNone, k},
                         {Temp(2, 0), imm(20 + k)}});
    }
    const ILStep::Operand element = {kILRegTemporary, kArray, elementSwizzle, 1};
    const ILStep::Operand pair = {kILRegTemporary, kPairArray, 0xAA, 1};
    const ILStep::Operand pairX = {kILRegTemporary, kPairArray, 0x00, 3};
    const std::vector<ILStep> tail = {
        {kAnd, {kILRegTemporary, 1, 0x1}, {Temp(2, 0), imm(3)}},
        {kIntAdd, {kILRegTemporary, 3, 0x1}, {Temp(2, 0), imm(1)}},
        {kAnd, {kILRegTemporary, 3, 0x1}, {Temp(3, 0), imm(3)}},
        {kIntAdd, {kILRegTemporary, kArray, 0x1, 3}, {Temp(2, 0), imm(100)}},
        {kIntAdd, {kILRegTemporary, kPairArray, 0x4, 1}, {Temp(2, 0), imm(50)}},
        {kMove, {kILRegTemporary, 0, 0x1}, {element}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), {kILRegTemporary, kArray, 0, 3}}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), pair}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), pairX}},
    };
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}

// The group size, four temporaries and the arrays of
// RelativelyWrittenArraySteps, register-resident at every width.
void DeclareRelativelyWrittenArrays(BackEndComputeProgram* program, uint32_t groupSize) {
    program->GetStageProperties()->sizeX = groupSize;
    program->DeclareTemporaries(4);
    for (uint32_t array : {kArray, kPairArray}) {
        program->DeclareIndexedTempArray(array, 4);
        for (uint32_t variant = 0; variant < 3; ++variant)
            program->MarkTempArrayComponent(array, variant);
    }
    program->AddTempArrayMask(kArray, 0x1);
    program->AddTempArrayMask(kPairArray, 0x5);
}

// A work group of eight compiles at SIMD8, one of 64 at SIMD16 (two
// registers a value); with the arrays register-resident at every width,
// both eight-channel groups of the SIMD16 kernel write their lanes'
// elements and read them back at run-time indices (the channel offsets of
// the second group included), and each lane matches the IL interpreter.
// A group of 768 with an execution barrier tries SIMD32 first. Where kArray
// is read with all four components, a copy of it takes 64 registers at
// SIMD32, which with kPairArray and the values live beside them does not
// fit; the driver then keeps the SIMD16 kernel, which gives the same lanes.
// A group of 1,024 has SIMD32 as its only width: the allocator spills
// values to scratch memory until the kernel fits, and its lanes match too.
// Read as x x x x, kArray takes 16 registers a copy and the SIMD32 kernel
// fits once the copies that its range gathers and splits make may take
// the registers of the copies they come from: the group of 768 keeps it,
// and so does a group of 1,024 with a barrier, for which SIMD32 is the only
// width.
TEST(EndToEnd, ComputeRelativelyWrittenRegisterArraysMatchTheILInterpreter) {
    constexpr uint32_t kBarrier = 360;
    struct Case {
        uint32_t groupSize, width;
        uint32_t elementSwizzle;
    };
    for (const Case c : {Case{8, 8, kILIdentitySwizzle}, Case{64, 16, kILIdentitySwizzle},
                         Case{768, 16, kILIdentitySwizzle}, Case{768, 32, 0x00},
                         Case{1024, 32, 0x00}, Case{1024, 32, kILIdentitySwizzle}}) {
        const std::vector<ILStep> arraySteps = RelativelyWrittenArraySteps(c.elementSwizzle);
        const std::vector<uint8_t> expected = InterpretIdSteps(arraySteps, c.width);
        // A group larger than the SIMD16 thread share needs several
        // threads, which the barrier makes the kernel use.
        std::vector<ILStep> steps = arraySteps;
        if (c.groupSize > 64)
            steps.insert(steps.begin(), {kBarrier, {kILRegTemporary, 0, 0}, {}, 1u << 17});
        // Lane 5: 5 + 10 and 105; z of element 1 is 55, x of element 2 is 27.
        ASSERT_EQ(expected[5], 15u + 105 + 55 + 27);
        for (uint32_t family : {11u, 12u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " group " << c.groupSize
                                            << " width " << c.width);
            std::vector<uint8_t> bytes;
            RunIdKernel(family, steps, &bytes, [&](BackEndComputeProgram* program) {
                DeclareRelativelyWrittenArrays(program, c.groupSize);
            });
            ASSERT_EQ(bytes.size(), c.width);
            for (uint32_t lane = 0; lane < c.width; ++lane)
                EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
        }
    }
}

// In client mode 3 spill code takes the block messages addressed from the
// thread data: the group of 1,024 whose SIMD32 kernel spills compiles, its
// block writes and reads encoded, and the kernel has scratch.
TEST(EndToEnd, ClientMode3SpillingComputeKernelCompiles) {
    constexpr uint32_t kBarrier = 360;
    std::vector<ILStep> steps = RelativelyWrittenArraySteps(kILIdentitySwizzle);
    steps.insert(steps.begin(), {kBarrier, {kILRegTemporary, 0, 0}, {}, 1u << 17});
    steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        TestDevice device(family, 3);
        BackEndComputeProgram* program = device.NewCompute();
        program->SetWorkGroupSize(64, 1, 1);
        program->DeclareInput(0, kLocalId, 0x1);
        program->DeclareGroupStorage(0, 1024, 4);
        DeclareRelativelyWrittenArrays(program, 1024);
        driver_test::AppendSteps(program, steps);
        ASSERT_EQ(driver_test::RunOptimizer(program) & 1, 1u);
        uint8_t key[1] = {};
        CompileDriver* driver = nullptr;
        ASSERT_EQ(CreateComputeCompileDriver(device.Context(), device.Limits(), program, key,
                                             &driver, device.Platform()),
                  kStatusOk);
        auto* compute = static_cast<ComputeCompileDriver*>(driver);
        EXPECT_EQ(compute->GetChosenWidth(), 32u);
        EXPECT_GT(driver->GetScratchSize(), 0u);
        EXPECT_FALSE(Flat(driver->GetCodeBuffer()).empty());
        ReleaseComputeCompileDriver(&driver);
    }
}

// Runs threads of the client mode 3 kernel of the family (the steps and
// what `declare` declares) on one spill surface, which starts filled with a
// mark: group threads 0 and 1, of hardware indices 1 and 3 (the second's
// not next after the first's). Each lane's stored byte matches `expected`
// (indexed by the lane's id) and no thread writes to the scratch memory of
// the scratch messages. Run one after the other, each thread writes only
// inside its own area (its hardware index times the per-thread scratch
// size), so the second leaves the first one's area as it was. Run
// interleaved at their sends, both threads' lanes still match and the
// surface changes only inside the two areas.
void ExpectClientMode3ThreadsKeepTheirAreas(
    uint32_t family, uint32_t width, const std::vector<ILStep>& steps,
    const std::function<void(BackEndComputeProgram*)>& declare,
    const std::vector<uint8_t>& expected) {
    constexpr uint32_t kSharedSurface = 254;
    constexpr uint8_t kMark = 0xA5;
    // Runs the threads, (group thread, hardware index) each, interleaved.
    auto run = [&](const std::vector<std::pair<uint32_t, uint32_t>>& group,
                   const std::map<uint32_t, std::vector<uint8_t>>& surfaces,
                   std::vector<ClientMode3Thread>* threads) {
        for (const auto& [groupThread, hardwareThread] : group) {
            threads->emplace_back();
            threads->back().groupThread = groupThread;
            threads->back().hardwareThread = hardwareThread;
        }
        std::vector<uint8_t> bytes;
        uint32_t chosen = 0;
        RunSharedMemoryKernel(family, steps, &bytes, &chosen, {}, declare, nullptr, surfaces, {},
                              nullptr, nullptr, threads);
        ASSERT_EQ(chosen, width);
        for (const ClientMode3Thread& thread : *threads) {
            EXPECT_GT(thread.scratchSize, 0u);
            EXPECT_TRUE(thread.scratch.empty());
            ASSERT_GE(bytes.size(), width * (thread.groupThread + 1));
            ASSERT_LE(bytes.size(), expected.size());
            for (uint32_t lane = width * thread.groupThread;
                 lane < width * (thread.groupThread + 1); ++lane)
                EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
        }
    };
    // The spill surface is the one besides shared memory.
    std::vector<ClientMode3Thread> probe;
    ASSERT_NO_FATAL_FAILURE(run({{0, 0}}, {}, &probe));
    ASSERT_EQ(probe[0].surfaces.size(), 2u);
    probe[0].surfaces.erase(kSharedSurface);
    ASSERT_EQ(probe[0].surfaces.size(), 1u);
    const uint32_t spill = probe[0].surfaces.begin()->first;
    const uint32_t size = probe[0].scratchSize;
    // The bytes that differ between before and after, inside and outside
    // the areas of the hardware indices.
    struct Changes {
        std::map<uint32_t, uint32_t> inside;
        uint32_t outside = 0, firstOutside = 0;
    };
    auto compare = [size](const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          const std::vector<uint32_t>& indices) {
        Changes changes;
        for (uint32_t k = 0; k < after.size() && k < before.size(); ++k) {
            if (after[k] == before[k]) continue;
            if (std::find(indices.begin(), indices.end(), k / size) != indices.end()) {
                ++changes.inside[k / size];
            } else if (changes.outside++ == 0) {
                changes.firstOutside = k;
            }
        }
        return changes;
    };
    const std::vector<std::pair<uint32_t, uint32_t>> group = {{0, 1}, {1, 3}};
    std::vector<uint8_t> memory(5 * size, kMark);
    for (const auto& t : group) {
        SCOPED_TRACE(testing::Message() << "hardware thread " << t.second << " alone");
        std::vector<ClientMode3Thread> thread;
        ASSERT_NO_FATAL_FAILURE(run({t}, {{spill, memory}}, &thread));
        const std::vector<uint8_t>& after = thread[0].surfaces[spill];
        ASSERT_EQ(after.size(), memory.size());
        Changes changes = compare(memory, after, {t.second});
        EXPECT_GT(changes.inside[t.second], 0u);
        EXPECT_EQ(changes.outside, 0u) << "first at byte " << changes.firstOutside << ", own area "
                                       << t.second * size << " to " << (t.second + 1) * size;
        memory = after;
    }
    SCOPED_TRACE("interleaved");
    const std::vector<uint8_t> marked(5 * size, kMark);
    std::vector<ClientMode3Thread> threads;
    ASSERT_NO_FATAL_FAILURE(run(group, {{spill, marked}}, &threads));
    const std::vector<uint8_t>& after = threads[0].surfaces[spill];
    ASSERT_EQ(after.size(), marked.size());
    Changes changes = compare(marked, after, {1, 3});
    EXPECT_GT(changes.inside[1], 0u);
    EXPECT_GT(changes.inside[3], 0u);
    EXPECT_EQ(changes.outside, 0u) << "first at byte " << changes.firstOutside;
}

// The steps over the lane's id, after an execution barrier and before a
// store of temporary 0's low byte at byte id of shared memory, as a client
// mode 3 kernel of a group of 1,024 (what `declare` declares) for families
// 11 and 12, whose SIMD32 compile spills: its threads keep their areas and
// give the IL interpreter's bytes (ExpectClientMode3ThreadsKeepTheirAreas).
void ExpectSpillingClientMode3ThreadsKeepTheirAreas(
    const std::vector<ILStep>& body, const std::function<void(BackEndComputeProgram*)>& declare) {
    constexpr uint32_t kBarrier = 360;
    const std::vector<uint8_t> expected = InterpretIdSteps(body, 64);
    std::vector<ILStep> steps = body;
    steps.insert(steps.begin(), {kBarrier, {kILRegTemporary, 0, 0}, {}, 1u << 17});
    steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        ExpectClientMode3ThreadsKeepTheirAreas(family, 32, steps, declare, expected);
    }
}

// In client mode 3 spill code takes the block messages addressed from the
// thread data, whose group header is one for the whole group: the prologue
// places each thread's area at its hardware index (thread header element 5,
// from bit 11) times the per-thread scratch size. Two threads of the group
// of 1,024 whose SIMD32 kernel spills keep their own areas and values (see
// ExpectClientMode3ThreadsKeepTheirAreas). The spills go to a surface of
// their own. (A 16-channel payload move into the one-register message block
// wrote the register after it: lanes 0 and 4 read a wrong sum.)
TEST(EndToEnd, ClientMode3SpillingThreadsOfAGroupKeepTheirOwnValues) {
    const std::vector<ILStep> arraySteps = RelativelyWrittenArraySteps(kILIdentitySwizzle);
    ASSERT_EQ(InterpretIdSteps(arraySteps, 64)[5], 15u + 105 + 55 + 27);
    ExpectSpillingClientMode3ThreadsKeepTheirAreas(arraySteps, [](BackEndComputeProgram* program) {
        DeclareRelativelyWrittenArrays(program, 1024);
    });
}

// Steps over the lane's id: the array, of 64 elements (x only) and so too
// long for the registers, is filled at constant offsets with id + 3k,
// element (id + 17) & 63 is written again at that run-time index with id +
// 100, and temporary 0's x becomes the sum of elements (id + 17) & 63 and
// (id + 1) & 63, read at run-time indices.
std::vector<ILStep> ScratchArraySteps(uint32_t array) {
    auto imm = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    std::vector<ILStep> steps = {{kMove, {kILRegTemporary, 2, 0x1}, {In(0, 0)}}};
    for (uint32_t k = 0; k < 64; ++k)
        steps.push_back(
            {kIntAdd, {kILRegTemporary, array, 0x1, ILStep::kNone, k}, {Temp(2, 0), imm(3 * k)}});
    const ILStep::Operand at1 = {kILRegTemporary, array, kILIdentitySwizzle, 1};
    const ILStep::Operand at3 = {kILRegTemporary, array, kILIdentitySwizzle, 3};
    const std::vector<ILStep> tail = {
        {kIntAdd, {kILRegTemporary, 1, 0x1}, {Temp(2, 0), imm(17)}},
        {kAnd, {kILRegTemporary, 1, 0x1}, {Temp(1, 0), imm(63)}},
        {kIntAdd, {kILRegTemporary, 3, 0x1}, {Temp(2, 0), imm(1)}},
        {kAnd, {kILRegTemporary, 3, 0x1}, {Temp(3, 0), imm(63)}},
        {kIntAdd, {kILRegTemporary, array, 0x1, 1}, {Temp(2, 0), imm(100)}},
        {kMove, {kILRegTemporary, 0, 0x1}, {at1}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), at3}},
    };
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}

// The declarations of ScratchArraySteps: four temporaries and the array.
void DeclareScratchArray(BackEndProgram* program, uint32_t array) {
    program->DeclareTemporaries(4);
    program->DeclareIndexedTempArray(array, 64);
    program->AddTempArrayMask(array, 0x1);
}

// Steps over the lane's id: 40 values id x (k + 3) + k, all live at once,
// summed last to first into temporary 0's x. At SIMD32 they do not fit the
// registers: the values that spill differ from lane to lane and from
// thread to thread.
std::vector<ILStep> ManyLiveValuesSteps() {
    constexpr uint32_t kIntMad = 84, kValues = 40, kFirst = 4;
    auto imm = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    std::vector<ILStep> steps;
    for (uint32_t k = 0; k < kValues; ++k)
        steps.push_back(
            {kIntMad, {kILRegTemporary, kFirst + k, 0x1}, {In(0, 0), imm(k + 3), imm(k)}});
    steps.push_back({kMove, {kILRegTemporary, 0, 0x1}, {Temp(kFirst + kValues - 1, 0)}});
    for (uint32_t k = kValues - 1; k-- > 0;)
        steps.push_back({kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), Temp(kFirst + k, 0)}});
    return steps;
}

// Client mode 3 threads whose SIMD32 kernel spills values that differ from
// thread to thread keep their own areas and values (see
// ExpectClientMode3ThreadsKeepTheirAreas): run interleaved, threads that
// shared an area would read each other's spilled values.
TEST(EndToEnd, ClientMode3ThreadsSpillingTheirOwnValuesKeepThem) {
    const std::vector<ILStep> steps = ManyLiveValuesSteps();
    // Lane 1: the sum of 1 x (k + 3) + k, of 2k + 3, over k < 40.
    ASSERT_EQ(InterpretIdSteps(steps, 64)[1], (40u * 39 + 120) & 0xFF);
    ExpectSpillingClientMode3ThreadsKeepTheirAreas(steps, [](BackEndComputeProgram* program) {
        program->GetStageProperties()->sizeX = 1024;
        program->DeclareTemporaries(44);
    });
}

// Runs group threads 0 and 1 of the client mode 3 kernel of a group of 64
// (hardware indices 1 and 3) interleaved at their sends, through
// RunSharedMemoryKernel, which compiles it at SIMD16: the bytes of their 32
// lanes' stores and the two threads.
void RunTwoClientMode3Threads(uint32_t family, const std::vector<ILStep>& steps,
                              const std::function<void(BackEndComputeProgram*)>& declare,
                              std::vector<uint8_t>* bytes,
                              std::vector<ClientMode3Thread>* threads) {
    threads->assign(2, {});
    (*threads)[0].hardwareThread = 1;
    (*threads)[1].groupThread = 1;
    (*threads)[1].hardwareThread = 3;
    uint32_t width = 0;
    RunSharedMemoryKernel(family, steps, bytes, &width, {}, declare, nullptr, {}, {}, nullptr,
                          nullptr, threads);
    ASSERT_EQ(width, 16u);
    ASSERT_EQ(bytes->size(), 32u);
}

// A private array that the registers cannot hold lives in the thread's
// scratch space, which the kernel's scratch size covers. In client mode 3,
// on every family, the array's elements, written and read at run-time
// indices, give each lane of two threads of a group of 64 (of hardware
// indices 1 and 3, run interleaved at their sends) what the IL interpreter
// gives; the scratch messages stay inside the scratch space the kernel asks
// for (the interpreter refuses an access past it). (The array area was not
// counted in the scratch size: the kernel asked for none.)
TEST(EndToEnd, ClientMode3ScratchArraysMatchTheILInterpreter) {
    std::vector<ILStep> steps = ScratchArraySteps(kArray);
    const std::vector<uint8_t> expected = InterpretIdSteps(steps, 64);
    // Lane 5: element 22 holds 105, element 6 holds 5 + 18.
    ASSERT_EQ(expected[5], 105u + 23);
    steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        std::vector<ClientMode3Thread> threads;
        std::vector<uint8_t> bytes;
        ASSERT_NO_FATAL_FAILURE(RunTwoClientMode3Threads(
            family, steps,
            [](BackEndComputeProgram* program) { DeclareScratchArray(program, kArray); }, &bytes,
            &threads));
        for (uint32_t lane = 0; lane < 32; ++lane)
            EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
        for (const ClientMode3Thread& thread : threads) {
            // The whole array, 64 elements of four components, two
            // registers each.
            EXPECT_GE(thread.scratchSize, 64u * 4 * 2 * 32);
            EXPECT_FALSE(thread.scratch.empty());
        }
    }
}

constexpr uint32_t kPrivate = 21, kMakePointer = 362, kDwordStore = 372, kDwordLoad = 378;

// Steps over the lane's id: a pointer to the lane's copy of private item 0
// (64 bytes) in temporary 1, dword k of the item filled with id + 5k
// (k < 16), then temporary 0's x loaded from dword (id + 3) & 15.
std::vector<ILStep> PrivateMemorySteps() {
    auto imm = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    std::vector<ILStep> steps = {
        {kMakePointer, {kILRegTemporary, 1, 0x3}, {{kPrivate, 0, kILIdentitySwizzle}}}};
    for (uint32_t k = 0; k < 16; ++k) {
        steps.push_back({kIntAdd, {kILRegTemporary, 3, 0x1}, {In(0, 0), imm(5 * k)}});
        steps.push_back({kIntAdd, {kILRegTemporary, 2, 0x1}, {Temp(1, 0), imm(4 * k)}});
        steps.push_back({kDwordStore, {kPrivate, 0, 0x1}, {Temp(2, 0), Temp(3, 0)}});
    }
    const std::vector<ILStep> tail = {
        {kIntAdd, {kILRegTemporary, 2, 0x1}, {In(0, 0), imm(3)}},
        {kAnd, {kILRegTemporary, 2, 0x1}, {Temp(2, 0), imm(15)}},
        {kIntAdd, {kILRegTemporary, 2, 0x1}, {Temp(2, 0), Temp(2, 0)}},
        {kIntAdd, {kILRegTemporary, 2, 0x1}, {Temp(2, 0), Temp(2, 0)}},
        {kIntAdd, {kILRegTemporary, 2, 0x1}, {Temp(1, 0), Temp(2, 0)}},
        {kDwordLoad, {kILRegTemporary, 0, 0x1}, {Temp(2, 0), {kPrivate, 0, 0x00}}},
    };
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}

// The declarations of PrivateMemorySteps: four temporaries and private item
// 0 of 64 bytes.
void DeclarePrivateItem(BackEndComputeProgram* program) {
    program->DeclareTemporaries(4);
    ILResourceTable* items = program->GetRegisterType21Table();
    items->Add(0);
    items->SetEntryKind(0, 6);
    items->SetEntryWord2(0, 64);
    items->SetEntryMaskNibble(0, 1);
    items->SetEntryWord4(0, 4);
}

// A compute kernel's private memory holds one copy of each item per lane,
// the thread's copies at the thread's hardware index (thread data dword 6)
// times its private size. In client mode 3, two threads of a group of 64
// (hardware indices 1 and 3, run interleaved at their sends over one
// memory) each read back what their lanes wrote, and the private surface
// changes only inside the two threads' areas.
TEST(EndToEnd, ClientMode3PrivateMemoryOfThreadsKeepsTheirValues) {
    constexpr uint32_t kSharedSurface = 254;
    std::vector<ILStep> steps = PrivateMemorySteps();
    steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        std::vector<ClientMode3Thread> threads;
        std::vector<uint8_t> bytes;
        ASSERT_NO_FATAL_FAILURE(
            RunTwoClientMode3Threads(family, steps, DeclarePrivateItem, &bytes, &threads));
        for (uint32_t id = 0; id < 32; ++id)
            EXPECT_EQ(bytes[id], (id + 5 * ((id + 3) & 15)) & 0xFF) << "lane " << id;
        std::map<uint32_t, std::vector<uint8_t>> surfaces = threads[0].surfaces;
        surfaces.erase(kSharedSurface);
        ASSERT_EQ(surfaces.size(), 1u);
        // 64 bytes for each of the thread's 16 lanes.
        const uint32_t area = 64 * 16;
        const std::vector<uint8_t>& memory = surfaces.begin()->second;
        uint32_t outside = 0, inside[2] = {0, 0};
        for (uint32_t k = 0; k < memory.size(); ++k) {
            if (memory[k] == 0) continue;
            if (k / area == 1 || k / area == 3)
                ++inside[k / area / 2];
            else
                ++outside;
        }
        EXPECT_GT(inside[0], 0u);
        EXPECT_GT(inside[1], 0u);
        EXPECT_EQ(outside, 0u);
    }
}

// A kernel whose SIMD32 compile both spills and keeps an array in scratch:
// the spill slots follow the array's area, so neither overwrites the other,
// and every lane matches the IL interpreter. (The slots started at the
// array's first register.)
TEST(EndToEnd, ComputeSpillsAndScratchArraysKeepApart) {
    constexpr uint32_t kBarrier = 360, kScratchArray = 9;
    std::vector<ILStep> steps = RelativelyWrittenArraySteps(kILIdentitySwizzle);
    steps.push_back({kMove, {kILRegTemporary, 5, 0x1}, {Temp(0, 0)}});
    const std::vector<ILStep> array = ScratchArraySteps(kScratchArray);
    steps.insert(steps.end(), array.begin(), array.end());
    steps.push_back({kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), Temp(5, 0)}});
    const std::vector<uint8_t> expected = InterpretIdSteps(steps, 32);
    steps.insert(steps.begin(), {kBarrier, {kILRegTemporary, 0, 0}, {}, 1u << 17});
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        std::vector<uint8_t> bytes;
        RunIdKernel(family, steps, &bytes, [](BackEndComputeProgram* program) {
            DeclareRelativelyWrittenArrays(program, 1024);
            DeclareScratchArray(program, kScratchArray);
            program->DeclareTemporaries(6);
        });
        ASSERT_EQ(bytes.size(), 32u);
        for (uint32_t lane = 0; lane < 32; ++lane)
            EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
    }
}

// Compute programs of integer arithmetic on the local invocation id x give
// on the EU interpreter what the IL interpreter gives for each lane: the
// result's low byte is stored into shared memory at the lane's id.
TEST(EndToEnd, ComputeArithmeticMatchesTheILInterpreter) {
    constexpr uint32_t kIntAdd = 82, kIntMad = 84, kIntNegate = 88, kNot = 210;
    const struct {
        const char* name;
        std::vector<ILStep> steps;
    } cases[] = {
        {"add", {{kIntAdd, {kILRegTemporary, 0, 0x1}, {In(0, 0), In(0, 0)}}}},
        {"multiply-add", {{kIntMad, {kILRegTemporary, 0, 0x1}, {In(0, 0), In(0, 0), In(0, 0)}}}},
        {"negate", {{kIntNegate, {kILRegTemporary, 0, 0x1}, {In(0, 0)}}}},
        {"not", {{kNot, {kILRegTemporary, 0, 0x1}, {In(0, 0)}}}},
        {"chain",
         {{kIntAdd, {kILRegTemporary, 1, 0x1}, {In(0, 0), In(0, 0)}},
          {kIntMad, {kILRegTemporary, 0, 0x1}, {Temp(1, 0), In(0, 0), Temp(1, 0)}}}},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " family " << family);
            std::vector<uint8_t> bytes;
            RunIdKernel(family, c.steps, &bytes);
            const std::vector<uint8_t> expected =
                InterpretIdSteps(c.steps, static_cast<uint32_t>(bytes.size()));
            for (uint32_t lane = 0; lane < bytes.size(); ++lane)
                EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
        }
}

// The quotient and remainder of n by d as the divisions of the IL opcode
// define them: both operands read as the opcode's type (signed or unsigned,
// 32, 16 or 8 bits), the division made in 64 bits, and the results narrowed
// back to the type. A zero divisor gives all ones to both results, or 0 for a
// signed negative dividend.
void HostDivide(uint32_t il, uint32_t n, uint32_t d, uint32_t* quotient, uint32_t* remainder) {
    const bool isSigned = il == 83 || il == 117 || il == 131;
    const uint32_t bits = il == 117 || il == 125 ? 8 : il == 131 || il == 139 ? 16 : 32;
    auto read = [&](uint32_t v) -> int64_t {
        const uint64_t low = bits == 32 ? v : v & ((1u << bits) - 1);
        if (!isSigned || ((low >> (bits - 1)) & 1) == 0) return static_cast<int64_t>(low);
        return static_cast<int64_t>(low) - (int64_t{1} << bits);
    };
    auto back = [&](int64_t v) -> uint32_t {
        const uint64_t low = bits == 32 ? static_cast<uint32_t>(v) : v & ((1u << bits) - 1);
        if (!isSigned || bits == 32 || ((low >> (bits - 1)) & 1) == 0)
            return static_cast<uint32_t>(low);
        return static_cast<uint32_t>(low | ~((uint64_t{1} << bits) - 1));
    };
    const int64_t a = read(n), b = read(d);
    if (b == 0) {
        const uint32_t r = isSigned && a < 0 ? 0 : 0xFFFFFFFFu;
        *quotient = back(r);
        *remainder = back(r);
        return;
    }
    *quotient = back(a / b);
    *remainder = back(a % b);
}

// Integer divisions by a divisor known only at run time: lane i divides
// constant 1's x by i plus constant 1's y, so lane 1 divides by zero when y
// is -1 and lane 0 by -1 (INT_MIN / -1 among them). The quotient's low byte
// goes to byte i of shared memory, its top byte to byte 64 + i (bits 8-15 for
// the 16-bit divisions; a narrow result has only its type's bits) and the
// remainder's low byte to byte 128 + i; every byte is what the host gives.
TEST(EndToEnd, ComputeDivisionsByRunTimeDivisorsMatchTheHost) {
    constexpr uint32_t kIntAdd = 82, kShiftRight = 214, kMov = 1;
    auto literal = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    auto at = [&](uint32_t offset) {
        return ILStep{kIntAdd, {kILRegTemporary, 4, 0x1}, {In(0, 0), literal(offset)}};
    };
    const struct {
        uint32_t il;
        int32_t n, y;
    } cases[] = {
        {83, 7, -1},    {83, -7, -1},      {83, INT32_MIN, -1}, {83, 0, -1},
        {91, 7, -1},    {91, -7, -1},      {117, -100, -1},     {117, 100, -1},
        {125, 200, -1}, {131, -32768, -1}, {131, 30000, -1},    {139, 60000, -1},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "IL " << c.il << " of " << c.n << " family " << family);
            const bool byteWide = c.il == 117 || c.il == 125;
            const uint32_t top = c.il == 131 || c.il == 139 ? 8 : 24;
            ILStep divide = {c.il, {kILRegTemporary, 0, 0x1}, {Temp(1, 0), Temp(2, 0)}};
            divide.secondDestination = {kILRegTemporary, 3, 0x1};
            const std::vector<ILStep> steps = {
                {kMov, {kILRegTemporary, 1, 0x1}, {{kILRegConstantRegister, 1, 0}}},
                {kIntAdd, {kILRegTemporary, 2, 0x1}, {In(0, 0), {kILRegConstantRegister, 1, 0x55}}},
                divide,
                {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}},
                {kShiftRight, {kILRegTemporary, 5, 0x1}, {Temp(0, 0), literal(top)}},
                at(64),
                {kByteStore, {kShared, 0, 0x1}, {Temp(4, 0), Temp(5, 0)}},
                at(128),
                {kByteStore, {kShared, 0, 0x1}, {Temp(4, 0), Temp(3, 0)}},
            };
            std::vector<uint8_t> bytes;
            uint32_t width = 0;
            RunSharedMemoryKernel(
                family, steps, &bytes, &width,
                {{1, {static_cast<uint32_t>(c.n), static_cast<uint32_t>(c.y), 0, 0}}},
                [](BackEndComputeProgram* program) { program->DeclareTemporaries(6); });
            ASSERT_EQ(bytes.size(), 128 + width);
            for (uint32_t lane = 0; lane < width; ++lane) {
                uint32_t q = 0, r = 0;
                HostDivide(c.il, static_cast<uint32_t>(c.n),
                           static_cast<uint32_t>(static_cast<int32_t>(lane) + c.y), &q, &r);
                EXPECT_EQ(bytes[lane], q & 0xFF) << "lane " << lane;
                if (!byteWide) {
                    EXPECT_EQ(bytes[64 + lane], (q >> top) & 0xFF) << "lane " << lane;
                }
                EXPECT_EQ(bytes[128 + lane], r & 0xFF) << "lane " << lane;
            }
        }
}

// The masked byte differences (IL 359) of two components whose zero bytes
// of source 0 lie in different places: each component keeps or drops its
// own bytes. x goes to byte i of shared memory and y to byte 64 + i for lane
// i (their low bytes).
TEST(EndToEnd, ComputeByteDifferencesOfEachComponentMatchTheHost) {
    constexpr uint32_t kIntAdd = 82, kMov = 1, kByteDifferences = 359;
    auto host = [](uint32_t r, uint32_t v, uint32_t a) {
        for (uint32_t j = 0; j < 4; ++j) {
            const int32_t b = (r >> (8 * j)) & 255, c = (v >> (8 * j)) & 255;
            if (b != 0) a += static_cast<uint32_t>(b > c ? b - c : c - b);
        }
        return a;
    };
    const struct {
        const char* name;
        Vec4Words r, v, a;
    } cases[] = {
        {"zero bytes in x only", {0x00FF00FFu, 0x01020304u}, {0x01020304u, 0x10203040u}, {10, 20}},
        {"zero bytes in y only", {0x01020304u, 0x00FF00FFu}, {0x10203040u, 0x01020304u}, {10, 20}},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " family " << family);
            const std::vector<ILStep> steps = {
                {kMov,
                 {kILRegTemporary, 1, 0xF},
                 {{kILRegConstantRegister, 1, kILIdentitySwizzle}}},
                {kMov,
                 {kILRegTemporary, 2, 0xF},
                 {{kILRegConstantRegister, 2, kILIdentitySwizzle}}},
                {kMov,
                 {kILRegTemporary, 3, 0xF},
                 {{kILRegConstantRegister, 3, kILIdentitySwizzle}}},
                {kByteDifferences, {kILRegTemporary, 0, 0x3}, {Temp(1), Temp(2), Temp(3)}},
                {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}},
                {kIntAdd, {kILRegTemporary, 4, 0x1}, {In(0, 0), {kILRegImmediate, 64, 0}}},
                {kByteStore, {kShared, 0, 0x1}, {Temp(4, 0), Temp(0, 0x55)}},
            };
            std::vector<uint8_t> bytes;
            uint32_t width = 0;
            RunSharedMemoryKernel(
                family, steps, &bytes, &width, {{1, c.r}, {2, c.v}, {3, c.a}},
                [](BackEndComputeProgram* program) { program->DeclareTemporaries(5); });
            ASSERT_EQ(bytes.size(), 64 + width);
            for (uint32_t lane = 0; lane < width; ++lane)
                for (uint32_t k = 0; k < 2; ++k)
                    EXPECT_EQ(bytes[64 * k + lane], host(c.r[k], c.v[k], c.a[k]) & 0xFF)
                        << "lane " << lane << " component " << k;
        }
}

// Conversions of a value known only at run time (constant 1's x), with and
// without the destination's saturate: the four bytes of the result go to
// bytes i, 64 + i, 128 + i and 192 + i of shared memory for lane i. Float to
// integer truncates toward zero; values beyond the range clamp to it (2^31
// itself included); integers reach float rounded to nearest even.
TEST(EndToEnd, ComputeConversionsOfRunTimeValuesMatchTheHost) {
    constexpr uint32_t kMov = 1, kIntAdd = 82, kShiftRight = 214;
    auto literal = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    auto f = [](float x) {
        uint32_t v;
        memcpy(&v, &x, 4);
        return v;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        uint32_t il;
        bool saturate;
        uint32_t in, out;
    } cases[] = {
        {144, false, f(-7.9f), static_cast<uint32_t>(-7)},
        {144, false, f(-0.0f), 0},
        {144, true, f(-inf), 0x80000000u},
        {144, false, f(2147483520.0f), 2147483520u},
        {144, true, f(inf), 0x7FFFFFFFu},
        {144, true, f(3e9f), 0x7FFFFFFFu},
        {144, true, f(2147483648.0f), 0x7FFFFFFFu},
        {144, false, f(-2147483648.0f), 0x80000000u},
        {145, false, f(3e9f), 3000000000u},
        {145, false, f(-0.9f), 0},
        {147, true, f(70000.0f), 0xFFFFu},
        {149, true, f(-3.0f), 0},
        {146, true, f(-40000.0f), 0xFFFF8000u},
        {150, false, 0x7FFFFFFFu, f(2147483648.0f)},
        {150, false, 16777219u, f(16777220.0f)},
        {159, false, 0xFFFFFFFFu, f(4294967296.0f)},
        {154, true, static_cast<uint32_t>(-5), 0},
        {163, true, 0x80000000u, 0x7FFFFFFFu},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "IL " << c.il << " sat " << c.saturate << " of 0x" << std::hex << c.in
                         << " family " << std::dec << family);
            // A 16- or 8-bit result has only its type's bits.
            const uint32_t mask = c.il == 146 || c.il == 147   ? 0xFFFFu
                                  : c.il == 148 || c.il == 149 ? 0xFFu
                                                               : 0xFFFFFFFFu;
            ILStep convert = {c.il, {kILRegTemporary, 0, 0x1}, {Temp(1, 0)}};
            convert.destination.saturate = c.saturate;
            std::vector<ILStep> steps = {
                {kMov, {kILRegTemporary, 1, 0x1}, {{kILRegConstantRegister, 1, 0}}},
                convert,
            };
            for (uint32_t b = 0; b < 4; ++b) {
                steps.push_back(
                    {kShiftRight, {kILRegTemporary, 2, 0x1}, {Temp(0, 0), literal(8 * b)}});
                steps.push_back({kIntAdd, {kILRegTemporary, 3, 0x1}, {In(0, 0), literal(64 * b)}});
                steps.push_back({kByteStore, {kShared, 0, 0x1}, {Temp(3, 0), Temp(2, 0)}});
            }
            std::vector<uint8_t> bytes;
            uint32_t width = 0;
            RunSharedMemoryKernel(
                family, steps, &bytes, &width, {{1, {c.in, 0, 0, 0}}},
                [](BackEndComputeProgram* program) { program->DeclareTemporaries(4); });
            ASSERT_EQ(bytes.size(), 192 + width);
            for (uint32_t lane = 0; lane < width; ++lane) {
                const uint32_t word = bytes[lane] | bytes[64 + lane] << 8 |
                                      bytes[128 + lane] << 16 | uint32_t{bytes[192 + lane]} << 24;
                EXPECT_EQ(word & mask, c.out & mask) << "lane " << lane;
            }
        }
}

// The four bytes of temporary 0's x in lane 0 after the steps with constant
// 1 pushed, from bytes 0, 64, 128 and 192 of shared memory; every lane must
// hold the same word.
uint32_t RunWordKernel(uint32_t family, std::vector<ILStep> steps, const Vec4Words& constant) {
    constexpr uint32_t kIntAdd = 82, kShiftRight = 214;
    auto literal = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    for (uint32_t b = 0; b < 4; ++b) {
        steps.push_back({kShiftRight, {kILRegTemporary, 2, 0x1}, {Temp(0, 0), literal(8 * b)}});
        steps.push_back({kIntAdd, {kILRegTemporary, 3, 0x1}, {In(0, 0), literal(64 * b)}});
        steps.push_back({kByteStore, {kShared, 0, 0x1}, {Temp(3, 0), Temp(2, 0)}});
    }
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    RunSharedMemoryKernel(family, steps, &bytes, &width, {{1, constant}},
                          [](BackEndComputeProgram* program) { program->DeclareTemporaries(4); });
    EXPECT_EQ(bytes.size(), 192 + width);
    if (bytes.size() != 192 + width) return 0xDEADBEEF;
    auto word = [&](uint32_t lane) {
        return bytes[lane] | bytes[64 + lane] << 8 | bytes[128 + lane] << 16 |
               uint32_t{bytes[192 + lane]} << 24;
    };
    for (uint32_t lane = 1; lane < width; ++lane) EXPECT_EQ(word(lane), word(0)) << "lane " << lane;
    return word(0);
}

// Each conversion of an edge value three ways: of the value known only at
// run time (constant 1's x), of the same value as a literal, which the
// compiler folds, and on the IL interpreter. The three agree: the fold gives
// what the device gives, and the device what the IL means. The half
// conversions 77 to 80 round toward zero, to nearest even, up and down;
// 151 to 153 and 160 to 162 convert integers rounding down, up and toward
// zero. The IL interpreter has no narrow float-to-integer conversions (146
// to 149): those compare the fold with the run.
TEST(EndToEnd, ComputeConversionFoldsMatchTheRunAndTheILInterpreter) {
    constexpr uint32_t kMov = 1;
    auto f = [](float x) {
        uint32_t v;
        memcpy(&v, &x, 4);
        return v;
    };
    const std::vector<uint32_t> floats = {
        0x7FC00000, 0xFF800000,  f(2147483648.0f), f(-2147483904.0f), 0x80000000, 0x807FFFFF,
        f(-7.9f),   f(65519.0f), f(65520.0f),      f(70000.0f),       0x3F801000, 0x3F803000,
        0xBF801000, 0x33C00000,  f(4294967296.0f), f(-40000.0f),      f(300.0f),
    };
    const std::vector<uint32_t> integers = {0x7FFFFFFF, 0x80000000, 16777217,  16777219,
                                            0xFFFFFFFF, 0xFF000001, 0x01000003};
    const struct {
        uint32_t il;
        bool fromInteger;
        uint32_t mask;  // the bits of a 16- or 8-bit result
    } cases[] = {
        {77, false, 0xFFFFFFFF}, {78, false, 0xFFFFFFFF},  {79, false, 0xFFFFFFFF},
        {80, false, 0xFFFFFFFF}, {144, false, 0xFFFFFFFF}, {145, false, 0xFFFFFFFF},
        {146, false, 0xFFFF},    {147, false, 0xFFFF},     {148, false, 0xFF},
        {149, false, 0xFF},      {150, true, 0xFFFFFFFF},  {151, true, 0xFFFFFFFF},
        {152, true, 0xFFFFFFFF}, {153, true, 0xFFFFFFFF},  {159, true, 0xFFFFFFFF},
        {160, true, 0xFFFFFFFF}, {161, true, 0xFFFFFFFF},  {162, true, 0xFFFFFFFF},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases)
            for (uint32_t x : c.fromInteger ? integers : floats) {
                SCOPED_TRACE(testing::Message() << "IL " << c.il << " of 0x" << std::hex << x
                                                << " family " << std::dec << family);
                const ILStep::Operand literal = {kILRegImmediate, x, 0};
                const std::vector<ILStep> atRunTime = {
                    {kMov, {kILRegTemporary, 1, 0x1}, {{kILRegConstantRegister, 1, 0}}},
                    {c.il, {kILRegTemporary, 0, 0x1}, {Temp(1, 0)}},
                };
                const std::vector<ILStep> folded = {
                    {c.il, {kILRegTemporary, 0, 0x1}, {literal}},
                };
                const uint32_t device = RunWordKernel(family, atRunTime, {x, 0, 0, 0}) & c.mask;
                EXPECT_EQ(RunWordKernel(family, folded, {x, 0, 0, 0}) & c.mask, device);
                if (c.il >= 146 && c.il <= 149) continue;
                std::map<uint32_t, Vec4Words> inputs, outputs;
                std::vector<ILStep> reference = folded;
                reference.push_back({kMov, Out(0, 0x1), {Temp(0, 0)}});
                std::string error;
                ASSERT_TRUE(driver_test::InterpretSteps(reference, inputs, &outputs, &error))
                    << error;
                EXPECT_EQ(outputs[0][0] & c.mask, device);
            }
}

// Compares of edge values three ways, as the conversions above: of values
// known only at run time (constant 1's x and y), of the same values as
// literals, which the optimisers fold, and on the IL interpreter. With a
// NaN only not-equal holds; +0 and -0 are equal.
TEST(EndToEnd, ComputeCompareFoldsMatchTheRunAndTheILInterpreter) {
    constexpr uint32_t kMov = 1, kCompareSelect = 4, kFloatCompare = 216, kSignedCompare = 217,
                       kUnsignedCompare = 220;
    const uint32_t nan = 0x7FC00000, one = 0x3F800000, inf = 0x7F800000;
    const std::vector<std::pair<uint32_t, uint32_t>> floats = {
        {nan, one}, {one, nan}, {nan, nan}, {0, 0x80000000}, {0xFF800000, inf}, {one, one}};
    const std::vector<std::pair<uint32_t, uint32_t>> integers = {
        {0x80000000, 0x7FFFFFFF}, {0xFFFFFFFF, 1}, {5, 5}};
    auto literal = [](uint32_t v) { return ILStep::Operand{kILRegImmediate, v, 0}; };
    for (uint32_t family : {9u, 12u})
        for (uint32_t il : {kCompareSelect, kFloatCompare, kSignedCompare, kUnsignedCompare})
            for (uint32_t kind = 1; kind <= 6; ++kind)
                for (const auto& [a, b] :
                     il == kCompareSelect || il == kFloatCompare ? floats : integers) {
                    SCOPED_TRACE(testing::Message()
                                 << "IL " << il << " kind " << kind << " of 0x" << std::hex << a
                                 << ", 0x" << b << " family " << std::dec << family);
                    auto compare = [&](ILStep::Operand x, ILStep::Operand y) {
                        ILStep step = {il, {kILRegTemporary, 0, 0x1}, {x, y}, kind << 9};
                        if (il == kCompareSelect) step.sources = {x, y, literal(7), literal(9)};
                        return step;
                    };
                    const std::vector<ILStep> atRunTime = {
                        {kMov, {kILRegTemporary, 1, 0x1}, {{kILRegConstantRegister, 1, 0}}},
                        {kMov, {kILRegTemporary, 2, 0x1}, {{kILRegConstantRegister, 1, 0x55}}},
                        compare(Temp(1, 0), Temp(2, 0)),
                    };
                    const std::vector<ILStep> folded = {compare(literal(a), literal(b))};
                    const uint32_t device = RunWordKernel(family, atRunTime, {a, b, 0, 0});
                    EXPECT_EQ(RunWordKernel(family, folded, {a, b, 0, 0}), device);
                    std::map<uint32_t, Vec4Words> inputs, outputs;
                    std::vector<ILStep> reference = folded;
                    reference.push_back({kMov, Out(0, 0x1), {Temp(0, 0)}});
                    std::string error;
                    ASSERT_TRUE(driver_test::InterpretSteps(reference, inputs, &outputs, &error))
                        << error;
                    EXPECT_EQ(outputs[0][0], device);
                }
}

// Compute kernels read their constant registers from the pushed payload:
// the pairs (0, 1) and (2, 3) each take one register (constants 1 and 2 are
// declared, so each pair has one member), every element a distinct value.
// A constant read from any other register or element, the thread header
// among them, stores another byte; so do local ids read from a register
// the constants took.
TEST(EndToEnd, ComputeKernelsReadTheirConstantRegisters) {
    constexpr uint32_t kIntAdd = 82, kMov = 1;
    const std::map<uint32_t, Vec4Words> constants = {{1, {0x41, 0x52, 0x63, 0x74}},
                                                     {2, {0x85, 0x96, 0xa7, 0xb8}}};
    auto constant = [](uint32_t k, uint32_t component) {
        return ILStep::Operand{kILRegConstantRegister, k, component * 0x55};
    };
    const struct {
        const char* name;
        std::vector<ILStep> steps;
        // The byte lane i stores.
        uint32_t (*expected)(uint32_t lane);
    } cases[] = {
        {"an odd constant's z",
         {{kMov, {kILRegTemporary, 0, 0x1}, {constant(1, 2)}}},
         [](uint32_t) { return 0x63u; }},
        {"an even constant's y plus the id",
         {{kIntAdd, {kILRegTemporary, 0, 0x1}, {In(0, 0), constant(2, 1)}}},
         [](uint32_t lane) { return (0x96u + lane) & 0xFFu; }},
        {"two constants added",
         {{kIntAdd, {kILRegTemporary, 0, 0x1}, {constant(1, 3), constant(2, 0)}}},
         [](uint32_t) { return (0x74u + 0x85u) & 0xFFu; }},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " family " << family);
            std::vector<ILStep> steps = c.steps;
            steps.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
            std::vector<uint8_t> bytes;
            uint32_t width = 0;
            RunSharedMemoryKernel(family, steps, &bytes, &width, constants);
            ASSERT_EQ(bytes.size(), width);
            for (uint32_t lane = 0; lane < bytes.size(); ++lane)
                EXPECT_EQ(bytes[lane], c.expected(lane)) << "lane " << lane;
        }
}

// Families 11 and 12 lay the thread ids out ahead of the constants (the
// payload order flag) where capability byte 44 bit 6 is clear, after them
// where it is set (as on the test devices). A device that packs the ids
// into 16-bit words (capability byte 32 bit 5, which no family-11 or
// family-12 device sets of its own) has them widened where they lie in
// either order, leaving the constants alone: at SIMD8, SIMD16 and SIMD32 (a
// group of 1,024 with a barrier) each lane stores its id plus constant 2's
// y, as the IL interpreter computes it.
TEST(EndToEnd, ComputeKernelsWidenPackedIdsAheadOfTheirConstants) {
    constexpr uint32_t kIntAdd = 82, kBarrier = 360;
    const Vec4Words y = {0, 0x96, 0, 0};
    const ILStep::Operand constant = {kILRegConstantRegister, 2, 0x55};
    const std::vector<ILStep> steps = {{kIntAdd, {kILRegTemporary, 0, 0x1}, {In(0, 0), constant}}};
    // The IL interpreter's lanes, constant 2 read as input 1.
    std::vector<uint8_t> expected;
    for (uint32_t lane = 0; lane < 32; ++lane) {
        std::map<uint32_t, Vec4Words> inputs = {{0, {lane, lane, lane, lane}}, {1, y}}, outputs;
        std::string error;
        ASSERT_TRUE(driver_test::InterpretSteps({{kIntAdd, Out(0, 0x1), {In(0, 0), In(1, 0x55)}}},
                                                inputs, &outputs, &error))
            << error;
        expected.push_back(static_cast<uint8_t>(outputs[0][0]));
    }
    const struct { uint32_t size, width; } cases[] = {{8, 8}, {64, 16}, {1024, 32}};
    for (uint32_t family : {11u, 12u})
        for (const bool idsFirst : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << "family " << family << ", groups of " << c.size
                             << (idsFirst ? ", ids first" : ", constants first"));
                std::vector<ILStep> kernel = steps;
                if (c.size > 64)
                    kernel.insert(kernel.begin(),
                                  {kBarrier, {kILRegTemporary, 0, 0}, {}, 1u << 17});
                kernel.push_back({kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}});
                std::vector<uint8_t> bytes;
                uint32_t width = 0;
                RunSharedMemoryKernel(
                    family, kernel, &bytes, &width, {{2, y}},
                    [&](BackEndComputeProgram* program) {
                        program->GetStageProperties()->sizeX = c.size;
                    },
                    nullptr, {},
                    [&](TestDevice* device) {
                        device->SetCapability(32, 5);
                        if (idsFirst) device->ClearCapability(44, 6);
                    });
                ASSERT_EQ(width, c.width);
                ASSERT_EQ(bytes.size(), c.width);
                for (uint32_t lane = 0; lane < c.width; ++lane)
                    EXPECT_EQ(bytes[lane], expected[lane]) << "lane " << lane;
            }
}

// Constant registers 0 to 95 have payload places and no more: a program
// cannot declare constant 96 or above, and one that reads such a constant
// is refused before any driver runs rather than reading register 0. The
// highest constant, 95, still reaches the kernel.
TEST(EndToEnd, ConstantsFromNinetySixOnAreRefused) {
    constexpr uint32_t kIntAdd = 82;
    auto program = [](TestDevice& device, uint32_t read) {
        BackEndComputeProgram* p = device.NewCompute();
        p->SetWorkGroupSize(64, 1, 1);
        p->DeclareInput(0, kLocalId, 0x1);
        p->DeclareGroupStorage(0, 1024, 4);
        p->DeclareTemporaries(2);
        for (uint32_t k = 0; k < 100; ++k) p->DeclareRegisterType7(k);
        driver_test::AppendSteps(
            p, {{kIntAdd, {kILRegTemporary, 0, 0x1}, {In(0, 0), {kILRegConstantRegister, read, 0}}},
                {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}}});
        return p;
    };
    for (uint32_t family : {9u, 11u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        TestDevice device(family);
        BackEndComputeProgram* beyond = program(device, 98);
        EXPECT_EQ(beyond->GetRegisterType7Table()->GetCount(), 96u);
        EXPECT_FALSE(beyond->GetRegisterType7Table()->Contains(98));
        EXPECT_EQ(driver_test::RunOptimizer(beyond) & 1, 0u);

        std::map<uint32_t, Vec4Words> constants;
        for (uint32_t k = 0; k < 96; ++k) constants[k] = {k, k, k, k};
        std::vector<uint8_t> bytes;
        uint32_t width = 0;
        RunSharedMemoryKernel(
            family,
            {{kIntAdd, {kILRegTemporary, 0, 0x1}, {In(0, 0), {kILRegConstantRegister, 95, 0}}},
             {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}}},
            &bytes, &width, constants);
        ASSERT_EQ(bytes.size(), width);
        for (uint32_t lane = 0; lane < bytes.size(); ++lane)
            EXPECT_EQ(bytes[lane], 95 + lane) << lane;
    }
}

// The work-group counts reach the kernel from their pushed register, ahead
// of the constant pairs: lane i stores x + y + z of the counts plus
// constant 0's x plus i. Counts read from anywhere else (the thread header
// among them) or constants shifted by the counts' register store other
// bytes. Without a register for them (client mode 0) the compile is
// refused rather than reading the thread header.
TEST(EndToEnd, ComputeKernelsReadTheWorkGroupCounts) {
    constexpr uint32_t kIntAdd = 82;
    const Vec4Words counts = {0x21, 0x32, 0x43, 0};
    const std::map<uint32_t, Vec4Words> constants = {{0, {0x05, 0x66, 0x77, 0x88}}};
    auto count = [](uint32_t c) { return ILStep::Operand{kILRegInput, 1, c * 0x55}; };
    const std::vector<ILStep> steps = {
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {count(0), count(1)}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), count(2)}},
        {kIntAdd, {kILRegTemporary, 1, 0x1}, {In(0, 0), {kILRegConstantRegister, 0, 0}}},
        {kIntAdd, {kILRegTemporary, 0, 0x1}, {Temp(0, 0), Temp(1, 0)}},
        {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}}};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        std::vector<uint8_t> bytes;
        uint32_t width = 0;
        RunSharedMemoryKernel(family, steps, &bytes, &width, constants, {}, &counts);
        ASSERT_EQ(bytes.size(), width);
        for (uint32_t lane = 0; lane < bytes.size(); ++lane)
            EXPECT_EQ(bytes[lane], (0x21u + 0x32u + 0x43u + 0x05u + lane) & 0xFFu) << lane;

        TestDevice device(family);
        BackEndComputeProgram* program = device.NewCompute();
        program->SetWorkGroupSize(64, 1, 1);
        program->DeclareInput(0, kLocalId, 0x1);
        program->DeclareInput(1, kNumWorkGroups, 0x7);
        program->DeclareGroupStorage(0, 1024, 4);
        program->DeclareTemporaries(2);
        program->DeclareRegisterType7(0);
        driver_test::AppendSteps(program, steps);
        ASSERT_EQ(driver_test::RunOptimizer(program) & 1, 1u);
        uint8_t key[1] = {};
        CompileDriver* driver = nullptr;
        EXPECT_EQ(CreateComputeCompileDriver(device.Context(), device.Limits(), program, key,
                                             &driver, device.Platform()) &
                      1,
                  0u);
        EXPECT_EQ(driver, nullptr);
    }
}

// A constant buffer chosen at run time: temporary 1's x (constant register
// 1's x, the same in every lane) selects buffer 0 + that index. Buffers 0 to
// 2 sit at binding-table entries 0 to 2; element e (16 bytes) of buffer b
// holds bytes 0x10 + 4b + e, so a read of the declared buffer, of another
// entry or of another element stores another byte. The element is 0, or
// chosen at run time too: temporary 2's x (constant register 1's y, 1).
TEST(EndToEnd, ComputeKernelsReadAConstantBufferChosenAtRunTime) {
    constexpr uint32_t kMov = 1;
    std::map<uint32_t, std::vector<uint8_t>> buffers;
    for (uint32_t b = 0; b < 3; ++b) {
        std::vector<uint8_t>& contents = buffers[b];
        for (uint32_t byte = 0; byte < 64; ++byte)
            contents.push_back(static_cast<uint8_t>(0x10 + 4 * b + byte / 16));
    }
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const uint32_t which : {1u, 2u})
            for (const bool elementChosen : {false, true}) {
                SCOPED_TRACE(testing::Message() << "buffer " << which << " element chosen "
                                                << elementChosen << " family " << family);
                ILStep::Operand chosen = {kILRegConstantBuffer, 0, kILIdentitySwizzle};
                chosen.secondIndex = 1;
                if (elementChosen) chosen.relative = 2;
                const std::vector<ILStep> steps = {
                    {kMov, {kILRegTemporary, 1, 0x1}, {{kILRegConstantRegister, 1, 0}}},
                    {kMov, {kILRegTemporary, 2, 0x1}, {{kILRegConstantRegister, 1, 0x55}}},
                    {kMov, {kILRegTemporary, 0, 0x1}, {chosen}},
                    {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}},
                };
                std::vector<uint8_t> bytes;
                uint32_t width = 0;
                RunSharedMemoryKernel(
                    family, steps, &bytes, &width, {{1, {which, 1, 0, 0}}},
                    [](BackEndComputeProgram* program) {
                        program->DeclareTemporaries(3);
                        for (uint32_t b = 0; b < 3; ++b) program->DeclareRegisterType6(b);
                    },
                    nullptr, buffers);
                ASSERT_EQ(bytes.size(), width);
                const uint32_t expected = 0x10 + 4 * which + (elementChosen ? 1 : 0);
                for (uint32_t lane = 0; lane < bytes.size(); ++lane)
                    EXPECT_EQ(bytes[lane], expected) << "lane " << lane;
            }
}

// An image chosen at run time: a buffer-image load (IL 309) of the image
// that temporary 1's x (constant register 1's x) selects. The device's images
// take binding-table entries 40 on, up to the last entry 71 of its 72-entry
// table; entry e holds bytes e, so every lane stores the entry it read. An
// index past the table reads its last entry, also an index that would wrap
// around; the index is never used unclamped. Family 9, whose compute
// messages the EU interpreter models.
TEST(EndToEnd, ComputeKernelsReadAnImageChosenAtRunTime) {
    constexpr uint32_t kMov = 1, kBufferLoad = 309, kImage = 19, kFirst = 40, kLast = 71;
    std::map<uint32_t, std::vector<uint8_t>> surfaces;
    for (uint32_t e = 0; e < 80; ++e)
        surfaces[e] = std::vector<uint8_t>(64, static_cast<uint8_t>(e));
    for (const uint32_t chosen : {1u, 2u, 7u, 31u, 32u, 100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << "image " << chosen);
        ILStep::Operand image = {kImage, 0, kILIdentitySwizzle};
        image.relative = 1;
        const std::vector<ILStep> steps = {
            {kMov, {kILRegTemporary, 1, 0x1}, {{kILRegConstantRegister, 1, 0}}},
            {kBufferLoad, {kILRegTemporary, 0, 0x1}, {{kILRegImmediate, 0, 0}, image}},
            {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}},
        };
        std::vector<uint8_t> bytes;
        uint32_t width = 0;
        RunSharedMemoryKernel(
            9, steps, &bytes, &width, {{1, {chosen, 0, 0, 0}}},
            [](BackEndComputeProgram* program) {
                for (uint32_t i = 0; i < 3; ++i) program->DeclareImageResourceKind6(i, 0);
            },
            nullptr, surfaces);
        ASSERT_EQ(bytes.size(), width);
        const uint32_t expected = chosen <= kLast - kFirst ? kFirst + chosen : kLast;
        for (uint32_t lane = 0; lane < bytes.size(); ++lane)
            EXPECT_EQ(bytes[lane], expected) << "lane " << lane;
    }
}

// The 64-bit integer compares (IL 385 signed, IL 387 unsigned) of families
// 11 and 12, "greater than", of the pair (id, id) against (-id, -id): the
// signed compare holds for every id but 0, the unsigned one for none (the
// high word -id is large as unsigned). A double compare would hold for
// none either: (-id, -id) is not a number.
TEST(EndToEnd, ComputeSixtyFourBitCompares) {
    constexpr uint32_t kIntNegate = 88, kSigned = 385, kUnsigned = 387, kGreater = 1;
    for (uint32_t family : {11u, 12u})
        for (const uint32_t opcode : {kSigned, kUnsigned}) {
            SCOPED_TRACE(testing::Message() << opcode << " family " << family);
            std::vector<uint8_t> bytes;
            RunIdKernel(family,
                        {{kIntNegate, {kILRegTemporary, 1, 0xF}, {In(0, 0)}},
                         {opcode, {kILRegTemporary, 0, 0x3}, {In(0, 0), Temp(1)}, kGreater << 9}},
                        &bytes);
            ASSERT_FALSE(bytes.empty());
            for (uint32_t lane = 0; lane < bytes.size(); ++lane)
                EXPECT_EQ(bytes[lane] != 0, opcode == kSigned && lane != 0) << "lane " << lane;
        }
}

// A fragment kernel that discards where input 0's x is 0 (test kind 1) or
// where it is not (test kind 2) writes its render target for the other
// pixels only. x is interpolated from a plane (a, b, c) = (1, 0, 0), so x is
// the channel's u coordinate, set to channel % 3; the row payload header
// (r1) names every channel of the dispatch.
TEST(EndToEnd, DiscardingFragmentKernelsWriteOnlyTheKeptPixels) {
    for (const uint32_t test : {1u, 2u})
        for (uint32_t family : {9u, 10u, 11u}) {
            SCOPED_TRACE("family " + std::to_string(family) + " test kind " + std::to_string(test));
            TestDevice device(family);
            const std::vector<FragmentKernel> kernels = CompileFragment(
                device,
                {{299 | (test << 12), {0, 0, 0}, {In(0, 0)}}, {450, {kILRegTemporary, 0, 0}, {}}});
            ASSERT_FALSE(kernels.empty());
            ASSERT_EQ(kernels[0].channels, 8u);
            for (const auto& [channels, kernel] : kernels) {
                SCOPED_TRACE("SIMD" + std::to_string(channels));
                uint32_t plane = 0, coordinates = 0;
                ForEachInstruction(family, kernel, [&](NativeInstructionReader* r) {
                    if (r->Opcode() != kOpPlane) return;
                    plane = r->GetSourceRegister(0);
                    coordinates = r->GetSourceRegister(1);
                });
                ASSERT_NE(coordinates, 0u);
                EuInterpreter eu(static_cast<int32_t>(family));
                const uint32_t registers = channels / 8;
                for (uint32_t e = 0; e < 8; ++e)
                    eu.Write<float>(plane, e, e % 4 == 0 ? 1.0f : 0.0f);
                uint32_t kept = 0;
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    eu.Write<float>(coordinates + ch / 8, ch % 8, static_cast<float>(ch % 3));
                    eu.Write<float>(coordinates + registers + ch / 8, ch % 8, 0.0f);
                    if ((ch % 3 == 0) != (test == 1)) kept |= 1u << ch;
                }
                const uint32_t lit = (1u << channels) - 1u;
                eu.Write<uint32_t>(1, 7, lit);
                ASSERT_TRUE(RunKernel(family, kernel, &eu, lit)) << eu.Error();
                EXPECT_TRUE(eu.Ended());
                ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
                const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
                EXPECT_TRUE(w.last);
                EXPECT_EQ(w.enabled, kept);
                const Vec4Words expected = {Bits(0), Bits(0), Bits(0), Bits(1)};
                for (uint32_t ch = 0; ch < channels; ++ch)
                    for (uint32_t c = 0; (kept >> ch) & 1u && c < 4; ++c)
                        EXPECT_EQ(w.colour[c][ch], expected[c]) << "channel " << ch;
            }
        }
}

// Fog blends each colour into the fog colour by the interpolated fog
// coordinate: with the coordinate 0.25 (input 1's x, set up as a constant)
// every pixel's colour (0, 0, 0, 1) becomes 0.75 of the fog colour, alpha
// unfogged. The fog colour comes in its own payload register (client mode
// 1), and the factor has registers of its own: neither reads the thread
// header.
TEST(EndToEnd, FoggedFragmentKernelsBlendTheFogColour) {
    constexpr float kFog[3] = {0.5f, 1.0f, 0.25f};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        TestDevice device(family, 1);
        FragmentTranslationKey key{};
        key.optionWord = 1 | (1u << 5);  // fog on, mode 0, coordinate: input 1, x
        const std::vector<FragmentKernel> kernels =
            CompileFragment(device, {{450, {kILRegTemporary, 0, 0}, {}}}, {}, key);
        ASSERT_FALSE(kernels.empty());
        for (const auto& [channels, kernel] : kernels) {
            SCOPED_TRACE("SIMD" + std::to_string(channels));
            std::vector<uint32_t> planes;
            uint32_t fogColour = 0, blends = 0;
            ForEachInstruction(family, kernel, [&](NativeInstructionReader* r) {
                if (r->Opcode() == kOpPlane) planes.push_back(r->GetSourceRegister(0));
                if (r->Opcode() != kOpLinearInterpolate) return;
                fogColour = r->GetSourceRegister(2);
                ++blends;
            });
            ASSERT_FALSE(planes.empty());
            ASSERT_NE(fogColour, 0u);
            EXPECT_GE(blends, 3u);
            EuInterpreter eu(static_cast<int32_t>(family));
            // Every set-up register holds the constant term 0.25 only.
            for (uint32_t plane : planes)
                for (uint32_t e = 0; e < 8; ++e)
                    eu.Write<float>(plane, e, e == 3 || e == 7 ? 0.25f : 0.0f);
            for (uint32_t c = 0; c < 3; ++c) eu.Write<float>(fogColour, c, kFog[c]);
            const uint32_t lit = channels == 8 ? 0xffu : 0xffffu;
            ASSERT_TRUE(RunKernel(family, kernel, &eu, lit)) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
            const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
            const Vec4Words expected = {Bits(0.75f * kFog[0]), Bits(0.75f * kFog[1]),
                                        Bits(0.75f * kFog[2]), Bits(1)};
            for (uint32_t ch = 0; ch < channels; ++ch)
                for (uint32_t c = 0; c < 4; ++c)
                    EXPECT_EQ(w.colour[c][ch], expected[c])
                        << "channel " << ch << " component " << c;
        }
    }
}

// An instrumented fragment compile whose record asks for the guards and
// the uninstrumented copy: every width's code ends in the copy, and each
// guard's placeholder became a jump to its first instruction (no
// placeholder add into the time register is left).
TEST(EndToEnd, InstrumentedFragmentGuardsJumpToTheCopy) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        TestDevice device(family);
        const std::vector<FragmentKernel> kernels = CompileFragment(
            device, {{450, {kILRegTemporary, 0, 0}, {}}}, [](BackEndFragmentProgram* program) {
                ModeRecord record{};
                record.mode = 1;
                record.secondCopyRequest = 1;
                program->SetModeRecord(record);
            });
        ASSERT_FALSE(kernels.empty());
        for (const auto& [channels, kernel] : kernels) {
            SCOPED_TRACE("SIMD" + std::to_string(channels));
            std::vector<uint32_t> targets;
            uint32_t placeholders = 0;
            ForEachInstructionAt(family, kernel, [&](NativeInstructionReader* r, uint32_t at) {
                if (r->Opcode() != kOpAdd || r->GetDestinationRegisterFile() != kFileArchitecture ||
                    r->GetSourceRegisterFile(1) != kFileImmediate)
                    return;
                if (r->GetImmediate() == 0xAABBCCDDu)
                    ++placeholders;
                else
                    targets.push_back(at + r->GetImmediate());
            });
            EXPECT_EQ(placeholders, 0u);
            ASSERT_EQ(targets.size(), 3u);
            for (uint32_t t : targets) {
                EXPECT_EQ(t, targets[0]);
                EXPECT_LT(t, kernel.size());
            }
        }
    }
}

// Runs a SIMD8 fragment kernel whose input 0 is interpolated with the plane
// x = u (the last plane instruction's set-up), u being the channel's index;
// every channel is lit. False (with a test failure) when it does not run.
bool RunOnChannelIndex(uint32_t family, const std::vector<uint8_t>& kernel, EuInterpreter* eu) {
    uint32_t plane = 0, coordinates = 0;
    ForEachInstruction(family, kernel, [&](NativeInstructionReader* r) {
        if (r->Opcode() != kOpPlane) return;
        plane = r->GetSourceRegister(0);
        coordinates = r->GetSourceRegister(1);
    });
    EXPECT_NE(coordinates, 0u);
    if (coordinates == 0) return false;
    for (uint32_t e = 0; e < 8; ++e) eu->Write<float>(plane, e, e % 4 == 0 ? 1.0f : 0.0f);
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu->Write<float>(coordinates, ch, static_cast<float>(ch));
        eu->Write<float>(coordinates + 1, ch, 0.0f);
    }
    eu->Write<uint32_t>(1, 7, 0xffu);
    const bool ran = RunKernel(family, kernel, eu, 0xffu);
    EXPECT_TRUE(ran) << eu->Error();
    return ran;
}

// The fragment form of the array steps: the lane value is the integer of
// input 0's x, interpolated to the channel's index, and colour 0 takes the
// sum. The kernel is SIMD8 only (no wider width with indexed temporaries),
// the array lives in registers, and each channel's colour is what the IL
// interpreter gives for its input.
TEST(EndToEnd, FragmentRelativelyIndexedArrayMatchesTheILInterpreter) {
    std::vector<ILStep> steps =
        RelativelyIndexedArraySteps({kFloatToInt, {kILRegTemporary, 2, 0x1}, {In(0, 0)}});
    steps.push_back({kMove, Out(0), {Temp(0, 0)}});
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(family);
        TestDevice device(family);
        const std::vector<FragmentKernel> kernels =
            CompileFragment(device, steps, DeclareRelativelyIndexedArray);
        ASSERT_EQ(kernels.size(), 1u);
        ASSERT_EQ(kernels[0].channels, 8u);
        EuInterpreter eu(static_cast<int32_t>(family));
        ASSERT_TRUE(RunOnChannelIndex(family, kernels[0].code, &eu));
        ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
        const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
        for (uint32_t ch = 0; ch < 8; ++ch) {
            std::map<uint32_t, Vec4Words> inputs, outputs;
            const uint32_t u = Bits(static_cast<float>(ch));
            inputs[0] = {u, u, u, u};
            std::string error;
            ASSERT_TRUE(driver_test::InterpretSteps(steps, inputs, &outputs, &error)) << error;
            EXPECT_EQ(w.colour[0][ch], outputs[0][0]) << "channel " << ch;
        }
        // Channel 5: elements 1 and 2, 15 and 25.
        EXPECT_EQ(w.colour[0][5], 40u);
    }
}

// A relatively indexed output written, read back and written again: on
// families 11 and 12 the SIMD8 kernel keeps it in the output registers that
// the epilogue sends, reached through the indirect register write and
// read, so each channel's colour is twice the bits of its interpolated
// input (the index, u & 0x100, is 0 for every channel but unknown to the
// optimiser).
TEST(EndToEnd, FragmentRelativelyIndexedOutputWrittenAndReadBack) {
    const ILStep::Operand element = {kILRegOutput, 0, 0xF, 2};
    const ILStep::Operand readBack = {kILRegOutput, 0, kILIdentitySwizzle, 2};
    const std::vector<ILStep> steps = {
        {kFloatToInt, {kILRegTemporary, 2, 0x1}, {In(0, 0)}},
        {kAnd, {kILRegTemporary, 2, 0x1}, {Temp(2, 0), {kILRegImmediate, 0x100, 0}}},
        {kMove, element, {In(0, 0)}},
        {kMove, {kILRegTemporary, 0, 0xF}, {readBack}},
        {kIntAdd, element, {Temp(0), Temp(0)}}};
    for (uint32_t family : {11u, 12u}) {
        SCOPED_TRACE(family);
        TestDevice device(family);
        const std::vector<FragmentKernel> kernels =
            CompileFragment(device, steps, [](BackEndFragmentProgram* program) {
                program->GetRegisterFileSet()->outputTable->SetIndexedFlag12(0, 1);
                program->DeclareTemporaries(3);
            });
        ASSERT_FALSE(kernels.empty());
        ASSERT_EQ(kernels[0].channels, 8u);
        EuInterpreter eu(static_cast<int32_t>(family));
        ASSERT_TRUE(RunOnChannelIndex(family, kernels[0].code, &eu));
        ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
        const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
        for (uint32_t ch = 0; ch < 8; ++ch)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(w.colour[c][ch], 2 * Bits(static_cast<float>(ch)))
                    << "channel " << ch << " component " << c;
    }
}

}  // namespace

namespace {

// A family-10 vertex program that stores to an image, fences and reads it
// back compiles through the vertex driver: its data-port messages survive the
// passes and allocation and encode as sends. (The EU interpreter models no
// typed or vector-mode surface messages, so the kernel is not run.)
TEST(EndToEnd, FamilyTenVertexImageAccessesCompile) {
    constexpr uint32_t kStore = 308, kLoad = 307, kFence = 360, kMove = 1;
    TestDevice device(10);
    BackEndVertexProgram* program = device.NewVertex();
    program->DeclareInput(0, 0, 0xF);
    program->DeclareInput(1, 0, 0xF);
    program->DeclareOutput(0, 0, 0, 0xF);
    program->DeclareTemporary(0);
    program->DeclareImageResourceEx(1, 4, 0, 0, 2, 0);
    driver_test::AppendSteps(program, {{kStore, {19, 1, 0xF}, {In(0), In(1)}},
                                       {kFence, {0, 0, 0}, {}},
                                       {kLoad, {kILRegTemporary, 0, 0xF}, {In(0), {19, 1, 0xE4}}},
                                       {kMove, Out(0), {Temp(0)}}});
    uint32_t status = driver_test::RunOptimizer(program);
    ASSERT_EQ(status & 1, 1u);
    CompileDriver* driver = nullptr;
    VertexDriverKey key{};
    status = CreateVertexCompileDriver9(device.Context(), program, device.Limits(), &key, &driver,
                                        device.Platform());
    ASSERT_EQ(status, kStatusOk);
    // The store, the fence, the read and the entry write.
    EXPECT_GE(CountOpcode(10, Flat(driver->GetCodeBuffer()), kOpSend), 4u);
    ReleaseVertexCompileDriver(&driver);
}

}  // namespace

namespace {

constexpr uint32_t kIntAddition = 82, kBitAnd = 209, kBarrierOpcode = 360;

ILStep::Operand Literal(uint32_t v) {
    return {kILRegImmediate, v, 0};
}

// Shared memory written before a barrier and read after it: each lane
// stores its id as byte id, passes the barrier (code 7: execution barrier
// with the shared-memory fence, and code 3 on family 11, which fences shared
// memory there too), then reads byte (id + 1) & 31, which the next lane
// wrote. A group of 1,024 compiles at SIMD32 only; one data-cache fence
// goes out between the store and the load.
TEST(EndToEnd, ComputeSharedMemoryWrittenBeforeABarrierIsReadAfterIt) {
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (uint32_t code : {7u, 3u}) {
            if (code == 3 && family != 11) continue;
            SCOPED_TRACE(testing::Message() << "family " << family << " barrier code " << code);
            const std::vector<ILStep> steps = {
                {kByteStore, {kShared, 0, 0x1}, {In(0, 0), In(0, 0)}},
                {kBarrierOpcode, {kILRegTemporary, 0, 0}, {}, code << 17},
                {kIntAddition, {kILRegTemporary, 1, 0x1}, {In(0, 0), Literal(1)}},
                {kBitAnd, {kILRegTemporary, 1, 0x1}, {Temp(1, 0), Literal(31)}},
                {kByteLoad,
                 {kILRegTemporary, 0, 0x1},
                 {Temp(1, 0), {kShared, 0, kILIdentitySwizzle}}},
                {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}},
            };
            std::vector<uint8_t> bytes;
            std::vector<EuInterpreter::Fence> fences;
            uint32_t width = 0;
            RunSharedMemoryKernel(
                family, steps, &bytes, &width, {},
                [](BackEndComputeProgram* program) { program->GetStageProperties()->sizeX = 1024; },
                nullptr, {}, {}, &fences);
            ASSERT_EQ(width, 32u);
            ASSERT_EQ(bytes.size(), 32u);
            for (uint32_t lane = 0; lane < 32; ++lane)
                EXPECT_EQ(bytes[lane], (lane + 1) & 31) << "lane " << lane;
            ASSERT_EQ(fences.size(), 1u);
            EXPECT_EQ(fences[0].target, 10u);
        }
}

// The sends of a kernel to surface 255 with the descriptor's header bit and
// message length, and where its first payload register comes from: the
// source of the last 8-channel move into it since the send before, or the
// register itself when nothing moved into it.
struct StatelessSend {
    bool header;
    uint32_t length, headerSource;
};
std::vector<StatelessSend> StatelessSends(uint32_t family, const std::vector<uint8_t>& code) {
    std::vector<StatelessSend> sends;
    std::map<uint32_t, uint32_t> movedFrom;
    ForEachInstruction(family, code, [&](NativeInstructionReader* r) {
        const uint32_t descriptor = r->GetImmediate();
        if (r->Opcode() == kOpSend) {
            if (r->GetSourceRegisterFile(1) == kFileImmediate && (descriptor & 0xff) == 255) {
                const auto moved = movedFrom.find(r->GetSourceRegister(0));
                sends.push_back(
                    {((descriptor >> 19) & 1u) != 0, (descriptor >> 25) & 15u,
                     moved != movedFrom.end() ? moved->second : r->GetSourceRegister(0)});
            }
            movedFrom.clear();
        } else if (r->Opcode() == kOpMove && r->ExecutionSize() == 3) {
            movedFrom[r->GetDestinationRegister()] = r->GetSourceRegister(0);
        }
    });
    return sends;
}

// On a device with capability byte 42 bit 4 (every family-11 and family-12
// device sets it) the family-11 memory messages of surface 255 carry a
// header: the stateless-address register, copied into the payload's first
// register by a move of eight channels before the send (or the payload's
// first register itself when the allocator put it there), with one
// payload register more than the same message on the device with the bit
// cleared. A kernel storing id + 64 as a byte to an image (surface 255) at
// address id and reading it back gives the same bytes either way.
TEST(EndToEnd, ComputeStatelessMessagesCarryTheStatelessAddressHeader) {
    constexpr uint32_t kImage = 19;
    const std::vector<ILStep> steps = {
        {kIntAddition, {kILRegTemporary, 1, 0x1}, {In(0, 0), Literal(64)}},
        {kByteStore, {kImage, 0, 0x1}, {In(0, 0), Temp(1, 0)}},
        {kByteLoad, {kILRegTemporary, 0, 0x1}, {In(0, 0), {kImage, 0, kILIdentitySwizzle}}},
        {kByteStore, {kShared, 0, 0x1}, {In(0, 0), Temp(0, 0)}},
    };
    std::vector<StatelessSend> without;
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "with the header bit" : "without the header bit");
        std::vector<uint8_t> bytes, code;
        uint32_t width = 0;
        RunSharedMemoryKernel(
            11, steps, &bytes, &width, {},
            [](BackEndComputeProgram* program) {
                program->DeclareTemporaries(2);
                program->DeclareImageResourceKind6(0, 0);
            },
            nullptr, {},
            [&](TestDevice* device) {
                if (!header) device->ClearCapability(42, 4);
            },
            nullptr, &code);
        ASSERT_EQ(bytes.size(), width);
        for (uint32_t lane = 0; lane < width; ++lane)
            EXPECT_EQ(bytes[lane], lane + 64) << "lane " << lane;
        const std::vector<StatelessSend> sends = StatelessSends(11, code);
        // A store and a load per half at least.
        ASSERT_GE(sends.size(), 2u);
        if (!header) {
            without = sends;
            for (const StatelessSend& send : sends) EXPECT_FALSE(send.header);
            continue;
        }
        ASSERT_EQ(sends.size(), without.size());
        for (size_t k = 0; k < sends.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(sends[k].header);
            EXPECT_EQ(sends[k].length, without[k].length + 1);
            // One register, not the thread header, for every message.
            EXPECT_NE(sends[k].headerSource, 0u);
            EXPECT_EQ(sends[k].headerSource, sends[0].headerSource);
        }
    }
}

}  // namespace
namespace {

// A fragment program that moves a constant register straight into its
// colour output: the render-target write reads each component from the
// constant's own element (constants 0 and 1 share one payload register,
// the odd one in elements 4-7), at both widths on families 9 to 12.
TEST(EndToEnd, FragmentColoursMovedFromConstantsReadTheirElements) {
    constexpr uint32_t kMove = 1;
    const Vec4Words constants[2] = {{Bits(0.5f), Bits(-1.5f), Bits(2.0f), Bits(3.25f)},
                                    {Bits(-0.75f), Bits(4.0f), Bits(1.25f), Bits(-2.5f)}};
    const struct {
        uint32_t constant, swizzle;
    } cases[] = {{1, kILIdentitySwizzle}, {0, kILIdentitySwizzle}, {1, 0x55}, {0, 0x1B}};
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "family " << family << " constant " << c.constant
                                            << " swizzle " << c.swizzle);
            TestDevice device(family);
            BackEndFragmentProgram* program = device.NewFragment();
            program->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
            program->DeclareOutput(0, 13, 0, 0xF);
            program->DeclareRegisterType7(0);
            program->DeclareRegisterType7(1);
            driver_test::AppendSteps(program,
                                     {{kMove,
                                       {kILRegOutput, 0, 0xF},
                                       {{kILRegConstantRegister, c.constant, c.swizzle}}}});
            ASSERT_EQ(driver_test::RunOptimizer(program) & 1, 1u);
            CompileDriver* driver = nullptr;
            const FragmentTranslationKey key{};
            ASSERT_EQ(
                CreateFragmentCompileDriver(device.Context(), device.Limits(), program, 0,
                                            kFragmentDispatchAny, &key, device.Platform(), &driver),
                kStatusOk);
            auto* fragment = static_cast<FragmentCompileDriver*>(driver);
            const std::vector<FragmentKernel> kernels = AcceptedKernels(fragment);
            // The constants follow the payload the hardware delivers.
            const uint32_t constantRegister[2] = {fragment->GetSimd8PayloadEnd(),
                                                  fragment->GetSimd16PayloadEnd()};
            ReleaseFragmentCompileDriver(&driver);
            ASSERT_EQ(kernels.size(), 2u);
            for (const auto& [channels, kernel] : kernels) {
                SCOPED_TRACE("SIMD" + std::to_string(channels));
                EuInterpreter eu(static_cast<int32_t>(family));
                for (uint32_t k = 0; k < 8; ++k)
                    eu.Write<uint32_t>(constantRegister[channels / 16], k, constants[k / 4][k % 4]);
                const uint32_t lit = channels == 8 ? 0xffu : 0xffffu;
                ASSERT_TRUE(RunKernel(family, kernel, &eu, lit)) << eu.Error();
                ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
                const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
                for (uint32_t component = 0; component < 4; ++component) {
                    const uint32_t selected = (c.swizzle >> (2 * component)) & 3;
                    for (uint32_t ch = 0; ch < channels; ++ch)
                        EXPECT_EQ(w.colour[component][ch], constants[c.constant][selected])
                            << "channel " << ch << " component " << component;
                }
            }
        }
}

}  // namespace
