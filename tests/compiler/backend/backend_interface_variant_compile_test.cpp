#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "compiler/backend/variant_compile.h"

namespace {

// A program that only answers what variant compiles ask of it.
class FakeProgram : public BackEndProgramBuildTarget, public BackEndProgramCompileTarget {
  public:
    void Release() override { ++releases; }
    void DeclareVertexInput(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DeclareFragmentInput(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DeclareInput(uint32_t, uint32_t, uint32_t) override {}
    void DeclareIndexedInputRange(uint32_t, uint32_t) override {}
    void DeclareOutput(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void MarkOutputFlag(uint32_t) override {}
    void DeclareIndexedOutputRange(uint32_t, uint32_t) override {}
    void DeclareTemporary(uint32_t) override {}
    void DeclareIndexedTemporaryArray(uint32_t, uint32_t) override {}
    void DeclareTexture(uint32_t, uint32_t, uint32_t) override {}
    void DeclareImage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DeclareBufferImage(uint32_t, uint32_t) override {}
    void DeclareSampler(uint32_t, uint32_t) override {}
    void DeclareRegisterType7(uint32_t) override {}
    void DeclareRegisterType6(uint32_t) override {}
    void DeclareInputUsage(uint32_t, uint32_t, uint32_t) override {}
    void DeclareOutputUsage(uint32_t, uint32_t, uint32_t) override {}
    void SetOption(uint32_t, uint32_t) override {}
    void DeclareSubroutineBody(uint32_t) override {}
    void DeclareFunctionTable(uint32_t, uint32_t, const uint32_t*) override {}
    void DeclareInterface(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*) override {}
    void DeclarePatchInput(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DeclareIndexedPatchInputRange(uint32_t, uint32_t) override {}
    void DeclareSecondPatchInput(uint32_t, uint32_t, uint32_t) override {}
    void DeclareIndexedSecondPatchInputRange(uint32_t, uint32_t) override {}
    void DeclarePatchOutputComponent(uint32_t, uint32_t, uint32_t) override {}
    void DeclarePatchInputUsage(uint32_t, uint32_t, uint32_t) override {}
    void DeclarePatchOutputUsage(uint32_t, uint32_t, uint32_t) override {}
    void SetupTessControlPhases() override {}
    void DeclareComputePair(uint32_t, uint32_t, uint32_t) override {}
    void SetWorkGroupSize(uint32_t, uint32_t, uint32_t) override {}
    void RecordFragmentOutput(uint32_t) override {}
    void RecordColourOutput(uint32_t) override {}
    void SetFragmentOutputCounts(uint32_t, uint32_t, uint32_t) override {}
    void SetStageParameter(StageParameter, uint32_t) override {}
    CompilerStatus NewInstruction(ILInstruction**) override { return kStatusOutOfMemory; }
    void AppendInstruction(ILInstruction*) override {}
    CompilerStatus InsertInstruction(const ILInstruction&) override { return kStatusOk; }
    CompilerStatus GetCallSiteOffset(uint32_t, uint32_t, uint32_t* offset) override {
        *offset = 0;
        return kStatusOk;
    }
    void SetInstructionFlag() override {}
    void SetContentHash(uint64_t) override {}
    BackEndProgramCompileTarget* CompileTarget() override { return this; }

    void SetProgramWord(uint32_t word) override { programWord = word; }
    void SetInputComponentMasks(const uint32_t m[4]) override {
        for (int k = 0; k < 4; ++k) masks[k] = m[k];
    }
    CompilerStatus RunOptimizer() override { return kStatusOk; }
    CompilerStatus Compile(uint32_t flag, const void* arguments, CompiledKernel** kernel) override {
        lastFlag = flag;
        if (vertexArguments) lastVertex = *static_cast<const VertexCompileArguments*>(arguments);
        if (failCompile) return kStatusFailed;
        // The kernel record is the program objects' own; any heap object does.
        *kernel = reinterpret_cast<CompiledKernel*>(new int(1));
        return kStatusOk;
    }
    KernelDestroyer GetKernelDestroyer() override {
        return [](CompiledKernel** kernel) {
            delete reinterpret_cast<int*>(*kernel);
            *kernel = nullptr;
        };
    }
    uint32_t RegisterType7HighestIndex() override { return type7.empty() ? 0 : *type7.rbegin(); }
    bool RegisterType7HasEntry(uint32_t i) override { return type7.count(i) != 0; }
    bool HasSubroutineTables() override { return false; }
    CompilerStatus CreateSubroutineLayout(SubroutineLayout** out) override {
        *out = nullptr;
        return kStatusFailed;
    }
    uint32_t InputRegisterCount() override { return inputCount; }
    bool VertexOptionFlag() override { return vertexOption; }
    bool VertexConstantCapability() override { return capability; }
    uint32_t ComputeConstantSlotWord() override { return slotWord; }

    int releases = 0;
    uint32_t programWord = 99;
    uint32_t masks[4] = {};
    uint32_t lastFlag = 0;
    bool vertexArguments = false;
    VertexCompileArguments lastVertex{};
    bool failCompile = false;
    std::set<uint32_t> type7;
    uint32_t inputCount = 8;
    bool vertexOption = false;
    bool capability = false;
    uint32_t slotWord = 0;
};

struct Shader {
    Shader(uint32_t type) {
        shader.programType = type;
        shader.program = &program;
    }
    FakeProgram program;
    BackEndShader shader;
};

TEST(VariantCompileTest, InputComponentMasks) {
    uint32_t masks[4] = {~0u, ~0u, ~0u, ~0u};
    const uint32_t list[32] = {0x3, 0xC};
    ComputeInputComponentMasks(0b101, list, masks);
    EXPECT_EQ(masks[0], 0b001u);
    EXPECT_EQ(masks[1], 0b001u);
    EXPECT_EQ(masks[2], 0b100u);
    EXPECT_EQ(masks[3], 0b100u);
    uint32_t untouched[4] = {~0u, ~0u, ~0u, ~0u};
    ComputeInputComponentMasks(~0u, list, untouched);
    EXPECT_EQ(untouched[2], ~0u);
}

TEST(VariantCompileTest, RegisterType7PairsAndDefaultsPerVariant) {
    Shader s(kProgramVertex);
    s.program.type7 = {0, 1, 5};
    s.program.vertexArguments = true;
    VertexVariantCompileOptions options{};
    options.common.programWord = 7;
    options.common.inputMask = 0b1;
    options.common.inputComponentMasks[0] = 0x1;
    VertexVariantResult* result = nullptr;
    ASSERT_EQ(CompileVertexShaderVariant(&s.shader, 3, &options, &result), 1u);
    EXPECT_EQ(result->type7Size, 64u);
    EXPECT_EQ(result->type7PairMask, 0b101u);
    EXPECT_EQ(s.program.programWord, 7u);
    EXPECT_EQ(s.program.masks[0], 1u);
    EXPECT_EQ(s.program.lastFlag, 3u);
    DestroyVertexVariantRecord(&result);
    // The next variant without options does not inherit the masks.
    ASSERT_EQ(CompileVertexShaderVariant(&s.shader, 0, nullptr, &result), 1u);
    EXPECT_EQ(s.program.programWord, 0u);
    EXPECT_EQ(s.program.masks[0], ~0u);
    EXPECT_EQ(result->constantTotal, 0u);
    EXPECT_EQ(result->offsetA, -1);
    DestroyVertexVariantRecord(&result);
    DestroyVertexVariantRecord(&result);  // null does nothing
}

TEST(VariantCompileTest, VertexConstantBlocksAndArguments) {
    struct Case {
        uint8_t v0, v2, v4;
        bool capability, vertexOption;
        uint32_t inputs;
        int32_t a, b, c;
        uint32_t total;
    };
    const Case cases[] = {
        {0, 0b111, 0, false, false, 8, -1, 0, -1, 64}, {0, 0, 1, false, false, 8, -1, -1, -1, 0},
        {0, 0, 1, false, true, 8, -1, -1, 0, 32},      {1, 0b1, 0, true, false, 40, 0, 64, -1, 96},
        {1, 0, 1, true, true, 8, 0, -1, 32, 64},
    };
    for (const Case& k : cases) {
        Shader s(kProgramVertex);
        s.program.capability = k.capability;
        s.program.vertexOption = k.vertexOption;
        s.program.inputCount = k.inputs;
        VertexVariantCompileOptions options{};
        options.common.inputMask = ~0u;
        options.v0 = k.v0;
        options.v2 = k.v2;
        options.v4 = k.v4;
        VertexVariantResult* result = nullptr;
        ASSERT_EQ(CompileVertexShaderVariant(&s.shader, 0, &options, &result), 1u);
        EXPECT_EQ(result->offsetA, k.a);
        EXPECT_EQ(result->offsetB, k.b);
        EXPECT_EQ(result->offsetC, k.c);
        EXPECT_EQ(result->constantTotal, k.total);
        DestroyVertexVariantRecord(&result);
    }
    VertexVariantCompileOptions options{};
    options.attributeFlags[0] = 1;
    options.conversionCodes[0] = 17;
    options.conversionCodes[1] = 3;  // flag clear: not passed
    VertexCompileArguments arguments;
    FillVertexCompileArguments(&options, &arguments);
    EXPECT_EQ(arguments.attributeFlags[0], 1u);
    EXPECT_EQ(arguments.conversionWords[0], 97u);
    EXPECT_EQ(arguments.attributeFlags[1], 0u);
    EXPECT_EQ(arguments.conversionWords[1], 0u);
}

TEST(VariantCompileTest, ComputeConstantsAndFailedCompiles) {
    Shader s(kProgramCompute);
    s.program.slotWord = 1;
    ComputeVariantCompileOptions options{};
    options.common.inputMask = ~0u;
    options.c0 = 1;
    ComputeVariantResult* result = nullptr;
    ASSERT_EQ(CompileComputeShader(&s.shader, 0, &options, &result), 1u);
    EXPECT_EQ(result->offsetB, 0);
    EXPECT_EQ(result->offsetA, -1);
    EXPECT_EQ(result->constantTotal, 32u);
    DestroyComputeVariantRecord(&result);

    s.program.failCompile = true;
    EXPECT_EQ(CompileComputeShader(&s.shader, 0, &options, &result), 0u);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(s.program.releases, 1);
    EXPECT_EQ(s.shader.program, nullptr);
    s.program.failCompile = false;
    EXPECT_EQ(CompileComputeShader(&s.shader, 0, &options, &result), 0u) << "the program is gone";
    StageVariantResult* stage = nullptr;
    EXPECT_EQ(CompileStageShaderVariant(nullptr, 0, nullptr, &stage), 0u);
}

}  // namespace
