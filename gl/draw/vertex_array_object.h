// Vertex array objects: the buffer bindings of the vertex attributes and of
// the element array.
#pragma once

#include <cstdint>

struct BufferObject;

inline constexpr int kVertexAttributeBindingCount = 31;

struct VertexArrayObject {
    uint32_t name;
    // Each holds a reference unless it is the context's null buffer object.
    BufferObject* attributeBuffers[kVertexAttributeBindingCount];
    BufferObject* elementArrayBuffer;
    uint32_t arrayBindingMask;  // bit k: attribute k has a buffer
    uint32_t enableMask;
    uint32_t derivedMask;  // arrayBindingMask & enableMask
};
