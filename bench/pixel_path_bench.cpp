// The memcpy pixel copiers beside memcpy of the same bytes, at 64x64 and
// 2048x2048 RGBA 8-bit images: tight rows (one block move), padded client
// rows (row by row) and rows swapped during the copy beside memcpy plus a
// plain swapping loop. Prints one line per case with both rates and their
// ratio (target: the copier at least 0.9x of memcpy).
//
// Then three conversion chains built by the pipeline builders beside a plain
// scalar loop doing the same conversion: RGBA bytes into BGRA 8, RGBA floats
// under scale and bias into RGBA 8, and colour indices through the four
// index maps into RGBA 8 (target: the chain within 1.5x of the loop's time,
// a ratio of at least 0.67).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/byte_rate.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/memcpy_copy.h"

namespace {

// Rates in bytes (copies) or pixels (conversions) per second.
void Report(const char* what, int size, double measured, double baseline,
            const char* unit = "GB/s") {
    std::printf("%-28s %5dx%-5d driver %8.3f %s  baseline %8.3f %s  ratio %.2fx\n", what, size,
                size, measured / 1e9, unit, baseline / 1e9, unit, measured / baseline);
}

uint8_t UnitToByte(float v) {
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint8_t>(std::lrint(v * 255.0f));
}

// The conversion rows: a chain from the builders beside a scalar loop.
void ConversionRows(PixelContext& pixel, int size) {
    const size_t pixels = static_cast<size_t>(size) * size;
    std::vector<uint8_t> bytes(pixels * 4), out(pixels * 4);
    std::vector<float> floats(pixels * 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37);
        floats[i] = static_cast<float>(i % 1021) / 1020.0f;
    }
    auto image = [size](void* data, int32_t pixelBytes, uint32_t token) {
        return PixelImageDescriptor{token, size, size, size * pixelBytes, pixelBytes, 0, data};
    };
    auto chain = [&](const char* what, PixelImageDescriptor s, PixelImageDescriptor d,
                     auto&& baseline) {
        BuildUnpackPipeline(&pixel, &s, &d);
        Report(what, size, BytesPerSecond(pixels, [&] { RunCurrentChain(&pixel, &s, &d, 0); }),
               BytesPerSecond(pixels, baseline), "Gpx/s");
    };

    pixel.transfer.transferFlags = 0;
    chain("RGBA/UBYTE into BGRA 8", image(bytes.data(), 4, 72), image(out.data(), 4, 318), [&] {
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = &bytes[i * 4];
            uint8_t* q = &out[i * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    });

    for (int k = 0; k < 4; ++k) {
        pixel.transfer.colorScale[k] = 0.75f;
        pixel.transfer.colorBias[k] = 0.125f;
    }
    pixel.transfer.transferFlags = kTransferColorScaleBias;
    chain("RGBA/FLOAT scale, bias", image(floats.data(), 16, 78), image(out.data(), 4, 317), [&] {
        for (size_t i = 0; i < pixels * 4; ++i)
            out[i] = UnitToByte(floats[i] * pixel.transfer.colorScale[i & 3] +
                                pixel.transfer.colorBias[i & 3]);
    });

    // Four 256-entry index maps.
    pixel.transfer.transferFlags = 0;
    std::vector<float> maps[4];
    for (int m = 0; m < 4; ++m) {
        maps[m].resize(256);
        for (int e = 0; e < 256; ++e) maps[m][e] = static_cast<float>((e * (m + 3)) % 256) / 255.0f;
        PixelMap& map = pixel.maps[kMapIToR + m];
        std::free(map.entries);
        map.entries = static_cast<uint32_t*>(std::malloc(256 * sizeof(uint32_t)));
        std::memcpy(map.entries, maps[m].data(), 256 * sizeof(uint32_t));
        map.size = 256;
    }
    chain("COLOR_INDEX through maps", image(bytes.data(), 1, 1), image(out.data(), 4, 317), [&] {
        for (size_t i = 0; i < pixels; ++i)
            for (int m = 0; m < 4; ++m) out[i * 4 + m] = UnitToByte(maps[m][bytes[i] & 255]);
    });
}

}  // namespace

int main() {
    auto context = std::make_unique<GLContext>();
    PixelContext& pixel = context->pixelStore;
    InitPixelState(&pixel, 16384);
    pixel.current = &pixel.unpack;
    const uint32_t rgba8 = ClientToken(kFormatRgba, kTypeUnsignedByte);
    const uint32_t rgba16 = ClientToken(kFormatRgba, kTypeUnsignedShort);
    for (const int size : {64, 2048}) {
        const size_t row = static_cast<size_t>(size) * 4;
        const size_t bytes = row * size;
        std::vector<uint8_t> client(bytes + size * 64, 0x5A), packed(bytes, 0);

        pixel.unpack.rowLength = 0;
        pixel.unpack.swapBytes = 0;
        MemcpyUnpackCopy tight(context.get());
        tight.SetClientImage(size, size, rgba8, 1, client.data());
        tight.SetPackedImage(rgba8, static_cast<int32_t>(row), packed.data());
        Report("tight rows", size, BytesPerSecond(bytes, [&] { tight.CopyRows(); }),
               BytesPerSecond(bytes, [&] { std::memcpy(packed.data(), client.data(), bytes); }));

        // Client rows 16 pixels longer: one move per row.
        pixel.unpack.rowLength = size + 16;
        const size_t stride = row + 64;
        MemcpyUnpackCopy padded(context.get());
        padded.SetClientImage(size, size, rgba8, 1, client.data());
        padded.SetPackedImage(rgba8, static_cast<int32_t>(row), packed.data());
        Report("padded client rows", size, BytesPerSecond(bytes, [&] { padded.CopyRows(); }),
               BytesPerSecond(bytes, [&] {
                   for (int r = 0; r < size; ++r)
                       std::memcpy(packed.data() + r * row, client.data() + r * stride, row);
               }));

        // 16-bit components swapped during the copy, beside a plain loop.
        pixel.unpack.rowLength = 0;
        pixel.unpack.swapBytes = 1;
        const size_t halfSize = static_cast<size_t>(size) / 2;
        MemcpyUnpackCopy swapped(context.get());
        swapped.SetClientImage(static_cast<int32_t>(halfSize), size, rgba16, 1, client.data());
        swapped.SetPackedImage(rgba16, static_cast<int32_t>(row), packed.data());
        Report("16-bit swap during copy", size, BytesPerSecond(bytes, [&] { swapped.CopyRows(); }),
               BytesPerSecond(bytes, [&] {
                   const uint8_t* from = client.data();
                   uint8_t* to = packed.data();
                   for (size_t i = 0; i < bytes; i += 2) {
                       to[i] = from[i + 1];
                       to[i + 1] = from[i];
                   }
               }));
    }
    pixel.unpack = DefaultPixelStoreState();
    for (const int size : {64, 2048}) ConversionRows(pixel, size);
    pixel.current = nullptr;
    ReleasePixelState(&pixel);
    return 0;
}
