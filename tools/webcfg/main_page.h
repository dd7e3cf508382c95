// The main page: driver information and the current settings of the module
// and of the X server's screens.
#pragma once

#include <microhttpd.h>

#include <string>

#include "tools/webcfg/key_phrase.h"

namespace webcfg {

MHD_Result f_main(MHD_Connection* connection, const KeyPhrase& key);

// The page text, built from the module folder `root` and the xrandr query.
std::string buildMainPage(const std::string& root);

// The panel of one CRTC entry (empty when its "current_mode" cannot be read).
std::string getCRTC(const std::string& control_dir, const std::string& crtc, int index);

// The framebuffer block of a CRTC's "framebuffer" link.
std::string fbHTML(const std::string& framebuffer_path);

// The script lines of one overlay plane entry.
std::string getPlaneSettings(const std::string& control_dir, const std::string& plane, int index);

// The display's choice button and its colour script lines.
std::string displayButton(const std::string& display, int index);
std::string displayColorLines(const std::string& control_dir, const std::string& display);

}  // namespace webcfg
