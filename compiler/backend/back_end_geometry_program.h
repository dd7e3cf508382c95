// The back-end program of the geometry stage: stage properties, the emit
// analysis, the minimal body of a program without outputs, the compile
// entry with its two-part code and the saved state.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_program.h"

// The output-capture description a geometry program may carry.
struct CaptureDescription {
    virtual ~CaptureDescription() = default;
    uint32_t GetBindingCount() const { return bindingCount; }
    uint32_t CountActiveBuffers() const {
        uint32_t n = 0;
        for (uint8_t b : bufferEnable) n += b != 0 ? 1 : 0;
        return n;
    }
    ILOptimizer* GetOptimizer() const { return optimizer; }

    uint64_t referenceCount = 0;
    uint32_t bindingCount = 0;
    uint8_t bufferEnable[4] = {};
    ILOptimizer* optimizer = nullptr;
};

void ReleaseCaptureDescription(CaptureDescription** holder);

struct GeometryStageProperties {
    uint32_t inputPrimitive = 0;
    uint32_t outputTopology = 0;
    CaptureDescription* capture = nullptr;
    uint8_t indexedInputFlag = 0;
    uint8_t usage24Flag = 0;
    uint8_t carriedByteA = 0;
    uint8_t positionWritten = 0;
    uint8_t staticEmit = 0;
    uint8_t conditionalCall = 0;
    uint8_t loopedEmit = 0;
    uint8_t carriedByteB = 0;
    uint32_t outputVertexLimit = 0;
    uint32_t invocationCount = 1;
    uint32_t carriedWord = 0;
    uint32_t conditionalEmitCount = 0;
    uint32_t carriedWordB = 1;
    // Cut after every third vertex, known at compile time.
    uint8_t staticCutPattern = 0;
    // The client's option byte: 0 lets a client-mode-2 program go without a
    // position output.
    uint8_t clientOptionByte = 0;
};

struct GeometryCompileKey {
    uint8_t flags;
    uint32_t overrideMask;
};

struct GeometryDriverKey {
    uint64_t zero;
    uint8_t flags;  // bit 2: the key's flag
    uint32_t overrideMask;
};

inline constexpr uint32_t kGeometryStageBlockSize = 36;

class BackEndGeometryProgram : public BackEndProgram {
  public:
    BackEndGeometryProgram(ILOptimizer* parent, int32_t ilLevel)
        : BackEndProgram(parent, ilLevel, kProgramGeometry) {}
    explicit BackEndGeometryProgram(BackEndGeometryProgram& source)
        : BackEndProgram(source), stage_(source.stage_) {}
    ~BackEndGeometryProgram() override;

    void SetIndexedInputFlag(uint8_t value) override {
        if (stage_) stage_->indexedInputFlag = value;
    }
    uint8_t GetIndexedInputFlag() const override { return stage_ ? stage_->indexedInputFlag : 0; }
    BackEndProgram* Clone() override;
    BackEndProgram* CloneWithDeclarations(bool copyIL) override;
    CompilerStatus LoadState(StateReader& in) override;
    CompilerStatus SaveState(uint8_t*& cursor, uint32_t* length) override;
    CompilerStatus GetSavedStateSize(uint32_t* length) override;
    CompilerStatus Initialize() override;
    CompilerStatus ScanILInstruction(const ILInstruction& instruction) override;
    CompilerStatus ScanAndValidateIL() override;
    CompilerStatus FinishDeclarations() override;
    virtual uint32_t MergeSecondCompile(CompileDriver* first, CompileDriver* second);

    CompilerStatus LoadStateUnchecked(StateReader& in);
    uint32_t InputCapacity() const { return ilLevel_ < 2 ? 108 : 204; }
    void SetInputPrimitive(uint32_t v) { stage_->inputPrimitive = v; }
    void SetOutputTopology(uint32_t v) { stage_->outputTopology = v; }
    void SetOutputVertexLimit(uint32_t v) { stage_->outputVertexLimit = v; }
    void SetInvocationCount(uint32_t v) { stage_->invocationCount = v; }
    // Takes over one reference of the description.
    void SetCaptureDescription(CaptureDescription* capture);
    void EnableRegisterType10() {
        if (set_) set_->allowsType10 = 1;
    }
    void EnableRegisterType27() {
        if (set_) set_->allowsType27 = 1;
    }
    GeometryStageProperties* GetStageProperties() const { return stage_; }
    // The four flag bytes after the stream-output object, as one word
    // (indexed input, usage 24, the carried byte, position written).
    uint32_t GetStageWord4() const {
        if (stage_ == nullptr) return 0;
        return uint32_t{stage_->indexedInputFlag} | uint32_t{stage_->usage24Flag} << 8 |
               uint32_t{stage_->carriedByteA} << 16 | uint32_t{stage_->positionWritten} << 24;
    }
    // Stage byte 19: the program writes the position.
    uint8_t GetStageByte19() const { return stage_ != nullptr ? stage_->positionWritten : 0; }

    // 1 compiled, 2 failed, 8 busy.
    CompilerStatus Compile(int32_t compileFlag, const void* unused, const GeometryCompileKey* key,
                           GeometryCompiledKernel** out);

  private:
    CompilerStatus BuildMinimalBody();
    CompilerStatus AnalyseEmits();
    GeometryStageProperties* stage_ = nullptr;
};

CompilerStatus CreateBackEndGeometryProgram(ILOptimizer* parent, int32_t ilLevel,
                                            BackEndGeometryProgram** out);
CompilerStatus CloneBackEndGeometryProgram(BackEndGeometryProgram* source,
                                           BackEndGeometryProgram** out);
void ReleaseBackEndGeometryProgram(BackEndGeometryProgram** holder);

// The output topology code of a topology; 0 beyond the 54-entry table.
uint32_t GeometryTopologyCode(uint32_t topology, bool* known);
