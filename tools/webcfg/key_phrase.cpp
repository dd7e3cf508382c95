#include "tools/webcfg/key_phrase.h"

#include <cstring>

namespace webcfg {

StartOptions settleKeyPhrase(int argc, const char* const* argv, std::istream& in,
                             std::ostream& out) {
    StartOptions opts;
    const char* prog = argc > 0 && argv[0] ? argv[0] : "display_webcfg";
    if (argc > 2) {
        out << "Only 1 argument expected. Syntax:\n"
            << "  " << prog << " <optional key phrase>\n     or\n"
            << "  " << prog << " --no-key\n";
        opts.usage = true;
        return opts;
    }
    if (argc == 2) {
        if (std::strcmp(argv[1], "--no-key") != 0) opts.key = std::string(argv[1]);
        return opts;
    }
    out << "Please enter a security key (or just press enter for no key)\n" << std::flush;
    std::string line;
    std::getline(in, line);
    if (line.empty()) {
        out << "Security warning:\n\tNo key provided. Any user can connect to the daemon\n";
    } else {
        opts.key = std::move(line);
    }
    return opts;
}

bool keyMatches(std::string_view key, const char* given) {
    if (given == nullptr) return false;
    const size_t given_len = std::strlen(given);
    // Read `given` only within its own length, and go through every byte of
    // the key whatever the outcome.
    volatile unsigned char diff = given_len == key.size() ? 0 : 1;
    for (size_t i = 0; i < key.size(); ++i) {
        const unsigned char g = i < given_len ? static_cast<unsigned char>(given[i]) : 0;
        diff = diff | (static_cast<unsigned char>(key[i]) ^ g);
    }
    return diff == 0;
}

}  // namespace webcfg
