#include "gl/meta/hiz_record.h"

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "os/allocation.h"
#include "os/os_buffer.h"
#include "os/os_device.h"

bool HierDepthRecord::CheckClearValue(HierDepthRecord* record, bool partial,
                                      const FramebufferAttachment* attachment, double depth) {
    const bool inUse = GetIntSetting(Setting::ZIV_forceResolve) != 0 ||
                       (attachment != nullptr && attachment->linkedForRendering != 0);
    switch (record->clearState) {
        case kHizNoClearValue:
            record->clearState = attachment != nullptr && attachment->imageRef != nullptr
                                     ? kHizClearValueTextureLevel
                                     : kHizClearValueRenderbuffer;
            record->clearDepth = depth;
            return true;
        case kHizClearValueRenderbuffer:
            if (inUse && depth != record->clearDepth && partial) return false;
            record->clearDepth = depth;
            return true;
        case kHizClearValueTextureLevel:
            if (inUse) return depth == record->clearDepth;
            record->clearDepth = depth;
            return true;
        default:
            return false;
    }
}

HierDepthRecord* HierDepthRecord::Create(OsBuffer* buffer) {
    auto* record = static_cast<HierDepthRecord*>(AllocateMemory(sizeof(HierDepthRecord)));
    if (record == nullptr) return nullptr;
    *record = HierDepthRecord{buffer, kHizNoClearValue, 0.0};
    return record;
}

void HierDepthRecord::Destroy(HierDepthRecord*& record) {
    if (record == nullptr) return;
    if (record->buffer != nullptr) OsDevice::ReleaseBuffer(record->buffer->device, record->buffer);
    FreeMemory(record);
    record = nullptr;
}
