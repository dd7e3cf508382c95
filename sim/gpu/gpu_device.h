// The simulated GPU: executes a batch the simulated kernel accepted, command
// by command, against the memory of the batch's object list. Test
// infrastructure, never part of the driver: command layouts are read here
// as the hardware defines them, not through any driver header.
//
// What it does not model stops the batch with one fault line; the caller
// records it. Nothing here makes a call that the simulated kernel
// interposes (no file, descriptor or ioctl use): it runs under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace simgpu {

// One object of the batch's list, mapped for the GPU.
struct MemoryObject {
    uint32_t handle = 0;
    uint64_t address = 0;  // GPU address
    uint64_t size = 0;
    uint8_t* bytes = nullptr;
    uint32_t tiling = 0;  // as registered with the kernel: 0 none, 1 X, 2 Y
    uint32_t stride = 0;  // the row pitch registered with a tiling, else 0
};

// The GPU's view of memory: only the listed objects exist. An access is
// valid only when it lies wholly inside one of them.
class AddressSpace {
  public:
    explicit AddressSpace(std::vector<MemoryObject> objects);
    // Null when [address, address + length) is not inside one listed object.
    uint8_t* Resolve(uint64_t address, uint64_t length) const;
    // The bytes from address to the end of its object (0 when unlisted).
    uint64_t Extent(uint64_t address) const;
    bool Read(uint64_t address, void* dst, uint64_t length) const;
    bool Write(uint64_t address, const void* src, uint64_t length) const;
    // The listed object holding address, or null.
    const MemoryObject* Find(uint64_t address) const;

  private:
    uint8_t* Locate(uint64_t address, uint64_t* extent) const;
    std::vector<MemoryObject> objects_;  // sorted by address
};

// The last object an access found, kept for the next accesses: a stage
// that reads and writes one surface value at a time (each sample's depth or
// stencil, each pixel's control value) does not look each one up among the
// batch's objects again. Resolve answers as AddressSpace::Resolve does.
class KeptObject {
  public:
    uint8_t* Resolve(const AddressSpace& memory, uint64_t address, uint64_t length);

  private:
    const AddressSpace* memory_ = nullptr;
    uint64_t address_ = 0, size_ = 0;
    uint8_t* bytes_ = nullptr;
};

// Per hardware context register file: 32-bit registers by byte offset;
// 64-bit registers are two consecutive ones, low dword first.
class RegisterFile {
  public:
    uint32_t Get(uint32_t offset) const;
    void Set(uint32_t offset, uint32_t value);
    uint64_t Get64(uint32_t offset) const;
    void Set64(uint32_t offset, uint64_t value);

  private:
    std::unordered_map<uint32_t, uint32_t> values_;
};

inline constexpr uint32_t kTimestampRegister = 0x2358;
inline constexpr uint32_t kPredicateSource0 = 0x2400;
inline constexpr uint32_t kPredicateSource1 = 0x2408;
inline constexpr uint32_t kPredicateResult = 0x2418;

// Logical state that lasts across the batches of one hardware context.
struct ContextState {
    RegisterFile registers;
    uint32_t pipeline = 0;  // 0 3D, 2 compute (pipeline select)
    // State base addresses (general, surface state, dynamic, indirect
    // object, instruction) and the upper bounds, as last modified.
    uint64_t bases[5] = {};
    uint32_t bounds[4] = {};
    // The last image of every state command, by its header's high 16 bits.
    std::unordered_map<uint32_t, std::vector<uint32_t>> commands;
    uint64_t samplesPassed = 0;   // depth-test pass count of the context
    uint32_t descriptor[8] = {};  // the interface descriptor last loaded
    // The compute constant data of the last constant load, as it was read.
    std::vector<uint8_t> computeConstants;
    // The auxiliary state of fast-cleared colour surfaces, by the surface's
    // GPU address: per pixel in row order, whether the pixel is cleared and
    // not yet resolved. Such pixels hold kFastClearPoison until the resolve.
    std::unordered_map<uint64_t, std::vector<bool>> fastCleared;
    // The last stream-output buffer command of each buffer 0-3.
    struct StreamOutputBuffer {
        bool present = false;
        uint32_t command[4] = {};
    } streamOutputBuffers[4];
};

// What the GPU leaves, in every four bytes, where nothing defined a value
// that a kernel or a read must not rely on: a thread's registers past r0
// that its payload does not fill, its scratch and its group's shared local
// memory before they are written, the slots of a vertex's return-buffer
// entry that its kernel did not write, a fast-cleared pixel until its
// resolve. As a float it is a NaN, as an integer a large positive one, so
// a read of it shows in the pixels.
inline constexpr uint32_t kPoison = 0x7FBADBAD;
inline constexpr uint32_t kFastClearPoison = kPoison;

// Where a batch stopped and why.
struct BatchResult {
    bool ended = false;         // reached its batch-end command
    std::string fault;          // empty when it ended; else one line naming the cause
    uint64_t faultOffset = 0;   // byte offset of the command in the batch
    uint32_t commands = 0;      // commands executed
    uint64_t threads = 0;       // EU threads run
    uint64_t instructions = 0;  // EU instructions those threads executed
};

struct Batch {
    const uint8_t* bytes = nullptr;  // the batch after relocation
    uint64_t length = 0;
    uint64_t address = 0;  // GPU address of bytes[0]
};

// The GPU clock: the one the kernel's timestamp register read answers from.
using Clock = std::function<uint64_t()>;

// The device the batch runs on.
struct Device {
    int32_t family = 0;  // core family of the EUs (9-12); 0 runs no kernel
    Clock clock;
    // The fragment dispatch width when the fragment-shader command enables
    // several: 0 lets the GPU choose (SIMD16 for a triangle of 16 pixels or
    // more), 8 or 16 forces that width where it is enabled.
    uint32_t fragmentWidth = 0;
    // Clear: the stream-output stage writes nothing and counts nothing.
    bool streamOutput = true;
};

BatchResult ExecuteBatch(ContextState& context, const AddressSpace& memory, const Batch& batch,
                         const Device& device);

}  // namespace simgpu
