// Reading and writing the kernel display module's files.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace webcfg {

// The file's first line without its line end; empty when it cannot be read.
std::string getLineFromFile(const std::string& path);

// The whole file; none when it cannot be opened.
std::optional<std::string> readWholeFile(const std::string& path);

// Writes text to an existing file, truncating it, without creating it and
// without following a symbolic link. Returns 0 on success and 2 when the file
// cannot be opened or the write fails. A missing text leaves the file alone.
int fileWriteSingleLine(const std::string& path, const std::optional<std::string>& text);

// A name taken from a request that must name an entry of the control folder:
// it begins with one of the prefixes, has no "/", is not "." or "..", and is
// an existing directory there (not a symbolic link).
bool isControlEntry(const std::string& control_dir, const std::optional<std::string>& name,
                    std::initializer_list<std::string_view> prefixes);

// A value from a request that may be written to a control file: at most 255
// printable bytes (no CR, LF or other control bytes).
bool isWritableValue(std::string_view value);

}  // namespace webcfg
