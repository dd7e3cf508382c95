// The device options the translators test, held by each translator as one
// word. The options that are capability bits of the back-end context are
// set from it when the translator is created (translator_option_bits.inc).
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
    // The capability flags of the back-end context that choose lowerings.
    kClampArrayLayers = 12,             // sampling clamps the array-layer coordinate
    kExpandPower = 13,                  // IL 42 as logarithm, multiply, exponent
    kFullSampleMask = 14,               // common-level SIMD sampling uses write mask 15
    kIgnoreTexelOffsets = 15,           // common-level Vec4 sampling drops texel offsets
    kComputeAltHeader = 16,             // compute programs take the alternative header
    kDotTwoAsDotThree = 17,             // IL 20 as a three-component dot
    kFractionAbsolute = 18,             // IL 26 results pass an absolute-value move
    kFractionBelowOne = 19,             // IL 26 results of 1.0 become the float below
    kExpandOpcode110 = 20,              // family 9 lowers IL 110 with its own sequence
    kSampleShortcutUnitCheck = 21,      // sampling shortcut query part; fragment preload
    kRelativeConstantLoad104 = 22,      // relative constant-buffer loads at width 8: IR 104
    kExplicitLodGradientSampling = 23,  // family-9 Vec4 IL 290 with a computed level
    kSampleShortcutEnable = 24,         // part of the sampling shortcut query
    kOmitLabelKind33 = 25,              // labels get no kind-33 instruction unless forced
    kRemapReplyTwo = 26,                // the first reply remap of IL 282 and 283
    kAltSampleCodes = 27,               // compared sample-information codes shift by one
    kRemapReplyWZero = 28,              // the last reply remap of IL 282 and 283
    kCentroidBarycentricLoop = 29,      // client mode 1: centroid from the barycentric loop
    kCanonicalizeMinMax = 30,           // client mode 3: float min/max sources get 0.0 added
    kTriangleReorder = 31,              // geometry: rotated triangle inputs are reordered
    kFinalVertex = 32,                  // geometry: a program that emitted nothing emits one
    kDeriveInnerTessFactors = 33,       // tessellation control: inner factors from the outer
    kCounterMessage = 34,               // family-10 SIMD counters as one counter message
    kImageMessageAdjust = 35,           // family-10 Vec4: kind-3 images take the class-3 form
    kCounterAtomicOpcodeChoice = 36,    // family-10 Vec4: IL 322/323 as IR 904/905
    kTypedResultViaTemporary = 37,      // SIMD typed image atomics return through a temporary
    // Client mode 1: the fragment prologue's pixel-interpolator set-up.
    kProloguePixelInterpolatorSetup = 38,
    // The compute prologue's optional steps: IR 82 with group storage
    // declared, IR 630 and IR 817, and the expansion of packed thread ids.
    kPrologueOpcode82 = 39,
    kPrologueOpcode630 = 40,
    kPrologueOpcode817 = 41,
    kExpandThreadIds = 42,
    // Family-11 SIMD: IL 57 and 58 are left untranslated (status 2).
    kPreciseDivSqrtOff = 43,
    // Family-11 SIMD: IL 322 and 323 take the family-10 counter message.
    kAlternateOpcodes322To323 = 44,
    // Family-11 SIMD: IL 62 and 63 keep the family-9 sequence.
    kLegacyDoubleDivide = 45,
    // Family-11 compute: the memory messages on surface 255 carry the
    // stateless-address register as their header.
    kStatelessAddressHeader = 46,
};
