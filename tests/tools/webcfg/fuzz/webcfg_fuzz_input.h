// The configuration daemon's request handling, run in this process in
// private mount and network namespaces, over one fuzz input: the input's
// bytes are sent as they stand as one request to 127.0.0.1:8888.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webcfg_fuzz {

// "" when the daemon answered or closed the connection and still answers
// a page request after it; else what failed.
std::string RunRequestInput(const uint8_t* data, size_t size);

}  // namespace webcfg_fuzz
