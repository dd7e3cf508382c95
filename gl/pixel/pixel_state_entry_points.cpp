#include "gl/pixel/pixel_state_entry_points.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/draw_texture.h"
#include "gl/pixel/pixel_commands.h"
#include "gl/state/pixel_buffer_source.h"
#include "gl/state/state_entry.h"

namespace {

constexpr double kEpsilon = 1.1920928955078125e-07;  // 2^-23

#ifndef GL_UNPACK_COMPRESSED_BLOCK_WIDTH
#define GL_UNPACK_COMPRESSED_BLOCK_WIDTH 0x9127
#define GL_UNPACK_COMPRESSED_BLOCK_HEIGHT 0x9128
#define GL_UNPACK_COMPRESSED_BLOCK_DEPTH 0x9129
#define GL_UNPACK_COMPRESSED_BLOCK_SIZE 0x912A
#define GL_PACK_COMPRESSED_BLOCK_WIDTH 0x912B
#define GL_PACK_COMPRESSED_BLOCK_HEIGHT 0x912C
#define GL_PACK_COMPRESSED_BLOCK_DEPTH 0x912D
#define GL_PACK_COMPRESSED_BLOCK_SIZE 0x912E
#endif

// The store record a pname addresses, null for an unknown pname; *field is
// the pname's position in the unpack order (swap, lsb, row length, skip
// rows, skip pixels, alignment, skip images, image height, block width,
// height, depth, size).
PixelStoreState* StoreOf(PixelContext& pixel, GLenum pname, int* field) {
    struct Range {
        GLenum first, last;
        bool pack;
        int field;
    };
    static constexpr Range kRanges[] = {
        {GL_UNPACK_SWAP_BYTES, GL_UNPACK_ALIGNMENT, false, 0},
        {GL_PACK_SWAP_BYTES, GL_PACK_ALIGNMENT, true, 0},
        {GL_UNPACK_SKIP_IMAGES, GL_UNPACK_IMAGE_HEIGHT, false, 6},
        {GL_PACK_SKIP_IMAGES, GL_PACK_IMAGE_HEIGHT, true, 6},
        {GL_UNPACK_COMPRESSED_BLOCK_WIDTH, GL_UNPACK_COMPRESSED_BLOCK_SIZE, false, 8},
        {GL_PACK_COMPRESSED_BLOCK_WIDTH, GL_PACK_COMPRESSED_BLOCK_SIZE, true, 8},
    };
    for (const Range& r : kRanges) {
        if (pname < r.first || pname > r.last) continue;
        *field = r.field + static_cast<int>(pname - r.first);
        return r.pack ? &pixel.pack : &pixel.unpack;
    }
    return nullptr;
}

bool IsFlagField(int field) {
    return field <= 1;
}

void SetStoreField(PixelStoreState* s, int field, GLint param) {
    switch (field) {
        case 0:
            s->swapBytes = param != 0;
            return;
        case 1:
            s->lsbFirst = param != 0;
            return;
        case 2:
            s->rowLength = param;
            return;
        case 3:
            s->skipRows = param;
            return;
        case 4:
            s->skipPixels = param;
            return;
        case 5:
            s->alignment = param;
            return;
        case 6:
            s->skipImages = param;
            return;
        case 7:
            s->imageHeight = param;
            return;
        case 8:
            s->compressedBlockWidth = param;
            break;
        case 9:
            s->compressedBlockHeight = param;
            break;
        case 10:
            s->compressedBlockDepth = param;
            break;
        default:
            s->compressedBlockSize = param;
            break;
    }
    const uint8_t widthUnusable = s->compressedBlockWidth == 0 || s->compressedBlockSize == 0;
    const uint8_t heightUnusable = s->compressedBlockHeight == 0;
    switch (field) {
        case 8:
        case 11:
            s->blockWidthUnusable = s->blockWidthUnusableCopy = widthUnusable;
            break;
        case 9:
            s->blockHeightUnusable = s->blockHeightUnusableCopy = heightUnusable;
            break;
        default:
            s->blockDepthUnusable = s->compressedBlockDepth == 0;
            break;
    }
}

void UpdateColorScaleBiasFlag(PixelTransferState& t) {
    double d = 0.0;
    for (int i = 0; i < 4; ++i) {
        d += std::fabs(t.colorScale[i] - 1.0f);
        d += std::fabs(t.colorBias[i]);
    }
    if (std::fabs(d) <= kEpsilon)
        t.transferFlags &= ~kTransferColorScaleBias;
    else
        t.transferFlags |= kTransferColorScaleBias;
}

void UpdateDepthScaleBiasFlag(PixelTransferState& t) {
    const double d = std::fabs(t.depthScale[0] - 1.0f) + std::fabs(t.depthBias[0]);
    if (std::fabs(d) <= kEpsilon)
        t.transferFlags &= ~kTransferDepthScaleBias;
    else
        t.transferFlags |= kTransferDepthScaleBias;
}

bool IsPowerOfTwo(GLsizei v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// The error of a map enum and size, in the order the maps check them.
GLenum PixelMapError(GLenum map, GLsizei size) {
    if (size > kMaxPixelMapSize) return GL_INVALID_VALUE;
    if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) return GL_INVALID_ENUM;
    const bool colorMap = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I) >= kMapRToR;
    if (colorMap ? size < 0 : !IsPowerOfTwo(size)) return GL_INVALID_VALUE;
    return GL_NO_ERROR;
}

// The common body of the three glPixelMap forms: `convert` turns element i
// into the 32-bit entry of an integer or float map.
template <class T, class Convert>
void SetPixelMapFrom(GLenum map, GLsizei mapsize, const T* values, Convert convert) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    const void* data = values;
    const uint64_t need = mapsize > 0 ? static_cast<uint64_t>(mapsize) * sizeof(T) : 0;
    const GLenum error =
        ResolvePixelBufferSource(context, kPixelUnpackBufferIndex, need, sizeof(T), &data);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    // A map of entries but no data to fill it from changes nothing; the
    // size and map errors come first.
    if (data == nullptr && mapsize > 0) {
        const GLenum mapError = PixelMapError(map, mapsize);
        RecordGLError(context, mapError != GL_NO_ERROR ? mapError : GL_INVALID_VALUE);
        return;
    }
    bool integer = false;
    PixelMap* record = AllocatePixelMap(context, map, mapsize, &integer);
    if (record == nullptr) return;
    const T* in = static_cast<const T*>(data);
    for (GLsizei i = 0; i < mapsize; ++i) record->entries[i] = convert(in[i], integer);
}

uint32_t FloatBits(float f) {
    uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace

int32_t RoundPixelParameter(float value) {
    const double v = value;
    const double r = v < 0.0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

PixelMap* AllocatePixelMap(GLContext* context, GLenum map, GLsizei size, bool* integerMap) {
    const GLenum error = PixelMapError(map, size);
    if (error != GL_NO_ERROR) {
        RecordGLError(context, error);
        return nullptr;
    }
    const int index = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
    *integerMap = index == kMapIToI || index == kMapSToS;
    PixelMap& record = context->pixelStore.maps[index];
    std::free(record.entries);
    record.entries = nullptr;
    record.size = 0;
    if (size > 0) {
        record.entries = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(size) * 4));
        if (record.entries == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    record.size = size;
    return &record;
}

void InitPixelState(GLContext* context) {
    if (!InitPixelState(&context->pixelStore, context->limits.maxTextureSize))
        RecordGLError(context, GL_OUT_OF_MEMORY);
    context->pixelStore.compressionHint = &context->glState.hints[kHintTextureCompression];
}

void ReleasePixelState(GLContext* context) {
    ReleaseDrawTexArrays(context);
    ReleasePixelState(&context->pixelStore);
}

namespace gl {

void glPixelStorei(GLenum pname, GLint param) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    int field = 0;
    PixelStoreState* store = StoreOf(context->pixelStore, pname, &field);
    if (store == nullptr) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const bool bad = field == 5 ? param != 1 && param != 2 && param != 4 && param != 8
                                : !IsFlagField(field) && param < 0;
    if (bad) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    SetStoreField(store, field, param);
}

void glPixelStoref(GLenum pname, GLfloat param) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    int field = 0;
    if (StoreOf(context->pixelStore, pname, &field) == nullptr) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // A NaN counts as true.
    glPixelStorei(pname, IsFlagField(field) ? !(param == 0.0f) : RoundPixelParameter(param));
}

void glPixelTransferf(GLenum pname, GLfloat param) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    PixelTransferState& t = context->pixelStore.transfer;
    switch (pname) {
        case GL_MAP_COLOR:
        case GL_MAP_STENCIL:
            glPixelTransferi(pname, !(param == 0.0f));
            return;
        case GL_INDEX_SHIFT:
        case GL_INDEX_OFFSET:
            glPixelTransferi(pname, RoundPixelParameter(param));
            return;
        case GL_RED_SCALE:
            t.colorScale[0] = param;
            break;
        case GL_GREEN_SCALE:
            t.colorScale[1] = param;
            break;
        case GL_BLUE_SCALE:
            t.colorScale[2] = param;
            break;
        case GL_ALPHA_SCALE:
            t.colorScale[3] = param;
            break;
        case GL_RED_BIAS:
            t.colorBias[0] = param;
            break;
        case GL_GREEN_BIAS:
            t.colorBias[1] = param;
            break;
        case GL_BLUE_BIAS:
            t.colorBias[2] = param;
            break;
        case GL_ALPHA_BIAS:
            t.colorBias[3] = param;
            break;
        case GL_DEPTH_SCALE:
        case GL_DEPTH_BIAS: {
            float* v = pname == GL_DEPTH_SCALE ? t.depthScale : t.depthBias;
            for (int i = 0; i < 4; ++i) v[i] = param;
            UpdateDepthScaleBiasFlag(t);
            return;
        }
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    UpdateColorScaleBiasFlag(t);
}

void glPixelTransferi(GLenum pname, GLint param) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    PixelTransferState& t = context->pixelStore.transfer;
    const auto set = [&t](uint32_t bit, bool on) {
        t.transferFlags = on ? t.transferFlags | bit : t.transferFlags & ~bit;
    };
    switch (pname) {
        case GL_MAP_COLOR:
            set(kTransferMapColor, param != 0);
            return;
        case GL_MAP_STENCIL:
            set(kTransferMapStencil, param != 0);
            return;
        case GL_INDEX_SHIFT:
        case GL_INDEX_OFFSET:
            (pname == GL_INDEX_SHIFT ? t.indexShift : t.indexOffset) = param;
            set(kTransferIndexShiftOffset, t.indexShift != 0 || t.indexOffset != 0);
            return;
        default:
            glPixelTransferf(pname, static_cast<GLfloat>(param));
            return;
    }
}

void glPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
    SetPixelMapFrom(map, mapsize, values, [](GLfloat v, bool integer) {
        return integer ? static_cast<uint32_t>(RoundPixelParameter(v)) : FloatBits(v);
    });
}

void glPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
    SetPixelMapFrom(map, mapsize, values, [](GLuint v, bool integer) {
        return integer ? v : FloatBits(static_cast<float>(v / 4294967295.0));
    });
}

void glPixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
    SetPixelMapFrom(map, mapsize, values, [](GLushort v, bool integer) {
        return integer ? uint32_t{v} : FloatBits(static_cast<float>(v / 65535.0));
    });
}

void glPixelZoom(GLfloat xfactor, GLfloat yfactor) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    PixelTransferState& t = context->pixelStore.transfer;
    const double x = xfactor, y = yfactor;
    t.zoomX = std::fabs(x - 1.0) <= kEpsilon ? 1.0f : std::fabs(x) <= kEpsilon ? 0.0f : xfactor;
    t.zoomY = std::fabs(y - 1.0) <= kEpsilon   ? 1.0f
              : std::fabs(y + 1.0) <= kEpsilon ? -1.0f
              : std::fabs(y) <= kEpsilon       ? 0.0f
                                               : yfactor;
    if (t.zoomX == 1.0f && std::fabs(t.zoomY) == 1.0f)
        t.transferFlags &= ~kTransferPixelZoom;
    else
        t.transferFlags |= kTransferPixelZoom;
}

}  // namespace gl

void (*FindPixelStateEntryPoint(const char* name))() {
    using Entry = void (*)();
    static const struct {
        const char* name;
        Entry entry;
    } kEntries[] = {
        {"glPixelStorei", reinterpret_cast<Entry>(&gl::glPixelStorei)},
        {"glPixelStoref", reinterpret_cast<Entry>(&gl::glPixelStoref)},
        {"glPixelTransferi", reinterpret_cast<Entry>(&gl::glPixelTransferi)},
        {"glPixelTransferf", reinterpret_cast<Entry>(&gl::glPixelTransferf)},
        {"glPixelMapfv", reinterpret_cast<Entry>(&gl::glPixelMapfv)},
        {"glPixelMapuiv", reinterpret_cast<Entry>(&gl::glPixelMapuiv)},
        {"glPixelMapusv", reinterpret_cast<Entry>(&gl::glPixelMapusv)},
        {"glPixelZoom", reinterpret_cast<Entry>(&gl::glPixelZoom)},
    };
    for (const auto& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.entry;
    if (auto entry = FindDrawTexEntryPoint(name)) return entry;
    return FindPixelCommandEntryPoint(name);
}
