#include "tools/webcfg/asset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace webcfg {
namespace {

constexpr std::string_view kAssetDir = "browser_inc";
constexpr size_t kBlockSize = 32768;

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

std::optional<std::string> resolveAsset(const std::string& workdir, std::string_view url) {
    if (url.starts_with('/')) url.remove_prefix(1);
    if (!url.starts_with(std::string(kAssetDir) + "/")) return std::nullopt;
    if (url.find('\\') != std::string_view::npos || url.find('\0') != std::string_view::npos)
        return std::nullopt;
    for (size_t pos = 0; pos <= url.size();) {
        size_t end = url.find('/', pos);
        if (end == std::string_view::npos) end = url.size();
        if (url.substr(pos, end - pos) == "..") return std::nullopt;
        pos = end + 1;
    }
    const auto base = realPath(workdir + "/" + std::string(kAssetDir));
    const auto file = realPath(workdir + "/" + std::string(url));
    if (!base || !file || !file->starts_with(*base + "/")) return std::nullopt;
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
}

ssize_t read_file_block(void* file, uint64_t position, char* buffer, size_t size) {
    FILE* f = static_cast<FILE*>(file);
    if (position > static_cast<uint64_t>(LONG_MAX) ||
        std::fseek(f, static_cast<long>(position), SEEK_SET) != 0)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    const size_t n = std::fread(buffer, 1, size, f);
    // A file that shrank since its size was taken ends the response.
    if (n == 0) return MHD_CONTENT_READER_END_WITH_ERROR;
    return static_cast<ssize_t>(n);
}

void callback_close_file(void* file) {
    std::fclose(static_cast<FILE*>(file));
}

MHD_Result sendAssetFile(MHD_Connection* connection, const std::string& path, bool& served) {
    served = false;
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) return MHD_NO;
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return MHD_NO;
    }
    served = true;
    MHD_Response* response = MHD_create_response_from_callback(
        static_cast<uint64_t>(st.st_size), kBlockSize, &read_file_block, f, &callback_close_file);
    if (response == nullptr) {
        std::fclose(f);
        return MHD_NO;
    }
    const MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return ret;
}

}  // namespace webcfg
