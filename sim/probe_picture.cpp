#include "sim/probe_picture.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/submitted_render_targets.h"

namespace {

constexpr uint32_t kFourUnorm8 = 0xC7;  // the surface format of RGBA8 targets

// FNV-1a over the pixel bytes, row by row.
uint32_t Checksum(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace

namespace {

// The render target 0 of the last batch that drew with one, as its
// surface state read at the time, and why there is none.
std::vector<SubmittedSurface> g_targets;
std::string g_error = "no batch draws";

}  // namespace

void RememberDrawableTarget(int fd) {
    g_targets.clear();
    std::vector<SubmittedSurface> targets;
    std::string error = "no batch draws";
    for (size_t i = simk_batch_count(fd); i-- > 0;) {
        const simk_batch* batch = simk_get_batch(fd, i);
        if (DeclaredFragmentBindingEntries(batch) > kSubmittedFirstRenderTarget &&
            ReadSubmittedRenderTargets(fd, batch, &targets, &error) && !targets.empty() &&
            targets[0].target != 0) {
            g_targets = targets;
            return;
        }
    }
    g_error = error;
}

void PrintDrawablePicture(int fd, const std::string& path) {
    if (g_targets.empty()) {
        std::printf("    %-28s none: %s\n", "picture", g_error.c_str());
        return;
    }
    const SubmittedSurface& s = g_targets[0];
    const uint32_t format = (s.state[0] >> 18) & 0x1FF;
    if (format != kFourUnorm8) {
        std::printf("    %-28s none: surface format 0x%03X\n", "picture", format);
        return;
    }
    const uint32_t width = (s.state[2] & 0x3FFF) + 1, height = ((s.state[2] >> 16) & 0x3FFF) + 1;
    const uint64_t pitch = (s.state[3] & 0x3FFFF) + 1;
    const uint64_t offset = s.state[1] - simk_bo_gpu_address(fd, s.target);
    std::vector<uint8_t> pixels(size_t{4} * width * height);
    for (uint32_t row = 0; row < height; ++row) {
        if (simk_bo_read(fd, s.target, offset + row * pitch, &pixels[size_t{4} * width * row],
                         size_t{4} * width) != 0) {
            std::printf("    %-28s none: row %u outside the target\n", "picture", row);
            return;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
        std::printf("    %-28s not written: %s\n", "picture", image.message);
        return;
    }
    std::printf("    %-28s %s, %ux%u, pixel checksum %08X\n", "picture", path.c_str(), width,
                height, Checksum(pixels));
}
