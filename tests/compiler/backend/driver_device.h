// A device for the compile driver tests, reached through plain types (the
// driver classes include the emitter's headers, which the optimiser's do not
// meet in one file).
#pragma once

#include <cstdint>

class BackEndComputeProgram;
class BackEndFragmentProgram;
class BackEndProgram;
class BackEndVertexProgram;
class ILOptimizer;
struct BackendContext;
struct BackEndPassTable;
struct BackEndPlatformRecord;

namespace driver_test {

class TestDevice {
  public:
    explicit TestDevice(uint32_t family, int32_t clientMode = 0);
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    const BackendContext* Context() const;
    const BackEndPlatformRecord& Platform() const;
    // The limits record the drivers receive.
    const uint32_t* Limits() const;
    void SetCapability(uint32_t byte, uint32_t bit);
    void ClearCapability(uint32_t byte, uint32_t bit);
    // Words of the resource layout row of a program type.
    void SetRowWord(uint32_t programType, uint32_t word, uint32_t value);
    void InstallPasses(const BackEndPassTable* table);
    const BackEndPassTable* InstalledPasses() const;
    BackEndFragmentProgram* NewFragment();
    BackEndVertexProgram* NewVertex();
    BackEndComputeProgram* NewCompute();
    ILOptimizer* Optimizer() const { return optimizer; }

  private:
    ILOptimizer* optimizer = nullptr;
    BackEndPlatformRecord* platform = nullptr;
    BackEndFragmentProgram* fragments[4] = {};
    BackEndVertexProgram* vertices[4] = {};
    BackEndComputeProgram* computes[4] = {};
};

// Appends "output 0 = input 0" to the program's IL.
void AppendOutputMove(BackEndProgram* program);
// The optimiser's run over the program (as a compile entry does first).
uint32_t RunOptimizer(BackEndProgram* program);

}  // namespace driver_test
