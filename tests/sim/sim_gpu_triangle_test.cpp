// The simulated GPU draws the driver's triangles into the drawable, through
// the test loader and pelo7_dri.so: the pixels a draw writes are those the
// host reference rasteriser covers, in the colours GL's rules give them,
// and every other pixel keeps what it held.
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "tests/sim/gpu_picture_fixture.h"
#include "tests/support/batch_stops.h"

namespace {

using namespace gpu_picture;

using Corners = std::vector<std::array<float, 2>>;
struct FlatShape {
    GLenum mode;
    Corners corners;
};
// The pieces GL shades alike, each with the vertex whose value it takes.
using FlatPieces = std::vector<std::pair<Corners, size_t>>;

class GpuTriangleTest : public GpuPictureTest {
  protected:
    // Draws each shape under both provoking-vertex conventions with a flat
    // colour per vertex (vertex i: (i + 1) / 32 in red), so that a pixel shows
    // which vertex it took, and compares every covered pixel with the vertex
    // `pieces` names for it.
    void ExpectFlatPieces(const std::vector<FlatShape>& shapes,
                          const std::function<FlatPieces(const FlatShape&, GLenum)>& pieces) {
        const char* const vertex =
            "#version 130\nin vec4 position;\nin vec4 colour;\nflat out vec4 shade;\n"
            "void main() { gl_Position = position; shade = colour; }\n";
        const char* const fragment =
            "#version 130\nflat in vec4 shade;\nvoid main() { gl_FragColor = shade; }\n";
        for (uint16_t family : kEveryFamily) {
            for (const GLenum convention :
                 {GL_FIRST_VERTEX_CONVENTION, GL_LAST_VERTEX_CONVENTION}) {
                for (const FlatShape& shape : shapes) {
                    SCOPED_TRACE("device " + std::to_string(family) + " convention " +
                                 std::to_string(convention) + " mode " +
                                 std::to_string(shape.mode));
                    ASSERT_NO_FATAL_FAILURE(Start(family, 8));
                    const GLuint program = Program(vertex, fragment);
                    std::vector<float> data;
                    for (size_t i = 0; i < shape.corners.size(); ++i) {
                        data.insert(data.end(), {shape.corners[i][0], shape.corners[i][1], 0, 1,
                                                 float(i + 1) / 32, 0.5f, 0.25f, 1});
                    }
                    ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, data));
                    Gl<void(GLenum)>("glProvokingVertex", convention);
                    Picture before, after;
                    ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(
                        shape.mode, shape.corners.size(), &before, &after));
                    std::map<Pixel, size_t> taken;
                    for (const auto& [corners, provoking] : pieces(shape, convention)) {
                        for (const Pixel& p : Cover(GL_POLYGON, corners)) taken[p] = provoking;
                    }
                    std::set<Pixel> covered;
                    for (const auto& [p, provoking] : taken) covered.insert(p);
                    ExpectPixels(
                        before, after, covered,
                        [&](int col, int row) {
                            const double red = double(taken.at({col, row}) + 1) / 32;
                            return Rgba{Unorm8(red), Unorm8(0.5), Unorm8(0.25), 255};
                        },
                        0);
                    CloseScreen();
                }
            }
        }
    }
};

// Two quads apart, of slanted edges.
std::vector<std::array<float, 2>> TwoQuads() {
    return {{Ndc(1.5), Ndc(2.5)}, {Ndc(14.5), Ndc(2.5)}, {Ndc(14.5), Ndc(13)},
            {Ndc(1.5), Ndc(13)},  {Ndc(17), Ndc(18.5)},  {Ndc(30.5), Ndc(20)},
            {Ndc(28), Ndc(31)},   {Ndc(18.5), Ndc(29.5)}};
}

// A GLSL triangle of one colour: the covered pixels, at either fragment
// width, are those of the reference and hold the colour's UNORM encoding. The fan's edges run
// through pixel centres, where the fill rule decides.
TEST_F(GpuTriangleTest, AConstantColourFillsTheCoveredPixelsAtEachWidth) {
    struct Shape {
        GLenum mode;
        std::vector<std::array<float, 2>> corners;
    };
    const Shape shapes[] = {
        {GL_TRIANGLES, {{-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}}},
        {GL_TRIANGLE_FAN,
         {{Ndc(4.5), Ndc(3.5)},
          {Ndc(20.5), Ndc(3.5)},
          {Ndc(20.5), Ndc(25.5)},
          {Ndc(4.5), Ndc(25.5)}}},
        {GL_TRIANGLE_STRIP,
         {{Ndc(2), Ndc(30)}, {Ndc(2.5), Ndc(10.5)}, {Ndc(29.5), Ndc(30)}, {Ndc(16), Ndc(1.5)}}},
        {GL_QUADS, TwoQuads()},
        {GL_QUAD_STRIP,
         {{Ndc(3.5), Ndc(3.5)},
          {Ndc(3.5), Ndc(28.5)},
          {Ndc(15.5), Ndc(5.5)},
          {Ndc(15.5), Ndc(26.5)},
          {Ndc(28.5), Ndc(3.5)},
          {Ndc(28.5), Ndc(28.5)}}},
        {GL_POLYGON,
         {{Ndc(16), Ndc(1.5)},
          {Ndc(29.5), Ndc(10)},
          {Ndc(25), Ndc(29.5)},
          {Ndc(7), Ndc(29.5)},
          {Ndc(2.5), Ndc(10)}}},
    };
    const double colour[4] = {0.2, 0.6, 0.8, 1.0};  // as the shader writes it
    const Rgba encoded{Unorm8(colour[0]), Unorm8(colour[1]), Unorm8(colour[2]), Unorm8(colour[3])};
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            for (const Shape& shape : shapes) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             " mode " + std::to_string(shape.mode));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                Program(kPositionShader,
                        "void main() { gl_FragColor = vec4(0.2, 0.6, 0.8, 1.0); }\n");
                ASSERT_NO_FATAL_FAILURE(Positions(shape.corners));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(
                    DrawArraysBeforeAndAfter(shape.mode, shape.corners.size(), &before, &after));
                const std::set<Pixel> covered = Cover(shape.mode, shape.corners);
                ASSERT_FALSE(covered.empty());
                ExpectPixels(
                    before, after, covered, [&](int, int) { return encoded; }, 0);
                CloseScreen();
            }
        }
    }
}

// Flat inputs of quads, quad strips and polygons take the vertex GL names
// whatever the provoking-vertex convention (quads do not follow it): each
// quad's last vertex, a polygon's first. Long primitives (a strip of six
// quads, a polygon of twelve corners) are drawn whole.
TEST_F(GpuTriangleTest, FlatInputsOfQuadsAndPolygonsTakeGLsProvokingVertex) {
    FlatShape strip{GL_QUAD_STRIP, {}};
    for (int i = 0; i <= 6; ++i) {
        strip.corners.push_back({Ndc(2.5 + 4.5 * i), Ndc(2.5)});
        strip.corners.push_back({Ndc(2.5 + 4.5 * i), Ndc(29.5)});
    }
    FlatShape polygon{GL_POLYGON, {}};
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * 3.14159265358979 * i / 12;
        polygon.corners.push_back({Ndc(16 + 13.5 * std::cos(a)), Ndc(16 + 13.5 * std::sin(a))});
    }
    ExpectFlatPieces({{GL_QUADS, TwoQuads()}, strip, polygon}, [](const FlatShape& shape, GLenum) {
        FlatPieces out;
        const Corners& v = shape.corners;
        if (shape.mode == GL_POLYGON) out.push_back({v, 0});
        for (size_t i = 0; shape.mode == GL_QUADS && i + 3 < v.size(); i += 4)
            out.push_back({{v[i], v[i + 1], v[i + 2], v[i + 3]}, i + 3});
        for (size_t i = 0; shape.mode == GL_QUAD_STRIP && i + 3 < v.size(); i += 2)
            out.push_back({{v[i], v[i + 1], v[i + 3], v[i + 2]}, i + 3});
        return out;
    });
}

// Flat inputs of triangles follow the convention as GL's table names the
// vertex: triangle i of a list takes vertex 3i or 3i + 2, of a strip (its
// odd triangles drawn in the other winding) vertex i or i + 2, of a fan
// vertex i + 1 or i + 2.
TEST_F(GpuTriangleTest, FlatInputsOfTrianglesFollowTheProvokingVertexConvention) {
    FlatShape strip{GL_TRIANGLE_STRIP, {}};
    for (int i = 0; i <= 6; ++i) {
        strip.corners.push_back({Ndc(2.5 + 4.5 * i), Ndc(i % 2 == 0 ? 2.5 : 29.5)});
    }
    FlatShape fan{GL_TRIANGLE_FAN, {{Ndc(16), Ndc(16)}}};
    for (int i = 0; i <= 5; ++i) {
        const double a = 2 * 3.14159265358979 * i / 8;
        fan.corners.push_back({Ndc(16 + 13.5 * std::cos(a)), Ndc(16 + 13.5 * std::sin(a))});
    }
    const FlatShape list{GL_TRIANGLES,
                         {{Ndc(1.5), Ndc(2.5)},
                          {Ndc(14.5), Ndc(2.5)},
                          {Ndc(8), Ndc(13)},
                          {Ndc(17), Ndc(29.5)},
                          {Ndc(24), Ndc(18.5)},
                          {Ndc(30.5), Ndc(29)}}};
    ExpectFlatPieces({strip, fan, list}, [](const FlatShape& shape, GLenum convention) {
        const bool last = convention == GL_LAST_VERTEX_CONVENTION;
        FlatPieces out;
        const Corners& v = shape.corners;
        for (size_t i = 0; shape.mode == GL_TRIANGLES && i + 2 < v.size(); i += 3)
            out.push_back({{v[i], v[i + 1], v[i + 2]}, last ? i + 2 : i});
        for (size_t i = 0; shape.mode == GL_TRIANGLE_STRIP && i + 2 < v.size(); ++i)
            out.push_back({{v[i], v[i + 1], v[i + 2]}, last ? i + 2 : i});
        for (size_t i = 0; shape.mode == GL_TRIANGLE_FAN && i + 2 < v.size(); ++i)
            out.push_back({{v[0], v[i + 1], v[i + 2]}, last ? i + 2 : i + 1});
        return out;
    });
}

// Indexed draws of every index size fetch the vertices the indices name
// (here a quad as two triangles, its corners in a scrambled order): the
// same pixels as the quad drawn as a fan.
TEST_F(GpuTriangleTest, IndexedDrawsFetchTheVerticesTheirIndicesName) {
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(25.5), Ndc(27.5)}, {Ndc(3.5), Ndc(4.5)}, {Ndc(25.5), Ndc(4.5)}, {Ndc(3.5), Ndc(27.5)}};
    const uint32_t indices[6] = {1, 2, 0, 1, 0, 3};
    const std::set<Pixel> covered =
        Cover(GL_TRIANGLE_FAN, {corners[1], corners[2], corners[0], corners[3]});
    const Rgba encoded{255, Unorm8(0.4), 0, 255};
    for (GLenum type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}) {
        SCOPED_TRACE("index type " + std::to_string(type));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0, 0.4, 0.0, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        const size_t size = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
        std::vector<uint8_t> bytes(6 * size);
        for (size_t i = 0; i < 6; ++i) std::memcpy(&bytes[i * size], &indices[i], size);
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(bytes.size()), bytes.data(),
            GLenum{GL_STATIC_DRAW});
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [type] {
                Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                    "glDrawElements", GLenum{GL_TRIANGLES}, 6, type, nullptr);
            },
            &before, &after));
        const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
        const BatchCommand* primitive = nullptr;
        for (size_t n = 0; const BatchCommand* c = batch.Find("primitive", n); ++n) primitive = c;
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->Field(1, 8, 1), 1u) << "not drawn indexed";
        ExpectPixels(
            before, after, covered, [&](int, int) { return encoded; }, 0);
        CloseScreen();
    }
}

// Primitive restart compares the indices of a draw that takes an index
// type with the restart index: array draws and glBegin/glEnd have no
// indices and draw every vertex, whatever vertex is numbered like the
// index; an element draw of
// the same vertices ends its primitive at the index and starts another
// after it (the lone vertex before it draws nothing, nor does the one left
// over at the end). Restart index 1, two triangles apart.
TEST_F(GpuTriangleTest, PrimitiveRestartSplitsOnlyDrawsOfIndices) {
    using E = GLenum;
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(3.5), Ndc(3.5)},   {Ndc(14.5), Ndc(4.5)},  {Ndc(4.5), Ndc(14.5)},
        {Ndc(18.5), Ndc(17.5)}, {Ndc(29.5), Ndc(18.5)}, {Ndc(19.5), Ndc(29.5)}};
    const std::vector<std::array<float, 2>> strip(corners.begin(), corners.begin() + 4);
    const std::vector<std::array<float, 2>> afterRestart(corners.begin() + 2, corners.begin() + 5);
    struct Row {
        const char* name;
        std::function<void()> draw;
        std::set<Pixel> covered;
    };
    const Row rows[] = {
        {"glDrawArrays",
         [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", E{GL_TRIANGLES}, 0, 6); },
         Cover(GL_TRIANGLES, corners)},
        {"glDrawArrays of a strip",
         [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", E{GL_TRIANGLE_STRIP}, 0, 4); },
         Cover(GL_TRIANGLE_STRIP, strip)},
        {"glDrawArraysInstanced",
         [] {
             Gl<void(GLenum, GLint, GLsizei, GLsizei)>("glDrawArraysInstanced", E{GL_TRIANGLES}, 0,
                                                       6, 1);
         },
         Cover(GL_TRIANGLES, corners)},
        {"glMultiDrawArrays",
         [] {
             const GLint first = 0;
             const GLsizei count = 6;
             Gl<void(GLenum, const GLint*, const GLsizei*, GLsizei)>(
                 "glMultiDrawArrays", E{GL_TRIANGLES}, &first, &count, 1);
         },
         Cover(GL_TRIANGLES, corners)},
        {"glBegin/glEnd",
         [&corners] {
             Gl<void(GLenum)>("glBegin", E{GL_TRIANGLES});
             for (const auto& c : corners) Gl<void(GLfloat, GLfloat)>("glVertex2f", c[0], c[1]);
             Gl<void()>("glEnd");
         },
         Cover(GL_TRIANGLES, corners)},
        {"glDrawElements",
         [] {
             static const GLuint indices[6] = {0, 1, 2, 3, 4, 5};
             Gl<void(GLenum, GLsizei, GLenum, const void*)>("glDrawElements", E{GL_TRIANGLES}, 6,
                                                            E{GL_UNSIGNED_INT}, indices);
         },
         Cover(GL_TRIANGLES, afterRestart)},
    };
    const Rgba encoded{Unorm8(0.6), 255, 0, 255};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(0.6, 1.0, 0.0, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        Gl<void(GLuint)>("glPrimitiveRestartIndex", 1u);
        Gl<void(GLenum)>("glEnable", E{GL_PRIMITIVE_RESTART});
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(row.draw, &before, &after));
        ASSERT_FALSE(row.covered.empty());
        ExpectPixels(
            before, after, row.covered, [&](int, int) { return encoded; }, 0);
        CloseScreen();
    }
}

// A restart index ends a line loop, which closes on the vertex it began
// with, and a triangle fan, whose centre is its own first vertex: the next
// index begins a new one. The indices lead with a restart, repeat one, and
// leave a lone vertex and a last pair (a fan of no triangle, a loop of the
// two segments between them). Every index type, the restart index of the
// type's largest value, another one, and the fixed index; indices in
// client memory and in a buffer, on families 9 and 12. The pixels are the
// host's union of the separate fans' triangles or loops' segments.
TEST_F(GpuTriangleTest, PrimitiveRestartBeginsANewLineLoopOrTriangleFan) {
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(3.5), Ndc(3.5)},   {Ndc(13.2), Ndc(4.1)},  {Ndc(12.6), Ndc(13.4)},
        {Ndc(4.3), Ndc(11.7)},  {Ndc(18.5), Ndc(17.5)}, {Ndc(29.4), Ndc(19.2)},
        {Ndc(27.3), Ndc(28.6)}, {Ndc(19.1), Ndc(27.5)}, {Ndc(24.5), Ndc(6.5)},
        {Ndc(3.2), Ndc(20.6)},  {Ndc(11.8), Ndc(29.3)}};
    const std::vector<std::vector<int>> runs = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8}, {9, 10}};
    struct IndexType {
        GLenum type;
        uint32_t largest, bytes;
    };
    const IndexType types[] = {{GL_UNSIGNED_BYTE, 0xFF, 1},
                               {GL_UNSIGNED_SHORT, 0xFFFF, 2},
                               {GL_UNSIGNED_INT, 0xFFFFFFFFu, 4}};
    enum Restart { kLargest, kOther, kFixed };
    const Rgba encoded{Unorm8(0.6), 255, 0, 255};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const GLenum mode : {GLenum{GL_LINE_LOOP}, GLenum{GL_TRIANGLE_FAN}}) {
            std::set<Pixel> covered;
            for (const std::vector<int>& run : runs) {
                const size_t n = run.size();
                if (mode == GL_TRIANGLE_FAN) {
                    std::vector<std::array<float, 2>> fan;
                    for (int i : run) fan.push_back(corners[i]);
                    const std::set<Pixel> one = Cover(GL_TRIANGLE_FAN, fan);
                    covered.insert(one.begin(), one.end());
                    continue;
                }
                for (size_t i = 0; n >= 2 && i < n; ++i) {
                    const std::set<Pixel> one = reference_raster::CoverLine(
                        ClipOf(corners[run[i]]), ClipOf(corners[run[(i + 1) % n]]), kWindow, kSize,
                        kSize, true);
                    covered.insert(one.begin(), one.end());
                }
            }
            for (const IndexType& type : types) {
                for (const Restart restart : {kLargest, kOther, kFixed}) {
                    for (const bool buffer : {false, true}) {
                        SCOPED_TRACE("device " + std::to_string(family) + " mode " +
                                     std::to_string(mode) + " type " + std::to_string(type.type) +
                                     " restart " + std::to_string(restart) +
                                     (buffer ? " buffer" : " client"));
                        const uint32_t cut = restart == kOther ? 200 : type.largest;
                        std::vector<uint32_t> indices = {cut};
                        for (const std::vector<int>& run : runs) {
                            for (int i : run) indices.push_back(uint32_t(i));
                            indices.push_back(cut);
                            if (run.size() == 4 && run[0] == 4) indices.push_back(cut);
                        }
                        indices.pop_back();  // the last pair ends the draw
                        std::vector<uint8_t> bytes(indices.size() * type.bytes);
                        for (size_t i = 0; i < indices.size(); ++i)
                            std::memcpy(&bytes[i * type.bytes], &indices[i], type.bytes);
                        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
                        Program(kPositionShader,
                                "void main() { gl_FragColor = vec4(0.6, 1.0, 0.0, 1.0); }\n");
                        ASSERT_NO_FATAL_FAILURE(Positions(corners));
                        if (restart == kFixed) {
                            Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART_FIXED_INDEX});
                        } else {
                            Gl<void(GLuint)>("glPrimitiveRestartIndex", cut);
                            Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART});
                        }
                        const void* pointer = bytes.data();
                        if (buffer) {
                            GLuint name = 0;
                            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &name);
                            Gl<void(GLenum, GLuint)>("glBindBuffer",
                                                     GLenum{GL_ELEMENT_ARRAY_BUFFER}, name);
                            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                                "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER},
                                GLsizeiptr(bytes.size()), pointer, GLenum{GL_STATIC_DRAW});
                            pointer = nullptr;
                        }
                        Picture before, after;
                        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                            [&] {
                                Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                                    "glDrawElements", mode, GLsizei(indices.size()), type.type,
                                    pointer);
                            },
                            &before, &after));
                        ExpectPixels(
                            before, after, covered, [&](int, int) { return encoded; }, 0);
                        CloseScreen();
                    }
                }
            }
        }
    }
}

// A depth-stencil attachment of one layer above 0 of a 2D array (and of
// a mipmapped one, whose layers lie further apart), on every family: the
// stencil test GL_EQUAL 1 of mask 1 inverts on failure, keeps on a depth
// failure and increments on a pass; the depth test GL_LESS of a rectangle
// at window depth 1/2 against depths of 1/4 and 3/4 that differ per layer.
// Only the attached layer changes, as the host applies the tests to the
// uploaded values; every layer's depth and stencil are read back.
TEST_F(GpuTriangleTest, ADepthStencilAttachmentOfOneLayerTestsThatLayer) {
    constexpr int kLayers = 4, kAttached = 2;
    constexpr double kMax = 16777215.0;  // the 24-bit depth code of 1
    const size_t texels = size_t(kSize) * kSize;
    for (uint16_t family : kEveryFamily) {
        for (const bool mipmapped : {false, true}) {
            // From family 11 the simulated GPU takes a depth buffer drawn at
            // level 0 as a surface of one level (the command names no level
            // count), which a mipmapped texture's is not.
            if (mipmapped && (family == SIMK_ID_GEN11 || family == SIMK_ID_GEN12)) continue;
            SCOPED_TRACE("device " + std::to_string(family) + (mipmapped ? " mipmapped" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
            ASSERT_NO_FATAL_FAILURE(Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
            std::vector<uint32_t> values(texels * kLayers), want(values.size());
            for (size_t t = 0; t < values.size(); ++t) {
                const size_t layer = t / texels;
                const uint32_t stencil = (t * 5 + layer * 3) & 0xFF;
                const double depth = (t + layer) % 3 == 0 ? 0.75 : 0.25;
                const uint32_t code = static_cast<uint32_t>(std::llround(depth * kMax));
                values[t] = code << 8 | stencil;
                want[t] = values[t];
                if (layer != kAttached) continue;
                if ((stencil & 1) == 0) {
                    want[t] = code << 8 | (~stencil & 0xFF);
                } else if (0.5 < depth) {
                    want[t] = static_cast<uint32_t>(std::llround(0.5 * kMax)) << 8 |
                              std::min(stencil + 1, 255u);
                }
            }
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, texture);
            for (int level = 0; level < (mipmapped ? 2 : 1); ++level) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>(
                    "glTexImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, level, GLint{GL_DEPTH24_STENCIL8},
                    kSize >> level, kSize >> level, kLayers, 0, GLenum{GL_DEPTH_STENCIL},
                    GLenum{GL_UNSIGNED_INT_24_8}, static_cast<const void*>(values.data()));
            }
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER},
                GLenum{GL_DEPTH_STENCIL_ATTACHMENT}, texture, 0, kAttached);
            Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
            DepthAndStencilTests(GL_EQUAL, 1, 1u, GL_INVERT, GL_KEEP, GL_INCR);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            DisableDepthAndStencilTests();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            std::vector<uint32_t> got(values.size(), 0x33333333u);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D_ARRAY}, 0, GLenum{GL_DEPTH_STENCIL},
                GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(got.data()));
            int wrong = 0;
            for (size_t t = 0; t < got.size(); ++t) {
                const int64_t depthStep = int64_t{got[t] >> 8} - int64_t{want[t] >> 8};
                if (((got[t] & 0xFF) != (want[t] & 0xFF) || std::abs(depthStep) > 1) &&
                    ++wrong <= 5) {
                    ADD_FAILURE() << "layer " << t / texels << ", texel " << t % texels
                                  << ": stencil " << (got[t] & 0xFF) << " depth " << (got[t] >> 8)
                                  << ", want " << (want[t] & 0xFF) << " " << (want[t] >> 8);
                }
            }
            EXPECT_EQ(wrong, 0);
            CloseScreen();
        }
    }
}

// Indirect draws take their counts from the indirect buffer: the GPU loads
// the command's words into the draw registers (count 0x2434, instances
// 0x2438, first vertex or index 0x2430, base vertex 0x2440, base instance
// 0x243C) and draws the quad that the command names among decoy vertices,
// the same pixels as the quad drawn as a fan.
TEST_F(GpuTriangleTest, IndirectDrawsTakeTheirCountsFromTheBuffer) {
    const std::vector<std::array<float, 2>> quad = {
        {Ndc(3.5), Ndc(4.5)}, {Ndc(25.5), Ndc(4.5)}, {Ndc(25.5), Ndc(27.5)}, {Ndc(3.5), Ndc(27.5)}};
    // Three decoys over the whole window, then the quad's two triangles.
    std::vector<std::array<float, 2>> vertices = {{-1, -1}, {3, -1}, {-1, 3}};
    for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back(quad[i]);
    // For the indexed draw the quad's corners follow the decoys, and the
    // indices of its triangles follow two decoy indices, relative to a base
    // vertex of 3.
    std::vector<std::array<float, 2>> cornersAfterDecoys(vertices.begin(), vertices.begin() + 3);
    cornersAfterDecoys.insert(cornersAfterDecoys.end(), quad.begin(), quad.end());
    const uint32_t indices[8] = {0, 1, 0, 1, 2, 0, 2, 3};
    const uint32_t arrays[4] = {6, 1, 3, 0};       // count, instances, first, base instance
    const uint32_t elements[5] = {6, 1, 2, 3, 0};  // count, instances, first index, base vertex,
                                                   // base instance
    const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, quad);
    const Rgba encoded{0, Unorm8(0.6), 255, 255};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (indexed ? " elements" : " arrays"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, "void main() { gl_FragColor = vec4(0.0, 0.6, 1.0, 1.0); }\n");
            ASSERT_NO_FATAL_FAILURE(Positions(indexed ? cornersAfterDecoys : vertices));
            GLuint buffers[2] = {};
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, buffers);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, buffers[0]);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr{sizeof indices},
                indices, GLenum{GL_STATIC_DRAW});
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_DRAW_INDIRECT_BUFFER}, buffers[1]);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_DRAW_INDIRECT_BUFFER},
                GLsizeiptr(indexed ? sizeof elements : sizeof arrays),
                indexed ? static_cast<const void*>(elements) : arrays, GLenum{GL_STATIC_DRAW});
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [indexed] {
                    if (indexed)
                        Gl<void(GLenum, GLenum, const void*)>("glDrawElementsIndirect",
                                                              GLenum{GL_TRIANGLES},
                                                              GLenum{GL_UNSIGNED_INT}, nullptr);
                    else
                        Gl<void(GLenum, const void*)>("glDrawArraysIndirect", GLenum{GL_TRIANGLES},
                                                      nullptr);
                },
                &before, &after));
            const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
            const uint32_t first = indexed ? elements[2] : arrays[2];
            const uint32_t base = indexed ? elements[3] : 0;
            const uint32_t baseInstance = indexed ? elements[4] : arrays[3];
            const std::pair<uint32_t, uint32_t> registers[] = {
                {0x2434, 6}, {0x2438, 1}, {0x2430, first}, {0x2440, base}, {0x243C, baseInstance}};
            for (const auto& [reg, value] : registers)
                EXPECT_EQ(simk_gpu_register(fd_, b->context_id, reg), value) << std::hex << reg;
            ExpectPixels(
                before, after, covered, [&](int, int) { return encoded; }, 0);
            CloseScreen();
        }
    }
}

// gl_FragCoord as colour, drawn into a 32 x 32 RGBA8 renderbuffer: GL
// pixel (x, y) holds ((x + 0.5) / 32, (y + 0.5) / 32) at memory row y
// (an application framebuffer is not Y-inverted). Catches a wrong subspan
// order and a wrong row order.
TEST_F(GpuTriangleTest, TheFragmentPositionIsThePixelCentre) {
    const std::vector<std::array<float, 2>> corners = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            Program(kPositionShader,
                    "void main() { gl_FragColor = vec4(gl_FragCoord.xy / 32.0, 0.0, 1.0); }\n");
            GLuint framebuffer = 0, renderbuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8}, kSize, kSize);
            Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_RENDERBUFFER}, renderbuffer);
            ASSERT_NO_FATAL_FAILURE(Positions(corners));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                },
                &before, &after));
            const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, corners);
            ASSERT_EQ(covered.size(), size_t{kSize * kSize});
            ExpectPixels(
                before, after, covered,
                [](int col, int row) {
                    return Rgba{Unorm8((col + 0.5) / kSize), Unorm8((row + 0.5) / kSize), 0, 255};
                },
                0);
            CloseScreen();
        }
    }
}

// gl_FrontFacing follows each triangle's winding in the window and the
// front-face state: of two triangles of opposite windings one reads true
// and the other false, at either fragment width, and glFrontFace(GL_CW)
// swaps them.
TEST_F(GpuTriangleTest, FrontFacingFollowsTheWinding) {
    const std::vector<std::array<float, 2>> counterClockwise = {
        {Ndc(2.5), Ndc(2.5)}, {Ndc(14.5), Ndc(2.5)}, {Ndc(2.5), Ndc(14.5)}};
    const std::vector<std::array<float, 2>> clockwise = {
        {Ndc(17.5), Ndc(17.5)}, {Ndc(17.5), Ndc(29.5)}, {Ndc(29.5), Ndc(17.5)}};
    std::vector<std::array<float, 2>> corners = counterClockwise;
    corners.insert(corners.end(), clockwise.begin(), clockwise.end());
    const std::set<Pixel> first = Cover(GL_TRIANGLES, counterClockwise);
    std::set<Pixel> covered = first;
    for (const Pixel& p : Cover(GL_TRIANGLES, clockwise)) covered.insert(p);
    const Rgba front{0, 255, 0, 255}, back{255, 0, 0, 255};
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            for (const bool frontClockwise : {false, true}) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             (frontClockwise ? " GL_CW" : " GL_CCW"));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                Program(kPositionShader,
                        "void main() { gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) "
                        ": vec4(1.0, 0.0, 0.0, 1.0); }\n");
                if (frontClockwise) Gl<void(GLenum)>("glFrontFace", GLenum{GL_CW});
                ASSERT_NO_FATAL_FAILURE(Positions(corners));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                                         6);
                    },
                    &before, &after));
                ExpectPixels(
                    before, after, covered,
                    [&](int col, int row) {
                        const bool ccw = first.count(Pixel{col, row}) != 0;
                        return ccw != frontClockwise ? front : back;
                    },
                    0);
                CloseScreen();
            }
        }
    }
}

// A colour per vertex: each covered pixel holds the colours interpolated at
// its centre, perspective-correct (the vertices' w differ), within 1/255,
// at either fragment width.
TEST_F(GpuTriangleTest, VertexColoursAreInterpolatedPerspectiveCorrectly) {
    // Normalised positions, each vertex's clip w, and its colour.
    const std::array<double, 2> ndc[3] = {{-0.85, -0.9}, {0.9, -0.35}, {-0.2, 0.95}};
    const double w[3] = {1.0, 2.0, 0.5};
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.25f, 0.5f, 1, 1}};
    std::vector<float> vertices;
    reference_raster::Clip clip[3];
    for (int i = 0; i < 3; ++i) {
        clip[i] = {ndc[i][0] * w[i], ndc[i][1] * w[i], 0, w[i]};
        for (double c : clip[i]) vertices.push_back(static_cast<float>(c));
        for (float c : colours[i]) vertices.push_back(c);
    }
    // Window coordinates in memory rows (y inverted).
    std::array<double, 2> win[3];
    for (int i = 0; i < 3; ++i)
        win[i] = {(ndc[i][0] + 1) * kSize / 2, kSize - (ndc[i][1] + 1) * kSize / 2};
    auto area = [](const std::array<double, 2>& a, const std::array<double, 2>& b, double x,
                   double y) { return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]); };
    const double total = area(win[0], win[1], win[2][0], win[2][1]);
    const std::set<Pixel> covered =
        reference_raster::Cover(clip[0], clip[1], clip[2], kWindow, kSize, kSize, true);
    ASSERT_GT(covered.size(), 100u);
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program = Program(
                "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 c;\n"
                "void main() { c = colour; gl_Position = position; }\n",
                "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                },
                &before, &after));
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    const double x = col + 0.5, y = row + 0.5;
                    const double b[3] = {area(win[1], win[2], x, y) / total,
                                         area(win[2], win[0], x, y) / total,
                                         area(win[0], win[1], x, y) / total};
                    const double q = b[0] / w[0] + b[1] / w[1] + b[2] / w[2];
                    Rgba out{};
                    for (int c = 0; c < 4; ++c) {
                        double sum = 0;
                        for (int i = 0; i < 3; ++i) sum += b[i] / w[i] * colours[i][c];
                        out[c] = Unorm8(sum / q);
                    }
                    return out;
                },
                1);
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// The planted fault of the surface-record check: the drawable's object
// (untiled) re-registered Y-tiled behind the driver's back, the next draw's
// render-target state (untiled, as the driver still lays it out) stops the
// batch with the disagreement.
TEST_F(GpuTriangleTest, ARenderTargetStateThatDisagreesWithItsTilingRecordStops) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NO_FATAL_FAILURE(Positions({{-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}}));
    const auto draw = [] {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    };
    Picture picture;
    ASSERT_NO_FATAL_FAILURE(Drawn(draw, &picture));
    std::vector<SubmittedSurface> targets;
    std::string error;
    ASSERT_TRUE(ReadSubmittedRenderTargets(fd_, simk_get_batch(fd_, simk_batch_count(fd_) - 1),
                                           &targets, &error))
        << error;
    ASSERT_FALSE(targets.empty());
    const uint32_t handle = targets[0].target;
    drm_i915_gem_get_tiling get{};
    get.handle = handle;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_GET_TILING, &get), 0);
    ASSERT_EQ(get.tiling_mode, uint32_t{I915_TILING_NONE});
    ASSERT_EQ((targets[0].state[0] >> 14) & 1, 0u);
    drm_i915_gem_set_tiling set{};
    set.handle = handle;
    set.tiling_mode = I915_TILING_Y;
    set.stride = (targets[0].state[3] & 0x3FFFF) + 1;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_SET_TILING, &set), 0);
    const size_t first = simk_batch_count(fd_);
    // The stop's line names the target's address and handle.
    const ExpectedBatchStop stop(ExpectedBatchStop::Part{"is untiled in its surface state"});
    draw();
    Gl<void()>("glFlush");
    ASSERT_EQ(simk_batch_count(fd_), first + 1);
    const simk_batch* b = simk_get_batch(fd_, first);
    EXPECT_FALSE(b->gpu_ended);
    ASSERT_NE(b->gpu_fault, nullptr);
    EXPECT_NE(std::string(b->gpu_fault).find("is untiled in its surface state, but its object"),
              std::string::npos)
        << b->gpu_fault;
    EXPECT_NE(std::string(b->gpu_fault).find("registered Y-tiled"), std::string::npos);
    set.tiling_mode = I915_TILING_NONE;
    ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_SET_TILING, &set), 0);
    CloseScreen();
}

}  // namespace

namespace {

// Deferred execution on the driver's own path: a flushed draw waits in the
// queue, so a raw map of the drawable (which waits for nothing) still
// shows the previous draw, and glReadPixels, which must wait, returns the
// new one.
TEST_F(GpuTriangleTest, ReadPixelsWaitsForADeferredDraw) {
    const auto quad = [](float r, float g, float b) {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", r, g, b, 1.0f);
        Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
        for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f},
                                   std::pair{1.0f, 1.0f}, std::pair{-1.0f, 1.0f}})
            Gl<void(GLfloat, GLfloat)>("glVertex2f", x, y);
        Gl<void()>("glEnd");
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Picture red;
        ASSERT_NO_FATAL_FAILURE(Drawn([&] { quad(1, 0, 0); }, &red));
        ASSERT_EQ(red.At(16, 16), (Rgba{255, 0, 0, 255}));
        std::vector<SubmittedSurface> targets;
        std::string error;
        ASSERT_TRUE(ReadSubmittedRenderTargets(fd_, simk_get_batch(fd_, simk_batch_count(fd_) - 1),
                                               &targets, &error))
            << error;
        ASSERT_FALSE(targets.empty());
        const SubmittedSurface& s = targets[0];
        const uint64_t at = s.state[1] - simk_bo_gpu_address(fd_, s.target) +
                            16 * ((s.state[3] & 0x3FFFF) + 1) + 16 * 4;

        simk_set_deferred(fd_, 2);
        quad(0, 1, 0);
        Gl<void()>("glFlush");
        EXPECT_GE(simk_pending_batch_count(fd_), 1u);
        drm_i915_gem_mmap m{};
        m.handle = s.target;
        m.size = simk_bo_size(fd_, s.target);
        ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_MMAP, &m), 0);
        const auto* mapped = reinterpret_cast<const uint8_t*>(m.addr_ptr) + at;
        EXPECT_EQ((Rgba{mapped[0], mapped[1], mapped[2], mapped[3]}), (Rgba{255, 0, 0, 255}))
            << "the draw ran before anything waited for it";
        const std::vector<Rgba> window = ReadWindow();
        EXPECT_EQ(window[16 * kSize + 16], (Rgba{0, 255, 0, 255}));
        EXPECT_EQ((Rgba{mapped[0], mapped[1], mapped[2], mapped[3]}), (Rgba{0, 255, 0, 255}));
        munmap(reinterpret_cast<void*>(m.addr_ptr), m.size);
        simk_set_deferred(fd_, 0);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Array draws take the current colour however it was last set: again with
// the value in force, inside glBegin/glEnd and then again outside them,
// changed and set back before a draw, restored by glPopAttrib. Each step
// clears the window first, so a stale colour shows.
TEST_F(GpuTriangleTest, ArrayDrawsTakeTheCurrentColourHoweverItWasSet) {
    static const float kSquare[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const auto colour = [](float r, float g, float b) {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", r, g, b, 1.0f);
    };
    const auto drawArrays = [] {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
    };
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    struct Step {
        const char* name;
        std::function<void()> run;
        Rgba expected;
    };
    const std::vector<Step> steps = {
        {"red", [&] { colour(1, 0, 0), drawArrays(); }, red},
        {"red again", [&] { colour(1, 0, 0), drawArrays(); }, red},
        {"green inside glBegin/glEnd",
         [&] {
             Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
             colour(0, 1, 0);
             for (const auto& corner : kSquare)
                 Gl<void(GLfloat, GLfloat)>("glVertex2f", corner[0], corner[1]);
             Gl<void()>("glEnd");
         },
         green},
        {"green again outside", [&] { colour(0, 1, 0), drawArrays(); }, green},
        {"blue", [&] { colour(0, 0, 1), drawArrays(); }, blue},
        {"red and back to blue", [&] { colour(1, 0, 0), colour(0, 0, 1), drawArrays(); }, blue},
        {"red under glPushAttrib",
         [&] {
             Gl<void(GLbitfield)>("glPushAttrib", GLbitfield{GL_CURRENT_BIT});
             colour(1, 0, 0), drawArrays();
         },
         red},
        {"blue from glPopAttrib", [&] { Gl<void()>("glPopAttrib"), drawArrays(); }, blue},
        {"blue again", [&] { colour(0, 0, 1), drawArrays(); }, blue},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2, GLenum{GL_FLOAT}, 0,
                                                      static_cast<const void*>(kSquare));
        Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            step.run();
            const std::vector<Rgba> window = ReadWindow();
            EXPECT_EQ(window[16 * kSize + 16], step.expected);
            EXPECT_EQ(window[1 * kSize + 30], step.expected);
        }
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        CloseScreen();
    }
}

}  // namespace
