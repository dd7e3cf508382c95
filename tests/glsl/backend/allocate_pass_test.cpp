// The pass driver and the allocate pass from source: errors and the pool on
// every path, register numbers, constant candidates with the setting on and
// off, call bytes, member tables and the input renumbering.
#include <gtest/gtest.h>

#include <functional>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/link_varying_traversers.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "tests/glsl/backend/back_end_test_support.h"

namespace {

// An emission step that lets the test look at the prepared stage.
class Inspect : public BackEndEmission {
  public:
    using Check = std::function<void(GlslNode*, PreliminaryTraverser*, AllocateTraverser*)>;
    explicit Inspect(Check check) : check_(std::move(check)) {}
    int32_t Run(GlslNode* root, PreliminaryTraverser* p, AllocateTraverser* a, int32_t, InfoLog*,
                InfoLog*) override {
        ran = true;
        poolDuringEmission = GetCurrentCompilerPool();
        if (check_) check_(root, p, a);
        return 0;
    }
    bool ran = false;
    CompilerPool* poolDuringEmission = nullptr;

  private:
    Check check_;
};

struct StageRun {
    CompiledStage stage;
    Stage regs;
    int32_t disable = 0;
    uint64_t budget = BackEndTraverser::kDefaultNodeBudget;
    int32_t result = -1;
    CompilerPool callerPool;
    CompilerPool* callerSlot = &callerPool;

    StageRun(const std::string& source, int32_t stageIndex,
             int32_t mask = kVertexBit | kFragmentBit)
        : stage(CompileStage(source, stageIndex)), regs(stageIndex, mask) {
        regs.programLog.withCategory = regs.programLog.withLocation = true;
        CompilerPool::Init(&callerPool, 0, 4096, 8);
    }
    ~StageRun() { CompilerPool::Destroy(&callerPool); }
    int32_t Go(BackEndEmission* emission) {
        CompilerPool** previous = SetCompilerPoolSlot(&callerSlot);
        BackEndPassSettings settings;
        settings.disableConstCandidates = &disable;
        settings.nodeBudget = budget;
        result = RunBackEndPasses(settings, stage.session->ir, regs.manager.get(), emission,
                                  &regs.programLog, &regs.verboseLog);
        EXPECT_EQ(GetCurrentCompilerPool(), &callerPool);  // restored on every path
        SetCompilerPoolSlot(previous);
        return result;
    }
};

std::string Numbers(GlslNode* root, const std::string& name) {
    std::string out;
    for (GlslSymbolNode* s : FindSymbols(root, name)) {
        char text[16];
        std::snprintf(text, sizeof(text), "%x ", s->registerNumber);
        out += text;
    }
    return out;
}

TEST(BackEndPasses, ErrorsStopThePipelineAndRestoreThePool) {
    StageRun recursion(
        "#version 130\nfloat g(float x);\nfloat f(float x) { return g(x); }\n"
        "float g(float x) { return f(x); }\nvoid main() { gl_FragColor = vec4(f(1.0)); }\n",
        4);
    Inspect never(nullptr);
    EXPECT_EQ(recursion.Go(&never), 2);
    EXPECT_FALSE(never.ran);
    EXPECT_EQ(recursion.regs.programLog.text,
              "[GLSL Linker] (OpenGL/source/core/glsl/p_traverser_preliminary: 1142) Function "
              "call recursion detected.\n");
    EXPECT_TRUE(recursion.regs.m().temporaries.empty());  // the allocate pass never ran

    StageRun bounds("#version 400\nvoid main() { gl_SampleMask[1] = 1; }\n", 4);
    EXPECT_EQ(bounds.Go(&never), 2);
    EXPECT_NE(bounds.regs.programLog.text.find("gl_SampleMask's index is out of range."),
              std::string::npos);

    StageRun clip(
        "#version 130\nvoid main() { gl_ClipVertex = vec4(0.0); gl_ClipDistance[0] = 1.0; "
        "gl_Position = vec4(0.0); }\n",
        0);
    EXPECT_EQ(clip.Go(&never), 2);
    EXPECT_EQ(clip.regs.programLog.text,
              "[Traverser] (OpenGL/source/core/glsl/p_traverser_allocate: 1049) gl_ClipDistance "
              "and gl_ClipVertex were used in the same shader.\n");

    StageRun noEmission("#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n", 4);
    EXPECT_EQ(noEmission.Go(nullptr), 5);
    // A step that fails without a message of its own still leaves one in
    // the program's log, which the link shows.
    EXPECT_EQ(noEmission.regs.programLog.text,
              "[Traverser] (OpenGL/source/core/glsl/p_traverser_codegen: 0) Code generation of the "
              "fragment shader failed with status 5.\n");
}

TEST(BackEndPasses, RegisterNumbersByClass) {
    StageRun vertex(
        "#version 130\nin vec4 position;\nin vec2 uv;\nuniform mat4 mvp;\nuniform float k;\n"
        "out vec2 coord;\n"
        "void main() { vec4 p = mvp * position; coord = uv * k; gl_Position = p; }\n",
        0);
    std::string numbers;
    Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser*) {
        for (const char* name : {"position", "uv", "mvp", "k", "coord", "p", "gl_Position"}) {
            numbers += std::string(name) + "=" + Numbers(root, name);
        }
    });
    ASSERT_EQ(vertex.Go(&inspect), 0) << vertex.regs.programLog.text << vertex.regs.verboseLog.text;
    EXPECT_EQ(numbers,
              "position=1 uv=2 mvp=20000000 k=20000001 coord=91 p=30000000 30000000 "
              "gl_Position=92 ");
    EXPECT_EQ(vertex.regs.m().attributes[0].name, "position");
    EXPECT_EQ(vertex.regs.m().outputs[0].varyingKind, 1);
    EXPECT_EQ(vertex.regs.m().outputs[1].varyingKind, 2);
    EXPECT_TRUE(vertex.regs.m().outputs[1].placed);  // allocation ran at the end
}

TEST(BackEndPasses, ConstantCandidatesWithTheSettingOnAndOff) {
    const std::string source =
        "#version 130\nuniform float u;\nuniform bool c;\n"
        "void main() {\n"
        "  float x = 2.0;\n"
        "  float y = u + x;\n"  // folded: x is 2.0 here
        "  float z = 3.0;\n"
        "  if (c) z = 4.0; else y = y + z;\n"  // the else branch sees neither 3.0 nor 4.0
        "  float w = u * z;\n"                 // z was assigned in a branch: not folded
        "  float v = 1.0;\n"
        "  for (int i = 0; i < 4; ++i) { y += v; }\n"  // deferred, then folded
        "  gl_FragColor = vec4(x, y, w, v);\n"
        "}\n";
    for (int32_t disabled : {0, 1}) {
        StageRun run(source, 4);
        run.disable = disabled;
        int folded = 0;
        std::vector<std::string> foldedInto;
        Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser*) {
            struct Find : BackEndTraverser {
                Find() : BackEndTraverser(nullptr, nullptr) {}
                void* VisitBinary(GlslBinaryNode* node, void* context) override {
                    if (node->op != EOpAssign && node->right != nullptr &&
                        node->right->AsConstant() != nullptr && node->left != nullptr &&
                        node->left->AsSymbol() != nullptr) {
                        const GlslConstantNode* k = node->right->AsConstant();
                        found.push_back(std::string(node->left->AsSymbol()->name->c_str()) + "+" +
                                        std::to_string(k->values[0].type == 1
                                                           ? static_cast<int>(k->values[0].f)
                                                           : k->values[0].i));
                    }
                    return BackEndTraverser::VisitBinary(node, context);
                }
                std::vector<std::string> found;
            } find;
            find.Walk(root, nullptr);
            foldedInto = find.found;
            folded = static_cast<int>(find.found.size());
        });
        ASSERT_EQ(run.Go(&inspect), 0) << run.regs.verboseLog.text;
        if (disabled) {
            EXPECT_EQ(folded, 1) << ::testing::PrintToString(foldedInto);  // i < 4 only
        } else {
            EXPECT_EQ(foldedInto, (std::vector<std::string>{"u+2", "i+4", "y+1"}));
        }
    }
}

TEST(BackEndPasses, CallBytesAndParameterWrites) {
    StageRun run(
        "#version 130\nuniform float u;\n"
        "float keep(float a) { return a; }\n"
        "void set(out float a) { a = u; }\n"
        "void none(inout float a) { }\n"
        "void main() { float x = 1.0; set(x); none(x); gl_FragColor = vec4(keep(x)); }\n",
        4);
    std::map<std::string, std::pair<int, int>> bytes;
    Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser*) {
        struct Calls : BackEndTraverser {
            Calls() : BackEndTraverser(nullptr, nullptr) {}
            void* VisitAggregate(GlslAggregateNode* node, void* context) override {
                if (node->op == EOpFunctionCall) {
                    found[std::string(node->name.c_str())] = {node->laterFlags[0],
                                                              node->laterFlags[1]};
                }
                return BackEndTraverser::VisitAggregate(node, context);
            }
            std::map<std::string, std::pair<int, int>> found;
        } calls;
        calls.Walk(root, nullptr);
        bytes = calls.found;
    });
    ASSERT_EQ(run.Go(&inspect), 0) << run.regs.verboseLog.text;
    // callee-returns, parameters-written
    EXPECT_EQ(bytes["keep(f1;"], std::make_pair(1, 0));
    EXPECT_EQ(bytes["set(f1;"], std::make_pair(0, 1));
    EXPECT_EQ(bytes["none(f1;"], std::make_pair(0, 0));
}

TEST(BackEndPasses, StructuresRegisterTheirMembersInOrder) {
    StageRun run(
        "#version 130\nstruct Inner { float a; vec2 b; };\nstruct Outer { Inner i; float c; };\n"
        "uniform float u;\n"
        "void main() { Outer o; o.i.a = u; o.c = u; gl_FragColor = vec4(o.i.a + o.c); }\n",
        4);
    Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser* a) {
        const uint32_t outer = FindSymbols(root, "o").front()->registerNumber;
        EXPECT_EQ(outer, 0x40000000u);
        const MemberValueEntry* inner = a->structMembers.GetEntry(outer, 0);
        const MemberValueEntry* c = a->structMembers.GetEntry(outer, 1);
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(inner->registerNumber, 0x40000001u);
        EXPECT_EQ(inner->name, "i");
        const MemberValueEntry* innerA = a->structMembers.GetEntry(inner->registerNumber, 0);
        ASSERT_NE(innerA, nullptr);
        EXPECT_EQ(innerA->name, "a");
        EXPECT_EQ(a->registerManager->temporaries[0].descriptor.tag, 0x40000001);
        EXPECT_EQ(c->registerNumber, 0x30000002u);
    });
    ASSERT_EQ(run.Go(&inspect), 0) << run.regs.verboseLog.text;
}

TEST(BackEndPasses, FtransformRegistersTheBuiltinsOnce) {
    // A function of that name stands in for the built-in declaration.
    StageRun run(
        "#version 120\nvec4 ftransform() { return vec4(0.0); }\n"
        "void main() { gl_Position = ftransform() + gl_Vertex; }\n",
        0);
    Inspect inspect(nullptr);
    ASSERT_EQ(run.Go(&inspect), 0) << run.regs.verboseLog.text;
    ASSERT_EQ(run.regs.m().attributes.size(), 1u);
    EXPECT_EQ(run.regs.m().attributes[0].name, "gl_Vertex");
    ASSERT_EQ(run.regs.m().uniforms.size(), 1u);
    EXPECT_EQ(run.regs.m().uniforms[0].name, "gl_ModelViewProjectionMatrix");
}

TEST(BackEndPasses, CopiedInputsAreRenumberedInFragmentStages) {
    StageRun run("#version 130\nin vec4 a;\nvoid main() { gl_FragColor = a + gl_Color; }\n", 4);
    // The vertex stage wrote `a` only: gl_Color becomes a copied input.
    VariableDescriptor d = Float();
    d.interpolation = 1;
    d.layoutOffset = 255;
    run.regs.varyings.AddOrUpdate("a", d, 0, AssignmentWord(1, 0), 1, 0, true, 0, true);
    Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser*) {
        EXPECT_EQ(Numbers(root, "a"), "11 ");
        EXPECT_EQ(Numbers(root, "gl_Color"), "30000000 ");
    });
    ASSERT_EQ(run.Go(&inspect), 0) << run.regs.programLog.text << run.regs.verboseLog.text;
    EXPECT_TRUE(inspect.ran);
    EXPECT_EQ(run.regs.m().inputs.size(), 1u);
}

TEST(BackEndPasses, ExpandingCallsStopAtTheNodeBudget) {
    std::string source = "#version 130\nfloat f0(float x) { return x; }\n";
    for (int i = 1; i <= 30; ++i) {
        source += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) +
                  "(x) + f" + std::to_string(i - 1) + "(x); }\n";
    }
    source += "void main() { gl_FragColor = vec4(f30(1.0)); }\n";
    StageRun run(source, 4);
    run.budget = 100000;
    Inspect never(nullptr);
    EXPECT_EQ(run.Go(&never), 5);
    EXPECT_NE(run.regs.verboseLog.text.find("too large to compile"), std::string::npos);
    // The program's log says why the link fails.
    EXPECT_EQ(run.regs.programLog.text,
              "[Traverser] (OpenGL/source/core/glsl/p_traverser_preliminary: 0) The shader is too "
              "large to compile: its calls expand beyond the stage's budget.\n");
}

TEST(BackEndPasses, PrunedOutputsAreTemporariesOfTheirStage) {
    const int32_t mask = kVertexBit | kGeometryBit | kFragmentBit;
    StageRun vertex(
        "#version 410\nout vec4 used;\nout vec4 unused;\n"
        "void main() { used = vec4(1.0); unused = used; gl_Position = unused; }\n",
        0, mask);
    StageRun geometry(
        "#version 410\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
        "in vec4 used[];\nout vec4 g;\nout vec4 spare;\n"
        "void main() { spare = used[0]; g = spare; EmitVertex(); }\n",
        3, mask);
    StageRun fragment("#version 410\nin vec4 g;\nout vec4 c;\nvoid main() { c = g; }\n", 4, mask);
    // From the last stage to the first, as the link runs it.
    VaryingNameSet sets[2];
    int filling = 0;
    for (auto [run, index] : {std::pair{&fragment, 4}, {&geometry, 3}, {&vertex, 0}}) {
        OutputPruneTraverser pass(index, &sets[filling], &sets[1 - filling]);
        pass.Run(run->stage.root);
        sets[1 - filling].clear();
        filling = 1 - filling;
    }
    auto classes = [](StageRun* run, std::initializer_list<const char*> names) {
        std::string out;
        Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser*) {
            for (const char* name : names) {
                std::vector<GlslSymbolNode*> found = FindSymbols(root, name);
                out += std::string(name) + "=" +
                       (found.empty()
                            ? "none"
                            : std::to_string(
                                  DecodeRegisterNumber(found[0]->registerNumber).registerClass)) +
                       " ";
            }
        });
        EXPECT_EQ(run->Go(&inspect), 0) << run->regs.programLog.text << run->regs.verboseLog.text;
        return out;
    };
    const std::string output = std::to_string(kClassOutput) + " ";
    const std::string temporary = std::to_string(kClassTemporary) + " ";
    // Each stage reads what the stage before it wrote.
    auto after = [](StageRun* run, StageRun* previous, int32_t index) {
        run->regs.setup.varyingTable = &previous->regs.outputVaryings;
        run->regs.Make(index);
    };
    EXPECT_EQ(classes(&vertex, {"used", "unused"}), "used=" + output + "unused=" + temporary);
    after(&geometry, &vertex, 3);
    EXPECT_EQ(classes(&geometry, {"g", "spare"}), "g=" + output + "spare=" + temporary);
    after(&fragment, &geometry, 4);
    EXPECT_EQ(classes(&fragment, {"g"}), "g=" + std::to_string(kClassInput) + " ");
}

TEST(BackEndPasses, UniformBlockMembersBecomeActiveWhenRead) {
    // Members of a packed block start inactive; a read through the instance
    // or by its own name makes one active. Every member of a shared (the
    // default) or std140 block is active from the start. An unused uniform
    // is never registered.
    const struct {
        const char* layout;
        const char* marks;
    } cases[] = {
        {"layout(packed) ", "read=1 unread=0 direct=1 spare=0 "},
        {"layout(std140) ", "read=1 unread=1 direct=1 spare=1 "},
        {"layout(shared) ", "read=1 unread=1 direct=1 spare=1 "},
        {"", "read=1 unread=1 direct=1 spare=1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        StageRun run(std::string("#version 140\n") + c.layout +
                         "uniform B { vec4 read; vec4 unread; } b;\n" + c.layout +
                         "uniform D { vec4 direct; vec4 spare; };\nuniform vec4 plain;\n"
                         "out vec4 c;\nvoid main() { c = b.read + direct; }\n",
                     4);
        std::string marks;
        Inspect inspect([&](GlslNode*, PreliminaryTraverser*, AllocateTraverser* a) {
            for (const RegisterRecord& r : a->registerManager->uniforms)
                marks += r.name + "=" + std::to_string(r.GetActiveMark()) + " ";
        });
        ASSERT_EQ(run.Go(&inspect), 0) << run.regs.programLog.text << run.regs.verboseLog.text;
        EXPECT_EQ(marks, c.marks);
    }
}

// A member of a packed uniform block array used through any element, by a
// constant or a run-time index, is active in every element; the marking
// stops at the array's end, before the block registered after it.
TEST(BackEndPasses, UniformBlockArrayMembersBecomeActiveInEveryElement) {
    struct Case {
        const char* body;
        const char* marks;  // the members' marks in registration order
    };
    const Case cases[] = {
        {"c = w[2].g + v.f;", "f=0 g=1 f=0 g=1 f=0 g=1 f=1 g=0 "},
        {"c = w[k].g + v.f;", "f=0 g=1 f=0 g=1 f=0 g=1 f=1 g=0 "},
        {"c = w[0].f + w[1].g + v.g;", "f=1 g=1 f=1 g=1 f=1 g=1 f=0 g=1 "},
        {"c = v.g + w[1].f;", "f=0 g=1 f=1 g=0 f=1 g=0 f=1 g=0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        StageRun run(std::string("#version 430\nlayout(packed) uniform B { vec4 f; vec4 g; } w[3];\n"
                                 "layout(packed) uniform V { vec4 f; vec4 g; } v;\n"
                                 "uniform int k;\nout vec4 c;\nvoid main() { ") +
                         c.body + " }\n",
                     4);
        std::string marks;
        Inspect inspect([&](GlslNode*, PreliminaryTraverser*, AllocateTraverser* a) {
            for (const RegisterRecord& r : a->registerManager->uniforms)
                if (r.name != "k") marks += r.name + "=" + std::to_string(r.GetActiveMark()) + " ";
        });
        ASSERT_EQ(run.Go(&inspect), 0) << run.regs.programLog.text << run.regs.verboseLog.text;
        EXPECT_EQ(marks, c.marks);
    }
}

TEST(BackEndPasses, VariablesAddressedAtRunTimeAreFlaggedIndexed) {
    // The generator addresses the registers of a matrix relatively where a
    // run-time index picks its register: the column of a column-major
    // matrix, the row of a row-major one. Locals are laid out by the
    // default row-major byte of the stage.
    struct Case {
        const char* body;
        uint8_t rowMajorLocals;
        bool indexed;
    } cases[] = {
        {"mat3 t = m; t[k][k] = 5.0;", 1, true},
        {"mat3 t = m; t[k][k] = 5.0;", 0, true},
        {"mat3 t = m; t[1][k] = 5.0;", 1, true},
        {"mat3 t = m; t[1][k] = 5.0;", 0, false},
        {"mat3 t = m; t[k].y = 5.0;", 1, false},
        {"mat3 t = m; t[k].y = 5.0;", 0, true},
        {"mat3 t = m; c = vec4(t[2][k]);", 1, true},
        // An argument the callee may use in place of its parameter.
        {"mat3 t = m; f(t, k);", 1, true},
        {"float t[4]; t[0] = 2.0; g(t, k); c = vec4(t[1]);", 1, true},
        {"float t[4]; t[0] = 2.0; g(t, 1); c = vec4(t[1]);", 1, true},
        {"float t[4]; t[0] = 2.0; h(t); c = vec4(t[1]);", 1, false},
    };
    for (const Case& c : cases) {
        StageRun run(
            "#version 130\nuniform int i;\nuniform mat3 m;\nout vec4 c;\n"
            "void f(inout mat3 p, int j) { p[j][j] = 5.0; }\n"
            "void g(inout float p[4], int j) { p[j] = 1.0; }\n"
            "void h(inout float p[4]) { p[1] = 1.0; }\n"
            "void main() { int k = i; " +
                std::string(c.body) + " }\n",
            4);
        run.stage.session->ir->defaultRowMajor = c.rowMajorLocals;
        int32_t indexed = -1;
        Inspect inspect([&](GlslNode* root, PreliminaryTraverser*, AllocateTraverser* a) {
            std::vector<GlslSymbolNode*> t = FindSymbols(root, "t");
            ASSERT_FALSE(t.empty());
            const VariableRecord* record = a->registerManager->LookupRegister(t[0]->registerNumber);
            ASSERT_NE(record, nullptr);
            indexed = record->indexed;
        });
        ASSERT_EQ(run.Go(&inspect), 0) << c.body << run.regs.verboseLog.text;
        EXPECT_EQ(indexed, c.indexed ? 1 : 0) << c.body << " row-major " << int(c.rowMajorLocals);
    }
}

TEST(BackEndPasses, DeeplyNestedExpressionsStopAtTheDepthLimit) {
    // u + u + ... nests one level per operator; the walks recurse per level.
    auto chain = [](int terms) {
        std::string source = "#version 130\nuniform float u;\nvoid main() { float x = u";
        for (int i = 1; i < terms; ++i) source += " + u";
        return source + "; gl_FragColor = vec4(x); }\n";
    };
    StageRun deep(chain(20000), 4);
    Inspect never(nullptr);
    EXPECT_EQ(deep.Go(&never), 5);
    EXPECT_FALSE(never.ran);
    EXPECT_NE(deep.regs.verboseLog.text.find("nest too deeply"), std::string::npos);
    // The program's log says why the link fails.
    EXPECT_EQ(deep.regs.programLog.text,
              "[Traverser] (OpenGL/source/core/glsl/p_traverser_preliminary: 0) The shader is too "
              "large to compile: its expressions nest too deeply.\n");

    StageRun shallow(chain(1000), 4);
    Inspect inspect(nullptr);
    EXPECT_EQ(shallow.Go(&inspect), 0) << shallow.regs.verboseLog.text;
    EXPECT_TRUE(inspect.ran);
}

}  // namespace

namespace {

TEST(BackEndPasses, IndexChainsOverArraysOfArraysBecomeOneIndex) {
    CompiledStage stage = CompileStage(
        "#version 430\nuniform int i;\nout vec4 c;\n"
        "void main() { float a[2][3]; a[1][2] = 1.0; a[i][1] = 2.0; c = vec4(a[1][0]); }\n",
        4);
    CompilerPool** previous = SetCompilerPoolSlot(&stage.session->host.pool);
    PreliminaryTraverser preliminary(nullptr, nullptr, 4);
    preliminary.Run(stage.root);
    ApplyImplicitArraySizes(stage.root, &preliminary);
    std::string tree;
    DumpTree(stage.root, &tree);
    SetCompilerPoolSlot(previous);
    // a[1][2] is a[5]; a[i][1] is a[i * 3 + 1]; a[1][0] is a[3].
    EXPECT_NE(
        tree.find("IndexDirect (float)\n          0:4 Symbol a #4 (2-element array of 3-element "
                  "array of float)\n          0:4 Constant 5"),
        std::string::npos)
        << tree;
    EXPECT_NE(tree.find("Constant 3 (const int)"), std::string::npos) << tree;
    EXPECT_NE(tree.find("IndexIndirect (float)"), std::string::npos) << tree;
}

}  // namespace
