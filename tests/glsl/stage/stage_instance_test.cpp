// Stage instances without a device: the constant slots and their index
// entries, the sampler entries, the buffer kinds flagged for binding, the
// constant storage, constant pushes and the subroutine selections.
#include "OpenGL/source/core/glsl/stage/stage_instance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

StageUniformInfo Uniform(std::vector<uint32_t> indices, uint32_t elements, uint32_t perLocation,
                         uint32_t storageKind = StageUniformInfo::kPushConstants) {
    StageUniformInfo info;
    info.uniformIndices = std::move(indices);
    info.elementCount = elements;
    info.elementsPerLocation = perLocation;
    info.storageKind = storageKind;
    return info;
}

StageInstance Instance() {
    return StageInstance(nullptr, nullptr);
}

TEST(StageInstanceTest, ConstantSlotsTakeRegistersAndIndexEntries) {
    // An array of 3 with one index per element, a sampler array of 4 (a
    // slot each, no register), then a vec4 that takes the next register.
    const StageUniformInfo array = Uniform({1261, 1262, 1263}, 3, 1);
    StageUniformInfo samplers = Uniform({1264}, 4, 4);
    const StageUniformInfo next = Uniform({1265}, 1, 1);
    const StageUniformInfo builtin = Uniform({1260}, 2, 2);
    const StageResourceBindingList bindings = {
        {StageResourceBinding::kUniform, -1, &array},
        {StageResourceBinding::kSamplerUniform, -1, &samplers},
        {StageResourceBinding::kUniform, -1, &next},
        {StageResourceBinding::kUniform, -1, &builtin},
    };
    StageInstance instance(nullptr, nullptr);
    StageInstanceSetup setup;
    setup.stageIndex = 4;  // fragment
    setup.pushRegionWord = 64;
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, setup), 0);
    EXPECT_EQ(instance.programType, 2u);
    ASSERT_EQ(instance.constantSlots.size(), 10u);
    EXPECT_EQ(instance.programSlotIndex, (std::vector<int32_t>{0, 1, 2, 3, 7}));
    const struct {
        uint32_t uniform, element;
        size_t slot;
        uint32_t reg;
    } kCases[] = {
        {1261, 0, 0, 0}, {1262, 0, 1, 1}, {1263, 0, 2, 2}, {1264, 0, 3, 3},
        {1264, 3, 6, 3}, {1265, 0, 7, 3}, {1260, 1, 9, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uniform);
        const ConstantSlot* slot = instance.FindConstantSlot(c.uniform, c.element);
        ASSERT_EQ(slot, &instance.constantSlots[c.slot]);
        EXPECT_EQ(slot->state, ConstantSlot::kRegister);
        EXPECT_EQ(slot->slot, c.reg);
        EXPECT_EQ(slot->location, 64 + 4 * c.reg);
        EXPECT_EQ(slot->dirtyBit, 0x40u);
    }
    // The built-in range keeps its own index: 1260 is entry 1260 of it.
    ASSERT_EQ(instance.builtinSlotIndex.size(), 1261u);
    EXPECT_EQ(instance.builtinSlotIndex[1260], 8);
    EXPECT_EQ(instance.builtinSlotIndex[0], -1);
    // Indices without a slot, and elements past the last slot, find none.
    EXPECT_EQ(instance.FindConstantSlot(1266, 0), nullptr);
    EXPECT_EQ(instance.FindConstantSlot(5, 0), nullptr);
    EXPECT_EQ(instance.FindConstantSlot(1260, 2), nullptr);
    EXPECT_EQ(Instance().FindConstantSlot(1261, 0), nullptr);
    EXPECT_EQ(Instance().FindConstantSlot(1260, 0), nullptr);
    // Nothing in the storage state: no constant storage.
    EXPECT_EQ(instance.constantStorageSize, 0u);
    EXPECT_EQ(instance.constantStorage, nullptr);
}

TEST(StageInstanceTest, BlocksBuffersAndStorageSlots) {
    const StageUniformInfo defaultBlock = Uniform({1261}, 1, 1, StageUniformInfo::kConstantStorage);
    const StageUniformInfo otherBlock = Uniform({1262}, 1, 1);
    const StageUniformInfo stored = Uniform({1263}, 2, 1, StageUniformInfo::kConstantStorage);
    StageUniformInfo storageBuffer;
    storageBuffer.storageKind = 5;
    const StageUniformInfo counters;
    struct Case {
        const char* name;
        StageResourceBindingList bindings;
        uint8_t blocks, atomics, storage;
        size_t slots;
    };
    const Case kCases[] = {
        {"default-slot block",
         {{StageResourceBinding::kBlockUniform, 2, &defaultBlock}},
         0,
         0,
         0,
         1},
        {"other-slot block", {{StageResourceBinding::kBlockUniform, 3, &otherBlock}}, 1, 0, 0, 0},
        {"storage buffer",
         {{StageResourceBinding::kBufferResource, -1, &storageBuffer}},
         0,
         0,
         1,
         0},
        {"atomic counters", {{StageResourceBinding::kBufferResource, -1, &counters}}, 0, 1, 0, 0},
        {"other kinds",
         {{5, -1, &defaultBlock}, {StageResourceBinding::kUniform, -1, nullptr}},
         0,
         0,
         0,
         0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StageInstance instance(nullptr, nullptr);
        StageInstanceSetup setup;
        setup.defaultBlockSlot = 2;
        ASSERT_EQ(instance.InitFromKernel(nullptr, c.bindings, setup), 0);
        EXPECT_EQ(instance.blocksNeedBinding, c.blocks);
        EXPECT_EQ(instance.atomicCountersNeedBinding, c.atomics);
        EXPECT_EQ(instance.storageBuffersNeedBinding, c.storage);
        EXPECT_EQ(instance.constantSlots.size(), c.slots);
    }

    // Storage-state slots take 16 bytes each of a 64-byte aligned storage.
    StageInstance instance(nullptr, nullptr);
    const StageResourceBindingList bindings = {
        {StageResourceBinding::kUniform, -1, &stored},
        {StageResourceBinding::kUniform, -1, &otherBlock},
    };
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, StageInstanceSetup{}), 0);
    EXPECT_EQ(instance.constantStorageSize, 32u);
    ASSERT_NE(instance.constantStorage, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(instance.constantStorage) % 64, 0u);
    EXPECT_EQ(instance.constantSlots[0].location,
              reinterpret_cast<uintptr_t>(instance.constantStorage));
    EXPECT_EQ(instance.constantSlots[1].location,
              reinterpret_cast<uintptr_t>(instance.constantStorage + 16));
    EXPECT_EQ(instance.constantSlots[1].dirtyBit, 0u);
    // The register-state uniform after them takes register 0 (vertex).
    EXPECT_EQ(instance.constantSlots[2].slot, 0u);
    EXPECT_EQ(instance.constantSlots[2].dirtyBit, 0x04u);
}

TEST(StageInstanceTest, SamplerEntriesByProgramUniformIndex) {
    StageUniformInfo info = Uniform({1263}, 2, 2);
    info.bindingSlots = {5, 6};
    info.target = 3;
    info.altTarget = 7;
    info.flags[0] = 1;  // binding entry
    info.flags[1] = 0;  // alternate surface
    info.flags[2] = 1;  // carried
    info.hasHiddenUniforms = 1;
    info.hiddenUniforms = {{305, 401}, {306}};
    info.swizzle[0] = 0x1906;  // GL_ALPHA
    StageInstance instance(nullptr, nullptr);
    const StageResourceBindingList bindings = {{StageResourceBinding::kSamplerUniform, -1, &info}};
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, StageInstanceSetup{}), 0);
    EXPECT_EQ(instance.samplerEntryEnd, 4u);
    EXPECT_EQ(instance.samplerEntries.capacity, 32u);
    EXPECT_EQ(instance.samplerEntries.At(0), nullptr);
    const SamplerEntry* second = instance.samplerEntries.At(3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bindingSlot, 6u);
    EXPECT_EQ(second->target, 3u);
    EXPECT_EQ(second->altTarget, 7);
    EXPECT_EQ(second->storesBindingEntry, 1);
    EXPECT_EQ(second->alternateSurface, 0);
    EXPECT_EQ(second->carriedFlag, 1);
    EXPECT_EQ(second->hasHiddenUniforms, 1);
    EXPECT_EQ(second->hiddenUniforms, std::vector<int32_t>{306});
    EXPECT_EQ(second->swizzle[0], 0x1906);
    EXPECT_EQ(second->swizzle[3], 0x1906);
    EXPECT_EQ(instance.samplerEntries.At(2)->hiddenUniforms, (std::vector<int32_t>{305, 401}));

    // Uniform index 1261 is entry 0; without a listed program index the
    // sampler has no table position and gets no entries.
    for (const std::vector<uint32_t>& indices :
         {std::vector<uint32_t>{1261}, std::vector<uint32_t>{}, std::vector<uint32_t>{300}}) {
        StageInstance other(nullptr, nullptr);
        StageUniformInfo plain = Uniform(indices, 1, 1);
        other.AddSamplerEntries(plain);
        EXPECT_EQ(other.samplerEntryEnd, indices == std::vector<uint32_t>{1261} ? 1u : 0u);
    }
}

TEST(StageInstanceTest, PushConstantsScatterAndStore) {
    const StageUniformInfo registers = Uniform({1261}, 3, 3);
    const StageUniformInfo stored = Uniform({1262}, 1, 1, StageUniformInfo::kConstantStorage);
    StageInstance instance(nullptr, nullptr);
    const StageResourceBindingList bindings = {
        {StageResourceBinding::kUniform, -1, &registers},
        {StageResourceBinding::kUniform, -1, &stored},
    };
    StageInstanceSetup setup;
    setup.stageIndex = 3;  // geometry
    setup.pushRegionWord = 8;
    ASSERT_EQ(instance.InitFromKernel(nullptr, bindings, setup), 0);
    // Value slots: the type code, then the vec4.
    const uint32_t whole[5] = {1, 10, 11, 12, 13};
    const uint32_t split[5] = {1, 20, 21, 22, 23};
    const uint32_t never[5] = {5, 30, 31, 32, 33};
    const uint32_t storage[5] = {1, 40, 41, 42, 43};
    std::vector<ConstantSlot>& slots = instance.constantSlots;
    slots[0].value = whole;
    slots[1].value = split;
    slots[1].wholeVec4 = 0;
    slots[1].componentIndex[0] = 2;
    slots[1].componentIndex[2] = 3;
    slots[1].componentIndex[3] = 99;  // outside the area: skipped
    slots[2].value = never;
    slots[3].value = storage;
    uint32_t area[32] = {};
    EXPECT_EQ(instance.PushConstants(area, 32), 0x20u);
    EXPECT_EQ(area[8], 10u);
    EXPECT_EQ(area[11], 13u);
    EXPECT_EQ(area[2], 20u);
    EXPECT_EQ(area[3], 22u);
    EXPECT_EQ(area[16], 0u);  // type code 5 is never copied
    EXPECT_EQ(instance.constantsChanged, 1);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(instance.constantStorage)[3], 43u);

    // Only storage written: no register dirty bit.
    StageInstance storedOnly(nullptr, nullptr);
    const StageResourceBindingList one = {{StageResourceBinding::kUniform, -1, &stored}};
    ASSERT_EQ(storedOnly.InitFromKernel(nullptr, one, setup), 0);
    storedOnly.constantSlots[0].value = storage;
    EXPECT_EQ(storedOnly.PushConstants(area, 32), 0u);
    EXPECT_EQ(storedOnly.constantsChanged, 1);
}

TEST(StageInstanceTest, SubroutineSelectionsAreBoundedByTheTable) {
    StageInstance instance(nullptr, nullptr);
    uint32_t selections[kMaxSubroutineSelections];
    uint32_t count = 7;
    EXPECT_TRUE(instance.GatherSubroutineSelections(selections, &count));
    EXPECT_EQ(count, 0u);
    const int32_t values[3] = {4, 0, 9};
    std::vector<const int32_t*> records = {&values[0], &values[1], &values[2]};
    instance.subroutineUniforms = &records;
    EXPECT_TRUE(instance.GatherSubroutineSelections(selections, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(selections[0], 4u);
    EXPECT_EQ(selections[2], 9u);
    // More records than the selections array holds are refused.
    std::vector<const int32_t*> many(kMaxSubroutineSelections + 1, &values[0]);
    instance.subroutineUniforms = &many;
    EXPECT_FALSE(instance.GatherSubroutineSelections(selections, &count));
    many.pop_back();
    EXPECT_TRUE(instance.GatherSubroutineSelections(selections, &count));
    EXPECT_EQ(count, kMaxSubroutineSelections);
}

TEST(StageInstanceTest, ImageDescriptorFormatsAndProgramTypes) {
    const uint32_t kFormats[][2] = {{46, 131},  {62, 207},  {69, 269}, {94, 203},
                                    {114, 265}, {120, 323}, {0, 215},  {510, 215}};
    for (const auto& f : kFormats) EXPECT_EQ(ImageDescriptorSurfaceFormat(f[0]), f[1]) << f[0];
    const uint32_t kTypes[] = {0, 3, 4, 1, 2, 5, 6};
    for (uint32_t stage = 0; stage < 7; ++stage)
        EXPECT_EQ(ProgramTypeOfStage(stage), kTypes[stage]);
    // Without a compiled variant nothing is bound.
    EXPECT_EQ(Instance().BindImageDescriptors(), 0);
}

}  // namespace
