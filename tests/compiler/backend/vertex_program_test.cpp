// The vertex program: register limits, input packing, declaration copies, the
// compile entry through a canned driver and the saved state.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace vertex_program_test {

namespace {

using backend_test::CannedDriver;
using backend_test::Destination;
using backend_test::Device;
using backend_test::Instruction;
using backend_test::Source;

struct Vertex {
    explicit Vertex(ILOptimizer* parent, int32_t level = 2) {
        status = CreateBackEndVertexProgram(parent, level, &p);
    }
    ~Vertex() { ReleaseBackEndVertexProgram(&p); }
    BackEndVertexProgram* operator->() const { return p; }
    ILRegisterFileSet& Set() const { return *p->GetRegisterFileSet(); }
    CompilerStatus status;
    BackEndVertexProgram* p = nullptr;
};

struct Kernel {
    ~Kernel() { ReleaseVertexCompiledKernel(&k); }
    VertexCompiledKernel* operator->() const { return k; }
    VertexCompiledKernel* k = nullptr;
};

TEST(VertexProgram, RegisterLimitOfTheScan) {
    Device device;
    for (auto [level, limit] : {std::pair{1, 18u}, std::pair{2, 34u}}) {
        Vertex below(&device.optimizer, level);
        below->DeclareInput(limit - 1, 5, 0xF);
        EXPECT_EQ(below->ScanAndValidateIL(), kStatusOk);
        // A register at the limit cannot be declared at all: the table's
        // capacity is the limit.
        Vertex at(&device.optimizer, level);
        at->DeclareInput(limit, 5, 0xF);
        EXPECT_FALSE(at.Set().inputTable->Contains(limit));
        at.Set().inputTable->highest = limit;
        EXPECT_EQ(at->ScanAndValidateIL(), kStatusFailed);
    }
}

TEST(VertexProgram, PacksUsage27And25Inputs) {
    Device device(11, 1);
    Vertex program(&device.optimizer);
    for (uint32_t r = 0; r < 8; ++r)
        program->DeclareInput(r, r == 3 ? 27 : r == 5 ? 25 : 5, r == 3 || r == 5 ? 0x1 : 0xF);
    program->DeclareTemporary(0);
    backend_test::InsertMove(program.p, Destination(1, 0), Source(2, 3));
    backend_test::InsertMove(program.p, Destination(1, 0), Source(2, 5));
    backend_test::InsertMove(program.p, Destination(1, 0), Source(2, 4));
    EXPECT_EQ(program->ScanAndValidateIL(), kStatusOk);
    ILRegisterFileSet& s = program.Set();
    EXPECT_FALSE(s.inputTable->Contains(3));
    EXPECT_FALSE(s.inputTable->Contains(5));
    EXPECT_EQ(s.inputTable->GetComponentMask(8), 0x3u);
    EXPECT_EQ(s.inputTable->GetComponentUsage(8, 0), 27u);
    EXPECT_EQ(s.inputTable->GetComponentUsage(8, 1), 25u);
    EXPECT_EQ(s.usage27InputRegister, 6u);
    EXPECT_EQ(s.usage25InputRegister, 6u);
    EXPECT_EQ(s.usage27InputMask, 1u);
    EXPECT_EQ(s.usage25InputMask, 2u);
    const std::pair<uint32_t, uint32_t> expected[] = {{8, 0x00}, {8, 0x55}, {4, 0xE4}};
    for (uint32_t i = 0; i < 3; ++i) {
        ILInstruction* in = nullptr;
        program->GetILInstruction(i, &in);
        EXPECT_EQ(ILOperandIndex(in->GetSource(0)), expected[i].first);
        EXPECT_EQ(ILOperandSwizzle(in->GetSource(0)), expected[i].second);
    }
}

TEST(VertexProgram, PackingAtTheCapacityReusesAFreedRegister) {
    Device device(12, 1);
    Vertex program(&device.optimizer, 1);  // capacity 18
    program->DeclareInput(2, 27, 0x1);
    program->DeclareInput(17, 5, 0xF);
    EXPECT_EQ(program->ScanAndValidateIL(), kStatusOk);
    ILRegisterFileSet& s = program.Set();
    EXPECT_TRUE(s.inputTable->Contains(2));
    EXPECT_EQ(s.inputTable->GetComponentUsage(2, 0), 27u);
    EXPECT_EQ(s.usage27InputRegister, 0u);
}

TEST(VertexProgram, CloneWithDeclarationsCopiesInputsAndOutputs) {
    Device device;
    Vertex program(&device.optimizer);
    program->DeclareInputWithUsageIndex(1, 9, 3, 0xC);
    program->DeclareOutput(2, 1, 0, 0xF);
    program->MarkOutputFlag(2);
    program->DeclareTemporaries(1);
    backend_test::InsertMove(program.p, Destination(3, 2), Source(1, 0));
    BackEndProgram* clone = program->CloneWithDeclarations(true);
    ASSERT_NE(clone, nullptr);
    ILRegisterFileSet& c = *clone->GetRegisterFileSet();
    EXPECT_EQ(c.inputTable->GetComponentMask(1), 0xCu);
    EXPECT_EQ(c.inputTable->GetComponentUsageIndex(1, 3), 3u);
    EXPECT_EQ(c.outputTable->GetEntryFlag5_12(2), 1u);
    EXPECT_EQ(clone->GetILInstructionCount(), 1u);
    EXPECT_NE(&c, &program.Set());
    BackEndProgram::Release(&clone);
}

// A program with outputs, samplers and inputs for the compile tests.
void Declare(BackEndVertexProgram* p) {
    p->DeclareInput(0, 5, 0xF);
    p->DeclareInput(3, 27, 0x1);
    p->DeclareOutput(0, 20, 0, 0x3);
    p->DeclareOutput(1, 22, 0, 0x1);
    for (uint32_t s = 0; s < 5; ++s) p->DeclareSampler(s, 0);
    p->DeclareTemporary(0);
    backend_test::InsertMove(p, Destination(3, 0), Source(2, 0));
}

TEST(VertexProgram, CompileFillsTheKernelRecord) {
    Device device(10);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
        d->bindingTableSize = 6;
        d->bindingTableBlockMask = 0x3;
        d->scratchSize = 1u << 20;
        d->registerBase = 2;
        d->inputReadLength = 3;
        d->payloadStartRegister = 4;
        d->outputEntryLength = 5;
        return kStatusOk;
    };
    Vertex program(&device.optimizer);
    Declare(program.p);
    VertexCompileKey key{};
    key.flagA = 1;
    key.flagB = 1;
    key.enable[2] = 3;
    key.conversion[2] = 77;
    Kernel kernel;
    ASSERT_EQ(program->Compile(4, nullptr, &key, &kernel.k), kStatusOk);
    EXPECT_EQ(program->GetCompileFlag(), 4);
    const auto* driverKey = static_cast<const VertexDriverKey*>(device.drivers.lastKey);
    (void)driverKey;  // freed by the entry; checked through the factory below
    EXPECT_EQ(device.drivers.created, 1);
    EXPECT_EQ(device.drivers.lastProgram, program.p);

    ASSERT_NE(kernel->code, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kernel->code) % 16, 0u);
    EXPECT_EQ(kernel->codeSize, 17u);
    EXPECT_EQ(kernel->code[16], 17);
    EXPECT_EQ(kernel->header.program, program.p);
    EXPECT_EQ(kernel->samplerGroups, 2u);  // 5 samplers in groups of 4
    EXPECT_EQ(kernel->bindingTableSize, 6u);
    EXPECT_EQ(kernel->bindingTableBlockMask, 0x3u);
    EXPECT_EQ(kernel->scratchSize, 1u << 20);
    EXPECT_EQ(kernel->registerBase, 2u);
    EXPECT_EQ(kernel->inputReadLength, 3u);
    EXPECT_EQ(kernel->payloadStartRegister, 4u);
    EXPECT_EQ(kernel->outputEntryLength, 5u);
    EXPECT_EQ(kernel->outputCount, 2u);
    // Budget 4 MiB / 1 MiB = 4 threads, raised to the minimum 1 and below
    // the maximum 280.
    EXPECT_EQ(kernel->maxThreadIndex, 3u);
    EXPECT_EQ(kernel->usage27InputFlag, 1u);
    EXPECT_EQ(kernel->usage27InputRegister, 3u);
    EXPECT_EQ(kernel->usage25InputFlag, 0u);
    EXPECT_EQ(kernel->usage20Mask, 0b011u);
    EXPECT_EQ(kernel->usage22Mask, 0b100u);
    EXPECT_EQ(kernel->usage20Or22Mode, 2u);
    EXPECT_EQ(kernel->inputSpan, 4u);
    EXPECT_EQ(kernel->header.declaredInputs, 0b1001u);
}

TEST(VertexProgram, KeyOverrideAndThreadLimits) {
    Device device(9, 1);
    uint32_t scratch = 0;
    device.drivers.make = [&](CannedDriver* d) {
        d->SetCode({0xAA});
        d->scratchSize = scratch;
        d->bindingTableBlockMask = 0x3;
        return kStatusOk;
    };
    Vertex program(&device.optimizer);
    Declare(program.p);
    VertexCompileKey key{};
    key.overrideMask = 0x1F0;
    Kernel first;
    ASSERT_EQ(program->Compile(1, nullptr, &key, &first.k), kStatusOk);
    EXPECT_EQ(first->usage20Mask, 0xF0u);  // low byte of the override
    EXPECT_EQ(first->usage22Mask, 0b100u);
    EXPECT_EQ(first->usage20Or22Mode, 1u);  // client mode 1
    EXPECT_EQ(first->maxThreadIndex, device.Limits()[1] - 1);
    EXPECT_EQ(first->bindingTableBlockMask, 0u);  // family 9

    scratch = 0xFFFFFFFFu;  // the budget allows no thread: the minimum holds
    Kernel second;
    ASSERT_EQ(program->Compile(1, nullptr, &key, &second.k), kStatusOk);
    EXPECT_EQ(second->maxThreadIndex, device.Limits()[0] - 1);
}

TEST(VertexProgram, CompileFailuresAndOutputLessPrograms) {
    Device device;
    VertexCompileKey key{};
    {
        Vertex empty(&device.optimizer);
        Kernel kernel;
        ASSERT_EQ(empty->Compile(3, nullptr, &key, &kernel.k), kStatusOk);
        ASSERT_NE(kernel.k, nullptr);
        EXPECT_EQ(kernel->code, nullptr);
        EXPECT_EQ(kernel->codeSize, 0u);
        EXPECT_EQ(kernel->inputReadLength, 1u);
        EXPECT_EQ(device.drivers.created, 0);
        EXPECT_EQ(empty->BusyFlag(), 0);
        EXPECT_EQ(empty->GetCompileFlag(), 1);
    }
    {
        Vertex orphan(nullptr);
        Declare(orphan.p);
        Kernel kernel;
        EXPECT_EQ(orphan->Compile(3, nullptr, &key, &kernel.k), kStatusFailed);
        EXPECT_EQ(kernel.k, nullptr);
        EXPECT_EQ(orphan->BusyFlag(), 0);
    }
    {
        // An instruction that fails validation fails the compile.
        Vertex invalid(&device.optimizer);
        Declare(invalid.p);
        backend_test::InsertMove(invalid.p, Destination(1, 0), Source(7, 2));
        Kernel kernel;
        EXPECT_EQ(invalid->Compile(3, nullptr, &key, &kernel.k), kStatusFailed);
        EXPECT_EQ(invalid->GetCompileFlag(), 3);
        EXPECT_EQ(kernel.k, nullptr);
    }
    for (uint32_t family : {11u, 12u}) {
        // Families 11 and 12 compile through the same driver.
        Device later(family);
        Vertex program(&later.optimizer);
        Declare(program.p);
        Kernel kernel;
        EXPECT_EQ(program->Compile(1, nullptr, &key, &kernel.k), kStatusOk) << family;
        EXPECT_EQ(later.drivers.created, 1) << family;
        EXPECT_NE(kernel.k, nullptr) << family;
    }
}

TEST(VertexProgram, SecondCopyAppendsTheCodeInCompileModeZero) {
    Device device;
    int calls = 0;
    device.drivers.make = [&](CannedDriver* d) {
        d->SetCode({static_cast<uint8_t>(++calls), 0xEE});
        return kStatusOk;
    };
    Vertex program(&device.optimizer);
    Declare(program.p);
    ModeRecord record{};
    record.mode = 3;
    record.secondCopyRequest = 1;
    program->SetModeRecord(record);
    VertexCompileKey key{};
    Kernel kernel;
    ASSERT_EQ(program->Compile(1, nullptr, &key, &kernel.k), kStatusOk);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(program->GetCompileMode(), 0);
    ASSERT_EQ(kernel->codeSize, 4u);
    EXPECT_EQ(std::vector<uint8_t>(kernel->code, kernel->code + 4),
              (std::vector<uint8_t>{1, 0xEE, 2, 0xEE}));
}

}  // namespace

}  // namespace vertex_program_test
