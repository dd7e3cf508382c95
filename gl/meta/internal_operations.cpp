#include "gl/meta/internal_operations.h"

namespace {

int CannotRunKernel(GLContext*, const InternalKernelRun&) {
    return 0;
}

bool CannotBlit(GLContext*, const AttachmentBlit&) {
    return false;
}

InternalOperations g_operations{CannotRunKernel, CannotBlit};

}  // namespace

InternalOperations& CurrentInternalOperations() {
    return g_operations;
}

void ResetInternalOperations() {
    g_operations = InternalOperations{CannotRunKernel, CannotBlit};
}

int RunInternalKernel(GLContext* context, const InternalKernelRun& run) {
    return g_operations.runKernel(context, run);
}

bool BlitAttachments(GLContext* context, const AttachmentBlit& blit) {
    return g_operations.blit(context, blit);
}
