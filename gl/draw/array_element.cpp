#include "gl/draw/array_element.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "dri/dispatch_records.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/vertex_array_object.h"

namespace {

using VoidEntry = void (*)();

constexpr GLenum kHalfFloatOes = 0x8D61;

// An entry called through its own function type: the leading arguments, then
// the element's address as a pointer to the component type T.
template <typename T, typename... Lead>
void CallWith(DispatchEntry entry, const uint8_t* at, Lead... lead) {
    using Typed = void (*)(Lead..., const T*);
    reinterpret_cast<Typed>(entry)(lead..., reinterpret_cast<const T*>(at));
}

// The entry of an array of component type `type` with its leading arguments:
// the pointee type is that type's (GLboolean is GLubyte, GLhalfNV is
// GLushort); the packed entries take the type before the value, and a generic
// slot's the normalisation flag after it.
template <typename... Lead>
void CallByType(DispatchEntry entry, const VertexAttributeArray& a, bool generic,
                const uint8_t* at, Lead... lead) {
    const GLenum type = a.type;
    switch (type) {
        case GL_BYTE:
            return CallWith<GLbyte>(entry, at, lead...);
        case GL_UNSIGNED_BYTE:
            return CallWith<GLubyte>(entry, at, lead...);
        case GL_SHORT:
            return CallWith<GLshort>(entry, at, lead...);
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
        case kHalfFloatOes:
            return CallWith<GLushort>(entry, at, lead...);
        case GL_INT:
            return CallWith<GLint>(entry, at, lead...);
        case GL_UNSIGNED_INT:
            return CallWith<GLuint>(entry, at, lead...);
        case GL_FLOAT:
            return CallWith<GLfloat>(entry, at, lead...);
        case GL_DOUBLE:
            return CallWith<GLdouble>(entry, at, lead...);
        case GL_INT_2_10_10_10_REV:
        case GL_UNSIGNED_INT_2_10_10_10_REV:
            if (generic) {
                return CallWith<GLuint>(entry, at, lead..., type,
                                        static_cast<GLboolean>(a.normalized));
            }
            return CallWith<GLuint>(entry, at, lead..., type);
        default:
            return;  // no entry takes the type
    }
}

DispatchEntry TableEntry(const DispatchRecord* table, std::string_view name) {
    const int slot = FindGLSlot(name);
    return slot >= 1 ? table->slots[slot - 1] : nullptr;
}

// The CPU address of an array's element, or null when its buffer has no CPU
// data. Client pointers are absolute (the null buffer contributes 0).
const uint8_t* ElementAddress(GLContext* context, const VertexAttributeArray& a, int64_t element) {
    const uint8_t* base = nullptr;
    if (a.buffer != nullptr && a.buffer->name != 0) {
        base = static_cast<const uint8_t*>(BufferObjectCpuData(context, a.buffer));
        if (base == nullptr) return nullptr;
    } else if (a.pointer == 0) {
        // A client array never pointed anywhere (the default, or a pointer
        // call that failed): its elements would be read from the zero page.
        return nullptr;
    }
    const int64_t step = a.divisor == 0 ? element * a.effectiveStride : 0;
    // In integers: a client array has no base, and an offset added to a null
    // pointer is undefined.
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(base) + a.pointer +
                                            static_cast<uint64_t>(step));
}

// A mapped buffer bound to an enabled array: the draw validation's error.
bool MappedArrayBuffer(GLContext* context, const VertexArrayObject* object) {
    for (uint32_t m = object->enabledMask & object->bufferMask; m != 0; m &= m - 1) {
        const BufferObject* buffer = object->arrays[__builtin_ctz(m)].buffer;
        if (buffer == nullptr || buffer->mapped == 0) continue;
        if (context->debugOutput.enabled != 0) {
            RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                                   "vertex array %d, \"%s\", buffer %d, \"%s\", is mapped "
                                   "and bound",
                                   object->name, object->label != nullptr ? object->label : "",
                                   buffer->name, buffer->label != nullptr ? buffer->label : "");
        } else {
            RecordGLError(context, GL_INVALID_OPERATION);
        }
        return true;
    }
    return false;
}

template <typename T>
void Widen(const uint8_t* at, int32_t size, T fourth, T out[4]) {
    out[0] = out[1] = out[2] = T{};
    out[3] = fourth;
    for (int32_t c = 0; c < size && c < 4; ++c) std::memcpy(&out[c], at + c * sizeof(T), sizeof(T));
}

// The widened four-component generic entry of an array's type.
void SubmitWidened(const DispatchRecord* table, const VertexAttributeArray& a, GLuint slot,
                   const uint8_t* at) {
    const bool normalised = a.normalized != 0 && a.pureInteger == 0;
    const auto submit = [&](const char* normal, const char* integer, const char* plain,
                            const auto* values) {
        const char* name = a.pureInteger != 0 ? integer : normalised ? normal : plain;
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(values)>>;
        if (const DispatchEntry entry = TableEntry(table, name)) {
            CallWith<T>(entry, reinterpret_cast<const uint8_t*>(values), slot);
        }
    };
    switch (a.type) {
        case GL_BYTE: {
            int8_t v[4];
            Widen<int8_t>(at, a.size, normalised ? 127 : 1, v);
            submit("glVertexAttrib4NbvARB", "glVertexAttribI4bv", "glVertexAttrib4bvARB", v);
            break;
        }
        case GL_UNSIGNED_BYTE: {
            uint8_t v[4];
            Widen<uint8_t>(at, a.size, normalised ? 255 : 1, v);
            submit("glVertexAttrib4NubvARB", "glVertexAttribI4ubv", "glVertexAttrib4ubvARB", v);
            break;
        }
        case GL_SHORT: {
            int16_t v[4];
            Widen<int16_t>(at, a.size, normalised ? 32767 : 1, v);
            submit("glVertexAttrib4NsvARB", "glVertexAttribI4sv", "glVertexAttrib4svARB", v);
            break;
        }
        case GL_UNSIGNED_SHORT: {
            uint16_t v[4];
            Widen<uint16_t>(at, a.size, normalised ? 65535 : 1, v);
            submit("glVertexAttrib4NusvARB", "glVertexAttribI4usv", "glVertexAttrib4usvARB", v);
            break;
        }
        case GL_INT: {
            int32_t v[4];
            Widen<int32_t>(at, a.size, normalised ? 2147483647 : 1, v);
            submit("glVertexAttrib4NivARB", "glVertexAttribI4iv", "glVertexAttrib4ivARB", v);
            break;
        }
        case GL_UNSIGNED_INT: {
            uint32_t v[4];
            Widen<uint32_t>(at, a.size, normalised ? 4294967295u : 1u, v);
            submit("glVertexAttrib4NuivARB", "glVertexAttribI4uiv", "glVertexAttrib4uivARB", v);
            break;
        }
        case GL_FLOAT: {
            float v[4];
            Widen<float>(at, a.size, 1.0f, v);
            submit("glVertexAttrib4fvARB", "glVertexAttrib4fvARB", "glVertexAttrib4fvARB", v);
            break;
        }
        case GL_DOUBLE: {
            double v[4];
            Widen<double>(at, a.size, 1.0, v);
            submit("glVertexAttrib4dvARB", "glVertexAttrib4dvARB", "glVertexAttrib4dvARB", v);
            break;
        }
        case GL_HALF_FLOAT: {
            uint16_t v[4];
            Widen<uint16_t>(at, a.size, 0x3C00, v);  // 1.0
            submit("glVertexAttrib4hv", "glVertexAttrib4hv", "glVertexAttrib4hv", v);
            break;
        }
        default:
            break;  // no entry takes the type
    }
}

}  // namespace

void SubmitArrayElementAttribute(GLContext* context, const DispatchRecord* table, int64_t element,
                                 uint32_t slot) {
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const VertexAttributeArray& a = object->arrays[slot];
    const uint8_t* at = ElementAddress(context, a, element);
    if (at == nullptr) return;
    uint8_t reordered[4];
    if (a.format == GL_BGRA) {
        reordered[0] = at[2];
        reordered[1] = at[1];
        reordered[2] = at[0];
        reordered[3] = at[3];
        at = reordered;
    }
    if (a.elementEntry != nullptr) {
        const std::string_view name = a.elementEntry;
        const DispatchEntry entry = TableEntry(table, name);
        if (entry == nullptr) return;
        if (name.starts_with("glMultiTexCoord")) {
            CallByType(entry, a, false, at,
                       static_cast<GLenum>(GL_TEXTURE0 + slot - kSlotTexCoord0));
        } else {
            CallByType(entry, a, false, at);
        }
        return;
    }
    if (a.indexedElementEntry != nullptr) {
        if (const DispatchEntry entry = TableEntry(table, a.indexedElementEntry)) {
            CallByType(entry, a, true, at, static_cast<GLuint>(slot));
        }
        return;
    }
    SubmitWidened(table, a, slot, at);
}

void SubmitArrayElement(GLContext* context, const DispatchRecord* table, GLint index, GLint base) {
    if (table == nullptr) return;
    const PrimitiveRestartState& restart = context->draw.restart;
    if (restart.enables == kRestartEnabled &&
        static_cast<uint32_t>(index) == restart.hardwareIndex) {
        if (auto entry = reinterpret_cast<VoidEntry>(TableEntry(table, "glPrimitiveRestartNV"))) {
            entry();
        }
        return;
    }
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    if (object == nullptr) return;
    if (context->request.deprecatedRemoved != 0 && object->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if ((context->bufferState.mappedBufferCount != 0 || context->shared != 0) &&
        MappedArrayBuffer(context, object)) {
        return;
    }
    const int64_t element = int64_t{index} + base;
    const uint32_t enabled = object->enabledMask;
    if ((enabled & (1u << kSlotEdgeFlag)) != 0) {
        const VertexAttributeArray& a = object->arrays[kSlotEdgeFlag];
        const uint8_t* at = ElementAddress(context, a, element);
        const DispatchEntry entry =
            a.elementEntry != nullptr ? TableEntry(table, a.elementEntry) : nullptr;
        if (at != nullptr && entry != nullptr) CallWith<GLboolean>(entry, at);
    }
    const uint32_t others =
        enabled & ~((1u << kSlotGeneric0) | (1u << kSlotPosition) | (1u << kSlotEdgeFlag));
    for (uint32_t m = others; m != 0; m &= m - 1) {
        SubmitArrayElementAttribute(context, table, element,
                                    static_cast<uint32_t>(__builtin_ctz(m)));
    }
    if ((enabled & (1u << kSlotPosition)) != 0) {
        SubmitArrayElementAttribute(context, table, element, kSlotPosition);
    } else if ((enabled & (1u << kSlotGeneric0)) != 0) {
        SubmitArrayElementAttribute(context, table, element, kSlotGeneric0);
    }
}

namespace gl {

void glArrayElement(GLint i) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    SubmitArrayElement(context, context->currentDispatch, i, 0);
}

}  // namespace gl
