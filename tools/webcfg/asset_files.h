// The asset files that the pages load from the "browser_inc" folder.
#pragma once

#include <microhttpd.h>

#include <optional>
#include <string>
#include <string_view>

namespace webcfg {

// The file to serve for a request path, or none: the path after its leading
// slash must begin with "browser_inc/", have no ".." component, no backslash
// and no NUL, and resolve (following links) to a regular file inside the
// "browser_inc" folder of `workdir`.
std::optional<std::string> resolveAsset(const std::string& workdir, std::string_view url);

// Seeks the file to the position and reads up to size bytes.
ssize_t read_file_block(void* file, uint64_t position, char* buffer, size_t size);

// Closes the file when its response is done.
void callback_close_file(void* file);

// Answers with the file in blocks of 32 KiB. Sets `served` false when the
// file cannot be opened, so that the path is dispatched as a page instead.
MHD_Result sendAssetFile(MHD_Connection* connection, const std::string& path, bool& served);

}  // namespace webcfg
