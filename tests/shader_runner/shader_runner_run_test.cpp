// pelo7-shader-runner over the small .shader_test files in fixtures/, through
// the test loader and pelo7_dri.so on the simulated GPU of families 9 and 10:
// each file's line, the summary, the exit status, the time limit and the
// picture of the window.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = PELO7_SHADER_RUNNER_FIXTURES;

struct Output {
    std::map<std::string, std::string> lines;  // fixture name -> its result
    std::string summary;
    int status = -1;
};

// Runs the runner; its standard error goes to `errors` (a file path). The
// runner's time limit per file is raised far above what any fixture takes
// (a sanitizer build on a slow or busy machine can pass the default), unless
// the arguments set their own.
Output RunTool(const std::string& arguments, const std::string& errors = "/dev/null") {
    const std::string limit =
        arguments.find("--timeout") == std::string::npos ? "--timeout 1200 " : "";
    const std::string command =
        std::string(PELO7_SHADER_RUNNER) + " " + limit + arguments + " 2>" + errors;
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const size_t colon = line.find(".shader_test: ");
        if (colon == std::string::npos) {
            out.summary = line;
            continue;
        }
        const size_t slash = line.rfind('/', colon);
        const std::string name = line.substr(slash + 1, colon - slash - 1);
        out.lines[name] = line.substr(colon + 14);
    }
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class ShaderRunnerRun : public ::testing::TestWithParam<int> {};

TEST_P(ShaderRunnerRun, EachFileGetsItsLineAndTheSummaryCountsThem) {
    const Output out = RunTool("--family " + std::to_string(GetParam()) + " -j 3 " + kFixtures);
    const std::map<std::string, std::string> expected = {
        {"quarter", "pass"},
        {"clear_and_textures", "pass"},
        {"shadow_edge", "pass"},
        {"uniforms", "pass"},
        {"block_uniforms", "pass"},
        {"vertex_data", "pass"},
        {"no_vertex_data", "pass"},
        {"fixed_texcoords", "pass"},
        {"rgbw_3d", "pass"},
        {"link_error", "pass"},
        {"display_list", "pass"},
        {"separate_stages", "pass"},
        {"required_version", "pass"},
        {"unmet_version", "skip: GLSL >= 9.90"},
        {"unknown_command", "fail: command not understood: frobnicate the window 3"},
        {"too_many_values", "fail: wrong number of values: uniform vec2 v 0.0 0.25 0.5"},
        {"wrong_probe",
         "fail: line 8: probe rgba 3 4 0.0 1.0 0.0 1.0: probe at (3, 4): expected 0 1 0 1, "
         "observed 0 0 1 1"},
        {"warn_probe", "warn: line 9: probe at (3, 4): expected 0 1 0 1, observed 0 0 1 1"},
    };
    EXPECT_EQ(out.lines, expected);
    EXPECT_EQ(out.summary, "13 passed, 4 failed, 1 skipped");
    EXPECT_EQ(out.status, 1);
}

TEST_P(ShaderRunnerRun, PassingFilesExitZero) {
    const Output out = RunTool("--family " + std::to_string(GetParam()) + " " + kFixtures +
                               "/quarter.shader_test " + kFixtures + "/unmet_version.shader_test");
    EXPECT_EQ(out.summary, "1 passed, 0 failed, 1 skipped");
    EXPECT_EQ(out.status, 0);
}

#ifdef PELO7_DRI_WITH_USER_NAME_SUM
// With new 2D storage laid out linear first, the textures the runner
// uploads on the CPU still sample their texels in the draws. The setting
// reaches the driver through the environment, as on an installation built
// with an expected user-name sum: the driver echoes the key it applied.
TEST_P(ShaderRunnerRun, TexturesStoredLinearFirstSampleTheirTexels) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string errors = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelo7-runner-" +
                               std::to_string(getpid()) + ".err";
    setenv("PELO7_DRI_PATH", PELO7_DRI_WITH_USER_NAME_SUM, 1);
    setenv("ZIV_userName", PELO7_LOADER_TEST_USER_NAME, 1);
    setenv("ZIV_dumpEnvVariables", "", 1);
    setenv("ZIV_enableNotLockableTextures", "1", 1);
    setenv("PELO7_SHADER_RUNNER_VERBOSE", "1", 1);  // keep the driver's standard error
    const Output out = RunTool("--family " + std::to_string(GetParam()) + " " + kFixtures +
                                   "/clear_and_textures.shader_test",
                               errors);
    for (const char* name : {"PELO7_DRI_PATH", "ZIV_userName", "ZIV_dumpEnvVariables",
                             "ZIV_enableNotLockableTextures", "PELO7_SHADER_RUNNER_VERBOSE"}) {
        unsetenv(name);
    }
    std::string echoed;
    if (FILE* file = std::fopen(errors.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), file) != nullptr) echoed += line;
        std::fclose(file);
    }
    std::remove(errors.c_str());
    EXPECT_NE(echoed.find("ENV ZIV_enableNotLockableTextures = 1\n"), std::string::npos) << echoed;
    ASSERT_EQ(out.lines.count("clear_and_textures"), 1u) << out.summary;
    EXPECT_EQ(out.lines.at("clear_and_textures"), "pass");
    EXPECT_EQ(out.status, 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Families, ShaderRunnerRun, ::testing::Values(9, 10));

// A program of a fragment shader alone has no attributes to ask for: the
// rectangle goes to gl_Vertex and no GL error fails the test. (Its pixels
// wait for the fixed-function vertex stage's kernel.)
TEST(ShaderRunnerDraw, AFragmentShaderAloneDrawsWithoutAnError) {
    Output out = RunTool(kFixtures + "/../fixed_function/fragment_only.shader_test");
    ASSERT_EQ(out.lines.count("fragment_only"), 1u);
    EXPECT_EQ(out.lines["fragment_only"].find("GL error"), std::string::npos)
        << out.lines["fragment_only"];
}

TEST(ShaderRunnerLimits, ATestOverItsTimeIsAFailure) {
    Output out = RunTool("--timeout 0.001 " + kFixtures + "/quarter.shader_test");
    EXPECT_EQ(out.lines["quarter"], "fail: timed out after 0.001 s");
    EXPECT_EQ(out.summary, "0 passed, 1 failed, 0 skipped");
    EXPECT_EQ(out.status, 1);
}

TEST(ShaderRunnerLimits, RefusesWhatItCannotRun) {
    EXPECT_EQ(RunTool("").status, 2);
    EXPECT_EQ(RunTool("--family 7 " + kFixtures).status, 2);
    EXPECT_EQ(RunTool("-j 0 " + kFixtures).status, 2);
    Output missing = RunTool(kFixtures + "/no_such_file.shader_test");
    EXPECT_EQ(missing.lines["no_such_file"].rfind("fail: cannot read ", 0), 0u);
    EXPECT_EQ(missing.status, 1);
}

TEST(ShaderRunnerPicture, WritesTheWindowAfterTheLastDraw) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelo7-runner-" +
                             std::to_string(getpid()) + ".png";
    const Output out = RunTool("--png " + path + " " + kFixtures + "/quarter.shader_test");
    ASSERT_EQ(out.status, 0);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_EQ(image.width, 250u);
    ASSERT_EQ(image.height, 250u);
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    std::remove(path.c_str());
    // The picture's rows run top down: the green quarter is in its lower
    // left, everything else red.
    int wrong = 0;
    for (uint32_t row = 0; row < 250; ++row) {
        for (uint32_t col = 0; col < 250; ++col) {
            const uint8_t* p = &pixels[4 * (row * 250 + col)];
            const bool green = col < 125 && row >= 125;
            wrong += !(p[0] == (green ? 0 : 255) && p[1] == (green ? 255 : 0) && p[2] == 0 &&
                       p[3] == 255);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
