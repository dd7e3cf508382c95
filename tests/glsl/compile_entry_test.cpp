// The compile entry's results, its lock, its logs and its per-stage state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

int LockDepth() {
    return GetCompilerLock() != nullptr ? GetCompilerLock()->depth : -1;
}

TEST(CompileEntry, ResultCodesAndTheLockOnEveryReturn) {
    GlslSession session(CompatApi(), DesktopExtensions());
    InfoLog shaderLog, compilerLog;
    int32_t warnings = 7;
    CompileContext context{&session.host, session.compiler, nullptr};
    EXPECT_EQ(CompileGlslShader(context, {"void main() {}"}, 6, session.ir, &shaderLog,
                                &compilerLog, &warnings),
              5);
    EXPECT_TRUE(session.compiler->isSetUp);  // the lazy set-up ran first
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(LockDepth(), 0);
    EXPECT_EQ(CompileGlslShader(context, {}, 4, session.ir, &shaderLog, &compilerLog, &warnings),
              3);
    EXPECT_EQ(LockDepth(), 0);
    EXPECT_EQ(shaderLog.text, "");
    EXPECT_EQ(compilerLog.text, "");
    EXPECT_EQ(session.Compile({"void main() { x; }"}, 4).result, 2);
    EXPECT_EQ(LockDepth(), 0);
    // Without a current pool the compile cannot allocate: out of memory.
    CompilerPool* pool = session.host.pool;
    session.host.pool = nullptr;
    EXPECT_EQ(CompileGlslShader(context, {"void main() {}"}, 4, session.ir, &shaderLog,
                                &compilerLog, &warnings),
              6);
    session.host.pool = pool;
    EXPECT_EQ(LockDepth(), 0);
    EXPECT_EQ(session.Compile({"void main() {}"}, 4).result, 0);
}

TEST(CompileEntry, WarningsOnlyCompileAndAreCounted) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({"#extension GL_FOO : warn\nvoid main() {}"}, 4);
    EXPECT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(out.warnings, 1);
    EXPECT_NE(out.infoLog.find("WARNING: 0:1: '#extension' :  'GL_FOO' is not supported"),
              std::string::npos)
        << out.infoLog;
}

TEST(CompileEntry, ErrorsGoToTheShaderLogWithTheSummaryOnlyInTheSink) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({"void main() { x = 1.0; }"}, 4);
    EXPECT_EQ(out.infoLog,
              "ERROR: 0:1: 'x' : undeclared identifier \n\n[Compiler] Error in shader strings. \n");
}

TEST(CompileEntry, NonFlatIntegerFragmentInputsAreRefusedWithTheTreeKept) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({"#version 130\nin int i; void main() {}"}, 4);
    EXPECT_EQ(out.result, 2);
    EXPECT_NE(out.infoLog.find("[Compiler] int/uint/double varying must be flat interpolated"),
              std::string::npos)
        << out.infoLog;
    EXPECT_NE(session.ir->root, nullptr);
    EXPECT_EQ(session.Compile({"#version 130\nflat in int i; void main() {}"}, 4).result, 0);
}

TEST(CompileEntry, LayoutValuesAndInterfaceCopiesReachTheShaderIR) {
    GlslSession session(CompatApi(), DesktopExtensions());
    GlslCompileOutput out = session.Compile(
        {"#version 330\nin vec4 a; out vec4 b; out float c; void main() { b = a; }"}, 0);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->outputCopies.size(), 2u);
    EXPECT_EQ(session.ir->inputCopies.size(), 0u);  // vertex inputs are attributes
    EXPECT_EQ(session.ir->versionIndex, 5);
    EXPECT_EQ(session.ir->globalSymbols.size(), 4u);  // a, b, c and main
    // The second compile replaces the first's tree and globals.
    out = session.Compile({"void main() {}"}, 0);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(session.ir->outputCopies.size(), 0u);
    EXPECT_EQ(session.ir->globalSymbols.size(), 1u);
    EXPECT_EQ(session.ir->versionIndex, 0);
}

TEST(CompileEntry, TheShaderPoolIsEmptiedByTheNextCompile) {
    GlslSession session(CompatApi(), DesktopExtensions());
    std::string big = "void main() { float x = 0.0;";
    for (int i = 0; i < 2000; ++i) big += " x = x + 1.0;";
    big += " }";
    auto pages = [&] {
        size_t n = 0;
        for (CompilerPoolPage* p = session.ir->pool->inUsePages; p != nullptr; p = p->next) ++n;
        for (CompilerPoolPage* p = session.ir->pool->freePages; p != nullptr; p = p->next) ++n;
        return n;
    };
    ASSERT_EQ(session.Compile({big}, 4).result, 0);
    ASSERT_EQ(session.Compile({big}, 4).result, 0);
    const size_t held = pages();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(session.Compile({big}, 4).result, 0);
    EXPECT_EQ(pages(), held);  // the previous tree's pages are reused, not added
}

// A host that records how many compiles run at once.
class CountingHost : public PlainGlslHost {
  public:
    int32_t VersionLevelCheck() const override {
        const int now = ++inside;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
        return 1;
    }
    static std::atomic<int> inside;
    static std::atomic<int> peak;
};
std::atomic<int> CountingHost::inside{0};
std::atomic<int> CountingHost::peak{0};

TEST(CompileEntry, TwoThreadsAreSerialised) {
    auto run = [] {
        GlslSession session(CompatApi(), DesktopExtensions());
        CountingHost host;
        host.api = session.host.api;
        host.extensions = session.host.extensions;
        host.pool = session.host.pool;
        CompileContext context{&host, session.compiler, nullptr};
        for (int i = 0; i < 5; ++i) {
            InfoLog a, b;
            int32_t warnings = 0;
            EXPECT_EQ(
                CompileGlslShader(context, {"void main() {}"}, 4, session.ir, &a, &b, &warnings),
                0);
        }
        session.host.pool = host.pool;
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
    EXPECT_EQ(CountingHost::peak.load(), 1);
    EXPECT_EQ(LockDepth(), 0);
}

TEST(CompileEntry, NullAndNegativeLengthStrings) {
    GlslSession session(CompatApi(), DesktopExtensions());
    CompilerPool** previous = SetCompilerPoolSlot(&session.host.pool);
    CompileContext context{&session.host, session.compiler, nullptr};
    InfoLog a, b;
    int32_t warnings = 0;
    ASSERT_EQ(CompileGlslShader(context, {"void main() {}"}, 4, session.ir, &a, &b, &warnings), 0);
    GlslParseContext* parse = session.compiler->contexts[4];
    CompilerPool::Push(session.host.pool);
    parse->ppMessage = PoolNew<PoolString>();
    const char* strings[] = {"void main() {}", nullptr};
    const int32_t lengths[] = {14, 0};
    EXPECT_EQ(PaParseStrings(strings, lengths, 2, parse, 1), 1);
    EXPECT_NE(parse->sink->text.find("'' : Null shader source string"), std::string::npos);
    const int32_t negative[] = {-1};
    EXPECT_EQ(PaParseStrings(strings, negative, 1, parse, 1), 0);
    EXPECT_EQ(PaParseStrings(strings, lengths, 0, parse, 1), 1);
    DestroyCurrentPreprocessor();
    parse->ppMessage = nullptr;
    parse->errorCount = 0;
    parse->failed = false;
    parse->sink->text.clear();
    while (parse->symbolTable->levels.size() > 1) GlslSymbolTable::PopLevel(parse->symbolTable);
    CompilerPool::Pop(session.host.pool);
    SetCompilerPoolSlot(previous);
}

}  // namespace
