// The depth-path stages of the software fragment path (alpha, stencil and
// depth tests with their buffer updates), the three depth span sets and
// their stage tables.
#pragma once

#include <cstdint>

#include "gl/pixel/fragment/fragment_batch.h"

enum DepthRepresentation : int {
    kDepthInteger16 = 0,
    kDepth24 = 1,
    kDepthFloat32 = 2,
    kDepthRepresentationCount = 3,
};

// One stage per depth stage index (bit 0 depth writes, bit 1 depth test,
// bit 2 stencil test, bit 3 alpha test); the indices that never occur hold
// null.
using DepthStageTable = FragmentStage[16];
extern const DepthStageTable DepthStageTables[kDepthRepresentationCount];

// The depth span sets: appender, depthScale and depthMax.
void InstallDepthSpanSet(PixelContext* context, int32_t depthBits);
void InstallDepth24SpanSet(PixelContext* context, int32_t depthBits);
void InstallDepth32fSpanSet(PixelContext* context);

// The stencil operation of code 0-7 on stencil byte s.
uint8_t ApplyStencilOperation(int32_t code, uint8_t s, uint32_t reference, uint32_t writeMask,
                              uint32_t maximum);
// The comparison of function code 0-7 with the incoming value on the left.
template <class T>
bool PassesComparison(int32_t function, T incoming, T stored) {
    switch (function) {
        case 0:
            return false;
        case 1:
            return incoming < stored;
        case 2:
            return incoming == stored;
        case 3:
            return incoming <= stored;
        case 4:
            return incoming > stored;
        case 5:
            return !(incoming == stored);
        case 6:
            return incoming >= stored;
        default:
            return true;
    }
}
