// What the command streamer hands the pipelines: the context, the memory
// of the batch's objects and the device. Each stage entry returns an empty
// string when it ran, else the one fault line that stops the batch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/gpu_device.h"

namespace simgpu {

struct Pipelines {
    ContextState& context;
    const AddressSpace& memory;
    const Device& device;
    BatchResult& result;  // the thread and instruction counts grow here
};

std::string Hex(uint64_t v);

// The buffer surfaces a kernel reaches through a binding table, copied out
// of memory for the EU interpreter's surface map and written back after the
// kernel ran: only the bytes that changed, within each surface's bounds, so
// that surfaces over the same memory do not undo each other's writes.
class BoundBuffers {
  public:
    // Reads the binding table at `tableOffset` from the surface-state base
    // (at most `entries` entries, as far as memory holds it) and keeps each
    // entry that names a buffer surface lying inside the batch's objects.
    void Load(const Pipelines& p, uint32_t tableOffset, uint32_t entries);
    std::map<uint32_t, std::vector<uint8_t>>& Data() { return data_; }
    // Writes back what changed. A kernel access to a binding that is no
    // loaded buffer is a fault; bytes written past a surface's end are
    // dropped.
    std::string Store(const Pipelines& p);

  private:
    struct Place {
        uint64_t address = 0;
        std::vector<uint8_t> original;
    };
    std::map<uint32_t, Place> places_;
    std::map<uint32_t, std::vector<uint8_t>> data_;
};

// Every kernel the GPU runs goes through here: the threads of one group
// (one thread for the vertex and fragment stages) run the code at GPU
// address `kernel`, interleaved at their sends, barriers waiting for the
// whole group. The thread and instruction counts grow in `result`. A fault
// line naming the stage and the address when the code lies outside the
// batch's objects or a thread stops on an error.
std::string RunKernel(const AddressSpace& memory, const char* stage, uint64_t kernel,
                      const std::vector<EuInterpreter*>& threads,
                      const std::vector<uint32_t>& masks, BatchResult* result);
// One thread's run, as RunKernel on the lists {thread} and {mask}, whose
// storage is kept for the thread's next run.
std::string RunKernel(const AddressSpace& memory, const char* stage, uint64_t kernel,
                      EuInterpreter* thread, uint32_t mask, BatchResult* result);

// Readies a thread of core family `family` as the GPU runs it: compacted
// instructions are expanded, the GPU's own decoder checks each instruction
// against the back end's reader before it runs, r0 reads 0, and the
// registers past r0 and the thread's unwritten scratch and entry bytes hold
// kPoison (the stage then writes its payload over them). Every general
// register is written, so a thread reset before it need not clear them.
void PrepareKernelThread(int32_t family, EuInterpreter* eu);

// Fills `size` bytes with kPoison, its byte b % 4 at byte b.
void FillPoison(uint8_t* bytes, size_t size);

// The binding-table entry of shared local memory.
inline constexpr uint32_t kSharedMemoryBinding = 254;

// The counts of a primitive command, direct or from the draw registers.
struct DrawCounts {
    uint32_t topology = 0;
    bool indexed = false;
    uint32_t vertices = 0, start = 0, instances = 0, startInstance = 0;
    int32_t baseVertex = 0;
};

// Draws the primitive with the 3D state the context holds: vertex fetch,
// the vertex stage, the viewport transform, assembly, rasterisation with
// the scissor and drawing rectangle, the fragment stage and its
// render-target writes.
std::string DrawPrimitive(const Pipelines& p, const DrawCounts& draw);

// Runs the groups of a compute walker (11 dwords) with the interface
// descriptor and constants the context last loaded.
std::string RunComputeWalker(const Pipelines& p, const uint32_t* walker, const uint32_t groups[3]);

}  // namespace simgpu
