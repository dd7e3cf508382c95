// The xrandr tool: its screen listing and mode-setting runs, always spawned
// with an argument vector, never through a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace webcfg {

struct XrandrMode {
    std::string name;
    bool current = false;
};

struct XrandrOutput {
    std::string name;
    bool connected = false;
    std::vector<XrandrMode> modes;
};

// Outputs of an "xrandr -q" listing in its order, each with the modes on the
// lines that follow it.
std::vector<XrandrOutput> parseXrandrListing(const std::string& listing);

enum class XrandrStatus { kOk, kNotFound, kFailed };

// Runs "xrandr -q" and reads its output through a pipe.
XrandrStatus readXrandrListing(std::string& listing);

// Runs xrandr with the given arguments; true when it ran and ended with 0.
bool runXrandr(const std::vector<std::string>& args);

// The main page's xrandr texts: the entries of the port list (beginning with
// a line end) and the mode options of the first two connected outputs.
struct XrandrPageTexts {
    std::string ports;
    std::string modes1;
    std::string modes2;
};
XrandrPageTexts queryXrandr();

// Builds the page texts from a listing (or from its absence).
XrandrPageTexts xrandrPageTexts(XrandrStatus status, const std::string& listing);

}  // namespace webcfg
