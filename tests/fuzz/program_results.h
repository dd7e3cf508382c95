// Hand-written programs through every form the fuzz oracles run (the IL,
// the optimised IL and each native kernel of each family), each form's
// words compared with words computed on the host.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "sim/glsl/glsl_fuzz_oracle.h"
#include "tests/fuzz/glsl_generator.h"

namespace glsl_fuzz {

inline uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// A uniform of the default block with its value words (four a register).
inline Uniform UniformOf(const std::string& name, const std::string& type,
                         std::vector<uint32_t> words, uint32_t elements = 0) {
    return {name, type, elements, std::move(words), {}};
}

// A compute program of one work group of eight: `declarations` before
// main, then `body`, which reads the invocation's index as `lane` and
// stores its four words to o[lane * 4] up to o[lane * 4 + 3].
inline GeneratedProgram ComputeLanes(const std::vector<std::string>& declarations,
                                     const std::vector<std::string>& body,
                                     std::vector<Uniform> uniforms) {
    GeneratedProgram p;
    p.stage = FuzzStage::kCompute;
    p.uniforms = std::move(uniforms);
    std::vector<std::string> lines = {"#version 430", "layout(local_size_x = 8) in;",
                                      "layout(std430, binding = 0) buffer Out { uint o[]; };"};
    lines.insert(lines.end(), declarations.begin(), declarations.end());
    lines.push_back("void main() {");
    lines.push_back("  int lane = int(gl_LocalInvocationID.x);");
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("}");
    for (const std::string& l : lines) p.lines.push_back({Line::kPinned, l, 0, ""});
    return p;
}

// The compute program of ComputeLanes made a program of another stage: its
// interface line and the line that reads `lane` replaced.
inline GeneratedProgram OtherStageLanes(FuzzStage stage, const char* interface, const char* lane,
                                        const std::vector<std::string>& declarations,
                                        const std::vector<std::string>& body,
                                        std::vector<Uniform> uniforms) {
    GeneratedProgram p = ComputeLanes(declarations, body, std::move(uniforms));
    p.stage = stage;
    p.lines[1].text = interface;
    p.lines.erase(p.lines.begin() + 2);
    for (Line& l : p.lines)
        if (l.text == "  int lane = int(gl_LocalInvocationID.x);") l.text = lane;
    return p;
}

// A fragment program: `body` reads the pixel's index as `lane` (x + 2y of
// its position) and writes its four words to the vec4 `color` (as bits).
inline GeneratedProgram FragmentLanes(const std::vector<std::string>& declarations,
                                      const std::vector<std::string>& body,
                                      std::vector<Uniform> uniforms) {
    return OtherStageLanes(FuzzStage::kFragment, "layout(location = 0) out vec4 color;",
                           "  int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);",
                           declarations, body, std::move(uniforms));
}

// A vertex program: `body` reads the vertex's index as `lane` (attribute 0's
// x) and writes its four words to the position (as bits).
inline GeneratedProgram VertexLanes(const std::vector<std::string>& declarations,
                                    const std::vector<std::string>& body,
                                    std::vector<Uniform> uniforms) {
    return OtherStageLanes(FuzzStage::kVertex, "layout(location = 0) in ivec4 vertexLane;",
                           "  int lane = vertexLane.x;", declarations, body, std::move(uniforms));
}

using LaneWords = std::function<std::array<uint32_t, 4>(uint32_t lane)>;

// The invocation indexes a run's words belong to: the compute lanes or
// vertices, or each fragment channel's x + 2y.
std::vector<uint32_t> RunLanes(const GeneratedProgram& p, size_t invocations);

// Every form of the program on each family gives the expected words for
// each invocation.
void ExpectEveryForm(const std::string& name, const GeneratedProgram& p, const LaneWords& expected,
                     const std::vector<uint32_t>& families = {9, 10, 11, 12});

}  // namespace glsl_fuzz
