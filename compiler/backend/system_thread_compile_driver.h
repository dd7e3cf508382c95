// The system-thread routine: a hand-encoded native program that saves the
// registers of the thread it runs in, waits on the notification register,
// restores them and returns. Built once per context, instruction by
// instruction through a plain native code emitter; from core family 10 on it
// is joined from sections (a save-area routine, and a scratch save and
// restore pair selected by two control-register bits).
#pragma once

#include <array>
#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/driver_views.h"

class NativeCodeEmitter;
class NativeInstructionWriter;

// One architecture register the routine saves and restores: staged into
// general register `staging` (plus the list's base) at `stagingElement`,
// written with the staged block to `offset` (bytes in the save-area lists,
// registers before adding 128 in the scratch lists) when `write` is set.
struct SystemThreadSaveRecord {
    uint32_t regClass;
    uint32_t index;
    uint32_t element;
    uint32_t type;
    uint32_t staging;
    uint32_t stagingElement;
    uint32_t channels;
    uint32_t offset;
    uint32_t write;
};

// The four lists: the save-area lists of families 9 and 10 (S9) and of
// families 11 and later with the save area (S11), the scratch lists of
// family 10 (T10) and families 11 and later (T11).
extern const std::array<SystemThreadSaveRecord, 11> kSystemThreadListS9;
extern const std::array<SystemThreadSaveRecord, 21> kSystemThreadListS11;
extern const std::array<SystemThreadSaveRecord, 49> kSystemThreadListT10;
extern const std::array<SystemThreadSaveRecord, 66> kSystemThreadListT11;

// Mode flags of the driver.
inline constexpr uint32_t kSystemThreadModeSaveArea = 0x1;
inline constexpr uint32_t kSystemThreadModeSections = 0x2;

class SystemThreadCompileDriver : public CompileDriver {
  public:
    ~SystemThreadCompileDriver() override;

    virtual uint32_t GetThreadSaveSize() { return threadSaveSize; }
    virtual uint32_t GetExtraAreaSize() { return extraAreaSize; }
    // gr.e = the thread's slot number times size / 16 (the slot's offset in
    // 16-byte units).
    virtual CompilerStatus EmitThreadSlotOffset(uint32_t size, uint32_t reg, uint32_t element);
    // MOV(16) of two registers; status 2 for an odd general destination.
    virtual CompilerStatus EmitMoveRegisterPair(uint32_t file, uint32_t reg, uint32_t sourceFile,
                                                uint32_t sourceReg);
    virtual CompilerStatus EmitMaskControlRegister();

    int32_t GetSurfaceIndex() const { return surfaceIndex; }
    NativeCodeEmitter* GetEmitter() const { return emitter; }

  protected:
    SystemThreadCompileDriver(const BackendContext* context, const uint32_t* limits,
                              int32_t surfaceIndex, const BackEndPlatformRecord& platform);

    // The shared emit operations.
    CompilerStatus EmitMoveBlock(uint32_t file, uint32_t reg, uint32_t sourceFile,
                                 uint32_t sourceReg);
    CompilerStatus EmitMoveElement(uint32_t file, uint32_t reg, uint32_t element,
                                   uint32_t sourceFile, uint32_t sourceReg, uint32_t sourceElement);
    CompilerStatus EmitSelfMove(uint32_t file, uint32_t reg);
    CompilerStatus EmitSetControlBit1();
    CompilerStatus EmitMoveImmediateToArch(uint32_t regClass, uint32_t index, uint32_t element,
                                           uint32_t value, uint32_t channels);
    CompilerStatus EmitMoveImmediate(uint32_t reg, uint32_t element, uint32_t value,
                                     uint32_t channels);
    CompilerStatus EmitAndImmediate(uint32_t regClass, uint32_t index, uint32_t element,
                                    uint32_t sourceClass, uint32_t sourceIndex,
                                    uint32_t sourceElement, uint32_t type, uint32_t value);
    CompilerStatus EmitClearControlHighByte();
    CompilerStatus EmitSetMaskRegister(uint32_t value);
    CompilerStatus EmitNop();
    CompilerStatus EmitReturn(bool flag);
    CompilerStatus EmitWait();
    CompilerStatus EmitMoveRegion(uint32_t reg, uint32_t element, uint32_t sourceReg,
                                  uint32_t sourceElement, uint32_t channels, uint32_t type);

    // One operand of a one-channel operation: a register element of a file,
    // or (file kFileImmediate) the value in `reg`.
    struct ScalarOperand {
        uint32_t file;
        uint32_t reg;
        uint32_t element;
        uint32_t type;
    };
    // SEND(16) of the header register to the data cache with the descriptor;
    // the response (none for a write: the null register) into reg of file.
    CompilerStatus EmitDataCacheSend(uint32_t file, uint32_t reg, uint32_t header,
                                     uint32_t descriptor, bool write);
    CompilerStatus EmitScalarOperation(uint32_t opcode, const ScalarOperand& destination,
                                       const ScalarOperand& a, const ScalarOperand& b);

    // Writer helpers: the region writer reset for an instruction of the
    // opcode on n channels, with no execution mask.
    NativeInstructionWriter* Begin(uint32_t opcode, uint32_t channels, bool noMask = true);
    uint32_t Arch(uint32_t regClass, uint32_t index) const;
    uint32_t MaskRegister() const;
    uint32_t MaskElement() const;
    CompilerStatus Append();

    DriverContextView contextView;
    NativeCodeEmitter* emitter = nullptr;
    int32_t surfaceIndex;
    uint32_t threadSaveSize = 4416;
    uint32_t extraAreaSize = 0;
    uint32_t extraAreaStep = 0;
    const SystemThreadSaveRecord* saveList = nullptr;
    uint32_t saveListLength = 0;
};

class SystemThreadCompileDriver9 : public SystemThreadCompileDriver {
  public:
    SystemThreadCompileDriver9(const BackendContext* context, const uint32_t* limits,
                               int32_t surfaceIndex, const BackEndPlatformRecord& platform);

    CompilerStatus Run() override;
    CompilerStatus EmitMoveRegisterPair(uint32_t file, uint32_t reg, uint32_t sourceFile,
                                        uint32_t sourceReg) override;

    virtual CompilerStatus EmitSaveAreaRoutine();
    virtual CompilerStatus EmitSaveSetup();
    virtual CompilerStatus EmitRegisterRestore();
    virtual CompilerStatus SaveArchitectureRegisters(const SystemThreadSaveRecord* list,
                                                     uint32_t count);
    virtual CompilerStatus RestoreArchitectureRegisters(const SystemThreadSaveRecord* list,
                                                        uint32_t count);
    virtual const SystemThreadSaveRecord* GetSaveList() { return saveList; }
    virtual uint32_t GetSaveListLength() { return saveListLength; }
    virtual CompilerStatus SaveExtraArea(uint32_t size, uint32_t perThreadSize);
    virtual CompilerStatus EmitBlockRead(uint32_t blocks, uint32_t header, uint32_t file,
                                         uint32_t reg, uint32_t offset, bool flag);
    virtual CompilerStatus EmitBlockWriteAtBase(uint32_t blocks, uint32_t header, uint32_t offset);
    virtual CompilerStatus EmitBlockWrite(uint32_t blocks, uint32_t header, uint32_t offset,
                                          uint32_t baseReg, uint32_t baseElement);
    virtual CompilerStatus EmitSetReturnWord(uint32_t reg);
    virtual CompilerStatus EmitSaveArchitectureRegister8(uint32_t reg, uint32_t regClass,
                                                         uint32_t index);
    virtual CompilerStatus EmitSaveArchitectureRegister(uint32_t reg, uint32_t element,
                                                        uint32_t regClass, uint32_t index,
                                                        uint32_t sourceElement, uint32_t channels,
                                                        uint32_t type);
    virtual CompilerStatus EmitRestoreArchitectureRegister8(uint32_t regClass, uint32_t index,
                                                            uint32_t reg);
    virtual CompilerStatus EmitRestoreArchitectureRegister(uint32_t regClass, uint32_t index,
                                                           uint32_t element, uint32_t reg,
                                                           uint32_t sourceElement,
                                                           uint32_t channels, uint32_t type);
    virtual CompilerStatus EmitCaptureExecutionMask(uint32_t reg);
    virtual uint32_t GetBlockWriteMessageType() { return 6; }
};

class SystemThreadCompileDriver10 : public SystemThreadCompileDriver9 {
  public:
    SystemThreadCompileDriver10(const BackendContext* context, const uint32_t* limits,
                                uint32_t modeFlags, int32_t surfaceIndex,
                                const BackEndPlatformRecord& platform);
    ~SystemThreadCompileDriver10() override;

    CompilerStatus Run() override;
    // The eight-channel shorthands of family 9 reach these through the
    // virtual calls.
    CompilerStatus EmitSaveArchitectureRegister(uint32_t reg, uint32_t element, uint32_t regClass,
                                                uint32_t index, uint32_t sourceElement,
                                                uint32_t channels, uint32_t type) override;
    CompilerStatus EmitRestoreArchitectureRegister(uint32_t regClass, uint32_t index,
                                                   uint32_t element, uint32_t reg,
                                                   uint32_t sourceElement, uint32_t channels,
                                                   uint32_t type) override;

    virtual CompilerStatus BuildSections();
    virtual CompilerStatus BuildSectionA();
    virtual CompilerStatus BuildSectionB();
    virtual CompilerStatus EmitRegisterTouchUnlessStateBit();
    virtual CompilerStatus BuildSectionC();
    virtual CompilerStatus EmitSectionJumps();
    virtual CompilerStatus JoinSections();
    virtual CompilerStatus EmitSaveFlag();
    virtual CompilerStatus EmitRestoreFlag();
    virtual CompilerStatus SaveRegisterFileToScratch();
    virtual CompilerStatus RestoreRegisterFileFromScratch();
    virtual CompilerStatus SaveArchitectureRegistersToScratch(const SystemThreadSaveRecord* list,
                                                              uint32_t count);
    virtual CompilerStatus RestoreArchitectureRegistersFromScratch(
        const SystemThreadSaveRecord* list, uint32_t count);
    virtual const SystemThreadSaveRecord* GetScratchSaveList() { return scratchList; }
    virtual uint32_t GetScratchSaveListLength() { return scratchListLength; }
    virtual CompilerStatus EmitConditionalJump(uint32_t mask, uint32_t offset);
    // The bit test and conditional jump of EmitConditionalJump and
    // EmitRegisterTouchUnlessStateBit.
    CompilerStatus EmitBitTestJump(uint32_t source, uint32_t mask, uint32_t offset);
    virtual CompilerStatus EmitRegisterBlockRead(uint32_t count, uint32_t destination,
                                                 uint32_t header, uint32_t offset);
    virtual CompilerStatus EmitRegisterBlockWrite(uint32_t count, uint32_t header, uint32_t offset);

    uint32_t GetModeFlags() const { return modeFlags; }

  protected:
    // The family's register-block limits: the highest offset (registers)
    // and the block code of 1, 2 and 4 registers.
    virtual uint32_t RegisterBlockOffsetLimit() const { return 175; }
    virtual uint32_t RegisterBlockCode(uint32_t count) const;
    // Starts writing into a section buffer.
    CompilerStatus Into(ChunkedBuffer* buffer);
    CompilerStatus AppendSection(ChunkedBuffer* section);

    ChunkedBuffer* sections[3] = {};
    uint32_t modeFlags;
    const SystemThreadSaveRecord* scratchList = nullptr;
    uint32_t scratchListLength = 0;
};

class SystemThreadCompileDriver11 : public SystemThreadCompileDriver10 {
  public:
    SystemThreadCompileDriver11(const BackendContext* context, const uint32_t* limits,
                                uint32_t modeFlags, int32_t surfaceIndex,
                                const BackEndPlatformRecord& platform);

    CompilerStatus EmitThreadSlotOffset(uint32_t size, uint32_t reg, uint32_t element) override;

  protected:
    uint32_t RegisterBlockOffsetLimit() const override { return 255; }
    uint32_t RegisterBlockCode(uint32_t count) const override;
};

class SystemThreadCompileDriver12 : public SystemThreadCompileDriver11 {
  public:
    using SystemThreadCompileDriver11::SystemThreadCompileDriver11;
    uint32_t GetBlockWriteMessageType() override { return 0; }
};

// Creates the family's driver with one reference and runs it. Status 4 for
// a family without a driver (*out unchanged) or without memory; on a failed
// run the driver is dropped, *out cleared and the status returned with bit
// 0 clear.
CompilerStatus CreateSystemThreadCompileDriver(const BackendContext* context,
                                               const uint32_t* limits, uint32_t modeFlags,
                                               int32_t surfaceIndex,
                                               SystemThreadCompileDriver** out,
                                               const BackEndPlatformRecord& platform);
void ReleaseSystemThreadCompileDriver(SystemThreadCompileDriver** slot);
