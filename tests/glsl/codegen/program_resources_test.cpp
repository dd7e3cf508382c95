// The stage resources' texture units and hidden per-unit uniforms, the
// declarations they write into the container at the end of a stage, and
// the code tables behind them; stage declaration logs against goldens.
#include <sstream>
#include <utility>
#include <vector>

#include "OpenGL/source/core/resources/internal_uniforms.h"
#include "OpenGL/source/core/resources/resource_codes.h"
#include "tests/glsl/codegen/codegen_fixture.h"
#include "tests/glsl/declaration_log.h"

namespace {

uint32_t AddUniform(GeneratorStage& s, const std::string& name, int32_t type, int32_t elements = 1,
                    int32_t vectorSize = 1) {
    VariableDescriptor d = Float(vectorSize, 1, elements);
    d.componentType = type;
    uint32_t n = 0;
    EXPECT_EQ(s.m().RegisterUniform(name, d, nullptr, &n), 0) << name;
    return n;
}

RegisterRecord& RecordAt(GeneratorStage& s, uint32_t number) {
    return *static_cast<RegisterRecord*>(s.m().LookupRegister(number));
}

std::vector<uint32_t> HiddenIndexes(GeneratorStage& s, uint32_t number) {
    const RegisterRecord& r = RecordAt(s, number);
    return r.samplerElements.empty() ? std::vector<uint32_t>{}
                                     : r.samplerElements[0].registerNumbers;
}

struct TableCase {
    int32_t in;
    int32_t out;
};

}  // namespace

TEST(ResourceCodes, TextureDimensionsReturnClassesAndImageTables) {
    for (const TableCase& t : std::vector<TableCase>{
             {0, 4}, {2, 4}, {3, 6}, {4, 7}, {6, 5}, {8, 1}, {11, 8}, {12, 0}, {-1, 0}})
        EXPECT_EQ(TextureDimensionCode(t.in), t.out) << t.in;
    for (const TableCase& t : std::vector<TableCase>{{5137, 1},
                                                     {5155, 5},
                                                     {5164, 5},
                                                     {5167, 4},
                                                     {5176, 4},
                                                     {5179, 1},
                                                     {5135, 1},
                                                     {5182, 8},
                                                     {5126, 8}})
        EXPECT_EQ(SamplerReturnClass(t.in), t.out) << t.in;
    struct ImageCase {
        int32_t type, dimension, returnClass;
    };
    // 1D, iimage2D, uimageCube (declared as a 2D array), imageBuffer (as
    // 1D), uimage2DMSArray.
    for (const ImageCase& t : std::vector<ImageCase>{
             {5183, 2, 1}, {5187, 4, 5}, {5197, 5, 4}, {5198, 2, 1}, {5215, 5, 4}}) {
        int32_t dimension = 0, returnClass = 0;
        ASSERT_TRUE(ImageTypeCodes(t.type, &dimension, &returnClass)) << t.type;
        EXPECT_EQ(dimension, t.dimension) << t.type;
        EXPECT_EQ(returnClass, t.returnClass) << t.type;
    }
    int32_t dimension = 0, returnClass = 0;
    EXPECT_FALSE(ImageTypeCodes(5216, &dimension, &returnClass));
    EXPECT_EQ(kImageFormatCount, 40);
    for (const TableCase& t :
         std::vector<TableCase>{{0, 0}, {1, 5}, {2, 44}, {20, 122}, {39, 120}, {40, 0}, {-1, 0}})
        EXPECT_EQ(ImageFormatCode(t.in), t.out) << t.in;
}

TEST(StageSamplerUnits, UnitsInOrderWithTheHiddenUniformsEachSamplerNeeds) {
    for (const int32_t intTexSample : {0, -1}) {
        GeneratorStage s;
        CodegenSettings settings;
        settings.glslIntTexSample = intTexSample;
        s.generator->GetStageResources()->SetSettings(&settings);
        const uint32_t plain = AddUniform(s, "a", 5137);     // sampler2D
        const uint32_t rect = AddUniform(s, "b", 5151);      // sampler2DRect
        const uint32_t intRect = AddUniform(s, "c", 5164);   // isampler2DRect
        const uint32_t cube = AddUniform(s, "d", 5170);      // usamplerCube
        const uint32_t buffer = AddUniform(s, "e", 5179);    // isamplerBuffer
        const uint32_t array = AddUniform(s, "f", 5156, 3);  // isampler2D[3]
        s.Begin();
        StageProgramResources* r = s.generator->GetStageResources();
        EXPECT_EQ(r->SamplerUnit(plain), 0);
        EXPECT_EQ(r->SamplerUnit(rect), 1);
        EXPECT_EQ(r->SamplerUnit(intRect), 2);
        EXPECT_EQ(r->SamplerUnit(cube), 3);
        EXPECT_EQ(r->SamplerUnit(buffer), 4);
        EXPECT_EQ(r->SamplerUnit(array), 5);
        EXPECT_EQ(HiddenIndexes(s, plain), std::vector<uint32_t>{});
        EXPECT_EQ(HiddenIndexes(s, rect), std::vector<uint32_t>{301});
        EXPECT_EQ(HiddenIndexes(s, cube), std::vector<uint32_t>{});
        EXPECT_EQ(HiddenIndexes(s, buffer), std::vector<uint32_t>{1168});
        const std::vector<RegisterRecord::SamplerElement>& elements =
            RecordAt(s, array).samplerElements;
        if (intTexSample == 0) {
            EXPECT_EQ(HiddenIndexes(s, intRect),
                      (std::vector<uint32_t>{398, 494, 590, 686, 782, 878, 974, 1070, 302}));
            ASSERT_EQ(elements.size(), 3u);
            for (uint32_t e = 0; e < 3; ++e) {
                EXPECT_EQ(elements[e].registerNumbers.size(), 8u);
                EXPECT_EQ(elements[e].registerNumbers[0], 401 + e);
            }
        } else {
            // Integer textures sampled natively: only the rectangle scale.
            EXPECT_EQ(HiddenIndexes(s, intRect), std::vector<uint32_t>{302});
            EXPECT_TRUE(elements.empty());
        }
    }
}

TEST(StageSamplerUnits, HiddenUniformsTakeTheirOwnDefaultBlockRegisters) {
    GeneratorStage s;
    AddUniform(s, "r0", 5151);
    const uint32_t second = AddUniform(s, "r1", 5151);
    const uint32_t plain = AddUniform(s, "v", kTypeFloat, 1, 4);
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    const RegisterRecord& record = RecordAt(s, second);
    ASSERT_EQ(record.samplerElements.size(), 1u);
    ASSERT_EQ(record.samplerElements[0].registerNumbers, std::vector<uint32_t>{301});
    const uint32_t hidden = record.samplerElements[0].registerIds[0];
    // The first unit's scale came first: its record sits before.
    const uint32_t firstHidden = RecordAt(s, second - 1).samplerElements[0].registerIds[0];
    EXPECT_LT(firstHidden, hidden);

    UniformManager& context = s.stage.contextUniforms;
    const int32_t slot = context.GetStageBlockSlot(4, -1);
    ASSERT_GE(slot, 0);
    ILOperandDesc first, d;
    ASSERT_EQ(r->TranslateRegister(firstHidden, &first), 0);
    ASSERT_EQ(r->TranslateRegister(hidden, &d), 0);
    EXPECT_EQ(d.ilRegisterType, kILRegConstantBuffer);
    EXPECT_EQ(d.registerIndexWord, static_cast<uint32_t>(slot));
    EXPECT_EQ(first.registerIndexWord, static_cast<uint32_t>(slot));
    EXPECT_NE(d.registerNumber, first.registerNumber);
    EXPECT_EQ(s.stage.programUniforms.stateIds.count(300), 1u);
    EXPECT_EQ(s.stage.programUniforms.stateIds.count(301), 1u);
    // The names of the family, with the unit.
    EXPECT_EQ(RecordAt(s, hidden).name, ":TI_RSF1");
    // The program's uniform shares the default block's buffer (slot 0 of
    // both managers) but none of the hidden uniforms' registers.
    ILOperandDesc v;
    ASSERT_EQ(r->TranslateRegister(plain, &v), 0);
    EXPECT_EQ(v.ilRegisterType, kILRegConstantBuffer);
    EXPECT_EQ(v.registerIndexWord, 0u);
    EXPECT_EQ(slot, 0);
    EXPECT_NE(v.registerNumber, d.registerNumber);
    EXPECT_NE(v.registerNumber, first.registerNumber);
    // Three registers in all, each counted once.
    EXPECT_EQ(r->BufferRegisterCount(0), 3u);
}

TEST(WriteDeclarations, SampledSamplersConstantBuffersAndTheBindingTable) {
    GeneratorStage s;
    const uint32_t used = AddUniform(s, "t", 5137, 2);  // sampler2D[2]
    const uint32_t unused = AddUniform(s, "u", 5175);   // usampler2DRect
    const uint32_t counterA = AddUniform(s, "ca", 5216);
    const uint32_t counterB = AddUniform(s, "cb", 5216);
    RecordAt(s, counterA).descriptor.binding = 1;
    RecordAt(s, counterB).descriptor.binding = 1;
    const uint32_t images = AddUniform(s, "img", 5186, 2);  // image2D[2]
    RecordAt(s, images).descriptor.memoryQualifiers = 8 | 1;
    RecordAt(s, images).descriptor.imageFormat = 2;
    const uint32_t plain = AddUniform(s, "v", kTypeFloat, 1, 4);
    s.Output(0);
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    ILOperandDesc d;
    ASSERT_EQ(r->TranslateRegister(used, &d), 0);
    ASSERT_EQ(r->TranslateRegister(unused, &d), 0);
    ASSERT_EQ(r->TranslateRegister(plain, &d), 0);
    RecordAt(s, used).sampled = 1;
    s.Finish();
    const ShaderContainer& c = *s.handle->container;
    // Both elements of the sampled array; the rectangle sampler was never
    // sampled and is not declared.
    for (uint32_t unit = 0; unit < 2; ++unit) {
        const DeclResourceRecord* t = c.textures.ResourceRecord(unit);
        ASSERT_NE(t, nullptr) << unit;
        EXPECT_EQ(t->words[0], 4u);
        EXPECT_EQ(t->words[1], 1u);
        EXPECT_NE(c.samplers.WordRecord(unit), nullptr);
    }
    EXPECT_EQ(c.textures.ResourceRecord(2), nullptr);
    EXPECT_EQ(c.samplers.WordRecord(2), nullptr);
    EXPECT_EQ(c.registerType6.Byte(0), 1);
    EXPECT_EQ(c.registerType6.Byte(1), 0);
    // One slot for the shared counter binding, then one per image element.
    const DeclResourceRecord* counter = c.images.ResourceRecord(0);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->words[0], 1u);
    for (uint32_t slot = 1; slot <= 2; ++slot) {
        const DeclResourceRecord* image = c.images.ResourceRecord(slot);
        ASSERT_NE(image, nullptr) << slot;
        EXPECT_EQ(image->words[0], 4u);
        EXPECT_EQ(image->words[1], 1u);
        EXPECT_EQ(image->words[2], 44u);
        EXPECT_EQ(image->words[3], 2u);
        EXPECT_EQ(image->words[7], 1u);
    }
    EXPECT_EQ(c.images.ResourceRecord(3), nullptr);
    EXPECT_EQ(s.stage.programUniforms.stageBindingTableSizes[4], 3u);
}

TEST(StageUniforms, ABlockMemberReadsItsBlocksBufferOnlyWhenTheStageHasOne) {
    const struct {
        int32_t slot;  // the block's buffer slot in the fragment stage
        int32_t status;
    } cases[] = {{2, 0}, {70, 0}, {-1, 5}, {71, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        GeneratorStage s;
        const uint32_t member = AddUniform(s, "m", kTypeFloat, 1, 4);
        int32_t block = -1;
        ASSERT_EQ(s.stage.programUniforms.AddUniformBlock(4, "B", -1, &block, -1), 1);
        s.stage.programUniforms.Block(block)->stageSlots[4] = c.slot;
        RecordAt(s, member).layoutWords = {static_cast<uint32_t>(block) << 24 | 3u << 2};
        ASSERT_EQ(s.generator->BeginShader(nullptr), c.status);
        ILOperandDesc d;
        ASSERT_EQ(s.generator->GetStageResources()->TranslateRegister(member, &d), c.status);
        if (c.status == 0) {
            EXPECT_EQ(d.ilRegisterType, static_cast<uint32_t>(kILRegConstantBuffer));
            EXPECT_EQ(d.registerIndexWord, static_cast<uint32_t>(c.slot));
            EXPECT_EQ(d.registerNumber, 3u);
        }
    }
}

TEST(DeclarationGoldens, FragmentStageWithHiddenUniforms) {
    GeneratorStage s;
    CodegenSettings settings;
    settings.glslIntTexSample = 0;
    s.generator->GetStageResources()->SetSettings(&settings);
    const uint32_t tex = AddUniform(s, "tex", 5167);    // usampler1D
    const uint32_t rect = AddUniform(s, "rect", 5151);  // sampler2DRect
    s.Input("a", 0, 2);
    s.Input("b", 0, 2);
    s.m().inputs.back().assignmentWords = {AssignmentWord(0, 2)};
    s.Input("c", 1, 3);
    s.m().inputs.back().descriptor.interpolation = 2;  // flat
    s.Input("d", 2, 4);
    s.m().inputs.back().descriptor.interpolation = 3;  // noperspective
    s.m().inputs.back().descriptor.auxiliary = 1;      // centroid
    s.Output(0);
    s.Local();
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    ILOperandDesc d;
    for (uint32_t n : {tex, rect}) {
        ASSERT_EQ(r->TranslateRegister(n, &d), 0);
        RecordAt(s, n).sampled = 1;
        for (uint32_t id : RecordAt(s, n).samplerElements[0].registerIds)
            ASSERT_EQ(r->TranslateRegister(id, &d), 0);
    }
    s.Finish();
    // Where each uniform of the stage landed, hidden ones included.
    std::ostringstream uniforms;
    for (size_t i = 0; i < s.m().uniforms.size(); ++i) {
        ASSERT_EQ(r->TranslateRegister(kFirstUniform + static_cast<uint32_t>(i), &d), 0);
        uniforms << "uniform " << s.m().uniforms[i].name << " type " << d.ilRegisterType
                 << " buffer " << d.registerIndexWord << " register " << d.registerNumber << '\n';
    }
    ExpectGolden("fragment_hidden_uniforms.decl",
                 uniforms.str() + DeclarationLog(*s.handle->container));
}

TEST(DeclarationGoldens, VertexStageWithPackedOutputs) {
    GeneratorStage s(0);
    VariableDescriptor two = Float(2);
    const uint32_t position = s.stage.Attribute("position", Float(4));
    const uint32_t low = s.stage.Varying("low", two, 4, true);
    const uint32_t high = s.stage.Varying("high", two, 4, true);
    s.m().outputs[s.m().outputs.size() - 2].assignmentWords = {AssignmentWord(1, 0)};
    s.m().outputs.back().assignmentWords = {AssignmentWord(1, 2)};
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    ILOperandDesc d;
    for (uint32_t n : {position, low, high}) ASSERT_EQ(r->TranslateRegister(n, &d), 0);
    s.Finish();
    ExpectGolden("vertex_packed_outputs.decl", DeclarationLog(*s.handle->container));
}

TEST(WriteDeclarations, VertexStageWithoutAPositionStillDeclaresOne) {
    for (const bool position : {false, true}) {
        GeneratorStage s(0);
        s.stage.Varying("v", Float(4), 4, true);
        s.m().outputs.back().assignmentWords = {AssignmentWord(1, 0)};
        if (position) {
            s.stage.Varying("gl_Position", Float(4), 26, true);  // position out
            s.m().outputs.back().assignmentWords = {AssignmentWord(2, 0)};
        }
        s.Begin();
        ASSERT_EQ(s.generator->EmitControlFlow(86), 0);
        s.Finish();
        const ShaderContainer& c = *s.handle->container;
        EXPECT_EQ(GetComponentUsage(&c.outputs, 1, 0), 0u);
        EXPECT_EQ(HasEntry(&c.outputs, 0), !position);
        if (!position) {
            EXPECT_EQ(GetComponentMask(&c.outputs, 0), 15u);
            EXPECT_EQ(GetComponentUsage(&c.outputs, 0, 3), 1u);
        }
    }
}

TEST(DeclareInputsAndOutputs, TwoUsagesInOneInputSlotFail) {
    GeneratorStage s;
    s.Input("a", 0, 2);
    s.Input("b", 0, 2);
    s.m().inputs.back().assignmentWords = {AssignmentWord(0, 2)};
    s.m().inputs.back().varyingKind = 3;  // a texture coordinate: usage 9
    EXPECT_EQ(s.generator->BeginShader(nullptr), 2);
}

TEST(DeclareInputsAndOutputs, SlotsBeyondTheTablesFail) {
    // 204 input and 34 output slots: a register beyond them is status 5.
    const struct {
        bool output;
        uint32_t reg;
        int32_t status;
    } cases[] = {{false, 203, 0}, {false, 204, 5}, {true, 33, 0}, {true, 34, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reg) + (c.output ? " out" : " in"));
        GeneratorStage s(3);
        if (c.output) {
            s.stage.Varying("o", Float(4), 4, true);
            s.m().outputs.back().assignmentWords = {AssignmentWord(c.reg, 0)};
        } else {
            s.Input("a", c.reg);
        }
        EXPECT_EQ(s.generator->BeginShader(nullptr), c.status);
    }
}

TEST(StageTemporaries, ExactlyTheWholeTemporarySpaceFits) {
    // An array of 16383 registers and 4096 matrices of four: one register
    // short of the whole space, which arrays share with plain temporaries.
    GeneratorStage s;
    uint32_t arrayId = 0;
    ASSERT_EQ(s.m().RegisterTemporary(Float(4, 1, 16383), &arrayId), 0);
    std::vector<CodegenValue> matrices;
    for (int i = 0; i < 4096; ++i) matrices.push_back(s.Local(4, kTypeFloat, 4));
    const CodegenValue last = s.Local();
    const CodegenValue over = s.Local();
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    ILOperandDesc d;
    ASSERT_EQ(r->TranslateRegister(arrayId, &d), 0);
    for (const CodegenValue& m : matrices) ASSERT_EQ(r->TranslateRegister(m.registerId, &d), 0);
    ASSERT_EQ(r->TranslateRegister(last.registerId, &d), 0);
    // The array's registers are not plain temporaries.
    EXPECT_EQ(d.registerNumber, 16384u);
    EXPECT_EQ(r->TranslateRegister(over.registerId, &d), 6);
    EXPECT_EQ(r->TemporaryCount(), 16385u);
    EXPECT_EQ(r->TemporaryTotal(), 32768u);
    using Arrays = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(r->TemporaryArrays(), (Arrays{{0, 16383}}));
}

TEST(StageTemporaries, ArraysAndIndexedVariablesAreIndexedTemporaryArrays) {
    GeneratorStage s;
    const CodegenValue plain = s.Local();
    uint32_t first = 0, second = 0, huge = 0;
    ASSERT_EQ(s.m().RegisterTemporary(Float(4, 1, 3), &first), 0);
    // A matrix read through a run-time column index.
    const CodegenValue matrix = s.Local(4, kTypeFloat, 4);
    s.m().LookupRegister(matrix.registerId)->indexed = 1;
    ASSERT_EQ(s.m().RegisterTemporary(Float(4, 1, 2), &second), 0);
    // An array reaching the 32768th temporary register does not fit.
    ASSERT_EQ(s.m().RegisterTemporary(Float(4, 1, 32758), &huge), 0);
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    const struct {
        uint32_t id;
        bool array;
        uint32_t indexWord;
        uint32_t registerNumber;
    } cases[] = {
        {plain.registerId, false, 0, 0},
        {first, true, 0, 0},
        {matrix.registerId, true, 1, 0},
        {second, true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ILOperandDesc d;
        ASSERT_EQ(r->TranslateRegister(c.id, &d), 0);
        EXPECT_EQ(d.ilRegisterType, static_cast<uint32_t>(kILRegTemporary));
        ASSERT_NE(d.resourceRecord, nullptr);
        EXPECT_EQ(d.resourceRecord->kind == kResourceTemporaryArray, c.array);
        EXPECT_EQ(d.registerIndexWord, c.indexWord);
        EXPECT_EQ(d.registerNumber, c.registerNumber);
    }
    ILOperandDesc d;
    EXPECT_EQ(r->TranslateRegister(huge, &d), 6);
    // The arrays are numbered 0, 1, 2 and take no plain temporaries.
    EXPECT_EQ(r->TemporaryCount(), 1u);
    EXPECT_EQ(r->TemporaryTotal(), 10u);
    using Arrays = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(r->TemporaryArrays(), (Arrays{{0, 3}, {1, 4}, {2, 2}}));
    // Each array is declared under its number with its register count.
    s.Finish();
    const ShaderContainer& c = *s.handle->container;
    const uint32_t sizes[] = {3, 4, 2, 0};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(c.indexedTemporaryArrays.HalfWord(i), sizes[i]) << i;
    EXPECT_EQ(c.temporaries.entryCount, 1u);
}

namespace {

bool InputIndexed(const ShaderContainer& c, uint32_t reg) {
    const DeclComponentRecord* r = c.inputs.ComponentRecords(reg);
    return r != nullptr && r[0].flag != 0;
}

bool OutputIndexed(const ShaderContainer& c, uint32_t reg) {
    const DeclComponentRecord* r = c.outputs.ComponentRecords(reg);
    return r != nullptr && r[0].flag != 0;
}

}  // namespace

TEST(StageWriters, GeometryInputsFlagsIndexedRangesAndGaps) {
    for (const bool gap : {false, true}) {
        SCOPED_TRACE(gap);
        GeneratorStage s(3);
        s.Input("a", 0, 4);
        s.m().inputs.back().indexed = 1;
        s.Input("primitive", 1, 1);
        s.m().inputs.back().varyingKind = 19;  // usage 26: a flag, not a register
        s.Input("b", 3, 2);
        s.m().inputGap = gap ? 1 : 0;
        s.stage.Varying("o", Float(4, 1, 2), 5, true);
        s.m().outputs.back().assignmentWords = {AssignmentWord(4, 0), AssignmentWord(5, 0)};
        s.m().outputs.back().indexed = 1;
        s.Begin();
        s.Finish();
        const ShaderContainer& c = *s.handle->container;
        EXPECT_EQ(GetComponentMask(&c.inputs, 0), 15u);
        EXPECT_TRUE(InputIndexed(c, 0));
        EXPECT_EQ(c.parameters[container_parameter::kGeometryFlags] & 0xFF, 1u);
        // The flagged register and the unused one are gaps below input 3.
        for (uint32_t i : {1u, 2u}) {
            EXPECT_EQ(HasEntry(&c.inputs, i), gap) << i;
            if (gap) {
                EXPECT_EQ(GetComponentMask(&c.inputs, i), 15u) << i;
            }
        }
        EXPECT_EQ(GetComponentMask(&c.inputs, 3), 3u);
        EXPECT_FALSE(InputIndexed(c, 3));
        EXPECT_TRUE(OutputIndexed(c, 4));
        EXPECT_TRUE(OutputIndexed(c, 5));
        // Geometry outputs carry no usage declarations.
        EXPECT_FALSE(HasEntry(&c.outputUsage, 4));
    }
}

TEST(StageWriters, TessControlPatchOutputsTessLevelsAndSkippedInputs) {
    GeneratorStage s(1);
    uint32_t n = 0;
    ASSERT_EQ(s.m().RegisterPatchVariable("outer", Float(1, 1, 4), true, 0, &n), 0);
    s.m().patchOutputs.back().varyingKind = 23;
    s.m().patchOutputs.back().assignmentWords = {AssignmentWord(0, 0), AssignmentWord(1, 0),
                                                 AssignmentWord(2, 0), AssignmentWord(3, 0)};
    ASSERT_EQ(s.m().RegisterPatchVariable("user", Float(3), true, 0, &n), 0);
    s.m().patchOutputs.back().varyingKind = 1;
    s.m().patchOutputs.back().assignmentWords = {AssignmentWord(4, 1)};
    s.Input("vertices", 0, 1);
    s.m().inputs.back().varyingKind = 21;  // patch vertex count: not declared
    s.Input("v", 1, 4);
    s.Begin();
    s.Finish();
    const ShaderContainer& c = *s.handle->container;
    const uint32_t levels[4] = {31, 33, 32, 34};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(GetComponentMask(&c.patchOutputs, i), 1u) << i;
        EXPECT_EQ(GetComponentUsage(&c.patchOutputs, i, 0), levels[i]) << i;
        EXPECT_TRUE(HasEntry(&c.patchOutputUsage, i)) << i;
    }
    EXPECT_EQ(GetComponentMask(&c.patchOutputs, 4), 14u);
    EXPECT_FALSE(HasEntry(&c.inputs, 0));
    EXPECT_EQ(GetComponentMask(&c.inputs, 1), 15u);
    EXPECT_TRUE(HasEntry(&c.inputUsage, 1));
}

// The levels packed four to a register (the packer's retry, beside 120
// patch components) are declared per component with each level's usage;
// an evaluation stage's patch array read at a run-time index marks its
// registers indexed, which its relative reads need.
TEST(StageWriters, PackedLevelsKeepTheirUsagesAndIndexedPatchInputsAreMarked) {
    {
        GeneratorStage s(1);
        uint32_t n = 0;
        ASSERT_EQ(s.m().RegisterPatchVariable("inner", Float(1, 1, 2), true, 0, &n), 0);
        s.m().patchOutputs.back().varyingKind = 22;
        s.m().patchOutputs.back().assignmentWords = {AssignmentWord(0, 0), AssignmentWord(0, 1)};
        ASSERT_EQ(s.m().RegisterPatchVariable("outer", Float(1, 1, 4), true, 0, &n), 0);
        s.m().patchOutputs.back().varyingKind = 23;
        s.m().patchOutputs.back().assignmentWords = {AssignmentWord(1, 0), AssignmentWord(1, 1),
                                                     AssignmentWord(1, 2), AssignmentWord(1, 3)};
        s.Begin();
        s.Finish();
        const ShaderContainer& c = *s.handle->container;
        EXPECT_EQ(GetComponentMask(&c.patchOutputs, 0), 3u);
        EXPECT_EQ(GetComponentMask(&c.patchOutputs, 1), 15u);
        // Inner 0 and 1 feed header words 3 and 2, outer 0 to 3 words 7, 6,
        // 5 and 4.
        const uint32_t usages[2][4] = {{35, 36, 0, 0}, {31, 33, 32, 34}};
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t k = 0; k < (r == 0 ? 2u : 4u); ++k)
                EXPECT_EQ(GetComponentUsage(&c.patchOutputs, r, k), usages[r][k]) << r << k;
    }
    for (const uint8_t indexed : {0, 1}) {
        GeneratorStage s(2);
        uint32_t n = 0;
        ASSERT_EQ(s.m().RegisterPatchVariable("m", Float(1, 1, 8), false, 0, &n), 0);
        s.m().patchInputs.back().varyingKind = 1;
        s.m().patchInputs.back().indexed = indexed;
        for (uint32_t i = 0; i < 8; ++i)
            s.m().patchInputs.back().assignmentWords.push_back(AssignmentWord(2 + i / 4, i % 4));
        s.Begin();
        s.Finish();
        const ShaderContainer& c = *s.handle->container;
        for (uint32_t r = 2; r < 4; ++r) {
            EXPECT_EQ(GetComponentMask(&c.patchInputs, r), 15u) << r;
            const DeclComponentRecord* set = c.patchInputs.ComponentRecords(r);
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set[0].flag != 0, indexed != 0) << r;
        }
    }
}

TEST(StageWriters, SlotConflictsAndComponentRunsThatLeaveTheRegister) {
    {
        // A user patch output in a tessellation level's register.
        GeneratorStage s(1);
        uint32_t n = 0;
        ASSERT_EQ(s.m().RegisterPatchVariable("inner", Float(1, 1, 2), true, 0, &n), 0);
        s.m().patchOutputs.back().varyingKind = 22;
        s.m().patchOutputs.back().assignmentWords = {AssignmentWord(0, 0), AssignmentWord(1, 0)};
        ASSERT_EQ(s.m().RegisterPatchVariable("user", Float(1), true, 0, &n), 0);
        s.m().patchOutputs.back().varyingKind = 1;
        s.m().patchOutputs.back().assignmentWords = {AssignmentWord(1, 1)};
        EXPECT_EQ(s.generator->BeginShader(nullptr), 2);
    }
    {
        // Two outputs of different usages in one register.
        GeneratorStage s(2);
        s.stage.Varying("gl_Position", Float(4), 26, true);
        s.m().outputs.back().assignmentWords = {AssignmentWord(0, 0)};
        s.stage.Varying("v", Float(1), 5, true);
        s.m().outputs.back().assignmentWords = {AssignmentWord(0, 3)};
        EXPECT_EQ(s.generator->BeginShader(nullptr), 2);
    }
    {
        // Three components from component 2 would leave the register:
        // they add nothing, and a slot without components is not written.
        GeneratorStage s(3);
        s.Input("a", 0, 3);
        s.m().inputs.back().assignmentWords = {AssignmentWord(0, 2)};
        s.Begin();
        s.Finish();
        EXPECT_FALSE(HasEntry(&s.handle->container->inputs, 0));
    }
}

TEST(StageWriters, VertexAttributesByKindAndIndexedRanges) {
    struct Case {
        int32_t kind;
        uint32_t usage;
        uint32_t mask;
    };
    // gl_Vertex, gl_Normal, gl_Color, gl_SecondaryColor, gl_FogCoord, a
    // texture coordinate, a generic attribute.
    const Case cases[] = {{0, 1, 15},  {17, 7, 7},  {18, 13, 15}, {19, 14, 15},
                          {20, 15, 1}, {23, 9, 15}, {30, 0, 15}};
    GeneratorStage s(0);
    uint32_t slot = 0;
    for (const Case& c : cases) {
        s.stage.Attribute("a" + std::to_string(c.kind), Float(4));
        s.m().attributes.back().builtinNumber = c.kind;
        s.m().attributes.back().inputSlots = {slot++};
    }
    // An array attribute read through a dynamic index: its slots are one
    // indexed range.
    s.stage.Attribute("array", Float(4, 1, 3));
    s.m().attributes.back().inputSlots = {8, 9, 10};
    s.m().attributes.back().indexed = 1;
    s.Begin();
    s.Finish();
    const ShaderContainer& c = *s.handle->container;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(GetComponentMask(&c.inputs, i), cases[i].mask) << i;
        EXPECT_EQ(GetComponentUsage(&c.inputs, i, 0), cases[i].usage) << i;
    }
    for (uint32_t reg : {8u, 9u, 10u}) EXPECT_TRUE(InputIndexed(c, reg)) << reg;
    EXPECT_FALSE(InputIndexed(c, 0));
}

// Operand precisions are written only by ES vertex and fragment stages;
// other stages and desktop shaders leave an operand's precision field as it
// was (each case starts from a cleared and from a filled field, so a write
// of either value shows).
TEST(OperandPrecisions, OnlyEsVertexAndFragmentStagesWriteThem) {
    struct Case {
        int32_t stage;
        int32_t version;
        bool writes;
    };
    static constexpr Case kCases[] = {
        {4, 11, true}, {0, 11, true}, {5, 11, false}, {4, 5, false}, {0, 5, false}};
    for (const Case& c : kCases) {
        Stage stage(c.stage, kVertexBit | kFragmentBit, c.version);
        std::unique_ptr<StageProgramResources> resources(
            StageProgramResources::Create(c.stage, stage.manager.get()));
        ASSERT_NE(resources, nullptr);
        bool written = false;
        for (const int32_t type : {kCodegenFloat, kCodegenInt}) {
            for (uint32_t code = 0; code < 4; ++code) {
                ILOperandDesc d;
                d.descriptor.componentType = type;
                d.descriptor.precision = code;
                for (const uint64_t field : {0u, 3u}) {
                    ILOperand source = ILWithField(kILDefaultSource, 53, 2, field);
                    ILOperand destination = ILWithField(kILDefaultDestination, 45, 2, field);
                    const ILOperand sourceBefore = source, destinationBefore = destination;
                    resources->ApplySourcePrecision(d, &source);
                    resources->ApplyDestinationPrecision(d, &destination);
                    written = written || source != sourceBefore || destination != destinationBefore;
                }
            }
        }
        EXPECT_EQ(written, c.writes) << "stage " << c.stage << ", version " << c.version;
    }
}
