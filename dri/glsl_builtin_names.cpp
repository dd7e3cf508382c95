#include "dri/glsl_builtin_names.h"

#include <new>

#include "os/capability_tables.h"

namespace {
// Which map a row fills; light and texture-unit rows are formats of an
// index, numbered from that light's (unit's) base.
enum class NameKind {
    Uniform,
    LightFormat,
    TextureFormat,
    Attribute,
    TessLevel,
    FragmentOutput,
    SystemValue
};

struct NameRow {
    NameKind kind;
    const char* text;
    int32_t number;
};

constexpr NameRow kNames[] = {
#define BUILTIN_UNIFORM(name, number) {NameKind::Uniform, name, number},
#define BUILTIN_LIGHT_UNIFORM(format, offset) {NameKind::LightFormat, format, offset},
#define BUILTIN_TEXTURE_UNIFORM(format, offset) {NameKind::TextureFormat, format, offset},
#define BUILTIN_ATTRIBUTE(name, number) {NameKind::Attribute, name, number},
#define BUILTIN_TESS_LEVEL(name, number) {NameKind::TessLevel, name, number},
#define BUILTIN_FRAGMENT_OUTPUT(name, number) {NameKind::FragmentOutput, name, number},
#define BUILTIN_SYSTEM_VALUE(name, number) {NameKind::SystemValue, name, number},
#include "dri/glsl_builtin_names.inc"
#undef BUILTIN_UNIFORM
#undef BUILTIN_LIGHT_UNIFORM
#undef BUILTIN_TEXTURE_UNIFORM
#undef BUILTIN_ATTRIBUTE
#undef BUILTIN_TESS_LEVEL
#undef BUILTIN_FRAGMENT_OUTPUT
#undef BUILTIN_SYSTEM_VALUE
};

// A format row's name for each of `count` indices, numbered from that
// index's base.
void InsertFormatted(BuiltinNameMap& map, const NameRow& row, int count, int32_t base,
                     int32_t stride) {
    char buffer[256];
    for (int index = 0; index < count; ++index) {
        FormatBounded(buffer, sizeof(buffer), row.text, index);
        map.emplace(buffer, base + stride * index + row.number);
    }
}
}  // namespace

bool InitBuiltinNameMaps(BuiltinNameMaps* maps) {
    try {
        for (const NameRow& row : kNames) {
            switch (row.kind) {
                case NameKind::Uniform:
                    maps->uniforms.emplace(row.text, row.number);
                    break;
                case NameKind::LightFormat:
                    InsertFormatted(maps->uniforms, row, kBuiltinLightCount, kBuiltinLightBase,
                                    kBuiltinLightStride);
                    break;
                case NameKind::TextureFormat:
                    InsertFormatted(maps->uniforms, row, kBuiltinTextureUnitCount,
                                    kBuiltinTextureBase, kBuiltinTextureStride);
                    break;
                case NameKind::Attribute:
                    maps->attributes.emplace(row.text, row.number);
                    break;
                case NameKind::TessLevel:
                    maps->tessLevels.emplace(row.text, row.number);
                    break;
                case NameKind::FragmentOutput:
                    maps->fragmentOutputs.emplace(row.text, row.number);
                    break;
                case NameKind::SystemValue:
                    maps->systemValues.emplace(row.text, row.number);
                    break;
            }
        }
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
