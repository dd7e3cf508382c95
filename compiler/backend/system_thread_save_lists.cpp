// The architecture registers the system-thread routine saves, in save
// order: where each is staged and where its staged block goes.
#include <array>

#include "compiler/backend/system_thread_compile_driver.h"

namespace {

using SaveListRecord = SystemThreadSaveRecord;

constexpr SaveListRecord kSaveListS9[11] = {
    {0x10, 0, 0, 0, 1, 0, 4, 4096, 0}, {0x30, 0, 0, 0, 2, 0, 1, 4096, 0},
    {0x30, 1, 0, 0, 2, 1, 1, 4096, 1}, {0x70, 0, 0, 0, 1, 0, 4, 4160, 0},
    {0x80, 0, 0, 0, 2, 0, 4, 4160, 0}, {0xA0, 0, 0, 0, 3, 0, 1, 4160, 0},
    {0x90, 0, 0, 0, 4, 0, 4, 4160, 1}, {0xB0, 0, 0, 0, 1, 0, 4, 4288, 0},
    {0x20, 0, 0, 0, 2, 0, 8, 4288, 0}, {0x20, 1, 0, 7, 3, 0, 8, 4288, 0},
    {0xC0, 0, 0, 0, 4, 0, 8, 4288, 1},
};

// The flow-control entries of the scratch lists: element e staged in
// register 1 + e mod 4, a block of four written every fourth.
constexpr SaveListRecord SaveListFlowEntry(uint32_t e, uint32_t base) {
    return {0xD0, 0, e, 0, 1 + e % 4, 0, 8, base + 4 * (e / 4), e % 4 == 3 ? 1u : 0u};
}

constexpr std::array<SaveListRecord, 21> BuildSaveListS11() {
    std::array<SaveListRecord, 21> list{};
    for (uint32_t i = 0; i < 11; ++i) list[i] = kSaveListS9[i];
    list[0].channels = 8;
    for (uint32_t i = 2; i <= 9; ++i) {
        list[9 + i] = {0x20,
                       i,
                       0,
                       0,
                       1 + (i - 2) % 4,
                       0,
                       8,
                       i <= 5 ? 4416u : 4608u,
                       (i == 5 || i == 9) ? 1u : 0u};
    }
    list[19] = {0x40, 0, 0, 0, 1, 0, 1, 4736, 0};
    list[20] = {0x60, 0, 0, 8, 2, 0, 2, 4736, 1};
    return list;
}

constexpr SaveListRecord kSaveListT10Head[10] = {
    {0x10, 0, 0, 0, 1, 0, 4, 0, 0}, {0x30, 0, 0, 0, 2, 0, 1, 0, 0}, {0x30, 1, 0, 0, 3, 0, 1, 0, 0},
    {0x70, 0, 0, 0, 4, 0, 4, 0, 0}, {0x80, 0, 0, 0, 4, 4, 4, 0, 1}, {0x90, 0, 0, 0, 1, 0, 4, 4, 0},
    {0xB0, 0, 0, 0, 1, 4, 4, 4, 0}, {0x20, 0, 0, 0, 2, 0, 8, 4, 0}, {0x20, 1, 0, 7, 3, 0, 8, 4, 0},
    {0x60, 0, 0, 0, 4, 0, 2, 4, 1},
};

// The last seven flow-control records: (index, element, staging, offset
// step, write) with the offsets of the first four at base and the rest at
// base + 4.
constexpr SaveListRecord SaveListFlowTail(uint32_t i, uint32_t base) {
    constexpr uint32_t kIndex[7] = {1, 2, 3, 3, 3, 3, 4};
    constexpr uint32_t kElement[7] = {0, 0, 0, 1, 2, 3, 0};
    constexpr uint32_t kStaging[7] = {1, 2, 3, 4, 1, 2, 3};
    return {0xD0,
            kIndex[i],
            kElement[i],
            0,
            kStaging[i],
            0,
            8,
            i < 4 ? base : base + 4,
            (i == 3 || i == 6) ? 1u : 0u};
}

constexpr std::array<SaveListRecord, 49> BuildSaveListT10() {
    std::array<SaveListRecord, 49> list{};
    for (uint32_t i = 0; i < 10; ++i) list[i] = kSaveListT10Head[i];
    for (uint32_t e = 0; e < 32; ++e) list[10 + e] = SaveListFlowEntry(e, 8);
    for (uint32_t i = 0; i < 7; ++i) list[42 + i] = SaveListFlowTail(i, 40);
    return list;
}

constexpr std::array<SaveListRecord, 66> BuildSaveListT11() {
    std::array<SaveListRecord, 66> list{};
    list[0] = kSaveListT10Head[0];
    list[0].channels = 8;
    list[1] = kSaveListT10Head[1];
    list[2] = kSaveListT10Head[2];
    list[3] = {0x70, 1, 0, 0, 3, 4, 4, 0, 0};
    for (uint32_t i = 4; i <= 8; ++i) list[i] = kSaveListT10Head[i - 1];
    list[9] = kSaveListT10Head[8];
    list[10] = {0x60, 0, 0, 8, 4, 0, 2, 4, 1};
    for (uint32_t i = 2; i <= 9; ++i) {
        list[9 + i] = {0x20,
                       i,
                       0,
                       0,
                       1 + (i - 2) % 4,
                       0,
                       8,
                       8 + 4 * ((i - 2) / 4),
                       (i - 2) % 4 == 3 ? 1u : 0u};
    }
    for (uint32_t e = 0; e < 32; ++e) list[19 + e] = SaveListFlowEntry(e, 16);
    for (uint32_t i = 0; i < 7; ++i) list[51 + i] = SaveListFlowTail(i, 48);
    for (uint32_t i = 0; i < 8; ++i) {
        list[58 + i] = {0x50, i, 0, 0, 1 + i % 4, 0, 8, 56 + 4 * (i / 4), i % 4 == 3 ? 1u : 0u};
    }
    return list;
}

}  // namespace

const std::array<SystemThreadSaveRecord, 11> kSystemThreadListS9 = std::to_array(kSaveListS9);
const std::array<SystemThreadSaveRecord, 21> kSystemThreadListS11 = BuildSaveListS11();
const std::array<SystemThreadSaveRecord, 49> kSystemThreadListT10 = BuildSaveListT10();
const std::array<SystemThreadSaveRecord, 66> kSystemThreadListT11 = BuildSaveListT11();
