// One entry of a back-end pass in a program log; a missing log takes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"

inline void ReportToLog(InfoLog* log, const char* category, const char* source, int32_t line,
                        const std::string& message) {
    if (log != nullptr) InfoLog::AppendEntry(log, category, source, line, message);
}
