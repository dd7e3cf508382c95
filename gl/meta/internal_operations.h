// The internal operations the surface synchronisation runs: a driver-
// internal kernel over a rectangle from one surface into another, and a blit
// between two framebuffer attachments. Until the internal-kernel library
// exists each is a replaceable record whose default reports that the
// operation cannot run.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;

// One internal-kernel run: source and destination with their 32-byte
// surface states, three corners (right top, left top, left bottom) of
// (x, y, s, t, r, q), four option words, the filter and the kernel id.
struct InternalKernelRun {
    OsBuffer* source;
    uint32_t sourceState[8];
    OsBuffer* destination;
    uint32_t destinationState[8];
    float corners[3][6];
    uint32_t options[4];
    uint32_t filter;
    int32_t kernel;
};

// One attachment-to-attachment blit over whole rectangles.
struct AttachmentBlit {
    FramebufferAttachment* source;
    FramebufferAttachment* destination;
    int32_t sourceRect[4];  // x0, y0, x1, y1
    int32_t destinationRect[4];
    uint32_t mask;
    uint32_t filter;
    int32_t mode;
};

struct InternalOperations {
    // 1 on success, 0 when the kernel cannot be built or the destination
    // cannot be rendered.
    int (*runKernel)(GLContext* context, const InternalKernelRun& run);
    bool (*blit)(GLContext* context, const AttachmentBlit& blit);
};

// The operations in use; tests may replace them and restore the defaults
// with ResetInternalOperations.
InternalOperations& CurrentInternalOperations();
void ResetInternalOperations();

int RunInternalKernel(GLContext* context, const InternalKernelRun& run);
bool BlitAttachments(GLContext* context, const AttachmentBlit& blit);
