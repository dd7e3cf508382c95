#include "tests/tools/webcfg/fuzz/webcfg_parser_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "tools/webcfg/asset_files.h"
#include "tools/webcfg/dispatch.h"
#include "tools/webcfg/module_files.h"
#include "tools/webcfg/number_text.h"
#include "tools/webcfg/settings_requests.h"
#include "tools/webcfg/xrandr_tool.h"

namespace webcfg_fuzz {
namespace {

namespace fs = std::filesystem;

// A scratch folder of the process: a working folder whose browser_inc holds
// two assets, a link to a file outside it and a link to a folder outside
// it, and a control folder with a CRTC folder, a link to it and a file.
struct Scratch {
    std::string workdir, controlDir, assets;
    Scratch() {
        char folder[] = "/tmp/webcfg_parser_XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        const fs::path root(folder);
        fs::create_directories(root / "wd/browser_inc/sub");
        std::ofstream(root / "wd/browser_inc/page.js") << "1";
        std::ofstream(root / "wd/browser_inc/sub/style.css") << "2";
        std::ofstream(root / "wd/secret") << "3";
        fs::create_symlink("../secret", root / "wd/browser_inc/out.js");
        fs::create_symlink("..", root / "wd/browser_inc/up");
        fs::create_directories(root / "control/crtc0");
        fs::create_directory_symlink("crtc0", root / "control/crtc1");
        std::ofstream(root / "control/plane0") << "4";
        workdir = (root / "wd").string();
        controlDir = (root / "control").string();
        assets = fs::canonical(root / "wd/browser_inc").string() + "/";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!workdir.empty()) fs::remove_all(fs::path(workdir).parent_path(), ignored);
    }
};

// A field decoded as the daemon decodes the path and query values.
std::string Decoded(std::string field) {
    field.push_back('\0');
    const size_t n = webcfg::unescapeText(nullptr, nullptr, field.data());
    return field.substr(0, n);
}

std::optional<std::string> Value(const std::string& field) {
    if (field == "\x01") return std::nullopt;
    return Decoded(field);
}

std::string CheckAsset(const Scratch& scratch, const std::string& path) {
    if (path.find('\0') != std::string::npos) return "a decoded path holds a NUL";
    const std::optional<std::string> file = webcfg::resolveAsset(scratch.workdir, path);
    if (!file) return "";
    std::error_code error;
    const fs::path real = fs::canonical(*file, error);
    if (error) return "an asset that does not resolve: " + *file;
    if (real.string().rfind(scratch.assets, 0) != 0)
        return "an asset outside the asset folder: " + real.string();
    if (!fs::is_regular_file(real)) return "an asset that is not a regular file: " + real.string();
    return "";
}

// Every argument of the command is a fixed word or a name the listing
// gives: no other text of the request reaches xrandr.
std::string CheckXrandr(const webcfg::XrandrRequest& request, const std::string& listing) {
    const webcfg::XrandrCommand cmd = webcfg::buildXrandrCommand(request, listing);
    if (cmd.args.empty()) return cmd.text.empty() ? "" : "a command text without arguments";
    std::set<std::string> outputs;
    std::set<std::pair<std::string, std::string>> modes;
    for (const webcfg::XrandrOutput& out : webcfg::parseXrandrListing(listing)) {
        outputs.insert(out.name);
        for (const webcfg::XrandrMode& m : out.modes) modes.insert({out.name, m.name});
    }
    static const std::set<std::string> kWords = {"--output",  "--auto",  "--primary",
                                                 "--left-of", "--above", "--same-as"};
    if (cmd.args[0] != "--output") return "a command that does not begin with --output";
    std::string output;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string& a = cmd.args[i];
        if (a == "--output" || a == "--mode") {
            if (i + 1 == cmd.args.size()) return "a command that ends with " + a;
            const std::string& next = cmd.args[++i];
            if (a == "--output") {
                if (outputs.count(next) == 0) return "an output the listing does not name: " + next;
                output = next;
            } else if (modes.count({output, next}) == 0) {
                return "a mode the listing does not give output " + output + ": " + next;
            }
        } else if (kWords.count(a) == 0 && outputs.count(a) == 0) {
            return "an argument from the request: " + a;
        }
    }
    return "";
}

std::string CheckNumbers(const std::string& text, uint8_t scale) {
    const long index = webcfg::strtoindex(text, scale % 4);
    if (index < -1) return "a request number below -1";
    if (index >= 0 && scale % 4 <= 1) {
        // A decimal integer: the text holds its digits (an optional plus
        // and spaces in front, as the C library reads them).
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || v != index) return "a request number that is not its text's: " + text;
    }
    (void)webcfg::strtolong(text, 12345);
    if (webcfg::isWritableValue(text)) {
        if (text.size() > 255) return "a writable value longer than 255 bytes";
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return "a writable value with a control byte";
    }
    return "";
}

std::string CheckControlEntry(const Scratch& scratch, const std::optional<std::string>& name) {
    if (!webcfg::isControlEntry(scratch.controlDir, name, {"crtc", "plane"})) return "";
    if (!name || name->find('/') != std::string::npos || *name == "." || *name == "..")
        return "a control entry name with a path in it";
    struct stat st {};
    if (lstat((scratch.controlDir + "/" + *name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "a control entry that is not a folder: " + *name;
    return "";
}

}  // namespace

std::string RunParserInput(const uint8_t* data, size_t size) {
    // Made on the first input, removed at exit.
    static const Scratch scratch;
    if (scratch.workdir.empty()) return "no scratch folder";
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    fields.resize(std::max<size_t>(fields.size(), 12));
    std::string fault = CheckAsset(scratch, Decoded(fields[0]));
    if (!fault.empty()) return "asset: " + fault;
    webcfg::XrandrRequest r;
    std::optional<std::string>* const values[] = {&r.displayName1, &r.displayName2, &r.position,
                                                  &r.pmode1,       &r.pmode2,       &r.pmode1Name,
                                                  &r.pmode2Name,   &r.primary};
    for (size_t i = 0; i < std::size(values); ++i) *values[i] = Value(fields[1 + i]);
    if (!(fault = CheckXrandr(r, fields[9])).empty()) return "xrandr: " + fault;
    const uint8_t scale = fields[11].empty() ? 0 : static_cast<uint8_t>(fields[11][0]);
    if (!(fault = CheckNumbers(Decoded(fields[10]), scale)).empty()) return "number: " + fault;
    if (!(fault = CheckControlEntry(scratch, r.displayName1)).empty()) return "control: " + fault;
    return "";
}

}  // namespace webcfg_fuzz
