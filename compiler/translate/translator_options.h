// The device options the translators test, held by each translator as one
// word that its compile driver fills from the back-end context.
#pragma once

#include <cstdint>

enum class TranslatorOption : uint32_t {
    kInputFixup = 0,             // vertex prologue: the input fix-up is emitted
    kEndMarker = 1,              // vertex and fragment epilogues: closing IR 40 marker
    kTessFactor = 2,             // tessellation factor partitioning
    kWidenFirstBarrier = 3,      // compute epilogue: widened-barrier marker
    kSharedMemoryEndMarker = 4,  // compute epilogue with shared memory declared
    kPayloadSplit = 5,           // message payloads one register per component
    kCompareFlag = 6,            // compares request their flag destination
    kGenericMathLowering = 7,    // Vec4 families 11-12 keep the family-9 IL 62/63
    kFragmentMask = 8,           // fragment epilogue: pixel mask flag
    kFragmentAlpha = 9,          // fragment epilogue: alpha maximum in client mode 2
    kFragmentDepth = 10,         // fragment epilogue: depth takes the mask form
    kFragmentDualDepth = 11,     // dual-source writes: the further depth-case flag
};
