// Uniform registration into a program's manager and the context's built-in
// manager: records per element and stage, blocks with their per-stage
// slots, atomic counter buffers, strides, and the lookups and bookkeeping
// the queries and the use-program path run on them.
#include "OpenGL/source/core/glsl/program/uniform_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

namespace {

constexpr int32_t kVertex = 0, kFragment = 4, kCompute = 5;
constexpr int32_t kGlFloat = 0x1406, kGlFloatVec4 = 0x8B52, kGlFloatMat4 = 0x8B5C,
                  kGlFloatMat2x3 = 0x8B65, kGlDoubleVec2 = 0x8FFC, kGlSampler2D = 0x8B5E,
                  kGlImage2D = 0x904D, kGlAtomic = 0x92DB;
constexpr int32_t kImageCode = 5184, kSamplerCode = 5136, kAtomicCode = 5216;

RegisterRecord Uniform(int32_t glType, int32_t code = kTypeFloat, int32_t vectorSize = 1,
                       int32_t rows = 1, int32_t elements = 1, bool isArray = false) {
    RegisterRecord r;
    r.glType = glType;
    r.descriptor.componentType = code;
    r.descriptor.vectorSize = vectorSize;
    r.descriptor.rows = rows;
    r.descriptor.elementCount = elements;
    r.descriptor.isArray = isArray ? 1 : 0;
    return r;
}

int32_t Add(UniformManager* m, int32_t stage, const std::string& name, const RegisterRecord& r,
            int32_t block = -1, const std::string* qualified = nullptr) {
    int32_t number = -2;
    return m->AddUniformVariable(stage, block, &number, name, qualified, r) ? number : -1;
}

TEST(UniformRegistration, ArrayAcrossStagesKeepsOneRecordPerElement) {
    UniformManager m;
    const RegisterRecord f3 = Uniform(kGlFloat, kTypeFloat, 1, 1, 3, true);
    ASSERT_EQ(Add(&m, kVertex, "f", f3), UniformManager::kProgramIndexBase);
    ASSERT_EQ(Add(&m, kFragment, "f", f3), UniformManager::kProgramIndexBase);
    ASSERT_EQ(m.uniforms.size(), 3u);
    EXPECT_EQ(m.heads, (std::vector<uint32_t>{0}));
    EXPECT_EQ(m.uniformCount, 1u);
    for (int32_t e = 0; e < 3; ++e) {
        const UniformRecord& r = m.uniforms[e];
        EXPECT_EQ(r.head, e == 0 ? 1 : 0);
        EXPECT_EQ(r.elementIndex, e);
        EXPECT_EQ(r.baseIndex, 0);
        EXPECT_EQ(r.firstSlot, e);
        EXPECT_EQ(r.locked, -1);
        EXPECT_EQ(r.stageUse[kVertex] + r.stageUse[kFragment], 2);
        ASSERT_EQ(r.stageListCount, 2u);
        EXPECT_EQ(r.stageList[0].stage, 0u);
        EXPECT_EQ(r.stageList[0].programType, 0u);
        EXPECT_EQ(r.stageList[1].stage, 4u);
        EXPECT_EQ(r.stageList[1].programType, 2u);
    }
    ASSERT_EQ(m.slots.size(), 3u);
    EXPECT_EQ(m.slots[0].firstOfUniform, 1);
    EXPECT_EQ(m.slots[1].firstOfUniform, 0);
    EXPECT_EQ(m.slots[0].kind, 0);
    EXPECT_EQ(m.defaultBlock.stageSlots[kVertex], 0);
    EXPECT_EQ(m.defaultBlock.stageSlots[kFragment], 0);
    EXPECT_EQ(m.defaultBlock.stageSlots[kCompute], -1);
    EXPECT_EQ(m.GetUniformLocation("f[2]"), 2);
    EXPECT_EQ(m.RecordByNumber(UniformManager::kProgramIndexBase + 1)->elementIndex, 1);
}

TEST(UniformRegistration, LaterStageMustAgree) {
    struct Case {
        const char* what;
        RegisterRecord second;
        int32_t block;
    };
    const RegisterRecord base = Uniform(kGlFloatVec4, kTypeFloat, 4, 1, 2, true);
    RegisterRecord rowMajor = base;
    rowMajor.descriptor.rowMajor = 1;
    RegisterRecord secondType = base;
    secondType.secondGlType = 7;
    const Case cases[] = {
        {"GL type", Uniform(kGlFloat, kTypeFloat, 1, 1, 2, true), -1},
        {"array size", Uniform(kGlFloatVec4, kTypeFloat, 4, 1, 3, true), -1},
        {"row-major", rowMajor, -1},
        {"second type", secondType, -1},
        {"block", base, 0},
    };
    for (const Case& c : cases) {
        UniformManager m;
        int32_t block = -1;
        ASSERT_EQ(m.AddUniformBlockLayout(kFragment, "B", -1, &block, 16, -1, 255), 1);
        ASSERT_EQ(Add(&m, kVertex, "u", base), UniformManager::kProgramIndexBase);
        EXPECT_EQ(Add(&m, kFragment, "u", c.second, c.block), -1) << c.what;
        EXPECT_EQ(m.uniforms.size(), 2u) << c.what;
        EXPECT_EQ(m.slots.size(), 2u) << c.what;
        EXPECT_EQ(m.uniforms[0].stageUse[kFragment], 0) << c.what;
        EXPECT_EQ(m.defaultBlock.stageSlots[kFragment], -1) << c.what;
    }
}

TEST(UniformRegistration, SlotShapesKindsAndSpacing) {
    UniformManager m;
    // mat2x3: two columns of three rows, one value slot per row.
    const int32_t mat = Add(&m, kVertex, "m", Uniform(kGlFloatMat2x3, kTypeFloat, 2, 3));
    // dvec2[2]: the register record counts the elements twice.
    const int32_t dv = Add(&m, kVertex, "d", Uniform(kGlDoubleVec2, kTypeDouble, 2, 1, 4, true));
    const int32_t s = Add(&m, kFragment, "s", Uniform(kGlSampler2D, kSamplerCode));
    // mat3x2: two value slots of three, stored over the three column
    // registers the code reads.
    const int32_t wide = Add(&m, kVertex, "w", Uniform(0x8B67, kTypeFloat, 3, 2));
    ASSERT_GE(wide, 0);
    EXPECT_EQ(m.RecordByNumber(wide)->rows, 2);
    EXPECT_EQ(m.RecordByNumber(wide)->valueSlots, 3u);
    ASSERT_GE(mat, 0);
    ASSERT_GE(dv, 0);
    ASSERT_GE(s, 0);
    const UniformRecord* matrix = m.RecordByNumber(mat);
    EXPECT_EQ(matrix->rows, 3);
    EXPECT_EQ(matrix->columns, 2);
    EXPECT_EQ(matrix->valueSlots, 3u);
    const UniformRecord* d0 = m.RecordByNumber(dv);
    const UniformRecord* d1 = m.RecordByNumber(dv + 1);
    EXPECT_EQ(d0->elementCount, 2);
    EXPECT_EQ(d0->setterType, 0x140Au);
    EXPECT_EQ(d1->firstSlot, d0->firstSlot + 2);
    EXPECT_EQ(m.slots[d0->firstSlot].kind, 4);
    // A rebuilt element keeps the spacing.
    UniformRecord rebuilt;
    rebuilt.InitElement(*d0, 1);
    EXPECT_EQ(rebuilt.firstSlot, d1->firstSlot);
    EXPECT_EQ(rebuilt.locked, -1);
    // An empty record for the binary reader keeps what the reader fills.
    UniformRecord empty = *d1;
    empty.locked = 1;
    empty.arrayStride = 32;
    empty.activeMark = 0;
    empty.Init();
    EXPECT_EQ(empty.locked, 1);
    EXPECT_EQ(empty.arrayStride, 32);
    EXPECT_EQ(empty.isArray, 1);
    EXPECT_EQ(empty.stageUse[kVertex], 1);
    EXPECT_EQ(empty.activeMark, 1);
    EXPECT_EQ(empty.targetIndex[0], 0);
    EXPECT_EQ(empty.blockIndex, 0);
    EXPECT_EQ(empty.firstSlot, 0);
    EXPECT_TRUE(empty.key.empty());
    const UniformRecord* sampler = m.RecordByNumber(s);
    EXPECT_EQ(m.slots[sampler->firstSlot].kind, 5);
    EXPECT_EQ(sampler->setterType, 0x1404u);
    EXPECT_EQ(sampler->targetIndex[0], 1);
    EXPECT_EQ(m.samplerRecords, (std::vector<int32_t>{sampler->baseIndex}));
    EXPECT_EQ(m.slots.size(), 3u + 4u + 1u + 3u);
}

TEST(UniformRegistration, ArrayStrides) {
    struct Case {
        const char* what;
        bool isArray, doubles, rowMajor;
        int32_t components, slots, stride;
    };
    const Case cases[] = {
        {"float[]", true, false, false, 1, 1, 16},
        {"not an array", false, false, false, 4, 4, 0},
        {"column-major mat3[]", true, false, false, 3, 3, 48},
        {"row-major mat2x3[]", true, false, true, 2, 3, 48},
        {"column-major mat2x3[]", true, false, false, 2, 3, 32},
        {"dvec2[]", true, true, false, 2, 1, 16},
        {"dvec3[]", true, true, false, 3, 1, 32},
        // Two columns of dvec3, 32 bytes each.
        {"column-major dmat2x3[]", true, true, false, 2, 3, 64},
        {"row-major dmat2x3[]", true, true, true, 2, 3, 48},
        {"column-major dmat3x2[]", true, true, false, 3, 2, 48},
        {"row-major dmat3x2[]", true, true, true, 3, 2, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UniformArrayStride(c.isArray, c.doubles, c.rowMajor, c.components, c.slots),
                  c.stride)
            << c.what;
    }
}

TEST(UniformBlocks, SlotsPerStageAndClosing) {
    UniformManager m;
    int32_t x = -2;
    ASSERT_EQ(m.AddUniformBlockLayout(kFragment, "X", -1, &x, 32, -1, 3), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(m.blocks[0].binding, 3);
    EXPECT_EQ(m.blocks[0].dataSize, 32);
    const std::string qualified = "X.a";
    const RegisterRecord v4 = Uniform(kGlFloatVec4, kTypeFloat, 4);
    ASSERT_GE(Add(&m, kFragment, "a", v4, x, &qualified), 0);
    EXPECT_EQ(m.blocks[x].stageSlots[kFragment], 1);
    EXPECT_EQ(m.stageBlockCounts[kFragment], 2u);
    EXPECT_EQ(m.defaultBlock.stageSlots[kFragment], -1);
    ASSERT_GE(Add(&m, kFragment, "plain", v4), 0);
    EXPECT_EQ(m.defaultBlock.stageSlots[kFragment], 0);
    EXPECT_EQ(m.GetStageBlockSlot(kFragment, x), 1);
    EXPECT_EQ(m.GetStageBlockSlot(kVertex, x), -1);
    EXPECT_EQ(m.GetStageBlockSlot(kFragment, -1), 0);
    EXPECT_EQ(m.RecordByNumber(m.RecordNumberOf("X.a"))->reportedName, "X.a");
    EXPECT_EQ(m.GetUniformLocation("X.a"), -1);  // block members have no location

    // The stage closes what it defined: a later stage uses the member and
    // gets its slot, but cannot add one.
    m.CloseDefinedBlocks();
    ASSERT_GE(Add(&m, kVertex, "a", v4, x, &qualified), 0);
    EXPECT_EQ(m.GetStageBlockSlot(kVertex, x), 1);
    const std::string late = "X.b";
    EXPECT_EQ(Add(&m, kVertex, "b", v4, x, &late), -1);
    EXPECT_EQ(m.RecordNumberOf("X.b"), -1);
}

TEST(UniformBlocks, CountsLimitsAndArrays) {
    UniformManager m;
    int32_t index = -2;
    for (int32_t i = 0; i < 70; ++i) {
        // Spread over the stages, 14 named blocks each at most.
        const int32_t stage = i / 14;
        ASSERT_EQ(m.AddUniformBlock(stage, "B" + std::to_string(i), -1, &index, -1), 1) << i;
        ASSERT_GE(Add(&m, stage, "B" + std::to_string(i) + ".x", Uniform(kGlFloat), index, nullptr),
                  0);
    }
    EXPECT_EQ(m.AddUniformBlock(kCompute, "C", -1, &index, -1), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(m.AddUniformBlock(kCompute, "B3", -1, &index, -1), 1);  // known: no count check
    EXPECT_EQ(index, 3);
    // The stage limit: slot 0 and 14 named blocks.
    EXPECT_EQ(m.stageBlockCounts[0], 15u);

    UniformManager arrays;
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(arrays.AddUniformBlock(kVertex, "L", -1, &index, i), 1);
        EXPECT_EQ(index, i);
        EXPECT_EQ(arrays.blocks[i].name, "L[" + std::to_string(i) + "]");
        EXPECT_EQ(arrays.blocks[i].nameLength, 4);
    }
    // A new element after a closed one is refused.
    ASSERT_GE(Add(&arrays, kVertex, "L[2].x", Uniform(kGlFloat), 2), 0);
    arrays.CloseDefinedBlocks();
    EXPECT_EQ(arrays.AddUniformBlock(kFragment, "L", -1, &index, 3), 0);
    EXPECT_EQ(arrays.AddUniformBlock(kFragment, "L", -1, &index, 2), 1);
}

TEST(AtomicCounters, SharedBindingAndLaterStages) {
    UniformManager m;
    RegisterRecord one = Uniform(kGlAtomic, kAtomicCode);
    one.descriptor.binding = 2;
    RegisterRecord four = Uniform(kGlAtomic, kAtomicCode, 1, 1, 4, true);
    four.descriptor.binding = 2;
    four.descriptor.layoutOffset = 4;
    ASSERT_GE(Add(&m, kVertex, "a", one), 0);
    const int32_t b = Add(&m, kVertex, "b", four);
    ASSERT_GE(b, 0);
    ASSERT_EQ(m.atomicBuffers.size(), 1u);
    EXPECT_EQ(m.atomicBuffers[0].binding, 2);
    EXPECT_EQ(m.atomicBuffers[0].GetActiveCounterCount(), 2u);
    EXPECT_EQ(m.atomicBuffers[0].dataSize, 20u);
    EXPECT_EQ(m.atomicBuffers[0].activeIndices, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(m.atomicCounterBuffers.at(1), 0);
    EXPECT_EQ(m.RecordByNumber(b)->atomicOffset, 4);
    EXPECT_EQ(m.slots[m.RecordByNumber(b)->firstSlot].kind, 7);
    EXPECT_EQ(m.GetUniformLocation("a"), -1);
    // A later stage records its own use of the buffer, nothing more.
    ASSERT_GE(Add(&m, kFragment, "b", four), 0);
    EXPECT_EQ(m.atomicBuffers[0].GetActiveCounterCount(), 2u);
    EXPECT_EQ(m.atomicBuffers[0].dataSize, 20u);
    EXPECT_EQ(m.atomicStageBuffers[kFragment].at(0), 2);
    EXPECT_EQ(m.atomicStageBindings[kFragment], (std::vector<uint32_t>{2}));
    EXPECT_EQ(m.atomicStageBindings[kVertex], (std::vector<uint32_t>{2}));
}

TEST(UniformSlots, SamplerAndImageSlotsNumberPerStage) {
    UniformManager m;
    const RegisterRecord image = Uniform(kGlImage2D, kImageCode, 1, 1, 2, true);
    const int32_t a = Add(&m, kFragment, "a", image);
    const int32_t b = Add(&m, kFragment, "b", Uniform(kGlImage2D, kImageCode));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(Add(&m, kVertex, "b", Uniform(kGlImage2D, kImageCode)), 0);
    ASSERT_EQ(m.imageSlots.size(), 3u);
    EXPECT_EQ(m.imageSlots[0].stages[kFragment].slot, 0);
    EXPECT_EQ(m.imageSlots[1].stages[kFragment].slot, 1);
    EXPECT_EQ(m.imageSlots[2].stages[kFragment].slot, 2);
    EXPECT_EQ(m.imageSlots[2].stages[kVertex].slot, 0);  // b is the vertex stage's first
    EXPECT_EQ(m.imageSlots[0].stages[kVertex].slot, -1);
    EXPECT_EQ(m.imageSlots[0].target, 510);
    EXPECT_EQ(m.slots[m.RecordByNumber(a)->firstSlot].kind, 6);
}

// An image array read by two stages: every element has its own slot in each
// stage, as the stage instance numbers its entries per element.
TEST(UniformSlots, EveryArrayElementTakesASlotInEachStage) {
    UniformManager m;
    const RegisterRecord array = Uniform(kGlImage2D, kImageCode, 1, 1, 3, true);
    ASSERT_GE(Add(&m, kVertex, "first", Uniform(kGlImage2D, kImageCode)), 0);
    ASSERT_GE(Add(&m, kFragment, "images", array), 0);
    ASSERT_GE(Add(&m, kVertex, "images", array), 0);
    ASSERT_EQ(m.imageSlots.size(), 4u);
    for (int32_t e = 0; e < 3; ++e) {
        const SamplerBindingEntry& entry = m.imageSlots[static_cast<size_t>(e) + 1];
        EXPECT_EQ(entry.record, e + 1) << e;
        EXPECT_EQ(entry.stages[kFragment].slot, e) << e;
        EXPECT_EQ(entry.stages[kVertex].slot, e + 1) << e;
    }
}

TEST(UniformLookups, LocationsAndSubscripts) {
    UniformManager m;
    ASSERT_GE(Add(&m, kVertex, "pad", Uniform(kGlFloat)), 0);
    ASSERT_GE(Add(&m, kVertex, "color", Uniform(kGlFloatVec4, kTypeFloat, 4, 1, 3, true)), 0);
    const int32_t base = 1;
    struct Case {
        const char* name;
        int32_t location;
    };
    const Case cases[] = {
        {"color", base},
        {"color[0]", base},
        {"color[2]", base + 2},
        {"color[3]", -1},
        {"color[-1]", -1},
        {"color[x]", -1},
        {"color[ 0x1 ]", base + 1},
        {"color[]", base},
        {"color[01]", base + 1},
        {"color[1]x", -1},
        {"color[1", -1},
        {"[1]", -1},
        {"", -1},
        {"missing", -1},
        {"pad", 0},
        {"pad[0]", 0},
        {"pad[1]", -1},
        {"color[99999999999]", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(m.GetUniformLocation(c.name), c.location) << c.name;
}

TEST(UniformLookups, SubroutineNames) {
    UniformManager m;
    auto sr = std::make_unique<SubroutineUniformEntry>();
    sr->name = "sr";
    sr->firstSlot = 4;
    sr->elementCount = 3;
    sr->isArray = 1;
    m.AddSubroutineUniform(kFragment, std::move(sr));
    auto one = std::make_unique<SubroutineUniformEntry>();
    one->name = "one";
    one->firstSlot = 9;
    m.AddSubroutineUniform(kFragment, std::move(one));
    m.subroutineAreas[kFragment].functionNames.Add("f", 2, false);
    EXPECT_EQ(m.GetSubroutineUniformLocation(kFragment, "sr[1]"), 5);
    EXPECT_EQ(m.GetSubroutineUniformLocation(kFragment, "sr"), 4);
    EXPECT_EQ(m.GetSubroutineUniformLocation(kFragment, "one"), 9);
    EXPECT_EQ(m.GetSubroutineUniformLocation(kFragment, "zz[3]"), -1);
    EXPECT_EQ(m.GetSubroutineUniformLocation(kFragment, "sr[-1]"), -1);
    EXPECT_EQ(m.GetSubroutineUniformLocation(kVertex, "sr"), -1);
    EXPECT_EQ(m.GetSubroutineIndex(kFragment, "f"), 2);
    EXPECT_EQ(m.GetSubroutineIndex(kFragment, "g"), -1);
}

TEST(UniformBookkeeping, OrdinalNames) {
    UniformManager m;
    ASSERT_GE(Add(&m, kVertex, "abcdefghij", Uniform(kGlFloatVec4, kTypeFloat, 4, 1, 2, true)), 0);
    ASSERT_GE(Add(&m, kVertex, "k", Uniform(kGlFloat)), 0);
    char name[8];
    std::memset(name, 'z', sizeof(name));
    int32_t length = -1, size = -1;
    uint32_t type = 0;
    ASSERT_EQ(m.GetActiveUniformByOrdinal(0, 4, &length, &size, &type, name), 0);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(size, 2);
    EXPECT_EQ(type, static_cast<uint32_t>(kGlFloatVec4));
    ASSERT_EQ(m.GetActiveUniformByOrdinal(1, 8, &length, nullptr, nullptr, name), 0);
    EXPECT_STREQ(name, "k");
    EXPECT_EQ(m.GetActiveUniformByOrdinal(2, 8, &length, &size, &type, name), 3);
    EXPECT_EQ(m.CountActiveUniforms(), 2u);
    std::memset(name, 'z', sizeof(name));
    ASSERT_EQ(m.GetActiveUniformByOrdinal(0, 0, &length, nullptr, nullptr, name), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(name[0], 'z');
}

TEST(UniformBookkeeping, ZeroUnsetAndPrune) {
    UniformManager m;
    const int32_t set = Add(&m, kVertex, "set", Uniform(kGlFloatVec4, kTypeFloat, 4));
    const int32_t unset = Add(&m, kVertex, "unset", Uniform(kGlFloatMat4, kTypeFloat, 4, 4));
    RegisterRecord idle = Uniform(kGlFloat);
    idle.activeMark = 0;
    const int32_t pruned = Add(&m, kVertex, "idle", idle);
    const int32_t dv = Add(&m, kVertex, "d", Uniform(kGlDoubleVec2, kTypeDouble, 4, 1, 2));
    ASSERT_TRUE(set >= 0 && unset >= 0 && pruned >= 0 && dv >= 0);
    for (UniformStorageSlot& slot : m.slots) std::fill(slot.current, slot.current + 4, 0xAB);
    m.RecordByNumber(set)->locked = 1;
    m.ZeroUnsetUniforms();
    const UniformRecord* u = m.RecordByNumber(unset);
    EXPECT_EQ(u->locked, 0);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(m.slots[u->firstSlot + k].current[3], 0u);
    EXPECT_EQ(m.slots[m.RecordByNumber(set)->firstSlot].current[0], 0xABu);
    // A double row takes two slots: only the first `rows` slots are zeroed.
    const UniformRecord* d = m.RecordByNumber(dv);
    EXPECT_EQ(m.slots[d->firstSlot].current[0], 0u);
    EXPECT_EQ(m.slots[d->firstSlot + 1].current[0], 0xABu);

    EXPECT_EQ(m.heads.size(), 4u);
    m.PruneInactiveUniforms();
    EXPECT_EQ(m.heads, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(m.uniformCount, 3u);
    EXPECT_EQ(m.uniforms.size(), 4u);  // records stay
    EXPECT_TRUE(m.HasContent());
    EXPECT_FALSE(UniformManager().HasContent());
}

// The fixed numbers of the built-in manager.
VariableDescriptor Builtin(int32_t vectorSize, int32_t rows, int32_t elements = 1) {
    VariableDescriptor d;
    d.componentType = kTypeFloat;
    d.vectorSize = vectorSize;
    d.rows = rows;
    d.elementCount = elements;
    d.isArray = elements > 1 ? 1 : 0;
    return d;
}

TEST(BuiltinUniformManager, FixedNumbers) {
    UniformManager m;
    InitBuiltinManager(&m, nullptr);
    ASSERT_EQ(m.uniforms.size(), 1261u);
    for (int32_t i = 0; i < 1261; ++i) ASSERT_EQ(m.Record(i), nullptr) << i;
    EXPECT_TRUE(m.UniformKeys().empty());
    EXPECT_EQ(m.indexBase, 0);
    EXPECT_EQ(m.specialSlot, -1);

    ASSERT_TRUE(
        m.AddUniform(kVertex, "gl_ModelViewProjectionMatrix", 2, Builtin(4, 4), kGlFloatMat4));
    const UniformRecord* mvp = m.Record(2);
    ASSERT_NE(mvp, nullptr);
    EXPECT_EQ(mvp->valueSlots, 4u);
    EXPECT_EQ(mvp->IsActive(), false);
    EXPECT_EQ(m.slots.size(), 4u);
    EXPECT_EQ(m.defaultBlock.stageSlots[kVertex], 0);
    EXPECT_EQ(m.stageBlockCounts[kVertex], 1u);

    ASSERT_TRUE(m.AddUniform(kVertex, "gl_TextureMatrix", 3, Builtin(4, 4, 8), kGlFloatMat4));
    ASSERT_NE(m.Record(5), nullptr);
    EXPECT_EQ(m.Record(5)->elementIndex, 2);
    EXPECT_EQ(m.Record(5)->baseIndex, 3);
    EXPECT_EQ(m.Record(5)->firstSlot, 4 + 2 * 4);
    EXPECT_EQ(m.GetUniformLocation("gl_TextureMatrix[2]"), 5);
    ASSERT_TRUE(
        m.AddUniform(kFragment, "gl_LightSource[1].spotCutoff", 180, Builtin(1, 1), kGlFloat));
    EXPECT_EQ(m.Record(180)->key, "gl_LightSource[1].spotCutoff");

    // A second stage only marks its use.
    ASSERT_TRUE(
        m.AddUniform(kFragment, "gl_ModelViewProjectionMatrix", 2, Builtin(4, 4), kGlFloatMat4));
    EXPECT_EQ(m.slots.size(), 4u + 32u + 1u);
    EXPECT_EQ(m.Record(2)->stageUse[kFragment], 1);
    // Numbers outside the table or already taken by another name.
    EXPECT_FALSE(m.AddUniform(kVertex, "outside", 1261, Builtin(4, 1), kGlFloatVec4));
    EXPECT_FALSE(m.AddUniform(kVertex, "late", 1259, Builtin(4, 1, 3), kGlFloatVec4));
    EXPECT_FALSE(m.AddUniform(kVertex, "taken", 4, Builtin(4, 1), kGlFloatVec4));
    EXPECT_EQ(m.uniforms.size(), 1261u);

    // A program's ordinal over the context's records walks its own numbers.
    const std::set<int32_t> used = {180};
    char name[40];
    ASSERT_EQ(m.GetActiveUniformByOrdinal(0, sizeof(name), nullptr, nullptr, nullptr, name, &used),
              0);
    EXPECT_STREQ(name, "gl_LightSource[1].spotCutoff");
    EXPECT_EQ(m.GetActiveUniformByOrdinal(1, sizeof(name), nullptr, nullptr, nullptr, name, &used),
              3);
    EXPECT_EQ(m.CountActiveUniforms(&used), 1u);
    EXPECT_EQ(m.CountActiveUniforms(), 3u);
}

TEST(SamplerTargets, IndexTable) {
    struct Case {
        uint32_t type;
        int32_t status, index;
    };
    const Case cases[] = {{0x8B5D, 0, 0},  {0x8B62, 0, 1}, {0x8DD5, 0, 2},  {0x8B5F, 0, 3},
                          {0x8DC5, 0, 4},  {0x8D66, 0, 5}, {0x8DC3, 0, 6},  {0x8DD7, 0, 7},
                          {0x8DC2, 0, 8},  {0x9109, 0, 9}, {0x910D, 0, 10}, {0x900D, 0, 11},
                          {0x1406, 3, -1}, {0x904D, 3, -1}};
    for (const Case& c : cases) {
        int32_t index = 99;
        EXPECT_EQ(SamplerTypeToTargetIndex(c.type, &index), c.status) << std::hex << c.type;
        EXPECT_EQ(index, c.index) << std::hex << c.type;
    }
}

}  // namespace
