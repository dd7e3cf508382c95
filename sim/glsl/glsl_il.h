// The back end of pelo7-glsl --il: runs the back-end passes of a compiled
// stage alone (no other stage linked) with the code generator and lists the
// IL it produced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/glsl/glsl_session.h"

struct GlslIlOutput {
    int32_t result = 0;  // the passes' status, 0 on success
    std::string log;     // program and verbose log text
    std::string listing;
};

struct KernelRecord;

// `session` holds the stage compiled by its last Compile call.
GlslIlOutput GenerateStageIl(GlslSession* session, int32_t stage);
// The same compile, keeping the stage's kernel record (its IL container
// included; null when nothing was made).
std::unique_ptr<KernelRecord> GenerateStageRecord(GlslSession* session, int32_t stage,
                                                  GlslIlOutput* out);
