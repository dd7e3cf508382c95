// The compile entries, compile-and-execute entries and node handlers of the
// 672 recordable commands, made from the rows of list_commands.inc. A compile
// entry appends the call's node (or hands converted values to the canonical
// command's compile slot); a compile-and-execute entry runs the command's exec
// entry and then its compile slot; a handler replays a node through the entry
// in the command's slot of the static exec record.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#include "dri/dispatch_records.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_array_draws.h"
#include "gl/dlist/list_client_data.h"
#include "gl/dlist/list_command_fields.h"
#include "gl/dlist/list_image_commands.h"
#include "gl/dlist/list_opcodes.h"

// Parameter lists of recorded commands that the GL headers do not declare;
// declared for their types only.
void glClipControlEXT(GLenum origin, GLenum depth);
void glColor3hv(const GLhalf* v);
void glColor4hv(const GLhalf* v);
void glFogCoordhv(const GLhalf* v);
void glNormal3hv(const GLhalf* v);
void glSecondaryColor3hv(const GLhalf* v);
void glVertex2hv(const GLhalf* v);
void glVertex3hv(const GLhalf* v);
void glVertex4hv(const GLhalf* v);
void glMultiTexCoord1hv(GLenum target, const GLhalf* v);
void glMultiTexCoord2hv(GLenum target, const GLhalf* v);
void glMultiTexCoord3hv(GLenum target, const GLhalf* v);
void glMultiTexCoord4hv(GLenum target, const GLhalf* v);
void glVertexAttrib1hv(GLuint index, const GLhalf* v);
void glVertexAttrib2hv(GLuint index, const GLhalf* v);
void glVertexAttrib3hv(GLuint index, const GLhalf* v);
void glVertexAttrib4hv(GLuint index, const GLhalf* v);

namespace {

// The dispatch slot of each opcode's command (its exec entry), and the
// compile slot its compile-and-execute entry and its converting variants
// record through (for the canonical attribute commands, the alias slot that
// list optimisation replaces).
struct OpcodeSlots {
    std::array<int16_t, kListCommandCount> exec;
    std::array<int16_t, kListCommandCount> record;
};

// The exec slots once more, for the node handlers and compile-and-execute
// entries of the rows: the rows fill them before they hand out any entry, so
// a replayed node reads its slot without the guard of a local static.
std::array<int16_t, kListCommandCount> rowExecSlots{};

const OpcodeSlots& Slots() {
    static const OpcodeSlots kSlots = [] {
        OpcodeSlots slots{};
        for (int op = 0; op < kListCommandCount; ++op) {
            slots.exec[op] = static_cast<int16_t>(FindGLSlot(ListOpcodeName(op)));
            slots.record[op] = slots.exec[op];
        }
        auto record = [&](int op, const char* slot) {
            slots.record[op] = static_cast<int16_t>(FindGLSlot(slot));
        };
#define PELO7_LIST_FIXED(name, slot) record(kOp_##name, #slot);
#define PELO7_LIST_CONVERT(name, canonical, slot, lead, count, rule) record(kOp_##name, #slot);
#include "gl/dlist/list_commands.inc"
        return slots;
    }();
    return kSlots;
}

// The command's entry in the static exec record (the plain entry, never a
// context's fast-path copy), for the entries of the rows.
ListEntry ExecEntry(GLContext* context, int opcode) {
    return SlotEntry(ListExecRecord(context), rowExecSlots[opcode]);
}

ListEntry RecordEntry(GLContext* context, int opcode) {
    return SlotEntry(context->compileDispatch, Slots().record[opcode]);
}

// A node of `bytes` with its payload cleared, or null.
uint8_t* ClearedNode(GLContext* context, uint64_t bytes, int opcode) {
    if (bytes > kMaxListNodeBytes) {
        RecordDeferredError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    uint8_t* node = AppendListNode(context, static_cast<uint32_t>(bytes), opcode);
    if (node != nullptr) std::memset(node + 4, 0, NodeSize(ReadField<uint32_t>(node, 0)) - 4);
    return node;
}

// ---- Fixed nodes: every argument stored as passed.

template <int Op, typename Fn>
struct FixedCommand;

template <int Op, typename... A>
struct FixedCommand<Op, void(A...)> {
    using Pass = PassThrough<Op, void(A...)>;
    static constexpr auto kOffsets = FixedFieldOffsets<A...>();
    static constexpr uint32_t kBytes = FixedNodeBytes<A...>();

    static void Save(A... args) {
        uint8_t* node = ClearedNode(GetCurrentContext(), kBytes, Op);
        if (node != nullptr) Write(node, std::index_sequence_for<A...>{}, args...);
    }
    template <size_t... I>
    static void Write([[maybe_unused]] uint8_t* node, std::index_sequence<I...>, A... args) {
        (WriteField<A>(node, kOffsets[I], args), ...);
    }
    static void Run(GLContext* context, const uint8_t* node) {
        Replay(context, node, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static void Replay(GLContext* context, [[maybe_unused]] const uint8_t* node,
                       std::index_sequence<I...>) {
        As<void(A...)>(ExecEntry(context, Op))(ReadField<A>(node, kOffsets[I])...);
    }
};

// glBegin: the mode and a vertex-count word written 0.
// The glBegin of an array draw takes a fourth word, 1.
void SaveBegin(GLenum mode) {
    GLContext* context = GetCurrentContext();
    const bool arrayDraw = context->dlistCompile.batch.emulatingArrayElements != 0;
    if (uint8_t* node = ClearedNode(context, arrayDraw ? kArrayDrawBeginBytes : 12, kOp_glBegin)) {
        WriteField<uint32_t>(node, 4, mode);
        if (arrayDraw) WriteField<uint32_t>(node, 12, 1);
    }
}

// An array draw inside glBegin-glEnd is refused whole: its commands up to
// its glEnd are skipped.
void RunBegin(GLContext* context, const uint8_t* node) {
    if (NodeSize(ReadField<uint32_t>(node, 0)) >= kArrayDrawBeginBytes &&
        ReadField<uint32_t>(node, 12) != 0 && (context->stateWord & kStateInsideBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        context->dlistHooks.skippingArrayDraw = 1;
        return;
    }
    As<void(GLenum)>(ExecEntry(context, kOp_glBegin))(ReadField<uint32_t>(node, 4));
}

// glDrawBuffers: the count and the enums behind it. A count the command
// refuses is refused when the list runs.
void SaveDrawBuffers(GLsizei n, const GLenum* bufs) {
    GLContext* context = GetCurrentContext();
    if (n < 0 || n > kMaxDrawBuffers) {
        RecordDeferredError(context, GL_INVALID_VALUE);
        return;
    }
    uint8_t* node = ClearedNode(context, 8 + 4 * static_cast<uint32_t>(n), kOp_glDrawBuffers);
    if (node == nullptr) return;
    WriteField<int32_t>(node, 4, n);
    if (n != 0) std::memcpy(node + 8, bufs, 4 * static_cast<size_t>(n));
}

void RunDrawBuffers(GLContext* context, const uint8_t* node) {
    As<void(GLsizei, const GLenum*)>(ExecEntry(context, kOp_glDrawBuffers))(
        ReadField<int32_t>(node, 4), reinterpret_cast<const GLenum*>(node + 8));
}

// The matrix loads: 16 floats (doubles rounded) under the float form's
// opcode, in the caller's order.
template <int Op, int FloatOp, typename T>
struct MatrixCommand {
    using Pass = PassThrough<Op, void(const T*)>;
    static void Save(const T* m) {
        uint8_t* node = ClearedNode(GetCurrentContext(), 68, FloatOp);
        if (node == nullptr) return;
        for (uint32_t i = 0; i < 16; ++i)
            WriteField<float>(node, 4 + 4 * i, static_cast<float>(m[i]));
    }
    static void Run(GLContext* context, const uint8_t* node) {
        As<void(const GLfloat*)>(ExecEntry(context, Op))(
            reinterpret_cast<const GLfloat*>(node + 4));
    }
};

template <int Op, typename Fn>
struct MatrixOf;
template <int Op, typename T>
struct MatrixOf<Op, void(const T*)> {
    template <int FloatOp>
    using Command = MatrixCommand<Op, FloatOp, T>;
};

// The half-float attribute forms: the leading target or index word, then
// the halves of the caller's array.
template <int Op, typename Fn, int Count>
struct HalfCommand;

template <int Op, int Count>
struct HalfCommand<Op, void(const GLhalf*), Count> {
    using Pass = PassThrough<Op, void(const GLhalf*)>;
    static void Save(const GLhalf* v) {
        uint8_t* node = ClearedNode(GetCurrentContext(), 4 + 2 * Count, Op);
        if (node != nullptr) std::memcpy(node + 4, v, 2 * Count);
    }
    static void Run(GLContext* context, const uint8_t* node) {
        As<void(const GLhalf*)>(ExecEntry(context, Op))(reinterpret_cast<const GLhalf*>(node + 4));
    }
};

template <int Op, typename L, int Count>
struct HalfCommand<Op, void(L, const GLhalf*), Count> {
    using Pass = PassThrough<Op, void(L, const GLhalf*)>;
    static void Save(L lead, const GLhalf* v) {
        uint8_t* node = ClearedNode(GetCurrentContext(), 8 + 2 * Count, Op);
        if (node == nullptr) return;
        WriteField<L>(node, 4, lead);
        std::memcpy(node + 8, v, 2 * Count);
    }
    static void Run(GLContext* context, const uint8_t* node) {
        As<void(L, const GLhalf*)>(ExecEntry(context, Op))(
            ReadField<L>(node, 4), reinterpret_cast<const GLhalf*>(node + 8));
    }
};

// ---- Converting entries: the values of an attribute variant in the
// canonical command's form.

enum ConvertRule {
    kPlain,               // to float (or the canonical type) as the value is
    kSignedNormalised,    // max(c / (2^(n-1) - 1), -1)
    kUnsignedNormalised,  // c / (2^n - 1)
    kPackedNormalised,    // 2_10_10_10 fields, normalised
    kPackedPlain,         // 2_10_10_10 fields as integers
    kPackedByFlag,        // normalised when the normalized argument is set
    kIntegerAttribute,    // the 32-bit pattern, bytes and shorts extended
    kDoubles,             // doubles unchanged
};

template <typename T>
double SignedNormalisedScale() {
    if constexpr (sizeof(T) == 1) return 1.0 / 127.0;
    if constexpr (sizeof(T) == 2) return 1.0 / 32767.0;
    return 1.0 / 2147483647.0;
}

template <typename T>
double UnsignedNormalisedScale() {
    if constexpr (sizeof(T) == 1) return 1.0 / 255.0;
    if constexpr (sizeof(T) == 2) return 1.0 / 65535.0;
    return 1.0 / 4294967295.0;
}

template <typename V, ConvertRule R, typename T>
V ConvertValue(T c) {
    if constexpr (R == kSignedNormalised) {
        const double f = static_cast<double>(c) * SignedNormalisedScale<T>();
        return f < -1.0 ? V{-1.0f} : static_cast<V>(f);
    } else if constexpr (R == kUnsignedNormalised) {
        return static_cast<V>(static_cast<double>(c) * UnsignedNormalisedScale<T>());
    } else if constexpr (R == kIntegerAttribute) {
        if constexpr (std::is_signed_v<T>) {
            return static_cast<V>(static_cast<uint32_t>(static_cast<int32_t>(c)));
        } else {
            return static_cast<V>(c);
        }
    } else {
        return static_cast<V>(c);
    }
}

// Field i (x, y, z, w) of a packed 2_10_10_10 word, in float.
inline float PackedField(GLenum type, GLuint word, int i, bool normalised) {
    const int bits = i == 3 ? 2 : 10;
    const uint32_t raw = (word >> (10 * i)) & ((1u << bits) - 1);
    const float divisor = static_cast<float>((1u << bits) - 1);
    if (type == GL_INT_2_10_10_10_REV) {
        const int32_t c = (raw & (1u << (bits - 1))) != 0 ? static_cast<int32_t>(raw) - (1 << bits)
                                                          : static_cast<int32_t>(raw);
        return normalised ? (2.0f * static_cast<float>(c) + 1.0f) / divisor : static_cast<float>(c);
    }
    return normalised ? static_cast<float>(raw) / divisor : static_cast<float>(raw);
}

template <size_t, typename T>
using Repeat = T;

template <typename T>
T Deref(T value) {
    return value;
}
template <typename T>
T Deref(const T* value) {
    return *value;
}

// A converting variant of parameter list A, with `Lead` leading arguments
// (texture unit or attribute index) passed unchanged and Count canonical
// values of type V.
template <int Op, int CanonicalOp, int Lead, int Count, ConvertRule R, typename V, typename Fn>
struct ConvertCommand;

template <int Op, int CanonicalOp, int Lead, int Count, ConvertRule R, typename V, typename... A>
struct ConvertCommand<Op, CanonicalOp, Lead, Count, R, V, void(A...)> {
    using LeadType = std::conditional_t<Lead == 1, ArgType<0, A..., int>, void>;

    static void Values(V* out, A... args) {
        const std::tuple<A...> t{args...};
        if constexpr (R == kPackedNormalised || R == kPackedPlain || R == kPackedByFlag) {
            const GLenum type = std::get<Lead>(t);
            const GLuint word = Deref(std::get<sizeof...(A) - 1>(t));
            bool normalised = R == kPackedNormalised;
            if constexpr (R == kPackedByFlag) normalised = std::get<Lead + 1>(t) != 0;
            for (int i = 0; i < Count; ++i) out[i] = PackedField(type, word, i, normalised);
        } else if constexpr (std::is_pointer_v<ArgType<Lead, A...>>) {
            const auto* v = std::get<Lead>(t);
            for (int i = 0; i < Count; ++i) out[i] = ConvertValue<V, R>(v[i]);
        } else {
            Scalars(out, t, std::make_index_sequence<Count>{});
        }
    }
    template <size_t... I>
    static void Scalars(V* out, const std::tuple<A...>& t, std::index_sequence<I...>) {
        ((out[I] = ConvertValue<V, R>(std::get<Lead + I>(t))), ...);
    }

    template <size_t... I>
    static void Call(ListEntry entry, const std::tuple<A...>& t, const V* v,
                     std::index_sequence<I...>) {
        if constexpr (Lead == 1) {
            As<void(LeadType, Repeat<I, V>...)>(entry)(std::get<0>(t), v[I]...);
        } else {
            As<void(Repeat<I, V>...)>(entry)(v[I]...);
        }
    }

    static void Save(A... args) {
        V v[Count];
        Values(v, args...);
        Call(RecordEntry(GetCurrentContext(), Op), std::tuple<A...>{args...}, v,
             std::make_index_sequence<Count>{});
    }
    // Executes and records the canonical command with the same values.
    static void CompileExec(A... args) {
        GLContext* context = GetCurrentContext();
        V v[Count];
        Values(v, args...);
        const std::tuple<A...> t{args...};
        Call(ExecEntry(context, CanonicalOp), t, v, std::make_index_sequence<Count>{});
        Call(RecordEntry(context, Op), t, v, std::make_index_sequence<Count>{});
    }
};

// The canonical value type of a canonical command.
template <int CanonicalOp>
using CanonicalValue = std::conditional_t<
    CanonicalOp == kOp_glEdgeFlag, GLboolean,
    std::conditional_t<
        (CanonicalOp >= kOp_glVertexAttribI1ui && CanonicalOp <= kOp_glVertexAttribI4ui), GLuint,
        std::conditional_t<(CanonicalOp >= kOp_glVertexAttribL1d &&
                            CanonicalOp <= kOp_glVertexAttribL4dv),
                           GLdouble, GLfloat>>>;

// ---- Array nodes: the scalar words, then the array copied from the caller.

uint32_t FogLength(GLenum pname) {
    switch (pname) {
        case GL_FOG_INDEX:
        case GL_FOG_DENSITY:
        case GL_FOG_START:
        case GL_FOG_END:
        case GL_FOG_MODE:
        case GL_FOG_COORD_SRC:
            return 4;
        case GL_FOG_COLOR:
            return 16;
        default:
            return 0;
    }
}

uint32_t LightModelLength(GLenum pname) {
    switch (pname) {
        case GL_LIGHT_MODEL_LOCAL_VIEWER:
        case GL_LIGHT_MODEL_TWO_SIDE:
            return 4;
        case GL_LIGHT_MODEL_AMBIENT:
            return 16;
        default:
            return 0;
    }
}

uint32_t PointParameterLength(GLenum pname) {
    switch (pname) {
        case GL_POINT_SIZE_MIN:
        case GL_POINT_SIZE_MAX:
        case GL_POINT_FADE_THRESHOLD_SIZE:
        case GL_POINT_SPRITE_COORD_ORIGIN:
            return 4;
        case GL_POINT_DISTANCE_ATTENUATION:
            return 12;
        default:
            return 0;
    }
}

uint32_t LightLength(GLenum pname) {
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR:
        case GL_POSITION:
            return 16;
        case GL_SPOT_DIRECTION:
            return 12;
        case GL_SPOT_EXPONENT:
        case GL_SPOT_CUTOFF:
        case GL_CONSTANT_ATTENUATION:
        case GL_LINEAR_ATTENUATION:
        case GL_QUADRATIC_ATTENUATION:
            return 4;
        default:
            return 0;
    }
}

uint32_t MaterialLength(GLenum pname) {
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR:
        case GL_EMISSION:
        case GL_AMBIENT_AND_DIFFUSE:
            return 16;
        case GL_SHININESS:
            return 4;
        case GL_COLOR_INDEXES:
            return 12;
        default:
            return 0;
    }
}

uint32_t TexEnvLength(GLenum pname) {
    switch (pname) {
        case GL_TEXTURE_ENV_COLOR:
            return 16;
        case GL_TEXTURE_ENV_MODE:
        case GL_ALPHA_SCALE:
        case GL_RGB_SCALE:
        case GL_TEXTURE_LOD_BIAS:
        case GL_COMBINE_RGB:
        case GL_COMBINE_ALPHA:
        case GL_SRC0_RGB:
        case GL_SRC1_RGB:
        case GL_SRC2_RGB:
        case GL_SRC0_ALPHA:
        case GL_SRC1_ALPHA:
        case GL_SRC2_ALPHA:
        case GL_OPERAND0_RGB:
        case GL_OPERAND1_RGB:
        case GL_OPERAND2_RGB:
        case GL_OPERAND0_ALPHA:
        case GL_OPERAND1_ALPHA:
        case GL_OPERAND2_ALPHA:
            return 4;
        default:
            return 0;
    }
}

uint32_t TexGenLength(GLenum pname) {
    switch (pname) {
        case GL_TEXTURE_GEN_MODE:
            return 4;
        case GL_OBJECT_PLANE:
        case GL_EYE_PLANE:
            return 16;
        default:
            return 0;
    }
}

uint32_t TexGenDoubleLength(GLenum pname) {
    return 2 * TexGenLength(pname);
}

uint32_t SamplerParameterLength(GLenum pname) {
    switch (pname) {
        case GL_TEXTURE_BORDER_COLOR:
            return 16;
        case GL_TEXTURE_MAG_FILTER:
        case GL_TEXTURE_MIN_FILTER:
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T:
        case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        case GL_TEXTURE_LOD_BIAS:
        case GL_TEXTURE_COMPARE_MODE:
        case GL_TEXTURE_COMPARE_FUNC:
            return 4;
        default:
            return 0;
    }
}

uint32_t TexParameterLength(GLenum pname) {
    switch (pname) {
        case GL_TEXTURE_PRIORITY:
        case GL_TEXTURE_FILTER_CONTROL:
        case GL_DEPTH_TEXTURE_MODE:
            return 4;
        default:
            return SamplerParameterLength(pname);
    }
}

uint32_t PatchParameterLength(GLenum pname) {
    return pname == GL_PATCH_DEFAULT_INNER_LEVEL   ? 8
           : pname == GL_PATCH_DEFAULT_OUTER_LEVEL ? 16
                                                   : 0;
}

uint32_t ClearBufferFloatLength(GLenum buffer) {
    return buffer == GL_COLOR ? 16 : buffer == GL_DEPTH ? 4 : 0;
}

uint32_t ClearBufferIntLength(GLenum buffer) {
    return buffer == GL_COLOR ? 16 : buffer == GL_STENCIL ? 4 : 0;
}

constexpr auto kFogLengths = &FogLength;
constexpr auto kLightModelLengths = &LightModelLength;
constexpr auto kPointParameterLengths = &PointParameterLength;
constexpr auto kPatchParameterLengths = &PatchParameterLength;
constexpr auto kLightLengths = &LightLength;
constexpr auto kMaterialLengths = &MaterialLength;
constexpr auto kTexEnvLengths = &TexEnvLength;
constexpr auto kTexGenLengths = &TexGenLength;
constexpr auto kTexGenDoubleLengths = &TexGenDoubleLength;
constexpr auto kTexParameterLengths = &TexParameterLength;
constexpr auto kSamplerParameterLengths = &SamplerParameterLength;
constexpr auto kClearBufferFloatLengths = &ClearBufferFloatLength;
constexpr auto kClearBufferIntLengths = &ClearBufferIntLength;

// How the byte count of an array follows from the scalars: 0 and the byte
// count, or the error the list raises in place of the command.
template <uint32_t Bytes>
struct FixedLength {
    template <typename Tuple>
    static GLenum Of(const Tuple&, uint64_t* bytes) {
        *bytes = Bytes;
        return 0;
    }
};

template <int Key, uint32_t (*Table)(GLenum)>
struct PnameLength {
    template <typename Tuple>
    static GLenum Of(const Tuple& t, uint64_t* bytes) {
        *bytes = Table(static_cast<GLenum>(std::get<Key>(t)));
        return *bytes == 0 ? GL_INVALID_ENUM : 0;
    }
};

enum CountCheck { kCountNonZero = 0, kCountPositive = 1, kPixelMap = 2 };

template <int CountArg, uint32_t ElementBytes, int Check>
struct CountLength {
    template <typename Tuple>
    static GLenum Of(const Tuple& t, uint64_t* bytes) {
        const int64_t count = static_cast<int64_t>(std::get<CountArg>(t));
        if (Check == kPixelMap) {
            const GLenum map = static_cast<GLenum>(std::get<0>(t));
            if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) return GL_INVALID_ENUM;
        }
        if (count == 0 || (Check == kCountPositive && count < 0)) return GL_INVALID_ENUM;
        // A count the command refuses is refused when the list runs.
        if (count < 0) return GL_INVALID_VALUE;
        *bytes = static_cast<uint64_t>(count) * ElementBytes;
        return 0;
    }
};

template <typename T>
T ReadScalar(const uint8_t* node, uint32_t offset) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>(node[offset]);
    } else {
        return ReadField<T>(node, offset);
    }
}

template <int Op, typename Length, typename Fn>
struct ArrayCommand;

template <int Op, typename Length, typename... A>
struct ArrayCommand<Op, Length, void(A...)> {
    using Pass = PassThrough<Op, void(A...)>;
    static constexpr size_t kScalars = sizeof...(A) - 1;
    static constexpr uint32_t kArrayOffset = 4 + 4 * kScalars;
    using Pointer = ArgType<kScalars, A...>;
    using Element = std::remove_cv_t<std::remove_pointer_t<Pointer>>;

    static void Save(A... args) {
        GLContext* context = GetCurrentContext();
        const std::tuple<A...> t{args...};
        uint64_t bytes = 0;
        if (const GLenum error = Length::Of(t, &bytes)) {
            RecordDeferredError(context, error);
            return;
        }
        uint8_t* node = ClearedNode(context, kArrayOffset + bytes, Op);
        if (node == nullptr) return;
        WriteScalars(node, t, std::make_index_sequence<kScalars>{});
        std::memcpy(node + kArrayOffset, std::get<kScalars>(t), bytes);
    }
    template <size_t... I>
    static void WriteScalars(uint8_t* node, const std::tuple<A...>& t, std::index_sequence<I...>) {
        ((sizeof(ArgType<I, A...>) == 1
              ? void(node[4 + 4 * I] = static_cast<uint8_t>(std::get<I>(t)))
              : WriteField<ArgType<I, A...>>(node, 4 + 4 * I, std::get<I>(t))),
         ...);
    }
    static void Run(GLContext* context, const uint8_t* node) {
        const uint8_t* values = node + kArrayOffset;
        std::unique_ptr<uint64_t[]> aligned;
        if constexpr (alignof(Element) > 4) {
            // Doubles sit at offsets that are multiples of 4 only.
            const size_t bytes = NodeSize(ReadField<uint32_t>(node, 0)) - kArrayOffset;
            aligned.reset(new uint64_t[(bytes + 7) / 8]);
            std::memcpy(aligned.get(), values, bytes);
            values = reinterpret_cast<const uint8_t*>(aligned.get());
        }
        Replay(context, node, reinterpret_cast<Pointer>(values),
               std::make_index_sequence<kScalars>{});
    }
    template <size_t... I>
    static void Replay(GLContext* context, const uint8_t* node, Pointer values,
                       std::index_sequence<I...>) {
        As<void(A...)>(ExecEntry(context, Op))(ReadScalar<ArgType<I, A...>>(node, 4 + 4 * I)...,
                                               values);
    }
};

// glProgramStringARB: len bytes of the string and a 0 after them.
void SaveProgramStringARB(GLenum target, GLenum format, GLsizei len, const void* string) {
    GLContext* context = GetCurrentContext();
    if (len == -1) {
        RecordDeferredError(context, GL_INVALID_ENUM);
        return;
    }
    if (len < 0) {
        RecordDeferredError(context, GL_INVALID_VALUE);
        return;
    }
    uint8_t* node = ClearedNode(context, 17 + static_cast<uint64_t>(len), kOp_glProgramStringARB);
    if (node == nullptr) return;
    WriteField<uint32_t>(node, 4, target);
    WriteField<uint32_t>(node, 8, format);
    WriteField<int32_t>(node, 12, len);
    if (len != 0) std::memcpy(node + 16, string, static_cast<size_t>(len));
}

void RunProgramStringARB(GLContext* context, const uint8_t* node) {
    As<void(GLenum, GLenum, GLsizei, const void*)>(ExecEntry(context, kOp_glProgramStringARB))(
        ReadField<uint32_t>(node, 4), ReadField<uint32_t>(node, 8), ReadField<int32_t>(node, 12),
        node + 16);
}

// ---- The row of every opcode.

template <typename C>
ListCommandRow RowOf(int opcode) {
    return {ListOpcodeName(opcode), Entry(&C::Save), Entry(&C::Pass::CompileExec), &C::Run};
}

// Converting variants have no node of their own, and so no handler.
template <typename C>
ListCommandRow ConvertRowOf(int opcode) {
    return {ListOpcodeName(opcode), Entry(&C::Save), Entry(&C::CompileExec), nullptr};
}

template <int Op, typename Fn>
ListCommandRow SpecialRow(Fn* save, ListNodeHandler run) {
    return {ListOpcodeName(Op), Entry(save), Entry(&PassThrough<Op, Fn>::CompileExec), run};
}

using ListRows = std::array<ListCommandRow, kListCommandCount>;

ListRows MakeRows() {
    rowExecSlots = Slots().exec;
    ListRows rows{};
#define PELO7_LIST_FIXED(name, slot) \
    rows[kOp_##name] = RowOf<FixedCommand<kOp_##name, decltype(::name)>>(kOp_##name);
#define PELO7_LIST_BEGIN(name) \
    rows[kOp_##name] = SpecialRow<kOp_##name, decltype(::name)>(&SaveBegin, &RunBegin);
#define PELO7_LIST_DRAW_BUFFERS(name) \
    rows[kOp_##name] = SpecialRow<kOp_##name, decltype(::name)>(&SaveDrawBuffers, &RunDrawBuffers);
#define PELO7_LIST_MATRIX(name, floatForm) \
    rows[kOp_##name] =                     \
        RowOf<MatrixOf<kOp_##name, decltype(::name)>::Command<kOp_##floatForm>>(kOp_##name);
#define PELO7_LIST_HALF(name, count, lead) \
    rows[kOp_##name] = RowOf<HalfCommand<kOp_##name, decltype(::name), count>>(kOp_##name);
#define PELO7_LIST_CONVERT(name, canonical, slot, lead, count, rule)                     \
    rows[kOp_##name] =                                                                   \
        ConvertRowOf<ConvertCommand<kOp_##name, kOp_##canonical, lead, count, rule,      \
                                    CanonicalValue<kOp_##canonical>, decltype(::name)>>( \
            kOp_##name);
#define PELO7_LIST_ARRAY_FIXED(name, bytes) \
    rows[kOp_##name] =                      \
        RowOf<ArrayCommand<kOp_##name, FixedLength<bytes>, decltype(::name)>>(kOp_##name);
#define PELO7_LIST_ARRAY_PNAME(name, key, table) \
    rows[kOp_##name] =                           \
        RowOf<ArrayCommand<kOp_##name, PnameLength<key, table>, decltype(::name)>>(kOp_##name);
#define PELO7_LIST_ARRAY_COUNT(name, countArg, elementBytes, check)                              \
    rows[kOp_##name] = RowOf<                                                                    \
        ArrayCommand<kOp_##name, CountLength<countArg, elementBytes, check>, decltype(::name)>>( \
        kOp_##name);
#include "gl/dlist/list_commands.inc"
    rows[kOp_glProgramStringARB] =
        SpecialRow<kOp_glProgramStringARB, decltype(::glProgramStringARB)>(&SaveProgramStringARB,
                                                                           &RunProgramStringARB);
    rows[kOp_glCallLists] =
        SpecialRow<kOp_glCallLists, decltype(::glCallLists)>(&SaveCallLists, &RunCallLists);
    for (auto* table : {&ClientDataCommands, &ArrayDrawCommands, &ImageCommands}) {
        size_t count = 0;
        const ClientDataCommand* client = table(&count);
        for (size_t i = 0; i < count; ++i) {
            rows[client[i].opcode] = {ListOpcodeName(client[i].opcode), client[i].save,
                                      client[i].compileExec, client[i].run};
        }
    }
    return rows;
}

}  // namespace

const ListCommandRow& ListCommand(int opcode) {
    static const ListRows kRows = MakeRows();
    return kRows[opcode];
}

const DispatchRecord& ListExecRecord(GLContext* context) {
    const DispatchRecord* record = context->dlistHooks.execRecord;
    return record != nullptr ? *record : ExecDispatchRecord();
}

ListEntry ListExecEntry(GLContext* context, int opcode) {
    return SlotEntry(ListExecRecord(context), Slots().exec[opcode]);
}

ListEntry ListRecordEntry(GLContext* context, int opcode) {
    return RecordEntry(context, opcode);
}
