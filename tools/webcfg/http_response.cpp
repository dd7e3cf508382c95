#include "tools/webcfg/http_response.h"

#include <cstdlib>
#include <cstring>

namespace webcfg {

std::optional<std::string> requestValue(MHD_Connection* connection, const char* name) {
    const char* v = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

MHD_Result helper_send_HTTP_response_and_free_malloc(const std::string& page,
                                                     MHD_Connection* connection) {
    char* buf = static_cast<char*>(std::malloc(page.size() == 0 ? 1 : page.size()));
    if (buf == nullptr) return MHD_NO;
    std::memcpy(buf, page.data(), page.size());
    MHD_Response* response =
        MHD_create_response_from_buffer(page.size(), buf, MHD_RESPMEM_MUST_FREE);
    if (response == nullptr) {
        std::free(buf);
        return MHD_NO;
    }
    const MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return ret;
}

MHD_Result helper_send_HTTP_response_cpp_string(const std::string& page,
                                                MHD_Connection* connection) {
    MHD_Response* response = MHD_create_response_from_buffer(
        page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    const MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return ret;
}

MHD_Result invalidKeyHTML(MHD_Connection* connection) {
    static const std::string page =
        "<HTML><p>Invalid key</p>\n"
        "<a href='/default'>Return</a></HTML>";
    return helper_send_HTTP_response_cpp_string(page, connection);
}

bool keyAccepted(MHD_Connection* connection, const KeyPhrase& key) {
    if (!key) return true;
    return keyMatches(*key, MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "key"));
}

}  // namespace webcfg
