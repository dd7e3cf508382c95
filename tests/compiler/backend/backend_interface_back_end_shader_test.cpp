#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/program_build_target.h"
#include "compiler/backend/shader_blob.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/il/il_instruction.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace {

// A program object that logs every call the builder makes.
class RecordingProgram : public BackEndProgramBuildTarget {
  public:
    explicit RecordingProgram(std::vector<std::string>* log) : log(log) {}
    ~RecordingProgram() override {
        for (ILInstruction* i : instructions) {
            i->Destroy();
            delete i;
        }
    }
    void Release() override {
        ++*releases;
        delete this;
    }
    void Log(const char* name, std::initializer_list<uint32_t> values) {
        std::string line = name;
        for (uint32_t v : values) line += " " + std::to_string(v);
        log->push_back(line);
    }
    void DeclareVertexInput(uint32_t r, uint32_t u, uint32_t v, uint32_t m) override {
        Log("vinput", {r, u, v, m});
    }
    void DeclareFragmentInput(uint32_t r, uint32_t u, uint32_t v, uint32_t m,
                              uint32_t mode) override {
        Log("finput", {r, u, v, m, mode});
    }
    void DeclareInput(uint32_t r, uint32_t u, uint32_t m) override { Log("input", {r, u, m}); }
    void DeclareIndexedInputRange(uint32_t a, uint32_t b) override { Log("input-range", {a, b}); }
    void DeclareOutput(uint32_t r, uint32_t u, uint32_t v, uint32_t m) override {
        Log("output", {r, u, v, m});
    }
    void MarkOutputFlag(uint32_t r) override { Log("output-flag", {r}); }
    void DeclareIndexedOutputRange(uint32_t a, uint32_t b) override { Log("output-range", {a, b}); }
    void DeclareTemporary(uint32_t r) override { Log("temp", {r}); }
    void DeclareIndexedTemporaryArray(uint32_t i, uint32_t n) override {
        Log("temp-array", {i, n});
    }
    void DeclareTexture(uint32_t i, uint32_t k, uint32_t s) override { Log("texture", {i, k, s}); }
    void DeclareImage(uint32_t i, uint32_t k, uint32_t f, uint32_t a, uint32_t s,
                      uint32_t fl) override {
        Log("image", {i, k, f, a, s, fl});
    }
    void DeclareBufferImage(uint32_t i, uint32_t f) override { Log("buffer-image", {i, f}); }
    void DeclareSampler(uint32_t i, uint32_t m) override { Log("sampler", {i, m}); }
    void DeclareRegisterType7(uint32_t i) override { Log("type7", {i}); }
    void DeclareRegisterType6(uint32_t i) override { Log("type6", {i}); }
    void DeclareInputUsage(uint32_t r, uint32_t v, uint32_t m) override {
        Log("input-usage", {r, v, m});
    }
    void DeclareOutputUsage(uint32_t r, uint32_t v, uint32_t m) override {
        Log("output-usage", {r, v, m});
    }
    void SetOption(uint32_t w, uint32_t v) override { Log("option", {w, v}); }
    void DeclareSubroutineBody(uint32_t id) override { Log("body", {id}); }
    void DeclareFunctionTable(uint32_t id, uint32_t n, const uint32_t* ids) override {
        Log("table", {id, n, n ? ids[0] : 0});
    }
    void DeclareInterface(uint32_t id, uint32_t a, uint32_t c, uint32_t n,
                          const uint32_t*) override {
        Log("interface", {id, a, c, n});
    }
    void DeclarePatchInput(uint32_t r, uint32_t u, uint32_t m, uint32_t f) override {
        Log("patch-input", {r, u, m, f});
    }
    void DeclareIndexedPatchInputRange(uint32_t a, uint32_t b) override {
        Log("patch-input-range", {a, b});
    }
    void DeclareSecondPatchInput(uint32_t r, uint32_t u, uint32_t m) override {
        Log("patch2-input", {r, u, m});
    }
    void DeclareIndexedSecondPatchInputRange(uint32_t a, uint32_t b) override {
        Log("patch2-range", {a, b});
    }
    void DeclarePatchOutputComponent(uint32_t r, uint32_t u, uint32_t b) override {
        Log("patch-output", {r, u, b});
    }
    void DeclarePatchInputUsage(uint32_t r, uint32_t v, uint32_t m) override {
        Log("patch-input-usage", {r, v, m});
    }
    void DeclarePatchOutputUsage(uint32_t r, uint32_t v, uint32_t m) override {
        Log("patch-output-usage", {r, v, m});
    }
    void SetupTessControlPhases() override { Log("phases", {}); }
    void DeclareComputePair(uint32_t i, uint32_t a, uint32_t b) override { Log("pair", {i, a, b}); }
    void SetWorkGroupSize(uint32_t x, uint32_t y, uint32_t z) override { Log("group", {x, y, z}); }
    void RecordFragmentOutput(uint32_t r) override { Log("fragment-output", {r}); }
    void RecordColourOutput(uint32_t r) override { Log("colour-output", {r}); }
    void SetFragmentOutputCounts(uint32_t b, uint32_t t, uint32_t e) override {
        Log("output-counts", {b, t, e});
    }
    void SetStageParameter(StageParameter which, uint32_t v) override {
        Log("param", {static_cast<uint32_t>(which), v});
    }
    CompilerStatus NewInstruction(ILInstruction** out) override {
        if (failNewInstruction) return kStatusOutOfMemory;
        auto* i = new ILInstruction();
        i->Init();
        instructions.push_back(i);
        *out = i;
        return kStatusOk;
    }
    void AppendInstruction(ILInstruction* i) override {
        Log("append", {i->Opcode()});
        appended.push_back(i);
    }
    CompilerStatus InsertInstruction(const ILInstruction& i) override {
        Log("insert", {i.Opcode()});
        return kStatusOk;
    }
    CompilerStatus GetCallSiteOffset(uint32_t id, uint32_t site, uint32_t* offset) override {
        Log("call-site", {id, site});
        *offset = 100 + 4 * site;
        return kStatusOk;
    }
    void SetInstructionFlag() override { Log("instruction-flag", {}); }
    void SetContentHash(uint64_t h) override { Log("hash", {static_cast<uint32_t>(h)}); }
    BackEndProgramCompileTarget* CompileTarget() override { return nullptr; }

    std::vector<std::string>* log;
    int* releases = nullptr;
    bool failNewInstruction = false;
    std::vector<ILInstruction*> instructions;
    std::vector<ILInstruction*> appended;
};

class RecordingSource : public BackEndProgramSource {
  public:
    CompilerStatus CreateProgram(uint32_t type, uint32_t kind,
                                 BackEndProgramBuildTarget** out) override {
        log.push_back("create " + std::to_string(type) + " " + std::to_string(kind));
        if (failCreate) return kStatusOutOfMemory;
        last = new RecordingProgram(&log);
        last->releases = &releases;
        last->failNewInstruction = failNewInstruction;
        *out = last;
        return kStatusOk;
    }
    uint32_t CoreFamily() const override { return 12; }

    std::vector<std::string> log;
    RecordingProgram* last = nullptr;
    int releases = 0;
    bool failCreate = false;
    bool failNewInstruction = false;
};

ShaderContainer* Make(uint32_t (*create)(int32_t, ShaderContainer**)) {
    return backend_test::MakeContainer(create);
}

void AppendMove(ShaderContainer* c) { backend_test::AppendContainerMove(c, kILRegTemporary, 5); }

std::vector<std::string> Build(ShaderContainer* c, uint32_t type,
                               RecordingSource* source = nullptr) {
    RecordingSource local;
    if (source == nullptr) source = &local;
    BackEndShader* shader = nullptr;
    EXPECT_EQ(BuildBackEndShader(c, nullptr, source, type, &shader), 1u);
    std::vector<std::string> log = source->log;
    DestroyBackEndShader(&shader);
    EXPECT_EQ(source->releases, 1);
    return log;
}

TEST(BackEndShaderTest, VertexDeclarationLog) {
    ShaderContainer* c = Make(CreateVertexShaderContainer);
    DeclareInputInterpolated(c, 0, 9, 4, 0x3, 1);
    MarkInputRangeIndexed(c, 0, 0);
    DeclareOutput(c, 1, 8, 0, 0x1);
    DeclareTemporaries(c, 2);
    DeclareIndexedTemporaryArray(c, 1, 6);
    DeclareTextureResource(c, 0, 2, 1);
    DeclareImageResource(c, 1, 3, 40, 2, 5, 1);
    DeclareBufferImage(c, 2, 1);
    DeclareSampler(c, 0, 3);
    DeclareRegisterType7(c, 4);
    DeclareRegisterType6(c, 2);
    DeclareInputUsage(c, 0, 6, 0x3);
    DeclareOutputUsage(c, 1, 7, 0x1);
    c->options[1] = 2;
    SetInstructionFlag(c, 1);
    AppendMove(c);
    ComputeContentHash(c);
    const uint32_t hashLow = static_cast<uint32_t>(c->contentHash);
    const std::vector<std::string> expected = {"create 0 2",
                                               "vinput 0 9 4 3",
                                               "input-range 0 0",
                                               "output 1 8 0 1",
                                               "temp 0",
                                               "temp 1",
                                               "temp-array 1 6",
                                               "texture 0 2 1",
                                               "image 1 3 40 2 5 1",
                                               "buffer-image 2 1",
                                               "sampler 0 3",
                                               "type7 4",
                                               "type6 2",
                                               "input-usage 0 6 3",
                                               "output-usage 1 7 1",
                                               "option 1 2",
                                               "append 1",
                                               "instruction-flag",
                                               "hash " + std::to_string(hashLow)};
    EXPECT_EQ(Build(c, kProgramVertex), expected);
}

TEST(BackEndShaderTest, FragmentExtraColourOutputs) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> outputs;  // register, usage
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {{{0, 13}},
         {"output-counts 1 1 7", "output 1 13 1 15", "output 2 13 2 15", "output 3 13 3 15",
          "output 4 13 4 15", "output 5 13 5 15", "output 6 13 6 15", "output 7 13 7 15"}},
        {{{7, 13}}, {"output-counts 1 1 0"}},
        {{{2, 9}},
         {"output-counts 1 0 6", "output 1 13 1 15", "output 3 13 3 15", "output 4 13 4 15",
          "output 5 13 5 15", "output 6 13 6 15", "output 7 13 7 15"}},
    };
    for (const Case& k : cases) {
        ShaderContainer* c = Make(CreateFragmentShaderContainer);
        for (auto [reg, usage] : k.outputs) DeclareOutput(c, reg, usage, reg, 0xF);
        const std::vector<std::string> log = Build(c, kProgramFragment);
        auto at = std::find(log.begin(), log.end(), k.tail.front());
        ASSERT_NE(at, log.end());
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(k.tail.size())), k.tail);
    }
}

TEST(BackEndShaderTest, FragmentInputsOfUsage30KeepTheirRange) {
    ShaderContainer* c = Make(CreateFragmentShaderContainer);
    DeclareInput(c, 1, 30, 0xF);
    MarkInputRangeIndexed(c, 1, 1);
    DeclareInputInterpolated(c, 2, 9, 3, 0x1, 2);
    const std::vector<std::string> log = Build(c, kProgramFragment);
    EXPECT_EQ(std::count(log.begin(), log.end(), "finput 1 30 0 15 0"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "input-range 1 1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "finput 2 9 3 1 2"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "param 7 1"), 1)
        << "fragment flag A set at creation";
}

TEST(BackEndShaderTest, SubroutinesAndStageParameters) {
    ShaderContainer* c = Make(CreateGeometryShaderContainer);
    const uint32_t ids[] = {3};
    DeclareSubroutineTable(c, 0, 1, ids);
    DeclareSubroutineInterface(c, 0, 2, 1, 1, ids);
    DeclareSubroutineInterface(c, 2, 1, 4, 1, ids);
    SetGeometryMaxVertices(c, 6);
    SetGeometryFlagB(c);
    const std::vector<std::string> log = Build(c, kProgramGeometry);
    for (const char* line : {"type6 15", "table 0 1 3", "interface 0 2 1 1", "interface 2 1 4 1",
                             "param 3 1", "param 2 6", "param 5 1"}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "param 4 1"), 0) << "flag A clear";
    EXPECT_EQ(std::count(log.begin(), log.end(), "hash 0"), 1) << "hash never computed";
}

TEST(BackEndShaderTest, TessellationAndComputeTables) {
    ShaderContainer* tc = Make(CreateTessControlShaderContainer);
    DeclarePatchInput(tc, 1, 9, 0x3);
    DeclarePatchOutput(tc, 0, 9, 0x5);
    DeclarePatchOutputUsage(tc, 0, 2, 0x5);
    SetTessControlPassThrough(tc);
    AppendMove(tc);
    std::vector<std::string> log = Build(tc, kProgramTessControl);
    EXPECT_EQ(log[1], "phases");
    for (const char* line : {"patch-input 1 9 3 1", "patch-output 0 9 1", "patch-output 0 9 4",
                             "patch-output-usage 0 2 5", "insert 1", "param 10 1"}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
    ShaderContainer* cs = Make(CreateComputeShaderContainer);
    DeclareComputePair(cs, 1, 9, 4);
    SetComputeWorkGroupSize(cs, 8, 4, 2);
    cs->options[0] = 1;
    log = Build(cs, kProgramCompute);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pair 1 9 4"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "group 8 4 2"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "option 0 1"), 0) << "compute takes no options";
}

TEST(BackEndShaderTest, InterfaceCallsReadTheSubroutineConstants) {
    ShaderContainer* c = Make(CreateVertexShaderContainer);
    for (bool immediate : {false, true}) {
        ILInstruction i;
        i.Init();
        i.SetToken(255);
        i.SetSource(0, immediate ? uint64_t{kILRegImmediate} << 32 | 1
                                 : kILDefaultSource | uint64_t{kILRegTemporary} << 32 | 7);
        if (immediate) i.SetSourceLiteral(0, 0, 2);
        i.SetSource(1, uint64_t{kILRegImmediate} << 32 | 1);
        i.SetSourceLiteral(1, 0, 3);
        i.SetTargetNumber(5);
        ASSERT_EQ(AppendInstruction(c, &i) & 1u, 1u);
        i.Destroy();
    }
    RecordingSource source;
    BackEndShader* shader = nullptr;
    ASSERT_EQ(BuildBackEndShader(c, nullptr, &source, kProgramVertex, &shader), 1u);
    ASSERT_EQ(source.last->appended.size(), 2u);
    const ILInstruction* indexed = source.last->appended[0];
    EXPECT_EQ(ILOperandType(indexed->GetSource(0)), kILRegConstantBuffer);
    EXPECT_EQ(ILOperandIndex(indexed->GetSource(0)), 15u);
    EXPECT_TRUE(ILBit(indexed->GetSource(0), kILSrcOffset));
    EXPECT_TRUE(ILBit(indexed->GetSource(0), kILSrcRelative));
    EXPECT_EQ(ILOperandIndex(indexed->GetSourceRelativeIndex(0)), 7u);
    EXPECT_EQ(indexed->GetSourceOffset(0), 112);
    const ILInstruction* direct = source.last->appended[1];
    EXPECT_FALSE(ILBit(direct->GetSource(0), kILSrcRelative));
    EXPECT_EQ(direct->GetSourceOffset(0), 114);
    EXPECT_EQ(std::count(source.log.begin(), source.log.end(), "call-site 5 3"), 2);
    DestroyBackEndShader(&shader);
}

TEST(BackEndShaderTest, FailedBuildsLeaveTheContainerWithTheCaller) {
    RecordingSource failing;
    failing.failCreate = true;
    ShaderContainer* c = Make(CreateVertexShaderContainer);
    BackEndShader* shader = nullptr;
    EXPECT_EQ(BuildBackEndShader(c, nullptr, &failing, kProgramVertex, &shader), 0u);
    EXPECT_EQ(BuildBackEndShader(c, nullptr, nullptr, kProgramVertex, &shader), 0u);
    EXPECT_EQ(BuildBackEndShader(nullptr, nullptr, &failing, kProgramVertex, &shader), 0u);
    AppendMove(c);
    RecordingSource stops;
    stops.failNewInstruction = true;
    EXPECT_EQ(BuildBackEndShader(c, nullptr, &stops, kProgramVertex, &shader), 0u)
        << "the IL walk stopped early";
    EXPECT_EQ(stops.releases, 1);
    c->lostDeclarations = 1;
    RecordingSource fine;
    EXPECT_EQ(BuildBackEndShader(c, nullptr, &fine, kProgramVertex, &shader), 0u)
        << "declarations were lost";
    EXPECT_EQ(shader, nullptr);
    DestroyShaderContainer(&c);
}

TEST(BackEndShaderTest, BlobsOfBuiltShaders) {
    ShaderContainer* c = Make(CreateFragmentShaderContainer);
    DeclareOutput(c, 0, 13, 0, 0xF);
    AppendMove(c);
    FragmentVariantCompileOptions state{};
    state.fe = 9;
    state.fp[3] = 2;
    RecordingSource source;
    BackEndShader* shader = nullptr;
    ASSERT_EQ(BuildFragmentBackEndShader(c, &state, &source, &shader), 1u);
    uint32_t size = 0;
    ASSERT_EQ(GetSerializedBackEndShaderSize(shader, kProgramFragment, &size), 1u);
    std::vector<uint8_t> blob(size);
    ASSERT_EQ(SerializeBackEndShader(shader, kProgramFragment, blob.data(), size), 1u);
    BackEndShader* rebuilt = nullptr;
    ASSERT_EQ(CreateBackEndShaderFromBinary(blob.data(), size, kProgramFragment, &source, &rebuilt),
              1u);
    EXPECT_EQ(reinterpret_cast<FragmentVariantCompileOptions*>(rebuilt->buildState)->fe, 9u);
    std::vector<uint8_t> again(size);
    ASSERT_EQ(SerializeBackEndShader(rebuilt, kProgramFragment, again.data(), size), 1u);
    EXPECT_EQ(again, blob);
    DestroyBackEndShader(&rebuilt);
    EXPECT_EQ(
        CreateBackEndShaderFromBinary(blob.data(), size - 2, kProgramFragment, &source, &rebuilt),
        0u);
    EXPECT_EQ(rebuilt, nullptr);
    EXPECT_EQ(CreateBackEndShaderFromBinary(blob.data(), size, kProgramCompute, &source, &rebuilt),
              0u);
    DestroyBackEndShader(&shader);
}

// A build through the device's program source reaches a real program: its
// tables, IL, hash and stage properties hold what the container declared.
TEST(BackEndShaderTest, BuildsRealPrograms) {
    backend_test::Device device;
    ProgramSource source(&device.optimizer);
    EXPECT_EQ(source.CoreFamily(), 9u);

    ShaderContainer* vs = Make(CreateVertexShaderContainer);
    DeclareInputInterpolated(vs, 0, 9, 4, 0x3, 1);
    DeclareOutput(vs, 1, 8, 0, 0x1);
    DeclareTemporaries(vs, 2);
    DeclareSampler(vs, 0, 3);
    DeclareRegisterType6(vs, 2);
    const uint32_t ids[] = {3};
    DeclareSubroutineTable(vs, 0, 1, ids);
    DeclareSubroutineInterface(vs, 0, 2, 1, 1, ids);
    AppendMove(vs);
    ComputeContentHash(vs);
    const uint64_t hash = vs->contentHash;
    BackEndShader* shader = nullptr;
    ASSERT_EQ(BuildBackEndShader(vs, nullptr, &source, kProgramVertex, &shader), 1u);
    BackEndProgram* program = static_cast<ProgramBuildTarget*>(shader->program)->Program();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetProgramType(), kProgramVertex);
    EXPECT_EQ(program->GetILLevel(), 2);
    const ILRegisterFileSet& set = *program->GetRegisterFileSet();
    EXPECT_TRUE(set.inputTable->Contains(0));
    EXPECT_TRUE(set.outputTable->Contains(1));
    EXPECT_TRUE(set.temporaries->Contains(1));
    EXPECT_TRUE(set.samplerTable->Contains(0));
    EXPECT_EQ(set.type6Mask, (1u << 2) | (1u << 15)) << "register 2 and the subroutine constants";
    EXPECT_TRUE(set.listTable->Contains(0));
    EXPECT_TRUE(set.rangeTable->Contains(1)) << "interface 0 spans ids 0 and 1";
    EXPECT_EQ(program->GetILInstructionCount(), 1u);
    EXPECT_EQ(program->GetILHash(), hash);
    SubroutineLayout* layout = nullptr;
    ASSERT_EQ(program->GetSubroutineLayout(&layout), 1u);
    EXPECT_EQ(layout->tableCount, 1u);
    DropSubroutineLayout(&layout);
    DestroyBackEndShader(&shader);

    ShaderContainer* fs = Make(CreateFragmentShaderContainer);
    DeclareOutput(fs, 0, 13, 0, 0xF);
    DeclareOutput(fs, 2, 9, 2, 0xF);
    ASSERT_EQ(BuildBackEndShader(fs, nullptr, &source, kProgramFragment, &shader), 1u);
    auto* fragment = static_cast<BackEndFragmentProgram*>(
        static_cast<ProgramBuildTarget*>(shader->program)->Program());
    const FragmentStageProperties& f = *fragment->GetStageProperties();
    EXPECT_EQ(f.outputRegisterCount, 2u);
    EXPECT_EQ(f.outputRegisters[1], 2u);
    EXPECT_EQ(f.clientColourOutputCount, 1u);
    EXPECT_EQ(f.clientColourRegisters[0], 0u);
    ASSERT_EQ(f.spareOutputCount, 6u) << "registers 1 and 3 to 7";
    EXPECT_EQ(f.spareOutputRegisters[0], 1u);
    EXPECT_EQ(f.spareOutputRegisters[5], 7u);
    EXPECT_TRUE(fragment->GetRegisterFileSet()->outputTable->Contains(7));
    DestroyBackEndShader(&shader);

    ShaderContainer* gs = Make(CreateGeometryShaderContainer);
    SetGeometryMaxVertices(gs, 6);
    ASSERT_EQ(BuildBackEndShader(gs, nullptr, &source, kProgramGeometry, &shader), 1u);
    auto* geometry = static_cast<BackEndGeometryProgram*>(
        static_cast<ProgramBuildTarget*>(shader->program)->Program());
    EXPECT_EQ(geometry->GetStageProperties()->outputVertexLimit, 6u);
    EXPECT_EQ(geometry->GetStageProperties()->invocationCount, 1u);
    DestroyBackEndShader(&shader);

    BackEndProgramBuildTarget* none = nullptr;
    EXPECT_EQ(source.CreateProgram(6, 2, &none), kStatusFailed);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
