// The state the first draw of a context hands the GPU, through the test
// loader and pelo7_dri.so on a 32 x 32 window-system drawable, also when
// the context was first bound without drawables: GL's initial
// viewport and scissor box are the drawable's, so the viewport transform,
// the scissor rectangle and the drawing rectangle cover it, and with every
// colour channel written the windower dispatches fragments.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint16_t kFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};

class FirstDrawStateTest : public LoaderScreenTest {
  protected:
    // `length` bytes at GPU address `address` of the batch's objects.
    std::vector<uint8_t> ReadGpu(const simk_batch* batch, uint64_t address, size_t length) {
        for (size_t i = 0; i < batch->object_count; ++i) {
            const simk_exec_object& o = batch->objects[i];
            if (address < o.gpu_address || address + length > o.gpu_address + o.size) continue;
            std::vector<uint8_t> bytes(length);
            if (simk_bo_read(fd_, o.handle, address - o.gpu_address, bytes.data(), length) != 0) {
                return {};
            }
            return bytes;
        }
        return {};
    }
};

TEST_F(FirstDrawStateTest, TheFirstDrawCoversTheDrawable) {
    for (int run = 0; run < 8; ++run) {
        const uint16_t family = kFamilies[run % 4];
        const bool firstWithout = run >= 4;
        SCOPED_TRACE("device " + std::to_string(family) +
                     (firstWithout ? ", first bound without drawables" : ""));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        if (firstWithout) {
            unsigned error = 0;
            ContextWrapper* context = loader_.Dri2()->createContextAttribs(
                screen_, 0, configs_[0], nullptr, 0, nullptr, &error, nullptr);
            ASSERT_NE(context, nullptr) << error;
            contexts_.push_back(context);
            ASSERT_EQ(loader_.Core()->bindContext(context, nullptr, nullptr), 1);
            ASSERT_EQ(loader_.Core()->bindContext(context, drawable_, drawable_), 1);
        } else {
            ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        }
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        Gl<void()>("glFlush");
        const size_t count = simk_batch_count(fd_);
        ASSERT_GT(count, 0u);
        const simk_batch* batch = simk_get_batch(fd_, count - 1);
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        ASSERT_EQ(decoded.error, "");
        ASSERT_NE(decoded.Find("primitive"), nullptr);

        // The viewport transform of the Y-inverted drawable: x = 16 + 16 xd,
        // y = 16 - 16 yd.
        uint32_t dynamicBase = 0;
        for (const BatchCommand& c : decoded.commands) {
            if (std::string(c.name) == "state-base-address" && (c[3] & 1) != 0) {
                dynamicBase = c[3] & ~0xFFFu;
            }
        }
        const BatchCommand* viewport = decoded.Find("viewport-state-pointer");
        ASSERT_NE(viewport, nullptr);
        const std::vector<uint8_t> entry =
            ReadGpu(batch, uint64_t{dynamicBase} + ((*viewport)[1] & ~0x3Fu), 24);
        ASSERT_EQ(entry.size(), 24u);
        float m[6];
        std::memcpy(m, entry.data(), sizeof m);
        EXPECT_EQ(m[0], 16.0f);   // m00
        EXPECT_EQ(m[1], -16.0f);  // m11
        EXPECT_EQ(m[3], 16.0f);   // m30
        EXPECT_EQ(m[4], 16.0f);   // m31

        // Scissor entry 0 and the drawing rectangle: (0, 0) to (31, 31).
        const BatchCommand* scissor = decoded.Find("scissor-state-pointer");
        ASSERT_NE(scissor, nullptr);
        const std::vector<uint8_t> box =
            ReadGpu(batch, uint64_t{dynamicBase} + ((*scissor)[1] & ~0x1Fu), 8);
        ASSERT_EQ(box.size(), 8u);
        uint32_t s[2];
        std::memcpy(s, box.data(), sizeof s);
        EXPECT_EQ(s[0], 0u);
        EXPECT_EQ(s[1], 0x001F001Fu);
        const BatchCommand* rectangle = decoded.Find("drawing-rectangle");
        ASSERT_NE(rectangle, nullptr);
        EXPECT_EQ((*rectangle)[1], 0u);
        EXPECT_EQ((*rectangle)[2], 0x001F001Fu);

        // All colour channels are written: fragments are dispatched, by an
        // ordinary fragment dispatch (no fast clear, no resolve) of at least
        // one width whose kernel slot holds a kernel.
        const BatchCommand* windower = decoded.Find("windower");
        ASSERT_NE(windower, nullptr);
        EXPECT_EQ(windower->Field(1, 29, 1), 1u);
        const BatchCommand* fragment = decoded.Find("fragment-shader");
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->Field(4, 8, 1), 0u) << "fast clear";
        EXPECT_EQ(fragment->Field(4, 6, 1), 0u) << "resolve";
        EXPECT_NE(fragment->Field(4, 0, 3), 0u) << "no dispatch width";
        if (fragment->Field(4, 0, 1) != 0) {
            EXPECT_NE((*fragment)[1], 0u) << "slot 0";
        }
        CloseScreen();
    }
}

// With every channel masked and a kernel that neither kills nor writes
// depth, the windower need not dispatch.
TEST_F(FirstDrawStateTest, AFullyMaskedDrawDispatchesNoFragments) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GLboolean{GL_FALSE},
                                                         GLboolean{GL_FALSE}, GLboolean{GL_FALSE},
                                                         GLboolean{GL_FALSE});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    Gl<void()>("glFlush");
    const simk_batch* batch = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    const BatchCommand* windower = decoded.Find("windower");
    ASSERT_NE(windower, nullptr);
    EXPECT_EQ(windower->Field(1, 29, 1), 0u);
}

}  // namespace
