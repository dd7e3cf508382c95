// Vertex element formats: the GPU surface format and the fetch conversions
// that read one vertex attribute array.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// Conversions the vertex fetch applies after reading an element.
struct VertexConversionCodes {
    int32_t numeric;  // 1 signed / 2 unsigned integer to float after the fetch
    int32_t packing;  // packed and fixed-point layouts
};

// Device capabilities that change the fetch format.
struct VertexFormatCaps {
    uint8_t fixedPointConversion;  // GL_FIXED fetched as float plus a 16.16 conversion
    uint8_t scaledIntConversion;   // 32-bit scaled integers fetched as integers plus a conversion
};

// Number of component types in the format table.
inline constexpr int kVertexFormatTypeCount = 11;

// Surface format of an attribute array. Slots 17-19 always, and slots 0-15
// when normalized, take the normalized formats; the other slots choose the
// pure-integer or scaled formats by the pure-integer flag.
uint32_t LookupVertexFormat(const VertexFormatCaps& caps, uint32_t slot, GLenum type, int32_t size,
                            bool normalized, bool pureInteger, VertexConversionCodes* out);
// Surface format of a colour array in BGRA component order.
uint32_t LookupBgraVertexFormat(GLenum type, bool normalized, VertexConversionCodes* out);
