// What the vertex fetch set-up keeps in the GL context between draws.
#pragma once

#include <cstdint>

struct VertexKernelInputLayout;

struct VertexFetchState {
    // Inputs of the bound vertex kernel; null: the built-in kernel's.
    const VertexKernelInputLayout* inputLayout;
    // Attribute masks of the draw (bit s = slot s).
    uint32_t consumedMask;      // attributes the vertex stage reads (29: edge flags)
    uint32_t arraySourcedMask;  // consumed and enabled as an array
    uint32_t unsourcedMask;     // consumed, not from an array
    uint32_t materialMask;      // per-vertex material arrays read (bit k: array k)
    uint8_t allBufferObjectsFast;

    uint8_t clientArraysOnly;
    uint8_t reuseVertexBuffers;
    int32_t fetchFirstVertex;
    uint32_t fetchVertexCount;
    uint32_t appendedVertexCount;
    uint32_t appendedDrawCount;
    uint32_t uploadedThisBatchMask;
    uint32_t bufferSourcedMask;
    uint32_t rewoundMask;
    uint32_t largeUploadMask;
    uint8_t strideCoversElementSeen;
    uint8_t strideBelowElementSeen;

    // Copies of the previous draw.
    uint32_t previousClientArrays;
    uint32_t previousUnsourced;
    uint32_t previousMaterial;
    uint8_t previousListStore;
    uint32_t previousFastArrayMask;

    // Start offsets of the upload ranges the committed packet describes.
    uint32_t committedStart[32];
    uint32_t packets;  // committed element packets (statistics)
};
