// The back-end program of the compute stage: work-group size, system-value
// inputs, group-shared storage and its layout, the compile entry and the
// per-thread payload buffer.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_program.h"

struct BackendContext;

struct ComputeStageProperties {
    uint8_t flag0 = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    uint8_t sizeDeclared = 0;
    // Component masks of the inputs with usages 47, 43, 45, 46 and 44.
    uint32_t usage47Mask = 0;
    uint32_t usage43Mask = 0;
    uint32_t usage45Mask = 0;
    uint32_t usage46Mask = 0;
    uint32_t usage44Mask = 0;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t sizeZ = 0;
    ILResourceTable* type20Table = nullptr;
    ILResourceTable* type21Table = nullptr;
    uint32_t type20Size = 0;
    uint32_t type21Size = 0;
    ILIndexRange* type26Set = nullptr;
    ILIndexRange* auxiliarySet = nullptr;
    // Non-zero: the kernel reads one driver-supplied constant block.
    uint32_t constantSlotWord = 0;
    // The work-group size comes from the device (client mode 3).
    uint8_t sizeFromDevice = 0;
    // Local-ID components used (bit 0 x, bit 1 y, bit 2 z; either word), the
    // local-index word, the dispatch word (client mode 2) and the shared size.
    uint32_t localIdMasks[2] = {0, 0};
    uint32_t localIndexWord = 0;
    uint32_t dispatchWord = 0;
    uint32_t sharedSize = 0;
    // Non-zero: the prologue may load the IR 8 value (with the key's flag).
    uint32_t opcode8StageFlag = 0;
    // The three compute tables (null until declared).
    ILResourceTable* tableA = nullptr;
    ILResourceTable* tableB = nullptr;
    ILResourceTable* tableC = nullptr;
};

struct ComputeDriverKey {
    uint64_t zero;
    uint8_t flags;
};

class BackEndComputeProgram : public BackEndProgram {
  public:
    BackEndComputeProgram(ILOptimizer* parent, int32_t ilLevel)
        : BackEndProgram(parent, ilLevel, kProgramCompute) {}
    explicit BackEndComputeProgram(BackEndComputeProgram& source)
        : BackEndProgram(source),
          stage_(source.stage_),
          instanceParameter_(source.instanceParameter_) {}
    ~BackEndComputeProgram() override;

    void DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) override;
    ILResourceTable* GetRegisterType20Table() const override {
        return stage_ ? stage_->type20Table : nullptr;
    }
    ILIndexRange* GetRegisterType26Set() const override {
        return stage_ ? stage_->type26Set : nullptr;
    }
    ILResourceTable* GetRegisterType21Table() const override {
        return stage_ ? stage_->type21Table : nullptr;
    }
    BackEndProgram* Clone() override;
    CompilerStatus Initialize() override;
    CompilerStatus PostScanCheck() override;
    CompilerStatus ScanILInstruction(const ILInstruction& instruction) override;
    CompilerStatus FinalizeInfoTables() override;
    bool CheckRegisterType26(uint32_t index, uint32_t, const void*) override {
        return stage_ != nullptr && stage_->type26Set != nullptr &&
               stage_->type26Set->Contains(index);
    }
    virtual ILIndexRange* GetAuxIndexRange() const {
        return stage_ ? stage_->auxiliarySet : nullptr;
    }

    void SetWorkGroupSize(uint32_t x, uint32_t y, uint32_t z);
    void DeclareGroupStorage(uint32_t reg, uint32_t size, uint32_t alignment);
    void AddType26Register(uint32_t reg) {
        if (stage_ != nullptr && stage_->type26Set != nullptr) stage_->type26Set->Add(reg);
    }
    int32_t GetInstanceParameter() const { return instanceParameter_; }
    void SetInstanceParameter(int32_t value) { instanceParameter_ = value; }
    ComputeStageProperties* GetStageProperties() const { return stage_; }
    ILResourceTable* GetComputeTableA() const { return stage_ ? stage_->tableA : nullptr; }
    ILResourceTable* GetComputeTableB() const { return stage_ ? stage_->tableB : nullptr; }
    ILResourceTable* GetComputeTableC() const { return stage_ ? stage_->tableC : nullptr; }

    // 1 compiled, 2 failed, 8 busy.
    CompilerStatus Compile(int32_t compileFlag, const void* unused, const uint8_t* compileKey,
                           ComputeCompiledKernel** out);

  private:
    ComputeStageProperties* stage_ = nullptr;
    int32_t instanceParameter_ = 4;
};

CompilerStatus CreateBackEndComputeProgram(ILOptimizer* parent, int32_t ilLevel,
                                           BackEndComputeProgram** out);
CompilerStatus CloneBackEndComputeProgram(BackEndComputeProgram* source,
                                          BackEndComputeProgram** out);
void ReleaseBackEndComputeProgram(BackEndComputeProgram** holder);

// What the payload buffer builder needs of a compile.
struct ComputePayloadShape {
    uint32_t coreFamily;
    int32_t clientMode;
    bool packed;        // capability byte 32 bit 5
    bool headerFirst;   // capability byte 44 bit 6
    uint32_t simdMode;  // 0, 1, 2 for 8, 16, 32 lanes
    uint32_t threads;   // per work group
    uint32_t walkDimension;
    uint32_t sizeX, sizeY, sizeZ;
    uint32_t constantBlockSize;  // bytes
    bool wantX, wantY, wantZ, wantIndex;
};

// The payload shape of a compile of the stage on the device: the
// device's id packing and header order, the stage's size and wanted ids,
// the kernel's lane mode (0, 1, 2 for 8, 16, 32), threads per group, walk
// dimension and constant block size in bytes.
ComputePayloadShape MakeComputePayloadShape(const BackendContext* context, uint32_t coreFamily,
                                            int32_t clientMode, const ComputeStageProperties& stage,
                                            uint32_t simdMode, uint32_t threads,
                                            uint32_t walkDimension, uint32_t constantBlockSize);

// Fills buffer (size bytes) with the per-thread local identifiers; never
// writes beyond size.
void BuildComputePayload(const ComputePayloadShape& shape, uint8_t* buffer, uint32_t size);
