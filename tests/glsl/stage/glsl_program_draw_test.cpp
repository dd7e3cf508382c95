// A GLSL vertex and fragment program on a simulated device: compiled,
// linked and made current through the workers below the GL entry points,
// then drawn with glDrawArrays. The batch carries the compiled vertex
// kernel's stage state and the primitive; a second context gets its own
// instances; a state key the kernel has not seen compiles one variant.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program/builtin_uniform_updates.h"
#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/uniform_setters.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/program_type.h"
#include "compiler/ilopt/il_optimizer.h"
#include "dri/gl_context.h"
#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/compute_dispatch.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_error.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/core/program_namespace.h"
#include "gl/core/state_validation.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/image_format_index.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/matrix_stack.h"
#include "gl/state/state_entry.h"
#include "gl/state/viewports.h"
#include "gl/texture/image_units.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_compute.h"
#include "hw/hw_state_shadow.h"
#include "hw/stage_kernel.h"
#include "hw/surface_slots.h"
#include "hw/vertex_fetch.h"
#include "os/constant_upload_ring.h"
#include "os/os_buffer.h"
#include "tests/compiler/backend/eu_kernel_run.h"
#include "tests/glsl/glsl_test_support.h"
#include "tests/glsl/stage/sampled_texture_fixture.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/register_replay.h"
#include "tests/support/texture_image_records.h"

namespace {

const char kVertex[] =
    "#version 330\nin vec4 p;\nout vec4 v;\nvoid main() { v = p * 0.5; gl_Position = p; }\n";
// A vertex stage that reads one uniform vec4.
const char kTintVertex[] =
    "#version 330\nin vec4 p;\nuniform vec4 tint;\nout vec4 v;\n"
    "void main() { v = p * tint; gl_Position = p; }\n";
const char kFragment[] = "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";

class GlslProgramDrawTest : public HwTest {
  protected:
    void OpenFor(const Family& family, uint8_t revision = 3) {
        ASSERT_NO_FATAL_FAILURE(Open(family, revision));
        session_ = std::make_unique<GlslSession>(CompatApi(), DesktopExtensions());
    }
    void TearDown() override {
        CloseProgram();
        HwTest::TearDown();
    }
    void CloseProgram() {
        if (session_ == nullptr) return;
        if (context_ != nullptr) {
            CurrentProgramManager::UseProgram(State(context_), context_, nullptr);
        }
        if (compiler_.isSetUp) GlslCompiler::TearDown(&compiler_, &session_->host);
        GlslCompiler::DestroyMembers(&compiler_);
        compiler_ = GlslCompiler{};
        session_.reset();
    }
    static CurrentProgramState* State(GLContext* context) {
        return static_cast<CurrentProgramState*>(context->currentProgramState);
    }
    uint32_t Shader(GLenum type, const char* source) {
        const uint32_t name = ProgramNamespace::CreateShader(context_, type);
        ShaderSourceWithContext(context_, name, 1, &source, nullptr);
        std::swap(context_->glslCompiler, compiler_);
        CompileShaderWithContext(context_, &session_->host, name);
        std::swap(context_->glslCompiler, compiler_);
        return name;
    }
    ProgramObject* LinkedProgram(const char* vertex = kVertex, const char* fragment = kFragment) {
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        ProgramNamespace::AttachShader(context_, name, Shader(GL_VERTEX_SHADER, vertex));
        ProgramNamespace::AttachShader(context_, name, Shader(GL_FRAGMENT_SHADER, fragment));
        auto* program = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        std::swap(context_->glslCompiler, compiler_);
        LinkProgramWithContext(context_, &session_->host, tables_, program);
        std::swap(context_->glslCompiler, compiler_);
        return program;
    }
    // A program of the given stages, marked separable when asked, linked.
    ProgramObject* LinkedStages(std::initializer_list<std::pair<GLenum, const char*>> stages,
                                bool separable = false) {
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        for (const auto& [type, source] : stages) {
            ProgramNamespace::AttachShader(context_, name, Shader(type, source));
        }
        auto* program = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        program->separable = separable ? 1 : 0;
        std::swap(context_->glslCompiler, compiler_);
        LinkProgramWithContext(context_, &session_->host, tables_, program);
        std::swap(context_->glslCompiler, compiler_);
        return program;
    }
    // A bound pipeline of the given separable programs, one per stage bit,
    // with the context's compile host installed.
    uint32_t BindPipeline(std::initializer_list<std::pair<GLbitfield, ProgramObject*>> stages) {
        context_->extensionEnables[kArbSeparateShaderObjects] = 1;
        GLuint pipeline = 0;
        GenProgramPipelinesWithContext(context_, 1, &pipeline);
        for (const auto& [bits, program] : stages) {
            UseProgramStagesWithContext(context_, pipeline, bits, program->name);
        }
        BindProgramPipelineWithContext(context_, pipeline);
        EXPECT_TRUE(CurrentProgramManager::InstallCompileHost(State(context_), &session_->host,
                                                              [](GlslHost*) {}));
        return pipeline;
    }
    static constexpr uint32_t kArbSeparateShaderObjects = 148;
    // glUseProgram's worker and the stage selection a draw needs.
    void Use(GLContext* context, ProgramObject* program) {
        ASSERT_TRUE(CurrentProgramManager::UseProgram(State(context), context, program));
        CurrentProgramManager::SelectStageInstances(State(context), context, Compile(), tables_);
    }
    CompileContext Compile() { return {&session_->host, &compiler_, nullptr}; }
    ProgramObject* LinkedComputeProgram(const char* source) {
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        ProgramNamespace::AttachShader(context_, name, Shader(GL_COMPUTE_SHADER, source));
        auto* program = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        std::swap(context_->glslCompiler, compiler_);
        LinkProgramWithContext(context_, &session_->host, tables_, program);
        std::swap(context_->glslCompiler, compiler_);
        return program;
    }
    ProgramObject* UseComputeProgram(const char* source);
    // Runs the threads of work group `group` of a compiled compute kernel on
    // the EU interpreter, each with its registers from the constant data a
    // dispatch loaded, and expects every invocation to have stored
    // value(global id) at its global id in the buffer at binding 0.
    void RunComputeGroup(const Family& family, const ComputeCompiledKernel* compiled,
                         const std::vector<uint8_t>& data, uint32_t group,
                         const std::function<uint32_t(uint32_t)>& value);
    // The program of kTintVertex made current; the link laid "tint" out in
    // its vertex instance's constant storage. `vertex` stays null when the back end
    // does not finish the vertex compile of a program with a uniform.
    struct TintProgram {
        ProgramObject* program = nullptr;
        StageInstance* vertex = nullptr;
        int32_t location = -1;
    };
    void MakeTintProgram(TintProgram* out) {
        ProgramObject* program = LinkedProgram(kTintVertex);
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        out->program = program;
        out->location = program->uniformManager->GetUniformLocation("tint");
        ASSERT_GE(out->location, 0);
        StageInstance* vertex = program->stageSets[0]->instances.at(0);
        if (vertex->stageKernel == nullptr) return;
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        out->vertex = vertex;
    }
    // The four floats a draw left for the slot where the variant's layout
    // put them: the push-constant words or the constant storage uploaded
    // to the context's ring.
    void ExpectDrawnValues(const StageInstance* instance, const ConstantSlot* slot,
                           const float* expected) {
        const uint32_t* words = nullptr;
        if (slot->state == ConstantSlot::kRegister && slot->wholeVec4 != 0) {
            words = Hw()->constantStaging[kHwStageVertex] + slot->location;
        } else {
            const ConstantUploadRing* ring = ContextConstantUploadRing(context_);
            ASSERT_NE(ring, nullptr);
            ASSERT_EQ(instance->uploadBuffer, ring->resource);
            const uint8_t* stored = slot->state == ConstantSlot::kBoth
                                        ? slot->storageCopy
                                        : reinterpret_cast<const uint8_t*>(slot->location);
            words = static_cast<const uint32_t*>(ring->resource->cpuPointer) +
                    (instance->uploadOffset + (stored - instance->constantStorage)) / 4;
        }
        for (int c = 0; c < 4; ++c) {
            float f = 0;
            std::memcpy(&f, &words[c], 4);
            EXPECT_EQ(f, expected[c]) << c;
        }
    }

    std::unique_ptr<GlslSession> session_;
    GlslCompiler compiler_;
    BuiltinVariableMaps maps_ = BuiltinVariableMaps::Standard();
    UniformManager contextUniforms_;
    VaryingPacker packer_;
    StageCompileTables tables_{&maps_, &contextUniforms_, &packer_};
};

// Families whose vertex compile the back end finishes end to end.
constexpr Family kCompileFamilies[] = {kFamilies[0], kFamilies[1]};

// Every family compiles the vertex stage: the link succeeds and names no
// device that cannot compile it.
TEST_F(GlslProgramDrawTest, EveryFamilyLinksTheVertexStage) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        ProgramObject* program = LinkedProgram();
        EXPECT_EQ(program->linkStatus, 1) << program->infoLog.text;
        EXPECT_EQ(program->infoLog.text.find("cannot be compiled"), std::string::npos)
            << program->infoLog.text;
        CloseProgram();
        Close();
    }
}

// With shader I/O optimisation a vertex-and-fragment link defers the vertex
// compile and chains the fragment kernel to it, which then compiles both.
TEST_F(GlslProgramDrawTest, TheLinkChainsTheVertexKernelToTheFragmentKernel) {
    for (int32_t optimisation : {3, 1}) {
        SCOPED_TRACE(optimisation);
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        SetIntSetting(Setting::ZIV_shadersIOOptimization, optimisation);
        ProgramObject* program = LinkedProgram();
        SetIntSetting(Setting::ZIV_shadersIOOptimization, 3);
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        StageInstance* v = program->stageSets[0]->instances.at(0);
        StageInstance* f = program->stageSets[4]->instances.at(0);
        ASSERT_NE(v->stageKernel, nullptr);
        ASSERT_NE(f->stageKernel, nullptr);
        const bool deferred = optimisation > 1;
        EXPECT_EQ(v->stageKernel->deferredIoOptimisation, deferred ? 1 : 0);
        EXPECT_EQ(f->stageKernel->previousStageKernel, v->stageKernel);
        EXPECT_NE(v->stageKernel->CurrentResult(), nullptr);  // compiled by the chain
        CloseProgram();
        Close();
    }
}

TEST_F(GlslProgramDrawTest, TheDrawRunsTheCompiledVertexKernel) {
    for (const Family& family : kCompileFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        ProgramObject* program = LinkedProgram();
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        StageInstance* vertex = program->stageSets[0]->instances.at(0);
        ASSERT_NE(vertex->stageKernel, nullptr);
        EXPECT_EQ(vertex->kernel, nullptr);  // the container went to the kernel
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        EXPECT_EQ(CurrentProgramManager::StageSlot(State(context_), 0), vertex);
        ASSERT_NE(vertex->hwKernel, nullptr);
        EXPECT_EQ(Hw()->vertexKernel, vertex->hwKernel);
        // The default binding layout is the hardware side's: the compiled
        // fragment kernel draws as well.
        const StageInstance* fragment = CurrentProgramManager::StageSlot(State(context_), 4);
        ASSERT_NE(fragment, nullptr);
        ASSERT_NE(fragment->stageKernel, nullptr);
        ASSERT_NE(fragment->hwKernel, nullptr);
        EXPECT_EQ(Hw()->fragmentKernel, fragment->hwKernel);

        const auto* compiled = static_cast<VertexKernel*>(vertex->stageKernel)->CurrentRecord();
        ASSERT_NE(compiled, nullptr);
        Mark();
        Draw3();
        const DecodedBatch batch = Written();
        ASSERT_EQ(batch.error, "");
        EXPECT_EQ(batch.Count("primitive"), 1u) << batch.Summary();
        const BatchCommand* vs = batch.Find("vertex-shader");
        ASSERT_NE(vs, nullptr) << batch.Summary();
        // The stage command is the compiled variant's: binding table and
        // sampler counts, URB read and dispatch fields, thread count and
        // enable.
        EXPECT_EQ((*vs)[2], compiled->packet[2]);
        EXPECT_EQ((*vs)[4], compiled->packet[4]);
        EXPECT_EQ((*vs)[5], compiled->packet[5]);
        EXPECT_EQ(Hw()->vertexKernel->current->program.code,
                  reinterpret_cast<const VertexCompiledKernel*>(compiled->result->kernel)->code);

        // The compiled variant declares no image slots: image uniforms of
        // the stage find no descriptor and keep their entries.
        ImageUniformStageRecord images[2];
        images[0].declaredSlot = 0;
        images[0].formatCode = 510;
        vertex->imageUniforms = images;
        vertex->imageUniformCount = 2;
        EXPECT_EQ(SelectStageInstanceVariant(context_, vertex), 1);
        EXPECT_EQ(images[0].currentSlot, 0);
        EXPECT_EQ(images[0].bindingEntry, -1);
        EXPECT_EQ(images[0].formatCode, 510u);
        EXPECT_EQ(images[1].currentSlot, -1);
        vertex->imageUniforms = nullptr;
        vertex->imageUniformCount = 0;

        // Without a program the built-in kernel draws again.
        CurrentProgramManager::UseProgram(State(context_), context_, nullptr);
        EXPECT_EQ(Hw()->vertexKernel, Hw()->defaultVertexKernel);
        CloseProgram();
        Close();
    }
}

// A fragment variant's code is on the GPU once: the hardware side's kernel
// draws from the buffers the compiled variant uploaded, and lets go of them
// when the program's kernel is retired.
TEST_F(GlslProgramDrawTest, TheFragmentVariantIsUploadedOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedProgram();
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    StageInstance* fragment = program->stageSets[4]->instances.at(0);
    ASSERT_NE(fragment->hwKernel, nullptr);
    Mark();
    Draw3();
    const DecodedBatch batch = Written();
    ASSERT_EQ(batch.error, "");
    EXPECT_EQ(batch.Count("primitive"), 1u) << batch.Summary();
    const auto* record = static_cast<FragmentKernel*>(fragment->stageKernel)->CurrentRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->gpu.code, nullptr);
    StageKernel* hw = fragment->hwKernel;
    ASSERT_NE(hw->current, nullptr);
    EXPECT_EQ(hw->current->code, record->gpu.code);
    EXPECT_EQ(hw->current->scratch, record->gpu.scratch);
    // The variant's hardware side is the back-end record's.
    EXPECT_EQ(hw->current, record->hardware);
    // Retired while the hardware context still holds it: it keeps no
    // pointer to the variants and buffers that go with the program.
    StageKernel::AddReference(hw);
    RetireHwKernel(&fragment->hwKernel);
    EXPECT_EQ(hw->sourceCode, nullptr);
    EXPECT_EQ(hw->current, nullptr);
    EXPECT_EQ(hw->usable, 0);
    StageKernel::Release(hw, context_);
}

// A variant that fails to compile at draw time drops the draw: neither the
// built-in kernel nor the last variant's kernel draws for the program, and
// the drop raises no GL error (the compile reports its own failure).
TEST_F(GlslProgramDrawTest, AVariantThatFailsToCompileDropsTheDraw) {
    for (int32_t stage : {0, 4}) {
        SCOPED_TRACE(stage);
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        ProgramObject* program = LinkedProgram();
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        StageInstance* instance = program->stageSets[stage]->instances.at(0);
        ASSERT_NE(instance->stageKernel, nullptr);
        Mark();
        Draw3();
        EXPECT_EQ(Written().Count("primitive"), 1u);
        // The current variant's compile failed: the variant is not ready,
        // and selecting it again leaves the kernel invalid.
        instance->stageKernel->valid = 0;
        if (stage == 0) {
            static_cast<VertexKernel*>(instance->stageKernel)->currentVariant->second.gpu.ready = 0;
        } else {
            static_cast<FragmentKernel*>(instance->stageKernel)->currentVariant->second.gpu.ready =
                0;
        }
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        Mark();
        Draw3();
        const DecodedBatch batch = Written();
        EXPECT_EQ(batch.Count("primitive"), 0u) << batch.Summary();
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_NE(Hw()->vertexKernel, Hw()->defaultVertexKernel);
        EXPECT_NE(Hw()->fragmentKernel, Hw()->defaultFragmentKernel);
        CloseProgram();
        Close();
    }
}

// A vertex stage reading attributes at locations 0, 1 and 3 and both ids:
// the draw fetches one element per input its kernel reads, in the kernel's
// input order (each attribute from its own location's array, the ids as
// system values), and without the program the built-in kernel's two
// elements again.
TEST_F(GlslProgramDrawTest, TheDrawFetchesTheInputsTheVertexKernelReads) {
    const char vertex[] =
        "#version 330\nlayout(location = 0) in vec4 a;\nlayout(location = 1) in vec2 b;\n"
        "layout(location = 3) in float d;\nout vec4 v;\n"
        "void main() { v = vec4(b, d, float(gl_VertexID + gl_InstanceID)); gl_Position = a; }\n";
    static const float a[12] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
    static const float b[6] = {10, 11, 12, 13, 14, 15};
    static const float d[3] = {20, 21, 22};
    static const float unread[6] = {90, 91, 92, 93, 94, 95};  // location 2
    struct Attribute {
        GLuint location;
        GLint size;
        const float* data;
        uint32_t controls[4];
    };
    const Attribute attributes[] = {
        {0, 4, a, {1, 1, 1, 1}}, {1, 2, b, {1, 1, 2, 3}}, {3, 1, d, {1, 2, 2, 3}}};
    for (const Family& family : kCompileFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        ProgramObject* program = LinkedProgram(vertex);
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        const StageInstance* instance = program->stageSets[0]->instances.at(0);
        ASSERT_NE(instance->hwKernel, nullptr);
        ASSERT_EQ(Hw()->vertexKernel, instance->hwKernel);
        for (const Attribute& attribute : attributes) {
            gl::glVertexAttribPointer(attribute.location, attribute.size, GL_FLOAT, GL_FALSE, 0,
                                      attribute.data);
            gl::glEnableVertexAttribArray(attribute.location);
        }
        gl::glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, unread);
        gl::glEnableVertexAttribArray(2);
        gl::glFlush();  // the next batch holds this draw alone
        Draw3();
        const DecodedBatch batch = Flushed();
        ASSERT_EQ(batch.error, "");
        const BatchCommand* elements = batch.Find("vertex-elements");
        const BatchCommand* buffers = batch.Find("vertex-buffers");
        ASSERT_NE(elements, nullptr) << batch.Summary();
        ASSERT_NE(buffers, nullptr) << batch.Summary();
        const auto e = DecodeVertexElements(*elements);
        const auto vb = DecodeVertexBuffers(*buffers);
        ASSERT_EQ(e.size(), 5u);
        ASSERT_EQ(vb.size(), 3u);
        // The kernel's inputs in its order: the attributes by their
        // location, the ids where the kernel declared them.
        const VertexKernelInputLayout& layout = CurrentVertexInputLayout(context_);
        ASSERT_EQ(&layout, &Hw()->vertexKernel->inputLayout);
        ASSERT_EQ(layout.count, 5u);
        EXPECT_EQ(layout.systemCount, 2u);
        EXPECT_EQ(layout.consumedMask, 0xBu);
        uint32_t buffer = 0, vertexIds = 0, instanceIds = 0;
        std::vector<GLuint> fetched;
        for (uint32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(e[i].valid);
            if (layout.inputs[i].systemValue != 0) {
                const uint32_t id = layout.inputs[i].vertexId != 0 ? 5u : 6u;
                (id == 5 ? vertexIds : instanceIds) += 1;
                EXPECT_EQ(e[i].format, 0x0D7u);
                EXPECT_EQ(e[i].bufferIndex, 0u);
                EXPECT_EQ(std::vector<uint32_t>(e[i].controls, e[i].controls + 4),
                          (std::vector<uint32_t>{id, 2, 2, 2}));
                continue;
            }
            const GLuint location = MappedInputSlot(*program->stageSets[0], layout.inputs[i].usage,
                                                    layout.consumedMask);
            const Attribute* attribute = nullptr;
            for (const Attribute& candidate : attributes) {
                if (candidate.location == location) attribute = &candidate;
            }
            ASSERT_NE(attribute, nullptr) << location;
            fetched.push_back(location);
            EXPECT_EQ(e[i].bufferIndex, buffer);
            EXPECT_EQ(std::vector<uint32_t>(e[i].controls, e[i].controls + 4),
                      std::vector<uint32_t>(attribute->controls, attribute->controls + 4));
            const size_t count = 3 * static_cast<size_t>(attribute->size);
            EXPECT_EQ(vb[buffer].pitch, 4u * attribute->size);
            EXPECT_EQ(Floats(*buffers, vb[buffer], count),
                      std::vector<float>(attribute->data, attribute->data + count));
            ++buffer;
        }
        EXPECT_EQ(vertexIds, 1u);
        EXPECT_EQ(instanceIds, 1u);
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(fetched, (std::vector<GLuint>{0, 1, 3}));

        // Back to the built-in kernel: its position and colour.
        CurrentProgramManager::UseProgram(State(context_), context_, nullptr);
        EXPECT_EQ(&CurrentVertexInputLayout(context_), &BuiltinVertexInputLayout());
        gl::glFlush();
        Draw3();
        const DecodedBatch builtin = Flushed();
        const BatchCommand* again = builtin.Find("vertex-elements");
        ASSERT_NE(again, nullptr) << builtin.Summary();
        EXPECT_EQ(DecodeVertexElements(*again).size(), 2u);
        CloseProgram();
        Close();
    }
}

// The draw's fragment-shader command is the compiled fragment variant's:
// its binding table, sampler, dispatch-enable and start-register fields,
// and kernel addresses that relocate to the uploaded dispatch programs
// (read back from the buffer object), not to the built-in kernel's code.
TEST_F(GlslProgramDrawTest, TheDrawRunsTheCompiledFragmentKernel) {
    for (const Family& family : kCompileFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        ProgramObject* program = LinkedProgram();
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        StageInstance* fragment = CurrentProgramManager::StageSlot(State(context_), 4);
        ASSERT_NE(fragment, nullptr);
        ASSERT_NE(fragment->stageKernel, nullptr);
        const auto* record = static_cast<FragmentKernel*>(fragment->stageKernel)->CurrentRecord();
        ASSERT_NE(record, nullptr);
        const auto* compiled =
            reinterpret_cast<const FragmentCompiledKernel*>(record->result->kernel);
        ASSERT_NE(compiled, nullptr);

        gl::glFlush();  // the next batch holds this draw alone
        Draw3();
        const DecodedBatch batch = Flushed();
        ASSERT_EQ(batch.error, "");
        EXPECT_EQ(batch.Count("primitive"), 1u) << batch.Summary();
        const BatchCommand* fs = batch.Find("fragment-shader");
        ASSERT_NE(fs, nullptr) << batch.Summary();
        EXPECT_EQ(((*fs)[2] >> 18) & 0xFF, compiled->bindingTableSize & 0xFF);
        // The table the draw copies reaches the colour output's render
        // target entry.
        EXPECT_GT(compiled->bindingTableSize, uint32_t{kBindingSlotRenderTargets});
        ASSERT_NE(fragment->hwKernel, nullptr);
        EXPECT_EQ(Hw()->fragmentKernel, fragment->hwKernel);
        EXPECT_EQ(((*fs)[2] >> 27) & 7, compiled->samplerGroups & 7);
        EXPECT_EQ((*fs)[4] & 7, (compiled->kernelPresent[0] != 0 ? 1u : 0u) |
                                    (compiled->kernelPresent[1] != 0 ? 2u : 0u) |
                                    (compiled->kernelPresent[2] != 0 ? 4u : 0u));
        EXPECT_NE((*fs)[4] & 7, 0u);
        EXPECT_EQ((*fs)[5], (compiled->startValue[2] & 0x7F) |
                                (compiled->startValue[1] & 0x7F) << 8 |
                                (compiled->startValue[0] & 0x7F) << 16);
        // Kernel slots 0, 1 and 2 start at dwords 1, 6 and 7; a used slot's
        // address relocates into the code buffer at the program's bytes.
        uint32_t slotsChecked = 0;
        for (uint32_t slot = 0; slot < 3; ++slot) {
            if (compiled->kernelCode[slot] == nullptr) continue;
            const uint32_t dword = slot == 0 ? 1 : slot + 5;
            const uint64_t at = last_->batch_start_offset + fs->offset + 4 * dword;
            const simk_reloc* reloc = nullptr;
            for (size_t r = 0; r < last_->reloc_count; ++r) {
                if (last_->relocs[r].object_handle == last_->batch_handle &&
                    last_->relocs[r].offset == at) {
                    reloc = &last_->relocs[r];
                }
            }
            ASSERT_NE(reloc, nullptr) << "slot " << slot;
            std::vector<uint8_t> code(compiled->kernelSize[slot]);
            ASSERT_EQ(
                simk_bo_read(fd_, reloc->target_handle, reloc->delta, code.data(), code.size()), 0);
            EXPECT_EQ(std::memcmp(code.data(), compiled->kernelCode[slot], code.size()), 0)
                << "slot " << slot;
            ++slotsChecked;
        }
        EXPECT_GT(slotsChecked, 0u);

        // Without a program the built-in kernel draws again.
        CurrentProgramManager::UseProgram(State(context_), context_, nullptr);
        EXPECT_EQ(Hw()->fragmentKernel, Hw()->defaultFragmentKernel);
        CloseProgram();
        Close();
    }
}

// A binding layout that puts a resource range elsewhere than the hardware
// side's binding table: the stages it concerns get no hardware kernel
// (their compiled code would reach other surfaces), and the draw is
// dropped rather than drawn by the built-in kernels in their place.
TEST_F(GlslProgramDrawTest, ALayoutOtherThanTheHardwaresDropsTheDraw) {
    using R = ResourceLayoutRow;
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t value;
        bool vertexKept;
    };
    const Case cases[] = {
        {"constant buffers from 1", R::kBaseA, 1, false},
        {"textures from 0", R::kBaseG, 0, false},
        {"images from 48", R::kBaseB, 48, false},
        {"render targets from 0", R::kFragmentOutputBase, 0, true},
        {"the single render target at 33", R::kFragmentOutputDefault, 33, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        for (uint32_t type : {kProgramVertex, kProgramFragment})
            Batch()->optimizer->layoutRows[type].words[c.word] = c.value;
        ProgramObject* program = LinkedProgram();
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        const StageInstance* vertex = CurrentProgramManager::StageSlot(State(context_), 0);
        const StageInstance* fragment = CurrentProgramManager::StageSlot(State(context_), 4);
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->hwKernel, nullptr);
        EXPECT_EQ(Hw()->fragmentKernel, Hw()->defaultFragmentKernel);
        EXPECT_EQ(vertex->hwKernel != nullptr, c.vertexKept);
        EXPECT_EQ(Hw()->vertexKernel == Hw()->defaultVertexKernel, !c.vertexKept);
        Mark();
        Draw3();
        const DecodedBatch batch = Written();
        ASSERT_EQ(batch.error, "");
        EXPECT_EQ(batch.Count("primitive"), 0u) << batch.Summary();
        CloseProgram();
        Close();
    }
}

// Making a compute program current gives the dispatch its compute stage,
// and a dispatch with changed program state takes the context's compute
// instance into the compute slot; dropping the program leaves none.
TEST_F(GlslProgramDrawTest, ACurrentComputeProgramReachesTheDispatch) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const char kCompute[] =
        "#version 430\nlayout(local_size_x = 4) in;\nuniform vec4 scale;\n"
        "layout(std430, binding = 0) buffer Out { vec4 v[]; };\n"
        "void main() { v[gl_GlobalInvocationID.x] = scale; }\n";
    ProgramObject* program = LinkedComputeProgram(kCompute);
    if (program->linkStatus == 0 || program->stageSets[5] == nullptr) {
        FAIL() << "compute link not finished: " << program->infoLog.text;
    }
    CurrentProgramState* state = State(context_);
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, context_, program));
    EXPECT_EQ(state->computeStage, program->stageSets[5]);
    EXPECT_EQ(CurrentProgramManager::StageSlot(state, 5), nullptr);

    // The dispatch's program preparation compiles with the context's host
    // (the session keeps it).
    ASSERT_TRUE(
        CurrentProgramManager::InstallCompileHost(state, &session_->host, [](GlslHost*) {}));
    context_->stateWord |= uint64_t{1} << 52;
    ValidateDerivedStateForDispatch(context_);
    StageInstance* instance = CurrentProgramManager::StageSlot(state, 5);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->ownerContext, context_);
    EXPECT_EQ(instance->programType, 5u);
    EXPECT_EQ(program->stageSets[5]->instances.size(), 1u);
    ValidateDerivedStateForDispatch(context_);
    EXPECT_EQ(CurrentProgramManager::StageSlot(state, 5), instance);
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, context_, nullptr));
    EXPECT_EQ(state->computeStage, nullptr);
    EXPECT_EQ(CurrentProgramManager::StageSlot(state, 5), nullptr);
}

const char kStoreScale[] =
    "#version 430\nlayout(local_size_x = 8) in;\nuniform vec4 scale;\n"
    "layout(std430, binding = 0) buffer Out { vec4 v[]; };\n"
    "void main() { v[gl_GlobalInvocationID.x] = scale; }\n";

// A linked compute program made current with the session's compile host,
// a storage buffer bound at binding 0 and its uniform set; null (with a
// failure) when it does not link.
ProgramObject* GlslProgramDrawTest::UseComputeProgram(const char* source) {
    ProgramObject* program = LinkedComputeProgram(source);
    EXPECT_EQ(program->linkStatus, 1) << program->infoLog.text;
    CurrentProgramState* state = State(context_);
    if (program->linkStatus != 1 || !CurrentProgramManager::UseProgram(state, context_, program) ||
        !CurrentProgramManager::InstallCompileHost(state, &session_->host, [](GlslHost*) {})) {
        ADD_FAILURE() << "the compute program is not current";
        return nullptr;
    }
    GLuint storage = 0;
    gl::glGenBuffers(1, &storage);
    gl::glBindBuffer(GL_SHADER_STORAGE_BUFFER, storage);
    gl::glBufferData(GL_SHADER_STORAGE_BUFFER, 16 * 16, nullptr, GL_DYNAMIC_DRAW);
    gl::glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, storage);
    const float scale[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    SetUniform4f(program, context_, program->uniformManager->GetUniformLocation("scale"), scale, 1);
    return program;
}

void GlslProgramDrawTest::RunComputeGroup(const Family& family,
                                          const ComputeCompiledKernel* compiled,
                                          const std::vector<uint8_t>& data, uint32_t group,
                                          const std::function<uint32_t(uint32_t)>& value) {
    const uint32_t threads = compiled->threadsPerGroup, width = 8u << compiled->simdMode;
    // Family 9 repeats the constant block in front of every thread's block;
    // later families hold it once, ahead of the first, and family 11 on
    // puts the ids first where its layout assigned them first.
    const bool everyThread = family.core == 9;
    const bool idsFirst =
        family.core >= 11 && !DriverCapabilityBit(Batch()->optimizer->GetBackendContext(), 44, 6);
    const uint32_t block = 32 * compiled->payloadRegisters;
    const uint32_t constantBlock = 32 * compiled->constantRegisterPairs;
    ASSERT_GE(data.size(), size_t{threads} * block + (everyThread ? 0 : constantBlock));
    for (uint32_t t = 0; t < threads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EuInterpreter eu(static_cast<int32_t>(family.core));
        eu.Write<uint32_t>(0, 1, group);
        const auto own = data.begin() + t * block;
        std::vector<uint8_t> payload;
        if (everyThread) {
            payload.assign(own, own + block);
        } else {
            payload.assign(data.begin(), data.begin() + constantBlock);
            const auto ids = own + constantBlock;
            payload.insert(idsFirst ? payload.begin() : payload.end(), ids, ids + block);
        }
        ASSERT_LE(payload.size() + 32, sizeof(eu.state().grf));
        std::memcpy(eu.state().grf + 32, payload.data(), payload.size());
        std::vector<uint8_t> code(compiled->code, compiled->code + compiled->codeSize);
        ASSERT_TRUE(
            eu_run::RunKernel(family.core, code, &eu, width == 32 ? ~0u : (1u << width) - 1))
            << eu.Error();
        EXPECT_TRUE(eu.Ended());
        const std::vector<uint8_t>& stored = eu.Surfaces()[0];
        const uint32_t first = threads * width * group + t * width;
        ASSERT_EQ(stored.size(), 4u * (first + width));
        for (uint32_t id = first; id < first + width; ++id) {
            uint32_t word = 0;
            std::memcpy(&word, stored.data() + 4 * id, 4);
            EXPECT_EQ(word, value(id)) << "id " << id;
        }
    }
}

// A compiled compute variant is the kernel glDispatchCompute runs: the
// interface descriptor's kernel address relocates to the variant's code,
// its binding table holds the storage buffer at the entry the kernel's
// data-port messages name, and the walker counts the groups and the threads
// of the local size.
TEST_F(GlslProgramDrawTest, ADispatchRunsTheCompiledComputeKernel) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        ASSERT_NE(UseComputeProgram(kStoreScale), nullptr);
        gl::glFlush();  // the next batch holds this dispatch alone
        gl::glDispatchCompute(2, 1, 1);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        CurrentProgramState* state = State(context_);
        StageInstance* instance = CurrentProgramManager::StageSlot(state, 5);
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(instance->hwKernel, nullptr);
        EXPECT_EQ(Hw()->computeKernel, instance->hwKernel);
        const auto* record = static_cast<ComputeKernel*>(instance->stageKernel)->CurrentRecord();
        ASSERT_NE(record, nullptr);
        const auto* compiled =
            reinterpret_cast<const ComputeCompiledKernel*>(record->result->kernel);
        ASSERT_NE(compiled, nullptr);
        ASSERT_LE(compiled->simdMode, 2u);

        // The storage buffer's surface is in the binding table at every
        // entry the kernel's data-port messages (targets 10 and 12) name.
        const HwComputeBlock& block = *Hw()->computeBlock;
        const IndexedBufferBinding* bound =
            IndexedBufferBindingTable::At(&context_->bufferState.shaderStorageBuffers, 0);
        ASSERT_NE(bound, nullptr);
        ASSERT_NE(bound->buffer, nullptr);
        EXPECT_EQ(block.images[0].resource, bound->buffer->store.uploadBuffer->resource);
        std::vector<uint32_t> entries, constantEntries;
        eu_run::ForEachInstruction(
            family.core, std::vector<uint8_t>(compiled->code, compiled->code + compiled->codeSize),
            [&](NativeInstructionReader* r) {
                const uint32_t target = r->DecodeOpcode() == 0x31 ? r->GetMessageTarget() : 0;
                if (target == 10 || target == 12) entries.push_back(r->GetImmediate() & 0xFF);
                if (target == 4 || target == 9) constantEntries.push_back(r->GetImmediate() & 0xFF);
            });
        ASSERT_FALSE(entries.empty());
        // The uniform is read once, through the constant or the sampler
        // cache from entry 40: the reads of its four components are one
        // message, each read's payload being a range of its own.
        EXPECT_EQ(constantEntries, std::vector<uint32_t>{40});
        for (uint32_t entry : entries) {
            EXPECT_EQ(entry, 0u);
            EXPECT_LT(entry, compiled->bindingTableSize);
        }
        EXPECT_NE(block.bindingTable[0], 0u);
        // The uniform storage sits at entry 40, past the kernel's clamped
        // count: the copied table still holds it, as the constant-buffer
        // read messages name it.
        EXPECT_LE(compiled->bindingTableSize, 31u);
        EXPECT_NE(block.bindingTable[40], 0u);
        const auto* copied = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), block.bindingTableOffset | kSurfaceStateOffsetTag));
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied[0], block.bindingTable[0]);
        EXPECT_EQ(copied[40], block.bindingTable[40]);

        const DecodedBatch batch = Flushed();
        ASSERT_EQ(batch.error, "");
        const BatchCommand* load = batch.Find("compute-descriptor-load");
        ASSERT_NE(load, nullptr) << batch.Summary();
        // The descriptor the GPU reads: the immediate write whose address
        // relocates into the dynamic-state buffer at the loaded offset,
        // with the code address as its data.
        const simk_reloc* heap = nullptr;
        const simk_reloc* code = nullptr;
        for (size_t n = 0; const BatchCommand* write = batch.Find("memory-immediate", n); ++n) {
            const uint64_t at = last_->batch_start_offset + write->offset;
            const simk_reloc* address = nullptr;
            const simk_reloc* data = nullptr;
            for (size_t r = 0; r < last_->reloc_count; ++r) {
                const simk_reloc& reloc = last_->relocs[r];
                if (reloc.object_handle != last_->batch_handle) continue;
                if (reloc.offset == at + 8) address = &reloc;
                if (reloc.offset == at + 12) data = &reloc;
            }
            if (address != nullptr && address->delta == (*load)[3]) {
                heap = address;
                code = data;
            }
        }
        ASSERT_NE(heap, nullptr) << batch.Summary();
        ASSERT_NE(code, nullptr);
        uint32_t descriptor[8] = {};
        ASSERT_EQ(simk_bo_read(fd_, heap->target_handle, heap->delta, descriptor, 32), 0);
        EXPECT_EQ(descriptor[3] & ~0x1Fu, block.bindingTableOffset & ~0x1Fu);
        EXPECT_EQ((descriptor[4] >> 16) & 0xFFFF, compiled->payloadRegisters);
        EXPECT_EQ(descriptor[5] & 0x3FF, compiled->threadsPerGroup);
        std::vector<uint8_t> bytes(compiled->codeSize);
        ASSERT_EQ(simk_bo_read(fd_, code->target_handle, code->delta, bytes.data(), bytes.size()),
                  0);
        EXPECT_EQ(std::memcmp(bytes.data(), compiled->code, bytes.size()), 0);
        // The constant data is the kernel's payload of local ids.
        const BatchCommand* constants = batch.Find("compute-constant-load");
        ASSERT_NE(constants, nullptr);
        EXPECT_EQ((*constants)[2], compiled->payloadSize);

        // Two groups of 8 invocations: one thread per group at SIMD8 or
        // SIMD16, its lower 8 channels enabled.
        const BatchCommand* walker = batch.Find("compute-walker");
        ASSERT_NE(walker, nullptr);
        EXPECT_EQ(compiled->groupInvocations, 8u);
        EXPECT_EQ((*walker)[2], compiled->simdMode << 30);
        EXPECT_EQ((*walker)[4], 2u);
        EXPECT_EQ((*walker)[6], 1u);
        EXPECT_EQ((*walker)[8], 1u);
        EXPECT_EQ((*walker)[10], 0xFFu);

        // Without the program no compute kernel stays bound.
        ASSERT_TRUE(CurrentProgramManager::UseProgram(state, context_, nullptr));
        EXPECT_EQ(Hw()->computeKernel, nullptr);
        CloseProgram();
        Close();
    }
}

// gl_NumWorkGroups reaches the kernel through the dispatch: the constant
// data the batch loads holds the group counts in the register the compiled
// kernel reads them from (in every thread's block where each thread's block
// carries the constant block: family 9 with several threads a group), and
// every thread of the kernel, run on the EU interpreter with the data loaded
// for it, stores them beside its own global ids: with one SIMD8 thread a
// group, with two SIMD16 threads (the second thread's ids do not start at
// 0) and with 32 SIMD32 threads; on every family's default revision, whose
// payload holds the local ids as dwords, and on the family-9 revision whose
// payload packs them into 16-bit words. An indirect dispatch puts the compute
// block's marker word there, and the batch, replayed as the GPU runs it,
// copies the counts from the indirect buffer over the marker before the
// constants are loaded: the kernel reads the buffer's counts.
TEST_F(GlslProgramDrawTest, ADispatchHandsTheKernelItsWorkGroupCounts) {
    constexpr uint32_t kGroup = 1, kMarker = 0x5A5A0001;
    // A barrier makes a group of 1,024 need several threads, which keeps
    // SIMD32 on every family.
    const struct {
        uint32_t size, width;
        bool barrier;
    } cases[] = {{8, 8, false}, {32, 16, false}, {1024, 32, true}};
    const struct {
        const Family& family;
        uint8_t revision;
        bool packed;
    } devices[] = {{kFamilies[0], 3, false},
                   {kFamilies[1], 3, false},
                   {kFamilies[2], 3, false},
                   {kFamilies[3], 3, false},
                   {kFamilies[0], 0, true}};
    for (const auto& [family, revision, packed] : devices)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << family.name << " revision " << int{revision}
                                            << ", groups of " << c.size);
            const std::string source =
                "#version 430\nlayout(local_size_x = " + std::to_string(c.size) +
                ") in;\nlayout(std430, binding = 0) buffer Out { uint v[]; };\n"
                "void main() { uint id = gl_GlobalInvocationID.x;\n" +
                std::string(c.barrier ? "  barrier();\n" : "") +
                "  v[id] = gl_NumWorkGroups.x + 10u * gl_NumWorkGroups.y + 100u * "
                "gl_NumWorkGroups.z + id; }\n";
            ASSERT_NO_FATAL_FAILURE(OpenFor(family, revision));
            ASSERT_EQ(DriverCapabilityBit(Batch()->optimizer->GetBackendContext(), 32, 5), packed);
            ASSERT_NE(UseComputeProgram(source.c_str()), nullptr);
            gl::glGetError();  // the program has no "scale" to set
            gl::glFlush();
            Mark();
            gl::glDispatchCompute(3, 2, 1);
            ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            StageInstance* instance = CurrentProgramManager::StageSlot(State(context_), 5);
            ASSERT_NE(instance, nullptr);
            ASSERT_NE(instance->hwKernel, nullptr);
            const auto* record =
                static_cast<ComputeKernel*>(instance->stageKernel)->CurrentRecord();
            ASSERT_NE(record, nullptr);
            const auto* compiled =
                reinterpret_cast<const ComputeCompiledKernel*>(record->result->kernel);
            ASSERT_NE(compiled, nullptr);
            ASSERT_NE(compiled->payload, nullptr);
            const uint32_t threads = compiled->threadsPerGroup, width = 8u << compiled->simdMode;
            ASSERT_EQ(threads * width, c.size);
            // Family 9 repeats the constant block in front of every thread's
            // block; later families hold it once, ahead of the first.
            const bool everyThread = family.core == 9;
            EXPECT_EQ(compiled->groupCountSlots, everyThread ? threads : 1u);
            const uint32_t block = 32 * compiled->payloadRegisters;
            // The constant data that was loaded.
            auto loaded = [&] {
                const DecodedBatch written = Written();
                const BatchCommand* load = written.Find("compute-constant-load");
                EXPECT_NE(load, nullptr);
                if (load == nullptr) return std::vector<uint8_t>();
                EXPECT_EQ((*load)[2], compiled->payloadSize);
                const uint8_t* at = Batch()->heap[kHeapDynamicState].mapping + (*load)[3];
                return std::vector<uint8_t>(at, at + (*load)[2]);
            };
            // The kernel's payload with the words at the counts' register of
            // each thread's constant block.
            auto expected = [&](const std::vector<uint32_t>& words) {
                std::vector<uint8_t> bytes(compiled->payload,
                                           compiled->payload + compiled->payloadSize);
                for (uint32_t t = 0; t < (everyThread ? threads : 1); ++t) {
                    const size_t at = t * block + 32 * compiled->groupCountRegister;
                    if (at + 4 * words.size() <= bytes.size())
                        std::memcpy(bytes.data() + at, words.data(), 4 * words.size());
                    else
                        ADD_FAILURE() << "no room for the counts in thread " << t;
                }
                return bytes;
            };
            ASSERT_EQ(width, c.width);
            auto runThreads = [&](const std::vector<uint8_t>& data) {
                RunComputeGroup(family, compiled, data, kGroup,
                                [](uint32_t id) { return 3 + 10 * 2 + 100 * 1 + id; });
            };
            const std::vector<uint8_t> data = loaded();
            ASSERT_EQ(data, expected({3, 2, 1}));
            {
                SCOPED_TRACE("direct");
                runThreads(data);
            }

            // The indirect form: the constant data holds the marker, and the
            // batch copies the counts from the buffer over it before it loads
            // the constants.
            GLuint indirect = 0;
            const uint32_t counts[4] = {0, 3, 2, 1};
            gl::glGenBuffers(1, &indirect);
            gl::glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, indirect);
            gl::glBufferData(GL_DISPATCH_INDIRECT_BUFFER, sizeof(counts), counts, GL_STATIC_DRAW);
            Hw()->computeBlock->indirectMarker = kMarker;
            gl::glFlush();
            Mark();
            gl::glDispatchComputeIndirect(4);
            ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(loaded(), expected({kMarker}));
            const uint32_t heap =
                static_cast<uint32_t>(Batch()->heap[kHeapDynamicState].buffer->bo->handle);
            Flushed();
            const RegisterReplay gpu(fd_, last_);
            ASSERT_EQ(gpu.error(), "");
            const std::vector<BatchCommand>& run = gpu.commands().commands;
            size_t load = run.size();
            for (size_t i = 0; i < run.size(); ++i)
                if (std::strcmp(run[i].name, "compute-constant-load") == 0) load = i;
            ASSERT_LT(load, run.size());
            EXPECT_EQ(gpu.stores(), 3u * (everyThread ? threads : 1));
            const std::vector<uint8_t> copied = gpu.Read(heap, run[load][3], run[load][2], load);
            ASSERT_EQ(copied, expected({3, 2, 1}));
            {
                SCOPED_TRACE("indirect");
                runThreads(copied);
            }
            CloseProgram();
            Close();
        }
}

// A compute kernel compiled for another binding layout than the hardware
// side's compute binding table would write other surfaces: the dispatch
// runs nothing.
TEST_F(GlslProgramDrawTest, AComputeLayoutOtherThanTheHardwaresDispatchesNothing) {
    using R = ResourceLayoutRow;
    const struct {
        const char* what;
        uint32_t word;
        uint32_t value;
    } cases[] = {
        {"storage buffers from 40", R::kBaseB, 40},
        {"textures from 0", R::kBaseG, 0},
        {"constant buffers from 0", R::kBaseA, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        uint32_t* row = Batch()->optimizer->layoutRows[kProgramCompute].words;
        row[c.word] = c.value;
        if (c.word == R::kBaseB) row[R::kLastB] = c.value + 15;
        ASSERT_NE(UseComputeProgram(kStoreScale), nullptr);
        Mark();
        gl::glDispatchCompute(2, 1, 1);
        const StageInstance* instance = CurrentProgramManager::StageSlot(State(context_), 5);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->hwKernel, nullptr);
        EXPECT_EQ(Hw()->computeKernel, nullptr);
        EXPECT_EQ(Written().Count("compute-walker"), 0u);
        CloseProgram();
        Close();
    }
}

TEST_F(GlslProgramDrawTest, TwoContextsGetTwoInstancesAndANewKeyCompilesOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedProgram();
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    StageInstance* first = CurrentProgramManager::StageSlot(State(context_), 0);
    ASSERT_NE(first, nullptr);

    // A second context on the same screen sharing the program namespace.
    GLContext* other = nullptr;
    {
        DriverLockGuard lock;
        other = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(ShareContextObjects(context_, other));
    }
    SetCurrentContext(other);
    ASSERT_NO_FATAL_FAILURE(Use(other, program));
    StageInstance* second = CurrentProgramManager::StageSlot(State(other), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->ownerContext, other);
    EXPECT_NE(second->stageKernel, first->stageKernel);
    EXPECT_EQ(program->stageSets[0]->instances.size(), 2u);
    EXPECT_EQ(other->device.hw.vertexKernel, second->hwKernel);
    CurrentProgramManager::UseProgram(State(other), other, nullptr);
    {
        DriverLockGuard lock;
        DestroyGLContext(other);
    }
    EXPECT_EQ(program->stageSets[0]->instances.size(), 1u);
    SetCurrentContext(context_);

    // A state change that needs another variant: the draw compiles it
    // once and runs it; the key seen before finds its variant again.
    ShaderStageKernel* kernel = first->stageKernel;
    ASSERT_EQ(kernel->VariantCount(), 1u);
    StageVariantKeys* keys = ContextStageKeys(context_);
    ASSERT_NE(keys, nullptr);
    const StageKernel* before = first->hwKernel;
    keys->vertex.head |= 1u << 30;
    for (int draw = 0; draw < 2; ++draw) {
        Mark();
        Draw3();
        EXPECT_EQ(Written().Count("primitive"), 1u);
        EXPECT_EQ(kernel->VariantCount(), 2u);
        EXPECT_NE(first->hwKernel, before);
        EXPECT_EQ(Hw()->vertexKernel, first->hwKernel);
    }
    keys->vertex.head &= ~(1u << 30);
    Draw3();
    EXPECT_EQ(kernel->VariantCount(), 2u);
    EXPECT_EQ(Hw()->vertexKernel, first->hwKernel);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

const char kViewportVertex[] =
    "#version 410\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
const char kViewportFragment[] = "#version 410\nin vec4 g;\nout vec4 c;\nvoid main() { c = g; }\n";

// A geometry stage that writes gl_ViewportIndex draws into all 16
// viewports: its selection switches the context to them, each a copy of
// viewport and scissor 0; a later selection copies nothing. A geometry
// stage that does not write it leaves the viewports as they are.
TEST_F(GlslProgramDrawTest, AGeometryStageWritingTheViewportIndexUsesEveryViewport) {
    struct Case {
        const char* what;
        const char* index;
        bool all;
    } cases[] = {
        {"writes gl_ViewportIndex", "gl_ViewportIndex = 1; ", true},
        {"writes no viewport index", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        const std::string geometry =
            std::string(
                "#version 410\nlayout(triangles) in;\n"
                "layout(triangle_strip, max_vertices = 3) out;\nin vec4 v[];\n"
                "out vec4 g;\nvoid main() {\n"
                "  for (int i = 0; i < 3; ++i) {\n    g = v[i]; ") +
            c.index + "gl_Position = gl_in[i].gl_Position; EmitVertex();\n  }\n}\n";
        ProgramObject* program = LinkedStages({{GL_VERTEX_SHADER, kViewportVertex},
                                               {GL_GEOMETRY_SHADER, geometry.c_str()},
                                               {GL_FRAGMENT_SHADER, kViewportFragment}});
        // Family 9 compiles geometry kernels: the program links.
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        ContextGLState& gl = context_->glState;
        gl::glViewport(1, 2, 30, 40);
        gl::glScissor(3, 4, 5, 6);
        gl.viewports.entries[7].x = 70.0f;
        gl.scissors[7][0] = 77;
        ASSERT_EQ(gl.viewports.count, 1);
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        ASSERT_NE(CurrentProgramManager::StageSlot(State(context_), 3), nullptr);
        if (!c.all) {
            EXPECT_EQ(gl.viewports.count, 1);
            EXPECT_EQ(gl.viewports.entries[7].x, 70.0f);
            EXPECT_EQ(gl.scissors[7][0], 77);
            CloseProgram();
            Close();
            continue;
        }
        EXPECT_EQ(gl.viewports.count, 16);
        for (int i = 1; i < 16; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gl.viewports.entries[i].x, 1.0f);
            EXPECT_EQ(gl.viewports.entries[i].width, 30.0f);
            EXPECT_EQ(gl.viewports.entries[i].height, 40.0f);
            EXPECT_EQ(gl.scissors[i][0], 3);
            EXPECT_EQ(gl.scissors[i][3], 6);
        }
        // Already in every viewport: the next selection copies nothing.
        gl.viewports.entries[7].x = 70.0f;
        CurrentProgramManager::SelectStageInstances(State(context_), context_, Compile(), tables_);
        EXPECT_EQ(gl.viewports.entries[7].x, 70.0f);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        CloseProgram();
        Close();
    }
}

// On families 9 and 10 the compiled geometry and tessellation variants are
// the hardware stage kernels the draw binds: each stage command in the batch
// carries the compiled variant's fields (as its record's image holds them),
// the kernel draws from the variant's upload, and the entry allocation sizes
// the geometry entries from the variant's values.
TEST_F(GlslProgramDrawTest, TheDrawRunsTheCompiledGeometryAndTessellationKernels) {
    const char kInstancedGeometry[] =
        "#version 410\nlayout(triangles, invocations = 2) in;\n"
        "layout(triangle_strip, max_vertices = 4) out;\nin vec4 v[];\nout vec4 g;\n"
        "void main() {\n  for (int i = 0; i < 3; ++i) {\n"
        "    g = v[i]; gl_Position = gl_in[i].gl_Position; EmitVertex();\n  }\n"
        "  EndPrimitive();\n}\n";
    const char kControl[] =
        "#version 410\nlayout(vertices = 3) out;\nin vec4 v[];\nout vec4 c[];\n"
        "void main() {\n  c[gl_InvocationID] = v[gl_InvocationID];\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  gl_TessLevelOuter[0] = 2.0; gl_TessLevelOuter[1] = 3.0; gl_TessLevelOuter[2] = 4.0;\n"
        "  gl_TessLevelInner[0] = 5.0;\n}\n";
    const char kEvaluation[] =
        "#version 410\nlayout(triangles, fractional_odd_spacing, cw) in;\nin vec4 c[];\n"
        "out vec4 g;\nvoid main() {\n"
        "  g = gl_TessCoord.x * c[0] + gl_TessCoord.y * c[1] + gl_TessCoord.z * c[2];\n"
        "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position +\n"
        "      gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * gl_in[2].gl_Position;\n}\n";
    for (const Family& family : kCompileFamilies) {
        SCOPED_TRACE(family.name);
        {
            SCOPED_TRACE("geometry");
            ASSERT_NO_FATAL_FAILURE(OpenFor(family));
            ProgramObject* program = LinkedStages({{GL_VERTEX_SHADER, kViewportVertex},
                                                   {GL_GEOMETRY_SHADER, kInstancedGeometry},
                                                   {GL_FRAGMENT_SHADER, kViewportFragment}});
            ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
            ASSERT_NO_FATAL_FAILURE(Use(context_, program));
            StageInstance* gs = CurrentProgramManager::StageSlot(State(context_), 3);
            ASSERT_NE(gs, nullptr);
            ASSERT_NE(gs->hwKernel, nullptr);
            EXPECT_EQ(Hw()->geometryKernel, gs->hwKernel);
            Mark();
            Draw3();
            EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            // The variant the draw selected for its key.
            EXPECT_EQ(Hw()->geometryKernel, gs->hwKernel);
            const auto* record = static_cast<GeometryKernel*>(gs->stageKernel)->CurrentRecord();
            ASSERT_NE(record, nullptr);
            const auto* compiled =
                reinterpret_cast<const GeometryCompiledKernel*>(record->result->kernel);
            const DecodedBatch batch = Written();
            ASSERT_EQ(batch.error, "");
            const BatchCommand* command = batch.Find("geometry-shader");
            ASSERT_NE(command, nullptr) << batch.Summary();
            for (size_t d : {2u, 4u, 5u, 6u}) EXPECT_EQ((*command)[d], record->words[d]) << d;
            // Enabled, with two instances per primitive and the variant's
            // thread count.
            EXPECT_EQ(command->Field(5, 0, 1), 1u);
            EXPECT_EQ(command->Field(5, 15, 5), 1u);
            EXPECT_EQ(command->Field(5, 25, 7), compiled->maxThreadIndex & 0x7F);
            // One copy of the code on the GPU: the variant's.
            ASSERT_NE(Hw()->geometryKernel->current, nullptr);
            EXPECT_EQ(Hw()->geometryKernel->current->code, record->gpu.code);
            EXPECT_EQ(Hw()->geometryKernel->program.code, compiled->codePartB);
            // An entry holds the control data and every output vertex.
            // (The vertex size in slots is twice the vertex's entry rows.)
            uint32_t size =
                (compiled->driverWordC +
                 (2 * compiled->outputEntryLength * compiled->outputVertexLimit + 1) / 2 + 1) /
                2;
            if (size == 5) size = 6;
            const BatchCommand* entries = batch.Find("geometry-entry-allocation");
            ASSERT_NE(entries, nullptr) << batch.Summary();
            EXPECT_EQ(entries->Field(1, 16, 9) + 1, size);
            EXPECT_NE(entries->Field(1, 0, 16), 0u);
            CurrentProgramManager::UseProgram(State(context_), context_, nullptr);
            EXPECT_EQ(Hw()->geometryKernel, nullptr);
            CloseProgram();
            Close();
        }
        {
            SCOPED_TRACE("tessellation");
            ASSERT_NO_FATAL_FAILURE(OpenFor(family));
            ProgramObject* program = LinkedStages({{GL_VERTEX_SHADER, kViewportVertex},
                                                   {GL_TESS_CONTROL_SHADER, kControl},
                                                   {GL_TESS_EVALUATION_SHADER, kEvaluation},
                                                   {GL_FRAGMENT_SHADER, kViewportFragment}});
            ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
            ASSERT_NO_FATAL_FAILURE(Use(context_, program));
            StageInstance* tc = CurrentProgramManager::StageSlot(State(context_), 1);
            StageInstance* te = CurrentProgramManager::StageSlot(State(context_), 2);
            ASSERT_NE(tc, nullptr);
            ASSERT_NE(te, nullptr);
            Mark();
            gl::glPatchParameteri(GL_PATCH_VERTICES, 3);
            gl::glDrawArrays(GL_PATCHES, 0, 3);
            EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_NE(tc->hwKernel, nullptr);
            ASSERT_NE(te->hwKernel, nullptr);
            EXPECT_EQ(Hw()->tessControlKernel, tc->hwKernel);
            EXPECT_EQ(Hw()->tessEvalKernel, te->hwKernel);
            const auto* control = static_cast<TessControlKernel*>(tc->stageKernel)->CurrentRecord();
            const auto* evaluation = static_cast<TessEvalKernel*>(te->stageKernel)->CurrentRecord();
            ASSERT_NE(control, nullptr);
            ASSERT_NE(evaluation, nullptr);
            const DecodedBatch batch = Written();
            ASSERT_EQ(batch.error, "");
            const BatchCommand* hs = batch.Find("tess-control-shader");
            const BatchCommand* ds = batch.Find("tess-eval-shader");
            const BatchCommand* tessellator = batch.Find("tessellator");
            ASSERT_NE(hs, nullptr) << batch.Summary();
            ASSERT_NE(ds, nullptr) << batch.Summary();
            ASSERT_NE(tessellator, nullptr) << batch.Summary();
            for (size_t d : {1u, 2u, 5u, 6u}) EXPECT_EQ((*hs)[d], control->words[d]) << d;
            for (size_t d : {2u, 4u, 5u}) EXPECT_EQ((*ds)[d], evaluation->words[d]) << d;
            for (size_t d = 0; d < 4; ++d)
                EXPECT_EQ((*tessellator)[d], evaluation->tessellator[d]) << d;
            EXPECT_EQ(hs->Field(2, 31, 1), 1u);
            EXPECT_EQ(ds->Field(5, 0, 1), 1u);
            EXPECT_EQ(tessellator->Field(1, 0, 1), 1u);
            EXPECT_EQ(Hw()->tessControlKernel->current->code, control->gpu.code);
            EXPECT_EQ(Hw()->tessEvalKernel->current->code, evaluation->gpu.code);
            CurrentProgramManager::UseProgram(State(context_), context_, nullptr);
            CloseProgram();
            Close();
        }
    }
}

// After a draw's validation every present stage is ready and the empty
// slots read 0; a constant upload that fails refuses the draw and leaves
// the stage's status at 0.
TEST_F(GlslProgramDrawTest, TheStagePreparationLeavesEachStagesStatus) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const char kStoredVertex[] =
        "#version 330\nin vec4 p;\nuniform vec4 rows[40];\nuniform int pick;\nout vec4 v;\n"
        "void main() { v = p * rows[pick]; gl_Position = p; }\n";
    ProgramObject* program = LinkedProgram(kStoredVertex);
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    CurrentProgramState* state = State(context_);
    StageInstance* vertex = CurrentProgramManager::StageSlot(state, 0);
    ASSERT_NE(vertex, nullptr);
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    for (int32_t stage = 0; stage < 6; ++stage) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(CurrentProgramManager::StageStatus(state, stage),
                  stage == 0 || stage == 4 ? 1 : 0);
    }
    if (vertex->constantStorageSize == 0) FAIL() << "the rows stayed in registers";
    const float row[4] = {1, 2, 3, 4};
    SetUniform4f(program, context_, program->uniformManager->GetUniformLocation("rows"), row, 1);
    vertex->constantsChanged = 1;
    context_->stateWord |= kUniformInstanceConstantsBits;
    ConstantUploadRing* ring = ContextConstantUploadRing(context_);
    ASSERT_NE(ring, nullptr);
    ring->mapped = 0;  // the ring's storage takes no block
    EXPECT_FALSE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(CurrentProgramManager::StageStatus(state, 0), 0);
    ring->mapped = 1;
    context_->stateWord |= kUniformInstanceConstantsBits;
    EXPECT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(CurrentProgramManager::StageStatus(state, 0), 1);
    EXPECT_EQ(vertex->uploadBuffer, ring->resource);
}

// A pipeline draws with its stage programs' own uniform values: the value
// set in the separable vertex program reaches the draw's constants.
TEST_F(GlslProgramDrawTest, APipelineDrawsWithItsStageProgramsUniforms) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* vertexProgram = LinkedStages({{GL_VERTEX_SHADER, kTintVertex}}, true);
    ProgramObject* fragmentProgram = LinkedStages({{GL_FRAGMENT_SHADER, kFragment}}, true);
    ASSERT_EQ(vertexProgram->linkStatus, 1) << vertexProgram->infoLog.text;
    ASSERT_EQ(fragmentProgram->linkStatus, 1) << fragmentProgram->infoLog.text;
    StageInstance* vertex = vertexProgram->stageSets[0]->instances.at(0);
    if (vertex->stageKernel == nullptr) FAIL() << "vertex compile not finished";
    BindPipeline(
        {{GL_VERTEX_SHADER_BIT, vertexProgram}, {GL_FRAGMENT_SHADER_BIT, fragmentProgram}});
    CurrentProgramState* state = State(context_);
    CurrentProgramManager::SelectStageInstances(state, context_, Compile(), tables_);
    ASSERT_EQ(CurrentProgramManager::StageSlot(state, 0), vertex);
    const int32_t location = vertexProgram->uniformManager->GetUniformLocation("tint");
    const ConstantSlot* slot =
        vertex->FindConstantSlot(kFirstProgramUniformIndex + static_cast<uint32_t>(location), 0);
    ASSERT_NE(slot, nullptr);
    const float tint[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    SetUniform4f(vertexProgram, context_, location, tint, 1);
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(vertex, slot, tint));
    EXPECT_EQ(CurrentProgramManager::StageStatus(state, 0), 1);
    EXPECT_EQ(CurrentProgramManager::StageStatus(state, 4), 1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CurrentProgramManager::UseProgram(state, context_, nullptr);
}

// A dispatch with a pipeline current takes the compute stage of the
// pipeline's compute program: its instance fills the compute slot and the
// program's own uniforms are bound to it.
TEST_F(GlslProgramDrawTest, ADispatchWithAPipelineSelectsItsComputeProgram) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* compute = LinkedStages({{GL_COMPUTE_SHADER, kStoreScale}}, true);
    if (compute->linkStatus == 0 || compute->stageSets[5] == nullptr) {
        FAIL() << "compute link not finished: " << compute->infoLog.text;
    }
    BindPipeline({{GL_COMPUTE_SHADER_BIT, compute}});
    CurrentProgramState* state = State(context_);
    ASSERT_NE(CurrentProgramManager::Current(state), nullptr);
    EXPECT_EQ(state->computeStage, compute->stageSets[5]);
    const float scale[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const int32_t location = compute->uniformManager->GetUniformLocation("scale");
    SetUniform4f(compute, context_, location, scale, 1);
    context_->stateWord |= uint64_t{1} << 52;
    ValidateDerivedStateForDispatch(context_);
    StageInstance* instance = CurrentProgramManager::StageSlot(state, 5);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->owner, compute->stageSets[5]);
    EXPECT_EQ(instance->ownerContext, context_);
    // The slot of "scale" reads the compute program's stored value.
    const ConstantSlot* slot =
        instance->FindConstantSlot(kFirstProgramUniformIndex + static_cast<uint32_t>(location), 0);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->value, nullptr);
    EXPECT_EQ(std::memcmp(slot->value + 1, scale, sizeof(scale)), 0);
    EXPECT_EQ(CurrentProgramManager::StageStatus(state, 5), 1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CurrentProgramManager::UseProgram(state, context_, nullptr);
}

// With lazy vertex inputs a revalidation that reselects the stages keeps
// the attributes the compiled vertex program reads and takes the
// context's instance as the stage's last one; without the setting the
// attributes stay as the link made them.
TEST_F(GlslProgramDrawTest, LazyVertexInputsKeepTheAttributesTheCompiledProgramReads) {
    for (const int32_t lazy : {0, 1}) {
        SCOPED_TRACE(lazy);
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        SetIntSetting(Setting::ZIV_shadersIOOptimization, lazy);
        ProgramObject* program = LinkedProgram();
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        ShaderSetObject* set = program->stageSets[0];
        StageInstance* vertex = set->instances.at(0);
        if (vertex->stageKernel == nullptr) FAIL() << "vertex compile not finished";
        ASSERT_NO_FATAL_FAILURE(Use(context_, program));
        set->lastInstance = nullptr;
        const size_t linked = set->activeAttributes.records.size();
        ASSERT_GE(linked, 1u);
        program->stageReselectPending = 1;
        program->Revalidate(context_);
        EXPECT_EQ(set->vertexInputsResolved, lazy);
        EXPECT_EQ(set->lastInstance, lazy != 0 ? vertex : nullptr);
        EXPECT_EQ(set->activeAttributes.records.size(), linked);
        EXPECT_GE(set->activeAttributes.GetLocation("p"), 0);
        // Resolved once: a second reselection leaves the table alone.
        set->activeAttributes.records.clear();
        program->stageReselectPending = 1;
        program->Revalidate(context_);
        EXPECT_TRUE(set->activeAttributes.records.empty());
        SetIntSetting(Setting::ZIV_shadersIOOptimization, 0);
        CloseProgram();
        Close();
    }
}

// The constant storage goes to the upload ring at the first upload and
// again only when it changed.
TEST_F(GlslProgramDrawTest, ConstantStorageUploadsWhenItChanged) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    ContextResourceAccess access(context_);
    ConstantUploadRing ring{};
    ASSERT_TRUE(ConstantUploadRing::Init(&ring));
    StageUniformInfo stored;
    stored.storageKind = StageUniformInfo::kConstantStorage;
    stored.uniformIndices = {1261};
    stored.elementCount = 2;
    stored.elementsPerLocation = 2;
    StageInstance instance(context_, nullptr);
    const StageResourceBindingList bindings = {{StageResourceBinding::kUniform, -1, &stored}};
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, StageInstanceSetup{}), 0);
    ASSERT_EQ(instance.UploadConstantStorage(&ring, &access), 0);
    EXPECT_EQ(instance.uploadBuffer, ring.resource);
    const uint32_t used = ring.used;
    EXPECT_EQ(used, 64u);
    ASSERT_EQ(instance.UploadConstantStorage(&ring, &access), 0);
    EXPECT_EQ(ring.used, used);  // unchanged: nothing appended

    const uint32_t value[5] = {1, 7, 8, 9, 10};
    instance.constantSlots[1].value = value;
    instance.PushConstants(nullptr, 0);
    ASSERT_EQ(instance.UploadConstantStorage(&ring, &access), 0);
    EXPECT_EQ(instance.constantsChanged, 0);
    EXPECT_EQ(ring.used, used + 64);
    EXPECT_EQ(instance.uploadOffset, used);
    const auto* words =
        static_cast<const uint32_t*>(ring.resource->cpuPointer) + instance.uploadOffset / 4;
    EXPECT_EQ(words[4], 7u);
    EXPECT_EQ(words[7], 10u);
    ConstantUploadRing::Release(&ring, &access);
    ConstantUploadRing::Detach(&ring);
}

// The context's state by built-in index: the matrices with their derived
// forms, a light's members and products, materials, fog, planes, point and
// depth range.
TEST_F(GlslProgramDrawTest, TheContextsStateByBuiltInIndex) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    ContextGLState& state = context_->glState;
    const float modelview[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 6, 0, 0, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    gl::glMatrixMode(GL_PROJECTION);
    gl::glLoadMatrixf(projection);
    gl::glMatrixMode(GL_MODELVIEW);
    gl::glLoadMatrixf(modelview);
    MatrixRecord& texture = StackTop(state.matrices.texture[1]);
    texture.m[5] = 7;
    texture.typeFlags = kMatrixGeneral;
    LightRecord& light = state.lighting.lights[2];
    const float diffuse[4] = {1, 2, 3, 4};
    std::memcpy(light.diffuse, diffuse, sizeof(diffuse));
    light.attenuation[0] = 5;
    light.attenuation[3] = 8;
    light.spotCutoff = 60;
    // Their back specular product, 9, is derived from the two.
    light.specular[0] = 3;
    state.lighting.material[1].specular[0] = 3;
    state.lighting.material[1].shininess = 33;
    state.lighting.material[0].emission[2] = 0.5f;
    state.fog.color[1] = 0.25f;
    state.fog.density = 2;
    state.fog.start = 2;
    state.fog.end = 10;
    state.textures.texGen[3][2].eyePlane[0] = 11;
    state.textures.texGen[3][1].objectPlane[3] = 12;
    state.clip.planes[5][1] = 13;
    state.clip.enableMask = 1u << 5;
    state.points.distanceAttenuation[1] = 0.75f;
    state.viewports.depthRangeParameters[2] = 0.5f;
    state.enables.word |= kEnableRescaleNormal;

    const std::unique_ptr<BuiltinStateSource> source = NewContextBuiltinState(context_);
    ASSERT_NE(source, nullptr);
    struct Case {
        int32_t index, element, component;
        float value;
    };
    const Case cases[] = {
        {0, 0, 12, 6},       {12, 0, 0, 0.5f},     {12, 0, 12, -3},    {23, 0, 3, 6},
        {34, 0, 3, -3},      {1, 0, 12, 3},        {2, 0, 12, 9},      {2, 0, 0, 2},
        {3, 1, 5, 7},        {15, 1, 5, 1.0f / 7}, {45, 0, 0, 8},      {192, 0, 2, 3},
        {197, 0, 0, 8},      {199, 0, 0, 0.5f},    {200, 0, 0, 5},     {208, 0, 0, 9},
        {74, 0, 0, 33},      {65, 0, 2, 0.5f},     {150, 0, 1, 0.25f}, {151, 0, 0, 2},
        {154, 0, 0, 0.125f}, {102, 3, 0, 11},      {126, 3, 3, 12},    {50, 5, 1, 13},
        {63, 0, 0, 0.75f},   {48, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        const float* values = source->Values(c.index, c.element);
        ASSERT_NE(values, nullptr) << c.index;
        EXPECT_NEAR(values[c.component], c.value, 1e-6) << c.index << " " << c.element;
    }
    for (int32_t index : {11, 49, 51, 79, 87, 143, 299, 300}) {
        EXPECT_EQ(source->Values(index, 0), nullptr) << index;
    }
    EXPECT_EQ(source->Values(50, 8), nullptr);
    EXPECT_TRUE(source->ClipPlaneEnabled(5));
    EXPECT_FALSE(source->ClipPlaneEnabled(4));
    EXPECT_TRUE(source->NormalRescaleEnabled());
}

// A vertex stage that reads the modelview matrix: the draw takes the
// matrix from the context's matrix stack into the built-in record and on
// into the stage's constants, again after the matrix changed.
TEST_F(GlslProgramDrawTest, TheModelviewMatrixReachesTheDrawsConstants) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    auto* builtins = static_cast<UniformManager*>(context_->uniformManager);
    ASSERT_NE(builtins, nullptr);
    // The context's built-in uniform names and records, as glLinkProgram
    // hands them over.
    maps_.stateUniforms = context_->builtinNames.uniforms;
    tables_.contextUniforms = builtins;
    const char* vertexSource =
        "#version 120\nattribute vec4 p;\nvarying vec4 v;\n"
        "void main() { v = p; gl_Position = gl_ModelViewMatrix * p; }\n";
    const char* fragmentSource =
        "#version 120\nvarying vec4 v;\nvoid main() { gl_FragColor = v; }\n";
    ProgramObject* program = LinkedProgram(vertexSource, fragmentSource);
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_EQ(program->uniformManager->stateIds.count(0), 1u);
    StageInstance* vertex = program->stageSets[0]->instances.at(0);
    if (vertex->stageKernel == nullptr) FAIL() << "vertex compile not finished by the back end";
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));

    for (float base : {1.0f, 100.0f}) {
        float m[16];
        for (int i = 0; i < 16; ++i) m[i] = base + static_cast<float>(i);
        gl::glMatrixMode(GL_MODELVIEW);
        gl::glLoadMatrixf(m);
        Mark();
        Draw3();
        EXPECT_EQ(Written().Count("primitive"), 1u);
        for (uint32_t column = 0; column < 4; ++column) {
            const ConstantSlot* slot = vertex->FindConstantSlot(0, column);
            ASSERT_NE(slot, nullptr);
            ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(vertex, slot, m + 4 * column))
                << base << " " << column;
        }
    }
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    tables_.contextUniforms = &contextUniforms_;
}

// The uploaded constant storage is the buffer surface of the stage's
// default-block slot: the ring's storage at the instance's upload offset,
// placed again when a later upload moves it; the context's built-in
// uniforms' slot comes before the program's.
TEST_F(GlslProgramDrawTest, UploadedConstantStorageIsTheDefaultBlocksSurface) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    ConstantUploadRing* ring = ContextConstantUploadRing(context_);
    ASSERT_NE(ring, nullptr);
    ContextResourceAccess access(context_);
    UniformManager uniforms;
    uniforms.defaultBlock.stageSlots[0] = 3;
    ShaderSetObject set;
    set.uniformManager = &uniforms;
    StageUniformInfo stored;
    stored.storageKind = StageUniformInfo::kConstantStorage;
    stored.uniformIndices = {1261};
    stored.elementCount = 1;
    StageInstance instance(context_, &set);
    const StageResourceBindingList bindings = {{StageResourceBinding::kUniform, -1, &stored}};
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, StageInstanceSetup{}), 0);
    const HwSurfaceRecord* slots = Hw()->shadow->buffers[kHwStageVertex];
    BindConstantStorageSurface(context_, ring, &instance);
    EXPECT_EQ(slots[3].resource, nullptr);  // nothing uploaded yet

    ASSERT_EQ(instance.UploadConstantStorage(ring, &access), 0);
    BindConstantStorageSurface(context_, ring, &instance);
    EXPECT_EQ(slots[3].resource, ring->resource);
    EXPECT_EQ(slots[3].delta, instance.uploadOffset);
    EXPECT_EQ(slots[3].wordB, ring->generation);
    const uint32_t first = instance.uploadOffset;

    const uint32_t value[5] = {0, 1, 2, 3, 4};
    instance.constantSlots[0].value = value;
    instance.PushConstants(nullptr, 0);
    ASSERT_EQ(instance.UploadConstantStorage(ring, &access), 0);
    ASSERT_NE(instance.uploadOffset, first);
    BindConstantStorageSurface(context_, ring, &instance);
    EXPECT_EQ(slots[3].delta, instance.uploadOffset);

    auto* builtins = static_cast<UniformManager*>(context_->uniformManager);
    ASSERT_NE(builtins, nullptr);
    const int32_t saved = builtins->defaultBlock.stageSlots[0];
    builtins->defaultBlock.stageSlots[0] = 5;
    BindConstantStorageSurface(context_, ring, &instance);
    builtins->defaultBlock.stageSlots[0] = saved;
    EXPECT_EQ(slots[5].resource, ring->resource);
    EXPECT_EQ(slots[5].delta, instance.uploadOffset);
}

// glUniform4f's worker, then draws: the first draw binds the uniform to
// the vertex instance and copies the stored value in; a later set goes
// straight to the bound place. The values are read back where the
// variant's layout put them: the push-constant words or the constant
// storage uploaded to the context's ring.
TEST_F(GlslProgramDrawTest, UniformValuesReachTheDrawsConstants) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    TintProgram tint;
    ASSERT_NO_FATAL_FAILURE(MakeTintProgram(&tint));
    if (tint.vertex == nullptr) FAIL() << "vertex compile not finished by the back end";
    ProgramObject* program = tint.program;
    StageInstance* vertex = tint.vertex;
    const int32_t location = tint.location;

    const ConstantSlot* slot =
        vertex->FindConstantSlot(kFirstProgramUniformIndex + static_cast<uint32_t>(location), 0);
    ASSERT_NE(slot, nullptr);
    const float first[4] = {0.25f, 0.5f, 2.0f, 4.0f};
    SetUniform4f(program, context_, location, first, 1);
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    EXPECT_NE(slot->value, nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(vertex, slot, first));

    const float second[4] = {-1.0f, 3.0f, 5.0f, 7.0f};
    SetUniform4f(program, context_, location, second, 1);
    Mark();
    Draw3();
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(vertex, slot, second));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The link hands each stage instance the resources its compile placed:
// every uniform vec4 a constant slot at the constant-buffer register the
// stage reads it from (each stage numbers its own uniforms from register
// 0, whatever other stages read), a sampler entry per sampler element with
// the texture unit the stage gave it, and the values glUniform1i and
// glUniform4f store reach those entries and registers at the draw.
TEST_F(GlslProgramDrawTest, TheLinkLaysOutUniformsAndSamplersOfEachStage) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const char* vertexSource =
        "#version 330\nin vec4 p;\nuniform vec4 a;\nuniform vec4 b;\nout vec4 v;\n"
        "void main() { v = p * a + b; gl_Position = p; }\n";
    const char* fragmentSource =
        "#version 330\nin vec4 v;\nuniform sampler2D tex[2];\nuniform vec4 b;\nout vec4 c;\n"
        "void main() { c = texture(tex[0], v.xy) + texture(tex[1], v.zw) * b; }\n";
    ProgramObject* program = LinkedProgram(vertexSource, fragmentSource);
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    UniformManager* uniforms = program->uniformManager;
    auto number = [&](const char* name) {
        const int32_t location = uniforms->GetUniformLocation(name);
        EXPECT_GE(location, 0) << name;
        return kFirstProgramUniformIndex + static_cast<uint32_t>(location);
    };
    const uint32_t a = number("a"), b = number("b"), tex = number("tex");
    const UniformRecord* bRecord = uniforms->RecordByNumber(static_cast<int32_t>(b));
    ASSERT_NE(bRecord, nullptr);
    ASSERT_GT(bRecord->firstSlot, 0);  // "a" holds the first value slot

    StageInstance* vertex = program->stageSets[0]->instances.at(0);
    StageInstance* fragment = program->stageSets[4]->instances.at(0);
    struct Case {
        StageInstance* instance;
        uint32_t number;
        int32_t reg;  // -1: not laid out
    };
    const Case cases[] = {
        {vertex, a, 0}, {vertex, b, 1}, {vertex, tex, -1}, {fragment, a, -1}, {fragment, b, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.instance->stage << " number " << c.number);
        const ConstantSlot* slot = c.instance->FindConstantSlot(c.number, 0);
        if (c.reg < 0) {
            EXPECT_EQ(slot, nullptr);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->state, ConstantSlot::kStorage);
        EXPECT_EQ(slot->slot, 4u * static_cast<uint32_t>(c.reg));
        EXPECT_EQ(slot->location,
                  reinterpret_cast<uintptr_t>(c.instance->constantStorage + 16 * c.reg));
    }
    EXPECT_NE(vertex->constantStorage, nullptr);
    EXPECT_EQ(vertex->samplerEntryEnd, 0u);

    // Two sampler elements on units 0 and 1, at the uniform's index.
    const uint32_t first = tex - kFirstProgramUniformIndex;
    EXPECT_EQ(fragment->samplerEntryEnd, first + 2);
    const UniformRecord* texRecord = uniforms->RecordByNumber(static_cast<int32_t>(tex));
    ASSERT_NE(texRecord, nullptr);
    for (uint32_t e = 0; e < 2; ++e) {
        const SamplerEntry* entry = fragment->samplerEntries.At(first + e);
        ASSERT_NE(entry, nullptr) << e;
        EXPECT_EQ(entry->bindingSlot, e);
        EXPECT_EQ(entry->target, static_cast<uint32_t>(std::max(texRecord->targetIndex[0], 0)));
        EXPECT_EQ(entry->altTarget, texRecord->targetIndex[1]);
        EXPECT_EQ(entry->hasHiddenUniforms, 0);
        EXPECT_EQ(entry->swizzle[0], GL_RED);
        EXPECT_EQ(entry->swizzle[3], GL_ALPHA);
    }
    // Sampler elements take slots but no registers: "b" is the fragment
    // stage's only storage vec4.
    EXPECT_EQ(fragment->nextConstantRegister, 0u);

    const GLint units[2] = {5, 6};
    SetUniform1i(program, context_, uniforms->GetUniformLocation("tex"), units, 2);
    EXPECT_EQ(fragment->constantStorageSize, 16u);
    EXPECT_EQ(vertex->constantStorageSize, 32u);
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    for (uint32_t e = 0; e < 2; ++e) {
        const SamplerEntry* entry = fragment->samplerEntries.At(first + e);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->unit, static_cast<uint32_t>(units[e])) << e;
    }
    const float value[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    SetUniform4f(program, context_, uniforms->GetUniformLocation("b"), value, 1);
    Mark();
    Draw3();
    // The fragment stage reads "b" from register 0 of its default block.
    ASSERT_NE(fragment->constantStorage, nullptr);
    EXPECT_EQ(std::memcmp(fragment->constantStorage, value, sizeof value), 0);
    if (vertex->stageKernel != nullptr) {
        const ConstantSlot* slot = vertex->FindConstantSlot(b, 0);
        ASSERT_NE(slot, nullptr);
        ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(vertex, slot, value));
    }
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The buffer kinds a stage reads are flagged for binding at the first
// draw: a uniform block in its own buffer, storage blocks and atomic
// counters; a stage that reads none flags none.
TEST_F(GlslProgramDrawTest, TheBufferKindsAStageReadsAreFlaggedForBinding) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const char* plainVertex =
        "#version 430\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        uint8_t blocks, storage, counters;  // of the fragment stage
    };
    const Case cases[] = {
        {"uniform block", plainVertex,
         "#version 430\nin vec4 v;\nuniform Light { vec4 glow; };\nout vec4 c;\n"
         "void main() { c = v * glow; }\n",
         1, 0, 0},
        {"storage block", plainVertex,
         "#version 430\nin vec4 v;\nbuffer B { vec4 x; } b;\nout vec4 c;\n"
         "void main() { c = v * b.x; }\n",
         0, 1, 0},
        {"atomic counter", plainVertex,
         "#version 430\nin vec4 v;\nlayout(binding = 0) uniform atomic_uint hits;\n"
         "out vec4 c;\nvoid main() { c = v * float(atomicCounter(hits)); }\n",
         0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramObject* program = LinkedProgram(c.vertex, c.fragment);
        ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
        const StageInstance* fragment = program->stageSets[4]->instances.at(0);
        EXPECT_EQ(fragment->blocksNeedBinding, c.blocks);
        EXPECT_EQ(fragment->storageBuffersNeedBinding, c.storage);
        EXPECT_EQ(fragment->atomicCountersNeedBinding, c.counters);
        // None of them takes constant storage.
        EXPECT_EQ(fragment->constantStorage, nullptr);
        // The vertex stage reads no buffer.
        const StageInstance* vertex = program->stageSets[0]->instances.at(0);
        EXPECT_EQ(vertex->blocksNeedBinding | vertex->storageBuffersNeedBinding |
                      vertex->atomicCountersNeedBinding,
                  0);
    }
}

// Preparing a program's resources again (after a link, a load or a
// binary save) has its stages bind their uniform blocks at the next draw,
// at the binding points in force then.
TEST_F(GlslProgramDrawTest, PreparedResourcesBindTheUniformBlocksAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedProgram(
        "#version 430\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n",
        "#version 430\nin vec4 v;\nuniform Light { vec4 glow; };\nout vec4 c;\n"
        "void main() { c = v * glow; }\n");
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    StageInstance* fragment = program->stageSets[4]->instances.at(0);
    fragment->blocksNeedBinding = 0;
    context_->stateWord &= ~kProgramUniformBlockBits;
    program->Revalidate(context_);  // prepared already: nothing to do
    EXPECT_EQ(fragment->blocksNeedBinding, 0);
    program->blockBindingsPrepared = 0;
    program->Revalidate(context_);
    EXPECT_EQ(program->blockBindingsPrepared, 1);
    EXPECT_EQ(fragment->blocksNeedBinding, 1);
    EXPECT_EQ(context_->stateWord & kProgramUniformBlockBits, kProgramUniformBlockBits);
}

// A stage with subroutine uniforms links on every family: the back end
// compiles the call through the uniform (its draws are checked through the
// loader).
TEST_F(GlslProgramDrawTest, AStageWithSubroutinesLinksOnEveryFamily) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        const char* vertexSource =
            "#version 400\nin vec4 p;\nsubroutine vec4 Shape(vec4 x);\n"
            "subroutine(Shape) vec4 twice(vec4 x) { return x * 2.0; }\n"
            "subroutine(Shape) vec4 same(vec4 x) { return x; }\n"
            "subroutine uniform Shape shape;\n"
            "void main() { gl_Position = shape(p); }\n";
        const char* fragmentSource = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        ProgramObject* program = LinkedProgram(vertexSource, fragmentSource);
        EXPECT_EQ(program->linkStatus, 1) << program->infoLog.text;
        // The declared subroutine uniform is still the program's.
        ASSERT_NE(program->uniformManager, nullptr);
        EXPECT_EQ(program->uniformManager->subroutineAreas[0].uniforms.size(), 1u);
        CloseProgram();
        Close();
    }
}

}  // namespace

namespace {

// A program saved with its compiled vertex kernel loads into a fresh
// program without compiling: its stage instance and kernel come from the
// binary, the draw runs the loaded variant, a new state key compiles from
// the pending back-end shader, and a second save gives the same bytes.
TEST_F(GlslProgramDrawTest, ABinaryLoadsItsCompiledStageAndDrawsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedProgram();
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    std::vector<uint8_t> bytes(program->GetBinaryLength(context_));
    GLenum format = 0;
    ASSERT_TRUE(program->GetBinary(context_, bytes.size(), &format, bytes.data()));
    if (const char* seed = std::getenv("PELO7_WRITE_BINARY_SEED")) {
        std::ofstream(seed, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }

    const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
    auto* loaded = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
    ASSERT_TRUE(loaded->LoadBinary(context_, format, bytes.data(), bytes.size()))
        << loaded->infoLog.text;
    ASSERT_EQ(loaded->linkStatus, 1);
    ShaderSetObject* set = loaded->stageSets[0];
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->instances.size(), 1u);
    StageInstance* vertex = set->instances[0];
    EXPECT_EQ(vertex->ownerContext, context_);
    // It reads the selections of the loaded program's subroutine uniforms
    // (none here), as an instance the link made does.
    ASSERT_NE(vertex->subroutineUniforms, nullptr);
    EXPECT_EQ(vertex->subroutineUniforms->size(),
              loaded->uniformManager->subroutineAreas[0].uniforms.size());
    auto* kernel = static_cast<VertexKernel*>(vertex->stageKernel);
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->VariantCount(), 1u);
    EXPECT_EQ(kernel->backEndShader, nullptr);
    EXPECT_NE(kernel->pendingBinarySize, 0u);
    ASSERT_NE(kernel->CurrentRecord()->gpu.code, nullptr);

    std::vector<uint8_t> again(loaded->GetBinaryLength(context_));
    ASSERT_EQ(again.size(), bytes.size());
    ASSERT_TRUE(loaded->GetBinary(context_, again.size(), &format, again.data()));
    EXPECT_EQ(again, bytes);

    // The draw binds the loaded variant.
    ASSERT_NO_FATAL_FAILURE(Use(context_, loaded));
    EXPECT_EQ(CurrentProgramManager::StageSlot(State(context_), 0), vertex);
    ASSERT_NE(vertex->hwKernel, nullptr);
    EXPECT_EQ(Hw()->vertexKernel, vertex->hwKernel);
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    EXPECT_EQ(kernel->VariantCount(), 1u);
    // A new key rebuilds the back-end shader and compiles once.
    StageVariantKeys* keys = ContextStageKeys(context_);
    ASSERT_NE(keys, nullptr);
    keys->vertex.head |= 1u << 30;
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    EXPECT_EQ(kernel->VariantCount(), 2u);
    EXPECT_EQ(kernel->pendingBinary, nullptr);
    EXPECT_NE(kernel->backEndShader, nullptr);
    keys->vertex.head &= ~(1u << 30);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

// A compute program saved after its first dispatch loads into a fresh
// program with its payload: the loaded program's dispatch loads the same
// constant data (the local ids, with the group counts in their slots) and the
// same walker as the linked program's, and its kernel, run on the EU
// interpreter with that data, stores what the linked one stores.
TEST_F(GlslProgramDrawTest, ALoadedComputeBinaryDispatchesAsTheLinkedProgram) {
    const char kSource[] =
        "#version 430\nlayout(local_size_x = 32) in;\n"
        "layout(std430, binding = 0) buffer Out { uint v[]; };\n"
        "void main() { uint id = gl_GlobalInvocationID.x;\n"
        "  v[id] = gl_NumWorkGroups.x + 10u * gl_NumWorkGroups.y + 100u * gl_NumWorkGroups.z + "
        "gl_LocalInvocationID.x * 1000u; }\n";
    struct Dispatched {
        std::vector<uint8_t> constants;
        std::vector<uint32_t> walker;
        const ComputeCompiledKernel* compiled = nullptr;
    };
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(OpenFor(family));
        CurrentProgramState* state = State(context_);
        // The constant data and walker of a dispatch of the current program.
        auto dispatch = [&](Dispatched* out) {
            gl::glFlush();
            Mark();
            gl::glDispatchCompute(3, 2, 1);
            ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            const DecodedBatch written = Written();
            const BatchCommand* load = written.Find("compute-constant-load");
            const BatchCommand* walker = written.Find("compute-walker");
            ASSERT_NE(load, nullptr);
            ASSERT_NE(walker, nullptr);
            const uint8_t* at = Batch()->heap[kHeapDynamicState].mapping + (*load)[3];
            out->constants.assign(at, at + (*load)[2]);
            out->walker = walker->dwords;
            StageInstance* instance = CurrentProgramManager::StageSlot(state, 5);
            ASSERT_NE(instance, nullptr);
            const auto* record =
                static_cast<ComputeKernel*>(instance->stageKernel)->CurrentRecord();
            ASSERT_NE(record, nullptr);
            out->compiled = reinterpret_cast<const ComputeCompiledKernel*>(record->result->kernel);
            ASSERT_NE(out->compiled, nullptr);
        };
        ProgramObject* program = UseComputeProgram(kSource);
        ASSERT_NE(program, nullptr);
        gl::glGetError();  // the program has no "scale" to set
        Dispatched linked;
        ASSERT_NO_FATAL_FAILURE(dispatch(&linked));
        ASSERT_NE(linked.compiled->groupCountSlots, 0u);

        std::vector<uint8_t> bytes(program->GetBinaryLength(context_));
        GLenum format = 0;
        ASSERT_TRUE(program->GetBinary(context_, bytes.size(), &format, bytes.data()));
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        auto* loaded = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        ASSERT_TRUE(loaded->LoadBinary(context_, format, bytes.data(), bytes.size()))
            << loaded->infoLog.text;
        ASSERT_TRUE(CurrentProgramManager::UseProgram(state, context_, loaded));
        Dispatched again;
        ASSERT_NO_FATAL_FAILURE(dispatch(&again));
        EXPECT_NE(again.compiled, linked.compiled);
        ASSERT_NE(again.compiled->payload, nullptr);
        EXPECT_EQ(again.constants, linked.constants);
        EXPECT_EQ(again.walker, linked.walker);
        // A second save of the loaded program gives the same bytes.
        std::vector<uint8_t> resaved(loaded->GetBinaryLength(context_));
        ASSERT_TRUE(loaded->GetBinary(context_, resaved.size(), &format, resaved.data()));
        EXPECT_EQ(resaved, bytes);
        RunComputeGroup(family, again.compiled, again.constants, 1,
                        [](uint32_t id) { return 3 + 10 * 2 + 100 * 1 + (id % 32) * 1000; });
        CloseProgram();
        Close();
    }
}

}  // namespace

namespace {

// The load rebinds the loaded records to the loaded instance: the loaded
// program starts from the initial value (0: no initializer), not from the
// one set before the save, which is in the instance's constant slot before
// any draw; a value set on the loaded program reaches its draw.
TEST_F(GlslProgramDrawTest, ALoadedBinaryCarriesItsUniformValuesIntoTheLoadedInstance) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    TintProgram tint;
    ASSERT_NO_FATAL_FAILURE(MakeTintProgram(&tint));
    if (tint.vertex == nullptr) FAIL() << "vertex compile not finished by the back end";
    ProgramObject* program = tint.program;
    const int32_t location = tint.location;
    const uint32_t number = kFirstProgramUniformIndex + static_cast<uint32_t>(location);
    const float value[4] = {0.25f, 0.5f, 2.0f, 4.0f};
    SetUniform4f(program, context_, location, value, 1);
    Draw3();

    std::vector<uint8_t> bytes(program->GetBinaryLength(context_));
    GLenum format = 0;
    ASSERT_TRUE(program->GetBinary(context_, bytes.size(), &format, bytes.data()));
    const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
    auto* loaded = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
    ASSERT_TRUE(loaded->LoadBinary(context_, format, bytes.data(), bytes.size()))
        << loaded->infoLog.text;
    ASSERT_EQ(loaded->linkStatus, 1);
    StageInstance* instance = loaded->stageSets[0]->instances.at(0);
    const ConstantSlot* slot = instance->FindConstantSlot(number, 0);
    ASSERT_NE(slot, nullptr);
    // Bound at load: the slot reads the loaded record's value, and the
    // record knows the loaded instance.
    const UniformRecord* record = loaded->uniformManager->Record(location);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->boundStages[0].instance, instance);
    ASSERT_NE(record->firstValue, nullptr);
    EXPECT_EQ(slot->value, reinterpret_cast<const uint32_t*>(record->firstValue));
    for (int c = 0; c < 4; ++c) {
        float f = -1;
        std::memcpy(&f, &record->firstValue->current[c], 4);
        EXPECT_EQ(f, 0.0f) << c;
    }

    ASSERT_NO_FATAL_FAILURE(Use(context_, loaded));
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(instance, slot, zero));
    SetUniform4f(loaded, context_, location, value, 1);
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(instance, slot, value));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

// A fragment stage sampling two elements of a sampler array declared at
// unit 3 and one sampler without a binding.
const char kSamplersFragment[] =
    "#version 420\nin vec4 v;\nlayout(binding = 3) uniform sampler2D tex[2];\n"
    "uniform sampler2D plain;\nout vec4 c;\n"
    "void main() { c = texture(tex[0], v.xy) + texture(tex[1], v.zw) + texture(plain, v.xy); }\n";
const char kOneSamplerFragment[] =
    "#version 330\nin vec4 v;\nuniform sampler2D tex;\nout vec4 c;\n"
    "void main() { c = texture(tex, v.xy); }\n";
constexpr int32_t kTarget2D = 1;
constexpr int32_t kTextureUnit = 3;

// The program's rows: one per sampler element, each with the element's
// unit (its declared binding plus its index, or the default 0) and the
// fragment stage's binding slot; a stage entry flagged for binding records
// sets its flags at row + 8 x entry, and a sampler named after an earlier
// one behind the shared-sampler prefix samples through that one's unit.
TEST_F(GlslProgramDrawTest, TheSamplerRowsFollowTheSamplerElements) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedProgram(kVertex, kSamplersFragment);
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text << program->verboseLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    UniformManager* m = program->uniformManager;
    const StageInstance* fragment = program->stageSets[4]->instances.at(0);
    const int32_t tex = m->GetUniformLocation("tex");
    const int32_t plain = m->GetUniformLocation("plain");
    ASSERT_GE(tex, 0);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(program->samplerRowCount, 3u);
    struct Case {
        int32_t record;
        int32_t unit;
    } cases[] = {{tex, 3}, {tex + 1, 4}, {plain, 0}};
    for (uint32_t r = 0; r < 3; ++r) {
        const Case& c = cases[r];
        SCOPED_TRACE(r);
        const SamplerRow& row = program->samplerRows[r];
        UniformRecord* record = m->Record(c.record);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(row.record, c.record);
        EXPECT_EQ(row.unitRecord, c.record);
        EXPECT_EQ(row.program, program);
        EXPECT_EQ(row.glType, static_cast<uint32_t>(GL_SAMPLER_2D));
        EXPECT_EQ(row.units[0], c.unit);
        EXPECT_EQ(row.units[1], c.unit);
        EXPECT_EQ(record->samplerRow, static_cast<int32_t>(r));
        ASSERT_EQ(row.stageCount, 1);
        EXPECT_EQ(row.entries[0].stage, 4);
        const SamplerEntry* entry = SamplerEntryOf(fragment, *record);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(row.entries[0].binding, static_cast<int32_t>(entry->bindingSlot));
        // The stage samples the unit the row holds.
        EXPECT_EQ(entry->unit, static_cast<uint32_t>(c.unit));
    }

    // Binding-record flags on "tex[1]" and "plain"; "plain" renamed after
    // "tex" behind the prefix takes the unit of the row of "tex".
    SamplerEntry* second = SamplerEntryOf(fragment, *m->Record(tex + 1));
    SamplerEntry* third = SamplerEntryOf(fragment, *m->Record(plain));
    second->storesBindingEntry = 1;
    third->storesBindingEntry = third->alternateSurface = 1;
    UniformRecord* plainRecord = m->Record(plain);
    plainRecord->key = std::string(22, '_') + m->Record(tex)->key;
    program->RebuildSamplerRows();
    for (int32_t i = 0; i < 48; ++i) {
        EXPECT_EQ(program->samplerRowFlagsA[i], i == 1 || i == 2 ? 1 : 0) << i;
        EXPECT_EQ(program->samplerRowFlagsB[i], i == 2 ? 1 : 0) << i;
    }
    EXPECT_EQ(program->samplerRows[2].unitRecord, tex);
    EXPECT_EQ(SamplerRowFlagIndex(7, 5), 47);
    EXPECT_EQ(SamplerRowFlagIndex(8, 5), -1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class ProgramTextureCheckTest : public GlslProgramDrawTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
        program_ = LinkedProgram(kVertex, kOneSamplerFragment);
        ASSERT_EQ(program_->linkStatus, 1) << program_->infoLog.text;
        const GLint unit = kTextureUnit;
        SetUniform1i(program_, context_, program_->uniformManager->GetUniformLocation("tex"), &unit,
                     1);
        ASSERT_NO_FATAL_FAILURE(Use(context_, program_));
        fragment_ = CurrentProgramManager::StageSlot(State(context_), 4);
        ASSERT_NE(fragment_, nullptr);
        const UniformRecord* record =
            program_->uniformManager->Record(program_->uniformManager->GetUniformLocation("tex"));
        ASSERT_NE(record, nullptr);
        const SamplerEntry* entry = SamplerEntryOf(fragment_, *record);
        ASSERT_NE(entry, nullptr);
        bindingSlot_ = entry->bindingSlot;
        slot_ = TextureBinding(context_, kTextureUnit, kTarget2D);
        ASSERT_NE(slot_, nullptr);
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override {
        for (TextureObject*& t : textures_) {
            DetachTextureStorage(t);
            if (slot_->texture == t) slot_->texture = Default();
            DeleteTextureObject(context_, t);
        }
        if (Default() != nullptr) DetachTextureStorage(Default());
        GlslProgramDrawTest::TearDown();
    }
    TextureObject* Default() { return context_->textureBindings.defaults[kTarget2D]; }
    // A 16x8 2D texture of `levels` levels with storage, bound to the unit
    // (the slot's default-texture reference stays with the default).
    TextureObject* BindTexture(int levels, GLenum format, bool storage = true) {
        TextureObject* t =
            CreateTextureObject(100 + static_cast<uint32_t>(textures_.size()), GL_TEXTURE_2D);
        EXPECT_NE(t, nullptr);
        textures_.push_back(t);
        SetTextureTarget(t, kTarget2D);
        DefineTextureLevels(t, 16, 8, levels, format);
        if (storage) AttachTextureStorage(context_, t, 16, 8, levels);
        slot_->texture = t;
        return t;
    }
    const void* SampledTexture() {
        return Hw()->shadow->textures[kHwStageFragment][bindingSlot_].texture;
    }

    ProgramObject* program_ = nullptr;
    StageInstance* fragment_ = nullptr;
    uint32_t bindingSlot_ = 0;
    TextureBindingSlot* slot_ = nullptr;
    std::vector<TextureObject*> textures_;
};

// A texture whose unit state cannot be built fails the check: the flag
// stays set, the fragment stage refuses to draw and a draw without a
// change does not check again; a texture change checks again and draws
// with the texture, and a relink while in use asks for a new check.
TEST_F(ProgramTextureCheckTest, AFailedCheckHoldsTheFragmentStageUntilTheTexturesChange) {
    TextureObject* t = BindTexture(5, GL_RGBA8, false);  // complete, without storage
    EXPECT_FALSE(program_->ValidateTextures(context_));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(program_->textureValidationFailed, 1);
    EXPECT_EQ(program_->revalidationPending, 0);
    EXPECT_EQ(ValidateStageInstanceForDraw(context_, fragment_, 0), 0);
    // A draw with nothing changed neither checks nor draws.
    context_->stateWord &= ~kProgramKeyChanged;
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 0u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The texture gets its storage: the change makes the next draw check
    // again, pass and sample it.
    AttachTextureStorage(context_, t, 16, 8, 5);
    context_->stateWord |= kProgramKeyChanged;
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    EXPECT_EQ(program_->textureValidationFailed, 0);
    EXPECT_EQ(SampledTexture(), t);
    EXPECT_EQ(slot_->levelMask, 0b11111u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A relink of the program in use asks for a check before the next draw.
    program_->textureValidationFailed = 1;
    std::swap(context_->glslCompiler, compiler_);
    CurrentProgramManager::LinkProgram(context_, program_->name, &session_->host, tables_);
    std::swap(context_->glslCompiler, compiler_);
    ASSERT_EQ(program_->linkStatus, 1);
    EXPECT_EQ(program_->revalidationPending, 1);
}

// An incomplete texture is sampled as the target's fallback texture (the
// integer one for an integer format) with no error, even when the default
// texture has an image; completeness is cached in the texture (per sampler
// stamp with a sampler object) and forgotten when an image is defined.
TEST_F(ProgramTextureCheckTest, AnIncompleteTextureSamplesTheFallbackTexture) {
    ASSERT_NO_FATAL_FAILURE(DefineTextureLevels(Default(), 1, 1, 1, GL_RGBA8));
    ASSERT_NO_FATAL_FAILURE(AttachTextureStorage(context_, Default(), 1, 1, 1));
    const TextureBindings& b = context_->textureBindings;
    ASSERT_NE(b.fallbacks[kTarget2D], nullptr);
    const TextureObject* integerFallback = b.integerFallbacks[kTarget2D] != nullptr
                                               ? b.integerFallbacks[kTarget2D]
                                               : b.fallbacks[kTarget2D];
    struct Case {
        const char* what;
        int levels;
        GLenum format;
        int32_t minFilter, magFilter;
        bool own;
    } cases[] = {
        {"full chain, mipmapped", 5, GL_RGBA8, kFilterNearestMipmapLinear, kFilterLinear, true},
        {"missing levels, mipmapped", 2, GL_RGBA8, kFilterNearestMipmapLinear, kFilterLinear,
         false},
        {"missing levels, base only", 2, GL_RGBA8, kFilterLinear, kFilterLinear, true},
        {"integer, linear magnification", 1, GL_RGBA8UI, kFilterNearest, kFilterLinear, false},
        {"integer, linear minification", 1, GL_RGBA8UI, kFilterLinear, kFilterNearest, false},
        {"integer, nearest", 5, GL_RGBA8UI, kFilterNearestMipmapNearest, kFilterNearest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureObject* t = BindTexture(c.levels, c.format);
        t->samplerState.minFilter = c.minFilter;
        t->samplerState.magFilter = c.magFilter;
        EXPECT_TRUE(program_->ValidateTextures(context_));
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const TextureObject* fallback =
            c.format == GL_RGBA8UI ? integerFallback : b.fallbacks[kTarget2D];
        EXPECT_EQ(SampledTexture(), c.own ? t : fallback);
        EXPECT_EQ(t->completeness, c.own ? 2 : 1);
    }

    // The last incomplete chain becomes complete once its levels exist.
    TextureObject* t = BindTexture(2, GL_RGBA8);
    t->samplerState.minFilter = kFilterNearestMipmapLinear;
    EXPECT_TRUE(program_->ValidateTextures(context_));
    EXPECT_EQ(SampledTexture(), b.fallbacks[kTarget2D]);
    for (int l = 2; l < 5; ++l) {
        ASSERT_TRUE(DefineTextureImage(t, 0, l, 16 >> l, std::max(8 >> l, 1), 1, GL_RGBA8, 1));
    }
    EXPECT_TRUE(program_->ValidateTextures(context_));
    EXPECT_EQ(SampledTexture(), t);

    // A sampler object's state decides, its stamp keys the cache.
    SamplerObject* sampler = CreateSamplerObject(7);
    ASSERT_NE(sampler, nullptr);
    context_->textureBindings.samplers[kTextureUnit] = sampler;
    TextureObject* integer = BindTexture(1, GL_RGBA8UI);
    sampler->samplerState.minFilter = kFilterNearest;
    sampler->samplerState.magFilter = kFilterNearest;
    // The first binding renews the sampler's stamp (its hardware state was
    // built from it); the second check caches the result under it.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(program_->ValidateTextures(context_));
        EXPECT_EQ(SampledTexture(), integer);
    }
    EXPECT_EQ(integer->completeStamp, static_cast<int32_t>(sampler->samplerState.stamp));
    EXPECT_EQ(integer->completeness, 0);
    context_->textureBindings.samplers[kTextureUnit] = nullptr;
    ReleaseSamplerReference(sampler);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An image uniform binds the surface of the image unit its value names in
// each stage that uses it, from the stage's first image slot, under the
// unit's surface-state identifier; an unchanged unit keeps its surface and
// identifier, and a unit of 8 or more binds nothing.
TEST_F(GlslProgramDrawTest, ImageUniformsBindTheirUnitsSurface) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    const char kImageFragment[] =
        "#version 420\nin vec4 v;\nout vec4 c;\n"
        "layout(rgba8, binding = 2) uniform writeonly image2D img;\n"
        "void main() { imageStore(img, ivec2(0), v); c = v; }\n";
    ProgramObject* program = LinkedProgram(kVertex, kImageFragment);
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    UniformManager* m = program->uniformManager;
    ASSERT_EQ(m->imageSlots.size(), 1u);
    const SamplerBindingEntry::Stage use = m->imageSlots[0].stages[4];
    ASSERT_GE(use.slot, 0);
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    CurrentProgramState* state = State(context_);
    StageInstance* fragment = CurrentProgramManager::StageSlot(state, 4);
    ASSERT_NE(fragment, nullptr);

    constexpr GLuint kName = 200;
    TextureObject* texture = LookupTextureForBind(context_, kTarget2D, kName);
    ASSERT_NE(texture, nullptr);
    ASSERT_NO_FATAL_FAILURE(DefineTextureLevels(texture, 16, 8, 1, GL_RGBA8));
    ASSERT_NO_FATAL_FAILURE(AttachTextureStorage(context_, texture, 16, 8, 1));
    gl::glBindImageTexture(2, kName, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const ImageUnit* unit = GetImageUnit(context_, 2);
    const HwImageBinding* binding = ContextImageUnitBinding(context_, 2);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(ContextImageUnitBinding(context_, 8), nullptr);

    HwStateShadow* shadow = Hw()->shadow;
    const uint32_t first = static_cast<uint32_t>(std::max(fragment->atomicCounterBufferCount, 0)) +
                           fragment->storageBufferCount;
    const uint32_t at = first + static_cast<uint32_t>(use.slot);
    ASSERT_LT(at, static_cast<uint32_t>(kStageSecondSlots));
    HwSurfaceRecord& record = shadow->images[kHwStageFragment][at];
    shadow->imageSlotMask[kHwStageFragment] = 0;
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(binding->valid, 1);
    EXPECT_EQ(unit->dirty, 0);
    // The program's layout for the image reached the unit.
    EXPECT_EQ(unit->layoutValue, m->imageSlots[0].target);
    EXPECT_EQ(static_cast<uint32_t>(unit->surfaceStateId), binding->stamp);
    EXPECT_EQ(record.buffer, GetTextureStorage(texture)->buffer);
    EXPECT_EQ(record.wordB, binding->stamp);
    EXPECT_NE(shadow->imageSlotMask[kHwStageFragment] & (1u << at), 0u);

    // The program declared rgba8: the unit's RGBA8 view reads the storage
    // as it is.
    EXPECT_EQ(m->imageSlots[0].formatClass, static_cast<int32_t>(ImageFormatToIndex(GL_RGBA8)));
    EXPECT_EQ(unit->expectedFormatClass, m->imageSlots[0].formatClass);
    EXPECT_EQ(unit->needsConversion, 0);

    // Nothing changed: the unit is not built again and the slot stays.
    const int32_t built = unit->surfaceStateId;
    shadow->imageSlotMask[kHwStageFragment] = 0;
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(unit->surfaceStateId, built);
    EXPECT_EQ(record.wordB, static_cast<uint32_t>(built));
    EXPECT_EQ(shadow->imageSlotMask[kHwStageFragment], 0u);

    // A unit format of another class but the same texel size (R32F) is
    // not what the program declared: the view converts.
    gl::glBindImageTexture(2, kName, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(unit->formatClass, static_cast<int32_t>(ImageFormatToIndex(GL_R32F)));
    EXPECT_EQ(unit->expectedFormatClass, static_cast<int32_t>(ImageFormatToIndex(GL_RGBA8)));
    EXPECT_EQ(unit->needsConversion, 1);
    EXPECT_GT(unit->surfaceStateId, built);
    gl::glBindImageTexture(2, kName, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(unit->needsConversion, 0);
    const int32_t rebuilt = unit->surfaceStateId;

    // Unit 8: the slot keeps what unit 2 left there, though unit 2 moved on.
    UniformStorageSlot* value = RecordValueSlots(m, m->Record(m->imageSlots[0].record));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->current[0], 2u);
    value->current[0] = 8;
    gl::glBindImageTexture(2, kName, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    shadow->imageSlotMask[kHwStageFragment] = 0;
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));
    EXPECT_EQ(record.wordB, static_cast<uint32_t>(rebuilt));
    EXPECT_EQ(shadow->imageSlotMask[kHwStageFragment], 0u);

    gl::glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    DetachTextureStorage(texture);
    ReleaseTextureReference(context_, texture);
}

// A compute stage that writes the image of its image uniform at binding 1.
const char kImageCompute[] =
    "#version 430\nlayout(local_size_x = 4) in;\n"
    "layout(rgba8, binding = 1) uniform writeonly image2D img;\n"
    "void main() { imageStore(img, ivec2(gl_GlobalInvocationID.xy), vec4(1.0)); }\n";

// A dispatch binds the compute stage's image uniforms when the image state
// changed (bit 56), after its buffers: the unit's surface lands in the
// compute block from the instance's first image slot.
TEST_F(GlslProgramDrawTest, ADispatchBindsItsImageUniformsWhenTheirStateChanged) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedComputeProgram(kImageCompute);
    if (program->linkStatus == 0 || program->stageSets[5] == nullptr) {
        FAIL() << "compute link not finished: " << program->infoLog.text;
    }
    UniformManager* m = program->uniformManager;
    ASSERT_EQ(m->imageSlots.size(), 1u);
    const SamplerBindingEntry::Stage use = m->imageSlots[0].stages[5];
    ASSERT_GE(use.slot, 0);
    CurrentProgramState* state = State(context_);
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, context_, program));
    ASSERT_TRUE(
        CurrentProgramManager::InstallCompileHost(state, &session_->host, [](GlslHost*) {}));

    constexpr GLuint kName = 201;
    TextureObject* texture = LookupTextureForBind(context_, kTarget2D, kName);
    ASSERT_NE(texture, nullptr);
    ASSERT_NO_FATAL_FAILURE(DefineTextureLevels(texture, 16, 8, 1, GL_RGBA8));
    ASSERT_NO_FATAL_FAILURE(AttachTextureStorage(context_, texture, 16, 8, 1));
    gl::glBindImageTexture(1, kName, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const ImageUnit* unit = GetImageUnit(context_, 1);
    const HwImageBinding* binding = ContextImageUnitBinding(context_, 1);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(binding, nullptr);

    // Making the program current marked its images: the first dispatch
    // binds the unit.
    EXPECT_NE(context_->stateWord & (uint64_t{1} << 56), 0u);
    context_->stateWord |= uint64_t{1} << 52;
    ValidateDerivedStateForDispatch(context_);
    StageInstance* instance = CurrentProgramManager::StageSlot(state, 5);
    ASSERT_NE(instance, nullptr);
    HwComputeBlock* block = Hw()->computeBlock;
    ASSERT_NE(block, nullptr);
    const uint32_t at = static_cast<uint32_t>(std::max(instance->atomicCounterBufferCount, 0)) +
                        instance->storageBufferCount + static_cast<uint32_t>(use.slot);
    ASSERT_LT(at, static_cast<uint32_t>(kStageSecondSlots));
    EXPECT_EQ(binding->valid, 1);
    EXPECT_EQ(block->images[at].buffer, GetTextureStorage(texture)->buffer);
    const uint32_t firstState = static_cast<uint32_t>(unit->surfaceStateId);
    EXPECT_EQ(block->images[at].wordB, firstState);
    EXPECT_NE(block->imageMask & (1u << at), 0u);

    // The unit changes: program state alone leaves the slot, the image
    // state binds the new surface.
    gl::glBindImageTexture(1, kName, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    context_->stateWord = (context_->stateWord & ~(uint64_t{1} << 56)) | uint64_t{1} << 52;
    ValidateDerivedStateForDispatch(context_);
    EXPECT_EQ(block->images[at].wordB, firstState);
    context_->stateWord |= uint64_t{1} << 56;
    ValidateDerivedStateForDispatch(context_);
    EXPECT_NE(block->images[at].wordB, firstState);
    EXPECT_EQ(block->images[at].wordB, static_cast<uint32_t>(unit->surfaceStateId));

    gl::glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    CurrentProgramManager::UseProgram(state, context_, nullptr);
    DetachTextureStorage(texture);
    ReleaseTextureReference(context_, texture);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// glBindImageTexture fills the image unit the dispatch binds: the unit's
// texture lands in the compute block at the image uniform's slot, with one
// reference and the unit's bit in the texture; binding the same name at
// another level takes no further reference and has the slot follow; name 0
// gives the texture back and empties the slot.
TEST_F(GlslProgramDrawTest, BoundImageUnitsReachTheDispatch) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedComputeProgram(kImageCompute);
    if (program->linkStatus == 0 || program->stageSets[5] == nullptr) {
        FAIL() << "compute link not finished: " << program->infoLog.text;
    }
    const SamplerBindingEntry::Stage use = program->uniformManager->imageSlots.at(0).stages[5];
    ASSERT_GE(use.slot, 0);
    CurrentProgramState* state = State(context_);
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, context_, program));
    ASSERT_TRUE(
        CurrentProgramManager::InstallCompileHost(state, &session_->host, [](GlslHost*) {}));
    constexpr GLuint kName = 7;
    TextureObject* texture = LookupTextureForBind(context_, kTarget2D, kName);
    ASSERT_NE(texture, nullptr);
    ASSERT_NO_FATAL_FAILURE(DefineTextureLevels(texture, 16, 8, 2, GL_RGBA8));
    ASSERT_NO_FATAL_FAILURE(AttachTextureStorage(context_, texture, 16, 8, 2));
    const int32_t references = texture->references;

    gl::glBindImageTexture(1, kName, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const ImageUnit* unit = GetImageUnit(context_, 1);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->texture, texture);
    EXPECT_EQ(unit->formatClass, 10);
    EXPECT_EQ(texture->references, references + 1);
    EXPECT_EQ(texture->imageUnitMask, 1u << 1);
    auto dispatch = [&] {
        context_->stateWord |= uint64_t{1} << 52;
        ValidateDerivedStateForDispatch(context_);
    };
    dispatch();
    const StageInstance* instance = CurrentProgramManager::StageSlot(state, 5);
    ASSERT_NE(instance, nullptr);
    const HwComputeBlock* block = Hw()->computeBlock;
    ASSERT_NE(block, nullptr);
    const uint32_t at = static_cast<uint32_t>(std::max(instance->atomicCounterBufferCount, 0)) +
                        instance->storageBufferCount + static_cast<uint32_t>(use.slot);
    ASSERT_LT(at, static_cast<uint32_t>(kStageSecondSlots));
    EXPECT_EQ(block->images[at].buffer, GetTextureStorage(texture)->buffer);
    EXPECT_NE(block->imageMask & (1u << at), 0u);
    const uint32_t firstStamp = block->images[at].wordB;

    gl::glBindImageTexture(1, kName, 1, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    EXPECT_EQ(unit->level, 1);
    EXPECT_EQ(texture->references, references + 1);
    dispatch();
    EXPECT_NE(block->images[at].wordB, firstStamp);
    EXPECT_EQ(block->images[at].buffer, GetTextureStorage(texture)->buffer);

    gl::glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    EXPECT_EQ(unit->texture, nullptr);
    EXPECT_EQ(texture->references, references);
    EXPECT_EQ(texture->imageUnitMask, 0u);
    dispatch();
    EXPECT_EQ(block->images[at].buffer, nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    CurrentProgramManager::UseProgram(state, context_, nullptr);
    DetachTextureStorage(texture);
    ReleaseTextureReference(context_, texture);
}

// glBindImageTexture refuses a unit above 7, another access, a negative
// level or layer, a name without a texture, a level beyond the texture
// levels and a format that is not an image format, all with
// GL_INVALID_VALUE and the unit as it was. A unit's texture is given back
// when the context goes.
TEST_F(GlslProgramDrawTest, BindImageTextureRefusesBadArguments) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    constexpr GLuint kName = 9;
    TextureObject* texture = LookupTextureForBind(context_, kTarget2D, kName);
    ASSERT_NE(texture, nullptr);
    gl::glBindImageTexture(2, kName, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const ImageUnit* unit = GetImageUnit(context_, 2);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->formatClass, 37);
    const int32_t references = texture->references;
    const uint32_t stamp = ContextImageUnitBinding(context_, 2)->stamp;
    const struct {
        const char* what;
        GLuint unit, name;
        GLint level, layer;
        GLenum access, format;
    } cases[] = {
        {"unit 8", 8, kName, 0, 0, GL_READ_ONLY, GL_RGBA8},
        {"access", 2, kName, 0, 0, GL_RGBA, GL_RGBA8},
        {"negative level", 2, kName, -1, 0, GL_READ_ONLY, GL_RGBA8},
        {"negative layer", 2, kName, 0, -1, GL_READ_ONLY, GL_RGBA8},
        {"no texture", 2, 77, 0, 0, GL_READ_ONLY, GL_RGBA8},
        {"level 15", 2, kName, 15, 0, GL_READ_ONLY, GL_RGBA8},
        {"not an image format", 2, kName, 0, 0, GL_READ_ONLY, GL_RGBA},
        {"releasing with a bad format", 2, 0, 0, 0, GL_READ_ONLY, GL_RGB8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glBindImageTexture(c.unit, c.name, c.level, GL_FALSE, c.layer, c.access, c.format);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        EXPECT_EQ(unit->textureName, kName);
        EXPECT_EQ(unit->texture, texture);
        EXPECT_EQ(unit->level, 0);
        EXPECT_EQ(unit->layered, 1);
        EXPECT_EQ(unit->access, static_cast<uint32_t>(GL_READ_WRITE));
        EXPECT_EQ(unit->format, static_cast<uint32_t>(GL_R32UI));
        EXPECT_EQ(texture->references, references);
        EXPECT_EQ(ContextImageUnitBinding(context_, 2)->stamp, stamp);
    }
    ReleaseTextureReference(context_, texture);
    // The unit still holds the texture; the context gives it back.
}

// The first draw in a second context makes its own instance, which takes
// the texture units the sampler uniforms were set to since the link from
// the instance used last.
TEST_F(GlslProgramDrawTest, ASecondContextsInstanceTakesTheSamplerUnitsSetSinceTheLink) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    ProgramObject* program = LinkedProgram(kVertex, kOneSamplerFragment);
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    // No texture is bound: the stages skip their texture pass.
    context_->stateWord &= ~kProgramKeyChanged;
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(context_));  // binds the records
    const GLint unit = 5;
    const int32_t location = program->uniformManager->GetUniformLocation("tex");
    SetUniform1i(program, context_, location, &unit, 1);
    const UniformRecord* record = program->uniformManager->Record(location);
    ASSERT_NE(record, nullptr);
    StageInstance* first = CurrentProgramManager::StageSlot(State(context_), 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(SamplerEntryOf(first, *record), nullptr);
    EXPECT_EQ(SamplerEntryOf(first, *record)->unit, 5u);

    GLContext* other = nullptr;
    {
        DriverLockGuard lock;
        other = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(ShareContextObjects(context_, other));
    }
    SetCurrentContext(other);
    ASSERT_NO_FATAL_FAILURE(Use(other, program));
    other->stateWord &= ~kProgramKeyChanged;
    ASSERT_TRUE(ValidateCurrentProgramStagesForDraw(other));
    StageInstance* second = CurrentProgramManager::StageSlot(State(other), 4);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    const SamplerEntry* entry = SamplerEntryOf(second, *record);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->unit, 5u);
    EXPECT_EQ(entry->target, SamplerEntryOf(first, *record)->target);
    CurrentProgramManager::UseProgram(State(other), other, nullptr);
    {
        DriverLockGuard lock;
        DestroyGLContext(other);
    }
    SetCurrentContext(context_);
}

// Two contexts drawing in turn with one program: a value set after the
// other context drew reaches the drawing context's own instance.
TEST_F(GlslProgramDrawTest, UniformsSetAfterAnotherContextDrewReachTheDrawingContext) {
    ASSERT_NO_FATAL_FAILURE(OpenFor(kFamilies[0]));
    TintProgram tint;
    ASSERT_NO_FATAL_FAILURE(MakeTintProgram(&tint));
    if (tint.vertex == nullptr) FAIL() << "vertex compile not finished by the back end";
    ProgramObject* program = tint.program;
    const float first[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    SetUniform4f(program, context_, tint.location, first, 1);
    Draw3();

    GLContext* other = nullptr;
    {
        DriverLockGuard lock;
        other = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(ShareContextObjects(context_, other));
    }
    SetCurrentContext(other);
    ASSERT_NO_FATAL_FAILURE(Use(other, program));
    ASSERT_TRUE(
        CurrentProgramManager::InstallCompileHost(State(other), &session_->host, [](GlslHost*) {}));
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    StageInstance* otherVertex = CurrentProgramManager::StageSlot(State(other), 0);
    ASSERT_NE(otherVertex, nullptr);
    ASSERT_NE(otherVertex, tint.vertex);

    SetCurrentContext(context_);
    ASSERT_NO_FATAL_FAILURE(Use(context_, program));
    const float second[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
    SetUniform4f(program, context_, tint.location, second, 1);
    Mark();
    Draw3();
    EXPECT_EQ(Written().Count("primitive"), 1u);
    const ConstantSlot* slot = tint.vertex->FindConstantSlot(
        kFirstProgramUniformIndex + static_cast<uint32_t>(tint.location), 0);
    ASSERT_NE(slot, nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnValues(tint.vertex, slot, second));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    SetCurrentContext(other);
    CurrentProgramManager::UseProgram(State(other), other, nullptr);
    {
        DriverLockGuard lock;
        DestroyGLContext(other);
    }
    SetCurrentContext(context_);
}

}  // namespace
