// The alpha, luminance, luminance-alpha and intensity formats of the
// signed-normalized and integer texture extensions, through the test loader
// and pelo7_dri.so on the simulated GPU of every family: what a draw samples
// (also under a texture swizzle), what glGetTexImage returns, the level
// queries and framebuffer completeness, against GL's rules computed here.
#include <cmath>
#include <cstring>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

enum class Base { kAlpha, kLuminance, kLuminanceAlpha, kIntensity };
enum class Kind { kSnorm, kInt, kUint };

struct Format {
    const char* name;
    GLenum internal;
    Base base;
    Kind kind;
    int bits;
};

const Format kFormats[] = {
    {"ALPHA8_SNORM", GL_ALPHA8_SNORM, Base::kAlpha, Kind::kSnorm, 8},
    {"LUMINANCE8_SNORM", GL_LUMINANCE8_SNORM, Base::kLuminance, Kind::kSnorm, 8},
    {"LUMINANCE8_ALPHA8_SNORM", GL_LUMINANCE8_ALPHA8_SNORM, Base::kLuminanceAlpha, Kind::kSnorm,
     8},
    {"INTENSITY8_SNORM", GL_INTENSITY8_SNORM, Base::kIntensity, Kind::kSnorm, 8},
    {"ALPHA16_SNORM", GL_ALPHA16_SNORM, Base::kAlpha, Kind::kSnorm, 16},
    {"LUMINANCE16_SNORM", GL_LUMINANCE16_SNORM, Base::kLuminance, Kind::kSnorm, 16},
    {"LUMINANCE16_ALPHA16_SNORM", GL_LUMINANCE16_ALPHA16_SNORM, Base::kLuminanceAlpha,
     Kind::kSnorm, 16},
    {"INTENSITY16_SNORM", GL_INTENSITY16_SNORM, Base::kIntensity, Kind::kSnorm, 16},
    {"ALPHA_SNORM (unsized)", GL_ALPHA_SNORM, Base::kAlpha, Kind::kSnorm, 8},
    {"LUMINANCE_ALPHA_SNORM (unsized)", GL_LUMINANCE_ALPHA_SNORM, Base::kLuminanceAlpha,
     Kind::kSnorm, 8},
    {"ALPHA8I", GL_ALPHA8I_EXT, Base::kAlpha, Kind::kInt, 8},
    {"LUMINANCE8I", GL_LUMINANCE8I_EXT, Base::kLuminance, Kind::kInt, 8},
    {"LUMINANCE_ALPHA8I", GL_LUMINANCE_ALPHA8I_EXT, Base::kLuminanceAlpha, Kind::kInt, 8},
    {"INTENSITY8I", GL_INTENSITY8I_EXT, Base::kIntensity, Kind::kInt, 8},
    {"ALPHA16I", GL_ALPHA16I_EXT, Base::kAlpha, Kind::kInt, 16},
    {"LUMINANCE16I", GL_LUMINANCE16I_EXT, Base::kLuminance, Kind::kInt, 16},
    {"LUMINANCE_ALPHA32I", GL_LUMINANCE_ALPHA32I_EXT, Base::kLuminanceAlpha, Kind::kInt, 32},
    {"INTENSITY32I", GL_INTENSITY32I_EXT, Base::kIntensity, Kind::kInt, 32},
    {"ALPHA8UI", GL_ALPHA8UI_EXT, Base::kAlpha, Kind::kUint, 8},
    {"LUMINANCE8UI", GL_LUMINANCE8UI_EXT, Base::kLuminance, Kind::kUint, 8},
    {"LUMINANCE_ALPHA16UI", GL_LUMINANCE_ALPHA16UI_EXT, Base::kLuminanceAlpha, Kind::kUint, 16},
    {"INTENSITY16UI", GL_INTENSITY16UI_EXT, Base::kIntensity, Kind::kUint, 16},
    {"ALPHA32UI", GL_ALPHA32UI_EXT, Base::kAlpha, Kind::kUint, 32},
    {"LUMINANCE32UI", GL_LUMINANCE32UI_EXT, Base::kLuminance, Kind::kUint, 32},
};

constexpr int kTexels = 4;  // 4 x 4 texels, 8 x 8 pixels each

// Client channel c of texel n, as the integer the client data holds: signed
// values in [-127, 127] for signed-normalized formats (scaled to 16 bits by
// 258), [0, 127] for integer ones, and on every third texel of the wider
// integer formats values beyond 8 bits (negative ones in the odd channels of
// signed formats), which draw clamped.
int64_t ClientValue(const Format& f, int n, int c) {
    const int v = (37 * n + 53 * c + 11) % 255;
    if (f.kind == Kind::kSnorm) return f.bits == 16 ? int64_t{v - 127} * 258 : v - 127;
    int64_t wide = 0;
    if (f.bits > 8 && n % 3 == 0) {
        wide = f.bits == 32 ? int64_t{1} << 24 : 1000;
        if (f.kind == Kind::kInt && c % 2 == 1) wide = -wide;
    }
    return v % 128 + wide;
}

// The client data of the whole texture: RGBA of the format's size and sign.
std::vector<uint8_t> ClientData(const Format& f) {
    const int bytes = f.bits / 8;
    std::vector<uint8_t> out(size_t(kTexels * kTexels * 4 * bytes));
    for (int n = 0; n < kTexels * kTexels; ++n) {
        for (int c = 0; c < 4; ++c) {
            const int64_t v = ClientValue(f, n, c);
            std::memcpy(&out[size_t((4 * n + c) * bytes)], &v, size_t(bytes));  // little-endian
        }
    }
    return out;
}

GLenum ClientType(const Format& f) {
    const bool isSigned = f.kind != Kind::kUint;
    switch (f.bits) {
        case 8:
            return isSigned ? GL_BYTE : GL_UNSIGNED_BYTE;
        case 16:
            return isSigned ? GL_SHORT : GL_UNSIGNED_SHORT;
        default:
            return isSigned ? GL_INT : GL_UNSIGNED_INT;
    }
}

// GL's value of client channel c of texel n: normalized for signed formats.
double StoredValue(const Format& f, int n, int c) {
    const auto v = static_cast<double>(ClientValue(f, n, c));
    if (f.kind != Kind::kSnorm) return v;
    return std::max(v / (f.bits == 16 ? 32767.0 : 127.0), -1.0);
}

// The texel that sampling returns: alpha (0, 0, 0, A), luminance (L, L, L,
// 1), luminance-alpha (L, L, L, A), intensity (I, I, I, I); L and I take the
// client's red, A its alpha; 1 is the integer 1 for integer formats.
std::array<double, 4> SampledTexel(const Format& f, int n) {
    const double r = StoredValue(f, n, 0), a = StoredValue(f, n, 3);
    switch (f.base) {
        case Base::kAlpha:
            return {0, 0, 0, a};
        case Base::kLuminance:
            return {r, r, r, 1};
        case Base::kLuminanceAlpha:
            return {r, r, r, a};
        default:
            return {r, r, r, r};
    }
}

// What glGetTexImage returns as RGBA: luminance and intensity in red, the
// channels the format lacks 0, a missing alpha 1.
std::array<double, 4> ReadTexel(const Format& f, int n) {
    const double r = StoredValue(f, n, 0), a = StoredValue(f, n, 3);
    switch (f.base) {
        case Base::kAlpha:
            return {0, 0, 0, a};
        case Base::kLuminanceAlpha:
            return {r, 0, 0, a};
        default:
            return {r, 0, 0, 1};
    }
}

// The drawn code of a sampled channel: signed values drawn as v / 2 + 0.5,
// integers as v / 255.
int DrawnCode(const Format& f, double v) {
    return Unorm8(f.kind == Kind::kSnorm ? v / 2 + 0.5 : v / 255);
}

std::string Fragment(const Format& f) {
    const char* sampler = f.kind == Kind::kSnorm ? "sampler2D"
                          : f.kind == Kind::kInt ? "isampler2D"
                                                 : "usampler2D";
    const char* scale = f.kind == Kind::kSnorm ? " * 0.5 + 0.5" : " / 255.0";
    return std::string("#version 140\nuniform ") + sampler +
           " t;\nout vec4 c;\n"
           "void main() { c = vec4(texelFetch(t, ivec2(gl_FragCoord.xy) / 8, 0))" +
           scale + "; }\n";
}

const char* const kVertex140 =
    "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n";

class LegacyChannelFormatTest : public GpuPictureTest {
  protected:
    static void Define(const Format& f) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        const std::vector<uint8_t> data = ClientData(f);
        const GLenum format = f.kind == Kind::kSnorm ? GL_RGBA : GL_RGBA_INTEGER;
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(f.internal), kTexels, kTexels, 0,
            format, ClientType(f), static_cast<const void*>(data.data()));
        for (GLenum filter : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                            GLint{GL_NEAREST});
    }
    void DrawQuad(Picture* picture) {
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4); },
            picture));
    }
    // Every pixel (x, y from the bottom left) within one code of want(texel).
    static void ExpectTexels(const Picture& picture, const std::function<Rgba(int)>& want) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const int x = col, y = kSize - 1 - row;
                const Rgba w = want((y / 8) * kTexels + x / 8), got = picture.At(col, row);
                bool near = true;
                for (size_t c = 0; c < 4; ++c) near = near && std::abs(got[c] - w[c]) <= 1;
                if (!near && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << " " << got[3] << ", want " << w[0] << " "
                                  << w[1] << " " << w[2] << " " << w[3];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

// Each format samples GL's texel of its base format, the texture swizzle
// applying after it, on every family.
TEST_F(LegacyChannelFormatTest, SamplingReadsTheBaseFormatsChannels) {
    // Identity, then a swizzle that moves alpha to red and reads the
    // constants (GL_ONE is the integer 1 of integer textures).
    const std::array<GLint, 4> kSwizzles[] = {{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
                                              {GL_ALPHA, GL_ONE, GL_ZERO, GL_RED}};
    for (uint16_t family : kEveryFamily) {
        for (const Format& f : kFormats) {
            for (const auto& swizzle : kSwizzles) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + f.name +
                             (swizzle[0] == GL_RED ? "" : ", swizzled"));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                Program(kVertex140, Fragment(f).c_str());
                Define(f);
                Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D},
                                                       GLenum{GL_TEXTURE_SWIZZLE_RGBA},
                                                       swizzle.data());
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                ExpectTexels(picture, [&](int n) {
                    const std::array<double, 4> texel = SampledTexel(f, n);
                    Rgba out{};
                    for (size_t c = 0; c < 4; ++c) {
                        const GLint s = swizzle[c];
                        const double v = s == GL_ZERO  ? 0
                                         : s == GL_ONE ? 1
                                                       : texel[size_t(s - GL_RED)];
                        out[c] = DrawnCode(f, v);
                    }
                    return out;
                });
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// glGetTexImage returns luminance and intensity in red, the format's alpha
// in alpha, 0 and 1 for the channels it lacks; the level reports the
// format's own channel sizes and types; none is colour-renderable (a
// framebuffer of one is unsupported, as of every format the driver cannot
// render to).
TEST_F(LegacyChannelFormatTest, ReadBackQueriesAndFramebuffers) {
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + f.name);
            Define(f);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            const int count = kTexels * kTexels;
            if (f.kind == Kind::kSnorm) {
                std::vector<float> got(size_t(4 * count), -5.0f);
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    static_cast<void*>(got.data()));
                for (int n = 0; n < count; ++n) {
                    const std::array<double, 4> want = ReadTexel(f, n);
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(got[size_t(4 * n + c)], want[size_t(c)], 1e-6)
                            << "texel " << n << " channel " << c;
                }
            } else {
                std::vector<int32_t> got(size_t(4 * count), -5);
                const GLenum type = f.kind == Kind::kInt ? GL_INT : GL_UNSIGNED_INT;
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA_INTEGER}, type,
                    static_cast<void*>(got.data()));
                for (int n = 0; n < count; ++n) {
                    const std::array<double, 4> want = ReadTexel(f, n);
                    for (int c = 0; c < 4; ++c)
                        EXPECT_EQ(got[size_t(4 * n + c)], int32_t(want[size_t(c)]))
                            << "texel " << n << " channel " << c;
                }
            }
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});

            const auto level = [](GLenum pname) {
                GLint v = -1;
                Gl<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv",
                                                        GLenum{GL_TEXTURE_2D}, 0, pname, &v);
                return v;
            };
            const GLint type = f.kind == Kind::kSnorm ? GL_SIGNED_NORMALIZED
                               : f.kind == Kind::kInt ? GL_INT
                                                      : GL_UNSIGNED_INT;
            const bool alpha = f.base == Base::kAlpha || f.base == Base::kLuminanceAlpha;
            const bool luminance = f.base == Base::kLuminance || f.base == Base::kLuminanceAlpha;
            const bool intensity = f.base == Base::kIntensity;
            EXPECT_EQ(level(GL_TEXTURE_INTERNAL_FORMAT), GLint(f.internal));
            EXPECT_EQ(level(GL_TEXTURE_RED_SIZE), 0);
            EXPECT_EQ(level(GL_TEXTURE_GREEN_SIZE), 0);
            EXPECT_EQ(level(GL_TEXTURE_ALPHA_SIZE), alpha ? f.bits : 0);
            EXPECT_EQ(level(GL_TEXTURE_LUMINANCE_SIZE), luminance ? f.bits : 0);
            EXPECT_EQ(level(GL_TEXTURE_INTENSITY_SIZE), intensity ? f.bits : 0);
            EXPECT_EQ(level(GL_TEXTURE_RED_TYPE), GL_NONE);
            EXPECT_EQ(level(GL_TEXTURE_ALPHA_TYPE), alpha ? type : GL_NONE);
            EXPECT_EQ(level(GL_TEXTURE_LUMINANCE_TYPE), luminance ? type : GL_NONE);
            EXPECT_EQ(level(GL_TEXTURE_INTENSITY_TYPE), intensity ? type : GL_NONE);

            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_TEXTURE_BINDING_2D},
                                     reinterpret_cast<GLint*>(&texture));
            EXPECT_EQ(BindColourTexture(texture, &framebuffer), GLenum{GL_FRAMEBUFFER_UNSUPPORTED});
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        }
        CloseScreen();
    }
}

// The integer client formats whose channels are not the first of an RGBA
// group: uploads of alpha, luminance and luminance-alpha data place them
// as GL's (0, 0, 0, A), (L, L, L, 1) and (L, L, L, A); texture reads as
// green, blue, alpha, luminance and luminance-alpha return those channels
// (luminance as red), rows padded to the pack alignment of 4.
TEST_F(LegacyChannelFormatTest, IntegerClientChannelsTakeTheirPlaces) {
    constexpr int kWidth = 3, kHeight = 2;
    struct Upload {
        const char* name;
        GLenum internal, format, type;
        int channels;        // of the client data
        Base base;           // of the internal format, for the RGBA read
        bool legacyStorage;  // an alpha, luminance or intensity format
    };
    const Upload uploads[] = {
        {"ALPHA_INTEGER into RGBA8UI", GL_RGBA8UI, GL_ALPHA_INTEGER, GL_UNSIGNED_BYTE, 1,
         Base::kAlpha, false},
        {"LUMINANCE_INTEGER into RGBA16I", GL_RGBA16I, GL_LUMINANCE_INTEGER_EXT, GL_SHORT, 1,
         Base::kLuminance, false},
        {"LUMINANCE_ALPHA_INTEGER into RGBA32UI", GL_RGBA32UI, GL_LUMINANCE_ALPHA_INTEGER_EXT,
         GL_UNSIGNED_INT, 2, Base::kLuminanceAlpha, false},
        {"ALPHA_INTEGER into ALPHA8I", GL_ALPHA8I_EXT, GL_ALPHA_INTEGER, GL_BYTE, 1, Base::kAlpha,
         true},
        {"LUMINANCE_ALPHA_INTEGER into LUMINANCE_ALPHA16UI", GL_LUMINANCE_ALPHA16UI_EXT,
         GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_UNSIGNED_SHORT, 2, Base::kLuminanceAlpha, true},
    };
    const auto value = [](int n, int k) { return 3 + 17 * n + 40 * k; };  // below 128
    const auto typeBytes = [](GLenum type) {
        return type == GL_BYTE || type == GL_UNSIGNED_BYTE     ? 1
               : type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2
                                                               : 4;
    };
    // A new 2D texture bound of kWidth x kHeight texels of `channels` client
    // integers value(n, k) each.
    const auto define = [&](GLenum internal, GLenum format, GLenum type, int channels) {
        const int bytes = typeBytes(type);
        std::vector<uint8_t> data(size_t(kWidth * kHeight * channels * bytes));
        for (int n = 0; n < kWidth * kHeight; ++n)
            for (int k = 0; k < channels; ++k) {
                const int32_t v = value(n, k);
                std::memcpy(&data[size_t((n * channels + k) * bytes)], &v, size_t(bytes));
            }
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(internal), kWidth, kHeight, 0, format,
            type, static_cast<const void*>(data.data()));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
    };
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
        for (const Upload& u : uploads) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + u.name);
            ASSERT_NO_FATAL_FAILURE(define(u.internal, u.format, u.type, u.channels));
            const bool isUnsigned = u.type == GL_UNSIGNED_BYTE || u.type == GL_UNSIGNED_SHORT ||
                                    u.type == GL_UNSIGNED_INT;
            std::vector<int32_t> got(size_t(4 * kWidth * kHeight), -9);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA_INTEGER},
                GLenum(isUnsigned ? GL_UNSIGNED_INT : GL_INT), static_cast<void*>(got.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (int n = 0; n < kWidth * kHeight; ++n) {
                // GL's texel of the data, then what an RGBA read of the
                // internal format returns.
                const int l = value(n, 0), a = u.channels == 2 ? value(n, 1) : value(n, 0);
                std::array<int, 4> want{};
                if (u.base == Base::kAlpha) want = {0, 0, 0, a};
                if (u.base == Base::kLuminance) want = {l, l, l, 1};
                if (u.base == Base::kLuminanceAlpha) want = {l, l, l, a};
                if (u.legacyStorage && u.base != Base::kAlpha) want[1] = want[2] = 0;
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(got[size_t(4 * n + c)], want[size_t(c)])
                        << "texel " << n << " channel " << c;
            }
        }

        // Green and blue data land in their own channel (the others 0,
        // alpha 1) and leave the texture swizzle alone; a red-only format
        // keeps none of it.
        const struct {
            GLenum internal, format, type;
            int channel;  // where the data lands; -1 for none
        } placed[] = {{GL_RGBA8UI, GL_GREEN_INTEGER, GL_UNSIGNED_BYTE, 1},
                      {GL_RGBA16I, GL_BLUE_INTEGER, GL_SHORT, 2},
                      {GL_RGB32UI, GL_GREEN_INTEGER, GL_UNSIGNED_INT, 1},
                      {GL_R8UI, GL_GREEN_INTEGER, GL_UNSIGNED_BYTE, -1}};
        for (const auto& u : placed) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", upload " +
                         std::to_string(u.format) + " into " + std::to_string(u.internal));
            ASSERT_NO_FATAL_FAILURE(define(u.internal, u.format, u.type, 1));
            std::array<GLint, 4> swizzle = {-1, -1, -1, -1};
            Gl<void(GLenum, GLenum, GLint*)>("glGetTexParameteriv", GLenum{GL_TEXTURE_2D},
                                             GLenum{GL_TEXTURE_SWIZZLE_RGBA}, swizzle.data());
            EXPECT_EQ(swizzle, (std::array<GLint, 4>{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}));
            const bool isUnsigned = u.type != GL_SHORT;
            std::vector<int32_t> got(size_t(4 * kWidth * kHeight), -9);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA_INTEGER},
                GLenum(isUnsigned ? GL_UNSIGNED_INT : GL_INT), static_cast<void*>(got.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (int n = 0; n < kWidth * kHeight; ++n) {
                std::array<int, 4> want = {0, 0, 0, 1};
                if (u.channel >= 0) want[size_t(u.channel)] = value(n, 0);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(got[size_t(4 * n + c)], want[size_t(c)])
                        << "texel " << n << " channel " << c;
            }
        }

        // Reads of one RGBA8UI texture under the default pack alignment.
        std::vector<uint8_t> rgba(size_t(4 * kWidth * kHeight));
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(10 + 7 * i);
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8UI}, kWidth, kHeight, 0,
            GLenum{GL_RGBA_INTEGER}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(rgba.data()));
        GLuint framebuffer = 0;
        ASSERT_EQ(BindColourTexture(texture, &framebuffer), GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        const struct {
            GLenum format;
            std::vector<int> channels;
        } reads[] = {{GL_GREEN_INTEGER, {1}},
                     {GL_BLUE_INTEGER, {2}},
                     {GL_ALPHA_INTEGER, {3}},
                     {GL_LUMINANCE_INTEGER_EXT, {0}},
                     {GL_LUMINANCE_ALPHA_INTEGER_EXT, {0, 3}}};
        for (const auto& r : reads) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", read " +
                         std::to_string(r.format));
            const size_t perRow = r.channels.size() * kWidth;
            const size_t stride = (perRow + 3) / 4 * 4;
            std::vector<uint8_t> got(stride * kHeight, 0xEE), want(stride * kHeight, 0xEE);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (size_t k = 0; k < r.channels.size(); ++k)
                        want[y * stride + x * r.channels.size() + k] =
                            rgba[size_t(4 * (y * kWidth + x) + r.channels[k])];
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, r.format, GLenum{GL_UNSIGNED_BYTE},
                static_cast<void*>(got.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            // glReadPixels of a framebuffer of the texture places the same
            // channels.
            std::vector<uint8_t> read(stride * kHeight, 0xEE);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kWidth, kHeight, r.format, GLenum{GL_UNSIGNED_BYTE},
                static_cast<void*>(read.data()));
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (size_t y = 0; y < size_t(kHeight); ++y)  // the padding is not written
                for (size_t i = 0; i < perRow; ++i) {
                    EXPECT_EQ(int(got[y * stride + i]), int(want[y * stride + i]))
                        << "glGetTexImage row " << y << " byte " << i;
                    EXPECT_EQ(int(read[y * stride + i]), int(want[y * stride + i]))
                        << "glReadPixels row " << y << " byte " << i;
                }
        }
        CloseScreen();
    }
}

// GL_RGBA_SIGNED_COMPONENTS_EXT: per channel of the draw framebuffer's
// colour buffer, whether it holds signed values: signed-normalized, signed
// integer and float channels, not unsigned ones nor the unsigned packed
// floats; channels the format lacks are not signed.
TEST_F(LegacyChannelFormatTest, SignedComponentsOfTheDrawBuffer) {
    const struct {
        GLenum internal, format, type;
        std::array<GLint, 4> want;
    } cases[] = {
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {0, 0, 0, 0}},
        {GL_R8_SNORM, GL_RED, GL_BYTE, {1, 0, 0, 0}},
        {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, {1, 1, 1, 1}},
        {GL_RG8I, GL_RG_INTEGER, GL_BYTE, {1, 1, 0, 0}},
        {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, {0, 0, 0, 0}},
        {GL_RGBA16F, GL_RGBA, GL_FLOAT, {1, 1, 1, 1}},
        {GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT, {0, 0, 0, 0}},
    };
    const auto query = [] {
        std::array<GLint, 4> v = {-1, -1, -1, -1};
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_RGBA_SIGNED_COMPONENTS_EXT}, v.data());
        return v;
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        EXPECT_EQ(query(), (std::array<GLint, 4>{0, 0, 0, 0})) << "window";
        for (const auto& k : cases) {
            SCOPED_TRACE(k.internal);
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(k.internal), 4, 4, 0, k.format,
                k.type, static_cast<const void*>(nullptr));
            ASSERT_EQ(BindColourTexture(texture, &framebuffer), GLenum{GL_FRAMEBUFFER_COMPLETE});
            EXPECT_EQ(query(), k.want);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        }
        CloseScreen();
    }
}

// The query reads the image of the first draw buffer: a signed image on
// another attachment does not count until a draw buffer selects it.
TEST_F(LegacyChannelFormatTest, SignedComponentsFollowTheFirstDrawBuffer) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        GLuint renderbuffer = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER},
                                                   GLenum{GL_RGBA16F}, 16, 16);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT1},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
        std::array<GLint, 4> v = {-1, -1, -1, -1};
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_RGBA_SIGNED_COMPONENTS_EXT}, v.data());
        EXPECT_EQ(v, (std::array<GLint, 4>{0, 0, 0, 0})) << "draw buffer 0 has no image";
        Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_COLOR_ATTACHMENT1});
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_RGBA_SIGNED_COMPONENTS_EXT}, v.data());
        EXPECT_EQ(v, (std::array<GLint, 4>{1, 1, 1, 1})) << "draw buffer 0 is attachment 1";
        Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_RGBA_SIGNED_COMPONENTS_EXT}, v.data());
        EXPECT_EQ(v, (std::array<GLint, 4>{0, 0, 0, 0})) << "no draw buffer";
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        CloseScreen();
    }
}

// In a compatibility context a renderbuffer takes the uncompressed colour
// formats the hardware cannot render (alpha, luminance and intensity ones,
// the shared-exponent format) without an error; a framebuffer holding such
// storage is unsupported, draws nothing, and new storage of a renderable
// format makes it complete again. Compressed formats stay refused.
TEST_F(LegacyChannelFormatTest, RenderbuffersStoreFormatsTheyCannotRender) {
    const GLenum kStored[] = {GL_ALPHA4,           GL_ALPHA16,          GL_LUMINANCE,
                              GL_LUMINANCE8_ALPHA8, GL_INTENSITY,        GL_RGB9_E5,
                              GL_LUMINANCE16F_ARB,  GL_LUMINANCE8_SNORM, GL_LUMINANCE8I_EXT};
    const GLenum kRefused[] = {GL_COMPRESSED_RGBA, GL_COMPRESSED_ALPHA,
                               GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RED_RGTC1};
    const auto storage = [](GLenum format) {
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER}, format, 16, 16);
    };
    const auto parameter = [](GLenum pname) {
        GLint value = -1;
        Gl<void(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv", GLenum{GL_RENDERBUFFER},
                                         pname, &value);
        return value;
    };
    const auto status = [] {
        return Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER});
    };
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        GLuint renderbuffer = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
        for (GLenum format : kStored) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", format " +
                         std::to_string(format));
            storage(format);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            EXPECT_EQ(parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GLint(format));
            EXPECT_EQ(parameter(GL_RENDERBUFFER_WIDTH), 16);
            EXPECT_EQ(status(), GLenum{GL_FRAMEBUFFER_UNSUPPORTED});
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION});
            // Renderable storage again: complete, cleared and read back.
            storage(GL_RGBA8);
            ASSERT_EQ(status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.2f, 0.4f, 0.6f, 0.8f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            std::array<uint8_t, 4> pixel = {};
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 5, 7, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                static_cast<void*>(pixel.data()));
            EXPECT_EQ(pixel, (std::array<uint8_t, 4>{51, 102, 153, 204}));
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        }
        for (GLenum format : kRefused) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", refused " +
                         std::to_string(format));
            storage(format);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_INVALID_ENUM});
            EXPECT_EQ(parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GLint(GL_RGBA8));
            EXPECT_EQ(status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
        }
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        CloseScreen();
    }
}

// glCopyTexImage2D and glCopyTexSubImage2D from an RGBA8 framebuffer into
// alpha, luminance, luminance-alpha and intensity signed formats keep GL's
// channels of the framebuffer's colour: alpha its alpha, luminance and
// intensity its red.
TEST_F(LegacyChannelFormatTest, CopiesTakeTheBaseFormatsChannelsOfTheFramebuffer) {
    const Format* const kCopied[] = {&kFormats[0], &kFormats[1], &kFormats[2], &kFormats[7]};
    const std::array<int, 4> clear = {51, 102, 153, 204};  // codes of the RGBA8 buffer
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", clear[0] / 255.0f,
                                                     clear[1] / 255.0f, clear[2] / 255.0f,
                                                     clear[3] / 255.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        for (const Format* f : kCopied) {
            for (bool sub : {false, true}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + f->name +
                             (sub ? ", sub-image" : ""));
                GLuint texture = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                if (sub) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0,
                                          GLint(f->internal), 4, 4, 0, GLenum{GL_RGBA},
                                          GLenum{GL_FLOAT}, static_cast<const void*>(nullptr));
                    Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                        "glCopyTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 0, 0, 2, 3, 4, 4);
                } else {
                    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                        "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, 0, f->internal, 2, 3, 4, 4, 0);
                }
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                std::vector<float> got(4 * 16, -5.0f);
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    static_cast<void*>(got.data()));
                // The buffer's codes as signed texels: round(c / 255 * 127) / 127 (16-bit
                // formats: 32767).
                const double scale = f->bits == 16 ? 32767.0 : 127.0;
                const auto texel = [&](int c) { return std::round(clear[size_t(c)] / 255.0 * scale) / scale; };
                const double r = texel(0), a = texel(3);
                std::array<double, 4> want{};
                switch (f->base) {
                    case Base::kAlpha:
                        want = {0, 0, 0, a};
                        break;
                    case Base::kLuminanceAlpha:
                        want = {r, 0, 0, a};
                        break;
                    default:
                        want = {r, 0, 0, 1};
                }
                for (int n = 0; n < 16; ++n)
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(got[size_t(4 * n + c)], want[size_t(c)], 1e-6)
                            << "texel " << n << " channel " << c;
            }
        }
        CloseScreen();
    }
}

}  // namespace
