// A GLSL stage compiled without a GL context into its shader set object's
// kernel record, kept apart from the device tests' GL headers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ShaderSetObject;
struct KernelRecord;

class GlslStageCompile {
  public:
    GlslStageCompile();
    ~GlslStageCompile();
    GlslStageCompile(const GlslStageCompile&) = delete;
    GlslStageCompile& operator=(const GlslStageCompile&) = delete;

    // Compiles the source for the stage of a program of the stage mask,
    // which captures that many varyings; the back-end compile's record, or
    // null with the reason in log.
    KernelRecord* Compile(const std::string& source, int32_t stage, uint32_t stageMask,
                          uint32_t captures);
    // Whether the record's register manager captures the stage's outputs.
    static bool Captures(const KernelRecord* record);

    ShaderSetObject* set = nullptr;
    std::string log;
    // Built-in state uniform names the stage may read, with their built-in
    // indexes (added to the standard tables).
    std::map<std::string, int32_t> stateUniforms;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
