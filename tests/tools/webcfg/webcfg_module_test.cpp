// The module files, the asset paths and the xrandr listing of the web daemon,
// on fixture trees made in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/tools/webcfg/xrandr_listing_fixture.h"
#include "tools/webcfg/asset_files.h"
#include "tools/webcfg/main_page.h"
#include "tools/webcfg/module_files.h"
#include "tools/webcfg/settings_requests.h"
#include "tools/webcfg/xrandr_tool.h"

namespace fs = std::filesystem;

namespace webcfg {
namespace {

class TempTree : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/webcfg_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& rel, const std::string& text) {
        const fs::path p = fs::path(root_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string read(const std::string& rel) {
        std::ifstream in(fs::path(root_) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string root_;
};

using WebcfgModule = TempTree;

TEST_F(WebcfgModule, ColorLinesSplitChannelsAndScale) {
    write("VGA-1/brightness", "0x00FF8040\n");
    write("VGA-1/contrast", "junk\n");
    write("VGA-1/gamma", "0x00FF8040\n");
    const std::string s = displayColorLines(root_, "VGA-1");
    EXPECT_EQ(s,
              "colorArray['VGA-1'] = new Object();\n"
              "colorArray['VGA-1']['sliderBrightR'] = 255.0;\n"
              "colorArray['VGA-1']['sliderBrightG'] = 128.0;\n"
              "colorArray['VGA-1']['sliderBrightB'] = 64.0;\n"
              "colorArray['VGA-1']['sliderContrastR'] = 0.0;\n"
              "colorArray['VGA-1']['sliderContrastG'] = 0.0;\n"
              "colorArray['VGA-1']['sliderContrastB'] = 0.0;\n"
              "colorArray['VGA-1']['sliderGammaR'] = 8.0;\n"
              "colorArray['VGA-1']['sliderGammaG'] = 4.0;\n"
              "colorArray['VGA-1']['sliderGammaB'] = 2.0;\n");
}

TEST_F(WebcfgModule, PlaneLinesDivideBy256) {
    write("PlaneId1/ovlgamma_red", "256\n");
    write("PlaneId1/ovlgamma_green", "384\n");
    write("PlaneId1/ovlcontrast", "0x100\n");
    const std::string s = getPlaneSettings(root_, "PlaneId1", 2);
    EXPECT_EQ(s,
              "planeArray[2] = new Object();\n"
              "planeArray[2]['global_sliderValueOverlayGammaR'] = 1.0;\n"
              "planeArray[2]['global_sliderValueOverlayGammaG'] = 1.5;\n"
              "planeArray[2]['global_sliderValueOverlayGammaB'] = 0.0;\n"
              "planeArray[2]['global_sliderValueOverlay2'] = 0.0;\n"
              "planeArray[2]['global_sliderValueOverlay3'] = 1.0;\n"
              "planeArray[2]['global_sliderValueOverlay4'] = 0.0;\n");
}

TEST_F(WebcfgModule, CrtcPanelShowsModesControlsAndFramebuffer) {
    write("fbs/fb3/fb_width", "1920\n");
    write("fbs/fb3/fb_pin_count", "2\n");
    write("control/crtc0/current_mode", "1920x1080@60\n\nHDMI-1\n");
    write("control/crtc0/DPMS", "On<b>\n");
    write("control/crtc0/fb_blend_ovl", "0x1\n");
    write("control/crtc0/palette_persistence", "0\n");
    write("control/crtc0/ovl_zorder", "PlaneId2,PlaneId1\n");
    fs::create_symlink("../../fbs/fb3", fs::path(root_) / "control/crtc0/framebuffer");
    write("control/crtc1/DPMS", "Off\n");

    const std::string p0 = getCRTC(root_ + "/control", "crtc0", 0);
    for (const char* want : {
             "<div class='openPanel'>",
             "<legend>Current mode</legend>\n1920x1080@60<br>\nHDMI-1<br>\n</fieldset>",
             "<fieldset><legend>Framebuffer fb3</legend>\nwidth: 1920<br>\nheight: <br>\n",
             "pin count: 2<br>\n",
             "<form name='form_crtc0' method='GET' action='crtc'>",
             "name='crtc_hidden' id='crtc_hidden' value='crtc0'",
             "DPMS: On&lt;b&gt;<br>\n",
             "<input type='checkbox' name='blend_ovl' value='1'  checked='yes' >"
             "Framebuffer blend overlay<br>\n",
             "<input type='checkbox' name='palette_persistence' value='1' >Palette "
             "Persistence<br>\n",
             "<p>Overlay plane z-order:<br>\n<div id='crtc0_z'></div>\n<input type='hidden' "
             "name='ovl_zorder' id='crtc0_config_hidden' value='PlaneId2,PlaneId1'><p>\n",
             "crtcClick('form_crtc0')",
         })
        EXPECT_NE(p0.find(want), std::string::npos) << want << "\n---\n" << p0;
    EXPECT_NE(getCRTC(root_ + "/control", "crtc0", 1).find("<div class='closedPanel'>"),
              std::string::npos);
    // Without "current_mode" there is no panel; without the link no block.
    EXPECT_EQ(getCRTC(root_ + "/control", "crtc1", 1), "");
    EXPECT_EQ(fbHTML(root_ + "/control/crtc1/framebuffer"), "");
}

TEST_F(WebcfgModule, DisplayButtonEscapesTheName) {
    EXPECT_EQ(displayButton("VGA-1", 0),
              "<input type='radio' id='radio_display0' name='radio_display' value='VGA-1'  "
              "checked  onClick='setColors()'><label for='radio_display0'>VGA-1</label>\n");
    const std::string b = displayButton("HDMI'><x", 1);
    EXPECT_NE(b.find("value='HDMI&#39;&gt;&lt;x'  onClick"), std::string::npos) << b;
    EXPECT_EQ(b.find("<x"), std::string::npos);
}

TEST_F(WebcfgModule, ControlEntriesMustBeRealFoldersOfTheRightKind) {
    write("control/VGA-1/brightness", "0\n");
    write("control/crtc0/DPMS", "On\n");
    write("control/HDMIfile", "x");
    fs::create_symlink("crtc0", fs::path(root_) / "control/crtc9");
    const std::string c = root_ + "/control";
    struct Case {
        std::optional<std::string> name;
        bool display_ok;
        bool crtc_ok;
    } cases[] = {
        {"VGA-1", true, false},     {"crtc0", false, true},       {"crtc9", false, false},
        {"HDMIfile", false, false}, {"VGA-2", false, false},      {"..", false, false},
        {"VGA-1/..", false, false}, {std::nullopt, false, false}, {"", false, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(isControlEntry(c, k.name, {"VGA", "HDMI"}), k.display_ok) << *k.name;
        EXPECT_EQ(isControlEntry(c, k.name, {"crtc"}), k.crtc_ok) << *k.name;
    }
}

TEST_F(WebcfgModule, WritesNeverCreateOrFollowLinks) {
    write("control/VGA-1/gamma", "old");
    write("outside", "keep");
    fs::create_symlink("../../outside", fs::path(root_) / "control/VGA-1/contrast");
    const std::string d = root_ + "/control/VGA-1/";
    EXPECT_EQ(fileWriteSingleLine(d + "gamma", std::string("0x00303030")), 0);
    EXPECT_EQ(read("control/VGA-1/gamma"), "0x00303030");
    EXPECT_EQ(fileWriteSingleLine(d + "gamma", std::nullopt), 0);
    EXPECT_EQ(read("control/VGA-1/gamma"), "0x00303030");
    EXPECT_EQ(fileWriteSingleLine(d + "contrast", std::string("0x00FFFFFF")), 2);
    EXPECT_EQ(read("outside"), "keep");
    EXPECT_EQ(fileWriteSingleLine(d + "brightness", std::string("1")), 2);
    EXPECT_FALSE(fs::exists(d + "brightness"));
    // A colour channel out of range writes nothing.
    EXPECT_EQ(f_color_helper(255, 128, 0, root_ + "/control", "VGA-1", "gamma"), 0);
    EXPECT_EQ(read("control/VGA-1/gamma"), "0x00FF8000");
    EXPECT_EQ(f_color_helper(256, 0, 0, root_ + "/control", "VGA-1", "gamma"), 1);
    EXPECT_EQ(f_color_helper(0, -1, 0, root_ + "/control", "VGA-1", "gamma"), 1);
    EXPECT_EQ(read("control/VGA-1/gamma"), "0x00FF8000");
}

TEST(WebcfgValues, WritableValuesArePrintableAndShort) {
    EXPECT_TRUE(isWritableValue("PlaneId1,PlaneId2"));
    EXPECT_TRUE(isWritableValue(std::string(255, 'a')));
    EXPECT_FALSE(isWritableValue(std::string(256, 'a')));
    EXPECT_FALSE(isWritableValue("a\nb"));
    EXPECT_FALSE(isWritableValue("a\rb"));
    EXPECT_FALSE(isWritableValue("a\tb"));
}

using WebcfgAssets = TempTree;

TEST_F(WebcfgAssets, OnlyRegularFilesInsideTheFolder) {
    write("browser_inc/jquery.js", "js");
    write("browser_inc/images/logo3.png", "png");
    write("secret.txt", "no");
    write("main", "no");
    fs::create_symlink("jquery.js", fs::path(root_) / "browser_inc/alias.js");
    fs::create_symlink("../secret.txt", fs::path(root_) / "browser_inc/leak.txt");
    fs::create_symlink("/etc", fs::path(root_) / "browser_inc/etc");
    const std::string base = fs::canonical(root_).string();
    struct Case {
        const char* url;
        const char* file;  // nullptr: not served
    } cases[] = {
        {"/browser_inc/jquery.js", "browser_inc/jquery.js"},
        {"/browser_inc/images/logo3.png", "browser_inc/images/logo3.png"},
        {"/browser_inc/alias.js", "browser_inc/jquery.js"},
        {"/browser_inc/leak.txt", nullptr},
        {"/browser_inc/etc/passwd", nullptr},
        {"/browser_inc/../secret.txt", nullptr},
        {"/browser_inc/images/../jquery.js", nullptr},
        {"/browser_inc\\..\\secret.txt", nullptr},
        {"/browser_inc/images\\logo3.png", nullptr},
        {"/browser_inc/images", nullptr},
        {"/browser_inc/", nullptr},
        {"/main", nullptr},
        {"/secret.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"browser_inc/jquery.js", "browser_inc/jquery.js"},
    };
    for (const Case& c : cases) {
        const auto got = resolveAsset(root_, c.url);
        if (c.file) {
            ASSERT_TRUE(got.has_value()) << c.url;
            EXPECT_EQ(*got, base + "/" + c.file) << c.url;
        } else {
            EXPECT_FALSE(got.has_value()) << c.url << " -> " << got.value_or("");
        }
    }
    EXPECT_FALSE(resolveAsset(root_, std::string_view("/browser_inc/jquery.js\0.x", 25)));
}

TEST(WebcfgXrandr, ListingGivesPortsAndModesOfTheFirstTwo) {
    const XrandrPageTexts t = xrandrPageTexts(XrandrStatus::kOk, webcfg_test::kMultiListing);
    EXPECT_EQ(t.ports, "\n'HDMI-1', 'VGA-1', 'HDMI-2', 'DP-1', '(disabled)'");
    EXPECT_EQ(t.modes1, "<option selected='true'>1920x1080</option>\n<option>1280x720</option>\n");
    EXPECT_EQ(t.modes2, "<option>1024x768</option>\n<option selected='true'>800x600</option>\n");
    EXPECT_EQ(xrandrPageTexts(XrandrStatus::kNotFound, "").ports, "\n'(unknown)'");
    EXPECT_EQ(xrandrPageTexts(XrandrStatus::kFailed, "").ports, "\n'(unknown)'");
    EXPECT_EQ(xrandrPageTexts(XrandrStatus::kOk, "").ports, "\n'(disabled)'");
}

struct XrCase {
    const char* what;
    XrandrRequest req;
    std::vector<std::string> args;  // empty: nothing is run
    std::string text;
};

TEST(WebcfgXrandr, CommandsUseOnlyListedNamesAndModes) {
    const XrCase cases[] = {
        {"two outputs",
         {"HDMI-1", "VGA-1", "--left-of", "1920x1080", std::nullopt, "HDMI-1", "VGA-1", "1"},
         {"--output", "HDMI-1", "--mode", "1920x1080", "--primary", "--left-of", "VGA-1",
          "--output", "VGA-1", "--auto"},
         "xrandr --output HDMI-1 --mode 1920x1080  --primary --left-of VGA-1 --output VGA-1 "
         "--auto "},
        {"second primary, second mode",
         {"HDMI-1", "VGA-1", "--above", "640x480", "800x600", "HDMI-1", "VGA-1", "2"},
         {"--output", "HDMI-1", "--auto", "--above", "VGA-1", "--output", "VGA-1", "--mode",
          "800x600", "--primary"},
         "xrandr --output HDMI-1 --auto --above VGA-1 --output VGA-1 --mode 800x600  --primary "},
        {"first disabled",
         {"(disabled)", "VGA-1", "--left-of", std::nullopt, std::nullopt, "(disabled)", "VGA-1",
          "1"},
         {"--output", "VGA-1", "--auto"},
         "xrandr --output VGA-1 --auto "},
        {"mode of another output",
         {"VGA-1", std::nullopt, std::nullopt, "1920x1080", std::nullopt, "VGA-1", std::nullopt,
          "1"},
         {"--output", "VGA-1", "--auto"},
         "xrandr --output VGA-1 --auto "},
        {"bad position dropped",
         {"HDMI-1", "VGA-1", "--left-of;reboot", std::nullopt, std::nullopt, "", "", "3"},
         {"--output", "HDMI-1", "--auto", "VGA-1", "--output", "VGA-1", "--auto"},
         "xrandr --output HDMI-1 --auto  VGA-1 --output VGA-1 --auto "},
        {"shell characters in a name",
         {"HDMI-1;touch /tmp/x", "$(id)", std::nullopt, std::nullopt, std::nullopt, "", "", ""},
         {},
         ""},
        {"shell characters in a mode",
         {"HDMI-1", std::nullopt, std::nullopt, "1920x1080;id", std::nullopt, "HDMI-1",
          std::nullopt, ""},
         {"--output", "HDMI-1", "--auto"},
         "xrandr --output HDMI-1 --auto "},
        {"unlisted and disconnected names",
         {"HDMI-9", "(unknown)", std::nullopt, std::nullopt, std::nullopt, "", "", ""},
         {},
         ""},
        {"a disconnected output is listed",
         {"DP-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", "", ""},
         {"--output", "DP-1", "--auto"},
         "xrandr --output DP-1 --auto "},
    };
    for (const XrCase& c : cases) {
        const XrandrCommand cmd = buildXrandrCommand(c.req, webcfg_test::kMultiListing);
        EXPECT_EQ(cmd.args, c.args) << c.what;
        EXPECT_EQ(cmd.text, c.text) << c.what;
    }
}

}  // namespace
}  // namespace webcfg
