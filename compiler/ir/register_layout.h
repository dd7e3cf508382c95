// Where the register file of one compiled program holds what: the payload
// the hardware fills before the program starts, the locations of IL inputs,
// outputs and indexed temporaries, and the registers reserved for special
// purposes. 0xFEFEFEFE marks anything not assigned.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/translate/bucket_hash_map.h"
#include "compiler/translate/translator_registers.h"

class IRInstruction;

inline constexpr uint32_t kUnassignedRegister = 0xFEFEFEFE;
inline constexpr uint32_t kLayoutInputCount = 96;
inline constexpr uint32_t kPayloadTableSize = 32;

// One payload register that carries up to two IL inputs.
struct PayloadInputRecord {
    uint32_t reg;
    int32_t firstInput;
    int32_t secondInput;
    int32_t firstComponents;
    int32_t secondComponents;
};

// Owned list of small heap records, freed with the list.
struct LayoutRecordList {
    void** records = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    ~LayoutRecordList();
    bool Append(void* record);
};

// What one destination of the input marker carries: two (input register,
// component) pairs; register -1 marks an empty pair, component 4 every
// declared component.
struct InputSlotEntry {
    int32_t registers[2] = {-1, -1};
    uint32_t components[2] = {0, 0};
};
// The two constant slots of one constant-register marker destination (-1:
// none).
struct ConstantSlotEntry {
    int32_t slots[2] = {-1, -1};
};

class RegisterLayout : public CompilerObject {
  public:
    RegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                   uint32_t outputCount, uint32_t indexedTemporaryCount);
    ~RegisterLayout() override;

    virtual bool IsAllocatableRegister(uint32_t r);
    virtual uint32_t GetFirstInputRegister() { return firstInputRegister; }
    virtual void ReleasePayloadRegisters(uint32_t n) { fixedRegisterCount -= n; }
    virtual CompilerStatus Init();

    CompilerStatus LookupLocation(uint32_t reg, uint32_t* outRegister,
                                  uint32_t* outSubRegister) const;
    CompilerStatus AddLocation(uint32_t reg, uint32_t registerPart, uint32_t subRegister);
    uint32_t GetInputLocation(uint32_t input, bool useVariant, uint32_t variant) const;
    CompilerStatus CreateInputTriples();
    // Stores the three copies of payload register `payload` as the variants
    // 1-3 of the first valid input entry located there, and of the next
    // entry when it is valid and located there too. Without the triples
    // nothing is recorded.
    void RecordPayloadCopy(uint32_t payload, uint32_t copyA, uint32_t copyB, uint32_t copyC);
    void SetPayloadInstruction(IRInstruction* marker) { payloadInstruction = marker; }
    void SetPayloadCompanionInstruction(IRInstruction* marker) {
        payloadCompanionInstruction = marker;
    }
    IRInstruction* GetPayloadInstruction() const { return payloadInstruction; }
    IRInstruction* GetPayloadCompanionInstruction() const { return payloadCompanionInstruction; }
    void SetFirstInputRegister(uint32_t r) { firstInputRegister = r; }
    void ResetAllocatorCounters() { allocatorCounters[0] = allocatorCounters[1] = 0; }
    // The register allocators' counts: virtual registers numbered from the
    // fixed-register count, and the next register number to hand out.
    uint32_t& VirtualRegisterCount() { return allocatorCounters[0]; }
    uint32_t& RunningRegisterCount() { return allocatorCounters[1]; }
    uint32_t TakeRegisterNumber() { return allocatorCounters[1]++; }
    // Where spill code reads the scratch address: the second reserved
    // register when assigned, else the reserved register when it lies in the
    // payload, else register 0.
    uint32_t ScratchAddressRegister() const {
        if (secondSpecialRegister != kUnassignedRegister) return secondSpecialRegister;
        return headerRegister < PayloadRegisterLimit() ? headerRegister : 0;
    }
    // False for the reserved registers that allocation must leave alone.
    bool IsOrdinaryRegister(uint32_t r) { return IsAllocatableRegister(r); }
    // The three register counts and the fragment layout word the pass
    // pipeline reads: the fixed (payload) registers, which nothing defines;
    // the registers placed or created after them, so that the first two
    // together are the register bound; and, read again by the late passes
    // after passes created registers, the same created count. The layout
    // word is the first further word (nonzero turns the usage masks off for
    // fragment programs).
    uint32_t FirstRegisterCount() const { return fixedRegisterCount; }
    uint32_t SecondRegisterCount() const { return registersAfterPayload; }
    uint32_t ThirdRegisterCount() const { return registersAfterPayload; }
    uint32_t FragmentLayoutWord() const { return furtherWords[0]; }
    // Registers below this limit can hold a payload destination.
    uint32_t PayloadRegisterLimit() const { return fixedRegisterCount + registersAfterPayload; }
    // A register number the translators read: used below the register bound,
    // else register 0 (so an unassigned 0xFEFEFEFE reads as 0).
    uint32_t Checked(uint32_t r) const { return r < PayloadRegisterLimit() ? r : 0; }
    // A fresh temporary register: the first one after the bound, which grows.
    uint32_t TakeTemporaryRegister() { return fixedRegisterCount + registersAfterPayload++; }
    // n consecutive temporaries; the first is returned.
    uint32_t TakeTemporaryRegisters(uint32_t n) {
        const uint32_t r = fixedRegisterCount + registersAfterPayload;
        registersAfterPayload += n;
        return r;
    }

    int64_t referenceCount = 0;
    uint32_t mode;
    uint32_t temporaryCount;
    uint32_t inputCount;
    uint32_t outputCount;
    uint32_t reserved = 0;
    uint32_t indexedTemporaryCount;
    uint32_t headerRegister = kUnassignedRegister;
    uint32_t secondSpecialRegister = kUnassignedRegister;
    uint32_t specialRegisters[3] = {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister};
    uint32_t inputLocations[kLayoutInputCount];
    uint32_t* inputTriples = nullptr;
    BitSet inputValid;
    uint32_t fixedRegisterCount = 0;
    uint32_t registersAfterPayload = 0;
    uint32_t perThreadAreaSize = 0;
    uint32_t allocatorCounters[2] = {0, 0};
    uint32_t payloadRegisters[2] = {kUnassignedRegister, kUnassignedRegister};
    uint32_t* inputRegisterLocations = nullptr;
    uint32_t* outputRegisterLocations = nullptr;
    uint32_t* indexedTemporarySizes = nullptr;
    uint32_t* indexedTemporaryOffsets = nullptr;
    uint32_t* indexedTemporaryRegisters = nullptr;
    BucketHashMap locationMap;
    uint32_t furtherWords[3] = {0, 0, 0};
    uint32_t twoWords[2] = {0, 0};
    uint32_t lastRegister = kUnassignedRegister;
    LayoutRecordList* firstRecords = nullptr;
    LayoutRecordList* payloadInputRecords = nullptr;
    IRInstruction* payloadInstruction = nullptr;
    IRInstruction* payloadCompanionInstruction = nullptr;
    uint32_t firstInputRegister = kUnassignedRegister;
    // The payload's constant block and code-unit block (first register and
    // register count; unassigned and 0 when the payload has none).
    uint32_t constantBlockFirst = kUnassignedRegister;
    uint32_t constantBlockCount = 0;
    uint32_t codeUnitBlockFirst = kUnassignedRegister;
    uint32_t codeUnitBlockCount = 0;
    // Scratch memory in registers: four areas (the last one the indexed
    // temporary arrays that live in scratch), then the spill slots that
    // spill code insertion hands out.
    static constexpr uint32_t kScratchAreaIndexedTemporaries = 3;
    uint32_t scratchAreaSizes[4] = {0, 0, 0, 0};
    uint32_t spillSlotCount = 0;
    // General registers that hold one saved flag register.
    uint32_t registersPerSavedFlag = 1;
    // Per input-marker destination and per constant-register-marker
    // destination, in order.
    std::vector<InputSlotEntry> inputSlots;
    std::vector<ConstantSlotEntry> constantSlots;
    // The payload registers the two markers stand for, one per entry of the
    // lists above (the translator names reach them).
    std::vector<uint32_t> inputMarkerRegisters;
    std::vector<uint32_t> constantMarkerRegisters;
    // The local-invocation-index registers of dimensions x, y, z in the
    // layout's two rows.
    uint32_t invocationIndexRegisters[2][3] = {
        {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister},
        {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister}};
    // Whether r is one of the fixed entries (the valid input locations).
    bool IsFixedEntry(uint32_t r) const {
        for (uint32_t i = 0; i < kLayoutInputCount && i < inputValid.Size(); ++i)
            if (inputValid.TestBit(i) && inputLocations[i] == r) return true;
        return false;
    }
    // Registers given to the fixed destinations of payload instructions.
    uint32_t payloadDestinationTable[kPayloadTableSize];
    uint32_t secondPayloadDestinationTable[kPayloadTableSize];
    // The registers the translators read by name.
    TranslatorRegisterNames names;
};

void ReleaseRegisterLayout(RegisterLayout** holder);
// Sets the virtual-register count and the running register count to 0.
inline void ResetRegisterLayoutCounts(RegisterLayout* layout) { layout->ResetAllocatorCounters(); }
