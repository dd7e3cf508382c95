// The version table, the extension table with its three per-API enable
// tables, and the fixed limits and strings of a new context.
#pragma once

#include <cstdint>

#include "dri/context_request.h"

struct FramebufferFormat;
struct GLContext;
struct ScreenHelper;
struct SurfaceFormatDescriptor;

inline constexpr int kExtensionCount = 236;
inline constexpr int kArbProgramLimitCount = 20;

enum class ExtensionApi : int { kDesktop = 0, kEs1 = 1, kEs2 = 2 };

struct VersionRow {
    int32_t kind;
    int32_t major;
    int32_t minor;
    int32_t es;
    const char* text;  // GL_VERSION
};

// The row of a kind, or null outside 0 .. 19.
const VersionRow* GetVersionRow(int32_t kind);

// The fixed implementation limits of a context (its vendor, renderer and
// depth-scale fields and its extension enables sit in the context record).
struct ContextLimits {
    int32_t kindIndexPairs[8][2];
    float fixedFloats[3];
    uint32_t dlistBlockSize;
    uint32_t dlistDataBlockSize;
    uint32_t dlistOptVertexCount;
    uint32_t dlistFixedCount;
    uint32_t dlistBboxVertexCount;
    uint8_t fixedBytes[6];
    uint32_t concatBufferSize;         // bytes
    uint32_t concatBufferVertexLimit;  // size / 16, at most 12,288
    uint32_t fixedWords[6];
    int32_t maxTextureLevels;
    int32_t maxTextureSize;  // also the rectangle-texture size
    int32_t max3DTextureLevels;
    int32_t max3DTextureSize;
    int32_t maxCubeMapTextureSize;
    int32_t maxArrayTextureLayers;
    int32_t maxRenderbufferSize;
    float colorScales[4];
    float inverseColorScales[4];
    float inverseDepthScale;
    uint32_t arbProgramLimits[kArbProgramLimitCount];
    const SurfaceFormatDescriptor* colorTableFormat;  // FindColorTableFormat(GL_RGBA, 7)
    // GPU address bound of CPU-mappable buffers and the largest buffer
    // shared with another API (0: no limit).
    uint64_t cpuMappableLimit;
    uint64_t sharingSizeLimit;
};

// The name of extension index, or null outside the table.
const char* GetExtensionName(int index);

// The process-wide enable bytes (0 or 1) of one API, indexed like the table.
const uint8_t* GetApiExtensionTable(ExtensionApi api);

// Clears, in each API table, the extensions that the screen's hardware or the
// settings rule out; entries are never set again.
void FillExtensionTables(const ScreenHelper* helper);

// The request's enables (a copy of its API's table) and their count.
void SetExtensionsForRequest(const ContextRequest& request, uint8_t* enables, int32_t* count);

// Every enabled name in table order, each followed by a space, in a block of
// AllocateMemory; null when it cannot be allocated.
char* GetExtensionString(const uint8_t* enables);

// The name of the index-th enabled extension of the context, null past the end.
const char* GetEnabledExtensionName(const GLContext* context, uint32_t index);
// Extensions reported beyond the table (none).
int32_t GetExtraExtensionCount(const GLContext* context);

int32_t GetContextMajorVersion(const GLContext* context);
int32_t GetContextMinorVersion(const GLContext* context);

// Row 0 gives the request's own row's text, rows 1 .. 19 that row's text,
// anything else null.
const char* GetVersionString(const ContextRequest& request, int32_t row);
const char* GetShadingLanguageVersionString(const ContextRequest& request);
int32_t GetShadingLanguageLevel(const ContextRequest& request);

// Fills the context's limits, strings and depth scale from the settings, the
// request and the format.
void InitContextLimits(GLContext* context, const FramebufferFormat* format);
