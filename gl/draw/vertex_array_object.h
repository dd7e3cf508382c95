// Vertex arrays and vertex array objects: one record per attribute slot, the
// element-array buffer and the masks that say which arrays are enabled and
// which read buffer objects.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct BufferObject;
struct BufferStore;
struct GLContext;
class ObjectKindDescriptor;

inline constexpr int kVertexAttributeBindingCount = 31;

// Attribute slots (bit s of every attribute mask is slot s).
inline constexpr uint32_t kSlotGeneric0 = 0;
inline constexpr uint32_t kSlotPointSize = 1;
inline constexpr uint32_t kSlotPosition = 16;
inline constexpr uint32_t kSlotNormal = 17;
inline constexpr uint32_t kSlotColor = 18;
inline constexpr uint32_t kSlotSecondaryColor = 19;
inline constexpr uint32_t kSlotFogCoord = 20;
inline constexpr uint32_t kSlotTexCoord0 = 21;
inline constexpr uint32_t kSlotEdgeFlag = 29;
inline constexpr uint32_t kSlotColorIndex = 30;
inline constexpr uint32_t kTexCoordSlotMask = 0x1FE00000;

// The format the vertex fetch reads before any pointer call.
inline constexpr uint32_t kUnsetVertexFormat = 510;

// How glArrayElement submits one element of an array: the immediate entry
// point, kept by its GL name (looked up in the current dispatch table).
struct VertexAttributeArray {
    uint64_t pointer;  // client address, or offset into buffer
    int32_t size;
    uint32_t type;
    uint8_t normalized;
    int32_t stride;
    uint8_t pureInteger;
    uint32_t format;  // GL_RGBA or GL_BGRA
    uint8_t listOwned;
    uint32_t divisor;
    int32_t effectiveStride;
    int32_t elementSize;
    const char* elementEntry;         // entry taking the values, or null
    const char* indexedElementEntry;  // entry taking (index, values), or null
    uint32_t hwFormat;
    uint32_t hwFormatAux;
    uint32_t fetchConversion;
    uint8_t dirty;  // stride, format or divisor changed since the fetch set-up
    BufferObject* buffer;  // referenced; the context's null buffer when none
    BufferStore* listStore;
};

struct VertexArrayObject {
    uint32_t name;
    ObjectKindDescriptor* kind;
    int32_t refCount;
    char* label;
    VertexAttributeArray arrays[kVertexAttributeBindingCount];
    BufferObject* elementBuffer;  // referenced; the null buffer when none
    int32_t lockFirst;
    int32_t lockCount;
    uint32_t enabledMask;
    uint32_t bufferMask;  // slots whose buffer has a nonzero name
    uint32_t fetchMask;   // enabledMask & bufferMask
    // Slots whose format the vertex kernel converts after its fetch (a
    // nonzero `fetchConversion`).
    uint32_t conversionMask;
};

// Record defaults of a new object (every slot, the null buffer everywhere).
void InitVertexArrayObject(GLContext* context, VertexArrayObject* object, uint32_t name,
                           ObjectKindDescriptor* kind);
// Null after recording GL_OUT_OF_MEMORY.
VertexArrayObject* CreateVertexArrayObject(GLContext* context, uint32_t name,
                                           ObjectKindDescriptor* kind);
// Drops the buffer references and the label; frees the record unless it is
// the context's default object.
void DestroyVertexArrayObject(GLContext* context, VertexArrayObject* object);
// At context creation: the default object becomes current.
void CreateDefaultVertexArrayObject(GLContext* context);
// At context teardown, before the buffer state goes.
void DestroyContextVertexArrayObjects(GLContext* context);
void BindVertexArrayObject(GLContext* context, uint32_t name);
// The change marks of switching from `previous` to the current object.
void MarkVertexArrayObjectSwitch(GLContext* context, const VertexArrayObject* previous);

// The namespace release rule of vertex array objects.
struct ObjectNamespaceKind;
const ObjectNamespaceKind& VertexArrayNamespaceKind();
// The kind descriptor's operations.
void* CreateVertexArrayObjectForKind(ObjectKindDescriptor* kind, GLContext* context,
                                     uint32_t name);

namespace gl {
void glGenVertexArrays(GLsizei n, GLuint* arrays);
void glBindVertexArray(GLuint array);
void glDeleteVertexArrays(GLsizei n, const GLuint* arrays);
GLboolean glIsVertexArray(GLuint array);
}  // namespace gl
