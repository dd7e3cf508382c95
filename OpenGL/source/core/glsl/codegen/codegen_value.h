// The two records every code generator operation works on: a CodegenValue
// names what the tree computes or reads (a placed register with selectors,
// write enables and index links, or an immediate), an ILOperandDesc is its
// resolved form, ready to be written into an IL operand word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Component type codes of the generator: the GL enums for int, unsigned,
// float and double, and its own codes for booleans and for doubles held as
// two 32-bit halves.
enum CodegenType : int32_t {
    kCodegenInt = 5124,
    kCodegenUnsigned = 5125,
    kCodegenFloat = 5126,
    kCodegenBool = 5127,
    kCodegenDouble = 5130,
    kCodegenDoubleHalves = 5131,
    kCodegenFirstSampler = 5136,
    kCodegenLastFloatSampler = 5152,
};

class CodegenValue {
  public:
    CodegenValue() = default;
    virtual ~CodegenValue() = default;
    CodegenValue(const CodegenValue&) = default;
    CodegenValue& operator=(const CodegenValue&) = default;

    // Every field to its reset value; index links are cleared, not freed.
    void Reset() { *this = CodegenValue(); }
    bool IsImmediate() const { return registerId == 0; }
    bool IsIntegerLiteral() const {
        return registerId == 0 && componentType == kCodegenInt && componentCount == 1;
    }
    uint32_t Word(uint32_t i) const { return immediate.words[i]; }
    // Immediates filled in all four components.
    static CodegenValue Immediate(int32_t type, uint32_t word, uint32_t count = 4);
    static CodegenValue ImmediateWords(int32_t type, const uint32_t words[4], uint32_t count);
    // A register value with the first `count` components enabled and
    // identity selectors.
    static CodegenValue Register(uint32_t id, int32_t type, uint32_t count);
    // False only when two references to one variable provably address
    // different registers or components through constant indexes.
    static bool MayOverlap(const CodegenValue& a, const CodegenValue& b);

    std::string name;
    uint32_t registerId = 0;  // flat register number; 0 for an immediate
    CodegenValue* elementIndex = nullptr;
    CodegenValue* secondIndex = nullptr;  // per-vertex dimension
    CodegenValue* outerIndex = nullptr;
    CodegenValue* columnIndex = nullptr;
    CodegenValue* componentIndex = nullptr;
    CodegenValue* chainLink = nullptr;
    int32_t selectors[4] = {0, 1, 2, 3};
    int32_t componentType = -1;
    union {
        uint32_t words[8];
        uint8_t bytes[32];
        double doubles[4];
    } immediate = {};
    bool enables[4] = {true, true, true, true};
    uint32_t componentCount = 4;
    uint64_t offsetTriple[3] = {};
    int32_t atomicCounterKey = -1;
    int32_t sourceModifier = 0;  // 1 negate, 2 absolute value, 3 both
    bool flagA = false;
    bool flatIndex = false;
    uint32_t precision = 0;
    // A constant element index that counts registers rather than elements
    // (the register offsets of double operands).
    bool countsRegisters = false;
};

using CodegenValueList = std::vector<CodegenValue>;

// The shape of a register, as the stage resources describe it.
struct RegisterDescriptor {
    int32_t componentType = 0;
    int32_t secondType = 0;
    int32_t componentCount = 1;  // components per location entry
    int32_t columnCount = 1;     // location entries per element
    int32_t arrayLength = 1;     // element stride
    int32_t fourthCount = 1;
    uint8_t columnMajor = 1;
    int32_t wordW1 = -1;
    uint32_t precision = 0;
    uint8_t byteB = 255;
    int32_t wordW2 = -1;
    int32_t imageFormat = 0;
};

// What the stage resources keep for one register. Kinds: 1 uniform, 3
// sampler, 4 input, 5 buffer variable, 6 output, 7 temporary, 8 fragment
// output, 9 shared variable, 10 atomic counter, 11 image, 12 special
// register, 13 indexed temporary array (the operand's index word names the
// array, its register number the element register within it).
struct StageResourceRecord {
    int32_t kind = 0;
    int32_t words[5] = {};  // words[3]: an input's register number
    // A sampler whose size is queried is declared even when not sampled;
    // operand descriptions point at their record as const.
    mutable uint8_t sizeQueried = 0;
    // Each column of an element takes two registers, doubles 0 and 1 in
    // the first, 2 and 3 in the second (default-block double uniforms and
    // double locals, whose element counts are doubled).
    uint8_t doubleColumns = 0;
};

class OperandAccessorRegistry;

inline constexpr int32_t kResourceTemporaryArray = 13;

struct ILOperandDesc {
    ILOperandDesc() = default;
    ILOperandDesc(const ILOperandDesc& other) { Assign(other); }
    ILOperandDesc& operator=(const ILOperandDesc& other) {
        if (this != &other) {
            DropRegistry();
            Assign(other);
        }
        return *this;
    }
    ~ILOperandDesc() { DropRegistry(); }

    // Copies every field; a registry is shared and its sharing count raised.
    inline void Assign(const ILOperandDesc& source);
    // Drops this holder's share of the registry and the index vector.
    void Release() {
        DropRegistry();
        std::vector<int32_t>().swap(indexVector);
    }

    uint32_t registerNumber = 0;  // for an immediate: the number of literals
    int32_t elementCount = 0;
    RegisterDescriptor descriptor;
    std::vector<int32_t> indexVector;
    uint32_t componentOffset = 0;
    uint32_t registerId = 0;
    uint32_t ilRegisterType = 0;
    uint32_t registerIndexWord = 0;
    const StageResourceRecord* resourceRecord = nullptr;
    OperandAccessorRegistry* accessorRegistry = nullptr;
    union {
        uint32_t words[8];
        uint64_t doubles[4];
    } literals = {};

  private:
    void DropRegistry() {
        if (accessorRegistry != nullptr) DropRegistryShare();
        accessorRegistry = nullptr;
    }
    // The last holder of a registry destroys it.
    void DropRegistryShare();
};

// Per-operand stepping state of the double-precision route, shared by the
// descriptors that point at it and destroyed by the last of them.
class OperandAccessorRegistry {
  public:
    virtual ~OperandAccessorRegistry() = default;
    uint8_t autoDelete = 0;
    int32_t referenceCount = 0;
    void* generator = nullptr;
    void* registerProvider = nullptr;
    const ILOperandDesc* owner = nullptr;
    int32_t sharingCount = 1;
};

void ILOperandDesc::Assign(const ILOperandDesc& s) {
    registerNumber = s.registerNumber;
    elementCount = s.elementCount;
    descriptor = s.descriptor;
    // Most descriptions have no index vector: two empty ones need no copy.
    if (!s.indexVector.empty() || !indexVector.empty()) indexVector = s.indexVector;
    componentOffset = s.componentOffset;
    registerId = s.registerId;
    ilRegisterType = s.ilRegisterType;
    registerIndexWord = s.registerIndexWord;
    resourceRecord = s.resourceRecord;
    accessorRegistry = s.accessorRegistry;
    if (accessorRegistry != nullptr) ++accessorRegistry->sharingCount;
    literals = s.literals;
}

// Register ids whose matrices may keep rows in their registers: attributes,
// buffer variables, uniforms (row-major members of named blocks; the default
// block keeps a column per register) and locals.
inline bool InRowLayoutRange(uint32_t id) {
    return (id >= 1 && id <= 16) || (id >= 0x10000000u && id <= 0x3FFFFFFFu);
}

// The row-major register layout: the component index selects a register
// (a row); every other operand keeps a column per register.
inline bool IsRowRegisterLayout(const ILOperandDesc& d) {
    return InRowLayoutRange(d.registerId) && d.descriptor.columnMajor == 0;
}
