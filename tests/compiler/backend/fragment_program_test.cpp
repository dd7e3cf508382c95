// The fragment program: declarations, the IL scan summary, the end of
// declarations and the compile entry with its translation key.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace {

using backend_test::CannedDriver;
using backend_test::Destination;
using backend_test::Device;
using backend_test::Instruction;
using backend_test::Source;

struct Fragment {
    explicit Fragment(ILOptimizer* parent, int32_t level = 3) {
        status = CreateBackEndFragmentProgram(parent, level, &p);
    }
    ~Fragment() { ReleaseBackEndFragmentProgram(&p); }
    BackEndFragmentProgram* operator->() const { return p; }
    FragmentStageProperties& Stage() const { return *p->GetStageProperties(); }
    ILRegisterFileSet& Set() const { return *p->GetRegisterFileSet(); }
    CompilerStatus status;
    BackEndFragmentProgram* p = nullptr;
};

struct Kernel {
    ~Kernel() { ReleaseFragmentCompiledKernel(&k); }
    FragmentCompiledKernel* operator->() const { return k; }
    FragmentCompiledKernel* k = nullptr;
};

TEST(FragmentProgram, DeclarationsSetTheLayout) {
    Device device(9, 1);
    Fragment f(&device.optimizer);
    ASSERT_EQ(f.status, kStatusOk);
    EXPECT_EQ(f.Stage().clientFlagB, 1);
    EXPECT_EQ(f.Stage().groupSampler, 16u);
    f->DeclareInputInterpolated(0, 30, 0, 0xF, 6);  // rejected, but the mode counts
    EXPECT_FALSE(f.Set().inputTable->Contains(0));
    EXPECT_EQ(f.Stage().inputMode6Seen, 1);
    f->DeclareInputInterpolated(1, 14, 2, 0x9, 1);
    EXPECT_EQ(f.Stage().inputColourSeen, 1);
    EXPECT_EQ(f.Stage().inputSecondarySeen, 1);
    EXPECT_EQ(f.Set().inputTable->GetComponentUsageIndex(1, 3), 2u);
    EXPECT_EQ(f.Set().inputTable->GetEntryBits4to7(1), 1u);
    f->DeclareOutput(3, 50, 0, 0xF);
    EXPECT_FALSE(f.Set().outputTable->Contains(3));
    EXPECT_EQ(f.Stage().outputUsage50Seen, 1);
    // A depth output with register 1 (the member count) taken adds nothing.
    f->DeclareOutput(0, 49, 0, 0x1);
    EXPECT_EQ(f.Stage().outputUsage48Or49Code, 6u);
    EXPECT_EQ(f.Set().inputTable->GetComponentMask(1), 0x9u);
    EXPECT_EQ(f.Stage().inputUsage1Seen, 0);

    // Without inputs it declares input 0 with component z of usage 1.
    Fragment g(&device.optimizer);
    g->DeclareOutput(0, 48, 0, 0x1);
    EXPECT_EQ(g.Set().inputTable->GetComponentMask(0), 0x4u);
    EXPECT_EQ(g.Set().inputTable->GetComponentUsage(0, 2), 1u);
    EXPECT_EQ(g.Set().inputTable->GetEntryBits4to7(0), 6u);
    EXPECT_EQ(g.Stage().outputUsage48Or49Code, 3u);
    // With a usage-1 input lacking z, z is added to it.
    g->DeclareInputInterpolated(1, 1, 0, 0x3, 1);
    g->EnsureDepthInput();
    EXPECT_EQ(g.Set().inputTable->GetComponentMask(1), 0x7u);  // register 0 already has z
}

TEST(FragmentProgram, ScanSummary) {
    Device device(9, 0);
    Fragment f(&device.optimizer);
    f->DeclareTemporaries(2);
    f->DeclareOutput(0, 13, 0, 0xF);
    f->DeclareTexture(1, 4, 4);
    f->DeclareTexture(2, 4, 4);
    f->DeclareSampler(3, 0);
    f->DeclareSampler(4, 0);
    ILOperand saturated = ILWithBit(Destination(3, 0), kILDstSaturate, true);
    Instruction mov(1);
    mov.Dst(0, saturated).Src(0, Source(1, 0));
    f->ScanILInstruction(mov);
    EXPECT_EQ(f.Stage().saturatedOutput[0], 1);
    Instruction plain(1);
    plain.Dst(0, Destination(3, 0)).Src(0, Source(1, 0));
    f->ScanILInstruction(plain);
    EXPECT_EQ(f.Stage().saturatedOutput[0], 0);
    // Output registers beyond the ten flags are passed over.
    Instruction high(1);
    high.Dst(0, ILWithBit(Destination(3, 12), kILDstSaturate, true)).Src(0, Source(1, 0));
    f->ScanILInstruction(high);

    auto gather = [&](uint32_t op, uint32_t resource, uint32_t sampler) {
        Instruction g(op);
        g.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(5, resource));
        g.Src(2, Source(4, sampler)).Src(3, Source(1, 1));
        f->ScanILInstruction(g);
    };
    gather(270, 1, 3);
    EXPECT_EQ(f.Stage().groupOpcode, 270u);
    EXPECT_EQ(f.Stage().groupSampler, 3u);
    gather(270, 2, 4);  // another sampler: not added
    EXPECT_EQ(f.Stage().groupResources[0], 0b10u);
    f.Stage().groupSampler = 3;
    gather(268, 2, 3);  // preset in client mode 0
    EXPECT_EQ(f.Stage().groupOpcode, 268u);
    EXPECT_EQ(f.Stage().groupResources[0], 0b110u);
    EXPECT_TRUE(f->IsGroupSampleOpcode());

    // Texel-offset counts and the most used resource.
    for (int i = 0; i < 4; ++i) {
        Instruction g(287);
        g.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(5, 9));
        g.Src(2, Source(4, 3));
        g.Record().SetTriple(1, 0, 0);
        f->ScanILInstruction(g);
        Instruction h(287);
        h.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(5, 2));
        h.Src(2, Source(4, 3));
        h.Record().SetTriple(0, 1, 0);
        f->ScanILInstruction(h);
    }
    uint32_t most = 0;
    ASSERT_TRUE(f->FindMostUsedResource(&most));
    EXPECT_EQ(most, 2u);
    Instruction discard(296);
    discard.Src(0, Source(1, 0)).Src(1, Source(1, 0));
    f->ScanILInstruction(discard);
    EXPECT_EQ(f.Stage().usesDiscard, 1);
}

TEST(FragmentProgram, FinishDeclarationsCountsColoursAndInputs) {
    Device device(9, 0);
    Fragment f(&device.optimizer);
    f->DeclareOutput(0, 13, 2, 0xF);
    f->DeclareOutput(1, 5, 0, 0xF);
    f->DeclareOutput(2, 13, 0, 0x3);
    f->DeclareInputInterpolated(0, 21, 0, 0xF, 2);
    f->DeclareInputInterpolated(1, 26, 0, 0x1, 1);
    f->DeclareInputInterpolated(2, 21, 0, 0xF, 2);
    f->DeclareInputInterpolated(3, 28, 0, 0xF, 2);
    ASSERT_EQ(f->FinishDeclarations(), kStatusOk);
    FragmentStageProperties& s = f.Stage();
    EXPECT_EQ(s.colourOutputCount, 2u);
    EXPECT_EQ(s.colourNumbers[0], 2u);
    EXPECT_EQ(s.colourRegisters[1], 2u);
    EXPECT_EQ(s.colourSet, 0b101);
    // The first usage-21 input comes before any usage-26 input; the second
    // after one. Usage 28 takes no position.
    EXPECT_EQ(s.inputCount, 2u);
    EXPECT_EQ(s.inputUsage26Seen, 1);
    EXPECT_EQ(s.inputEntryKind2Mask, 0b101u);
}

TEST(FragmentProgram, CloneKeepsTheFragmentCoordinateFlags) {
    // In every client mode: a variant compiled from a clone must see the
    // shader's pixel-centre and origin conventions.
    for (int32_t mode : {0, 1, 2}) {
        for (uint8_t a : {0, 1}) {
            for (uint8_t b : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " A " << int{a} << " B " << int{b});
                Device device(9, mode);
                Fragment f(&device.optimizer);
                ASSERT_EQ(f.status, kStatusOk);
                f->SetClientFlagA(a);
                f->SetClientFlagB(b);
                BackEndProgram* clone = f->CloneWithDeclarations(false);
                ASSERT_NE(clone, nullptr);
                auto* copy = static_cast<BackEndFragmentProgram*>(clone);
                EXPECT_EQ(copy->GetClientFlagA(), a);
                EXPECT_EQ(copy->GetClientFlagB(), b);
                BackEndProgram::Release(&clone);
            }
        }
    }
}

FragmentCompileRequest Request() {
    FragmentCompileRequest r{};
    return r;
}

TEST(FragmentProgram, CompileKernelsOfThreeWidths) {
    Device device(11, 0, 16);
    device.drivers.make = [](CannedDriver* d) {
        std::vector<uint8_t> code(20 + 36 + 5);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i);
        d->SetCode(code);
        d->hasKernel[0] = d->hasKernel[1] = d->hasKernel[2] = true;
        d->kernelOffset[1] = 20;
        d->kernelOffset[2] = 56;
        d->startValue[0] = 3;
        d->startValue[2] = 7;
        d->modeA = 1;
        d->modeB = 2;
        d->dispatchWidth = 16;
        d->depthClassOutput = true;
        d->interpolationFlags[4] = 1;
        return kStatusOk;
    };
    Fragment f(&device.optimizer);
    f->DeclareOutput(0, 13, 1, 0xF);
    f->DeclareInputInterpolated(0, 1, 0, 0xF, 1);
    f->DeclareInputInterpolated(1, 9, 0, 0xF, 2);
    f->DeclareTexture(0, 4, 4);
    f->DeclareTexture(1, 4, 4);
    f->DeclareTexture(3, 4, 4);
    backend_test::InsertMove(f.p, Destination(3, 0), Source(2, 0));
    FragmentCompileRequest request = Request();
    request.extraIndexKind[0] = 1;
    request.extraIndexKind[5] = 2;
    Kernel kernel;
    ASSERT_EQ(f->Compile(0, 0, nullptr, &request, &kernel.k), kStatusOk);
    EXPECT_EQ(f->GetCompileFlag(), 1);
    EXPECT_EQ(device.drivers.lastMode, 1u);  // a request word of 0 asks for mode 1
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(kernel->kernelPresent[k], 1u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(kernel->kernelCode[k]) % 16, 0u);
    }
    EXPECT_EQ(kernel->kernelSize[0], 32u);
    EXPECT_EQ(kernel->kernelSize[1], 48u);
    EXPECT_EQ(kernel->kernelSize[2], 16u);
    EXPECT_EQ(kernel->kernelCode[1][0], 20);
    EXPECT_EQ(kernel->kernelCode[2][4], 60);
    EXPECT_EQ(kernel->kernelCode[2][5], 0);  // rounded part zeroed
    EXPECT_EQ(kernel->startValue[0], 3u);
    EXPECT_EQ(kernel->startValue[2], 7u);
    EXPECT_EQ(kernel->driverModeA, 2u);
    EXPECT_EQ(kernel->driverModeB, 3u);
    EXPECT_EQ(kernel->depthMode, 1u);
    EXPECT_EQ(kernel->interpolationFlags[4], 1u);
    EXPECT_EQ(kernel->colourMask, 0b10u);
    EXPECT_EQ(kernel->inputCount, 1u);  // usage 1 is not counted in client mode 0
    EXPECT_EQ(kernel->interpolationMask, 0b1u);
    // Free indices 2, 4, 5: unit 0 takes (2, 4), unit 5 takes (5, 5).
    EXPECT_EQ(kernel->unitIndexPairs[0][0], 2u);
    EXPECT_EQ(kernel->unitIndexPairs[0][1], 4u);
    EXPECT_EQ(kernel->unitIndexPairs[5][0], 5u);
    EXPECT_EQ(kernel->unitIndexPairs[5][1], 5u);
    EXPECT_EQ(kernel->unitIndexPairs[7][0], 7u);
    // Platform 16 without scratch: w11 - 2.
    EXPECT_EQ(kernel->maxThreadIndex, device.Limits()[11] - 2);
}

TEST(FragmentProgram, CompileFailuresAndTheShortWay) {
    Device device(9, 1);
    device.drivers.make = [](CannedDriver* d) {
        d->SetCode({1});
        d->hasKernel[0] = true;
        return kStatusOk;
    };
    {
        Fragment f(&device.optimizer);
        for (uint32_t t = 0; t < 127; ++t) f->DeclareTexture(t, 4, 4);
        FragmentCompileRequest request = Request();
        request.extraIndexKind[2] = 1;
        Kernel kernel;
        EXPECT_EQ(f->Compile(1, 0, nullptr, &request, &kernel.k), kStatusFailed);
        EXPECT_EQ(kernel.k, nullptr);
        EXPECT_EQ(f->BusyFlag(), 0);
    }
    {
        Fragment f(&device.optimizer);
        FragmentCompileRequest request = Request();
        Kernel kernel;
        ASSERT_EQ(f->Compile(1, 2, nullptr, &request, &kernel.k), kStatusOk);
        EXPECT_EQ(kernel->kernelCode[0], nullptr);
        EXPECT_EQ(kernel->kernelPresent[0], 0u);
    }
    {
        // Inputs with usages 1, 21 and 9: one counted, two in client mode 1.
        Fragment f(&device.optimizer);
        f->DeclareInputInterpolated(0, 1, 0, 0xF, 1);
        f->DeclareInputInterpolated(1, 21, 0, 0xF, 1);
        f->DeclareInputInterpolated(2, 9, 0, 0xF, 1);
        FragmentCompileRequest request = Request();
        Kernel kernel;
        ASSERT_EQ(f->Compile(1, 0, nullptr, &request, &kernel.k), kStatusOk);
        EXPECT_EQ(kernel->inputCount, 2u);
    }
    {
        Fragment f(&device.optimizer, 5);
        backend_test::InsertMove(f.p, Destination(3, 0), Source(2, 0));
        FragmentCompileRequest request = Request();
        Kernel kernel;
        EXPECT_EQ(f->Compile(1, 0, nullptr, &request, &kernel.k), kStatusFailed);
    }
}

}  // namespace
