// Built-in GLSL variable name maps: sizes and the numbers of formatted names.
#include "dri/glsl_builtin_names.h"

#include <gtest/gtest.h>

namespace {

class BuiltinNamesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InitBuiltinNameMaps(&maps_)); }
    BuiltinNameMaps maps_;
};

TEST_F(BuiltinNamesTest, MapSizes) {
    EXPECT_EQ(maps_.uniforms.size(), 1161u);
    EXPECT_EQ(maps_.attributes.size(), 13u);
    EXPECT_EQ(maps_.tessLevels.size(), 2u);
    EXPECT_EQ(maps_.fragmentOutputs.size(), 5u);
    EXPECT_EQ(maps_.systemValues.size(), 3u);
    ClearBuiltinNameMaps(&maps_);
    EXPECT_TRUE(maps_.uniforms.empty());
}

TEST_F(BuiltinNamesTest, NumbersOfNames) {
    const struct {
        const BuiltinNameMap* map;
        const char* name;
        int32_t number;
    } cases[] = {
        {&maps_.uniforms, "gl_ModelViewMatrix", 0},
        {&maps_.uniforms, "gl_TextureMatrixInverseTranspose", 37},
        {&maps_.uniforms, "gl_EyePlaneQ", 110},
        {&maps_.uniforms, "gl_Fog.scale", 154},
        {&maps_.uniforms, "gl_LightSource[0].ambient", 155},
        {&maps_.uniforms, "gl_LightSource[7].specular", 283},
        {&maps_.uniforms, "gl_BackLightProduct[0].specular", 172},
        {&maps_.uniforms, "gl_BackLightProduct[7].specular", 298},
        {&maps_.uniforms, ":TI_RSF0", 300},
        {&maps_.uniforms, ":TI_RSF1", 396},
        {&maps_.uniforms, ":TI_SF95", 9421},
        {&maps_.uniforms, ":TBI_SI95", 9429},
        {&maps_.uniforms, "gl_LightSource[8].ambient", -1},
        {&maps_.uniforms, ":TI_RSF96", -1},
        {&maps_.uniforms, "gl_modelviewmatrix", -1},
        {&maps_.attributes, "gl_Vertex", 0},
        {&maps_.attributes, "gl_MultiTexCoord7", 28},
        {&maps_.tessLevels, "gl_TessLevelOuter", 23},
        {&maps_.fragmentOutputs, "gl_FragDepthEXT", 2},
        {&maps_.fragmentOutputs, "gl_FragDepth", 2},
        {&maps_.fragmentOutputs, "gl_FragData", 4},
        {&maps_.systemValues, "gl_InstanceIDARB", 2},
        {&maps_.systemValues, "gl_InstanceID", 2},
        {&maps_.systemValues, "gl_VertexID", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupBuiltinName(*c.map, c.name), c.number) << c.name;
}

}  // namespace
