// The converter program: command line, failure paths and their exit
// statuses, and where in an image the block is found and written.

#include <gtest/gtest.h>

#include "tests/tools/converter/converter_fixture.h"

namespace pelo7::test {
namespace {

const std::string kUsage =
    "ERROR: Must provide exactly 2 parameters\n\nUSAGE:\n\tcfg_converter input_file "
    "output_binary\n\n";

using Program = ConverterFixture;

TEST_F(Program, WrongArgumentCountPrintsUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b", "c"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.output, kUsage) << args.size();
    }
}

TEST_F(Program, UnreadableInputLeavesOutputUntouched) {
    const Bytes image = concat({filler(10, 3), stored_block(kSplash150)});
    write_file("image.bin", image);
    RunResult r = run({"missing.txt", "image.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "ERROR: missing.txt is not a valid input file\n");
    EXPECT_EQ(read_file("image.bin"), image);
}

TEST_F(Program, MissingOutputFileIsNotCreated) {
    write_text("config.txt", "ALL\\1\\General\\dc,1\n");
    RunResult r = run({"config.txt", "absent.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "ALL\\1\\General\\dc,1\nERROR: absent.bin is not a valid output file\n");
    EXPECT_FALSE(std::filesystem::exists(path("absent.bin")));
}

struct NoBlockCase {
    const char* name;
    Bytes image;
};

class ImageWithoutBlock : public ConverterFixture,
                          public ::testing::WithParamInterface<NoBlockCase> {};

TEST_P(ImageWithoutBlock, IsReportedAndUnchanged) {
    const Bytes& image = GetParam().image;
    write_text("config.txt", "");
    write_file("image.bin", image);
    RunResult r = run({"config.txt", "image.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "ERROR: image.bin did not contain the KOB data storage\n");
    EXPECT_EQ(read_file("image.bin"), image);
}

Bytes block_cut_short() {
    Bytes b = stored_block(kSplash150);
    b.pop_back();  // end marker's last byte is beyond the file
    return b;
}

Bytes broken_end_marker() {
    Bytes b = concat({filler(5, 1), stored_block(kSplash150)});
    b[b.size() - 3] = 'X';
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageWithoutBlock,
    ::testing::Values(NoBlockCase{"Empty", {}}, NoBlockCase{"SmallerThanBlock", block_cut_short()},
                      NoBlockCase{"Filler", filler(400000, 4)},
                      NoBlockCase{"BrokenEndMarker", broken_end_marker()},
                      NoBlockCase{"OtherSplashSize",
                                  concat({filler(7, 2), stored_block(kSplash200)})},
                      NoBlockCase{"StartMarkerWithoutNul",
                                  [] {
                                      Bytes b = stored_block(kSplash150);
                                      b[6] = 'K';
                                      return b;
                                  }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the block sits in the image: before, the block's offset, after.
struct PlacementCase {
    const char* name;
    Bytes before;
    std::size_t after;
};

class BlockPlacement : public ConverterFixture,
                       public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(BlockPlacement, BlockIsWrittenInPlace) {
    const PlacementCase& c = GetParam();
    const Bytes after = filler(c.after, 8);
    const Bytes image = concat({c.before, stored_block(kSplash150), after});
    write_text("config.txt", "ALL\\3\\General\\dc,77\n");
    write_file("image.bin", image);
    RunResult r = run({"config.txt", "image.bin"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "ALL\\3\\General\\dc,77\n");

    Bytes want = image;
    ExpectedBlock block(kSplash150);
    block.section("ALL", 3).u32(kGeneral + 32, 77);
    std::copy(block.bytes().begin(), block.bytes().end(), want.begin() + c.before.size());
    EXPECT_EQ(read_file("image.bin"), want);
}

INSTANTIATE_TEST_SUITE_P(
    Images, BlockPlacement,
    ::testing::Values(PlacementCase{"WholeFile", {}, 0},
                      PlacementCase{"EndsAtEndOfFile", filler(1234, 5), 0},
                      PlacementCase{"BetweenFiller", filler(70000, 6), 999},
                      // A start marker whose end marker lies at another distance is passed over.
                      PlacementCase{"AfterOtherSizeBlock", stored_block(kSplash200 - 1000), 10},
                      PlacementCase{"AfterLoneMarkers",
                                    concat({Bytes{'K', 'O', 'B', 'K', 'O', 'B', 0}, filler(3, 1),
                                            Bytes{'K', 'O', 'B', 'K', 'O', 'B', 0}}),
                                    0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, OfTwoBlocksOnlyTheFirstIsReplaced) {
    const Bytes second = stored_block(kSplash150, 0x3C);
    const Bytes image = concat({filler(11, 1), stored_block(kSplash150), filler(5, 2), second});
    write_text("config.txt", "");
    write_file("image.bin", image);
    ASSERT_EQ(run({"config.txt", "image.bin"}).status, 0);
    const Bytes got = read_file("image.bin");
    ASSERT_EQ(got.size(), image.size());
    EXPECT_TRUE(std::equal(second.rbegin(), second.rend(), got.rbegin()));
    EXPECT_TRUE(same_block(Bytes(got.begin() + 11, got.begin() + 11 + 528 + kSplash150),
                           ExpectedBlock(kSplash150).bytes()));
}

TEST_F(Program, BuildForTwoHundredKiBUsesItsBlockSize) {
    Bytes block = convert("ALL\\5\\General\\SplashScreen,1\n", nullptr, kSplash200);
    ExpectedBlock want(kSplash200);
    want.section("ALL", 5).u16(kGeneral + 40, 1);
    EXPECT_TRUE(same_block(block, want.bytes()));

    write_text("config.txt", "");
    write_file("small.bin", stored_block(kSplash150));
    RunOptions options;
    options.splash_kib = 200;
    RunResult r = run({"config.txt", "small.bin"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "ERROR: small.bin did not contain the KOB data storage\n");
}

TEST_F(Program, FailingWriteIsReported) {
    if (running_windows_build()) GTEST_SKIP() << "needs a file size limit on the process";
    // The block lies past the process's file size limit, so writing it fails.
    const Bytes image = concat({filler(256 * 1024, 1), stored_block(kSplash150)});
    write_text("config.txt", "");
    write_file("image.bin", image);
    RunOptions options;
    options.file_size_limit = 64 * 1024;
    RunResult r = run({"config.txt", "image.bin"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("ERROR: image.bin", 0), 0u) << r.output;
}

}  // namespace
}  // namespace pelo7::test
