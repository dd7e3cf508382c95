// The simulated GPU groups a triangle's covered pixels into 2 x 2 subspans
// and threads: every covered pixel runs in exactly one channel, channel
// 4 s + k being pixel (x_s + (k & 1), y_s + (k >> 1)).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/gpu/fragment_dispatch.h"
#include "sim/gpu/rasterizer.h"

namespace {

using Pixels = std::vector<std::pair<int32_t, int32_t>>;

TEST(GpuFragmentDispatchTest, EveryCoveredPixelRunsInOneChannel) {
    // A triangle's pixels, over odd and even rows and columns.
    Pixels pixels;
    const simgpu::WindowVertex a{3.2f, 1.7f}, b{27.9f, 9.1f}, c{8.4f, 22.6f};
    simgpu::RasterizeTriangle(a, b, c, {0, 0, 63, 47}, {}, false, [&](const simgpu::Fragment& f) {
        pixels.push_back({f.x, f.y});
    });
    ASSERT_GT(pixels.size(), 100u);
    for (const uint32_t width : {8u, 16u}) {
        SCOPED_TRACE(width);
        std::map<std::pair<int32_t, int32_t>, int> seen;
        const std::vector<simgpu::FragmentDispatch> ds = simgpu::GroupFragments(pixels, width);
        for (size_t i = 0; i < ds.size(); ++i) {
            const simgpu::FragmentDispatch& d = ds[i];
            EXPECT_EQ(d.width, width);
            ASSERT_GE(d.subspans, 1u);
            ASSERT_LE(d.subspans, width / 4);
            if (i + 1 < ds.size()) {
                EXPECT_EQ(d.subspans, width / 4) << "only the last is short";
            }
            EXPECT_EQ(d.covered >> (4 * d.subspans), 0u);
            for (uint32_t s = 0; s < d.subspans; ++s) {
                EXPECT_EQ(d.x[s] % 2, 0);
                EXPECT_EQ(d.y[s] % 2, 0);
                EXPECT_NE((d.covered >> (4 * s)) & 15, 0u) << "no empty subspan";
                for (uint32_t k = 0; k < 4; ++k) {
                    if ((d.covered >> (4 * s + k)) & 1)
                        ++seen[{d.x[s] + int32_t(k & 1), d.y[s] + int32_t(k >> 1)}];
                }
            }
        }
        ASSERT_EQ(seen.size(), pixels.size());
        for (const auto& p : pixels) EXPECT_EQ(seen[p], 1) << p.first << ", " << p.second;
    }
}

// A lone pixel (a point's) is channel (x & 1) + 2 (y & 1) of the subspan at
// its even corner, negative coordinates included, with its samples or, with
// none given, sample 0; both groupings agree, into a new list or over one
// that held another primitive's dispatches.
TEST(GpuFragmentDispatchTest, ALonePixelIsTheChannelOfItsPlaceInItsSubspan) {
    const struct {
        int32_t x, y;
        bool withSamples;
        uint32_t samples;
        int32_t cornerX, cornerY;
        uint32_t channel, expectedSamples;
    } cases[] = {
        {4, 6, false, 0, 4, 6, 0, 1},     {5, 6, false, 0, 4, 6, 1, 1},
        {4, 7, true, 0x5, 4, 6, 2, 0x5},  {5, 7, true, 0xF, 4, 6, 3, 0xF},
        {-1, -3, true, 0x2, -2, -4, 3, 0x2}, {0, 0, true, 0, 0, 0, 0, 0},
    };
    std::vector<simgpu::FragmentDispatch> reused =
        simgpu::GroupFragments({{0, 0}, {3, 0}, {0, 3}, {9, 9}}, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const std::vector<uint32_t> samples{c.samples};
        const std::vector<uint32_t>* given = c.withSamples ? &samples : nullptr;
        simgpu::GroupFragments({{c.x, c.y}}, 8, given, &reused);
        for (const std::vector<simgpu::FragmentDispatch>& ds :
             {simgpu::GroupFragments({{c.x, c.y}}, 8, given), reused}) {
            ASSERT_EQ(ds.size(), 1u);
            EXPECT_EQ(ds[0].subspans, 1u);
            EXPECT_EQ(ds[0].x[0], c.cornerX);
            EXPECT_EQ(ds[0].y[0], c.cornerY);
            EXPECT_EQ(ds[0].covered, 1u << c.channel);
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(ds[0].samples[k], k == c.channel ? c.expectedSamples : 0u) << k;
        }
    }
}

// Two pixels of one subspan share a channel group; a pixel of the next
// subspan starts another; a third subspan starts a second SIMD8 thread.
TEST(GpuFragmentDispatchTest, SubspansFillThreadsInOrder) {
    const Pixels pixels = {{5, 2}, {4, 3}, {6, 2}, {1, 7}};
    const std::vector<simgpu::FragmentDispatch> simd8 = simgpu::GroupFragments(pixels, 8);
    ASSERT_EQ(simd8.size(), 2u);
    EXPECT_EQ(simd8[0].subspans, 2u);
    EXPECT_EQ((std::vector<int32_t>{simd8[0].x[0], simd8[0].y[0], simd8[0].x[1], simd8[0].y[1]}),
              (std::vector<int32_t>{4, 2, 6, 2}));
    // (5, 2) is channel 1, (4, 3) channel 2, (6, 2) channel 4.
    EXPECT_EQ(simd8[0].covered, 0x16u);
    EXPECT_EQ(simd8[1].subspans, 1u);
    EXPECT_EQ(simd8[1].x[0], 0);
    EXPECT_EQ(simd8[1].y[0], 6);
    EXPECT_EQ(simd8[1].covered, 0x8u);
    const std::vector<simgpu::FragmentDispatch> simd16 = simgpu::GroupFragments(pixels, 16);
    ASSERT_EQ(simd16.size(), 1u);
    EXPECT_EQ(simd16[0].subspans, 3u);
    EXPECT_EQ(simd16[0].covered, 0x816u);
}

// A thread-local object made before the grouping's kept slot table runs
// after the thread's exit destroyed it (a driver's last batch on the way
// out): the grouping then works without the table (it used freed memory)
// and gives the same dispatches.
TEST(GpuFragmentDispatchTest, PixelsGroupedOnTheThreadsWayOutNeedNoKeptTable) {
    static const Pixels pixels = {{5, 2}, {4, 3}, {6, 2}, {1, 7}, {-9, 40}, {300, -2}};
    static std::vector<uint32_t> first, last;
    const auto group = [](std::vector<uint32_t>* out) {
        for (const simgpu::FragmentDispatch& d : simgpu::GroupFragments(pixels, 8)) {
            out->push_back(d.subspans);
            out->push_back(d.covered);
            for (uint32_t k = 0; k < d.subspans; ++k) {
                out->push_back(static_cast<uint32_t>(d.x[k]));
                out->push_back(static_cast<uint32_t>(d.y[k]));
            }
        }
    };
    struct GroupedOnTheWayOut {
        void (*run)(std::vector<uint32_t>*);
        ~GroupedOnTheWayOut() { run(&last); }
    };
    std::thread([&] {
        thread_local GroupedOnTheWayOut late{+group};
        (void)&late;
        group(&first);
    }).join();
    // Five subspans in three SIMD8 dispatches.
    EXPECT_EQ(first.size(), 3u * 2 + 5u * 2);
    EXPECT_EQ(last, first);
}

// Pixels in a scattered order, negative coordinates and far-apart corners
// among them, each subspan's pixels returning after many others, and many
// corners sharing a column or a row (so that corners alike in one
// coordinate meet in the look-up): the subspans come in the order of their
// first pixel with every pixel of theirs, as a plain search over the
// subspans seen so far gives them; so too for pixels that fill their
// bounding box, visited out of order.
TEST(GpuFragmentDispatchTest, ScatteredPixelsKeepTheirSubspansFirstSeenOrder) {
    Pixels pixels;
    uint32_t state = 12345;
    for (int i = 0; i < 12000; ++i) {
        state = state * 1664525u + 1013904223u;
        const int32_t a = static_cast<int32_t>(state >> 24) % 8 - 3;
        const int32_t b = static_cast<int32_t>((state >> 4) & 0xFFF) - 2048;
        const bool column = (i & 1) == 0;
        const int32_t x = column ? a : b, y = column ? b : a;
        pixels.push_back({x * (i % 7 == 0 ? 1021 : 1), y * (i % 11 == 0 ? -4093 : 1)});
    }
    // A primitive's pixels filling their box instead: a block of 41 x 29
    // pixels across the origin (odd and negative corners), most of it,
    // visited in a scrambled order.
    Pixels block;
    for (int i = 0; i < 41 * 29; ++i) {
        state = state * 1664525u + 1013904223u;
        block.push_back({static_cast<int32_t>(state >> 8) % 41 - 17,
                         static_cast<int32_t>(state >> 20) % 29 - 9});
    }
    for (const Pixels* set : {&pixels, &block}) {
        SCOPED_TRACE(set == &block ? "block" : "scattered");
        // Each pixel once.
        std::set<std::pair<int32_t, int32_t>> once;
        Pixels unique;
        for (const auto& p : *set)
            if (once.insert(p).second) unique.push_back(p);
        struct Expected {
            int32_t x, y;
            uint32_t mask;
        };
        std::vector<Expected> want;
        for (const auto& [x, y] : unique) {
            const int32_t cx = x & ~1, cy = y & ~1;
            size_t at = 0;
            while (at < want.size() && (want[at].x != cx || want[at].y != cy)) ++at;
            if (at == want.size()) want.push_back({cx, cy, 0});
            want[at].mask |= 1u << ((x & 1) | (y & 1) << 1);
        }
        const std::vector<simgpu::FragmentDispatch> ds = simgpu::GroupFragments(unique, 16);
        std::vector<Expected> got;
        for (const simgpu::FragmentDispatch& d : ds)
            for (uint32_t s = 0; s < d.subspans; ++s)
                got.push_back({d.x[s], d.y[s], (d.covered >> (4 * s)) & 15});
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].x, want[i].x) << "subspan " << i;
            EXPECT_EQ(got[i].y, want[i].y) << "subspan " << i;
            EXPECT_EQ(got[i].mask, want[i].mask) << "subspan " << i;
        }
    }
}

// A dispatch per sample: each thread shades one subspan at width / 4
// consecutive samples, a slot a sample; a channel is covered when its
// pixel covers the slot's sample, which is its only sample then; samples
// no pixel of the subspan covers make no thread, and slots past the last
// sample stay empty.
TEST(GpuFragmentDispatchTest, ADispatchPerSampleGivesEachSlotOneSample) {
    // Subspan (4, 2): pixel (5, 2) covers samples 0 and 3, (4, 3) sample
    // 1; subspan (0, 6): pixel (1, 7) samples 0-3.
    const Pixels pixels = {{5, 2}, {4, 3}, {1, 7}};
    const std::vector<uint32_t> samples = {0x9, 0x2, 0xF};
    struct Want {
        int32_t x, y;
        int32_t sample[4];
        uint32_t covered;
    };
    struct Case {
        uint32_t width, count;
        std::vector<Want> want;
    };
    const Case cases[] = {
        {8,
         4,
         {{4, 2, {0, 1, -1, -1}, 0x42},  // (5, 2) at sample 0, (4, 3) at sample 1
          {4, 2, {2, 3, -1, -1}, 0x20},  // (5, 2) at sample 3
          {0, 6, {0, 1, -1, -1}, 0x88},
          {0, 6, {2, 3, -1, -1}, 0x88}}},
        {16, 4, {{4, 2, {0, 1, 2, 3}, 0x2042}, {0, 6, {0, 1, 2, 3}, 0x8888}}},
        {16, 2, {{4, 2, {0, 1, -1, -1}, 0x42}, {0, 6, {0, 1, -1, -1}, 0x88}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("SIMD" + std::to_string(c.width) + ", " + std::to_string(c.count) +
                     " samples");
        const std::vector<simgpu::FragmentDispatch> ds =
            simgpu::GroupSampleFragments(pixels, c.width, samples, c.count);
        ASSERT_EQ(ds.size(), c.want.size());
        for (size_t i = 0; i < ds.size(); ++i) {
            SCOPED_TRACE("thread " + std::to_string(i));
            const simgpu::FragmentDispatch& d = ds[i];
            const Want& w = c.want[i];
            EXPECT_EQ(d.covered, w.covered);
            for (uint32_t s = 0; s < 4; ++s) {
                EXPECT_EQ(d.sample[s], w.sample[s]) << "slot " << s;
                if (w.sample[s] < 0) continue;
                EXPECT_EQ(d.x[s], w.x);
                EXPECT_EQ(d.y[s], w.y);
                for (uint32_t k = 0; k < 4; ++k) {
                    const bool on = ((w.covered >> (4 * s + k)) & 1) != 0;
                    EXPECT_EQ(d.samples[4 * s + k], on ? 1u << w.sample[s] : 0u);
                }
            }
        }
    }
}

}  // namespace
