// A read-only scan of the whole IR that clears the pipeline's option flags
// for kinds of work the program does not contain.
#pragma once

#include "compiler/passes/back_end_pass.h"

class ProgramFeatureScan : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    // Found bits F1-F9 of the instruction scan.
    enum Found : uint32_t {
        kSurfaceAccess = 1u << 0,  // kind 24 or 25
        kKind0Opcode6To8 = 1u << 1,
        kCopyOpcode27To29 = 1u << 2,
        kKind24 = 1u << 3,
        kKind25 = 1u << 4,
        kSampler193 = 1u << 5,
        kSimd8 = 1u << 6,
        kPlainSimd16Alu = 1u << 7,
        kMessage = 1u << 8,  // kind 18 or 29
    };
    // Each flag is kept true only when the program has the matching work.
    CompilerStatus Run(uint8_t* f1, uint8_t* f2, uint8_t* f3, uint8_t* f4, uint8_t* f5, uint8_t* f6,
                       uint8_t* f7, uint8_t* f8, uint8_t* f9, uint8_t* f10, uint8_t* f11);
    CompilerStatus ScanBlock(IRBlock* block, uint32_t* found);
};

CompilerStatus CreateProgramFeatureScan(IRProgram* program, ProgramFeatureScan** out);
void ReleaseProgramFeatureScan(ProgramFeatureScan** holder);
