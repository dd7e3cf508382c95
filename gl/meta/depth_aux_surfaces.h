// The depth auxiliary surfaces of one texture storage: its hierarchical-depth
// record and its separate stencil and depth buffers, shared by the texture
// and the render images of its depth attachments.
#pragma once

#include <cstdint>

struct HierDepthRecord;
struct OsBuffer;

// Each holder (the texture, and every render image that renders with the
// surfaces) holds one reference; the last one to let go frees the surfaces.
// A texture whose storage is defined again lets go of the record of the old
// storage, which stays with the images still bound to it.
struct DepthAuxSurfaces {
    HierDepthRecord* hizRecord;  // each null until an attachment needs it
    OsBuffer* separateStencil;
    OsBuffer* separateDepth;
    uint32_t storageGeneration;  // the texture's `imageGeneration` the surfaces are made for
    int32_t references;

    // A new empty record with one reference, or null without memory.
    static DepthAuxSurfaces* Create(uint32_t storageGeneration);
    // Drops the holder's reference and clears the holder; the last
    // reference frees the surfaces and the record (1), else 0.
    static int Release(DepthAuxSurfaces*& holder);
};
