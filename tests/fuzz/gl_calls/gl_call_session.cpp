#include "tests/fuzz/gl_calls/gl_call_session.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace gl_calls {
namespace {

// ---------------------------------------------------------------- tables

struct CallRow {
    const char* name;
    const char* kinds;
    const char* links;
    const char* units;
    char returns;
    const char* nulls;
};
constexpr CallRow kCallRows[] = {
#define PELO7_CALL(name, kinds, links, units, returns, nulls) \
    {#name, kinds, links, units, returns, nulls},
#define PELO7_ENUM(value, name)
#define PELO7_ENUM_NAME(name, value)
#include "tests/fuzz/gl_calls/gl_call_tables.inc"
#undef PELO7_CALL
#undef PELO7_ENUM
#undef PELO7_ENUM_NAME
};
struct SlotRow {
    const char* name;
    const char* signature;
};
constexpr SlotRow kSlotRows[] = {
#define PELO7_GL_SLOT(name, signature, tables) {#name, signature},
#define PELO7_GL_UNNAMED_SLOT()
#include "dri/gl_function_names.inc"
#undef PELO7_GL_SLOT
#undef PELO7_GL_UNNAMED_SLOT
};
static_assert(std::size(kCallRows) == std::size(kSlotRows),
              "gl_call_tables.inc is out of date: run make_call_tables.py");

struct EnumRow {
    uint32_t value;
    const char* name;
};
constexpr EnumRow kEnumRows[] = {
#define PELO7_CALL(name, kinds, links, units, returns, nulls)
#define PELO7_ENUM(value, name) {value, #name},
#define PELO7_ENUM_NAME(name, value)
#include "tests/fuzz/gl_calls/gl_call_tables.inc"
#undef PELO7_CALL
#undef PELO7_ENUM
#undef PELO7_ENUM_NAME
};
// Every name of the headers with its value (several names share a value).
constexpr EnumRow kEnumNames[] = {
#define PELO7_CALL(name, kinds, links, units, returns, nulls)
#define PELO7_ENUM(value, name)
#define PELO7_ENUM_NAME(name, value) {value, #name},
#include "tests/fuzz/gl_calls/gl_call_tables.inc"
#undef PELO7_CALL
#undef PELO7_ENUM
#undef PELO7_ENUM_NAME
};

// The whole-state getters' enums with the kind of value each holds
// (F and N rows are floats).
struct StateRow {
    uint32_t pname;
    char kind;
};
constexpr StateRow kStateRows[] = {
#define PELO7_STATE_ROW(pname, kind, count, accessor, argument, constant, condition) \
    {pname, #kind[0]},
#include "gl/state/state_query_rows.inc"
#undef PELO7_STATE_ROW
};
// Constant limits of the driver's state table, each tried at, below and above.
constexpr int64_t kConstantLimits[] = {
#define PELO7_STATE_ROW(pname, kind, count, accessor, argument, constant, condition) \
    static_cast<int64_t>(constant),
#include "gl/state/state_query_rows.inc"
#undef PELO7_STATE_ROW
};

// Values at the edges of what the API's integer parameters take.
constexpr int64_t kEdgeValues[] = {0,
                                   1,
                                   2,
                                   3,
                                   4,
                                   7,
                                   8,
                                   15,
                                   16,
                                   31,
                                   32,
                                   63,
                                   64,
                                   127,
                                   128,
                                   255,
                                   256,
                                   1023,
                                   1024,
                                   4095,
                                   4096,
                                   8192,
                                   16383,
                                   16384,
                                   16385,
                                   32767,
                                   32768,
                                   65535,
                                   65536,
                                   0x7fffffff,
                                   -0x7fffffff - 1,
                                   0xffffffffll,
                                   0x80000000ll,
                                   0x100000000ll,
                                   0x7fffffffffffffffll,
                                   -1,
                                   -2,
                                   0x40000000,
                                   0x3fffffff};

constexpr float kSpecialFloats[] = {0.0f,
                                    -0.0f,
                                    1.0f,
                                    -1.0f,
                                    0.5f,
                                    2.0f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    1e30f,
                                    -1e30f,
                                    std::numeric_limits<float>::denorm_min(),
                                    std::numeric_limits<float>::max(),
                                    65536.0f,
                                    2147483648.0f};

// --------------------------------------------------------------- reading

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }
    // Up to n bytes of the input.
    std::vector<uint8_t> Bytes(size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + n);
        at_ += n;
        return bytes;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// ---------------------------------------------------------- client memory

constexpr uint8_t kCanary = 0xa5;
constexpr size_t kCanaryBytes = 64;
constexpr size_t kPage = 4096;
// A buffer whose stated size passes this is placed in the open region.
constexpr uint64_t kMaxGuardedBytes = 1u << 22;
// The open region: buffers whose size no parameter states, with readable
// zeros after them, so that a call reading what the application did not
// give reads zeros rather than faulting.
constexpr size_t kOpenRegionBytes = size_t{256} << 20;

struct ClientBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    bool readOnly = false;          // the call only reads it
    bool guarded = false;           // against a guard page, its end checked too
    std::vector<uint8_t> contents;  // what it held before the call
    void* mapping = nullptr;
    size_t mappingBytes = 0;
};

class ClientMemory {
  public:
    ClientMemory() {
        open_ = static_cast<uint8_t*>(mmap(nullptr, kOpenRegionBytes, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        if (open_ == MAP_FAILED) open_ = nullptr;
    }
    ~ClientMemory() {
        Reset();
        if (open_ != nullptr) munmap(open_, kOpenRegionBytes);
    }
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;

    // A buffer of `size` bytes holding `contents` (zeros after them).
    ClientBuffer* Make(size_t size, const std::vector<uint8_t>& contents, bool guarded,
                       bool readOnly) {
        auto buffer = std::make_unique<ClientBuffer>();
        buffer->size = size;
        buffer->readOnly = readOnly;
        buffer->guarded = guarded && size <= kMaxGuardedBytes;
        if (buffer->guarded) {
            // [front canary][data][canary to 8-byte alignment and 8 more][guard page]
            const size_t tail = ((size + 7) & ~size_t{7}) - size + 8;
            const size_t used = kCanaryBytes + size + tail;
            const size_t pages = (used + kPage - 1) / kPage;
            buffer->mappingBytes = (pages + 1) * kPage;
            void* mapping = mmap(nullptr, buffer->mappingBytes, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapping == MAP_FAILED) return nullptr;
            buffer->mapping = mapping;
            uint8_t* guard = static_cast<uint8_t*>(mapping) + pages * kPage;
            mprotect(guard, kPage, PROT_NONE);
            buffer->data = guard - tail - size;
            std::memset(buffer->data - kCanaryBytes, kCanary, kCanaryBytes);
            std::memset(buffer->data + size, kCanary, tail);
        } else {
            const size_t need = kCanaryBytes + size + kCanaryBytes;
            if (open_ == nullptr || openUsed_ + need + 16 > kOpenRegionBytes / 2) return nullptr;
            buffer->data = open_ + openUsed_ + kCanaryBytes;
            openUsed_ = (openUsed_ + need + 15) & ~size_t{15};
            std::memset(buffer->data - kCanaryBytes, kCanary, kCanaryBytes);
            std::memset(buffer->data + size, kCanary, kCanaryBytes);
        }
        // An empty contents vector may hold no storage at all (a null data()).
        if (const size_t copied = std::min(size, contents.size()); copied != 0)
            std::memcpy(buffer->data, contents.data(), copied);
        buffer->contents.assign(buffer->data, buffer->data + size);
        buffers_.push_back(std::move(buffer));
        return buffers_.back().get();
    }

    // What a call wrote where it may not: "" when nothing.
    static std::string Check(const ClientBuffer& buffer) {
        for (size_t i = 0; i < kCanaryBytes; ++i)
            if ((buffer.data - kCanaryBytes)[i] != kCanary)
                return "wrote " + std::to_string(kCanaryBytes - i) +
                       " bytes before a client buffer of " + std::to_string(buffer.size);
        if (buffer.guarded || buffer.readOnly) {
            const size_t tail =
                buffer.guarded ? ((buffer.size + 7) & ~size_t{7}) - buffer.size + 8 : kCanaryBytes;
            for (size_t i = tail; i-- > 0;)
                if (buffer.data[buffer.size + i] != kCanary)
                    return "wrote past the end of a client buffer of " +
                           std::to_string(buffer.size) + " bytes (byte " +
                           std::to_string(buffer.size + i) + ")";
        }
        if (buffer.readOnly && buffer.size != 0 &&
            std::memcmp(buffer.data, buffer.contents.data(), buffer.size) != 0)
            return "wrote into a client buffer the call only reads";
        return "";
    }

    const std::vector<std::unique_ptr<ClientBuffer>>& Buffers() const { return buffers_; }

    // Whether `bytes` bytes at `address` lie in the open region, which a call
    // may read past its buffers (their canaries, then zeros).
    bool InOpenRegion(uint64_t address, uint64_t bytes) const {
        const auto start = reinterpret_cast<uint64_t>(open_);
        return open_ != nullptr && address >= start && bytes <= kOpenRegionBytes &&
               address - start <= kOpenRegionBytes - bytes;
    }

    // Frees the input's buffers: the context that could read them is gone.
    void Reset() {
        for (auto& buffer : buffers_)
            if (buffer->mapping != nullptr) munmap(buffer->mapping, buffer->mappingBytes);
        buffers_.clear();
        if (open_ != nullptr && openUsed_ > 0) madvise(open_, kOpenRegionBytes, MADV_DONTNEED);
        openUsed_ = 0;
    }

  private:
    uint8_t* open_ = nullptr;
    size_t openUsed_ = 0;
    std::vector<std::unique_ptr<ClientBuffer>> buffers_;
};

// -------------------------------------------------------------- the context

struct Loader {
    TestLoader loader;
    std::unique_ptr<SimulatedPci> pci;
    ScreenRecord* screen = nullptr;
    const ScreenConfig** configs = nullptr;
    Drawable* drawable = nullptr;
    bool ok = false;

    Loader() {
        // PELO7_GL_CALL_DRI names another build of the driver (the copy that
        // takes settings keys from the environment, for settings such as
        // "ZIV_enableDlistOpt" that a device turns on).
        const char* path = std::getenv("PELO7_GL_CALL_DRI");
        if (!loader.Open(path != nullptr && *path != '\0' ? path : PELO7_DRI_PATH)) return;
        const char* tmp = std::getenv("TMPDIR");
        pci = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        const int fd = pci->OpenDevice(SIMK_ID_GEN9);
        if (fd < 0) return;
        screen = loader.CreateScreen(0, fd, &configs);
        if (screen == nullptr) return;
        TestLoader::SetDrawableSize(32, 32);
        drawable = loader.Dri2()->createNewDrawable(screen, configs[0], nullptr);
        ok = drawable != nullptr;
    }
};

Loader& SharedLoader() {
    // One screen for every input: a screen costs far more than a context.
    static Loader* const loader = new Loader();
    return *loader;
}

void (*g_observer)(size_t, uint32_t) = nullptr;

std::map<std::string, void (*)(), std::less<>>& PlantedEntries() {
    static std::map<std::string, void (*)(), std::less<>> planted;
    return planted;
}

using Entry = void (*)();
// Every parameter passed as the x86-64 calling convention passes it: up to
// six integer or pointer values in registers, eight float or double values
// in vector registers, the rest on the stack in parameter order (a float in
// the low half of its slot). The callee reads only the parameters it has.
using Invoker = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, double,
                             double, double, double, double, double, double, double, uint64_t,
                             uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                             uint64_t, uint64_t, uint64_t, uint64_t);

struct Value {
    char cls;  // 'i' integer or pointer, 'f' float, 'd' double
    uint64_t bits;
};

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t
Invoke(Entry entry, const std::vector<Value>& values) {
    uint64_t ints[6] = {};
    double floats[8] = {};
    uint64_t stack[12] = {};
    size_t nInt = 0, nFloat = 0, nStack = 0;
    for (const Value& value : values) {
        if (value.cls == 'i') {
            if (nInt < 6)
                ints[nInt++] = value.bits;
            else if (nStack < 12)
                stack[nStack++] = value.bits;
        } else if (nFloat < 8) {
            std::memcpy(&floats[nFloat++], &value.bits, sizeof(double));
        } else if (nStack < 12) {
            stack[nStack++] = value.bits;
        }
    }
    return reinterpret_cast<Invoker>(entry)(
        ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], floats[0], floats[1], floats[2],
        floats[3], floats[4], floats[5], floats[6], floats[7], stack[0], stack[1], stack[2],
        stack[3], stack[4], stack[5], stack[6], stack[7], stack[8], stack[9], stack[10], stack[11]);
}

template <typename Fn>
Fn* Gl(const char* name) {
    return reinterpret_cast<Fn*>(CurrentEntry(name));
}

// ------------------------------------------------------------- the snapshot

constexpr int64_t kUnwritten = 0x5eed5eed5eed5eedll;

// The state a call changes together with the error it records, as the
// driver's rules give it (README, "Effects the driver gives together with
// an error").
constexpr struct {
    const char* call;
    uint32_t pname;
} kEffectsBesideErrors[] = {
    // A program string that fails to load records its error position.
    {"glProgramStringARB", GL_PROGRAM_ERROR_POSITION_ARB},
};

bool EffectBesideError(const char* call, uint32_t pname) {
    for (const auto& effect : kEffectsBesideErrors)
        if (effect.pname == pname && std::strcmp(effect.call, call) == 0) return true;
    return false;
}

// Fields in a fixed order; a field is (group, pname, index) with its values.
struct Snapshot {
    std::vector<uint64_t> labels;
    std::vector<std::vector<int64_t>> values;
    void Add(uint32_t group, uint32_t pname, uint32_t index, std::vector<int64_t> v) {
        labels.push_back(static_cast<uint64_t>(group) << 48 | static_cast<uint64_t>(index) << 32 |
                         pname);
        values.push_back(std::move(v));
    }
};

// The most values one whole-state getter may write in a snapshot.
constexpr size_t kGetterValues = 1024;

// A getter's buffer filled with a value no getter is expected to write.
// Written(buffer) is the length the getter wrote: everything past it still
// holds the pattern. Found forward and the rest compared at once; a buffer
// whose written values hold the pattern themselves is measured from the back.
template <typename T>
struct Unwritten {
    T v[kGetterValues];
    explicit Unwritten(T pattern) { std::fill(std::begin(v), std::end(v), pattern); }
    size_t Written(const T* buffer) const {
        size_t n = 0;
        while (n < kGetterValues && buffer[n] != v[0]) ++n;
        if (std::memcmp(buffer + n, v + n, (kGetterValues - n) * sizeof(T)) == 0) return n;
        n = kGetterValues;
        while (n > 0 && buffer[n - 1] == v[0]) --n;
        return n;
    }
};

std::vector<int64_t> Trimmed(const int64_t* v, size_t n) {
    while (n > 0 && v[n - 1] == kUnwritten) --n;
    return std::vector<int64_t>(v, v + n);
}

enum Group : uint32_t {
    kState,
    kCapability,
    kTexture,
    kTextureLevel,
    kBuffer,
    kBufferContents,
    kFramebuffer,
    kAttachment,
    kRenderbuffer,
    kProgram,
    kAttribute,
    kIndexed,
    kIndexedCapability,
    kUnitBinding,
    kSampler,
    kQuery,
};
constexpr const char* kGroupNames[] = {"state",
                                       "capability",
                                       "texture parameter",
                                       "texture level 0",
                                       "buffer parameter",
                                       "buffer content",
                                       "framebuffer status",
                                       "attachment",
                                       "renderbuffer",
                                       "current program",
                                       "vertex attribute",
                                       "indexed state",
                                       "indexed capability",
                                       "texture unit binding",
                                       "bound sampler parameter",
                                       "current query"};
// The groups whose index is a number (an index, a unit, a stream), not an enum.
bool NumberedGroup(uint32_t group) {
    return group == kIndexed || group == kIndexedCapability || group == kUnitBinding ||
           group == kSampler || group == kQuery;
}

// The capabilities glIsEnabled answers (the state table leaves them out).
constexpr uint32_t kCapabilities[] = {GL_BLEND,
                                      GL_DEPTH_TEST,
                                      GL_CULL_FACE,
                                      GL_SCISSOR_TEST,
                                      GL_STENCIL_TEST,
                                      GL_DITHER,
                                      GL_POLYGON_OFFSET_FILL,
                                      GL_POLYGON_OFFSET_LINE,
                                      GL_POLYGON_OFFSET_POINT,
                                      GL_SAMPLE_ALPHA_TO_COVERAGE,
                                      GL_SAMPLE_ALPHA_TO_ONE,
                                      GL_SAMPLE_COVERAGE,
                                      GL_MULTISAMPLE,
                                      GL_RASTERIZER_DISCARD,
                                      GL_PRIMITIVE_RESTART,
                                      GL_PRIMITIVE_RESTART_FIXED_INDEX,
                                      GL_DEPTH_CLAMP,
                                      GL_FRAMEBUFFER_SRGB,
                                      GL_PROGRAM_POINT_SIZE,
                                      GL_TEXTURE_CUBE_MAP_SEAMLESS,
                                      GL_COLOR_LOGIC_OP,
                                      GL_LINE_SMOOTH,
                                      GL_POLYGON_SMOOTH,
                                      GL_DEBUG_OUTPUT,
                                      GL_DEBUG_OUTPUT_SYNCHRONOUS,
                                      GL_SAMPLE_SHADING,
                                      GL_SAMPLE_MASK,
                                      GL_CLIP_DISTANCE0,
                                      GL_CLIP_DISTANCE1,
                                      GL_CLIP_DISTANCE7,
                                      GL_LIGHTING,
                                      GL_LIGHT0,
                                      GL_LIGHT7,
                                      GL_TEXTURE_1D,
                                      GL_TEXTURE_2D,
                                      GL_TEXTURE_3D,
                                      GL_TEXTURE_CUBE_MAP,
                                      GL_TEXTURE_RECTANGLE,
                                      GL_TEXTURE_GEN_S,
                                      GL_TEXTURE_GEN_Q,
                                      GL_FOG,
                                      GL_ALPHA_TEST,
                                      GL_NORMALIZE,
                                      GL_RESCALE_NORMAL,
                                      GL_COLOR_MATERIAL,
                                      GL_LINE_STIPPLE,
                                      GL_POLYGON_STIPPLE,
                                      GL_POINT_SMOOTH,
                                      GL_POINT_SPRITE,
                                      GL_INDEX_LOGIC_OP,
                                      GL_COLOR_SUM,
                                      GL_AUTO_NORMAL,
                                      GL_MAP1_VERTEX_3,
                                      GL_MAP2_VERTEX_4,
                                      GL_VERTEX_PROGRAM_ARB,
                                      GL_FRAGMENT_PROGRAM_ARB,
                                      GL_VERTEX_PROGRAM_TWO_SIDE,
                                      GL_CLIP_PLANE0,
                                      GL_CLIP_PLANE5,
                                      GL_VERTEX_ARRAY,
                                      GL_NORMAL_ARRAY,
                                      GL_COLOR_ARRAY,
                                      GL_TEXTURE_COORD_ARRAY,
                                      GL_INDEX_ARRAY,
                                      GL_EDGE_FLAG_ARRAY,
                                      GL_FOG_COORD_ARRAY,
                                      GL_SECONDARY_COLOR_ARRAY};

constexpr uint32_t kTextureTargets[] = {GL_TEXTURE_1D,
                                        GL_TEXTURE_2D,
                                        GL_TEXTURE_3D,
                                        GL_TEXTURE_CUBE_MAP,
                                        GL_TEXTURE_1D_ARRAY,
                                        GL_TEXTURE_2D_ARRAY,
                                        GL_TEXTURE_RECTANGLE,
                                        GL_TEXTURE_CUBE_MAP_ARRAY,
                                        GL_TEXTURE_2D_MULTISAMPLE,
                                        GL_TEXTURE_BUFFER};
constexpr uint32_t kTextureParameters[] = {GL_TEXTURE_MIN_FILTER,
                                           GL_TEXTURE_MAG_FILTER,
                                           GL_TEXTURE_WRAP_S,
                                           GL_TEXTURE_WRAP_T,
                                           GL_TEXTURE_WRAP_R,
                                           GL_TEXTURE_BASE_LEVEL,
                                           GL_TEXTURE_MAX_LEVEL,
                                           GL_TEXTURE_COMPARE_MODE,
                                           GL_TEXTURE_COMPARE_FUNC,
                                           GL_TEXTURE_SWIZZLE_R,
                                           GL_TEXTURE_SWIZZLE_A,
                                           GL_TEXTURE_IMMUTABLE_FORMAT,
                                           GL_DEPTH_STENCIL_TEXTURE_MODE,
                                           GL_TEXTURE_MIN_LOD,
                                           GL_TEXTURE_MAX_LOD};
constexpr uint32_t kLevelParameters[] = {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_DEPTH,
                                         GL_TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_COMPRESSED};
constexpr uint32_t kBufferTargets[] = {GL_ARRAY_BUFFER,          GL_ELEMENT_ARRAY_BUFFER,
                                       GL_PIXEL_PACK_BUFFER,     GL_PIXEL_UNPACK_BUFFER,
                                       GL_UNIFORM_BUFFER,        GL_COPY_READ_BUFFER,
                                       GL_COPY_WRITE_BUFFER,     GL_TRANSFORM_FEEDBACK_BUFFER,
                                       GL_SHADER_STORAGE_BUFFER, GL_TEXTURE_BUFFER,
                                       GL_DRAW_INDIRECT_BUFFER,  GL_DISPATCH_INDIRECT_BUFFER,
                                       GL_ATOMIC_COUNTER_BUFFER, GL_QUERY_BUFFER};
constexpr uint32_t kBufferParameters[] = {
    GL_BUFFER_SIZE,       GL_BUFFER_USAGE,      GL_BUFFER_MAPPED,           GL_BUFFER_ACCESS_FLAGS,
    GL_BUFFER_MAP_LENGTH, GL_BUFFER_MAP_OFFSET, GL_BUFFER_IMMUTABLE_STORAGE};
constexpr uint32_t kAttachments[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                     GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
constexpr uint32_t kAttachmentParameters[] = {
    GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
    GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER};
constexpr uint32_t kRenderbufferParameters[] = {GL_RENDERBUFFER_WIDTH, GL_RENDERBUFFER_HEIGHT,
                                                GL_RENDERBUFFER_INTERNAL_FORMAT,
                                                GL_RENDERBUFFER_SAMPLES};
constexpr uint32_t kProgramParameters[] = {GL_LINK_STATUS, GL_ATTACHED_SHADERS, GL_ACTIVE_UNIFORMS,
                                           GL_ACTIVE_ATTRIBUTES, GL_INFO_LOG_LENGTH};
constexpr uint32_t kAttributeParameters[] = {
    GL_VERTEX_ATTRIB_ARRAY_ENABLED,    GL_VERTEX_ATTRIB_ARRAY_SIZE,
    GL_VERTEX_ATTRIB_ARRAY_STRIDE,     GL_VERTEX_ATTRIB_ARRAY_TYPE,
    GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING,
    GL_VERTEX_ATTRIB_ARRAY_INTEGER,    GL_VERTEX_ATTRIB_ARRAY_DIVISOR};
constexpr uint32_t kMaxBufferContents = 4096;
// Indexed state read by glGetIntegeri_v and glGetInteger64i_v (each getter
// answers its own set of these), with the indices read.
constexpr std::pair<uint32_t, uint32_t> kIndexedState[] = {
    {GL_UNIFORM_BUFFER_BINDING, 4},
    {GL_UNIFORM_BUFFER_START, 4},
    {GL_UNIFORM_BUFFER_SIZE, 4},
    {GL_SHADER_STORAGE_BUFFER_BINDING, 4},
    {GL_SHADER_STORAGE_BUFFER_START, 4},
    {GL_SHADER_STORAGE_BUFFER_SIZE, 4},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 4},
    {GL_TRANSFORM_FEEDBACK_BUFFER_START, 4},
    {GL_TRANSFORM_FEEDBACK_BUFFER_SIZE, 4},
    {GL_ATOMIC_COUNTER_BUFFER_BINDING, 2},
    {GL_ATOMIC_COUNTER_BUFFER_START, 2},
    {GL_ATOMIC_COUNTER_BUFFER_SIZE, 2},
    {GL_VERTEX_BINDING_BUFFER, 4},
    {GL_VERTEX_BINDING_OFFSET, 4},
    {GL_VERTEX_BINDING_STRIDE, 4},
    {GL_VERTEX_BINDING_DIVISOR, 4},
    {GL_IMAGE_BINDING_NAME, 2},
    {GL_IMAGE_BINDING_LEVEL, 2},
    {GL_IMAGE_BINDING_LAYERED, 2},
    {GL_IMAGE_BINDING_LAYER, 2},
    {GL_IMAGE_BINDING_ACCESS, 2},
    {GL_IMAGE_BINDING_FORMAT, 2},
    {GL_SCISSOR_BOX, 2},
    {GL_COLOR_WRITEMASK, 2},
    {GL_BLEND_SRC_RGB, 2},
    {GL_BLEND_DST_ALPHA, 2},
    {GL_BLEND_EQUATION_RGB, 2},
    {GL_SAMPLE_MASK_VALUE, 1}};
// Indexed float state read by glGetFloati_v.
constexpr std::pair<uint32_t, uint32_t> kIndexedFloatState[] = {{GL_VIEWPORT, 2},
                                                                {GL_DEPTH_RANGE, 2}};
// Capabilities glIsEnabledi answers per index.
constexpr uint32_t kIndexedCapabilities[] = {GL_BLEND, GL_SCISSOR_TEST};
constexpr uint32_t kIndexedCapabilityCount = 2;
// Texture units whose bindings the snapshot reads (the active unit's
// textures are read in full above), each unit's binding of these targets
// and its sampler, and the sampler's parameters.
constexpr uint32_t kUnits = 4;
constexpr uint32_t kUnitBindings[] = {GL_TEXTURE_BINDING_1D,       GL_TEXTURE_BINDING_2D,
                                      GL_TEXTURE_BINDING_3D,       GL_TEXTURE_BINDING_CUBE_MAP,
                                      GL_TEXTURE_BINDING_2D_ARRAY, GL_TEXTURE_BINDING_BUFFER,
                                      GL_SAMPLER_BINDING};
constexpr uint32_t kSamplerParameters[] = {
    GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER,   GL_TEXTURE_WRAP_S,       GL_TEXTURE_WRAP_T,
    GL_TEXTURE_WRAP_R,     GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC, GL_TEXTURE_MIN_LOD,
    GL_TEXTURE_MAX_LOD,    GL_TEXTURE_BORDER_COLOR};
// Query targets whose active query glGetQueryiv names; the streams of the
// per-stream targets read by glGetQueryIndexediv.
constexpr uint32_t kQueryTargets[] = {GL_SAMPLES_PASSED,
                                      GL_ANY_SAMPLES_PASSED,
                                      GL_ANY_SAMPLES_PASSED_CONSERVATIVE,
                                      GL_PRIMITIVES_GENERATED,
                                      GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
                                      GL_TIME_ELAPSED};
constexpr uint32_t kQueryStreams = 4;

// State that changes by itself between two queries.
bool Volatile(uint32_t pname) {
    return pname == GL_TIMESTAMP;
}

std::string EnumName(uint32_t value) {
    const auto* end = std::end(kEnumRows);
    const auto* row = std::lower_bound(std::begin(kEnumRows), end, value,
                                       [](const EnumRow& r, uint32_t v) { return r.value < v; });
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04x", value);
    return row != end && row->value == value ? row->name : hex;
}

class Snapshotter {
  public:
    void Bind() {
        getInteger64v_ = Gl<void(GLenum, GLint64*)>("glGetInteger64v");
        getIntegerv_ = Gl<void(GLenum, GLint*)>("glGetIntegerv");
        getFloatv_ = Gl<void(GLenum, GLfloat*)>("glGetFloatv");
        getTexParameteriv_ = Gl<void(GLenum, GLenum, GLint*)>("glGetTexParameteriv");
        getTexLevelParameteriv_ =
            Gl<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
        getBufferParameteri64v_ = Gl<void(GLenum, GLenum, GLint64*)>("glGetBufferParameteri64v");
        getBufferSubData_ = Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData");
        checkFramebufferStatus_ = Gl<GLenum(GLenum)>("glCheckFramebufferStatus");
        getAttachmentParameteriv_ =
            Gl<void(GLenum, GLenum, GLenum, GLint*)>("glGetFramebufferAttachmentParameteriv");
        getRenderbufferParameteriv_ =
            Gl<void(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv");
        getProgramiv_ = Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv");
        getVertexAttribiv_ = Gl<void(GLuint, GLenum, GLint*)>("glGetVertexAttribiv");
        getError_ = Gl<GLenum()>("glGetError");
        isEnabled_ = Gl<GLboolean(GLenum)>("glIsEnabled");
        getIntegeri_v_ = Gl<void(GLenum, GLuint, GLint*)>("glGetIntegeri_v");
        getInteger64i_v_ = Gl<void(GLenum, GLuint, GLint64*)>("glGetInteger64i_v");
        getFloati_v_ = Gl<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v");
        isEnabledi_ = Gl<GLboolean(GLenum, GLuint)>("glIsEnabledi");
        activeTexture_ = Gl<void(GLenum)>("glActiveTexture");
        getSamplerParameteriv_ = Gl<void(GLuint, GLenum, GLint*)>("glGetSamplerParameteriv");
        getQueryiv_ = Gl<void(GLenum, GLenum, GLint*)>("glGetQueryiv");
        getQueryIndexediv_ = Gl<void(GLenum, GLuint, GLenum, GLint*)>("glGetQueryIndexediv");
    }

    // False between glBegin and glEnd, where every getter (glGetError too)
    // records GL_INVALID_OPERATION and answers nothing: no snapshot is
    // taken there, and the flag the probe sets is left for the application.
    bool Outside() {
        if (getIntegerv_ == nullptr) return false;
        GLint viewport[4] = {0x5eed5eed, 0x5eed5eed, 0x5eed5eed, 0x5eed5eed};
        getIntegerv_(GL_VIEWPORT, viewport);
        return viewport[0] != 0x5eed5eed;
    }

    Snapshot Take() {
        Snapshot snapshot;
        snapshot.labels.reserve(fields_);
        snapshot.values.reserve(fields_);
        // The getters' buffers hold the unwritten pattern; after each row only
        // the part its getter wrote is put back, so a row costs what it writes.
        static const Unwritten<int64_t> kWide(kUnwritten);
        static const Unwritten<uint32_t> kFloatBits(0x7fbadbad);
        static const Unwritten<GLint> kNarrow(0x5eed5eed);
        int64_t values[kGetterValues];
        uint32_t floats[kGetterValues];
        GLint ints[kGetterValues];
        std::copy(kWide.v, kWide.v + kGetterValues, values);
        std::copy(kFloatBits.v, kFloatBits.v + kGetterValues, floats);
        std::copy(kNarrow.v, kNarrow.v + kGetterValues, ints);
        for (const StateRow& row : kStateRows) {
            if (Volatile(row.pname)) continue;
            size_t n = 0;
            if (row.kind == 'F' || row.kind == 'N') {
                if (getFloatv_) getFloatv_(row.pname, reinterpret_cast<GLfloat*>(floats));
                n = kFloatBits.Written(floats);
                for (size_t i = 0; i < n; ++i)
                    values[i] = floats[i] == kFloatBits.v[0] ? kUnwritten : floats[i];
                std::copy(kFloatBits.v, kFloatBits.v + n, floats);
            } else if (getInteger64v_) {
                getInteger64v_(row.pname, reinterpret_cast<GLint64*>(values));
                n = kWide.Written(values);
            } else if (getIntegerv_) {
                getIntegerv_(row.pname, ints);
                n = kNarrow.Written(ints);
                for (size_t i = 0; i < n; ++i)
                    values[i] = ints[i] == kNarrow.v[0] ? kUnwritten : ints[i];
                std::copy(kNarrow.v, kNarrow.v + n, ints);
            }
            snapshot.Add(kState, row.pname, 0, std::vector<int64_t>(values, values + n));
            std::copy(kWide.v, kWide.v + n, values);
        }
        Drain();
        for (uint32_t cap : kCapabilities)
            snapshot.Add(kCapability, cap, 0, {isEnabled_ ? isEnabled_(cap) : -1});
        Drain();
        for (uint32_t target : kTextureTargets) {
            for (uint32_t pname : kTextureParameters)
                snapshot.Add(kTexture, pname, target, Ints(getTexParameteriv_, target, pname));
            const uint32_t face =
                target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
            for (uint32_t pname : kLevelParameters) {
                GLint v[4] = {0x5eed5eed, 0x5eed5eed, 0x5eed5eed, 0x5eed5eed};
                if (getTexLevelParameteriv_) getTexLevelParameteriv_(face, 0, pname, v);
                snapshot.Add(kTextureLevel, pname, target, FromInts(v, 4));
            }
        }
        Drain();
        for (uint32_t target : kBufferTargets) {
            int64_t size = 0, mapped = 0;
            for (uint32_t pname : kBufferParameters) {
                int64_t v[2] = {kUnwritten, kUnwritten};
                if (getBufferParameteri64v_) getBufferParameteri64v_(target, pname, v);
                if (pname == GL_BUFFER_SIZE && v[0] != kUnwritten) size = v[0];
                if (pname == GL_BUFFER_MAPPED && v[0] != kUnwritten) mapped = v[0];
                snapshot.Add(kBuffer, pname, target, Trimmed(v, 2));
            }
            std::vector<int64_t> contents;
            if (getBufferSubData_ && size > 0 && mapped == 0) {
                std::vector<uint8_t> bytes(std::min<int64_t>(size, kMaxBufferContents));
                getBufferSubData_(target, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
                contents.assign(bytes.begin(), bytes.end());
            }
            snapshot.Add(kBufferContents, 0, target, std::move(contents));
        }
        Drain();
        for (uint32_t target : {GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER}) {
            snapshot.Add(kFramebuffer, 0, target,
                         {checkFramebufferStatus_ ? checkFramebufferStatus_(target) : 0});
            for (uint32_t attachment : kAttachments)
                for (uint32_t pname : kAttachmentParameters) {
                    GLint v = 0x5eed5eed;
                    if (getAttachmentParameteriv_)
                        getAttachmentParameteriv_(target, attachment, pname, &v);
                    snapshot.Add(kAttachment, pname, attachment, FromInts(&v, 1));
                }
        }
        for (uint32_t pname : kRenderbufferParameters)
            snapshot.Add(kRenderbuffer, pname, 0,
                         Ints(getRenderbufferParameteriv_, GL_RENDERBUFFER, pname));
        Drain();
        GLint program = 0;
        if (getIntegerv_) getIntegerv_(GL_CURRENT_PROGRAM, &program);
        for (uint32_t pname : kProgramParameters) {
            GLint v = 0x5eed5eed;
            if (program != 0 && getProgramiv_) getProgramiv_(program, pname, &v);
            snapshot.Add(kProgram, pname, 0, FromInts(&v, 1));
        }
        for (uint32_t index = 0; index < 4; ++index)
            for (uint32_t pname : kAttributeParameters) {
                GLint v[4] = {0x5eed5eed, 0x5eed5eed, 0x5eed5eed, 0x5eed5eed};
                if (getVertexAttribiv_) getVertexAttribiv_(index, pname, v);
                snapshot.Add(kAttribute, pname, index, FromInts(v, 4));
            }
        Drain();
        TakeIndexed(snapshot);
        TakeUnits(snapshot);
        TakeQueries(snapshot);
        fields_ = snapshot.labels.size();
        return snapshot;
    }

    // Indexed bindings, viewports, scissors, masks and blend state, and the
    // capabilities enabled per index.
    void TakeIndexed(Snapshot& snapshot) {
        for (const auto& [pname, count] : kIndexedState)
            for (uint32_t i = 0; i < count; ++i) {
                GLint ints[4] = {0x5eed5eed, 0x5eed5eed, 0x5eed5eed, 0x5eed5eed};
                if (getIntegeri_v_) getIntegeri_v_(pname, i, ints);
                snapshot.Add(kIndexed, pname, i, FromInts(ints, 4));
                int64_t v[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
                if (getInteger64i_v_) getInteger64i_v_(pname, i, reinterpret_cast<GLint64*>(v));
                snapshot.Add(kIndexed, pname, i, Trimmed(v, 4));
            }
        for (const auto& [pname, count] : kIndexedFloatState)
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t unwritten = 0x7fbadbad;
                uint32_t bits[4] = {unwritten, unwritten, unwritten, unwritten};
                if (getFloati_v_) getFloati_v_(pname, i, reinterpret_cast<GLfloat*>(bits));
                int64_t v[4];
                for (size_t k = 0; k < 4; ++k) v[k] = bits[k] == unwritten ? kUnwritten : bits[k];
                snapshot.Add(kIndexed, pname, i, Trimmed(v, 4));
            }
        for (uint32_t cap : kIndexedCapabilities)
            for (uint32_t i = 0; i < kIndexedCapabilityCount; ++i)
                snapshot.Add(kIndexedCapability, cap, i, {isEnabledi_ ? isEnabledi_(cap, i) : -1});
        Drain();
    }

    // Each unit's texture and sampler bindings and its sampler's parameters,
    // read by making the unit active in turn; the active unit is restored.
    void TakeUnits(Snapshot& snapshot) {
        if (activeTexture_ == nullptr || getIntegerv_ == nullptr) return;
        GLint active = 0;
        getIntegerv_(GL_ACTIVE_TEXTURE, &active);
        for (uint32_t unit = 0; unit < kUnits; ++unit) {
            activeTexture_(GL_TEXTURE0 + unit);
            GLint sampler = 0;
            for (uint32_t pname : kUnitBindings) {
                GLint v = 0x5eed5eed;
                getIntegerv_(pname, &v);
                if (pname == GL_SAMPLER_BINDING && v != 0x5eed5eed) sampler = v;
                snapshot.Add(kUnitBinding, pname, unit, FromInts(&v, 1));
            }
            for (uint32_t pname : kSamplerParameters) {
                GLint v[4] = {0x5eed5eed, 0x5eed5eed, 0x5eed5eed, 0x5eed5eed};
                if (sampler != 0 && getSamplerParameteriv_)
                    getSamplerParameteriv_(static_cast<GLuint>(sampler), pname, v);
                snapshot.Add(kSampler, pname, unit, FromInts(v, 4));
            }
        }
        activeTexture_(static_cast<GLenum>(active));
        Drain();
    }

    // The active query of each target, and of each stream of the per-stream
    // targets.
    void TakeQueries(Snapshot& snapshot) {
        for (uint32_t target : kQueryTargets) {
            GLint v = 0x5eed5eed;
            if (getQueryiv_) getQueryiv_(target, GL_CURRENT_QUERY, &v);
            snapshot.Add(kQuery, target, 0, FromInts(&v, 1));
        }
        for (uint32_t target : {GL_PRIMITIVES_GENERATED, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN})
            for (uint32_t stream = 1; stream < kQueryStreams; ++stream) {
                GLint v = 0x5eed5eed;
                if (getQueryIndexediv_) getQueryIndexediv_(target, stream, GL_CURRENT_QUERY, &v);
                snapshot.Add(kQuery, target, stream, FromInts(&v, 1));
            }
        Drain();
    }

    // "" when equal, else the first field that differs, but for the state
    // the driver's rules let `call` change beside its error.
    static std::string Compare(const Snapshot& before, const Snapshot& after, const char* call) {
        const size_t n = std::min(before.labels.size(), after.labels.size());
        for (size_t i = 0; i < n; ++i) {
            if (before.values[i] == after.values[i]) continue;
            const uint64_t label = before.labels[i];
            const uint32_t group = static_cast<uint32_t>(label >> 48);
            if (group == kState && EffectBesideError(call, static_cast<uint32_t>(label))) continue;
            const uint32_t index = static_cast<uint32_t>(label >> 32) & 0xffff;
            std::string what = kGroupNames[group];
            if (group != kBufferContents && group != kFramebuffer)
                what += " " + EnumName(static_cast<uint32_t>(label));
            if (NumberedGroup(group))
                what += (group == kUnitBinding || group == kSampler ? " of unit "
                         : group == kQuery                          ? " of stream "
                                                                    : " at index ") +
                        std::to_string(index);
            else if (group != kState && group != kCapability)
                what += " of " + EnumName(index);
            auto list = [](const std::vector<int64_t>& v) {
                std::string s;
                for (size_t k = 0; k < v.size() && k < 8; ++k)
                    s += (k ? "," : "") + std::to_string(v[k]);
                return v.size() > 8 ? s + ",..." : s;
            };
            return what + " changed from {" + list(before.values[i]) + "} to {" +
                   list(after.values[i]) + "}";
        }
        return before.labels.size() == after.labels.size() ? "" : "snapshot shape changed";
    }

    // Clears the error flags the getters recorded.
    void Drain() {
        for (int i = 0; i < 16 && getError_ && getError_() != GL_NO_ERROR; ++i) {
        }
    }

  private:
    static std::vector<int64_t> FromInts(const GLint* v, size_t n) {
        int64_t wide[4];
        for (size_t i = 0; i < n; ++i) wide[i] = v[i] == 0x5eed5eed ? kUnwritten : v[i];
        return Trimmed(wide, n);
    }
    static std::vector<int64_t> Ints(void (*get)(GLenum, GLenum, GLint*), uint32_t a, uint32_t b) {
        GLint v[4] = {0x5eed5eed, 0x5eed5eed, 0x5eed5eed, 0x5eed5eed};
        if (get) get(a, b, v);
        return FromInts(v, 4);
    }

    void (*getInteger64v_)(GLenum, GLint64*) = nullptr;
    void (*getIntegerv_)(GLenum, GLint*) = nullptr;
    void (*getFloatv_)(GLenum, GLfloat*) = nullptr;
    void (*getTexParameteriv_)(GLenum, GLenum, GLint*) = nullptr;
    void (*getTexLevelParameteriv_)(GLenum, GLint, GLenum, GLint*) = nullptr;
    void (*getBufferParameteri64v_)(GLenum, GLenum, GLint64*) = nullptr;
    void (*getBufferSubData_)(GLenum, GLintptr, GLsizeiptr, void*) = nullptr;
    GLenum (*checkFramebufferStatus_)(GLenum) = nullptr;
    void (*getAttachmentParameteriv_)(GLenum, GLenum, GLenum, GLint*) = nullptr;
    void (*getRenderbufferParameteriv_)(GLenum, GLenum, GLint*) = nullptr;
    void (*getProgramiv_)(GLuint, GLenum, GLint*) = nullptr;
    void (*getVertexAttribiv_)(GLuint, GLenum, GLint*) = nullptr;
    GLenum (*getError_)() = nullptr;
    GLboolean (*isEnabled_)(GLenum) = nullptr;
    void (*getIntegeri_v_)(GLenum, GLuint, GLint*) = nullptr;
    void (*getInteger64i_v_)(GLenum, GLuint, GLint64*) = nullptr;
    void (*getFloati_v_)(GLenum, GLuint, GLfloat*) = nullptr;
    GLboolean (*isEnabledi_)(GLenum, GLuint) = nullptr;
    void (*activeTexture_)(GLenum) = nullptr;
    void (*getSamplerParameteriv_)(GLuint, GLenum, GLint*) = nullptr;
    void (*getQueryiv_)(GLenum, GLenum, GLint*) = nullptr;
    void (*getQueryIndexediv_)(GLenum, GLuint, GLenum, GLint*) = nullptr;
    size_t fields_ = 0;  // the last snapshot's field count, reserved for the next
};

// ---------------------------------------------------------------- a run

constexpr size_t kMaxCalls = 200;
// A call whose sizes multiply past this many units (pixels, vertices,
// work groups) is left out: it is slow on the simulated GPU, not wrong.
// At about 24 us a vertex in the sanitizer build the largest draw allowed
// takes some 3 s, well inside a run's 10 s an input on a loaded machine.
constexpr uint64_t kMaxUnits = 1u << 17;

void HarmlessCallback(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*) {}

struct PointerPlan {
    int source = 0;  // 0 null, 1 buffer, 2 integer, 3 array of strings
    size_t stated = 0;
    std::vector<uint8_t> contents;
    std::vector<std::vector<uint8_t>> strings;
};

struct Arg {
    char kind;
    uint64_t bits = 0;
    PointerPlan pointer;
};

class Run {
  public:
    explicit Run(Reader& in) : in_(in) {}

    std::string Execute(ContextKind kind) {
        Loader& shared = SharedLoader();
        if (!shared.ok) return "no screen: " + shared.loader.Error();
        std::vector<uint32_t> attributes;
        int api = 0;
        if (kind == ContextKind::kCore) {
            api = 3;
            attributes = {0, 3, 1, 3};
        } else if (kind == ContextKind::kEs) {
            api = 2;
            attributes = {0, 3, 1, 0};
        }
        unsigned error = 0;
        ContextWrapper* context = shared.loader.Dri2()->createContextAttribs(
            shared.screen, api, shared.configs[0], nullptr,
            static_cast<unsigned>(attributes.size() / 2), attributes.data(), &error, nullptr);
        if (context == nullptr) return "no context (" + std::to_string(error) + ")";
        std::string fault;
        if (shared.loader.Core()->bindContext(context, shared.drawable, shared.drawable) != 1) {
            fault = "context does not bind";
        } else {
            snapshotter_.Bind();
            getError_ = Gl<GLenum()>("glGetError");
            fault = Calls_();
            // A context between glBegin and glEnd cannot be let go: the
            // primitive is ended first, as an application must, or the
            // context stays current (and alive) into the next input.
            if (shared.loader.Core()->unbindContext(context) != 1) {
                if (auto* end = Gl<void()>("glEnd")) end();
                if (shared.loader.Core()->unbindContext(context) != 1 && fault.empty())
                    fault = "the context cannot be unbound after its calls";
            }
        }
        shared.loader.Core()->destroyContext(context);
        memory_.Reset();
        return fault;
    }

  private:
    int64_t Integer(char kind) {
        const uint8_t selector = in_.Byte();
        switch (selector % 8) {
            case 0:
                return kEnumRows[in_.U16() % std::size(kEnumRows)].value;
            case 1:
                return static_cast<int8_t>(in_.Byte());
            case 2:
                return kEdgeValues[in_.Byte() % std::size(kEdgeValues)];
            case 3: {
                const uint8_t index = in_.Byte();
                if (index < names_.size()) return names_[index];
                return 4000 + index;  // a name no call made
            }
            case 4: {
                const uint32_t v = in_.U32();
                return kind == 'l' ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
            }
            case 5:
                return static_cast<int64_t>(in_.U64());
            case 6:
                return -static_cast<int64_t>(in_.Byte()) - 1;
            default: {
                const uint8_t v = in_.Byte();
                return kConstantLimits[(v >> 2) % std::size(kConstantLimits)] + (v & 3) - 1;
            }
        }
    }

    double Float() {
        const uint8_t selector = in_.Byte();
        switch (selector % 4) {
            case 0:
                return static_cast<int8_t>(in_.Byte());
            case 1: {
                const uint32_t bits = in_.U32();
                float f;
                std::memcpy(&f, &bits, 4);
                return f;
            }
            case 2:
                return kSpecialFloats[in_.Byte() % std::size(kSpecialFloats)];
            default: {
                const uint64_t bits = in_.U64();
                double d;
                std::memcpy(&d, &bits, 8);
                return d;
            }
        }
    }

    std::vector<uint8_t> Contents(size_t stated) {
        const uint8_t fill = in_.Byte();
        std::vector<uint8_t> bytes;
        switch (fill % 4) {
            case 1:
                bytes = in_.Bytes(in_.U16());
                break;
            case 2: {
                const uint32_t word = in_.U32();
                bytes.resize(std::min<size_t>(stated, 1 << 16));
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = word >> (8 * (i % 4));
                break;
            }
            case 3:
                bytes.resize(std::min<size_t>(stated, 1 << 16));
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
                break;
            default:
                break;
        }
        return bytes;
    }

    PointerPlan Pointer() {
        PointerPlan plan;
        const uint8_t selector = in_.Byte();
        plan.source = selector % 4;
        switch (plan.source) {
            case 1:
                plan.stated = in_.U16();
                plan.contents = Contents(plan.stated);
                break;
            case 2:
                plan.stated = static_cast<size_t>(Integer('l'));
                break;
            case 3: {
                const uint8_t count = in_.Byte() % 9;
                for (uint8_t i = 0; i < count; ++i) {
                    const size_t stated = in_.U16();
                    std::vector<uint8_t> text = Contents(stated);
                    text.resize(std::max(stated, text.size()));
                    plan.strings.push_back(std::move(text));
                }
                break;
            }
            default:
                break;
        }
        return plan;
    }

    // The pointer value a specification stands for; null when the buffers
    // are used up.
    uint64_t Materialise(Arg& arg, int64_t linkedBytes, bool linked,
                         std::vector<ClientBuffer*>* checked) {
        PointerPlan& plan = arg.pointer;
        switch (plan.source) {
            case 1: {
                const bool readOnly = arg.kind == 'c';
                size_t size = plan.stated;
                if (linked) size = linkedBytes < 0 ? 0 : static_cast<size_t>(linkedBytes);
                if (!linked && !readOnly) size = std::max<size_t>(size, kPage);
                if (size > kOpenRegionBytes / 4) return 0;
                ClientBuffer* buffer = memory_.Make(size, plan.contents, linked, readOnly);
                if (buffer == nullptr) return 0;
                checked->push_back(buffer);
                return reinterpret_cast<uint64_t>(buffer->data);
            }
            case 2:
                return plan.stated;
            case 3: {
                std::vector<uint8_t> table(plan.strings.size() * sizeof(void*));
                for (size_t i = 0; i < plan.strings.size(); ++i) {
                    std::vector<uint8_t> text = plan.strings[i];
                    text.push_back(0);  // strings are terminated unless a length says otherwise
                    ClientBuffer* buffer = memory_.Make(text.size(), text, true, true);
                    if (buffer == nullptr) return 0;
                    checked->push_back(buffer);
                    std::memcpy(&table[i * sizeof(void*)], &buffer->data, sizeof(void*));
                }
                ClientBuffer* buffer = memory_.Make(table.size(), table, true, true);
                if (buffer == nullptr) return 0;
                checked->push_back(buffer);
                return reinterpret_cast<uint64_t>(buffer->data);
            }
            default:
                return 0;
        }
    }

    static bool Oversized(const CallInfo& call, const std::vector<Arg>& args) {
        uint64_t units = 1;
        const bool dispatch = std::strncmp(call.name, "glDispatchCompute", 17) == 0;
        for (const Arg& arg : args) {
            if (arg.kind != 's' && !(dispatch && arg.kind == 'n')) continue;
            const int64_t v =
                arg.kind == 's' ? static_cast<int32_t>(arg.bits) : static_cast<uint32_t>(arg.bits);
            if (v <= 0) continue;
            units *= static_cast<uint64_t>(v);
            if (units > kMaxUnits) return true;
        }
        return false;
    }

    std::string Calls_() {
        const std::vector<CallInfo>& calls = Calls();
        for (size_t n = 0; n < kMaxCalls && !in_.Done(); ++n) {
            const size_t index = in_.U16() % calls.size();
            const CallInfo& call = calls[index];
            const size_t arity = std::strlen(call.kinds);
            std::vector<Arg> args(arity);
            for (size_t i = 0; i < arity; ++i) {
                Arg& arg = args[i];
                arg.kind = call.kinds[i];
                switch (arg.kind) {
                    case 'f': {
                        const float f = static_cast<float>(Float());
                        uint32_t bits;
                        std::memcpy(&bits, &f, 4);
                        arg.bits = bits;
                        break;
                    }
                    case 'd': {
                        const double d = Float();
                        std::memcpy(&arg.bits, &d, 8);
                        break;
                    }
                    case 'c':
                    case 'w':
                        arg.pointer = Pointer();
                        break;
                    case 'y': {
                        const uint8_t selector = in_.Byte() % 3;
                        const uint8_t index = in_.Byte();
                        if (selector == 1)
                            arg.bits = index < syncs_.size() ? syncs_[index] : 0;
                        else if (selector == 2)
                            arg.bits = 0x1000 + index * 8;  // a sync no call made
                        break;
                    }
                    case 'x':
                        arg.bits =
                            in_.Byte() % 2 ? reinterpret_cast<uint64_t>(&HarmlessCallback) : 0;
                        break;
                    default: {
                        const int64_t v = Integer(arg.kind);
                        arg.bits =
                            arg.kind == 'l' ? static_cast<uint64_t>(v) : static_cast<uint32_t>(v);
                        break;
                    }
                }
            }
            void* entry = CurrentEntry(call.name);
            if (entry == nullptr || Oversized(call, args)) continue;
            KeepLengthsWithinStrings(call, args);

            std::vector<ClientBuffer*> checked;
            std::vector<Value> values;
            bool skip = false;
            for (size_t i = 0; i < arity; ++i) {
                Arg& arg = args[i];
                if (arg.kind == 'c' || arg.kind == 'w') {
                    // Null and integer addresses go only where GL gives them a
                    // meaning; elsewhere the call gets a buffer of zeros.
                    PointerPlan& plan = arg.pointer;
                    // An array of strings goes only where the call takes one.
                    if ((call.nulls[i] == '-' && plan.source == 0) ||
                        (plan.source == 2 && !OffsetTargetBound(call.nulls[i])) ||
                        (plan.source == 3 && call.units[i] != '*')) {
                        plan.source = 1;
                        plan.stated = 0;
                    }
                    if (call.units[i] == '*') {
                        // An array of strings: GL reads as many as the count says.
                        const int32_t count =
                            static_cast<int32_t>(args[LinkIndex(call.links[i])].bits);
                        if (count > 0 && (plan.source != 3 ||
                                          static_cast<size_t>(count) > plan.strings.size())) {
                            skip = true;
                            break;
                        }
                        arg.bits = Materialise(arg, 0, false, &checked);
                        if (arg.bits == 0 && plan.source == 3) {
                            skip = true;
                            break;
                        }
                        values.push_back({'i', arg.bits});
                        continue;
                    }
                    const char link = call.links[i];
                    const bool linked = link != '-';
                    int64_t bytes = 0;
                    if (linked) {
                        const Arg& sizeArg = args[LinkIndex(link)];
                        const int64_t count = sizeArg.kind == 'l'
                                                  ? static_cast<int64_t>(sizeArg.bits)
                                                  : static_cast<int32_t>(sizeArg.bits);
                        // A stated size past what the harness gives: the call is left out.
                        if (count > static_cast<int64_t>(kMaxGuardedBytes)) {
                            skip = true;
                            break;
                        }
                        bytes = count * (call.units[i] - '0');
                    }
                    arg.bits = Materialise(arg, bytes, linked, &checked);
                    // The client memory is used up: the call is left out, not
                    // given a null it did not ask for.
                    if (arg.bits == 0 && plan.source == 1) {
                        skip = true;
                        break;
                    }
                }
                const char cls = call.signature[i];
                values.push_back({cls == 'f' ? 'f' : cls == 'd' ? 'd' : 'i', arg.bits});
            }

            if (skip || WildPixelStore(call, args) || OversizedMultiDraw(call, args) ||
                OversizedIndirectDraw(call, args) || OversizedIndirectDispatch(call, args))
                continue;
            // PELO7_GL_CALL_TRACE=1 prints each call as it is made.
            static const bool trace = std::getenv("PELO7_GL_CALL_TRACE") != nullptr;
            if (trace) {
                std::string line = call.name;
                for (const Value& value : values)
                    line += " " + std::to_string(static_cast<int64_t>(value.bits));
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            const bool outside = snapshotter_.Outside();
            const Snapshot before = outside ? snapshotter_.Take() : Snapshot();
            const uint64_t result = Invoke(reinterpret_cast<Entry>(entry), values);
            const std::string where = "call " + std::to_string(n) + " " + call.name + ": ";
            for (ClientBuffer* buffer : checked) {
                const std::string fault = ClientMemory::Check(*buffer);
                if (!fault.empty()) return where + fault;
            }
            const GLenum error = outside && getError_ ? getError_() : GL_NO_ERROR;
            // A display list runs its commands one by one: one that records an
            // error does not undo the others, so a list call is not compared.
            const bool runsList = std::strncmp(call.name, "glCallList", 10) == 0;
            if (error != GL_NO_ERROR && error != GL_OUT_OF_MEMORY && error != GL_CONTEXT_LOST &&
                !runsList && snapshotter_.Outside()) {
                snapshotter_.Drain();
                const Snapshot after = snapshotter_.Take();
                const std::string fault = Snapshotter::Compare(before, after, call.name);
                if (!fault.empty()) return where + "recorded " + EnumName(error) + " and " + fault;
            }
            if (outside) snapshotter_.Drain();
            if (g_observer != nullptr) g_observer(index, error);
            Record(call, args, result);
        }
        return "";
    }

    static size_t LinkIndex(char link) {
        return static_cast<size_t>(link <= '9' ? link - '0' : link - 'a' + 10);
    }

    // A pixel-store value past 256 with no pixel buffer bound to its target
    // (unpack or pack) makes the next
    // client image lie far outside the client's memory, which GL reads as
    // the application says: such a value is set only while a pixel buffer
    // is bound, where the driver must check the image against the buffer.
    // Whether a buffer is bound to the target a pointer marked so may be an
    // offset into (u pixel unpack, p pixel pack, e element array, a array
    // buffer): without one GL reads an integer address as client memory.
    bool OffsetTargetBound(char mark) const {
        const char* const marks = "upea";
        const GLenum bindings[] = {GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER_BINDING,
                                   GL_ELEMENT_ARRAY_BUFFER_BINDING, GL_ARRAY_BUFFER_BINDING};
        const char* at = std::strchr(marks, mark);
        auto getIntegerv = Gl<void(GLenum, GLint*)>("glGetIntegerv");
        if (mark == '\0' || at == nullptr || getIntegerv == nullptr) return false;
        GLint bound = 0;
        getIntegerv(bindings[at - marks], &bound);
        return bound != 0;
    }

    // A multi-draw the harness leaves out: one whose count array sums past
    // the unit bound, as slow on the simulated GPU as one draw of that count
    // (Oversized), not wrong (the counts are read as the call reads them,
    // zeros past the contents); and one of elements with no element array
    // buffer bound, whose index pointers are then client addresses, which
    // the harness does not make (its zeros are null pointers, which GL
    // reads as told).
    bool OversizedMultiDraw(const CallInfo& call, const std::vector<Arg>& args) const {
        if (std::strncmp(call.name, "glMultiDraw", 11) != 0 || std::strstr(call.name, "Indirect"))
            return false;
        const bool arrays = std::strncmp(call.name, "glMultiDrawArrays", 17) == 0;
        if (!arrays && !OffsetTargetBound('e')) return true;
        const size_t countAt = arrays ? 2 : 1, drawsAt = arrays ? 3 : 4;
        if (args.size() <= drawsAt || args[countAt].pointer.source != 1) return false;
        const std::vector<uint8_t>& contents = args[countAt].pointer.contents;
        const int32_t draws = static_cast<int32_t>(args[drawsAt].bits);
        uint64_t units = 0;
        for (int32_t i = 0; i < draws && (static_cast<size_t>(i) + 1) * 4 <= contents.size(); ++i) {
            int32_t count;
            std::memcpy(&count, contents.data() + 4 * i, 4);
            if (count > 0) units += static_cast<uint64_t>(count);
            if (units > kMaxUnits) return true;
        }
        return false;
    }

    // An indirect draw from client memory the harness leaves out: one whose
    // commands ask for more than the unit bound (each command's count times
    // its instances, at least one unit a command), or lie past the open
    // region. The commands are read where the call reads them: the buffer's
    // contents, then its canary (0xa5a5a5a5 is a count of 2.8 billion
    // vertices), then zeros. With an indirect buffer bound the pointer is
    // a client address taken as an offset into it, which fails the call.
    // The binding is asked outside glBegin and glEnd only, and an error the
    // question records (a context without the binding) is cleared.
    bool OversizedIndirectDraw(const CallInfo& call, const std::vector<Arg>& args) {
        const bool arrays = std::strcmp(call.name, "glDrawArraysIndirect") == 0 ||
                            std::strcmp(call.name, "glMultiDrawArraysIndirect") == 0;
        const bool elements = std::strcmp(call.name, "glDrawElementsIndirect") == 0 ||
                              std::strcmp(call.name, "glMultiDrawElementsIndirect") == 0;
        if (!arrays && !elements) return false;
        const size_t at = arrays ? 1 : 2;
        if (args.size() <= at || args[at].pointer.source != 1) return false;
        auto getIntegerv = Gl<void(GLenum, GLint*)>("glGetIntegerv");
        GLint bound = 0;
        if (getIntegerv != nullptr && snapshotter_.Outside()) {
            getIntegerv(GL_DRAW_INDIRECT_BUFFER_BINDING, &bound);
            snapshotter_.Drain();
        }
        if (bound != 0) return false;
        const bool multi = std::strncmp(call.name, "glMulti", 7) == 0;
        const int32_t draws = multi ? static_cast<int32_t>(args[at + 1].bits) : 1;
        if (draws <= 0) return false;
        const uint64_t size = arrays ? 16 : 20;
        const int32_t stride = multi ? static_cast<int32_t>(args[at + 2].bits) : 0;
        // A negative stride fails the call.
        if (stride < 0) return false;
        const uint64_t step = stride != 0 ? static_cast<uint64_t>(stride) : size;
        const uint64_t address = args[at].bits;
        if (!memory_.InOpenRegion(address, (static_cast<uint64_t>(draws) - 1) * step + size))
            return true;
        uint64_t units = 0;
        for (int32_t i = 0; i < draws; ++i) {
            uint32_t command[2];  // count, instance count
            std::memcpy(command, reinterpret_cast<const uint8_t*>(address) + i * step,
                        sizeof command);
            units += std::max<uint64_t>(uint64_t{command[0]} * std::max(command[1], 1u), 1);
            if (units > kMaxUnits) return true;
        }
        return false;
    }

    // An indirect dispatch the harness leaves out: one whose group counts,
    // read through GL from the bound dispatch-indirect buffer at the call's
    // offset, multiply past the unit bound (zero counts as one, as for
    // glDispatchCompute). Where GL cannot give the counts (no buffer bound,
    // the offset past its end or not a multiple of four, the buffer mapped,
    // a GL ES 3.0 context, which has no dispatch)
    // it fails the dispatch too, so the call is made; between glBegin and
    // glEnd nothing is asked and GL fails the call there. The read's errors
    // are cleared before the call.
    bool OversizedIndirectDispatch(const CallInfo& call, const std::vector<Arg>& args) {
        if (std::strcmp(call.name, "glDispatchComputeIndirect") != 0 || args.empty()) return false;
        const int64_t offset = static_cast<int64_t>(args[0].bits);
        auto getBufferSubData =
            Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData");
        if (offset < 0 || offset % 4 != 0 || getBufferSubData == nullptr ||
            !snapshotter_.Outside())
            return false;
        snapshotter_.Drain();
        uint32_t groups[3] = {0, 0, 0};
        getBufferSubData(GL_DISPATCH_INDIRECT_BUFFER, static_cast<GLintptr>(offset),
                         sizeof groups, groups);
        const bool read = getError_ == nullptr || getError_() == GL_NO_ERROR;
        snapshotter_.Drain();
        if (!read) return false;
        uint64_t units = 1;
        for (uint32_t count : groups) {
            units *= std::max(count, 1u);
            if (units > kMaxUnits) return true;
        }
        return false;
    }

    bool WildPixelStore(const CallInfo& call, const std::vector<Arg>& args) const {
        if (std::strncmp(call.name, "glPixelStore", 12) != 0 || args.size() != 2) return false;
        const double value =
            args[1].kind == 'f' ? BitsToFloat(args[1].bits) : static_cast<int32_t>(args[1].bits);
        if (value <= 256) return false;
        auto getIntegerv = Gl<void(GLenum, GLint*)>("glGetIntegerv");
        GLint unpack = 0, pack = 0;
        if (getIntegerv != nullptr) {
            getIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
            getIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
        }
        const bool unpacks =
            EnumName(static_cast<uint32_t>(args[0].bits)).rfind("GL_UNPACK", 0) == 0;
        return (unpacks ? unpack : pack) == 0;
    }
    static double BitsToFloat(uint64_t bits) {
        float f;
        const uint32_t low = static_cast<uint32_t>(bits);
        std::memcpy(&f, &low, 4);
        return f;
    }

    // A shader source's lengths are the application's promise of how much
    // of each string to read: one past its string is not the driver's fault,
    // so each is cut to its string's size (negative ones mean "terminated").
    static void KeepLengthsWithinStrings(const CallInfo& call, std::vector<Arg>& args) {
        if (std::strncmp(call.name, "glShaderSource", 14) != 0 || args.size() != 4) return;
        const PointerPlan& strings = args[2].pointer;
        std::vector<uint8_t>& bytes = args[3].pointer.contents;
        if (strings.source != 3 || args[3].pointer.source != 1) return;
        bytes.resize((bytes.size() + 3) & ~size_t{3});  // a partial length is read whole
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            int32_t length;
            std::memcpy(&length, &bytes[i], 4);
            const size_t at = i / 4;
            const int32_t size =
                at < strings.strings.size() ? static_cast<int32_t>(strings.strings[at].size()) : 0;
            if (length > size) std::memcpy(&bytes[i], &size, 4);
        }
    }

    // Keeps the names and syncs a call made for later calls.
    void Record(const CallInfo& call, const std::vector<Arg>& args, uint64_t result) {
        const bool makes =
            std::strncmp(call.name, "glGen", 5) == 0 || std::strncmp(call.name, "glCreate", 8) == 0;
        if (call.returns == 'n' && makes && static_cast<uint32_t>(result) != 0)
            names_.push_back(static_cast<uint32_t>(result));
        if (call.returns == 'y' && result != 0) syncs_.push_back(result);
        if (!makes) return;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].kind != 'w' || call.links[i] == '-' || args[i].bits == 0) continue;
            const Arg& count = args[LinkIndex(call.links[i])];
            const int32_t n = static_cast<int32_t>(count.bits);
            const auto* out = reinterpret_cast<const uint32_t*>(args[i].bits);
            for (int32_t k = 0; k < n && k < 16 && names_.size() < 255; ++k)
                if (out[k] != 0) names_.push_back(out[k]);
        }
    }

    Reader& in_;
    ClientMemory memory_;
    Snapshotter snapshotter_;
    GLenum (*getError_)() = nullptr;
    std::vector<uint32_t> names_;
    std::vector<uint64_t> syncs_;
};

}  // namespace

const std::vector<CallInfo>& Calls() {
    static const std::vector<CallInfo> calls = [] {
        std::vector<CallInfo> list;
        for (size_t i = 0; i < std::size(kCallRows); ++i)
            list.push_back({kCallRows[i].name, kSlotRows[i].signature, kCallRows[i].kinds,
                            kCallRows[i].links, kCallRows[i].units, kCallRows[i].returns,
                            kCallRows[i].nulls});
        return list;
    }();
    return calls;
}

int CallIndex(std::string_view name) {
    const std::vector<CallInfo>& calls = Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (name == calls[i].name) return static_cast<int>(i);
    return -1;
}

const std::vector<uint32_t>& Enums() {
    static const std::vector<uint32_t> enums = [] {
        std::vector<uint32_t> list;
        for (const EnumRow& row : kEnumRows) list.push_back(row.value);
        return list;
    }();
    return enums;
}

int EnumIndex(std::string_view name) {
    for (const EnumRow& row : kEnumNames) {
        if (name != row.name) continue;
        const auto* at = std::lower_bound(std::begin(kEnumRows), std::end(kEnumRows), row.value,
                                          [](const EnumRow& r, uint32_t v) { return r.value < v; });
        return static_cast<int>(at - std::begin(kEnumRows));
    }
    return -1;
}

void SetCallObserver(void (*observer)(size_t, uint32_t)) {
    g_observer = observer;
}

void PlantEntry(std::string_view name, void (*entry)()) {
    if (entry == nullptr)
        PlantedEntries().erase(std::string(name));
    else
        PlantedEntries()[std::string(name)] = entry;
}

void* CurrentEntry(const char* name) {
    const auto& planted = PlantedEntries();
    if (!planted.empty()) {
        const auto it = planted.find(name);
        if (it != planted.end()) return reinterpret_cast<void*>(it->second);
    }
    return TestLoader::CurrentEntry(name);
}

std::string RunInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const ContextKind kind = static_cast<ContextKind>(in.Byte() % 3);
    Run run(in);
    return run.Execute(kind);
}

}  // namespace gl_calls
