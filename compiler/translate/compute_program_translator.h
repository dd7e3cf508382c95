// The program translator of compute programs. It owns a SIMD instruction
// translator for every IL instruction that is not compute-specific and adds
// the compute IL opcodes: pointers and pointer arithmetic, the
// interleaving opcodes, the system values, the barrier, and the prologue
// and epilogue of the main function. The core-family chain is 9 > 10 > 11 >
// 12; the family-9 class holds the dispatch, the system values and the
// barrier.
#pragma once

#include <cstdint>
#include <functional>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/ir_operand.h"
#include "compiler/translate/bucket_hash_map.h"
#include "compiler/translate/program_translator_base.h"

class NativeCodeEmitter;
class SimdOperand;
class SimdValue;
class SimdInstructionTranslator;
class ILResourceTable;
class Kind42Instruction;
struct ComputeStageProperties;

// The IL register types the compute operations tell apart.
namespace compute_register_type {
constexpr uint32_t kTexture = 5;
constexpr uint32_t kConstantBuffer = 6;
constexpr uint32_t kImage = 19;
constexpr uint32_t kShared = 20;
constexpr uint32_t kPrivate = 21;
constexpr uint32_t kPointer = 26;
}  // namespace compute_register_type

class ILIndexSet;
// Declared registers of a declaration table (0 without one) and the first
// of them (0 when none).
uint32_t DeclaredCount(const ILIndexSet* table);
uint32_t FirstDeclared(const ILIndexSet* table);

// Splits the wide untyped surface access at the position into one message
// per set channel of its mask, inserted before the position: for channel
// i > 0 an IR 344 first adds i x the element size to the address (source 2)
// into a fresh temporary. `message` builds the message of the k-th split
// channel at the address. The wide access is erased at the end; a failure
// leaves it, and what was inserted, in place.
using SurfaceChannelMessage =
    std::function<CompilerStatus(uint32_t k, const IROperand& address, IRInstruction** out)>;
CompilerStatus SplitSurfaceAccessPerChannel(IRInstructionListNode** position,
                                            RegisterLayout* layout, IRBlock* block,
                                            CompilerPlatformRecord platform,
                                            const SurfaceChannelMessage& message);

// The registers of a surface that may differ between channels: K the
// uniform surface value, then for the loop K1 the channels still to do, K2
// the channels of the current iteration's surface and K3 their flag.
struct SurfaceLoop {
    uint32_t k = 0, k1 = 0, k2 = 0, k3 = 0;
    bool iterates = false;
};

// Before at: the uniform surface's read (IR 44), for the loop its head and
// the channels of this iteration's surface (IR 1037, 325, 813), and the
// surface into N's header (IR 811, 812).
CompilerStatus EmitSurfaceSetUp(ILTranslator* translator, IRInstruction* n, const SurfaceLoop& loop,
                                IRInstructionListNode* at, IRBlock* block,
                                CompilerPlatformRecord platform);
// Before at: the jump back while channels are left (IR 60) and the break
// label; pops the loop's labels.
CompilerStatus EmitSurfaceLoopEnd(ILTranslator* translator, IRInstruction* n,
                                  const SurfaceLoop& loop, IRInstructionListNode* at,
                                  IRBlock* block, CompilerPlatformRecord platform);

// Numbers the fixed destinations of x after the layout's registers; the
// layout's running count follows.
void NumberFixedDestinations(IRInstruction* x, RegisterLayout* layout);

// The compile-option byte that lets a uniform read at a constant surface
// become a block read (IR 836).
inline constexpr uint32_t kCompileOptionPreferBlockRead = 32;
// The compile-option byte that has a surface in a register looked up at its
// definition: a uniform one is read once, one without a definition gets a
// loop over its values.
inline constexpr uint32_t kCompileOptionResolveSurfaceProducers = 37;
// The word of the first stage resource layout row past which a constant
// surface is outside the fixed binding range.
inline constexpr uint32_t kRowFirstSurface = 0;
uint32_t FirstStageFirstSurface(const BackEndProgram* program);

class ComputeProgramTranslator : public ProgramTranslatorBase {
  public:
    ComputeProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                             BackEndProgram* program, RegisterLayout* layout,
                             NativeCodeEmitter* emitter, CompilerPlatformRecord platform);
    ~ComputeProgramTranslator() override;

    // ---- Root operations ----
    uint32_t GetTextureDimension(uint32_t r) override;
    uint32_t GetImageKind(uint32_t r) override;
    uint32_t GetComputeTableAMask(uint32_t r) override;
    uint32_t GetComputeTableBMask(uint32_t r) override;
    uint32_t GetTextureReturnType(uint32_t r) override;
    uint32_t GetImageEntryKind(uint32_t r) override;
    uint32_t GetComputeTableAEntryKind(uint32_t r) override;
    uint32_t GetComputeTableBEntryKind(uint32_t r) override;
    uint32_t IsOutputIndexed(uint32_t r) override;
    uint32_t IsInputIndexed(uint32_t r) override;
    bool IsMainFunction() override;
    uint32_t GetCurrentFunctionId() override;
    CompilerStatus Initialize() override;

    // ---- Compute operations ----
    uint32_t NextLabelId() { return labels.nextLabel++; }
    bool IsInstanceParameterEight();
    virtual CompilerStatus TranslateMakePointer(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslatePointerOffset(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslatePointerDifference(const ILInstruction* i,
                                                      IRInstructionStream* s);
    virtual CompilerStatus TranslatePointerMove(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslatePointerSelect(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslatePointerCompare(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateInterleave4(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateInterleave2(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateDeinterleave4(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateDeinterleave2(const ILInstruction* i, IRInstructionStream* s);
    // Per half an instruction of the opcode (kind 0 for 18 and 28, else an
    // integer sequence of kind 40) into the input location, filled by fill.
    using SystemValueFill = std::function<void(IRInstruction*, uint32_t)>;
    CompilerStatus EmitSystemValue(IRInstructionStream* s, uint32_t opcode, uint32_t reg,
                                   uint32_t component, const SystemValueFill& fill);
    uint32_t LocalInvocationIdRegister(uint32_t component, uint32_t half) const;
    virtual CompilerStatus LoadLocalInvocationId(IRInstructionStream* s, uint32_t reg,
                                                 uint32_t component);

    // ---- Layout reads (checked) ----
    uint32_t RegistersPerValue() const;
    uint32_t HalfCount() const;
    uint32_t Argument(uint32_t table, uint32_t component, uint32_t half) const {
        return ArgumentRegister(table, component, half, 0);
    }
    // Register r (the eight-channel group) of component c of argument
    // table `table` in half h.
    uint32_t ArgumentRegister(uint32_t table, uint32_t c, uint32_t h, uint32_t r) const;
    uint32_t Result(uint32_t table, uint32_t component, uint32_t half) const;
    uint32_t PointerHigh(uint32_t pointer, uint32_t half) const;
    uint32_t PointerLow(uint32_t pointer, uint32_t half) const;
    // Flag registers A and B of a half: the instruction translator's flag
    // registers 0 and 1 (flag A is where its predicate load puts the IL
    // predicate).
    uint32_t FlagA(uint32_t half) const;
    uint32_t FlagB(uint32_t half) const;
    uint32_t InputLocation(uint32_t reg, uint32_t component, uint32_t half) const;
    uint32_t PayloadRow(uint32_t half) const;
    // A binding-table index the program chose, at most the table's last
    // entry (0 for an empty table); unchanged without an emitter.
    uint32_t ClampToBindingTable(uint32_t index) const;
    // Channel group of a per-half instruction.
    uint8_t HalfGroup(uint32_t half) const { return half == 1 && dispatchWidth <= 16 ? 2 : 0; }

    BackEndProgram* program;
    RegisterLayout* layout;
    NativeCodeEmitter* emitter;
    SimdInstructionTranslator* simd = nullptr;
    ILCodeUnit* currentUnit = nullptr;

  protected:
    // A kind-0, kind-16 or kind-17 instruction at the dispatch width for
    // half h; null (status in *status) on failure.
    IRInstruction* MakeKind0(IRInstructionStream* s, uint32_t opcode, uint32_t half,
                             CompilerStatus* status);
    IRInstruction* MakeKind16(IRInstructionStream* s, uint32_t opcode, uint32_t half,
                              CompilerStatus* status);
    IRInstruction* MakeKind17(IRInstructionStream* s, uint32_t condition, uint32_t half,
                              CompilerStatus* status);
    ILResourceTable* TextureTable() const;
    ILResourceTable* ImageTable() const;
    ILResourceTable* SharedTable() const;
    ILResourceTable* PrivateTable() const;
    const ComputeStageProperties* Stage() const;
    // Stores result component rc into every written component of
    // destination 0.
    // Result table 0 into destination 0 under its write mask, component c
    // from the swizzle of IL source `swizzleSource` when bySwizzle is set.
    CompilerStatus StoreWritten(const ILInstruction* i, IRInstructionStream* s, bool bySwizzle,
                                uint32_t swizzleSource = 0);
    CompilerStatus Interleave(const ILInstruction* i, IRInstructionStream* s, uint32_t sources,
                              uint32_t opcode);
    CompilerStatus Deinterleave(const ILInstruction* i, IRInstructionStream* s,
                                const uint32_t* opcodes, uint32_t destinations);
    CompilerStatus PointerHighPart(const ILInstruction* i, IRInstructionStream* s, uint32_t index);
};

class ComputeProgramTranslator9 : public ComputeProgramTranslator {
  public:
    ComputeProgramTranslator9(BackendContext* context, uint32_t dispatchWidth,
                              BackEndProgram* program, const void* modeArgument,
                              RegisterLayout* layout, NativeCodeEmitter* emitter,
                              CompilerPlatformRecord platform)
        : ComputeProgramTranslator(context, dispatchWidth, program, layout, emitter, platform),
          modeArgument(modeArgument) {}

    CompilerStatus AllocateLabel(uint32_t* label) override;
    BackEndProgram* GetProgram() override { return program; }
    uint32_t QueryRegisterFileFlags() override;
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    // A program without instructions is its prologue and epilogue: the
    // kernel still ends its thread.
    CompilerStatus EmitVertexEndInstruction(IRInstructionStream* stream) override {
        return TranslateProgram(nullptr, stream);
    }
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    // The untyped surface read (IR 819) and write (IR 820) at the position
    // become one message per set channel, the address advanced by the
    // channel's offset, before the position; the wide access goes. A single
    // x channel, or a message the vector form serves (flag set, element
    // size 4), stays as it is. Another kind answers 2.
    CompilerStatus LowerInstructionA(IRInstructionListNode** position, RegisterLayout* layout,
                                     IRBlock* block, uint8_t* changed) override;
    CompilerStatus LowerInstructionB(IRInstructionListNode** position, RegisterLayout* layout,
                                     IRBlock* block, uint8_t* changed) override;
    // The generic surface message at the position (IR 818-832) becomes the
    // family's message (833-850), inserted before it; the caller erases the
    // generic one. Records whether a surface lies outside the fixed binding
    // range. A message that has no family form answers 2.
    CompilerStatus LowerInstructionC(IRInstructionListNode** position, IRUseDefTable* table,
                                     RegisterLayout* layout, IRBlock* block,
                                     uint8_t* changed) override;
    CompilerStatus EmitSendOpcode108(uint8_t flags, uint8_t quarter, uint8_t executionSize,
                                     IRInstructionListNode* position, IRBlock* block,
                                     uint32_t storedRegister, uint32_t registerCount,
                                     uint32_t elementType, uint32_t slot,
                                     RegisterLayout* layout) override;
    CompilerStatus EmitSendOpcode106(uint8_t flags, uint8_t quarter, uint8_t executionSize,
                                     IRInstructionListNode* position, IRBlock* block, uint32_t slot,
                                     uint32_t registerCount, uint32_t elementType, uint8_t option51,
                                     uint32_t destination, bool blockMarkClear,
                                     RegisterLayout* layout) override;

    virtual CompilerStatus TranslateBarrier(const ILInstruction* i, IRInstructionStream* s);
    // The hardware threads of one group at this width (dispatch width x
    // half count): 0 for a group of variable size (`*variable` set); false
    // for an empty group or a width other than 8, 16 or 32.
    bool CountGroupThreads(uint32_t* threads, bool* variable) const;
    virtual CompilerStatus TranslateOpcode363(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode364(const ILInstruction* i, IRInstructionStream* s);
    // IL 364's value into destination 0 under its write mask: a resource
    // reads as (0, table size, 0, table size) when sized, else 0; shared
    // and private memory as all ones.
    CompilerStatus EmitOpcode364(const ILInstruction* i, IRInstructionStream* s, bool resource,
                                 bool sized);
    virtual CompilerStatus TranslateAtomic(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode295(const ILInstruction* i, IRInstructionStream* s);
    // The resource stores of IL 368, 370 and 372 and loads of IL 374, 376
    // and 378 (sizes 1, 2 and 4): IR 820 and 819 per half, with the
    // local-register (type 26) forms through the pointer register blocks;
    // the odd opcodes answer 2 (program/compute_program_translator9.cpp).
    virtual CompilerStatus TranslateOpcodes368To373(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes374To379(const ILInstruction* i, IRInstructionStream* s);
    // The parameter block (kind 40, IR 871) from operand 0 and the
    // motion-estimation query (kind 43, IR 892) with operands 1 and 2, in the
    // open emission context.
    virtual CompilerStatus EmitOpcode892Message(const uint32_t parameters[3],
                                                SimdOperand operands[3]);
    // IR 820 per half in the open context: source 0 the header, 1 the
    // immediate surface, 2 the address's x, then the data components of
    // the mask (program/compute_motion_estimation.cpp).
    void EmitStoreMessage(SimdOperand* header, SimdOperand* address, SimdOperand* data,
                          uint32_t surface, uint32_t type, uint32_t size, uint8_t mask,
                          const uint8_t* modifier);
    // The query's result registers split (IR 49) into `count` components:
    // fresh registers of X's four, then Y's.
    void EmitScratchSplit(SimdValue* x, SimdValue* y, uint8_t modifier, uint32_t count);
    virtual CompilerStatus EmitComputePrologue(IRInstructionStream* s, uint32_t flag);
    // The class (1-7) of how the payload delivers the thread ids: from the
    // dimensions used, whether they come packed, and the register shape
    // (program/compute_prologue.cpp).
    uint32_t ClassifyThreadIdLayout() const;
    // Spreads the delivered thread ids over the payload registers from the
    // last one down, as the class asks.
    CompilerStatus EmitThreadIdExpansion(IRInstructionStream* s);
    // The prologue's steps after the mode operations: IR 82 when the option
    // asks and group storage is declared, the SIMD translator's entry
    // operation, IR 630 outside client mode 3, and in client mode 3 the
    // header shift and offset (IR 814, 815) and, when asked, IR 817.
    CompilerStatus EmitPrologueHeaderSteps(IRInstructionStream* s);
    // IR 8 (parameter 1) into its register from the payload header.
    CompilerStatus EmitOpcode8Load(IRInstructionStream* s);
    virtual CompilerStatus LoadLocalInvocationIndex(IRInstructionStream* s, uint32_t reg,
                                                    uint32_t component);
    virtual CompilerStatus LoadGlobalInvocationId(IRInstructionStream* s, uint32_t reg,
                                                  uint32_t component);
    virtual CompilerStatus LoadWorkGroupId(IRInstructionStream* s, uint32_t reg,
                                           uint32_t component);
    virtual CompilerStatus LoadNumWorkGroups(IRInstructionStream* s, uint32_t reg,
                                             uint32_t component);
    virtual CompilerStatus EmitComputeEpilogue(IRInstructionStream* s, CompilerStatus status);

    // The second word of texture (5), image (19) and register-type-20
    // declarations, the fourth of type 20 (program/compute_program_translator9.cpp).
    uint32_t GetTextureEntryWord1(uint32_t r, uint32_t type) override;
    uint32_t GetComputeTableAEntryField2(uint32_t r) override;

  private:
    // The surface of a resource operand of register type `type`: an
    // immediate binding index (`immediate`) or the address's y; false for a
    // type without a surface.
    bool ResourceSurface(uint32_t type, bool store, bool* immediate, uint32_t* index);
    CompilerStatus TranslateLocalStore(const ILInstruction* i, IRInstructionStream* s,
                                       uint32_t size);
    CompilerStatus TranslateLocalLoad(const ILInstruction* i, IRInstructionStream* s,
                                      uint32_t size);
    // One message per half with the surface (immediate or the address's y)
    // and the address's x as sources 1 and 2; `fill` completes the message
    // of half h.
    CompilerStatus EmitResourceMessages(const ILInstruction* i, IRInstructionStream* s,
                                        uint32_t opcode, uint32_t type, uint32_t size,
                                        uint32_t mask, bool immediate, uint32_t surface,
                                        const std::function<void(IRInstruction*, uint32_t)>& fill);
    // The two words at a local pointer's address and 4 bytes after it: the
    // message, the address + 4 (IR 344) into `staging`, the message there;
    // `fill` completes message w (0 or 1).
    CompilerStatus EmitLocalWordPair(IRInstructionStream* s, uint32_t opcode, uint32_t half,
                                     uint32_t type, uint32_t size, uint32_t pointer,
                                     uint32_t staging,
                                     const std::function<void(IRInstruction*, uint32_t)>& fill);
    // IR 819 or 820 of half h with word A `type`, word B `size` and word C
    // `mask`, source 0 the header; null (status in *status) on failure.
    Kind42Instruction* MakeSurfaceMessage(IRInstructionStream* s, uint32_t opcode, uint32_t half,
                                          uint32_t type, uint32_t size, uint32_t mask,
                                          CompilerStatus* status);

  public:
    // Register type 19, 20 or 5 declaration of r: what 1 its second word, 2
    // its fourth, 3 its kind; 0 when undeclared or for another type.
    uint32_t GetResourceDeclarationWord(uint32_t r, uint32_t type, uint32_t what);
    // Written by the driver before translation; the dynamic-surface mark is
    // read by it after the passes.
    void SetDriverOptionByte(uint8_t value) { driverOptionByte = value; }
    uint8_t GetDynamicSurfaceAccess() const { return dynamicSurfaceAccess; }

    void SetWidenFirstBarrier(uint8_t value) { widenFirstBarrier = value; }
    uint8_t GetSharedAccessFlag() const { return sharedAccessFlag; }

    const void* modeArgument;
    uint8_t widenFirstBarrier = 0;
    uint8_t barrierWidened = 0;
    uint8_t sharedAccessFlag = 0;
    uint8_t driverOptionByte = 0;
    uint8_t dynamicSurfaceAccess = 0;

  private:
    CompilerStatus SplitSurfaceAccess(IRInstructionListNode** position, RegisterLayout* layout,
                                      IRBlock* block, bool write);
    // Whether constant surface s lies outside the fixed binding range and
    // the shared and private surfaces.
    bool IsDynamicSurface(uint32_t s) const;
};

class ComputeProgramTranslator10 : public ComputeProgramTranslator9 {
  public:
    using ComputeProgramTranslator9::ComputeProgramTranslator9;
    // IL 360 fences the data cache only (program/compute_program_translator9.cpp).
    CompilerStatus TranslateBarrier(const ILInstruction* i, IRInstructionStream* s) override;
    // IL 295's query: the parameter block (IR 871), the constant block
    // (IR 872) and the search window (IR 873), then IR 893 alone where S0's
    // y is 0, otherwise IR 893 refined by IR 894, into the result registers
    // (program/compute_motion_estimation.cpp).
    CompilerStatus EmitOpcode892Message(const uint32_t parameters[3],
                                        SimdOperand operands[3]) override;
};

// Core families 11 and next: raw loads and stores (IL 374-379, 368-373)
// become per-half untyped messages (IR 819, 820) on surface 255 or the
// shared and private surfaces, which the lowering then turns into the
// family's vector or per-channel messages (IR 834-838).
class ComputeProgramTranslator11 : public ComputeProgramTranslator10 {
  public:
    using ComputeProgramTranslator10::ComputeProgramTranslator10;

    CompilerStatus TranslateOpcodes368To373(const ILInstruction* i,
                                            IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes374To379(const ILInstruction* i,
                                            IRInstructionStream* s) override;
    CompilerStatus LowerInstructionA(IRInstructionListNode** position, RegisterLayout* layout,
                                     IRBlock* block, uint8_t* changed) override;
    CompilerStatus LowerInstructionB(IRInstructionListNode** position, RegisterLayout* layout,
                                     IRBlock* block, uint8_t* changed) override;
    // IL 436-448 as the family's untyped atomics (IR 839-850, 886-888).
    CompilerStatus TranslateAtomic(const ILInstruction* i, IRInstructionStream* s) override;
    // IL 360 with the barrier fields 2 and 3: the barrier message from the
    // declared group size, the shared-memory fence when shared memory is
    // declared; other fields take the family-10 form.
    CompilerStatus TranslateBarrier(const ILInstruction* i, IRInstructionStream* s) override;
    // IL 364 of a texture, constant buffer or image reads as 0; shared and
    // private memory take the family-9 form; another type answers 2.
    CompilerStatus TranslateOpcode364(const ILInstruction* i, IRInstructionStream* s) override;

    // The entry of a target id: ids get entries 0, 1, ... in the order they
    // are first looked up. With mark set the id is also recorded as used; a
    // second mark answers 2. An entry that could not be stored answers 4
    // (the entry is still given).
    CompilerStatus LookupComputeEntry(uint32_t id, bool mark, uint32_t* entry);
    CompilerStatus LookupComputeEntry(uint32_t id, uint32_t* entry) override {
        return LookupComputeEntry(id, false, entry);
    }
    // 1 when the id has been marked used.
    uint32_t TestComputeBit(uint32_t id) override { return usedEntries.TestBit(id) ? 1 : 0; }
    uint32_t UsedEntryBitCount() const { return usedEntries.Size(); }
    // The family's messages need no further lowering: only a wide access
    // whose replacement is in place (the vector read leaves it marked for
    // removal) may go; any other answers 2, as the caller erases what it
    // hands over.
    CompilerStatus LowerInstructionC(IRInstructionListNode** position, IRUseDefTable*,
                                     RegisterLayout*, IRBlock*, uint8_t*) override;

    // With 64-bit addresses: the load (IR 851) from surface 255 of IL
    // source 1 into destination 0, and the store (IR 852) of source 1's
    // written components to an image, one message per half with the packed
    // address of source 0 as one register pair per eight channels.
    virtual CompilerStatus TranslateWideLoad(const ILInstruction* i, IRInstructionStream* s,
                                             uint32_t elementSize);
    virtual CompilerStatus TranslateWideStore(const ILInstruction* i, IRInstructionStream* s,
                                              uint32_t elementSize);

  protected:
    static constexpr uint32_t kNoData = ~0u;
    // The atomic of an image with 64-bit addresses (IR 857-867, 889-891).
    CompilerStatus TranslateWideAtomic(const ILInstruction* i, IRInstructionStream* s,
                                       uint32_t opcode);
    CompilerStatus EmitWideMessage(const ILInstruction* i, IRInstructionStream* s, bool store,
                                   uint32_t elementSize);
    CompilerStatus PackAddress(IRInstructionStream* s, uint8_t group, uint32_t x, uint32_t y,
                               uint32_t* pair);
    CompilerStatus AppendMemoryMessage(IRInstructionStream* s, uint32_t h, uint32_t opcode,
                                       uint32_t type, uint32_t mask, uint32_t elementSize,
                                       uint32_t surface, const uint32_t* sources, uint32_t count,
                                       uint32_t dataTable);
    // The wide messages (851, 852 and family 12's 874, 875, 880, 881) at
    // the position become one message per set channel or one for the whole
    // block; 2 for another opcode.
    CompilerStatus LowerWideMessage(IRInstructionListNode** position, RegisterLayout* layout,
                                    IRBlock* block, bool write);
    // The surface index of a memory operand of IL register type `type`: 255
    // for textures, constant buffers and images (whose 64-bit form the
    // program's instance parameter 8 selects), the emitter's layout values F
    // and H for shared and private memory; false for another type.
    bool MemorySurface(uint32_t type, uint32_t* surface, bool* wide);

  private:
    // The surface of a raw access's memory operand of IL register type
    // `type`; false for a type the access cannot reach.
    bool RawSurface(uint32_t type, bool store, uint32_t* surface);
    // Whether the messages on the surface carry the stateless-address
    // register as their header: surface 255 on a device with the option.
    bool StatelessHeader(uint32_t surface) const;
    // The atomic's message opcode (the 64-bit-address form when wide); 0
    // for another opcode.
    static uint32_t AtomicMessageOpcode(const ILInstruction* i, bool wide);
    CompilerStatus EmitRawMessages(const ILInstruction* i, IRInstructionStream* s, bool store);
    CompilerStatus LowerMessage(IRInstructionListNode** position, RegisterLayout* layout,
                                IRBlock* block, bool write);

    BucketHashMap entryMap;
    uint32_t nextEntry = 0;
    BitSet usedEntries;
};

// Core family 12: the memory messages with three extra scalar sources
// (IL 369, 371, 373 stores; 375, 377, 379 loads) and the atomics of IL
// 446-448.
class ComputeProgramTranslator12 : public ComputeProgramTranslator11 {
  public:
    using ComputeProgramTranslator11::ComputeProgramTranslator11;

    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus TranslateOpcodes368To373(const ILInstruction* i,
                                            IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes374To379(const ILInstruction* i,
                                            IRInstructionStream* s) override;
    // The 64-bit-address messages of surface 255 at width 16 (IR 851 loads,
    // 852 stores) become header-less messages, one per set channel at the
    // address advanced by the channel's offset, or one for the whole block;
    // other messages take the family-11 lowering.
    CompilerStatus LowerInstructionA(IRInstructionListNode** position, RegisterLayout* layout,
                                     IRBlock* block, uint8_t* changed) override;
    CompilerStatus LowerInstructionB(IRInstructionListNode** position, RegisterLayout* layout,
                                     IRBlock* block, uint8_t* changed) override;
    // IL 361: the header field and a compare of source 0's x with 0 make one
    // IR 77 per written component, whose low 16 bits are the result; other
    // barriers take the family-10 form.
    CompilerStatus TranslateBarrier(const ILInstruction* i, IRInstructionStream* s) override;
    // Load (IR 874, 32-bit address; 880 64-bit) from the memory operand of
    virtual CompilerStatus TranslateOpcodes375To379(const ILInstruction* i, IRInstructionStream* s,
                                                    uint32_t elementSize);
    // Store (IR 875; 881) of the written components of IL source 4 to the
    // memory operand of destination 0.
    virtual CompilerStatus TranslateOpcodes369To373(const ILInstruction* i, IRInstructionStream* s,
                                                    uint32_t elementSize);

  private:
    CompilerStatus EmitScalarSourceMessage(const ILInstruction* i, IRInstructionStream* s,
                                           bool store, uint32_t elementSize);
};

// 9, 10, 11 and next, 12; 2 for another family, 4 without memory.
CompilerStatus CreateComputeProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                              BackEndProgram* program, const void* modeArgument,
                                              RegisterLayout* layout, NativeCodeEmitter* emitter,
                                              CompilerPlatformRecord platform,
                                              ComputeProgramTranslator9** out);
void ReleaseComputeProgramTranslator(ComputeProgramTranslator9** slot);
