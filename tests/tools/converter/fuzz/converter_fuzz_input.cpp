#include "tests/tools/converter/fuzz/converter_fuzz_input.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools/converter/block_layout.h"
#include "tools/converter/config_parser.h"
#include "tools/converter/splash_bitmap.h"

namespace converter_fuzz {
namespace {

constexpr size_t kSplashBytes = 150 * 1024;

// A private folder for the input files, made once.
const std::string& WorkFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/converter-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data()) ? pattern : "/tmp");
    }();
    return folder;
}

std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    const std::string path = WorkFolder() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

bool Marked(const std::vector<uint8_t>& block, size_t at) {
    return std::memcmp(block.data() + at, pelo7::converter::kMarker,
                       pelo7::converter::kMarkerBytes) == 0;
}

}  // namespace

std::string RunTextInput(const uint8_t* data, size_t size) {
    // The text may name a splash file: the converter opens what it names,
    // which only device and process files could make block or hang.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("/dev") != text.npos || text.find("/proc") != text.npos) return "";
    const std::string path = WriteInput("input.txt", data, size);
    if (path.empty()) return "cannot write the input file";
    using namespace pelo7::converter;
    ParseRecord record = init_parse_record();
    std::vector<uint8_t> block(block_size_for(kSplashBytes));
    init_block(block, record);
    const int status = parse_config_file(path, record);
    finish_block(block);
    if (status != 0) return "the input file was not read (" + std::to_string(status) + ")";
    if (!Marked(block, 0) || !Marked(block, block.size() - kEndMarkerFromEnd))
        return "a block marker was overwritten";
    return "";
}

std::string RunImageInput(const uint8_t* data, size_t size) {
    const std::string path = WriteInput("input.bmp", data, size);
    if (path.empty()) return "cannot write the input file";
    // Exactly the area's size, so that a write past it is a sanitizer report.
    std::vector<uint8_t> area(kSplashBytes, 0x5a);
    const bool read = pelo7::converter::read_splash_bitmap(area, path);
    if (!read)
        for (uint8_t byte : area)
            if (byte != 0x5a) return "a refused bitmap changed the splash area";
    return "";
}

}  // namespace converter_fuzz
