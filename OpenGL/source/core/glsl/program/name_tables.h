// The name-to-location tables of a program: the name map every table
// begins with, the array subscript parser, the vertex attribute table (the
// application's bindings and the linked attributes) and the fragment output
// table (bindings and link-time placements), with the lists of further
// input and output names that follow them in the resource numbering.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An ordered map from a name to a record index, with the longest-name
// bookkeeping of the GL's maximum-length queries.
struct NameIndexMap {
    uint32_t maxNameLength = 0;  // longest key + 1
    std::map<std::string, int32_t> indexByName;
    std::string lastKey;  // the key of the last insert

    // Maps name (+ "[0]" for an array) to index unless the key is present.
    void Insert(const std::string& name, int32_t index, bool isArray);
    // The value of exactly that name (`length` bytes, negative: up to the
    // terminator), -1 when missing.
    int32_t FindExact(const char* name, int32_t length = -1) const;
};

enum SubscriptResult : int32_t {
    kSubscriptOk = 0,
    kSubscriptMalformed = 2,
    kSubscriptNone = 8,
};

// Splits "base[i]" in place: the text ends after the base name and `index`
// holds i. 0, 2 when malformed, 8 when there is no "[".
int32_t ParseArraySubscript(char* name, int32_t* index);

// The GL error the per-record queries record (GL_INVALID_VALUE).
inline constexpr uint32_t kNameTableInvalidValue = 0x0501;

struct AttribRecord {
    uint32_t type = 0;
    int32_t arraySize = 0;  // twice the elements for double types
    uint32_t activeMask = 0;
    std::string name;  // arrays carry "[0]"
    int32_t location = 0;
    int32_t firstSlot = 0;
    int32_t locationCount = 0;
    uint8_t twoSlotsPerLocation = 0;
    int32_t builtinKind = 30;  // 30: generic

    int32_t ElementCount() const;
};

// Whether a GL type is one of the double types.
bool IsDoubleGlType(uint32_t type);

class AttribLocationTable : public NameIndexMap {
  public:
    void AddAttribute(const std::string& name, int32_t arraySize, bool isArray,
                      int32_t activeMask, int32_t locationCount, uint32_t type, int32_t location,
                      int32_t firstSlot, int32_t builtinKind, uint8_t twoSlotsPerLocation);
    void MapInputSlots(int32_t firstSlot, int32_t location, int32_t count,
                       uint8_t twoSlotsPerLocation, bool isDouble);
    // glBindAttribLocation on the program's bindings.
    void Bind(int32_t location, const char* name);
    // The generic location of the named element, -1 when none.
    int32_t GetLocation(const std::string& name) const;
    // glGetActiveAttrib: 0, or kNameTableInvalidValue for a bad index or a
    // negative bufSize (nothing written).
    uint32_t GetActiveAttribute(uint32_t index, int32_t bufSize, int32_t* length, int32_t* size,
                                uint32_t* type, char* name) const;
    // Keeps only the attributes whose slots the compiled vertex program reads
    // (`usedInputs` null: none is known to be read).
    void KeepActiveAttributes(const uint32_t* usedInputs);
    void Swap(AttribLocationTable* other);

    std::vector<AttribRecord> records;
    uint32_t genericCount = 0;
    std::vector<uint32_t> slotLocation;
    std::vector<uint32_t> slotTwoSlots;
    std::vector<uint32_t> slotIsDouble;
    uint8_t hasDouble = 0;
};

// What the register manager fills for the linked vertex stage.
using ActiveAttributeTable = AttribLocationTable;

struct InputNameRecord {
    std::string name;
    int32_t index;
};

// Names copied into a caller's buffer: at most bufSize - 1 bytes and a
// terminator; `length` gets the bytes copied.
void CopyNameOut(const std::string& name, int32_t bufSize, int32_t* length, char* buffer);

// Program inputs after the attribute records (built-in vertex inputs).
struct VertexInputNameList {
    std::vector<InputNameRecord> records;

    int32_t FindIndex(const char* name) const;
    void CopyName(size_t record, int32_t bufSize, int32_t* length, char* buffer) const;
};

struct FragOutputRecord {
    std::string name;
    int32_t location = -1;
    int32_t index = 0;
    int32_t count = 0;
    uint8_t noCount = 1;
    uint8_t assigned = 0;
    uint32_t type = 0;
};

class FragDataLocationTable : public NameIndexMap {
  public:
    static constexpr int32_t kLocationCount = 8;

    FragDataLocationTable() { Reset(); }
    void Reset();
    // glBindFragDataLocation(Indexed) on the bindings: 0, 6 bad number or
    // index, 3 bad name.
    int32_t Bind(uint32_t colour, const char* name);
    int32_t BindIndexed(uint32_t colour, uint32_t colourIndex, const char* name);
    // Records and places one output: 0 (done or deferred), 2 a slot is
    // taken, 6 no room.
    int32_t AssignOutput(const std::string& name, int32_t count, bool isArray, int32_t location,
                         int32_t index, uint32_t type);
    int32_t AssignPending();
    int32_t Find(const std::string& name, int32_t* element) const;
    int32_t GetLocation(const std::string& name) const;
    int32_t GetIndex(const std::string& name) const;
    int32_t GetCount() const { return static_cast<int32_t>(records.size()); }
    // 0, or kNameTableInvalidValue for a position past the end.
    uint32_t GetOutputName(size_t record, int32_t bufSize, int32_t* length, char* buffer) const;
    // Name length + 1; -1 (with kNameTableInvalidValue in `error`) past the end.
    int32_t GetNameLength(size_t record, uint32_t* error) const;
    int32_t GetMaxNameLength() const;
    int32_t GetArraySize(size_t record) const;
    uint32_t GetType(size_t record) const;

    std::vector<FragOutputRecord> records;
    int32_t occupant[kLocationCount][2];

  private:
    int32_t BindRecord(uint32_t colour, int32_t colourIndex, const char* name);
};

struct OutputNameRecord {
    std::string name;
    int32_t index;
    uint32_t type;
    int32_t arraySize;
};

// Program outputs after the fragment output records (built-in outputs).
struct FragOutputNameList {
    std::vector<OutputNameRecord> records;

    int32_t FindIndex(const char* name) const;
    void CopyName(size_t record, int32_t bufSize, int32_t* length, char* buffer) const;
};
