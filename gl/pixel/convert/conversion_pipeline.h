// The conversion kernel form, the table step record, and the per-context
// chain of conversion steps with its runners.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/pixel/fragment/fragment_batch.h"
#include "gl/pixel/pixel_image_descriptor.h"
#include "gl/pixel/pixel_state.h"

struct PixelContext;
struct VertexArrayObject;

// Every conversion kernel and chain runner: converts source-height rows of
// source-width pixels. parameters is the step's record (a ConversionParams,
// a stage parameter block, or null); only the low byte of clampFlag counts,
// and exactly 1 asks the kernels that read it to clamp to [0, 1].
using PixelConversionKernel = void (*)(PixelContext* context, const PixelImageDescriptor* source,
                                       const PixelImageDescriptor* destination,
                                       const void* parameters, uint32_t clampFlag);

// The constant record of a normalised or integer-format table entry.
struct ConversionParams {
    uint16_t sourceCount;
    uint16_t destinationCount;
    uint16_t sourceSlot[4];
    uint16_t sourceMax[4];
    uint16_t destinationSlot[4];
    uint16_t destinationMax[4];
};
static_assert(sizeof(ConversionParams) == 36);

// One entry of the conversion tables.
struct ConversionStep {
    uint32_t nextToken;  // kNoToken: this step ends the chain
    uint32_t zero;
    PixelConversionKernel kernel;
    const ConversionParams* parameters;
};
static_assert(sizeof(ConversionStep) == 24);

inline constexpr int kMaxConversionSteps = 10;

struct ConversionPipeline {
    PixelConversionKernel runner;
    int32_t stepCount;
    // Index of the zoom step, -1 for none: images after it have the
    // destination's width.
    int32_t widthSwitchIndex;
    PixelConversionKernel kernels[kMaxConversionSteps];
    const void* parameters[kMaxConversionSteps];
    uint32_t stepTokens[kMaxConversionSteps];
    PixelImageDescriptor images[kMaxConversionSteps + 1];
};

struct TokenLayout;

// The chain builders a context calls for each rectangle, installed at
// context creation.
struct PixelPipelineBuilders {
    uint32_t (*drawPixels)(PixelContext* context, const PixelImageDescriptor* source,
                           PixelImageDescriptor* destination, uint32_t fragmentPath);
    void (*pack)(PixelContext* context, const PixelImageDescriptor* source,
                 const PixelImageDescriptor* destination, uint32_t transferMask, bool noShortcut);
    void (*unpack)(PixelContext* context, const PixelImageDescriptor* source,
                   const PixelImageDescriptor* destination);
    // Readers of DEPTH_COMPONENT and DEPTH_STENCIL images.
    void (*depthPack)(PixelContext* context, const PixelImageDescriptor* internal,
                      const PixelImageDescriptor* client);
    void (*depthStencilPack)(PixelContext* context, const PixelImageDescriptor* internal,
                             const PixelImageDescriptor* client);
};

// The pixel state of a GL context: the store, transfer and map records of
// the pixel commands and what the conversion kernels and chain builders read
// and write.
struct PixelContext {
    const TokenLayout* tokenLayout;  // TokenLayoutTable
    const uint32_t* clientTokens;    // ClientTokenTable
    PixelStoreState pack;
    PixelStoreState unpack;
    // The active store: the record the running pixel command reads; null
    // outside one.
    const PixelStoreState* current;
    // The GL format of the running texture upload or read when its integer
    // channels are not the first of an RGBA group (GL_GREEN_INTEGER,
    // GL_BLUE_INTEGER, GL_ALPHA_INTEGER and the two luminance integer
    // formats, which share the red and red-green layouts); 0 otherwise.
    uint32_t clientPlacement;
    uint32_t pathChangeWord;
    PixelTransferState transfer;  // scales, biases, map flags and zoom
    PixelMap maps[kPixelMapCount];
    int32_t maxTextureSize;
    ConversionPipeline pipeline;
    PixelConversionKernel currentRunner;  // what the pixel paths call
    PixelPipelineBuilders builders;
    // The stencil bits a stencil draw chain may change: the draw buffer's
    // stencil bits within the front write mask (WriteStencilMasked's record).
    uint8_t stencilWriteBits;
    // Conversion scratch of multi-step chains: two halves of scratchHalf
    // bytes, at first maxTextureSize x 64, allocated on first use and grown
    // to four rows of the wider image at 16 bytes a pixel when a chain needs
    // more.
    uint8_t* scratch;
    size_t scratchHalf;
    // Zoom run tables: one allocation of the column table followed by the
    // row table, each entry the source index of a destination column (row);
    // the two positions advance past clipped entries.
    uint32_t* zoomTables;
    const uint32_t* zoomColumns;
    const uint32_t* zoomRows;
    // The software per-fragment path.
    FragmentBatch fragments;
    FragmentStageList stageList;
    // Fragments the software path kept through all its stages (its tests
    // passed), counted for occlusion queries.
    uint64_t fragmentsPassed;
    FragmentPathState fragmentPath;
    // Set to GL_OUT_OF_MEMORY when the scratch cannot be allocated; the
    // pixel path turns it into the context's GL error.
    uint32_t pendingError;
    // The private vertex array object of glDrawTex*OES, made on first use.
    VertexArrayObject* drawTexArrays;
    // The owning context's GL_TEXTURE_COMPRESSION_HINT, read by the block
    // encoders; null: GL_DONT_CARE.
    const uint32_t* compressionHint;
};

// The context-creation state: the default store and transfer records, no
// active store, an empty pipeline, then InitPixelPathContext. The installed
// builders and current runner are kept. False when a map cannot be
// allocated.
bool InitPixelState(PixelContext* context, int32_t maxTextureSize);
// The table pointers, no scratch and no zoom run tables, and the ten pixel
// maps of one entry 0 each. False when a map cannot be allocated: that map
// and the ones after it stay empty.
bool InitPixelPathContext(PixelContext* context);
// Frees the pixel maps, the scratch and the zoom run tables.
void ReleasePixelState(PixelContext* context);
void DestroyPixelPathContext(PixelContext* context);
// The current runner RunMultiStepConversion and the five builders.
void InstallPixelPipelineBuilders(PixelContext* context);

// Empties the pipeline.
void ResetConversionPipeline(ConversionPipeline* pipeline);
void AppendConversionStep(ConversionPipeline* pipeline, PixelConversionKernel kernel,
                          const void* parameters, uint32_t token);
// Removes the last step when it is kernel; returns whether it did.
bool RemoveLastConversionStep(ConversionPipeline* pipeline, PixelConversionKernel kernel);
// Chooses the runner by the step count (the empty kernel, the single step's
// kernel or RunMultiStepConversion) and installs it as the context's. A chain
// built under pixel zoom runs through RunZoomedConversion whatever its count
// and keeps the zoom step's index.
void FinishConversionPipeline(PixelContext* context, bool zoomed = false);

// Runs the current chain over the two images: the current runner with the
// first step's record (a one-step chain's runner is its kernel).
void RunCurrentChain(PixelContext* context, const PixelImageDescriptor* source,
                     const PixelImageDescriptor* destination, uint32_t clampFlag);

// Runner of chains of two or more steps: converts in batches of rows through
// the context's scratch.
void RunMultiStepConversion(PixelContext* context, const PixelImageDescriptor* source,
                            const PixelImageDescriptor* destination, const void* parameters,
                            uint32_t clampFlag);

// Runner of chains under pixel zoom: one destination row at a time, its
// source row taken from the row table; a row repeating the previous row's
// source reruns only the last step. Frees the zoom run tables at the end.
void RunZoomedConversion(PixelContext* context, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination, const void* parameters,
                         uint32_t clampFlag);
