// The configuration daemon's request handling over one fuzz input: the
// input's bytes are sent as they stand as one request on a connection
// handed to the daemon, which serves it in the calling thread, in a private
// mount namespace of that thread holding the module's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webcfg_fuzz {

// "" when the daemon answered or closed the connection and still answers
// a page request after it; else what failed. Each input starts from the
// same module folder.
std::string RunRequestInput(const uint8_t* data, size_t size);

}  // namespace webcfg_fuzz
