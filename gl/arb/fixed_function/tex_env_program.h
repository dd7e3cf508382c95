// The texture environments as a generated ARB fragment program: the
// 228-byte key of the state that shapes the program, its constant slots,
// the lookup in the context's cache, and the builders that write the
// program's instruction words directly.
#pragma once

#include <cstdint>

class ArbFragmentProgram;
struct GLContext;

struct TexEnvSlotRecord {
    uint8_t used;
    uint8_t zero[3];
    int32_t slot;
};

// Slot records 0-7 environment colours, 8-15 their complements, then the
// two fixed constants.
inline constexpr int kTexEnvOneMinusRecord = 8;
inline constexpr int kTexEnvScaleRecord = 16;   // {1.0, 2.0, 4.0, 1.0}
inline constexpr int kTexEnvSignedRecord = 17;  // {0.0, 0.5, 0.25, 0.125}

struct TexEnvProgramKey {
    uint8_t enabledUnits;
    uint8_t fetchedUnits;
    uint8_t mode;   // bits 0-3 colour outputs, 4-5 rectangle mode, 6-7 antialiasing mode
    uint8_t flags;  // bit 0 texturing, bit 1 colour sum, bit 2 clamp
    uint32_t constantMask;
    uint32_t oneMinusMask;
    uint32_t reserved;
    int32_t slotCount;
    TexEnvSlotRecord slots[18];
    uint8_t units[8][8];
};
static_assert(sizeof(TexEnvProgramKey) == 228);

// The units' part of the last key a draw built (all but the fetched units,
// the mode and the flags, which every draw takes afresh) and the inputs
// outside the texture group it was built from. `built` is cleared whenever
// a validation finds the texture group (bit 40: the units' bindings, enables
// and environments, their textures' images and parameters) marked; a draw
// builds the part again when it is clear or when a recorded input differs.
struct TexEnvUnitKeyCache {
    TexEnvProgramKey key;
    uint32_t completeUnits;
    uint32_t texCoordComponentMask;
    int32_t unitCount;
    uint8_t anyTextureEnabled;
    uint8_t built;
};

inline constexpr uint8_t kTexEnvTexturing = 0x1;
inline constexpr uint8_t kTexEnvColorSum = 0x2;
inline constexpr uint8_t kTexEnvClamp = 0x4;

// Environment mode and combine function codes.
inline constexpr uint32_t kEnvReplace = 0, kEnvModulate = 1, kEnvDecal = 2, kEnvBlend = 3,
                          kEnvAdd = 4, kEnvCombine = 5;
inline constexpr uint32_t kCombineModulate = 0, kCombineReplace = 1, kCombineAdd = 2,
                          kCombineAddSigned = 3, kCombineInterpolate = 4, kCombineSubtract = 5,
                          kCombineDot3Rgb = 6, kCombineDot3Rgba = 7;
// Source codes: 4 + n is GL_TEXTUREn.
inline constexpr uint32_t kSourceTexture = 0, kSourceConstant = 1, kSourcePrimary = 2,
                          kSourcePrevious = 3;

// The fields of a unit record, as bit offset and width in its 64 bits.
struct TexEnvUnitField {
    uint32_t shift, bits;
};
inline constexpr TexEnvUnitField kUnitRgbSource[3] = {{0, 4}, {4, 4}, {8, 4}};
inline constexpr TexEnvUnitField kUnitAlphaSource[3] = {{12, 4}, {16, 4}, {20, 4}};
inline constexpr TexEnvUnitField kUnitRgbOperand[3] = {{24, 2}, {26, 2}, {28, 2}};
inline constexpr TexEnvUnitField kUnitMode = {32, 4};
inline constexpr TexEnvUnitField kUnitAlphaOperand[3] = {{36, 2}, {38, 2}, {40, 2}};
inline constexpr TexEnvUnitField kUnitCombineRgb = {42, 4};
inline constexpr TexEnvUnitField kUnitCombineAlpha = {46, 4};
inline constexpr TexEnvUnitField kUnitRgbScale = {50, 2};
inline constexpr TexEnvUnitField kUnitAlphaScale = {52, 2};
inline constexpr TexEnvUnitField kUnitBaseFormat = {54, 5};
inline constexpr TexEnvUnitField kUnitProjective = {59, 1};
inline constexpr TexEnvUnitField kUnitDepthCompare = {60, 1};
inline constexpr TexEnvUnitField kUnitTarget = {61, 3};

uint32_t GetUnitField(const TexEnvProgramKey& key, int unit, TexEnvUnitField field);
void SetUnitField(TexEnvProgramKey* key, int unit, TexEnvUnitField field, uint32_t value);

// The base format code of a texture format (GL_RED 1 ... 28 any other).
uint32_t TexEnvBaseFormatCode(uint32_t baseFormat);
// Argument count and argument mask of a combine function.
uint32_t CombineArgumentCount(uint32_t function);

// Textures of the fetched units made complete, their swizzles recorded and
// their hardware state built; then UpdateTexEnvProgram. False when a
// fetched unit cannot be used.
bool ValidateFixedFunctionTextureUnits(GLContext* context);
// Builds the key, finds or builds its program, loads its constants and
// binds its kernel. Outside a pixel rectangle's draw, the kernel of a GLSL
// fragment stage or of an enabled ARB fragment program is bound instead.
bool UpdateTexEnvProgram(GLContext* context);
// The key of the context's texture-environment state (slots assigned).
void BuildTexEnvProgramKey(GLContext* context, TexEnvProgramKey* key);
void AssignTexEnvConstantSlots(GLContext* context, TexEnvProgramKey* key);
void CountCombineConstantSlots(TexEnvProgramKey* key, int unit, bool alpha);
bool LookupTexEnvProgram(GLContext* context, const TexEnvProgramKey& key);

// Program construction.
bool PrepareTexEnvProgram(GLContext* context, ArbFragmentProgram* program);
void BuildTexEnvProgram(ArbFragmentProgram* program, const TexEnvProgramKey& key, bool colorSum,
                        uint32_t outputs);
void BuildUntexturedTexEnvProgram(ArbFragmentProgram* program, const TexEnvProgramKey& key,
                                  bool colorSum, uint32_t outputs);
// The program's constants for the key from the context: environment
// colours and complements, the fixed constants and rectangle scales.
void LoadTexEnvConstants(GLContext* context, ArbFragmentProgram* program,
                         const TexEnvProgramKey& key);

inline constexpr uint32_t kTexEnvStateValueCount = 26;
inline constexpr uint32_t kTexEnvWordCount = 1024;  // 4,096 bytes
