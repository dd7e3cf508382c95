// Copy propagation, Vec4 path (four-component registers).
#include "compiler/passes/copy_propagation_pass.h"

CompilerStatus CopyPropagationPass::PropagateVec4Instruction(IRBlock*, IRPosition*) {
    return kStatusOk;
}
