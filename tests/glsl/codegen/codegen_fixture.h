// A code generator over a register manager whose inputs, outputs and
// uniforms the test places by hand, with the finished IL as a listing and
// run on the IL interpreter.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"
#include "tests/glsl/backend/back_end_test_support.h"

struct GeneratorStage {
    explicit GeneratorStage(int32_t stage = 4) : stage(stage, kVertexBit | kFragmentBit) {
        generator = ShaderCodeGenerator::Create(this->stage.manager.get(), &log, &log, stage);
    }
    ~GeneratorStage() {
        if (generator != nullptr) generator->DropReference();
    }
    RegisterManager& m() { return *stage.manager; }

    // A fragment input of `components` floats at register `slot`.
    CodegenValue Input(const std::string& name, uint32_t slot, int32_t components = 4,
                       int32_t type = kTypeFloat, int32_t rows = 1) {
        uint32_t n = 0;
        VariableDescriptor d = Float(components, rows);
        d.componentType = type;
        EXPECT_EQ(m().RegisterStageVariable(name, d, 4, false, 0, &n), 0);
        StageVariableRecord& r = m().inputs.back();
        for (int32_t e = 0; e < std::max(rows, 1); ++e)
            r.assignmentWords.push_back(AssignmentWord(slot + static_cast<uint32_t>(e), 0));
        return Value(n, type, rows >= 2 ? rows : components);
    }
    // A fragment output at location `location`.
    CodegenValue Output(uint32_t location, int32_t components = 4, int32_t type = kTypeFloat) {
        uint32_t n = 0;
        VariableDescriptor d = Float(components);
        d.componentType = type;
        EXPECT_EQ(m().RegisterFragmentOutput("o" + std::to_string(location), d, &n), 0);
        m().fragmentOutputs.back().location = static_cast<int32_t>(location);
        m().fragmentOutputs.back().kind = 5;  // a user output
        return Value(n, type, static_cast<uint32_t>(components));
    }
    // A local of the register manager (an IL temporary).
    CodegenValue Local(int32_t components = 4, int32_t type = kTypeFloat, int32_t rows = 1) {
        uint32_t n = 0;
        VariableDescriptor d = Float(components, rows);
        d.componentType = type;
        EXPECT_EQ(m().RegisterTemporary(d, &n), 0);
        return Value(n, type, rows >= 2 ? rows : components);
    }
    static CodegenValue Value(uint32_t id, int32_t type, uint32_t count) {
        return CodegenValue::Register(id, type, count);
    }

    void Begin() { ASSERT_EQ(generator->BeginShader(nullptr), 0); }
    // Finishes the shader and decodes its IL.
    void Finish() {
        handle = generator->FinishShader(0);
        ASSERT_NE(handle, nullptr);
        program = sim_il::DecodeContainer(*handle->container);
        ASSERT_EQ(program.error, "");
    }
    std::string Listing() const { return sim_il::FormatListing(program.instructions); }
    // Runs the finished IL; false with the interpreter's error.
    bool Run() {
        const bool ok = interpreter.Run(program.instructions);
        EXPECT_TRUE(ok) << interpreter.Error() << "\n" << Listing();
        return ok;
    }

    InfoLog log;
    Stage stage;
    ShaderCodeGenerator* generator = nullptr;
    ShaderContainerHandle* handle = nullptr;
    sim_il::DecodedProgram program;
    sim_il::Interpreter interpreter;
};

inline uint32_t Bits(float f) {
    return sim_il::AsWord(f);
}
