// An "xrandr -q" listing with three connected outputs, the first two with
// their modes, and one disconnected output.
#pragma once

namespace webcfg_test {

inline constexpr const char* kMultiListing =
    "Screen 0: minimum 8 x 8, current 3840 x 1080, maximum 32767 x 32767\n"
    "HDMI-1 connected primary 1920x1080+0+0 (normal left inverted right x axis y axis) 510mm x "
    "290mm\n"
    "   1920x1080     60.00*+  50.00\n"
    "   1280x720      60.00\n"
    "DP-1 disconnected (normal left inverted right x axis y axis)\n"
    "VGA-1 connected 1024x768+1920+0 (normal left inverted right x axis y axis) 0mm x 0mm\n"
    "   1024x768      60.00 +\n"
    "   800x600       60.32*\n"
    "HDMI-2 connected 1280x1024+0+0 (normal left inverted right x axis y axis) 0mm x 0mm\n"
    "   1280x1024     60.02*+\n";

}  // namespace webcfg_test
