// Helpers of the front end's tests: sessions per API and token capture.
#pragma once

#include <string>
#include <vector>

#include "sim/glsl/glsl_session.h"

// Extensions a family-12 desktop context offers to every stage table.
std::set<std::string> DesktopExtensions();

struct CapturedToken {
    int code;
    std::string text;
    int32_t location;
};

// Preprocesses and scans `source` as one string; the tokens the parser would see.
std::vector<CapturedToken> ScanTokens(GlslSession& session, const std::string& source,
                                      int32_t stage, std::string* log = nullptr);

// Counts the lines of `log` that contain `text`.
int CountLines(const std::string& log, const std::string& text);
