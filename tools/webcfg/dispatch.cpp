#include "tools/webcfg/dispatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <string_view>

#include "tools/webcfg/asset_files.h"
#include "tools/webcfg/http_response.h"
#include "tools/webcfg/main_page.h"
#include "tools/webcfg/settings_requests.h"

namespace webcfg {
namespace {

using Handler = MHD_Result (*)(MHD_Connection*, const KeyPhrase&);

struct UrlRow {
    std::string_view path;
    Handler handler;
};

const std::array<UrlRow, 5> urlTable{{
    {"/main", &f_main},
    {"/crtc", &f_crtc},
    {"/color", &f_color},
    {"/plane", &f_plane},
    {"/xr", &f_xrandr},
}};

// Marks the first call for a request.
int aptr;

constexpr unsigned kConnectionLimit = 32;
constexpr unsigned kIdleTimeoutSeconds = 30;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

size_t unescapeText(void*, MHD_Connection*, char* s) {
    char* out = s;
    for (char* in = s; *in != '\0';) {
        if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
            const int hi = hexValue(in[1]);
            const int lo = hexValue(in[2]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                *out++ = static_cast<char>(hi * 16 + lo);
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
    return static_cast<size_t>(out - s);
}

MHD_Result f_default(MHD_Connection* connection, const KeyPhrase& key) {
    if (!key) return f_main(connection, key);
    static const std::string form =
        "<HTML><p>Secure key required. Please enter key phrase<p>\n"
        "<form method='GET' action='main'>\n"
        "<input type='text' name='key'/><br>\n"
        "<input type='submit' value='Submit'/>\n"
        "</form></HTML>";
    return helper_send_HTTP_response_cpp_string(form, connection);
}

MHD_Result established_connection(void* cls, MHD_Connection* connection, const char* url,
                                  const char*, const char*, const char*, size_t* upload_data_size,
                                  void** con_cls) {
    if (*con_cls == nullptr) {
        *con_cls = &aptr;
        return MHD_YES;
    }
    // Bodies play no part: every value comes from the query string.
    if (*upload_data_size != 0) {
        *upload_data_size = 0;
        return MHD_YES;
    }
    *con_cls = nullptr;
    const KeyPhrase& key = *static_cast<const KeyPhrase*>(cls);

    if (const auto file = resolveAsset(".", url)) {
        bool served = false;
        const MHD_Result ret = sendAssetFile(connection, *file, served);
        if (served) return ret;
    }
    for (const UrlRow& row : urlTable) {
        if (row.path == url) return row.handler(connection, key);
    }
    return f_default(connection, key);
}

MHD_Daemon* startServer(const KeyPhrase& key) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return MHD_start_daemon(
        MHD_USE_ERROR_LOG | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD, kPort,
        nullptr, nullptr, &established_connection, const_cast<KeyPhrase*>(&key),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr), MHD_OPTION_CONNECTION_LIMIT,
        kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_UNESCAPE_CALLBACK, &unescapeText, nullptr, MHD_OPTION_END);
}

MHD_Daemon* startUnlistenedServer(const KeyPhrase& key) {
    return MHD_start_daemon(
        MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &established_connection,
        const_cast<KeyPhrase*>(&key), MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds, MHD_OPTION_UNESCAPE_CALLBACK,
        &unescapeText, nullptr, MHD_OPTION_END);
}

}  // namespace webcfg
