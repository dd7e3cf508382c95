// Uniform placement into the program's uniform manager and the subroutine
// tables of a stage.
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "tests/glsl/backend/back_end_test_support.h"

namespace {

struct Placed {
    CompiledStage stage;
    Stage regs;
    int32_t result = -1;
    Placed(const std::string& source, int32_t stageIndex, UniformManager* program,
           UniformManager* context, BufferBlockTable* storage = nullptr)
        : stage(CompileStage(source, stageIndex)), regs(stageIndex) {
        regs.setup.uniformStorage = program;
        regs.setup.contextUniforms = context;
        if (storage != nullptr) regs.setup.storageBlocks = storage;
        regs.EditMaps().stateUniforms = {{"gl_ModelViewMatrix", 0}};
        for (int k = 0; k < 8; ++k) {
            regs.EditMaps().stateUniforms["gl_LightSource[" + std::to_string(k) + "].ambient"] =
                155 + 18 * k;
        }
        regs.Make(stageIndex);
        regs.programLog.withCategory = regs.programLog.withLocation = true;
        CompilerPool** previous = SetCompilerPoolSlot(&stage.session->host.pool);
        PreliminaryTraverser preliminary(&regs.programLog, &regs.verboseLog, stageIndex);
        preliminary.Run(stage.root);
        AllocateTraverser allocate(nullptr, &preliminary, regs.manager.get(), stageIndex,
                                   &regs.programLog, &regs.verboseLog, stage.session->ir, 1);
        result = allocate.Run(stage.root);
        SetCompilerPoolSlot(previous);
    }
};

std::vector<std::string> Keys(const UniformManager& m) {
    std::vector<std::string> out;
    for (const UniformRecord& u : m.uniforms) out.push_back(u.key);
    return out;
}

TEST(UniformPlacement, StructureArraysFlattenPerElement) {
    UniformManager program, context;
    Placed p(
        "#version 130\nstruct S { float m; vec2 n; };\nuniform S s[3];\nuniform int i;\n"
        "void main() { gl_FragColor = vec4(s[i].m + s[1].n.x); }\n",
        4, &program, &context);
    ASSERT_EQ(p.result, 0) << p.regs.programLog.text << p.regs.verboseLog.text;
    EXPECT_EQ(Keys(program), (std::vector<std::string>{"s[0].m", "s[1].m", "s[2].m", "s[0].n",
                                                       "s[1].n", "s[2].n", "i"}));
    const RegisterRecord& m = p.regs.m().uniforms[0];
    // Record numbers: a program's start after the built-in ones.
    EXPECT_EQ(m.uniformIndices, (std::vector<uint32_t>{1261, 1262, 1263}));
    EXPECT_EQ(m.layoutWords[0] >> 24, 0xFFu);  // outside any block
    EXPECT_EQ(program.uniforms[6].blockOffset, -1);
}

std::vector<std::string> MemberNames(const BufferVariableTable& block) {
    std::vector<std::string> out;
    for (const BufferVariableEntry& m : block.members) out.push_back(m.name);
    return out;
}

// Buffer variables are matched by their block-qualified names: an
// anonymous block's members by their own, an array by its first element.
TEST(BufferVariablePlacement, MembersByTheirBlockQualifiedNames) {
    UniformManager program, context;
    BufferBlockTable storage;
    Placed p(
        "#version 430\nbuffer A { float f[4]; vec4 v; };\nlayout(binding = 3) buffer B { vec4 x; "
        "mat2 m[2]; } b;\nout vec4 c;\n"
        "void main() { c = v + b.x + vec4(f[2]) + vec4(b.m[1][0], 0.0, 0.0); }\n",
        4, &program, &context, &storage);
    ASSERT_EQ(p.result, 0) << p.regs.programLog.text << p.regs.verboseLog.text;
    ASSERT_EQ(storage.blocks.size(), 2u);
    EXPECT_EQ(storage.blocks[0].name, "A");
    EXPECT_EQ(MemberNames(storage.blocks[0]), (std::vector<std::string>{"f[0]", "v"}));
    EXPECT_EQ(storage.blocks[1].name, "B");
    EXPECT_EQ(storage.blocks[1].binding, 3);
    EXPECT_EQ(MemberNames(storage.blocks[1]), (std::vector<std::string>{"B.x", "B.m[0]"}));
    const BufferVariableEntry& f = storage.blocks[0].members[0];
    EXPECT_EQ(f.arrayStride, 16);
    EXPECT_EQ(f.topLevelElementCount, 4);
    EXPECT_EQ(storage.blocks[1].members[1].arrayStride, 32);  // two columns per element
    EXPECT_EQ(storage.stageBlocks[4], (std::vector<int32_t>{0, 1}));
    // The block index lands in the high byte of every layout word covered.
    for (const BufferVariableRecord& r : p.regs.m().bufferVariables) {
        ASSERT_FALSE(r.layoutWords.empty()) << r.name;
        const uint32_t index = r.name == "f" || r.name == "v" ? 0 : 1;
        for (int32_t k = 0; k < r.placementCursor; ++k) EXPECT_EQ(r.layoutWords[k] >> 24, index);
    }
}

// The names a storage block lists for its buffer variables: an array at the
// top level of the block lists only its first element, with the top-level
// size and stride telling the rest; arrays further in list every element;
// an array of arrays ends in "[0]" for its innermost array. Each name's
// offset and strides are those of the element it names.
TEST(BufferVariablePlacement, ArraysOfAggregatesListTheirFirstTopLevelElement) {
    struct Listed {
        std::string name;
        int32_t arraySize, offset, arrayStride, topLevelSize, topLevelStride;
    };
    const struct {
        const char* declarations;
        const char* use;
        std::vector<Listed> listed;
    } cases[] = {
        {"struct P { float x; vec2 y; };\nlayout(std430) buffer A { P p[4]; };\n",
         "p[3].x + p[1].y.x",
         {{"p[0].x", 1, 0, 0, 4, 16}, {"p[0].y", 1, 8, 0, 4, 16}}},
        {"layout(std430) buffer A { float f; float g[2][3]; };\n",
         "f + g[1][2]",
         {{"f", 1, 0, 0, 1, 0}, {"g[0][0]", 3, 4, 4, 2, 12}}},
        {"struct P { float x; };\nlayout(std430) buffer A { P p[2][3]; };\n",
         "p[1][2].x",
         {{"p[0][0].x", 1, 0, 0, 2, 12},
          {"p[0][1].x", 1, 4, 0, 2, 12},
          {"p[0][2].x", 1, 8, 0, 2, 12}}},
        {"struct Q { float w[2]; };\nstruct P { float x; Q q[3]; };\n"
         "layout(std430) buffer A { P p[2]; };\n",
         "p[1].x + p[1].q[2].w[1]",
         {{"p[0].x", 1, 0, 0, 2, 28},
          {"p[0].q[0].w[0]", 2, 4, 4, 2, 28},
          {"p[0].q[1].w[0]", 2, 12, 4, 2, 28},
          {"p[0].q[2].w[0]", 2, 20, 4, 2, 28}}},
        {"struct S { float a[2][2]; };\nlayout(std430) buffer B { S s[2]; float h[3]; } b;\n",
         "b.s[1].a[1][1] + b.h[2]",
         {{"B.s[0].a[0][0]", 2, 0, 4, 2, 16},
          {"B.s[0].a[1][0]", 2, 8, 4, 2, 16},
          {"B.h[0]", 3, 32, 4, 3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declarations);
        UniformManager program, context;
        BufferBlockTable storage;
        Placed p(std::string("#version 430\n") + c.declarations +
                     "out vec4 c;\nvoid main() { c = vec4(" + c.use + "); }\n",
                 4, &program, &context, &storage);
        ASSERT_EQ(p.result, 0) << p.regs.programLog.text << p.regs.verboseLog.text;
        ASSERT_EQ(storage.blocks.size(), 1u);
        const std::vector<BufferVariableEntry>& members = storage.blocks[0].members;
        std::vector<std::string> expectedNames;
        for (const Listed& l : c.listed) expectedNames.push_back(l.name);
        ASSERT_EQ(MemberNames(storage.blocks[0]), expectedNames);
        for (size_t i = 0; i < members.size(); ++i) {
            const Listed& l = c.listed[i];
            SCOPED_TRACE(l.name);
            EXPECT_EQ(members[i].elementCount, l.arraySize);
            EXPECT_EQ(members[i].offset, l.offset);
            EXPECT_EQ(members[i].arrayStride, l.arrayStride);
            EXPECT_EQ(members[i].topLevelElementCount, l.topLevelSize);
            EXPECT_EQ(members[i].topLevelStride, l.topLevelStride);
        }
        // Elements the block does not list still carry its index in every
        // layout word the shader reads.
        for (const BufferVariableRecord& r : p.regs.m().bufferVariables) {
            EXPECT_EQ(static_cast<size_t>(r.placementCursor), r.layoutWords.size()) << r.name;
            for (uint32_t word : r.layoutWords) EXPECT_EQ(word >> 24, 0u) << r.name;
        }
    }
}

TEST(BufferVariablePlacement, StagesMustAgree) {
    UniformManager program, context;
    BufferBlockTable storage;
    // Only the fragment and compute stages may use storage blocks.
    Placed vertex("#version 430\nbuffer B { vec4 x; } b;\nvoid main() { gl_Position = b.x; }\n", 0,
                  &program, &context, &storage);
    EXPECT_EQ(vertex.result, 2);
    Placed compute(
        "#version 430\nlayout(local_size_x = 1) in;\nbuffer B { vec4 x; } b;\n"
        "void main() { b.x = vec4(1.0); }\n",
        5, &program, &context, &storage);
    ASSERT_EQ(compute.result, 0) << compute.regs.verboseLog.text;
    Placed same("#version 430\nbuffer B { vec4 x; } b;\nout vec4 c;\nvoid main() { c = b.x; }\n", 4,
                &program, &context, &storage);
    ASSERT_EQ(same.result, 0) << same.regs.programLog.text;
    ASSERT_EQ(storage.blocks.size(), 1u);
    EXPECT_EQ(storage.blocks[0].members[0].stageMask, 0x30u);
    EXPECT_EQ(storage.blocks[0].stagePosition[4], 0);
    Placed other(
        "#version 430\nbuffer B { vec3 x; } b;\nout vec4 c;\nvoid main() { c = vec4(b.x, 1.0); }\n",
        4, &program, &context, &storage);
    EXPECT_EQ(other.result, 2);
    EXPECT_NE(other.regs.programLog.text.find(
                  "Type of buffer variable: b.x not consistent between shaders."),
              std::string::npos)
        << other.regs.programLog.text;
}

// The parent of a buffer variable must be a structure or block instance, and
// a block the table refuses fails the stage.
TEST(BufferVariablePlacement, ParentsAndRefusedBlocks) {
    const std::string vrm = "[VRM] (OpenGL/source/core/glsl/p_glsl_regmanager: ";
    Stage s(4);
    s.verboseLog.withCategory = s.verboseLog.withLocation = true;
    uint32_t temporary = 0, variable = 0;
    ASSERT_EQ(s.m().RegisterTemporary(Float(), &temporary), 0);
    VariableDescriptor d = Float();
    d.tag = static_cast<int32_t>(temporary);
    ASSERT_EQ(s.m().RegisterBufferVariable("x", d, nullptr, &variable), 0);
    EXPECT_EQ(s.m().PlaceBufferVariables(), 5);
    EXPECT_EQ(s.verboseLog.text, vrm + "1713) Buffer has a parent which is not a struct.\n");

    Stage full(4);
    full.verboseLog.withCategory = full.verboseLog.withLocation = true;
    int32_t index = 0;
    for (int32_t i = 0; i < BufferBlockTable::kBlockLimit; ++i) {
        ASSERT_TRUE(
            full.storageBlocks.AssignIndex(5, "A" + std::to_string(i), &index, 16, -1, 255));
    }
    uint32_t block = 0;
    ASSERT_EQ(full.m().RegisterBlockInstance("B", "b", Float(0, 0, 0), 16, 0, &block), 0);
    d.tag = static_cast<int32_t>(block);
    ASSERT_EQ(full.m().RegisterBufferVariable("x", d, nullptr, &variable), 0);
    EXPECT_EQ(full.m().PlaceBufferVariables(), 2);
    EXPECT_EQ(full.verboseLog.text,
              vrm + "1628) Too many or inconsistent across shaders for buffer block: B\n");
}

TEST(BufferVariablePlacement, TheBlockLimit) {
    BufferBlockTable storage;
    int32_t index = -1;
    for (int32_t i = 0; i < BufferBlockTable::kBlockLimit; ++i) {
        ASSERT_TRUE(storage.AssignIndex(4, "B" + std::to_string(i), &index, 16, -1, 255));
        EXPECT_EQ(index, i);
    }
    EXPECT_FALSE(storage.AssignIndex(4, "C", &index, 16, -1, 255));
    // Known blocks still match, in another stage too; instances by "[i]".
    EXPECT_TRUE(storage.AssignIndex(0, "B3", &index, 16, -1, 255));
    EXPECT_EQ(index, 3);
    BufferBlockTable arrays;
    ASSERT_TRUE(arrays.AssignIndex(4, "D", &index, 16, 1, 255));
    EXPECT_EQ(arrays.blocks[0].name, "D[1]");
    ASSERT_TRUE(arrays.AssignIndex(4, "D", &index, 16, -1, 255));
    EXPECT_EQ(index, 1);  // the whole block is another block
}

TEST(BufferVariablePlacement, OneIndexPerBlockAndOnePlaceInEachStagesList) {
    BufferBlockTable storage;
    int32_t index = -1;
    ASSERT_TRUE(storage.AssignIndex(5, "A", &index, 16, -1, 255));
    ASSERT_TRUE(storage.AssignIndex(5, "B", &index, 32, -1, 2));
    // The fragment stage meets B first: its own list gives B position 0.
    ASSERT_TRUE(storage.AssignIndex(4, "B", &index, 32, -1, 255));
    EXPECT_EQ(index, 1);
    ASSERT_TRUE(storage.AssignIndex(4, "A", &index, 16, -1, 255));
    EXPECT_EQ(index, 0);
    // Entering B again changes only its binding.
    ASSERT_TRUE(storage.AssignIndex(4, "B", &index, 64, -1, 6));
    EXPECT_EQ(index, 1);
    ASSERT_EQ(storage.blocks.size(), 2u);
    EXPECT_EQ(storage.stageBlocks[5], (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(storage.stageBlocks[4], (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(storage.blocks[1].stagePosition[5], 1);
    EXPECT_EQ(storage.blocks[1].stagePosition[4], 0);
    EXPECT_EQ(storage.blocks[0].stagePosition[4], 1);
    EXPECT_EQ(storage.blocks[1].binding, 6);
    EXPECT_EQ(storage.blocks[1].dataSize, 32);
    EXPECT_EQ(storage.inUse, 1);
    // A refused block leaves the table as it was.
    EXPECT_FALSE(storage.AssignIndex(3, "C", &index, 16, -1, 255));
    EXPECT_EQ(storage.blocks.size(), 2u);
    EXPECT_TRUE(storage.stageBlocks[3].empty());
}

TEST(UniformPlacement, BuiltinStateAndMismatchedStages) {
    UniformManager program, context;
    Placed light(
        "#version 130\nvoid main() { gl_FragColor = gl_LightSource[2].ambient + "
        "gl_LightSource[5].ambient; }\n",
        4, &program, &context);
    ASSERT_EQ(light.result, 0) << light.regs.verboseLog.text;
    // The elements up to the last one read, 5.
    EXPECT_EQ(program.stateIdCount, 6);
    EXPECT_TRUE(program.stateIds.count(155 + 18 * 5));
    EXPECT_FALSE(program.stateIds.count(155 + 18 * 6));
    // The context's records sit at their fixed numbers.
    for (int k = 0; k < 8; ++k) {
        const UniformRecord* r = context.Record(155 + 18 * k);
        ASSERT_NE(r, nullptr) << k;
        EXPECT_EQ(r->key, "gl_LightSource[" + std::to_string(k) + "].ambient");
        EXPECT_EQ(r->stageUse[4], 1);
    }
    EXPECT_EQ(context.heads.size(), 8u);
    // The built-ins count with the program's own uniforms (the members the
    // map does not name are the program's).
    EXPECT_EQ(program.uniformCount, program.heads.size() + 6u);
    EXPECT_EQ(context.stateGroups, 0x8u);
    EXPECT_TRUE(context.changed);

    UniformManager shared;
    Placed vertex("#version 130\nuniform vec4 u;\nvoid main() { gl_Position = u; }\n", 0, &shared,
                  &context);
    ASSERT_EQ(vertex.result, 0);
    Placed fragment("#version 130\nuniform vec3 u;\nvoid main() { gl_FragColor = vec4(u, 1.0); }\n",
                    4, &shared, &context);
    EXPECT_EQ(fragment.result, 2);
    EXPECT_EQ(fragment.regs.programLog.text,
              "[VRM] (OpenGL/source/core/glsl/p_glsl_regmanager: 1908) Type of uniform: u not "
              "consistent between shaders or uniform is active in two different anonymous "
              "blocks.\n");
}

// Subroutine tables from the preliminary pass's records, as a shader with
// subroutine uniforms leaves them.
struct Subroutines : ::testing::Test {
    UniformManager program;
    Stage regs{4};
    RegisterManager* manager = nullptr;
    SubroutineTables tables;
    std::vector<std::unique_ptr<GlslAggregateNode>> definitions;
    CompilerPool pool;
    CompilerPool* slot = &pool;
    CompilerPool** previous = nullptr;

    void SetUp() override {
        CompilerPool::Init(&pool, 0, 4096, 8);
        previous = SetCompilerPoolSlot(&slot);
        regs.setup.uniformStorage = &program;
        regs.Make(4);
        manager = regs.manager.get();
        tables.registerManager = &manager;
    }
    void TearDown() override {
        definitions.clear();
        SetCompilerPoolSlot(previous);
        CompilerPool::Destroy(&pool);
    }
    GlslAggregateNode* Definition(const char* name) {
        definitions.push_back(std::make_unique<GlslAggregateNode>(0, EOpSubroutineDefinition));
        definitions.back()->name.assign(name);
        tables.implementations[definitions.back().get()].called = 1;
        return definitions.back().get();
    }
};

TEST_F(Subroutines, TypesUniformsFunctionsAndTables) {
    GlslAggregateNode* red = Definition("red");
    GlslAggregateNode* blue = Definition("blue");
    GlslAggregateNode* both = Definition("both");
    SubroutineTypeRecord& color = tables.types["Color"];
    color.called = 1;
    color.implementations = {red, blue, both};
    color.uniformUse["pick"] = {0, 2};   // two call sites
    color.uniformUse["picks"] = {3, 1};  // an array of three
    SubroutineTypeRecord& shade = tables.types["Shade"];
    shade.called = 1;
    shade.implementations = {both};
    shade.uniformUse["tone"] = {0, 1};
    SubroutineTypeRecord& unused = tables.types["Unused"];
    unused.implementations = {red};
    unused.uniformUse["never"] = {0, 0};

    tables.Build();
    std::string message;
    EXPECT_EQ(tables.CheckTypes(&message), 0);
    tables.AssignIndices();
    const StageSubroutineArea& area = program.subroutineAreas[4];
    ASSERT_EQ(area.types.size(), 2u);  // Unused was never called
    ASSERT_EQ(area.functions.size(), 3u);
    EXPECT_EQ(area.functions[2]->name, "both");
    EXPECT_EQ(area.functions[2]->types, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(area.uniforms.size(), 5u);  // pick, picks[0..2], tone
    EXPECT_EQ(area.uniforms[1]->name, "picks");
    EXPECT_EQ(area.uniforms[3]->elementIndex, 2);
    EXPECT_EQ(area.uniformNames.Find("picks[0]"), 1);
    EXPECT_EQ(program.FindSubroutineUniform(4, "picks[2]"), 3);
    EXPECT_EQ(program.FindSubroutineUniform(4, "tone"), 4);
    // pick: three tables of two bodies; picks: three of one; tone: one.
    ASSERT_EQ(tables.functionTables.size(), 7u);
    EXPECT_EQ(tables.functionTables[0].bodyIds, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(tables.functionTables[2].bodyIds, (std::vector<int32_t>{4, 5}));
    ASSERT_EQ(tables.interfaces.size(), 5u);
    EXPECT_EQ(tables.interfaces[0].tableIds, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(tables.interfaces[2].interfaceId, -1);  // picks[1] repeats picks[0]
    EXPECT_EQ(area.functions[0]->slotTable[2], area.functions[0]->slotTable[1]);
    EXPECT_EQ(tables.implementations[both].bodyIds.size(), 2u + 1u + 1u);
    EXPECT_EQ(area.uniforms[0]->selectedTable, 0);  // the first function by default

    // Built once per area: a second build leaves it alone.
    tables.Build();
    EXPECT_EQ(area.functions.size(), 3u);
}

TEST_F(Subroutines, ACalledTypeWithoutFunctions) {
    SubroutineTypeRecord& empty = tables.types["Empty"];
    empty.called = 1;
    empty.uniformUse["u"] = {0, 1};
    std::string message;
    EXPECT_EQ(tables.CheckTypes(&message), 1);
    EXPECT_EQ(message, "Subroutine call has type that has no subroutine definitions: u");
    SubroutineTables none;
    none.registerManager = &manager;
    none.Build();
    EXPECT_TRUE(program.subroutineAreas[4].uniforms.empty());
}

TEST(SubroutineNames, AddKeepsTheFirstIndex) {
    SubroutineNameMap names;
    names.Add("u", 3, true);
    names.Add("u", 7, true);
    names.Add("longer_name", 1, false);
    EXPECT_EQ(names.Find("u[0]"), 3);
    EXPECT_EQ(names.longestName, 12u);
    SubroutineTypeEntry type;
    type.AddFunction(5);
    EXPECT_EQ(type.compatibleFunctions, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(type.functions, std::vector<int32_t>{5});
}

}  // namespace

namespace {

// Initial values land in the uniform's storage slots: one slot per column,
// or per row for a row-major matrix, with components listed down columns.
TEST(UniformInitialValues, MatricesBoolsAndLocks) {
    struct Case {
        int32_t columns, rows;
        uint8_t rowMajor;
        std::vector<std::vector<float>> slots;
    };
    const Case cases[] = {
        {2, 3, 0, {{1, 2, 3}, {4, 5, 6}}},    // mat2x3: two columns of three
        {3, 2, 0, {{1, 2}, {3, 4}, {5, 6}}},  // mat3x2: three columns of two
        {2, 3, 1, {{1, 4}, {2, 5}, {3, 6}}},  // row-major mat2x3: three rows
        {3, 2, 1, {{1, 3, 5}, {2, 4, 6}}},    // row-major mat3x2: two rows
    };
    const float values[] = {1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        Stage s(4);
        VariableDescriptor d = Float(c.columns, c.rows);
        d.rowMajor = c.rowMajor;
        uint32_t n = 0;
        ASSERT_EQ(s.m().RegisterUniform("m", d, nullptr, &n), 0);
        ASSERT_EQ(s.m().PlaceUniforms(), 0);
        ASSERT_EQ(s.m().SetUniformInitialValue(n, kTypeFloat, values, 6, 0), 0);
        const UniformRecord& u = s.programUniforms.uniforms[0];
        // The storage covers the registers the values are written to.
        ASSERT_GE(s.programUniforms.slots.size() - u.firstSlot, c.slots.size());
        for (size_t slot = 0; slot < c.slots.size(); ++slot) {
            for (size_t k = 0; k < c.slots[slot].size(); ++k) {
                float stored;
                std::memcpy(&stored, &s.programUniforms.slots[u.firstSlot + slot].current[k], 4);
                EXPECT_EQ(stored, c.slots[slot][k])
                    << c.columns << "x" << c.rows << " slot " << slot;
            }
        }
    }

    Stage s(4);
    VariableDescriptor flags = Float(2);
    flags.componentType = kTypeBool;
    uint32_t n = 0;
    ASSERT_EQ(s.m().RegisterUniform("b", flags, nullptr, &n), 0);
    ASSERT_EQ(s.m().PlaceUniforms(), 0);
    const float truth[] = {0.5f, -1.0f};
    ASSERT_EQ(s.m().SetUniformInitialValue(n, kTypeFloat, truth, 2, 0), 0);
    const UniformStorageSlot& slot = s.programUniforms.slots[0];
    EXPECT_EQ(slot.current[0], 0xFFFFFFFFu);
    EXPECT_EQ(slot.current[1], 0u);
    EXPECT_EQ(slot.reset[0], 0xFFFFFFFFu);

    s.programUniforms.uniforms[0].locked = 1;
    const float other[] = {-1.0f, -1.0f};
    EXPECT_EQ(s.m().SetUniformInitialValue(n, kTypeFloat, other, 2, 0), 0);
    EXPECT_EQ(s.programUniforms.slots[0].current[0], 0xFFFFFFFFu);  // the lock keeps it
    EXPECT_EQ(s.programUniforms.uniforms[0].locked, 1);
    EXPECT_EQ(s.m().SetUniformInitialValue(0x30000000, kTypeFloat, other, 2, 0), 3);
}

// A double vector of three components spans two storage slots of 64-bit
// components: 0 and 1 in the first, 2 in the second.
TEST(UniformInitialValues, DoubleVectorsSpanTwoSlots) {
    Stage s(4);
    VariableDescriptor d = Float(3);
    d.componentType = kTypeDouble;
    d.elementCount = 2;  // double descriptors count each element twice
    uint32_t n = 0;
    ASSERT_EQ(s.m().RegisterUniform("d", d, nullptr, &n), 0);
    ASSERT_EQ(s.m().PlaceUniforms(), 0);
    const double values[] = {1.5, -2.0, 3.25};
    ASSERT_EQ(s.m().SetUniformInitialValue(n, kTypeGlDouble, values, 3, 0), 0);
    const UniformRecord& u = s.programUniforms.uniforms[0];
    ASSERT_EQ(s.programUniforms.slots.size() - u.firstSlot, 2u);
    auto component = [&](size_t slot, int k) {
        const UniformStorageSlot& storage = s.programUniforms.slots[u.firstSlot + slot];
        EXPECT_EQ(storage.kind, 4);
        const uint64_t bits = storage.current[2 * k] | uint64_t{storage.current[2 * k + 1]} << 32;
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    };
    EXPECT_EQ(component(0, 0), 1.5);
    EXPECT_EQ(component(0, 1), -2.0);
    EXPECT_EQ(component(1, 0), 3.25);
}

}  // namespace
