// The OpenCL sharing table on a simulated GPU: buffer objects,
// renderbuffers and textures of the current context, and the failures.
#include "dri/ocl_protocol.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/dri/image_context_fixture.h"
#include "tests/support/texture_image_records.h"

namespace {

using OclProtocolTest = ImageContextTest;

OclSharingRecord Record(uint32_t name) {
    OclSharingRecord record{};
    record.name = name;
    return record;
}

TEST_F(OclProtocolTest, FixedSlotsAnswerWhateverTheyAreGiven) {
    EXPECT_EQ(__oclProtocol.version(), 0);
    for (OclShareFn slot : __oclProtocol.noWork) {
        EXPECT_TRUE(slot(nullptr, nullptr, nullptr, nullptr));
        OclSharingRecord record = Record(5);
        EXPECT_TRUE(slot(&record, &record, &record, &record));
    }
}

TEST_F(OclProtocolTest, BufferObjectsAreDescribedFromTheirStore) {
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    OclSharingRecord record = Record(name);
    record.bufferFlushRequest = 1;
    EXPECT_TRUE(__oclProtocol.shareBuffer(nullptr, nullptr, nullptr, &record));
    EXPECT_EQ(record.buffer.storeSize, 256u);
    EXPECT_EQ(record.buffer.beyondMappableLimit, 0);

    // A buffer placed beyond the context's CPU-mappable limit says so.
    auto* object = static_cast<BufferObject*>(ObjectNamespace::Lookup(Context()->buffers, name));
    ASSERT_NE(object, nullptr);
    UploadBuffer* upload = object->store.uploadBuffer;
    ASSERT_TRUE(object->store.gpuResident != 0 && UploadBuffer::HasStorage(upload));
    {
        drm_intel_bo* bo = upload->resource->buffer->bo;
        const uint64_t address = bo->offset64;
        bo->offset64 = 0x200000;
        Context()->limits.cpuMappableLimit = 0x100000;
        OclSharingRecord beyond = Record(name);
        EXPECT_TRUE(__oclProtocol.shareBuffer(nullptr, nullptr, nullptr, &beyond));
        EXPECT_EQ(beyond.buffer.beyondMappableLimit, 1);
        Context()->limits.cpuMappableLimit = 0;
        bo->offset64 = address;
    }

    for (uint32_t missing : {0u, name + 100}) {
        OclSharingRecord none = Record(missing);
        EXPECT_FALSE(__oclProtocol.shareBuffer(nullptr, nullptr, nullptr, &none)) << missing;
    }
    Context()->stateWord |= kStateInsideBeginEnd;
    OclSharingRecord inside = Record(name);
    EXPECT_FALSE(__oclProtocol.shareBuffer(nullptr, nullptr, nullptr, &inside));
    Context()->stateWord &= ~kStateInsideBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(OclProtocolTest, RenderbuffersReportNameLayoutAndFormatCode) {
    GLuint names[2] = {};
    gl::glGenRenderbuffers(2, names);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, names[0]);
    gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 32, 32);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, names[1]);  // no storage
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    OclSharingRecord record = Record(names[0]);
    record.imageFlushRequest = 1;
    ASSERT_TRUE(__oclProtocol.shareRenderbuffer(nullptr, nullptr, nullptr, &record));
    EXPECT_NE(record.renderbuffer.globalName, 0u);
    EXPECT_NE(record.renderbuffer.layout, nullptr);
    EXPECT_EQ(record.renderbuffer.format, static_cast<uint32_t>(GL_RGBA8));
    auto* renderbuffer =
        static_cast<Renderbuffer*>(ObjectNamespace::Lookup(Context()->renderbuffers, names[0]));
    // Every hardware format reports its own number.
    EXPECT_EQ(record.formatCode, static_cast<uint32_t>(renderbuffer->attachment->formatId));

    EXPECT_EQ(record.renderbuffer.tooLarge, 0);
    Context()->limits.sharingSizeLimit = 32 * 32;  // below the 4 KiB of the buffer
    OclSharingRecord large = Record(names[0]);
    ASSERT_TRUE(__oclProtocol.shareRenderbuffer(nullptr, nullptr, nullptr, &large));
    EXPECT_EQ(large.renderbuffer.tooLarge, 1);
    Context()->limits.sharingSizeLimit = 0;

    renderbuffer->attachment->formatId = -1;
    OclSharingRecord unknown = Record(names[0]);
    ASSERT_TRUE(__oclProtocol.shareRenderbuffer(nullptr, nullptr, nullptr, &unknown));
    EXPECT_EQ(unknown.formatCode, kOclUnknownFormatCode);

    for (uint32_t missing : {names[1], 0u, 4321u}) {
        OclSharingRecord none = Record(missing);
        EXPECT_FALSE(__oclProtocol.shareRenderbuffer(nullptr, nullptr, nullptr, &none)) << missing;
        EXPECT_EQ(none.formatCode, 0u);
    }
    Context()->stateWord |= kStateInsideBeginEnd;
    OclSharingRecord inside = Record(names[0]);
    EXPECT_FALSE(__oclProtocol.shareRenderbuffer(nullptr, nullptr, nullptr, &inside));
    Context()->stateWord &= ~kStateInsideBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl::glDeleteRenderbuffers(2, names);
}

TEST_F(OclProtocolTest, OnlyCompleteTexturesWithStorageAreShared) {
    AddTexture(1, GL_TEXTURE_2D, 32, GL_RGBA8);
    AddTexture(2, GL_TEXTURE_2D, 32, GL_RGBA8, 3);  // mipmap chain cut short
    AddTexture(3, GL_TEXTURE_2D, 32, GL_RGBA8, 32, false);
    AddTexture(4, GL_TEXTURE_CUBE_MAP, 16, GL_RGB8);
    const struct {
        uint32_t name;
        bool shared;
    } cases[] = {{1, true}, {2, false}, {3, false}, {4, true}, {9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OclSharingRecord record = Record(c.name);
        record.imageFlushRequest = 1;
        EXPECT_EQ(__oclProtocol.shareTexture(nullptr, nullptr, nullptr, &record), c.shared);
        if (!c.shared) {
            EXPECT_EQ(record.texture.globalName, 0u);  // nothing written
            continue;
        }
        auto* texture =
            static_cast<TextureObject*>(ObjectNamespace::Lookup(Context()->textures, c.name));
        EXPECT_NE(record.texture.globalName, 0u);
        EXPECT_EQ(record.texture.buffer, GetTextureStorage(texture)->buffer);
        EXPECT_EQ(record.texture.imageLayout, GetTextureStorage(texture)->layouts[0][0]);
        EXPECT_EQ(record.texture.width, GetTextureStorage(texture)->width);
    }
    // A cube map whose faces differ is incomplete.
    auto* cube = static_cast<TextureObject*>(ObjectNamespace::Lookup(Context()->textures, 4));
    ASSERT_TRUE(DefineTextureImage(cube, 5, 0, 16, 16, 1, GL_RGBA8, 1));
    OclSharingRecord record = Record(4);
    EXPECT_FALSE(__oclProtocol.shareTexture(nullptr, nullptr, nullptr, &record));

    Context()->stateWord |= kStateInsideBeginEnd;
    OclSharingRecord inside = Record(1);
    EXPECT_FALSE(__oclProtocol.shareTexture(nullptr, nullptr, nullptr, &inside));
    Context()->stateWord &= ~kStateInsideBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(OclProtocolTest, PendingRenderingIsResolvedAndSingleLevelsMarkedResolved) {
    AddTexture(1, GL_TEXTURE_2D, 1, GL_RGBA8);   // one level
    AddTexture(2, GL_TEXTURE_2D, 32, GL_RGBA8);  // six levels
    for (const auto& [name, resolved] : {std::pair{1u, 1}, std::pair{2u, 0}}) {
        SCOPED_TRACE(name);
        auto* texture =
            static_cast<TextureObject*>(ObjectNamespace::Lookup(Context()->textures, name));
        texture->renderingFlag = 1;
        OclSharingRecord record = Record(name);
        ASSERT_TRUE(__oclProtocol.shareTexture(nullptr, nullptr, nullptr, &record));
        EXPECT_EQ(texture->renderingFlag, 0);
        EXPECT_EQ(texture->renderingResolved, resolved);
    }
}

}  // namespace
