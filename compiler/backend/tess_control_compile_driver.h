// The tessellation-control compile driver: compiles the control-point, fork
// and join phases of one program as programs of their own and joins them
// into one kernel. This part decides the thread figures every phase shares:
// the control-point counts, the instance count, the pull model and the
// payload sizes.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/backend/compile_driver.h"

class BackEndTessControlPhase;
class ChunkedBuffer;
class NativeCodeEmitter;
class BackEndTessControlProgram;
class RegisterLayout;
struct ILRegisterFileSet;
struct TessControlDriverKey;

// The compiled code of one fork or join phase and how many thread
// instances run it.
struct TessControlPhaseCode {
    ChunkedBuffer* code = nullptr;  // one reference, dropped by the assembly
    uint32_t instances = 1;
};

// What the kernel's frame depends on besides the phases' code.
struct TessControlKernelFrame {
    bool clientMode2 = false;
    // Barriers: before the fork phases (A), between fork and join phases
    // when A did not already place one (B), and between them for a program
    // whose phases run several instances (C, with that instance count).
    bool barrierA = false, barrierB = false, barrierC = false;
    uint32_t phaseInstanceCount = 0;
};

class TessControlCompileDriver : public CompileDriver {
  public:
    // The control-point counts come from the program's stage record; in
    // client mode 2 the key's override count (bits 4-9) replaces the input
    // count and key bit 3 makes the output count follow it.
    TessControlCompileDriver(const BackendContext* context, BackEndTessControlProgram* program,
                             const uint32_t* limits, const TessControlDriverKey* key,
                             const BackEndPlatformRecord& platform);

    CompilerStatus Run() override;
    uint32_t GetBindingIndexG(uint32_t index) override;
    uint32_t GetBindingIndexA(uint32_t index) override;
    uint32_t GetBindingIndexD(uint32_t index) override;
    uint32_t GetBindingIndexE(uint32_t index) override;
    NativeCodeEmitter* GetEmitter() const { return emitter; }
    // The payload figures, the phases' compiles (the control-point phase at
    // width 8 in full registers, each fork and join phase at width 4 in half
    // registers, each into its own buffer) and the kernel assembled around
    // them; a program without phases is the hand-encoded frame alone.
    CompilerStatus CompileAllPhases();
    // One phase through layout, translator, pass pipeline (again while it
    // asks for other retry options) and native emission into the emitter's
    // current buffer; the allocated register count and the scratch
    // high-water take the phase's figures.
    CompilerStatus CompileControlPointPhase();
    CompilerStatus CompilePhase(BackEndTessControlPhase* phase);
    // The steps of one attempt of the phase being compiled.
    CompilerStatus CreateAttemptLayout(const WidthRequest& request, RegisterLayout** out) override;
    CompilerStatus LayOutPayload(RegisterLayout* layout) override;
    CompilerStatus CreateAttemptTranslator(const WidthRequest& request, RegisterLayout* layout,
                                           ILTranslator** out) override;
    uint32_t GetCodeUnitCount() override;
    uint8_t GetCodeUnitInfo(uint32_t index, uint32_t* key) override;
    BackEndProgram* GetProgram() override;

    // Instance count, pull model, payload start register, the used constant
    // pairs and the input read length.
    void PreparePayloadParameters();
    // The thread payload and reserved registers of the control-point phase,
    // in hardware registers. Always 1.
    CompilerStatus LayoutControlPointPayload(RegisterLayout* layout,
                                             BackEndTessControlPhase* phase);
    // The same for a fork or join phase, in half-register units (two units
    // make one hardware register). Always 1.
    CompilerStatus LayoutPhasePayload(RegisterLayout* layout, BackEndTessControlPhase* phase);

    // The block every four-component layout reserves after its fixed
    // registers: the group maps, the 32-, 3-, 16- and 32-register blocks and
    // fixed register K.
    void ReserveCommonBlock(RegisterLayout* layout);
    // With client mode 2: a register for every used patch constant of the
    // control-point phase.
    void ReservePatchConstants(RegisterLayout* layout, BackEndTessControlPhase* phase);
    // Register-resident arrays take registers, the others scratch.
    void ReserveIndexedTemporaries(RegisterLayout* layout, const ILRegisterFileSet* phaseSet);
    // Two indexed-input registers when the phase indexes its inputs and the
    // program's input table has gaps; two indexed-output registers when the
    // phase indexes its outputs.
    void ReserveIndexedBases(RegisterLayout* layout, const ILRegisterFileSet* phaseSet);

    uint32_t GetPayloadStartRegister() const { return payloadStartRegister; }
    uint32_t GetInstanceCount() const { return instanceCount; }
    uint8_t IsPullModel() const { return pullModel; }
    uint32_t GetPatchOutputPairCount() const { return patchOutputPairCount; }
    uint32_t GetInputControlPointCount() const { return inputControlPoints; }
    uint32_t GetOutputControlPointCount() const { return outputControlPoints; }
    uint32_t GetPayloadRegisterCount() const { return payloadRegisterCount; }
    uint8_t IsSingleInstance() const { return singleInstance; }

    // Kernel assembly: instructions encoded through the emitter's writers
    // around the phases' code. Each answers 1, or 4 when a code buffer
    // cannot grow; r[P] (P the payload register count) is their scratch.
    // The thread's instance number into r[P].x (adds 32 to the assembled
    // byte count).
    CompilerStatus EmitInstanceNumber(ChunkedBuffer* code);
    // ip += distance bytes.
    CompilerStatus EmitForwardJump(uint32_t distance, ChunkedBuffer* code);
    // Instances below the cumulative count s jump to phase j of n, which
    // starts bytesBefore bytes after the n select pairs.
    CompilerStatus EmitPhaseSelect(uint32_t n, uint32_t j, uint32_t s, uint32_t bytesBefore,
                                   ChunkedBuffer* code);
    // Enables the four channels of flag f0 (final code).
    CompilerStatus EmitFlagEnable();
    CompilerStatus EmitEndIf();
    // Instances whose number is at least threshold jump over the next
    // length bytes of the final code.
    CompilerStatus EmitSkipIfInstanceAtLeast(uint32_t threshold, uint32_t length);
    // A barrier message for threadCount threads, and the wait for it.
    CompilerStatus EmitBarrier(uint32_t threadCount);
    // The header to r120 and the end-of-thread return-buffer write (after a
    // flow-control instruction when the device asks for one and a phase
    // has several code units).
    CompilerStatus EmitEndOfThread();
    // The instrumentation code of the program's mode, before the thread ends.
    CompilerStatus EmitInstrumentationTail();
    // Pull model: reads the input control points' entries, two handles a
    // message, from message register r[message] into r[result].
    CompilerStatus EmitInputControlPointReads(uint32_t message, uint32_t result);
    // IF the instance count in r[reg] reached the last instance; distance
    // is the IF's jump in jump-field units.
    CompilerStatus EmitLastInstanceTest(uint32_t reg, uint32_t distance);
    // Resets the arrival counter (header r[payload], offset r[descriptor].y).
    CompilerStatus EmitCounterReset(uint32_t payload, uint32_t descriptor);
    // Counts this instance's arrival; the count before it into r[result].
    CompilerStatus EmitCounterIncrement(uint32_t result, uint32_t header, uint32_t offset);
    // The pull model's input reads, done by the last instance to arrive
    // when there are several.
    CompilerStatus EmitPullModelStep();
    // Joins the fork (join) phases into the fork (join) code: with several
    // instances each runs the first phase whose cumulative instance count
    // exceeds its number, then jumps to the end.
    CompilerStatus AssembleForkPhases();
    CompilerStatus AssembleJoinPhases();
    // The final code: the control-point code, the fork and join code behind
    // their skips and barriers, the pull model's input reads on families 9
    // and 10, the instrumentation code and the end of the thread.
    CompilerStatus AssembleKernel(const TessControlKernelFrame& frame);

    BackEndTessControlProgram* program;
    const TessControlDriverKey* key;
    uint32_t inputControlPoints = 0;
    uint32_t outputControlPoints = 0;
    uint32_t scratchHighWater = 0;
    uint32_t instanceCount = 0;
    uint8_t pullModel = 0;
    uint8_t singleInstance = 0;
    // Set after the control-point phase did not compile as one thread
    // looping over every control point: the next attempt runs a thread per
    // pair of points.
    uint8_t threadPerPair = 0;
    uint32_t payloadRegisterCount = 0;
    uint32_t patchOutputPairCount = 0;
    uint32_t assembledByteCount = 0;

    // Held references, released by the driver.
    NativeCodeEmitter* emitter = nullptr;
    ChunkedBuffer* finalCode = nullptr;
    ChunkedBuffer* controlPointCode = nullptr;
    ChunkedBuffer* forkCode = nullptr;
    ChunkedBuffer* joinCode = nullptr;
    std::vector<TessControlPhaseCode> forkPhases, joinPhases;
    // The code units of all phases together (table 0 of each phase).
    uint32_t phaseCodeUnitCount = 0;

    ~TessControlCompileDriver() override;

  private:
    // The emitter's views of the context and the program, and its layout
    // row: they live as long as the emitter.
    struct NativeViews;
    NativeViews* views = nullptr;
    // The phase whose attempts run, and whether it is the control-point
    // phase.
    BackEndTessControlPhase* compiling = nullptr;
    bool compilingControlPoint = false;
    CompilerStatus CompileOnePhase(BackEndTessControlPhase* phase, bool controlPoint);
    // Creates the part and per-phase code buffers the phases compile into.
    CompilerStatus CreatePhaseBuffers();
    // Points the emitter's output at buffer (null detaches it); mode 0 for
    // the final code, 2 for a phase's own code with its block-end list.
    void AttachOutput(ChunkedBuffer* buffer, uint32_t mode);
    // The payload parameters of an attempt and the kernel-record figures
    // taken from them.
    void PrepareAttemptFigures();
    // Names the laid-out registers for the translators.
    void NameRegisters(RegisterLayout* layout, bool controlPoint);
    // Joins the phases into *into (created when null); their number and
    // instance total into *count and *total.
    CompilerStatus AssemblePhases(std::vector<TessControlPhaseCode>* phases, ChunkedBuffer** into,
                                  uint32_t* count, uint32_t* total);
    // Appends one 16-byte instruction (and adds 16 to the assembled byte
    // count when counted).
    CompilerStatus Put(ChunkedBuffer* code, const uint8_t* instruction, bool counted);
    // Jump-field units of a byte distance: bytes from family 11 on, 8-byte
    // units before.
    int32_t JumpUnits(uint32_t bytes) const;
    bool ThreadSwitch() const;
    uint32_t forkPhaseCount = 0, joinPhaseCount = 0;
    uint32_t forkInstanceTotal = 0, joinInstanceTotal = 0;
    bool controlPointPhase = false;
};

// Creates the driver and runs it: *out holds it on success; null and the
// status without bit 0 on failure (4 when out of memory).
CompilerStatus CreateTessControlCompileDriver(const BackendContext* context,
                                              BackEndTessControlProgram* program,
                                              const uint32_t* limits,
                                              const TessControlDriverKey* key, CompileDriver** out,
                                              const BackEndPlatformRecord& platform);
void ReleaseTessControlCompileDriver(CompileDriver** holder);
