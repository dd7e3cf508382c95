// glGenerateMipmap of compressed textures on the GPU, through the test
// loader and pelo7_dri.so on the simulated GPU of every family: the base
// level is filtered into a float working chain by internal draws and every
// generated level compressed again. Each generated level, drawn texel by
// texel, is compared with a host chain: the base blocks the driver stored,
// decoded by the simulated GPU's own block decoders, box-filtered level by
// level (GL's linear filter at half size; sRGB colour as linear values),
// within what the block format can represent of each reference block.
#include <cmath>
#include <random>

#include "sim/gpu/compressed_blocks.h"
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr int kLevels = 6;                // 32 x 32 down to 1 x 1
constexpr uint32_t kWorkingFormat = 0x0;  // four 32-bit float channels

// GL's sRGB encoding of a linear value in [0, 1].
double EncodeSrgb(double v) {
    return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

using Texel = std::array<double, 4>;
using Level = std::vector<Texel>;  // row-major, y = 0 first

// How close a block format can come to a block of reference texels: per
// channel, the share of the block's range between palette entries and the
// endpoints' quantisation.
struct Codec {
    double divisor[4];  // range / divisor: half the step between palette entries
    double step[4];     // endpoint quantisation, in channel units
    // The endpoints span all 16 slots of the block, also those outside a
    // level smaller than the block (zero in the one block of such a level).
    bool wholeBlock = false;
    // Such a level is compared: not for the float BPTC mode, whose palette
    // blends bit patterns, so that from zero its entries near the top lie a
    // quarter of the range apart.
    bool comparesPartialBlocks = true;
};
constexpr Codec kS3tcOpaque = {{6, 6, 6, 1e9}, {6 / 255., 4 / 255., 6 / 255., 0}};
// DXT3's encoder keeps the top four bits of each alpha (up to 15 / 255 off).
constexpr Codec kDxt3 = {{6, 6, 6, 1e9}, {6 / 255., 4 / 255., 6 / 255., 15 / 255.}};
constexpr Codec kDxt5 = {{6, 6, 6, 14}, {6 / 255., 4 / 255., 6 / 255., 2 / 255.}};
constexpr Codec kRgtc = {{14, 14, 1e9, 1e9}, {2 / 255., 2 / 255., 0, 0}};
constexpr Codec kSignedRgtc = {{14, 14, 1e9, 1e9}, {2 / 127., 2 / 127., 0, 0}};
// FXT1: 5-bit endpoints, at least four palette entries.
constexpr Codec kFxt1 = {{6, 6, 6, 6}, {8 / 255., 8 / 255., 8 / 255., 8 / 255.}};
// The BPTC encoder's unorm mode: 7-bit colour and 8-bit alpha endpoints,
// four-entry palettes.
constexpr Codec kBptcUnorm = {{6, 6, 6, 6}, {2 / 255., 2 / 255., 2 / 255., 1 / 255.}, true};
// Its float mode: 16 palette entries; 10-bit endpoints keep the top ten
// bits of the half-float pattern, 64 half-float steps (1/32 of 1 to 2).
constexpr Codec kBptcFloat = {{30, 30, 30, 1e9}, {1 / 32., 1 / 32., 1 / 32., 0}, true, false};

struct Format {
    const char* name;
    GLenum format;
    uint32_t decoder;   // the simulated GPU's block format of the stored blocks
    uint32_t compared;  // bit 0 red .. bit 3 alpha
    bool srgb;
    Codec codec;
};

// Every compressed format glGenerateMipmap takes on the GPU. DXT1 RGB's
// alpha is not compared (the driver gives GL's alpha 1 through a texture
// swizzle, which no GLSL draw applies yet).
const Format kFormats[] = {
    {"DXT1 RGB", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0x191, 7, false, kS3tcOpaque},
    {"DXT1 RGBA", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0x186, 15, false, kS3tcOpaque},
    {"DXT3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0x187, 15, false, kDxt3},
    {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0x188, 15, false, kDxt5},
    {"sRGB DXT1", GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 0x180, 7, true, kS3tcOpaque},
    {"sRGB DXT5", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0x18D, 15, true, kDxt5},
    {"RGTC1", GL_COMPRESSED_RED_RGTC1, 0x189, 1, false, kRgtc},
    {"signed RGTC1", GL_COMPRESSED_SIGNED_RED_RGTC1, 0x199, 1, false, kSignedRgtc},
    {"RGTC2", GL_COMPRESSED_RG_RGTC2, 0x18A, 3, false, kRgtc},
    {"signed RGTC2", GL_COMPRESSED_SIGNED_RG_RGTC2, 0x19A, 3, false, kSignedRgtc},
    {"FXT1 RGB", GL_COMPRESSED_RGB_FXT1_3DFX, 0x192, 7, false, kFxt1},
    {"FXT1 RGBA", GL_COMPRESSED_RGBA_FXT1_3DFX, 0x192, 15, false, kFxt1},
    {"BPTC unorm", GL_COMPRESSED_RGBA_BPTC_UNORM, 0x1A2, 15, false, kBptcUnorm},
    {"sRGB BPTC unorm", GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0x1A3, 15, true, kBptcUnorm},
    {"BPTC signed float", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0x1A1, 7, false, kBptcFloat},
    {"BPTC unsigned float", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0x1A4, 7, false, kBptcFloat},
};

// Base texels: every channel rising along 2x + y (so each block's colours
// lie on one line), offset per layer or face; signed formats span -0.7 to
// 0.8. Alpha is 1 for DXT1.
std::vector<float> Ramp(const Format& f, int image) {
    const bool isSigned = simgpu::IsSignedBlockFormat(f.decoder);
    const double low[4] = {0.25, 0.3, 0.2, 0.35}, high[4] = {0.9, 0.75, 0.95, 0.85};
    std::vector<float> out;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double t = std::fmod((2.0 * x + y) / (3.0 * (kSize - 1)) + 0.37 * image, 1.0001);
            for (int c = 0; c < 4; ++c) {
                double v = low[c] + (high[c] - low[c]) * t;
                if (isSigned) v = -0.7 + 1.5 * t * (c == 0 ? 1 : 0.9);
                if (c == 3 && f.decoder == 0x186) v = 1;
                out.push_back(static_cast<float>(v));
            }
        }
    }
    return out;
}

// The blocks of a level, decoded.
Level Decode(uint32_t decoder, const std::vector<uint8_t>& blocks, int size) {
    const simgpu::BlockFormat block = simgpu::BlockFormatOf(decoder);
    const int bw = int(block.width), bh = int(block.height);
    const int across = (size + bw - 1) / bw;
    Level out(size_t(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double rgba[4];
            EXPECT_TRUE(simgpu::DecodeBlockTexel(
                decoder, &blocks[(size_t(y / bh) * across + x / bw) * block.bytes], x % bw, y % bh,
                rgba));
            out[size_t(y) * size + x] = {rgba[0], rgba[1], rgba[2], rgba[3]};
        }
    }
    return out;
}

// GL_LINEAR at every texel centre of the half-size level: the mean of 2 x 2.
Level Halve(const Level& above, int size) {
    const int half = std::max(size / 2, 1);
    Level out(size_t(half) * half);
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i)
                        sum += above[size_t(std::min(2 * y + j, size - 1)) * size +
                                     std::min(2 * x + i, size - 1)][c];
                out[size_t(y) * half + x][c] = sum / 4;
            }
    return out;
}

// The picture's texels of a level drawn `size` texels wide, repeated over
// the drawable, compared with the reference; the values compared are the
// stored ones (sRGB colour encoded, signed values as drawn, c / 2 + 1/2).
void ExpectLevel(const Picture& picture, const Level& want, int size, const Format& f) {
    const bool isSigned = simgpu::IsSignedBlockFormat(f.decoder);
    const int bw = int(simgpu::BlockFormatOf(f.decoder).width);
    const int bh = int(simgpu::BlockFormatOf(f.decoder).height);
    if (!f.codec.comparesPartialBlocks && (size < bw || size < bh)) return;
    const auto stored = [&](int c, double drawn) {
        return f.srgb && c < 3 ? EncodeSrgb(drawn) : isSigned ? drawn * 2 - 1 : drawn;
    };
    int wrong = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            const int x = col % size, y = (kSize - 1 - row) % size;
            const Rgba got = picture.At(col, row);
            for (int c = 0; c < 4; ++c) {
                if ((f.compared >> c & 1) == 0) continue;
                // The range of the channel over the texel's block.
                double low = 1e9, high = -1e9;
                for (int j = y / bh * bh; j < std::min(y / bh * bh + bh, size); ++j)
                    for (int i = x / bw * bw; i < std::min(x / bw * bw + bw, size); ++i) {
                        const double v = want[size_t(j) * size + i][c];
                        const double s = f.srgb && c < 3 ? EncodeSrgb(v) : v;
                        low = std::min(low, s);
                        high = std::max(high, s);
                    }
                if (f.codec.wholeBlock && (size < bw || size < bh)) low = std::min(low, 0.0);
                const double ref = want[size_t(y) * size + x][c];
                const double expected = f.srgb && c < 3 ? EncodeSrgb(ref) : ref;
                // The drawn value's own 8-bit step, in stored units.
                const double drawnStep = (f.srgb ? 2.5 : isSigned ? 2.0 : 1.0) / 255;
                const double tolerance =
                    (high - low) / f.codec.divisor[c] + f.codec.step[c] + drawnStep;
                const double value = stored(c, got[c] / 255.0);
                if (std::abs(value - expected) > tolerance && ++wrong <= 3) {
                    ADD_FAILURE() << "texel " << x << ", " << y << " channel " << c << ": " << value
                                  << ", want " << expected << " within " << tolerance;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

class CompressedMipmapDrawTest : public GpuPictureTest {
  protected:
    static void Uniform(GLuint program, const char* name, int value) {
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name),
            value);
    }
    void DrawQuad(Picture* picture) {
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4); },
            picture));
    }
    // The stored blocks of a level of `target` (a face target for cubes).
    static std::vector<uint8_t> StoredBlocks(GLenum target, int level, const Format& f,
                                             int images) {
        const int size = kSize >> level, across = (size + 3) / 4;
        std::vector<uint8_t> blocks(size_t(across) * across * images *
                                    simgpu::BlockFormatOf(f.decoder).bytes);
        Gl<void(GLenum, GLint, void*)>("glGetCompressedTexImage", target, GLint{level},
                                       static_cast<void*>(blocks.data()));
        return blocks;
    }
    // glGenerateMipmap on `target`, whose base level the GPU has sampled: it
    // runs as one internal draw per generated level and layer or face into
    // the float working chain, level 1 at its level 0.
    void ExpectGeneratedOnGpu(GLenum target, int images) {
        Gl<void()>("glFlush");
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLenum)>("glGenerateMipmap", target);
        Gl<void()>("glFlush");
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        std::vector<int> levels;
        for (size_t b = first; b < simk_batch_count(fd_); ++b) {
            std::vector<std::array<uint32_t, 8>> states;
            std::string error;
            ASSERT_TRUE(
                ReadFirstRenderTargetOfEachTable(fd_, simk_get_batch(fd_, b), &states, &error))
                << error;
            for (const auto& s : states) {
                if ((s[0] >> 18 & 0x1FF) == kWorkingFormat && (s[2] & 0x3FFF) == kSize / 2 - 1)
                    levels.push_back(int(s[5] & 0xF));
            }
        }
        std::vector<int> want;
        for (int i = 0; i < images; ++i)
            for (int level = 1; level < kLevels; ++level) want.push_back(level - 1);
        EXPECT_EQ(levels, want);
    }
};

// Every format the path takes, as a 2D texture.
TEST_F(CompressedMipmapDrawTest, EveryFormatsLevelsAreTheFilteredBase) {
    for (uint16_t family : kEveryFamily) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + f.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(
                "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                simgpu::IsSignedBlockFormat(f.decoder)
                    ? "#version 140\nuniform sampler2D t;\nuniform int level, size;\nout vec4 c;\n"
                      "void main() {\n"
                      "  c = texelFetch(t, ivec2(gl_FragCoord.xy) % size, level) * 0.5 + 0.5;\n}\n"
                    : "#version 140\nuniform sampler2D t;\nuniform int level, size;\nout vec4 c;\n"
                      "void main() { c = texelFetch(t, ivec2(gl_FragCoord.xy) % size, level); }\n");
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            const std::vector<float> ramp = Ramp(f, 0);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(f.format), kSize, kSize, 0,
                GLenum{GL_RGBA}, GLenum{GL_FLOAT}, static_cast<const void*>(ramp.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Level want = Decode(f.decoder, StoredBlocks(GL_TEXTURE_2D, 0, f, 1), kSize);
            // The base drawn once: it lives in the texture's storage.
            Uniform(program, "level", 0);
            Uniform(program, "size", kSize);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ASSERT_NO_FATAL_FAILURE(ExpectGeneratedOnGpu(GL_TEXTURE_2D, 1));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER},
                                            GLint{GL_NEAREST_MIPMAP_NEAREST});
            for (int level = 1; level < kLevels; ++level) {
                SCOPED_TRACE("level " + std::to_string(level));
                want = Halve(want, kSize >> (level - 1));
                Uniform(program, "level", level);
                Uniform(program, "size", kSize >> level);
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                ExpectLevel(picture, want, kSize >> level, f);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// Automatic generation (GL_GENERATE_MIPMAP) keeps a level the application
// defined after the base: level 2, given its own colour, survives the GPU
// generation that the next read of the texture or the next draw runs,
// while level 1 is the filtered base.
TEST_F(CompressedMipmapDrawTest, ALevelDefinedApartFromTheChainKeepsItsTexels) {
    const Format& f = kFormats[3];  // DXT5
    const Texel own = {0.2, 0.6, 0.8, 0.4};
    for (uint16_t family : kEveryFamily) {
        for (const bool byDraw : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) +
                         (byDraw ? ", by a draw" : ", by a read"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(
                "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                "#version 140\nuniform sampler2D t;\nuniform int level, size;\nout vec4 c;\n"
                "void main() { c = texelFetch(t, ivec2(gl_FragCoord.xy) % size, level); }\n");
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            const std::vector<float> ramp = Ramp(f, 0);
            using TexImage2D =
                void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
            Gl<TexImage2D>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(f.format), kSize, kSize,
                           0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                           static_cast<const void*>(ramp.data()));
            // The base drawn once: it lives in the texture's storage.
            Uniform(program, "level", 0);
            Uniform(program, "size", kSize);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            Level want = Decode(f.decoder, StoredBlocks(GL_TEXTURE_2D, 0, f, 1), kSize);
            // Generation asked for, level 2 then defined on its own.
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_GENERATE_MIPMAP}, GLint{GL_TRUE});
            Gl<TexImage2D>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(f.format), kSize, kSize,
                           0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                           static_cast<const void*>(ramp.data()));
            std::vector<float> level2;
            for (int i = 0; i < (kSize / 4) * (kSize / 4); ++i)
                for (double c : own) level2.push_back(static_cast<float>(c));
            Gl<TexImage2D>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 2, GLint(f.format), kSize / 4,
                           kSize / 4, 0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                           static_cast<const void*>(level2.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER},
                                            GLint{GL_NEAREST_MIPMAP_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            // The call that generates the chain, on the GPU: one working draw per
            // generated level (counted for the read: a draw's own batch reuses
            // the surface states of the generation's batch after it ran).
            Gl<void()>("glFlush");
            const size_t first = simk_batch_count(fd_);
            if (byDraw) {
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            } else {
                std::vector<uint8_t> read(size_t(kSize / 2) * (kSize / 2) * 4);
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 1, GLenum{GL_RGBA},
                    GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(read.data()));
            }
            Gl<void()>("glFlush");
            int working = 0;
            for (size_t b = first; b < simk_batch_count(fd_); ++b) {
                std::vector<std::array<uint32_t, 8>> states;
                std::string error;
                ASSERT_TRUE(
                    ReadFirstRenderTargetOfEachTable(fd_, simk_get_batch(fd_, b), &states, &error))
                    << error;
                for (const auto& st : states)
                    working += int((st[0] >> 18 & 0x1FF) == kWorkingFormat &&
                                   (st[2] & 0x3FFF) == kSize / 2 - 1);
            }
            if (!byDraw) EXPECT_EQ(working, kLevels - 1);
            Uniform(program, "level", 1);
            Uniform(program, "size", kSize / 2);
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            {
                SCOPED_TRACE("level 1");
                ExpectLevel(picture, Halve(want, kSize), kSize / 2, f);
            }
            Uniform(program, "level", 2);
            Uniform(program, "size", kSize / 4);
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            {
                SCOPED_TRACE("level 2");
                ExpectLevel(picture, Level(size_t(kSize / 4) * (kSize / 4), own), kSize / 4, f);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The other targets the path takes: every layer of a 2D array and every
// face of a cube map, each its own ramp, drawn layer by layer and face by
// face (a cube face through the direction of each texel centre).
TEST_F(CompressedMipmapDrawTest, EveryLayerAndFaceIsFilteredFromItsOwnBase) {
    const Format& f = kFormats[3];  // DXT5
    struct Target {
        const char* name;
        GLenum target;
        int images;
        const char* fragment;
    };
    const Target targets[] = {
        {"2D array", GL_TEXTURE_2D_ARRAY, 3,
         "#version 140\nuniform sampler2DArray t;\nuniform int level, size, image;\n"
         "out vec4 c;\nvoid main() {\n"
         "  c = texelFetch(t, ivec3(ivec2(gl_FragCoord.xy) % size, image), level);\n}\n"},
        {"cube map", GL_TEXTURE_CUBE_MAP, 6,
         "#version 140\nuniform samplerCube t;\nuniform int level, size, image;\n"
         "out vec4 c;\nvoid main() {\n"
         "  vec2 st = (vec2(ivec2(gl_FragCoord.xy) % size) + 0.5) / float(size) * 2.0 - 1.0;\n"
         "  vec3 d = image == 0 ? vec3(1.0, -st.y, -st.x)\n"
         "         : image == 1 ? vec3(-1.0, -st.y, st.x)\n"
         "         : image == 2 ? vec3(st.x, 1.0, st.y)\n"
         "         : image == 3 ? vec3(st.x, -1.0, -st.y)\n"
         "         : image == 4 ? vec3(st.x, -st.y, 1.0) : vec3(-st.x, -st.y, -1.0);\n"
         "  c = textureLod(t, d, float(level));\n}\n"},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Target& k : targets) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(
                "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                k.fragment);
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", k.target, texture);
            const bool cube = k.target == GL_TEXTURE_CUBE_MAP;
            std::vector<float> layers;
            for (int image = 0; image < k.images; ++image) {
                const std::vector<float> ramp = Ramp(f, image);
                if (cube)
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D",
                                          GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image), 0,
                                          GLint(f.format), kSize, kSize, 0, GLenum{GL_RGBA},
                                          GLenum{GL_FLOAT}, static_cast<const void*>(ramp.data()));
                layers.insert(layers.end(), ramp.begin(), ramp.end());
            }
            if (!cube)
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", k.target, 0, GLint(f.format), kSize, kSize,
                                      k.images, 0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                                      static_cast<const void*>(layers.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target,
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target,
                                            GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            std::vector<Level> want;
            const size_t bytes = size_t(kSize / 4) * (kSize / 4) * 16;
            const std::vector<uint8_t> all =
                cube ? std::vector<uint8_t>() : StoredBlocks(k.target, 0, f, k.images);
            for (int image = 0; image < k.images; ++image) {
                const std::vector<uint8_t> blocks =
                    cube ? StoredBlocks(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image), 0, f, 1)
                         : std::vector<uint8_t>(all.begin() + long(image * bytes),
                                                all.begin() + long((image + 1) * bytes));
                want.push_back(Decode(f.decoder, blocks, kSize));
            }
            Uniform(program, "level", 0);
            Uniform(program, "size", kSize);
            Uniform(program, "image", 0);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ASSERT_NO_FATAL_FAILURE(ExpectGeneratedOnGpu(k.target, k.images));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target,
                                            GLenum{GL_TEXTURE_MIN_FILTER},
                                            GLint{GL_NEAREST_MIPMAP_NEAREST});
            for (int level = 1; level < kLevels; ++level) {
                Uniform(program, "level", level);
                Uniform(program, "size", kSize >> level);
                for (int image = 0; image < k.images; ++image) {
                    SCOPED_TRACE("level " + std::to_string(level) + ", image " +
                                 std::to_string(image));
                    want[size_t(image)] = Halve(want[size_t(image)], kSize >> (level - 1));
                    Uniform(program, "image", image);
                    ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                    ExpectLevel(picture, want[size_t(image)], kSize >> level, f);
                }
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace
