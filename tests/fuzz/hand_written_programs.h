// Hand-written programs for the oracle's and the driver's tests: the
// compute and fragment skeletons, their uniforms and blocks, and the
// conversions into doubles of a second register that both run.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/glsl_generator.h"

namespace glsl_fuzz {

inline uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// A program of the given lines and uniforms: lines starting with '~' are
// statements the reducer may delete, the others pinned.
inline GeneratedProgram Program(FuzzStage stage, const std::vector<std::string>& lines,
                                std::vector<Uniform> uniforms) {
    GeneratedProgram p;
    p.stage = stage;
    p.uniforms = std::move(uniforms);
    for (const std::string& l : lines) {
        if (l[0] == '~')
            p.lines.push_back({Line::kStatement, l.substr(1), 0, ""});
        else
            p.lines.push_back({Line::kPinned, l, 0, ""});
    }
    return p;
}

// u0 = vec4(1.5, -2.0, 0.25, 3.0) and u1 = ivec4(3, -7, 12, 5); `literal`
// is what the folded form declares for u1.
inline std::vector<Uniform> Uniforms(const std::string& literal = "ivec4(3, -7, 12, 5)") {
    return {{"u0",
             "vec4",
             0,
             {Bits(1.5f), Bits(-2.0f), Bits(0.25f), Bits(3.0f)},
             {"vec4(1.5, -2.0, 0.25, 3.0)"}},
            {"u1", "ivec4", 0, {3, static_cast<uint32_t>(-7), 12, 5}, {literal}}};
}

// A geometry program of the input primitive, two invocations of each,
// that emits three points from a loop, each from one of two branches (one
// ends the primitive after it): its uniforms are Uniforms().
inline const char* const kGeometryInputWords[] = {"points", "lines", "lines_adjacency", "triangles",
                                                  "triangles_adjacency"};
inline GeneratedProgram GeometryPointsProgram(GeometryInput input = GeometryInput::kTriangles) {
    const uint32_t vertices = InputVertices(input);
    std::string corners = "  int corners = 0";
    for (uint32_t j = 0; j < vertices; ++j)
        corners += " + " + std::to_string(j + 1) + " * int(gl_in[" + std::to_string(j) +
                   "].gl_Position.x)";
    GeneratedProgram p = Program(
        FuzzStage::kGeometry,
        {"#version 430",
         std::string("layout(") + kGeometryInputWords[static_cast<size_t>(input)] +
             ", invocations = 2) in;",
         "layout(points, max_vertices = 4) out;", "uniform vec4 u0;", "uniform ivec4 u1;",
         "void main() {",
         "  int lane = int(gl_in[0].gl_Position.x) / " + std::to_string(vertices) +
             " * 2 + gl_InvocationID;",
         corners + ";", "  for (int e = 0; e < 3; ++e) {", "    if (((lane + e) & 1) == 0) {",
         "      gl_Position = vec4(intBitsToFloat(0x3F800000 + corners * 16 + e), "
         "float(lane * u1.x), float(e), u0.x);",
         "      EmitVertex();", "    } else {",
         "      gl_Position = vec4(intBitsToFloat(0x40000000 + corners * 16 + e), "
         "float(lane * u1.y), float(-e), u0.w);",
         "      EmitVertex();", "      EndPrimitive();", "    }", "  }", "}"},
        Uniforms());
    p.geometryInput = input;
    p.geometryInvocations = 2;
    p.geometryVertices = 3;
    return p;
}

// The words of IL invocation `i` of GeometryPointsProgram(input), by GL's
// rules: point e of invocation n of primitive k, whose vertices are the
// draw's kV to kV + V - 1 (their x their index, V the primitive's
// vertices) in order, is the IL's invocation 6k + 3n + e.
inline std::array<uint32_t, 4> GeometryPointsWords(
    uint32_t i, GeometryInput input = GeometryInput::kTriangles) {
    const int32_t vertices = static_cast<int32_t>(InputVertices(input));
    const int32_t e = static_cast<int32_t>(i % 3), n = static_cast<int32_t>(i / 3 % 2),
                  k = static_cast<int32_t>(i / 6);
    const int32_t lane = 2 * k + n;
    int32_t corners = 0;
    for (int32_t j = 0; j < vertices; ++j) corners += (j + 1) * (k * vertices + j);
    const bool first = ((lane + e) & 1) == 0;
    return {static_cast<uint32_t>((first ? 0x3F800000 : 0x40000000) + corners * 16 + e),
            Bits(static_cast<float>(lane * (first ? 3 : -7))),
            Bits(static_cast<float>(first ? e : -e)), Bits(first ? 1.5f : 3.0f)};
}

// A tessellation-evaluation program of a patch of four control points, in
// point mode, whose levels make domain points GL's rules name: a quad of
// every level 2 the nine points of u, v in {0, 1/2, 1}; a triangle of every
// level 1 its three corners. Its uniforms are Uniforms().
struct DomainCase {
    const char* name;
    TessDomain domain;
    float level;
    std::vector<TessCoord> points;  // in any order
};
inline const DomainCase kDomainCases[] = {
    {"a quad of levels 2",
     TessDomain::kQuads,
     2.0f,
     {{0, 0, 0},
      {0.5f, 0, 0},
      {1, 0, 0},
      {0, 0.5f, 0},
      {0.5f, 0.5f, 0},
      {1, 0.5f, 0},
      {0, 1, 0},
      {0.5f, 1, 0},
      {1, 1, 0}}},
    {"a triangle of levels 1", TessDomain::kTriangles, 1.0f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
};

inline GeneratedProgram DomainPointsProgram(const DomainCase& c) {
    GeneratedProgram p =
        Program(FuzzStage::kTessEval,
                {"#version 430",
                 std::string("layout(") + (c.domain == TessDomain::kQuads ? "quads" : "triangles") +
                     ", equal_spacing, point_mode) in;",
                 "uniform vec4 u0;", "uniform ivec4 u1;", "void main() {",
                 "  int corners = int(gl_in[0].gl_Position.x) + 2 * int(gl_in[1].gl_Position.x) +",
                 "      3 * int(gl_in[2].gl_Position.x) + 4 * int(gl_in[3].gl_Position.x);",
                 "  gl_Position = vec4(gl_TessCoord.x * u0.x, gl_TessCoord.y + u0.w,",
                 "      intBitsToFloat(0x3F800000 + corners * u1.x), gl_TessCoord.z);", "}"},
                Uniforms());
    p.tessDomain = c.domain;
    p.patchVertices = 4;
    p.tessOuter.fill(c.level);
    p.tessInner.fill(c.level);
    p.domainPoints = DomainPoints(p);
    return p;
}

// The words DomainPointsProgram gives at a domain point: its control
// points' x are 0 to 3.
inline std::array<uint32_t, 4> DomainPointWords(const TessCoord& at) {
    const int32_t corners = 0 + 2 * 1 + 3 * 2 + 4 * 3;
    return {Bits(at[0] * 1.5f), Bits(at[1] + 3.0f), static_cast<uint32_t>(0x3F800000 + corners * 3),
            Bits(at[2])};
}

// A tessellation-control program of `vertices` output vertices over a
// patch of three input points: each invocation writes its own vertex,
// reads after barrier() the vertices of the invocations after and before
// it (u1.x is 3: the one before is (id + 3 * count - 1) % count), and
// after a second barrier() writes what it read. Run one invocation at a
// time, an invocation would read vertices not yet written.
inline GeneratedProgram NeighbourControlProgram(uint32_t vertices) {
    const std::string n = std::to_string(vertices);
    GeneratedProgram p = Program(
        FuzzStage::kTessControl,
        {"#version 430", "layout(vertices = " + n + ") out;", "uniform vec4 u0;",
         "uniform ivec4 u1;", "void main() {",
         "  int corners = int(gl_in[0].gl_Position.x) + 2 * int(gl_in[1].gl_Position.x) +",
         "      3 * int(gl_in[2].gl_Position.x);",
         "  gl_out[gl_InvocationID].gl_Position =",
         "      vec4(float(gl_InvocationID * 10 + corners), u0.y, 0.0, 1.0);", "  barrier();",
         "  vec4 a = gl_out[(gl_InvocationID + 1) % " + n + "].gl_Position;",
         "  vec4 b = gl_out[(gl_InvocationID + u1.x * " + n + " - 1) % " + n + "].gl_Position;",
         "  barrier();",
         "  gl_out[gl_InvocationID].gl_Position = vec4(a.x, b.x, a.x * 100.0 + b.y, "
         "float(gl_InvocationID));",
         "  gl_TessLevelOuter[0] = 1.0;", "  gl_TessLevelOuter[1] = " + n + ".0;", "}"},
        Uniforms());
    p.patchVertices = 3;
    p.controlVertices = vertices;
    p.tessDomain = TessDomain::kIsolines;
    p.tessOuter = {1.0f, static_cast<float>(vertices), 1.0f, 1.0f};
    p.tessInner = {1.0f, 1.0f};
    p.domainPoints = DomainPoints(p);
    return p;
}

// The words NeighbourControlProgram gives output vertex i of `vertices`
// (its input points' x are 0 to 2, u0.y is -2).
inline std::array<uint32_t, 4> NeighbourControlWords(uint32_t i, uint32_t vertices) {
    const auto written = [](uint32_t id) { return static_cast<float>(id * 10 + 2 + 6); };
    const float a = written((i + 1) % vertices), b = written((i + vertices - 1) % vertices);
    return {Bits(a), Bits(b), Bits(a * 100.0f - 2.0f), Bits(static_cast<float>(i))};
}

// The compute program's body lines between its prologue and its stores.
inline std::vector<std::string> ComputeProgram(const std::vector<std::string>& body,
                                               bool array = false) {
    std::vector<std::string> lines = {"#version 430", "layout(local_size_x = 8) in;",
                                      "layout(std430, binding = 0) buffer Out { uint o[]; };",
                                      "uniform vec4 u0;", "uniform ivec4 u1;"};
    if (array) lines.push_back("uniform vec4 u2[3];");
    for (const char* l : {"void main() {", "  vec4 p0 = u0;", "  ivec4 p1 = u1;",
                          "  int lane = int(gl_LocalInvocationID.x);", "  uint h = 0u;"})
        lines.push_back(l);
    lines.insert(lines.end(), body.begin(), body.end());
    for (const char* l : {"  o[lane * 4 + 0] = h;", "  o[lane * 4 + 1] = uint(lane);",
                          "  o[lane * 4 + 2] = 0u;", "  o[lane * 4 + 3] = 0u;", "}"})
        lines.push_back(l);
    return lines;
}

// The fragment program's body lines between its prologue and its colour
// output; u2 is a uniform array vec4[3].
inline std::vector<std::string> FragmentProgram(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"#version 430",
                                      "layout(location = 0) out vec4 color;",
                                      "uniform vec4 u0;",
                                      "uniform ivec4 u1;",
                                      "uniform vec4 u2[3];",
                                      "void main() {",
                                      "  vec4 p0 = u0;",
                                      "  ivec4 p1 = u1;",
                                      "  int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);",
                                      "  uint h = 0u;"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(
        "  color = vec4(uintBitsToFloat((h & 0x3FFFFFFFu) | 0x00800000u), "
        "uintBitsToFloat((uint(lane) & 0x3FFFFFFFu) | 0x00800000u), 0.0, 0.0);");
    lines.push_back("}");
    return lines;
}

// A program of the stage with the block declarations after its default
// uniforms and the reads, which set h, before its hash; a compute program
// clears its first output word first.
inline std::vector<std::string> ProgramWithBlocks(FuzzStage stage,
                                                  const std::vector<std::string>& declared,
                                                  const std::vector<std::string>& reads) {
    std::vector<std::string> lines =
        stage == FuzzStage::kCompute ? ComputeProgram({}) : FragmentProgram({});
    lines.insert(std::find(lines.begin(), lines.end(), "void main() {"), declared.begin(),
                 declared.end());
    const auto h = std::find(lines.begin(), lines.end(), "  uint h = 0u;");
    lines.insert(h + 1, reads.begin(), reads.end());
    if (stage == FuzzStage::kCompute)
        lines.insert(std::find(lines.begin(), lines.end(), "void main() {") + 1,
                     "  o[gl_LocalInvocationID.x * 4u] = 0u;");
    return lines;
}

// A float, integer or bool vector (or a float scalar) converted into
// components of a dvec3 or dvec4 filled first: each component the target
// names takes the source component in its place, the others keep their
// first values. Sources: the uniform u0, the temporaries t (per lane), f,
// p1 (u1), q (uvec4, per lane) and b (bvec4, per lane), and the storage
// buffer's s8, a vec4 after an ivec4[2].
struct DoubleStoreCase {
    uint32_t width;      // 3 or 4
    const char* target;  // the swizzle written
    const char* source;  // NAME.SWIZZLE, NAME[lane & 3] or f
};

// clang-format off
inline constexpr DoubleStoreCase kDoubleStoreCases[] = {
    // One double of the second register, from each kind of source.
    {3, "z", "u0.y"}, {3, "z", "t.x"}, {3, "z", "s8.w"}, {3, "z", "f"},
    {3, "z", "p1.y"}, {3, "z", "q.w"}, {3, "z", "b.w"},
    {4, "w", "u0.x"}, {4, "w", "t.z"}, {4, "w", "s8.y"}, {4, "w", "p1.x"},
    {4, "z", "s8.x"},
    // Both doubles of the second register, in either order.
    {4, "zw", "u0.yx"}, {4, "wz", "t.xw"}, {4, "zw", "s8.xz"}, {4, "wz", "p1.wy"},
    {4, "zw", "q.yy"}, {3, "zy", "b.wx"},
    // Across both registers.
    {3, "xz", "u0.wy"}, {4, "yw", "t.zx"}, {4, "zx", "s8.wy"}, {4, "wzy", "u0.xyz"},
    {4, "wzyx", "t.yxwz"}, {3, "zxy", "s8.yzw"}, {4, "ywz", "p1.zxw"},
    // The first register alone.
    {3, "x", "s8.z"}, {3, "y", "u0.w"}, {4, "yx", "t.wz"},
    // A component picked at run time (these did not compile).
    {3, "z", "u0[lane & 3]"}, {3, "x", "t[lane & 3]"}, {4, "w", "s8[lane & 3]"},
    {4, "z", "p1[lane & 3]"}, {3, "y", "q[lane & 3]"}, {3, "xyz", "t[lane & 3]"}};
// clang-format on

// The storage buffer of the cases (s7 before s8), and the values of s8.
inline constexpr float kDoubleStoreBuffer[4] = {-1.125f, 4.75f, -5.875f, -4.375f};

inline std::vector<Uniform> DoubleStoreUniforms() {
    std::vector<Uniform> uniforms = Uniforms();
    uniforms.push_back(
        {"s7", "ivec4", 2, {5, 12, 7, 9, 12, 10, 3, 10}, {}, UniformBlock::kStorageBuffer});
    Uniform floats{"s8", "vec4", 0, {}, {}, UniformBlock::kStorageBuffer};
    for (float f : kDoubleStoreBuffer) floats.words.push_back(Bits(f));
    uniforms.push_back(floats);
    return uniforms;
}

inline const char* kDoubleComponents = "xyzw";

// The case's program of `stage` with its storage buffer in std140 or std430.
inline GeneratedProgram DoubleStoreProgram(FuzzStage stage, const DoubleStoreCase& c, bool std140) {
    const std::string n = std::to_string(c.width), count = std::to_string(std::strlen(c.target));
    const std::string conversion = std::strlen(c.target) == 1 ? "double" : "dvec" + count;
    std::vector<std::string> reads = {
        "  vec4 t = u0 * float(lane + 1);",
        "  float f = t.y;",
        "  uvec4 q = uvec4(p1) + uvec4(lane);",
        "  bvec4 b = bvec4(p1.x > lane, p1.y > 0, p1.z > 20, p1.w > 0);",
        std::string("  dvec") + n + " e = dvec" + n + "(0.5lf, -0.75lf, 1.25lf" +
            (c.width == 4 ? ", 2.5lf);" : ");"),
        std::string("  e.") + c.target + " = " + conversion + "(" + c.source + ");"};
    for (uint32_t k = 0; k < c.width; ++k) {
        const std::string e = std::string("e.") + kDoubleComponents[k];
        reads.push_back("  h = h * 31u + (unpackDouble2x32(" + e + ").x ^ (unpackDouble2x32(" + e +
                        ").y * 7u));");
    }
    const std::vector<std::string> declared = {
        std::string("layout(") + (std140 ? "std140" : "std430") +
        ", binding = 1) buffer B1 { ivec4 s7[2]; vec4 s8; };"};
    GeneratedProgram p =
        Program(stage, ProgramWithBlocks(stage, declared, reads), DoubleStoreUniforms());
    p.storageStd140 = std140;
    return p;
}

// The hash the case's program computes for `lane`, from the host's
// conversions.
inline uint32_t DoubleStoreHash(const DoubleStoreCase& c, uint32_t lane) {
    const std::string source = c.source;
    const std::string name = source.substr(0, source.find_first_of(".["));
    std::string swizzle = "y";
    if (source.find('.') != std::string::npos) swizzle = source.substr(source.find('.') + 1);
    if (source.find('[') != std::string::npos)
        swizzle = std::string(1, kDoubleComponents[lane & 3]);
    const double u0[4] = {1.5, -2.0, 0.25, 3.0};
    const int32_t p1[4] = {3, -7, 12, 5};
    double values[4];
    for (uint32_t k = 0; k < 4; ++k) {
        if (name == "u0") values[k] = u0[k];
        if (name == "t" || name == "f")
            values[k] =
                static_cast<double>(static_cast<float>(u0[k]) * static_cast<float>(lane + 1));
        if (name == "s8") values[k] = static_cast<double>(kDoubleStoreBuffer[k]);
        if (name == "p1") values[k] = static_cast<double>(p1[k]);
        if (name == "q") values[k] = static_cast<double>(static_cast<uint32_t>(p1[k]) + lane);
    }
    if (name == "b") {
        const bool b[4] = {3 > static_cast<int32_t>(lane), false, false, true};
        for (uint32_t k = 0; k < 4; ++k) values[k] = b[k] ? 1.0 : 0.0;
    }
    double e[4] = {0.5, -0.75, 1.25, 2.5};
    for (size_t i = 0; c.target[i] != 0; ++i)
        e[std::string(kDoubleComponents).find(c.target[i])] =
            values[std::string(kDoubleComponents).find(swizzle[swizzle.size() > 1 ? i : 0])];
    uint32_t h = 0;
    for (uint32_t k = 0; k < c.width; ++k) {
        const uint64_t bits = std::bit_cast<uint64_t>(e[k]);
        h = h * 31u + (static_cast<uint32_t>(bits) ^ (static_cast<uint32_t>(bits >> 32) * 7u));
    }
    return h;
}

// The reverse: doubles of both registers of a dvec4 (per lane) converted
// into components of a float, int, uint or bool vector filled first.
struct DoubleLoadCase {
    const char* type;    // float, int, uint or bool
    const char* target;  // the swizzle written
    const char* source;  // the dvec4's swizzle read
};

// clang-format off
inline constexpr DoubleLoadCase kDoubleLoadCases[] = {
    {"float", "y", "z"}, {"float", "x", "w"}, {"float", "zw", "wz"}, {"float", "wyx", "zxw"},
    {"int", "w", "z"}, {"int", "xz", "wy"}, {"int", "yzw", "wzx"},
    {"uint", "x", "w"}, {"uint", "zy", "zw"},
    {"bool", "z", "y"}, {"bool", "x", "w"}, {"bool", "yw", "yz"}};
// clang-format on

// The dvec4 of the load cases for `lane`: exact, positive (a negative
// double converts to no defined uint), its y 0 or 1.
inline std::array<double, 4> DoubleLoadSource(uint32_t lane) {
    return {1.5 + lane, static_cast<double>(lane & 1), 3.75 + 2 * lane, 5.5 + 0.25 * lane};
}

inline GeneratedProgram DoubleLoadProgram(FuzzStage stage, const DoubleLoadCase& c) {
    const std::string t = c.type, count = std::to_string(std::strlen(c.target));
    const std::string vector = t == "float" ? "vec4" : t.substr(0, 1) + "vec4";
    const std::string conversion =
        std::strlen(c.target) == 1 ? t : (t == "float" ? "vec" : t.substr(0, 1) + "vec") + count;
    const std::string first = t == "float"  ? "vec4(0.5, -0.25, 8.0, 16.0)"
                              : t == "int"  ? "ivec4(1, -2, 3, -4)"
                              : t == "uint" ? "uvec4(5u, 6u, 7u, 8u)"
                                            : "bvec4(false, true, false, true)";
    std::vector<std::string> reads = {
        "  dvec4 e = dvec4(1.5lf + double(lane), double(lane & 1), 3.75lf + 2.0lf * double(lane), "
        "5.5lf + 0.25lf * double(lane));",
        "  " + vector + " r = " + first + ";",
        std::string("  r.") + c.target + " = " + conversion + "(e." + c.source + ");"};
    for (uint32_t k = 0; k < 4; ++k) {
        const std::string r = std::string("r.") + kDoubleComponents[k];
        const std::string word = t == "float" ? "floatBitsToUint(" + r + ")" : "uint(" + r + ")";
        reads.push_back("  h = h * 31u + " + word + ";");
    }
    return Program(stage, ProgramWithBlocks(stage, {}, reads), Uniforms());
}

// The hash the load case's program computes for `lane`, from the host's
// conversions (truncation toward zero, nonzero as true).
inline uint32_t DoubleLoadHash(const DoubleLoadCase& c, uint32_t lane) {
    const std::string t = c.type;
    const std::array<double, 4> e = DoubleLoadSource(lane);
    uint32_t r[4];
    if (t == "float")
        for (uint32_t k = 0; k < 4; ++k)
            r[k] = std::bit_cast<uint32_t>(std::array<float, 4>{0.5f, -0.25f, 8.0f, 16.0f}[k]);
    if (t == "int")
        for (uint32_t k = 0; k < 4; ++k)
            r[k] = static_cast<uint32_t>(std::array<int32_t, 4>{1, -2, 3, -4}[k]);
    if (t == "uint")
        for (uint32_t k = 0; k < 4; ++k) r[k] = 5 + k;
    if (t == "bool")
        for (uint32_t k = 0; k < 4; ++k) r[k] = k & 1;
    const std::string components = kDoubleComponents;
    for (size_t i = 0; c.target[i] != 0; ++i) {
        const double d = e[components.find(c.source[i])];
        uint32_t& w = r[components.find(c.target[i])];
        if (t == "float") w = std::bit_cast<uint32_t>(static_cast<float>(d));
        if (t == "int") w = static_cast<uint32_t>(static_cast<int32_t>(d));
        if (t == "uint") w = static_cast<uint32_t>(d);
        if (t == "bool") w = d != 0.0 ? 1 : 0;
    }
    uint32_t h = 0;
    for (uint32_t k = 0; k < 4; ++k) h = h * 31u + r[k];
    return h;
}

}  // namespace glsl_fuzz
