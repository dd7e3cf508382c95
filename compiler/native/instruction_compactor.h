// Instruction compaction: instructions whose fields match the lookup tables
// are replaced by their 8-byte form, jumps are recomputed for the new
// positions and the code is closed up.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/native/call_site_records.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"

// Per-instruction state of one compaction.
struct CompactionRecord {
    std::vector<uint32_t> incomingTargets;  // target ids of the jump fields reaching this position
    uint32_t jumpTargetId = 0;              // opcodes 32, 33, 44, 64
    uint32_t firstFieldTargetId = 0;
    uint32_t secondFieldTargetId = 0;
    uint32_t newOffset = 0;
    uint8_t* instruction = nullptr;  // null for the end position
    // Set by the instrumentation expansion for an else that carries its
    // marker; kept out of the instruction bits, where bit 7 means "outside
    // every construct".
    uint8_t elseExpansionMarker = 0;
    // Recorded positions of the selected variant that name this instruction.
    uint32_t expansionMode = 0;   // 3 or 5: a timestamp sequence follows
    uint32_t expansionIndex = 0;  // position in the instrumentation record's list
    uint8_t callSiteFlag = 0;
    uint8_t entryPointFlag = 0;
    uint64_t callSiteKey = 0;
    uint32_t entryPointKey = 0;
};

// Tests and builds the 8-byte form of one instruction in place; false when it
// does not qualify (the instruction is then unchanged).
bool TryCompactInstruction(uint8_t* instruction, const PlatformRecord& platform);
// The 16-byte form of a compacted instruction (a copy when not compacted).
void ExpandCompactedInstruction(const uint8_t* instruction, uint8_t* out,
                                const PlatformRecord& platform);

class InstructionCompactor : public CompilerObject {
  public:
    InstructionCompactor(ChunkedBuffer* code, const PlatformRecord& platform);

    CompilerStatus Initialise();
    CompilerStatus AnalyseJumps(bool* possible);
    CompilerStatus CompactInstructions(bool* changed);
    CompilerStatus RecomputeJumpOffsets();
    CompilerStatus Rewrite();
    // Takes the selected variant's call-site and entry-point maps: their
    // instructions are followed through compaction.
    CompilerStatus SetVariantMaps(CallSiteMap* callSites, BucketHashMap* entryPoints);
    bool IsCallSite(uint32_t index) const {
        return index < records.size() && records[index].callSiteFlag != 0;
    }
    CompilerStatus UpdateVariantMapPositions(const CompactionRecord& record, uint32_t units);

    // Instrumentation expansion of modes 3 and 5: timestamp sequences after
    // the listed instructions of the marked range.
    bool FindExpansionMarkers(uint32_t* start, uint32_t* end, uint32_t* registerA,
                              uint32_t* registerB, uint32_t* registerC);
    bool AssignMarkedExpansions(const uint32_t* start, const uint32_t* end, const uint32_t* record);
    CompilerStatus RewriteWithExpansions(const uint32_t* record, const uint32_t* registerA,
                                         const uint32_t* registerB, const uint32_t* registerC,
                                         uint32_t timestampRegister);
    static CompilerStatus BuildTimestampExpansion(uint32_t index, uint32_t architectureRegister,
                                                  uint32_t registerA, uint32_t registerB,
                                                  NativeInstructionWriter* writer, uint8_t* out);
    static CompilerStatus BuildElapsedTimeExpansion(uint32_t index, uint32_t architectureRegister,
                                                    uint32_t registerA, uint32_t registerB,
                                                    uint32_t registerC, uint32_t length,
                                                    NativeInstructionWriter* writer, uint8_t* out);

    int64_t referenceCount = 0;

  private:
    CompilerStatus AddJumpTarget(uint32_t from, int64_t distance, uint32_t id);
    CompilerStatus TakeTarget(uint32_t i, uint32_t* field, int64_t count);

    ChunkedBuffer* codeBuffer;
    PlatformRecord platform;
    int32_t family;
    std::vector<CompactionRecord> records;  // positions 0 .. n
    uint32_t count = 0;
    std::vector<uint32_t> targetPositions;
    uint32_t nextTargetId = 1;
    CallSiteMap* callSiteMap = nullptr;
    BucketHashMap* entryPointMap = nullptr;
};

// Status 2 for a core family other than 9-12 and next, 4 without memory.
CompilerStatus CreateInstructionCompactor(ChunkedBuffer* code, InstructionCompactor** out,
                                          const PlatformRecord& platform);
void ReleaseInstructionCompactorRef(InstructionCompactor** slot);
