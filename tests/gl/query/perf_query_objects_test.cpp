// Performance-query handles and their sampling objects: creation, deletion,
// limits, the process-wide counts and the metrics switch, and the counter
// description and configuration entry points.
#include "gl/query/perf/perf_query_objects.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "gl/query/perf/metrics_configuration.h"
#include "gl/query/perf/metrics_state.h"
#include "gl/query/perf/perf_query_entry_points.h"
#include "gl/query/perf_counter_sets.h"
#include "tests/gl/query/perf_query_fixture.h"

namespace {

using PerfQueryObjectsTest = PerfQueryTest;

TEST_F(PerfQueryObjectsTest, HandlesAndSamplingObjects) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    ASSERT_EQ(context_->device.platform.ProductFamily(), 15);
    const PerfQueryProcessState& process = GetPerfQueryProcessState();
    EXPECT_FALSE(IsMetricsEnabled());

    EXPECT_EQ(Create(519), 1u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(IsMetricsEnabled());
    EXPECT_NE(process.saveCpu, nullptr);
    PerfQueryObject* hardware = Sampling(1);
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(hardware->kind, 2u);
    EXPECT_EQ(hardware->group, 4);
    EXPECT_EQ(hardware->dataSize, 240u);
    for (int i = 0; i < 704; ++i) ASSERT_EQ(hardware->snapshotCpu[i], 0xFF) << i;
    // Group 4 on a kind-8 device: list K8 and no list 2.
    EXPECT_EQ(hardware->configuration.list1Id, 4u);
    EXPECT_EQ(hardware->configuration.list2Id, 0u);
    EXPECT_GT(hardware->configuration.list1Count, 50u);
    EXPECT_EQ(hardware->reportList, nullptr);  // kept on kinds 6 and 9 only
    // Code 6 of family 15: 2 cores of 8 threads, class code 1.
    EXPECT_EQ(context_->device.perfRegistry->coreCount, 2u);
    EXPECT_EQ(context_->device.perfRegistry->threadsPerCore, 8u);
    EXPECT_EQ(context_->device.perfRegistry->deviceClass, 1u);

    EXPECT_EQ(Create(258), 2u);
    EXPECT_EQ(Sampling(2)->kind, 1u);
    EXPECT_EQ(Sampling(2)->group, 5);
    EXPECT_EQ(Create(770), 3u);
    PerfQueryObject* special = Sampling(3);
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->kind, 3u);
    EXPECT_EQ(special->dataSize, 0u);
    uint64_t ones = 0;
    std::memcpy(&ones, special->snapshotCpu, 8);
    EXPECT_EQ(ones, ~uint64_t{0});
    EXPECT_EQ(process.live[4], 1);
    EXPECT_EQ(process.live[5], 2);
    EXPECT_EQ(process.live[6], 3);

    // The lowest free handle comes back.
    gl::glDeletePerfQueryQUELT(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(LookupInstance(context_->secondQueries, 1), nullptr);
    EXPECT_EQ(process.live[4], 0);
    EXPECT_EQ(Create(520), 1u);
    EXPECT_EQ(Sampling(1)->group, 1);
    gl::glDeletePerfQueryQUELT(9);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // A hidden set found by name is created like any other.
    char raw[] = "Quelt_Raw_Hardware_Counters_Set_2_Query";
    GLuint rawId = 0;
    gl::glGetPerfQueryIdByNameQUELT(raw, &rawId);
    ASSERT_EQ(rawId, 0x80000205u);
    EXPECT_EQ(Create(rawId), 4u);
    EXPECT_EQ(Sampling(4)->dataSize, 536u);
    EXPECT_EQ(Sampling(4)->group, 2);

    for (GLuint handle : {1u, 2u, 3u, 4u}) gl::glDeletePerfQueryQUELT(handle);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(process.live[6], 0);
    EXPECT_FALSE(IsMetricsEnabled());
    EXPECT_EQ(process.saveBuffer, nullptr);
    EXPECT_EQ(GetMetricsRequestHandler().enableCount, 0u);
}

TEST_F(PerfQueryObjectsTest, CreateChecks) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    gl::glCreatePerfQueryQUELT(519, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    for (GLuint unlisted : {0u, 516u, 517u, 0x80000300u}) {
        EXPECT_EQ(Create(unlisted), 0u) << unlisted;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << unlisted;
    }
    context_->extensionEnables[kPerfQueriesExtension] = 0;
    EXPECT_EQ(Create(519), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glCreatePerfQueryQUELT(519, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDeletePerfQueryQUELT(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(GetPerfQueryProcessState().live[6], 0);
}

TEST_F(PerfQueryObjectsTest, PipelineGroupLimit) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kFamilies[0]));
    const uint32_t limit = InstanceLimit(258);
    ASSERT_EQ(limit, 8191u);
    for (uint32_t i = 1; i <= limit; ++i) ASSERT_EQ(Create(258), i);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Create(258), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(LookupInstance(context_->secondQueries, limit + 1), nullptr);
    // The hardware group has its own count.
    EXPECT_EQ(Create(516), limit + 1);
    EXPECT_EQ(GetPerfQueryProcessState().live[6], static_cast<int32_t>(limit + 1));
    // Context destruction releases every object and switches the counters off.
    Close();
    EXPECT_EQ(GetPerfQueryProcessState().live[6], 0);
    EXPECT_FALSE(IsMetricsEnabled());
}

TEST_F(PerfQueryObjectsTest, CounterInfo) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    char name[64], desc[512];
    GLuint offset = 9, size = 9, type = 9, dataType = 9;
    GLuint64 rawMax = 9;
    auto info = [&](GLuint id, GLuint counter, GLuint nameLength, GLuint descLength) {
        gl::glGetPerfCounterInfoQUELT(id, counter, nameLength, name, descLength, desc, &offset,
                                      &size, &type, &dataType, &rawMax);
    };
    info(519, 2, sizeof(name), sizeof(desc));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_STREQ(name, "GPUBusyTime");
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, 0x9408u);
    EXPECT_EQ(dataType, 0x9404u);
    EXPECT_EQ(rawMax, 1u);
    // Name and description need room for their terminators.
    const GLuint descLength = static_cast<GLuint>(std::strlen(desc));
    std::memset(name, 'x', sizeof(name));
    info(258, 6, sizeof(name), sizeof(desc));
    EXPECT_STREQ(name, "FragmentsRendered");
    info(258, 6, 17, sizeof(desc));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    info(519, 2, sizeof(name), descLength);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    std::memset(name, 'x', sizeof(name));
    info(519, 2, 12, descLength + 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_STREQ(name, "GPUBusyTime");
    for (GLuint counter : {0u, 41u}) {
        info(519, counter, sizeof(name), sizeof(desc));
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << counter;
    }
    info(769, 1, sizeof(name), sizeof(desc));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // A hidden or unlisted set clears the outputs.
    for (GLuint bad : {0x80000203u, 516u}) {
        name[0] = desc[0] = 'x';
        offset = size = type = dataType = 9;
        info(bad, 1, sizeof(name), sizeof(desc));
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        EXPECT_EQ(name[0], '\0');
        EXPECT_EQ(desc[0], '\0');
        EXPECT_EQ(offset + size + type + dataType, 0u);
    }
    gl::glGetPerfCounterInfoQUELT(519, 1, sizeof(name), name, sizeof(desc), desc, &offset, &size,
                                  &type, &dataType, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(PerfQueryObjectsTest, ApplicationConfiguration) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    // Configurations go through the request channel of a described device.
    ASSERT_TRUE(RequestMetricsEnable(1));
    const GLuint regs[] = {0x9150, 0x2360};
    const GLuint values[] = {1, 2};
    gl::glSetPerfQueryConfigQUELT(2, regs, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const ApplicationConfiguration& app = GetApplicationConfiguration();
    EXPECT_EQ(app.stamp1, 257u);
    EXPECT_EQ(app.stamp2, 257u);
    // A refused register (0xE180 on kind 8) keeps the old configuration.
    const GLuint refused[] = {0x9154, 0xE180};
    gl::glSetPerfQueryConfigQUELT(2, refused, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(app.stamp2, 257u);
    EXPECT_EQ(app.list2[0], 0x9150u);
    std::vector<GLuint> many(257, 0x9150);
    for (GLint count : {257, 0, -1}) {
        gl::glSetPerfQueryConfigQUELT(count, many.data(), many.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << count;
    }
    gl::glSetPerfQueryConfigQUELT(1, nullptr, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(app.stamp1, 257u);
    ASSERT_TRUE(RequestMetricsEnable(0));
}

}  // namespace
