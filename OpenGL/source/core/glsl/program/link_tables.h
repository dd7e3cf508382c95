// The program-side tables a stage's register manager reads and fills while
// it places variables: the application's attribute and frag-data bindings,
// the active attributes, the varying tables that carry packed words between
// stages, the context's built-in variable maps and the varying packer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

// Generic attribute locations bound with glBindAttribLocation.
class AttribLocationTable {
  public:
    void Bind(const std::string& name, int32_t location) { locations_[name] = location; }
    // The bound location; "name[i]" answers the array's location plus i, an
    // array is also found under "name[0]"; -1 when not bound.
    int32_t GetLocation(const std::string& name) const;

  private:
    std::map<std::string, int32_t> locations_;
};

struct ActiveAttribute {
    std::string name;
    int32_t elementCount;
    uint8_t isArray;
    int32_t mask;
    int32_t locationCount;
    int32_t glType;
    int32_t location;
    int32_t inputSlot;
    int32_t builtinNumber;
    uint8_t doubleSlot;
    uint8_t isDouble;
};

class ActiveAttributeTable {
  public:
    void AddAttribute(const std::string& name, int32_t elementCount, uint8_t isArray, int32_t mask,
                      int32_t locationCount, int32_t glType, int32_t location, int32_t inputSlot,
                      int32_t builtinNumber, uint8_t doubleSlot);
    std::vector<ActiveAttribute> entries;
    int32_t activeCount = 0;
};

// Fragment outputs by location and colour index.
class FragDataLocationTable {
  public:
    static constexpr int32_t kLocationCount = 16;
    void Bind(const std::string& name, int32_t location, int32_t index);
    int32_t GetLocation(const std::string& name) const;
    int32_t GetIndex(const std::string& name) const;
    // 0, 2 when another output holds the location and index, 6 when the
    // locations run out; a negative location waits for ResolvePending.
    int32_t AddOutput(const std::string& name, int32_t elementCount, uint8_t isArray,
                      int32_t location, int32_t index, int32_t glType);
    int32_t ResolvePending();
    void Reset() { entries.clear(); }
    int32_t GetCount() const { return static_cast<int32_t>(entries.size()); }

    struct Entry {
        std::string name;
        int32_t elementCount;
        uint8_t isArray;
        int32_t location;
        int32_t index;
        int32_t glType;
        uint8_t pending;
    };
    std::vector<Entry> entries;

  private:
    const Entry* Find(const std::string& name) const;
    int32_t Place(Entry* entry);
};

struct VaryingEntry {
    std::string name;
    VariableDescriptor descriptor;
    std::vector<uint32_t> words;  // one per element, in element order
    int32_t kind;
    int32_t tag;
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
