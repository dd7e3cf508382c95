// The fixed-function vertex program text: the sections the key selects,
// each declaration once, and the lighting code for lights, faces and
// materials.
#include <gtest/gtest.h>

#include <string>

#include "gl/arb/fixed_function/vertex_program_text.h"

namespace {

constexpr const char kHeader[] =
    "!!ARBvp1.0\nOPTION ARB_position_invariant;\nOPTION QUELT_vertex_material;\n";

std::string Text(const FixedFunctionVertexKey& key) {
    VertexProgramTextBuilder builder;
    return GenerateVertexProgramText(key, &builder);
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

FixedFunctionVertexKey Key() {
    FixedFunctionVertexKey key{};
    return key;
}

// Unit u generates coordinate c (0-3) in `mode`.
void Generate(FixedFunctionVertexKey* key, int unit, int c, uint32_t mode) {
    key->SetWord(2, key->Word(2) | 1u << (4 * unit + c));
    key->SetWord(4 + c, key->Word(4 + c) | mode << (4 * unit));
}

void IdentityMatrix(FixedFunctionVertexKey* key, int unit) {
    key->SetWord(0, key->Word(0) | 1u << (14 + unit));
}

// Lighting on with the lights of `mask`; light i positional and spot per
// the other masks.
FixedFunctionVertexKey Lit(uint8_t lights, uint8_t positional = 0, uint8_t spot = 0) {
    FixedFunctionVertexKey key{};
    key.SetBit(0, kKeyLighting, true);
    key.bytes[5] = lights;
    key.bytes[6] = spot;
    key.bytes[7] = positional;
    return key;
}

TEST(FixedFunctionText, AKeyWithNothingSetIsHeaderUnlitColourAndEnd) {
    EXPECT_EQ(Text(Key()), std::string(kHeader) +
                               "# No Lighting String;\nMOV result.color, vertex.color;\n"
                               "MOV result.color.back, vertex.color;\nEND\n");
    FixedFunctionVertexKey secondary = Key();
    secondary.SetBit(1, kKeySecondary, true);
    EXPECT_NE(Text(secondary).find("MOV result.color.back.secondary, vertex.color.secondary;\n"),
              std::string::npos);
}

TEST(FixedFunctionText, EyeLinearSOfUnit2WithAnIdentityMatrix) {
    FixedFunctionVertexKey key = Key();
    Generate(&key, 2, 0, 1);
    IdentityMatrix(&key, 2);
    const std::string text = Text(key);
    const std::string section =
        "# Clear temp reg\nMOV texResult, {0, 0, 0, 1};\n"
        "# Eye Linear texCoord Gen for s coord of unit 2; \n"
        "DP4 texResult.x, vertInEyeSpace, state.texgen[2].eye.s;\n"
        "MOV texResult.y, vertex.texcoord[2].y;\nMOV texResult.z, vertex.texcoord[2].z;\n"
        "MOV texResult.w, vertex.texcoord[2].w;\nMOV result.texcoord[2], texResult;\n";
    EXPECT_EQ(Count(text, section), 1u) << text;
    for (const char* temp : {"TEMP vertInEyeSpace;\n", "TEMP wRecip;\n", "TEMP texResult;\n"})
        EXPECT_EQ(Count(text, temp), 1u) << temp;
    // The eye position comes before the texture section.
    EXPECT_LT(text.find("RCP wRecip.w, vertInEyeSpace.w;"), text.find("# Clear temp reg"));
}

// Every generation mode writes its piece for the coordinate; a mode code
// outside 1-5 leaves the cleared component.
TEST(FixedFunctionText, EachGenerationModeWritesItsPiece) {
    const struct {
        uint32_t mode;
        const char* piece;
    } cases[] = {
        {1, "DP4 texResult.y, vertInEyeSpace, state.texgen[0].eye.t;\n"},
        {2,
         "# Object Linear texCoord Gen for ts coord of unit 0: \n"
         "DP4 texResult.y, vertex.position, state.texgen[0].object.t;\n"},
        {3, "MAD texResult.y, tmp1.w, reflectVec, 0.5;\n"},
        {4, "# Normal texCoord gen for t coord of unit 0:\nMOV texResult.y, xformedNormal;\n"},
        {5, "# Reflection texCoord gen for t coord of unit 0:\nMOV texResult.y, reflectVec;\n"},
    };
    for (const auto& c : cases) {
        FixedFunctionVertexKey key = Key();
        Generate(&key, 0, 1, c.mode);
        const std::string text = Text(key);
        EXPECT_EQ(Count(text, c.piece), 1u) << c.mode << "\n" << text;
        // Without an identity matrix the texture matrix transforms the result.
        EXPECT_NE(text.find("DP4 result.texcoord[0].w, state.matrix.texture[0].row[3], texResult;"),
                  std::string::npos);
    }
    FixedFunctionVertexKey none = Key();
    Generate(&none, 0, 1, 0);
    EXPECT_EQ(Count(Text(none), "texResult.y"), 0u);
}

TEST(FixedFunctionText, SphereMapOnTwoCoordinatesEmitsTheReflectionOnce) {
    FixedFunctionVertexKey key = Key();
    Generate(&key, 1, 0, 3);
    Generate(&key, 1, 1, 3);
    key.SetBit(0, kKeyNormalize, true);
    const std::string text = Text(key);
    EXPECT_EQ(Count(text, "# compute normalized eye position (u)"), 1u);
    EXPECT_EQ(Count(text, "TEMP tmp1;\n"), 1u);
    EXPECT_EQ(Count(text, "TEMP reflectVec;\n"), 1u);
    EXPECT_EQ(Count(text, "# RESCALING the NORMAL;"), 1u);
    EXPECT_EQ(Count(text, "ADD tmp1, reflectVec, {0, 0, 1, 0};"), 2u);
}

TEST(FixedFunctionText, PassedCoordinatesThroughAMatrixTakeOnlyTheNeededComponents) {
    FixedFunctionVertexKey key = Key();
    key.SetWord(3, 0x3u << 4);  // unit 1 needs S and T
    const std::string text = Text(key);
    EXPECT_NE(text.find("DP4 result.texcoord[1].x, state.matrix.texture[1].row[0], "
                        "vertex.texcoord[1];\nDP4 result.texcoord[1].y, "
                        "state.matrix.texture[1].row[1], vertex.texcoord[1];\nEND\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(Count(text, "result.texcoord[1].z"), 0u);
    IdentityMatrix(&key, 1);
    EXPECT_EQ(Count(Text(key), "MOV result.texcoord[1], vertex.texcoord[1];\n"), 1u);
}

TEST(FixedFunctionText, FogAndPointSizeSections) {
    FixedFunctionVertexKey key = Key();
    key.SetBit(0, kKeyFog, true);
    key.SetBit(2, kKeyPointAttenuate, true);
    Generate(&key, 0, 0, 1);
    const std::string text = Text(key);
    EXPECT_EQ(Count(text, "# Calculating the position of the vertex in Eye Space;"), 1u);
    EXPECT_EQ(Count(text, "ABS result.fogcoord.x, vertInEyeSpaceFog.z;\n"), 1u);
    EXPECT_EQ(Count(text, "TEMP vertInEyeSpaceFog;\n"), 1u);
    // The attenuated size, then clamped to GL_POINT_SIZE_MIN and _MAX.
    const std::string clamp =
        "MAX pointTmp1.x, pointTmp1.x, state.point.size.y;\n"
        "MIN result.pointsize.x, pointTmp1.x, state.point.size.z;\n";
    EXPECT_EQ(Count(text, "MUL pointTmp1.x, state.point.size.x, pointTmp1.x;\n" + clamp), 1u);
    // The fog section comes after the texture sections, the point size last.
    EXPECT_LT(text.find("result.texcoord[0]"), text.find("result.fogcoord"));
    EXPECT_LT(text.find("result.fogcoord.x"), text.find("RSQ pointTmp1.x"));
    key.SetBit(0, kKeyFogFromCoord, true);
    key.SetBit(2, kKeyPointArray, true);
    const std::string attribute = Text(key);
    EXPECT_EQ(Count(attribute, "MOV result.fogcoord, vertex.fogcoord;\n"), 1u);
    EXPECT_EQ(Count(attribute, "vertInEyeSpaceFog"), 0u);
    EXPECT_EQ(Count(attribute, "MUL pointTmp1.x, vertex.pointsize.x, pointTmp1.x;\n" + clamp), 1u);
}

TEST(FixedFunctionText, OneDirectionalLightOneSidedSingleColour) {
    const std::string text = Text(Lit(0x1));
    const std::string colour =
        "# OneSided CombinedColor;\n"
        "# halfVectorLightDir: Compute light direction, infinite light;\n"
        "DP3 lightDir.w, state.light[0].position, state.light[0].position;\n"
        "RSQ lightDir.w, lightDir.w;\n"
        "MUL lightDir.xyz, state.light[0].position, lightDir.w;\n"
        "# Do Lighting Equations for the Front.;\n"
        "DP3 colorTmp1.y, xformedNormal, state.light[0].half;\n"
        "DP3 colorTmp1.x, xformedNormal, lightDir;\n"
        "MOV colorTmp1.w, state.material.front.shininess.x;\nLIT colorTmp1, colorTmp1;\n"
        "# Accumulate Front colors;\n"
        "ADD frontPrimary.xyz, state.lightprod[0].front.ambient, "
        "state.lightmodel.front.scenecolor;\n"
        "MAD frontPrimary.xyz, colorTmp1.y, state.lightprod[0].front.diffuse, frontPrimary;\n"
        "# If SingleColor for last light;\n"
        "MAD result.color.front.primary.xyz, colorTmp1.z, state.lightprod[0].front.specular, "
        "frontPrimary;\nMOV result.color.front.primary.w, state.material.front.diffuse.w;\n";
    EXPECT_NE(text.find(colour), std::string::npos) << text;
    EXPECT_EQ(Count(text, "TEMP frontPrimary;\n"), 1u);
    EXPECT_EQ(Count(text, "TEMP spotFactor;\n"), 1u);
    EXPECT_EQ(Count(text, "# Calculating the normal NORMAL;"), 1u);
}

TEST(FixedFunctionText, LightingWithoutLights) {
    FixedFunctionVertexKey key = Lit(0);
    key.SetBit(0, kKeyTwoSide, true);
    const std::string text = Text(key);
    EXPECT_NE(text.find("MOV result.color.front.primary, state.lightmodel.front.scenecolor;\n"
                        "MOV result.color.front.primary.w, state.material.front.diffuse.w;\n"),
              std::string::npos);
    EXPECT_NE(text.find("MOV result.color.back.primary, state.lightmodel.back.scenecolor;\n"),
              std::string::npos);
    EXPECT_EQ(Count(text, "TEMP attenuation;"), 0u);
    key.SetBit(1, kKeyColorMaterial, true);
    EXPECT_EQ(Count(Text(key), "TEMP attenuation;"), 1u);
}

TEST(FixedFunctionText, SeparateSpecularTailsOfTwoLights) {
    FixedFunctionVertexKey key = Lit(0x5);
    key.SetBit(0, kKeySeparateSpec, true);
    const std::string text = Text(key);
    EXPECT_NE(text.find("# If SepSpec;\nMAD frontSpec.xyz, colorTmp1.z, "
                        "state.lightprod[0].front.specular, 0;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("MAD result.color.front.secondary, colorTmp1.z, "
                        "state.lightprod[2].front.specular, frontSpec;\n"),
              std::string::npos);
    // The second light accumulates onto the first.
    EXPECT_NE(text.find("ADD frontPrimary.xyz, state.lightprod[2].front.ambient, frontPrimary;\n"),
              std::string::npos);
}

TEST(FixedFunctionText, SpotAndPositionalLights) {
    const std::string directional = Text(Lit(0x1, 0, 0x1));
    EXPECT_EQ(Count(directional, "MUL spotFactor, attenuation.w, spotFactor;\n"), 0u);
    EXPECT_EQ(Count(directional, "MAD frontPrimary.xyz, spotFactor.w, "), 1u);
    const std::string positional = Text(Lit(0x1, 0x1, 0x1));
    EXPECT_EQ(Count(positional, "MUL spotFactor, attenuation.w, spotFactor;\n"), 1u);
    EXPECT_EQ(Count(positional, "DST attenuation, colorTmp1.w, colorTmp2.w;\n"), 1u);
    EXPECT_EQ(Count(positional, "DP3 colorTmp1.y, xformedNormal, halfVector;\n"), 1u);
    const std::string attenuated = Text(Lit(0x1, 0x1, 0));
    EXPECT_EQ(Count(attenuated, "MAD frontPrimary.xyz, attenuation.w, "), 1u);
    EXPECT_EQ(Count(attenuated, "ADD halfVector.xyz, lightDir, {0,0,1};\n"), 1u);
}

TEST(FixedFunctionText, PerVertexMaterialsRecomputeProductsIntoOneSetOfTemporaries) {
    FixedFunctionVertexKey key = Lit(0x3);
    key.SetBit(1, kKeyPerVertex, true);
    key.SetBit(0, kKeyTwoSide, true);
    const std::string text = Text(key);
    EXPECT_EQ(Count(text, "TEMP lightProdFrontAmbient;\n"), 1u);
    EXPECT_EQ(Count(text, "TEMP lightProdBackSpecular;\n"), 1u);
    EXPECT_EQ(Count(text, "MUL lightProdFrontAmbient, state.light["), 2u);
    EXPECT_EQ(Count(text, "MAD lightModelBackSceneColor, state.lightmodel.ambient, "), 1u);
    EXPECT_NE(text.find("MOV colorTmp2.w, vertex.material.back.shininess.x;"), std::string::npos);
}

TEST(FixedFunctionText, ColourMaterialModes) {
    for (uint8_t mode = 0; mode <= 4; ++mode) {
        FixedFunctionVertexKey key = Lit(0x1);
        key.SetBit(1, kKeyColorMaterial, true);
        key.SetBit(1, kKeyMaterialFront, true);
        key.bytes[3] = mode;
        const std::string text = Text(key);
        // Every mode declares the three products.
        for (const char* temp :
             {"TEMP frontBackAmProd;\n", "TEMP frontBackDiProd;\n", "TEMP frontBackSpProd;\n"})
            EXPECT_EQ(Count(text, temp), 1u) << int(mode);
        EXPECT_EQ(Count(text, "# colorMaterial: Emission Face Front;"), mode == 0 ? 1u : 0u);
        EXPECT_EQ(Count(text, "# colorMaterial: Ambient Face Front;"),
                  mode == 1 || mode == 4 ? 1u : 0u);
        EXPECT_EQ(Count(text, "MUL frontBackDiProd.xyz, vertex.color, state.light[0].diffuse;"),
                  mode == 2 || mode == 4 ? 1u : 0u);
        EXPECT_EQ(Count(text, "colorTmp1.y, frontBackDiProd, frontPrimary;"),
                  mode == 2 || mode == 4 ? 1u : 0u);
    }
}

}  // namespace
