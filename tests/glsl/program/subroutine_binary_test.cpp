// The saved form of a uniform manager's subroutine tables: a round trip
// keeps the name lookups and the references between the records, the
// selections come from the slot tables, and bad references or short input
// fail the read.
#include "OpenGL/source/core/glsl/program/subroutine_binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace subroutine_binary_test {

namespace {

constexpr int32_t kFragment = 4;

// Two subroutines of one type in the fragment stage and a two-element
// subroutine uniform array of that type, with its default selections.
void FillFragmentStage(UniformManager* manager) {
    StageSubroutineArea& area = manager->subroutineAreas[kFragment];
    auto type = std::make_unique<SubroutineTypeEntry>();
    type->name = "Shade";
    type->typeIndex = 0;
    type->firstSlot = 0;
    for (int32_t f = 0; f < 2; ++f) {
        auto function = std::make_unique<SubroutineFunctionEntry>();
        function->name = f == 0 ? "flat" : "lit";
        function->functionIndex = f;
        function->types = {0};
        function->slotTable = {static_cast<uint32_t>(10 + f), static_cast<uint32_t>(20 + f)};
        area.functionNames.Add(function->name, f, false);
        area.functions.push_back(std::move(function));
        type->AddFunction(f);
    }
    auto uniform = std::make_unique<SubroutineUniformEntry>();
    uniform->name = "shade";
    uniform->firstSlot = 1;
    uniform->elementCount = 2;
    uniform->isArray = 1;
    uniform->type = type.get();
    area.types.push_back(std::move(type));
    manager->AddSubroutineUniform(kFragment, std::move(uniform));
    UniformManager::SetDefaultSubroutineSelections(&area);
}

std::vector<uint8_t> Save(UniformManager* manager) {
    BinaryStream counter = BinaryStream::Counter();
    SerializeSubroutineTables(manager, nullptr, &counter);
    std::vector<uint8_t> bytes(counter.counted);
    BinaryStream writer = BinaryStream::Writer(bytes.data(), bytes.size());
    SerializeSubroutineTables(manager, nullptr, &writer);
    EXPECT_TRUE(writer.ok);
    EXPECT_EQ(writer.remaining, 0u);
    return bytes;
}

bool Load(const std::vector<uint8_t>& bytes, UniformManager* manager) {
    BinaryStream reader = BinaryStream::Reader(bytes.data(), bytes.size());
    SerializeSubroutineTables(manager, nullptr, &reader);
    return reader.ok && reader.remaining == 0;
}

TEST(SubroutineBinaryTest, StagesWithoutSubroutinesSaveOnlyTheirThreeCounts) {
    UniformManager empty;
    EXPECT_EQ(Save(&empty), std::vector<uint8_t>(6 * 12, 0));

    UniformManager manager;
    FillFragmentStage(&manager);
    const std::vector<uint8_t> bytes = Save(&manager);
    // The subroutine counts of the four stages before the fragment stage
    // lead, then the fragment stage's two.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(bytes[16], 2);
}

TEST(SubroutineBinaryTest, RoundTripKeepsLookupsReferencesAndSelections) {
    UniformManager saved;
    FillFragmentStage(&saved);
    // A stale selection in the saved manager: the load takes it from the
    // selected subroutine's slot table instead.
    saved.subroutineAreas[kFragment].uniforms[1]->selectedTable = 99;
    const std::vector<uint8_t> bytes = Save(&saved);

    UniformManager loaded;
    ASSERT_TRUE(Load(bytes, &loaded));
    for (const char* name : {"flat", "lit", "dark"}) {
        EXPECT_EQ(loaded.FindSubroutineFunction(kFragment, name),
                  saved.FindSubroutineFunction(kFragment, name))
            << name;
    }
    for (const char* name : {"shade", "shade[0]", "shade[1]", "other"}) {
        EXPECT_EQ(loaded.FindSubroutineUniform(kFragment, name),
                  saved.FindSubroutineUniform(kFragment, name))
            << name;
    }
    const StageSubroutineArea& area = loaded.subroutineAreas[kFragment];
    ASSERT_EQ(area.functions.size(), 2u);
    ASSERT_EQ(area.types.size(), 1u);
    EXPECT_EQ(area.types[0]->functions, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(area.types[0]->compatibleFunctions, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(area.functions[1]->slotTable, (std::vector<uint32_t>{11, 21}));
    ASSERT_EQ(area.uniforms.size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        const SubroutineUniformEntry& uniform = *area.uniforms[i];
        EXPECT_EQ(uniform.name, "shade");
        EXPECT_EQ(uniform.elementIndex, i);
        EXPECT_EQ(uniform.elementCount, 2);
        EXPECT_EQ(uniform.isArray, 1);
        EXPECT_EQ(uniform.type, area.types[0].get());
        EXPECT_EQ(uniform.selectedFunction, area.functions[0].get());
        EXPECT_EQ(uniform.selectedTable, 20);  // slot table of "flat" at slot 1
    }
    for (int32_t stage = 0; stage < 6; ++stage) {
        if (stage == kFragment) continue;
        EXPECT_TRUE(loaded.subroutineAreas[stage].functions.empty());
        EXPECT_TRUE(loaded.subroutineAreas[stage].uniforms.empty());
    }
    EXPECT_EQ(Save(&loaded).size(), bytes.size());
}

// One saved uniform named "shade": u32 type index, u32 subroutine index,
// the name (u64 length and 5 bytes), u32 first slot, u32 array size, u8
// flag, u32 element index, u32 selection.
constexpr size_t kUniformBytes = 38;
constexpr size_t kFirstSlotAt = 21;
constexpr size_t kFlagAt = 29;

TEST(SubroutineBinaryTest, ReadRefusesReferencesToNoRecordAndShortInput) {
    UniformManager saved;
    FillFragmentStage(&saved);
    const std::vector<uint8_t> bytes = Save(&saved);
    // The last uniform, followed by the compute stage's uniform count.
    const size_t last = bytes.size() - 4 - kUniformBytes;
    ASSERT_EQ(bytes[last + 8], 5);  // the name's length
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"type index of no type", last, 7},
        {"subroutine index of no subroutine", last + 4, 2},
        {"first slot outside the slot table", last + kFirstSlotAt, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        UniformManager loaded;
        EXPECT_FALSE(Load(bad, &loaded)) << c.what;
    }
    // A flag byte other than 0 or 1.
    std::vector<uint8_t> badFlag = bytes;
    badFlag[last + kFlagAt] = 2;
    UniformManager flagged;
    EXPECT_FALSE(Load(badFlag, &flagged));
    // Every shorter input fails.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
        UniformManager loaded;
        BinaryStream reader = BinaryStream::Reader(prefix.data(), prefix.size());
        SerializeSubroutineTables(&loaded, nullptr, &reader);
        EXPECT_FALSE(reader.ok) << length;
    }
}

TEST(SubroutineBinaryTest, ReadRefusesAMapValueNamingNoSubroutine) {
    UniformManager saved;
    FillFragmentStage(&saved);
    saved.subroutineAreas[kFragment].functionNames.names["ghost"] = 5;
    UniformManager loaded;
    EXPECT_FALSE(Load(Save(&saved), &loaded));
}

}  // namespace

}  // namespace subroutine_binary_test
