// The pixel store, transfer, map and zoom state on a context made as context
// creation makes it: errors in order, the values stored, the rounding of the
// float forms and the maps of a new context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gl/pixel/pixel_state_entry_points.h"
#include "tests/gl/state/state_fixture.h"

namespace {

using PixelStateTest = StateSettersErrors;

float EntryFloat(const PixelMap& map, int i) {
    float f = 0;
    std::memcpy(&f, &map.entries[i], 4);
    return f;
}

TEST_F(PixelStateTest, StoreChecksAndValues) {
    PixelContext& p = context_->pixelStore;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ErrorCase> cases = {
        {"alignment 3", [] { gl::glPixelStorei(GL_PACK_ALIGNMENT, 3); }, GL_INVALID_VALUE},
        {"alignment 0", [] { gl::glPixelStorei(GL_PACK_ALIGNMENT, 0); }, GL_INVALID_VALUE},
        {"alignment 16", [] { gl::glPixelStorei(GL_PACK_ALIGNMENT, 16); }, GL_INVALID_VALUE},
        {"alignment -4", [] { gl::glPixelStorei(GL_PACK_ALIGNMENT, -4); }, GL_INVALID_VALUE},
        {"negative row length", [] { gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, -1); },
         GL_INVALID_VALUE},
        {"negative skip images", [] { gl::glPixelStorei(GL_PACK_SKIP_IMAGES, -1); },
         GL_INVALID_VALUE},
        {"negative block size", [] { gl::glPixelStorei(0x912E, -1); }, GL_INVALID_VALUE},
        {"unknown pname", [] { gl::glPixelStorei(0x0CF6, 1); }, GL_INVALID_ENUM},
        {"unknown pname, float form", [] { gl::glPixelStoref(0x0D06, 1.0f); }, GL_INVALID_ENUM},
        {"row length 2.5", [] { gl::glPixelStoref(GL_UNPACK_ROW_LENGTH, 2.5f); }, GL_NO_ERROR},
        {"skip rows -0.4 rounds to 0", [] { gl::glPixelStoref(GL_UNPACK_SKIP_ROWS, -0.4f); },
         GL_NO_ERROR},
        {"skip rows -0.6", [] { gl::glPixelStoref(GL_UNPACK_SKIP_ROWS, -0.6f); }, GL_INVALID_VALUE},
        {"skip pixels NaN", [nan] { gl::glPixelStoref(GL_UNPACK_SKIP_PIXELS, nan); },
         GL_INVALID_VALUE},
        {"skip pixels 3e9", [] { gl::glPixelStoref(GL_UNPACK_SKIP_PIXELS, 3e9f); },
         GL_INVALID_VALUE},
        {"swap NaN", [nan] { gl::glPixelStoref(GL_UNPACK_SWAP_BYTES, nan); }, GL_NO_ERROR},
        {"pack lsb", [] { gl::glPixelStorei(GL_PACK_LSB_FIRST, 7); }, GL_NO_ERROR},
        {"pack image height", [] { gl::glPixelStorei(GL_PACK_IMAGE_HEIGHT, 9); }, GL_NO_ERROR},
        {"unpack skip images", [] { gl::glPixelStorei(GL_UNPACK_SKIP_IMAGES, 2); }, GL_NO_ERROR},
        {"pack skip pixels", [] { gl::glPixelStoref(GL_PACK_SKIP_PIXELS, 1.5f); }, GL_NO_ERROR},
    };
    ExpectErrors(cases);
    EXPECT_EQ(p.pack.alignment, 4);
    EXPECT_EQ(p.unpack.rowLength, 3);
    EXPECT_EQ(p.unpack.skipRows, 0);
    EXPECT_EQ(p.unpack.skipPixels, 0);
    EXPECT_EQ(p.unpack.swapBytes, 1);
    EXPECT_EQ(p.pack.lsbFirst, 1);
    EXPECT_EQ(p.pack.imageHeight, 9);
    EXPECT_EQ(p.unpack.skipImages, 2);
    EXPECT_EQ(p.pack.skipPixels, 2);
    EXPECT_EQ(p.pack.swapBytes, 0);
    EXPECT_EQ(p.current, nullptr);
}

TEST_F(PixelStateTest, CompressedBlockFlagsFollowTheirValues) {
    for (const bool pack : {false, true}) {
        const GLenum base = pack ? 0x912B : 0x9127;
        PixelStoreState& s = pack ? context_->pixelStore.pack : context_->pixelStore.unpack;
        EXPECT_EQ(s.blockWidthUnusable, 1);
        gl::glPixelStorei(base, 4);  // width 4, size still 0
        EXPECT_EQ(s.compressedBlockWidth, 4);
        EXPECT_EQ(s.blockWidthUnusable, 1);
        gl::glPixelStorei(base + 3, 16);
        EXPECT_EQ(s.blockWidthUnusable, 0);
        EXPECT_EQ(s.blockWidthUnusableCopy, 0);
        gl::glPixelStorei(base + 1, 4);
        EXPECT_EQ(s.blockHeightUnusable, 0);
        EXPECT_EQ(s.blockHeightUnusableCopy, 0);
        EXPECT_EQ(s.blockDepthUnusable, 1);
        gl::glPixelStorei(base + 2, 1);
        EXPECT_EQ(s.blockDepthUnusable, 0);
        gl::glPixelStorei(base, 0);
        EXPECT_EQ(s.blockWidthUnusable, 1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(PixelStateTest, TransferFlagsAndValues) {
    PixelTransferState& t = context_->pixelStore.transfer;
    gl::glPixelTransferf(GL_ZOOM_X, 2.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glPixelTransferi(GL_ZOOM_Y, 2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glPixelTransferf(0x0D20, 1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glPixelTransferf(GL_RED_SCALE, 1.0000001f);
    EXPECT_EQ(t.transferFlags & kTransferColorScaleBias, 0u);
    gl::glPixelTransferf(GL_RED_BIAS, 0.001f);
    EXPECT_NE(t.transferFlags & kTransferColorScaleBias, 0u);
    gl::glPixelTransferi(GL_RED_BIAS, 0);
    EXPECT_EQ(t.transferFlags & kTransferColorScaleBias, 0u);
    gl::glPixelTransferi(GL_ALPHA_SCALE, 2);
    EXPECT_EQ(t.colorScale[3], 2.0f);
    EXPECT_NE(t.transferFlags & kTransferColorScaleBias, 0u);
    gl::glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
    gl::glPixelTransferi(GL_INDEX_SHIFT, 2);
    EXPECT_NE(t.transferFlags & kTransferIndexShiftOffset, 0u);
    gl::glPixelTransferi(GL_INDEX_SHIFT, 0);
    EXPECT_EQ(t.transferFlags & kTransferIndexShiftOffset, 0u);
    gl::glPixelTransferf(GL_INDEX_OFFSET, -2.5f);
    EXPECT_EQ(t.indexOffset, -3);
    EXPECT_NE(t.transferFlags & kTransferIndexShiftOffset, 0u);
    gl::glPixelTransferf(GL_INDEX_OFFSET, std::nanf(""));
    EXPECT_EQ(t.indexOffset, INT32_MIN);
    gl::glPixelTransferf(GL_MAP_COLOR, std::nanf(""));
    EXPECT_NE(t.transferFlags & kTransferMapColor, 0u);
    gl::glPixelTransferi(GL_MAP_STENCIL, 1);
    EXPECT_NE(t.transferFlags & kTransferMapStencil, 0u);
    gl::glPixelTransferi(GL_MAP_COLOR, 0);
    EXPECT_EQ(t.transferFlags & kTransferMapColor, 0u);
    gl::glPixelTransferf(GL_DEPTH_SCALE, 0.5f);
    for (float v : t.depthScale) EXPECT_EQ(v, 0.5f);
    EXPECT_NE(t.transferFlags & kTransferDepthScaleBias, 0u);
    gl::glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
    gl::glPixelTransferf(GL_DEPTH_BIAS, 1e-8f);
    EXPECT_EQ(t.depthBias[3], 1e-8f);
    EXPECT_EQ(t.transferFlags & kTransferDepthScaleBias, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelStateTest, ZoomSnapsNearOneAndZero) {
    PixelTransferState& t = context_->pixelStore.transfer;
    struct Case {
        float x, y, storedX, storedY;
        bool active;
    };
    const Case cases[] = {
        {1.0000001f, -1.0f, 1.0f, -1.0f, false}, {1.0f, 0.0f, 1.0f, 0.0f, true},
        {1.0f, -0.9999999f, 1.0f, -1.0f, false}, {1e-8f, 1.0f, 0.0f, 1.0f, true},
        {2.0f, 1.0f, 2.0f, 1.0f, true},          {1.0f, 1e-9f, 1.0f, 0.0f, true},
        {1.0f, 8.0f, 1.0f, 8.0f, true},          {1.0f, 1.0f, 1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        gl::glPixelZoom(c.x, c.y);
        EXPECT_EQ(t.zoomX, c.storedX) << c.x;
        EXPECT_EQ(t.zoomY, c.storedY) << c.y;
        EXPECT_EQ((t.transferFlags & kTransferPixelZoom) != 0, c.active) << c.x << " " << c.y;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelStateTest, MapChecksInOrderAndConversions) {
    const PixelMap* maps = context_->pixelStore.maps;
    const float three[3] = {0.25f, 0.5f, 1.0f};
    const std::vector<ErrorCase> cases = {
        {"index map of 3", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 3, three); },
         GL_INVALID_VALUE},
        {"colour map of 3", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, three); }, GL_NO_ERROR},
        {"size before enum", [&] { gl::glPixelMapfv(0x0C7A, 70000, three); }, GL_INVALID_VALUE},
        {"bad enum", [&] { gl::glPixelMapfv(0x0C7A, 4, three); }, GL_INVALID_ENUM},
        {"negative colour map", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_G_TO_G, -1, three); },
         GL_INVALID_VALUE},
        {"index-to-colour of 0", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 0, three); },
         GL_INVALID_VALUE},
        {"empty colour map", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 0, nullptr); },
         GL_NO_ERROR},
        {"null data", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, nullptr); }, GL_INVALID_VALUE},
        {"null data, bad enum", [&] { gl::glPixelMapfv(0x0C7A, 4, nullptr); }, GL_INVALID_ENUM},
        {"65537 entries", [&] { gl::glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 65537, nullptr); },
         GL_INVALID_VALUE},
    };
    ExpectErrors(cases);
    EXPECT_EQ(maps[kMapRToR].size, 3);
    EXPECT_EQ(EntryFloat(maps[kMapRToR], 2), 1.0f);
    EXPECT_EQ(maps[kMapAToA].size, 0);
    EXPECT_EQ(maps[kMapBToB].size, 1);
    EXPECT_EQ(maps[kMapIToI].size, 1);

    const float halves[4] = {1.5f, -1.5f, std::nanf(""), 3e9f};
    gl::glPixelMapfv(GL_PIXEL_MAP_S_TO_S, 4, halves);
    EXPECT_EQ(static_cast<int32_t>(maps[kMapSToS].entries[0]), 2);
    EXPECT_EQ(static_cast<int32_t>(maps[kMapSToS].entries[1]), -2);
    EXPECT_EQ(maps[kMapSToS].entries[2], 0x80000000u);
    EXPECT_EQ(maps[kMapSToS].entries[3], 0x80000000u);
    const GLushort us[2] = {65535, 0};
    gl::glPixelMapusv(GL_PIXEL_MAP_I_TO_A, 1, us);
    EXPECT_EQ(EntryFloat(maps[kMapIToA], 0), 1.0f);
    gl::glPixelMapusv(GL_PIXEL_MAP_I_TO_I, 2, us);
    EXPECT_EQ(maps[kMapIToI].entries[0], 65535u);
    const GLuint ui[2] = {4294967295u, 2147483648u};
    gl::glPixelMapuiv(GL_PIXEL_MAP_I_TO_A, 1, ui);
    EXPECT_EQ(EntryFloat(maps[kMapIToA], 0), 1.0f);
    gl::glPixelMapuiv(GL_PIXEL_MAP_I_TO_G, 2, ui);
    EXPECT_EQ(EntryFloat(maps[kMapIToG], 1), static_cast<float>(2147483648.0 / 4294967295.0));
    gl::glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 2, ui);
    EXPECT_EQ(maps[kMapSToS].entries[1], 2147483648u);
    // The largest map.
    std::vector<GLfloat> big(65536);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i);
    gl::glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 65536, big.data());
    EXPECT_EQ(maps[kMapIToI].size, 65536);
    EXPECT_EQ(maps[kMapIToI].entries[65535], 65535u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelStateTest, NothingChangesBetweenBeginAndEnd) {
    context_->stateWord |= kStateBeginEnd;
    const float one = 1.0f;
    const std::vector<ErrorCase> cases = {
        {"store", [] { gl::glPixelStorei(GL_PACK_ALIGNMENT, 1); }, GL_INVALID_OPERATION},
        {"store float", [] { gl::glPixelStoref(GL_PACK_ALIGNMENT, 1); }, GL_INVALID_OPERATION},
        {"transfer", [] { gl::glPixelTransferi(GL_MAP_COLOR, 1); }, GL_INVALID_OPERATION},
        {"transfer float", [] { gl::glPixelTransferf(GL_RED_SCALE, 2); }, GL_INVALID_OPERATION},
        {"map", [&] { gl::glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 1, &one); }, GL_INVALID_OPERATION},
        {"map ui", [] { gl::glPixelMapuiv(GL_PIXEL_MAP_R_TO_R, 0, nullptr); },
         GL_INVALID_OPERATION},
        {"map us", [] { gl::glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 0, nullptr); },
         GL_INVALID_OPERATION},
        {"zoom", [] { gl::glPixelZoom(2, 2); }, GL_INVALID_OPERATION},
    };
    ExpectErrors(cases);
    context_->stateWord &= ~kStateBeginEnd;
    const PixelContext& p = context_->pixelStore;
    EXPECT_EQ(p.pack.alignment, 4);
    EXPECT_EQ(p.transfer.transferFlags, 0u);
    EXPECT_EQ(p.transfer.colorScale[0], 1.0f);
    EXPECT_EQ(p.maps[kMapRToR].size, 1);
    EXPECT_EQ(p.transfer.zoomX, 1.0f);
}

TEST_F(PixelStateTest, NewContextsHoldOneZeroInEveryMap) {
    for (int round = 0; round < 2; ++round) {
        for (const PixelMap& map : context_->pixelStore.maps) {
            ASSERT_EQ(map.size, 1);
            EXPECT_EQ(map.entries[0], 0u);
        }
        const PixelContext& p = context_->pixelStore;
        EXPECT_EQ(p.unpack.alignment, 4);
        EXPECT_EQ(p.pack.blockDepthUnusable, 1);
        EXPECT_EQ(p.transfer.zoomY, 1.0f);
        EXPECT_EQ(p.transfer.depthScale[2], 1.0f);
        EXPECT_EQ(p.current, nullptr);
        MakeCurrent(kCompat40);
    }
}

}  // namespace
