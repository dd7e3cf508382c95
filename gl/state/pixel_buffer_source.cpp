#include "gl/state/pixel_buffer_source.h"

#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"

GLenum ResolvePixelBufferSource(GLContext* context, uint32_t bindingIndex, uint64_t need,
                                uint32_t alignment, const void** data) {
    // A list being executed carries its own copy of the data.
    if (context->dlistHooks.nestingDepth != 0) return 0;
    BufferObject* buffer = BoundBuffer(context, bindingIndex);
    if (buffer == nullptr || buffer->name == 0) return 0;
    if (buffer->mapped != 0) return GL_INVALID_OPERATION;
    void* cpu = BufferObjectCpuData(context, buffer);
    if (cpu == nullptr || buffer->size <= 0) return GL_INVALID_OPERATION;
    const auto offset = reinterpret_cast<uintptr_t>(*data);
    if (alignment > 1 && offset % alignment != 0) return GL_INVALID_OPERATION;
    const auto size = static_cast<uint64_t>(buffer->size);
    if (offset > size || size - offset < need) return GL_INVALID_OPERATION;
    *data = static_cast<const uint8_t*>(cpu) + offset;
    return 0;
}

BufferObject* PackBufferInEffect(GLContext* context) {
    if (context->dlistHooks.nestingDepth != 0) return nullptr;
    BufferObject* buffer = BoundBuffer(context, kPixelPackBufferIndex);
    return buffer != nullptr && buffer->name != 0 ? buffer : nullptr;
}
