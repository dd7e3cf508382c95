#include "tools/webcfg/settings_requests.h"

#include <cstdio>

#include "tools/webcfg/html_text.h"
#include "tools/webcfg/http_response.h"
#include "tools/webcfg/module_files.h"
#include "tools/webcfg/number_text.h"
#include "tools/webcfg/page_template.h"
#include "tools/webcfg/settings_tables.h"
#include "tools/webcfg/xrandr_tool.h"

namespace webcfg {
namespace {

constexpr const char* kSetPage =
#include "tools/webcfg/set_page.inc"
    ;

MHD_Result answer(MHD_Connection* connection, const std::string& result, const char* action) {
    return helper_send_HTTP_response_and_free_malloc(
        set_page(result, action, requestValue(connection, "key")), connection);
}

const XrandrOutput* findOutput(const std::vector<XrandrOutput>& outputs,
                               const std::optional<std::string>& name) {
    if (!name || name->empty() || name->starts_with("(")) return nullptr;
    for (const XrandrOutput& out : outputs) {
        if (out.name == *name) return &out;
    }
    return nullptr;
}

bool listsMode(const XrandrOutput& out, const std::optional<std::string>& mode) {
    if (!mode) return false;
    for (const XrandrMode& m : out.modes) {
        if (m.name == *mode) return true;
    }
    return false;
}

// Appends the mode words of an output to the command.
void addModeWords(const XrandrOutput& out, const XrandrRequest& r, XrandrCommand& cmd) {
    const std::optional<std::string>* mode = nullptr;
    if (r.pmode1Name == out.name && listsMode(out, r.pmode1)) {
        mode = &r.pmode1;
    } else if (r.pmode2Name == out.name && listsMode(out, r.pmode2)) {
        mode = &r.pmode2;
    }
    if (mode) {
        cmd.text += " --mode " + **mode + " ";
        cmd.args.insert(cmd.args.end(), {"--mode", **mode});
    } else {
        cmd.text += " --auto ";
        cmd.args.push_back("--auto");
    }
}

}  // namespace

std::string set_page(const std::string& result, const char* action,
                     const std::optional<std::string>& key) {
    return fillTemplate(kSetPage, {result, action, html_escape(key.value_or(""))});
}

MHD_Result f_crtc(MHD_Connection* connection, const KeyPhrase& key) {
    if (!keyAccepted(connection, key)) return invalidKeyHTML(connection);
    const auto crtc = requestValue(connection, "crtc_hidden");
    if (isControlEntry(kControlDir, crtc, {"crtc"})) {
        const std::string entry = std::string(kControlDir) + "/" + *crtc + "/";
        for (const CrtcRow& row : crtcMap) {
            if (row.request == nullptr) continue;
            const auto value = requestValue(connection, row.request);
            if (row.kind == CrtcKind::kCheckBox) {
                fileWriteSingleLine(entry + row.file, std::string(value ? "1" : "0"));
            } else if (value && isWritableValue(*value)) {
                fileWriteSingleLine(entry + row.file, value);
            }
        }
    }
    return answer(connection, "CRTC settings complete\n", "main#general_crtcs");
}

int f_color_helper(long red, long green, long blue, const std::string& control_dir,
                   const std::string& display, const char* file) {
    for (long v : {red, green, blue}) {
        if (v < 0 || v > 255) return 1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x00%02X%02X%02X", static_cast<unsigned>(red),
                  static_cast<unsigned>(green), static_cast<unsigned>(blue));
    return fileWriteSingleLine(control_dir + "/" + display + "/" + file, std::string(text));
}

MHD_Result f_color(MHD_Connection* connection, const KeyPhrase& key) {
    if (!keyAccepted(connection, key)) return invalidKeyHTML(connection);
    const auto display = requestValue(connection, "radio_display");
    std::string result;
    if (!isControlEntry(kControlDir, display, {"VGA", "HDMI"})) {
        result = "Invalid display<br>";
    } else {
        for (const ColorRow& row : colorMap) {
            long v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = strtoindex(requestValue(connection, row.fields[c]), row.scale);
            if (f_color_helper(v[0], v[1], v[2], kControlDir, *display, row.file) > 0)
                result += std::string("Unable to set ") + row.label + "<br>\n";
        }
        result += "Color set complete<br>\n";
    }
    return answer(connection, result, "main#color_correction");
}

MHD_Result f_plane(MHD_Connection* connection, const KeyPhrase& key) {
    std::string result = "<HTML><body>\n";
    if (!keyAccepted(connection, key)) return invalidKeyHTML(connection);
    for (const PlaneRow& plane : planeTable) {
        const std::string entry = std::string(kControlDir) + "/" + plane.entry + "/";
        fileWriteSingleLine(entry + "ovlgamma_on", std::string("1"));
        for (const OvlRow& row : ovlMap) {
            const std::string name = std::string(plane.prefix) + "_" + row.file;
            const long v = strtoindex(requestValue(connection, name.c_str()), 256);
            if (v < 0) {
                result += "<p>Unable to set " + name + "</p>\n";
            } else {
                fileWriteSingleLine(entry + row.file, std::to_string(v));
            }
        }
    }
    result += "Plane configuration complete.\n";
    return answer(connection, result, "main#general_planes");
}

XrandrCommand buildXrandrCommand(const XrandrRequest& r, const std::string& listing) {
    const std::vector<XrandrOutput> outputs = parseXrandrListing(listing);
    const XrandrOutput* first = findOutput(outputs, r.displayName1);
    const XrandrOutput* second = findOutput(outputs, r.displayName2);
    if (first == nullptr) std::swap(first, second);
    XrandrCommand cmd;
    if (first == nullptr) return cmd;
    cmd.text = "xrandr --output " + first->name;
    cmd.args = {"--output", first->name};
    addModeWords(*first, r, cmd);
    if (second != nullptr) {
        if (r.primary && r.primary->starts_with("1")) {
            cmd.text += " --primary ";
            cmd.args.push_back("--primary");
        }
        if (r.position && (*r.position == "--left-of" || *r.position == "--above" ||
                           *r.position == "--same-as")) {
            cmd.text += *r.position;
            cmd.args.push_back(*r.position);
        }
        cmd.text += " " + second->name + " --output " + second->name;
        cmd.args.insert(cmd.args.end(), {second->name, "--output", second->name});
        addModeWords(*second, r, cmd);
        if (r.primary && r.primary->starts_with("2")) {
            cmd.text += " --primary ";
            cmd.args.push_back("--primary");
        }
    }
    return cmd;
}

MHD_Result f_xrandr(MHD_Connection* connection, const KeyPhrase& key) {
    if (!keyAccepted(connection, key)) return invalidKeyHTML(connection);
    XrandrRequest r;
    r.displayName1 = requestValue(connection, "displayName1");
    r.displayName2 = requestValue(connection, "displayName2");
    r.position = requestValue(connection, "cbo_xrandr_position");
    r.pmode1 = requestValue(connection, "pmode1");
    r.pmode2 = requestValue(connection, "pmode2");
    r.pmode1Name = requestValue(connection, "pmode1Name");
    r.pmode2Name = requestValue(connection, "pmode2Name");
    r.primary = requestValue(connection, "radio_primary");
    std::string listing;
    if (readXrandrListing(listing) != XrandrStatus::kOk) listing.clear();
    const XrandrCommand cmd = buildXrandrCommand(r, listing);
    std::string result;
    if (cmd.args.empty()) {
        result = "Invalid displays";
    } else {
        result = html_escape(cmd.text);
        if (!runXrandr(cmd.args)) result += "\n<p>Error executing xrandr command\n";
    }
    return answer(connection, result, "main#general_mode");
}

}  // namespace webcfg
