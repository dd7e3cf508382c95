// The shader source replacement reader against a test directory: file
// naming and concatenation, and the checks on the directory and the files.
#include "OpenGL/source/core/glsl/shader_source_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kHash = 0x00c0ffee;

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

class ShaderReplacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/replaceXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ + "/shaders/";
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string FileName(int n, const char* stage = "PS") const {
        char name[64];
        std::snprintf(name, sizeof(name), "ZIV_%s_%08x_%d.GLSL", stage, kHash, n);
        return dir_ + name;
    }
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_EQ(MakeDirectories(buffer_, sizeof(buffer_), dir_.c_str()), 0);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    Text Read(const char* stage = "PS") {
        return Text(ReadShaderReplacement(kHash, stage, dir_.c_str()));
    }

    std::string root_, dir_;
    char buffer_[1024] = {};
};

TEST_F(ShaderReplacementTest, ConcatenatesNumberedFilesUpToTheFirstMissing) {
    EXPECT_EQ(Read(), nullptr);
    // The directory was made, private to the user.
    struct stat status;
    ASSERT_EQ(stat(dir_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    Write(FileName(1), "second");
    EXPECT_EQ(Read(), nullptr);  // file 0 is missing
    Write(FileName(0), std::string("first\0hidden", 12));
    Write(FileName(3), "after the gap");
    Text text = Read();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "first\nsecond\n");
    // Another stage word names other files.
    EXPECT_EQ(Read("VS"), nullptr);
    Write(FileName(0, "VS"), "");
    Text empty = Read("VS");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "\n");
}

TEST_F(ShaderReplacementTest, RefusesUnsafeDirectoriesAndFiles) {
    Write(FileName(0), "text");
    ASSERT_NE(Read(), nullptr);

    // A file reached through a link, or that is no regular file, ends the
    // list without blocking.
    const std::string target = root_ + "/elsewhere";
    std::ofstream(target) << "linked";
    ASSERT_EQ(unlink(FileName(0).c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), FileName(0).c_str()), 0);
    EXPECT_EQ(Read(), nullptr);
    ASSERT_EQ(unlink(FileName(0).c_str()), 0);
    ASSERT_EQ(mkfifo(FileName(0).c_str(), 0600), 0);
    EXPECT_EQ(Read(), nullptr);
    ASSERT_EQ(unlink(FileName(0).c_str()), 0);

    // A file above the size limit ends the list.
    Write(FileName(0), "small");
    Write(FileName(1), std::string(kReplacementFileLimit + 1, 'x'));
    Text text = Read();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "small\n");

    // At most the shader's total limit is read: four files of the file
    // limit fit, a fifth ends the list.
    for (int n = 0; n < 5; ++n) Write(FileName(n), std::string(kReplacementFileLimit, 'a' + n));
    Text large = Read();
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(std::strlen(large.get()), 4 * (kReplacementFileLimit + 1));
    for (int n = 0; n < 5; ++n) ASSERT_EQ(unlink(FileName(n).c_str()), 0);
    Write(FileName(0), "small");

    // A directory others may write to is not used.
    ASSERT_EQ(chmod(dir_.c_str(), 0770), 0);
    EXPECT_EQ(Read(), nullptr);
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    ASSERT_NE(Read(), nullptr);

    // Nor one reached through a link.
    const std::string link = root_ + "/link";
    ASSERT_EQ(symlink(dir_.c_str(), link.c_str()), 0);
    EXPECT_EQ(ReadShaderReplacement(kHash, "PS", (link + "/").c_str()), nullptr);
}

TEST_F(ShaderReplacementTest, NoFallbackWhenTheDirectoryCannotBeMade) {
    // A regular file where the directory should be: nothing is read, not
    // even from the current directory.
    const std::string blocked = root_ + "/blocked";
    std::ofstream(blocked) << "not a directory";
    char out[64] = "untouched";
    EXPECT_EQ(MakeDirectories(out, sizeof(out), (blocked + "/").c_str()), 0);
    EXPECT_STREQ(out, "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    char name[64];
    std::snprintf(name, sizeof(name), "ZIV_PS_%08x_0.GLSL", kHash);
    std::ofstream(name) << "from the current directory";
    EXPECT_EQ(ReadShaderReplacement(kHash, "PS", (blocked + "/").c_str()), nullptr);
    ASSERT_EQ(chdir(cwd), 0);

    // A path that does not fit the buffer gives the empty string.
    char small[8];
    EXPECT_EQ(MakeDirectories(small, sizeof(small), "/tmp/a/b/c/"), 0);
    EXPECT_STREQ(small, "");
}

}  // namespace
