// The resolve of a framebuffer's colour buffers selects the buffers of its
// mask and asks each surface to resolve to its image and auxiliary data.
#include "gl/meta/framebuffer_resolve.h"

#include <gtest/gtest.h>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"

namespace {

class CountingSurface : public RenderSurface {
  public:
    int ResolveToImage(GLContext*) override {
        ++resolves;
        return answer;
    }
    int ResolveAuxiliary(GLContext*) override {
        ++auxiliaryResolves;
        return 1;
    }
    int resolves = 0;
    int auxiliaryResolves = 0;
    int answer = 1;
};

TEST(FramebufferResolveTest, BackBuffersOfTheMaskAreResolved) {
    Framebuffer framebuffer{};
    CountingSurface surfaces[7];
    FramebufferAttachment attachments[7]{};
    for (int slot = 0; slot < 7; ++slot) {
        attachments[slot].surface = &surfaces[slot];
        framebuffer.attachments[slot] = &attachments[slot];
    }
    EXPECT_EQ(
        ResolveFramebufferSurfaces(nullptr, &framebuffer, kResolveBackLeft | kResolveBackRight, 0),
        0);
    for (int slot = 0; slot < 7; ++slot) {
        const int expected = slot == 1 || slot == 4 ? 1 : 0;
        EXPECT_EQ(surfaces[slot].resolves, expected) << slot;
        EXPECT_EQ(surfaces[slot].auxiliaryResolves, expected) << slot;
    }
    surfaces[1].answer = 0;  // a failed resolve is reported
    EXPECT_NE(ResolveFramebufferSurfaces(nullptr, &framebuffer, kResolveBackLeft, 0), 0);
    EXPECT_EQ(ResolveFramebufferSurfaces(nullptr, nullptr, kResolveBackLeft, 0), 0);
    for (FramebufferAttachment*& attachment : framebuffer.attachments) attachment = nullptr;
}

}  // namespace
