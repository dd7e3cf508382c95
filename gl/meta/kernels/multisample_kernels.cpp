#include "gl/meta/kernels/multisample_kernels.h"

#include <bit>

#include "gl/meta/kernels/internal_kernel_skeleton.h"

namespace {

// r0 = int(in1.xyxy); r0.zw = 0: the texel position with a zero layer.
void TexelPosition(InternalKernelFrame* f) {
    KernelOp(f, kIlFloatToInteger, kILRegTemporary, 0, kMaskXYZW);
    KernelSrc(f, kILRegInput, kKernelInputTexCoord, kSwXYXY);
    KernelEmit(f);
    KernelOp(f, kIlMove, kILRegTemporary, 0, kMaskZW);
    KernelScalar(f, 0);
    KernelEmit(f);
}

// The multisample load of r0.xyzz from t0; the sample comes from the
// caller's source (a literal or the sample-number input).
void LoadSampleInto(InternalKernelFrame* f, uint32_t file, uint32_t number, uint32_t mask) {
    KernelOp(f, kIlLoadSample, file, number, mask);
    KernelSrc(f, kILRegTemporary, 0, kSwXYZZ);
    KernelSrc(f, kILRegTextureResource, 0);
}

void LoadSample(InternalKernelFrame* f, uint32_t file, uint32_t number, uint32_t mask,
                uint32_t sample) {
    LoadSampleInto(f, file, number, mask);
    KernelScalar(f, sample);
    KernelEmit(f);
}

void MoveTemporary(InternalKernelFrame* f, uint32_t file, uint32_t number, uint32_t mask,
                   uint32_t source, uint32_t swizzle = kSwXYZW) {
    KernelOp(f, kIlMove, file, number, mask);
    KernelSrc(f, kILRegTemporary, source, swizzle);
    KernelEmit(f);
}

void MoveLiteral(InternalKernelFrame* f, uint32_t number, uint32_t mask, uint32_t value) {
    KernelOp(f, kIlMove, kILRegTemporary, number, mask);
    KernelScalar(f, value);
    KernelEmit(f);
}

// destination = a op b over temporaries.
void TemporaryOp(InternalKernelFrame* f, uint32_t opcode, uint32_t destination, uint32_t a,
                 uint32_t b) {
    KernelOp(f, opcode, kILRegTemporary, destination, kMaskXYZW);
    KernelSrc(f, kILRegTemporary, a);
    KernelSrc(f, kILRegTemporary, b);
    KernelEmit(f);
}

void DeclareRest(InternalKernelFrame* f, uint32_t returnType, bool depth, uint32_t temporaries) {
    DeclareKernelSource(f, kResource2D, returnType, false);
    DeclareKernelOutput(f, depth, 0xF);
    DeclareKernelTemporaries(f, temporaries);
}

}  // namespace

ShaderContainerHandle* BuildSampleCopyKernel(bool depthOutput) {
    InternalKernelFrame f;
    if (!BeginInternalKernel(&f, 1)) return nullptr;
    DeclareKernelTexCoord(&f, 0x3);
    DeclareKernelSampleNumber(&f);
    DeclareRest(&f, kReturnFloat, depthOutput, 1);
    TexelPosition(&f);
    LoadSampleInto(&f, kILRegOutput, 0, depthOutput ? kMaskX : kMaskXYZW);
    KernelSrc(&f, kILRegInput, kKernelInputSampleNumber, kSwXXXX);
    KernelEmit(&f);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildResolveKernel(const ResolveKernelParams& p) {
    InternalKernelFrame f;
    if (!BeginInternalKernel(&f, 1)) return nullptr;
    DeclareKernelTexCoord(&f, 0x7);
    DeclareRest(&f, kReturnFloat, false, p.integer != 0 ? 4 : 3);
    const uint32_t samples = static_cast<uint32_t>(p.samples);
    KernelOp(&f, kIlFloatToInteger, kILRegTemporary, 0, kMaskXYZW);
    KernelSrc(&f, kILRegInput, kKernelInputTexCoord);
    KernelEmit(&f);
    MoveLiteral(&f, 2, kMaskXYZW, 0);
    if (p.integer == 0) {
        const uint32_t weight = std::bit_cast<uint32_t>(1.0f / static_cast<float>(samples));
        for (uint32_t s = 0; s < samples; ++s) {
            LoadSample(&f, kILRegTemporary, 1, kMaskXYZW, s);
            KernelOp(&f, kIlMultiplyAdd, kILRegTemporary, 2, kMaskXYZW);
            KernelSrc(&f, kILRegTemporary, 1);
            KernelScalar(&f, weight);
            KernelSrc(&f, kILRegTemporary, 2);
            KernelEmit(&f);
        }
    } else {
        const uint32_t add = p.isSigned != 0 ? kIlIntegerAdd : kIlUnsignedAdd;
        const uint32_t shift = p.isSigned != 0 ? kIlShiftRightArithmetic : kIlShiftRightLogical;
        MoveLiteral(&f, 3, kMaskXYZW, static_cast<uint32_t>(std::countr_zero(samples)));
        for (uint32_t s = 0; s < samples; ++s) {
            LoadSample(&f, kILRegTemporary, 1, kMaskXYZW, s);
            if (p.shiftFirst != 0) TemporaryOp(&f, shift, 1, 1, 3);
            TemporaryOp(&f, add, 2, 2, 1);
        }
        if (p.shiftFirst == 0) TemporaryOp(&f, shift, 2, 2, 3);
    }
    MoveTemporary(&f, kILRegOutput, 0, kMaskXYZW, 2);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildSampleZeroKernel() {
    InternalKernelFrame f;
    if (!BeginInternalKernel(&f, 1)) return nullptr;
    DeclareKernelTexCoord(&f, 0x3);
    DeclareRest(&f, kReturnFloat, false, 1);
    TexelPosition(&f);
    LoadSample(&f, kILRegOutput, 0, kMaskXYZW, 0);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildOffsetQuotientKernel() {
    InternalKernelFrame f;
    if (!BeginInternalKernel(&f, 3)) return nullptr;
    DeclareKernelTexCoord(&f, 0xF);
    DeclareRest(&f, kReturnUnsigned, false, 3);
    TexelPosition(&f);
    LoadSample(&f, kILRegTemporary, 1, kMaskXYZW, 0);
    // if r1.z is non-zero: r1.w = (r1.x - r1.y) / r1.z, else r1.w = 0.
    ILBuilder::Begin(&f.builder, kIlIf, 0);
    ILBuilder::SetTokenField12(&f.builder, 2);
    KernelSrc(&f, kILRegTemporary, 1, kSwZZZZ);
    KernelEmit(&f);
    KernelOp(&f, kIlIntegerSubtract, kILRegTemporary, 2, kMaskX);
    KernelSrc(&f, kILRegTemporary, 1, kSwXXXX);
    KernelSrc(&f, kILRegTemporary, 1, kSwYYYY);
    KernelEmit(&f);
    KernelOp(&f, kIlUnsignedDivide, kILRegTemporary, 1, kMaskW);
    KernelSecondDestination(&f, kILRegTemporary, 2, kMaskW);
    KernelSrc(&f, kILRegTemporary, 2, kSwXXXX);
    KernelSrc(&f, kILRegTemporary, 1, kSwZZZZ);
    KernelEmit(&f);
    ILBuilder::Begin(&f.builder, kIlElse, 0);
    KernelEmit(&f);
    MoveLiteral(&f, 1, kMaskW, 0);
    ILBuilder::Begin(&f.builder, kIlEndIf, 0);
    KernelEmit(&f);
    MoveTemporary(&f, kILRegOutput, 0, kMaskXYZW, 1);
    return EndInternalKernel(&f);
}
