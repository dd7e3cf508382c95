// The HTTP server and the dispatch of requests to the pages.
#pragma once

#include <microhttpd.h>

#include "tools/webcfg/key_phrase.h"

namespace webcfg {

inline constexpr unsigned short kPort = 8888;

// The access handler: `cls` is the daemon's KeyPhrase.
MHD_Result established_connection(void* cls, MHD_Connection* connection, const char* url,
                                  const char* method, const char* version, const char* upload_data,
                                  size_t* upload_data_size, void** con_cls);

// The answer for paths of no row: the key form, or the main page without a
// key phrase.
MHD_Result f_default(MHD_Connection* connection, const KeyPhrase& key);

// Decodes %HH escapes of the path and of query values in place, except %00:
// a NUL would cut the text short and let "x%00y" stand for "x". The length
// of the decoded text.
size_t unescapeText(void*, MHD_Connection*, char* s);

// Starts the server on 127.0.0.1:8888, one thread per connection; null when
// it cannot start. `key` must outlive the server.
MHD_Daemon* startServer(const KeyPhrase& key);

// The same handler and limits without a listening socket or threads: each
// connection is handed in by MHD_add_connection and served by MHD_run in
// the caller's thread (the request fuzz target drives the handler so). It
// logs no errors: on a socket pair the TCP options it sets fail each time.
MHD_Daemon* startUnlistenedServer(const KeyPhrase& key);

}  // namespace webcfg
