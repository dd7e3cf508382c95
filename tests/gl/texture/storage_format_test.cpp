// The storage-format table and the hardware surface-format table against
// golden dumps made from their descriptions, and the selectors' rules.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

std::string ReadGolden(const char* name) {
    std::ifstream in(std::string(PELO7_TEXTURE_GOLDEN_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string DumpRow(int row, const SurfaceFormatDescriptor& d) {
    char line[256];
    std::snprintf(
        line, sizeof(line),
        "%d: base 0x%04X type 0x%04X render 0x%04X compressed 0x%04X bits R%d G%d B%d "
        "E%d A%d L%d I%d D%d S%d texel %d flags %d block %dx%d token %d hw 0x%03X/0x%03X\n",
        row, d.baseFormat, d.componentType, d.renderableFormat, d.compressedFormat, d.redBits,
        d.greenBits, d.blueBits, d.sharedExponentBits, d.alphaBits, d.luminanceBits,
        d.intensityBits, d.depthBits, d.stencilBits, d.bitsPerTexel, d.formatFlags,
        d.compressedBlockWidth, d.compressedBlockHeight, d.formatToken, d.hwFormat,
        d.hwFormatLinear);
    return line;
}

TEST(StorageFormatTable, MatchesGoldenDump) {
    std::string dump;
    for (int row = 0; row < kStorageFormatCount; ++row) {
        const SurfaceFormatDescriptor* d = StorageFormatRow(row);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(StorageFormatRowIndex(d), row);
        for (uint32_t word : d->reserved) EXPECT_EQ(word, 0u);
        dump += DumpRow(row, *d);
    }
    EXPECT_EQ(dump, ReadGolden("storage_formats.txt"));
    EXPECT_EQ(StorageFormatRow(kStorageFormatCount), nullptr);
    EXPECT_EQ(NoFormatDescriptor(), StorageFormatRow(154));
}

TEST(StorageFormatTable, RowSamples) {
    // ASTC by rule: 4x4 at rows 13 and 27, 12x12 at rows 0 and 14.
    EXPECT_EQ(StorageFormatRow(13)->compressedFormat,
              GLenum{GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR});
    EXPECT_EQ(StorageFormatRow(13)->hwFormat, 0x200);
    EXPECT_EQ(StorageFormatRow(27)->hwFormat, 0x240);
    EXPECT_EQ(StorageFormatRow(0)->hwFormat, 0x23F);
    EXPECT_EQ(StorageFormatRow(14)->hwFormat, 0x27F);
    EXPECT_EQ(StorageFormatRow(14)->redBits, 16);
    // The sRGB DXT1 row keeps its linear code 0x191.
    EXPECT_EQ(StorageFormatRow(52)->hwFormat, 0x180);
    EXPECT_EQ(StorageFormatRow(52)->hwFormatLinear, 0x191);
    EXPECT_EQ(StorageFormatRow(65)->sharedExponentBits, 5);
    EXPECT_EQ(StorageFormatRow(148)->formatFlags, kFormatFlagInteger);
    EXPECT_EQ(StorageFormatRow(75)->formatFlags, kFormatFlagFloat);
    EXPECT_EQ(StorageFormatRow(151)->renderableFormat, GLenum{GL_DEPTH_STENCIL});
    EXPECT_EQ(StorageFormatRow(151)->baseFormat, GLenum{GL_LUMINANCE});
}

TEST(HwSurfaceFormatTable, MatchesGoldenDumpAndCounts) {
    std::string dump;
    int notFormats = 0, notRenderable = 0, renderable = 0;
    for (int code = 0; code < kSurfaceFormatCodeCount; ++code) {
        const uint32_t e = HwSurfaceFormatCapability(code);
        EXPECT_EQ(e >> 31, 0u);
        char line[64];
        std::snprintf(line, sizeof(line), "%03d: render %u bytes %u caps 0x%04X\n", code, e >> 22,
                      (e >> 16) & 63, e & 0xFFFF);
        dump += line;
        const uint32_t render = HwSurfaceFormatRenderCode(code);
        notFormats += render == kHwRenderCodeNotFormat;
        notRenderable += render == kHwRenderCodeNotRenderable;
        renderable += render < kHwRenderCodeNotRenderable;
    }
    EXPECT_EQ(dump, ReadGolden("hw_surface_formats.txt"));
    EXPECT_EQ(notFormats, 338);
    EXPECT_EQ(notRenderable, 102);
    EXPECT_EQ(renderable, 72);
    // Four 32-bit floats take 8, 4 and 1 samples as their integer siblings
    // do: GL requires GL_MAX_SAMPLES of GL_RGBA32F.
    EXPECT_EQ(HwSurfaceFormatCapability(0), 0x00100DF3u);
    EXPECT_EQ(HwSurfaceFormatCapability(192), 0x30040D7Bu);
    EXPECT_EQ(HwSurfaceFormatCapability(233), 0x30040D0Bu);
    EXPECT_EQ(HwSurfaceFormatRenderCode(3), 2u);
    EXPECT_EQ(HwSurfaceFormatCapability(138), 0x7F480D03u);
    EXPECT_EQ(HwSurfaceFormatCapability(232), 0x7F800000u);
    EXPECT_EQ(HwSurfaceFormatCapability(-1), kSurfaceFormatUnsupported);
    EXPECT_EQ(HwSurfaceFormatCapability(512), kSurfaceFormatUnsupported);
    // Every row's hardware formats below 512 are formats of the table, except
    // those newer devices enable (ETC, the 3- and 6-byte integer layouts and
    // A1B5G5R5) and the two the device never offers.
    for (int row = 0; row < kStorageFormatCount; ++row) {
        for (int32_t code :
             {StorageFormatRow(row)->hwFormat, StorageFormatRow(row)->hwFormatLinear}) {
            if (code >= 512) continue;
            const bool later = code == 0x124 || code == 0x125 || (code >= 0x1A9 && code <= 0x1B1) ||
                               (code >= 0x1C0 && code <= 0x1C3) || code == 0x1C8 || code == 0x1C9;
            EXPECT_EQ(HwSurfaceFormatRenderCode(code) == kHwRenderCodeNotFormat, later)
                << "row " << row << " code " << code;
        }
    }
}

// A context that selects: the API flags and extensions are set per case.
class SelectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadSettings();
        context_ = std::make_unique<GLContext>();
    }
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_disableConvertDepth16To24, false);
        SetBoolSetting(Setting::ZIV_forceFXT1, false);
        SetBoolSetting(Setting::ZIV_forceS3TC, false);
    }
    void Es(bool es3) {
        context_->request.es = 1;
        context_->request.es3OrLater = es3 ? 1 : 0;
    }
    void Enable(int extension) { context_->extensionEnables[extension] = 1; }
    int Row(uint32_t internalFormat, int32_t format = kClientFormatNone, int32_t type = -1,
            bool renderbuffer = false, const TextureObject* texture = nullptr) {
        return StorageFormatRowIndex(SelectTextureFormat(context_.get(), internalFormat, format,
                                                         type, renderbuffer, texture));
    }
    std::unique_ptr<GLContext> context_;
};

constexpr int kS3tc = 43, kFxt1 = 36, kAngleDxt1 = 217, kRgtc = 86, kAstc = 232, kSnorm = 106,
              kInteger = 103;

TEST_F(SelectorTest, BgrOrderFollowsTheClientFormatUnlessTheLayoutIsLinear) {
    EXPECT_EQ(Row(GL_RGBA8, kClientFormatBgra), 142);
    EXPECT_EQ(Row(GL_RGBA8, kClientFormatRgba), 140);
    EXPECT_EQ(Row(GL_RGB8, kClientFormatBgr), 141);
    EXPECT_EQ(Row(GL_SRGB8_ALPHA8, kClientFormatBgra), 120);
    EXPECT_EQ(Row(GL_RGB10_A2, kClientFormatBgra), 135);
    auto texture = std::make_unique<TextureObject>();
    for (int32_t layout : {1, 2}) {
        texture->memoryLayout = layout;
        EXPECT_EQ(Row(GL_RGBA8, kClientFormatBgra, 1, false, texture.get()), 140);
    }
    texture->memoryLayout = 0;
    EXPECT_EQ(Row(GL_RGBA8, kClientFormatBgra, 1, false, texture.get()), 142);
}

TEST_F(SelectorTest, Depth16WidensOnlyBeforeEs3) {
    EXPECT_EQ(Row(GL_DEPTH_COMPONENT16), 149);
    Es(false);
    EXPECT_EQ(Row(GL_DEPTH_COMPONENT16), 150);
    SetBoolSetting(Setting::ZIV_disableConvertDepth16To24, true);
    EXPECT_EQ(Row(GL_DEPTH_COMPONENT16), 149);
    SetBoolSetting(Setting::ZIV_disableConvertDepth16To24, false);
    Es(true);
    EXPECT_EQ(Row(GL_DEPTH_COMPONENT16), 149);
}

TEST_F(SelectorTest, EsUnsizedFormatsAreSizedByType) {
    Es(false);
    const struct {
        uint32_t internal;
        int32_t type;
        int row;
    } cases[] = {
        {GL_RGBA, 11, 131},
        {GL_RGBA, 7, 75},
        {GL_RGBA, 1, 140},
        {GL_BGRA, 19, 140},
        {GL_RGBA, 6, 70},
        {GL_RGBA, 18, 133},
        {GL_RGBA, 22, 134},
        {GL_RGB, 10, 129},
        {GL_RGB, 6, 69},
        {GL_RGB, 7, 74},
        {GL_ALPHA, 7, 62},
        {GL_LUMINANCE, 1, 123},
        {GL_LUMINANCE_ALPHA, 7, 64},
        // Half floats of one and two channels are stored as half floats.
        {GL_ALPHA, 6, 58},
        {GL_LUMINANCE, 6, 59},
        {GL_LUMINANCE_ALPHA, 6, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.internal << std::dec << " type " << c.type);
        EXPECT_EQ(Row(c.internal, kClientFormatRgba, c.type), c.row);
    }
}

TEST_F(SelectorTest, CompressedGatesAndPreferences) {
    EXPECT_EQ(Row(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), -1);
    Enable(kAngleDxt1);
    EXPECT_EQ(Row(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), 56);
    EXPECT_EQ(Row(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT), -1);
    EXPECT_EQ(Row(GL_COMPRESSED_RGBA), 140);
    Enable(kS3tc);
    Enable(kFxt1);
    EXPECT_EQ(Row(GL_COMPRESSED_RGB), 56);
    EXPECT_EQ(Row(GL_COMPRESSED_RGBA), 47);
    EXPECT_EQ(Row(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT), 52);
    EXPECT_EQ(Row(GL_COMPRESSED_RED), 136);
    Enable(kRgtc);
    EXPECT_EQ(Row(GL_COMPRESSED_RED), 45);
    // ETC2 only in ES 3.0 or later, whatever the extensions.
    EXPECT_EQ(Row(GL_COMPRESSED_RGB8_ETC2), -1);
    Es(false);
    EXPECT_EQ(Row(GL_COMPRESSED_RGB8_ETC2), -1);
    Es(true);
    EXPECT_EQ(Row(GL_COMPRESSED_RGB8_ETC2), 33);
    EXPECT_EQ(Row(GL_COMPRESSED_RGBA_ASTC_8x8_KHR), -1);
    Enable(kAstc);
    EXPECT_EQ(Row(GL_COMPRESSED_RGBA_ASTC_8x8_KHR), 20);
    EXPECT_EQ(Row(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR), 6);
}

TEST_F(SelectorTest, RenderbufferResults) {
    EXPECT_EQ(Row(GL_LUMINANCE8, kClientFormatNone, -1, true), kNoFormatRow);
    EXPECT_EQ(Row(GL_ALPHA8, kClientFormatNone, -1, true), 122);
    EXPECT_EQ(Row(GL_STENCIL_INDEX8, kClientFormatNone, -1, true), 148);
    EXPECT_EQ(Row(GL_STENCIL_INDEX8), -1);
    EXPECT_EQ(Row(GL_RGB9_E5, kClientFormatNone, -1, true), kNoFormatRow);
    EXPECT_EQ(Row(GL_RGB8_SNORM, kClientFormatNone, -1, true), 108);
    EXPECT_EQ(Row(GL_RGBA4, kClientFormatNone, -1, true), 131);
    EXPECT_EQ(Row(GL_COLOR_INDEX), -1);
    EXPECT_EQ(Row(GL_RGBA_INTEGER), -1);
}

// GL_EXT_texture_snorm's unsized formats take the 8-bit rows, only with
// the extension.
TEST_F(SelectorTest, UnsizedSignedFormatsNeedTheirExtension) {
    const struct {
        GLenum unsized, sized;
    } cases[] = {{GL_RED_SNORM, GL_R8_SNORM},
                 {GL_RG_SNORM, GL_RG8_SNORM},
                 {GL_RGB_SNORM, GL_RGB8_SNORM},
                 {GL_RGBA_SNORM, GL_RGBA8_SNORM}};
    for (const auto& c : cases) EXPECT_EQ(Row(c.unsized), -1) << c.unsized;
    Enable(kSnorm);
    for (const auto& c : cases) {
        EXPECT_EQ(Row(c.unsized), Row(c.sized)) << c.unsized;
        EXPECT_EQ(Row(c.unsized, kClientFormatNone, -1, true),
                  Row(c.sized, kClientFormatNone, -1, true))
            << c.unsized;
    }
    EXPECT_EQ(Row(GL_RGBA_SNORM), 109);
}

// The alpha, luminance and intensity formats of GL_EXT_texture_snorm and
// GL_EXT_texture_integer: only with their extension, never rendered to, and
// reported with the format's own base, type and channel sizes.
TEST_F(SelectorTest, AlphaLuminanceIntensitySignedAndIntegerFormats) {
    enum Base { A, L, LA, I };
    const struct {
        GLenum format;
        Base base;
        GLenum type;
        int bits;
        int extension;
    } cases[] = {
        {GL_ALPHA_SNORM, A, GL_SIGNED_NORMALIZED, 8, kSnorm},
        {GL_LUMINANCE_SNORM, L, GL_SIGNED_NORMALIZED, 8, kSnorm},
        {GL_LUMINANCE_ALPHA_SNORM, LA, GL_SIGNED_NORMALIZED, 8, kSnorm},
        {GL_INTENSITY_SNORM, I, GL_SIGNED_NORMALIZED, 8, kSnorm},
        {GL_ALPHA8_SNORM, A, GL_SIGNED_NORMALIZED, 8, kSnorm},
        {GL_LUMINANCE8_ALPHA8_SNORM, LA, GL_SIGNED_NORMALIZED, 8, kSnorm},
        {GL_LUMINANCE16_SNORM, L, GL_SIGNED_NORMALIZED, 16, kSnorm},
        {GL_INTENSITY16_SNORM, I, GL_SIGNED_NORMALIZED, 16, kSnorm},
        {GL_ALPHA8I_EXT, A, GL_INT, 8, kInteger},
        {GL_INTENSITY8I_EXT, I, GL_INT, 8, kInteger},
        {GL_LUMINANCE16I_EXT, L, GL_INT, 16, kInteger},
        {GL_LUMINANCE_ALPHA32I_EXT, LA, GL_INT, 32, kInteger},
        {GL_ALPHA16UI_EXT, A, GL_UNSIGNED_INT, 16, kInteger},
        {GL_INTENSITY32UI_EXT, I, GL_UNSIGNED_INT, 32, kInteger},
        {GL_LUMINANCE8UI_EXT, L, GL_UNSIGNED_INT, 8, kInteger},
        {GL_LUMINANCE_ALPHA8UI_EXT, LA, GL_UNSIGNED_INT, 8, kInteger},
    };
    constexpr GLenum kBases[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY};
    for (const auto& c : cases) EXPECT_EQ(Row(c.format), -1) << c.format;
    Enable(kSnorm);
    Enable(kInteger);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const SurfaceFormatDescriptor* d = StorageFormatRow(Row(c.format));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->baseFormat, kBases[c.base]);
        EXPECT_EQ(d->componentType, c.type);
        EXPECT_EQ(d->alphaBits, c.base == A || c.base == LA ? c.bits : 0);
        EXPECT_EQ(d->luminanceBits, c.base == L || c.base == LA ? c.bits : 0);
        EXPECT_EQ(d->intensityBits, c.base == I ? c.bits : 0);
        EXPECT_EQ(d->redBits, 0);
        EXPECT_EQ(d->formatFlags, c.type == GL_SIGNED_NORMALIZED ? 0 : kFormatFlagInteger);
        EXPECT_EQ(d->renderableFormat, kUnrenderableBaseValue);
        EXPECT_EQ(Row(c.format, kClientFormatNone, -1, true), kNoFormatRow);
    }
}

TEST_F(SelectorTest, CapabilityAlternativesFollowTheHardwareTable) {
    // RGB8_SNORM's three-byte code cannot be sampled: the padded row.
    EXPECT_EQ(Row(GL_RGB8_SNORM), 108);
    EXPECT_EQ(Row(GL_RGB16_SNORM), 113);
    EXPECT_EQ(Row(GL_RGB5_A1, kClientFormatRgba, 18), 133);
    uint32_t* table = SurfaceFormatCapabilityTable();
    const uint32_t saved = table[0x1B0];
    EXPECT_EQ(Row(GL_RGB16UI), 99);
    table[0x1B0] = 0x7F460D41;  // samplable, as newer devices enable it
    EXPECT_EQ(Row(GL_RGB16UI), 98);
    table[0x1B0] = saved;
}

TEST_F(SelectorTest, ThinSelectors) {
    Enable(kS3tc);
    Enable(kRgtc);
    const GLContext* c = context_.get();
    auto row = [](const SurfaceFormatDescriptor* d) { return StorageFormatRowIndex(d); };
    EXPECT_EQ(row(SelectTextureFormat1D(c, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 7, 1, nullptr)), -1);
    EXPECT_EQ(row(SelectTextureFormat1D(c, GL_COMPRESSED_RGBA, kClientFormatRgba, 1, nullptr)),
              140);
    EXPECT_EQ(row(SelectTextureFormat1D(c, GL_COMPRESSED_RGBA, kClientFormatBgra, 1, nullptr)),
              142);
    EXPECT_EQ(row(SelectTextureFormat1D(c, GL_COMPRESSED_RGB, kClientFormatRgb, 1, nullptr)), 139);
    EXPECT_EQ(row(SelectTextureFormat1D(c, GL_RGBA8, kClientFormatRgba, 1, nullptr)), 140);
    EXPECT_EQ(row(SelectTextureFormat3D(c, GL_COMPRESSED_RED, 7, 1, nullptr)), 136);
    EXPECT_EQ(row(SelectTextureFormat3D(c, GL_COMPRESSED_RED_RGTC1, 7, 1, nullptr)), -1);
    EXPECT_EQ(row(SelectTextureFormat3D(c, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 7, 1, nullptr)), 53);
    EXPECT_EQ(row(SelectBufferTextureFormat(c, GL_RGB32F)), 73);
    EXPECT_EQ(row(SelectBufferTextureFormat(c, GL_RGBA8)), 140);
    EXPECT_EQ(row(SelectBufferTextureFormat(c, GL_R32UI)), 101);
    EXPECT_EQ(FindColorTableFormat(c, GL_RGBA, 7), nullptr);
    Enable(kFxt1);
    SetBoolSetting(Setting::ZIV_forceFXT1, true);
    EXPECT_EQ(row(SelectTextureFormatWithOverrides(c, GL_RGB565, 7, 1, nullptr)), 48);
    EXPECT_EQ(row(SelectTextureFormatWithOverrides(c, GL_RGBA16, 7, 1, nullptr)), 47);
    SetBoolSetting(Setting::ZIV_forceFXT1, false);
    SetBoolSetting(Setting::ZIV_forceS3TC, true);
    EXPECT_EQ(row(SelectTextureFormatWithOverrides(c, GL_SRGB8, 7, 1, nullptr)), 56);
    EXPECT_EQ(row(SelectTextureFormatWithOverrides(c, GL_RGBA, 7, 1, nullptr)), 53);
    EXPECT_EQ(row(SelectTextureFormatWithOverrides(c, GL_SRGB_ALPHA, 7, 1, nullptr)), 49);
    EXPECT_EQ(row(SelectTextureFormatWithOverrides(c, GL_R8, 7, 1, nullptr)), 136);
}

}  // namespace
