// The transform-feedback part of a program: the varyings glTransformFeedback-
// Varyings names, their resolution against the last vertex-processing
// stage's varyings at link time, the per-buffer strides and declaration
// counts, the stream-output declarations built from them and the part's
// program-binary form.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

struct BinaryStream;
struct GLContext;
class ProgramObject;
class UniformManager;
class VaryingTable;
struct VaryingEntry;

inline constexpr uint32_t kXfbListSize = 128;  // list entries (at most 127 names)
inline constexpr uint32_t kXfbMaxNames = 127;
inline constexpr uint32_t kXfbMaxComponents = 128;
inline constexpr uint32_t kXfbMaxBuffers = 4;
inline constexpr uint32_t kXfbMaxSeparate = 4;
// Names that carry resolved varyings; every list entry can.
inline constexpr uint32_t kXfbRecordCount = 128;

// List entry kinds: 0 "gl_NextBuffer", 1-4 "gl_SkipComponents1".."4", 5 a
// varying.
inline constexpr uint32_t kXfbNextBuffer = 0;
inline constexpr uint32_t kXfbVarying = 5;

struct VaryingListEntry {
    uint32_t kind;
    uint32_t nameIndex;  // the entry's own index
    uint32_t buffer;
};

// What the draw side reads of a linked program's stages, filled by the link:
// which stages exist, the primitive the last stage fixes, the output
// registers of its first compiled instance, and whether the vertex stage
// computes the position as one matrix uniform times one attribute.
struct ProgramStageLayout {
    uint8_t hasVertexStage = 0;
    uint8_t separable = 0;
    uint8_t hasGeometryStage = 0;
    uint8_t hasTessEvaluationStage = 0;
    // 0 vertex and fragment, 1 with geometry, 2 with tessellation, 3 both.
    int32_t pipelineConfiguration = 0;
    int32_t geometryOutputPrimitive = 0;  // GL_POINTS, GL_LINE_STRIP or GL_TRIANGLE_STRIP
    int32_t tessPrimitiveKind = 0;        // 0 triangles, 1 quads, 2 isolines
    uint8_t tessPointMode = 0;
    // Hardware output register of each packed varying register (-1 none).
    std::vector<int32_t> outputMap;
    // The capture takes the position the entry's header pair holds: the
    // output map counts from the entry's start (read offset 0).
    uint8_t fromEntryStart = 0;
    uint8_t registerOffsetFlag = 0;
    // The position transform: the position input's attribute slot and the
    // first of the matrix uniform's four value slots in `uniforms`.
    uint8_t positionTransformMarked = 0;
    int32_t positionAttribute = -1;
    int32_t positionMatrixSlot = -1;
    const UniformManager* uniforms = nullptr;
};

struct ProgramXfb {
    uint32_t strides[kXfbMaxBuffers];
    uint32_t declarationCount;
    uint32_t declarationsPerStream[kXfbMaxBuffers];
    uint32_t bufferMode;
    VaryingListEntry entries[kXfbListSize];
    std::string names[kXfbListSize];
    uint32_t count;
    uint32_t varyingCount;
    uint8_t bufferUsed[kXfbMaxBuffers];
    uint32_t bufferStream[kXfbMaxBuffers];
    uint32_t bufferCount;
    // Resolved varyings by name index: copies of the stage's varying entries
    // (or what a program binary carried), owned by the record.
    VaryingEntry* records[kXfbRecordCount];
    int32_t outerIndex[kXfbRecordCount];
    int32_t elementIndex[kXfbRecordCount];
    uint32_t resolvedCount;
    uint32_t componentCount;
    uint8_t needsResolve;
    ProgramObject* owner;
    uint32_t activeUseCount;
    ProgramStageLayout stageLayout;

    static void Init(ProgramXfb* record, ProgramObject* program);
    // Frees the names and the resolved records.
    static void DestroyNames(ProgramXfb* record);

    static bool HasVaryings(const ProgramXfb* record) { return record->varyingCount != 0; }
    // glTransformFeedbackVaryings after its program checks: 0 or a GL error;
    // `specialNames`: "gl_NextBuffer" and "gl_SkipComponentsN" are special.
    static GLenum SetVaryings(ProgramXfb* record, int32_t count, const char* const* names,
                              GLenum mode, bool specialNames);
    static GLenum GetVarying(const ProgramXfb* record, GLuint index, GLsizei bufSize,
                             GLsizei* length, GLsizei* size, GLenum* type, GLchar* name);
    static uint32_t FindVaryingIndex(const ProgramXfb* record, const char* name);

    // The two link steps; false fails the link, with the reason in `why`
    // when given. `lookup`, when given, holds per name index the name each
    // varying is found by.
    static bool ResolveVaryings(ProgramXfb* record, VaryingTable* table,
                                const std::string* lookup = nullptr, std::string* why = nullptr);
    static void ComputeLayout(ProgramXfb* record);
    // The register word of every element of each resolved varying, in
    // order: what the last vertex-processing stage keeps in its entry.
    static std::vector<uint32_t> CapturedElements(const ProgramXfb* record);

    // Begin and Resume: the stream-output declarations of the captured
    // program.
    static void ProgramStreamOutput(ProgramXfb* record, GLContext* context);
    static void EmitStreamOutputDeclarations(const ProgramXfb* record, GLContext* context);

    // The program-binary section.
    static void CountBinarySize(const ProgramXfb* record, uint64_t* size);
    static void WriteBinary(const ProgramXfb* record, BinaryStream* stream);
    // Reads into the record; false when the payload is refused.
    static bool ReadBinary(ProgramXfb* record, GLContext* context, BinaryStream* stream);
    static bool IsValid(const ProgramXfb* record);
};

// Allocates and initialises a program's part; null when out of memory.
ProgramXfb* CreateProgramXfb(ProgramObject* program);
void DestroyProgramXfb(ProgramXfb* record);

// Once per capture (until the bound object's stamps are checked again): the
// buffer packet of every captured buffer whose storage stamp differs from
// the one its stream-output state was programmed with is sent again.
void UpdateStreamOutputBufferStamps(const ProgramXfb* record, GLContext* context);

// GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH.
int32_t GetMaxTransformFeedbackVaryingLength(const ProgramXfb* record);

// The varying shape the list reads: vector size (rows of a matrix),
// columns, array size, and whether it is a double type.
struct XfbVaryingShape {
    int32_t vectorSize;
    int32_t columns;
    int32_t arraySize;
    bool isDouble;
};
XfbVaryingShape ShapeOfVarying(const VaryingEntry& entry);

// The special name of a list kind 0-4.
const char* XfbSpecialName(uint32_t kind);

namespace gl {
void glTransformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* varyings,
                                 GLenum bufferMode);
void glGetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                   GLsizei* size, GLenum* type, GLchar* name);
}  // namespace gl
