// Answers and request values of the daemon's pages over libmicrohttpd.
#pragma once

#include <microhttpd.h>

#include <optional>
#include <string>

#include "tools/webcfg/key_phrase.h"

namespace webcfg {

// A query-string value of the request; none when it is missing.
std::optional<std::string> requestValue(MHD_Connection* connection, const char* name);

// Queues a page with status 200 from a heap buffer of exactly the page's size
// that the library frees; MHD_NO (no answer) when memory or the response
// cannot be had.
MHD_Result helper_send_HTTP_response_and_free_malloc(const std::string& page,
                                                     MHD_Connection* connection);

// Queues a page with status 200 whose bytes the library copies.
MHD_Result helper_send_HTTP_response_cpp_string(const std::string& page,
                                                MHD_Connection* connection);

// Sends the invalid-key page.
MHD_Result invalidKeyHTML(MHD_Connection* connection);

// The key check of every page request: true when there is no key phrase or
// the request's "key" value equals it.
bool keyAccepted(MHD_Connection* connection, const KeyPhrase& key);

}  // namespace webcfg
