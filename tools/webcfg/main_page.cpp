#include "tools/webcfg/main_page.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tools/webcfg/html_text.h"
#include "tools/webcfg/http_response.h"
#include "tools/webcfg/module_files.h"
#include "tools/webcfg/number_text.h"
#include "tools/webcfg/page_template.h"
#include "tools/webcfg/settings_tables.h"
#include "tools/webcfg/xrandr_tool.h"

namespace webcfg {
namespace {

constexpr const char* kPageIndex =
#include "tools/webcfg/page_index.inc"
    ;

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

unsigned long readNumber(const std::string& path) {
    const std::string line = getLineFromFile(path);
    return strtolong(line, 0);
}

std::vector<std::string> listEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

}  // namespace

std::string fbHTML(const std::string& framebuffer_path) {
    char target[256];
    const ssize_t n = ::readlink(framebuffer_path.c_str(), target, sizeof target - 1);
    if (n < 0) return {};
    target[n] = '\0';
    std::string name(target);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string out = "<fieldset><legend>Framebuffer " + html_escape(name) + "</legend>\n";
    for (const FbRow& row : fbMap) {
        out += std::string(row.label) + ": " +
               html_escape(getLineFromFile(framebuffer_path + "/" + row.file)) + "<br>\n";
    }
    out += "</fieldset>\n";
    return out;
}

std::string getCRTC(const std::string& control_dir, const std::string& crtc, int index) {
    const std::string entry = control_dir + "/" + crtc;
    const auto modes = readWholeFile(entry + "/current_mode");
    if (!modes) return {};
    const std::string name = html_escape(crtc);
    const std::string js_name = html_escape(js_escape(crtc));
    std::string out = std::string("<div class='") + (index == 0 ? "open" : "closed") +
                      "Panel'>\n<a href='#'>" + name + "</a>\n";
    out += "<table><tr><td valign='top'>\n<fieldset><legend>Current mode</legend>\n";
    std::istringstream lines(*modes);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) out += html_escape(line) + "<br>\n";
    }
    out += "</fieldset>\n";
    out += fbHTML(entry + "/framebuffer");
    out += "</td><td valign='top'>\n";
    out += "<form name='form_" + name + "' method='GET' action='crtc'>\n";
    out += "<input type='hidden' name='crtc_hidden' id='crtc_hidden' value='" + name + "'>\n";
    out += "<input type='hidden' name='key' id='crtc_key' class='hidden_key' value=''>\n";
    for (const CrtcRow& row : crtcMap) {
        const std::string file = entry + "/" + row.file;
        switch (row.kind) {
            case CrtcKind::kShown:
                out +=
                    format("%s: %s<br>\n", row.label, html_escape(getLineFromFile(file)).c_str());
                break;
            case CrtcKind::kCheckBox:
                out += format("<input type='checkbox' name='%s' value='1' %s>%s<br>\n", row.request,
                              readNumber(file) != 0 ? " checked='yes' " : "", row.label);
                break;
            case CrtcKind::kText:
                out += format("%s: <input type='text' name='%s' value='%s'><br>\n", row.label,
                              row.request, html_escape(getLineFromFile(file)).c_str());
                break;
            case CrtcKind::kEdited:
                out += format("<p>%s:<br>\n", row.label);
                out += format(
                    "<div id='%s_%s'></div>\n<input type='hidden' name='%s' "
                    "id='%s_config_hidden' value='%s'><p>\n",
                    name.c_str(), row.suffix, row.request, name.c_str(),
                    html_escape(getLineFromFile(file)).c_str());
                break;
        }
    }
    out += "<input type='button' value='Apply' onClick=\"crtcClick('form_" + js_name +
           "')\">\n</form>\n</td></tr></table>\n</div>\n";
    return out;
}

std::string getPlaneSettings(const std::string& control_dir, const std::string& plane, int index) {
    const std::string entry = control_dir + "/" + plane;
    std::string out = format("planeArray[%d] = new Object();\n", index);
    for (const OvlRow& row : ovlMap) {
        const unsigned long v = readNumber(entry + "/" + row.file);
        out += format("planeArray[%d]['%s'] = %.1f;\n", index, row.variable,
                      static_cast<double>(v) / 256.0);
    }
    return out;
}

std::string displayButton(const std::string& display, int index) {
    const std::string name = html_escape(display);
    return format(
        "<input type='radio' id='radio_display%d' name='radio_display' value='%s' %s "
        "onClick='setColors()'><label for='radio_display%d'>%s</label>\n",
        index, name.c_str(), index == 0 ? " checked " : "", index, name.c_str());
}

std::string displayColorLines(const std::string& control_dir, const std::string& display) {
    const std::string name = js_escape(display);
    std::string out = format("colorArray['%s'] = new Object();\n", name.c_str());
    for (const ColorRow& row : colorMap) {
        const unsigned long v = readNumber(control_dir + "/" + display + "/" + row.file);
        const unsigned long channel[3] = {(v >> 16) & 255, (v >> 8) & 255, v & 255};
        for (int c = 0; c < 3; ++c) {
            out += format("colorArray['%s']['%s'] = %.1f;\n", name.c_str(), row.fields[c],
                          static_cast<double>(channel[c]) / row.scale);
        }
    }
    return out;
}

std::string buildMainPage(const std::string& root) {
    const std::string description = getLineFromFile(root + "/info/description");
    const std::string version = getLineFromFile(root + "/info/version");
    const std::string builddate = getLineFromFile(root + "/info/builddate");
    const std::string chipset = getLineFromFile(root + "/info/chipset");

    std::string colors = "\n";
    std::string planes = "\n";
    std::string crtcs;
    std::string buttons;
    std::string status;
    if (version.empty()) {
        status = "Unable to find ZELK<p>";
    } else {
        const std::string control = root + "/control";
        int crtc_count = 0, display_count = 0, plane_count = 0;
        for (const std::string& name : listEntries(control)) {
            if (name.starts_with("crtc")) {
                crtcs += getCRTC(control, name, crtc_count++);
            } else if (name.starts_with("VGA") || name.starts_with("HDMI")) {
                buttons += displayButton(name, display_count++);
                colors += displayColorLines(control, name);
            } else if (name.starts_with("PlaneId")) {
                planes += getPlaneSettings(control, name, plane_count++);
            }
        }
        status = "<p>\n";
    }
    const XrandrPageTexts xr = queryXrandr();
    return fillTemplate(
        kPageIndex, {colors, xr.ports, planes, html_escape(description), html_escape(version), "2",
                     "0", "3685", html_escape(builddate), html_escape(chipset), status, crtcs,
                     xr.modes1, xr.modes2, buttons});
}

MHD_Result f_main(MHD_Connection* connection, const KeyPhrase& key) {
    if (!keyAccepted(connection, key)) return invalidKeyHTML(connection);
    return helper_send_HTTP_response_and_free_malloc(buildMainPage(kModuleRoot), connection);
}

}  // namespace webcfg
