#include "gl/state/stipple_pixel_map_queries.h"

#include <cmath>
#include <cstring>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/pixel_state.h"
#include "gl/state/pixel_buffer_source.h"

namespace {

constexpr GLsizei kUnbounded = 0x7FFFFFFF;
constexpr int32_t kStippleSize = 32;

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

// The destination of `need` bytes: the caller's pointer, or with a pack
// buffer in effect the pointer taken as an offset into its CPU copy.
GLenum Destination(GLContext* context, void* pointer, uint64_t need, uint32_t alignment,
                   uint8_t** destination, BufferObject** written) {
    *written = PackBufferInEffect(context);
    const void* data = pointer;
    if (*written != nullptr) {
        const GLenum error =
            ResolvePixelBufferSource(context, kPixelPackBufferIndex, need, alignment, &data);
        if (error != 0) return error;
    }
    *destination = static_cast<uint8_t*>(const_cast<void*>(data));
    return GL_NO_ERROR;
}

void GetPolygonStipple(GLsizei bufSize, GLubyte* pattern) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const PixelStoreState& store = context->pixelStore.pack;
    // Every byte touched, counted from the caller's pointer: skips included.
    const uint64_t span = ClientImageExtent(store, kStippleSize, kStippleSize, 1, 0);
    if (span > static_cast<uint64_t>(bufSize)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    uint8_t* destination = nullptr;
    BufferObject* written = nullptr;
    const GLenum error = Destination(context, pattern, span, 1, &destination, &written);
    if (error != GL_NO_ERROR) {
        RecordGLError(context, error);
        return;
    }
    if (destination == nullptr) return;
    // The rows as packed bytes, the first pixel in bit 7 of each row's
    // first byte, written from the first byte the skips reach.
    const uint32_t* rows = context->glState.polygon.stipple;
    uint8_t packed[kStippleSize * 4];
    for (int32_t r = 0; r < kStippleSize; ++r)
        for (int32_t b = 0; b < 4; ++b)
            packed[4 * r + b] = static_cast<uint8_t>(rows[r] >> (24 - 8 * b));
    const uint64_t skipRows = store.skipRows > 0 ? static_cast<uint64_t>(store.skipRows) : 0;
    const uint64_t skipPixels = store.skipPixels > 0 ? static_cast<uint64_t>(store.skipPixels) : 0;
    const uint64_t offset = skipRows * ClientRowStride(store, kStippleSize, 0) + skipPixels / 8;
    PackBitmapRows(context, kStippleSize, kStippleSize, span - offset, packed,
                   destination + offset);
    if (written != nullptr) NoteBufferObjectWritten(context, written);
}

// One pixel map as the context holds it: 32-bit entries, integers for
// I_TO_I and S_TO_S, float bits for the others.
struct PixelMapView {
    int32_t count;
    bool integers;
    const uint32_t* entries;
};

PixelMapView MapOf(const GLContext* context, GLenum map) {
    const int index = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
    const PixelMap& record = context->pixelStore.maps[index];
    const bool integers = index == kMapIToI || index == kMapSToS;
    const int32_t count = record.entries != nullptr && record.size > 0 ? record.size : 0;
    return {count, integers, record.entries};
}

// Clamped to [0, 1], scaled and rounded to nearest, ties to even; NaN gives
// the largest value.
uint32_t ScaleToUint(double value, double largest) {
    if (std::isnan(value)) return static_cast<uint32_t>(largest);
    const double clamped = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    return static_cast<uint32_t>(std::nearbyint(clamped * largest));
}

struct ToFloat {
    using Out = GLfloat;
    static Out FromInteger(int32_t v) { return static_cast<GLfloat>(v); }
    static Out FromReal(float v) { return v; }
};
struct ToUint {
    using Out = GLuint;
    static Out FromInteger(int32_t v) { return static_cast<GLuint>(v); }
    static Out FromReal(float v) { return ScaleToUint(v, 4294967295.0); }
};
struct ToUshort {
    using Out = GLushort;
    static Out FromInteger(int32_t v) { return static_cast<GLushort>(v); }
    static Out FromReal(float v) {
        // Single precision, as the short form computes it.
        if (std::isnan(v)) return 65535;
        const float clamped = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        return static_cast<GLushort>(std::nearbyint(clamped * 65535.0f));
    }
};

template <typename To>
void GetPixelMap(GLenum map, GLsizei bufSize, typename To::Out* values) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const PixelMapView view = MapOf(context, map);
    if (view.count == 0) return;
    constexpr uint32_t kElement = sizeof(typename To::Out);
    const uint64_t need = static_cast<uint64_t>(view.count) * kElement;
    if (need > static_cast<uint64_t>(bufSize)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    uint8_t* destination = nullptr;
    BufferObject* written = nullptr;
    const GLenum error = Destination(context, values, need, kElement, &destination, &written);
    if (error != GL_NO_ERROR) {
        RecordGLError(context, error);
        return;
    }
    if (destination == nullptr) return;
    auto* out = reinterpret_cast<typename To::Out*>(destination);
    for (int32_t i = 0; i < view.count; ++i) {
        const uint32_t entry = view.entries[i];
        if (view.integers) {
            out[i] = To::FromInteger(static_cast<int32_t>(entry));
        } else {
            float real;
            std::memcpy(&real, &entry, sizeof real);
            out[i] = To::FromReal(real);
        }
    }
    if (written != nullptr) NoteBufferObjectWritten(context, written);
}

}  // namespace

namespace gl {

void glGetPolygonStipple(GLubyte* pattern) {
    GetPolygonStipple(kUnbounded, pattern);
}

void glGetnPolygonStippleARB(GLsizei bufSize, GLubyte* pattern) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GetPolygonStipple(bufSize, pattern);
}

void glGetPixelMapfv(GLenum map, GLfloat* values) {
    GetPixelMap<ToFloat>(map, kUnbounded, values);
}

void glGetPixelMapuiv(GLenum map, GLuint* values) {
    GetPixelMap<ToUint>(map, kUnbounded, values);
}

void glGetPixelMapusv(GLenum map, GLushort* values) {
    GetPixelMap<ToUshort>(map, kUnbounded, values);
}

void glGetnPixelMapfvARB(GLenum map, GLsizei bufSize, GLfloat* values) {
    GetPixelMap<ToFloat>(map, bufSize, values);
}

void glGetnPixelMapuivARB(GLenum map, GLsizei bufSize, GLuint* values) {
    GetPixelMap<ToUint>(map, bufSize, values);
}

void glGetnPixelMapusvARB(GLenum map, GLsizei bufSize, GLushort* values) {
    GetPixelMap<ToUshort>(map, bufSize, values);
}

}  // namespace gl
