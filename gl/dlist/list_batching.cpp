#include "gl/dlist/list_batching.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glext.h>

#include <bit>
#include <cstring>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_hooks.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_command_fields.h"
#include "gl/dlist/list_opcodes.h"
#include "gl/draw/draw_call_record.h"
#include "gl/draw/vertex_array_object.h"

namespace {

constexpr int kPositionIndex = 16;
constexpr uint32_t kBatchVertexLimit = 10000;
constexpr uint32_t kNoMode = 255;
constexpr uint32_t kRestartMarker = 0xFFFFFFFFu;

// What an attribute code records: its component count, where the values
// sit after the header (4 behind a texture unit or attribute index) and the
// command whose node it writes.
struct AttributeCode {
    uint8_t components;
    uint8_t valueOffset;
    int16_t opcode;
};

constexpr AttributeCode kCodes[21] = {
    {0, 0, -1},
    {2, 0, kOp_glVertex2f},
    {3, 0, kOp_glVertex3f},
    {4, 0, kOp_glVertex4f},
    {3, 0, kOp_glNormal3f},
    {3, 0, kOp_glColor3f},
    {4, 0, kOp_glColor4f},
    {3, 0, kOp_glSecondaryColor3f},
    {1, 0, kOp_glFogCoordf},
    {1, 0, kOp_glTexCoord1f},
    {2, 0, kOp_glTexCoord2f},
    {3, 0, kOp_glTexCoord3f},
    {4, 0, kOp_glTexCoord4f},
    {1, 4, kOp_glMultiTexCoord1f},
    {2, 4, kOp_glMultiTexCoord2f},
    {3, 4, kOp_glMultiTexCoord3f},
    {4, 4, kOp_glMultiTexCoord4f},
    {1, 4, kOp_glVertexAttrib1f},
    {2, 4, kOp_glVertexAttrib2f},
    {3, 4, kOp_glVertexAttrib3f},
    {4, 4, kOp_glVertexAttrib4f},
};

uint32_t ValueBytes(int code) {
    return 4u * kCodes[code].components;
}

uint32_t AttributeNodeBytes(int code) {
    return 4u + kCodes[code].valueOffset + ValueBytes(code);
}

bool IsStripMode(uint32_t mode) {
    return mode == GL_LINE_LOOP || mode == GL_LINE_STRIP || mode == GL_TRIANGLE_STRIP ||
           mode == GL_TRIANGLE_FAN || mode == GL_QUAD_STRIP || mode == GL_POLYGON ||
           mode == GL_LINE_STRIP_ADJACENCY || mode == GL_TRIANGLE_STRIP_ADJACENCY;
}

VertexBatchState& Batch(GLContext* context) {
    return context->dlistCompile.batch;
}

// The node of an attribute command in the current record.
void WriteAttributeNode(GLContext* context, int code, uint32_t lead, const void* values) {
    const AttributeCode& a = kCodes[code];
    uint8_t* node = AppendBatchNode(context, AttributeNodeBytes(code), a.opcode);
    if (node == nullptr) return;
    if (a.valueOffset != 0) WriteField<uint32_t>(node, 4, lead);
    std::memcpy(node + 4 + a.valueOffset, values, ValueBytes(code));
}

void WriteEndNode(GLContext* context) {
    AppendBatchNode(context, 4, kOp_glEnd);
}

void IgnoreVertexAttribute(GLContext*, int, int) {}

void MatchVertexAttribute(GLContext* context, int index, int code) {
    VertexBatchState& b = Batch(context);
    if (b.primitiveOpen != 0 && b.orderPosition < b.orderCount &&
        b.order[b.orderPosition] == index && b.codes[index] == code) {
        if (index == kPositionIndex) {
            b.orderPosition = 0;
            ++b.primitiveVertices;
        } else {
            ++b.orderPosition;
        }
    } else if (b.pendingFlag != 0) {
        FlushPendingBatch(context);
    }
}

void LearnVertexAttribute(GLContext* context, int index, int code) {
    VertexBatchState& b = Batch(context);
    if (b.primitiveOpen != 0 && b.codes[index] == 0 && b.orderPosition < kBatchAttributeCount) {
        b.codes[index] = static_cast<uint8_t>(code);
        b.order[b.orderPosition] = static_cast<uint8_t>(index);
        if (index == kPositionIndex) {
            b.orderCount = b.orderPosition + 1;
            b.orderPosition = 0;
            b.primitiveVertices = 1;
            b.track = MatchVertexAttribute;
        } else {
            ++b.orderPosition;
        }
    } else if (b.pendingFlag != 0) {
        FlushPendingBatch(context);
    }
}

// An attribute call: tracked (index 0-30) into the batch, else the batch
// ends and the call is recorded as its ordinary node.
void BatchAttribute(int index, int code, uint32_t lead, const GLfloat* values) {
    GLContext* context = GetCurrentContext();
    VertexBatchState& b = Batch(context);
    if (index < 0 || index >= kBatchAttributeCount) {
        if (b.pendingFlag != 0) FlushPendingBatch(context);
    } else if (b.track != nullptr) {
        b.track(context, index, code);
    }
    WriteAttributeNode(context, code, lead, values);
}

template <int Index, int Code, typename... F>
void BatchFixed(F... values) {
    const GLfloat v[] = {values...};
    BatchAttribute(Index, Code, 0, v);
}

// Texture units 0-7 only: further units do not fit the layout tables.
template <int Code, typename... F>
void BatchTexUnit(GLenum target, F... values) {
    const GLfloat v[] = {values...};
    const uint32_t unit = target - GL_TEXTURE0;
    BatchAttribute(unit < 8 ? static_cast<int>(unit) + 21 : -1, Code, target, v);
}

// Generic attributes 0-15 only: 16-30 would share the fixed attributes'
// tracking slots.
template <int Code, typename... F>
void BatchGeneric(GLuint index, F... values) {
    const GLfloat v[] = {values...};
    BatchAttribute(index < 16 ? static_cast<int>(index) : -1, Code, index, v);
}

void BatchBegin(GLenum mode) {
    GLContext* context = GetCurrentContext();
    VertexBatchState& b = Batch(context);
    if (mode > kLastListMode) {
        RecordDeferredError(context, GL_INVALID_ENUM);
        return;
    }
    if (b.primitiveOpen != 0) {
        RecordDeferredError(context, GL_INVALID_OPERATION);
        return;
    }
    if (b.pendingFlag == 0) BeginPendingBatch(context);
    b.primitiveVertices = 0;
    if (mode == b.previousMode && IsStripMode(mode)) ++b.restartCount;
    b.previousMode = mode;
    const bool arrayDraw = b.emulatingArrayElements != 0;
    uint8_t* node = AppendBatchNode(context, arrayDraw ? kArrayDrawBeginBytes : 12, kOp_glBegin);
    if (node != nullptr) {
        WriteField<uint32_t>(node, 4, mode);
        WriteField<uint32_t>(node, 8, 0);
        if (arrayDraw) WriteField<uint32_t>(node, 12, 1);
    }
    if (arrayDraw) b.pendingArrayDraw = 1;
    b.openBegin = node;
    b.primitiveOpen = node != nullptr ? 1 : 0;
}

void BatchEnd() {
    GLContext* context = GetCurrentContext();
    VertexBatchState& b = Batch(context);
    if (b.pendingFlag == 0) {
        WriteEndNode(context);
    } else if (b.primitiveOpen == 0) {
        FlushPendingBatch(context);
        WriteEndNode(context);
    } else {
        WriteEndNode(context);
        if (b.orderPosition != 0) {
            // The last vertex is incomplete: the run goes into the list as
            // it was recorded.
            FlushPendingBatch(context);
        } else {
            WriteField<uint32_t>(b.openBegin, 8, b.primitiveVertices);
            b.totalVertices += b.primitiveVertices;
            b.primitiveOpen = 0;
            b.openBegin = nullptr;
            if (b.totalVertices > kBatchVertexLimit) FlushPendingBatch(context);
        }
    }
    b.primitiveOpen = 0;
    b.openBegin = nullptr;
}

// Walks the nodes of a command chain across its blocks.
struct NodeCursor {
    const uint8_t* block;
    const uint8_t* node;

    explicit NodeCursor(const uint8_t* first) : block(first), node(nullptr) {
        if (block != nullptr) Settle(block + 8);
    }
    void Settle(const uint8_t* at) {
        node = at;
        while (ReadField<uint32_t>(node, 0) == kListBlockEnd) {
            block = ReadField<const uint8_t*>(block, 0);
            if (block == nullptr) {
                node = nullptr;
                return;
            }
            node = block + 8;
        }
    }
    // The next node, or null at the end of the chain.
    const uint8_t* Next() {
        if (node != nullptr) Settle(node + NodeSize(ReadField<uint32_t>(node, 0)));
        return node;
    }
    uint32_t Header() const { return ReadField<uint32_t>(node, 0); }
};

void CopyPendingNodes(GLContext* context) {
    NodeCursor cursor(Batch(context).pending.chains[kCommandChain].first);
    for (; cursor.node != nullptr; cursor.Next()) {
        const uint32_t header = cursor.Header();
        const uint32_t size = NodeSize(header);
        uint8_t* copy = AppendBatchNode(context, size, NodeOpcode(header));
        if (copy == nullptr) return;
        std::memcpy(copy + 4, cursor.node + 4, size - 4);
    }
}

template <typename Fn>
Fn* ExecSlot(GLContext* context, int slot) {
    return reinterpret_cast<Fn*>(SlotEntry(ListExecRecord(context), slot));
}

int SlotOf(const char* name) {
    return FindGLSlot(name);
}

// The batching entries and the compile slots they take.
struct BatchEntry {
    const char* slot;
    DispatchEntry entry;
};

template <typename Fn>
DispatchEntry AsDispatch(Fn* function) {
    return reinterpret_cast<DispatchEntry>(function);
}

}  // namespace

// The 22 entries of list optimisation, by the names they go by.
constexpr auto BatchVertex2f = &BatchFixed<16, 1, GLfloat, GLfloat>;
constexpr auto BatchVertex3f = &BatchFixed<16, 2, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchVertex4f = &BatchFixed<16, 3, GLfloat, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchNormal3f = &BatchFixed<17, 4, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchColor3f = &BatchFixed<18, 5, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchColor4f = &BatchFixed<18, 6, GLfloat, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchSecondaryColor3f = &BatchFixed<19, 7, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchFogCoordf = &BatchFixed<20, 8, GLfloat>;
constexpr auto BatchTexCoord1f = &BatchFixed<21, 9, GLfloat>;
constexpr auto BatchTexCoord2f = &BatchFixed<21, 10, GLfloat, GLfloat>;
constexpr auto BatchTexCoord3f = &BatchFixed<21, 11, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchTexCoord4f = &BatchFixed<21, 12, GLfloat, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchMultiTexCoord1f = &BatchTexUnit<13, GLfloat>;
constexpr auto BatchMultiTexCoord2f = &BatchTexUnit<14, GLfloat, GLfloat>;
constexpr auto BatchMultiTexCoord3f = &BatchTexUnit<15, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchMultiTexCoord4f = &BatchTexUnit<16, GLfloat, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchVertexAttrib1f = &BatchGeneric<17, GLfloat>;
constexpr auto BatchVertexAttrib2f = &BatchGeneric<18, GLfloat, GLfloat>;
constexpr auto BatchVertexAttrib3f = &BatchGeneric<19, GLfloat, GLfloat, GLfloat>;
constexpr auto BatchVertexAttrib4f = &BatchGeneric<20, GLfloat, GLfloat, GLfloat, GLfloat>;

void InstallListOptimisation(GLContext* context) {
    if (!GetBoolSetting(Setting::ZIV_enableDlistOpt)) return;
    const BatchEntry kEntries[] = {
        {"glBegin", AsDispatch(&BatchBegin)},
        {"glEnd", AsDispatch(&BatchEnd)},
        {"glVertex2f", AsDispatch(BatchVertex2f)},
        {"glVertex3f", AsDispatch(BatchVertex3f)},
        {"glVertex4f", AsDispatch(BatchVertex4f)},
        {"glNormal3f", AsDispatch(BatchNormal3f)},
        {"glColor3f", AsDispatch(BatchColor3f)},
        {"glColor4f", AsDispatch(BatchColor4f)},
        {"glSecondaryColor3fEXT", AsDispatch(BatchSecondaryColor3f)},
        {"glFogCoordfEXT", AsDispatch(BatchFogCoordf)},
        {"glTexCoord1f", AsDispatch(BatchTexCoord1f)},
        {"glTexCoord2f", AsDispatch(BatchTexCoord2f)},
        {"glTexCoord3f", AsDispatch(BatchTexCoord3f)},
        {"glTexCoord4f", AsDispatch(BatchTexCoord4f)},
        {"glMultiTexCoord1fARB", AsDispatch(BatchMultiTexCoord1f)},
        {"glMultiTexCoord2fARB", AsDispatch(BatchMultiTexCoord2f)},
        {"glMultiTexCoord3fARB", AsDispatch(BatchMultiTexCoord3f)},
        {"glMultiTexCoord4fARB", AsDispatch(BatchMultiTexCoord4f)},
        {"glVertexAttrib1fARB", AsDispatch(BatchVertexAttrib1f)},
        {"glVertexAttrib2fARB", AsDispatch(BatchVertexAttrib2f)},
        {"glVertexAttrib3fARB", AsDispatch(BatchVertexAttrib3f)},
        {"glVertexAttrib4fARB", AsDispatch(BatchVertexAttrib4f)},
    };
    for (const BatchEntry& row : kEntries) {
        const int slot = SlotOf(row.slot);
        if (slot > 0) context->compileDispatch.slots[slot - 1] = row.entry;
    }
}

void ResetVertexBatch(GLContext* context) {
    VertexBatchState& b = Batch(context);
    b.pendingFlag = 0;
    b.primitiveOpen = 0;
    b.openBegin = nullptr;
    b.track = IgnoreVertexAttribute;
    b.emulatingArrayElements = 0;
}

void BeginPendingBatch(GLContext* context) {
    DisplayListCompileState& state = context->dlistCompile;
    VertexBatchState& b = state.batch;
    const uint32_t minimum = b.minimumVertices;
    b = VertexBatchState{};
    b.minimumVertices = minimum;
    b.previousMode = kNoMode;
    b.pendingFlag = 1;
    b.track = LearnVertexAttribute;
    state.current = &b.pending;
}

void FlushPendingBatch(GLContext* context) {
    DisplayListCompileState& state = context->dlistCompile;
    VertexBatchState& b = state.batch;
    if (b.pendingFlag == 0) return;
    // Cleared first: the nodes written below go straight into the main
    // record.
    b.pendingFlag = 0;
    BlockChain& pending = b.pending.chains[kCommandChain];
    if (pending.write != nullptr) std::memcpy(pending.write, &kListBlockEnd, 4);
    state.current = &state.main;
    if (b.primitiveOpen != 0 || b.totalVertices <= b.minimumVertices || b.pendingArrayDraw != 0) {
        CopyPendingNodes(context);
    } else {
        ConvertPendingBatch(context);
    }
    FreeCompileRecord(&b.pending);
    b.openBegin = nullptr;
    b.pendingArrayDraw = 0;
    b.track = IgnoreVertexAttribute;
}

bool WriteVertexBatchNode(GLContext* context, uint8_t* addresses[31], uint8_t** out) {
    DisplayListCompileState& state = context->dlistCompile;
    VertexBatchState& b = state.batch;
    uint32_t offsets[kBatchAttributeCount] = {};
    uint32_t stride = 0;
    uint32_t mask = 0;
    for (int i = 0; i < kBatchAttributeCount; ++i) {
        if (b.codes[i] == 0) continue;
        offsets[i] = stride;
        stride += ValueBytes(b.codes[i]);
        mask |= 1u << i;
    }
    const uint64_t vertexBytes = uint64_t{stride} * b.totalVertices;
    uint8_t* vertices = ReserveVertexData(context, vertexBytes);
    if (vertices == nullptr) return false;
    state.vertexBytes += (vertexBytes + 3) & ~uint64_t{3};
    uint8_t* indices = nullptr;
    uint64_t indexBytes = 0;
    if (b.restartCount > 0) {
        indexBytes = (uint64_t{b.totalVertices} + b.restartCount) * 4;
        indices = ReserveIndexData(context, indexBytes);
        if (indices == nullptr) return false;
        state.indexBytes += indexBytes;
    }
    b.indexWrite = indices;
    b.indexBytes = indexBytes;
    const uint32_t entries = static_cast<uint32_t>(std::popcount(mask));
    uint8_t* node = AppendBatchNode(context, 40 + 16 * entries, kVertexBatchOpcode);
    if (node == nullptr) return false;
    std::memset(node + 4, 0, 36 + 16 * entries);
    WriteField<uint32_t>(node, 4, b.totalVertices);
    WriteField<uint8_t*>(node, 8, indices);
    WriteField<uint32_t>(node, 16, static_cast<uint32_t>(indexBytes));
    WriteField<uint32_t>(node, 20, mask);
    WriteField<uint32_t>(node, 24, stride);
    WriteField<uint8_t*>(node, 32, vertices);
    uint32_t at = 40;
    for (int i = 0; i < kBatchAttributeCount; ++i) {
        if (b.codes[i] == 0) continue;
        addresses[i] = vertices + offsets[i];
        WriteField<uint8_t*>(node, at, addresses[i]);
        WriteField<uint32_t>(node, at + 8, b.codes[i]);
        at += 16;
    }
    *out = node;
    return true;
}

bool ConvertPendingBatch(GLContext* context) {
    VertexBatchState& b = Batch(context);
    uint8_t* addresses[kBatchAttributeCount] = {};
    uint8_t* batchNode = nullptr;
    if (!WriteVertexBatchNode(context, addresses, &batchNode)) return false;
    const uint32_t stride = ReadField<uint32_t>(batchNode, 24);
    uint8_t* indexWrite = b.indexWrite;
    uint8_t* const indexEnd = indexWrite + b.indexBytes;
    auto writeIndex = [&](uint32_t value) {
        if (indexWrite != nullptr && indexWrite < indexEnd) {
            WriteField<uint32_t>(indexWrite, 0, value);
            indexWrite += 4;
        }
    };
    NodeCursor cursor(b.pending.chains[kCommandChain].first);
    uint8_t* draw = nullptr;
    uint32_t v = 0;
    while (cursor.node != nullptr && v < b.totalVertices) {
        if (NodeOpcode(cursor.Header()) != kOp_glBegin) return false;
        const uint32_t mode = ReadField<uint32_t>(cursor.node, 4);
        const uint32_t count = ReadField<uint32_t>(cursor.node, 8);
        if (draw == nullptr || ReadField<uint32_t>(draw, 4) != mode) {
            draw = AppendBatchNode(context, 20, kBatchDrawOpcode);
            if (draw == nullptr) return false;
            WriteField<uint32_t>(draw, 4, mode);
            WriteField<uint32_t>(draw, 8, v);
            WriteField<uint32_t>(draw, 12, v);
            WriteField<uint32_t>(draw, 16, count);
        } else {
            uint32_t total = ReadField<uint32_t>(draw, 16) + count;
            if (IsStripMode(mode)) {
                ++total;
                writeIndex(kRestartMarker);
            }
            WriteField<uint32_t>(draw, 16, total);
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t k = 0; k < b.orderCount; ++k) {
                const int index = b.order[k];
                const int code = b.codes[index];
                if (cursor.Next() == nullptr || NodeOpcode(cursor.Header()) != kCodes[code].opcode)
                    return false;
                std::memcpy(addresses[index], cursor.node + 4 + kCodes[code].valueOffset,
                            ValueBytes(code));
                addresses[index] += stride;
            }
            writeIndex(v);
            WriteField<uint32_t>(draw, 12, v);
            ++v;
        }
        cursor.Next();  // the glEnd node
        cursor.Next();
    }
    AppendBatchNode(context, 4, kArrayRestoreOpcode);
    if (b.emulatingArrayElements == 0) {
        // The current attributes after the list are those of its last vertex.
        for (uint32_t k = 0; k + 1 < b.orderCount; ++k) {
            const int index = b.order[k];
            const int code = b.codes[index];
            uint32_t lead = 0;
            if (code >= 13 && code <= 16) lead = GL_TEXTURE0 + static_cast<uint32_t>(index) - 21;
            if (code >= 17) lead = static_cast<uint32_t>(index);
            WriteAttributeNode(context, code, lead, addresses[index] - stride);
        }
    }
    return true;
}

void SetListArrayEnabled(GLContext* context, uint32_t slot, bool enable) {
    static const int kEnableClient = SlotOf("glEnableClientState");
    static const int kDisableClient = SlotOf("glDisableClientState");
    static const int kEnableGeneric = SlotOf("glEnableVertexAttribArray");
    static const int kDisableGeneric = SlotOf("glDisableVertexAttribArray");
    static const int kClientActive = SlotOf("glClientActiveTexture");
    if (slot < 16) {
        ExecSlot<void(GLuint)>(context, enable ? kEnableGeneric : kDisableGeneric)(slot);
        return;
    }
    GLenum array = 0;
    switch (slot) {
        case 16:
            array = GL_VERTEX_ARRAY;
            break;
        case 17:
            array = GL_NORMAL_ARRAY;
            break;
        case 18:
            array = GL_COLOR_ARRAY;
            break;
        case 19:
            array = GL_SECONDARY_COLOR_ARRAY;
            break;
        case 20:
            array = GL_FOG_COORD_ARRAY;
            break;
        case 29:
            array = GL_EDGE_FLAG_ARRAY;
            break;
        case 30:
            array = GL_INDEX_ARRAY;
            break;
        default:
            ExecSlot<void(GLenum)>(context, kClientActive)(GL_TEXTURE0 + slot - 21);
            array = GL_TEXTURE_COORD_ARRAY;
            break;
    }
    ExecSlot<void(GLenum)>(context, enable ? kEnableClient : kDisableClient)(array);
}

void PointListArray(GLContext* context, uint32_t slot, GLenum type, GLint components,
                    GLboolean normalized, GLsizei stride, uint64_t address) {
    static const int kVertex = SlotOf("glVertexPointer");
    static const int kNormal = SlotOf("glNormalPointer");
    static const int kColor = SlotOf("glColorPointer");
    static const int kSecondary = SlotOf("glSecondaryColorPointer");
    static const int kFog = SlotOf("glFogCoordPointer");
    static const int kTexCoord = SlotOf("glTexCoordPointer");
    static const int kEdgeFlag = SlotOf("glEdgeFlagPointer");
    static const int kIndex = SlotOf("glIndexPointer");
    static const int kGeneric = SlotOf("glVertexAttribPointer");
    const void* pointer = reinterpret_cast<const void*>(address);
    using Sized = void(GLint, GLenum, GLsizei, const void*);
    using Typed = void(GLenum, GLsizei, const void*);
    SetListArrayEnabled(context, slot, true);
    switch (slot) {
        case 16:
            ExecSlot<Sized>(context, kVertex)(components, type, stride, pointer);
            break;
        case 17:
            ExecSlot<Typed>(context, kNormal)(type, stride, pointer);
            break;
        case 18:
            ExecSlot<Sized>(context, kColor)(components, type, stride, pointer);
            break;
        case 19:
            ExecSlot<Sized>(context, kSecondary)(components, type, stride, pointer);
            break;
        case 20:
            ExecSlot<Typed>(context, kFog)(type, stride, pointer);
            break;
        case 29:
            ExecSlot<void(GLsizei, const void*)>(context, kEdgeFlag)(stride, pointer);
            break;
        case 30:
            ExecSlot<Typed>(context, kIndex)(type, stride, pointer);
            break;
        default:
            if (slot < 16) {
                ExecSlot<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
                    context, kGeneric)(slot, components, type, normalized, stride, pointer);
            } else {
                // The enable above made the slot's unit the client-active one.
                ExecSlot<Sized>(context, kTexCoord)(components, type, stride, pointer);
            }
            break;
    }
}

void DisableListArrays(GLContext* context) {
    const VertexArrayObject* arrays = context->bufferState.currentVertexArray;
    if (arrays == nullptr) return;
    for (uint32_t mask = arrays->enabledMask; mask != 0; mask &= mask - 1) {
        SetListArrayEnabled(context, static_cast<uint32_t>(std::countr_zero(mask)), false);
    }
}

void SetListAttribArray(GLContext* context, uint32_t slot, uint64_t address, GLint components,
                        GLboolean normalized, GLsizei stride) {
    PointListArray(context, slot, GL_FLOAT, components, normalized, stride, address);
}

void ReplayVertexBatch(GLContext* context, const uint8_t* node) {
    static const int kPushClient = SlotOf("glPushClientAttrib");
    static const int kBindBuffer = SlotOf("glBindBuffer");
    const uint32_t mask = ReadField<uint32_t>(node, 20);
    const uint32_t entries = static_cast<uint32_t>(std::popcount(mask));
    if (NodeSize(ReadField<uint32_t>(node, 0)) < 40 + 16 * entries) return;
    ExecSlot<void(GLbitfield)>(context, kPushClient)(GL_CLIENT_VERTEX_ARRAY_BIT);
    DisplayListHooks& hooks = context->dlistHooks;
    if (ReadField<uint32_t>(node, 16) != 0) {
        context->draw.restart.enables |= kRestartEnabled;
        ForgetQuietDraw(context->draw);
        context->draw.restart.hardwareIndex = kRestartMarker;
        hooks.indexRead = ReadField<uint64_t>(node, 8);
        hooks.batchDraw =
            GetBoolSetting(Setting::ZIV_dispListDrawRange) ? DrawBatchRange : DrawBatchElements;
    } else {
        hooks.batchDraw = DrawBatchArrays;
    }
    ExecSlot<void(GLenum, GLuint)>(context, kBindBuffer)(GL_ARRAY_BUFFER, 0);
    ExecSlot<void(GLenum, GLuint)>(context, kBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
    DisableListArrays(context);
    const auto stride = static_cast<GLsizei>(ReadField<uint32_t>(node, 24));
    uint32_t at = 40;
    for (uint32_t bits = mask; bits != 0; bits &= bits - 1, at += 16) {
        const uint64_t address = ReadField<uint64_t>(node, at);
        const uint32_t code = ReadField<uint32_t>(node, at + 8);
        if (code == 0 || code > 20) continue;
        const GLint components = kCodes[code].components;
        uint32_t slot = static_cast<uint32_t>(std::countr_zero(bits));
        GLboolean normalized = GL_FALSE;
        if (code <= 3) {
            slot = kSlotPosition;
        } else if (code <= 7) {
            slot = code == 4 ? kSlotNormal : code == 7 ? kSlotSecondaryColor : kSlotColor;
            normalized = GL_TRUE;
        } else if (code == 8) {
            slot = kSlotFogCoord;
        } else if (code <= 12) {
            slot = kSlotTexCoord0;
        }
        SetListAttribArray(context, slot, address, components, normalized, stride);
    }
}

void RunBatchDraw(GLContext* context, const uint8_t* node) {
    if (context->dlistHooks.batchDraw != nullptr) context->dlistHooks.batchDraw(context, node);
}

void DrawBatchRange(GLContext* context, const uint8_t* node) {
    static const int kDraw = SlotOf("glDrawRangeElementsBaseVertex");
    const auto count = static_cast<GLsizei>(ReadField<uint32_t>(node, 16));
    DisplayListHooks& hooks = context->dlistHooks;
    const uint64_t indices = hooks.indexRead;
    hooks.indexRead += 4 * uint64_t{ReadField<uint32_t>(node, 16)};
    ExecSlot<void(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*, GLint)>(context, kDraw)(
        ReadField<uint32_t>(node, 4), ReadField<uint32_t>(node, 8), ReadField<uint32_t>(node, 12),
        count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(indices), 0);
}

void DrawBatchElements(GLContext* context, const uint8_t* node) {
    static const int kDraw = SlotOf("glDrawElementsBaseVertex");
    const auto count = static_cast<GLsizei>(ReadField<uint32_t>(node, 16));
    DisplayListHooks& hooks = context->dlistHooks;
    const uint64_t indices = hooks.indexRead;
    hooks.indexRead += 4 * uint64_t{ReadField<uint32_t>(node, 16)};
    ExecSlot<void(GLenum, GLsizei, GLenum, const void*, GLint)>(context, kDraw)(
        ReadField<uint32_t>(node, 4), count, GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(indices), 0);
}

void DrawBatchArrays(GLContext* context, const uint8_t* node) {
    static const int kDraw = SlotOf("glDrawArrays");
    ExecSlot<void(GLenum, GLint, GLsizei)>(context, kDraw)(
        ReadField<uint32_t>(node, 4), static_cast<GLint>(ReadField<uint32_t>(node, 8)),
        static_cast<GLsizei>(ReadField<uint32_t>(node, 16)));
}
