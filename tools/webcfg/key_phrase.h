// The daemon's key phrase: settled at start-up, checked on every page request.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace webcfg {

// No value: requests need no key.
using KeyPhrase = std::optional<std::string>;

struct StartOptions {
    bool usage = false;  // wrong command line: usage was printed
    KeyPhrase key;
};

// Settles the key phrase from the command line, or from one line of `in`
// when there is no argument, printing the prompt, warning or usage to `out`.
StartOptions settleKeyPhrase(int argc, const char* const* argv, std::istream& in,
                             std::ostream& out);

// True when `given` equals `key` byte for byte. The time taken depends only
// on the length of `key`, not on where `given` differs from it.
bool keyMatches(std::string_view key, const char* given);

}  // namespace webcfg
