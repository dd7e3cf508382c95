#include "OpenGL/source/core/glsl/shader_source_replacement.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr size_t kPathBufferSize = 1024;

// An open descriptor closed on scope exit.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// One prefix of the path: an existing directory, or created as one.
bool EnsureDirectory(const char* prefix) {
    struct stat status;
    if (stat(prefix, &status) == 0) return S_ISDIR(status.st_mode);
    if (errno != ENOENT) return false;
    return mkdir(prefix, 0700) == 0 ||
           (errno == EEXIST && stat(prefix, &status) == 0 && S_ISDIR(status.st_mode));
}

// The replacement directory, opened when it is a real directory of the
// effective user that nobody else can write to; -1 otherwise.
int OpenPrivateDirectory(const char* path) {
    // Without its trailing slashes the last component is the directory
    // itself, so a link there is refused rather than followed.
    std::string name(path);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Appends one replacement file to `text`: false when it is missing,
// unusable or would pass a limit (the list ends there).
bool AppendFile(int directory, const char* name, size_t* total, std::string* text) {
    FileDescriptor file(openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return false;
    struct stat status;
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_uid != geteuid() && status.st_uid != 0) || status.st_size < 0) {
        return false;
    }
    const size_t length = static_cast<size_t>(status.st_size);
    if (length > kReplacementFileLimit || length > kReplacementTotalLimit - *total) return false;
    std::string bytes(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t got = read(file.get(), bytes.data() + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // a short read ends the list
        done += static_cast<size_t>(got);
    }
    *total += length;
    text->append(bytes.c_str());
    text->push_back('\n');
    return true;
}

}  // namespace

int MakeDirectories(char* out, size_t size, const char* path) {
    char* scratch = static_cast<char*>(std::calloc(size, 1));
    if (scratch == nullptr) return -1;
    bool good = false;
    for (size_t i = 0; i + 1 < size; ++i) {
        const char c = path[i];
        if ((c == '/' && i > 0) || c == '\0') {
            if (!EnsureDirectory(scratch)) break;
            if (c == '\0') {
                good = true;
                break;
            }
        }
        scratch[i] = c;
    }
    if (size > 0) {
        if (good) {
            std::strncpy(out, path, size - 1);
            out[size - 1] = '\0';
        } else {
            out[0] = '\0';
        }
    }
    std::free(scratch);
    return 0;
}

char* ReadShaderReplacement(uint32_t hash, const char* stage, const char* directory) {
    // A set-uid or otherwise privileged process never reads such files.
    if (getauxval(AT_SECURE) != 0) return nullptr;
    char path[kPathBufferSize];
    if (MakeDirectories(path, sizeof(path), directory) != 0 || path[0] == '\0') return nullptr;
    FileDescriptor dir(OpenPrivateDirectory(path));
    if (dir.get() < 0) return nullptr;
    try {
        std::string text;
        size_t total = 0;
        int files = 0;
        for (int n = 0;; ++n) {
            char name[kPathBufferSize];
            std::snprintf(name, sizeof(name), "ZIV_%s_%08x_%d.GLSL", stage, hash, n);
            if (!AppendFile(dir.get(), name, &total, &text)) break;
            ++files;
        }
        if (files == 0) return nullptr;
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
