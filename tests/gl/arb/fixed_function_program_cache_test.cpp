// The generated-program caches against a model: a std::list of keys, least
// recently used first, with the capacity's eviction.
#include "gl/arb/fixed_function/fixed_function_program_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>

namespace {

template <typename Cache>
void RunAgainstModel(uint32_t capacity, uint32_t seed) {
    using Key = typename Cache::Key;
    Cache cache;
    cache.capacity = capacity;
    std::list<uint32_t> model;  // key ids, least recent first
    std::map<uint32_t, ArbProgram*> programs;
    std::mt19937 random(seed);
    const auto keyOf = [](uint32_t id) {
        Key key{};
        // Keys that differ only in their last word are different entries.
        key.words[sizeof(key.words) / 4 - 1] = id;
        return key;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t id = random() % (capacity + capacity / 2 + 2);
        const auto inModel = std::find(model.begin(), model.end(), id);
        if (random() % 2 == 0) {
            ArbProgram* found = cache.Find(keyOf(id));
            if (inModel == model.end()) {
                ASSERT_EQ(found, nullptr);
            } else {
                ASSERT_EQ(found, programs[id]);
                model.splice(model.end(), model, inModel);
            }
        } else {
            auto* program = new ArbVertexProgram(0, nullptr);
            const bool inserted = cache.Insert(nullptr, keyOf(id), program);
            // A present key refuses the insert and leaves its entry in place.
            ASSERT_EQ(inserted, inModel == model.end());
            if (!inserted) {
                delete program;
                continue;
            }
            model.push_back(id);
            programs[id] = program;
            if (model.size() > capacity) {
                programs.erase(model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(cache.Size(), model.size());
    }
    // Every kept key finds its program.
    for (uint32_t id : model) ASSERT_EQ(cache.Find(keyOf(id)), programs[id]);
}

TEST(FixedFunctionProgramCache, AgreesWithAListModel) {
    RunAgainstModel<FixedFunctionVertexProgramCache>(4, 1);
    RunAgainstModel<FixedFunctionVertexProgramCache>(256, 2);
    RunAgainstModel<TextureEnvironmentProgramCache>(3, 3);
    RunAgainstModel<TextureEnvironmentProgramCache>(1024, 4);
}

TEST(FixedFunctionProgramCache, AHitOnTheOldestEntryMovesItToTheBack) {
    FixedFunctionVertexProgramCache cache;
    cache.capacity = 256;
    using Key = FixedFunctionVertexProgramCache::Key;
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(cache.Insert(nullptr, Key{{i}}, new ArbVertexProgram(0, nullptr)));
    }
    ASSERT_NE(cache.Find(Key{{0}}), nullptr);
    ASSERT_TRUE(cache.Insert(nullptr, Key{{256}}, new ArbVertexProgram(0, nullptr)));
    EXPECT_NE(cache.Find(Key{{0}}), nullptr);
    EXPECT_EQ(cache.Find(Key{{1}}), nullptr);  // the entry after it went
    EXPECT_EQ(cache.Size(), 256u);
    EXPECT_FALSE(cache.Insert(nullptr, Key{{2}}, nullptr));
    // The whole-key fold over 57 words.
    uint32_t words[57] = {};
    words[0] = 1;
    words[56] = 3;
    uint32_t h = 1;
    for (int i = 1; i < 57; ++i) h = words[i] ^ (h << 1);
    EXPECT_EQ(HashTextureEnvironmentKey(words), h);
}

}  // namespace
