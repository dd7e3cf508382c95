#include "sim/gpu/fragment_stage.h"

#include <cstring>
#include <memory>

#include "sim/eu/eu_interpreter.h"
#include "sim/eu/thread_cache.h"
#include "sim/gpu/fragment_output.h"
#include "sim/gpu/fragment_payload.h"
#include "sim/gpu/stages.h"

namespace simgpu {

std::string ShadeFragments(const AddressSpace& memory, int32_t family, const FragmentState& state,
                           uint32_t width, const WindowVertex triangle[3],
                           const std::vector<std::pair<int32_t, int32_t>>& pixels,
                           BatchResult* result, const std::vector<uint32_t>* samples) {
    // The layout depends on the two commands and the width alone: the last
    // one laid out is kept per thread for the draw's next primitive.
    struct KeptLayout {
        bool valid = false;
        uint32_t windower[3] = {}, fragment[8] = {}, width = 0;
        FragmentPayloadLayout layout;
    };
    KeptLayout* kept = ThreadCache<KeptLayout>();
    FragmentPayloadLayout layout;
    if (kept != nullptr && kept->valid && kept->width == width &&
        std::memcmp(kept->windower, state.windower, sizeof kept->windower) == 0 &&
        std::memcmp(kept->fragment, state.fragment, sizeof kept->fragment) == 0) {
        layout = kept->layout;
    } else {
        const std::string fault =
            LayOutFragmentPayload(state.windower, state.fragment, width, &layout);
        if (!fault.empty()) return fault;
        if (kept != nullptr) {
            kept->valid = true;
            kept->width = width;
            std::memcpy(kept->windower, state.windower, sizeof kept->windower);
            std::memcpy(kept->fragment, state.fragment, sizeof kept->fragment);
            kept->layout = layout;
        }
    }
    // Windower dword 2 bit 31 clear with several samples asks for a
    // dispatch per sample: a pixel covers every sample when the rasterizer
    // tests its centre alone.
    const uint32_t sampleCount = state.merger != nullptr ? state.merger->Pattern().count : 1;
    const bool perSample = sampleCount > 1 && (state.windower[2] >> 31) == 0;
    const uint32_t all = sampleCount >= 32 ? ~0u : (1u << sampleCount) - 1;
    // Where a SIMD32 thread's second half finds its slots' samples is not
    // given, so a dispatch per sample runs 8 or 16 channels wide only.
    if (perSample && width == 32) return "fragment dispatch per sample of SIMD32";
    // The dispatches' list is kept per thread for the next primitive.
    std::vector<FragmentDispatch>* keptDispatches = ThreadCache<std::vector<FragmentDispatch>>();
    std::vector<FragmentDispatch> ownDispatches;
    std::vector<FragmentDispatch>& dispatches =
        keptDispatches != nullptr ? *keptDispatches : ownDispatches;
    if (perSample) {
        std::vector<uint32_t> covered(pixels.size(), all);
        for (size_t i = 0; i < pixels.size() && state.merger->PerSample(); ++i)
            covered[i] = samples != nullptr && i < samples->size() ? (*samples)[i] & all : 1u;
        dispatches = GroupSampleFragments(pixels, width, covered, sampleCount);
    } else {
        GroupFragments(pixels, width, samples, &dispatches);
    }
    const uint64_t kernel = state.instructionBase + layout.kernelOffset;
    const uint32_t room =
        (EuInterpreter::kRegisters - layout.start) * EuInterpreter::kRegisterBytes;
    if (state.startRegisters.size() > room) {
        return "fragment thread data of " + std::to_string(state.startRegisters.size()) +
               " bytes from r" + std::to_string(layout.start);
    }
    const SamplePattern centre;
    const SamplePattern& pattern = state.merger != nullptr ? state.merger->Pattern() : centre;
    // One interpreter runs the threads in turn, each started anew. It is
    // kept for the thread's next primitive (most primitives of a draw of
    // points or small triangles make one or two threads), whose threads
    // start anew as well.
    std::unique_ptr<EuInterpreter> own;
    std::unique_ptr<EuInterpreter>* keptThread = ThreadCache<std::unique_ptr<EuInterpreter>>();
    std::unique_ptr<EuInterpreter>& slot = keptThread != nullptr ? *keptThread : own;
    if (slot == nullptr || slot->Family() != family) slot = std::make_unique<EuInterpreter>(family);
    EuInterpreter& eu = *slot;
    // The triangle snapped once for every dispatch's weights and depths.
    const SnappedPlane plane(triangle);
    // The targets decoded for the draw's dispatches (this primitive's alone
    // without the draw's).
    KeptRenderTargets ownTargets;
    KeptRenderTargets& targets = state.keptTargets != nullptr ? *state.keptTargets : ownTargets;
    for (const FragmentDispatch& d : dispatches) {
        eu.ResetThread(true);
        PrepareKernelThread(family, &eu);
        eu.SetSampler(state.sampler);
        eu.SetTypedSurfaces(state.typedSurfaces);
        eu.SetFragmentThread(true);
        // Windower dword 1 bits 23-24: the kernel's computed-depth mode; a
        // kernel that computes depth sends it with its colour.
        eu.SetRenderTargetDepth(((state.windower[1] >> 23) & 3) != 0);
        // The input coverage names the samples the rasterizer covered among
        // the pattern's (all of them when it tests the pixel centre); a
        // dispatch per sample names the channel's own sample.
        FragmentDispatch inputs = d;
        if (state.merger != nullptr && !perSample) {
            for (uint32_t& covered : inputs.samples)
                covered = (state.merger->PerSample() ? covered : all) & all;
        }
        WriteFragmentPayload(layout, inputs, triangle, &eu, state.front,
                             state.merger != nullptr ? &state.merger->Pattern() : nullptr,
                             &state.nonPerspective, &plane);
        PixelInterpolator interpolator(triangle, inputs, pattern, &state.nonPerspective, &plane);
        eu.SetInterpolator(&interpolator);
        if (!state.startRegisters.empty()) {
            std::memcpy(eu.state().grf + layout.start * EuInterpreter::kRegisterBytes,
                        state.startRegisters.data(), state.startRegisters.size());
        }
        // Every channel of the thread's subspans runs, helpers included.
        const uint32_t channels = d.subspans >= 8 ? ~0u : (1u << (4 * d.subspans)) - 1;
        if (state.surfaces != nullptr) eu.Surfaces().swap(*state.surfaces);
        const std::string ran = RunKernel(memory, "fragment", kernel, &eu, channels, result);
        eu.SetInterpolator(nullptr);
        if (state.surfaces != nullptr) eu.Surfaces().swap(*state.surfaces);
        if (!ran.empty()) return ran;
        const std::string stored = StoreRenderTargetWrites(
            memory, state.surfaceBase, state.bindingTable, d, eu.RenderTargetWrites(), state.merger,
            triangle, state.front, family, state.layer, &targets, &plane);
        if (!stored.empty()) return stored;
    }
    return "";
}

}  // namespace simgpu
