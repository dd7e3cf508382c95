// Uniform records bound to stage instances: where each vec4 of a value
// goes (push-constant words, the instance's constant storage or both,
// following the kernel's push-constant layout), and the compare-guarded
// copies from the stored values into those places, from the setters' store
// to the pushed words and the uploaded constant storage.
#include "OpenGL/source/core/glsl/program/uniform_binding.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/builtin_uniform_updates.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/program/variable_descriptor.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "compiler/backend/compiled_kernel.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/meta/context_resource_access.h"
#include "hw/hw_compute.h"
#include "hw/hw_state_shadow.h"
#include "hw/stage_kernel.h"
#include "os/constant_upload_ring.h"
#include "tests/hw/hw_fixture.h"

namespace {

constexpr uint32_t kVertexBit = 0x04, kFragmentBit = 0x40;
constexpr int32_t kFloatKind = 0, kIntKind = 1, kDoubleKind = 4;

// A stage kernel with a hand-made push-constant layout and constant-buffer
// use, and a current variant (or none).
class LayoutKernel : public ShaderStageKernel {
  public:
    LayoutKernel(uint32_t programType, int32_t defaultSlot)
        : ShaderStageKernel(programType, nullptr, defaultSlot, nullptr, 0, nullptr) {
        defaultBlockSlot = defaultSlot;  // an empty kernel starts with slot 0
    }
    bool SelectVariant(const StageKernelEnvironment&) override { return false; }
    const CompiledKernelHeader* CurrentHeader() const override {
        return compiled ? &header_ : nullptr;
    }
    uint32_t VariantCount() const override { return compiled ? 1 : 0; }
    const void* CurrentResult() const override { return nullptr; }
    void ReleaseVariants(BatchBuffer*) override {}

    // Storage vec4 v is pushed to register first + v, whole or (partial)
    // component by component.
    void Promote(uint32_t vec4s, uint32_t first, bool partial = false) {
        free(promotedConstants);
        promotedConstants =
            static_cast<PromotedConstantEntry*>(calloc(vec4s, sizeof(PromotedConstantEntry)));
        promotedVec4Count = vec4s;
        for (uint32_t v = 0; v < vec4s; ++v) {
            PromotedConstantEntry& m = promotedConstants[v];
            m.used = 1;
            m.partial = partial ? 1 : 0;
            for (uint32_t c = 0; c < 4; ++c) m.components[c] = {1, first + v, c};
        }
    }
    // The kernel's input record listing constant buffers `slots`.
    void ListBuffers(std::vector<int32_t> slots) {
        inputInterface =
            static_cast<StageInterfaceRecord*>(calloc(1, sizeof(StageInterfaceRecord)));
        for (int32_t& s : inputInterface->constantBuffers) s = -1;
        for (size_t i = 0; i < slots.size(); ++i) {
            inputInterface->constantBuffers[i] = slots[i];
            inputInterface->constantBufferMask |= 1u << slots[i];
        }
        inputInterface->constantBufferCount = static_cast<uint32_t>(slots.size());
    }

    bool compiled = true;

  private:
    CompiledKernelHeader header_{};
};

struct Uniform {
    int32_t base = 0;
    uint32_t vec4s = 1;  // per element
    int32_t elements = 1;
};

class UniformBindingTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The kernels are the test's, not the instances'.
        for (auto& instance : instances_) instance->stageKernel = nullptr;
    }

    // A uniform of `rows` x `columns` (a vector: one row), the value kind of
    // its slots, read by the stages in `stages`.
    Uniform Add(int32_t rows, int32_t columns, int32_t kind, uint32_t stages, int32_t elements = 1,
                int32_t componentType = kTypeFloat) {
        UniformRecord h;
        h.rows = rows;
        h.columns = columns;
        h.componentType = componentType;
        h.elementCount = elements;
        h.baseIndex = static_cast<int32_t>(manager_.uniforms.size());
        h.firstSlot = static_cast<int32_t>(manager_.slots.size());
        for (int32_t s = 0; s < kUniformStages; ++s) {
            if ((stages & (1u << s)) != 0) h.MarkStage(s);
        }
        const Uniform u{h.baseIndex, static_cast<uint32_t>(UniformVec4sPerElement(h)), elements};
        for (int32_t e = 0; e < elements; ++e) {
            UniformRecord element = h;
            element.elementIndex = e;
            element.firstSlot = h.firstSlot + e * static_cast<int32_t>(u.vec4s);
            manager_.uniforms.push_back(element);
        }
        UniformStorageSlot slot;
        slot.kind = kind;
        manager_.slots.resize(manager_.slots.size() + u.vec4s * elements, slot);
        return u;
    }

    // An instance of `stage` whose constant storage holds `uniforms` in
    // order, with `kernel` (or none).
    StageInstance* Instance(uint32_t stage, const std::vector<Uniform>& uniforms,
                            LayoutKernel* kernel, int32_t kind = StageResourceBinding::kUniform) {
        infos_.emplace_back(std::make_unique<std::vector<StageUniformInfo>>());
        std::vector<StageUniformInfo>& infos = *infos_.back();
        infos.reserve(uniforms.size());
        StageResourceBindingList bindings;
        for (const Uniform& u : uniforms) {
            StageUniformInfo info;
            info.storageKind = StageUniformInfo::kConstantStorage;
            info.uniformIndices = {static_cast<uint32_t>(u.base + kFirstProgramUniformIndex)};
            info.elementCount = u.vec4s * u.elements;
            info.elementsPerLocation = info.elementCount;
            infos.push_back(info);
            bindings.push_back({kind, -1, &infos.back()});
        }
        instances_.push_back(std::make_unique<StageInstance>(nullptr, nullptr));
        StageInstance* instance = instances_.back().get();
        StageInstanceSetup setup;
        setup.stageIndex = stage;
        EXPECT_EQ(instance->InitFromKernel(kernel, bindings, setup), 0);
        sets_[stage].lastInstance = instance;
        sets_[stage].stage = stage;
        return instance;
    }

    void BindAll(bool pushArea = true) {
        UniformBindContext context;
        context.pushConstantsEnabled = pushArea ? 1 : 0;
        for (uint32_t s = 0; s < 6; ++s) context.regionWord[s] = 256 * s;
        ShaderSetObject* sets[6] = {};
        for (int s = 0; s < 6; ++s) {
            if (sets_[s].lastInstance != nullptr) sets[s] = &sets_[s];
        }
        manager_.BindAllRecords(context, sets);
    }

    // Stores through the setters' store, then copies into the instances.
    void Set(const Uniform& u, UniformBaseType type, int32_t n, const void* values,
             int32_t element = 0) {
        ASSERT_EQ(StoreUniform(&manager_, u.base + element, type, n, values, 1, {}).error, 0u);
        Propagate(u, element);
    }
    void SetMatrix(const Uniform& u, int32_t columns, int32_t rows, const float* values,
                   bool transpose) {
        ASSERT_EQ(
            StoreUniformMatrix(&manager_, u.base, false, columns, rows, values, 1, transpose, {})
                .error,
            0u);
        Propagate(u, 0);
    }
    void Propagate(const Uniform& u, int32_t element) {
        UniformPushArea area;
        area.words = area_.data();
        area.wordCount = area_.size();
        area.dirty = &dirty_;
        stateBits_ |= PropagateRecordValues(&manager_, &manager_.uniforms[u.base + element], area);
    }

    float AreaFloat(uint32_t word) const {
        float f = 0;
        std::memcpy(&f, &area_[word], 4);
        return f;
    }
    static float StorageFloat(const StageInstance* instance, uint32_t word) {
        float f = 0;
        std::memcpy(&f, instance->constantStorage + 4 * word, 4);
        return f;
    }
    void Clean() {
        dirty_ = 0;
        stateBits_ = 0;
        for (auto& instance : instances_) instance->constantsChanged = 0;
    }

    UniformManager manager_;
    ShaderSetObject sets_[6];
    std::vector<std::unique_ptr<std::vector<StageUniformInfo>>> infos_;
    std::vector<std::unique_ptr<StageInstance>> instances_;
    std::vector<uint32_t> area_ = std::vector<uint32_t>(6 * 256, 0);
    uint32_t dirty_ = 0;
    uint64_t stateBits_ = 0;
};

// Region of the fragment stage in the test's push-constant area.
constexpr uint32_t kFragmentRegion = 4 * 256;

// glUniformMatrix3x2fv and glUniformMatrix2x3fv: the stored value slots are
// the matrix's columns, and each column lands in its own pushed register
// with that column's components, with and without transpose.
TEST_F(UniformBindingTest, MatrixColumnsReachTheirPushedRegisters) {
    LayoutKernel kernel(2, 0);
    const Uniform m32 = Add(2, 3, kFloatKind, 1u << 4);  // mat3x2: 3 columns of 2
    const Uniform m23 = Add(3, 2, kFloatKind, 1u << 4);  // mat2x3: 2 columns of 3
    ASSERT_EQ(m32.vec4s, 3u);
    ASSERT_EQ(m23.vec4s, 2u);
    kernel.Promote(5, 10);
    kernel.ListBuffers({0});
    StageInstance* fs = Instance(4, {m32, m23}, &kernel);
    BindAll();
    EXPECT_EQ(manager_.uniforms[m32.base].singleStage, 1);
    EXPECT_EQ(fs->constantStorageSize, 0u);  // every vec4 pushed, the buffer unread
    EXPECT_EQ(kernel.inputInterface->constantBufferCount, 0u);
    EXPECT_EQ(manager_.slots[0].fastSlot, fs->FindConstantSlot(kFirstProgramUniformIndex, 0));
    EXPECT_EQ(manager_.slots[0].fastDirtyBit, kFragmentBit);

    const float columnMajor[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        Uniform u;
        int32_t columns, rows;
        uint32_t firstRegister;
        bool transpose;
        float expected[3][3];  // [column][row]
    } cases[] = {
        {m32, 3, 2, 10, false, {{1, 2}, {3, 4}, {5, 6}}},
        {m23, 2, 3, 13, false, {{1, 2, 3}, {4, 5, 6}}},
        {m32, 3, 2, 10, true, {{1, 4}, {2, 5}, {3, 6}}},
        {m23, 2, 3, 13, true, {{1, 3, 5}, {2, 4, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " t" << c.transpose);
        Clean();
        SetMatrix(c.u, c.columns, c.rows, columnMajor, c.transpose);
        EXPECT_EQ(dirty_, kFragmentBit);
        for (int32_t col = 0; col < c.columns; ++col) {
            for (int32_t row = 0; row < c.rows; ++row) {
                EXPECT_EQ(AreaFloat(kFragmentRegion + (c.firstRegister + col) * 4 + row),
                          c.expected[col][row])
                    << col << "," << row;
            }
        }
    }
    // The same values again mark nothing.
    Clean();
    SetMatrix(m23, 2, 3, columnMajor, true);
    EXPECT_EQ(dirty_, 0u);
}

// The compare rules of pushed words: floats per component compare as
// floats, a whole vec4 and integer components bit for bit.
TEST_F(UniformBindingTest, PushedWordsCompareByPlacementAndKind) {
    const float zero = 0.0f, minusZero = -0.0f, nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool partial;
        int32_t kind;
        uint32_t before, after;
        bool written, dirty;
    };
    uint32_t z, mz, n;
    std::memcpy(&z, &zero, 4);
    std::memcpy(&mz, &minusZero, 4);
    std::memcpy(&n, &nan, 4);
    const Case cases[] = {
        {"float per component -0 over +0", true, kFloatKind, z, mz, false, false},
        {"float whole -0 over +0", false, kFloatKind, z, mz, true, true},
        {"float per component NaN again", true, kFloatKind, n, n, true, true},
        {"float whole NaN again", false, kFloatKind, n, n, false, false},
        {"int per component sign bit", true, kIntKind, 0, 0x80000000u, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_ = UniformManager();
        instances_.clear();
        sets_[4].lastInstance = nullptr;
        LayoutKernel kernel(2, 0);
        const Uniform u = Add(1, 1, c.kind, 1u << 4, 1, c.kind == kIntKind ? kTypeInt : kTypeFloat);
        kernel.Promote(1, 3, c.partial);
        StageInstance* fs = Instance(4, {u}, &kernel);
        BindAll();
        const UniformBaseType type =
            c.kind == kIntKind ? UniformBaseType::kInt : UniformBaseType::kFloat;
        Set(u, type, 1, &c.before);
        Clean();
        Set(u, type, 1, &c.after);
        const uint32_t word = kFragmentRegion + 12;
        EXPECT_EQ(area_[word], c.written ? c.after : c.before);
        EXPECT_EQ(dirty_ != 0, c.dirty);
        fs->stageKernel = nullptr;
    }
}

// A vec3 whose fourth stored word changes is unchanged; a uniform read by
// two stages updates both stages' places with each stage's bit.
TEST_F(UniformBindingTest, UnusedWordsAndTwoStages) {
    LayoutKernel vertexKernel(0, 0), fragmentKernel(2, 0);
    const Uniform v3 = Add(1, 3, kFloatKind, (1u << 0) | (1u << 4));
    vertexKernel.Promote(1, 2);
    fragmentKernel.Promote(1, 7);
    Instance(0, {v3}, &vertexKernel);
    Instance(4, {v3}, &fragmentKernel);
    BindAll();
    const UniformRecord& r = manager_.uniforms[v3.base];
    EXPECT_EQ(r.singleStage, 0);
    EXPECT_EQ(r.boundStages[0].stage, 0);
    EXPECT_EQ(r.boundStages[1].stage, 4);
    const float value[3] = {1, 2, 3};
    Set(v3, UniformBaseType::kFloat, 3, value);
    EXPECT_EQ(dirty_, kVertexBit | kFragmentBit);
    EXPECT_EQ(AreaFloat(2 * 4 + 2), 3.0f);
    EXPECT_EQ(AreaFloat(kFragmentRegion + 7 * 4 + 2), 3.0f);
    Clean();
    manager_.slots[v3.base].current[3] = 0x12345678;
    Propagate(v3, 0);
    EXPECT_EQ(dirty_, 0u);
}

// Placement: a pushed vec4 the variant still reads from its buffer is in
// both places; an unread one is dropped with the default block's slot;
// without a push-constant area everything stays in the storage.
TEST_F(UniformBindingTest, PlacementFollowsTheVariantsLayout) {
    LayoutKernel kernel(2, 1);
    const Uniform pushed = Add(1, 4, kFloatKind, 1u << 4);
    const Uniform unread = Add(1, 4, kFloatKind, 1u << 4);
    kernel.Promote(1, 5);  // only the first vec4 is pushed
    kernel.ListBuffers({0, 1, 3});
    kernel.usedConstantBufferMask = 1u << 1;  // the default block is read
    StageInstance* fs = Instance(4, {pushed, unread}, &kernel);
    BindAll();
    const ConstantSlot* both = fs->FindConstantSlot(kFirstProgramUniformIndex + pushed.base, 0);
    const ConstantSlot* kept = fs->FindConstantSlot(kFirstProgramUniformIndex + unread.base, 0);
    EXPECT_EQ(both->state, ConstantSlot::kBoth);
    EXPECT_EQ(both->componentIndex[2], static_cast<int32_t>(kFragmentRegion + 5 * 4 + 2));
    EXPECT_EQ(manager_.uniforms[pushed.base].singleStage, 0);
    EXPECT_EQ(kept->state, ConstantSlot::kStorage);  // read from the buffer
    EXPECT_EQ(kernel.inputInterface->constantBufferCount, 3u);

    const float value[4] = {1, 2, 3, 4};
    Set(pushed, UniformBaseType::kFloat, 4, value);
    EXPECT_EQ(dirty_, kFragmentBit);
    EXPECT_EQ(fs->constantsChanged, 1);
    EXPECT_EQ(stateBits_, kUniformInstanceConstantsBits);
    EXPECT_EQ(AreaFloat(kFragmentRegion + 5 * 4 + 3), 4.0f);
    EXPECT_EQ(StorageFloat(fs, 3), 4.0f);

    // The default block unread: the unpushed vec4 is inactive and slot 1
    // leaves the kernel's list.
    manager_ = UniformManager();
    LayoutKernel unreadKernel(2, 1);
    const Uniform a = Add(1, 4, kFloatKind, 1u << 4);
    const Uniform b = Add(1, 4, kFloatKind, 1u << 4);
    unreadKernel.Promote(1, 5);
    unreadKernel.ListBuffers({0, 1, 3});
    StageInstance* second = Instance(4, {a, b}, &unreadKernel);
    BindAll();
    EXPECT_EQ(second->FindConstantSlot(kFirstProgramUniformIndex + a.base, 0)->state,
              ConstantSlot::kRegister);
    EXPECT_EQ(second->FindConstantSlot(kFirstProgramUniformIndex + b.base, 0)->active, 0);
    EXPECT_EQ(second->constantStorageSize, 0u);
    EXPECT_EQ(unreadKernel.inputInterface->constantBufferCount, 2u);
    EXPECT_EQ(unreadKernel.inputInterface->constantBuffers[0], 0);
    EXPECT_EQ(unreadKernel.inputInterface->constantBuffers[1], 3);
    EXPECT_EQ(unreadKernel.inputInterface->constantBuffers[2], -1);
    EXPECT_EQ(unreadKernel.inputInterface->constantBufferMask, 1u | 8u);

    // No push-constant area.
    manager_ = UniformManager();
    sets_[4].lastInstance = nullptr;
    LayoutKernel storedKernel(0, 0);
    const Uniform c = Add(1, 4, kFloatKind, 1u << 0);
    storedKernel.Promote(1, 5);
    StageInstance* vs = Instance(0, {c}, &storedKernel);
    BindAll(false);
    EXPECT_EQ(vs->FindConstantSlot(kFirstProgramUniformIndex + c.base, 0)->state,
              ConstantSlot::kStorage);
    EXPECT_EQ(vs->constantStorageSize, 16u);
    for (auto& instance : instances_) instance->stageKernel = nullptr;
}

// Doubles: a dvec3 in the storage is rewritten (and marked) on every set,
// its odd vec4 carrying the third double; a dmat3 element walks six vec4s.
TEST_F(UniformBindingTest, DoublesInTheStorage) {
    const Uniform d3 = Add(1, 3, kDoubleKind, 1u << 0, 1, kTypeGlDouble);
    const Uniform dm3 = Add(3, 3, kDoubleKind, 1u << 0, 2, kTypeGlDouble);
    ASSERT_EQ(dm3.vec4s, 6u);
    StageInstance* vs = Instance(0, {d3, dm3}, nullptr);
    BindAll();
    const double value[3] = {1.5, -2.5, 8.0};
    for (int set = 0; set < 2; ++set) {
        Clean();
        Set(d3, UniformBaseType::kDouble, 3, value);
        EXPECT_EQ(vs->constantsChanged, 1) << set;
        EXPECT_EQ(stateBits_, kUniformInstanceConstantsBits);
    }
    double stored[3] = {};
    std::memcpy(stored, vs->constantStorage, 16);
    std::memcpy(stored + 2, vs->constantStorage + 16, 8);
    EXPECT_EQ(stored[0], 1.5);
    EXPECT_EQ(stored[1], -2.5);
    EXPECT_EQ(stored[2], 8.0);
    // Element 1 of the dmat3: its first vec4 is constant slot 6 of the
    // uniform, 16 bytes each after the dvec3's two.
    EXPECT_EQ(vs->FindConstantSlot(kFirstProgramUniformIndex + dm3.base, 6)->slot, (2 + 6) * 4u);
    EXPECT_EQ(manager_.uniforms[dm3.base + 1].boundStages[0].instance, vs);
}

// A new instance of a stage takes the place of the old one in the
// records it reads, with its own slots.
TEST_F(UniformBindingTest, NewInstanceReplacesTheBoundOne) {
    const Uniform u = Add(1, 4, kFloatKind, 1u << 4);
    Instance(4, {u}, nullptr);
    BindAll();
    StageInstance* other = Instance(4, {u}, nullptr);
    UniformBindContext context;
    manager_.BindStageInstance(context, other);
    EXPECT_EQ(manager_.uniforms[u.base].boundStages[0].instance, other);
    EXPECT_EQ(manager_.slots[0].fastSlot, other->FindConstantSlot(kFirstProgramUniformIndex, 0));
    const float value[4] = {9, 8, 7, 6};
    Set(u, UniformBaseType::kFloat, 4, value);
    EXPECT_EQ(other->constantsChanged, 1);
    EXPECT_EQ(StorageFloat(other, 0), 9.0f);
    EXPECT_EQ(instances_[0]->constantsChanged, 0);
}

// glUniform1i on a sampler array: each element's unit reaches the sampler
// entry of every stage that reads it, at binding, at a set and in an
// instance made later; the record's unit link follows the first stage.
TEST_F(UniformBindingTest, SamplerUnitsReachEveryStagesSamplerEntries) {
    constexpr int32_t kSamplerKind = 5;
    const Uniform u = Add(1, 1, kSamplerKind, (1u << 0) | (1u << 4), 2, kTypeInt);
    const int32_t initial = 3;
    ASSERT_EQ(StoreUniform(&manager_, u.base + 1, UniformBaseType::kInt, 1, &initial, 1, {}).error,
              0u);
    StageInstance* vertex = Instance(0, {u}, nullptr, StageResourceBinding::kSamplerUniform);
    StageInstance* fragment = Instance(4, {u}, nullptr, StageResourceBinding::kSamplerUniform);
    ASSERT_NE(fragment->samplerEntries.At(1), nullptr);
    BindAll();
    const UniformRecord& second = manager_.uniforms[u.base + 1];
    EXPECT_EQ(vertex->samplerEntries.At(1)->unit, 3u);
    EXPECT_EQ(fragment->samplerEntries.At(1)->unit, 3u);
    EXPECT_EQ(second.samplerUnitLink,
              reinterpret_cast<int32_t*>(&vertex->samplerEntries.At(1)->unit));
    EXPECT_EQ(second.singleStage, 0);

    const int32_t units[2] = {5, 7};
    ASSERT_EQ(StoreUniform(&manager_, u.base, UniformBaseType::kInt, 1, units, 2, {}).error, 0u);
    // The sampler setters refresh the bound entries (with their swizzle
    // check); propagation pushes no constant for a unit.
    Propagate(u, 0);
    Propagate(u, 1);
    EXPECT_EQ(dirty_, 0u);

    StageInstance* later = Instance(0, {u}, nullptr, StageResourceBinding::kSamplerUniform);
    UniformBindContext context;
    manager_.BindStageInstance(context, later);
    EXPECT_EQ(later->samplerEntries.At(1)->unit, 7u);
    EXPECT_EQ(second.samplerUnitLink,
              reinterpret_cast<int32_t*>(&later->samplerEntries.At(1)->unit));
    EXPECT_EQ(second.boundStages[0].instance, later);
}

// From the setters' store to the uploaded constant storage on a simulated
// device: a mat2x3's columns are read back from the GPU buffer.
class UniformUploadTest : public HwTest {};

TEST_F(UniformUploadTest, StoredMatrixColumnsAreUploaded) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    UniformManager manager;
    UniformRecord m;
    m.rows = 3;
    m.columns = 2;  // mat2x3
    m.componentType = kTypeFloat;
    m.MarkStage(0);
    manager.uniforms.push_back(m);
    manager.slots.resize(2, UniformStorageSlot{kFloatKind});
    StageUniformInfo info;
    info.storageKind = StageUniformInfo::kConstantStorage;
    info.uniformIndices = {kFirstProgramUniformIndex};
    info.elementCount = info.elementsPerLocation = 2;
    const StageResourceBindingList bindings = {{StageResourceBinding::kUniform, -1, &info}};
    StageInstance instance(context_, nullptr);
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, StageInstanceSetup{}), 0);
    ShaderSetObject set;
    set.lastInstance = &instance;
    ShaderSetObject* sets[6] = {&set};
    manager.BindAllRecords(UniformBindContext{}, sets);

    const float values[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(StoreUniformMatrix(&manager, 0, false, 2, 3, values, 1, false, {}).error, 0u);
    EXPECT_EQ(PropagateRecordValues(&manager, &manager.uniforms[0], UniformPushArea{}),
              kUniformInstanceConstantsBits);
    ContextResourceAccess access(context_);
    ConstantUploadRing ring{};
    ASSERT_TRUE(ConstantUploadRing::Init(&ring));
    ASSERT_EQ(instance.UploadConstantStorage(&ring, &access), 0);
    const auto* words =
        static_cast<const float*>(ring.resource->cpuPointer) + instance.uploadOffset / 4;
    const float expected[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    for (int w = 0; w < 8; ++w) EXPECT_EQ(words[w], expected[w]) << w;
    ConstantUploadRing::Release(&ring, &access);
    ConstantUploadRing::Detach(&ring);
}

// The context's state values of the built-ins the test registers.
class TestStateSource : public BuiltinStateSource {
  public:
    const float* Values(int32_t index, int32_t element) const override {
        switch (index) {
            case 0:
                return modelview;
            case 34:
                return inverseTranspose;
            case 45:
                return &normalScale;
            case 46:
                return &depthNear;
            case 50:
                return planes[element];
            default:
                return nullptr;
        }
    }
    bool ClipPlaneEnabled(int32_t plane) const override { return plane == 1; }
    uint32_t TextureUnitCount() const override { return 8; }
    bool NormalRescaleEnabled() const override { return true; }
    int32_t SampleCount() const override { return 4; }

    float modelview[16], inverseTranspose[16];
    float normalScale = std::numeric_limits<float>::quiet_NaN();
    float depthNear = 0.25f;
    float planes[8][4] = {};
};

// Draw-time built-in updates: the modelview group refreshes its matrices,
// the normal matrix and (through the depth-range bit it sets) the depth
// range; every clip plane takes its equation, enabled or not (plane 1 is
// the only enabled one); a bool built-in set from NaN is
// true; a built-in the program does not read and the tessellation and
// geometry stages change nothing.
TEST_F(UniformBindingTest, BuiltinStateReachesTheVertexStage) {
    UniformManager builtins;
    InitBuiltinManager(&builtins, nullptr);
    struct Registered {
        int32_t index;
        int32_t rows, columns, elements, type;
        uint32_t vec4s;
    } registered[] = {
        {0, 4, 4, 1, kTypeFloat, 4},  {11, 3, 3, 1, kTypeFloat, 3}, {46, 1, 1, 1, kTypeFloat, 1},
        {50, 1, 4, 8, kTypeFloat, 1}, {45, 1, 1, 1, kTypeBool, 1},
    };
    std::vector<StageUniformInfo> infos;
    infos.reserve(5);
    StageResourceBindingList bindings;
    std::set<int32_t> used;
    for (const Registered& r : registered) {
        VariableDescriptor d;
        d.componentType = r.type;
        d.rows = r.rows;
        d.vectorSize = r.columns;
        d.elementCount = r.elements;
        d.isArray = r.elements > 1 ? 1 : 0;
        ASSERT_TRUE(builtins.AddUniform(0, "u" + std::to_string(r.index), r.index, d, 0));
        builtins.MarkBuiltinGroupsUsed(BuiltinUniformGroup(r.index));
        used.insert(r.index);
        StageUniformInfo info;
        info.storageKind = StageUniformInfo::kConstantStorage;
        info.uniformIndices = {static_cast<uint32_t>(r.index)};
        info.elementCount = info.elementsPerLocation = r.vec4s * r.elements;
        infos.push_back(info);
        bindings.push_back({StageResourceBinding::kUniform, -1, &infos.back()});
    }
    StageInstance vs(nullptr, nullptr);
    StageInstanceSetup setup;
    ASSERT_EQ(vs.InitFromKernel(nullptr, bindings, setup), 0);
    ASSERT_EQ(vs.constantStorageSize, 17u * 16);
    ShaderSetObject set;
    set.lastInstance = &vs;
    ShaderSetObject* sets[6] = {&set};
    builtins.rebindNeeded = 1;
    builtins.PushDirtyUniforms(UniformBindContext{}, used, sets);
    EXPECT_EQ(builtins.rebindNeeded, 0);

    TestStateSource source;
    for (int i = 0; i < 16; ++i) {
        source.modelview[i] = float(i + 1);
        source.inverseTranspose[i] = float(100 + i);
    }
    source.planes[0][0] = source.planes[1][0] = 7.0f;
    auto storage = [&](uint32_t word) { return StorageFloat(&vs, word); };
    // Plane 0 holds an older value.
    std::memcpy(vs.constantStorage + 4 * (32 + 4 * 0), &source.depthNear, 4);
    BuiltinUniformUpdater updater(&builtins, &used, UniformPushArea{}, &source);
    BuiltinDirtyState dirty;
    dirty.state = 0x2000000 | 0x40000 | 0x80000;
    dirty.firstGroup = 0x800 | 0x80000;
    for (uint32_t stage : {1u, 2u, 3u, 5u})
        EXPECT_FALSE(updater.UpdateBuiltinUniforms(stage, &dirty));
    EXPECT_EQ(vs.constantsChanged, 0);
    EXPECT_TRUE(updater.UpdateBuiltinUniforms(0, &dirty));
    EXPECT_EQ(vs.constantsChanged, 1);
    EXPECT_EQ(updater.StateBits(), kUniformInstanceConstantsBits);
    for (uint32_t w = 0; w < 16; ++w) EXPECT_EQ(storage(w), float(w + 1)) << w;
    // gl_NormalMatrix: the columns of the inverse transpose's upper left.
    EXPECT_EQ(storage(16), 100.0f);
    EXPECT_EQ(storage(16 + 4 + 2), 106.0f);
    EXPECT_EQ(storage(16 + 8 + 2), 110.0f);
    EXPECT_EQ(storage(28), 0.25f);  // the depth range followed the modelview
    EXPECT_EQ(storage(32), 7.0f);  // plane 0 is disabled: updated all the same
    EXPECT_EQ(storage(36), 7.0f);
    uint32_t normalScale = 0;
    std::memcpy(&normalScale, vs.constantStorage + 64 * 4, 4);
    EXPECT_EQ(normalScale, 0xFFFFFFFFu);  // bool from NaN
    EXPECT_EQ(dirty.firstGroup, 0u);
    EXPECT_EQ(dirty.state & 0x400000, 0u);

    // Not read by the program: nothing stored, no error.
    const float light[4] = {1, 1, 1, 1};
    EXPECT_EQ(updater.SetBuiltinVec4(155, 0, light), 0u);
    // Read, but set with the wrong shape.
    EXPECT_EQ(updater.SetBuiltinVec4(46, 0, light), 0x0502u);
    const int32_t unit = 3;
    EXPECT_EQ(updater.SetBuiltinInt(46, 0, &unit), 0x0502u);
    EXPECT_EQ(updater.SetBuiltinMatrix4(0, 0, source.modelview, 4, -1, false), 0x0501u);
    EXPECT_EQ(updater.SetBuiltinMatrix4(0, 0, source.modelview, 4, 2, false), 0x0502u);
    EXPECT_EQ(updater.SetBuiltinMatrix3(0, 0, source.modelview, 4, 1, false), 0x0502u);
}

// A stage's buffer bindings come from the context's indexed bindings: a
// uniform block at its stage slot, atomic counter buffers counted for each
// listed binding point (bound or not), and a range that no longer fits its
// buffer refused.
TEST_F(UniformUploadTest, StageBuffersComeFromTheIndexedBindings) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    GLuint buffers[2] = {};
    gl::glGenBuffers(2, buffers);
    gl::glBindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
    gl::glBufferData(GL_UNIFORM_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    gl::glBindBufferRange(GL_UNIFORM_BUFFER, 5, buffers[0], 0, 64);
    gl::glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, buffers[1]);
    gl::glBufferData(GL_ATOMIC_COUNTER_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    gl::glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 2, buffers[1]);

    UniformManager manager;
    manager.blocks[3].used = 1;
    manager.blocks[3].binding = 5;
    manager.blocks[3].SetStageSlot(4, 2);
    manager.atomicStageBindings[4] = {2, 6};
    ShaderSetObject set;
    set.uniformManager = &manager;
    StageInstance instance(context_, &set);
    instance.stage = 4;
    instance.programType = 2;

    EXPECT_EQ(BindUniformBlocks(context_, &instance), 1);
    const StageBufferBinding& view =
        IndexedBufferBindingTable::At(&context_->bufferState.uniformBuffers, 5)->hardwareView;
    EXPECT_EQ(view.kind, kStageBindingUniform);
    EXPECT_EQ(view.stage, 2);
    EXPECT_EQ(view.slot, 2u);
    EXPECT_EQ(view.builtSize, 64u);
    EXPECT_EQ(BindAtomicCounterBuffers(context_, &instance), 1);
    EXPECT_EQ(instance.atomicCounterBufferCount, 2);
    EXPECT_EQ(IndexedBufferBindingTable::At(&context_->bufferState.atomicCounterBuffers, 2)
                  ->hardwareView.stage,
              2);

    gl::glBufferData(GL_UNIFORM_BUFFER, 32, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(BindUniformBlocks(context_, &instance), 0);
    EXPECT_EQ(BindShaderStorageBuffers(context_, &instance), 1);  // no storage blocks
    EXPECT_EQ(instance.storageBufferCount, 0u);

    // A pending counter binding: nothing pending binds nothing; a range
    // that does not fit keeps the flag; one that fits clears it.
    gl::glBindBufferRange(GL_ATOMIC_COUNTER_BUFFER, 2, buffers[1], 0, 64);
    instance.atomicCounterBufferCount = -1;
    EXPECT_EQ(RebindAtomicCounterBuffersIfNeeded(context_, &instance), 1);
    EXPECT_EQ(instance.atomicCounterBufferCount, -1);
    gl::glBufferData(GL_ATOMIC_COUNTER_BUFFER, 32, nullptr, GL_STATIC_DRAW);
    instance.atomicCountersNeedBinding = 1;
    EXPECT_EQ(RebindAtomicCounterBuffersIfNeeded(context_, &instance), 0);
    EXPECT_EQ(instance.atomicCountersNeedBinding, 1);
    gl::glBufferData(GL_ATOMIC_COUNTER_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(RebindAtomicCounterBuffersIfNeeded(context_, &instance), 1);
    EXPECT_EQ(instance.atomicCountersNeedBinding, 0);
    EXPECT_EQ(instance.atomicCounterBufferCount, 2);
    instance.storageBuffersNeedBinding = 1;
    EXPECT_EQ(RebindShaderStorageBuffersIfNeeded(context_, &instance), 1);
    EXPECT_EQ(instance.storageBuffersNeedBinding, 0);
    gl::glDeleteBuffers(2, buffers);
}

}  // namespace

namespace {

// A kernel whose current variant has a subroutine table of three entries.
class SubroutineTableKernel : public LayoutKernel {
  public:
    SubroutineTableKernel() : LayoutKernel(0, -1) { header_.subroutineStorage = 3; }
    bool SelectVariant(const StageKernelEnvironment&) override { return true; }
    const CompiledKernelHeader* CurrentHeader() const override { return &header_; }

  private:
    CompiledKernelHeader header_{};
};

// Each subroutine table update makes a 64-byte buffer and binds it at the
// stage's binding-table entry 15, placed again for the next buffer.
TEST_F(UniformUploadTest, TheSubroutineTableIsBoundAtEntry15) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    SubroutineTableKernel kernel;
    StageInstance instance(context_, nullptr);
    instance.stageKernel = &kernel;
    const int32_t selected = 0;
    const std::vector<const int32_t*> uniforms = {&selected};
    instance.subroutineUniforms = &uniforms;
    const HwSurfaceRecord* slots = Hw()->shadow->buffers[kHwStageVertex];

    UpdateStageSubroutineTable(context_, &instance);
    ASSERT_NE(instance.subroutineBuffer, nullptr);
    EXPECT_EQ(instance.subroutineBuffer->size, 64u);
    EXPECT_EQ(slots[15].resource, instance.subroutineBuffer);
    EXPECT_EQ(slots[15].buffer, instance.subroutineBuffer->buffer);
    const uint32_t stamp = slots[15].wordB;
    EXPECT_NE(Hw()->shadow->bufferSlotMask[kHwStageVertex] & (1u << 15), 0u);

    UpdateStageSubroutineTable(context_, &instance);
    EXPECT_EQ(slots[15].resource, instance.subroutineBuffer);
    EXPECT_NE(slots[15].wordB, stamp);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    instance.stageKernel = nullptr;
}

}  // namespace

namespace {

constexpr uint64_t kBit52 = uint64_t{1} << 52;

// A stage instance whose program reads the default block at a binding-table
// slot, with one vec4 in its constant storage, on a simulated device with
// the context's upload ring.
class StageConstantsTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        ring_ = ContextConstantUploadRing(context_);
        ASSERT_NE(ring_, nullptr);
        set_.uniformManager = &uniforms_;
        stored_.storageKind = StageUniformInfo::kConstantStorage;
        stored_.uniformIndices = {kFirstProgramUniformIndex};
        stored_.elementCount = 1;
    }
    void TearDown() override {
        context_->constantBufferSlotMode = 0;
        HwTest::TearDown();
    }
    std::unique_ptr<StageInstance> MakeInstance(uint32_t stage, int32_t slot) {
        uniforms_.defaultBlock.stageSlots[stage] = slot;
        auto instance = std::make_unique<StageInstance>(context_, &set_);
        const StageResourceBindingList bindings = {{StageResourceBinding::kUniform, -1, &stored_}};
        StageInstanceSetup setup;
        setup.stageIndex = stage;
        EXPECT_EQ(instance->InitFromKernel(nullptr, bindings, setup), 0);
        EXPECT_EQ(instance->constantStorageSize, 16u);
        return instance;
    }
    void SetConstantsChanged(bool changed) {
        context_->stateWord &= ~(kUniformInstanceConstantsBits | (uint64_t{0x7F} << 52));
        if (changed) context_->stateWord |= kUniformInstanceConstantsBits;
    }
    // The first four words of the instance's last upload.
    const uint32_t* Uploaded(const StageInstance& instance) const {
        return static_cast<const uint32_t*>(ring_->resource->cpuPointer) +
               instance.uploadOffset / 4;
    }

    UniformManager uniforms_;
    ShaderSetObject set_;
    StageUniformInfo stored_;
    ConstantUploadRing* ring_ = nullptr;
};

// Once constants changed, the draw uploads the stage's constant storage
// and binds it at the default block's slot; with the context's
// constant-buffer slot mode the vertex or fragment stage's hardware
// constant-buffer slot is reset to none first, even when the upload then
// fails.
TEST_F(StageConstantsTest, TheDrawUploadsChangedConstantsAfterTheSlotReset) {
    HwStateShadow* shadow = Hw()->shadow;
    struct Case {
        const char* what;
        uint32_t stage;
        uint8_t mode;
        bool changed;
        int32_t vertexSlot, fragmentSlot;
    } cases[] = {
        {"slot mode clear", 0, 0, true, 7, 7},
        {"vertex stage", 0, 1, true, -1, 7},
        {"fragment stage", 4, 1, true, 7, -1},
        {"geometry stage, no hardware slot", 3, 1, true, 7, 7},
        {"constants unchanged", 4, 1, false, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StageInstance> instance = MakeInstance(c.stage, 3);
        const uint32_t values[4] = {1, 2, 3, c.stage};
        std::memcpy(instance->constantStorage, values, sizeof(values));
        shadow->constantBufferSlot[0] = shadow->constantBufferSlot[1] = 7;
        context_->constantBufferSlotMode = c.mode;
        SetConstantsChanged(c.changed);
        EXPECT_EQ(ValidateStageInstanceForDraw(context_, instance.get(), 0), 1);
        EXPECT_EQ(shadow->constantBufferSlot[0], c.vertexSlot);
        EXPECT_EQ(shadow->constantBufferSlot[1], c.fragmentSlot);
        const HwSurfaceRecord& surface = shadow->buffers[instance->programType][3];
        if (!c.changed) {
            EXPECT_EQ(instance->uploadBuffer, nullptr);
            continue;
        }
        ASSERT_EQ(instance->uploadBuffer, ring_->resource);
        EXPECT_EQ(std::memcmp(Uploaded(*instance), values, sizeof(values)), 0);
        EXPECT_EQ(surface.resource, ring_->resource);
        EXPECT_EQ(surface.delta, instance->uploadOffset);
    }

    std::unique_ptr<StageInstance> instance = MakeInstance(4, 3);
    shadow->constantBufferSlot[1] = 7;
    context_->constantBufferSlotMode = 1;
    SetConstantsChanged(true);
    ring_->mapped = 0;  // the ring's storage takes no block
    EXPECT_EQ(ValidateStageInstanceForDraw(context_, instance.get(), 0), 0);
    ring_->mapped = 1;
    EXPECT_EQ(shadow->constantBufferSlot[1], -1);
    EXPECT_EQ(instance->uploadBuffer, nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A compute instance: a pushed register sets the compute constant-dirty
// bit; its constants are uploaded and bound in the compute block at the
// default block's slot (the graphics stages' slots untouched); a failed
// upload answers 0 and keeps the constants for the next try.
TEST_F(StageConstantsTest, ComputeConstantsArePushedUploadedAndBound) {
    std::unique_ptr<StageInstance> instance = MakeInstance(5, 2);
    ASSERT_EQ(instance->programType, static_cast<uint32_t>(kHwStageCompute));
    const uint32_t value[5] = {0, 0x3F800000, 2, 3, 4};  // type code, then the vec4
    instance->constantSlots[0].value = value;
    ConstantSlot reg;
    reg.location = ContextUniformBinding(context_).regionWord[kHwStageCompute] + 8;
    reg.value = value;
    instance->constantSlots.push_back(reg);
    const UniformPushArea area = ContextUniformPushArea(context_);
    ASSERT_NE(area.words, nullptr);
    ASSERT_NE(area.dirty, nullptr);
    ASSERT_LE(reg.location + 4, area.wordCount);
    *area.dirty = 0;
    SetConstantsChanged(false);

    PushComputeConstants(context_, instance.get());
    EXPECT_EQ(*area.dirty, 0x01u);
    EXPECT_EQ(std::memcmp(area.words + reg.location, value + 1, 16), 0);
    EXPECT_EQ(instance->constantsChanged, 1);
    EXPECT_EQ(context_->stateWord & kUniformInstanceConstantsBits, kUniformInstanceConstantsBits);

    HwComputeBlock* block = Hw()->computeBlock;
    block->bufferMask = 0;
    Hw()->computeDirty = 0;
    EXPECT_EQ(ValidateConstants(context_, instance.get()), 1);
    EXPECT_EQ(instance->constantsChanged, 0);
    EXPECT_EQ(std::memcmp(Uploaded(*instance), value + 1, 16), 0);
    const HwSurfaceRecord& surface = block->buffers[2];
    EXPECT_EQ(surface.resource, ring_->resource);
    EXPECT_EQ(surface.buffer, ring_->resource->buffer);
    EXPECT_EQ(surface.delta, instance->uploadOffset);
    EXPECT_EQ(surface.wordB, ring_->generation);
    // The surface covers the instance's block, from its upload offset.
    SurfaceStateRecord blockState;
    BuildBufferSurfaceState(&blockState, ring_->resource->buffer, instance->constantStorageSize);
    EXPECT_EQ(std::memcmp(surface.state, blockState.dwords, sizeof(surface.state)), 0);
    EXPECT_EQ(block->bufferMask, 1u << 2);
    EXPECT_EQ(Hw()->computeDirty & kComputeDirtySurfaces, kComputeDirtySurfaces);
    for (int stage = 0; stage < kHwGraphicsStages; ++stage) {
        EXPECT_EQ(Hw()->shadow->buffers[stage][2].resource, nullptr) << stage;
    }

    instance->constantsChanged = 1;
    ring_->mapped = 0;
    EXPECT_EQ(ValidateConstants(context_, instance.get()), 0);
    EXPECT_EQ(UploadConstantBuffer(context_, instance.get()), kConstantUploadFailed);
    ring_->mapped = 1;
    EXPECT_EQ(instance->constantsChanged, 1);
    EXPECT_EQ(ValidateConstants(context_, instance.get()), 1);
    EXPECT_EQ(instance->constantsChanged, 0);
}

// Before a dispatch the compute slot's instance follows the dirty state:
// program state (bit 52) pushes and uploads its constants; storage and
// counter buffer changes (bits 58 and 57) bind what is pending; nothing
// dirty touches nothing.
TEST_F(StageConstantsTest, TheDispatchPreparesTheComputeSlotsInstance) {
    ASSERT_TRUE(ContextCompilesStageKernels(context_)) << "no stage kernels on this device";
    auto* state = static_cast<CurrentProgramState*>(context_->currentProgramState);
    ASSERT_NE(state, nullptr);
    const uint32_t value[5] = {0, 5, 6, 7, 8};
    struct Case {
        const char* what;
        uint64_t word;
        bool uploads;
        uint8_t storagePending, countersPending;
    } cases[] = {
        {"nothing dirty", 0, false, 1, 1},
        {"program state", kBit52, true, 0, 0},
        {"storage buffers", uint64_t{1} << 58, false, 0, 1},
        {"atomic counter buffers", uint64_t{1} << 57, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StageInstance> instance = MakeInstance(5, 4);
        instance->constantSlots[0].value = value;
        instance->storageBuffersNeedBinding = instance->atomicCountersNeedBinding = 1;
        state->stages[5] = instance.get();
        SetConstantsChanged(false);
        context_->stateWord |= c.word;
        ValidateCurrentComputeStageForDispatch(context_);
        state->stages[5] = nullptr;
        EXPECT_EQ(instance->uploadBuffer, c.uploads ? ring_->resource : nullptr);
        if (c.uploads) {
            EXPECT_EQ(std::memcmp(Uploaded(*instance), value + 1, 16), 0);
            EXPECT_EQ(Hw()->computeBlock->buffers[4].delta, instance->uploadOffset);
        }
        EXPECT_EQ(instance->storageBuffersNeedBinding, c.storagePending);
        EXPECT_EQ(instance->atomicCountersNeedBinding, c.countersPending);
    }
}

}  // namespace

namespace {

// A variant's push constants fill the stage's staging buffer at most:
// 256 components (32 units of 32 bytes) are pushed, one more is refused.
TEST(PushConstantList, VariantsPushingMoreThanTheStagingHoldsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> masks;  // component mask of each entry
        bool fits;
        uint32_t units;
    };
    const std::vector<uint8_t> full(64, 0xF);
    std::vector<uint8_t> fullAndOne = full;
    fullAndOne.push_back(0x1);
    const Case cases[] = {
        {"x, xy, xyz", {0x1, 0x3, 0x7}, true, 1},
        {"nine components", {0xF, 0xF, 0x1}, true, 2},
        {"sixty-four whole registers", full, true, 32},
        {"one component more", fullAndOne, false, 0},
        {"257 single components", std::vector<uint8_t>(257, 0x8), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> entries;
        for (size_t i = 0; i < c.masks.size(); ++i)
            entries.push_back(static_cast<uint16_t>(2 | c.masks[i] << 4 | (i & 0xFF) << 8));
        CompiledKernelHeader h;
        h.slotMap = entries.data();
        h.slotMapCount = static_cast<uint32_t>(entries.size());
        h.slotRegisterMask = 1u << 2;
        auto* kernel = StageKernel::Create(kHwStageFragment);
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(SetPushConstants(h, &kernel->program, &kernel->info), c.fits);
        EXPECT_EQ(kernel->info.pushConstantUnits, c.units);
        if (c.fits) {
            EXPECT_EQ(kernel->program.pushConstantWord, 1);
            ASSERT_EQ(kernel->program.pushConstantCount, entries.size());
            EXPECT_TRUE(
                std::equal(entries.begin(), entries.end(), kernel->program.pushConstantList));
        } else {
            EXPECT_EQ(kernel->program.pushConstantWord, 0);
        }
        StageKernel::Release(kernel, nullptr);
    }
}

}  // namespace
