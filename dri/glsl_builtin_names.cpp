#include "dri/glsl_builtin_names.h"

#include <new>

#include "os/capability_tables.h"

namespace {
struct NameRow {
    const char* text;
    int32_t number;
};

constexpr NameRow kUniforms[] = {
#define BUILTIN_UNIFORM(name, number) {name, number},
#define BUILTIN_LIGHT_UNIFORM(format, offset)
#define BUILTIN_TEXTURE_UNIFORM(format, offset)
#define BUILTIN_ATTRIBUTE(name, number)
#define BUILTIN_TESS_LEVEL(name, number)
#define BUILTIN_FRAGMENT_OUTPUT(name, number)
#define BUILTIN_SYSTEM_VALUE(name, number)
#include "dri/glsl_builtin_names.inc"
#undef BUILTIN_UNIFORM
#undef BUILTIN_LIGHT_UNIFORM
#undef BUILTIN_TEXTURE_UNIFORM
#undef BUILTIN_ATTRIBUTE
#undef BUILTIN_TESS_LEVEL
#undef BUILTIN_FRAGMENT_OUTPUT
#undef BUILTIN_SYSTEM_VALUE
};

// Per-light and per-unit formats: the offset from the light's (unit's) base.
constexpr NameRow kLightFormats[] = {
#define BUILTIN_UNIFORM(name, number)
#define BUILTIN_LIGHT_UNIFORM(format, offset) {format, offset},
#define BUILTIN_TEXTURE_UNIFORM(format, offset)
#define BUILTIN_ATTRIBUTE(name, number)
#define BUILTIN_TESS_LEVEL(name, number)
#define BUILTIN_FRAGMENT_OUTPUT(name, number)
#define BUILTIN_SYSTEM_VALUE(name, number)
#include "dri/glsl_builtin_names.inc"
#undef BUILTIN_UNIFORM
#undef BUILTIN_LIGHT_UNIFORM
#undef BUILTIN_TEXTURE_UNIFORM
#undef BUILTIN_ATTRIBUTE
#undef BUILTIN_TESS_LEVEL
#undef BUILTIN_FRAGMENT_OUTPUT
#undef BUILTIN_SYSTEM_VALUE
};

constexpr NameRow kTextureFormats[] = {
#define BUILTIN_UNIFORM(name, number)
#define BUILTIN_LIGHT_UNIFORM(format, offset)
#define BUILTIN_TEXTURE_UNIFORM(format, offset) {format, offset},
#define BUILTIN_ATTRIBUTE(name, number)
#define BUILTIN_TESS_LEVEL(name, number)
#define BUILTIN_FRAGMENT_OUTPUT(name, number)
#define BUILTIN_SYSTEM_VALUE(name, number)
#include "dri/glsl_builtin_names.inc"
#undef BUILTIN_UNIFORM
#undef BUILTIN_LIGHT_UNIFORM
#undef BUILTIN_TEXTURE_UNIFORM
#undef BUILTIN_ATTRIBUTE
#undef BUILTIN_TESS_LEVEL
#undef BUILTIN_FRAGMENT_OUTPUT
#undef BUILTIN_SYSTEM_VALUE
};

// The four small maps: a map index (1 attributes ... 4 system values) per row.
struct KindRow {
    int map;
    const char* text;
    int32_t number;
};
constexpr KindRow kOtherNames[] = {
#define BUILTIN_UNIFORM(name, number)
#define BUILTIN_LIGHT_UNIFORM(format, offset)
#define BUILTIN_TEXTURE_UNIFORM(format, offset)
#define BUILTIN_ATTRIBUTE(name, number) {1, name, number},
#define BUILTIN_TESS_LEVEL(name, number) {2, name, number},
#define BUILTIN_FRAGMENT_OUTPUT(name, number) {3, name, number},
#define BUILTIN_SYSTEM_VALUE(name, number) {4, name, number},
#include "dri/glsl_builtin_names.inc"
#undef BUILTIN_UNIFORM
#undef BUILTIN_LIGHT_UNIFORM
#undef BUILTIN_TEXTURE_UNIFORM
#undef BUILTIN_ATTRIBUTE
#undef BUILTIN_TESS_LEVEL
#undef BUILTIN_FRAGMENT_OUTPUT
#undef BUILTIN_SYSTEM_VALUE
};

void InsertFormatted(BuiltinNameMap& map, const char* format, int index, int32_t number) {
    char buffer[256];
    FormatBounded(buffer, sizeof(buffer), format, index);
    map.emplace(buffer, number);
}
}  // namespace

bool InitBuiltinNameMaps(BuiltinNameMaps* maps) {
    try {
        for (const NameRow& row : kUniforms) maps->uniforms.emplace(row.text, row.number);
        for (int light = 0; light < kBuiltinLightCount; ++light) {
            const int32_t base = kBuiltinLightBase + kBuiltinLightStride * light;
            for (const NameRow& row : kLightFormats) {
                InsertFormatted(maps->uniforms, row.text, light, base + row.number);
            }
        }
        for (int unit = 0; unit < kBuiltinTextureUnitCount; ++unit) {
            const int32_t base = kBuiltinTextureBase + kBuiltinTextureStride * unit;
            for (const NameRow& row : kTextureFormats) {
                InsertFormatted(maps->uniforms, row.text, unit, base + row.number);
            }
        }
        BuiltinNameMap* const others[] = {nullptr, &maps->attributes, &maps->tessLevels,
                                          &maps->fragmentOutputs, &maps->systemValues};
        for (const KindRow& row : kOtherNames) others[row.map]->emplace(row.text, row.number);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ClearBuiltinNameMaps(BuiltinNameMaps* maps) {
    maps->systemValues.clear();
    maps->fragmentOutputs.clear();
    maps->tessLevels.clear();
    maps->attributes.clear();
    maps->uniforms.clear();
}

int32_t LookupBuiltinName(const BuiltinNameMap& map, const std::string& name) {
    auto it = map.find(name);
    return it == map.end() ? -1 : it->second;
}
