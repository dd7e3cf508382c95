// The passes' small tables: the symbol-to-register hash table across its
// growth, the sorted-array map and set, and the in-place list across its
// move to the heap.
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/backend/in_place_list.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"
#include "OpenGL/source/core/glsl/backend/sorted_vector_map.h"

namespace {

TEST(SymbolRegisterMap, KeepsEveryIdAcrossGrowth) {
    SymbolRegisterMap map;
    // Far more ids than the first slots hold, negative ones and ids that
    // share their low bits among them.
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < 600; ++k) ids.push_back(k % 3 == 0 ? -k : k * 1024);
    for (size_t i = 0; i < ids.size(); ++i) map.Set(ids[i], 0x30000000u + static_cast<uint32_t>(i));
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(map.Find(ids[i]), 0x30000000u + static_cast<uint32_t>(i)) << ids[i];
    EXPECT_EQ(map.Find(7), 0u);
    EXPECT_EQ(map.Find(-1), 0u);
    map.Set(1024, 5);  // a second registration replaces the number
    EXPECT_EQ(map.Find(1024), 5u);
    EXPECT_EQ(map.Find(2048), 0x30000002u);
}

TEST(SortedVectorMap, KeyOrderAndErasingWhileWalking) {
    SortedVectorMap<CandidateKey, int> map;
    for (const CandidateKey& k : {CandidateKey{9, 0}, CandidateKey{3, 1}, CandidateKey{3, 0},
                                  CandidateKey{7, 2}, CandidateKey{1, 5}})
        map[k] = k.symbolId * 10 + k.depth;
    map[{3, 1}] += 100;  // an existing key keeps its entry
    EXPECT_EQ(map.size(), 5u);
    std::vector<std::pair<int32_t, int32_t>> order;
    for (const auto& [key, value] : map) order.push_back({key.symbolId, key.depth});
    EXPECT_EQ(order,
              (std::vector<std::pair<int32_t, int32_t>>{{1, 5}, {3, 0}, {3, 1}, {7, 2}, {9, 0}}));
    // Dropping entries on the way, as the allocate pass prunes candidates.
    for (auto it = map.begin(); it != map.end();) it = it->first.depth != 0 ? map.erase(it) : ++it;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find({3, 0})->second, 30);
    EXPECT_EQ(map.count({3, 1}), 0u);
    EXPECT_EQ(map.erase({9, 0}), 1u);
    EXPECT_EQ(map.erase({9, 0}), 0u);

    SortedVectorSet<int32_t> set;
    for (int32_t id : {5, -2, 5, 8, -2, 0}) set.insert(id);
    EXPECT_EQ(std::vector<int32_t>(set.begin(), set.end()), (std::vector<int32_t>{-2, 0, 5, 8}));
    EXPECT_EQ(set.count(8), 1u);
    EXPECT_EQ(set.count(6), 0u);
}

TEST(InPlaceList, KeepsItsValuesWhenItMovesToTheHeap) {
    InPlaceList<int, 4> list;
    for (int k = 0; k < 11; ++k) list.push_back(k * k);
    ASSERT_EQ(list.size(), 11u);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(list[k], k * k);
    const std::span<const int> view = list;
    EXPECT_EQ(view.size(), 11u);
    EXPECT_EQ(view.back(), 100);

    // Sized at once, in place and beyond; new entries start at zero.
    InPlaceList<int, 4> sized(3);
    sized[0] = 7;
    sized.resize(9);
    ASSERT_EQ(sized.size(), 9u);
    EXPECT_EQ(sized[0], 7);
    for (size_t i = 1; i < 9; ++i) EXPECT_EQ(sized[i], 0);
}

}  // namespace
