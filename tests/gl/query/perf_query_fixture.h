// A context on a simulated device with the performance-query extension on
// and the metrics support in its load-time state, with the helpers the
// performance-query tests share.
#pragma once

#include <GL/gl.h>

#include "gl/query/perf/metrics_state.h"
#include "gl/query/perf/perf_query_entry_points.h"
#include "gl/query/perf/perf_query_objects.h"
#include "tests/hw/hw_fixture.h"

inline constexpr int kPerfQueriesExtension = 108;
inline constexpr Family kProduct15 = {"product family 15", 0x5A84, 9};

class PerfQueryTest : public HwTest {
  protected:
    void SetUp() override {
        HwTest::SetUp();
        InitMetricsState();
    }
    void OpenEnabled(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(Open(family));
        context_->extensionEnables[kPerfQueriesExtension] = 1;
    }
    GLenum Error() {
        const GLenum error = context_->pendingError;
        context_->pendingError = GL_NO_ERROR;
        return error;
    }
    GLuint Create(GLuint id) {
        GLuint handle = 0xDEAD;
        gl::glCreatePerfQueryQUELT(id, &handle);
        return handle;
    }
    PerfQueryObject* Sampling(GLuint handle) {
        PerfQueryInstance* instance = LookupInstance(context_->secondQueries, handle);
        return instance != nullptr ? instance->sampling : nullptr;
    }
};
