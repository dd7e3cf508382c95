// ARB program builds: the vertex and fragment containers translated and
// compiled into stage kernels, and their release.
#include <cstring>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_translator.h"
#include "gl/core/gl_context.h"
#include "hw/hw_context.h"
#include "hw/surface_slots.h"
#include "os/gpu_resource.h"

namespace {

// A fresh container of `programType` in a handle; status 8 when either
// cannot be made.
uint32_t CreateContainer(uint32_t programType, ShaderContainerHandle** handle) {
    ShaderContainer* container = nullptr;
    const uint32_t made = programType == 0 ? CreateVertexShaderContainer(2, &container)
                                           : CreateFragmentShaderContainer(2, &container);
    if ((made & 1) == 0) return kArbTranslateContainer;
    if ((CreateShaderContainerHandle(0, 2, programType, container, handle) & 1) == 0) {
        DestroyShaderContainer(&container);
        return kArbTranslateContainer;
    }
    return 0;
}

// Stage numbers of the hardware-side kernel maker.
constexpr uint32_t kMakerVertexStage = 0;
constexpr uint32_t kMakerFragmentStage = 4;

// Drops the translator's hardware-side kernel; while the hardware context
// binds it, the built-in kernel of the stage takes its place.
void DropHwKernel(GLContext* context, ArbProgramTranslator* translator, bool vertex) {
    if (translator->hwKernel == nullptr) return;
    HwContext* hw = &context->device.hw;
    if (vertex && hw->vertexKernel == translator->hwKernel) {
        HwContext::BindVertexKernel(hw, context, hw->defaultVertexKernel);
    } else if (!vertex && hw->fragmentKernel == translator->hwKernel) {
        HwContext::BindFragmentKernel(hw, context, hw->defaultFragmentKernel);
    }
    RetireHwKernel(&translator->hwKernel);
    translator->hwKernelVariant = nullptr;
}

// The hardware-side kernel of a compiled kernel's usable variant, or null.
StageKernel* HwKernelOf(GLContext* context, ArbProgramTranslator* translator,
                        ShaderStageKernel* kernel, uint32_t stage) {
    if (kernel == nullptr || !SelectStageKernelVariant(context, kernel)) return nullptr;
    return MakeStageHwKernel(context, kernel, stage, nullptr, &translator->hwKernel,
                             &translator->hwKernelVariant);
}

template <class Kernel>
void DropKernel(GLContext* context, Kernel** kernel) {
    if (*kernel == nullptr) return;
    ShaderStageKernel* base = *kernel;
    ReleaseStageKernel(&context->device.batch, &base);
    *kernel = nullptr;
}

}  // namespace

void ArbProgramTranslator::ReleaseConstantBuffer(GLContext* context) {
    if (mapped != 0 && uploadResource != nullptr) uploadResource->Unmap();
    ForgetHwStageBufferResource(context, uploadResource);
    GpuResource::ReleaseAndDelete(uploadResource, nullptr, &uploadResource);
    uploadCapacity = sliceOffset = nextOffset = 0;
    mapped = 0;
}

void ArbVertexTranslator::Release(GLContext* context) {
    DropHwKernel(context, this, true);
    DropKernel(context, &kernel);
    if (program != nullptr) program->compiledFor = nullptr;
    ReleaseConstantBuffer(context);
}

void ArbFragmentTranslator::Release(GLContext* context) {
    DropHwKernel(context, this, false);
    DropKernel(context, &kernel);
    if (program != nullptr) program->compiledFor = nullptr;
    ReleaseConstantBuffer(context);
}

uint32_t ArbVertexTranslator::PrepareAndTranslate(const ArbTranslationState& state,
                                                  ShaderContainer* container) {
    FreeRegisterMaps();
    ResetState();
    positionWritten = fogWritten = smoothPoints = 0;
    const uint32_t status = Prepare(state);
    return status != 0 ? status : Translate(state, container);
}

uint32_t ArbFragmentTranslator::PrepareAndTranslate(const ArbTranslationState& state,
                                                    ShaderContainer* container) {
    FreeRegisterMaps();
    ResetState();
    totalInstructionCount = textureInstructionCount = 0;
    secondaryColorRead = fogRead = 0;
    std::memset(redirected, 0, sizeof redirected);
    std::memset(textureCoordinateMasks, 0, sizeof textureCoordinateMasks);
    const uint32_t status = Prepare(state);
    return status != 0 ? status : Translate(state, container);
}

int ArbVertexTranslator::Build(GLContext* context) {
    auto* vp = static_cast<ArbVertexProgram*>(program);
    Release(context);
    const ArbTranslationState state = ReadArbTranslationState(context);
    ShaderContainerHandle* handle = nullptr;
    uint32_t status = CreateContainer(0, &handle);
    if (status == 0) status = PrepareAndTranslate(state, handle->container);
    if (status == 0) {
        vp->countsValid = 1;
        vp->inputsUsed = inputsUsed;
        vp->outputsUsed = outputsUsed;
        vp->temporariesUsed = temporariesUsed;
        vp->addressRegistersUsed = addressRegistersUsed;
        vp->nativeInstructionCount = instructionCount;
        // The whole parameter array is uploaded: a relative read may reach
        // any entry.
        for (uint32_t i = 0; i < vp->parameterCount && i < limits.parameters; ++i) {
            if (parameterMap[i].used != 0) continue;
            parameterMap[i] = {3, static_cast<int32_t>(i), 1};
            ++parametersUsed;
        }
        vp->parametersUsed = parametersUsed;
        if (handle->container->lostDeclarations != 0) status = kArbTranslateContainer;
    }
    if (status == 0 && ContextCompilesStageKernels(context)) {
        const ContextStageKernels kernels(context);
        const StageKernelEnvironment* env = kernels.Get();
        if (env == nullptr ||
            CreateVertexKernel(*env, handle, 0, 1, nullptr, 1, 0, 0, 0, &kernel) != 1) {
            status = kArbTranslateContainer;
        }
    }
    if (handle != nullptr) DestroyShaderContainerHandle(handle);
    vp->compiledFor = context;
    vp->valid = status == 0 ? 1 : 0;
    return static_cast<int>(status);
}

int ArbFragmentTranslator::Build(GLContext* context) {
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    Release(context);
    const ArbTranslationState state = ReadArbTranslationState(context);
    fp->compiledFor = context;
    ShaderContainerHandle* handle = nullptr;
    uint32_t status = CreateContainer(2, &handle);
    if (status == 0) status = PrepareAndTranslate(state, handle->container);
    if (status == 0) {
        fp->countsValid = 1;
        fp->inputsUsed = inputsUsed;
        fp->outputsUsed = 0;
        fp->parametersUsed = parametersUsed;
        fp->temporariesUsed = temporariesUsed;
        fp->aluInstructionCount = instructionCount;
        fp->textureInstructionCount = textureInstructionCount;
        totalInstructionCount = instructionCount + textureInstructionCount;
        fp->nativeInstructionCount = totalInstructionCount;
        fp->fogRead = fogRead;
        fp->secondaryColorRead = secondaryColorRead;
        std::memcpy(fp->textureCoordinateMasks, textureCoordinateMasks,
                    sizeof textureCoordinateMasks);
        if (handle->container->lostDeclarations != 0) status = kArbTranslateContainer;
    }
    if (status == 0 && ContextCompilesStageKernels(context)) status = CompileKernel(context, handle);
    if (handle != nullptr) DestroyShaderContainerHandle(handle);
    fp->valid = status == 0 ? 1 : 0;
    return static_cast<int>(status);
}

uint32_t ArbFragmentTranslator::CompileKernel(GLContext* context, ShaderContainerHandle* handle) {
    const ContextStageKernels kernels(context);
    const StageKernelEnvironment* env = kernels.Get();
    if (env == nullptr || env->keys == nullptr || env->keys->fragment == nullptr)
        return kArbTranslateContainer;
    VariantKey key{};
    TakeContextFragmentKeyParts(&key, *env->keys->fragment);
    key.bytes[0] &= static_cast<uint8_t>(~0x20u);
    key.bytes[3] &= static_cast<uint8_t>(~0x80u);
    key.bytes[4] &= static_cast<uint8_t>(~0x1Fu);
    return CreateFragmentKernel(*env, handle, key, 0, 0, 0, 0, 0, 0, 0, nullptr, &kernel) == 1
               ? 0
               : kArbTranslateContainer;
}

void ArbVertexTranslator::BindKernel(GLContext* context) {
    HwContext* hw = &context->device.hw;
    StageKernel* made = HwKernelOf(context, this, kernel, kMakerVertexStage);
    HwContext::BindVertexKernel(hw, context, made != nullptr ? made : hw->defaultVertexKernel);
}

void ArbFragmentTranslator::BindKernel(GLContext* context) {
    StageKernel* made = HwKernelOf(context, this, kernel, kMakerFragmentStage);
    if (made == nullptr) {
        BindFallbackFragmentKernel(context);
        return;
    }
    HwContext::BindFragmentKernel(&context->device.hw, context, made);
}

void BindFallbackFragmentKernel(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwContext::BindFragmentKernel(hw, context, hw->defaultFragmentKernel);
}
