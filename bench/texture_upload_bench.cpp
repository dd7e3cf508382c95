// Texture uploads of RGBA8 levels at 256^2, 1024^2 and 4096^2: the memcpy
// path into the level's system copy beside memcpy of the level, and a
// BGRA client image into RGBA8 storage on the software path beside the
// pixel-convert kernel on the same bytes. Prints one line per case with
// both rates and their ratio.
#include <GL/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/byte_rate.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/format_tokens.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/texture_object.h"
#include "tests/support/texture_image_records.h"

namespace {

void Report(const char* what, int size, double upload, double baseline) {
    std::printf("%-30s %5dx%-5d upload %8.2f GB/s  baseline %8.2f GB/s  ratio %.2fx\n", what, size,
                size, upload / 1e9, baseline / 1e9, upload / baseline);
}

}  // namespace

int main() {
    LoadSettings();
    auto context = std::make_unique<GLContext>();
    PixelContext& pixel = context->pixelStore;
    if (!InitPixelState(&pixel, 16384)) return 1;
    for (const int size : {256, 1024, 4096}) {
        const size_t bytes = static_cast<size_t>(size) * size * 4;
        std::vector<uint8_t> client(bytes);
        for (size_t i = 0; i < bytes; ++i) client[i] = static_cast<uint8_t>(i * 13);
        std::vector<uint8_t> copy(bytes);
        TextureObject* texture = CreateTextureObject(1, GL_TEXTURE_2D);
        if (texture == nullptr || !DefineTextureImage(texture, 0, 0, size, size, 1, GL_RGBA8, 1) ||
            AllocateTextureLevelStorage(context.get(), texture, 0, 0) == 0) {
            return 1;
        }
        const auto upload = [&](int32_t format, int32_t mode) {
            SetIntSetting(Setting::ZIV_texUpdateMode, mode);
            UploadTextureImage(context.get(), texture, 0, 0, -1, 0, 0, 0, size, size, 1, format,
                               kTypeUnsignedByte, &pixel.unpack, client.data());
        };
        Report("RGBA8 memcpy path", size, BytesPerSecond(bytes, [&] { upload(kFormatRgba, 0); }),
               BytesPerSecond(bytes, [&] { std::memcpy(copy.data(), client.data(), bytes); }));
        PixelImageDescriptor source{
            ClientToken(kFormatBgra, kTypeUnsignedByte), size, size, size * 4, 4, 0, client.data()};
        PixelImageDescriptor target{317, size, size, size * 4, 4, 0, copy.data()};
        Report("BGRA -> RGBA8 software path", size,
               BytesPerSecond(bytes, [&] { upload(kFormatBgra, 1); }), BytesPerSecond(bytes, [&] {
                   ConvertRgba8ToBgra8(&pixel, &source, &target, nullptr, 0);
               }));
        // The software path converts only where the pipeline has a chain
        // for the pair; say so when the level did not receive swapped texels.
        upload(kFormatBgra, 1);
        const auto* level =
            reinterpret_cast<const uint8_t*>(GetTextureImage(texture, 0, 0)->systemImage.address);
        if (level[0] != client[2] || level[2] != client[0]) {
            std::printf(
                "  (no BGRA -> RGBA8 conversion chain: the software figure is the "
                "empty chain)\n");
        }
        DeleteTextureObject(context.get(), texture);
    }
    ReleasePixelState(&pixel);
    return 0;
}
