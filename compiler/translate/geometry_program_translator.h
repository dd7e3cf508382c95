// The program translator of geometry programs: the set-up that depends on
// the program's primitive code, the header of emitted vertices (position,
// two header values, clip distances) and a register loader that handles
// several vertices per register. Translation itself belongs to the concrete
// subclass.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/translate/vec4_program_translator.h"

// What the compile driver passes about clipping: the user clip plane enable
// mask and whether vertex colours are clamped.
struct GeometryClipKey {
    uint32_t clipPlaneMask = 0;
    uint8_t clampColours = 0;
};

class GeometryProgramTranslator : public Vec4ProgramTranslator {
  public:
    struct PrimitiveControl {
        uint8_t controlA = 7;
        uint8_t controlB = 2;
        uint32_t words[3] = {0, 0, 0};
        uint8_t bytes[4] = {0, 0, 0, 0};
        uint32_t word = 0;
    };

    GeometryProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                              BackEndProgram* program, const void* key, const uint32_t* limits,
                              CompilerPlatformRecord platform, const GeometryClipKey* clipKey,
                              RegisterLayout* layout, uint8_t subclassByte);
    ~GeometryProgramTranslator() override;

    // ---- Root operations ----
    // The counters D and E and their hooks keep the root answers.
    uint32_t GetCounterD() override { return 0; }
    uint32_t GetCounterE() override { return 0; }
    void HookA(uint32_t) override {}
    void HookB(uint32_t) override {}
    // A program is required.
    bool IsMainFunction() override;
    // Every declared output belongs to the group that relative output
    // accesses address (with the indexed bit, Vec4 family 9).
    uint32_t QueryOutputTableSlot1(uint32_t r) override { return IsOutputRegisterDeclared(r); }

    // ---- Geometry operations ----
    virtual CompilerStatus InitializeGeometry();
    virtual CompilerStatus EmitGeometryHeader(IRInstructionStream* stream, uint32_t position);
    virtual CompilerStatus EmitGeometryUserClipDistances(IRInstructionStream* stream);
    virtual CompilerStatus EmitGeometryClipDistanceOutputs(IRInstructionStream* stream);
    virtual CompilerStatus LoadGeometryRegisterToOutputSlot(IRInstructionStream* stream,
                                                            uint32_t type, uint32_t reg,
                                                            uint32_t slot);
    virtual CompilerStatus EmitClampedHeaderY(uint32_t reg, uint32_t component,
                                              IRInstructionStream* stream);

    CompilerStatus LoadOutputToSlot(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                    uint32_t slot) override {
        return LoadGeometryRegisterToOutputSlot(stream, type, reg, slot);
    }
    // Output slot `slot` of vertex row `row`.
    uint32_t SlotRegister(uint32_t row, uint32_t slot) const;

    BitSet subclassSetA;
    BitSet subclassSetB;
    uint8_t headerYEnabled = 0;
    uint8_t headerZEnabled = 0;
    uint8_t subclassFlags[4] = {1, 0, 0, 0};
    uint8_t subclassByte;
    uint32_t headerYRegister = 0;
    uint32_t headerYComponent = 0;
    uint32_t headerZRegister = 0;
    uint32_t headerZComponent = 0;
    const void* key;
    const GeometryClipKey* clipKey;
    PrimitiveControl primitive;
    uint8_t hasCalls = 0;
    uint32_t subclassWord = 0;
    uint32_t primitiveVertexCount = 0;
    uint32_t finalWord = 0;
    uint32_t clipRegisterCount = 0;
    uint32_t clipRegisters[2] = {0, 0};
    uint32_t clipMasks[2] = {0, 0};
    uint32_t clipPlaneLimit;
    // The instructions are translated only when the program's maximum
    // output vertex count is not below this word (0 after construction).
    uint32_t gateWord = 0;
    // The epilogue was emitted after the last possible vertex.
    uint8_t epilogueDone = 0;
    // 1 when output vertices are counted in a register at run time.
    uint8_t dynamicCountingFlag = 0;
};
