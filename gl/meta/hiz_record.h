// The hierarchical-depth record of a depth image: its hierarchical-depth
// buffer and the depth value the last hierarchical-depth clear left in it.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct OsBuffer;

// Clear-value states.
inline constexpr int32_t kHizNoClearValue = 0;
inline constexpr int32_t kHizClearValueRenderbuffer = 1;  // attachment without a level record
inline constexpr int32_t kHizClearValueTextureLevel = 2;

struct HierDepthRecord {
    OsBuffer* buffer;  // null when the image has none (yet)
    int32_t clearState;
    double clearDepth;

    // Whether a hierarchical-depth clear of `depth` may run; records the
    // depth when it may. While the attachment is being rendered to (or
    // "ZIV_forceResolve" is set) a different depth is refused for texture
    // levels and for partial clears, which would leave the buffer holding
    // two clear values.
    static bool CheckClearValue(HierDepthRecord* record, bool partial,
                                const FramebufferAttachment* attachment, double depth);
    // A new zeroed record holding `buffer`, or null without memory.
    static HierDepthRecord* Create(OsBuffer* buffer);
    // Releases the record's buffer and the record; clears the pointer.
    static void Destroy(HierDepthRecord*& record);
};
