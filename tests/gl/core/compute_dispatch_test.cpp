// glDispatchCompute and glDispatchComputeIndirect: the errors, and the order
// in which a dispatch reaches the hardware layer.
#include "gl/core/compute_dispatch.h"

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "fb_entries_fixture.h"
#include "gl/core/buffer_entry_points.h"
#include "hw/hw_commands.h"
#include "hw/hw_compute.h"
#include "tests/support/batch_decoder.h"

namespace {

class ComputeDispatchTest : public FbEntriesTest {
  protected:
    void SetUp() override {
        FbEntriesTest::SetUp();
        state_ = static_cast<CurrentProgramState*>(context_->currentProgramState);
        ASSERT_NE(state_, nullptr);
        gl::glGetError();
    }
    void TearDown() override {
        UseProgram(false, false);
        FbEntriesTest::TearDown();
    }

    // Stands in for a linked program made current (the records are only
    // compared with null by the dispatch).
    void UseProgram(bool present, bool compute, uint8_t flags = 0) {
        state_->program = present ? static_cast<void*>(&program_) : nullptr;
        state_->computeStage = compute ? static_cast<void*>(&stage_) : nullptr;
        state_->flags = flags;
    }

    void BindIndirectBuffer(GLsizeiptr size) {
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, name);
        gl::glBufferData(GL_DISPATCH_INDIRECT_BUFFER, size, nullptr, GL_STATIC_DRAW);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }

    std::vector<uint32_t> Headers() const {
        std::vector<uint32_t> out;
        for (const DecodedCommand& c : Commands()) out.push_back(c.header);
        return out;
    }

    CurrentProgramState* state_ = nullptr;
    int program_ = 0;
    int stage_ = 0;
};

TEST_F(ComputeDispatchTest, ErrorsAndSilentNoOps) {
    struct Case {
        const char* what;
        bool program, compute;
        GLuint x, y, z;
        GLenum error;
    } cases[] = {
        {"a zero count does nothing, even without a program", false, false, 0, 5, 5, GL_NO_ERROR},
        {"count above 65535", true, true, 70000, 1, 1, GL_INVALID_VALUE},
        {"count above 65535 is checked before the program", false, false, 1, 1, 65536,
         GL_INVALID_VALUE},
        {"no program", false, false, 1, 1, 1, GL_INVALID_OPERATION},
        {"program without compute stage", true, false, 1, 1, 1, GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseProgram(c.program, c.compute);
        MarkBatch();
        gl::glDispatchCompute(c.x, c.y, c.z);
        EXPECT_EQ(Error(), c.error);
        EXPECT_TRUE(Commands().empty());
    }
}

TEST_F(ComputeDispatchTest, IndirectErrors) {
    UseProgram(true, true);
    gl::glDispatchComputeIndirect(2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDispatchComputeIndirect(-4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDispatchComputeIndirect(0);  // nothing bound
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    BindIndirectBuffer(16);
    MarkBatch();
    gl::glDispatchComputeIndirect(8);  // 8 + 12 > 16
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    UseProgram(true, false);
    gl::glDispatchComputeIndirect(4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ComputeDispatchTest, DirectDispatchSwitchesPipelinesAroundStateAndWalker) {
    UseProgram(true, true, 0x5A);
    MarkBatch();
    gl::glDispatchCompute(3, 4, 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // The pipeline switches carry their stamps, invalidations, L3 and base
    // addresses; the dispatch's own commands sit between them.
    const DecodedBatch batch = DecodeBatch(Words());
    ASSERT_EQ(batch.error, "");
    std::vector<const BatchCommand*> ours;
    for (const BatchCommand& c : batch.commands) {
        const std::string name = c.name;
        if (name == "pipeline-select" || name == "compute-state" || name == "compute-walker") {
            ours.push_back(&c);
        }
    }
    ASSERT_EQ(ours.size(), 4u);
    EXPECT_EQ((*ours[0])[0], kCmdPipelineSelect | kPipelineCompute);
    EXPECT_STREQ(ours[1]->name, "compute-state");
    EXPECT_EQ((*ours[1])[4], 0x5Au);
    EXPECT_STREQ(ours[2]->name, "compute-walker");
    EXPECT_EQ(std::vector<uint32_t>(ours[2]->dwords.begin() + 1, ours[2]->dwords.begin() + 6),
              (std::vector<uint32_t>{0, 3, 4, 5, 0x5A}));
    EXPECT_EQ((*ours[3])[0], kCmdPipelineSelect | kPipeline3D);

    const DispatchParameters* parameters = ContextDispatchParameters(context_);
    EXPECT_EQ(parameters->indirect, 0);
    EXPECT_EQ(parameters->programFlag, 0x5A);
    const HwPipelineState& pipeline = context_->device.hw.pipeline;
    EXPECT_EQ(context_->device.hw.pipelineMode, 0);
    EXPECT_EQ(pipeline.cachedStateStale, 1);
    EXPECT_EQ(pipeline.cachedStateWords[0], -1);
    EXPECT_EQ(pipeline.cachedStateWords[2], -1);
}

TEST_F(ComputeDispatchTest, IndirectDispatchLoadsGroupCountsBeforeTheWalker) {
    UseProgram(true, true);
    BindIndirectBuffer(16);
    MarkBatch();
    gl::glDispatchComputeIndirect(4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> registers;
    bool walkerSeen = false;
    const DecodedBatch batch = DecodeBatch(Words());
    ASSERT_EQ(batch.error, "");
    for (const BatchCommand& c : batch.commands) {
        if (c[0] == kCmdLoadRegisterMem) {
            EXPECT_FALSE(walkerSeen);
            registers.push_back(c[1]);
            EXPECT_EQ(c[2], 4u + 4u * (registers.size() - 1));
        } else if (std::string(c.name) == "compute-walker") {
            walkerSeen = true;
            EXPECT_EQ(c[1], 1u);
        }
    }
    EXPECT_TRUE(walkerSeen);
    EXPECT_EQ(registers, (std::vector<uint32_t>{kRegDispatchX, kRegDispatchY, kRegDispatchZ}));
    EXPECT_EQ(ContextDispatchParameters(context_)->indirectOffset, 4);
}

}  // namespace
