// The program-side tables a stage's register manager reads and fills while
// it places variables: the application's attribute and frag-data bindings,
// the active attributes, the varying tables that carry packed words between
// stages, the context's built-in variable maps and the varying packer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/name_tables.h"
#include "OpenGL/source/core/glsl/program/variable_descriptor.h"
#include "OpenGL/source/core/glsl/program/varying_table.h"

// Name-to-number maps of the built-in variables, filled once per context.
struct BuiltinVariableMaps {
    std::map<std::string, int32_t> stateUniforms;
    std::map<std::string, int32_t> attributeNumbers;
    std::map<std::string, int32_t> varyingKinds;
    std::map<std::string, int32_t> fragmentOutputKinds;
    std::map<std::string, int32_t> systemValueKinds;

    int32_t AttributeNumber(const std::string& name) const;
    int32_t VaryingKind(const std::string& name) const;
    // -1 when the name is not a built-in fragment output.
    int32_t FragmentOutputKind(const std::string& name) const;
    int32_t SystemValueKind(const std::string& name) const;

    // The maps as a context fills them.
    static BuiltinVariableMaps Standard();
    // The standard maps, made once for the process and never changed.
    static const BuiltinVariableMaps& Shared();
};

class StageVariableRecord;

// Built-in outputs of a stage without a fragment stage that have no
// fixed-function register, packed around the fixed ones: clip distance (7),
// clip vertex (8), layer (17), viewport index (18) and primitive id (19).
inline bool IsPackedBuiltinOutputKind(int32_t kind) {
    return kind == 7 || kind == 8 || (kind >= 17 && kind <= 19);
}

// Packs varying records into 32 four-component registers.
class VaryingPacker {
  public:
    virtual ~VaryingPacker() = default;
    // Packs `records` (numbered from `firstNumber`), writing each record's
    // assignment words and placed byte, and the first word of the registers
    // nothing took (register 32 when every register is at least partly
    // taken). 0; 5 for a record of 0 or more than 5 components; 6 when the
    // registers or the stage's component budget run out: 128 components
    // (GL_MAX_VERTEX_OUTPUT_COMPONENTS and the tessellation and geometry
    // limits), but 64 (GL_MAX_VARYING_COMPONENTS) for a vertex stage that
    // feeds the fragment stage (`lastStage`) and for the other stages. With
    // `fixedFunction` only user varyings are packed, around the registers
    // the others hold; `patch` packs a tessellation-control stage's
    // per-patch outputs.
    virtual int32_t Pack(std::vector<StageVariableRecord>* records, uint32_t firstNumber,
                         uint32_t* firstFreeWord, int32_t stageKind, bool patch, bool fixedFunction,
                         bool lastStage);
};
