// Format descriptors of render surfaces and texture images: the GL-side
// description of one storage format (component type, base format, channel
// sizes) together with its row in the driver's format table.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// The base-format value of descriptors that cannot be rendered to.
inline constexpr uint32_t kUnrenderableBaseValue = 28;

struct SurfaceFormatDescriptor {
    uint32_t componentType;  // GL_FLOAT, GL_INT, GL_UNSIGNED_INT, GL_(UN)SIGNED_NORMALIZED; 0 none
    uint32_t baseFormat;     // GL base format; 0 for the empty descriptor
    int32_t redBits, greenBits, blueBits, alphaBits;
    int32_t depthBits, stencilBits;
    int32_t bitsPerPixel;
    uint8_t floatData;                  // the channels hold floating-point data
    int32_t formatId;                   // row of the format table
    uint32_t internalFormat;            // the sized internal format the row stands for
    uint32_t compressedInternalFormat;  // non-zero only for compressed formats
    uint32_t renderBaseValue;           // kUnrenderableBaseValue when it cannot be rendered
    int32_t hardwareFormat;             // row of the device's surface-format table; 0 none
};

// Format-table rows of the depth and depth-stencil formats.
inline constexpr int32_t kFormatIdDepth16 = 423;
inline constexpr int32_t kFormatIdDepth24 = 424;
inline constexpr int32_t kFormatIdDepth24Stencil8 = 425;
inline constexpr int32_t kFormatIdDepth32F = 426;
inline constexpr int32_t kFormatIdDepth32FStencil8 = 427;
inline constexpr int32_t kFormatIdStencil8 = 428;

// The descriptor of no format (base format 0, unrenderable).
const SurfaceFormatDescriptor* EmptySurfaceFormatDescriptor();

// The descriptor table and its size (table order, for tests and look-ups).
const SurfaceFormatDescriptor* SurfaceFormatDescriptorTable();
int SurfaceFormatDescriptorCount();

// The descriptor of an internal format (sized or unsized), or null.
const SurfaceFormatDescriptor* FindSurfaceFormatDescriptor(uint32_t internalFormat);

// Chooses the storage format of an internal format. Renderbuffer storage
// passes format 28 and type -1 (renderbuffer mode: unrenderable formats are
// refused). Null when the format has no storage format.
const SurfaceFormatDescriptor* SelectTextureFormat(GLContext* context, uint32_t internalFormat,
                                                   uint32_t format, int32_t type);

// The storage format of a colour table (GL_EXT_paletted_texture) for an
// internal format and client format index. No colour-table format exists:
// null for every input, so the colour-table entry points refuse every table.
const SurfaceFormatDescriptor* FindColorTableFormat(GLContext* context, uint32_t internalFormat,
                                                    int32_t clientFormatIndex);

// Depth-only and stencil-only descriptors of the packed depth-stencil rows
// (kFormatIdDepth24Stencil8, kFormatIdDepth32FStencil8); null for other rows.
const SurfaceFormatDescriptor* PackedDepthOnlyDescriptor(int32_t packedFormatId);
const SurfaceFormatDescriptor* PackedStencilOnlyDescriptor(int32_t packedFormatId);

// The colour descriptor of a window-system buffer without a format record,
// chosen by bit count: up to 8, 16, 24, 32, 48, 64, 96 and above 96.
const SurfaceFormatDescriptor* WindowBufferDescriptorForBits(int32_t bits);
