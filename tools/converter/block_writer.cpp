#include "tools/converter/block_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/converter/block_layout.h"
#include "tools/converter/file_io.h"

namespace pelo7::converter {
namespace {

constexpr std::uint64_t kScanChunk = 64 * 1024;

bool marker_at(std::FILE* image, std::uint64_t offset) {
    std::uint8_t bytes[kMarkerBytes];
    return seek_to(image, offset) && std::fread(bytes, 1, kMarkerBytes, image) == kMarkerBytes &&
           std::memcmp(bytes, kMarker, kMarkerBytes) == 0;
}

}  // namespace

bool locate_block(std::FILE* image, std::span<const std::uint8_t> block) {
    auto size = file_size(image);
    const std::uint64_t block_bytes = block.size();
    if (!size || *size < block_bytes) return false;
    const std::uint64_t last = *size - block_bytes;  // a block may end at the file's end

    // Candidate offsets are tried in ascending order; the file is read in
    // chunks that overlap by one marker so no candidate is missed.
    std::vector<std::uint8_t> chunk(kScanChunk + kMarkerBytes - 1);
    for (std::uint64_t base = 0; base <= last; base += kScanChunk) {
        const std::uint64_t candidates = std::min(kScanChunk, last - base + 1);
        const std::size_t want = static_cast<std::size_t>(candidates) + kMarkerBytes - 1;
        if (!seek_to(image, base)) return false;
        const std::size_t got = std::fread(chunk.data(), 1, want, image);
        for (std::size_t i = 0; i < candidates && i + kMarkerBytes <= got; ++i) {
            if (std::memcmp(chunk.data() + i, kMarker, kMarkerBytes) != 0) continue;
            const std::uint64_t f = base + i;
            if (marker_at(image, f + block_bytes - kEndMarkerFromEnd)) return seek_to(image, f);
        }
    }
    return false;
}

int write_block(const std::string& output_path, std::span<const std::uint8_t> block) {
    std::FILE* image = std::fopen(output_path.c_str(), "r+b");
    if (image == nullptr) {
        print_line("ERROR: " + output_path + " is not a valid output file");
        return 2;
    }
    if (!locate_block(image, block)) {
        print_line("ERROR: " + output_path + " did not contain the KOB data storage");
        std::fclose(image);
        return 2;
    }
    bool written = std::fwrite(block.data(), 1, block.size(), image) == block.size();
    written = std::fflush(image) == 0 && written;
    written = std::fclose(image) == 0 && written;
    if (!written) {
        print_line("ERROR: " + output_path + " could not be written");
        return 2;
    }
    return 0;
}

}  // namespace pelo7::converter
