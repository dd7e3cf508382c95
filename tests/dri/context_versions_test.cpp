// Context creation by attributes through the test loader and pelo7_dri.so:
// for each API, version, profile and flag word, the context the driver makes
// (its GL_VERSION, context flags and profile) or the error code it answers,
// on the oldest and the newest core family.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dri/context.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

// The createContextAttribs API numbers.
constexpr int kApiCompat = 0;
constexpr int kApiEs1 = 1;
constexpr int kApiEs2 = 2;
constexpr int kApiCore = 3;
constexpr int kApiEs3 = 4;

// Attribute keys and flag bits as a loader passes them.
constexpr uint32_t kMajor = 0;
constexpr uint32_t kMinor = 1;
constexpr uint32_t kFlags = 2;
constexpr uint32_t kFlagDebug = 1;
constexpr uint32_t kFlagForward = 2;
constexpr uint32_t kFlagRobust = 4;

constexpr const char* kBuild = " - Build 2.0.14753-qvor";

// GL_CONTEXT_PROFILE_MASK is answered only by desktop 3.2 and later.
constexpr GLint kNoProfileMask = -1;
constexpr GLint kCoreMask = GL_CONTEXT_CORE_PROFILE_BIT;
constexpr GLint kCompatMask = GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
constexpr GLint kFwd = GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT;

std::string Desktop(const char* version) {
    return std::string(version) + ".0" + kBuild;
}
std::string Es(const char* version) {
    return std::string("OpenGL ES ") + version + kBuild;
}

struct Case {
    const char* what;
    int api;
    std::vector<uint32_t> attributes;
    unsigned error;       // createContextAttribs error code
    std::string version;  // GL_VERSION of the context made
    GLint flags;          // GL_CONTEXT_FLAGS
    GLint profileMask;    // GL_CONTEXT_PROFILE_MASK, or kNoProfileMask
};

std::vector<Case> Cases() {
    return {
        {"compatibility 3.0",
         kApiCompat,
         {kMajor, 3, kMinor, 0},
         0,
         Desktop("3.0"),
         0,
         kNoProfileMask},
        {"compatibility 3.2",
         kApiCompat,
         {kMajor, 3, kMinor, 2},
         0,
         Desktop("3.2"),
         0,
         kCompatMask},
        {"compatibility 4.0",
         kApiCompat,
         {kMajor, 4, kMinor, 0},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"compatibility without a version", kApiCompat, {}, 0, Desktop("4.0"), 0, kCompatMask},
        {"compatibility 2.1 gets 4.0",
         kApiCompat,
         {kMajor, 2, kMinor, 1},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"compatibility 4.2 gets 4.0",
         kApiCompat,
         {kMajor, 4, kMinor, 2},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"compatibility 4.3", kApiCompat, {kMajor, 4, kMinor, 3}, kContextBadVersion, "", 0, 0},
        {"core 3.1 is compatibility",
         kApiCore,
         {kMajor, 3, kMinor, 1},
         0,
         Desktop("3.1"),
         0,
         kNoProfileMask},
        {"core 3.2", kApiCore, {kMajor, 3, kMinor, 2}, 0, Desktop("3.2"), 0, kCoreMask},
        {"core 3.3", kApiCore, {kMajor, 3, kMinor, 3}, 0, Desktop("3.3"), 0, kCoreMask},
        {"core 4.0", kApiCore, {kMajor, 4, kMinor, 0}, 0, Desktop("4.0"), 0, kCoreMask},
        {"core 4.1 gets compatibility 4.0",
         kApiCore,
         {kMajor, 4, kMinor, 1},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"core without a version gets compatibility 4.0",
         kApiCore,
         {},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"core 4.3", kApiCore, {kMajor, 4, kMinor, 3}, kContextBadVersion, "", 0, 0},
        {"core 4.5", kApiCore, {kMajor, 4, kMinor, 5}, kContextBadVersion, "", 0, 0},
        {"core 4.6", kApiCore, {kMajor, 4, kMinor, 6}, kContextBadVersion, "", 0, 0},
        {"core 5.0", kApiCore, {kMajor, 5, kMinor, 0}, kContextBadVersion, "", 0, 0},
        {"ES 1.0 gets 1.1",
         kApiEs1,
         {kMajor, 1, kMinor, 0},
         0,
         "OpenGL ES-CM 1.1",
         0,
         kNoProfileMask},
        {"ES 1.1", kApiEs1, {kMajor, 1, kMinor, 1}, 0, "OpenGL ES-CM 1.1", 0, kNoProfileMask},
        {"ES 2.0 through the ES 1 API",
         kApiEs1,
         {kMajor, 2, kMinor, 0},
         kContextBadVersion,
         "",
         0,
         0},
        {"ES 1.1 through the ES 2 API",
         kApiEs2,
         {kMajor, 1, kMinor, 1},
         kContextBadVersion,
         "",
         0,
         0},
        {"ES 1.1 through the ES 3 API",
         kApiEs3,
         {kMajor, 1, kMinor, 1},
         kContextBadVersion,
         "",
         0,
         0},
        {"ES 2.0 through the ES 3 API",
         kApiEs3,
         {kMajor, 2, kMinor, 0},
         0,
         Es("2.0"),
         0,
         kNoProfileMask},
        {"ES 2.0", kApiEs2, {kMajor, 2, kMinor, 0}, 0, Es("2.0"), 0, kNoProfileMask},
        {"ES 3.0 through the ES 2 API",
         kApiEs2,
         {kMajor, 3, kMinor, 0},
         0,
         Es("3.0"),
         0,
         kNoProfileMask},
        {"ES 3.0", kApiEs3, {kMajor, 3, kMinor, 0}, 0, Es("3.0"), 0, kNoProfileMask},
        {"ES 3.1", kApiEs3, {kMajor, 3, kMinor, 1}, 0, Es("3.1"), 0, kNoProfileMask},
        {"ES 3 without a version", kApiEs3, {}, 0, Es("3.0"), 0, kNoProfileMask},
        {"ES 3.2", kApiEs3, {kMajor, 3, kMinor, 2}, kContextBadVersion, "", 0, 0},
        {"ES 4.0", kApiEs3, {kMajor, 4, kMinor, 0}, kContextBadVersion, "", 0, 0},
        {"forward-compatible 3.0",
         kApiCompat,
         {kMajor, 3, kMinor, 0, kFlags, kFlagForward},
         0,
         Desktop("3.0"),
         kFwd,
         kNoProfileMask},
        {"forward-compatible core 3.2",
         kApiCore,
         {kMajor, 3, kMinor, 2, kFlags, kFlagForward},
         0,
         Desktop("3.2"),
         kFwd,
         kCoreMask},
        {"forward-compatible core 4.0",
         kApiCore,
         {kMajor, 4, kMinor, 0, kFlags, kFlagForward},
         0,
         Desktop("4.0"),
         kFwd,
         kCoreMask},
        {"forward-compatible 2.1 drops the flag",
         kApiCompat,
         {kMajor, 2, kMinor, 1, kFlags, kFlagForward},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"forward-compatible core 4.1 drops the flag",
         kApiCore,
         {kMajor, 4, kMinor, 1, kFlags, kFlagForward},
         0,
         Desktop("4.0"),
         0,
         kCompatMask},
        {"forward-compatible ES 3.0 drops the flag",
         kApiEs3,
         {kMajor, 3, kMinor, 0, kFlags, kFlagForward},
         0,
         Es("3.0"),
         0,
         kNoProfileMask},
        {"forward-compatible core 4.3",
         kApiCore,
         {kMajor, 4, kMinor, 3, kFlags, kFlagForward},
         kContextBadVersion,
         "",
         0,
         0},
        {"debug core 3.3 is accepted and ignored",
         kApiCore,
         {kMajor, 3, kMinor, 3, kFlags, kFlagDebug},
         0,
         Desktop("3.3"),
         0,
         kCoreMask},
        {"debug and forward-compatible core 3.3",
         kApiCore,
         {kMajor, 3, kMinor, 3, kFlags, kFlagDebug | kFlagForward},
         0,
         Desktop("3.3"),
         kFwd,
         kCoreMask},
        {"debug ES 3.1",
         kApiEs3,
         {kMajor, 3, kMinor, 1, kFlags, kFlagDebug},
         0,
         Es("3.1"),
         0,
         kNoProfileMask},
        {"debug core 4.5",
         kApiCore,
         {kMajor, 4, kMinor, 5, kFlags, kFlagDebug},
         kContextBadVersion,
         "",
         0,
         0},
        {"robust compatibility 4.0",
         kApiCompat,
         {kMajor, 4, kMinor, 0, kFlags, kFlagRobust},
         0,
         Desktop("4.0"),
         GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT,
         kCompatMask},
        {"robust core 4.1 keeps robustness",
         kApiCore,
         {kMajor, 4, kMinor, 1, kFlags, kFlagRobust | kFlagForward},
         0,
         Desktop("4.0"),
         GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT,
         kCompatMask},
    };
}

class ContextVersionsTest : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loader_.Open(PELO7_DRI_PATH)) << loader_.Error();
        const char* tmp = std::getenv("TMPDIR");
        pci_ = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        const int fd = pci_->OpenDevice(GetParam());
        ASSERT_GE(fd, 0);
        screen_ = loader_.CreateScreen(0, fd, &configs_);
        ASSERT_NE(screen_, nullptr);
        ASSERT_NE(configs_[0], nullptr);
    }

    void TearDown() override {
        if (screen_ != nullptr) loader_.Core()->destroyScreen(screen_);
        TestLoader::FreeConfigs(configs_);
        loader_.Close();
        pci_.reset();
    }

    static GLint Integer(GLenum pname) {
        GLint value = -1;
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", pname, &value);
        return value;
    }
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }

    TestLoader loader_;
    std::unique_ptr<SimulatedPci> pci_;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
};

TEST_P(ContextVersionsTest, EachRequestGetsItsContextOrErrorCode) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        unsigned error = 99;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(
            screen_, c.api, configs_[0], nullptr, static_cast<unsigned>(c.attributes.size() / 2),
            c.attributes.data(), &error, nullptr);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(context != nullptr, c.error == 0);
        if (context == nullptr) continue;

        ASSERT_EQ(loader_.Core()->bindContext(context, nullptr, nullptr), 1);
        const auto* version =
            TestLoader::Call<const GLubyte*(GLenum)>("glGetString", GLenum{GL_VERSION});
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(reinterpret_cast<const char*>(version), c.version);
        if (c.api != kApiEs1) {
            EXPECT_EQ(Integer(GL_CONTEXT_FLAGS), c.flags);
            const GLint mask = Integer(GL_CONTEXT_PROFILE_MASK);
            if (c.profileMask == kNoProfileMask) {
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
            } else {
                EXPECT_EQ(mask, c.profileMask);
            }
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(loader_.Core()->unbindContext(context), 1);
        loader_.Core()->destroyContext(context);
    }
}

INSTANTIATE_TEST_SUITE_P(CoreFamilies, ContextVersionsTest,
                         ::testing::Values(SIMK_ID_GEN9, SIMK_ID_GEN12),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return info.param == SIMK_ID_GEN9 ? std::string("Family9")
                                                               : std::string("Family12");
                         });

}  // namespace
