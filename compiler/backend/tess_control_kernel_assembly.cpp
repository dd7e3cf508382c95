// The tessellation-control kernel's frame: the hand-encoded instructions
// that send each thread instance to its phases, separate the parts with
// barriers and end the thread.
#include <cstring>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/ir_encoder.h"
#include "compiler/native/arch_register_map.h"
#include "compiler/native/kernel_output_sections.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

constexpr uint32_t kInstructionBytes = 16;
constexpr uint32_t kGatewayFunction = 3;
constexpr uint32_t kReturnBufferFunction = 6;
constexpr uint32_t kLessThan = 5, kGreaterOrEqual = 4;
constexpr uint32_t kHeaderCopyRegister = 120;
constexpr uint32_t kClassNull = 0x00, kClassAddress = 0x10, kClassFlag = 0x30,
                   kClassNotification = 0x90, kClassInstructionPointer = 0xA0;

// Four-component swizzles, two bits per component (x in the low bits).
constexpr uint8_t kSwizzleXXXX = 0x00, kSwizzleYYYY = 0x55, kSwizzleZZZZ = 0xAA,
                  kSwizzleXYZW = 0xE4;
constexpr uint32_t kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskXYZW = 15;

void SetSwizzle(NativeWriterBase* w, uint32_t src, uint8_t swizzle) {
    const uint32_t b = src == 0 ? 64 : 96;
    SetBits(w->instruction, b + 3, b, swizzle & 0xF);
    SetBits(w->instruction, b + 19, b + 16, swizzle >> 4);
}

// Every row of the source reads the same register (vertical stride 0).
void RepeatRows(NativeWriterBase* w, uint32_t src) {
    const uint32_t b = src == 0 ? 64 : 96;
    SetBits(w->instruction, b + 24, b + 21, 0);
}

void Begin(NativeWriterBase* w, uint32_t opcode, uint32_t channels) {
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(channels));
    w->SetMaskControl(1);
}

// dst.mask <- src.swizzle op immediate, in the vector writer.
void VectorImmediateOp(NativeVectorInstructionWriter* w, uint32_t opcode, uint32_t channels,
                       uint32_t dst, uint32_t mask, uint32_t src, uint8_t swizzle,
                       uint32_t immediate) {
    Begin(w, opcode, channels);
    w->SetDestinationRegister(kFileGeneral, dst, 0, kTypeUD);
    w->SetDestinationWriteMask(mask);
    w->SetSourceRegister(0, kFileGeneral, src, 0, kTypeUD);
    SetSwizzle(w, 0, swizzle);
    w->SetSourceImmediate(1, immediate, kTypeUD);
}

// A return-buffer send of eight channels from message register m into dst
// (a general register, or the null register when dst is null), its
// descriptor an immediate or, with fromAddress, the address register.
void ReturnBufferSend(NativeWriterBase* w, const ArchRegisterMap* map, const uint32_t* dst,
                      uint32_t m, bool noMask, bool fromAddress, uint32_t descriptor) {
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    if (noMask) w->SetMaskControl(1);
    w->SetConditionOrFunction(kReturnBufferFunction);
    if (dst != nullptr)
        w->SetDestinationRegister(kFileGeneral, *dst, 0, kTypeUD);
    else
        w->SetDestinationRegister(kFileArchitecture, map->Encode(kClassNull, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, m, 0, kTypeUD);
    if (fromAddress)
        w->SetSourceRegister(1, kFileArchitecture, map->Encode(kClassAddress, 0), 0, kTypeUD);
    else
        w->SetSourceImmediate(1, descriptor, kTypeUD);
}

// address register <- r[src].yyyy OR descriptor (vector writer).
void DescriptorIntoAddress(NativeVectorInstructionWriter* w, const ArchRegisterMap* map,
                           uint32_t src, uint32_t descriptor) {
    Begin(w, kOpOr, 1);
    w->SetDestinationRegister(kFileArchitecture, map->Encode(kClassAddress, 0), 0, kTypeUD);
    w->SetDestinationWriteMask(kMaskX);
    w->SetSourceRegister(0, kFileGeneral, src, 0, kTypeUD);
    SetSwizzle(w, 0, kSwizzleYYYY);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
}

// r[dst].element <- r[src].element' (region writer, one channel).
void ScalarMove(NativeInstructionWriter* r, uint32_t dst, uint32_t dstElement, uint32_t src,
                uint32_t srcElement) {
    Begin(r, kOpMove, 1);
    r->SetDestinationRegister(kFileGeneral, dst, dstElement, kTypeUD);
    r->SetSourceRegister(0, kFileGeneral, src, srcElement, kTypeUD);
    EncodeSourceRegion(r, 0, 0, 1, 0);
}

// r[dst] <- r[src], all four components of both halves (vector writer).
void CopyRegister(NativeVectorInstructionWriter* w, uint32_t dst, uint32_t src) {
    Begin(w, kOpMove, 8);
    w->SetDestinationRegister(kFileGeneral, dst, 0, kTypeUD);
    w->SetDestinationWriteMask(kMaskXYZW);
    w->SetSourceRegister(0, kFileGeneral, src, 0, kTypeUD);
    SetSwizzle(w, 0, kSwizzleXYZW);
}

}  // namespace

CompilerStatus TessControlCompileDriver::Put(ChunkedBuffer* code, const uint8_t* instruction,
                                             bool counted) {
    uint8_t* at = code != nullptr ? code->Reserve(kInstructionBytes) : nullptr;
    if (at == nullptr) return kStatusOutOfMemory;
    std::memcpy(at, instruction, kInstructionBytes);
    if (counted) assembledByteCount += kInstructionBytes;
    return kStatusOk;
}

int32_t TessControlCompileDriver::JumpUnits(uint32_t bytes) const {
    return static_cast<int32_t>(platform.CoreFamily() >= 11 ? bytes : bytes / 8);
}

bool TessControlCompileDriver::ThreadSwitch() const {
    return DriverCapabilityBit(backendContext, 0, 2);
}

CompilerStatus TessControlCompileDriver::EmitInstanceNumber(ChunkedBuffer* code) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const bool family9 = platform.CoreFamily() == 9;
    const uint32_t p = payloadRegisterCount;
    VectorImmediateOp(w, kOpAnd, 8, p, kMaskX, 0, kSwizzleZZZZ, family9 ? 0x7F0000u : 0xFE0000u);
    RepeatRows(w, 0);
    CompilerStatus status = Put(code, w->instruction, true);
    if (!StatusSucceeded(status)) return status;
    VectorImmediateOp(w, kOpShr, 8, p, kMaskX, p, kSwizzleXXXX, family9 ? 16 : 17);
    return Put(code, w->instruction, true);
}

CompilerStatus TessControlCompileDriver::EmitForwardJump(uint32_t distance, ChunkedBuffer* code) {
    NativeInstructionWriter* r = emitter->RegionWriter();
    const uint32_t ip = emitter->RegisterMap()->Encode(kClassInstructionPointer, 0);
    Begin(r, kOpAdd, 1);
    r->SetChannelQuarter(0);
    r->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeUD);
    r->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeUD);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceImmediate(1, distance, kTypeUD);
    return Put(code, r->instruction, false);
}

namespace {

// null.x <- r[p].xxxx compared with value into flag f0.0.
void CompareInstance(NativeVectorInstructionWriter* w, const ArchRegisterMap* map,
                     uint32_t channels, uint32_t p, uint32_t condition, uint32_t value,
                     bool threadSwitch) {
    Begin(w, kOpCompare, channels);
    w->SetConditionOrFunction(condition);
    w->SetFlagRegister(0);
    if (threadSwitch) w->SetThreadControl(2);
    w->SetDestinationRegister(kFileArchitecture, map->Encode(kClassNull, 0), 0, kTypeUD);
    w->SetDestinationWriteMask(kMaskX);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    SetSwizzle(w, 0, kSwizzleXXXX);
    w->SetSourceImmediate(1, value, kTypeUD);
}

// ip += distance when flag f0.0 is set (channel 0).
void PredicatedJump(NativeInstructionWriter* r, const ArchRegisterMap* map, uint32_t distance) {
    const uint32_t ip = map->Encode(kClassInstructionPointer, 0);
    Begin(r, kOpAdd, 1);
    r->SetChannelQuarter(0);
    r->SetPredicate(1, 0);
    r->SetFlagRegister(0);
    r->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeUD);
    r->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeUD);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceImmediate(1, distance, kTypeUD);
}

}  // namespace

CompilerStatus TessControlCompileDriver::EmitPhaseSelect(uint32_t n, uint32_t j, uint32_t s,
                                                         uint32_t bytesBefore,
                                                         ChunkedBuffer* code) {
    const ArchRegisterMap* map = emitter->RegisterMap();
    CompareInstance(emitter->VectorWriter(), map, 4, payloadRegisterCount, kLessThan, s,
                    ThreadSwitch());
    CompilerStatus status = Put(code, emitter->VectorWriter()->instruction, false);
    if (!StatusSucceeded(status)) return status;
    PredicatedJump(emitter->RegionWriter(), map, bytesBefore + 32 * n - 32 * j - 16);
    return Put(code, emitter->RegionWriter()->instruction, false);
}

CompilerStatus TessControlCompileDriver::EmitFlagEnable() {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    Begin(w, kOpMove, 1);
    w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(kClassFlag, 0), 0,
                              kTypeUD);
    w->SetDestinationWriteMask(kMaskXYZW);
    w->SetSourceImmediate(0, 15u, kTypeUD);
    return Put(finalCode, w->instruction, false);
}

CompilerStatus TessControlCompileDriver::EmitEndIf() {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(kOpEndIf);
    w->SetExecutionSize(0);
    w->SetChannelQuarter(0);
    w->SetJumpOffset(JumpUnits(kInstructionBytes));
    return Put(finalCode, w->instruction, false);
}

CompilerStatus TessControlCompileDriver::EmitSkipIfInstanceAtLeast(uint32_t threshold,
                                                                   uint32_t length) {
    CompilerStatus status = EmitInstanceNumber(finalCode);
    if (!StatusSucceeded(status)) return status;
    const ArchRegisterMap* map = emitter->RegisterMap();
    CompareInstance(emitter->VectorWriter(), map, 8, payloadRegisterCount, kGreaterOrEqual,
                    threshold, ThreadSwitch());
    status = Put(finalCode, emitter->VectorWriter()->instruction, true);
    if (!StatusSucceeded(status)) return status;
    PredicatedJump(emitter->RegionWriter(), map, length + kInstructionBytes);
    return Put(finalCode, emitter->RegionWriter()->instruction, true);
}

CompilerStatus TessControlCompileDriver::EmitBarrier(uint32_t threadCount) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const uint32_t p = payloadRegisterCount;
    const uint32_t header = ((p + 1) % 256) << 16 | (threadCount % 64) << 9 | 0x8000u;
    VectorImmediateOp(w, kOpShl, 4, p, kMaskZ, 0, kSwizzleXYZW,
                      platform.CoreFamily() == 9 ? 12 : 11);
    CompilerStatus status = Put(finalCode, w->instruction, true);
    if (StatusSucceeded(status)) {
        VectorImmediateOp(w, kOpAnd, 4, p, kMaskZ, p, kSwizzleXYZW, 0x0F000000u);
        status = Put(finalCode, w->instruction, true);
    }
    if (StatusSucceeded(status)) {
        VectorImmediateOp(w, kOpOr, 4, p, kMaskZ, p, kSwizzleXYZW, header);
        status = Put(finalCode, w->instruction, true);
    }
    if (!StatusSucceeded(status)) return status;
    const ArchRegisterMap* map = emitter->RegisterMap();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    w->SetMaskControl(1);
    w->SetConditionOrFunction(kGatewayFunction);
    w->SetDestinationRegister(kFileArchitecture, map->Encode(kClassNull, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceImmediate(
        1, emitter->DescriptorBuilder()->BuildGatewayDescriptorEot(1, 0, 0, 1, 0, 4), kTypeUD);
    status = Put(finalCode, w->instruction, true);
    if (!StatusSucceeded(status)) return status;
    NativeInstructionWriter* r = emitter->RegionWriter();
    const uint32_t notification = map->Encode(kClassNotification, 0);
    Begin(r, kOpWait, 1);
    r->SetDestinationRegister(kFileArchitecture, notification, 0, kTypeUD);
    r->SetSourceRegister(0, kFileArchitecture, notification, 0, kTypeUD);
    return Put(finalCode, r->instruction, true);
}

CompilerStatus TessControlCompileDriver::EmitEndOfThread() {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    CopyRegister(w, kHeaderCopyRegister, 0);
    CompilerStatus status = Put(finalCode, w->instruction, false);
    if (!StatusSucceeded(status)) return status;
    // A phase of several code units: the flow-control instruction the
    // device asks for before the end of such a thread.
    const uint32_t parts = (controlPointPhase ? 1 : 0) + forkPhaseCount + joinPhaseCount;
    if (DriverCapabilityBit(backendContext, 33, 2) && parts < phaseCodeUnitCount) {
        NativeInstructionWriter* r = emitter->RegionWriter();
        const uint32_t null = emitter->RegisterMap()->Encode(kClassNull, 0);
        Begin(r, kOpCall, 2);
        if (DriverCapabilityBit(backendContext, 40, 7)) r->SetThreadControl(2);
        r->SetDestinationRegister(kFileArchitecture, null, 0, kTypeUD);
        SetBits(r->instruction, 62, 61, HorizontalStrideCode(1));
        r->SetSourceRegister(0, kFileArchitecture, null, 0, kTypeUD);
        EncodeSourceRegion(r, 0, 2, 2, 1);
        r->SetJumpOffset(2);
        status = Put(finalCode, r->instruction, false);
        if (!StatusSucceeded(status)) return status;
    }
    ReturnBufferSend(
        w, emitter->RegisterMap(), nullptr, kHeaderCopyRegister, false, false,
        emitter->DescriptorBuilder()->BuildReturnBufferWriteDescriptor(1, 0, 1, 0, 0, 0, 0));
    return Put(finalCode, w->instruction, false);
}

namespace {

bool CopyCode(ChunkedBuffer* into, ChunkedBuffer* from) {
    const uint32_t size = from != nullptr ? from->TotalLength() : 0;
    if (size == 0) return true;
    const uint8_t* bytes = from->Flatten();
    uint8_t* at = bytes != nullptr ? into->Reserve(size) : nullptr;
    if (at == nullptr) return false;
    std::memcpy(at, bytes, size);
    return true;
}

uint32_t Size(const ChunkedBuffer* b) {
    return b != nullptr ? b->TotalLength() : 0;
}

}  // namespace

CompilerStatus TessControlCompileDriver::AssemblePhases(std::vector<TessControlPhaseCode>* phases,
                                                        ChunkedBuffer** into, uint32_t* count,
                                                        uint32_t* total) {
    const uint32_t n = static_cast<uint32_t>(phases->size());
    *count = n;
    *total = 0;
    for (const TessControlPhaseCode& phase : *phases) *total += phase.instances;
    if (n == 0) return kStatusOk;
    if (*into == nullptr && CreateChunkedBuffer(nullptr, 0, into) != kStatusOk)
        return kStatusOutOfMemory;
    ChunkedBuffer* code = *into;
    CompilerStatus status = kStatusOk;
    const bool dispatch = instanceCount >= 2;
    if (n >= 2 && dispatch) {
        status = EmitInstanceNumber(code);
        uint32_t cumulative = 0, before = 0;
        for (uint32_t j = 0; j < n && StatusSucceeded(status); ++j) {
            cumulative += (*phases)[j].instances;
            status = EmitPhaseSelect(n, j, cumulative, before, code);
            before += Size((*phases)[j].code) + kInstructionBytes;
        }
    }
    // distances[k]: from the jump after phase k - 1 to the end of the list.
    std::vector<uint32_t> distances(n + 1, 0);
    for (uint32_t k = n; k-- > 0;)
        distances[k] =
            Size((*phases)[k].code) + (k + 1 < n ? distances[k + 1] : 0) + kInstructionBytes;
    for (uint32_t j = 0; j < n && StatusSucceeded(status); ++j) {
        if (!CopyCode(code, (*phases)[j].code)) status = kStatusOutOfMemory;
        if (StatusSucceeded(status) && j + 1 < n && dispatch)
            status = EmitForwardJump(distances[j + 1], code);
    }
    for (TessControlPhaseCode& phase : *phases) ReleaseChunkedBufferRef(&phase.code);
    phases->clear();
    return status;
}

CompilerStatus TessControlCompileDriver::AssembleForkPhases() {
    return AssemblePhases(&forkPhases, &forkCode, &forkPhaseCount, &forkInstanceTotal);
}

CompilerStatus TessControlCompileDriver::AssembleJoinPhases() {
    return AssemblePhases(&joinPhases, &joinCode, &joinPhaseCount, &joinInstanceTotal);
}

CompilerStatus TessControlCompileDriver::AssembleKernel(const TessControlKernelFrame& frame) {
    if (finalCode == nullptr && CreateChunkedBuffer(nullptr, 0, &finalCode) != kStatusOk)
        return kStatusOutOfMemory;
    CompilerStatus status = kStatusOk;
    auto step = [&status](CompilerStatus s) {
        if (StatusSucceeded(status)) status = s;
        return StatusSucceeded(status);
    };
    const bool several = instanceCount > 1;
    controlPointPhase = controlPointCode != nullptr;
    if (controlPointCode != nullptr) {
        const uint32_t threshold = instanceCount < 2 ? 1 : (outputControlPoints + 1) / 2;
        if (several && threshold < instanceCount)
            step(EmitSkipIfInstanceAtLeast(threshold, Size(controlPointCode)));
        if (StatusSucceeded(status) && !CopyCode(finalCode, controlPointCode))
            status = kStatusOutOfMemory;
    }
    if (StatusSucceeded(status) && !frame.clientMode2) {
        const bool fork = forkPhaseCount != 0, join = joinPhaseCount != 0;
        const uint32_t forkSize = fork ? Size(forkCode) : 0;
        const uint32_t joinSize = join ? Size(joinCode) : 0;
        if (frame.barrierA && several) step(EmitBarrier(instanceCount));
        assembledByteCount = forkSize + joinSize;
        step(EmitFlagEnable());
        // The IF that encloses the phases is written once their size is known.
        uint32_t ifOffset = Size(finalCode);
        if (StatusSucceeded(status) && finalCode->Reserve(kInstructionBytes) == nullptr)
            status = kStatusOutOfMemory;
        if (fork && StatusSucceeded(status)) {
            // Instances past the list's total run none of its phases (a list
            // whose phases run several instances needs more than one per
            // phase).
            if (several) step(EmitSkipIfInstanceAtLeast(forkInstanceTotal, forkSize));
            if (StatusSucceeded(status) && !CopyCode(finalCode, forkCode))
                status = kStatusOutOfMemory;
        }
        const bool betweenB = frame.barrierB && several && !frame.barrierA;
        const bool betweenC = frame.barrierC && frame.phaseInstanceCount > 1;
        if (betweenB || betweenC) step(EmitBarrier(instanceCount));
        if (join && StatusSucceeded(status)) {
            if (several) step(EmitSkipIfInstanceAtLeast(joinInstanceTotal, joinSize));
            if (StatusSucceeded(status) && !CopyCode(finalCode, joinCode))
                status = kStatusOutOfMemory;
        }
        if (StatusSucceeded(status)) {
            NativeVectorInstructionWriter* w = emitter->VectorWriter();
            Begin(w, kOpIf, 8);
            w->SetPredicate(1, 0);
            w->SetFlagRegister(0);
            const int32_t over = JumpUnits(assembledByteCount + kInstructionBytes);
            w->SetJumpOffset(over);
            w->SetUpdateOffset(over);
            uint8_t* code = finalCode->Flatten();
            if (code == nullptr) {
                status = kStatusOutOfMemory;
            } else {
                std::memcpy(code + ifOffset, w->instruction, kInstructionBytes);
                Begin(w, kOpEndIf, 8);
                w->SetJumpOffset(JumpUnits(kInstructionBytes));
                step(Put(finalCode, w->instruction, false));
            }
        }
    }
    if (pullModel != 0 && platform.CoreFamily() < 11) step(EmitPullModelStep());
    step(EmitInstrumentationTail());
    step(EmitEndOfThread());
    if (StatusSucceeded(status) && emitter->GetOutputSections() != nullptr)
        step(emitter->GetOutputSections()->RemapValues(finalCode));
    for (ChunkedBuffer** b : {&controlPointCode, &forkCode, &joinCode}) ReleaseChunkedBufferRef(b);
    return status;
}

CompilerStatus TessControlCompileDriver::EmitInstrumentationTail() {
    return AppendInstrumentationEpilogue(emitter, finalCode, program);
}

CompilerStatus TessControlCompileDriver::EmitInputControlPointReads(uint32_t message,
                                                                    uint32_t result) {
    NativeInstructionWriter* r = emitter->RegionWriter();
    Begin(r, kOpMove, 8);
    r->SetDestinationRegister(kFileGeneral, message, 0, kTypeUD);
    r->SetSourceImmediate(0, 0u, kTypeUD);
    CompilerStatus status = Put(finalCode, r->instruction, false);
    if (StatusSucceeded(status)) {
        ScalarMove(r, message, 5, 0, 2);
        status = Put(finalCode, r->instruction, false);
    }
    // The handles of control points i and i + 1 sit in r1 onwards, eight a
    // register.
    for (uint32_t i = 0; i < inputControlPoints && StatusSucceeded(status); i += 2) {
        ScalarMove(r, message, 0, i / 8 + 1, i % 8);
        status = Put(finalCode, r->instruction, false);
        const bool pair = i + 1 < inputControlPoints;
        if (pair && StatusSucceeded(status)) {
            ScalarMove(r, message, 1, (i + 1) / 8 + 1, (i + 1) % 8);
            status = Put(finalCode, r->instruction, false);
        }
        if (!StatusSucceeded(status)) break;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildReturnBufferReadDescriptor(
            1, 1, 0, 1, 0, 1, 1, pair ? 1 : 0);
        ReturnBufferSend(r, emitter->RegisterMap(), &result, message, false, false, descriptor);
        status = Put(finalCode, r->instruction, false);
    }
    return status;
}

CompilerStatus TessControlCompileDriver::EmitLastInstanceTest(uint32_t reg, uint32_t distance) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    Begin(w, kOpMove, 8);
    w->SetDestinationRegister(kFileGeneral, reg, 0, kTypeUD);
    w->SetDestinationWriteMask(kMaskXYZW);
    w->SetSourceRegister(0, kFileGeneral, reg, 0, kTypeUD);
    SetSwizzle(w, 0, kSwizzleXXXX);
    CompilerStatus status = Put(finalCode, w->instruction, false);
    if (!StatusSucceeded(status)) return status;
    NativeInstructionWriter* r = emitter->RegionWriter();
    Begin(r, kOpMove, 4);
    r->SetDestinationRegister(kFileGeneral, reg, 4, kTypeUD);
    r->SetSourceRegister(0, kFileGeneral, reg, 0, kTypeUD);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    status = Put(finalCode, r->instruction, false);
    if (!StatusSucceeded(status)) return status;
    CompareInstance(w, emitter->RegisterMap(), 8, reg, kGreaterOrEqual,
                    instanceCount != 0 ? instanceCount - 1 : 0, ThreadSwitch());
    status = Put(finalCode, w->instruction, false);
    if (!StatusSucceeded(status)) return status;
    w->ResetToNop();
    w->SetOpcode(kOpIf);
    w->SetExecutionSize(0);
    w->SetChannelQuarter(0);
    w->SetPredicate(2, 0);
    w->SetFlagRegister(0);
    w->SetJumpOffset(static_cast<int32_t>(distance));
    w->SetUpdateOffset(static_cast<int32_t>(distance));
    return Put(finalCode, w->instruction, false);
}

CompilerStatus TessControlCompileDriver::EmitCounterReset(uint32_t payload, uint32_t descriptor) {
    const ArchRegisterMap* map = emitter->RegisterMap();
    DescriptorIntoAddress(
        emitter->VectorWriter(), map, descriptor,
        emitter->DescriptorBuilder()->BuildReturnBufferAtomicDescriptor(1, 0, 0, 0, 0, 0));
    CompilerStatus status = Put(finalCode, emitter->VectorWriter()->instruction, false);
    if (!StatusSucceeded(status)) return status;
    ReturnBufferSend(emitter->RegionWriter(), map, nullptr, payload, true, true, 0);
    return Put(finalCode, emitter->RegionWriter()->instruction, false);
}

CompilerStatus TessControlCompileDriver::EmitCounterIncrement(uint32_t result, uint32_t header,
                                                              uint32_t offset) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const ArchRegisterMap* map = emitter->RegisterMap();
    CompilerStatus status = kStatusOk;
    auto put = [&]() {
        if (StatusSucceeded(status)) status = Put(finalCode, w->instruction, false);
        return StatusSucceeded(status);
    };
    Begin(w, kOpMove, 4);
    w->SetDestinationRegister(kFileGeneral, header, 0, kTypeUD);
    w->SetDestinationWriteMask(kMaskX);
    w->SetSourceRegister(0, kFileGeneral, 0, 0, kTypeUD);
    SetSwizzle(w, 0, kSwizzleZZZZ);
    if (!put()) return status;
    Begin(w, kOpMove, 4);
    w->SetDestinationRegister(kFileGeneral, header, 0, kTypeUD);
    w->SetDestinationWriteMask(kMaskZ);
    w->SetSourceImmediate(0, 0u, kTypeUD);
    if (!put()) return status;
    VectorImmediateOp(w, kOpShr, 4, offset, kMaskY, 0, kSwizzleZZZZ, 21);
    if (!put()) return status;
    VectorImmediateOp(w, kOpAnd, 2, offset, kMaskY, offset, kSwizzleXYZW, 0x3FF8u);
    if (!put()) return status;
    DescriptorIntoAddress(
        w, map, offset,
        emitter->DescriptorBuilder()->BuildReturnBufferAtomicDescriptor(1, 1, 0, 1, 0, 0));
    if (!put()) return status;
    ReturnBufferSend(w, map, &result, header, true, true, 0);
    put();
    return status;
}

CompilerStatus TessControlCompileDriver::EmitPullModelStep() {
    const uint32_t a = payloadRegisterCount;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    CopyRegister(w, a, 0);
    CompilerStatus status = Put(finalCode, w->instruction, false);
    if (!StatusSucceeded(status)) return status;
    if (instanceCount < 2) return EmitInputControlPointReads(a + 3, a + 2);
    // Only the last instance to arrive reads the inputs: a counter counts
    // the arrivals and is reset by that instance.
    const uint32_t k = inputControlPoints;
    const uint32_t unit = platform.CoreFamily() < 11 ? 2 : kInstructionBytes;
    status = EmitCounterIncrement(a + 2, a, a + 1);
    if (StatusSucceeded(status))
        status = EmitLastInstanceTest(a + 2, unit * (3 * (k / 2) + 2 * (k % 2) + 5));
    if (StatusSucceeded(status)) status = EmitInputControlPointReads(a + 3, a + 2);
    if (StatusSucceeded(status)) status = EmitCounterReset(a, a + 1);
    if (StatusSucceeded(status)) status = EmitEndIf();
    return status;
}
