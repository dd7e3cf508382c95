#include "compiler/native/native_code_emitter.h"

#include <algorithm>
#include <new>

#include "compiler/native/container_ops.h"

ThreadPayloadRecord DefaultThreadPayload(int32_t coreFamily) {
    ThreadPayloadRecord payload;
    const bool early = coreFamily == 9 || coreFamily == 10;
    payload.words[2] = 128;
    payload.words[4] = early ? 24 : 0;
    payload.words[15] = 32;
    payload.words[30] = early ? -32768 : -2147483647;
    payload.words[31] = early ? 32767 : 2147483647;
    return payload;
}

NativeCodeEmitter::NativeCodeEmitter(NativeBackendContextView* context,
                                     const ThreadPayloadRecord& record,
                                     const PlatformRecord& platformRecord)
    : payload(record), backendContext(context), platform(platformRecord) {
    labelMap.SetBucketCount(kLabelBuckets);
    for (WordArrayWithList& list : blockBoundaries)
        if (list.Resize(32)) list.count = 16;
}

NativeCodeEmitter::~NativeCodeEmitter() {
    free(entryValues);
    entryValues = nullptr;
    ReleaseKernelOutputSectionsRef(&outputSections);
    ReleaseSendDescriptorBuilderRef(&descriptorBuilder);
    ReleaseArchRegisterMapRef(&registerMap);
    ReleasePassContextObjectRef(&passContext);
    ReleaseInstructionReaderRef(&reader);
    ReleaseInstructionWriterRef(&regionWriter);
    ReleaseVectorInstructionWriterRef(&vectorWriter);
    ReleaseChunkedBufferRef(&codeBuffer);
}

CompilerStatus NativeCodeEmitter::Initialise() {
    CompilerStatus status = CreateSendDescriptorBuilder(&descriptorBuilder, platform);
    if (!StatusSucceeded(status)) return status;
    status = CreateArchRegisterMap(&registerMap, platform);
    if (!StatusSucceeded(status)) return status;
    status = CreatePassContextObject(static_cast<uint32_t>(payload.words[2]),
                                     static_cast<uint32_t>(payload.words[4]), &passContext);
    if (!StatusSucceeded(status)) return status;
    status = CreateInstructionReader(&reader, platform);
    if (!StatusSucceeded(status)) return status;
    status = CreateInstructionWriter(&regionWriter, platform);
    if (!StatusSucceeded(status)) return status;
    return CreateVectorInstructionWriter(&vectorWriter, platform);
}

void NativeCodeEmitter::Reset() {
    instructionCount = 0;
    labelCounter = 0x10000;
    for (uint32_t i = labelIds.count; i-- > 0;) {
        uint32_t ignored;
        labelMap.Remove(labelIds.data[i], &ignored);
    }
    labelIds.Free();
    labelPositions.Free();
}

void NativeCodeEmitter::SetCodeBuffer(ChunkedBuffer* buffer) {
    if (buffer != nullptr) buffer->AddReference();
    ReleaseChunkedBufferRef(&codeBuffer);
    codeBuffer = buffer;
}

bool NativeCodeEmitter::CompileOption(uint32_t byte, uint32_t bit) const {
    if (backendContext == nullptr) return false;
    const uint8_t* flags = backendContext->CompileOptionFlags();
    return flags != nullptr && ((flags[byte] >> bit) & 1u);
}

CompilerStatus NativeCodeEmitter::AppendInstruction(const uint8_t* bytes) {
    uint8_t copy[kNativeInstructionSize];
    memcpy(copy, bytes, sizeof copy);
    return AppendInstruction(copy);
}

CompilerStatus NativeCodeEmitter::AppendInstruction(uint8_t* bytes) {
    if (codeBuffer == nullptr) return kStatusFailed;
    return AppendEncodedBytes(bytes, kNativeInstructionSize);
}

CompilerStatus NativeCodeEmitter::AppendEncodedBytes(uint8_t* bytes, uint32_t length) {
    reader->instruction = bytes;
    uint32_t opcode = reader->DecodeOpcode();
    const bool controlDestination =
        reader->GetDestinationRegisterFile() == kFileArchitecture && GetBits(bytes, 60, 57) == 8;
    const bool controlSource0 = reader->GetSourceRegisterFile(0) == kFileArchitecture &&
                                reader->GetSourceArchitectureRegisterClass(0) == 0x80;
    const bool controlSource1 = reader->GetSourceRegisterFile(1) == kFileArchitecture &&
                                reader->GetSourceArchitectureRegisterClass(1) == 0x80;
    if (controlDestination || controlSource0 || controlSource1) {
        SetBits(bytes, 15, 14, 2);
        opcode = reader->DecodeOpcode();
    }
    const uint32_t quarter = reader->GetChannelQuarter();
    if (quarter == 2 || quarter == 3) {
        // The upper quarters take their flag from sub-register 0.
        const bool layout11 = CoreFamily() >= 11;
        const uint32_t flagBit = layout11 ? 32 : 89;
        if (reader->threeSource) {
            SetBit(bytes, layout11 ? 32 : 33, 0);
        } else if (!layout11 && opcode == 10) {
        } else if (opcode == kOpCompare) {
            if (GetBit(bytes, flagBit) == 0) return kStatusFailed;
            SetBit(bytes, flagBit, 0);
        } else {
            SetBit(bytes, flagBit, 0);
        }
        reader->DecodeOpcode();
    }
    if (codeBuffer == nullptr) return kStatusFailed;
    uint8_t* room = codeBuffer->Reserve(length);
    if (room == nullptr) return kStatusOutOfMemory;
    memcpy(room, bytes, length);
    ++instructionCount;
    if (opcode == kOpSend || opcode == kOpSendConditional) {
        const uint32_t target = static_cast<uint32_t>(GetBits(bytes, 27, 24));
        const int32_t family = CoreFamily();
        if (family == 12) {
            if (target == 4 || target == 10 || target == 12) dataPortFlag = 1;
        } else if (family == 9 || family == 10 || family == 11 || family == kNextCoreFamily) {
            if (target == 10 || target == 12) dataPortFlag = 1;
        }
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::EmitJumpToLabel(uint32_t labelId) {
    NativeInstructionWriter* w = regionWriter;
    const uint32_t ip = registerMap->Encode(0xa0, 0);
    w->ResetToNop();
    w->SetOpcode(kOpJumpIndirect);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileArchitecture, ip, 0, kTypeD);
    SetBits(w->instruction, 62, 61, 0);
    w->SetSourceRegister(0, kFileArchitecture, ip, 0, kTypeD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, labelId, kTypeD);
    return AppendEncodedBytes(w->instruction, kNativeInstructionSize);
}

CompilerStatus NativeCodeEmitter::InsertCallBeforeLastInstruction() {
    // Nothing to call around without code.
    if (codeBuffer == nullptr || codeBuffer->TotalLength() < kNativeInstructionSize)
        return kStatusFailed;
    const CompilerStatus status = PlaceLabel(kInsertedCallLabel);
    if (!StatusSucceeded(status)) return status;
    NativeInstructionWriter* w = regionWriter;
    const uint32_t null = registerMap->Encode(0, 0);
    w->ResetToNop();
    w->SetOpcode(kOpCall);
    w->SetExecutionSize(1);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileArchitecture, null, 0, kTypeD);
    SetBits(w->instruction, 62, 61, 1);
    w->SetSourceRegister(0, kFileArchitecture, null, 0, kTypeD);
    EncodeSourceRegion(w, 0, 2, 2, 1);
    w->SetJumpOffset(static_cast<int32_t>(kInsertedCallLabel));
    w->SetSourceRegisterFile(1, kFileImmediate);
    w->SetSourceType(1, kTypeD);
    if (CompileOption(40, 7)) w->SetThreadControl(2);
    // The last instruction moves into a fresh slot at the end; the call takes
    // its place.
    uint8_t* code = codeBuffer->Flatten();
    if (code == nullptr) return kStatusOutOfMemory;
    uint8_t last[16];
    memcpy(last, code + codeBuffer->TotalLength() - 16, 16);
    uint8_t* slot = codeBuffer->Reserve(kNativeInstructionSize);
    if (slot == nullptr) return kStatusOutOfMemory;
    memcpy(slot, last, 16);
    code = codeBuffer->Flatten();
    if (code == nullptr) return kStatusOutOfMemory;
    memcpy(code + codeBuffer->TotalLength() - 32, w->instruction, 16);
    if (currentBlockBoundaries != nullptr && currentBlockBoundaries->count >= 1) {
        ++currentBlockBoundaries->data[currentBlockBoundaries->count - 1];
        if (currentBlockBoundaries->highWater < currentBlockBoundaries->count)
            currentBlockBoundaries->highWater = currentBlockBoundaries->count;
    }
    return status;
}

CompilerStatus NativeCodeEmitter::MarkBlockBoundary() {
    if (currentBlockBoundaries == nullptr) return kStatusOk;
    const uint32_t size = CodeSize();
    if (size <= 15) return kStatusOk;
    const uint32_t last = size / 16 - 1;
    if (last == lastBoundary && last != 0) return kStatusOk;
    lastBoundary = last;
    return currentBlockBoundaries->Push(last) ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus NativeCodeEmitter::PlaceLabel(uint32_t id) {
    if (!active) return kStatusFailed;
    return AddLabelAt(id, CodeSize());
}

CompilerStatus NativeCodeEmitter::AddLabelAt(uint32_t id, uint32_t offset) {
    const uint32_t index = labelPositions.count;
    if (!labelMap.Insert(id, index)) return kStatusOutOfMemory;
    if (!labelIds.Resize(index + 1) || !labelPositions.Resize(index + 1)) {
        uint32_t ignored;
        labelMap.Remove(id, &ignored);
        if (labelIds.count > index) labelIds.count = index;
        return kStatusOutOfMemory;
    }
    labelIds.data[index] = id;
    labelPositions.data[index] = offset;
    return kStatusOk;
}

bool NativeCodeEmitter::LabelPositionById(uint32_t id, uint32_t* position) const {
    uint32_t index;
    if (!labelMap.Find(id, &index)) return false;
    *position = index < labelPositions.count ? labelPositions.data[index] : 0;
    return true;
}

bool NativeCodeEmitter::LabelsAtSamePosition(uint32_t id1, uint32_t id2) const {
    uint32_t a, b;
    return LabelPositionById(id1, &a) && LabelPositionById(id2, &b) && a == b;
}

uint32_t NativeCodeEmitter::HighestLabelId() const {
    uint32_t highest = 0;
    for (uint32_t i = 0; i < labelIds.count; ++i) highest = std::max(highest, labelIds.data[i]);
    return highest;
}

CompilerStatus NativeCodeEmitter::LookupLabel(uint32_t id, uint32_t fromOffset, uint32_t opcode,
                                              int32_t* out) const {
    uint32_t position;
    if (labelMap.BucketCount() == 0 || !LabelPositionById(id, &position)) {
        *out = 0;
        return kStatusFailed;
    }
    int32_t d = static_cast<int32_t>(position - fromOffset);
    const int32_t family = CoreFamily();
    const bool bytes =
        (opcode == kOpJumpIndirect && family > 9) || (opcode != kOpJumpIndirect && family > 10);
    if (!bytes) d = d / 16 * 2;
    *out = d;
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::BuildEntryValueTable(NativeProgramView* program) {
    const uint32_t n = program != nullptr ? program->GetEntryCount() : 0;
    if (n > 0) {
        uint32_t* table = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * n));
        if (table == nullptr) return 6;
        free(entryValues);
        entryValues = table;
        for (uint32_t i = 0; i < n; ++i)
            if (!program->GetEntryValue(i, &entryValues[i])) entryValues[i] = 0xffffffffu;
    }
    entryCount = n;
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::AttachOutputSections(NativeProgramView* program) {
    if (program != nullptr && program->GetInstrumentationMode() != 0 && outputSections == nullptr)
        CreateKernelOutputSections(this, program, &outputSections);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::CloseOutputSections(uint32_t section, uint32_t ok) {
    if (outputSections != nullptr) outputSections->CloseSection(section, ok);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::CopyOutputSections(OutputSectionRecord* record) {
    if (record == nullptr || outputSections == nullptr) return kStatusOk;
    return outputSections->CopyOut(record);
}

uint32_t NativeCodeEmitter::GetEntryValue(uint32_t i) const {
    return (entryValues != nullptr && i < entryCount) ? entryValues[i] : 0xffffffffu;
}

CompilerStatus CreateNativeCodeEmitter(NativeBackendContextView* context,
                                       const ThreadPayloadRecord& payload, NativeCodeEmitter** out,
                                       const PlatformRecord& platform) {
    *out = nullptr;
    NativeCodeEmitter* emitter = new (std::nothrow) NativeCodeEmitter(context, payload, platform);
    return AdoptAndInitialise(emitter, out);
}

void ReleaseNativeCodeEmitterRef(NativeCodeEmitter** slot) {
    ReleaseReference(*slot);
}

int32_t JumpFieldToInstructionCount(int32_t value, int32_t coreFamily, uint32_t opcode) {
    const bool bytes = (opcode == kOpJumpIndirect && coreFamily > 9) ||
                       (opcode != kOpJumpIndirect && coreFamily > 10);
    return bytes ? value / 16 : value / 2;
}

void PatchCompareConditions(uint8_t* code, uint32_t byteCount, uint32_t maxInstructions,
                            uint32_t key) {
    static constexpr uint8_t kConditions[] = {5, 1, 6, 3, 2, 4};
    uint32_t offset = 0, seen = 0;
    while (offset < byteCount) {
        const uint32_t size = IsCompactedInstruction(code + offset) ? 8 : 16;
        if (offset + size > byteCount) break;
        if (maxInstructions != 0 && seen == maxInstructions) break;
        uint8_t* at = code + offset;
        if ((at[0] & 0x7f) == kOpCompare && (at[3] & 15) == 10) {
            const uint8_t condition = (key >= 2 && key <= 7) ? kConditions[key - 2] : 0;
            at[3] = static_cast<uint8_t>((at[3] & 0xf0) | condition);
        }
        offset += size;
        ++seen;
    }
}

void NativeCodeEmitter::ResetCodeBuffer() {
    if (currentBlockBoundaries != nullptr) currentBlockBoundaries->Free();
    lastBoundary = 0;
}

void NativeCodeEmitter::BeforeInstructionEncode() {
    if (outputSections != nullptr) outputSections->MarkInstructionStart();
}

void NativeCodeEmitter::AfterInstructionEncode(const IRInstruction& instruction) {
    if (outputSections != nullptr) outputSections->RecordInstructionValues(instruction);
}
