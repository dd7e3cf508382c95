// The link mode of pelo7-glsl: compiles one shader per input through the
// shader objects, links them as one program through the link driver and
// reports the logs a GL application would read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/glsl/glsl_session.h"

struct GlslLinkShader {
    int32_t stage;
    std::string source;
};

struct GlslLinkOutput {
    bool linked = false;
    std::vector<std::string> shaderLogs;  // each shader's info log, in input order
    std::string programLog;               // the program's info log
    std::string verboseLog;               // the program's verbose log
    std::string listing;                  // per linked stage, its IL, when asked for
};

struct ShaderContainer;

// Called for each linked stage with its IL container, after the stage's IL
// listing (what it appends to `listing` follows that listing).
using GlslStageVisit =
    std::function<void(int32_t stage, const ShaderContainer& container, std::string* listing)>;

// Whether the program's stages are a vertex and a fragment shader alone:
// the GL side then gives the vertex stage the hint that its position may go
// last in the output entry.
bool VertexAndFragmentOnly(const std::vector<GlslLinkShader>& shaders);

GlslLinkOutput LinkShaders(GlslSession* session, const std::vector<GlslLinkShader>& shaders,
                           bool listIl, const GlslStageVisit& visit = {});
