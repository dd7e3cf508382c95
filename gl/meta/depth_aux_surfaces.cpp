#include "gl/meta/depth_aux_surfaces.h"

#include "gl/meta/hiz_record.h"
#include "os/allocation.h"
#include "os/os_buffer.h"
#include "os/os_device.h"

namespace {

void ReleaseBuffer(OsBuffer*& buffer) {
    if (buffer == nullptr) return;
    OsDevice::ReleaseBuffer(buffer->device, buffer);
    buffer = nullptr;
}

}  // namespace

DepthAuxSurfaces* DepthAuxSurfaces::Create(uint32_t storageGeneration) {
    auto* record = static_cast<DepthAuxSurfaces*>(AllocateMemory(sizeof(DepthAuxSurfaces)));
    if (record == nullptr) return nullptr;
    *record = DepthAuxSurfaces{nullptr, nullptr, nullptr, storageGeneration, 1};
    return record;
}

int DepthAuxSurfaces::Release(DepthAuxSurfaces*& holder) {
    DepthAuxSurfaces* record = holder;
    if (record == nullptr) return 0;
    holder = nullptr;
    if (--record->references > 0) return 0;
    HierDepthRecord::Destroy(record->hizRecord);
    ReleaseBuffer(record->separateStencil);
    ReleaseBuffer(record->separateDepth);
    FreeMemory(record);
    return 1;
}
