// The GPU resource behind a window-system or renderbuffer surface: the
// buffer the device made through the drawable's link, or the reference this
// driver holds on a buffer shared by its global name.
#pragma once

#include "os/gpu_resource.h"

struct DrawableBufferLink;

class DrawableGpuResource final : public GpuResource {
  public:
    // `link` is the drawable link the buffer was made through, or null when
    // the buffer was opened by a shared name. Only whether it is set
    // matters once the buffer exists: the link may go before the resource.
    explicit DrawableGpuResource(const DrawableBufferLink* link) : link(link) {}
    ~DrawableGpuResource() override { link = nullptr; }

    // Releases the storage and clears the holder; the object stays.
    static void ReleaseAndForget(DrawableGpuResource* resource, GpuResourceContext* context,
                                 DrawableGpuResource** holder);
    // A buffer made through the link is freed with the context's command
    // buffer; a buffer opened by its shared name drops this driver's
    // reference only (the window system's storage lives on). The resource
    // is empty afterwards either way.
    void Release(GpuResourceContext* context) override;

    const DrawableBufferLink* link;
};
