// Object namespaces: name ranges, direct and hashed slots, labels, release.
#include "gl/core/object_namespace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gl/core/object_kinds.h"
#include "os/allocation.h"

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

Ranges RangesOf(const ObjectNamespace* ns) {
    Ranges out;
    for (NameRange* r = ns->ranges; r != nullptr; r = r->next) out.emplace_back(r->first, r->end);
    return out;
}

char* OwnedText(const char* text) {
    auto* copy = static_cast<char*>(AllocateMemory(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

// Runs every case with the default direct size and with none at all: the
// hashed map must behave the same.
class ObjectNamespaceTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    static void SetUpTestSuite() { ManageObjectKinds(1); }
    static void TearDownTestSuite() { ManageObjectKinds(0); }
    void SetUp() override {
        ns_ = ObjectNamespace::Create(&DisplayListNamespaceKind(), GetParam());
    }
    void TearDown() override { ObjectNamespace::Release(ns_, nullptr); }
    ObjectNamespace* ns_ = nullptr;
};

TEST_P(ObjectNamespaceTest, GeneratesLowestGapFirstAndMergesRanges) {
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 3), 1u);
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 2), 4u);
    EXPECT_EQ(RangesOf(ns_), (Ranges{{1, 6}}));
    ObjectNamespace::DeleteNames(ns_, nullptr, 2, 1);
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 1), 2u);
    ObjectNamespace::DeleteNames(ns_, nullptr, 2, 1);
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 2), 6u);  // [1,2) + [3,6): the gap is too small
    EXPECT_EQ(RangesOf(ns_), (Ranges{{1, 2}, {3, 8}}));
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 1), 2u);
    EXPECT_EQ(RangesOf(ns_), (Ranges{{1, 8}}));
    EXPECT_FALSE(ObjectNamespace::IsGenerated(ns_, 0));
}

TEST_P(ObjectNamespaceTest, DeleteCutsRangesAndIgnoresNamesNeverGenerated) {
    struct Case {
        uint32_t first, count;
        Ranges after;
    } cases[] = {
        {3, 2, {{1, 3}, {5, 6}}},  // split in the middle
        {1, 2, {{3, 6}}},          // covers the beginning
        {4, 10, {{1, 4}}},         // reaches past the end
        {0, 100, {}},              // covers everything and names never generated
        {7, 3, {{1, 6}}},          // outside: nothing happens
    };
    for (const Case& c : cases) {
        ObjectNamespace::DeleteNames(ns_, nullptr, 0, 100);
        ASSERT_EQ(ObjectNamespace::GenNames(ns_, 5), 1u);
        ObjectNamespace::DeleteNames(ns_, nullptr, c.first, c.count);
        EXPECT_EQ(RangesOf(ns_), c.after) << c.first << "+" << c.count;
    }
}

TEST_P(ObjectNamespaceTest, RangesReachingTheTopNameDoNotWrap) {
    EXPECT_TRUE(ObjectNamespace::ReserveName(ns_, 0xFFFFFFFFu));
    EXPECT_TRUE(ObjectNamespace::IsGenerated(ns_, 0xFFFFFFFFu));
    EXPECT_FALSE(ObjectNamespace::IsGenerated(ns_, 0));
    EXPECT_FALSE(ObjectNamespace::ReserveName(ns_, 0xFFFFFFFFu));
    EXPECT_TRUE(ObjectNamespace::ReserveName(ns_, 0xFFFFFFFEu));
    EXPECT_EQ(RangesOf(ns_), (Ranges{{0xFFFFFFFEu, uint64_t{1} << 32}}));
    // A run that would pass the largest name fails; a small one still fits.
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 0xFFFFFFFEu), 0u);
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 2), 1u);
    ObjectNamespace::DeleteNames(ns_, nullptr, 0xFFFFFFF0u, 0x10);
    EXPECT_EQ(RangesOf(ns_), (Ranges{{1, 3}}));
    ASSERT_TRUE(ObjectNamespace::ReserveName(ns_, 0xFFFFFFFFu));
    ObjectNamespace::DeleteNames(ns_, nullptr, 0xFFFFFFFFu, 1);
    EXPECT_EQ(RangesOf(ns_), (Ranges{{1, 3}}));
}

TEST_P(ObjectNamespaceTest, ReserveKeepsTheListSortedAndMerged) {
    for (uint32_t name : {10u, 5u, 7u, 6u, 11u, 9u, 8u}) {
        EXPECT_TRUE(ObjectNamespace::ReserveName(ns_, name)) << name;
    }
    EXPECT_EQ(RangesOf(ns_), (Ranges{{5, 12}}));
    EXPECT_FALSE(ObjectNamespace::ReserveName(ns_, 8));
}

TEST_P(ObjectNamespaceTest, BindingAnUngeneratedLargeNameCreatesItsObject) {
    ASSERT_TRUE(ObjectNamespace::InsertNew(ns_, nullptr, GetDisplayListKind(), 2000));
    auto* list = static_cast<DisplayListObject*>(ObjectNamespace::Lookup(ns_, 2000));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, 2000u);
    EXPECT_EQ(list->references, 1);
    EXPECT_TRUE(ObjectNamespace::IsGenerated(ns_, 2000));
    EXPECT_FALSE(ObjectNamespace::InsertNew(ns_, nullptr, GetDisplayListKind(), 2000));
    EXPECT_EQ(ObjectNamespace::GenNames(ns_, 1), 1u);
    ASSERT_TRUE(ObjectNamespace::InsertNew(ns_, nullptr, GetDisplayListKind(), 1));
    EXPECT_NE(ObjectNamespace::Lookup(ns_, 1), nullptr);
    ObjectNamespace::DeleteNames(ns_, nullptr, 1, 1);
    EXPECT_EQ(ObjectNamespace::Lookup(ns_, 1), nullptr);
    // The objects still held are released with the namespace (ASan checks).
}

TEST_P(ObjectNamespaceTest, KindThatMakesNothingLeavesNoTrace) {
    EXPECT_FALSE(ObjectNamespace::InsertNew(ns_, nullptr, GetPipelineKind(), 3000));
    EXPECT_TRUE(ns_->objects.empty());
    EXPECT_FALSE(ObjectNamespace::IsGenerated(ns_, 3000));
}

TEST_P(ObjectNamespaceTest, PendingLabelsFollowTheirNames) {
    EXPECT_FALSE(ObjectNamespace::SetLabel(ns_, 4, nullptr));
    EXPECT_EQ(ObjectNamespace::GetLabel(ns_, 4), nullptr);
    EXPECT_STREQ(ObjectNamespace::GetLabel(ns_, 0), "");
    ASSERT_EQ(ObjectNamespace::GenNames(ns_, 4), 1u);
    ASSERT_TRUE(ObjectNamespace::SetLabel(ns_, 4, OwnedText("four")));
    EXPECT_STREQ(ObjectNamespace::GetLabel(ns_, 4), "four");
    ObjectNamespace::DeleteNames(ns_, nullptr, 4, 1);
    EXPECT_EQ(ObjectNamespace::GetLabel(ns_, 4), nullptr);
}

INSTANTIATE_TEST_SUITE_P(DirectSizes, ObjectNamespaceTest, ::testing::Values(1000u, 0u));

TEST(ObjectNamespaceKinds, LabelSetBeforeTheFirstBindMovesToTheObject) {
    ManageObjectKinds(1);
    ObjectNamespace* ns = ObjectNamespace::Create(&TransformFeedbackNamespaceKind(), 16);
    ASSERT_NE(ns, nullptr);
    ASSERT_EQ(ObjectNamespace::GenNames(ns, 1), 1u);
    ASSERT_TRUE(ObjectNamespace::SetLabel(ns, 1, OwnedText("capture")));
    ASSERT_TRUE(ObjectNamespace::InsertNew(ns, nullptr, GetTransformFeedbackKind(), 1));
    EXPECT_TRUE(ns->labels.empty());
    EXPECT_STREQ(ObjectNamespace::GetLabel(ns, 1), "capture");
    ObjectNamespace::Share(ns);
    ObjectNamespace::Release(ns, nullptr);
    EXPECT_EQ(ns->shareCount, 1);
    ObjectNamespace::Release(ns, nullptr);
    ManageObjectKinds(0);
}

TEST(ObjectNamespaceKinds, ShaderDescriptorsCarryTheirTypes) {
    ManageObjectKinds(1);
    const std::pair<ObjectKindDescriptor*, GLenum> kinds[] = {
        {GetVertexShaderKind(), 0x8B31},         {GetFragmentShaderKind(), 0x8B30},
        {GetGeometryShaderKind(), 0x8DD9},       {GetTessControlShaderKind(), 0x8E88},
        {GetTessEvaluationShaderKind(), 0x8E87}, {GetComputeShaderKind(), 0x91B9},
        {GetTextureKindDescriptor(), 0}};
    for (const auto& [kind, type] : kinds) EXPECT_EQ(ShaderKindType(kind), type);
    ManageObjectKinds(0);
    EXPECT_EQ(ShaderKindType(GetVertexShaderKind()), 0u);
}

}  // namespace
