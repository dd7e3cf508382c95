// Per-stage variant keys: the draw-time state a compiled stage variant
// depends on (texture swizzles, per-unit sampler data, which stage feeds the
// rasteriser, tessellation layouts and stage flags), their ordering in the
// kernels' variant maps, the quick comparison against the current variant,
// the swizzle setters and the expansions into the back end's compile options.
#pragma once

#include <cstdint>

#include "compiler/backend/variant_compile_options.h"
#include "gl/meta/variants/variant_key.h"

inline constexpr uint32_t kKeySwizzleUnits = 16;
inline constexpr uint32_t kKeySamplerBlockBytes = 192;

// Head bit 1 of the vertex key: `attributeBytes` holds conversion codes.
inline constexpr uint32_t kVertexVariantAttributes = 1u << 1;

struct VertexVariantKey {
    // 0 option, 1 attributes, 2 rasteriser stage, 3 draw start, 4 swizzles,
    // 5 extra, 6 own clip distances, 7 sampler block
    uint32_t head;
    uint8_t attributeBytes[16];
    uint16_t swizzles[kKeySwizzleUnits];
    uint8_t samplerBlock[kKeySamplerBlockBytes];
    uint32_t extraWord;
};

struct TessControlVariantKey {
    uint32_t head;  // 0 option, 1, 2, 3-8 and 10 kernel values, 9 swizzles, 11 sampler block
    uint16_t swizzles[kKeySwizzleUnits];
    uint8_t samplerBlock[kKeySamplerBlockBytes];
};

struct TessEvalVariantKey {
    uint32_t head;  // 0 rasteriser stage, 1-6 kernel value, 7 swizzles, 8 extra, 9 sampler block
    uint16_t swizzles[kKeySwizzleUnits];
    uint8_t samplerBlock[kKeySamplerBlockBytes];
    uint32_t extraWord;
};

struct GeometryVariantKey {
    uint32_t head;  // 0 rasteriser stage, 1 swizzles, 2 extra, 3 sampler block
    uint16_t swizzles[kKeySwizzleUnits];
    uint8_t samplerBlock[kKeySamplerBlockBytes];
    uint32_t extraWord;
};

struct ComputeVariantKey {
    uint32_t head;  // 0 option, 1 swizzles
    uint16_t swizzles[kKeySwizzleUnits];
    uint8_t samplerBlock[kKeySamplerBlockBytes];
};

// The six keys a hardware context keeps, one per stage. The fragment key
// is the hardware context's own (one key that the draw-time state, the
// texture validation and the shade model and framebuffer all write, and
// that both the stage kernels and the hardware selection read).
struct StageVariantKeys {
    VertexVariantKey vertex;
    TessControlVariantKey tessControl;
    TessEvalVariantKey tessEval;
    GeometryVariantKey geometry;
    VariantKey* fragment;
    ComputeVariantKey compute;
};

// Record the texture swizzle of one unit (0-15) in the key; the identity
// swizzle without compareInAlpha (kSamplerUnitCompareInAlpha) changes
// nothing, the first other one clears all 16 entries. The fragment key's
// setter is SetSamplerSwizzleKey (variant_key.h).
void SetVertexSamplerSwizzleKey(VertexVariantKey* key, uint32_t unit, const int32_t swizzle[4],
                                bool compareInAlpha = false);
void SetTessControlSamplerSwizzleKey(TessControlVariantKey* key, uint32_t unit,
                                     const int32_t swizzle[4], bool compareInAlpha = false);
void SetTessEvalSamplerSwizzleKey(TessEvalVariantKey* key, uint32_t unit, const int32_t swizzle[4],
                                  bool compareInAlpha = false);
void SetGeometrySamplerSwizzleKey(GeometryVariantKey* key, uint32_t unit, const int32_t swizzle[4],
                                  bool compareInAlpha = false);
// Marks the swizzles of the five graphics stages' keys as not valid, so
// that the next textures record theirs afresh.
void ClearSamplerSwizzleKeyFlags(StageVariantKeys* keys);

// Records the address modes (S, T, R; 0 repeat, 1 mirrored repeat, 2 clamp
// to edge, 3 border) of one unit in the sampler block of the key of `stage`
// (0 vertex to 4 fragment); the first clears the block and announces it in
// the head, so that it takes part in the ordering.
void SetStageSamplerAddressModeKey(StageVariantKeys* keys, uint32_t stage, uint32_t unit,
                                   const uint32_t modes[3]);
// The stage's texture validation records its units afresh: the block
// cleared and no longer announced.
void ClearStageSamplerBlock(StageVariantKeys* keys, uint32_t stage);

// Variant map orderings: the head, then the parts its flags select.
struct VariantKeyLess {
    bool operator()(const VertexVariantKey& a, const VertexVariantKey& b) const;
    bool operator()(const TessControlVariantKey& a, const TessControlVariantKey& b) const;
    bool operator()(const TessEvalVariantKey& a, const TessEvalVariantKey& b) const;
    bool operator()(const GeometryVariantKey& a, const GeometryVariantKey& b) const;
    bool operator()(const ComputeVariantKey& a, const ComputeVariantKey& b) const;
    bool operator()(const VariantKey& a, const VariantKey& b) const;
};

// The quick check of a key against the current variant's: the swizzles are
// compared over the first `swizzleUnits` entries only.
bool SameVariantKey(const VertexVariantKey& a, const VertexVariantKey& b, uint32_t swizzleUnits);
bool SameVariantKey(const TessControlVariantKey& a, const TessControlVariantKey& b,
                    uint32_t swizzleUnits);
bool SameVariantKey(const TessEvalVariantKey& a, const TessEvalVariantKey& b,
                    uint32_t swizzleUnits);
bool SameVariantKey(const GeometryVariantKey& a, const GeometryVariantKey& b,
                    uint32_t swizzleUnits);
bool SameVariantKey(const ComputeVariantKey& a, const ComputeVariantKey& b, uint32_t swizzleUnits);
bool SameVariantKey(const VariantKey& a, const VariantKey& b, uint32_t swizzleUnits);

// Key expansions into compile options: the record cleared, the output mask
// all ones, every component mask 15, the sampler block and (when flagged)
// the swizzles copied, then the stage's own fields.
void ExpandVertexVariantKey(VertexVariantCompileOptions* options, const VertexVariantKey& key,
                            uint8_t vertexFragmentOnly);
void ExpandTessControlVariantKey(TessControlVariantCompileOptions* options,
                                 const TessControlVariantKey& key);
void ExpandTessEvalVariantKey(TessEvalVariantCompileOptions* options,
                              const TessEvalVariantKey& key);
void ExpandGeometryVariantKey(GeometryVariantCompileOptions* options,
                              const GeometryVariantKey& key);
void ExpandComputeVariantKey(ComputeVariantCompileOptions* options, const ComputeVariantKey& key);
