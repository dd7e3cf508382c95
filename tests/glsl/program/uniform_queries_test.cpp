// The uniform, uniform block and storage block answers of a linked
// program's managers: names and their copies, the per-index parameters,
// the block lists and the buffer variable lookups.
#include "OpenGL/source/core/glsl/program/uniform_queries.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/link_tables.h"

namespace {

UniformRecord Record(const std::string& key, GLenum type, int32_t elementCount = 1,
                     int32_t elementIndex = 0, int32_t blockIndex = -1) {
    UniformRecord r;
    r.key = key;
    r.glType = static_cast<int32_t>(type);
    r.elementCount = elementCount;
    r.elementIndex = elementIndex;
    r.isArray = elementCount > 1;
    r.blockIndex = blockIndex;
    // Registration marks only an array's first element active.
    r.activeMark = elementIndex == 0 ? 1 : 0;
    return r;
}

// Uniform indices: 0 "lights" (4 elements), 1 "scale", 2 "Block.member"
// (a row-major double 2x3 matrix in block 0), 3 "counters" (an atomic
// counter array of 2), 4 "hits" (a single atomic counter).
UniformManager Program() {
    UniformManager m;
    for (int32_t e = 0; e < 4; ++e) m.uniforms.push_back(Record("lights", GL_FLOAT_VEC4, 4, e));
    m.uniforms.push_back(Record("scale", GL_FLOAT));
    UniformRecord member = Record("Block.member", GL_DOUBLE_MAT2x3, 1, 0, 0);
    member.rowMajor = 1;
    member.blockOffset = 32;
    member.arrayStride = 0;
    m.uniforms.push_back(member);
    for (int32_t e = 0; e < 2; ++e) {
        UniformRecord counter = Record("counters", GL_UNSIGNED_INT_ATOMIC_COUNTER, 2, e);
        counter.atomicOffset = 8;
        m.uniforms.push_back(counter);
    }
    m.uniforms.push_back(Record("hits", GL_UNSIGNED_INT_ATOMIC_COUNTER));
    m.atomicCounterBuffers = {{3, 0}, {4, 1}};
    m.blocks[0].name = "Block";
    m.blocks[0].active = 1;
    m.blocks[0].binding = 2;
    m.blocks[0].dataSize = 64;
    m.blocks[0].laidOutByStages = 1u << 4;
    m.blockCount = 1;
    return m;
}

TEST(UniformQueriesTest, ActiveUniformReportsNamesSizesAndTypes) {
    const UniformManager m = Program();
    struct Case {
        uint32_t index;
        const char* name;
        int32_t size;
        GLenum type;
    };
    const Case cases[] = {
        {0, "lights[0]", 4, GL_FLOAT_VEC4},
        {1, "scale", 1, GL_FLOAT},
        {2, "Block.member", 1, GL_DOUBLE_MAT2x3},
        {3, "counters[0]", 2, GL_UNSIGNED_INT_ATOMIC_COUNTER},
    };
    for (const Case& c : cases) {
        char name[32];
        int32_t length = -1, size = -1;
        uint32_t type = 0;
        ASSERT_EQ(GetActiveUniform(m, c.index, sizeof name, &length, &size, &type, name),
                  kUniformQueryOk);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.name)));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, c.type);
    }
    int32_t nameLength = 0;
    const uint32_t lights = 0;
    ASSERT_EQ(GetActiveUniformsiv(m, 1, &lights, GL_UNIFORM_NAME_LENGTH, &nameLength),
              kUniformQueryOk);
    EXPECT_EQ(nameLength, 10);
}

TEST(UniformQueriesTest, NameCopiesStopAtTheBufferSize) {
    const UniformManager m = Program();
    char name[4] = {'x', 'x', 'x', 'x'};
    int32_t length = -1;
    ASSERT_EQ(GetActiveUniform(m, 0, 1, &length, nullptr, nullptr, name), kUniformQueryOk);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    EXPECT_EQ(length, 0);
    std::memset(name, 'x', sizeof name);
    length = -1;
    ASSERT_EQ(GetActiveUniform(m, 0, 0, &length, nullptr, nullptr, name), kUniformQueryOk);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(length, 0);
    ASSERT_EQ(GetActiveUniform(m, 0, 4, &length, nullptr, nullptr, name), kUniformQueryOk);
    EXPECT_STREQ(name, "lig");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(GetActiveUniformName(m, 0, 0, &length, name), kUniformQueryInvalidValue);
}

// The descriptor of a built-in mat4 such as gl_ModelViewMatrix.
VariableDescriptor Mat4() {
    VariableDescriptor matrix;
    matrix.componentType = kTypeFloat;
    matrix.vectorSize = 4;
    matrix.rows = 4;
    matrix.elementCount = 1;
    return matrix;
}

TEST(UniformQueriesTest, IndicesPastTheProgramsUniformsNameItsBuiltInStateUniforms) {
    // The context's built-in manager holds two built-ins; the program reads
    // only the second.
    UniformManager builtins;
    InitBuiltinManager(&builtins, nullptr);
    const VariableDescriptor matrix = Mat4();
    // The two matrices' fixed numbers.
    const int32_t modelView = 0, projection = 1;
    ASSERT_TRUE(builtins.AddUniform(0, "gl_ProjectionMatrix", projection, matrix, GL_FLOAT_MAT4));
    ASSERT_TRUE(builtins.AddUniform(0, "gl_ModelViewMatrix", modelView, matrix, GL_FLOAT_MAT4));

    UniformManager m = Program();
    EXPECT_EQ(CountBuiltinUniforms(m, &builtins), 0u);
    EXPECT_EQ(GetActiveUniform(m, 5, 0, nullptr, nullptr, nullptr, nullptr, &builtins),
              kUniformQueryInvalidValue);
    m.stateIds.insert(modelView);
    EXPECT_EQ(CountBuiltinUniforms(m, &builtins), 1u);
    EXPECT_EQ(CountBuiltinUniforms(m, nullptr), 0u);
    char name[32];
    int32_t size = 0;
    uint32_t type = 0;
    ASSERT_EQ(GetActiveUniform(m, 5, sizeof name, nullptr, &size, &type, name, &builtins),
              kUniformQueryOk);
    EXPECT_STREQ(name, "gl_ModelViewMatrix");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(type, static_cast<uint32_t>(GL_FLOAT_MAT4));
    EXPECT_EQ(GetActiveUniform(m, 6, 0, nullptr, nullptr, nullptr, nullptr, &builtins),
              kUniformQueryInvalidValue);
    // Without the context's manager nothing lies past the program's own.
    EXPECT_EQ(GetActiveUniform(m, 5, 0, nullptr, nullptr, nullptr, nullptr),
              kUniformQueryInvalidValue);
}

// glGetActiveUniformsiv answers every index glGetActiveUniform does: the
// ones past the program's own uniforms name the built-ins it reads.
TEST(UniformQueriesTest, BuiltInIndicesAnswerTheirParameters) {
    UniformManager builtins;
    InitBuiltinManager(&builtins, nullptr);
    const VariableDescriptor matrix = Mat4();
    ASSERT_TRUE(builtins.AddUniform(0, "gl_ModelViewMatrix", 0, matrix, GL_FLOAT_MAT4));
    UniformManager m = Program();
    const uint32_t builtin[] = {0, 5};
    int32_t params[2] = {77, 77};
    // Not read by the program: no such index.
    EXPECT_EQ(GetActiveUniformsiv(m, 2, builtin, GL_UNIFORM_TYPE, params, &builtins),
              kUniformQueryInvalidValue);
    EXPECT_EQ(params[0], 77);
    m.stateIds.insert(0);
    struct Case {
        GLenum pname;
        int32_t value;
    };
    const Case cases[] = {
        {GL_UNIFORM_TYPE, GL_FLOAT_MAT4},
        {GL_UNIFORM_SIZE, 1},
        {GL_UNIFORM_NAME_LENGTH, static_cast<int32_t>(sizeof "gl_ModelViewMatrix")},
        {GL_UNIFORM_BLOCK_INDEX, -1},
        {GL_UNIFORM_OFFSET, -1},
        {GL_UNIFORM_ARRAY_STRIDE, -1},
        {GL_UNIFORM_MATRIX_STRIDE, -1},
        {GL_UNIFORM_IS_ROW_MAJOR, 0},
        {GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX, -1},
    };
    for (const Case& c : cases) {
        int32_t value = 77;
        EXPECT_EQ(GetActiveUniformsiv(m, 1, &builtin[1], c.pname, &value, &builtins),
                  kUniformQueryOk);
        EXPECT_EQ(value, c.value) << std::hex << c.pname;
    }
    // The program's own index next to it is answered as before.
    int32_t sizes[2] = {};
    EXPECT_EQ(GetActiveUniformsiv(m, 2, builtin, GL_UNIFORM_SIZE, sizes, &builtins),
              kUniformQueryOk);
    EXPECT_EQ(sizes[0], 4);
    EXPECT_EQ(sizes[1], 1);
    const uint32_t past = 6;
    EXPECT_EQ(GetActiveUniformsiv(m, 1, &past, GL_UNIFORM_TYPE, params, &builtins),
              kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveUniformsiv(m, 1, &builtin[1], GL_UNIFORM_BLOCK_BINDING, params, &builtins),
              kUniformQueryInvalidEnum);
}

TEST(UniformQueriesTest, UniformParametersPerIndex) {
    const UniformManager m = Program();
    const uint32_t all[] = {0, 1, 2, 3, 4};
    struct Case {
        GLenum pname;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {GL_UNIFORM_SIZE, {4, 1, 1, 2, 1}},
        {GL_UNIFORM_BLOCK_INDEX, {-1, -1, 0, -1, -1}},
        {GL_UNIFORM_OFFSET, {-1, -1, 32, 8, 0}},
        {GL_UNIFORM_ARRAY_STRIDE, {-1, -1, 0, 4, 0}},
        {GL_UNIFORM_MATRIX_STRIDE, {-1, -1, 16, 0, 0}},
        {GL_UNIFORM_IS_ROW_MAJOR, {0, 0, 1, 0, 0}},
        {GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX, {-1, -1, -1, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> params(5, 77);
        EXPECT_EQ(GetActiveUniformsiv(m, 5, all, c.pname, params.data()), kUniformQueryOk);
        EXPECT_EQ(params, c.values) << std::hex << c.pname;
    }
    // One bad index: nothing written, even for the good one before it.
    const uint32_t mixed[] = {0, 99};
    int32_t params[2] = {77, 77};
    EXPECT_EQ(GetActiveUniformsiv(m, 2, mixed, GL_UNIFORM_TYPE, params), kUniformQueryInvalidValue);
    EXPECT_EQ(params[0], 77);
    EXPECT_EQ(GetActiveUniformsiv(m, -1, all, GL_UNIFORM_TYPE, params), kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveUniformsiv(m, 1, nullptr, GL_UNIFORM_TYPE, params),
              kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveUniformsiv(m, 0, all, GL_UNIFORM_TYPE, params), kUniformQueryOk);
    EXPECT_EQ(GetActiveUniformsiv(m, 2, all, GL_UNIFORM_BLOCK_BINDING, params),
              kUniformQueryInvalidEnum);
}

TEST(UniformQueriesTest, MatrixStrides) {
    struct Case {
        GLenum type;
        int32_t columnMajor, rowMajor;
    };
    const Case cases[] = {
        {GL_FLOAT_MAT2, 16, 16},    {GL_FLOAT_MAT4x3, 16, 16},  {GL_DOUBLE_MAT2, 16, 16},
        {GL_DOUBLE_MAT3, 32, 32},   {GL_DOUBLE_MAT4, 32, 32},   {GL_DOUBLE_MAT3x4, 32, 32},
        {GL_DOUBLE_MAT4x3, 32, 32}, {GL_DOUBLE_MAT2x3, 32, 16}, {GL_DOUBLE_MAT2x4, 32, 16},
        {GL_DOUBLE_MAT3x2, 16, 32}, {GL_DOUBLE_MAT4x2, 16, 32}, {GL_FLOAT_VEC4, 0, 0},
        {GL_DOUBLE, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatrixStrideOf(c.type, false), c.columnMajor) << std::hex << c.type;
        EXPECT_EQ(MatrixStrideOf(c.type, true), c.rowMajor) << std::hex << c.type;
    }
}

TEST(UniformQueriesTest, ActiveNamesAndIndicesSkipInactiveRecords) {
    UniformManager m = Program();
    m.uniforms[4].activeMark = 0;  // "scale"
    char name[32];
    ASSERT_EQ(GetActiveUniformName(m, 1, sizeof name, nullptr, name), kUniformQueryOk);
    EXPECT_STREQ(name, "Block.member");
    EXPECT_EQ(GetActiveUniformName(m, 4, sizeof name, nullptr, name), kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveIndex(m, 5), 1);
    EXPECT_EQ(GetActiveIndex(m, 4), -1);
    EXPECT_EQ(GetActiveIndex(m, 1), -1);  // a later element of "lights"
    EXPECT_EQ(GetActiveIndex(m, -1), -1);
    EXPECT_EQ(GetActiveIndex(m, 9), -1);
}

// Every numbering of the active uniforms skips an inactive one the same way:
// glGetActiveUniform, glGetActiveUniformsiv, glGetActiveUniformName,
// glGetUniformIndices and the GL_UNIFORM resource list, with the built-in
// state uniforms right after the program's own active ones.
TEST(UniformQueriesTest, AnInactiveUniformTakesNoActiveIndexAnywhere) {
    UniformManager m = Program();
    m.uniforms[4].activeMark = 0;  // "scale"
    const char* const active[] = {"lights[0]", "Block.member", "counters[0]", "hits"};
    ASSERT_EQ(ActiveUniformResources(m).size(), std::size(active));
    for (uint32_t index = 0; index < std::size(active); ++index) {
        char name[32] = {};
        ASSERT_EQ(GetActiveUniform(m, index, sizeof name, nullptr, nullptr, nullptr, name),
                  kUniformQueryOk);
        EXPECT_STREQ(name, active[index]);
        ASSERT_EQ(GetActiveUniformName(m, index, sizeof name, nullptr, name), kUniformQueryOk);
        EXPECT_STREQ(name, active[index]);
        EXPECT_EQ(ActiveUniformResources(m)[index]->key + (index == 0 || index == 2 ? "[0]" : ""),
                  active[index]);
        int32_t length = 0;
        EXPECT_EQ(GetActiveUniformsiv(m, 1, &index, GL_UNIFORM_NAME_LENGTH, &length),
                  kUniformQueryOk);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(active[index])) + 1);
    }
    m.RebuildUniformKeys();
    EXPECT_EQ(GetUniformIndex(m, "hits"), 3);
    EXPECT_EQ(GetUniformIndex(m, "Block.member"), 1);
    EXPECT_EQ(GetUniformIndex(m, "counters[1]"), 2);
    EXPECT_EQ(GetUniformIndex(m, "lights"), 0);
    EXPECT_EQ(GetUniformIndex(m, "scale"), -1);
    EXPECT_EQ(GetActiveUniform(m, 4, 8, nullptr, nullptr, nullptr, nullptr),
              kUniformQueryInvalidValue);
    const uint32_t past = 4;
    int32_t value = 0;
    EXPECT_EQ(GetActiveUniformsiv(m, 1, &past, GL_UNIFORM_TYPE, &value), kUniformQueryInvalidValue);
    // The first built-in follows the last active program uniform.
    UniformManager builtins;
    InitBuiltinManager(&builtins, nullptr);
    ASSERT_TRUE(builtins.AddUniform(0, "gl_ModelViewProjectionMatrix", 2, Mat4(), GL_FLOAT_MAT4));
    m.stateIds.insert(2);
    char name[40] = {};
    ASSERT_EQ(GetActiveUniform(m, 4, sizeof name, nullptr, nullptr, nullptr, name, &builtins),
              kUniformQueryOk);
    EXPECT_STREQ(name, "gl_ModelViewProjectionMatrix");
    EXPECT_EQ(GetActiveUniform(m, 5, sizeof name, nullptr, nullptr, nullptr, name, &builtins),
              kUniformQueryInvalidValue);
}

// Pruning renumbers the atomic counters' uniform indices with the head list:
// the counter-to-buffer map and each buffer's counter list keep naming the
// same uniforms, and a pruned counter leaves its buffer's list.
TEST(UniformQueriesTest, PruningKeepsTheAtomicCounterIndicesOnTheirUniforms) {
    UniformManager m = Program();
    m.uniforms[4].activeMark = 0;  // "scale"
    m.heads = {0, 4, 5, 6, 8};
    m.uniformCount = 5;
    m.uniforms.push_back(Record("idle", GL_UNSIGNED_INT_ATOMIC_COUNTER));
    m.uniforms.back().activeMark = 0;
    m.heads.push_back(9);
    m.atomicCounterBuffers = {{3, 0}, {4, 1}, {5, 1}};
    m.atomicBuffers = {{2, 12, 1, {3}}, {5, 8, 2, {4, 5}}};
    m.atomicStageBuffers[4] = {{0, 2}, {1, 5}};
    m.PruneInactiveUniforms();
    EXPECT_EQ(m.heads, (std::vector<uint32_t>{0, 5, 6, 8}));
    EXPECT_EQ(m.atomicCounterBuffers, (std::map<int32_t, int32_t>{{2, 0}, {3, 1}}));
    EXPECT_EQ(m.atomicBuffers[0].activeIndices, std::vector<uint32_t>{2});
    EXPECT_EQ(m.atomicBuffers[1].activeIndices, std::vector<uint32_t>{3});
    EXPECT_EQ(m.atomicBuffers[1].activeCounters, 1u);

    const uint32_t counters[] = {2, 3};
    int32_t buffers[2] = {};
    EXPECT_EQ(GetActiveUniformsiv(m, 2, counters, GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX, buffers),
              kUniformQueryOk);
    EXPECT_EQ(buffers[0], 0);
    EXPECT_EQ(buffers[1], 1);
    // The buffer answers name the counters by those indices.
    int32_t list[4] = {-1, -1, -1, -1};
    int32_t written = 0;
    EXPECT_EQ(GetAtomicCounterBufferParameter(
                  m, 1, GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTER_INDICES, list, &written),
              kUniformQueryOk);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(list[0], 3);
    struct Case {
        uint32_t buffer;
        GLenum pname;
        int32_t value;
    };
    const Case cases[] = {
        {0, GL_ATOMIC_COUNTER_BUFFER_BINDING, 2},
        {1, GL_ATOMIC_COUNTER_BUFFER_BINDING, 5},
        {0, GL_ATOMIC_COUNTER_BUFFER_DATA_SIZE, 12},
        {1, GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS, 1},
        {1, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER, 1},
        {1, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER, 0},
        {0, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER, 0},
    };
    for (const Case& c : cases) {
        int32_t value = -1;
        EXPECT_EQ(GetAtomicCounterBufferParameter(m, c.buffer, c.pname, &value, nullptr),
                  kUniformQueryOk);
        EXPECT_EQ(value, c.value) << c.buffer << " " << std::hex << c.pname;
    }
    int32_t untouched = 77;
    EXPECT_EQ(GetAtomicCounterBufferParameter(m, 0, GL_UNIFORM_TYPE, &untouched, nullptr),
              kUniformQueryInvalidEnum);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(GetAtomicCounterBufferParameter(m, 2, GL_ATOMIC_COUNTER_BUFFER_BINDING, &untouched,
                                              nullptr),
              kUniformQueryInvalidValue);
}

TEST(UniformQueriesTest, BlockParametersAndTheActiveUniformList) {
    UniformManager m = Program();
    m.uniforms.push_back(Record("Block.other", GL_FLOAT, 1, 0, 0));  // uniform index 5
    struct Case {
        GLenum pname;
        int32_t value;
    };
    const Case cases[] = {
        {GL_UNIFORM_BLOCK_BINDING, 2},
        {GL_UNIFORM_BLOCK_DATA_SIZE, 64},
        {GL_UNIFORM_BLOCK_NAME_LENGTH, 6},
        {GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, 2},
        {GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER, 1},
        {GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, 0},
        {GL_UNIFORM_BLOCK_REFERENCED_BY_COMPUTE_SHADER, 0},
    };
    for (const Case& c : cases) {
        int32_t value = -7;
        EXPECT_EQ(GetActiveUniformBlockiv(m, 0, c.pname, &value, nullptr), kUniformQueryOk);
        EXPECT_EQ(value, c.value) << std::hex << c.pname;
    }
    int32_t indices[2] = {-1, -1}, written = 0;
    ASSERT_EQ(
        GetActiveUniformBlockiv(m, 0, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices, &written),
        kUniformQueryOk);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[1], 5);
    int32_t value = 0;
    EXPECT_EQ(GetActiveUniformBlockiv(m, 70, GL_UNIFORM_BLOCK_BINDING, &value, nullptr),
              kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveUniformBlockiv(m, 1, GL_UNIFORM_BLOCK_BINDING, &value, nullptr),
              kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveUniformBlockiv(m, 0, GL_UNIFORM_BLOCK_BINDING, nullptr, nullptr),
              kUniformQueryInvalidValue);
    EXPECT_EQ(GetActiveUniformBlockiv(m, 0, GL_UNIFORM_TYPE, &value, nullptr),
              kUniformQueryInvalidEnum);
}

BufferBlockTable StorageBlocks() {
    BufferBlockTable table;
    table.blocks.resize(3);
    table.blocks[0].name = "Block[0]";
    table.blocks[0].used = 1;
    table.blocks[0].members = {{"Block.var"}, {"Block.m"}};
    table.blocks[0].members[1].glType = GL_DOUBLE_MAT3x2;
    table.blocks[0].members[1].rowMajor = 1;
    table.blocks[1].name = "Unused";
    table.blocks[1].members = {{"Unused.var"}};
    table.blocks[2].name = "Other";
    table.blocks[2].used = 1;
    table.blocks[2].members = {{"var"}, {"list[0]"}};
    return table;
}

TEST(UniformQueriesTest, StorageBlockLookups) {
    const BufferBlockTable table = StorageBlocks();
    EXPECT_EQ(FindStorageBlock(table, "Block"), 0);
    EXPECT_EQ(FindStorageBlock(table, "Unused"), -1);
    EXPECT_EQ(FindStorageBlock(table, "Other"), 2);
    struct Case {
        const char* name;
        int32_t index;
    };
    const Case cases[] = {
        {"Block.var", 0}, {"Block.m", 1},   {"Unused.var", -1}, {"var", 3},
        {"list", 4},      {"Nope.var", -1}, {"Other.var", -1},  {"missing", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindBufferVariable(table, c.name), c.index) << c.name;
    EXPECT_EQ(FindBufferVariable(table, nullptr), -1);
    EXPECT_EQ(FindBufferVariableIndex(nullptr, "var"), -1);
    EXPECT_EQ(GetBufferVariableMatrixStride(table, 1), 32);
    EXPECT_EQ(GetBufferVariableMatrixStride(table, 0), 0);
    EXPECT_EQ(GetBufferVariableMatrixStride(table, 5), 0);
}

// Members of a block without an instance name are reported under their own
// names, dots and all inside structures; a named block's under the block's
// name. Each is found by every form GL accepts for it.
TEST(UniformQueriesTest, BufferVariablesOfBlocksWithAndWithoutInstanceNames) {
    BufferBlockTable table;
    table.blocks.resize(4);
    table.blocks[0].name = "Named";
    table.blocks[0].used = 1;
    table.blocks[0].members = {{"Named.r[0].x"}, {"Named.h[0]"}};
    table.blocks[1].name = "Anonymous";
    table.blocks[1].used = 1;
    table.blocks[1].members = {
        {"f"},    {"p[0].x"}, {"p[1].x"}, {"p[0].q[0].w[0]"}, {"p[0].q[1].w[0]"},
        {"g[0]"}, {"tail[0]"}};
    table.blocks[2].name = "Unused";
    table.blocks[2].members = {{"u[0].x"}};
    table.blocks[3].name = "List[0]";
    table.blocks[3].used = 1;
    table.blocks[3].members = {{"List.s.x"}};
    struct Case {
        const char* name;
        int32_t index;
    };
    const Case cases[] = {
        {"Named.r[0].x", 0},
        {"Named.h", 1},
        {"Named.h[0]", 1},
        {"f", 2},
        {"p[0].x", 3},
        {"p[1].x", 4},
        {"p[0].q[0].w", 5},
        {"p[0].q[0].w[0]", 5},
        {"p[0].q[1].w", 6},
        {"g", 7},
        {"g[0]", 7},
        {"tail", 8},
        {"tail[0]", 8},
        {"List.s.x", 10},  // the unused block's variable counted too
        // Not names of a variable: the array of structures without its
        // index, the anonymous block's name as a prefix, a named block's
        // member without the block name, a block not in use.
        {"p.x", -1},
        {"Anonymous.f", -1},
        {"Anonymous.p[0].x", -1},
        {"r[0].x", -1},
        {"u[0].x", -1},
        {"p[0].y", -1},
        {"p[0]", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindBufferVariable(table, c.name), c.index) << c.name;
}

TEST(UniformQueriesTest, SubroutineNames) {
    UniformManager m;
    StageSubroutineArea& fragment = m.subroutineAreas[4];
    auto function = std::make_unique<SubroutineFunctionEntry>();
    function->name = "shadeFlat";
    fragment.functions.push_back(std::move(function));
    auto uniform = std::make_unique<SubroutineUniformEntry>();
    uniform->name = "sel";
    uniform->isArray = 1;
    fragment.uniforms.push_back(std::move(uniform));
    char name[16];
    int32_t length = -1;
    ASSERT_EQ(GetSubroutineUniformName(m, 4, 0, 4, &length, name), kUniformQueryOk);
    EXPECT_STREQ(name, "sel");
    EXPECT_EQ(length, 3);
    ASSERT_EQ(GetSubroutineUniformName(m, 4, 0, sizeof name, &length, name), kUniformQueryOk);
    EXPECT_STREQ(name, "sel[0]");
    ASSERT_EQ(GetSubroutineName(m, 4, 0, sizeof name, nullptr, name), kUniformQueryOk);
    EXPECT_STREQ(name, "shadeFlat");
    EXPECT_EQ(GetSubroutineName(m, 4, 1, sizeof name, nullptr, name), kUniformQueryInvalidValue);
    EXPECT_EQ(GetSubroutineName(m, 0, 0, sizeof name, nullptr, name), kUniformQueryInvalidValue);
    EXPECT_EQ(GetSubroutineUniformName(m, 6, 0, sizeof name, nullptr, name),
              kUniformQueryInvalidValue);
}

TEST(UniformQueriesTest, VaryingNameLengths) {
    struct Case {
        const char* name;
        bool isOutput;
        int32_t stage;
        uint32_t length;
    };
    const Case cases[] = {
        {"_O;gl_PerVertex;gl_Position", true, 0, 12},
        {"_O;gl_PerVertex;gl_Position", true, 1, 25},
        {"_I;gl_PerVertex;gl_Position", false, 1, 12},
        {"_I;gl_PerVertex;gl_Position", false, 2, 25},
        {"_I;gl_PerVertex;gl_Position", false, 3, 25},
        {"_O;gl_PerVertex;gl_Position", true, 3, 12},
        {"_O;Lights;color", true, 0, 13},  // a block of its own keeps its name
        {"color", true, 4, 6},
    };
    for (const Case& c : cases) {
        VaryingEntry entry{};
        entry.name = c.name;
        EXPECT_EQ(entry.GetNameLength(c.isOutput, c.stage), c.length)
            << c.name << " " << c.stage << " " << c.isOutput;
    }
}

}  // namespace
