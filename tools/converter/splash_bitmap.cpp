#include "tools/converter/splash_bitmap.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/converter/block_bytes.h"
#include "tools/converter/file_io.h"

namespace pelo7::converter {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kPixelOffsetField = 10;
constexpr std::size_t kWidthField = kFileHeaderBytes + 4;
constexpr std::size_t kHeightField = kFileHeaderBytes + 8;
constexpr std::size_t kBitCountField = kFileHeaderBytes + 14;
constexpr std::size_t kCompressionField = kFileHeaderBytes + 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool read_splash_bitmap(std::span<std::uint8_t> splash_area, const std::string& path) {
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (raw == nullptr) {
        print_line("ERROR: Couldn't open " + path);
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(raw);

    // A header cut short reads as zeros, which the checks below refuse.
    std::uint8_t header[kFileHeaderBytes + kInfoHeaderBytes] = {};
    std::size_t got = std::fread(header, 1, sizeof header, file.get());
    (void)got;
    std::span<const std::uint8_t> h(header);

    std::uint32_t bits = load_le(h, kBitCountField, 2);
    if (bits != 24 && bits != 32) {
        print_line("Invalid bit count of the bitmap");
        return false;
    }
    if (load_le(h, kCompressionField, 4) != 0) {
        print_line("ERROR: Compressed bitmap " + path + " is not supported");
        return false;
    }
    const std::int64_t width = static_cast<std::int32_t>(load_le(h, kWidthField, 4));
    const std::int64_t height = static_cast<std::int32_t>(load_le(h, kHeightField, 4));
    if (width <= 0) {
        print_line("ERROR: Invalid width of the bitmap " + path);
        return false;
    }
    if (height <= 0) return false;  // nothing to store
    // width x height x 3 > size, without the product (it can pass 64 bits).
    if (width > static_cast<std::int64_t>(splash_area.size()) / 3 / height) {
        print_line("ERROR: Bitmap " + path + " is larger than the splash area");
        return false;
    }

    std::fill(splash_area.begin(), splash_area.end(), std::uint8_t{0});
    if (!seek_to(file.get(), load_le(h, kPixelOffsetField, 4))) return true;

    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t bytes_per_pixel = bits / 8;
    const std::size_t padding = bits == 24 ? w % 4 : 0;
    std::vector<std::uint8_t> row(w * bytes_per_pixel + padding);
    // Rows run bottom-up in the file and top-down in the splash area.
    for (std::size_t r = static_cast<std::size_t>(height); r-- > 0;) {
        std::size_t read = std::fread(row.data(), 1, row.size(), file.get());
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(read), row.end(), std::uint8_t{0});
        std::uint8_t* out = splash_area.data() + r * w * 3;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* in = row.data() + x * bytes_per_pixel;
            out[x * 3 + 0] = in[2];
            out[x * 3 + 1] = in[1];
            out[x * 3 + 2] = in[0];
        }
        if (read < row.size()) break;  // the rest stays zero
    }
    return true;
}

}  // namespace pelo7::converter
