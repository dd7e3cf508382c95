#include "gl/texture/codecs/software_mipmaps.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

double SrgbToLinear(double channel) {
    const auto x = static_cast<float>(channel);
    if (x <= 0.04045f) return x / 12.92f;
    const float q = (x + 0.055f) / 1.055f;
    return static_cast<float>(std::pow(static_cast<double>(q), 2.4000000953674316));
}

double LinearToSrgb(double mean) {
    const auto v = static_cast<float>(mean);
    if (v > 1.0f) return 1.0;
    if (v < 0.0f) return 0.0;
    if (v < 0.0031308f) return 12.92f * v;
    return static_cast<float>(1.0549999475479126 *
                                  std::pow(static_cast<double>(v), 0.41666001081466675) -
                              0.054999999701976776);
}

void UnpackNothing(const GLContext*, const void*, TexelSample*) {}
void PackNothing(const GLContext*, const TexelSample*, void*) {}

struct GeneratorRow {
    int32_t token;
    MipGeneratorKind kind;
};
constexpr GeneratorRow kGeneratorRows[] = {
#define MIPMAP_GENERATOR(token, kind) {token, kind},
#include "gl/texture/codecs/mipmap_generation_table.inc"
#undef MIPMAP_GENERATOR
};
static_assert(std::size(kGeneratorRows) == kMipmapGeneratorCount);

}  // namespace

const MipmapGenerator* MipmapGenerationTable() {
    static const auto* table = [] {
        static MipmapGenerator entries[kMipmapGeneratorCount];
        for (int k = 0; k < kMipmapGeneratorCount; ++k) {
            const GeneratorRow& row = kGeneratorRows[k];
            MipConversion conversion{&UnpackNothing, &PackNothing, &BoxFilterSamples, false};
            if (row.kind != kMipGeneratorNone) {
                const TexelKernels kernels = TexelKernelsForToken(row.token);
                conversion.unpack = kernels.unpack;
                conversion.pack = kernels.pack;
                conversion.filter =
                    row.kind == kMipGeneratorSrgb ? &SrgbBoxFilterSamples : &BoxFilterSamples;
            }
            entries[k] = {row.token, row.kind, conversion};
        }
        return entries;
    }();
    return table;
}

const MipmapGenerator* MipmapGeneratorForToken(int32_t token) {
    const int32_t k = token - kFirstMipmapGeneratorToken;
    return k >= 0 && k < kMipmapGeneratorCount ? &MipmapGenerationTable()[k] : nullptr;
}

void BoxFilterSamples(TexelSample* out, const TexelSample* samples, int kind) {
    const int32_t n = MipmapFootprintSizes[kind];
    for (int c = 0; c < 4; ++c) {
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) sum += samples[i].c[c];
        out->c[c] = sum * (1.0 / n);
    }
}

void SrgbBoxFilterSamples(TexelSample* out, const TexelSample* samples, int kind) {
    const int32_t n = MipmapFootprintSizes[kind];
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) sums[c] += SrgbToLinear(samples[i].c[c]);
        sums[3] += samples[i].c[3];
    }
    for (int c = 0; c < 4; ++c) sums[c] *= 1.0 / n;
    for (int c = 0; c < 3; ++c) out->c[c] = LinearToSrgb(sums[c]);
    out->c[3] = sums[3];
}

MipFilterFn MipmapFilterForToken(int32_t token) {
    return token >= 326 && token <= 331 ? &SrgbBoxFilterSamples : &BoxFilterSamples;
}

void GenerateMipLevelFromAbove(int kind, const MipLevelView& source, int32_t width, int32_t height,
                               int32_t depth, const MipLevelView& destination,
                               uint32_t bytesPerTexel, const MipConversion& conversion) {
    const bool array = kind == kMipKind1DArray || kind == kMipKind2DArray;
    const int32_t w = std::max(width, 1);
    const int32_t h = kind == kMipKind1D || kind == kMipKind1DArray ? 1 : std::max(height, 1);
    int32_t d = kind == kMipKind3D || array ? std::max(depth, 1) : 1;
    const int32_t step = array ? 1 : 2;
    if (d >= 2) d -= d % step;
    const int32_t n = MipmapFootprintSizes[kind];
    const size_t texel = bytesPerTexel;
    for (int32_t z = 0; z == 0 || z < d; z += step) {
        const uint8_t* slice0 = source.address + source.sliceOffsets[z];
        const uint8_t* slice1 =
            kind == kMipKind3D && d > 1 ? source.address + source.sliceOffsets[z + 1] : slice0;
        uint8_t* out = destination.address + destination.sliceOffsets[z / step];
        for (int32_t y = 0; y == 0 || y < h - 1; y += 2) {
            const int32_t y2 = h >= 2 ? y + 1 : y;
            uint8_t* texelOut = out;
            for (int32_t x = 0; x == 0 || x < w - 1; x += 2) {
                const int32_t x2 = w >= 2 ? x + 1 : x;
                const uint8_t* footprint[8];
                int count = 0;
                for (const uint8_t* slice : {slice0, slice1}) {
                    const uint8_t* row = slice + static_cast<size_t>(y) * source.rowPitch;
                    const uint8_t* row2 = slice + static_cast<size_t>(y2) * source.rowPitch;
                    footprint[count++] = row + x * texel;
                    footprint[count++] = row + x2 * texel;
                    if (n >= 4) {
                        footprint[count++] = row2 + x * texel;
                        footprint[count++] = row2 + x2 * texel;
                    }
                    if (n < 8) break;
                }
                if (conversion.averageBytes) {
                    for (int b = 0; b < 4; ++b) {
                        uint32_t sum = 0;
                        for (int i = 0; i < n; ++i) sum += footprint[i][b];
                        texelOut[b] = static_cast<uint8_t>((sum + n / 2) / n);
                    }
                } else {
                    TexelSample samples[8];
                    for (int i = 0; i < n; ++i)
                        conversion.unpack(nullptr, footprint[i], &samples[i]);
                    TexelSample mean;
                    conversion.filter(&mean, samples, kind);
                    conversion.pack(nullptr, &mean, texelOut);
                }
                texelOut += texel;
            }
            out += destination.rowPitch;
        }
    }
}
