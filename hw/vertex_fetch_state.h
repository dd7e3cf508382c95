// What the vertex fetch set-up keeps in the GL context between draws.
#pragma once

#include <cstdint>

class ShaderSetObject;

// One input of the bound vertex kernel.
struct VertexKernelInput {
    uint32_t usage;
    uint8_t systemValue;
    uint8_t vertexId;  // system values: 1 vertex id, 0 instance id
};
// The inputs of the vertex kernel, in order, and the attribute slots its
// program reads (bit 29: edge flags).
struct VertexKernelInputLayout {
    uint32_t count;
    uint32_t systemCount;
    VertexKernelInput inputs[32];
    uint32_t consumedMask;
};

struct VertexFetchState {
    // Inputs of the bound vertex kernel; null: the built-in kernel's.
    const VertexKernelInputLayout* inputLayout;
    // The vertex stage of the current GLSL program (null: fixed-function and
    // assembly programs): its inputs are mapped by location.
    const ShaderSetObject* vertexStage;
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

    // What the vertex stage's variant selection reads of the inputs: bit 0
    // some element's format needs a shader-side integer conversion, bit 1
    // some input has a fetch conversion code; the codes by input usage and
    // the integer conversion per element.
    uint8_t inputConversionFlags;
    uint8_t inputConversionCodes[16];
    uint32_t elementAuxValue[33];

    // Copies of the previous draw.
    uint32_t previousClientArrays;
    uint32_t previousUnsourced;
    uint32_t previousMaterial;
    uint8_t previousListStore;
    uint32_t previousFastArrayMask;

    // The packets of the last client-only draw, for the reuse test: where
    // they are in which batch, their element and buffer dwords (addresses
    // left out), the buffers they name and the upload start offsets.
    uint64_t committedBatch;
    uint32_t committedOffset;
    uint32_t committedElementCount;
    uint32_t committedBufferCount;
    uint32_t committedWords[2 * 33 + 2 * 33];  // elements, then DW0 and DW3 per buffer
    const void* committedBuffers[33];
    uint32_t committedStart[33];
    uint8_t committedReusable;
    // Vertices uploaded behind the committed starts since the packets were
    // written: where the next reusing draw's data begins.
    uint32_t nextAppendedVertex;
    // The last upload of each constant attribute (by attribute slot): a draw
    // that may reuse the packets finds an unchanged value where the packets
    // point, in the same batch, instead of uploading it again.
    struct ConstantUpload {
        uint64_t batch;
        const void* buffer;
        uint32_t start;
        uint32_t bytes;
        uint8_t value[32];
    };
    ConstantUpload constantUploads[30];
    uint32_t packets;  // committed element packets (statistics)
};
