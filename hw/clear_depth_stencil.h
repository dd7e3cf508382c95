// Depth and stencil clears and hierarchical-depth clears and resolves,
// drawn as rectangles through the clear pipeline with a fragment stage
// without a kernel: the windower command chooses what the hardware does to
// the depth buffer, the depth-stencil state what is written.
#pragma once

#include <cstdint>

struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct RenderImageRecord;

// Operation types.
inline constexpr uint32_t kDepthOpPlainWrite = 1;
inline constexpr uint32_t kDepthOpWindowerClear = 3;
inline constexpr uint32_t kDepthOpHizClear = 5;
inline constexpr uint32_t kDepthOpDepthResolve = 6;
inline constexpr uint32_t kDepthOpHizResolve = 7;

// One operation over [x1, x2) x [y1, y2).
struct DepthStencilOp {
    uint32_t type, x1, x2, y1, y2;
};

// The most operations a plan holds: the aligned interior and four margins.
inline constexpr uint32_t kMaxDepthStencilOps = 5;

// Hierarchical-depth alignment (x, y) of a sample count; 0 x 0 for counts
// without one.
void HizAlignment(uint32_t samples, uint32_t* ax, uint32_t* ay);

// The stencil write mask in effect (the two-sided front record's while
// two-sided stencil is on) and the mask of the framebuffer's stencil bits.
void ClearStencilMasks(const GLContext* context, const Framebuffer* framebuffer,
                       uint32_t* writeMask, uint32_t* valueMask);

// Plans the clear of depth (mask 0x100) and/or stencil (0x400) of the draw
// framebuffer over the rectangle and runs it: a hierarchical-depth clear of
// the aligned interior with plain writes around it where the depth image has
// a hierarchical-depth buffer, else one windower clear or plain write.
void PlanDepthStencilClear(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                           int32_t height, double depth, int32_t stencil);
// Runs an operation list on every layer of the depth attachment (layer 0
// without one), submitting the batch and continuing in the next one when
// room runs out between layers.
void RunDepthStencilOps(GLContext* context, FramebufferAttachment* depthAttachment,
                        FramebufferAttachment* stencilAttachment, uint32_t mask,
                        const DepthStencilOp* ops, uint32_t count, double depth, int32_t stencil);
// A whole-surface depth resolve (rebuild false) or hierarchical-depth
// resolve (rebuild true) of the attachment.
void ResolveDepthSurface(GLContext* context, FramebufferAttachment* depthAttachment, bool rebuild);

// The clear-parameters value of depth format code `formatCode`; *valid says
// whether the format takes one.
uint32_t DepthClearParameterValue(uint32_t formatCode, float depth, bool* valid);
// Builds the clear-parameters command of the depth image for `depth`, keeps
// it in the image for later draws and appends it.
void EmitDepthClearValue(GLContext* context, RenderImageRecord* image, float depth);
// The depth-buffer, stencil-buffer and hierarchical-depth-buffer commands of
// one layer; absent resources give the null forms. Without depth, the
// stencil attachment (may be null) names the stencil level drawn.
void EmitClearDepthBuffers(GLContext* context, const RenderImageRecord* image,
                           OsBuffer* depthResource, OsBuffer* stencilResource, OsBuffer* hizBuffer,
                           bool depthFlag, bool stencilFlag, bool depthPresent, uint32_t layer,
                           const FramebufferAttachment* stencilAttachment);
