// Helpers of the back-end pass tests: a compiled stage's tree and the
// symbol references found in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "sim/glsl/glsl_session.h"

// One compiled stage: its session owns the tree.
struct CompiledStage {
    std::unique_ptr<GlslSession> session;
    GlslNode* root = nullptr;
    std::string log;
};

// Compiles `source` for `stage` in a desktop compatibility context; the
// test fails when the shader does not compile.
CompiledStage CompileStage(const std::string& source, int32_t stage);

// Every symbol node of the tree (method calls and initializer lists aside),
// in walking order, optionally only those named `name`.
std::vector<GlslSymbolNode*> FindSymbols(GlslNode* root, const std::string& name = "");

// An info log that writes category and location, as the program log does.
InfoLog ProgramLog();
