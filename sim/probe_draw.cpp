#include "sim/probe_draw.h"

#include <GL/gl.h>

#include <cstdio>
#include <string>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/support/batch_decoder.h"

void PrintTriangleDraw(int fd) {
    if (TestLoader::CurrentEntry("glDrawArrays") == nullptr ||
        TestLoader::CurrentEntry("glFlush") == nullptr) {
        return;
    }
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
    const size_t last = simk_batch_count(fd);
    unsigned long long bytes = 0;
    std::string names;
    for (size_t i = first; i < last; ++i) {
        const simk_batch* batch = simk_get_batch(fd, i);
        bytes += batch->batch_len;
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        if (!names.empty()) names += " |";
        names += " " + decoded.Summary();
        if (!decoded.error.empty()) names += " (" + decoded.error + ")";
    }
    std::printf("    %-28s %zu batches, %llu bytes\n", "glDrawArrays + glFlush", last - first,
                bytes);
    // The names, wrapped to the width of the other lines.
    std::string line = "     ";
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(' ', start + 1);
        if (end == std::string::npos) end = names.size();
        const std::string word = names.substr(start, end - start);
        if (line.size() + word.size() > 96) {
            std::printf("%s\n", line.c_str());
            line = "     ";
        }
        line += word;
        start = end;
    }
    if (line.size() > 5) std::printf("%s\n", line.c_str());
}
