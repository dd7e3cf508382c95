#include "sim/gpu/output_merger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/gpu/sampler.h"
#include "sim/gpu/surface_records.h"

namespace simgpu {

namespace {

constexpr uint32_t kNullSurface = 7;

uint32_t Bits(uint32_t word, uint32_t low, uint32_t count) {
    return (word >> low) & ((1u << count) - 1);
}

uint8_t StencilOperation(uint32_t op, uint8_t value, uint8_t reference) {
    switch (op) {
        case 0:
            return value;
        case 1:
            return 0;
        case 2:
            return reference;
        case 3:
            return value == 0xFF ? value : static_cast<uint8_t>(value + 1);
        case 4:
            return value == 0 ? value : static_cast<uint8_t>(value - 1);
        case 5:
            return static_cast<uint8_t>(value + 1);
        case 6:
            return static_cast<uint8_t>(value - 1);
        default:
            return static_cast<uint8_t>(~value);
    }
}

// Whether a depth buffer's array elements lie the aligned level-0 height
// apart, rather than leaving room for the level-1 rows and twelve more
// alignment units. Families 9 and 10 always leave the room; from family 11
// a depth surface of one level is compact. The command names the level
// drawn, not the levels stored: a level above 0 says the surface has
// several, and level 0 is taken as a surface of one.
bool DepthArraySpacingIsCompact(int32_t family, uint32_t level) {
    return family >= 11 && level == 0;
}

// The depth buffer's bytes of one value, 0 for a format not modelled.
uint32_t DepthBytes(uint32_t format) {
    switch (format) {
        case 0:
        case 1:
        case 2:
        case 3:
            return 4;
        case 5:
            return 2;
        default:
            return 0;
    }
}

// A window depth in the depth buffer's encoding: normalised formats clamp
// to [0, 1] and round to the nearest code.
uint32_t EncodeDepth(uint32_t format, float z) {
    if (format <= 1) {
        uint32_t bits;
        std::memcpy(&bits, &z, 4);
        return bits;
    }
    const double largest = format == 5 ? 65535.0 : 16777215.0;
    const double clamped = std::isnan(z) ? 0.0 : std::clamp(double{z}, 0.0, 1.0);
    return static_cast<uint32_t>(std::lround(clamped * largest));
}

// Compares in the encoding's own order: floats as floats, codes as codes.
bool CompareDepth(uint32_t format, uint32_t function, uint32_t incoming, uint32_t stored) {
    if (format > 1) return PassesComparison(function, incoming, stored);
    float a, b;
    std::memcpy(&a, &incoming, 4);
    std::memcpy(&b, &stored, 4);
    return PassesComparison(function, a, b);
}

// One blend factor of channel c (3 alpha); false for a code not modelled.
// `s1` is the second source colour of a dual-source write, null without.
bool Factor(uint32_t code, uint32_t c, const float* s, const float* s1, const float* d,
            const float* k, float* out) {
    // Codes 1-10; 17 is zero and 18-21 and 23-26 one minus 2-5 and 7-10.
    // Codes 9 and 10 read the second source: its colour and its alpha.
    const float none = 0;
    const float direct[11] = {0,
                              1,
                              s[c],
                              s[3],
                              d[3],
                              d[c],
                              c == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]),
                              k[c],
                              k[3],
                              s1 != nullptr ? s1[c] : none,
                              s1 != nullptr ? s1[3] : none};
    const bool second = code == 9 || code == 10 || code == 25 || code == 26;
    if (second && s1 == nullptr) return false;
    if (code >= 1 && code <= 10) {
        *out = direct[code];
    } else if (code == 17) {
        *out = 0;
    } else if ((code >= 18 && code <= 21) || (code >= 23 && code <= 26)) {
        *out = 1.0f - direct[code - 16];
    } else {
        return false;
    }
    return true;
}

// The blend function's result; false for a code not modelled. Minimum and
// maximum take no factors.
bool Combine(uint32_t function, float s, float fs, float d, float fd, float* out) {
    const float results[5] = {s * fs + d * fd, s * fs - d * fd, d * fd - s * fs, std::min(s, d),
                              std::max(s, d)};
    if (function >= 5) return false;
    *out = results[function];
    return true;
}

// Byte offset of pixel (x, y) in a stencil buffer. The stencil-buffer
// command names no tiling: the buffer always has the stencil tile layout,
// each 8 x 8 block of pixels in 16 bytes of four rows (rows half as many,
// twice as wide): bits x2 and y2 pick the row, and the column interleaves
// the low bits of x and y. The kernel's tiling record cannot tell it (the
// stencil tiling mode of families 11 and 12 is recorded as untiled), so it
// is not consulted.
uint64_t StencilOffset(int32_t x, int32_t y, uint32_t pitch) {
    const auto px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(y);
    const uint32_t ox = px & 7, oy = py & 7;
    const uint32_t u =
        16 * (px >> 3) + 8 * ((oy >> 1) & 1) + 4 * ((ox >> 1) & 1) + 2 * (oy & 1) + (ox & 1);
    const uint32_t v = 4 * (py >> 3) + 2 * (oy >> 2) + (ox >> 2);
    return uint64_t(v) * pitch + u;
}

// Bytes from a stencil buffer's base to level `level` of a surface of
// level-0 size width x height. The levels lie as a 2D surface's (level 1
// below level 0, level 2 right of level 1, the others below level 2), each
// aligned to 8 x 8 pixels, in the stencil layout's rows of twice the width
// and half the height.
uint64_t StencilLevelOffset(uint32_t width, uint32_t height, uint32_t level, uint32_t pitch) {
    const auto aligned = [](uint32_t v) { return (std::max(v, 1u) + 7) / 8 * 8; };
    const uint64_t column = level >= 2 ? 2 * uint64_t{aligned(width >> 1)} : 0;
    uint64_t rows = 0;
    for (uint32_t j = 1; j <= level; ++j) {
        if (j != 2) rows += aligned(height >> (j - 1)) / 2;
    }
    return rows * pitch + column;
}

// Bytes between the array elements of a stencil buffer of level-0 height
// `height`: the aligned level-0 rows, and unless the spacing is compact the
// aligned level-1 rows and twelve alignment units more, halved by the
// stencil layout's rows of twice the width.
uint64_t StencilElementPitch(uint32_t height, bool compact, uint32_t pitch) {
    const auto aligned = [](uint32_t v) { return (std::max(v, 1u) + 7) / 8 * 8; };
    uint64_t rows = aligned(height);
    if (!compact) rows += aligned(height >> 1) + 12 * 8;
    return rows / 2 * pitch;
}

}  // namespace

std::string OutputMerger::PlaceDepthElement(uint32_t element) {
    buffers_.element = element;
    buffers_.levelOffset = 0;
    if (!buffers_.depth || (buffers_.level == 0 && element == 0)) return "";
    const uint32_t bytes = DepthBytes(buffers_.depthFormat);
    if (bytes == 0) return "depth format " + std::to_string(buffers_.depthFormat) + " not modelled";
    TextureSurface s;
    s.type = 1;
    s.format = bytes == 2 ? 0x10A : 0xD8;  // a colour format of the same size
    s.horizontalAlign = bytes == 2 ? 8 : 4;
    s.verticalAlign = 4;
    s.width = depthLevel0_[0];
    s.height = depthLevel0_[1];
    s.pitch = buffers_.depthPitch;
    s.levels = buffers_.level + 1;
    s.compactArraySpacing = DepthArraySpacingIsCompact(family_, buffers_.level);
    buffers_.levelOffset =
        buffers_.elementRows == 0
            ? TexelOffset(family_, s, buffers_.level, element, 0, 0)
            : TexelOffset(family_, s, buffers_.level, 0, 0, 0) +
                  uint64_t{element} * buffers_.elementRows * buffers_.depthPitch;
    return "";
}

std::string OutputMerger::DrawLayer(uint32_t layer) {
    const uint32_t element =
        buffers_.firstElement + (layer <= buffers_.viewExtent ? layer : 0);
    if (element == buffers_.element) return "";
    return PlaceDepthElement(element);
}

std::string OutputMerger::Load(const Pipelines& p) {
    depthObject_ = {};
    stencilObject_ = {};
    const auto command = [&](uint32_t key, size_t length) -> const std::vector<uint32_t>* {
        const auto it = p.context.commands.find(key);
        return it == p.context.commands.end() || it->second.size() != length ? nullptr
                                                                             : &it->second;
    };
    const auto block = [&](uint32_t key, void* out, uint64_t size, const char* what,
                           bool* found) -> std::string {
        *found = false;
        const std::vector<uint32_t>* c = command(key, 2);
        if (c == nullptr) return "";
        const uint64_t address = p.context.bases[2] + ((*c)[1] & ~0x3Fu);
        if (!p.memory.Read(address, out, size)) {
            return std::string(what) + " at " + Hex(address) + ", outside the batch's objects";
        }
        *found = true;
        return "";
    };
    bool found = false;
    fastCleared_ = &p.context.fastCleared;
    std::string fault =
        block(0x7825, depthStencil_, sizeof depthStencil_, "depth-stencil state", &found);
    if (fault.empty())
        fault = block(0x780E, colourCalculator_, sizeof colourCalculator_,
                      "colour-calculator state", &found);
    if (fault.empty()) {
        // Eight entries where the block holds them; a one-target block has
        // only the first.
        fault = block(0x7824, blend_, sizeof blend_, "blend state", &found);
        blendEntries_ = found ? 8 : 0;
        if (!fault.empty()) {
            fault = block(0x7824, blend_, 8, "blend state", &found);
            blendEntries_ = found ? 1 : 0;
        }
    }
    if (!fault.empty()) return fault;
    if (const std::vector<uint32_t>* d = command(0x7805, 7)) {
        const uint32_t dw1 = (*d)[1];
        buffers_.depth = (dw1 >> 29) != kNullSurface;
        buffers_.depthWrite = ((dw1 >> 28) & 1) != 0;
        buffers_.stencilWrite = ((dw1 >> 27) & 1) != 0;
        buffers_.depthFormat = Bits(dw1, 18, 3);
        buffers_.depthPitch = Bits(dw1, 0, 18) + 1;
        buffers_.depthBase = (*d)[2];
        buffers_.width = Bits((*d)[3], 4, 14) + 1;
        buffers_.height = Bits((*d)[3], 18, 14) + 1;
        // Dword 3 bits 0-3: the level drawn, dword 4 bits 10-20 the first
        // array element (an array layer or a cube face) and dword 6 bits
        // 21-31 the view extent, the elements past it that a primitive's
        // layer selects among. The width and height are level 0's; the
        // levels lie as a 2D surface's with the depth alignment of 4 x 4
        // texels (8 columns for 16-bit depths), the elements as
        // dword 6 bits 0-14 say (the rows from one to the next) or, where
        // they are 0, as DepthArraySpacingIsCompact says.
        depthLevel0_[0] = buffers_.width;
        depthLevel0_[1] = buffers_.height;
        family_ = p.device.family;
        buffers_.level = buffers_.depth ? Bits((*d)[3], 0, 4) : 0;
        buffers_.firstElement = buffers_.depth ? Bits((*d)[4], 10, 11) : 0;
        buffers_.viewExtent = buffers_.depth ? Bits((*d)[6], 21, 11) : 0;
        buffers_.elementRows = buffers_.depth ? Bits((*d)[6], 0, 15) : 0;
        buffers_.width = std::max(buffers_.width >> buffers_.level, 1u);
        buffers_.height = std::max(buffers_.height >> buffers_.level, 1u);
        const std::string placed = PlaceDepthElement(buffers_.firstElement);
        if (!placed.empty()) return placed;
    }
    // The stencil buffer command names no level: the depth buffer's level
    // field and level-0 size place the stencil level drawn too.
    buffers_.stencilLevelOffset = 0;
    buffers_.stencilElementPitch = 0;
    if (const std::vector<uint32_t>* s = command(0x7806, 3)) {
        buffers_.stencilPitch = Bits((*s)[1], 0, 17) + 1;
        buffers_.stencilBase = (*s)[2];
        if (const std::vector<uint32_t>* d = command(0x7805, 7); d != nullptr && buffers_.depth) {
            const uint32_t height = Bits((*d)[3], 18, 14) + 1;
            buffers_.stencilLevelOffset = StencilLevelOffset(
                Bits((*d)[3], 4, 14) + 1, height, buffers_.level, buffers_.stencilPitch);
            // A stencil buffer holds every level its level-0 size allows:
            // its elements lie the level-0 rows apart only where the layout
            // is compact for a single level (from family 11) and the size
            // allows no other, 1 x 1.
            const bool compact = family_ >= 11 && height == 1 && Bits((*d)[3], 4, 14) == 0;
            buffers_.stencilElementPitch =
                StencilElementPitch(height, compact, buffers_.stencilPitch);
        }
    }
    if (buffers_.depth) {
        fault = CheckSurfaceRecord(p.memory, SurfaceClass::kDepth, buffers_.depthBase, 0,
                                   buffers_.depthPitch);
    }
    if (fault.empty() && buffers_.stencilBase != 0) {
        fault = CheckSurfaceRecord(p.memory, SurfaceClass::kStencil, buffers_.stencilBase, 0,
                                   buffers_.stencilPitch);
    }
    if (const std::vector<uint32_t>* h = command(0x7807, 3); fault.empty() && h && (*h)[2] != 0)
        fault =
            CheckSurfaceRecord(p.memory, SurfaceClass::kHiZ, (*h)[2], 0, Bits((*h)[1], 0, 17) + 1);
    if (!fault.empty()) return fault;
    if (const std::vector<uint32_t>* c = command(0x7804, 3)) {
        buffers_.clearValue = (*c)[1];
        buffers_.clearValid = ((*c)[2] & 1) != 0;
    }
    return "";
}

uint32_t OutputMerger::AlphaCoverage(float alpha) const {
    if (!(alpha > 0.0f)) return 0;
    const uint32_t n = pattern_.count;
    const auto covered = static_cast<uint32_t>(std::lround(std::min(alpha, 1.0f) * float(n)));
    return covered >= 32 ? ~0u : (1u << covered) - 1;
}

bool OutputMerger::WritesDepthOrStencil() const {
    const bool depth = buffers_.depth && buffers_.depthWrite && ((depthStencil_[2] >> 26) & 1);
    const bool stencil = buffers_.stencilBase != 0 && buffers_.stencilWrite &&
                         (depthStencil_[0] >> 31) && ((depthStencil_[0] >> 18) & 1);
    return depth || stencil;
}

std::string OutputMerger::Test(const AddressSpace& memory, int32_t x, int32_t y, float z,
                               bool front, float alpha, bool depthClear, bool* passed,
                               uint32_t sample, int32_t stencilValue) {
    *passed = false;
    if (!std::isnan(alpha) && blendEntries_ != 0 && ((blend_[1] >> 16) & 1)) {
        float reference;
        std::memcpy(&reference, &colourCalculator_[1], 4);
        if (!PassesComparison(Bits(blend_[1], 13, 3), alpha, reference)) return "";
    }
    if (clampDepth_ && !std::isnan(z)) z = std::clamp(z, depthRange_[0], depthRange_[1]);
    const std::string fault =
        StencilAndDepth(memory, x, y, z, front, depthClear, passed, sample, stencilValue);
    if (*passed) ++passed_;
    return fault;
}

bool OutputMerger::TestsNothing() const {
    const bool alphaTest = blendEntries_ != 0 && ((blend_[1] >> 16) & 1);
    const bool stencilTest = (depthStencil_[0] >> 31) != 0 && buffers_.stencilBase != 0;
    const uint32_t ds2 = depthStencil_[2];
    const bool touchesDepth =
        buffers_.depth && ((ds2 >> 31) != 0 || (((ds2 >> 26) & 1) != 0 && buffers_.depthWrite));
    return !alphaTest && !stencilTest && !touchesDepth;
}

std::string OutputMerger::StencilAndDepth(const AddressSpace& memory, int32_t x, int32_t y, float z,
                                          bool front, bool depthClear, bool* passed,
                                          uint32_t sample, int32_t stencilValue) {
    const uint32_t ds0 = depthStencil_[0], ds1 = depthStencil_[1], ds2 = depthStencil_[2];
    const bool stencilTest = (ds0 >> 31) != 0 && buffers_.stencilBase != 0;
    const bool depthTest = (ds2 >> 31) != 0;
    const bool depthWrite = ((ds2 >> 26) & 1) != 0 && buffers_.depthWrite;
    const bool touchesDepth = buffers_.depth && (depthTest || depthWrite);
    if (touchesDepth &&
        (x < 0 || y < 0 || uint32_t(x) >= buffers_.width || uint32_t(y) >= buffers_.height)) {
        return "";  // outside the depth buffer
    }
    // The face's stencil fields: the back's only with two-sided stencil.
    const bool back = !front && ((ds0 >> 15) & 1);
    const uint32_t function = Bits(ds0, back ? 12 : 28, 3);
    const uint32_t fail = Bits(ds0, back ? 9 : 25, 3), depthFail = Bits(ds0, back ? 6 : 22, 3),
                   pass = Bits(ds0, back ? 3 : 19, 3);
    // A stencil value the fragment sends replaces the state's reference.
    const auto reference =
        stencilValue >= 0 ? static_cast<uint8_t>(stencilValue)
                          : static_cast<uint8_t>(Bits(colourCalculator_[0], back ? 16 : 24, 8));
    const auto valueMask = static_cast<uint8_t>(Bits(ds1, back ? 8 : 24, 8));
    const auto writeMask = static_cast<uint8_t>(Bits(ds1, back ? 0 : 16, 8));
    // The sample's place in the interleaved buffers.
    if (pattern_.count > 1) InterleavedSamplePlace(pattern_.count, sample, &x, &y);
    const uint64_t stencilAddress = buffers_.stencilBase + buffers_.stencilLevelOffset +
                                    buffers_.element * buffers_.stencilElementPitch +
                                    StencilOffset(x, y, buffers_.stencilPitch);
    uint8_t stencil = 0;
    uint8_t* const stencilBytes =
        stencilTest ? stencilObject_.Resolve(memory, stencilAddress, 1) : nullptr;
    if (stencilTest && stencilBytes == nullptr) {
        return "stencil read at " + Hex(stencilAddress) + ", outside the batch's objects";
    }
    if (stencilTest) stencil = *stencilBytes;
    const bool stencilWrite = stencilTest && ((ds0 >> 18) & 1) && buffers_.stencilWrite;
    const auto stencilOp = [&](uint32_t op) -> std::string {
        if (!stencilWrite) return "";
        const uint8_t value = StencilOperation(op, stencil, reference);
        *stencilBytes = static_cast<uint8_t>((stencil & ~writeMask) | (value & writeMask));
        return "";
    };
    if (stencilTest &&
        !PassesComparison(function, uint8_t(reference & valueMask), uint8_t(stencil & valueMask))) {
        return stencilOp(fail);
    }
    const uint32_t format = buffers_.depthFormat;
    const uint32_t bytes = DepthBytes(format);
    if (touchesDepth && bytes == 0)
        return "depth format " + std::to_string(format) + " not modelled";
    const uint64_t depthAddress = buffers_.depthBase + buffers_.levelOffset +
                                  uint64_t(y) * buffers_.depthPitch + uint64_t(x) * bytes;
    uint32_t incoming = 0;
    if (touchesDepth) {
        if (depthClear && !buffers_.clearValid) return "depth clear without a valid clear value";
        incoming = depthClear ? buffers_.clearValue : EncodeDepth(format, z);
        if (format == 2 || format == 3) incoming &= 0xFFFFFF;
    }
    uint8_t* const depthBytes =
        buffers_.depth && (depthTest || depthWrite)
            ? depthObject_.Resolve(memory, depthAddress, bytes)
            : nullptr;
    if (depthTest && buffers_.depth) {
        uint32_t stored = 0;
        if (depthBytes == nullptr) {
            return "depth read at " + Hex(depthAddress) + ", outside the batch's objects";
        }
        std::memcpy(&stored, depthBytes, bytes);
        if (format == 2 || format == 3) stored &= 0xFFFFFF;
        if (!CompareDepth(format, Bits(ds2, 27, 3), incoming, stored)) return stencilOp(depthFail);
    }
    if (depthWrite && buffers_.depth) {
        if (depthBytes == nullptr)
            return "depth write at " + Hex(depthAddress) + ", outside the batch's objects";
        std::memcpy(depthBytes, &incoming, bytes);
    }
    *passed = true;
    return stencilOp(pass);
}

OutputMerger::ColourTarget OutputMerger::PrepareColour(const AddressSpace& memory,
                                                       const RenderTarget& target,
                                                       uint32_t entry) const {
    ColourTarget t;
    t.target = target;
    t.entry = entry;
    t.encoder = ColourEncoder(target.format);
    const uint32_t bytes = t.encoder.Bytes();
    if (bytes == 0) return t;
    if (entry >= blendEntries_) {
        // Without blend entries the colour is stored as it is (WritePixel).
        if (blendEntries_ != 0) return t;
    } else {
        const uint32_t dw0 = blend_[2 * entry], dw1 = blend_[2 * entry + 1];
        const uint32_t range = Bits(dw1, 2, 2);
        if ((dw0 >> 31) != 0 || ((dw1 >> 22) & 1) != 0 || Bits(dw1, 24, 4) != 0 ||
            (range != 0 && range != 2)) {
            return t;
        }
        if (fastCleared_ != nullptr && fastCleared_->count(target.base) != 0) return t;
        t.clamp = range == 0 && !ChannelsOf(target.format).integer;
        t.alphaToOne = AlphaToOne();
    }
    t.plain = true;
    if (target.width != 0 && target.height != 0) {
        const uint64_t extent =
            uint64_t{target.height - 1} * target.pitch + uint64_t{target.width} * bytes;
        t.rows = memory.Resolve(target.base, extent);
    }
    return t;
}

std::string OutputMerger::WriteColour(const AddressSpace& memory, const ColourTarget& t, int32_t x,
                                      int32_t y, const float rgba[4], const float* second) const {
    if (!t.plain) return WriteColour(memory, t.target, t.entry, x, y, rgba, second);
    const RenderTarget& target = t.target;
    if (x < 0 || y < 0 || uint32_t(x) >= target.width || uint32_t(y) >= target.height) return "";
    float colour[4];
    std::memcpy(colour, rgba, sizeof colour);
    if (t.alphaToOne) colour[3] = 1.0f;
    if (t.clamp)
        for (float& c : colour) c = std::clamp(c, 0.0f, 1.0f);
    const uint32_t bytes = t.encoder.Bytes();
    const uint64_t offset = uint64_t(y) * target.pitch + uint64_t(x) * bytes;
    if (t.rows != nullptr) {
        t.encoder.Encode(colour, t.rows + offset);
        return "";
    }
    uint8_t out[16];
    t.encoder.Encode(colour, out);
    if (!memory.Write(target.base + offset, out, bytes)) {
        return "render-target write to " + Hex(target.base + offset) +
               ", outside the batch's objects";
    }
    return "";
}

std::string OutputMerger::WriteColour(const AddressSpace& memory, const RenderTarget& target,
                                      uint32_t entry, int32_t x, int32_t y, const float rgba[4],
                                      const float* second) const {
    const ChannelLayout layout = ChannelsOf(target.format);
    const uint32_t bytes = layout.bytes;
    if (bytes == 0) return "render-target format " + Hex(target.format) + " not modelled";
    if (x < 0 || y < 0 || uint32_t(x) >= target.width || uint32_t(y) >= target.height) return "";
    if (entry >= blendEntries_) {
        // Without its blend entry the target takes the colour as it is.
        if (blendEntries_ != 0)
            return "no blend state entry for render target " + std::to_string(entry);
        return WritePixel(memory, target, x, y, rgba);
    }
    const uint32_t dw0 = blend_[2 * entry], dw1 = blend_[2 * entry + 1];
    // Only the entries of the targets written count: a one-target upload
    // leaves whatever follows it in the heap where the others would lie.
    const uint64_t address = PixelAddress(target, x, y);
    uint8_t old[16] = {}, out[16] = {};
    const bool blending = (dw0 >> 31) != 0, logic = ((dw1 >> 22) & 1) != 0;
    const bool masked = Bits(dw1, 24, 4) != 0;
    if ((blending || logic || masked) && !memory.Read(address, old, bytes)) {
        return "render-target read at " + Hex(address) + ", outside the batch's objects";
    }
    // A pixel a fast clear left unresolved holds the clear colour.
    std::vector<bool>* cleared = nullptr;
    if (fastCleared_ != nullptr) {
        const auto it = fastCleared_->find(target.base);
        const size_t at = size_t(y) * target.width + size_t(x);
        if (it != fastCleared_->end() && at < it->second.size() && it->second[at]) {
            cleared = &it->second;
            const float c = 1.0f;
            const float clear[4] = {
                (target.clearColour & 8) ? c : 0, (target.clearColour & 4) ? c : 0,
                (target.clearColour & 2) ? c : 0, (target.clearColour & 1) ? c : 0};
            EncodeColour(target.format, clear, old);
        }
    }
    // Clamp range 0 bounds the colour a target that is not integer takes
    // to [0, 1], after blending; range 2 leaves it to the format.
    const uint32_t range = Bits(dw1, 2, 2);
    if (range != 0 && range != 2)
        return "colour clamp range " + std::to_string(range) + " not modelled";
    float colour[4];
    std::memcpy(colour, rgba, sizeof colour);
    // Alpha to one replaces every alpha of a target's colours with 1 before
    // blending (the second source's of dual-source blending too).
    if (AlphaToOne()) colour[3] = 1.0f;
    if (blending && !logic) {
        float s[4], s1[4], d[4], k[4];
        DecodeColour(target.format, old, d);
        std::memcpy(k, &colourCalculator_[2], sizeof k);
        // Fixed-point targets blend source and constant colours clamped to
        // their range: [0, 1] unsigned, [-1, 1] signed.
        const bool fixed = layout.normalised || layout.signedNormalised;
        const float low = layout.signedNormalised ? -1.0f : 0.0f;
        for (uint32_t c = 0; c < 4; ++c) {
            s[c] = fixed ? std::clamp(colour[c], low, 1.0f) : colour[c];
            if (second != nullptr) s1[c] = fixed ? std::clamp(second[c], low, 1.0f) : second[c];
            if (fixed) k[c] = std::clamp(k[c], low, 1.0f);
        }
        if (second != nullptr && AlphaToOne()) s1[3] = 1.0f;
        const float* secondSource = second != nullptr ? s1 : nullptr;
        const bool separate = ((dw0 >> 30) & 1) != 0;
        for (uint32_t c = 0; c < 4; ++c) {
            const bool alpha = c == 3 && separate;
            const uint32_t function = alpha ? Bits(dw0, 26, 3) : Bits(dw0, 11, 3);
            const uint32_t source = alpha ? Bits(dw0, 20, 5) : Bits(dw0, 5, 5);
            const uint32_t destination = alpha ? Bits(dw0, 15, 5) : Bits(dw0, 0, 5);
            float fs = 1, fd = 1;
            if (function <= 2 && (!Factor(source, c, s, secondSource, d, k, &fs) ||
                                  !Factor(destination, c, s, secondSource, d, k, &fd))) {
                return "blend factors " + std::to_string(source) + " and " +
                       std::to_string(destination) + " not modelled";
            }
            if (!Combine(function, s[c], fs, d[c], fd, &colour[c])) {
                return "blend function " + std::to_string(function) + " not modelled";
            }
        }
    }
    if (range == 0 && !layout.integer)
        for (float& c : colour) c = std::clamp(c, 0.0f, 1.0f);
    if (!EncodeColour(target.format, colour, out)) {
        return "render-target format " + Hex(target.format) + " not modelled";
    }
    if (logic) {
        const uint32_t h = Bits(dw1, 18, 4);
        for (uint32_t b = 0; b < bytes; ++b) {
            const uint8_t sb = out[b], db = old[b];
            uint8_t r = 0;
            for (uint32_t sd = 0; sd < 4; ++sd) {
                if (((h >> sd) & 1) == 0) continue;
                const auto sBits = static_cast<uint8_t>((sd & 2) ? sb : ~sb);
                const auto dBits = static_cast<uint8_t>((sd & 1) ? db : ~db);
                r = static_cast<uint8_t>(r | (sBits & dBits));
            }
            out[b] = r;
        }
    }
    // Write disables: bit 24 blue, 25 green, 26 red, 27 alpha; the bits of
    // a disabled channel keep what the pixel holds.
    static constexpr uint32_t kDisableBit[4] = {26, 25, 24, 27};
    for (uint32_t c = 0; c < 4; ++c) {
        if (((dw1 >> kDisableBit[c]) & 1) == 0) continue;
        const ChannelLayout::Field& f = layout.field[c];
        for (uint32_t b = f.low; b < f.low + f.bits; ++b) {
            const auto bit = static_cast<uint8_t>(1u << (b % 8));
            out[b / 8] = static_cast<uint8_t>((out[b / 8] & ~bit) | (old[b / 8] & bit));
        }
    }
    if (!memory.Write(address, out, bytes)) {
        return "render-target write to " + Hex(address) + ", outside the batch's objects";
    }
    if (cleared != nullptr) (*cleared)[size_t(y) * target.width + size_t(x)] = false;
    return "";
}

bool PassesComparison(uint32_t function, double incoming, double stored) {
    switch (function) {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return incoming < stored;
        case 3:
            return incoming == stored;
        case 4:
            return incoming <= stored;
        case 5:
            return incoming > stored;
        case 6:
            return incoming != stored;
        default:
            return incoming >= stored;
    }
}

float PixelDepth(const WindowVertex t[3], int32_t x, int32_t y) {
    return DepthAt(t, x + 0.5, y + 0.5);
}

float DepthAt(const WindowVertex t[3], double px, double py) {
    // The plane through the snapped places, as the payload's depth.
    return SnappedPlane(t).Depth(px, py);
}

bool IsFrontFacing(const WindowVertex t[3], bool frontCounterClockwise) {
    const double area = (double{t[1].x} - t[0].x) * (double{t[2].y} - t[0].y) -
                        (double{t[1].y} - t[0].y) * (double{t[2].x} - t[0].x);
    return (area > 0) == frontCounterClockwise;
}

}  // namespace simgpu
