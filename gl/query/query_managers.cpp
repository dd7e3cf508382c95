#include "gl/query/query_managers.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "os/allocation.h"

namespace {
constexpr size_t kPerformanceQueryManagerSize = 112;

void* AllocateManager(GLContext* context, size_t size) {
    void* manager = AllocateMemoryNoThrow(size, kNoThrow);
    if (manager == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memset(manager, 0, size);
    return manager;
}
}  // namespace

void CreatePerformanceQueryManager(GLContext* context) {
    context->perfQueryManager = AllocateManager(context, kPerformanceQueryManagerSize);
}

void DestroyPerformanceQueryManager(GLContext* context) {
    FreeMemory(context->perfQueryManager);
    context->perfQueryManager = nullptr;
}
