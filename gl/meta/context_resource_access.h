// The GPU-resource view of a GL context: its device and command buffer, and
// the submission of its current batch.
#pragma once

#include "os/gpu_resource.h"

struct GLContext;

class ContextResourceAccess final : public GpuResourceContext {
  public:
    explicit ContextResourceAccess(GLContext* context) : context_(context) {}
    OsDevice* Device() override;
    CommandBuffer* GetCommandBuffer() override;
    uint32_t SubmittedBatchStamp() override;
    void FlushBatch(int reason) override;

  private:
    GLContext* context_;
};
