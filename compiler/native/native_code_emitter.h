// The native code emitter: every encoder appends its 16-byte native
// instructions here; it owns the per-family writers, reader, descriptor
// builder and register map, keeps the labels and runs the passes over the
// finished code (jump resolution, far rewrites, dependency hints).
#pragma once

#include <cstdint>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/compiler_object.h"
#include <functional>

#include "compiler/native/arch_register_map.h"
#include "compiler/native/call_site_records.h"
#include "compiler/native/code_motion_record.h"
#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/jump_constructs.h"
#include "compiler/native/kernel_output_sections.h"
#include "compiler/native/native_instruction_reader.h"
#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/per_block_pass.h"
#include "compiler/native/send_descriptor_builder.h"
#include "compiler/native/word_array_with_list.h"
#include "compiler/translate/bucket_hash_map.h"

class InstructionCompactor;

// The emitter is the IR encoders' emitter: its writer is the region-mode writer.
class NativeCodeEmitter : public CompilerObject, public IREmitter {
  public:
    static constexpr uint32_t kLabelBuckets = 53;
    static constexpr uint32_t kFirstEmitterLabel = 0x10001;
    static constexpr uint32_t kInsertedCallLabel = 0xffff;

    NativeCodeEmitter(NativeBackendContextView* context, const ThreadPayloadRecord& payload,
                      const PlatformRecord& platform);
    ~NativeCodeEmitter() override;

    virtual CompilerStatus Initialise();
    virtual void Reset();
    virtual uint32_t LayoutBindingIndex(uint32_t) const { return 0; }
    uint32_t HardwareRegister(uint32_t r) override { return r; }
    uint32_t ElementOffset(uint32_t) override { return 0; }
    IRNativeWriter& Writer() override { return *regionWriter; }
    // Appends a copy of the bytes (the fix-ups change the copy).
    CompilerStatus AppendInstruction(const uint8_t* bytes) override;
    CompilerStatus RecordBlockEnd() override { return MarkBlockBoundary(); }
    NativeCodeEmitter* GetNativeCodeEmitter() override { return this; }
    // Program-level emission of the IR program: the block-end list emptied
    // before a program, the end of main as the closing call, and the output
    // sections told about each instruction.
    void ResetCodeBuffer() override;
    CompilerStatus EmitEndOfMain() override { return InsertCallBeforeLastInstruction(); }
    bool HasOutputSections() override { return outputSections != nullptr; }
    void BeforeInstructionEncode() override;
    void AfterInstructionEncode(const IRInstruction& instruction) override;
    virtual uint32_t ElementsPerRegister() const { return 8; }
    virtual uint32_t RegisterPairIndex(uint32_t r) const { return r >> 1; }
    virtual uint32_t RegisterPairHalf(uint32_t r) const { return r & 1; }
    virtual uint32_t IsIndexedInput(uint32_t) const { return 0; }
    virtual uint32_t GetHighestInputIndex() const { return 0; }

    // Attaches the code buffer of the variant being emitted: the emitter takes
    // a reference on it and drops the one it held on the previous buffer.
    void SetCodeBuffer(ChunkedBuffer* buffer);
    ChunkedBuffer* GetCodeBuffer() const { return codeBuffer; }
    uint32_t CodeSize() const { return codeBuffer != nullptr ? codeBuffer->TotalLength() : 0; }

    // Appending.
    CompilerStatus AppendInstruction(uint8_t* bytes);
    CompilerStatus AppendEncodedBytes(uint8_t* bytes, uint32_t length);
    CompilerStatus EmitJumpToLabel(uint32_t labelId);
    CompilerStatus InsertCallBeforeLastInstruction();
    CompilerStatus MarkBlockBoundary();

    // Labels.
    uint32_t NewLabel() { return ++labelCounter; }
    CompilerStatus PlaceLabel(uint32_t id);
    CompilerStatus AddLabelAt(uint32_t id, uint32_t offset);
    CompilerStatus LookupLabel(uint32_t id, uint32_t fromOffset, uint32_t opcode,
                               int32_t* out) const;
    bool LabelPositionById(uint32_t id, uint32_t* position) const;
    bool LabelsAtSamePosition(uint32_t id1, uint32_t id2) const;
    uint32_t HighestLabelId() const;
    // count free label ids below 0xffff for the rewrites; false when too few.
    bool FreeLabelIds(uint32_t count, uint32_t* ids) const;

    // Passes over the finished code.
    CompilerStatus ResolveJumpsAndFinalize(uint32_t startOffset, NativeProgramView* program);
    CompilerStatus InsertNopAt(uint32_t offset);
    CompilerStatus SetDependencyControlHints();
    // Runs the per-block pass (the installed factory's, else the plain walk);
    // 4 when it cannot be made.
    CompilerStatus RunPerBlockPass();
    PerBlockPassFactory perBlockPassFactory = nullptr;
    // Compacts the code; on any failure the code is left as it was.
    CompilerStatus CompactCode();
    // Modes 3 and 5 of the instrumentation record: timestamp sequences after
    // the listed instructions; any failure leaves the code as it was.
    CompilerStatus CompactCodeWithExpansions(const uint32_t* record);
    // Hands the compactor the selected variant's call-site and entry-point maps.
    virtual CompilerStatus PrepareCompactor(InstructionCompactor* compactor);

    // Jump-pass helpers.
    CompilerStatus RelocateLabels(const CodeMotionRecord& record);
    CompilerStatus AdjustJumpOffsetsInRange(uint32_t from, uint32_t to,
                                            const CodeMotionRecord& record);
    void BuildAddToIP(uint8_t* out, uint32_t value, bool resolved);
    // The region writer reset to a one-channel add to the instruction pointer
    // without channel mask; the caller sets its sources.
    NativeInstructionWriter* BeginAddToIP();
    CompilerStatus ReplaceWithAddToIP(uint32_t offset);
    CompilerStatus ResolveAddToIpJump(uint8_t* instruction, uint32_t offset);
    CompilerStatus ResolveCallJump(uint8_t* instruction, uint32_t offset);
    CompilerStatus ResolveTwoTargetBranch(uint8_t* instruction, uint32_t offset);
    CompilerStatus FindDefiningInstruction(uint32_t reg, uint32_t subRegister, uint32_t fromOffset,
                                           uint32_t* found) const;
    CompilerStatus ApplyLoopExitRule(uint32_t offset, int32_t* d) const;
    CompilerStatus ApplyBreakTargetRule(uint32_t offset, int32_t* d) const;
    CompilerStatus ShiftBlockBoundaries(uint32_t offset, uint32_t delta);

    CompilerStatus AnalyseContinue(uint32_t offset, ContinueConstruct* out) const;
    CompilerStatus AnalyseIf(uint32_t offset, IfConstruct* out) const;
    CompilerStatus AnalyseHalt(uint32_t offset, HaltConstruct* out) const;

    // Far-construct rewriting (core families 9 and 10).
    CompilerStatus RewriteFarWhile(uint32_t offset);
    CompilerStatus RewriteFarIfAndResume(uint32_t offset);
    CompilerStatus RewriteFarIfWithoutElse(uint32_t offset, uint32_t* resume);
    CompilerStatus RewriteFarLoopExit(uint32_t offset, uint32_t* resume);
    CompilerStatus RewriteFarHalt(uint32_t offset);
    CompilerStatus RelabelElseTargets(uint32_t offset);
    CompilerStatus RewriteFarIfsAndEndifs(uint32_t offset);
    // Code in front of resolvedEnd holds distances, the rest label ids.
    CompilerStatus RewriteFarEndif(uint32_t offset, uint32_t resolvedEnd);
    CompilerStatus RewriteFarIf(uint32_t offset, uint32_t resolvedEnd);
    CompilerStatus RelabelLoopExits(uint32_t offset, uint32_t opcode);
    CompilerStatus RelabelLoopExit(uint32_t offset, uint32_t whileOffset);
    CompilerStatus RewriteFarContinue(uint32_t offset);
    CompilerStatus RewriteFarBreak(uint32_t offset);

    // Subroutine call-site records of the selected variant.
    CompilerStatus RecordCallSite(uint32_t interfaceId, uint32_t callSiteId);
    CompilerStatus RecordEntryPoint(uint32_t subroutineId);
    CompilerStatus ApplyToCallSitePositions(const CodeMotionRecord& record);
    CompilerStatus ProcessVariantRecords(NativeProgramView* program);
    CompilerStatus ProcessVariantRecord(NativeProgramView* program, uint32_t variant);
    CompilerStatus ClearVariantRecord(uint32_t variant);
    CompilerStatus ConvertCallSiteToRegisterJump(uint32_t position);
    CallSiteRecord* SelectedCallSiteRecord();
    CallSiteRecord callSiteRecords[3];

    // Accessors.
    NativeBackendContextView* GetBackendContext() const { return backendContext; }
    // Bit `bit` of byte `byte` of the compile-option flags; false without a context.
    bool CompileOption(uint32_t byte, uint32_t bit) const;
    // The compute emitter's value (its per-thread scratch size); false for
    // the emitters of other program types.
    virtual bool GetComputeValue(uint32_t*) const { return false; }
    PlatformRecord* GetPlatformRecord(PlatformRecord* out) const {
        *out = platform;
        return out;
    }
    int32_t CoreFamily() const { return platform.CoreFamily(); }
    PassContextObject* GetPassContextObject() const { return passContext; }
    void SetDispatchWidth(uint32_t w) { dispatchWidth = w; }
    uint32_t GetDispatchWidth() const { return dispatchWidth; }
    void SelectVariant(uint32_t v) { selectedVariant = v; }
    uint32_t GetSelectedVariant() const { return selectedVariant; }
    uint32_t AddLayoutBaseA(uint32_t i) const { return i + layoutRow->baseA; }
    uint32_t AddLayoutBaseB(uint32_t i) const { return i + layoutRow->baseB; }
    uint32_t AddLayoutBaseC(uint32_t i) const { return i + layoutRow->baseC; }
    uint32_t AddLayoutBaseD(uint32_t i) const { return i + layoutRow->baseD; }
    uint32_t AddLayoutBaseE(uint32_t i) const { return i + layoutRow->baseE; }
    uint32_t AddLayoutBaseG(uint32_t i) const { return i + layoutRow->baseG; }
    uint32_t GetLayoutValueF() const { return layoutRow->valueF; }
    uint32_t GetLayoutValueH() const { return layoutRow->valueH; }
    uint32_t GetLayoutValueI() const { return layoutRow->valueI; }
    uint32_t GetLayoutTableSize() const { return layoutRow->bindingTableSize; }
    CompilerStatus BuildEntryValueTable(NativeProgramView* program);
    // Creates the output sections for an instrumented program; always 1.
    CompilerStatus AttachOutputSections(NativeProgramView* program);
    CompilerStatus CloseOutputSections(uint32_t section, uint32_t ok);
    CompilerStatus CopyOutputSections(OutputSectionRecord* record);
    KernelOutputSections* GetOutputSections() const { return outputSections; }
    uint32_t GetEntryValue(uint32_t i) const;
    // Registers of the general register file.
    uint32_t GeneralRegisterCount() const { return static_cast<uint32_t>(payload.words[2]); }
    int32_t MinimumJump() const { return payload.words[30]; }
    int32_t MaximumJump() const { return payload.words[31]; }
    bool InRange(int64_t d) const { return d >= MinimumJump() && d <= MaximumJump(); }

    NativeInstructionReader* Reader() const { return reader; }
    NativeInstructionWriter* RegionWriter() const { return regionWriter; }
    NativeVectorInstructionWriter* VectorWriter() const { return vectorWriter; }
    SendDescriptorBuilder* DescriptorBuilder() const { return descriptorBuilder; }
    ArchRegisterMap* RegisterMap() const { return registerMap; }

    // Records a sampler message's sampler: the one its descriptor names
    // (bits 11:8), or every one when a run-time index picks it.
    // `samplerStateCount` is then the highest sampler index a message names
    // plus one, the states a stage's table must hold for the code.
    void NoteSamplerMessage(uint32_t descriptor, bool runTimeSampler) {
        const uint32_t n = runTimeSampler ? kSamplerStates : ((descriptor >> 8) & 0xFu) + 1;
        if (n > samplerStateCount) samplerStateCount = n;
    }
    static constexpr uint32_t kSamplerStates = 16;
    uint32_t samplerStateCount = 0;

    int64_t referenceCount = 0;
    ThreadPayloadRecord payload;
    SendDescriptorBuilder* descriptorBuilder = nullptr;
    ArchRegisterMap* registerMap = nullptr;
    PassContextObject* passContext = nullptr;
    NativeInstructionReader* reader = nullptr;
    NativeInstructionWriter* regionWriter = nullptr;
    NativeVectorInstructionWriter* vectorWriter = nullptr;
    uint32_t instructionCount = 0;
    uint32_t labelCounter = 0x10000;
    NativeBackendContextView* backendContext;
    PlatformRecord platform;
    uint8_t active = 1;
    ChunkedBuffer* codeBuffer = nullptr;
    BucketHashMap labelMap;
    WordArrayWithList labelIds;
    WordArrayWithList labelPositions;
    uint8_t dataPortFlag = 0;
    // The first of kMessageBlockRegisters general registers that no
    // instruction of the program being emitted names; encoders that
    // assemble a message outside the program's registers place it there.
    // The compile drivers set it before emission; without it such encoders
    // fail.
    static constexpr uint32_t kMessageBlockRegisters = 15;
    uint32_t messageBlockBase = 0xFFFFFFFFu;

    uint32_t dispatchWidth = 0;
    WordArrayWithList blockBoundaries[3];
    WordArrayWithList* currentBlockBoundaries = nullptr;
    uint32_t lastBoundary = 0;
    uint32_t kernelKindCode = 0;
    uint32_t selectedVariant = 0;
    const EmitterLayoutRow* layoutRow = nullptr;
    uint32_t* entryValues = nullptr;
    uint32_t entryCount = 0;
    KernelOutputSections* outputSections = nullptr;

  private:
    // Corrects every resolved jump of code[from, to) with correct(from, &d).
    CompilerStatus AdjustJumps(uint8_t* code, uint32_t size, uint32_t from, uint32_t to,
                               const std::function<CompilerStatus(uint32_t, int32_t*)>& correct);
    // Moves each recorded call site and entry point: map takes and gives bytes.
    CompilerStatus MapCallSitePositions(const std::function<uint32_t(uint32_t)>& map);
    // Installs a rewrite's code and moves everything that names positions.
    CompilerStatus ApplyLayout(CodeLayout& layout, uint32_t resolvedEnd, bool maximumBoundaries);
    CompilerStatus RewriteLoopTail(uint32_t offset, uint32_t tailStart, uint32_t whileOffset,
                                   uint32_t firstTarget);
    bool IsUnresolvedFarJump(const uint8_t* instruction) const;
    // The joined code block (null when there is none).
    uint8_t* Code() const { return codeBuffer != nullptr ? codeBuffer->Flatten() : nullptr; }
    // Replaces the code with size bytes of fresh; 4 when memory runs out.
    CompilerStatus ReplaceCode(const uint8_t* fresh, uint32_t size);
    // Opcode of the instruction at offset, or 0x80 when offset is outside the code.
    uint32_t OpcodeAt(uint32_t offset) const;
    // Instructions in units of the family: 2 per instruction on families 9 and
    // 10, 16 bytes otherwise.
    int32_t UnitsPerInstruction(uint32_t opcode) const;
    // What a handler tells the walk: stop (a rewrite walked the rest) or go on
    // at an offset.
    struct WalkControl {
        bool restart = false;
        uint32_t resume = 0;
    };
    CompilerStatus ResolveOneTarget(uint8_t* instruction, uint32_t offset, uint32_t opcode,
                                    WalkControl* control);
    CompilerStatus ResolveLoopExit(uint8_t* instruction, uint32_t offset, uint32_t opcode);
    CompilerStatus ResolveIf(uint8_t* instruction, uint32_t offset, WalkControl* control);
    CompilerStatus ResolveJumpIndirect(uint8_t* instruction, uint32_t offset);
};

// Creates the plain emitter with one reference; 4 without memory, otherwise
// the status of Initialise (bit 0 clear on failure, with *out null).
CompilerStatus CreateNativeCodeEmitter(NativeBackendContextView* context,
                                       const ThreadPayloadRecord& payload, NativeCodeEmitter** out,
                                       const PlatformRecord& platform);
void ReleaseNativeCodeEmitterRef(NativeCodeEmitter** slot);

// Whether region-mode source src of the instruction reaches past the end of
// its first register; false in vector mode.
bool SourceRegionCrossesRegister(uint32_t src, const uint8_t* instruction, int32_t coreFamily,
                                 uint32_t registerBytes = 32);

// trunc(value / 16) when the field is in bytes, else trunc(value / 2).
int32_t JumpFieldToInstructionCount(int32_t value, int32_t coreFamily, uint32_t opcode);

// Sets the condition of placeholder compares (condition 10) from key.
void PatchCompareConditions(uint8_t* code, uint32_t byteCount, uint32_t maxInstructions,
                            uint32_t key);
