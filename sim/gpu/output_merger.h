// The output merger: what happens to a shaded fragment between the kernel
// and memory. Per pixel, in GL's order: the alpha test, the stencil test,
// the depth test, the stencil operations and the depth write, then per
// render target blending or a logic operation and the channel write masks.
//
// State read from the context (offsets from the dynamic state base):
// - colour-calculator state 0x780E (6 dwords): dword 0 bits 24-31 the
//   front and 16-23 the back stencil reference, dword 1 the alpha-test
//   reference (float), dwords 2-5 the blend constant colour;
// - depth-stencil state 0x7825 (3 dwords): dword 0 bit 31 stencil test,
//   28-30 front function, 25-27 fail, 22-24 depth-fail, 19-21 pass
//   operation, 18 stencil write, 15 two-sided, 12-14, 9-11, 6-8, 3-5 the
//   back's; dword 1 front value mask 24-31, front write mask 16-23, back
//   value mask 8-15, back write mask 0-7; dword 2 bit 31 depth test, 27-29
//   its function, 26 depth write;
// - blend state 0x7824, entry k (2 dwords) for render target k: dword 0
//   bit 31 blending, 30 separate alpha, 26-28 alpha function, 20-24 alpha
//   source and 15-19 destination factor, 11-13 colour function, 5-9
//   colour source and 0-4 destination factor; dword 1 bit 31
//   alpha-to-coverage, 30 alpha-to-one, 24-27 the write disables of blue,
//   green, red and alpha, 22 logic operation, 18-21 its function, 16 alpha
//   test, 13-15 its function, 12 dither (a no-op here), 2-3 the colour
//   clamp range (0: the colour a target that is not integer takes is
//   clamped to [0, 1] after blending; 2: the format's own range);
// - depth buffer 0x7805: dword 1 type 29-31 (7 null), depth write 28,
//   stencil write 27, format 18-20 (0 and 1 32-bit float, 2 and 3 24-bit
//   normalised in 32 bits, 5 16-bit normalised), pitch - 1 in 0-17; dword
//   2 the address; dword 3 width - 1 in 4-17, height - 1 in 18-31;
// - stencil buffer 0x7806: dword 1 pitch - 1 in 0-16, dword 2 the address
//   of its 8-bit values (0: none), always in the stencil tile layout (the
//   command has no tiling field), each 8 x 8 block of pixels in 16 bytes of
//   four rows; its level and array element are the depth buffer's, placed
//   in the stencil alignment of 8 x 8 pixels;
// - clear parameters 0x7804: dword 1 the depth clear value in the depth
//   buffer's encoding, dword 2 bit 0 valid.
// Comparison codes: 0 always, 1 never, 2 less, 3 equal, 4 less or equal,
// 5 greater, 6 not equal, 7 greater or equal (the incoming value on the
// left). Stencil operations: 0 keep, 1 zero, 2 replace, 3 increment and
// 4 decrement clamped, 5 increment and 6 decrement wrapping, 7 invert.
// Blend factors: 1 one, 2 source colour, 3 source alpha, 4 destination
// alpha, 5 destination colour, 6 source alpha saturated, 7 constant
// colour, 8 constant alpha, 17 zero, and 18-21, 23, 24 one minus 2-5, 7,
// 8. Blend functions: 0 add, 1 subtract, 2 reverse subtract, 3 minimum,
// 4 maximum (the last two without factors). A logic operation's function
// h gives result bit (h >> (2 s + d)) & 1 for source bit s and
// destination bit d. Every object keeps its rows `pitch` bytes apart
// whatever its tiling; only the stencil buffer also rearranges its bytes
// within the rows.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/gpu/rasterizer.h"
#include "sim/gpu/render_target.h"
#include "sim/gpu/stages.h"

namespace simgpu {

struct DepthStencilBuffers {
    bool depth = false;  // a depth surface that is not the null surface
    uint32_t depthFormat = 0;
    uint64_t depthBase = 0;
    uint32_t depthPitch = 0, width = 0, height = 0;  // width and height of the drawn level
    uint32_t level = 0;                              // the level drawn
    uint32_t element = 0;       // the array element drawn
    uint32_t firstElement = 0;  // the command's first element
    uint32_t viewExtent = 0;    // the elements past it a layer may select
    uint32_t elementRows = 0;   // the command's rows between elements, 0 when not named
    uint64_t levelOffset = 0;  // bytes from the base to the drawn level's first row
    bool depthWrite = false, stencilWrite = false;  // the buffer command's enables
    uint64_t stencilBase = 0;                       // 0: no stencil buffer
    uint32_t stencilPitch = 0;
    uint64_t stencilLevelOffset = 0;  // bytes from the stencil base to the drawn level
    uint64_t stencilElementPitch = 0;  // bytes from one array element to the next
    uint32_t clearValue = 0;  // the clear parameters' depth value, when valid
    bool clearValid = false;
};

class OutputMerger {
  public:
    // Reads the state blocks and the depth, stencil and clear-parameter
    // commands the context holds. A fault line for a block outside the
    // batch's objects or a state the merger does not model.
    std::string Load(const Pipelines& p);

    // Tests the fragments of a primitive drawn into layer `layer` (the
    // geometry stage's gl_Layer) against that element of the depth buffer:
    // the first element plus the layer while within the view extent, else
    // the first element, as GL ignores the layer of a buffer without
    // layers; the stencil buffer's element follows the same rule. A fault
    // line for an element the merger does not model.
    std::string DrawLayer(uint32_t layer);

    // Whether a fragment that runs no kernel still changes memory: the
    // depth or stencil buffer is written.
    bool WritesDepthOrStencil() const;

    // The tests of the fragment at pixel (x, y) with window depth z on a
    // front or back face; the stencil operations and the depth write
    // happen here. `alpha` is the fragment's source alpha for the alpha
    // test of render target 0 (NaN: no alpha test). `depthClear` writes the
    // clear parameters' value instead of z. *passed says whether the
    // fragment goes on to the colour writes.
    // `sample` names the sample of the pixel the test is for; a
    // `stencilValue` of 0-255 (the fragment's own) takes the place of the
    // stencil reference.
    std::string Test(const AddressSpace& memory, int32_t x, int32_t y, float z, bool front,
                     float alpha, bool depthClear, bool* passed, uint32_t sample = 0,
                     int32_t stencilValue = -1);

    // Whether Test passes every fragment without reading anything: no
    // alpha test, no stencil test, and neither a depth test nor a depth
    // write. Such fragments need no depth; PassUntested counts them.
    bool TestsNothing() const;
    void PassUntested(uint32_t fragments) { passed_ += fragments; }

    // The multisample state of the draw: the pattern the rasterizer tests
    // samples at, the sample mask (bit s lets sample s be written) and
    // whether the pattern applies (the multisample rasterization mode);
    // without it each pixel covers its every sample at its centre. With
    // several samples the depth and stencil buffers hold them interleaved,
    // placed by `InterleavedSamplePlace`. Stencil tests of several samples
    // are not modelled.
    void UseSamples(const SamplePattern& pattern, uint32_t mask, bool perSample) {
        pattern_ = pattern;
        sampleMask_ = mask;
        perSample_ = perSample;
    }
    const SamplePattern& Pattern() const { return pattern_; }
    // The samples a pixel the rasterizer covered at `covered` writes.
    uint32_t WrittenSamples(uint32_t covered) const {
        const uint32_t all = pattern_.count >= 32 ? ~0u : (1u << pattern_.count) - 1;
        return (perSample_ ? covered : all) & sampleMask_ & all;
    }
    bool PerSample() const { return perSample_; }

    // Alpha to coverage and alpha to one (blend entry 0's dword 1 bits 31
    // and 30), in force while the pattern of several samples applies.
    bool AlphaToCoverage() const { return Multisampled() && (blend_[1] >> 31) != 0; }
    bool AlphaToOne() const { return Multisampled() && ((blend_[1] >> 30) & 1) != 0; }
    // The samples alpha to coverage leaves of a fragment of source alpha
    // `alpha`: the first round(alpha x n) of the pattern's n samples, alpha
    // clamped to [0, 1] (NaN covers none), without dithering.
    uint32_t AlphaCoverage(float alpha) const;

    // Stores the colour of render target `entry` (0-7) at pixel (x, y) of
    // the target: blended or combined by the logic operation with what
    // the pixel holds, channels whose writes are disabled kept. Pixels
    // outside the target are dropped. `second` is the second source colour
    // of a dual-source write, which the second-source blend factors read
    // (null: those factors are not modelled).
    std::string WriteColour(const AddressSpace& memory, const RenderTarget& target, uint32_t entry,
                            int32_t x, int32_t y, const float rgba[4],
                            const float* second = nullptr) const;
    // WriteColour's decisions for one target and entry made once, for
    // many pixels: a plain store (no blending, logic operation, write
    // disable or fast-cleared pixel: the encoded colour replaces the
    // pixel's bytes, in place where one object holds every row); the
    // general path otherwise.
    struct ColourTarget {
        RenderTarget target;
        uint32_t entry = 0;
        bool plain = false;
        bool clamp = false;       // the colour clamped to [0, 1] first
        bool alphaToOne = false;  // its alpha replaced by 1 first
        ColourEncoder encoder;
        uint8_t* rows = nullptr;  // the target's first byte in host memory, or null
    };
    ColourTarget PrepareColour(const AddressSpace& memory, const RenderTarget& target,
                               uint32_t entry) const;
    std::string WriteColour(const AddressSpace& memory, const ColourTarget& target, int32_t x,
                            int32_t y, const float rgba[4], const float* second = nullptr) const;

    // The coverage of the pixels of an antialiased line, which multiplies
    // the alpha of every colour its fragments write (and the alpha the
    // alpha test sees); empty, every pixel fully covered, for the other
    // primitives.
    void UseCoverage(std::unordered_map<uint64_t, float> coverage) {
        coverage_ = std::move(coverage);
    }
    static uint64_t CoverageKey(int32_t x, int32_t y) {
        return uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y);
    }
    float Coverage(int32_t x, int32_t y) const {
        if (coverage_.empty()) return 1.0f;
        const auto it = coverage_.find(CoverageKey(x, y));
        return it != coverage_.end() ? it->second : 0.0f;
    }

    // Clamps the window depth of the fragments tested from now on to
    // [lowest, highest] (the depth clamp that replaces depth clipping).
    void ClampDepth(float lowest, float highest) {
        clampDepth_ = true;
        depthRange_[0] = lowest;
        depthRange_[1] = highest;
    }

    // The fragments that passed every test so far.
    uint64_t Passed() const { return passed_; }

    // Takes the fast-clear state of the context's colour surfaces: a
    // pixel still cleared reads as the clear colour, and once written it
    // holds its own value.
    void UseFastClearState(std::unordered_map<uint64_t, std::vector<bool>>* cleared) {
        fastCleared_ = cleared;
    }

  private:
    // Places the depth buffer's drawn level and array element `element`.
    std::string PlaceDepthElement(uint32_t element);
    bool Multisampled() const { return perSample_ && pattern_.count > 1 && blendEntries_ != 0; }
    std::string StencilAndDepth(const AddressSpace& memory, int32_t x, int32_t y, float z,
                                bool front, bool depthClear, bool* passed, uint32_t sample,
                                int32_t stencilValue);
    SamplePattern pattern_;
    uint32_t sampleMask_ = ~0u;
    bool perSample_ = false;

    uint32_t depthStencil_[3] = {};
    uint32_t colourCalculator_[6] = {};
    uint32_t blend_[16] = {};
    uint32_t blendEntries_ = 0;  // entries read (1 or 8)
    DepthStencilBuffers buffers_;
    uint32_t depthLevel0_[2] = {};  // the depth buffer's level-0 width and height
    int32_t family_ = 0;
    uint64_t passed_ = 0;
    bool clampDepth_ = false;
    float depthRange_[2] = {};
    std::unordered_map<uint64_t, std::vector<bool>>* fastCleared_ = nullptr;
    std::unordered_map<uint64_t, float> coverage_;
    // The objects the depth and the stencil values were last found in,
    // forgotten by Load.
    KeptObject depthObject_, stencilObject_;
};

// Whether `incoming` passes against `stored` by a comparison code (the
// codes above).
bool PassesComparison(uint32_t function, double incoming, double stored);

// The window depth of pixel (x, y)'s centre in the triangle: linear in
// window space between the vertices' depths, over their places snapped as
// the rasterizer snaps them (SnappedPlane).
float PixelDepth(const WindowVertex triangle[3], int32_t x, int32_t y);
// The same at window position (px, py).
float DepthAt(const WindowVertex triangle[3], double px, double py);

// Whether the triangle's vertices wind as its front face: counter-clockwise
// in GL window space (y upwards) for `frontCounterClockwise`, the window
// vertices being in memory rows (y downwards).
bool IsFrontFacing(const WindowVertex triangle[3], bool frontCounterClockwise);

}  // namespace simgpu
