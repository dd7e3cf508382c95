// The IL optimiser of one device: parent of every back-end program, holder of
// the device description, and the runner of the IL steps before a compile.
#pragma once

#include <cstdint>

#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;
struct DeviceLimits;

class ILOptimizer {
  public:
    static constexpr uint32_t kProgramTypes = 6;

    ILOptimizer() = default;
    ILOptimizer(const ILOptimizer&) = delete;
    ILOptimizer& operator=(const ILOptimizer&) = delete;
    virtual ~ILOptimizer();

    // Builds the device description: copies the platform record and class
    // bytes, fills the device limits by core family and, on families 9 and
    // 10, the capability area of platforms 13 and 14. 2 for an unknown
    // family (no limits kept), 4 when out of memory.
    CompilerStatus Initialize(const PlatformRecord& platform, const uint8_t deviceClass[3],
                              int32_t clientMode);

    // Runs the IL steps on the program; 1 at once when its declarations are
    // finished. The steps here are the IL scan with validation and the
    // closing of the declarations.
    virtual CompilerStatus Run(BackEndProgram* program);
    // Every instruction after the first whose marker index is -1 takes the
    // marker index of the one before it.
    virtual void PropagateMarkers(BackEndProgram* program);

    BackendContext* GetBackendContext() { return &context; }
    const BackendContext* GetBackendContext() const { return &context; }
    DeviceLimits* GetDeviceLimits() const { return limits; }
    void GetPlatformRecord(PlatformRecord* out) const { *out = platform; }
    uint32_t CoreFamily() const { return platform.coreFamily; }
    int32_t GetClientMode() const { return clientMode; }
    // Third word minus second word plus one of the type's layout row.
    int32_t GetConstantBufferSlotCount(uint32_t programType) const {
        if (programType >= kProgramTypes) return 0;
        return static_cast<int32_t>(resourceLayout[programType][2] -
                                    resourceLayout[programType][1] + 1);
    }

    BackendContext context;
    DeviceLimits* limits = nullptr;
    // Per program type: binding-table size, first and last constant-buffer
    // slot.
    uint32_t resourceLayout[kProgramTypes][3] = {{0, 0, 15}, {0, 0, 15}, {0, 0, 15},
                                                 {0, 0, 15}, {0, 0, 15}, {0, 0, 15}};
    PlatformRecord platform;
    int32_t clientMode = 0;
};
