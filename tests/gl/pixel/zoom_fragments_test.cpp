// Pixel zoom run tables and replicators, zoomed depth chains, and the depth
// fragment emitter with its batches and stage list.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "gl/pixel/convert/depth_kernels.h"
#include "gl/pixel/convert/pixel_zoom.h"
#include "gl/pixel/fragment/fragment_path.h"
#include "tests/gl/pixel/pixel_test_support.h"
#include "tests/support/zoom_run_tables.h"

namespace {

struct ZoomCase {
    int32_t length;
    float raster;
    float zoom;
    int32_t first;
    std::vector<uint32_t> table;
};

TEST(PixelZoom, RunTables) {
    const ZoomCase cases[] = {
        {3, 0.0f, 2.0f, 0, {0, 0, 1, 1, 2, 2}},
        {4, 0.0f, 0.5f, 0, {1, 3}},  // a centre on a boundary belongs to the upper pixel
        {3, 5.0f, -1.0f, 2, {2, 1, 0}},
        {2, 0.0f, 1.5f, 0, {0, 1, 1}},  // centres 0.5, 1.5, 2.5 over spans [0, 1.5), [1.5, 3)
        {3, 10.5f, 1.0f, 10, {0, 1, 2}},
        {3, 10.51f, 1.0f, 11, {0, 1, 2}},
    };
    for (const ZoomCase& c : cases) {
        uint32_t table[16] = {};
        int32_t first = -99;
        const int32_t n = BuildZoomRunTable(c.length, &first, table, c.raster, c.zoom);
        EXPECT_EQ(first, c.first) << c.zoom << " " << c.raster;
        EXPECT_EQ(std::vector<uint32_t>(table, table + n), c.table) << c.zoom << " " << c.raster;
    }
}

// Each destination pixel's source pixel from exact rational arithmetic:
// zoom p / q at an integer raster coordinate, centres at j + 1/2.
TEST(PixelZoom, RunTablesMatchExactRationals) {
    struct {
        int64_t p, q;
        int32_t n, raster;
    } const cases[] = {{1, 2, 9, 0}, {1, 2, 7, 3}, {2, 1, 5, 3}, {-5, 4, 7, 5}, {-5, 4, 6, -2}};
    for (const auto& c : cases) {
        const int64_t width = 2 * (c.p < 0 ? -c.p : c.p);                         // |z| x 2q
        const int64_t left = 2 * c.q * c.raster + (c.p < 0 ? 2 * c.n * c.p : 0);  // x 2q
        std::vector<uint32_t> expected;
        int64_t first = INT64_MIN;
        for (int64_t j = -64; j < 64; ++j) {
            const int64_t centre = (2 * j + 1) * c.q;
            if (centre < left || centre >= left + c.n * width) continue;
            if (first == INT64_MIN) first = j;
            const int64_t m = (centre - left) / width;
            expected.push_back(static_cast<uint32_t>(c.p > 0 ? m : c.n - 1 - m));
        }
        std::vector<uint32_t> table(64, 0xFFFFFFFFu);
        int32_t start = 0;
        const float zoom = static_cast<float>(static_cast<double>(c.p) / static_cast<double>(c.q));
        const int32_t length =
            BuildZoomRunTable(c.n, &start, table.data(), static_cast<float>(c.raster), zoom);
        EXPECT_EQ(start, first) << zoom;
        EXPECT_EQ(std::vector<uint32_t>(table.begin(), table.begin() + length), expected) << zoom;
    }
    // Placements that are not finite draw nothing.
    int64_t first = 0, length = 0;
    EXPECT_FALSE(ZoomSpan(4, NAN, 2.0, &first, &length));
    EXPECT_FALSE(ZoomSpan(4, 0.0, INFINITY, &first, &length));
    EXPECT_TRUE(ZoomSpan(4, 1e30, 1.0, &first, &length));  // far outside: nothing to draw
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(ZoomSpan(2, 0.0, 1e30, &first, &length));  // held within the 64-bit range
    EXPECT_EQ(first, 0);
    EXPECT_EQ(length, int64_t{1} << 62);
    EXPECT_TRUE(ZoomSpan(4, 0.0, 1e9, &first, &length));
    EXPECT_EQ(length, 4000000000);
}

TEST(PixelZoom, ZoomStepByPixelSize) {
    TestPixelContext context;
    ConversionPipeline& p = context->pipeline;
    struct {
        uint32_t token;
        PixelConversionKernel kernel;
    } const cases[] = {
        {ClientToken(kFormatDepthComponent, kTypeUnsignedByte), ZoomColumns8},
        {ClientToken(kFormatDepthComponent, kTypeUnsignedShort), ZoomColumns16},
        {ClientToken(kFormatDepthComponent, kTypeFloat), ZoomColumns32},
        {ClientToken(kFormatStencilIndex, kTypeUnsignedInt), ZoomColumns8},
        {kTokenDepthFloatStencil, ZoomColumns64},
        {kTokenClientRgbaFloat, ZoomColumns128},
    };
    context->transfer.zoomX = 2.0f;
    for (const auto& c : cases) {
        ResetConversionPipeline(&p);
        AppendConversionStep(&p, CopyPixelRows, nullptr, c.token);
        AppendZoomStep(context.get(), &p, c.token);
        ASSERT_EQ(p.stepCount, 2) << c.token;
        EXPECT_EQ(p.kernels[1], c.kernel) << c.token;
        EXPECT_EQ(p.widthSwitchIndex, 1);
    }
    // GL_ZOOM_X of exactly 1 appends nothing and clears the index.
    context->transfer.zoomX = 1.0f;
    AppendZoomStep(context.get(), &p, kTokenClientRgbaFloat);
    EXPECT_EQ(p.stepCount, 2);
    EXPECT_EQ(p.widthSwitchIndex, -1);
}

// Sets the context's zoom and tables for a source of w x h at the origin.
void Zoom(TestPixelContext& context, float zx, float zy, int32_t w, int32_t h, int32_t* columns,
          int32_t* rows) {
    context->transfer.zoomX = zx;
    context->transfer.zoomY = zy;
    context->transfer.transferFlags |= kTransferPixelZoom;
    int32_t fx = 0, fy = 0;
    ASSERT_TRUE(AllocateZoomRunTables(context.get(), w, h, 0.0f, 0.0f, &fx, &fy, columns, rows));
}

TEST(PixelZoom, ZoomedDepthDrawReplicatesColumnsAndRows) {
    TestPixelContext context;
    int32_t columns = 0, rows = 0;
    Zoom(context, 2.0f, 2.0f, 2, 2, &columns, &rows);
    ASSERT_EQ(columns, 4);
    ASSERT_EQ(rows, 4);
    const float in[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    float out[16] = {};
    const uint32_t floatToken = ClientToken(kFormatDepthComponent, kTypeFloat);
    PixelImageDescriptor s = Image(const_cast<float*>(in), 2, 2, 4, 0, floatToken);
    PixelImageDescriptor d = Image(out, columns, rows, 4, 0, kTokenDepthFloat);
    SelectDepthDrawConversion(context.get(), &s, &d, 0);
    const ConversionPipeline& p = context->pipeline;
    ASSERT_EQ(p.stepCount, 2);
    EXPECT_EQ(p.kernels[0], ZoomColumns32);
    EXPECT_EQ(p.widthSwitchIndex, 0);
    EXPECT_EQ(context->currentRunner, RunZoomedConversion);
    context->currentRunner(context.get(), &s, &d, nullptr, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 4 + x], in[(y / 2) * 2 + x / 2]) << x << y;
    // The runner frees the tables when the rectangle is done.
    EXPECT_EQ(context->zoomTables, nullptr);
    EXPECT_EQ(context->zoomRows, nullptr);
}

// Wraps the first and the last step of a chain to count their calls.
PixelConversionKernel g_first, g_last;
int g_firstCalls = 0, g_lastCalls = 0;
void CountFirst(PixelContext* c, const PixelImageDescriptor* s, const PixelImageDescriptor* d,
                const void* p, uint32_t f) {
    ++g_firstCalls;
    g_first(c, s, d, p, f);
}
void CountLast(PixelContext* c, const PixelImageDescriptor* s, const PixelImageDescriptor* d,
               const void* p, uint32_t f) {
    ++g_lastCalls;
    g_last(c, s, d, p, f);
}

TEST(PixelZoom, VerticalZoomOnlyReconvertsEachSourceRowOnce) {
    TestPixelContext context;
    int32_t columns = 0, rows = 0;
    Zoom(context, 1.0f, 2.0f, 3, 2, &columns, &rows);
    context->transfer.transferFlags |= kTransferDepthScaleBias;  // scale 1, bias 0: values kept
    const uint16_t in[6] = {1, 2, 3, 4, 5, 6};
    uint16_t out[12] = {};
    const uint32_t token = ClientToken(kFormatDepthComponent, kTypeUnsignedShort);
    PixelImageDescriptor s = Image(const_cast<uint16_t*>(in), 3, 2, 2, 0, token);
    PixelImageDescriptor d = Image(out, 3, rows, 2, 0, kTokenDepth16);
    SelectDepthDrawConversion(context.get(), &s, &d, 0);
    ConversionPipeline& p = context->pipeline;
    ASSERT_EQ(p.stepCount, 3);  // to float, scale and bias, to 16 bits: no zoom step
    EXPECT_EQ(p.widthSwitchIndex, -1);
    EXPECT_EQ(context->currentRunner, RunZoomedConversion);
    g_first = p.kernels[0];
    g_last = p.kernels[2];
    p.kernels[0] = CountFirst;
    p.kernels[2] = CountLast;
    g_firstCalls = g_lastCalls = 0;
    context->currentRunner(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(g_firstCalls, 2);
    EXPECT_EQ(g_lastCalls, 4);
    const uint16_t expected[12] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

// A depth stage that records every live fragment it sees.
struct SeenFragment {
    int32_t x, y;
    float depth, red;
};
std::vector<std::vector<SeenFragment>> g_runs;
void RecordingStage(PixelContext* context, int32_t) {
    std::vector<SeenFragment> run;
    const FragmentBatch& b = context->fragments;
    for (uint16_t i = b.links[0]; i != 0; i = b.links[i])
        run.push_back({b.x[i], b.y[i], b.depth[i], b.color[i][0]});
    g_runs.push_back(run);
}
int32_t g_depthIndex = -1;
void RecordingDepthAppender(PixelContext* context, int32_t index) {
    g_depthIndex = index;
    context->stageList.stages[context->stageList.stageCount++] = RecordingStage;
}

TEST(FragmentPath, DepthBlockOf1024PixelsRunsTwice) {
    TestPixelContext context;
    FragmentPathState& f = context->fragmentPath;
    f.visualDepthBits = 24;
    f.depthTest = 1;
    f.depthWrites = 1;
    f.depthStageAppender = RecordingDepthAppender;
    f.depthScale = 16777215.0f;
    f.firstColumn = 7;
    f.currentRow = 3;
    f.rasterColor[0] = 0.1f;
    std::vector<float> depth(1024);
    for (int i = 0; i < 1024; ++i) depth[i] = i / 1024.0f;
    const uint32_t floatToken = ClientToken(kFormatDepthComponent, kTypeFloat);
    PixelImageDescriptor s = Image(depth.data(), 512, 2, 4, 0, floatToken);
    PixelImageDescriptor d = Image(nullptr, 512, 2, 4, 0, kTokenDepth24Stencil);
    SelectDepthDrawConversion(context.get(), &s, &d, 1);
    ASSERT_EQ(context->currentRunner, EmitDepthFragments);
    g_runs.clear();
    context->currentRunner(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(g_depthIndex, 3);  // depth test with writes
    ASSERT_EQ(g_runs.size(), 2u);
    ASSERT_EQ(g_runs[0].size(), 1023u);
    ASSERT_EQ(g_runs[1].size(), 1u);
    EXPECT_EQ(g_runs[0][0].x, 7);
    EXPECT_EQ(g_runs[0][0].y, 3);
    EXPECT_EQ(g_runs[0][511].x, 7 + 511);
    EXPECT_EQ(g_runs[0][512].y, 4);  // the second row, upward
    EXPECT_EQ(g_runs[1][0].x, 7 + 511);
    EXPECT_FLOAT_EQ(g_runs[0][100].depth, 100 / 1024.0f * 16777215.0f);
    // Mode 0 takes the colour from the raster position.
    EXPECT_FLOAT_EQ(g_runs[0][0].red, 0.1f);
    EXPECT_EQ(context->fragments.count, 0);
    EXPECT_EQ(f.currentRow, 5);  // advanced by the block's rows
}

TEST(FragmentPath, WindowSystemRowsAreTurnedOver) {
    TestPixelContext context;
    FragmentPathState& f = context->fragmentPath;
    f.alphaTest = 1;
    f.depthStageAppender = RecordingDepthAppender;
    f.windowSystemFramebuffer = 1;
    f.framebufferHeight = 10;
    f.currentRow = 0;
    float depth[2] = {0.5f, 0.5f};
    PixelImageDescriptor s =
        Image(depth, 1, 2, 4, 0, ClientToken(kFormatDepthComponent, kTypeFloat));
    g_runs.clear();
    EmitDepthFragments(context.get(), &s, &s, nullptr, 0);
    EXPECT_EQ(g_depthIndex, 8);
    ASSERT_EQ(g_runs.size(), 1u);
    ASSERT_EQ(g_runs[0].size(), 2u);
    EXPECT_EQ(g_runs[0][0].y, 9);  // GL row 0 is surface row H - 1
    EXPECT_EQ(g_runs[0][1].y, 8);
}

TEST(FragmentPath, StageListFromState) {
    TestPixelContext context;
    FragmentPathState& f = context->fragmentPath;
    int32_t colorIndex = -1;
    static int32_t* seen;
    seen = &colorIndex;
    f.colorStageAppender = [](PixelContext*, int32_t index) { *seen = index; };
    f.colorSumActive = 1;
    f.fogEnabled = 1;
    f.dither = 1;
    f.blendActive = 1;
    f.colorMaskState = kColorMaskSome;
    BuildFragmentStageList(context.get());
    ASSERT_EQ(context->stageList.stageCount, 2);
    EXPECT_EQ(context->stageList.stages[0], ColorSumStage);
    EXPECT_EQ(context->stageList.stages[1], FogStage);
    EXPECT_EQ(colorIndex, 1 | 2 | 4);
    // A logic op replaces blending; every channel masked stops the colour stages.
    f.colorLogicOp = 1;
    BuildFragmentStageList(context.get());
    EXPECT_EQ(colorIndex, 1 | 2 | 8);
    f.colorMaskState = kColorMaskNothing;
    colorIndex = -1;
    BuildFragmentStageList(context.get());
    EXPECT_EQ(context->stageList.stageCount, 0);
    EXPECT_EQ(colorIndex, -1);
}

TEST(FragmentPath, ColourSumAndFogStages) {
    TestPixelContext context;
    FragmentBatch& b = context->fragments;
    b.links[0] = 1;
    b.links[1] = 0;
    b.color[1][0] = 0.75f;
    b.color[1][1] = 0.25f;
    b.color[1][3] = 0.5f;
    b.secondaryColor[1][0] = 0.5f;
    b.secondaryColor[1][1] = 0.25f;
    ColorSumStage(context.get(), 0);
    EXPECT_EQ(b.color[1][0], 1.0f);
    EXPECT_EQ(b.color[1][1], 0.5f);
    context->fragmentPath.fogColor[1] = 1.0f;
    b.fogFactor[1] = 0.25f;
    FogStage(context.get(), 0);
    EXPECT_EQ(b.color[1][0], 0.25f);
    EXPECT_EQ(b.color[1][1], 0.875f);
    EXPECT_EQ(b.color[1][3], 0.5f);  // alpha unchanged
    // A NaN sum becomes 1.
    b.color[1][2] = NAN;
    ColorSumStage(context.get(), 0);
    EXPECT_EQ(b.color[1][2], 1.0f);
    // Bitmap zeros (alpha below 0) leave the chain; the others keep their order.
    b.links[0] = 1;
    b.links[1] = 2;
    b.links[2] = 3;
    b.links[3] = 0;
    b.color[1][3] = -1.0f;
    b.color[2][3] = 0.0f;
    b.color[3][3] = -1.0f;
    DiscardNegativeAlphaStage(context.get(), 0);
    EXPECT_EQ(b.links[0], 2);
    EXPECT_EQ(b.links[2], 0);
}

}  // namespace
