// The output merger of the simulated GPU through the driver: column strips
// of one colour and depth drawn into a 32 x 32 framebuffer object with a
// depth or stencil buffer, under depth functions, stencil operations,
// blending, logic operations, colour masks and the alpha test. Each pixel,
// and each depth and stencil value, is checked against GL's rules computed
// here from the strips' values.
#include <cstring>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Colour = std::array<float, 4>;

constexpr char kVertex[] =
    "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 c;\n"
    "void main() { c = colour; gl_Position = position; }\n";
constexpr char kFragment[] = "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n";

// Columns [first, last) over every row at normalised depth z, in one
// colour (the same at every vertex, so the plane holds it exactly).
struct Strip {
    int first = 0, last = kSize;
    float z = 0;
    Colour colour{};
};

// The stored value of a depth format for a window depth z in [0, 1].
uint32_t DepthCode(GLenum format, double z) {
    if (format == GL_DEPTH_COMPONENT32F) {
        const float f = static_cast<float>(z);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    const double largest = format == GL_DEPTH_COMPONENT16 ? 65535.0 : 16777215.0;
    return static_cast<uint32_t>(std::lround(z * largest));
}

template <typename T>
bool GlCompare(GLenum function, T incoming, T stored) {
    switch (function) {
        case GL_NEVER:
            return false;
        case GL_LESS:
            return incoming < stored;
        case GL_EQUAL:
            return incoming == stored;
        case GL_LEQUAL:
            return incoming <= stored;
        case GL_GREATER:
            return incoming > stored;
        case GL_NOTEQUAL:
            return incoming != stored;
        case GL_GEQUAL:
            return incoming >= stored;
        default:
            return true;
    }
}

int GlStencilOp(GLenum op, int value, int reference) {
    switch (op) {
        case GL_ZERO:
            return 0;
        case GL_REPLACE:
            return reference;
        case GL_INCR:
            return std::min(value + 1, 255);
        case GL_DECR:
            return std::max(value - 1, 0);
        case GL_INCR_WRAP:
            return (value + 1) & 0xFF;
        case GL_DECR_WRAP:
            return (value - 1) & 0xFF;
        case GL_INVERT:
            return ~value & 0xFF;
        default:
            return value;
    }
}

// GL's conversion of a colour channel to a normalised code of `largest`.
int Unorm(double c, int largest) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * largest));
}

Rgba Encode(const Colour& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

class GpuMergerTest : public GpuPictureTest {
  protected:
    // A screen of `family` with the strip program bound and, unless
    // `window`, a framebuffer object of an RGBA8 colour renderbuffer and,
    // unless GL_NONE, a renderbuffer of `depthFormat` at the depth (and
    // stencil) attachment.
    void Open(uint16_t family, GLenum depthFormat, const std::vector<Strip>& strips,
              bool window = false, unsigned bits = 32) {
        // Each strip twice: its two triangles counter-clockwise, then
        // clockwise.
        std::vector<float> v;
        for (const Strip& s : strips) {
            const float x0 = Ndc(s.first), x1 = Ndc(s.last);
            for (const auto& corner : {std::array<float, 2>{x0, -1},
                                       {x1, -1},
                                       {x1, 1},
                                       {x0, -1},
                                       {x1, 1},
                                       {x0, 1},
                                       {x0, -1},
                                       {x1, 1},
                                       {x1, -1},
                                       {x0, -1},
                                       {x0, 1},
                                       {x1, 1}}) {
                v.insert(v.end(), {corner[0], corner[1], s.z, 1.0f});
                v.insert(v.end(), s.colour.begin(), s.colour.end());
            }
        }
        ASSERT_NO_FATAL_FAILURE(OpenVertices(family, depthFormat, v, window, bits));
    }

    // The same with the program's vertices given: position (4 floats) and
    // colour (4 floats) each.
    void OpenVertices(uint16_t family, GLenum depthFormat, const std::vector<float>& v,
                      bool window = false, unsigned bits = 32) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16, bits));
        const GLuint program = Program(kVertex, kFragment);
        ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, v));
        if (window) return;
        GLuint framebuffer = 0, renderbuffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 2, renderbuffers);
        const auto attach = [](GLuint renderbuffer, GLenum format, GLenum attachment) {
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, format, kSize, kSize);
            Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                     GLenum{GL_FRAMEBUFFER}, attachment,
                                                     GLenum{GL_RENDERBUFFER}, renderbuffer);
        };
        attach(renderbuffers[0], GL_RGBA8, GL_COLOR_ATTACHMENT0);
        if (depthFormat == GL_DEPTH24_STENCIL8) {
            attach(renderbuffers[1], depthFormat, GL_DEPTH_STENCIL_ATTACHMENT);
        } else if (depthFormat != GL_NONE) {
            attach(renderbuffers[1], depthFormat, GL_DEPTH_ATTACHMENT);
        }
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
    }

    // Strip `index`, wound clockwise (a back face) when `clockwise`.
    static void Draw(int index, bool clockwise = false) {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES},
                                         12 * index + (clockwise ? 6 : 0), 6);
    }

    static void Enable(GLenum cap, bool on) {
        Gl<void(GLenum)>(on ? "glEnable" : "glDisable", cap);
    }

    // The colour target after `draw`, drawn as one batch.
    Picture After(const std::function<void()>& draw) {
        Picture before, after;
        BeforeAndAfter(draw, &before, &after);
        return after;
    }

    // The values of the last batch's depth (`stencil` false) or stencil
    // buffer, row by row: 4, 2 or 1 bytes each as `bytes` says. The depth
    // buffer is read pitch-linearly; the stencil buffer in the stencil tile
    // layout, 8 x 8 pixels in 16 bytes of four rows: pixel (x, y) of a
    // block at column 8 oy1 + 4 ox1 + 2 oy0 + ox0 and row 2 oy2 + ox2 of
    // its in-block offsets' bits, blocks 16 bytes and four rows apart.
    std::vector<uint32_t> Buffer(bool stencil, uint32_t bytes) {
        const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
        const BatchCommand* command = nullptr;
        for (size_t n = 0;
             const BatchCommand* c = batch.Find(stencil ? "stencil-buffer" : "depth-buffer", n);
             ++n) {
            command = c;
        }
        std::vector<uint32_t> out;
        if (command == nullptr) {
            ADD_FAILURE() << "no buffer command";
            return out;
        }
        const uint64_t at = b->batch_start_offset + command->offset + 8;
        const simk_reloc* reloc = nullptr;
        for (size_t i = 0; i < b->reloc_count; ++i) {
            if (b->relocs[i].object_handle == b->batch_handle && b->relocs[i].offset == at)
                reloc = &b->relocs[i];
        }
        if (reloc == nullptr) {
            ADD_FAILURE() << "the buffer's address is not relocated";
            return out;
        }
        const uint32_t pitch = ((*command)[1] & (stencil ? 0x1FFFFu : 0x3FFFFu)) + 1;
        out.assign(kSize * kSize, 0);
        const auto offset = [&](int col, int row) -> uint64_t {
            if (!stencil) return uint64_t(row) * pitch + uint64_t(col) * bytes;
            const int ox = col % 8, oy = row % 8;
            const int u =
                16 * (col / 8) + 8 * (oy / 2 % 2) + 4 * (ox / 2 % 2) + 2 * (oy % 2) + ox % 2;
            const int v = 4 * (row / 8) + 2 * (oy / 4) + ox / 4;
            return uint64_t(v) * pitch + uint64_t(u);
        };
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                EXPECT_EQ(simk_bo_read(fd_, reloc->target_handle, reloc->delta + offset(col, row),
                                       &out[row * kSize + col], bytes),
                          0);
            }
        }
        return out;
    }

    // Every pixel of column `col` holds `want`.
    static void ExpectColumn(const Picture& p, int col, const Rgba& want, int tolerance,
                             const std::string& what) {
        for (int row = 0; row < kSize; ++row) {
            const Rgba got = p.At(col, row);
            for (int c = 0; c < 4; ++c) {
                if (std::abs(got[c] - want[c]) > tolerance) {
                    ADD_FAILURE() << what << ": column " << col << " row " << row << " channel "
                                  << c << " holds " << got[c] << ", want " << want[c];
                    return;
                }
            }
        }
    }
};

constexpr Colour kBackground{0.2f, 0.4f, 0.6f, 0.8f};
constexpr Colour kDrawn{1.0f, 0.0f, 0.5f, 1.0f};

// Every depth function on D16, D24 and D32F: a background at window depth
// 0.5 (GL_ALWAYS), then three strips at 0.25, 0.5 and 0.75 drawn with the
// function. A strip shows where GL's comparison of its depth with 0.5
// passes, and the depth buffer then holds its depth there (the
// background's elsewhere).
TEST_F(GpuMergerTest, EveryDepthFunctionOnEveryDepthFormat) {
    const float zNdc[3] = {-0.5f, 0.0f, 0.5f};
    const std::vector<Strip> strips = {{0, kSize, 0, kBackground},
                                       {0, 10, zNdc[0], kDrawn},
                                       {10, 21, zNdc[1], kDrawn},
                                       {21, kSize, zNdc[2], kDrawn}};
    const GLenum functions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    for (uint16_t family : kEveryFamily) {
        for (GLenum format : {GLenum{GL_DEPTH_COMPONENT16}, GLenum{GL_DEPTH_COMPONENT24},
                              GLenum{GL_DEPTH_COMPONENT32F}}) {
            SCOPED_TRACE("device " + std::to_string(family) + " format " + std::to_string(format));
            ASSERT_NO_FATAL_FAILURE(Open(family, format, strips));
            const uint32_t bytes = format == GL_DEPTH_COMPONENT16 ? 2 : 4;
            for (GLenum function : functions) {
                SCOPED_TRACE("function " + std::to_string(function));
                const Picture p = After([&] {
                    Enable(GL_DEPTH_TEST, true);
                    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
                    Draw(0);
                    Gl<void(GLenum)>("glDepthFunc", function);
                    for (int s = 0; s < 3; ++s) Draw(1 + s);
                });
                std::vector<uint32_t> depth = Buffer(false, bytes);
                ASSERT_EQ(depth.size(), size_t{kSize * kSize});
                for (int s = 0; s < 3; ++s) {
                    const double z = 0.5 * zNdc[s] + 0.5;
                    const bool pass =
                        format == GL_DEPTH_COMPONENT32F
                            ? GlCompare(function, float(z), 0.5f)
                            : GlCompare(function, DepthCode(format, z), DepthCode(format, 0.5));
                    const uint32_t stored = DepthCode(format, pass ? z : 0.5);
                    for (int col = strips[1 + s].first; col < strips[1 + s].last; ++col) {
                        ExpectColumn(p, col, Encode(pass ? kDrawn : kBackground), 0, "colour");
                        for (int row = 0; row < kSize; ++row) {
                            uint32_t got = depth[row * kSize + col];
                            if (format == GL_DEPTH_COMPONENT24) got &= 0xFFFFFF;
                            ASSERT_EQ(got, stored) << "depth at column " << col << " row " << row;
                        }
                    }
                }
            }
            CloseScreen();
        }
    }
}

// GL_DEPTH_CLAMP under the depth range (0.25, 0.75): a strip beyond the
// far plane (z 1.5) and one before the near plane (z -2) are drawn, not
// clipped, and their window depths (0.875 and -0.125 by the range) clamp
// to 0.75 and 0.25 (D32F keeps them as they come). Without the clamp the
// same strips are clipped away.
TEST_F(GpuMergerTest, DepthClampKeepsWhatTheDepthPlanesWouldClip) {
    const std::vector<Strip> strips = {
        {0, kSize, 0, kBackground}, {0, 10, 1.5f, kDrawn}, {10, kSize, -2.0f, kDrawn}};
    for (uint16_t family : kEveryFamily) {
        for (const bool clamp : {true, false}) {
            SCOPED_TRACE("device " + std::to_string(family) + (clamp ? " clamped" : " clipped"));
            ASSERT_NO_FATAL_FAILURE(Open(family, GL_DEPTH_COMPONENT32F, strips));
            const Picture p = After([&] {
                Enable(GL_DEPTH_TEST, true);
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
                Gl<void(GLdouble, GLdouble)>("glDepthRange", 0.25, 0.75);
                Draw(0);
                Enable(GL_DEPTH_CLAMP, clamp);
                Draw(1);
                Draw(2);
            });
            const std::vector<uint32_t> depth = Buffer(false, 4);
            ASSERT_EQ(depth.size(), size_t{kSize * kSize});
            for (int col = 0; col < kSize; ++col) {
                const double z = !clamp ? 0.5 : col < 10 ? 0.75 : 0.25;
                ExpectColumn(p, col, Encode(clamp ? kDrawn : kBackground), 0, "colour");
                for (int row = 0; row < kSize; ++row) {
                    ASSERT_EQ(depth[row * kSize + col], DepthCode(GL_DEPTH_COMPONENT32F, z))
                        << "depth at column " << col << " row " << row;
                }
            }
            CloseScreen();
        }
    }
}

// glPolygonOffset on D16, D24 and D32F: a quad whose window depth is the
// plane z = 0.26 + x / 256 + y / 512 (so within [0.25, 0.5) throughout) is
// drawn over a depth cleared to 1 in a fill mode, with one of the three
// offset enables. Where the enable names the mode, every pixel drawn holds
// the plane's depth at its centre plus GL's offset
// m * factor + r * units, m = sqrt((dz/dx)^2 + (dz/dy)^2) and r one code
// of the fixed-point formats (the least offset certain to change the
// rounded code), or 2^(-2 - 23) for floats (the exponent of the largest
// depth), clamped to [0, 1] by the fixed-point formats alone; elsewhere
// the plane's depth alone. The rasterizer snaps the corners to 1/256 pixel,
// so a filled pixel's depth is that of its triangle of the quad ((0, 1, 3)
// or (1, 2, 3)) through the snapped corners and their depths. Line and
// point pixels lie within half a pixel of the vertices and edges that give
// their depth, hence their wider tolerance.
TEST_F(GpuMergerTest, PolygonOffsetOfEachFillModeAndDepthFormat) {
    const std::array<double, 2> corners[4] = {{3.3, 2.6}, {28.4, 3.1}, {27.6, 29.2}, {4.2, 28.3}};
    const auto plane = [](double x, double y) { return 0.26 + x / 256 + y / 512; };
    const auto snappedPlane = [&](double x, double y) {
        std::array<double, 2> at[4];
        for (int k = 0; k < 4; ++k)
            for (int d = 0; d < 2; ++d) at[k][d] = std::round(corners[k][d] * 256) / 256;
        double best = 0, bestInside = -1e9;
        for (const std::array<int, 3>& t : {std::array<int, 3>{0, 1, 3}, {1, 2, 3}}) {
            const auto& a = at[t[0]];
            const auto& b = at[t[1]];
            const auto& c = at[t[2]];
            const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            const double l1 = ((x - a[0]) * (c[1] - a[1]) - (y - a[1]) * (c[0] - a[0])) / area;
            const double l2 = ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / area;
            const double l0 = 1 - l1 - l2;
            const double inside = std::min({l0, l1, l2});
            if (inside <= bestInside) continue;
            bestInside = inside;
            best = l0 * plane(corners[t[0]][0], corners[t[0]][1]) +
                   l1 * plane(corners[t[1]][0], corners[t[1]][1]) +
                   l2 * plane(corners[t[2]][0], corners[t[2]][1]);
        }
        return best;
    };
    std::vector<float> v;
    for (const auto& c : corners) {
        v.insert(v.end(), {Ndc(c[0]), Ndc(c[1]), float(2 * plane(c[0], c[1]) - 1), 1.0f});
        v.insert(v.end(), kDrawn.begin(), kDrawn.end());
    }
    const double slope = std::sqrt(1.0 / (256 * 256) + 1.0 / (512 * 512));
    struct Case {
        GLenum mode, enable;
        float factor, units;
        bool offset;
    } const cases[] = {
        {GL_FILL, GL_POLYGON_OFFSET_FILL, 4, 0, true},
        {GL_FILL, GL_POLYGON_OFFSET_FILL, 0, 16, true},
        {GL_FILL, GL_POLYGON_OFFSET_FILL, -2, -16, true},
        {GL_FILL, GL_POLYGON_OFFSET_FILL, -100, 0, true},  // below 0
        {GL_FILL, GL_POLYGON_OFFSET_LINE, 4, 16, false},
        {GL_LINE, GL_POLYGON_OFFSET_LINE, 4, 16, true},
        {GL_LINE, GL_POLYGON_OFFSET_FILL, 4, 16, false},
        {GL_POINT, GL_POLYGON_OFFSET_POINT, 4, 16, true},
        {GL_POINT, GL_POLYGON_OFFSET_LINE, 4, 16, false},
    };
    for (uint16_t family : kEveryFamily) {
        for (GLenum format : {GLenum{GL_DEPTH_COMPONENT16}, GLenum{GL_DEPTH_COMPONENT24},
                              GLenum{GL_DEPTH_COMPONENT32F}}) {
            ASSERT_NO_FATAL_FAILURE(OpenVertices(family, format, v));
            const bool floats = format == GL_DEPTH_COMPONENT32F;
            // GL's r: two of the device's depth units (a code, or 2^(e-23)
            // for floats of exponent e), the least difference that always
            // resolves once depths are rounded to codes.
            const double r = 2 * (format == GL_DEPTH_COMPONENT16 ? 1.0 / 65535
                                  : floats                       ? std::ldexp(1.0, -25)
                                                                 : 1.0 / 16777215);
            for (const Case& c : cases) {
                SCOPED_TRACE("device " + std::to_string(family) + " format " +
                             std::to_string(format) + " mode " + std::to_string(c.mode) +
                             " enable " + std::to_string(c.enable) + " factor " +
                             std::to_string(c.factor) + " units " + std::to_string(c.units));
                After([&] {
                    Enable(GL_DEPTH_TEST, true);
                    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
                    Gl<void(GLdouble)>("glClearDepth", 1.0);
                    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
                    Gl<void(GLenum, GLenum)>("glPolygonMode", GLenum{GL_FRONT_AND_BACK}, c.mode);
                    Gl<void(GLfloat, GLfloat)>("glPolygonOffset", c.factor, c.units);
                    Enable(c.enable, true);
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_QUADS}, 0, 4);
                    Enable(c.enable, false);
                });
                const std::vector<uint32_t> depth =
                    Buffer(false, floats ? 4 : 2 + 2 * (format != GL_DEPTH_COMPONENT16));
                ASSERT_EQ(depth.size(), size_t{kSize * kSize});
                const double offset = c.offset ? slope * c.factor + r * c.units : 0.0;
                const double largest = format == GL_DEPTH_COMPONENT16 ? 65535.0 : 16777215.0;
                const double fill = floats                           ? 1.2e-7
                                    : format == GL_DEPTH_COMPONENT16 ? 1.0 / 65535
                                                                     : 4.0 / 16777215;
                const double tolerance = c.mode == GL_FILL ? fill : 0.004;
                int drawn = 0;
                for (int row = 0; row < kSize; ++row) {
                    for (int col = 0; col < kSize; ++col) {
                        const uint32_t code = depth[row * kSize + col] & (floats ? ~0u : 0xFFFFFFu);
                        double got;
                        if (floats) {
                            float f;
                            std::memcpy(&f, &code, 4);
                            got = f;
                        } else {
                            got = code / largest;
                        }
                        if (got == 1.0) continue;
                        ++drawn;
                        double want = (c.mode == GL_FILL ? snappedPlane(col + 0.5, row + 0.5)
                                                         : plane(col + 0.5, row + 0.5)) +
                                      offset;
                        if (!floats) want = std::clamp(want, 0.0, 1.0);
                        ASSERT_NEAR(got, want, tolerance) << "column " << col << " row " << row;
                    }
                }
                EXPECT_GT(drawn, c.mode == GL_FILL ? 500 : c.mode == GL_LINE ? 80 : 3);
            }
            CloseScreen();
        }
    }
}

// Stencil operations as a table: the stencil buffer is first set to
// `initial` (GL_ALWAYS, GL_REPLACE), then a strip is drawn with the
// function, reference and the three operations of the row, its front face
// or its back face under two-sided state whose other face keeps
// everything. The fail operation runs when the stencil test fails, the
// depth-fail operation when the depth test (GL_LESS against the first
// draw's depth) fails, the pass operation otherwise; the written value
// takes only the write mask's bits.
TEST_F(GpuMergerTest, StencilOperationsFrontAndBack) {
    struct Row {
        int initial;
        GLenum function;
        int reference;
        GLenum fail, depthFail, pass;
        bool depthFails;
        int writeMask;
    };
    const Row rows[] = {
        {5, GL_ALWAYS, 9, GL_KEEP, GL_KEEP, GL_REPLACE, false, 0xFF},
        {5, GL_NEVER, 9, GL_ZERO, GL_KEEP, GL_REPLACE, false, 0xFF},
        {255, GL_ALWAYS, 0, GL_KEEP, GL_KEEP, GL_INCR, false, 0xFF},
        {255, GL_ALWAYS, 0, GL_KEEP, GL_KEEP, GL_INCR_WRAP, false, 0xFF},
        {0, GL_ALWAYS, 0, GL_KEEP, GL_KEEP, GL_DECR, false, 0xFF},
        {0, GL_ALWAYS, 0, GL_KEEP, GL_KEEP, GL_DECR_WRAP, false, 0xFF},
        {7, GL_EQUAL, 7, GL_KEEP, GL_KEEP, GL_INCR, false, 0xFF},
        {0x35, GL_NOTEQUAL, 0x35, GL_INVERT, GL_KEEP, GL_KEEP, false, 0xFF},
        {0x35, GL_ALWAYS, 0, GL_KEEP, GL_INVERT, GL_ZERO, true, 0xFF},
        {0x35, GL_LESS, 0x20, GL_KEEP, GL_KEEP, GL_INVERT, false, 0x0F},
        {0x35, GL_GREATER, 0x20, GL_REPLACE, GL_KEEP, GL_KEEP, false, 0xF0},
        {20, GL_LEQUAL, 20, GL_KEEP, GL_KEEP, GL_DECR, false, 0xFF},
        {20, GL_GEQUAL, 21, GL_INCR, GL_KEEP, GL_ZERO, false, 0xFF},
    };
    const int count = static_cast<int>(std::size(rows));
    // Per row the background at depth 0, then the strip in front of it
    // or behind it.
    std::vector<Strip> strips;
    for (int r = 0; r < count; ++r) {
        strips.push_back({2 * r, 2 * r + 2, 0.0f, kBackground});
        strips.push_back({2 * r, 2 * r + 2, rows[r].depthFails ? 0.5f : -0.5f, kDrawn});
    }
    for (uint16_t family : kEveryFamily) {
        for (bool backFace : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (backFace ? " back" : " front"));
            ASSERT_NO_FATAL_FAILURE(Open(family, GL_DEPTH24_STENCIL8, strips));
            const GLenum face = backFace ? GL_BACK : GL_FRONT;
            const GLenum other = backFace ? GL_FRONT : GL_BACK;
            const Picture p = After([&] {
                Enable(GL_STENCIL_TEST, true);
                Enable(GL_DEPTH_TEST, true);
                for (int r = 0; r < count; ++r) {
                    const Row& row = rows[r];
                    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
                    Gl<void(GLuint)>("glStencilMask", 0xFFu);
                    Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, row.initial,
                                                    0xFFu);
                    Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP},
                                                     GLenum{GL_KEEP}, GLenum{GL_REPLACE});
                    Draw(2 * r, backFace);
                    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
                    Gl<void(GLenum, GLenum, GLint, GLuint)>("glStencilFuncSeparate", face,
                                                            row.function, row.reference, 0xFFu);
                    Gl<void(GLenum, GLenum, GLenum, GLenum)>("glStencilOpSeparate", face, row.fail,
                                                             row.depthFail, row.pass);
                    Gl<void(GLenum, GLuint)>("glStencilMaskSeparate", face, GLuint(row.writeMask));
                    Gl<void(GLenum, GLenum, GLint, GLuint)>("glStencilFuncSeparate", other,
                                                            GLenum{GL_ALWAYS}, 0, 0xFFu);
                    Gl<void(GLenum, GLenum, GLenum, GLenum)>("glStencilOpSeparate", other,
                                                             GLenum{GL_INVERT}, GLenum{GL_INVERT},
                                                             GLenum{GL_INVERT});
                    Draw(2 * r + 1, backFace);
                }
            });
            const std::vector<uint32_t> stencil = Buffer(true, 1);
            ASSERT_EQ(stencil.size(), size_t{kSize * kSize});
            for (int r = 0; r < count; ++r) {
                const Row& row = rows[r];
                SCOPED_TRACE("row " + std::to_string(r));
                const bool stencilPass = GlCompare(row.function, row.reference, row.initial);
                const GLenum op = !stencilPass     ? row.fail
                                  : row.depthFails ? row.depthFail
                                                   : row.pass;
                const int value = GlStencilOp(op, row.initial, row.reference);
                const int stored = (row.initial & ~row.writeMask) | (value & row.writeMask);
                for (int col = strips[2 * r].first; col < strips[2 * r].last; ++col) {
                    ExpectColumn(p, col,
                                 Encode(stencilPass && !row.depthFails ? kDrawn : kBackground), 0,
                                 "colour");
                    for (int y = 0; y < kSize; ++y)
                        ASSERT_EQ(int(stencil[y * kSize + col]), stored) << "column " << col;
                }
            }
            CloseScreen();
        }
    }
}

// Culling and two-sided stencil agree with GL on the front face, in a
// framebuffer object and in the window (whose rows run the other way):
// under GL_CULL_FACE a counter-clockwise strip is the front face.
TEST_F(GpuMergerTest, CullingDropsTheFacesGlNames) {
    const std::vector<Strip> strips = {{0, kSize, 0, kBackground}, {0, 16, 0, kDrawn}};
    for (uint16_t family : kEveryFamily) {
        for (bool window : {false, true}) {
            for (GLenum face : {GLenum{GL_BACK}, GLenum{GL_FRONT}}) {
                SCOPED_TRACE("device " + std::to_string(family) + (window ? " window" : " object") +
                             (face == GL_BACK ? " back" : " front"));
                ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips, window));
                const Picture p = After([&] {
                    Enable(GL_CULL_FACE, false);
                    Draw(0);
                    Enable(GL_CULL_FACE, true);
                    Gl<void(GLenum)>("glCullFace", face);
                    Draw(1, face == GL_FRONT);
                });
                for (int col = 0; col < 16; ++col) ExpectColumn(p, col, Encode(kDrawn), 0, "kept");
                CloseScreen();
                ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips, window));
                const Picture q = After([&] {
                    Enable(GL_CULL_FACE, false);
                    Draw(0);
                    Enable(GL_CULL_FACE, true);
                    Gl<void(GLenum)>("glCullFace", face);
                    Draw(1, face == GL_BACK);
                });
                for (int col = 0; col < 16; ++col)
                    ExpectColumn(q, col, Encode(kBackground), 0, "culled");
                CloseScreen();
            }
        }
    }
}

// The drawable of the 16-bit configuration stores R5 G6 B5 words (R in
// bits 15-11): each strip's colour as GL rounds it to 5, 6 and 5 bits,
// blended (GL_ONE, GL_ONE) over the background where the row says so.
TEST_F(GpuMergerTest, TheSixteenBitDrawableStoresFiveSixFive) {
    const Colour a{1.0f, 0.5f, 0.25f, 1.0f}, b{0.1f, 0.3f, 0.7f, 1.0f};
    const std::vector<Strip> strips = {{0, kSize, 0, kBackground}, {0, 10, 0, a}, {10, 20, 0, b}};
    const auto word = [](const Colour& c) {
        return uint32_t(Unorm(c[0], 31)) << 11 | uint32_t(Unorm(c[1], 63)) << 5 |
               uint32_t(Unorm(c[2], 31));
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips, true, 16));
        const Picture p = After([&] {
            Draw(0);
            Draw(1);
            Enable(GL_BLEND, true);
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
            Draw(2);
        });
        ASSERT_EQ(p.pixelBytes, 2u);
        // The background as the drawable holds it, read back for blending.
        const Colour stored{Unorm(kBackground[0], 31) / 31.0f, Unorm(kBackground[1], 63) / 63.0f,
                            Unorm(kBackground[2], 31) / 31.0f, 1.0f};
        const Colour sum{stored[0] + b[0], stored[1] + b[1], stored[2] + b[2], 1.0f};
        for (int col = 0; col < kSize; ++col) {
            const uint32_t want = col < 10 ? word(a) : col < 20 ? word(sum) : word(kBackground);
            for (int row = 0; row < kSize; ++row)
                ASSERT_EQ(p.Raw(col, row), want) << "column " << col << " row " << row;
        }
        CloseScreen();
    }
}

// Blending as a table of factors and equations: over a background drawn
// without blending, each strip blends its source colour with the blend
// constant. Expected: GL's equations on the values clamped to [0, 1],
// within one step of the 8-bit encoding.
TEST_F(GpuMergerTest, BlendFactorsAndEquations) {
    struct Row {
        GLenum sourceRgb, destinationRgb, sourceAlpha, destinationAlpha;
        GLenum equationRgb, equationAlpha;
    };
    const Row rows[] = {
        {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_ZERO, GL_ONE, GL_ZERO, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD,
         GL_FUNC_ADD},
        {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_FUNC_ADD,
         GL_FUNC_ADD},
        {GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ZERO, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_SRC_ALPHA_SATURATE, GL_ONE, GL_SRC_ALPHA_SATURATE, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA,
         GL_ONE_MINUS_CONSTANT_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT},
        {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD},
        {GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_SUBTRACT},
        {GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_MIN, GL_MAX},
        {GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_MAX, GL_MIN},
        {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
        {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_FUNC_ADD,
         GL_FUNC_REVERSE_SUBTRACT},
    };
    const Colour source{0.9f, 0.3f, 0.6f, 0.7f};
    const Colour constant{0.25f, 0.5f, 0.75f, 0.4f};
    // One factor of channel c (3 alpha) by GL's table.
    const auto factor = [&](GLenum f, int c, const Colour& s, const Colour& d) -> double {
        switch (f) {
            case GL_ZERO:
                return 0;
            case GL_ONE:
                return 1;
            case GL_SRC_COLOR:
                return s[c];
            case GL_ONE_MINUS_SRC_COLOR:
                return 1.0 - s[c];
            case GL_DST_COLOR:
                return d[c];
            case GL_ONE_MINUS_DST_COLOR:
                return 1.0 - d[c];
            case GL_SRC_ALPHA:
                return s[3];
            case GL_ONE_MINUS_SRC_ALPHA:
                return 1.0 - s[3];
            case GL_DST_ALPHA:
                return d[3];
            case GL_ONE_MINUS_DST_ALPHA:
                return 1.0 - d[3];
            case GL_CONSTANT_COLOR:
                return constant[c];
            case GL_ONE_MINUS_CONSTANT_COLOR:
                return 1.0 - constant[c];
            case GL_CONSTANT_ALPHA:
                return constant[3];
            case GL_ONE_MINUS_CONSTANT_ALPHA:
                return 1.0 - constant[3];
            default:  // GL_SRC_ALPHA_SATURATE
                return c == 3 ? 1.0 : std::min<double>(s[3], 1.0 - d[3]);
        }
    };
    // The background as the target stores it.
    const Rgba stored = Encode(kBackground);
    const Colour destination{stored[0] / 255.0f, stored[1] / 255.0f, stored[2] / 255.0f,
                             stored[3] / 255.0f};
    const int count = static_cast<int>(std::size(rows));
    std::vector<Strip> strips = {{0, kSize, 0, kBackground}};
    for (int r = 0; r < count; ++r) strips.push_back({2 * r, 2 * r + 2, 0, source});
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips));
        const Picture p = After([&] {
            Enable(GL_BLEND, false);
            Draw(0);
            Enable(GL_BLEND, true);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glBlendColor", constant[0], constant[1],
                                                         constant[2], constant[3]);
            for (int r = 0; r < count; ++r) {
                const Row& row = rows[r];
                Gl<void(GLenum, GLenum, GLenum, GLenum)>("glBlendFuncSeparate", row.sourceRgb,
                                                         row.destinationRgb, row.sourceAlpha,
                                                         row.destinationAlpha);
                Gl<void(GLenum, GLenum)>("glBlendEquationSeparate", row.equationRgb,
                                         row.equationAlpha);
                Draw(1 + r);
            }
        });
        for (int r = 0; r < count; ++r) {
            const Row& row = rows[r];
            Colour want;
            for (int c = 0; c < 4; ++c) {
                const GLenum equation = c == 3 ? row.equationAlpha : row.equationRgb;
                const double s = source[c], d = destination[c];
                const double fs =
                    factor(c == 3 ? row.sourceAlpha : row.sourceRgb, c, source, destination);
                const double fd = factor(c == 3 ? row.destinationAlpha : row.destinationRgb, c,
                                         source, destination);
                double v = 0;
                switch (equation) {
                    case GL_FUNC_ADD:
                        v = s * fs + d * fd;
                        break;
                    case GL_FUNC_SUBTRACT:
                        v = s * fs - d * fd;
                        break;
                    case GL_FUNC_REVERSE_SUBTRACT:
                        v = d * fd - s * fs;
                        break;
                    case GL_MIN:
                        v = std::min(s, d);
                        break;
                    default:
                        v = std::max(s, d);
                        break;
                }
                want[c] = static_cast<float>(v);
            }
            for (int col = strips[1 + r].first; col < strips[1 + r].last; ++col)
                ExpectColumn(p, col, Encode(want), 1, "row " + std::to_string(r));
        }
        CloseScreen();
    }
}

// Each of the sixteen logic operations over a background: GL's bitwise
// operation on the 8-bit codes of source and destination.
TEST_F(GpuMergerTest, LogicOperations) {
    const GLenum ops[16] = {GL_CLEAR,         GL_AND,         GL_AND_REVERSE, GL_COPY,
                            GL_AND_INVERTED,  GL_NOOP,        GL_XOR,         GL_OR,
                            GL_NOR,           GL_EQUIV,       GL_INVERT,      GL_OR_REVERSE,
                            GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND,        GL_SET};
    const auto apply = [](GLenum op, int s, int d) {
        int r = 0;
        switch (op) {
            case GL_CLEAR:
                r = 0;
                break;
            case GL_AND:
                r = s & d;
                break;
            case GL_AND_REVERSE:
                r = s & ~d;
                break;
            case GL_COPY:
                r = s;
                break;
            case GL_AND_INVERTED:
                r = ~s & d;
                break;
            case GL_NOOP:
                r = d;
                break;
            case GL_XOR:
                r = s ^ d;
                break;
            case GL_OR:
                r = s | d;
                break;
            case GL_NOR:
                r = ~(s | d);
                break;
            case GL_EQUIV:
                r = ~(s ^ d);
                break;
            case GL_INVERT:
                r = ~d;
                break;
            case GL_OR_REVERSE:
                r = s | ~d;
                break;
            case GL_COPY_INVERTED:
                r = ~s;
                break;
            case GL_OR_INVERTED:
                r = ~s | d;
                break;
            case GL_NAND:
                r = ~(s & d);
                break;
            default:
                r = 0xFF;
                break;
        }
        return r & 0xFF;
    };
    const Colour source{0.9f, 0.3f, 0.6f, 0.7f};
    std::vector<Strip> strips = {{0, kSize, 0, kBackground}};
    for (int r = 0; r < 16; ++r) strips.push_back({2 * r, 2 * r + 2, 0, source});
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips));
        const Picture p = After([&] {
            Draw(0);
            Enable(GL_COLOR_LOGIC_OP, true);
            for (int r = 0; r < 16; ++r) {
                Gl<void(GLenum)>("glLogicOp", ops[r]);
                Draw(1 + r);
            }
        });
        const Rgba s = Encode(source), d = Encode(kBackground);
        for (int r = 0; r < 16; ++r) {
            const Rgba want{apply(ops[r], s[0], d[0]), apply(ops[r], s[1], d[1]),
                            apply(ops[r], s[2], d[2]), apply(ops[r], s[3], d[3])};
            for (int col = strips[1 + r].first; col < strips[1 + r].last; ++col)
                ExpectColumn(p, col, want, 0, "logic op " + std::to_string(ops[r]));
        }
        CloseScreen();
    }
}

// Every colour mask: channels whose mask is false keep the background,
// with blending off and on (GL_ONE, GL_ONE adds the two).
TEST_F(GpuMergerTest, ColourMasksKeepTheMaskedChannels) {
    const Colour source{0.5f, 0.25f, 0.125f, 0.1f};
    std::vector<Strip> strips = {{0, kSize, 0, kBackground}};
    for (int m = 0; m < 16; ++m) strips.push_back({2 * m, 2 * m + 2, 0, source});
    for (uint16_t family : kEveryFamily) {
        for (bool blend : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (blend ? " blending" : ""));
            ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips));
            const Picture p = After([&] {
                Draw(0);
                Enable(GL_BLEND, blend);
                Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
                for (int m = 0; m < 16; ++m) {
                    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                        "glColorMask", GLboolean(m & 1), GLboolean((m >> 1) & 1),
                        GLboolean((m >> 2) & 1), GLboolean((m >> 3) & 1));
                    Draw(1 + m);
                }
                Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GL_TRUE,
                                                                     GL_TRUE, GL_TRUE, GL_TRUE);
            });
            const Rgba background = Encode(kBackground);
            for (int m = 0; m < 16; ++m) {
                Rgba want = background;
                for (int c = 0; c < 4; ++c) {
                    if (((m >> c) & 1) == 0) continue;
                    want[c] = blend ? Unorm8(background[c] / 255.0 + source[c]) : Unorm8(source[c]);
                }
                for (int col = strips[1 + m].first; col < strips[1 + m].last; ++col)
                    ExpectColumn(p, col, want, 1, "mask " + std::to_string(m));
            }
            CloseScreen();
        }
    }
}

// The first draw of a batch with every channel masked runs no fragment
// threads; whichever call writes channels again brings them back, so the
// next draw of the same batch stores its pixels in the written channels.
TEST_F(GpuMergerTest, ChannelsWrittenAgainAfterAFullyMaskedDrawTakeTheNextDraw) {
    const Colour source{0.5f, 0.25f, 0.125f, 0.75f};
    const std::vector<Strip> strips = {{0, kSize, 0, kBackground}, {8, 24, 0, source}};
    using Mask = void(GLboolean, GLboolean, GLboolean, GLboolean);
    using IndexedMask = void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean);
    enum Way { kColorMask, kColorMaski, kPopAttrib };
    struct Case {
        Way way;
        std::array<GLboolean, 4> on;  // the masks of the second draw
    };
    const Case cases[] = {{kColorMask, {1, 1, 1, 1}},
                          {kColorMask, {0, 1, 0, 1}},
                          {kColorMaski, {1, 1, 1, 1}},
                          {kColorMaski, {1, 0, 0, 0}},
                          {kPopAttrib, {1, 1, 1, 1}}};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " way " + std::to_string(c.way) +
                         " mask " + std::to_string(c.on[0]) + std::to_string(c.on[1]) +
                         std::to_string(c.on[2]) + std::to_string(c.on[3]));
            ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips));
            const auto mask = [&](const std::array<GLboolean, 4>& m) {
                if (c.way == kColorMaski) {
                    Gl<IndexedMask>("glColorMaski", GLuint{0}, m[0], m[1], m[2], m[3]);
                } else {
                    Gl<Mask>("glColorMask", m[0], m[1], m[2], m[3]);
                }
            };
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    if (c.way == kPopAttrib) {
                        Gl<void(GLbitfield)>("glPushAttrib", GLbitfield{GL_COLOR_BUFFER_BIT});
                    }
                    mask({0, 0, 0, 0});
                    Draw(0);
                    if (c.way == kPopAttrib) {
                        Gl<void()>("glPopAttrib");
                    } else {
                        mask(c.on);
                    }
                    Draw(1);
                },
                &before, &after));
            const Rgba drawn = Encode(source);
            for (int col = 0; col < kSize; ++col) {
                for (int row = 0; row < kSize; ++row) {
                    const Rgba got = after.At(col, row), kept = before.At(col, row);
                    const bool inStrip = col >= strips[1].first && col < strips[1].last;
                    for (int ch = 0; ch < 4; ++ch) {
                        if (inStrip && c.on[ch] != 0) {
                            ASSERT_NEAR(got[ch], drawn[ch], 1) << col << "," << row << " " << ch;
                        } else {
                            ASSERT_EQ(got[ch], kept[ch]) << col << "," << row << " " << ch;
                        }
                    }
                }
            }
            CloseScreen();
        }
    }
}

// The alpha test of every function: strips of alpha 0.25, 0.5 and 0.75
// against the reference 0.5 show where GL's comparison passes.
TEST_F(GpuMergerTest, EveryAlphaTestFunction) {
    const float alphas[3] = {0.25f, 0.5f, 0.75f};
    std::vector<Strip> strips = {{0, kSize, 0, kBackground}};
    for (int s = 0; s < 3; ++s) {
        strips.push_back({(s * 32 + 2) / 3,
                          ((s + 1) * 32 + 2) / 3,
                          0,
                          {kDrawn[0], kDrawn[1], kDrawn[2], alphas[s]}});
    }
    const GLenum functions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family, GL_NONE, strips));
        for (GLenum function : functions) {
            SCOPED_TRACE("function " + std::to_string(function));
            const Picture p = After([&] {
                Enable(GL_ALPHA_TEST, false);
                Draw(0);
                Enable(GL_ALPHA_TEST, true);
                Gl<void(GLenum, GLfloat)>("glAlphaFunc", function, 0.5f);
                for (int s = 0; s < 3; ++s) Draw(1 + s);
            });
            for (int s = 0; s < 3; ++s) {
                const bool pass = GlCompare(function, alphas[s], 0.5f);
                const Colour drawn{kDrawn[0], kDrawn[1], kDrawn[2], alphas[s]};
                for (int col = strips[1 + s].first; col < strips[1 + s].last; ++col)
                    ExpectColumn(p, col, Encode(pass ? drawn : kBackground), 0, "alpha test");
            }
        }
        CloseScreen();
    }
}

// Depth and stencil clears: after glClearDepth(0.25) and glClear a strip
// drawn with GL_LESS at window depth 0.5 writes nothing, one at depth 0
// everything; the buffer holds the format's code of 0.25 where nothing
// passed (round(0.25 x 0xFFFFFF) at 24 bits). The stencil clear leaves
// its value in every pixel.
TEST_F(GpuMergerTest, DepthAndStencilClearsDecideTheNextTests) {
    const std::vector<Strip> strips = {{0, 16, 0.0f, kDrawn}, {16, kSize, -1.0f, kDrawn}};
    for (uint16_t family : kEveryFamily) {
        for (GLenum format : {GLenum{GL_DEPTH_COMPONENT16}, GLenum{GL_DEPTH_COMPONENT24},
                              GLenum{GL_DEPTH_COMPONENT32F}, GLenum{GL_DEPTH24_STENCIL8}}) {
            SCOPED_TRACE("device " + std::to_string(family) + " format " + std::to_string(format));
            ASSERT_NO_FATAL_FAILURE(Open(family, format, strips));
            const bool stencil = format == GL_DEPTH24_STENCIL8;
            const Picture p = After([&] {
                Gl<void(GLdouble)>("glClearDepth", 0.25);
                Gl<void(GLint)>("glClearStencil", 0x5A);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT} |
                                                    (stencil ? GL_STENCIL_BUFFER_BIT : 0u));
                Enable(GL_DEPTH_TEST, true);
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
                Draw(0);  // window depth 0.5
                Draw(1);  // window depth 0
            });
            const GLenum depthFormat = stencil ? GLenum{GL_DEPTH_COMPONENT24} : format;
            const std::vector<uint32_t> depth =
                Buffer(false, depthFormat == GL_DEPTH_COMPONENT16 ? 2 : 4);
            ASSERT_EQ(depth.size(), size_t{kSize * kSize});
            for (int col = 0; col < kSize; ++col) {
                if (col >= 16) ExpectColumn(p, col, Encode(kDrawn), 0, "depth 0");
                for (int row = 0; row < kSize; ++row) {
                    if (col < 16) {
                        ASSERT_NE(p.At(col, row), Encode(kDrawn)) << "column " << col;
                    }
                    uint32_t got = depth[row * kSize + col];
                    if (depthFormat == GL_DEPTH_COMPONENT24) got &= 0xFFFFFF;
                    ASSERT_EQ(got, DepthCode(depthFormat, col < 16 ? 0.25 : 0.0))
                        << "column " << col;
                }
            }
            if (stencil) {
                const std::vector<uint32_t> values = Buffer(true, 1);
                ASSERT_EQ(values.size(), size_t{kSize * kSize});
                for (uint32_t v : values) ASSERT_EQ(v, 0x5Au);
            }
            CloseScreen();
        }
    }
}

// A kernel that discards and writes no colour, drawn with every channel
// masked or not: its threads still run, so the pixels it discards keep
// their depth and stencil, and the others take the strip's depth (0.25)
// and the stencil reference.
TEST_F(GpuMergerTest, DiscardingKernelKeepsDepthAndStencilOfDiscardedPixels) {
    const std::vector<Strip> strips = {{0, kSize, 0, kBackground}, {8, 24, -0.5f, kDrawn}};
    constexpr int kDiscardBelow = 16;  // columns left of it are discarded
    constexpr char kDiscarding[] =
        "varying vec4 c;\nvoid main() { if (gl_FragCoord.x < 16.0) discard; }\n";
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const bool masked : {true, false}) {
            SCOPED_TRACE("device " + std::to_string(family) + (masked ? " masked" : " unmasked"));
            ASSERT_NO_FATAL_FAILURE(Open(family, GL_DEPTH24_STENCIL8, strips));
            GLint plain = 0;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &plain);
            const GLint colour =
                Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", GLuint(plain), "colour");
            const GLuint discarding = Program(kVertex, kDiscarding, [&](GLuint program) {
                Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program,
                                                        GLuint(colour), "colour");
            });
            Gl<void(GLuint)>("glUseProgram", GLuint(plain));
            const Picture p = After([&] {
                Enable(GL_DEPTH_TEST, true);
                Enable(GL_STENCIL_TEST, true);
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
                Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, 0, 0xFFu);
                Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                                 GLenum{GL_REPLACE});
                Draw(0);
                Gl<void(GLuint)>("glUseProgram", discarding);
                if (masked) {
                    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                        "glColorMask", GLboolean{0}, GLboolean{0}, GLboolean{0}, GLboolean{0});
                }
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
                Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, 7, 0xFFu);
                Draw(1);
                // A last draw that the depth test drops names the colour
                // target in the batch.
                Gl<void(GLuint)>("glUseProgram", GLuint(plain));
                Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                    "glColorMask", GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1});
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_NEVER});
                Draw(0);
            });
            const std::vector<uint32_t> depth = Buffer(false, 4);
            const std::vector<uint32_t> stencil = Buffer(true, 1);
            ASSERT_EQ(depth.size(), size_t{kSize * kSize});
            ASSERT_EQ(stencil.size(), size_t{kSize * kSize});
            for (int col = 0; col < kSize; ++col) {
                const bool kept =
                    col >= strips[1].first && col < strips[1].last && col >= kDiscardBelow;
                if (masked) ExpectColumn(p, col, Encode(kBackground), 0, "colour");
                for (int row = 0; row < kSize; ++row) {
                    ASSERT_EQ(depth[row * kSize + col] & 0xFFFFFF,
                              DepthCode(GL_DEPTH_COMPONENT24, kept ? 0.25 : 0.5))
                        << "depth at column " << col << " row " << row;
                    ASSERT_EQ(int(stencil[row * kSize + col]), kept ? 7 : 0)
                        << "stencil at column " << col << " row " << row;
                }
            }
            CloseScreen();
        }
    }
}

}  // namespace
