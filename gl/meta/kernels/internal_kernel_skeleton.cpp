#include "gl/meta/kernels/internal_kernel_skeleton.h"

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/shader_container.h"

namespace {

ShaderContainer* Container(InternalKernelFrame* frame) {
    return frame->handle->container;
}

}  // namespace

bool BeginInternalKernel(InternalKernelFrame* frame, int32_t sourceKind) {
    frame->handle = nullptr;
    const uint32_t status =
        CreateShaderContainerHandle(0, sourceKind, kProgramFragment, nullptr, &frame->handle);
    if ((status & 1u) == 0 || frame->handle == nullptr || frame->handle->container == nullptr) {
        if (frame->handle != nullptr) {
            ReleaseShaderContainerHandle(frame->handle);
            DestroyShaderContainerHandle(frame->handle);
        }
        frame->handle = nullptr;
        return false;
    }
    ILBuilder::Init(&frame->builder, Container(frame));
    return true;
}

void DeclareKernelTexCoord(InternalKernelFrame* frame, uint32_t mask) {
    DeclareInputInterpolated(Container(frame), kKernelInputTexCoord, kKernelUsageTexCoord, 0, mask,
                             3);
}

void DeclareKernelSampleNumber(InternalKernelFrame* frame) {
    DeclareInputInterpolated(Container(frame), kKernelInputSampleNumber, kKernelUsageSampleNumber,
                             0, 0x1, 2);
}

void DeclareKernelSource(InternalKernelFrame* frame, uint32_t kind, uint32_t returnType,
                         bool sampler) {
    DeclareTextureResource(Container(frame), 0, kind, returnType);
    if (sampler) DeclareSampler(Container(frame), 0, 0);
}

void DeclareKernelOutput(InternalKernelFrame* frame, bool depth, uint32_t mask) {
    DeclareOutput(Container(frame), 0, depth ? kKernelUsageDepth : kKernelUsageColour, 0,
                  depth ? 0x1 : mask);
}

void DeclareKernelTemporaries(InternalKernelFrame* frame, uint32_t count) {
    DeclareTemporaries(Container(frame), count);
}

ShaderContainerHandle* EndInternalKernel(InternalKernelFrame* frame, bool finish) {
    ILBuilder& b = frame->builder;
    // The last append's status decides: a failure (or a frozen builder)
    // stops the kernel where it happened.
    bool ok = (b.status & 1u) != 0 && !ILBuilder::Frozen(&b);
    if (ok) {
        ILBuilder::Begin(&b, kIlEnd, 0);
        ok = (ILBuilder::Append(&b) & 1u) != 0;
    }
    if (ok && finish) ok = Finish(Container(frame)) == 1;
    ILBuilder::Destroy(&b);
    if (ok) return frame->handle;
    ReleaseShaderContainerHandle(frame->handle);
    DestroyShaderContainerHandle(frame->handle);
    frame->handle = nullptr;
    return nullptr;
}

void KernelOp(InternalKernelFrame* frame, uint32_t opcode, uint32_t file, uint32_t number,
              uint32_t maskCode, uint32_t flags, uint32_t compareKind) {
    ILBuilder::Begin(&frame->builder, opcode, compareKind);
    ILBuilder::AddDestination(&frame->builder, file, number, maskCode, flags);
}

void KernelSecondDestination(InternalKernelFrame* frame, uint32_t file, uint32_t number,
                             uint32_t maskCode) {
    ILBuilder::AddDestination(&frame->builder, file, number, maskCode, 0);
}

void KernelSrc(InternalKernelFrame* frame, uint32_t file, uint32_t number, uint32_t swizzleCode,
               uint32_t flags) {
    ILBuilder::AddSourceUnguarded(&frame->builder, file, number, swizzleCode, flags);
}

void KernelScalar(InternalKernelFrame* frame, uint32_t value) {
    ILBuilder::AddScalarLiteral(&frame->builder, value);
}

void KernelVector(InternalKernelFrame* frame, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    ILBuilder::AddVectorLiteral(&frame->builder, x, y, z, w);
}

void KernelEmit(InternalKernelFrame* frame) {
    ILBuilder& b = frame->builder;
    // Instructions after a failed append are not written.
    if ((b.status & 1u) == 0) return;
    ILBuilder::Append(&b);
}
