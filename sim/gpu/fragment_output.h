// The render-target writes of a fragment thread stored as pixels: each
// write names a binding-table entry, whose surface state is the target;
// channel 4 s + k of the write is pixel (x_s + (k & 1), y_s + (k >> 1)) of
// the dispatch's subspan s, stored when it is covered and the write enables
// it (helper channels store nothing). Each pixel goes through the output
// merger's tests once, with the first write that enables it, and every
// write of a pixel that passed is merged into its target. With the
// merger's multisample state each sample the pixel writes (its covered
// samples under the sample mask) is tested at its own depth, and a
// multisampled target (DW4 bits 0-2 set, bits 3-5 the sample-count code)
// takes the colour in each sample that passed: sample s of array slice l
// is slice l x the sample count + s of its surface. A write's own source
// depth takes the place of the triangle's, its output mask narrows the
// samples written (not a single sample's), its stencil value replaces the
// stencil reference, and a dual-source write blends with its second
// colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/fragment_dispatch.h"
#include "sim/gpu/gpu_device.h"
#include "sim/gpu/output_merger.h"

namespace simgpu {

// The targets a draw's writes named, decoded from their surface states
// and kept for its later dispatches: a write whose binding-table entry and
// surface state hold the same words, drawn into the same layer, takes its
// decoded target and the stores prepared for it again (the entry and the
// state are still read, and checked, for every write). One lives as long
// as the draw state of one draw: the merger's state and the batch's
// objects.
class KeptRenderTargets {
  public:
    KeptRenderTargets();
    ~KeptRenderTargets();
    struct Target;
    std::vector<Target>& Targets() { return targets_; }
    // Forgets every target, keeping the storage.
    void Clear();

  private:
    std::vector<Target> targets_;
};

// `surfaceBase` is the surface-state base, `tableOffset` the fragment
// binding table's offset from it; the pixels' depths come from the
// window triangle, `front` says which face it shows (without a merger the
// colours are stored as they stand, without a triangle at depth 0). A write to a null
// surface stores nothing. A fault line for an empty entry, a surface state
// outside the batch's objects, or a pixel the target's format, the merger
// or memory cannot take. A target whose state names a mip level (DW5
// 3-0) or a first array element or slice (DW4 28-18) is that level's or
// slice's view of the surface, placed by the level layout rules of
// `family`'s core. The primitive's render-target array index `layer`
// counts on from that element when it lies within the view extent (DW4
// 17-7, the elements a layered target spans past its first); a larger one
// draws into the first element, as GL ignores the layer of a target
// without layers. `plane`, when given, is the triangle snapped.
std::string StoreRenderTargetWrites(const AddressSpace& memory, uint64_t surfaceBase,
                                    uint32_t tableOffset, const FragmentDispatch& dispatch,
                                    const std::vector<EuInterpreter::RenderTargetWrite>& writes,
                                    OutputMerger* merger = nullptr,
                                    const WindowVertex* triangle = nullptr, bool front = true,
                                    int32_t family = 9, uint32_t layer = 0,
                                    KeptRenderTargets* kept = nullptr,
                                    const SnappedPlane* plane = nullptr);

}  // namespace simgpu
