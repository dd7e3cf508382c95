// The counter sets a context enumerates, finds by name and describes, per
// product family, with the entry points' checks.
#include <GL/gl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gl/query/perf/perf_query_entry_points.h"
#include "gl/query/perf_counter_sets.h"
#include "tests/hw/hw_fixture.h"

namespace {

constexpr int kPerfQueriesExtension = 108;
// The simulated families cover product families 13, 14, 16 and 18; this
// device id is one of family 15's.
constexpr Family kProduct15 = {"product family 15", 0x5A84, 9};

class PerfQuerySetsTest : public HwTest {
  protected:
    GLenum Error() {
        const GLenum error = context_->pendingError;
        context_->pendingError = GL_NO_ERROR;
        return error;
    }
    std::vector<GLuint> Enumerate() {
        std::vector<GLuint> ids;
        GLuint id = 0xFFFF;
        gl::glGetFirstPerfQueryIdQUELT(&id);
        while (id != 0 && ids.size() < 20) {
            ids.push_back(id);
            gl::glGetNextPerfQueryIdQUELT(id, &id);
        }
        return ids;
    }
};

// Enumeration stops at the first hidden set; the hidden sets and the special
// queries after them are found by name only.
TEST_F(PerfQuerySetsTest, EachFamilyEnumeratesItsPublicSets) {
    const std::map<int, std::vector<GLuint>> kPublic = {
        {13, {516, 258}}, {14, {518, 517, 258}}, {15, {519, 520, 521, 258}}};
    for (const Family& family : {kFamilies[0], kFamilies[1], kProduct15, kFamilies[2]}) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        context_->extensionEnables[kPerfQueriesExtension] = 1;
        const int product = context_->device.platform.ProductFamily();
        const auto it = kPublic.find(product);
        const std::vector<GLuint> expected =
            it != kPublic.end() ? it->second : std::vector<GLuint>{};
        EXPECT_EQ(Enumerate(), expected) << product;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        GLuint id = 7;
        char raw[] = "Quelt_Raw_Pipeline_Statistics_Query";
        gl::glGetPerfQueryIdByNameQUELT(raw, &id);
        if (expected.empty()) {
            EXPECT_EQ(id, 0u);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        } else {
            EXPECT_EQ(id, 0x80000106u);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // The first empty entry has the empty name and id 0.
            char empty[] = "";
            id = 7;
            gl::glGetPerfQueryIdByNameQUELT(empty, &id);
            EXPECT_EQ(id, 0u);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        }
        char special[] = "Quelt_Freq_Override_Query";
        gl::glGetPerfQueryIdByNameQUELT(special, &id);
        EXPECT_EQ(id, product == 15 ? 770u : 0u);
        EXPECT_EQ(Error(), product == 15 ? GL_NO_ERROR : static_cast<GLenum>(GL_INVALID_VALUE));
        Close();
    }
}

TEST_F(PerfQuerySetsTest, InfoAndEnumerationChecks) {
    ASSERT_NO_FATAL_FAILURE(Open(kProduct15));
    ASSERT_EQ(context_->device.platform.ProductFamily(), 15);
    context_->extensionEnables[kPerfQueriesExtension] = 1;
    GLuint next = 9;
    gl::glGetNextPerfQueryIdQUELT(258, &next);  // the last public set
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (GLuint bad : {0u, 517u, 0x80000203u}) {
        next = 9;
        gl::glGetNextPerfQueryIdQUELT(bad, &next);
        EXPECT_EQ(next, 0u) << bad;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << bad;
    }
    gl::glGetNextPerfQueryIdQUELT(258, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // Sizes, counts and limits of the sets; the name needs its terminator.
    struct Row {
        GLuint id;
        const char* name;
        GLuint dataSize, counters, instances;
    };
    for (const Row& row : {Row{258, "Quelt_Pipeline_Query", 48, 6, 8191},
                           Row{519, "Quelt_QS_RXA_Hardware_Counters_Set_1", 240, 40, 28672},
                           Row{521, "Quelt_QS_RXA_Hardware_Counters_Set_3", 256, 42, 28672},
                           Row{769, "Quelt_Null_Hardware_Query", 0, 0, 28672}}) {
        const GLuint length = static_cast<GLuint>(std::strlen(row.name));
        char name[64];
        std::memset(name, 'x', sizeof(name));
        GLuint size = 1, counters = 1, instances = 1, caps = 1;
        gl::glGetPerfQueryInfoQUELT(row.id, length, name, &size, &counters, &instances, &caps);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << row.id << " at the limit";
        EXPECT_EQ(name[0], 'x') << "nothing written";
        gl::glGetPerfQueryInfoQUELT(row.id, length + 1, name, &size, &counters, &instances, &caps);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << row.id;
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(size, row.dataSize) << row.id;
        EXPECT_EQ(counters, row.counters) << row.id;
        EXPECT_EQ(instances, row.instances) << row.id;
        EXPECT_EQ(caps, 0u);
    }
    // A hidden set found by name, an unlisted id, a null output.
    char name[64];
    GLuint size = 1, counters = 1, instances = 1, caps = 1;
    for (GLuint bad : {0x80000204u, 516u, 0u}) {
        size = counters = instances = caps = 1;
        gl::glGetPerfQueryInfoQUELT(bad, sizeof(name), name, &size, &counters, &instances, &caps);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << bad;
        EXPECT_EQ(size + counters + instances + caps, 0u) << bad;
    }
    gl::glGetPerfQueryInfoQUELT(258, sizeof(name), name, &size, nullptr, &instances, &caps);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    GLuint id = 3;
    gl::glGetPerfQueryIdByNameQUELT(nullptr, &id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(id, 3u);
    gl::glGetFirstPerfQueryIdQUELT(nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // The replacement step ran once and kept the ids: the device's
    // availability query fails.
    EXPECT_EQ(context_->device.perfRegistry->validated, 1);
    EXPECT_EQ(context_->device.perfRegistry->ids[0], 519);

    // Without the extension every entry records GL_INVALID_OPERATION.
    context_->extensionEnables[kPerfQueriesExtension] = 0;
    id = 5;
    gl::glGetFirstPerfQueryIdQUELT(&id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(id, 5u);
    gl::glGetNextPerfQueryIdQUELT(519, &id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glGetPerfQueryInfoQUELT(258, sizeof(name), name, &size, &counters, &instances, &caps);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

}  // namespace
