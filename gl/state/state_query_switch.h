// The shared switch of the six whole-state getters: one constant row per
// state enum (kind, count, accessor, condition), and the capability switch
// that answers every enum outside it.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "gl/state/state_query_values.h"

struct GLContext;

// The extension or API condition that admits a row.
enum class StateCondition : uint8_t {
    None,
    ProvokingVertex,
    Es1BlendFuncSeparate,
    Es1BlendSubtract,
    Es1BlendEquationSeparate,
    BlendColor,
    SampleShading,
    OesMatrixGet,
    TextureInteger,
    PackedFloat,
    TextureRectangle,
    EglImageExternal,
    CubeMapArray,
    SeamlessCubeMap,
    PointSizeArray,
    AtomicCounters,
    StorageBuffers,
    ComputeShader,
    PrimitiveRestart,
    SeparateShaderObjects,
    Tessellation,
    ArbDebugOutput,
    KhrDebug,
    Desktop32,
    Desktop32OrEs3,
    // OpenGL or OpenGL ES 3.0 and later: state that OpenGL ES 3.0 added.
    DesktopOrEs3,
    GeometryShader4,
    GpuShader5,
    VertexStreams,
    TransformFeedback3,
    ShaderSubroutine,
    TextureGather,
    ImageLoadStore,
    FramebufferNoAttachments,
    PerfQueries,
    ProgramBinary,
};

struct StateRow;
// Fills the value; GL_NO_ERROR or the error to record.
using StateAccessor = GLenum (*)(GLContext* context, const StateRow& row, StateValue* value);

struct StateRow {
    GLenum pname;
    StateKind kind;
    uint8_t count;
    uint8_t argument;  // which of the accessor's states the row reads
    StateCondition condition;
    StateAccessor accessor;
    double constant;  // the answer of constant rows
};

// An accessor's answer for GL_DRAW_BUFFER8 to 15: the getter writes 0 into
// the first element, then records GL_INVALID_ENUM.
inline constexpr GLenum kStateZeroFirstThenInvalidEnum = 0x7FFF0001;

// The rows, in strictly increasing enum order.
extern const StateRow kStateRowTable[];

// A two-level index over the rows, constant data: the high byte of a 16-bit
// enum picks a page (only pages holding rows have one), the low byte a slot
// holding the row's position.
inline constexpr size_t kStateRowPageCapacity = 48;
inline constexpr uint8_t kStateNoPage = 0xFF;
inline constexpr uint16_t kStateNoRow = 0xFFFF;
struct StateRowIndex {
    uint8_t pageOf[256];
    uint16_t slots[kStateRowPageCapacity][256];
};
extern const StateRowIndex kStateRowIndex;

// The row of a state enum, or null when it is no case of the switch. Inline:
// every whole-state query looks its enum up.
inline const StateRow* FindStateRow(GLenum pname) {
    if (pname > 0xFFFF) return nullptr;
    const uint8_t page = kStateRowIndex.pageOf[pname >> 8];
    if (page == kStateNoPage) return nullptr;
    const uint16_t slot = kStateRowIndex.slots[page][pname & 0xFF];
    return slot != kStateNoRow ? &kStateRowTable[slot] : nullptr;
}
const StateRow* StateRows();
size_t StateRowCount();

// Whether a context with deprecated state removed rejects the enum before
// the switch.
bool IsRemovedLegacyStateEnum(GLenum pname);
bool StateConditionHolds(const GLContext* context, StateCondition condition);
// The condition, then the accessor. Inline: every whole-state query runs it.
inline GLenum FetchStateValue(GLContext* context, const StateRow& row, StateValue* value) {
    if (row.condition != StateCondition::None && !StateConditionHolds(context, row.condition))
        return GL_INVALID_ENUM;
    value->kind = row.kind;
    value->count = row.count;
    return row.accessor(context, row, value);
}

// The enums of the stored blend-factor and blend-equation codes; 0 outside
// the tables.
uint32_t BlendFactorEnum(int32_t code);
uint32_t BlendEquationEnum(int32_t code);

// The common capabilities (GL_POINT_SMOOTH to GL_SCISSOR_TEST) answered
// from a table: the context kinds that have each one and the bit of the
// enable word that holds it. Every other enum goes through the switches.
inline constexpr GLenum kDenseCapabilityFirst = GL_POINT_SMOOTH;
inline constexpr GLenum kDenseCapabilityLast = GL_SCISSOR_TEST;
inline constexpr uint8_t kDenseFlagElsewhere = 0xFF;
inline constexpr uint8_t kDenseFlagBlend = 0xFE;  // draw buffer 0's blend enable

struct DenseCapability {
    uint8_t kinds;  // bit k: context kind k has the capability
    uint8_t flag;   // bit of the enable word, kDenseFlagBlend or kDenseFlagElsewhere
};

struct DenseCapabilities {
    DenseCapability rows[kDenseCapabilityLast - kDenseCapabilityFirst + 1];
};

// Read inline by glEnable and glDisable.
extern const DenseCapabilities kDenseCapabilities;

// 0 disabled, 1 enabled, -1 when the enum is no capability of the context's
// API (the caller records GL_INVALID_ENUM).
int32_t GetCapabilityState(GLContext* context, GLenum cap);
// The same for the capabilities kept in the enable word and GL_BLEND (draw
// buffer 0), read from a table without side effects; -2 for every other
// enum.
int32_t DenseCapabilityState(const GLContext* context, GLenum cap);
