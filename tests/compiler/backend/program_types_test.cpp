// The compute, tessellation-evaluation, geometry and tessellation-control
// programs and the device kernel: stage properties, their scans and the
// compile entries through canned drivers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/device_kernel.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace {

using backend_test::CannedDriver;
using backend_test::Destination;
using backend_test::Device;
using backend_test::Instruction;
using backend_test::Source;

template <typename P>
struct Holder {
    ~Holder() { ReleaseProgramObject(&p); }
    P* operator->() const { return p; }
    ILRegisterFileSet& Set() const { return *p->GetRegisterFileSet(); }
    P* p = nullptr;
};

template <typename K, void (*Release)(K**)>
struct KernelHolder {
    ~KernelHolder() { Release(&k); }
    K* operator->() const { return k; }
    K* k = nullptr;
};

// Compute.

Holder<BackEndComputeProgram> MakeCompute(ILOptimizer* o, int32_t level = 3) {
    Holder<BackEndComputeProgram> h;
    EXPECT_EQ(CreateBackEndComputeProgram(o, level, &h.p), kStatusOk);
    return h;
}

TEST(ComputeProgram, WorkGroupAndStorageValidation) {
    Device device(9);
    const std::pair<std::array<uint32_t, 3>, CompilerStatus> sizes[] = {
        {{1024, 1, 1}, kStatusOk},
        {{1025, 1, 1}, kStatusFailed},
        {{32, 32, 2}, kStatusFailed},
        {{0, 1, 1}, kStatusFailed},
    };
    for (const auto& [size, expected] : sizes) {
        auto p = MakeCompute(&device.optimizer);
        p->SetWorkGroupSize(size[0], size[1], size[2]);
        p->SetWorkGroupSize(1, 1, 1);  // the first declaration wins
        EXPECT_EQ(p->ScanAndValidateIL(), expected) << size[0];
    }
    {
        auto p = MakeCompute(&device.optimizer);
        p->SetWorkGroupSize(8, 1, 1);
        EXPECT_EQ(p->PostScanCheck(), kStatusOk);
        p->DeclareGroupStorage(0, 12, 0);
        p->DeclareGroupStorage(1, 12, 0);
        ASSERT_EQ(p->ScanAndValidateIL(), kStatusOk);
        ILResourceTable* t = p->GetRegisterType20Table();
        EXPECT_EQ(t->GetEntryWord3(0), 0u);
        EXPECT_EQ(t->GetEntryWord3(1), 12u);
        EXPECT_EQ(p->GetStageProperties()->type20Size, 24u);
        p->DeclareGroupStorage(2, 4, 24);
        EXPECT_EQ(p->ScanAndValidateIL(), kStatusFailed);
    }
    {
        auto p = MakeCompute(&device.optimizer);
        p->SetWorkGroupSize(8, 1, 1);
        p->DeclareGroupStorage(0, 65537, 4);
        EXPECT_EQ(p->ScanAndValidateIL(), kStatusFailed);
    }
    // System-value inputs.
    const std::tuple<uint32_t, uint32_t, CompilerStatus> inputs[] = {
        {47, 0x1, kStatusOk},     {47, 0x2, kStatusFailed}, {43, 0x7, kStatusOk},
        {43, 0x8, kStatusFailed}, {12, 0x1, kStatusFailed},
    };
    for (const auto& [usage, mask, expected] : inputs) {
        auto p = MakeCompute(&device.optimizer);
        p->SetWorkGroupSize(8, 1, 1);
        p->DeclareInput(0, usage, mask);
        EXPECT_EQ(p->ScanAndValidateIL(), expected) << usage << " " << mask;
    }
    auto low = MakeCompute(&device.optimizer, 1);
    low->SetWorkGroupSize(8, 1, 1);
    EXPECT_EQ(low->ScanAndValidateIL(), kStatusFailed);
}

TEST(ComputeProgram, PayloadWalksTheWorkGroup) {
    ComputePayloadShape shape{};
    shape.coreFamily = 10;
    shape.simdMode = 0;
    shape.threads = 1;
    shape.walkDimension = 1;
    shape.sizeX = 2;
    shape.sizeY = 2;
    shape.sizeZ = 1;
    shape.wantIndex = true;
    shape.wantX = true;
    shape.wantY = true;
    uint32_t words[3 * 8] = {};
    BuildComputePayload(shape, reinterpret_cast<uint8_t*>(words), sizeof(words));
    // Dimension 1 steps y first: (0,0), (0,1), (1,0), (1,1).
    const uint32_t index[4] = {0, 2, 1, 3};
    const uint32_t xs[4] = {0, 0, 1, 1};
    const uint32_t ys[4] = {0, 1, 0, 1};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(words[l], index[l]);
        EXPECT_EQ(words[8 + l], xs[l]);
        EXPECT_EQ(words[16 + l], ys[l]);
    }
    // The packed form with the index and all three components on 8 lanes.
    shape.packed = true;
    shape.walkDimension = 0;
    shape.wantZ = true;
    uint16_t halves[32] = {};
    BuildComputePayload(shape, reinterpret_cast<uint8_t*>(halves), sizeof(halves));
    EXPECT_EQ(halves[1], 1);  // spacing 1 with all three components
    EXPECT_EQ(halves[8 + 1], 1);
    EXPECT_EQ(halves[16 + 2], 1);
    // Writes stay inside the buffer.
    uint16_t small[4] = {};
    BuildComputePayload(shape, reinterpret_cast<uint8_t*>(small), sizeof(small));
}

TEST(ComputeProgram, CompileFillsTheKernelRecord) {
    Device device(10);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode(std::vector<uint8_t>(40, 7));
        d->dispatchWidth = 16;
        d->threadsPerGroup = 2;
        d->payloadRegisters = 2;
        d->constantRegisterPairs = 1;
        d->walkDimension = 0;
        d->bindingTableSize = 3;
        return kStatusOk;
    };
    auto p = MakeCompute(&device.optimizer);
    p->SetWorkGroupSize(32, 1, 1);
    p->DeclareInput(0, 47, 0x1);
    p->DeclareGroupStorage(0, 5000, 4);
    p->DeclareTemporary(0);
    backend_test::InsertMove(p.p, backend_test::Destination(1, 0), backend_test::Source(2, 0));
    const uint8_t key = 1;
    KernelHolder<ComputeCompiledKernel, ReleaseComputeCompiledKernel> kernel;
    ASSERT_EQ(p->Compile(2, nullptr, &key, &kernel.k), kStatusOk);
    EXPECT_EQ(kernel->codeSize, 40u);
    EXPECT_EQ(kernel->simdMode, 1u);
    EXPECT_EQ(kernel->groupInvocations, 32u);
    EXPECT_EQ(kernel->sharedSize, 8192u);  // 5000 to the 4096 granule, then a power of two
    const uint32_t registerSize = device.Limits()[22];
    EXPECT_EQ(kernel->payloadSize, 2 * 2 * registerSize + 1 * registerSize);
    EXPECT_EQ(kernel->maxThreadIndex, device.Limits()[15] - 1);
    const uint32_t constants[6] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(memcmp(kernel->constants, constants, sizeof(constants)), 0);
    ASSERT_NE(kernel->payload, nullptr);
    // The constant block precedes the first thread on family 10; then the
    // 16 local indices of each thread, packed as 16-bit values on this
    // revision (capability byte 32 bit 5).
    ASSERT_TRUE(device.optimizer.GetBackendContext()->CapabilityBit(32, 5));
    const uint8_t* values = kernel->payload + registerSize;
    for (uint16_t i : {0, 15, 16, 31}) {
        uint16_t v = 0;
        memcpy(&v, values + 2 * i, 2);
        EXPECT_EQ(v, i);
    }

    device.drivers.make = [](CannedDriver* d) {
        d->dispatchWidth = 4;
        return kStatusOk;
    };
    KernelHolder<ComputeCompiledKernel, ReleaseComputeCompiledKernel> bad;
    EXPECT_EQ(p->Compile(2, nullptr, &key, &bad.k), kStatusFailed);
    Holder<BackEndComputeProgram> orphan;
    ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 3, &orphan.p), kStatusOk);
    EXPECT_EQ(orphan->Compile(5, nullptr, &key, &bad.k), kStatusFailed);
    EXPECT_EQ(orphan->GetCompileFlag(), 5);
}

// Tessellation evaluation.

TEST(TessEvalProgram, GapsAndCompile) {
    Device device(9, 2);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode({1, 2});
        d->kernelWord = 9;
        return kStatusOk;
    };
    Holder<BackEndTessEvalProgram> p;
    ASSERT_EQ(CreateBackEndTessEvalProgram(&device.optimizer, 3, &p.p), kStatusOk);
    p->DeclareInput(0, 5, 0x1);
    p->DeclareInput(3, 5, 0x1);
    p->DeclareOutput(0, 22, 0, 0x1);
    p->SetTessSettingA(11);
    p->SetTessSettingC(13);
    p->DeclareTemporary(0);
    backend_test::InsertMove(p.p, backend_test::Destination(1, 0), backend_test::Source(2, 0));
    p->MarkPatchInputsIndexed(2, 5);
    p->MarkPatchInputsIndexed(2, 5);
    EXPECT_EQ(p->GetStageProperties()->patchInputs->GetIndexedCount(), 4u);
    TessEvalCompileKey key{0x5, 0x41, 1};
    KernelHolder<TessEvalCompiledKernel, ReleaseTessEvalCompiledKernel> kernel;
    ASSERT_EQ(p->Compile(1, nullptr, &key, &kernel.k), kStatusOk);
    ILInputTable* inputs = p.Set().inputTable;
    EXPECT_TRUE(inputs->Contains(1));
    EXPECT_EQ(inputs->GetComponentMask(2), 0xFu);
    EXPECT_EQ(inputs->GetEntryBits4to7(2), 2u);
    EXPECT_EQ(kernel->driverWord, 9u);
    EXPECT_EQ(kernel->usage20Or22Mode, 2u);  // client mode 2 with the override
    EXPECT_EQ(kernel->usage20Mask, 0x5u);
    EXPECT_EQ(kernel->usage22Mask, 0x1u);
    EXPECT_EQ(kernel->settings[0], 11u);
    EXPECT_EQ(kernel->settings[2], 13u);
    EXPECT_EQ(kernel->constantOne, 1u);
    EXPECT_EQ(kernel->constantOneB, 1u);
    EXPECT_EQ(kernel->maxThreadIndex, device.Limits()[7] - 1);
}

// Geometry.

TEST(GeometryProgram, MinimalBodyForAProgramWithoutOutputs) {
    Device device(9);
    for (bool withInputs : {true, false}) {
        Holder<BackEndGeometryProgram> p;
        ASSERT_EQ(CreateBackEndGeometryProgram(&device.optimizer, 2, &p.p), kStatusOk);
        if (withInputs) {
            p->DeclareInput(0, 1, 0xF);
            p->DeclareInput(2, 9, 0x3);
        }
        backend_test::InsertOpcode(p.p, 450);
        ASSERT_EQ(p->ScanAndValidateIL(), kStatusOk);
        ILOutputTable* outputs = p.Set().outputTable;
        std::vector<uint32_t> opcodes;
        for (uint32_t i = 0; i < p->GetILInstructionCount(); ++i) {
            ILInstruction* in = nullptr;
            p->GetILInstruction(i, &in);
            opcodes.push_back(in->Opcode());
        }
        if (withInputs) {
            EXPECT_EQ(outputs->GetComponentMask12(2), 0x3u);
            EXPECT_EQ(outputs->GetComponentUsage12(2, 0), 9u);
            EXPECT_EQ(opcodes, (std::vector<uint32_t>{1, 1, 303, 301, 450}));
        } else {
            EXPECT_EQ(p.Set().inputTable->GetComponentUsage(0, 0), 1u);
            EXPECT_EQ(outputs->count, 1u);
            EXPECT_EQ(opcodes, (std::vector<uint32_t>{1, 303, 301, 450}));
        }
    }
}

TEST(GeometryProgram, EmitAnalysisAndTopology) {
    Device device(9);
    Holder<BackEndGeometryProgram> p;
    ASSERT_EQ(CreateBackEndGeometryProgram(&device.optimizer, 2, &p.p), kStatusOk);
    p->DeclareOutput(0, 1, 0, 0xF);
    p->DeclareTemporaries(1);
    Instruction loop(233);
    p->InsertILInstruction(loop);
    backend_test::InsertOpcode(p.p, 303);
    Instruction endLoop(234);
    p->InsertILInstruction(endLoop);
    ASSERT_EQ(p->FinishDeclarations(), kStatusOk);
    GeometryStageProperties* g = p->GetStageProperties();
    EXPECT_EQ(g->loopedEmit, 1);
    EXPECT_EQ(g->staticEmit, 0);
    EXPECT_EQ(g->positionWritten, 1);
    EXPECT_EQ(p.Set().carriedByteC, 1);

    bool known = false;
    EXPECT_EQ(GeometryTopologyCode(3, &known), 9u);
    EXPECT_EQ(GeometryTopologyCode(30, &known), 40u);
    EXPECT_EQ(GeometryTopologyCode(54, &known), 0u);
    EXPECT_FALSE(known);
}

// A geometry program that writes output 0 and emits, to topology 3.
void MakeEmittingGeometry(Device& device, Holder<BackEndGeometryProgram>* p) {
    ASSERT_EQ(CreateBackEndGeometryProgram(&device.optimizer, 2, &p->p), kStatusOk);
    p->p->DeclareOutput(0, 1, 0, 0xF);
    p->p->SetOutputTopology(3);
    backend_test::InsertOpcode(p->p, 303);
}

TEST(GeometryProgram, CompileWithTwoCodeParts) {
    Device device(10, 0, 15);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode({1, 2, 3, 4, 5, 6});
        d->hasSplit = true;
        d->partOffset[1] = 4;
        d->scratchSize = 1;
        return kStatusOk;
    };
    Holder<BackEndGeometryProgram> p;
    ASSERT_NO_FATAL_FAILURE(MakeEmittingGeometry(device, &p));
    p->SetOutputVertexLimit(12);
    GeometryCompileKey key{1, 0x100};
    KernelHolder<GeometryCompiledKernel, ReleaseGeometryCompiledKernel> kernel;
    ASSERT_EQ(p->Compile(1, nullptr, &key, &kernel.k), kStatusOk);
    EXPECT_EQ(kernel->splitPresent, 1u);
    EXPECT_EQ(kernel->partASize, 4u);
    EXPECT_EQ(kernel->partBSize, 2u);
    EXPECT_EQ(kernel->codePartB[0], 5);
    EXPECT_EQ(kernel->topologyCode, 9u);
    EXPECT_EQ(kernel->usage20Mask, 0x100u);
    EXPECT_EQ(kernel->outputVertexLimit, 12u);
    // Platform 15 keeps the whole maximum (16 and 17, products of the later
    // families, halve it).
    EXPECT_EQ(kernel->maxThreadIndex, device.Limits()[9] - 1);

    // A second copy merges the parts: A1 A2 then B1 B2.
    ModeRecord record{};
    record.mode = 1;
    record.secondCopyRequest = 1;
    p->SetModeRecord(record);
    KernelHolder<GeometryCompiledKernel, ReleaseGeometryCompiledKernel> merged;
    ASSERT_EQ(p->Compile(1, nullptr, &key, &merged.k), kStatusOk);
    EXPECT_EQ(merged->partASize, 8u);
    EXPECT_EQ(std::vector<uint8_t>(merged->codePartA, merged->codePartA + 12),
              (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 5, 6}));

    Device later(11);
    Holder<BackEndGeometryProgram> q;
    ASSERT_EQ(CreateBackEndGeometryProgram(&later.optimizer, 2, &q.p), kStatusOk);
    q->DeclareOutput(0, 1, 0, 0xF);
    KernelHolder<GeometryCompiledKernel, ReleaseGeometryCompiledKernel> none;
    EXPECT_EQ(q->Compile(1, nullptr, &key, &none.k), kStatusFailed);
}

// A driver that reports no split (client mode 2 compiles one variant) has
// its code from offset 0: the kernel keeps all of it as part B, the part
// the hardware runs, behind an empty part A.
TEST(GeometryProgram, CompileWithoutSplitKeepsTheCodeAsPartB) {
    Device device(9);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode({7, 8, 9, 10});
        return kStatusOk;
    };
    Holder<BackEndGeometryProgram> p;
    ASSERT_NO_FATAL_FAILURE(MakeEmittingGeometry(device, &p));
    GeometryCompileKey key{0, 0};
    KernelHolder<GeometryCompiledKernel, ReleaseGeometryCompiledKernel> kernel;
    ASSERT_EQ(p->Compile(1, nullptr, &key, &kernel.k), kStatusOk);
    EXPECT_EQ(kernel->splitPresent, 0u);
    EXPECT_EQ(kernel->partASize, 0u);
    ASSERT_EQ(kernel->partBSize, 4u);
    EXPECT_EQ(kernel->codePartB, kernel->codePartA);
    EXPECT_EQ(std::vector<uint8_t>(kernel->codePartB, kernel->codePartB + 4),
              (std::vector<uint8_t>{7, 8, 9, 10}));
}

// An instrumented compile with a second copy in client mode 2: neither
// driver splits its code, so the second copy's code follows the first's as
// part B; drivers that disagree about the split fail the compile.
TEST(GeometryProgram, SecondCopyWithoutSplitFollowsTheFirstCode) {
    for (const bool disagree : {false, true}) {
        SCOPED_TRACE(disagree ? "one driver splits" : "neither splits");
        Device device(9, 2);
        int made = 0;
        device.drivers.make = [&made, disagree](CannedDriver* d) {
            d->SetCode(made == 0 ? std::vector<uint8_t>{7, 8, 9, 10}
                                 : std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
            if (disagree && made == 1) {
                d->hasSplit = true;
                d->partOffset[1] = 4;
            }
            ++made;
            return kStatusOk;
        };
        Holder<BackEndGeometryProgram> p;
        ASSERT_NO_FATAL_FAILURE(MakeEmittingGeometry(device, &p));
        ModeRecord record{};
        record.mode = 1;
        record.secondCopyRequest = 1;
        p->SetModeRecord(record);
        GeometryCompileKey key{0, 0};
        KernelHolder<GeometryCompiledKernel, ReleaseGeometryCompiledKernel> kernel;
        if (disagree) {
            EXPECT_EQ(p->Compile(1, nullptr, &key, &kernel.k), kStatusFailed);
            continue;
        }
        ASSERT_EQ(p->Compile(1, nullptr, &key, &kernel.k), kStatusOk);
        EXPECT_EQ(made, 2);
        EXPECT_EQ(kernel->splitPresent, 0u);
        EXPECT_EQ(kernel->partASize, 0u);
        ASSERT_EQ(kernel->partBSize, 10u);
        EXPECT_EQ(std::vector<uint8_t>(kernel->codePartB, kernel->codePartB + 10),
                  (std::vector<uint8_t>{7, 8, 9, 10, 1, 2, 3, 4, 5, 6}));
    }
}

// Tessellation control.

TEST(TessControlProgram, RoutesILAndSubroutines) {
    Device device(9, 0);
    Holder<BackEndTessControlProgram> p;
    ASSERT_EQ(CreateBackEndTessControlProgram(&device.optimizer, 3, &p.p), kStatusOk);
    // Before BeginPhase1 instructions are dropped.
    EXPECT_EQ(backend_test::InsertOpcode(p.p, 0), kStatusOk);
    ASSERT_EQ(p->BeginPhase1(), kStatusOk);
    p->DeclareTemporaries(5);
    p->DeclareTemporaries(3);
    EXPECT_EQ(p->GetStageRecord()->temporaryCount, 5u);
    p->DeclareInput(40, 5, 0xF);
    EXPECT_TRUE(p->GetStageRecord()->declaredInputs->TestBit(40));
    BackEndTessControlPhase1* phase = p->GetStageRecord()->phase1;
    // An input goes to the phase and stays in the program's own table, the
    // one the driver lays the input control points out from.
    p->DeclareInput(3, 1, 0xF);
    p->DeclareIndexedInputRange(3, 3);
    for (const ILRegisterFileSet* set : {p->GetRegisterFileSet(), phase->GetRegisterFileSet()}) {
        EXPECT_TRUE(set->inputTable->Contains(3));
        EXPECT_TRUE(set->inputTable->IsIndexedRegister(3));
    }
    for (uint32_t op : {242u, 233u, 243u, 234u, 243u}) backend_test::InsertOpcode(p.p, op);
    EXPECT_EQ(p->GetStageRecord()->subroutineList->Count(), 5u);
    EXPECT_EQ(phase->GetILInstructionCount(), 0u);
    // A refused instruction answers the phase's status, so the builder stops.
    Instruction refused(1);
    refused.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Token(kILTokenPredicated);
    refused.Record().SetPredicate(Source(1, 0));
    EXPECT_EQ(p->InsertILInstruction(refused), kStatusFailed);
    backend_test::InsertMove(p.p, Destination(1, 0), Source(1, 1));
    backend_test::InsertOpcode(p.p, 450);
    EXPECT_EQ(phase->GetILInstructionCount(), 1u);
}

TEST(TessControlProgram, PassThroughPhaseInClientMode1) {
    for (auto [patchA, compact] : {std::pair{3u, true}, std::pair{40u, false}}) {
        Device device(9, 1);
        device.drivers.make = [](CannedDriver* d) {
            d->SetCode({9, 9, 9});
            d->valueA = 4;
            return kStatusOk;
        };
        Holder<BackEndTessControlProgram> p;
        ASSERT_EQ(CreateBackEndTessControlProgram(&device.optimizer, 3, &p.p), kStatusOk);
        ASSERT_EQ(p->BeginPhase1(), kStatusOk);
        for (uint32_t r = 0; r < 3; ++r) p->DeclareSecondOutput(r, 5, 0xF);
        p->SetPatchValueA(patchA);
        p->SetPatchValueB(3);
        TessControlCompileRequest request{};
        request.patchSize = 3;
        request.flagA = 1;
        KernelHolder<TessControlCompiledKernel, ReleaseTessControlCompiledKernel> kernel;
        ASSERT_EQ(p->Compile(1, nullptr, &request, &kernel.k), kStatusOk);
        BackEndTessControlPhase1* phase = p->GetStageRecord()->phase1;
        ASSERT_NE(phase, nullptr);
        EXPECT_EQ(phase->Record()->passThrough, 1);
        EXPECT_EQ(phase->Record()->compactPassThrough, compact ? 1 : 0);
        // The type-15 move, the per-register moves when not compact, the end.
        EXPECT_EQ(phase->GetILInstructionCount(), compact ? 2u : 5u);
        EXPECT_EQ(kernel->codeSize, 3u);
        EXPECT_EQ(kernel->driverValueA, 4u);
        EXPECT_EQ(kernel->flagACopy, 1u);
        EXPECT_EQ(kernel->patchValueB, 3u);
        EXPECT_EQ(kernel->stageValues[3], 0x42800000u);
        EXPECT_EQ(p.Set().declarationsFinished, 1);
        // A prepared program compiles again without preparing.
        KernelHolder<TessControlCompiledKernel, ReleaseTessControlCompiledKernel> again;
        EXPECT_EQ(p->Compile(1, nullptr, &request, &again.k), kStatusOk);
        EXPECT_EQ(p->GetStageRecord()->phase1, phase);
    }
}

// Device kernel.

TEST(DeviceKernel, BindingIndexAndBufferSizes) {
    Device device(9);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode({1, 2, 3});
        d->perUnitSize = 10;
        d->baseSize = 5;
        return kStatusOk;
    };
    DeviceKernelRecord* record = nullptr;
    for (auto& row : device.optimizer.layoutRows) row.words[0] = 7;
    ASSERT_EQ(CompileDeviceKernel(&device.optimizer, 3, &record), 1u);
    const DeviceLimits& l = device.Limits();
    EXPECT_EQ(record->bufferSizeA, l[40] * 1114112u);
    EXPECT_EQ(record->bufferSizeB, l[41] * l[42] * 10 + 5);
    EXPECT_EQ(record->codeSize, 3u);
    EXPECT_EQ(device.drivers.lastBinding, 7u);
    ReleaseDeviceKernel(&record);
    EXPECT_EQ(record, nullptr);

    ASSERT_EQ(CompileDeviceKernel(&device.optimizer, 2, &record), 1u);
    EXPECT_EQ(record->bufferSizeB, 0u);
    EXPECT_EQ(device.drivers.lastBinding, 0xFFFFFFFFu);
    ReleaseDeviceKernel(&record);

    device.optimizer.layoutRows[3].words[0] = 8;
    EXPECT_EQ(CompileDeviceKernel(&device.optimizer, 1, &record), 0u);
    EXPECT_EQ(CompileDeviceKernel(&device.optimizer, 2, &record), 1u);
    ReleaseDeviceKernel(&record);
    for (auto& row : device.optimizer.layoutRows) row.words[0] = 251;
    device.optimizer.platform.secondNumber = 10;
    EXPECT_EQ(CompileDeviceKernel(&device.optimizer, 1, &record), 0u);
    device.optimizer.platform.secondNumber = 9;
    EXPECT_EQ(CompileDeviceKernel(&device.optimizer, 1, &record), 1u);
    ReleaseDeviceKernel(&record);
    // The shader-stage layer's build asks for flag 1.
    EXPECT_EQ(BuildDeviceKernel(&device.optimizer, &record), 1u);
    EXPECT_EQ(record->bufferSizeB, l[41] * l[42] * 10 + 5);
    ReleaseDeviceKernel(&record);
    EXPECT_EQ(CompileDeviceKernel(&device.optimizer, 0, &record), 0u);
}

}  // namespace
