// Steps whose rewrites are not built yet: each leaves the IL unchanged.
#include "compiler/ilopt/il_optimizer.h"

CompilerStatus ILOptimizer::UnrollLoops(BackEndProgram*, uint32_t, uint32_t, uint8_t, uint8_t,
                                        uint32_t, uint8_t*) {
    return kStatusOk;
}
CompilerStatus ILOptimizer::ResolveInterfaceCalls(BackEndProgram*) {
    return kStatusOk;
}
