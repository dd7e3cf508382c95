// Helpers of the back-end pass tests: a compiled stage's tree and the
// symbol references found in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/program/stage_link_tables.h"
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

inline constexpr int32_t kVertexBit = 1, kGeometryBit = 8, kFragmentBit = 16;

inline VariableDescriptor Float(int32_t vectorSize = 4, int32_t rows = 1, int32_t elements = 1) {
    VariableDescriptor d;
    d.componentType = kTypeFloat;
    d.vectorSize = vectorSize;
    d.rows = rows;
    d.elementCount = elements;
    d.isArray = elements > 1;
    return d;
}

struct Stage : StageLinkTables {
    std::unique_ptr<RegisterManager> manager;

    explicit Stage(int32_t stage, int32_t mask = kVertexBit | kFragmentBit, int32_t version = 5)
        : StageLinkTables(mask, version) {
        Make(stage);
    }
    void Make(int32_t stage) {
        manager.reset(RegisterManager::Create(stage, setup));
        ASSERT_NE(manager, nullptr);
    }
    RegisterManager& m() { return *manager; }
    uint32_t Attribute(const std::string& name, const VariableDescriptor& d) {
        uint32_t n = 0;
        EXPECT_EQ(m().RegisterAttribute(name, d, &n), 0);
        return n;
    }
    uint32_t Varying(const std::string& name, const VariableDescriptor& d, int32_t qualifier,
                     bool output) {
        uint32_t n = 0;
        EXPECT_EQ(m().RegisterStageVariable(name, d, qualifier, output, 0, &n), 0) << name;
        return n;
    }
};
