// Shader source replacement: with "ZIV_enableShaderReplace" set, a shader's
// source is replaced by the text of files named after its stage and the
// hash of the application's source, read from a private directory.
#pragma once

#include <cstddef>
#include <cstdint>

// The directory the driver reads replacement files from.
inline constexpr char kShaderReplacementDirectory[] = "/tmp/QueltVKM/";
// Bounds on what is read: one file, and all files of one shader together.
inline constexpr size_t kReplacementFileLimit = size_t{4} << 20;
inline constexpr size_t kReplacementTotalLimit = size_t{16} << 20;

// The text of the files "<directory>ZIV_<stage>_<hash as 8 hex digits>_<n>.GLSL"
// for n = 0, 1, ... up to the first missing one, each followed by a line
// feed and cut at its first NUL; null when file 0 is missing or nothing can
// be read. The caller frees the text with std::free.
//
// The directory (ending in "/") is created 0700 when absent; it is used only
// when it is a real directory owned by the effective user and writable by
// nobody else. Files are opened relative to it without following links and
// used only when they are regular files owned by the user or root. Nothing
// is read in set-uid or otherwise secure-mode processes.
char* ReadShaderReplacement(uint32_t hash, const char* stage,
                            const char* directory = kShaderReplacementDirectory);

// Creates the missing directories of `path` (0700). 0 when every prefix is
// a directory: `out` holds the path; otherwise `out` is empty and 0 too.
// -1 when the scratch buffer cannot be allocated (`out` untouched).
int MakeDirectories(char* out, size_t size, const char* path);
