#include "dri/version_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "dri/frame_buffer_configs.h"
#include "dri/gl_context.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/screen_helper.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/allocation.h"
#include "os/platform_types.h"

namespace {

constexpr VersionRow kVersionRows[] = {
#define VERSION_ROW(kind, major, minor, es, text) {kind, major, minor, es, text},
#include "dri/version_rows.inc"
#undef VERSION_ROW
};
static_assert(sizeof(kVersionRows) / sizeof(kVersionRows[0]) == kVersionRowCount);

struct GlslVersion {
    int32_t kind;
    const char* text;
    int32_t level;
};

constexpr GlslVersion kGlslVersions[] = {
#define GLSL_VERSION(kind, text, level) {kind, text, level},
#define GLSL_VERSION_DEFAULT(text, level)
#include "dri/glsl_versions.inc"
#undef GLSL_VERSION_DEFAULT
#undef GLSL_VERSION
};

constexpr GlslVersion kGlslDefault = {
#define GLSL_VERSION(kind, text, level)
#define GLSL_VERSION_DEFAULT(text, level) -1, text, level
#include "dri/glsl_versions.inc"
#undef GLSL_VERSION_DEFAULT
#undef GLSL_VERSION
};

const GlslVersion& GlslVersionFor(int32_t kind) {
    for (const GlslVersion& v : kGlslVersions) {
        if (v.kind == kind) return v;
    }
    return kGlslDefault;
}

// Limit words of the ARB assembly programs, in the order their queries read them.
constexpr uint32_t kArbProgramLimits[kArbProgramLimitCount] = {
    1024, 1024, 31,  31,  512, 400, 16, 16, 256, 300,
    1447, 1447, 256, 256, 512, 32,  13, 13, 256, 256};

constexpr int kCompatibilityExtension = 129;
constexpr int kDepthTextureExtension = 174;

const char* const kExtensionNames[kExtensionCount] = {
#define EXTENSION(index, name) name,
#include "dri/extension_names.inc"
#undef EXTENSION
};

using EnableTable = std::array<uint8_t, kExtensionCount>;

struct Range {
    int first, last;
};

constexpr EnableTable MakeTable(std::initializer_list<Range> ranges,
                                std::initializer_list<int> excluded = {}) {
    EnableTable table{};
    for (const Range& r : ranges) {
        for (int i = r.first; i <= r.last; ++i) table[i] = 1;
    }
    for (int i : excluded) table[i] = 0;
    return table;
}

EnableTable g_tables[3] = {
    MakeTable({{1, 166}, {216, 216}, {221, 221}, {227, 227}, {229, 229}, {232, 232}},
              {70, 79, 85, 101, 144}),
    MakeTable({{1, 1},     {16, 16},   {32, 33},   {37, 37},   {43, 43},   {54, 54},   {82, 82},
               {108, 108}, {167, 175}, {179, 183}, {185, 191}, {193, 196}, {198, 200}, {205, 210},
               {212, 212}, {217, 220}, {222, 222}, {225, 225}, {228, 228}, {234, 234}}),
    MakeTable({{1, 1},     {16, 16},   {32, 33},   {37, 37},   {43, 43},   {54, 54},   {70, 70},
               {82, 82},   {85, 85},   {108, 108}, {140, 140}, {155, 155}, {159, 159}, {167, 174},
               {176, 179}, {181, 184}, {187, 191}, {193, 194}, {196, 208}, {210, 214}, {217, 220},
               {222, 223}, {225, 225}, {228, 228}, {230, 230}, {232, 235}}),
};

// Feature byte 42 bit 1: ASTC LDR compression.
constexpr int kAstcFeatureByte = 42;
constexpr unsigned kAstcFeatureBit = 1;

void ApplyHardwareExtensionLimits(EnableTable& table, const HardwareDescription* hardware) {
    for (int i : {8, 65, 116, 142, 231}) table[i] = 0;
    if (hardware == nullptr) return;
    const int32_t coreFamily = hardware->platform.CoreFamily();
    if (coreFamily == 9) {
        for (int i : {143, 144, 156, 160, 163}) table[i] = 0;
    }
    if (coreFamily > 11) table[108] = 0;
    if (!hardware->features.Test(kAstcFeatureByte, kAstcFeatureBit)) table[232] = 0;
}

void ApplyExtensionSettings(EnableTable& table) {
    if (!GetBoolSetting(Setting::ZIV_supportExtensions)) {
        table.fill(0);
        return;
    }
    const int first = static_cast<int>(Setting::ZIV_support_GL_dummy);
    for (int i = 0; i < kExtensionCount; ++i) {
        if (!GetBoolSetting(static_cast<Setting>(first + i))) table[i] = 0;
    }
}

}  // namespace

const char* GetExtensionName(int index) {
    if (index < 0 || index >= kExtensionCount) return nullptr;
    return kExtensionNames[index];
}

const uint8_t* GetApiExtensionTable(ExtensionApi api) {
    return g_tables[static_cast<int>(api)].data();
}

void FillExtensionTables(const ScreenHelper* helper) {
    for (EnableTable& table : g_tables) {
        ApplyHardwareExtensionLimits(table, helper->hardware);
        ApplyExtensionSettings(table);
        table[130] = table[103];
    }
}

const VersionRow* GetVersionRow(int32_t kind) {
    if (kind < 0 || kind >= kVersionRowCount) return nullptr;
    return &kVersionRows[kind];
}

void SetExtensionsForRequest(const ContextRequest& request, uint8_t* enables, int32_t* count) {
    if (request.es2OrLater) {
        std::memcpy(enables, g_tables[static_cast<int>(ExtensionApi::kEs2)].data(),
                    kExtensionCount);
        const VersionRow* row = GetVersionRow(request.kind);
        if (row != nullptr && row->major == 3) enables[kDepthTextureExtension] = 0;
    } else if (request.es1) {
        std::memcpy(enables, g_tables[static_cast<int>(ExtensionApi::kEs1)].data(),
                    kExtensionCount);
    } else {
        std::memcpy(enables, g_tables[static_cast<int>(ExtensionApi::kDesktop)].data(),
                    kExtensionCount);
        enables[kCompatibilityExtension] = request.profile == kProfileCompatibility ? 1 : 0;
    }
    int32_t n = 0;
    for (int i = 0; i < kExtensionCount; ++i) n += enables[i] != 0;
    *count = n;
}

char* GetExtensionString(const uint8_t* enables) {
    size_t size = 1;
    for (int i = 0; i < kExtensionCount; ++i) {
        if (enables[i]) size += std::strlen(kExtensionNames[i]) + 1;
    }
    auto* text = static_cast<char*>(AllocateMemoryNoThrow(size, kNoThrow));
    if (text == nullptr) return nullptr;
    char* out = text;
    for (int i = 0; i < kExtensionCount; ++i) {
        if (!enables[i]) continue;
        const size_t length = std::strlen(kExtensionNames[i]);
        std::memcpy(out, kExtensionNames[i], length);
        out += length;
        *out++ = ' ';
    }
    *out = '\0';
    return text;
}

const char* GetEnabledExtensionName(const GLContext* context, uint32_t index) {
    uint32_t seen = 0;
    for (int i = 1; i < kExtensionCount; ++i) {
        if (!context->extensionEnables[i]) continue;
        if (++seen == index + uint64_t{1}) return kExtensionNames[i];
    }
    return nullptr;
}

int32_t GetExtraExtensionCount(const GLContext*) {
    return 0;
}

int32_t GetContextMajorVersion(const GLContext* context) {
    const VersionRow* row = GetVersionRow(context->request.kind);
    return row != nullptr ? row->major : 0;
}

int32_t GetContextMinorVersion(const GLContext* context) {
    const VersionRow* row = GetVersionRow(context->request.kind);
    return row != nullptr ? row->minor : 0;
}

const char* GetVersionString(const ContextRequest& request, int32_t row) {
    if (row == 0) {
        const VersionRow* own = GetVersionRow(request.kind);
        return own != nullptr ? own->text : nullptr;
    }
    const VersionRow* r = GetVersionRow(row);
    return r != nullptr ? r->text : nullptr;
}

const char* GetShadingLanguageVersionString(const ContextRequest& request) {
    return GlslVersionFor(request.kind).text;
}

int32_t GetShadingLanguageLevel(const ContextRequest& request) {
    return GlslVersionFor(request.kind).level;
}

namespace {

uint32_t ClampSetting(Setting key, int64_t low, int64_t high) {
    return static_cast<uint32_t>(std::clamp<int64_t>(GetIntSetting(key), low, high));
}

}  // namespace

void InitContextLimits(GLContext* context, const FramebufferFormat* format) {
    ContextLimits& l = context->limits;
    for (int i = 0; i < 8; ++i) {
        l.kindIndexPairs[i][0] = i < 4 ? 15 : 16;
        l.kindIndexPairs[i][1] = i % 4;
    }
    l.fixedFloats[0] = 1.0f;
    l.fixedFloats[1] = 20.0f;
    l.fixedFloats[2] = 0.125f;

    l.dlistBlockSize = ClampSetting(Setting::ZIV_dispListBlockSize, 256, 524288);
    l.dlistDataBlockSize = ClampSetting(Setting::ZIV_dispListDataBlockSize, 256, 1048576);
    const auto optCount = static_cast<uint32_t>(GetIntSetting(Setting::ZIV_dispListOptVertexCount));
    l.dlistOptVertexCount = optCount == 0 ? 32 : optCount;
    l.dlistFixedCount = 10000;
    l.dlistBboxVertexCount =
        std::max(static_cast<uint32_t>(GetIntSetting(Setting::ZIV_dispListBboxVertexCount)),
                 l.dlistOptVertexCount);

    constexpr uint8_t kBytes[6] = {2, 2, 2, 3, 3, 2};
    std::memcpy(l.fixedBytes, kBytes, sizeof(kBytes));
    // Checked in 64 bits: the setting comes from the user's configuration.
    const uint64_t concat =
        uint64_t{static_cast<uint32_t>(GetIntSetting(Setting::ZIV_drawArraysConcatBufferSize))} *
        1024u;
    l.concatBufferSize = static_cast<uint32_t>(std::min<uint64_t>(concat, UINT32_MAX));
    l.concatBufferVertexLimit = static_cast<uint32_t>(std::min<uint64_t>(concat / 16, 12288));
    constexpr uint32_t kWords[6] = {9, 11, 11, 15, 15, 11};
    std::memcpy(l.fixedWords, kWords, sizeof(kWords));

    const bool es = context->request.es;
    l.maxTextureLevels = es ? 14 : 15;
    l.maxTextureSize = es ? 8192 : 16384;
    l.max3DTextureLevels = 12;
    l.max3DTextureSize = 2048;
    l.maxCubeMapTextureSize = l.maxTextureSize;
    l.maxArrayTextureLayers = 2048;
    l.maxRenderbufferSize = l.maxTextureSize;

    context->vendorString = "Quelt";
    context->rendererString = "Unknown renderer";

    SetDepthScale(context, format != nullptr ? format->depthBits : 0);
    for (int i = 0; i < 4; ++i) {
        l.colorScales[i] = 255.0f;
        l.inverseColorScales[i] = 1.0f / 255.0f;
    }
    l.inverseDepthScale = 1.0f / context->depthScale;
    std::memcpy(l.arbProgramLimits, kArbProgramLimits, sizeof(kArbProgramLimits));
    // Client format index 7 is GL_RGBA.
    l.colorTableFormat = FindColorTableFormat(context, GL_RGBA, 7);
}
