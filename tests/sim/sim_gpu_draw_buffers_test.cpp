// Draws into several draw buffers of a framebuffer, each attachment read
// back and compared with the host's expectation: the colour outputs written
// through gl_FragColor (one colour for every draw buffer), gl_FragData[n]
// and located `out` variables, glDrawBuffers lists that skip entries and
// permute attachments, attachments of several formats, and the other
// fragment outputs (gl_FragDepth against a written depth, discard and
// dual-source blending); the fragment key's fields, fixed-function fog and
// an ARB fragment program's fog options.
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr int kSide = 8;
constexpr GLenum kNone = GL_NONE;

enum class Writer { FragColor, FragData, Out };

// An attachment format and how its texels are uploaded and read.
struct Format {
    const char* name;
    GLint internal;
    GLenum format, type;
    int channels;  // channels read back
    bool integer;
    bool half;
};
const Format kRgba8{"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false};
const Format kRgba16f{"RGBA16F", GL_RGBA16F, GL_RGBA, GL_FLOAT, 4, false, true};
const Format kR32ui{"R32UI", GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, true, false};
const Format kRg8{"RG8", GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false};

// The colour output i writes: multiples of 1/8 that every format holds.
std::array<double, 4> ColourOf(int i) {
    return {0.125 * (i + 1), 1.0 - 0.125 * i, 0.25 * (i % 4), 0.5 + 0.125 * (i % 3)};
}
uint32_t IntegerOf(int i) {
    return 1000u + 17u * static_cast<uint32_t>(i);
}

// What an attachment holds before the draw, per channel read back.
std::array<double, 4> InitialOf(const Format& f) {
    return f.integer ? std::array<double, 4>{7, 0, 0, 0}
                     : std::array<double, 4>{0.25, 0.75, 0.5, 1};
}

// The value a format stores for `v` as read back (unorm8 rounding, half
// floats exact for these values, integers as they stand).
double Stored(const Format& f, double v) {
    if (f.integer || f.half) return v;
    return Unorm8(v) / 255.0;
}

struct Case {
    const char* name;
    Writer writer;
    std::vector<GLenum> drawBuffers;  // GL_COLOR_ATTACHMENTk or GL_NONE
    std::vector<const Format*> attachments;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class GpuFragmentOutputsTest : public GpuPictureTest {
  protected:
    void ExpectNoError() {
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A framebuffer of kSide x kSide textures of `formats`, each holding its
    // initial value, bound with its viewport.
    void Framebuffer(const std::vector<const Format*>& formats, bool depth = false) {
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        textures_.assign(formats.size(), 0);
        formats_ = formats;
        for (size_t k = 0; k < formats.size(); ++k) {
            const Format& f = *formats[k];
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &textures_[k]);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures_[k]);
            const std::array<double, 4> initial = InitialOf(f);
            std::vector<float> floats;
            std::vector<uint32_t> words;
            std::vector<uint8_t> bytes;
            for (int p = 0; p < kSide * kSide; ++p)
                for (int c = 0; c < f.channels; ++c) {
                    floats.push_back(static_cast<float>(initial[c]));
                    words.push_back(static_cast<uint32_t>(initial[c]));
                    bytes.push_back(static_cast<uint8_t>(Unorm8(initial[c])));
                }
            const void* data = f.integer            ? static_cast<const void*>(words.data())
                               : f.type == GL_FLOAT ? static_cast<const void*>(floats.data())
                                                    : static_cast<const void*>(bytes.data());
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, f.internal, kSide, kSide, 0, f.format,
                f.type, data);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum(GL_COLOR_ATTACHMENT0 + k),
                GLenum{GL_TEXTURE_2D}, textures_[k], 0);
        }
        if (depth) {
            GLuint renderbuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                       GLenum{GL_RENDERBUFFER},
                                                       GLenum{GL_DEPTH_COMPONENT24}, kSide, kSide);
            Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_DEPTH_ATTACHMENT},
                GLenum{GL_RENDERBUFFER}, renderbuffer);
        }
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
    }

    void DrawBuffers(const std::vector<GLenum>& list) {
        Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei(list.size()), list.data());
    }

    // Runs `draw` and flushes it; every batch since must reach its end.
    // `threads` receives the EU threads those batches ran.
    void Run(const std::function<void()>& draw, uint64_t* threads = nullptr) {
        Gl<void()>("glFlush");
        const size_t first = simk_batch_count(fd_);
        draw();
        Gl<void()>("glFlush");
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        ASSERT_GT(simk_batch_count(fd_), first);
        if (threads != nullptr) *threads = 0;
        for (size_t b = first; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            ASSERT_TRUE(batch->gpu_ended) << batch->gpu_fault;
            if (threads != nullptr) *threads += batch->gpu_threads;
        }
    }

    // Binds the window with its viewport, or the framebuffer object of one
    // RGBA8 attachment (made on its first use into *framebuffer); the
    // target's side.
    int BindTarget(bool object, GLuint* framebuffer) {
        if (!object) {
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
            return kSize;
        }
        if (*framebuffer == 0) {
            Framebuffer({&kRgba8});
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_FRAMEBUFFER_BINDING},
                                     reinterpret_cast<GLint*>(framebuffer));
        } else {
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, *framebuffer);
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
        }
        return kSide;
    }

    // Runs `draw` into the bound target (the framebuffer object's with
    // `object`) and hands `visit` each pixel: column x, GL row y from the
    // bottom (the window's rows run top-down in memory, the object's
    // bottom-up) and its eight-bit channels.
    void DrawAndVisit(bool object, const std::function<void()>& draw,
                      const std::function<void(int, int, const Rgba&)>& visit) {
        if (object) {
            ASSERT_NO_FATAL_FAILURE(Run(draw));
            const auto texels = Texels(0);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const std::array<double, 4>& t = texels[size_t(y) * kSide + x];
                    visit(x, y, {Unorm8(t[0]), Unorm8(t[1]), Unorm8(t[2]), Unorm8(t[3])});
                }
            return;
        }
        Picture picture;
        ASSERT_NO_FATAL_FAILURE(Drawn(draw, &picture));
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col) visit(col, kSize - 1 - row, picture.At(col, row));
    }

    // A quad over the whole viewport at depth z.
    void Quad(float z = 0) {
        const float v[] = {-1, -1, z, 1, 1, -1, z, 1, 1,  1, z, 1,
                           -1, -1, z, 1, 1, 1,  z, 1, -1, 1, z, 1};
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr(sizeof v), v,
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
    }

    // Attachment k's texels, each channel read back as a double.
    std::vector<std::array<double, 4>> Texels(size_t k) {
        const Format& f = *formats_[k];
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures_[k]);
        const size_t n = size_t(kSide) * kSide * f.channels;
        std::vector<uint8_t> bytes(n * 4, 0x5A);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, 0,
                                                       f.format, f.type,
                                                       static_cast<void*>(bytes.data()));
        std::vector<std::array<double, 4>> out(size_t(kSide) * kSide);
        for (size_t p = 0; p < out.size(); ++p)
            for (int c = 0; c < f.channels; ++c) {
                const size_t i = p * f.channels + c;
                if (f.integer) {
                    uint32_t w;
                    std::memcpy(&w, &bytes[4 * i], 4);
                    out[p][c] = w;
                } else if (f.type == GL_FLOAT) {
                    float v;
                    std::memcpy(&v, &bytes[4 * i], 4);
                    out[p][c] = v;
                } else {
                    out[p][c] = bytes[i] / 255.0;
                }
            }
        return out;
    }

    // Every texel of attachment k holds `expected` (per channel read back).
    void ExpectAttachment(size_t k, const std::array<double, 4>& expected,
                          const std::string& what) {
        const Format& f = *formats_[k];
        const auto texels = Texels(k);
        for (size_t p = 0; p < texels.size(); ++p)
            for (int c = 0; c < f.channels; ++c)
                ASSERT_NEAR(texels[p][c], Stored(f, expected[c]), 1e-6)
                    << what << ": attachment " << k << " (" << f.name << ") texel " << p
                    << " channel " << c << " of (" << texels[p][0] << ", " << texels[p][1] << ", "
                    << texels[p][2] << ", " << texels[p][3] << ")";
    }

    // Each texel of attachment k: `left` in the left half of the columns,
    // `right` in the other, within half a unit of eight bits.
    void ExpectHalves(size_t k, const std::array<double, 4>& left,
                      const std::array<double, 4>& right, const std::string& what) {
        const auto texels = Texels(k);
        for (size_t p = 0; p < texels.size(); ++p) {
            const auto& want = int(p % kSide) < kSide / 2 ? left : right;
            for (int c = 0; c < formats_[k]->channels; ++c)
                ASSERT_NEAR(texels[p][c], Stored(*formats_[k], want[c]), 0.5 / 255.0)
                    << what << ": attachment " << k << " texel " << p << " channel " << c;
        }
    }

    // The current colour and fog coordinate of fixed-function draws (the
    // coordinate as the fog's source), the fog colour and the linear range.
    static void FogInputs(const std::array<double, 4>& colour, double coordinate,
                          const std::array<double, 4>& fog, double start, double end) {
        const auto f = [](double v) { return static_cast<GLfloat>(v); };
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", f(colour[0]), f(colour[1]),
                                                     f(colour[2]), f(colour[3]));
        Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_COORD_SRC}, GLint{GL_FOG_COORD});
        Gl<void(GLfloat)>("glFogCoordf", f(coordinate));
        const GLfloat fogColour[4] = {f(fog[0]), f(fog[1]), f(fog[2]), f(fog[3])};
        Gl<void(GLenum, const GLfloat*)>("glFogfv", GLenum{GL_FOG_COLOR}, fogColour);
        Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_START}, f(start));
        Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_END}, f(end));
    }

    std::vector<GLuint> textures_;
    std::vector<const Format*> formats_;
};

class GpuDrawBuffersTest : public GpuFragmentOutputsTest,
                           public ::testing::WithParamInterface<Case> {};

// The fragment shader writing output i's value to each draw buffer i that
// names an attachment (gl_FragColor: output 0's to all).
std::string FragmentSource(const Case& c) {
    std::ostringstream s;
    auto vec = [](int i) {
        const auto v = ColourOf(i);
        std::ostringstream o;
        o << "vec4(" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ")";
        return o.str();
    };
    if (c.writer == Writer::Out) {
        s << "#version 130\n";
        for (size_t i = 0; i < c.drawBuffers.size(); ++i) {
            if (c.drawBuffers[i] == kNone) continue;
            const Format& f = *c.attachments[c.drawBuffers[i] - GL_COLOR_ATTACHMENT0];
            s << "out " << (f.integer ? "uvec4" : "vec4") << " c" << i << ";\n";
        }
    }
    s << "void main() {\n";
    for (size_t i = 0; i < c.drawBuffers.size(); ++i) {
        if (c.drawBuffers[i] == kNone && c.writer != Writer::FragColor) continue;
        const int n = static_cast<int>(i);
        if (c.writer == Writer::FragColor) {
            s << "  gl_FragColor = " << vec(0) << ";\n";
            break;
        }
        if (c.writer == Writer::FragData) {
            s << "  gl_FragData[" << i << "] = " << vec(n) << ";\n";
            continue;
        }
        const Format& f = *c.attachments[c.drawBuffers[i] - GL_COLOR_ATTACHMENT0];
        if (f.integer)
            s << "  c" << i << " = uvec4(" << IntegerOf(n) << "u, 0u, 0u, 1u);\n";
        else
            s << "  c" << i << " = " << vec(n) << ";\n";
    }
    s << "}\n";
    return s.str();
}

const char* const kQuadVertex =
    "attribute vec4 position;\nvoid main() { gl_Position = position; }\n";

TEST_P(GpuDrawBuffersTest, EveryAttachmentHoldsItsDrawBuffersOutput) {
    const Case& c = GetParam();
    const std::string fragment = FragmentSource(c);
    for (const uint16_t family : kEveryFamily) {
        for (const uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            ASSERT_NO_FATAL_FAILURE(Framebuffer(c.attachments));
            Program(kQuadVertex, fragment.c_str(), [&](GLuint program) {
                if (c.writer != Writer::Out) return;
                for (size_t i = 0; i < c.drawBuffers.size(); ++i) {
                    if (c.drawBuffers[i] == kNone) continue;
                    const std::string name = "c" + std::to_string(i);
                    Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                            GLuint(i), name.c_str());
                }
            });
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            DrawBuffers(c.drawBuffers);
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
            for (size_t k = 0; k < c.attachments.size(); ++k) {
                const Format& f = *c.attachments[k];
                std::array<double, 4> expected = InitialOf(f);
                for (size_t i = 0; i < c.drawBuffers.size(); ++i) {
                    if (c.drawBuffers[i] != GL_COLOR_ATTACHMENT0 + k) continue;
                    const int n = c.writer == Writer::FragColor ? 0 : static_cast<int>(i);
                    expected = f.integer ? std::array<double, 4>{double(IntegerOf(n)), 0, 0, 1}
                                         : ColourOf(n);
                }
                ASSERT_NO_FATAL_FAILURE(ExpectAttachment(k, expected, fragment));
            }
            CloseScreen();
        }
    }
}

constexpr GLenum A(int k) {
    return GLenum(GL_COLOR_ATTACHMENT0 + k);
}

std::vector<const Format*> Repeat(const Format& f, int n) {
    return std::vector<const Format*>(size_t(n), &f);
}

const Case kCases[] = {
    {"FragColorToOne", Writer::FragColor, {A(0)}, Repeat(kRgba8, 1)},
    {"FragColorToTwo", Writer::FragColor, {A(0), A(1)}, Repeat(kRgba8, 2)},
    {"FragColorToThreePermuted", Writer::FragColor, {A(2), A(0), A(1)}, Repeat(kRgba8, 3)},
    {"FragColorSkipping", Writer::FragColor, {A(0), kNone, A(2)}, Repeat(kRgba8, 3)},
    {"FragColorToEight",
     Writer::FragColor,
     {A(0), A(1), A(2), A(3), A(4), A(5), A(6), A(7)},
     Repeat(kRgba8, 8)},
    {"FragDataTwo", Writer::FragData, {A(0), A(1)}, Repeat(kRgba8, 2)},
    {"FragDataTwoSwapped", Writer::FragData, {A(1), A(0)}, Repeat(kRgba8, 2)},
    {"FragDataThree", Writer::FragData, {A(0), A(1), A(2)}, Repeat(kRgba8, 3)},
    {"FragDataSkipping", Writer::FragData, {A(0), kNone, A(1)}, Repeat(kRgba8, 2)},
    {"FragDataEightPermuted",
     Writer::FragData,
     {A(7), A(6), A(5), A(4), A(3), A(2), A(1), A(0)},
     Repeat(kRgba8, 8)},
    {"FragDataMixedFormats", Writer::FragData, {A(0), A(1), A(2)}, {&kRgba8, &kRgba16f, &kRg8}},
    {"OutTwo", Writer::Out, {A(0), A(1)}, Repeat(kRgba8, 2)},
    {"OutTwoHalfFloat", Writer::Out, {A(0), A(1)}, Repeat(kRgba16f, 2)},
    {"OutFourFormats", Writer::Out, {A(0), A(1), A(2), A(3)}, {&kRgba8, &kRgba16f, &kR32ui, &kRg8}},
    {"OutFourFormatsPermuted",
     Writer::Out,
     {A(3), A(2), A(0), A(1)},
     {&kRgba8, &kRgba16f, &kR32ui, &kRg8}},
    {"OutSkipping", Writer::Out, {kNone, A(1), kNone, A(0)}, {&kRg8, &kRgba16f}},
    {"OutSixMixed",
     Writer::Out,
     {A(0), A(1), A(2), A(3), A(4), A(5)},
     {&kRgba8, &kR32ui, &kRgba16f, &kRg8, &kR32ui, &kRgba8}},
};

INSTANTIATE_TEST_SUITE_P(DrawBuffers, GpuDrawBuffersTest, ::testing::ValuesIn(kCases), CaseName);

// A fragment shader takes the place of fixed-function fog: with GL_FOG on,
// the colour that goes to every draw buffer reaches each one as the shader
// wrote it.
TEST_F(GpuFragmentOutputsTest, AShaderColourIsNotFoggedInAnyDrawBuffer) {
    const std::array<double, 4> expected{0.75, 0.25, 1.0, 0.5};
    constexpr float kStart = 0.0f, kEnd = 1.0f;
    for (const uint16_t family : kEveryFamily) {
        for (const uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8, &kRgba8, &kRgba8}));
            DrawBuffers({A(0), A(1), A(2)});
            Program(
                "attribute vec4 position;\n"
                "void main() { gl_Position = position; gl_FogFragCoord = 0.25; }\n",
                "void main() { gl_FragColor = vec4(0.75, 0.25, 1.0, 0.5); }\n");
            const float fogColour[4] = {0.25f, 0.5f, 0.0f, 1.0f};
            Gl<void(GLenum)>("glEnable", GLenum{GL_FOG});
            Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, GLint{GL_LINEAR});
            Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_START}, kStart);
            Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_END}, kEnd);
            Gl<void(GLenum, const GLfloat*)>("glFogfv", GLenum{GL_FOG_COLOR}, fogColour);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
            for (size_t k = 0; k < 3; ++k)
                ASSERT_NO_FATAL_FAILURE(ExpectHalves(k, expected, expected, "fog"));
            CloseScreen();
        }
    }
}

// The debug messages of the context whose text is `text`, taken from the
// log.
int CountLoggedMessages(const char* text) {
    int found = 0;
    for (;;) {
        GLenum source = 0, type = 0, severity = 0;
        GLuint id = 0;
        GLsizei length = 0;
        char message[256] = {};
        const GLuint got =
            Gl<GLuint(GLuint, GLsizei, GLenum*, GLenum*, GLuint*, GLenum*, GLsizei*, GLchar*)>(
                "glGetDebugMessageLog", 1u, GLsizei(sizeof message), &source, &type, &id, &severity,
                &length, message);
        if (got == 0) return found;
        if (std::string(message) == text) ++found;
    }
}

// Each change of the draw buffers that a broadcast colour needs a new
// variant for posts one recompile message (the compile of the variant, not
// also the draw that selects it); going back to a variant met before posts
// none and compiles nothing, and every draw fills its draw buffers. A fog
// mode while fog is off changes the draw's key but not the code: no compile,
// no message.
TEST_F(GpuFragmentOutputsTest, ANewVariantPostsOneRecompileMessage) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 0));
    ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8, &kRgba8, &kRgba8}));
    Program(kQuadVertex, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
    struct Step {
        std::vector<GLenum> buffers;
        int messages;
        GLint fogMode = 0;  // set before the draw when not 0
    };
    const Step steps[] = {{{A(0)}, 0},
                          {{A(0), A(1)}, 1},
                          {{A(0), A(1), A(2)}, 1},
                          {{A(0)}, 0},
                          {{A(0), A(1)}, 0},
                          {{A(0), A(1), A(2)}, 0},
                          {{A(2), A(0)}, 0},
                          {{A(2), kNone, A(0)}, 1},
                          {{A(0), kNone, A(2)}, 0},
                          {{A(0), A(1)}, 0, GL_EXP},
                          {{A(0), A(1)}, 0, GL_LINEAR}};
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.f, 0.f, 0.f, 0.f);
        DrawBuffers({A(0), A(1), A(2)});
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        DrawBuffers(step.buffers);
        if (step.fogMode != 0) Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, step.fogMode);
        ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
        EXPECT_EQ(CountLoggedMessages(kRecompiled), step.messages) << "step " << k;
        for (size_t a = 0; a < 3; ++a) {
            const bool drawn = std::find(step.buffers.begin(), step.buffers.end(), A(int(a))) !=
                               step.buffers.end();
            ASSERT_NO_FATAL_FAILURE(
                ExpectAttachment(a,
                                 drawn ? std::array<double, 4>{0.25, 0.5, 0.75, 1.0}
                                       : std::array<double, 4>{0, 0, 0, 0},
                                 "step " + std::to_string(k)));
        }
    }
}

// The fragment key's floating-point render-target mask follows the draw
// framebuffer: a floating-point attachment needs a variant of its own (one
// message), the fixed-point framebuffer again reuses the first. The program
// is linked while the window's framebuffer (rows top-down) is bound, so the
// first draw into a framebuffer object compiles its variant with y not
// flipped: a second variant, posted by the stage kernel's own selection.
TEST_F(GpuFragmentOutputsTest, AFloatingPointTargetSelectsItsOwnVariant) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 0));
    Program(kQuadVertex, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
    const Format* const formats[] = {&kRgba8, &kRgba16f, &kRgba8, &kRgba16f};
    const int expected[] = {1, 1, 0, 0};
    for (size_t k = 0; k < std::size(formats); ++k) {
        ASSERT_NO_FATAL_FAILURE(Framebuffer({formats[k]}));
        ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
        EXPECT_EQ(CountLoggedMessages(kRecompiled), expected[k]) << formats[k]->name;
        ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, {0.25, 0.5, 0.75, 1.0}, formats[k]->name));
    }
}

// GL_CLAMP_FRAGMENT_COLOR: with GL_TRUE the fragment's colour is clamped to
// [0, 1] before it blends or is written; GL_FALSE and GL_FIXED_ONLY leave a
// floating-point target the colour as it stands (a fixed-point target holds
// [0, 1] whatever the setting). Blending with (GL_ONE, GL_ONE) adds the
// target's value after the clamp, so a clamp after blending would show
// too. Expected: GL's rule on the host, from the initial values.
TEST_F(GpuFragmentOutputsTest, TheFragmentColourClampFollowsGlClampColor) {
    const std::array<double, 4> written{2.0, -0.5, 0.25, 1.5};
    const Format* const formats[] = {&kRgba16f, &kRgba8};
    for (const uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Program(kQuadVertex, "void main() { gl_FragColor = vec4(2.0, -0.5, 0.25, 1.5); }\n");
        for (const Format* format : formats)
            for (const GLenum clamp : {GLenum{GL_TRUE}, GLenum{GL_FALSE}, GLenum{GL_FIXED_ONLY}})
                for (const bool blend : {false, true}) {
                    SCOPED_TRACE("family " + std::to_string(family) + ", " + format->name +
                                 ", clamp " + std::to_string(clamp) +
                                 (blend ? ", blending" : ""));
                    ASSERT_NO_FATAL_FAILURE(Framebuffer({format}));
                    Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                             clamp);
                    Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
                    Gl<void(GLenum)>(blend ? "glEnable" : "glDisable", GLenum{GL_BLEND});
                    ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
                    // A fixed-point target blends its stored value with the
                    // colour clamped to its range.
                    const bool fixedPoint = format->type != GL_FLOAT;
                    std::array<double, 4> expected{};
                    for (int c = 0; c < 4; ++c) {
                        double v = written[c];
                        if (clamp == GL_TRUE || fixedPoint) v = std::clamp(v, 0.0, 1.0);
                        if (blend) v += Stored(*format, InitialOf(*format)[c]);
                        expected[c] = v;
                    }
                    ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, expected, "drawn"));
                }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// The clamp applies to floating-point and fixed-point targets only: beside
// a floating-point target that blends with GL_CLAMP_FRAGMENT_COLOR GL_TRUE,
// an unsigned integer target takes its value as written (GL never blends
// integer targets), in both orders of the draw buffers. The integer's bits
// read as a float above 1.
TEST_F(GpuFragmentOutputsTest, TheFragmentColourClampLeavesIntegerTargets) {
    for (const uint16_t family : kEveryFamily)
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE("family " + std::to_string(family) + (swapped ? ", swapped" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba16f, &kR32ui}));
            const size_t wide = swapped ? 1 : 0, integer = 1 - wide;
            DrawBuffers(swapped ? std::vector<GLenum>{A(1), A(0)} : std::vector<GLenum>{A(0), A(1)});
            Program(kQuadVertex, swapped ? "#version 130\nout uvec4 i;\nout vec4 f;\n"
                                           "void main() { i = uvec4(2000000000u, 0u, 0u, 1u);"
                                           " f = vec4(2.0, -0.5, 0.25, 1.5); }\n"
                                         : "#version 130\nout vec4 f;\nout uvec4 i;\n"
                                           "void main() { i = uvec4(2000000000u, 0u, 0u, 1u);"
                                           " f = vec4(2.0, -0.5, 0.25, 1.5); }\n",
                    [&](GLuint program) {
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                                GLuint(wide), "f");
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                                GLuint(integer), "i");
                    });
            Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                     GLenum{GL_TRUE});
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ZERO});
            Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
            ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, {1.0, 0.0, 0.25, 1.0}, "floating point"));
            ASSERT_NO_FATAL_FAILURE(ExpectAttachment(1, {2000000000, 0, 0, 1}, "integer"));
            ExpectBatchesEnded();
            CloseScreen();
        }
}

// The alpha test reads draw buffer 0's alpha, which an integer buffer does
// not have: GL skips the test then. With GL_ALPHA_TEST GL_NEVER and a blend
// of GL_ZERO, GL_ZERO, an integer draw buffer 0 takes the written value and
// the RGBA16F buffer beside it blends to zero; with the RGBA16F buffer
// first, the test rejects every fragment and both keep their values.
TEST_F(GpuFragmentOutputsTest, TheAlphaTestIsSkippedForAnIntegerFirstDrawBuffer) {
    for (const uint16_t family : kEveryFamily)
        for (const bool integerFirst : {true, false}) {
            SCOPED_TRACE("family " + std::to_string(family) +
                         (integerFirst ? ", integer first" : ", float first"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba16f, &kR32ui}));
            DrawBuffers(integerFirst ? std::vector<GLenum>{A(1), A(0)}
                                     : std::vector<GLenum>{A(0), A(1)});
            Program(kQuadVertex,
                    "#version 130\nout vec4 f;\nout uvec4 i;\n"
                    "void main() { i = uvec4(1234u, 0u, 0u, 1u); f = vec4(0.5, 0.25, 1.0, 0.75); }\n",
                    [&](GLuint program) {
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                                GLuint(integerFirst ? 1 : 0), "f");
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                                GLuint(integerFirst ? 0 : 1), "i");
                    });
            Gl<void(GLenum, GLfloat)>("glAlphaFunc", GLenum{GL_NEVER}, 0.0f);
            Gl<void(GLenum)>("glEnable", GLenum{GL_ALPHA_TEST});
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ZERO}, GLenum{GL_ZERO});
            Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
            if (integerFirst) {
                ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, {0, 0, 0, 0}, "blended float"));
                ASSERT_NO_FATAL_FAILURE(ExpectAttachment(1, {1234, 0, 0, 1}, "integer"));
            } else {
                ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, InitialOf(kRgba16f), "float"));
                ASSERT_NO_FATAL_FAILURE(ExpectAttachment(1, InitialOf(kR32ui), "integer"));
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
}

// Each GL state that a field of the fragment key comes from selects a
// variant of its own: from a base state (a framebuffer object of one RGBA8
// draw buffer, an unswizzled texture on unit 1), one change compiles a new
// variant (one recompile message), the base state draws with its first
// variant again and the change once more with the second (no message),
// each draw as GL defines it. The fields: the y direction (the window's
// framebuffer), a texture swizzle, the draw buffers a gl_FragColor
// broadcast reaches, a floating-point render target, the colour
// interpolation (glShadeModel) and fragment colour clamping
// (GL_CLAMP_FRAGMENT_COLOR GL_TRUE while blending).
TEST_F(GpuFragmentOutputsTest, EachKeyFieldsStateSelectsItsOwnVariant) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    struct Row {
        const char* field;
        std::function<void()> change;
        std::array<double, 4> changed;  // attachment 0 after the changed draw
        int attachmentsDrawn;           // of the base framebuffer (0: another one)
    };
    // The texel (0.25, 0.5, 0.75, 1) drawn as it stands, or as (g, g, b, a)
    // with a swizzle of red to green.
    const std::array<double, 4> texel{0.25, 0.5, 0.75, 1}, green{0.5, 0.5, 0.75, 1};
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8, &kRgba8}));
        GLuint base = 0, wide = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_FRAMEBUFFER_BINDING},
                                 reinterpret_cast<GLint*>(&base));
        const std::vector<GLuint> attachments = textures_;
        ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba16f}));
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_FRAMEBUFFER_BINDING},
                                 reinterpret_cast<GLint*>(&wide));
        textures_ = attachments;
        formats_ = {&kRgba8, &kRgba8};
        // The sampled texture sits on unit 1: reading an attachment back
        // binds it on unit 0.
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        const uint8_t rgba[4] = {0x40, 0x80, 0xBF, 0xFF};
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 1, 1, 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(rgba));
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
        const GLuint program = Program(kQuadVertex,
                                       "uniform sampler2D t;\n"
                                       "void main() { gl_FragColor = texture2D(t, vec2(0.5)); }\n");
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "t"),
            1);
        const auto swizzleRed = [&](GLint source) {
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_SWIZZLE_R}, source);
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
        };
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
        const auto baseState = [&] {
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, base);
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
            DrawBuffers({A(0)});
            swizzleRed(GL_RED);
            Gl<void(GLenum)>("glShadeModel", GLenum{GL_SMOOTH});
            Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                     GLenum{GL_FIXED_ONLY});
            Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});
        };
        const Row rows[] = {
            {"y direction",
             [&] {
                 Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
                 Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
             },
             texel, 0},
            {"texture swizzle", [&] { swizzleRed(GL_GREEN); }, green, 1},
            {"broadcast draw buffers", [&] { DrawBuffers({A(0), A(1)}); }, texel, 2},
            {"floating-point render target",
             [&] { Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, wide); },
             texel, 0},
            {"colour interpolation",
             [&] { Gl<void(GLenum)>("glShadeModel", GLenum{GL_FLAT}); }, texel, 1},
            {"colour clamp",
             [&] {
                 Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                          GLenum{GL_TRUE});
                 Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ZERO});
                 Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
             },
             texel, 1},
        };
        baseState();
        ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
        CountLoggedMessages(kRecompiled);  // the base state's own variant
        ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, texel, "base"));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.field);
            for (const int pass : {0, 1}) {
                row.change();
                ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
                EXPECT_EQ(CountLoggedMessages(kRecompiled), pass == 0 ? 1 : 0) << "changed";
                for (int a = 0; a < row.attachmentsDrawn; ++a)
                    ASSERT_NO_FATAL_FAILURE(ExpectAttachment(size_t(a), row.changed, "changed"));
                baseState();
                ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
                EXPECT_EQ(CountLoggedMessages(kRecompiled), 0) << "base again";
                ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, texel, "base again"));
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Fog is a field of the fragment key of the fixed-function programs: GL_FOG
// and then another fog mode each compile one new variant of the same
// program (one recompile message), the unfogged state draws with its first
// variant again and each fogged state once more with its own (no message).
// The fog coordinate 0.5 gives the factor f = 0.5 in GL_LINEAR fog from 0
// to 1 and in GL_EXP fog of density 2 ln 2; the colour is GL's
// f x colour + (1 - f) x fog colour.
TEST_F(GpuFragmentOutputsTest, FogSelectsItsOwnVariantOfAFixedFunctionProgram) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    const std::array<double, 4> colour{0.25, 0.5, 0.75, 1}, fog{1, 0, 0, 1};
    std::array<double, 4> fogged{};
    for (int c = 0; c < 4; ++c) fogged[c] = c < 3 ? 0.5 * colour[c] + 0.5 * fog[c] : colour[c];
    struct Row {
        const char* state;
        GLint mode;  // 0: fog disabled
        GLfloat density;
    };
    const Row rows[] = {{"GL_LINEAR", GL_LINEAR, 1.0f},
                        {"GL_EXP", GL_EXP, static_cast<GLfloat>(2 * std::log(2.0))}};
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8}));
        FogInputs(colour, 0.5, fog, 0.0, 1.0);
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
        const auto draw = [&](const Row* row, int messages, const char* what) {
            if (row == nullptr) {
                Gl<void(GLenum)>("glDisable", GLenum{GL_FOG});
            } else {
                Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, row->mode);
                Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_DENSITY}, row->density);
                Gl<void(GLenum)>("glEnable", GLenum{GL_FOG});
            }
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
            const int logged = CountLoggedMessages(kRecompiled);
            if (messages >= 0) EXPECT_EQ(logged, messages) << what;
            ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, row != nullptr ? fogged : colour, what));
        };
        // The program's first variant, whatever compiled before it.
        ASSERT_NO_FATAL_FAILURE(draw(nullptr, -1, "unfogged"));
        for (const int pass : {0, 1})
            for (const Row& row : rows) {
                SCOPED_TRACE(row.state);
                ASSERT_NO_FATAL_FAILURE(draw(&row, pass == 0 ? 1 : 0, "fogged"));
                ASSERT_NO_FATAL_FAILURE(draw(nullptr, 0, "unfogged again"));
            }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// An ARB fragment program's fog option fogs the program's colour in the
// option's mode, whatever GL_FOG and GL_FOG_MODE say; a program without one
// is not fogged with GL_FOG enabled. Each program is loaded once and bound
// again in a second pass (a bind alone must bring its fog along). The fog
// coordinate c = 0.5 with start 0, end 2 and density 2 ln 2 gives GL's
// factors: linear (end - c) / (end - start) = 0.75, exp e^-(d c) = 0.5,
// exp2 e^-(d c)^2; the colour is f x colour + (1 - f) x fog colour.
TEST_F(GpuFragmentOutputsTest, ArbFogOptionsFogTheProgramsColourInTheirMode) {
    const double c = 0.5, start = 0, end = 2, density = 2 * std::log(2.0);
    const std::array<double, 4> colour{0.25, 0.5, 0.75, 1}, fog{1, 0, 0.5, 1};
    struct Row {
        const char* option;  // null: no fog option
        double factor;       // 1: not fogged
        bool glFog;          // GL_FOG enabled for the draw
    };
    const double dc = density * c;
    const Row rows[] = {
        {"ARB_fog_linear", (end - c) / (end - start), false},
        {"ARB_fog_exp", std::exp(-dc), false},
        {"ARB_fog_exp2", std::exp(-dc * dc), true},
        {nullptr, 1.0, true},
        {"ARB_fog_linear", (end - c) / (end - start), true},
    };
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8}));
        FogInputs(colour, c, fog, start, end);
        Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_DENSITY},
                                  static_cast<GLfloat>(density));
        // The fixed-function fog's own mode differs from every option's.
        Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, GLint{GL_EXP2});
        Gl<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
        for (const int pass : {0, 1}) {
            for (size_t r = 0; r < std::size(rows); ++r) {
                const Row& row = rows[r];
                SCOPED_TRACE(std::string(row.option != nullptr ? row.option : "no option") +
                             (row.glFog ? ", GL_FOG" : "") + (pass == 0 ? "" : ", bound again"));
                Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
                                         GLuint(r + 1));
                if (pass == 0) {
                    std::string text = "!!ARBfp1.0\n";
                    if (row.option != nullptr) text += std::string("OPTION ") + row.option + ";\n";
                    text += "MOV result.color, fragment.color;\nEND\n";
                    Gl<void(GLenum, GLenum, GLsizei, const void*)>(
                        "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
                        GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(text.size()), text.data());
                    GLint position = 0;
                    Gl<void(GLenum, GLint*)>("glGetIntegerv",
                                             GLenum{GL_PROGRAM_ERROR_POSITION_ARB}, &position);
                    ASSERT_EQ(position, -1) << text;
                }
                Gl<void(GLenum)>(row.glFog ? "glEnable" : "glDisable", GLenum{GL_FOG});
                ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
                const auto texels = Texels(0);
                for (size_t p = 0; p < texels.size(); ++p)
                    for (int k = 0; k < 4; ++k) {
                        const double f = k < 3 ? row.factor : 1.0;
                        const double want = f * colour[k] + (1 - f) * fog[k];
                        ASSERT_NEAR(texels[p][k], want, 1.0 / 255.0)
                            << "texel " << p << " channel " << k;
                    }
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Red below GL row 4 (gl_FragCoord.y from the bottom), green above.
const char* const kRedBelowRowFour =
    "void main() { gl_FragColor = gl_FragCoord.y < 4.0 ? vec4(1.0, 0.0, 0.0, 1.0)"
    " : vec4(0.0, 1.0, 0.0, 1.0); }\n";

// gl_FragCoord.y counts rows from the bottom of every target: the window's
// drawable (rows top-down in memory) and a framebuffer object (bottom-up)
// each need their own variant, and a program drawn into one, then the
// other and back selects the right one at each draw. The shader draws red
// below y = 4 and green above.
TEST_F(GpuFragmentOutputsTest, AYFlipChangeSelectsItsVariantAtEachDraw) {
    const std::array<double, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1};
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program(kQuadVertex, kRedBelowRowFour);
        GLuint framebuffer = 0;
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step % 2 == 0) {
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(Drawn([&] { Quad(); }, &picture));
                int wrong = 0;
                for (int row = 0; row < kSize; ++row) {
                    const int y = kSize - 1 - row;  // memory rows run top-down
                    const Rgba want = y < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
                    for (int col = 0; col < kSize; ++col)
                        if (picture.At(col, row) != want && ++wrong <= 2)
                            ADD_FAILURE() << "drawable pixel " << col << ", y " << y;
                }
                EXPECT_EQ(wrong, 0);
            } else {
                if (framebuffer == 0) {
                    ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8}));
                    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_FRAMEBUFFER_BINDING},
                                             reinterpret_cast<GLint*>(&framebuffer));
                } else {
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                             framebuffer);
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
                }
                ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
                const auto texels = Texels(0);  // rows bottom-up
                for (size_t p = 0; p < texels.size(); ++p) {
                    const std::array<double, 4>& want = p / kSide < 4 ? red : green;
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(texels[p][c], want[c], 1e-6) << "texel " << p;
                }
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// The fragments of glBitmap run the current program in the variant of the
// target they land in, selected by the rectangle itself: a program drawn
// into the window (rows top-down) and then only bitmaps into a framebuffer
// object (bottom-up), and back, gives gl_FragCoord.y from the bottom each
// time. The shader draws red below y = 4 and green above; each target's
// variant is compiled once (one recompile message), by whichever of the
// two paths meets it first, and the other path finds it.
TEST_F(GpuFragmentOutputsTest, BitmapsRunTheVariantOfTheirTarget) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    struct Step {
        bool object;  // into the framebuffer object, else the window
        bool quad;    // a triangle draw instead of a bitmap
        int messages;
    };
    // The first draw into the window runs the variant of the link's key.
    const Step kSteps[] = {{false, true, 0},  {true, false, 1}, {false, false, 0},
                           {true, false, 0},  {true, true, 0},  {false, false, 0},
                           {false, true, 0}};
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program(kQuadVertex, kRedBelowRowFour);
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
        const std::vector<uint8_t> bits(size_t(kSize) * kSize / 8, 0xFF);
        GLuint framebuffer = 0;
        for (size_t k = 0; k < std::size(kSteps); ++k) {
            const Step& step = kSteps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            const int side = BindTarget(step.object, &framebuffer);
            const auto draw = [&] {
                if (step.quad) return Quad();
                Gl<void(GLint, GLint)>("glWindowPos2i", 0, 0);
                Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
                    "glBitmap", GLsizei(side), GLsizei(side), 0.f, 0.f, 0.f, 0.f, bits.data());
            };
            int wrong = 0;
            const auto check = [&](int x, int y, const Rgba& got) {
                if (got != (y < 4 ? red : green) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", GL row " << y << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3];
            };
            ASSERT_NO_FATAL_FAILURE(DrawAndVisit(step.object, draw, check));
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(CountLoggedMessages(kRecompiled), step.messages);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A program drawn in two contexts that share it: each context draws with a
// stage kernel of its own, whose first variant is compiled for that
// context's key when it first uses the program and whose map then grows by
// its own new keys; every draw in
// either context, into the window and into a framebuffer object, gives
// gl_FragCoord.y from the bottom, and a context posts the recompile message
// only for the second and later variants of its own map.
TEST_F(GpuFragmentOutputsTest, SharedContextsDrawAProgramWithTheirOwnVariants) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    struct Step {
        int context;  // 0 the first, 1 the one that shares its objects
        bool object;  // into the context's framebuffer object, else the window
        int messages;
    };
    // The shared context's kernel is made when it first uses the program,
    // with the window bound: its window variant comes first.
    const Step kSteps[] = {{0, false, 0}, {0, true, 1}, {1, true, 1}, {1, false, 0},
                           {1, true, 0},  {0, true, 0}, {0, false, 0}, {1, false, 0}};
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(kQuadVertex, kRedBelowRowFour);
        unsigned error = 0;
        ContextWrapper* shared = loader_.Dri2()->createContextAttribs(
            screen_, 0, configs_[0], contexts_[0], 0, nullptr, &error, nullptr);
        ASSERT_NE(shared, nullptr) << error;
        contexts_.insert(contexts_.begin(), shared);  // the first stays the one unbound last
        ContextWrapper* const contexts[2] = {contexts_[1], shared};
        GLuint framebuffers[2] = {};
        std::vector<GLuint> attachments[2];
        bool prepared[2] = {true, false};
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
        for (size_t k = 0; k < std::size(kSteps); ++k) {
            const Step& step = kSteps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            ASSERT_EQ(loader_.Core()->bindContext(contexts[step.context], drawable_, drawable_),
                      1);
            if (!prepared[step.context]) {
                Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
                Gl<void(GLuint)>("glUseProgram", program);
                prepared[step.context] = true;
            }
            // Each context's framebuffer object and attachment.
            textures_ = attachments[step.context];
            BindTarget(step.object, &framebuffers[step.context]);
            attachments[step.context] = textures_;
            int wrong = 0;
            const auto check = [&](int x, int y, const Rgba& got) {
                if (got != (y < 4 ? red : green) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", GL row " << y << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3];
            };
            ASSERT_NO_FATAL_FAILURE(DrawAndVisit(step.object, [&] { Quad(); }, check));
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(CountLoggedMessages(kRecompiled), step.messages);
        }
        ASSERT_EQ(loader_.Core()->bindContext(contexts[0], drawable_, drawable_), 1);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// One fragment key for the stage kernels and the hardware selection: the
// shade model (flat takes the colour of each triangle's last vertex), the
// target (the window's rows run top-down, a framebuffer object's bottom-up)
// and the texture swizzles each change the key that both sides read; every
// draw gives the host's picture, a key met for the first time posts one
// recompile message, one met before none. The program draws the red of the
// vertex colours (0 on the left edge, 1 on the right), the swizzled green
// and alpha of a 1 x 1 texture, and blue 1 from GL row 4 up.
TEST_F(GpuFragmentOutputsTest, ShadeModelTargetAndSwizzlesShareOneKey) {
    const char* const kRecompiled = "Fragment shader recompiled due to state change.";
    const GLint kTexel[4] = {51, 102, 153, 204};
    // The byte a swizzle source reads from the texel.
    const auto source = [&](GLint s) {
        switch (s) {
            case GL_RED: return kTexel[0];
            case GL_GREEN: return kTexel[1];
            case GL_BLUE: return kTexel[2];
            case GL_ALPHA: return kTexel[3];
            case GL_ONE: return 255;
            default: return 0;
        }
    };
    struct Swizzle {
        GLint rgba[4];
    };
    const Swizzle kSwizzles[] = {{{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
                                 {{GL_RED, GL_RED, GL_BLUE, GL_BLUE}},
                                 {{GL_RED, GL_ONE, GL_BLUE, GL_ZERO}}};
    struct Step {
        bool flat, object;  // glShadeModel(GL_FLAT); drawn into the framebuffer object
        int swizzle;        // into kSwizzles
    };
    const Step kSteps[] = {{false, false, 0}, {true, false, 0}, {false, false, 0},
                           {false, true, 0},  {true, true, 0},  {true, false, 0},
                           {true, false, 1},  {true, true, 1},  {false, true, 2},
                           {false, false, 2}, {false, false, 0}, {true, true, 1},
                           {false, true, 0}};
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        const uint8_t texel[4] = {51, 102, 153, 204};
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 1, 1, 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texel));
        Program("void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }\n",
                "uniform sampler2D t;\n"
                "void main() {\n"
                "    vec4 s = texture2D(t, vec2(0.5));\n"
                "    gl_FragColor = vec4(gl_Color.r, s.g, gl_FragCoord.y < 4.0 ? 0.0 : 1.0, s.a);\n"
                "}\n");
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
        GLuint framebuffer = 0;
        std::set<std::tuple<bool, bool, int>> seen{{false, false, 0}};  // the key at the link
        for (size_t k = 0; k < std::size(kSteps); ++k) {
            const Step& step = kSteps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            Gl<void(GLenum)>("glShadeModel", GLenum(step.flat ? GL_FLAT : GL_SMOOTH));
            Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D},
                                                   GLenum{GL_TEXTURE_SWIZZLE_RGBA},
                                                   kSwizzles[step.swizzle].rgba);
            const int side = BindTarget(step.object, &framebuffer);
            // The attachment's texture was bound to make it.
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            const auto draw = [] {
                // Two triangles over the target; the last vertex of the
                // first is (1, 1) (red 1), of the second (-1, 1) (red 0).
                const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                for (const auto& c : corners) {
                    Gl<void(GLfloat, GLfloat, GLfloat)>("glColor3f", (c[0] + 1) / 2, 0.f, 0.f);
                    Gl<void(GLfloat, GLfloat)>("glVertex2f", c[0], c[1]);
                }
                Gl<void()>("glEnd");
            };
            // The pixel at column x, GL row y (from the bottom) of a target
            // of `side` rows; false on the diagonal, which either triangle
            // may own.
            const auto want = [&](int x, int y, Rgba* out) {
                if (step.flat && x == y) return false;
                const GLint* sw = kSwizzles[step.swizzle].rgba;
                const int red = step.flat ? (x > y ? 255 : 0) : Unorm8((x + 0.5) / side);
                *out = {red, source(sw[1]), y < 4 ? 0 : 255, source(sw[3])};
                return true;
            };
            int wrong = 0;
            const auto check = [&](int x, int y, const Rgba& got) {
                Rgba expected{};
                if (!want(x, y, &expected)) return;
                bool same = true;
                for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - expected[c]) <= 1;
                if (!same && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << " " << got[3] << ", want " << expected[0]
                                  << " " << expected[1] << " " << expected[2] << " "
                                  << expected[3];
                }
            };
            ASSERT_NO_FATAL_FAILURE(DrawAndVisit(step.object, draw, check));
            // The read-back bound the attachment's texture.
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            EXPECT_EQ(wrong, 0);
            const bool fresh = seen.insert({step.flat, step.object, step.swizzle}).second;
            EXPECT_EQ(CountLoggedMessages(kRecompiled), fresh ? 1 : 0);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// gl_FragDepth takes the place of the triangle's depth in the depth test
// and in the depth buffer: a second quad at window depth 0.5 passes where
// the first wrote 0.75 and fails where it wrote 0.25.
TEST_F(GpuFragmentOutputsTest, FragDepthIsTestedAndWritten) {
    const std::array<double, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1};
    for (const uint16_t family : kEveryFamily) {
        for (const uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8, &kRgba8}, true));
            DrawBuffers({A(0), A(1)});
            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
            Gl<void(GLclampd)>("glClearDepth", 1.0);
            const GLuint depthProgram =
                Program(kQuadVertex,
                        "void main() {\n"
                        "  gl_FragDepth = gl_FragCoord.x < 4.0 ? 0.25 : 0.75;\n"
                        "  gl_FragData[0] = vec4(1.0, 0.0, 0.0, 1.0);\n"
                        "  gl_FragData[1] = vec4(1.0, 0.0, 0.0, 1.0);\n"
                        "}\n");
            const GLuint plain = Program(kQuadVertex,
                                         "void main() {\n"
                                         "  gl_FragData[0] = vec4(0.0, 1.0, 0.0, 1.0);\n"
                                         "  gl_FragData[1] = vec4(0.0, 1.0, 0.0, 1.0);\n"
                                         "}\n");
            ASSERT_NO_FATAL_FAILURE(Run([&] {
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
                Gl<void(GLuint)>("glUseProgram", depthProgram);
                Quad(0.9f);
                Gl<void(GLuint)>("glUseProgram", plain);
                Quad(0.0f);
            }));
            for (size_t k = 0; k < 2; ++k)
                ASSERT_NO_FATAL_FAILURE(ExpectHalves(k, red, green, "gl_FragDepth"));
            CloseScreen();
        }
    }
}

// A discarded pixel writes none of the draw buffers.
TEST_F(GpuFragmentOutputsTest, DiscardLeavesEveryDrawBuffer) {
    for (const uint16_t family : kEveryFamily) {
        for (const uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8, &kRgba16f, &kRg8}));
            DrawBuffers({A(2), A(0), A(1)});
            Program(kQuadVertex,
                    "void main() {\n"
                    "  if (gl_FragCoord.x < 4.0) discard;\n"
                    "  gl_FragData[0] = vec4(0.125, 0.25, 0.375, 0.5);\n"
                    "  gl_FragData[1] = vec4(0.625, 0.75, 0.875, 1.0);\n"
                    "  gl_FragData[2] = vec4(1.0, 0.5, 0.25, 0.125);\n"
                    "}\n");
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
            const std::array<double, 4> values[3] = {
                {0.625, 0.75, 0.875, 1.0}, {1.0, 0.5, 0.25, 0.125}, {0.125, 0.25, 0.375, 0.5}};
            for (size_t k = 0; k < 3; ++k)
                ASSERT_NO_FATAL_FAILURE(
                    ExpectHalves(k, InitialOf(*formats_[k]), values[k], "discard"));
            CloseScreen();
        }
    }
}

// Dual-source blending: the second colour of the blend (index 1) is the
// factor of the second-source blend functions, GL's
// result = c0 * F_src + destination * F_dst with those factors computed on
// the host.
TEST_F(GpuFragmentOutputsTest, DualSourceBlendingTakesTheSecondColourAsFactor) {
    // Neither colour gives a result half way between two eight-bit values.
    const std::array<double, 4> c0{0.625, 0.25, 1.0, 0.75}, c1{0.375, 0.5, 0.75, 0.375};
    const std::array<double, 4> initial = InitialOf(kRgba8);
    struct Blend {
        GLenum srcRgb, dstRgb, srcAlpha, dstAlpha;
    };
    const Blend blends[] = {
        {GL_SRC1_COLOR, GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA},
        {GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA, GL_ONE, GL_ZERO},
        {GL_ONE, GL_SRC1_COLOR, GL_ONE_MINUS_SRC1_ALPHA, GL_SRC1_ALPHA},
    };
    auto factor = [&](GLenum f, int c) {
        switch (f) {
            case GL_ONE:
                return 1.0;
            case GL_ZERO:
                return 0.0;
            case GL_SRC1_COLOR:
                return c1[c];
            case GL_ONE_MINUS_SRC1_COLOR:
                return 1.0 - c1[c];
            case GL_SRC1_ALPHA:
                return c1[3];
            case GL_ONE_MINUS_SRC1_ALPHA:
                return 1.0 - c1[3];
            default:
                return -1.0;
        }
    };
    for (const uint16_t family : kEveryFamily) {
        for (const uint32_t width : {8u, 16u}) {
            for (const Blend& b : blends) {
                SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" + std::to_string(width) +
                             ", blend " + std::to_string(b.srcRgb) + " " +
                             std::to_string(b.dstRgb));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8}));
                Program(kQuadVertex,
                        "#version 130\nout vec4 c0;\nout vec4 c1;\n"
                        "void main() {\n"
                        "  c0 = vec4(0.625, 0.25, 1.0, 0.75);\n"
                        "  c1 = vec4(0.375, 0.5, 0.75, 0.375);\n"
                        "}\n",
                        [](GLuint program) {
                            Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                                "glBindFragDataLocationIndexed", program, 0u, 0u, "c0");
                            Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                                "glBindFragDataLocationIndexed", program, 0u, 1u, "c1");
                        });
                Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
                Gl<void(GLenum, GLenum, GLenum, GLenum)>("glBlendFuncSeparate", b.srcRgb, b.dstRgb,
                                                         b.srcAlpha, b.dstAlpha);
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }));
                std::array<double, 4> expected{};
                const std::array<double, 4> d{
                    Stored(kRgba8, initial[0]), Stored(kRgba8, initial[1]),
                    Stored(kRgba8, initial[2]), Stored(kRgba8, initial[3])};
                for (int c = 0; c < 4; ++c) {
                    const GLenum fs = c == 3 ? b.srcAlpha : b.srcRgb;
                    const GLenum fd = c == 3 ? b.dstAlpha : b.dstRgb;
                    expected[c] =
                        std::clamp(c0[c] * factor(fs, c) + d[c] * factor(fd, c), 0.0, 1.0);
                }
                ASSERT_NO_FATAL_FAILURE(ExpectHalves(0, expected, expected, "dual-source blend"));
                CloseScreen();
            }
        }
    }
}

// A dual-source program has a sixteen-channel kernel: the GPU that may
// choose runs the quad's 64 pixels in half the fragment threads it needs
// eight channels wide (the picture of both widths is checked above).
TEST_F(GpuFragmentOutputsTest, ADualSourceProgramRunsSixteenChannelsWide) {
    for (const uint16_t family : kEveryFamily) {
        uint64_t threads[2] = {};
        for (const uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            ASSERT_NO_FATAL_FAILURE(Framebuffer({&kRgba8}));
            Program(kQuadVertex,
                    "#version 130\nout vec4 c0;\nout vec4 c1;\n"
                    "void main() { c0 = vec4(0.5); c1 = vec4(0.25); }\n",
                    [](GLuint program) {
                        Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                            "glBindFragDataLocationIndexed", program, 0u, 0u, "c0");
                        Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                            "glBindFragDataLocationIndexed", program, 0u, 1u, "c1");
                    });
            Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_SRC1_COLOR}, GLenum{GL_ZERO});
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            ASSERT_NO_FATAL_FAILURE(Run([&] { Quad(); }, &threads[width / 16]));
            ASSERT_NO_FATAL_FAILURE(ExpectAttachment(0, {0.125, 0.125, 0.125, 0.125}, "c0 * c1"));
            CloseScreen();
        }
        EXPECT_LT(threads[1], threads[0]) << "family " << family;
    }
}

}  // namespace
