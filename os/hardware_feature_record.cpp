#include "os/hardware_feature_record.h"

HardwareFeatureRecord BuildHardwareFeatureRecord(const PlatformRecord& platform) {
    HardwareFeatureRecord r{};
    const int32_t family = platform.CoreFamily();
    // Class bits: family 9 gives class 0, 10 class 1, 11 class 2, 12 and
    // later class 3.
    if (family == 10) {
        r.classBits[0] = 1;
    } else if (family <= 9) {
        r.classBits[1] = 1;
    } else if (family == 11) {
        r.classBits[2] = 1;
    } else {
        r.classBits[3] = 1;
    }
    r.preInvalidateStall = 1;
    r.stampedStall = 1;
    r.periodicStall = family == 9 ? 1 : 0;
    r.scoreboardStall = family >= 11 ? 1 : 0;
    r.registerLoad = family >= 11 ? 1 : 0;
    r.alternateL3 = family >= 11 ? 1 : 0;
    r.zeroVertexDraw = family == 9 ? 1 : 0;
    r.tessellationPartition = family >= 11 ? 1 : 0;
    r.scratchDoubling = family >= 11 ? 1 : 0;
    r.scratchMinimum = family >= 12 ? 1 : 0;
    r.largeScratch = family >= 11 ? 1 : 0;
    r.predicatedIndirect = 1;
    r.stampAfterDispatch = family == 9 ? 1 : 0;
    r.stampBeforeStageState = family == 9 ? 1 : 0;
    r.triangleTracking = family >= 12 ? 1 : 0;
    r.register0xB034Toggle = family >= 11 ? 1 : 0;
    r.depthStallAfterFragmentState = family == 9 ? 1 : 0;
    r.fragmentDispatch = family == 10 ? 1 : 0;
    r.renderTargetRegister = family >= 12 ? 1 : 0;
    r.entryBufferChangeStall = 1;
    r.geometryChangeStall = 1;
    r.outOfRangeIndex = 1;
    r.pairedBlendPointers = family >= 12 ? 1 : 0;
    r.deferredAlphaTest = family == 9 ? 1 : 0;
    r.depthOffsetSync = family == 9 ? 1 : 0;
    r.threadClamp = family == 10 ? 1 : 0;
    r.depthResolveAlignment = family == 9 ? 1 : 0;
    // No device of families 9 to 12 limits hierarchical depth to level 0.
    r.levelZeroHierDepth = 0;
    r.extraSurfaceFormats = family >= 11 ? 1 : 0;
    return r;
}
