// Storage-format selection: the row of the storage-format table that backs an
// internal format, given the client format and type of the call, the
// context's API and extensions, the settings and the texture's memory layout.
// Every selector is a pure function and records no GL error.
#pragma once

#include <cstdint>

struct GLContext;
struct SurfaceFormatDescriptor;
struct TextureObject;

// Client indices the selectors read.
inline constexpr int32_t kClientFormatRgb = 5;
inline constexpr int32_t kClientFormatBgr = 6;
inline constexpr int32_t kClientFormatRgba = 7;
inline constexpr int32_t kClientFormatBgra = 8;
inline constexpr int32_t kClientFormatNone = 28;
inline constexpr int32_t kClientTypeNone = -1;

// The row for an internal format, or null when the context does not accept
// it. With `renderbuffer` set a format that exists but cannot be rendered to
// gives NoFormatDescriptor(). The texture supplies only its memory layout.
const SurfaceFormatDescriptor* SelectTextureFormat(const GLContext* context,
                                                   uint32_t internalFormat, int32_t clientFormat,
                                                   int32_t clientType, bool renderbuffer,
                                                   const TextureObject* texture);
// The forcing settings, then SelectTextureFormat for a texture.
const SurfaceFormatDescriptor* SelectTextureFormatWithOverrides(const GLContext* context,
                                                                uint32_t internalFormat,
                                                                int32_t clientFormat,
                                                                int32_t clientType,
                                                                const TextureObject* texture);
// 1D and 1D-array targets: no specific compressed formats.
const SurfaceFormatDescriptor* SelectTextureFormat1D(const GLContext* context,
                                                     uint32_t internalFormat, int32_t clientFormat,
                                                     int32_t clientType,
                                                     const TextureObject* texture);
// 3D targets: no RGTC.
const SurfaceFormatDescriptor* SelectTextureFormat3D(const GLContext* context,
                                                     uint32_t internalFormat, int32_t clientFormat,
                                                     int32_t clientType,
                                                     const TextureObject* texture);
// Buffer textures.
const SurfaceFormatDescriptor* SelectBufferTextureFormat(const GLContext* context,
                                                         uint32_t internalFormat);

// The storage format of a colour table (GL_EXT_paletted_texture). No
// colour-table format exists: null for every input, so the colour-table entry
// points refuse every table.
const SurfaceFormatDescriptor* FindColorTableFormat(const GLContext* context,
                                                    uint32_t internalFormat,
                                                    int32_t clientFormatIndex);

// The row of an internal format as a desktop context without compressed
// extensions stores it for a texture: SelectTextureFormat with no context,
// client format or type.
const SurfaceFormatDescriptor* FindSurfaceFormatDescriptor(uint32_t internalFormat);
