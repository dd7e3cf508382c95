// Joins the two passes of a two-pass geometry kernel behind a short
// dispatch prologue: threads whose payload marks the first pass branch past
// the second-pass code to the first-pass code.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class ChunkedBuffer;
class NativeCodeEmitter;

struct GeometryJoinShape {
    uint32_t channels = 8;       // 8 in dispatch modes 1 and 2, 4 in mode 0
    uint32_t inputKind = 0;      // the input primitive kind
    bool switchThreads = false;  // the comparison asks for a thread switch
};

// Appends to into the seven prologue instructions, written through the
// emitter's region and vector writers, then second's code, then first's.
// 4 when memory runs out, 2 without a buffer or writer.
CompilerStatus JoinGeometryPasses(NativeCodeEmitter* emitter, const GeometryJoinShape& shape,
                                  ChunkedBuffer* second, ChunkedBuffer* first, ChunkedBuffer* into);
