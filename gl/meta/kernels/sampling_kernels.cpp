#include "gl/meta/kernels/sampling_kernels.h"

#include "gl/meta/kernels/internal_kernel_skeleton.h"

namespace {

constexpr uint32_t kFloatOne = 0x3F800000u;

// sample: destination = sample(in1 [offset (dx, 0, 0)], t0, s0).
void Sample(InternalKernelFrame* f, uint32_t file, uint32_t number, uint32_t mask, int32_t dx,
            uint32_t flags = 0) {
    KernelOp(f, kIlSample, file, number, mask, flags);
    KernelSrc(f, kILRegInput, kKernelInputTexCoord, kSwXYZW, dx != 0 ? kILBuildTriple : 0);
    KernelSrc(f, kILRegTextureResource, 0);
    KernelSrc(f, kILRegSampler, 0);
    if (dx != 0) f->builder.instruction.SetTriple(dx, 0, 0);
    KernelEmit(f);
}

void Move(InternalKernelFrame* f, uint32_t file, uint32_t number, uint32_t mask,
          uint32_t sourceFile, uint32_t source, uint32_t swizzle) {
    KernelOp(f, kIlMove, file, number, mask);
    KernelSrc(f, sourceFile, source, swizzle);
    KernelEmit(f);
}

// The frame of a kernel reading in1 (xyzw) from t0 of the kind: source
// kind 1 or 3, sampler 0 when it samples, output 0 as colour or depth and
// the temporaries it uses.
bool BeginSourceKernel(InternalKernelFrame* f, int32_t sourceKind, uint32_t kind, bool sampler,
                       bool depth, uint32_t temporaries) {
    if (!BeginInternalKernel(f, sourceKind)) return false;
    DeclareKernelTexCoord(f, 0xF);
    DeclareKernelSource(f, kind, kReturnFloat, sampler);
    DeclareKernelOutput(f, depth, 0xF);
    if (temporaries != 0) DeclareKernelTemporaries(f, temporaries);
    return true;
}

}  // namespace

ShaderContainerHandle* BuildSampleKernel(uint32_t kind, bool depthOutput, bool clamp) {
    InternalKernelFrame f;
    if (!BeginSourceKernel(&f, 1, kind, true, depthOutput, 0)) return nullptr;
    Sample(&f, kILRegOutput, 0, kMaskXYZW, 0, clamp ? kILBuildSaturate : 0);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildTexelTripleKernel(uint32_t kind, bool reversed) {
    InternalKernelFrame f;
    if (!BeginSourceKernel(&f, 1, kind, true, false, 1)) return nullptr;
    if (!reversed) {
        // (left.x, centre.x, right.x, left.w)
        Sample(&f, kILRegOutput, 0, kMaskXYZW, -1);
        Sample(&f, kILRegTemporary, 0, kMaskXYZW, 0);
        Move(&f, kILRegOutput, 0, kMaskY, kILRegTemporary, 0, kSwXXXX);
        Sample(&f, kILRegTemporary, 0, kMaskXYZW, 1);
        Move(&f, kILRegOutput, 0, kMaskZ, kILRegTemporary, 0, kSwXXXX);
    } else {
        // (right.x, centre.x, left.x, left.w)
        Sample(&f, kILRegTemporary, 0, kMaskXYZW, -1);
        // o0.zw = r0.xw: the swizzle's z and w select x and w.
        Move(&f, kILRegOutput, 0, kMaskZW, kILRegTemporary, 0, kSwZYXW);
        Sample(&f, kILRegTemporary, 0, kMaskXYZW, 0);
        Move(&f, kILRegOutput, 0, kMaskY, kILRegTemporary, 0, kSwXXXX);
        Sample(&f, kILRegTemporary, 0, kMaskXYZW, 1);
        Move(&f, kILRegOutput, 0, kMaskX, kILRegTemporary, 0, kSwXXXX);
    }
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildTexelFetchKernel(uint32_t kind, bool clampNegatives) {
    InternalKernelFrame f;
    if (!BeginSourceKernel(&f, 1, kind, false, false, clampNegatives ? 2 : 1)) return nullptr;
    KernelOp(&f, kIlFloatToInteger, kILRegTemporary, 0, kMaskXYZW);
    KernelSrc(&f, kILRegInput, kKernelInputTexCoord);
    KernelEmit(&f);
    if (clampNegatives) {
        KernelOp(&f, kIlLoadTexel, kILRegTemporary, 1, kMaskXYZW);
    } else {
        KernelOp(&f, kIlLoadTexel, kILRegOutput, 0, kMaskXYZW);
    }
    KernelSrc(&f, kILRegTemporary, 0);
    KernelSrc(&f, kILRegTextureResource, 0);
    KernelEmit(&f);
    if (clampNegatives) {
        KernelOp(&f, kIlSignedMaximum, kILRegOutput, 0, kMaskXYZW);
        KernelSrc(&f, kILRegTemporary, 1);
        KernelScalar(&f, 0);
        KernelEmit(&f);
    }
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildChannelBroadcastKernel(uint32_t kind, bool green) {
    InternalKernelFrame f;
    if (!BeginSourceKernel(&f, 1, kind, true, false, 1)) return nullptr;
    Sample(&f, kILRegTemporary, 0, kMaskXYZW, 0);
    Move(&f, kILRegOutput, 0, kMaskXYZW, kILRegTemporary, 0, green ? kSwYYYY : kSwXXXX);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildDepthSampleKernel() {
    InternalKernelFrame f;
    if (!BeginSourceKernel(&f, 3, kResource2D, true, true, 0)) return nullptr;
    Sample(&f, kILRegOutput, 0, kMaskX, 0);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildDefaultFragmentKernel() {
    InternalKernelFrame f;
    if (!BeginInternalKernel(&f, 1)) return nullptr;
    DeclareKernelOutput(&f, false, 0xF);
    // Opaque black whatever the inputs.
    KernelOp(&f, kIlMove, kILRegOutput, 0, kMaskXYZW);
    KernelVector(&f, 0, 0, 0, kFloatOne);
    KernelEmit(&f);
    return EndInternalKernel(&f, true);
}
