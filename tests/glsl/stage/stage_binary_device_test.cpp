// Stage kernel records on a simulated device: a compiled kernel saved,
// loaded into an empty kernel without compiling (its code uploaded again)
// and saved again byte for byte; the loaded kernel compiles a new variant
// after rebuilding its back-end shader from the pending binary.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/stage/stage_binary.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/shader_container.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

// The common part of a kernel record without its interface records.
constexpr uint64_t kCommonFixedBytes = 154;
constexpr uint64_t kVertexVariantFixedBytes = 812;
constexpr uint64_t kFragmentVariantFixedBytes = 1139;

// A program copying input i to output i for each usage of the list.
ShaderContainerHandle* CopyProgram(uint32_t programType, const std::vector<uint32_t>& usages) {
    ShaderContainerHandle* handle = nullptr;
    CreateShaderContainerHandle(0, 3, programType, nullptr, &handle);
    ShaderContainer* c = handle->container;
    for (uint32_t r = 0; r < usages.size(); ++r) {
        DeclareInputInterpolated(c, r,
                                 programType == kProgramFragment ? uint32_t{kUsageTexCoord} : 0u, 0,
                                 0xF, programType == kProgramFragment ? 3 : 1);
        DeclareOutput(c, r, usages[r], 0, 0xF);
        ILInstruction i;
        i.Init();
        i.SetToken(1);
        i.SetDestination(0, kILDefaultDestination | uint64_t{kILRegOutput} << 32 | r);
        i.SetSource(0, kILDefaultSource | uint64_t{kILRegInput} << 32 | r);
        AppendInstruction(c, &i);
        i.Destroy();
    }
    return handle;
}

std::vector<uint8_t> Save(StageBinaryContext* context, ShaderStageKernel* kernel) {
    BinaryStream counter = BinaryStream::Counter();
    TransferStageKernel(context, &counter, kernel);
    std::vector<uint8_t> bytes(counter.counted);
    BinaryStream writer = BinaryStream::Writer(bytes.data(), bytes.size());
    TransferStageKernel(context, &writer, kernel);
    EXPECT_TRUE(writer.ok);
    EXPECT_EQ(writer.remaining, 0u);
    return bytes;
}

uint64_t InterfaceBytes(StageInterfaceRecord* record) {
    BinaryStream counter = BinaryStream::Counter();
    TransferInterfaceRecord(&counter, record);
    return counter.counted;
}

uint64_t LayoutBytes(const SubroutineLayout* layout) {
    uint32_t size = 0;
    EXPECT_EQ(GetSubroutineLayoutBlobSize(layout, &size), 1u);
    return size;
}

std::vector<uint8_t> ReadBack(int fd, const GpuResource* resource, size_t size) {
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(simk_bo_read(fd, OsBuffer::GetHandle(resource->buffer), 0, bytes.data(), size), 0);
    return bytes;
}

class StageKernelBinaryTest : public HwTest {
  protected:
    void OpenFor(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(Open(family));
        environment_ = std::make_unique<ContextStageEnvironment>(context_, &keys_);
        env_ = environment_->Get();
        context_binary_.environment = &env_;
    }
    void TearDown() override {
        environment_.reset();
        HwTest::TearDown();
    }
    // A kernel read from the bytes; null (and nothing left) when refused.
    ShaderStageKernel* Load(uint32_t programType, const std::vector<uint8_t>& bytes, size_t n) {
        ShaderStageKernel* kernel = CreateEmptyStageKernel(programType);
        BinaryStream reader = BinaryStream::Reader(bytes.data(), n);
        TransferStageKernel(&context_binary_, &reader, kernel);
        if (reader.ok && reader.remaining == 0) return kernel;
        DestroyStageKernel(Batch(), &kernel);
        return nullptr;
    }

    // A fragment kernel of the program copying one colour; null when the
    // back end does not finish its compile.
    FragmentKernel* CopyFragmentKernel() {
        ShaderContainerHandle* handle = CopyProgram(kProgramFragment, {kUsageFrontColour0});
        FragmentKernel* kernel = nullptr;
        const int made = CreateFragmentKernel(env_, handle, fragmentKey_, -1, 0, 8, 0, 0, 0, 0,
                                              nullptr, &kernel);
        ReleaseShaderContainerHandle(handle);
        DestroyShaderContainerHandle(handle);
        return made != 0 ? kernel : nullptr;
    }

    VariantKey fragmentKey_{};
    StageVariantKeys keys_{.fragment = &fragmentKey_};
    std::unique_ptr<ContextStageEnvironment> environment_;
    StageKernelEnvironment env_;
    StageBinaryContext context_binary_;
};

TEST_F(StageKernelBinaryTest, VertexKernelLoadsWithoutCompilingAndRecompilesFromPendingBinary) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ShaderContainerHandle* handle = CopyProgram(kProgramVertex, {kUsagePosition, kUsageTexCoord});
    VertexKernel* kernel = nullptr;
    ASSERT_EQ(CreateVertexKernel(env_, handle, -1, 1, nullptr, 0, 0, 0, 0, &kernel), 1);
    ReleaseShaderContainerHandle(handle);
    DestroyShaderContainerHandle(handle);
    kernel->clipFlag = 1;
    kernel->drawStartFlag = 0;

    const std::vector<uint8_t> bytes = Save(&context_binary_, kernel);
    const VertexVariantRecord* record = kernel->CurrentRecord();
    const auto* compiled = reinterpret_cast<const VertexCompiledKernel*>(record->result->kernel);
    uint32_t blob = 0;
    ASSERT_EQ(GetSerializedBackEndShaderSize(kernel->backEndShader, kProgramVertex, &blob), 1u);
    const uint64_t common =
        kCommonFixedBytes + 20 * kernel->pushedComponentCount + 52 * kernel->promotedVec4Count +
        InterfaceBytes(kernel->inputInterface) + InterfaceBytes(kernel->outputInterface);
    EXPECT_EQ(bytes.size(), common + kVertexVariantFixedBytes + 4 + compiled->codeSize +
                                2 * compiled->header.slotMapCount +
                                12 * compiled->header.imageSlotCount +
                                LayoutBytes(record->result->subroutineLayout) + 4 + blob);
    // The four stage bytes, then the 248-byte key.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + common, bytes.begin() + common + 4),
              (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(std::memcmp(bytes.data() + common + 4, &kernel->firstVariant->first, 248), 0);

    auto* loaded = static_cast<VertexKernel*>(Load(kProgramVertex, bytes, bytes.size()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->valid, 1);
    EXPECT_EQ(loaded->variantReady, 1);
    EXPECT_EQ(loaded->VariantCount(), 1u);
    EXPECT_EQ(loaded->backEndShader, nullptr);
    EXPECT_EQ(loaded->pendingBinarySize, blob);
    EXPECT_EQ(loaded->clipFlag, 1);
    EXPECT_EQ(loaded->drawStartFlag, 0);
    EXPECT_EQ(loaded->outputMask, kernel->outputMask);
    EXPECT_EQ(loaded->outputInterface->entryCount, kernel->outputInterface->entryCount);
    const VertexVariantRecord* again = loaded->CurrentRecord();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(loaded->currentCompiled, again->result);
    EXPECT_EQ(std::memcmp(again->packet, record->packet, sizeof record->packet), 0);
    const auto* code = reinterpret_cast<const VertexCompiledKernel*>(again->result->kernel);
    ASSERT_NE(code->code, compiled->code);
    EXPECT_EQ(code->header.program, nullptr);
    // The code is on the device again, from the kernel's own copy.
    ASSERT_NE(again->gpu.code, nullptr);
    EXPECT_EQ(ReadBack(fd_, again->gpu.code, code->codeSize),
              std::vector<uint8_t>(compiled->code, compiled->code + compiled->codeSize));
    // Saved again, with the shader still pending: the same bytes.
    EXPECT_EQ(Save(&context_binary_, loaded), bytes);

    // A new state key rebuilds the shader from the pending binary.
    keys_.vertex.head |= 1;
    EXPECT_TRUE(loaded->SelectVariant(env_));
    EXPECT_EQ(loaded->VariantCount(), 2u);
    EXPECT_EQ(loaded->pendingBinary, nullptr);
    ASSERT_NE(loaded->backEndShader, nullptr);
    EXPECT_NE(loaded->CurrentRecord()->gpu.code, nullptr);
    // Back to the loaded key: found, not compiled.
    keys_.vertex.head &= ~1u;
    EXPECT_TRUE(loaded->SelectVariant(env_));
    EXPECT_EQ(loaded->CurrentRecord(), again);

    ShaderStageKernel* a = kernel;
    ShaderStageKernel* b = loaded;
    DestroyStageKernel(Batch(), &a);
    DestroyStageKernel(Batch(), &b);
}

TEST_F(StageKernelBinaryTest, FragmentKernelStoresItsThreeCodeBlocks) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    FragmentKernel* kernel = CopyFragmentKernel();
    if (kernel == nullptr) FAIL() << "fragment compile not finished by the back end";
    const std::vector<uint8_t> bytes = Save(&context_binary_, kernel);
    const FragmentVariantRecord* record = kernel->CurrentRecord();
    const auto* compiled = reinterpret_cast<const FragmentCompiledKernel*>(record->result->kernel);
    uint32_t blob = 0;
    ASSERT_EQ(GetSerializedBackEndShaderSize(kernel->backEndShader, kProgramFragment, &blob), 1u);
    const uint64_t common =
        kCommonFixedBytes + 20 * kernel->pushedComponentCount + 52 * kernel->promotedVec4Count +
        InterfaceBytes(kernel->inputInterface) + InterfaceBytes(kernel->outputInterface);
    uint64_t code = 0;
    for (uint32_t size : compiled->kernelSize) code += 4 + size;
    EXPECT_EQ(bytes.size(), common + kFragmentVariantFixedBytes + code +
                                2 * compiled->header.slotMapCount +
                                12 * compiled->header.imageSlotCount +
                                LayoutBytes(record->result->subroutineLayout) + 4 + blob);

    auto* loaded = static_cast<FragmentKernel*>(Load(kProgramFragment, bytes, bytes.size()));
    ASSERT_NE(loaded, nullptr);
    const auto* again =
        reinterpret_cast<const FragmentCompiledKernel*>(loaded->CurrentRecord()->result->kernel);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(again->kernelSize[k], compiled->kernelSize[k]);
        EXPECT_EQ(again->kernelCode[k] == nullptr, compiled->kernelSize[k] == 0) << k;
    }
    EXPECT_EQ(again->depthMode, compiled->depthMode);
    EXPECT_NE(loaded->CurrentRecord()->gpu.code, nullptr);
    EXPECT_EQ(Save(&context_binary_, loaded), bytes);
    ShaderStageKernel* a = kernel;
    ShaderStageKernel* b = loaded;
    DestroyStageKernel(Batch(), &a);
    DestroyStageKernel(Batch(), &b);
}

// The discard flags ride in the compiled image: a set flag loads as set,
// a value other than 0 or 1 is refused.
TEST_F(StageKernelBinaryTest, FragmentDiscardFlagsLoadAndOnlyZeroOrOneIsTaken) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    FragmentKernel* kernel = CopyFragmentKernel();
    if (kernel == nullptr) FAIL() << "fragment compile not finished by the back end";
    auto* compiled =
        reinterpret_cast<FragmentCompiledKernel*>(kernel->CurrentRecord()->result->kernel);
    EXPECT_EQ(compiled->discardFlags[0], 0u);  // the copy program never discards
    EXPECT_EQ(compiled->discardFlags[1], 0u);
    const struct {
        uint8_t flags[2];
        bool taken;
    } cases[] = {
        {{1, 0}, true}, {{0, 1}, true}, {{1, 1}, true}, {{2, 0}, false}, {{0, 255}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags[0]) + " " + std::to_string(c.flags[1]));
        compiled->discardFlags[0] = c.flags[0];
        compiled->discardFlags[1] = c.flags[1];
        const std::vector<uint8_t> bytes = Save(&context_binary_, kernel);
        ShaderStageKernel* loaded = Load(kProgramFragment, bytes, bytes.size());
        ASSERT_EQ(loaded != nullptr, c.taken);
        if (loaded == nullptr) continue;
        const auto* again = reinterpret_cast<const FragmentCompiledKernel*>(
            static_cast<FragmentKernel*>(loaded)->CurrentRecord()->result->kernel);
        EXPECT_EQ(again->discardFlags[0], c.flags[0]);
        EXPECT_EQ(again->discardFlags[1], c.flags[1]);
        DestroyStageKernel(Batch(), &loaded);
    }
    ShaderStageKernel* a = kernel;
    DestroyStageKernel(Batch(), &a);
}

// The texture-coordinate input move rides after the fragment fields: a
// move inside the 32 input registers loads as saved, one past them is
// refused.
TEST_F(StageKernelBinaryTest, FragmentInputMovesLoadAndOnlyMovesInsideTheRegistersAreTaken) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    FragmentKernel* kernel = CopyFragmentKernel();
    if (kernel == nullptr) FAIL() << "fragment compile not finished by the back end";
    const struct {
        uint32_t first, count;
        bool taken;
    } cases[] = {{0, 0, true}, {5, 2, true}, {31, 1, true}, {30, 2, true},
                 {32, 0, false}, {30, 3, false}, {1, 0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.count));
        kernel->inputMoveFirst = c.first;
        kernel->inputMoveCount = c.count;
        const std::vector<uint8_t> bytes = Save(&context_binary_, kernel);
        ShaderStageKernel* loaded = Load(kProgramFragment, bytes, bytes.size());
        ASSERT_EQ(loaded != nullptr, c.taken);
        if (loaded == nullptr) continue;
        EXPECT_EQ(loaded->inputMoveFirst, c.first);
        EXPECT_EQ(loaded->inputMoveCount, c.count);
        DestroyStageKernel(Batch(), &loaded);
    }
    ShaderStageKernel* a = kernel;
    DestroyStageKernel(Batch(), &a);
}

TEST_F(StageKernelBinaryTest, TruncatedOrCorruptRecordsAreRefusedWithoutLeaks) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ShaderContainerHandle* handle = CopyProgram(kProgramVertex, {kUsagePosition});
    VertexKernel* kernel = nullptr;
    ASSERT_EQ(CreateVertexKernel(env_, handle, -1, 1, nullptr, 0, 0, 0, 0, &kernel), 1);
    ReleaseShaderContainerHandle(handle);
    DestroyShaderContainerHandle(handle);
    const std::vector<uint8_t> bytes = Save(&context_binary_, kernel);
    // Every cut in the fixed parts and a spread of cuts through the rest.
    for (size_t n = 0; n < bytes.size(); n += n < 1400 ? 1 : 97) {
        EXPECT_EQ(Load(kProgramVertex, bytes, n), nullptr) << n;
    }
    // A pushed-component count beyond the table is refused.
    std::vector<uint8_t> corrupt = bytes;
    corrupt.resize(corrupt.size() + 8192);
    const uint32_t tooMany = kPushedComponentCapacity + 1;
    std::memcpy(corrupt.data() + 141, &tooMany, 4);
    EXPECT_EQ(Load(kProgramVertex, corrupt, corrupt.size()), nullptr);
    // A code size beyond the bytes left is refused.
    corrupt = bytes;
    const uint64_t codeAt = kCommonFixedBytes + InterfaceBytes(kernel->inputInterface) +
                            InterfaceBytes(kernel->outputInterface) + kVertexVariantFixedBytes +
                            20 * kernel->pushedComponentCount + 52 * kernel->promotedVec4Count;
    const uint32_t huge = 0xFFFFFF00u;
    std::memcpy(corrupt.data() + codeAt, &huge, 4);
    EXPECT_EQ(Load(kProgramVertex, corrupt, corrupt.size()), nullptr);
    ShaderStageKernel* a = kernel;
    DestroyStageKernel(Batch(), &a);
}

}  // namespace
