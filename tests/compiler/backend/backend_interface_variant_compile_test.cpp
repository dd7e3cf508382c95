#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/program_compile_target.h"
#include "compiler/backend/variant_compile.h"

namespace backend_interface_variant_compile_test {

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

// A fragment program whose kernels record how they were compiled.
struct FakeKernel {
    FragmentCompileArguments arguments;
    uint32_t alternativeWord = 0;
    uint32_t compared = 0;
    uint32_t patchedWith = 0;
    bool cleared = false;
};

class FakeFragmentProgram : public FakeProgram {
  public:
    CompilerStatus CompileFragment(uint32_t request, uint32_t mode, const void* arguments,
                                   CompiledKernel** kernel) override {
        lastFlag = request;
        lastMode = mode;
        ++compiles;
        if (failCompile) return kStatusFailed;
        auto* k = new FakeKernel();
        k->arguments = *static_cast<const FragmentCompileArguments*>(arguments);
        k->compared = k->arguments.alternative ? alternativeCompared : 1;
        *kernel = reinterpret_cast<CompiledKernel*>(k);
        return kStatusOk;
    }
    CompilerStatus Compile(uint32_t flag, const void*, CompiledKernel** kernel) override {
        lastFlag = flag;
        *kernel = reinterpret_cast<CompiledKernel*>(new FakeKernel());
        return kStatusOk;
    }
    KernelDestroyer GetKernelDestroyer() override {
        return [](CompiledKernel** kernel) {
            delete reinterpret_cast<FakeKernel*>(*kernel);
            *kernel = nullptr;
        };
    }
    static FakeKernel* K(const CompiledKernel* k) {
        return reinterpret_cast<FakeKernel*>(const_cast<CompiledKernel*>(k));
    }
    bool FragmentFirstLayoutTest() override { return firstLayout; }
    bool FragmentSecondLayoutTest() override { return secondLayout; }
    bool FragmentStagePropertyCapability() override { return true; }
    uint32_t FragmentStagePropertyCount() override { return stageProperties; }
    bool HasStagePropertyWord820() override { return word820; }
    bool AlternativeKernelCapability() override { return alternatives; }
    uint32_t AlternativeOpcodeValue() override { return opcode; }
    uint32_t KernelAlternativeWord(const CompiledKernel* k) override {
        return K(k)->alternativeWord;
    }
    bool KernelComparedFieldsEqual(const CompiledKernel* a, const CompiledKernel* b) override {
        return K(a)->compared == K(b)->compared;
    }
    CompiledKernel* CopyKernel(const CompiledKernel* k) override {
        return reinterpret_cast<CompiledKernel*>(new FakeKernel(*K(k)));
    }
    void PatchKernelComparisons(CompiledKernel* k, uint32_t code) override {
        K(k)->patchedWith = code;
    }
    void ClearAlternativeKernelFields(CompiledKernel* k) override { K(k)->cleared = true; }
    // Family 9 clones the program for the options' texture state.
    CompilerStatus CloneProgram(BackEndProgramBuildTarget** out) override {
        ++clones;
        *out = this;
        return kStatusOk;
    }
    CompilerStatus RewriteTextures(BackEndProgramBuildTarget*, const uint8_t enabled[16],
                                   const uint8_t selects[16][4], const uint32_t[16][3],
                                   const uint32_t[16][4]) override {
        ++rewrites;
        rewrittenEnabled = enabled[2];
        rewrittenSelect = selects[2][1];
        return kStatusOk;
    }

    uint32_t lastMode = 0;
    int compiles = 0;
    int clones = 0;
    int rewrites = 0;
    uint32_t alternativeCompared = 1;
    bool firstLayout = false, secondLayout = false, word820 = false, alternatives = true;
    uint32_t stageProperties = 0;
    uint32_t opcode = 268;
    uint8_t rewrittenEnabled = 0, rewrittenSelect = 0;
};

class FamilySource : public BackEndProgramSource {
  public:
    explicit FamilySource(uint32_t family) : family(family) {}
    CompilerStatus CreateProgram(uint32_t, uint32_t, BackEndProgramBuildTarget**) override {
        return kStatusFailed;
    }
    uint32_t CoreFamily() const override { return family; }
    uint32_t family;
};

struct FragmentShader {
    explicit FragmentShader(uint32_t family) : source(family) {
        shader.programType = kProgramFragment;
        shader.program = &program;
        shader.optimizer = &source;
    }
    ~FragmentShader() {
        DestroyFragmentVariantRecord(&shader.alternativeA);
        DestroyFragmentVariantRecord(&shader.alternativeB);
        delete shader.savedAlternativeOptions;
    }
    FakeFragmentProgram program;
    FamilySource source;
    BackEndShader shader;
};

// The colour interpolation mode of the variant (smooth 3, flat 2) is what
// the fragment compile takes for colour inputs, not the constant 5 beside
// it; the second colour mode is the fog block's, smooth without fog.
TEST(FragmentVariantTest, ColourInterpolationModeReachesTheRequest) {
    for (const uint32_t mode : {3u, 2u}) {
        FragmentVariantCompileOptions o{};
        o.fd = mode;
        o.fe = 5;
        FragmentCompileArguments a;
        FillFragmentCompileArguments(&o, false, &a);
        FragmentCompileRequest r;
        FillFragmentCompileRequest(&a, &r);
        EXPECT_EQ(r.valueA, mode);
        EXPECT_EQ(r.valueC, 3u) << "smooth without fog";
        o.ff = 1;
        o.fg[4] = 5;
        FillFragmentCompileArguments(&o, false, &a);
        FillFragmentCompileRequest(&a, &r);
        EXPECT_EQ(r.valueC, 5u) << "the fog block's mode";
    }
}

TEST(FragmentVariantTest, ArgumentsFromOptions) {
    FragmentVariantCompileOptions o{};
    FragmentCompileArguments a;
    FillFragmentCompileArguments(&o, false, &a);
    EXPECT_EQ(a.fe, 5u) << "FE 0 passes 5";
    EXPECT_EQ(a.fgFifth, 3u);
    o.fe = 9;
    o.ff = 1;
    o.fg[0] = 1;
    o.fg[3] = 4;
    o.fg[4] = 7;
    o.fa[2] = 6;
    o.fp[15] = 0x55;
    o.fq = 1;
    o.fr = 3;
    o.fs = 1;
    FillFragmentCompileArguments(&o, false, &a);
    EXPECT_EQ(a.fe, 9u);
    EXPECT_EQ(a.fgFifth, 7u);
    EXPECT_EQ(a.fgFirstFour, 0x04000001u);
    EXPECT_EQ(a.fa[2], 6);
    EXPECT_EQ(a.fp[15], 0x55u);
    EXPECT_EQ(a.alternative, 0) << "no alternative result held";
    FillFragmentCompileArguments(&o, true, &a);
    EXPECT_EQ(a.alternative, 1);
    EXPECT_EQ(a.fr, 3u);
    EXPECT_EQ(a.fs, 1u);
    EXPECT_EQ(a.patchable, 0);
}

TEST(FragmentVariantTest, ConstantBlocks) {
    FakeFragmentProgram p;
    FragmentVariantCompileOptions o{};
    FragmentVariantResult r{};
    ComputeFragmentConstantBlocks(&p, &o, 9, &r);
    EXPECT_EQ(r.constantTotal, 0u);
    for (int32_t offset : r.offsets) EXPECT_EQ(offset, -1);
    p.firstLayout = p.secondLayout = p.word820 = true;
    p.stageProperties = 2;
    o.ff = 1;
    ComputeFragmentConstantBlocks(&p, &o, 9, &r);
    EXPECT_EQ(std::vector<int32_t>(r.offsets, r.offsets + 9),
              (std::vector<int32_t>{0, 8, 32, 48, 52, 56, 60, 64, 128}));
    EXPECT_EQ(r.constantTotal, 160u);
    ComputeFragmentConstantBlocks(&p, nullptr, 12, &r);
    EXPECT_EQ(r.offsets[2], -1) << "FF needs options";
    EXPECT_EQ(r.offsets[8], -1) << "word 820 counts on family 9 only";
    EXPECT_EQ(r.constantTotal, 96u);
}

TEST(FragmentVariantTest, FamilyNineKeepsAlternativesAndCopiesThem) {
    FragmentShader s(9);
    FragmentVariantCompileOptions o{};
    o.common.inputMask = ~0u;
    o.common.samplerUnits[2] = (1u << 12) | (5u << 3);
    FragmentVariantResult* normal = nullptr;
    ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &normal), 1u);
    EXPECT_EQ(s.program.clones, 1) << "family 9 compiles a clone for the options";
    EXPECT_EQ(s.program.rewrittenEnabled, 1);
    EXPECT_EQ(s.program.rewrittenSelect, 5);
    EXPECT_EQ(s.shader.program, &s.program) << "the shader's own program is back";
    // The normal compile, then alternatives 0 and 1 with a patchable compare.
    EXPECT_EQ(s.program.compiles, 3);
    ASSERT_NE(s.shader.alternativeA, nullptr);
    ASSERT_NE(s.shader.alternativeB, nullptr);
    const FakeKernel* a = FakeFragmentProgram::K(s.shader.alternativeA->kernel);
    EXPECT_EQ(a->arguments.patchable, 1);
    EXPECT_EQ(a->arguments.fs, 0u);
    EXPECT_EQ(FakeFragmentProgram::K(s.shader.alternativeB->kernel)->arguments.fs, 1u);
    EXPECT_EQ(FakeFragmentProgram::K(normal->kernel)->arguments.alternative, 0);

    // Only the comparison differs: a patched copy of alternative B.
    FragmentVariantCompileOptions other = o;
    other.fq = 1;
    other.fr = 6;
    other.fs = 1;
    FragmentVariantResult* copied = nullptr;
    ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &other, &copied), 1u);
    EXPECT_EQ(s.program.compiles, 3) << "no compile";
    EXPECT_EQ(FakeFragmentProgram::K(copied->kernel)->patchedWith, 6u);
    EXPECT_NE(copied->kernel, s.shader.alternativeB->kernel);

    // Anything else differs: compiled from the IL with the alternative flag.
    other.fk = 1;
    FragmentVariantResult* compiled = nullptr;
    ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &other, &compiled), 1u);
    EXPECT_EQ(s.program.compiles, 4);
    EXPECT_EQ(FakeFragmentProgram::K(compiled->kernel)->arguments.alternative, 1);
    for (FragmentVariantResult** r : {&normal, &copied, &compiled}) DestroyFragmentVariantRecord(r);
}

TEST(FragmentVariantTest, FailedAlternativesAreNotTriedAgain) {
    FragmentShader s(9);
    s.program.alternativeCompared = 2;  // the patchable kernels do not match
    FragmentVariantCompileOptions o{};
    o.common.inputMask = ~0u;
    FragmentVariantResult* normal = nullptr;
    ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &normal), 1u);
    EXPECT_EQ(s.shader.alternativeFailed, 1);
    EXPECT_EQ(s.shader.alternativeA, nullptr);
    EXPECT_TRUE(FakeFragmentProgram::K(normal->kernel)->cleared);
    EXPECT_EQ(s.program.compiles, 2);
    FragmentVariantResult* again = nullptr;
    ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &again), 1u);
    EXPECT_EQ(s.program.compiles, 3) << "no second attempt";
    for (FragmentVariantResult** r : {&normal, &again}) DestroyFragmentVariantRecord(r);
}

// A later family compiles each fragment variant on a rewritten clone (no
// unit enabled without a texture swizzle) and keeps no alternatives.
TEST(FragmentVariantTest, OtherFamiliesCompileOnAClonedRewriteWithoutAlternatives) {
    FragmentShader s(11);
    s.program.alternatives = false;
    FragmentVariantCompileOptions o{};
    o.common.inputMask = ~0u;
    FragmentVariantResult* r = nullptr;
    ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &r), 1u);
    EXPECT_EQ(s.program.clones, 1);
    EXPECT_EQ(s.program.rewrites, 1);
    EXPECT_EQ(s.program.rewrittenEnabled, 0);
    EXPECT_EQ(s.program.compiles, 1);
    EXPECT_EQ(s.program.lastFlag, 1u);
    DestroyFragmentVariantRecord(&r);
    s.program.failCompile = true;
    EXPECT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &r), 0u);
    EXPECT_EQ(s.shader.program, nullptr) << "a failed compile releases the program";
}

// A later family samples the surface's own channels: a unit with a texture
// swizzle (entry bit 12) still gets the IL rewrite of its clone.
TEST(FragmentVariantTest, OtherFamiliesCloneForATextureSwizzle) {
    for (uint32_t family : {10u, 11u, 12u}) {
        FragmentShader s(family);
        s.program.alternatives = false;
        FragmentVariantCompileOptions o{};
        o.common.inputMask = ~0u;
        // Unit 2: (GL_ZERO, GL_ONE, GL_RED, GL_ALPHA), the codes 4, 5, 0, 3.
        o.common.samplerUnits[2] = 4 | 5 << 3 | 0 << 6 | 3 << 9 | 1 << 12;
        FragmentVariantResult* r = nullptr;
        ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &r), 1u);
        EXPECT_EQ(s.program.clones, 1) << family;
        EXPECT_EQ(s.program.rewrites, 1) << family;
        EXPECT_EQ(s.program.rewrittenEnabled, 1) << family;
        EXPECT_EQ(s.program.rewrittenSelect, 5) << "green reads one";
        EXPECT_EQ(s.shader.program, &s.program);
        DestroyFragmentVariantRecord(&r);
        // A swizzle entry without its enabled bit is no swizzle.
        o.common.samplerUnits[2] &= ~(1u << 12);
        ASSERT_EQ(CompileFragmentShaderVariant(&s.shader, 1, 0, &o, &r), 1u);
        EXPECT_EQ(s.program.rewrites, 2) << family;
        EXPECT_EQ(s.program.rewrittenEnabled, 0) << family;
        DestroyFragmentVariantRecord(&r);
    }
}

TEST(VariantCompileTest, FamilyNineVertexAndGeometryCompileAClone) {
    for (uint32_t type : {uint32_t{kProgramVertex}, uint32_t{kProgramGeometry}}) {
        FragmentShader s(9);
        s.shader.programType = type;
        VertexVariantCompileOptions o{};
        o.common.inputMask = ~0u;
        StageVariantResult* stage = nullptr;
        VertexVariantResult* vertex = nullptr;
        if (type == kProgramVertex) {
            ASSERT_EQ(CompileVertexShaderVariant(&s.shader, 0, &o, &vertex), 1u);
        } else {
            GeometryVariantCompileOptions g{};
            g.common.inputMask = ~0u;
            ASSERT_EQ(CompileStageShaderVariant(&s.shader, 0, &g, &stage), 1u);
        }
        EXPECT_EQ(s.program.clones, 1);
        EXPECT_EQ(s.program.releases, 1) << "the clone is released";
        EXPECT_EQ(s.shader.program, &s.program);
        DestroyVertexVariantRecord(&vertex);
        DestroyStageVariantRecord(&stage);
        // Without options nothing is cloned.
        ASSERT_EQ(CompileVertexShaderVariant(&s.shader, 0, nullptr, &vertex), 1u);
        EXPECT_EQ(s.program.clones, 1);
        DestroyVertexVariantRecord(&vertex);
    }
}

}  // namespace

}  // namespace backend_interface_variant_compile_test
