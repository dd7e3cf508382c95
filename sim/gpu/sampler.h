// The sampler: texture surface states, sampler states and the messages the
// kernels send to the sampler, answered by GL's sampling rules.
//
// Texture surface state (8 dwords): DW0 type 29-31 (0 1D, 1 2D, 2 3D,
// 3 cube), array 28, format 18-27, vertical alignment 16-17 (0 two rows,
// 1 four), horizontal alignment 15 (1 eight columns, else four; from
// family 11 on, both codes 0 give 16 rows and 16 columns), tiled 14,
// tile walk 13 (1 Y-major), compact array spacing 10; DW1 base address; DW2 height - 1 in 16-29,
// width - 1 in 0-13; DW3 depth - 1 in 21-31, pitch - 1 in 0-17; DW4 the
// minimum array element in 18-28, interleaved samples 6 and the sample
// count code in 3-5; DW5 the
// surface's minimum level in 4-7 and its level count - 1 in 0-3. A buffer
// surface (type 4) holds elements of the pitch's bytes; its element count
// - 1 is split over DW2 bits 0-6, DW2 bits 16-29 and DW3 bits 21-31.
//
// Sampler state (4 dwords): DW0 disable 31, mip filter 20-21 (0 none,
// 1 nearest, 3 linear), magnification filter 17-19 and minification filter
// 14-16 (0 nearest, 1 linear), LOD bias 1-13 (two's complement, 8 fraction
// bits); DW1 minimum LOD 20-31 and maximum LOD 8-19 (8 fraction bits),
// the depth-compare function in 1-3;
// DW2 bits 5-31 the border colour's offset from the dynamic-state base
// (four floats); DW3 the wrap modes of the three coordinates in 6-8, 3-5
// and 0-2 (0 repeat, 1 mirror, 2 clamp to the edge, 3 cube, 4 clamp to the
// border colour); on a cube surface the cube mode, or dword 1 bit 0 (the
// cube control mode "override"), filters seamlessly across the faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/compressed_blocks.h"
#include "sim/gpu/formats.h"
#include "sim/gpu/gpu_device.h"

namespace simgpu {

struct TextureSurface {
    uint32_t type = 7;
    bool array = false;
    uint32_t format = 0;
    uint32_t verticalAlign = 2, horizontalAlign = 4;
    bool tiled = false, yMajor = false;
    bool compactArraySpacing = false;
    uint64_t base = 0;
    uint32_t width = 1, height = 1, depth = 1, pitch = 0;
    uint32_t firstLayer = 0;
    uint32_t minLevel = 0, levels = 1;
    uint32_t samples = 0;   // the count code
    bool interleaved = false;  // samples side by side in the rows, not in slices
    // A multisampled surface's control surface (dword 6 bit 0): its address
    // (bits 12-31) and row pitch (bits 3-11, 128-byte units less one).
    bool control = false;
    uint64_t controlAddress = 0;
    uint32_t controlPitch = 0;
    uint32_t clearColour = 0;  // dword 7 bits 31-28: red in bit 3
    uint64_t elements = 0;  // of a buffer surface
};

// The surface state as the sampler of core family `family` reads it.
TextureSurface DecodeTextureSurface(int32_t family, const uint32_t dw[8]);

// Where a surface of `count` interleaved samples (a depth or stencil
// buffer's) keeps sample `sample` of pixel (x, y). Each pair of columns
// (and, from four samples, each pair of rows) is spread out so that the
// pixel's low coordinate bit stays bit 0 and the sample bits come above it:
// x' = 4 (x >> 1) + 2 (s & 1) + (x & 1) for two and four samples and
// 8 (x >> 1) + (s & 4) + 2 (s & 1) + (x & 1) for eight and sixteen; y' = y
// for two samples, 4 (y >> 1) + (s & 2) + (y & 1) for four and eight and
// 8 (y >> 1) + (s & 8) / 2 + (s & 2) + (y & 1) for sixteen, the widths and
// heights the layout's level alignment gives such a surface. A 2 x 2 group
// of texels so holds one sample of a 2 x 2 group of pixels.
inline void InterleavedSamplePlace(uint32_t count, uint32_t sample, int32_t* x, int32_t* y) {
    const auto px = static_cast<uint32_t>(*x), py = static_cast<uint32_t>(*y);
    const uint32_t s = sample;
    const uint32_t nx = count >= 8 ? 8 * (px >> 1) + (s & 4) + 2 * (s & 1) + (px & 1)
                                   : 4 * (px >> 1) + 2 * (s & 1) + (px & 1);
    const uint32_t ny = count == 2    ? py
                        : count == 16 ? 8 * (py >> 1) + (s & 8) / 2 + (s & 2) + (py & 1)
                                      : 4 * (py >> 1) + (s & 2) + (py & 1);
    *x = static_cast<int32_t>(nx);
    *y = static_cast<int32_t>(ny);
}

struct SamplerState {
    bool disabled = false;
    uint32_t mipFilter = 0, magFilter = 0, minFilter = 0;
    double lodBias = 0, minLod = 0, maxLod = 0;
    uint32_t compareFunction = 0;
    uint32_t borderOffset = 0;
    uint32_t wrap[3] = {};
    // The largest anisotropic ratio (dword 3 bits 19-21: 2 x (field + 1)),
    // which a minification filter of 2 (anisotropic) uses.
    uint32_t maxAnisotropy = 2;
    // The cube surface control mode (dword 1 bit 0): 1 overrides the wrap
    // modes of a cube surface with the cube mode, whose lookups cross the
    // faces' edges.
    bool cubeOverride = false;
};

SamplerState DecodeSamplerState(const uint32_t dw[4]);

// The level-0 placement rules of the surface: the byte offset of texel
// (x, y) of `level` (counted from level 0 of the storage) in `slice` (the
// array layer, cube face + 6 x layer, or 3D depth slice) from the surface's
// base, on a device of core family `family`.
uint64_t TexelOffset(int32_t family, const TextureSurface& surface, uint32_t level, uint32_t slice,
                     uint32_t x, uint32_t y);

// Where the control value of pixel (x, y) of `level` (counted from level 0
// of the storage) and array layer `layer` of a multisampled surface lies,
// in bytes from its control surface's address. The control surface is laid
// out as a single-sampled 2D array of the main surface's width, height,
// layers and levels, one element of `bytes` a pixel, under the same
// alignment: each level and layer starts at the row and column where the
// main surface's level of that array slice starts, each row `controlPitch`
// bytes.
uint64_t ControlOffset(int32_t family, const TextureSurface& surface, uint32_t level,
                       uint32_t layer, uint32_t x, uint32_t y, uint32_t controlPitch,
                       uint32_t bytes);

// The bytes of one texel of the format; 0 for a format it does not decode.
uint32_t TexelBytes(uint32_t format);

// The texel's channels as GL returns them for the format's base format
// (integer formats: the integers). False for a format it does not decode.
bool DecodeTexel(uint32_t format, const uint8_t* bytes, double rgba[4]);

// DecodeTexel for one format, its layout looked up once: for decoding many
// texels of one surface.
class TexelDecoder {
  public:
    explicit TexelDecoder(uint32_t format);
    // DecodeTexel's channels; false as it answers.
    bool Decode(const uint8_t* bytes, double rgba[4]) const;

  private:
    SurfaceFormat f_;
    PackedField packed_[4];
    bool isPacked_ = false;
    uint32_t channelBytes_ = 0;
    // Up to four channels of 32-bit floats or integers, one word each.
    bool words_ = false;
};

// The border colour as a surface of the format returns it: the colour
// channels the format does not store read 0, a missing alpha 1. A format
// of one stored value replicated (luminance, intensity) takes the given
// channels it returns that value in as they stand. The border is linear
// colour: an sRGB format does not decode it. An integer format's border
// holds integers, its missing alpha 1.
void BorderAsFormat(uint32_t format, const double border[4], double rgba[4]);

// Whether the format holds integers (answered as 32-bit integers).
bool IsIntegerFormat(uint32_t format);

// The channels (bit 0 red .. bit 3 alpha) that carry the one stored value
// of a single-channel normalised or float format, where a depth compare
// puts its result; 0 for other formats.
uint32_t DepthChannels(uint32_t format);

// Whether the format's values are normalised fixed point.
bool IsNormalizedFormat(uint32_t format);

// The cube face (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z) a direction selects
// and its face coordinates in [0, 1], by GL's major-axis table.
void SelectCubeFace(const float direction[3], uint32_t* face, float* s, float* t);

// The face coordinates of direction `d` on the face `reference` selects,
// where `d` meets that face's plane: GL's s = (sc / |ma| + 1) / 2 and t
// with the reference's sc, tc and ma axes. False when `d` points away from
// that face (no meeting point).
bool CubeFaceCoordinatesOn(const float reference[3], const float d[3], double* s, double* t);

// The direction to the point of face `face` (0 +X .. 5 -Z) at GL's face
// coordinates sc / |ma| = `sc` and tc / |ma| = `tc` (each in [-1, 1] on the
// face, beyond it past an edge), on the face's plane |ma| = 1.
void CubeFaceDirection(uint32_t face, double sc, double tc, double d[3]);

// Where texel (i, j) of a face `size` texels wide lies on a cube whose
// faces are joined at their edges: the texel itself inside the face; one
// column or row past an edge, the texel of the neighbouring face that
// borders it there (the face the texel's centre direction selects). False
// when the texel lies past two edges at once (a cube corner: no face holds
// it).
bool SeamlessCubeTexel(uint32_t size, uint32_t* face, int64_t* i, int64_t* j);

// Answers the sampler messages of one thread from the binding table at
// `bindingTable` (offset from the surface-state base; none when
// `hasBindingTable` is false) and the sampler
// states at `samplerTable` (offset from the dynamic-state base; none when
// `hasSamplers` is false). Implements sample (message type 0), sample with
// bias (1), with LOD (2) and with derivatives (4), gather (8), texel fetch
// (7), the size query (10) and the sample-information query (11) on 1D,
// 2D, 3D and cube surfaces and their arrays, their depth-compare forms (3,
// 5, 6, 20 and gather 16), and texel fetch and size query on buffer
// surfaces.
class TextureSampler : public SamplerPort {
  public:
    TextureSampler(const AddressSpace& memory, int32_t family, uint64_t surfaceBase,
                   bool hasBindingTable, uint32_t bindingTable, uint64_t dynamicBase,
                   bool hasSamplers, uint32_t samplerTable)
        : memory_(memory),
          family_(family),
          surfaceBase_(surfaceBase),
          hasBindingTable_(hasBindingTable),
          bindingTable_(bindingTable),
          dynamicBase_(dynamicBase),
          hasSamplers_(hasSamplers),
          samplerTable_(samplerTable) {}

    std::string Sample(const SamplerMessage& message,
                       std::vector<std::array<uint32_t, 4>>* texels) override;

  private:
    // The 32-bit answer; `integerTexels` says whether the surface holds
    // integers.
    std::string SampleWords(const SamplerMessage& message,
                            std::vector<std::array<uint32_t, 4>>* texels, bool* integerTexels);

    const AddressSpace& memory_;
    int32_t family_;
    uint64_t surfaceBase_;
    bool hasBindingTable_;
    uint32_t bindingTable_;
    uint64_t dynamicBase_;
    bool hasSamplers_;
    uint32_t samplerTable_;    // The texture surface state the last message used that passed its
    // checks, decoded with its linear bases: a later message whose state
    // holds the same 32 bytes uses it (the batch's objects, which the checks
    // read, stay as they are for the sampler's life).
    struct CheckedSurface {
        bool valid = false;
        uint32_t dw[8] = {};
        TextureSurface surface;
        bool integer = false;  // IsIntegerFormat of its format
        BlockFormat block;     // BlockFormatOf of its format
        uint32_t texelBytes = 0;  // TexelBytes of its format
    } checked_;
    // The object the binding-table entries and surface states read last
    // lie in.
    KeptObject states_;
};

}  // namespace simgpu
