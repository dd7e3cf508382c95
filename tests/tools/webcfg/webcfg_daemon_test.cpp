// The display_webcfg daemon as a user meets it: started as a program in
// private namespaces with a fixture module folder, asked over loopback.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/tools/webcfg/daemon_harness.h"
#include "tests/tools/webcfg/xrandr_listing_fixture.h"

namespace fs = std::filesystem;

namespace webcfg_test {
namespace {

const char* kZelk = "/sys/module/zelk";
const char* kCtl = "/sys/module/zelk/control";

// The display entries in the order the folder gives them.
std::vector<std::string> displayOrder() {
    std::vector<std::string> names;
    DIR* d = opendir(kCtl);
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.starts_with("VGA") || n.starts_with("HDMI")) names.push_back(n);
    }
    closedir(d);
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class WebcfgDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string err = enterPrivateNamespaces();
        ASSERT_EQ(err, "");
    }
    // Starts with the module and the fake xrandr listing several outputs.
    void startWith(const std::vector<std::string>& args) {
        makeModule();
        installFakeXrandr(kMultiListing);
        ASSERT_TRUE(daemon_.start(args, "", "/tmp/fakebin")) << daemon_.output();
    }
    void TearDown() override {
        if (daemon_.running()) {
            EXPECT_EQ(daemon_.stop(SIGTERM), 15) << daemon_.errors();
        }
    }
    Daemon daemon_;
};

TEST_F(WebcfgDaemon, KeyMustMatchExactly) {
    startWith({"Open Sesame"});
    const Reply ok = httpGet("/main?key=Open+Sesame");
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(contains(ok.body, "<title>ZELKGUI</title>"));
    const std::string invalid = "<HTML><p>Invalid key</p>\n<a href='/default'>Return</a></HTML>";
    for (const char* target : {"/main?key=Open+Sesamf", "/main?key=open+Sesame",
                               "/main?key=Open+Sesame+", "/main", "/main?key=Open+Sesame%00"}) {
        const Reply r = httpGet(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.body, invalid) << target;
    }
    // Every settings request checks the key before it writes.
    for (const char* path : {"/crtc", "/color", "/plane", "/xr"})
        EXPECT_EQ(httpGet(std::string(path) + "?key=x&crtc_hidden=crtc0&radio_display=VGA-1"
                                              "&sliderBrightR=1&displayName1=HDMI-1")
                      .body,
                  invalid)
            << path;
    EXPECT_EQ(readFile(std::string(kCtl) + "/crtc0/fb_blend_ovl"), "0x1\n");
    EXPECT_EQ(readFile(std::string(kCtl) + "/VGA-1/brightness"), "0x00FF8040\n");
    EXPECT_EQ(readFile(std::string(kCtl) + "/PlaneId1/ovlgamma_on"), "0\n");
    EXPECT_TRUE(fakeXrandrRuns().empty());
    // No header of the daemon's own.
    EXPECT_FALSE(contains(ok.headers, "Content-Type"));
    // The key is neither printed nor left in the process's arguments.
    EXPECT_FALSE(contains(daemon_.output() + daemon_.errors(), "Sesame"));
    EXPECT_FALSE(
        contains(readFile("/proc/" + std::to_string(daemon_.pid()) + "/cmdline"), "Sesame"));
}

TEST_F(WebcfgDaemon, OtherPathsGetTheKeyFormOrTheMainPage) {
    startWith({"k"});
    const std::string form =
        "<HTML><p>Secure key required. Please enter key phrase<p>\n"
        "<form method='GET' action='main'>\n<input type='text' name='key'/><br>\n"
        "<input type='submit' value='Submit'/>\n</form></HTML>";
    for (const char* t : {"/", "/default", "/default?key=k", "/mainx", "/etc/passwd",
                          "/browser_inc/../../etc/passwd", "/browser_inc/nothing.js"})
        EXPECT_EQ(httpGet(t).body, form) << t;
    daemon_.stop();

    Daemon open;
    ASSERT_TRUE(open.start({"--no-key"}, "", "/tmp/fakebin"));
    for (const char* t : {"/", "/default", "/main", "/anything?x=1"})
        EXPECT_TRUE(contains(httpGet(t).body, "<title>ZELKGUI</title>")) << t;
    EXPECT_EQ(open.stop(SIGINT), 2);
    EXPECT_TRUE(contains(open.output(),
                         "Daemon started. Open a browser to localhost:8888\n\nCleaning up and "
                         "exiting. (Caught signal 2)\n"))
        << open.output();
    EXPECT_FALSE(contains(open.output(), "Security warning"));
}

TEST_F(WebcfgDaemon, AssetsServedWithoutKeyAndNeverOutsideTheFolder) {
    makeModule();
    daemon_.workdir = makeWorkdir();
    const std::string wd = daemon_.workdir;
    writeFile(wd + "/main", "FILE NAMED MAIN");
    writeFile(wd + "/secret.txt", "SECRET");
    makeLink("../secret.txt", wd + "/browser_inc/leak.txt");
    makeLink("/etc", wd + "/browser_inc/etc");
    makeLink("jquery.js", wd + "/browser_inc/alias.js");
    ASSERT_TRUE(daemon_.start({"k"}));

    const std::string jquery = readFile(wd + "/browser_inc/jquery.js");
    ASSERT_GT(jquery.size(), 100000u);  // served in several 32 KiB blocks
    for (const char* t : {"/browser_inc/jquery.js", "/browser_inc/alias.js"}) {
        const Reply r = httpGet(t);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, jquery) << t;
    }
    // The page's pictures are JPEG files made at build time.
    for (const char* picture : {"logo3.jpg", "monitor1.jpg"}) {
        const Reply r = httpGet(std::string("/browser_inc/images/") + picture);
        EXPECT_EQ(r.status, 200) << picture;
        EXPECT_EQ(r.body.substr(0, 3), "\xFF\xD8\xFF") << picture;
        EXPECT_EQ(r.body, readFile(wd + "/browser_inc/images/" + picture)) << picture;
    }
    for (const char* t :
         {"/browser_inc/../secret.txt", "/browser_inc/%2e%2e/secret.txt", "/browser_inc/leak.txt",
          "/browser_inc/etc/passwd", "/browser_inc%5C..%5Csecret.txt",
          "/browser_inc/jquery.js%00.txt", "/main", "/secret.txt", "/etc/passwd"}) {
        const Reply r = httpGet(t);
        EXPECT_EQ(r.status, 200) << t;
        EXPECT_FALSE(contains(r.body, "SECRET")) << t;
        EXPECT_FALSE(contains(r.body, "root:")) << t;
        EXPECT_FALSE(contains(r.body, "FILE NAMED MAIN")) << t;
        EXPECT_FALSE(contains(r.body, "jQuery JavaScript Library")) << t;
    }
}

TEST_F(WebcfgDaemon, MainPageShowsModuleValuesAndOutputs) {
    startWith({"--no-key"});
    const std::string page = httpGet("/main").body;
    const std::vector<std::string> displays = displayOrder();
    ASSERT_EQ(displays.size(), 2u);
    for (const std::string& want : {
             std::string("<td id=\"product_name\">Pelo7 display &lt;module&gt;</td>"),
             std::string("<td id=\"zelk_version\">1.4.2</td>"),
             std::string("<td id=\"zelkgui_version\">2.0.3685</td>"),
             std::string("<td id=\"build_date\">2026-01-10</td>"),
             std::string("<td id=\"chipset\">P7-GT2</td>"),
             std::string("</table>\n<p>\n</div>"),
             std::string("colorArray['VGA-1']['sliderBrightR'] = 255.0;\n"
                         "colorArray['VGA-1']['sliderBrightG'] = 128.0;\n"
                         "colorArray['VGA-1']['sliderBrightB'] = 64.0;\n"),
             std::string("colorArray['VGA-1']['sliderGammaR'] = 1.0;\n"),
             std::string("colorArray['HDMI-1']['sliderBrightB'] = 3.0;\n"),
             std::string("planeArray[") + "",
             std::string("['global_sliderValueOverlayGammaR'] = 1.5;"),
             std::string("var portArray = new Array( //\n'HDMI-1', 'VGA-1', 'HDMI-2', 'DP-1', "
                         "'(disabled)'\n);"),
             std::string(
                 "<select name=\"pmode1\" id=\"cbo_pmode1\"><option "
                 "selected='true'>1920x1080</option>\n<option>1280x720</option>\n</select>"),
             std::string("<select name=\"pmode2\" id=\"cbo_pmode2\"><option>1024x768</option>\n"
                         "<option selected='true'>800x600</option>\n</select>"),
             "id='radio_display0' name='radio_display' value='" + displays[0] + "'  checked ",
             "id='radio_display1' name='radio_display' value='" + displays[1] + "'  onClick",
             std::string("<div class='openPanel'>\n<a href='#'>crtc0</a>"),
             std::string("<fieldset><legend>Framebuffer fb7</legend>\nwidth: 1920<br>\n"
                         "height: 1080<br>\n"),
             std::string("name='blend_ovl' value='1'  checked='yes' >"),
         })
        EXPECT_TRUE(contains(page, want)) << want;
    EXPECT_FALSE(contains(page, "1280x1024"));  // third connected output: no options
    EXPECT_FALSE(contains(page, "{{"));
}

TEST_F(WebcfgDaemon, MissingModuleAndMissingXrandr) {
    writeFile("/tmp/empty/.keep", "");
    daemon_.path_only = true;
    ASSERT_TRUE(daemon_.start({"--no-key"}, "", "/tmp/empty"));
    std::string page = httpGet("/main").body;
    EXPECT_TRUE(contains(page, "</table>\nUnable to find ZELK<p></div>"));
    EXPECT_TRUE(contains(page, "var colorArray = new Object(); //\n\nvar portArray"));
    EXPECT_TRUE(contains(page, "var planeArray = new Array(); //\n\n"));
    EXPECT_TRUE(contains(page, "<div id=\"general_crtcs\">\n</div>"));
    EXPECT_TRUE(contains(page, "<div class=\"radio_display_div\">\n</div>"));
    EXPECT_TRUE(contains(page, "new Array( //\n'(unknown)'\n);"));
    EXPECT_TRUE(contains(page, "id=\"cbo_pmode1\"></select>"));
    EXPECT_TRUE(contains(daemon_.output(), "xrandr not found\n"));
    EXPECT_TRUE(contains(httpGet("/xr?displayName1=screen").body,
                         "<div id=\"result_text\">Invalid displays</div>"));
    EXPECT_EQ(daemon_.stop(), 15);

    // The module without its control folder, and an xrandr that fails
    // (no X display): no parts, status "<p>", only '(disabled)' offered.
    writeFile(std::string(kZelk) + "/info/version", "1.0\n");
    Daemon d2;
    d2.workdir = daemon_.workdir;
    ASSERT_TRUE(d2.start({"--no-key"}));
    page = httpGet("/main").body;
    EXPECT_TRUE(contains(page, "</table>\n<p>\n</div>"));
    EXPECT_TRUE(contains(page, "<div id=\"general_crtcs\">\n</div>"));
    EXPECT_TRUE(contains(page, "new Array( //\n'(disabled)'\n);"));
    EXPECT_EQ(d2.stop(), 15);
}

TEST_F(WebcfgDaemon, ColorWritesAndMessages) {
    startWith({"k"});
    const std::string v = std::string(kCtl) + "/VGA-1/";
    Reply r = httpGet(
        "/color?key=k&radio_display=VGA-1&sliderBrightR=255&sliderBrightG=128&sliderBrightB=0"
        "&sliderContrastR=256&sliderContrastG=1&sliderContrastB=1"
        "&sliderGammaR=1.5&sliderGammaG=2.5&sliderGammaB=0");
    EXPECT_EQ(readFile(v + "brightness"), "0x00FF8000");
    EXPECT_EQ(readFile(v + "contrast"), "0x00808080\n");
    EXPECT_EQ(readFile(v + "gamma"), "0x00305000");
    EXPECT_TRUE(contains(r.body,
                         "<div id=\"result_text\">Unable to set contrast<br>\n"
                         "Color set complete<br>\n</div>"))
        << r.body;
    EXPECT_TRUE(contains(r.body, "<form method=\"GET\" action=\"main#color_correction\">"));
    EXPECT_TRUE(contains(r.body, "<input type=\"hidden\" name=\"key\" value=\"k\">"));
    EXPECT_TRUE(contains(r.body, "<title>Set page</title>"));

    struct Case {
        const char* query;
        const char* result;
    } cases[] = {
        {"radio_display=VGA-9", "Invalid display<br>"},
        {"radio_display=crtc0", "Invalid display<br>"},
        {"radio_display=..", "Invalid display<br>"},
        {"radio_display=VGA-1%2F..%2F..", "Invalid display<br>"},
        {"", "Invalid display<br>"},
        {"radio_display=VGA-1&sliderBrightR=nan&sliderBrightG=1&sliderBrightB=1"
         "&sliderGammaR=inf&sliderGammaG=1&sliderGammaB=1&sliderContrastR=-1",
         "Unable to set brightness<br>\nUnable to set contrast<br>\nUnable to set "
         "gamma<br>\nColor set complete<br>\n"},
    };
    for (const Case& c : cases) {
        r = httpGet(std::string("/color?key=k&") + c.query);
        EXPECT_TRUE(contains(r.body, std::string("<div id=\"result_text\">") + c.result + "</div>"))
            << c.query << "\n"
            << r.body.substr(r.body.find("result_text"), 300);
    }
    EXPECT_EQ(readFile(v + "brightness"), "0x00FF8000");
}

TEST_F(WebcfgDaemon, PlaneWritesEveryPlane) {
    startWith({"--no-key"});
    std::string q;
    for (const char* p : {"Sprite-A", "Sprite-B", "Sprite-C", "Sprite-D"}) {
        for (const char* f : {"ovlgamma_red", "ovlgamma_green", "ovlgamma_blue", "ovlbrightness",
                              "ovlcontrast", "ovlsaturation"}) {
            if (std::string(p) == "Sprite-B" && std::string(f) == "ovlsaturation") continue;
            const char* v = std::string(f) == "ovlcontrast" ? "1.25" : "2";
            if (std::string(p) == "Sprite-C" && std::string(f) == "ovlbrightness") v = "-1";
            q += std::string("&") + p + "_" + f + "=" + v;
        }
    }
    // The page sends the planes as a POST with the values in the query.
    const Reply r = httpRequest("POST", "/plane?" + q.substr(1));
    const std::string c = kCtl;
    EXPECT_EQ(readFile(c + "/PlaneId1/ovlcontrast"), "320");
    EXPECT_EQ(readFile(c + "/PlaneId1/ovlgamma_red"), "512");
    EXPECT_EQ(readFile(c + "/PlaneId2/ovlsaturation"), "0\n");
    EXPECT_EQ(readFile(c + "/PlaneId3/ovlbrightness"), "0\n");
    EXPECT_EQ(readFile(c + "/PlaneId4/ovlsaturation"), "512");
    for (const char* p : {"PlaneId1", "PlaneId2", "PlaneId3", "PlaneId4"})
        EXPECT_EQ(readFile(c + "/" + p + "/ovlgamma_on"), "1") << p;
    EXPECT_TRUE(contains(r.body,
                         "<div id=\"result_text\"><HTML><body>\n"
                         "<p>Unable to set Sprite-B_ovlsaturation</p>\n"
                         "<p>Unable to set Sprite-C_ovlbrightness</p>\n"
                         "Plane configuration complete.\n</div>"))
        << r.body;
    EXPECT_TRUE(contains(r.body, "action=\"main#general_planes\""));
}

TEST_F(WebcfgDaemon, CrtcWritesCheckBoxesAndEditedValues) {
    startWith({"--no-key"});
    const std::string c = std::string(kCtl) + "/crtc0/";
    Reply r =
        httpGet("/crtc?crtc_hidden=crtc0&palette_persistence=on&ovl_zorder=PlaneId2,PlaneId1");
    EXPECT_EQ(readFile(c + "fb_blend_ovl"), "0");
    EXPECT_EQ(readFile(c + "palette_persistence"), "1");
    EXPECT_EQ(readFile(c + "ovl_zorder"), "PlaneId2,PlaneId1");
    EXPECT_EQ(readFile(c + "DPMS"), "On\n");
    EXPECT_TRUE(contains(r.body, "<div id=\"result_text\">CRTC settings complete\n</div>"));
    EXPECT_TRUE(contains(r.body, "action=\"main#general_crtcs\""));

    r = httpGet("/crtc?crtc_hidden=crtc0&blend_ovl=&ovl_zorder=a%0Ab");
    EXPECT_EQ(readFile(c + "fb_blend_ovl"), "1");
    EXPECT_EQ(readFile(c + "palette_persistence"), "0");
    EXPECT_EQ(readFile(c + "ovl_zorder"), "PlaneId2,PlaneId1");  // a line end is refused
    EXPECT_EQ(httpGet("/crtc?crtc_hidden=crtc0&ovl_zorder=" + std::string(256, 'z')).status, 200);
    EXPECT_EQ(readFile(c + "ovl_zorder"), "PlaneId2,PlaneId1");

    // Names that are not CRTC entries write nothing.
    writeFile("/tmp/outside/fb_blend_ovl", "keep");
    makeLink("/tmp/outside", std::string(kCtl) + "/crtc5");
    for (const char* name : {"crtc5", "..%2F..%2F..%2Ftmp%2Foutside", "VGA-1", "crtc9"}) {
        r = httpGet(std::string("/crtc?blend_ovl=1&crtc_hidden=") + name);
        EXPECT_TRUE(contains(r.body, "CRTC settings complete\n")) << name;
    }
    EXPECT_EQ(readFile("/tmp/outside/fb_blend_ovl"), "keep");
    EXPECT_FALSE(fs::exists(std::string(kCtl) + "/VGA-1/fb_blend_ovl"));
    EXPECT_FALSE(fs::exists(std::string(kCtl) + "/crtc9"));
}

TEST_F(WebcfgDaemon, XrRunsOnlyListedOutputsAndModes) {
    startWith({"k"});
    Reply r = httpGet(
        "/xr?key=k&displayName1=HDMI-1&displayName2=VGA-1&pmode1Name=HDMI-1&pmode1=1920x1080"
        "&pmode2Name=VGA-1&cbo_xrandr_position=--left-of&radio_primary=1");
    std::vector<std::string> runs = fakeXrandrRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0],
              "[--output][HDMI-1][--mode][1920x1080][--primary][--left-of][VGA-1][--output]"
              "[VGA-1][--auto]");
    EXPECT_TRUE(contains(r.body,
                         "<div id=\"result_text\">xrandr --output HDMI-1 --mode "
                         "1920x1080  --primary --left-of VGA-1 --output VGA-1 --auto "
                         "</div>"))
        << r.body;
    EXPECT_TRUE(contains(r.body, "action=\"main#general_mode\""));

    writeFile("/tmp/xrandr_status", "3\n");
    r = httpGet(
        "/xr?key=k&displayName1=%28disabled%29&displayName2=VGA-1&pmode2Name=VGA-1"
        "&pmode2=800x600");
    runs = fakeXrandrRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], "[--output][VGA-1][--mode][800x600]");
    EXPECT_TRUE(contains(r.body,
                         "xrandr --output VGA-1 --mode 800x600 \n<p>Error executing "
                         "xrandr command\n</div>"))
        << r.body;

    for (const char* q : {"displayName1=HDMI-1%3Btouch%20%2Ftmp%2Fpwned",
                          "displayName1=%24%28touch%20%2Ftmp%2Fpwned%29",
                          "displayName1=HDMI-9&displayName2=%28unknown%29", ""}) {
        r = httpGet(std::string("/xr?key=k&") + q);
        EXPECT_TRUE(contains(r.body, "<div id=\"result_text\">Invalid displays</div>")) << q;
    }
    r = httpGet(
        "/xr?key=k&displayName1=HDMI-1&pmode1Name=HDMI-1&pmode1=1920x1080%3Bid"
        "&cbo_xrandr_position=%3Bid");
    runs = fakeXrandrRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2], "[--output][HDMI-1][--auto]");
    EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST_F(WebcfgDaemon, RealXrandrAgainstXvfb) {
    makeModule();
    Xvfb x;
    ASSERT_TRUE(x.start()) << readFile("/tmp/xvfb.log");
    ASSERT_TRUE(daemon_.start({"--no-key"}, "", "", x.display()));
    const std::string page = httpGet("/main").body;
    EXPECT_TRUE(contains(page, "new Array( //\n'screen', '(disabled)'\n);"))
        << page.substr(0, 3000);
    EXPECT_TRUE(contains(page, "id=\"cbo_pmode1\"><option selected='true'>1024x768</option>\n"));
    const Reply r = httpGet(
        "/xr?displayName1=screen&displayName2=%28disabled%29"
        "&pmode1Name=screen&pmode1=1024x768&pmode2Name=%28disabled%29");
    EXPECT_TRUE(contains(r.body,
                         "<div id=\"result_text\">xrandr --output screen --mode "
                         "1024x768 </div>"))
        << r.body;
    // A mode Xvfb does not list is not asked for; --auto is.
    const Reply r2 = httpGet("/xr?displayName1=screen&pmode1Name=screen&pmode1=640x480");
    EXPECT_TRUE(contains(r2.body, "xrandr --output screen --auto </div>")) << r2.body;
}

TEST_F(WebcfgDaemon, PromptAndUsage) {
    makeModule();
    ASSERT_TRUE(daemon_.start({}, "typed key\n"));
    EXPECT_TRUE(contains(httpGet("/main?key=typed+key").body, "<title>ZELKGUI</title>"));
    EXPECT_TRUE(contains(httpGet("/main?key=typed").body, "Invalid key"));
    EXPECT_TRUE(contains(daemon_.output(),
                         "Please enter a security key (or just press enter for no key)\n"
                         "Daemon started. Open a browser to localhost:8888\n"))
        << daemon_.output();
    EXPECT_EQ(daemon_.stop(SIGTERM), 15);

    Daemon empty;
    empty.workdir = daemon_.workdir;
    ASSERT_TRUE(empty.start({}, "\n"));
    EXPECT_TRUE(contains(httpGet("/main").body, "<title>ZELKGUI</title>"));
    EXPECT_TRUE(contains(empty.output(),
                         "Security warning:\n\tNo key provided. Any user can connect to the "
                         "daemon\n"));
    EXPECT_EQ(empty.stop(SIGTERM), 15);
    EXPECT_TRUE(contains(empty.output(), "\nCleaning up and exiting. (Caught signal 15)\n"));

    Daemon usage;
    usage.workdir = daemon_.workdir;
    EXPECT_FALSE(usage.start({"a", "b"}));
    EXPECT_EQ(usage.waitExit(), 0);
    EXPECT_EQ(usage.output(),
              "Only 1 argument expected. Syntax:\n  display_webcfg <optional key phrase>\n"
              "     or\n  display_webcfg --no-key\n");
}

TEST_F(WebcfgDaemon, PortInUseEndsWithStatusOne) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback8888();
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Not listening, so the harness's readiness probe is refused.
    Daemon d;
    EXPECT_FALSE(d.start({"--no-key"}));
    EXPECT_EQ(d.waitExit(), 1);
    EXPECT_EQ(d.output(), "Daemon started. Open a browser to localhost:8888\n");
    close(fd);
}

TEST_F(WebcfgDaemon, SecondConnectionServedWhileFirstIsOpen) {
    startWith({"--no-key"});
    // A first client that has sent only half a request holds its thread.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback8888();
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char half[] = "GET /main HTTP/1.1\r\nHost: local";
    ASSERT_EQ(send(fd, half, sizeof half - 1, 0), static_cast<ssize_t>(sizeof half - 1));
    EXPECT_TRUE(contains(httpGet("/main").body, "<title>ZELKGUI</title>"));
    EXPECT_EQ(httpGet("/browser_inc/indexfuncs.js").status, 200);
    close(fd);
}

TEST_F(WebcfgDaemon, ConnectionsAreLimited) {
    startWith({"--no-key"});
    sockaddr_in a = loopback8888();
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        idle.push_back(fd);
    }
    // With the server full, a further client is closed without an answer.
    EXPECT_EQ(httpGet("/main").status, 0);
    for (int fd : idle) close(fd);
    int status = 0;
    for (int i = 0; i < 100 && status == 0; ++i) {
        status = httpGet("/browser_inc/indexfuncs.js").status;
        if (status == 0) usleep(50000);
    }
    EXPECT_EQ(status, 200);
}

// The page in a real browser: values shown, a colour changed through the
// page's own form, the control file written.
TEST_F(WebcfgDaemon, BrowserChangesAColourThroughThePage) {
    makeModule();
    fs::remove_all(std::string(kCtl) + "/HDMI-1");
    installFakeXrandr(kMultiListing);
    ASSERT_TRUE(daemon_.start({"pass word"}, "", "/tmp/fakebin"));

    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        close(out_pipe[1]);
        setenv("NODE_PATH", "/usr/lib/node_modules:/usr/local/lib/node_modules", 1);
        setenv("HOME", "/tmp", 1);
        execlp("node", "node", WEBCFG_BROWSER_SCRIPT, "pass word", WEBCFG_SCREENSHOT,
               static_cast<char*>(nullptr));
        _exit(121);
    }
    close(out_pipe[1]);
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;) seen.append(buf, n);
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;

    EXPECT_TRUE(contains(seen, "\"chipset\":\"P7-GT2\"")) << seen;
    EXPECT_TRUE(contains(seen, "\"version\":\"2.0.3685\"")) << seen;
    EXPECT_TRUE(contains(seen, "\"colors\":[\"255\",\"128\",\"64\",\"1\"]")) << seen;
    EXPECT_TRUE(contains(seen, "\"hiddenKey\":\"pass word\"")) << seen;
    EXPECT_TRUE(contains(seen, "\"sliderBuilt\":true")) << seen;
    EXPECT_TRUE(contains(seen, "\"movedTo\":\"67\"")) << seen;
    EXPECT_TRUE(contains(seen, "/color?")) << seen;
    EXPECT_TRUE(contains(seen,
                         "\"returnUrl\":\"http://127.0.0.1:8888/main?key=pass+word"
                         "#color_correction\""))
        << seen;
    EXPECT_TRUE(contains(seen, "\"activeTab\":4")) << seen;
    EXPECT_TRUE(contains(seen, "\"shownAfter\":\"67\"")) << seen;
    EXPECT_TRUE(contains(seen, "\"result\":\"Color set complete\\n\"")) << seen;
    EXPECT_TRUE(contains(seen, "\"errors\":[]")) << seen;
    EXPECT_EQ(readFile(std::string(kCtl) + "/VGA-1/brightness"), "0x00FF8043");
    EXPECT_EQ(readFile(std::string(kCtl) + "/VGA-1/contrast"), "0x00808080");
    EXPECT_EQ(readFile(std::string(kCtl) + "/VGA-1/gamma"), "0x00202020");
}

}  // namespace
}  // namespace webcfg_test
