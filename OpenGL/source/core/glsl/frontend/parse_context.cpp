#include "OpenGL/source/core/glsl/frontend/parse_context.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"
#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"

namespace {

const char* const kExtensionBitNames[] = {
#define GLSL_EXTENSION_BIT(bit, name) name,
#include "OpenGL/source/core/glsl/frontend/extension_bits.def"
#undef GLSL_EXTENSION_BIT
};
constexpr int kExtensionBitCount = sizeof(kExtensionBitNames) / sizeof(kExtensionBitNames[0]);

// Offered to every stage.
const char* const kAlwaysOffered[] = {
    "GL_ARB_texture_rectangle",        "GL_3DL_array_objects",
    "GL_ARB_draw_instanced",           "GL_ARB_fragment_coord_conventions",
    "GL_ARB_explicit_attrib_location", "GL_ARB_geometry_shader4",
    "GL_EXT_geometry_shader4",         "GL_ARB_shader_bit_encoding",
    "GL_ARB_shading_language_420pack", "GL_ARB_shading_language_packing"};

// Offered when the GL extension of the same name is enabled.
// GL_ARB_shader_texture_lod is among them: its gradient built-ins are
// offered, its macro defined and it is on by default only where the context
// advertises it, so that "#ifdef" and "#extension" tell the truth.
const char* const kOfferedWithGl[] = {"GL_ARB_arrays_of_arrays",
                                      "GL_ARB_shader_texture_lod",
                                      "GL_ARB_compute_shader",
                                      "GL_EXT_clip_control",
                                      "GL_ARB_conservative_depth",
                                      "GL_ARB_draw_buffers",
                                      "GL_ARB_ES2_compatibility",
                                      "GL_ARB_gpu_shader5",
                                      "GL_ARB_gpu_shader_fp64",
                                      "GL_ARB_sample_shading",
                                      "GL_ARB_separate_shader_objects",
                                      "GL_ARB_shader_atomic_counters",
                                      "GL_ARB_shader_image_load_store",
                                      "GL_ARB_shader_precision",
                                      "GL_ARB_shader_storage_buffer_object",
                                      "GL_ARB_shader_subroutine",
                                      "GL_ARB_tessellation_shader",
                                      "GL_ARB_texture_cube_map_array",
                                      "GL_ARB_texture_gather",
                                      "GL_ARB_texture_multisample",
                                      "GL_ARB_texture_query_lod",
                                      "GL_ARB_uniform_buffer_object",
                                      "GL_ARB_vertex_attrib_64bit",
                                      "GL_ARB_viewport_array",
                                      "GL_EXT_bindable_uniform",
                                      "GL_EXT_frag_depth",
                                      "GL_EXT_gpu_shader4",
                                      "GL_EXT_separate_shader_objects",
                                      "GL_EXT_shader_texture_lod",
                                      "GL_EXT_shadow_samplers",
                                      "GL_EXT_texture_array",
                                      "GL_OES_EGL_image_external",
                                      "GL_OES_single_precision",
                                      "GL_OES_standard_derivatives",
                                      "GL_QUELT_fragment_shader_ordering"};

// Offered, for stage contexts below the ES-only levels, when the GL
// extension of the same name is enabled.
const char* const kOfferedWithGlLate[] = {"GL_ANGLE_texture_compression_dxt1",
                                          "GL_ANGLE_texture_compression_dxt3",
                                          "GL_ANGLE_texture_compression_dxt5",
                                          "GL_APPLE_texture_max_level",
                                          "GL_ARM_rgba8",
                                          "GL_EXT_blend_minmax",
                                          "GL_EXT_color_buffer_float",
                                          "GL_EXT_color_buffer_half_float",
                                          "GL_EXT_debug_marker",
                                          "GL_EXT_discard_framebuffer",
                                          "GL_EXT_multi_draw_arrays",
                                          "GL_EXT_occlusion_query_boolean",
                                          "GL_EXT_packed_float",
                                          "GL_EXT_read_format_bgra",
                                          "GL_EXT_robustness",
                                          "GL_EXT_separate_specular_color",
                                          "GL_EXT_sRGB",
                                          "GL_EXT_texture_compression_dxt1",
                                          "GL_EXT_texture_compression_s3tc",
                                          "GL_EXT_texture_filter_anisotropic",
                                          "GL_EXT_texture_format_BGRA8888",
                                          "GL_EXT_texture_lod_bias",
                                          "GL_EXT_texture_rg",
                                          "GL_EXT_texture_storage",
                                          "GL_EXT_unpack_subimage",
                                          "GL_QUELT_performance_queries",
                                          "GL_QUELT_timer_query",
                                          "GL_OES_blend_equation_separate",
                                          "GL_OES_blend_func_separate",
                                          "GL_OES_blend_subtract",
                                          "GL_OES_compressed_ETC1_RGB8_texture",
                                          "GL_OES_compressed_paletted_texture",
                                          "GL_OES_depth24",
                                          "GL_OES_depth_texture",
                                          "GL_OES_draw_texture",
                                          "GL_OES_EGL_image",
                                          "GL_OES_EGL_sync",
                                          "GL_OES_element_index_uint",
                                          "GL_OES_fbo_render_mipmap",
                                          "GL_OES_fixed_point",
                                          "GL_OES_framebuffer_object",
                                          "GL_OES_get_program_binary",
                                          "GL_OES_mapbuffer",
                                          "GL_OES_packed_depth_stencil",
                                          "GL_OES_point_sprite",
                                          "GL_OES_read_format",
                                          "GL_OES_required_internalformat",
                                          "GL_OES_rgb8_rgba8",
                                          "GL_OES_stencil8",
                                          "GL_OES_stencil_wrap",
                                          "GL_OES_surfaceless_context",
                                          "GL_OES_texture_3D",
                                          "GL_OES_texture_cube_map",
                                          "GL_OES_texture_float",
                                          "GL_OES_texture_float_linear",
                                          "GL_OES_texture_half_float",
                                          "GL_OES_texture_half_float_linear",
                                          "GL_OES_texture_mirrored_repeat",
                                          "GL_OES_texture_npot",
                                          "GL_OES_vertex_array_object",
                                          "GL_OES_vertex_half_float",
                                          "GL_SUN_multi_draw_arrays"};

constexpr int32_t kVersionNumbers[] = {110, 120, 130, 140, 150, 330, 400,
                                       410, 420, 430, 100, 300, 310};

bool IsEsIndex(int32_t index) {
    return index >= 10 && index <= 12;
}

}  // namespace

const char* GetExtensionBitName(int bit) {
    return bit >= 0 && bit < kExtensionBitCount ? kExtensionBitNames[bit] : nullptr;
}

int FindExtensionBit(const char* name) {
    for (int i = 0; i < kExtensionBitCount; ++i) {
        if (std::strcmp(kExtensionBitNames[i], name) == 0) return i;
    }
    return -1;
}

ExtensionMask MakeExtensionMask(int count, ...) {
    ExtensionMask mask = 0;
    va_list arguments;
    va_start(arguments, count);
    for (int i = 0; i < count; ++i) mask |= ExtensionMask{1} << (va_arg(arguments, int) & 63);
    va_end(arguments);
    return mask;
}

int32_t VersionNumberOfIndex(int32_t index) {
    return index >= 1 && index <= 12 ? kVersionNumbers[index] : 110;
}

int32_t DefaultGlslVersionIndex(uint32_t code) {
    static const int32_t kIndices[] = {0, 10, 1, 2, 11, 3, 12, 4, 5, 6, 7, 8};
    return code >= 8 && code <= 19 ? kIndices[code - 8] : 4;
}

void GlslParseContext::Construct(GlslParseContext* c, GlslCompiler* compiler,
                                 GlslSymbolTable* table, TreeBuilder* builder,
                                 const ContextApiInfo* api, int32_t language, MessageSink* sink,
                                 int32_t optionWord) {
    new (c) GlslParseContext();
    c->treeBuilder = builder;
    c->symbolTable = table;
    c->sink = sink;
    c->language = language;
    c->compiler = compiler;
    c->root = nullptr;
    c->optionWord = optionWord;
    c->failed = false;
    c->errorCount = c->warningCount = 0;
    c->afterType = false;
    c->loopDepth = c->selectionDepth = c->blockDepth = c->switchDepth = 0;
    c->labelPending = c->inParentheses = false;
    c->currentFunctionReturnType = nullptr;
    c->returnSeen = false;
    c->pragmaOptimize = true;
    c->pragmaDebug = false;
    c->invariantAll = false;
    c->pragmas = PoolNew<PragmaTable>();
    c->ppMessage = nullptr;
    c->scannerAtEnd = false;
    c->extensions = PoolNew<ExtensionTable>();
    c->contextApi = *api;
    c->versionIndex = 0;
    c->profile = 2;
    c->versionLevelCheck = 2;
    c->builtinFunctionTables = nullptr;
    c->preprocessorState = nullptr;
    c->scanner = nullptr;
    c->uniformBlockMatrixLayout = c->bufferBlockMatrixLayout = 6;
    c->uniformBlockPacking = c->bufferBlockPacking = 1;
    c->anonymousBlockCount = 0;
    c->gsInputPrimitive = c->gsOutputPrimitive = c->gsMaxVertices = c->gsInvocations = -1;
    c->gsInputLayoutDeclared = false;
    c->verticesInValue = -1;
    c->verticesInDeferred = false;
    c->gsPendingMaxVertices = -1;
    c->defaultStream = c->currentStream = 0;
    c->gsPendingInvocations = -1;
    c->tcsInputArrayUsed = -1;
    c->tcsOutputVertices = c->tcsPendingVertices = -1;
    c->tesPrimitiveMode = c->tesVertexSpacing = c->tesVertexOrder = -1;
    c->tesPointMode = false;
    for (int i = 0; i < 3; ++i) c->csLocalSize[i] = c->csPendingLocalSize[i] = -1;
    c->fragCoordUsed = c->originUpperLeft = c->pixelCenterInteger = false;
    c->fragCoordRedeclared = false;
    c->fragCoordLayoutPending = false;
    c->depthLayout = 0;
    c->usesPrecise = false;
    c->readsSampleId = c->readsSamplePosition = false;
    c->builtinMode = false;
    c->earlyFragmentTests = false;
    c->pendingEntryFunction = nullptr;
    c->outOfMemory = false;
    builder->context = c;
}

void GlslParseContext::Destroy(GlslParseContext* context) {
    context->~GlslParseContext();
}

int32_t GlslParseContext::CurrentLocation() const {
    return ScannerLocation(scanner);
}

void GlslParseContext::Report(bool error, int32_t location, const char* reason, const char* token,
                              const char* format, va_list arguments) {
    if (location < 0 && scanner != nullptr) location = ScannerLocation(scanner);
    char text[400];
    FormatBoundedV(text, sizeof(text), format, arguments);
    char where[64];
    FormatLocation(where, sizeof(where), location);
    MessageSink::Append(sink, error ? "ERROR: " : "WARNING: ");
    MessageSink::Append(sink, where);
    MessageSink::Append(sink, ": ");
    MessageSink::Append(sink, "'");
    MessageSink::Append(sink, token);
    MessageSink::Append(sink, "' : ");
    MessageSink::Append(sink, reason);
    MessageSink::Append(sink, " ");
    MessageSink::Append(sink, text);
    MessageSink::Append(sink, "\n");
    if (error) {
        ++errorCount;
    } else {
        ++warningCount;
    }
}

void GlslParseContext::Error(int32_t location, const char* reason, const char* token,
                             const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Report(true, location, reason, token, format, arguments);
    va_end(arguments);
}

void GlslParseContext::Warning(int32_t location, const char* reason, const char* token,
                               const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Report(false, location, reason, token, format, arguments);
    va_end(arguments);
}

void GlslParseContext::ReportSyntaxError(const char* token) {
    Error(-1, "", token, "syntax error");
    MarkFailed();
}

void GlslParseContext::ReportConversionError(int32_t location, const char* token,
                                             const char* targetType, const char* sourceType) {
    Error(location, "", token, "cannot convert from '%s' to '%s'", sourceType, targetType);
}

void GlslParseContext::ReportUnaryOperandError(int32_t location, const char* op,
                                               const char* operandType) {
    Error(location, " wrong operand type", op,
          "no operation '%s' exists that takes an operand of type %s (or there is no "
          "acceptable conversion)",
          op, operandType);
}

void GlslParseContext::ReportBinaryOperandError(int32_t location, const char* op,
                                                const char* leftType, const char* rightType) {
    Error(location, " wrong operand types ", op,
          "no operation '%s' exists that takes a left-hand operand of type '%s' and a right "
          "operand of type '%s' (or there is no acceptable conversion)",
          op, leftType, rightType);
}

// Extensions.

void GlslParseContext::BuildExtensionTable(GlslParseContext* c, const GlslHost* host) {
    c->extensions->clear();
    auto add = [&](const char* name) { c->extensions->emplace(PoolString(name), kExtDisable); };
    for (const char* name : kAlwaysOffered) add(name);
    for (const char* name : kOfferedWithGl) {
        if (host != nullptr && host->IsGlExtensionEnabled(name)) add(name);
    }
    if (c->language == 6) return;
    if ((c->profile == 0 && c->versionIndex >= 10) || (c->profile != 0 && c->versionIndex >= 13)) {
        return;
    }
    for (const char* name : kOfferedWithGlLate) {
        if (host != nullptr && host->IsGlExtensionEnabled(name)) add(name);
    }
}

void GlslParseContext::DefineInitialMacros() {
    for (const auto& entry : *extensions) DefineIntMacro(entry.first.c_str(), 1);
    DefineIntMacro("GL_FRAGMENT_PRECISION_HIGH", 1);
    DefineVersionMacros();
}

void GlslParseContext::DefineVersionMacros() {
    if (CurrentPreprocessor() == nullptr) return;
    DefineIntMacro("__VERSION__", VersionNumberOfIndex(versionIndex));
    if (profile == 0) {
        DefineIntMacro("GL_ES", 1);
    } else if (profile == 1) {
        DefineIntMacro("GL_core_profile", 1);
    } else {
        DefineIntMacro("GL_compatibility_profile", 1);
    }
}

void GlslParseContext::ResetExtensionBehaviors() {
    for (auto& entry : *extensions) entry.second = kExtDisable;
    auto require = [&](const char* name) { SetExtensionBehavior(name, kExtRequire); };
    require("GL_ARB_texture_rectangle");
    require("GL_ARB_fragment_coord_conventions");
    if (extensions->count(PoolString("GL_ARB_shader_texture_lod")) != 0)
        require("GL_ARB_shader_texture_lod");
    const int32_t v = versionIndex;
    auto row3 = [&] {
        require("GL_ARB_texture_multisample");
        require("GL_3DL_array_objects");
    };
    auto row5 = [&] {
        require("GL_ARB_explicit_attrib_location");
        row3();
    };
    auto row6 = [&] {
        require("GL_ARB_gpu_shader_fp64");
        require("GL_ARB_gpu_shader5");
        require("GL_ARB_texture_cube_map_array");
        require("GL_ARB_sample_shading");
        require("GL_ARB_shader_subroutine");
        require("GL_ARB_texture_gather");
        row5();
    };
    auto row7 = [&] {
        require("GL_ARB_separate_shader_objects");
        require("GL_ARB_viewport_array");
        row6();
    };
    if (v == 1 || v == 2 || v == 10) {
        require("GL_3DL_array_objects");
    } else if (v == 8 || v == 9) {
        require("GL_ARB_shading_language_packing");
        require("GL_ARB_shading_language_420pack");
        require("GL_ARB_conservative_depth");
        require("GL_ARB_shader_atomic_counters");
        row7();
    } else if (v == 7) {
        row7();
    } else if (v == 6) {
        row6();
    } else if (v == 5) {
        row5();
    } else if (v == 3 || v == 4) {
        row3();
    } else if (v == 11 || v == 12) {
        require("GL_ARB_explicit_attrib_location");
        require("GL_EXT_separate_shader_objects");
        require("GL_ARB_gpu_shader5");
        require("GL_ARB_shading_language_packing");
        require("GL_3DL_array_objects");
    }
    if (profile == 3) {
        SetExtensionBehavior("GL_ARB_texture_multisample", kExtUnavailable);
        SetExtensionBehavior("GL_3DL_array_objects", kExtUnavailable);
        SetExtensionBehavior("GL_ARB_explicit_attrib_location", kExtUnavailable);
    }
}

void GlslParseContext::SetExtensionBehavior(const char* name, int32_t behavior) {
    auto it = extensions->find(PoolString(name));
    if (it != extensions->end()) {
        it->second = behavior;
        return;
    }
    if (behavior == kExtRequire) {
        Error(-1, "", "#extension", "'%s' is not supported", name);
    } else if (behavior == kExtEnable || behavior == kExtWarn) {
        Warning(-1, "", "#extension", "'%s' is not supported", name);
    }
}

void GlslParseContext::SetAllExtensionsBehavior(int32_t behavior) {
    if (behavior < 2) {
        Error(-1, "", "#extension", "'all' cannot have 'require' or 'enable' behavior");
        return;
    }
    for (auto& entry : *extensions) entry.second = behavior;
}

namespace {

// Whether a behaviour makes the extension usable, with the warning that
// warn and unavailable behaviours give.
bool BehaviorEnables(GlslParseContext* c, const char* name, int32_t behavior) {
    switch (behavior) {
        case kExtRequire:
        case kExtEnable:
            return true;
        case kExtWarn:
            c->Warning(-1, "", name, "extension used");
            return true;
        case kExtUnavailable:
            c->Warning(-1, "", name, "extension is not available in current GLSL version");
            return true;
        default:
            return false;
    }
}

}  // namespace

bool GlslParseContext::IsExtensionEnabled(const char* name) {
    if (builtinMode) return true;
    if (name == nullptr) return false;
    auto it = extensions->find(PoolString(name));
    return it != extensions->end() && BehaviorEnables(this, name, it->second);
}

int GlslParseContext::RequireExtension(int32_t location, const char* name) {
    if (IsExtensionEnabled(name)) return 0;
    Error(location, "", name, "extension is disabled or not available");
    return 1;
}

bool GlslParseContext::AnyExtensionEnabled(ExtensionMask mask) {
    while (mask != 0) {
        const int bit = __builtin_ctzll(mask);
        mask &= mask - 1;
        const char* name = GetExtensionBitName(bit);
        if (name == nullptr) continue;
        auto it = extensions->find(PoolString(name));
        if (it != extensions->end() && BehaviorEnables(this, name, it->second)) return true;
    }
    return false;
}

bool GlslParseContext::AnyExtensionEnabledOrBuiltIn(ExtensionMask mask) {
    return builtinMode || AnyExtensionEnabled(mask);
}

// Language version.

void GlslParseContext::EstablishVersion(int32_t index) {
    versionIndex = index;
    symbolTable->versionIndex = index;
    if (builtinMode) return;
    ResetExtensionBehaviors();
    DefineVersionMacros();
    ResetGlobalScope(index);
}

int GlslParseContext::SetVersion(int32_t version, int32_t profileWord) {
    if (versionLevelCheck == 0) return 0;
    int32_t index = -1;
    if (profileWord == 0) {
        if (version == 300) {
            index = 11;
        } else if (version == 310) {
            index = 12;
        } else {
            Error(-1, "", "", "Incorrect GLSL version for token es: %d", version);
            MarkFailed();
            return 0;
        }
    } else {
        static const int32_t kNumbers[] = {100, 110, 120, 130, 140, 150, 300,
                                           310, 330, 400, 410, 420, 430};
        static const int32_t kIndices[] = {10, 0, 1, 2, 3, 4, 11, 12, 5, 6, 7, 8, 9};
        for (size_t i = 0; i < sizeof(kNumbers) / sizeof(kNumbers[0]); ++i) {
            if (kNumbers[i] == version) index = kIndices[i];
        }
        if (index < 0) {
            Error(-1, "", "", "Incorrect GLSL version: %d", version);
            MarkFailed();
            return 0;
        }
    }
    int32_t code;
    if (profileWord == 1 || profileWord == 2) {
        if (IsEsIndex(index)) {
            Error(-1, "", "", "incorrect profile token for GLSL %d", version);
            MarkFailed();
            return 0;
        }
        code = profileWord;
    } else if (profileWord == 0) {
        code = 0;
    } else if (index <= 3) {
        code = 2;
    } else if (index <= 9) {
        code = 1;
    } else if (index == 10) {
        code = 0;
    } else {
        Error(-1, "", "",
              index == 11 ? "GLSL ES version 300 requires specifying ES profile"
                          : "GLSL ES version 310 requires specifying ES profile");
        MarkFailed();
        return 0;
    }
    profile = code;
    if (builtinMode) {
        versionIndex = index;
        symbolTable->versionIndex = index;
        return 1;
    }
    if (contextApi.forwardCompatible && (index == 0 || index == 1)) {
        Warning(-1, "#version", "",
                "version number deprecated in ZIV 3.0 forward compatible context driver");
    }
    if (contextApi.es && !IsEsIndex(index)) {
        Error(-1, "#version", "", "version number '%d' not supported by current context", version);
        MarkFailed();
        return 1;
    }
    EstablishVersion(index);
    return 1;
}

void GlslParseContext::SetDefaultVersion(int32_t levelCheck) {
    versionLevelCheck = levelCheck;
    if (contextApi.es) {
        profile = 0;
        EstablishVersion(10);
        return;
    }
    if (levelCheck != 0) {
        profile = levelCheck == 1 ? 3 : 2;
        if (!builtinMode && contextApi.forwardCompatible) {
            Warning(-1, "#version", "",
                    "version number deprecated in ZIV 3.0 forward compatible context driver");
        }
        EstablishVersion(0);
        return;
    }
    profile = contextApi.profile == 1 ? 2 : 1;
    const int32_t index = DefaultGlslVersionIndex(contextApi.apiVersionCode);
    if (contextApi.forwardCompatible && (index == 0 || index == 1)) {
        Warning(-1, "#version", "",
                "version number deprecated in ZIV 3.0 forward compatible context driver");
    }
    EstablishVersion(index);
}

void GlslParseContext::ResetGlobalScope(int32_t index) {
    GlslSymbolTable* table = symbolTable;
    if (!table->builtInMode) {
        if (table->levels.size() > 1) GlslSymbolTable::PopLevel(table);
        if (table->levels.size() == 1) {
            table->outputs.clear();
            table->inputs.clear();
        }
    }
    if (!table->levels.empty()) {
        int32_t* p = table->levels.back()->defaultPrecision;
        p[kBasicFloat] = p[kBasicInt] = p[kBasicUint] = p[kBasicDouble] = 0;
        p[kBasicSampler2D] = p[kBasicSamplerCube] = 0;
        if (index <= 9) {
            p[kBasicFloat] = p[kBasicDouble] = p[kBasicInt] = p[kBasicUint] = 3;
        } else {
            if (language == 0) {
                p[kBasicFloat] = p[kBasicInt] = p[kBasicUint] = 3;
            } else if (language == 4) {
                p[kBasicInt] = p[kBasicUint] = 2;
            }
            p[kBasicSampler2D] = p[kBasicSamplerCube] = 1;
        }
    }
    GlslSymbolTable::PushLevel(table);
}

// Version gates.

int GlslParseContext::CheckMinimumVersion(int32_t desktopMinimum, int32_t esMinimum,
                                          ExtensionMask mask) {
    if (builtinMode) return 0;
    if (profile != 0) {
        if (versionIndex >= desktopMinimum || AnyExtensionEnabled(mask)) return 0;
        return profile == 3 ? 1 : 2;
    }
    if (versionIndex >= esMinimum) return 0;
    return AnyExtensionEnabled(mask) ? 0 : 2;
}

int GlslParseContext::CheckVersionRange(int32_t desktopMinimum, int32_t desktopDeprecated,
                                        int32_t desktopRemoved, int32_t esMinimum,
                                        int32_t esRemoved, ExtensionMask mask) {
    if (builtinMode) return 0;
    if (profile != 0) {
        if (versionIndex < desktopMinimum) return CheckMinimumVersion(desktopMinimum, 13, mask);
        if (versionIndex < desktopDeprecated) return 0;
        if (contextApi.forwardCompatible) return 2;
        if (profile == 2) return 0;
        return versionIndex >= desktopRemoved ? 2 : 0;
    }
    if (versionIndex < esMinimum) return AnyExtensionEnabled(mask) ? 0 : 2;
    return versionIndex >= esRemoved ? 2 : 0;
}

bool GlslParseContext::IsFeatureAvailable(int32_t desktopMinimum, int32_t esMinimum) {
    return CheckMinimumVersion(desktopMinimum, esMinimum, 0) != 2;
}

bool GlslParseContext::ArrayOperandsAllowed(GlslNode* left, GlslNode* right) {
    if (builtinMode || profile != 0 || versionIndex >= 11) return true;
    for (GlslNode* node : {left, right}) {
        GlslTypedNode* typed = node != nullptr ? node->AsTyped() : nullptr;
        if (typed != nullptr &&
            (typed->type.arraySizes != nullptr || typed->type.vertexArraySize != nullptr)) {
            return false;
        }
    }
    return true;
}

bool GlslParseContext::CheckSymbolVersion(int32_t location, const char* name, GlslSymbol* symbol) {
    const bool function = symbol->IsFunction();
    const char* notAvailable = function ? "function is not available in current GLSL version"
                                        : "variable is not available in current GLSL version";
    const char* removedFc = function ? "function is removed in Forward Compatibile context"
                                     : "variable is removed in Forward Compatibile context";
    if (profile == 0) {
        const VersionCondition& c = symbol->esCondition;
        if (versionIndex < c.introduced) {
            if (builtinMode || AnyExtensionEnabled(c.extensions)) return true;
            if (!function) Error(location, notAvailable, name, "%s", "");
            return false;
        }
        if (versionIndex >= c.removed) return builtinMode || AnyExtensionEnabled(c.extensions);
        return true;
    }
    const VersionCondition& c = symbol->desktopCondition;
    if (versionIndex < c.introduced) {
        if (builtinMode || AnyExtensionEnabled(c.extensions)) return true;
        if (profile == 3) {
            Warning(location, notAvailable, name, "%s", "");
            return true;
        }
        if (!function) Error(location, notAvailable, name, "%s", "");
        return false;
    }
    if (versionIndex < c.deprecated) return true;
    if (contextApi.forwardCompatible) {
        if (builtinMode || AnyExtensionEnabled(c.extensions)) return true;
        Error(location, removedFc, name, "%s", "");
        return false;
    }
    if (profile == 2) return true;
    if (versionIndex < c.removed) return true;
    if (builtinMode || AnyExtensionEnabled(c.extensions)) return true;
    Error(location, notAvailable, name, "%s", "");
    return false;
}

bool GlslParseContext::IsSymbolAvailable(int32_t location, const char* name, GlslSymbol* symbol) {
    return builtinMode || CheckSymbolVersion(location, name, symbol);
}

int GlslParseContext::CheckReservedName(int32_t location, const char* name) {
    const size_t length = std::strlen(name);
    // The geometry-shader extensions let a shader size gl_TexCoordIn by
    // redeclaring it, as gl_TexCoord may be in every version.
    const bool texCoordIn = std::strcmp(name, "gl_TexCoordIn") == 0 && language == 3 &&
                            (IsExtensionEnabled("GL_ARB_geometry_shader4") ||
                             IsExtensionEnabled("GL_EXT_geometry_shader4"));
    if (length >= 3 && std::strncmp(name, "gl_", 3) == 0 && std::strcmp(name, "gl_TexCoord") != 0 &&
        std::strcmp(name, "gl_FragCoord") != 0 && !texCoordIn && !builtinMode) {
        if (profile == 0) {
            Error(location, "reserved built-in name", "gl_", "%s", "");
            return 1;
        }
        if (versionIndex <= 1) {
            if (profile == 3) {
                Warning(location, "reserved built-in prefix in GLSL version 1.10 and 1.20", "gl_",
                        "%s", "");
            } else {
                Error(location, "reserved built-in name", "gl_", "%s", "");
                return 1;
            }
        }
    }
    if (std::strstr(name, "__") != nullptr) {
        if (profile == 0) {
            Error(location, "Two consecutive underscores are reserved for future use.", name, "%s",
                  "");
            return 1;
        }
        char where[64];
        FormatLocation(where, sizeof(where), location < 0 ? CurrentLocation() : location);
        MessageSink::Append(sink, "WARNING: ");
        MessageSink::Append(sink, where);
        MessageSink::Append(sink, ": ");
        MessageSink::Append(sink, "Two consecutive underscores are reserved for future use.");
        MessageSink::Append(sink, "\n");
    }
    return 0;
}

// Symbols and declarations.

GlslSymbol* GlslParseContext::FindSymbol(const char* name, bool* foundInBuiltIns,
                                         bool* outerLevel) {
    GlslSymbol* symbol =
        GlslSymbolTable::FindResolvingBlockMembers(symbolTable, name, foundInBuiltIns, outerLevel);
    if (symbol != nullptr) return symbol;
    // A built-in not yet declared is declared now, into the built-in level.
    symbol = DeclareBuiltin(name);
    if (symbol != nullptr && foundInBuiltIns != nullptr) *foundInBuiltIns = true;
    return symbol;
}

GlslSymbol* GlslParseContext::DeclareBuiltin(const char* name) {
    if (compiler == nullptr || builtinMode || compiler->registry == nullptr) return nullptr;
    return BuiltinRegistry::Declare(compiler->registry, name, language, contextApi);
}

void GlslParseContext::CheckRedefinition(const char* name, int32_t location) {
    if (GlslSymbolTable::Find(symbolTable, name, nullptr, nullptr) != nullptr ||
        DeclareBuiltin(name) != nullptr) {
        Error(location, "redefinition", name, "%s", "");
        MarkFailed();
    }
}

int GlslParseContext::CheckImplementationLimit(int32_t location, const char* name,
                                               const GlslType* type) {
    // No declaration may hold more components than 32-bit sizes can count.
    constexpr int64_t kLimit = int64_t{1} << 28;
    if (GlslType::ComponentCount(type) <= kLimit) return 0;
    Error(location, "declaration exceeds an implementation limit", name, "%s", "");
    MarkFailed();
    return 1;
}

namespace {

// Makes a variable of the declaration and enters it; null when the scope
// already holds the name.
GlslVariable* EnterNewVariable(GlslParseContext* c, PoolString* name, const GlslType* type) {
    auto* variable = PoolNew<GlslVariable>(name, type);
    variable->stream = c->currentStream;
    return GlslSymbolTable::InsertDeclaredVariable(c->symbolTable, variable) ? variable : nullptr;
}

int ReportVoidDeclaration(GlslParseContext* c, int32_t location, const PoolString* name,
                          const GlslType* type) {
    if (type->basicType != kBasicVoid) return 0;
    c->Error(location, "illegal use of type 'void'", name->c_str(), "%s", "");
    return 1;
}

}  // namespace

namespace {

// The image and atomic-counter checks of a new variable.
int CheckOpaqueVariable(GlslParseContext* c, GlslType* type) {
    if (type->basicType >= kBasicImageFirst && type->basicType <= kBasicImageLast) {
        return c->CheckImageVariable(type);
    }
    if (type->basicType == kBasicAtomicUint) return c->CheckAtomicCounter(type);
    return 0;
}

}  // namespace

int GlslParseContext::DeclareVariable(int32_t location, PoolString* name, const GlslType* type) {
    if (!builtinMode && CheckReservedName(location, name->c_str()) != 0) MarkFailed();
    if (errorCount > 0) return 1;
    if (CheckImplementationLimit(location, name->c_str(), type) != 0) return 1;
    GlslType checked;
    GlslType::CopyConstruct(&checked, type);
    if (CheckOpaqueVariable(this, &checked) != 0) return 1;
    if (EnterNewVariable(this, name, &checked) == nullptr) {
        Error(location, "redefinition", name->c_str(), "%s", "");
        return 1;
    }
    return ReportVoidDeclaration(this, location, name, type);
}

int GlslParseContext::DeclareArrayVariable(int32_t location, PoolString* name, const GlslType* type,
                                           GlslVariable** out) {
    *out = nullptr;
    const PoolIntVector* sizes = type->arraySizes;
    if (!builtinMode && profile == 0 && sizes != nullptr && !sizes->empty() && (*sizes)[0] == -1) {
        Error(location, "unsized arrays are not allowed", name->c_str(), "%s", "");
        return 1;
    }
    bool atBuiltIn = false;
    bool atTop = false;
    GlslSymbol* found =
        GlslSymbolTable::FindResolvingBlockMembers(symbolTable, name->c_str(), &atBuiltIn, &atTop);
    if (found == nullptr && (found = DeclareBuiltin(name->c_str())) != nullptr) {
        atBuiltIn = true;
        atTop = symbolTable->levels.size() == 1;
    }
    if (found != nullptr && atTop) {
        GlslVariable* existing = found->AsVariable();
        if (existing == nullptr) {
            Error(location, "variable expected", name->c_str(), "%s", "");
            return 1;
        }
        if (existing->isBuiltIn && !builtinMode &&
            !CheckSymbolVersion(location, name->c_str(), existing)) {
            return 0;
        }
        *out = existing;
        if (existing->type.arraySizes == nullptr) {
            Error(location, "redeclaring non-array as array", name->c_str(), "%s", "");
            return 1;
        }
        if ((*existing->type.arraySizes)[0] > 0) {
            Error(location, "redeclaration of array with size", name->c_str(), "%s", "");
            return 1;
        }
        if (existing->type.basicType != type->basicType ||
            existing->type.columns != type->columns || existing->type.rows != type->rows ||
            existing->type.members != type->members) {
            Error(location, "redeclaration of array with a different type", name->c_str(), "%s",
                  "");
            return 1;
        }
        existing->type.arraySizes = CopyIntVector(type->arraySizes);
    } else {
        if (!builtinMode && CheckReservedName(location, name->c_str()) != 0) return 1;
        if (CheckImplementationLimit(location, name->c_str(), type) != 0) return 1;
        // Every element of an array of arrays takes the next binding, so the
        // last one is the binding plus the product of all sizes minus 1.
        int64_t size = type->arraySizes != nullptr && !type->arraySizes->empty() ? 1 : 0;
        if (size > 0) {
            for (const int32_t dimension : *type->arraySizes) {
                size = dimension > 0 ? std::min<int64_t>(size * dimension, 1 << 20) : 0;
                if (size == 0) break;
            }
        }
        if (size > 0 && type->layoutBinding != 255 &&
            CheckBindingLimit(type, static_cast<int32_t>(type->layoutBinding + size - 1)) != 0) {
            return 1;
        }
        GlslType checked;
        GlslType::CopyConstruct(&checked, type);
        if (CheckOpaqueVariable(this, &checked) != 0) return 1;
        *out = EnterNewVariable(this, name, &checked);
        if (*out == nullptr) {
            Error(location, "INTERNAL ERROR inserting new symbol", name->c_str(), "%s", "");
            return 1;
        }
        // Arrays of interface blocks, and of structs where interfaces may be
        // structs, are flattened into their members.
        const GlslType& declared = (*out)->type;
        if (declared.basicType == kBasicBlock) {
            if (DeclareBlockMembers(location, &declared, true, nullptr, "", "") == 0) return 1;
        } else if (declared.basicType == kBasicStruct &&
                   (CheckMinimumVersion(4, 11, 0) != 2 || profile == 3)) {
            if (DeclareBlockMembers(location, &declared, true, nullptr, "", name->c_str()) == 0) {
                return 1;
            }
        }
    }
    return ReportVoidDeclaration(this, location, name, type);
}

int GlslParseContext::DeclareParameter(GlslType* type, PoolString* identifier,
                                       const PoolIntVector* sizes, GlslParameter* parameter) {
    parameter->name = nullptr;
    parameter->type = type;
    CheckParameterQualifiers(type);
    int result = 0;
    if (identifier != nullptr) {
        if (!builtinMode) result = CheckReservedName(type->sourceLoc, identifier->c_str());
        if (type->basicType == kBasicVoid) {
            Error(type->sourceLoc, "illegal use of type 'void'", "", "%s", "");
            result = 1;
        }
        parameter->name = identifier;
    }
    if (sizes != nullptr) {
        GlslType::PrependArraySizes(type, sizes);
        bool unsized = false;
        for (int32_t& size : *type->arraySizes) {
            if (size == -1) {
                size = 1;
                unsized = true;
            }
        }
        if (unsized) {
            Error(type->sourceLoc, "all array sizes are required for a parameter declaration", "",
                  "%s", "");
            MarkFailed();
            return 0;
        }
    }
    if (result == 1) MarkFailed();
    return result;
}

GlslAggregateNode* GlslParseContext::BeginFunctionDefinition(int32_t location,
                                                             GlslFunction* function) {
    GlslSymbolTable::PushLevel(symbolTable);
    returnSeen = false;
    currentFunctionReturnType = &function->returnType;
    auto* parameters = PoolNew<GlslAggregateNode>(location, EOpParameters);
    for (const GlslParameter& p : function->parameters) {
        if (p.name == nullptr) {
            parameters->children.push_back(
                PoolNew<GlslSymbolNode>(location, 0, NewPoolString(""), p.type));
            continue;
        }
        auto* variable = PoolNew<GlslVariable>(p.name, p.type);
        if (!GlslSymbolTable::InsertSymbol(symbolTable, variable)) {
            Error(location, "redefinition", p.name->c_str(), "%s", "");
            MarkFailed();
        }
        parameters->children.push_back(
            PoolNew<GlslSymbolNode>(location, variable->uniqueId, p.name, p.type));
    }
    loopDepth = selectionDepth = blockDepth = switchDepth = 0;
    return parameters;
}

GlslAggregateNode* GlslParseContext::EndFunctionDefinition(GlslNode* parameters, GlslNode* body) {
    GlslSymbolTable::PopLevel(symbolTable);
    GlslAggregateNode* aggregate = parameters != nullptr ? parameters->AsAggregate() : nullptr;
    if (aggregate == nullptr || aggregate->op != EOpParameters) {
        auto* fresh = PoolNew<GlslAggregateNode>(0, EOpNull);
        if (parameters != nullptr) fresh->children.push_back(parameters);
        aggregate = fresh;
    } else {
        auto* joined = PoolNew<GlslAggregateNode>(parameters->sourceLoc, EOpNull);
        joined->children.push_back(parameters);
        aggregate = joined;
    }
    if (body != nullptr) aggregate->children.push_back(body);
    return aggregate;
}

void GlslParseContext::EndParse() {
    scanner = nullptr;
    anonymousBlockCount = 0;
    atomicCounterNextOffset.clear();
    atomicCounterRanges.clear();
    uniformBlockMatrixLayout = bufferBlockMatrixLayout = 6;
    uniformBlockPacking = bufferBlockPacking = 1;
}

void PushSwitchContext(GlslParseContext* context) {
    context->switchContexts.push_back({PoolNew<PoolNodeVector>(), context->loopDepth,
                                       context->selectionDepth, context->blockDepth});
    ++context->switchDepth;
}
