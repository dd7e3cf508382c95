#include "gl/draw/vertex_array_entries.h"

#include "gl/core/buffer_object.h"
#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/vertex_format.h"
#include "gl/draw/attribute_conversion.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/fixed_function_state.h"
#include "hw/hw_draw.h"

namespace {

constexpr int32_t kStrideMessageLimit = 2048;
constexpr GLenum kHalfFloatOes = 0x8D61;
constexpr GLenum kPointSizeArrayOes = 0x8B9C;

// Extension table entries whose support bytes decide what the entries take.
enum SupportByte : int {
    kNvPrimitiveRestart = 111,
    kOesByteCoordinates = 175,
    kOesVertexHalfFloat = 177,
    kOesPointSizeArray = 180,
};

bool Supports(const GLContext* context, SupportByte extension) {
    return context->extensionEnables[extension] != 0;
}

bool IsPacked(GLenum type) {
    return attribute_conversion::IsPackedType(type);
}

// Bytes per component; 0 for a type the table does not know.
uint32_t ComponentBytes(GLenum type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
        case kHalfFloatOes:
            return 2;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT:
        case GL_FIXED:
            return 4;
        case GL_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// Suffix of the immediate entry of a component type, or null.
const char* TypeSuffix(GLenum type) {
    switch (type) {
        case GL_BYTE:
            return "b";
        case GL_UNSIGNED_BYTE:
            return "ub";
        case GL_SHORT:
            return "s";
        case GL_UNSIGNED_SHORT:
            return "us";
        case GL_INT:
            return "i";
        case GL_UNSIGNED_INT:
            return "ui";
        case GL_FLOAT:
            return "f";
        case GL_DOUBLE:
            return "d";
        case GL_HALF_FLOAT:
        case kHalfFloatOes:
            return "h";
        default:
            return nullptr;
    }
}

// The element entry names, built once per (slot kind, size, type).
const char* Intern(const char* format, int size, const char* suffix) {
    static thread_local char scratch[64];
    std::snprintf(scratch, sizeof(scratch), format, size, suffix);
    const int slot = FindGLSlot(scratch);
    return slot > 0 ? GLSlots()[slot - 1].name : nullptr;
}

const char* ElementEntry(uint32_t slot, int size, GLenum type) {
    if (type == GL_FIXED) return nullptr;
    const char* suffix = TypeSuffix(type);
    switch (slot) {
        case kSlotPosition:
            if (IsPacked(type)) return "glVertexP4uivARB";
            if (size < 2 || suffix == nullptr || type == GL_UNSIGNED_BYTE ||
                type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT) {
                return nullptr;
            }
            return type == GL_BYTE ? Intern("glVertex%d%svOES", size, "b")
                                   : Intern("glVertex%d%sv", size, suffix);
        case kSlotNormal:
            if (IsPacked(type)) return "glNormalP3uivARB";
            return suffix != nullptr ? Intern("glNormal%d%sv", 3, suffix) : nullptr;
        case kSlotColor:
            if (IsPacked(type)) return "glColorP4uivARB";
            return suffix != nullptr && size >= 3 ? Intern("glColor%d%sv", size, suffix) : nullptr;
        case kSlotSecondaryColor:
            if (IsPacked(type)) return "glSecondaryColorP3uivARB";
            if (type == GL_HALF_FLOAT) return "glSecondaryColor3hv";
            return suffix != nullptr ? Intern("glSecondaryColor%d%svEXT", 3, suffix) : nullptr;
        case kSlotFogCoord:
            return type == GL_FLOAT    ? "glFogCoordfvEXT"
                   : type == GL_DOUBLE ? "glFogCoorddvEXT"
                                       : "glFogCoordhv";
        case kSlotEdgeFlag:
            return "glEdgeFlagv";
        case kSlotColorIndex:
            return suffix != nullptr ? Intern("glIndex%.0d%sv", 0, suffix) : nullptr;
        default:
            if (slot >= kSlotTexCoord0 && slot < kSlotTexCoord0 + 8) {
                if (IsPacked(type)) return "glMultiTexCoordP4uivARB";
                if (type == GL_BYTE) return Intern("glMultiTexCoord%d%svOES", size, "b");
                if (type == GL_HALF_FLOAT) return Intern("glMultiTexCoord%d%sv", size, "h");
                return suffix != nullptr ? Intern("glMultiTexCoord%d%svARB", size, suffix)
                                         : nullptr;
            }
            return nullptr;
    }
}

const char* IndexedElementEntry(int size, GLenum type, bool normalized, bool integer, bool wide) {
    if (IsPacked(type)) return "glVertexAttribP4uivARB";
    switch (type) {
        case GL_FLOAT:
            return Intern("glVertexAttrib%d%svARB", size, "f");
        case GL_DOUBLE:
            return wide ? Intern("glVertexAttribL%d%sv", size, "d")
                        : Intern("glVertexAttrib%d%svARB", size, "d");
        case GL_HALF_FLOAT:
        case kHalfFloatOes:
            return Intern("glVertexAttrib%d%sv", size, "h");
        default:
            break;
    }
    const char* suffix = TypeSuffix(type);
    if (suffix == nullptr) return nullptr;
    const bool anySize = (type == GL_SHORT && !normalized && !integer) ||
                         ((type == GL_INT || type == GL_UNSIGNED_INT) && integer);
    if (size != 4 && !anySize) return nullptr;
    if (integer) return Intern("glVertexAttribI%d%sv", size, suffix);
    if (normalized) return Intern("glVertexAttrib%dN%sv", size, suffix);
    return Intern("glVertexAttrib%d%svARB", size, suffix);
}

void StrideMessage(GLContext* context, int32_t stride) {
    if (stride > kStrideMessageLimit && context->debugOutput.enabled != 0) {
        InsertDebugMessageV(&context->debugOutput, context, kDebugSourceOther, kDebugTypeOther, 0,
                            kDebugSeverityHigh,
                            "The implementation does not support vertex attribute stride "
                            "greater than %d",
                            kStrideMessageLimit);
    }
}

VertexArrayObject* CurrentArrays(GLContext* context) {
    return context->bufferState.currentVertexArray;
}

BufferObject* ArrayBinding(GLContext* context) {
    return BoundBuffer(context, kArrayBufferIndex);
}

bool ClientArrayCheck(GLContext* context, const void* pointer) {
    const VertexArrayObject* array = CurrentArrays(context);
    if (array != nullptr && array->name != 0 && ArrayBinding(context)->name == 0 &&
        pointer != nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

VertexFormatCaps CapsOf(const GLContext*) {
    return VertexFormatCaps{0, 0};
}

// Steps 5 to 9 of a pointer call: list store, pointer, buffer, format and
// change marks.
void FinishPointer(GLContext* context, uint32_t slot, const void* pointer, bool lookupFormat) {
    VertexArrayObject* object = CurrentArrays(context);
    VertexAttributeArray& a = object->arrays[slot];
    // A pointer set while a display list runs refers to the list's store.
    const DisplayListHooks& list = context->dlistHooks;
    const bool owned = list.executing != 0 && list.vertexStore != nullptr;
    a.listOwned = owned ? 1 : 0;
    a.listStore = owned ? list.vertexStore : nullptr;
    a.pointer = reinterpret_cast<uint64_t>(pointer);
    AttachArrayBuffer(context, &a, 1u << slot);
    if (!lookupFormat) return;
    VertexConversionCodes codes{};
    uint32_t format = 0;
    if (a.format == GL_BGRA) {
        format = LookupBgraVertexFormat(a.type, a.normalized != 0, &codes);
    } else {
        format = LookupVertexFormat(CapsOf(context), slot, a.type, a.size, a.normalized != 0,
                                    a.pureInteger != 0, &codes);
    }
    // 32-bit integers read as floats by the shader; fixed-point and packed
    // layouts converted after the fetch.
    a.hwFormatAux = static_cast<uint32_t>(codes.numeric);
    // Another conversion of an enabled array selects another variant of the
    // vertex kernel: the draw validates the inputs again.
    if (a.fetchConversion != static_cast<uint32_t>(codes.packing) &&
        (object->enabledMask & (1u << slot)) != 0) {
        context->stateWord |= kDirtyVertexInputs;
    }
    a.fetchConversion = static_cast<uint32_t>(codes.packing);
    object->conversionMask = a.fetchConversion != 0 ? object->conversionMask | (1u << slot)
                                                    : object->conversionMask & ~(1u << slot);
    if (format != a.hwFormat) {
        a.hwFormat = format;
        a.dirty = 1;
        context->stateWord |= 0x4000000000;
    }
    context->draw.changedAttributeMask |= (1u << slot) & object->enabledMask;
    context->stateWord |= 0x200000000;
}

void Store(VertexAttributeArray& a, int32_t size, GLenum type, int32_t stride, uint8_t normalized,
           GLenum format, int32_t elementSize, int32_t defaultStride, const char* entry,
           const char* indexedEntry) {
    a.stride = stride;
    const int32_t effective = stride != 0 ? stride : defaultStride;
    if (effective != a.effectiveStride) a.dirty = 1;
    a.effectiveStride = effective;
    a.size = size;
    a.format = format;
    a.type = type;
    a.normalized = normalized;
    a.elementSize = elementSize;
    a.elementEntry = entry;
    a.indexedElementEntry = indexedEntry;
}

// Pointer entries of the fixed-function arrays. `types` says which types the
// entry takes: bit 0 byte, 1 unsigned byte, 2 short, 3 unsigned short, 4
// int, 5 unsigned int, 6 float, 7 double, 8 half float, 9 fixed, 10 packed.
enum : uint32_t {
    kB = 1,
    kUB = 2,
    kS = 4,
    kUS = 8,
    kI = 16,
    kUI = 32,
    kF = 64,
    kD = 128,
    kH = 256,
    kX = 512,
    kP = 1024
};
uint32_t TypeBit(GLenum type) {
    switch (type) {
        case GL_BYTE:
            return kB;
        case GL_UNSIGNED_BYTE:
            return kUB;
        case GL_SHORT:
            return kS;
        case GL_UNSIGNED_SHORT:
            return kUS;
        case GL_INT:
            return kI;
        case GL_UNSIGNED_INT:
            return kUI;
        case GL_FLOAT:
            return kF;
        case GL_DOUBLE:
            return kD;
        case GL_HALF_FLOAT:
            return kH;
        case GL_FIXED:
            return kX;
        case GL_UNSIGNED_INT_2_10_10_10_REV:
        case GL_INT_2_10_10_10_REV:
            return kP;
        default:
            return 0;
    }
}

bool Es1TypeAllowed(GLenum type) {
    return type == GL_BYTE || type == GL_SHORT || type == GL_FLOAT || type == GL_FIXED;
}

// The type check and the derived sizes; false after recording the error.
// GL_FIXED is an ES 1 type for the fixed-function arrays: desktop GL takes it
// only through the generic attribute entries.
bool CheckType(GLContext* context, GLenum type, uint32_t accepted, int32_t size) {
    if (context->request.es1 == 0) accepted &= ~kX;
    if ((TypeBit(type) & accepted) == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    if (IsPacked(type) && size != 4) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

// Whether an array stored `size` as given: GL_BGRA is stored as four
// components in that order, which a size of 4 does not repeat.
bool SameSize(const VertexAttributeArray& a, int32_t size) {
    return size == GL_BGRA ? a.size == 4 && a.format == GL_BGRA
                           : a.size == size && a.format != GL_BGRA;
}

bool Shortcut(const VertexAttributeArray& a, int32_t size, GLenum type, int32_t stride) {
    return a.elementEntry != nullptr && SameSize(a, size) && a.type == type && a.stride == stride;
}

void StoreFixedArray(GLContext* context, uint32_t slot, int32_t size, GLenum type,
                     int32_t stride, uint8_t normalized, GLenum format) {
    VertexAttributeArray& a = CurrentArrays(context)->arrays[slot];
    const int32_t bytes = IsPacked(type) ? 4 : static_cast<int32_t>(ComponentBytes(type));
    const int32_t element = IsPacked(type) ? 16 : size * bytes;
    Store(a, size, type, stride, normalized, format, element, IsPacked(type) ? 4 : size * bytes,
          ElementEntry(slot, size, type), nullptr);
}

GLContext* Context() {
    return GetCurrentContext();
}

// Where an entry runs the ES 1 type check: before the stride check
// (position, texture coordinates), after the stride message (normal), or not.
enum class Es1Check { kNone, kBeforeStride, kAfterStride };

// The types of the position and texture-coordinate tables: GL_BYTE only
// with byte-coordinate support.
uint32_t CoordinateTypes(const GLContext* context, uint32_t base) {
    return Supports(context, kOesByteCoordinates) ? base | kB : base;
}

bool Es1TypeRefused(GLContext* context, GLenum type) {
    if (context->request.es1 == 0 || Es1TypeAllowed(type)) return false;
    RecordGLError(context, GL_INVALID_ENUM);
    return true;
}

// False when the call was refused.
bool PointerEntry(GLContext* context, uint32_t slot, GLint size, GLenum type, GLsizei stride,
                  const void* pointer, uint32_t accepted, uint8_t normalized, bool takesSize,
                  Es1Check es1) {
    if (!ClientArrayCheck(context, pointer)) return false;
    VertexAttributeArray& a = CurrentArrays(context)->arrays[slot];
    if (!Shortcut(a, takesSize ? size : a.size, type, stride)) {
        if (es1 == Es1Check::kBeforeStride && Es1TypeRefused(context, type)) return false;
        if (stride < 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return false;
        }
        StrideMessage(context, stride);
        if (es1 == Es1Check::kAfterStride && Es1TypeRefused(context, type)) return false;
        if (!CheckType(context, type, accepted, size)) return false;
        StoreFixedArray(context, slot, size, type, stride, normalized, GL_RGBA);
    }
    FinishPointer(context, slot, pointer, true);
    return true;
}

void PointerEntry(uint32_t slot, GLint size, GLenum type, GLsizei stride, const void* pointer,
                  uint32_t accepted, uint8_t normalized, bool takesSize, Es1Check es1) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    PointerEntry(context, slot, size, type, stride, pointer, accepted, normalized, takesSize, es1);
}

void ColorPointerEntry(uint32_t slot, GLint size, GLenum type, GLsizei stride,
                       const void* pointer, uint32_t accepted) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (!ClientArrayCheck(context, pointer)) return;
    VertexAttributeArray& a = CurrentArrays(context)->arrays[slot];
    if (!Shortcut(a, size, type, stride)) {
        GLenum format = GL_RGBA;
        if (size < 3) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        if (size == GL_BGRA) {
            if (type != GL_UNSIGNED_BYTE && !IsPacked(type)) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            size = 4;
            format = GL_BGRA;
        } else if (size > 4) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        if (stride < 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        StrideMessage(context, stride);
        if (!CheckType(context, type, accepted, size)) return;
        StoreFixedArray(context, slot, size, type, stride, 1, format);
    }
    FinishPointer(context, slot, pointer, true);
}

constexpr uint32_t kPositionTypes = kS | kI | kF | kD | kH | kX | kP;

}  // namespace

void AttachArrayBuffer(GLContext* context, VertexAttributeArray* record, uint32_t slotBit) {
    BufferObject* binding = ArrayBinding(context);
    const uint32_t b = binding->name;
    const uint32_t c = record->buffer != nullptr ? record->buffer->name : 0;
    if (b == c && (c == 0 || record->buffer == binding)) return;
    VertexArrayObject* object = CurrentArrays(context);
    DriverLockGuard lock;
    if (c != 0) ReleaseBufferReference(context, record->buffer);
    if (b != 0) {
        record->buffer = binding;
        AddBufferReference(binding);
        object->bufferMask |= slotBit;
    } else {
        record->buffer = context->bufferState.nullBuffer;
        object->bufferMask &= ~slotBit;
    }
    object->fetchMask = object->enabledMask & object->bufferMask;
    context->bufferState.arrayBindingMask = object->bufferMask;
}

bool SetGenericAttributePointer(GLContext* context, GLuint index, GLint size, GLenum type,
                                GLboolean normalized, GLsizei stride, const void* pointer,
                                bool integer, bool wide) {
    if (index > 15) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    VertexArrayObject* object = CurrentArrays(context);
    VertexAttributeArray& a = object->arrays[index];
    const bool shortcut =
        SameSize(a, size) && a.type == type && a.normalized == (normalized != 0 ? 1 : 0) &&
        a.effectiveStride == stride && a.stride == stride && a.pureInteger == (integer ? 1 : 0);
    if (shortcut) {
        if (!ClientArrayCheck(context, pointer)) return false;
        FinishPointer(context, index, pointer, true);
        return true;
    }
    GLenum format = GL_RGBA;
    if (size < 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    if (size == GL_BGRA) {
        if (!integer && normalized && (type == GL_UNSIGNED_BYTE || IsPacked(type))) {
            size = 4;
            format = GL_BGRA;
        } else if (!integer && normalized) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return false;
        } else {
            RecordGLError(context, GL_INVALID_VALUE);
            return false;
        }
    } else if (size > 4) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    if (stride < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    StrideMessage(context, stride);
    if (context->request.deprecatedRemoved != 0) {
        if (object->name == 0 || (ArrayBinding(context)->name == 0 && pointer != nullptr)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return false;
        }
    } else if (!ClientArrayCheck(context, pointer)) {
        return false;
    }
    uint32_t bytes =
        type == kHalfFloatOes && !Supports(context, kOesVertexHalfFloat) ? 0 : ComponentBytes(type);
    const bool floatType = type == GL_FLOAT || type == GL_DOUBLE || type == GL_HALF_FLOAT ||
                           type == kHalfFloatOes || type == GL_FIXED;
    if (IsPacked(type)) {
        if (size != 4) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return false;
        }
        bytes = 4;
    } else if (bytes == 0 || (floatType && integer)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    a.pureInteger = integer ? 1 : 0;
    const int32_t element = IsPacked(type) ? 16 : size * static_cast<int32_t>(bytes);
    Store(a, size, type, stride, normalized != 0 ? 1 : 0, format, element,
          IsPacked(type) ? 4 : size * static_cast<int32_t>(bytes), nullptr,
          type == GL_FIXED ? nullptr
                           : IndexedElementEntry(size, type, normalized != 0, integer, wide));
    FinishPointer(context, index, pointer, true);
    return true;
}

namespace gl {

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    const VertexAttributeArray& a = CurrentArrays(context)->arrays[kSlotPosition];
    if (!Shortcut(a, size, type, stride) && (size < 2 || size > 4)) {
        if (!ClientArrayCheck(context, pointer)) return;
        if (Es1TypeRefused(context, type)) return;
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    PointerEntry(context, kSlotPosition, size, type, stride, pointer,
                 CoordinateTypes(context, kPositionTypes), 0, true, Es1Check::kBeforeStride);
}

void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    PointerEntry(kSlotNormal, IsPacked(type) ? 4 : 3, type, stride, pointer,
                 kB | kS | kI | kF | kD | kH | kX | kP, 1, false, Es1Check::kAfterStride);
}

void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    ColorPointerEntry(kSlotColor, size, type, stride, pointer,
                      kB | kUB | kS | kUS | kI | kUI | kF | kD | kH | kX | kP);
}

void glSecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    ColorPointerEntry(kSlotSecondaryColor, size, type, stride, pointer,
                      kB | kUB | kS | kUS | kI | kUI | kF | kD | kH | kP);
}

void glFogCoordPointer(GLenum type, GLsizei stride, const void* pointer) {
    PointerEntry(kSlotFogCoord, 1, type, stride, pointer, kF | kD | kH, 0, false, Es1Check::kNone);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    const uint32_t slot = kSlotTexCoord0 + context->draw.clientActiveTexture;
    const VertexAttributeArray& a = CurrentArrays(context)->arrays[slot];
    if (!Shortcut(a, size, type, stride)) {
        if (!ClientArrayCheck(context, pointer)) return;
        if (context->request.es1 != 0) {
            if (size == 1) {
                RecordGLError(context, GL_INVALID_VALUE);
                return;
            }
            if (!Es1TypeAllowed(type)) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
        }
        if (size < 1 || size > 4) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    if (PointerEntry(context, slot, size, type, stride, pointer,
                     CoordinateTypes(context, kPositionTypes), 0, true, Es1Check::kBeforeStride)) {
        context->stateWord |= 0x40000000;
    }
}

void glEdgeFlagPointer(GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (!ClientArrayCheck(context, pointer)) return;
    VertexAttributeArray& a = CurrentArrays(context)->arrays[kSlotEdgeFlag];
    if (!Shortcut(a, 1, GL_UNSIGNED_BYTE, stride)) {
        if (stride < 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        StrideMessage(context, stride);
        Store(a, 1, GL_UNSIGNED_BYTE, stride, 0, GL_RGBA, 1, 1, "glEdgeFlagv", nullptr);
    }
    FinishPointer(context, kSlotEdgeFlag, pointer, true);
}

void glIndexPointer(GLenum type, GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (!ClientArrayCheck(context, pointer)) return;
    VertexAttributeArray& a = CurrentArrays(context)->arrays[kSlotColorIndex];
    if (!Shortcut(a, 1, type, stride)) {
        if (stride < 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        StrideMessage(context, stride);
        if (!CheckType(context, type, kUB | kS | kI | kF | kD, 1)) return;
        StoreFixedArray(context, kSlotColorIndex, 1, type, stride, 0, GL_RGBA);
    }
    FinishPointer(context, kSlotColorIndex, pointer, false);
}

void glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (!ClientArrayCheck(context, pointer)) return;
    if (stride < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (type != GL_FLOAT && type != GL_FIXED) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    VertexAttributeArray& a = CurrentArrays(context)->arrays[kSlotPointSize];
    Store(a, 1, type, stride, 1, GL_RGBA, 4, 4, nullptr, nullptr);
    a.pointer = reinterpret_cast<uint64_t>(pointer);
    AttachArrayBuffer(context, &a, 1u << kSlotPointSize);
    FinishPointer(context, kSlotPointSize, pointer, true);
}

void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                           GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (size == GL_BGRA && !normalized) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    SetGenericAttributePointer(context, index, size, type, normalized, stride, pointer, false,
                               false);
}

void glVertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                            const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (IsPacked(type)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    SetGenericAttributePointer(context, index, size, type, GL_FALSE, stride, pointer, true, false);
}

void glVertexAttribLPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                            const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (type != GL_DOUBLE) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    SetGenericAttributePointer(context, index, size, type, GL_FALSE, stride, pointer, false, true);
}

}  // namespace gl

namespace {

// Enables or disables the arrays of `bits` and marks them changed.
void SetArrayEnabled(GLContext* context, uint32_t bits, bool enable) {
    VertexArrayObject* object = CurrentArrays(context);
    if (enable) {
        object->enabledMask |= bits;
        object->fetchMask = object->enabledMask & object->bufferMask;
    } else {
        object->enabledMask &= ~bits;
        object->fetchMask &= ~bits;
    }
    context->draw.changedAttributeMask |= bits;
    context->stateWord |= 0x200100000;
}

void ClientState(GLenum array, bool enable) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    FlushPendingDraws(context);
    if (array == GL_PRIMITIVE_RESTART_NV) {
        if (!Supports(context, kNvPrimitiveRestart)) {
            RecordGLError(context, GL_INVALID_ENUM);
            return;
        }
        uint8_t& enables = context->draw.restart.enables;
        enables = static_cast<uint8_t>(enable ? enables | kRestartEnabled
                                              : enables & ~kRestartEnabled);
        ForgetQuietDraw(context->draw);
        return;
    }
    const bool es1 = context->request.es1 != 0;
    uint32_t bit = 0;
    switch (array) {
        case GL_VERTEX_ARRAY:
            bit = 0x10000;
            break;
        case GL_NORMAL_ARRAY:
            bit = 0x20000;
            break;
        case GL_COLOR_ARRAY:
            bit = 0x40000;
            break;
        case GL_SECONDARY_COLOR_ARRAY:
            bit = es1 ? 0 : 0x80000;
            break;
        case GL_FOG_COORD_ARRAY:
            bit = es1 ? 0 : 0x100000;
            break;
        case GL_TEXTURE_COORD_ARRAY:
            bit = 0x200000u << context->draw.clientActiveTexture;
            context->stateWord |= 0x40000000;
            break;
        case GL_EDGE_FLAG_ARRAY:
            bit = es1 ? 0 : 0x20000000;
            break;
        case GL_INDEX_ARRAY:
            bit = es1 || context->request.deprecatedRemoved != 0 ? 0 : 0x40000000;
            break;
        case kPointSizeArrayOes:
            bit = Supports(context, kOesPointSizeArray) ? 2 : 0;
            if (bit != 0) {
                context->stateWord |= 0x10000000;
                uint32_t& always = context->draw.alwaysConsumedMask;
                always = enable ? always | 2u : always & ~2u;
                // Points then take their sizes from the array.
                uint32_t& inputs = context->fixedState.vertexInputRequirement;
                inputs = enable ? inputs | kInputPointSizeArray : inputs & ~kInputPointSizeArray;
            }
            break;
        default:
            break;
    }
    if (bit == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    SetArrayEnabled(context, bit, enable);
}

void AttribArray(GLuint index, bool enable) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (index > 15) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    SetArrayEnabled(context, 1u << index, enable);
}

}  // namespace

namespace gl {

void glEnableClientState(GLenum array) {
    ClientState(array, true);
}
void glDisableClientState(GLenum array) {
    ClientState(array, false);
}
void glEnableVertexAttribArray(GLuint index) {
    AttribArray(index, true);
}
void glDisableVertexAttribArray(GLuint index) {
    AttribArray(index, false);
}

void glClientActiveTexture(GLenum texture) {
    GLContext* context = Context();
    if (context == nullptr) return;
    if (texture < GL_TEXTURE0 || texture > GL_TEXTURE7) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    context->draw.clientActiveTexture = texture - GL_TEXTURE0;
}

void glLockArraysEXT(GLint first, GLsizei count) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    VertexArrayObject* object = CurrentArrays(context);
    if ((context->stateWord & kStateBeginEnd) != 0 || object->lockCount != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (count <= 0 || first < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    object->lockFirst = first;
    object->lockCount = count;
}

void glUnlockArraysEXT() {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    VertexArrayObject* object = CurrentArrays(context);
    if ((context->stateWord & kStateBeginEnd) != 0 || object->lockCount == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    FlushPendingDraws(context);
    object->lockFirst = 0;
    object->lockCount = 0;
}

void glVertexAttribDivisor(GLuint index, GLuint divisor) {
    GLContext* context = Context();
    if (context == nullptr || CurrentArrays(context) == nullptr) return;
    if (index > 15) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    VertexAttributeArray& a = CurrentArrays(context)->arrays[index];
    if (a.divisor == divisor) return;
    a.dirty = 1;
    a.divisor = divisor;
    context->stateWord |= 0x4000000000;
}

void glPrimitiveRestartIndex(GLuint index) {
    GLContext* context = Context();
    if (context == nullptr) return;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    FlushPendingDraws(context);
    context->draw.restart.hardwareIndex = index;
}

void glInterleavedArrays(GLenum format, GLsizei stride, const void* pointer) {
    GLContext* context = Context();
    if (context == nullptr) return;
    FlushPendingDraws(context);
    struct Layout {
        int t;
        int c;
        GLenum colorType;
        int colorOffset;
        int normalOffset;  // -1 none
        int v;
        int vertexOffset;
        int stride;
    };
    static constexpr Layout kLayouts[] = {
        {0, 0, 0, 0, -1, 2, 0, 8},                     // GL_V2F
        {0, 0, 0, 0, -1, 3, 0, 12},                    // GL_V3F
        {0, 4, GL_UNSIGNED_BYTE, 0, -1, 2, 4, 12},     // GL_C4UB_V2F
        {0, 4, GL_UNSIGNED_BYTE, 0, -1, 3, 4, 16},     // GL_C4UB_V3F
        {0, 3, GL_FLOAT, 0, -1, 3, 12, 24},            // GL_C3F_V3F
        {0, 0, 0, 0, 0, 3, 12, 24},                    // GL_N3F_V3F
        {0, 4, GL_FLOAT, 0, 16, 3, 28, 40},            // GL_C4F_N3F_V3F
        {2, 0, 0, 0, -1, 3, 8, 20},                    // GL_T2F_V3F
        {4, 0, 0, 0, -1, 4, 16, 32},                   // GL_T4F_V4F
        {2, 4, GL_UNSIGNED_BYTE, 8, -1, 3, 12, 24},    // GL_T2F_C4UB_V3F
        {2, 3, GL_FLOAT, 8, -1, 3, 20, 32},            // GL_T2F_C3F_V3F
        {2, 0, 0, 0, 8, 3, 20, 32},                    // GL_T2F_N3F_V3F
        {2, 4, GL_FLOAT, 8, 24, 3, 36, 48},            // GL_T2F_C4F_N3F_V3F
        {4, 4, GL_FLOAT, 16, 32, 4, 44, 60},           // GL_T4F_C4F_N3F_V4F
    };
    if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (stride < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const Layout& l = kLayouts[format - GL_V2F];
    if (stride == 0) stride = l.stride;
    const auto* base = static_cast<const uint8_t*>(pointer);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    if (l.t != 0) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(l.t, GL_FLOAT, stride, base);
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (l.c != 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(l.c, l.colorType, stride, base + l.colorOffset);
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (l.normalOffset >= 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, base + l.normalOffset);
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(l.v, GL_FLOAT, stride, base + l.vertexOffset);
}

}  // namespace gl
