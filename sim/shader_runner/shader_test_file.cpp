#include "sim/shader_runner/shader_test_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace shader_runner {

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The line without a '#' comment (the data sections' comments).
std::string WithoutComment(const std::string& line) {
    const size_t hash = line.find('#');
    return Trim(hash == std::string::npos ? line : line.substr(0, hash));
}

bool ParseNumber(const std::string& token, double* out) {
    if (token.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(token.c_str(), &end);
    return end != nullptr && *end == '\0';
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool IsComparison(const std::string& op) {
    return op == "<" || op == "<=" || op == "==" || op == "!=" || op == ">=" || op == ">";
}

// "1.10" -> 1.10, "3.0" -> 3.00: major plus minor hundredths, so that "1.2"
// and "1.20" compare equal.
bool ParseVersion(const std::string& token, double* out) {
    const size_t dot = token.find('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string major = token.substr(0, dot), minor = token.substr(dot + 1);
    for (char c : major + minor) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    if (minor.empty() || minor.size() > 2) return false;
    const int m = std::atoi(minor.c_str()) * (minor.size() == 1 ? 10 : 1);
    *out = std::atoi(major.c_str()) + m / 100.0;
    return true;
}

// One [require] line; false when it is not understood.
bool ParseRequirement(const std::string& line, Requirements* r) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return true;
    if (w[0] == "SIZE" && w.size() == 3) {
        r->width = std::atoi(w[1].c_str());
        r->height = std::atoi(w[2].c_str());
        return r->width > 0 && r->height > 0;
    }
    if (w[0] == "SSO" && w.size() == 2 && (w[1] == "ENABLED" || w[1] == "DISABLED")) {
        r->separateStages = w[1] == "ENABLED";
        return true;
    }
    if (w[0] == "rlimit" && w.size() == 2) {
        r->rlimit = std::strtoull(w[1].c_str(), nullptr, 0);
        return r->rlimit > 0;
    }
    // GL [CORE|COMPAT|ES] op version, GLSL [ES] op version.
    if (w[0] == "GL" || w[0] == "GLSL") {
        size_t i = 1;
        Requirements::Api api = Requirements::Api::kAny;
        if (i < w.size() && w[i] == "ES") {
            api = Requirements::Api::kEs;
            ++i;
        } else if (w[0] == "GL" && i < w.size() && w[i] == "CORE") {
            api = Requirements::Api::kCore;
            ++i;
        } else if (w[0] == "GL" && i < w.size() && w[i] == "COMPAT") {
            api = Requirements::Api::kCompatibility;
            ++i;
        }
        if (i + 2 != w.size() || !IsComparison(w[i])) return false;
        Comparison c{w[i], 0};
        if (!ParseVersion(w[i + 1], &c.value)) return false;
        if (w[0] == "GL") {
            r->hasGl = true;
            r->gl = c;
            if (api != Requirements::Api::kAny) r->api = api;
        } else {
            r->hasGlsl = true;
            r->glsl = c;
            r->glslEs = api == Requirements::Api::kEs;
            if (r->glslEs) r->api = Requirements::Api::kEs;
        }
        return true;
    }
    if (w.size() == 1 && w[0].rfind("GL_", 0) == 0) {
        r->extensions.push_back(w[0]);
        return true;
    }
    if (w.size() == 1 && w[0].rfind("!GL_", 0) == 0) {
        r->absentExtensions.push_back(w[0].substr(1));
        return true;
    }
    // GL_MAX_* op N, or INT GL_MAX_* op N: an integer limit either way.
    const size_t at = w.size() == 4 && w[0] == "INT" ? 1 : 0;
    if (w.size() == 3 + at && w[at].rfind("GL_", 0) == 0 && IsComparison(w[at + 1])) {
        Requirements::Limit limit{w[at], {w[at + 1], 0}};
        if (!ParseNumber(w[at + 2], &limit.comparison.value)) return false;
        r->limits.push_back(limit);
        return true;
    }
    return false;
}

// A shader section header, without its brackets; false when it names none.
bool ShaderSectionOf(const std::string& name, ShaderSection* s, bool* fromFile) {
    static const struct {
        const char* name;
        ShaderStage stage;
    } kStages[] = {
        {"vertex shader", ShaderStage::kVertex},
        {"tessellation control shader", ShaderStage::kTessControl},
        {"tessellation evaluation shader", ShaderStage::kTessEvaluation},
        {"geometry shader", ShaderStage::kGeometry},
        {"fragment shader", ShaderStage::kFragment},
        {"compute shader", ShaderStage::kCompute},
    };
    std::string base = name;
    *fromFile = false;
    if (base.size() > 5 && base.compare(base.size() - 5, 5, " file") == 0) {
        *fromFile = true;
        base.resize(base.size() - 5);
    }
    if (base == "vertex shader passthrough" && !*fromFile) {
        s->stage = ShaderStage::kVertex;
        s->passthrough = true;
        return true;
    }
    for (const auto& st : kStages) {
        if (base == st.name) {
            s->stage = st.stage;
            return true;
        }
    }
    return false;
}

bool ParseVertexColumns(const std::string& line, VertexData* data) {
    for (const std::string& word : Words(line)) {
        VertexColumn c;
        const size_t a = word.find('/');
        const size_t b = a == std::string::npos ? a : word.find('/', a + 1);
        if (b == std::string::npos || a == 0) return false;
        c.name = word.substr(0, a);
        c.type = word.substr(a + 1, b - a - 1);
        c.count = std::atoi(word.c_str() + b + 1);
        if (c.count < 1 || c.count > 4 || word.find('/', b + 1) != std::string::npos) return false;
        if (c.type != "float" && c.type != "int" && c.type != "uint") return false;
        data->columns.push_back(c);
    }
    return !data->columns.empty();
}

bool Kind(const std::vector<std::string>& t, std::initializer_list<const char*> words) {
    if (t.size() < words.size()) return false;
    size_t i = 0;
    for (const char* w : words) {
        if (t[i++] != w) return false;
    }
    return true;
}

// The numbers of tokens [from, end); false when one is not a number.
bool Numbers(const std::vector<std::string>& t, size_t from, std::vector<double>* out) {
    for (size_t i = from; i < t.size(); ++i) {
        double v = 0;
        if (!ParseNumber(t[i], &v)) return false;
        out->push_back(v);
    }
    return true;
}

// "[relative] probe [warn] (all|rect)? (rgb|rgba) ..."; false when it is not
// one.
bool ParseProbe(const std::vector<std::string>& t, Command* c) {
    size_t i = 0;
    ProbeSpec& p = c->probe;
    if (i < t.size() && t[i] == "relative") {
        p.relative = true;
        ++i;
    }
    if (i >= t.size() || t[i] != "probe") return false;
    ++i;
    if (i < t.size() && t[i] == "warn") {
        p.warn = true;
        ++i;
    }
    if (i < t.size() && (t[i] == "all" || t[i] == "rect")) {
        p.shape = t[i] == "all" ? ProbeSpec::Shape::kAll : ProbeSpec::Shape::kRect;
        ++i;
    }
    if (i >= t.size() || (t[i] != "rgb" && t[i] != "rgba")) return false;
    p.channels = t[i] == "rgb" ? 3 : 4;
    ++i;
    std::vector<double> n;
    if (!Numbers(t, i, &n)) return false;
    const size_t place = p.shape == ProbeSpec::Shape::kAll    ? 0
                         : p.shape == ProbeSpec::Shape::kRect ? 4
                                                              : 2;
    // An rgb probe may carry a fourth, unused value (written by some tests).
    if (n.size() != place + p.channels && !(p.channels == 3 && n.size() == place + 4)) {
        return false;
    }
    if (place >= 2) {
        p.x = n[0];
        p.y = n[1];
    }
    if (place == 4) {
        p.w = n[2];
        p.h = n[3];
    }
    for (int k = 0; k < p.channels; ++k) p.expected[k] = n[place + k];
    c->kind = CommandKind::kProbe;
    return true;
}

}  // namespace

bool Comparison::Holds(double actual) const {
    // Versions and limits are exact decimals: compare to a hundredth's part.
    const double e = 1e-6;
    if (op == "<") return actual < value - e;
    if (op == "<=") return actual <= value + e;
    if (op == "==") return std::fabs(actual - value) <= e;
    if (op == "!=") return std::fabs(actual - value) > e;
    if (op == ">=") return actual >= value - e;
    if (op == ">") return actual > value + e;
    return false;
}

std::vector<std::string> CommandTokens(const std::string& line) {
    std::string s = line;
    for (char& ch : s) {
        if (ch == '(' || ch == ')' || ch == ',') ch = ' ';
    }
    return Words(s);
}

Command ParseCommand(const std::string& line, int number) {
    Command c;
    c.line = number;
    c.text = line;
    const std::vector<std::string> t = CommandTokens(line);
    auto numbersFrom = [&](size_t from, size_t minimum, size_t maximum) {
        return Numbers(t, from, &c.numbers) && c.numbers.size() >= minimum &&
               c.numbers.size() <= maximum;
    };
    auto set = [&](CommandKind kind, bool ok) {
        c.kind = ok ? kind : CommandKind::kUnknown;
        return c;
    };
    if (t.empty()) return c;
    if (Kind(t, {"clear", "color"})) return set(CommandKind::kClearColor, numbersFrom(2, 4, 4));
    if (Kind(t, {"clear", "depth"})) return set(CommandKind::kClearDepth, numbersFrom(2, 1, 1));
    if (Kind(t, {"clear", "stencil"})) {
        return set(CommandKind::kClearStencil, numbersFrom(2, 1, 1));
    }
    if (t.size() == 1 && t[0] == "clear") return set(CommandKind::kClear, true);
    if (t[0] == "uniform" && t.size() >= 4) {
        c.words.assign(t.begin() + 1, t.end());
        return set(CommandKind::kUniform, true);
    }
    if (Kind(t, {"draw", "rect"})) {
        size_t i = 2;
        for (; i < t.size(); ++i) {
            if (t[i] == "ortho") {
                c.ortho = true;
            } else if (t[i] == "tex") {
                c.tex = true;
            } else if (t[i] == "patch") {
                c.patch = true;
            } else {
                break;
            }
        }
        const size_t count = c.tex ? 8 : 4;
        return set(CommandKind::kDrawRect, numbersFrom(i, count, count));
    }
    if (Kind(t, {"draw", "instanced", "rect"})) {
        size_t i = 3;
        for (; i < t.size(); ++i) {
            if (t[i] == "ortho") {
                c.ortho = true;
            } else if (t[i] == "patch") {
                c.patch = true;
            } else {
                break;
            }
        }
        return set(CommandKind::kDrawInstancedRect, numbersFrom(i, 5, 5) && c.numbers[0] >= 0);
    }
    if (Kind(t, {"draw", "arrays"})) {
        size_t i = 2;
        if (i < t.size() && t[i] == "instanced") {
            c.words.push_back("instanced");
            ++i;
        }
        if (i >= t.size()) return c;
        c.words.insert(c.words.begin(), t[i]);
        const bool instanced = c.words.size() == 2;
        return set(CommandKind::kDrawArrays,
                   numbersFrom(i + 1, instanced ? 3 : 2, instanced ? 3 : 2));
    }
    if (t[0] == "probe" || t[0] == "relative") {
        if (Kind(t, {"probe", "ssbo"})) {
            c.words.assign(t.begin() + 2, t.end());
            return set(CommandKind::kProbeSsbo, true);
        }
        return set(CommandKind::kProbe, ParseProbe(t, &c));
    }
    if (t[0] == "ortho")
        return set(CommandKind::kOrtho,
                   numbersFrom(1, 0, 6) && c.numbers.size() % 2 == 0 && c.numbers.size() != 2);
    if (t[0] == "frustum") return set(CommandKind::kFrustum, numbersFrom(1, 6, 6));
    if ((t[0] == "enable" || t[0] == "disable") && t.size() == 2) {
        c.words.push_back(t[1]);
        return set(t[0] == "enable" ? CommandKind::kEnable : CommandKind::kDisable, true);
    }
    if (Kind(t, {"blend", "func"}) && (t.size() == 4 || t.size() == 6)) {
        c.words.assign(t.begin() + 2, t.end());
        return set(CommandKind::kBlendFunc, true);
    }
    if (Kind(t, {"blend", "equation"}) && t.size() == 3) {
        c.words.push_back(t[2]);
        return set(CommandKind::kBlendEquation, true);
    }
    if (t[0] == "depthfunc" && t.size() == 2) {
        c.words.push_back(t[1]);
        return set(CommandKind::kDepthFunc, true);
    }
    if (Kind(t, {"shade", "model"}) && t.size() == 3) {
        c.words.push_back(t[2]);
        return set(CommandKind::kShadeModel, t[2] == "smooth" || t[2] == "flat");
    }
    if (Kind(t, {"clip", "plane"})) {
        return set(CommandKind::kClipPlane,
                   numbersFrom(2, 5, 5) && c.numbers[0] >= 0 && c.numbers[0] < 8);
    }
    if (t[0] == "hint" && t.size() == 3) {
        c.words.assign(t.begin() + 1, t.end());
        return set(CommandKind::kHint, true);
    }
    if (t[0] == "color") return set(CommandKind::kColor, numbersFrom(1, 4, 4));
    if (Kind(t, {"link", "error"}) && t.size() == 2) return set(CommandKind::kLinkError, true);
    if (Kind(t, {"link", "success"}) && t.size() == 2) return set(CommandKind::kLinkSuccess, true);
    if (t[0] == "compute") return set(CommandKind::kCompute, numbersFrom(1, 3, 3));
    if (t[0] == "tolerance") {
        return set(CommandKind::kTolerance, numbersFrom(1, 1, 4) &&
                                                (c.numbers.size() == 1 || c.numbers.size() == 4));
    }
    if (Kind(t, {"patch", "parameter", "vertices"})) {
        return set(CommandKind::kPatchVertices, numbersFrom(3, 1, 1));
    }
    if (Kind(t, {"patch", "parameter", "default", "level", "outer"})) {
        return set(CommandKind::kPatchDefaultOuter, numbersFrom(5, 4, 4));
    }
    if (Kind(t, {"patch", "parameter", "default", "level", "inner"})) {
        return set(CommandKind::kPatchDefaultInner, numbersFrom(5, 2, 2));
    }
    if (t[0] == "newlist" && t.size() == 2) {
        c.words.push_back(t[1]);
        return set(CommandKind::kNewList,
                   t[1] == "GL_COMPILE" || t[1] == "GL_COMPILE_AND_EXECUTE");
    }
    if (t.size() == 1 && t[0] == "endlist") return set(CommandKind::kEndList, true);
    if (t.size() == 1 && t[0] == "calllist") return set(CommandKind::kCallList, true);
    if (t.size() == 1 && t[0] == "deletelist") return set(CommandKind::kDeleteList, true);
    struct Rest {
        const char* word;
        CommandKind kind;
    };
    for (const Rest& r :
         {Rest{"texture", CommandKind::kTexture}, Rest{"texparameter", CommandKind::kTexParameter},
          Rest{"ssbo", CommandKind::kSsbo}, Rest{"fb", CommandKind::kFb}}) {
        if (t[0] == r.word) {
            c.words.assign(t.begin() + 1, t.end());
            return set(r.kind, true);
        }
    }
    return c;
}

ShaderTestFile ParseShaderTest(const std::string& text, const FileReader& readFile) {
    ShaderTestFile file;
    enum class In { kNothing, kRequire, kShader, kShaderFile, kVertexData, kTest };
    In in = In::kNothing;
    bool inBlockComment = false, sawSection = false;
    auto fail = [&](int number, const std::string& what) {
        if (file.error.empty()) file.error = "line " + std::to_string(number) + ": " + what;
    };
    std::istringstream lines(text);
    std::string raw;
    for (int number = 1; std::getline(lines, raw); ++number) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string trimmed = Trim(raw);
        if (!inBlockComment && trimmed.size() > 2 && trimmed.front() == '[' &&
            trimmed.back() == ']') {
            const std::string name = trimmed.substr(1, trimmed.size() - 2);
            sawSection = true;
            ShaderSection shader;
            bool fromFile = false;
            shader.line = number;
            if (name == "require") {
                in = In::kRequire;
            } else if (name == "vertex data") {
                in = In::kVertexData;
            } else if (name == "test") {
                in = In::kTest;
            } else if (ShaderSectionOf(name, &shader, &fromFile)) {
                file.shaders.push_back(shader);
                in = fromFile ? In::kShaderFile : In::kShader;
            } else {
                fail(number, "unknown section [" + name + "]");
                in = In::kNothing;
            }
            continue;
        }
        if (in == In::kShader) {
            file.shaders.back().source += raw + "\n";
            continue;
        }
        // The data sections take '#' comments and C block comments.
        std::string line = raw;
        if (inBlockComment) {
            const size_t end = line.find("*/");
            if (end == std::string::npos) continue;
            line = line.substr(end + 2);
            inBlockComment = false;
        }
        if (const size_t begin = line.find("/*"); begin != std::string::npos) {
            const size_t end = line.find("*/", begin + 2);
            if (end == std::string::npos) {
                inBlockComment = true;
                line.resize(begin);
            } else {
                line.erase(begin, end + 2 - begin);
            }
        }
        line = WithoutComment(line);
        if (line.empty()) continue;
        switch (in) {
            case In::kNothing:
                // A file may open with a note before its first section.
                if (sawSection) fail(number, "text outside a section");
                break;
            case In::kRequire:
                if (!ParseRequirement(line, &file.requirements)) {
                    fail(number, "requirement not understood: " + line);
                }
                break;
            case In::kShaderFile: {
                std::string source;
                if (!readFile || !readFile(line, &source)) {
                    fail(number, "cannot read shader file " + line);
                } else {
                    file.shaders.back().source += source;
                }
                in = In::kNothing;
                break;
            }
            case In::kVertexData: {
                VertexData& data = file.vertexData;
                if (data.columns.empty()) {
                    if (!ParseVertexColumns(line, &data)) {
                        fail(number, "vertex data header not understood: " + line);
                    }
                    break;
                }
                size_t width = 0;
                for (const VertexColumn& col : data.columns) width += col.count;
                std::vector<std::string> row = Words(line);
                double ignored = 0;
                bool numeric = row.size() == width;
                for (const std::string& v : row) numeric = numeric && ParseNumber(v, &ignored);
                if (!numeric) {
                    fail(number, "vertex data row does not match its header: " + line);
                } else {
                    data.rows.push_back(std::move(row));
                }
                break;
            }
            case In::kTest:
                file.commands.push_back(ParseCommand(line, number));
                break;
            case In::kShader:
                break;
        }
    }
    return file;
}

}  // namespace shader_runner
