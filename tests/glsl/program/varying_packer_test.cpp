// The varying packer: register sharing by interpolation and usage, arrays
// first, the tighter retry, reserved registers, the first free word and the
// stage's component budget; the usage codes and interpolation modes it
// keys on.
#include <gtest/gtest.h>

#include <vector>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "OpenGL/source/core/resources/resource_codes.h"

namespace {

uint32_t Word(uint32_t reg, uint32_t component) {
    return reg << 2 | component;
}

StageVariableRecord Varying(int32_t components, int32_t usageKind = 1, int32_t elements = 1,
                            int32_t interpolation = 1) {
    StageVariableRecord r;
    r.descriptor.componentType = kTypeFloat;
    r.descriptor.vectorSize = components;
    r.descriptor.elementCount = elements;
    r.descriptor.interpolation = interpolation;
    r.varyingKind = usageKind;
    return r;
}

struct Packed {
    int32_t code;
    uint32_t firstFree;
};

// `last`: the stage feeds the fragment stage.
Packed Pack(std::vector<StageVariableRecord>* records, int32_t stage = 0, bool fixedOnly = false,
            bool last = true) {
    VaryingPacker packer;
    uint32_t firstFree = 0xdead;
    const int32_t code = packer.Pack(records, 145, &firstFree, stage, false, fixedOnly, last);
    return {code, firstFree};
}

TEST(ResourceCodes, UsageCodesAndInterpolationModes) {
    EXPECT_EQ(UsageCodeForKind(0), 0);
    EXPECT_EQ(UsageCodeForKind(2), 1);
    EXPECT_EQ(UsageCodeForKind(14), 27);
    EXPECT_EQ(UsageCodeForKind(30), 47);
    EXPECT_EQ(UsageCodeForKind(31), 0);
    EXPECT_EQ(UsageCodeForKind(-1), 0);
    struct Case {
        int32_t index, usage, kind, mode;
    } cases[] = {
        {0, 0, 0, 3},  {1, 0, 0, 3},  {2, 0, 0, 2}, {3, 0, 1, 6},  {4, 0, 2, 0}, {5, 0, 0, 0},
        {0, 8, 0, 1},  {3, 13, 2, 8}, {0, 9, 0, 3}, {2, 20, 1, 4}, {0, 1, 0, 5}, {0, 30, 0, 2},
        {0, 47, 0, 2}, {0, 48, 0, 1}, {0, 0, 3, 1}, {0, 3, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeInterpolationMode(c.index, c.usage, c.kind), c.mode)
            << c.index << " " << c.usage << " " << c.kind;
    }
}

TEST(VaryingPacker, NarrowVaryingsShareARegisterOnlyWithTheirInterpolation) {
    std::vector<StageVariableRecord> same = {Varying(2), Varying(2)};
    EXPECT_EQ(Pack(&same).code, 0);
    EXPECT_EQ(same[0].assignmentWords, std::vector<uint32_t>{Word(0, 0)});
    EXPECT_EQ(same[1].assignmentWords, std::vector<uint32_t>{Word(0, 2)});
    EXPECT_TRUE(same[0].placed && same[1].placed);

    std::vector<StageVariableRecord> mixed = {Varying(2, 1, 1, 1), Varying(2, 1, 1, 2)};
    const Packed p = Pack(&mixed);
    EXPECT_EQ(p.code, 0);
    // Flat (mode 2) sorts before smooth (mode 3).
    EXPECT_EQ(mixed[1].assignmentWords, std::vector<uint32_t>{Word(0, 0)});
    EXPECT_EQ(mixed[0].assignmentWords, std::vector<uint32_t>{Word(1, 0)});
    EXPECT_EQ(p.firstFree, Word(2, 0));
}

TEST(VaryingPacker, ArraysAndWideVectorsGoFirstAndUserVaryingsBeforeBuiltins) {
    std::vector<StageVariableRecord> r = {Varying(4, 2), Varying(1), Varying(3), Varying(2, 1, 2)};
    ASSERT_EQ(Pack(&r).code, 0);
    EXPECT_EQ(r[3].assignmentWords, (std::vector<uint32_t>{Word(0, 0), Word(1, 0)}));
    EXPECT_EQ(r[2].assignmentWords, std::vector<uint32_t>{Word(2, 0)});
    EXPECT_EQ(r[1].assignmentWords, std::vector<uint32_t>{Word(0, 2)});
    // The position (usage kind 2) is a built-in: placed after the user ones.
    EXPECT_EQ(r[0].assignmentWords, std::vector<uint32_t>{Word(3, 0)});
}

TEST(VaryingPacker, FloatArraysShareRegistersForUsageSevenOrOnRetry) {
    std::vector<StageVariableRecord> clip = {Varying(1, 7, 4)};
    ASSERT_EQ(Pack(&clip).code, 0);
    EXPECT_EQ(clip[0].assignmentWords,
              (std::vector<uint32_t>{Word(0, 0), Word(0, 1), Word(0, 2), Word(0, 3)}));

    std::vector<StageVariableRecord> user = {Varying(1, 1, 4)};
    ASSERT_EQ(Pack(&user).code, 0);
    EXPECT_EQ(user[0].assignmentWords,
              (std::vector<uint32_t>{Word(0, 0), Word(1, 0), Word(2, 0), Word(3, 0)}));

    // With three registers left the first pass fails; the retry packs the
    // four elements into one register.
    std::vector<StageVariableRecord> tight = {Varying(1, 1, 4)};
    StageVariableRecord fixed = Varying(4, 3);
    for (uint32_t reg = 3; reg < 32; ++reg) fixed.assignmentWords.push_back(Word(reg, 0));
    tight.push_back(fixed);
    const Packed p = Pack(&tight, 0, true);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(tight[0].assignmentWords,
              (std::vector<uint32_t>{Word(0, 0), Word(0, 1), Word(0, 2), Word(0, 3)}));
    EXPECT_EQ(p.firstFree, Word(1, 0));
    EXPECT_EQ(tight[1].placed, 0);
}

// A control stage's patch outputs: 30 patch elements beside the six levels
// do not fit one register per element, so the retry packs the levels four
// to a register (inner in register 0's x and y, outer in register 1) and the
// narrow user arrays four to a register; wide elements keep a register each,
// which GL's 120 patch components just fit.
TEST(VaryingPacker, PatchRetryPacksTheLevelsAndNarrowArraysTighter) {
    struct Case {
        int32_t components;
        // The first register of each user array, elements per register, and
        // the first free word (128: every register at least partly taken).
        uint32_t first[2], perRegister, firstFree;
    } cases[] = {
        {1, {2, 6}, 4, Word(10, 0)},
        {2, {2, 10}, 2, Word(17, 0)},
        {3, {2, 18}, 1, 128},
        {4, {2, 18}, 1, 128},
    };
    for (const Case& c : cases) {
        std::vector<StageVariableRecord> records = {Varying(c.components, 1, 16),
                                                    Varying(c.components, 1, 14),
                                                    Varying(1, 22, 2), Varying(1, 23, 4)};
        VaryingPacker packer;
        uint32_t firstFree = 0xdead;
        ASSERT_EQ(packer.Pack(&records, 337, &firstFree, 1, true, false, false), 0)
            << c.components;
        EXPECT_EQ(records[2].assignmentWords, (std::vector<uint32_t>{Word(0, 0), Word(0, 1)}))
            << c.components;
        EXPECT_EQ(records[3].assignmentWords,
                  (std::vector<uint32_t>{Word(1, 0), Word(1, 1), Word(1, 2), Word(1, 3)}))
            << c.components;
        const uint32_t width = 4 / c.perRegister;
        for (uint32_t array = 0; array < 2; ++array) {
            const uint32_t elements = array == 0 ? 16 : 14;
            ASSERT_EQ(records[array].assignmentWords.size(), elements) << c.components;
            for (uint32_t i = 0; i < elements; ++i) {
                EXPECT_EQ(records[array].assignmentWords[i],
                          Word(c.first[array] + i / c.perRegister, width * (i % c.perRegister)))
                    << c.components << " " << array << " " << i;
            }
        }
        EXPECT_EQ(firstFree, c.firstFree) << c.components;
    }
    // 30 ivec4 fill registers 2 to 31 beside the two level registers; one
    // more element finds no register.
    for (const int32_t elements : {30, 31}) {
        std::vector<StageVariableRecord> records = {Varying(4, 1, elements), Varying(1, 22, 2),
                                                    Varying(1, 23, 4)};
        records[0].descriptor.componentType = kTypeInt;
        VaryingPacker packer;
        uint32_t firstFree = 0xdead;
        const int32_t code = packer.Pack(&records, 337, &firstFree, 1, true, false, false);
        EXPECT_EQ(code, elements == 30 ? 0 : 6) << elements;
        if (code == 0) EXPECT_EQ(records[0].assignmentWords.back(), Word(31, 0));
    }
}

// A dvec3 (or a dmat2x3's dvec3 column) fills the first of its two
// registers with x and y: floats packed with it go after its registers,
// never into a component of its first. A double shares a register.
TEST(VaryingPacker, WideDoublesKeepTheirFirstRegisterWhole) {
    auto doubles = [](int32_t vectorSize, int32_t rows) {
        StageVariableRecord r = Varying(vectorSize);
        r.descriptor.componentType = kTypeDouble;
        r.descriptor.rows = rows;
        r.descriptor.elementCount = 2;  // one double value
        return r;
    };
    struct Case {
        const char* name;
        std::vector<StageVariableRecord> records;
        std::vector<std::vector<uint32_t>> words;
    };
    Case cases[] = {
        {"float, dvec3",
         {Varying(1), doubles(3, 1)},
         {{Word(2, 0)}, {Word(0, 0), Word(1, 0)}}},
        {"three floats, dvec3",
         {Varying(1), Varying(1), Varying(1), doubles(3, 1)},
         {{Word(2, 0)}, {Word(2, 1)}, {Word(2, 2)}, {Word(0, 0), Word(1, 0)}}},
        {"float, dmat2x3",
         {Varying(1), doubles(2, 3)},
         {{Word(4, 0)}, {Word(0, 0), Word(1, 0), Word(2, 0), Word(3, 0)}}},
        {"float, double", {Varying(1), doubles(1, 1)}, {{Word(0, 0)}, {Word(0, 1)}}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Pack(&c.records).code, 0) << c.name;
        for (size_t i = 0; i < c.records.size(); ++i)
            EXPECT_EQ(c.records[i].assignmentWords, c.words[i]) << c.name << " record " << i;
    }
}

TEST(VaryingPacker, ReservedRegistersAndTheFirstFreeWord) {
    // Registers 0 and 5 held by fixed-function outputs: the free runs are
    // 1-4 and 6-31.
    std::vector<StageVariableRecord> r = {Varying(4, 3), Varying(4, 4), Varying(4, 1, 5)};
    r[0].assignmentWords = {Word(0, 0)};
    r[1].assignmentWords = {Word(5, 0)};
    std::vector<StageVariableRecord> nothing(r.begin(), r.begin() + 2);
    EXPECT_EQ(Pack(&nothing, 0, true).firstFree, Word(1, 0));
    ASSERT_EQ(Pack(&r, 0, true).code, 0);
    // Five registers do not fit in 1-4: the array takes 6-10.
    EXPECT_EQ(r[2].assignmentWords.front(), Word(6, 0));
    EXPECT_EQ(r[2].assignmentWords.back(), Word(10, 0));

    std::vector<StageVariableRecord> full;
    for (int i = 0; i < 32; ++i) full.push_back(Varying(3));
    const Packed p = Pack(&full, 3);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.firstFree, Word(32, 0));
    EXPECT_EQ(full[31].assignmentWords, std::vector<uint32_t>{Word(31, 0)});
}

TEST(VaryingPacker, ComponentBudgetAndFailures) {
    auto records = [](int32_t vectors, bool position) {
        std::vector<StageVariableRecord> r(static_cast<size_t>(vectors), Varying(4));
        if (position) r.push_back(Varying(4, 2));
        return r;
    };
    struct Case {
        int32_t stage, vectors;
        bool position;
        bool last;  // the stage feeds the fragment stage
        int32_t code;
    } cases[] = {
        {0, 16, true, true, 0},   // the vertex stage's position does not count
        {0, 17, false, true, 6},  // 68 components over 64
        {4, 16, true, true, 6},   // elsewhere it does
        {3, 31, true, true, 0},   // 128 in a geometry stage
        {3, 33, false, true, 6},  // no register left
        // A vertex stage feeding a tessellation or geometry stage writes
        // the 128 components those stages read, its position aside.
        {0, 32, false, false, 0},
        {0, 31, true, false, 0},
        {0, 33, false, false, 6},
    };
    for (const Case& c : cases) {
        auto r = records(c.vectors, c.position);
        EXPECT_EQ(Pack(&r, c.stage, false, c.last).code, c.code)
            << c.stage << " " << c.vectors << " " << c.last;
    }

    std::vector<StageVariableRecord> bad = {Varying(4), Varying(0)};
    EXPECT_EQ(Pack(&bad).code, 5);
    EXPECT_EQ(bad[0].placed, 0);
    EXPECT_TRUE(bad[0].assignmentWords.empty());
}

}  // namespace
