// The operator lowerer's sampling path on hand-placed samplers: its tables,
// offsets, texture swizzles, stage rules and sampler arrays, as listings
// and run on the IL interpreter.
#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "tests/glsl/codegen/codegen_fixture.h"

namespace {

using sim_il::Vec4;

// A sampler uniform of GL type code `type` with `elements` elements.
CodegenValue Sampler(GeneratorStage& s, const std::string& name, int32_t type,
                     int32_t elements = 1) {
    VariableDescriptor d = Float(1, 1, elements);
    d.componentType = type;
    uint32_t n = 0;
    EXPECT_EQ(s.m().RegisterUniform(name, d, nullptr, &n), 0);
    return GeneratorStage::Value(n, type, 1);
}

RegisterRecord& RecordOf(GeneratorStage& s, const CodegenValue& sampler) {
    return *static_cast<RegisterRecord*>(s.m().LookupRegister(sampler.registerId));
}

sim_il::Texture Texels(uint32_t width, const std::vector<Vec4>& texels) {
    sim_il::Texture t;
    t.width = width;
    t.height = static_cast<uint32_t>(texels.size()) / width;
    t.texels = texels;
    return t;
}

TEST(SamplingLowerer, FlagsConstantsAndOpcodes) {
    GeneratorStage s;
    const OperatorLowerer& l = *s.generator->Lowerer();
    int32_t shadows = 0, projective = 0, rectangles = 0;
    for (int32_t code = 143; code <= 214; ++code) {
        shadows += l.Flags(code).shadow;
        projective += l.Flags(code).projective;
        rectangles += l.Flags(code).rectangle;
    }
    EXPECT_EQ(shadows, 32);
    EXPECT_EQ(projective, 22);
    EXPECT_EQ(rectangles, 14);
    const SamplingOperationFlags& f = l.Flags(214);
    EXPECT_TRUE(f.rectangle && f.projective && f.shadow && f.gradients && !f.lod && !f.bias);
    EXPECT_TRUE(l.Flags(165).lod && l.Flags(165).cube);
    EXPECT_EQ(l.Constant(4).immediate.words[2], Bits(1.5f));
    EXPECT_EQ(l.Constant(10).immediate.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(l.Constant(17).componentCount, 1u);
    EXPECT_EQ(l.Constant(17).immediate.words[0], 4u);
}

TEST(SamplingLowerer, ConstantOffsetsByPositionAndType) {
    GeneratorStage s;
    OperatorLowerer& l = *s.generator->Lowerer();
    const CodegenValue x = CodegenValue::Immediate(kCodegenFloat, 0, 2);
    const uint32_t words[4] = {Bits(-2.7f), Bits(3e9f), 0, 0};
    const CodegenValue floats = CodegenValue::ImmediateWords(kCodegenFloat, words, 2);
    const uint32_t ints[4] = {1, 0xFFFFFFFFu, 5, 0};
    const CodegenValue three = CodegenValue::ImmediateWords(kCodegenInt, ints, 3);
    struct Case {
        int32_t code;
        CodegenValueList arguments;
        int32_t want[3];
        size_t left;
    };
    const Case cases[] = {
        {149, {x, x, three}, {1, -1, 5}, 2},                 // after the coordinate
        {155, {x, x, x, three}, {1, -1, 5}, 3},              // after the level
        {175, {x, x, x, x, floats}, {-2, INT32_MAX, 0}, 4},  // after the gradients
    };
    for (const Case& c : cases) {
        CodegenValueList arguments = c.arguments;
        int32_t offset[3] = {9, 9, 9};
        l.ExtractConstantOffset(c.code, &arguments, offset);
        EXPECT_EQ(offset[0], c.want[0]) << c.code;
        EXPECT_EQ(offset[1], c.want[1]) << c.code;
        EXPECT_EQ(offset[2], c.want[2]) << c.code;
        EXPECT_EQ(arguments.size(), c.left) << c.code;
    }
}

TEST(SamplingLowerer, TextureSwizzleReordersAndWritesConstants) {
    for (const int32_t type : {5137, 5156}) {  // sampler2D, isampler2D
        GeneratorStage s;
        CodegenValue sampler = Sampler(s, "t", type);
        const int32_t swizzle[4] = {6405, 6404, 6403, 1};  // blue, green, red, one
        std::copy(swizzle, swizzle + 4, RecordOf(s, sampler).textureSwizzle);
        CodegenValue out = s.Output(0);
        s.Begin();
        CodegenValueList arguments = {sampler, CodegenValue::Immediate(kCodegenFloat, 0, 2)};
        SamplingCallInfo info;
        // Code 194: texelFetch keeps the table path for integer samplers.
        const int32_t code = type == 5137 ? 149 : 194;
        ASSERT_EQ(s.generator->EmitSampling(code, &info, &out, &arguments), 0);
        s.Finish();
        s.interpreter.textures[0] = Texels(1, {Vec4{10, 20, 30, 40}});
        ASSERT_TRUE(s.Run());
        const uint32_t one = type == 5137 ? Bits(1.0f) : 1u;
        EXPECT_EQ(s.interpreter.outputs[0], (Vec4{30, 20, 10, one})) << s.Listing();
        EXPECT_EQ(RecordOf(s, sampler).sampled, 1);
    }
}

TEST(SamplingLowerer, BiasOutsideTheFragmentStageIsRefused) {
    GeneratorStage s(0);
    CodegenValue sampler = Sampler(s, "t", 5137);
    CodegenValue out = s.Local();
    s.Begin();
    CodegenValueList arguments = {sampler, CodegenValue::Immediate(kCodegenFloat, 0, 2),
                                  CodegenValue::Immediate(kCodegenFloat, 0, 1)};
    SamplingCallInfo info;
    EXPECT_EQ(s.generator->EmitSampling(151, &info, &out, &arguments), 2);
}

TEST(SamplingLowerer, OneDimensionalArraysDropTheOffsetsY) {
    GeneratorStage s;
    CodegenValue sampler = Sampler(s, "t", 5143);  // sampler1DArray
    CodegenValue out = s.Output(0);
    s.Begin();
    const uint32_t coordinate[4] = {Bits(0.0f), Bits(1.0f), 0, 0};
    const uint32_t offset[4] = {1, 7, 0, 0};
    CodegenValueList arguments = {sampler,
                                  CodegenValue::ImmediateWords(kCodegenFloat, coordinate, 2),
                                  CodegenValue::ImmediateWords(kCodegenInt, offset, 2)};
    SamplingCallInfo info;
    info.hasConstantOffset = 1;
    ASSERT_EQ(s.generator->EmitSampling(151, &info, &out, &arguments), 0);
    s.Finish();
    // Two layers of 4x1: the layer moves from y to z, the offset keeps x.
    sim_il::Texture t;
    t.width = 4;
    t.height = 1;
    t.layers = 2;
    t.Resize();
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t x = 0; x < 4; ++x) t.At(x, 0, l) = Vec4{x, l, 0, 0};
    s.interpreter.textures[0] = t;
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0], (Vec4{1, 1, 0, 0})) << s.Listing();
}

TEST(SamplingLowerer, DynamicallyIndexedSamplerArraysSwitchOverTheElements) {
    GeneratorStage s;
    CodegenValue sampler = Sampler(s, "t", 5137, 3);
    CodegenValue index = s.Local(1, kTypeInt);
    CodegenValue out = s.Output(0);
    s.Begin();
    SamplingCallInfo info;
    // An index register the stage does not know fails the call.
    CodegenValue unknown = CodegenValue::Register(0x7FFFFFF0u, kCodegenInt, 1);
    sampler.elementIndex = &unknown;
    CodegenValueList refused = {sampler, CodegenValue::Immediate(kCodegenFloat, 0, 2)};
    EXPECT_EQ(s.generator->EmitSampling(149, &info, &out, &refused), 3);
    EXPECT_EQ(s.generator->Container()->instructionCount, 0);
    sampler.elementIndex = &index;
    CodegenValueList arguments = {sampler, CodegenValue::Immediate(kCodegenFloat, 0, 2)};
    ASSERT_EQ(s.generator->EmitSampling(149, &info, &out, &arguments), 0);
    s.Finish();
    const std::string listing = s.Listing();
    size_t cases = 0;
    for (size_t at = listing.find("il246 "); at != std::string::npos;
         at = listing.find("il246 ", at + 1))
        ++cases;
    EXPECT_EQ(cases, 3u) << listing;
    for (uint32_t unit = 0; unit < 3; ++unit)
        s.interpreter.textures[unit] = Texels(1, {Vec4{100 + unit, 0, 0, 0}});
    ILOperandDesc indexDesc;
    ASSERT_EQ(s.generator->GetStageResources()->TranslateRegister(index.registerId, &indexDesc), 0);
    for (uint32_t element = 0; element < 3; ++element) {
        s.interpreter.temporaries[indexDesc.registerNumber] = Vec4{element, 0, 0, 0};
        ASSERT_TRUE(s.Run());
        EXPECT_EQ(s.interpreter.outputs[0][0], 100 + element) << listing;
    }
}

TEST(SamplingLowerer, BufferTextureSizeReadsTheSizeParameter) {
    GeneratorStage s;
    CodegenValue sampler = Sampler(s, "t", 5178);  // samplerBuffer
    CodegenValue size = s.Local(1, kTypeInt);
    CodegenValue out = s.Output(0, 1, kTypeInt);
    s.Begin();
    // The stage gave the sampler its unit's size parameter.
    ASSERT_EQ(RecordOf(s, sampler).samplerElements.size(), 1u);
    EXPECT_EQ(RecordOf(s, sampler).samplerElements[0].registerNumbers, std::vector<uint32_t>{1164});
    CodegenValueList arguments = {sampler};
    // Without a size parameter there is nothing to read: refused.
    RecordOf(s, sampler).samplerElements.clear();
    CodegenValue r = out;
    EXPECT_EQ(s.generator->EmitBuiltinCall(215, &r, &arguments), 3);
    RecordOf(s, sampler).samplerElements = {{{300, 1170}, {0, size.registerId}}};
    ASSERT_EQ(s.generator->EmitBuiltinCall(215, &r, &arguments), 0);
    s.Finish();
    ILOperandDesc d;
    ASSERT_EQ(s.generator->GetStageResources()->TranslateRegister(size.registerId, &d), 0);
    s.interpreter.temporaries[d.registerNumber] = Vec4{96, 0, 0, 0};
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0][0], 96u) << s.Listing();
    EXPECT_EQ(RecordOf(s, sampler).sampled, 1);
}

TEST(SamplingLowerer, GatherReadsTheSwizzledChannelOfItsComponent) {
    GeneratorStage s;
    CodegenValue sampler = Sampler(s, "t", 5137);
    RecordOf(s, sampler).textureSwizzle[1] = 6406;  // green reads alpha
    CodegenValue out = s.Output(0);
    s.Begin();
    const CodegenValue uv = CodegenValue::Immediate(kCodegenFloat, 0, 2);
    CodegenValueList bad = {sampler, uv, CodegenValue::Immediate(kCodegenInt, 7, 1)};
    SamplingCallInfo info;
    EXPECT_EQ(s.generator->EmitSampling(196, &info, &out, &bad), 3);
    CodegenValueList arguments = {sampler, uv, CodegenValue::Immediate(kCodegenInt, 1, 1)};
    ASSERT_EQ(s.generator->EmitSampling(196, &info, &out, &arguments), 0);
    s.Finish();
    const std::string listing = s.Listing();
    EXPECT_NE(listing.find("il287 "), std::string::npos) << listing;
    EXPECT_NE(listing.find(".wwww"), std::string::npos) << listing;
    EXPECT_EQ(RecordOf(s, sampler).gathered, 1);
    EXPECT_EQ(RecordOf(s, sampler).sampled, 0);
}

}  // namespace

// Numbers from the shader that pick an entry of a host table are checked
// against the table: out of range, the call is refused and appends nothing.
TEST(SamplingLowerer, IndexesBeyondTheirTablesAreRefused) {
    const CodegenValue uv = CodegenValue::Immediate(kCodegenFloat, 0, 2);
    const CodegenValue offset = CodegenValue::Immediate(kCodegenInt, 1, 2);
    struct Case {
        const char* what;
        int32_t code;
        uint32_t element;  // of a two-sampler array
        bool withOffset;
        size_t arguments;  // after the sampler: coordinate, then offsets
        int32_t want;
    } const cases[] = {
        {"element 1 of 2", 149, 1, false, 1, 0},
        {"element 2 of 2", 149, 2, false, 1, 3},
        {"element 0xffffffff of 2", 149, 0xFFFFFFFFu, false, 1, 3},
        {"offset after the coordinate", 149, 0, true, 2, 0},
        // The gradient form's offset comes after two gradients.
        {"offset position beyond the arguments", 175, 0, true, 2, 3},
    };
    for (const Case& c : cases) {
        GeneratorStage s;
        CodegenValue sampler = Sampler(s, "t", 5137, 2);
        CodegenValue element = CodegenValue::Immediate(kCodegenInt, c.element, 1);
        sampler.elementIndex = &element;
        CodegenValue out = s.Output(0);
        s.Begin();
        CodegenValueList arguments = {sampler, uv};
        if (c.arguments == 2) arguments.push_back(offset);
        SamplingCallInfo info;
        info.hasConstantOffset = c.withOffset ? 1 : 0;
        const int32_t before = s.generator->Container()->instructionCount;
        EXPECT_EQ(s.generator->EmitSampling(c.code, &info, &out, &arguments), c.want) << c.what;
        if (c.want != 0) {
            EXPECT_EQ(s.generator->Container()->instructionCount, before) << c.what;
        }
    }
    // An image format code names a row of the format table.
    for (const int32_t format : {1, 39, 40, -1}) {
        GeneratorStage s;
        VariableDescriptor d = Float(1);
        d.componentType = 5184;  // image2D
        d.imageFormat = format;
        uint32_t n = 0;
        ASSERT_EQ(s.m().RegisterUniform("i", d, nullptr, &n), 0);
        CodegenValue out = s.Output(0);
        s.Begin();
        CodegenValueList arguments = {GeneratorStage::Value(n, 5184, 1),
                                      CodegenValue::Immediate(kCodegenInt, 0, 2)};
        const int32_t before = s.generator->Container()->instructionCount;
        const int32_t want = format >= 0 && format <= 39 ? 0 : 3;
        EXPECT_EQ(s.generator->EmitImageOperation(257, &out, &arguments), want) << format;
        if (want != 0) {
            EXPECT_EQ(s.generator->Container()->instructionCount, before) << format;
        }
    }
}

// Running out of temporaries in any step of a sampling call fails it.
TEST(SamplingLowerer, RunningOutOfTemporariesFailsTheCall) {
    struct Case {
        const char* what;
        int32_t stage;
        int32_t code;
        int32_t type;
        uint32_t coordinateCount;
        size_t extra;  // float scalars after the coordinate
    } const cases[] = {
        {"texture in a vertex shader", 0, 149, 5137, 2, 0},
        {"texelFetch of a multisample sampler", 4, 195, 5149, 2, 1},
        {"shadow cube with bias", 4, 190, 5142, 4, 1},
        {"1D shadow gradients", 4, 171, 5140, 3, 2},
        {"projective gradients", 4, 209, 5137, 3, 2},
        {"1D array", 4, 149, 5143, 2, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t limit = 0;; ++limit) {
            GeneratorStage s(c.stage);
            CodegenValue sampler = Sampler(s, "t", c.type);
            CodegenValue out = s.Local();
            s.Begin();
            s.generator->GetStageResources()->temporaryLimit = limit;
            CodegenValueList arguments = {sampler,
                                          s.Local(static_cast<int32_t>(c.coordinateCount))};
            for (size_t k = 0; k < c.extra; ++k) arguments.push_back(s.Local(1));
            SamplingCallInfo info;
            const int32_t status = s.generator->EmitSampling(c.code, &info, &out, &arguments);
            if (status == 0) break;
            ASSERT_LT(limit, 16u) << c.what;
            EXPECT_EQ(status, 6) << c.what << " with " << limit << " temporaries";
        }
    }
}
