#include "tools/webcfg/module_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace webcfg {

std::string getLineFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

int fileWriteSingleLine(const std::string& path, const std::optional<std::string>& text) {
    if (!text) return 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 2;
    const char* p = text->data();
    size_t left = text->size();
    int result = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = 2;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && result == 0 && errno != EINTR) result = 2;
    return result;
}

bool isControlEntry(const std::string& control_dir, const std::optional<std::string>& name,
                    std::initializer_list<std::string_view> prefixes) {
    if (!name || name->empty() || *name == "." || *name == "..") return false;
    if (name->find('/') != std::string::npos || name->find('\0') != std::string::npos) return false;
    bool prefixed = false;
    for (std::string_view p : prefixes) prefixed = prefixed || name->starts_with(p);
    if (!prefixed) return false;
    struct stat st {};
    if (::lstat((control_dir + "/" + *name).c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

bool isWritableValue(std::string_view value) {
    if (value.size() > 255) return false;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) return false;
    }
    return true;
}

}  // namespace webcfg
