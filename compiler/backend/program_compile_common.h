// Steps that the compile entries of every program type share.
#pragma once

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/device_limits.h"
#include "compiler/ilopt/il_optimizer.h"

// Holds the program's busy flag for one compile entry and clears it (after a
// full fence) on every way out. Compiles of programs that share one
// register-file set wait for each other.
class CompileClaim {
  public:
    explicit CompileClaim(BackEndProgram* program) : program_(program) {
        claimed_ = program->TryClaim();
        if (claimed_ && program->GetRegisterFileSet() != nullptr)
            lock_ = std::unique_lock<std::mutex>(program->GetRegisterFileSet()->compileLock);
    }
    ~CompileClaim() {
        if (lock_.owns_lock()) lock_.unlock();
        if (claimed_) program_->Unclaim();
    }
    CompileClaim(const CompileClaim&) = delete;
    CompileClaim& operator=(const CompileClaim&) = delete;
    bool Claimed() const { return claimed_; }

  private:
    BackEndProgram* program_;
    bool claimed_ = false;
    std::unique_lock<std::mutex> lock_;
};

// Drops the driver reference on every way out.
class DriverHolder {
  public:
    DriverHolder() = default;
    ~DriverHolder() { ReleaseCompileDriver(&driver); }
    DriverHolder(const DriverHolder&) = delete;
    DriverHolder& operator=(const DriverHolder&) = delete;
    CompileDriver* driver = nullptr;
};

// Allocates a zero-filled driver key and frees it on every way out.
template <typename Key>
class DriverKeyHolder {
  public:
    DriverKeyHolder() : key(static_cast<Key*>(calloc(1, sizeof(Key)))) {}
    ~DriverKeyHolder() { free(key); }
    DriverKeyHolder(const DriverKeyHolder&) = delete;
    DriverKeyHolder& operator=(const DriverKeyHolder&) = delete;
    Key* key;
};

// Copies the driver's whole code buffer into a fresh aligned block; false
// when the block cannot be allocated or the buffer cannot be joined.
bool CopyDriverCode(CompileDriver* driver, uint8_t** code, uint32_t* size);

// Runs the second compile of a program whose compile mode asks for one:
// compile mode 0, a second driver from create, its code appended to the
// first driver's. False when the second compile fails.
template <typename Create>
bool RunSecondCopy(BackEndProgram* program, CompileDriver* first, bool hasCompileMode,
                   Create create) {
    if (!hasCompileMode || program->GetModeRecord()->secondCopyRequest == 0) return true;
    program->SetCompileMode(0);
    DriverHolder second;
    const CompilerStatus status = create(&second.driver);
    if (!StatusSucceeded(status) || second.driver == nullptr) return false;
    // The appended code's sampler messages are the kernel's too.
    first->samplerStateCount =
        std::max(first->samplerStateCount, second.driver->GetSamplerStateCount());
    return StatusSucceeded(
        first->AppendCode(first->GetCodeBuffer(), second.driver->GetCodeBuffer()));
}

// Creates and runs the first driver, then the second copy when the compile
// mode asks for one; false when either fails.
template <typename Create>
bool RunStageDrivers(BackEndProgram* program, Create create, DriverHolder* first,
                     bool* hasCompileMode) {
    *hasCompileMode = false;
    if (!StatusSucceeded(create(&first->driver)) || first->driver == nullptr) return false;
    *hasCompileMode = program->HasCompileMode();
    return RunSecondCopy(program, first->driver, *hasCompileMode, create);
}

// What a compile entry reads of its device.
struct DeviceView {
    explicit DeviceView(const ILOptimizer* optimizer) : limits(optimizer->GetDeviceLimits()) {
        optimizer->GetPlatformRecord(&platform);
        stagePart = limits != nullptr ? limits->StagePart() : nullptr;
    }
    const DeviceLimits* limits;
    BackEndPlatformRecord platform;
    const uint32_t* stagePart;
};

// Samplers rounded up to the device's group size, counted in groups.
uint32_t SamplerGroups(const BackEndProgram* program, const DeviceLimits* limits);

// Allowed thread count minus one: the maximum, or the scratch budget's share
// clamped between minimum and maximum when the kernel uses scratch.
uint32_t ScratchLimitedThreadIndex(uint32_t minimum, uint32_t maximum, uint32_t budget,
                                   uint32_t scratch);

// The usage 20/22 masks of the output table with one shared running bit;
// found is set when any such component exists.
void OutputUsage20Or22Masks(const BackEndProgram* program, uint32_t* usage20, uint32_t* usage22,
                            bool* found);

// Core families with a binding-table block mask.
inline bool HasBlockMask(uint32_t family) {
    return family == 10 || family == 11 || family == 12 || family == kNextCoreFamily;
}

// The IL output registers below 32 that a vertex program's entry holds
// after the vertex header, one slot each by ascending register: every
// declared output, without the position (all four components of usage 1)
// when it is the highest register and `positionLast` lets the header carry
// it alone.
uint32_t VertexEntryOutputMask(const ILOutputTable* outputs, bool positionLast);

// Whether fragment input register r is interpolated into an input plane
// (two payload registers): a declared register with a component of another
// usage than the coverage, face and sample ones (21, 28, 29) or than the
// position (1, which client mode 1 interpolates too), or no component.
bool FragmentInputTakesPlane(const ILInputTable* inputs, uint32_t r, int32_t clientMode);

// Whether the program declares a point-size output (IL usage 8): the last
// stage before rasterisation then gives points the width its vertex header
// carries.
bool WritesPointSize(const ILOutputTable* outputs);

inline uint32_t OutputCount(const BackEndProgram* program) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    return set != nullptr && set->outputTable != nullptr ? set->outputTable->count : 0;
}

// The fields every stage's kernel record takes from the driver alike.
template <typename Kernel>
void FillDriverBasics(Kernel* kernel, const BackEndProgram* program, const CompileDriver* driver,
                      const DeviceLimits* limits, uint32_t coreFamily) {
    kernel->driverFlag = driver->kernelFlagByte;
    kernel->samplerGroups = SamplerGroups(program, limits);
    kernel->samplerStateCount = driver->GetSamplerStateCount();
    kernel->bindingTableSize = driver->GetBindingTableSize();
    kernel->bindingTableBlockMask =
        HasBlockMask(coreFamily) ? driver->GetBindingTableBlockMask() : 0;
    kernel->scratchSize = driver->GetScratchSize();
}

// Copies the output sections when the compile mode asked for them; false
// when a copy failed.
inline bool CopyRequestedSections(bool hasCompileMode, const CompileDriver* driver,
                                  CompiledKernelHeader* header) {
    return !hasCompileMode || driver->GetOutputSections() == nullptr ||
           StatusSucceeded(CopyOutputSections(driver->GetOutputSections(), &header->sections));
}
