#include "gl/core/vertex_format.h"

#include <GL/glext.h>

namespace {

constexpr GLenum kHalfFloatOes = 0x8D61;

struct VertexFormatRow {
    GLenum type;
    uint32_t normalized[4];
    uint32_t pureInteger[4];
    uint32_t scaled[4];
};

#define PELO7_VERTEX_FORMAT(type, n1, n2, n3, n4, p1, p2, p3, p4, s1, s2, s3, s4) \
    {type, {n1, n2, n3, n4}, {p1, p2, p3, p4}, {s1, s2, s3, s4}},
#define GL_HALF_FLOAT_OES kHalfFloatOes
constexpr VertexFormatRow kRows[] = {
#include "gl/core/vertex_format_table.inc"
};
#undef GL_HALF_FLOAT_OES
#undef PELO7_VERTEX_FORMAT
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kVertexFormatTypeCount);

// The surface format of internal code 0, used for types without a row.
constexpr uint32_t kFallbackFormat = 0x02;
constexpr uint32_t kFloatFormats[4] = {0xD8, 0x85, 0x40, 0x00};

constexpr uint32_t kFormatRgb10A2Unorm = 0xC2;
constexpr uint32_t kFormatRgb10A2Uint = 0xC4;
constexpr uint32_t kFormatRgb10A2Snorm = 0xC5;
constexpr uint32_t kFormatBgra8Unorm = 0xC0;

const VertexFormatRow* FindRow(GLenum type) {
    for (const VertexFormatRow& row : kRows) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

}  // namespace

uint32_t LookupVertexFormat(const VertexFormatCaps& caps, uint32_t slot, GLenum type, int32_t size,
                            bool normalized, bool pureInteger, VertexConversionCodes* out) {
    *out = VertexConversionCodes{};
    const bool normalizedPath = (slot >= 17 && slot <= 19) || (slot <= 15 && normalized);
    if (type == GL_UNSIGNED_INT_2_10_10_10_REV) {
        if (normalizedPath) return kFormatRgb10A2Unorm;
        out->packing = 1;
        return kFormatRgb10A2Uint;
    }
    if (type == GL_INT_2_10_10_10_REV) {
        out->packing = normalizedPath ? 5 : 4;
        return normalizedPath ? kFormatRgb10A2Snorm : kFormatRgb10A2Uint;
    }
    const VertexFormatRow* row = FindRow(type);
    if (row == nullptr || size < 1 || size > 4) return kFallbackFormat;
    const int component = size - 1;
    if (type == GL_FIXED && caps.fixedPointConversion != 0) {
        out->packing = 17 + component;
        return kFloatFormats[component];
    }
    if (normalizedPath) return row->normalized[component];
    if (pureInteger) return row->pureInteger[component];
    if (caps.scaledIntConversion != 0 && (type == GL_INT || type == GL_UNSIGNED_INT)) {
        out->numeric = type == GL_INT ? 1 : 2;
        return row->pureInteger[component];
    }
    return row->scaled[component];
}

uint32_t LookupBgraVertexFormat(GLenum type, bool normalized, VertexConversionCodes* out) {
    *out = VertexConversionCodes{};
    switch (type) {
        case GL_UNSIGNED_BYTE:
            return kFormatBgra8Unorm;
        case GL_UNSIGNED_INT_2_10_10_10_REV:
            out->packing = normalized ? 8 : 7;
            return normalized ? kFormatRgb10A2Unorm : kFormatRgb10A2Uint;
        case GL_INT_2_10_10_10_REV:
            out->packing = normalized ? 11 : 10;
            return normalized ? kFormatRgb10A2Snorm : kFormatRgb10A2Uint;
        default:
            return kFallbackFormat;
    }
}
