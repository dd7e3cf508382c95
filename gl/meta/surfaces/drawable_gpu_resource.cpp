#include "gl/meta/surfaces/drawable_gpu_resource.h"

#include "os/os_buffer.h"

void DrawableGpuResource::ReleaseAndForget(DrawableGpuResource* resource,
                                           GpuResourceContext* context,
                                           DrawableGpuResource** holder) {
    if (resource != nullptr) resource->Release(context);
    if (holder != nullptr) *holder = nullptr;
}

void DrawableGpuResource::Release(GpuResourceContext* context) {
    if (IsEmpty()) return;
    if (link != nullptr) {
        OsDevice::FreeBuffer(buffer->device,
                             context != nullptr ? context->GetCommandBuffer() : nullptr, buffer);
    } else {
        OsDevice::ReleaseBuffer(buffer->device, buffer);
    }
    buffer = nullptr;
    cpuPointer = nullptr;
}
