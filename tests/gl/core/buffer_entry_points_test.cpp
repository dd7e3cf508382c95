// The buffer object entry points on a context over a simulated GPU: error
// order, storage sizes, data paths, mapping and binding rules.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "gl/draw/transform_feedback_object.h"
#include "tests/gl/core/buffer_context_fixture.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

std::vector<uint8_t> Read(GLenum target, GLintptr offset, GLsizeiptr size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    gl::glGetBufferSubData(target, offset, size, bytes.data());
    return bytes;
}

TEST_F(BufferContextTest, EntryPointsReportTheFirstFailingCheck) {
    // Bound to GL_ARRAY_BUFFER and GL_COPY_WRITE_BUFFER: 16 bytes.
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 16);
    gl::glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    uint8_t bytes[16] = {};
    const GLintptr huge = INT64_MAX;
    struct Case {
        const char* what;
        std::function<void()> call;
        GLenum error;
    };
    const Case cases[] = {
        {"BufferData bad target", [] { gl::glBufferData(0x1234, 4, nullptr, GL_STATIC_DRAW); },
         GL_INVALID_ENUM},
        {"BufferData bad target before bad size", [] { gl::glBufferData(0x1234, -1, nullptr, 0); },
         GL_INVALID_ENUM},
        {"BufferData bad usage", [] { gl::glBufferData(GL_ARRAY_BUFFER, 4, nullptr, 0x88E3); },
         GL_INVALID_ENUM},
        {"BufferData name 0",
         [] { gl::glBufferData(GL_PIXEL_PACK_BUFFER, -1, nullptr, GL_STATIC_DRAW); },
         GL_INVALID_OPERATION},
        {"BufferData negative size",
         [] { gl::glBufferData(GL_ARRAY_BUFFER, -1, nullptr, GL_STATIC_DRAW); }, GL_INVALID_VALUE},
        {"BufferData too large for a store",
         [] { gl::glBufferData(GL_ARRAY_BUFFER, int64_t{1} << 33, nullptr, GL_STATIC_DRAW); },
         GL_OUT_OF_MEMORY},
        {"SubData negative offset", [&] { gl::glBufferSubData(GL_ARRAY_BUFFER, -1, 4, bytes); },
         GL_INVALID_VALUE},
        {"SubData past the end", [&] { gl::glBufferSubData(GL_ARRAY_BUFFER, 8, 9, bytes); },
         GL_INVALID_VALUE},
        {"SubData offset+size wraps in 64 bits",
         [&] { gl::glBufferSubData(GL_ARRAY_BUFFER, huge, 2, bytes); }, GL_INVALID_VALUE},
        {"SubData size 0 at the end", [&] { gl::glBufferSubData(GL_ARRAY_BUFFER, 16, 0, bytes); },
         GL_NO_ERROR},
        {"GetSubData name 0", [&] { gl::glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, 1, bytes); },
         GL_INVALID_OPERATION},
        {"GetSubData past the end", [&] { gl::glGetBufferSubData(GL_ARRAY_BUFFER, 1, 16, bytes); },
         GL_INVALID_VALUE},
        {"MapBuffer bad access", [] { gl::glMapBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW); },
         GL_INVALID_ENUM},
        {"Unmap of an unmapped buffer", [] { gl::glUnmapBuffer(GL_ARRAY_BUFFER); },
         GL_INVALID_OPERATION},
        {"MapBufferRange unknown bits",
         [] { gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT | 0x40); },
         GL_INVALID_VALUE},
        {"MapBufferRange past the end",
         [] { gl::glMapBufferRange(GL_ARRAY_BUFFER, 12, 5, GL_MAP_READ_BIT); }, GL_INVALID_VALUE},
        {"MapBufferRange wraps in 64 bits",
         [=] { gl::glMapBufferRange(GL_ARRAY_BUFFER, huge, 2, GL_MAP_READ_BIT); },
         GL_INVALID_VALUE},
        {"MapBufferRange neither read nor write",
         [] { gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_UNSYNCHRONIZED_BIT); },
         GL_INVALID_OPERATION},
        {"MapBufferRange explicit flush without write",
         [] {
             gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 4,
                                  GL_MAP_READ_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
         },
         GL_INVALID_OPERATION},
        {"MapBufferRange read with invalidate",
         [] {
             gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 4,
                                  GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
         },
         GL_INVALID_OPERATION},
        {"FlushMappedBufferRange unmapped",
         [] { gl::glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 4); }, GL_INVALID_OPERATION},
        {"Copy bad second target",
         [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, 0x1234, 0, 0, 4); }, GL_INVALID_ENUM},
        {"Copy negative size",
         [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, -1); },
         GL_INVALID_VALUE},
        {"Copy with a name-0 side",
         [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_READ_BUFFER, 0, 0, 4); },
         GL_INVALID_OPERATION},
        {"Copy overlapping within one buffer",
         [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 0, 3, 4); },
         GL_INVALID_VALUE},
        {"Copy size 0 at equal offsets",
         [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 5, 5, 0); },
         GL_NO_ERROR},
        {"Copy past the end",
         [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 0, 8, 9); },
         GL_INVALID_VALUE},
        {"BindBufferRange size 0 with a buffer",
         [=] { gl::glBindBufferRange(GL_UNIFORM_BUFFER, 0, name, 0, 0); }, GL_INVALID_VALUE},
        {"BindBufferRange unaligned uniform offset",
         [=] { gl::glBindBufferRange(GL_UNIFORM_BUFFER, 0, name, 4, 4); }, GL_INVALID_VALUE},
        {"BindBufferRange negative offset",
         [=] { gl::glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 0, name, -16, 4); },
         GL_INVALID_VALUE},
        {"BindBufferRange negative feedback offset",
         [=] { gl::glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, name, -4, 4); },
         GL_INVALID_VALUE},
        {"BindBufferRange bad target",
         [=] { gl::glBindBufferRange(GL_ARRAY_BUFFER, 0, name, 0, 4); }, GL_INVALID_ENUM},
        {"BindBufferBase uniform index 70",
         [=] { gl::glBindBufferBase(GL_UNIFORM_BUFFER, 70, name); }, GL_INVALID_VALUE},
        {"BindBufferBase atomic index 8",
         [=] { gl::glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 8, name); }, GL_INVALID_VALUE},
        {"BindBufferBase storage index 0x80000000",
         [=] { gl::glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0x80000000u, name); },
         GL_INVALID_VALUE},
        {"BindBuffer bad target", [=] { gl::glBindBuffer(0x1234, name); }, GL_INVALID_ENUM},
        {"GenBuffers negative", [] { gl::glGenBuffers(-1, nullptr); }, GL_INVALID_VALUE},
        {"DeleteBuffers negative", [] { gl::glDeleteBuffers(-1, nullptr); }, GL_INVALID_VALUE},
        {"GetBufferPointerv bad pname",
         [] {
             void* pointer = nullptr;
             gl::glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &pointer);
         },
         GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(gl::glGetError(), c.error) << c.what;
        EXPECT_EQ(Object(name)->mapped, 0) << c.what;
    }
    EXPECT_EQ(Object(name)->size, 16);
    EXPECT_EQ(Object(name)->accessBits, 0u);
}

TEST_F(BufferContextTest, MappedBufferRefusesDataCallsUntilUnmapped) {
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 16);
    gl::glBindBuffer(GL_COPY_WRITE_BUFFER, MakeBuffer(GL_COPY_WRITE_BUFFER, 16));
    ASSERT_NE(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_READ_WRITE), nullptr);
    EXPECT_EQ(GetCurrentContext()->bufferState.mappedBufferCount, 1u);
    uint8_t bytes[4] = {};
    const std::function<void()> refused[] = {
        [] { gl::glBufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW); },
        [&] { gl::glBufferSubData(GL_ARRAY_BUFFER, 0, 4, bytes); },
        [&] { gl::glGetBufferSubData(GL_ARRAY_BUFFER, 0, 4, bytes); },
        [] { gl::glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY); },
        [] { gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT); },
        [] { gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 4); },
        [] { gl::glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 4); },
    };
    for (const auto& call : refused) {
        call();
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    }
    EXPECT_EQ(Object(name)->size, 16);
    EXPECT_EQ(gl::glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
    EXPECT_EQ(GetCurrentContext()->bufferState.mappedBufferCount, 0u);
    EXPECT_EQ(Object(name)->access, static_cast<GLenum>(GL_READ_WRITE));
    gl::glBufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BufferContextTest, InsideBeginEndEveryEntryPointIsRefused) {
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 16);
    GLContext* context = GetCurrentContext();
    GLuint fresh = 0;
    uint8_t bytes[4] = {};
    const std::function<void()> calls[] = {
        [&] { gl::glGenBuffers(1, &fresh); },
        [] { gl::glBufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW); },
        [&] { gl::glBufferSubData(GL_ARRAY_BUFFER, 0, 4, bytes); },
        [] { gl::glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY); },
        [] { gl::glBindBuffer(GL_ARRAY_BUFFER, 0); },
        [=] { EXPECT_EQ(gl::glIsBuffer(name), GL_FALSE); },
        [=] { gl::glDeleteBuffers(1, &name); },
    };
    for (const auto& call : calls) {
        context->stateWord |= kStateInsideBeginEnd;
        call();
        context->stateWord &= ~kStateInsideBeginEnd;
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    }
    EXPECT_EQ(fresh, 0u);
    EXPECT_EQ(Object(name)->size, 16);
    EXPECT_EQ(Object(name)->mapped, 0);
    EXPECT_EQ(gl::glIsBuffer(name), GL_TRUE);
    EXPECT_EQ(BoundBuffer(context, kArrayBufferIndex), Object(name));
}

// Storage of GPU targets: the request plus 32 bytes, at least 32 KiB for
// streaming stores; recycled unless lock-discard is disabled.
TEST_F(BufferContextTest, StorageSizesAndStreamingThresholds) {
    struct Case {
        int bufferAppend;
        GLenum target;
        GLsizeiptr size;
        uint32_t storage;
    };
    const Case cases[] = {
        {0, GL_ARRAY_BUFFER, 100, 132},           {1, GL_ARRAY_BUFFER, 100, 32768},
        {1, GL_ELEMENT_ARRAY_BUFFER, 100, 32768}, {1, GL_TEXTURE_BUFFER, 100, 32768},
        {1, GL_UNIFORM_BUFFER, 100, 132},  // not a streaming target
        {1, GL_ARRAY_BUFFER, 40000, 40032},
    };
    for (const Case& c : cases) {
        SetIntSetting(Setting::ZIV_bufferAppend, c.bufferAppend);
        const GLuint name = MakeBuffer(c.target, c.size);
        BufferObject* object = Object(name);
        ASSERT_NE(object->store.uploadBuffer, nullptr);
        ASSERT_NE(object->store.uploadBuffer->resource, nullptr);
        EXPECT_EQ(object->store.uploadBuffer->resource->size, c.storage) << c.size;
        EXPECT_EQ(object->store.size, static_cast<uint32_t>(c.size));
        EXPECT_EQ(object->store.gpuResident, 1);
        EXPECT_NE(GetCurrentContext()->stateWord & kDirtyVertexArrays, 0u);
    }
}

TEST_F(BufferContextTest, RespecifyingRecyclesUnlessLockDiscardIsDisabled) {
    for (int disable : {-1, 1}) {
        SetIntSetting(Setting::ZIV_disableVBOLockDiscard, disable);
        MakeBuffer(GL_ARRAY_BUFFER, 1000);
        UploadBuffer* upload = Object(MakeBuffer(GL_ARRAY_BUFFER, 1000))->store.uploadBuffer;
        const GpuResource* before = upload->resource;
        gl::glBufferData(GL_ARRAY_BUFFER, 100, nullptr, GL_STATIC_DRAW);
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (disable == 1) {
            EXPECT_EQ(upload->resource->size, 132u);
        } else {
            // Recycled: the same storage, rewound (and orphaned by the discard map).
            EXPECT_EQ(upload->resource, before);
            EXPECT_EQ(upload->resource->size, 1032u);
        }
    }
}

// Data written by every path reads back, GPU-resident and CPU-held alike.
TEST_F(BufferContextTest, DataRoundTripsOnGpuAndCpuTargets) {
    for (GLenum target :
         {GL_ARRAY_BUFFER, GL_PIXEL_UNPACK_BUFFER, GL_UNIFORM_BUFFER, GL_COPY_READ_BUFFER}) {
        const auto initial = Pattern(64, 1);
        const GLuint name = MakeBuffer(target, 64, initial.data());
        EXPECT_EQ(Read(target, 0, 64), initial);
        const auto patch = Pattern(8, 100);
        gl::glBufferSubData(target, 20, 8, patch.data());
        auto expected = initial;
        std::memcpy(expected.data() + 20, patch.data(), 8);
        EXPECT_EQ(Read(target, 0, 64), expected) << std::hex << target;

        auto* mapped = static_cast<uint8_t*>(
            gl::glMapBufferRange(target, 32, 16, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(std::memcmp(mapped, expected.data() + 32, 16), 0);
        std::memset(mapped, 0xEE, 16);
        std::memset(expected.data() + 32, 0xEE, 16);
        EXPECT_EQ(gl::glUnmapBuffer(target), GL_TRUE);
        EXPECT_EQ(Read(target, 0, 64), expected) << std::hex << target;
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Object(name)->store.gpuResident,
                  target == GL_ARRAY_BUFFER || target == GL_UNIFORM_BUFFER);
    }
}

TEST_F(BufferContextTest, CpuTargetShadowIsReusedForTheSameSize) {
    const GLuint name = MakeBuffer(GL_PIXEL_UNPACK_BUFFER, 100);
    BufferObject* object = Object(name);
    void* shadow = object->shadow;
    const uint32_t stamp = object->store.stamp;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shadow) % 64, 0u);
    gl::glBufferData(GL_PIXEL_UNPACK_BUFFER, 100, nullptr, GL_STREAM_DRAW);
    EXPECT_EQ(object->shadow, shadow);
    EXPECT_EQ(object->store.stamp, stamp);
    EXPECT_EQ(object->usage, static_cast<GLenum>(GL_STREAM_DRAW));
    gl::glBufferData(GL_PIXEL_UNPACK_BUFFER, 200, nullptr, GL_STREAM_DRAW);
    EXPECT_NE(object->store.stamp, stamp);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object->shadow) % 64, 0u);
    EXPECT_EQ(object->size, 200);
    // Size 0 empties the store without a new stamp.
    const uint32_t sized = object->store.stamp;
    gl::glBufferData(GL_PIXEL_UNPACK_BUFFER, 0, nullptr, GL_STREAM_DRAW);
    EXPECT_EQ(object->size, 0);
    EXPECT_EQ(object->store.cpuPointer, nullptr);
    EXPECT_EQ(object->store.stamp, sized);
    EXPECT_EQ(object->lastStoreStamp, sized);
    uint8_t byte = 1;
    gl::glBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, 0, &byte);
    gl::glBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, 0, nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BufferContextTest, CopyMarksTheDestinationModified) {
    const auto source = Pattern(32, 9);
    const GLuint from = MakeBuffer(GL_COPY_READ_BUFFER, 32, source.data());
    const GLuint to = MakeBuffer(GL_ARRAY_BUFFER, 32);
    gl::glBindBuffer(GL_COPY_WRITE_BUFFER, to);
    // Read once through the CPU so that the destination has a fresh shadow.
    Read(GL_ARRAY_BUFFER, 0, 32);
    BufferObject* destination = Object(to);
    destination->store.modified = 0;
    const uint32_t writes = destination->writeCount;
    gl::glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 4, 8, 16);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(destination->store.modified, 1);
    EXPECT_EQ(destination->writeCount, writes + 1);
    std::vector<uint8_t> expected(32, 0);
    std::memcpy(expected.data() + 8, source.data() + 4, 16);
    const auto got = Read(GL_ARRAY_BUFFER, 0, 32);
    EXPECT_EQ(std::memcmp(got.data() + 8, expected.data() + 8, 16), 0);
    // A GPU-resident source copied onto a CPU-held buffer renews its stamp.
    const uint32_t stamp = Object(from)->store.stamp;
    gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_READ_BUFFER, 8, 0, 4);
    EXPECT_NE(Object(from)->store.stamp, stamp);
    EXPECT_EQ(Read(GL_COPY_READ_BUFFER, 0, 4),
              std::vector<uint8_t>(source.begin() + 4, source.begin() + 8));
}

TEST_F(BufferContextTest, FailedMapsRollBackAndCopyNothing) {
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 64, Pattern(64, 3).data());
    const GLuint other = MakeBuffer(GL_COPY_WRITE_BUFFER, 64, Pattern(64, 50).data());
    GLContext* context = GetCurrentContext();
    BufferObject* object = Object(name);
    const uint32_t writes = object->writeCount;
    // A live mapping of storage the GPU is done with is reused without a
    // map call: start from unmapped storage, so that the maps are made.
    BufferStore::Unmap(&object->store, context);
    {
        ScopedFailingMaps failing;
        EXPECT_EQ(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
        EXPECT_EQ(gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 8, GL_MAP_WRITE_BIT), nullptr);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
        EXPECT_EQ(object->mapped, 0);
        EXPECT_EQ(object->accessBits, 0u);
        EXPECT_EQ(object->writeCount, writes);
        EXPECT_EQ(context->bufferState.mappedBufferCount, 0u);
        gl::glCopyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 16);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    }
    EXPECT_EQ(Read(GL_COPY_WRITE_BUFFER, 0, 64), Pattern(64, 50));
    EXPECT_EQ(Object(other)->writeCount, 1u);
    EXPECT_NE(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
    EXPECT_EQ(gl::glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
}

TEST_F(BufferContextTest, MapBufferRangeAcceptsLengthZeroAndRefusalsKeepTheBits) {
    MakeBuffer(GL_ARRAY_BUFFER, 16);
    EXPECT_NE(gl::glMapBufferRange(GL_ARRAY_BUFFER, 16, 0, GL_MAP_WRITE_BIT), nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    void* pointer = nullptr;
    gl::glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
    EXPECT_NE(pointer, nullptr);
    EXPECT_EQ(gl::glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
    gl::glMapBufferRange(GL_ARRAY_BUFFER, 0, 8, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
    gl::glFlushMappedBufferRange(GL_ARRAY_BUFFER, 4, 4);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glFlushMappedBufferRange(GL_ARRAY_BUFFER, 4, 5);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(gl::glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
    gl::glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
    EXPECT_EQ(pointer, nullptr);
}

TEST_F(BufferContextTest, EsContextsMapWriteOnly) {
    UseNewContext(2, 0, kProfileEs2);
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 16);
    EXPECT_EQ(Object(name)->access, static_cast<GLenum>(GL_WRITE_ONLY));
    EXPECT_EQ(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_READ_WRITE), nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_NE(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
    EXPECT_EQ(gl::glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
    EXPECT_EQ(Object(name)->access, static_cast<GLenum>(GL_WRITE_ONLY));
}

TEST_F(BufferContextTest, DeletingAMappedBufferUnmapsItAndDropsBindings) {
    GLContext* context = GetCurrentContext();
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 64);
    gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    gl::glBindBufferBase(GL_UNIFORM_BUFFER, 3, name);
    gl::glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, name);
    // Attribute 3 of the vertex array reads the buffer.
    VertexArrayObject* array = context->bufferState.currentVertexArray;
    AddBufferReference(Object(name));
    array->arrays[3].buffer = Object(name);
    array->bufferMask |= 1u << 3;
    array->enabledMask = 0xF;
    context->bufferState.arrayBindingMask = array->bufferMask;
    ASSERT_NE(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
    // The feedback binding also binds the generic feedback target.
    EXPECT_EQ(Object(name)->references, 8);

    gl::glDeleteBuffers(1, &name);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl::glIsBuffer(name), GL_FALSE);
    EXPECT_EQ(context->bufferState.mappedBufferCount, 0u);
    BufferObject* null = context->bufferState.nullBuffer;
    for (BufferObject* bound : context->bufferState.bindings) EXPECT_EQ(bound, null);
    EXPECT_EQ(array->elementBuffer, null);
    EXPECT_EQ(array->arrays[3].buffer, null);
    EXPECT_EQ(array->bufferMask & (1u << 3), 0u);
    EXPECT_EQ(context->bufferState.arrayBindingMask, 0u);
    EXPECT_EQ(array->fetchMask, 0u);
    EXPECT_EQ(IndexedBufferBindingTable::At(&context->bufferState.uniformBuffers, 3)->buffer,
              nullptr);
    EXPECT_EQ(context->boundTransformFeedback->bindings[1].buffer, nullptr);
}

TEST_F(BufferContextTest, ActiveTransformFeedbackKeepsItsBufferName) {
    GLContext* context = GetCurrentContext();
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 64);
    gl::glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, name);
    context->boundTransformFeedback->state = kXfbActive;
    gl::glDeleteBuffers(1, &name);
    EXPECT_EQ(gl::glIsBuffer(name), GL_TRUE);
    context->boundTransformFeedback->state = kXfbInactive;
    gl::glDeleteBuffers(1, &name);
    EXPECT_EQ(gl::glIsBuffer(name), GL_FALSE);
}

TEST_F(BufferContextTest, IndexedBindingsFollowTheGenericTarget) {
    GLContext* context = GetCurrentContext();
    BufferContextState& state = context->bufferState;
    const GLuint name = MakeBuffer(GL_COPY_READ_BUFFER, 64);
    gl::glBindBufferBase(GL_UNIFORM_BUFFER, 3, name);
    EXPECT_EQ(state.bindings[kUniformBufferIndex], Object(name));
    EXPECT_EQ(state.uniformBuffers.active.count(3), 1u);
    EXPECT_NE(context->stateWord & StateBit(44), 0u);

    gl::glBindBufferRange(GL_UNIFORM_BUFFER, 5, name, 16, 32);
    IndexedBufferBinding* binding = IndexedBufferBindingTable::At(&state.uniformBuffers, 5);
    EXPECT_EQ(binding->offset, 16u);
    EXPECT_EQ(binding->size, 32u);
    EXPECT_EQ(IndexedBufferBinding::ViewSize(binding), 32u);
    gl::glBindBufferRange(GL_UNIFORM_BUFFER, 5, name, 48, 32);
    EXPECT_EQ(IndexedBufferBinding::ViewSize(binding), 16u);  // cut at the end of the buffer

    // Buffer 0 with an unaligned offset still unbinds, then fails.
    gl::glBindBufferRange(GL_UNIFORM_BUFFER, 5, 0, 4, 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(binding->buffer, nullptr);
    EXPECT_EQ(state.bindings[kUniformBufferIndex], state.nullBuffer);

    // glBindBufferOffsetEXT binds the rest of the buffer, rounded down to even.
    const GLuint seven = MakeBuffer(GL_ARRAY_BUFFER, 7);
    gl::glBindBufferOffsetEXT(GL_UNIFORM_BUFFER, 1, seven, 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IndexedBufferBindingTable::At(&state.uniformBuffers, 1)->size, 6u);
    // A capture binding runs to the buffer's end whatever its size; its
    // offset must still be a multiple of 4.
    gl::glBindBufferOffsetEXT(GL_TRANSFORM_FEEDBACK_BUFFER, 0, seven, 2);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(context->boundTransformFeedback->bindings[0].buffer, nullptr);
    gl::glBindBufferOffsetEXT(GL_TRANSFORM_FEEDBACK_BUFFER, 0, seven, 4);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(context->boundTransformFeedback->bindings[0].buffer, Object(seven));
    EXPECT_EQ(context->boundTransformFeedback->bindings[0].offset, 4);
    EXPECT_EQ(context->boundTransformFeedback->bindings[0].size, 0);
}

// Core and forward-compatible contexts refuse names never generated and
// create nothing for them; compatibility contexts create the object on bind.
TEST_F(BufferContextTest, BindingANameNeverGenerated) {
    struct Case {
        int major, minor, profile;
        bool forward;
        GLenum error;
    };
    const Case cases[] = {
        {3, 3, kProfileCore, false, GL_INVALID_OPERATION},
        {3, 2, kProfileCore, false, GL_INVALID_OPERATION},
        {3, 1, kProfileCompatibility, true, GL_INVALID_OPERATION},
        {3, 2, kProfileCompatibility, false, GL_NO_ERROR},
        {3, 0, kProfileCompatibility, true, GL_INVALID_OPERATION},
        {3, 0, kProfileCompatibility, false, GL_NO_ERROR},
    };
    for (const Case& c : cases) {
        GLContext* context = UseNewContext(c.major, c.minor, c.profile, c.forward);
        ASSERT_NE(context, nullptr);
        gl::glBindBuffer(GL_ARRAY_BUFFER, 77);
        EXPECT_EQ(gl::glGetError(), c.error);
        gl::glBindBufferBase(GL_UNIFORM_BUFFER, 0, 78);
        EXPECT_EQ(gl::glGetError(), c.error);
        const bool created = c.error == GL_NO_ERROR;
        EXPECT_EQ(gl::glIsBuffer(77), created ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(gl::glIsBuffer(78), created ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(
            context->bufferState.bindings[kUniformBufferIndex] == context->bufferState.nullBuffer,
            !created);
    }
}

TEST_F(BufferContextTest, BindingNameZeroReleasesThePreviousObject) {
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 4);
    EXPECT_EQ(Object(name)->references, 2);
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(Object(name)->references, 1);
    BufferObject* null = GetCurrentContext()->bufferState.nullBuffer;
    EXPECT_EQ(null->references, 1);  // binding it takes no reference
    EXPECT_EQ(BoundBuffer(GetCurrentContext(), kArrayBufferIndex), null);
}

TEST_F(BufferContextTest, SubDataErrorMessageNamesTheBuffer) {
    GLContext* context = GetCurrentContext();
    const GLuint name = MakeBuffer(GL_ARRAY_BUFFER, 4);
    InitDebugOutputState(&context->debugOutput, true);
    gl::glBufferSubData(GL_ARRAY_BUFFER, -1, 4, "abcd");
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    char text[kMaxDebugMessageLength + 1] = {};
    GLsizei length = 0;
    ASSERT_EQ(gl::glGetDebugMessageLog(1, sizeof(text), nullptr, nullptr, nullptr, nullptr, &length,
                                       text),
              1u);
    const std::string expected = "glBufferSubData of buffer " + std::to_string(name) +
                                 ", \"\", with <size> or <offset> less than 0";
    EXPECT_NE(std::string(text).find(expected), std::string::npos) << text;
}

}  // namespace
