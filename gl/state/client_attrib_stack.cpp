// glPushClientAttrib and glPopClientAttrib: the pixel store with its buffer
// bindings, and the vertex-array state with a copy of the current vertex
// array object whose buffer references keep the buffers alive until the pop.
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/state_entry.h"
#include "os/allocation.h"

struct ClientAttribStackEntry {
    PixelStoreState pack;
    PixelStoreState unpack;
    uint32_t clientActiveTexture;
    uint8_t clientStateFlags;  // the primitive-restart enables
    uint32_t restartIndex;
    VertexArrayObject* arrays;  // copy of the current object at push, or null
    GLbitfield mask;
    uint32_t arrayBufferName;
    uint32_t packBufferName;
    uint32_t unpackBufferName;
};

namespace {

template <typename Visit>
void ForEachNamedBuffer(VertexArrayObject* object, Visit visit) {
    for (VertexAttributeArray& array : object->arrays) {
        if (array.buffer != nullptr && array.buffer->name != 0) visit(array.buffer);
    }
    if (object->elementBuffer != nullptr && object->elementBuffer->name != 0) {
        visit(object->elementBuffer);
    }
}

void ReleaseNamedBuffers(GLContext* context, VertexArrayObject* object) {
    DriverLockGuard lock;
    ForEachNamedBuffer(object, [context](BufferObject* b) { ReleaseBufferReference(context, b); });
}

uint32_t BoundBufferName(GLContext* context, uint32_t index) {
    BufferObject* buffer = BoundBuffer(context, index);
    return buffer != nullptr ? buffer->name : 0;
}

// Copies the saved arrays, element buffer and masks over an object; its
// name, reference count and label stay its own.
void RestoreArrays(VertexArrayObject* object, const VertexArrayObject& saved) {
    std::memcpy(static_cast<void*>(object->arrays), saved.arrays, sizeof(object->arrays));
    object->elementBuffer = saved.elementBuffer;
    object->enabledMask = saved.enabledMask;
    object->bufferMask = saved.bufferMask;
    object->fetchMask = saved.fetchMask;
    object->conversionMask = saved.conversionMask;
}

// Buffers deleted while the object was not current: their references go
// and the null buffer takes their place.
void DropDeletedBuffers(GLContext* context, VertexArrayObject* object) {
    ObjectNamespace* ns = context->buffers;
    BufferObject* null = context->bufferState.nullBuffer;
    const auto deleted = [ns](BufferObject* buffer) {
        return buffer != nullptr && buffer->name != 0 &&
               (ns == nullptr || ObjectNamespace::Lookup(ns, buffer->name) != buffer);
    };
    DriverLockGuard lock;
    for (int s = 0; s < kVertexAttributeBindingCount; ++s) {
        VertexAttributeArray& array = object->arrays[s];
        if (!deleted(array.buffer)) continue;
        ReleaseBufferReference(context, array.buffer);
        array.buffer = null;
        object->bufferMask &= ~(1u << s);
    }
    object->fetchMask = object->enabledMask & object->bufferMask;
    if (deleted(object->elementBuffer)) {
        ReleaseBufferReference(context, object->elementBuffer);
        object->elementBuffer = null;
    }
}

void RestoreVertexArrays(GLContext* context, ClientAttribStackEntry& entry) {
    context->draw.clientActiveTexture = entry.clientActiveTexture;
    context->draw.restart.enables = entry.clientStateFlags;
    ForgetQuietDraw(context->draw);
    context->draw.restart.hardwareIndex = entry.restartIndex;
    VertexArrayObject* saved = entry.arrays;
    if (saved == nullptr) return;
    BufferContextState& buffers = context->bufferState;
    VertexArrayObject* target = &buffers.defaultVertexArray;
    bool exists = saved->name == 0;
    if (saved->name != 0 && context->vertexArrays != nullptr) {
        auto* found = static_cast<VertexArrayObject*>(
            ObjectNamespace::Lookup(context->vertexArrays, saved->name));
        if (found != nullptr) {
            target = found;
            exists = true;
        }
    }
    VertexArrayObject* previous = buffers.currentVertexArray;
    const uint32_t changed = saved->enabledMask | (previous != nullptr ? previous->enabledMask : 0);
    if (exists) ReleaseNamedBuffers(context, target);
    if (target != previous) {
        if (target->name != 0) ++target->refCount;
        if (previous != nullptr && previous->name != 0 && --previous->refCount <= 0) {
            DestroyVertexArrayObject(context, previous);
        }
    }
    if (exists) {
        RestoreArrays(target, *saved);  // the references taken at push pass to it
    } else {
        ReleaseNamedBuffers(context, saved);  // the saved object was deleted meanwhile
    }
    FreeMemory(saved);
    entry.arrays = nullptr;
    buffers.currentVertexArray = target;
    ForgetQuietDraw(context->draw);
    context->draw.changedAttributeMask |= changed;
    context->stateWord |= (changed & kTexCoordSlotMask) != 0
                              ? kVertexOutputsChanged | kFixedFunctionChanged
                              : kFixedFunctionChanged;
    DropDeletedBuffers(context, target);
    buffers.arrayBindingMask = target->bufferMask;
    BindBufferToTarget(context, kArrayBufferIndex, entry.arrayBufferName);
}

void FreeEntry(GLContext* context, ClientAttribStackEntry* entry) {
    if (entry->arrays != nullptr) {
        ReleaseNamedBuffers(context, entry->arrays);
        FreeMemory(entry->arrays);
    }
    FreeMemory(entry);
}

}  // namespace

void FreeClientAttribStackEntries(GLContext* context) {
    AttribStacks& stacks = context->glState.attribStacks;
    if (stacks.client == nullptr) return;
    for (int i = 0; i < stacks.clientDepth; ++i) {
        FreeEntry(context, stacks.client[i]);
        stacks.client[i] = nullptr;
    }
    stacks.clientDepth = 0;
}

namespace gl {

void glPushClientAttrib(GLbitfield mask) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    AttribStacks& stacks = context->glState.attribStacks;
    auto* entry = static_cast<ClientAttribStackEntry*>(
        PushAttribEntry(context, reinterpret_cast<void**>(stacks.client), &stacks.clientDepth,
                        sizeof(ClientAttribStackEntry)));
    if (entry == nullptr) return;
    entry->mask = mask;
    if ((mask & GL_CLIENT_PIXEL_STORE_BIT) != 0) {
        entry->pack = context->pixelStore.pack;
        entry->unpack = context->pixelStore.unpack;
        entry->packBufferName = BoundBufferName(context, kPixelPackBufferIndex);
        entry->unpackBufferName = BoundBufferName(context, kPixelUnpackBufferIndex);
    }
    if ((mask & GL_CLIENT_VERTEX_ARRAY_BIT) != 0) {
        entry->clientActiveTexture = context->draw.clientActiveTexture;
        entry->clientStateFlags = context->draw.restart.enables;
        entry->restartIndex = context->draw.restart.hardwareIndex;
        const VertexArrayObject* current = context->bufferState.currentVertexArray;
        if (current != nullptr) {
            entry->arrays = static_cast<VertexArrayObject*>(
                AllocateMemoryNoThrow(sizeof(VertexArrayObject), kNoThrow));
            if (entry->arrays == nullptr) {
                RecordGLError(context, GL_OUT_OF_MEMORY);
            } else {
                std::memcpy(static_cast<void*>(entry->arrays), current, sizeof(VertexArrayObject));
                DriverLockGuard lock;
                ForEachNamedBuffer(entry->arrays, AddBufferReference);
            }
        }
        entry->arrayBufferName = BoundBufferName(context, kArrayBufferIndex);
    }
}

void glPopClientAttrib() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    AttribStacks& stacks = context->glState.attribStacks;
    if (stacks.client == nullptr || stacks.clientDepth == 0) {
        RecordGLError(context, GL_STACK_UNDERFLOW);
        return;
    }
    ClientAttribStackEntry* entry = stacks.client[--stacks.clientDepth];
    stacks.client[stacks.clientDepth] = nullptr;
    if ((entry->mask & GL_CLIENT_PIXEL_STORE_BIT) != 0) {
        context->pixelStore.pack = entry->pack;
        context->pixelStore.unpack = entry->unpack;
        BindBufferToTarget(context, kPixelPackBufferIndex, entry->packBufferName);
        BindBufferToTarget(context, kPixelUnpackBufferIndex, entry->unpackBufferName);
    }
    if ((entry->mask & GL_CLIENT_VERTEX_ARRAY_BIT) != 0) RestoreVertexArrays(context, *entry);
    FreeEntry(context, entry);
}

}  // namespace gl
