// The readable form of a GL call input, encoded into the bytes the session
// reads (gl_call_session.h describes both).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/fuzz/gl_calls/gl_call_session.h"

namespace gl_calls {
namespace {

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void Byte(uint32_t v) { out_->push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        Byte(v);
        Byte(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Bytes(const std::vector<uint8_t>& bytes) {
        out_->insert(out_->end(), bytes.begin(), bytes.end());
    }

  private:
    std::vector<uint8_t>* out_;
};

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ParseInteger(const std::string& text, int64_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != 0) {
        const unsigned long long u = std::strtoull(text.c_str(), &end, 0);
        if (end == text.c_str() || *end != 0) return false;
        *value = static_cast<int64_t>(u);
        return true;
    }
    *value = v;
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// A string argument's text: \n a newline, \s a space, \; a semicolon.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 's' ? ' ' : c;
    }
    return out;
}

// Splits at the semicolons that no backslash escapes.
std::vector<std::string> SplitStrings(const std::string& text) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i++, 2);
        } else if (text[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

// The bytes a pointer's contents argument stands for.
bool ContentsOf(const std::string& token, std::vector<uint8_t>* bytes) {
    const size_t colon = token.find(':');
    const std::string body = colon == std::string::npos ? "" : token.substr(colon + 1);
    if (StartsWith(token, "bytes:")) {
        if (body.size() % 2 != 0) return false;
        for (size_t i = 0; i < body.size(); i += 2)
            bytes->push_back(
                static_cast<uint8_t>(std::strtoul(body.substr(i, 2).c_str(), nullptr, 16)));
        return true;
    }
    if (StartsWith(token, "u32:") || StartsWith(token, "f32:")) {
        for (const std::string& word : Split(body, ',')) {
            uint32_t bits = 0;
            if (token[0] == 'f') {
                const float f = std::strtof(word.c_str(), nullptr);
                std::memcpy(&bits, &f, 4);
            } else {
                int64_t v = 0;
                if (!ParseInteger(word, &v)) return false;
                bits = static_cast<uint32_t>(v);
            }
            for (int k = 0; k < 4; ++k) bytes->push_back(static_cast<uint8_t>(bits >> (8 * k)));
        }
        return true;
    }
    if (StartsWith(token, "str:")) {
        const std::string text = Unescape(body);
        bytes->assign(text.begin(), text.end());
        bytes->push_back(0);
        return true;
    }
    return false;
}

void Buffer(Writer& w, const std::vector<uint8_t>& bytes) {
    w.U16(static_cast<uint32_t>(bytes.size()));
    w.Byte(1);
    w.U16(static_cast<uint32_t>(bytes.size()));
    w.Bytes(bytes);
}

std::string Integer(Writer& w, const std::string& token) {
    int64_t v = 0;
    if (StartsWith(token, "GL_")) {
        const int index = EnumIndex(token);
        if (index < 0) return "unknown enum " + token;
        w.Byte(0);
        w.U16(static_cast<uint32_t>(index));
    } else if (StartsWith(token, "name:") && ParseInteger(token.substr(5), &v)) {
        w.Byte(3);
        w.Byte(static_cast<uint32_t>(v));
    } else if (StartsWith(token, "never:") && ParseInteger(token.substr(6), &v)) {
        w.Byte(3);
        w.Byte(static_cast<uint32_t>(255 - v));
    } else if (StartsWith(token, "limit:") && ParseInteger(token.substr(6), &v)) {
        w.Byte(7);
        w.Byte(static_cast<uint32_t>(v));
    } else if (ParseInteger(token, &v)) {
        if (v >= -128 && v <= 127) {
            w.Byte(1);
            w.Byte(static_cast<uint32_t>(v));
        } else if (v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX)) {
            w.Byte(4);
            w.U32(static_cast<uint32_t>(v));
        } else {
            w.Byte(5);
            w.U64(static_cast<uint64_t>(v));
        }
    } else {
        return "not an integer: " + token;
    }
    return "";
}

std::string Float(Writer& w, const std::string& token, bool isDouble) {
    static const char* const kSpecial[] = {"nan", "inf", "-inf"};
    static const uint8_t kSpecialIndex[] = {6, 7, 8};
    for (size_t i = 0; i < 3; ++i)
        if (token == kSpecial[i]) {
            w.Byte(2);
            w.Byte(kSpecialIndex[i]);
            return "";
        }
    char* end = nullptr;
    const double d = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != 0) return "not a number: " + token;
    if (isDouble) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        w.Byte(3);
        w.U64(bits);
    } else {
        const float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        w.Byte(1);
        w.U32(bits);
    }
    return "";
}

std::string Pointer(Writer& w, const std::string& token) {
    std::vector<uint8_t> bytes;
    int64_t v = 0;
    if (token == "null") {
        w.Byte(0);
    } else if (StartsWith(token, "zeros:") && ParseInteger(token.substr(6), &v)) {
        w.Byte(1);
        w.U16(static_cast<uint32_t>(v));
        w.Byte(0);
    } else if (StartsWith(token, "offset:")) {
        w.Byte(2);
        return Integer(w, token.substr(7));
    } else if (StartsWith(token, "strs:")) {
        const std::vector<std::string> texts = SplitStrings(token.substr(5));
        w.Byte(3);
        w.Byte(static_cast<uint32_t>(texts.size()));
        for (const std::string& escaped : texts) {
            const std::string text = Unescape(escaped);
            Buffer(w, std::vector<uint8_t>(text.begin(), text.end()));
        }
    } else if (ContentsOf(token, &bytes)) {
        w.Byte(1);
        Buffer(w, bytes);
    } else {
        return "not a pointer: " + token;
    }
    return "";
}

}  // namespace

std::string EncodeCalls(std::string_view text, std::vector<uint8_t>* out) {
    out->clear();
    Writer w(out);
    std::istringstream lines{std::string(text)};
    std::string line;
    bool first = true;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // A comment starts with a '#' at the start of a line or after a space.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line.resize(i);
                break;
            }
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string token; words >> token;) tokens.push_back(token);
        if (tokens.empty()) continue;
        const std::string at = "line " + std::to_string(lineNumber) + ": ";
        if (tokens[0] == "context") {
            if (!first || tokens.size() != 2) return at + "context comes first, once";
            const std::string& kind = tokens[1];
            w.Byte(kind == "core" ? 1 : kind == "es" ? 2 : 0);
            first = false;
            continue;
        }
        if (first) w.Byte(0);
        first = false;
        const int index = CallIndex(tokens[0]);
        if (index < 0) return at + "no entry " + tokens[0];
        const CallInfo& call = Calls()[static_cast<size_t>(index)];
        const size_t arity = std::strlen(call.kinds);
        if (tokens.size() != arity + 1)
            return at + tokens[0] + " takes " + std::to_string(arity) + " arguments";
        w.U16(static_cast<uint32_t>(index));
        for (size_t i = 0; i < arity; ++i) {
            const std::string& token = tokens[i + 1];
            std::string error;
            switch (call.kinds[i]) {
                case 'f':
                    error = Float(w, token, false);
                    break;
                case 'd':
                    error = Float(w, token, true);
                    break;
                case 'c':
                case 'w':
                    error = Pointer(w, token);
                    break;
                case 'y': {
                    int64_t v = 0;
                    if (StartsWith(token, "sync:") && ParseInteger(token.substr(5), &v)) {
                        w.Byte(1);
                        w.Byte(static_cast<uint32_t>(v));
                    } else if (token == "null") {
                        w.Byte(0);
                        w.Byte(0);
                    } else if (StartsWith(token, "bogus:") && ParseInteger(token.substr(6), &v)) {
                        w.Byte(2);
                        w.Byte(static_cast<uint32_t>(v));
                    } else {
                        error = "not a sync: " + token;
                    }
                    break;
                }
                case 'x':
                    w.Byte(token == "null" ? 0 : 1);
                    break;
                default:
                    error = Integer(w, token);
                    break;
            }
            if (!error.empty()) return at + error;
        }
    }
    if (first) w.Byte(0);
    return "";
}

}  // namespace gl_calls
