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
constexpr int kGl = 0;  // desktop compatibility
constexpr int kEs1 = 1;
constexpr int kEs2 = 2;
constexpr int kCore = 3;
constexpr int kEs3 = 4;

// Attribute keys and flag-word bits as a loader passes them.
constexpr uint32_t kMajorKey = 0;
constexpr uint32_t kMinorKey = 1;
constexpr uint32_t kFlagsKey = 2;
constexpr uint32_t kDebug = 1;
constexpr uint32_t kForward = 2;
constexpr uint32_t kRobust = 4;

constexpr unsigned kBad = kContextBadVersion;

// GL_CONTEXT_FLAGS bits.
constexpr GLint kFwdBit = GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT;
constexpr GLint kDebugBit = GL_CONTEXT_FLAG_DEBUG_BIT;
constexpr GLint kRobustBit = GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT;
// GL_CONTEXT_PROFILE_MASK answers; kNoMask (nothing written) where the query
// is an invalid enum: only desktop 3.2 and later answer it.
constexpr GLint kCoreMask = GL_CONTEXT_CORE_PROFILE_BIT;
constexpr GLint kCompatMask = GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
constexpr GLint kNoMask = -1;

constexpr const char* kBuild = " - Build 2.0.14753-qvor";
std::string Gl(const char* version) {
    return std::string(version) + ".0" + kBuild;
}
std::string Es(const char* version) {
    return std::string("OpenGL ES ") + version + kBuild;
}
const std::string kEsCm11 = "OpenGL ES-CM 1.1";

struct Case {
    const char* what;
    int api;
    uint32_t major, minor;  // no version attributes when major is 0
    uint32_t flagWord;      // no flags attribute when 0
    unsigned error;         // createContextAttribs error code
    std::string version;    // GL_VERSION of the context made
    GLint flags;            // GL_CONTEXT_FLAGS
    GLint profileMask;      // GL_CONTEXT_PROFILE_MASK
};

std::vector<Case> Cases() {
    return {
        {"compatibility 3.0", kGl, 3, 0, 0, 0, Gl("3.0"), 0, kNoMask},
        {"compatibility 3.2", kGl, 3, 2, 0, 0, Gl("3.2"), 0, kCompatMask},
        {"compatibility 4.0", kGl, 4, 0, 0, 0, Gl("4.0"), 0, kCompatMask},
        {"compatibility, no version", kGl, 0, 0, 0, 0, Gl("4.0"), 0, kCompatMask},
        {"compatibility 2.1 gets 4.0", kGl, 2, 1, 0, 0, Gl("4.0"), 0, kCompatMask},
        {"compatibility 4.2 gets 4.0", kGl, 4, 2, 0, 0, Gl("4.0"), 0, kCompatMask},
        {"compatibility 4.3", kGl, 4, 3, 0, kBad, "", 0, 0},
        {"core 3.1 is compatibility", kCore, 3, 1, 0, 0, Gl("3.1"), 0, kNoMask},
        {"core 3.2", kCore, 3, 2, 0, 0, Gl("3.2"), 0, kCoreMask},
        {"core 3.3", kCore, 3, 3, 0, 0, Gl("3.3"), 0, kCoreMask},
        {"core 4.0", kCore, 4, 0, 0, 0, Gl("4.0"), 0, kCoreMask},
        {"core 4.1 gets compatibility 4.0", kCore, 4, 1, 0, 0, Gl("4.0"), 0, kCompatMask},
        {"core, no version: compatibility 4.0", kCore, 0, 0, 0, 0, Gl("4.0"), 0, kCompatMask},
        {"core 4.3", kCore, 4, 3, 0, kBad, "", 0, 0},
        {"core 4.5", kCore, 4, 5, 0, kBad, "", 0, 0},
        {"core 4.6", kCore, 4, 6, 0, kBad, "", 0, 0},
        {"core 5.0", kCore, 5, 0, 0, kBad, "", 0, 0},
        {"ES 1.0 gets 1.1", kEs1, 1, 0, 0, 0, kEsCm11, 0, kNoMask},
        {"ES 1.1", kEs1, 1, 1, 0, 0, kEsCm11, 0, kNoMask},
        {"ES 2.0 through the ES 1 API", kEs1, 2, 0, 0, kBad, "", 0, 0},
        {"ES 1.1 through the ES 2 API", kEs2, 1, 1, 0, kBad, "", 0, 0},
        {"ES 1.1 through the ES 3 API", kEs3, 1, 1, 0, kBad, "", 0, 0},
        {"ES 2.0", kEs2, 2, 0, 0, 0, Es("2.0"), 0, kNoMask},
        {"ES 2.0 through the ES 3 API", kEs3, 2, 0, 0, 0, Es("2.0"), 0, kNoMask},
        {"ES 3.0 through the ES 2 API", kEs2, 3, 0, 0, 0, Es("3.0"), 0, kNoMask},
        {"ES 3.0", kEs3, 3, 0, 0, 0, Es("3.0"), 0, kNoMask},
        {"ES 3.1", kEs3, 3, 1, 0, 0, Es("3.1"), 0, kNoMask},
        {"ES 3, no version", kEs3, 0, 0, 0, 0, Es("3.0"), 0, kNoMask},
        {"ES 3.2", kEs3, 3, 2, 0, kBad, "", 0, 0},
        {"ES 4.0", kEs3, 4, 0, 0, kBad, "", 0, 0},
        {"forward-compatible 3.0", kGl, 3, 0, kForward, 0, Gl("3.0"), kFwdBit, kNoMask},
        {"forward-compatible core 3.2", kCore, 3, 2, kForward, 0, Gl("3.2"), kFwdBit, kCoreMask},
        {"forward-compatible core 4.0", kCore, 4, 0, kForward, 0, Gl("4.0"), kFwdBit, kCoreMask},
        {"forward-compatible 2.1: dropped", kGl, 2, 1, kForward, 0, Gl("4.0"), 0, kCompatMask},
        {"forward-compatible core 4.1: dropped", kCore, 4, 1, kForward, 0, Gl("4.0"), 0,
         kCompatMask},
        {"forward-compatible ES 3.0: dropped", kEs3, 3, 0, kForward, 0, Es("3.0"), 0, kNoMask},
        {"forward-compatible core 4.3", kCore, 4, 3, kForward, kBad, "", 0, 0},
        // The debug flag makes a debug context.
        {"debug core 3.3", kCore, 3, 3, kDebug, 0, Gl("3.3"), kDebugBit, kCoreMask},
        {"debug forward-compatible core 3.3", kCore, 3, 3, kDebug | kForward, 0, Gl("3.3"),
         kFwdBit | kDebugBit, kCoreMask},
        {"debug ES 3.1", kEs3, 3, 1, kDebug, 0, Es("3.1"), kDebugBit, kNoMask},
        {"debug compatibility 2.1", kGl, 2, 1, kDebug, 0, Gl("4.0"), kDebugBit, kCompatMask},
        {"debug core 4.5", kCore, 4, 5, kDebug, kBad, "", 0, 0},
        {"robust compatibility 4.0", kGl, 4, 0, kRobust, 0, Gl("4.0"), kRobustBit, kCompatMask},
        {"robust core 4.1 keeps robustness", kCore, 4, 1, kRobust | kForward, 0, Gl("4.0"),
         kRobustBit, kCompatMask},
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
        GLint value = kNoMask;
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
        std::vector<uint32_t> attributes;
        if (c.major != 0)
            attributes.insert(attributes.end(), {kMajorKey, c.major, kMinorKey, c.minor});
        if (c.flagWord != 0) attributes.insert(attributes.end(), {kFlagsKey, c.flagWord});
        unsigned error = 99;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(
            screen_, c.api, configs_[0], nullptr, static_cast<unsigned>(attributes.size() / 2),
            attributes.data(), &error, nullptr);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(context != nullptr, c.error == 0);
        if (context == nullptr) continue;

        ASSERT_EQ(loader_.Core()->bindContext(context, nullptr, nullptr), 1);
        const auto* version =
            TestLoader::Call<const GLubyte*(GLenum)>("glGetString", GLenum{GL_VERSION});
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(reinterpret_cast<const char*>(version), c.version);
        if (c.api != kEs1) {
            EXPECT_EQ(Integer(GL_CONTEXT_FLAGS), c.flags);
            EXPECT_EQ(Integer(GL_CONTEXT_PROFILE_MASK), c.profileMask);
            EXPECT_EQ(Error(), static_cast<GLenum>(c.profileMask == kNoMask ? GL_INVALID_ENUM
                                                                            : GL_NO_ERROR));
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
