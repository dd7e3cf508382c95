// The program slots of a context's fixed-function and ARB program paths:
// the generated fixed-function programs, the ARB programs and which of the
// two each stage draws with.
#pragma once

struct FixedFunctionProgramSlots {
    void* fixedVertex;  // generated from the fixed-function state
    void* fixedFragment;
    void* currentVertex;  // what the next draw uses
    void* currentFragment;
    void* arbVertex;  // the ARB programs in effect while enabled
    void* arbFragment;
    void* boundArbVertex;  // the programs glBindProgramARB bound
    void* boundArbFragment;
};
