// Object labels through the test loader and pelo7_dri.so: the label entry
// points are installed in the dispatch and work on the bound context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

class ObjectLabelsLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loader_.Open(PELO7_DRI_PATH)) << loader_.Error();
        const char* tmp = std::getenv("TMPDIR");
        pci_ = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        fd_ = pci_->OpenDevice(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        TestLoader::SetDrawableSize(32, 32);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, configs_[0], nullptr);
        ASSERT_NE(drawable_, nullptr);
    }
    void TearDown() override {
        if (!contexts_.empty()) loader_.Core()->unbindContext(contexts_.back());
        for (ContextWrapper* context : contexts_) loader_.Core()->destroyContext(context);
        if (drawable_ != nullptr) loader_.Core()->destroyDrawable(drawable_);
        if (screen_ != nullptr) loader_.Core()->destroyScreen(screen_);
        TestLoader::FreeConfigs(configs_);
        loader_.Close();
        pci_.reset();
    }

    // Creates and binds a context of the DRI API (0 OpenGL, 3 core) with the
    // attribute pairs createContextAttribs takes.
    void Bind(int api, std::vector<uint32_t> attributes) {
        unsigned error = 0;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(
            screen_, api, configs_[0], nullptr, static_cast<unsigned>(attributes.size() / 2),
            attributes.data(), &error, nullptr);
        ASSERT_NE(context, nullptr) << error;
        contexts_.push_back(context);
        ASSERT_EQ(loader_.Core()->bindContext(context, drawable_, drawable_), 1);
    }

    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static void Label(GLenum identifier, GLuint name, const char* text) {
        TestLoader::Call<void(GLenum, GLuint, GLsizei, const GLchar*)>("glObjectLabel", identifier,
                                                                       name, GLsizei{-1}, text);
    }

    TestLoader loader_;
    std::unique_ptr<SimulatedPci> pci_;
    int fd_ = -1;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
    Drawable* drawable_ = nullptr;
    std::vector<ContextWrapper*> contexts_;
};

TEST_F(ObjectLabelsLoaderTest, EntryPointsReachTheBoundContext) {
    Bind(0, {});  // compatibility
    for (const char* name :
         {"glObjectLabel", "glGetObjectLabel", "glObjectPtrLabel", "glGetObjectPtrLabel"}) {
        EXPECT_NE(TestLoader::CurrentEntry(name), TestLoader::CurrentEntry("glClear")) << name;
    }
    Label(GL_DISPLAY_LIST, 1, "never generated");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Label(GL_TEXTURE, 0, "name 0");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    TestLoader::Call<void(const void*, GLsizei, GLsizei*, GLchar*)>(
        "glGetObjectPtrLabel", static_cast<const void*>(nullptr), GLsizei{0},
        static_cast<GLsizei*>(nullptr), static_cast<GLchar*>(nullptr));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // A generated buffer name keeps its label until the object exists.
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    ASSERT_NE(buffer, 0u);
    Label(GL_BUFFER, buffer, "vertices");
    char text[16] = {};
    GLsizei length = -1;
    TestLoader::Call<void(GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
        "glGetObjectLabel", GLenum{GL_BUFFER}, buffer, GLsizei{sizeof(text)}, &length, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(std::string(text), "vertices");
    EXPECT_EQ(length, 8);

    Bind(3, {0, 3, 1, 3});  // OpenGL 3.3 core
    Label(GL_DISPLAY_LIST, 1, "core has no lists");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Label(0x1234, 1, "unknown identifier");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
