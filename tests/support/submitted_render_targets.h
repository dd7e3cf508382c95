// Test-only reader of the render-target entries a submitted batch gives the
// GPU: from the batch's surface-state base address (dword 2 of its first
// state-base-address command, relocated into the batch's surface-state
// object) through the last fragment binding table to the 32-byte surface
// state each render-target entry the fragment kernel declares names, with
// the relocations inside it. Used by the tests and the probe.
#pragma once

#include <algorithm>
#include <array>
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
inline constexpr uint32_t kSubmittedRenderTargets = 8;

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

// A surface the GPU writes to storage through, or a null surface state
// without any address.
inline bool IsStorage(const SubmittedSurface& s) {
    const uint32_t type = s.state[0] >> 29;
    return (type == 1 || type == 2) && s.target != 0 && s.written;
}
inline bool IsNull(const SubmittedSurface& s) {
    return (s.state[0] >> 29) == 7 && !s.anyRelocation;
}

}  // namespace submitted_render_targets_detail

// The binding-table entry count the last fragment-shader command of
// `batch` declares (0 without one).
inline uint32_t DeclaredFragmentBindingEntries(const simk_batch* batch) {
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    const BatchCommand* shader = submitted_render_targets_detail::Last(decoded, "fragment-shader");
    return shader != nullptr ? shader->Field(2, 18, 8) : 0;
}

// The render-target entries of the last fragment binding table of `batch`
// that its fragment-shader command declares (the entries past the declared
// table are not the kernel's); false with `error` set when the batch does
// not lead to them.
inline bool ReadSubmittedRenderTargets(int fd, const simk_batch* batch,
                                       std::vector<SubmittedSurface>* out, std::string* error) {
    using namespace submitted_render_targets_detail;
    out->clear();
    const uint32_t declared = DeclaredFragmentBindingEntries(batch);
    const uint32_t targets =
        declared <= kSubmittedFirstRenderTarget
            ? 0
            : std::min(declared - kSubmittedFirstRenderTarget, kSubmittedRenderTargets);
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    const BatchCommand* base = decoded.Find("state-base-address");
    const simk_reloc* baseReloc =
        base != nullptr
            ? RelocAt(batch, batch->batch_handle, batch->batch_start_offset + base->offset + 8)
            : nullptr;
    const BatchCommand* pointer = Last(decoded, "fragment-binding-table-pointer");
    if (!decoded.error.empty()) {
        *error = decoded.error;
        return false;
    }
    if (baseReloc == nullptr || pointer == nullptr) {
        *error =
            "no relocated surface-state base or no fragment binding table: " + decoded.Summary();
        return false;
    }
    const uint32_t area = baseReloc->target_handle;
    const uint64_t areaStart = baseReloc->delta & ~0xFFFull;  // low bits: modify enable
    std::vector<uint32_t> table(kSubmittedFirstRenderTarget + targets);
    if (simk_bo_read(fd, area, areaStart + ((*pointer)[1] & ~0x1Fu), table.data(),
                     4 * table.size()) != 0) {
        *error = "the binding table lies outside the surface-state object";
        return false;
    }
    for (uint32_t i = 0; i < targets; ++i) {
        SubmittedSurface surface;
        const uint64_t at = areaStart + (table[kSubmittedFirstRenderTarget + i] & ~0x1Fu);
        if (simk_bo_read(fd, area, at, surface.state, 32) != 0) {
            *error =
                "render target " + std::to_string(i) + " lies outside the surface-state object";
            return false;
        }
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
    return true;
}

// The surface state of render target 0 (binding-table entry 32) of every
// fragment binding table `batch` points the fragment stage at, in batch
// order; false with `error` set when a table or state lies outside the
// surface-state object.
inline bool ReadFirstRenderTargetOfEachTable(int fd, const simk_batch* batch,
                                             std::vector<std::array<uint32_t, 8>>* out,
                                             std::string* error) {
    using namespace submitted_render_targets_detail;
    out->clear();
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    if (!decoded.error.empty()) {
        *error = decoded.error;
        return false;
    }
    const BatchCommand* base = decoded.Find("state-base-address");
    const simk_reloc* baseReloc =
        base != nullptr
            ? RelocAt(batch, batch->batch_handle, batch->batch_start_offset + base->offset + 8)
            : nullptr;
    if (baseReloc == nullptr) return true;
    const uint32_t area = baseReloc->target_handle;
    const uint64_t areaStart = baseReloc->delta & ~0xFFFull;
    for (size_t n = 0;
         const BatchCommand* pointer = decoded.Find("fragment-binding-table-pointer", n); ++n) {
        uint32_t entry = 0;
        std::array<uint32_t, 8> state{};
        const uint64_t table = areaStart + ((*pointer)[1] & ~0x1Fu);
        if (simk_bo_read(fd, area, table + 4 * kSubmittedFirstRenderTarget, &entry, 4) != 0 ||
            simk_bo_read(fd, area, areaStart + (entry & ~0x1Fu), state.data(), 32) != 0) {
            *error =
                "binding table " + std::to_string(n) + " lies outside the surface-state object";
            return false;
        }
        out->push_back(state);
    }
    return true;
}

// What departs from: entries of `bound` (bit i: entry i) name a 2D or 3D
// surface written through a relocation to storage of their own, every other
// entry a null surface state without any address; only the entries read
// (those the kernel declares) are looked at. Empty when all hold.
inline std::string RenderTargetMismatches(const std::vector<SubmittedSurface>& entries,
                                          uint32_t bound) {
    using namespace submitted_render_targets_detail;
    if (entries.size() > kSubmittedRenderTargets) return "more than eight entries";
    std::string out;
    std::vector<uint32_t> storage;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const SubmittedSurface& e = entries[i];
        const bool wanted = (bound & (1u << i)) != 0;
        std::string fault;
        if (wanted && !IsStorage(e)) fault = "names no written storage";
        if (wanted && IsStorage(e) &&
            std::find(storage.begin(), storage.end(), e.target) != storage.end()) {
            fault = "shares its storage with another target";
        }
        if (!wanted && !IsNull(e)) fault = "is not a null surface";
        if (wanted) storage.push_back(e.target);
        if (!fault.empty()) {
            out += "render target " + std::to_string(i) + " " + fault + " (surface type " +
                   std::to_string(e.state[0] >> 29) + "); ";
        }
    }
    return out;
}

// The entries in runs, e.g. "0 storage, 1-7 null".
inline std::string DescribeRenderTargets(const std::vector<SubmittedSurface>& entries) {
    using namespace submitted_render_targets_detail;
    const auto kind = [](const SubmittedSurface& e) {
        return IsStorage(e) ? "storage" : IsNull(e) ? "null" : "other";
    };
    std::string out;
    for (size_t i = 0; i < entries.size();) {
        size_t end = i + 1;
        while (end < entries.size() && std::string(kind(entries[end])) == kind(entries[i])) ++end;
        if (!out.empty()) out += ", ";
        out += std::to_string(i);
        if (end - i > 1) out += "-" + std::to_string(end - 1);
        out += std::string(" ") + kind(entries[i]);
        i = end;
    }
    return out;
}
