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

struct VaryingEntry {
    std::string name;
    VariableDescriptor descriptor;
    std::vector<uint32_t> words;  // one per element, in element order
    int32_t kind;
    int32_t tag;
    uint8_t flags = 0;
    int32_t reserved = 0;  // carried through program binaries
    int32_t stream = 0;    // vertex stream the varying is emitted to

    // The length + 1 of the name the resource queries report. A composite
    // name ("_O;gl_PerVertex;gl_Position") is reported block-qualified
    // ("gl_PerVertex.gl_Position") or as its member ("gl_Position"), by the
    // stage and direction for built-in blocks.
    uint32_t GetNameLength(bool isOutput, int32_t stage) const;
};

// The packed words one stage writes and the next matches its inputs against.
class VaryingTable {
  public:
    void Reset();
    // Finds the entry by name (by kind for built-ins) or adds it, and sets
    // its word of `element`.
    void AddOrUpdate(const std::string& name, const VariableDescriptor& descriptor, int32_t element,
                     uint32_t word, int32_t kind, int32_t tag, bool output, int32_t stageKind,
                     bool lastStage);
    VaryingEntry* FindByName(const std::string& name, int32_t* index);
    VaryingEntry* FindByLocation(int32_t location, int32_t* index);
    VaryingEntry* FindBuiltin(int32_t kind, int32_t* index, bool fragmentStage);
    // The varying a transform-feedback name captures: the name with up to two
    // trailing subscripts removed (outer is set only when there are two;
    // each -1 when absent) and the entry's element count; null when nothing
    // matches or a subscript is out of range.
    const VaryingEntry* FindCaptureVarying(const std::string& name, int32_t* outer,
                                           int32_t* subscript, int32_t* elementCount) const;

    std::vector<VaryingEntry> entries;
    uint32_t highestRegister = 0;
    uint32_t highestComponent = 0;
};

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
};

class StageVariableRecord;

// Packs varying records into 4-component registers.
class VaryingPacker {
  public:
    virtual ~VaryingPacker() = default;
    // Packs `records` (numbered from `firstNumber`), writing each record's
    // assignment words and placed byte; 0, 5 for an unsupported stage kind,
    // 6 when the registers run out. With `fixedFunction` only user varyings
    // are packed, around the registers the others hold.
    virtual int32_t Pack(std::vector<StageVariableRecord>* records, uint32_t firstNumber,
                         uint32_t* highestWord, int32_t stageKind, bool patch, bool fixedFunction);
};
