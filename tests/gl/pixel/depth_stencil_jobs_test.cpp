// The set-up of the depth and stencil copies of a depth/stencil job per
// direction: the uber shader's bodies, rows, overrides, write disables and
// the tokens the surfaces are viewed through.
#include "gl/pixel/paths/depth_stencil_jobs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/pixel_operation.h"

namespace {

// A job between two tokens with marked fields.
DrawPxOperation Job(uint32_t source, uint32_t destination) {
    DrawPxOperation job(nullptr, 0, 0, 1, 1, 0, 0, 0, destination, nullptr);
    job.sourceToken = source;
    for (int i = 0; i < 6; ++i) job.selections[i] = 100 + i;  // marks "unchanged"
    job.sourceRow = job.destinationRow = 7;
    job.sourceOverride = job.destinationOverride = 511;
    job.integerMask = 0;
    return job;
}

// Expected fields; -1 unchanged from the marks above.
struct Want {
    int32_t kernelClass;
    std::array<int32_t, 6> selections;
    int32_t sourceRow, destinationRow, sourceOverride, destinationOverride;
    std::array<uint8_t, 4> writeDisable;
    uint32_t sourceToken, destinationToken;
    int32_t integerMask;
};

TEST(DepthStencilJobs, EachDirectionSetsUpItsCopies) {
    using D = DepthStencilDirection;
    const uint32_t stencilFloat = ClientToken(kFormatStencilIndex, kTypeFloat);
    const uint32_t stencilByte = ClientToken(kFormatStencilIndex, kTypeUnsignedByte);
    const struct {
        const char* what;
        D direction;
        int32_t formatClass;
        uint32_t source, destination;
        Want want;
    } cases[] = {
        // A stencil upload into a packed depth-stencil texture writes only w.
        {"stencil upload into 424",
         D::kToTexture,
         25,
         stencilByte,
         424,
         {3, {100, 101, 102, 103, 104, 57}, 7, 7, 511, 203, {1, 1, 1, 0}, stencilByte, 424, 0}},
        // Depth from the float-stencil client layout into the float texture:
        // a source and a destination rule combine.
        {"depth upload 300 into 427",
         D::kToTexture,
         26,
         300,
         427,
         {3, {100, 101, 102, 103, 104, 105}, 7, 7, 133, 135, {0, 1, 1, 1}, 300, 427, 0}},
        // No rule selects the uber shader: the kernel class stays.
        {"stencil upload into 427",
         D::kToTexture,
         25,
         stencilByte,
         427,
         {0, {100, 101, 102, 103, 29, 57}, 7, 7, 511, 135, {1, 0, 1, 1}, stencilByte, 427, 0}},
        {"stencil read-back 424 into 299",
         D::kFromTexture,
         25,
         424,
         299,
         {3, {0, 23, 102, 103, 29, 57}, 7, 7, 218, 203, {0, 1, 1, 1}, 424, 299, 0}},
        {"depth read 424 into 299",
         D::kRead,
         26,
         424,
         299,
         {3, {100, 101, 102, 103, 29, 61}, 7, 35, 217, 203, {1, 0, 0, 0}, 424, 299, 0}},
        // Stencil reads clamp by the client type: floats pass through,
        // unsigned bytes are masked with 255; 424 is read as stencil 428.
        {"stencil read into floats",
         D::kRead,
         25,
         424,
         stencilFloat,
         {3, {0, 101, 102, 26, 104, 105}, 7, 7, 323, 511, {0, 0, 0, 0}, 428, stencilFloat, 0}},
        {"stencil read into bytes",
         D::kRead,
         25,
         427,
         stencilByte,
         {3, {100, 23, 102, 68, 104, 105}, 7, 7, 135, 511, {0, 0, 0, 0}, 427, stencilByte, 255}},
        {"depth draw 299 into 425",
         D::kDraw,
         26,
         299,
         425,
         {3, {58, 14, 102, 103, 104, 56}, 35, 35, 203, 203, {0, 0, 0, 1}, 299, 425, 0}},
        // A stencil draw into 424 or 425 writes through 428 with override 323.
        {"stencil draw 299 into 424",
         D::kDraw,
         25,
         299,
         424,
         {3, {59, 14, 102, 68, 104, 57}, 7, 7, 203, 323, {0, 0, 0, 0}, 299, 428, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawPxOperation job = Job(c.source, c.destination);
        job.kernelClass = 0;
        AdjustDepthStencilRun(&job, c.direction, c.formatClass);
        EXPECT_EQ(job.kernelClass, c.want.kernelClass);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(job.selections[i], c.want.selections[i]) << i;
        EXPECT_EQ(job.sourceRow, c.want.sourceRow);
        EXPECT_EQ(job.destinationRow, c.want.destinationRow);
        EXPECT_EQ(job.sourceOverride, c.want.sourceOverride);
        EXPECT_EQ(job.destinationOverride, c.want.destinationOverride);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(job.writeDisable[i], c.want.writeDisable[i]) << i;
        EXPECT_EQ(job.sourceToken, c.want.sourceToken);
        EXPECT_EQ(job.destinationToken, c.want.destinationToken);
        if (c.want.integerMask != -1) {
            EXPECT_EQ(job.integerMask, c.want.integerMask);
        }
    }
}

TEST(DepthStencilJobs, StencilHalves) {
    using D = DepthStencilDirection;
    const struct {
        D direction;
        uint32_t destination;
        bool stencil;
    } cases[] = {
        {D::kToTexture, 424, true},    {D::kToTexture, 425, true},   {D::kToTexture, 427, true},
        {D::kToTexture, 426, false},   {D::kFromTexture, 298, true}, {D::kFromTexture, 300, true},
        {D::kFromTexture, 295, false}, {D::kRead, 295, true},        {D::kDraw, 424, true},
    };
    for (const auto& c : cases) {
        const DrawPxOperation job = Job(0, c.destination);
        EXPECT_EQ(HasStencilHalf(job, c.direction), c.stencil) << c.destination;
    }
}

}  // namespace
