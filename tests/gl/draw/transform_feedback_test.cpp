// Transform feedback objects on a simulated device: names, the state
// machine and its errors, the allowed draw modes, buffer deletion while
// capturing, write offsets and the vertex counts of glDrawTransformFeedback.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/indirect_draw.h"
#include "gl/draw/stream_output_operations.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_entries.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/texture/state_stamp.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/l3_config.h"
#include "tests/gl/core/draw_context_fixture.h"
#include "tests/support/batch_stops.h"

namespace {

// A vec4 varying "v" in packed register 1 on stream `stream`.
VaryingEntry Vec4(const std::string& name, uint32_t reg, int32_t stream = 0) {
    VaryingEntry entry{name, VariableDescriptor{}, {reg << 2}, 1, 0};
    entry.descriptor.componentType = kTypeFloat;
    entry.descriptor.vectorSize = 4;
    entry.stream = stream;
    return entry;
}

class TransformFeedbackTest : public DrawContextTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DrawContextTest::SetUp());
        table_.entries = {Vec4("v", 1), Vec4("w", 2)};
    }
    void TearDown() override {
        if (context_ != nullptr) {
            if (TransformFeedbackObject* bound = context_->boundTransformFeedback) {
                if (bound->state != kXfbInactive) gl::glEndTransformFeedback();
            }
            CurrentProgramManager::UseProgram(ProgramState(), context_, nullptr);
        }
        DrawContextTest::TearDown();
    }

    CurrentProgramState* ProgramState() {
        return static_cast<CurrentProgramState*>(context_->currentProgramState);
    }

    // A linked program capturing the names, made current.
    ProgramObject* UseCapturingProgram(std::vector<const char*> names,
                                       GLenum mode = GL_INTERLEAVED_ATTRIBS) {
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        auto* program = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        EXPECT_NE(program, nullptr);
        if (program == nullptr) return nullptr;
        ProgramXfb* xfb = program->programXfb;
        EXPECT_EQ(ProgramXfb::SetVaryings(xfb, static_cast<int32_t>(names.size()), names.data(),
                                          mode, true),
                  0u);
        xfb->needsResolve = 1;
        EXPECT_TRUE(ProgramXfb::ResolveVaryings(xfb, &table_));
        ProgramXfb::ComputeLayout(xfb);
        xfb->stageLayout.hasVertexStage = 1;
        EXPECT_TRUE(CurrentProgramManager::UseProgram(ProgramState(), context_, program));
        return program;
    }

    // A buffer of size bytes bound to feedback index.
    GLuint FeedbackBuffer(GLuint index, GLsizeiptr size) {
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(GL_ARRAY_BUFFER, name);
        gl::glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_STATIC_DRAW);
        gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl::glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, index, name);
        return name;
    }

    TransformFeedbackObject* Bound() { return context_->boundTransformFeedback; }
    GLenum Error() { return gl::glGetError(); }

    VaryingTable table_;
};

TEST_F(TransformFeedbackTest, NamesAndBinding) {
    EXPECT_EQ(gl::glIsTransformFeedback(0), GL_TRUE);
    GLuint names[3] = {};
    gl::glGenTransformFeedbacks(3, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[2], 3u);
    EXPECT_EQ(gl::glIsTransformFeedback(2), GL_FALSE);  // not bound yet
    gl::glDeleteTransformFeedbacks(1, &names[1]);
    GLuint again = 0;
    gl::glGenTransformFeedbacks(1, &again);
    EXPECT_EQ(again, 2u);  // lowest first
    gl::glGenTransformFeedbacks(0, &again);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDeleteTransformFeedbacks(0, &again);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl::glIsTransformFeedback(3), GL_TRUE);
    EXPECT_EQ(Bound()->name, 3u);
    EXPECT_EQ(Bound()->refCount, 2);  // the namespace and the binding
    gl::glBindTransformFeedback(GL_ARRAY_BUFFER, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Deleting the bound object binds the default one; its name is gone.
    gl::glDeleteTransformFeedbacks(1, &names[2]);
    EXPECT_EQ(Bound()->name, 0u);
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(TransformFeedbackTest, BeginChecksInOrder) {
    // No program: the operation error comes before the mode's.
    gl::glBeginTransformFeedback(GL_LINE_STRIP);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    ASSERT_NE(UseCapturingProgram({"v", "gl_NextBuffer", "w"}), nullptr);
    FeedbackBuffer(0, 256);
    // Buffer 1 is captured into but unbound.
    gl::glBeginTransformFeedback(GL_TRIANGLES);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    FeedbackBuffer(1, 256);
    gl::glBeginTransformFeedback(GL_LINE_STRIP);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Bound()->state, kXfbInactive);
    gl::glBeginTransformFeedback(GL_TRIANGLES);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Bound()->state, kXfbActive);
    // Unused binding 2 may stay unbound; the registers get the offsets.
    EXPECT_EQ(Bound()->bindings[0].capturedBuffer, Bound()->bindings[0].buffer);
}

TEST_F(TransformFeedbackTest, StateMachineAndAllowedModes) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    FeedbackBuffer(0, 1024);
    gl::glPauseTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glBeginTransformFeedback(GL_TRIANGLES);
    // Desktop: triangles, strips, fans, quads, quad strips and polygons.
    EXPECT_EQ(context_->allowedPrimitiveMask, 0x3f0u);
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 1, 0, 2, 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glBeginTransformFeedback(GL_TRIANGLES);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glPauseTransformFeedback();
    EXPECT_EQ(Bound()->state, kXfbPaused);
    EXPECT_EQ(context_->offsetHolder, Bound());
    EXPECT_EQ(context_->allowedPrimitiveMask, 0x3fffu);
    gl::glPauseTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glResumeTransformFeedback();
    EXPECT_EQ(Bound()->state, kXfbActive);
    EXPECT_EQ(context_->offsetHolder, nullptr);  // the registers still held its offsets
    gl::glPauseTransformFeedback();
    gl::glEndTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Bound()->state, kXfbInactive);
    gl::glEndTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(TransformFeedbackTest, OpenGlEsAllowsOnlyTheBeginMode) {
    TransformFeedbackObject object;
    InitTransformFeedbackObject(&object, context_, 5);
    object.state = kXfbActive;
    object.primitiveMode = GL_TRIANGLES;
    EXPECT_EQ(TransformFeedbackObject::ComputeAllowedModes(&object), 0x3f0u);
    context_->request.es = 1;
    EXPECT_EQ(TransformFeedbackObject::ComputeAllowedModes(&object), 0x10u);
    context_->request.es = 0;
    // A geometry stage emitting strips: every mode under GL_TRIANGLES, none
    // under GL_POINTS.
    object.lastStageRestricts = 1;
    object.lastStageMode = 5;
    EXPECT_EQ(TransformFeedbackObject::ComputeAllowedModes(&object), 0x7fffu);
    object.primitiveMode = GL_POINTS;
    EXPECT_EQ(TransformFeedbackObject::ComputeAllowedModes(&object), 0u);
}

TEST_F(TransformFeedbackTest, ResumeWithAnotherProgramFails) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    FeedbackBuffer(0, 1024);
    gl::glBeginTransformFeedback(GL_POINTS);
    gl::glPauseTransformFeedback();
    ASSERT_NE(UseCapturingProgram({"w"}), nullptr);
    gl::glResumeTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Bound()->state, kXfbPaused);
}

TEST_F(TransformFeedbackTest, DeletingActiveObjectsAndBuffers) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    GLuint id = 0;
    gl::glGenTransformFeedbacks(1, &id);
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
    const GLuint buffer = FeedbackBuffer(0, 1024);
    gl::glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 2, buffer);
    gl::glBeginTransformFeedback(GL_POINTS);
    gl::glDeleteBuffers(1, &buffer);
    EXPECT_EQ(gl::glIsBuffer(buffer), GL_TRUE);  // still bound and valid
    EXPECT_NE(Bound()->bindings[0].buffer, nullptr);
    gl::glPauseTransformFeedback();
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    gl::glDeleteTransformFeedbacks(1, &id);  // paused, bound away
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
    gl::glEndTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl::glIsBuffer(buffer), GL_FALSE);  // deleted once for both bindings
    EXPECT_EQ(Bound()->bindings[0].buffer, nullptr);
    EXPECT_EQ(Bound()->bindings[2].buffer, nullptr);
}

TEST_F(TransformFeedbackTest, CpuCountsFollowTheDraws) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    FeedbackBuffer(0, 1024);
    gl::glBeginTransformFeedback(GL_TRIANGLES);
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 10);
    gl::glDrawArrays(GL_QUAD_STRIP, 0, 1);  // writes nothing
    gl::glEndTransformFeedback();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Bound()->countState, kXfbCountInRecords);
    EXPECT_EQ(Bound()->drawRecords[0].vertexCount, 24u);  // 3 x 10 - 6
    EXPECT_EQ(Bound()->drawRecords[0].stride, 16u);
    EXPECT_EQ(Bound()->drawRecords[1].stream, -1);
    // The draw takes the count from the record.
    MarkBatch();
    gl::glDrawTransformFeedback(GL_POINTS, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<DecodedPrimitive> drawn = Primitives();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].count, 24u);
}

TEST_F(TransformFeedbackTest, WriteOffsetStopsAtTheBoundRange) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    const GLuint buffer = FeedbackBuffer(0, 1024);
    gl::glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 128, 64);
    gl::glBeginTransformFeedback(GL_POINTS);
    gl::glDrawArrays(GL_POINTS, 0, 100);
    EXPECT_EQ(Bound()->bindings[0].writeOffset, 128 + 64);
    gl::glEndTransformFeedback();
    EXPECT_EQ(Bound()->drawRecords[0].vertexCount, 4u);
}

TEST_F(TransformFeedbackTest, RoomCheckUsesTheCount) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    const GLuint buffer = FeedbackBuffer(0, 1024);
    gl::glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 0, 48);
    gl::glBeginTransformFeedback(GL_TRIANGLES);
    EXPECT_TRUE(TransformFeedbackObject::WouldOverflow(Bound(), 4));
    EXPECT_FALSE(TransformFeedbackObject::WouldOverflow(Bound(), 3));
}

TEST_F(TransformFeedbackTest, DrawErrors) {
    gl::glDrawTransformFeedback(GL_POINTS, 9);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDrawTransformFeedbackStream(GL_POINTS, 0, 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDrawTransformFeedbackInstanced(GL_POINTS, 0, -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    MarkBatch();
    gl::glDrawTransformFeedback(GL_POINTS, 0);  // never ended
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(Primitives().empty());
}

TEST_F(TransformFeedbackTest, AnotherBeginSavesTheHolder) {
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    GLuint ids[2] = {};
    gl::glGenTransformFeedbacks(2, ids);
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, ids[0]);
    FeedbackBuffer(0, 1024);
    gl::glBeginTransformFeedback(GL_POINTS);
    gl::glEndTransformFeedback();
    TransformFeedbackObject* first = Bound();
    EXPECT_EQ(context_->offsetHolder, first);  // ending stores nothing
    EXPECT_EQ(first->offsetBuffer, nullptr);
    gl::glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, ids[1]);
    FeedbackBuffer(0, 1024);
    MarkBatch();
    gl::glBeginTransformFeedback(GL_POINTS);
    ASSERT_NE(first->offsetBuffer, nullptr);
    EXPECT_EQ(first->saveSequence, 1u);
    EXPECT_EQ(context_->offsetHolder, nullptr);
    const DecodedBatch batch = DecodeBatch(Words());
    EXPECT_EQ(batch.Count("register-to-memory"), 4u);  // four write offsets stored
    EXPECT_EQ(batch.Count("register-immediate"), 4u);  // four loaded for the new object
}

TEST_F(TransformFeedbackTest, GeometryStageCountsComeFromTheGpu) {
    ProgramObject* program = UseCapturingProgram({"v"});
    ASSERT_NE(program, nullptr);
    program->programXfb->stageLayout.hasGeometryStage = 1;
    program->programXfb->stageLayout.geometryOutputPrimitive = GL_POINTS;
    FeedbackBuffer(0, 1024);
    gl::glBeginTransformFeedback(GL_POINTS);
    EXPECT_EQ(Bound()->cpuCountable, 0);
    gl::glEndTransformFeedback();
    EXPECT_EQ(Bound()->countState, kXfbCountOnGpu);
    // No array comes from client memory: the GPU path. The first fetched
    // array's stride matches the buffer's at offset 0: the end-offset
    // register gives the count.
    MarkBatch();
    // The program has no geometry stage of its own: its fragment kernel's
    // sampler message is one the simulated GPU does not model.
    const ExpectedBatchStop stop(
        ExpectedBatchStop::Part{"sampler message of type 29 on a surface of type 0"});
    gl::glDrawTransformFeedback(GL_POINTS, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Bound()->countState, kXfbCountInRegister);
    EXPECT_NE(Bound()->offsetBuffer, nullptr);  // the ended holder was saved first
    size_t endOffsetLoads = 0;
    for (const BatchCommand& c : DecodeBatch(Words()).commands) {
        if (std::string(c.name) == "register-from-memory" && c[1] == kRegPrimitiveEndOffset) {
            ++endOffsetLoads;
        }
    }
    EXPECT_EQ(endOffsetLoads, 1u);
    // Another base offset: the internal kernel computes the counts.
    Bound()->drawRecords[0].baseOffset = 64;
    EXPECT_EQ(TransformFeedbackObject::PrepareDrawVertexCount(Bound(), context_, 1),
              kXfbCountFromKernel);
    EXPECT_EQ(Bound()->offsetBufferCpu[1], 64u);  // base and stride for the kernel
    EXPECT_EQ(Bound()->offsetBufferCpu[2], 16u);
    // A client array makes the CPU read the saved offsets: the simulated
    // GPU stores the write offsets it holds (it runs no stream output, so
    // they stay below the base offset of 64), and no vertex is counted.
    float positions[4] = {};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    Bound()->countState = kXfbCountOnGpu;
    EXPECT_EQ(TransformFeedbackObject::PrepareDrawVertexCount(Bound(), context_, 0),
              kXfbCountInRecords);
    EXPECT_EQ(Bound()->drawRecords[0].vertexCount, 0u);
}

TEST_F(TransformFeedbackTest, BufferPacketsFollowTheStorageStamps) {
    ProgramObject* program = UseCapturingProgram({"v", "w"}, GL_SEPARATE_ATTRIBS);
    ASSERT_NE(program, nullptr);
    FeedbackBuffer(0, 256);
    FeedbackBuffer(1, 256);
    gl::glBeginTransformFeedback(GL_POINTS);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TransformFeedbackObject* object = Bound();
    EXPECT_EQ(object->stampsChecked, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(object->bindings[i].programmedStamp,
                  object->bindings[i].capturedBuffer->store.stamp);
    }
    HwContext* hw = &context_->device.hw;
    // Buffer 1's storage changed: only its packet is sent again, once.
    object->bindings[1].capturedBuffer->store.stamp = NextStateStamp();
    object->stampsChecked = 0;
    hw->dirty = 0;
    hw->dirtyI = 0;
    UpdateStreamOutputBufferStamps(program->programXfb, context_);
    EXPECT_EQ(hw->dirtyI, uint64_t{1} << 4);  // buffer packet 1
    EXPECT_EQ(hw->dirty, kHwDirtyStreamOutput);
    EXPECT_EQ(object->bindings[1].programmedStamp, object->bindings[1].capturedBuffer->store.stamp);
    hw->dirty = 0;
    hw->dirtyI = 0;
    object->bindings[0].capturedBuffer->store.stamp = NextStateStamp();
    UpdateStreamOutputBufferStamps(program->programXfb, context_);  // already checked
    EXPECT_EQ(hw->dirtyI, 0u);
    EXPECT_EQ(hw->dirty, 0u);
}

TEST_F(TransformFeedbackTest, UsingAProgramSelectsThe3dL3Layout) {
    const int32_t layout3d = ChosenL3Configs().index3d;
    SetHwL3ConfigIndex(context_, layout3d == 5 ? 6 : 5);
    ASSERT_NE(UseCapturingProgram({"v"}), nullptr);
    EXPECT_EQ(context_->device.hw.shadow->l3ConfigIndex, layout3d);
}

}  // namespace
