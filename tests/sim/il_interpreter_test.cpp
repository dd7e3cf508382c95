// The IL interpreter on its own: arithmetic, predication, control flow,
// barriers and the refusal of what it does not know.
#include "sim/il/il_interpreter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using sim_il::AsFloat;
using sim_il::AsWord;
using sim_il::Vec4;

class Program {
  public:
    ~Program() {
        for (auto& in : list_) in->Destroy();
    }
    ILInstruction& Add(uint32_t opcode, uint32_t compareKind = 0) {
        list_.push_back(std::make_unique<ILInstruction>());
        ILInstruction& in = *list_.back();
        in.Init();
        in.Reset();
        in.MutableToken() = (in.Token() & ~0xFFFu) | opcode | (compareKind << 9);
        return in;
    }
    std::vector<const ILInstruction*> View() const {
        std::vector<const ILInstruction*> v;
        for (const auto& in : list_) v.push_back(in.get());
        return v;
    }

  private:
    std::vector<std::unique_ptr<ILInstruction>> list_;
};

ILOperand Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, index), type), mask);
}
ILOperand Src(uint32_t type, uint32_t index, uint32_t swizzle = kILIdentitySwizzle) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, index), type), swizzle);
}
void Imm(ILInstruction& in, uint32_t s, uint32_t v) {
    in.SetSource(s, ILWithIndex(Src(kILRegImmediate, 0), 1));
    for (uint32_t c = 0; c < 4; ++c) in.SetSourceLiteral(s, c, v);
}

TEST(ILInterpreter, ArithmeticPredicationAndControlFlow) {
    Program p;
    // t1 = t0 + 1.5 (float), t2.xy = -t0 as integers, p0 = t0 >= 2 (unsigned).
    ILInstruction& add = p.Add(12);
    add.SetDestination(0, Dst(1, 1));
    add.SetSource(0, Src(1, 0));
    Imm(add, 1, AsWord(1.5f));
    ILInstruction& negate = p.Add(82);
    negate.SetDestination(0, Dst(1, 2, 0x3));
    negate.SetSource(0, ILWithBit(Src(1, 0, 0x1B), kILSrcNegate, true));
    Imm(negate, 1, 0);
    ILInstruction& compare = p.Add(220, 3);
    compare.SetDestination(0, Dst(8, 0));
    compare.SetSource(0, Src(1, 3));
    Imm(compare, 1, 2);
    // (p0) t3 = 7; (!p0) t3 = 9.
    for (uint32_t value : {7u, 9u}) {
        ILInstruction& move = p.Add(1);
        move.MutableToken() |= kILTokenPredicated;
        move.SetPredicate(ILWithBit(Src(8, 0), kILSrcNegate, value == 9));
        move.SetDestination(0, Dst(1, 3));
        Imm(move, 0, value);
    }
    // if t3.x == 7 (unsigned) { t4 = 1 } else { t4 = 2 }
    ILInstruction& branch = p.Add(226, 2);
    branch.SetSource(0, Src(1, 3, 0x00));
    Imm(branch, 1, 7);
    ILInstruction& thenMove = p.Add(1);
    thenMove.SetDestination(0, Dst(1, 4));
    Imm(thenMove, 0, 1);
    p.Add(228);
    ILInstruction& elseMove = p.Add(1);
    elseMove.SetDestination(0, Dst(1, 4));
    Imm(elseMove, 0, 2);
    p.Add(229);

    sim_il::Interpreter run;
    run.temporaries[0] = {AsWord(1.0f), 2, 3, 4};
    run.temporaries[3] = {1, 2, 3, 4};
    ASSERT_TRUE(run.Run(p.View())) << run.Error();
    EXPECT_EQ(AsFloat(run.temporaries[1][0]), 2.5f);
    EXPECT_EQ(run.temporaries[2][0], 0u - 4u);  // swizzle wzyx, integer negate
    EXPECT_EQ(run.temporaries[2][1], 0u - 3u);
    EXPECT_EQ(run.temporaries[2][2], 0u);  // outside the write mask
    EXPECT_EQ(run.temporaries[3], (Vec4{9, 7, 7, 7}));
    EXPECT_EQ(run.temporaries[4], (Vec4{2, 2, 2, 2}));
}

TEST(ILInterpreter, IndexedTemporaryArraysAreApartFromPlainTemporaries) {
    Program p;
    // x1[t0.x + 1] = 5; x1[2] read into t2; then x0[t0.y] into t3.
    ILInstruction& store = p.Add(1);
    ILOperand array = ILWithBit(Dst(1, 1), kILDstRelative, true);
    store.SetDestination(0, ILWithBit(array, kILDstOffset, true));
    store.SetDestinationOffset(0, 1);
    store.SetDestinationRelativeIndex(0, Src(1, 0, 0x00));
    Imm(store, 0, 5);
    ILInstruction& load = p.Add(1);
    load.SetDestination(0, Dst(1, 2));
    load.SetSource(0, ILWithBit(Src(1, 1), kILSrcOffset, true));
    load.SetSourceOffset(0, 2);
    ILInstruction& relative = p.Add(1);
    relative.SetDestination(0, Dst(1, 3));
    relative.SetSource(0, ILWithBit(Src(1, 0), kILSrcRelative, true));
    relative.SetSourceRelativeIndex(0, Src(1, 0, 0x55));

    sim_il::Interpreter run;
    run.temporaries[0] = {1, 0, 0, 0};
    run.temporaries[1] = {9, 9, 9, 9};
    run.temporaryArrays[{0, 0}] = {7, 7, 7, 7};
    ASSERT_TRUE(run.Run(p.View())) << run.Error();
    EXPECT_EQ(run.temporaryArrays[(std::pair<uint32_t, uint32_t>{1, 2})], (Vec4{5, 5, 5, 5}));
    EXPECT_EQ(run.temporaries[1], (Vec4{9, 9, 9, 9}));  // not the array's register 0
    EXPECT_EQ(run.temporaries[2], (Vec4{5, 5, 5, 5}));
    EXPECT_EQ(run.temporaries[3], (Vec4{7, 7, 7, 7}));
}

// Temporaries at any index read zeros until written, and a register keeps
// its place (a reference to it stays good) while others are added: at the
// edges of the interpreter's chunks of registers and past them.
TEST(ILInterpreter, TemporariesAtAnyIndex) {
    const struct {
        uint32_t from, to;
    } cases[] = {{63, 64}, {64, 63}, {0, 65535}, {65535, 65536}, {65536, 1}, {4000000000u, 7}};
    for (const auto& c : cases) {
        Program p;
        ILInstruction& move = p.Add(1);
        move.SetDestination(0, Dst(1, c.to));
        move.SetSource(0, Src(1, c.from));
        sim_il::Interpreter run;
        Vec4& held = run.temporaries[5];
        held = {1, 2, 3, 4};
        run.temporaries[c.from] = {9, 8, 7, 6};
        ASSERT_TRUE(run.Run(p.View())) << run.Error();
        EXPECT_EQ(run.temporaries[c.to], (Vec4{9, 8, 7, 6})) << c.from << " to " << c.to;
        EXPECT_EQ(run.temporaries[c.to + 2], (Vec4{})) << c.to + 2;
        EXPECT_EQ(held, (Vec4{1, 2, 3, 4})) << c.from << " to " << c.to;
        EXPECT_EQ(&held, &run.temporaries[5]);
    }
}

// Dot products add their products as the native code does: x, then w (or
// the homogeneous term), z and y. The sources make that order's sum differ
// from the sum in component order.
TEST(ILInterpreter, DotProductsSumXThenWZY) {
    struct Case {
        uint32_t opcode;
        Vec4 a, b;
        float inOrder;  // x + y + z + w, for contrast
    };
    const float big = 1e8f;
    const auto f = [](float v) { return AsWord(v); };
    const Vec4 ones = {f(1), f(1), f(1), f(1)};
    const Case cases[] = {
        {20, {f(big), f(1), f(5), f(5)}, ones, big + 1.0f},
        {21, {f(big), f(1), f(-big), f(5)}, ones, (big + 1.0f) - big},
        {22, {f(big), f(1), f(1), f(-big)}, ones, ((big + 1.0f) + 1.0f) - big},
        {23, {f(big), f(1), f(1), f(7)}, {f(1), f(1), f(1), f(-big)}, ((big + 1.0f) + 1.0f) - big},
    };
    for (const Case& c : cases) {
        const float x = AsFloat(c.a[0]) * AsFloat(c.b[0]), y = AsFloat(c.a[1]) * AsFloat(c.b[1]);
        const float z = AsFloat(c.a[2]) * AsFloat(c.b[2]), w = AsFloat(c.a[3]) * AsFloat(c.b[3]);
        float want = x;
        if (c.opcode == 22) want += w;
        if (c.opcode == 23) want += AsFloat(c.b[3]);
        if (c.opcode != 20) want += z;
        want += y;
        if (c.opcode != 20) {
            EXPECT_NE(want, c.inOrder) << c.opcode;
        }
        Program p;
        ILInstruction& dot = p.Add(c.opcode);
        dot.SetDestination(0, Dst(1, 2));
        dot.SetSource(0, Src(1, 0));
        dot.SetSource(1, Src(1, 1));
        sim_il::Interpreter run;
        run.temporaries[0] = c.a;
        run.temporaries[1] = c.b;
        ASSERT_TRUE(run.Run(p.View())) << run.Error();
        EXPECT_EQ(run.temporaries[2], (Vec4{f(want), f(want), f(want), f(want)})) << c.opcode;
    }
}

// With flushSingleDenormals set, float arithmetic, comparisons, minimum and
// maximum count denormal sources and results as zeros of their sign, as a
// native thread does unless its float mode keeps them; moves and selections
// keep the bits. Clear, every result is the host's IEEE one.
TEST(ILInterpreter, DenormalsCountAsZeroWhenTheFloatModeFlushesThem) {
    const float smallest = AsFloat(0x00000001), negative = AsFloat(0x80400000);
    const float tiny = std::ldexp(1.0f, -100), almost = std::ldexp(1.0f, -49);
    const auto flushed = [](float x) {
        return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
    };
    struct Case {
        const char* name;
        uint32_t opcode, compareKind, sources;
        Vec4 a, b, c;
        // The host's result word of component x from the three sources'
        // x components (flushed first where the opcode flushes them).
        std::function<uint32_t(float, float, float)> host;
        bool flushes = true;
    };
    const auto w = [](float v) { return Vec4{AsWord(v), AsWord(v), AsWord(v), AsWord(v)}; };
    const Case cases[] = {
        {"sum of denormals",
         12,
         0,
         2,
         w(smallest),
         w(negative),
         {},
         [](float a, float b, float) { return AsWord(a + b); }},
        {"product underflowing",
         38,
         0,
         2,
         w(tiny),
         w(almost),
         {},
         [](float a, float b, float) { return AsWord(a * b); }},
        {"product of a denormal",
         38,
         0,
         2,
         w(negative),
         w(4.0f),
         {},
         [](float a, float b, float) { return AsWord(a * b); }},
        {"multiply-add underflowing", 35, 0, 3, w(tiny), w(almost), w(-0.0f),
         [](float a, float b, float c) { return AsWord(a * b + c); }},
        {"reciprocal of a denormal",
         43,
         0,
         1,
         w(negative),
         {},
         {},
         [](float a, float, float) { return AsWord(1.0f / a); }},
        {"maximum of a denormal and zero",
         36,
         0,
         2,
         w(smallest),
         w(0.0f),
         {},
         [](float a, float b, float) { return AsWord(a > b ? a : b); }},
        {"compare of a denormal with zero",
         216,
         1,
         2,
         w(smallest),
         w(0.0f),
         {},
         [](float a, float b, float) { return a > b ? 0xFFFFFFFFu : 0u; }},
        {"compare and select of integers",
         4,
         2,
         4,
         w(smallest),
         w(0.0f),
         {1, 1, 1, 1},
         [](float a, float b, float) { return a == b ? 1u : 5u; }},
        {"move of a denormal",
         1,
         0,
         1,
         w(negative),
         {},
         {},
         [](float a, float, float) { return AsWord(a); },
         false},
    };
    for (const bool flush : {false, true}) {
        for (const Case& c : cases) {
            Program p;
            ILInstruction& in = p.Add(c.opcode, c.compareKind);
            in.SetDestination(0, Dst(1, 4));
            for (uint32_t s = 0; s < c.sources; ++s) in.SetSource(s, Src(1, s));
            sim_il::Interpreter run;
            run.flushSingleDenormals = flush;
            run.temporaries[0] = c.a;
            run.temporaries[1] = c.b;
            run.temporaries[2] = c.c;
            run.temporaries[3] = {5, 5, 5, 5};
            ASSERT_TRUE(run.Run(p.View())) << run.Error();
            const bool flushes = flush && c.flushes;
            const auto source = [&](const Vec4& v) {
                return flushes ? flushed(AsFloat(v[0])) : AsFloat(v[0]);
            };
            uint32_t want = c.host(source(c.a), source(c.b), source(c.c));
            if (flushes && c.opcode != 216 && c.opcode != 4) want = AsWord(flushed(AsFloat(want)));
            EXPECT_EQ(run.temporaries[4][0], want) << c.name << (flush ? ", flushed" : ", IEEE");
        }
    }
}

// A float result that is an infinity or a NaN from finite sources counts
// as an overflow; one from a source that is already infinite, a minimum or
// a compare does not.
TEST(ILInterpreter, CountsFloatResultsThatOverflow) {
    const float big = 3.0e38f, inf = INFINITY;
    const auto w = [](float v) { return Vec4{AsWord(v), AsWord(v), AsWord(v), AsWord(v)}; };
    // Two doubles of the value, low word first.
    const auto d = [](double v) {
        const uint64_t b = std::bit_cast<uint64_t>(v);
        const auto lo = static_cast<uint32_t>(b), hi = static_cast<uint32_t>(b >> 32);
        return Vec4{lo, hi, lo, hi};
    };
    struct Case {
        const char* name;
        uint32_t opcode, sources;
        Vec4 a, b, c;
        uint64_t overflows;
    };
    const Case cases[] = {
        {"product past the largest float", 38, 2, w(big), w(10.0f), {}, 1},
        {"sum past the largest float", 12, 2, w(big), w(big), {}, 1},
        {"multiply-add past the largest float", 35, 3, w(big), w(2.0f), w(1.0f), 1},
        {"finite product", 38, 2, w(1.0e19f), w(1.0e19f), {}, 0},
        {"infinity times zero", 38, 2, w(inf), w(0.0f), {}, 0},
        {"infinity plus one", 12, 2, w(inf), w(1.0f), {}, 0},
        {"minimum of an infinity", 37, 2, w(inf), w(1.0f), {}, 0},
        // Each of the two doubles overflows.
        {"double product", 60, 2, d(1.0e300), d(1.0e300), {}, 2},
        {"double sum", 59, 2, d(1.7e308), d(1.7e308), {}, 2},
        {"double fused multiply-add", 61, 3, d(1.0e300), d(1.0e10), d(1.0), 2},
        {"finite double product", 60, 2, d(1.0e150), d(1.0e150), {}, 0},
    };
    for (const Case& c : cases) {
        Program p;
        ILInstruction& in = p.Add(c.opcode);
        in.SetDestination(0, Dst(1, 4));
        for (uint32_t s = 0; s < c.sources; ++s) in.SetSource(s, Src(1, s));
        sim_il::Interpreter run;
        run.temporaries[0] = c.a;
        run.temporaries[1] = c.b;
        run.temporaries[2] = c.c;
        ASSERT_TRUE(run.Run(p.View())) << run.Error();
        EXPECT_EQ(run.overflows, c.overflows) << c.name;
    }
}

// Rounding to the nearest even integer does not follow the host's rounding
// mode (the fuzz oracle runs the IL in each mode to find values that round).
TEST(ILInterpreter, RoundsHalvesToEvenInEveryHostRoundingMode) {
    const float in[4] = {2.5f, -1.5f, 0.75f, -0.5f};
    const float want[4] = {2.0f, -2.0f, 1.0f, -0.0f};
    for (const int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        Program p;
        ILInstruction& round = p.Add(44);
        round.SetDestination(0, Dst(1, 1));
        round.SetSource(0, Src(1, 0));
        sim_il::Interpreter run;
        for (uint32_t c = 0; c < 4; ++c) run.temporaries[0][c] = AsWord(in[c]);
        const int saved = std::fegetround();
        std::fesetround(mode);
        const bool ran = run.Run(p.View());
        std::fesetround(saved);
        ASSERT_TRUE(ran) << run.Error();
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(run.temporaries[1][c], AsWord(want[c])) << "mode " << mode << ", " << in[c];
    }
}

// With boundReorderedSums, a run that rounds up or down also rounds each
// add to the unit in the last place of the largest term or partial sum it
// is made of: t5 = (t0 + t1) + t2 as written rounds nothing, but where t0
// and t1 are large and cancel, another order ((t2 + t0) + t1) rounds t2
// to their unit (2^30: 128; 2^23: 1). Terms that span 24 bits or less
// keep their sum; the bound passes through a move, and a product starts a
// term of its own.
TEST(ILInterpreter, BoundsSumsAsAReorderedFormMayRoundThem) {
    const float t0[4] = {1073741824.0f, 3.5f, 8388608.0f, 1073741824.0f};
    const float t1[4] = {-1073741824.0f, -3.25f, -8388608.0f, -1073741824.0f};
    const float t2[4] = {17.75f, 0.125f, 1.75f, -17.75f};
    struct Case {
        const char* name;
        uint32_t between;  // IL opcode of t4 = t3 (1) or t4 = t3 * 1.0 (38)
        int mode;
        bool bound;
        float want[4];
    };
    const Case cases[] = {
        {"up, through a move", 1, FE_UPWARD, true, {128.0f, 0.375f, 2.0f, -0.0f}},
        {"down, through a move", 1, FE_DOWNWARD, true, {0.0f, 0.375f, 1.0f, -128.0f}},
        {"up, through a product", 38, FE_UPWARD, true, {17.75f, 0.375f, 1.75f, -17.75f}},
        {"up, unbounded", 1, FE_UPWARD, false, {17.75f, 0.375f, 1.75f, -17.75f}},
        {"nearest, unbounded", 1, FE_TONEAREST, false, {17.75f, 0.375f, 1.75f, -17.75f}},
    };
    for (const Case& c : cases) {
        Program p;
        ILInstruction& first = p.Add(12);
        first.SetDestination(0, Dst(1, 3));
        first.SetSource(0, Src(1, 0));
        first.SetSource(1, Src(1, 1));
        ILInstruction& between = p.Add(c.between);
        between.SetDestination(0, Dst(1, 4));
        between.SetSource(0, Src(1, 3));
        if (c.between == 38) Imm(between, 1, AsWord(1.0f));
        ILInstruction& second = p.Add(12);
        second.SetDestination(0, Dst(1, 5));
        second.SetSource(0, Src(1, 4));
        second.SetSource(1, Src(1, 2));
        sim_il::Interpreter run;
        run.boundReorderedSums = c.bound;
        for (uint32_t k = 0; k < 4; ++k) {
            run.temporaries[0][k] = AsWord(t0[k]);
            run.temporaries[1][k] = AsWord(t1[k]);
            run.temporaries[2][k] = AsWord(t2[k]);
        }
        const int saved = std::fegetround();
        std::fesetround(c.mode);
        const bool ran = run.Run(p.View());
        std::fesetround(saved);
        ASSERT_TRUE(ran) << run.Error();
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(run.temporaries[5][k], AsWord(c.want[k])) << c.name << ", component " << k;
    }
}

// With stopAtBarriers a barrier (a control stage's, flags 0, or a work
// group's, flag bit 0) ends the run, which resumes after it; a memory
// fence alone (flag bit 3) and every barrier of a lone invocation pass.
TEST(ILInterpreter, StopsAtBarriersAndResumesAfterThem) {
    struct Case {
        uint32_t flags;
        bool waits;
    };
    for (const Case c : {Case{0x0, true}, Case{0x3, true}, Case{0x8, false}, Case{0x2, false}}) {
        SCOPED_TRACE(c.flags);
        Program p;
        // t0.x = 1; barrier; t0.y = 2.
        ILInstruction& first = p.Add(1);
        first.SetDestination(0, Dst(1, 0, 0x1));
        Imm(first, 0, 1);
        ILInstruction& barrier = p.Add(360);
        barrier.MutableToken() |= c.flags << 17;
        ILInstruction& second = p.Add(1);
        second.SetDestination(0, Dst(1, 0, 0x2));
        Imm(second, 0, 2);
        sim_il::Interpreter lone;
        ASSERT_TRUE(lone.Run(p.View())) << lone.Error();
        EXPECT_FALSE(lone.atBarrier);
        EXPECT_EQ(lone.temporaries[0], (Vec4{1, 2, 0, 0}));

        sim_il::Interpreter phased;
        phased.stopAtBarriers = true;
        ASSERT_TRUE(phased.Run(p.View())) << phased.Error();
        EXPECT_EQ(phased.atBarrier, c.waits);
        EXPECT_EQ(phased.temporaries[0], (Vec4{1, c.waits ? 0u : 2u, 0, 0}));
        if (!c.waits) continue;
        EXPECT_EQ(phased.resumeAt, 2u);
        ASSERT_TRUE(phased.Run(p.View(), phased.resumeAt)) << phased.Error();
        EXPECT_FALSE(phased.atBarrier);
        EXPECT_EQ(phased.temporaries[0], (Vec4{1, 2, 0, 0}));
    }
}

TEST(ILInterpreter, RefusesWhatItDoesNotKnow) {
    Program p;
    p.Add(342);
    sim_il::Interpreter run;
    EXPECT_FALSE(run.Run(p.View()));
    EXPECT_NE(run.Error().find("opcode 342"), std::string::npos);

    Program unbalanced;
    ILInstruction& branch = unbalanced.Add(226, 2);
    branch.SetSource(0, Src(1, 0));
    Imm(branch, 1, 5);
    sim_il::Interpreter second;
    EXPECT_FALSE(second.Run(unbalanced.View()));
    EXPECT_NE(second.Error().find("end if"), std::string::npos);

    Program load;
    ILInstruction& fetch = load.Add(259);
    fetch.SetDestination(0, Dst(1, 0));
    fetch.SetSource(0, Src(1, 1));
    fetch.SetSource(1, Src(kILRegTextureResource, 0));
    sim_il::Interpreter third;
    third.textures[0].width = 2;
    third.textures[0].height = 2;
    third.textures[0].Resize();
    third.temporaries[1] = {2, 0, 0, 0};
    EXPECT_FALSE(third.Run(load.View()));
    EXPECT_NE(third.Error().find("outside"), std::string::npos);
}

}  // namespace
