// The settings requests: CRTC, colour and plane settings written to the
// module's control files, and screen modes set through xrandr.
#pragma once

#include <microhttpd.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/webcfg/key_phrase.h"

namespace webcfg {

MHD_Result f_crtc(MHD_Connection* connection, const KeyPhrase& key);
MHD_Result f_color(MHD_Connection* connection, const KeyPhrase& key);
MHD_Result f_plane(MHD_Connection* connection, const KeyPhrase& key);
MHD_Result f_xrandr(MHD_Connection* connection, const KeyPhrase& key);

// Writes one colour file; 1 when a channel is outside 0 to 255 (nothing is
// written), else the result of the write (0 or 2).
int f_color_helper(long red, long green, long blue, const std::string& control_dir,
                   const std::string& display, const char* file);

// The request values of "/xr".
struct XrandrRequest {
    std::optional<std::string> displayName1, displayName2, position, pmode1, pmode2, pmode1Name,
        pmode2Name, primary;
};

// The xrandr command for a request against a listing: the arguments after
// "xrandr" (empty when there is no usable output) and the command text.
struct XrandrCommand {
    std::vector<std::string> args;
    std::string text;
};
XrandrCommand buildXrandrCommand(const XrandrRequest& request, const std::string& listing);

// The set page with its result text, form action and key.
std::string set_page(const std::string& result, const char* action,
                     const std::optional<std::string>& key);

}  // namespace webcfg
