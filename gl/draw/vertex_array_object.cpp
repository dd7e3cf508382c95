#include "gl/draw/vertex_array_object.h"

#include <new>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/immediate_vertex_store.h"
#include "hw/hw_draw.h"
#include "os/allocation.h"

namespace {

struct SlotDefaults {
    int32_t size;
    GLenum type;
    uint8_t normalized;
    int32_t stride;
    int32_t elementSize;
    const char* indexedEntry;
};

SlotDefaults DefaultsOf(uint32_t slot) {
    switch (slot) {
        case kSlotNormal:
            return {3, GL_FLOAT, 1, 12, 12, "glVertexAttrib3fvARB"};
        case kSlotColor:
            return {4, GL_FLOAT, 1, 16, 16, "glVertexAttrib4fvARB"};
        case kSlotSecondaryColor:
            return {3, GL_FLOAT, 1, 12, 12, "glVertexAttrib3fvARB"};
        case kSlotFogCoord:
        case kSlotColorIndex:
            return {1, GL_FLOAT, 0, 4, 4, "glVertexAttrib1fvARB"};
        case kSlotEdgeFlag:
            return {1, GL_UNSIGNED_BYTE, 0, 1, 4, "glVertexAttrib1fvARB"};
        default:
            return {4, GL_FLOAT, 0, 16, 16, "glVertexAttrib4fvARB"};
    }
}

void ReleaseBuffer(GLContext* context, BufferObject* buffer) {
    if (buffer == nullptr || buffer->name == 0) return;
    DriverLockGuard lock;
    ReleaseBufferReference(context, buffer);
}

void ReleaseVertexArrayReference(GLContext* context, void* object) {
    auto* array = static_cast<VertexArrayObject*>(object);
    if (--array->refCount <= 0) DestroyVertexArrayObject(context, array);
}

char** VertexArrayLabelSlot(void* object) {
    return &static_cast<VertexArrayObject*>(object)->label;
}

constexpr ObjectNamespaceKind kNamespaceKind = {ReleaseVertexArrayReference,
                                                VertexArrayLabelSlot};

VertexArrayObject*& Current(GLContext* context) {
    return context->bufferState.currentVertexArray;
}

}  // namespace

const ObjectNamespaceKind& VertexArrayNamespaceKind() {
    return kNamespaceKind;
}

void InitVertexArrayObject(GLContext* context, VertexArrayObject* object, uint32_t name,
                           ObjectKindDescriptor* kind) {
    BufferObject* null = context->bufferState.nullBuffer;
    *object = VertexArrayObject{};
    object->name = name;
    object->kind = kind;
    object->refCount = 1;
    for (uint32_t slot = 0; slot < kVertexAttributeBindingCount; ++slot) {
        const SlotDefaults d = DefaultsOf(slot);
        VertexAttributeArray& a = object->arrays[slot];
        a.size = d.size;
        a.type = d.type;
        a.normalized = d.normalized;
        a.effectiveStride = d.stride;
        a.elementSize = d.elementSize;
        a.indexedElementEntry = d.indexedEntry;
        a.format = GL_RGBA;
        a.hwFormat = kUnsetVertexFormat;
        a.buffer = null;
    }
    object->elementBuffer = null;
}

VertexArrayObject* CreateVertexArrayObject(GLContext* context, uint32_t name,
                                           ObjectKindDescriptor* kind) {
    auto* object = static_cast<VertexArrayObject*>(
        AllocateMemoryNoThrow(sizeof(VertexArrayObject), kNoThrow));
    if (object == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    InitVertexArrayObject(context, object, name, kind);
    return object;
}

void* CreateVertexArrayObjectForKind(ObjectKindDescriptor* kind, GLContext* context,
                                     uint32_t name) {
    return CreateVertexArrayObject(context, name, kind);
}

void DestroyVertexArrayObject(GLContext* context, VertexArrayObject* object) {
    for (uint32_t slot = 0; slot < kVertexAttributeBindingCount; ++slot) {
        BufferObject* buffer = object->arrays[slot].buffer;
        if (buffer != nullptr && buffer->name != 0) {
            ReleaseBuffer(context, buffer);
            context->vertexFetch.bufferSourcedMask &= ~(1u << slot);
        }
        object->arrays[slot].buffer = context->bufferState.nullBuffer;
    }
    ReleaseBuffer(context, object->elementBuffer);
    object->elementBuffer = context->bufferState.nullBuffer;
    FreeMemory(object->label);
    object->label = nullptr;
    if (object != &context->bufferState.defaultVertexArray) FreeMemory(object);
}

void CreateDefaultVertexArrayObject(GLContext* context) {
    VertexArrayObject* object = &context->bufferState.defaultVertexArray;
    InitVertexArrayObject(context, object, 0, GetVertexArrayObjectKind());
    Current(context) = object;
}

void DestroyContextVertexArrayObjects(GLContext* context) {
    VertexArrayObject* current = Current(context);
    if (current != nullptr && current->name != 0) {
        // The context's binding goes; the namespace keeps its own reference.
        Current(context) = &context->bufferState.defaultVertexArray;
        ForgetQuietDraw(context->draw);
        DriverLockGuard lock;
        ReleaseVertexArrayReference(context, current);
    }
    DestroyVertexArrayObject(context, &context->bufferState.defaultVertexArray);
}

void MarkVertexArrayObjectSwitch(GLContext* context, const VertexArrayObject* previous) {
    ForgetQuietDraw(context->draw);
    const VertexArrayObject* now = Current(context);
    const uint32_t changed =
        (previous != nullptr ? previous->enabledMask : 0) | (now != nullptr ? now->enabledMask : 0);
    context->draw.changedAttributeMask |= changed;
    context->stateWord |= (changed & kTexCoordSlotMask) != 0 ? 0x40100000 : 0x100000;
    context->stateWord |= 0x4200000000;
}

void BindVertexArrayObject(GLContext* context, uint32_t name) {
    ObjectNamespace* ns = context->vertexArrays;
    VertexArrayObject* previous = Current(context);
    VertexArrayObject* next = &context->bufferState.defaultVertexArray;
    DriverLockGuard lock;
    if (name != 0) {
        if (ns == nullptr) return;
        next = static_cast<VertexArrayObject*>(ObjectNamespace::Lookup(ns, name));
        if (next == nullptr) {
            if (!ObjectNamespace::IsGenerated(ns, name)) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            if (!ObjectNamespace::InsertNew(ns, context, GetVertexArrayObjectKind(), name)) return;
            next = static_cast<VertexArrayObject*>(ObjectNamespace::Lookup(ns, name));
            if (next == nullptr) return;
        }
    }
    Current(context) = next;
    MarkVertexArrayObjectSwitch(context, previous);
    context->bufferState.arrayBindingMask = next->bufferMask;
    // Rebinding the current object leaves its count as it was.
    if (next == previous) return;
    if (next->name != 0) ++next->refCount;
    if (previous != nullptr && previous->name != 0) ReleaseVertexArrayReference(context, previous);
}

namespace gl {

void glGenVertexArrays(GLsizei n, GLuint* arrays) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (n == 0) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->vertexArrays == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    const uint32_t first = ObjectNamespace::GenNames(context->vertexArrays, static_cast<uint32_t>(n));
    if (first == 0) {
        // No run of n free names is left.
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    for (GLsizei i = 0; i < n; ++i) arrays[i] = first + static_cast<uint32_t>(i);
}

void glBindVertexArray(GLuint array) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !StateEntryPrologue(context)) return;
    BindVertexArrayObject(context, array);
}

void glDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !StateEntryPrologue(context)) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || arrays == nullptr || context->vertexArrays == nullptr) return;
    const VertexArrayObject* current = Current(context);
    for (GLsizei i = 0; i < n; ++i) {
        if (arrays[i] != 0 && current != nullptr && arrays[i] == current->name) {
            BindVertexArrayObject(context, 0);
        }
    }
    for (GLsizei i = 0; i < n; ++i) {
        if (arrays[i] != 0) ObjectNamespace::DeleteNames(context->vertexArrays, context, arrays[i], 1);
    }
}

GLboolean glIsVertexArray(GLuint array) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_FALSE;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    if (array == 0 || context->vertexArrays == nullptr) return GL_FALSE;
    DriverLockGuard lock;
    return ObjectNamespace::Lookup(context->vertexArrays, array) != nullptr ? GL_TRUE : GL_FALSE;
}

}  // namespace gl
