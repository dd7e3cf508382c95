// Flag bytes of the 64-byte compile-options record of a back-end program, by
// their byte number; two 32-bit words follow at byte 56 (the rewrite tier)
// and 60. Numbers not named are filled by the option set-up but not read by
// the pass pipeline.
#pragma once

#include <cstdint>

enum CompileOptionFlag : uint32_t {
    kValid = 0,
    kEnableCopyPropagation = 1,
    kEnableMemoryAccessVariant1 = 2,
    kEnableMemoryAccessVariant2 = 3,
    kEnableMemoryAccessVariant3 = 4,
    kEnableMoveForwarding = 5,
    kEnablePressureBoundedPass = 6,
    kEnableDefinitionSinking = 7,
    kMessageRunMarking = 8,
    kEnableInstructionLowering = 14,
    kEnableInstructionSimplification = 16,
    kEnableLoopOptimization = 17,
    kEnableUsageMasks = 18,
    kEnableGlobalPropagation = 19,
    kEnableSimdWidthPass = 20,
    kEnableMessageGrouping = 21,
    kEnableInstructionCombining = 23,
    kInstructionCombiningMode = 24,
    kCombineOnlySmallPrograms = 25,
    kEnableSurfaceMessageLayout = 28,
    kEnableBlockLocalPass = 29,
    kEnableSimdSplit = 30,
    kEnablePayloadRegisterPass = 31,
    kEnableConversionRewrite = 33,
    kEnableGlobalPropagationVariant2 = 34,
    kEnableGlobalPropagationVariant1 = 35,
    kEnableGlobalPropagationVariant3 = 36,
    kAllowRecompileRequests = 38,
    kEnableCodeMotion = 39,
    kEnableOperandFolding = 40,
    kEnablePressureCheck = 41,
    kEnableConstantOperandRewrite = 42,
    kEnableOpcodeChainFusion = 43,
    kEnableSurfaceMessagePass = 46,
    kEnableMultiBlockFlagPass = 47,
    kEnableShaderInputPacking = 49,
    kEnablePayloadSizeCheck = 50,
    kElseWithoutFallThrough = 51,
    kEnablePayloadRegisterPassFirst = 52,
    kEnablePayloadRegisterPassSecond = 53,
    kEnableKind42Lowering = 54,
    kEnableRegionAnalysis = 55,
};

inline constexpr uint32_t kCompileOptionFlagCount = 56;
inline constexpr uint32_t kCompileOptionRewriteTierOffset = 56;
inline constexpr uint32_t kCompileOptionSecondWordOffset = 60;
// Number of flags the pass pipeline reads by name.
inline constexpr uint32_t kNamedCompileOptionFlags = 42;
