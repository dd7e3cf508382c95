// The device's feature and workaround flags that the hardware-state layer
// reads, one byte per flag, and the GPU class bits of the platform. Built by
// the device layer from the core family; the hardware layer keeps a copy.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

struct HardwareFeatureRecord {
    // GPU class bits, tested in this order: class 1, 0, 2, 3.
    uint8_t classBits[4];
    // Batch start, submission and flushes.
    uint8_t registerLoad;           // stamps are also loaded into the stamp register
    uint8_t preInvalidateStall;     // a stall before cache invalidation
    uint8_t periodicStall;          // every fourth pipeline-sync also stalls
    uint8_t stampedStall;           // stalls carry a fence stamp
    uint8_t scoreboardStall;        // a pixel-scoreboard stall before invalidation
    uint8_t alternateL3;            // other value of the first L3 register
    uint8_t colorCalculatorResend;  // colour-calculator state sent again at batch end
    uint8_t submitRegister;         // register 0xE184 around submissions
    uint8_t batchStartMark;         // mid-batch preemption marks
    uint8_t zeroVertexDraw;         // a zero-vertex primitive after pipeline selection
    uint8_t registerChoice;         // keeps register 0x42008 as the stamp register
    uint8_t registerPreservingHwContext;
    uint8_t tessellationPartition;
    // Compute dispatch.
    uint8_t scratchDoubling;     // per-thread scratch code counts from 2 KB
    uint8_t scratchMinimum;      // scratch of at least 2 KB per thread
    uint8_t largeScratch;        // scratch buffers are never capped
    uint8_t predicatedIndirect;  // an indirect dispatch with a zero count is skipped
    uint8_t stampAfterDispatch;  // a fence stamp follows every dispatch
    // Draw-state emission.
    uint8_t fullDeclarationList;
    uint8_t stampBeforeStageState;
    uint8_t triangleTracking;
    uint8_t fragmentOutput;
    uint8_t register0xB034Toggle;
    uint8_t depthStallAfterFragmentState;
    uint8_t fragmentDispatch;
    uint8_t renderTargetRegister;
    uint8_t streamOutputPreStall;
    uint8_t entryBufferChangeStall;
    uint8_t geometryChangeStall;
    uint8_t outOfRangeIndex;
    // State updates.
    uint8_t pairedBlendPointers;  // blend and colour-calculator state are sent together
    uint8_t deferredAlphaTest;    // alpha-test fields written only while the test is on
    uint8_t depthOffsetSync;      // a pipeline synchronisation before depth offset changes
    uint8_t smallGuardBand;        // guard band of 16,384 instead of 32,768
    uint8_t leadingDeclaration;    // stream-output declarations start with an extra entry
    uint8_t shadowCompareKey;      // fragment-stage unit masks for hardware shadow compares
    // Clears.
    uint8_t threadClamp;  // clear kernels run at most 8 fragment threads
    uint8_t depthResolveAlignment;  // depth resolves cover the aligned interior only
    uint8_t levelZeroHierDepth;     // hierarchical depth only on level 0 of depth formats
    // Surface formats.
    uint8_t extraSurfaceFormats;  // the further formats of EnableExtraSurfaceFormats
};

// The record of a device of the platform's core family.
HardwareFeatureRecord BuildHardwareFeatureRecord(const PlatformRecord& platform);
