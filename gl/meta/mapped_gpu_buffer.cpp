#include "gl/meta/mapped_gpu_buffer.h"

#include "gl/core/gl_context.h"
#include "gl/meta/context_resource_access.h"
#include "hw/command_encoders.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {
constexpr uint32_t kMappableStorage = 0x2;  // storage the CPU maps
}  // namespace

void* CreateMappedGpuBuffer(GLContext* context, GpuResource** resource, uint32_t size) {
    *resource = nullptr;
    if (context->device.device == nullptr) return nullptr;
    auto* created = new GpuBufferResource();
    if (created == nullptr) return nullptr;
    ContextResourceAccess access(context);
    void* pointer = nullptr;
    if (GpuResource::AllocateStorage(created, context->device.device, context->device.commandBuffer,
                                     size, 0, kMappableStorage, kEncoderUsage, 0, 0, false,
                                     false)) {
        pointer = created->Map(&access, kMapRead | kMapWrite);
    }
    if (pointer == nullptr) {
        GpuResource::ReleaseAndDelete(created, &access, nullptr);
        return nullptr;
    }
    *resource = created;
    return pointer;
}
