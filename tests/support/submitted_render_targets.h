// Test-only reader of the render-target entries a submitted batch gives the
// GPU: from the batch's surface-state base address (dword 2 of its first
// state-base-address command, relocated into the batch's surface-state
// object) through the last fragment binding table to the 32-byte surface
// state each of the eight entries names, with the relocations inside it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"

struct SubmittedSurface {
    uint32_t state[8] = {};
    uint32_t target = 0;         // the object its address (dword 1) is relocated to; 0: none
    bool written = false;        // that relocation asks for a write
    bool anyRelocation = false;  // any of its 32 bytes is relocated
};

inline constexpr uint32_t kSubmittedFirstRenderTarget = 32;

namespace submitted_render_targets_detail {

inline const simk_reloc* RelocAt(const simk_batch* batch, uint32_t object, uint64_t at) {
    for (size_t i = 0; i < batch->reloc_count; ++i) {
        const simk_reloc& r = batch->relocs[i];
        if (r.object_handle == object && r.offset == at) return &r;
    }
    return nullptr;
}

inline const BatchCommand* Last(const DecodedBatch& decoded, const char* name) {
    const BatchCommand* last = nullptr;
    for (size_t n = 0; const BatchCommand* c = decoded.Find(name, n); ++n) last = c;
    return last;
}

}  // namespace submitted_render_targets_detail

// The binding-table entry count the last fragment-shader command of
// `batch` declares (0 without one).
inline uint32_t DeclaredFragmentBindingEntries(const simk_batch* batch) {
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    const BatchCommand* shader = submitted_render_targets_detail::Last(decoded, "fragment-shader");
    return shader != nullptr ? shader->Field(2, 18, 8) : 0;
}

// The eight render-target entries of the last fragment binding table of
// `batch`.
inline void ReadSubmittedRenderTargets(int fd, const simk_batch* batch,
                                       std::vector<SubmittedSurface>* out) {
    using namespace submitted_render_targets_detail;
    ASSERT_NE(batch, nullptr);
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    ASSERT_EQ(decoded.error, "");
    const BatchCommand* base = decoded.Find("state-base-address");
    ASSERT_NE(base, nullptr);
    const simk_reloc* baseReloc =
        RelocAt(batch, batch->batch_handle, batch->batch_start_offset + base->offset + 8);
    ASSERT_NE(baseReloc, nullptr);
    const uint32_t area = baseReloc->target_handle;
    const uint64_t areaStart = baseReloc->delta & ~0xFFFull;  // low bits: modify enable
    const BatchCommand* pointer = Last(decoded, "fragment-binding-table-pointer");
    ASSERT_NE(pointer, nullptr) << decoded.Summary();
    const uint32_t entries = kSubmittedFirstRenderTarget + 8;
    std::vector<uint32_t> table(entries);
    ASSERT_EQ(
        simk_bo_read(fd, area, areaStart + ((*pointer)[1] & ~0x1Fu), table.data(), 4 * entries), 0);
    out->clear();
    for (uint32_t i = 0; i < 8; ++i) {
        SubmittedSurface surface;
        const uint64_t at = areaStart + (table[kSubmittedFirstRenderTarget + i] & ~0x1Fu);
        ASSERT_EQ(simk_bo_read(fd, area, at, surface.state, 32), 0);
        if (const simk_reloc* r = RelocAt(batch, area, at + 4)) {
            surface.target = r->target_handle;
            surface.written = r->write_domain != 0;
        }
        for (size_t r = 0; r < batch->reloc_count; ++r) {
            const simk_reloc& reloc = batch->relocs[r];
            surface.anyRelocation =
                surface.anyRelocation ||
                (reloc.object_handle == area && reloc.offset >= at && reloc.offset < at + 32);
        }
        out->push_back(surface);
    }
}

// Entries of `bound` (bit i: entry i) name a 2D surface written through a
// relocation to storage of their own; every other entry names a null
// surface state (type 7) without any address.
inline void ExpectRenderTargets(const std::vector<SubmittedSurface>& entries, uint32_t bound) {
    ASSERT_EQ(entries.size(), 8u);
    std::vector<uint32_t> storage;
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("render target " + std::to_string(i));
        const SubmittedSurface& e = entries[i];
        if ((bound & (1u << i)) != 0) {
            EXPECT_EQ(e.state[0] >> 29, 1u);
            EXPECT_NE(e.target, 0u);
            EXPECT_TRUE(e.written);
            EXPECT_EQ(std::count(storage.begin(), storage.end(), e.target), 0);
            storage.push_back(e.target);
        } else {
            EXPECT_EQ(e.state[0] >> 29, 7u);
            EXPECT_FALSE(e.anyRelocation);
        }
    }
}
