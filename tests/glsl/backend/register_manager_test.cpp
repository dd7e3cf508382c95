// The register manager: the number space, registration, attribute, system
// value and fragment output placement, fixed-function varyings, packing,
// cross-stage matching and the GL type enums.
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "tests/glsl/backend/back_end_test_support.h"

namespace {

const std::string kVrm = "[VRM] (OpenGL/source/core/glsl/p_glsl_regmanager: ";

InfoLog Located() {
    InfoLog log;
    log.withCategory = log.withLocation = true;
    return log;
}

TEST(RegisterManager, NumberSpaceAndLookups) {
    struct Case {
        uint32_t number;
        int32_t registerClass;
        uint32_t index;
    };
    const Case cases[] = {
        {0, kClassNone, 0},
        {1, kClassAttribute, 0},
        {16, kClassAttribute, 15},
        {17, kClassInput, 0},
        {144, kClassInput, 127},
        {145, kClassOutput, 0},
        {273, kClassPatchInput, 0},
        {337, kClassPatchOutput, 0},
        {401, kClassSystemValue, 0},
        {403, kClassFragmentOutput, 0},
        {411, kClassFragmentOutput, 8},
        {412, kClassShared, 0},
        {8603, kClassShared, 8191},
        {8604, kClassNone, 0},
        {0x0FFFFFFF, kClassNone, 0},
        {0x10000001, kClassBufferVariable, 1},
        {0x20000000, kClassUniform, 0},
        {0x30000005, kClassTemporary, 5},
        {0x40000000, kClassStructInstance, 0},
        {0x50000000, kClassBlockInstance, 0},
        {0x60000002, kClassSubroutineUniform, 2},
        {0x70000000, kClassId, 0},
        {0xFFFFFFFF, kClassId, 0x8FFFFFFF},
    };
    for (const Case& c : cases) {
        const DecodedRegister d = DecodeRegisterNumber(c.number);
        EXPECT_EQ(d.registerClass, c.registerClass) << c.number;
        if (c.registerClass != kClassNone) {
            EXPECT_EQ(d.index, c.index) << c.number;
        }
    }
    Stage s(0);
    EXPECT_EQ(RegisterManager::Create(6, s.setup), nullptr);
    uint32_t uniform = 0, temporary = 0;
    ASSERT_EQ(s.m().RegisterUniform("u", Float(), nullptr, &uniform), 0);
    ASSERT_EQ(s.m().RegisterTemporary(Float(), &temporary), 0);
    EXPECT_EQ(uniform, 0x20000000u);
    EXPECT_EQ(s.m().uniforms[0].layoutWords, std::vector<uint32_t>{0xFF000000u});
    EXPECT_EQ(s.m().LookupRegister(uniform), &s.m().uniforms[0]);
    EXPECT_EQ(s.m().LookupRegister(temporary), &s.m().temporaries[0]);
    EXPECT_EQ(s.m().LookupRegister(uniform + 1), nullptr);
    EXPECT_EQ(s.m().LookupRegister(0), nullptr);
    EXPECT_EQ(s.m().LookupRegister(0x70000000), nullptr);
    EXPECT_EQ(s.m().SetUniformActiveMark(0x30000000, 0), 3);
    EXPECT_EQ(s.m().SetUniformActiveMark(uniform + 1, 0), 3);
    EXPECT_EQ(s.m().SetUniformActiveMark(uniform, 0), 0);
    EXPECT_EQ(s.m().uniforms[0].GetActiveMark(), 0);
    // Every class answers its stage kind; an empty stage allocates cleanly.
    for (int32_t stage = 0; stage < 6; ++stage) {
        std::unique_ptr<RegisterManager> m(RegisterManager::Create(stage, s.setup));
        EXPECT_EQ(m->GetStageKind(), stage);
        if (stage != 0 && stage != 4) {
            EXPECT_EQ(m->AllocateRegisters(), 0) << stage;
        }
    }
}

TEST(RegisterManager, RegistrationCapacitiesAndChecks) {
    Stage s(3, kVertexBit | kGeometryBit | kFragmentBit);
    uint32_t n = 0;
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(s.m().RegisterStageVariable("v", Float(), 4, false, 0, &n), 0);
        EXPECT_EQ(n, 17 + i);
    }
    EXPECT_EQ(s.m().RegisterStageVariable("v", Float(), 4, false, 0, &n), 7);
    EXPECT_EQ(s.m().RegisterStageVariable("v", Float(), 5, true, 0, nullptr), 3);
    EXPECT_EQ(s.m().inputs[0].descriptor.interpolation, 1);  // user varyings default to smooth
    for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(s.m().RegisterAttribute("a", Float(), &n), 0);
        EXPECT_EQ(n, 1 + i);
    }
    EXPECT_EQ(s.m().RegisterAttribute("a", Float(), &n), 7);
    for (uint32_t i = 0; i < 9; ++i) {
        ASSERT_EQ(s.m().RegisterFragmentOutput("o", Float(), &n), 0);
        EXPECT_EQ(n, 403 + i);
    }
    EXPECT_EQ(s.m().RegisterFragmentOutput("o", Float(), &n), 7);
    EXPECT_EQ(s.m().RegisterSystemValueInput("gl_VertexID", Float(1), &n), 0);
    EXPECT_EQ(s.m().RegisterSystemValueInput("gl_InstanceID", Float(1), &n), 0);
    EXPECT_EQ(n, 402u);
    EXPECT_EQ(s.m().RegisterSystemValueInput("x", Float(1), &n), 7);
    EXPECT_EQ(s.m().RegisterUniform("u", Float(4, 1, 0), nullptr, &n), 3);  // unsized inner
    EXPECT_TRUE(s.m().uniforms.empty());
    VariableDescriptor flat = Float(0, 0, 1);
    EXPECT_EQ(s.m().RegisterStructInstance("s", flat, &n), 0);
    EXPECT_EQ(n, 0x40000000u);
    EXPECT_EQ(s.m().RegisterBlockInstance("B", "b", Float(0, 0, 0), 16, 0, &n), 0);
    EXPECT_EQ(n, 0x50000000u);
    EXPECT_EQ(s.m().RegisterPatchVariable("gl_TessLevelOuter", Float(1, 1, 4), true, 0, &n), 0);
    EXPECT_EQ(n, 337u);
    EXPECT_EQ(s.m().patchOutputs[0].varyingKind, 23);
    // Footprints: a column-major mat3x4 counts columns, a row-major one rows.
    VariableDescriptor matrix = Float(3, 4);
    EXPECT_EQ(RegisterFootprint(matrix), 3);
    matrix.rowMajor = 1;
    EXPECT_EQ(RegisterFootprint(matrix), 4);
    VariableDescriptor dvec4 = Float(4);
    dvec4.componentType = kTypeDouble;
    dvec4.elementCount = 2;
    EXPECT_EQ(RegisterFootprint(dvec4), 1);
}

TEST(RegisterManager, UserVaryingsOfSingleStagePrograms) {
    uint32_t n = 1;
    Stage fragmentOnly(4, kFragmentBit);
    fragmentOnly.programLog = Located();
    // Fixed-function vertex processing writes no user varying: the input
    // is a temporary never written (undefined), and the link goes on.
    EXPECT_EQ(fragmentOnly.m().RegisterStageVariable("v", Float(), 4, false, 0, &n), 0);
    EXPECT_EQ(n, 0x30000000u);
    EXPECT_TRUE(fragmentOnly.m().inputs.empty());
    EXPECT_EQ(fragmentOnly.programLog.text, "");
    EXPECT_EQ(fragmentOnly.m().RegisterStageVariable("w", Float(), 5, true, 0, &n), 2);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(fragmentOnly.programLog.text,
              "[VRM] (OpenGL/source/core/glsl/inc/p_glsl_regmanager: 4362) Fragment shader "
              "contains a user varying, but is linked without a vertex shader.\n");
    EXPECT_EQ(fragmentOnly.m().RegisterStageVariable("gl_Color", Float(), 51, false, 0, &n), 0);
    EXPECT_EQ(fragmentOnly.m().inputs[0].varyingKind, 5);

    Stage separable(4, kFragmentBit);
    separable.setup.separable = 1;
    separable.Make(4);
    EXPECT_EQ(separable.m().RegisterStageVariable("v", Float(), 4, false, 0, &n), 0);
    EXPECT_EQ(n, 17u);
    EXPECT_EQ(separable.m().RegisterStageVariable("o", Float(), 5, true, 0, &n), 2);

    Stage vertexOnly(0, kVertexBit);
    EXPECT_EQ(vertexOnly.m().RegisterStageVariable("v", Float(), 5, true, 0, &n), 0);
    EXPECT_EQ(n, 0x30000000u);
    EXPECT_EQ(vertexOnly.m().RegisterStageVariable("gl_Position", Float(), 26, true, 0, &n), 0);
    EXPECT_EQ(n, 145u);
    Stage feedback(0, kVertexBit);
    feedback.setup.fixedFunctionFeed = 1;
    feedback.Make(0);
    EXPECT_EQ(feedback.m().RegisterStageVariable("v", Float(), 5, true, 0, &n), 0);
    EXPECT_EQ(n, 145u);

    // The last stage's user outputs become temporaries; its inputs keep
    // what the vertex stage wrote.
    Stage geometry(3, kVertexBit | kGeometryBit);
    EXPECT_EQ(geometry.m().RegisterStageVariable("v", Float(), 4, false, 0, &n), 0);
    EXPECT_EQ(n, 17u);
    EXPECT_EQ(geometry.m().RegisterStageVariable("x", Float(), 5, true, 0, &n), 0);
    EXPECT_EQ(n, 0x30000000u);
    Stage vertex(0, kVertexBit | kGeometryBit);
    EXPECT_EQ(vertex.m().RegisterStageVariable("v", Float(), 5, true, 0, &n), 0);
    EXPECT_EQ(n, 145u);
}

TEST(RegisterManager, GlTypeEnumsAgreeWithTheHeaders) {
    struct Case {
        int32_t type, vectorSize, rows, expected;
    };
    const Case cases[] = {
        {kTypeFloat, 1, 1, GL_FLOAT},
        {kTypeFloat, 4, 1, GL_FLOAT_VEC4},
        {kTypeFloat, 3, 2, GL_FLOAT_MAT3x2},
        {kTypeFloat, 2, 3, GL_FLOAT_MAT2x3},
        {kTypeFloat, 4, 4, GL_FLOAT_MAT4},
        {kTypeFloat, 5, 1, GL_FLOAT},
        {kTypeDouble, 4, 1, GL_DOUBLE_VEC4},
        {kTypeGlDouble, 4, 3, GL_DOUBLE_MAT4x3},
        {kTypeDouble, 2, 2, GL_DOUBLE_MAT2},
        {kTypeInt, 3, 1, GL_INT_VEC3},
        {kTypeUnsignedInt, 2, 1, GL_UNSIGNED_INT_VEC2},
        {kTypeBool, 4, 1, GL_BOOL_VEC4},
        {kTypeBool, 1, 1, GL_BOOL},
        {0, 4, 1, 0},
        {kTypeSubroutine, 1, 1, 0},
        {5136, 1, 1, GL_SAMPLER_1D},
        {5152, 1, 1, GL_SAMPLER_2D_RECT_SHADOW},
        {5153, 1, 1, 0},
        {5158, 1, 1, GL_INT_SAMPLER_CUBE},
        {5164, 1, 1, GL_INT_SAMPLER_2D_RECT},
        {5176, 1, 1, GL_UNSIGNED_INT_SAMPLER_2D_RECT},
        {5177, 1, 1, 0},
        {5180, 1, 1, GL_UNSIGNED_INT_SAMPLER_BUFFER},
        {5181, 1, 1, 0x8D66},
        {5182, 1, 1, GL_FLOAT},
        {5183, 1, 1, GL_IMAGE_1D},
        {5186, 1, 1, GL_IMAGE_2D},
        {5192, 1, 1, GL_IMAGE_2D_RECT},
        {5200, 1, 1, GL_UNSIGNED_INT_IMAGE_BUFFER},
        {5215, 1, 1, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
        {5216, 1, 1, GL_UNSIGNED_INT_ATOMIC_COUNTER},
        {5135, 1, 1, 0},
        {kTypeStructure, 1, 1, GL_FLOAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapGlslTypeToGLEnum(c.type, c.vectorSize, c.rows), c.expected)
            << c.type << " " << c.vectorSize << "x" << c.rows;
    }
}

// Attribute placement: one case per outcome, with the expected message.
TEST(RegisterManager, VertexAttributePlacement) {
    struct Attr {
        std::string name;
        VariableDescriptor d;
        int32_t location;  // explicit layout location, -1 none
        int32_t bound;     // application binding, -1 none
    };
    struct Case {
        std::string what;
        std::vector<Attr> attributes;
        int32_t version;
        int32_t code;
        std::string message;  // line and text, empty: none
        std::vector<int32_t> locations;
    };
    VariableDescriptor mat4 = Float(4, 4), mat3 = Float(3, 3), dvec4 = Float(4);
    dvec4.componentType = kTypeDouble;
    dvec4.elementCount = 2;
    std::vector<Attr> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({"a" + std::to_string(i), Float(), -1, -1});
    // Four bound matrices fill every location; the unbound vec4 finds none.
    const std::vector<Attr> full = {{"m0", mat4, 0, -1},
                                    {"m1", mat4, 4, -1},
                                    {"m2", mat4, 8, -1},
                                    {"m3", mat4, 12, -1},
                                    {"extra", Float(), -1, -1}};
    // Fifteen slots taken before the bound dvec4 needs two.
    const std::vector<Attr> crowded = {
        {"m0", mat4, 0, -1},    {"m1", mat4, 4, -1},    {"m2", mat4, 8, -1}, {"a", Float(), 12, -1},
        {"b", Float(), 13, -1}, {"c", Float(), 14, -1}, {"e", dvec4, 15, -1}};
    const Case cases[] = {
        {"mat3 first, then vec4", {{"v", Float(), -1, -1}, {"m", mat3, -1, -1}}, 5, 0, "", {3, 0}},
        {"sixteen", sixteen, 5, 0, "", {}},
        {"no location left", full, 5, 2, "472) Too many attributes were used in the shader.", {}},
        {"matrix at 13",
         {{"m", mat4, 13, -1}},
         5,
         2,
         "333) Attribute m is a matrix or array, and there is no room to insert it at the bound "
         "generic attribute channel.",
         {}},
        {"matrix at 17",
         {{"m", mat4, -1, 17}},
         5,
         2,
         "326) Attribute m was bound to a generic attribute out of range.",
         {}},
        {"shared location, desktop",
         {{"a", Float(), 2, -1}, {"b", Float(), -1, 2}},
         5,
         0,
         "",
         {2, 2}},
        {"shared location, ES 3.00",
         {{"a", Float(), 2, -1}, {"b", Float(), 2, -1}},
         11,
         2,
         "420) Vertex input aliasing is forbidden (the explicit location provided for the b vertex "
         "input collides with another explicitly located vertex input).\n",
         {}},
        {"gl_Vertex and location 0",
         {{"gl_Vertex", Float(), -1, -1}, {"a", Float(), -1, 0}},
         5,
         2,
         "367) Attribute a is bound to generic attribute 0, but gl_Vertex is also used.",
         {}},
        {"gl_Vertex and an unbound one",
         {{"gl_Vertex", Float(), -1, -1}, {"a", Float(), -1, -1}},
         5,
         0,
         "",
         {0, 1}},
        {"no run for a mat4",
         {{"a", Float(), 2, -1},
          {"b", Float(), 6, -1},
          {"c", Float(), 10, -1},
          {"d", Float(), 14, -1},
          {"m", mat4, -1, -1}},
         5,
         2,
         "468) There was no space large enough to insert attribute m.",
         {}},
        // Larger than all sixteen locations together.
        {"mat4[5]",
         {{"m", Float(4, 4, 5), -1, -1}},
         5,
         2,
         "468) There was no space large enough to insert attribute m.",
         {}},
        {"dvec4 beyond the slots",
         crowded,
         5,
         2,
         "355) Attribute e is dvec3 or dvec4 based and requires more input slots than available.",
         {}},
    };
    for (const Case& c : cases) {
        Stage s(0, kVertexBit | kFragmentBit, c.version);
        s.programLog = Located();
        for (const Attr& a : c.attributes) {
            VariableDescriptor d = a.d;
            d.location = a.location;
            s.Attribute(a.name, d);
            if (a.bound >= 0) s.bindings.Bind(a.bound, a.name.c_str());
        }
        uint32_t counter = 0;
        EXPECT_EQ(s.m().PlaceVertexInputs(&counter), c.code) << c.what;
        EXPECT_EQ(s.programLog.text, c.message.empty() ? "" : kVrm + c.message + "\n") << c.what;
        for (size_t i = 0; i < c.locations.size(); ++i) {
            EXPECT_EQ(s.m().attributes[i].genericLocation, c.locations[i]) << c.what;
        }
    }
}

// GLSL ES 3.00 refuses aliasing among the declared vertex inputs, used or
// not (none of these is an active attribute); desktop GL allows it.
TEST(RegisterManager, DeclaredVertexInputAliasing) {
    struct Case {
        std::string what;
        std::vector<DeclaredStageSymbol> declared;
        std::vector<std::pair<int32_t, const char*>> bindings;
        int32_t version;
        int32_t code;
        std::string message;
    };
    const int32_t in = kQualAttribute;
    const DeclaredStageSymbol a{"a", in, kBasicFloat, 4, 1}, b{"b", in, kBasicFloat, 4, 1};
    DeclaredStageSymbol m{"m", in, kBasicFloat, 2, 2, -1, 2}, placed = b;
    placed.location = 3;
    const std::string clash = "421) Vertex input aliasing is forbidden (the b vertex input shares its "
                              "location with the a vertex input).\n";
    const Case cases[] = {
        {"both bound to 0, ES 3.00", {a, b}, {{0, "a"}, {0, "b"}}, 11, 2, clash},
        {"both bound to 0, desktop", {a, b}, {{0, "a"}, {0, "b"}}, 5, 0, ""},
        {"both bound to 0, ES 1.00", {a, b}, {{0, "a"}, {0, "b"}}, 10, 0, ""},
        {"distinct locations", {a, b}, {{0, "a"}, {1, "b"}}, 11, 0, ""},
        {"unbound", {a, b}, {}, 11, 0, ""},
        // The matrix at 2 takes 2 and 3; the layout location 3 wins over a binding.
        {"a matrix's second column",
         {m, placed},
         {{2, "m"}, {0, "b"}},
         11,
         2,
         "421) Vertex input aliasing is forbidden (the b vertex input shares its location with the "
         "m vertex input).\n"},
        {"a uniform of the name bound", {a, {"b", kQualUniform, kBasicFloat, 4, 1}}, {{0, "a"}, {0, "b"}},
         11, 0, ""},
    };
    for (const Case& c : cases) {
        Stage s(0, kVertexBit | kFragmentBit, c.version);
        s.programLog = Located();
        for (const auto& [location, name] : c.bindings) s.bindings.Bind(location, name);
        s.m().ownSymbols = &c.declared;
        uint32_t counter = 0;
        EXPECT_EQ(s.m().PlaceVertexInputs(&counter), c.code) << c.what;
        EXPECT_EQ(s.programLog.text, c.message.empty() ? "" : kVrm + c.message + "\n") << c.what;
    }
}

TEST(RegisterManager, InputSlotsAndSystemValues) {
    Stage s(0);
    VariableDescriptor dvec4 = Float(4);
    dvec4.componentType = kTypeDouble;
    dvec4.elementCount = 2;
    s.Attribute("d", dvec4);
    for (int i = 0; i < 13; ++i) s.Attribute("a" + std::to_string(i), Float());
    uint32_t n = 0;
    ASSERT_EQ(s.m().RegisterSystemValueInput("gl_VertexID", Float(1), &n), 0);
    ASSERT_EQ(s.m().RegisterSystemValueInput("gl_InstanceID", Float(1), &n), 0);
    ASSERT_EQ(s.m().AllocateRegisters(), 0) << s.programLog.text;
    EXPECT_EQ(s.m().attributes[0].inputSlots, std::vector<uint32_t>{0});
    EXPECT_EQ(s.m().attributes[0].secondSlots, std::vector<uint32_t>{1});  // two slots
    EXPECT_EQ(s.m().attributes[13].inputSlots, std::vector<uint32_t>{14});
    EXPECT_EQ(s.active.genericCount, 14);
    EXPECT_EQ(s.m().systemValueInputs[0].kind, 1);
    EXPECT_EQ(s.m().systemValueInputs[0].assignmentWord, 15u << 2);
    EXPECT_EQ(s.m().systemValueInputs[1].assignmentWord, 16u << 2);

    uint32_t counter = 18;
    s.verboseLog = Located();
    EXPECT_EQ(s.m().PlaceSystemValueInputs(&counter), 5);
    EXPECT_EQ(s.verboseLog.text,
              kVrm + "605) There were more attributes and inputs than we could support.\n");
}

TEST(RegisterManager, FragmentOutputPlacement) {
    struct Output {
        std::string name;
        int32_t location, index;
    };
    struct Case {
        std::vector<Output> outputs;
        int32_t code;
        std::string message;
    };
    const std::string prefix = kVrm + "1566) ";
    const Case cases[] = {
        {{{"gl_FragColor", -1, -1}, {"gl_FragDepth", -1, -1}}, 0, ""},
        {{{"gl_FragColor", -1, -1}, {"gl_FragData", -1, -1}},
         2,
         "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user "
         "bound frag data."},
        {{{"gl_FragData", -1, -1}, {"color", -1, -1}},
         2,
         "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user "
         "bound frag data."},
        {{{"gl_Mystery", -1, -1}}, 3, "Fragment shader output type error."},
        {{{"a", 1, 0}, {"b", 1, 0}},
         2,
         "More than one of fragment shader's output is bound to the same frag data location and "
         "index."},
        {{{"a", 1, 0}, {"b", 0, 1}, {"c", -1, -1}}, 0, ""},
        // The second colour index has location 0 only.
        {{{"a", 1, 1}}, 2, "Not enough space for user bound fragment shader's outputs."},
    };
    for (const Case& c : cases) {
        Stage s(4);
        s.programLog = Located();
        for (const Output& o : c.outputs) {
            VariableDescriptor d = Float();
            d.location = o.location;
            d.index = o.index;
            uint32_t n = 0;
            ASSERT_EQ(s.m().RegisterFragmentOutput(o.name, d, &n), 0);
        }
        EXPECT_EQ(s.m().PlaceFragmentOutputs(), c.code) << c.outputs[0].name;
        EXPECT_EQ(s.programLog.text, c.message.empty() ? "" : prefix + c.message + "\n");
        if (c.code == 0 && c.outputs[0].name == "gl_FragColor") {
            EXPECT_EQ(s.m().fragmentOutputs[0].location, -1);
            EXPECT_EQ(s.m().fragmentOutputs[0].index, 0);
        }
        if (c.code == 0 && c.outputs[0].name == "a") {
            EXPECT_EQ(s.m().fragmentOutputs[1].location, 0);
            EXPECT_EQ(s.m().fragmentOutputs[1].index, 1);
            EXPECT_EQ(s.m().fragmentOutputs[2].location, 0);  // the lowest free location
        }
    }
}

TEST(RegisterManager, FixedFunctionVaryings) {
    Stage vertex(0, kVertexBit);
    vertex.Varying("gl_Position", Float(), 26, true);
    vertex.Varying("gl_TexCoord", Float(4, 1, 3), 62, true);
    ASSERT_EQ(vertex.m().AllocateRegisters(), 0) << vertex.verboseLog.text;
    EXPECT_EQ(vertex.m().outputs[0].assignmentWords, std::vector<uint32_t>{0});
    EXPECT_EQ(vertex.m().outputs[1].assignmentWords[2], 9u << 2);
    EXPECT_EQ(vertex.outputVaryings.entries.size(), 2u);

    // A user varying with no stage after it, kept for transform feedback.
    Stage feedback(0, kVertexBit);
    feedback.setup.fixedFunctionFeed = 1;
    feedback.Make(0);
    feedback.Varying("gl_Position", Float(), 26, true);
    feedback.Varying("v", Float(), 5, true);
    ASSERT_EQ(feedback.m().AllocateRegisters(), 0) << feedback.verboseLog.text;
    EXPECT_EQ(feedback.m().outputs[1].assignmentWords, std::vector<uint32_t>{1u << 2});

    Stage fragment(4, kFragmentBit);
    fragment.Varying("gl_Color", Float(), 51, false);
    fragment.Varying("gl_FrontFacing", Float(1), 45, false);
    ASSERT_EQ(fragment.m().AllocateRegisters(), 0) << fragment.verboseLog.text;
    EXPECT_EQ(fragment.m().inputs[0].assignmentWords, std::vector<uint32_t>{2u << 2});
    EXPECT_EQ(fragment.m().inputs[1].assignmentWords, std::vector<uint32_t>{21u << 2});
    ASSERT_NE(fragment.outputVaryings.FindByName("Automatic Varying Inserted: position", nullptr),
              nullptr);

    // gl_FragCoord reads the fixed position register, which stands in the
    // table in place of the automatic entry.
    Stage position(4, kFragmentBit);
    position.Varying("gl_FragCoord", Float(), 47, false);
    ASSERT_EQ(position.m().AllocateRegisters(), 0) << position.verboseLog.text;
    EXPECT_EQ(position.m().inputs[0].assignmentWords, std::vector<uint32_t>{0});
    ASSERT_EQ(position.outputVaryings.entries.size(), 1u);
    EXPECT_EQ(position.outputVaryings.entries[0].name, "gl_FragCoord");
    EXPECT_EQ(position.outputVaryings.entries[0].kind, 2);

    Stage pointCoord(4, kFragmentBit);
    pointCoord.verboseLog = Located();
    pointCoord.Varying("gl_PointCoord", Float(2), 46, false);
    EXPECT_EQ(pointCoord.m().AllocateRegisters(), 5);
    EXPECT_EQ(pointCoord.verboseLog.text,
              kVrm + "2605) Unexpected usage provided to LookupFixedFunctionType.\n" + kVrm +
                  "2683) Fixed function type not found.\n");

    Stage control(1, 2);
    EXPECT_EQ(control.m().AddFixedFunctionVaryings(), 5);
}

TEST(RegisterManager, OutputPacking) {
    Stage old(0, kVertexBit | kFragmentBit, 1);
    old.programLog = Located();
    old.Varying("v", Float(), 5, true);
    EXPECT_EQ(old.m().AllocateRegisters(), 2);
    EXPECT_EQ(old.programLog.text, kVrm + "2352) Vertex shader does not write to gl_Position.\n");
    for (int32_t version : {3, 10}) {
        Stage later(0, kVertexBit | kFragmentBit, version);
        later.Varying("v", Float(), 5, true);
        EXPECT_EQ(later.m().AllocateRegisters(), 0) << version;
    }

    for (int32_t location : {29, 30}) {
        Stage separable(0, kVertexBit | kFragmentBit, 5);
        separable.setup.separableLast = 1;
        separable.Make(0);
        VariableDescriptor array = Float(4, 1, 3);
        array.location = location;
        separable.Varying("arr", array, 5, true);
        separable.Varying("gl_Position", Float(), 26, true);
        EXPECT_EQ(separable.m().AllocateRegisters(), location == 30 ? 2 : 0);
        if (location == 29) {
            EXPECT_EQ(separable.m().outputs[0].assignmentWords,
                      (std::vector<uint32_t>{29u << 2, 30u << 2, 31u << 2}));
            EXPECT_EQ(separable.m().outputs[1].assignmentWords, std::vector<uint32_t>{0});
        }
    }

    // A located double matrix keeps its columns: a dmat4x3 takes two
    // registers for each of its four dvec3 columns.
    Stage doubles(0, kVertexBit | kFragmentBit, 5);
    doubles.setup.separableLast = 1;
    doubles.Make(0);
    VariableDescriptor matrix = Float(4, 3, 2);
    matrix.componentType = kTypeDouble;
    matrix.isArray = false;
    matrix.location = 2;
    doubles.Varying("m", matrix, 5, true);
    ASSERT_EQ(doubles.m().AllocateRegisters(), 0);
    EXPECT_EQ(doubles.m().outputs[0].assignmentWords,
              (std::vector<uint32_t>{2u << 2, 3u << 2, 4u << 2, 5u << 2, 6u << 2, 7u << 2, 8u << 2,
                                     9u << 2}));

    Stage last(0, kVertexBit | kFragmentBit, 5);
    last.Varying("gl_Position", Float(), 26, true);
    last.Varying("gl_BackColor", Float(), 58, true);
    ASSERT_EQ(last.m().AllocateRegisters(), 0);
    // The last stage merges the colour pairs: the back colour is element 1.
    const VaryingEntry* back = last.outputVaryings.FindBuiltin(11, nullptr, true);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->words.size(), 2u);  // element 1, and element 0 for the missing front colour
    EXPECT_EQ(back->words[0], back->words[1]);
}

// A last geometry or evaluation stage (`stage`, of the program's `mask`)
// has 128 components for its user outputs beside gl_Position, which goes to
// the vertex header: when they take all 32 packed registers the position
// has register 32; one component more fails.
void ExpectOutputsTakeEveryPackedRegisterBesideThePosition(int32_t stage, int32_t mask) {
    const struct {
        const char* what;
        bool extraFloat;
        int32_t code;
    } cases[] = {{"two arrays of 16 vec4", false, 0}, {"and a float more", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s(stage, mask);
        s.programLog = Located();
        s.Varying("gl_Position", Float(), 26, true);
        s.Varying("a", Float(4, 1, 16), 5, true);
        s.Varying("b", Float(4, 1, 16), 5, true);
        if (c.extraFloat) s.Varying("f", Float(1), 5, true);
        ASSERT_EQ(s.m().AllocateRegisters(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(s.programLog.text, kVrm + "2216) Not enough space for defined varyings.\n");
            continue;
        }
        std::set<uint32_t> user;
        for (const StageVariableRecord& r : s.m().outputs) {
            if (r.varyingKind == 2) {
                EXPECT_EQ(r.assignmentWords, std::vector<uint32_t>{32u << 2});
                continue;
            }
            for (uint32_t w : r.assignmentWords) user.insert(WordRegister(w));
        }
        EXPECT_EQ(user.size(), 32u);
        EXPECT_EQ(*user.rbegin(), 31u);
        EXPECT_EQ(s.outputVaryings.highestRegister, 33u);
    }
    // The packed registers hold the position while one is left.
    Stage s(stage, mask);
    s.Varying("gl_Position", Float(), 26, true);
    s.Varying("a", Float(4, 1, 31), 5, true);
    ASSERT_EQ(s.m().AllocateRegisters(), 0);
    for (const StageVariableRecord& r : s.m().outputs)
        if (r.varyingKind == 2) EXPECT_EQ(r.assignmentWords, std::vector<uint32_t>{31u << 2});
}

TEST(RegisterManager, GeometryOutputsTakeEveryPackedRegisterBesideThePosition) {
    ExpectOutputsTakeEveryPackedRegisterBesideThePosition(3,
                                                          kVertexBit | kGeometryBit | kFragmentBit);
}

TEST(RegisterManager, EvaluationOutputsTakeEveryPackedRegisterBesideThePosition) {
    constexpr int32_t kControlBit = 2, kEvaluationBit = 4;
    ExpectOutputsTakeEveryPackedRegisterBesideThePosition(
        2, kVertexBit | kControlBit | kEvaluationBit | kFragmentBit);
}

// At a separable boundary the built-ins take fixed registers whatever
// located outputs sit beside them (the position at 31, the point size at
// 30, the clip distances from 22, the texture-coordinate sets from 11, the
// front colour at 7); one whose register a located output holds takes the
// lowest free one above the located outputs, the position the lowest free
// one.
TEST(RegisterManager, SeparableBuiltinsTakeFixedRegistersBesideLocatedOutputs) {
    const struct {
        const char* what;
        std::vector<int32_t> locations;  // of one vec4 each
        uint32_t position, colour;
    } cases[] = {{"three located outputs", {2, 0, 1}, 31, 7},
                 {"a located output at the colour's register", {7}, 31, 8},
                 {"a located output at the position's register", {31}, 0, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s(0, kVertexBit | kFragmentBit, 5);
        s.setup.separableLast = 1;
        s.Make(0);
        for (int32_t location : c.locations) {
            VariableDescriptor d = Float();
            d.location = location;
            s.Varying("u" + std::to_string(location), d, 5, true);
        }
        s.Varying("gl_Position", Float(), 26, true);
        s.Varying("gl_FrontColor", Float(), 57, true);
        s.Varying("gl_TexCoord", Float(4, 1, 2), 62, true);
        s.Varying("gl_ClipDistance", Float(1, 1, 2), 32, true);
        s.Varying("gl_PointSize", Float(1), 28, true);
        ASSERT_EQ(s.m().AllocateRegisters(), 0);
        // By varying kind: 2 the position, 10 the front colour, 3 the
        // texture-coordinate sets, 7 the clip distances, 9 the point size.
        std::map<int32_t, std::vector<uint32_t>> registers;
        for (const StageVariableRecord& r : s.m().outputs)
            for (uint32_t w : r.assignmentWords) registers[r.varyingKind].push_back(WordRegister(w));
        EXPECT_EQ(registers[2], std::vector<uint32_t>{c.position});
        EXPECT_EQ(registers[10], std::vector<uint32_t>{c.colour});
        EXPECT_EQ(registers[3], (std::vector<uint32_t>{11, 12}));
        EXPECT_EQ(registers[7], (std::vector<uint32_t>{22, 23}));
        EXPECT_EQ(registers[9], std::vector<uint32_t>{30});
    }
}

TEST(RegisterManager, InputMatching) {
    // The writer's table: v and gl_TexCoord[0..1] packed by a vertex stage.
    Stage vertex(0);
    vertex.Varying("gl_Position", Float(), 26, true);
    vertex.Varying("v", Float(), 5, true);
    vertex.Varying("w", Float(3), 5, true);
    vertex.Varying("gl_TexCoord", Float(4, 1, 2), 62, true);
    ASSERT_EQ(vertex.m().AllocateRegisters(), 0);

    Stage fragment(4);
    fragment.programLog = Located();
    fragment.setup.varyingTable = &vertex.outputVaryings;
    fragment.Make(4);
    fragment.Varying("v", Float(), 4, false);
    fragment.Varying("w", Float(2), 4, false);  // a narrower reader without location
    fragment.Varying("missing", Float(), 4, false);
    fragment.Varying("gl_TexCoord", Float(4, 1, 5), 61, false);
    std::vector<RegisterManager::DeclaredSymbol> none;
    fragment.m().ownSymbols = &none;
    fragment.m().previousSymbols = &none;
    EXPECT_EQ(fragment.m().AllocateRegisters(), 2);
    EXPECT_EQ(fragment.programLog.text,
              kVrm + "2941) Type mismatch: Type of w different between shaders.\n" + kVrm +
                  "2984) The fragment shader uses varying missing, but previous shader does not "
                  "write to it.\n");
    EXPECT_EQ(fragment.m().inputs[0].assignmentWords, vertex.m().outputs[1].assignmentWords);
    // gl_TexCoord grew by three registers after the writer's last one.
    const std::vector<uint32_t>& tex = fragment.m().inputs[3].assignmentWords;
    ASSERT_EQ(tex.size(), 5u);
    const uint32_t writerLast = WordRegister(vertex.m().outputs[3].assignmentWords.back());
    EXPECT_EQ(WordRegister(tex[2]), writerLast + 1);
    EXPECT_EQ(WordRegister(tex[4]), writerLast + 3);

    // A block member declared by the previous stage but never written:
    // copied, then renumbered (a plain varying so is a link error).
    Stage declared(4);
    declared.setup.varyingTable = &vertex.outputVaryings;
    declared.Make(4);
    declared.Varying("a", Float(), 4, false);
    declared.Varying("_I;B;quiet", Float(), 4, false);
    declared.Varying("b", Float(), 4, false);
    std::vector<RegisterManager::DeclaredSymbol> own = {{"_I;B;quiet", 4, 1, 4, 1},
                                                        {"plain", 4, 1, 4, 1}};
    std::vector<RegisterManager::DeclaredSymbol> previous = {{"_O;B;quiet", 5, 1, 4, 1},
                                                             {"plain", 5, 1, 4, 1}};
    declared.m().ownSymbols = &own;
    declared.m().previousSymbols = &previous;
    declared.m().MatchInputs();
    ASSERT_EQ(declared.m().copiedInputs.size(), 1u);
    uint32_t n = 0;
    ASSERT_EQ(declared.m().RegisterTemporary(Float(), &n), 0);
    std::vector<uint32_t> numbers;
    EXPECT_EQ(declared.m().RenumberCopiedInputs(&numbers), 0);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{17, 0x30000001, 18}));
    EXPECT_TRUE(declared.m().copiedInputs.empty());
    EXPECT_EQ(declared.m().inputs.size(), 2u);

    Stage plain(4);
    plain.setup.varyingTable = &vertex.outputVaryings;
    plain.Make(4);
    plain.Varying("plain", Float(), 4, false);
    plain.m().ownSymbols = &own;
    plain.m().previousSymbols = &previous;
    EXPECT_EQ(plain.m().MatchInputs(), 2);
    EXPECT_TRUE(plain.m().copiedInputs.empty());

    // A plain varying the previous stage writes only where main never
    // reaches: copied, its value undefined.
    std::vector<RegisterManager::DeclaredSymbol> writtenPrevious = previous;
    writtenPrevious[1].written = 1;
    Stage unreached(4);
    unreached.setup.varyingTable = &vertex.outputVaryings;
    unreached.Make(4);
    unreached.Varying("plain", Float(), 4, false);
    unreached.m().ownSymbols = &own;
    unreached.m().previousSymbols = &writtenPrevious;
    EXPECT_EQ(unreached.m().MatchInputs(), 0);
    ASSERT_EQ(unreached.m().copiedInputs.size(), 1u);
    EXPECT_EQ(unreached.m().copiedInputs[0].name, "plain");

    // An input with a location never falls back to the name: the output of
    // its name sits at another location.
    std::vector<RegisterManager::DeclaredSymbol> placedOwn = own;
    placedOwn[1].location = 1;
    for (auto [previousLocation, result] : {std::pair{0, 2}, {-1, 2}, {1, 0}}) {
        std::vector<RegisterManager::DeclaredSymbol> placedPrevious = writtenPrevious;
        placedPrevious[1].location = previousLocation;
        Stage placed(4);
        placed.setup.varyingTable = &vertex.outputVaryings;
        placed.Make(4);
        placed.Varying("plain", Float(), 4, false);
        placed.m().ownSymbols = &placedOwn;
        placed.m().previousSymbols = &placedPrevious;
        EXPECT_EQ(placed.m().MatchInputs(), result) << previousLocation;
        EXPECT_EQ(placed.m().copiedInputs.size(), result == 0 ? 1u : 0u) << previousLocation;
    }

    // GLSL ES: declared by the previous stage is enough, written or not.
    for (int32_t version : {10, 11}) {
        Stage es(4);
        es.setup.versionIndex = version;
        es.setup.varyingTable = &vertex.outputVaryings;
        es.Make(4);
        es.Varying("plain", Float(), 4, false);
        es.m().ownSymbols = &own;
        es.m().previousSymbols = &previous;
        EXPECT_EQ(es.m().MatchInputs(), 0) << version;
        ASSERT_EQ(es.m().copiedInputs.size(), 1u);
        EXPECT_EQ(es.m().copiedInputs[0].name, "plain");
    }
}

// The messages of the placement steps not shown above: each case builds a
// stage that reaches one, runs its step and checks code and text.
TEST(RegisterManager, PlacementMessagesAndCodes) {
    VariableDescriptor dvec4 = Float(4);
    dvec4.componentType = kTypeDouble;
    dvec4.elementCount = 2;
    // Eight bound double vectors take all sixteen input slots.
    auto doubles = [&](Stage& s) {
        for (int i = 0; i < 8; ++i) {
            VariableDescriptor d = dvec4;
            d.location = i;
            s.Attribute("d" + std::to_string(i), d);
        }
    };
    auto located = [](int32_t location, int32_t elements) {
        VariableDescriptor d = Float(4, 1, elements);
        d.location = location;
        return d;
    };
    struct Case {
        const char* what;
        int32_t stage, mask;
        std::function<int32_t(Stage&)> run;
        int32_t code;
        std::string programText, verboseText;
    };
    const Case cases[] = {
        {"built-in attributes beyond the slots", 0, kVertexBit | kFragmentBit,
         [](Stage& s) {
             s.Attribute("gl_Normal", Float(3));
             uint32_t counter = 16;
             return s.m().PlaceVertexInputs(&counter);
         },
         5, "", "245) There were more builtin attributes than we could support."},
        {"a bound attribute after the slots are gone", 0, kVertexBit | kFragmentBit,
         [&](Stage& s) {
             doubles(s);
             VariableDescriptor d = Float();
             d.location = 8;
             s.Attribute("late", d);
             uint32_t counter = 0;
             return s.m().PlaceVertexInputs(&counter);
         },
         2, "396) Too many attributes are used.", ""},
        {"an unbound attribute after the slots are gone", 0, kVertexBit | kFragmentBit,
         [&](Stage& s) {
             doubles(s);
             s.Attribute("late", Float());
             uint32_t counter = 0;
             return s.m().PlaceVertexInputs(&counter);
         },
         2, "530) Too many attributes are used.", ""},
        {"a user output of a vertex stage feeding fixed functions", 0, kVertexBit,
         [](Stage& s) {
             s.setup.separable = 1;
             s.Make(0);
             s.Varying("gl_Position", Float(), 26, true);
             s.Varying("v", Float(), 5, true);
             return s.m().AllocateRegisters();
         },
         5, "",
         "2412) User varying found in a single shader, should have been caught at define "
         "varying."},
        {"a user input of a fragment stage fed by fixed functions", 4, kFragmentBit,
         [](Stage& s) {
             s.setup.separable = 1;
             s.Make(4);
             s.Varying("v", Float(), 4, false);
             return s.m().AllocateRegisters();
         },
         5, "",
         "2657) User varying found in a single shader, should have been caught at define "
         "varying."},
        {"more outputs than the packer has room for", 0, kVertexBit | kFragmentBit,
         [](Stage& s) {
             s.Varying("gl_Position", Float(), 26, true);
             for (int i = 0; i < 40; ++i) s.Varying("v" + std::to_string(i), Float(), 5, true);
             return s.m().AllocateRegisters();
         },
         2, "2216) Not enough space for defined varyings.", ""},
        {"more patch outputs than the packer has room for", 1, kVertexBit | 2 | 4 | kFragmentBit,
         [](Stage& s) {
             for (int i = 0; i < 40; ++i) {
                 uint32_t n = 0;
                 EXPECT_EQ(
                     s.m().RegisterPatchVariable("p" + std::to_string(i), Float(), true, 0, &n), 0);
             }
             return s.m().AllocateRegisters();
         },
         2, "1021) Not enough space for defined patch constants.", ""},
        {"more fed-back outputs than the packer has room for", 0, kVertexBit,
         [](Stage& s) {
             s.setup.fixedFunctionFeed = 1;
             s.Make(0);
             s.Varying("gl_Position", Float(), 26, true);
             for (int i = 0; i < 40; ++i) s.Varying("v" + std::to_string(i), Float(), 5, true);
             return s.m().AllocateRegisters();
         },
         2, "2460) Not enough space for varying.", ""},
        {"a face input past the last register", 4, kVertexBit | kFragmentBit,
         [](Stage& s) {
             s.varyings.AddOrUpdate("v", Float(), 0, 32u << 2, 1, 0, true, 0, false);
             s.varyings.highestRegister = 33;
             s.Varying("gl_FrontFacing", Float(1), 45, false);
             return s.m().MatchInputs();
         },
         2, "2817) Too many varyings used. Over maximum number of varying floats.", ""},
        {"texture coordinates grown past the last register", 4, kVertexBit | kFragmentBit,
         [](Stage& s) {
             s.varyings.AddOrUpdate("gl_TexCoord", Float(4, 1, 2), 0, 30u << 2, 3, 0, true, 0,
                                    false);
             s.varyings.AddOrUpdate("gl_TexCoord", Float(4, 1, 2), 1, 31u << 2, 3, 0, true, 0,
                                    false);
             s.varyings.highestRegister = 32;
             s.Varying("gl_TexCoord", Float(4, 1, 5), 61, false);
             return s.m().MatchInputs();
         },
         2, "3150) Too many varyings used. Over maximum number of varying floats.", ""},
        {"a uniform whose parent is no structure", 4, kVertexBit | kFragmentBit,
         [](Stage& s) {
             uint32_t temporary = 0, uniform = 0;
             EXPECT_EQ(s.m().RegisterTemporary(Float(), &temporary), 0);
             VariableDescriptor d = Float();
             d.tag = static_cast<int32_t>(temporary);
             EXPECT_EQ(s.m().RegisterUniform("u", d, nullptr, &uniform), 0);
             return s.m().AllocateRegisters();
         },
         5, "", "1885) Uniform has a parent which is not a struct."},
        // The location packer leaves the array without registers: the stage
        // fails instead of reading inputs it has no register for.
        {"inputs of a separable first stage beyond the last location", 4, kVertexBit | kFragmentBit,
         [&](Stage& s) {
             s.setup.separableFirst = 1;
             s.setup.varyingTable = nullptr;
             s.Make(4);
             s.Varying("arr", located(30, 3), 4, false);
             const int32_t code = s.m().AllocateRegisters();
             EXPECT_EQ(s.m().inputs[0].placed, 0);
             return code;
         },
         2, "", ""},
    };
    for (const Case& c : cases) {
        Stage s(c.stage, c.mask);
        s.programLog = Located();
        s.verboseLog = Located();
        EXPECT_EQ(c.run(s), c.code) << c.what;
        EXPECT_EQ(s.programLog.text, c.programText.empty() ? "" : kVrm + c.programText + "\n")
            << c.what;
        EXPECT_EQ(s.verboseLog.text, c.verboseText.empty() ? "" : kVrm + c.verboseText + "\n")
            << c.what;
    }
}

// System values are the reading stage's own inputs: they take registers
// after the varyings but stay out of the table, which is also the previous
// stage's output table; face and point-coordinate inputs stay in it.
TEST(RegisterManager, SystemValueInputsStayOutOfTheVaryingTable) {
    VaryingTable controlOutputs;
    VariableDescriptor smooth = Float();
    smooth.interpolation = 1;
    controlOutputs.AddOrUpdate("cv", smooth, 0, 0, 1, 0, true, 1, false);
    controlOutputs.highestRegister = 1;
    Stage evaluation(2, kVertexBit | 2 | 4);
    evaluation.setup.varyingTable = &controlOutputs;
    evaluation.Make(2);
    evaluation.Varying("cv", Float(), 4, false);
    evaluation.Varying("gl_TessCoord", Float(3), 39, false);
    ASSERT_EQ(evaluation.m().MatchInputs(), 0) << evaluation.programLog.text;
    ASSERT_EQ(controlOutputs.entries.size(), 1u);
    EXPECT_EQ(controlOutputs.entries[0].name, "cv");
    EXPECT_EQ(controlOutputs.FindBuiltin(20, nullptr, false), nullptr);
    ASSERT_EQ(evaluation.m().inputs[1].assignmentWords.size(), 1u);
    EXPECT_EQ(evaluation.m().inputs[1].assignmentWords[0], 1u << 2);
    EXPECT_EQ(controlOutputs.highestRegister, 2u);
    EXPECT_EQ(controlOutputs.highestComponent, 0u);

    VaryingTable vertexOutputs;
    vertexOutputs.AddOrUpdate("v", Float(), 0, 0, 1, 0, true, 0, false);
    vertexOutputs.highestRegister = 1;
    Stage fragment(4);
    fragment.setup.varyingTable = &vertexOutputs;
    fragment.Make(4);
    fragment.Varying("gl_FrontFacing", Float(1), 45, false);
    fragment.Varying("gl_SampleID", Float(1), 48, false);
    ASSERT_EQ(fragment.m().MatchInputs(), 0);
    ASSERT_EQ(vertexOutputs.entries.size(), 2u);
    EXPECT_EQ(vertexOutputs.entries[1].name, "gl_FrontFacing");
    EXPECT_EQ(vertexOutputs.entries[1].words, (std::vector<uint32_t>{1u << 2}));
    EXPECT_EQ(fragment.m().inputs[1].assignmentWords[0], 2u << 2);
    EXPECT_EQ(vertexOutputs.highestRegister, 3u);

    // With no position written before it, gl_FragCoord takes a register of
    // its own, as a system value does, and not the register of v.
    VaryingTable noPosition;
    noPosition.AddOrUpdate("v", smooth, 0, 0, 1, 0, true, 0, false);
    noPosition.highestRegister = 1;
    Stage coordinate(4);
    coordinate.setup.varyingTable = &noPosition;
    coordinate.Make(4);
    coordinate.Varying("v", Float(), 4, false);
    coordinate.Varying("gl_FragCoord", Float(), 47, false);
    ASSERT_EQ(coordinate.m().MatchInputs(), 0) << coordinate.programLog.text;
    EXPECT_EQ(coordinate.m().inputs[0].assignmentWords, std::vector<uint32_t>{0});
    EXPECT_EQ(coordinate.m().inputs[1].assignmentWords, std::vector<uint32_t>{1u << 2});
    EXPECT_EQ(noPosition.entries.size(), 1u);
    EXPECT_EQ(noPosition.highestRegister, 2u);
}

}  // namespace
