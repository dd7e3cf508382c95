// The memcpy pixel copiers beside memcpy of the same bytes, at 64x64 and
// 2048x2048 RGBA 8-bit images: tight rows (one block move), padded client
// rows (row by row) and rows swapped during the copy beside memcpy plus a
// plain swapping loop. Prints one line per case with both rates and their
// ratio (target: the copier at least 0.9x of memcpy).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gl/core/gl_context.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/memcpy_copy.h"

namespace {

template <class F>
double BytesPerSecond(size_t bytes, F&& run) {
    using Clock = std::chrono::steady_clock;
    run();  // warm-up
    size_t rounds = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        run();
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.25);
    return static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed;
}

void Report(const char* what, int size, double copier, double baseline) {
    std::printf("%-28s %5dx%-5d copier %8.2f GB/s  baseline %8.2f GB/s  ratio %.2fx\n", what, size,
                size, copier / 1e9, baseline / 1e9, copier / baseline);
}

}  // namespace

int main() {
    auto context = std::make_unique<GLContext>();
    PixelContext& pixel = context->pixelStore;
    pixel.unpack = DefaultPixelStoreState();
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
    pixel.current = nullptr;
    return 0;
}
