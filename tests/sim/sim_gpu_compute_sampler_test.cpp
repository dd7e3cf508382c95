// Compute dispatches that sample textures, through the test loader and
// pelo7_dri.so on the simulated GPU of families 9, 11 and 12: eight invocations
// each make one lookup (texelFetch, texture, textureLod, textureSize,
// textureGather) at their own coordinates and store the result in a
// storage buffer, which must hold what GL's sampling rules give, computed
// here on the host.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/compute_dispatch.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint16_t kFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
constexpr int kLanes = 8;
constexpr uint32_t kWords = 4 * kLanes;
constexpr uint32_t kUnwritten = 0xDEADBEEF;

using Value = std::array<double, 4>;

// How the texels are stored and what a lookup returns.
enum class Kind { kUnorm8, kSint8, kUint8, kR32F };

// A texture: `target`, level 0 of w x h x d (d the depth of a 3D texture,
// the layers of an array, 6 faces of a cube), `levels` levels, filters and
// wrap modes.
struct Texture {
    GLenum target;
    Kind kind;
    int w, h, d, levels;
    GLenum minFilter, magFilter;
    GLenum wrap[3];
    int seed = 0;  // tells apart the texels of textures otherwise alike
};

// Texel (x, y, z) of `level`, channel c, as its byte or float is stored.
double Stored(const Texture& t, int x, int y, int z, int level, int c) {
    if (t.kind == Kind::kR32F) {
        if (c == 3) return 1;
        return c == 0 ? (x + 4 * y + 16 * z + 64 * level + t.seed) * 0.5 - 3 : 0;
    }
    return double((37 * x + 59 * y + 83 * z + 101 * level + 61 * c + 11 + 29 * t.seed) & 0xFF);
}

// What the shader reads of that texel.
double Read(const Texture& t, int x, int y, int z, int level, int c) {
    const double b = Stored(t, x, y, z, level, c);
    switch (t.kind) {
        case Kind::kUnorm8: return b / 255.0;
        case Kind::kSint8: return b > 127 ? b - 256 : b;
        default: return b;
    }
}

bool Is3D(const Texture& t) {
    return t.target == GL_TEXTURE_3D;
}

int LevelSize(int size, int level) {
    return std::max(1, size >> level);
}

// GL's wrap of integer texel coordinate i on an axis of `size` texels.
int Wrap(int i, int size, GLenum mode) {
    switch (mode) {
        case GL_REPEAT: return ((i % size) + size) % size;
        case GL_MIRRORED_REPEAT: {
            const int m = ((i % (2 * size)) + 2 * size) % (2 * size) - size;
            return (size - 1) - (m >= 0 ? m : -(1 + m));
        }
        default: return std::clamp(i, 0, size - 1);
    }
}

// The two texels and the weight of the second on one axis; nearest gives
// one texel of weight 0.
struct Axis {
    int i0, i1;
    double a;
};
Axis AxisLookup(double coordinate, int size, GLenum mode, bool linear) {
    const double u = coordinate * size;
    if (!linear) {
        const int i = Wrap(int(std::floor(u)), size, mode);
        return {i, i, 0};
    }
    const double f = std::floor(u - 0.5);
    return {Wrap(int(f), size, mode), Wrap(int(f) + 1, size, mode), u - 0.5 - f};
}

// The filtered lookup of level `level` at normalised (s, t, r); r is the
// layer index of an array, the face of a cube.
Value Filter(const Texture& t, int level, double s, double tc, double r, bool linear) {
    const int w = LevelSize(t.w, level), h = LevelSize(t.h, level);
    const Axis x = AxisLookup(s, w, t.wrap[0], linear), y = AxisLookup(tc, h, t.wrap[1], linear);
    Axis z{int(r), int(r), 0};
    if (Is3D(t)) z = AxisLookup(r, LevelSize(t.d, level), t.wrap[2], linear);
    Value v{};
    for (int c = 0; c < 4; ++c) {
        const auto at = [&](int i, int j, int k) { return Read(t, i, j, k, level, c); };
        const auto plane = [&](int k) {
            return (1 - x.a) * (1 - y.a) * at(x.i0, y.i0, k) + x.a * (1 - y.a) * at(x.i1, y.i0, k) +
                   (1 - x.a) * y.a * at(x.i0, y.i1, k) + x.a * y.a * at(x.i1, y.i1, k);
        };
        v[c] = (1 - z.a) * plane(z.i0) + z.a * plane(z.i1);
    }
    return v;
}

// textureGather's four texels of channel c: (i0, j1), (i1, j1), (i1, j0),
// (i0, j0) of the bilinear footprint at (s, t) on level 0.
Value Gather(const Texture& t, double s, double tc, int c) {
    const Axis x = AxisLookup(s, t.w, t.wrap[0], true), y = AxisLookup(tc, t.h, t.wrap[1], true);
    return {Read(t, x.i0, y.i1, 0, 0, c), Read(t, x.i1, y.i1, 0, 0, c),
            Read(t, x.i1, y.i0, 0, 0, c), Read(t, x.i0, y.i0, 0, 0, c)};
}

// GL's level for an explicit LOD with a mipmapped minification filter, or
// -1 for the magnification filter.
int LevelOfLod(const Texture& t, double lod) {
    if (lod <= 0) return -1;
    const bool nearestMip =
        t.minFilter == GL_NEAREST_MIPMAP_NEAREST || t.minFilter == GL_LINEAR_MIPMAP_NEAREST;
    EXPECT_TRUE(nearestMip) << "only nearest mip selection is computed here";
    const int level = lod <= 0.5 ? 0 : int(std::ceil(lod + 0.5)) - 1;
    return std::min(level, t.levels - 1);
}

Value Lod(const Texture& t, double s, double tc, double lod) {
    const int level = LevelOfLod(t, lod);
    if (level < 0) return Filter(t, 0, s, tc, 0, t.magFilter == GL_LINEAR);
    const bool linear = t.minFilter == GL_LINEAR_MIPMAP_NEAREST || t.minFilter == GL_LINEAR;
    return Filter(t, level, s, tc, 0, linear);
}

// A lookup at level 0 by the magnification filter (the coordinates of
// these programs have no derivatives: compute lookups take LOD 0).
Value Magnified(const Texture& t, double s, double tc, double r) {
    double layer = r;
    if (t.target == GL_TEXTURE_2D_ARRAY) layer = std::clamp(std::floor(r + 0.5), 0.0, t.d - 1.0);
    return Filter(t, 0, s, tc, layer, t.magFilter == GL_LINEAR);
}

// GL's cube face and face coordinates of direction (x, y, z).
Value Cube(const Texture& t, double x, double y, double z) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int face;
    double sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? 0 : 1, sc = x >= 0 ? -z : z, tc = -y, ma = ax;
    } else if (ay >= az) {
        face = y >= 0 ? 2 : 3, sc = x, tc = y >= 0 ? z : -z, ma = ay;
    } else {
        face = z >= 0 ? 4 : 5, sc = z >= 0 ? x : -x, tc = -y, ma = az;
    }
    return Filter(t, 0, (sc / ma + 1) / 2, (tc / ma + 1) / 2, face, t.magFilter == GL_LINEAR);
}

struct LookupCase {
    const char* name;
    Texture texture;
    const char* sampler;     // the GLSL sampler type
    const char* result;      // vec4, ivec4 or uvec4
    const char* expression;  // of t, the sampler, and p, the lane's vec4
    std::array<std::array<double, 4>, kLanes> p;
    std::function<Value(const Texture&, const std::array<double, 4>&)> expected;
    double tolerance;  // of float results
};

Texture Tex(GLenum target, Kind kind, int w, int h, int d, int levels, GLenum minFilter,
            GLenum magFilter, GLenum ws, GLenum wt, GLenum wr = GL_REPEAT) {
    return Texture{target, kind, w, h, d, levels, minFilter, magFilter, {ws, wt, wr}};
}

// Lanes' integer coordinates: x, y, z (or layer), level.
constexpr std::array<std::array<double, 4>, kLanes> kFetch2DLevel1 = {
    {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
     {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 0, 1}}};
constexpr std::array<std::array<double, 4>, kLanes> kFetch3D = {
    {{0, 0, 0, 0}, {1, 2, 3, 0}, {3, 3, 1, 0}, {2, 0, 2, 0},
     {3, 1, 0, 0}, {0, 3, 3, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}}};
// Normalised coordinates well inside texels, outside [0, 1] for the wraps.
constexpr std::array<std::array<double, 4>, kLanes> kScattered = {
    {{-1.3, 0.6, 0.3, 0}, {-0.93, 0.31, 1.2, 0}, {-0.56, 0.02, 2.4, 0}, {-0.19, -0.27, -0.4, 0},
     {0.18, -0.56, 0.9, 0}, {0.55, -0.85, 1.7, 0}, {0.92, -1.14, 2.2, 0}, {1.29, -1.43, 5.0, 0}}};
// Coordinates in sixteenths: their bilinear weights are exact in binary.
constexpr std::array<std::array<double, 4>, kLanes> kSixteenths = {
    {{-0.71875, -0.4375, 0.1875, 0},
     {-0.34375, -0.3125, 0.3125, 0.29},
     {0.03125, -0.1875, 0.4375, 0.58},
     {0.40625, -0.0625, 0.5625, 0.87},
     {0.78125, 0.0625, 0.6875, 1.16},
     {1.15625, 0.1875, 0.8125, 1.45},
     {1.53125, 0.3125, 0.9375, 1.74},
     {1.90625, 0.4375, 1.0625, 2.03}}};
// Cube directions: each face in turn, two lanes on other texels of +X, -Z.
constexpr std::array<std::array<double, 4>, kLanes> kDirections = {
    {{1, 0.4, -0.3, 0}, {-1, -0.6, 0.2, 0}, {0.3, 1, 0.7, 0}, {-0.2, -1, 0.5, 0},
     {0.6, 0.3, 1, 0}, {-0.4, -0.5, -1, 0}, {1, -0.5, 0.5, 0}, {0.5, 0.5, -1, 0}}};

const auto kFetchAt = [](const Texture& t, const std::array<double, 4>& p) {
    Value v{};
    for (int c = 0; c < 4; ++c) v[c] = Read(t, int(p[0]), int(p[1]), int(p[2]), int(p[3]), c);
    return v;
};

const LookupCase kCases[] = {
    {"texelFetch of level 1 of a 2D RGBA8 texture",
     Tex(GL_TEXTURE_2D, Kind::kUnorm8, 4, 4, 1, 3, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
         GL_REPEAT, GL_REPEAT),
     "sampler2D", "vec4", "texelFetch(t, ivec2(p.xy), int(p.w))", kFetch2DLevel1, kFetchAt, 0},
    {"texelFetch of a 2D RGBA8I texture",
     Tex(GL_TEXTURE_2D, Kind::kSint8, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT),
     "isampler2D", "ivec4", "texelFetch(t, ivec2(p.xy), 0)", kFetch3D,
     [](const Texture& t, const std::array<double, 4>& p) {
         return kFetchAt(t, {p[0], p[1], 0, 0});
     },
     0},
    {"texelFetch of the layers of a 2D array RGBA8UI texture",
     Tex(GL_TEXTURE_2D_ARRAY, Kind::kUint8, 4, 4, 4, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT,
         GL_REPEAT),
     "usampler2DArray", "uvec4", "texelFetch(t, ivec3(p.xyz), 0)", kFetch3D, kFetchAt, 0},
    {"texelFetch of a 3D RGBA8 texture",
     Tex(GL_TEXTURE_3D, Kind::kUnorm8, 4, 4, 4, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT),
     "sampler3D", "vec4", "texelFetch(t, ivec3(p.xyz), 0)", kFetch3D, kFetchAt, 0},
    {"nearest lookups of a repeating 2D R32F texture",
     Tex(GL_TEXTURE_2D, Kind::kR32F, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT),
     "sampler2D", "vec4", "texture(t, p.xy)", kScattered,
     [](const Texture& t, const std::array<double, 4>& p) {
         return Magnified(t, p[0], p[1], 0);
     },
     0},
    {"nearest lookups of a mirrored, clamped 2D R32F texture",
     Tex(GL_TEXTURE_2D, Kind::kR32F, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST, GL_MIRRORED_REPEAT,
         GL_CLAMP_TO_EDGE),
     "sampler2D", "vec4", "texture(t, p.xy)", kScattered,
     [](const Texture& t, const std::array<double, 4>& p) {
         return Magnified(t, p[0], p[1], 0);
     },
     0},
    {"linear lookups of a repeating 2D RGBA8 texture",
     Tex(GL_TEXTURE_2D, Kind::kUnorm8, 4, 4, 1, 1, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT),
     "sampler2D", "vec4", "texture(t, p.xy)", kSixteenths,
     [](const Texture& t, const std::array<double, 4>& p) {
         return Magnified(t, p[0], p[1], 0);
     },
     1.5 / 255},
    {"linear lookups of a mirrored, clamped 2D RGBA8 texture",
     Tex(GL_TEXTURE_2D, Kind::kUnorm8, 4, 4, 1, 1, GL_LINEAR, GL_LINEAR, GL_MIRRORED_REPEAT,
         GL_CLAMP_TO_EDGE),
     "sampler2D", "vec4", "texture(t, p.xy)", kSixteenths,
     [](const Texture& t, const std::array<double, 4>& p) {
         return Magnified(t, p[0], p[1], 0);
     },
     1.5 / 255},
    {"textureLod across the levels of a 2D RGBA8 texture",
     Tex(GL_TEXTURE_2D, Kind::kUnorm8, 4, 4, 1, 3, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT,
         GL_REPEAT),
     "sampler2D", "vec4", "textureLod(t, p.xy, p.w)", kSixteenths,
     [](const Texture& t, const std::array<double, 4>& p) { return Lod(t, p[0], p[1], p[3]); },
     1.5 / 255},
    {"linear lookups of the layers of a clamped 2D array RGBA8 texture",
     Tex(GL_TEXTURE_2D_ARRAY, Kind::kUnorm8, 4, 4, 3, 1, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
         GL_CLAMP_TO_EDGE),
     "sampler2DArray", "vec4", "texture(t, p.xyz)", kScattered,
     [](const Texture& t, const std::array<double, 4>& p) {
         return Magnified(t, p[0], p[1], p[2]);
     },
     1.5 / 255},
    {"linear lookups of a repeating 3D RGBA8 texture",
     Tex(GL_TEXTURE_3D, Kind::kUnorm8, 4, 4, 4, 1, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT,
         GL_REPEAT),
     "sampler3D", "vec4", "texture(t, p.xyz)", kSixteenths,
     [](const Texture& t, const std::array<double, 4>& p) {
         return Magnified(t, p[0], p[1], p[2]);
     },
     1.5 / 255},
    {"nearest lookups of a cube RGBA8 texture",
     Tex(GL_TEXTURE_CUBE_MAP, Kind::kUnorm8, 2, 2, 6, 1, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
         GL_CLAMP_TO_EDGE),
     "samplerCube", "vec4", "texture(t, p.xyz)", kDirections,
     [](const Texture& t, const std::array<double, 4>& p) { return Cube(t, p[0], p[1], p[2]); },
     0},
    {"textureSize of the levels of a 2D array texture",
     Tex(GL_TEXTURE_2D_ARRAY, Kind::kUnorm8, 4, 8, 3, 3, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
         GL_REPEAT, GL_REPEAT),
     "sampler2DArray", "ivec4", "ivec4(textureSize(t, int(p.x)), 7)", kFetch2DLevel1,
     [](const Texture& t, const std::array<double, 4>& p) {
         const int l = int(p[0]);
         return Value{double(LevelSize(t.w, l)), double(LevelSize(t.h, l)), double(t.d), 7};
     },
     0},
    {"textureSize of a 3D texture",
     Tex(GL_TEXTURE_3D, Kind::kUnorm8, 4, 2, 8, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT),
     "sampler3D", "ivec4", "ivec4(textureSize(t, 0), 7)", kFetch3D,
     [](const Texture& t, const std::array<double, 4>&) {
         return Value{double(t.w), double(t.h), double(t.d), 7};
     },
     0},
    {"textureGather of the green channel of a repeating 2D RGBA8 texture",
     Tex(GL_TEXTURE_2D, Kind::kUnorm8, 4, 4, 1, 1, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT),
     "sampler2D", "vec4", "textureGather(t, p.xy, 1)", kSixteenths,
     [](const Texture& t, const std::array<double, 4>& p) { return Gather(t, p[0], p[1], 1); },
     0},
    {"textureGather of the alpha channel of a clamped 2D RGBA8I texture",
     Tex(GL_TEXTURE_2D, Kind::kSint8, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
         GL_CLAMP_TO_EDGE),
     "isampler2D", "ivec4", "textureGather(t, p.xy, 3)", kSixteenths,
     [](const Texture& t, const std::array<double, 4>& p) { return Gather(t, p[0], p[1], 3); },
     0},
};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// A program of eight invocations: lane i makes the lookup `expression`
// with p = the i-th of `p` through each sampler of `samplers` (GLSL type,
// name, unit) and stores `store` (of the lookups' results) at words 4i to
// 4i + 3.
std::string Source(const std::vector<std::array<std::string, 3>>& samplers,
                   const std::array<std::array<double, 4>, kLanes>& p, const std::string& result,
                   const std::string& value) {
    std::string s =
        "#version 310 es\nlayout(local_size_x = 8) in;\n"
        "layout(std430, binding = 0) buffer Out { highp uint w[]; };\n";
    for (const auto& [type, name, unit] : samplers)
        s += "layout(binding = " + unit + ") uniform highp " + type + " " + name + ";\n";
    s += "const highp vec4 points[8] = vec4[8](";
    for (int i = 0; i < kLanes; ++i) {
        s += std::string(i ? ", " : "") + "vec4(";
        for (int c = 0; c < 4; ++c) s += (c ? ", " : "") + Number(p[size_t(i)][size_t(c)]);
        s += ")";
    }
    s += ");\nvoid main() {\n    highp int i = int(gl_LocalInvocationID.x);\n"
         "    highp vec4 p = points[i];\n    highp " +
         result + " r = " + value + ";\n";
    const char* word = result == "vec4" ? "floatBitsToUint(r[c])" : "uint(r[c])";
    s += std::string("    for (int c = 0; c < 4; ++c) w[4 * i + c] = ") + word + ";\n}\n";
    return s;
}

class GpuComputeSamplerTest : public ComputeProgramTest {
  protected:
    // An OpenGL ES 3.1 context with the program current and a storage
    // buffer of kWords words, all kUnwritten, at binding 0.
    void Open(uint16_t family, const std::string& source) {
        ASSERT_NO_FATAL_FAILURE(
            OpenWithStorage(family, {{GL_COMPUTE_SHADER, source}}, kWords, kUnwritten));
    }

    // A texture made by GL's calls from `t`, bound to `unit`.
    static GLuint MakeTexture(const Texture& t, GLuint unit) {
        Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + unit});
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindTexture", t.target, name);
        const bool layered = t.target == GL_TEXTURE_2D_ARRAY || Is3D(t);
        for (int level = 0; level < t.levels; ++level) {
            const int w = LevelSize(t.w, level), h = LevelSize(t.h, level);
            const int d = Is3D(t) ? LevelSize(t.d, level) : t.d;
            std::vector<uint8_t> bytes;
            std::vector<float> floats;
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (t.kind == Kind::kR32F) {
                            floats.push_back(float(Stored(t, x, y, z, level, 0)));
                            continue;
                        }
                        for (int c = 0; c < 4; ++c)
                            bytes.push_back(uint8_t(Stored(t, x, y, z, level, c)));
                    }
            GLint internal = GL_RGBA8;
            GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
            if (t.kind == Kind::kSint8) internal = GL_RGBA8I, format = GL_RGBA_INTEGER, type = GL_BYTE;
            if (t.kind == Kind::kUint8) internal = GL_RGBA8UI, format = GL_RGBA_INTEGER;
            if (t.kind == Kind::kR32F) internal = GL_R32F, format = GL_RED, type = GL_FLOAT;
            const void* data = t.kind == Kind::kR32F ? static_cast<const void*>(floats.data())
                                                     : static_cast<const void*>(bytes.data());
            if (layered) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", t.target, level, internal, w, h, d, 0,
                                      format, type, data);
            } else if (t.target == GL_TEXTURE_CUBE_MAP) {
                const size_t face = bytes.size() / 6;
                for (int f = 0; f < 6; ++f)
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f),
                                          level, internal, w, h, 0, format, type,
                                          static_cast<const void*>(bytes.data() + f * face));
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", t.target, level, internal, w, h, 0, format,
                                      type, data);
            }
        }
        const std::pair<GLenum, GLint> parameters[] = {
            {GL_TEXTURE_MIN_FILTER, GLint(t.minFilter)},
            {GL_TEXTURE_MAG_FILTER, GLint(t.magFilter)},
            {GL_TEXTURE_WRAP_S, GLint(t.wrap[0])},
            {GL_TEXTURE_WRAP_T, GLint(t.wrap[1])},
            {GL_TEXTURE_WRAP_R, GLint(t.wrap[2])},
            {GL_TEXTURE_MAX_LEVEL, t.levels - 1}};
        for (const auto& [parameter, value] : parameters)
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", t.target, parameter, value);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        return name;
    }

    // Runs one group of eight; every batch it went into ran to its end.
    void Dispatch() {
        ASSERT_NO_FATAL_FAILURE(
            compute_dispatch::Dispatch(fd_, 1, 1, 1, GL_BUFFER_UPDATE_BARRIER_BIT));
    }

    // Lane i's four words equal expected(i): floats within `tolerance`,
    // integers exactly.
    void ExpectLanes(const std::string& result, const std::function<Value(int)>& expected,
                     double tolerance) {
        const std::vector<uint32_t> words = StoredWords();
        int wrong = 0;
        for (int i = 0; i < kLanes; ++i) {
            const Value want = expected(i);
            for (int c = 0; c < 4; ++c) {
                const uint32_t word = words[size_t(4 * i + c)];
                double got = 0;
                if (result == "vec4") {
                    float f = 0;
                    std::memcpy(&f, &word, 4);
                    got = f;
                } else {
                    got = result == "ivec4" ? double(int32_t(word)) : double(word);
                }
                // Float results convert a stored value: within their rounding.
                const double allowed = result == "vec4" ? std::max(tolerance, 1e-6) : 0;
                if (word != kUnwritten && std::fabs(got - want[size_t(c)]) <= allowed) continue;
                if (++wrong <= 8)
                    ADD_FAILURE() << "lane " << i << " channel " << c << ": " << got << " (0x"
                                  << std::hex << word << std::dec << "), want "
                                  << want[size_t(c)];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GpuComputeSamplerTest, EveryLookupKindReturnsWhatGlsRulesGive) {
    for (uint16_t family : kFamilies) {
        for (const LookupCase& c : kCases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.name);
            ASSERT_NO_FATAL_FAILURE(
                Open(family, Source({{c.sampler, "t", "0"}}, c.p, c.result, c.expression)));
            MakeTexture(c.texture, 0);
            ASSERT_NO_FATAL_FAILURE(Dispatch());
            ExpectLanes(
                c.result, [&](int i) { return c.expected(c.texture, c.p[size_t(i)]); },
                c.tolerance);
            CloseScreen();
        }
    }
}

// Two samplers on units 3 and 15 (the last compute unit GL ES 3.1 must
// offer), textures alike but for their wrap modes and texels: each lookup
// reads its own unit under its own sampler state.
TEST_F(GpuComputeSamplerTest, AHighUnitSamplesUnderItsOwnState) {
    const std::string value = "vec4(texture(low, p.xy).x, texture(high, p.xy).x, 0.0, 1.0)";
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(
            family, Source({{"sampler2D", "low", "3"}, {"sampler2D", "high", "15"}}, kScattered,
                           "vec4", value)));
        Texture low = Tex(GL_TEXTURE_2D, Kind::kR32F, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST,
                          GL_REPEAT, GL_REPEAT);
        Texture high = Tex(GL_TEXTURE_2D, Kind::kR32F, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST,
                           GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE);
        high.seed = 100;
        MakeTexture(low, 3);
        MakeTexture(high, 15);
        ASSERT_NO_FATAL_FAILURE(Dispatch());
        ExpectLanes(
            "vec4",
            [&](int i) {
                const auto& p = kScattered[size_t(i)];
                return Value{Magnified(low, p[0], p[1], 0)[0], Magnified(high, p[0], p[1], 0)[0],
                             0, 1};
            },
            0);
        CloseScreen();
    }
}

// A second dispatch after another texture (other texels, another wrap) is
// bound to the unit reads the new texture.
TEST_F(GpuComputeSamplerTest, ADispatchAfterARebindReadsTheNewTexture) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family, Source({{"sampler2D", "t", "2"}}, kScattered, "vec4", "texture(t, p.xy)")));
        Texture first = Tex(GL_TEXTURE_2D, Kind::kR32F, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST,
                            GL_REPEAT, GL_REPEAT);
        Texture second = Tex(GL_TEXTURE_2D, Kind::kR32F, 4, 4, 1, 1, GL_NEAREST, GL_NEAREST,
                             GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT);
        second.seed = 50;
        for (const Texture* t : {&first, &second}) {
            MakeTexture(*t, 2);
            ASSERT_NO_FATAL_FAILURE(Dispatch());
            ExpectLanes(
                "vec4",
                [&](int i) {
                    const auto& p = kScattered[size_t(i)];
                    return Magnified(*t, p[0], p[1], 0);
                },
                0);
        }
        CloseScreen();
    }
}

}  // namespace
