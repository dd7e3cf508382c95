// The resolve and sync sequences of a framebuffer's surfaces: which surface
// operations run, in which order, for the selected buffers, the sample
// count, the rendered-to and linked-to-texture flags and the settings.
#include "gl/meta/framebuffer_resolve.h"

#include <gtest/gtest.h>

#include <string>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"

namespace {

std::string journal;

// Writes "<slot>:<operation> " for each operation it is asked to run.
class JournalSurface : public RenderSurface {
  public:
    int ResolveToImage(GLContext*) override { return Note("end"); }
    int SyncFromImage(GLContext*) override { return Note("endtex"); }
    int SyncMultisample(GLContext*, Framebuffer*, FramebufferAttachment* color) override {
        return Note("take" + std::to_string(color != nullptr ? SlotOf(color) : -1));
    }
    int ResolveAuxiliary(GLContext*) override { return Note("down"); }
    int SyncAuxiliary(GLContext*) override { return Note("up"); }
    int ResolveMultisampleInto(GLContext*, Framebuffer*) override { return Note("into"); }
    int slot = 0;
    int answer = 1;

  private:
    static int SlotOf(const FramebufferAttachment* attachment) {
        return static_cast<const JournalSurface*>(attachment->surface)->slot;
    }
    int Note(const std::string& what) {
        journal += std::to_string(slot) + ":" + what + " ";
        return answer;
    }
};

class FramebufferResolveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        journal.clear();
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            surfaces_[slot].slot = slot;
            attachments_[slot].surface = &surfaces_[slot];
        }
    }
    void TearDown() override {
        SetIntSetting(Setting::ZIV_forceResolve, 0);
        SetIntSetting(Setting::ZIV_disableResolveMask, 0);
    }
    // A framebuffer of `samples` with attachments at the given slots;
    // `rendered` and `linked` are slot masks of the two flags.
    Framebuffer* Make(int samples, uint32_t slots, uint32_t rendered, uint32_t linked) {
        framebuffer_ = Framebuffer{};
        framebuffer_.format.samples = samples;
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            FramebufferAttachment& a = attachments_[slot];
            a.linkedForRendering = (rendered >> slot) & 1;
            a.linkedToTexture = (linked >> slot) & 1;
            framebuffer_.attachments[slot] = ((slots >> slot) & 1) != 0 ? &a : nullptr;
        }
        return &framebuffer_;
    }
    Framebuffer framebuffer_{};
    JournalSurface surfaces_[kFramebufferSlotCount];
    FramebufferAttachment attachments_[kFramebufferSlotCount]{};
};

constexpr uint32_t kDepth = 1u << kDepthSlot;
constexpr uint32_t kStencil = 1u << kStencilSlot;
constexpr uint32_t kMultisample = 1u << kMultisampleSlot;

TEST_F(FramebufferResolveTest, ResolvesFollowTheSampleCountAndTheRenderedFlags) {
    const struct {
        const char* name;
        int samples;
        uint32_t slots, rendered, mask;
        int32_t force, disableMask;
        const char* journal;
    } cases[] = {
        {"nothing rendered", 1, 0x1F, 0, 0x12, 0, 0, ""},
        {"rendered colour only", 1, 0x1F, 0x12, 0x02, 0, 0, "1:end "},
        {"eight colour slots", 1, 0xFF, 0xFF, 0xFF, 0, 0,
         "0:end 1:end 2:end 3:end 4:end 5:end 6:end 7:end "},
        {"forced", 1, 0x12, 0, 0x12, 1, 0, "1:end 4:end "},
        {"depth and stencil first", 1, 0x2 | kDepth | kStencil, 0x2 | kDepth | kStencil,
         0x2 | kDepth | kStencil, 0, 0, "11:end 12:end 1:end "},
        {"colour finish off", 1, 0x2 | kDepth | kStencil, 0x2 | kDepth | kStencil,
         0x2 | kDepth | kStencil, 0, 8, "11:end 12:end "},
        {"depth and colour resolves off still finish", 1, 0x2 | kDepth | kStencil,
         0x2 | kDepth | kStencil, 0x2 | kDepth | kStencil, 0, 2 | 4, "11:end 12:end 1:end "},
        {"multisampled depth", 4, kDepth, kDepth, kDepth, 0, 0, "11:end 11:down "},
        {"unrendered multisampled depth", 4, kDepth, 0, kDepth, 0, 0, ""},
        {"first selected colour", 4, 0x0C, 0, 0x0C, 0, 0, "2:down "},
        {"multisample attachment", 4, 0x2 | kMultisample, kMultisample, 0x2, 0, 0, "14:into "},
        {"multisample attachment not rendered", 4, 0x2 | kMultisample, 0, 0x2, 0, 0, ""},
        {"multisample attachment forced", 4, 0x2 | kMultisample, 0, 0x2, 1, 0, "14:into "},
        {"slots 6 and 7 alone", 4, 0xC0 | kMultisample, kMultisample, 0xC0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        SetIntSetting(Setting::ZIV_forceResolve, c.force);
        SetIntSetting(Setting::ZIV_disableResolveMask, c.disableMask);
        EXPECT_EQ(
            ResolveFramebufferSurfaces(nullptr, Make(c.samples, c.slots, c.rendered, 0), c.mask, 0),
            0);
        EXPECT_EQ(journal, c.journal);
    }
}

TEST_F(FramebufferResolveTest, SyncsTakeBackLinkedDepthAndStencil) {
    const struct {
        const char* name;
        int samples;
        uint32_t slots, linked, mask;
        int32_t force;
        const char* journal;
    } cases[] = {
        {"colour only", 1, 0x2, 0x2, 0x2, 0, ""},
        {"linked depth", 1, kDepth | kStencil, kDepth, kDepth | kStencil, 0, "11:endtex "},
        {"forced", 1, kDepth | kStencil, 0, kDepth | kStencil, 1, "11:endtex 12:endtex "},
        {"multisampled depth", 4, kDepth, kDepth, kDepth, 0, "11:up 11:endtex "},
        {"unselected", 4, kDepth | kStencil, kDepth | kStencil, 0x2, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        SetIntSetting(Setting::ZIV_forceResolve, c.force);
        EXPECT_EQ(SyncFramebufferSurfaces(nullptr, Make(c.samples, c.slots, 0, c.linked), c.mask),
                  0);
        EXPECT_EQ(journal, c.journal);
    }
}

TEST_F(FramebufferResolveTest, FailuresAreReported) {
    surfaces_[1].answer = kSurfaceCopyFailed;
    EXPECT_NE(ResolveFramebufferSurfaces(nullptr, Make(1, 0x2, 0x2, 0), 0x2, 0), 0);
    EXPECT_NE(ResolveFramebufferSurfaces(nullptr, Make(4, 0x2, 0, 0), 0x2, 0), 0);
    surfaces_[kDepthSlot].answer = kSurfaceCopyFailed;
    EXPECT_NE(SyncFramebufferSurfaces(nullptr, Make(1, kDepth, 0, kDepth), kDepth), 0);
    EXPECT_EQ(ResolveFramebufferSurfaces(nullptr, nullptr, 0x2, 0), 0);
    EXPECT_EQ(SyncFramebufferSurfaces(nullptr, nullptr, kDepth), 0);
}

}  // namespace
