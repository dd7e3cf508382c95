#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"

#include <cstring>

namespace {

constexpr uint32_t kVertexSwizzles = 1u << 4, kVertexExtra = 1u << 5,
                   kVertexAttributes = kVertexVariantAttributes;
constexpr uint32_t kTessControlSwizzles = 1u << 9;
constexpr uint32_t kTessEvalSwizzles = 1u << 7, kTessEvalExtra = 1u << 8;
constexpr uint32_t kGeometrySwizzles = 1u << 1, kGeometryExtra = 1u << 2;
constexpr uint32_t kComputeSwizzles = 1u << 1;
// The sampler block (the address modes of the sampled units) takes part.
constexpr uint32_t kVertexSamplerBlock = 1u << 7;
constexpr uint32_t kTessControlSamplerBlock = 1u << 11;
constexpr uint32_t kTessEvalSamplerBlock = 1u << 9;
constexpr uint32_t kGeometrySamplerBlock = 1u << 3;

void SetSwizzle(uint32_t* head, uint32_t flag, uint16_t* swizzles, uint32_t unit,
                const int32_t swizzle[4], bool compareInAlpha) {
    if ((IsIdentitySwizzle(swizzle) && !compareInAlpha) || unit >= kKeySwizzleUnits) return;
    if ((*head & flag) == 0) {
        std::memset(swizzles, 0, kKeySwizzleUnits * sizeof(uint16_t));
        *head |= flag;
    }
    swizzles[unit] = SwizzleEntry(swizzle, compareInAlpha);
}

// -1, 0 or 1 as memcmp, over bytes as unsigned.
int Compare(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n);
}

int CompareWord(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

uint32_t ClampUnits(uint32_t units) {
    return units < kKeySwizzleUnits ? units : kKeySwizzleUnits;
}

bool SameSwizzles(const uint16_t* a, const uint16_t* b, uint32_t units) {
    return std::memcmp(a, b, ClampUnits(units) * sizeof(uint16_t)) == 0;
}

void ExpandCommon(VariantCompileOptions* o, uint32_t head, uint32_t swizzleFlag,
                  const uint16_t* swizzles, const uint8_t* samplerBlock) {
    o->inputMask = 0xFFFFFFFFu;
    for (uint32_t& m : o->inputComponentMasks) m = 15;
    // The per-unit sampler block fills the three code arrays.
    static_assert(sizeof(o->codeA) + sizeof(o->codeB) + sizeof(o->codeC) == kKeySamplerBlockBytes);
    uint8_t block[kKeySamplerBlockBytes];
    std::memcpy(block, samplerBlock, sizeof(block));
    std::memcpy(o->codeA, block, sizeof(o->codeA));
    std::memcpy(o->codeB, block + sizeof(o->codeA), sizeof(o->codeB));
    std::memcpy(o->codeC, block + sizeof(o->codeA) + sizeof(o->codeB), sizeof(o->codeC));
    if ((head & swizzleFlag) != 0) {
        std::memcpy(o->samplerUnits, swizzles, sizeof(o->samplerUnits));
    }
}

bool SameSamplerBlock(uint32_t head, uint32_t flag, const uint8_t* a, const uint8_t* b) {
    return (head & flag) == 0 || std::memcmp(a, b, kKeySamplerBlockBytes) == 0;
}

// -1, 0 or 1: the sampler blocks when the head announces them.
int CompareSamplerBlock(uint32_t head, uint32_t flag, const uint8_t* a, const uint8_t* b) {
    return (head & flag) == 0 ? 0 : Compare(a, b, kKeySamplerBlockBytes);
}

void SetAddressModes(uint32_t* head, uint32_t flag, uint8_t* block, uint32_t unit,
                     const uint32_t modes[3]) {
    if (unit >= kCompileStateUnits) return;
    if ((*head & flag) == 0) {
        std::memset(block, 0, kKeySamplerBlockBytes);
        *head |= flag;
    }
    WriteUnitAddressModes(block, unit, modes);
}

void ClearSamplerBlock(uint32_t* head, uint32_t flag, uint8_t* block) {
    std::memset(block, 0, kKeySamplerBlockBytes);
    *head &= ~flag;
}

uint8_t Bit(uint32_t head, uint32_t b) {
    return static_cast<uint8_t>((head >> b) & 1);
}

}  // namespace

void SetVertexSamplerSwizzleKey(VertexVariantKey* key, uint32_t unit, const int32_t swizzle[4],
                                bool compareInAlpha) {
    SetSwizzle(&key->head, kVertexSwizzles, key->swizzles, unit, swizzle, compareInAlpha);
}
void SetTessControlSamplerSwizzleKey(TessControlVariantKey* key, uint32_t unit,
                                     const int32_t swizzle[4], bool compareInAlpha) {
    SetSwizzle(&key->head, kTessControlSwizzles, key->swizzles, unit, swizzle, compareInAlpha);
}
void SetTessEvalSamplerSwizzleKey(TessEvalVariantKey* key, uint32_t unit, const int32_t swizzle[4],
                                  bool compareInAlpha) {
    SetSwizzle(&key->head, kTessEvalSwizzles, key->swizzles, unit, swizzle, compareInAlpha);
}
void SetGeometrySamplerSwizzleKey(GeometryVariantKey* key, uint32_t unit, const int32_t swizzle[4],
                                  bool compareInAlpha) {
    SetSwizzle(&key->head, kGeometrySwizzles, key->swizzles, unit, swizzle, compareInAlpha);
}
void ClearSamplerSwizzleKeyFlags(StageVariantKeys* keys) {
    keys->vertex.head &= ~kVertexSwizzles;
    keys->geometry.head &= ~kGeometrySwizzles;
    if (keys->fragment != nullptr)
        keys->fragment->bytes[kVariantKeyFlagsByte] &= static_cast<uint8_t>(~0x80u);
    keys->tessControl.head &= ~kTessControlSwizzles;
    keys->tessEval.head &= ~kTessEvalSwizzles;
}

namespace {

// The head, flag and sampler block of the key of a stage before the
// fragment stage (0-3); the head null for another stage.
struct SamplerBlockOfStage {
    uint32_t* head;
    uint32_t flag;
    uint8_t* block;
};

SamplerBlockOfStage SamplerBlockOf(StageVariantKeys* keys, uint32_t stage) {
    switch (stage) {
        case 0:
            return {&keys->vertex.head, kVertexSamplerBlock, keys->vertex.samplerBlock};
        case 1:
            return {&keys->tessControl.head, kTessControlSamplerBlock,
                    keys->tessControl.samplerBlock};
        case 2:
            return {&keys->tessEval.head, kTessEvalSamplerBlock, keys->tessEval.samplerBlock};
        case 3:
            return {&keys->geometry.head, kGeometrySamplerBlock, keys->geometry.samplerBlock};
        default:
            return {nullptr, 0, nullptr};
    }
}

}  // namespace

void SetStageSamplerAddressModeKey(StageVariantKeys* keys, uint32_t stage, uint32_t unit,
                                   const uint32_t modes[3]) {
    if (stage == 4) {
        if (keys->fragment != nullptr) SetSamplerAddressModeKey(keys->fragment, unit, modes);
    } else if (const SamplerBlockOfStage b = SamplerBlockOf(keys, stage); b.head != nullptr) {
        SetAddressModes(b.head, b.flag, b.block, unit, modes);
    }
}

void ClearStageSamplerBlock(StageVariantKeys* keys, uint32_t stage) {
    if (stage == 4) {
        if (keys->fragment != nullptr) ClearCompileStateKey(keys->fragment);
    } else if (const SamplerBlockOfStage b = SamplerBlockOf(keys, stage); b.head != nullptr) {
        ClearSamplerBlock(b.head, b.flag, b.block);
    }
}

bool VariantKeyLess::operator()(const VertexVariantKey& a, const VertexVariantKey& b) const {
    if (a.head != b.head) return a.head < b.head;
    int c = 0;
    if ((a.head & kVertexSwizzles) != 0 && (c = Compare(a.swizzles, b.swizzles, 32)) != 0) {
        return c < 0;
    }
    if ((a.head & kVertexExtra) != 0 && (c = CompareWord(a.extraWord, b.extraWord)) != 0) {
        return c < 0;
    }
    if ((a.head & kVertexAttributes) != 0 &&
        (c = Compare(a.attributeBytes, b.attributeBytes, 16)) != 0) {
        return c < 0;
    }
    return CompareSamplerBlock(a.head, kVertexSamplerBlock, a.samplerBlock, b.samplerBlock) < 0;
}

bool VariantKeyLess::operator()(const TessControlVariantKey& a,
                                const TessControlVariantKey& b) const {
    if (a.head != b.head) return a.head < b.head;
    int c = 0;
    if ((a.head & kTessControlSwizzles) != 0 && (c = Compare(a.swizzles, b.swizzles, 32)) != 0) {
        return c < 0;
    }
    return CompareSamplerBlock(a.head, kTessControlSamplerBlock, a.samplerBlock, b.samplerBlock) <
           0;
}

bool VariantKeyLess::operator()(const TessEvalVariantKey& a, const TessEvalVariantKey& b) const {
    if (a.head != b.head) return a.head < b.head;
    int c = 0;
    if ((a.head & kTessEvalSwizzles) != 0 && (c = Compare(a.swizzles, b.swizzles, 32)) != 0) {
        return c < 0;
    }
    if ((a.head & kTessEvalExtra) != 0 && a.extraWord != b.extraWord) {
        return a.extraWord < b.extraWord;
    }
    return CompareSamplerBlock(a.head, kTessEvalSamplerBlock, a.samplerBlock, b.samplerBlock) < 0;
}

bool VariantKeyLess::operator()(const GeometryVariantKey& a, const GeometryVariantKey& b) const {
    if (a.head != b.head) return a.head < b.head;
    int c = 0;
    if ((a.head & kGeometrySwizzles) != 0 && (c = Compare(a.swizzles, b.swizzles, 32)) != 0) {
        return c < 0;
    }
    if ((a.head & kGeometryExtra) != 0 && a.extraWord != b.extraWord) {
        return a.extraWord < b.extraWord;
    }
    return CompareSamplerBlock(a.head, kGeometrySamplerBlock, a.samplerBlock, b.samplerBlock) < 0;
}

bool VariantKeyLess::operator()(const ComputeVariantKey& a, const ComputeVariantKey& b) const {
    return a.head < b.head;
}

bool VariantKeyLess::operator()(const VariantKey& a, const VariantKey& b) const {
    return VariantKeyOrdersBefore(a, b);
}

bool SameVariantKey(const VertexVariantKey& a, const VertexVariantKey& b, uint32_t units) {
    if (a.head != b.head) return false;
    if ((a.head & kVertexSwizzles) != 0 && !SameSwizzles(a.swizzles, b.swizzles, units))
        return false;
    if ((a.head & kVertexExtra) != 0 && a.extraWord != b.extraWord) return false;
    if (!SameSamplerBlock(a.head, kVertexSamplerBlock, a.samplerBlock, b.samplerBlock))
        return false;
    return (a.head & kVertexAttributes) == 0 ||
           std::memcmp(a.attributeBytes, b.attributeBytes, 16) == 0;
}

bool SameVariantKey(const TessControlVariantKey& a, const TessControlVariantKey& b,
                    uint32_t units) {
    return a.head == b.head &&
           ((a.head & kTessControlSwizzles) == 0 || SameSwizzles(a.swizzles, b.swizzles, units)) &&
           SameSamplerBlock(a.head, kTessControlSamplerBlock, a.samplerBlock, b.samplerBlock);
}

bool SameVariantKey(const TessEvalVariantKey& a, const TessEvalVariantKey& b, uint32_t units) {
    if (a.head != b.head) return false;
    if ((a.head & kTessEvalExtra) != 0 && a.extraWord != b.extraWord) return false;
    if (!SameSamplerBlock(a.head, kTessEvalSamplerBlock, a.samplerBlock, b.samplerBlock))
        return false;
    return (a.head & kTessEvalSwizzles) == 0 || SameSwizzles(a.swizzles, b.swizzles, units);
}

bool SameVariantKey(const GeometryVariantKey& a, const GeometryVariantKey& b, uint32_t units) {
    if (a.head != b.head) return false;
    if ((a.head & kGeometryExtra) != 0 && a.extraWord != b.extraWord) return false;
    if (!SameSamplerBlock(a.head, kGeometrySamplerBlock, a.samplerBlock, b.samplerBlock))
        return false;
    return (a.head & kGeometrySwizzles) == 0 || SameSwizzles(a.swizzles, b.swizzles, units);
}

bool SameVariantKey(const ComputeVariantKey& a, const ComputeVariantKey& b, uint32_t) {
    return a.head == b.head;
}

bool SameVariantKey(const VariantKey& a, const VariantKey& b, uint32_t units) {
    return SameVariantKeyForSamplers(a, b, units);
}

void ExpandVertexVariantKey(VertexVariantCompileOptions* o, const VertexVariantKey& key,
                            uint8_t vertexFragmentOnly) {
    std::memset(o, 0, sizeof(*o));
    ExpandCommon(&o->common, key.head, kVertexSwizzles, key.swizzles, key.samplerBlock);
    o->v0 = Bit(key.head, 0);
    if ((key.head & kVertexAttributes) != 0) {
        for (uint32_t i = 0; i < 16; ++i) {
            if (key.attributeBytes[i] == 0) continue;
            o->conversionCodes[i] = key.attributeBytes[i];
            o->attributeFlags[i] = 1;
        }
    }
    // Bit 1 of option A (free in its layout): the kernel's own clip distances.
    o->v1 = static_cast<uint8_t>(Bit(key.head, 2) | Bit(key.head, 6) << 1);
    if ((key.head & kVertexExtra) != 0) o->v2 = static_cast<uint8_t>(key.extraWord & 0xFF);
    o->v3 = vertexFragmentOnly;
    o->v4 = Bit(key.head, 3);
}

void ExpandTessControlVariantKey(TessControlVariantCompileOptions* o,
                                 const TessControlVariantKey& key) {
    std::memset(o, 0, sizeof(*o));
    ExpandCommon(&o->common, key.head, kTessControlSwizzles, key.swizzles, key.samplerBlock);
    o->t[0] = Bit(key.head, 0);
    o->t[1] = Bit(key.head, 1);
    o->t[2] = Bit(key.head, 2);
    o->t[3] = Bit(key.head, 10);
    o->t4 = (key.head >> 3) & 0x3F;
}

void ExpandTessEvalVariantKey(TessEvalVariantCompileOptions* o, const TessEvalVariantKey& key) {
    std::memset(o, 0, sizeof(*o));
    ExpandCommon(&o->common, key.head, kTessEvalSwizzles, key.swizzles, key.samplerBlock);
    o->e0 = Bit(key.head, 0);
    o->e1 = (key.head >> 1) & 0x3F;
    if ((key.head & kTessEvalExtra) != 0) o->e2 = static_cast<uint8_t>(key.extraWord & 0xFF);
}

void ExpandGeometryVariantKey(GeometryVariantCompileOptions* o, const GeometryVariantKey& key) {
    std::memset(o, 0, sizeof(*o));
    ExpandCommon(&o->common, key.head, kGeometrySwizzles, key.swizzles, key.samplerBlock);
    o->g0 = Bit(key.head, 0);
    if ((key.head & kGeometryExtra) != 0) o->g1 = static_cast<uint8_t>(key.extraWord & 0xFF);
}

void ExpandComputeVariantKey(ComputeVariantCompileOptions* o, const ComputeVariantKey& key) {
    std::memset(o, 0, sizeof(*o));
    ExpandCommon(&o->common, key.head, kComputeSwizzles, key.swizzles, key.samplerBlock);
    o->c0 = Bit(key.head, 0);
}
