// The varyings of one side of one linked stage: each varying's descriptor
// and name, the packed register word of every array element, and per output
// register what last wrote it. The register manager fills it, the link
// resets it, and transform feedback and the resource queries read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

struct BinaryStream;

constexpr uint8_t kVaryingUnread = 4;

struct VaryingEntry {
    std::string name;
    VariableDescriptor descriptor;
    std::vector<uint32_t> words;  // one per element: component bits 0-1, register bits 2-23
    int32_t kind;
    int32_t tag;
    // 1: the name is qualified ("_O;block;member"); 2: a member of a block
    // without an instance name; kVaryingUnread (4): held for the layout of
    // another stage, which the stage itself does not read.
    uint8_t flags = 0;
    int32_t reserved = 0;  // carried through program binaries
    int32_t stream = 0;    // vertex stream the varying is emitted to
    int32_t modeB = 0;     // the descriptor's interpolation word (0-3)
    int32_t modeA = 0;     // the descriptor's auxiliary word (0-2)

    // The length + 1 of the name the resource queries report. A composite
    // name ("_O;gl_PerVertex;gl_Position") is reported block-qualified
    // ("gl_PerVertex.gl_Position") or as its member ("gl_Position"), by the
    // stage and direction for built-in blocks.
    uint32_t GetNameLength(bool isOutput, int32_t stage) const;
    // The name the queries report.
    std::string DisplayName(bool isOutput, int32_t stage) const;

    // The entry's program-binary record; a read refuses kinds outside 0-30
    // and modes outside their ranges.
    uint64_t BinarySize() const;
    void WriteBinary(BinaryStream* stream);
    void ReadBinary(BinaryStream* stream);
    // The record's leading fields (descriptor, name, flags, words and kind),
    // which transform feedback's varying records share; a read refuses
    // kinds outside 0-30.
    // Flags above `highestFlags` are refused: a stage table's entry may be
    // marked kVaryingUnread, a captured varying's record may not.
    void TransferLeadingFields(BinaryStream* stream, uint8_t highestFlags = 3);
};

class VaryingTable {
  public:
    static constexpr int32_t kRegisters = 32;

    void Reset();
    // The table of these entries alone (a program binary's copy for the
    // queries): names and entries, no register summaries.
    void Restore(std::vector<VaryingEntry> restored);
    // Finds the entry by name (by kind for built-ins, kinds 10-11 and 12-13
    // as 5 and 6) or adds it, and sets its word of `element`. With `merge`
    // kinds 10-13 are stored as 5 and 6.
    void AddOrUpdate(const std::string& name, const VariableDescriptor& descriptor, int32_t element,
                     uint32_t word, int32_t kind, int32_t tag, bool output, int32_t stage,
                     bool merge);
    int32_t FindIndexByName(const std::string& name) const;
    VaryingEntry* FindByName(const std::string& name, int32_t* index);
    // A name with up to two subscripts ("v[2]", "block.member[1][3]"):
    // true when it names a valid element; the subscripts are in and out
    // (-1: none).
    bool FindByNameWithSubscripts(const std::string& name, VaryingEntry** entry, int32_t* first,
                                  int32_t* second, int32_t* length);
    bool FindByQualifiedName(const std::string& name, VaryingEntry** entry);
    VaryingEntry* FindByLocation(int32_t location, int32_t* index);
    VaryingEntry* FindBuiltin(int32_t kind, int32_t* index, bool merge);
    // The reported name of entry `index`: nothing for an index outside the
    // table or size 0; at most size - 1 characters and a terminator.
    void GetName(int32_t index, int32_t size, int32_t* length, char* buffer, bool output,
                 int32_t stage) const;
    // The varying a transform-feedback name captures: the name with up to two
    // trailing subscripts removed (outer is set only when there are two;
    // each -1 when absent) and the entry's element count; null when nothing
    // matches or a subscript is out of range.
    const VaryingEntry* FindCaptureVarying(const std::string& name, int32_t* outer,
                                           int32_t* subscript, int32_t* elementCount) const;

    std::map<std::string, int32_t> nameMap;
    uint32_t longestName = 0;  // longest name in the map + 1
    std::vector<VaryingEntry> entries;
    uint32_t maxNameLength = 0;
    int32_t usageOfRegister[kRegisters];
    int32_t componentExtent[kRegisters] = {};
    int32_t registerState[kRegisters];
    int32_t modeBOfRegister[kRegisters] = {};
    int32_t modeAOfRegister[kRegisters] = {};
    int32_t registerTag[kRegisters] = {};
    // The next free register and component after the tessellation patch
    // values.
    uint32_t highestRegister = 0;
    uint32_t highestComponent = 0;

    VaryingTable();
};

// A stage's varying tables as the program-interface queries list them:
// inputs, outputs, per-patch inputs, per-patch outputs.
inline constexpr int kListedVaryingTables = 4;

// The varying usage code of a kind (0 outside 0-30); `element` is the
// element index (kind 3 gives 12 + element).
int32_t VaryingUsageOfKind(int32_t kind, int32_t element);
