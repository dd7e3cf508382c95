// Helpers of the front end's tests: sessions per API and token capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/glsl/glsl_session.h"

// Extensions a family-12 desktop context offers to every stage table.
std::set<std::string> DesktopExtensions();

struct CapturedToken {
    int code;
    std::string text;
    int32_t location;
};

// Preprocesses and scans `source` as one string; the tokens the parser would see.
std::vector<CapturedToken> ScanTokens(GlslSession& session, const std::string& source,
                                      int32_t stage, std::string* log = nullptr);

// Counts the lines of `log` that contain `text`.
int CountLines(const std::string& log, const std::string& text);

// A test with a pool of its own as the current pool.
struct PoolScope : ::testing::Test {
    CompilerPool pool;
    CompilerPool* slot = &pool;
    CompilerPool** previous = nullptr;
    void SetUp() override {
        CompilerPool::Init(&pool, 0, 8192, 16);
        CompilerPool::Push(&pool);
        previous = SetCompilerPoolSlot(&slot);
    }
    void TearDown() override {
        SetCompilerPoolSlot(previous);
        CompilerPool::PopAll(&pool);
        CompilerPool::Destroy(&pool);
    }
    GlslType Make(int32_t basic, int columns = 1, int rows = 1, int32_t qualifier = 0) {
        GlslType type;
        GlslType::Construct(&type, 0, basic, qualifier, columns, rows, 0);
        return type;
    }
};
