// GL buffer objects: the record, its creation and destruction, references,
// and the shared step that binds a name to one of the context's targets.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/buffer_store.h"

class ObjectKindDescriptor;
struct GLContext;
struct ObjectNamespaceKind;

// Buffer binding indexes of the targets.
enum BufferTargetIndex : uint32_t {
    kArrayBufferIndex = 0,
    kElementArrayBufferIndex = 1,
    kPixelPackBufferIndex = 2,
    kPixelUnpackBufferIndex = 3,
    kTransformFeedbackBufferIndex = 4,
    kCopyReadBufferIndex = 5,
    kCopyWriteBufferIndex = 6,
    kUniformBufferIndex = 7,
    kTextureBufferIndex = 8,
    kDrawIndirectBufferIndex = 9,
    kAtomicCounterBufferIndex = 10,
    kShaderStorageBufferIndex = 11,
    kDispatchIndirectBufferIndex = 12,
};
inline constexpr int kBufferTargetCount = 13;
inline constexpr uint32_t kNoBufferTarget = 0xFFFFFFFF;

// The buffer binding index of a target, or kNoBufferTarget.
uint32_t BufferTargetToIndex(GLenum target);
// Pixel and copy targets keep their data in the CPU shadow.
bool IsCpuBufferTarget(uint32_t index);

struct BufferObject {
    uint32_t name;
    ObjectKindDescriptor* descriptor;
    int32_t references;  // changed under the DriverLock
    char* label;
    int64_t size;
    uint32_t usage;
    uint32_t access;
    uint32_t accessBits;  // GL_MAP_*_BIT of the current mapping, 0 unmapped
    uint8_t mapped;
    void* mapPointer;
    int64_t mapOffset;
    int64_t mapLength;
    void* cpuData;  // where the CPU paths read and write the data
    void* shadow;   // 64-byte aligned, see AllocateAlignedShadow
    uint32_t lastStoreStamp;
    uint32_t writeCount;
    uint32_t textureBindings;  // buffer textures that sample the buffer
    BufferStore store;
};

// The new object, or null after recording GL_OUT_OF_MEMORY.
BufferObject* NewBufferObject(GLContext* context, uint32_t name, ObjectKindDescriptor* descriptor);
void DestroyBufferObject(GLContext* context, BufferObject* object);
inline void FreeBufferObject(GLContext* context, BufferObject* object) {
    DestroyBufferObject(context, object);
}
void AddBufferReference(BufferObject* object);
// Drops one reference; the last one frees the object. Null is ignored.
void ReleaseBufferReference(GLContext* context, BufferObject* object);

// The buffers namespace's release rule: the namespace's reference and label.
const ObjectNamespaceKind& BufferNamespaceKind();

// The access enum GL_READ_WRITE, or GL_WRITE_ONLY in OpenGL ES contexts.
GLenum DefaultBufferAccess(const GLContext* context);

// Binds a name to a target (the namespace lock is taken); records
// GL_INVALID_ENUM or GL_INVALID_OPERATION when refused.
void BindBufferToTarget(GLContext* context, uint32_t index, uint32_t name);

// Whether a bind refuses the name with GL_INVALID_OPERATION: a core or
// forward-compatible context binds only names that are buffers or were
// generated. The caller holds the namespace lock.
bool BufferNameRefused(GLContext* context, uint32_t name);
// The object bound to a target (the null buffer object when none).
BufferObject* BoundBuffer(GLContext* context, uint32_t index);
