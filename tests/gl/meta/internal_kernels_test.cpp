// The IL builder of the internal kernels and the sampling kernels: builder
// codes and freezing, the kernels' declarations and instruction listings,
// and their results on the IL interpreter.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/shader_container.h"
#include "gl/meta/kernels/il_builder.h"
#include "gl/meta/kernels/internal_kernel_skeleton.h"
#include "gl/meta/kernels/multisample_kernels.h"
#include "gl/meta/kernels/sampling_kernels.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"

namespace {

using sim_il::Vec4;

uint32_t F(float v) {
    return std::bit_cast<uint32_t>(v);
}

struct Kernel {
    explicit Kernel(ShaderContainerHandle* h) : handle(h) {}
    ~Kernel() {
        if (handle != nullptr) DestroyShaderContainerHandle(handle);
    }
    ShaderContainer* Container() const { return handle->container; }
    std::string Listing() const {
        const sim_il::DecodedProgram p = sim_il::DecodeContainer(*Container());
        EXPECT_EQ(p.error, "");
        return sim_il::FormatListing(p.instructions);
    }
    ShaderContainerHandle* handle;
};

TEST(ILBuilder, CodesAndTemplates) {
    // The swizzle and mask tables, code by code.
    const uint8_t swizzles[] = {0xE4, 0x00, 0x55, 0xAA, 0xFF, 0x44, 0xEE,
                                0xA4, 0xC6, 0x1B, 0x93, 0xB1, 0x39, 0x9C};
    for (uint32_t code = 0; code < kSwizzleCodeCount; ++code)
        EXPECT_EQ(ILSwizzleByte(code), swizzles[code]) << code;
    const uint8_t masks[] = {0xF, 0x1, 0x2, 0x4, 0x8, 0x3, 0x7, 0x6, 0xE, 0xC, 0x0, 0x1};
    for (uint32_t code = 0; code < kMaskCodeCount; ++code)
        EXPECT_EQ(ILMaskBits(code), masks[code]) << code;
    EXPECT_EQ(ILField(kILBuildTemporaryScalarDestination, 38, 4), ILMaskBits(kMaskScalarX));
    EXPECT_EQ(ILOperandType(kILBuildTemporarySource), kILRegTemporary);
    EXPECT_EQ(ILField(kILBuildTemporarySource, 38, 8), 0xE4u);

    ILBuilder b;
    ILBuilder::Init(&b, nullptr);
    EXPECT_EQ(b.status, 1u);
    EXPECT_EQ(b.token, 0u);
    ILBuilder::Begin(&b, 5, 0);
    EXPECT_EQ(b.instruction.Token(), 5u);
    ILBuilder::Begin(&b, 5, 3);
    EXPECT_EQ(b.instruction.Token(), 5u | 3u << 9 | 1u << 16);

    ILBuilder::AddDestination(&b, kILRegTemporary, 2, kMaskNone, kILBuildSaturate);
    const ILOperand d = b.instruction.GetDestination(0);
    EXPECT_EQ(ILOperandIndex(d), 2u);
    EXPECT_EQ(ILOperandType(d), kILRegTemporary);
    EXPECT_EQ(ILField(d, 38, 4), 0u);
    EXPECT_TRUE(ILBit(d, kILDstSaturate));

    ILBuilder::AddScalarLiteral(&b, 7);
    const ILOperand lit = b.instruction.GetSource(0);
    EXPECT_EQ(ILOperandIndex(lit), 1u);
    EXPECT_EQ(ILOperandType(lit), kILRegImmediate);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(b.instruction.GetSourceLiteral(0, c), 7u);
    ILBuilder::AddVectorLiteral(&b, 1, 2, 3, 4);
    EXPECT_EQ(ILOperandIndex(b.instruction.GetSource(1)), 4u);
    EXPECT_EQ(b.instruction.GetSourceLiteral(1, 3), 4u);
    ILBuilder::AddSource(&b, kILRegInput, 1, kSwXXXX, kILBuildNegate | kILBuildTriple);
    const ILOperand s = b.instruction.GetSource(2);
    EXPECT_EQ(ILField(s, 38, 8), 0x00u);  // code 1 is xxxx, not the identity
    EXPECT_TRUE(ILBit(s, kILSrcNegate));
    EXPECT_FALSE(ILBit(s, kILSrcAbsolute));
    EXPECT_TRUE(ILBit(s, kILSrcTriple));
    EXPECT_EQ(b.sourceCount, 3u);
    EXPECT_EQ(b.destinationCount, 1u);

    ILBuilder::SetPredicate(&b, 3, kSwWWWW, true);
    EXPECT_TRUE(ILTokenBit(b.instruction.Token(), 15));
    EXPECT_EQ(ILOperandType(b.instruction.GetPredicate()), kILRegPredicate);
    ILBuilder::SetTokenField12(&b, 6);  // two bits only
    EXPECT_EQ(ILTokenConditionSelector(b.instruction.Token()), 2u);
    ILBuilder::Destroy(&b);
}

TEST(ILBuilder, AFrozenBuilderDoesNothing) {
    ILBuilder b;
    ILBuilder::Init(&b, nullptr);
    ILBuilder::Begin(&b, 1, 0);
    ILBuilder::AddDestination(&b, kILRegOutput, 0, kMaskXYZW, 0);
    b.status = 2;  // an append that did nothing
    const ILOperand before = b.instruction.GetSource(0);
    ILBuilder::AddSource(&b, kILRegInput, 1, kSwYYYY, 0);
    EXPECT_EQ(b.instruction.GetSource(0), before);
    EXPECT_EQ(b.sourceCount, 0u);
    ILBuilder::Begin(&b, 260, 0);
    EXPECT_EQ(b.instruction.Opcode(), 1u);
    EXPECT_EQ(ILBuilder::Append(&b), 2u);
    // The kernels' own operand writer ignores the freeze.
    ILBuilder::AddSourceUnguarded(&b, kILRegInput, 1, kSwYYYY, 0);
    EXPECT_EQ(b.sourceCount, 1u);
    ILBuilder::Destroy(&b);
}

TEST(InternalKernelFrame, AFailedAppendAbandonsTheContainer) {
    InternalKernelFrame f;
    ASSERT_TRUE(BeginInternalKernel(&f, 1));
    KernelOp(&f, kIlMove, kILRegOutput, 0, kMaskXYZW);
    KernelSrc(&f, kILRegInput, 1);
    f.builder.status = 0;  // the append failed
    KernelEmit(&f);        // nothing more is written
    EXPECT_EQ(EndInternalKernel(&f), nullptr);
    EXPECT_EQ(f.handle, nullptr);
}

// Declarations and listings of the sampling kernels, from their
// instruction lists.
TEST(SamplingKernels, DeclarationsAndListings) {
    const std::string sample = "il260 out0.xyzw, in1.xyzw, r5:0.xyzw, r4:0.xyzw\n";
    const std::string sat = "il260 out0.xyzw_sat, in1.xyzw, r5:0.xyzw, r4:0.xyzw\n";
    const std::string toTemp = "il260 t0.xyzw, in1.xyzw, r5:0.xyzw, r4:0.xyzw\n";
    const struct {
        const char* name;
        ShaderContainerHandle* handle;
        int32_t sourceKind;
        uint32_t kind;  // 0: no resource
        bool sampler;
        uint32_t outputUsage;
        uint32_t outputMask;
        uint32_t temporaries;
        std::string listing;
    } cases[] = {
        {"0", BuildSampleKernel(kResource2D, false, false), 1, 4, true, 13, 0xF, 0, sample},
        {"1", BuildSampleKernel(kResource2D, false, true), 1, 4, true, 13, 0xF, 0, sat},
        {"2", BuildSampleKernel(kResource2D, true, false), 1, 4, true, 3, 0x1, 0, sample},
        {"3", BuildSampleKernel(kResource2DArray, false, false), 1, 5, true, 13, 0xF, 0, sample},
        {"4", BuildSampleKernel(kResource3D, false, false), 1, 6, true, 13, 0xF, 0, sample},
        {"5", BuildSampleKernel(kResourceCube, false, false), 1, 7, true, 13, 0xF, 0, sample},
        {"6", BuildTexelTripleKernel(kResource2D, false), 1, 4, true, 13, 0xF, 1,
         sample + toTemp + "il1 out0._y__, t0.xxxx\n" + toTemp + "il1 out0.__z_, t0.xxxx\n"},
        {"7", BuildTexelTripleKernel(kResource2D, true), 1, 4, true, 13, 0xF, 1,
         toTemp + "il1 out0.__zw, t0.zyxw\n" + toTemp + "il1 out0._y__, t0.xxxx\n" + toTemp +
             "il1 out0.x___, t0.xxxx\n"},
        {"8", BuildTexelFetchKernel(kResource2D, false), 1, 4, false, 13, 0xF, 1,
         "il144 t0.xyzw, in1.xyzw\nil259 out0.xyzw, t0.xyzw, r5:0.xyzw\n"},
        {"9", BuildTexelFetchKernel(kResource2D, true), 1, 4, false, 13, 0xF, 2,
         "il144 t0.xyzw, in1.xyzw\nil259 t1.xyzw, t0.xyzw, r5:0.xyzw\n"
         "il85 out0.xyzw, t1.xyzw, l(0x0)\n"},
        {"10", BuildTexelFetchKernel(kResource2DArray, false), 1, 5, false, 13, 0xF, 1,
         "il144 t0.xyzw, in1.xyzw\nil259 out0.xyzw, t0.xyzw, r5:0.xyzw\n"},
        {"12", BuildTexelFetchKernel(kResource3D, false), 1, 6, false, 13, 0xF, 1,
         "il144 t0.xyzw, in1.xyzw\nil259 out0.xyzw, t0.xyzw, r5:0.xyzw\n"},
        {"72", BuildChannelBroadcastKernel(kResource2D, true), 1, 4, true, 13, 0xF, 1,
         toTemp + "il1 out0.xyzw, t0.yyyy\n"},
        {"73", BuildChannelBroadcastKernel(kResource2D, false), 1, 4, true, 13, 0xF, 1,
         toTemp + "il1 out0.xyzw, t0.xxxx\n"},
        {"74", BuildDepthSampleKernel(), 3, 4, true, 3, 0x1, 0,
         "il260 out0.x___, in1.xyzw, r5:0.xyzw, r4:0.xyzw\n"},
        {"default", BuildDefaultFragmentKernel(), 1, 0, false, 13, 0xF, 0,
         "il1 out0.xyzw, l(0x0,0x0,0x0,0x3f800000)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.handle, nullptr);
        Kernel k(c.handle);
        const ShaderContainer* sc = k.Container();
        EXPECT_EQ(sc->programType, kProgramFragment);
        EXPECT_EQ(sc->sourceKind, static_cast<uint32_t>(c.sourceKind));
        EXPECT_EQ(k.Listing(), c.listing + "il450\n");
        EXPECT_EQ(GetComponentMask(&sc->outputs, 0), c.outputMask);
        EXPECT_EQ(GetComponentUsage(&sc->outputs, 0, 0), c.outputUsage);
        if (c.kind != 0) {
            EXPECT_EQ(GetComponentMask(&sc->inputs, 1), 0xFu);
            EXPECT_EQ(GetComponentUsage(&sc->inputs, 1, 0), 9u);
        } else {
            EXPECT_FALSE(HasEntry(&sc->inputs, 1));
        }
        EXPECT_EQ(GetEntryCount(&sc->temporaries), c.temporaries);
        EXPECT_EQ(HasEntry(&sc->samplers, 0), c.sampler);
        ASSERT_EQ(HasEntry(&sc->textures, 0), c.kind != 0);
        if (c.kind != 0) {
            EXPECT_EQ(sc->textures.ResourceRecord(0)->words[0], c.kind);
            EXPECT_EQ(sc->textures.ResourceRecord(0)->words[1], kReturnFloat);
        }
    }
}

// Runs a kernel over one pixel of a texture of texels laid out in a row.
class KernelRun {
  public:
    explicit KernelRun(ShaderContainerHandle* handle) : kernel_(handle) {}
    Vec4 Run(const std::vector<Vec4>& row, Vec4 coordinate) {
        sim_il::DecodedProgram p = sim_il::DecodeContainer(*kernel_.Container());
        EXPECT_EQ(p.error, "");
        sim_il::Interpreter in;
        sim_il::Texture& t = in.textures[0];
        t.width = static_cast<uint32_t>(row.size());
        t.height = 1;
        t.Resize();
        for (uint32_t x = 0; x < t.width; ++x) t.At(x, 0, 0) = row[x];
        in.samplers[0].wrap[0] = sim_il::SamplerState::kClampToEdge;
        in.inputs[1] = coordinate;
        EXPECT_TRUE(in.Run(p.instructions)) << in.Error();
        return in.outputs[0];
    }

  private:
    Kernel kernel_;
};

TEST(SamplingKernels, ResultsOnTheInterpreter) {
    const Vec4 left = {F(0.1f), F(0.2f), F(0.3f), F(0.4f)};
    const Vec4 centre = {F(0.5f), F(0.6f), F(0.7f), F(0.8f)};
    const Vec4 right = {F(0.9f), F(1.5f), F(-0.5f), F(2.0f)};
    const std::vector<Vec4> row = {left, centre, right};
    const Vec4 middle = {F(1.5f / 3), F(0.5f), 0, 0};  // the centre texel
    const Vec4 last = {F(2.5f / 3), F(0.5f), 0, 0};    // the right texel

    EXPECT_EQ(KernelRun(BuildSampleKernel(kResource2D, false, false)).Run(row, last), right);
    // Clamped to [0, 1].
    EXPECT_EQ(KernelRun(BuildSampleKernel(kResource2D, false, true)).Run(row, last),
              (Vec4{F(0.9f), F(1.0f), F(0.0f), F(1.0f)}));
    // Id 2 writes all four sampled channels; the depth is the red one.
    EXPECT_EQ(KernelRun(BuildSampleKernel(kResource2D, true, false)).Run(row, middle)[0],
              centre[0]);
    EXPECT_EQ(KernelRun(BuildDepthSampleKernel()).Run(row, middle)[0], centre[0]);
    // Three adjacent texels into one pixel, the left alpha kept.
    EXPECT_EQ(KernelRun(BuildTexelTripleKernel(kResource2D, false)).Run(row, middle),
              (Vec4{left[0], centre[0], right[0], left[3]}));
    EXPECT_EQ(KernelRun(BuildTexelTripleKernel(kResource2D, true)).Run(row, middle),
              (Vec4{right[0], centre[0], left[0], left[3]}));
    // Channel broadcasts.
    EXPECT_EQ(KernelRun(BuildChannelBroadcastKernel(kResource2D, true)).Run(row, middle),
              (Vec4{centre[1], centre[1], centre[1], centre[1]}));
    EXPECT_EQ(KernelRun(BuildChannelBroadcastKernel(kResource2D, false)).Run(row, middle),
              (Vec4{centre[0], centre[0], centre[0], centre[0]}));
    // Opaque black whatever the inputs.
    EXPECT_EQ(KernelRun(BuildDefaultFragmentKernel()).Run(row, middle), (Vec4{0, 0, 0, F(1.0f)}));

    // Integer fetches at texel positions: -5 becomes 0 with the clamp only.
    const auto m5 = static_cast<uint32_t>(-5);
    const std::vector<Vec4> ints = {{1, 2, 3, 4}, {m5, 7, m5, 0}};
    const Vec4 second = {F(1.5f), F(0.5f), 0, 0};
    EXPECT_EQ(KernelRun(BuildTexelFetchKernel(kResource2D, false)).Run(ints, second),
              (Vec4{m5, 7, m5, 0}));
    EXPECT_EQ(KernelRun(BuildTexelFetchKernel(kResource2D, true)).Run(ints, second),
              (Vec4{0, 7, 0, 0}));
}

// Runs a multisample kernel over one pixel of a 2 x 1 texture whose pixel
// 1 holds the given samples.
Vec4 RunSamples(ShaderContainerHandle* handle, const std::vector<Vec4>& samples,
                uint32_t sampleNumber = 0, uint32_t* depth = nullptr) {
    Kernel kernel(handle);
    sim_il::DecodedProgram p = sim_il::DecodeContainer(*kernel.Container());
    EXPECT_EQ(p.error, "");
    sim_il::Interpreter in;
    sim_il::Texture& t = in.textures[0];
    t.width = 2;
    t.height = 1;
    t.samples = static_cast<uint32_t>(samples.size());
    t.Resize();
    for (uint32_t s = 0; s < t.samples; ++s) t.SampleAt(1, 0, 0, s) = samples[s];
    in.inputs[1] = {F(1.5f), F(0.5f), F(0.0f), 0};
    in.inputs[6] = {sampleNumber, 0, 0, 0};
    in.outputs[0] = {7, 7, 7, 7};
    EXPECT_TRUE(in.Run(p.instructions)) << in.Error();
    if (depth != nullptr) *depth = in.outputs[0][0];
    return in.outputs[0];
}

uint32_t I(int32_t v) {
    return static_cast<uint32_t>(v);
}

TEST(MultisampleKernels, ResolvesOnTheInterpreter) {
    // 2-sample float: 0.5 x 0.2 + 0.5 x 0.6 in the kernel's order.
    const float red = 0.6f * 0.5f + (0.2f * 0.5f + 0.0f);
    const Vec4 r2 = RunSamples(BuildResolveKernel({2, 0, 0, 0}),
                               {{F(0.2f), F(1.0f), 0, 0}, {F(0.6f), F(0.0f), 0, 0}});
    EXPECT_EQ(r2[0], F(red));
    EXPECT_EQ(r2[1], F(0.5f));
    // 4-sample signed: sum then shift, and shift then sum.
    const std::vector<Vec4> s4 = {
        {I(-1), 8, 0, 0}, {I(-1), 8, 0, 0}, {I(-1), 8, 0, 0}, {2, 8, 0, 0}};
    EXPECT_EQ(RunSamples(BuildResolveKernel({4, 1, 1, 0}), s4)[0], I((-1 + -1 + -1 + 2) >> 2));
    EXPECT_EQ(RunSamples(BuildResolveKernel({4, 1, 1, 1}), s4)[0],
              I((-1 >> 2) + (-1 >> 2) + (-1 >> 2) + (2 >> 2)));
    EXPECT_EQ(RunSamples(BuildResolveKernel({4, 1, 1, 0}), s4)[1], 8u);
    // 4-sample unsigned.
    const std::vector<Vec4> u255(4, Vec4{255, 3, 0, 0});
    EXPECT_EQ(RunSamples(BuildResolveKernel({4, 1, 0, 0}), u255), (Vec4{255, 3, 0, 0}));
    EXPECT_EQ(RunSamples(BuildResolveKernel({4, 1, 0, 1}), u255), (Vec4{252, 0, 0, 0}));
    // 8-sample unsigned, sum first: (8 x 0xF0000000) >> 3 wraps like the adds.
    const std::vector<Vec4> u8(8, Vec4{0xF0000000u, 16, 0, 0});
    EXPECT_EQ(RunSamples(BuildResolveKernel({8, 1, 0, 0}), u8)[0], (0xF0000000u * 8u) >> 3);
    EXPECT_EQ(RunSamples(BuildResolveKernel({8, 1, 0, 0}), u8)[1], 16u);
}

TEST(MultisampleKernels, CopiesAndQuotientOnTheInterpreter) {
    const std::vector<Vec4> samples = {
        {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    // Id 35 copies the sample the input names; id 51 writes depth only.
    EXPECT_EQ(RunSamples(BuildSampleCopyKernel(false), samples, 2), samples[2]);
    EXPECT_EQ(RunSamples(BuildSampleCopyKernel(true), samples, 3), (Vec4{13, 7, 7, 7}));
    EXPECT_EQ(RunSamples(BuildSampleZeroKernel(), samples), samples[0]);
    // (x, y, z, (x - y) / z), or w = 0 when z is 0.
    EXPECT_EQ(RunSamples(BuildOffsetQuotientKernel(), {{100, 20, 8, 77}}), (Vec4{100, 20, 8, 10}));
    EXPECT_EQ(RunSamples(BuildOffsetQuotientKernel(), {{5, 5, 0, 77}}), (Vec4{5, 5, 0, 0}));
}

TEST(MultisampleKernels, Listings) {
    Kernel zero(BuildSampleZeroKernel());
    EXPECT_EQ(zero.Listing(),
              "il144 t0.xyzw, in1.xyxy\nil1 t0.__zw, l(0x0)\n"
              "il285 out0.xyzw, t0.xyzz, r5:0.xyzw, l(0x0)\nil450\n");
    Kernel resolve(BuildResolveKernel({2, 0, 0, 0}));
    EXPECT_EQ(resolve.Listing(),
              "il144 t0.xyzw, in1.xyzw\nil1 t2.xyzw, l(0x0)\n"
              "il285 t1.xyzw, t0.xyzz, r5:0.xyzw, l(0x0)\n"
              "il35 t2.xyzw, t1.xyzw, l(0x3f000000), t2.xyzw\n"
              "il285 t1.xyzw, t0.xyzz, r5:0.xyzw, l(0x1)\n"
              "il35 t2.xyzw, t1.xyzw, l(0x3f000000), t2.xyzw\n"
              "il1 out0.xyzw, t2.xyzw\nil450\n");
    Kernel quotient(BuildOffsetQuotientKernel());
    EXPECT_EQ(quotient.Listing(),
              "il144 t0.xyzw, in1.xyxy\nil1 t0.__zw, l(0x0)\n"
              "il285 t1.xyzw, t0.xyzz, r5:0.xyzw, l(0x0)\n"
              "il227 ctl2 t1.zzzz\n"
              "il90 t2.x___, t1.xxxx, t1.yyyy\n"
              "il91 t1.___w, t2.___w, t2.xxxx, t1.zzzz\n"
              "il228\nil1 t1.___w, l(0x0)\nil229\n"
              "il1 out0.xyzw, t1.xyzw\nil450\n");
    const ShaderContainer* c = quotient.Container();
    EXPECT_EQ(c->sourceKind, 3u);
    EXPECT_EQ(c->textures.ResourceRecord(0)->words[1], kReturnUnsigned);
    EXPECT_EQ(GetEntryCount(&c->temporaries), 3u);
    Kernel copy(BuildSampleCopyKernel(true));
    EXPECT_EQ(GetComponentMask(&copy.Container()->inputs, 1), 0x3u);
    EXPECT_EQ(GetComponentUsage(&copy.Container()->inputs, 6, 0), 28u);
    EXPECT_EQ(GetComponentUsage(&copy.Container()->outputs, 0, 0), 3u);
    Kernel integer(BuildResolveKernel({8, 1, 1, 1}));
    EXPECT_EQ(GetEntryCount(&integer.Container()->temporaries), 4u);
    EXPECT_EQ(GetComponentMask(&integer.Container()->inputs, 1), 0x7u);
}

}  // namespace
