// The render-target entries of the fragment binding table as the GPU reads
// them: a GLSL draw through the test loader and pelo7_dri.so into a user
// framebuffer, the submitted batch followed from its state base address to
// the surface states the entries the fragment kernel declares name.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "tests/support/loader_screen_fixture.h"
#include "tests/support/submitted_render_targets.h"

namespace {

const char kVertex[] =
    "#version 330\nin vec4 position;\nout vec4 shade;\n"
    "void main() { shade = position * 0.5; gl_Position = position; }\n";
const char kFragment[] =
    "#version 330\nin vec4 shade;\nout vec4 colour;\nvoid main() { colour = shade; }\n";

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

struct DeviceFamily {
    const char* name;
    uint16_t id;
};
constexpr DeviceFamily kDeviceFamilies[] = {{"family 9", SIMK_ID_GEN9},
                                            {"family 10", SIMK_ID_GEN10},
                                            {"family 11", SIMK_ID_GEN11},
                                            {"family 12", SIMK_ID_GEN12}};

class RenderTargetBindingTest : public LoaderScreenTest {
  protected:
    // A compatibility context on a new simulated device of `deviceId`,
    // drawing a triangle with the program above.
    void Open(uint16_t deviceId) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(deviceId));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        ASSERT_NO_FATAL_FAILURE(UseProgram());
    }

    static GLuint Shader(GLenum type, const char* source) {
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", type);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        return shader;
    }

    static void UseProgram() {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_VERTEX_SHADER, kVertex));
        Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_FRAGMENT_SHADER, kFragment));
        Gl<void(GLuint, GLuint, const char*)>("glBindAttribLocation", program, 0, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        ASSERT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", program);
        const float corners[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr{sizeof(corners)}, corners,
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0);
    }

    static void DrawBuffers(const std::vector<GLenum>& drawBuffers) {
        Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", static_cast<GLsizei>(drawBuffers.size()),
                                         drawBuffers.data());
    }

    // A new user framebuffer with an RGBA8 renderbuffer of 64 x 32 on each
    // colour attachment named, drawing to `drawBuffers`.
    static void BindFramebuffer(const std::vector<GLenum>& attachments,
                                const std::vector<GLenum>& drawBuffers) {
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        for (GLenum attachment : attachments) {
            GLuint renderbuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8}, 64, 32);
            Attach(attachment, renderbuffer);
        }
        DrawBuffers(drawBuffers);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    }

    static void Attach(GLenum attachment, GLuint renderbuffer) {
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER}, attachment,
                                                 GLenum{GL_RENDERBUFFER}, renderbuffer);
    }

    static void Draw() {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    }

    // The render-target entries of the last submitted batch.
    void ReadTargets(std::vector<SubmittedSurface>* out) {
        const size_t count = simk_batch_count(fd_);
        ASSERT_GT(count, 0u);
        const simk_batch* batch = simk_get_batch(fd_, count - 1);
        // The draw copies the table the kernel declares: the render targets
        // it writes, at least that of its one colour output. The entries
        // past it are not the kernel's.
        const uint32_t declared = DeclaredFragmentBindingEntries(batch);
        ASSERT_GT(declared, kSubmittedFirstRenderTarget);
        ASSERT_LE(declared, kSubmittedFirstRenderTarget + kSubmittedRenderTargets);
        std::string error;
        ASSERT_TRUE(ReadSubmittedRenderTargets(fd_, batch, out, &error)) << error;
        ASSERT_EQ(out->size(), declared - kSubmittedFirstRenderTarget);
    }
};

// The draw-buffer layouts of a framebuffer, and changes made between two
// draws of one batch: only the draw buffers bound at the second draw reach
// storage.
TEST_F(RenderTargetBindingTest, OnlyBoundDrawBuffersNameStorage) {
    const std::vector<GLenum> both = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    struct Case {
        const char* what;
        std::vector<GLenum> attachments;
        std::vector<GLenum> drawBuffers;
        void (*change)();  // between the two draws (null: none)
        uint32_t bound;
    };
    const Case cases[] = {
        {"one attachment", {GL_COLOR_ATTACHMENT0}, {GL_COLOR_ATTACHMENT0}, nullptr, 0x1},
        {"two attachments", both, both, nullptr, 0x3},
        {"draw buffer 0 is none", both, {GL_NONE, GL_COLOR_ATTACHMENT1}, nullptr, 0x2},
        {"draw buffer without attachment", {GL_COLOR_ATTACHMENT0}, both, nullptr, 0x1},
        {"draw buffers narrowed", both, both, [] { DrawBuffers({GL_COLOR_ATTACHMENT0}); }, 0x1},
        {"draw buffer 0 dropped", both, both,
         [] {
             DrawBuffers({GL_NONE, GL_COLOR_ATTACHMENT1});
         },
         0x2},
        {"attachment 1 removed", both, both, [] { Attach(GL_COLOR_ATTACHMENT1, 0); }, 0x1},
        {"framebuffer of one attachment bound", both, both,
         [] { BindFramebuffer({GL_COLOR_ATTACHMENT0}, {GL_COLOR_ATTACHMENT0}); }, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Open(SIMK_ID_GEN9));
        ASSERT_NO_FATAL_FAILURE(BindFramebuffer(c.attachments, c.drawBuffers));
        Draw();
        if (c.change != nullptr) c.change();
        Draw();
        const size_t before = simk_batch_count(fd_);
        Gl<void()>("glFlush");
        ASSERT_EQ(simk_batch_count(fd_), before + 1);  // both draws in one batch
        std::vector<SubmittedSurface> entries;
        ASSERT_NO_FATAL_FAILURE(ReadTargets(&entries));
        EXPECT_EQ(RenderTargetMismatches(entries, c.bound), "");
        CloseScreen();
    }
}

// The first batch of a context and the batch after a submitted one each
// give the unbound entries a null surface state of their own area.
TEST_F(RenderTargetBindingTest, EveryBatchGivesUnboundEntriesANullSurface) {
    for (const DeviceFamily& family : kDeviceFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family.id));
        ASSERT_NO_FATAL_FAILURE(BindFramebuffer({GL_COLOR_ATTACHMENT0}, {GL_COLOR_ATTACHMENT0}));
        for (const char* batch : {"first batch", "next batch"}) {
            SCOPED_TRACE(batch);
            Draw();
            Gl<void()>("glFlush");
            std::vector<SubmittedSurface> entries;
            ASSERT_NO_FATAL_FAILURE(ReadTargets(&entries));
            EXPECT_EQ(RenderTargetMismatches(entries, 0x1), "");
        }
        CloseScreen();
    }
}

// A render target carries the hardware format it is written in, from its
// channels (8/8/8/8 normalised: 0xC7; 5/6/5: 0x100), and the tiling its
// storage object was registered with in the kernel.
TEST_F(RenderTargetBindingTest, TargetsCarryTheirHardwareFormatAndTiling) {
    for (const DeviceFamily& family : kDeviceFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family.id));
        for (const char* target : {"window-system drawable", "RGBA8 renderbuffer"}) {
            SCOPED_TRACE(target);
            if (target[0] == 'R') {
                ASSERT_NO_FATAL_FAILURE(
                    BindFramebuffer({GL_COLOR_ATTACHMENT0}, {GL_COLOR_ATTACHMENT0}));
            }
            Draw();
            // The drawable's channels are its config's (loader attributes 3-5
            // are the red, green and blue sizes); the renderbuffer's RGBA8.
            unsigned bits[3] = {8, 8, 8};
            if (target[0] == 'w') {
                for (unsigned i = 0; i < 3; ++i) {
                    loader_.Core()->getConfigAttrib(configs_[0], 3 + i, &bits[i]);
                }
            }
            uint32_t expected = 0;
            if (bits[0] == 8 && bits[1] == 8 && bits[2] == 8) expected = 0xC7;
            if (bits[0] == 5 && bits[1] == 6 && bits[2] == 5) expected = 0x100;
            ASSERT_NE(expected, 0u) << bits[0] << " " << bits[1] << " " << bits[2];
            Gl<void()>("glFlush");
            std::vector<SubmittedSurface> entries;
            ASSERT_NO_FATAL_FAILURE(ReadTargets(&entries));
            ASSERT_NE(entries[0].target, 0u);
            const uint32_t dw0 = entries[0].state[0];
            EXPECT_EQ((dw0 >> 18) & 0x3FF, expected);
            drm_i915_gem_get_tiling tiling{};
            tiling.handle = entries[0].target;
            ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_GET_TILING, &tiling), 0);
            EXPECT_EQ((dw0 >> 14) & 1, tiling.tiling_mode != I915_TILING_NONE ? 1u : 0u) << "tiled";
            EXPECT_EQ((dw0 >> 13) & 1, tiling.tiling_mode == I915_TILING_Y ? 1u : 0u) << "Y walk";
        }
        CloseScreen();
    }
}

// A multisampled renderbuffer's target carries the sample-count code (2
// for four samples, 3 for eight) and the multisampled field (DW4 bits 3-5
// and 0-2), and the draw's multisample command is the image of that
// count, with the sample positions of its table (eight samples on family
// 12: GL_MAX_SAMPLES is 4 before it).
TEST_F(RenderTargetBindingTest, MultisampledTargetsCarryTheirSampleCountAndPattern) {
    const struct {
        GLsizei samples;
        uint16_t family;
        uint32_t dw4, count, positions[2];
    } cases[] = {
        {0, SIMK_ID_GEN9, 0, 0, {0x88888888, 0x88888888}},
        {4, SIMK_ID_GEN9, 2u << 3 | 1, 2, {0xEAA26E26, 0xEAA26E26}},
        {8, SIMK_ID_GEN12, 3u << 3 | 1, 3, {0x359DB759, 0x1FFB71D3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        ASSERT_NO_FATAL_FAILURE(Open(c.family));
        GLuint framebuffer = 0, renderbuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glRenderbufferStorageMultisample",
                                                            GLenum{GL_RENDERBUFFER}, c.samples,
                                                            GLenum{GL_RGBA8}, 64, 32);
        Attach(GL_COLOR_ATTACHMENT0, renderbuffer);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Draw();
        Gl<void()>("glFlush");
        std::vector<SubmittedSurface> entries;
        ASSERT_NO_FATAL_FAILURE(ReadTargets(&entries));
        EXPECT_EQ(entries[0].state[4] & 0x3F, c.dw4);
        // The multisample command in force at the batch's last primitive
        // (sample 0 in the low byte of dword 2).
        const simk_batch* batch = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        const auto* dw = reinterpret_cast<const uint32_t*>(batch->bytes);
        const uint32_t *latest = nullptr, *multisample = nullptr;
        for (size_t i = 0; i + 4 <= batch->batch_len / 4; ++i) {
            if (dw[i] == 0x790D0002) latest = &dw[i];
            if (dw[i] == 0x7B000005) multisample = latest;
        }
        ASSERT_NE(multisample, nullptr);
        EXPECT_EQ((multisample[1] >> 1) & 7, c.count);
        EXPECT_EQ(multisample[2], c.positions[0]);
        EXPECT_EQ(multisample[3], c.positions[1]);
        CloseScreen();
    }
}

}  // namespace
