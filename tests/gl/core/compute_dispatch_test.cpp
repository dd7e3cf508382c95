// glDispatchCompute and glDispatchComputeIndirect: the errors, and the order
// in which a dispatch reaches the hardware layer.
#include "gl/core/compute_dispatch.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "fb_entries_fixture.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/context_state_word.h"
#include "gl/core/shader_program_object.h"
#include "gl/core/state_validation.h"
#include "hw/hw_compute.h"
#include "hw/hw_context.h"
#include "hw/stage_kernel.h"
#include "os/os_buffer.h"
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

    // The buffer calls look at the current program's blocks: they run
    // without the stand-in, which is no program object.
    void BindIndirectBuffer(GLsizeiptr size) {
        void* const program = state_->program;
        state_->program = nullptr;
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, name);
        gl::glBufferData(GL_DISPATCH_INDIRECT_BUFFER, size, nullptr, GL_STATIC_DRAW);
        state_->program = program;
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }

    std::vector<uint32_t> Headers() const {
        std::vector<uint32_t> out;
        for (const DecodedCommand& c : Commands()) out.push_back(c.header);
        return out;
    }

    CurrentProgramState* state_ = nullptr;
    // A current object that is no linked program: the dispatch checks only
    // whether one is current, and the buffer bindings find no program stages.
    ShaderProgramObject program_{kShaderObjectType, 1, nullptr};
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

// A stand-in compute kernel: SIMD16, groups of 20, 4 KB of scratch per
// thread and 64 bytes of constants without work-group-count slots.
StageKernel* StandInComputeKernel() {
    static const uint8_t kCode[64] = {0x31};
    static const uint8_t kConstants[64] = {};
    StageKernel* kernel = StageKernel::Create(kHwStageCompute);
    kernel->program.code = kCode;
    kernel->program.codeSize = sizeof(kCode);
    kernel->program.compute.simdWidth = 1;
    kernel->program.compute.groupSize = 20;
    kernel->program.compute.words[85] = 4096;
    kernel->program.compute.words[80] = 0x21;
    kernel->program.compute.constantData = kConstants;
    kernel->program.compute.constantBytes = sizeof(kConstants);
    kernel->info.bindingTableEntries = 8;
    return kernel;
}

class ComputeWalkerTest : public ComputeDispatchTest {
  protected:
    void SetUp() override {
        ComputeDispatchTest::SetUp();
        StageKernel* kernel = StandInComputeKernel();
        HwContext::BindComputeKernel(&context_->device.hw, context_, kernel);
        StageKernel::Release(kernel, context_);
        UseProgram(true, true);
    }
    void TearDown() override {
        HwContext::BindComputeKernel(&context_->device.hw, context_, nullptr);
        ComputeDispatchTest::TearDown();
    }
    std::vector<std::string> Names(const DecodedBatch& batch) const {
        std::vector<std::string> names;
        for (const BatchCommand& c : batch.commands) names.push_back(c.name);
        return names;
    }
};

TEST_F(ComputeWalkerTest, DirectDispatchWritesStateDescriptorAndWalker) {
    MarkBatch();
    gl::glDispatchCompute(3, 4, 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = DecodeBatch(Words());
    ASSERT_EQ(batch.error, "");
    const std::vector<std::string> names = Names(batch);
    std::vector<std::string> ours;
    for (const std::string& name : names) {
        if (name.rfind("compute", 0) == 0 || name == "pipeline-select" ||
            name == "memory-immediate") {
            ours.push_back(name);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"pipeline-select", "compute-state",
                                              "compute-constant-load", "memory-immediate",
                                              "compute-descriptor-load", "compute-walker",
                                              "compute-state-flush", "pipeline-select"}));
    const BatchCommand* state = batch.Find("compute-state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ((*state)[0], 0x70000006u);
    EXPECT_EQ((*state)[1] & 0xF, 2u);  // 4 KB per thread on a family-9 device
    const BatchCommand* constants = batch.Find("compute-constant-load");
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ((*constants)[2], 64u);
    const BatchCommand* walker = batch.Find("compute-walker");
    ASSERT_NE(walker, nullptr);
    ASSERT_EQ(walker->dwords.size(), 11u);
    EXPECT_EQ((*walker)[0], 0x71050009u);
    EXPECT_EQ((*walker)[2], (1u << 8) | (1u << 30));  // two threads of SIMD16
    EXPECT_EQ((*walker)[4], 3u);
    EXPECT_EQ((*walker)[6], 4u);
    EXPECT_EQ((*walker)[8], 5u);
    EXPECT_EQ((*walker)[9], 0xFFFFFFFFu);
    EXPECT_EQ((*walker)[10], 0xFu);  // 20 = 16 + 4 invocations
    const HwPipelineState& pipeline = context_->device.hw.pipeline;
    EXPECT_EQ(context_->device.hw.pipelineMode, 0);
    EXPECT_EQ(pipeline.cachedStateStale, 1);
    EXPECT_EQ(context_->device.hw.computeDirty, 0);
    // The variant stays; a second dispatch writes no compute state again.
    MarkBatch();
    gl::glDispatchCompute(1, 1, 1);
    const DecodedBatch second = DecodeBatch(Words());
    EXPECT_EQ(second.Count("compute-state"), 0u);
    EXPECT_EQ(second.Count("compute-walker"), 1u);
}

// The program side prepares its compute stage before the hardware
// dispatch, only when the state word meets the dispatch mask.
TEST_F(ComputeWalkerTest, TheComputeStageIsPreparedWhenTheDispatchStateChanged) {
    static uint32_t prepared;
    static uint32_t walkersBefore;
    static std::function<uint32_t()> walkers;
    walkers = [this] { return DecodeBatch(Words()).Count("compute-walker"); };
    SetProgramComputeDispatchValidator([](GLContext*) {
        ++prepared;
        walkersBefore = walkers();
    });
    struct Case {
        const char* what;
        uint64_t bits;
        uint32_t prepared;
    } cases[] = {
        {"nothing dirty", 0, 0},
        {"program state", StateBit(52), 1},
        {"texture state", StateBit(50), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepared = 0;
        walkersBefore = 99;
        context_->stateWord = (context_->stateWord & ~kDispatchGroups) | c.bits;
        MarkBatch();
        gl::glDispatchCompute(1, 1, 1);
        EXPECT_EQ(prepared, c.prepared);
        if (c.prepared != 0) {
            EXPECT_EQ(walkersBefore, 0u);
        }
        EXPECT_EQ(DecodeBatch(Words()).Count("compute-walker"), 1u);
    }
    SetProgramComputeDispatchValidator(nullptr);
    walkers = nullptr;
}

TEST_F(ComputeWalkerTest, WithoutAKernelNothingIsDispatched) {
    HwContext::BindComputeKernel(&context_->device.hw, context_, nullptr);
    MarkBatch();
    gl::glDispatchCompute(1, 1, 1);
    const DecodedBatch batch = DecodeBatch(Words());
    EXPECT_EQ(batch.Count("compute-walker"), 0u);
    EXPECT_EQ(batch.Count("compute-state"), 0u);
}

TEST_F(ComputeWalkerTest, IndirectDispatchIsPredicatedOnItsCounts) {
    BindIndirectBuffer(16);
    MarkBatch();
    gl::glDispatchComputeIndirect(4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = DecodeBatch(Words());
    ASSERT_EQ(batch.error, "");
    std::vector<uint32_t> loads;
    std::vector<uint32_t> predicates;
    bool walkerSeen = false;
    for (const BatchCommand& c : batch.commands) {
        const std::string name = c.name;
        // The dispatch's own loads (the stamp register's are not counted).
        if (name == "register-from-memory" && !walkerSeen && c[1] < 0x3000) loads.push_back(c[1]);
        if (name == "predicate") predicates.push_back(c[0] & 0xFF);
        if (name == "compute-walker") {
            walkerSeen = true;
            EXPECT_EQ(c[0] & (kWalkerIndirect | kWalkerPredicateEnable),
                      kWalkerIndirect | kWalkerPredicateEnable);
            EXPECT_EQ(c[4], 0u);
        }
    }
    ASSERT_TRUE(walkerSeen);
    EXPECT_EQ(loads,
              (std::vector<uint32_t>{kRegPredicateSource, kRegPredicateSource, kRegPredicateSource,
                                     kRegDispatchX, kRegDispatchY, kRegDispatchZ}));
    EXPECT_EQ(predicates, (std::vector<uint32_t>{0x92, 0x92, 0xD2}));
    EXPECT_EQ(ContextDispatchParameters(context_)->indirectOffset, 4);
}

// The group counts go into every work-group-count slot of the constant data
// the dispatch loads, for every dispatch: a second dispatch with other counts
// loads its own. The indirect form puts the compute block's marker word there
// and has the GPU copy the buffer's counts over it. Slots that would run past
// the data are left out; every other byte is the kernel's.
TEST_F(ComputeWalkerTest, TheGroupCountsFillTheKernelsCountSlots) {
    static uint8_t constants[256];
    std::memset(constants, 0xEE, sizeof(constants));
    const struct {
        const char* what;
        uint32_t first, slots, stride;
        std::vector<uint32_t> places;  // bytes
    } cases[] = {
        {"one slot at the start", 0, 1, 0, {0}},
        {"one slot two registers in", 2, 1, 0, {64}},
        {"a slot in every thread's block", 1, 3, 3, {32, 128, 224}},
        {"slots past the end", 5, 4, 2, {160, 224}},
    };
    constexpr uint32_t kMarker = 0x5A5A0001;
    BindIndirectBuffer(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StageKernel* kernel = StandInComputeKernel();
        kernel->program.compute.constantData = constants;
        kernel->program.compute.constantBytes = sizeof(constants);
        kernel->program.compute.groupCountFirstSlot = c.first;
        kernel->program.compute.groupCountSlots = c.slots;
        kernel->program.compute.groupCountSlotStride = c.stride;
        HwContext::BindComputeKernel(&context_->device.hw, context_, kernel);
        StageKernel::Release(kernel, context_);
        context_->device.hw.computeBlock->indirectMarker = kMarker;
        // The constant data the last dispatch loaded.
        auto loaded = [&] {
            const DecodedBatch batch = DecodeBatch(Words());
            const BatchCommand* load = batch.Find("compute-constant-load");
            if (load == nullptr) return std::vector<uint8_t>();
            const uint8_t* at = context_->device.batch.heap[kHeapDynamicState].mapping + (*load)[3];
            return std::vector<uint8_t>(at, at + (*load)[2]);
        };
        auto expected = [&](const std::vector<uint32_t>& words) {
            std::vector<uint8_t> bytes(constants, constants + sizeof(constants));
            for (uint32_t place : c.places)
                std::memcpy(bytes.data() + place, words.data(), 4 * words.size());
            return bytes;
        };
        MarkBatch();
        gl::glDispatchCompute(3, 2, 1);
        EXPECT_EQ(loaded(), expected({3, 2, 1}));
        MarkBatch();
        gl::glDispatchCompute(7, 8, 9);
        EXPECT_EQ(loaded(), expected({7, 8, 9}));
        MarkBatch();
        gl::glDispatchComputeIndirect(0);
        EXPECT_EQ(loaded(), expected({kMarker}));
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        // Ahead of the constant load the batch loads the three counts into
        // the dispatch registers and stores them into every slot of the
        // constants it loads.
        const DecodedBatch batch = DecodeBatch(Words());
        const BatchCommand* load = batch.Find("compute-constant-load");
        ASSERT_NE(load, nullptr);
        const uint64_t constants64 =
            context_->device.batch.heap[kHeapDynamicState].buffer->bo->offset64 + (*load)[3];
        std::vector<uint32_t> loads;
        std::vector<std::pair<uint32_t, uint32_t>> stores;  // register, place
        for (const BatchCommand& command : batch.commands) {
            if (&command == load) break;
            const std::string name = command.name;
            if (name == "register-from-memory" && command[1] < 0x3000) loads.push_back(command[1]);
            if (name == "register-to-memory") {
                stores.emplace_back(command[1], command[2] - static_cast<uint32_t>(constants64));
            }
        }
        EXPECT_EQ(loads, (std::vector<uint32_t>{kRegDispatchX, kRegDispatchY, kRegDispatchZ}));
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        for (uint32_t place : c.places) {
            slots.emplace_back(kRegDispatchX, place);
            slots.emplace_back(kRegDispatchY, place + 4);
            slots.emplace_back(kRegDispatchZ, place + 8);
        }
        EXPECT_EQ(stores, slots);
    }
}

TEST(ComputeFields, WalkerMasksAndScratchSizes) {
    struct WalkerCase {
        uint32_t width, size, threadsField, mask;
    } walkers[] = {
        {0, 8, 0, 0xFF},        {1, 20, 1, 0xF}, {1, 32, 1, 0xFFFF},
        {2, 64, 1, 0xFFFFFFFF}, {2, 33, 1, 0x1}, {3, 64, 0, 0},
    };
    for (const WalkerCase& c : walkers) {
        uint32_t walker[kCmdComputeWalkerWords];
        FillComputeWalker(walker, c.width, c.size);
        EXPECT_EQ((walker[2] >> 8) & 0x3F, c.threadsField) << c.width << " " << c.size;
        EXPECT_EQ(walker[2] >> 30, c.width > 2 ? 0u : c.width);
        EXPECT_EQ(walker[10], c.mask) << c.width << " " << c.size;
    }
    struct ScratchCase {
        uint32_t bytes;
        bool doubling, minimum;
        uint32_t code;
    } codes[] = {
        {0, false, false, 0},    {1024, false, false, 0}, {2048, false, false, 1},
        {4096, false, false, 2}, {4096, false, true, 1},  {1024, true, false, 0},
        {2048, true, false, 1},  {4096, true, false, 2},  {8192, true, true, 2},
    };
    for (const ScratchCase& c : codes) {
        EXPECT_EQ(ComputeScratchCode(c.bytes, c.doubling, c.minimum), c.code) << c.bytes;
    }
    uint32_t mode = 7;
    EXPECT_EQ(ComputeScratchBufferSize(0, false, false, 0, &mode), 0u);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(ComputeScratchBufferSize(1024, true, false, 0, &mode), 2048u * 198);
    EXPECT_EQ(ComputeScratchBufferSize(1024, false, false, 2, &mode), 1024u * 454);
    // Over 64 MB: mode 1; over 128 MB: 70 threads and mode 3; never capped
    // with the large-scratch flag.
    EXPECT_EQ(ComputeScratchBufferSize(512 * 1024, false, false, 0, &mode), 512u * 1024 * 198);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(ComputeScratchBufferSize(1024 * 1024, false, false, 0, &mode), 1024u * 1024 * 70);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(ComputeScratchBufferSize(1024 * 1024, false, true, 0, &mode), 1024ull * 1024 * 198);
    EXPECT_EQ(mode, 0u);
}

}  // namespace
