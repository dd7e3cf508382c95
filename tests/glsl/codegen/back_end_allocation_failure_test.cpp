// The back-end compile of a stage when an allocation throws: this
// executable replaces the throwing operator new so that the n-th allocation
// of the compile fails; the compile must fail the stage with "Out of
// resource error." and let no exception out, and making a generator must
// give none.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/stage_link_tables.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "tests/glsl/backend/back_end_test_support.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

// Allocations left before the one that throws; 0 throws none.
uint64_t g_allocationsLeft = 0;

void* Allocate(std::size_t size) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    if (g_allocationsLeft != 0 && --g_allocationsLeft == 0) throw std::bad_alloc();
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The non-throwing forms are left alone: their failures are other tests'.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

struct Outcome {
    bool threw = false;
    bool compiled = false;
    bool reached = false;  // the refused allocation was asked for
    std::string programLog;
};

// Compiles `source` for `stage` (not refused) and then its back end with
// the `n`-th allocation refused.
Outcome CompileRefusing(GlslSession& session, const std::string& source, int32_t stage,
                        uint64_t n) {
    Outcome out;
    session.Compile({source}, stage);
    EXPECT_NE(session.ir, nullptr);
    if (session.ir == nullptr) return out;
    ShaderIR* ir = session.ir;
    StageLinkTables tables(kVertexBit | kFragmentBit, ir->versionIndex);
    CompileContext context{nullptr, nullptr, nullptr};
    CodegenSettings settings;
    context.codegenSettings = &settings;
    int32_t status = -1;
    g_allocationsLeft = n;
    try {
        std::unique_ptr<KernelRecord> record(
            CompileStageBackEnd(context, stage, ir, tables.setup, &status));
        out.compiled = record != nullptr;
    } catch (...) {
        out.threw = true;
    }
    out.reached = g_allocationsLeft == 0;
    g_allocationsLeft = 0;
    if (!out.compiled && out.reached) {
        EXPECT_EQ(status, 5) << "allocation " << n;
    }
    out.programLog = tables.programLog.text;
    return out;
}

// Every fourth allocation of the back-end compile of these stages (some
// thousands each), refused in turn, fails the stage with the resource
// error; none throws out of it.
TEST(BackEndAllocationFailure, EveryThrowingAllocationFailsTheStage) {
    struct Case {
        int32_t stage;
        const char* source;
    } const cases[] = {
        {4,
         "#version 330\nout vec4 c;\nvoid main() {\n  vec4 v = gl_FragCoord;\n"
         "  vec4 a[2] = vec4[2](v, v.yxzw);\n  c = a[int(v.w) & 1] * tanh(v.x);\n}\n"},
        {0, "#version 330\nin vec4 p;\nvoid main() { gl_Position = p.yxzw; }\n"},
    };
    GlslSession session(CompatApi(), DesktopExtensions());
    for (const Case& c : cases) {
        uint64_t n = 1;
        for (;; n += 4) {
            const Outcome o = CompileRefusing(session, c.source, c.stage, n);
            ASSERT_FALSE(o.threw) << "allocation " << n;
            if (!o.reached) {
                // Past the compile's last allocation: it succeeds.
                EXPECT_TRUE(o.compiled) << o.programLog;
                break;
            }
            if (!o.compiled) {
                EXPECT_NE(o.programLog.find("Out of resource error."), std::string::npos)
                    << "allocation " << n << ": " << o.programLog;
            }
        }
        EXPECT_GT(n, 20u) << c.stage;
    }
}

// Each allocation of making a generator, refused in turn, gives no
// generator rather than an exception or one with a member missing.
TEST(BackEndAllocationFailure, ARefusedAllocationGivesNoGenerator) {
    StageLinkTables tables(kVertexBit | kFragmentBit, 5);
    std::unique_ptr<RegisterManager> manager(RegisterManager::Create(4, tables.setup));
    ASSERT_NE(manager, nullptr);
    InfoLog log;
    for (uint64_t n = 1;; ++n) {
        g_allocationsLeft = n;
        ShaderCodeGenerator* generator = nullptr;
        bool threw = false;
        try {
            generator = ShaderCodeGenerator::Create(manager.get(), &log, &log, 4);
        } catch (...) {
            threw = true;
        }
        const bool reached = g_allocationsLeft == 0;
        g_allocationsLeft = 0;
        ASSERT_FALSE(threw) << "allocation " << n;
        if (!reached) {
            // Past the last allocation: a whole generator.
            ASSERT_NE(generator, nullptr);
            EXPECT_NE(generator->GetStageResources(), nullptr);
            generator->DropReference();
            EXPECT_GT(n, 2u);
            break;
        }
        EXPECT_EQ(generator, nullptr) << "allocation " << n;
        if (generator != nullptr) generator->DropReference();
    }
}

}  // namespace
