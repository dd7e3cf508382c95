// Root class of every IR instruction: reference count, owning arena, opcode,
// kind, SIMD width and channel group, and one operand block split into
// destinations, extra destinations, sources, extra sources and tied sources.
// Its virtual operations are the questions the translators, passes,
// allocators and encoders ask an instruction; the root answers each with a
// default that the kind classes replace.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_operand.h"

class IRArena;
class IRBlock;
class IRUseDefTable;
class IREmitter;
class IRNativeWriter;
struct SimplifyContext;
class ConstantValueMap;
class RegisterLayout;
class SimdOperand;

// IR opcodes the root treats specially.
inline constexpr uint32_t kIROpcodeMove = 18;
inline constexpr uint32_t kIROpcodeMoveAlt = 19;
inline constexpr uint32_t kIROpcodeMergeA = 1036;
inline constexpr uint32_t kIROpcodeMergeB = 1037;
// Instruction flag bit 5: runs in all channels, without the channel mask.
inline constexpr uint8_t kInstructionAllChannels = 0x20;

// IR data type codes.
enum IRDataType : uint32_t {
    kIRTypeNone = 0,
    kIRTypeS8 = 1,
    kIRTypeU8 = 2,
    kIRTypeS16 = 3,
    kIRTypeU16 = 4,
    kIRTypeS32 = 5,
    kIRTypeU32 = 6,
    kIRTypeS64 = 7,
    kIRTypeU64 = 8,
    kIRTypeHalf = 9,
    kIRTypeFloat = 10,
    kIRTypeDouble = 11,
};

// Union-find forest of register representatives used by register
// coalescing; lookups shorten the paths by pointing each visited entry at its
// grandparent.
struct RegisterCoalescingMap {
    uint32_t* parent = nullptr;
    uint32_t count = 0;

    uint32_t Find(uint32_t r) const {
        if (parent == nullptr) return r;
        while (r < count && parent[r] != r) {
            const uint32_t up = parent[r];
            if (up < count) parent[r] = parent[up];
            r = up;
        }
        return r;
    }
};

// Names one operand: a source (regular or extra, by index over both) or a
// destination.
struct IROperandRef {
    bool isSource;
    uint32_t index;
};

// What the fixed-destination numbering from a base reads and advances.
struct FixedRegisterNumbering {
    uint32_t baseRegister = 0;
    uint32_t counter = 0;
};

// Register offset carried in units of a register (16 or 8 units).
struct RegisterOffsetDescriptor {
    uint8_t wideUnits = 0;
};

class IRInstruction {
  public:
    IRInstruction(IRArena* arena, uint8_t kindId, uint8_t simdWidth, uint32_t opcode);
    IRInstruction(const IRInstruction&) = delete;
    IRInstruction& operator=(const IRInstruction&) = delete;
    virtual ~IRInstruction();

    // ---- Operand block ----
    // Allocates the block for the counts already stored and fills the
    // defaults; 1, or 4 without arena pools or memory.
    CompilerStatus AllocateOperands();
    // Stores the four counts, then allocates the block for them.
    CompilerStatus AllocateOperands(uint8_t sources, uint8_t destinations, uint8_t extraSources,
                                    uint8_t extraDestinations) {
        sourceCount = sources;
        destinationCount = destinations;
        extraSourceCount = extraSources;
        extraDestinationCount = extraDestinations;
        return AllocateOperands();
    }
    uint32_t OperandCapacity() const {
        return uint32_t{sourceCount} + extraSourceCount +
               2u * (uint32_t{destinationCount} + extraDestinationCount);
    }
    IROperand& Source(uint32_t i) { return sources[i]; }
    const IROperand& Source(uint32_t i) const { return sources[i]; }
    IROperand& ExtraSource(uint32_t i) { return sources[sourceCount + i]; }
    const IROperand& ExtraSource(uint32_t i) const { return sources[sourceCount + i]; }
    IROperand& Destination(uint32_t i) { return destinations[i]; }
    const IROperand& Destination(uint32_t i) const { return destinations[i]; }
    IROperand& ExtraDestination(uint32_t i) { return destinations[destinationCount + i]; }
    const IROperand& ExtraDestination(uint32_t i) const {
        return destinations[destinationCount + i];
    }
    IROperand& Operand(IROperandRef ref) {
        return ref.isSource ? sources[ref.index] : destinations[ref.index];
    }
    uint32_t AllSourceCount() const { return uint32_t{sourceCount} + extraSourceCount; }
    uint32_t AllDestinationCount() const {
        return uint32_t{destinationCount} + extraDestinationCount;
    }
    uint32_t FirstTiedSource() const { return uint32_t{sourceCount} - tiedSourceCount; }
    uint32_t FirstTiedExtraSource() const {
        return uint32_t{sourceCount} + extraSourceCount - tiedExtraSourceCount;
    }
    bool AllChannels() const { return (flags & kInstructionAllChannels) != 0; }

    // ---- Operand setters ----
    CompilerStatus SetSourceRegister(uint32_t i, uint32_t reg, uint8_t subRegister);
    CompilerStatus SetSourceValue(uint32_t i, uint32_t reg, uint8_t subRegister);
    CompilerStatus CopySourceFrom(const IRInstruction* other, uint32_t i, uint32_t j);
    CompilerStatus CopyDestinationFrom(const IRInstruction* other, uint32_t i, uint32_t j);
    CompilerStatus SetOperandRegisterCounts(uint8_t n);
    // Makes a regular source a 32-bit immediate, dropping its use first when a
    // table is given.
    CompilerStatus SetSourceImmediate(uint32_t i, uint32_t value, IRUseDefTable* table);
    // Operand formats (flag bits 6-7, 3 = unconstrained) and the packed flag
    // (bit 5). Limit 3 sets format 3 and the packed flag to the bit; a lower
    // limit narrows the format (an immediate source to at most 1) and a
    // non-zero result takes the packed bit, or for a source whether it is a
    // register or immediate read; format 0 is never packed.
    void LimitOperandFormat(IROperandRef operand, uint32_t limit, bool packed);
    // Every tied source: format 3, packed.
    void ResetTiedSourceFormats();
    // Whether the operand must change to read or write in the format pair.
    bool NeedsOperandFormatChange(IROperandRef operand, uint32_t format, bool packed);
    // Whether the kind converts its operands between formats.
    virtual bool ConvertsOperandFormats() { return true; }
    uint32_t GetKindWord() const { return kindFirstWord; }

    // ---- Virtual operations, in table order ----
    virtual bool HasSideEffects() { return false; }
    virtual bool IsKind55Instruction() { return false; }
    virtual bool IsKind18Instruction() { return false; }
    virtual bool IsKind0Opcode10To12() { return false; }
    virtual uint32_t GetMarkFlag() { return 0; }
    virtual bool IsFlowInstruction();
    virtual bool TestIndexBit(uint32_t) { return false; }
    virtual bool IsOpcodeGroup9() { return false; }
    virtual bool IsOpcodeGroup10() { return false; }
    virtual bool IsOpcodeGroup11() { return false; }
    virtual bool IsOpcodeGroup12() { return false; }
    virtual bool IsOpcodeGroup13() { return false; }
    virtual bool IsBranchInstruction() { return false; }
    virtual bool IsBranchOpcode67() { return false; }
    virtual bool IsBranchOpcode85To86() { return false; }
    virtual bool IsBranchOpcode88() { return false; }
    virtual bool IsControlFlowInstruction() { return false; }
    virtual bool IsImmediateLoad() { return false; }
    virtual bool IsConstantLoad() { return false; }
    virtual bool IsOpcodeGroup21() { return false; }
    virtual bool CanSwapSources() { return false; }
    virtual bool IsOpcodeGroup23() { return false; }
    virtual bool IsOpcodeGroup24() { return false; }
    virtual bool IsRedundantCopy(const RegisterCoalescingMap* map);
    virtual bool IsKind0Opcode31() { return false; }
    virtual bool IsKind0Opcode30() { return false; }
    virtual bool IsOpcodeGroup28() { return false; }
    virtual bool IsKind7Opcode108To109() { return false; }
    virtual bool IsKind7Opcode106To107() { return false; }
    virtual bool IsKind0Opcode20() { return false; }
    virtual bool IsKind0Opcode22To24() { return false; }
    virtual bool IsCommutative() { return false; }
    virtual bool IsOpcodeGroup34() { return false; }
    virtual uint32_t HasImplicitDestinationRead() { return 0; }
    virtual bool IsKind0Opcode6To8() { return false; }
    virtual bool IsKind0Opcode6Or9() { return false; }
    virtual bool IsKind0Opcode4Counted() { return false; }
    virtual bool IsKind10Opcode193() { return false; }
    virtual uint32_t GetKindAttribute40() { return 0; }
    virtual bool IsInputRegisterMarker() { return false; }
    virtual bool IsPullModelMarker() { return false; }
    virtual bool IsKind42Opcode819() { return false; }
    virtual bool IsKind42Opcode820() { return false; }
    virtual bool IsKind42OpcodeGroup() { return false; }
    // Sets the kind-42 multiple-of-four flag unless a tested source may hold
    // a value that is not a multiple of 4 (its register is in the set);
    // other kinds have no such flag.
    virtual CompilerStatus MarkMultipleOfFour(const BitSet* /*notMultiple*/) { return kStatusOk; }
    virtual bool IsOpcodeGroup46() { return false; }
    virtual bool IsOpcodeGroup47() { return false; }
    virtual bool MoveRegisterToFirstSource(uint32_t r);
    virtual bool IsOpcodeGroup49() { return false; }
    virtual bool HasSourceDestinationOverlap();
    // May the channel byte of destination d be taken over when another
    // instruction writes it; flag set: regardless of a fixed register.
    virtual bool IsOpcodeGroup51(uint32_t /*destination*/ = 0, uint32_t /*flag*/ = 0) {
        return false;
    }
    virtual bool IsOpcodeGroup52() { return false; }
    virtual bool IsOpcodeGroup53() { return IsOpcodeGroup51(); }
    virtual bool ReadsChannelOutsideWriteMask();
    virtual uint32_t GetKind16Word() { return 0; }
    virtual void SetKind16Word(uint32_t) {}
    virtual bool IsPureComputation();
    virtual bool IsPureFullWriteComputation();
    virtual bool HasMultipleDestinations();
    virtual void NoOpHook60() {}
    virtual void ReservedHook61() {}
    virtual void ReservedHook62() {}
    virtual bool IsUnusedTiedSource(uint32_t i);
    virtual bool IsUnusedTiedExtraSource(uint32_t i);
    virtual bool DefaultTrueQuery65() { return true; }
    virtual bool ForwardQuery65() { return DefaultTrueQuery65(); }
    virtual void ReservedHook67() {}
    virtual CompilerStatus DropUnusedTiedSources(IRUseDefTable* table);
    virtual CompilerStatus DropUnusedTiedSourcesForward(IRUseDefTable* table) {
        return DropUnusedTiedSources(table);
    }
    virtual bool IsFixedRegisterDestination(uint32_t) { return false; }
    virtual bool NeedsPreSendSetup() { return false; }
    virtual CompilerStatus EmitPreSendSetup(IREmitter*, uint32_t, uint32_t) {
        return kStatusFailed;
    }
    // The branch target of a call: a word (the target count of a
    // multi-target call) and a reference (its array of subroutine ids).
    virtual CompilerStatus SetBranchTarget(uint32_t, const uint32_t*) { return kStatusFailed; }
    virtual CompilerStatus GetBranchTarget(uint32_t* word, const uint32_t** reference) {
        *word = 0;
        *reference = nullptr;
        return kStatusFailed;
    }
    virtual CompilerStatus Encode(IREmitter*) { return kStatusFailed; }
    virtual bool IsSameOperation(IRInstruction*) { return false; }
    // Folds or simplifies against the known constants of map; a replacement
    // comes back through *replacement with one reference for the caller.
    virtual CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable*,
                                    ConstantValueMap*, SimplifyContext*) {
        *replacement = nullptr;
        return kStatusOk;
    }
    virtual bool ReadsOldDestinationValue() {
        return HasImplicitDestinationRead() != 0 || HasPartialWrite();
    }
    virtual bool FindNaturallyTiedSource(uint32_t, uint32_t, uint32_t*, uint32_t*) { return false; }
    virtual uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset);
    virtual uint32_t GetEmitDestinationRegister() { return 0; }
    // One slot for both questions: nonzero means the tied sources are not laid
    // out contiguously and moves are needed.
    virtual uint32_t LacksContiguousTiedSources(uint32_t first, uint32_t n);
    virtual uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper);
    virtual uint32_t GetSourceDataType(uint32_t) { return kIRTypeNone; }
    virtual uint32_t DataTypeFromFlags(uint32_t i, bool a, bool b);
    virtual uint32_t DataTypeFromFlagsB(uint32_t i, bool a, bool b) {
        return DataTypeFromFlags(i, a, b);
    }
    virtual uint32_t GetResultDataType() { return kIRTypeNone; }
    virtual bool IsHalfRegisterMove(IROperandRef, bool) { return false; }
    virtual void EncodeChannelControl(IRNativeWriter* writer, uint32_t upper);
    virtual bool IsMathFunctionOperation() { return false; }
    virtual bool IsNonCopyInstruction();
    virtual uint32_t AllowsImmediateSource() { return 0; }
    virtual uint32_t GetLeadingRegisterCount() { return 0; }
    virtual uint32_t HasTrailingParameterSource() { return 0; }
    virtual uint32_t GetTrailingParameterSourceIndex() { return 0; }
    virtual void AddDestinationsToRegisterSet(uint32_t granularity, BitSet* set, uint32_t* changed);
    virtual void PropagateRegisterSet(BitSet* set, uint32_t* changed);
    virtual uint32_t GetAuxWord() { return 0; }
    virtual void SetAuxWord(uint32_t) {}
    virtual uint8_t GetAuxByte() { return 0; }
    virtual void SetAuxByte(uint8_t) {}
    virtual void SetImplicitDestinationRead(uint32_t) {}
    virtual bool IsPlainComputation();
    virtual bool IsKindGroup104();
    virtual void SetKind34Word(uint32_t) {}
    virtual uint32_t GetKind34Word() { return 0; }
    virtual uint32_t GetSurfaceIndex() { return 0; }
    virtual uint32_t GetMessageParamA() { return 0; }
    virtual uint32_t GetMessageParamB() { return 0; }
    virtual void SetMessageParamB(uint32_t) {}
    virtual bool HasMessageParamB() { return false; }
    virtual void SetIndirectAddressComponent(uint8_t) {}
    virtual uint8_t GetIndirectAddressComponent() { return 0; }
    virtual bool SupportsIndirectAddressing() { return false; }
    virtual uint32_t ReservedQuery115() { return 0; }
    virtual CompilerStatus SetupOperands() { return kStatusFailed; }

    // ---- Analyses (any instruction) ----
    bool HasPartialWrite();
    void AddPreservedDestinationSources();
    void InsertTiedRegularSource(uint8_t registerCount);
    void OpenSourceSlotOne();
    void SetOperandPacking(IROperandRef ref, uint8_t packing, bool half);
    void MarkTiedSourcesUnpacked();
    // Native move that brings the old value of destination i into place when
    // its tied source names another register; 1 when nothing is needed.
    virtual CompilerStatus EmitTiedSourceMove(IREmitter* emitter, uint32_t i);
    // The moves of every regular destination, stopping at the first failure.
    CompilerStatus EmitTiedSourceMoves(IREmitter* emitter);
    uint8_t GetSourceReadMask(uint32_t i);
    // GetSourceReadMask of a four-component double-precision instruction.
    uint8_t DoubleSourceReadMask(uint32_t i, uint8_t written);
    // The positions of source i's selects that such an instruction reads.
    uint8_t DoubleSourceSelectsRead(uint32_t i, uint8_t written) const;
    uint8_t GetExtraSourceReadMask(uint32_t i);
    bool HasSwappedSourceOrder();
    CompilerStatus ComputeHash(bool canonicalMove, bool overrideFlag, uint32_t* hash);
    bool IsEquivalentTo(uint32_t reg, bool canonicalMove, bool overrideFlag, IRUseDefTable* table);
    bool CanChangeOperandRegion(IROperandRef ref, uint8_t packing, bool half);
    // True when the owning block has either of its two marker words set.
    bool IsInMarkedBlock() const;
    CompilerStatus GetSourceConstantValue(uint32_t i, uint32_t dataType, bool abs, bool negate,
                                          const ConstantValueMap* map, uint32_t* found,
                                          uint32_t* value);
    CompilerStatus GetSourceConstantBits(uint32_t i, uint32_t component, uint32_t dataType,
                                         bool abs, bool negate, const ConstantValueMap* map,
                                         uint32_t* found, uint32_t* value);
    uint32_t ResolveSourceConstant(IRUseDefTable* table, uint32_t i, uint32_t* found,
                                   uint32_t* value);
    bool HasSourceModifiers();
    CompilerStatus MarkTransitiveProducers(IRUseDefTable* table);
    CompilerStatus NumberFixedDestinations(uint32_t* counter);
    CompilerStatus NumberFixedDestinationsFromBase(FixedRegisterNumbering* state);
    CompilerStatus AssignPayloadDestinationRegisters(const RegisterLayout* layout);
    CompilerStatus AssignSecondPayloadDestinationRegisters(const RegisterLayout* layout);

    // ---- Operand fills from the SIMD translator's operands ----
    // The channel read is the operand's current channel when useCurrent is
    // set, else channel. An operand that cannot be represented leaves the
    // source absent; the fills never fail.
    void SetSourceFromILImmediate(uint32_t i, const SimdOperand& operand, bool useCurrent,
                                  uint32_t channel);
    void SetSourceFromILOperand(uint32_t i, const SimdOperand& operand, bool useCurrent,
                                uint32_t channel);
    void SetExtraSourceFromILOperand(uint32_t i, const SimdOperand& operand);
    void SetDestinationFromILOperand(uint32_t i, const SimdOperand& operand, bool useCurrent,
                                     uint32_t channel);
    void SetDestinationFromILOperandPair(uint32_t i, SimdOperand& operand);
    void SetExtraDestinationFromILOperand(uint32_t i, SimdOperand& operand);
    void SetDestinationFromILOperandFirstChannel(uint32_t i, const SimdOperand& operand);

    // ---- Use-def maintenance ----
    CompilerStatus RegisterInUseDefTable(IRUseDefTable* table);
    CompilerStatus UnregisterFromUseDefTable(IRUseDefTable* table);
    CompilerStatus UnregisterSourceUse(uint32_t i, IRUseDefTable* table);
    CompilerStatus ClearDestinationDefinition(uint32_t i, IRUseDefTable* table);

    // ---- Fields ----
    // What the walks over a block read and write (the opcode, the operand
    // block and its counts, the removed mark, the block) shares the first
    // cache line with the virtual table pointer, and the rest follows.
    uint32_t opcode;
    uint8_t flags = 0;
    uint8_t kindId;
    uint8_t channelGroup = 0;
    uint8_t spareByte8 = 0;
    IROperand* sources = nullptr;
    IROperand* destinations = nullptr;
    uint8_t sourceCount = 0;
    uint8_t tiedSourceCount = 0;
    uint8_t extraSourceCount = 0;
    uint8_t tiedExtraSourceCount = 0;
    uint8_t destinationCount = 0;
    uint8_t extraDestinationCount = 0;
    uint8_t operandSize = 0;
    uint8_t simdWidth;
    uint8_t removed = 0;
    uint8_t spareByte20 = 0;
    uint8_t specialDestination0 = 0;
    uint8_t specialSource[2] = {0, 0};
    uint8_t spareByte23 = 0;
    IRBlock* block = nullptr;
    int32_t streamNumber = -1;
    uint32_t producerGuard = 0;
    int64_t referenceCount = 0;
    IRArena* arena;
    uint32_t kindScratchWord = 0;
    uint8_t kindScratchByte = 0;
    uint8_t indirectAddressComponent = 0;
    BitSet registerSet;
    // First word of kind-specific data (the merge index of opcodes 1036 and
    // 1037, read through GetKindWord).
    uint32_t kindFirstWord = 0;
    // 0 for an instruction outside every control-flow construct.
    uint32_t nestingWord = 0;
    // The uniformity analysis: -1 when the value can differ between
    // channels, else the id of the block rooting the divergent region in
    // which it is the same in all (0: uniform everywhere); and the scalar
    // flag.
    int32_t uniformityValue = 0;
    uint8_t scalarFlag = 0;

  private:
    void ReleaseOperandBlock();
};

// Drops one reference of *holder; at zero destroys the instruction and gives
// its storage back to the arena. Always clears *holder.
void ReleaseInstructionReference(IRInstruction** holder);

// The end of a kind factory: a failed set-up drops the new instruction's
// reference (*out stays null) and answers its status with bit 0 clear;
// otherwise *out takes the instruction.
CompilerStatus AdoptSetUpInstruction(IRInstruction* instruction, CompilerStatus status,
                                     IRInstruction** out);

// Runs the destructor of an instruction still alive when its arena is torn
// down, so its heap parts are released.
void DestroyLiveInstruction(void* object);

// Takes storage for an instruction class from the arena, constructs it and
// takes the first reference; null without pools or memory.
template <typename T, typename... Args>
T* NewArenaInstruction(IRArena* arena, Args&&... args);

// Bit 1 of bits for selector 0, bit 0 for selector 1, else 0.
inline uint32_t SelectFlagBit(uint32_t bits, uint32_t selector) {
    if (selector == 0) return (bits >> 1) & 1;
    if (selector == 1) return bits & 1;
    return 0;
}

bool IsCommutativeOpcode(uint32_t opcode);

// Adds n units to offset, carrying whole registers (16 units with the
// descriptor's flag byte set, else 8) into reg.
void AdvanceRegisterOffset(uint32_t* reg, uint32_t* offset, uint32_t n,
                           const RegisterOffsetDescriptor* descriptor);

// Writes the region of native source s (0 or 1) into the writer's
// instruction.
void SetNativeSourceRegion(IRNativeWriter* writer, uint32_t s, uint32_t vertical, uint32_t width,
                           uint32_t horizontal);

#include "compiler/ir/ir_arena.h"

template <typename T, typename... Args>
T* NewArenaInstruction(IRArena* arena, Args&&... args) {
    if (arena == nullptr || !arena->HasPools()) return nullptr;
    void* storage = arena->Allocate(sizeof(T));
    if (storage == nullptr) return nullptr;
    T* instruction = new (storage) T(arena, static_cast<Args&&>(args)...);
    instruction->referenceCount = 1;
    if (IRArena::TagOf(storage) != kArenaHeapTag) {
        IRArena::MarkLive(storage);
        arena->liveObjectDestroyer = DestroyLiveInstruction;
    }
    return instruction;
}
