#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "sim/eu/thread_cache.h"
#include "sim/gpu/instruction_decoder.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

// The kernels this thread has run, decoded, by core family and GPU
// address. An entry whose bytes differ from memory now (the kernel was
// rewritten in place, or another one was loaded there) is dropped and the
// kernel decoded again.
std::shared_ptr<EuDecodedKernel> DecodedKernelAt(int32_t family, uint64_t address,
                                                 const uint8_t* code, uint64_t size) {
    struct Key {
        int32_t family;
        uint64_t address;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>()(k.address * 16 + static_cast<uint64_t>(k.family));
        }
    };
    // Enough for every kernel of a long test; past it the cache starts over.
    constexpr size_t kMostKernels = 4096;
    using Kernels = std::unordered_map<Key, std::shared_ptr<EuDecodedKernel>, KeyHash>;
    Kernels* cache = ThreadCache<Kernels>();
    if (cache == nullptr) return std::make_shared<EuDecodedKernel>(family);
    Kernels& kernels = *cache;
    std::shared_ptr<EuDecodedKernel>& entry = kernels[Key{family, address}];
    if (entry != nullptr && entry->Matches(code, size)) return entry;
    if (entry == nullptr && kernels.size() > kMostKernels) {
        kernels.clear();
        return kernels[Key{family, address}] = std::make_shared<EuDecodedKernel>(family);
    }
    entry = std::make_shared<EuDecodedKernel>(family);
    return entry;
}

}  // namespace

void PrepareKernelThread(int32_t family, EuInterpreter* eu) {
    ExpandCompactedInstructions(family, eu);
    CheckDecoding(family, eu);
    // r0, the thread header, reads 0 where the stage sets nothing; every
    // other register holds the poison until the payload fills it.
    // (One copy of a register file filled once, not a fill per thread.)
    static const std::array<uint8_t, sizeof EuInterpreter::State::grf> kStart = [] {
        std::array<uint8_t, sizeof EuInterpreter::State::grf> start{};
        FillPoison(start.data() + EuInterpreter::kRegisterBytes,
                   start.size() - EuInterpreter::kRegisterBytes);
        return start;
    }();
    std::memcpy(eu->state().grf, kStart.data(), kStart.size());
    eu->SetUnwrittenWord(kPoison);
}

void FillPoison(uint8_t* bytes, size_t size) {
    // The poison word's bytes, low byte first, eight times (made once); then
    // what is filled is copied after itself, doubling, each copy starting at
    // a multiple of 32 bytes, which keeps the byte order of the word at
    // every fourth byte.
    static constexpr std::array<uint8_t, 32> kPattern = [] {
        std::array<uint8_t, 32> p{};
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = static_cast<uint8_t>(kPoison >> (8 * (k % 4)));
        return p;
    }();
    size_t filled = std::min(size, kPattern.size());
    std::memcpy(bytes, kPattern.data(), filled);
    while (filled < size) {
        const size_t n = std::min(filled, size - filled);
        std::memcpy(bytes + filled, bytes, n);
        filled += n;
    }
}

std::string RunKernel(const AddressSpace& memory, const char* stage, uint64_t kernel,
                      const std::vector<EuInterpreter*>& threads,
                      const std::vector<uint32_t>& masks, BatchResult* result) {
    const auto name = [&] { return std::string(stage) + " kernel at " + Hex(kernel); };
    const uint8_t* code = memory.Resolve(kernel, 16);
    if (code == nullptr) return name() + ", outside the batch's objects";
    const uint32_t size =
        static_cast<uint32_t>(std::min<uint64_t>(memory.Extent(kernel), 1u << 30));
    if (!threads.empty()) {
        const std::shared_ptr<EuDecodedKernel> decoded =
            DecodedKernelAt(threads[0]->Family(), kernel, code, size);
        for (EuInterpreter* eu : threads) eu->SetDecodedKernel(decoded);
    }
    const bool ran = RunGroup(threads, code, size, masks);
    result->threads += threads.size();
    for (const EuInterpreter* eu : threads) result->instructions += eu->Executed();
    if (ran) return "";
    for (const EuInterpreter* eu : threads) {
        if (!eu->Error().empty()) return name() + ": " + eu->Error();
    }
    return name() + " did not run";
}

std::string RunKernel(const AddressSpace& memory, const char* stage, uint64_t kernel,
                      EuInterpreter* thread, uint32_t mask, BatchResult* result) {
    // The lists are in use from the run's start to its end; a run started
    // inside it makes lists of its own.
    struct KeptLists {
        std::vector<EuInterpreter*> threads{nullptr};
        std::vector<uint32_t> masks{0};
        bool inUse = false;
    };
    KeptLists* kept = ThreadCache<KeptLists>();
    if (kept == nullptr || kept->inUse)
        return RunKernel(memory, stage, kernel, std::vector<EuInterpreter*>{thread},
                         std::vector<uint32_t>{mask}, result);
    kept->threads[0] = thread;
    kept->masks[0] = mask;
    kept->inUse = true;
    std::string fault = RunKernel(memory, stage, kernel, kept->threads, kept->masks, result);
    kept->inUse = false;
    return fault;
}

}  // namespace simgpu
