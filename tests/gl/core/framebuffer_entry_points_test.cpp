// The framebuffer entry points: binding (with the redundant-bind message),
// deletion, and the errors of the attach, query, parameter, invalidate and
// blit entries.
#include "gl/core/framebuffer_entry_points.h"

#include <string>

#include "fb_entries_fixture.h"
#include "gl/core/clear_entry_points.h"
#include "gl/core/debug_output.h"
#include "gl/core/internal_format_queries.h"
#include "gl/core/object_labels.h"
#include "gl/core/object_namespace.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/state/context_gl_state.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_context.h"
#include "hw/hw_state_shadow.h"
#include "hw/shadow_updates.h"

namespace {

class FramebufferEntryTest : public FbEntriesTest {
  protected:
    void SetUp() override {
        FbEntriesTest::SetUp();
        gl::glGetError();
    }
    void TearDown() override {
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (auto& [name, texture] : textures_) {
            ObjectNamespace* ns = context_->textures;
            if (name < ns->directSize) {
                ns->direct[name] = nullptr;
            } else {
                ns->objects.erase(name);
            }
            DeleteTextureObject(context_, texture);
        }
        FbEntriesTest::TearDown();
    }

    GLuint BoundUserFramebuffer() {
        GLuint name = 0;
        gl::glGenFramebuffers(1, &name);
        gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        return name;
    }

    // A texture object of `kind` placed in the texture namespace.
    GLuint AddTexture(GLuint name, GLenum kind) {
        TextureObject* texture = CreateTextureObject(name, kind);
        EXPECT_NE(texture, nullptr);
        ObjectNamespace* ns = context_->textures;
        EXPECT_TRUE(ObjectNamespace::ReserveName(ns, name));
        if (name < ns->directSize) {
            ns->direct[name] = texture;
        } else {
            ns->objects[name] = texture;
        }
        textures_.emplace_back(name, texture);
        return name;
    }

    std::string NextMessage(GLenum* type, GLenum* severity, GLuint* id) {
        char text[1024] = {};
        GLsizei length = 0;
        if (gl::glGetDebugMessageLog(1, sizeof(text), nullptr, type, id, severity, &length, text) !=
            1) {
            return {};
        }
        return text;
    }

    std::vector<std::pair<GLuint, TextureObject*>> textures_;
};

TEST_F(FramebufferEntryTest, BindChecksNamesByEntryPoint) {
    gl::glBindFramebuffer(GL_FRAMEBUFFER, 7);  // never generated
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(gl::glIsFramebuffer(7), GL_FALSE);

    gl::glBindFramebufferEXT(GL_FRAMEBUFFER, 7);  // the EXT form creates it
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl::glIsFramebuffer(7), GL_TRUE);
    Framebuffer* created = ContextDrawFramebuffer(context_);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->name, 7u);
    EXPECT_EQ(created->coreCreated, 0);
    EXPECT_EQ(ContextReadFramebuffer(context_), created);
    EXPECT_EQ(created->references, 3);  // the namespace's and both targets'
    EXPECT_NE(context_->stateWord & kStateFramebufferBindingChanged, 0u);
    EXPECT_NE(context_->stateWord & kDirtyDrawFramebuffer, 0u);
    EXPECT_EQ(context_->validation.pipelineFlushPending, 1);

    gl::glBindFramebuffer(0x1234, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    GLuint generated = 0;
    gl::glGenFramebuffers(1, &generated);
    EXPECT_EQ(gl::glIsFramebuffer(generated), GL_FALSE);  // generated, never bound
    gl::glGenFramebuffers(-1, &generated);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    context_->stateWord |= kStateBeginEnd;
    gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    context_->stateWord &= ~kStateBeginEnd;  // glGetError is refused inside glBegin/glEnd too
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(ContextDrawFramebuffer(context_), created);
}

TEST_F(FramebufferEntryTest, EsContextAcceptsUngeneratedNames) {
    context_->request.es = 1;
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 9);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NE(ContextDrawFramebuffer(context_), nullptr);
    EXPECT_EQ(ContextDrawFramebuffer(context_)->name, 9u);
    EXPECT_EQ(ContextReadFramebuffer(context_), nullptr);  // only the draw target
    context_->request.es = 0;
}

TEST_F(FramebufferEntryTest, RedundantBindPostsPerformanceMessageOnlyWithDebugOutput) {
    const GLuint name = BoundUserFramebuffer();
    const uint64_t before = context_->stateWord;
    gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
    EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), 0u);
    EXPECT_EQ(context_->stateWord, before);

    InitDebugOutputState(&context_->debugOutput, true);
    // Low-severity messages start filtered out.
    gl::glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr,
                              GL_TRUE);
    gl::glObjectLabel(GL_FRAMEBUFFER, name, -1, "scene");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), 1u);
    GLenum type = 0, severity = 0;
    GLuint id = 0;
    EXPECT_EQ(NextMessage(&type, &severity, &id),
              "Redundant state change in glBindFramebuffer API call, FBO " + std::to_string(name) +
                  ", \"scene\", already bound.");
    EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_PERFORMANCE));
    EXPECT_EQ(severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_LOW));
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(context_->stateWord, before);
}

TEST_F(FramebufferEntryTest, DeletingTheBoundFramebufferRebindsTheWindowSystemOne) {
    const GLuint name = BoundUserFramebuffer();
    gl::glDeleteFramebuffers(1, &name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(context_->drawFramebuffer, static_cast<void*>(context_->drawHolder));
    EXPECT_EQ(context_->readFramebuffer, static_cast<void*>(context_->readHolder));
    EXPECT_EQ(gl::glIsFramebuffer(name), GL_FALSE);
    gl::glDeleteFramebuffers(-1, &name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(FramebufferEntryTest, EntryErrorsOnAUserFramebuffer) {
    BoundUserFramebuffer();
    const GLuint texture3D = AddTexture(40, GL_TEXTURE_3D);
    const GLuint texture2D = AddTexture(41, GL_TEXTURE_2D);
    GLuint renderbuffer = 0;
    gl::glGenRenderbuffers(1, &renderbuffer);
    struct Case {
        const char* what;
        void (*call)(GLuint tex3D, GLuint tex2D, GLuint rb);
        GLenum error;
    } cases[] = {
        {"2D entry with a 3D target and texture 0 detaches",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, 0, 0);
         },
         GL_NO_ERROR},
        {"2D entry with a 3D target and a texture",
         [](GLuint t3, GLuint, GLuint) {
             gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, t3, 0);
         },
         GL_INVALID_OPERATION},
        {"2D entry: rectangle level 1",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE,
                                        0, 1);
         },
         GL_INVALID_VALUE},
        {"2D entry: not a texture",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 99, 0);
         },
         GL_INVALID_OPERATION},
        {"2D entry: cube face on a 2D texture",
         [](GLuint, GLuint t2, GLuint) {
             gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_TEXTURE_CUBE_MAP_POSITIVE_X, t2, 0);
         },
         GL_INVALID_OPERATION},
        {"2D entry: bad attachment point",
         [](GLuint, GLuint t2, GLuint) {
             gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT8, GL_TEXTURE_2D, t2, 0);
         },
         GL_INVALID_ENUM},
        {"layer entry on a 2D texture",
         [](GLuint, GLuint t2, GLuint) {
             gl::glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t2, 0, 0);
         },
         GL_INVALID_OPERATION},
        {"layer entry: negative layer",
         [](GLuint t3, GLuint, GLuint) {
             gl::glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t3, 0, -1);
         },
         GL_INVALID_VALUE},
        {"face entry on a 2D texture",
         [](GLuint, GLuint t2, GLuint) {
             gl::glFramebufferTextureFaceARB(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t2, 0,
                                             GL_TEXTURE_CUBE_MAP_POSITIVE_X);
         },
         GL_INVALID_OPERATION},
        {"face entry: bad face with texture 0",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferTextureFaceARB(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0,
                                             GL_TEXTURE_2D);
         },
         GL_INVALID_ENUM},
        {"renderbuffer generated but never bound",
         [](GLuint, GLuint, GLuint rb) {
             gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                           rb);
         },
         GL_INVALID_OPERATION},
        {"renderbuffer never generated",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                           77);
         },
         GL_INVALID_OPERATION},
        {"renderbuffer target",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0);
         },
         GL_INVALID_ENUM},
        {"default samples above 8",
         [](GLuint, GLuint, GLuint) {
             gl::glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_SAMPLES, 9);
         },
         GL_INVALID_VALUE},
        {"negative value before the pname",
         [](GLuint, GLuint, GLuint) { gl::glFramebufferParameteri(GL_FRAMEBUFFER, 0x1234, -1); },
         GL_INVALID_VALUE},
        {"unknown pname",
         [](GLuint, GLuint, GLuint) { gl::glFramebufferParameteri(GL_FRAMEBUFFER, 0x1234, 1); },
         GL_INVALID_ENUM},
        {"invalidate depth-stencil",
         [](GLuint, GLuint, GLuint) {
             const GLenum a[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
             gl::glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, a);
         },
         GL_INVALID_OPERATION},
        {"invalidate colour and depth",
         [](GLuint, GLuint, GLuint) {
             const GLenum a[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
             gl::glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, a);
         },
         GL_NO_ERROR},
        {"invalidate target",
         [](GLuint, GLuint, GLuint) {
             gl::glInvalidateSubFramebuffer(GL_TEXTURE_2D, 0, nullptr, 0, 0, 1, 1);
         },
         GL_INVALID_ENUM},
        {"discard with a user framebuffer needs attachment names",
         [](GLuint, GLuint, GLuint) {
             const GLenum a[] = {GL_COLOR};  // the window-system name
             gl::glDiscardFramebufferEXT(GL_FRAMEBUFFER, 1, a);
         },
         GL_INVALID_ENUM},
        {"status of a bad target",
         [](GLuint, GLuint, GLuint) { EXPECT_EQ(gl::glCheckFramebufferStatus(GL_TEXTURE_2D), 0u); },
         GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(texture3D, texture2D, renderbuffer);
        EXPECT_EQ(Error(), c.error);
    }
}

TEST_F(FramebufferEntryTest, AttachmentQueriesOnAnEmptySlot) {
    BoundUserFramebuffer();
    GLint value = -1;
    gl::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &value);
    EXPECT_EQ(value, -1);  // only the object type and name are answered
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &value);
    EXPECT_EQ(value, GL_NONE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    value = -1;
    gl::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &value);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_TEXTURE_2D,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(FramebufferEntryTest, DefaultParametersAreStoredAndRead) {
    BoundUserFramebuffer();
    const struct {
        GLenum pname;
        GLint value;
    } cases[] = {{GL_FRAMEBUFFER_DEFAULT_WIDTH, 16384},
                 {GL_FRAMEBUFFER_DEFAULT_HEIGHT, 64},
                 {GL_FRAMEBUFFER_DEFAULT_LAYERS, 2048},
                 {GL_FRAMEBUFFER_DEFAULT_SAMPLES, 4},
                 {GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS, 1}};
    for (const auto& c : cases) {
        const uint64_t before = context_->stateWord;
        gl::glFramebufferParameteri(GL_DRAW_FRAMEBUFFER, c.pname, c.value);
        EXPECT_EQ(context_->stateWord, before);  // not marked dirty
        GLint read = -1;
        gl::glGetFramebufferParameteriv(GL_DRAW_FRAMEBUFFER, c.pname, &read);
        EXPECT_EQ(read, c.value) << std::hex << c.pname;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 16385);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(FramebufferEntryTest, WindowSystemBoundTargetsRefuseUserOperations) {
    GLint value = 0;
    gl::glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glGetFramebufferParameteriv(GL_READ_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(FramebufferEntryTest, BlitWithIncompleteDrawFramebufferKeepsTheValidationError) {
    BoundUserFramebuffer();  // no attachments: incomplete
    MarkBatch();
    gl::glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
}

TEST_F(FramebufferEntryTest, BlitArgumentChecks) {
    Framebuffer framebuffer{};
    MakeFramebuffer(&framebuffer, 5, 16, 16);
    // It reads colour attachment 0, which it does not have.
    framebuffer.readBuffer = GL_COLOR_ATTACHMENT0;
    framebuffer.readBufferSlot = 0;
    BindUser(&framebuffer);
    const struct {
        GLbitfield mask;
        GLenum filter;
        GLenum error;
    } cases[] = {
        {0x8000, GL_NEAREST, GL_INVALID_VALUE},
        {GL_COLOR_BUFFER_BIT, GL_TEXTURE_2D, GL_INVALID_ENUM},
        {GL_DEPTH_BUFFER_BIT, GL_LINEAR, GL_INVALID_OPERATION},
        {GL_COLOR_BUFFER_BIT, GL_NEAREST, GL_INVALID_OPERATION},  // no read attachment
        {0, GL_TEXTURE_2D, GL_NO_ERROR},                          // mask 0 does nothing
    };
    for (const auto& c : cases) {
        gl::glBlitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, c.mask, c.filter);
        EXPECT_EQ(Error(), c.error) << std::hex << c.mask;
    }
    // Without a read buffer the colour bit is ignored.
    framebuffer.readBuffer = GL_NONE;
    framebuffer.readBufferSlot = -1;
    gl::glBlitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    BindUser(nullptr);  // the record is the test's own
}

}  // namespace

TEST_F(FramebufferEntryTest, ContextDestructionDropsTheBindingReferences) {
    GLuint name = 0;
    gl::glGenFramebuffers(1, &name);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
    Framebuffer* bound = ContextDrawFramebuffer(context_);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->references, 3);  // the namespace's and both targets'
    ReleaseFramebufferBindings(context_);
    EXPECT_EQ(bound->references, 1);  // only the namespace's: freed with its name
    EXPECT_EQ(context_->drawFramebuffer, nullptr);
    EXPECT_EQ(context_->readFramebuffer, nullptr);
}

namespace {

// A renderbuffer of `width` x `height` attached as colour attachment 0 of
// the bound draw framebuffer.
GLuint AttachColorRenderbuffer(GLsizei width, GLsizei height) {
    GLuint name = 0;
    gl::glGenRenderbuffers(1, &name);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
    gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
    return name;
}

}  // namespace

TEST_F(FramebufferEntryTest, ClearAfterReattachingResetsTheViewportAndTheHardwareState) {
    BoundUserFramebuffer();
    // The draw and read buffers a context with a drawable gives a new framebuffer.
    Framebuffer* framebuffer = ContextDrawFramebuffer(context_);
    framebuffer->drawBufferCount = 1;
    framebuffer->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
    framebuffer->readBuffer = GL_COLOR_ATTACHMENT0;
    framebuffer->readBufferSlot = 0;
    AttachColorRenderbuffer(64, 64);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const int32_t* viewport = context_->fixedState.internalViewport;
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 64);
    HwFramebufferShadow& hw = context_->hwFramebuffer;
    EXPECT_EQ(hw.surfaceWidth, 64);

    hw.dirty = 0;
    AttachColorRenderbuffer(128, 128);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 128);
    EXPECT_EQ(viewport[3], 128);
    EXPECT_EQ(hw.surfaceWidth, 128);
    EXPECT_EQ(hw.surfaceHeight, 128);
    EXPECT_EQ(hw.transformWidth, 128);
    EXPECT_EQ(hw.scissorRects[0][2], 128);
    EXPECT_EQ(hw.scissorRects[0][3], 128);
    EXPECT_EQ(hw.colorTargetMask, 1u);
    for (uint32_t group : {kHwFbDirtyDepthStencil, kHwFbDirtyRaster, kHwFbDirtySamplePattern,
                           kHwFbDirtyViewportTransform, kHwFbDirtyScissors, kHwFbDirtySampleMask}) {
        EXPECT_NE(hw.dirty & group, 0u) << std::hex << group;
    }
}

TEST_F(FramebufferEntryTest, BindingReloadsDrawBuffersAndResetsTheViewport) {
    context_->glState.enables.word |= kEnablePolygonStipple;
    context_->glState.enables.word |= kEnableCullFace;
    context_->glState.polygon.cullFace = 0;  // front faces
    context_->device.hw.dirty = 0;
    context_->drawBufferState.count = 5;
    const GLuint name = BoundUserFramebuffer();
    EXPECT_EQ(context_->drawBufferState.count, 0);           // the new framebuffer's list
    EXPECT_EQ(context_->fixedState.internalViewport[2], 1);  // no attachment yet: 1 x 1
    EXPECT_EQ(context_->fixedState.internalViewport[3], 1);
    EXPECT_NE(context_->device.hw.dirty & kHwDirtyPolygonStipple, 0u);
    // The cull state reached the rasteriser set-up: front faces culled.
    ASSERT_NE(context_->device.hw.shadow, nullptr);
    EXPECT_EQ((context_->device.hw.shadow->setup[2] >> 29) & 3u, 2u);

    // A read binding of the current draw framebuffer reloads as well.
    Framebuffer* framebuffer = ContextDrawFramebuffer(context_);
    framebuffer->drawBufferCount = 1;
    framebuffer->drawBuffers[0] = GL_COLOR_ATTACHMENT2;
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    context_->hwFramebuffer.dirty = 0;
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
    EXPECT_EQ(context_->drawBufferState.count, 1);
    EXPECT_EQ(context_->drawBufferState.slots[0], 2);
    // The hardware map follows: draw buffer 0 renders into target 2, whose
    // bit the logic-op mask takes.
    const HwContext& hw = context_->device.hw;
    EXPECT_EQ(hw.renderTargetCount, 1);
    EXPECT_EQ(hw.renderTargetMap[0], 2);
    EXPECT_EQ(hw.renderTargetMap[1], -1);
    UpdateHwLogicOpEnable(context_, true);
    EXPECT_EQ(hw.logicOpMask, 4);
    UpdateHwLogicOpEnable(context_, false);
}

TEST_F(FramebufferEntryTest, TargetKindsViewClassesAndTheMipmapTarget) {
    const struct {
        GLenum target;
        int kind;
    } kinds[] = {{GL_TEXTURE_1D, 0},        {GL_TEXTURE_2D, 1},       {GL_TEXTURE_3D, 3},
                 {GL_TEXTURE_CUBE_MAP, 4},  {GL_TEXTURE_1D_ARRAY, 6}, {GL_TEXTURE_2D_ARRAY, 7},
                 {GL_TEXTURE_RECTANGLE, -1}};
    for (const auto& k : kinds) EXPECT_EQ(TextureTargetKind(context_, k.target), k.kind);
    const uint8_t cubeArray = context_->extensionEnables[138];
    context_->extensionEnables[138] = 0;
    EXPECT_EQ(TextureTargetKind(context_, GL_TEXTURE_CUBE_MAP_ARRAY), -1);
    context_->extensionEnables[138] = 1;
    EXPECT_EQ(TextureTargetKind(context_, GL_TEXTURE_CUBE_MAP_ARRAY), 11);
    context_->extensionEnables[138] = cubeArray;

    EXPECT_EQ(ViewClassTableSize(), 62);
    const struct {
        GLenum format;
        GLenum viewClass;
    } classes[] = {{GL_RGBA32F, GL_VIEW_CLASS_128_BITS},
                   {GL_RGB10_A2UI, GL_VIEW_CLASS_32_BITS},
                   {GL_R16_SNORM, GL_VIEW_CLASS_16_BITS},
                   {GL_R8I, GL_VIEW_CLASS_8_BITS},
                   {GL_COMPRESSED_SIGNED_RG_RGTC2, GL_VIEW_CLASS_RGTC2_RG},
                   {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_VIEW_CLASS_BPTC_FLOAT},
                   {GL_DEPTH_COMPONENT24, 0}};
    for (const auto& c : classes) {
        EXPECT_EQ(InternalFormatViewClass(context_, c.format), c.viewClass) << std::hex << c.format;
    }
    // S3TC: the general flag, else the family's.
    uint8_t* ext = context_->extensionEnables;
    const uint8_t saved[] = {ext[43], ext[218]};
    ext[43] = 0;
    ext[218] = 0;
    EXPECT_EQ(InternalFormatViewClass(context_, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), 0u);
    ext[218] = 1;
    EXPECT_EQ(InternalFormatViewClass(context_, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT),
              static_cast<GLenum>(GL_VIEW_CLASS_S3TC_DXT3_RGBA));
    EXPECT_EQ(InternalFormatViewClass(context_, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 0u);
    ext[43] = 1;
    EXPECT_EQ(InternalFormatViewClass(context_, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT),
              static_cast<GLenum>(GL_VIEW_CLASS_S3TC_DXT5_RGBA));
    ext[43] = saved[0];
    ext[218] = saved[1];

    gl::glGenerateMipmap(GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}
