// The program-binary format: a 44-byte header, a table of 24-byte section
// descriptors, the section payloads and an 8-byte checksum trailer. Binaries
// are outside input: the header and table are checked in 64-bit arithmetic
// before any payload is read, and a whole binary is parsed into a
// ProgramBinaryImage before anything of a program changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/program/name_tables.h"
#include "OpenGL/source/core/glsl/program/uniform_binary.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/varying_table.h"

struct GLContext;

inline constexpr uint32_t kProgramBinaryFormat = 1;
inline constexpr uint32_t kProgramBinaryHeaderBytes = 44;
inline constexpr uint32_t kProgramBinarySectionBytes = 24;
inline constexpr uint32_t kProgramBinaryTrailerBytes = 8;
inline constexpr uint32_t kProgramBinaryMaxSections = 10;
inline constexpr char kProgramBinaryCategory[] = "Program binary:";

#pragma pack(push, 1)
struct ProgramBinaryHeader {
    uint16_t formatWords[7];  // 1, 1, 1, 0, 0, 2013, 3370
    uint16_t coreFamily;      // what the native code was compiled for
    uint16_t headerSize;
    uint16_t device;
    uint32_t tableOffset;
    uint16_t sectionSize;
    uint16_t buildStampLow;
    uint32_t sectionCount;
    uint32_t trailerOffset;
    uint16_t trailerSize;
    uint16_t buildStampHigh;
    uint32_t totalSize;
};
struct ProgramBinarySection {
    uint16_t size;
    uint16_t kind;
    uint16_t index;
    uint16_t reserved;
    uint64_t offset;  // from the first payload
    uint64_t payloadSize;
};
#pragma pack(pop)
static_assert(sizeof(ProgramBinaryHeader) == kProgramBinaryHeaderBytes);
static_assert(sizeof(ProgramBinarySection) == kProgramBinarySectionBytes);

// Section kinds: the program part, the uniform parts (index 7 the program's,
// 8 the context's), the transform-feedback part, one part per stage.
enum ProgramBinarySectionKind : uint16_t {
    kSectionProgram = 1,
    kSectionUniforms = 2,
    kSectionTransformFeedback = 3,
    kSectionStage = 4,
};

// The hardware and build a binary's native code belongs to.
struct ProgramBinaryTarget {
    uint16_t coreFamily = 0;
    uint16_t device = 0;
    uint32_t buildStamp = 0;
};
// The stamp of this driver build.
uint32_t ProgramBinaryBuildStamp();

// The section index of a stage slot (vertex, tessellation control and
// evaluation, geometry, fragment, compute: 1, 3, 4, 2, 5, 6) and back (-1
// for an index that names no stage).
uint16_t StageSectionIndex(int32_t stageSlot);
int32_t StageSlotOfSectionIndex(uint16_t index);

// The trailer value over [bytes, bytes + span): the IL word hash of the
// whole little-endian words of the span (0 to 3 last bytes uncovered).
uint64_t ProgramBinaryChecksum(const uint8_t* bytes, uint64_t span);

// Fills the header for `sections` (whose sizes and offsets are set).
void FillProgramBinaryHeader(ProgramBinaryHeader* header,
                             const std::vector<ProgramBinarySection>& sections,
                             const ProgramBinaryTarget& target);

enum ProgramBinaryResult : int32_t {
    kBinaryOk = 0,
    kBinaryTruncated = 1,  // "Truncated shader binary."
    kBinaryInvalid = 2,    // "Invalid shader binary."
};

// Whether the layout words agree with the pipeline configuration (0 vertex
// and fragment, 1 with geometry, 2 with tessellation, 3 both): without
// tessellation its five words are -1 and point mode 0; without geometry its
// words are input triangles, output triangle strip and 0 vertices.
bool ProgramLayoutAgrees(uint32_t configuration, const int32_t tessControl[2],
                         const int32_t tessEval[4], const int32_t geometry[3]);

// The program part (kind 1).
struct ProgramPart {
    uint8_t linkStatus = 0;
    uint8_t deletePending = 0;
    uint32_t pipelineConfiguration = 0;
    uint8_t separable = 0;
    uint8_t hiddenStages = 0;  // the pass-through tessellation stages: bit 0, bit 1
    uint32_t allowedDrawModes = 0x7fff;
    uint32_t vertexAttribMask = 0;
    int32_t tessControlLayout[2] = {-1, -1};
    int32_t tessEvalLayout[4] = {-1, -1, -1, 0};  // mode, spacing, order, point mode
    int32_t geometryLayout[4] = {4, 5, 0, -1};    // input, output, vertices, invocations
    std::string infoLog;
    uint8_t infoLogLocation = 0;
    uint8_t infoLogCategory = 0;
    FragDataLocationTable fragDataLocations;
};
// Every read item is range-checked; the layout words must agree with the
// configuration.
void SerializeProgramPart(BinaryStream* stream, ProgramPart* part);

// The stage part (kind 4): the vertex stage's position-transform flag, the
// stage object's attribute table and auxiliary attribute location, then
// the record of its stage instance (none for a stage without a compiled
// kernel). A parse keeps where the instance record lies; the record is
// read when the stage object is made.
struct StagePart {
    int32_t stageSlot = 0;
    uint8_t positionTransformFound = 0;
    AttribLocationTable attributes;
    int32_t binaryWord = -1;
    // The entries of the stage's varying tables the program-interface
    // queries list, in `kListedVaryingTables` order.
    std::vector<VaryingEntry> listedVaryings[kListedVaryingTables];
    // The built-in inputs of a vertex stage and outputs of a fragment stage
    // the queries list after the application's own.
    VertexInputNameList builtinInputs;
    FragOutputNameList builtinOutputs;
    const uint8_t* instanceRecord = nullptr;
    uint64_t instanceRecordSize = 0;
};
// The part before the instance record.
void SerializeStageSection(BinaryStream* stream, StagePart* part);

// A binary taken apart: the checked header and table, the program part, the
// stage parts and the payloads the program object reads itself.
struct ProgramBinaryImage {
    ProgramBinaryHeader header{};
    std::vector<ProgramBinarySection> sections;
    ProgramPart program;
    std::vector<StagePart> stages;
    std::unique_ptr<UniformManager> uniforms;  // the program's uniform part, when saved
    // The context's built-in records the program reads (kind 2 index 8);
    // checked against the context before anything is committed.
    std::vector<SavedBuiltinUniform> builtins;
    GLContext* context = nullptr;                // where a failed allocation is recorded
    const uint8_t* transformFeedback = nullptr;  // the kind 3 payload
    uint64_t transformFeedbackSize = 0;
};

// Checks the header and table of `length` bytes: the sizes in 64 bits
// (52 + 24n <= total <= length, every size below 2^32, the sizes adding up
// to total - 52, the trailer at total - 8), the format words, at most ten
// sections each (kind, index) once with kind 1 first and the offsets the
// running sum, and the target. Fills the header and table.
int32_t CheckProgramBinaryHeader(const uint8_t* bytes, uint64_t length,
                                 const ProgramBinaryTarget& target, ProgramBinaryImage* image);
// The header check, the checksum and every section read: kBinaryOk, or the
// refusal (a bad checksum or section is invalid).
int32_t ParseProgramBinary(const uint8_t* bytes, uint64_t length, const ProgramBinaryTarget& target,
                           ProgramBinaryImage* image);
