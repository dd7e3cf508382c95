// The fixed-function vertex program written as ARB vertex program text: the
// 32-byte state key that shapes it and the builder that assembles the text
// from fixed pieces (normal, eye position, reflection vector, lighting,
// texture coordinates, fog coordinate and point size).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// 32 bytes, zero-filled before it is built; bytes 0-3 also read as word 0.
struct FixedFunctionVertexKey {
    uint8_t bytes[32];

    uint32_t Word(int i) const {
        uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        return w;
    }
    void SetWord(int i, uint32_t w) { std::memcpy(bytes + 4 * i, &w, 4); }
    bool Bit(int byte, int bit) const { return ((bytes[byte] >> bit) & 1u) != 0; }
    void SetBit(int byte, int bit, bool on) {
        if (on) bytes[byte] = static_cast<uint8_t>(bytes[byte] | (1u << bit));
    }
};

// Key bits by byte and bit.
inline constexpr int kKeyLighting = 0;        // byte 0
inline constexpr int kKeyLocalViewer = 1;     // byte 0
inline constexpr int kKeyTwoSide = 2;         // byte 0
inline constexpr int kKeySeparateSpec = 3;    // byte 0
inline constexpr int kKeyFog = 4;             // byte 0
inline constexpr int kKeyFogFromCoord = 5;    // byte 0
inline constexpr int kKeyEdgeFlags = 6;       // byte 0
inline constexpr int kKeyNormalize = 7;       // byte 0
inline constexpr int kKeySecondary = 0;       // byte 1
inline constexpr int kKeyColorMaterial = 1;   // byte 1
inline constexpr int kKeyMaterialFront = 2;   // byte 1
inline constexpr int kKeyMaterialBack = 3;    // byte 1
inline constexpr int kKeyPerVertex = 4;       // byte 1
inline constexpr int kKeyAntialias2 = 5;      // byte 1
inline constexpr int kKeyPointAttenuate = 6;  // byte 2
inline constexpr int kKeyPointArray = 7;      // byte 2

struct VertexProgramTextBuilder {
    std::string declarations;
    std::string normal;
    std::string eyePosition;
    std::string reflection;
    std::string color;
    std::string texture[8];
    std::string fog;
    std::string pointSize;
    std::string materialPrefix;
    std::string frontScene;
    std::string backScene;
    std::string frontSpecular, backSpecular;
    std::string frontAmbient, backAmbient;
    std::string frontDiffuse, backDiffuse;
    std::string text;
    uint8_t normalEmitted = 0;
    uint8_t eyePositionEmitted = 0;
    uint8_t reflectionEmitted = 0;
    uint8_t perVertexMaterials = 0;
};

void InitVertexProgramTextBuilder(VertexProgramTextBuilder* builder, bool perVertexMaterials);
// Adds a TEMP line unless the declarations already hold it.
void DeclareTemporary(VertexProgramTextBuilder* builder, const char* line);
void EnsureNormal(VertexProgramTextBuilder* builder, bool rescale);
void EnsureEyePosition(VertexProgramTextBuilder* builder);
void EnsureReflectionVector(VertexProgramTextBuilder* builder, bool rescale);
void EmitTexCoordText(VertexProgramTextBuilder* builder, const FixedFunctionVertexKey& key,
                      int unit, uint32_t needed);
void AssembleVertexProgramText(VertexProgramTextBuilder* builder);
// The whole program text of the key (the builder's text).
const std::string& GenerateVertexProgramText(const FixedFunctionVertexKey& key,
                                             VertexProgramTextBuilder* builder);

// The colour section with lighting: colour material off and on.
void EmitLighting(VertexProgramTextBuilder* builder, const FixedFunctionVertexKey& key);
void EmitColorMaterialLighting(VertexProgramTextBuilder* builder,
                               const FixedFunctionVertexKey& key);
void EmitLightDirection(VertexProgramTextBuilder* builder, bool localViewer, bool positional,
                        bool spot, char light);
void EmitColorMaterialProducts(VertexProgramTextBuilder* builder, int mode, bool front, bool back,
                               char light);
