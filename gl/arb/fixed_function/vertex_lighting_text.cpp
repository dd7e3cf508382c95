// The lighting part of the fixed-function vertex program text: per enabled
// light the direction, attenuation, spot factor and half vector, the light
// products and the LIT-based equations of the front and back faces,
// accumulated into frontPrimary, backPrimary, frontSpec and backSpec; the
// last light writes the result colours.
#include <string>

#include "gl/arb/fixed_function/vertex_program_text.h"

namespace {

constexpr const char* const kLightingDeclarations[] = {
    "TEMP attenuation;\n",  "TEMP lightDir;\n",  "TEMP halfVector;\n", "TEMP colorTmp1;\n",
    "TEMP colorTmp2;\n",    "TEMP spotDot;\n",   "TEMP spotDir;\n",    "TEMP spotDiff;\n",
    "TEMP doSpotFactor;\n", "TEMP spotFactor;\n"};

void DeclareLighting(VertexProgramTextBuilder* b) {
    for (const char* line : kLightingDeclarations) DeclareTemporary(b, line);
}

// "state.light[n]" and the like with the light digit.
std::string Indexed(const char* prefix, char light, const char* suffix) {
    std::string s = prefix;
    s += light;
    s += suffix;
    return s;
}

struct LightingFlags {
    bool localViewer, twoSide, single, perVertex;
    int highestLight;
};

LightingFlags FlagsOf(const FixedFunctionVertexKey& key) {
    LightingFlags f{};
    f.localViewer = key.Bit(0, kKeyLocalViewer);
    f.twoSide = key.Bit(0, kKeyTwoSide);
    f.single = !key.Bit(0, kKeySeparateSpec);
    f.perVertex = key.Bit(1, kKeyPerVertex);
    f.highestLight = -1;
    for (int n = 0; n < 8; ++n) {
        if (key.Bit(5, n)) f.highestLight = n;
    }
    return f;
}

void EmitSceneColor(VertexProgramTextBuilder* b, const LightingFlags& f) {
    if (!f.perVertex) return;
    b->color +=
        "# Calculate Front Scene Color.\nMAD lightModelFrontSceneColor, state.lightmodel.ambient, "
        "vertex.material.front.ambient, vertex.material.front.emission;\n";
    DeclareTemporary(b, "TEMP lightModelFrontSceneColor;\n");
    if (!f.twoSide) return;
    b->color +=
        "# Calculate Back Scene Color.\nMAD lightModelBackSceneColor, state.lightmodel.ambient, "
        "vertex.material.back.ambient, vertex.material.back.emission;\n";
    DeclareTemporary(b, "TEMP lightModelBackSceneColor;\n");
}

void EmitLightProducts(VertexProgramTextBuilder* b, const LightingFlags& f, char n) {
    if (f.perVertex) {
        b->color += "# Calculate Light Products for Front.\n";
        b->color += Indexed("MUL lightProdFrontAmbient, state.light[", n,
                            "].ambient, vertex.material.front.ambient;\n");
        b->color += Indexed("MUL lightProdFrontDiffuse, state.light[", n,
                            "].diffuse, vertex.material.front.diffuse;\n");
        b->color += Indexed("MUL lightProdFrontSpecular, state.light[", n,
                            "].specular, vertex.material.front.specular;\n");
        DeclareTemporary(b, "TEMP lightProdFrontAmbient;\n");
        DeclareTemporary(b, "TEMP lightProdFrontDiffuse;\n");
        DeclareTemporary(b, "TEMP lightProdFrontSpecular;\n");
        b->frontAmbient = "lightProdFrontAmbient";
        b->frontDiffuse = "lightProdFrontDiffuse";
        b->frontSpecular = "lightProdFrontSpecular";
        if (!f.twoSide) return;
        b->color += "# Calculate Light Products for Back.\n";
        b->color += Indexed("MUL lightProdBackAmbient, state.light[", n,
                            "].ambient, vertex.material.back.ambient;\n");
        b->color += Indexed("MUL lightProdBackDiffuse, state.light[", n,
                            "].diffuse, vertex.material.back.diffuse;\n");
        b->color += Indexed("MUL lightProdBackSpecular, state.light[", n,
                            "].specular, vertex.material.back.specular;\n");
        DeclareTemporary(b, "TEMP lightProdBackAmbient;\n");
        DeclareTemporary(b, "TEMP lightProdBackDiffuse;\n");
        DeclareTemporary(b, "TEMP lightProdBackSpecular;\n");
        b->backAmbient = "lightProdBackAmbient";
        b->backDiffuse = "lightProdBackDiffuse";
        b->backSpecular = "lightProdBackSpecular";
        return;
    }
    b->frontAmbient = Indexed("state.lightprod[", n, "].front.ambient");
    b->frontDiffuse = Indexed("state.lightprod[", n, "].front.diffuse");
    b->frontSpecular = Indexed("state.lightprod[", n, "].front.specular");
    if (!f.twoSide) return;
    b->backAmbient = Indexed("state.lightprod[", n, "].back.ambient");
    b->backDiffuse = Indexed("state.lightprod[", n, "].back.diffuse");
    b->backSpecular = Indexed("state.lightprod[", n, "].back.specular");
}

// The DP3 of the half vector: the computed one, or the light's own.
std::string HalfVectorDot(const char* target, bool computed, char n) {
    std::string s = std::string("DP3 ") + target;
    if (computed) return s + "halfVector;\n";
    return s + Indexed("state.light[", n, "].half;\n");
}

}  // namespace

void EmitLightDirection(VertexProgramTextBuilder* b, bool localViewer, bool positional, bool spot,
                        char n) {
    std::string& c = b->color;
    if (positional) {
        EnsureEyePosition(b);
        c += "# halfVectorLightDir: Compute Light Direction, local light;\n";
        c += Indexed("RCP colorTmp1.w, state.light[", n, "].position.w;\n");
        c += Indexed("MUL colorTmp2, state.light[", n, "].position, colorTmp1.w;\n");
        c += "ADD lightDir, colorTmp2, -vertInEyeSpace;\n"
             "# halfVectorLightDir: Normalize the light direction, local light;\n"
             "DP3 colorTmp1, lightDir, lightDir;\nRSQ colorTmp2, colorTmp1.w;\n"
             "MUL lightDir, lightDir, colorTmp2.w;\n"
             "# halfVectorLightDir: Compute Attenuation, local light;\n"
             "DST attenuation, colorTmp1.w, colorTmp2.w;\n";
        c += Indexed("DP3 attenuation.w, attenuation, state.light[", n, "].attenuation;\n");
        c += "RCP attenuation.w, attenuation.w;\n";
    } else {
        c += "# halfVectorLightDir: Compute light direction, infinite light;\n";
        c += Indexed("DP3 lightDir.w, state.light[", n, "].position, ");
        c += Indexed("state.light[", n, "].position;\n");
        c += "RSQ lightDir.w, lightDir.w;\n";
        c += Indexed("MUL lightDir.xyz, state.light[", n, "].position, lightDir.w;\n");
    }
    if (spot) {
        c += Indexed("MOV spotDir, state.light[", n, "].spot.direction;\n");
        c += "DP3 spotDir.w, spotDir, spotDir;\nRSQ spotDir.w, spotDir.w;\n"
             "MUL spotDir, spotDir, spotDir.w;\nDP3 spotDot, lightDir, -spotDir;\n";
        c += Indexed("SGE doSpotFactor, spotDot, state.light[", n, "].spot.direction.w;\n");
        c += Indexed("POW spotFactor, spotDot.x, state.light[", n, "].attenuation.w;\n");
        c += "MUL spotFactor, doSpotFactor.x, spotFactor;\n"
             "# Combine attenuation and spot factors into one factor. \n";
        if (positional) c += "MUL spotFactor, attenuation.w, spotFactor;\n";
    }
    if (!localViewer) {
        if (positional) {
            c += "# halfVectorLightDir: Half Vector for infinite Viewer, local light;\n"
                 "ADD halfVector.xyz, lightDir, {0,0,1};\n"
                 "DP3 halfVector.w, halfVector, halfVector;\n"
                 "RSQ halfVector.w, halfVector.w;\nMUL halfVector, halfVector, halfVector.w;\n";
        }
        return;
    }
    EnsureEyePosition(b);
    c += "# halfVectorLightDir: Compute Normalized Half Vector, Local Viewer;\n"
         "SGE colorTmp1, vertInEyeSpace.w, 0;\n"
         "ADD colorTmp2, -vertInEyeSpace, -vertInEyeSpace;\n"
         "MAD halfVector, colorTmp1, colorTmp2, vertInEyeSpace;\n"
         "DP3 halfVector.w, halfVector, halfVector;\nRSQ halfVector.w, halfVector.w;\n"
         "MAD halfVector.xyz, halfVector, halfVector.w, lightDir;\n"
         "DP3 halfVector.w, halfVector, halfVector;\nRSQ halfVector.w, halfVector.w;\n"
         "MUL halfVector, halfVector, halfVector.w;\n";
}

void EmitLighting(VertexProgramTextBuilder* b, const FixedFunctionVertexKey& key) {
    const LightingFlags f = FlagsOf(key);
    const std::string& P = b->materialPrefix;
    std::string& c = b->color;
    c.clear();
    EmitSceneColor(b, f);
    if (f.highestLight < 0) {
        c += "# Mov front accumulated colors to output;\nMOV result.color.front.primary, " +
             b->frontScene + ";\nMOV result.color.front.primary.w, " + P + ".front.diffuse.w;\n";
        if (!f.single) {
            c += "# Mov Secondary colors to output;\nMOV result.color.front.secondary, 0;\n";
        }
        if (f.twoSide) {
            c += "# Mov Back Primary color to output;\nMOV result.color.back.primary, " +
                 b->backScene + ";\nMOV result.color.back.primary.w, " + P + ".back.diffuse.w;\n";
            if (!f.single) {
                c += "# Mov Back secondary color to output;\nMOV result.color.back.secondary, 0;\n";
            }
        }
        return;
    }
    if (f.twoSide) {
        c += f.single ? "# TwoSided CombinedColor;\n" : "# TwoSided SepSpec;\n";
        DeclareTemporary(b, "TEMP frontPrimary;\n");
        DeclareTemporary(b, "TEMP backPrimary;\n");
        if (!f.single) {
            DeclareTemporary(b, "TEMP frontSpec;\n");
            DeclareTemporary(b, "TEMP backSpec;\n");
        }
    } else {
        c += f.single ? "# OneSided CombinedColor;\n" : "# OneSided SepSpec;\n";
        DeclareTemporary(b, "TEMP frontPrimary;\n");
        if (!f.single) DeclareTemporary(b, "TEMP frontSpec;\n");
    }
    bool frontStarted = false, frontSpecStarted = false, backStarted = false,
         backSpecStarted = false;
    for (int light = 0; light < 8; ++light) {
        if (!key.Bit(5, light)) continue;
        const char n = static_cast<char>('0' + light);
        const bool positional = key.Bit(7, light), spot = key.Bit(6, light);
        const bool last = light == f.highestLight;
        EmitLightDirection(b, f.localViewer, positional, spot, n);
        EmitLightProducts(b, f, n);
        const bool computedHalf = f.localViewer || positional;
        c += "# Do Lighting Equations for the Front.;\n";
        c += HalfVectorDot("colorTmp1.y, xformedNormal, ", computedHalf, n);
        c += "DP3 colorTmp1.x, xformedNormal, lightDir;\n";
        if (f.twoSide) {
            c += "MUL colorTmp2.xy, colorTmp1, {-1,-1,0,0};\nMOV colorTmp2.w, " + P +
                 ".back.shininess.x;\nLIT colorTmp2, colorTmp2;\n";
        }
        c += "MOV colorTmp1.w, " + P + ".front.shininess.x;\nLIT colorTmp1, colorTmp1;\n";
        std::string a;
        if (spot) {
            c += "# Apply attenuation and spot factors.\nMUL colorTmp1, colorTmp1, spotFactor.w;\n";
            a = "MAD frontPrimary.xyz, spotFactor.w, ";
        } else if (!positional) {
            a = "ADD frontPrimary.xyz, ";
        } else {
            c += "# Apply attenuation.\nMUL colorTmp1, colorTmp1, attenuation.w;\n";
            a = "MAD frontPrimary.xyz, attenuation.w, ";
        }
        c += "# Accumulate Front colors;\n" + a + b->frontAmbient +
             (frontStarted ? ", frontPrimary;\n" : ", " + b->frontScene + ";\n");
        const char* frontTail = frontSpecStarted ? ", frontSpec;\n" : ", 0;\n";
        if (!last) {
            c += "MAD frontPrimary.xyz, colorTmp1.y, " + b->frontDiffuse + ", frontPrimary;\n";
            if (f.single) {
                c += "# If SingleColor;\nMAD frontPrimary.xyz, colorTmp1.z, " + b->frontSpecular +
                     ", frontPrimary;\n";
            } else {
                c += "# If SepSpec;\nMAD frontSpec.xyz, colorTmp1.z, " + b->frontSpecular +
                     frontTail;
                frontSpecStarted = true;
            }
        } else if (f.single) {
            c += "MAD frontPrimary.xyz, colorTmp1.y, " + b->frontDiffuse + ", frontPrimary;\n";
            c += "# If SingleColor for last light;\nMAD result.color.front.primary.xyz, "
                 "colorTmp1.z, " +
                 b->frontSpecular + ", frontPrimary;\nMOV result.color.front.primary.w, " + P +
                 ".front.diffuse.w;\n";
        } else {
            c += "MAD result.color.front.primary, colorTmp1.y, " + b->frontDiffuse +
                 ", frontPrimary;\nMOV result.color.front.primary.w, " + P + ".front.diffuse.w;\n";
            c += "# If SepSpec for last light;\nMAD result.color.front.secondary, colorTmp1.z, " +
                 b->frontSpecular + frontTail;
        }
        if (f.twoSide) {
            std::string back;
            if (spot) {
                c += "# Apply attenuation and spot factors\nMUL colorTmp2, colorTmp2, "
                     "spotFactor.w;\n";
                back = "MAD backPrimary.xyz, spotFactor.w, ";
            } else if (!positional) {
                back = "ADD backPrimary.xyz, ";
            } else {
                c += "# Apply attenuation\nMUL colorTmp2, colorTmp2, attenuation.w;\n";
                back = "MAD backPrimary.xyz, attenuation.w, ";
            }
            c += "# Accumulate Back Colors;\n" + back + b->backAmbient +
                 (backStarted ? ", backPrimary;\n" : ", " + b->backScene + ";\n");
            const char* tail = backSpecStarted ? ", backSpec;\n" : ", 0;\n";
            if (!last) {
                c += "MAD backPrimary.xyz, colorTmp2.y, " + b->backDiffuse + ", backPrimary;\n";
                if (f.single) {
                    c += "# Single Color for the back;\nMAD backPrimary.xyz, colorTmp2.z, " +
                         b->backSpecular + ", backPrimary;\n";
                } else {
                    c += "# SepSpec for the back;\nMAD backSpec.xyz, colorTmp2.z, " +
                         b->backSpecular + tail;
                    backSpecStarted = true;
                }
            } else if (f.single) {
                c += "MAD backPrimary.xyz, colorTmp2.y, " + b->backDiffuse + ", backPrimary;\n";
                c += "# Single Color for the back for last light;\nMAD result.color.back.primary, "
                     "colorTmp2.z, " +
                     b->backSpecular + ", backPrimary;\nMOV result.color.back.primary.w, " + P +
                     ".back.diffuse.w;\n";
            } else {
                c += "MAD result.color.back.primary, colorTmp2.y, " + b->backDiffuse +
                     ", backPrimary;\nMOV result.color.back.primary.w, " + P + ".back.diffuse.w;\n";
                c +=
                    "# If SepSpec for last light;\nMAD result.color.back.secondary, colorTmp2.z, " +
                    b->backSpecular + tail;
            }
            backStarted = true;
        }
        frontStarted = true;
    }
    DeclareLighting(b);
}

void EmitColorMaterialProducts(VertexProgramTextBuilder* b, int mode, bool front, bool back,
                               char n) {
    std::string& c = b->color;
    auto product = [&](const char* name, const char* term, std::string* frontName,
                       std::string* backName) {
        c += std::string("MUL ") + name + ".xyz, vertex.color, " +
             Indexed("state.light[", n, "].") + term + ";\nMOV " + name + ".w, vertex.color.w;\n";
        if (front) *frontName = name;
        if (back) *backName = name;
    };
    if (mode == 1 || mode == 4)
        product("frontBackAmProd", "ambient", &b->frontAmbient, &b->backAmbient);
    if (mode == 2 || mode == 4)
        product("frontBackDiProd", "diffuse", &b->frontDiffuse, &b->backDiffuse);
    if (mode == 3) product("frontBackSpProd", "specular", &b->frontSpecular, &b->backSpecular);
    DeclareTemporary(b, "TEMP frontBackAmProd;\n");
    DeclareTemporary(b, "TEMP frontBackDiProd;\n");
    DeclareTemporary(b, "TEMP frontBackSpProd;\n");
}

void EmitColorMaterialLighting(VertexProgramTextBuilder* b, const FixedFunctionVertexKey& key) {
    const LightingFlags f = FlagsOf(key);
    const std::string& P = b->materialPrefix;
    std::string& c = b->color;
    const int mode = key.bytes[3] & 7;
    const bool front = key.Bit(1, kKeyMaterialFront);
    const bool back = key.Bit(1, kKeyMaterialBack) && f.twoSide;
    c.clear();
    EmitSceneColor(b, f);
    const bool lights = f.highestLight >= 0;
    // The emission or ambient start of a face, into its accumulator or, with
    // no light, straight into its result.
    auto start = [&](const char* face, const char* target) {
        if (mode == 0) {
            c += std::string("# colorMaterial: Emission Face ") + face + ";\nMAD " + target + ", " +
                 P + "." + (face[0] == 'F' ? "front" : "back") +
                 ".ambient, state.lightmodel.ambient, vertex.color;\n";
            return true;
        }
        if (mode == 1 || mode == 4) {
            c += std::string("# colorMaterial: Ambient Face ") + face + ";\nMAD " + target +
                 ", vertex.color, state.lightmodel.ambient, " + P + "." +
                 (face[0] == 'F' ? "front" : "back") + ".emission;\n";
            return true;
        }
        return false;
    };
    bool frontStarted = false, backStarted = false;
    if (lights) {
        if (front) frontStarted = start("Front", "frontPrimary");
        if (back) backStarted = start("Back", "backPrimary");
    } else {
        const bool frontWritten = front && start("Front", "result.color.front.primary");
        const bool backWritten = back && start("Back", "result.color.back.primary");
        if (!frontWritten) c += "MOV result.color.front.primary, " + b->frontScene + ";\n";
        c += "MOV result.color.front.primary.w, vertex.color.w;\n";
        if (f.twoSide) {
            if (!backWritten) c += "MOV result.color.back.primary, " + b->backScene + ";\n";
            c += "MOV result.color.back.primary.w, vertex.color.w;\n";
        }
    }
    DeclareTemporary(b, "TEMP frontPrimary;\n");
    DeclareTemporary(b, "TEMP backPrimary;\n");
    if (!f.single) {
        DeclareTemporary(b, "TEMP frontSpec;\n");
        if (f.twoSide) DeclareTemporary(b, "TEMP backSpec;\n");
    }
    bool frontSpecStarted = false, backSpecStarted = false;
    for (int light = 0; light < 8 && lights; ++light) {
        if (!key.Bit(5, light)) continue;
        const char n = static_cast<char>('0' + light);
        const bool positional = key.Bit(7, light), spot = key.Bit(6, light);
        const bool last = light == f.highestLight;
        const bool computedHalf = f.localViewer || positional;
        EmitLightProducts(b, f, n);
        EmitColorMaterialProducts(b, mode, key.Bit(1, kKeyMaterialFront),
                                  key.Bit(1, kKeyMaterialBack), n);
        EmitLightDirection(b, f.localViewer, positional, spot, n);
        c += "# colorMaterial: Compute Front lighting equation;\n"
             "DP3 colorTmp1.x, xformedNormal, lightDir;\n";
        c += HalfVectorDot("colorTmp1.y, xformedNormal, ", computedHalf, n);
        c += "MOV colorTmp1.w, " + P + ".front.shininess.x;\nLIT colorTmp1, colorTmp1;\n";
        if (spot) {
            c += "# colorMaterial: Apply attenuation and spot factors\n"
                 "MUL colorTmp1, colorTmp1, spotFactor.w;\n";
        } else if (positional) {
            c += "# colorMaterial: Apply attenuation.\nMUL colorTmp1, colorTmp1, attenuation.w;\n";
        }
        c += "# colorMaterial: Accumulate Front Colors;\nMAD frontPrimary.xyz, colorTmp1.x, " +
             b->frontAmbient + ", " + (frontStarted ? "frontPrimary" : b->frontScene) + ";\n";
        const char* frontTail = frontSpecStarted ? "frontSpec;\n" : "0;\n";
        if (!last) {
            c += "MAD frontPrimary.xyz, colorTmp1.y, " + b->frontDiffuse + ", frontPrimary;\n";
            if (f.single) {
                c += "# colorMaterial: Accumulate Front Colors, Combined Color;\n"
                     "MAD frontPrimary.xyz, colorTmp1.z, " +
                     b->frontSpecular + ", frontPrimary;\n";
            } else {
                c += "# colorMaterial: Accumulate Front Colors, SepSpec;\n"
                     "MAD frontSpec.xyz, colorTmp1.z, " +
                     b->frontSpecular + ", " + frontTail;
                frontSpecStarted = true;
            }
        } else if (f.single) {
            c += "MAD frontPrimary.xyz, colorTmp1.y, " + b->frontDiffuse + ", frontPrimary;\n";
            c += "# colorMaterial: Accumulate Front Colors, Combined Color;\n"
                 "MAD result.color.front.primary.xyz, colorTmp1.z, " +
                 b->frontSpecular +
                 ", frontPrimary;\nMOV result.color.front.primary.w, vertex.color.w;\n";
        } else {
            c += "# colorMaterial: Mov front accumulated colors to output;\n"
                 "MAD result.color.front.primary, colorTmp1.y, " +
                 b->frontDiffuse +
                 ", frontPrimary;\nMOV result.color.front.primary.w, vertex.color.w;\n";
            c +=
                "# If SepSpec for last light;\n# colorMaterial: Accumulate Front Colors, SepSpec;\n"
                "MAD result.color.front.secondary.xyz, colorTmp1.z, " +
                b->frontSpecular + ", " + frontTail;
        }
        frontStarted = true;
        if (!f.twoSide) continue;
        c += "# colorMaterial: TwoSided Back Lighting Eq;\nDP3 colorTmp2.x, -xformedNormal, "
             "lightDir;\n";
        c += HalfVectorDot("colorTmp2.y, -xformedNormal, ", computedHalf, n);
        c += "MOV colorTmp2.w, " + P + ".back.shininess.x;\nLIT colorTmp2, colorTmp2;\n";
        if (spot) {
            c += "# colorMaterial: Apply attenuation and spot factors\n"
                 "MUL colorTmp2, colorTmp2, spotFactor.w;\n";
        } else if (positional) {
            c += "# colorMaterial: Apply attenuation.\nMUL colorTmp2, colorTmp2, attenuation.w;\n";
        }
        c += "# colorMaterial: Accumulate Back Colors;\nMAD backPrimary.xyz, colorTmp2.x, " +
             b->backAmbient + ", " + (backStarted ? "backPrimary" : b->backScene) + ";\n";
        const char* backTail = backSpecStarted ? "backSpec;\n" : "0;\n";
        if (!last) {
            c += "MAD backPrimary.xyz, colorTmp2.y, " + b->backDiffuse + ", backPrimary;\n";
            if (f.single) {
                c += "# colorMaterial: Accumulate Back Colors, Single Color;\n"
                     "MAD backPrimary.xyz, colorTmp2.z, " +
                     b->backSpecular + ", backPrimary;\n";
            } else {
                c += "# colorMaterial: Accumulate Back Colors, SepSpec;\n"
                     "MAD backSpec.xyz, colorTmp2.z, " +
                     b->backSpecular + ", " + backTail;
                backSpecStarted = true;
            }
        } else if (f.single) {
            c += "MAD backPrimary.xyz, colorTmp2.y, " + b->backDiffuse + ", backPrimary;\n";
            c += "# colorMaterial: Accumulate Back Colors, Single Color;\n"
                 "MAD result.color.back.primary, colorTmp2.z, " +
                 b->backSpecular +
                 ", backPrimary;\nMOV result.color.back.primary.w, vertex.color.w;\n";
        } else {
            c += "# colorMaterial: Mov Back accumulated colors to output;\n"
                 "MAD result.color.back.primary.xyz, colorTmp2.y, " +
                 b->backDiffuse +
                 ", backPrimary;\nMOV result.color.back.primary.w, vertex.color.w;\n";
            c += "# colorMaterial: Mov Back accumulated colors to output, SepSpec;\n"
                 "MAD result.color.back.secondary, colorTmp2.z, " +
                 b->backSpecular + ", " + backTail;
        }
        backStarted = true;
    }
    DeclareLighting(b);
}
