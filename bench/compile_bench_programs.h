// The device and the straight-line programs of the compile benchmarks, in
// plain types: the compile drivers' headers and the optimiser's do not meet
// in one file.
#pragma once

#include <cstdint>

class BackEndProgram;
class ILOptimizer;
struct BackendContext;
struct BackEndPassTable;
struct BackEndPlatformRecord;

namespace compile_bench {

enum class Stage { kVertex, kFragment, kCompute, kTessEval, kGeometry };

class Device {
  public:
    explicit Device(uint32_t family);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    BackendContext* Context() const;
    const uint32_t* Limits() const;
    const BackEndPlatformRecord& Platform() const;
    // The optimiser's run over a program (every compile entry's first step).
    void Optimize(BackEndProgram* program) const;
    // The pass table the compiles run (the built one until replaced).
    void InstallPasses(const BackEndPassTable* table) const;

    ILOptimizer* optimizer = nullptr;

  private:
    BackEndPlatformRecord* platform;
};

// n instructions of moves, adds and multiplies over 8 temporaries; vertex
// and fragment programs read two inputs and write one output, evaluation
// and geometry programs write the position (a geometry program then emits
// it), compute programs start from the local invocation id x and store the
// result's x to a storage buffer at that id.
BackEndProgram* MakeProgram(ILOptimizer* optimizer, int n, Stage stage);

}  // namespace compile_bench
