// The per-family layer of the kind-10 sampler message of vector-mode
// programs: sampling, fetches, gathers and queries. The payload layout per
// opcode comes from the family class's set-up; the encoder moves each
// parameter into its payload position, copies the thread header, writes the
// texel offsets and sends to the sampler, with run-time surface and sampler
// indexes folded into the descriptor in the address register first.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_compare_kinds.h"

// Payload and source positions: position p is register / operand p / 4,
// component p mod 4.
struct SamplerPositions {
    uint32_t sampleIndex = 0;
    uint32_t multisampleControl = 0;
    uint32_t lod = 0;
    uint32_t reference = 0;
    uint32_t offsets = 0;
};

class SamplerMessageInstruction : public Kind10Instruction {
  public:
    SamplerMessageInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                              uint8_t coordinateCount, uint8_t arrayFlag)
        : Kind10Instruction(arena, simdWidth, opcode),
          coordinateCount(coordinateCount),
          arrayFlag(arrayFlag) {}

    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetLeadingRegisterCount() override { return 1; }

    virtual CompilerStatus Setup(uint32_t registersPerParameter) = 0;
    virtual bool HasPayloadDestination() { return false; }
    virtual bool HasGatherChannel() = 0;
    virtual void SetHasGatherChannel(uint8_t flag) = 0;
    virtual void SetGatherChannel(uint32_t) {}
    virtual uint32_t GetGatherChannel() = 0;
    virtual bool NeedsHeaderWord2();
    virtual bool UsesLayoutBaseB() = 0;
    virtual void SetUsesLayoutBaseB(uint8_t flag) = 0;
    virtual uint32_t GetHeaderWord2();

    // The coordinate components that take derivatives (the array index none).
    uint32_t DerivativeComponents() const {
        return arrayFlag != 0 && coordinateCount > 0 ? coordinateCount - 1u : coordinateCount;
    }

    uint8_t replicate = 0;
    SamplerPositions slots;
    SamplerPositions sources;
    uint32_t coordinateCount;
    uint32_t parameterRegisters = 0;
    uint8_t arrayFlag;
};

class SamplerMessageInstruction9 : public SamplerMessageInstruction {
  public:
    SamplerMessageInstruction9(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                               uint8_t coordinateCount, uint8_t arrayFlag, uint8_t dynamicSurface,
                               uint8_t dynamicSampler)
        : SamplerMessageInstruction(arena, opcode, simdWidth, coordinateCount, arrayFlag),
          dynamicSurface(dynamicSurface),
          dynamicSampler(dynamicSampler) {}

    bool HasSourceDestinationOverlap() override { return true; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    bool NeedsPreSendSetup() override { return dynamicSurface != 0 || dynamicSampler != 0; }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t bound) override;
    bool IsSameOperation(IRInstruction* other) override;
    bool ReadsOldDestinationValue() override { return true; }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                 uint32_t* component) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 1 ? Destination(1).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t c) override;
    bool IsNonCopyInstruction() override { return opcode < 209 || opcode > 211; }

    CompilerStatus Setup(uint32_t registersPerParameter) override;
    bool HasPayloadDestination() override { return true; }
    bool HasGatherChannel() override { return gatherFlag != 0; }
    void SetHasGatherChannel(uint8_t flag) override { gatherFlag = flag; }
    void SetGatherChannel(uint32_t value) override { gatherChannel = value & 3; }
    uint32_t GetGatherChannel() override { return gatherChannel; }
    bool UsesLayoutBaseB() override { return layoutBaseB != 0; }
    void SetUsesLayoutBaseB(uint8_t flag) override { layoutBaseB = flag; }

    uint32_t gatherChannel = 0;
    uint8_t dynamicSurface;
    uint8_t dynamicSampler;
    uint8_t layoutBaseB = 0;
    uint8_t gatherFlag = 0;
};

class SamplerMessageInstruction12 : public SamplerMessageInstruction9 {
  public:
    using SamplerMessageInstruction9::SamplerMessageInstruction9;
    bool NeedsHeaderWord2() override { return true; }
    uint32_t GetHeaderWord2() override {
        return SamplerMessageInstruction9::GetHeaderWord2() | (1u << 22);
    }
};

// Family 12: SamplerMessageInstruction12; 9, 10, 11 and next:
// SamplerMessageInstruction9; another family 4 and null. A failed set-up
// answers its status with bit 0 clear.
CompilerStatus CreateSamplerMessageInstruction(
    IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t coordinateCount, uint8_t arrayFlag,
    uint32_t registersPerParameter, CompilerPlatformRecord platform, uint8_t dynamicSurfaceIndex,
    uint8_t dynamicSamplerIndex, SamplerMessageInstruction** out);
