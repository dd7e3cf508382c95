// The software block codecs: encode ns per block of DXT1, DXT5, FXT1 (with
// and without GL_NICEST) and BC7 over a 256 x 256 image beside a plain loop
// that gathers the same texels, and ETC2 decode MB/s beside a memcpy of the
// decoded bytes. A hash of each encoder's output shows that a speed-up keeps
// the bytes.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/byte_rate.h"
#include "gl/texture/codecs/block_codec.h"
#include "gl/texture/codecs/block_conversion_kernels.h"
#include "gl/texture/codecs/etc_decoder.h"

namespace {

constexpr int32_t kSize = 256;

uint64_t Fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

PixelImageDescriptor Describe(uint32_t token, int32_t stride, int32_t step, void* pixels) {
    return PixelImageDescriptor{token, kSize, kSize, stride, step, 0, pixels};
}

// Encodes the image: hint 0 through the packed-RGBA conversion kernel, a
// hint mode block by block straight to the codec under that mode, reading
// the texels as the kernel does.
void EncodeImage(uint32_t hint, uint32_t token, const std::vector<uint8_t>& rgba,
                 std::vector<uint8_t>& out) {
    const BlockCodecRecord* r = BlockCodecForToken(token);
    if (hint == 0) {
        auto source = Describe(317, kSize * 4, 4, const_cast<uint8_t*>(rgba.data()));
        auto destination = Describe(token, kSize / r->blockWidth * r->blockBytes / r->blockHeight,
                                    r->blockBytes, out.data());
        EncodeBlocksFromPacked32(nullptr, &source, &destination, &kRgba8ChannelLayout, 0);
        return;
    }
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots] = {};
    uint8_t* block = out.data();
    for (int32_t y = 0; y < kSize; y += r->blockHeight)
        for (int32_t x = 0; x < kSize; x += r->blockWidth, block += r->blockBytes) {
            for (int32_t j = 0; j < r->blockHeight; ++j)
                for (int32_t i = 0; i < r->blockWidth; ++i) {
                    const uint8_t* p = &rgba[size_t((y + j) * kSize + x + i) * 4];
                    const int slot = r->texelOrder[j * r->blockWidth + i];
                    texels[slot].c[0] = float(p[0]) / 255.0f;
                    texels[slot].c[1] = float(p[1]) / 255.0f;
                    texels[slot].c[2] = float(p[2]) / 255.0f * 0.5f;
                    alpha[slot] = p[3];
                }
            r->encode(hint, block, texels, alpha, 0xFFFFFFFF, token);
        }
}

// The baseline: the same texels gathered into floats and summed.
float GatherTexels(const std::vector<uint8_t>& rgba) {
    float sum = 0.0f;
    for (size_t k = 0; k < rgba.size(); k += 4)
        sum += float(rgba[k]) / 255.0f + float(rgba[k + 1]) / 255.0f + float(rgba[k + 2]) / 510.0f;
    return sum;
}

}  // namespace

int main() {
    std::mt19937 rng(42);
    // Smooth gradients with noise: blocks that look like image content.
    std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            uint8_t* p = &rgba[size_t(y * kSize + x) * 4];
            p[0] = uint8_t(x + rng() % 16);
            p[1] = uint8_t(y + rng() % 16);
            p[2] = uint8_t((x + y) / 2 + rng() % 16);
            p[3] = uint8_t(255 - x / 2 + rng() % 8);
        }

    volatile float sink = 0.0f;
    const double gatherRate = BytesPerSecond(1, [&] { sink = sink + GatherTexels(rgba); });
    const double gatherNsPerTexel = 1e9 / gatherRate / double(kSize * kSize);
    std::printf("%-14s %12s %14s %18s\n", "encoder", "ns/block", "x gather loop", "output hash");
    struct Row {
        const char* name;
        uint32_t token;
        uint32_t hint;
    } rows[] = {{"DXT1", 394, 0},
                {"DXT5", 397, 0},
                {"FXT1", 401, GL_DONT_CARE},
                {"FXT1 NICEST", 401, GL_NICEST},
                {"FXT1 RGBA", 402, GL_DONT_CARE},
                {"FXT1 RGBA N.", 402, GL_NICEST},
                {"BC7", 407, 0},
                {"BC6H", 410, 0}};
    for (const Row& row : rows) {
        const BlockCodecRecord* r = BlockCodecForToken(row.token);
        const size_t blocks = size_t(kSize / r->blockWidth) * size_t(kSize / r->blockHeight);
        std::vector<uint8_t> out(blocks * size_t(r->blockBytes));
        const double rate =
            BytesPerSecond(blocks, [&] { EncodeImage(row.hint, row.token, rgba, out); });
        const double nsPerBlock = 1e9 / rate;
        const double gatherPerBlock = gatherNsPerTexel * r->blockWidth * r->blockHeight;
        std::printf("%-14s %12.1f %14.1f %18llx\n", row.name, nsPerBlock,
                    nsPerBlock / gatherPerBlock, static_cast<unsigned long long>(Fnv(out)));
    }

    // ETC2 RGB decode of a 1024 x 1024 image of random blocks.
    const int32_t etcSize = 1024;
    std::vector<uint8_t> etc(size_t(etcSize / 4) * size_t(etcSize / 4) * 8);
    for (auto& b : etc) b = uint8_t(rng());
    size_t decodedBytes = 0;
    int32_t pw = 0, ph = 0;
    const double decodeRate = BytesPerSecond(size_t(etcSize) * etcSize * 3, [&] {
        uint8_t* decoded = DecodeEtcImage(etcSize, etcSize, etc.data(), etc.size(),
                                          GL_COMPRESSED_RGB8_ETC2, &decodedBytes, &pw, &ph);
        sink = sink + decoded[decodedBytes / 2];
        std::free(decoded);
    });
    std::vector<uint8_t> from(size_t(etcSize) * etcSize * 3, 1), to(from.size());
    const double copyRate = BytesPerSecond(from.size(), [&] {
        std::memcpy(to.data(), from.data(), from.size());
        sink = sink + to[from.size() / 2];
    });
    std::printf("ETC2 RGB decode %.1f MB/s, memcpy %.1f MB/s, ratio %.3f\n", decodeRate / 1e6,
                copyRate / 1e6, decodeRate / copyRate);
    return 0;
}
