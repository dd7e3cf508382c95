// A value made from a symbol reads the symbol's type in place; changing the
// value's precision gives it its own copy, so the tree's type stays as the
// front end left it.
#include "OpenGL/source/core/glsl/backend/expression_value.h"

#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

namespace {

// The compile's node pool, which type copies come from.
struct ScopedPool {
    CompilerPool pool;
    CompilerPool* slot = &pool;
    CompilerPool** previous = nullptr;
    ScopedPool() {
        CompilerPool::Init(&pool, 0, 4096, 8);
        previous = SetCompilerPoolSlot(&slot);
    }
    ~ScopedPool() {
        SetCompilerPoolSlot(previous);
        CompilerPool::Destroy(&pool);
    }
};

TEST(ExpressionValue, APrecisionChangeNeverReachesTheTypeTheValueWasMadeFrom) {
    struct Case {
        const char* name;
        bool lasting;
    };
    static constexpr Case kCases[] = {{"own copy", false}, {"lasting type", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedPool pool;
        ExpressionValueContext context(nullptr, nullptr);
        GlslType type;
        GlslType::Construct(&type, 0, kBasicFloat, 0, 3, 1, 0);
        type.precision = 2;
        ExpressionValue* v = c.lasting ? ExpressionValue::CreateVariableOfLastingType(
                                             &context, 0x30000001u, &type, "v")
                                       : ExpressionValue::CreateVariable(
                                             &context, 0x30000001u, &type, nullptr, nullptr, "v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type == &type, c.lasting);
        EXPECT_EQ(v->kind, kValueVector);
        EXPECT_EQ(v->componentCount, 3u);
        EXPECT_EQ(v->precision, 2u);

        GlslType* changed = v->SetPrecision(3);
        ASSERT_NE(changed, nullptr);
        EXPECT_NE(changed, &type);
        EXPECT_EQ(changed->precision, 3);
        EXPECT_EQ(changed->columns, 3);
        EXPECT_EQ(type.precision, 2);
        // A second change writes the value's own copy.
        EXPECT_EQ(v->SetPrecision(1), changed);
        EXPECT_EQ(type.precision, 2);
        ExpressionValue::Destroy(v);
    }
}

}  // namespace
