// State blocks of internal rectangle draws, read back from the batch and its
// heaps on simulated devices: scissor rectangles (inclusive maxima, clamped,
// empty ones kept empty), sampler filters, write disables and depth state,
// the fixed stage-off and raster commands, vertex placement and the binding
// table.
#include "gl/meta/surfaces/internal_draw_blocks.h"

#include <GL/gl.h>

#include <climits>
#include <cstring>

#include "hw/batch_buffer.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

class InternalDrawBlocksTest : public HwTest {
  protected:
    const uint32_t* Dynamic(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(Batch()->heap[kHeapDynamicState].mapping + offset);
    }
    const uint32_t* SurfaceArea(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), offset | kSurfaceStateOffsetTag));
    }
    // The dwords of every command written since Mark(), in order.
    std::vector<uint32_t> Dwords() {
        std::vector<uint32_t> all;
        for (const BatchCommand& c : Written().commands) {
            all.insert(all.end(), c.dwords.begin(), c.dwords.end());
        }
        return all;
    }
};

TEST_F(InternalDrawBlocksTest, ScissorRectangles) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    constexpr uint32_t kEmpty0 = 0x00010001, kEmpty1 = 0;
    const struct {
        bool given;
        int32_t rect[4];
        uint32_t dw0, dw1;
    } cases[] = {
        {false, {}, 0, 0xFFFFFFFF},
        {true, {10, 20, 300, 400}, 0x0014000A, 0x01A30135},
        {true, {0, 0, 1, 1}, 0, 0},
        {true, {-5, -7, 10, 10}, 0, 4u | 2u << 16},
        {true, {16000, 0, INT_MAX, 1}, 16000, 16383},
        {true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, kEmpty0, kEmpty1},
        {true, {INT_MAX, 0, INT_MAX, 1}, kEmpty0, kEmpty1},
        {true, {0, 0, 0, 5}, kEmpty0, kEmpty1},
        {true, {0, 0, 5, -1}, kEmpty0, kEmpty1},
        {true, {20000, 0, 5, 5}, kEmpty0, kEmpty1},
        {true, {-10, 0, 10, 5}, kEmpty0, kEmpty1},
    };
    for (const auto& c : cases) {
        Mark();
        EmitInternalScissor(context_, c.given ? c.rect : nullptr);
        const std::vector<uint32_t> w = Dwords();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0], 0x780F0000u);
        EXPECT_EQ(w[1] % 32, 0u);
        const uint32_t* state = Dynamic(w[1]);
        EXPECT_EQ(state[0], c.dw0) << c.rect[0] << " " << c.rect[1] << " " << c.rect[2];
        EXPECT_EQ(state[1], c.dw1) << c.rect[0] << " " << c.rect[1] << " " << c.rect[2];
    }
}

TEST_F(InternalDrawBlocksTest, SamplerFilterAndStagePointers) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    const struct {
        uint32_t filter, dw0;
    } cases[] = {{GL_NEAREST, 0}, {GL_LINEAR, 0x00024000}, {0x1234, 0}};
    for (const auto& c : cases) {
        Mark();
        EmitInternalSamplerState(context_, c.filter);
        const std::vector<uint32_t> w = Dwords();
        const uint32_t expected[10] = {0x782F0000, w.size() > 1 ? w[1] : 0,
                                       0x782B0000, 0,
                                       0x782E0000, 0,
                                       0x782C0000, 0,
                                       0x782D0000, 0};
        ASSERT_EQ(w.size(), 10u);
        EXPECT_EQ(std::memcmp(w.data(), expected, sizeof(expected)), 0);
        EXPECT_EQ(w[1] % 32, 0u);
        const uint32_t state[4] = {c.dw0, 2, 0, 0x92};
        EXPECT_EQ(std::memcmp(Dynamic(w[1]), state, sizeof(state)), 0) << c.filter;
    }
}

TEST_F(InternalDrawBlocksTest, WriteDisablesAndDepthKernel) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    const struct {
        bool a, r, g, b, depth;
        uint32_t blend1, depth2;
    } cases[] = {
        {false, false, false, false, false, 0x00000F0B, 0},
        {true, false, false, false, false, 0x08000F0B, 0},
        {false, true, false, false, false, 0x04000F0B, 0},
        {false, false, true, false, false, 0x02000F0B, 0},
        {false, false, false, true, false, 0x01000F0B, 0},
        {true, true, true, true, true, 0x0F000F0B, 0x84000000},
    };
    for (const auto& c : cases) {
        Mark();
        EmitInternalBlendAndDepthState(context_, c.a, c.r, c.g, c.b, c.depth);
        const std::vector<uint32_t> w = Dwords();
        ASSERT_EQ(w.size(), 8u);
        EXPECT_EQ(w[0], 0x780E0000u);
        EXPECT_EQ(w[2], 0x78240000u);
        EXPECT_EQ(w[4], 0x78250000u);
        EXPECT_EQ(w[6], 0x78180000u);
        EXPECT_EQ(w[7], 0xFFu);
        for (int i : {1, 3, 5}) {
            EXPECT_EQ(w[i] & 63, 1u);
        }
        const uint32_t* colorCalc = Dynamic(w[1] & ~1u);
        const uint32_t* blend = Dynamic(w[3] & ~1u);
        const uint32_t* depth = Dynamic(w[5] & ~1u);
        EXPECT_EQ(colorCalc[0], 1u);
        EXPECT_EQ(blend[0], 0x00108021u);
        EXPECT_EQ(blend[1], c.blend1);
        EXPECT_EQ(depth[0] | depth[1], 0u);
        EXPECT_EQ(depth[2], c.depth2);
    }
}

TEST_F(InternalDrawBlocksTest, FixedStageAndRasterCommands) {
    for (int family : {0, 1}) {
        SCOPED_TRACE(kFamilies[family].name);
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[family]));
        Mark();
        EmitTessellationOffState(context_);
        const uint32_t tess[] = {
            0x781B0005, 0, 0, 0,          0,          0, 0,          0x06800000, 0x78190005, 0, 0,
            3,          0, 0, 0,          0x781C0002, 0, 0x427C0000, 0x42800000, 0x781D0004, 0, 0,
            0,          0, 0, 0x781A0005, 0,          0, 3,          0,          0,          0};
        std::vector<uint32_t> w = Dwords();
        ASSERT_EQ(w.size() * 4, sizeof(tess));
        EXPECT_EQ(std::memcmp(w.data(), tess, sizeof(tess)), 0);

        Mark();
        EmitInternalRasterSetup(context_);
        w = Dwords();
        ASSERT_EQ(w.size(), 25u);
        const uint32_t clip1 = Batch()->features.triangleTracking != 0 ? 0x00110000 : 0x00150000;
        const uint32_t raster[25] = {0x78120002, clip1,      0x00000226, 0x0003FFE0, 0x78130005,
                                     0x00003001, 0xA0010800, 0x4C004808, 0,          0,
                                     0,          0x781F000C, 0x00400810, 0x00010000, 0x00030002,
                                     0x00050004, 0x00070006, 0x00090008, 0x000B000A, 0x000D000C,
                                     0x000F000E, 0,          0,          0,          0};
        EXPECT_EQ(std::memcmp(w.data(), raster, sizeof(raster)), 0);
        Close();
    }
}

// The four allocation commands (vertex, hull, domain, geometry) of the
// internal and the raster configuration, from the shadow's limits: the
// vertex start (word 2), entry count (word 3) and entry size (word 5), the
// other stages' start (word 19). Only the raster form carries the size.
TEST_F(InternalDrawBlocksTest, UrbConfigurationsCarryTheVertexEntrySizeOnlyForRasterRectangles) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        uint32_t* limits = context_->device.hw.shadow->entryBufferLimits;
        limits[2] = 3;
        limits[3] = 64;
        limits[5] = 4;
        limits[19] = 9;
        for (const bool raster : {false, true}) {
            Mark();
            if (raster) {
                EmitRasterUrbConfiguration(context_);
            } else {
                EmitInternalUrbConfiguration(context_);
            }
            const std::vector<uint32_t> w = Dwords();
            ASSERT_GE(w.size(), 8u);
            const uint32_t* urb = w.data() + w.size() - 8;
            const uint32_t vertex = 3u << 25 | (raster ? 3u : 0u) << 16 | 64u;
            const uint32_t expected[8] = {0x78300000, vertex,   0x78310000, 9u << 25,
                                          0x78320000, 9u << 25, 0x78330000, 9u << 25};
            EXPECT_EQ(std::memcmp(urb, expected, sizeof(expected)), 0) << raster;
        }
        Close();
    }
}

TEST_F(InternalDrawBlocksTest, RasterVertexElements) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Mark();
    EmitRasterVertexElements(context_);
    const std::vector<uint32_t> w = Dwords();
    const uint32_t expected[27] = {
        0x78090019, 0x02000000, 0x22220000, 0x02000000, 0x11110000, 0x02000010, 0x11110000,
        0x02000020, 0x11110000, 0x02D80030, 0x10000000, 0x02000034, 0x11110000, 0x02000044,
        0x11110000, 0x02000054, 0x11110000, 0x02000064, 0x11110000, 0x02000074, 0x11110000,
        0x02000084, 0x11110000, 0x02000094, 0x11110000, 0x020000A4, 0x11110000};
    ASSERT_EQ(w.size(), 27u);
    EXPECT_EQ(std::memcmp(w.data(), expected, sizeof(expected)), 0);
}

TEST_F(InternalDrawBlocksTest, RectVerticesFollowEachOther) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    InternalRectVertices first, second;
    for (int i = 0; i < 18; ++i) {
        first[i / 6][i % 6] = static_cast<float>(i);
        second[i / 6][i % 6] = static_cast<float>(100 + i);
    }
    const uint32_t base = Batch()->internalVertexUsed;
    Mark();
    EmitRectVertexBuffer(context_, first);
    EmitRectVertexBuffer(context_, second);
    const std::vector<uint32_t> w = Dwords();
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(Batch()->internalVertexUsed, base + 144);
    for (int i : {0, 5}) {
        EXPECT_EQ(w[i], 0x78080003u);
        EXPECT_EQ(w[i + 1] & 0xFC00FFFFu, 24u);
        // The end address is the last valid byte.
        EXPECT_EQ(w[i + 3] - w[i + 2], 71u);
        EXPECT_EQ(w[i + 4], 0u);
    }
    EXPECT_EQ(w[7] - w[2], 72u);
    EXPECT_EQ(std::memcmp(Batch()->internalVertexMapping + base, first, 72), 0);
    EXPECT_EQ(std::memcmp(Batch()->internalVertexMapping + base + 72, second, 72), 0);
    EXPECT_EQ(Batch()->batchValid, 1);

    // Vertices past the area's end drop the batch and write nothing there.
    Batch()->internalVertexUsed = Batch()->internalVertexSize - 71;
    EmitRectVertexBuffer(context_, first);
    EXPECT_EQ(Batch()->batchValid, 0);
}

TEST_F(InternalDrawBlocksTest, BindingTableEntries) {
    for (int family : {0, 1, 2, 3}) {
        SCOPED_TRACE(kFamilies[family].name);
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[family]));
        OsBuffer* storage = Batch()->internalVertexBuffer;
        uint32_t a[8] = {0x22000000, 0x100}, b[8] = {0x22000000, 0x200};
        uint32_t d[8] = {0x42000000, 0x300};  // a 3D destination
        Mark();
        EmitInternalBindingTable(context_, {storage, nullptr, a}, {storage, nullptr, b},
                                 {storage, nullptr, d});
        const std::vector<uint32_t> w = Dwords();
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[0], 0x782A0000u);
        const uint32_t* table = SurfaceArea(w[1]);
        ASSERT_NE(table, nullptr);
        const uint32_t* states[3] = {a, b, d};
        for (uint32_t e = 0; e < 76; ++e) {
            if (e != 16 && e != 17 && e != 32) {
                EXPECT_EQ(table[e], 0u) << e;
                continue;
            }
            const uint32_t* state = states[e == 16 ? 0 : e == 17 ? 1 : 2];
            ASSERT_NE(table[e], 0u);
            EXPECT_EQ(table[e] % 32, 0u);
            EXPECT_EQ(SurfaceArea(table[e])[0], state[0]) << e;
        }
        if (Batch()->features.renderTargetRegister != 0) {
            ASSERT_EQ(w.size(), 5u);
            EXPECT_EQ(w[3], 0x7010u);
            EXPECT_EQ(w[4], 0x20002000u);
        } else {
            EXPECT_EQ(w.size(), 2u);
        }
        EXPECT_EQ(Batch()->batchValid, 1);
        // An auxiliary surface enabled in the state but missing drops the
        // batch.
        d[6] = 1;
        EmitInternalBindingTable(context_, {storage, nullptr, a}, {storage, nullptr, b},
                                 {storage, nullptr, d});
        EXPECT_EQ(Batch()->batchValid, 0);
        Close();
    }
}

}  // namespace

TEST(RetargetSurface, TileAlignedOffsetsAndResiduals) {
    // 32-bit texels: 10 texels and 3 rows into the tile-aligned base lie at
    // X offset 2 (8 texels), Y offset 1 (2 rows), plus (2, 1) added to the
    // rectangle and to the surface size.
    const struct {
        uint32_t xBytes, yRows, xField, yField, rx, ry;
    } cases[] = {{40, 3, 2, 1, 2, 1}, {32, 4, 2, 2, 0, 0}, {4, 0, 0, 0, 1, 0}};
    for (const auto& c : cases) {
        uint32_t state[8] = {
            0x31D0000u | 1u << 28, 0, 15 | 7u << 16, 5u << 21, 3u << 7, 0x35, 0, 0};
        float vertices[18] = {16, 8, 1, 1, 0, 1, 0, 8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1};
        RetargetSurfaceToSubresource(state, 0x4000, c.xBytes, c.yRows, 4, vertices);
        EXPECT_EQ(state[1], 0x4000u);
        EXPECT_EQ(state[5] >> 25, c.xField);
        EXPECT_EQ((state[5] >> 20) & 0xF, c.yField);
        EXPECT_EQ(state[5] & 0xF, 0u);
        EXPECT_EQ((state[0] >> 28) & 1, 0u);
        EXPECT_EQ(state[3] >> 21, 0u);
        EXPECT_EQ((state[4] >> 7) & 0x7FF, 0u);
        EXPECT_EQ(state[2] & 0x3FFF, 15 + c.rx);
        EXPECT_EQ((state[2] >> 16) & 0x3FFF, 7 + c.ry);
        const float expected[3][2] = {{16, 8}, {0, 8}, {0, 0}};
        for (int v = 0; v < 3; ++v) {
            EXPECT_FLOAT_EQ(vertices[6 * v], expected[v][0] + static_cast<float>(c.rx));
            EXPECT_FLOAT_EQ(vertices[6 * v + 1], expected[v][1] + static_cast<float>(c.ry));
        }
    }
}
