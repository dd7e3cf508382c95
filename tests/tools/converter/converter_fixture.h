#pragma once

// Shared fixture of the converter program tests: a fresh working directory,
// image files with a stored block between filler bytes, and bitmap files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/converter/converter_runner.h"
#include "tests/tools/converter/expected_block.h"

namespace pelo7::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSplash150 = 150 * 1024;
inline constexpr std::size_t kSplash200 = 200 * 1024;

// An old stored block: both markers, filler in between.
inline Bytes stored_block(std::size_t splash_bytes, std::uint8_t filler = 0xA5) {
    Bytes b(528 + splash_bytes, filler);
    std::memcpy(b.data(), "KOBKOB", 7);
    std::memcpy(b.data() + b.size() - 8, "KOBKOB", 7);
    b[7] = b[b.size() - 1] = 0;
    return b;
}

inline Bytes filler(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct BitmapShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::size_t gap = 0;          // bytes between the headers and the pixels
    std::size_t truncate_to = 0;  // cut the file to this size when non-zero
};

// Pixel colour of column x in row y counted from the top.
inline std::uint8_t red(int x, int y) {
    return static_cast<std::uint8_t>(16 * x + y + 1);
}
inline std::uint8_t green(int x, int y) {
    return static_cast<std::uint8_t>(32 * y + x + 2);
}
inline std::uint8_t blue(int x, int y) {
    return static_cast<std::uint8_t>(x * y + 3);
}

inline Bytes make_bitmap(const BitmapShape& s) {
    Bytes b(54 + s.gap, 0);
    auto put = [&](std::size_t off, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(10, static_cast<std::uint32_t>(54 + s.gap), 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(s.width), 4);
    put(22, static_cast<std::uint32_t>(s.height), 4);
    put(26, 1, 2);
    put(28, s.bits, 2);
    put(30, s.compression, 4);
    for (std::size_t i = 54; i < b.size(); ++i) b[i] = 0xEE;  // must not be read as pixels
    const int bpp = s.bits / 8;
    for (int y = s.height - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < s.width; ++x) {
            b.push_back(blue(x, y));
            b.push_back(green(x, y));
            b.push_back(red(x, y));
            if (bpp == 4) b.push_back(0x77);
        }
        if (s.bits == 24) {
            const int pad = (4 - (s.width * 3) % 4) % 4;  // rows end on 4 bytes
            for (int p = 0; p < pad; ++p) b.push_back(0xCC);
        }
    }
    put(2, static_cast<std::uint32_t>(b.size()), 4);
    if (s.truncate_to != 0) b.resize(s.truncate_to);
    return b;
}

// The splash area the converter should store for a picture: rows top first.
inline void expect_picture(ExpectedBlock& block, int width, int height, int rows_present = -1) {
    if (rows_present < 0) rows_present = height;
    for (int y = 0; y < height; ++y) {
        if (y < height - rows_present) continue;  // rows missing from a short file stay zero
        for (int x = 0; x < width; ++x) {
            std::size_t off = kSplash + (static_cast<std::size_t>(y) * width + x) * 3;
            block.u8(off, red(x, y)).u8(off + 1, green(x, y)).u8(off + 2, blue(x, y));
        }
    }
}

class ConverterFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) c = (c == '/') ? '_' : c;
        dir_ = std::filesystem::temp_directory_path() /
               ("pelo7_converter_" + std::to_string(getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    void write_file(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void write_text(const std::string& name, const std::string& text) const {
        write_file(name, Bytes(text.begin(), text.end()));
    }
    Bytes read_file(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const {
        return run_converter(dir_, args, options);
    }

    // Writes text and an image holding one old block between filler bytes,
    // converts, and checks the status and that only the block changed.
    Bytes convert(const std::string& text, std::string* output = nullptr,
                  std::size_t splash_bytes = kSplash150) {
        write_text("config.txt", text);
        const Bytes before = filler(1000, 1), after = filler(333, 9);
        write_file("image.bin", concat({before, stored_block(splash_bytes), after}));
        RunOptions options;
        options.splash_kib = static_cast<unsigned>(splash_bytes / 1024);
        RunResult r = run({"config.txt", "image.bin"}, options);
        EXPECT_EQ(r.status, 0) << r.output;
        if (output) *output = r.output;
        Bytes image = read_file("image.bin");
        EXPECT_EQ(image.size(), before.size() + 528 + splash_bytes + after.size());
        if (image.size() != before.size() + 528 + splash_bytes + after.size()) return {};
        EXPECT_TRUE(std::equal(before.begin(), before.end(), image.begin()));
        EXPECT_TRUE(std::equal(after.rbegin(), after.rend(), image.rbegin()));
        return Bytes(image.begin() + before.size(), image.end() - after.size());
    }

    std::filesystem::path dir_;
};

// Reports the first differing offset rather than two 150 KiB dumps.
inline ::testing::AssertionResult same_block(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return ::testing::AssertionFailure()
                   << "first difference at block offset " << i << ": 0x" << std::hex << int(got[i])
                   << ", expected 0x" << int(want[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// The lines a run echoes, each followed by a line end.
inline std::string lines(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& l : items) out += l + "\n";
    return out;
}

}  // namespace pelo7::test
