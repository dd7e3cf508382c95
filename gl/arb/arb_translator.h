// Translation of a committed ARB program's instruction stream into IL in a
// shader container: the register maps, the per-stage limits, operand
// encoding, instruction assembly and the choice between constant registers
// and a constant buffer. The stage expansions live in
// arb_vertex_translation.cpp and arb_fragment_translation.cpp.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"
#include "hw/buffer_surface_state.h"

class ArbProgram;
class ArbVertexProgram;
class ArbFragmentProgram;
class GpuResource;
class VertexKernel;
class FragmentKernel;
struct StageKernel;
struct GLContext;
struct ShaderContainer;
struct ShaderContainerHandle;

// Translation statuses.
inline constexpr uint32_t kArbTranslateOk = 0;
inline constexpr uint32_t kArbTranslateBadOpcode = 2;
inline constexpr uint32_t kArbTranslateMapFull = 4;
inline constexpr uint32_t kArbTranslateParameterMapFull = 5;
inline constexpr uint32_t kArbTranslateNoMapping = 6;
inline constexpr uint32_t kArbTranslateOutOfMemory = 7;
inline constexpr uint32_t kArbTranslateContainer = 8;

// The identity selectors of an ARB source word (x, y, z, w in its 3-bit
// fields).
inline constexpr uint32_t kArbIdentitySelectors = 1u << 19 | 2u << 22 | 3u << 25;

// IL constant storage codes (register types).
inline constexpr uint32_t kArbConstantBufferStorage = 6;
inline constexpr uint32_t kArbConstantRegisterStorage = 7;

// What a translation reads of the context.
struct ArbTranslationState {
    uint32_t clipPlaneMask = 0;  // enabled user clip planes
    uint8_t smoothPoints = 0;    // smooth-point emulation in force
    uint32_t drawBufferCount = 1;
    uint32_t pointEmulationMode = 0;  // of the fragment stage
    uint8_t constantPushMode = 0;
    uint8_t registerPreference = 0;
    // The stage kernels compiled for the context take their constants
    // only as push constants gathered from a constant buffer: a constant
    // register would read as 0.
    uint8_t registersUnread = 0;
};
ArbTranslationState ReadArbTranslationState(const GLContext* context);

// The ARB output index and component that receive the clip distance of the
// n-th enabled user clip plane.
inline constexpr uint32_t ArbClipDistanceOutput(uint32_t n) {
    return 15 + n / 4;
}
inline constexpr uint32_t ArbClipDistanceComponent(uint32_t n) {
    return n % 4;
}

struct ArbRegisterMapEntry {
    uint32_t kind;  // the ARB register file that allocated it
    int32_t index;  // ARB index, -1 while free
    uint8_t used;
};

// The per-stage limits and counts of one translation.
struct ArbTranslatorLimits {
    uint32_t constantType = kArbConstantRegisterStorage;
    uint32_t temporaries = 0;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t samplers = 0;
    uint32_t addressRegisters = 0;
    uint32_t parameters = 0;
    uint32_t constantRegisters = 0;
    uint32_t constantBufferVectors = 0;
    uint32_t extraTemporaries = 0;
};

class ArbProgramTranslator {
  public:
    ArbProgramTranslator();
    virtual ~ArbProgramTranslator();
    ArbProgramTranslator(const ArbProgramTranslator&) = delete;
    ArbProgramTranslator& operator=(const ArbProgramTranslator&) = delete;

    // Calls TranslateSourceRegister with the word's index and file.
    virtual uint32_t TranslateSourceWord(uint32_t word, ILOperand* operand, uint32_t slot);
    virtual uint32_t TranslateSourceRegister(uint32_t index, uint32_t file, ILOperand* operand,
                                             uint32_t slot) = 0;
    // Translates the program and compiles its kernel; sets the program's
    // valid byte and returns the status.
    virtual int Build(GLContext* context) = 0;
    // Drops the kernel and the constant buffer.
    virtual void Release(GLContext* context) = 0;

    // Sizes and clears the register maps for the limits; false (nothing
    // allocated) without memory.
    bool AllocateRegisterMaps();
    void FreeRegisterMaps();
    // Maps and limits to their state before a translation.
    void ResetState();

    // The slot of ARB register `index` of `kind` in `map` of `size`
    // entries: `fixedSlot` when it is not -1, else the first slot holding
    // the index or free. A newly used slot adds one to `*counter` (when
    // given) and sets `*fresh`; -1 when there is no slot.
    static int32_t MapRegister(ArbRegisterMapEntry* map, uint32_t size, int32_t index,
                               uint32_t kind, int32_t fixedSlot, uint32_t* counter, bool* fresh);

    // Register operands: the temporary map (type 1), the parameter map in
    // the chosen constant storage (a buffer reads vector `slot` through the
    // source's constant offset) and the input map at a fixed slot (type 2).
    // The map's status when it is full.
    uint32_t MapTemporary(uint32_t index, ILOperand* operand);
    uint32_t MapParameter(uint32_t index, uint32_t file, int32_t fixedSlot, ILOperand* operand,
                          uint32_t slot);
    uint32_t MapInput(uint32_t index, int32_t fixedSlot, ILOperand* operand);

    // Instruction assembly.
    void BeginInstruction(uint32_t opcode);
    // The source operand of an ARB source word with its swizzle and negate
    // bit (`negate` false drops it); a relatively addressed source reads
    // through the relative-index operand.
    uint32_t TranslateSource(uint32_t word, uint32_t slot, bool negate = true);
    // The source with all four selectors set to its selector `c`.
    uint32_t TranslateSourceReplicated(uint32_t word, uint32_t slot, uint32_t c,
                                       bool negate = true);
    void SetTemporarySource(uint32_t slot, uint32_t reg, uint32_t swizzle = 0xE4);
    void SetInputSource(uint32_t slot, uint32_t reg, uint32_t swizzle = 0xE4);
    void SetImmediate(uint32_t slot, float x, float y, float z, float w);
    void SetScalarImmediate(uint32_t slot, float value);
    void SetTemporaryDestination(uint32_t reg, uint32_t mask);
    // One SWZ component: an immediate 0, 1 or -1, or the source register
    // with one component replicated (negated for a negative code).
    uint32_t TranslateSwizzleSelector(uint32_t word, uint32_t slot, int32_t selector);
    // Adds the swizzled components of register-type-2 sources to the input
    // read masks by instruction class.
    void RecordInputReads(uint32_t instructionClass);
    // The same for one source over the swizzle positions in `positions`.
    void RecordInputReadsMasked(uint32_t slot, uint32_t positions);
    // Writes the assembled instruction into the working record and appends
    // it; `instructionClass` selects the recorded input reads and counts
    // one instruction.
    void FinishInstruction(ShaderContainer* container, uint32_t instructionClass);
    // Appends without recording reads or counting.
    void AppendInstruction(ShaderContainer* container);
    // Declares the scratch temporaries used, the address registers, the
    // temporary count and the constants.
    void DeclareRegisters(ShaderContainer* container, bool anyConstant);

    ArbProgram* program = nullptr;

    ArbRegisterMapEntry* maps = nullptr;
    ArbRegisterMapEntry* temporaryMap = nullptr;
    ArbRegisterMapEntry* inputMap = nullptr;
    ArbRegisterMapEntry* outputMap = nullptr;
    ArbRegisterMapEntry* parameterMap = nullptr;
    ArbRegisterMapEntry* samplerMap = nullptr;
    ArbRegisterMapEntry* addressMap = nullptr;

    ILInstruction il;
    ILToken token = 0;
    ILOperand destination = kILDefaultDestination;
    ILOperand sources[4] = {kILDefaultSource, kILDefaultSource, kILDefaultSource, kILDefaultSource};
    ILOperand relativeIndex = kILDefaultSource;
    uint32_t sourcesBuilt = 0;
    uint8_t writeMask = 15;
    uint8_t swizzle = 0xE4;
    uint32_t* inputReadMasks = nullptr;

    ArbTranslatorLimits limits;
    uint32_t temporariesUsed = 0;
    uint32_t parametersUsed = 0;
    uint32_t inputsUsed = 0;
    uint32_t samplersUsed = 0;
    uint32_t addressRegistersUsed = 0;
    uint32_t outputsUsed = 0;

    // Constant-buffer upload state.
    GpuResource* uploadResource = nullptr;
    SurfaceStateRecord surfaceState{};
    uint32_t uploadCapacity = 0;
    uint32_t sliceOffset = 0;
    uint32_t nextOffset = 0;
    uint8_t mapped = 0;
    uint8_t updateFlag = 0;
    uint32_t uploadStamp = 0;

    // The hardware side's kernel made from the compiled kernel's current
    // variant, and that variant.
    StageKernel* hwKernel = nullptr;
    const void* hwKernelVariant = nullptr;

    uint32_t instructionCount = 0;
    uint32_t firstScratch = 0;
    uint8_t scratchUsed[10] = {};

    // The constant storage for `parameters` + `extras` vectors under the
    // context's push settings: constant buffer past the register limit, or
    // when forced; writes the PERF note when the buffer is chosen.
    void ChooseConstantStorage(const ArbTranslationState& state, uint32_t count, bool forceBuffer,
                               const char* note);

    // Takes a slice of the upload buffer for `vectors` constants (64-byte
    // multiples) and maps the buffer: the next slice of the ring, or its
    // start once the ring is full (the storage replaced), or new storage
    // (at least 16 KiB) when the slice does not fit. False when no storage
    // or mapping could be had.
    bool ReserveConstantSlice(GLContext* context, uint32_t vectors);
    // Into the mapped slice (the draw gathers the bound kernel's push
    // constants from it): each used parameter map slot's value, marked
    // clean. `count` is the number of parameters below which a slot's index
    // is a parameter.
    void UploadParameters(GLContext* context, uint32_t stage, uint32_t count);
    // Writes `value` at vector `slot` of the mapped slice.
    void WriteSliceVector(GLContext* context, uint32_t stage, uint32_t slot, const float value[4]);
    // Unmaps the slice's buffer.
    void UnmapSlice();
    // In constant-push mode, the stage's (0 vertex, 2 fragment) hardware
    // constant-buffer slot reset to none; true in that mode.
    bool BeginConstantUpdate(GLContext* context, uint32_t stage);
    // After a buffer upload: the slice bound as the stage's buffer surface
    // 0, 0; a failed one gives 0 in constant-push mode (with
    // GL_OUT_OF_MEMORY recorded: the push array was still written) and 7
    // otherwise.
    uint32_t FinishConstantUpload(GLContext* context, uint32_t stage, bool pushMode, bool uploaded);

    // Copies `value` into constant register `reg` of the hardware stage
    // when it differs, marking the stage's constants dirty.
    static void WriteConstantRegister(GLContext* context, uint32_t stage, uint32_t reg,
                                      const float value[4]);
    // The map slot holding parameter `index`, or -1.
    int32_t ParameterSlot(uint32_t index) const;

  protected:
    // The translator's own part of a rebuild: kernel and buffer dropped,
    // maps freed.
    void ReleaseConstantBuffer(GLContext* context);
    uint32_t ReadSwizzle(uint32_t word) const;
    static uint32_t FileOf(uint32_t word) { return (word >> 10) & 0x3F; }
};

class ArbVertexTranslator : public ArbProgramTranslator {
  public:
    ~ArbVertexTranslator() override;
    uint32_t TranslateSourceRegister(uint32_t index, uint32_t file, ILOperand* operand,
                                     uint32_t slot) override;
    int Build(GLContext* context) override;
    void Release(GLContext* context) override;
    // Binds the compiled kernel as the hardware context's vertex kernel;
    // without one (families past 10, a failed build) the built-in kernel.
    void BindKernel(GLContext* context);

    uint32_t TranslateDestination(uint32_t word, ShaderContainer* container);
    // Per draw, with constant registers: the parameters waiting for upload,
    // the modelview-projection rows and clip planes of a position-invariant
    // program and the point-size vector into the vertex constant
    // registers; 0.
    uint32_t UpdateConstantRegisters(GLContext* context);
    // The per-draw constants: registers or a constant-buffer slice; 0 or 7.
    uint32_t UpdateConstants(GLContext* context);
    // A whole translation into `container` for the state: the previous
    // maps dropped, limits and maps prepared, the stream translated.
    uint32_t PrepareAndTranslate(const ArbTranslationState& state, ShaderContainer* container);
    // Translates the program's stream for the given state.
    uint32_t Translate(const ArbTranslationState& state, ShaderContainer* container);
    // Limits, extra constants, constant storage and maps of a build.
    uint32_t Prepare(const ArbTranslationState& state);

    VertexKernel* kernel = nullptr;
    uint8_t positionWritten = 0;
    uint8_t fogWritten = 0;
    uint8_t smoothPoints = 0;

  private:
    uint32_t TranslateInstruction(const uint32_t* words, ShaderContainer* container);
    uint32_t EmitTail(const ArbTranslationState& state, ShaderContainer* container);
    // The destination of the expansion's last instruction, with the
    // point-size redirect.
    uint32_t ArbDestination(uint32_t word, ShaderContainer* container);
};

// Binds the context's built-in fragment kernel, for draws whose fragment
// program cannot be used.
void BindFallbackFragmentKernel(GLContext* context);

class ArbFragmentTranslator : public ArbProgramTranslator {
  public:
    ~ArbFragmentTranslator() override;
    uint32_t TranslateSourceRegister(uint32_t index, uint32_t file, ILOperand* operand,
                                     uint32_t slot) override;
    int Build(GLContext* context) override;
    void Release(GLContext* context) override;
    // Binds the compiled kernel as the hardware context's fragment kernel;
    // without one the fallback kernel.
    void BindKernel(GLContext* context);

    uint32_t TranslateDestination(uint32_t index, uint32_t file, ShaderContainer* container);
    // Per draw, with constant registers: the parameters and rectangle
    // scales waiting for upload into the fragment constant registers; 0.
    uint32_t UpdateConstantRegisters(GLContext* context);
    // The per-draw constants: registers or a constant-buffer slice; 0 or 7.
    uint32_t UpdateConstants(GLContext* context);
    uint32_t PrepareAndTranslate(const ArbTranslationState& state, ShaderContainer* container);
    uint32_t Translate(const ArbTranslationState& state, ShaderContainer* container);
    uint32_t Prepare(const ArbTranslationState& state);
    // The native compile of a translated container: the kernel for the
    // context's current fragment state; 0, or 8 when none can be made.
    uint32_t CompileKernel(GLContext* context, ShaderContainerHandle* handle);
    // Appends the finished instruction, redirected or replicated over the
    // colour outputs.
    void EmitResult(uint32_t destinationWord, uint32_t drawBufferCount, ShaderContainer* container,
                    uint32_t instructionClass, bool sampling);

    FragmentKernel* kernel = nullptr;
    uint32_t totalInstructionCount = 0;
    uint32_t textureInstructionCount = 0;
    uint32_t pointEmulationMode = 0;
    uint8_t redirected[8] = {};
    uint32_t textureCoordinateMasks[8] = {};
    uint8_t secondaryColorRead = 0;
    uint8_t fogRead = 0;

  private:
    uint32_t TranslateInstruction(const uint32_t* words, uint32_t drawBufferCount,
                                  ShaderContainer* container);
    uint32_t Sample(const uint32_t* words, uint32_t opcode, ShaderContainer* container,
                    uint32_t drawBufferCount);
    void EmitPointEmulation(uint32_t drawBufferCount, ShaderContainer* container);
    // The ARB destination with its write mask and saturation; false when the
    // instruction writes the depth output without z (nothing is emitted).
    bool Destination(uint32_t word, bool saturate, uint32_t* status, ShaderContainer* container);
};
