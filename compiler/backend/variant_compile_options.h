// The expanded variant key of a compile: the draw-time state that changes a
// program's native code, one record per program type (a common part and the
// type's own fields).
#pragma once

#include <cstdint>

inline constexpr uint32_t kSamplerUnitCount = 16;
inline constexpr uint32_t kSamplerUnitEnabled = 1u << 12;
// Set with kSamplerUnitEnabled: the unit's depth texture mode puts the
// comparison result in alpha, so a comparison lookup of one float (which
// writes only x) reads the alpha channel.
inline constexpr uint32_t kSamplerUnitCompareInAlpha = 1u << 13;
inline constexpr uint32_t kInputComponentMaskCount = 32;
// Set in an axis's address-mode code (codes A, B, C) beside clamp to border
// (3): the program clamps that coordinate to [0, 1] before it samples the
// unit, which GL_CLAMP with a linear filter needs.
inline constexpr uint32_t kAddressModeClampsCoordinate = 0x100;

struct VariantCompileOptions {
    // Bits 0-2, 3-5, 6-8, 9-11: the x, y, z, w channel selects (0-5); bit 12
    // enabled; bit 13 the comparison result in alpha.
    uint16_t samplerUnits[kSamplerUnitCount];
    uint32_t codeA[kSamplerUnitCount];
    uint32_t codeB[kSamplerUnitCount];
    uint32_t codeC[kSamplerUnitCount];
    uint32_t unitRecords[kSamplerUnitCount][4];
    uint32_t programWord;
    // Bit i set for every input register the key restricts; all ones: none.
    uint32_t inputMask;
    uint32_t inputComponentMasks[kInputComponentMaskCount];
};

struct VertexVariantCompileOptions {
    VariantCompileOptions common;
    uint8_t v0;
    uint8_t attributeFlags[16];
    // 0 none, 1-20 the conversion words.
    uint32_t conversionCodes[16];
    uint8_t v1;
    uint8_t v2;
    uint8_t v3;
    uint8_t v4;
};

struct GeometryVariantCompileOptions {
    VariantCompileOptions common;
    uint8_t g0;
    uint8_t g1;
};

struct FragmentVariantCompileOptions {
    VariantCompileOptions common;
    uint8_t fa[16];
    uint8_t fb[16];
    uint64_t fc[16];
    uint64_t fd;
    uint64_t fe;
    uint8_t ff;
    uint64_t fg[5];
    uint64_t fh[8];
    uint8_t fi;
    uint32_t fj;
    uint8_t fk;
    uint8_t fl;
    uint8_t fm;
    uint8_t fn;
    uint8_t fo;
    uint32_t fp[16];
    uint8_t fq;
    uint64_t fr;
    uint64_t fs;
    // Sample shading: every interpolated input is evaluated at the sample,
    // which makes the program run once per sample.
    uint8_t perSampleShading;
    // The framebuffer's two samples are stored and drawn as four: the
    // program's own sample positions are the 2-sample places.
    uint8_t twoSamplesAsFour;
    // Alpha to coverage over those two samples: the program makes the sample
    // mask from alpha (the hardware's would count four samples).
    uint8_t alphaCoverageInProgram;
};

struct TessControlVariantCompileOptions {
    VariantCompileOptions common;
    uint8_t t[4];
    uint32_t t4;
};

struct TessEvalVariantCompileOptions {
    VariantCompileOptions common;
    uint8_t e0;
    uint32_t e1;
    uint8_t e2;
};

struct ComputeVariantCompileOptions {
    VariantCompileOptions common;
    uint8_t c0;
};

// Conversion word of vertex attribute conversion code 1-20 (0 otherwise).
uint32_t VertexConversionWord(uint32_t code);
