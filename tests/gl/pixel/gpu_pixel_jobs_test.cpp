// The GPU pixel jobs on the simulated GPU: the uber shader's compiled
// kernel runs the bodies its constant block selects, and glDrawPixels on the
// GPU paths leaves the pixels the software path leaves for the same state.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "dri/settings.h"
#include "gl/core/clear_entry_points.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/core/sync_objects.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/hw_pixel_transfer.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/hardware_jobs.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/pixel/paths/temporary_surface.h"
#include "gl/pixel/paths/uber_shader_parameters.h"
#include "gl/pixel/pixel_commands.h"
#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/viewports.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "gl/texture/texture_sub_image_entry_points.h"
#include "hw/batch_buffer.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "os/surface_layout.h"
#include "tests/hw/hw_fixture.h"

namespace {

class GpuPixelJobsTest : public HwTest {
  protected:
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
    }
    const OsBuffer* Buffer(int slot) {
        return ContextDrawFramebuffer(context_)->attachments[slot]->surface->GetOsBuffer();
    }
    // The simulated GPU keeps surfaces in linear order.
    void Fill(const OsBuffer* buffer, const std::vector<uint32_t>& words) {
        std::vector<uint32_t> rows(buffer->pitch / 4 * 32, 0);
        for (size_t i = 0; i < words.size(); ++i) rows[i] = words[i];
        ASSERT_EQ(simk_bo_write(fd_, buffer->bo->handle, 0, rows.data(), 4 * rows.size()), 0);
    }
    std::vector<uint32_t> Row(const OsBuffer* buffer, size_t count) {
        std::vector<uint32_t> out(count);
        EXPECT_EQ(simk_bo_read(fd_, buffer->bo->handle, 0, out.data(), 4 * count), 0);
        return out;
    }
    // The primitives of the batches submitted while `call` runs (from a
    // finished GPU).
    template <class Call>
    size_t SubmittedPrimitives(Call call) {
        gl::glFinish();
        const size_t before = simk_batch_count(fd_);
        call();
        size_t primitives = 0;
        for (size_t b = before; b < simk_batch_count(fd_); ++b)
            primitives += Captured(b).Count("primitive");
        return primitives;
    }
    void ExpectBatchesEnded() {
        for (size_t b = 0; b < simk_batch_count(fd_); ++b)
            EXPECT_TRUE(simk_get_batch(fd_, b)->gpu_ended) << simk_get_batch(fd_, b)->gpu_fault;
    }
};

// GL's normalised packing: clamp to [0, 1], times 255, nearest.
uint32_t PackUnorm8(double v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// One selection per interface through the constant block: unpack 0,
// source arrangement 14, transfer 24 (none) or 25 (scale and bias), clamp
// 27, destination arrangement 29 (as is) or 35 (blue first), pack 42 (one
// 8-bit-per-channel word in the first of four 32-bit unsigned channels).
// Each selection changes the word, so the word tells which bodies ran.
TEST_F(GpuPixelJobsTest, TheKernelRunsTheBodiesItsConstantsSelect) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::array<uint8_t, 4> texels[] = {
        {0, 64, 128, 255}, {255, 255, 0, 1}, {17, 200, 99, 128}};
    std::vector<uint32_t> source;
    for (const auto& t : texels) {
        uint32_t w;
        std::memcpy(&w, t.data(), 4);
        source.push_back(w);
    }
    const float scale[4] = {0.5f, 2.0f, 1.0f, -1.0f};
    const float bias[4] = {0.25f, -0.5f, 0.1f, 1.0f};
    const struct {
        uint32_t transfer, arrangement;
    } cases[] = {{24, 29}, {25, 29}, {24, 35}, {25, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.transfer << " " << c.arrangement);
        ASSERT_NO_FATAL_FAILURE(Fill(Buffer(1), source));
        ASSERT_NO_FATAL_FAILURE(Fill(Buffer(0), {}));
        UberShaderParameters p{};
        const uint32_t selections[6] = {0, 14, c.transfer, 27, c.arrangement, 42};
        std::memcpy(p.selections, selections, sizeof(selections));
        std::memcpy(p.scale, scale, sizeof(scale));
        std::memcpy(p.bias, bias, sizeof(bias));
        for (int i = 0; i < 4; ++i) {
            p.destinationMaxima[i] = 255;
            p.destinationShifts[i] = 8 * i;
        }
        alignas(32) uint32_t block[kUberShaderConstantBlockWords];
        BindUberShaderParameters(context_, p, block);
        HwPixelTransfer t;
        t.context = context_;
        t.width = 3;
        t.height = 1;
        t.kernelClass = 3;
        t.uberConstants = block;
        const StagingSurface from{const_cast<OsBuffer*>(Buffer(1)), 0xC7};
        const StagingSurface to{const_cast<OsBuffer*>(Buffer(0)), 0x002};
        ASSERT_EQ(HwPixelTransfer::RunKernelPath(&t, from, to), 1);
        gl::glFlush();
        ExpectBatchesEnded();
        const std::vector<uint32_t> out = Row(Buffer(0), 16);
        for (size_t x = 0; x < 3; ++x) {
            uint32_t ch[4];
            for (int i = 0; i < 4; ++i) {
                const double v = texels[x][i] / 255.0;
                ch[i] = PackUnorm8(c.transfer == 25 ? v * scale[i] + bias[i] : v);
            }
            if (c.arrangement == 35) std::swap(ch[0], ch[2]);
            const uint32_t want = ch[0] | ch[1] << 8 | ch[2] << 16 | ch[3] << 24;
            for (int byte = 0; byte < 4; ++byte) {
                const int got = static_cast<int>(out[4 * x] >> 8 * byte & 0xFF);
                EXPECT_LE(std::abs(got - static_cast<int>(want >> 8 * byte & 0xFF)), 1)
                    << "pixel " << x << " byte " << byte << ": " << std::hex << out[4 * x]
                    << " want " << want;
            }
        }
        EXPECT_EQ(out[12], 0u);  // outside the rectangle
    }
}

// One glDrawPixels of 8 x 4 pixels into the 64 x 32 RGBA8 attachment 0
// cleared to zero: its pixels and the draws the batch holds before the
// flush.
struct DrawResult {
    std::vector<uint32_t> pixels;
    size_t primitives;
};

class DrawPixelsOnGpuTest : public GpuPixelJobsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        gl::glDrawBuffer(GL_COLOR_ATTACHMENT0);
        LoadDrawBuffersFromFramebuffer(context_);
        gl::glViewport(0, 0, 64, 32);
        Draw3();
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    }
    DrawResult DrawAt(float x, float y, GLenum format, GLenum type, const void* image) {
        const OsBuffer* target = Buffer(0);
        EXPECT_NO_FATAL_FAILURE(Fill(target, {}));
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = x;
        raster.position[1] = y;
        raster.position[2] = 0;
        Mark();
        gl::glDrawPixels(8, 4, format, type, image);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        DrawResult result{{}, Written().Count("primitive")};
        gl::glFlush();
        ExpectBatchesEnded();
        std::vector<uint32_t> all(target->pitch / 4 * 32);
        EXPECT_EQ(simk_bo_read(fd_, target->bo->handle, 0, all.data(), 4 * all.size()), 0);
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 64; ++column)
                result.pixels.push_back(all[size_t(row) * target->pitch / 4 + column]);
        return result;
    }
};

// The pixel of an 8 x 4 image at raster (rx, ry) whose zoomed square holds
// the centre of target pixel (x, y); false outside the image.
bool SourcePixel(int x, int y, int rx, int ry, int zoomX, int zoomY, int* column, int* row) {
    *column = (x - rx) / zoomX;
    *row = (y - ry) / zoomY;
    return x >= rx && y >= ry && *column < 8 && *row < 4;
}

// Compares the 64 x 32 target (rows of `pitch` words) with want(x, y),
// within 1 per channel; the first differences are reported.
template <class Want>
void ExpectPixels(const std::vector<uint32_t>& pixels, size_t pitch, Want want) {
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t got = pixels[size_t(y) * pitch + x], expected = want(x, y);
            for (int k = 0; k < 4; ++k) {
                if (std::abs(int(got >> 8 * k & 0xFF) - int(expected >> 8 * k & 0xFF)) > 1 &&
                    ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got
                                  << " want " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A float image's component made of a byte: below 0 and above 1 at the
// ends.
float FloatOf(uint32_t byte) {
    return static_cast<float>(byte) / 200.0f - 0.1f;
}

// GL's pixel transfer of one component: scale and bias, then with
// GL_MAP_COLOR the clamped value looks up entry round(c x (size - 1)).
double Transfer(double c, double scale, double bias, const std::vector<float>* map) {
    c = c * scale + bias;
    if (map == nullptr) return c;
    c = std::clamp(c, 0.0, 1.0);
    return (*map)[static_cast<size_t>(std::floor(c * double(map->size() - 1) + 0.5))];
}

// The GPU route on each of its paths, against GL's rules computed here: a
// plain copy (one draw), a reordering conversion (the Simple kernel, then
// the draw), scale and bias and colour maps (the uber shader, then the
// draw), zoom, and a rectangle clipped at the target's right and top edges.
TEST_F(DrawPixelsOnGpuTest, DrawsWithTransferZoomAndClipping) {
    std::vector<uint32_t> image;
    for (uint32_t i = 0; i < 32; ++i)
        image.push_back((i * 37 & 0xFF) | (255 - i * 5) << 8 | (i * 91 & 0xFF) << 16 |
                        (128 + i) << 24);
    // The same colours as floats, stretched past [0, 1].
    std::vector<float> floats;
    for (uint32_t word : image)
        for (int k = 0; k < 4; ++k) floats.push_back(FloatOf(word >> 8 * k & 0xFF));
    const std::vector<float> ramp = {0.0f, 0.25f, 0.75f, 1.0f};
    const std::vector<float> flat = {0.5f, 0.5f};
    const std::vector<float> zero = {0.0f};  // the initial map of one entry
    const double scale[4] = {0.5, 1, 1, -1};
    const double bias[4] = {0, 0.25, 0, 1};
    const struct {
        const char* what;
        GLenum format, type;
        int x, y, zoomX, zoomY;
        bool scaleBias, maps;
        size_t primitives;
    } cases[] = {
        {"plain", GL_RGBA, GL_UNSIGNED_BYTE, 10, 5, 1, 1, false, false, 1},
        {"reordered", GL_BGRA, GL_UNSIGNED_BYTE, 10, 5, 1, 1, false, false, 2},
        {"scale and bias", GL_RGBA, GL_UNSIGNED_BYTE, 3, 20, 1, 1, true, false, 2},
        {"colour maps", GL_RGBA, GL_UNSIGNED_BYTE, 3, 20, 1, 1, false, true, 2},
        {"zoomed", GL_RGBA, GL_UNSIGNED_BYTE, 20, 4, 2, 3, false, false, 1},
        {"clipped", GL_BGRA, GL_UNSIGNED_BYTE, 60, 30, 1, 1, true, false, 2},
        {"floats clamped", GL_RGBA, GL_FLOAT, 30, 2, 1, 2, false, false, 2},
        {"floats with scale and bias", GL_RGBA, GL_FLOAT, 30, 2, 1, 1, true, false, 2},
    };
    gl::glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, ramp.data());
    gl::glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, flat.data());
    const std::vector<float>* maps[4] = {&ramp, &zero, &flat, &zero};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelZoom(static_cast<float>(c.zoomX), static_cast<float>(c.zoomY));
        gl::glPixelTransferf(GL_RED_SCALE, c.scaleBias ? 0.5f : 1.0f);
        gl::glPixelTransferf(GL_GREEN_BIAS, c.scaleBias ? 0.25f : 0.0f);
        gl::glPixelTransferf(GL_ALPHA_SCALE, c.scaleBias ? -1.0f : 1.0f);
        gl::glPixelTransferf(GL_ALPHA_BIAS, c.scaleBias ? 1.0f : 0.0f);
        gl::glPixelTransferi(GL_MAP_COLOR, c.maps ? GL_TRUE : GL_FALSE);
        const bool floatImage = c.type == GL_FLOAT;
        const DrawResult gpu =
            DrawAt(static_cast<float>(c.x), static_cast<float>(c.y), c.format, c.type,
                   floatImage ? static_cast<const void*>(floats.data()) : image.data());
        EXPECT_EQ(gpu.primitives, c.primitives);
        ExpectPixels(gpu.pixels, 64, [&](int x, int y) {
            int column, row;
            if (!SourcePixel(x, y, c.x, c.y, c.zoomX, c.zoomY, &column, &row)) return 0u;
            uint32_t bytes[4], want = 0;
            for (int k = 0; k < 4; ++k) bytes[k] = image[size_t(row) * 8 + column] >> 8 * k & 0xFF;
            if (c.format == GL_BGRA) std::swap(bytes[0], bytes[2]);
            for (int k = 0; k < 4; ++k) {
                const double v = Transfer(floatImage ? FloatOf(bytes[k]) : bytes[k] / 255.0,
                                          c.scaleBias ? scale[k] : 1, c.scaleBias ? bias[k] : 0,
                                          c.maps ? maps[k] : nullptr);
                want |= PackUnorm8(v) << 8 * k;
            }
            return want;
        });
    }
}

// Client layouts the GPU has no view of are converted on the CPU into the
// temporary (transfer stages included), which one draw places at the raster
// position, zoomed: each against GL's conversion computed here.
TEST_F(DrawPixelsOnGpuTest, LayoutsWithoutAViewAreConvertedIntoTheTemporary) {
    static constexpr float kIndexMaps[4][4] = {{0.0f, 0.25f, 0.5f, 1.0f},
                                               {1.0f, 0.0f, 0.75f, 0.125f},
                                               {0.5f, 0.5f, 0.0f, 1.0f},
                                               {1.0f, 0.2f, 0.4f, 0.6f}};
    std::vector<uint8_t> bytes(8 * 4 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 29 + 3);
    std::vector<uint16_t> shorts(8 * 4 * 4);
    for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = uint16_t(i * 4099 + 17);
    std::vector<float> floats(8 * 4);
    for (size_t i = 0; i < floats.size(); ++i) floats[i] = float(i) / 20.0f - 0.3f;
    // Pixel p's components in [0, 1] (red, green, blue, alpha).
    using Want = std::function<std::array<double, 4>(size_t)>;
    const struct {
        const char* what;
        GLenum format, type;
        const void* image;
        int zoom;
        bool redScale;  // GL_RED_SCALE 2, GL_RED_BIAS -0.25
        Want want;
    } cases[] = {
        {"RGB bytes", GL_RGB, GL_UNSIGNED_BYTE, bytes.data(), 1, false,
         [&](size_t p) {
             return std::array<double, 4>{bytes[3 * p] / 255.0, bytes[3 * p + 1] / 255.0,
                                          bytes[3 * p + 2] / 255.0, 1.0};
         }},
        {"luminance-alpha bytes, zoomed", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, bytes.data(), 2,
         false,
         [&](size_t p) {
             const double l = bytes[2 * p] / 255.0;
             return std::array<double, 4>{l, l, l, bytes[2 * p + 1] / 255.0};
         }},
        {"5-6-5", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, shorts.data(), 1, false,
         [&](size_t p) {
             const uint16_t v = shorts[p];
             return std::array<double, 4>{(v >> 11) / 31.0, (v >> 5 & 63) / 63.0, (v & 31) / 31.0,
                                          1.0};
         }},
        {"RGBA shorts", GL_RGBA, GL_UNSIGNED_SHORT, shorts.data(), 1, false,
         [&](size_t p) {
             std::array<double, 4> c{};
             for (int k = 0; k < 4; ++k) c[size_t(k)] = shorts[4 * p + size_t(k)] / 65535.0;
             return c;
         }},
        {"red floats, scaled and biased", GL_RED, GL_FLOAT, floats.data(), 1, true,
         [&](size_t p) {
             return std::array<double, 4>{floats[p] * 2.0 - 0.25, 0.0, 0.0, 1.0};
         }},
        // Each index through the four index-to-RGBA maps of four entries:
        // entry index & 3.
        {"colour indices", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, bytes.data(), 1, false,
         [&](size_t p) {
             std::array<double, 4> c{};
             for (int k = 0; k < 4; ++k) c[size_t(k)] = kIndexMaps[k][bytes[p] & 3];
             return c;
         }},
    };
    const GLenum indexMaps[4] = {GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B,
                                 GL_PIXEL_MAP_I_TO_A};
    for (int k = 0; k < 4; ++k) gl::glPixelMapfv(indexMaps[k], 4, kIndexMaps[k]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelZoom(static_cast<float>(c.zoom), static_cast<float>(c.zoom));
        gl::glPixelTransferf(GL_RED_SCALE, c.redScale ? 2.0f : 1.0f);
        gl::glPixelTransferf(GL_RED_BIAS, c.redScale ? -0.25f : 0.0f);
        gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const DrawResult gpu = DrawAt(5, 6, c.format, c.type, c.image);
        // The conversion draws nothing: one rectangle at the raster position.
        EXPECT_EQ(gpu.primitives, 1u);
        ExpectPixels(gpu.pixels, 64, [&](int x, int y) {
            int column, row;
            if (!SourcePixel(x, y, 5, 6, c.zoom, c.zoom, &column, &row)) return 0u;
            const std::array<double, 4> v = c.want(size_t(row) * 8 + size_t(column));
            uint32_t want = 0;
            for (int k = 0; k < 4; ++k) want |= PackUnorm8(v[size_t(k)]) << 8 * k;
            return want;
        });
    }
    gl::glPixelZoom(1, 1);
    gl::glPixelTransferf(GL_RED_SCALE, 1);
    gl::glPixelTransferf(GL_RED_BIAS, 0);
}

// The client rows come through the unpack store (row length, skipped
// pixels and rows) on the copy and the staged paths; a raster position out
// of range draws nothing, a zoom out of range what GL's zoomed pixels
// cover.
TEST_F(DrawPixelsOnGpuTest, UnpackStoreAndPositionsOutOfRange) {
    std::vector<uint32_t> image(10 * 6);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000u | i * 0x010203u;
    gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 10);
    gl::glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    for (GLenum format : {GL_RGBA, GL_BGRA}) {
        SCOPED_TRACE(format);
        const DrawResult gpu = DrawAt(4, 3, format, GL_UNSIGNED_BYTE, image.data());
        EXPECT_EQ(gpu.primitives, format == GL_RGBA ? 1u : 2u);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 3 && y < 7;
                uint32_t want = inside ? image[size_t(y - 3 + 2) * 10 + (x - 4 + 1)] : 0;
                if (inside && format == GL_BGRA)
                    want = (want & 0xFF00FF00u) | (want >> 16 & 0xFF) | (want & 0xFF) << 16;
                ASSERT_EQ(gpu.pixels[size_t(y) * 64 + x], want) << x << ", " << y;
            }
        }
    }
    gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl::glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    // Far positions land outside the buffer; a zoom of 1e38 makes the first
    // pixel cover everything from the raster position up and to the right
    // (GL's zoomed pixel [x + zoom * i, x + zoom * (i + 1)) for i = 0).
    const struct {
        float x, zoom;
        bool coversFromRasterPosition;
    } far[] = {{1e30f, 1, false},
               {4, 1e38f, true},
               {std::numeric_limits<float>::infinity(), 1, false}};
    for (const auto& c : far) {
        SCOPED_TRACE(c.x);
        gl::glPixelZoom(c.zoom, c.zoom);
        const DrawResult gpu = DrawAt(c.x, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool covered = c.coversFromRasterPosition && x >= 4 && y >= 3;
                const uint32_t want = covered ? image[0] : 0;
                if (gpu.pixels[size_t(y) * 64 + x] != want && ++wrong <= 3)
                    ADD_FAILURE() << x << ", " << y << ": " << std::hex
                                  << gpu.pixels[size_t(y) * 64 + x] << " want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelZoom(1, 1);
}

// glCopyPixels from attachment 1 to the raster position in attachment 0:
// the colour job reads the rectangle into a temporary (plainly, or through
// the uber shader with scale and bias or colour maps) and draws it (two
// draws). Pixels against GL's rules computed here.
TEST_F(DrawPixelsOnGpuTest, CopyPixelsWithTransferRunsTheColourJob) {
    ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
    gl::glReadBuffer(GL_COLOR_ATTACHMENT1);
    auto texel = [](int x, int y) {
        return uint32_t(x * 4) | uint32_t(y * 8) << 8 | uint32_t((x ^ y) * 5) << 16 | 200u << 24;
    };
    std::vector<uint32_t> source;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) source.push_back(texel(x, y));
    // Green inverted through a map of 256 entries: every source value looks
    // up an entry of its own.
    std::vector<float> inverse;
    for (int i = 0; i < 256; ++i) inverse.push_back(1.0f - static_cast<float>(i) / 255.0f);
    const std::vector<float> zero = {0.0f};
    gl::glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 256, inverse.data());
    const struct {
        const char* what;
        bool scaleBias, maps;
        int zoom;
        size_t primitives;
    } cases[] = {
        {"plain", false, false, 1, 2},
        {"scale and bias", true, false, 1, 2},
        {"colour maps, zoomed", false, true, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelZoom(static_cast<float>(c.zoom), static_cast<float>(c.zoom));
        gl::glPixelTransferf(GL_RED_SCALE, c.scaleBias ? 2.0f : 1.0f);
        gl::glPixelTransferf(GL_BLUE_BIAS, c.scaleBias ? -0.25f : 0.0f);
        gl::glPixelTransferi(GL_MAP_COLOR, c.maps ? GL_TRUE : GL_FALSE);
        ASSERT_NO_FATAL_FAILURE(Fill(Buffer(1), source));
        ASSERT_NO_FATAL_FAILURE(Fill(Buffer(0), {}));
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = 30;
        raster.position[1] = 10;
        raster.position[2] = 0;
        Mark();
        gl::glCopyPixels(4, 2, 8, 4, GL_COLOR);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Written().Count("primitive"), c.primitives);
        gl::glFlush();
        ExpectBatchesEnded();
        const std::vector<uint32_t> out = Row(Buffer(0), Buffer(0)->pitch / 4 * 32);
        const double scale[4] = {c.scaleBias ? 2.0 : 1.0, 1, 1, 1};
        const double bias[4] = {0, 0, c.scaleBias ? -0.25 : 0, 0};
        const std::vector<float>* maps[4] = {&zero, &inverse, &zero, &zero};
        ExpectPixels(out, Buffer(0)->pitch / 4, [&](int x, int y) {
            int column, row;
            if (!SourcePixel(x, y, 30, 10, c.zoom, c.zoom, &column, &row)) return 0u;
            const uint32_t word = texel(4 + column, 2 + row);
            uint32_t want = 0;
            for (int k = 0; k < 4; ++k)
                want |= PackUnorm8(Transfer((word >> 8 * k & 0xFF) / 255.0, scale[k], bias[k],
                                            c.maps ? maps[k] : nullptr))
                        << 8 * k;
            return want;
        });
    }
}

// glReadPixels of attachment 0 on the GPU paths, against GL's rules: the
// Simple kernel reorders into BGRA bytes and converts into floats, the uber
// shader applies scale and bias; a rectangle past the right edge reads its
// inside part into the client rows under the pack store and leaves the
// rest of the client memory as it was.
TEST_F(DrawPixelsOnGpuTest, ReadPixelsThroughTheColourJob) {
    auto texel = [](int x, int y) {
        return uint32_t(x * 4) | uint32_t(y * 8) << 8 | uint32_t((x ^ y) * 5) << 16 |
               uint32_t(100 + x) << 24;
    };
    std::vector<uint32_t> surface;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) surface.push_back(texel(x, y));
    const struct {
        const char* what;
        GLenum format, type;
        int x, y;
        bool scaleBias;
    } cases[] = {
        {"reordered", GL_BGRA, GL_UNSIGNED_BYTE, 3, 5, false},
        {"floats", GL_RGBA, GL_FLOAT, 3, 5, false},
        {"scale and bias", GL_RGBA, GL_UNSIGNED_BYTE, 3, 5, true},
        {"clipped at the right edge", GL_BGRA, GL_UNSIGNED_BYTE, 60, 28, true},
    };
    gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelTransferf(GL_GREEN_SCALE, c.scaleBias ? 0.5f : 1.0f);
        gl::glPixelTransferf(GL_ALPHA_BIAS, c.scaleBias ? -0.125f : 0.0f);
        ASSERT_NO_FATAL_FAILURE(Fill(Buffer(0), surface));
        const bool floats = c.type == GL_FLOAT;
        // 8 x 4 pixels into rows of 10, four channels of 1 or 4 bytes.
        std::vector<uint8_t> client(10 * 4 * 4 * (floats ? 4 : 1), 0xEE);
        const size_t before = simk_batch_count(fd_);
        gl::glReadPixels(c.x, c.y, 8, 4, c.format, c.type, client.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_GT(simk_batch_count(fd_), before);
        const simk_batch* last = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        EXPECT_GE(DecodeBatch(last->bytes, last->batch_len).Count("primitive"), 1u);
        ExpectBatchesEnded();
        int wrong = 0;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 10; ++column) {
                const bool read = column < 8 && c.x + column < 64;
                for (int k = 0; k < 4; ++k) {
                    // Client channel k holds GL channel k, or its BGRA twin.
                    const int channel = c.format == GL_BGRA && k != 1 && k != 3 ? 2 - k : k;
                    const double v = (texel(c.x + column, c.y + row) >> 8 * channel & 0xFF) / 255.0;
                    const double t = channel == 1 && c.scaleBias   ? v * 0.5
                                     : channel == 3 && c.scaleBias ? v - 0.125
                                                                   : v;
                    const size_t at = (size_t(row) * 10 + column) * 4 + k;
                    if (floats) {
                        float got;
                        std::memcpy(&got, &client[at * 4], 4);
                        const bool ok =
                            read ? std::fabs(got - t) < 1e-6
                                 : std::memcmp(&client[at * 4], "\xEE\xEE\xEE\xEE", 4) == 0;
                        if (!ok && ++wrong <= 4)
                            ADD_FAILURE() << column << ", " << row << " channel " << k << ": "
                                          << got << " want " << t;
                    } else {
                        const int want = read ? static_cast<int>(PackUnorm8(t)) : 0xEE;
                        if (std::abs(client[at] - want) > (read ? 1 : 0) && ++wrong <= 4)
                            ADD_FAILURE() << column << ", " << row << " channel " << k << ": "
                                          << int(client[at]) << " want " << want;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// glTexSubImage2D of an 8 x 4 image into a 16 x 8 RGBA8 texture whose
// level lives in its storage: a reordering and a float conversion run the
// Simple kernel, scale and bias the uber shader, each one draw into the
// level at its offset; the texels against GL's rules, the rest of the level
// unchanged.
TEST_F(GpuPixelJobsTest, TexSubImageConvertsIntoTheLevelOnTheGpu) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    auto old = [](int x, int y) { return 0x80000000u | uint32_t(x) << 4 | uint32_t(y) << 12; };
    std::vector<uint32_t> level;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) level.push_back(old(x, y));
    std::vector<uint32_t> image;
    for (uint32_t i = 0; i < 32; ++i)
        image.push_back((i * 29 & 0xFF) | (250 - i * 7) << 8 | (i * 83 & 0xFF) << 16 |
                        (64 + i * 5) << 24);
    std::vector<float> floats;
    for (uint32_t word : image)
        for (int k = 0; k < 4; ++k) floats.push_back(FloatOf(word >> 8 * k & 0xFF));
    const double scale[4] = {0.5, 1, 2, 1};
    const double bias[4] = {0, 0.25, 0, -0.125};
    const struct {
        const char* what;
        GLenum format, type;
        bool scaleBias;
    } cases[] = {
        {"reordered", GL_BGRA, GL_UNSIGNED_BYTE, false},
        {"scale and bias", GL_RGBA, GL_UNSIGNED_BYTE, true},
        {"floats clamped", GL_RGBA, GL_FLOAT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         level.data());
        TextureObject* texture = BoundTexture(context_, 0, 1);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x1));
        const TextureImage* level0 = GetTextureImage(texture, 0, 0);
        ASSERT_EQ(level0->currentImage, &level0->gpuImage);
        gl::glPixelTransferf(GL_RED_SCALE, c.scaleBias ? 0.5f : 1.0f);
        gl::glPixelTransferf(GL_GREEN_BIAS, c.scaleBias ? 0.25f : 0.0f);
        gl::glPixelTransferf(GL_BLUE_SCALE, c.scaleBias ? 2.0f : 1.0f);
        gl::glPixelTransferf(GL_ALPHA_BIAS, c.scaleBias ? -0.125f : 0.0f);
        const bool floatImage = c.type == GL_FLOAT;
        Mark();
        gl::glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 2, 8, 4, c.format, c.type,
                            floatImage ? static_cast<const void*>(floats.data()) : image.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Written().Count("primitive"), 1u);
        gl::glFlush();
        ExpectBatchesEnded();
        gl::glPixelTransferf(GL_RED_SCALE, 1.0f);
        gl::glPixelTransferf(GL_GREEN_BIAS, 0.0f);
        gl::glPixelTransferf(GL_BLUE_SCALE, 1.0f);
        gl::glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
        std::vector<uint32_t> got(16 * 8, 0);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                uint32_t want = old(x, y);
                if (x >= 3 && x < 11 && y >= 2 && y < 6) {
                    uint32_t bytes[4];
                    for (int k = 0; k < 4; ++k)
                        bytes[k] = image[size_t(y - 2) * 8 + (x - 3)] >> 8 * k & 0xFF;
                    if (c.format == GL_BGRA) std::swap(bytes[0], bytes[2]);
                    want = 0;
                    for (int k = 0; k < 4; ++k) {
                        const double v = floatImage ? FloatOf(bytes[k]) : bytes[k] / 255.0;
                        want |= PackUnorm8(c.scaleBias ? v * scale[k] + bias[k] : v) << 8 * k;
                    }
                }
                const uint32_t texel = got[size_t(y) * 16 + x];
                for (int k = 0; k < 4; ++k)
                    if (std::abs(int(texel >> 8 * k & 0xFF) - int(want >> 8 * k & 0xFF)) > 1 &&
                        ++wrong <= 4)
                        ADD_FAILURE() << "texel " << x << ", " << y << ": " << std::hex << texel
                                      << " want " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
        gl::glDeleteTextures(1, &name);
    }
}

// 32-bit integer depth words uploaded into a 24-bit depth level in its
// storage run the depth job on the GPU, scaled as GL converts them (signed
// words: negative ones to 0), not saturated to 1.
TEST_F(GpuPixelJobsTest, IntegerDepthWordsUploadOnTheGpu) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    constexpr int kW = 16, kH = 8;
    const double max = std::ldexp(1.0, 24) - 1.0;
    for (GLenum type : {GLenum{GL_UNSIGNED_INT}, GLenum{GL_INT}}) {
        SCOPED_TRACE(type);
        std::vector<uint32_t> words(kW * kH);
        std::vector<double> want(kW * kH);
        for (int i = 0; i < kW * kH; ++i) {
            const uint32_t v = 0x01234567u * static_cast<uint32_t>(i + 1) + 0x89ABCDEFu;
            words[i] = v;
            const double s = static_cast<int32_t>(v) / 2147483647.0;
            want[i] = type == GL_UNSIGNED_INT ? v / 4294967295.0 : std::clamp(s, 0.0, 1.0);
        }
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kW, kH, 0, GL_DEPTH_COMPONENT,
                         GL_FLOAT, nullptr);
        TextureObject* texture = BoundTexture(context_, 0, 1);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x1));
        TextureImage* level0 = GetTextureImage(texture, 0, 0);
        TexImgOperation job(context_, 0, 0, 0, kW, kH, 1, kFormatDepthComponent,
                            type == GL_INT ? kTypeInt : kTypeUnsignedInt,
                            reinterpret_cast<uintptr_t>(words.data()), 0, -1, texture, level0);
        ASSERT_EQ(job.WhichPxFuncToCall(), kPathDepthStencil);
        EXPECT_GE(SubmittedPrimitives([&] {
                      EXPECT_TRUE(UploadTextureLayerOnGpu(&job, words.data(), 0, 0));
                      gl::glFinish();
                  }),
                  1u);
        ExpectBatchesEnded();
        std::vector<float> got(kW * kH, -1.0f);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, got.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (int i = 0; i < kW * kH; ++i)
            if (std::fabs(got[i] - want[i]) > 1.0 / max && ++wrong <= 4)
                ADD_FAILURE() << i << ": " << got[i] << " want " << want[i];
        EXPECT_EQ(wrong, 0);
        gl::glDeleteTextures(1, &name);
    }
}

// glGetTexImage of a 16 x 8 RGBA8 texture whose level lives in its storage,
// into rows of 20 pixels: a reordering and a float conversion run the
// Simple kernel (one draw); luminance (red, as glGetTexImage takes it),
// whose client layout the device has no view of, is read on the CPU. Pixel
// transfer does not apply. The client rows against GL's rules, the padding
// past each row untouched.
TEST_F(GpuPixelJobsTest, GetTexImageConvertsTheLevelOnTheGpu) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    auto texel = [](int x, int y) {
        return uint32_t(x * 13) | uint32_t(255 - y * 9) << 8 | uint32_t((x ^ y) * 7) << 16 |
               uint32_t(90 + x + y) << 24;
    };
    std::vector<uint32_t> level;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) level.push_back(texel(x, y));
    GLuint name = 0;
    gl::glGenTextures(1, &name);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    TextureObject* texture = BoundTexture(context_, 0, 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x1));
    const TextureImage* level0 = GetTextureImage(texture, 0, 0);
    ASSERT_EQ(level0->currentImage, &level0->gpuImage);
    const struct {
        const char* what;
        GLenum format, type;
        int channels;
        bool gpu;
    } cases[] = {
        {"reordered", GL_BGRA, GL_UNSIGNED_BYTE, 4, true},
        {"floats", GL_RGBA, GL_FLOAT, 4, true},
        {"luminance", GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, false},
    };
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 20);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::glPixelTransferf(GL_RED_BIAS, 0.25f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool floats = c.type == GL_FLOAT;
        const size_t bytes = floats ? 4 : 1;
        std::vector<uint8_t> client(20 * 8 * c.channels * bytes, 0xEE);
        const size_t before = simk_batch_count(fd_);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, c.format, c.type, client.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        if (c.gpu) {
            ASSERT_GT(simk_batch_count(fd_), before);
            const simk_batch* last = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
            EXPECT_EQ(DecodeBatch(last->bytes, last->batch_len).Count("primitive"), 1u);
            ExpectBatchesEnded();
        } else {
            EXPECT_EQ(simk_batch_count(fd_), before);
        }
        int wrong = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 20; ++x) {
                for (int k = 0; k < c.channels; ++k) {
                    const size_t at = ((size_t(y) * 20 + x) * c.channels + k) * bytes;
                    if (x >= 16) {
                        if (client[at] != 0xEE && ++wrong <= 4)
                            ADD_FAILURE() << "padding " << x << ", " << y << " written";
                        continue;
                    }
                    const int channel = c.format == GL_BGRA && k != 1 && k != 3 ? 2 - k : k;
                    const double v = (texel(x, y) >> 8 * channel & 0xFF) / 255.0;
                    if (floats) {
                        float got;
                        std::memcpy(&got, &client[at], 4);
                        if (!(std::fabs(got - v) < 1e-6) && ++wrong <= 4)
                            ADD_FAILURE() << x << ", " << y << " channel " << k << ": " << got
                                          << " want " << v;
                    } else if (std::abs(client[at] - static_cast<int>(PackUnorm8(v))) > 1 &&
                               ++wrong <= 4) {
                        ADD_FAILURE() << x << ", " << y << " channel " << k << ": "
                                      << int(client[at]) << " want " << PackUnorm8(v);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelTransferf(GL_RED_BIAS, 0.0f);
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::glDeleteTextures(1, &name);
}

// The depth draw job (path 5) of an 8 x 4 GL_FLOAT depth image into a
// 64 x 32 depth buffer cleared to 0.25, with no colour buffer drawn and the
// depth test passing every fragment. The job is made as glDrawPixels makes
// it.
class DepthDrawJobTest : public GpuPixelJobsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        ASSERT_NO_FATAL_FAILURE(Bind(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT));
        gl::glDrawBuffer(GL_NONE);
        LoadDrawBuffersFromFramebuffer(context_);
        gl::glViewport(0, 0, 64, 32);
        gl::glEnable(GL_DEPTH_TEST);
        gl::glDepthFunc(GL_ALWAYS);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    }
    FramebufferAttachment* Depth() {
        return ContextDrawFramebuffer(context_)->attachments[kDepthSlot];
    }
    // Clears, runs the job at raster (x, y) with the fragment kind; whether
    // it ran, the primitives it wrote and the depth words in GL row order.
    bool DrawAt(float x, float y, const float* image, int32_t fragmentKind, size_t* primitives,
                std::vector<uint32_t>* words) {
        gl::glClearDepth(0.25);
        gl::glClear(GL_DEPTH_BUFFER_BIT);
        gl::glFinish();
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = x;
        raster.position[1] = y;
        raster.position[2] = 0;
        context_->pixelStore.current = &context_->pixelStore.unpack;
        DrawPxOperation job(context_, 0, 0, 8, 4, kFormatDepthComponent, kTypeFloat,
                            reinterpret_cast<uintptr_t>(image), AttachmentFormatToken(Depth()),
                            Depth());
        EXPECT_EQ(job.WhichPxFuncToCall(), kPathDepthStencil);
        Mark();
        const bool ran = DrawDepthStencilPixelsOnGpu(&job, image, fragmentKind);
        context_->pixelStore.current = nullptr;
        *primitives = Written().Count("primitive");
        gl::glFinish();
        ExpectBatchesEnded();
        const OsBuffer* depth = Depth()->surface->GetOsBuffer();
        std::vector<uint32_t> all(depth->pitch / 4 * 32);
        EXPECT_EQ(simk_bo_read(fd_, depth->bo->handle, 0, all.data(), 4 * all.size()), 0);
        words->clear();
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 64; ++column)
                words->push_back(all[size_t(row) * depth->pitch / 4 + column]);
        return ran;
    }
};

// GL's depth of a fragment from a client value: scaled, biased, clamped to
// [0, 1], then the nearest 24-bit fixed-point value.
uint32_t Depth24(double value, double scale, double bias) {
    return static_cast<uint32_t>(
        std::lround(std::clamp(value * scale + bias, 0.0, 1.0) * 16777215));
}

// The kernel writes the depth words (the bits above them untouched) where
// GL puts the fragments: pixel (x, y) takes image column x - x0 and row
// y - y0, x0 and y0 the first pixel centres at or right of and above the
// raster position; the rest keep the cleared depth. Depth scale and bias,
// values outside [0, 1] that clamp, and an image running past the
// buffer's right and top edges. A job of another fragment kind (fragments
// that are tested or reach a colour buffer) declines and draws nothing.
TEST_F(DepthDrawJobTest, WritesScaledClampedDepthAtTheRasterPosition) {
    std::vector<float> floats;
    for (int i = 0; i < 32; ++i) floats.push_back(static_cast<float>(i) / 20.0f - 0.3f);
    const struct {
        const char* what;
        float x, y;
        double scale, bias;
        int32_t fragmentKind;
    } cases[] = {
        {"plain", 10.3f, 5.7f, 1, 0, 0},
        {"scaled and biased", 3.5f, 20.0f, 0.5, 0.3, 0},
        {"at the origin", 0.0f, 0.0f, 1, 0, 0},
        {"doubled and lowered, clipped", 59.6f, 27.4f, 2, -0.5, 0},
        {"tested fragments", 10.0f, 5.0f, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelTransferf(GL_DEPTH_SCALE, static_cast<float>(c.scale));
        gl::glPixelTransferf(GL_DEPTH_BIAS, static_cast<float>(c.bias));
        std::vector<uint32_t> words;
        size_t primitives = 0;
        const bool gpu = c.fragmentKind == 0;
        EXPECT_EQ(DrawAt(c.x, c.y, floats.data(), c.fragmentKind, &primitives, &words), gpu);
        // The renderbuffer has hierarchical depth, cleared through it: the
        // depth buffer is resolved (one depth-resolve rectangle) before the
        // kernel's rectangle writes into it.
        EXPECT_EQ(primitives, gpu ? 2u : 0u);
        const uint32_t high = words[63] >> 24;  // (63, 0) lies outside every image
        const int x0 = static_cast<int>(std::ceil(c.x - 0.5));
        const int y0 = static_cast<int>(std::ceil(c.y - 0.5));
        int wrong = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                const int column = x - x0, row = y - y0;
                uint32_t want = Depth24(0.25, 1, 0);
                if (gpu && column >= 0 && column < 8 && row >= 0 && row < 4)
                    want = Depth24(floats[size_t(row) * 8 + size_t(column)], c.scale, c.bias);
                const uint32_t got = words[size_t(y) * 64 + x];
                const bool ok =
                    (got >> 24) == high && std::abs(int64_t(got & 0xFFFFFF) - int64_t(want)) <= 1;
                if (!ok && ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got
                                  << " want depth " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// glDrawPixels of depth through GL into the depth buffer of a
// GL_DEPTH24_STENCIL8 renderbuffer (a 24-bit depth buffer beside an 8-bit
// stencil buffer), with the depth test passing every fragment and no colour
// buffer drawn: once on the GPU, once with the GPU paths disabled, where the
// CPU maps the buffers and draws. Stencil images go to the stencil buffer.
struct DepthStencilWords {
    std::vector<uint32_t> depth;   // 64 x 32 words in GL row order
    std::vector<uint8_t> stencil;  // 64 x 32 values
    size_t primitives;
};

class DepthDrawThroughGlTest : public GpuPixelJobsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        HoldDrawable();
        ASSERT_NO_FATAL_FAILURE(Bind(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT));
        gl::glDrawBuffer(GL_NONE);
        LoadDrawBuffersFromFramebuffer(context_);
        gl::glViewport(0, 0, 64, 32);
        gl::glEnable(GL_DEPTH_TEST);
        gl::glDepthFunc(GL_ALWAYS);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        GpuPixelJobsTest::TearDown();
    }
    const OsBuffer* Slot(int slot) {
        return ContextDrawFramebuffer(context_)->attachments[slot]->surface->GetOsBuffer();
    }
    template <class T>
    std::vector<T> Read(const OsBuffer* buffer) {
        std::vector<T> all(buffer->pitch / sizeof(T) * 32), out;
        EXPECT_EQ(simk_bo_read(fd_, buffer->bo->handle, 0, all.data(), sizeof(T) * all.size()), 0);
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 64; ++column)
                out.push_back(all[size_t(row) * buffer->pitch / sizeof(T) + column]);
        return out;
    }
    // The stencil buffer's 64 x 32 values. It lies in the stencil tile
    // layout: each 8 x 8 block of pixels in 16 bytes of four rows, pixel
    // (x, y) of a block at column 8 oy1 + 4 ox1 + 2 oy0 + ox0 and row
    // 2 oy2 + ox2 of its in-block offsets' bits, blocks 16 bytes and four
    // rows apart.
    std::vector<uint8_t> ReadStencil() {
        const OsBuffer* buffer = Slot(kStencilSlot);
        std::vector<uint8_t> out;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                const int ox = x % 8, oy = y % 8;
                const int u =
                    16 * (x / 8) + 8 * (oy / 2 % 2) + 4 * (ox / 2 % 2) + 2 * (oy % 2) + ox % 2;
                const int v = 4 * (y / 8) + 2 * (oy / 4) + ox / 4;
                uint8_t value = 0;
                EXPECT_EQ(simk_bo_read(fd_, buffer->bo->handle, uint64_t(v) * buffer->pitch + u,
                                       &value, 1),
                          0);
                out.push_back(value);
            }
        }
        return out;
    }
    // Clears depth to 0.25 and stencil to 0x5A, then draws the 8 x 4 image
    // at raster (x, y).
    DepthStencilWords DrawAt(bool gpu, float x, float y, GLenum format, GLenum type,
                             const void* image) {
        gl::glClearDepth(0.25);
        gl::glClearStencil(0x5A);
        gl::glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl::glFinish();
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = x;
        raster.position[1] = y;
        raster.position[2] = 0;
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, !gpu);
        Mark();
        gl::glDrawPixels(8, 4, format, type, image);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        const size_t primitives = Written().Count("primitive");
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        gl::glFinish();
        ExpectBatchesEnded();
        return {Read<uint32_t>(Slot(kDepthSlot)), ReadStencil(), primitives};
    }
};

// Both paths leave the depth GL computes (the client value normalised,
// scaled, biased, clamped, at the pixels whose centres the raster position
// covers) and every stencil value and unused depth bit as they were; float,
// unsigned int, int and unsigned short images.
TEST_F(DepthDrawThroughGlTest, GpuDrawMatchesTheCpuPath) {
    std::vector<float> floats;
    std::vector<uint32_t> uints;
    std::vector<int32_t> ints;
    std::vector<uint16_t> ushorts;
    for (int i = 0; i < 32; ++i) {
        floats.push_back(static_cast<float>(i) / 20.0f - 0.3f);
        uints.push_back(static_cast<uint32_t>(i) * 0x08000001u + 0x00ABCDEFu);
        // From -2^31 (below -1 as a signed normalised value) up to 2^31 - 1.
        ints.push_back(i == 31 ? INT32_MAX
                               : static_cast<int32_t>(int64_t{i} * 0x0AA00001 - 0x80000000LL));
        ushorts.push_back(static_cast<uint16_t>(i * 2111 + 5));
    }
    const struct {
        GLenum type;
        const void* image;
    } images[] = {
        {GL_FLOAT, floats.data()},
        {GL_UNSIGNED_INT, uints.data()},
        {GL_INT, ints.data()},
        {GL_UNSIGNED_SHORT, ushorts.data()},
    };
    // GL's depth value of image element i (signed normalised integers
    // clamped at -1).
    auto value = [&](GLenum type, size_t i) {
        return type == GL_FLOAT          ? double{floats[i]}
               : type == GL_UNSIGNED_INT ? uints[i] / 4294967295.0
               : type == GL_INT          ? std::max(ints[i] / 2147483647.0, -1.0)
                                         : ushorts[i] / 65535.0;
    };
    const struct {
        const char* what;
        float x, y;
        double scale, bias;
    } cases[] = {
        {"plain", 10.3f, 5.7f, 1, 0},
        {"scaled and biased", 3.5f, 20.0f, 0.5, 0.3},
        {"clipped at the corner", 59.6f, 27.4f, 2, -0.5},
    };
    for (const auto& image : images) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", type " << std::hex << image.type);
            gl::glPixelTransferf(GL_DEPTH_SCALE, static_cast<float>(c.scale));
            gl::glPixelTransferf(GL_DEPTH_BIAS, static_cast<float>(c.bias));
            const DepthStencilWords gpu =
                DrawAt(true, c.x, c.y, GL_DEPTH_COMPONENT, image.type, image.image);
            const DepthStencilWords cpu =
                DrawAt(false, c.x, c.y, GL_DEPTH_COMPONENT, image.type, image.image);
            // A depth resolve of the hierarchical depth, then the rectangle.
            // The CPU path draws only the copy of the stencil buffer it
            // mapped back into the buffer when it unmaps it.
            EXPECT_EQ(gpu.primitives, 2u);
            EXPECT_EQ(cpu.primitives, 1u);
            const uint32_t high = gpu.depth[63] >> 24;  // (63, 0) lies outside every image
            const int x0 = static_cast<int>(std::ceil(c.x - 0.5));
            const int y0 = static_cast<int>(std::ceil(c.y - 0.5));
            int wrong = 0;
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const size_t at = size_t(y) * 64 + x;
                    const int column = x - x0, row = y - y0;
                    uint32_t want = Depth24(0.25, 1, 0);
                    if (column >= 0 && column < 8 && row >= 0 && row < 4)
                        want = Depth24(value(image.type, size_t(row) * 8 + size_t(column)), c.scale,
                                       c.bias);
                    for (const DepthStencilWords* r : {&gpu, &cpu}) {
                        const uint32_t got = r->depth[at];
                        const bool ok = (got >> 24) == high &&
                                        std::abs(int64_t(got & 0xFFFFFF) - int64_t(want)) <= 1 &&
                                        r->stencil[at] == 0x5A;
                        if (!ok && ++wrong <= 4)
                            ADD_FAILURE() << (r == &gpu ? "gpu" : "cpu") << " pixel " << x << ", "
                                          << y << ": " << std::hex << got << " stencil "
                                          << int(r->stencil[at]) << " want depth " << want;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    gl::glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
    gl::glPixelTransferf(GL_DEPTH_BIAS, 0.0f);
}

// GL's stencil index of a stencil image value: shifted, offset and masked
// to the 8 stencil bits.
int StencilIndex(int value, int shift, int offset) {
    return ((shift >= 0 ? value << shift : value >> -shift) + offset) & 0xFF;
}

// The stencil values GL leaves in the 64 x 32 buffer after a clear to
// `cleared` and an 8 x 4 stencil image drawn at raster (x, y).
std::vector<uint8_t> ExpectedStencil(const std::vector<uint8_t>& image, float x, float y, int shift,
                                     int offset, int cleared) {
    const int x0 = static_cast<int>(std::ceil(x - 0.5));
    const int y0 = static_cast<int>(std::ceil(y - 0.5));
    std::vector<uint8_t> out(64 * 32, static_cast<uint8_t>(cleared));
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 8; ++column) {
            const int px = x0 + column, py = y0 + row;
            if (px < 0 || px >= 64 || py < 0 || py >= 32) continue;
            out[size_t(py) * 64 + px] = static_cast<uint8_t>(
                StencilIndex(image[size_t(row) * 8 + size_t(column)], shift, offset));
        }
    }
    return out;
}

// Stencil images write GL's index at the covered pixels into the stencil
// buffer itself and leave the depth buffer and the other stencil values as
// they were, on the GPU and on the CPU path alike.
TEST_F(DepthDrawThroughGlTest, GpuStencilDrawWritesTheIndexAtTheRasterPosition) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 3));
    const struct {
        const char* what;
        float x, y;
        int shift, offset;
    } cases[] = {
        {"plain", 10.3f, 5.7f, 0, 0},
        {"shifted left and offset", 3.5f, 20.0f, 1, 7},
        {"past column 32", 40.2f, 12.0f, 0, 0},
        {"shifted right, clipped at the corner", 59.6f, 27.4f, -2, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelTransferi(GL_INDEX_SHIFT, c.shift);
        gl::glPixelTransferi(GL_INDEX_OFFSET, c.offset);
        const DepthStencilWords gpu =
            DrawAt(true, c.x, c.y, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes.data());
        const DepthStencilWords cpu =
            DrawAt(false, c.x, c.y, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes.data());
        // A pending copy of the stencil buffer may be drawn before the job;
        // the CPU path draws only the copy of what it wrote back into the
        // buffer, when it unmaps it.
        EXPECT_GE(gpu.primitives, 1u);
        EXPECT_EQ(cpu.primitives, 1u);
        const std::vector<uint8_t> want = ExpectedStencil(bytes, c.x, c.y, c.shift, c.offset, 0x5A);
        int wrong = 0;
        for (const DepthStencilWords* r : {&gpu, &cpu}) {
            for (size_t at = 0; at < want.size(); ++at) {
                const bool ok =
                    r->stencil[at] == want[at] && (r->depth[at] & 0xFFFFFF) == Depth24(0.25, 1, 0);
                if (!ok && ++wrong <= 4)
                    ADD_FAILURE() << (r == &gpu ? "gpu" : "cpu") << " pixel " << at % 64 << ", "
                                  << at / 64 << ": stencil " << int(r->stencil[at]) << " want "
                                  << int(want[at]) << " depth " << std::hex << r->depth[at];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelTransferi(GL_INDEX_SHIFT, 0);
    gl::glPixelTransferi(GL_INDEX_OFFSET, 0);
}

// glReadPixels of the whole stencil buffer (64 columns, wider than one
// tile row of the CPU's copy) reads what GL left there: the cleared value
// and a stencil image drawn on the GPU or on the CPU path. A GPU draw after
// a CPU draw keeps the CPU's values outside its own rectangle.
TEST_F(DepthDrawThroughGlTest, StencilReadsSeeClearsAndDrawsOfBothPaths) {
    std::vector<uint8_t> bytes, others;
    for (int i = 0; i < 32; ++i) {
        bytes.push_back(static_cast<uint8_t>(i * 37 + 3));
        others.push_back(static_cast<uint8_t>(i * 11 + 129));
    }
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const auto readAll = [&] {
        std::vector<uint8_t> read(64 * 32, 0xEE);
        gl::glReadPixels(0, 0, 64, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, read.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        return read;
    };
    const auto expectEqual = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                const char* what) {
        int wrong = 0;
        for (size_t at = 0; at < want.size(); ++at)
            if (got[at] != want[at] && ++wrong <= 4)
                ADD_FAILURE() << what << " pixel " << at % 64 << ", " << at / 64 << ": "
                              << int(got[at]) << " want " << int(want[at]);
        EXPECT_EQ(wrong, 0) << what;
    };

    gl::glClearStencil(0xC3);
    gl::glClear(GL_STENCIL_BUFFER_BIT);
    expectEqual(readAll(), std::vector<uint8_t>(64 * 32, 0xC3), "cleared");

    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "gpu draw" : "cpu draw");
        const DepthStencilWords drawn =
            DrawAt(gpu, 36.4f, 9.5f, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes.data());
        const std::vector<uint8_t> want = ExpectedStencil(bytes, 36.4f, 9.5f, 0, 0, 0x5A);
        expectEqual(drawn.stencil, want, "buffer");
        expectEqual(readAll(), want, "read");
    }

    // The CPU's image (as left by the last round) and a GPU image beside it.
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
    RasterPositionState& raster = context_->glState.rasterPosition;
    raster.position[0] = 20.0f;
    raster.position[1] = 22.0f;
    gl::glDrawPixels(8, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, others.data());
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> want = ExpectedStencil(bytes, 36.4f, 9.5f, 0, 0, 0x5A);
    const std::vector<uint8_t> second = ExpectedStencil(others, 20.0f, 22.0f, 0, 0, 0x5A);
    for (size_t at = 0; at < want.size(); ++at)
        if (second[at] != 0x5A) want[at] = second[at];
    gl::glFinish();
    expectEqual(ReadStencil(), want, "buffer after both");
    expectEqual(readAll(), want, "read after both");
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// A stencil buffer in a tiled stencil layout is read and written by the
// CPU through its copy. A CPU draw of the whole buffer goes back into the
// buffer: the read after it, with every read resolving the buffer into the
// copy first, sees the image. (The simulated GPU stores the stencil layout
// pitch-linear, so only the CPU's writes, translated there and back, are
// compared.)
TEST_F(DepthDrawThroughGlTest, CpuStencilDrawsReachATiledBufferThroughItsCopy) {
    FramebufferAttachment* stencil = ContextDrawFramebuffer(context_)->attachments[kStencilSlot];
    OsBuffer* own = stencil->surface->GetOsBuffer();
    OsBuffer* tiled =
        OsDevice::CreateDrawableBuffer(own->device, nullptr, kAllocateStencil, 64, 32, 0, 0, 8, 1);
    ASSERT_NE(tiled, nullptr);
    ASSERT_NE(SurfaceLayout::GetTilingMode(tiled->layout), 3u);
    stencil->surface->SetOsBuffer(tiled);
    ASSERT_EQ(FramebufferAttachment::BuildSurfaceState(stencil, 0), 1);
    std::vector<uint8_t> image(64 * 32);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + i / 64);
    SetIntSetting(Setting::ZIV_forceResolve, 1);
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, true);
    RasterPositionState& raster = context_->glState.rasterPosition;
    raster.valid = 1;
    raster.position[0] = 0;
    raster.position[1] = 0;
    raster.position[2] = 0;
    gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::glDrawPixels(64, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, image.data());
    gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The read stays on the CPU path too (a GPU read would see the
    // simulated GPU's pitch-linear bytes).
    std::vector<uint8_t> read(64 * 32, 0xEE);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::glReadPixels(0, 0, 64, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, read.data());
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
    SetIntSetting(Setting::ZIV_forceResolve, 0);
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    int wrong = 0;
    for (size_t at = 0; at < image.size(); ++at)
        if (read[at] != image[at] && ++wrong <= 4)
            ADD_FAILURE() << "pixel " << at % 64 << ", " << at / 64 << ": " << int(read[at])
                          << " want " << int(image[at]);
    EXPECT_EQ(wrong, 0);
    gl::glFinish();
    ExpectBatchesEnded();
    stencil->surface->SetOsBuffer(own);
    FramebufferAttachment::BuildSurfaceState(stencil, 0);
    OsDevice::ReleaseBuffer(tiled->device, tiled);
}

// glReadPixels of depth into floats reads on the GPU what the CPU path
// reads: the depth buffer's values (written here by a depth draw) with the
// depth scale and bias, for a rectangle running past the buffer's edge
// (pixels outside it are not written).
TEST_F(DepthDrawThroughGlTest, GpuDepthReadMatchesTheCpuPath) {
    std::vector<float> floats;
    for (int i = 0; i < 32; ++i) floats.push_back(static_cast<float>(i) / 31.0f);
    DrawAt(true, 20.0f, 10.0f, GL_DEPTH_COMPONENT, GL_FLOAT, floats.data());
    const struct {
        const char* what;
        double scale, bias;
    } cases[] = {{"plain", 1, 0}, {"scaled and biased", 0.5, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelTransferf(GL_DEPTH_SCALE, static_cast<float>(c.scale));
        gl::glPixelTransferf(GL_DEPTH_BIAS, static_cast<float>(c.bias));
        std::vector<float> read[2];
        size_t primitives[2];
        for (int gpu = 0; gpu < 2; ++gpu) {
            read[gpu].assign(16 * 12, -7.0f);
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, gpu == 0);
            // Columns 18-33, rows 24-35: the top four rows lie past the buffer.
            // The GPU read is submitted before its rows are copied.
            primitives[gpu] = SubmittedPrimitives([&] {
                gl::glReadPixels(18, 24, 16, 12, GL_DEPTH_COMPONENT, GL_FLOAT, read[gpu].data());
            });
            EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        }
        EXPECT_EQ(primitives[0], 0u);
        EXPECT_GE(primitives[1], 1u);
        int wrong = 0;
        for (int row = 0; row < 12; ++row) {
            for (int column = 0; column < 16; ++column) {
                const int x = 18 + column, y = 24 + row;
                const int ix = x - 20, iy = y - 10;
                double stored = 0.25;
                if (ix >= 0 && ix < 8 && iy >= 0 && iy < 4) stored = floats[size_t(iy) * 8 + ix];
                const double want =
                    y >= 32 ? -7.0 : Depth24(stored, 1, 0) / 16777215.0 * c.scale + c.bias;
                for (int gpu = 0; gpu < 2; ++gpu) {
                    const float got = read[gpu][size_t(row) * 16 + column];
                    if (!(std::fabs(got - want) <= 1e-6) && ++wrong <= 4)
                        ADD_FAILURE() << (gpu ? "gpu" : "cpu") << " pixel " << x << ", " << y
                                      << ": " << got << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
    gl::glPixelTransferf(GL_DEPTH_BIAS, 0.0f);
}

// glGetTexImage of depth textures whose level lives in their storage: a
// 24-bit level into GL_FLOAT is read on the GPU (path 5, at least one draw)
// as the CPU path reads it, the stored n / (2^24 - 1), and a 32-bit float
// level as the floats it holds. Under a depth scale or bias (applied by the
// CPU conversion) the job declines; the chooser keeps unsigned-short reads
// on the CPU path: these read without a draw. Rows of 20 pixels, the
// padding past each row untouched.
TEST_F(GpuPixelJobsTest, GetTexImageReadsDepthOnTheGpuAsTheCpuPathDoes) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    std::vector<float> depths;
    for (int i = 0; i < 16 * 8; ++i) depths.push_back(static_cast<float>((i * 37) % 128) / 127.0f);
    const struct {
        const char* what;
        GLenum internalFormat, type;
        double scale, bias;
        bool gpu;
    } cases[] = {
        {"24-bit into floats", GL_DEPTH_COMPONENT24, GL_FLOAT, 1, 0, true},
        {"24-bit into floats, scaled and biased", GL_DEPTH_COMPONENT24, GL_FLOAT, 0.5, 0.25, false},
        {"32-bit float into floats", GL_DEPTH_COMPONENT32F, GL_FLOAT, 1, 0, true},
        {"32-bit float into floats, scaled and biased", GL_DEPTH_COMPONENT32F, GL_FLOAT, 0.5, 0.25,
         false},
        {"24-bit into unsigned shorts", GL_DEPTH_COMPONENT24, GL_UNSIGNED_SHORT, 1, 0, false},
    };
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 20);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, 16, 8, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                         depths.data());
        TextureObject* texture = BoundTexture(context_, 0, 1);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x1));
        const TextureImage* level0 = GetTextureImage(texture, 0, 0);
        ASSERT_EQ(level0->currentImage, &level0->gpuImage);
        // The transfer is set for the read only.
        gl::glPixelTransferf(GL_DEPTH_SCALE, static_cast<float>(c.scale));
        gl::glPixelTransferf(GL_DEPTH_BIAS, static_cast<float>(c.bias));
        const bool floats = c.type == GL_FLOAT;
        const size_t bytes = floats ? 4 : 2;
        std::vector<uint8_t> read[2];
        size_t primitives[2];
        for (int gpu = 0; gpu < 2; ++gpu) {
            read[gpu].assign(20 * 8 * bytes, 0xEE);
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, gpu == 0);
            primitives[gpu] = SubmittedPrimitives([&] {
                gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, c.type, read[gpu].data());
            });
            EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        }
        gl::glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
        gl::glPixelTransferf(GL_DEPTH_BIAS, 0.0f);
        ExpectBatchesEnded();
        EXPECT_EQ(primitives[0], 0u);
        if (c.gpu) {
            EXPECT_GE(primitives[1], 1u);
        } else {
            EXPECT_EQ(primitives[1], 0u);
        }
        int wrong = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 20; ++x) {
                const size_t at = (size_t(y) * 20 + x) * bytes;
                for (int gpu = 0; gpu < 2; ++gpu) {
                    const uint8_t* p = &read[gpu][at];
                    if (x >= 16) {
                        if (p[0] != 0xEE && ++wrong <= 4)
                            ADD_FAILURE() << "padding " << x << ", " << y << " written";
                        continue;
                    }
                    const float value = depths[size_t(y) * 16 + x];
                    const double stored = c.internalFormat == GL_DEPTH_COMPONENT32F
                                              ? double{value}
                                              : Depth24(value, 1, 0) / 16777215.0;
                    double got, want = stored * c.scale + c.bias, tolerance = 1e-6;
                    if (floats) {
                        float f;
                        std::memcpy(&f, p, 4);
                        got = f;
                    } else {
                        uint16_t u;
                        std::memcpy(&u, p, 2);
                        got = u;
                        want *= 65535;
                        tolerance = 1;
                    }
                    if (!(std::fabs(got - want) <= tolerance) && ++wrong <= 4)
                        ADD_FAILURE() << (gpu ? "gpu" : "cpu") << " pixel " << x << ", " << y
                                      << ": " << got << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        gl::glDeleteTextures(1, &name);
    }
    gl::glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
    gl::glPixelTransferf(GL_DEPTH_BIAS, 0.0f);
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// glGetTexImage of GL_DEPTH_STENCIL / GL_UNSIGNED_INT_24_8 from packed
// 24/8 storage runs on the GPU as a depth copy into the high 24 bits of
// each word and a stencil copy (through the stencil view of the texels)
// into its low byte: the words come back as stored, as on the CPU path.
// A texture read-back applies no pixel transfer, so an index offset
// changes nothing. 32F/8 storage stays on the CPU path and returns each
// pair's float depth and stencil byte. Padding past the row stays
// untouched.
TEST_F(GpuPixelJobsTest, GetTexImageReadsDepthStencilOnTheGpuAsTheCpuPathDoes) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    constexpr int kW = 16, kH = 8, kRow = 20;
    std::vector<uint32_t> packed, wide;
    for (int i = 0; i < kW * kH; ++i) {
        const uint32_t s = static_cast<uint32_t>((i * 73 + 5) % 256);
        packed.push_back(uint32_t((i * 4099 + 11) & 0xFFFFFF) << 8 | s);
        const float depth = static_cast<float>(i) / (kW * kH);
        uint32_t bits;
        std::memcpy(&bits, &depth, 4);
        wide.push_back(bits);
        wide.push_back(s);
    }
    const struct {
        const char* what;
        GLenum internalFormat;
        int offset;
        bool gpu;
    } cases[] = {
        {"24/8", GL_DEPTH24_STENCIL8, 0, true},
        {"24/8 with an index offset", GL_DEPTH24_STENCIL8, 200, true},
        {"32F/8", GL_DEPTH32F_STENCIL8, 0, false},
    };
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, kRow);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool wideTexels = c.internalFormat == GL_DEPTH32F_STENCIL8;
        const GLenum type = wideTexels ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8;
        const size_t words = wideTexels ? 2 : 1;
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, kW, kH, 0, GL_DEPTH_STENCIL, type,
                         wideTexels ? wide.data() : packed.data());
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        TextureObject* texture = BoundTexture(context_, 0, 1);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x1));
        const TextureImage* level0 = GetTextureImage(texture, 0, 0);
        ASSERT_EQ(level0->currentImage, &level0->gpuImage);
        gl::glPixelTransferi(GL_INDEX_OFFSET, c.offset);
        std::vector<uint32_t> read[2];
        size_t primitives[2];
        for (int gpu = 0; gpu < 2; ++gpu) {
            read[gpu].assign(size_t{kRow} * kH * words, 0xEEEEEEEE);
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, gpu == 0);
            primitives[gpu] = SubmittedPrimitives([&] {
                gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_STENCIL, type, read[gpu].data());
            });
            EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        }
        gl::glPixelTransferi(GL_INDEX_OFFSET, 0);
        ExpectBatchesEnded();
        EXPECT_EQ(primitives[0], 0u);
        if (c.gpu) {
            EXPECT_GE(primitives[1], 2u);  // a depth and a stencil copy
        } else {
            EXPECT_EQ(primitives[1], 0u);
        }
        int wrong = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kRow; ++x) {
                const size_t at = (size_t(y) * kRow + x) * words;
                for (int gpu = 0; gpu < 2; ++gpu) {
                    const uint32_t* p = &read[gpu][at];
                    if (x >= kW) {
                        if (p[0] != 0xEEEEEEEE && ++wrong <= 4)
                            ADD_FAILURE() << "padding " << x << ", " << y << " written";
                        continue;
                    }
                    const size_t i = size_t(y) * kW + x;
                    uint32_t got = p[0], want;
                    if (wideTexels) {
                        // The depth float's bits, then the stencil byte (the
                        // other 24 bits of the second word are unused).
                        want = wide[2 * i];
                        if (got == want && (p[1] & 0xFF) != wide[2 * i + 1]) got = ~want;
                    } else {
                        want = packed[i];
                    }
                    if (got != want && ++wrong <= 6)
                        ADD_FAILURE() << (gpu ? "gpu" : "cpu") << " pixel " << x << ", " << y
                                      << ": " << std::hex << got << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // The stencil alone is no format of a texture read-back: refused,
        // nothing written.
        std::vector<uint8_t> bytes(size_t{kRow} * kH, 0xEE);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes.data());
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xEE), kRow * kH);
        gl::glDeleteTextures(1, &name);
    }
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// A depth-stencil job (GL_DEPTH_STENCIL / GL_UNSIGNED_INT_24_8) runs as a
// depth copy into the depth buffer and a stencil copy into the stencil
// buffer: each pixel takes the high 24 bits as depth and the low 8 as
// stencil, the rest keep the cleared values. The glDrawPixels gate keeps
// such images from the 24-bit depth buffer (they write stencil), so the
// job is made by hand with path 5.
TEST_F(DepthDrawThroughGlTest, DepthStencilJobSplitsIntoDepthAndStencilCopies) {
    std::vector<uint32_t> packed;
    for (uint32_t i = 0; i < 32; ++i)
        packed.push_back((i * 0x051F33u + 0x1234u) << 8 | (i * 29 + 1));
    gl::glClearDepth(0.25);
    gl::glClearStencil(0x5A);
    gl::glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl::glFinish();
    RasterPositionState& raster = context_->glState.rasterPosition;
    raster.valid = 1;
    raster.position[0] = 30.2f;
    raster.position[1] = 12.6f;
    raster.position[2] = 0;
    FramebufferAttachment* depth = ContextDrawFramebuffer(context_)->attachments[kDepthSlot];
    context_->pixelStore.current = &context_->pixelStore.unpack;
    DrawPxOperation job(context_, 0, 0, 8, 4, kFormatDepthStencil, kTypeUnsignedInt24_8,
                        reinterpret_cast<uintptr_t>(packed.data()), AttachmentFormatToken(depth),
                        depth);
    EXPECT_EQ(job.WhichPxFuncToCall(), kPathSoftware);
    job.pathCode = kPathDepthStencil;
    const bool ran = DrawDepthStencilPixelsOnGpu(&job, packed.data(), 0);
    context_->pixelStore.current = nullptr;
    EXPECT_TRUE(ran);
    // The job comes back as it went in.
    EXPECT_EQ(job.formatIndex, kFormatDepthStencil);
    EXPECT_EQ(job.attachment, depth);
    EXPECT_EQ(job.destinationToken, kTokenDepth24Stencil);
    gl::glFinish();
    ExpectBatchesEnded();
    const std::vector<uint32_t> depths = Read<uint32_t>(Slot(kDepthSlot));
    const std::vector<uint8_t> stencils = ReadStencil();
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const size_t at = size_t(y) * 64 + x;
            const int column = x - 30, row = y - 13;
            uint32_t wantDepth = Depth24(0.25, 1, 0), wantStencil = 0x5A;
            if (column >= 0 && column < 8 && row >= 0 && row < 4) {
                const uint32_t v = packed[size_t(row) * 8 + size_t(column)];
                wantDepth = v >> 8;
                wantStencil = v & 0xFF;
            }
            const bool ok = (depths[at] & 0xFFFFFF) == wantDepth && stencils[at] == wantStencil;
            if (!ok && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": depth " << std::hex << depths[at]
                              << " want " << wantDepth << ", stencil " << int(stencils[at])
                              << " want " << wantStencil;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// glReadPixels of stencil reads on the GPU what the CPU path reads: GL's
// index (shifted and offset) masked to 8 bits for GL_UNSIGNED_BYTE, whole
// for GL_UNSIGNED_INT and GL_FLOAT, for a rectangle running past the
// buffer's top edge (rows outside it are not written).
TEST_F(DepthDrawThroughGlTest, GpuStencilReadMatchesTheCpuPath) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 3));
    DrawAt(true, 20.0f, 26.0f, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes.data());
    const std::vector<uint8_t> stored = ExpectedStencil(bytes, 20.0f, 26.0f, 0, 0, 0x5A);
    const struct {
        const char* what;
        GLenum type;
        int shift, offset;
    } cases[] = {
        {"bytes", GL_UNSIGNED_BYTE, 0, 0},
        {"bytes, shifted left and offset", GL_UNSIGNED_BYTE, 1, 7},
        {"unsigned ints, shifted left and offset", GL_UNSIGNED_INT, 3, 1000},
        {"floats, shifted right and offset", GL_FLOAT, -2, 5},
    };
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glPixelTransferi(GL_INDEX_SHIFT, c.shift);
        gl::glPixelTransferi(GL_INDEX_OFFSET, c.offset);
        std::vector<uint32_t> read[2];
        size_t primitives[2];
        for (int gpu = 0; gpu < 2; ++gpu) {
            read[gpu].assign(16 * 12, 0xEEEEEEEEu);
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, gpu == 0);
            // Columns 16-31, rows 24-35: the top eight rows lie past the buffer.
            primitives[gpu] = SubmittedPrimitives([&] {
                gl::glReadPixels(16, 24, 16, 12, GL_STENCIL_INDEX, c.type, read[gpu].data());
            });
            EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        }
        // The CPU path submits only the draw of the stencil buffer into
        // the copy it maps.
        EXPECT_EQ(primitives[0], 1u);
        EXPECT_GE(primitives[1], 1u);
        const size_t size = c.type == GL_UNSIGNED_BYTE ? 1 : 4;
        int wrong = 0;
        for (int row = 0; row < 12; ++row) {
            for (int column = 0; column < 16; ++column) {
                const int x = 16 + column, y = 24 + row;
                const size_t at = (size_t(row) * 16 + column) * size;
                for (int gpu = 0; gpu < 2; ++gpu) {
                    const auto* p = reinterpret_cast<const uint8_t*>(read[gpu].data()) + at;
                    uint32_t got = 0;
                    std::memcpy(&got, p, size);
                    uint32_t want = size == 1 ? 0xEE : 0xEEEEEEEEu;
                    if (y < 32) {
                        const int s = stored[size_t(y) * 64 + x];
                        const int index = (c.shift >= 0 ? s << c.shift : s >> -c.shift) + c.offset;
                        if (c.type == GL_UNSIGNED_BYTE) {
                            want = static_cast<uint32_t>(index & 0xFF);
                        } else if (c.type == GL_UNSIGNED_INT) {
                            want = static_cast<uint32_t>(index);
                        } else {
                            const float f = static_cast<float>(index);
                            std::memcpy(&want, &f, 4);
                        }
                    }
                    if (got != want && ++wrong <= 4)
                        ADD_FAILURE() << (gpu ? "gpu" : "cpu") << " pixel " << x << ", " << y
                                      << ": " << std::hex << got << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelTransferi(GL_INDEX_SHIFT, 0);
    gl::glPixelTransferi(GL_INDEX_OFFSET, 0);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Buffers of the fixture with a depth and a stencil image drawn at (4, 4)
// over cleared values, for the copies to read.
class DepthStencilCopyTest : public DepthDrawThroughGlTest {
  protected:
    DepthStencilWords Seed() {
        std::vector<float> depths;
        std::vector<uint8_t> stencils;
        for (int i = 0; i < 32; ++i) {
            depths.push_back(static_cast<float>(i * 7 % 32) / 31.0f);
            stencils.push_back(static_cast<uint8_t>(i * 37 + 3));
        }
        gl::glClearDepth(0.25);
        gl::glClearStencil(0x5A);
        gl::glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = 4;
        raster.position[1] = 4;
        raster.position[2] = 0;
        gl::glDrawPixels(8, 4, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        gl::glDrawPixels(8, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencils.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        gl::glFinish();
        return {Read<uint32_t>(Slot(kDepthSlot)), ReadStencil(), 0};
    }
    // GL's copy of the rectangle (x, y, w, h), clipped to the 64 x 32
    // buffers, to (dx, dy) moved by as much as the source is clipped on its
    // low sides; the planes `depth` and `stencil` copied, the rest as seeded.
    static DepthStencilWords Copied(const DepthStencilWords& seed, int x, int y, int w, int h,
                                    int dx, int dy, bool depth, bool stencil) {
        DepthStencilWords out = seed;
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const int sx = x + i, sy = y + j, tx = dx + i, ty = dy + j;
                if (sx < 0 || sx >= 64 || sy < 0 || sy >= 32 || tx < 0 || tx >= 64 || ty < 0 ||
                    ty >= 32)
                    continue;
                const size_t from = size_t(sy) * 64 + sx, to = size_t(ty) * 64 + tx;
                if (depth)
                    out.depth[to] = (out.depth[to] & 0xFF000000u) | (seed.depth[from] & 0xFFFFFF);
                if (stencil) out.stencil[to] = seed.stencil[from];
            }
        }
        return out;
    }
    // Compares the buffers: depth within one step of 2^24 - 1 (a copy passes
    // it through a normalised value; the CPU path is exact), the unused
    // depth bits and stencil exactly.
    static void ExpectBuffers(const DepthStencilWords& got, const DepthStencilWords& want,
                              int depthTolerance) {
        int wrong = 0;
        for (size_t at = 0; at < want.depth.size(); ++at) {
            const int64_t d =
                int64_t(got.depth[at] & 0xFFFFFF) - int64_t(want.depth[at] & 0xFFFFFF);
            const bool ok = std::abs(d) <= depthTolerance &&
                            (got.depth[at] >> 24) == (want.depth[at] >> 24) &&
                            got.stencil[at] == want.stencil[at];
            if (!ok && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << at % 64 << ", " << at / 64 << ": depth " << std::hex
                              << got.depth[at] << " want " << want.depth[at] << ", stencil "
                              << int(got.stencil[at]) << " want " << int(want.stencil[at]);
        }
        EXPECT_EQ(wrong, 0);
    }
};

// glCopyPixels of GL_DEPTH and GL_STENCIL copies on the GPU (a read and a
// draw at least) what the CPU path copies: the source rectangle clipped to
// the read buffer, drawn from the first pixel whose centre the raster
// position covers (moved by the clipped amount), clipped to the draw buffer.
TEST_F(DepthStencilCopyTest, GpuCopiesMatchTheCpuPath) {
    const struct {
        const char* what;
        GLenum type;
        int x, y, w, h;
        float rx, ry;
        int dx, dy;  // the first pixel drawn for the unclipped source
    } cases[] = {
        {"depth", GL_DEPTH, 2, 3, 12, 6, 30.3f, 20.6f, 30, 21},
        {"depth, clipped at the draw buffer's corner", GL_DEPTH, 2, 3, 12, 6, 58.2f, 28.0f, 58, 28},
        {"stencil", GL_STENCIL, 2, 3, 12, 6, 30.3f, 20.6f, 30, 21},
        {"stencil, source clipped at the left", GL_STENCIL, -3, 2, 12, 8, 40.0f, 10.0f, 40, 10},
        {"stencil, overlapping its source", GL_STENCIL, 3, 3, 10, 6, 6.0f, 5.0f, 6, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DepthStencilWords result[2];
        size_t primitives[2];
        DepthStencilWords want{};
        for (int gpu = 0; gpu < 2; ++gpu) {
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
            const DepthStencilWords seed = Seed();
            want = Copied(seed, c.x, c.y, c.w, c.h, c.dx, c.dy, c.type == GL_DEPTH,
                          c.type == GL_STENCIL);
            RasterPositionState& raster = context_->glState.rasterPosition;
            raster.position[0] = c.rx;
            raster.position[1] = c.ry;
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, gpu == 0);
            const size_t before = simk_batch_count(fd_);
            Mark();
            gl::glCopyPixels(c.x, c.y, c.w, c.h, c.type);
            EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            primitives[gpu] = Written().Count("primitive");
            for (size_t b = before; b < simk_batch_count(fd_); ++b)
                primitives[gpu] += Captured(b).Count("primitive");
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
            gl::glFinish();
            ExpectBatchesEnded();
            result[gpu] = {Read<uint32_t>(Slot(kDepthSlot)), ReadStencil(), 0};
        }
        // The CPU path draws only copies of the stencil buffer: into the
        // copy at each map, back at each unmap; a stencil copy maps it for
        // the read and again for the draw.
        EXPECT_EQ(primitives[0], c.type == GL_STENCIL ? 4u : 2u);
        EXPECT_GE(primitives[1], 2u);
        {
            SCOPED_TRACE("cpu");
            ExpectBuffers(result[0], want, 0);
        }
        {
            SCOPED_TRACE("gpu");
            ExpectBuffers(result[1], want, 1);
        }
    }
}

// A copy under a stencil index shift, or one whose depth fragments are
// tested, is left to the CPU path, which applies the transfer once and
// tests them.
TEST_F(DepthStencilCopyTest, CopiesTheJobsCannotMakeStayOnTheCpu) {
    for (const bool shifted : {true, false}) {
        SCOPED_TRACE(shifted ? "index shift" : "depth test GL_LESS");
        const DepthStencilWords seed = Seed();
        if (shifted)
            gl::glPixelTransferi(GL_INDEX_SHIFT, 1);
        else
            gl::glDepthFunc(GL_LESS);
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.position[0] = 30;
        raster.position[1] = 20;
        Mark();
        gl::glCopyPixels(2, 3, 12, 6, shifted ? GL_STENCIL : GL_DEPTH);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        // Only the copy of the stencil buffer back from the copy the CPU
        // mapped.
        EXPECT_EQ(Written().Count("primitive"), 1u);
        gl::glFinish();
        const DepthStencilWords got{Read<uint32_t>(Slot(kDepthSlot)), ReadStencil(), 0};
        DepthStencilWords want = seed;
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i < 12; ++i) {
                const size_t from = size_t(3 + j) * 64 + 2 + i, to = size_t(20 + j) * 64 + 30 + i;
                if (shifted) {
                    want.stencil[to] = static_cast<uint8_t>(seed.stencil[from] << 1);
                } else if ((seed.depth[from] & 0xFFFFFF) < (seed.depth[to] & 0xFFFFFF)) {
                    want.depth[to] = (seed.depth[to] & 0xFF000000u) | (seed.depth[from] & 0xFFFFFF);
                }
            }
        }
        ExpectBuffers(got, want, 0);
        gl::glPixelTransferi(GL_INDEX_SHIFT, 0);
        gl::glDepthFunc(GL_ALWAYS);
    }
}

// Copies of rectangles far outside the read buffer, or to a raster
// position far outside the draw buffer, change nothing and record no error
// on either path.
TEST_F(DepthStencilCopyTest, FarRectanglesChangeNothing) {
    const struct {
        const char* what;
        int x, y, w, h;
        float rx, ry;
    } cases[] = {
        {"source far outside", -100000, 5, 10, 10, 30, 20},
        {"source past INT_MAX", INT32_MAX - 5, INT32_MAX - 5, 100, 100, 30, 20},
        {"raster position far outside", 2, 3, 12, 6, 1e30f, 20},
        {"raster position far below", 2, 3, 12, 6, 30, -1e30f},
    };
    for (const auto& c : cases) {
        for (const GLenum type : {GL_DEPTH, GL_STENCIL}) {
            for (const bool gpu : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.what << ", type " << std::hex << type
                                                << (gpu ? ", gpu" : ", cpu"));
                SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
                const DepthStencilWords seed = Seed();
                RasterPositionState& raster = context_->glState.rasterPosition;
                raster.position[0] = c.rx;
                raster.position[1] = c.ry;
                SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, !gpu);
                gl::glCopyPixels(c.x, c.y, c.w, c.h, type);
                EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
                SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
                gl::glFinish();
                ExpectBatchesEnded();
                ExpectBuffers({Read<uint32_t>(Slot(kDepthSlot)), ReadStencil(), 0}, seed, 0);
            }
        }
    }
}

// A depth-stencil copy job runs four kernels in order: the depth and the
// stencil read (the depth buffer viewed as 24-bit normalised depth, the
// stencil buffer's copy as 8-bit integers) into one temporary of packed
// 24/8 words (viewed as four 8-bit integers), then the depth and the
// stencil draw out of it into the two buffers (the stencil through its
// copy, drawn back into the buffer). Both jobs come back as they went in; the
// pixels hold the source's depth and stencil. The choosers keep
// GL_DEPTH_STENCIL copies off the 24-bit depth buffer (its stencil is
// written through the stencil buffer), so the jobs are made by hand.
TEST_F(DepthStencilCopyTest, DepthStencilCopySplitsIntoFourKernels) {
    const DepthStencilWords seed = Seed();
    FramebufferAttachment* depth = ContextDrawFramebuffer(context_)->attachments[kDepthSlot];
    ReadPxOperation read(context_, 2, 3, 12, 6, kFormatDepthStencil, kTypeUnsignedInt24_8, 0,
                         depth);
    DrawPxOperation draw(context_, 40, 20, 12, 6, kFormatDepthStencil, kTypeUnsignedInt24_8, 0,
                         AttachmentFormatToken(depth), depth);
    read.kind = draw.kind = kCopyPixelsOperation;
    read.WhichPxFuncToCall();
    draw.WhichPxFuncToCall();
    read.pathCode = draw.pathCode = kPathDepthStencil;
    RasterPositionState& raster = context_->glState.rasterPosition;
    raster.position[0] = 40;
    raster.position[1] = 20;
    Mark();
    ASSERT_TRUE(CopyDepthStencilPixelsOnGpu(&read, &draw, 0));
    const DecodedBatch written = Written();
    EXPECT_EQ(read.formatIndex, kFormatDepthStencil);
    EXPECT_EQ(draw.formatIndex, kFormatDepthStencil);
    EXPECT_EQ(draw.attachment, depth);
    EXPECT_EQ(draw.destinationToken, kTokenDepth24Stencil);
    EXPECT_EQ(read.destinationToken, kTokenClientDepthStencil24_8);
    EXPECT_EQ(draw.sourceToken, kTokenClientDepthStencil24_8);
    // Around the stencil read and draw, the stencil buffer is drawn into
    // its copy (before each) and the copy back (after the draw).
    ASSERT_EQ(written.Count("primitive"), 7u);
    auto format = [&](size_t draw, int entry) {
        const BatchCommand* table = written.Find("fragment-binding-table-pointer", draw);
        EXPECT_NE(table, nullptr);
        if (table == nullptr) return 0u;
        const auto* entries = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), (*table)[1] | kSurfaceStateOffsetTag));
        const auto* state = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), entries[entry] | kSurfaceStateOffsetTag));
        return state[0] >> 18 & 0x3FF;
    };
    constexpr uint32_t kDepth24 = 217, kStencil8 = 323, kBytes = 203;
    const struct {
        uint32_t source, target;
    } want[] = {
        {kDepth24, HwSurfaceFormatRenderCode(kBytes)},
        {kStencil8, HwSurfaceFormatRenderCode(kStencil8)},
        {kStencil8, HwSurfaceFormatRenderCode(kBytes)},
        {kBytes, HwSurfaceFormatRenderCode(kBytes)},
        {kStencil8, HwSurfaceFormatRenderCode(kStencil8)},
        {kBytes, HwSurfaceFormatRenderCode(kStencil8)},
        {kStencil8, HwSurfaceFormatRenderCode(kStencil8)},
    };
    ASSERT_EQ(written.Count("fragment-binding-table-pointer"), 7u);
    for (size_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(format(n, 16), want[n].source);
        EXPECT_EQ(format(n, 32), want[n].target);
    }
    gl::glFinish();
    ExpectBatchesEnded();
    const DepthStencilWords got{Read<uint32_t>(Slot(kDepthSlot)), ReadStencil(), 0};
    ExpectBuffers(got, Copied(seed, 2, 3, 12, 6, 40, 20, true, true), 1);
}

// glReadPixels of GL_DEPTH_STENCIL into packed 24/8 words reads on the GPU
// (a depth and a stencil read into one temporary) what the CPU path reads:
// depth in the high 24 bits, stencil in the low 8, around the seeded image. Under a depth scale the
// two halves cannot share the transfer, and the read stays on the CPU.
TEST_F(DepthStencilCopyTest, PackedDepthStencilReadsMatchTheCpuPath) {
    const DepthStencilWords seed = Seed();
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        gl::glPixelTransferf(GL_DEPTH_SCALE, static_cast<float>(scale));
        std::vector<uint32_t> read[2];
        size_t primitives[2];
        for (int gpu = 0; gpu < 2; ++gpu) {
            read[gpu].assign(16 * 8, 0xEEEEEEEEu);
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, gpu == 0);
            // Columns 0-15, rows 2-9: the image and the cleared values around it.
            primitives[gpu] = SubmittedPrimitives([&] {
                gl::glReadPixels(0, 2, 16, 8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                                 read[gpu].data());
            });
            EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        }
        // The CPU path draws at most the stencil buffer into the copy it
        // maps and back; the GPU read that copy, then the depth and the
        // stencil read.
        EXPECT_LE(primitives[0], 2u);
        if (scale == 1.0) {
            EXPECT_EQ(primitives[1], 3u);
        } else {
            EXPECT_LE(primitives[1], 2u);
        }
        int wrong = 0;
        for (int row = 0; row < 8; ++row) {
            for (int x = 0; x < 16; ++x) {
                const int y = 2 + row;
                uint32_t want = 0xEEEEEEEEu;
                if (y < 32) {
                    const size_t at = size_t(y) * 64 + x;
                    const double depth = (seed.depth[at] & 0xFFFFFF) * scale;
                    want = static_cast<uint32_t>(std::lround(depth)) << 8 | seed.stencil[at];
                }
                for (int gpu = 0; gpu < 2; ++gpu) {
                    const uint32_t got = read[gpu][size_t(row) * 16 + x];
                    const bool ok =
                        y >= 32
                            ? got == want
                            : (got & 0xFF) == (want & 0xFF) &&
                                  std::abs(int64_t(got >> 8) - int64_t(want >> 8)) <= (gpu ? 1 : 0);
                    if (!ok && ++wrong <= 4)
                        ADD_FAILURE() << (gpu ? "gpu" : "cpu") << " pixel " << x << ", " << y
                                      << ": " << std::hex << got << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    gl::glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// A stencil read job (glReadPixels of GL_STENCIL_INDEX into bytes) runs
// the uber shader once over the rectangle, sampling the stencil buffer as
// 8-bit unsigned integers and rendering into a temporary of bytes.
TEST_F(DepthStencilCopyTest, StencilReadJobViewsTheBufferAsBytes) {
    Seed();
    FramebufferAttachment* stencil = ContextReadFramebuffer(context_)->attachments[kStencilSlot];
    ReadPxOperation job(context_, 2, 3, 12, 6, kFormatStencilIndex, kTypeUnsignedByte, 0, stencil);
    ASSERT_EQ(job.WhichPxFuncToCall(), kPathDepthStencil);
    constexpr uint32_t kStencil8 = 323;
    const SurfaceFormatDescriptor* bytes = nullptr;
    for (int row = 0; row < kStorageFormatCount && bytes == nullptr; ++row)
        if (StorageFormatRow(row)->hwFormatLinear == static_cast<int32_t>(kStencil8))
            bytes = StorageFormatRow(row);
    ASSERT_NE(bytes, nullptr);
    TextureSurface* temporary = CreateTemporaryRenderSurface(context_, 12, 6, bytes);
    ASSERT_NE(temporary, nullptr);
    FragmentKernel* kernel = nullptr;
    FragmentVariantResult* compiled = nullptr;
    FragmentVariantRecord* variant = nullptr;
    ASSERT_EQ(GetInternalKernel(context_, 76, &kernel, &compiled, &variant), 1);
    ASSERT_TRUE(variant != nullptr && variant->gpu.code != nullptr);
    const uint32_t uberShader =
        static_cast<uint32_t>(variant->gpu.code->buffer->bo->offset64) + variant->programOffsets[0];
    context_->pixelStore.current = &context_->pixelStore.pack;
    Mark();
    EXPECT_TRUE(RunDepthStencilReadPath(&job, {temporary->buffer, kStencil8}));
    context_->pixelStore.current = nullptr;
    const DecodedBatch written = Written();
    // The stencil buffer drawn into its copy, then the read of the copy.
    ASSERT_EQ(written.Count("primitive"), 2u);
    const BatchCommand* table = written.Find("fragment-binding-table-pointer", 1);
    ASSERT_NE(table, nullptr);
    const auto* entries = reinterpret_cast<const uint32_t*>(
        BatchBuffer::Address(Batch(), (*table)[1] | kSurfaceStateOffsetTag));
    auto format = [&](int entry) {
        return reinterpret_cast<const uint32_t*>(
                   BatchBuffer::Address(Batch(), entries[entry] | kSurfaceStateOffsetTag))[0] >>
                   18 &
               0x3FF;
    };
    EXPECT_EQ(format(16), kStencil8);
    EXPECT_EQ(format(32), HwSurfaceFormatRenderCode(kStencil8));
    ASSERT_NE(written.Find("fragment-shader", 1), nullptr);
    EXPECT_EQ(written.Find("fragment-shader", 1)->dwords[1], uberShader);
    // The job's clamp masks the values to the client's bytes.
    EXPECT_EQ(job.selections[3], 68);
    EXPECT_EQ(job.integerMask, 0xFF);
    gl::glFinish();
    ExpectBatchesEnded();
    DestroyTemporarySurface(context_, temporary);
}

}  // namespace
