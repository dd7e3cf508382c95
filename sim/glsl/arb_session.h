// A GL context on a simulated device for compiling ARB program texts
// outside an application, and the translation of a compiled program to IL:
// shared by pelo7-glsl --arb and the ARB fuzz target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dri/frame_buffer_configs.h"

class ArbProgram;
struct GLContext;
struct ScreenRecord;
class ShaderContainer;

// A current context on a device of core `family` (family 9's device for any
// other number) whose PCI tree lives in a fresh temporary folder; the
// destructor takes everything down in reverse order.
class SimArbContext {
  public:
    explicit SimArbContext(uint32_t family);
    ~SimArbContext();
    SimArbContext(const SimArbContext&) = delete;
    SimArbContext& operator=(const SimArbContext&) = delete;

    // Null when no context could be made.
    GLContext* Get() const { return context_; }

  private:
    std::string root_;
    int fd_ = -1;
    std::shared_ptr<ScreenRecord> screen_;
    FramebufferFormat format_{};
    GLContext* context_ = nullptr;
};

// Translates the compiled `program` with the context's current state into a
// new container (*container, which the caller destroys; it may be set even
// on failure). 0 when the IL was made, else the container's creation failure
// (1) or the translator's status.
uint32_t TranslateArbProgram(GLContext* context, ArbProgram* program, ShaderContainer** container);
