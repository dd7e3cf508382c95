#include "os/surface_layout_functions.h"

#include <algorithm>

#include "os/hardware_info.h"

namespace {


uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return b == 0 ? a : (a + b - 1) / b;
}

// The level arithmetic of one description: alignments, interleave factor and
// the per-format reductions.
struct LevelMath {
    explicit LevelMath(const SurfaceDescription& d)
        : ha(d.horizontalAlignment),
          va(d.verticalAlignment),
          samples(d.A(3) || d.A(23) ? d.sampleCount : 1),
          compressed(IsCompressedFormat(d.format)),
          stencil(d.A(23)) {
        const FormatBlockSize block = GetFormatBlockSize(d.format);
        bw = block.width ? block.width : 1;
        bh = block.height ? block.height : 1;
    }

    uint32_t AW(uint32_t w) const { return AlignLevelWidth(w, ha, samples); }
    uint32_t AH(uint32_t h) const { return AlignLevelHeight(h, va, samples); }
    uint32_t ReduceH(uint64_t h) const {
        return static_cast<uint32_t>(compressed ? h / bh : stencil ? h / 2 : h);
    }
    uint32_t ReduceW(uint64_t w) const {
        return static_cast<uint32_t>(compressed ? w / bw : stencil ? w * 2 : w);
    }

    uint32_t ha;
    uint32_t va;
    uint32_t samples;
    bool compressed;
    bool stencil;
    uint32_t bw = 1;
    uint32_t bh = 1;
};

uint32_t Shift(uint32_t v, uint32_t by) {
    return by < 32 ? v >> by : 0;
}

bool Interleaved(const SurfaceDescription& d) {
    return d.A(3) || d.A(23);
}

uint64_t SliceCount(const SurfaceDescription& d, bool volumeSlices) {
    uint64_t n = std::max<uint32_t>(d.arraySize, 1);
    if (d.resourceType == 4) n *= 6;
    if (volumeSlices && d.resourceType == 3) n *= d.depth;
    if (!Interleaved(d)) n *= d.sampleCount;
    return n;
}

// Level widths of the widest of level 0 and levels 1 + 2 side by side.
uint64_t MipChainWidth(const SurfaceDescription& d, const LevelMath& m) {
    uint64_t w = m.AW(d.width);
    if (d.highestMipLevel > 1) {
        w = std::max<uint64_t>(w, uint64_t{m.AW(d.width >> 1)} + m.AW(d.width >> 2));
    }
    return w;
}

// Rows ending a padded-row or 48/96-bit surface so that reads past the last
// element stay inside the allocation.
uint64_t PaddedRows(const SurfaceDescription& d, uint64_t rows, uint64_t pitch) {
    if (IsPaddedRowFormat(d.format) || d.bitsPerElement == 96 || d.bitsPerElement == 48) {
        rows += CeilDiv(16, pitch == 0 ? 16 : pitch) + 1;
    }
    return rows;
}

void MarkTwoColumnArrangement(SurfaceDescription& d) {
    d.flagsB |= SurfaceFlag(11);
    d.flagsB &= ~SurfaceFlag(13);
}

void SetLevelOffsets(SurfaceDescription& d) {
    for (uint32_t level = 0; level <= d.highestMipLevel && level < 15; ++level) {
        d.offsets[level + 1] = MipLevelOffset(d, level);
    }
}

void SetArrayPitch(SurfaceDescription& d, uint64_t bytes) {
    d.arrayPitchBytes = static_cast<uint32_t>(bytes);
    d.offsets[0] = d.arrayPitchBytes;
}

// Control-surface width divisor of the ratio bits by bits per element.
uint32_t ControlWidthDivisor(const SurfaceDescription& d, bool allowX) {
    if (!d.A(1)) return 1;
    const uint32_t b = d.bitsPerElement;
    if (d.A(33)) return b == 64 ? 4 : b == 128 ? 2 : b == 32 ? 8 : 1;
    if (allowX && d.A(32)) return b == 64 ? 8 : b == 128 ? 4 : b == 32 ? 16 : 1;
    return 1;
}

uint32_t ControlRowDivisor(const SurfaceDescription& d) {
    if (!d.A(1)) return 1;
    return d.A(33) ? 32 : d.A(32) ? 16 : 1;
}

// Rows of one slice of a family-12 layout before the per-format reduction.
uint64_t SliceRows12(const SurfaceDescription& d, const LevelMath& m, uint32_t unit) {
    uint64_t base = m.AH(d.height);
    if (d.highestMipLevel != 0) base += 12ull * m.va + m.AH(d.height >> 1);
    return AlignUp(base, unit);
}

uint32_t Unit12(const SurfaceDescription& d, const HardwareInfo& info, const LevelMath& m) {
    const bool tiled = d.tile.size != 0;
    if ((d.resourceType == 3 && tiled) || (d.A(19) && info.features.Test(79, 2))) {
        return d.tile.height;
    }
    return m.va;
}

uint64_t ReduceSliceRows12(const SurfaceDescription& d, const LevelMath& m, uint64_t q) {
    if (m.compressed) {
        q /= m.bh;
        if (d.resourceType == 3 && d.tile.size != 0) q = AlignUp(q, d.tile.height);
    } else if (m.stencil) {
        q /= 2;
    } else if (d.A(1) && d.A(33)) {
        q /= 16;
    }
    return q;
}

uint64_t PitchFromBytes(uint64_t bytes, const SurfaceLimits& L) {
    return AlignUp(std::max<uint64_t>(bytes, L.minPitch), L.linearPitchAlignment);
}

uint64_t PitchFromWidth(const SurfaceDescription& d, uint64_t w, const SurfaceLimits& L) {
    return PitchFromBytes(w * d.bitsPerElement / 8, L);
}

// Tile the tiling bits ask for: Y (bit 24, or bit 22 where yFrom22), X (bit
// 23), or none.
const TileDescriptor* FlagTile(const SurfaceDescription& d, const HardwareInfo& info,
                               bool yFrom22) {
    if (d.B(24) || (yFrom22 && d.B(22))) return &info.yTile;
    if (d.B(23)) return &info.xTile;
    return nullptr;
}

const TileDescriptor* ResolvedTile(const SurfaceDescription& d) {
    return d.tile.size != 0 ? &d.tile : nullptr;
}

// The finish the layouts share: rows and pitch aligned to the tile, rows
// padded past the last element, pitch and size fixed, then the array pitch
// and level offsets.
int FinishLayout(SurfaceDescription& d, uint64_t rows, uint64_t pitch, const TileDescriptor* tile,
                 const SurfaceLimits& L, void (*setOffsets)(SurfaceDescription&)) {
    if (tile != nullptr) {
        rows = AlignUp(rows, tile->height);
        pitch = AlignUp(pitch, tile->width);
    }
    rows = PaddedRows(d, rows, pitch);
    if (const int result = FinalizePitchAndSize(d, pitch, AlignUp(rows, 2), L)) return result;
    setOffsets(d);
    return 0;
}

uint32_t PlaneHeight16(uint32_t h, uint32_t divisor) {
    return AlignUp(CeilDiv(h, divisor), 16);
}

}  // namespace

uint32_t AlignLevelWidth(uint32_t w, uint32_t ha, uint32_t samples) {
    uint64_t x = w;
    if (samples == 2 || samples == 4) x = 4 * CeilDiv(std::max<uint32_t>(w, 1), 2);
    if (samples == 8 || samples == 16) x = 8 * CeilDiv(std::max<uint32_t>(w, 1), 2);
    return static_cast<uint32_t>(AlignUp(std::max<uint64_t>(x, ha), ha));
}

uint32_t AlignLevelHeight(uint32_t h, uint32_t va, uint32_t samples) {
    uint64_t x = h;
    if (samples == 4 || samples == 8) x = 4 * CeilDiv(std::max<uint32_t>(h, 1), 2);
    if (samples == 16) x = 8 * CeilDiv(std::max<uint32_t>(h, 1), 2);
    return static_cast<uint32_t>(AlignUp(std::max<uint64_t>(x, va), va));
}

uint32_t MipLevelOffset(const SurfaceDescription& d, uint32_t level) {
    if (level == 0) return 0;
    const LevelMath m(d);
    uint64_t x = 0;
    if (level >= 2) x = uint64_t{m.ReduceW(m.AW(d.width >> 1))} * d.bitsPerElement / 8;
    uint64_t y = 0;
    for (uint32_t j = 1; j <= level; ++j) {
        if (j == 2) continue;
        y += m.ReduceH(m.AH(Shift(d.height, j - 1)));
    }
    return static_cast<uint32_t>(x + y * d.pitch);
}

uint32_t SliceHeightWithMips(const SurfaceDescription& d, uint32_t h, uint32_t top,
                             bool compressed) {
    LevelMath m(d);
    m.compressed = compressed;
    const uint32_t e = m.ReduceH(m.AH(h));
    if (top == 0) return e;
    const uint64_t t1 = m.ReduceH(m.AH(h >> 1));
    uint64_t s = 0;
    for (uint32_t i = 2; i <= top; ++i) s += m.ReduceH(m.AH(Shift(h, i)));
    return static_cast<uint32_t>(AlignUp(e + std::max(t1, s), m.va));
}

uint64_t Volume3DRows(uint32_t h, uint32_t va, uint32_t depth, uint32_t top, bool compressed,
                      bool stencilStyle) {
    uint64_t rows = 0;
    for (uint32_t i = 0; i <= top && i < 32; ++i) {
        uint64_t r = AlignUp(std::max<uint32_t>(h >> i, va), va);
        if (compressed) {
            r = va ? r / va : r;
        } else if (stencilStyle) {
            r /= 2;
        }
        rows += r * CeilDiv(std::max<uint32_t>(depth >> i, 1), uint64_t{1} << i);
    }
    return rows;
}

int LayoutSurface9(SurfaceDescription& d, const SurfaceLimits& L) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    if (d.sampleCount == 0) d.sampleCount = 1;
    const LevelMath m(d);
    const uint32_t top = d.highestMipLevel;
    const uint64_t n = SliceCount(d, false);

    uint64_t rows;
    if (n < 2) {
        rows = SliceHeightWithMips(d, d.height, top, m.compressed);
    } else {
        uint64_t q = m.AH(d.height);
        if (top != 0 || d.A(3) || d.A(6) || d.A(23)) {
            q += m.AH(d.height >> 1) + 12ull * m.va;
        } else {
            d.compactArraySpacing = 1;
        }
        rows = n * m.ReduceH(q);
    }
    const uint64_t w = m.ReduceW(MipChainWidth(d, m));

    ResolveTiling(d);
    MarkTwoColumnArrangement(d);
    return FinishLayout(d, rows, PitchFromWidth(d, w, L), FlagTile(d, *info, false), L,
                        SetArrayPitchAndOffsets9);
}

void SetArrayPitchAndOffsets9(SurfaceDescription& d) {
    const LevelMath m(d);
    uint64_t a = 0;
    if (d.arraySize > 1 || d.resourceType == 4) {
        a = m.AH(d.height);
        if (!d.compactArraySpacing) a += m.AH(d.height >> 1) + 12ull * m.va;
        a = m.ReduceH(a);
        if (d.sampleCount > 1 && !Interleaved(d)) a *= d.sampleCount;
        a *= d.pitch;
    }
    SetArrayPitch(d, a);
    SetLevelOffsets(d);
}

int LayoutSurface11(SurfaceDescription& d, const SurfaceLimits& L) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    if (d.sampleCount == 0) d.sampleCount = 1;
    ResolveTiling(d);
    const LevelMath m(d);
    const uint32_t top = d.highestMipLevel;
    const uint64_t n = SliceCount(d, false);

    uint64_t rows;
    if (n < 2) {
        d.arrayPitchRows = 0;
        rows = SliceHeightWithMips(d, d.height, top, m.compressed);
    } else {
        uint64_t u = m.AH(d.height);
        if (top != 0) u += 12ull * m.va + m.AH(d.height >> 1);
        if (d.A(19) && info->features.Test(79, 2)) u = AlignUp(u, d.tile.height);
        if (m.compressed) {
            if (m.bh % 4 != 0) u = AlignUp(u, (m.bh % 2 ? 4 : 2) * uint64_t{m.bh});
            d.arrayPitchRows = static_cast<uint32_t>(u);
            u /= m.bh;
        } else {
            d.arrayPitchRows = static_cast<uint32_t>(u);
            if (m.stencil) u /= 2;
            u /= ControlRowDivisor(d);
        }
        rows = n * u;
    }
    uint64_t w = m.ReduceW(MipChainWidth(d, m));
    if (!m.compressed && !m.stencil) w /= ControlWidthDivisor(d, true);

    MarkTwoColumnArrangement(d);
    return FinishLayout(d, rows, PitchFromWidth(d, w, L), ResolvedTile(d), L,
                        SetArrayPitchAndOffsets11);
}

void SetArrayPitchAndOffsets11(SurfaceDescription& d) {
    const LevelMath m(d);
    uint64_t a = 0;
    if (d.arraySize > 1 || d.resourceType == 4) {
        a = d.arrayPitchRows;
        if (m.compressed) {
            a = m.va ? a / m.va : a;
        } else if (m.stencil) {
            a /= 2;
        } else {
            a /= ControlRowDivisor(d);
        }
        a *= d.pitch;
    }
    SetArrayPitch(d, a);
    SetLevelOffsets(d);
}

int LayoutSurface12(SurfaceDescription& d, const SurfaceLimits& L) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    if (d.sampleCount == 0) d.sampleCount = 1;
    const uint64_t n = SliceCount(d, true);
    ResolveTiling(d);
    const LevelMath m(d);

    uint64_t rows;
    if (n < 2) {
        d.arrayPitchRows = 0;
        rows = SliceHeightWithMips(d, d.height, d.highestMipLevel, m.compressed);
    } else {
        const uint64_t q = SliceRows12(d, m, Unit12(d, *info, m));
        d.arrayPitchRows = static_cast<uint32_t>(q);
        rows = n * ReduceSliceRows12(d, m, q);
    }
    uint64_t w = m.ReduceW(MipChainWidth(d, m));
    if (!m.compressed && !m.stencil) w /= ControlWidthDivisor(d, false);

    MarkTwoColumnArrangement(d);
    return FinishLayout(d, rows, PitchFromWidth(d, w, L), ResolvedTile(d), L,
                        SetArrayPitchAndOffsets12);
}

void SetArrayPitchAndOffsets12(SurfaceDescription& d) {
    const HardwareInfo* info = GetHardwareInfo();
    const LevelMath m(d);
    uint64_t a = 0;
    if (info && (d.arraySize > 1 || d.resourceType == 3 || d.resourceType == 4)) {
        const uint64_t q = SliceRows12(d, m, Unit12(d, *info, m));
        a = ReduceSliceRows12(d, m, q) * d.pitch;
    }
    SetArrayPitch(d, a);
    SetLevelOffsets(d);
}

int Layout1D12(SurfaceDescription& d, const SurfaceLimits& L) {
    const LevelMath m(d);
    const uint64_t slices = std::max<uint32_t>(d.arraySize, 1);
    const uint64_t bytesPerElement = d.bitsPerElement / 8;
    uint64_t total = m.AW(d.width);
    for (uint32_t level = 1; level <= d.highestMipLevel; ++level) {
        total += m.AW(static_cast<uint32_t>(std::min<uint64_t>(total >> 1, UINT32_MAX)));
    }
    d.pitch = 0;
    const uint64_t elements = AlignUp(slices > 1 ? total : 0, m.ha);
    const uint64_t size = AlignUp(total * bytesPerElement * slices, 4096);
    if (size > kMaxSurfaceSize) return 1;
    d.size = static_cast<uint32_t>(size);
    d.arrayPitchRows = static_cast<uint32_t>(elements);
    SetArrayPitch(d, elements * bytesPerElement);
    uint64_t offset = 0;
    for (uint32_t level = 0; level <= d.highestMipLevel && level < 15; ++level) {
        d.offsets[level + 1] = static_cast<uint32_t>(offset * bytesPerElement);
        offset += m.AW(d.width >> level);
    }
    return ComputeBaseAlignment(d, L) ? 0 : 1;
}

int LayoutVolume3D(SurfaceDescription& d, const SurfaceLimits& L) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    const LevelMath m(d);
    const uint32_t top = d.highestMipLevel;
    const uint64_t b = d.bitsPerElement;

    uint64_t widest = 0;
    for (uint32_t i = 0; i <= top && i < 32; ++i) {
        const uint64_t wi =
            i == 0 ? AlignUp(d.width, m.ha) : AlignUp(std::max<uint32_t>(d.width >> i, 1), m.ha);
        const uint64_t ti =
            std::min<uint64_t>(std::max<uint32_t>(d.depth >> i, 1), uint64_t{1} << i);
        uint64_t row;
        if (m.compressed) {
            row = (m.ha ? wi / m.ha : wi) * b * ti / 8;
        } else if (m.stencil) {
            row = wi * b * 2 * ti / 8;
        } else {
            row = wi * b * ti / 8;
        }
        widest = std::max(widest, row);
    }
    const uint64_t rows = Volume3DRows(d.height, m.va, d.depth, top, m.compressed, m.stencil);

    ResolveTiling(d);
    return FinishLayout(d, rows, PitchFromBytes(widest, L), FlagTile(d, *info, true), L,
                        SetVolume3DOffsets);
}

void SetVolume3DOffsets(SurfaceDescription& d) {
    const LevelMath m(d);
    const uint64_t pitch = d.pitch;
    auto levelRows = [&](uint32_t i) -> uint64_t {
        uint64_t r = AlignUp(std::max<uint32_t>(d.height >> i, m.va), m.va);
        if (m.compressed) return m.va ? r / m.va : r;
        return m.stencil ? r / 2 : r;
    };
    d.arrayPitchBytes = static_cast<uint32_t>(levelRows(0) * pitch);
    uint64_t rowsBefore = 0;
    for (uint32_t i = 0; i <= d.highestMipLevel && i < 16; ++i) {
        d.offsets[i] = static_cast<uint32_t>(pitch * rowsBefore);
        rowsBefore += levelRows(i) * CeilDiv(std::max<uint32_t>(d.depth >> i, 1), uint64_t{1} << i);
    }
}

int LayoutPlanarSurface(SurfaceDescription& d, const SurfaceLimits& limits) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    SurfaceLimits L = limits;
    const uint64_t T = info->planarRowAlignment;
    const uint64_t rb = uint64_t{d.bitsPerElement} * d.width / 8;
    const uint32_t h = d.height;
    const uint64_t h16 = AlignUp(h, 16);
    const int format = d.format;
    const bool twoField = format == 354 && d.B(26);

    d.flagsB |= SurfaceFlag(14);
    uint64_t rows = 0;
    uint64_t candidate = rb;
    uint64_t tested[2] = {0, 0};
    int testedCount = 0;
    if (twoField) {
        d.arraySize = 2;
        const uint32_t a = std::max(h, d.verticalAlignment);
        const uint32_t h2 = std::max<uint32_t>(d.verticalAlignment, CeilDiv(h, 2));
        d.compactArraySpacing = 1;
        SetArrayPitch(d, 0);
        for (int p = 0; p < 4; ++p) d.offsets[p] = 0;
        d.offsets[4] = 0;
        d.offsets[5] = a;
        d.offsets[6] = 2 * a;
        d.offsets[7] = 2 * a + h2;
        rows = 2 * (uint64_t{a} + h2);
        candidate = AlignUp(rb, 2);
    } else {
        switch (format) {
            case 324:
            case 347:
            case 350:
            case 352:
            case 357:
                rows = 3 * h16;
                candidate = AlignUp(rb, 2);
                tested[testedCount++] = h16;
                break;
            case 342:
            case 344:
            case 349:
            case 351:
            case 348: {
                const uint64_t c16 = PlaneHeight16(h, format == 348 ? 4 : 2);
                rows = h16 + 2 * c16;
                tested[testedCount++] = h16;
                tested[testedCount++] = c16;
                break;
            }
            case 343:
            case 345:
                rows = h16 + h16 / 2;
                candidate = AlignUp(rb, 2);
                tested[testedCount++] = h16;
                break;
            case 354:
                rows = h + CeilDiv(h, 2);
                candidate = AlignUp(rb, 2);
                tested[testedCount++] = h;
                break;
            case 355:
                rows = 2 * uint64_t{h};
                candidate = AlignUp(rb, 2);
                tested[testedCount++] = h;
                break;
            case 353:
                rows = 2 * uint64_t{h};
                break;
            case 340:
            case 341:
            case 359:
            case 360: {
                if (rb == 0) return 1;
                const uint64_t k = format == 360 ? 4 : 2;
                rows = (rb * h + rb - 1 + 2 * (AlignUp(h, k) * AlignUp(rb, k) / (k * k))) / rb;
                break;
            }
            default:
                return 1;
        }
        if (testedCount == 0) {
            d.flagsB &= ~(SurfaceFlag(23) | SurfaceFlag(24));
        } else {
            bool multiples = true;
            for (int i = 0; i < testedCount; ++i) multiples = multiples && tested[i] % T == 0;
            if (d.B(24)) {
                d.flagsB &= multiples ? ~SurfaceFlag(14) : ~SurfaceFlag(24);
            }
            if (d.B(23)) {
                d.flagsB &= multiples ? ~(SurfaceFlag(14) | SurfaceFlag(24)) : ~SurfaceFlag(23);
            }
        }
    }

    ResolveTiling(d);
    if (d.tile.size == 0) {
        L.tiledPitchAlignment = std::max<uint32_t>(L.tiledPitchAlignment, 64);
        L.minPitch = std::max<uint32_t>(L.minPitch, 64);
        L.linearPitchAlignment = std::max<uint32_t>(L.linearPitchAlignment, 64);
        L.extraTileUnit = std::max<uint32_t>(L.extraTileUnit, 64);
    }
    const uint32_t factor = (format == 340 || format == 341 || format == 353 || format == 359) ? 2
                            : format == 360                                                    ? 4
                                                                                               : 1;
    L.tiledPitchAlignment *= factor;
    L.minPitch *= factor;
    L.linearPitchAlignment *= factor;
    L.extraTileUnit *= factor;

    if (const int result = FinalizePitchAndSize(d, candidate, AlignUp(rows, 2), L)) return result;
    if (twoField) return 0;
    SetPlanarPlaneOffsets(d);
    if (d.arraySize > 1) {
        const uint64_t total = uint64_t{d.arraySize} * d.size;
        if (total > kMaxSurfaceSize) return 1;
        d.arrayPitchBytes = d.size;
        d.size = static_cast<uint32_t>(total);
    }
    return 0;
}

void SetPlanarPlaneOffsets(SurfaceDescription& d) {
    if (d.format == 354 && d.B(26)) return;
    const uint64_t p = d.pitch;
    const uint32_t h = d.height;
    const uint64_t h16 = AlignUp(h, 16);
    uint64_t x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    const uint64_t k = d.format == 360 ? 4 : 2;
    const uint64_t kOffset = uint64_t{h} * p + AlignUp(h, k) * AlignUp(p, k) / (k * k);
    switch (d.format) {
        case 324:
        case 347:
        case 350:
        case 352:
        case 357:
            y2 = h16;
            y3 = 2 * h16;
            break;
        case 344:
        case 349:
        case 351:
            y2 = h16;
            y3 = h16 + PlaneHeight16(h, 2);
            break;
        case 342:
            y2 = h16 + PlaneHeight16(h, 2);
            y3 = h16;
            break;
        case 348:
            y2 = h16;
            y3 = h16 + PlaneHeight16(h, 4);
            break;
        case 345:
            y2 = h16;
            x3 = p / 2;
            y3 = h16;
            break;
        case 343:
            x2 = p / 2;
            y2 = h16;
            y3 = h16;
            break;
        case 353:
        case 354:
        case 355:
            y2 = h;
            y3 = h;
            break;
        case 359:
        case 360:
            x2 = p ? kOffset % p : kOffset;
            y2 = p ? kOffset / p : 0;
            y3 = h;
            break;
        case 340:
        case 341:
            y2 = h;
            x3 = p ? kOffset % p : kOffset;
            y3 = p ? kOffset / p : 0;
            break;
        default:
            break;
    }
    d.offsets[1] = 0;
    d.offsets[5] = 0;
    d.offsets[2] = static_cast<uint32_t>(x2);
    d.offsets[6] = static_cast<uint32_t>(y2);
    d.offsets[3] = static_cast<uint32_t>(x3);
    d.offsets[7] = static_cast<uint32_t>(y3);
}
