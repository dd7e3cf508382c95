#include "compiler/backend/system_thread_compile_driver.h"

#include <cstring>
#include <new>

#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/arch_register_map.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

constexpr uint32_t kArchNull = 0x00, kArchFlag = 0x30, kArchState = 0x70, kArchControl = 0x80,
                   kArchNotification = 0x90, kArchInstructionPointer = 0xA0,
                   kArchFlowControl = 0xD0;
constexpr uint32_t kRoutineDataCacheFunction = 10;
constexpr uint32_t kRoutineConditionEqual = 1;
// Predicate control: any flag bit of the sixteen the instruction's group
// reads.
constexpr uint32_t kRoutinePredicateAny16 = 10;
constexpr uint32_t kRoutineInstructionBytes = 16;

// Limits-record words of the routine.
constexpr uint32_t kRoutineThreadSlotWord = 11, kRoutineMaskRegisterWord = 13,
                   kRoutineMaskElementWord = 14;

void RoutineScalarRegion(NativeWriterBase* w, uint32_t src) {
    EncodeSourceRegion(w, src, 0, 1, 0);
}
void RoutineVectorRegion(NativeWriterBase* w, uint32_t src) {
    EncodeSourceRegion(w, src, 8, 8, 1);
}
// <n;n,1>, <0;1,0> for one channel.
void RoutineMoveRegion(NativeWriterBase* w, uint32_t src, uint32_t channels) {
    if (channels <= 1)
        RoutineScalarRegion(w, src);
    else
        EncodeSourceRegion(w, src, channels, channels, 1);
}

// 2, 4, 8 blocks of 16 bytes: the block-size code, and the message
// (write) or response (read) length.
struct RoutineBlockShape {
    uint32_t code = 0;
    uint32_t writeLength = 0;
    uint32_t readLength = 0;
};
RoutineBlockShape RoutineBlockShapeOf(uint32_t blocks) {
    switch (blocks) {
        case 2:
            return {2, 2, 1};
        case 4:
            return {3, 3, 2};
        case 8:
            return {4, 5, 4};
        default:
            return {};
    }
}

// The family-10 execution-size code of a channel count (32 has none).
uint32_t RoutineChannelCode(uint32_t channels) {
    return channels == 32 ? 0 : ExecutionSizeCode(channels);
}

}  // namespace

// --- Shared emit operations ----------------------------------------------

SystemThreadCompileDriver::SystemThreadCompileDriver(const BackendContext* context,
                                                     const uint32_t* limits, int32_t surfaceIndex,
                                                     const BackEndPlatformRecord& platform)
    : CompileDriver(context, limits, platform), contextView(context), surfaceIndex(surfaceIndex) {
    PlatformRecord record;
    static_assert(sizeof(record) == sizeof(this->platform));
    memcpy(&record, &this->platform, sizeof(record));
    if (!StatusSucceeded(
            CreateNativeCodeEmitter(&contextView, DriverThreadPayload(limits), &emitter, record)))
        emitter = nullptr;
}

SystemThreadCompileDriver::~SystemThreadCompileDriver() {
    if (emitter != nullptr) emitter->SetCodeBuffer(nullptr);
    ReleaseNativeCodeEmitterRef(&emitter);
}

NativeInstructionWriter* SystemThreadCompileDriver::Begin(uint32_t opcode, uint32_t channels,
                                                          bool noMask) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(ExecutionSizeCode(channels));
    if (noMask) w->SetMaskControlEnum(1);
    return w;
}

uint32_t SystemThreadCompileDriver::Arch(uint32_t regClass, uint32_t index) const {
    return emitter->RegisterMap()->Encode(regClass, index);
}

uint32_t SystemThreadCompileDriver::MaskRegister() const {
    return limits[kRoutineMaskRegisterWord];
}
uint32_t SystemThreadCompileDriver::MaskElement() const {
    return limits[kRoutineMaskElementWord];
}

CompilerStatus SystemThreadCompileDriver::Append() {
    return emitter->AppendInstruction(emitter->RegionWriter()->instruction);
}

CompilerStatus SystemThreadCompileDriver::EmitDataCacheSend(uint32_t file, uint32_t reg,
                                                            uint32_t header, uint32_t descriptor,
                                                            bool write) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCode(16));
    w->SetMaskControlEnum(1);
    // Writes name the data cache as their shared function, reads through
    // message target 0.
    if (write)
        w->SetConditionOrFunction(kRoutineDataCacheFunction);
    else
        w->SetMessageTarget(0);
    w->SetDestinationRegister(file, reg, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, header, 0, kTypeUW);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitMaskControlRegister() {
    NativeInstructionWriter* w = Begin(kOpAnd, 1);
    w->SetDestinationRegister(kFileArchitecture, Arch(kArchControl, 0), 1, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, Arch(kArchControl, 0), 1, kTypeUD);
    RoutineScalarRegion(w, 0);
    w->SetSourceRegister(1, kFileGeneral, MaskRegister(), MaskElement(), kTypeUD);
    RoutineScalarRegion(w, 1);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitMoveRegisterPair(uint32_t file, uint32_t reg,
                                                               uint32_t sourceFile,
                                                               uint32_t sourceReg) {
    if (file == kFileGeneral && (reg & 1) != 0) return kStatusFailed;
    NativeInstructionWriter* w = Begin(kOpMove, 16);
    w->SetChannelQuarter(0);
    w->SetDestinationRegister(file, reg, 0, kTypeUD);
    w->SetSourceRegister(0, sourceFile, sourceReg, 0, kTypeUD);
    RoutineVectorRegion(w, 0);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitScalarOperation(uint32_t opcode,
                                                              const ScalarOperand& destination,
                                                              const ScalarOperand& a,
                                                              const ScalarOperand& b) {
    NativeInstructionWriter* w = Begin(opcode, 1);
    w->SetDestinationRegister(destination.file, destination.reg, destination.element,
                              destination.type);
    const ScalarOperand* sources[2] = {&a, &b};
    for (uint32_t k = 0; k < 2; ++k) {
        const ScalarOperand& o = *sources[k];
        if (o.file == kFileImmediate) {
            w->SetSourceImmediate(k, o.reg, o.type);
        } else {
            w->SetSourceRegister(k, o.file, o.reg, o.element, o.type);
            RoutineScalarRegion(w, k);
        }
    }
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitThreadSlotOffset(uint32_t size, uint32_t reg,
                                                               uint32_t element) {
    const uint32_t state = Arch(kArchState, 0);
    const ScalarOperand word = {kFileGeneral, reg, 2 * element, kTypeUW};
    // slot = sr0 byte 0 + sr0 byte 1 x the thread figure.
    CompilerStatus status =
        EmitScalarOperation(kOpMultiply, word, {kFileArchitecture, state, 1, kTypeUB},
                            {kFileImmediate, limits[kLimitThreadFigure], 0, kTypeUW});
    if (StatusSucceeded(status))
        status = EmitScalarOperation(kOpAdd, word, {kFileArchitecture, state, 0, kTypeUB}, word);
    if (StatusSucceeded(status))
        status = EmitScalarOperation(kOpMultiply, {kFileGeneral, reg, element, kTypeUD}, word,
                                     {kFileImmediate, size / 16, 0, kTypeUW});
    return status;
}

CompilerStatus SystemThreadCompileDriver::EmitMoveBlock(uint32_t file, uint32_t reg,
                                                        uint32_t sourceFile, uint32_t sourceReg) {
    NativeInstructionWriter* w = Begin(kOpMove, 8);
    w->SetDestinationRegister(file, reg, 0, kTypeUD);
    w->SetSourceRegister(0, sourceFile, sourceReg, 0, kTypeUD);
    RoutineVectorRegion(w, 0);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitMoveElement(uint32_t file, uint32_t reg,
                                                          uint32_t element, uint32_t sourceFile,
                                                          uint32_t sourceReg,
                                                          uint32_t sourceElement) {
    NativeInstructionWriter* w = Begin(kOpMove, 1);
    w->SetDestinationRegister(file, reg, element, kTypeUD);
    w->SetSourceRegister(0, sourceFile, sourceReg, sourceElement, kTypeUD);
    RoutineScalarRegion(w, 0);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitSelfMove(uint32_t file, uint32_t reg) {
    return EmitMoveBlock(file, reg, file, reg);
}

CompilerStatus SystemThreadCompileDriver::EmitSetControlBit1() {
    NativeInstructionWriter* w = Begin(kOpOr, 1);
    w->SetDestinationRegister(kFileArchitecture, Arch(kArchControl, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, Arch(kArchControl, 0), 0, kTypeUD);
    RoutineScalarRegion(w, 0);
    w->SetSourceImmediate(1, 2u, kTypeUD);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitMoveImmediateToArch(uint32_t regClass, uint32_t index,
                                                                  uint32_t element, uint32_t value,
                                                                  uint32_t channels) {
    NativeInstructionWriter* w = Begin(kOpMove, channels);
    w->SetDestinationRegister(kFileArchitecture, Arch(regClass, index), element, kTypeUD);
    w->SetSourceImmediate(0, value, kTypeUD);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitMoveImmediate(uint32_t reg, uint32_t element,
                                                            uint32_t value, uint32_t channels) {
    NativeInstructionWriter* w = Begin(kOpMove, channels);
    w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUD);
    w->SetSourceImmediate(0, value, kTypeUD);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitAndImmediate(uint32_t regClass, uint32_t index,
                                                           uint32_t element, uint32_t sourceClass,
                                                           uint32_t sourceIndex,
                                                           uint32_t sourceElement, uint32_t type,
                                                           uint32_t value) {
    NativeInstructionWriter* w = Begin(kOpAnd, 1);
    if (regClass == kArchState) w->SetThreadControl(2);
    w->SetDestinationRegister(kFileArchitecture, Arch(regClass, index), element, type);
    w->SetSourceRegister(0, kFileArchitecture, Arch(sourceClass, sourceIndex), sourceElement, type);
    RoutineScalarRegion(w, 0);
    w->SetSourceImmediate(1, value, type);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitClearControlHighByte() {
    return EmitAndImmediate(kArchControl, 0, 1, kArchControl, 0, 1, kTypeUD, 0x00FFFFFFu);
}

CompilerStatus SystemThreadCompileDriver::EmitSetMaskRegister(uint32_t value) {
    return EmitMoveImmediate(MaskRegister(), MaskElement(), value, 1);
}

CompilerStatus SystemThreadCompileDriver::EmitNop() {
    NativeInstructionWriter* w = Begin(kOpNop, 1, false);
    w->SetDestinationRegister(kFileArchitecture, Arch(kArchNull, 0), 0, kTypeUD);
    w->SetSourceImmediate(0, 0u, kTypeUD);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitReturn(bool flag) {
    const uint32_t control = Arch(kArchControl, 0);
    if (flag) {
        // Source 0 stays as the reset left it.
        NativeInstructionWriter* w = Begin(kOpOr, 1);
        w->SetDestinationRegister(kFileArchitecture, control, 0, kTypeUD);
        w->SetSourceImmediate(1, 0x8000u, kTypeUD);
        const CompilerStatus status = Append();
        if (!StatusSucceeded(status)) return status;
    }
    return EmitAndImmediate(kArchControl, 0, 0, kArchControl, 0, 0, kTypeUD,
                            flag ? 0x7FFFFFFDu : 0x7FFFFFFFu);
}

CompilerStatus SystemThreadCompileDriver::EmitWait() {
    const uint32_t notification = Arch(kArchNotification, 0);
    NativeInstructionWriter* w = Begin(kOpWait, 1, false);
    w->SetDestinationRegister(kFileArchitecture, notification, 1, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, notification, 1, kTypeUD);
    RoutineScalarRegion(w, 0);
    w->SetSourceRegister(1, kFileArchitecture, Arch(kArchNull, 0), 0, kTypeUD);
    RoutineScalarRegion(w, 1);
    return Append();
}

CompilerStatus SystemThreadCompileDriver::EmitMoveRegion(uint32_t reg, uint32_t element,
                                                         uint32_t sourceReg, uint32_t sourceElement,
                                                         uint32_t channels, uint32_t type) {
    NativeInstructionWriter* w = Begin(kOpMove, channels);
    w->SetDestinationRegister(kFileGeneral, reg, element, type);
    w->SetSourceRegister(0, kFileGeneral, sourceReg, sourceElement, type);
    RoutineMoveRegion(w, 0, channels);
    return Append();
}

// --- Family 9: the save-area routine --------------------------------------

SystemThreadCompileDriver9::SystemThreadCompileDriver9(const BackendContext* context,
                                                       const uint32_t* limits, int32_t surfaceIndex,
                                                       const BackEndPlatformRecord& platform)
    : SystemThreadCompileDriver(context, limits, surfaceIndex, platform) {
    saveList = kSystemThreadListS9.data();
    saveListLength = static_cast<uint32_t>(kSystemThreadListS9.size());
    threadSaveSize = 4416;
}

CompilerStatus SystemThreadCompileDriver9::EmitMoveRegisterPair(uint32_t file, uint32_t reg,
                                                                uint32_t sourceFile,
                                                                uint32_t sourceReg) {
    if (sourceFile == kFileGeneral && (sourceReg & 1) != 0) return kStatusFailed;
    return SystemThreadCompileDriver::EmitMoveRegisterPair(file, reg, sourceFile, sourceReg);
}

CompilerStatus SystemThreadCompileDriver9::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    scratchSize = 0;
    extraAreaSize = 0;
    extraAreaStep = 2;
    if (DriverCapabilityBit(backendContext, 69, 2))
        extraAreaSize = 0x40000;
    else
        extraAreaStep = 0;
    if (emitter == nullptr) return kStatusFailed;
    emitter->SetCodeBuffer(&code);
    status = EmitSaveAreaRoutine();
    emitter->SetCodeBuffer(nullptr);
    return status;
}

CompilerStatus SystemThreadCompileDriver9::EmitSaveAreaRoutine() {
    CompilerStatus status = EmitNop();
    if (StatusSucceeded(status)) status = EmitSetControlBit1();
    if (StatusSucceeded(status)) status = EmitSaveSetup();
    if (StatusSucceeded(status))
        status = SaveArchitectureRegisters(GetSaveList(), GetSaveListLength());
    if (StatusSucceeded(status) && DriverCapabilityBit(backendContext, 69, 2))
        status = SaveExtraArea(extraAreaSize, threadSaveSize);
    if (StatusSucceeded(status)) status = EmitSelfMove(kFileGeneral, 1);
    if (StatusSucceeded(status)) status = EmitWait();
    if (StatusSucceeded(status))
        status = RestoreArchitectureRegisters(GetSaveList(), GetSaveListLength());
    if (StatusSucceeded(status)) status = EmitRegisterRestore();
    if (StatusSucceeded(status)) status = EmitMaskControlRegister();
    if (StatusSucceeded(status)) status = EmitReturn(true);
    instructionCount = emitter->CodeSize() / kRoutineInstructionBytes;
    return status;
}

CompilerStatus SystemThreadCompileDriver9::EmitSaveSetup() {
    const uint32_t size = threadSaveSize;
    const uint32_t budget = limits[kLimitRegisterBudget];
    const uint32_t bytes = limits[kLimitRegisterBytes];
    const bool stateless = surfaceIndex == 255;
    // g0.4 keeps the header's dword 2 while the slot offset takes its place.
    CompilerStatus status = EmitMoveElement(kFileGeneral, 0, 4, kFileGeneral, 0, 2);
    if (stateless) {
        if (StatusSucceeded(status)) status = EmitBlockWrite(8, 0, bytes, 0, 2);
        if (StatusSucceeded(status))
            status = EmitMoveElement(kFileGeneral, 0, 2, kFileGeneral, 0, 4);
        if (StatusSucceeded(status)) status = EmitMoveBlock(kFileGeneral, 2, kFileGeneral, 0);
        if (StatusSucceeded(status)) status = EmitMoveBlock(kFileGeneral, 1, kFileGeneral, 0);
        if (StatusSucceeded(status)) status = EmitSetMaskRegister(0x0FFFFFFFu);
    } else {
        if (StatusSucceeded(status)) status = EmitThreadSlotOffset(size, 0, 2);
        if (StatusSucceeded(status)) status = EmitBlockWrite(8, 0, bytes, 0, 2);
        if (StatusSucceeded(status)) status = EmitMoveBlock(kFileGeneral, 1, kFileGeneral, 0);
        if (StatusSucceeded(status)) status = EmitThreadSlotOffset(size, 1, 2);
        if (StatusSucceeded(status))
            status = EmitMoveElement(kFileGeneral, 0, 2, kFileGeneral, 0, 4);
        if (StatusSucceeded(status)) status = EmitSetMaskRegister(0x00FFFFFFu);
        if (StatusSucceeded(status)) status = EmitMoveBlock(kFileGeneral, 2, kFileGeneral, 0);
    }
    if (StatusSucceeded(status)) status = EmitBlockWrite(2, 1, 0, 1, 2);
    // The thread-slot base the block messages add their offsets to.
    if (StatusSucceeded(status) && !stateless)
        status = EmitThreadSlotOffset(size, MaskRegister(), MaskElement());
    for (uint32_t i = 4; i < budget && StatusSucceeded(status); i += 4) {
        status = EmitMoveRegisterPair(kFileGeneral, 2, kFileGeneral, i);
        if (StatusSucceeded(status))
            status = EmitMoveRegisterPair(kFileGeneral, 4, kFileGeneral, i + 2);
        if (StatusSucceeded(status)) status = EmitBlockWriteAtBase(8, 1, i * bytes);
    }
    return status;
}

CompilerStatus SystemThreadCompileDriver9::SaveArchitectureRegisters(
    const SystemThreadSaveRecord* list, uint32_t count) {
    CompilerStatus status = kStatusOk;
    for (uint32_t n = 0; n < count && StatusSucceeded(status); ++n) {
        const SystemThreadSaveRecord& r = list[n];
        status = EmitSaveArchitectureRegister(r.staging + 1, r.stagingElement, r.regClass, r.index,
                                              r.element, r.channels, r.type);
        if (StatusSucceeded(status) && r.regClass == kArchFlag && r.index == 1 &&
            surfaceIndex != 255) {
            status = EmitCaptureExecutionMask(r.staging + 2);
            if (StatusSucceeded(status))
                status =
                    EmitMoveElement(kFileGeneral, r.staging + 1, 7, kFileGeneral, r.staging + 2, 0);
        }
        if (StatusSucceeded(status) && r.write != 0) status = EmitBlockWriteAtBase(8, 1, r.offset);
    }
    return status;
}

CompilerStatus SystemThreadCompileDriver9::SaveExtraArea(uint32_t size, uint32_t perThreadSize) {
    // The extra area follows the thread slots. The block messages count the
    // base in 16-byte units, as the thread-slot base is counted.
    const uint32_t slots = limits[kRoutineThreadSlotWord] * limits[kLimitThreadFigure];
    CompilerStatus status = EmitSetMaskRegister(slots * perThreadSize / 16);
    const uint32_t blocks = size / 128;
    for (uint32_t j = 0; j < blocks && StatusSucceeded(status); ++j) {
        status = EmitBlockWriteAtBase(8, 1, j * 128);
        if (StatusSucceeded(status) && j + 1 == blocks)
            status = EmitBlockRead(2, 1, kFileGeneral, 1, (blocks - 1) * 128, false);
    }
    // The restore reads from the thread's slot again.
    if (StatusSucceeded(status) && surfaceIndex != 255)
        status = EmitThreadSlotOffset(perThreadSize, MaskRegister(), MaskElement());
    return status;
}

CompilerStatus SystemThreadCompileDriver9::RestoreArchitectureRegisters(
    const SystemThreadSaveRecord* list, uint32_t count) {
    CompilerStatus status = kStatusOk;
    for (uint32_t n = count; n-- > 0 && StatusSucceeded(status);) {
        const SystemThreadSaveRecord& r = list[n];
        if (r.write != 0) status = EmitBlockRead(8, 1, kFileGeneral, 2, r.offset, false);
        if (!StatusSucceeded(status)) break;
        switch (r.regClass) {
            case 0x70:
            case 0x90:
            case 0xA0:
            case 0xB0:
            case 0xC0:
                break;
            case kArchControl:
                status = EmitSetReturnWord(r.staging + 1);
                break;
            default:
                status =
                    EmitRestoreArchitectureRegister(r.regClass, r.index, r.element, r.staging + 1,
                                                    r.stagingElement, r.channels, r.type);
        }
    }
    return status;
}

CompilerStatus SystemThreadCompileDriver9::EmitRegisterRestore() {
    const uint32_t budget = limits[kLimitRegisterBudget];
    const uint32_t bytes = limits[kLimitRegisterBytes];
    const bool stateless = surfaceIndex == 255;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 4; i < budget && StatusSucceeded(status); i += 4)
        status = EmitBlockRead(8, 1, kFileGeneral, i, i * bytes, i == 4);
    if (StatusSucceeded(status)) status = EmitBlockRead(8, 1, kFileGeneral, 1, bytes, false);
    if (StatusSucceeded(status) && !stateless) status = EmitSelfMove(kFileGeneral, 4);
    if (StatusSucceeded(status)) status = EmitBlockRead(2, 0, kFileGeneral, 0, 0, false);
    if (StatusSucceeded(status) && !stateless) status = EmitSelfMove(kFileGeneral, 0);
    return status;
}

CompilerStatus SystemThreadCompileDriver9::EmitBlockWrite(uint32_t blocks, uint32_t header,
                                                          uint32_t offset, uint32_t baseReg,
                                                          uint32_t baseElement) {
    NativeInstructionWriter* w = nullptr;
    if (surfaceIndex == 255) {
        w = Begin(kOpMove, 1);
        w->SetDestinationRegister(kFileGeneral, header, 2, kTypeUD);
        w->SetSourceImmediate(0, offset / 16, kTypeUD);
    } else {
        w = Begin(kOpAdd, 1);
        w->SetDestinationRegister(kFileGeneral, header, 2, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, baseReg, baseElement, kTypeUD);
        RoutineScalarRegion(w, 0);
        w->SetSourceImmediate(1, offset / 16, kTypeUD);
    }
    CompilerStatus status = Append();
    if (!StatusSucceeded(status)) return status;
    const RoutineBlockShape shape = RoutineBlockShapeOf(blocks);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildBlockWriteDescriptor(
        shape.writeLength, 1, GetBlockWriteMessageType(), shape.code,
        static_cast<uint32_t>(surfaceIndex) & 0xFF);
    return EmitDataCacheSend(kFileArchitecture, Arch(kArchNull, 0), header, descriptor, true);
}

CompilerStatus SystemThreadCompileDriver9::EmitBlockWriteAtBase(uint32_t blocks, uint32_t header,
                                                                uint32_t offset) {
    return EmitBlockWrite(blocks, header, offset, MaskRegister(), MaskElement());
}

CompilerStatus SystemThreadCompileDriver9::EmitBlockRead(uint32_t blocks, uint32_t header,
                                                         uint32_t file, uint32_t reg,
                                                         uint32_t offset, bool flag) {
    CompilerStatus status = kStatusOk;
    NativeInstructionWriter* w = nullptr;
    if (surfaceIndex == 255) {
        if (flag) status = EmitMoveElement(kFileGeneral, header, 5, kFileGeneral, 0, 5);
        if (!StatusSucceeded(status)) return status;
        w = Begin(kOpMove, 1);
        w->SetDestinationRegister(kFileGeneral, header, 2, kTypeUD);
        w->SetSourceImmediate(0, offset / 16, kTypeUD);
    } else {
        w = Begin(kOpAdd, 1);
        w->SetDestinationRegister(kFileGeneral, header, 2, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, MaskRegister(), MaskElement(), kTypeUD);
        RoutineScalarRegion(w, 0);
        w->SetSourceImmediate(1, offset / 16, kTypeUD);
    }
    status = Append();
    if (!StatusSucceeded(status)) return status;
    const RoutineBlockShape shape = RoutineBlockShapeOf(blocks);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildBlockReadDescriptor(
        shape.readLength, 1, shape.code, static_cast<uint32_t>(surfaceIndex) & 0xFF);
    return EmitDataCacheSend(file, reg, header, descriptor, false);
}

CompilerStatus SystemThreadCompileDriver9::EmitSetReturnWord(uint32_t reg) {
    NativeInstructionWriter* w = Begin(kOpMove, 1);
    w->SetDestinationRegister(kFileArchitecture, Arch(kArchControl, 0), 2, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, reg, 2, kTypeUD);
    RoutineScalarRegion(w, 0);
    return Append();
}

CompilerStatus SystemThreadCompileDriver9::EmitSaveArchitectureRegister8(uint32_t reg,
                                                                         uint32_t regClass,
                                                                         uint32_t index) {
    return EmitSaveArchitectureRegister(reg, 0, regClass, index, 0, 8, kTypeUD);
}

CompilerStatus SystemThreadCompileDriver9::EmitSaveArchitectureRegister(
    uint32_t reg, uint32_t element, uint32_t regClass, uint32_t index, uint32_t sourceElement,
    uint32_t channels, uint32_t type) {
    NativeInstructionWriter* w = Begin(kOpMove, channels);
    w->SetDestinationRegister(kFileGeneral, reg, element, type);
    w->SetSourceRegister(0, kFileArchitecture, Arch(regClass, index), sourceElement, type);
    RoutineMoveRegion(w, 0, channels);
    return Append();
}

CompilerStatus SystemThreadCompileDriver9::EmitRestoreArchitectureRegister8(uint32_t regClass,
                                                                            uint32_t index,
                                                                            uint32_t reg) {
    return EmitRestoreArchitectureRegister(regClass, index, 0, reg, 0, 8, kTypeUD);
}

CompilerStatus SystemThreadCompileDriver9::EmitRestoreArchitectureRegister(
    uint32_t regClass, uint32_t index, uint32_t element, uint32_t reg, uint32_t sourceElement,
    uint32_t channels, uint32_t type) {
    NativeInstructionWriter* w = Begin(kOpMove, channels);
    w->SetDestinationRegister(kFileArchitecture, Arch(regClass, index), element, type);
    w->SetSourceRegister(0, kFileGeneral, reg, sourceElement, type);
    RoutineMoveRegion(w, 0, channels);
    return Append();
}

CompilerStatus SystemThreadCompileDriver9::EmitCaptureExecutionMask(uint32_t reg) {
    NativeInstructionWriter* w = Begin(kOpMove, 16);
    w->SetDestinationRegister(kFileGeneral, 1, 0, kTypeUW);
    w->SetSourceImmediate(0, 0u, kTypeUW);
    CompilerStatus status = Append();
    if (StatusSucceeded(status)) status = EmitMoveImmediateToArch(kArchFlag, 0, 0, 0, 1);
    for (uint32_t q = 0; q < 2 && StatusSucceeded(status); ++q) {
        // The channels the thread runs with compare equal and set their bit.
        w = Begin(kOpCompare, 16, false);
        w->SetConditionOrFunction(kRoutineConditionEqual);
        w->SetChannelQuarter(2 * q);
        w->SetFlagRegister(q);
        if (DriverCapabilityBit(backendContext, 38, 2)) w->SetThreadControl(2);
        w->SetDestinationRegister(kFileArchitecture, Arch(kArchNull, 0), 0, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, 1, 0, kTypeUW);
        EncodeSourceRegion(w, 0, 16, 16, 1);
        w->SetSourceImmediate(1, 0u, kTypeUW);
        status = Append();
        if (!StatusSucceeded(status)) break;
        w = Begin(kOpMove, 1);
        w->SetDestinationRegister(kFileGeneral, reg, q, kTypeUW);
        w->SetSourceRegister(0, kFileArchitecture, Arch(kArchFlag, 0), q, kTypeUW);
        RoutineScalarRegion(w, 0);
        status = Append();
    }
    return status;
}

// --- Family 10: the sectioned routine -------------------------------------

SystemThreadCompileDriver10::SystemThreadCompileDriver10(const BackendContext* context,
                                                         const uint32_t* limits, uint32_t modeFlags,
                                                         int32_t surfaceIndex,
                                                         const BackEndPlatformRecord& platform)
    : SystemThreadCompileDriver9(context, limits, surfaceIndex, platform), modeFlags(modeFlags) {
    scratchList = kSystemThreadListT10.data();
    scratchListLength = static_cast<uint32_t>(kSystemThreadListT10.size());
    scratchSize = 8192;
}

SystemThreadCompileDriver10::~SystemThreadCompileDriver10() {
    for (ChunkedBuffer*& section : sections) ReleaseChunkedBufferRef(&section);
}

CompilerStatus SystemThreadCompileDriver10::EmitSaveArchitectureRegister(
    uint32_t reg, uint32_t element, uint32_t regClass, uint32_t index, uint32_t sourceElement,
    uint32_t channels, uint32_t type) {
    NativeInstructionWriter* w = Begin(kOpMove, 1);
    w->SetExecutionSize(RoutineChannelCode(channels));
    w->SetDestinationRegister(kFileGeneral, reg, element, type);
    if (regClass == kArchFlowControl) {
        w->SetSourceArchitectureRegister(0, Arch(regClass, index), sourceElement);
    } else {
        w->SetSourceRegister(0, kFileArchitecture, Arch(regClass, index), sourceElement, type);
        RoutineMoveRegion(w, 0, channels);
    }
    return Append();
}

CompilerStatus SystemThreadCompileDriver10::EmitRestoreArchitectureRegister(
    uint32_t regClass, uint32_t index, uint32_t element, uint32_t reg, uint32_t sourceElement,
    uint32_t channels, uint32_t type) {
    NativeInstructionWriter* w = Begin(kOpMove, 1);
    w->SetExecutionSize(RoutineChannelCode(channels));
    if (regClass == kArchState) w->SetThreadControl(2);
    if (regClass == kArchFlowControl)
        w->SetDestinationArchitectureRegister(Arch(regClass, index), element);
    else
        w->SetDestinationRegister(kFileArchitecture, Arch(regClass, index), element, type);
    w->SetSourceRegister(0, kFileGeneral, reg, sourceElement, type);
    RoutineMoveRegion(w, 0, channels);
    return Append();
}

CompilerStatus SystemThreadCompileDriver10::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    for (ChunkedBuffer*& section : sections) ReleaseChunkedBufferRef(&section);
    instructionCount = 0;
    extraAreaSize = 0;
    extraAreaStep = 2;
    if (emitter == nullptr) return kStatusFailed;
    status = BuildSections();
    emitter->SetCodeBuffer(nullptr);
    emitter->SelectVariant(0);
    emitter->kernelKindCode = 0;
    return status;
}

CompilerStatus SystemThreadCompileDriver10::Into(ChunkedBuffer* buffer) {
    emitter->SetCodeBuffer(buffer);
    return buffer != nullptr ? kStatusOk : kStatusFailed;
}

CompilerStatus SystemThreadCompileDriver10::BuildSections() {
    if (modeFlags & kSystemThreadModeSaveArea) {
        if (DriverCapabilityBit(backendContext, 69, 2)) {
            extraAreaSize = extraAreaStep * 131072;
        } else {
            extraAreaSize = 0;
            extraAreaStep = 0;
        }
    }
    CompilerStatus status = CreateChunkedBuffer(emitter, 0, &sections[0]);
    if (!StatusSucceeded(status)) return kStatusOutOfMemory;
    status = BuildSectionA();
    if (StatusSucceeded(status) && (modeFlags & kSystemThreadModeSections)) {
        scratchSize = 8192;
        if (!StatusSucceeded(CreateChunkedBuffer(emitter, 0, &sections[1])) ||
            !StatusSucceeded(CreateChunkedBuffer(emitter, 0, &sections[2])))
            status = kStatusOutOfMemory;
        if (StatusSucceeded(status)) status = BuildSectionB();
        if (StatusSucceeded(status)) status = BuildSectionC();
    }
    if (StatusSucceeded(status)) status = JoinSections();
    for (ChunkedBuffer*& section : sections) ReleaseChunkedBufferRef(&section);
    instructionCount = code.TotalLength() / kRoutineInstructionBytes;
    return status;
}

CompilerStatus SystemThreadCompileDriver10::EmitSaveFlag() {
    NativeInstructionWriter* w = Begin(kOpMove, 1);
    w->SetDestinationRegister(kFileGeneral, MaskRegister(), MaskElement(), kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, Arch(kArchFlag, 0), 0, kTypeUD);
    RoutineScalarRegion(w, 0);
    return Append();
}

CompilerStatus SystemThreadCompileDriver10::EmitRestoreFlag() {
    NativeInstructionWriter* w = Begin(kOpMove, 1);
    w->SetDestinationRegister(kFileArchitecture, Arch(kArchFlag, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, MaskRegister(), MaskElement(), kTypeUD);
    RoutineScalarRegion(w, 0);
    return Append();
}

CompilerStatus SystemThreadCompileDriver10::BuildSectionA() {
    CompilerStatus status = Into(sections[0]);
    if (StatusSucceeded(status)) status = EmitRestoreFlag();
    if (StatusSucceeded(status)) {
        if (modeFlags & kSystemThreadModeSaveArea) {
            status = EmitSaveAreaRoutine();
        } else {
            status = EmitClearControlHighByte();
            if (StatusSucceeded(status)) status = EmitReturn(false);
        }
    }
    emitter->Reset();
    return status;
}

CompilerStatus SystemThreadCompileDriver10::BuildSectionB() {
    CompilerStatus status = Into(sections[1]);
    if (StatusSucceeded(status) && DriverCapabilityBit(backendContext, 37, 1))
        status = EmitRegisterTouchUnlessStateBit();
    if (StatusSucceeded(status)) status = EmitRestoreFlag();
    if (StatusSucceeded(status)) status = SaveRegisterFileToScratch();
    if (StatusSucceeded(status))
        status =
            SaveArchitectureRegistersToScratch(GetScratchSaveList(), GetScratchSaveListLength());
    if (StatusSucceeded(status) && DriverCapabilityBit(backendContext, 36, 7))
        status = EmitMoveImmediate(116, 0, 0, 2);
    if (StatusSucceeded(status) && DriverCapabilityBit(backendContext, 37, 0))
        status = EmitMoveImmediateToArch(kArchNotification, 0, 0, 0, 4);
    if (StatusSucceeded(status)) status = EmitClearControlHighByte();
    if (StatusSucceeded(status)) status = EmitReturn(false);
    emitter->Reset();
    return status;
}

CompilerStatus SystemThreadCompileDriver10::BuildSectionC() {
    CompilerStatus status = Into(sections[2]);
    if (StatusSucceeded(status)) status = EmitRestoreFlag();
    if (StatusSucceeded(status))
        status = RestoreArchitectureRegistersFromScratch(GetScratchSaveList(),
                                                         GetScratchSaveListLength());
    if (StatusSucceeded(status)) status = RestoreRegisterFileFromScratch();
    if (StatusSucceeded(status)) status = EmitClearControlHighByte();
    if (StatusSucceeded(status)) status = EmitReturn(false);
    emitter->Reset();
    return status;
}

CompilerStatus SystemThreadCompileDriver10::EmitRegisterTouchUnlessStateBit() {
    const uint32_t budget = limits[kLimitRegisterBudget];
    CompilerStatus status = EmitRestoreFlag();
    if (!StatusSucceeded(status)) return status;
    status = EmitBitTestJump(Arch(kArchState, 0), 16u, budget * kRoutineInstructionBytes);
    for (uint32_t i = 0; i < budget && StatusSucceeded(status); ++i) {
        NativeInstructionWriter* w = Begin(kOpMove, 8);
        w->SetDestinationRegister(kFileArchitecture, Arch(kArchNull, 0), 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, i, 0, kTypeUD);
        RoutineVectorRegion(w, 0);
        status = Append();
    }
    return status;
}

CompilerStatus SystemThreadCompileDriver10::EmitConditionalJump(uint32_t mask, uint32_t offset) {
    return EmitBitTestJump(Arch(kArchControl, 0), mask, offset);
}

// f0 <- word 3 of the architecture register `source` & mask; then a jump of
// `offset` bytes when any of the sixteen channels' flags is set.
CompilerStatus SystemThreadCompileDriver10::EmitBitTestJump(uint32_t source, uint32_t mask,
                                                            uint32_t offset) {
    NativeInstructionWriter* w = Begin(kOpAnd, 1);
    w->SetDestinationRegister(kFileArchitecture, Arch(kArchFlag, 0), 0, kTypeUW);
    w->SetSourceRegister(0, kFileArchitecture, source, 3, kTypeUW);
    RoutineScalarRegion(w, 0);
    w->SetSourceImmediate(1, mask, kTypeUW);
    CompilerStatus status = Append();
    if (!StatusSucceeded(status)) return status;
    const uint32_t ip = Arch(kArchInstructionPointer, 0);
    w = Begin(kOpJumpIndirect, 1);
    w->SetPredicate(kRoutinePredicateAny16, 0);
    w->SetFlagRegister(0);
    w->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeD);
    w->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeD);
    RoutineScalarRegion(w, 0);
    w->SetSourceImmediate(1, offset, kTypeD);
    return Append();
}

CompilerStatus SystemThreadCompileDriver10::EmitSectionJumps() {
    if (sections[0] == nullptr || sections[1] == nullptr) return kStatusFailed;
    const uint32_t a = sections[0]->TotalLength();
    const uint32_t b = sections[1]->TotalLength();
    CompilerStatus status = EmitConditionalJump(512, a + 32);
    if (StatusSucceeded(status)) status = EmitConditionalJump(256, a + b);
    return status;
}

CompilerStatus SystemThreadCompileDriver10::AppendSection(ChunkedBuffer* section) {
    if (section == nullptr) return kStatusFailed;
    const uint32_t length = section->TotalLength();
    if (length == 0) return kStatusOk;
    const uint8_t* bytes = section->Flatten();
    uint8_t* room = code.Reserve(length);
    if (bytes == nullptr || room == nullptr) return kStatusOutOfMemory;
    memcpy(room, bytes, length);
    return kStatusOk;
}

CompilerStatus SystemThreadCompileDriver10::JoinSections() {
    CompilerStatus status = Into(&code);
    if (StatusSucceeded(status)) status = EmitSaveFlag();
    const bool sectioned = (modeFlags & kSystemThreadModeSections) != 0;
    if (StatusSucceeded(status) && sectioned) status = EmitSectionJumps();
    emitter->SetCodeBuffer(nullptr);
    if (StatusSucceeded(status)) status = AppendSection(sections[0]);
    if (StatusSucceeded(status) && sectioned) status = AppendSection(sections[1]);
    if (StatusSucceeded(status) && sectioned) status = AppendSection(sections[2]);
    for (ChunkedBuffer*& section : sections) ReleaseChunkedBufferRef(&section);
    return status;
}

uint32_t SystemThreadCompileDriver10::RegisterBlockCode(uint32_t count) const {
    return count == 1 ? 0 : count == 2 ? 1 : 3;
}

CompilerStatus SystemThreadCompileDriver10::EmitRegisterBlockWrite(uint32_t count, uint32_t header,
                                                                   uint32_t offset) {
    if ((count != 1 && count != 2 && count != 4) || offset > RegisterBlockOffsetLimit())
        return kStatusFailed;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildScratchWriteDescriptor(
        count + 1, 0, 1, 0, 0, 0, RegisterBlockCode(count), offset);
    return EmitDataCacheSend(kFileArchitecture, Arch(kArchNull, 0), header, descriptor, true);
}

CompilerStatus SystemThreadCompileDriver10::EmitRegisterBlockRead(uint32_t count,
                                                                  uint32_t destination,
                                                                  uint32_t header,
                                                                  uint32_t offset) {
    if ((count != 1 && count != 2 && count != 4) || offset > RegisterBlockOffsetLimit())
        return kStatusFailed;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildScratchReadDescriptor(
        1, count, 1, 0, 0, 0, RegisterBlockCode(count), offset);
    return EmitDataCacheSend(kFileGeneral, destination, header, descriptor, false);
}

CompilerStatus SystemThreadCompileDriver10::SaveRegisterFileToScratch() {
    const bool stateOne = DriverCapabilityBit(backendContext, 37, 3);
    CompilerStatus status = kStatusOk;
    for (uint32_t d = 0; d <= 120 && StatusSucceeded(status); d += 4) {
        // The header moves up with the data: gd heads the write of gd+1..gd+4.
        status = EmitRegisterBlockWrite(4, d, d);
        if (StatusSucceeded(status) && d == 0 && stateOne) {
            NativeInstructionWriter* w = Begin(kOpMove, 4);
            w->SetDestinationRegister(kFileGeneral, 1, 0, kTypeUD);
            w->SetSourceRegister(0, kFileArchitecture, Arch(kArchState, 1), 0, kTypeUD);
            RoutineVectorRegion(w, 0);
            status = Append();
            if (StatusSucceeded(status)) status = EmitMoveImmediateToArch(kArchState, 1, 0, 0, 4);
        }
        if (StatusSucceeded(status) && d < 120)
            status = EmitMoveBlock(kFileGeneral, d + 4, kFileGeneral, d);
    }
    const uint32_t moves[5][2] = {{123, 120}, {124, 125}, {125, 126}, {126, 127}, {127, 0}};
    for (const auto& m : moves) {
        if (StatusSucceeded(status)) status = EmitMoveBlock(kFileGeneral, m[0], kFileGeneral, m[1]);
    }
    if (StatusSucceeded(status)) status = EmitRegisterBlockWrite(4, 123, 124);
    return status;
}

CompilerStatus SystemThreadCompileDriver10::RestoreRegisterFileFromScratch() {
    const bool stateOne = DriverCapabilityBit(backendContext, 37, 3);
    CompilerStatus status = EmitRegisterBlockRead(4, 100, 0, 124);
    const uint32_t moves[4][2] = {{125, 100}, {126, 101}, {127, 102}, {0, 103}};
    for (const auto& m : moves) {
        if (StatusSucceeded(status)) status = EmitMoveBlock(kFileGeneral, m[0], kFileGeneral, m[1]);
    }
    if (StatusSucceeded(status) && DriverCapabilityBit(backendContext, 37, 7)) {
        NativeInstructionWriter* w = Begin(kOpMove, 1);
        w->SetThreadControl(2);
        w->SetDestinationRegister(kFileArchitecture, Arch(kArchState, 0), 2, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, 0, 1, kTypeUW);
        RoutineScalarRegion(w, 0);
        status = Append();
    }
    const uint32_t start = stateOne ? 5 : 1;
    for (uint32_t r = start; r <= 124 && StatusSucceeded(status); r += 4)
        status = EmitRegisterBlockRead(4, r, 0, r - 1);
    if (DriverCapabilityBit(backendContext, 37, 2)) {
        for (uint32_t i = start; i <= 127 && StatusSucceeded(status); ++i) {
            NativeInstructionWriter* w = Begin(kOpMove, 8);
            w->SetDestinationRegister(kFileArchitecture, Arch(kArchNull, 0), 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, i, 0, kTypeUD);
            RoutineVectorRegion(w, 0);
            status = Append();
        }
    }
    if (StatusSucceeded(status) && stateOne) {
        NativeInstructionWriter* w = Begin(kOpMove, 4);
        w->SetDestinationRegister(kFileArchitecture, Arch(kArchState, 1), 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, 1, 0, kTypeUD);
        RoutineVectorRegion(w, 0);
        status = Append();
        if (StatusSucceeded(status)) status = EmitRegisterBlockRead(4, 1, 0, 0);
    }
    return status;
}

CompilerStatus SystemThreadCompileDriver10::SaveArchitectureRegistersToScratch(
    const SystemThreadSaveRecord* list, uint32_t count) {
    constexpr uint32_t kStaging = 112;
    const bool stateOne = DriverCapabilityBit(backendContext, 37, 3);
    CompilerStatus status = EmitMoveBlock(kFileGeneral, kStaging, kFileGeneral, 0);
    for (uint32_t n = 0; n < count && StatusSucceeded(status); ++n) {
        const SystemThreadSaveRecord& r = list[n];
        if (r.regClass == kArchState && r.index == 1 && stateOne) {
            NativeInstructionWriter* w = Begin(kOpMove, 4);
            w->SetDestinationRegister(kFileGeneral, kStaging + r.staging, r.stagingElement,
                                      kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, 1, 0, kTypeUD);
            RoutineVectorRegion(w, 0);
            status = Append();
        } else {
            status =
                EmitSaveArchitectureRegister(kStaging + r.staging, r.stagingElement, r.regClass,
                                             r.index, r.element, r.channels, r.type);
            if (StatusSucceeded(status) && r.regClass == kArchState && r.index == 0 && stateOne)
                status = EmitAndImmediate(kArchState, 0, 1, kArchState, 0, 1, kTypeUD, 0xFFFF00FFu);
        }
        if (StatusSucceeded(status) && r.write != 0)
            status = EmitRegisterBlockWrite(4, kStaging, 128 + r.offset);
    }
    return status;
}

CompilerStatus SystemThreadCompileDriver10::RestoreArchitectureRegistersFromScratch(
    const SystemThreadSaveRecord* list, uint32_t count) {
    constexpr uint32_t kStaging = 99;
    const bool stateOne = DriverCapabilityBit(backendContext, 37, 3);
    CompilerStatus status = kStatusOk;
    for (uint32_t n = count; n-- > 0 && StatusSucceeded(status);) {
        const SystemThreadSaveRecord& r = list[n];
        if (r.write != 0) {
            status = EmitRegisterBlockRead(4, 100, 0, 128 + r.offset);
            if (StatusSucceeded(status) && (r.regClass == kArchFlowControl || r.regClass == 0x50) &&
                DriverCapabilityBit(backendContext, 37, 2)) {
                for (uint32_t j = 100; j <= 103 && StatusSucceeded(status); ++j)
                    status = EmitMoveRegion(j, 0, j, 4, 4, kTypeUD);
            }
            if (StatusSucceeded(status) && r.regClass == kArchNotification &&
                DriverCapabilityBit(backendContext, 37, 6)) {
                status = EmitMoveElement(kFileGeneral, 125, 0, kFileGeneral, 100, 2);
                if (StatusSucceeded(status))
                    status = EmitMoveElement(kFileGeneral, 100, 2, kFileGeneral, 100, 0);
                if (StatusSucceeded(status))
                    status = EmitMoveElement(kFileGeneral, 100, 0, kFileGeneral, 125, 0);
            }
        }
        if (!StatusSucceeded(status)) break;
        if (r.regClass == kArchState && r.index == 1 && stateOne) {
            NativeInstructionWriter* w = Begin(kOpMove, 4);
            w->SetDestinationRegister(kFileGeneral, 1, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, kStaging + r.staging, r.stagingElement, kTypeUD);
            RoutineVectorRegion(w, 0);
            status = Append();
        } else {
            status = EmitRestoreArchitectureRegister(r.regClass, r.index, r.element,
                                                     kStaging + r.staging, r.stagingElement,
                                                     r.channels, r.type);
        }
    }
    return status;
}

// --- Families 11 and 12 ---------------------------------------------------

SystemThreadCompileDriver11::SystemThreadCompileDriver11(const BackendContext* context,
                                                         const uint32_t* limits, uint32_t modeFlags,
                                                         int32_t surfaceIndex,
                                                         const BackEndPlatformRecord& platform)
    : SystemThreadCompileDriver10(context, limits, modeFlags, surfaceIndex, platform) {
    scratchList = kSystemThreadListT11.data();
    scratchListLength = static_cast<uint32_t>(kSystemThreadListT11.size());
    if (modeFlags & kSystemThreadModeSaveArea) {
        saveList = kSystemThreadListS11.data();
        saveListLength = static_cast<uint32_t>(kSystemThreadListS11.size());
        threadSaveSize = 6144;
    }
}

uint32_t SystemThreadCompileDriver11::RegisterBlockCode(uint32_t count) const {
    return count == 1 ? 0 : count == 2 ? 1 : 2;
}

CompilerStatus SystemThreadCompileDriver11::EmitThreadSlotOffset(uint32_t size, uint32_t reg,
                                                                 uint32_t element) {
    const uint32_t state = Arch(kArchState, 0);
    const ScalarOperand low = {kFileGeneral, reg, 2 * element, kTypeUW};
    const ScalarOperand high = {kFileGeneral, reg, 2 * element + 1, kTypeUW};
    const ScalarOperand dword = {kFileGeneral, reg, element, kTypeUD};
    const ScalarOperand byte0 = {kFileArchitecture, state, 0, kTypeUB};
    const ScalarOperand byte1 = {kFileArchitecture, state, 1, kTypeUB};
    auto immediate = [](uint32_t v) { return ScalarOperand{kFileImmediate, v, 0, kTypeUW}; };
    // slot = (sr0.1 & 7) x the thread figure + sr0.0 + (sr0.1 >> 3) x 28.
    struct Step {
        uint32_t opcode;
        ScalarOperand destination, a, b;
    };
    const Step steps[] = {
        {kOpAnd, low, byte1, immediate(7)},
        {kOpMultiply, low, low, immediate(limits[kLimitThreadFigure])},
        {kOpAdd, low, low, byte0},
        {kOpShr, high, byte1, immediate(3)},
        {kOpMultiply, high, high, immediate(28)},
        {kOpAdd, dword, low, high},
        {kOpMultiply, dword, dword, immediate(size / 16)},
    };
    CompilerStatus status = kStatusOk;
    for (const Step& step : steps) {
        status = EmitScalarOperation(step.opcode, step.destination, step.a, step.b);
        if (!StatusSucceeded(status)) break;
    }
    return status;
}

// --- Factory ----------------------------------------------------------------

CompilerStatus CreateSystemThreadCompileDriver(const BackendContext* context,
                                               const uint32_t* limits, uint32_t modeFlags,
                                               int32_t surfaceIndex,
                                               SystemThreadCompileDriver** out,
                                               const BackEndPlatformRecord& platform) {
    SystemThreadCompileDriver* driver = nullptr;
    switch (platform.coreFamily) {
        case 9:
            driver = new (std::nothrow)
                SystemThreadCompileDriver9(context, limits, surfaceIndex, platform);
            break;
        case 10:
            driver = new (std::nothrow)
                SystemThreadCompileDriver10(context, limits, modeFlags, surfaceIndex, platform);
            break;
        case 11:
        case kNextCoreFamily:
            driver = new (std::nothrow)
                SystemThreadCompileDriver11(context, limits, modeFlags, surfaceIndex, platform);
            break;
        case 12:
            driver = new (std::nothrow)
                SystemThreadCompileDriver12(context, limits, modeFlags, surfaceIndex, platform);
            break;
        default:
            return kStatusOutOfMemory;
    }
    if (driver == nullptr) return kStatusOutOfMemory;
    *out = driver;
    driver->referenceCount = 1;
    const CompilerStatus status = driver->Run();
    if (!StatusSucceeded(status)) {
        ReleaseSystemThreadCompileDriver(out);
        return status & ~1u;
    }
    return status;
}

void ReleaseSystemThreadCompileDriver(SystemThreadCompileDriver** slot) {
    if (slot == nullptr) return;
    if (*slot != nullptr && --(*slot)->referenceCount == 0) delete *slot;
    *slot = nullptr;
}
