// Queries on several threads through the test loader: one thread waits for
// results (holding the DriverLock while it spins), one begins and ends
// queries in a context of the share group, one creates and destroys
// contexts of the share group; the same for performance queries, whose
// process-wide counts and metrics state rely on that lock.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

class QueryThreadsTest : public LoaderScreenTest {
  protected:
    ContextWrapper* CreateShared(ContextWrapper* share) {
        unsigned error = 0;
        return loader_.Dri2()->createContextAttribs(screen_, 0, configs_[0], share, 0, nullptr,
                                                    &error, nullptr);
    }

    // Begins, ends and reads `rounds` occlusion and timestamp queries in the
    // calling thread's context; the count of wrong answers and errors.
    static int RunQueries(int rounds) {
        int failures = 0;
        GLuint ids[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenQueries", GLsizei{2}, ids);
        for (int i = 0; i < rounds; ++i) {
            Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_SAMPLES_PASSED}, ids[0]);
            Gl<void(GLenum)>("glEndQuery", GLenum{GL_SAMPLES_PASSED});
            Gl<void(GLuint, GLenum)>("glQueryCounter", ids[1], GLenum{GL_TIMESTAMP});
            GLuint64 samples = 1;
            Gl<void(GLuint, GLenum, GLuint64*)>("glGetQueryObjectui64v", ids[0],
                                                GLenum{GL_QUERY_RESULT}, &samples);
            GLint available = 0;
            Gl<void(GLuint, GLenum, GLint*)>("glGetQueryObjectiv", ids[1],
                                             GLenum{GL_QUERY_RESULT_AVAILABLE}, &available);
            failures += samples != 0 ? 1 : 0;
            const GLenum error = Gl<GLenum()>("glGetError");
            failures += error != GL_NO_ERROR ? 1 : 0;
        }
        Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", GLsizei{2}, ids);
        return failures;
    }

    // Creates, samples and reads `rounds` pipeline and hardware performance
    // queries (one hardware group, so no conflicts), waiting for each
    // result; the count of short reads and errors.
    static int RunPerfQueries(int rounds) {
        int failures = 0;
        for (int i = 0; i < rounds; ++i) {
            for (GLuint set : {258u, 516u}) {
                GLuint handle = 0;
                Gl<void(GLuint, GLuint*)>("glCreatePerfQueryQUELT", set, &handle);
                Gl<void(GLuint)>("glBeginPerfQueryQUELT", handle);
                Gl<void(GLuint)>("glEndPerfQueryQUELT", handle);
                unsigned char data[240] = {};
                GLuint written = 0;
                Gl<void(GLuint, GLuint, GLsizei, GLvoid*, GLuint*)>(
                    "glGetPerfQueryDataQUELT", handle, GLuint{0x83FB}, GLsizei{sizeof(data)},
                    static_cast<GLvoid*>(data), &written);
                failures += written != (set == 258u ? 48u : 240u) ? 1 : 0;
                Gl<void(GLuint)>("glDeletePerfQueryQUELT", handle);
            }
            const GLenum error = Gl<GLenum()>("glGetError");
            failures += error != GL_NO_ERROR ? 1 : 0;
        }
        return failures;
    }
};

TEST_F(QueryThreadsTest, WaitsQueriesAndContextChurnRunTogether) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    // The group's first context is never bound, so that any thread can
    // share with it.
    ContextWrapper* base = CreateShared(nullptr);
    ASSERT_NE(base, nullptr);
    ContextWrapper* own = CreateShared(base);
    ASSERT_NE(own, nullptr);
    contexts_.push_back(base);
    contexts_.push_back(own);
    ASSERT_EQ(loader_.Core()->bindContext(own, drawable_, drawable_), 1);
    std::atomic<int> failures{0};
    std::thread querying([&] {
        ContextWrapper* context = CreateShared(base);
        if (context == nullptr || loader_.Core()->bindContext(context, nullptr, nullptr) != 1) {
            ++failures;
            return;
        }
        failures += RunQueries(40);
        loader_.Core()->unbindContext(context);
        loader_.Core()->destroyContext(context);
    });
    std::thread churning([&] {
        for (int i = 0; i < 10; ++i) {
            ContextWrapper* context = CreateShared(base);
            if (context == nullptr || loader_.Core()->bindContext(context, nullptr, nullptr) != 1) {
                ++failures;
                return;
            }
            failures += RunQueries(2);
            loader_.Core()->unbindContext(context);
            loader_.Core()->destroyContext(context);
        }
    });
    failures += RunQueries(40);
    querying.join();
    churning.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(QueryThreadsTest, PerformanceQueriesAndContextChurnRunTogether) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ContextWrapper* base = CreateShared(nullptr);
    ASSERT_NE(base, nullptr);
    ContextWrapper* own = CreateShared(base);
    ASSERT_NE(own, nullptr);
    contexts_.push_back(base);
    contexts_.push_back(own);
    ASSERT_EQ(loader_.Core()->bindContext(own, drawable_, drawable_), 1);
    // A sample begun here and read by the waiting thread below.
    GLuint shared = 0;
    Gl<void(GLuint, GLuint*)>("glCreatePerfQueryQUELT", GLuint{258}, &shared);
    ASSERT_NE(shared, 0u);
    std::atomic<int> failures{0};
    std::thread querying([&] {
        ContextWrapper* context = CreateShared(base);
        if (context == nullptr || loader_.Core()->bindContext(context, nullptr, nullptr) != 1) {
            ++failures;
            return;
        }
        failures += RunPerfQueries(20);
        loader_.Core()->unbindContext(context);
        loader_.Core()->destroyContext(context);
    });
    std::thread churning([&] {
        for (int i = 0; i < 10; ++i) {
            ContextWrapper* context = CreateShared(base);
            if (context == nullptr || loader_.Core()->bindContext(context, nullptr, nullptr) != 1) {
                ++failures;
                return;
            }
            failures += RunPerfQueries(1);
            // Destroyed with a sample running: its counts go with it.
            GLuint running = 0;
            Gl<void(GLuint, GLuint*)>("glCreatePerfQueryQUELT", GLuint{516}, &running);
            Gl<void(GLuint)>("glBeginPerfQueryQUELT", running);
            loader_.Core()->unbindContext(context);
            loader_.Core()->destroyContext(context);
        }
    });
    for (int i = 0; i < 20; ++i) {
        Gl<void(GLuint)>("glBeginPerfQueryQUELT", shared);
        Gl<void(GLuint)>("glEndPerfQueryQUELT", shared);
        unsigned char data[48] = {};
        GLuint written = 0;
        Gl<void(GLuint, GLuint, GLsizei, GLvoid*, GLuint*)>("glGetPerfQueryDataQUELT", shared,
                                                            GLuint{0x83FB}, GLsizei{sizeof(data)},
                                                            static_cast<GLvoid*>(data), &written);
        failures += written != 48u ? 1 : 0;
    }
    querying.join();
    churning.join();
    failures += Gl<GLenum()>("glGetError") != GL_NO_ERROR ? 1 : 0;
    Gl<void(GLuint)>("glDeletePerfQueryQUELT", shared);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
