// The setting tables shared by the main page and the settings requests: the
// files of the module's control entries and how each is shown and set.
#pragma once

#include <array>

namespace webcfg {

inline constexpr const char* kModuleRoot = "/sys/module/zelk";
inline constexpr const char* kControlDir = "/sys/module/zelk/control";

// Overlay plane settings: control file and the page variable showing it.
struct OvlRow {
    const char* file;
    const char* variable;
};
inline constexpr std::array<OvlRow, 6> ovlMap{{
    {"ovlgamma_red", "global_sliderValueOverlayGammaR"},
    {"ovlgamma_green", "global_sliderValueOverlayGammaG"},
    {"ovlgamma_blue", "global_sliderValueOverlayGammaB"},
    {"ovlbrightness", "global_sliderValueOverlay2"},
    {"ovlcontrast", "global_sliderValueOverlay3"},
    {"ovlsaturation", "global_sliderValueOverlay4"},
}};

// Framebuffer information: file and label.
struct FbRow {
    const char* file;
    const char* label;
};
inline constexpr std::array<FbRow, 7> fbMap{{
    {"fb_width", "width"},
    {"fb_height", "height"},
    {"fb_depth", "depth"},
    {"fb_bpp", "bpp"},
    {"fb_pitch", "pitch"},
    {"fb_tiling", "tiling"},
    {"fb_pin_count", "pin count"},
}};

// How a CRTC setting is shown and set.
enum class CrtcKind {
    kShown = 1,     // shown only
    kCheckBox = 2,  // file holds a number, 0 off, else on
    kText = 3,      // a text field
    kEdited = 4,    // a hidden value the page script edits in its own element
};
struct CrtcRow {
    const char* label;
    const char* file;
    const char* request;  // nullptr: cannot be set
    const char* suffix;   // element suffix of kEdited rows
    CrtcKind kind;
};
inline constexpr std::array<CrtcRow, 4> crtcMap{{
    {"DPMS", "DPMS", nullptr, nullptr, CrtcKind::kShown},
    {"Framebuffer blend overlay", "fb_blend_ovl", "blend_ovl", nullptr, CrtcKind::kCheckBox},
    {"Palette Persistence", "palette_persistence", "palette_persistence", nullptr,
     CrtcKind::kCheckBox},
    {"Overlay plane z-order", "ovl_zorder", "ovl_zorder", "z", CrtcKind::kEdited},
}};

// Display colour settings: one 32-bit number per file, red in bits 16-23,
// green in 8-15, blue in 0-7; the page shows each channel divided by scale.
struct ColorRow {
    const char* label;
    const char* file;
    int scale;
    std::array<const char*, 3> fields;  // red, green, blue
};
inline constexpr std::array<ColorRow, 3> colorMap{{
    {"brightness", "brightness", 1, {"sliderBrightR", "sliderBrightG", "sliderBrightB"}},
    {"contrast", "contrast", 1, {"sliderContrastR", "sliderContrastG", "sliderContrastB"}},
    {"gamma", "gamma", 32, {"sliderGammaR", "sliderGammaG", "sliderGammaB"}},
}};

// The four overlay planes that the planes request writes, with the prefix of
// their request value names.
struct PlaneRow {
    const char* entry;
    const char* prefix;
};
inline constexpr std::array<PlaneRow, 4> planeTable{{
    {"PlaneId1", "Sprite-A"},
    {"PlaneId2", "Sprite-B"},
    {"PlaneId3", "Sprite-C"},
    {"PlaneId4", "Sprite-D"},
}};

}  // namespace webcfg
