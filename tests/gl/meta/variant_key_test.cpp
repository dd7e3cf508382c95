// Fragment variant keys: the map ordering against a model of its rules
// over random keys, the parts that never take part, the fast check, the
// swizzle entries and the expansion into compile options.
#include "gl/meta/variants/variant_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// The ordering's rules, written out: the head as a little-endian 64-bit
// number, then with equal heads the announced blocks in their order.
struct ModelLess {
    bool operator()(const VariantKey& a, const VariantKey& b) const {
        uint64_t ha = 0, hb = 0;
        std::memcpy(&ha, a.bytes, 8);
        std::memcpy(&hb, b.bytes, 8);
        if (ha != hb) return ha < hb;
        const uint8_t f = a.bytes[4];
        const int blocks[4][3] = {{0x80, 42, 32}, {0x10, 40, 1}, {0x40, 24, 16}, {0x20, 8, 16}};
        for (const auto& [flag, at, n] : blocks) {
            if ((f & flag) == 0) continue;
            for (int i = at; i < at + n; ++i)
                if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i];
        }
        return false;
    }
};

struct KeyLess {
    bool operator()(const VariantKey& a, const VariantKey& b) const {
        return VariantKeyOrdersBefore(a, b);
    }
};

// Keys with few values per field, so that heads and blocks often tie, and
// random bytes where nothing is compared.
VariantKey RandomKey(std::mt19937& r) {
    VariantKey k{};
    auto pick = [&](int n) { return static_cast<uint8_t>(r() % n); };
    k.bytes[0] = pick(2) ? 3 : 2;
    k.bytes[1] = pick(2);
    k.bytes[3] = pick(2) << 7;
    k.bytes[4] = static_cast<uint8_t>(pick(16) << 4);
    for (int i = 8; i < 74; ++i) k.bytes[i] = pick(3);
    for (int i = 74; i < 272; ++i) k.bytes[i] = static_cast<uint8_t>(r());
    k.bytes[41] = static_cast<uint8_t>(r());
    return k;
}

std::vector<std::vector<uint8_t>> Order(const auto& set) {
    std::vector<std::vector<uint8_t>> out;
    for (const VariantKey& k : set) out.emplace_back(k.bytes, k.bytes + 76);
    return out;
}

TEST(VariantKey, OrderingMatchesTheRulesOverRandomKeys) {
    std::mt19937 random(2024);
    std::set<VariantKey, KeyLess> keys;
    std::set<VariantKey, ModelLess> model;
    for (int i = 0; i < 3000; ++i) {
        const VariantKey k = RandomKey(random);
        EXPECT_EQ(keys.insert(k).second, model.insert(k).second) << i;
    }
    EXPECT_EQ(keys.size(), model.size());
    EXPECT_EQ(Order(keys), Order(model));
}

TEST(VariantKey, UnannouncedAndUnorderedBytesNeverTakePart) {
    VariantKey a{};
    a.bytes[0] = 3;
    a.bytes[4] = 0xF0;
    struct Case {
        uint32_t byte;
        uint8_t flagsCleared;
    } cases[] = {
        {41, 0},  {74, 0},    {76, 0},    {200, 0},   {267, 0},
        {271, 0}, {42, 0x80}, {40, 0x10}, {24, 0x40}, {8, 0x20},
    };
    for (const Case& c : cases) {
        VariantKey x = a, y = a;
        x.bytes[4] &= static_cast<uint8_t>(~c.flagsCleared);
        y.bytes[4] = x.bytes[4];
        y.bytes[c.byte] = 9;
        EXPECT_FALSE(VariantKeyOrdersBefore(x, y) || VariantKeyOrdersBefore(y, x)) << c.byte;
        EXPECT_TRUE(SameVariantKeyForSamplers(x, y, 16)) << c.byte;
    }
    // Announced, the same bytes order the keys.
    for (const uint32_t byte : {42u, 73u, 40u, 24u, 39u, 8u, 23u}) {
        VariantKey y = a;
        y.bytes[byte] = 1;
        EXPECT_TRUE(VariantKeyOrdersBefore(a, y)) << byte;
        EXPECT_FALSE(SameVariantKeyForSamplers(a, y, 16)) << byte;
    }
}

TEST(VariantKey, FastCheckComparesTheSwizzlesOfTheProgramsSamplers) {
    const int32_t swap[4] = {0x1904, 0x1903, 0x1905, 0x1906};
    VariantKey a{};
    SetSamplerSwizzleKey(&a, 0, swap);
    VariantKey b = a;
    SetSamplerSwizzleKey(&b, 5, swap);
    EXPECT_TRUE(SameVariantKeyForSamplers(a, b, 3));
    EXPECT_TRUE(SameVariantKeyForSamplers(a, b, 5));
    EXPECT_FALSE(SameVariantKeyForSamplers(a, b, 6));
    EXPECT_TRUE(VariantKeyOrdersBefore(a, b));
    // Without swizzles the sampler count does not matter.
    EXPECT_TRUE(SameVariantKeyForSamplers(VariantKey{}, VariantKey{}, 0));
}

TEST(VariantKey, SwizzleEntries) {
    const int32_t identity[4] = {0x1903, 0x1904, 0x1905, 0x1906};
    const int32_t zeroOne[4] = {0, 1, 0x1905, 0x1906};
    const VariantKey empty{};
    VariantKey k{};
    SetSamplerSwizzleKey(&k, 2, identity);
    EXPECT_EQ(std::memcmp(&k, &empty, sizeof(k)), 0);
    k.bytes[kVariantKeySwizzles + 10] = 0x77;  // stale entry, cleared by the first swizzle
    SetSamplerSwizzleKey(&k, 2, zeroOne);
    EXPECT_EQ(VariantKeyFlags(k), kVariantKeyHasSwizzles);
    EXPECT_EQ(VariantKeyHead(k), uint64_t{1} << 39);
    // red 4 (zero), green 5 (one), blue 2, alpha 3, bit 12.
    const uint32_t entry = k.bytes[kVariantKeySwizzles + 4] | k.bytes[kVariantKeySwizzles + 5] << 8;
    EXPECT_EQ(entry, 4u | 5u << 3 | 2u << 6 | 3u << 9 | 1u << 12);
    EXPECT_EQ(k.bytes[kVariantKeySwizzles + 10], 0);
    SetSamplerSwizzleKey(&k, 16, zeroOne);  // no such unit
    for (uint32_t i = 0; i < 32; ++i)
        if (i != 4 && i != 5) {
            EXPECT_EQ(k.bytes[kVariantKeySwizzles + i], 0) << i;
        }
    // The identity swizzle of a depth unit whose comparison lies in alpha
    // records an entry: selects 0-3, bits 12 and 13.
    VariantKey d{};
    SetSamplerSwizzleKey(&d, 3, identity, true);
    EXPECT_EQ(VariantKeyFlags(d), kVariantKeyHasSwizzles);
    EXPECT_EQ(d.bytes[kVariantKeySwizzles + 6] | d.bytes[kVariantKeySwizzles + 7] << 8,
              0 | 1 << 3 | 2 << 6 | 3 << 9 | 1 << 12 | 1 << 13);
}

// The compile-state block: the address modes of unit u at bytes 76 + 4u
// (S), 140 + 4u (T) and 204 + 4u (R), little-endian; announced by head bit
// 41 it orders the keys, and clearing it gives the empty key back.
TEST(VariantKey, AddressModesOrderTheKeysOnlyWhenAnnounced) {
    VariantKey a{}, b{};
    a.bytes[76 + 100] = 7;  // stale, cleared by the first write
    const uint32_t modes[3] = {3, 1, 0x01020304};
    SetSamplerAddressModeKey(&a, 5, modes);
    EXPECT_EQ(VariantKeyHead(a), uint64_t{1} << 41);
    EXPECT_TRUE(VariantKeyHasCompileState(a));
    VariantKey expected{};
    expected.bytes[5] = 0x02;
    expected.bytes[76 + 20] = 3;
    expected.bytes[140 + 20] = 1;
    const uint8_t r[4] = {4, 3, 2, 1};
    std::memcpy(expected.bytes + 204 + 20, r, 4);
    EXPECT_EQ(std::memcmp(&a, &expected, sizeof(a)), 0);
    FragmentVariantCompileOptions o;
    ExpandVariantKey(&o, a);
    EXPECT_EQ(o.common.codeA[5], 3u);
    EXPECT_EQ(o.common.codeB[5], 1u);
    EXPECT_EQ(o.common.codeC[5], 0x01020304u);
    SetSamplerAddressModeKey(&a, 16, modes);  // no such unit
    EXPECT_EQ(std::memcmp(&a, &expected, sizeof(a)), 0);

    // Announced in both, a unit's mode orders the keys; the fast check
    // compares the block whatever the sampler count.
    const uint32_t edge[3] = {2, 2, 2}, repeat[3] = {0, 2, 2};
    VariantKey x{}, y{};
    SetSamplerAddressModeKey(&x, 0, edge);
    SetSamplerAddressModeKey(&y, 0, repeat);
    EXPECT_TRUE(VariantKeyOrdersBefore(y, x));
    EXPECT_FALSE(VariantKeyOrdersBefore(x, y));
    EXPECT_FALSE(SameVariantKeyForSamplers(x, y, 0));
    SetSamplerAddressModeKey(&y, 0, edge);
    EXPECT_TRUE(SameVariantKeyForSamplers(x, y, 16));
    // Announced in one key only, the heads differ.
    EXPECT_TRUE(VariantKeyOrdersBefore(b, x));
    EXPECT_FALSE(SameVariantKeyForSamplers(b, x, 16));

    EXPECT_TRUE(ClearCompileStateKey(&x));
    EXPECT_EQ(std::memcmp(&x, &b, sizeof(x)), 0);
    EXPECT_FALSE(ClearCompileStateKey(&x));
}

void SetHead(VariantKey* k, uint64_t head) {
    for (int i = 0; i < 8; ++i) k->bytes[i] = static_cast<uint8_t>(head >> (8 * i));
}

TEST(VariantKey, ExpansionIntoCompileOptions) {
    FragmentVariantCompileOptions o;
    VariantKey k{};
    for (int i = 8; i < 272; ++i) k.bytes[i] = static_cast<uint8_t>(i);
    k.bytes[4] = 0;  // no blocks announced
    ExpandVariantKey(&o, k);
    EXPECT_EQ(o.fd, 3u);  // interpolation 0 reads as smooth
    EXPECT_EQ(o.fe, 5u);
    EXPECT_EQ(o.fg[4], 5u);  // bits 17-20 at 0 read as 5
    EXPECT_EQ(o.common.inputMask, 0xFFFFFFFFu);
    for (uint32_t m : o.common.inputComponentMasks) EXPECT_EQ(m, 15u);
    const std::vector<uint8_t> zero64(64, 0);
    EXPECT_EQ(std::memcmp(o.fp, zero64.data(), 64), 0);  // bit 37 clear
    EXPECT_EQ(o.fm, 0);
    for (int u = 0; u < 16; ++u) {
        EXPECT_EQ(o.fa[u], 0);
        EXPECT_EQ(o.common.samplerUnits[u], 0);
    }
    // The compile-state block always rides along.
    uint8_t state[192];
    std::memcpy(state, o.common.codeA, 64);
    std::memcpy(state + 64, o.common.codeB, 64);
    std::memcpy(state + 128, o.common.codeC, 64);
    EXPECT_EQ(std::memcmp(state, k.bytes + 76, 192), 0);

    // Every head field and every block announced.
    const uint64_t head = 2u | 1u << 4 | 1u << 5 | 3u << 6 | 2u << 8 | 17u << 10 | 2u << 15 |
                          7u << 17 | 1u << 21 | uint64_t{0xA5} << 22 | uint64_t{1} << 30 |
                          uint64_t{1} << 31 | uint64_t{1} << 32 | uint64_t{6} << 33 |
                          uint64_t{0xF} << 36;
    SetHead(&k, head);
    k.bytes[24] = 1;
    k.bytes[25] = 2;
    k.bytes[26] = 0;
    ExpandVariantKey(&o, k);
    EXPECT_EQ(o.fd, 2u);
    EXPECT_EQ(o.fi, 1);
    EXPECT_EQ(o.ff, 1);
    EXPECT_EQ(o.fg[0], 3u);
    EXPECT_EQ(o.fg[1], 2u);
    EXPECT_EQ(o.fg[2], 17u);
    EXPECT_EQ(o.fg[3], 2u);
    EXPECT_EQ(o.fg[4], 7u);
    EXPECT_EQ(o.fk, 1);
    EXPECT_EQ(o.fl, 0xA5);
    EXPECT_EQ(o.fm, 40);  // byte 40
    EXPECT_EQ(o.fn, 1);
    EXPECT_EQ(std::memcmp(o.fp, k.bytes + 8, 64), 0);
    EXPECT_EQ(o.fq, 1);
    EXPECT_EQ(o.fr, 6u);
    EXPECT_EQ(o.fs, 1u);
    EXPECT_EQ(o.fa[0], 1);
    EXPECT_EQ(o.fc[0], 0u);
    EXPECT_EQ(o.fa[1], 1);
    EXPECT_EQ(o.fc[1], 1u);
    EXPECT_EQ(o.fa[2], 0);
    EXPECT_EQ(o.common.samplerUnits[0], 42 | 43 << 8);
}

}  // namespace
