// Steps whose rewrites are not built yet: each leaves the IL unchanged.
#include "compiler/ilopt/il_optimizer.h"

CompilerStatus ILOptimizer::ResolveInterfaceCalls(BackEndProgram*) {
    return kStatusOk;
}
