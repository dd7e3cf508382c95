// Instrumentation expansion of modes 3 and 5: marker moves name the
// registers and the instruction range; after every listed instruction of the
// range a sequence reading the timestamp is inserted, and every jump is
// recomputed for the longer code.
#include <vector>

#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kMarkerRegisterA = 0xDEADBEE0u;
constexpr uint32_t kMarkerRegisterB = 0xDEADBEE1u;
constexpr uint32_t kMarkerRegisterC = 0xDEADBEE2u;
constexpr uint32_t kMarkerStart = 0xDEADBEE3u;
constexpr uint32_t kMarkerEnd = 0xDEADBEE4u;
constexpr uint32_t kMode3Limit = 26, kMode5Limit = 20;

// Bytes an instruction occupies with its expansion, by mode.
uint32_t ExpandedSize(uint32_t mode) {
    return mode == 3 ? 32 : mode == 5 ? 80 : 16;
}

uint32_t ListedCount(const uint32_t* record) {
    const uint32_t mode = record[0];
    if (mode == 3) return std::min(record[2], kMode3Limit);
    if (mode == 5) return std::min(record[2], kMode5Limit);
    return 0;
}

}  // namespace

bool InstructionCompactor::FindExpansionMarkers(uint32_t* start, uint32_t* end,
                                                uint32_t* registerA, uint32_t* registerB,
                                                uint32_t* registerC) {
    *start = *end = *registerA = *registerB = *registerC = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = records[i].instruction;
        if (p == nullptr) break;
        // The family-9/10 positions of an immediate source 0 on every family.
        if (GetBits(p, 6, 0) != kOpMove || GetBits(p, 38, 37) != kFileImmediate) continue;
        const uint32_t value = static_cast<uint32_t>(GetBits(p, 127, 96));
        uint32_t* out = nullptr;
        switch (value) {
            case kMarkerRegisterA:
                out = registerA;
                break;
            case kMarkerRegisterB:
                out = registerB;
                break;
            case kMarkerRegisterC:
                out = registerC;
                break;
            case kMarkerStart:
                *start = i;
                continue;
            case kMarkerEnd:
                *end = i;
                continue;
            default:
                continue;
        }
        *out = static_cast<uint32_t>(GetBits(p, 60, 53));
        SetBits(p, 127, 96, 0);
    }
    return *start != 0xFFFFFFFFu && *end != 0xFFFFFFFFu && *registerA != 0xFFFFFFFFu &&
           *registerB != 0xFFFFFFFFu;
}

bool InstructionCompactor::AssignMarkedExpansions(const uint32_t* start, const uint32_t* end,
                                                  const uint32_t* record) {
    const uint32_t mode = record[0];
    const uint32_t listed = ListedCount(record);
    if (count == 0) return false;
    uint32_t j = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (j < listed && i == record[3 + j]) {
            if (*start <= i && i < *end) {
                records[i].expansionIndex = j;
                records[i].expansionMode = mode;
            }
            ++j;
        }
    }
    if (nextTargetId != 1) {
        try {
            targetPositions.assign(nextTargetId, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    uint32_t d = 0;
    for (uint32_t i = 0; i <= count; ++i) {
        if (nextTargetId != 1)
            for (uint32_t id : records[i].incomingTargets) targetPositions[id] = d;
        if (i < count) {
            records[i].newOffset = d;
            d += ExpandedSize(records[i].expansionMode);
        }
    }
    return true;
}

CompilerStatus InstructionCompactor::BuildTimestampExpansion(uint32_t index,
                                                             uint32_t architectureRegister,
                                                             uint32_t registerA,
                                                             uint32_t registerB,
                                                             NativeInstructionWriter* w,
                                                             uint8_t* out) {
    const uint32_t reg = index < 10 ? registerA : registerB;
    const uint32_t element = index < 10 ? index + 6 : index - 10;
    w->ResetToNop();
    w->SetExecutionSize(0);
    w->SetOpcode(kOpMove);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUW);
    w->SetSourceRegister(0, kFileArchitecture, architectureRegister, 0, kTypeUW);
    memcpy(out, w->instruction, 16);
    return kStatusOk;
}

CompilerStatus InstructionCompactor::BuildElapsedTimeExpansion(
    uint32_t index, uint32_t architectureRegister, uint32_t registerA, uint32_t registerB,
    uint32_t registerC, uint32_t length, NativeInstructionWriter* w, uint8_t* out) {
    if (length != 64 || index >= 20) return kStatusOk;
    const uint32_t reg = index < 4 ? registerA : index < 12 ? registerB : registerC;
    const uint32_t element = index < 4 ? index + 4 : index < 12 ? index - 4 : index - 12;
    auto begin = [&](uint32_t opcode) {
        w->ResetToNop();
        w->SetExecutionSize(0);
        w->SetOpcode(opcode);
        w->SetMaskControlEnum(1);
    };
    // now = timestamp; delta = now - previous; target += delta; previous = timestamp.
    begin(kOpMove);
    w->SetDestinationRegister(kFileGeneral, registerA, 3, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, architectureRegister, 0, kTypeUD);
    memcpy(out, w->instruction, 16);
    begin(kOpAdd);
    w->SetDestinationRegister(kFileGeneral, registerA, 1, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, registerA, 3, kTypeUD);
    w->SetSourceRegister(1, kFileGeneral, registerA, 1, kTypeUD);
    w->SetSourceNegate(1, true);
    memcpy(out + 16, w->instruction, 16);
    begin(kOpAdd);
    w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, reg, element, kTypeUD);
    w->SetSourceRegister(1, kFileGeneral, registerA, 1, kTypeUD);
    memcpy(out + 32, w->instruction, 16);
    begin(kOpMove);
    w->SetDestinationRegister(kFileGeneral, registerA, 1, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, architectureRegister, 0, kTypeUD);
    memcpy(out + 48, w->instruction, 16);
    return kStatusOk;
}

CompilerStatus InstructionCompactor::RewriteWithExpansions(const uint32_t* record,
                                                           const uint32_t* registerA,
                                                           const uint32_t* registerB,
                                                           const uint32_t* registerC,
                                                           uint32_t timestampRegister) {
    NativeInstructionWriter* writer = nullptr;
    CompilerStatus status = CreateInstructionWriter(&writer, platform);
    if (!StatusSucceeded(status)) return status;
    std::vector<uint8_t> expanded;
    uint32_t units = 0;
    try {
        for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i) {
            const CompactionRecord& r = records[i];
            const uint32_t size = ExpandedSize(r.expansionMode);
            const size_t at = expanded.size();
            expanded.resize(at + size);
            // Elses keep their exact targets: the expansion marker stays out of band.
            memcpy(&expanded[at], r.instruction, 16);
            if (r.expansionMode == 3 && record[0] == 3)
                BuildTimestampExpansion(r.expansionIndex, timestampRegister, *registerA,
                                        *registerB, writer, &expanded[at + 16]);
            else if (r.expansionMode == 5)
                BuildElapsedTimeExpansion(r.expansionIndex, timestampRegister, *registerA,
                                          *registerB, *registerC, 64, writer, &expanded[at + 16]);
            status = UpdateVariantMapPositions(r, units);
            units += size / 8;
        }
        if (StatusSucceeded(status)) status = UpdateVariantMapPositions(records[count], units);
    } catch (const std::bad_alloc&) {
        status = 6;
    }
    ReleaseInstructionWriterRef(&writer);
    if (!StatusSucceeded(status)) return status;
    codeBuffer->Clear();
    uint8_t* room = codeBuffer->Reserve(static_cast<uint32_t>(expanded.size()));
    if (room == nullptr) return 6;
    memcpy(room, expanded.data(), expanded.size());
    return codeBuffer->Flatten() != nullptr ? kStatusOk : 6;
}

CompilerStatus NativeCodeEmitter::CompactCodeWithExpansions(const uint32_t* record) {
    if (record == nullptr || (record[0] != 3 && record[0] != 5)) return kStatusOk;
    InstructionCompactor* compactor = nullptr;
    CompilerStatus status = CreateInstructionCompactor(codeBuffer, &compactor, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    // Like compaction, the expansion is all or nothing.
    std::vector<uint8_t> saved;
    const uint8_t* code = Code();
    try {
        saved.assign(code, code + CodeSize());
    } catch (const std::bad_alloc&) {
        ReleaseInstructionCompactorRef(&compactor);
        return kStatusOutOfMemory;
    }
    uint32_t start, end, a, b, c;
    bool possible = false;
    status = PrepareCompactor(compactor);
    if (StatusSucceeded(status) && compactor->FindExpansionMarkers(&start, &end, &a, &b, &c)) {
        status = compactor->AnalyseJumps(&possible);
        if (StatusSucceeded(status) && possible &&
            compactor->AssignMarkedExpansions(&start, &end, record)) {
            status = compactor->RecomputeJumpOffsets();
            if (StatusSucceeded(status))
                status = compactor->RewriteWithExpansions(record, &a, &b, &c,
                                                          registerMap->Encode(0xc0, 0));
        }
    }
    ReleaseInstructionCompactorRef(&compactor);
    if (!StatusSucceeded(status)) {
        const CompilerStatus restored =
            ReplaceCode(saved.data(), static_cast<uint32_t>(saved.size()));
        return StatusSucceeded(restored) ? status & ~1u : restored & ~1u;
    }
    return kStatusOk;
}
