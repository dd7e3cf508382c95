// Stage kernels on a simulated device: first variants compiled through the
// back end and uploaded, recompiles for new state keys with their debug
// message, the deferred vertex and fragment chain, the stage dispatcher and
// destruction.
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/glsl/stage/glsl_stage_compile.h"
#include "tests/hw/hw_fixture.h"

namespace stage_kernel_device_test {

namespace {

// Families whose vertex compile the back end finishes end to end.
constexpr Family kCompileFamilies[] = {kFamilies[0], kFamilies[1]};

void AppendMove(ShaderContainer* c, uint32_t output, uint32_t input) {
    ILInstruction i;
    i.Init();
    i.SetToken(1);
    i.SetDestination(0, kILDefaultDestination | uint64_t{kILRegOutput} << 32 | output);
    i.SetSource(0, kILDefaultSource | uint64_t{kILRegInput} << 32 | input);
    AppendInstruction(c, &i);
    i.Destroy();
}

// A vertex program writing position (output 0) and two texture
// coordinates (outputs 1 and 2).
ShaderContainerHandle* VertexHandle() {
    ShaderContainerHandle* handle = nullptr;
    CreateShaderContainerHandle(0, 3, kProgramVertex, nullptr, &handle);
    ShaderContainer* c = handle->container;
    DeclareInputInterpolated(c, 0, 0, 0, 0xF, 1);
    DeclareInputInterpolated(c, 1, 0, 0, 0xF, 1);
    DeclareOutput(c, 0, kUsagePosition, 0, 0xF);
    DeclareOutput(c, 1, kUsageTexCoord, 0, 0xF);
    DeclareOutput(c, 2, kUsageTexCoord, 1, 0xF);
    AppendMove(c, 0, 0);
    AppendMove(c, 1, 1);
    AppendMove(c, 2, 1);
    return handle;
}

// A fragment program reading texture coordinate 0 (input 1) into colour 0.
ShaderContainerHandle* FragmentHandle() {
    ShaderContainerHandle* handle = nullptr;
    CreateShaderContainerHandle(0, 3, kProgramFragment, nullptr, &handle);
    ShaderContainer* c = handle->container;
    DeclareInputInterpolated(c, 1, kUsageTexCoord, 0, 0xF, 3);
    DeclareOutput(c, 0, kUsageFrontColour0, 0, 0xF);
    AppendMove(c, 0, 1);
    return handle;
}

void FreeHandle(ShaderContainerHandle* handle) {
    ReleaseShaderContainerHandle(handle);
    DestroyShaderContainerHandle(handle);
}

std::vector<uint8_t> ReadBack(int fd, const GpuResource* resource, size_t size) {
    std::vector<uint8_t> bytes(size);
    const uint32_t handle = OsBuffer::GetHandle(resource->buffer);
    EXPECT_EQ(simk_bo_read(fd, handle, 0, bytes.data(), size), 0);
    return bytes;
}

class StageKernelTest : public HwTest {
  protected:
    void OpenFor(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(Open(family));
        environment_ = std::make_unique<ContextStageEnvironment>(context_, &keys_);
        env_ = environment_->Get();
        env_.debugOutput = true;
        env_.postDebugMessage = [](void* user, const char* text) {
            static_cast<std::vector<std::string>*>(user)->push_back(text);
        };
        env_.debugUser = &messages_;
    }
    void TearDown() override {
        environment_.reset();
        HwTest::TearDown();
    }

    // The device's count of buffers the driver holds (the buffer cache may
    // keep freed objects alive in the kernel).
    int64_t LiveBuffers() { return Batch()->device->bufferClasses[0].count->load(); }

    VariantKey fragmentKey_{};
    StageVariantKeys keys_{.fragment = &fragmentKey_};
    std::unique_ptr<ContextStageEnvironment> environment_;
    StageKernelEnvironment env_;
    std::vector<std::string> messages_;
};

TEST_F(StageKernelTest, VertexVariantsCompileUploadAndRecompileForNewState) {
    for (const Family& family : kCompileFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        const int64_t buffersBefore = LiveBuffers();
        ShaderContainerHandle* handle = VertexHandle();
        VertexKernel* kernel = nullptr;
        ASSERT_EQ(CreateVertexKernel(env_, handle, -1, 1, nullptr, 0, 0, 0, 0, &kernel), 1);
        // The kernel's back-end shader took the container; the handle goes.
        EXPECT_EQ(handle->container, nullptr);
        FreeHandle(handle);
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->VariantCount(), 1u);
        EXPECT_EQ(kernel->variantReady, 1);
        ASSERT_NE(kernel->currentCompiled, nullptr);
        const VertexVariantRecord* record = kernel->CurrentRecord();
        const auto* compiled =
            reinterpret_cast<const VertexCompiledKernel*>(record->result->kernel);
        ASSERT_NE(record->gpu.code, nullptr);
        ASSERT_GT(compiled->codeSize, 0u);
        EXPECT_EQ(ReadBack(fd_, record->gpu.code, compiled->codeSize),
                  std::vector<uint8_t>(compiled->code, compiled->code + compiled->codeSize));
        EXPECT_EQ(record->packet[0], 0x78100004u);
        EXPECT_EQ(record->packet[5] & 1u, 1u);
        EXPECT_EQ(record->packet[5] & (1u << 10), 1u << 10);
        EXPECT_EQ(record->packet[4] >> 11 & 0x3F, compiled->inputReadLength & 0x3F);
        EXPECT_GT(record->entries[0][0], 0u);
        // Interface records of the variant.
        EXPECT_EQ(kernel->outputMask, 0b111u);
        EXPECT_EQ(kernel->outputInterface->entryCount, 3u);
        EXPECT_EQ(kernel->outputInterface->hasPosition, 1);
        EXPECT_EQ(kernel->outputInterface->texCoordRegisterMask, 0b110u);
        EXPECT_EQ(kernel->outputInterface->firstTexCoordRegister, 1);
        EXPECT_EQ(kernel->inputInterface->headerSize, 16u);
        EXPECT_TRUE(messages_.empty());

        // The same state keeps the variant; a new one compiles a second.
        EXPECT_TRUE(kernel->SelectVariant(env_));
        EXPECT_EQ(kernel->VariantCount(), 1u);
        keys_.vertex.head |= 1;
        EXPECT_TRUE(kernel->SelectVariant(env_));
        EXPECT_EQ(kernel->VariantCount(), 2u);
        EXPECT_EQ(messages_, std::vector<std::string>{kVertexRecompiledMessage});
        EXPECT_NE(kernel->CurrentRecord()->gpu.code, record->gpu.code);
        // Back to the first state: found, not compiled, no message.
        keys_.vertex.head &= ~1u;
        EXPECT_TRUE(kernel->SelectVariant(env_));
        EXPECT_EQ(kernel->VariantCount(), 2u);
        EXPECT_EQ(kernel->CurrentRecord(), record);
        EXPECT_EQ(messages_.size(), 1u);

        // A shader waiting as a binary is rebuilt for the next new variant.
        uint32_t blobSize = 0;
        ASSERT_EQ(GetSerializedBackEndShaderSize(kernel->backEndShader, kProgramVertex, &blobSize),
                  1u);
        kernel->pendingBinary = static_cast<uint8_t*>(malloc(blobSize));
        ASSERT_EQ(SerializeBackEndShader(kernel->backEndShader, kProgramVertex,
                                         kernel->pendingBinary, blobSize),
                  1u);
        kernel->pendingBinarySize = blobSize;
        // The old shader is freed before its successor is allocated, which
        // may then take the same address: a mark on the old one (whose
        // vertex compiles never read it) tells them apart.
        kernel->backEndShader->alternativeFailed = 1;
        keys_.vertex.head |= 1u << 30;
        EXPECT_TRUE(kernel->SelectVariant(env_));
        EXPECT_EQ(kernel->pendingBinary, nullptr);
        EXPECT_EQ(kernel->pendingBinarySize, 0u);
        ASSERT_NE(kernel->backEndShader, nullptr);
        EXPECT_EQ(kernel->backEndShader->alternativeFailed, 0);
        EXPECT_EQ(kernel->container, kernel->backEndShader->container);
        EXPECT_EQ(kernel->VariantCount(), 3u);
        EXPECT_EQ(kernel->outputInterface->entryCount, 3u);

        // A variant that cannot be uploaded stays mapped; the kernel is
        // invalid until a good variant is selected.
        StageKernelEnvironment noDevice = env_;
        noDevice.batch = nullptr;
        keys_.vertex.head |= 1u << 31;
        EXPECT_FALSE(kernel->SelectVariant(noDevice));
        EXPECT_EQ(kernel->VariantCount(), 4u);
        EXPECT_EQ(kernel->valid, 0);
        EXPECT_EQ(kernel->currentCompiled, nullptr);

        // Two references: the first release keeps the kernel.
        VertexKernel::AddRef(&kernel);
        ShaderStageKernel* base = kernel;
        ReleaseStageKernel(env_.batch, &base);
        EXPECT_EQ(base, kernel);
        EXPECT_EQ(kernel->refCount, 1u);
        ReleaseStageKernel(env_.batch, &base);
        EXPECT_EQ(base, nullptr);
        EXPECT_EQ(LiveBuffers(), buffersBefore);
        Close();
        messages_.clear();
        keys_ = StageVariantKeys{.fragment = &fragmentKey_};
        fragmentKey_ = VariantKey{};
    }
}

TEST_F(StageKernelTest, FragmentKernelCompilesItsFirstVariant) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const int64_t buffersBefore = LiveBuffers();
    ShaderContainerHandle* handle = FragmentHandle();
    FragmentKernel* kernel = nullptr;
    const int made =
        CreateFragmentKernel(env_, handle, fragmentKey_, -1, 0, 8, 0, 0, 0, 0, nullptr, &kernel);
    FreeHandle(handle);
    if (made == 0) {
        // A compile that does not finish leaves nothing behind, and fails.
        EXPECT_EQ(kernel, nullptr);
        EXPECT_EQ(LiveBuffers(), buffersBefore);
        FAIL() << "fragment compile not finished by the back end";
    }
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->VariantCount(), 1u);
    const FragmentVariantRecord* record = kernel->CurrentRecord();
    ASSERT_NE(record->gpu.code, nullptr);
    const auto* compiled = reinterpret_cast<const FragmentCompiledKernel*>(record->result->kernel);
    EXPECT_EQ(compiled->depthMode, 2u);  // depth layout 8
    EXPECT_EQ(ReadBack(fd_, record->gpu.code, compiled->kernelSize[0]),
              std::vector<uint8_t>(compiled->kernelCode[0],
                                   compiled->kernelCode[0] + compiled->kernelSize[0]));
    EXPECT_EQ(kernel->outputInterface->colourOutputCount, 1u);
    EXPECT_EQ(kernel->outputInterface->colourOutputMask, 1u);
    EXPECT_EQ(kernel->inputInterface->headerSize, 33u);
    EXPECT_NE(kernel->ilHash, 0u);
    // A new fragment state (flat colour in the context's key) posts the
    // fragment message.
    fragmentKey_.bytes[0] = 2;
    kernel->SelectVariant(env_);
    EXPECT_EQ(kernel->VariantCount(), 2u);
    EXPECT_EQ(kernel->currentVariant->first.bytes[0] & 0xF, 2);
    EXPECT_EQ(messages_, std::vector<std::string>{kFragmentRecompiledMessage});
    ShaderStageKernel* base = kernel;
    ReleaseStageKernel(env_.batch, &base);
    EXPECT_EQ(LiveBuffers(), buffersBefore);
}

TEST_F(StageKernelTest, DeferredChainGivesTheVertexStageTheFragmentInputs) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const int64_t buffersBefore = LiveBuffers();
    ShaderContainerHandle* vs = VertexHandle();
    VertexKernel* vertex = nullptr;
    ASSERT_EQ(CreateVertexKernel(env_, vs, -1, 1, nullptr, 1, 0, 0, 1, &vertex), 1);
    FreeHandle(vs);
    // Deferred: the shader exists, no variant yet.
    EXPECT_NE(vertex->backEndShader, nullptr);
    EXPECT_EQ(vertex->VariantCount(), 0u);
    EXPECT_EQ(vertex->variantReady, 0);
    EXPECT_EQ(vertex->outputMask, 0xFFFFFFFFu);

    ShaderContainerHandle* fs = FragmentHandle();
    FragmentKernel* fragment = nullptr;
    const int made =
        CreateFragmentKernel(env_, fs, fragmentKey_, -1, 0, 0, 0, 0, 0, 1, vertex, &fragment);
    FreeHandle(fs);
    if (made == 0) {
        // The fragment kernel went; the vertex kernel no longer points at it.
        EXPECT_EQ(vertex->nextStageKernel, nullptr);
        ShaderStageKernel* base = vertex;
        DestroyStageKernel(env_.batch, &base);
        EXPECT_EQ(LiveBuffers(), buffersBefore);
        FAIL() << "fragment compile not finished by the back end";
    }
    EXPECT_EQ(vertex->nextStageKernel, fragment);
    EXPECT_EQ(fragment->previousStageKernel, vertex);
    // The fragment stage reads input 1; position stays; output 2 goes.
    EXPECT_EQ(vertex->outputMask, 0b011u);
    EXPECT_EQ(vertex->VariantCount(), 1u);
    EXPECT_EQ(vertex->outputInterface->entryCount, 2u);
    ShaderStageKernel* f = fragment;
    DestroyStageKernel(env_.batch, &f);
    EXPECT_EQ(vertex->nextStageKernel, nullptr);
    ShaderStageKernel* v = vertex;
    DestroyStageKernel(env_.batch, &v);
    EXPECT_EQ(LiveBuffers(), buffersBefore);
}

TEST_F(StageKernelTest, DispatcherMakesTheRecordsStageKernel) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[1]));
    const int64_t buffersBefore = LiveBuffers();
    KernelRecord record;
    record.containerHandle = VertexHandle();
    record.outputKind = 1;
    record.vertexResource = 1;
    StageKernelRequest request;
    request.stage = 0;
    request.stageMask = 0x11;
    ShaderStageKernel* kernel = CreateStageKernel(env_, &record, request);
    ASSERT_NE(kernel, nullptr);
    auto* vertex = static_cast<VertexKernel*>(kernel);
    EXPECT_EQ(vertex->programType, static_cast<uint32_t>(kProgramVertex));
    EXPECT_EQ(vertex->lastGeometryStage, 1);
    EXPECT_EQ(vertex->vertexFragmentOnly, 1);
    EXPECT_EQ(VertexKernel::GetClipFlag(vertex), 1);
    EXPECT_EQ(VertexKernel::GetDrawStartFlag(vertex), 1);
    // The draw-start flag is bit 3 of the key the variant was made for.
    EXPECT_EQ(vertex->currentVariant->first.head & (1u << 3), 1u << 3);
    DestroyStageKernel(env_.batch, &kernel);
    // With captured varyings the vertex stage is not vertex-fragment only.
    FreeHandle(record.containerHandle);
    record.containerHandle = VertexHandle();
    request.captureCount = 1;
    kernel = CreateStageKernel(env_, &record, request);
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(static_cast<VertexKernel*>(kernel)->vertexFragmentOnly, 0);
    DestroyStageKernel(env_.batch, &kernel);
    // A stage above 5 makes nothing.
    request.stage = 6;
    EXPECT_EQ(CreateStageKernel(env_, &record, request), nullptr);
    // The empty fragment kernel of the internal operations.
    FragmentKernel* empty = nullptr;
    EXPECT_EQ(
        CreateFragmentKernel(env_, nullptr, fragmentKey_, 0, 0, 0, 0, 0, 0, 0, nullptr, &empty),
        1);
    EXPECT_EQ(empty->valid, 1);
    EXPECT_EQ(empty->variantReady, 1);
    EXPECT_EQ(empty->VariantCount(), 0u);
    EXPECT_EQ(empty->storedKey.bytes[0], 3);
    ShaderStageKernel* e = empty;
    DestroyStageKernel(env_.batch, &e);
    EXPECT_EQ(LiveBuffers(), buffersBefore);
}

// Stages the back end does not compile end to end yet fail their create
// function cleanly: no kernel, no buffers, the previous kernel unlinked.
TEST_F(StageKernelTest, UncompiledStagesLeaveNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const int64_t buffersBefore = LiveBuffers();
    ShaderContainerHandle* vs = VertexHandle();
    VertexKernel* vertex = nullptr;
    ASSERT_EQ(CreateVertexKernel(env_, vs, -1, 0, nullptr, 0, 0, 0, 0, &vertex), 1);
    FreeHandle(vs);
    struct Case {
        uint32_t type;
        int (*create)(const StageKernelEnvironment&, ShaderContainerHandle*,
                      ShaderStageKernel* previous, ShaderStageKernel** out);
    };
    const Case cases[] = {
        {kProgramTessControl,
         [](const StageKernelEnvironment& e, ShaderContainerHandle* h, ShaderStageKernel* p,
            ShaderStageKernel** out) {
             TessControlKernel* k = nullptr;
             const int made = CreateTessControlKernel(e, h, -1, 0, 3, 0, 0, 0, 0, p, &k);
             *out = k;
             return made;
         }},
        {kProgramTessEval,
         [](const StageKernelEnvironment& e, ShaderContainerHandle* h, ShaderStageKernel* p,
            ShaderStageKernel** out) {
             TessEvalKernel* k = nullptr;
             const int made = CreateTessEvalKernel(e, h, -1, 1, nullptr, 0, 0, 0, p, &k);
             *out = k;
             return made;
         }},
        {kProgramGeometry,
         [](const StageKernelEnvironment& e, ShaderContainerHandle* h, ShaderStageKernel* p,
            ShaderStageKernel** out) {
             GeometryKernel* k = nullptr;
             const int made = CreateGeometryKernel(e, h, -1, 1, nullptr, 0, 0, p, &k);
             *out = k;
             return made;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ShaderContainerHandle* handle = nullptr;
        CreateShaderContainerHandle(0, 3, c.type, nullptr, &handle);
        DeclareInput(handle->container, 0, kUsagePosition, 0xF);
        DeclareOutput(handle->container, 0, kUsagePosition, 0, 0xF);
        AppendMove(handle->container, 0, 0);
        ShaderStageKernel* kernel = nullptr;
        const int made = c.create(env_, handle, vertex, &kernel);
        FreeHandle(handle);
        if (made == 1) {
            EXPECT_EQ(kernel->previousStageKernel, vertex);
            EXPECT_EQ(kernel->VariantCount(), 1u);
            DestroyStageKernel(env_.batch, &kernel);
        } else {
            EXPECT_EQ(kernel, nullptr);
        }
        EXPECT_EQ(vertex->nextStageKernel, nullptr);
    }
    ShaderStageKernel* base = vertex;
    DestroyStageKernel(env_.batch, &base);
    EXPECT_EQ(LiveBuffers(), buffersBefore);
}

TEST_F(StageKernelTest, InternalFragmentVariantsComeFromImages) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[2]));
    const int64_t buffersBefore = LiveBuffers();
    static const uint8_t kCode[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    FragmentKernel* kernel = nullptr;
    ASSERT_EQ(
        CreateFragmentKernel(env_, nullptr, fragmentKey_, 0, 0, 0, 0, 0, 0, 0, nullptr, &kernel),
        1);
    // Only the second program: it moves to slot 0.
    const InternalVariantPatch patches[] = {
        {offsetof(FragmentCompiledKernel, kernelCode) + 8, 8, reinterpret_cast<uintptr_t>(kCode)},
        {offsetof(FragmentCompiledKernel, kernelSize) + 4, 4, sizeof(kCode)},
        {offsetof(FragmentCompiledKernel, kernelPresent) + 4, 4, 1},
        {offsetof(FragmentCompiledKernel, depthMode), 3, 7},            // size 3: nothing
        {sizeof(FragmentCompiledKernel) - 2, 4, 0xFFFFFFFF},            // outside: refused
        {offsetof(FragmentCompiledKernel, dispatchWidth), 2, 0x10010},  // low 16 bits
    };
    const InternalVariantImage image{6, patches};
    VariantKey key{};
    key.bytes[0] = 7;
    FragmentVariantResult* result = kernel->FindOrCreateInternalVariant(image, env_.batch, key);
    ASSERT_NE(result, nullptr);
    const auto* compiled = reinterpret_cast<const FragmentCompiledKernel*>(result->kernel);
    EXPECT_EQ(compiled->kernelCode[0], kCode);
    EXPECT_EQ(compiled->kernelCode[1], nullptr);
    EXPECT_EQ(compiled->kernelPresent[1], 1u);  // the enables stay
    EXPECT_EQ(compiled->depthMode, 0u);
    EXPECT_EQ(compiled->dispatchWidth, 0x10u);
    const FragmentVariantRecord* record = kernel->CurrentRecord();
    ASSERT_NE(record->gpu.code, nullptr);
    EXPECT_EQ(record->gpu.owned, 1);
    EXPECT_EQ(ReadBack(fd_, record->gpu.code, sizeof(kCode)),
              std::vector<uint8_t>(kCode, kCode + sizeof(kCode)));
    // The same key finds it again.
    EXPECT_EQ(kernel->FindOrCreateInternalVariant(image, env_.batch, key), result);
    EXPECT_EQ(kernel->VariantCount(), 1u);
    // The release frees the kernel-side records, never the prebuilt code.
    ShaderStageKernel* base = kernel;
    DestroyStageKernel(env_.batch, &base);
    EXPECT_EQ(LiveBuffers(), buffersBefore);
}

// Each variant keeps its own ready state: one whose upload failed stays in
// the map and is never handed out, before or after another variant.
TEST_F(StageKernelTest, AVariantWhoseUploadFailedIsNeverReady) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[2]));
    static const uint8_t kCode[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    FragmentKernel* kernel = nullptr;
    ASSERT_EQ(
        CreateFragmentKernel(env_, nullptr, fragmentKey_, 0, 0, 0, 0, 0, 0, 0, nullptr, &kernel),
        1);
    const InternalVariantPatch patches[] = {
        {offsetof(FragmentCompiledKernel, kernelCode), 8, reinterpret_cast<uintptr_t>(kCode)},
        {offsetof(FragmentCompiledKernel, kernelSize), 4, sizeof(kCode)},
        {offsetof(FragmentCompiledKernel, kernelPresent), 4, 1},
    };
    const InternalVariantImage image{3, patches};
    VariantKey failing{};
    failing.bytes[0] = 2;
    VariantKey good{};
    good.bytes[0] = 3;
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 100, ENOMEM);
    EXPECT_EQ(kernel->FindOrCreateInternalVariant(image, env_.batch, failing), nullptr);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 0, 0);
    EXPECT_EQ(kernel->VariantCount(), 1u);
    // Found again (as the current variant), it is still not usable.
    EXPECT_EQ(kernel->FindOrCreateInternalVariant(image, env_.batch, failing), nullptr);
    EXPECT_NE(kernel->FindOrCreateInternalVariant(image, env_.batch, good), nullptr);
    EXPECT_EQ(kernel->CurrentRecord()->gpu.ready, 1);
    EXPECT_EQ(kernel->FindOrCreateInternalVariant(image, env_.batch, failing), nullptr);
    EXPECT_EQ(kernel->VariantCount(), 2u);
    ShaderStageKernel* base = kernel;
    DestroyStageKernel(env_.batch, &base);
}

// A GLSL vertex shader through the back-end compile of its shader set
// object into a stage kernel whose code reaches the device.
TEST_F(StageKernelTest, GlslVertexShaderBecomesAnUploadedKernel) {
    for (const Family& family : kCompileFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        const int64_t buffersBefore = LiveBuffers();
        GlslStageCompile glsl;
        std::unique_ptr<KernelRecord> record(
            glsl.Compile("#version 330\nin vec4 p;\nout vec4 t;\n"
                         "void main() { gl_Position = p; t = p.wzyx; }\n",
                         0, 0x11, 1));
        ASSERT_NE(record, nullptr) << glsl.log;
        ShaderSetObject* set = glsl.set;
        // Vertex and fragment only: the vertex stage captures.
        EXPECT_TRUE(GlslStageCompile::Captures(record.get()));
        StageInstance* instance = nullptr;
        ASSERT_EQ(set->CreateStageInstance(context_, record.get(), &instance, &env_), 0);
        record.reset();
        auto* kernel = static_cast<VertexKernel*>(instance->stageKernel);
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->VariantCount(), 1u);
        const VertexVariantRecord* variant = kernel->CurrentRecord();
        const auto* code = reinterpret_cast<const VertexCompiledKernel*>(variant->result->kernel);
        ASSERT_NE(variant->gpu.code, nullptr);
        EXPECT_EQ(ReadBack(fd_, variant->gpu.code, code->codeSize),
                  std::vector<uint8_t>(code->code, code->code + code->codeSize));
        EXPECT_EQ(kernel->outputInterface->hasPosition, 1);
        EXPECT_GE(kernel->outputInterface->entryCount, 2u);
        set->ReleaseContextInstances(context_);
        EXPECT_EQ(LiveBuffers(), buffersBefore);
        Close();
    }
}

TEST_F(StageKernelTest, StageOutsideTheSixHasNoRegisterManager) {
    InfoLog program, detail;
    ShaderSetLinkArguments arguments;
    arguments.infoLog = &program;
    arguments.verboseLog = &detail;
    ShaderSetObject* set = CreateShaderSetObjectFromIR(6, nullptr, arguments);
    ASSERT_NE(set, nullptr);
    const CompileContext compile{};
    EXPECT_EQ(set->CompileBackEnd(compile, StageCompileTables{}), nullptr);
    EXPECT_NE(detail.text.find("Unable to create vrm in BE compile."), std::string::npos);
    EXPECT_NE(program.text.find("Out of resource error."), std::string::npos);
    EXPECT_EQ(set->GetInstanceForContext(&program, compile, StageCompileTables{}), nullptr);
    EXPECT_EQ(set->HasSerializableKernel(), 1);
    ShaderSetObject::Release(set, nullptr);
}

TEST_F(StageKernelTest, ShaderSetObjectsMakeTheChainsInstancesAndReleaseThem) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const int64_t buffersBefore = LiveBuffers();
    ShaderSetLinkArguments arguments;
    arguments.stageMask = 0x11;
    ShaderSetObject* vs = CreateShaderSetObjectFromIR(0, nullptr, arguments);
    ShaderSetObject* fs = CreateShaderSetObjectFromIR(4, nullptr, arguments);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(fs, nullptr);
    KernelRecord vertexRecord;
    vertexRecord.containerHandle = VertexHandle();
    StageInstance* vertex = nullptr;
    ASSERT_EQ(vs->CreateStageInstance(context_, &vertexRecord, &vertex, &env_, 1), 0);
    ASSERT_NE(vertex->stageKernel, nullptr);
    EXPECT_EQ(vertex->kernel, nullptr);
    EXPECT_EQ(vertex->stageKernel->VariantCount(), 0u);  // deferred
    EXPECT_EQ(vs->HasSerializableKernel(), 1);
    EXPECT_EQ(fs->HasSerializableKernel(), 0);  // no instance yet
    KernelRecord fragmentRecord;
    fragmentRecord.containerHandle = FragmentHandle();
    StageInstance* fragment = nullptr;
    ASSERT_EQ(fs->CreateStageInstance(context_, &fragmentRecord, &fragment, &env_, 1, vertex), 0);
    EXPECT_EQ(fragment->stageKernel->previousStageKernel, vertex->stageKernel);
    EXPECT_EQ(vertex->stageKernel->outputMask, 0b011u);
    EXPECT_EQ(vertex->stageKernel->VariantCount(), 1u);
    EXPECT_EQ(vs->lastInstance, vertex);

    // A record without a container makes no kernel and no instance.
    KernelRecord empty;
    StageInstance* none = nullptr;
    EXPECT_EQ(vs->CreateStageInstance(context_, &empty, &none, &env_), 6);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vs->instances.size(), 1u);

    // A second context's instance; switching back to the first selects
    // its variant for the current state, repeated lookups do not.
    int other = 0;
    KernelRecord otherRecord;
    otherRecord.containerHandle = VertexHandle();
    StageInstance* second = nullptr;
    ASSERT_EQ(vs->CreateStageInstance(&other, &otherRecord, &second, &env_), 0);
    const CompileContext compile{};
    const StageCompileTables tables;
    keys_.vertex.head |= 1;
    EXPECT_EQ(vs->GetInstanceForContext(context_, compile, tables, &env_), vertex);
    EXPECT_EQ(vertex->stageKernel->VariantCount(), 2u);
    keys_.vertex.head |= 1u << 30;
    EXPECT_EQ(vs->GetInstanceForContext(context_, compile, tables, &env_), vertex);
    EXPECT_EQ(vertex->stageKernel->VariantCount(), 2u);
    EXPECT_EQ(vs->GetInstanceForContext(&other, compile, tables, &env_), second);
    EXPECT_EQ(second->stageKernel->VariantCount(), 2u);

    fs->ReleaseContextInstances(context_);
    vs->ReleaseContextInstances(&other);
    vs->ReleaseContextInstances(context_);
    EXPECT_TRUE(vs->instances.empty());
    EXPECT_EQ(LiveBuffers(), buffersBefore);
    ShaderSetObject::Release(vs, nullptr);
    ShaderSetObject::Release(fs, nullptr);
}

}  // namespace

}  // namespace stage_kernel_device_test
