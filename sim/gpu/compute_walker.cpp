// The compute walker: every group of the dispatch runs its threads on the
// EU interpreter, serially group after group, with the interface
// descriptor and the constant data the context last loaded.
//
// Walker: dword 2 bits 8-13 threads per group - 1, bits 30-31 the SIMD
// width (0 = 8, 1 = 16, 2 = 32); dword 10 the last thread's execution mask.
// Interface descriptor: dword 0 the kernel offset from the instruction
// base (bits 6-31), dword 2 bits 5-31 the sampler states from the
// dynamic-state base (bits 2-4, their count, only ask for a prefetch: a
// message reads the state it names), dword 3 bits 5-31 the binding table
// from the surface-state base, dword 4 bits 16-31 the registers of each thread's own
// payload, dword 5 bits 0-9 the threads per group, byte 22 bits 0-4 the
// shared local memory in 4 KiB units.
//
// Thread payload from register 1: on family 9 thread t reads bytes
// [t B, (t + 1) B) of the constant data (B = 32 x the payload registers).
// Later families also read the data common to all threads (what precedes
// the threads' blocks): families 10 and 11 ahead of their own block,
// family 12 after it, its own block taking one register at least.
// Register 0 carries the group id in dwords 1, 6 and 7.
#include <algorithm>
#include <cstring>
#include <memory>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/sampler.h"
#include "sim/gpu/stages.h"
#include "sim/gpu/typed_surfaces.h"

namespace simgpu {

namespace {

constexpr uint32_t kBindingTableEntries = 256;

}  // namespace

std::string RunComputeWalker(const Pipelines& p, const uint32_t* walker, const uint32_t groups[3]) {
    ContextState& c = p.context;
    const uint32_t threads = ((walker[2] >> 8) & 0x3F) + 1;
    const uint32_t widthCode = walker[2] >> 30;
    if (widthCode > 2) return "compute walker with SIMD width code 3";
    const uint32_t width = 8u << widthCode;
    const uint32_t fullMask = width == 32 ? ~0u : (1u << width) - 1;
    const uint32_t lastMask = walker[10] & fullMask;
    const uint32_t* d = c.descriptor;
    if ((d[5] & 0x3FF) != threads) {
        return "compute walker of " + std::to_string(threads) +
               " threads per group, its descriptor " + std::to_string(d[5] & 0x3FF);
    }
    if (p.device.family < 9 || p.device.family > 12) {
        return "compute dispatch on a device of core family " + std::to_string(p.device.family);
    }
    const uint64_t block = 32 * uint64_t{d[4] >> 16};
    const std::vector<uint8_t>& data = c.computeConstants;
    const bool everyThread = p.device.family == 9;
    if (data.size() < threads * block || data.size() % 32 != 0) {
        return "compute constant data of " + std::to_string(data.size()) + " bytes for " +
               std::to_string(threads) + " threads of " + std::to_string(block) + " bytes";
    }
    const uint64_t common = everyThread ? 0 : data.size() - threads * block;
    const bool ownFirst = p.device.family == 12;
    const uint64_t own = ownFirst ? std::max<uint64_t>(block, 32) : block;
    if (32 + common + own > EuInterpreter::kRegisters * EuInterpreter::kRegisterBytes) {
        return "compute thread payload of " + std::to_string(common + block) + " bytes";
    }
    const uint64_t kernel = c.bases[4] + (d[0] & ~0x3Fu);
    const uint64_t shared = uint64_t{d[5] >> 16 & 0x1F} * 4096;

    BoundBuffers buffers;
    buffers.Load(p, d[3], kBindingTableEntries);
    TypedSurfaces images(p.memory, p.device.family, c.bases[1], d[3]);
    // Sampler messages read textures through the same binding table.
    TextureSampler sampler(p.memory, p.device.family, c.bases[1], true, d[3], c.bases[2], true,
                           d[2]);
    std::vector<uint32_t> masks(threads, fullMask);
    masks.back() = lastMask;
    // The interpreters of a group's threads run every group in turn, each
    // thread started anew.
    std::vector<std::unique_ptr<EuInterpreter>> owned;
    for (uint32_t z = 0; z < groups[2]; ++z)
        for (uint32_t y = 0; y < groups[1]; ++y)
            for (uint32_t x = 0; x < groups[0]; ++x) {
                const bool reused = !owned.empty();
                std::vector<EuInterpreter*> group;
                for (uint32_t t = 0; t < threads; ++t) {
                    if (!reused) owned.push_back(std::make_unique<EuInterpreter>(p.device.family));
                    EuInterpreter& eu = *owned[t];
                    if (reused) eu.ResetThread(true);
                    PrepareKernelThread(p.device.family, &eu);
                    eu.SetTypedSurfaces(&images);
                    eu.SetSampler(&sampler);
                    eu.Write<uint32_t>(0, 1, x);
                    eu.Write<uint32_t>(0, 6, y);
                    eu.Write<uint32_t>(0, 7, z);
                    uint8_t* at = eu.state().grf + 32;
                    // No constant data at all is an empty (null) block.
                    if (block != 0) {
                        const uint8_t* mine = data.data() + common + t * block;
                        std::memcpy(at + (ownFirst ? 0 : common), mine, block);
                    }
                    if (common != 0) std::memcpy(at + (ownFirst ? own : 0), data.data(), common);
                    group.push_back(&eu);
                }
                std::map<uint32_t, std::vector<uint8_t>>& surfaces = group[0]->Surfaces();
                surfaces.swap(buffers.Data());
                // Shared local memory starts each group holding the poison.
                if (shared != 0) {
                    std::vector<uint8_t>& local = surfaces[kSharedMemoryBinding];
                    local.resize(shared);
                    FillPoison(local.data(), local.size());
                }
                const std::string fault =
                    RunKernel(p.memory, "compute", kernel, group, masks, &p.result);
                if (shared != 0) surfaces.erase(kSharedMemoryBinding);
                surfaces.swap(buffers.Data());
                if (!fault.empty()) return fault;
            }
    return buffers.Store(p);
}

}  // namespace simgpu
