// Encodes readable call lists (.calls) into the fuzz target's input bytes:
// gl_call_encode <input.calls> <output>. The fuzz script writes the seed
// corpus with it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/fuzz/gl_calls/gl_call_session.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gl_call_encode <input.calls> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    const std::string error = gl_calls::EncodeCalls(text.str(), &bytes);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
